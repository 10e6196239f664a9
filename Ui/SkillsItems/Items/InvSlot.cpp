/*
 * Two window procedures for inventory cells. InvSlotProc shows one item and is both source and
 * target of drags; InvElementSlotProc shows a material picture with a count and starts drags but
 * handles no drops itself. Each frame owns one state object, made on attach and deleted on detach,
 * while the picture lists are shared and counted by living frames. During a drag the target's
 * DropAnswer writes its verdict into the drag record, the source picks its cursor from that
 * verdict, and Drop finally acts through parent notifications, broadcasts or the InvSlotOps table.
 * Item ids can go stale, so Has comes before other item reads.
 */
#include "Ui/SkillsItems/Items/InvSlot.h"

#include <bit>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/CpsApi.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "Text/TextCoded.h"

namespace {

constexpr u32 kCursorHover = 134684, kCursorRefused = 8957, kCursorAccepted = 9075, kCursorUse = 9085;
constexpr u32 kCursorSalvage = 111825, kCursorSalvageAsk = 265534, kRefusalMark = 89820;
// Bits of Slot::mouse. Armed means button 0 went down here; dragging means StartItemDrag has begun
// an item drag from it.
constexpr u32 kMouseArmed = 1, kMouseDragging = 2;
constexpr u32 kDragStyle = 0x2A;
constexpr FrSize kDragSize{39, 48};
constexpr FrPoint kDragHotspot{19.5f, 24};
constexpr u32 kShift = 0x4;
constexpr u32 kConfirmAskItems = 74;

// Item reads that never end the process: the slot may hold an id the server
// has since withdrawn.
bool ItemsUp() { return ItCliGetContext() != nullptr; }
// The tests run in this order because each relies on the one before: a nonzero id, a live item
// context, an existing item, and last a name key. An item without a name key counts as absent.
u32 Named(u32 item) {
    u32 key = 0;
    return item && ItemsUp() && ItCliItemExists(item) && ItCliGetNameKey(item, &key) ? 1u : 0u;
}

// The entries are matched to InvSlotOps by position, so their order must follow its fields. The
// type and flags readers dereference the looked-up item without a check; callers must have passed
// the id through Has first.
const InvSlotOps kDefaults = {
    Named,
    [](u32 item) { return u32(ItCliGetItem(item)->itemType); },
    [](u32 item) { return ItCliGetItem(item)->itemFlags; },
    ItCliGetItemColour,
    ItCliIsItemEquippable,
    ItCliGetItemSlotMask,
    ItCliGetItemEquipSlot,
    ItCliGetContainerInfo,
    ItCliUpgradeFits,
    [](u32 item) { return ItCliGetItemModifier(item, 603); },
    [](u32 item) { return ItCliGetItemModifier(item, 606); },
    ItCliGetItemTypeSlot,
    GmItemIsDyeable,
    [](u32 item) { return ItemsUp() ? ItCliGetItemOwnerInventory(item) : 0u; },
    [] {
        // When no equipment can be read the result is 0, which makes Attach load
        // INV_SLOT_PICTURES_B.
        CompositeEquipment e{};
        return CompositeGetEquipment(nullptr, &e) ? ChCliCharDataLookupB(6, e.appearance) : 0u;
    },
    ItCliSendItemOnItems,
    ItCliSendItemOnItem,
    [](u32 kit, u32 inventory, u32 item) { return ItCliSendInventoryItems(kit, inventory, item); },
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    ItCliGetItemQuantity,
};
// Never null: InvSlotInstall puts the defaults back when it is given null.
const InvSlotOps* s_ops = &kDefaults;
const InvSlotOps& Ops() { return *s_ops; }

// The slot picture list is shared by every slot alive.
HFrameImageList s_pictures = nullptr;
// Living slots. Attach loads s_pictures when this leaves 0 and Detach closes the list when it
// returns to 0.
u32 s_slots = 0;

// State of one slot frame, kept in the frame's instance pointer from Attach to Detach.
struct Slot {
    u32 kind = INV_SLOT_KIND_PLAIN;
    FrPoint press{};
    // A handle this slot owns, duplicated in UseDrag and closed by EndDrag, or by Detach if the
    // frame goes first.
    HGrTexture dragTexture = nullptr;
    // Mask compared with an item's slot mask in TakesByClass; 0 takes nothing by class.
    u32 accept = 0;
    FrHandle frame = 0;
    // 0 means empty. Drags pass the address of this field as their payload, so the Slot must stay
    // in place while one runs.
    u32 item = 0;
    u32 state = 0;
    u32 mouse = 0;
    // Set while a drag over the slot has a nonzero answer. It is separate from the
    // INV_SLOT_HIGHLIGHT state bit, and either one lights the frame.
    u32 highlight = 0;
    u32 unavailable = 0;
    // The item DropAnswer last considered for storing, kept even when the pinned bag refuses it,
    // so that the hover timer can repeat that test.
    u32 pending = 0;
    // The style last sent to the item image, which Apply compares against to avoid needless
    // redraws.
    u32 style = ~0u;
};

Slot* SlotOf(const FrMessage* msg) {
    auto* s = static_cast<Slot*>(*msg->instance);
    ASSERT_MSG(s, "inventory slot: no object");
    return s;
}

// The test for an occupied slot used throughout: id 0 and an id that no longer names an item both
// count as empty.
bool Has(u32 item) { return item && Ops().itemExists(item); }

void SetCursorFile(FrHandle frame, u32 file, i32 x, i32 y) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(frame, name, x, y);
}
void LayRefusal(FrHandle frame) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kRefusalMark, name);
    FrFrameSetCursorByName(frame, name);
}

void HoverCursor(const Slot* s) {
    if (Has(s->item))
        SetCursorFile(s->frame, kCursorHover, 7, 14);
    else
        FrFrameSetCursor(s->frame, 0);
}

// Recomposes the icon style from the slot's fields and sends it when it differs from the last one.
// Callers change the fields first and then call this; forced sends it even when the style came out
// the same.
void Apply(Slot* s, bool forced) {
    const u32 style = InvSlotIconStyle(s->state, s->highlight, s->unavailable, s->kind, s->item);
    if (!forced && style == s->style)
        return;
    s->style = style;
    FrFrameSend(s->frame, GM_ITEM_IMAGE_MSG_STYLE, style, 0);
    FrFrameInvalidateContent(s->frame);
}

