/*
 * Lays out a container's children against the side of the parent it sits nearest, and lets queued
 * children from several containers take turns being active. The queue proc uses the placement proc
 * as its base and creates children through it. Add hides a new child and stamps its user data with
 * a sequence number; s_queue keeps the containers sorted by priority and names the active frame.
 * When that frame leaves, Remove clears it and Next picks a successor. Showing, sending and
 * broadcasting can run code that destroys frames, so handles are checked again after such calls.
 */
#include "Ui/Controls/UiFrameQueue.h"

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

// ---------------------------------------------------------------- placement

constexpr u32 kButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kChildStyle = FR_STYLE_QUEUE_PARENT | FR_STYLE_LAYOUT_PARENT;

// The side of one axis: `low` when the frame is nearer the low edge, `high`
// nearer the high one, 0 when it is about centred.
u32 Side(float gapLow, float gapHigh, u32 low, u32 high) {
    // This is how far the frame's middle lies from the parent's middle. It counts as centred while
    // that is less than the smaller gap: gaps 30 and 50 give 10, so 0; gaps 10 and 70 give 30, so
    // low. A frame filling the axis has two zero gaps and also gives low.
    const float centre = (gapHigh - gapLow) / 2;
    const float c = centre < 0 ? -centre : centre;
    if (c < (gapLow < gapHigh ? gapLow : gapHigh))
        return 0;
    return gapHigh >= gapLow ? low : high;
}

// Offset of a child along one axis. For room 100 and size 30 it is 0 at the low side, 70 at the
// high side and 35 when centred.
float Along(u32 anchor, u32 low, u32 high, float room, float size) {
    if (anchor & low)
        return 0;
    if (anchor & high)
        return room - size;
    return (room - size) / 2;
}

class PlacementContainer : public UiCtlBase {
public:
    void OnAttach(FrParam) override { FrFrameSetMouseMask(Frame(), 0, kButtons); }

    void OnPlaced(FrParam wparam) override {
        auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        const u32 anchor = UiPlacementAnchorFlags(p->x, p->y, p->width, p->height, p->parentWidth, p->parentHeight);
        // A new layout is queued only when the anchor changes, not on each move.
        if (anchor == m_anchor)
            return;
        m_anchor = anchor;
        FrFrameQueueLayout(Frame());
    }

    // Each child is measured against the whole client area and placed by the same anchor,
    // regardless of its siblings.
    void OnResized(FrParam wparam) override {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const FrSize room{r->clientWidth, r->clientHeight};
        for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c; c = FrFrameGetRelative(frame, 5, c)) {
            FrSize size{};
            FrFrameMeasure(&size, c, room);
            if (!FrFrameIsValid(frame))
                return;
            // The walk goes on from c, so it has to end once c is gone.
            if (!FrFrameIsValid(c))
                break;
            const FrPoint at{Along(m_anchor, FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT, room.width, size.width),
                             Along(m_anchor, FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP, room.height, size.height)};
            FrFrameSetRect(c, at, size);
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(c))
                return;
        }
    }

    void OnMeasure(FrParam wparam) override {
        // Takes all the space offered instead of shrinking to the children; OnResized needs that
        // room to align them.
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{m->offeredWidth, m->offeredHeight};
    }

private:
    // Zero, the value before the first placement, centres on both axes.
    u32 m_anchor = 0;
};

FrHandle CreateChild(FrHandle container, const UiPlacementChild* c) {
    ASSERT_MSG(c && c->proc, "placement child without a class");
    return FrFrameCreate(container, c->style | kChildStyle, c->childId, c->proc, c->param, nullptr);
}

FrHandle Child(FrHandle container, FrParam id) {
    return FrFrameGetChild(container, u32(id));
}

void Out(FrParam lparam, FrHandle frame) {
    if (lparam)
        *reinterpret_cast<FrHandle*>(lparam) = frame;
}

// ---------------------------------------------------------------- queue

struct QueueEntry {
    FrHandle container;
    u32 key;  // bitwise NOT of the priority: higher priorities sort first
};

// One queue shared by all the containers. The counter supplies the sequence numbers, and active is
// 0 when no frame has the turn.
struct Queue {
    TArray<QueueEntry> containers;
    u32 counter = 0;
    FrHandle active = 0;
};
Queue s_queue;

// A child's user data is its sequence number, with UI_QUEUE_NOT_QUEUED reserved to mean that it
// has none.
bool Queued(FrHandle frame) {
    return FrFrameGetUserData(frame) != UI_QUEUE_NOT_QUEUED;
}

void Register(FrHandle container, u32 priority) {
    TArray<QueueEntry>& t = s_queue.containers;
    if (t.Count() == 0) {
        t.SetChunk(32);
        s_queue.counter = 0;
    }
    const u32 key = ~priority;
    // Finds the first key not below the new one, so a container goes ahead of others with equal
    // priority. With priorities 5 and 1 present, 3 lands between them: its key ~3 is above ~5 and
    // below ~1.
    u32 at = 0;
    while (at < t.Count() && t[at].key < key)
        ++at;
    t.Add();
    // Shifts from the end down, so no entry is overwritten before it has been moved.
    for (u32 i = t.Count() - 1; i > at; --i)
        t[i] = t[i - 1];
    t[at] = QueueEntry{container, key};
}

