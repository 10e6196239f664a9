#pragma once
// The outside oracles of the back-end tests (frame_oracle.py and others, numpy): one
// request per line in, one answer per line out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "tests/TestPyRun.h"

// A scratch path private to this build tree and test.
inline std::string DxScratch(const std::string& name) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string suite = t->test_suite_name();  // typed suites carry a '/'
    for (char& c : suite)
        c = c == '/' ? '_' : c;
    return std::string(TL_TEST_BUILD_DIR) + "/dx9_" + suite + "." + t->name() + "_" + name;
}

inline std::vector<std::string> DxOracle(const std::vector<std::string>& requests,
                                         const char* script = "frame_oracle.py") {
    const std::string in = DxScratch("in.txt"), out = DxScratch("out.txt");
    {
        std::ofstream f(in);
        for (const std::string& r : requests)
            f << r << "\n";
    }
    // The system's interpreter, where the packaged numpy is.
    const char* python = std::ifstream("/usr/bin/python3").good() ? "/usr/bin/python3 " : "python3 ";
    const std::string cmd = python + std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Dx9/" + script + " < " + in +
                            " > " + out;
    EXPECT_EQ(TestPyCommand(cmd), 0) << cmd;
    std::vector<std::string> lines;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), requests.size());
    lines.resize(requests.size());
    return lines;
}