// Mouse positions arrive relative to the slot, while its click notifications report them relative
// to the parent.
FrPoint InParent(FrHandle frame, FrPoint p) {
    FrPoint out{};
    FrFramePointToFrame(&out, frame, p, FrFrameGetParent(frame));
    return out;
}

// An item that is not a bag reads as not in use with class value 0, so callers need no type test
// of their own. The item must exist.
void BagValues(u32 item, u32* inUse, u32* classValue) {
    *inUse = INV_BAG_NOT_IN_USE;
    *classValue = 0;
    if (Ops().itemType(item) == INV_ITEM_TYPE_BAG)
        Ops().bagValues(item, inUse, classValue);
}
// The slot holds a bag in use as the given bag index (any when -1).
bool HoldsBagInUse(const Slot* s, u32 index) {
    if (!Has(s->item))
        return false;
    u32 inUse = 0, classValue = 0;
    BagValues(s->item, &inUse, &classValue);
    return inUse != INV_BAG_NOT_IN_USE && (index == ~0u || inUse == index);
}
// Bag 4 takes equippable items only.
bool PinnedRefuses(const Slot* s, u32 item) {
    // An item that is 0 or gone is refused as well. A slot that does not hold that bag refuses
    // nothing here.
    return HoldsBagInUse(s, INV_BAG_PINNED) && !(Has(item) && Ops().itemEquippable(item));
}
// The caller must know that the item exists, since its equip data is read without a check.
bool TakesByClass(const Slot* s, u32 item) {
    return !(s->state & INV_SLOT_FIXED) && Ops().itemEquippable(item) && (Ops().itemSlotMask(item) & s->accept);
}

// Decides what dropping the item here would do, without doing it; its one side effect is to record
// the pending item. The answer starts as a default, and a case that breaks early leaves that
// default standing.
i32 DropAnswer(Slot* s, u32 kind, u32 item) {
    i32 answer = INV_ACCEPT_NONE;
    const bool other = Has(s->item) && item != s->item;
    // Over a bag in use the default becomes INV_ACCEPT_NO_EFFECT, which Drop does not act on; a
    // case below may still replace it. The range test needs the drag kinds from INV_DRAG_UPGRADE
    // to INV_DRAG_SALVAGE to stay consecutive.
    if (kind == INV_DRAG_ITEM || kind == INV_DRAG_BAG || (kind >= INV_DRAG_UPGRADE && kind <= INV_DRAG_SALVAGE))
        if (HoldsBagInUse(s, ~0u))
            answer = INV_ACCEPT_NO_EFFECT;
    // Page drags carry no item. For the other kinds the cases below read the item's data, so a
    // missing one has to leave here.
    if (kind != INV_DRAG_PAGE && !Has(item))
        return answer;
    switch (kind) {
    case INV_DRAG_PAGE:
        if (!Has(s->item))
            answer = INV_ACCEPT_TAKEN;
        break;
    case INV_DRAG_ITEM:
        // Class is tried before storage, so a slot that allows both answers INV_ACCEPT_CLASS. Drop
        // tests in the same order and the two must agree.
        if (TakesByClass(s, item)) {
            answer = INV_ACCEPT_CLASS;
        } else if (s->state & INV_SLOT_STORE) {
            if (item == s->item)
                break;
            // With INV_SLOT_NO_EQUIPPED an equipped item is turned away when the slot is occupied;
            // an empty slot still takes it.
            if (Has(s->item) && (s->state & INV_SLOT_NO_EQUIPPED) && Ops().itemEquipSlot(item) != INV_EQUIP_SLOT_NONE)
                break;
            answer = INV_ACCEPT_TAKEN;
            // Recorded before the pinned test on purpose: if the bag refuses the item, the hover
            // timer finds it here and does not ask the parent to open the bag.
            s->pending = item;
            if (PinnedRefuses(s, item))
                answer = INV_ACCEPT_NONE;
        }
        break;
    case INV_DRAG_BAG: {
        if (item == s->item)
            break;
        u32 inUse = 0, classValue = 0;
        BagValues(item, &inUse, &classValue);
        // A bag with class value 0 needs INV_SLOT_BAG_PLAIN and one with a nonzero value needs
        // INV_SLOT_BAG_CLASSED. A slot with both bits takes either, and one with neither takes no
        // bag.
        if (((s->state & INV_SLOT_BAG_PLAIN) && classValue == 0) ||
            ((s->state & INV_SLOT_BAG_CLASSED) && classValue != 0)) {
            answer = INV_ACCEPT_TAKEN;
            s->pending = item;
            if (PinnedRefuses(s, item))
                answer = INV_ACCEPT_NONE;
        }
        break;
    }
    case INV_DRAG_UPGRADE:
        if (other && Ops().upgradeFits(s->item, item)) {
            const u32 f = Ops().itemFlags(item);
            // An upgrade with flag bit 26 also needs bit 27 on the target. Without bit 26, fitting
            // is enough.
            if (!(f & (1u << 26)) || (Ops().itemFlags(s->item) & (1u << 27)))
                answer = INV_ACCEPT_UPGRADE;
        }
        break;
    case INV_DRAG_DYE:
        if (other && Ops().dyeable(s->item))
            answer = INV_ACCEPT_DYE;
        break;
    case INV_DRAG_KIT:
        if (other)
            answer = INV_ACCEPT_KIT;
        break;
    case INV_DRAG_SALVAGE: {
        if (!other)
            break;
        const u32 f = Ops().itemFlags(s->item), type = Ops().itemType(s->item);
        // These targets keep the default answer: flag bit 28, the listed types, and items that are
        // themselves upgrades, meaning their upgrade target type is not INV_UPGRADE_TARGET_NONE.
        if ((f & (1u << 28)) || type == 3 || type == 9 || type == 18 || type == 29 || type == 31 ||
            Ops().upgradeTargetType(s->item) != INV_UPGRADE_TARGET_NONE)
            break;
        // A zero result does not overwrite the default, so INV_ACCEPT_NO_EFFECT over a bag in use
        // survives.
        if (const i32 a = InvSlotSalvageAnswer(Ops().kitKind(item), f, Ops().itemValue16(s->item)))
            answer = a;
        break;
    }
    default:
        break;
    }
    return answer;
}

