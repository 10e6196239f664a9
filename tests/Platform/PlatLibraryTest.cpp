/*
 * Loads a stub shared library by absolute path, calls one of its exports, and checks which paths
 * are refused.
 */
#include "Platform/PlatLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const std::string kStub = std::string(TL_TEST_BUILD_DIR) + "/tools/portal/libportal_stub.so";
}

TEST(PlatLibrary, LoadsByExactPathAndFindsExports) {
    std::string error;
    PlatLibrary* lib = PlatLibraryLoad(kStub.c_str(), &error);
    ASSERT_NE(lib, nullptr) << error;
    using GetId = const unsigned char* (*)();
    // The lookup returns an untyped address, so this signature must match the stub's export. The
    // pointer is usable only until the library is unloaded.
    auto get = reinterpret_cast<GetId>(PlatLibrarySymbol(lib, "PortalGetUserId"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get()[0], 0x51);
    EXPECT_EQ(PlatLibrarySymbol(lib, "NoSuchExport"), nullptr);
    PlatLibraryUnload(lib);
}

TEST(PlatLibrary, RefusesRelativeAndMissingPaths) {
    // A bare name, a relative path and an absolute path with no file must each fail with a
    // message.
    for (const char* path : {"libportal_stub.so", "tools/portal/libportal_stub.so", "/no/such/lib.so"}) {
        std::string error;
        EXPECT_EQ(PlatLibraryLoad(path, &error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    PlatLibraryUnload(nullptr);
}
