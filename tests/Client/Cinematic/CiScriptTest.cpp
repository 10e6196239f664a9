// Cinematic scripts from the independent builder (tools/game/cinescript.py)
// parse into what its own decoder reads from the same bytes: records,
// position tokens, scenes and the string pool; plus the cinematic object's
// release steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Client/Cinematic/CiScript.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/Cinematic/CinematicKit.h"

namespace CiScriptTest {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// z of a code-9 position token: 100 + x.
float Altitude(float x, float) {
    // Decode() passes the same 100 on the decoder's command line, so the two have to change
    // together.
    return 100.0f + x;
}

// Stands in for the sound, view, post-processing and terrain calls a cinematic makes. The
// functions put into the table capture nothing and reach the log through the static s_lines, so
// one instance at a time may be alive.
struct Neighbours {
    static inline Lines* s_lines;
    Lines lines;
    // Starts as a copy of the defaults, so an entry that the constructor does not replace keeps
    // its default function.
    CiScriptNeighbours table = *CiScriptDefaultNeighbours();
    static void Add(const std::string& s) {
        // With no instance alive there is no log, and the call is dropped instead of writing
        // through null.
        if (s_lines)
            s_lines->push_back(s);
    }
    Neighbours() {
        s_lines = &lines;
        table.terrainAltitude = Altitude;
        table.soundCallbackRegister = [](void (*)(uintptr_t), u32 id, uintptr_t) {
            Add("callback " + std::to_string(id));
        };
        table.soundCallbackUnregister = [](u32 id) { Add("uncallback " + std::to_string(id)); };
        table.soundVarSet = [](u32 id, i32 v) { Add("var " + std::to_string(id) + " " + std::to_string(v)); };
        table.soundStop = [](HandleRecord*, u32 ms) { Add("stop " + std::to_string(ms)); };
        // Floats are logged as whole tenths, cut towards zero: 1.0 becomes "10" and 0.25 becomes
        // "2".
        table.soundFadeCategory = [](u32 c, u32 ms, float v) {
            Add("fade " + std::to_string(c) + " " + std::to_string(ms) + " " + std::to_string(int(v * 10)));
        };
        table.viewReleaseSound = [](u32 agent) { Add("release " + std::to_string(agent)); };
        table.viewResetParameter = [](u32 agent, u32 a, float b) {
            Add("reset " + std::to_string(agent) + " " + std::to_string(a) + " " + std::to_string(int(b * 10)));
        };
        table.postProcFadeOut = [](float s) { Add("postproc " + std::to_string(int(s * 10))); };
        CiScriptSetNeighbours(&table);
    }
    ~Neighbours() {
        // The installed pointer refers to a member of this object, so it is withdrawn before the
        // members are destroyed.
        CiScriptSetNeighbours(nullptr);
        s_lines = nullptr;
    }
    // Swapping leaves the log empty but in place, so the next Take() returns just the calls made
    // since this one.
    Lines Take() {
        Lines out;
        out.swap(lines);
        return out;
    }
};

// The width is a minimum, padded with zeros: a 16-bit unit with width 4 gives "0061" for 'a'.
std::string Hex(u32 v, int width = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, v);
    return text;
}

// The same text the builder's decoder prints.
Lines Render(const CiCinematic* c, bool ok) {
    // The verdict is passed in because the caller learns it from the log. The contents are printed
    // for an invalid script too, so what the parser keeps of a broken one is compared as well.
    Lines out = {ok ? "ok" : "invalid"};
    for (const CiCommandRecord& r : c->commands) {
        // The time is printed as its bit pattern, which makes the comparison exact: 2.5 gives
        // 40200000.
        std::string line = "cmd " + std::to_string(r.code) + " " + std::to_string(r.key) + " " +
                           std::to_string(r.scene) + " " + Hex(std::bit_cast<u32>(r.time));
        for (u32 w : r.operand)
            line += " " + Hex(w);
        out.push_back(line);
    }
    // Sorted by token so that the text does not depend on the order in which the container yields
    // its entries.
    std::vector<CiPositionToken> positions;
    for (const auto& p : c->positions)
        positions.push_back(p.second);
    std::sort(positions.begin(), positions.end(),
              [](const CiPositionToken& a, const CiPositionToken& b) { return a.token < b.token; });
    for (const CiPositionToken& p : positions)
        out.push_back("pos " + std::to_string(p.token) + " " + Hex(std::bit_cast<u32>(p.x)) + " " +
                      Hex(std::bit_cast<u32>(p.y)) + " " + Hex(std::bit_cast<u32>(p.z)));
    for (u32 i = 0; i < c->scenes.Count(); ++i)
        out.push_back("scene " + std::to_string(i) + " " + std::to_string(c->scenes[i].first) + " " +
                      std::to_string(c->scenes[i].count));
    // The pool is written unit by unit with its terminators, so "abc" shows as 0061 0062 0063
    // 0000.
    std::string pool = "pool";
    for (u16 u : c->strings)
        pool += " " + Hex(u, 4);
    out.push_back(pool);
    return out;
}

