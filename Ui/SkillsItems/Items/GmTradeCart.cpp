#include "Ui/SkillsItems/Items/GmTradeCart.h"

#include <algorithm>
#include <map>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemSplit.h"

namespace {

constexpr u32 kAddWaiting = 0x1, kFrozen = 0x2;
constexpr u32 kSummaryStyle = 0x300, kListStyle = 0x300, kSummaryLayer = 21;
constexpr u32 kVeilLayer = 8, kVeilColour = 0x80FFFFFFu;
constexpr u32 kSlotDisplay = GM_ITEM_IMAGE_QUANTITY, kDisplayHover = GM_ITEM_IMAGE_FRAME_ONE,
              kDisplayDragged = GM_ITEM_IMAGE_BACK_TWO;
constexpr u32 kCarriedBags = 5, kItemNoTrade = 0x100, kBagItemType = 16;
constexpr u32 kNameFlags = 255, kTextStart = 1, kTextSeparator = 8, kSeparatorCode = 7;
constexpr u32 kDragImageStyle = 0x2A;
constexpr FrSize kDragSize{39, 48}, kSlotSize{52, 64};
constexpr float kDragStart2 = 9;
constexpr u32 kCursorAccepted = 9075, kCursorRefused = 8957, kCursorRefusedNamed = 89820;
constexpr u32 kAcceptTaken = 3, kAcceptGivenUp = 5;
constexpr u32 kDragKindItem = 5, kDragKindBag = 6;

// Slot notifications to the cart.
enum : u32 {
    kAskLock = 6,
    kAskAbsent = 7,
    kAskPut = 8,
};

struct Cart {
    u32 flags = 0;
    u32 capacity = GM_TRADECART_CAPACITY;
    FrHandle frame = 0;
    u32 lock = 0;
    u32 count = 0;
};

struct Slot {
    FrHandle frame = 0;
    float x = 0, y = 0;
    u32 state = 0;  // bit 0 a drag may start, bit 1 a drag runs
    u32 display = kSlotDisplay;
};

// Live carts by frame, for inspection.
std::map<FrHandle, Cart*> s_carts;

Cart* CartOf(const FrMessage* msg) {
    return static_cast<Cart*>(*msg->instance);
}
Slot* SlotOf(const FrMessage* msg) {
    return static_cast<Slot*>(*msg->instance);
}

FrHandle SlotFrame(const Cart* c, u32 i) {
    const FrHandle list = FrFrameGetChild(c->frame, GM_TRADECART_SLOTS);
    return list ? CtlFrameListGetItem(list, i) : 0;
}

u32 IconItem(FrHandle icon) {
    u32 item = 0;
    if (icon)
        FrFrameSend(icon, GM_ITEM_IMAGE_MSG_ITEM_ID, 0, FrParam(&item));
    return item;
}
u32 IconQuantity(FrHandle icon) {
    u32 q = 0;
    if (icon)
        FrFrameSend(icon, GM_ITEM_IMAGE_MSG_QUANTITY, 0, FrParam(&q));
    return q;
}
void SetSlot(FrHandle icon, u32 item, i32 quantity) {
    if (!icon)
        return;
    const GmCtlItemImageItem rec{0, item, 0};
    FrFrameSend(icon, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&rec), 0);
    if (FrFrameIsValid(icon))
        FrFrameSend(icon, GM_ITEM_IMAGE_MSG_OVERRIDE, FrParam(u32(quantity)), 0);
}

// The slot holding the item, or the capacity.
u32 Find(const Cart* c, u32 item) {
    for (u32 i = 0; i < c->count; ++i)
        if (IconItem(SlotFrame(c, i)) == item)
            return i;
    return c->capacity;
}

