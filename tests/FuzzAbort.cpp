// Linked into the libFuzzer builds of the fuzz targets: a fatal assertion
// ends by abort(), the end libFuzzer records with a crash file, where the
// program's own exit code 1 would leave nothing to replay.
#include <cstdio>
#include <cstdlib>

#include "Base/rtl/Assert.h"

namespace {

[[noreturn]] void AbortOnAssert(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s\r\nFile: %s(%d)\r\n", expr, file, line);
    std::fflush(stderr);
    std::abort();
}

[[maybe_unused]] const bool s_installed = (AssertSetHandler(&AbortOnAssert), true);

}  // namespace
