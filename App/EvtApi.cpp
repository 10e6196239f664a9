// Event contexts, handlers and dispatch, and the scheduler that runs every
// context from the workers' idle turn.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "App/EvtInternal.h"
#include "Base/os/ExeIo.h"
#include "Base/os/ExeTimer.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Time.h"

// Runs event contexts on worker threads. Scheduled contexts wait in a shared heap by due time;
// EvtScheduler pops a due one, RunContext dispatches its events with the scheduler lock released,
// and NextDue decides when it goes back in. Events come from the context's input queue or a
// playback source and pass through EvtDispatch, which updates clock and input state, records the
// event and calls the handlers. Destruction is deferred: the shutdown event sets a flag, and
// RunContext destroys the context after dispatch has finished. When the last context goes, the
// process is told to quit.
const i32 g_evtPayloadSize[EVT_ID_COUNT] = {
    4,  4,  4,  12, -1, 4,  0,  16, 0,  0,  -1, 0,  -1, 12, 12, -1, 0,  12, -1,
    4,  12, 12, 0,  24, 24, 0,  24, 24, 24, 8,  -1, 0,  8,  0,  8,  4,  8,
};

namespace {

// The lock guards every field here. The count covers created contexts, including those not yet in
// the heap, and quit stays set until EvtTestReset, so EvtSchedule refuses new contexts after it.
struct Scheduler {
    CritSect lock;
    TPriQ<EvtSchedEntry> heap{i32(offsetof(EvtSchedEntry, link))};
    bool quit = false;
    u32 count = 0;
    void (*exitHook)() = nullptr;
    void (*closeHook)() = nullptr;
};

Scheduler& Sched() {
    static Scheduler s;
    return s;
}

// Stamps every change of a context's place in the schedule. Stamps are compared by signed
// difference, so the counter may wrap.
std::atomic<u32> s_sequence{0};
// Milliseconds between runs of the interactive context. At 0 it is due again as soon as a run
// ends.
std::atomic<u32> s_framePeriod{0};
std::atomic<EvtPumpFn> s_pump{EvtPumpOs};
std::atomic<bool> s_manual{false};
std::atomic<u32> s_quitSignals{0};
std::atomic<u32 (*)()> s_clock{nullptr};

// Input state as dispatched (the interactive context's thread only).
struct InputState {
    // One bit per key: key 37 is bit 5 of word 1. Four words hold 128 bits, enough for the 117
    // keys.
    u32 keys[4];
    u32 modifiers;
    float x, y;
    u32 buttons;
    u32 width, height;
} s_input;

u32 NextSequence() {
    return s_sequence.fetch_add(1) + 1;
}

void* CreateEvtSlot() {
    return new EvtContext;
}

void DestroyEvtSlot(void* value) {
    delete static_cast<EvtContext*>(value);
}

// The slots must be registered before the first PropContextCreate, because the create callback is
// what puts an EvtContext into the new property context.
void RegisterSlots() {
    static std::once_flag once;
    std::call_once(once, [] {
        RandRegisterSlot();
        TimeRegisterSlot();
        PropRegisterCreate(PROP_SLOT_EVT, CreateEvtSlot);
        PropRegisterDestroy(PROP_SLOT_EVT, DestroyEvtSlot);
    });
}

void SignalProcessQuit() {
    if (s_manual.load())
        s_quitSignals.fetch_add(1);
    else
        ExeSignalQuit();
}

// Under the scheduler lock.
void Reposition(Scheduler& s, EvtContext* c, u32 due) {
    c->sched.link.key = due;
    c->sched.link.seq = NextSequence();
    if (c->sched.link.queue) {
        s.heap.Remove(&c->sched);
        s.heap.Insert(&c->sched);
    }
}

void MakeAllDue(Scheduler& s, u32 t) {
    // The contexts are copied out first because Reposition reorders the heap and would disturb a
    // walk by index.
    std::vector<EvtContext*> all;
    for (u32 i = 0; i < s.heap.Count(); ++i)
        all.push_back(s.heap.At(i)->context);
    for (EvtContext* c : all)
        Reposition(s, c, t);
}

void TrackInputState(u32 id, const u8* p) {
    u32 w[6] = {};
    switch (id) {
    case EvtIdKeyDown:
    case EvtIdKeyUp:
        // The payload is copied into words rather than read through a cast pointer, so it needs no
        // alignment.
        std::memcpy(w, p, 12);
        ASSERT(w[0] < EVT_KEY_COUNT);
        if (id == EvtIdKeyDown)
            s_input.keys[w[0] / 32] |= 1u << (w[0] % 32);
        else
            s_input.keys[w[0] / 32] &= ~(1u << (w[0] % 32));
        s_input.modifiers = w[2];
        break;
    case EvtIdMouseDown:
    case EvtIdMouseMove:
    case EvtIdMouseUp:
    case EvtIdMouseWheel:
        std::memcpy(w, p, 24);
        std::memcpy(&s_input.x, &w[2], 4);
        std::memcpy(&s_input.y, &w[3], 4);
        s_input.buttons = w[4];
        break;
    case EvtIdWindowSize:
        std::memcpy(w, p, 8);
        s_input.width = w[0];
        s_input.height = w[1];
        break;
    default:
        break;
    }
}

// Tears a context down in a fixed order: exit hook, source, recorder, heap entry, timers, device,
// close hook, handlers, property context. Must be called without the scheduler lock, which it
// takes several times, and c is gone once PropContextDestroy returns.
void DestroyContext(EvtContext* c) {
    Scheduler& s = Sched();
    if (c->flags & EVT_CTX_INTERACTIVE) {
        void (*hook)() = nullptr;
        {
            // The hook is taken and cleared under the lock but called after it is released, so it
            // runs once and may itself call functions that take the scheduler lock.
            CritSectLock lock(&s.lock);
            hook = s.exitHook;
            s.exitHook = nullptr;
        }
        if (hook)
            hook();
        CritSectLock lock(&s.lock);
        // The end of the interactive context ends the run: the other queued contexts become due at
        // once, and each dispatches a shutdown event on its next run.
        s.quit = true;
        MakeAllDue(s, c->lastRun);
    }
    if (c->source) {
        delete c->source;
        c->source = nullptr;
    }
    if (c->recorder) {
        // The record reaches the disk here and nowhere else in this teardown, so it is written for
        // an interactive context with a record name; other recorders are dropped unsaved.
        if (c->recordFile[0] && (c->flags & EVT_CTX_INTERACTIVE))
            EvtRecSave(c->recorder, c->recordFile);
        EvtRecDestroy(c->recorder);
        c->recorder = nullptr;
    }
    {
        CritSectLock lock(&s.lock);
        if (c->sched.link.queue)
            s.heap.Remove(&c->sched);
    }
    EvtFreeTimers(c);
    HandleCloseSafe(c->device);
    c->device = nullptr;
    if (c->flags & EVT_CTX_INTERACTIVE) {
        void (*hook)() = nullptr;
        {
            CritSectLock lock(&s.lock);
            hook = s.closeHook;
            s.closeHook = nullptr;
        }
        if (hook)
            hook();
    }
    for (EvtHandlerList& list : c->handlers) {
        while (EvtHandlerNode* n = list.Head()) {
            list.Unlink(n);
            delete n;
        }
    }
    PropContext* prop = c->prop;
    // The thread must not keep a pointer to the property context that is about to be freed.
    if (PropGetContext() == prop)
        PropSetContext(nullptr);
    PropContextDestroy(prop);  // frees c through its slot
    bool last;
    {
        CritSectLock lock(&s.lock);
        if (s.count < 1)
            AssertFatal("s_contextCount >= 1", "EvtApi", __LINE__);
        // The decision is made under the lock, so exactly one context sees the count reach zero
        // and does the process-wide shut-down below.
        last = --s.count == 0;
    }
    if (last) {
        if (!s_manual.load())
            ExeTimerRemoveIdle(EvtScheduler);
        TimeClearReplayMode();
        SignalProcessQuit();
    }
}

// Picks the process time of the next run; the caller holds the scheduler lock. The first matching
// case wins, so the interactive context keeps its frame pace whatever its queues hold, and after a
// quit any other context is due at once.
u32 NextDue(Scheduler& s, EvtContext* c) {
    if (c->flags & EVT_CTX_INTERACTIVE)
        return c->lastRun + s_framePeriod.load();
    if (s.quit)
        return c->lastRun;
    if (c->flags & EVT_CTX_WAITING)
        return c->lastRun + c->period;
    // An awaited barrier of 0 means none. Until the barrier has passed the context sleeps for the
    // 600000 ms clamp, and EvtBarrierPass wakes it earlier.
    if (c->awaitedBarrier) {
        CritSectLock lock(&c->barrierLock);
        if (!c->passedBarriers.count(c->awaitedBarrier))
            return c->lastRun + EVT_TICK_CLAMP;
    }
    if (!EvtQueueIsEmpty(&c->pending))
        return c->lastRun;
    if (c->source)
        return c->lastRun + EVT_TICK_CLAMP;
    if (!EvtQueueIsEmpty(&c->input))
        return c->lastRun;
    u32 due;
    if (EvtTimerPendingDue(c, &due)) {
        // Timers run on the context clock and the schedule on the process clock, so the distance
        // is what carries over. With context time 5000, a timer due at 5030 and lastRun 90000, the
        // next run is at 90030, unless the period is shorter than 30.
        u32 toTimer = due - c->time;
        return c->lastRun + (toTimer < c->period ? toTimer : c->period);
    }
    return c->lastRun + c->period;
}

// 1 keep, 0 destroyed.
u32 RunContext(EvtContext* c, u32 now) {
    // Busy time is kept in performance-counter units per window of a little over a minute, with
    // the previous window held beside the current one.
    if (i32(now - c->minuteStart) > 60000) {
        c->busyPrevious = c->busyCurrent;
        c->busyCurrent = 0;
        c->minuteStart = now;
    }
    u64 noted = ExeTimePerfCounter();
    i32 elapsed = i32(now - c->lastRun);
    // The signed difference survives clock wrap and a time slightly in the past: 5 ms behind
    // lastRun gives 0, not a huge step. Longer gaps are cut to 600000 ms.
    u32 dt = elapsed <= 0 ? 0 : (u32(elapsed) >= EVT_TICK_CLAMP ? EVT_TICK_CLAMP : u32(elapsed));
    c->lastRun = now;
    PropSetContext(c->prop);
    const u32 live = (c->flags & EVT_CTX_REPLAYING) ? 0 : 1;
    if (c->flags & EVT_CTX_INTERACTIVE) {
        if (EvtPumpFn pump = s_pump.load()) {
            if (pump(c))
                EvtQueuePost(&c->input, EvtIdShutdown, 0, nullptr);
        }
    }
    bool quit;
    {
        CritSectLock lock(&Sched().lock);
        quit = Sched().quit;
    }
    // A quit overrides everything else. Next comes playback while a source or pending events
    // remain; a replaying context with neither has run out and shuts down. A live context gets
    // ticks and renders once its start event has been dispatched, and until then just its queue is
    // run.
    if (quit) {
        EvtDispatch(c, EvtIdShutdown, 0, nullptr, 0, live);
    } else if (c->source || !EvtQueueIsEmpty(&c->pending)) {
        EvtPlaybackPass(c);
    } else if (c->flags & EVT_CTX_REPLAYING) {
        EvtDispatch(c, EvtIdShutdown, 0, nullptr, 0, live);
    } else if (c->flags & EVT_CTX_STARTED) {
        EvtDispatch(c, EvtIdTick, 4, &dt, 0, live);
        EvtRunQueue(c, &c->input);
        // A queued event may have been the shutdown, and a context marked for destruction gets no
        // further render.
        if (!(c->flags & EVT_CTX_DESTROY)) {
            EvtDispatch(c, EvtIdRender, 4, &dt, 0, live);
            // Copied because EvtDispatch compares the payload with c->sync. In a live run the two
            // agree; in playback a recorded value that differs from the computed one raises event
            // 7.
            u32 sync[2] = {c->sync[0], c->sync[1]};
            EvtDispatch(c, EvtIdSyncValue, 8, sync, 0, live);
        }
    } else {
        EvtRunQueue(c, &c->input);
    }
    if (c->flags & EVT_CTX_DESTROY) {
        DestroyContext(c);
        return 0;
    }
    c->busyCurrent += ExeTimePerfCounter() - noted;
    return 1;
}

}  // namespace

