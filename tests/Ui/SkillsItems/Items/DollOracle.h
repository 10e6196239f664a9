#pragma once
// The preview's and the picker's arithmetic from the Python oracle.
#include "tests/Ui/SkillsItems/OracleRun.h"

inline std::vector<std::string> DollOracle(const std::string& script) {
    return RunSkillsItemsOracle(script, "doll_oracle.py");
}
