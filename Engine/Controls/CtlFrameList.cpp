/*
 * Implements a container that stacks its child frames from top to bottom, and a second procedure
 * that adds a single selection on top of it. The child frames are the items and their sibling
 * order is the list order, so there is no separate array to keep in step; items are looked up by
 * child id. The selecting procedure names the plain one as its base, reacts to a message first and
 * then passes it on through FrFrameDefProc. The functions at the end only pack their arguments
 * into those messages. Sends and notices can destroy the list, so handles are kept in locals and
 * tested before state is used again.
 */
#include "Engine/Controls/CtlFrameList.h"

#include <algorithm>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u32 kItemStyle = FR_STYLE_QUEUE_PARENT | FR_STYLE_LAYOUT_PARENT;
constexpr u32 kFirst = 1, kLast = 3, kNext = 5, kPrev = 6;  // creation order

// The three functions start as null, and null selects the built-in behaviour: stacked layout,
// summed heights, and items left in the order they were added or moved to.
struct CtlFrameListData {
    FrHandle frame;
    CtlFrameListLayoutFn layout;
    CtlFrameListMeasureFn measure;
    CtlFrameListCompareFn compare;
};

// `id` has a meaning only while `has` is set, which lets an item with id 0 be selected. Clear
// leaves the old id in place and resets just `has`.
struct CtlFrameListSelectData {
    FrHandle frame;
    u32 has;
    u32 id;
};

[[noreturn]] void Fatal(const char* what, int line) {
    AssertFatal(what, "CtlFrameList.cpp", line);
}

CtlFrameListData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlFrameListData*>(*msg->instance);
}

FrHandle First(FrHandle list) {
    return FrFrameGetRelative(list, kFirst, 0);
}
FrHandle Last(FrHandle list) {
    return FrFrameGetRelative(list, kLast, 0);
}
FrHandle Next(FrHandle list, FrHandle item) {
    return FrFrameGetRelative(list, kNext, item);
}
FrHandle Prev(FrHandle list, FrHandle item) {
    return FrFrameGetRelative(list, kPrev, item);
}

FrHandle Item(FrHandle list, u32 id) {
    return FrFrameGetChild(list, id);
}
// For requests where an unknown id is a caller's error: it ends the program instead of returning 0
// as Item does.
FrHandle MustItem(FrHandle list, u32 id) {
    const FrHandle item = Item(list, id);
    if (!item)
        Fatal("no item of this id", __LINE__);
    return item;
}

// Takes a snapshot of the items in list order. Hidden items are left out, and so take no space,
// unless the style keeps their places.
void Collect(FrHandle list, u32 style, TArray<FrHandle>* items) {
    items->SetChunk(64);
    items->Reserve(50);
    for (FrHandle f = First(list); f; f = Next(list, f))
        if ((style & CTL_FRAMELIST_KEEP_HIDDEN) || FrFrameIsShown(f))
            items->Push(f);
}

void Layout(const FrMessage* msg, const FrSizeRecord* r) {
    const CtlFrameListData* d = Data(msg);
    TArray<FrHandle> items;
    Collect(msg->frame, msg->style, &items);
    // A custom function replaces the built-in placement completely and gets the same filtered
    // items.
    if (d->layout) {
        d->layout(&items, r);
        return;
    }
    const float w = r->clientWidth;
    // The y axis points up, so placement starts at the client height and goes down. In a client
    // 100 high, items 20 and 30 high get their lower edges at 80 and 50.
    float y = r->clientHeight;
    for (FrHandle item : items) {
        // Measuring or moving one item runs its code, which can destroy another one in the
        // snapshot.
        if (!FrFrameIsValid(item))
            continue;
        FrSize size{0, 0};
        FrFrameMeasure(&size, item, {w, 0});
        y -= size.height;
        // Each item gets the full client width, whatever width it measured.
        FrFrameSetRect(item, {0, y}, {w, size.height});
    }
}