void Summary(const Cart* c) {
    const FrHandle text = FrFrameGetChild(c->frame, GM_TRADECART_SUMMARY);
    if (!text)
        return;
    const TextWord* s = TextEncodeId(kTextStart);
    bool any = false;
    for (u32 i = 0; i < c->count; ++i) {
        const FrHandle icon = SlotFrame(c, i);
        const u32 item = IconItem(icon), q = IconQuantity(icon);
        // An item without its name data (server data yet to come) is left out.
        const ItemClient::CItem* it = item ? ItCliItemFind(item) : nullptr;
        if (!it || !(it->flags & ITCLI_NAMED))
            continue;
        const TextWord* name = nullptr;
        ItCliComposeItemName(item, kNameFlags, q, 0, &name, nullptr);
        if (!name)
            continue;
        if (any)
            s = TextAppendIdArgs(s, kTextSeparator, {TextArgStr(kSeparatorCode, u". ")});
        any = true;
        s = q > 1 ? TextConcat(s, name) : TextAppendIdArgs(s, GM_TRADECART_TEXT_SINGLE,
                                                          {TextArgCoded(TEXT_ARG_CODED_FIRST, name)});
    }
    FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(s), 0);
}

void Notify(const Cart* c, u32 code, u32 item, u32 quantity) {
    const GmTradeCartEntry e{item, quantity};
    FrFrameNotifyParent(c->frame, code, FrParam(&e), 0);
}

void OpenQuantity(Cart* c, u32 item) {
    if (const FrHandle old = FrFrameGetChild(c->frame, GM_TRADECART_QUANTITY))
        FrFrameDestroy(old);
    if (!FrFrameIsValid(c->frame))
        return;
    const GmItemSplitParam p{item, TextEncodeId(GM_TRADECART_TEXT_OK), TextEncodeId(GM_TRADECART_TEXT_PROMPT)};
    const FrHandle d = FrFrameCreate(c->frame, 0, GM_TRADECART_QUANTITY, GmItemSplitProc, FrParam(&p), u"GmItemSplit");
    if (FrFrameIsValid(d))
        FrFramePushProc(d, UiCtlDlgProc, 0);
}

// Quantity 0 asks the item's own; a stack asks the player first.
void Put(Cart* c, u32 item, u32 quantity, bool notify) {
    if (notify && c->lock) {
        // A late answer of the quantity dialog: the offer stays as the
        // trade window knows it.
        LOG_SRC(2, "trade cart: item %u put in after the lock, ignored", item);
        return;
    }
    if (c->count >= c->capacity)
        return;
    if (!item || !ItCliItemExists(item)) {
        LOG_SRC(2, "trade cart: item %u is not held by the item client, skipped", item);
        return;
    }
    if (quantity == 0) {
        quantity = ItCliGetItemQuantity(item);
        if (quantity > 1) {
            OpenQuantity(c, item);
            return;
        }
    }
    quantity = std::clamp(quantity, 1u, GM_TRADECART_QUANTITY_MAX);
    if (Find(c, item) != c->capacity) {
        LOG_SRC(2, "trade cart: item %u is in the cart already, ignored", item);
        return;
    }
    if (notify)
        c->flags |= kAddWaiting;
    SetSlot(SlotFrame(c, c->count), item, i32(quantity));
    if (!FrFrameIsValid(c->frame))
        return;
    ++c->count;
    if (notify) {
        Notify(c, GM_TRADECART_PUT, item, quantity);
        if (!FrFrameIsValid(c->frame))
            return;
    }
    Summary(c);
}

// False when the frame went.
bool Empty(Cart* c, u32 i, bool notify) {
    if (c->flags & kFrozen)
        return true;
    const FrHandle icon = SlotFrame(c, i);
    const u32 item = IconItem(icon);
    if (i >= c->count || !item)
        return true;
    const u32 q = IconQuantity(icon);
    SetSlot(icon, 0, -1);
    --c->count;
    if (notify) {
        Notify(c, GM_TRADECART_EMPTIED, item, q);
        if (!FrFrameIsValid(c->frame))
            return false;
    }
    Summary(c);
    return true;
}