u32 EvtProcessMs() {
    auto f = s_clock.load(std::memory_order_relaxed);
    return f ? f() : ExeTimeGetMs();
}

EvtContext* EvtContextOf(PropContext* prop) {
    return static_cast<EvtContext*>(prop ? prop->slots[PROP_SLOT_EVT] : nullptr);
}

EvtContext* EvtGetContext() {
    PropContext* prop = PropGetContext();
    // The forbidden marker is not a real property context and must not be dereferenced.
    EvtContext* c = (prop && prop != PROP_CONTEXT_FORBIDDEN) ? EvtContextOf(prop) : nullptr;
    if (!c)
        AssertFatal("no event context", "EvtApi", __LINE__);
    return c;
}

static EvtContext* CurrentOrNull() {
    PropContext* prop = PropGetContext();
    return (prop && prop != PROP_CONTEXT_FORBIDDEN) ? EvtContextOf(prop) : nullptr;
}

u32 EvtIsPlayback() {
    EvtContext* c = CurrentOrNull();
    return c && (c->flags & EVT_CTX_REPLAYING) ? 1 : 0;
}

void EvtRegisterHandler(u32 id, EvtHandler handler, i32 priority) {
    EvtContext* c = EvtGetContext();
    // Together the tests admit ids 0 to 33. Timer callbacks go through EvtSetTimer instead.
    if (id >= 35 || id == EvtIdTimer || !handler)
        AssertFatal("bad handler registration", "EvtApi", __LINE__);
    EvtHandlerList& list = c->handlers[id];
    EvtHandlerNode* before = nullptr;
    // The list runs from high to low priority, and equal priorities keep their order of
    // registration: adding 5 to 10, 5, 1 puts it between the old 5 and the 1. Nodes of another
    // kind are dispatch cursors and have no meaningful priority.
    for (EvtHandlerNode* n : list) {
        if (n->kind == 0 && n->priority < priority) {
            before = n;
            break;
        }
    }
    auto* node = new EvtHandlerNode{0, handler, priority, {}};
    list.Insert(node, LIST_LINK_BEFORE, before);
}

