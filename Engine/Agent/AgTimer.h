#pragma once
// Each agent set's clock and the queue of what falls due on it: the agents
// and, in the authoritative set, the text system's timers. Times are u32
// milliseconds compared by signed difference, so the clock may wrap.
#include "Base/rtl/TimerEntry.h"

struct AgWorld;

// The agents and the text system's timers share the foundation's entry.
using AgTimerEntry = TimerEntry;
using AgTimerQueue = TPriQ<AgTimerEntry>;

constexpr u32 AG_TIMER_BURST = 3071;  // entries at one instant before the burst mark
// Runs of one entry at one instant that end the process. Counted per entry:
// the server may make any number of agents due at the same millisecond.
constexpr u32 AG_TIMER_LIMIT = 4096;

struct AgTimer {
    AgTimer();
    u32 busy = 0;     // an advance runs
    u32 burst = 0;    // AG_TIMER_BURST entries ran at this instant
    u32 timeSet = 0;  // the server set the clock
    AgTimerQueue queue;
    u32 now = 0;
    // Whose notifications an advance delivers; none for a timer of its own.
    AgWorld* world = nullptr;
    // Tie keys of the text system's timers, so equal due times keep their
    // call order.
    u32 sequence = 0;
    // Names the instant an advance stands at, unique within the thread.
    u64 instant = 0;
};

// Runs the clock forward by `ms` (not negative as a signed value), each due
// entry with the clock at its due time. Not from inside an advance.
void AgTimerAdvance(AgTimer* timer, u32 ms);
// Queues the entry at `due`, or moves it there when it is queued already.
// A new entry must not be due before the clock.
void AgTimerSchedule(AgTimer* timer, AgTimerEntry* entry, u32 due);
// Moves the clock to `t`, every queued due time by as much.
void AgTimerSetTime(AgTimer* timer, u32 t);
// Takes the entry out of its queue; nothing when it is in none.
inline void AgTimerDequeue(AgTimerEntry* entry) {
    TimerDequeue(entry);
}

// The authoritative set's clock of the calling thread's agent world.
u32 AgWorldGetTime();
// For the text system's timers: queues or moves the entry in the
// authoritative set at `due`; a time behind the clock counts as now.
void AgTimerSetDue(AgTimerEntry* entry, u32 due);
// Makes the two above the foundation's timer due ops (each new world does).
void AgTimerInstallDueOps();
