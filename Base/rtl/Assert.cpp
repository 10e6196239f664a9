/*
 * Ends the process on a failed assertion, calling any installed handler first and reporting to
 * stderr if none is set or it returns.
 */
#include "Base/rtl/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<AssertHandler> s_handler{nullptr};
}

void AssertSetHandler(AssertHandler handler) {
    s_handler.store(handler);
}

void AssertFatal(const char* expr, const char* file, int line) {
    if (!file)
        file = "EdError";
    if (!expr)
        expr = "";
    if (AssertHandler handler = s_handler.load())
        handler(expr, file, line);
    std::fprintf(stderr, "Assertion failed: %s\r\nFile: %s(%d)\r\n", expr, file, line);
    // Needed because _Exit need not flush streams.
    std::fflush(stderr);
    std::_Exit(1);
}
