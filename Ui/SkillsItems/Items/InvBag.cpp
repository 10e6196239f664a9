/*
 * Shows one bag as a grid of slot child frames and keeps it in step with the item client. Attach
 * reads the bag's item list, makes one slot per entry and then subscribes; from there broadcasts
 * change the cached list and the slots they touch, while slot notifications go the other way and
 * become item requests or events for the game view. An index into the list is also the place
 * number, and the slot's child id is that number plus INV_BAG_SLOT_FIRST, so list and slots must
 * change size together. Item data, requests and sounds pass through the replaceable table behind
 * Ops(). Creating slots can end with the bag's own frame gone, so attach and resize test it before
 * going on.
 */
#include "Ui/SkillsItems/Items/InvBag.h"

#include <bit>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/TrdCli.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Graphics/GrTex.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/InvSlot.h"

namespace {

constexpr u32 kBorderFile = 134698, kBorderLayer = 7, kContentBorder = 0x20;
constexpr u32 kKeyBindingsChanged = 57;
// The steps are 2 larger than the places, which leaves a gap of 2 both ways. Five columns end at 4
// + 4 * 41 + 39 = 207, so a margin of 4 remains within INV_BAG_WIDTH (211). Change these together
// with that width and the measured height.
constexpr float kPlaceW = 39, kPlaceH = 48, kStepX = 41, kStepY = 50, kLeft = 4, kTop = 52;
constexpr u32 kPerRow = 5;
// Tested against the item's flags word; a set bit makes a double click use the item rather than
// equip it.
constexpr u32 kUseFlag = 1u << 24;
constexpr u32 kCarriedBags = 5;

// Lets the bag, list and existence queries answer with nothing while there is no item context. The
// entries that read an item directly do not test this, so callers pass Has first.
bool ItemsUp() { return ItCliGetContext() != nullptr; }
// The default existence test: an item counts only once it also has a name key. Has is built on
// this, so an item without one is drawn as an empty place.
u32 Named(u32 item) {
    u32 key = 0;
    return item && ItemsUp() && ItCliItemExists(item) && ItCliGetNameKey(item, &key) ? 1u : 0u;
}

// The entries are positional and must stay in the field order of InvBagOps. Many share one
// signature, so two swapped entries would still compile.
const InvBagOps kDefaults = {
    [](u32 bagIndex, TArray<u32>* ids) -> u32 {
        // The list is emptied as well as 0 returned, so a caller that reuses its array does not
        // keep old items.
        if (!ItemsUp() || !ItCliHasInventory()) {
            ids->SetCount(0);
            return 0;
        }
        return ItCliGetBagItems(bagIndex, ids);
    },
    [](u32 bagIndex) { return ItemsUp() && ItCliHasInventory() ? ItCliGetBagItemId(bagIndex) : 0u; },
    Named,
    [](u32 item) { return u32(ItCliGetItem(item)->itemType); },
    [](u32 item) { return ItCliGetItem(item)->itemFlags; },
    GmItemProtection,
    // Stand-in: the item client keeps no mark byte yet.
    [](u32) { return 0u; },
    ItCliGetItemQuantity,
    ItCliIsItemEquippable,
    [](u32 item, float out[5]) -> u32 {
        const u32 colour = ItCliGetItemColour(item), flags = ItCliGetItem(item)->itemFlags;
        // For the default colour out stays unwritten; the caller must look at the result before
        // using the five values.
        if (ConstItemColorIsDefault(colour, flags))
            return 0;
        ColorAdjust a{};
        ConstItemColorGet(colour, flags, 0, &a);
        // Use hands these to the texture in this same order, so both ends must change together.
        const float v[5] = {a.brightness, a.contrast, a.hue, a.saturation, a.lightness};
        std::memcpy(out, v, sizeof v);
        return 1;
    },
    [](u32 item) { return ItCliGetItemModifier(item, 606); },
    [](u32 item) -> u32 {
        u32 gold = 0, count = 0;
        const TrdCliEntry* entries = nullptr;
        TrdCliGetOwnOffer(&gold, &count, &entries);
        for (u32 i = 0; entries && i < count; ++i)
            if (entries[i].itemId == item)
                return 1;
        return 0;
    },
    [](u32 item) { return ItCliGetItemName(item, 0, 0); },
    [] { return u32(ChCliGetPlayerAgentId()); },
    ItCliSendItemCommand,
    [](u32 item) { return ItCliSendBagEquip(item, ITCLI_BAG_INDEX_ANY); },
    [](u32 book, u32 page, u32 bagIndex, u32 place) { return ItCliSendItemChoice(book, page, bagIndex, place); },
    ItCliSendItemSelect,
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    [](u32 item, u32* inUse, u32* classValue) {
        *inUse = INV_BAG_NOT_IN_USE;
        *classValue = 0;
        // Container data is asked for bag items alone; for anything else the two values set above
        // stand: not in use, class value 0.
        if (ItCliGetItem(item)->itemType == INV_ITEM_TYPE_BAG)
            ItCliGetContainerInfo(item, inUse, classValue);
    },
    ItCliGetItemEquipSlot,
    ItCliSendBagItemTarget,
    [](u32 bagIndex, u32 place) { return ItCliSendBagValue(i32(bagIndex), i32(place)); },
    ItCliSendBagEquip,
    [](u32 item, u32 bagIndex) {
        // An item without an owning inventory, or an inventory without an agent, has nobody to
        // take it off, and nothing is sent.
        const u32 inventory = ItCliGetItemOwnerInventory(item);
        if (const u32 agent = inventory ? GmGetInventoryAgent(inventory) : 0u)
            GmUnequipToBag(agent, ItCliGetItemEquipSlot(item), i32(bagIndex), INV_BAG_PLACE_ANY);
    },
    ItCliSendItemTrash,
};
// The table in use is shared: the bag bar and the trash read it too, through InvBagInUse.
const InvBagOps* s_ops = &kDefaults;
const InvBagOps& Ops() { return *s_ops; }

// The state of one bag frame, created on attach, held by the frame's instance pointer and deleted
// on detach. items[p] is the item at place p, with 0 for an empty place.
struct Bag {
    u32 index = 0;
    FrHandle frame = 0;
    TArray<u32> items;
};

Bag* BagOf(const FrMessage* msg) {
    auto* b = static_cast<Bag*>(*msg->instance);
    ASSERT_MSG(b, "bag: no object");
    return b;
}

bool Has(u32 item) { return item && Ops().itemExists(item); }

// Copies one 32-bit word out of a broadcast's payload, or gives 0 for a null payload. The length
// is not known here, so the index must fit the event being read.
u32 Word(FrParam wparam, u32 index) {
    u32 v = 0;
    if (wparam)
        std::memcpy(&v, reinterpret_cast<const u32*>(wparam) + index, sizeof v);
    return v;
}

// Refreshes the cached list and leaves the slots as they are; callers follow with SetPlace or, if
// the size may have changed, with new slots.
void ReadItems(Bag* b) {
    b->items.SetCount(0);
    Ops().bagItems(b->index, &b->items);
}

// Pushes the cached item of one place to its slot. A place past the list's end or an item that no
// longer exists is sent as 0 with the plain state. The protected bit is added to either base: a
// marked, protected item gets 0xA25 | 0x40 = 0xA65, an unmarked one 0xA45.
void SetPlace(Bag* b, u32 place) {
    const FrHandle slot = FrFrameGetChild(b->frame, place + INV_BAG_SLOT_FIRST);
    if (!slot)
        return;
    const u32 item = place < b->items.Count() ? b->items[place] : 0u;
    u32 state = INV_BAG_STATE;
    if (Has(item)) {
        if (Ops().itemMark(item))
            state = INV_BAG_STATE_MARKED;
        if (Ops().itemProtected(item))
            state |= INV_BAG_STATE_PROTECTED;
    }
    FrFrameSend(slot, INV_SLOT_MSG_ITEM, Has(item) ? item : 0u, 0);
    FrFrameSend(slot, INV_SLOT_MSG_STATE, state, 0);
}

void SetEveryPlace(Bag* b) {
    for (u32 p = 0; p < b->items.Count() && FrFrameIsValid(b->frame); ++p)
        SetPlace(b, p);
}

// Walks the child ids upward and stops at the first one missing, so slot ids must have no holes.
// Place 7 is column 2 of row 1: x = 4 + 41 * 2 = 86 and y = height - 52 - 50 = height - 102.
void LayOut(FrHandle frame, float height) {
    for (u32 p = 0;; ++p) {
        const FrHandle slot = FrFrameGetChild(frame, p + INV_BAG_SLOT_FIRST);
        if (!slot)
            break;
        const float x = kLeft + kStepX * float(p % kPerRow), y = height - kTop - kStepY * float(p / kPerRow);
        FrFrameSetRect(slot, {x, y}, {kPlaceW, kPlaceH});
    }
}

// Empty places get a slot too, so that things can be dropped on them. Ids start at 2 because
// children 0 and 1 are the confirm dialogs.
void CreateSlots(Bag* b) {
    for (u32 p = 0; p < b->items.Count(); ++p) {
        const FrHandle slot = FrFrameCreate(b->frame, 0, p + INV_BAG_SLOT_FIRST, InvSlotProc, 0, nullptr);
        if (!FrFrameIsValid(b->frame))
            return;
        (void)slot;
        SetPlace(b, p);
    }
}

// Runs on attach and again when the key bindings change. Storage panes, from index 5 up, return at
// once and get neither name nor key.
void Title(Bag* b) {
    if (b->index >= kCarriedBags)
        return;
    const u32 bagItem = Ops().bagItemId(b->index);
    if (Has(bagItem))
        if (const TextWord* name = Ops().itemName(bagItem))
            FrFrameSetTitle(b->frame, name);
    u32 position = 0, key = 0;
    if (FrKeyFindKeyForAction(INV_BAG_ACTION_FIRST + b->index, &position, &key))
        FrFrameSetTitleHotkey(b->frame, ConstKeyName(key));
}

// Catches up with items already in the trade offer when the bag opens; later changes arrive as
// INV_EVENT_OFFERED and INV_EVENT_WITHDRAWN.
void MarkOffered(Bag* b) {
    for (u32 p = 0; p < b->items.Count(); ++p)
        if (Has(b->items[p]) && Ops().offered(b->items[p]))
            if (const FrHandle slot = FrFrameGetChild(b->frame, p + INV_BAG_SLOT_FIRST))
                FrFrameSend(slot, INV_SLOT_MSG_UNAVAILABLE, 1, 0);
}

// Gives the first place holding the item, or -1. Item 0 is refused explicitly, since it would
// otherwise match the first empty place.
i32 PlaceOf(const Bag* b, u32 item) {
    for (u32 p = 0; p < b->items.Count(); ++p)
        if (item && b->items[p] == item)
            return i32(p);
    return -1;
}

// Asks the game view to store the item and sends no request itself. A split is dropped unless the
// quantity is at least 2. The payload lives on this stack frame, so listeners must read it during
// the broadcast.
void Store(Bag* b, u32 item, bool split, u32 place) {
    const u32 wantsSplit = split && Has(item) && Ops().itemQuantity(item) >= 2 ? 1u : 0u;
    const u32 payload[4] = {item, b->index, place, wantsSplit};
    FrMsgBroadcast(INV_EVENT_STORE, FrParam(payload), 0);
}

// The caller owns the handle; Use passes it to UseDrag, which closes it.
HGrTexture OpenTexture(u32 file, u32 flags) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrGr().textureOpenFile(name, flags);
}

