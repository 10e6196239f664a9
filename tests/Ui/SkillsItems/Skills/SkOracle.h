#pragma once
// The Python oracles of tests/Ui/SkillsItems, run on the system's interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestOracle.h"

namespace skkit {

// The oracle's answer lines to a script; a failing oracle fails the test.
inline std::vector<std::string> RunOracle(const std::string& script, const char* oracle) {
    int status = 0;
    std::vector<std::string> lines = TestOracleLines(std::string("tests/Ui/SkillsItems/") + oracle, script, &status);
    EXPECT_EQ(status, 0) << oracle << " failed";
    return lines;
}

}  // namespace skkit