// A frozen cart keeps its slots: the emptying step does nothing there and
// the moving step only closes a gap, so no item still on offer is hidden.
void Remove(Cart* c, u32 i) {
    if (i >= c->capacity || !Empty(c, i, true))
        return;
    if (IconItem(SlotFrame(c, i)))
        return;
    u32 k = i;
    for (; k + 1 < c->capacity; ++k) {
        const FrHandle from = SlotFrame(c, k + 1);
        const u32 item = IconItem(from);
        if (!item) {
            SetSlot(SlotFrame(c, k), 0, -1);
            break;
        }
        const u32 q = IconQuantity(from);
        ASSERT_MSG(q != 0, "trade cart: a moved item without a quantity");
        SetSlot(SlotFrame(c, k), item, i32(q));
    }
    // A full row has no empty slot to move down: the last one empties.
    if (k + 1 == c->capacity)
        SetSlot(SlotFrame(c, k), 0, -1);
    if (FrFrameIsValid(c->frame))
        Summary(c);
}

void EmptyAll(Cart* c, bool notify) {
    for (u32 i = c->count; i-- > 0;)
        if (!Empty(c, i, notify))
            return;
}

bool InCarriedBag(u32 item) {
    const u32 bag = ItCliGetItemBagIndex(item);
    return bag < kCarriedBags && ItCliIsValidSlotIndex(bag);
}

// What a drop of kind `kind` carrying `item` asks of the item alone.
bool ItemAcceptable(u32 kind, u32 item) {
    if (kind != kDragKindItem && kind != kDragKindBag)
        return false;
    if (!item || !ItCliItemExists(item) || !InCarriedBag(item))
        return false;
    const ItCliItemData* d = ItCliGetItem(item);
    if (!d || (d->itemFlags & kItemNoTrade))
        return false;
    if (kind == kDragKindBag) {
        // A bag: one of its own kind, and none that holds a bag in use.
        const ItemClient::CItem* it = ItCliItemFind(item);
        if (d->itemType != kBagItemType || !it || it->providedBag)
            return false;
    }
    return true;
}

void Layout(Cart* c, const FrSizeRecord* s) {
    const FrHandle f = c->frame;
    const float g = FrFrameGetFontHeight(f) / 2;
    FrRect r{0, 0, s->clientWidth, s->clientHeight};
    MarginsInsetRect(MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP, &r, g);
    if (const FrHandle t = FrFrameGetChild(f, GM_TRADECART_SUMMARY))
        MarginsPlace(t, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
    MarginsInsetRect(MARGINS_BOTTOM, &r, g);
    if (const FrHandle l = FrFrameGetChild(f, GM_TRADECART_SLOTS))
        MarginsPlace(l, MARGINS_TOP | MARGINS_FILL_WIDTH, &r, nullptr);
}

void Measure(const Cart* c, const FrMeasureRecord* m) {
    const FrHandle f = c->frame;
    const float line = FrFrameGetFontHeight(f);
    FrSize list{}, summary{};
    if (const FrHandle l = FrFrameGetChild(f, GM_TRADECART_SLOTS))
        FrFrameMeasure(&list, l, FrSize{0, 0});
    if (const FrHandle t = FrFrameGetChild(f, GM_TRADECART_SUMMARY))
        FrFrameMeasure(&summary, t, FrSize{list.width, 0});
    if (m && m->wanted)
        *m->wanted = FrSize{list.width + line, summary.height + list.height + 1.5f * line};
}

void Veil(const Cart* c, const FrPaintRecord* p) {
    if (!c->lock || !(p->dirty & (1u << kVeilLayer)))
        return;
    const float line = FrFrameGetFontHeight(c->frame);
    FrSize summary{};
    if (const FrHandle t = FrFrameGetChild(c->frame, GM_TRADECART_SUMMARY))
        FrFrameMeasure(&summary, t, FrSize{std::max(0.0f, p->width - line), 0});
    const float top = p->height - summary.height - line / 2;
    if (top > 0)
        CtlAddColourQuad(c->frame, FrRect{0, 0, p->width, top}, kVeilColour, kVeilLayer, nullptr);
}

// The slots from left to right.
void ListLayout(const TArray<FrHandle>* items, const FrSizeRecord* size) {
    FrRect r{0, 0, size->clientWidth, size->clientHeight};
    for (const FrHandle h : *items)
        MarginsPlace(h, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &r, nullptr);
}
void ListMeasure(const TArray<FrHandle>* items, const FrMeasureRecord* m) {
    FrSize total{};
    for (const FrHandle h : *items) {
        FrSize s{};
        FrFrameMeasure(&s, h, FrSize{0, 0});
        total.width += s.width;
        total.height = std::max(total.height, s.height);
    }
    if (m && m->wanted)
        *m->wanted = total;
}

void Attach(const FrMessage* msg) {
    auto* c = new Cart;
    const FrHandle f = msg->frame;
    c->frame = f;
    c->lock = FrFrameTestStyle(f, GM_TRADECART_LOCKED) ? 1 : 0;
    *msg->instance = c;
    s_carts[f] = c;
    const FrHandle text = FrFrameCreate(f, kSummaryStyle, GM_TRADECART_SUMMARY, CtlTextMlProc, 0, u"TxtSummary");
    if (!FrFrameIsValid(f))
        return;
    if (FrFrameIsValid(text))
        FrFrameSetLayer(text, kSummaryLayer);
    const FrHandle list = FrFrameCreate(f, kListStyle, GM_TRADECART_SLOTS, CtlFrameListProc, 0, u"Slots");
    if (!FrFrameIsValid(f) || !FrFrameIsValid(list))
        return;
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, FrParam(&ListLayout), 0);
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, FrParam(&ListMeasure), 0);
    for (u32 i = 0; i < c->capacity; ++i) {
        const CtlFrameListItem item{0, i, GmTradeCartSlotProc, 0};
        CtlFrameListAddItem(list, &item);
        if (!FrFrameIsValid(f))
            return;
    }
    for (const u32 id : {u32(UI_ICON_ITEM_CHANGED), u32(ITCLI_EVENT_ITEM_CHANGED), u32(ITCLI_EVENT_ITEM_REMOVED)})
        FrFrameSubscribe(f, id);
    EmptyAll(c, false);
    Summary(c);
}

