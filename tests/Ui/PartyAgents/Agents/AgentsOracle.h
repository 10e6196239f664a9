#pragma once
// Runs an oracle of this folder (a Python script reading its input on
// stdin) and returns its output lines; a failing oracle fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/TestPython.h"

namespace agentstest {

inline std::vector<std::string> RunOracle(const char* oracle, const std::string& input) {
    static unsigned calls = 0;
    const std::string in = std::string(TL_TEST_BUILD_DIR) + "/" + oracle + "_" + std::to_string(::getpid()) + "_" +
                           std::to_string(++calls) + ".txt";
    if (std::FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(input.c_str(), f);
        std::fclose(f);
    }
    const std::string cmd =
        TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tests/Ui/PartyAgents/Agents/" + oracle + "' < '" + in + "'";
    std::vector<std::string> lines;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        EXPECT_EQ(::pclose(p), 0) << oracle << " failed";
    }
    std::remove(in.c_str());
    return lines;
}

}  // namespace agentstest