void Measure(const FrMessage* msg, const FrMeasureRecord* r) {
    const CtlFrameListData* d = Data(msg);
    TArray<FrHandle> items;
    Collect(msg->frame, msg->style, &items);
    if (d->measure) {
        d->measure(&items, r);
        return;
    }
    FrSize total{0, 0};
    for (FrHandle item : items) {
        FrSize size{0, 0};
        FrFrameMeasure(&size, item, {r->offeredWidth, 0});
        total.width = std::max(total.width, size.width);
        total.height += size.height;
    }
    // Heights add up, while the width is either the widest item's or the offered one. Items of 40
    // by 20 and 70 by 30 in an offer of 200 want 70 by 50 with the style and 200 by 50 without it.
    if (!(msg->style & CTL_FRAMELIST_WIDEST))
        total.width = r->offeredWidth;
    *r->wanted = total;
}

// Bottom-up merge sort on the child order, moving frames; equal items keep
// their order.
void Sort(FrHandle list, CtlFrameListCompareFn compare) {
    if (!compare)
        Fatal("sorting without a comparator", __LINE__);
    bool moved = false;
    for (u32 width = 1;; width *= 2) {
        u32 pairs = 0;
        FrHandle p = First(list);
        while (p) {
            // p starts the left run and q the right one; r is the frame after both, found before
            // anything moves, so it stays a valid end mark and the start of the next pair.
            FrHandle q = p;
            for (u32 i = 0; i < width && q; ++i)
                q = Next(list, q);
            FrHandle r = q;
            for (u32 i = 0; i < width && r; ++i)
                r = Next(list, r);
            ++pairs;
            // The left run is used up when p reaches q, because frames taken from the right run
            // are put in front of p.
            while (q != r && p != q) {
                if (compare(p, q)) {
                    // The successor is read first, as q has a different one after the move. For 3,
                    // 1, 2 in rising order the first pass gives 1, 3, 2 and the second moves 2
                    // before 3.
                    const FrHandle after = Next(list, q);
                    FrFrameMoveSibling(q, CTL_FRAMELIST_BEFORE, p);
                    moved = true;
                    q = after;
                } else {
                    p = Next(list, p);
                }
            }
            p = r;
        }
        // A pass that needed one pair or none has merged the whole list; this also ends the loop
        // for an empty list.
        if (pairs <= 1)
            break;
    }
    if (moved)
        FrFrameQueueLayout(list);
}

// Puts one item in its place, provided the others are already in order. It tries forwards first
// and goes back only if the item did not have to move forwards. In 1, 5, 3, 4 the item 5 passes 3
// and 4 and is moved once, after 4. Equal neighbours are not passed.
void Resort(FrHandle list, FrHandle item, CtlFrameListCompareFn compare) {
    FrHandle n = Next(list, item);
    if (n && compare(item, n)) {
        FrHandle passed = n;
        for (n = Next(list, n); n && compare(item, n); n = Next(list, n))
            passed = n;
        FrFrameMoveSibling(item, CTL_FRAMELIST_AFTER, passed);
        FrFrameQueueLayout(list);
        return;
    }
    FrHandle r = Prev(list, item);
    if (r && compare(r, item)) {
        FrHandle passed = r;
        for (r = Prev(list, r); r && compare(r, item); r = Prev(list, r))
            passed = r;
        FrFrameMoveSibling(item, CTL_FRAMELIST_BEFORE, passed);
        FrFrameQueueLayout(list);
    }
}

// A new item starts last; the ends are tried before a walk.
void PlaceNew(FrHandle list, FrHandle item, CtlFrameListCompareFn compare) {
    const FrHandle first = First(list);
    // If the item need not come after the first one, it becomes the new first; this includes a
    // tie. An only child is its own first and last, so it falls through to Resort, which finds no
    // neighbours.
    if (first && first != item && !compare(item, first)) {
        FrFrameMoveSibling(item, CTL_FRAMELIST_BEFORE, first);
        FrFrameQueueLayout(list);
        return;
    }
    const FrHandle last = Last(list);
    if (last && last != item && !compare(last, item)) {
        FrFrameMoveSibling(item, CTL_FRAMELIST_AFTER, last);
        FrFrameQueueLayout(list);
        return;
    }
    Resort(list, item, compare);
}

