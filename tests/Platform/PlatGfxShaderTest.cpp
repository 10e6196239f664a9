/*
 * Checks the shader token reader, the disassembler and the older vertex declaration reader against
 * tokens made by a separate Python assembler. The fixture gathers the sources from the tables, the
 * limit cases and the example files, assembles them in one batch and keeps the results in a map
 * shared by the tests. Each test looks its programs up by name and compares the reader's verdict
 * or text with the expected one. Hand-written token arrays cover damaged streams and declarations.
 * Names must be unique across the three lists, because the name is the map key.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Platform/PlatGfxShader.h"
#include "tests/TestPython.h"

namespace {

// Programs assembled by the independent assembler, in both token forms.
struct Assembled {
    // The same program from two assembler runs, without and with --d3d8. The single text below
    // comes from the first run and serves as the expected disassembly for both.
    std::vector<uint32_t> tokens9, tokens8;
    std::string text;  // the assembler's own disassembly
};

// A file that can't be opened yields an empty string, not an error, so callers see a missing
// output as empty tokens or text.
std::string ReadShaderFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds each word from four bytes, lowest first, so the result doesn't depend on the host's byte
// order: bytes 01 01 FE FF become 0xFFFE0101. The uint8_t casts stop bytes of 0x80 and above from
// being sign-extended into the higher bits. Trailing bytes that don't fill a word are dropped.
std::vector<uint32_t> Tokens(const std::string& bytes) {
    std::vector<uint32_t> t(bytes.size() / 4);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = uint32_t(uint8_t(bytes[4 * i])) | uint32_t(uint8_t(bytes[4 * i + 1])) << 8 |
               uint32_t(uint8_t(bytes[4 * i + 2])) << 16 | uint32_t(uint8_t(bytes[4 * i + 3])) << 24;
    return t;
}

// Runs the assembler once over every program, keyed by name.
std::map<std::string, Assembled> AssembleAll(const std::vector<std::pair<std::string, std::string>>& programs) {
    // The process id gives each running test process its own directory, so parallel runs don't
    // overwrite or delete each other's files.
    std::string dir = std::string(TL_TEST_BUILD_DIR) + "/shasm_" + std::to_string(::getpid());
    std::string joined;
    // The ---- line separates programs in the joined file. Their order matters, because the
    // outputs are found again by position, not by name.
    for (const auto& [name, text] : programs)
        joined += text + "\n----\n";
    std::system(("mkdir -p " + dir).c_str());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the assembler opens it.
    std::ofstream(dir + "/all.asm") << joined;
    std::string tool = TestPython() + " " + TL_TEST_SOURCE_DIR + "/tools/gfx/shasm.py";
    std::map<std::string, Assembled> out;
    // The shell's && skips the second run if the first fails. Any nonzero status returns an empty
    // map, which the size check in the round-trip test reports and which makes Get throw in the
    // others.
    if (std::system((tool + " batch " + dir + "/all.asm " + dir + "/d3d9 && " + tool + " batch --d3d8 " + dir +
                     "/all.asm " + dir + "/d3d8")
                        .c_str()) != 0)
        return out;
    // Output i belongs to programs[i], so the number in the file name is turned back into the
    // program's name here. A repeated name would overwrite the earlier entry and leave the map
    // smaller than the list.
    for (size_t i = 0; i < programs.size(); ++i) {
        Assembled a;
        a.tokens9 = Tokens(ReadShaderFile(dir + "/d3d9/" + std::to_string(i) + ".bin"));
        a.tokens8 = Tokens(ReadShaderFile(dir + "/d3d8/" + std::to_string(i) + ".bin"));
        a.text = ReadShaderFile(dir + "/d3d9/" + std::to_string(i) + ".txt");
        out[programs[i].first] = a;
    }
    std::system(("rm -rf " + dir).c_str());
    return out;
}

// Ends each line, the last included, with a newline. The round-trip test compares this text with
// the assembler's output exactly, so the final newline counts.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines)
        s += std::string(l) + "\n";
    return s;
}

// The line may hold a newline itself: repeating a colour and alpha pair 8 times gives 16 lines of
// source but 8 co-issued pairs.
std::string Repeat(const char* line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::string(line) + "\n";
    return s;
}

// Each table is one class of instructions.
const std::vector<std::pair<std::string, std::string>>& Tables() {
    // The lambda runs on the first call and the vector then lives until exit, so the returned
    // reference stays valid. The loops further down extend the hand-written rows with generated
    // ones.
    static const std::vector<std::pair<std::string, std::string>> tables = [] {
        // These sources are also the expected disassembly, so they must be spelled as the
        // disassembler prints them: full masks and identity swizzles left out, replicated swizzles
        // as one letter, and the same spacing. A program that is valid but spelled otherwise fails
        // the round trip.
        std::vector<std::pair<std::string, std::string>> all = {
            {"vs arithmetic", Lines({"vs_1_1", "mov oPos, v0", "mov r0, v0", "add r1, r0, c0", "sub r1.xy, r0.yxzw, -c1.w",
                                     "mul r2.xyz, -r1, v3.xyzx", "mad r3, r0, c2, r1", "mad r3.w, -r0.x, c2.zzzw, -r3",
                                     "min r4, r0, r3", "max r4.yw, r4, -c3", "slt r5, r0, c0.x", "sge r5.xz, r0.wzyx, r4",
                                     "dp3 r6.x, r0, c1", "dp4 r6.y, r0, v0", "mov oFog.x, r6.x", "mov oPts.x, r6.y",
                                     "mov oD0, r0", "mov oD1.xyz, r1", "mov oT0, r0", "mov oT7.xy, r1.yxzw",
                                     "mov r11.zw, -r5.w", "nop"})},
            {"vs scalar and macro", Lines({"vs_1_1", "mov oPos, v0", "rcp r0.x, v0.w", "rsq r0.y, v0.x", "exp r1, v0.w",
                                           "log r1.x, v0.y", "expp r2, v0.z", "logp r2.w, -v0.w", "frc r3.xy, v0",
                                           "lit r4, v0", "dst r5, v0, r4", "m4x4 r6, v0, c0", "m4x3 r7.xyz, v0, c4",
                                           "m3x4 r8, v0, c8", "m3x3 r9.xyz, v0, c12", "m3x2 r10.xy, v0, c16",
                                           "m4x4 r11, r6, c20", "m3x3 r11.xyz, r6, r7"})},
            {"vs relative addressing", Lines({"vs_1_1", "mov oPos, v0", "mov a0.x, v0.x", "mov r0, c[a0.x]",
                                              "add r1, r0, c[a0.x + 95]", "m4x4 r2, v0, c[a0.x + 10]",
                                              "mad oD0, -c[a0.x + 3].yzwx, r1, r2"})},
            {"vs declarations", Lines({"vs_1_1", "dcl_position v0", "dcl_blendweight v1", "dcl_blendindices v2",
                                       "dcl_normal v3", "dcl_psize v4", "dcl_color v5", "dcl_color1 v6",
                                       "dcl_texcoord v7", "dcl_texcoord7 v8.xy", "dcl_tangent v9", "dcl_binormal v10",
                                       "dcl_fog v11", "dcl_depth v12", "dcl_tessfactor v13", "dcl_positiont v14",
                                       "dcl_sample v15", "def c0, 0, 1, -0.5, 1e+10", "def c95, 0.25, 3, 100, -7",
                                       "mov oPos, v0", "mov oT0, v8"})},
            {"ps texture", Lines({"ps_1_1", "def c0, 0.5, 0.25, 1, 0", "tex t0", "texbem t1, t0", "texcoord t2",
                                  "texkill t3", "mov r0, t1"})},
            {"ps texture 2x2", Lines({"ps_1_1", "tex t0", "texm3x2pad t1, t0_bx2", "texm3x2tex t2, t0_bx2", "mov r0, t2"})},
            {"ps texture spec", Lines({"ps_1_1", "tex t0", "texm3x3pad t1, t0", "texm3x3pad t2, t0",
                                       "texm3x3spec t3, t0, c0", "mov r0, t3"})},
            {"ps texture 3x3", Lines({"ps_1_1", "tex t0", "texm3x3pad t1, t0", "texm3x3pad t2, t0", "texm3x3tex t3, t0",
                                      "mov r0, t3"})},
            {"ps texture vspec", Lines({"ps_1_1", "tex t0", "texm3x3pad t1, t0_bx2", "texm3x3pad t2, t0_bx2",
                                        "texm3x3vspec t3, t0_bx2", "mov r0, t3"})},
            {"ps texture registers", Lines({"ps_1_1", "tex t0", "texbeml t1, t0", "texreg2ar t2, t1", "texreg2gb t3, t2",
                                            "mov r0, t3"})},
            {"ps arithmetic", Lines({"ps_1_1", "def c7, 1, 0, 0.5, 1", "tex t0", "tex t1", "mov r0, v0",
                                     "add r1, t0_bias, -t1_bx2", "sub_sat r1.xyz, 1-r1, c1", "+mul_x2 r1.w, r0.w, c2.w",
                                     "mad_x4 r0, -v1_bias, t0, r1", "lrp_d2 r0.xyz, c3, t1_x2, -r0_x2",
                                     "+mov_sat r0.w, -t0_bx2.w", "dp3_sat r1, t0_bx2, v0_bx2", "cnd r0, r0.w, r1, t0",
                                     "nop"})},
        };
        {
            const char* comps = "xyzw";
            // Bit c of m selects the letter comps[c], so 5 gives .xz and 13 gives .xzw. The full
            // mask 15 returns nothing, because a whole-register write is printed without a suffix.
            auto maskText = [&](int m) {
                std::string t = ".";
                for (int c = 0; c < 4; ++c)
                    if (m >> c & 1)
                        t += comps[c];
                return m == 15 ? std::string() : t;
            };
            // Every write mask on every writable vertex register kind.
            std::string masks = "vs_1_1\nmov oPos, v0\n";
            // Starts at 1, since a mask of 0 would write no component. The remainders keep
            // register numbers in range: m = 13 writes r1.xzw, oD1.xzw and oT5.xzw. With the first
            // mov this makes 46 instructions, well below the 128-slot limit.
            for (int m = 1; m < 16; ++m)
                masks += "mov r" + std::to_string(m % 12) + maskText(m) + ", v0\nmov oD" + std::to_string(m % 2) +
                         maskText(m) + ", v1\nmov oT" + std::to_string(m % 8) + maskText(m) + ", v2\n";
            all.push_back({"vs write masks", masks});
            // Every swizzle, replicating ones printed as one letter.
            for (int part = 0; part < 4; ++part) {
                // The 256 swizzles are split over four programs because one program couldn't hold
                // them: with its oPos write, each part has 65 instructions, while the whole set
                // would need 257 against a limit of 128 slots.
                std::string sw = "vs_1_1\nmov oPos, v0\n";
                for (int v = part * 64; v < part * 64 + 64; ++v) {
                    std::string text = ".";
                    // Each component takes two bits of v, x from the lowest pair. For v = 27 the
                    // pairs are 3, 2, 1, 0, which gives .wzyx.
                    for (int c = 0; c < 4; ++c)
                        text += comps[v >> (2 * c) & 3];
                    // 0xE4 is the identity .xyzw and is printed as no suffix. Multiplying by 0x55
                    // copies the lowest pair into all four places, so v = 0xAA equals 2 * 0x55 and
                    // becomes .z.
                    if (v == 0xE4)
                        text.clear();
                    else if (v == (v & 3) * 0x55)
                        text = std::string(".") + comps[v & 3];
                    // Odd values also get a negation, and the remainder keeps the constant between
                    // c0 and c95. So 27 gives -c27.wzyx and 0xAA, which is 170, gives c74.z.
                    sw += std::string("mov r0, ") + (v & 1 ? "-" : "") + "c" + std::to_string(v % 96) + text + "\n";
                }
                all.push_back({"vs swizzles " + std::to_string(part), sw});
            }
            // Every pixel source modifier on every readable pixel register, whole and alpha.
            const char* pre[] = {"", "-", "", "-", "", "-", "1-", "", "-"};
            // Read together with the prefixes above by the same index, one pair per modifier:
            // index 3 turns v0 into -v0_bias, and index 6 into 1-v0. Both arrays must keep nine
            // entries in matching order.
            const char* suf[] = {"", "", "_bias", "_bias", "_bx2", "_bx2", "", "_x2", "_x2"};
            // The programs built below start by loading t0 and writing r1, because the reader
            // refuses a t or r register that is read before it is written.
            const char* regs[] = {"v0", "c3", "t0", "r1"};
            std::vector<std::string> lines;
            for (int m = 0; m < 9; ++m)
                for (const char* r : regs)
                    for (const char* sw : {"", ".w"})
                        lines.push_back(std::string("mov r0, ") + pre[m] + r + suf[m] + sw);
            // Nine modifiers, four registers and two swizzles make 72 lines. Seven fit in a
            // program, because the mov to r1 takes one of the eight arithmetic slots, which gives
            // eleven programs with two lines in the last.
            for (size_t i = 0; i < lines.size(); i += 7) {
                std::string prog = "ps_1_1\ntex t0\nmov r1, v1\n";
                for (size_t j = i; j < lines.size() && j < i + 7; ++j)
                    prog += lines[j] + "\n";
                all.push_back({"ps source modifiers " + std::to_string(i / 7), prog});
            }
            // Every pixel result modifier with each pixel write mask.
            lines.clear();
            for (const char* shift : {"", "_x2", "_x4", "_d2"})
                for (const char* sat : {"", "_sat"})
                    for (const char* mask : {"", ".xyz", ".w"})
                        lines.push_back(std::string("add") + shift + sat + " r0" + mask + ", v0, t1");
            // Four shifts, two saturate forms and three masks make 24 lines. Nothing but the
            // texture load precedes them, so all eight arithmetic slots are free and three
            // programs are enough.
            for (size_t i = 0; i < lines.size(); i += 8) {
                std::string prog = "ps_1_1\ntex t1\n";
                for (size_t j = i; j < lines.size() && j < i + 8; ++j)
                    prog += lines[j] + "\n";
                all.push_back({"ps result modifiers " + std::to_string(i / 8), prog});
            }
        }
        return all;
    }();
    return tables;
}

// One program at or just past a rule of the reader. The text is assembled in the same batch as the
// tables, so the assembler must produce tokens even for programs that the reader has to refuse.
struct Limit {
    const char* name;
    std::string text;
    // The verdict expected from PlatGfxShaderRead under default limits, not from the assembler.
    bool passes;
};

const std::vector<Limit>& Limits() {
    // Many rows come in pairs on either side of a limit, so change both together. An m4x4 counts
    // as four slots, so 32 of them fill 128 and a nop makes 129. An exp counts as ten: 1 + 12 * 10
    // + 8 is 129. An m4x4 from c93 reads four constants up to c96, one past the last. Naming c0
    // twice in an instruction is allowed, because the limit is on different constant registers.
    static const std::vector<Limit> limits = {
        {"12 temps", "vs_1_1\nmov oPos, v0\nmov r11, v0\nmov oD0, r11\n", true},
        {"13 temps", "vs_1_1\nmov oPos, v0\nmov r12, v0\n", false},
        {"one constant twice", "vs_1_1\nmov oPos, v0\nadd r0, c0, c0.x\n", true},
        {"two constants", "vs_1_1\nmov oPos, v0\nadd r0, c0, c1\n", false},
        {"two inputs", "vs_1_1\nmov oPos, v0\nadd r0, v0, v1\n", false},
        {"constant 95", "vs_1_1\nmov oPos, v0\nmov r0, c95\n", true},
        {"constant 96", "vs_1_1\nmov oPos, v0\nmov r0, c96\n", false},
        {"matrix past the constants", "vs_1_1\nm4x4 oPos, v0, c93\n", false},
        {"128 slots", "vs_1_1\nmov oPos, v0\n" + Repeat("mov r0, v0", 127), true},
        {"129 slots", "vs_1_1\nmov oPos, v0\n" + Repeat("mov r0, v0", 128), false},
        {"128 slots of macros", "vs_1_1\nm4x4 oPos, v0, c0\n" + Repeat("m4x4 r0, v0, c0", 31), true},
        {"129 slots of macros", "vs_1_1\nm4x4 oPos, v0, c0\n" + Repeat("m4x4 r0, v0, c0", 31) + "nop\n", false},
        {"exp counts ten", "vs_1_1\nmov oPos, v0\n" + Repeat("exp r0, v0.x", 12) + Repeat("mov r1, v0", 8), false},
        {"unwritten temp", "vs_1_1\nmov oPos, r0\n", false},
        {"partly written temp", "vs_1_1\nmov r0.x, v0\nmov oPos, r0\n", false},
        {"written components only", "vs_1_1\nmov r0.xy, v0\nmov oPos, v0\nmov oD0.yx, r0.yxzw\n", true},
        {"dp3 reads xyz", "vs_1_1\nmov r0.xyz, v0\nmov oPos, v0\ndp3 oD0, r0, c0\n", true},
        {"dp4 reads w", "vs_1_1\nmov r0.xyz, v0\nmov oPos, v0\ndp4 oD0, r0, c0\n", false},
        {"a0 before its mov", "vs_1_1\nmov oPos, v0\nmov r0, c[a0.x + 1]\n", false},
        {"a0 after its mov", "vs_1_1\nmov a0.x, v0.x\nmov oPos, c[a0.x + 1]\n", true},
        {"a0 by add", "vs_1_1\nmov oPos, v0\nadd a0.x, v0, v0\n", false},
        {"oPos not fully written", "vs_1_1\nmov oPos.xyz, v0\n", false},
        {"oFog through y", "vs_1_1\nmov oPos, v0\nmov oFog.y, v0\n", false},
        {"oFog whole register", "vs_1_1\nmov oPos, v0\nmov oFog, v0.x\n", true},
        {"vs saturate", "vs_1_1\nmov_sat oPos, v0\n", false},
        {"vs bias", "vs_1_1\nmov oPos, v0_bias\n", false},
        {"dcl after code", "vs_1_1\nmov oPos, v0\ndcl_position v0\n", false},
        {"undeclared input", "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, v5\n", false},
        {"8 ps arithmetic", "ps_1_1\n" + Repeat("mov r0, v0", 8), true},
        {"9 ps arithmetic", "ps_1_1\n" + Repeat("mov r0, v0", 9), false},
        {"co-issue counts once", "ps_1_1\n" + Repeat("mov r0.xyz, v0\n+mov r0.w, v0", 8), true},
        {"co-issue of two colour halves", "ps_1_1\nmov r0.xyz, v0\n+mov r0.xyz, v1\n", false},
        {"third ps temp", "ps_1_1\nmov r2, v0\n", false},
        {"ninth ps constant", "ps_1_1\nmov r0, c8\n", false},
        {"three ps constants", "ps_1_1\nmad r0, c0, c1, c2\n", false},
        {"t before tex", "ps_1_1\nmov r0, t0\n", false},
        {"texture after arithmetic", "ps_1_1\nmov r0, v0\ntex t0\n", false},
        {"t written twice", "ps_1_1\ntex t0\ntex t0\n", false},
        {"texbem from a later t", "ps_1_1\ntex t1\ntexbem t0, t1\n", false},
        {"pad without its end", "ps_1_1\ntex t0\ntexm3x2pad t1, t0\nmov r0, t1\n", false},
        {"end without its pads", "ps_1_1\ntex t0\ntexm3x3tex t1, t0\n", false},
        {"cnd on r0.x", "ps_1_1\nmov r0, v0\ncnd r0, r0.x, v0, v1\n", false},
        {"ps swizzle", "ps_1_1\nmov r0, v0.yxzw\n", false},
        {"ps _x8", "ps_1_1\nmov_x8 r0, v0\n", false},
        {"ps write mask xy", "ps_1_1\nmov r0.xy, v0\n", false},
        {"def after code", "ps_1_1\nmov r0, v0\ndef c0, 1, 1, 1, 1\n", false},
    };
    return limits;
}

// The generators' examples kept as assembler text beside the assembler.
const char* const kExamples[] = {"dx8_one_directional_light", "dx9_position_texcoord"};

// Holds the assembled programs for the whole suite, so the Python tool is started for one batch
// and not again for each test.
class PlatGfxShader : public ::testing::Test {
protected:
    // GoogleTest calls this before the suite's first test. The order in which the three lists are
    // joined is free, as later lookups go by name.
    static void SetUpTestSuite() {
        std::vector<std::pair<std::string, std::string>> all = Tables();
        for (const Limit& l : Limits())
            all.push_back({l.name, l.text});
        for (const char* e : kExamples)
            all.push_back({e, ReadShaderFile(std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/examples/" + e + ".asm")});
        // Kept behind a pointer so that the map is built here, at a known time, and freed in
        // TearDownTestSuite rather than by a static destructor.
        s_assembled = new std::map<std::string, Assembled>(AssembleAll(all));
    }
    static void TearDownTestSuite() {
        delete s_assembled;
        s_assembled = nullptr;
    }
    // at() throws for an unknown name, so a failed assembler run or a mistyped name fails the test
    // instead of quietly handing it an empty program.
    static const Assembled& Get(const std::string& name) { return s_assembled->at(name); }
    static std::map<std::string, Assembled>* s_assembled;
};
std::map<std::string, Assembled>* PlatGfxShader::s_assembled = nullptr;

// Reads with the default limits and disassembles on success. A refused stream returns an empty
// string with *ok false and the reason in *error, so a caller comparing text should check ok as
// well.
std::string Read(const std::vector<uint32_t>& tokens, bool* ok, std::string* error) {
    PlatGfxShaderProgram p;
    // An exact-size copy so any read past the end is caught.
    std::vector<uint32_t> exact(tokens);
    *ok = PlatGfxShaderRead(exact.data(), exact.size(), PlatGfxShaderLimits{}, &p, error);
    return *ok ? PlatGfxShaderDisassemble(p) : std::string();
}

}  // namespace

TEST_F(PlatGfxShader, EveryInstructionRoundTripsThroughTheIndependentAssembler) {
    // The map has one entry per distinct name, so this fails both when the assembler returned
    // nothing and when two programs share a name. It must come before the lookups, which would
    // throw.
    ASSERT_EQ(s_assembled->size(), Tables().size() + Limits().size() + std::size(kExamples))
        << "the assembler did not run";
    for (const auto& [name, text] : Tables()) {
        SCOPED_TRACE(name);
        const Assembled& a = Get(name);
        ASSERT_FALSE(a.tokens9.empty());
        EXPECT_NE(a.tokens9, a.tokens8) << "the two forms differ in their length fields";
        bool ok = false;
        std::string error;
        // Both token forms are held to the one text, so the disassembly may not depend on whether
        // the length fields are filled in.
        EXPECT_EQ(Read(a.tokens9, &ok, &error), a.text);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(Read(a.tokens8, &ok, &error), a.text);
        EXPECT_TRUE(ok) << error;
        // The assembler's text is the source again, line for line.
        EXPECT_EQ(a.text, text);
    }
}

TEST_F(PlatGfxShader, GeneratorExamplesValidate) {
    for (const char* e : kExamples) {
        SCOPED_TRACE(e);
        bool ok = false;
        std::string error;
        // The example files needn't be in the disassembler's spelling, so the result is compared
        // with the assembler's text and not with the source.
        EXPECT_EQ(Read(Get(e).tokens9, &ok, &error), Get(e).text);
        EXPECT_TRUE(ok) << error;
    }
    // Its declarations as tokens, with the length fields.
    const std::vector<uint32_t>& t = Get("dx9_position_texcoord").tokens9;
    // In 0x0200001F the top byte is the length field: two parameter words follow before the next
    // instruction. The comparison is with literal words, so it doesn't rely on the disassembler.
    const std::vector<uint32_t> head = {0xFFFE0101, 0x0200001F, 0x80000000, 0x900F0000,
                                        0x0200001F, 0x80000005, 0x900F0007};
    // Stops the test if the program is too short, since the iterator range below would otherwise
    // run past the end of t.
    ASSERT_GE(t.size(), head.size());
    EXPECT_EQ(std::vector<uint32_t>(t.begin(), t.begin() + long(head.size())), head);
}

TEST_F(PlatGfxShader, LimitsAtTheirEdges) {
    for (const Limit& l : Limits()) {
        SCOPED_TRACE(l.name);
        bool ok = false;
        std::string error;
        // The returned text is ignored, because the verdict and the message are what matter here.
        Read(Get(l.name).tokens9, &ok, &error);
        EXPECT_EQ(ok, l.passes) << error;
        // A refusal must come with a reason. The wording isn't checked, so a row could be refused
        // under another rule than its name says; keep each program valid in every other respect.
        if (!l.passes) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST_F(PlatGfxShader, DamagedStreamsAreRefusedWithoutReadingOutside) {
    const std::vector<uint32_t> good = Get("vs arithmetic").tokens9;
    bool ok = false;
    std::string error;
    // Shows first that the uncut program is accepted, so the failures below come from the damage
    // alone.
    Read(good, &ok, &error);
    ASSERT_TRUE(ok) << error;
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n) {
        // Lengths run from 0 to one word short of the whole, so the last cut loses nothing but the
        // end token. The vector holds exactly n words, and the empty one is passed as a null
        // pointer with a count of 0.
        std::vector<uint32_t> cut(good.begin(), good.begin() + long(n));
        PlatGfxShaderProgram p;
        EXPECT_FALSE(PlatGfxShaderRead(cut.empty() ? nullptr : cut.data(), n, PlatGfxShaderLimits{}, &p, &error)) << n;
        // The length function must give 0 when it meets no end token within the count, rather than
        // the distance it managed to walk.
        EXPECT_EQ(PlatGfxShaderLength(cut.empty() ? nullptr : cut.data(), n), 0u);
    }
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        // Part of the message that the reader must give. The rows break one thing each: 0x0F000001
        // announces 15 words where one is left, 0x03000001 announces three for a mov that takes
        // two, 0x0005FFFE opens a comment of five words with two present, and 0x2F and 0x42 are
        // the opcodes 47 and 66 named in the messages.
        const char* reason;
    } cases[] = {
        {"length field past the end", {PLATGFX_VS_1_1, 0x0F000001, 0xC00F0000}, "runs past the end"},
        {"length field wrong", {PLATGFX_VS_1_1, 0x03000001, 0xC00F0000, 0x90E40000, 0, PLATGFX_SHADER_END}, "length"},
        {"unknown opcode", {PLATGFX_VS_1_1, 0x0000002F, PLATGFX_SHADER_END}, "opcode 47"},
        {"pixel opcode in a vertex shader", {PLATGFX_VS_1_1, 0x00000042, 0x800F0000, PLATGFX_SHADER_END}, "opcode 66"},
        {"no end token", {PLATGFX_VS_1_1, 0x02000001, 0xC00F0000, 0x90E40000}, "end token"},
        {"comment past the end", {PLATGFX_VS_1_1, 0x0005FFFE, 1, 2}, "comment"},
        {"vs_2_0", {0xFFFE0200, PLATGFX_SHADER_END}, "version"},
        {"ps_1_4", {0xFFFF0104, PLATGFX_SHADER_END}, "version"},
        {"a parameter first", {PLATGFX_VS_1_1, 0x90E40000, PLATGFX_SHADER_END}, "parameter"},
        {"instruction token as operand", {PLATGFX_VS_1_1, 0x00000001, 0x000F0000, 0x90E40000, PLATGFX_SHADER_END},
         "bit 31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatGfxShaderProgram p;
        std::vector<uint32_t> exact(c.tokens);
        EXPECT_FALSE(PlatGfxShaderRead(exact.data(), exact.size(), PlatGfxShaderLimits{}, &p, &error));
        // Ties the refusal to the intended damage; without it, a stream turned down for some
        // unrelated reason would still pass.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The raw disassembler gets the same broken words and must still produce some text, as it
        // doesn't depend on the reader accepting them.
        EXPECT_FALSE(PlatGfxShaderDisassembleRaw(exact.data(), exact.size()).empty());
    }
    // Comments are skipped wherever they stand.
    std::vector<uint32_t> commented = {PLATGFX_VS_1_1, 0x0002FFFE, 0xDEADBEEF, 0x80000000};
    // The new stream already has its version token, so the copy starts at the second word of the
    // good one. The comment's count of 2 covers both payload words, which must be stepped over
    // without being taken for tokens. The disassembly then has to equal that of the program
    // without the comment.
    commented.insert(commented.end(), good.begin() + 1, good.end());
    PlatGfxShaderProgram p;
    ASSERT_TRUE(PlatGfxShaderRead(commented.data(), commented.size(), PlatGfxShaderLimits{}, &p, &error)) << error;
    EXPECT_EQ(PlatGfxShaderDisassemble(p), Get("vs arithmetic").text);
}

// Reads a declaration with two streams, checks its layout, then matches it against a shader's
// inputs. The offsets follow from the sizes: registers 0 and 3 take 12 bytes each, so register 5
// starts at 24. It takes 4 and the skip another 4, so register 7 starts at 32, and its 8 bytes
// bring the stride to 40.
TEST_F(PlatGfxShader, OlderDeclarationsFeedTheShadersInputs) {
    const uint32_t decl[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(3, 2), PlatGfxVsdReg(5, 4),
                             PlatGfxVsdSkip(1),   PlatGfxVsdReg(7, 1), PlatGfxVsdStream(1), PlatGfxVsdReg(2, 5),
                             PLATGFX_VSD_END};
    PlatGfxVsDeclaration d;
    std::string error;
    ASSERT_TRUE(PlatGfxVsDeclRead(decl, std::size(decl), &d, &error)) << error;
    // Five registers are fed; stream selections and the skip move the position but add no element.
    ASSERT_EQ(d.elements.size(), 5u);
    EXPECT_EQ(d.elements[2].offset, 24u);
    EXPECT_EQ(d.elements[3].offset, 32u) << "after the skipped word";
    ASSERT_EQ(d.strides.size(), 2u);
    EXPECT_EQ(d.strides[0], 40u);
    EXPECT_EQ(d.strides[1], 4u);
    // One bit per fed register: 0, 2, 3, 5 and 7 give 0x01 + 0x04 + 0x08 + 0x20 + 0x80 = 0xAD.
    EXPECT_EQ(d.registers, 0xADu);
    EXPECT_EQ(d.tokenCount, std::size(decl));

    PlatGfxShaderProgram p;
    std::vector<uint32_t> arith = Get("vs arithmetic").tokens8;  // reads v0 and v3
    ASSERT_TRUE(PlatGfxShaderRead(arith.data(), arith.size(), PlatGfxShaderLimits{}, &p, &error));
    // Bits 0 and 3 are set for v0 and v3. Both are also in 0xAD, so the match succeeds, and
    // registers that are fed but not read do no harm.
    EXPECT_EQ(p.inputsRead, 0x9u);
    EXPECT_TRUE(PlatGfxVsDeclMatch(d, p, &error)) << error;
    const uint32_t positionOnly[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PLATGFX_VSD_END};
    // Reuses d on purpose or not, the second read must replace the earlier contents: if register 3
    // were still marked as fed, the match below would succeed.
    ASSERT_TRUE(PlatGfxVsDeclRead(positionOnly, std::size(positionOnly), &d, &error));
    EXPECT_FALSE(PlatGfxVsDeclMatch(d, p, &error));
    // The message has to name the input that the declaration leaves without data, here v3.
    EXPECT_NE(error.find("v3"), std::string::npos);

    // Declarations that must be refused, with no check of the reason. Register 16 lies one past
    // the last input, v15, and the row without an end token must stop at the word count instead of
    // reading on.
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
    } bad[] = {
        {"no end", {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2)}},
        {"data before a stream", {PlatGfxVsdReg(0, 2), PLATGFX_VSD_END}},
        {"register fed twice", {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(0, 1), PLATGFX_VSD_END}},
        {"type 9", {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 9), PLATGFX_VSD_END}},
        {"register 16", {PlatGfxVsdStream(0), PlatGfxVsdReg(16, 2), PLATGFX_VSD_END}},
        {"constants", {PlatGfxVsdStream(0), 0x82000000, 0, 0, 0, 0, PLATGFX_VSD_END}},
        {"tessellator stream", {0x30000000, PLATGFX_VSD_END}},
    };
    for (const Case& c : bad) {
        // The count passed is the vector's own size, so a reader that looks for the end token
        // beyond it leaves the allocation, where a memory checker can catch it.
        std::vector<uint32_t> exact(c.tokens);
        EXPECT_FALSE(PlatGfxVsDeclRead(exact.data(), exact.size(), &d, &error)) << c.name;
    }
}
