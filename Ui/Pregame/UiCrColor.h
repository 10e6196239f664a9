#pragma once
// The "ItemColor" page of character creation: a colour picker for each of
// the five armour pieces (head, torso, legs, hands, feet) with the piece's
// icon and the eight dyes, and on the head picker the check that shows the
// helm on the preview. Choices go to the creation context.
#include "Engine/Frame/Fr.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"

u32 CrItemColorGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrItemColorPickProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrItemColorShowHeadProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

constexpr u32 CR_COLOR_PICKERS = 5;
constexpr u32 CR_COLOR_SOUND = 175330;
constexpr float CR_COLOR_DIM = 0.1f;
constexpr float CR_COLOR_FADE = 0.25f;

// Class messages of a picker.
enum : u32 {
    CR_COLOR_MSG_SELECT = 64,   // wparam a dye colour code
    CR_COLOR_MSG_ITEM = 65,     // wparam item id, 0 none
    CR_COLOR_MSG_REPAINT = 66,
};
// Children of a picker.
enum : u32 { CR_COLOR_CHILD_SHOW_HEAD = 0, CR_COLOR_CHILD_ICON = 1, CR_COLOR_CHILD_LIST = 2 };
// Notifications of a picker to the group: 7 with a CrColorChoice*, 6 with
// the show-head option (1 or 0).
enum : u32 { CR_COLOR_NOTE_SHOW_HEAD = 6, CR_COLOR_NOTE_CHOSEN = 7 };
struct CrColorChoice {
    u32 slot;
    u32 index;
};
constexpr u32 CR_EVENT_MAP_FAILED = 0x1000010D;

// The colour list's creation parameter and its messages: 65 selects an
// index, notification 6 carries the chosen one.
// The colour picker of the item windows takes the list's record.
using CrColorListParams = GmColorPickParams;
// The item icon's creation parameter and its message 69 {0, item, 0}.
struct CrItemImageParams {
    u32 words[4];
};
struct CrItemImageRecord {
    u32 zero;
    u32 item;
    u32 zero2;
};
enum : u32 { CR_ICON_MSG_ITEM = 69, CR_LIST_NOTE_CHOSEN = GM_COLOR_PICK_NOTE_PICKED };

// What the pages call outside themselves; tests put recorders in, null
// restores the defaults.
struct UiCrColorOps {
    void (*playSound)(u32 fileId);
    u32 (*itemType)(u32 item);  // 0 for an item the client does not hold
    // The item icon and colour list controls of the inventory windows.
    FrMsgProc itemImageProc;
    FrMsgProc colourListProc;
    u32 (*applyForm)(FrHandle frame, const char16_t* name);
};
const UiCrColorOps* UiCrColorDefaultOps();
void UiCrColorSetOps(const UiCrColorOps* ops);
const UiCrColorOps* UiCrColorOpsInUse();

// Stand-in for the inventory windows' item picture until it lands: the
// icon keeps its item.
u32 CrItemImageStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
