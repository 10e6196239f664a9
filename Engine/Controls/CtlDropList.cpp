/*
 * Shows one chosen item in a field and opens a child list popup to choose another. Items arrive as
 * coded strings; each is sent for decoding under a tag, and the answer is matched by that tag,
 * appended to its item and followed by a sort and a new layout. Opening copies the items into
 * popup rows with the same indices, so a row that is hit serves directly as the selected index.
 * Sends, notices and text requests may destroy the frame, so many helpers return whether it
 * survived, and the procedure stops when it did not.
 */
#include "Engine/Controls/CtlDropList.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"

namespace {

constexpr u32 kTypeAheadMax = 32;
constexpr u32 kTypeAheadTimer = 0;
constexpr float kTypeAheadSeconds = 1.0f;
constexpr float kSquare = 16;  // the opener square at the field's right end
constexpr u32 kPopupStyle = FR_STYLE_POPUP | FR_STYLE_WINDOW | FR_STYLE_QUEUE_PARENT;

// One buffer holds both strings, and decoded is an offset so that it stays right when the buffer
// moves. A coded string of 3 words plus terminator fills slots 0 to 3, and decoded becomes 4 when
// the answer is appended. -1 means no answer yet.
struct Item {
    u32 tag = 0;
    i32 decoded = -1;
    u32 data = 0;
    TArray<char16_t> text;  // the coded string, terminated, then the decoded text
    u32 enabled = 1;

    const char16_t* Decoded() const { return decoded >= 0 ? text.Ptr() + decoded : nullptr; }
    const TextWord* Coded() const { return reinterpret_cast<const TextWord*>(text.Ptr()); }
};

// selected is an index into items, or -1 for none. Without a compare function no sorting takes
// place. metrics is asked for afresh at each opening, and heightLimit is the height offered when
// the popup is measured.
struct DropList {
    std::vector<Item> items;
    char16_t typed[kTypeAheadMax] = {};
    u32 typedCount = 0;
    float heightLimit = 2000;
    i32 selected = -1;
    CtlDropListCompare compare = nullptr;
    CtlDropListMetrics metrics{};
    FrHandle frame = 0;
    u32 style = 0;

    i32 Count() const { return i32(items.size()); }
};

// Tags are unique over every drop list so a late answer never lands elsewhere.
u32 g_nextTag = 0;

DropList* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<DropList*>(*msg->instance);
}

// Child 0 while it is open; a popup on its way out no longer counts.
FrHandle Popup(FrHandle frame) {
    const FrHandle p = FrFrameGetChild(frame, 0);
    return p && !FrFrameIsClosing(p) ? p : 0;
}

// Replaces the item's text and cuts it off from earlier requests: with the new tag, a late answer
// for the old text matches nothing.
void StoreCoded(Item& it, const TextWord* coded) {
    static_assert(sizeof(TextWord) == sizeof(char16_t));
    const u32 n = TextCodedLen(coded) + 1;
    it.text.SetChunk(128);
    it.text.SetCount(n);
    std::memcpy(it.text.Ptr(), coded, n * sizeof(char16_t));
    it.decoded = -1;
    it.tag = ++g_nextTag;
}

// The request goes out with a copy: an answer may arrive before it returns
// and grow the item's buffer.
bool Request(FrHandle frame, u32 tag, const Item& it) {
    std::vector<TextWord> coded(it.Coded(), it.Coded() + TextCodedLen(it.Coded()) + 1);
    FrFrameRequestText(frame, coded.data(), tag);
    return FrFrameIsValid(frame);
}

bool Add(DropList* d, const CtlDropListItem* item, u32 enabled) {
    ASSERT(item != nullptr);
    ASSERT_MSG(item->text != nullptr, "item without a text");
    Item it;
    StoreCoded(it, item->text);
    it.data = item->data;
    it.enabled = enabled;
    // The item must be in the list before the request goes out, because an answer during the call
    // is looked up by tag in d->items.
    d->items.push_back(std::move(it));
    const Item& added = d->items.back();
    return Request(d->frame, added.tag, added);
}