// Finds a neighbour or an end of the list and fills whichever result pointers are not null. If
// nothing is found both results are 0, so a caller with an item of id 0 must look at the handle.
void Relative(FrHandle list, const CtlFrameListRelative* r, bool shownOnly) {
    ASSERT_MSG(r != nullptr, "CtlFrameList.cpp");
    FrHandle found = 0;
    switch (r->mode) {
    case CTL_FRAMELIST_AFTER:
    case CTL_FRAMELIST_BEFORE: {
        const FrHandle from = MustItem(list, r->id);
        const bool after = r->mode == CTL_FRAMELIST_AFTER;
        found = after ? Next(list, from) : Prev(list, from);
        // Hidden frames are stepped over in the direction of the search until a shown one or the
        // end is reached.
        while (shownOnly && found && !FrFrameIsShown(found))
            found = after ? Next(list, found) : Prev(list, found);
        break;
    }
    case CTL_FRAMELIST_FIRST:
    case CTL_FRAMELIST_LAST: {
        const bool first = r->mode == CTL_FRAMELIST_FIRST;
        found = first ? First(list) : Last(list);
        while (shownOnly && found && !FrFrameIsShown(found))
            found = first ? Next(list, found) : Prev(list, found);
        break;
    }
    default:
        Fatal("unknown relation mode", __LINE__);
    }
    if (r->item)
        *r->item = found;
    if (r->itemId)
        *r->itemId = found ? FrFrameGetId(found) : 0;
}

// Moves an item by hand without asking the comparator, so a later sort can undo it. `other` is
// read only for the before and after modes.
void Move(FrHandle list, const CtlFrameListMove* m) {
    ASSERT_MSG(m != nullptr, "CtlFrameList.cpp");
    const FrHandle item = MustItem(list, m->id);
    switch (m->mode) {
    case CTL_FRAMELIST_AFTER:
    case CTL_FRAMELIST_BEFORE:
        FrFrameMoveSibling(item, m->mode, MustItem(list, m->other));
        break;
    case CTL_FRAMELIST_FIRST:
        FrFrameMoveSibling(item, CTL_FRAMELIST_BEFORE, First(list));
        break;
    case CTL_FRAMELIST_LAST:
        FrFrameMoveSibling(item, CTL_FRAMELIST_AFTER, Last(list));
        break;
    default:
        Fatal("unknown move mode", __LINE__);
    }
    FrFrameQueueLayout(list);
}

template <typename T>
T* Out(FrParam p) {
    auto* out = reinterpret_cast<T*>(p);
    ASSERT_MSG(out != nullptr, "CtlFrameList.cpp");
    return out;
}

// ---------------------------------------------------------------- selection

CtlFrameListSelectData* SelData(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlFrameListSelectData*>(*msg->instance);
}

// Tells the item first and the list's parent second. The item must still exist, which is why the
// messages that remove items call this before the base destroys them.
void Clear(CtlFrameListSelectData* d) {
    if (!d->has)
        return;
    // Reset before the sends, so that a handler asking for the selection sees none and a nested
    // Clear returns at once.
    d->has = 0;
    // The handler can destroy the list and free `d`, so the handle is copied while `d` is still
    // valid.
    const FrHandle list = d->frame;
    FrFrameSend(MustItem(list, d->id), CTL_FRAMELIST_ITEM_DESELECTED, 0, 0);
    if (FrFrameIsValid(list))
        FrFrameNotifyParent(list, CTL_FRAMELIST_DESELECTED, d->id, 0);
}