// A slot's question or request (through the frame list).
void SlotNote(Cart* c, const CtlFrameListNote* n) {
    if (!n)
        return;
    u32* result = reinterpret_cast<u32*>(n->second);
    switch (n->code) {
    case kAskLock:
        if (result)
            *result = c->lock;
        return;
    case kAskAbsent:
        if (result)
            *result = Find(c, u32(n->first)) == c->capacity ? 1 : 0;
        return;
    case kAskPut:
        if (c->lock)
            return;
        if (n->first)
            Put(c, u32(n->first), 0, true);
        else
            Remove(c, n->id);
        return;
    default:
        return;
    }
}

// An item that left the carried bags, or that the client forgot, leaves
// the cart; otherwise its slot is drawn again.
void ItemRefresh(Cart* c, u32 item) {
    const u32 i = Find(c, item);
    if (i == c->capacity)
        return;
    if (!ItCliItemExists(item) || !InCarriedBag(item)) {
        Remove(c, i);
        return;
    }
    if (const FrHandle icon = SlotFrame(c, i))
        FrFrameInvalidateContent(icon);
}

}  // namespace

u32 GmTradeCartProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        ASSERT_MSG(!*msg->instance, "trade cart: attached twice");
        Attach(msg);
        break;
    case FR_MSG_DETACH:
        s_carts.erase(msg->frame);
        delete CtlTakeInstance<Cart>(msg, "trade cart: no object");
        break;
    case FR_MSG_PAINT_REQUEST:
        if (const Cart* c = CartOf(msg); c && wparam)
            Veil(c, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        Cart* c = CartOf(msg);
        if (!n || !c)
            break;
        if (n->senderId == GM_TRADECART_SLOTS && n->code == CTL_FRAMELIST_ITEM_NOTE) {
            SlotNote(c, reinterpret_cast<const CtlFrameListNote*>(n->first));
            return 0;
        }
        if (n->senderId == GM_TRADECART_QUANTITY && n->code == GM_ITEMSPLIT_CHOSEN) {
            const u32 item = u32(n->first), q = u32(n->second);
            if (Find(c, item) != c->capacity) {
                LOG_SRC(2, "trade cart: quantity for item %u already in the cart, ignored", item);
                return 0;
            }
            if (q)
                Put(c, item, q, true);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        Layout(CartOf(msg), reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE:
        Measure(CartOf(msg), reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    case GM_TRADECART_MSG_ADD: {
        const auto* e = reinterpret_cast<const GmTradeCartEntry*>(wparam);
        if (!e)
            return 0;
        // The partner's offer is server data.
        u32 q = e->quantity;
        if (q == 0 || q > GM_TRADECART_QUANTITY_MAX) {
            LOG_SRC(2, "trade cart: quantity %u of item %u brought into 1..250", q, e->item);
            q = std::clamp(q, 1u, GM_TRADECART_QUANTITY_MAX);
        }
        Put(CartOf(msg), e->item, q, false);
        return 0;
    }
    case GM_TRADECART_MSG_ACCEPTED:
        if (Cart* c = CartOf(msg); c->count)
            c->flags &= ~kAddWaiting;
        return 0;
    case GM_TRADECART_MSG_CLEAR:
        EmptyAll(CartOf(msg), true);
        return 0;
    case GM_TRADECART_MSG_REFUSED:
        if (Cart* c = CartOf(msg); c->count) {
            c->flags &= ~kAddWaiting;
            Empty(c, c->count - 1, false);
        }
        return 0;
    case GM_TRADECART_MSG_LOCK: {
        Cart* c = CartOf(msg);
        const u32 lock = u32(wparam);
        if (lock != c->lock) {
            c->lock = lock;
            FrFrameInvalidateLayers(msg->frame, 1u << kVeilLayer);
        }
        return 0;
    }
    case GM_TRADECART_MSG_FREEZE: {
        Cart* c = CartOf(msg);
        c->flags = wparam ? c->flags | kFrozen : c->flags & ~kFrozen;
        return 0;
    }
    case ITCLI_EVENT_ITEM_REMOVED:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); w && w[1]) {
            Cart* c = CartOf(msg);
            if (const u32 i = Find(c, w[1]); i != c->capacity)
                Remove(c, i);
        }
        return 0;
    case ITCLI_EVENT_ITEM_CHANGED:
    case UI_ICON_ITEM_CHANGED:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); w && w[0])
            ItemRefresh(CartOf(msg), w[0]);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- slot

