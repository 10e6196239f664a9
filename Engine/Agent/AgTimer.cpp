#include "Engine/Agent/AgTimer.h"

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgWorld.h"

namespace {

struct Probe final : AgTimerEntry {
    void OnTimer() override {}
};

// Measured on an object: the class is polymorphic, so offsetof is not portable.
i32 LinkOffset() {
    Probe probe;
    return i32(reinterpret_cast<u8*>(&probe.link) - reinterpret_cast<u8*>(&probe));
}

// Shared by every clock of the thread, so an entry moved to another clock
// never finds its old count there.
thread_local u64 t_instants = 0;

void NextInstant(AgTimer* timer) {
    timer->instant = ++t_instants;
}

// An entry that never leaves the instant is a fault of the code; entries
// due together, however many, are not.
void Run(AgTimer* timer, AgTimerEntry* e) {
    if (e->runInstant != timer->instant) {
        e->runInstant = timer->instant;
        e->runCount = 0;
    }
    ++e->runCount;
    ASSERT_MSG(e->runCount < AG_TIMER_LIMIT, "AgTimerAdvance: an entry that never moves on");
    e->OnTimer();
}

}  // namespace

AgTimer::AgTimer() : queue(LinkOffset()) {}

void AgTimerAdvance(AgTimer* timer, u32 ms) {
    ASSERT(timer && i32(ms) >= 0);
    ASSERT_MSG(!timer->busy, "AgTimerAdvance nested");
    timer->busy = 1;
    NextInstant(timer);
    u32 n = 0;  // entries run at this instant
    for (;;) {
        if (timer->world)
            AgNotifyDeliver(timer->world);
        AgTimerEntry* e = timer->queue.Top();
        if (!e)
            break;
        if (e->link.key == timer->now) {
            if (n >= AG_TIMER_BURST)
                timer->burst = 1;
            ++n;
        } else {
            const i32 gap = i32(e->link.key - timer->now);
            ASSERT(gap >= 0);
            if (ms < u32(gap))
                break;
            timer->now += u32(gap);
            ms -= u32(gap);
            n = 0;
            NextInstant(timer);
            // The burst belongs to the instant the clock has just left.
            timer->burst = 0;
        }
        Run(timer, e);
    }
    if (ms) {
        timer->burst = 0;
        timer->now += ms;
    }
    timer->busy = 0;
}

void AgTimerSchedule(AgTimer* timer, AgTimerEntry* entry, u32 due) {
    ASSERT(timer && entry);
    if (entry->link.queue) {
        ASSERT_MSG(entry->link.queue == &timer->queue, "entry queued on another clock");
        entry->link.key = due;
        timer->queue.Update(entry);
        return;
    }
    const i32 ahead = i32(due - timer->now);
    ASSERT_MSG(ahead >= 0, "AgTimerSchedule: due behind the clock");
    // Even during a burst: how many fall due at once is the server's to say,
    // and an agent must run exactly at its move's end. An entry that keeps
    // coming back is caught by its own count.
    entry->link.key = due;
    timer->queue.Insert(entry);
}

void AgTimerSetTime(AgTimer* timer, u32 t) {
    ASSERT(timer);
    // Every key moves by the same amount, so the order holds.
    const u32 shift = t - timer->now;
    for (u32 i = 0; i < timer->queue.Count(); ++i)
        timer->queue.At(i)->link.key += shift;
    timer->queue.Rebuild();
    timer->timeSet = 1;
    timer->now = t;
}

u32 AgWorldGetTime() {
    return AgWorldGet()->sets[AG_SET_SERVER].timer.now;
}

void AgTimerSetDue(AgTimerEntry* entry, u32 due) {
    ASSERT(entry);
    AgTimer* timer = &AgWorldGet()->sets[AG_SET_SERVER].timer;
    // Their due times come from server data: late is now.
    if (i32(due - timer->now) < 0)
        due = timer->now;
    entry->link.seq = timer->sequence++;
    AgTimerSchedule(timer, entry, due);
}

void AgTimerInstallDueOps() {
    static constexpr TimerDueOps kOps = {AgWorldGetTime, AgTimerSetDue};
    TimerInstallDueOps(&kOps);
}
