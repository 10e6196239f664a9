// The agreement dialog, the message of the day (against the Python oracle
// of its filters, dates and rotations) and the reconnect box, over the
// recording back end with the demo data's agreement texts and profile in an
// in-memory archive and a fake clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Text/TextCache.h"
#include "tests/Base/os/FileFake.h"
#include "tests/TestPython.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiNotice.h"
#include "Ui/Pregame/UiReconnect.h"
#include "tests/TestPyRun.h"

namespace UiNoticeTest {

// The inputs and the records of one test. The lambdas of Ops() read language, territory and
// greeted at each call, so a test may change them while a dialog is open; log, notes and opened
// collect what the code under test reported.
struct World {
    u32 language = 0;
    i32 territory = 2;
    bool greeted = true;
    std::vector<std::string> log;
    std::vector<std::pair<u32, FrParam>> notes;
    std::vector<std::string> opened;
};
// The ops, the parent's proc and the launcher are plain functions without captures, so they reach
// the running test's World through this pointer. It must be set before any of them can be called:
// the fixture gives it a heap World, a plain TEST the address of a local one.
World* g_world = nullptr;
World& W() {
    return *g_world;
}
// The fake clock in 100-nanosecond units since 1601, set through SetNow and read by the source
// that SetUp installs.
u64 g_fileTime = 0;

const UiLoginOps& Ops() {
    // Static because UiSetLoginOps is given its address. It is built once from the default ops
    // with three of them replaced; sharing it between tests works because each lambda looks up W()
    // when it is called.
    static UiLoginOps ops = [] {
        UiLoginOps o = *UiLoginDefaultOps();
        o.textLanguage = [] { return W().language; };
        // Before the greeting both the value and the result are -1; afterwards the result is 0 and
        // the value is the World's territory.
        o.serverTerritory = [](i32* out) -> i32 {
            *out = W().greeted ? W().territory : -1;
            return W().greeted ? 0 : -1;
        };
        // Level and text become one string, so that a single comparison checks both, as with "2
        // Unknown flag token 'Klingon' in MotD file".
        o.log = [](u32 level, const char* text) { W().log.push_back(std::to_string(level) + " " + text); };
        return o;
    }();
    return ops;
}

// Stands in for the owner of the dialogs. Child notifications from FR_NOTIFY_CLASS_FIRST up are
// kept as code and first value; lower codes are swallowed without a record, so the tests can count
// the notes exactly.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code >= FR_NOTIFY_CLASS_FIRST)
            W().notes.push_back({n->code, n->first});
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// A closing child counts as gone, which lets the tests check a removal at once, before the frame
// is really released. A frame of 0 gives 0, so the result of one Sub can be passed on to another.
FrHandle Sub(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

bool Shown(FrHandle frame) {
    return frame && FrFrameIsShown(frame);
}

// The agreement's buttons stay drawn; pressing one takes both out of input.
bool Usable(FrHandle frame) {
    // This expectation fails the test for a hidden button even where the caller wants false.
    // EXPECT_FALSE(Usable(...)) therefore demands a button that is still drawn but disabled.
    EXPECT_TRUE(Shown(frame)) << "drawn";
    return frame && FrFrameIsEnabled(frame);
}

// Unix seconds of a UTC date.
i64 Unix(int y, int mo, int d, int h) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so March 2026 is 126 and 2. timegm reads the
    // fields as UTC, which keeps the dates independent of the machine's time zone.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    return i64(timegm(&t));
}

std::string Shell(const std::string& cmd) {
    std::string out;
    TestPyCommand(cmd, &out);
    return out;
}

// The demo data's files by id, as notices.py writes them.
std::map<u32, std::string> DemoFiles(const std::filesystem::path& dir) {
    // With -c, argv[1] is the module directory and argv[2] the target. Each file is named by its
    // id in hex without a prefix, and the loop below turns the name back with base 16: id 255 is
    // written as "ff" and read as 255.
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import notices\n"
                               "for i, d in notices.files().items(): open(sys.argv[2] + '/%x' % i, 'wb').write(d)";
    Shell(TestPython() + " -c \"" + script + "\" '" + TL_TEST_SOURCE_DIR + "/tools/uidata' '" + dir.string() + "'");
    std::map<u32, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[u32(std::stoul(e.path().filename().string(), nullptr, 16))] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// Swaps the process-wide hooks (file layer, graphics ops, login ops, clock, default archive, URL
// launcher) for fakes around each test. Whatever SetUp installs has to be undone in TearDown, or
// it would leak into the next test of the same process.
class NoticeTest : public roottest::RootTest {
protected:
    // The order matters: the fake file layer must be in place before the archive is opened, the
    // archive must be open before Streams() can fill it, and the World must exist before a frame
    // may ask the ops anything.
    void SetUp() override {
        RootTest::SetUp();
        GrDeviceSelectBank(device, 2);
        files = FileGetLayer();
        FileSetLayer(&fake);
        // The pointer is the adapter's: the recording device draws no cursor model.
        static FrGraphicsOps graphics;
        // The previous ops are kept by address for TearDown, while the copy that gets changed is
        // static, because it is installed by address too.
        before = &FrGr();
        graphics = FrGr();
        // The replacement is a lambda without captures, so the original function goes into a
        // static. It is set again on each SetUp; a null original counts as no capabilities, to
        // which the cursor bit is added.
        static u32 (*caps)() = nullptr;
        caps = graphics.adapterCaps;
        graphics.adapterCaps = [] { return (caps ? caps() : 0u) | FR_GR_CAP_HW_CURSOR; };
        FrGraphicsInstall(&graphics);
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        // Static because the list handed over holds bare pointers into these strings; they stay
        // valid after SetUp returns.
        static const std::vector<std::u16string> names(100, u"no-such-strings-file");
        std::vector<const char16_t*> list;
        for (const std::u16string& f : names)
            list.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(list.size()), list.data());
        g_world = new World;
        UiSetLoginOps(&Ops());
        g_fileTime = 0;
        TimeSetSources(nullptr, [] { return g_fileTime; });
        SetNow(Unix(2026, 3, 1, 12));
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        SetDefaultArchive(archive);
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() / ("notices_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // The directory must exist by now, since the script opens its output files inside it. The
        // bytes are kept in demo as well, so that tests can work out what they expect from the
        // same data the archive holds.
        demo = DemoFiles(dir);
        for (const auto& [id, bytes] : demo)
            Streams()[{id, 0}] = bytes;
        // Keeps the last argument, the address, and reports success, so that no program is
        // started.
        OsUrlSetLauncher([](const std::vector<std::string>& argv) {
            W().opened.push_back(argv.back());
            return true;
        });
        parent = FrFrameCreate(root, FR_STYLE_FILL_PARENT, 99, ParentProc, 0, nullptr);
    }
    // The frames go first, while the ops, the archive and the World they may still use are in
    // place. The World is deleted after UiSetLoginOps(nullptr), because the ops' lambdas would
    // otherwise read freed memory.
    void TearDown() override {
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        OsUrlSetLauncher(nullptr);
        SetDefaultArchive(nullptr);
        HandleCloseSafe(archive);
        std::filesystem::remove_all(dir);
        TimeSetSources(nullptr, nullptr);
        UiSetLoginOps(nullptr);
        FrGraphicsInstall(before);
        FileSetLayer(files);
        delete g_world;
        g_world = nullptr;
        RootTest::TearDown();
        FrFontShutdown();
    }
    // The default is set while no property context is current, and the caller's context is put
    // back afterwards.
    static void SetDefaultArchive(HArchive a) {
        PropContext* c = PropGetContext();
        PropSetContext(nullptr);
        ArchiveSetDefault(a);
        PropSetContext(c);
    }
    std::map<std::pair<u32, u32>, std::string>& Streams() {
        return FakeFileLayer::Archive(FileGetVolume(archive))->streams;
    }
    // 11644473600 is the number of seconds from 1601 to 1970, and a second has ten million units
    // of 100 nanoseconds. Unix time 0 thus becomes 116444736000000000.
    static void SetNow(i64 unix) {
        g_fileTime = u64(unix + 11644473600ll) * 10000000ull;
    }
    // Sends the frame a notification as if its child had raised it, so that a test can play a link
    // click without laying out and hitting the text.
    static void Note(FrHandle frame, u32 child, u32 code, FrParam first = 0) {
        FrNotifyRecord note{Sub(frame, child), child, code, first, 0, 0};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    static void Click(FrHandle frame, u32 child) { FrFrameSend(Sub(frame, child), CTL_BTN_MSG_CLICK, 0, 0); }
    FrHandle parent = 0;
    const FrGraphicsOps* before = nullptr;
    FakeFileLayer fake;
    FileLayer* files = nullptr;
    HArchive archive = nullptr;
    std::filesystem::path dir;
    std::map<u32, std::string> demo;
};

// ------------------------------------------------------------ agreement

std::vector<FrHandle> Rows(FrHandle dialog) {
    // The rows are children of the list, which is itself the content of the scrolling view. The
    // walk asks for the first item, then for the one after the last id, and ends when the item
    // comes back as 0.
    const FrHandle list = CtlViewGetContent(Sub(dialog, ACT_EULA_TEXT));
    std::vector<FrHandle> out;
    FrHandle item = 0;
    u32 id = 0;
    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        out.push_back(item);
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id);
    }
    return out;
}

FrTextLine Line(FrHandle row) {
    // The row fills in this record. Its text is a start and a count, not a terminated string, so
    // Text() appends exactly count characters.
    FrTextLine line{};
    FrFrameSend(row, ACT_EULA_LINE_MSG_GET, reinterpret_cast<FrParam>(&line), 0);
    return line;
}

// The rows' characters, one after the other.
std::u16string Text(const std::vector<FrHandle>& rows) {
    std::u16string out;
    for (FrHandle r : rows) {
        const FrTextLine l = Line(r);
        out.append(l.start, l.count);
    }
    return out;
}

// Wrapping changes where blanks and line breaks fall, so shown and expected texts are compared
// without them: "a b\r\nc" becomes "abc". Other characters, tabs included, still count.
std::u16string Compact(const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s)
        if (c != u' ' && c != u'\n' && c != u'\r')
            out += c;
    return out;
}

