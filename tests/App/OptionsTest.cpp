/*
 * Checks how command-line text becomes option values, at two levels. The Options tests on the
 * process's switches go through ParseArgs(), which installs an argument list, clears the earlier
 * result and parses, after which values are read by slot. The parser tests build a CmdParser from
 * a small table of their own, feed it one line and collect errors and extra arguments through
 * callbacks. Option files named with @ are written to a temporary folder first. Misuse by the
 * calling code, such as a malformed table or a slot out of range, must end the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/AppOptions.h"
#include "App/AppOptionsCmd.h"
#include "TestSupport.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

void ParseArgs(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/tolvanir/bin/tolvanir client");
    std::vector<const char*> argv;
    // The pointers are taken only after the program name has been inserted, since the insert moves
    // the strings.
    for (auto& a : args)
        argv.push_back(a.c_str());
    CmdSetProcessArgs(int(argv.size()), argv.data());
    // Needed before each parse: a second parse without a reset leaves the old values in place.
    ParamTestReset();
    ParamParseCommandLine();
}

// Writes the FF FE mark and then each unit low byte first. The mark matters: the same kind of text
// without it, as in plain.txt, sets no switch.
std::string Utf16File(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

// Keeps the low byte of each unit, which is enough for the ASCII text used here.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out.push_back(char(*s));
    return out;
}

// What the callbacks saw. takeExtra is the answer OnExtra gives the parser for an argument that
// has no row.
struct Errors {
    std::vector<std::pair<u32, std::u16string>> seen;
    std::vector<std::u16string> extra;
    bool takeExtra = false;
};
void OnError(const char16_t* message, u32 error, const char16_t*, const char16_t*, void* user) {
    static_cast<Errors*>(user)->seen.emplace_back(error, message);
}
bool OnExtra(const char16_t* arg, void* user) {
    auto* e = static_cast<Errors*>(user);
    e->extra.emplace_back(arg);
    return e->takeExtra;
}

}  // namespace

// The parsed switches are the process's: each test leaves none behind.
class Options : public ::testing::Test {
protected:
    void TearDown() override { ParamTestReset(); }
};

TEST_F(Options, CommandLineTable) {
    TempDir dir;
    std::string good = (dir.path / "good.txt").string();
    std::string self = (dir.path / "self.txt").string();
    std::string a = (dir.path / "a.txt").string(), b = (dir.path / "b.txt").string();
    std::string plain = (dir.path / "plain.txt").string();
    // Line ends separate arguments as spaces do, and the quotes keep the space inside the address.
    WriteFile(good, Utf16File(u"-mute\r\n-fps 25 \"-email=a b@example.org\"\r\n"));
    // A file that names itself. What stands before the reference is kept, and parsing stops there,
    // so -windowed is not set.
    WriteFile(self, Utf16File(u"-mute @" + std::u16string(self.begin(), self.end()) + u" -windowed"));
    WriteFile(a, Utf16File(u"-bmp @" + std::u16string(b.begin(), b.end())));
    // Closes a ring of two files. Both -bmp and -diag are read before a.txt comes up again;
    // -windowed, after that point, is not.
    WriteFile(b, Utf16File(u"-diag @" + std::u16string(a.begin(), a.end()) + u" -windowed"));
    WriteFile(plain, "-mute");

    // Flags and texts are checked only where a row lists them, but fps is checked for every row
    // and is 0 where none was given.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<u32, u32>> flags;   // slot, value
        std::vector<std::pair<u32, std::string>> texts;
        i32 fps;
    };
    // Names match without regard to case, and the longer one wins: -PORTALDLL is not -PORTAL with
    // a value. Numbers may be hexadecimal or octal, so 0x1E and 036 (3 x 8 + 6) are both 30. The
    // first bad argument stops the parse but keeps what came before it: "-windowed -bogus -mute"
    // sets windowed and leaves mute at 0. Text is cut at 259 characters.
    const std::vector<Case> cases = {
        {{}, {{PARAM_MUTE, 0}, {PARAM_EXIT, 0}}, {{PARAM_PASSWORD, ""}}, 0},
        {{"-PORTALDLL", "my.dll"}, {}, {{PARAM_PORTALDLL, "my.dll"}, {PARAM_PORTAL, ""}}, 0},
        {{"-portalx.dll"}, {}, {{PARAM_PORTAL, "x.dll"}}, 0},
        {{"-fps=30"}, {}, {}, 30},
        {{"-fps:30"}, {}, {}, 30},
        {{"-fps30"}, {}, {}, 30},
        {{"-fps", "30"}, {}, {}, 30},
        {{"-fps=0x1E"}, {}, {}, 30},
        {{"-fps=036"}, {}, {}, 30},
        {{"/fps=-5"}, {}, {}, -5},
        {{"-fps=30x", "-mute"}, {{PARAM_MUTE, 0}}, {}, 0},
        {{"-fps=99999999999"}, {}, {}, 2147483647},  // saturates, as strtol
        {{"-mute-"}, {{PARAM_MUTE, 0}}, {}, 0},
        {{"-mute"}, {{PARAM_MUTE, 1}}, {}, 0},
        {{"-mute+windowed"}, {{PARAM_MUTE, 1}, {PARAM_WINDOWED, 1}}, {}, 0},
        {{"-mutewindowed-"}, {{PARAM_MUTE, 1}, {PARAM_WINDOWED, 0}}, {}, 0},
        {{"-mute=-"}, {{PARAM_MUTE, 0}}, {}, 0},
        {{"-mute=yes", "-windowed"}, {{PARAM_MUTE, 0}, {PARAM_WINDOWED, 0}}, {}, 0},
        {{"-windowed", "-bogus", "-mute"}, {{PARAM_WINDOWED, 1}, {PARAM_MUTE, 0}}, {}, 0},
        {{"-windowed", "stray", "-mute"}, {{PARAM_WINDOWED, 1}, {PARAM_MUTE, 0}}, {}, 0},
        {{"-email", "player@example.org", "-character", "Some Name", "-password", "two words"},
         {},
         {{PARAM_EMAIL, "player@example.org"}, {PARAM_CHARACTER, "Some Name"}, {PARAM_PASSWORD, "two words"}},
         0},
        {{"-authsrv=" + std::string(300, 'h')}, {}, {{PARAM_AUTHSRV, std::string(259, 'h')}}, 0},
        {{"-exit", "-nosound", "-update", "-port=6112"}, {{PARAM_EXIT, 1}, {PARAM_NOSOUND, 1}, {PARAM_UPDATE, 1}}, {}, 0},
        {{"@" + good, "-windowed"}, {{PARAM_MUTE, 1}, {PARAM_WINDOWED, 1}}, {{PARAM_EMAIL, "a b@example.org"}}, 25},
        {{"-windowed", "@" + (dir.path / "missing.txt").string(), "-mute"}, {{PARAM_WINDOWED, 1}, {PARAM_MUTE, 0}}, {}, 0},
        {{"@" + self}, {{PARAM_MUTE, 1}, {PARAM_WINDOWED, 0}}, {}, 0},
        {{"@" + a}, {{PARAM_BMP, 1}, {PARAM_DIAG, 1}, {PARAM_WINDOWED, 0}}, {}, 0},
        {{"@" + plain}, {{PARAM_MUTE, 0}}, {}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ParseArgs(c.args);
        std::string where = "case " + std::to_string(i) + (c.args.empty() ? "" : " " + c.args[0]);
        for (auto [slot, value] : c.flags)
            EXPECT_EQ(ParamGetFlag(slot), value) << where << " slot " << slot;
        for (auto& [slot, text] : c.texts)
            EXPECT_EQ(Narrow(ParamGetString(slot)), text) << where << " slot " << slot;
        EXPECT_EQ(ParamGetInt(PARAM_FPS), c.fps) << where;
    }
    ParseArgs({"-port=0x17E0"});
    // 0x17E0 is 4096 + 1792 + 224, or 6112.
    EXPECT_EQ(ParamGetInt(PARAM_PORT), 6112);
    ParamParseCommandLine();  // a second call changes nothing
    EXPECT_EQ(ParamGetInt(PARAM_PORT), 6112);
    EXPECT_EQ(ParamSetFlag(PARAM_FQDN, 1), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FQDN), 1u);
}

TEST_F(Options, PasswordSlotCanBeWiped) {
    ParseArgs({"-password=hunter2"});
    EXPECT_EQ(Narrow(ParamGetString(PARAM_PASSWORD)), "hunter2");
    // The slot can still be read afterwards and gives an empty string.
    ParamWipeString(PARAM_PASSWORD);
    EXPECT_EQ(Narrow(ParamGetString(PARAM_PASSWORD)), "");
}

TEST_F(Options, ParserRowsPositionalsAndErrors) {
    // Rows without a name are positional, and the last number is the slot the value is read by.
    // The first positional must be given. The second may be left out, as the line "first" alone
    // passes.
    const CmdOption table[] = {
        {CMD_POSITIONAL_REQUIRED | CMD_TYPE_TEXT, nullptr, 5},
        {1 | CMD_TYPE_INTEGER, nullptr, 6},
        {CMD_TYPE_SWITCH | CMD_FLAG_DEFAULT_ON, u"sound", 0},
        {CMD_TYPE_SWITCH | CMD_FLAG_CASE_SENSITIVE, u"Exact", 1},
        {CMD_TYPE_REAL, u"scale", 2},
        {CMD_TYPE_INTEGER, u"fps", 3},
    };
    struct Case {
        std::u16string line;
        bool ok;
        std::u16string message;  // of the error, when one is expected
    };
    // A bad value joined to its option is reported with the whole argument, as in "-scale=2.5x";
    // one given as the next argument is reported by the option's name, "fps". An empty quoted
    // string counts as the required positional.
    const std::vector<Case> cases = {
        {u"", false, u"Too few arguments"},
        {u"first", true, u""},
        {u"first 7 third", false, u"Too many arguments: third"},
        {u"first -bogus", false, u"Invalid argument: -bogus"},
        {u"first -exact", false, u"Invalid argument: -exact"},
        {u"first -scale=2.5x", false, u"Argument -scale=2.5x invalid value: 2.5x"},
        {u"first -fps 30x", false, u"Argument fps invalid value: 30x"},
        {u"first @", false, u"Invalid file: @"},
        {u"\"\" -Exact", true, u""},
    };
    for (const Case& c : cases) {
        CmdParser* p = CmdParserCreate(table, 6);
        Errors errors;
        EXPECT_EQ(CmdParserParse(p, c.line.c_str(), OnError, nullptr, &errors), c.ok) << Narrow(c.line.c_str());
        if (c.ok) {
            EXPECT_TRUE(errors.seen.empty());
        } else {
            // One error for each bad line: the parser stops at the first.
            ASSERT_EQ(errors.seen.size(), 1u) << Narrow(c.line.c_str());
            EXPECT_EQ(errors.seen[0].second, c.message);
        }
        CmdParserDestroy(p);
    }

    CmdParser* p = CmdParserCreate(table, 6);
    EXPECT_EQ(CmdParserGetFlag(p, 0), 1u);  // default on while absent
    Errors errors;
    // Accepting the extra argument lets the parse go on, where "third" above was an error because
    // no callback was given.
    errors.takeExtra = true;
    EXPECT_TRUE(CmdParserParse(p, u"name 42 more -sound -scale:0.25 -Exact", OnError, OnExtra, &errors));
    EXPECT_EQ(Narrow(CmdParserGetText(p, 5)), "name");
    EXPECT_EQ(CmdParserGetInt(p, 6), 42);
    EXPECT_EQ(errors.extra, std::vector<std::u16string>{u"more"});
    EXPECT_EQ(CmdParserGetFlag(p, 0), 0u);  // bare switch turns it off
    EXPECT_EQ(CmdParserGetFlag(p, 1), 1u);
    // 0.25 is exact in binary, so plain equality is enough.
    EXPECT_EQ(CmdParserGetReal(p, 2), 0.25f);
    CmdParserDestroy(p);

    const CmdOption sparse[] = {{CMD_TYPE_SWITCH, u"a", 0}, {CMD_TYPE_SWITCH, u"b", 1000}};
    p = CmdParserCreate(sparse, 2);
    // The index stays small although one slot is 1000: its size does not follow the slot numbers.
    // Slot 2 has no row, and reading it is fatal.
    EXPECT_EQ(CmdParserIndexSize(p), 4u);
    EXPECT_TRUE(CmdParserParse(p, u"-b", nullptr, nullptr, nullptr));
    EXPECT_EQ(CmdParserGetFlag(p, 1000), 1u);
    EXPECT_DEATH(CmdParserGetFlag(p, 2), "slot");
    CmdParserDestroy(p);
}

// Each statement runs in a child process that must exit with code 1. An empty pattern accepts
// whatever it prints.
TEST(OptionsDeathTest, ProgrammingErrorsAreFatal) {
    const CmdOption named[] = {{CMD_POSITIONAL_REQUIRED, u"name", 0}};
    EXPECT_EXIT(CmdParserCreate(named, 1), testing::ExitedWithCode(1), "positional");
    const CmdOption badType[] = {{0x700, u"x", 0}};
    EXPECT_EXIT(CmdParserCreate(badType, 1), testing::ExitedWithCode(1), "type");
    // The count itself is the first value past the valid flag slots.
    EXPECT_EXIT(ParamGetFlag(PARAM_FLAG_COUNT), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ParamGetString(34), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ParamGetInt(50), testing::ExitedWithCode(1), "");
}
