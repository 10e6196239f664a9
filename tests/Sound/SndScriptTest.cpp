/*
 * Assembles short script sources to byte code, loads and runs them, and compares the results with
 * tables of expected values. Load turns a file image into code; Script puts a context on that code
 * and gives the tests its state after each run. The format tests cover string chunks, folder
 * names, damaged files and the assembler itself, on which the run tests then rely.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Sound/SndMain.h"
#include "Sound/SndScript.h"
#include "tools/sound/SndScriptAsm.h"

namespace {

using sndasm::Chunk;
using sndasm::ChunkedFile;
using sndasm::ScriptFile;
using sndasm::StringChunk;
using Bytes = std::vector<u8>;

// Returns null when the RIFF reader refuses the bytes; otherwise the caller owns the code handle.
// The reader is closed before the code is used, so the code must not depend on it.
HSndScriptCode Load(const Bytes& file, const char16_t* name = u"/snd/fx/s.scr") {
    HRiff riff = RiffOpen(0, u32(file.size()), file.data());
    if (!riff)
        return nullptr;
    HSndScriptCode code = SndScriptCodeLoad(name, riff);
    RiffClose(riff);
    return code;
}

std::vector<std::u16string> Strings(HSndScriptCode code) {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < SndScriptCodeStringCount(code); ++i)
        out.push_back(SndScriptCodeString(code, i));
    EXPECT_EQ(SndScriptCodeString(code, SndScriptCodeStringCount(code)), nullptr);
    return out;
}

// A context on the code of a source, run by the test.
struct Script {
    HSndScriptCode code = nullptr;
    HSndScriptContext ctx = nullptr;
    explicit Script(const std::string& source, const std::vector<std::u16string>& strings = {},
                    u32 voiceFlags = 1) {
        code = Load(ScriptFile(source, strings));
        const SndVec3 at{1, 2, 3};
        ctx = SndScriptContextCreate(code, &at, 0.5f, voiceFlags);
        HandleClose(code);  // the context holds its own reference
    }
    ~Script() { HandleClose(ctx); }
    SndScriptState State() const {
        SndScriptState s{};
        SndScriptGetState(ctx, &s);
        return s;
    }
    // Copies the live entries bottom first, so back() is the top of the stack. Slots above depth
    // may hold old values and are left out.
    std::vector<i32> Stack() const {
        SndScriptState s = State();
        return std::vector<i32>(s.stack, s.stack + s.depth);
    }
    u32 Run() { return SndScriptRun(ctx); }
};

TEST(SndScriptFormatTest, StringTables) {
    struct {
        const char* what;
        Bytes chunk;
        std::vector<std::u16string> strings;
    } const cases[] = {
        {"none", {}, {}},
        {"terminated", StringChunk({u"a.mp3"}), {u"a.mp3"}},
        {"empty middle, last open", StringChunk({u"ab", u"", u"cd"}, false), {u"ab", u"", u"cd"}},
        {"odd size drops the last byte", {'x', 0, 0, 0, 'y'}, {u"x"}},
        {"only a terminator", {0, 0}, {u""}},
    };
    for (const auto& c : cases) {
        std::vector<Chunk> chunks;
        // An empty chunk in the table means that the file gets no string chunk at all, unlike {0,
        // 0}, which is one terminator and gives one empty string.
        if (!c.chunk.empty())
            chunks.push_back({1, c.chunk});
        chunks.push_back({77, {1, 2, 3}});  // other ids are ignored
        HSndScriptCode code = Load(ChunkedFile(8, chunks));
        ASSERT_NE(code, nullptr) << c.what;
        EXPECT_EQ(Strings(code), c.strings) << c.what;
        EXPECT_EQ(SndScriptCodeSize(code), 1u) << c.what;  // the end byte alone
        HandleClose(code);
    }
}

TEST(SndScriptFormatTest, FolderAndResolve) {
    struct {
        const char16_t* name;
        const char16_t* folder;
        const char16_t* path;
    } const cases[] = {
        {u"/snd/fx/s.scr", u"/snd/fx/", u"/snd/fx/a.mp3"},
        {u"s.scr", u"", u"a.mp3"},
        {u"\x0105\x0203", u"", u"a.mp3"},  // an archive pseudo name
    };
    for (const auto& c : cases) {
        // The folder is the name up to and including its last slash, and Resolve puts it before
        // the string. A name without a slash gives an empty folder and the bare string as path.
        HSndScriptCode code = Load(ScriptFile("end", {u"a.mp3"}), c.name);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(std::u16string(SndScriptCodeFolder(code)), c.folder);
        const SndVec3 at{0, 0, 0};
        HSndScriptContext ctx = SndScriptContextCreate(code, &at, 1.0f, 0);
        HandleClose(code);
        char16_t path[64] = u"junk";
        EXPECT_EQ(SndScriptResolve(ctx, 0, path, 64), 1u);
        EXPECT_EQ(std::u16string(path), c.path);
        EXPECT_EQ(SndScriptResolve(ctx, 1, path, 64), 0u);
        // The shortest path here, a.mp3, needs 6 units with its terminator, so each case is too
        // long for 4. The result must be cut to 3 characters at most.
        char16_t small[4];
        SndScriptResolve(ctx, 0, small, 4);  // never past the buffer
        EXPECT_LT(std::u16string(small).size(), 4u);
        HandleClose(ctx);
    }
}

TEST(SndScriptFormatTest, BadFilesAreRefused) {
    struct {
        const char* what;
        Bytes file;
        bool loads;
    } const cases[] = {
        {"version 7", ChunkedFile(7, {{2, {10}}}), false},
        {"too short", {'f', 'f', 'l'}, false},
        {"wrong magic", {'x', 'f', 'l', 't', 8}, false},
        {"chunk size past the end", {'f', 'f', 'l', 't', 8, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1},
         true},
        {"half a chunk header", {'f', 'f', 'l', 't', 8, 2, 0, 0}, true},
        {"header alone", {'f', 'f', 'l', 't', 8}, true},
    };
    // A bad signature or version is refused, while damage after the 5 header bytes still loads: a
    // chunk that claims 0xFFFFFFFF bytes or stops inside its header must leave code that can be
    // run and ends at once.
    for (const auto& c : cases) {
        void* code = g_sndScriptCodeOps.load(u"/x/s.scr", c.file.data(), u32(c.file.size()));
        EXPECT_EQ(code != nullptr, c.loads) << c.what;
        if (code) {
            const SndVec3 at{0, 0, 0};
            HSndScriptContext ctx = SndScriptContextCreate(static_cast<HSndScriptCode>(code), &at,
                                                           1.0f, 0);
            EXPECT_EQ(SndScriptRun(ctx), 0u) << c.what;
            HandleClose(ctx);
            g_sndScriptCodeOps.close(code);
        }
    }
}

TEST(SndScriptFormatTest, AssemblerRefusesBadSource) {
    const char* const bad[] = {"nope", "push", "push x", "add 1", "jmp nowhere", "load 1 2"};
    for (const char* source : bad) {
        Bytes code;
        std::string error;
        EXPECT_FALSE(sndasm::Assemble(source, &code, &error)) << source;
        EXPECT_FALSE(error.empty());
    }
    Bytes code;
    std::string error;
    ASSERT_TRUE(sndasm::Assemble("l: push -2; load 3; jz l; end", &code, &error)) << error;
    // Push is 2 with a little-endian 32-bit operand, load is 0 with a register byte, and jz is 7
    // with a 16-bit target. The target counts from the start of the code: l is 0 although the jump
    // stands at offset 7.
    EXPECT_EQ(code, (Bytes{2, 0xFE, 0xFF, 0xFF, 0xFF, 0, 3, 7, 0, 0, 10}));
}

// A wait takes 300000 ms but not 0 or 300001. For a refused value the run returns 1 and the script
// is over, so the push after the wait leaves nothing on the stack.
TEST(SndScriptRunTest, RunsAndDelays) {
    struct {
        const char* source;
        std::vector<u32> delays;  // of successive runs
        std::vector<i32> stack;   // at the end
    } const cases[] = {
        {"", {0}, {}},
        {"push 1000; wait", {1000, 0}, {}},
        {"wait", {1}, {}},  // nothing to pop: the script ends
        {"push 0; wait; push 1", {1, 0}, {}},
        {"push 300001; wait; push 1", {1, 0}, {}},
        {"push 300000; wait; push 1", {300000, 0}, {1}},
        {"drop; push 5; wait; push 1", {5, 0}, {1}},  // an error outside a wait goes on
        {"push 5; byte 48; push 1", {0}, {5}},
        {"push 5; byte 2; byte 1", {0}, {5}},  // truncated: the end byte is no operand
        {"push 5; jmp 200", {0}, {5}},          // jump outside the code
        {"push 5; end; push 6", {0}, {5}},
        {"waitkids; push 10; wait", {10, 0}, {}},
        {"push 0x7fffffff; push 1; add", {0}, {INT_MIN}},
        {"push -2147483648; push 1; sub", {0}, {INT_MAX}},
        {"push -1; push 1; lt; push 1; push -1; lt", {0}, {1, 0}},
        {"push 3; push 3; eq; push 3; push 4; eq; push 3; push 4; ne", {0}, {1, 0, 1}},
        {"push 0; jz a; push 1; a: push 1; jnz b; push 2; b: push 3", {0}, {3}},
        {"push 7; drop; store 3; load 3", {0}, {7}},  // empty pop: the bottom entry
        {"push 9; store 40; load 0", {0}, {9, 9}},       // register 40 is register 0
        {"push 42; push 7; setlocal; push 7; getlocal; push 8; getlocal", {0}, {42, 0}},
        {"push 3; push 0x1234; setvar; push 0x1234; getvar", {0}, {3}},
        {"push 4; mbit", {0}, {0}},
        {"flag2000", {0}, {0}},
        {"push 1; push 2; push 3; randx; drop; push 20; push 10; rand; push 10; lt", {0}, {0}},
    };
    // store copies the top entry and keeps it on the stack, so push 9, store 40, load 0 leaves two
    // nines. drop lowers the depth without clearing the slot, so a store on the emptied stack
    // still finds the 7. jz and jnz take their operand off, which leaves just the 3 in the jump
    // case.
    for (const auto& c : cases) {
        Script s(c.source);
        std::vector<u32> delays;
        for (size_t i = 0; i < c.delays.size(); ++i)
            delays.push_back(s.Run());
        EXPECT_EQ(delays, c.delays) << c.source;
        EXPECT_EQ(s.Stack(), c.stack) << c.source;
        EXPECT_EQ(s.State().pc, -1) << c.source;
    }
}

TEST(SndScriptRunTest, FullStackAndRunLimit) {
    std::string source;
    for (int i = 1; i <= 33; ++i)
        source += "push " + std::to_string(i) + ";";
    Script full(source);
    full.Run();
    EXPECT_EQ(full.Stack().size(), 32u);
    EXPECT_EQ(full.Stack().back(), 32);  // the 33rd was dropped

    // 6 instructions a round: 499 are 83 rounds and one load.
    Script loop("l: load 0; push 1; add; store 0; drop; jmp l");
    EXPECT_EQ(loop.Run(), 0u);
    EXPECT_EQ(loop.State().registers[0], 83);
    // A full round leaves the stack as it found it: add takes one of the two entries and drop the
    // other. The single 83 is from the last load.
    EXPECT_EQ(loop.Stack(), (std::vector<i32>{83}));
    EXPECT_EQ(loop.Run(), 0u);  // over for good
}

TEST(SndScriptRunTest, RandomAvoidsTheExcludedValue) {
    // Seeding is not tied to a context, so one call ahead of the loop gives a repeatable sequence
    // across the 1000 scripts. randx takes the excluded value first, then two inclusive bounds: 2,
    // 1, 3 can give 1 or 3.
    SndScriptSeed(77);
    std::set<i32> seen;
    for (int i = 0; i < 1000; ++i) {
        Script s("push 2; push 1; push 3; randx");
        s.Run();
        ASSERT_EQ(s.Stack().size(), 1u);
        seen.insert(s.Stack()[0]);
    }
    EXPECT_EQ(seen, (std::set<i32>{1, 3}));
    // Whole-range bounds wrap without overflow.
    Script wide("push 0; push -2147483648; push 2147483647; randx; push 5; push 5; rand");
    wide.Run();
    EXPECT_EQ(wide.Stack().size(), 2u);
    EXPECT_EQ(wide.Stack()[1], 5);
}

// A value out of range becomes the lowest one allowed, not the nearest: pan 150 gives -1.0 and vol
// 101 gives -10000. In range, vol is a percentage turned into hundredths of a decibel: 2000 *
// log10(50 / 100) = -602.
TEST(SndScriptRunTest, RequestFields) {
    struct {
        const char* source;
        u32 voiceFlags;
        u32 flags;  // the request's flag word
        float pan, freq;
        i32 volumeMb;
        u32 playTimeMs;
    } const cases[] = {
        {"", 0xFFFFFFFF, 0x8001A001, 0, 0, 0, 0},
        {"push 150; pan", 1, 0x101, -1.0f, 0, 0, 0},
        {"push -50; pan", 1, 0x101, -0.5f, 0, 0, 0},
        {"push 50; vol", 1, 0x81, 0, 0, -602, 0},
        {"push 101; vol", 1, 0x81, 0, 0, -10000, 0},
        {"push 10; freq", 1, 0x201, 0, 0.2f, 0, 0},
        {"push 150; freq", 1, 0x201, 0, 1.5f, 0, 0},
        {"push -300; volmb", 1, 0x81, 0, 0, -300, 0},
        {"push 1; volmb", 1, 0x81, 0, 0, -10000, 0},
        {"push 2; mode3d", 1, 0x1C01, 0, 0, 0, 0},
        {"push 1; mode3d", 1, 0x1401, 0, 0, 0, 0},
        {"push 0; pan; push 1; mode3d", 1, 0x101, 0, 0, 0, 0},
        {"push 0; time", 1, 0x11, 0, 0, 0, 0},
        {"push 0; time", 0x80000000, 0x80000001, 0, 0, 0, 0},
        {"push 700; time", 1, 0x4001, 0, 0, 0, 700},
        {"filter", 1, 0x10001, 0, 0, 0, 0},
        {"push 4; cat", 1, 0x40000, 0, 0, 0, 0},
    };
    // Of the caller's flags just the bits in 0x8001A001 get through, and bit 0 is set even when it
    // was not passed. Some commands depend on flags already set: mode3d adds nothing after a pan,
    // and time 0 adds no 0x10 when 0x80000000 is there.
    for (const auto& c : cases) {
        Script s(c.source, {}, c.voiceFlags);
        s.Run();
        SndScriptState st = s.State();
        EXPECT_EQ(st.flags, c.flags) << c.source;
        EXPECT_FLOAT_EQ(st.request->pan, c.pan) << c.source;
        EXPECT_FLOAT_EQ(st.request->frequencyRatio, c.freq) << c.source;
        EXPECT_EQ(st.request->volumeOffsetMb, c.volumeMb) << c.source;
        EXPECT_EQ(st.request->playTimeMs, c.playTimeMs) << c.source;
        EXPECT_EQ(st.request->position.z, 3.0f);
    }
    Script scale("push 2; dscale");
    scale.Run();
    EXPECT_FLOAT_EQ(scale.State().request->distanceScale, 24.0f);
}

TEST(SndScriptRunTest, EnvelopePointsAppend) {
    // Points are pushed time first, value second.
    Script s(
        "push 100; push -500; venv;"   // empty and not at 0: a copy at 0 first
        "push 50; push -100; venv;"    // earlier than the last: ignored
        "push 100; push -700; venv;"   // the same time is kept
        "push 0; push 50; penv;"
        "push 200; push 300; fenv");   // 3.0 is out of range: 0.2
    s.Run();
    const SndPlayRequest* r = s.State().request;
    std::vector<std::pair<i32, u32>> volume;
    for (const SndEnvelopePoint& p : r->volumeEnv.points)
        volume.push_back({p.mb, p.timeMs});
    EXPECT_EQ(volume, (std::vector<std::pair<i32, u32>>{{-500, 0}, {-500, 100}, {-700, 100}}));
    ASSERT_EQ(r->panEnv.points.Count(), 1u);
    EXPECT_FLOAT_EQ(r->panEnv.points[0].val, 0.5f);
    ASSERT_EQ(r->frequencyEnv.points.Count(), 2u);
    EXPECT_FLOAT_EQ(r->frequencyEnv.points[1].val, 0.2f);
    EXPECT_EQ(r->frequencyEnv.points[1].timeMs, 200u);
    // Each envelope sets two bits, one of its own and one shared with the plain command: 0x80 with
    // vol, 0x100 with pan, 0x200 with freq.
    EXPECT_EQ(s.State().flags, 0x80080u | 0x200100u | 0x100200u | 1u);
}

TEST(SndScriptRunTest, PlayOutsideTheTableEndsTheScript) {
    // With the sound system off a play still makes a handle, without a voice.
    Script s("push 7; time; push 0; play; push 1; play; push 9", {u"a.mp3"});
    // The table has one string, so play 0 works and play 1 is out of range: it pops its operand,
    // adds no child and ends the script before the push of 9.
    s.Run();
    SndScriptState st = s.State();
    EXPECT_EQ(st.pc, -1);
    EXPECT_EQ(st.flags, 1u);  // back to the base flags after each play
    EXPECT_EQ(st.request->playTimeMs, 7u);  // other fields stay
    EXPECT_EQ(s.Stack(), std::vector<i32>{});
    EXPECT_EQ(st.children, 1u);
    EXPECT_EQ(s.Run(), 0u);  // the child has no voice: dropped
    EXPECT_EQ(s.State().children, 0u);
}

TEST(SndScriptRunTest, VariablesAndRestart) {
    Script s("push 5; store 2; push 1; push 9; getlocal; push 50; wait; push 2; wait");
    SndScriptSetVar(s.ctx, 9, 33);
    EXPECT_EQ(s.Run(), 50u);
    EXPECT_EQ(s.Stack(), (std::vector<i32>{5, 1, 33}));
    // Restart comes in the middle of a wait. It clears the stack and registers and puts pc back to
    // 0, so the next run returns the first delay, 50, and not the 2 of the second wait.
    SndScriptRestart(s.ctx);
    EXPECT_EQ(s.State().pc, 0);
    EXPECT_EQ(s.State().registers[2], 0);
    EXPECT_EQ(s.Stack(), std::vector<i32>{});
    EXPECT_EQ(s.Run(), 50u);  // from the start again
    EXPECT_EQ(s.Run(), 2u);
    SndScriptStop(s.ctx, 0);
    EXPECT_EQ(s.Run(), 0u);

    Script e("push 12; env; push 0; push 1; push 400; catfade; push 1; push 150; push 9; catfade");
    e.Run();  // bad category and volume values fade nothing
    EXPECT_EQ(SndScriptGetEnvironment(e.ctx), 12);
    // Taking the flag also clears it, so a change is reported once.
    EXPECT_EQ(SndScriptTakeEnvironmentChanged(e.ctx), 1u);
    EXPECT_EQ(SndScriptTakeEnvironmentChanged(e.ctx), 0u);
}

}  // namespace