namespace {

u32 AskCart(FrHandle slot, u32 code, u32 arg) {
    u32 result = 0;
    FrFrameNotifyParent(slot, code, FrParam(arg), FrParam(&result));
    return result;
}

void Display(Slot* s) {
    FrFrameSend(s->frame, GM_ITEM_IMAGE_MSG_STYLE, s->display, 0);
}

u32 Payload(const FrDragMsg* d) {
    return d && d->payload ? *static_cast<const u32*>(d->payload) : 0xFFFFFFFFu;
}

bool Acceptable(const Slot* s, const FrDragMsg* d) {
    if (!d)
        return false;
    const u32 item = Payload(d);
    if (item == 0xFFFFFFFFu || !ItemAcceptable(d->parameter, item))
        return false;
    if (AskCart(s->frame, kAskLock, 0) != 0 || !FrFrameIsValid(s->frame))
        return false;
    return AskCart(s->frame, kAskAbsent, item) != 0;
}

void CursorFile(FrHandle f, u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(f, name, 0, 0);
}

void StartDrag(Slot* s) {
    const FrHandle f = s->frame;
    const u32 item = IconItem(f), q = IconQuantity(f);
    if (!item)
        return;
    const GmCtlItemImageParams p{kDragImageStyle, 0, item, 0};
    const FrHandle image = FrDragImageCreate(0, GmCtlItemImageProc, FrParam(&p), kDragSize,
                                             FrPoint{kDragSize.width / 2, kDragSize.height / 2});
    if (FrFrameIsValid(image))
        FrFrameSend(image, GM_ITEM_IMAGE_MSG_OVERRIDE, std::min(q, GM_TRADECART_QUANTITY_MAX), 0);
    if (!FrFrameIsValid(f))
        return;
    FrFrameBeginDrag(f, 0, 0, GM_TRADECART_DRAG_KIND, &item, sizeof item);
    if (!FrFrameIsValid(f))
        return;
    s->display |= kDisplayDragged;
    s->state |= 2;
    Display(s);
}

}  // namespace

