#pragma once
// The agent world's clock and timer queue. Timers are ordered by due time,
// then by the sequence of their last (re)queue, both compared by signed
// difference so the millisecond clock may wrap.
#include "Base/rtl/PriQ.h"

class AgTimerEntry {
public:
    AgTimerEntry() = default;
    AgTimerEntry(const AgTimerEntry&) = delete;
    AgTimerEntry& operator=(const AgTimerEntry&) = delete;
    virtual ~AgTimerEntry();

    // Ends the object; with `free` it also releases its storage.
    virtual void Destroy(bool free);
    // The agent world calls this when the due time is reached.
    virtual void OnDue() {}
    virtual void Fire(u32 key, u32 value) { (void)key, (void)value; }
    virtual void Cancel(u32 key, u32 value) { (void)key, (void)value; }

    bool IsQueued() const { return link.queue != nullptr; }
    u32 Due() const { return link.key; }

    PriQLink link;  // {queue, heap position, due time, sequence}
};

using AgTimerQueue = TPriQ<AgTimerEntry>;

u32 AgWorldGetTime();
void AgWorldSetTime(u32 ms);
// Advances the clock to `now` and runs every timer due by then, earliest first.
void AgWorldAdvance(u32 now);
AgTimerQueue* AgWorldTimerQueue();

// Sets the due time and (re)inserts the timer in the world's queue.
void AgTimerSetDue(AgTimerEntry* timer, u32 due);
// Takes the timer out of its queue; nothing when it is not queued.
void AgTimerDequeue(AgTimerEntry* timer);
