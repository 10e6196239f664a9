#pragma once
#include <mutex>

#include "Base/os/ExeIo.h"

inline void OsTestInit() {
    static std::once_flag once;
    std::call_once(once, [] { ExeIoInit(); });
}

// Ends the service threads earlier tests of the process left running (the
// I/O workers with the socket thread, timers, name lookups, the watchdog):
// for tests that count the process's threads.
inline void OsTestStopServices() {
    ExeIoShutdown();
}