void Unregister(FrHandle container) {
    TArray<QueueEntry>& t = s_queue.containers;
    for (u32 i = 0; i < t.Count(); ++i) {
        if (t[i].container != container)
            continue;
        for (u32 j = i + 1; j < t.Count(); ++j)
            t[j - 1] = t[j];
        t.Truncate(t.Count() - 1);
        // A fresh array replaces the emptied one; the next Register sets the chunk size and
        // restarts the counter.
        if (t.Count() == 0)
            t = TArray<QueueEntry>();
        return;
    }
    AssertFatal("frame queue container not registered", TL_FILE, __LINE__);
}

void Activate(FrHandle frame) {
    // Set before the frame is shown, so code run by the calls below already finds the turn taken
    // and Add won't activate a second frame.
    s_queue.active = frame;
    FrFrameShow(frame, 1);
    if (FrFrameIsValid(frame))
        FrFrameSend(frame, UI_QUEUE_CHILD_ACTIVE, 0, 0);
    FrMsgBroadcast(UI_QUEUE_BROADCAST, 1, 0);
    if (!FrFrameIsValid(frame))
        return;
    const FrHandle container = FrFrameGetParent(frame);
    FrFrameUpdateLayout(container);
    if (FrFrameIsValid(container))
        FrFrameQueueLayout(container);
}

// Goes by sibling order, not by sequence number; children that are closing are passed over.
FrHandle FirstQueued(FrHandle container) {
    for (FrHandle c = FrFrameGetRelative(container, 1, 0); c; c = FrFrameGetRelative(container, 5, c))
        if (Queued(c) && !FrFrameIsClosing(c))
            return c;
    return 0;
}

void Next() {
    FrHandle best = 0;
    u32 bestKey = 0;
    for (const QueueEntry& e : s_queue.containers) {
        // Containers are sorted by key, so once a candidate exists only those of equal priority
        // can compete, and the lowest sequence number wins. Sequences 8 and 3 at priority 5 give
        // 3, even if a priority 1 container holds 2.
        if (best && e.key != bestKey)
            break;
        // A container on its way out takes no new turn.
        if (FrFrameIsClosing(e.container))
            continue;
        const FrHandle c = FirstQueued(e.container);
        if (c && (!best || FrFrameGetUserData(c) < FrFrameGetUserData(best))) {
            best = c;
            bestKey = e.key;
        }
    }
    if (best)
        Activate(best);
}

void Remove(FrHandle frame, bool hide) {
    // Cleared first, so that the Next call below can't pick this frame again.
    FrFrameSetUserData(frame, UI_QUEUE_NOT_QUEUED);
    FrFrameMoveSibling(frame, 1, 0);
    if (hide) {
        FrFrameShow(frame, 0);
        FrMsgBroadcast(UI_QUEUE_BROADCAST, 0, 0);
    }
    // Only the active frame's departure passes the turn on; removing a waiting child leaves the
    // active one alone.
    if (frame == s_queue.active) {
        s_queue.active = 0;
        Next();
    }
}

FrHandle Add(FrHandle container, const UiPlacementChild* c) {
    FrHandle child = 0;
    FrFrameSend(container, UI_PLACE_MSG_CREATE, reinterpret_cast<FrParam>(c),
                reinterpret_cast<FrParam>(&child));
    if (!child || !FrFrameIsValid(child))
        return child;
    FrFrameShow(child, 0);
    // Hiding may have destroyed the child, and a child marked as not queued stays out of the turn
    // order. Its handle is still returned.
    if (!FrFrameIsValid(child) || !Queued(child))
        return child;
    FrFrameSetUserData(child, UiFrameQueueNextSequence());
    if (!s_queue.active)
        Activate(child);
    else if (FrFrameGetParent(s_queue.active) == container)
        FrFrameSend(s_queue.active, UI_QUEUE_CHILD_WAITING, 0, 0);
    return child;
}

void Close(FrHandle container, u32 id) {
    const FrHandle child = Child(container, id);
    if (!child)
        return;
    // A hidden child is destroyed outright. A shown one is asked first and may change hide; with
    // any value other than 1 it gives up its turn but stays visible.
    if (!FrFrameIsShown(child)) {
        FrFrameDestroy(child);  // still waiting: nothing to ask
        return;
    }
    if (!Queued(child))
        return;
    u32 hide = 1;
    FrFrameSend(child, UI_QUEUE_CHILD_CLOSE, reinterpret_cast<FrParam>(&hide), 0);
    if (FrFrameIsValid(child))
        Remove(child, hide == 1);
}

// Looks only at siblings after the child, so queued ones before it don't count.
bool HasQueuedFollower(FrHandle container, FrHandle child) {
    for (FrHandle c = FrFrameGetRelative(container, 5, child); c; c = FrFrameGetRelative(container, 5, c))
        if (Queued(c))
            return true;
    return false;
}

