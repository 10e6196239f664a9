/*
 * Turns progress inside nested steps into one overall value for a callback. A caller initialises
 * the tracker, pushes a share, sets fractions within it and pops it; the pop moves the start of
 * the next share to the end of the finished one.
 */
#include "Engine/Map/MsProgress.h"

#include "Base/rtl/Assert.h"

void MsProgressInit(MsProgress* p, MsProgressFn callback, void* user) {
    p->callback = callback;
    p->user = user;
    p->current = p->nextStart = p->lastReported = 0;
    p->ranges.SetCount(0);
    p->ranges.SetChunk(32);
    p->ranges.Reserve(4);
    p->ranges.Push({0.0f, 1.0f});
}

void MsProgressPush(MsProgress* p, float fraction) {
    ASSERT(fraction <= 1.0f);
    ASSERT(p->ranges.Count() > 0);
    const MsProgressRange top = p->ranges.Last();
    // Under a top range {0, 1}, nextStart 0.25 and fraction 0.5 give {0.25, 0.75}.
    p->ranges.Push({p->nextStart, p->nextStart + fraction * (top.high - top.low)});
}

void MsProgressPop(MsProgress* p) {
    ASSERT(p->ranges.Count() >= 2);
    p->current = p->nextStart = p->ranges.Last().high;
    p->ranges.Truncate(p->ranges.Count() - 1);
    MsProgressReport(p, 0);
}

void MsProgressSet(MsProgress* p, float t) {
    const MsProgressRange top = p->ranges.Last();
    p->current = top.low + (top.high - top.low) * t;
    MsProgressReport(p, 0);
}

void MsProgressReport(MsProgress* p, i32 code) {
    if (!p->callback)
        return;
    p->lastReported = p->current;
    p->callback(code, p->user, p->current);
}