// The recorders are a member, so they are installed before a test body can create a cinematic. The
// process id in the directory name keeps test processes running at the same time from overwriting
// each other's script.
struct Script : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("tl_cinescript_" + std::to_string(::getpid()));
    Neighbours calls;
    cinekit::LogCapture log;

    Script() { fs::create_directories(dir); }
    ~Script() override {
        // The overload with an error code reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The builder's bytes for a description.
    std::vector<u8> Build(const std::string& json) {
        const fs::path desc = dir / "desc.json", out = dir / "script.bin";
        // The temporary stream is closed at the end of this statement, so the description is
        // completely on disk before the builder starts.
        std::ofstream(desc) << json;
        const std::string r = chartest::Run(chartest::Python("cinescript.py") + " build '" + desc.string() + "' '" +
                                            out.string() + "'");
        std::ifstream in(out, std::ios::binary);
        return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Reads the script.bin that the last Build() left behind, so it has to follow the Build()
    // whose bytes it is meant to describe.
    Lines Decode() {
        const fs::path out = dir / "script.bin";
        return chartest::SplitLines(
            chartest::Run(chartest::Python("cinescript.py") + " decode '" + out.string() + "' 100"));
    }
    // Parses the builder's script of `json` and checks it against the
    // builder's decoder; returns the cinematic (to be destroyed).
    CiCinematic* Parse(const std::string& json) {
        const std::vector<u8> bytes = Build(json);
        const Lines want = Decode();
        EXPECT_FALSE(want.empty()) << "cinescript.py failed for " << json;
        // Messages from an earlier parse in the same test would otherwise count against this
        // script.
        log.lines.clear();
        CiCinematic* c = CiCinematicCreate(u32(bytes.size()), bytes.data());
        // The parser's verdict is taken from its log: the script is valid if this message is
        // absent. The leading "2" is the level that LogCapture puts before the text.
        const bool ok = std::find(log.lines.begin(), log.lines.end(), "2 Invalid cinematic script received") ==
                        log.lines.end();
        EXPECT_EQ(Render(c, ok), want) << json;
        return c;
    }
    // Also throws away the calls recorded since the last Take(), those from creation included, so
    // they do not turn up in a later comparison.
    void Destroy(CiCinematic* c) {
        CiCinematicDestroy(c);
        calls.Take();
    }
};

TEST(CiCommand, LayoutsFollowTheTable) {
    // Codes without a layout, and one past the table.
    for (u32 code : {0u, 2u, 7u, 35u, 36u, 38u, 39u, 42u, 43u, 45u, 49u, 59u, 75u, 77u, 81u, 87u, 88u, 91u, 94u, 95u,
                     255u})
        EXPECT_EQ(CiCommandGet(code), nullptr) << code;
    u32 present = 0;
    for (u32 code = 0; code < CI_COMMAND_CODES; ++code) {
        const CiField* l = CiCommandGet(code);
        if (!l)
            continue;
        ++present;
        EXPECT_EQ(l[0].field, 0u) << "the code byte first: " << code;
        u32 n = 0;
        // Counts the fields before the end mark, the code byte included, so a layout has at most
        // seven fields after its code.
        while (l[n].field != CI_FIELD_END)
            ++n;
        EXPECT_LE(n, 8u);
    }
    // A new layout changes this number, and also the 47 in EveryLayoutAgreesWithTheBuilder.
    EXPECT_EQ(present, 49u);
}

struct Case {
    const char* name;
    const char* json;
};

// Every case against the builder's decoder; the named values on top.
TEST_F(Script, ParsesWhatTheBuilderWrites) {
    // The checks after the loop pick cases 1, 3, 5 and 6 by index, so new cases belong at the end.
    const Case cases[] = {
        {"only the flag byte", R"({"flag": 0})"},
        {"command 10 without key", R"({"flag": 0, "commands": [{"code": 10, "scene": 1, "time": 2500, "f14": 7}]})"},
        {"command 10 with key", R"({"flag": 1, "commands": [{"code": 10, "key": 9, "scene": 1, "time": 2500, "f14": 7}]})"},
        {"angles", R"({"flag": 0, "commands": [{"code": 23, "f7": -5, "f8": 270, "f9": -90, "f10": 4},
                                               {"code": 23, "f8": -720, "f9": 200},
                                               {"code": 25, "f11": 181, "f12": 3}]})"},
        {"strings", R"({"flag": 1, "commands": [{"code": 41, "f14": 1, "f12": "abc", "f15": "de"},
                                                {"code": 76, "f14": "", "f12": "xyz", "f15": 65535}]})"},
        {"position tokens", R"({"flag": 0, "commands": [{"code": 9, "f14": 3, "f20": 5, "f21": 6},
                                                        {"code": 9, "f14": 3, "f20": -7, "f21": 8},
                                                        {"code": 8, "f14": 4, "f20": 1, "f21": 2, "f22": -3},
                                                        {"code": 28, "scene": 0}]})"},
        {"scenes 2, 1, 2", R"({"flag": 0, "commands": [{"code": 28, "scene": 2}, {"code": 28, "scene": 2},
                                                      {"code": 28, "scene": 1}, {"code": 28, "scene": 2}]})"},
        {"negative time", R"({"flag": 0, "commands": [{"code": 1, "scene": 3, "time": 4294967295, "f14": 8}]})"},
        {"truncated", R"({"flag": 1, "commands": [{"code": 28, "scene": 1}, {"code": 52, "scene": 1}], "cut": 12})"},
        {"string without terminator", R"({"flag": 0, "commands": [{"code": 34, "f14": "abc"}], "cut": 8})"},
        {"code without layout", R"({"flag": 0, "commands": [{"code": 28, "scene": 1}], "tail": [5, 1, 2]})"},
        {"code past the table", R"({"flag": 0, "commands": [{"code": 28}], "tail": [200]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Destroy(Parse(c.json));
    }

    CiCinematic* c = Parse(R"({"flag": 0})");
    EXPECT_EQ(c->commands.Count(), 0u);
    EXPECT_EQ(c->scenes.Count(), 0u);
    Destroy(c);
    // One flag byte plus the command. Fields missing from the description still take their space,
    // and flag 1 adds a key byte to the command: 8 bytes become 9.
    EXPECT_EQ(Build(R"({"flag": 0, "commands": [{"code": 10}]})").size(), 1u + 8u);
    EXPECT_EQ(Build(R"({"flag": 1, "commands": [{"code": 10}]})").size(), 1u + 9u);

    c = Parse(cases[1].json);
    ASSERT_EQ(c->commands.Count(), 1u);
    // The script holds milliseconds and the record seconds: 2500 becomes 2.5, which a float holds
    // exactly.
    EXPECT_EQ(c->commands[0].time, 2.5f);
    Destroy(c);
    c = Parse(cases[3].json);
    // Degrees in the description end up as radians; this operand is a quarter turn backwards, -90
    // degrees. The comparison is exact and the constant lies one float step beyond the value
    // nearest to -pi/2, so a conversion that rounds differently fails here.
    EXPECT_EQ(std::bit_cast<float>(c->commands[0].operand[1]), -1.5707965f);
    Destroy(c);
    c = Parse(R"({"flag": 0, "commands": [{"code": 34, "f14": "abc"}, {"code": 34, "f14": "de"}]})");
    ASSERT_EQ(c->commands.Count(), 2u);
    // A string operand is an offset into the pool, counted in 16-bit units: "abc" and its
    // terminator take four, so "de" starts four later.
    EXPECT_EQ(c->commands[1].operand[0], c->commands[0].operand[0] + 4);
    Destroy(c);
    c = Parse(cases[5].json);
    // Three tokens are written but two remain, since the second token 3 replaces the first: x is
    // -7, not 5. Its z comes from Altitude, 100 - 7 = 93, while token 4 uses code 8 and brings its
    // own z.
    ASSERT_EQ(c->positions.size(), 2u);
    EXPECT_EQ(c->positions[3].x, -7.0f);
    EXPECT_EQ(c->positions[3].z, 93.0f);
    EXPECT_EQ(c->positions[4].z, -3.0f);
    Destroy(c);
    c = Parse(cases[6].json);
    // The table is indexed by scene number, so the unused scene 0 has an entry with count 0. The
    // commands are for scenes 2, 2, 1, 2: when scene 2 returns at index 3 its entry starts afresh,
    // with first 3 and count 1 instead of 0 and 2.
    ASSERT_EQ(c->scenes.Count(), 3u);
    EXPECT_EQ(c->scenes[2].first, 3u);
    EXPECT_EQ(c->scenes[2].count, 1u);
    EXPECT_EQ(c->scenes[1].first, 2u);
    EXPECT_EQ(c->scenes[0].count, 0u);
    Destroy(c);
}