void EvtUnregisterHandler(u32 id, EvtHandler handler) {
    EvtContext* c = EvtGetContext();
    if (id >= 35 || id == EvtIdTimer || !handler)
        AssertFatal("bad handler registration", "EvtApi", __LINE__);
    EvtHandlerList& list = c->handlers[id];
    // Removes the first match alone, so a handler registered twice must be unregistered twice. No
    // match is not an error.
    for (EvtHandlerNode* n : list) {
        if (n->kind == 0 && n->callback == handler) {
            list.Unlink(n);
            delete n;
            return;
        }
    }
}

// Walks the list with a cursor node linked into it instead of a saved next pointer, so handlers
// can unregister themselves or others during the call.
void EvtHandlersCall(EvtContext* c, u32 id, EvtCallRecord* call, const void* payload) {
    EvtHandlerList& list = c->handlers[id];
    EvtHandlerNode cursor{1, nullptr, 0, {}};
    list.InsertHead(&cursor);
    for (;;) {
        EvtHandlerNode* next = list.Next(&cursor);
        // A cursor of kind 1 belongs to an outer dispatch of the same id. With handlers A, B, C
        // and B dispatching the id again, the inner call runs A and B, meets the outer cursor and
        // ends; C is left to the outer call.
        if (!next || next->kind == 1)
            break;
        // The cursor moves past the handler before the call, since the handler may delete its own
        // node.
        list.Unlink(&cursor);
        list.Insert(&cursor, LIST_LINK_AFTER, next);
        next->callback(call, payload);
        if (*call->stop)
            break;
    }
    // The cursor lives on this stack frame, so it has to leave the list before the return, also
    // after a stop.
    list.Unlink(&cursor);
}

