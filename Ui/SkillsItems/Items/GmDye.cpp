/*
 * Mixes up to four dye items onto one target item through three frame procedures, for the window,
 * a dye slot and the preview, which keep separate state and talk by messages. A slot whose dye
 * changes by drag or removal notifies the window, which recomputes the mix from the items in its
 * slots, sends it to the preview and refreshes the warning. The preview dresses the doll with the
 * target item in that mix and notifies the window when the target changes. Each procedure
 * allocates its state at attach and deletes it at detach. Item, character and colour-table lookups
 * go through the table behind Ops().
 */
#include "Ui/SkillsItems/Items/GmDye.h"

#include <cstring>
#include <map>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/CpsApi.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

namespace {

constexpr TextId kApply = 56283, kCancel = 24, kNoWarning = 1, kTipFirst = 1, kTipSeparator = 9;
constexpr TextId kNoItem = 56451, kNoColour = 56450, kSingleAndMixed = 56400, kOneColour = 56453,
                 kSameColours = 56452;
// The 0x400 bit of the preview style is GM_DOLL_STYLE_BACKDROP, which gives the doll the backdrop
// that Show() colours.
constexpr u32 kButtonStyle = 0x8000, kPreviewStyle = 0x440;
constexpr u32 kWarningColour = 0xFFFC423Bu;
constexpr u32 kIconFlags = 0x400, kIconHover = 0x800;
constexpr u32 kSlotMouse = FR_MOUSE_LEFT | FR_MOUSE_DROP | FR_MOUSE_HOVER, kPreviewMouse = FR_MOUSE_LEFT | FR_MOUSE_DROP;
constexpr u32 kAccepted = 3;
constexpr u32 kFlagSlot7 = 0x20, kFlagSlot8 = 0x80;
constexpr u16 kMaxWidth = 400, kMaxHeight = 600;
constexpr FrSize kDragSize{52, 64};
constexpr FrPoint kDragHotspot{26, 32};
constexpr u32 kDollSlots = GM_DOLL_SLOTS;

bool ItemsUp() { return ItCliGetContext() != nullptr; }

// The entries are positional and must stay in the order of the GmDyeOps fields. The entries for
// type and flags dereference the looked-up item directly, so callers check Held() before they use
// them.
const GmDyeOps kDefaults = {
    [](u32 item) { return item && ItemsUp() && ItCliItemExists(item) ? 1u : 0u; },
    [](u32 item) { return u32(ItCliGetItem(item)->itemType); },
    // The dyed bit lives in the item data's flags.
    [](u32 item) { return ItCliGetItem(item)->itemFlags; },
    ItCliGetItemColour,
    ItCliGetItemQuantity,
    ItCliGetItemTypeSlot,
    GmItemIsDyeable,
    [] {
        CompositeEquipment e{};
        return CompositeGetEquipment(nullptr, &e) ? e.appearance : 0u;
    },
    [] { return ChCliGetContext() ? ChCliGetCharacterFlags() : 0u; },
    [](u32 slot) {
        u32 active = 0;
        return ItemsUp() && ItCliHasInventory() ? ItCliGetEquippedItem(ItCliGetInventoryId(), slot, &active) : 0u;
    },
    [](u32 item, u32 count, const u32* dyes) { ItCliSendItemOnItems(item, count, dyes); },
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    ConstDyeColorName,
    ConstDyeColorRgb,
};
// Points at the table in use and is never null, because GmDyeInstall puts the defaults back when
// it is given null.
const GmDyeOps* s_ops = &kDefaults;
const GmDyeOps& Ops() { return *s_ops; }

bool Held(u32 item) { return item && Ops().itemHeld(item); }
// An empty slot (item 0) and an item no longer held both give 0, so callers can pass slot contents
// without checking them first.
u32 Colours(u32 item) { return Held(item) ? Ops().itemColours(item) : 0u; }

// Counts up to the highest nonzero nibble, so zero nibbles below it count too: 0x302 gives 3, and
// 0 gives 0.
u32 NibbleCount(u32 v) {
    u32 n = 0;
    for (; v; v >>= 4)
        ++n;
    return n;
}

// Colour ids beyond the table come only from the server: left out.
bool KnownColour(u32 id) {
    // Keeps ids past the end of the colour table away from the name and RGB lookups.
    if (id < CONST_DYE_COLOURS)
        return true;
    LOG_SRC(2, "dye window: colour id %u is not a dye colour, left out", id);
    return false;
}

const u32* Words(FrParam p) { return reinterpret_cast<const u32*>(p); }

// Returns 0 unless both the parent and the new child are still valid after creation, so one test
// of the result tells the caller whether it may send to the child.
FrHandle Make(FrHandle parent, u32 style, u32 id, FrMsgProc proc, FrParam param, const char16_t* name) {
    const FrHandle c = FrFrameCreate(parent, style, id, proc, param, name);
    return FrFrameIsValid(parent) && c && FrFrameIsValid(c) ? c : 0;
}

// ---------------------------------------------------------------- slot

struct Slot {
    FrHandle frame = 0;
    // Style bits last chosen for the icon. kIconHover is added while a fitting dye is dragged over
    // the slot and removed when it leaves or is dropped.
    u32 flags = kIconFlags;
    // Item id of the dye in this slot, 0 when empty. The window holds its own copy in Dye::slots,
    // kept in step by GM_DYE_SLOT_SET.
    u32 dye = 0;
};

Slot* SlotOf(const FrMessage* msg) {
    auto* s = static_cast<Slot*>(*msg->instance);
    ASSERT_MSG(s, "dye slot: no object");
    return s;
}

void ShowSlot(Slot* s) {
    // The handle is copied so that the validity checks after each send need not read s, which is
    // deleted when the frame is detached.
    const FrHandle f = s->frame;
    const GmCtlItemImageItem item{0, s->dye, GM_ITEM_KIND_INVENTORY};
    FrFrameSend(f, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&item), 0);
    if (!FrFrameIsValid(f))
        return;
    FrFrameSend(f, GM_ITEM_IMAGE_MSG_STYLE, s->flags, 0);
    if (!FrFrameIsValid(f))
        return;
    if (!s->dye) {
        FrFrameClearTip(f);
        return;
    }
    // Builds the tip from one colour name per nibble, lowest first: colours 0x21 give the name of
    // 1, a separator, then the name of 2. Unknown ids are skipped before the separator is added,
    // so none is left dangling.
    const TextWord* tip = TextEncodeId(kTipFirst);
    bool first = true;
    for (u32 v = Colours(s->dye); v; v >>= 4) {
        if (!KnownColour(v & 15))
            continue;
        if (!first)
            tip = TextAppendId(tip, kTipSeparator);
        tip = TextAppendId(tip, Ops().colourName(v & 15));
        first = false;
    }
    FrFrameSetTip(f, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
    FrFrameSetTipPlacement(f, 12, 3, FrPoint{-20, -20});
}

// Pass notify as false when the window itself ordered the change. It has already updated its own
// slot list, and a notification would send it through SetSlot again.
void SetSlotDye(Slot* s, u32 dye, bool notify) {
    s->dye = dye;
    ShowSlot(s);
    if (notify && FrFrameIsValid(s->frame))
        FrFrameNotifyParent(s->frame, GM_DYE_SLOT_SET, dye, 0);
}

// Both sources fit, an item drag or a drag from another dye slot, but the payload must be a held
// item of the dye type with at least one colour. The held test comes first because the type lookup
// relies on it.
bool DyeFits(const FrDragMsg* d) {
    if (!d || (d->parameter != GM_DYE_DRAG_ITEM && d->parameter != GM_DYE_DRAG_SLOT) || !d->payload)
        return false;
    const u32 item = *static_cast<const u32*>(d->payload);
    return Held(item) && Ops().itemType(item) == GM_DYE_ITEM_TYPE && Ops().itemColours(item) != 0;
}

// ---------------------------------------------------------------- preview

struct Preview {
    FrHandle frame = 0;
    u32 mix = 0;
    u32 item = 0;
    // Doll slot currently wearing the target item instead of the character's own, or kDollSlots
    // for none. Show() needs it to know which slot to restore.
    u32 shownSlot = kDollSlots;  // where the item to dye was put
};

Preview* PreviewOf(const FrMessage* msg) {
    auto* p = static_cast<Preview*>(*msg->instance);
    ASSERT_MSG(p, "dye preview: no object");
    return p;
}

// Yields kDollSlots for an item that is not held. A type without an equipment slot gives 9 or
// more, so one comparison with kDollSlots covers both cases.
u32 ItemSlot(u32 item) {
    return Held(item) ? Ops().typeSlot(Ops().itemType(item)) : kDollSlots;
}

void DollSlot(FrHandle f, u32 item, u32 slot, u32 dye) {
    const u32 w[3] = {item, slot, dye};
    FrFrameSend(f, GM_DOLL_SLOT, FrParam(w), 0);
}

// The own item of a slot, as the preview wears it.
u32 OwnItem(u32 slot) {
    // Slots 7 and 8 count as worn only while their character flag is set; otherwise the slot is
    // shown empty even if something is equipped there.
    const u32 flags = Ops().characterFlags();
    if ((slot == 7 && !(flags & kFlagSlot7)) || (slot == 8 && !(flags & kFlagSlot8)))
        return 0;
    return Ops().equipped(slot);
}

// Brings the doll in line with the target item and mix. It can be called repeatedly: a target
// staying in its slot is just sent again with the new dye, while a changed slot first gets its own
// item back. Validity is checked between sends because p is deleted with its frame.
void Show(Preview* p) {
    const FrHandle f = p->frame;
    const u32 slot = ItemSlot(p->item);
    // The slot the item left wears the own item again.
    if (p->shownSlot < kDollSlots && p->shownSlot != slot) {
        DollSlot(f, OwnItem(p->shownSlot), p->shownSlot, 0);
        p->shownSlot = kDollSlots;
        if (!FrFrameIsValid(f))
            return;
    }
    u32 kind = 0;
    // A target of 0, or one without an equipment slot, leaves the doll in its own items. An item
    // for slot 2, for example, gets focus kind 9, used below for both the zoom and the preset.
    if (p->item && GmDyeFocusKind(slot, &kind)) {
        DollSlot(f, p->item, slot, p->mix);
        p->shownSlot = slot;
        const u32 view[3] = {1, 1, kind};
        if (FrFrameIsValid(f))
            FrFrameSend(f, GM_DOLL_VIEW, FrParam(view), 0);
        if (FrFrameIsValid(f))
            FrFrameSend(f, GM_DOLL_PRESET, kind, 0);
    } else if (p->item) {
        // Dyeable but worn nowhere: it is still the item to dye.
        LOG_SRC(2, "dye preview: item %u has no equipment slot (%u), not shown", p->item, slot);
    }
    // Sent even when there is no target item, so the backdrop still follows the mix.
    if (FrFrameIsValid(f))
        FrFrameSend(f, GM_DOLL_BACKDROP, GmDyeBackdrop(p->mix), 0);
}

// The item is stored before Show(), which derives the slot from it. Setting 0 therefore makes the
// slot differ from shownSlot and puts the own item back on.
void SetPreviewItem(Preview* p, u32 item) {
    p->item = item;
    Show(p);
    if (FrFrameIsValid(p->frame))
        FrFrameNotifyParent(p->frame, GM_DYE_PREVIEW_SET, item, 0);
}

// ---------------------------------------------------------------- window

struct Dye;
// Finds a window's state by its frame for GmDyeGetInspect. Entries are added at attach and erased
// at detach, before the object is deleted.
std::map<FrHandle, Dye*> s_windows;

// State of one window. The slots and item are the inputs; mix and warning are derived from them,
// so a change to a slot needs MixAndShow() and then Warn(), while a new target needs only Warn().
struct Dye {
    FrHandle frame = 0;
    u32 mix = 0;
    // Dye item ids in slot order, 0 for an empty slot. The same id may appear several times when a
    // stack fills several slots.
    u32 slots[GM_DYE_SLOTS] = {};
    u32 item = 0;
    // Text id of the reason the mix cannot be applied, or 0 when Apply may be shown.
    TextId warning = 0;