// Every code with a layout, each field given a value, twice with and
// without keys: the builder's table and ours agree byte for byte.
TEST_F(Script, EveryLayoutAgreesWithTheBuilder) {
    for (int flag : {0, 1}) {
        std::string json = "{\"flag\": " + std::to_string(flag) + ", \"commands\": [";
        u32 value = 1;
        bool first = true;
        for (u32 code = 0; code < CI_COMMAND_CODES; ++code) {
            const CiField* l = CiCommandGet(code);
            if (!l)
                continue;
            json += std::string(first ? "" : ", ") + "{\"code\": " + std::to_string(code);
            first = false;
            // Starts after the code byte, which has already been written as "code".
            for (const CiField* f = l + 1; f->field != CI_FIELD_END; ++f) {
                const std::string name = f->field == CI_FIELD_KEY ? "key"
                                         : f->field == 1          ? "scene"
                                         : f->field == 2          ? "time"
                                                                  : "f" + std::to_string(f->field);
                // A fixed recurrence that wraps at 32 bits: the values vary from field to field,
                // yet are the same on every run.
                value = value * 2654435761u + 12345u;
                // Scene numbers stay between 0 and 5, which keeps the scene table at six entries
                // or fewer.
                const u32 v = f->field == 1 ? value % 6 : value;
                json += ", \"" + name + "\": ";
                // Encoding 3 is a string and needs quotes in the JSON; the other encodings get a
                // plain number.
                json += f->encoding == 3 ? "\"s" + std::to_string(v % 1000) + "\"" : std::to_string(v);
            }
            json += "}";
        }
        json += "]}";
        SCOPED_TRACE(flag);
        CiCinematic* c = Parse(json);
        EXPECT_EQ(c->commands.Count(), 47u);  // codes 8 and 9 make tokens
        Destroy(c);
    }
}

