/*
 * Runs the bar of five places that hold the carried bags themselves, and the trash that destroys
 * items. On attach the bar creates its children, asks once which bag sits at each place and
 * subscribes; afterwards the attach, swap and detach events alone keep its list right. Clicks and
 * hovers are passed to the parent as a place number, while PlaceDrop turns a drop into a move, an
 * equip, an unequip or a store. The trash judges a drag while it hovers, asks in a dialog after
 * the drop and destroys the item once that is confirmed. Both use the bag panes' table of
 * operations, so one InvBagInstall changes them all.
 */
#include "Ui/SkillsItems/Items/InvBars.h"

#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvSlot.h"

namespace {

// The normal kind of each place. INV_BARS_MSG_OPEN replaces it for the open bag and puts it back
// for the others.
constexpr u32 kKinds[INV_BARS_PLACES] = {10, 12, 11, 11, 12};
constexpr u32 kKeyBindingsChanged = 57;
constexpr u32 kBagActions = 4;  // bags 0-3 have keys; bag 4 none
constexpr u32 kConfirmed = 10;

// Asks for the table on each call, so a table installed later takes effect at once.
const InvBagOps& Ops() { return InvBagInUse(); }
bool Has(u32 item) { return item && Ops().itemExists(item); }

u32 Word(FrParam wparam, u32 index) {
    u32 v = 0;
    if (wparam)
        std::memcpy(&v, reinterpret_cast<const u32*>(wparam) + index, sizeof v);
    return v;
}

// The bar's state, owned by the frame's instance pointer from attach to detach. bags[p] is the bag
// item at place p, 0 for none; p is also the slot's child id, without the offset the bag panes
// use.
struct Bars {
    u32 bags[INV_BARS_PLACES] = {};
    FrHandle frame = 0;
};

Bars* BarsOf(const FrMessage* msg) {
    auto* b = static_cast<Bars*>(*msg->instance);
    ASSERT_MSG(b, "bag bar: no object");
    return b;
}

// place indexes bags directly, so callers must keep it below INV_BARS_PLACES. A bag item that no
// longer exists is sent as 0, an empty place.
void SetPlace(Bars* b, u32 place) {
    const FrHandle slot = FrFrameGetChild(b->frame, place);
    if (!slot)
        return;
    FrFrameSend(slot, INV_SLOT_MSG_ITEM, Has(b->bags[place]) ? b->bags[place] : 0u, 0);
    FrFrameSend(slot, INV_SLOT_MSG_STATE, INV_BARS_STATE, 0);
}

// The binding table maps a key to its action, so it is searched backwards: action 180 is 178 + 2
// and labels place 2. If two keys share an action, the higher key number wins. An unbound bag is
// sent key 0, which replaces the label it had.
void KeyLabels(Bars* b) {
    u32 keys[kBagActions] = {};
    u32 table[FR_KEY_COUNT] = {};
    FrKeyGetBindings(FR_KEY_COUNT, table);
    for (u32 key = 0; key < FR_KEY_COUNT; ++key)
        if (table[key] >= INV_BAG_ACTION_FIRST && table[key] < INV_BAG_ACTION_FIRST + kBagActions)
            keys[table[key] - INV_BAG_ACTION_FIRST] = key;
    for (u32 p = 0; p < kBagActions; ++p)
        if (const FrHandle slot = FrFrameGetChild(b->frame, p))
            FrFrameSend(slot, INV_SLOT_MSG_KEY, keys[p], 0);
}

// Something dropped on the place of bag i.
void PlaceDrop(Bars* b, u32 i, u32 x, bool split) {
    if (!Has(x))
        return;
    const bool holdsBag = Has(b->bags[i]);
    const u32 wantsSplit = split && Ops().itemQuantity(x) >= 2 ? 1u : 0u;
    // Built before the cases part because two of them broadcast it: an unused bag dropped on an
    // occupied place, and an ordinary item. It names bag i but leaves the place within it open.
    const u32 store[4] = {x, i, INV_BAG_PLACE_ANY, wantsSplit};
    if (Ops().itemType(x) == INV_ITEM_TYPE_BAG) {
        u32 inUse = INV_BAG_NOT_IN_USE, classValue = 0;
        Ops().bagValues(x, &inUse, &classValue);
        // inUse is the index of the place the dropped bag now occupies. With class value 0 it is
        // stored inside the bag it was dropped on; otherwise it changes place. Dropping the bag of
        // place 2 on the empty place 4 gives moveBag(2, 4).
        if (inUse != INV_BAG_NOT_IN_USE) {
            if (classValue == 0 && holdsBag)
                Ops().storeBagItem(x, i, INV_BAG_PLACE_ANY);
            else
                Ops().moveBag(inUse, i);
            return;
        }
        if (classValue != 0) {
            // Server data: a bag not in use carries no class value.
            LogPrintfA(2, "bag bar: bag item %u not in use with class value %u", x, classValue);
            return;
        }
        // A bag not in use goes into the bag already at this place, or is equipped here if the
        // place is empty.
        if (holdsBag)
            FrMsgBroadcast(INV_EVENT_STORE, FrParam(store), 0);
        else
            Ops().equipBagAt(x, i);
        return;
    }
    // A worn item has to come off its agent first, so it takes this request instead of the store
    // event, and the split wish plays no part.
    if (Ops().itemEquipSlot(x) != INV_EQUIP_SLOT_NONE) {
        Ops().unequipToBag(x, i);
        return;
    }
    FrMsgBroadcast(INV_EVENT_STORE, FrParam(store), 0);
}

void BarsNotify(Bars* b, const FrNotifyRecord* n) {
    const u32 place = FrFrameGetId(n->sender);
    if (place >= INV_BARS_PLACES)
        return;
    switch (n->code) {
    // The bar opens nothing itself; it reports the place and leaves the rest to the parent.
    case INV_SLOT_CLICK: FrFrameNotifyParent(b->frame, INV_BARS_CLICK, place, 0); break;
    case INV_SLOT_HOVER_OPEN: FrFrameNotifyParent(b->frame, INV_BARS_HOVER, place, 0); break;
    case INV_SLOT_STORE_DROP:
        if (const auto* s = reinterpret_cast<const InvSlotStore*>(n->first))
            PlaceDrop(b, place, s->item, s->split != 0);
        break;
    default: break;
    }
}

void BarsBroadcast(Bars* b, u32 id, FrParam wparam) {
    if (!wparam)
        return;
    // Word 1 is a bag index in all three events. Word 2 is the new bag item on attach but the
    // second index on a swap. Indexes past the five places, such as those of storage panes, are
    // ignored.
    const u32 index = Word(wparam, 1);
    switch (id) {
    case ITCLI_EVENT_BAG_ATTACHED:
        if (index < INV_BARS_PLACES) {
            b->bags[index] = Word(wparam, 2);
            SetPlace(b, index);
        }
        break;
    case ITCLI_EVENT_BAG_SLOTS_SWAPPED: {
        const u32 other = Word(wparam, 2);
        if (index < INV_BARS_PLACES && other < INV_BARS_PLACES) {
            std::swap(b->bags[index], b->bags[other]);
            SetPlace(b, index);
            SetPlace(b, other);
        }
        break;
    }
    case ITCLI_EVENT_BAG_DETACHED:
        if (index < INV_BARS_PLACES) {
            b->bags[index] = 0;
            SetPlace(b, index);
        }
        break;
    default: break;
    }
}

constexpr const char16_t* kPlaceNames[INV_BARS_PLACES] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4", u"Slot5"};

}  // namespace

