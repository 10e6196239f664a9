#pragma once
// The posse roster (the row of portrait dolls of the own character and the
// own heroes, one pick shared by every open roster) and the mercenary
// roster (game-view window "MercenaryRoster": the account's mercenary
// slots, their preview, registering and removing).
//
// Agent ids, hero entries and hero data come from the server: ids out of
// range, repeated or unknown are logged and skipped, never fatal.
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliTypes.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"

// ---------------------------------------------------------------- posse roster

constexpr u32 GM_POSSE_DOLL_BASE = 0x1000000;  // doll id = agent + base
constexpr u32 GM_POSSE_AGENT_MAX = 0xFFFFFF;
constexpr u32 GM_POSSE_CELLS = 8;              // placeholders 0..7
constexpr u32 GM_POSSE_SELECTED_COLOR = 0xFFF0D050;
constexpr float GM_POSSE_MAX_WIDTH = 45.0f;
constexpr u32 GM_POSSE_PICKED = 6;        // to the parent: first = the new agent
constexpr u32 GM_POSSE_PICK = 0x100001AE;  // every roster takes the shared pick

enum GmPosseMessage : u32 {
    GM_POSSE_MSG_GET = 64,  // wparam: u32* result, the selected agent
    GM_POSSE_MSG_SET = 65,  // wparam: agent
};

// The agent equipment doll's class messages as the rosters drive it.
enum GmDollMessage : u32 {
    GM_ADOLL_AGENT = 78,      // wparam: agent
    GM_ADOLL_TINT = 79,       // wparam: colour; lparam: 1 at creation, 0 after
    GM_ADOLL_CLICKED = 80,    // wparam: the doll's code-9 argument
    GM_ADOLL_HIGHLIGHT = 81,  // wparam: 0 or 1
    GM_ADOLL_VIEW = 82,       // wparam: const u32[3]
    GM_ADOLL_FRAMING = 84,    // wparam, lparam: the two values
};
constexpr u32 GM_ADOLL_PRESS = 8;   // doll to parent: first points at the button (0 left)
constexpr u32 GM_ADOLL_OTHER = 9;   // doll to parent: passed back as 80

u32 GmPosseRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The shared pick: live rosters and the agent they share (0 with none).
u32 GmPosseRosterLiveCount();
u32 GmPosseRosterSharedAgent();

// ---------------------------------------------------------------- mercenary roster

constexpr u32 GM_MERC_SLOTS = 8;
constexpr u32 GM_MERC_CHATTERS = 14;
constexpr u32 GM_MERC_SELECTED_COLOR = 0xFFF0D050;
constexpr u32 GM_MERC_UNSELECTED_COLOR = 0xFF100060;
constexpr u32 GM_MERC_PREVIEW_COLOR = 0xFF808080;
constexpr u32 GM_MERC_ART = 144524, GM_MERC_ART_SELECTED = 257163;
constexpr float GM_MERC_ITEM_SIDE = 84.0f;
constexpr float GM_MERC_FADE_STEP = 1.0f / 60.0f;

enum GmMercChild : u32 {
    GM_MERC_APPLY = 0,
    GM_MERC_CANCEL = 1,
    GM_MERC_REGISTER = 2,
    GM_MERC_PREVIEW = 3,
    GM_MERC_SPINNER = 4,
    GM_MERC_CHATTER = 5,
    GM_MERC_INFO = 6,
    GM_MERC_PICKER = 7,
    GM_MERC_CONFIRM = 8,
};
enum GmMercConfirmChild : u32 {
    GM_MCONF_TEXT = 0,
    GM_MCONF_EDIT = 1,
    GM_MCONF_OK = 2,
    GM_MCONF_CANCEL = 3,
};

// The 3D preview's class messages as these windows drive it.
enum GmPreviewMessage : u32 {
    GM_PREVIEW_APPEARANCE = 65,  // wparam: appearance word
    GM_PREVIEW_BACKGROUND = 66,  // wparam: colour; lparam: flag
    GM_PREVIEW_CLEAR = 68,
    GM_PREVIEW_SLOT = 70,        // wparam: const u32[3] {item, slot, dye}
    GM_PREVIEW_VIEW = 71,        // wparam: const u32[3]
    GM_PREVIEW_OPACITY = 72,     // wparam: const float*
    GM_PREVIEW_PRESET = 76,      // wparam, lparam; 0 and 0: settle
    GM_PREVIEW_MODEL = 77,       // wparam: const u32[3] {model, variant, dye}
};
// Picker and preview class messages.
enum GmMercMessage : u32 {
    GM_MERC_MSG_ITEM_SELECTED = 78,  // item: wparam flag; picker: store, then refresh
    GM_MERC_MSG_SLOT = 79,           // picker: select; preview: show the slot
    GM_MERC_MSG_COUNT = 80,          // picker: wparam item count
    GM_MERC_MSG_REFRESH = 81,        // picker
};

// Chatter text of index 0..13.
u32 GmMercChatterText(u32 index);

u32 GmMercenaryRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMercenaryPickerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMercenaryPickerItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMercenaryPreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const char16_t* the name to type.
u32 GmMercenaryConfirmProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- neighbours

// What the rosters reach outside themselves; the defaults are the
// character, party, mission and item clients. The agent equipment doll and
// the 3D preview are not built yet: their defaults are the stand-ins below.
struct GmRosterNeighbours {
    u32 (*ownAgent)();
    u32 (*ownPlayer)();
    u32 (*heroCount)();                      // own party
    const PyCliHeroEntry* (*hero)(u32 i);    // own party; null: missing
    const HeroData* (*heroData)(u32 hero);   // null: no record yet
    const char16_t* (*ownName)();            // null: none
    u32 (*ownAppearance)();
    u32 (*characterFlags)();
    u32 (*inventory)();                      // 0: none
    u32 (*equippedItem)(u32 inventory, u32 slot);  // 0: none
    void (*registerMercenary)(u32 hero, u32 chatter);
    void (*removeMercenary)(u32 hero);
    FrMsgProc dollProc;     // the agent equipment doll
    FrMsgProc previewProc;  // the 3D preview, pushed on items and the preview
};
const GmRosterNeighbours* GmRosterDefaultNeighbours();
void GmRosterSetNeighbours(const GmRosterNeighbours* n);  // null: the defaults
const GmRosterNeighbours& GmRosterN();

// Stand-ins until the agent equipment doll and the 3D preview land: they
// keep what they are told and draw their tint.
u32 GmAgentDollStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmPreviewStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
