#pragma once
// Helpers of the drawing tests: the outside oracle and the shader assembler
// run as child processes or scripts, colour comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "tests/TestPyRun.h"

namespace gfxtest {

// ctest runs the cases as parallel processes: each names its files apart.
inline std::string TempPath(const std::string& name) {
    static const std::string run = std::to_string(std::random_device{}());
    return std::string(TL_TEST_BUILD_DIR) + "/gfxtest_" + run + "_" + name;
}

// Runs a program and gives its standard output; the exit code in *code.
// Python scripts run in the program's long-lived interpreter
// (tests/TestPyRun.h): a fresh one importing the array library cost about
// half a CPU-second a question.
inline std::string RunChild(const std::vector<std::string>& argv, int* code) {
    if (argv.size() > 1 && argv[0] == TL_TEST_PYTHON) {
        std::string out;
        const int status = TestPyRunArgs(std::vector<std::string>(argv.begin() + 1, argv.end()), "", &out);
        *code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    }
    int error = 0;
    PlatChild* child = PlatChildStart(argv, &error);
    if (!child)
        return {};
    std::string out;
    char buf[4096];
    for (;;) {
        long n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    PlatChildWait(child, 60000, code);
    PlatChildClose(child);
    return out;
}

// The outside oracle's answer, one line each.
inline std::vector<std::string> Oracle(const std::string& mode, const std::string& input) {
    std::string file = TempPath(mode + ".txt");
    std::ofstream(file) << input;
    int code = -1;
    std::string out = RunChild(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/draworacle.py", mode, file}, &code);
    std::remove(file.c_str());
    EXPECT_EQ(code, 0) << "oracle " << mode;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Tokens of a program in the older form (no instruction lengths), from the
// independent assembler.
inline std::vector<uint32_t> AssembleOlder(const std::string& text) {
    std::string in = TempPath("prog.asm"), out = TempPath("prog.bin");
    std::ofstream(in) << text;
    int code = -1;
    std::string said = RunChild(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/shasm.py", "asm", "--d3d8", in, out}, &code);
    EXPECT_EQ(code, 0) << said;
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> tokens(bytes.size() / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return tokens;
}

inline uint32_t Hex(const std::string& s) { return uint32_t(std::stoul(s, nullptr, 16)); }

inline std::string HexText(uint32_t v) {
    char t[12];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// Largest channel difference of the colour channels of two ARGB colours.
inline int DiffRgb(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8)
        d = std::max(d, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
    return d;
}

// Every program text since `seen` also passes the reference GLSL compiler;
// the texts alternate vertex and fragment.
inline void ValidateNewSources(const std::vector<std::string>& src, size_t seen) {
    if (src.size() <= seen)
        return;
    std::vector<std::string> argv{"glslangValidator"};
    for (size_t i = seen; i < src.size(); ++i) {
        argv.push_back(TempPath(std::to_string(i) + (i % 2 ? ".frag" : ".vert")));
        std::ofstream(argv.back()) << src[i];
    }
    int code = -1;
    std::string out = RunChild(argv, &code);
    EXPECT_EQ(code, 0) << out;
    for (size_t i = 1; i < argv.size(); ++i)
        std::remove(argv[i].c_str());
}

}  // namespace gfxtest