// With lastAllowed, -1 stands for the last item. On an empty list that gives 0 - 1 = -1, so a
// caller that indexes with the result has to test it.
i32 CheckIndex(const DropList* d, i32 index, bool lastAllowed) {
    if (lastAllowed && index == -1)
        return d->Count() - 1;
    ASSERT_MSG(index >= 0 && index < d->Count(), "item index out of range");
    return index;
}

// A non-zero answer of compare puts a before b. An item still waiting for its text is neither less
// nor greater than another; its answer sorts the list again.
bool Less(const DropList* d, const Item& a, const Item& b) {
    const char16_t* ta = a.Decoded();
    const char16_t* tb = b.Decoded();
    if (!ta || !tb)
        return false;
    return d->compare(ta, CtlStrLen(ta), tb, CtlStrLen(tb)) != 0;
}

// Any answer of the caller's function keeps the indices inside the range.
void QuickSort(DropList* d, i32 lo, i32 hi) {
    std::vector<Item>& v = d->items;
    // Each round parks the middle item at hi as the pivot, gathers the smaller items from lo on
    // and swaps the pivot in behind them. For lo 0 and hi 4 the pivot is item 2. Equal items may
    // change their order.
    while (lo < hi) {
        std::swap(v[size_t(lo + (hi - lo) / 2)], v[size_t(hi)]);
        i32 store = lo;
        for (i32 i = lo; i < hi; ++i)
            if (Less(d, v[size_t(i)], v[size_t(hi)]))
                std::swap(v[size_t(i)], v[size_t(store++)]);
        std::swap(v[size_t(store)], v[size_t(hi)]);
        // Recursing into the smaller side and looping on the larger keeps the recursion depth
        // within about log2 of the item count.
        if (store - lo < hi - store) {
            QuickSort(d, lo, store - 1);
            lo = store + 1;
        } else {
            QuickSort(d, store + 1, hi);
            hi = store - 1;
        }
    }
}

void Sort(DropList* d) {
    if (d->compare)
        QuickSort(d, 0, d->Count() - 1);
}

// The whole field in client coordinates, which start inside the margins. A field of 100 by 20 with
// margins of 2 at the left and 3 at the bottom gives left -2, bottom -3, right 98, top 17.
FrRect FieldRect(FrHandle frame) {
    FrSize size{0, 0};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    FrRect m{0, 0, 0, 0};
    FrFrameGetMargins(&m, frame);
    return FrRect{-m.left, -m.bottom, size.width - m.left, size.height - m.bottom};
}

// Under the field, or over it when the popup would reach below the root.
void Place(DropList* d) {
    const FrHandle popup = Popup(d->frame);
    if (!popup)
        return;
    const FrRect f = FieldRect(d->frame);
    const float width = f.right - f.left;
    FrSize wanted{0, 0};
    FrFrameMeasure(&wanted, popup, FrSize{width, d->heightLimit});
    if (!FrFrameIsValid(popup))
        return;
    const CtlDropListMetrics& m = d->metrics;
    const float x = f.left + m.dx;
    float y = f.bottom - wanted.height + m.below;
    // Heights grow upwards. If the field's bottom lies 40 above the root's, the popup wants 60 and
    // the metrics add nothing, the popup would start at -20, so it goes over the field.
    FrPoint inRoot{0, 0};
    FrFramePointToFrame(&inRoot, d->frame, FrPoint{x, y}, 0);
    if (inRoot.y < 0)
        y = f.top + m.above;
    FrFrameSetRect(popup, FrPoint{x, y}, FrSize{width - m.dx + m.dw, wanted.height});
}

void Relayout(FrHandle frame) {
    FrFrameInvalidateContent(frame);
    FrFrameUpdateLayout(frame);
}

