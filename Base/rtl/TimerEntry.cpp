/*
 * Lets code below the clock read the time and schedule entries through one process-wide function
 * table, which has to be installed before either call.
 */
#include "Base/rtl/TimerEntry.h"

#include <atomic>

#include "Base/rtl/Assert.h"

namespace {

// Every thread's world installs the same table.
std::atomic<const TimerDueOps*> g_dueOps{nullptr};

const TimerDueOps* DueOps() {
    const TimerDueOps* ops = g_dueOps.load(std::memory_order_acquire);
    ASSERT_MSG(ops, "no clock for timers");
    return ops;
}

}  // namespace

TimerEntry::~TimerEntry() {
    TimerDequeue(this);
}

void TimerDequeue(TimerEntry* entry) {
    ASSERT(entry);
    if (auto* q = static_cast<TimerQueue*>(entry->link.queue))
        q->RemoveAt(entry->link.index);
}

void TimerInstallDueOps(const TimerDueOps* ops) {
    ASSERT(ops && ops->now && ops->setDue);
    // A failed exchange writes the table already in place into expected, so the comparison below
    // accepts a repeated install and stops a different one.
    const TimerDueOps* expected = nullptr;
    if (!g_dueOps.compare_exchange_strong(expected, ops, std::memory_order_acq_rel))
        ASSERT_MSG(expected == ops, "TimerInstallDueOps: another clock installed");
}

u32 TimerDueNow() {
    return DueOps()->now();
}

void TimerSetDue(TimerEntry* entry, u32 due) {
    DueOps()->setDue(entry, due);
}
