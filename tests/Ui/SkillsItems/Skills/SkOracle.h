#pragma once
// The Python oracles of tests/Ui/SkillsItems, run on the system's interpreter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace skkit {

// The oracle's answer lines to a script.
inline std::vector<std::string> RunOracle(const std::string& script, const char* oracle) {
    const std::string in = std::string(TL_TEST_BUILD_DIR) + "/sk_oracle_" + oracle + ".txt";
    if (std::FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const std::string cmd = std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tests/Ui/SkillsItems/" +
                            oracle + "' < '" + in + "'";
    std::vector<std::string> lines;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        EXPECT_EQ(::pclose(p), 0) << "oracle failed";
    }
    std::remove(in.c_str());
    return lines;
}

}  // namespace skkit
