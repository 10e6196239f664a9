#pragma once
// The deck builder: the window in which the player arranges the eight skills
// of the own character or of a hero. It shows the agent's bar, the skills the
// agent may put on it, the bar's descriptions, the attribute points and the
// secondary profession; skills go from the list onto the bar by drag and drop.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Frame/Fr.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"

// Window children.
enum : u32 {
    GM_DECK_ATTRIB = 0,
    GM_DECK_PROFESSIONS = 1,
    GM_DECK_DIVIDER = 2,
    GM_DECK_TEXT = 3,
    GM_DECK_ROSTER = 4,
    GM_DECK_SKILLS = 5,
    GM_DECK_TEMPLATES = 6,
};
// Skills pane children.
enum : u32 {
    GM_DECK_PANE_TOGGLE = 0,
    GM_DECK_PANE_DESC = 1,
    GM_DECK_PANE_BAR = 2,
    GM_DECK_PANE_LIST = 3,
    GM_DECK_PANE_EMPTY = 4,
    GM_DECK_PANE_COMPETITIVE = 5,
};
constexpr u32 GM_DECK_MSG_AGENT = 64;  // to the panes: wparam agent
constexpr u32 GM_DECK_EVENT_SEALED = 0x10000061;  // wparam: the seed itself
constexpr u32 GM_DECK_PREF_ATTRIBUTES = 11, GM_DECK_PREF_DESCRIPTIONS = 12, GM_DECK_PREF_ATTRIB_HINT = 49;
constexpr u32 GM_DECK_PREF_CHAPTER_FIRST = 73;  // flag preferences 73..77: the sealed chapters
constexpr u32 GM_DECK_TOGGLE_SHEET = 277152;
constexpr u32 GM_DECK_MAX_COPIES = 8;  // a bar's slots
constexpr u32 GM_DECK_FULL_POOL_LIMIT = 1000;
constexpr u32 GM_DECK_NO_WORD = 0xFFFFFFFFu;

// What the window reads and sends outside the frames. The defaults are the
// client modules, the preferences and the frame broadcast; the windows of
// other families (the posse roster, the attribute list, the template menu)
// and the interface context's selection words are the program's to install.
struct GmDeckNeighbours {
    FrMsgProc rosterProc;         // 64: u32* selected agent; 65: preselect; notifies 6
    FrMsgProc attributeListProc;  // 64: agent
    FrMsgProc templateMenuProc;   // 64: agent; 65: type
    u32* (*selectionWords)();     // the eight remembered selections, or null
    const ConstSkillRecord* (*skill)(u32 skill);  // null beyond the table
    AgentId (*playerAgent)();
    const HeroAgent* (*heroNext)(u32* cursor);
    const HeroData* (*heroData)(u32 hero);
    u32 (*primary)(AgentId agent);
    u32 (*secondary)(AgentId agent);
    u32 (*professionMask)(AgentId agent);
    u32 (*knownNext)(u32* cursor, u32* skill, u32* copies);
    u32 (*barSkill)(AgentId agent, u32 slot, u32* skill, u32* copy);
    const BitArray* (*unlocked)();  // null while the account has none
    u32 (*mapType)();
    u32 (*mapFlags)();
    u32 (*instanceType)();
    u32 (*mapUsesSkillSet)();
    u32 (*prefFlag)(u32 index);
    void (*setPrefFlag)(u32 index, u32 value);
    u32 (*prefValue)(u32 index);
    void (*sealedPool)(TArray<u32>* out, u32 seed, u32 count, const u32 chapters[5]);
    const TextWord* (*agentName)(AgentId agent);  // null: none
    u32 (*attribPoints)(AgentId agent, u32 which);  // 0 free, 1 the counter after it
    void (*postText)(u32 channel, const TextWord* coded);
    void (*chooseSecondary)(AgentId agent, u32 profession);
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
};
const GmDeckNeighbours* GmDeckDefaultNeighbours();
void GmDeckSetNeighbours(const GmDeckNeighbours* n);  // null: the defaults
const GmDeckNeighbours* GmDeckNeighboursInUse();

// Creation parameter of the window: the agent to show first, 0 for none.
u32 GmDeckBuilderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmDeckBuilderAttribProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmDeckBuilderToggleProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmDeckBuilderDescProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmDeckBuilderSkillsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The skill after the variant rule of the current map.
u32 GmDeckVariantOf(u32 skill);
// One item of the profession list: its data and the text.
struct GmDeckProfessionItem {
    u32 profession;
    const TextWord* text;  // in the text layer's buffers
};
// The profession list's items for an agent; false when the agent's data is
// unusable (logged) and the list stays as returned.
void GmDeckProfessionItems(AgentId agent, TArray<GmDeckProfessionItem>* out, u32* selected);
// The description row's markup for a slot's skill (0: the empty slot).
const TextWord* GmDeckDescriptionMarkup(u32 skill, AgentId agent);
// The list's items for an agent, as the fill adds them.
void GmDeckListSkills(AgentId agent, u32 seed, u32 count, const u32 chapters[5], u32 fullPool,
                      TArray<u32>* out);
