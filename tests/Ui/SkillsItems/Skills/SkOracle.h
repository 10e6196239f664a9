#pragma once
// The Python oracles of tests/Ui/SkillsItems, run on the system's interpreter.
#include <string>
#include <vector>

#include "tests/Ui/SkillsItems/OracleRun.h"

namespace skkit {

inline std::vector<std::string> RunOracle(const std::string& script, const char* oracle) {
    return RunSkillsItemsOracle(script, oracle);
}

}  // namespace skkit
