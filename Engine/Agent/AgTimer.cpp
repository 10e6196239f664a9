#include "Engine/Agent/AgTimer.h"

namespace {

// Measured on an object: the class is polymorphic, so offsetof is not portable.
i32 LinkOffset() {
    AgTimerEntry probe;
    return i32(reinterpret_cast<u8*>(&probe.link) - reinterpret_cast<u8*>(&probe));
}

struct AgWorld {
    u32 now = 0;
    u32 seq = 0;
    AgTimerQueue queue{LinkOffset()};
};

AgWorld& World() {
    static AgWorld world;
    return world;
}

}  // namespace

AgTimerEntry::~AgTimerEntry() {
    AgTimerDequeue(this);
}

void AgTimerEntry::Destroy(bool free) {
    AgTimerDequeue(this);
    if (free)
        delete this;
}

u32 AgWorldGetTime() {
    return World().now;
}

void AgWorldSetTime(u32 ms) {
    World().now = ms;
}

AgTimerQueue* AgWorldTimerQueue() {
    return &World().queue;
}

void AgWorldAdvance(u32 now) {
    AgWorld& w = World();
    w.now = now;
    while (AgTimerEntry* top = w.queue.Top()) {
        if (i32(top->link.key - now) > 0)
            break;
        // Taken out first so a handler that neither re-queues nor drops the
        // timer cannot loop.
        w.queue.RemoveAt(0);
        top->OnDue();
    }
}

void AgTimerSetDue(AgTimerEntry* timer, u32 due) {
    ASSERT(timer);
    AgWorld& w = World();
    AgTimerDequeue(timer);
    timer->link.key = due;
    timer->link.seq = ++w.seq;
    w.queue.Insert(timer);
}

void AgTimerDequeue(AgTimerEntry* timer) {
    ASSERT(timer);
    if (timer->link.queue)
        static_cast<AgTimerQueue*>(timer->link.queue)->RemoveAt(timer->link.index);
}