// The highlight follows the pointer while no button is held.
u32 FollowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_MOUSE_MOVE) {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->held == 0) {
            // The row starts at -1, so a hit test that finds nothing passes -1 on to the select
            // message.
            CtlListHit hit{m->x, m->y, -1, -1};
            FrFrameSend(msg->frame, CTL_LIST_MSG_HIT_TEST, reinterpret_cast<FrParam>(&hit), 0);
            if (!FrFrameIsValid(msg->frame))
                return 0;
            FrFrameSend(msg->frame, CTL_LIST_MSG_SELECT, FrParam(hit.row), 0);
            if (!FrFrameIsValid(msg->frame))
                return 0;
        }
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The popup of a drop list without a skin: a list on an opaque black ground.
u32 PlainPopupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlListProc;
        break;
    case FR_MSG_PAINT:
        if (*reinterpret_cast<const u32*>(wparam) == 0) {
            auto* rec = reinterpret_cast<FrPaintLayerRecord*>(wparam);
            HGrModel model = nullptr;
            CtlAddColourQuad(msg->frame, rec->client, 0xFF000000u, rec->layer, &model);
            rec->model = model;
            return 0;
        }
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Returns false only if the drop list's own frame died; a popup that failed or vanished still
// gives true. hook is set when the open message asks: with CTL_DROP_KEYBOARD the frame then takes
// the character hook and the focus.
bool Open(DropList* d, bool hook) {
    const FrHandle frame = d->frame;
    ASSERT_MSG(!Popup(frame), "drop list opened twice");
    // Reset first, so that values from an earlier opening do not linger where the skin leaves a
    // field alone. A null popupProc selects the plain popup.
    d->metrics = CtlDropListMetrics{};
    FrFrameSend(frame, CTL_DROP_MSG_METRICS, 0, reinterpret_cast<FrParam>(&d->metrics));
    if (!FrFrameIsValid(frame))
        return false;
    const FrMsgProc proc = d->metrics.popupProc ? d->metrics.popupProc : PlainPopupProc;
    const FrHandle popup = FrFrameCreate(frame, kPopupStyle, 0, proc, 0, nullptr);
    if (!FrFrameIsValid(frame))
        return false;
    if (!FrFrameIsValid(popup))
        return true;
    FrFramePushProc(popup, FollowProc, 0);
    // Rows and items share their indices: copies of the coded strings go in,
    // since the popup's answers may come while the items move.
    std::vector<std::pair<std::vector<TextWord>, u32>> rows;
    for (const Item& it : d->items) {
        // A disabled item still becomes a row, or later rows would shift against their items; the
        // cell flag marks it unselectable.
        const u32 cellFlags = ((d->style & CTL_DROP_CENTRED) ? CTL_CELL_TEXT_WRAP : 0u) |
                              (it.enabled ? 0u : CTL_CELL_UNSELECTABLE);
        rows.emplace_back(std::vector<TextWord>(it.Coded(), it.Coded() + TextCodedLen(it.Coded()) + 1),
                          cellFlags);
    }
    for (auto& [coded, cellFlags] : rows) {
        CtlListCell c{};
        c.flags = CTL_CELL_TEXT | CTL_CELL_FLAGS;
        c.cellFlags = cellFlags;
        c.text = reinterpret_cast<char16_t*>(coded.data());
        FrFrameSend(popup, CTL_LIST_MSG_INSERT, reinterpret_cast<FrParam>(&c), 0);
        // An insert can run other code. If that closes or replaces the popup, the remaining rows
        // must not go to the old handle.
        if (!FrFrameIsValid(frame) || Popup(frame) != popup)
            return FrFrameIsValid(frame);
    }
    FrFrameSend(popup, CTL_LIST_MSG_SELECT, FrParam(d->selected), 0);
    if (!FrFrameIsValid(frame))
        return false;
    if (hook && (d->style & CTL_DROP_KEYBOARD)) {
        FrFrameAddCharHook(frame, 1);
        FrFrameSetFocus(frame);
        if (!FrFrameIsValid(frame))
            return false;
    }
    // Placing measures the popup, so it waits until the rows are in.
    Place(d);
    FrFrameInvalidateContent(frame);
    return FrFrameIsValid(frame);
}

// The popup's own notice of its end does the rest.
bool Close(FrHandle frame) {
    if (const FrHandle popup = Popup(frame))
        FrFrameDestroy(popup);
    return FrFrameIsValid(frame);
}

bool Select(DropList* d, i32 index, bool notify) {
    const FrHandle frame = d->frame;
    // Choosing the current item again changes nothing and sends no notice, even with notify set.
    if (index == d->selected)
        return true;
    d->selected = index;
    FrFrameInvalidateContent(frame);
    if (notify) {
        FrFrameNotifyParent(frame, CTL_DROP_SELECTED, FrParam(index), 0);
        if (!FrFrameIsValid(frame))
            return false;
    }
    // The popup is looked up after the notice, as the parent's handler may have closed it.
    if (const FrHandle popup = Popup(frame))
        FrFrameSend(popup, CTL_LIST_MSG_SELECT, FrParam(index), 0);
    return FrFrameIsValid(frame);
}