// Takes over the texture handle and closes it even when the slot is missing. The slot can count on
// the handle only while it handles the message.
void UseDrag(Bag* b, u32 place, u32 kind, HGrTexture texture) {
    if (const FrHandle slot = FrFrameGetChild(b->frame, place + INV_BAG_SLOT_FIRST)) {
        const InvSlotUseDrag use{kind, texture};
        FrFrameSend(slot, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0);
    }
    HandleCloseSafe(texture);
}

// Either sends the use request at once or starts a drag from the item's slot, depending on the
// item type. The item must still be in this bag: a confirm dialog may be answered after it has
// moved away or gone.
void Use(Bag* b, u32 item) {
    const i32 place = PlaceOf(b, item);
    if (place < 0 || !Has(item))
        return;
    const u32 p = u32(place);
    switch (Ops().itemType(item)) {
    case 8: UseDrag(b, p, INV_DRAG_UPGRADE, OpenTexture(INV_CURSOR_UPGRADE, 0)); break;
    case 9:
    case 31:
    case 33:
    case 34:
    case 43: Ops().useItem(item); break;
    case 10: {
        const HGrTexture t = OpenTexture(INV_CURSOR_DYE, GR_TEX_EDITABLE);
        float a[5] = {};
        // Opened as editable so that a level in the dye's colour can be added. With the neutral
        // colour the cursor stays as loaded. The first value travels as its raw float bits, so 1.0
        // goes over as 0x3F800000 and not as the integer 1.
        if (t && Ops().dyeAdjust(item, a))
            FrGr().textureAddLevel(t, std::bit_cast<u32>(a[0]), a[1], a[2], a[3], a[4]);
        UseDrag(b, p, INV_DRAG_DYE, t);
        Ops().playSound(INV_SOUND_DYE_PICK);
        break;
    }
    case 21: UseDrag(b, p, INV_DRAG_TARGETED, OpenTexture(INV_CURSOR_DYE, 0)); break;
    case 29: {
        const u32 kind = Ops().kitKind(item);
        if (kind == INV_KIT_KIND_NONE) {
            // Server data: a kit without its kind cannot be used.
            LogPrintfA(2, "bag: kit %u carries no kit kind", item);
            return;
        }
        // Kind 7 needs no target: it is used directly and returns before the pick-up sound below.
        if (kind == 7) {
            Ops().useItem(item);
            return;
        }
        // Kinds 2, 3 and 6 drag without a texture. A kind not named here, such as 5, is dragged as
        // a kit with the upgrade cursor.
        if (kind == 1)
            UseDrag(b, p, INV_DRAG_KIT, OpenTexture(INV_CURSOR_KIT, 0));
        else if (kind == 2 || kind == 3 || kind == 6)
            UseDrag(b, p, INV_DRAG_SALVAGE, nullptr);
        else
            UseDrag(b, p, INV_DRAG_KIT, OpenTexture(INV_CURSOR_UPGRADE, 0));
        Ops().playSound(INV_SOUND_KIT_PICK);
        break;
    }
    default: break;
    }
}

