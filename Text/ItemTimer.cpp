#include "Text/ItemTimer.h"

#include <cstddef>

#include "Base/rtl/Assert.h"

namespace {

// Queues the timer at its first entry, or takes it out when none is left.
void Requeue(ItemTimer* timer) {
    if (ItemTimerEntry* first = timer->entries.Head())
        TimerSetDue(timer, first->due);
    else
        TimerDequeue(timer);
}

}  // namespace

ItemTimer::ItemTimer() {
    entries.SetLinkOffset(i32(offsetof(ItemTimerEntry, link)));
}

ItemTimer::~ItemTimer() {
    // Entries still pending are dropped without their handlers: those were
    // the destroy path's to run.
    while (ItemTimerEntry* e = entries.Head()) {
        entries.Unlink(e);
        delete e;
    }
}

void ItemTimer::OnTimer() {
    ItemTimerFire(this);
}

void ItemTimer::Destroy(bool free) {
    TimerDequeue(this);
    if (free)
        delete this;
}

void ItemTimerAdd(ItemTimer* timer, u32 key, u32 delay, u32 value) {
    ASSERT(timer);
    if (delay == 0) {
        timer->Fire(key, value);
        return;
    }
    auto* entry = new ItemTimerEntry{TimerDueNow() + delay, key, value, {}};
    ItemTimerEntry* at = timer->entries.Head();
    while (at && i32(at->due - entry->due) < 0)
        at = timer->entries.Next(at);
    timer->entries.Insert(entry, LIST_LINK_BEFORE, at);
    if (timer->entries.Head() == entry)
        TimerSetDue(timer, entry->due);
}

void ItemTimerFire(ItemTimer* timer) {
    ASSERT(timer);
    ItemTimerEntry* first = timer->entries.Head();
    ASSERT_MSG(first, "ItemTimer");
    timer->entries.Unlink(first);
    Requeue(timer);
    timer->Fire(first->key, first->value);
    delete first;
}

void ItemTimerCancel(ItemTimer* timer, u32 key) {
    ASSERT(timer);
    ItemTimerEntry* e = timer->entries.Head();
    while (e && e->key != key)
        e = timer->entries.Next(e);
    if (!e)
        return;
    bool wasFirst = e == timer->entries.Head();
    timer->entries.Unlink(e);
    if (wasFirst)
        Requeue(timer);
    timer->Cancel(e->key, e->value);
    delete e;
}

void ItemTimerDestroy(ItemTimer* timer, bool free) {
    ASSERT(timer);
    // A cancel handler that destroys the timer again must not free it under us.
    if (timer->destroying)
        return;
    timer->destroying = true;
    while (ItemTimerEntry* e = timer->entries.Head()) {
        timer->entries.Unlink(e);
        timer->Cancel(e->key, e->value);
        delete e;
    }
    TimerDequeue(timer);
    timer->Destroy(free);
}