// Drop progress calls this repeatedly, so an unchanged value returns early. The update is forced
// because the composed style can stay equal, for example when INV_SLOT_HIGHLIGHT already lights
// the frame.
void SetHighlight(Slot* s, u32 on) {
    if (s->highlight == on)
        return;
    s->highlight = on;
    Apply(s, true);
}

// Does not apply the upgrade: it plays the sound and broadcasts the request. The payload is a
// local array, so a listener must copy whatever it keeps.
void UseUpgrade(u32 target, u32 upgrade) {
    const u32 f = Ops().itemFlags(upgrade);
    Ops().playSound(InvSlotUpgradeSound(Ops().upgradeTargetType(upgrade), f));
    const u32 payload[4] = {0, InvSlotUpgradeKind(f), target, upgrade};
    FrMsgBroadcast(INV_EVENT_UPGRADE, FrParam(payload), 0);
}
// A target whose type has no equip slot is dyed at once. Any other is handed to the listeners of
// INV_EVENT_DYE, without a sound here. The payload holds the dye first and the target second, the
// reverse of this function's parameters.
void UseDye(u32 target, u32 dye) {
    if (Ops().typeSlot(Ops().itemType(target)) == INV_EQUIP_SLOT_NONE) {
        Ops().useItemsOn(target, 1, &dye);
        Ops().playSound(INV_SOUND_DYE);
        return;
    }
    const u32 payload[2] = {dye, target};
    FrMsgBroadcast(INV_EVENT_DYE, FrParam(payload), 0);
}
void UseKit(u32 target, u32 kit) {
    Ops().useKitOn(kit, target);
    Ops().playSound(INV_SOUND_KIT);
}
// Listeners hear of the target and kit before the request is sent, so they can be ready for its
// reply.
void Salvage(u32 target, u32 kit) {
    const u32 payload[2] = {target, kit};
    FrMsgBroadcast(INV_EVENT_SALVAGE, FrParam(payload), 0);
    Ops().salvage(kit, Ops().ownerInventory(target), target);
    Ops().playSound(INV_SOUND_KIT);
}

// Carries out a drop that DropAnswer has already judged. INV_ACCEPT_NO_EFFECT skips the action but
// still clears the highlight.
void Drop(Slot* s, const FrDragMsg* d) {
    // On the target's side the result field holds the address of the answer; in the source's
    // progress message it holds the answer itself.
    const i32 answer = *reinterpret_cast<const i32*>(d->result);
    const u32 item = d->payload ? *static_cast<const u32*>(d->payload) : 0u;
    // Copied because a notification below may destroy the slot, after which s must not be read
    // until the frame has been found valid.
    const FrHandle frame = s->frame;
    if (answer != INV_ACCEPT_NO_EFFECT) {
        // The items are tested again here, since either may have gone since the answer was given.
        const bool other = Has(s->item) && Has(item) && item != s->item;
        switch (d->parameter) {
        case INV_DRAG_PAGE:
            FrFrameNotifyParent(frame, INV_SLOT_PAGE_DROPPED, FrParam(d->payload), 0);
            break;
        case INV_DRAG_ITEM:
            if (!Has(item))
                break;
            if (TakesByClass(s, item)) {
                FrFrameNotifyParent(frame, INV_SLOT_CLASS_DROP, item, 0);
            } else if (s->state & INV_SLOT_STORE) {
                // The second word is 1 when shift was held at the drop. The record lives on the
                // stack, so the parent must read it during the notification.
                const InvSlotStore store{item, (d->modifiers & kShift) ? 1u : 0u};
                FrFrameNotifyParent(frame, INV_SLOT_STORE_DROP, FrParam(&store), 0);
            }
            break;
        case INV_DRAG_BAG:
            if (Has(item)) {
                const InvSlotStore store{item, (d->modifiers & kShift) ? 1u : 0u};
                FrFrameNotifyParent(frame, INV_SLOT_STORE_DROP, FrParam(&store), 0);
            }
            break;
        case INV_DRAG_UPGRADE:
            if (other)
                UseUpgrade(s->item, item);
            break;
        case INV_DRAG_DYE:
            if (other)
                UseDye(s->item, item);
            break;
        case INV_DRAG_KIT:
            if (other)
                UseKit(s->item, item);
            break;
        case INV_DRAG_SALVAGE:
            if (other)
                Salvage(s->item, item);
            break;
        default:
            break;
        }
    }
    // The parent may have destroyed the slot on the notification.
    if (FrFrameIsValid(frame) && s->highlight)
        SetHighlight(s, 0);
}

// The caller has checked that the item exists. The drag image made here is destroyed by EndDrag,
// and the away bit makes the slot look empty-handed until then.
void StartItemDrag(Slot* s) {
    const GmCtlItemImageParams icon{kDragStyle, 0, s->item, 0};
    FrDragImageCreate(0, GmCtlItemImageProc, FrParam(&icon), kDragSize, kDragHotspot);
    const u32 kind = Ops().itemType(s->item) == INV_ITEM_TYPE_BAG ? INV_DRAG_BAG : INV_DRAG_ITEM;
    FrFrameBeginDrag(s->frame, 0, 0, kind, &s->item, 0);
    s->state |= INV_SLOT_AWAY;
    s->mouse |= kMouseDragging;
    Apply(s, false);
}

// Starts a drag that uses the item on something rather than moving it. It makes no drag image;
// DragCursor shows the given texture on the cursor instead.
void UseDrag(Slot* s, const InvSlotUseDrag* u) {
    ASSERT_MSG(u, "inventory slot: a use drag without its record");
    ASSERT_MSG(!s->dragTexture, "inventory slot: a second use drag while one holds a texture");
    if (!Has(s->item))
        return;
    // Duplicated so that the slot has its own handle to close, whatever the sender does with the
    // one in its record.
    s->dragTexture = u->texture ? HandleDup(u->texture) : nullptr;
    s->state |= INV_SLOT_AWAY;
    Apply(s, false);
    FrFrameBeginDrag(s->frame, 0, 1, u->kind, &s->item, 0);
}