// Selecting the current item again sends nothing. Otherwise the old item's deselection is fully
// reported before the new selection is, so the parent sees the two in that order.
void Select(CtlFrameListSelectData* d, u32 id) {
    if (d->has && d->id == id)
        return;
    const FrHandle list = d->frame;
    Clear(d);
    if (!FrFrameIsValid(list))
        return;
    // Stored before the messages, so that handlers of the selected notice can already query the
    // new selection.
    d->has = 1;
    d->id = id;
    const FrHandle item = MustItem(list, id);
    if (!FrFrameIsShown(item))
        Fatal("selecting a hidden item", __LINE__);
    FrFrameSend(item, CTL_FRAMELIST_ITEM_SELECTED, 0, 0);
    if (FrFrameIsValid(list))
        FrFrameNotifyParent(list, CTL_FRAMELIST_SELECTED, id, 0);
}

// The selected item goes away: its neighbour takes the selection, or none.
void LoseSelected(const FrMessage* msg, CtlFrameListSelectData* d) {
    const FrHandle list = d->frame;
    if (msg->style & CTL_FRAMELIST_SELECT_NEIGHBOUR) {
        const FrHandle item = Item(list, d->id);
        FrHandle other = 0;
        for (FrHandle f = item ? Next(list, item) : 0; f && !other; f = Next(list, f))
            if (FrFrameIsShown(f))
                other = f;
        for (FrHandle f = item ? Prev(list, item) : 0; f && !other; f = Prev(list, f))
            if (FrFrameIsShown(f))
                other = f;
        if (other) {
            Select(d, FrFrameGetId(other));
            return;
        }
    }
    Clear(d);
}

}  // namespace