void DoubleClick(Bag* b, u32 item) {
    if (!Has(item))
        return;
    // The order decides for items that fit several cases: one that carries the use flag and can
    // also be equipped is used, not equipped.
    if (Ops().itemFlags(item) & kUseFlag) {
        Use(b, item);
    } else if (Ops().itemEquippable(item)) {
        // The broadcast doubles as a question: a listener writes the agent into this local before
        // the call returns. If nobody does, it stays 0 and the player's own agent is taken.
        u32 agent = 0;
        FrMsgBroadcast(INV_EVENT_WHO_EQUIPS, FrParam(&agent), 0);
        if (!agent)
            agent = Ops().playerAgent();
        const u32 payload[2] = {item, agent};
        FrMsgBroadcast(INV_EVENT_EQUIP, FrParam(payload), 0);
    } else if (Ops().itemType(item) == INV_ITEM_TYPE_BAG) {
        Ops().equipBag(item);
    }
}

void ChildNotify(Bag* b, const FrNotifyRecord* n) {
    const u32 id = FrFrameGetId(n->sender);
    if (id == INV_BAG_CONFIRM_USE || id == INV_BAG_CONFIRM_BAG) {
        const u32 item = u32(n->first);
        // Only code 6 goes on from a dialog. The item is tested again because it may have vanished
        // while the dialog was open.
        if (n->code != 6 || !Has(item))
            return;
        if (id == INV_BAG_CONFIRM_USE) {
            Ops().confirmUse(item);
            Use(b, item);
        } else {
            Ops().equipBag(item);
        }
        return;
    }
    // Child 9 is place 7; in a bag of 5 places that is beyond the list and is ignored.
    const u32 place = id - INV_BAG_SLOT_FIRST;
    if (place >= b->items.Count())
        return;
    switch (n->code) {
    case INV_SLOT_PAGE_DROPPED:
        if (n->first) {
            const auto* page = reinterpret_cast<const u32*>(n->first);
            Ops().placePage(page[0], page[1], b->index, place);
        }
        break;
    // Takes the item from the cached list, not from the notification, so an empty place passes 0
    // and DoubleClick returns.
    case INV_SLOT_DOUBLE_CLICK: DoubleClick(b, b->items[place]); break;
    case INV_SLOT_STORE_DROP:
        if (n->first) {
            const auto* s = reinterpret_cast<const InvSlotStore*>(n->first);
            Store(b, s->item, s->split != 0, place);
        }
        break;
    case INV_SLOT_DRAG_ENDED: FrFrameNotifyParent(b->frame, INV_BAG_DRAG_ENDED, 0, 0); break;
    default: break;
    }
}

