#pragma once
// Single-instance check by a named mutex per window title.
#include "Base/rtl/Types.h"

// 0 when this process is the only instance (it then holds the mutex for its
// life), 1 when another runs. *notFound is 1 when that instance's window
// could not be found within the wait (or the mutex was unusable).
u32 OsSingleInstance(const char* windowTitle, u32* notFound);

// Routes the mutex layer's notices (a lock folder taken by someone else) to
// the log.
void OsLogMutexNotices();

// The native window layer finds and raises another instance's window.
void OsSetInstanceWindowFinder(bool (*find)(const char* title));
// How long to look for the other instance (default 60000 ms).
void OsSetInstanceWaitLimit(u32 ms);

// Exception helpers of the event loop.
constexpr u32 kOsExceptionBreakpoint = 0x80000003u;
constexpr u32 kOsExceptionStackOverflow = 0xC00000FDu;
constexpr i32 kOsExceptionContinueExecution = -1;
constexpr i32 kOsExceptionExecuteHandler = 1;
struct OsExceptionInfo {
    u32 code;
    const u8* instruction;  // advanced past a skipped breakpoint
};
// Steps over a stray breakpoint instruction (0xCC not followed by 0xC3 or
// another 0xCC) and continues; every other case goes to the handler.
i32 OsSkipBreakpointFilter(OsExceptionInfo* info);
// 1 when the stack guard is armed again after a stack overflow.
u32 OsStackOverflowReset(u32 code);
