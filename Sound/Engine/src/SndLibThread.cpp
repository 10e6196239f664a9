/*
 * Runs one operating system thread per object. Start fills the fields, creates the thread on Body
 * and waits until Body raises m_running; Body then loops until Stop lowers that flag. Stop hands
 * over a semaphore in m_stop and sleeps on it, and Body leaves the object alone after signalling
 * it.
 */
#include "Sound/Engine/src/SndLibThread.h"

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibString.h"

SndLibResult SndLibThread::Start(const char* name, Callback callback, void* parameter, int level,
                                 uint32_t stackSize, bool wakeable, uint32_t periodMs) {
    if (level < kSndLibThreadLevelLowest || level > kSndLibThreadLevelHighest)
        return kSndLibErrInvalidParam;
    m_callback = callback;
    m_parameter = parameter;
    m_periodMs = periodMs;
    // Lowered before the thread exists, since the loop at the end waits for Body to raise it.
    m_running.store(false);
    if (wakeable) {
        if (SndLibResult r = SndLibSemaphoreCreate(&m_wake))
            return r;
    }
    SndLibStrCopyN(m_name, name ? name : "?????", kNameMax - 1);
    m_name[kNameMax - 1] = 0;
    if (SndLibResult r = SndLibOsThreadCreate(m_name, Body, this, level, stackSize, &m_handle)) {
        if (m_wake)
            SndLibSemaphoreFree(m_wake);
        m_wake = nullptr;
        return r;
    }
    // Without this wait, a Stop right after Start could find m_running false and return with the
    // thread alive.
    while (!m_running.load(std::memory_order_acquire))
        SndLibSleep(1);
    return kSndLibOk;
}

SndLibResult SndLibThread::Stop() {
    if (!m_running.load(std::memory_order_acquire))
        return kSndLibOk;
    SndLibSemaphore stop = nullptr;
    SndLibResult result = SndLibSemaphoreCreate(&stop);
    if (result != kSndLibOk)
        return result;
    // m_stop goes first: Body may leave its loop as soon as m_running is false, and it signals
    // whatever m_stop holds.
    m_stop.store(stop, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    if (m_wake)
        SndLibSemaphoreSignal(m_wake);
    // The thread's own callback must not call Stop, as it would wait here for itself.
    SndLibSemaphoreWait(stop);
    if (m_wake) {
        SndLibSemaphoreFree(m_wake);
        m_wake = nullptr;
    }
    SndLibSemaphoreFree(stop);
    m_stop.store(nullptr);
    SndLibOsThreadClose(m_handle);
    m_handle = nullptr;
    SndLibMemFree(m_ownedBuffer, __FILE__, __LINE__);
    m_ownedBuffer = nullptr;
    return kSndLibOk;
}

SndLibResult SndLibThread::Wake() {
    return m_wake ? SndLibSemaphoreSignal(m_wake) : kSndLibOk;
}

uint32_t SndLibThread::Body(void* arg) {
    auto* self = static_cast<SndLibThread*>(arg);
    SndLibMemRegisterThread(0);
    self->m_running.store(true, std::memory_order_release);
    do {
        if (self->m_wake)
            SndLibSemaphoreWait(self->m_wake);
        // Stop signals m_wake too, so the flag is read again to end without one more pass.
        if (!self->m_running.load(std::memory_order_acquire))
            break;
        if (self->m_callback)
            self->m_callback(self->m_parameter);
        else
            self->Run();
        // The period comes on top of the pass: 20 ms after a 5 ms pass gives one about every 25
        // ms.
        if (self->m_periodMs)
            SndLibSleep(self->m_periodMs);
    } while (self->m_running.load(std::memory_order_acquire));
    SndLibMemUnregisterThread(0);
    // The object may be gone once the stopper wakes.
    SndLibSemaphoreSignal(self->m_stop.load(std::memory_order_acquire));
    return 0;
}
