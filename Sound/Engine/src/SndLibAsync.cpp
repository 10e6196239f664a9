/*
 * Runs sound creation and stream subsound switches away from the caller's thread.
 * SndLibAsyncSubmit finds or starts the shared worker and notes it in the record; only then may
 * SndLibAsyncQueue append the record and wake the worker. Pass takes one record, does the work
 * unlocked, publishes the sound's open state and calls the user's callback. g_lock guards the list
 * of threads, queueLock the queue of one thread.
 */
#include "Sound/Engine/src/SndLibAsync.h"

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibStream.h"
#include "Sound/Engine/src/SndLibThread.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

struct SndLibAsyncThread {
    SndLibListNode node;  // in the engine's list of such threads
    SndLibThread thread;
    bool running = false;
    SndLibListNode queue;
    SndLibCriticalSection* queueLock = nullptr;
    bool dedicated = false;
    bool busy = false;
    bool finished = false;
};

namespace {

SndLibListNode g_threads;
SndLibCriticalSection* g_lock = nullptr;

// Creates the list lock on first use but does not take it; the caller does that.
SndLibResult GlobalLock() {
    if (g_lock)
        return kSndLibOk;
    return SndLibCriticalSectionCreate(&g_lock, false);
}

void Pass(void* parameter) {
    auto* t = static_cast<SndLibAsyncThread*>(parameter);
    if (!t->running)
        return;
    SndLibAsyncRecord* record = nullptr;
    {
        // Held only while the record is unlinked, so more requests can be queued during a long
        // load.
        SndLibLockGuard guard(t->queueLock);
        if (t->queue.next != &t->queue) {
            record = static_cast<SndLibAsyncRecord*>(t->queue.next->owner);
            record->link.Remove();
            t->busy = true;
        }
    }
    if (!record)
        return;
    SndLibSound* s = record->sound;
    SndLibResult r = kSndLibOk;
    if (s->m_openState.load(std::memory_order_acquire) == kSndLibOpenLoading) {
        const bool memory = (record->mode & (kSndLibModeMemory | kSndLibModeMemoryInPlace)) != 0;
        SndLibSound* made = s;
        r = SndLibSystemCreateSoundInternal(s->m_system, memory ? record->memory : record->name, record->mode,
                                            record->hasInfo ? &record->info : nullptr, true, &made);
    } else if (s->m_openState.load(std::memory_order_acquire) == kSndLibOpenSeeking) {
        r = s->IsStream() ? SndLibStreamSwitch(static_cast<SndLibStream*>(s), record->subsound) : kSndLibErrInternal;
    }
    record->thread = nullptr;
    record->result = r;
    // Set before the state is published, so whoever sees the new state with an acquire load also
    // finds the sound busy until the callback has returned.
    s->m_flags.fetch_or(kSndLibSoundBusy, std::memory_order_acq_rel);
    const int32_t state = r == kSndLibOk ? kSndLibOpenReady : kSndLibOpenError;
    s->m_openState.store(state, std::memory_order_release);
    if (s->m_parent)
        s->m_parent->m_openState.store(state, std::memory_order_release);
    t->busy = false;
    if (record->hasInfo && record->info.nonBlockingCallback) {
        // Stored before the call so that the callback can read it from the sound.
        s->m_userData = record->info.userData;
        reinterpret_cast<SndLibAsyncCallback>(record->info.nonBlockingCallback)(s, r);
    }
    s->m_flags.fetch_and(~uint32_t(kSndLibSoundBusy), std::memory_order_acq_rel);
    if (t->dedicated)
        t->finished = true;
}

// Unlinking the node is what lets the loop in SndLibAsyncShutdownAll end. The thread is stopped
// before its queue lock is freed, because Pass takes that lock.
void ShutDown(SndLibAsyncThread* t) {
    t->node.Remove();
    t->running = false;
    t->thread.Stop();
    SndLibCriticalSectionFree(t->queueLock);
    SndLibDelete(t, __FILE__, __LINE__);
}

}  // namespace

SndLibResult SndLibAsyncSubmit(SndLibAsyncRecord* record) {
    if (!record)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = GlobalLock())
        return r;
    SndLibLockGuard guard(g_lock);
    SndLibAsyncThread* t = nullptr;
    if (g_threads.next != &g_threads) {
        t = static_cast<SndLibAsyncThread*>(g_threads.next->owner);
        // Not while another submit changes its queue.
        SndLibLockGuard queue(t->queueLock);
    } else {
        t = SndLibNew<SndLibAsyncThread>(__FILE__, __LINE__);
        if (!t)
            return kSndLibErrMemory;
        t->node.owner = t;
        SndLibResult r = SndLibCriticalSectionCreate(&t->queueLock, false);
        if (r == kSndLibOk) {
            // Pass returns at once while this is false, so it is set before the thread starts.
            t->running = true;
            r = t->thread.Start("SndLib thread for SNDLIB_NONBLOCKING", Pass, t, 1, 0, true, 0);
        }
        // The thread is not in g_threads yet, so it can be freed without unlinking.
        if (r != kSndLibOk) {
            t->running = false;
            SndLibCriticalSectionFree(t->queueLock);
            SndLibDelete(t, __FILE__, __LINE__);
            return r;
        }
        g_threads.InsertBefore(&t->node);
    }
    record->thread = t;
    return kSndLibOk;
}

// Needs the thread that a successful submit stored. Inserting before the head puts the record last
// and Pass takes from the front, so requests run in the order they were queued.
void SndLibAsyncQueue(SndLibAsyncRecord* record) {
    SndLibAsyncThread* t = record->thread;
    {
        SndLibLockGuard guard(t->queueLock);
        record->link.owner = record;
        t->queue.InsertBefore(&record->link);
    }
    t->thread.Wake();
}

SndLibResult SndLibAsyncShutdownAll() {
    if (!g_lock)
        return kSndLibOk;
    {
        SndLibLockGuard guard(g_lock);
        while (g_threads.next != &g_threads)
            ShutDown(static_cast<SndLibAsyncThread*>(g_threads.next->owner));
    }
    // The guard's scope has ended, so the lock is not held when it is freed. Clearing the pointer
    // lets a later submit create it anew.
    SndLibCriticalSectionFree(g_lock);
    g_lock = nullptr;
    return kSndLibOk;
}

int32_t SndLibAsyncThreadCount() {
    if (!g_lock)
        return 0;
    SndLibLockGuard guard(g_lock);
    int32_t n = 0;
    for (SndLibListNode* i = g_threads.next; i != &g_threads; i = i->next)
        ++n;
    return n;
}
