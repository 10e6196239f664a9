#pragma once
// The game view's input actions: hotkey registration, key down and up with
// their swallow rules and the action table, party selection and cycling,
// hero skills and pet commanders, template windows.
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliHero.h"
#include "Engine/Frame/Fr.h"

// GmViewFlags bits the keys hold while pressed.
enum : u32 {
    GM_VIEW_NAME_FILTER_ALL = 0x4000,    // action 137
    GM_VIEW_NAME_FILTER_HELD = 0x8000,   // action 148
    GM_VIEW_ANNOUNCE_HELD = 0x10000,     // action 208
};

// Broadcasts the keys send.
enum : u32 {
    GM_VIEW_SELECT_AGENT = 0x100000b0,      // {4, agent}
    GM_VIEW_SELECT_PLAYER = 0x100000b1,     // {4, player number}
    GM_VIEW_COMMANDER_TOGGLE = 0x10000197,  // {hero}
    GM_VIEW_PET_COMMANDER = 0x100001ad,     // PetInfo
    GM_VIEW_TEMPLATE_CLOSE = 0x100001b2,    // {index}
    GM_VIEW_TEMPLATE_IS_OPEN = 0x100001b3,  // {index}, answer word
    GM_VIEW_TEMPLATE_LOAD = 0x100001b4,     // {skill 0 / equipment 1, agent}
    GM_VIEW_TEMPLATE_MANAGE = 0x100001b5,   // {2}
    GM_VIEW_TEMPLATE_SAVE = 0x100001b6,     // {skill 0 / equipment 1, agent}
};
constexpr u32 GM_VIEW_SELECT_ONLY = 4;
constexpr u32 GM_VIEW_OBSERVE_PROMPT = 86;
constexpr u32 GM_VIEW_WEAPON_BAR = 112;
constexpr u32 GM_VIEW_COMPASS = 13;
constexpr u32 GM_VIEW_HERO_NO_SKILL_KEYS = 38;  // this hero's skills have no keys

// What the keys reach outside the view. The defaults call the client
// modules; the view's handlers of later pieces are stand-ins that say so.
struct GmViewKeyNeighbours {
    // developer keys
    u32 (*developerFlag)();
    void (*devRegisterKeys)(FrHandle view);
    u32 (*devKeyDown)(FrHandle view, u32 code, u32 modifier);  // 1: handled
    void (*devKeyUp)(FrHandle view, u32 code);
    // the view's other handlers (stand-ins: their pieces are not built yet)
    void (*toggleWorldMap)(FrHandle view);
    void (*toggleParty)(FrHandle view);  // child 88
    void (*interact)(u32 forced);
    void (*applyNameFilter)();
    void (*useSkillSlot)(AgentId agent, u32 slot);  // the own skill bar
    // camera and walking
    u32 (*freeCamera)();
    void (*camRegisterFreeKeys)(FrHandle view);
    u32 (*camFreeKeyDown)(u32 code);
    void (*camFreeKeyUp)(u32 code);
    void (*camReverseView)(u32 on);
    void (*camLookOnly)(u32 on);
    void (*camWheel)(i32 notches);
    void (*walkRegisterKeys)(FrHandle view);
    u32 (*walkKeyDown)(u32 code);
    void (*walkKeyUp)(u32 code);
    void (*walkStepNow)();
    // selection
    AgentId (*ownAgent)();
    AgentId (*target)();
    AgentId (*focusAgent)();
    u32 (*agentLive)(AgentId agent);
    void (*select)(AgentId agent);
    void (*selectNearest)(u32 group);
    void (*selectNext)(u32 group);
    void (*selectPrevious)(u32 group);
    // party
    u32 (*partyCount)();
    u32 (*partyMember)(u32 position, u32* kind, u32* key);  // 0: none
    AgentId (*playerAgent)(u32 player);
    u32 (*recentPlayer)(u32* player);  // 0: none
    // characters, heroes and pets
    u32 (*playerFlag11)();
    const char16_t* (*characterPlayerName)(AgentId agent);  // null: none
    const char16_t* (*lastPrivatePartner)();
    AgentId (*heroAgent)(u32 heroId);  // 0: none
    u32 (*heroIdOfAgent)(AgentId agent);  // 0: not a hero
    u32 (*heroSkill)(AgentId hero, u32 slot);  // 0: empty
    u32 (*heroSkillNeedsTarget)(AgentId hero, u32 slot);
    void (*heroUseSkill)(AgentId hero, u32 slot, AgentId target);
    void (*heroAnnounceSkill)(AgentId hero, u32 skill);
    u32 (*petNext)(u32* cursor, PetInfo* out);
    // requests
    void (*stopRequest)(AgentId own);
    void (*stopWalking)();
    void (*dropBundle)();
};
const GmViewKeyNeighbours* GmViewKeyDefaultNeighbours();
void GmViewKeySetNeighbours(const GmViewKeyNeighbours* n);  // null: the defaults
const GmViewKeyNeighbours* GmViewKeyNeighboursInUse();

void GmViewRegisterHotkeys(FrHandle view);
// Drops all of the view's hotkeys first.
void GmViewReregisterHotkeys(FrHandle view);
void GmViewHotkeyDown(FrHandle view, u32 code, u32 modifier);
void GmViewHotkeyUp(FrHandle view, u32 code);

// At creation, with the subscriptions: hotkeys and the events below.
void GmViewKeysBegin(FrHandle view);
// The view's messages of windows and keys: hotkey down and up, key
// bindings changed, dialog placed, the mission flags event. Others 0.
u32 GmViewInputMessage(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The observe prompt (child 86), replacing one already open.
void GmViewObservePrompt(FrHandle view);