// Case-insensitive for the letters a key can type.
char16_t Fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

i32 TypeAhead(DropList* d, u32 key) {
    // A full buffer takes no more characters, but the timer still starts again. The count returns
    // to zero when the timer fires, so keys less than a second apart build one prefix.
    if (d->typedCount < kTypeAheadMax)
        d->typed[d->typedCount++] = key == 21 ? u' ' : char16_t(key);
    FrFrameKillTimer(d->frame, kTypeAheadTimer);
    FrFrameSetTimer(d->frame, kTypeAheadTimer, kTypeAheadSeconds);
    // Typing R then E picks the first item that starts with RE in either case: Red matches, while
    // a bare R is shorter than the prefix and is skipped. With no match the selection stays.
    for (i32 i = 0; i < d->Count(); ++i) {
        const char16_t* t = d->items[size_t(i)].Decoded();
        if (!t)
            continue;
        const u32 n = std::min(CtlStrLen(t), kTypeAheadMax);
        if (n < d->typedCount)
            continue;
        u32 k = 0;
        while (k < d->typedCount && Fold(t[k]) == Fold(d->typed[k]))
            ++k;
        if (k == d->typedCount)
            return i;
    }
    return d->selected;
}

// Returns whether the key was consumed; *alive tells whether the frame lived.
bool OnKey(DropList* d, u32 key, bool* alive) {
    const FrHandle frame = d->frame;
    const bool open = Popup(frame) != 0;
    i32 index = d->selected;
    bool consumed = false;
    if (key == 9 || key == 20 || key == 105) {
        if (!open)
            return false;
        *alive = Close(frame);
        return true;
    }
    if (key == 28 || key == 30) {
        // With the popup closed, keys 28 and 30 open it without moving the selection, while 29 and
        // 31 are left unconsumed.
        if (!open) {
            *alive = Open(d, false);
            if (*alive) {
                FrFrameNotifyParent(frame, CTL_DROP_OPENED, 0, 0);
                *alive = FrFrameIsValid(frame);
            }
            return true;
        }
        // Moves stop at the ends: from index 4 of 5 items, min(5, 4) stays 4, so no notice goes
        // out, yet the key counts as consumed.
        index = d->selected < 0 ? 0 : std::min(d->selected + 1, d->Count() - 1);
        consumed = true;
    } else if (key == 29 || key == 31) {
        if (!open)
            return false;
        index = d->selected < 0 ? d->Count() - 1 : std::max(d->selected - 1, 0);
        consumed = true;
    } else if ((d->style & CTL_DROP_KEYBOARD) && open) {
        index = TypeAhead(d, key);
        consumed = true;
    }
    if (index != d->selected)
        *alive = Select(d, index, true);
    return consumed;
}

// Pointer points are frame coordinates; the conversion goes by client areas.
FrPoint ToPopup(FrHandle frame, FrHandle popup, float x, float y) {
    FrRect from{0, 0, 0, 0}, to{0, 0, 0, 0};
    FrFrameGetMargins(&from, frame);
    FrFrameGetMargins(&to, popup);
    FrPoint p{0, 0};
    // Taking off this frame's margins gives a client point; after the conversion the popup's
    // margins are added to return to frame coordinates.
    FrFramePointToFrame(&p, frame, FrPoint{x - from.left, y - from.bottom}, popup);
    return FrPoint{p.x + to.left, p.y + to.bottom};
}

i32 PopupRowAt(FrHandle frame, FrHandle popup, float x, float y) {
    const FrPoint p = ToPopup(frame, popup, x, y);
    CtlListHit hit{p.x, p.y, -1, -1};
    FrFrameSend(popup, CTL_LIST_MSG_HIT_TEST, reinterpret_cast<FrParam>(&hit), 0);
    return hit.row;
}