// Applies the event's effect on input state, clock and flags first, then records it, then calls
// the handlers, which therefore see the updated state. Ids 35 and 36 are recorded but have no
// handlers.
void EvtDispatch(EvtContext* c, u32 id, u32 size, const void* payload, u32 replayed, u32 live) {
    const u8* p = static_cast<const u8*>(payload);
    TrackInputState(id, p);
    void* extra = nullptr;
    HandleRecord* device = nullptr;
    switch (id) {
    case EvtIdTick: {
        u32 dt;
        std::memcpy(&dt, p, 4);
        c->time = (c->flags & EVT_CTX_STARTED) ? TimeReplayAdvance(dt) : c->time + dt;
        break;
    }
    case EvtIdRender:
        // Timers fire before the period is reset and the sync words are cleared, so the render
        // handlers start with a fresh sync value, which they reach through extra.
        EvtRunTimers(c);
        c->period = EVT_TICK_CLAMP;
        c->sync[0] = c->sync[1] = 0;
        extra = c->sync;
        device = c->device;
        break;
    case EvtIdStart: {
        EvtStartHeader h;
        std::memcpy(&h, p, sizeof(h));
        TimeReplayStart(h.ms, h.fileTime);
        c->time = c->timeBase = h.ms;
        c->flags |= EVT_CTX_STARTED;
        break;
    }
    case EvtIdShutdown:
        // Just a mark: handlers and the rest of the queue still use the context, so RunContext
        // frees it later.
        c->flags |= EVT_CTX_DESTROY;
        break;
    case EvtIdSyncValue: {
        u32 v[4];
        std::memcpy(v, p, 8);
        if (v[0] != c->sync[0] || v[1] != c->sync[1]) {
            // The mismatch payload holds the value from the event in its first two words and the
            // context's own in the last two.
            v[2] = c->sync[0];
            v[3] = c->sync[1];
            u32 stop = 0;
            EvtCallRecord call{(replayed ? 1u : 0u) | (live ? 2u : 0u), EvtIdSyncMismatch, 16,
                               &stop, nullptr, nullptr};
            EvtHandlersCall(c, EvtIdSyncMismatch, &call, v);
        }
        break;
    }
    default:
        break;
    }
    if (c->recordFile[0])
        EvtRecordDispatched(c, id, size, payload, live);
    if (id < 35) {
        u32 mode = (replayed ? 1u : 0u) | (live ? 2u : 0u);
        // Shifting the mode by 8 lands on the context flags: replayed 1 becomes 0x100 and live 2
        // becomes 0x200.
        c->flags = (c->flags & ~(EVT_CTX_MODE_REPLAYED | EVT_CTX_MODE_LIVE)) | (mode << 8);
        u32 stop = 0;
        EvtCallRecord call{mode, id, size, &stop, extra, device};
        EvtHandlersCall(c, id, &call, payload);
    }
}

