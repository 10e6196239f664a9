// The window registry: window frames in activation order, bottom first.
// The tooltip window and the drag image stay above every ordinary window.
#include <cstddef>
#include <new>

#include "Engine/Frame/FrRecord.h"

struct FrWindowRecord {
    FrRelation* relation;
    ListLink link;
    bool leaving;  // the dying window is being told of its deactivation
};

namespace {

TList<FrWindowRecord> s_order;
FrFrameRecord* s_dragImage = nullptr;

void OrderInit() {
    if (s_order.LinkOffset() == LIST_OFFSET_UNSET)
        s_order.SetLinkOffset(i32(offsetof(FrWindowRecord, link)));
}

FrFrameRecord* RecordOf(FrWindowRecord* w) {
    return w ? w->relation->record : nullptr;
}

bool IsTooltipWindow(const FrFrameRecord* rec) {
    const FrRelation* rel = &rec->relation;
    return rel->parent && !rel->parent->parent && rel->id == 0xFFFFFFFFu;
}

// Puts `w` directly above the highest window that is none of `w` and the
// frames the filter passes over; leaves the order alone when there is none.
template <class Skip>
bool RaiseAboveHighest(FrWindowRecord* w, Skip skip) {
    for (FrWindowRecord* o = s_order.Tail(); o; o = s_order.Prev(o)) {
        if (o == w || skip(RecordOf(o)))
            continue;
        if (s_order.Next(o) == w)
            return false;
        s_order.Unlink(w);
        s_order.Insert(w, LIST_LINK_AFTER, o);
        return true;
    }
    return false;
}

// Steps after the deactivation of the old top window.
void Raise(FrFrameRecord* rec) {
    FrHandle h = rec->chain.handle;
    if (!FrHandleIsValid(h) || !rec->relation.window)
        return;
    FrWindowRecord* w = rec->relation.window;
    ASSERT_MSG(!s_order.IsEmpty(), "activating in an empty window list");
    bool moved;
    if (IsTooltipWindow(rec)) {
        moved = s_order.Tail() != w;
        if (moved) {
            s_order.Unlink(w);
            s_order.InsertTail(w);
        }
    } else if (rec == s_dragImage) {
        moved = RaiseAboveHighest(w, [](FrFrameRecord* o) { return IsTooltipWindow(o); });
    } else {
        moved = RaiseAboveHighest(
            w, [](FrFrameRecord* o) { return IsTooltipWindow(o) || o == s_dragImage; });
    }
    FrMsgSendTop(rec, FR_MSG_ACTIVATE, 1, 0);
    if (moved)
        FrRenderListInvalidate();
}

}  // namespace

void FrActivateWindow(FrFrameRecord* rec) {
    OrderInit();
    FrHandle h = rec ? rec->chain.handle : 0;
    if (FrFrameRecord* top = RecordOf(s_order.Tail()))
        FrMsgSendTop(top, FR_MSG_ACTIVATE, 0, 0);
    if (rec && FrHandleIsValid(h))
        Raise(rec);
}

void FrWindowOnStyle(FrFrameRecord* rec) {
    if (!(rec->style & FR_STYLE_WINDOW))
        return;
    OrderInit();
    // The old top window hears first, while the new one is not yet on top.
    FrHandle h = rec->chain.handle;
    if (FrFrameRecord* top = RecordOf(s_order.Tail()))
        FrMsgSendTop(top, FR_MSG_ACTIVATE, 0, 0);
    if (!FrHandleIsValid(h))
        return;
    auto* w = new (MEMALLOC(sizeof(FrWindowRecord), MEM_FLAG_ZERO)) FrWindowRecord();
    w->relation = &rec->relation;
    rec->relation.window = w;
    s_order.InsertTail(w);
    Raise(rec);
}

// The new window was activated before its procedures were attached, when
// its own activation reached none of them: it hears of it now.
void FrWindowOnAttached(FrFrameRecord* rec) {
    if (rec->relation.window)
        FrMsgSendTop(rec, FR_MSG_ACTIVATE, 1, 0);
}

void FrWindowUnregister(FrFrameRecord* rec) {
    FrWindowRecord* w = rec->relation.window;
    ASSERT_MSG(w != nullptr, "unregistering a window that is not registered");
    if (s_order.Tail() == w && !w->leaving) {
        // The dying window hears of its deactivation while still on top. Its
        // handler may open windows, or destroy it again: that nested destroy
        // unregisters it and frees the record.
        w->leaving = true;
        FrHandle h = rec->chain.handle;
        FrMsgSendTop(rec, FR_MSG_ACTIVATE, 0, 0);
        if (!FrHandleIsValid(h))
            return;
    }
    rec->relation.window = nullptr;
    if (rec == s_dragImage)
        s_dragImage = nullptr;
    FrFrameRecord* below = s_order.Tail() == w ? RecordOf(s_order.Prev(w)) : nullptr;
    // Out of the order before the next window rises above the rest.
    w->~FrWindowRecord();
    MemFree(w);
    if (below)
        Raise(below);
}

FrFrameRecord* FrWindowTop() {
    OrderInit();
    return RecordOf(s_order.Tail());
}

void FrWindowList(TArray<FrFrameRecord*>* out) {
    OrderInit();
    out->Truncate(0);
    for (FrWindowRecord* w : s_order)
        out->Push(RecordOf(w));
}

void FrWindowSetDragImage(FrFrameRecord* rec) {
    s_dragImage = rec;
}
