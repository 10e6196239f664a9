// Frame timers: one-shot timeouts in seconds of the frame clock, fired as
// message 49. The tick walk keeps its place with markers, so handlers may
// add and kill timers and destroy frames while it runs.
#include <cmath>
#include <cstddef>
#include <new>

#include "Engine/Frame/FrRecord.h"

struct FrTimerNode {
    u32 id;
    float delay;
    float elapsed;
    u32 addedInWalk;  // serial of the walk that added it, 0 outside a walk
    bool marker;
    ListLink link;
};

namespace {

TNodePool s_pool;
TList<FrTimerPart> s_frames;  // frames with timers, by the last timer added
u32 s_serial = 0;             // of the walk under way, 0 when none
u32 s_lastSerial = 0;

void GlobalInit() {
    if (s_frames.LinkOffset() == LIST_OFFSET_UNSET)
        s_frames.SetLinkOffset(i32(offsetof(FrTimerPart, globalLink)));
}

void NodeFree(FrTimerPart& part, FrTimerNode* n) {
    n->~FrTimerNode();
    PoolFree(&s_pool, n);
    if (--part.count == 0)
        ListLinkUnlink(&part.globalLink);
}

// Visits the frame's timers in the order they were added; false when the
// frame died on the way.
bool WalkFrame(FrFrameRecord* rec, float seconds) {
    FrHandle h = rec->chain.handle;
    FrTimerPart& part = rec->timer;
    FrTimerNode marker{};
    marker.marker = true;
    part.timers.InsertHead(&marker);
    for (;;) {
        FrTimerNode* n = part.timers.Next(&marker);
        while (n && n->marker)
            n = part.timers.Next(n);
        if (!n)
            break;
        part.timers.Unlink(&marker);
        part.timers.Insert(&marker, LIST_LINK_AFTER, n);
        // A timer set during this walk that this step alone would fire waits
        // for the next tick, so a handler that keeps re-arming one shorter
        // than the step cannot hold the walk forever.
        if (n->addedInWalk == s_serial && n->elapsed + seconds >= n->delay)
            continue;
        n->elapsed += seconds;
        if (n->elapsed < n->delay)
            continue;
        FrTimerMessage msg{n->id, n->elapsed};
        NodeFree(part, n);
        FrMsgSendTop(rec, FR_MSG_TIMER, reinterpret_cast<FrParam>(&msg), 0);
        if (!FrHandleIsValid(h))
            return false;  // its timers went with it
    }
    part.timers.Unlink(&marker);
    return true;
}

}  // namespace

void FrTimerPartInit(FrFrameRecord* rec) {
    rec->timer.timers.SetLinkOffset(i32(offsetof(FrTimerNode, link)));
    rec->timer.owner = rec;
}

void FrTimerSet(FrFrameRecord* rec, u32 id, float seconds) {
    ASSERT_MSG(seconds >= 0.0f && std::isfinite(seconds), "timer delay negative or not finite");
    GlobalInit();
    auto* n = new (PoolAlloc(&s_pool, sizeof(FrTimerNode), TL_FILE)) FrTimerNode();
    n->id = id;
    n->delay = seconds;
    n->elapsed = 0.0f;
    n->addedInWalk = s_serial;
    n->marker = false;
    rec->timer.timers.InsertTail(n);
    ++rec->timer.count;
    ListLinkUnlink(&rec->timer.globalLink);
    s_frames.InsertTail(&rec->timer);
}

void FrTimerKill(FrFrameRecord* rec, u32 id) {
    FrTimerPart& part = rec->timer;
    if (!part.count)
        return;
    for (FrTimerNode* n : part.timers) {
        if (!n->marker && n->id == id)
            NodeFree(part, n);
    }
}

u32 FrTimerCount(const FrFrameRecord* rec) {
    return rec->timer.count;
}

void FrTimerPartDestroy(FrFrameRecord* rec) {
    FrTimerPart& part = rec->timer;
    for (FrTimerNode* n : part.timers) {
        if (!n->marker)
            NodeFree(part, n);
    }
    part.timers.UnlinkAll();  // a walk's marker, if any
    ListLinkUnlink(&part.globalLink);
}

void FrTimerTickAll(float seconds) {
    GlobalInit();
    u32 outer = s_serial;
    s_serial = ++s_lastSerial ? s_lastSerial : ++s_lastSerial;
    // Frames that get a new timer move to the end of the list: the serial
    // keeps them from being walked twice.
    FrTimerPart marker;
    s_frames.InsertHead(&marker);
    for (;;) {
        FrTimerPart* p = s_frames.Next(&marker);
        while (p && (!p->owner || p->visited == s_serial))
            p = s_frames.Next(p);
        if (!p)
            break;
        s_frames.Unlink(&marker);
        s_frames.Insert(&marker, LIST_LINK_AFTER, p);
        p->visited = s_serial;
        WalkFrame(p->owner, seconds);
    }
    s_frames.Unlink(&marker);
    s_serial = outer;
}