void EvtRunQueue(EvtContext* c, EvtQueue* q) {
    EvtQueueReader reader;
    EvtQueueTakeAll(q, &reader);
    EvtQueueItem item;
    // The whole batch is dispatched, even events that follow a shutdown in it.
    while (EvtQueueNext(&reader, &item))
        EvtDispatch(c, item.id, item.size, item.payload, 0, item.live);
    EvtQueueEnd(&reader);
}

u32 EvtPostMany(EvtContext* c, u32 tag, u32 code, u32 count, const void* const* pieces,
                const u32* sizes) {
    if (!c)
        AssertFatal("context", "EvtApi", __LINE__);
    // Playback drops posts with tag 0 but reports success, so callers behave as they do live.
    // Other tags are queued as usual.
    if ((c->flags & EVT_CTX_REPLAYING) && tag == 0)
        return 1;
    if (!EvtQueuePostPieces(&c->input, tag, code, count, pieces, sizes))
        return 0;
    // The event is queued before the wake, so the context finds it either in NextDue's check or
    // through the new due time. The interactive context needs no wake because it runs every frame.
    if (!(c->flags & EVT_CTX_INTERACTIVE))
        EvtWake(c);
    return 1;
}

u32 EvtPost(EvtContext* c, u32 tag, u32 code, const void* data, u32 size) {
    const void* pieces[1] = {data};
    u32 sizes[1] = {size};
    return EvtPostMany(c, tag, code, 1, pieces, sizes);
}

u32 EvtPostInput(EvtContext* c, u32 id, u32 size, const void* payload) {
    ASSERT(c && id < EVT_ID_COUNT);
    if (!EvtQueuePost(&c->input, id, size, payload))
        return 0;
    if (!(c->flags & EVT_CTX_INTERACTIVE))
        EvtWake(c);
    return 1;
}

void EvtClose() {
    EvtContext* c = EvtGetContext();
    EvtQueuePost(&c->input, EvtIdShutdown, 0, nullptr);
    EvtWake(c);
}

void EvtSetExitHook(void (*hook)()) {
    CritSectLock lock(&Sched().lock);
    Sched().exitHook = hook;
}

void EvtSetCloseHook(void (*hook)()) {
    CritSectLock lock(&Sched().lock);
    Sched().closeHook = hook;
}