u32 CtlFrameListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle list = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second frame list instance");
        // Zeroed memory gives the null functions that stand for the built-in behaviour.
        auto* d = static_cast<CtlFrameListData*>(MEMALLOC(sizeof(CtlFrameListData), MEM_FLAG_ZERO));
        d->frame = list;
        *msg->instance = d;
        return 0;
    }
    case FR_MSG_DETACH: {
        auto* d = static_cast<CtlFrameListData*>(*msg->instance);
        ASSERT_MSG(d, "frame list without an instance");
        *msg->instance = nullptr;
        MemFree(d);
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Passes class-specific notices on with the item's handle and id, so the parent can tell
        // which item spoke; lower codes stop here. The note lives on the stack and is valid only
        // during the call.
        if (n->code >= FR_NOTIFY_CLASS_FIRST) {
            const CtlFrameListNote note{n->sender, n->senderId, n->code, n->first, n->second};
            FrFrameNotifyParent(list, CTL_FRAMELIST_ITEM_NOTE, reinterpret_cast<FrParam>(&note), 0);
        }
        return 0;
    }
    case FR_MSG_RESIZED:
        Layout(msg, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    case CTL_FRAMELIST_MSG_CLEAR:
        FrFrameDestroyChildren(list);
        return 0;
    case CTL_FRAMELIST_MSG_ADD: {
        auto* rec = reinterpret_cast<const CtlFrameListItem*>(wparam);
        ASSERT_MSG(rec != nullptr, "CtlFrameList.cpp");
        const FrHandle item =
            FrFrameCreate(list, rec->style | kItemStyle, rec->id, rec->proc, rec->param, nullptr);
        // The handle is handed out even if the item has already destroyed itself while being
        // created, so the caller should test it.
        if (lparam)
            *reinterpret_cast<FrHandle*>(lparam) = item;
        // Creating the item runs its procedure, which can destroy the item or the list; the
        // instance data may be read only after both are known to exist.
        if (item && FrFrameIsValid(item) && FrFrameIsValid(list)) {
            if (CtlFrameListCompareFn compare = Data(msg)->compare)
                PlaceNew(list, item, compare);
        }
        return 0;
    }
    case CTL_FRAMELIST_MSG_REMOVE:
        FrFrameDestroy(MustItem(list, u32(wparam)));
        return 0;
    case CTL_FRAMELIST_MSG_RELATIVE:
    case CTL_FRAMELIST_MSG_RELATIVE_SHOWN:
        Relative(list, reinterpret_cast<const CtlFrameListRelative*>(wparam),
                 msg->id == CTL_FRAMELIST_MSG_RELATIVE_SHOWN);
        return 0;
    case CTL_FRAMELIST_MSG_GET_ITEM:
        *Out<FrHandle>(lparam) = Item(list, u32(wparam));
        return 0;
    case CTL_FRAMELIST_MSG_GET_RECT: {
        FrRect* out = Out<FrRect>(lparam);
        const FrHandle item = MustItem(list, u32(wparam));
        FrPoint pos{0, 0};
        FrSize size{0, 0};
        FrFrameGetGeometry(item, &pos, &size, nullptr, nullptr);
        FrPoint root{0, 0};
        // Only the corner is converted from the list's coordinates; the size is added to it
        // unchanged.
        FrFramePointToFrame(&root, list, pos, 0);
        *out = FrRect{root.x, root.y, root.x + size.width, root.y + size.height};
        return 0;
    }
    case CTL_FRAMELIST_MSG_IS_EMPTY:
        *Out<u32>(lparam) = First(list) ? 0 : 1;
        return 0;
    case CTL_FRAMELIST_MSG_IS_SHOWN: {
        u32* out = Out<u32>(lparam);
        *out = FrFrameIsShown(MustItem(list, u32(wparam))) ? 1 : 0;
        return 0;
    }
    case CTL_FRAMELIST_MSG_MOVE:
        Move(list, reinterpret_cast<const CtlFrameListMove*>(wparam));
        return 0;
    case CTL_FRAMELIST_MSG_SORT:
        // Without a comparator the request is ignored here, because Sort itself treats a missing
        // one as fatal.
        if (Data(msg)->compare)
            Sort(list, Data(msg)->compare);
        return 0;
    case CTL_FRAMELIST_MSG_RESORT: {
        const FrHandle item = MustItem(list, u32(wparam));
        if (CtlFrameListCompareFn compare = Data(msg)->compare)
            Resort(list, item, compare);
        return 0;
    }
    case CTL_FRAMELIST_MSG_SET_LAYOUT: {
        CtlFrameListData* d = Data(msg);
        auto fn = reinterpret_cast<CtlFrameListLayoutFn>(wparam);
        // Setting the same function again does not cause a new layout.
        if (fn != d->layout) {
            d->layout = fn;
            FrFrameQueueLayout(list);
        }
        return 0;
    }
    case CTL_FRAMELIST_MSG_SET_MEASURE: {
        CtlFrameListData* d = Data(msg);
        auto fn = reinterpret_cast<CtlFrameListMeasureFn>(wparam);
        if (fn != d->measure) {
            d->measure = fn;
            FrFrameUpdateLayout(list);
        }
        return 0;
    }
    case CTL_FRAMELIST_MSG_SET_COMPARE: {
        CtlFrameListData* d = Data(msg);
        auto fn = reinterpret_cast<CtlFrameListCompareFn>(wparam);
        if (fn != d->compare) {
            d->compare = fn;
            // A new comparator sorts the present items at once, which Resort and PlaceNew need as
            // their starting point. Null stops sorting and leaves the order as it stands.
            if (fn)
                Sort(list, fn);
        }
        return 0;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        auto* s = reinterpret_cast<const CtlFrameListShow*>(wparam);
        ASSERT_MSG(s != nullptr, "CtlFrameList.cpp");
        const FrHandle item = MustItem(list, s->id);
        // The shown state is read before and after, so a request that changes nothing causes no
        // layout.
        const u32 before = FrFrameIsShown(item) ? 1 : 0;
        FrFrameShow(item, s->shown ? 1 : 0);
        const u32 after = FrFrameIsShown(item) ? 1 : 0;
        // When hidden items keep their places, showing or hiding one moves nothing. Otherwise both
        // the total size and the positions change.
        if (!(msg->style & CTL_FRAMELIST_KEEP_HIDDEN) && before != after) {
            FrFrameUpdateLayout(list);
            FrFrameQueueLayout(list);
        }
        return 0;
    }
    default:
        break;
    }
    // Messages the list does not own keep the framework's handling.
    if (list && !FrFrameIsValid(list))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 CtlFrameListSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle list = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // Makes the plain list the base, so messages that leave this switch by `break` go on to
        // it.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlFrameListProc;
        break;
    case FR_MSG_ATTACH: {
        // The attach message goes on to the plain list, which makes the same check, so each
        // procedure depends on having an instance slot of its own.
        ASSERT_MSG(!*msg->instance, "second selectable list instance");
        auto* d = static_cast<CtlFrameListSelectData*>(
            MEMALLOC(sizeof(CtlFrameListSelectData), MEM_FLAG_ZERO));
        d->frame = list;
        *msg->instance = d;
        break;
    }
    case FR_MSG_DETACH: {
        auto* d = static_cast<CtlFrameListSelectData*>(*msg->instance);
        ASSERT_MSG(d, "selectable list without an instance");
        *msg->instance = nullptr;
        MemFree(d);
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        CtlFrameListSelectData* d = SelData(msg);
        // Code 7 from an item selects it, and code 6 from the selected item gives the selection
        // up. Both end here and are not passed to the base as item notes.
        if (n->code == 7) {
            Select(d, n->senderId);
            return 0;
        }
        if (n->code == 6) {
            if (d->has && d->id == n->senderId)
                LoseSelected(msg, d);
            return 0;
        }
        break;
    }
    case CTL_FRAMELIST_MSG_CLEAR:
        // Deselection comes first because it sends a message to the item, which the base is about
        // to destroy.
        Clear(SelData(msg));
        if (!FrFrameIsValid(list))
            return 0;
        break;
    case CTL_FRAMELIST_MSG_ADD: {
        // The base runs first, since the item must exist before it can be selected.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(list))
            return r;
        // First and last being the same frame means the list holds exactly one item, so later
        // additions do not disturb the selection.
        if ((msg->style & CTL_FRAMELIST_SELECT_FIRST) && First(list) && First(list) == Last(list))
            Select(SelData(msg), FrFrameGetId(First(list)));
        return r;
    }
    case CTL_FRAMELIST_MSG_REMOVE: {
        CtlFrameListSelectData* d = SelData(msg);
        // Done while the item is still a child: its neighbours are found from its position, and it
        // still has to receive its deselection.
        if (d->has && d->id == u32(wparam))
            LoseSelected(msg, d);
        if (!FrFrameIsValid(list))
            return 0;
        break;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        auto* s = reinterpret_cast<const CtlFrameListShow*>(wparam);
        ASSERT_MSG(s != nullptr, "CtlFrameList.cpp");
        CtlFrameListSelectData* d = SelData(msg);
        // The selection leaves the item before the base hides it, keeping the rule that the
        // selected item is shown.
        if (!s->shown && d->has && d->id == s->id)
            LoseSelected(msg, d);
        if (!FrFrameIsValid(list))
            return 0;
        break;
    }
    case CTL_FRAMELIST_MSG_CLEAR_SELECTION:
        Clear(SelData(msg));
        return 0;
    case CTL_FRAMELIST_MSG_GET_SELECTION: {
        const CtlFrameListSelectData* d = SelData(msg);
        *Out<CtlFrameListSelection>(lparam) = CtlFrameListSelection{d->has, d->has ? d->id : 0};
        return 0;
    }
    case CTL_FRAMELIST_MSG_SELECT:
        Select(SelData(msg), u32(wparam));
        return 0;
    default:
        break;
    }
    if (list && !FrFrameIsValid(list))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// The result stays 0 if the message is not answered or no item could be created.