bool OnPopupNotify(DropList* d, const FrNotifyRecord* n) {
    const FrHandle frame = d->frame;
    // The raw child is compared rather than Popup(), which hides a closing popup and could lose
    // the notice of its end.
    if (n->sender != FrFrameGetChild(frame, 0))
        return true;
    switch (n->code) {
    case FR_NOTIFY_CREATED:
        Relayout(frame);
        break;
    case FR_NOTIFY_DESTROYED:
        // The hook is released before the parent hears of the end, since its handler may open the
        // list again or destroy it.
        if (d->style & CTL_DROP_KEYBOARD)
            FrFrameRemoveCharHook(frame);
        FrFrameNotifyParent(frame, CTL_DROP_CLOSED, 0, 0);
        if (!FrFrameIsValid(frame))
            return false;
        Relayout(frame);
        break;
    case CTL_LIST_ACTIVATED:
    case CTL_LIST_CONTEXT: {
        const auto* p = reinterpret_cast<const CtlListRowPoint*>(n->first);
        if (p->row < 0 || p->row >= d->Count())
            break;
        if (!Select(d, p->row, true))
            return false;
        return Close(frame);
    }
    default:
        break;
    }
    return FrFrameIsValid(frame);
}

void OnTextReady(DropList* d, const FrTextReady* ready) {
    for (Item& it : d->items) {
        // An answer whose tag fits no item is dropped: the item was cleared or has been given a
        // new tag since.
        if (it.tag != ready->tag || it.text.Count() == 0)
            continue;
        ASSERT_MSG(it.decoded == -1, "text for an item that already has one");
        // The answer goes in behind the coded string and its terminator, so the old count is its
        // offset.
        it.decoded = i32(it.text.Count());
        const u32 n = CtlStrLen(ready->text) + 1;
        it.text.SetCount(it.text.Count() + n);
        std::memcpy(it.text.Ptr() + it.decoded, ready->text, n * sizeof(char16_t));
        // Sorting can move the items, after which this reference may name a different one; it must
        // not be used again, and the loop ends here.
        Sort(d);
        Relayout(d->frame);
        return;
    }
}

void OnLanguage(DropList* d) {
    const FrHandle frame = d->frame;
    std::vector<std::pair<u32, std::vector<TextWord>>> asks;
    for (Item& it : d->items) {
        // Cutting at the offset leaves the coded string and its terminator, which is what gets
        // asked for again. The new tag turns away answers in the old language.
        if (it.decoded > 0)
            it.text.Truncate(u32(it.decoded));
        it.decoded = -1;
        it.tag = ++g_nextTag;
        asks.emplace_back(it.tag, std::vector<TextWord>(it.Coded(), it.Coded() + it.text.Count()));
    }
    Relayout(frame);
    // The requests use copies made beforehand, because an answer during a request can sort
    // d->items and grow an item's buffer.
    for (auto& ask : asks) {
        FrFrameRequestText(frame, ask.second.data(), ask.first);
        if (!FrFrameIsValid(frame))
            return;
    }
}

void PaintPlain(FrHandle frame, bool open, FrPaintLayerRecord* rec) {
    FrSize size{0, 0};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    // The square is as wide as the field is high: at 100 by 20 the field part runs from 0 to 80
    // and the square from 80 to 100. A frame narrower than its height gets a field part of width
    // 0.
    const float side = size.height;
    HGrModel model = nullptr;
    CtlAddColourQuad(frame, FrRect{0, 0, std::max(size.width - side, 0.0f), size.height},
                     0xFF202020u, rec->layer, &model);
    rec->model = model;
    CtlAddColourQuad(frame, FrRect{std::max(size.width - side, 0.0f), 0, size.width, size.height},
                     open ? 0xFF8080FFu : 0xFF404040u, rec->layer, nullptr);
}

// Takes the widest decoded item, not just the selected one, and at least one line height. An item
// still waiting for its text counts after its answer has caused a new layout.
FrSize Measure(DropList* d, const FrMeasureRecord* r) {
    const float line = FrFrameGetFontHeight(d->frame);
    float width = line;
    const FrRect rect{0, 0, r->offeredWidth, r->offeredHeight};
    for (const Item& it : d->items)
        if (const char16_t* t = it.Decoded()) {
            FrSize size{0, 0};
            FrFrameMeasureText(&size, d->frame, t, CtlStrLen(t), &rect, 0, -1, 0, nullptr);
            width = std::max(width, size.width);
        }
    return FrSize{width, line};
}