void EvtBarrierPass(EvtContext* c, u32 id) {
    ASSERT(c);
    // A live context turns the pass into event 35, which puts it in the record at its place among
    // the other events. A replaying one notes the id directly.
    if (!(c->flags & EVT_CTX_REPLAYING)) {
        EvtPostInput(c, EvtIdBarrier, 4, &id);
        return;
    }
    bool wake;
    {
        // This lock must be released before EvtWake takes the scheduler lock: NextDue takes the
        // two in the opposite order, and holding both here could deadlock.
        CritSectLock lock(&c->barrierLock);
        c->passedBarriers.insert(id);
        wake = c->awaitedBarrier == id;
    }
    if (wake)
        EvtWake(c);
}

u32 EvtIsKeyDown(u32 key) {
    if (key >= EVT_KEY_COUNT)
        AssertFatal("key < 117", "EvtApi", __LINE__);
    return (s_input.keys[key / 32] >> (key % 32)) & 1u;
}

u32 EvtIsButtonDown(u32 button) {
    if (button >= EVT_BUTTON_COUNT)
        AssertFatal("button < 5", "EvtApi", __LINE__);
    return (s_input.buttons >> button) & 1u;
}

void EvtSetRenderDevice(HandleRecord* device) {
    EvtContext* c = EvtGetContext();
    if (!device)
        AssertFatal("device", "EvtApi", __LINE__);
    // Duplicating before closing keeps the device alive when the same one is set again.
    HandleRecord* own = HandleDup(device);  // a closed handle ends here
    HandleCloseSafe(c->device);
    c->device = own;
}

void EvtGetScreenSize(u32* width, u32* height) {
    *width = s_input.width;
    *height = s_input.height;
}

// Builds a context that is not yet in the heap; EvtSchedule starts it. The context takes ownership
// of the source and deletes it on destruction. Creation alone already raises the context count, so
// an unscheduled context must be discarded, or the process would never see the count reach zero.
EvtContext* EvtContextCreate(u32 flags, EvtHandler start, u32 startSize, const void* startData,
                             EvtSource* source, const char16_t* recordFile) {
    RegisterSlots();
    ASSERT(startSize == 0 || startData);
    // The sum is taken in 64 bits so that a huge startSize cannot wrap and pass the check.
    ASSERT(u64(startSize) + sizeof(EvtStartHeader) <= EVT_QUEUE_RECORD_MAX);
    PropContext* prop =
        PropContextCreate((flags & EVT_CTX_INTERACTIVE) ? u32(PROP_FLAG_INTERACTIVE) : 0u);
    EvtContext* c = EvtContextOf(prop);
    ASSERT(c);
    Scheduler& s = Sched();
    bool first;
    {
        CritSectLock lock(&s.lock);
        first = s.count++ == 0;
    }
    if (first) {
        TimeSetReplayMode();
        if (!s_manual.load())
            ExeTimerAddIdle(EvtScheduler);
    }
    PropContext* previous = PropGetContext();
    // EvtRegisterHandler works on the current context, so the new one is installed for the set-up
    // and the caller's is put back at the end.
    PropSetContext(prop);
    c->period = EVT_TICK_CLAMP;
    c->flags = flags;
    c->prop = prop;
    c->lastRun = c->created = c->minuteStart = EvtProcessMs();
    if (!(flags & EVT_CTX_REPLAYING))
        c->input.flags |= EVT_QUEUE_LIVE;
    c->sched.context = c;
    c->sched.link.key = c->lastRun;
    c->sched.link.seq = NextSequence();
    if (recordFile && recordFile[0]) {
        u32 i = 0;
        // Longer names are cut to leave room for the terminating zero.
        for (; i + 1 < EVT_RECORD_NAME_CHARS && recordFile[i]; ++i)
            c->recordFile[i] = recordFile[i];
        c->recordFile[i] = 0;
        c->recorder = EvtRecCreate(EVT_REC_LIMIT);
    }
    if (source) {
        c->source = source;
        source->Attach(c);
    }
    if (start)
        EvtRegisterHandler(EvtIdStart, start, 0);
    // The start event waits in the queue until the first run. A replaying context gets none here,
    // since its start comes from the playback source.
    if (!(flags & EVT_CTX_REPLAYING)) {
        EvtStartHeader h{ExeTimeGetFileTime(), c->lastRun, startSize};
        EvtQueueAppend(&c->input, EvtIdStart, sizeof(h), &h, startSize, startData, 1);
    }
    PropSetContext(previous);
    return c;
}