TEST(Eula, TheFileOfTheTextLanguageAndLanguageZeroAbove10) {
    // Languages up to 10 pick the column of their own number; 11 is the first to fall back to
    // column 0, and 1000 shows that a large value is not used as an index.
    const struct {
        u32 agreement, language, column;
    } cases[] = {{0, 0, 0}, {0, 2, 2}, {0, 10, 10}, {0, 17, 0}, {0, 11, 0}, {2, 3, 3}, {6, 9, 9}, {6, 1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ActDlgEulaFileId(c.agreement, c.language), ConstEulaGet(c.agreement)->languages[c.column])
            << c.agreement << " " << c.language;
}

TEST(Eula, TextStartsAfterEveryLeadingMarkAndEndsAtItsTerminator) {
    // The fourth text is built with an explicit length of 4, since a literal alone would end at
    // its zero: mark, A, zero, B. One mark is skipped and the length is 1, so B does not count. A
    // lone mark leaves length 0.
    const struct {
        std::u16string text;
        u32 skipped, length;
    } cases[] = {
        {u"\uFEFFAb", 1, 2}, {u"\uFEFF\uFEFFAb", 2, 2}, {u"Ab", 0, 2},
        {std::u16string(u"\uFEFFA\0B", 4), 1, 1}, {u"\uFEFF", 1, 0}, {u"", 0, 0},
    };
    for (const auto& c : cases) {
        // 99 is no expected length, so a call that leaves the length unwritten fails, also for the
        // empty text.
        u32 length = 99;
        const char16_t* start = ActDlgEulaTextStart(c.text.data(), u32(c.text.size()), &length);
        EXPECT_EQ(u32(start - c.text.data()), c.skipped);
        EXPECT_EQ(length, c.length);
    }
}

class EulaTest : public NoticeTest {
protected:
    // The dialog gets the address of the parameter, which is gone once Open returns, so it has to
    // read the number during creation. The relayout pass then wraps the text to the given width;
    // without it there would be no settled rows to look at.
    FrHandle Open(u32 number, float width = 500) {
        const FrHandle d = FrFrameCreate(parent, 0, 10, ActDlgEulaProc, reinterpret_cast<FrParam>(&number), nullptr);
        FrFrameSetRect(d, FrPoint{10, 10}, FrSize{width, 400});
        FrRectRelayoutPass();
        return d;
    }
    // Language 5's file is UTF-8 with a three-byte mark; the others are read as UTF-16 with a
    // two-byte mark. For those, a file of 10 bytes gives 10 / 2 - 1 = 4 characters, copied from
    // byte 2 on.
    std::u16string Expected(u32 language) const {
        const std::string& bytes = demo.at(ConstEulaGet(0)->languages[language]);
        if (language == 5)
            return OsUtf8ToWide(bytes.substr(3));
        std::u16string out(bytes.size() / 2 - 1, 0);
        std::memcpy(out.data(), bytes.data() + 2, out.size() * 2);
        return out;
    }
};

TEST_F(EulaTest, EachLanguageShowsItsFileWithoutAStrayMark) {
    // Language 17 has no column of its own and must show the file of language 0; language 5 covers
    // the UTF-8 file.
    const struct {
        u32 language, shown;
    } cases[] = {{0, 0}, {17, 0}, {2, 2}, {5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        W().language = c.language;
        const FrHandle d = Open(0);
        const std::vector<FrHandle> rows = Rows(d);
        ASSERT_GT(rows.size(), 1u);
        const std::u16string shown = Text(rows);
        EXPECT_NE(shown[0], u'\uFEFF');
        EXPECT_EQ(Compact(shown), Compact(Expected(c.shown)));
        EXPECT_TRUE(Usable(Sub(d, ACT_EULA_ACCEPT)));
        FrFrameDestroy(d);
    }
}

TEST_F(EulaTest, EveryRelayoutRebuildsAllLinesWithinTheWidth) {
    // In both sizes the lines may use the dialog's width less 20: 580 of 600 here, 230 of 250
    // after the resize.
    const FrHandle d = Open(0, 600);
    const std::vector<FrHandle> wide = Rows(d);
    for (FrHandle r : wide)
        EXPECT_LE(Line(r).rect.right - Line(r).rect.left, 580.0f);
    FrFrameSetSize(d, FrSize{250, 400});
    FrRectRelayoutPass();
    const std::vector<FrHandle> narrow = Rows(d);
    EXPECT_GT(narrow.size(), wide.size());
    // A destroyed row may still have a valid handle while it is closing, so either state counts as
    // gone.
    for (FrHandle r : wide)
        EXPECT_FALSE(FrFrameIsValid(r) && !FrFrameIsClosing(r));
    for (FrHandle r : narrow)
        EXPECT_LE(Line(r).rect.right - Line(r).rect.left, 230.0f);
    EXPECT_EQ(Compact(Text(narrow)), Compact(Expected(0)));

    // A language change re-wraps the new file at the current width.
    W().language = 2;
    FrLanguageRecord change{2, 0};
    FrMsgSendTop(FrHandleToRecord(d), FR_MSG_LANGUAGE, reinterpret_cast<FrParam>(&change), 0);
    const std::vector<FrHandle> french = Rows(d);
    EXPECT_EQ(Compact(Text(french)), Compact(Expected(2)));
    for (FrHandle r : french)
        EXPECT_LE(Line(r).rect.right - Line(r).rect.left, 230.0f);
    for (FrHandle r : narrow)
        EXPECT_FALSE(FrFrameIsValid(r) && !FrFrameIsClosing(r));
}

TEST_F(EulaTest, AnswersHideBothButtonsAndAMissingFileCannotBeAccepted) {
    const FrHandle d = Open(0);
    Click(d, ACT_EULA_ACCEPT);
    // An assertion rather than an expectation, because notes[0] below would read past the end of
    // an empty vector.
    ASSERT_EQ(W().notes.size(), 1u);
    EXPECT_EQ(W().notes[0], (std::pair<u32, FrParam>{6, 17}));
    EXPECT_FALSE(Usable(Sub(d, ACT_EULA_ACCEPT)));
    EXPECT_FALSE(Usable(Sub(d, ACT_EULA_DECLINE)));
    FrFrameDestroy(d);

    // Agreement 1's file is not in the archive: nothing to read, nothing to accept.
    W().notes.clear();
    const FrHandle missing = Open(1);
    EXPECT_TRUE(Rows(missing).empty());
    EXPECT_FALSE(Usable(Sub(missing, ACT_EULA_ACCEPT)));
    EXPECT_TRUE(Usable(Sub(missing, ACT_EULA_DECLINE)));
    Click(missing, ACT_EULA_DECLINE);
    ASSERT_EQ(W().notes.size(), 1u);
    // Declining reports code 7, where accepting reported 6.
    EXPECT_EQ(W().notes[0].first, 7u);
    EXPECT_FALSE(Usable(Sub(missing, ACT_EULA_DECLINE)));
}

// ------------------------------------------------------------ message of the day

TEST(Motd, FlagTokensParseInAnyCaseAndStopAtTheFirstUnknown) {
    // There is no fixture here, so the World lives on the stack, and both the ops and g_world must
    // be reset before the test returns.
    World world;
    g_world = &world;
    UiSetLoginOps(&Ops());
    // A language is the bit of its number and a location is bit 16 plus its territory: LangEnglish
    // with LocEurope is bits 0 and 18, 0x40001. An unknown token clears what was already parsed,
    // so "LangEnglish Klingon Vulcan" gives 0, and Vulcan is not logged because parsing has
    // stopped. Quotes keep "Lang English" one token.
    const struct {
        const char16_t* text;
        u32 ok, bits;
        const char* logged;
    } cases[] = {
        {u"", 1, 0, nullptr},
        {u" \t ", 1, 0, nullptr},
        {u"LangEnglish LocEurope", 1, 0x40001, nullptr},
        {u"langrussian\tLOCCHN", 1, 0x400400, nullptr},
        {u"\"LangJPN\" LocJPN", 1, 0x100100, nullptr},
        {u"LangEnglish Klingon Vulcan", 0, 0, "2 Unknown flag token 'Klingon' in MotD file"},
        {u"\"Lang English\"", 0, 0, "2 Unknown flag token 'Lang English' in MotD file"},
    };
    for (const auto& c : cases) {
        world.log.clear();
        // Starts as neither result, so the rows that expect 0 prove that the parser writes the
        // value even for empty text.
        u32 bits = 99;
        EXPECT_EQ(ActMotdParseFlags(c.text, &bits), c.ok) << OsWideToUtf8(c.text);
        EXPECT_EQ(bits, c.bits) << OsWideToUtf8(c.text);
        EXPECT_EQ(world.log.size(), c.logged ? 1u : 0u);
        if (c.logged && !world.log.empty()) {
            EXPECT_EQ(world.log[0], c.logged);
        }
    }
    // A token longer than 255 characters is cut, and unknown.
    const std::u16string longToken(300, u'L');
    u32 bits = 0;
    world.log.clear();
    EXPECT_EQ(ActMotdParseFlags(longToken.c_str(), &bits), 0u);
    ASSERT_EQ(world.log.size(), 1u);
    EXPECT_EQ(world.log[0], "2 Unknown flag token '" + std::string(255, 'L') + "' in MotD file");
    UiSetLoginOps(nullptr);
    g_world = nullptr;
}

TEST(Motd, ViewerMaskAndMatch) {
    // Bit 0 for the language and bit 16 + 2 for the territory. The lines below leave out a part
    // that is out of range, except that territory -1 counts as 0 and sets bit 16.
    EXPECT_EQ(ActMotdViewerMask(0, 2), 0x40001u);
    EXPECT_EQ(ActMotdViewerMask(6, -1), 0x10040u);  // no greeting value: territory 0
    EXPECT_EQ(ActMotdViewerMask(17, 1), 0x20000u);  // no text language bit
    EXPECT_EQ(ActMotdViewerMask(3, 40), 0x8u);      // no location bit
    // Exact needs all of its bits in the mask, partial at least one, and a filter of 0 asks for
    // nothing. Mask 0x40001 fails exact 0x5 because bit 2 is missing although bit 0 fits; mask
    // 0x40004 passes partial 0xC through bit 2 alone.
    const struct {
        u32 mask, exact, partial, match;
    } cases[] = {
        {0x40001, 0x40001, 0, 1}, {0x10001, 0x40001, 0, 0}, {0x40004, 0, 0xC, 1},
        {0x40008, 0, 0xC, 1},     {0x40001, 0, 0xC, 0},     {0x40001, 0x5, 0, 0},
        {0x40001, 0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActMotdMatch(c.mask, c.exact, c.partial), c.match) << std::hex << c.mask << " " << c.exact;
}

TEST(Motd, RotationAAdvancesEveryWeekFromMinute222660) {
    const u32 a[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
    const u32 b[6] = {28, 9, 14, 92, 6, 30};
    // Twenty weeks take both cycles past their wrap at least twice: A returns to its first entry
    // in weeks 9 and 18, B in weeks 6, 12 and 18.
    for (u32 week = 0; week < 20; ++week) {
        const u32 start = ACT_MOTD_ROTATION_START + week * ACT_MOTD_WEEK;
        // The first and the last minute of each week, where an error of one in the division would
        // show.
        for (u32 at : {start, start + ACT_MOTD_WEEK - 1}) {
            EXPECT_EQ(ConstWeeklyRotationA(at), a[week % 9]) << at;
            EXPECT_EQ(ConstWeeklyRotationB(at), b[week % 6]) << at;
        }
    }
    // The week before the first counts backwards.
    EXPECT_EQ(ConstWeeklyRotationA(ACT_MOTD_ROTATION_START - 1), 128u);
    EXPECT_EQ(ConstWeeklyRotationB(ACT_MOTD_ROTATION_START - 1), 30u);
}

// Runs the collector with a World of its own, so that its log lines stay out of the test's, and
// then puts the earlier one back. Each entry becomes "id header" and a line end, the form the
// oracle prints; an entry without header text leaves a blank after its id.
std::string Collected(const std::u16string* text, u32 mask, i64 unix, u32 minutes) {
    World world;
    World* before = g_world;
    g_world = &world;
    std::vector<ActMotdEntry> entries;
    ActMotdCollect(text ? text->data() : nullptr, text ? u32(text->size()) : 0, mask, unix, minutes, &entries);
    g_world = before;
    std::string out;
    for (const ActMotdEntry& e : entries)
        out += std::to_string(e.headerId) + " " + OsWideToUtf8(e.header) + "\n";
    return out;
}

class MotdTest : public NoticeTest {
protected:
    // Unlike the agreement texts, the profile keeps its leading mark, which its reader needs.
    std::u16string Profile() const {
        const std::string& bytes = demo.at(ACT_MOTD_PROFILE_FILE);
        std::u16string out(bytes.size() / 2, 0);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    // The arguments follow the script's positional order. A profile of "-" stands for none.
    std::string Oracle(const std::string& profile, u32 language, i32 territory, i64 unix, u32 minutes) const {
        return Shell(TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/motd_oracle.py' '" + profile + "' " +
                     std::to_string(language) + " " + std::to_string(territory) + " " + std::to_string(unix) + " " +
                     std::to_string(minutes));
    }
};

TEST_F(MotdTest, EntriesAsThePythonOracleGivesThem) {
    const std::u16string profile = Profile();
    // DemoFiles names files in hex, so "a" is file 10. The oracle reads it from disk while
    // Collected gets the same bytes from demo.
    const std::string path = (dir / "a").string();
    // Week 700 of the rotations: 700 % 9 is 7 and 700 % 6 is 4. The cases move on from here by
    // whole weeks, and m0 - 1 is the last minute of week 699.
    const u32 m0 = ACT_MOTD_ROTATION_START + 700 * ACT_MOTD_WEEK;
    // The dates probe the edges of the dated entries: 99859 is there on 1 January 2025 at noon,
    // gone on 2 January at 20:00, and back on 31 December at 23:00.
    const struct {
        u32 language;
        i32 territory;
        i64 unix;
        u32 minutes;
        const char* must;     // a line that must be there
        const char* mustNot;  // and one that must not
    } cases[] = {
        {0, 2, Unix(2026, 3, 1, 12), m0, "100267 Europe, English", "100267 Never shown"},
        {0, 0, Unix(2026, 3, 1, 12), m0, "100267 Welcome back", "100267 Europe, English"},
        {2, 5, Unix(2026, 3, 1, 12), m0, "100267 Francais ou Deutsch", "100267 \n"},
        {3, 0, Unix(2026, 3, 1, 12), m0, "100267 Francais ou Deutsch", "100267 Broken section"},
        {1, 1, Unix(2026, 3, 1, 12), m0, "100267 Korea", "100267 Europe, English"},
        {0, -1, Unix(2026, 3, 1, 12), m0 + ACT_MOTD_WEEK, "100267 America", "100267 Korea"},
        {0, 2, Unix(2025, 1, 1, 12), m0, "99859 ", "99835 "},
        {0, 2, Unix(2025, 1, 2, 20), m0, "100267 Welcome back", "99859 "},
        {0, 2, Unix(2025, 12, 31, 23), m0 + 3 * ACT_MOTD_WEEK, "99859 ", "99857 "},
        {9, 3, Unix(2027, 4, 16, 0), m0 + 5 * ACT_MOTD_WEEK, "99841 ", "99839 "},
        {6, 4, Unix(2027, 4, 16, 0), m0 + 8 * ACT_MOTD_WEEK, "100267 Asia", "100267 Europe, English"},
        {10, 6, Unix(2028, 10, 20, 0), m0 - 1, "99853 ", "100267 Never shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " " + std::to_string(c.territory) + " " + std::to_string(c.unix));
        const std::string mine = Collected(&profile, ActMotdViewerMask(c.language, c.territory), c.unix, c.minutes);
        EXPECT_EQ(mine, Oracle(path, c.language, c.territory, c.unix, c.minutes));
        // The added line end makes the whole line match, so "99859 " demands an empty header. The
        // text that must not occur is searched without one and thus also rules out longer headers
        // that begin with it.
        EXPECT_NE(mine.find(std::string(c.must) + "\n"), std::string::npos) << mine;
        EXPECT_EQ(mine.find(std::string(c.mustNot)), std::string::npos) << mine;
    }
    // Without the profile only the dated and rotation entries remain.
    const i64 now = Unix(2025, 1, 1, 12);
    EXPECT_EQ(Collected(nullptr, 1, now, m0), Oracle("-", 0, 0, now, m0));
    // Spelled out so that this result does not rest on the oracle alone: the dated entry, then one
    // from each rotation.
    EXPECT_EQ(Collected(nullptr, 1, now, m0), "99859 \n100083 \n100059 \n");
}

// The entries' frames of the panel, in order.
std::vector<FrHandle> Entries(FrHandle panel) {
    const FrHandle list = CtlViewGetContent(Sub(panel, ACT_MOTD_LIST));
    std::vector<FrHandle> out;
    FrHandle item = 0;
    u32 id = 0;
    // The panel has no entries to show before the greeting; a missing list gives an empty result
    // instead of a walk over handle 0.
    if (list)
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        out.push_back(item);
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id);
    }
    return out;
}

// Body shown and button checked, or neither.
bool Expanded(FrHandle entry) {
    // Neither of the button's states, so a button that does not answer counts as not checked.
    u32 checked = 9;
    FrFrameSend(Sub(entry, ACT_MOTD_ENTRY_EXPAND), CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
    const bool shown = FrFrameIsShown(Sub(entry, ACT_MOTD_ENTRY_BODY)) != 0;
    EXPECT_EQ(shown, checked == 1);
    return shown;
}

TEST_F(MotdTest, ThePanelWaitsForTheGreetingAndFadesInWithEntries) {
    W().greeted = false;
    const FrHandle panel = FrFrameCreate(parent, 0, ACT_FRLOGIN_MOTD, ActMotdProc, 0, u"Motd");
    EXPECT_TRUE(Entries(panel).empty());
    // A full second would complete the fade, as it does further down; alpha 0 here shows that time
    // alone does not start it.
    FrContentTick(1.0f);
    EXPECT_EQ(FrFrameGetAlpha(panel), 0.0f);

    // Must come before the broadcast, since the serverTerritory op answers from this flag.
    W().greeted = true;
    FrAppEventRecord hello{10, 0, 4, &W().territory};
    FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&hello), 0);
    std::vector<FrHandle> entries = Entries(panel);
    // Welcome, Europe English, then the two rotations.
    ASSERT_EQ(entries.size(), 4u);
    FrContentTick(1.0f);
    EXPECT_EQ(FrFrameGetAlpha(panel), 1.0f);
    EXPECT_TRUE(Expanded(entries[0]));
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_FALSE(Expanded(entries[i])) << i;
    EXPECT_EQ(FrHandleToRecord(Sub(entries[0], ACT_MOTD_ENTRY_HEADER))->textStyle, ACT_MOTD_HEADER_FONT);

    // The expand button and a link in the header toggle an entry.
    Click(entries[1], ACT_MOTD_ENTRY_EXPAND);
    EXPECT_TRUE(Expanded(entries[1]));
    // The same toggle through the other path: the button opened the entry, and the header's link
    // notification closes it again.
    Note(entries[1], ACT_MOTD_ENTRY_HEADER, 7, 1);
    EXPECT_FALSE(Expanded(entries[1]));

    // A greeting later rebuilds nothing: the panel listens no more.
    FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&hello), 0);
    // Equal handles mean the very same frames, not new ones with the same content.
    EXPECT_EQ(Entries(panel), entries);

    // Text language 6: rebuilt, with the other header font.
    W().language = 6;
    FrLanguageRecord change{6, 0};
    FrMsgSendTop(FrHandleToRecord(panel), FR_MSG_LANGUAGE, reinterpret_cast<FrParam>(&change), 0);
    // The rebuild replaces the entries, so their handles have to be fetched again.
    entries = Entries(panel);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(FrHandleToRecord(Sub(entries[0], ACT_MOTD_ENTRY_HEADER))->textStyle, ACT_MOTD_HEADER_FONT_CHT);
}

TEST_F(MotdTest, OnlyWebAddressesOpen) {
    const struct {
        const char16_t* address;
        bool opened;
    } cases[] = {
        {u"https://example.org/eu", true}, {u"HTTP://example.org", true}, {u"file:///etc/passwd", false},
        {u"javascript:alert(1)", false},   {u"", false},                  {u"/usr/bin/xterm", false},
        {u"httpx://example.org", false},
    };
    for (const auto& c : cases) {
        W().opened.clear();
        W().log.clear();
        EXPECT_EQ(ActMotdOpenLink(c.address), c.opened ? 1u : 0u) << OsWideToUtf8(c.address);
        EXPECT_EQ(W().opened.size(), c.opened ? 1u : 0u) << OsWideToUtf8(c.address);
        EXPECT_EQ(W().log.size(), c.opened ? 0u : 1u) << OsWideToUtf8(c.address);
    }
}

// ------------------------------------------------------------ reconnect

std::vector<TextWord> Words(const TextWord* coded) {
    // Collects the words up to the terminating zero, so that coded strings compare by content and
    // not by pointer. Null gives an empty list.
    std::vector<TextWord> out;
    for (; coded && *coded; ++coded)
        out.push_back(*coded);
    return out;
}

std::vector<TextWord> TimerWords(FrHandle box) {
    TArray<char16_t> stored;
    // One zero word to begin with: if the timer is gone and nothing answers, the result is an
    // empty list and not a read past an empty array.
    stored.SetCount(1);
    stored[0] = 0;
    FrFrameSend(Sub(box, UI_RECONNECT_TIMER), CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
    return Words(reinterpret_cast<const TextWord*>(stored.Ptr()));
}

// The expected time in coded form. Comparing codes needs no strings file, and the fixture provides
// none.
std::vector<TextWord> Clock(const char16_t* minutes, const char16_t* seconds) {
    return Words(TextEncodeIdArgs(UI_RECONNECT_TIME_TEXT, {TextArgStr(7, minutes), TextArgStr(7, seconds)}));
}

class ReconnectTest : public NoticeTest {
protected:
    FrHandle Open(i32 countdown) {
        // A local whose address is passed on, so the box must take what it needs from it during
        // creation.
        const UiReconnectParams p{countdown, TextEncodeId(47342)};
        return FrFrameCreate(parent, 0, 9, UiReconnectProc, reinterpret_cast<FrParam>(&p), nullptr);
    }
    static void Tick(float seconds) {
        FrTickRecord t{seconds, seconds};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
    }
    // Whether the box still hears the tick: a spy on top counts it.
    static bool HearsTicks(FrHandle box) {
        // Static because the spy has no captures; it is cleared on each call so that earlier
        // counts do not matter.
        static u32 heard = 0;
        heard = 0;
        const u32 index = FrFramePushProc(box, [](const FrMessage* msg, FrParam wparam, FrParam lparam) -> u32 {
            if (msg->id == FR_MSG_TICK)
                ++heard;
            return msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH ? 0 : FrFrameDefProc(msg, wparam, lparam);
        }, 0);
        // A tick of length 0 reaches the listeners without moving the countdown on, so the check
        // can be made in the middle of a test.
        Tick(0.0f);
        FrFramePopProc(box, index);
        return heard != 0;
    }
};

TEST_F(ReconnectTest, TheCountdownShowsEachSecondThenYes) {
    const FrHandle box = Open(1);
    EXPECT_FALSE(Shown(Sub(box, UI_RECONNECT_YES)));
    EXPECT_TRUE(Shown(Sub(box, UI_RECONNECT_NO)));
    EXPECT_TRUE(HearsTicks(box));
    EXPECT_EQ(TimerWords(box), Clock(u"00", u"03"));
    // The display rounds the remaining time up. From 3 seconds, 0.5 leaves 2.5 and still shows 03;
    // the next 0.5 leaves exactly 2 and shows 02. After 2.999 seconds 01 still stands, and the
    // last 0.001 ends it.
    const struct {
        float step;
        const char16_t* seconds;  // null: over
    } steps[] = {{0.5f, u"03"}, {0.5f, u"02"}, {0.75f, u"02"}, {0.25f, u"01"}, {0.999f, u"01"}, {0.001f, nullptr}};
    for (const auto& s : steps) {
        Tick(s.step);
        if (s.seconds) {
            EXPECT_EQ(TimerWords(box), Clock(u"00", s.seconds));
            EXPECT_FALSE(Shown(Sub(box, UI_RECONNECT_YES)));
        }
    }
    // The end is one change of state: the timer's frame goes, Yes appears, and the box stops
    // listening to ticks.
    EXPECT_FALSE(Sub(box, UI_RECONNECT_TIMER));
    EXPECT_TRUE(Shown(Sub(box, UI_RECONNECT_YES)));
    EXPECT_FALSE(HearsTicks(box));
    Click(box, UI_RECONNECT_YES);
    Click(box, UI_RECONNECT_NO);
    EXPECT_EQ(W().notes, (std::vector<std::pair<u32, FrParam>>{{6, 0}, {7, 0}}));
}

TEST_F(ReconnectTest, OneLongTickEndsItAndNoFlagMeansNoCountdown) {
    const FrHandle box = Open(1);
    // The whole countdown in one step, as after a long stall, must end it just as the small steps
    // do.
    Tick(3.0f);
    EXPECT_FALSE(Sub(box, UI_RECONNECT_TIMER));
    EXPECT_TRUE(Shown(Sub(box, UI_RECONNECT_YES)));
    FrFrameDestroy(box);

    const FrHandle plain = Open(0);
    EXPECT_FALSE(Sub(plain, UI_RECONNECT_TIMER));
    EXPECT_TRUE(Shown(Sub(plain, UI_RECONNECT_YES)));
    EXPECT_FALSE(HearsTicks(plain));
}

TEST_F(ReconnectTest, TimeTextOfTheCountdown) {
    // The timer is negative while it runs and counts up to 0. The seconds left are rounded up
    // before they are split: -2.5 gives 3, -0.1 gives 1, and -61 gives one minute and one second.
    const struct {
        float timer;
        const char16_t *minutes, *seconds;
    } cases[] = {{-3.0f, u"00", u"03"}, {-2.5f, u"00", u"03"}, {-0.1f, u"00", u"01"}, {-61.0f, u"01", u"01"},
                 {-600.0f, u"10", u"00"}};
    for (const auto& c : cases)
        EXPECT_EQ(Words(UiReconnectTimeText(c.timer)), Clock(c.minutes, c.seconds)) << c.timer;
}

}  // namespace UiNoticeTest
