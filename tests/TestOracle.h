#pragma once
// Oracles the tests run on the system's interpreter: a script of the
// source tree fed its input on standard input, answering in lines.
#include <string>
#include <vector>

#include "tests/TestPyRun.h"

// `script` is relative to the source tree. *status: its exit status.
inline std::vector<std::string> TestOracleLines(const std::string& script, const std::string& input, int* status) {
    std::string out;
    *status = TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/" + script}, input, &out);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(at, end - at);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}
