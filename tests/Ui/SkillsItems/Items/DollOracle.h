#pragma once
// The preview's and the picker's arithmetic from the Python oracle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestOracle.h"

// The oracle's answer lines to a script; a failing oracle fails the test.
inline std::vector<std::string> DollOracle(const std::string& script) {
    int status = 0;
    std::vector<std::string> lines = TestOracleLines("tests/Ui/SkillsItems/doll_oracle.py", script, &status);
    EXPECT_EQ(status, 0) << "doll_oracle.py failed";
    return lines;
}