TEST_F(Script, CreateAndDestroyTalkToTheSoundsViewsAndEffects) {
    // A lone flag byte is a complete script without commands, so what is recorded comes from
    // creation and release alone.
    const std::vector<u8> bytes = {0};
    CiCinematic* c = CiCinematicCreate(1, bytes.data());
    EXPECT_EQ(calls.Take(), (Lines{"callback " + std::to_string(CI_LAST_LINE_CALLBACK),
                                   "var " + std::to_string(CI_SOUND_VARIABLE) + " 1"}));
    CiCinematicAddCharacter(c, 5, 40, u"Ana");
    CiCinematicAddCharacter(c, 6, 41, u"Bo");
    CiCinematicAddCharacter(c, 5, 42, u"Cy");  // replaces token 5
    // The list of token ids keeps the repeated 5, while the character stored under token 5 is
    // replaced.
    EXPECT_EQ(c->characterTokenIds.Count(), 3u);
    EXPECT_EQ(c->characters[5].agent, 42u);
    // The replaced name stays in the pool: "Ana" takes units 0 to 3 and "Bo" 4 to 6, so "Cy"
    // starts at 7.
    EXPECT_EQ(c->characters[5].name, 7u);  // "Ana\0Bo\0" before it
    // Put straight into the object so that destruction has sounds to release; a null handle will
    // do, as the recorder ignores it.
    c->soundAgents.Push(77);
    c->sounds.Push(nullptr);
    CiCinematicDestroy(c);
    // The order is part of the check. Agent 40 was replaced and gets no reset, so three added
    // characters give two reset lines. The volume fades end at 1.0, logged as 10, for categories 0
    // to 4.
    EXPECT_EQ(calls.Take(),
              (Lines{"release 77", "stop 500", "var " + std::to_string(CI_SOUND_VARIABLE) + " 0",
                     "uncallback " + std::to_string(CI_LAST_LINE_CALLBACK), "reset 42 0 10", "reset 41 0 10",
                     "postproc 0", "fade 0 250 10", "fade 1 250 10", "fade 2 250 10", "fade 3 250 10",
                     "fade 4 250 10"}));
}

}  // namespace CiScriptTest