FrHandle CtlFrameListAddItem(FrHandle list, const CtlFrameListItem* item) {
    FrHandle out = 0;
    FrFrameSend(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<FrParam>(item),
                reinterpret_cast<FrParam>(&out));
    return out;
}
// `id` counts only for the before and after modes, and either result pointer may be null if the
// caller does not need it.
void CtlFrameListGetRelative(FrHandle list, u32 mode, u32 id, FrHandle* item, u32* itemId) {
    CtlFrameListRelative r{mode, id, item, itemId};
    FrFrameSend(list, CTL_FRAMELIST_MSG_RELATIVE, reinterpret_cast<FrParam>(&r), 0);
}
void CtlFrameListGetRelativeShown(FrHandle list, u32 mode, u32 id, FrHandle* item, u32* itemId) {
    CtlFrameListRelative r{mode, id, item, itemId};
    FrFrameSend(list, CTL_FRAMELIST_MSG_RELATIVE_SHOWN, reinterpret_cast<FrParam>(&r), 0);
}
FrHandle CtlFrameListGetItem(FrHandle list, u32 id) {
    FrHandle out = 0;
    FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, id, reinterpret_cast<FrParam>(&out));
    return out;
}
void CtlFrameListGetItemRect(FrHandle list, u32 id, FrRect* out) {
    ASSERT(out != nullptr);
    *out = FrRect{0, 0, 0, 0};
    FrFrameSend(list, CTL_FRAMELIST_MSG_GET_RECT, id, reinterpret_cast<FrParam>(out));
}
u32 CtlFrameListIsEmpty(FrHandle list) {
    u32 out = 0;
    FrFrameSend(list, CTL_FRAMELIST_MSG_IS_EMPTY, 0, reinterpret_cast<FrParam>(&out));
    return out;
}
u32 CtlFrameListIsItemShown(FrHandle list, u32 id) {
    u32 out = 0;
    FrFrameSend(list, CTL_FRAMELIST_MSG_IS_SHOWN, id, reinterpret_cast<FrParam>(&out));
    return out;
}
void CtlFrameListMoveItem(FrHandle list, u32 id, u32 mode, u32 other) {
    CtlFrameListMove m{id, mode, other};
    FrFrameSend(list, CTL_FRAMELIST_MSG_MOVE, reinterpret_cast<FrParam>(&m), 0);
}
void CtlFrameListSort(FrHandle list) {
    FrFrameSend(list, CTL_FRAMELIST_MSG_SORT, 0, 0);
}
// Call this after the data an item is sorted by has changed. It corrects one item only; after
// changing several, use the full sort.
void CtlFrameListResortItem(FrHandle list, u32 id) {
    FrFrameSend(list, CTL_FRAMELIST_MSG_RESORT, id, 0);
}
void CtlFrameListSetLayoutProc(FrHandle list, CtlFrameListLayoutFn fn) {
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(fn), 0);
}
void CtlFrameListSetComparator(FrHandle list, CtlFrameListCompareFn fn) {
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_COMPARE, reinterpret_cast<FrParam>(fn), 0);
}
void CtlFrameListShowItem(FrHandle list, u32 id, u32 shown) {
    CtlFrameListShow s{id, shown};
    FrFrameSend(list, CTL_FRAMELIST_MSG_SHOW_ITEM, reinterpret_cast<FrParam>(&s), 0);
}
void CtlFrameListClearSelection(FrHandle list) {
    FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR_SELECTION, 0, 0);
}
// The return value says whether anything is selected. An id of 0 alone does not, since it is also
// stored when there is no selection.
u32 CtlFrameListGetSelection(FrHandle list, u32* id) {
    ASSERT(id != nullptr);
    CtlFrameListSelection s{0, 0};
    FrFrameSend(list, CTL_FRAMELIST_MSG_GET_SELECTION, 0, reinterpret_cast<FrParam>(&s));
    *id = s.id;
    return s.has;
}
void CtlFrameListSelect(FrHandle list, u32 id) {
    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, id, 0);
}