u32 InvBarsKind(u32 place) {
    ASSERT_MSG(place < INV_BARS_PLACES, "bag bar: place beyond the five bags");
    return kKinds[place];
}

u32 InvBagsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "bag bar: attached twice");
        auto* b = new Bars;
        b->frame = frame;
        *msg->instance = b;
        FrFrameSetMouseMask(frame, 0, ~0u);
        for (u32 p = 0; p < INV_BARS_PLACES && FrFrameIsValid(frame); ++p)
            FrFrameCreate(frame, 0, p, InvSlotProc, 0, kPlaceNames[p]);
        if (!FrFrameIsValid(frame))
            return 0;
        FrFrameCreate(frame, 0, INV_BARS_TRASH, InvTrashProc, 0, u"Trash");
        if (!FrFrameIsValid(frame))
            return 0;
        // Applied once all six named children exist, the five slots and the trash.
        FrFrameApplyForm(frame, u"Inventory-Bags");
        for (u32 p = 0; p < INV_BARS_PLACES && FrFrameIsValid(frame); ++p) {
            // The one time the client is asked for the bags; later events carry the item ids
            // themselves.
            b->bags[p] = Ops().bagItemId(p);
            SetPlace(b, p);
            if (const FrHandle slot = FrFrameGetChild(frame, p))
                FrFrameSend(slot, INV_SLOT_MSG_KIND, kKinds[p], 0);
        }
        KeyLabels(b);
        for (u32 id : {u32(ITCLI_EVENT_BAG_ATTACHED), u32(ITCLI_EVENT_BAG_SLOTS_SWAPPED), u32(ITCLI_EVENT_BAG_DETACHED),
                       kKeyBindingsChanged})
            FrFrameSubscribe(frame, id);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Bars>(msg, "bag bar: no object");
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        BarsNotify(BarsOf(msg), reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case INV_BARS_MSG_OPEN:
        // wparam is the open place. With 2, place 2 takes the open kind and place 0 returns to 10.
        // A value that is no place puts all five back to normal.
        for (u32 p = 0; p < INV_BARS_PLACES; ++p)
            if (const FrHandle slot = FrFrameGetChild(frame, p))
                FrFrameSend(slot, INV_SLOT_MSG_KIND, p == u32(wparam) ? INV_BARS_OPEN_KIND : kKinds[p], 0);
        return 0;
    case kKeyBindingsChanged:
        KeyLabels(BarsOf(msg));
        break;
    default:
        if (msg->id >= 0x10000000u) {
            BarsBroadcast(BarsOf(msg), msg->id, wparam);
            return 0;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Keeps no instance: the one thing to remember, the item awaiting an answer, is stored in the
// dialog's user data.
u32 InvTrashProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
        return 0;
    case FR_MSG_DETACH:
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & (1u << INV_TRASH_LAYER)) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(INV_TRASH_FILE, name);
            FrFrameAddTexturedQuad(frame, p->frame, name, 32, 32, {0, 0}, {32, 32}, 0, 0, INV_TRASH_LAYER, nullptr);
        }
        return 0;
    }
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        const u32 item = d->payload ? *static_cast<const u32*>(d->payload) : 0u;
        // The refusal is written too, so an answer left in the result from before does not stand.
        i32 answer = INV_ACCEPT_NONE;
        if (Has(item)) {
            if (d->parameter == INV_DRAG_ITEM) {
                answer = INV_ACCEPT_TRASH;
            } else if (d->parameter == INV_DRAG_BAG) {
                u32 inUse = INV_BAG_NOT_IN_USE, classValue = 0;
                Ops().bagValues(item, &inUse, &classValue);
                // A bag is accepted with class value 0 unless it sits at index 0, so the bag of
                // the first place is refused.
                if (classValue == 0 && inUse != 0)
                    answer = INV_ACCEPT_TRASH;
            }
        }
        *reinterpret_cast<i32*>(d->result) = answer;
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        const u32 item = d->payload ? *static_cast<const u32*>(d->payload) : 0u;
        if ((d->parameter != INV_DRAG_ITEM && d->parameter != INV_DRAG_BAG) || !Has(item))
            return 0;
        // Relies on the answer that the progress message left in the same result; a drop that was
        // refused there ends here.
        if (*reinterpret_cast<const i32*>(d->result) != INV_ACCEPT_TRASH)
            return 0;
        // A second drop replaces a dialog still open, so just one item waits for an answer.
        if (const FrHandle old = FrFrameGetChild(frame, INV_TRASH_BOX))
            FrFrameDestroy(old);
        const TextWord* name = Ops().itemName(item);
        // Without a name the text is encoded with no argument.
        const TextWord* text =
            name ? TextEncodeIdArgs(INV_TRASH_TEXT, {TextArgCoded(10, name)}) : TextEncodeId(INV_TRASH_TEXT);
        const FrHandle box =
            FrFrameCreate(frame, INV_TRASH_BOX_STYLE, INV_TRASH_BOX, UiDlgMsgProc, reinterpret_cast<FrParam>(text), nullptr);
        if (!box || !FrFrameIsValid(box))
            return 0;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        // The drag's payload is not kept, so the dialog itself carries the item until it is
        // answered.
        FrFrameSetUserData(box, item);
        // Each send may end with the box destroyed, hence a fresh test before each label.
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_5, reinterpret_cast<FrParam>(TextEncodeId(INV_TRASH_YES)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_2, reinterpret_cast<FrParam>(TextEncodeId(INV_TRASH_NO)), 0);
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (FrFrameGetId(n->sender) == INV_TRASH_BOX && n->code == kConfirmed) {
            const u32 item = FrFrameGetUserData(n->sender);
            // The item may have gone while the dialog stood open, so it is looked up again before
            // the destroy request.
            if (Has(item))
                Ops().destroyItem(item);
        }
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
