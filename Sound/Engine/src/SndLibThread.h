#pragma once
// Every thread of the engine's own: a callback run in a loop, every so many
// milliseconds or once per wake, until a stop that waits for the loop to end.
#include <atomic>
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

class SndLibThread {
public:
    using Callback = void (*)(void* parameter);
    static constexpr uint32_t kNameMax = 256;

    SndLibThread() = default;
    virtual ~SndLibThread() = default;
    SndLibThread(const SndLibThread&) = delete;
    SndLibThread& operator=(const SndLibThread&) = delete;

    // Runs when no callback is given.
    virtual void Run() {}

    // 37 for a level outside -2..3 (nothing is made). Returns once the new
    // thread runs. A null name becomes "?????"; the stack size is not used.
    SndLibResult Start(const char* name, Callback callback, void* parameter, int level,
                       uint32_t stackSize, bool wakeable, uint32_t periodMs);
    // Waits for the loop to end (a pass under way finishes first); 0 at once
    // for a thread that is not running.
    SndLibResult Stop();
    // One more pass of a wakeable thread; 0 for others.
    SndLibResult Wake();

    bool Running() const { return m_running.load(std::memory_order_acquire); }
    const char* Name() const { return m_name; }

private:
    static uint32_t Body(void* self);

    char m_name[kNameMax] = {};
    SndLibOsThread m_handle = nullptr;
    std::atomic<bool> m_running{false};
    void* m_parameter = nullptr;
    void* m_ownedBuffer = nullptr;
    SndLibSemaphore m_wake = nullptr;
    std::atomic<SndLibSemaphore> m_stop{nullptr};
    Callback m_callback = nullptr;
    uint32_t m_periodMs = 0;
};
