/*
 * Runs the breakpoint filter over a table of exception codes and instruction bytes, then checks
 * which code the stack overflow reset accepts.
 */
#include <gtest/gtest.h>

#include "Base/os/OsInstance.h"

TEST(OsException, BreakpointFilterStepsOnlyOverStrayBreakpoints) {
    struct Case {
        u32 code;
        u8 bytes[2];
        i32 result;
        int advance;
    } cases[] = {
        {kOsExceptionBreakpoint, {0xCC, 0x90}, kOsExceptionContinueExecution, 1},
        {kOsExceptionBreakpoint, {0xCC, 0xC3}, kOsExceptionExecuteHandler, 0},
        {kOsExceptionBreakpoint, {0xCC, 0xCC}, kOsExceptionExecuteHandler, 0},
        {kOsExceptionBreakpoint, {0x90, 0x90}, kOsExceptionExecuteHandler, 0},
        {kOsExceptionStackOverflow, {0xCC, 0x90}, kOsExceptionExecuteHandler, 0},
    };
    // Only a breakpoint at 0xCC followed by 0x90 is stepped over, moving the instruction on by one
    // byte. In the other cases it must stay put and the handler runs.
    for (const Case& c : cases) {
        OsExceptionInfo info{c.code, c.bytes};
        EXPECT_EQ(OsSkipBreakpointFilter(&info), c.result);
        EXPECT_EQ(info.instruction, c.bytes + c.advance);
    }
    EXPECT_EQ(OsSkipBreakpointFilter(nullptr), kOsExceptionExecuteHandler);
    EXPECT_EQ(OsStackOverflowReset(kOsExceptionStackOverflow), 1u);
    EXPECT_EQ(OsStackOverflowReset(kOsExceptionBreakpoint), 0u);
}