void OnAttach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "second drop list object");
    // Memory and object are made in separate steps, so OnDetach has to call the destructor and
    // then MemFree; delete would not match.
    auto* d = new (MEMALLOC(sizeof(DropList), MEM_FLAG_ZERO)) DropList();
    *msg->instance = d;
    d->frame = msg->frame;
    d->style = msg->style;
    FrFrameSubscribe(msg->frame, FR_MSG_LANGUAGE);
    auto* texts = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
    // The creation parameter is a run of terminated coded strings closed by a further terminator:
    // t skips each string's length plus its terminator and stops at a zero word.
    if (texts)
        for (const TextWord* t = texts; *t; t += TextCodedLen(t) + 1) {
            Item it;
            StoreCoded(it, t);
            d->items.push_back(std::move(it));
        }
    d->selected = d->items.empty() ? -1 : 0;
    std::vector<std::pair<u32, std::vector<TextWord>>> asks;
    for (const Item& it : d->items)
        asks.emplace_back(it.tag, std::vector<TextWord>(it.Coded(), it.Coded() + it.text.Count()));
    // The instance and its items are in place before the first request, since an answer can come
    // at once.
    for (auto& ask : asks) {
        FrFrameRequestText(msg->frame, ask.second.data(), ask.first);
        if (!FrFrameIsValid(msg->frame))
            return;
    }
}

void OnDetach(const FrMessage* msg) {
    auto* d = CtlTakeInstance<DropList>(msg, "drop list without an object");
    FrFrameKillTimer(msg->frame, kTypeAheadTimer);
    d->~DropList();
    MemFree(d);
}

template <class T>
T* Arg(FrParam wparam) {
    auto* p = reinterpret_cast<T*>(wparam);
    ASSERT(p != nullptr);
    return p;
}

}  // namespace

