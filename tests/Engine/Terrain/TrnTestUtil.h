#pragma once
// Files and runs of the Python terrain builder (tools/terrain/trn_build.py)
// for the codec tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "tests/TestPyRun.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Types.h"

using TrnBytes = std::vector<u8>;

// A scratch path of this test and process (tests run side by side).
inline std::string TrnScratch(const std::string& name) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = t ? std::string(t->test_suite_name()) + "." + t->name() : "none";
    return std::string(TL_TEST_BUILD_DIR) + "/trn_" + test + "_" + std::to_string(getpid()) + "_" + name;
}

inline TrnBytes TrnReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return TrnBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void TrnWriteFile(const std::string& path, const void* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(n));
}

// Runs the builder with `args`; its exit code, 3 when it rejected the input
// (stdout goes to `out` when given).
inline int TrnBuilder(const std::string& args, const std::string& out = "/dev/null") {
    const int status = TestPyRun(std::string(TRN_BUILD) + " " + args, out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Removes the scratch files named on destruction.
struct TrnScratchFiles {
    std::vector<std::string> paths;
    std::string Add(const std::string& name) {
        paths.push_back(TrnScratch(name));
        return paths.back();
    }
    ~TrnScratchFiles() {
        for (const std::string& p : paths)
            std::remove(p.c_str());
    }
};

// Bits appended most significant first, for streams made by hand.
struct TrnBits {
    TrnBytes bytes;
    u64 n = 0;
    void Put(u64 value, u32 width) {
        for (u32 k = width; k-- > 0; ++n) {
            if (n % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= u8((value >> k & 1) << (7 - n % 8));
        }
    }
};

// The lines logged at one level (0: every level) while it lives.
struct TrnLogLines {
    static inline TrnLogLines* s_current;
    std::vector<std::string> lines;
    u32 level;
    explicit TrnLogLines(u32 onlyLevel = 1) : level(onlyLevel) {
        s_current = this;
        LogAddListener(Listen);
    }
    ~TrnLogLines() {
        LogRemoveListener(Listen);
        s_current = nullptr;
    }
    static void Listen(u32 level, const char16_t* text) {
        if (s_current && (s_current->level == 0 || level == s_current->level))
            s_current->lines.push_back(OsWideToUtf8(text));
    }
};
