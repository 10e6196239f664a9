/*
 * Forwards the process's I/O calls through one table of function pointers and keeps the small
 * shared state around it. A table must be installed, by ExeIoInit or directly, before a forwarding
 * call, because Table() asserts it. ExeIoStart arms an exit handler, which leads through ExeIoExit
 * into the shutdown sequence with the stored timeout. The timeout, counters and stop hooks are
 * atomics shared by all threads, while the no-wait mark is separate for each thread.
 */
#include "Base/os/ExeIo.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Base/os/ExeSocket.h"
#include "Base/os/ExeThread.h"
#include "Base/rtl/Assert.h"

namespace {

ExeIoBackEnd s_backEnd;
std::atomic<bool> s_installed{false};
std::atomic<bool> s_initialised{false};
std::atomic<u32> s_exitPending{1};
CritSect s_startLock;
std::atomic<u32> s_shutdownTimeout{kExeInfinite};
std::atomic<u32> s_counters[17];
thread_local u32 t_noWaitMark = 0;

std::atomic<void (*)(u32)> s_timerStop{nullptr};
std::atomic<void (*)(u32)> s_lookupStop{nullptr};

const ExeIoBackEnd& Table() {
    ASSERT_MSG(s_installed.load(), "ExeIoInit not called");
    return s_backEnd;
}

void ExitHandler() {
    ExeIoExit();
}

}  // namespace

void ExeIoInit() {
    if (s_initialised.exchange(true))
        AssertFatal("s_tlsIndex == TLS_NONE", "exeapi", 308);
    // ExeIoExit clears only s_initialised, so a later init keeps the table already in place, as it
    // does one the caller installed beforehand.
    if (!s_installed.load()) {
        ExeIoBackEnd table{};
        W9xThreadFillBackEnd(&table);
        W9xSocketFillBackEnd(&table);
        ExeIoInstallBackEnd(&table);
    }
}

void ExeIoInstallBackEnd(const ExeIoBackEnd* table) {
    if (s_installed.exchange(true))
        AssertFatal("!s_installed", "ExeIo", 155);
    s_backEnd = *table;
}

const ExeIoBackEnd* ExeIoGetBackEnd() {
    return &Table();
}

void ExeIoStart() {
    // The exchange hands the 1 to a single caller, so concurrent starts register the handler once.
    if (s_exitPending.exchange(0) == 1)
        std::atexit(ExitHandler);
    CritSectLock lock(&s_startLock);
    Table().start();
}

void ExeIoSetShutdownTimeout(u32 ms) {
    s_shutdownTimeout.store(ms);
}

void ExeIoShutdown() {
    const u32 ms = s_shutdownTimeout.load();
    // Each stage is passed the full timeout, not what the earlier stages left of it.
    Table().stop(ms);
    if (auto stop = s_timerStop.load())
        stop(ms);
    if (auto stop = s_lookupStop.load())
        stop(ms);
    ExeThreadShutdown(ms);
}

void ExeIoExit() {
    if (!s_installed.load())
        return;
    ExeIoShutdown();
    s_initialised.store(false);
}

void ExeSignalQuit() {
    Table().signalQuit();
}

void ExeWaitQuit() {
    Table().waitQuit();
}

void ExeSleep(u32 ms) {
    Table().sleep(ms);
}

u32 ExeIoWait(u32 key, u32 ms) {
    return Table().wait(key, ms);
}

void ExeFatalFormat(const char* format, ...) {
    static char text[256];  // outlives the report
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    AssertFatal(text, nullptr, 0);
}

u32 ExeGetCounter(u32 index) {
    ASSERT(index <= 16);
    return s_counters[index].load();
}

void ExeIoCounterAdd(u32 index, i32 delta) {
    ASSERT(index <= 16);
    // The cast lets a negative delta wrap modulo 2^32: adding -1 to 5 gives 4.
    s_counters[index].fetch_add(static_cast<u32>(delta));
}

u32 ExeIoGetNoWaitMark() {
    return t_noWaitMark;
}

void ExeIoSetNoWaitMark(u32 mark) {
    t_noWaitMark = mark;
}

void ExeIoSetTimerStop(void (*stop)(u32)) {
    s_timerStop.store(stop);
}

void ExeIoSetLookupStop(void (*stop)(u32)) {
    s_lookupStop.store(stop);
}
