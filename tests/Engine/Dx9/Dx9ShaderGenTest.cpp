/*
 * Checks the vertex-shader generator from four sides, with keys made of a lighting word, a format
 * word and a list of texture words. Gen turns such a key into tokens and a constant map. These are
 * compared with listings assembled by a Python script, read back by the platform's shader reader,
 * or run against a numpy evaluation in a second script. RandomKey feeds the two sweeps from fixed
 * seeds, so a run can be repeated. Log lines reach the tests through one shared list, which a test
 * fills by adding TraceListener and must detach again before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9ShaderGen.h"
#include "Engine/Dx9/Dx9ShaderGenInternal.h"
#include "Platform/PlatGfxShader.h"
#include "tests/Platform/GfxTestUtil.h"

namespace {

using gfxtest::RunChild;
using gfxtest::TempPath;

// Tokens of a listing from the independent assembler (with instruction lengths).
std::vector<u32> Assemble(const std::string& text) {
    std::string in = TempPath("vsgen.asm"), out = TempPath("vsgen.bin");
    // The stream is a temporary, so the listing is flushed and the file closed at the end of this
    // statement, before the child process opens it.
    std::ofstream(in) << text;
    // Starts as a failure, so a child that sets no exit code does not pass the check below.
    int code = -1;
    std::string said =
        RunChild({TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/shasm.py", "asm", in, out}, &code);
    EXPECT_EQ(code, 0) << said;
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A missing output file reads as no bytes and gives an empty vector. The division drops a tail
    // shorter than one 4-byte token.
    std::vector<u32> tokens(bytes.size() / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return tokens;
}

// The map is a flat list of pairs: a slot, then a word with the first register in the low half and
// the register count in the high half. In the examples 53 | 60 << 16 is 60 registers from c53,
// three for each of the 20 bones that Gen assumes by default.
struct Generated {
    std::vector<u32> tokens, map;
    bool ok = false;
};

// Tokens and map are kept when the generator refuses the key, because
// SkinnedLiteralsNeverReachBones looks into the refused code.
Generated Gen(u32 lighting, u32 format, std::vector<u32> words, u32 bones = 20) {
    Generated g;
    g.ok = Dx9ShaderGenerate(&g.tokens, &g.map, lighting, format, u32(words.size()), words.data(), bones);
    return g;
}

std::string Listing(const std::vector<u32>& tokens) {
    return PlatGfxShaderDisassembleRaw(tokens.data(), tokens.size());
}

// Trace lines written while a test runs.
std::vector<std::string>& Traces() {
    // The listener is a plain function without a context argument, so its lines go to this one
    // static list. They stay there until a test clears them.
    static std::vector<std::string> lines;
    return lines;
}
// Cuts each UTF-16 unit down to one char, which keeps ASCII text intact and garbles other text.
void TraceListener(u32, const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += char(*text);
    Traces().push_back(s);
}

// One key with the code and the constant map expected for it; the name also picks out the one
// example that must leave a trace line.
struct Example {
    const char* name;
    u32 lighting, format;
    std::vector<u32> words;
    const char* listing;
    std::vector<u32> map;
};

// The keys the generator is specified by, against listings assembled apart.
TEST(Dx9ShaderGen, ExamplesTokenForToken) {
    // The literals sit right after the last constant in use. With just the matrix in c0 to c3 the
    // first def is c4; in the directional light example c4 to c9 are taken as well, so it is c10.
    // A def has four values, and unused ones are zero.
    const Example examples[] = {
        {"unlit, one texture set", 0x80, 0x102, {0},
         "vs_1_1\ndcl_position v0\ndcl_texcoord0 v7\nm4x4 oPos, v0, c0\nmov oT0.xy, v7\n",
         {5, 0x40000}},
        {"skinned position: bone address first", 0x80, 0x106, {0},
         "vs_1_1\ndef c4, 768, 1, 0, 0\ndcl_position v0\ndcl_blendindices v1\ndcl_texcoord0 v7\n"
         "mul r0.x, v1.z, c4.x\nmov a0.x, r0.x\nm4x3 r0.xyz, v0, c[a0.x + 53]\nmov r0.w, c4.y\n"
         "m4x4 oPos, r0, c0\nmov oT0.xy, v7\n",
         {53, 53 | 60 << 16, 2, 4 << 16}},
        // 0.5 is read twice from one component; the fifth literal opens c5.
        {"literal pool", 0x80, 0x40106, {0x400},
         "vs_1_1\ndef c4, 768, 2, -1, 1\ndef c5, 0.5, 0, 0, 0\ndcl_position v0\ndcl_blendindices v1\n"
         "dcl_normal v2\ndcl_tangent v3\ndcl_binormal v4\ndcl_texcoord0 v7\n"
         "mul r0.x, v1.z, c4.x\nmov a0.x, r0.x\n"
         "mad r0.xyz, v3, c4.y, c4.z\nmad r1.xyz, v4, c4.y, c4.z\nmad r2.xyz, v2, c4.y, c4.z\n"
         "m4x3 r3.xyz, v0, c[a0.x + 53]\nmov r3.w, c4.w\nm4x4 oPos, r3, c0\n"
         "mad r4.x, v7.x, c5.x, c5.x\nmad r4.y, -v7.y, c5.x, c5.x\nmov oT0.xy, r4\n",
         {53, 53 | 60 << 16, 2, 4 << 16}},
        {"all ones in position 2 after a colour output", 0x80, 0x102, {0x20000, 0, 0xFFFFFFFF},
         "vs_1_1\ndef c4, 0.5, 0, 0, 0\ndcl_position v0\ndcl_texcoord0 v7\nm4x4 oPos, v0, c0\n"
         "mad oD0, v7, c4.x, c4.x\nmov oT0.xy, v7\nmov oT2.xy, c4.y\n",
         {5, 0x40000}},
        {"light vector in view space", 0x80, 0x112, {0x2A},
         "vs_1_1\ndef c4, 0, 0, 0, 0\ndcl_position v0\ndcl_normal v2\ndcl_texcoord0 v7\nm4x4 oPos, v0, c0\n"
         "mov oT0.xyz, c4.x\n",
         {5, 0x40000}},
        // A = 0 + the light's term, S = ambient, both halved, oD1.w = 1.
        {"bits 8, 9 and 12 with one directional light", 0x1381, 0x12, {},
         "vs_1_1\ndef c10, 0, 0.5, 1, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
         "mov r0, c10.x\nmov r1, c4\n"
         "m3x3 r2.xyz, v2, c5\ndp3 r2.w, r2, r2\nrsq r2.w, r2.w\nmul r2.xyz, r2, r2.w\n"
         "dp3 r3.x, r2, -c8\nmax r3.x, r3.x, c10.x\nmad r0, r3.x, c9, r0\n"
         "mul oD0, r0, c10.y\nmul oD1.xyz, r1, c10.y\nmov oD1.w, c10.z\n",
         {5, 0x40000, 6, 4 | 1 << 16, 3, 5 | 3 << 16, 15, 8 | 1 << 16, 7, 9 | 1 << 16}},
    };
    // The loop uses EXPECT checks alone, so a mismatch does not return early and leave the
    // listener attached for later tests.
    LogAddListener(TraceListener);
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        // Without this, a line left by an earlier example could still be the last one and count as
        // this example's trace.
        Traces().clear();
        Generated g = Gen(e.lighting, e.format, e.words);
        EXPECT_TRUE(g.ok);
        std::vector<u32> want = Assemble(e.listing);
        EXPECT_EQ(g.tokens, want) << "got:\n" << Listing(g.tokens) << "want:\n" << Listing(want);
        EXPECT_EQ(g.map, e.map);
        // The trace must start with this text, hence the comparison with 0. Word 0x2A holds source
        // 10 in its low four bits and space 2 above them, the two numbers in the message. The
        // empty check comes first because back() needs an element.
        bool traced = !Traces().empty() && Traces().back().find("Unhandled vector / space combination 10, 2.") == 0;
        EXPECT_EQ(traced, std::string(e.name) == "light vector in view space");
    }
    LogRemoveListener(TraceListener);
}

// A key the shader selection can make: texture words only ask for what the
// format carries (a normal, a tangent frame), at most two colour outputs.
struct SweepKey {
    u32 lighting, format;
    std::vector<u32> words;
};

// Builds a key from the caller's random engine. A pick that is added, removed or moved shifts the
// sequence, so the keys after it change and so do the counts in the summary.
SweepKey RandomKey(std::mt19937& rng) {
    auto pick = [&](u32 n) { return u32(rng() % n); };
    SweepKey k;
    // Stops at 2 because fog mode 3 ends the program, as InternalLimits checks.
    u32 fog = pick(3);
    // Two light counts of three bits each, two bits of fog, then five flags from bit 8. Read that
    // way, the example key 0x1381 is one light in the low count, none in the next, fog 2, and bits
    // 8, 9 and 12.
    k.lighting = pick(8) | pick(8) << 3 | fog << 6 | pick(32) << 8;
    k.format = (pick(2) ? 0x6 : 0x2) | (pick(2) ? 0x10 : 0) | (pick(3) == 0 ? 0x40 : 0) |
               (pick(3) == 0 ? 0x40000 : 0) | (pick(2) ? 0x30000 : 0) | pick(9) << 8;
    bool normal = k.format & 0x40010;
    // Bit 0x40000 passes all three tests by itself. The pair 0x30000 passes the last two, but
    // still needs 0x10 to supply the normal.
    bool frame = normal && (k.format & 0x50000) && (k.format & 0x60000);
    u32 count = pick(8), colours = 0;
    for (u32 i = 0; i < count; ++i) {
        // About one word in ten is all ones, the value that takes no source, space or flags.
        if (pick(10) == 0) {
            k.words.push_back(0xFFFFFFFFu);
            continue;
        }
        u32 source, space;
        // Draws source and space together until the format can serve them. The loop ends because
        // many pairs, such as source 0 in any space, need nothing from the format. Sources stop at
        // 13, since 14 and 15 end the program.
        for (;;) {
            source = pick(14);
            space = pick(4);
            bool needsFrame = space == 1 && (source == 8 || source == 9 || source == 10);
            bool needsNormal = source == 11 && space != 1;
            if ((!needsFrame || frame) && (!needsNormal || normal))
                break;
        }
        u32 w = source | space << 4;
        for (u32 bit : {0x100u, 0x200u, 0x400u, 0x40000u})
            if (pick(4) == 0)
                w |= bit;
        // Bit 0x2000 reflects about a normal, so outside space 1 it is set just for formats that
        // carry one.
        if (pick(4) == 0 && (space == 1 || normal))
            w |= 0x2000;
        // Of six values, 0 gives the 2D transform, 1 the 3D one and the other four none, so the
        // two bits are not set together.
        if (u32 t = pick(6); t < 2)
            w |= t ? 0x10000 : 0x8000;
        // vs_1_1 has two colour outputs, oD0 and oD1. Once both are spoken for, the test
        // short-circuits and no random number is drawn.
        if (colours < 2 && pick(5) == 0) {
            w |= 0x20000;
            ++colours;
        }
        k.words.push_back(w);
    }
    return k;
}

// Writes the key in hex for a failure message, so that the failing key can be passed to Gen
// directly.
std::string KeyText(const SweepKey& k) {
    std::string s = gfxtest::HexText(k.lighting) + " " + gfxtest::HexText(k.format);
    for (u32 w : k.words)
        s += " " + gfxtest::HexText(w);
    return s;
}

// Every stream of seeded keys reads back; the refused ones are over the
// limits of vs_1_1 only (12 temporaries, 128 slots), counted by reason.
TEST(Dx9ShaderGen, SeededKeysReadBack) {
    // Fragments of the reader's error text. If the reader's wording changes, these must follow, or
    // ordinary limit refusals turn into test failures.
    const char* limitReasons[] = {"temp register beyond r11", "more than 128 instruction slots"};
    std::mt19937 rng(0x9e11);
    std::map<std::string, u32> refused;
    u32 accepted = 0;
    LogAddListener(TraceListener);
    for (int n = 0; n < 20000; ++n) {
        SweepKey k = RandomKey(rng);
        Generated g = Gen(k.lighting, k.format, k.words, 67);
        if (!g.ok) {
            ++refused["generator: constants reach c53"];
            continue;
        }
        PlatGfxShaderLimits limits;
        // The keys are generated for 67 bones. At three registers each from c53 they end at c253,
        // which fits in 256 constants.
        limits.vertexConstants = 256;
        PlatGfxShaderProgram program;
        std::string error;
        if (PlatGfxShaderRead(g.tokens.data(), g.tokens.size(), limits, &program, &error)) {
            ++accepted;
            continue;
        }
        std::string reason;
        for (const char* r : limitReasons)
            if (error.find(r) != std::string::npos)
                reason = r;
        // The reader refused the code for something other than a known limit, so the generator
        // wrote a malformed stream. The key and listing are reported and the sweep goes on.
        if (reason.empty()) {
            ADD_FAILURE() << "key " << KeyText(k) << ": " << error << "\n" << Listing(g.tokens);
            continue;
        }
        ++refused[reason];
    }
    LogRemoveListener(TraceListener);
    // Refusals alone do not fail the sweep, so this floor catches a generator that suddenly
    // refuses or overruns on half of the keys.
    EXPECT_GT(accepted, 10000u);
    std::string summary = "accepted " + std::to_string(accepted);
    for (auto& [reason, count] : refused)
        summary += "; " + reason + ": " + std::to_string(count);
    RecordProperty("summary", summary);
    std::printf("%s\n", summary.c_str());
}

// For seeded keys that read back, the interpreter's outputs equal numpy's
// evaluation of what the key means (lights, fog, texture-coordinate sources,
// spaces, reflection, sphere mapping, transforms, colour packing).
TEST(Dx9ShaderGen, SemanticsMatchTheKeysMeaning) {
    std::mt19937 rng(0x5e11);
    std::string file = TempPath("vsgen_cases.txt");
    std::ofstream out(file);
    // Room for a space, eight hex digits and the terminator, ten characters in all.
    char hex[16];
    auto put = [&](u32 v) {
        std::snprintf(hex, sizeof hex, " %x", v);
        out << hex;
    };
    int cases = 0;
    LogAddListener(TraceListener);
    // Counts accepted keys, not drawn ones: a key that is refused by the generator or the reader
    // is skipped and another is drawn, so the file holds exactly 400 cases.
    while (cases < 400) {
        SweepKey k = RandomKey(rng);
        Generated g = Gen(k.lighting, k.format, k.words, 67);
        PlatGfxShaderLimits limits;
        limits.vertexConstants = 256;
        PlatGfxShaderProgram program;
        std::string error;
        if (!g.ok || !PlatGfxShaderRead(g.tokens.data(), g.tokens.size(), limits, &program, &error))
            continue;
        // Three lines for each case, with numbers in hex: the key with its bone count before the
        // texture words, then the constant map, then the tokens. The oracle script reads this
        // layout, so both sides must change together.
        out << "case";
        put(k.lighting), put(k.format), put(67);
        for (u32 w : k.words)
            put(w);
        out << "\nmap";
        for (u32 m : g.map)
            put(m);
        out << "\ntok";
        for (u32 t : g.tokens)
            put(t);
        out << "\n";
        ++cases;
    }
    LogRemoveListener(TraceListener);
    // Flushes the cases to disk before the script opens the file.
    out.close();
    int code = -1;
    std::string said = RunChild(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/vsgen_oracle.py", file}, &code);
    EXPECT_EQ(code, 0) << said.substr(0, 4000);
    // A clean exit code would also come from a script that found fewer cases, so the count in its
    // output is checked too.
    EXPECT_NE(said.find("checked 400"), std::string::npos) << said.substr(0, 4000);
    // After a failure the case file stays on disk, ready to be run through the script again.
    if (!HasFailure())
        std::remove(file.c_str());
}

// Highest constant register a def writes, -1 without defs.
int LastDef(const std::vector<u32>& tokens) {
    // Stays -1 for a stream that does not decode, the same answer as for one without defs.
    PlatGfxShaderProgram p;
    std::string error;
    int last = -1;
    if (PlatGfxShaderDecode(tokens.data(), tokens.size(), &p, &error))
        for (const PlatGfxShaderInstr& in : p.instructions)
            if (in.opcode == PLATGFX_OP_DEF)
                last = std::max(last, int(in.dst.index));
    return last;
}

// Skinned, the literals follow the built-ins and must not reach the bone
// palette at c53: such code is refused, and a simpler key fits again.
TEST(Dx9ShaderGen, SkinnedLiteralsNeverReachBones) {
    const u32 lighting = 0x93F;  // 7 + 7 lights, primary, wrapped, distance fog
    std::vector<u32> five(5, 0x8000), four(4, 0x8000);  // 2D transforms, 3 registers each
    // One transform more than in the key that fits. Its three registers push the literals up, and
    // the last def lands at c53 or beyond.
    Generated over = Gen(lighting, 0x40106, five, 67);
    EXPECT_FALSE(over.ok);
    EXPECT_GE(LastDef(over.tokens), 53);
    Generated fits = Gen(lighting, 0x40106, four, 67);
    EXPECT_TRUE(fits.ok);
    EXPECT_LT(LastDef(fits.tokens), 53);
    // Unskinned, nothing lives at c53: literals may go there.
    Generated unskinned = Gen(lighting, 0x40102, four, 67);
    EXPECT_TRUE(unskinned.ok);
    EXPECT_GE(LastDef(unskinned.tokens), 53);
    // Built-ins alone past c52 are refused too, skinned or not.
    std::vector<u32> seven(7, 0x8000);
    EXPECT_FALSE(Gen(lighting, 0x112, seven, 67).ok);
}

// The generator's own limits are programming errors.
TEST(Dx9ShaderGenDeathTest, InternalLimits) {
    // In this style the child process starts the test binary afresh for the death statement
    // instead of going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pool takes 32, far more than the 12 registers of vs_1_1. A key that needs 13 to 32
    // therefore still yields code, which the reader then refuses, as the seeded sweep counts; the
    // 33rd Take here ends the program.
    EXPECT_DEATH(
        {
            Dx9ShaderTemps t;
            for (int i = 0; i < 33; ++i)
                t.Take();
        },
        "more than 32 shader temporaries");
    // The first Take of a new pool gives 0, so Free(0) releases the same register a second time.
    EXPECT_DEATH(
        {
            Dx9ShaderTemps t;
            t.Free(t.Take());
            t.Free(0);
        },
        "freeing a free shader temporary");
    // 0xC0 is 3 << 6, the fog field of the lighting word.
    EXPECT_DEATH(Gen(0xC0, 0x2, {}), "fog mode 3");
    EXPECT_DEATH(Gen(0x80, 0x102, {0, 14}), "source 14 or 15");
    // Temporaries are the lowest free ones.
    Dx9ShaderTemps t;
    EXPECT_EQ(t.Take(), 0u);
    EXPECT_EQ(t.Take(), 1u);
    t.Free(0);
    // Register 0 was freed and comes back first. Register 1 is still held, so the next one is 2.
    EXPECT_EQ(t.Take(), 0u);
    EXPECT_EQ(t.Take(), 2u);
}

// Literals compare as floats: 0 and -0 are one entry.
TEST(Dx9ShaderGen, LiteralsPoolByFloatEquality) {
    // Comparing bit patterns would store -0 separately and end with four entries. With float
    // equality the first zero stored serves both signs, and the pool ends as 0.5, 0, -1.
    Dx9ShaderLiterals pool;
    EXPECT_EQ(pool.Index(0.5f), 0u);
    EXPECT_EQ(pool.Index(0.0f), 1u);
    EXPECT_EQ(pool.Index(-0.0f), 1u);
    EXPECT_EQ(pool.Index(0.5f), 0u);
    EXPECT_EQ(pool.Index(-1.0f), 2u);
    EXPECT_EQ(pool.values.size(), 3u);
}

// Keys whose code, written word for word, would read an unwritten component,
// two inputs or two constants in one instruction, or stop the program: each
// now reads back.
TEST(Dx9ShaderGen, KeysThatNeededMendingReadBack) {
    // The names spell out the words: 0x40D is source 13 with the sphere mapping bit 0x400, and
    // 0x2002A is source 10 in space 2 with the colour output bit 0x20000.
    const struct {
        const char* name;
        u32 lighting, format;
        std::vector<u32> words;
    } keys[] = {
        {"projected depth with sphere mapping", 0x80, 0x102, {0x40D}},
        {"projected depth, four components", 0x80, 0x102, {0x10D}},
        {"three components through a 2D transform", 0x80, 0x102, {0x8200}},
        {"sphere mapping then a 3D transform", 0x80, 0x102, {0x10400}},
        {"input set reflected about the input normal", 0x80, 0x112, {0x2000}},
        {"object-space light vector", 0x80, 0x112, {0x0A}},
        {"unhandled combination sphere-mapped", 0x80, 0x112, {0x42A}},
        {"unhandled combination to a colour output", 0x80, 0x112, {0x2002A}},
        {"view half vector, four components", 0x80, 0x112, {0x129}},
        {"N.V with a vertex colour and no normal", 0x581, 0x42, {}},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        Generated g = Gen(k.lighting, k.format, k.words);
        EXPECT_TRUE(g.ok);
        PlatGfxShaderLimits limits;
        limits.vertexConstants = 256;
        PlatGfxShaderProgram program;
        std::string error;
        // Checks that the code is well formed, not what it computes; the values are the concern of
        // SemanticsMatchTheKeysMeaning.
        EXPECT_TRUE(PlatGfxShaderRead(g.tokens.data(), g.tokens.size(), limits, &program, &error))
            << error << "\n" << Listing(g.tokens);
    }
}

}  // namespace
