/*
 * Keeps one frame's material pane: a Pane object hangs on the frame's instance pointer from attach
 * to detach and holds item ids indexed by material kind, and one child slot per placeable kind
 * shows its entry. Attach reads the bag, creates the slots and then subscribes; after that
 * Broadcast keeps array and slots in step with the item events. Drops and store requests all end
 * in Store, which broadcasts a request and leaves the array alone. Drag messages move a single
 * highlight, remembered as a kind.
 */
#include "Ui/SkillsItems/Items/InvElementBag.h"

#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstItem.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvSlot.h"

namespace {

constexpr u32 kBorderFile = 134698, kBorderLayer = 7, kContentBorder = 0x20;
// Three columns start at 4, 76 and 148; the last ends at 198, which leaves the same margin of 4
// inside the pane's width of 202.
constexpr float kPlaceW = 50, kPlaceH = 16, kStepX = 72, kStepY = 20, kLeft = 4, kTop = 20;
constexpr u32 kPerRow = 3;
constexpr u32 kAccepted = 3, kShift = 0x4;
constexpr u32 kNone = INV_ELEMENT_BAG_NO_MATERIAL;

struct Pane {
    FrHandle frame = 0;
    u32 index = 0;
    TArray<u32> items;  // by material kind
    // Slots created, not kinds in the table; FR_MSG_MEASURE turns it into rows.
    u32 shown = 0;
    u32 hover = kNone;
};

Pane* PaneOf(const FrMessage* msg) {
    auto* p = static_cast<Pane*>(*msg->instance);
    ASSERT_MSG(p, "material pane: no object");
    return p;
}

// Reads the index-th 32-bit word of the block the parameter points to, or 0 for a null parameter.
// The block's length is not checked, so the index must fit the event's payload.
u32 Word(FrParam wparam, u32 index) {
    u32 v = 0;
    if (wparam)
        std::memcpy(&v, reinterpret_cast<const u32*>(wparam) + index, sizeof v);
    return v;
}

// The kind's place when an element slot can show it: the slots draw one
// picture per kind and hold fewer kinds than the table.
u32 PlaceOf(u32 kind) {
    const u32 place = ConstMaterialPlace(kind);
    return place != CONST_MATERIAL_NO_PLACE && kind < INV_ELEMENT_PICTURES ? place : CONST_MATERIAL_NO_PLACE;
}

// Gives 0 for a kind out of range or without a place, so SetHover can pass kNone unchecked. The
// child id is the place plus 1 and must match the one CreateSlots hands out.
FrHandle SlotOf(FrHandle frame, u32 kind) {
    const u32 place = kind < CONST_MATERIAL_KINDS ? PlaceOf(kind) : CONST_MATERIAL_NO_PLACE;
    return place == CONST_MATERIAL_NO_PLACE ? 0 : FrFrameGetChild(frame, place + 1);
}

// Emptied first, so that ids from an earlier read do not survive when the bag answers with
// nothing.
void ReadItems(Pane* p) {
    p->items.SetCount(0);
    InvBagInUse().bagItems(p->index, &p->items);
}

// The item id to show for a kind: 0 when the array is shorter than the kind, when the place is
// empty, or when the id no longer names an existing item.
u32 StoredItem(const Pane* p, u32 kind) {
    const u32 item = kind < p->items.Count() ? p->items[kind] : 0u;
    return item && InvBagInUse().itemExists(item) ? item : 0u;
}

// Needs the items read beforehand, since each slot is sent its item at once. Slots are made in
// ascending kind order, which LayOut relies on for their positions.
void CreateSlots(Pane* p) {
    p->shown = 0;
    for (u32 kind = 0; kind < CONST_MATERIAL_KINDS; ++kind) {
        const u32 place = PlaceOf(kind);
        if (place == CONST_MATERIAL_NO_PLACE)
            continue;
        const FrHandle slot = FrFrameCreate(p->frame, 0, place + 1, InvElementSlotProc, FrParam(kind), nullptr);
        if (!FrFrameIsValid(p->frame))
            return;
        // A slot that could not be made is left out of shown, so it adds nothing to the measured
        // height.
        if (!slot || !FrFrameIsValid(slot))
            continue;
        FrFrameSend(slot, INV_ELEMENT_MSG_ITEM, StoredItem(p, kind), 0);
        ++p->shown;
    }
}

// With onlyItem 0 each placeable kind is refreshed. The filter compares the raw array entry, not
// StoredItem's answer, so an item that has ceased to exist still matches and its slot is sent 0.
void SetEvery(Pane* p, u32 onlyItem) {
    for (u32 kind = 0; kind < CONST_MATERIAL_KINDS && FrFrameIsValid(p->frame); ++kind) {
        const u32 item = kind < p->items.Count() ? p->items[kind] : 0u;
        if (onlyItem && item != onlyItem)
            continue;
        if (const FrHandle slot = SlotOf(p->frame, kind))
            FrFrameSend(slot, INV_ELEMENT_MSG_ITEM, StoredItem(p, kind), 0);
    }
}

// Positions count children, not places, so a kind without a slot leaves no hole. Later rows get a
// smaller y: at height 100 the fifth child (n = 4) is in column 1, row 1, at x = 4 + 72 = 76 and y
// = 100 - 20 - 20 = 60.
void LayOut(FrHandle frame, float height) {
    u32 n = 0;
    // In creation order: the kinds' order.
    for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c; c = FrFrameGetRelative(frame, 5, c)) {
        const float x = kLeft + kStepX * float(n % kPerRow), y = height - kTop - kStepY * float(n / kPerRow);
        FrFrameSetRect(c, {x, y}, {kPlaceW, kPlaceH});
        ++n;
    }
}