bool OnlyChild(FrHandle container, FrHandle child) {
    return FrFrameGetRelative(container, 1, 0) == child && FrFrameGetRelative(container, 3, 0) == child;
}

void OnChildNotify(const FrMessage* msg, const FrNotifyRecord* n) {
    const FrHandle container = msg->frame;
    const FrHandle child = n->sender;
    // Only notes from direct children count; a note passed up from deeper down is ignored.
    if (!FrFrameIsValid(child) || FrFrameGetParent(child) != container)
        return;
    switch (n->code) {
    case FR_NOTIFY_DESTROYED: {
        // Must be asked before Remove, which moves the child among its siblings and may start
        // another frame's turn.
        const bool last = OnlyChild(container, child);
        Remove(child, true);
        // A transient container goes away with its last child, unless it is already closing.
        if (last && (msg->style & UI_QUEUE_STYLE_TRANSIENT) && FrFrameIsValid(container) &&
            !FrFrameIsClosing(container))
            FrFrameDestroy(container);
        break;
    }
    case UI_QUEUE_DONE:
        Remove(child, true);
        break;
    case UI_QUEUE_DONE_SHOWN:
        Remove(child, false);
        break;
    case UI_QUEUE_HIDE:
        FrFrameShow(child, 0);
        FrMsgBroadcast(UI_QUEUE_BROADCAST, 0, 0);
        break;
    case UI_QUEUE_REQUEUE:
        // A frame that has the turn or is still waiting keeps its place. Otherwise it gets a new
        // number, which normally puts it behind those already waiting at its priority.
        if (child == s_queue.active || Queued(child))
            break;
        FrFrameSetUserData(child, UiFrameQueueNextSequence());
        FrFrameMoveSibling(child, 1, 0);
        if (!s_queue.active)
            Next();
        break;
    case UI_QUEUE_IS_ACTIVE:
        if (n->first)
            *reinterpret_cast<u32*>(n->first) = child == s_queue.active ? 1 : 0;
        break;
    case UI_QUEUE_HAS_FOLLOWER:
        if (n->first)
            *reinterpret_cast<u32*>(n->first) = HasQueuedFollower(container, child) ? 1 : 0;
        break;
    default:
        break;
    }
}

}  // namespace

// Y grows upward, so the low side is the bottom. A 20 by 20 frame at (10, 40) in a 100 by 100
// parent gives FR_ANCHOR_LEFT alone, being centred vertically.
u32 UiPlacementAnchorFlags(float x, float y, float width, float height, float parentWidth, float parentHeight) {
    return Side(x, parentWidth - (x + width), FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT) |
           Side(y, parentHeight - (y + height), FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP);
}

u32 UiPlacementContainerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case UI_PLACE_MSG_CREATE: {
        const FrHandle child = CreateChild(msg->frame, reinterpret_cast<const UiPlacementChild*>(wparam));
        Out(lparam, child);
        return child;
    }
    case UI_PLACE_MSG_DESTROY: {
        const FrHandle child = Child(msg->frame, wparam);
        // Destroying an unknown id asserts, while UI_PLACE_MSG_GET answers it with the result of
        // the lookup.
        ASSERT_MSG(child, "placement container: no such child");
        FrFrameDestroy(child);
        return 0;
    }
    case UI_PLACE_MSG_GET:
        Out(lparam, Child(msg->frame, wparam));
        return 0;
    default:
        break;
    }
    return UiCtlInstanceProc<PlacementContainer>(msg, wparam, lparam);
}

u32 UiFrameQueueNextSequence() {
    ++s_queue.counter;
    // Steps over the reserved value, or a queued child would look as if it were not queued.
    if (s_queue.counter == UI_QUEUE_NOT_QUEUED)
        s_queue.counter = 0;
    return s_queue.counter;
}

FrHandle UiFrameQueueActive() {
    return s_queue.active;
}

// The next child added gets counter + 1, or 0 if that would be the reserved value.
void UiFrameQueueSetSequence(u32 counter) {
    s_queue.counter = counter;
}

u32 UiFrameQueueProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle container = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiPlacementContainerProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        // The creation parameter is the container's priority. Attach then continues to the base,
        // which sets up the placement.
        Register(container, u32(*reinterpret_cast<const FrParam*>(wparam)));
        break;
    case FR_MSG_DETACH:
        Unregister(container);
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnChildNotify(msg, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // A transient container may have destroyed itself while handling the note, so the message
        // must not go on to the base.
        if (!FrFrameIsValid(container))
            return 0;
        break;
    case UI_QUEUE_MSG_CLEAR:
        FrFrameDestroyChildren(container);
        return 0;
    case UI_QUEUE_MSG_CLOSE:
        Close(container, u32(wparam));
        return 0;
    case UI_QUEUE_MSG_ADD: {
        const FrHandle child = Add(container, reinterpret_cast<const UiPlacementChild*>(wparam));
        Out(lparam, child);
        return child;
    }
    case UI_QUEUE_MSG_GET:
        Out(lparam, Child(container, wparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