u32 EvtSchedule(EvtContext* c) {
    Scheduler& s = Sched();
    {
        CritSectLock lock(&s.lock);
        if (s.quit)
            return 0;
        if (!c->sched.link.queue)
            s.heap.Insert(&c->sched);
    }
    if (!s_manual.load())
        ExeTimerWakeIdle();
    return 1;
}

// Drops a context that was never scheduled.
static void DiscardContext(EvtContext* c) {
    // Makes the context current so that the hooks run by DestroyContext find it, and afterwards
    // restores the previous one unless it was the context just freed.
    PropContext* previous = PropGetContext();
    PropContext* prop = c->prop;
    PropSetContext(prop);
    DestroyContext(c);  // frees c and prop
    PropSetContext(previous == prop ? nullptr : previous);
}

void EvtRunMainRedacted(EvtHandler start, u32 size, const void* data, const char16_t* recordFile,
                        u32 redactOffset, u32 redactSize) {
    if (PropGetContext() || !start)
        AssertFatal("EvtRunMain", "EvtApi", __LINE__);
    EvtContext* c = EvtContextCreate(EVT_CTX_INTERACTIVE, start, size, data, nullptr, recordFile);
    // Setting the range after creation is early enough: the start event is queued but is not
    // dispatched or recorded until the context is scheduled.
    c->redactOffset = redactOffset;
    c->redactSize = redactSize;
    if (!EvtSchedule(c))
        DiscardContext(c);
}

void EvtRunMain(EvtHandler start, u32 size, const void* data, const char16_t* recordFile) {
    EvtRunMainRedacted(start, size, data, recordFile, 0, 0);
}

u32 EvtRunPlayback(EvtHandler start, const char16_t* file, char* error, u32 errorSize) {
    if (PropGetContext() || !start || !file)
        AssertFatal("EvtRunPlayback", "EvtApi", __LINE__);
    EvtSource* source = EvtFileOpen(file, error, errorSize);
    if (!source)
        return 0;
    EvtContext* c = EvtContextCreate(
        EVT_CTX_INTERACTIVE | EVT_CTX_REPLAYING | EVT_CTX_QUIT_WHEN_EXHAUSTED, start, 0, nullptr,
        source, nullptr);
    if (!EvtSchedule(c)) {
        DiscardContext(c);
        if (error && errorSize)
            error[0] = 0;
        return 0;
    }
    return 1;
}

// One worker turn: runs the contexts that are due and returns how many milliseconds the worker may
// wait. Several workers can be in here at once, since a running context is out of the heap and the
// lock is free meanwhile. Worker 0 is refused because 0 marks an interactive context not yet
// bound.
u32 EvtScheduler(u32 now, u32 worker) {
    if (worker == 0)
        AssertFatal("worker", "EvtApi", __LINE__);
    Scheduler& s = Sched();
    // Contexts stamped after this ticket are left for a later call, so no context runs twice in
    // one call and the loop ends even when contexts are due again at once.
    const u32 ticket = NextSequence();
    u32 wait = kExeTimerNever;
    bool ran = false;
    CritSectEnter(&s.lock);
    for (;;) {
        EvtSchedEntry* entry = s.heap.Top();
        if (!entry)
            break;
        EvtContext* top = entry->context;
        if (top->flags & EVT_CTX_INTERACTIVE) {
            // The first worker to find the interactive context on top owns it from then on, which
            // keeps its pump and handlers on one thread. Other workers back off for 1 ms.
            if (top->boundWorker == 0)
                top->boundWorker = worker;
            else if (top->boundWorker != worker) {
                wait = 1;
                break;
            }
        } else {
            now = EvtProcessMs();
        }
        if (!(i32(ticket - top->sched.link.seq) > 0 && i32(now - top->sched.link.key) >= 0)) {
            // An early interactive context returns 0, so its worker polls again at once instead of
            // sleeping past the frame.
            if (top->flags & EVT_CTX_INTERACTIVE)
                wait = 0;
            else {
                i32 ahead = i32(top->sched.link.key - now);
                wait = ahead > 0 ? u32(ahead) : 0;
            }
            break;
        }
        s.heap.Pop();
        CritSectLeave(&s.lock);
        u32 keep;
        try {
            keep = RunContext(top, now);
        } catch (...) {
            AssertFatal("Exception", "EvtApi", __LINE__);
        }
        CritSectEnter(&s.lock);
        ran = true;
        if (keep) {
            u32 due = NextDue(s, top);
            top->sched.link.key = due;
            top->sched.link.seq = NextSequence();
            if (top->sched.link.queue)
                s.heap.Remove(&top->sched);
            s.heap.Insert(&top->sched);
        }
    }
    EvtSchedEntry* top = s.heap.Top();
    // The key is copied while the lock is held, because another worker may run and free that
    // context afterwards. Below, top is tested for null and not followed.
    u32 nextDue = top ? top->link.key : 0;
    CritSectLeave(&s.lock);
    // RunContext left the last context installed on this thread, and it may already be freed.
    PropSetContext(nullptr);
    if (ran && top) {
        i32 ahead = i32(nextDue - now);
        if (ahead <= 0)
            wait = 0;
        else if (u32(ahead) < wait)
            wait = u32(ahead);
    }
    // After a turn that ran something the wait is capped: a next context due in 40 ms still gives
    // 16.
    if (ran && wait >= EVT_MAX_WAIT)
        wait = EVT_MAX_WAIT;
    return wait;
}