// A break hands the message to CtlPassOn after the work here. An early return of 0 means that the
// message is finished or that the frame died, in which case its data must not be touched again.
u32 CtlDropListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_PAINT:
        if (*reinterpret_cast<const u32*>(wparam) == 0) {
            PaintPlain(frame, Popup(frame) != 0, reinterpret_cast<FrPaintLayerRecord*>(wparam));
            return 0;
        }
        break;
    case FR_MSG_PAINT_REQUEST: {
        const DropList* d = Data(msg);
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (d->selected >= 0 && d->selected < d->Count())
            if (const char16_t* t = d->items[size_t(d->selected)].Decoded()) {
                // The text goes out as a message of its own, so a skin can draw it differently;
                // the case for CTL_DROP_MSG_DRAW_TEXT below adds the plain record. Without a valid
                // selection or a decoded text nothing is sent.
                FrFrameSendDrawText(frame, CTL_DROP_MSG_DRAW_TEXT, t, CtlStrLen(t), p->client, 0,
                                    0, 0, nullptr, nullptr);
                if (!FrFrameIsValid(frame))
                    return 0;
            }
        break;
    }
    case FR_MSG_ATTACH:
        OnAttach(msg, wparam);
        break;
    case FR_MSG_DETACH:
        OnDetach(msg);
        break;
    case FR_MSG_ENABLE:
        // Disabling, hiding or losing the focus must not leave the popup open, so these three
        // messages close it before going on.
        if (!wparam && !Close(frame))
            return 0;
        break;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, kSquare, 0};
        return 0;
    case FR_MSG_KEY_DOWN: {
        auto* key = Arg<const FrKeyEvent>(wparam);
        bool alive = true;
        const bool consumed = OnKey(Data(msg), key->key, &alive);
        if (!alive)
            return 0;
        if (consumed)
            return 1;
        break;
    }
    case FR_MSG_FOCUS:
        if (!wparam && !Close(frame))
            return 0;
        FrFrameInvalidateContent(frame);
        break;
    case FR_MSG_MOUSE_DOWN: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0)
            break;
        // A press toggles the popup. Opening by press or key sends CTL_DROP_OPENED; the open
        // message does not.
        if (Popup(frame)) {
            if (!Close(frame))
                return 0;
        } else {
            if (!Open(Data(msg), false))
                return 0;
            FrFrameNotifyParent(frame, CTL_DROP_OPENED, 0, 0);
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        const FrHandle popup = Popup(frame);
        if (!popup || !(m->held & FR_MOUSE_LEFT))
            break;
        const i32 row = PopupRowAt(frame, popup, m->x, m->y);
        // Dragging moves the popup's highlight; d->selected waits for the release.
        if (FrFrameIsValid(popup))
            FrFrameSend(popup, CTL_LIST_MSG_SELECT, FrParam(row), 0);
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    }
    case FR_MSG_MOUSE_UP: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        const FrHandle popup = Popup(frame);
        if (m->button != 0 || !popup)
            break;
        // Press, drag and release picks a row in one stroke. A release that hits no row leaves the
        // popup open, so a plain click on the field can open it for a second click.
        const i32 row = PopupRowAt(frame, popup, m->x, m->y);
        if (!FrFrameIsValid(frame))
            return 0;
        DropList* d = Data(msg);
        if (row < 0 || row >= d->Count())
            break;
        if (!Select(d, row, true) || !Close(frame))
            return 0;
        break;
    }
    case FR_MSG_CHILD_NOTIFY:
        if (!OnPopupNotify(Data(msg), reinterpret_cast<const FrNotifyRecord*>(wparam)))
            return 0;
        break;
    case FR_MSG_SHOW:
        if (!wparam && !Close(frame))
            return 0;
        break;
    case FR_MSG_RESIZED:
        Place(Data(msg));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_MEASURE: {
        auto* r = Arg<const FrMeasureRecord>(wparam);
        *r->wanted = Measure(Data(msg), r);
        break;
    }
    case FR_MSG_FONT:
        Relayout(frame);
        break;
    case FR_MSG_TEXT_READY:
        OnTextReady(Data(msg), Arg<const FrTextReady>(wparam));
        break;
    case FR_MSG_TIMER:
        if (Arg<const FrTimerMessage>(wparam)->id == kTypeAheadTimer)
            Data(msg)->typedCount = 0;
        break;
    case FR_MSG_LANGUAGE:
        OnLanguage(Data(msg));
        break;
    case CTL_DROP_MSG_ADD:
    case CTL_DROP_MSG_ADD_DISABLED:
        if (!Add(Data(msg), Arg<const CtlDropListItem>(wparam), msg->id == CTL_DROP_MSG_ADD))
            return 0;
        break;
    case CTL_DROP_MSG_CLEAR: {
        // The popup goes first, since its rows stand for items that are about to be removed.
        if (!Close(frame))
            return 0;
        DropList* d = Data(msg);
        d->items.clear();
        d->selected = -1;
        Relayout(frame);
        break;
    }
    case CTL_DROP_MSG_CLOSE:
        if (!Close(frame))
            return 0;
        break;
    case CTL_DROP_MSG_GET_COUNT:
        *Arg<u32>(wparam) = u32(Data(msg)->Count());
        break;
    case CTL_DROP_MSG_GET_SELECTED:
        *Arg<u32>(wparam) = u32(Data(msg)->selected);
        break;
    case CTL_DROP_MSG_GET_TEXT: {
        auto* q = Arg<const CtlDropListText>(wparam);
        const DropList* d = Data(msg);
        const Item& it = d->items[size_t(CheckIndex(d, q->index, false))];
        if (q->capacity && q->buffer) {
            const char16_t* t = it.Decoded() ? it.Decoded() : u"";
            // One place is kept for the terminator: with capacity 4, Green comes back as Gre.
            const u32 n = std::min(CtlStrLen(t), q->capacity - 1);
            std::memcpy(q->buffer, t, n * sizeof(char16_t));
            q->buffer[n] = 0;
        }
        break;
    }
    case CTL_DROP_MSG_GET_DATA: {
        auto* q = Arg<CtlDropListData>(wparam);
        const DropList* d = Data(msg);
        q->data = d->items[size_t(CheckIndex(d, q->index, false))].data;
        break;
    }
    case CTL_DROP_MSG_OPEN:
        // The test keeps Open() from asserting on a list that is already open.
        if (!Popup(frame) && !Open(Data(msg), true))
            return 0;
        break;
    case CTL_DROP_MSG_SET_HEIGHT:
        Data(msg)->heightLimit = *Arg<const float>(wparam);
        Place(Data(msg));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case CTL_DROP_MSG_SELECT: {
        DropList* d = Data(msg);
        // -1 selects the last item, or means no selection on an empty list. The parent gets no
        // notice of a selection made by message.
        const i32 index = CheckIndex(d, i32(wparam), true);
        if (!Select(d, index, false))
            return 0;
        break;
    }
    case CTL_DROP_MSG_SET_COMPARE: {
        DropList* d = Data(msg);
        d->compare = reinterpret_cast<CtlDropListCompare>(wparam);
        // A null function stops later sorting and leaves the present order.
        if (d->compare) {
            Sort(d);
            Relayout(frame);
        }
        break;
    }
    case CTL_DROP_MSG_SET_DATA: {
        auto* q = Arg<const CtlDropListData>(wparam);
        DropList* d = Data(msg);
        const i32 index = CheckIndex(d, q->index, true);
        ASSERT_MSG(index >= 0, "item index out of range");
        d->items[size_t(index)].data = q->data;
        break;
    }
    case CTL_DROP_MSG_DRAW_TEXT:
        FrFrameAddTextRecord(frame, Arg<const FrTextDrawRecord>(wparam));
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void CtlDropListAddItem(FrHandle frame, const TextWord* text, u32 data) {
    ASSERT_MSG(text != nullptr, "item without a text");
    const CtlDropListItem item{text, data};
    FrFrameSend(frame, CTL_DROP_MSG_ADD, reinterpret_cast<FrParam>(&item), 0);
}

