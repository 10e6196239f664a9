#pragma once
// Oracles the tests run on the system's interpreter: a script of the
// source tree fed its input on standard input, answering in lines.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/TestPython.h"

// `script` is relative to the source tree. *status: its exit status.
inline std::vector<std::string> TestOracleLines(const std::string& script, const std::string& input, int* status) {
    static unsigned calls = 0;
    const std::string in = (std::filesystem::temp_directory_path() /
                            ("oracle_in_" + std::to_string(::getpid()) + "_" + std::to_string(++calls)))
                               .string();
    if (std::FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(input.c_str(), f);
        std::fclose(f);
    }
    const std::string cmd = TestPython() + " '" + TL_TEST_SOURCE_DIR + "/" + script + "' < '" + in + "'";
    std::vector<std::string> lines;
    *status = -1;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        *status = ::pclose(p);
    }
    std::remove(in.c_str());
    return lines;
}
