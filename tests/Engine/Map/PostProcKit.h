#pragma once
// Shared ground of the post-processing tests: the module's process state
// put back around each test, and the numpy oracle of tools/postproc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Engine/Map/PostProcManager.h"
#include "tests/TestPyRun.h"

inline std::string PostProcScratch(const std::string& name) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(TL_TEST_BUILD_DIR) + "/postproc_" + t->test_suite_name() + "." + t->name() + "_" + name;
}

// Runs a script of tools/postproc with the arguments; its exit code.
inline int PostProcPython(const char* script, const std::string& args, const std::string& out = "") {
    // The system's interpreter, where the packaged numpy is.
    const char* python = std::ifstream("/usr/bin/python3").good() ? "/usr/bin/python3 " : "python3 ";
    std::string cmd = python + std::string(TL_TEST_SOURCE_DIR) + "/tools/postproc/" + script + " " + args;
    if (!out.empty())
        cmd += " > " + out;
    return TestPyCommand(cmd);
}

inline int PostProcOracle(const std::string& args, const std::string& out = "") {
    return PostProcPython("postproc_oracle.py", args, out);
}