    void MixAndShow() {
        u32 colours[GM_DYE_SLOTS];
        for (u32 i = 0; i < GM_DYE_SLOTS; ++i)
            colours[i] = Colours(slots[i]);
        mix = GmDyeMix(colours);
        if (const FrHandle p = FrFrameGetChild(frame, GM_DYE_PREVIEW))
            FrFrameSend(p, GM_DYE_PREVIEW_MSG_MIX, mix, 0);
    }

    // Recomputes the warning and shows the Apply button only when there is none. The colours are
    // looked up afresh, so an item no longer held counts as an empty slot.
    void Warn() {
        u32 colours[GM_DYE_SLOTS];
        for (u32 i = 0; i < GM_DYE_SLOTS; ++i)
            colours[i] = Colours(slots[i]);
        // Flags are read only for a held item, since the default lookup dereferences it.
        const bool has = Held(item);
        warning = GmDyeWarning(colours, has, has ? Ops().itemFlags(item) : 0u, Colours(item));
        if (const FrHandle apply = FrFrameGetChild(frame, GM_DYE_APPLY))
            FrFrameShow(apply, warning ? 0 : 1);
        if (const FrHandle line = FrFrameGetChild(frame, GM_DYE_WARNING))
            CtlTextSetText(line, TextEncodeId(warning ? warning : kNoWarning));
    }

