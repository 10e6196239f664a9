#pragma once
// The dye window: up to four dyes mixed onto one item, a preview of the own
// character wearing it in the mixed colour before a backdrop of that
// colour, and a warning line saying why a mix cannot be applied.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Creation parameter of the window: {dye, item to dye}.
struct GmDyeParam {
    u32 dye;
    u32 item;
};
static_assert(sizeof(GmDyeParam) == 8);

enum GmDyeChild : u32 {
    GM_DYE_APPLY = 0,
    GM_DYE_CANCEL = 1,
    GM_DYE_SLOT_FIRST = 2,  // four slots
    GM_DYE_PREVIEW = 6,
    GM_DYE_WARNING = 7,
};
constexpr u32 GM_DYE_SLOTS = 4;
constexpr u32 GM_DYE_SOUND_APPLY = 91632;
constexpr u32 GM_DYE_DRAG_SLOT = 2, GM_DYE_DRAG_ITEM = 5;
constexpr u32 GM_DYE_ITEM_TYPE = 10;
constexpr u32 GM_DYE_BACKDROP_NONE = 0xFF808080u;

enum GmDyeMsg : u32 {
    GM_DYE_SLOT_MSG_EMPTY = 71,    // without notifying
    GM_DYE_PREVIEW_MSG_MIX = 78,   // wparam: the colour value
};
// Notifications: a slot's new dye (code 6, first: the item or 0) and the
// preview's new item to dye (code 8, first: the item or 0).
constexpr u32 GM_DYE_SLOT_SET = 6, GM_DYE_PREVIEW_SET = 8;
constexpr u32 GM_DYE_EVENT_REMOVED = 0x100000EE;  // {word, item}

// What the window reads and sends; the defaults are the item and character
// clients, the composite, the colour tables and the interface's sound.
struct GmDyeOps {
    u32 (*itemHeld)(u32 item);  // never fatal
    u32 (*itemType)(u32 item);
    u32 (*itemFlags)(u32 item);
    u32 (*itemColours)(u32 item);
    u32 (*itemQuantity)(u32 item);
    u32 (*typeSlot)(u32 itemType);  // 9 and up: no equipment slot
    u32 (*dyeable)(u32 item);       // held, not 0x200, no dye, the own character's
    u32 (*appearance)();            // 0 without a composite
    u32 (*characterFlags)();
    u32 (*equipped)(u32 slot);      // the own character's item there, or 0
    void (*useItemsOn)(u32 item, u32 count, const u32* dyes);  // 109
    void (*playSound)(u32 fileId);
    TextId (*colourName)(u32 colour);
    u32 (*colourRgb)(u32 colour);
};
void GmDyeInstall(const GmDyeOps* ops);  // null: the defaults
const GmDyeOps& GmDyeDefaults();
const GmDyeOps& GmDyeInUse();

// The mixing rules, as the window applies them.
// Each dye's nibbles appended low first at the low end; the last four kept.
u32 GmDyeMix(const u32 colours[GM_DYE_SLOTS]);
// 2-bit counts per colour id at bits 2k..2k+1; a fourth equal nibble
// carries into the next colour's count.
u32 GmDyeHistogram(u32 value);
// The warning text for a mix (0 for none): the dyes' colour values in slot
// order (0 = empty slot), whether there is an item to dye, its flags and
// colour value.
TextId GmDyeWarning(const u32 colours[GM_DYE_SLOTS], bool hasItem, u32 itemFlags, u32 itemColours);
// The backdrop for a mix: the colours' RGB mixed, or grey without colour.
u32 GmDyeBackdrop(u32 mix);
// The doll's focus kind for an equipment slot; none for slot 9 and above.
bool GmDyeFocusKind(u32 slot, u32* kind);

u32 GmDyeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmDyeSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmDyePreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

struct GmDyeInspect {
    u32 mix;
    u32 slots[GM_DYE_SLOTS];
    u32 item;
    TextId warning;
};
bool GmDyeGetInspect(FrHandle window, GmDyeInspect* out);
