#pragma once
// Runs an oracle of this folder (a Python script reading its input on
// stdin) and returns its output lines; a failing oracle fails the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestOracle.h"

namespace agentstest {

inline std::vector<std::string> RunOracle(const char* oracle, const std::string& input) {
    int status = 0;
    std::vector<std::string> lines =
        TestOracleLines(std::string("tests/Ui/PartyAgents/Agents/") + oracle, input, &status);
    EXPECT_EQ(status, 0) << oracle << " failed";
    return lines;
}

}  // namespace agentstest