// A place the item client names, checked against the list: the client's
// broadcasts carry server data.
bool PlaceIn(const Bag* b, u32 place, const char* what) {
    if (place < b->items.Count())
        return true;
    LogPrintfA(2, "bag %u: %s names place %u of %u", b->index, what, place, b->items.Count());
    return false;
}

// The position of each word depends on the event: the bag index is word 1 for the bag events but
// word 2 for a put or removed item, where word 1 is the item and word 3 the place. Offered,
// withdrawn and changed items come in word 0.
void Broadcast(const FrMessage* msg, FrParam wparam) {
    Bag* b = BagOf(msg);
    const FrHandle frame = msg->frame;
    if (!wparam)
        return;
    switch (msg->id) {
    case ITCLI_EVENT_BAG_COMPACTED:
        if (Word(wparam, 1) == b->index) {
            ReadItems(b);
            SetEveryPlace(b);
        }
        break;
    case ITCLI_EVENT_BAG_SLOTS_SWAPPED:
        // Either word may name this bag. The frame closes instead of reloading; its detach deletes
        // the Bag, so b must not be used after the destroy.
        if (Word(wparam, 1) == b->index || Word(wparam, 2) == b->index)
            FrFrameDestroy(frame);
        break;
    case ITCLI_EVENT_BAG_DETACHED:
        if (Word(wparam, 1) == b->index)
            FrFrameDestroy(frame);
        break;
    case ITCLI_EVENT_BAG_RESIZED: {
        if (Word(wparam, 1) != b->index)
            break;
        // The new list must be read before the slots are made, since its count sets their number.
        // The old children go first because the new slots reuse their ids.
        ReadItems(b);
        FrFrameDestroyChildren(frame);
        CreateSlots(b);
        if (!FrFrameIsValid(frame))
            break;
        FrFrameQueueLayout(frame);
        FrFrameNotifyParent(frame, INV_BAG_RESIZED, 0, 0);
        break;
    }
    case ITCLI_EVENT_ITEM_PUT:
    case ITCLI_EVENT_ITEM_REMOVED: {
        if (Word(wparam, 2) != b->index)
            break;
        const u32 place = Word(wparam, 3);
        if (!PlaceIn(b, place, msg->id == ITCLI_EVENT_ITEM_PUT ? "a put item" : "a removed item"))
            break;
        // Patches the cached list from the message without asking the client again. A removal
        // leaves a 0, so the other places keep their numbers.
        b->items[place] = msg->id == ITCLI_EVENT_ITEM_PUT ? Word(wparam, 1) : 0u;
        SetPlace(b, place);
        break;
    }
    case INV_EVENT_OFFERED:
    case INV_EVENT_WITHDRAWN: {
        const i32 place = PlaceOf(b, Word(wparam, 0));
        // The -1 of an item that is not here must be caught before the conversion to unsigned.
        if (place >= 0)
            if (const FrHandle slot = FrFrameGetChild(frame, u32(place) + INV_BAG_SLOT_FIRST))
                FrFrameSend(slot, INV_SLOT_MSG_UNAVAILABLE, msg->id == INV_EVENT_OFFERED ? 1 : 0, 0);
        break;
    }
    case ITCLI_EVENT_ITEM_CHANGED: {
        // The list is read afresh, but only places holding this item are redrawn.
        const u32 item = Word(wparam, 0);
        ReadItems(b);
        for (u32 p = 0; p < b->items.Count() && FrFrameIsValid(frame); ++p)
            if (item && b->items[p] == item)
                SetPlace(b, p);
        break;
    }
    default: break;
    }
}

