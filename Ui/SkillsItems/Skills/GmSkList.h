#pragma once
// How skill lists group their skills, and the process-wide memory of which
// groups the player left open, per agent (the own character and each hero)
// and per kind of list. The deck builder's attribute groups follow the
// agent's attributes: a group opens when its attribute becomes non-zero and
// closes when it drops back to zero.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct ChCliAttribEntry;
struct ConstSkillRecord;

// A skill as a list holds it. Flag bit 0: the icon's flagged look; bit 1
// tags the skill with text 903, bit 2 with text 904.
struct GmSkListItem {
    u32 skill;
    u32 flags;
};
static_assert(sizeof(GmSkListItem) == 8);

constexpr u32 GM_SKLIST_GROUPINGS = 8;
enum : u32 {
    GM_SKLIST_BY_ATTRIBUTE = 0,
    GM_SKLIST_BY_CHAPTER = 1,
    GM_SKLIST_BY_COST = 2,
    GM_SKLIST_BY_ELITE = 3,
    GM_SKLIST_BY_PROFESSION = 4,
    GM_SKLIST_BY_RECHARGE = 5,
    GM_SKLIST_BY_TYPE = 6,
    GM_SKLIST_BY_ACTIVATION = 7,
};
// List kinds whose open groups are remembered; 5 remembers nothing.
enum : u32 {
    GM_SKLIST_KIND_CAPTURE = 0,
    GM_SKLIST_KIND_DECK = 1,
    GM_SKLIST_KIND_TOME = 2,
    GM_SKLIST_KIND_TRAINER = 3,
    GM_SKLIST_KIND_UNLOCK = 4,
    GM_SKLIST_KIND_NONE = 5,
};
constexpr u32 GM_SKLIST_SLOTS = 39;  // the own agent, then heroes 0..37
constexpr u32 GM_SKLIST_NO_SLOT = 39;
constexpr u32 GM_SKLIST_LAST_ATTRIB_KEY = 50;
// {agent, list kind, grouping, group key, new open flag}
constexpr u32 GM_SKLIST_EVENT_OPEN = 0x100001B1;

// Group and entry messages the comparators ask.
constexpr u32 GM_SKLIST_GROUP_MSG_TEXT = 69;      // wparam: TArray<char16_t>*
constexpr u32 GM_SKLIST_GROUP_MSG_CATEGORY = 73;  // wparam: u32*
constexpr u32 GM_SKLIST_ENTRY_MSG_NAME = 66;      // wparam: TArray<char16_t>*

using GmSkListCompareFn = u32 (*)(FrHandle x, FrHandle y);
// A scheme's view of one skill for the list's agent (0: none); outputs
// passed as null are skipped.
using GmSkListSpecFn = void (*)(u32 skill, u32 agent, u32* key, u32* category, const TextWord** title,
                                GmSkListCompareFn* compare);

GmSkListSpecFn GmCtlSkListGetGroupFunc(u32 grouping);  // null beyond 7
// *category (may be null): 0 an attribute, 1 a title track, 2 neither.
u32 GmSkListAttribGroupKey(u32 attribute, u32 track, u32* category = nullptr);
bool GmSkListIsAttribKey(u32 key);
u32 GmSkListCostKey(const ConstSkillRecord& r);
u32 GmSkListTypeKey(const ConstSkillRecord& r);
u32 GmSkListActivationKey(float seconds);
// 0 no profession, 1 the agent's primary, 2 its secondary, 3 another, 4 no agent.
u32 GmSkListProfessionCategory(u32 profession, u32 agent);

// Frame-list comparators: 1 when x sorts after y.
u32 GmSkListCompareGroups(FrHandle x, FrHandle y);
u32 GmSkListCompareEntries(FrHandle x, FrHandle y);
// Their rules over the values the frames give.
u32 GmSkListGroupAfter(u32 categoryX, const char16_t* textX, u32 categoryY, const char16_t* textY);
u32 GmSkListTextAfter(const char16_t* x, const char16_t* y);

// The remembered state. Created at start-up, released at exit.
void GmSkListCtxCreate();
void GmSkListCtxDestroy();
u32 GmSkListCtxDefaultOpen(u32 kind, u32 grouping, u32 key);
u32 GmSkListCtxIsOpen(u32 agent, u32 kind, u32 grouping, u32 key);
// Stores the flag when it differs from what is in force, broadcasting the change.
void GmSkListCtxSetFlag(u32 agent, u32 kind, u32 grouping, u32 key, u32 open);
void GmSkListCtxToggle(u32 agent, u32 kind, u32 grouping, u32 key);
void GmSkListCtxAttributeChanged(u32 agent, u32 attribute);
void GmSkListCtxRefreshAgent(u32 agent);
void GmSkListCtxRefreshAll();
void GmSkListCtxPartyMemberAdded(const void* heroEntry);  // a PyCliHeroEntry
void GmSkListCtxReset();
// The agent's slot, GM_SKLIST_NO_SLOT for none.
u32 GmSkListCtxSlot(u32 agent);
// Words of the slot's attribute bit array (tests and checks).
u32 GmSkListCtxAttribWords(u32 slot, const u32** words);

// What the context reads of the client modules; the defaults are theirs.
// Skill records come through the skill helpers' neighbours.
struct GmSkListNeighbours {
    u32 (*playerAgent)();
    u32 (*heroIdOfAgent)(u32 agent);  // 0xFFFFFFFF: not one of the player's heroes
    u32 (*heroAgentNext)(u32* cursor);  // 0 at the end
    const ChCliAttribEntry* (*attribute)(u32 agent, u32 attribute);
    u32 (*primaryProfession)(u32 agent);
    u32 (*secondaryProfession)(u32 agent);
    u32 (*playerNumber)();
    void (*broadcast)(u32 id, const u32* words);
};
const GmSkListNeighbours* GmSkListDefaultNeighbours();
void GmSkListSetNeighbours(const GmSkListNeighbours* n);  // null: the defaults
