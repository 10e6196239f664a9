#include "Base/os/OsInstance.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "Base/rtl/Log.h"
#include "Platform/PlatNamedMutex.h"

namespace {
std::atomic<bool (*)(const char*)> s_finder{nullptr};
std::atomic<u32> s_waitLimit{60000};
// Held for the life of the process (one title in practice).
PlatNamedMutex* s_held[8];
std::atomic<u32> s_heldCount{0};

void LogNotice(const char* text) {
    LogPrintfA(1, "%s", text);
}

void Keep(PlatNamedMutex* mutex) {
    s_held[std::min<u32>(s_heldCount.fetch_add(1), 7)] = mutex;
}
}  // namespace

void OsLogMutexNotices() {
    PlatNamedMutexSetNotice(LogNotice);
}

void OsSetInstanceWindowFinder(bool (*find)(const char*)) {
    s_finder.store(find);
}

void OsSetInstanceWaitLimit(u32 ms) {
    s_waitLimit.store(ms);
}

u32 OsSingleInstance(const char* windowTitle, u32* notFound) {
    *notFound = 0;
    std::string name = std::string("TL-Mutex-Window-") + (windowTitle ? windowTitle : "");
    if (name.size() > 255)
        name.resize(255);

    bool exists = false;
    u32 error = 0;
    OsLogMutexNotices();
    PlatNamedMutex* mutex = PlatNamedMutexCreate(name.c_str(), true, &exists, &error);
    if (mutex && !exists) {
        Keep(mutex);
        return 0;
    }
    if (!mutex) {
        LogPrintfA(2, "CreateMutexA() failed with GetLastError() %x", error);
        *notFound = 1;
        return 1;
    }

    const u32 limit = s_waitLimit.load();
    for (u32 spent = 0; spent < limit; spent += 250) {
        if (auto find = s_finder.load(); find && find(windowTitle ? windowTitle : "")) {
            PlatNamedMutexClose(mutex);
            return 1;
        }
        // Only an ending holder frees it: the lock is never given up.
        if (PlatNamedMutexWait(mutex, 250) != kPlatMutexTimedOut) {
            Keep(mutex);
            return 0;
        }
    }
    PlatNamedMutexClose(mutex);
    *notFound = 1;
    return 1;
}

i32 OsSkipBreakpointFilter(OsExceptionInfo* info) {
    if (info && info->code == kOsExceptionBreakpoint && info->instruction &&
        info->instruction[0] == 0xCC && info->instruction[1] != 0xC3 && info->instruction[1] != 0xCC) {
        ++info->instruction;
        return kOsExceptionContinueExecution;
    }
    return kOsExceptionExecuteHandler;
}

u32 OsStackOverflowReset(u32 code) {
    // The system keeps its stack guard in place here, and the overflow is
    // handled on an alternate stack: the guard is always armed.
    return code == kOsExceptionStackOverflow ? 1 : 0;
}
