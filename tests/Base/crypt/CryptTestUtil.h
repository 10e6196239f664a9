#pragma once
// Runs the outside oracles (python3, openssl) and reads what they write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

inline std::string SourceDir() {
    return TL_TEST_SOURCE_DIR;
}

// A scratch path private to this build tree, test and code path: the suite
// runs twice side by side, once limited to the portable code paths (a death
// test's child inherits the limit, and shares its parent's path).
inline std::string ScratchPath(const std::string& name) {
    const char* limit = std::getenv("TL_CPU_LIMIT");
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = t ? std::string(t->test_suite_name()) + "." + t->name() : "none";
    return std::string(TL_TEST_BUILD_DIR) + "/crypt_" + (limit && *limit ? limit : "all") + "_" + test + "_" + name;
}

// Runs a shell command; the test fails when it does not exit with 0.
inline bool RunCommand(const std::string& cmd) {
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    return rc == 0;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const void* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(n));
}

inline std::vector<u8> FromHex(const std::string& hex) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(u8(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const u8* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