    // Records a slot's new dye and clears other slots when the stack is too small. With a stack of
    // 2 already in slots 0 and 1, dropping it on slot 2 counts 2 at slot 0, then 3 at slot 1, so
    // slot 1 is emptied and slots 0 and 2 keep the dye.
    void SetSlot(u32 i, u32 d) {
        if (slots[i] == d)
            return;
        if (d) {
            // A stack fills at most as many slots as it holds dyes.
            const u32 quantity = Held(d) ? Ops().itemQuantity(d) : 0u;
            // Starts at 1 for the slot being filled, so the new placement wins over older ones.
            u32 used = 1;
            for (u32 j = 0; j < GM_DYE_SLOTS; ++j) {
                if (j == i || slots[j] != d)
                    continue;
                if (++used > quantity) {
                    // Cleared here first because GM_DYE_SLOT_MSG_EMPTY empties the slot frame
                    // without notifying back.
                    slots[j] = 0;
                    if (const FrHandle s = FrFrameGetChild(frame, GM_DYE_SLOT_FIRST + j))
                        FrFrameSend(s, GM_DYE_SLOT_MSG_EMPTY, 0, 0);
                    if (!FrFrameIsValid(frame))
                        return;
                }
            }
        }
        slots[i] = d;
        MixAndShow();
        if (FrFrameIsValid(frame))
            Warn();
    }