// Undoes both StartItemDrag and UseDrag. Clearing the texture field after the close keeps a later
// EndDrag or Detach from closing the same handle twice.
void EndDrag(Slot* s) {
    s->state &= ~INV_SLOT_AWAY;
    s->mouse &= ~kMouseDragging;
    HandleCloseSafe(s->dragTexture);
    s->dragTexture = nullptr;
    FrDragImageDestroy();
    HoverCursor(s);
    Apply(s, false);
}

// Runs on the source slot with the answer of whatever lies under the cursor. The base cursor is
// set first and the refusal mark laid afterwards.
void DragCursor(Slot* s, u32 kind, intptr_t answer) {
    const FrHandle f = s->frame;
    switch (kind) {
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG:
        SetCursorFile(f, answer ? kCursorAccepted : kCursorRefused, 0, 0);
        if (!answer)
            LayRefusal(f);
        break;
    case INV_DRAG_UPGRADE:
    case INV_DRAG_DYE:
    case INV_DRAG_KIT:
    case INV_DRAG_TARGETED:
        SetCursorFile(f, kCursorUse, 0, 0);
        if (s->dragTexture)
            FrFrameSetCursorTexture(f, s->dragTexture);
        if (!answer)
            LayRefusal(f);
        break;
    case INV_DRAG_SALVAGE:
        if (answer == INV_ACCEPT_SALVAGE_ASK) {
            SetCursorFile(f, kCursorSalvageAsk, 0, 0);
        } else {
            SetCursorFile(f, kCursorSalvage, 0, 0);
            // Asking has its own cursor above. Here INV_ACCEPT_NO_EFFECT keeps the plain salvage
            // cursor just as INV_ACCEPT_SALVAGE does; any other answer gets the mark.
            if (answer != INV_ACCEPT_NO_EFFECT && answer != INV_ACCEPT_SALVAGE)
                LayRefusal(f);
        }
        break;
    default:
        ASSERT_MSG(false, "inventory slot: a drag of a kind the slot never starts");
        break;
    }
}

// Handles notifications from the confirmation children, told apart by the sender's id. The upgrade
// child uses code 11 and is asked for its items; the others use code 6 and pass the kit or dye as
// the first argument.
void Confirmed(Slot* s, const FrNotifyRecord* n) {
    const u32 id = FrFrameGetId(n->sender);
    const u32 arg = u32(n->first);
    if (id == INV_SLOT_CONFIRM_UPGRADE && n->code == 11) {
        // The child fills in the upgrade first and the target second. The zeros matter: if it
        // writes nothing, Has rejects both and no upgrade is used.
        u32 pair[2] = {0, 0};
        FrFrameSend(n->sender, kConfirmAskItems, FrParam(pair), 0);
        if (Has(pair[0]) && Has(pair[1]))
            UseUpgrade(pair[1], pair[0]);
        return;
    }
    // Both items are tested because either may have gone while the question was open.
    if (n->code != 6 || !Has(s->item) || !Has(arg))
        return;
    switch (id) {
    case INV_SLOT_CONFIRM_SALVAGE: Salvage(s->item, arg); break;
    case INV_SLOT_CONFIRM_KIT: UseKit(s->item, arg); break;
    case INV_SLOT_CONFIRM_DYE: UseDye(s->item, arg); break;
    default: break;
    }
}

// Draws the shared picture behind the item, with the slot kind as its index. A slot that is away,
// dimmed or unavailable draws none, and neither does a plain one.
void Paint(const FrMessage* msg, const FrPaintRecord* p) {
    const Slot* s = SlotOf(msg);
    if ((s->state & (INV_SLOT_AWAY | INV_SLOT_DIMMED)) || s->unavailable || s->kind == INV_SLOT_KIND_PLAIN)
        return;
    // Bit 0 of the dirty mask stands for layer 0, the layer the picture is added to below.
    if (!s_pictures || !(p->dirty & 1u))
        return;
    // Kinds 13 and 16 keep their picture under an item; the others show it only while empty.
    // InvSlotIconStyle drops the icon's own backgrounds for the same cases, so change both
    // together.
    if (!Has(s->item) || s->kind == 13 || s->kind == 16)
        FrFrameAddImage(msg->frame, p->frame, s_pictures, s->kind, 0, nullptr);
}

void Attach(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "inventory slot: attached twice");
    auto* s = new Slot;
    s->frame = msg->frame;
    *msg->instance = s;
    // The first slot chooses the picture file, and that choice holds until the last slot is gone.
    if (s_slots++ == 0) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(Ops().playerSex() ? INV_SLOT_PICTURES_A : INV_SLOT_PICTURES_B, name);
        // Cells of 52 by 64 in a sheet of 260 by 256 give 5 columns and 4 rows, hence 20 pictures.
        s_pictures = FrImageListCreateFromFile(19, 7, 0, 52, 64, 260, 256, name, 20);
    }
    FrFrameSetMouseMask(msg->frame, FR_MOUSE_DROP, 0);
    FrFrameSubscribe(msg->frame, UI_ICON_ITEM_CHANGED);
    // Must precede Apply, which sends the item image its style message.
    FrFramePushProc(msg->frame, GmCtlItemImageProc, 0);
    FrFrameSubscribe(msg->frame, ITCLI_EVENT_ITEM_REMOVED);
    Apply(s, true);
    s->pending = 0;
}

// The shared list is closed only after the last slot has gone, as the others still draw from it.
void Detach(const FrMessage* msg) {
    Slot* s = CtlTakeInstance<Slot>(msg, "inventory slot: no object");
    HandleCloseSafe(s->dragTexture);
    delete s;
    if (--s_slots == 0) {
        HandleCloseSafe(s_pictures);
        s_pictures = nullptr;
    }
}

