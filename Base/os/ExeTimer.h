#pragma once
// The process clock, the workers' time bases, the timer thread "ExeTimer"
// and the idle callbacks the workers run between queued work.
#include "Base/rtl/Types.h"

struct PropContext;

// Multimedia time plus an offset fixed at first use, so that the clock
// crosses a 32-bit wrap within about a minute: compare by signed difference.
u32 ExeTimeGetMs();
u64 ExeTimeGetFileTime();  // 100-ns units since 1601
// The offset chosen for a first multimedia reading t.
u32 ExeTimeOffsetFor(u32 t);

// A high-resolution base that follows the performance counter and resyncs
// with the process clock; one per worker thread. Never runs backwards.
struct ExeTimeBase {
    u64 frequency;
    u64 baseCounter;
    u32 baseTime;
    u32 last;
};
void ExeTimeBaseInit(ExeTimeBase* base);
u32 ExeTimeBaseRead(ExeTimeBase* base);
// The calling thread's own base (created on first use).
u32 ExeTimeThreadMs();
// Performance counter and its ticks per second.
u64 ExeTimePerfCounter();
u64 ExeTimePerfFrequency();

// Test hooks: null restores the system sources. Setting the multimedia
// source forgets the offset.
void ExeTimeTestSetSource(u32 (*multimediaMs)());
void ExeTimeTestSetCounter(u64 (*counter)(), u64 frequency);

constexpr u32 kExeTimerNever = 0xFFFFFFFFu;

struct ExeTimer;
// Returns the delay in ms until the next call, or kExeTimerNever.
using ExeTimerFn = u32 (*)(u32 param);

// A delay of kExeTimerNever creates the timer unscheduled. Starts the timer
// thread at first use. creator becomes the current context around calls.
void ExeTimerStart(ExeTimer** out, ExeTimerFn callback, u32 delayMs, u32 param,
                   PropContext* creator);
enum : u32 { EXE_TIMER_EARLIER_ONLY = 1 };
// kExeTimerNever unschedules (not with EXE_TIMER_EARLIER_ONLY).
void ExeTimerSet(ExeTimer* timer, u32 delayMs, u32 flags);
enum : u32 { EXE_TIMER_WAIT = 1 };
// The timer thread frees the timer; EXE_TIMER_WAIT also waits until its
// callback is no longer running. Stopping twice is fatal.
void ExeTimerStop(ExeTimer* timer, u32 flags);
// Process exit: ends the thread; timers or idle callbacks left are fatal.
void ExeTimerShutdown(u32 ms);

// Idle callbacks get (now ms, worker number) and return the longest wait.
using ExeIdleFn = u32 (*)(u32 nowMs, u32 worker);
void ExeTimerAddIdle(ExeIdleFn callback);
void ExeTimerRemoveIdle(ExeIdleFn callback);
u32 ExeTimerIdleCount();
// Smallest wait asked (kExeTimerNever with no callbacks).
u32 ExeTimerIdleRun(u32 nowMs, u32 worker);
// Wakes a worker so that the idle callbacks run again soon.
void ExeTimerWakeIdle();