    // Relies on the button being visible only without a warning, which implies a held target and
    // at least one colour at the time of the last Warn().
    void Apply() {
        ASSERT_MSG(item, "dye window: Apply without an item to dye");
        u32 dyes[GM_DYE_SLOTS];
        u32 count = 0;
        // Packs the used slots together and keeps repeats: slots {7, 0, 9, 7} are sent as count 3
        // with {7, 9, 7}, one entry for each filled slot.
        for (const u32 d : slots)
            if (d)
                dyes[count++] = d;
        if (!count) {
            LOG_SRC(2, "dye window: Apply without a dye, ignored");
            return;
        }
        Ops().useItemsOn(item, count, dyes);
        Ops().playSound(GM_DYE_SOUND_APPLY);
        // Must stay last, since detaching the frame deletes this object.
        FrFrameDestroy(frame);
    }

    // The sender id and the code are tested together, as codes have a meaning only for their own
    // kind of child. Child id 4 with GM_DYE_SLOT_SET means slot 2.
    void Notify(const FrNotifyRecord* n) {
        const u32 id = n->senderId;
        if (id == GM_DYE_APPLY && n->code == CTL_BTN_CLICKED) {
            Apply();
        } else if (id == GM_DYE_CANCEL && n->code == CTL_BTN_CLICKED) {
            FrFrameDestroy(frame);
        } else if (id >= GM_DYE_SLOT_FIRST && id < GM_DYE_SLOT_FIRST + GM_DYE_SLOTS && n->code == GM_DYE_SLOT_SET) {
            SetSlot(id - GM_DYE_SLOT_FIRST, u32(n->first));
        } else if (id == GM_DYE_PREVIEW && n->code == GM_DYE_PREVIEW_SET) {
            item = u32(n->first);
            Warn();
        }
    }