// Reads one 32-bit word of a broadcast payload by index. A null payload reads as 0, which matches
// no item because callers test for a nonzero one.
u32 PayloadWord(FrParam wparam, u32 index) {
    u32 v = 0;
    if (wparam)
        std::memcpy(&v, reinterpret_cast<const u32*>(wparam) + index, sizeof v);
    return v;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. Slots and element slots both
// read through it.
void InvSlotInstall(const InvSlotOps* ops) { s_ops = ops ? ops : &kDefaults; }
const InvSlotOps& InvSlotDefaults() { return kDefaults; }
const InvSlotOps& InvSlotInUse() { return Ops(); }

// A pure function of its arguments, which lets Apply compare styles.
u32 InvSlotIconStyle(u32 state, u32 highlight, u32 unavailable, u32 kind, u32 item) {
    u32 style = 0;
    if (state & INV_SLOT_QUANTITY)
        style |= GM_ITEM_IMAGE_QUANTITY;
    if (state & INV_SLOT_MARK_A)
        style |= GM_ITEM_IMAGE_MARK_A;
    if (state & INV_SLOT_MARK_B)
        style |= GM_ITEM_IMAGE_MARK_B;
    if (highlight || (state & INV_SLOT_HIGHLIGHT))
        style |= GM_ITEM_IMAGE_FRAME_ONE;
    if ((state & INV_SLOT_AWAY) || unavailable)
        style |= GM_ITEM_IMAGE_BACK_TWO;
    if (state & INV_SLOT_TIP_LOW)
        style |= GM_ITEM_IMAGE_TIP_LOW;
    // Away or unavailable settles the background, so dimming and kind are ignored: INV_SLOT_AWAY
    // with INV_SLOT_DIMMED gives no GM_ITEM_IMAGE_ALT.
    if (style & GM_ITEM_IMAGE_BACK_TWO)
        return style;
    if (state & INV_SLOT_DIMMED)
        style |= GM_ITEM_IMAGE_NO_BACK_B | GM_ITEM_IMAGE_ALT;
    else if (kind == 13 || kind == 16)
        style |= GM_ITEM_IMAGE_NO_BACK_A | GM_ITEM_IMAGE_NO_BACK_B;
    else if (!item && kind != INV_SLOT_KIND_PLAIN)
        style |= GM_ITEM_IMAGE_NO_BACK_A;
    return style;
}

// Finds the row of the target type, then picks by flag, bit 16 before bit 20. Type 32 with bit 20
// matches the row {27, 32} and gives 144772; type 2 with neither bit, or a type in no row, gives
// 144762.
u32 InvSlotUpgradeSound(u32 targetType, u32 upgradeFlags) {
    static const struct {
        u32 types[2];
        u32 bit16, bit20;
    } kRows[] = {{{2, 2}, 144763, 144764},     {{5, 5}, 144765, 144766},     {{15, 15}, 144767, 144768},
                 {{26, 26}, 144769, 144770},   {{27, 32}, 144771, 144772},   {{35, 36}, 144770, 144770}};
    constexpr u32 kPlain = 144762;
    for (const auto& r : kRows) {
        if (targetType != r.types[0] && targetType != r.types[1])
            continue;
        if (upgradeFlags & (1u << 16))
            return r.bit16;
        if (upgradeFlags & (1u << 20))
            return r.bit20;
        return kPlain;
    }
    return kPlain;
}

// The first set bit of 16, 20 and 26 decides, so an upgrade with bits 20 and 26 is kind 1. None of
// them gives 3.
u32 InvSlotUpgradeKind(u32 upgradeFlags) {
    if (upgradeFlags & (1u << 16))
        return 0;
    if (upgradeFlags & (1u << 20))
        return 1;
    if (upgradeFlags & (1u << 26))
        return 2;
    return 3;
}

// Decides whether a kit may salvage an item with flags f, and whether to ask first. With kit kind
// 1, value 0 and f = 0 the item is plain and the answer is INV_ACCEPT_SALVAGE; with only bit 17
// set it is still plain but the answer is INV_ACCEPT_SALVAGE_ASK.
i32 InvSlotSalvageAnswer(u32 kitKind, u32 f, u32 value16) {
    const u32 rare = (1u << 16) | (1u << 20) | (1u << 26);
    const bool plain = !(value16 == 1513 || kitKind == 6 || (f & ((1u << 8) | (1u << 12))));
    // A plain case always passes. Any other needs bit 23 clear and one of the rare bits set: kit
    // kind 6 with f = 0 is refused, while with only bit 16 set it passes and then asks.
    if (!((!(f & (1u << 23)) || plain) && ((f & rare) || plain)))
        return INV_ACCEPT_NONE;
    // Kit kind 3 skips the question for everything that got this far, rare bits included.
    if (kitKind == 3 || (plain && !(f & (rare | (1u << 17) | (1u << 22)))))
        return INV_ACCEPT_SALVAGE;
    return INV_ACCEPT_SALVAGE_ASK;
}

// Handled messages return 0; those that break out of the switch go on through CtlPassOn. The class
// messages return before any SlotOf, which asserts that an object exists.
u32 InvSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        Attach(msg);
        return 0;
    case FR_MSG_DETACH:
        Detach(msg);
        return 0;
    case FR_MSG_PAINT_REQUEST:
        Paint(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        Slot* s = SlotOf(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0)
            return 0;
        // A double click does not arm the slot, so releasing the button afterwards does not count
        // as another click.
        if (m->doubleClick) {
            if (Has(s->item)) {
                const FrPoint at = InParent(frame, {m->x, m->y});
                FrFrameNotifyParent(frame, INV_SLOT_DOUBLE_CLICK, FrParam(&at), 0);
            }
            return 0;
        }
        s->press = {m->x, m->y};
        s->mouse |= kMouseArmed;
        return 0;
    }
    case FR_MSG_MOUSE_MOVE: {
        Slot* s = SlotOf(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if ((s->mouse & kMouseArmed) && !(s->mouse & kMouseDragging)) {
            const float dx = m->x - s->press.x, dy = m->y - s->press.y;
            // The distance is compared squared, so a drag starts 3 units from the press: an offset
            // of (2, 2) gives 8 and waits, (3, 0) gives 9 and starts. A fixed slot is never
            // dragged this way.
            if (dx * dx + dy * dy >= 9 && Has(s->item) && !(s->state & INV_SLOT_FIXED))
                StartItemDrag(s);
        }
        return 0;
    }
    case FR_MSG_MOUSE_UP: {
        Slot* s = SlotOf(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Worked out before the bits are cleared. The comparison is exact, so armed together with
        // dragging does not count as a click.
        const bool click = m->button == 0 && m->over && s->mouse == kMouseArmed;
        if (m->button == 0)
            s->mouse &= ~(kMouseArmed | kMouseDragging);
        if (click) {
            const FrPoint at = InParent(frame, {m->x, m->y});
            FrFrameNotifyParent(frame, INV_SLOT_CLICK, FrParam(&at), 0);
        }
        return 0;
    }
    case FR_MSG_DRAG_END: {
        EndDrag(SlotOf(msg));
        // Sent last because the parent may destroy the slot in response; nothing reads the slot
        // after it.
        FrFrameNotifyParent(frame, INV_SLOT_DRAG_ENDED, 0, 0);
        return 0;
    }
    case FR_MSG_DRAG_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        DragCursor(SlotOf(msg), d->parameter, d->result);
        return 0;
    }
    case FR_MSG_DRAG_OVER: {
        Slot* s = SlotOf(msg);
        // Nonzero when a drag enters and zero when it leaves. Leaving stops the timer so that a
        // drag merely passing over opens nothing.
        if (wparam) {
            FrFrameSetTimer(frame, INV_SLOT_HOVER_TIMER, INV_SLOT_HOVER_SECONDS);
        } else {
            FrFrameKillTimer(frame, INV_SLOT_HOVER_TIMER);
            SetHighlight(s, 0);
        }
        return 0;
    }
    case FR_MSG_TIMER: {
        Slot* s = SlotOf(msg);
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (!t || t->id != INV_SLOT_HOVER_TIMER)
            break;
        // Stopped on its first tick, so one stay over the slot sends at most one open request.
        FrFrameKillTimer(frame, INV_SLOT_HOVER_TIMER);
        if (s->pending && PinnedRefuses(s, s->pending))
            return 0;
        FrFrameNotifyParent(frame, INV_SLOT_HOVER_OPEN, s->item, 0);
        return 0;
    }
    case FR_MSG_DROP_PROGRESS: {
        Slot* s = SlotOf(msg);
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // Cleared first so that an item from an earlier drag cannot block the hover opening for
        // this one.
        s->pending = 0;
        // A page drag's payload is not an item id, so it is not read as one.
        const u32 item = d->payload && d->parameter != INV_DRAG_PAGE ? *static_cast<const u32*>(d->payload) : 0u;
        const i32 answer = DropAnswer(s, d->parameter, item);
        *reinterpret_cast<i32*>(d->result) = answer;
        SetHighlight(s, answer != 0);
        return 0;
    }
    case FR_MSG_DROP:
        Drop(SlotOf(msg), reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        Confirmed(SlotOf(msg), reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case INV_SLOT_MSG_USE_DRAG:
        UseDrag(SlotOf(msg), reinterpret_cast<const InvSlotUseDrag*>(wparam));
        return 0;
    case INV_SLOT_MSG_KIND: {
        ASSERT_MSG(s_pictures, "inventory slot: a kind before the picture list exists");
        Slot* s = SlotOf(msg);
        s->kind = u32(wparam);
        Apply(s, false);
        FrFrameInvalidateContent(frame);
        return 0;
    }
    case INV_SLOT_MSG_ACCEPT:
        SlotOf(msg)->accept = u32(wparam);
        return 0;
    case INV_SLOT_MSG_STATE: {
        Slot* s = SlotOf(msg);
        // The slot keeps its own drag bit.
        const u32 state = (u32(wparam) & ~INV_SLOT_AWAY) | (s->state & INV_SLOT_AWAY);
        if (state != s->state) {
            s->state = state;
            Apply(s, false);
        }
        return 0;
    }
    case INV_SLOT_MSG_KEY:
        FrFrameSend(frame, GM_ITEM_IMAGE_MSG_KEY, wparam, 0);
        FrFrameInvalidateContent(frame);
        return 0;
    case INV_SLOT_MSG_ITEM: {
        Slot* s = SlotOf(msg);
        // An id that no longer names an item empties the slot, so the comparison below works on
        // what would really be shown.
        const u32 item = Has(u32(wparam)) ? u32(wparam) : 0u;
        if (item == s->item)
            return 0;
        s->item = item;
        const GmCtlItemImageItem icon{0, item, 0};
        FrFrameSend(frame, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&icon), 0);
        // The mark belonged to the previous item. It is cleared before Apply so that the new style
        // leaves it out.
        s->unavailable = 0;
        Apply(s, false);
        FrFrameInvalidateContent(frame);
        HoverCursor(s);
        return 0;
    }
    case INV_SLOT_MSG_UNAVAILABLE: {
        Slot* s = SlotOf(msg);
        const u32 mark = wparam ? 1u : 0u;
        if (mark != s->unavailable) {
            s->unavailable = mark;
            Apply(s, true);
        }
        return 0;
    }
    case UI_ICON_ITEM_CHANGED: {
        const Slot* s = SlotOf(msg);
        // The icon cache sends the item itself, not a record.
        if (s->item && u32(wparam) == s->item)
            FrFrameInvalidateContent(frame);
        break;
    }
    case ITCLI_EVENT_ITEM_REMOVED: {
        Slot* s = SlotOf(msg);
        // Only an item drag from this very slot is ended, and only when the second payload word
        // names its item. The slot's drag state is undone before the drag itself is cancelled.
        if ((s->mouse & kMouseDragging) && s->item && PayloadWord(wparam, 1) == s->item &&
            FrGetDragSource() == frame) {
            EndDrag(s);
            FrCancelDrag();
        }
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- element slot

namespace {

constexpr u32 kElementTextStyle = 0xA000, kElementTextId = 4;
constexpr float kElementTextRight = 23, kElementTextDrop = -3;
// Same roles as the slot's mouse bits, but the dragging bit is 4 here, so the two sets must not be
// mixed.
constexpr u32 kElementArmed = 1, kElementDragging = 4;

// The three picture sets, shared by every element slot alive.
HFrameImageList s_elements[3] = {};
u32 s_elementSlots = 0;

// State of one element slot. The material chooses the picture and the tip of an empty slot; the
// item, when there is one, supplies the count, the tip and the drag.
struct Element {
    u32 kind = INV_SLOT_KIND_PLAIN;
    FrPoint press{};
    HGrTexture dragTexture = nullptr;
    FrHandle frame = 0;
    u32 material = 0;
    u32 item = 0;
    u32 mouse = 0;
    u32 state = 0;
    u32 highlight = 0;
};

Element* ElementOf(const FrMessage* msg) {
    auto* e = static_cast<Element*>(*msg->instance);
    ASSERT_MSG(e, "element slot: no object");
    return e;
}

// An editable copy of a whole picture file of the given side.
HGrTexture EditableCopy(u32 file, u32 side) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    const HFrameImageList list = FrImageListCreateFromFile(19, 7, 0, side, side, side, side, name, 1);
    FrSize size{};
    FrPoint origin{};
    // The texture is used after the list is closed, and the caller must close it.
    const HGrTexture copy = FrImageListGetImageRect(list, 0, &size, &origin);
    HandleClose(list);
    return copy;
}

void Adjust(HGrTexture t, const float a[5]) {
    // The first value travels as its bit pattern, not as a converted number: 0.0f arrives as 0,
    // but 1.0f would arrive as 0x3F800000.
    FrGr().textureAddLevel(t, std::bit_cast<u32>(a[0]), a[1], a[2], a[3], a[4]);
}

// Builds the three sets in the order InvElementSlotSet numbers them: 0 highlighted, 1 held, 2 none
// held. Fresh copies are made for each set because Adjust changes the textures in place.
void BuildElements() {
    static const float kBrighter[5] = {0, 1.0f, 0, 1.0f, 1.25f}, kDarker[5] = {0, 1.0f, 0, 0.3f, 0.8f};
    constexpr u32 kSheetSide = 128;
    for (u32 set = 0; set < 3; ++set) {
        const HGrTexture back = EditableCopy(INV_ELEMENT_BACKGROUND, 16);
        const HGrTexture cells = EditableCopy(INV_ELEMENT_SHEET, kSheetSide);
        if (set != 1) {
            Adjust(back, set == 0 ? kBrighter : kDarker);
            Adjust(cells, set == 0 ? kBrighter : kDarker);
        }
        s_elements[set] = FrImageListCreate(19, 7, 384, 16, 16, 0);
        for (u32 i = 0; i < INV_ELEMENT_PICTURES; ++i) {
            // ElementPaint uses the material number as the picture index, so pictures must be
            // allocated in material order.
            const u32 index = FrImageListAllocIndex(s_elements[set]);
            FrImageListSetImage(s_elements[set], index, back, FrGrPoint{0, 0}, 0, 0);
            // The sheet is 128 wide with cells of 16, so 8 to a row: picture 11 comes from x = 48,
            // y = 16. It is laid over the background set just before.
            const i32 x = i32(i % 8) * 16, y = i32(i / 8) * 16;
            FrImageListBlitAt(s_elements[set], index, FrGrPoint{0, 0}, cells, FrGrRect{x, y, x + 16, y + 16}, 0, 0);
        }
        HandleCloseSafe(back);
        HandleCloseSafe(cells);
    }
}

u32 ElementQuantity(const Element* e) {
    return Has(e->item) ? Ops().itemQuantity(e->item) : 0u;
}

void ElementTip(const Element* e) {
    if (Has(e->item)) {
        const GmTipItemBlock b{e->item, GM_TIP_ITEM_FLAGS};
        FrFrameSetTip(e->frame, GM_ITEM_IMAGE_TIP, GmTipItemProc, &b, sizeof b);
    } else {
        // The material number itself travels in the pointer argument, with size 0 because no block
        // stands behind it.
        FrFrameSetTip(e->frame, GM_ITEM_IMAGE_TIP, GmTipItemMaterialProc, reinterpret_cast<const void*>(uintptr_t(e->material)), 0);
    }
    FrFrameSetTipPlacement(e->frame, 12, 3, FrPoint{0, 0});
}

void ElementCursor(const Element* e) {
    if (Has(e->item))
        SetCursorFile(e->frame, kCursorHover, 7, 14);
    else
        FrFrameSetCursor(e->frame, 0);
}

void ElementPaint(const FrMessage* msg, const FrPaintRecord* p) {
    Element* e = ElementOf(msg);
    const FrHandle f = msg->frame;
    const u32 quantity = ElementQuantity(e);
    FrHandle count = FrFrameGetChild(f, INV_ELEMENT_COUNT_CHILD);
    // The count text is made on the first paint. Creating it can cost either frame its validity,
    // so both are checked before use.
    if (!count) {
        count = FrFrameCreate(f, kElementTextStyle, INV_ELEMENT_COUNT_CHILD, CtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(f) || !FrFrameIsValid(count))
            return;
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        FrFrameSetRect(count, {0, kElementTextDrop}, {size.width - kElementTextRight, size.height});
    }
    CtlTextSetText(count, TextEncodeIdArgs(kElementTextId, {TextArgNum(1, quantity)}));
    // The highlight wins over the quantity, the same precedence as in InvElementSlotSet.
    u32 colour = e->highlight ? INV_ELEMENT_WHITE : quantity ? INV_ELEMENT_HELD : INV_ELEMENT_NONE;
    FrFrameSend(count, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    const HFrameImageList list = s_elements[InvElementSlotSet(e->highlight, quantity)];
    if (list && (p->dirty & (1u << INV_ELEMENT_LAYER))) {
        const float w = p->frame.right - p->frame.left, h = p->frame.top - p->frame.bottom;
        // A square as wide as the frame is high, set against the right edge: a frame 60 wide and
        // 16 high puts it from left + 44 to the right edge.
        const FrRect square{p->frame.left + w - h, p->frame.bottom, p->frame.right, p->frame.top};
        FrFrameAddImage(f, square, list, e->material, INV_ELEMENT_LAYER, nullptr);
    }
}

// The counterpart of EndDrag. There is no icon style to recompose, so the whole content is redrawn
// instead.
void ElementEndDrag(Element* e) {
    e->state &= ~INV_SLOT_AWAY;
    e->mouse &= ~kElementDragging;
    HandleCloseSafe(e->dragTexture);
    e->dragTexture = nullptr;
    FrDragImageDestroy();
    ElementCursor(e);
    FrFrameInvalidateContent(e->frame);
}

}  // namespace

u32 InvElementSlotSet(u32 highlight, u32 quantity) {
    return highlight ? 0 : quantity ? 1 : 2;
}

// Works like InvSlotProc but pushes no item image procedure; ElementPaint draws the cell.
u32 InvElementSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "element slot: attached twice");
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        // Checked at full width, before the narrowing to u32 could turn a large value into a valid
        // index.
        ASSERT_MSG(param < INV_ELEMENT_PICTURES, "element slot: material index out of range");
        auto* e = new Element;
        e->frame = frame;
        e->material = u32(param);
        *msg->instance = e;
        // The first element slot builds the picture sets and the last one to detach closes them.
        if (s_elementSlots++ == 0)
            BuildElements();
        FrFrameSubscribe(frame, UI_ICON_ITEM_CHANGED);
        ElementTip(e);
        return 0;
    }
    case FR_MSG_DETACH: {
        Element* e = CtlTakeInstance<Element>(msg, "element slot: no object");
        HandleCloseSafe(e->dragTexture);
        delete e;
        if (--s_elementSlots == 0)
            for (HFrameImageList& l : s_elements) {
                HandleCloseSafe(l);
                l = nullptr;
            }
        return 0;
    }
    case FR_MSG_PAINT_REQUEST:
        ElementPaint(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_RESIZED: {
        const FrHandle count = FrFrameGetChild(frame, INV_ELEMENT_COUNT_CHILD);
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        // Uses the same insets as the creation in ElementPaint; keep the two alike. Before the
        // first paint there is no count child to move.
        if (count && r)
            FrFrameSetRect(count, {0, kElementTextDrop}, {r->clientWidth - kElementTextRight, r->clientHeight});
        break;
    }
    case FR_MSG_MOUSE_DOWN: {
        Element* e = ElementOf(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button == 0 && !m->doubleClick) {
            e->press = {m->x, m->y};
            e->mouse |= kElementArmed;
        }
        return 0;
    }
    case FR_MSG_MOUSE_MOVE: {
        Element* e = ElementOf(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if ((e->mouse & kElementArmed) && !(e->mouse & kElementDragging) && Has(e->item)) {
            const float dx = m->x - e->press.x, dy = m->y - e->press.y;
            // The same 3 unit threshold as for the slot.
            if (dx * dx + dy * dy >= 9) {
                const GmCtlItemImageParams icon{kDragStyle, 0, e->item, 0};
                FrDragImageCreate(0, GmCtlItemImageProc, FrParam(&icon), kDragSize, kDragHotspot);
                const u32 kind = Ops().itemType(e->item) == INV_ITEM_TYPE_BAG ? INV_DRAG_BAG : INV_DRAG_ITEM;
                FrFrameBeginDrag(frame, 0, 0, kind, &e->item, 0);
                e->state |= INV_SLOT_AWAY;
                e->mouse |= kElementDragging;
                FrFrameInvalidateContent(frame);
            }
        }
        return 0;
    }
    case FR_MSG_MOUSE_UP: {
        Element* e = ElementOf(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        const bool click = m->button == 0 && m->over && e->mouse == kElementArmed;
        if (m->button == 0)
            e->mouse &= ~(kElementArmed | kElementDragging);
        if (click) {
            const FrPoint at = InParent(frame, {m->x, m->y});
            FrFrameNotifyParent(frame, INV_ELEMENT_CLICK, FrParam(&at), 0);
        }
        return 0;
    }
    case FR_MSG_DRAG_END:
        ElementEndDrag(ElementOf(msg));
        FrFrameNotifyParent(frame, INV_ELEMENT_DRAG_ENDED, 0, 0);
        return 0;
    case FR_MSG_DRAG_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // This procedure starts no use drags, so DragCursor's other kinds cannot arise here.
        ASSERT_MSG(d->parameter == INV_DRAG_ITEM || d->parameter == INV_DRAG_BAG,
                   "element slot: a drag of a kind the slot never starts");
        SetCursorFile(frame, d->result ? kCursorAccepted : kCursorRefused, 0, 0);
        if (!d->result)
            LayRefusal(frame);
        return 0;
    }
    case INV_ELEMENT_MSG_MATERIAL: {
        ASSERT_MSG(s_elements[0], "element slot: a material before the pictures exist");
        ASSERT_MSG(wparam < INV_ELEMENT_PICTURES, "element slot: material index out of range");
        Element* e = ElementOf(msg);
        e->material = u32(wparam);
        // An empty slot's tip names the material, so it has to be set again.
        ElementTip(e);
        FrFrameInvalidateContent(frame);
        return 0;
    }
    case INV_ELEMENT_MSG_HIGHLIGHT: {
        Element* e = ElementOf(msg);
        const u32 on = wparam ? 1u : 0u;
        if (on != e->highlight) {
            e->highlight = on;
            FrFrameInvalidateContent(frame);
        }
        return 0;
    }
    case INV_ELEMENT_MSG_ITEM: {
        Element* e = ElementOf(msg);
        const u32 item = Has(u32(wparam)) ? u32(wparam) : 0u;
        if (item != e->item) {
            e->item = item;
            // Gaining or losing an item switches between the item tip and the material tip, and
            // the cursor follows in the same way.
            ElementTip(e);
            ElementCursor(e);
            FrFrameInvalidateContent(frame);
        }
        return 0;
    }
    case UI_ICON_ITEM_CHANGED: {
        const Element* e = ElementOf(msg);
        if (e->item && u32(wparam) == e->item)
            FrFrameInvalidateContent(frame);
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