void CtlDropListAddDisabledItem(FrHandle frame, const TextWord* text, u32 data) {
    ASSERT_MSG(text != nullptr, "item without a text");
    const CtlDropListItem item{text, data};
    FrFrameSend(frame, CTL_DROP_MSG_ADD_DISABLED, reinterpret_cast<FrParam>(&item), 0);
}

u32 CtlDropListGetCount(FrHandle frame) {
    u32 n = 0;
    FrFrameSend(frame, CTL_DROP_MSG_GET_COUNT, reinterpret_cast<FrParam>(&n), 0);
    return n;
}

i32 CtlDropListGetSelection(FrHandle frame) {
    // The index travels as u32, and the cast back restores -1, which also stands if nothing
    // answers.
    u32 index = u32(-1);
    FrFrameSend(frame, CTL_DROP_MSG_GET_SELECTED, reinterpret_cast<FrParam>(&index), 0);
    return i32(index);
}

u32 CtlDropListIsOpen(FrHandle frame) {
    // Reads the child directly instead of sending a message; a popup that is closing counts as
    // closed.
    ASSERT_MSG(frame != 0, "drop list frame 0");
    return Popup(frame) ? 1 : 0;
}

void CtlDropListGetItemText(FrHandle frame, i32 index, u32 capacity, char16_t* buffer) {
    const CtlDropListText q{index, capacity, buffer};
    FrFrameSend(frame, CTL_DROP_MSG_GET_TEXT, reinterpret_cast<FrParam>(&q), 0);
}

void CtlDropListOpen(FrHandle frame) {
    FrFrameSend(frame, CTL_DROP_MSG_OPEN, 0, 0);
}

void CtlDropListClose(FrHandle frame) {
    FrFrameSend(frame, CTL_DROP_MSG_CLOSE, 0, 0);
}

void CtlDropListSetPopupHeight(FrHandle frame, float height) {
    FrFrameSend(frame, CTL_DROP_MSG_SET_HEIGHT, reinterpret_cast<FrParam>(&height), 0);
}

// The index must name an item: -1 for the last one works in CtlDropListSetItemData but not here.
u32 CtlDropListGetItemData(FrHandle frame, i32 index) {
    CtlDropListData q{index, 0};
    FrFrameSend(frame, CTL_DROP_MSG_GET_DATA, reinterpret_cast<FrParam>(&q), 0);
    return q.data;
}

void CtlDropListSetItemData(FrHandle frame, i32 index, u32 data) {
    const CtlDropListData q{index, data};
    FrFrameSend(frame, CTL_DROP_MSG_SET_DATA, reinterpret_cast<FrParam>(&q), 0);
}