    // Creates the children first and computes the mix and warning last, because both look up the
    // preview, button and text line by child id. The parent is rechecked between steps, since this
    // object does not outlive it.
    void Attach(const GmDyeParam* p) {
        const FrHandle f = frame;
        item = p->item;
        Make(f, kButtonStyle, GM_DYE_APPLY, UiCtlBtnProc, FrParam(TextEncodeId(kApply)), u"Apply");
        Make(f, kButtonStyle, GM_DYE_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kCancel)), u"Cancel");
        static const char16_t* const kSlotNames[GM_DYE_SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
        for (u32 i = 0; i < GM_DYE_SLOTS && FrFrameIsValid(f); ++i)
            Make(f, 0, GM_DYE_SLOT_FIRST + i, GmDyeSlotProc, FrParam(i == 0 ? p->dye : 0u), kSlotNames[i]);
        if (!FrFrameIsValid(f))
            return;
        // A slot does not notify for the dye it is created with, so the window records it here.
        // The other slots start empty.
        slots[0] = p->dye;
        Make(f, kPreviewStyle, GM_DYE_PREVIEW, GmDyePreviewProc, FrParam(p->item), u"Preview");
        if (const FrHandle line = Make(f, 0, GM_DYE_WARNING, CtlTextProc, 0, u"MixWarning")) {
            u32 colour = kWarningColour;
            FrFrameSend(line, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetMaxSize(f, kMaxWidth, kMaxHeight);
        FrFrameApplyForm(f, u"GmView-Dye");
        if (!FrFrameIsValid(f))
            return;
        MixAndShow();
        if (FrFrameIsValid(f))
            Warn();
    }
};

Dye* DyeOf(const FrMessage* msg) {
    auto* d = static_cast<Dye*>(*msg->instance);
    ASSERT_MSG(d, "dye window: no object");
    return d;
}

// Clears the frame's instance pointer before the caller deletes the object, so a later message
// meets null rather than a freed pointer.
template <class T>
T* Take(const FrMessage* msg) {
    auto* t = static_cast<T*>(*msg->instance);
    *msg->instance = nullptr;
    return t;
}

}  // namespace

// Only the pointer is kept, so an installed table must outlive its use.
void GmDyeInstall(const GmDyeOps* ops) { s_ops = ops ? ops : &kDefaults; }
const GmDyeOps& GmDyeDefaults() { return kDefaults; }
const GmDyeOps& GmDyeInUse() { return Ops(); }

// For {0x21, 0, 3, 0} the value grows 0x1, 0x12, 0x123. With more than four colours the earliest
// drop out: {0x4321, 5, 0, 0} gives 0x12345, cut to 0x2345.
u32 GmDyeMix(const u32 colours[GM_DYE_SLOTS]) {
    u32 v = 0;
    for (u32 i = 0; i < GM_DYE_SLOTS; ++i)
        for (u32 c = colours[i]; c; c >>= 4)
            v = v * 16 + (c & 15);
    return v & 0xFFFF;
}

// Makes mixes comparable regardless of colour order: 0x12 and 0x21 both give 4 + 16 = 0x14.
u32 GmDyeHistogram(u32 value) {
    u32 h = 0;
    for (u32 v = value; v; v >>= 4)
        h += 1u << (2 * (v & 15));
    return h;
}

// Returns the first reason that applies, so the order of the tests is the priority of the
// messages. The checks on the colours assume that the mix is not 0.
TextId GmDyeWarning(const u32 colours[GM_DYE_SLOTS], bool hasItem, u32 itemFlags, u32 itemColours) {
    if (!hasItem)
        return kNoItem;
    const u32 mix = GmDyeMix(colours);
    if (!mix)
        return kNoColour;
    // A value below 16 is a single nibble, hence a one-colour dye. Slots {3, 0x21, 0, 0} combine
    // both sorts and are refused.
    bool single = false, multi = false;
    for (u32 i = 0; i < GM_DYE_SLOTS; ++i) {
        if (!colours[i])
            continue;
        (colours[i] < 16 ? single : multi) = true;
    }
    if (single && multi)
        return kSingleAndMixed;
    // A lone colour would pass the equality test trivially, so at least two nibbles are required:
    // 0x33 is refused here, 0x3 is not.
    if (NibbleCount(mix) >= 2) {
        bool same = true;
        for (u32 v = mix >> 4; v; v >>= 4)
            same = same && (v & 15) == (mix & 15);
        if (same)
            return kOneColour;
    }
    // Refuses a result the item already has. An item without the dyed flag skips this test,
    // whatever its colour value.
    if ((itemFlags & ITEM_FLAG_DYED) && GmDyeHistogram(itemColours) == GmDyeHistogram(mix))
        return kSameColours;
    return 0;
}

// Zero nibbles and unknown ids add nothing, and if none remain the grey is used. The array has
// room for all eight nibbles of a u32, but a value from GmDyeMix has at most four, which the
// assertion enforces.
u32 GmDyeBackdrop(u32 mix) {
    u32 rgb[8];
    u32 n = 0;
    for (u32 v = mix; v && n < 8; v >>= 4)
        if ((v & 15) && KnownColour(v & 15))
            rgb[n++] = Ops().colourRgb(v & 15);
    ASSERT_MSG(n <= 4, "dye window: more than four colours in a mix");
    return n ? ConstDyeColorMix(n, rgb) : GM_DYE_BACKDROP_NONE;
}

bool GmDyeFocusKind(u32 slot, u32* kind) {
    // Indexed by equipment slot. Slots 7 and 8 reuse the focus kinds of slots 2 and 4; on failure
    // kind is left untouched.
    static constexpr u32 kKinds[kDollSlots] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    if (slot >= kDollSlots)
        return false;
    *kind = kKinds[slot];
    return true;
}

// Handles one dye slot; dragging moves a dye, because the source slot is emptied as the drag
// starts and the receiving slot is filled on drop. Messages not handled here go on through
// CtlPassOn.
u32 GmDyeSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "dye slot: attached twice");
        auto* s = new Slot;
        s->frame = frame;
        // At attach wparam points to the creation parameter rather than holding it, hence the
        // extra dereference.
        s->dye = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0u;
        *msg->instance = s;
        FrFramePushProc(frame, GmCtlItemImageProc, 0);
        if (!FrFrameIsValid(frame))
            return 0;
        FrFrameSetMouseMask(frame, kSlotMouse, 0);
        FrFrameSubscribe(frame, GM_DYE_EVENT_REMOVED);
        ShowSlot(s);
        return 0;
    }
    case FR_MSG_DETACH:
        delete Take<Slot>(msg);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        Slot* s = SlotOf(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m || m->button != 0 || !s->dye)
            return 0;
        const GmCtlItemImageParams icon{10, 0, s->dye, GM_ITEM_KIND_INVENTORY};
        FrDragImageCreate(0, GmCtlItemImageProc, FrParam(&icon), kDragSize, kDragHotspot);
        const u32 dye = s->dye;
        FrFrameBeginDrag(frame, m->button, 0, GM_DYE_DRAG_SLOT, &dye, sizeof dye);
        // Notifies, so the window drops this dye from its mix at once. If the drag ends on nothing
        // that accepts it, the slot stays empty.
        if (FrFrameIsValid(frame))
            SetSlotDye(s, 0, true);
        return 0;
    }
    case FR_MSG_DRAG_END:
        FrDragImageDestroy();
        return 0;
    case FR_MSG_DROP_PROGRESS: {
        Slot* s = SlotOf(msg);
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (DyeFits(d)) {
            *reinterpret_cast<i32*>(d->result) = kAccepted;
            // Progress messages can repeat during one drag, so the style is sent only when the
            // hover bit is newly set.
            if (!(s->flags & kIconHover)) {
                s->flags |= kIconHover;
                FrFrameSend(frame, GM_ITEM_IMAGE_MSG_STYLE, s->flags, 0);
            }
        }
        return 0;
    }
    case FR_MSG_DRAG_OVER:
        // A zero wparam ends the hover; other values need nothing here because the drop progress
        // case sets the highlight.
        if (!wparam) {
            Slot* s = SlotOf(msg);
            s->flags &= ~kIconHover;
            FrFrameSend(frame, GM_ITEM_IMAGE_MSG_STYLE, s->flags, 0);
        }
        return 0;
    case FR_MSG_DROP: {
        Slot* s = SlotOf(msg);
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (!DyeFits(d))
            return 0;
        s->flags &= ~kIconHover;
        SetSlotDye(s, *static_cast<const u32*>(d->payload), true);
        return 0;
    }
    case GM_DYE_SLOT_MSG_EMPTY:
        SetSlotDye(SlotOf(msg), 0, false);
        return 0;
    case GM_DYE_EVENT_REMOVED: {
        Slot* s = SlotOf(msg);
        // The event carries {word, item}, so index 1 is compared. The change is notified because
        // the window must also forget the item.
        if (wparam && s->dye && Words(wparam)[1] == s->dye)
            SetSlotDye(s, 0, true);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Handles the preview. Unlike a slot it takes only GM_DYE_DRAG_ITEM drags, whose item must pass
// the dyeable test both while hovering and on drop.
u32 GmDyePreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "dye preview: attached twice");
        auto* p = new Preview;
        p->frame = frame;
        p->item = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0u;
        *msg->instance = p;
        FrFramePushProc(frame, UiCtlBackgroundProc, 1);
        if (FrFrameIsValid(frame))
            FrFramePushProc(frame, GmDollProc, 0);
        if (!FrFrameIsValid(frame))
            return 0;
        FrFrameSetMouseMask(frame, kPreviewMouse, 0);
        FrFrameSubscribe(frame, GM_DYE_EVENT_REMOVED);
        FrFrameSend(frame, GM_DOLL_APPEARANCE, Ops().appearance(), 0);
        // The target's slot is left out of the loop because Show() dresses it below. Without a
        // usable target this is 9 or more, so the loop dresses all nine slots with the own items.
        const u32 dyed = ItemSlot(p->item);
        for (u32 slot = 0; slot < kDollSlots && FrFrameIsValid(frame); ++slot)
            if (slot != dyed)
                DollSlot(frame, OwnItem(slot), slot, 0);
        if (FrFrameIsValid(frame))
            Show(p);
        return 0;
    }
    case FR_MSG_DETACH:
        delete Take<Preview>(msg);
        return 0;
    case GM_DYE_PREVIEW_MSG_MIX: {
        Preview* p = PreviewOf(msg);
        p->mix = u32(wparam);
        Show(p);
        return 0;
    }
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (d && d->parameter == GM_DYE_DRAG_ITEM && d->payload && Ops().dyeable(*static_cast<const u32*>(d->payload)))
            *reinterpret_cast<i32*>(d->result) = kAccepted;
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (d && d->parameter == GM_DYE_DRAG_ITEM && d->payload && Ops().dyeable(*static_cast<const u32*>(d->payload)))
            SetPreviewItem(PreviewOf(msg), *static_cast<const u32*>(d->payload));
        return 0;
    }
    case GM_DYE_EVENT_REMOVED: {
        Preview* p = PreviewOf(msg);
        if (wparam && p->item && Words(wparam)[1] == p->item)
            SetPreviewItem(p, 0);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmDyeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "dye window: attached twice");
        // wparam points to the creation parameter, which is itself a pointer to the GmDyeParam.
        const auto* p = reinterpret_cast<const GmDyeParam*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(p, "dye window: no parameter");
        auto* d = new Dye;
        d->frame = msg->frame;
        *msg->instance = d;
        s_windows[msg->frame] = d;
        // Runs after the object is stored and registered, since creating children can already send
        // notifications that DyeOf must answer.
        d->Attach(p);
        return 0;
    }
    case FR_MSG_DETACH: {
        Dye* d = Take<Dye>(msg);
        // The object may be missing, and its frame is needed as the map key, so the entry is
        // erased before the delete.
        if (d)
            s_windows.erase(d->frame);
        delete d;
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY:
        if (wparam)
            DyeOf(msg)->Notify(reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Copies out the current state and returns false for a frame that is not an attached dye window or
// for a null out.
bool GmDyeGetInspect(FrHandle window, GmDyeInspect* out) {
    const auto it = s_windows.find(window);
    if (it == s_windows.end() || !out)
        return false;
    const Dye* d = it->second;
    *out = {d->mix, {d->slots[0], d->slots[1], d->slots[2], d->slots[3]}, d->item, d->warning};
    return true;
}