u32 GmTradeCartSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = GmCtlItemImageProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "trade cart slot: attached twice");
        *msg->instance = new Slot{f};
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(f))
            return r;
        Display(SlotOf(msg));
        FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
        return r;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Slot>(msg, "trade cart slot: no object");
        break;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        Slot* s = SlotOf(msg);
        if (!m || m->button != 0 || AskCart(f, kAskLock, 0) != 0 || !FrFrameIsValid(f))
            break;
        if (m->doubleClick) {
            AskCart(f, kAskPut, 0);
            if (!FrFrameIsValid(f))
                return 0;
        } else {
            s->x = m->x;
            s->y = m->y;
            s->state |= 1;
        }
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        Slot* s = SlotOf(msg);
        if (m && (s->state & 1) && !(s->state & 2) && !FrGetDragSource()) {
            const float dx = m->x - s->x, dy = m->y - s->y;
            if (dx * dx + dy * dy >= kDragStart2 && IconItem(f)) {
                StartDrag(s);
                if (!FrFrameIsValid(f))
                    return 0;
            }
        }
        break;
    }
    case FR_MSG_MOUSE_UP:
        SlotOf(msg)->state &= ~3u;
        break;
    case FR_MSG_DRAG_END: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        Slot* s = SlotOf(msg);
        FrDragImageDestroy();
        if (!FrFrameIsValid(f))
            return 0;
        s->display &= ~kDisplayDragged;
        Display(s);
        if (d && d->result == intptr_t(kAcceptGivenUp)) {
            AskCart(f, kAskPut, 0);
            if (!FrFrameIsValid(f))
                return 0;
        }
        s->state &= ~2u;
        return 0;
    }
    case FR_MSG_DRAG_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (d && d->result) {
            CursorFile(f, kCursorAccepted);
        } else {
            CursorFile(f, kCursorRefused);
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kCursorRefusedNamed, name);
            FrFrameSetCursorByName(f, name);
        }
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        Slot* s = SlotOf(msg);
        const u32 item = Payload(d);
        if (item != 0xFFFFFFFFu && item != IconItem(f) && Acceptable(s, d) && FrFrameIsValid(f)) {
            AskCart(f, kAskPut, item);
            if (!FrFrameIsValid(f))
                return 0;
        }
        if (FrFrameIsValid(f)) {
            s->display &= ~kDisplayHover;
            Display(s);
        }
        return 0;
    }
    case FR_MSG_DRAG_OVER: {
        Slot* s = SlotOf(msg);
        const bool on = wparam && AskCart(f, kAskLock, 0) == 0;
        if (!FrFrameIsValid(f))
            return 0;
        s->display = on ? s->display | kDisplayHover : s->display & ~kDisplayHover;
        Display(s);
        return 0;
    }
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (d && d->result && Acceptable(SlotOf(msg), d))
            *reinterpret_cast<i32*>(d->result) = i32(kAcceptTaken);
        return 0;
    }
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = kSlotSize;
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- inspection

namespace {
Cart* Inspect(FrHandle cart) {
    const auto it = s_carts.find(cart);
    return it == s_carts.end() ? nullptr : it->second;
}
}  // namespace

u32 GmTradeCartCount(FrHandle cart) {
    const Cart* c = Inspect(cart);
    return c ? c->count : 0;
}
u32 GmTradeCartFlags(FrHandle cart) {
    const Cart* c = Inspect(cart);
    return c ? c->flags : 0;
}
u32 GmTradeCartLock(FrHandle cart) {
    const Cart* c = Inspect(cart);
    return c ? c->lock : 0;
}
GmTradeCartEntry GmTradeCartSlot(FrHandle cart, u32 slot) {
    const Cart* c = Inspect(cart);
    if (!c || slot >= c->capacity)
        return {0, 0};
    const FrHandle icon = SlotFrame(c, slot);
    const u32 item = IconItem(icon);
    return {item, item ? IconQuantity(icon) : 0};
}