// Moves the highlight from the old kind's slot to the new one; kNone on either side just has no
// slot. The early return keeps repeated drag messages over one kind from sending and repainting
// again.
void SetHover(Pane* p, u32 kind) {
    if (kind == p->hover)
        return;
    if (const FrHandle old = SlotOf(p->frame, p->hover))
        FrFrameSend(old, INV_ELEMENT_MSG_HIGHLIGHT, 0, 0);
    p->hover = kind;
    if (const FrHandle now = SlotOf(p->frame, kind))
        FrFrameSend(now, INV_ELEMENT_MSG_HIGHLIGHT, 1, 0);
    if (FrFrameIsValid(p->frame))
        FrFrameInvalidateContent(p->frame);
}

// The item's material kind when the pane has a place for it, else 41.
u32 StorableKind(u32 item) {
    if (!item)
        return kNone;
    const u32 kind = InvAccountInUse().materialKind(item);
    // The range test comes first, so PlaceOf is not asked about a kind beyond the table.
    return kind < CONST_MATERIAL_KINDS && PlaceOf(kind) != CONST_MATERIAL_NO_PLACE ? kind : kNone;
}

// Sends a request of four words: item, bag index, kind as the place, and whether to split. A split
// needs a quantity of at least 2, so a single piece goes over whole even when a split was asked
// for. The words live on the stack and must be read during the broadcast.
void Store(Pane* p, u32 item, bool split) {
    const u32 kind = StorableKind(item);
    if (kind == kNone)
        return;
    const u32 wantsSplit = split && InvBagInUse().itemQuantity(item) >= 2 ? 1u : 0u;
    const u32 payload[4] = {item, p->index, kind, wantsSplit};
    FrMsgBroadcast(INV_EVENT_STORE, FrParam(payload), 0);
}

// The dragged item's id, or 0 for no drag record, another kind of drag or an empty payload. A
// non-zero answer therefore proves that d is not null, which the drop handlers count on.
u32 DraggedItem(const FrDragMsg* d) {
    u32 item = 0;
    if (d && d->parameter == INV_DRAG_ITEM && d->payload)
        std::memcpy(&item, d->payload, sizeof item);
    return item;
}

void Broadcast(const FrMessage* msg, FrParam wparam) {
    Pane* p = PaneOf(msg);
    const FrHandle frame = msg->frame;
    if (!wparam)
        return;
    switch (msg->id) {
    case ITCLI_EVENT_BAG_RESIZED:
        if (Word(wparam, 1) != p->index)
            break;
        // Cleared while the old slots still exist. The new ones start without a highlight, and a
        // kind left in hover would make SetHover skip the next drag over it.
        SetHover(p, kNone);
        ReadItems(p);
        FrFrameDestroyChildren(frame);
        CreateSlots(p);
        if (!FrFrameIsValid(frame))
            break;
        FrFrameQueueLayout(frame);
        FrFrameNotifyParent(frame, INV_BAG_RESIZED, 0, 0);
        break;
    case ITCLI_EVENT_ITEM_PUT:
    case ITCLI_EVENT_ITEM_REMOVED: {
        if (Word(wparam, 2) != p->index)
            break;
        // The place is the material kind; the item client's broadcasts carry server data.
        const u32 kind = Word(wparam, 3);
        // The array was sized by the last read, so a place equal to its count is already outside
        // it and must not be written.
        if (kind >= p->items.Count()) {
            LogPrintfA(2, "material pane: place %u of %u", kind, p->items.Count());
            break;
        }
        // Written before the send below, because StoredItem reads the new entry from the array.
        p->items[kind] = msg->id == ITCLI_EVENT_ITEM_PUT ? Word(wparam, 1) : 0u;
        if (const FrHandle slot = SlotOf(frame, kind))
            FrFrameSend(slot, INV_ELEMENT_MSG_ITEM, StoredItem(p, kind), 0);
        break;
    }
    case ITCLI_EVENT_ITEM_CHANGED: {
        const u32 item = Word(wparam, 0);
        // This event is read for an item id alone, with no bag index, so the whole bag is read
        // again; slots are touched just where that item lies.
        ReadItems(p);
        if (item)
            SetEvery(p, item);
        break;
    }
    default: break;
    }
}

