#pragma once
// Shared by the path tests: the tools/path fixtures, written once per test
// process, and their import.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathApi.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/TestPython.h"

namespace pathtest {

using Bytes = std::vector<u8>;

inline const u32 kGuid[4] = {0x11, 0x22, 0x33, 0x44};

inline std::string Builder() {
    return TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/path/path_build.py'";
}

// The builder's fixtures (NAME.path sized, NAME.packed, NAME.points).
inline const std::filesystem::path& Dir() {
    static maptest::Scratch scratch;
    static const bool written = [] {
        maptest::Run(Builder() + " write-all '" + scratch.path.string() + "'");
        return true;
    }();
    (void)written;
    return scratch.path;
}

inline Bytes File(const std::string& name) {
    return maptest::ReadBytes(Dir() / name);
}

// The import of NAME.path, or null.
inline PathContext* Import(const std::string& name) {
    const Bytes b = File(name + ".path");
    EXPECT_FALSE(b.empty()) << name;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return PathImport(kGuid, u32(b.size()), b.data(), &progress);
}

struct ContextDeleter {
    void operator()(PathContext* p) const {
        if (p)
            PathDestroy(p);
    }
};
using Context = std::unique_ptr<PathContext, ContextDeleter>;

inline Context ImportOk(const std::string& name) {
    Context c(Import(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

}  // namespace pathtest
