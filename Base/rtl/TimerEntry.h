#pragma once
// What a millisecond clock schedules, and the clock the game's timed text
// objects (item timers, character pools) run on. The clock itself belongs to
// the agent world above; it installs the due ops when it makes a world, so
// the layers below it can queue entries without knowing it.
#include "Base/rtl/PriQ.h"

// Base of everything a clock schedules. Queued entries run by due time, then
// by tie key (an agent keeps its id there, so agents due at once run in id
// order).
class TimerEntry {
public:
    TimerEntry() = default;
    TimerEntry(const TimerEntry&) = delete;
    TimerEntry& operator=(const TimerEntry&) = delete;
    // Leaves the queue.
    virtual ~TimerEntry();
    // The due time came; the clock stands at it. The entry normally
    // reschedules itself or leaves the queue.
    virtual void OnTimer() = 0;

    bool IsQueued() const { return link.queue != nullptr; }
    u32 Due() const { return link.key; }

    PriQLink link;  // {queue, heap index, due time, tie key}
    // Runs at the instant `runInstant` names (see the clock's instant).
    u64 runInstant = 0;
    u32 runCount = 0;
};

using TimerQueue = TPriQ<TimerEntry>;

// Takes the entry out of its queue; nothing when it is in none.
void TimerDequeue(TimerEntry* entry);

// The authoritative clock of the calling thread.
struct TimerDueOps {
    u32 (*now)();
    // Queues or moves the entry at `due`; a time behind the clock counts as now.
    void (*setDue)(TimerEntry* entry, u32 due);
};
// Installing another table over one in place is fatal; the same again is nothing.
void TimerInstallDueOps(const TimerDueOps* ops);
// Fatal before a table is installed.
u32 TimerDueNow();
void TimerSetDue(TimerEntry* entry, u32 due);