void EvtQuit() {
    EvtContext* c = CurrentOrNull();
    // A replaying context ignores quit calls from its handlers; its end comes from the playback.
    if (c && (c->flags & EVT_CTX_REPLAYING))
        return;
    Scheduler& s = Sched();
    bool none;
    {
        CritSectLock lock(&s.lock);
        s.quit = true;
        // With no context left nobody would signal the process later, so it is done here;
        // otherwise the last DestroyContext does it.
        none = s.count == 0;
        if (!none)
            MakeAllDue(s, EvtProcessMs());
    }
    if (none)
        SignalProcessQuit();
    else if (!s_manual.load())
        ExeTimerWakeIdle();
}

void EvtSetFrameRate(u32 fps) {
    // Rounds 1000 / fps up to whole milliseconds: 60 gives 1059 / 60 = 17, and rates above 1000
    // still give 1. A rate of 0 means no pacing.
    s_framePeriod.store(fps ? u32((u64(fps) + 999) / fps) : 0);
}

u32 EvtGetFramePeriod() {
    return s_framePeriod.load();
}

void EvtSetDue(EvtContext* c, u32 t) {
    Scheduler& s = Sched();
    bool top;
    {
        CritSectLock lock(&s.lock);
        // A due time can be brought forward but not put back. The signed difference keeps the
        // comparison right across clock wrap.
        if (i32(t - c->sched.link.key) > 0)
            return;
        Reposition(s, c, t);
        top = s.heap.Top() == &c->sched;
    }
    // The idle workers need waking just when this context is now next; otherwise an earlier one
    // already sets their wait.
    if (top && !s_manual.load())
        ExeTimerWakeIdle();
}

void EvtWake(EvtContext* c) {
    EvtSetDue(c, EvtProcessMs());
}

u32 EvtContextCount() {
    CritSectLock lock(&Sched().lock);
    return Sched().count;
}

PropContext* EvtGetPropContext(EvtContext* c) {
    return c->prop;
}

u32 EvtGetFlags(EvtContext* c) {
    return c->flags;
}

void EvtSetOsPump(EvtPumpFn pump) {
    s_pump.store(pump);
}

void EvtSetFastPlayback(EvtContext* c) {
    c->flags |= EVT_CTX_FAST_PLAYBACK;
}

void EvtTestSetManual(bool manual) {
    s_manual.store(manual);
}

u32 EvtTestQuitSignals() {
    return s_quitSignals.load();
}

void EvtTestReset() {
    Scheduler& s = Sched();
    CritSectLock lock(&s.lock);
    // Resetting quit with contexts still alive would cancel their shut-down. The quit-signal
    // counter, frame rate, pump, clock and manual mode keep their values.
    ASSERT(s.count == 0);
    s.quit = false;
    s.exitHook = nullptr;
    s.closeHook = nullptr;
    std::memset(&s_input, 0, sizeof(s_input));
}

void EvtTestSetClock(u32 (*ms)()) {
    s_clock.store(ms);
}