constexpr u32 kBroadcasts[] = {ITCLI_EVENT_BAG_RESIZED, ITCLI_EVENT_ITEM_PUT, ITCLI_EVENT_ITEM_REMOVED,
                               ITCLI_EVENT_ITEM_CHANGED};

}  // namespace

FrHandle InvElementBagSlot(FrHandle pane, u32 kind) { return SlotOf(pane, kind); }

u32 InvElementBagHover(FrHandle pane) {
    u32 hover = kNone;
    // The answer is preset to kNone, which stands if the frame does not reply.
    FrFrameSend(pane, INV_ELEMENT_BAG_MSG_HOVER, 0, FrParam(&hover));
    return hover;
}

u32 InvElementBagProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "material pane: attached twice");
        auto* p = new Pane;
        p->frame = frame;
        // The creation parameter points to a cell that holds the bag index; without one the pane
        // shows bag 0.
        p->index = u32(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        *msg->instance = p;
        FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
        ReadItems(p);
        CreateSlots(p);
        // Creating children can end with the frame gone, and then there is nothing to subscribe.
        if (!FrFrameIsValid(frame))
            return 0;
        for (u32 id : kBroadcasts)
            FrFrameSubscribe(frame, id);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Pane>(msg, "material pane: no object");
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* r = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (r && (r->dirty & kContentBorder)) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kBorderFile, name);
            FrFrameAddNineGridThirds(frame, r->frame, name, 32, 32, 0, 5, kBorderLayer, nullptr);
        }
        return 0;
    }
    case FR_MSG_RESIZED:
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            LayOut(frame, r->clientHeight);
        break;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted) {
            // Rounds up to whole rows: 10 slots give (10 + 2) / 3 = 4 rows and a height of 4 + 80
            // = 84.
            const u32 rows = (PaneOf(msg)->shown + kPerRow - 1) / kPerRow;
            *m->wanted = FrSize{INV_ELEMENT_BAG_WIDTH, 4 + kStepY * float(rows)};
        }
        return 0;
    }
    case FR_MSG_DRAG_OVER:
        if (!wparam)
            SetHover(PaneOf(msg), kNone);
        return 0;
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        const u32 kind = StorableKind(DraggedItem(d));
        // Past this test the item is non-zero, so d is valid and its result may be written.
        if (kind == kNone)
            return 0;
        *reinterpret_cast<i32*>(d->result) = kAccepted;
        SetHover(PaneOf(msg), kind);
        return 0;
    }
    case FR_MSG_DROP: {
        Pane* p = PaneOf(msg);
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        SetHover(p, kNone);
        if (const u32 item = DraggedItem(d); item && FrFrameIsValid(frame))
            Store(p, item, (d->modifiers & kShift) != 0);
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n)
            return 0;
        // first is used as a pointer below, so a zero is dropped here.
        if (n->code == INV_ELEMENT_BAG_STORE && n->first) {
            const auto* s = reinterpret_cast<const InvBagStore*>(n->first);
            Store(PaneOf(msg), s->item, s->split != 0);
        } else if (n->code == INV_ELEMENT_DRAG_ENDED) {
            // The slot's notice reaches just this pane, so it is repeated to the pane's own parent
            // under the pane's code.
            FrFrameNotifyParent(frame, INV_ELEMENT_BAG_DRAG_ENDED, 0, 0);
        }
        return 0;
    }
    case INV_ELEMENT_BAG_MSG_STORE:
        if (const auto* s = reinterpret_cast<const InvBagStore*>(wparam))
            Store(PaneOf(msg), s->item, s->split != 0);
        return 0;
    case INV_ELEMENT_BAG_MSG_HOVER:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = PaneOf(msg)->hover;
        return 0;
    default:
        // Ids from here up are handled as broadcasts and end here, including those Broadcast has
        // no case for; they are not passed on.
        if (msg->id >= 0x10000000u) {
            Broadcast(msg, wparam);
            return 0;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