// A new case in Broadcast also needs its event here, or the frame does not subscribe to it.
constexpr u32 kBroadcasts[] = {ITCLI_EVENT_BAG_COMPACTED, ITCLI_EVENT_BAG_SLOTS_SWAPPED, ITCLI_EVENT_BAG_DETACHED,
                               ITCLI_EVENT_BAG_RESIZED,   ITCLI_EVENT_ITEM_PUT,          ITCLI_EVENT_ITEM_REMOVED,
                               INV_EVENT_OFFERED,         INV_EVENT_WITHDRAWN,           ITCLI_EVENT_ITEM_CHANGED};

}  // namespace

// Keeps the pointer, not a copy: the table must outlive its use.
void InvBagInstall(const InvBagOps* ops) { s_ops = ops ? ops : &kDefaults; }
const InvBagOps& InvBagDefaults() { return kDefaults; }
const InvBagOps& InvBagInUse() { return Ops(); }

FrHandle InvBagSlot(FrHandle bag, u32 place) { return FrFrameGetChild(bag, place + INV_BAG_SLOT_FIRST); }

u32 InvBagProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "bag: attached twice");
        // wparam points at the creation parameter; without one the frame shows bag 0.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        auto* b = new Bag;
        b->index = u32(param);
        b->frame = frame;
        *msg->instance = b;
        FrFrameSetMouseMask(frame, 0, ~0u);
        ReadItems(b);
        CreateSlots(b);
        // Tests the local frame, because the Bag is deleted along with its frame.
        if (!FrFrameIsValid(frame))
            return 0;
        Title(b);
        // Subscribing after the slots exist means that each broadcast finds places to update.
        for (u32 id : kBroadcasts)
            FrFrameSubscribe(frame, id);
        FrFrameSubscribe(frame, kKeyBindingsChanged);
        MarkOffered(b);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Bag>(msg, "bag: no object");
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & kContentBorder) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kBorderFile, name);
            FrFrameAddNineGridThirds(frame, p->frame, name, 32, 32, 0, 5, kBorderLayer, nullptr);
        }
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (r)
            LayOut(frame, r->clientHeight);
        break;
    }
    case FR_MSG_MEASURE: {
        const Bag* b = BagOf(msg);
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // A bag of 20 places has 4 rows and wants 50 * 4 + 6 = 206. LayOut then puts the last row
        // at y = 206 - 52 - 150 = 4, the same margin as on the left.
        const u32 rows = b->items.Count() / kPerRow;
        *m->wanted = FrSize{INV_BAG_WIDTH, kStepY * float(rows) + 6};
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(BagOf(msg), reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case INV_BAG_MSG_STORE: {
        const auto* s = reinterpret_cast<const InvBagStore*>(wparam);
        // The sender names no place, so the item may go anywhere in this bag.
        if (s)
            Store(BagOf(msg), s->item, s->split != 0, INV_BAG_PLACE_ANY);
        return 0;
    }
    case kKeyBindingsChanged:
        Title(BagOf(msg));
        break;
    default:
        // Ids from here up are broadcasts and end here; the key binding message has a lower id,
        // needs its own case and is also passed on.
        if (msg->id >= 0x10000000u) {
            Broadcast(msg, wparam);
            return 0;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
