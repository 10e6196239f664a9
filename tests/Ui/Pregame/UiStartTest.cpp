// Interface start-up against recorded neighbours: the display-mode choice
// with its fall-backs, the graphics hardware warnings, the order of start-up
// and shut-down, the driver error and the interface's copy of the start
// block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <tuple>

#include <algorithm>

#include "App/AppOptions.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Str.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrText.h"
#include "tests/Base/os/FileFake.h"
#include "Text/ConstWorld.h"
#include "tests/Ui/Pregame/UiFake.h"
#include "Ui/Controls/UiCtlWidget.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uistarttest {

using namespace uitest;

namespace {

using Validated = std::tuple<u32, u32, u32, u32>;

// The tests install their own machine, some of them several times. Each Install starts the
// recording afresh, so counts and logs cover only what ran since the last one.
struct UiStart : ::testing::Test {
    void TearDown() override { Uninstall(); }
};

// Modes are width, height, colour depth and refresh rate. One mode is listed twice, and 1280 x 960
// exists only in 16 bits, so it cannot be chosen at 24. Value preferences 14, 15 and 13 hold the
// wished width, height and refresh.
Machine Desktop() {
    Machine m;
    m.modes = {{800, 600, 24, 60},   {1024, 768, 24, 60}, {1024, 768, 24, 75}, {1024, 768, 24, 60},
               {1280, 1024, 24, 60}, {1280, 960, 16, 60}};
    m.values = {{14, 1024}, {15, 768}, {13, 75}};
    return m;
}

// The full-screen mode set before the first validation: {width, height, refresh}.
std::tuple<u32, u32, u32> FullScreenWanted() {
    // Bank 0 holds the full-screen settings; bank 2 holds the windowed ones.
    return {Rec().settings[{0, GR_SET_WIDTH}], Rec().settings[{0, GR_SET_HEIGHT}], Rec().settings[{0, GR_SET_REFRESH}]};
}

// A wished size is taken only if the list has it in 24 bits, and its refresh only if listed with
// that size. 1024 x 768 is listed at 60 and 75, so a wish for 85 keeps the size and sets the
// refresh to 0. A size that fails, or the safe argument, gives 800 x 600 with refresh 0.
TEST_F(UiStart, FullScreenModeFollowsThePreferencesTheListAndTheSafeChord) {
    const struct Case {
        const char* what;
        u32 width, height, refresh, safe;
        std::tuple<u32, u32, u32> want;
    } cases[] = {
        {"listed mode and refresh", 1024, 768, 75, 0, {1024, 768, 75}},
        {"unlisted refresh becomes 0", 1024, 768, 85, 0, {1024, 768, 0}},
        {"Alt+Ctrl+Shift held", 1280, 1024, 60, 1, {800, 600, 0}},
        {"no 24-bit mode of that size", 1280, 960, 60, 0, {800, 600, 0}},
        {"size not listed at all", 1600, 1200, 60, 0, {800, 600, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m = Desktop();
        m.values = {{14, c.width}, {15, c.height}, {13, c.refresh}};
        Install(m);
        ASSERT_NE(UiChooseDisplayMode(c.safe), nullptr);
        EXPECT_EQ(FullScreenWanted(), c.want);
        EXPECT_EQ(Rec().settings[(std::pair<u32, u32>{0, GR_SET_COLOR_DEPTH})], 24u);
        ASSERT_EQ(Rec().validated.size(), 1u);
        EXPECT_EQ(std::get<0>(Rec().validated[0]), 0u);  // full screen, first try
        EXPECT_EQ(Lines("title"), std::vector<std::string>{"title Korvanthel"});
    }
}

// Each line reads bank, setting, value. Values 30 to 33 go to the window's bank alone, and the
// mode with its depth and refresh to the full-screen bank alone. The remaining preferences are
// written to both banks, the windowed one first. The comparison also fixes the order.
TEST_F(UiStart, SettingsGoToTheirBanksFromThePreferences) {
    Machine m = Desktop();
    // Added to the mode preferences that Desktop already holds.
    m.values.insert({{30, 40}, {31, 50}, {32, 900}, {33, 700}, {8, 123}, {23, 2}});
    m.flags = {{65, 1}};
    m.choices = {{1, 3}, {3, 2}};
    Install(m);
    ASSERT_NE(UiChooseDisplayMode(0), nullptr);
    const std::vector<std::string> want = {
        "set 2 6 40",   "set 2 7 50",  "set 2 10 900", "set 2 11 700", "set 0 10 1024", "set 0 11 768",
        "set 0 8 75",   "set 0 0 24",  "set 2 4 123",  "set 0 4 123",  "set 2 15 1",    "set 0 15 1",
        "set 2 5 3",    "set 0 5 3",   "set 2 9 2",    "set 0 9 2",    "set 2 12 2",    "set 0 12 2"};
    EXPECT_EQ(Lines("set"), want);
}

TEST_F(UiStart, WindowedWishAndMediaCentreOrderTheTries) {
    const struct Case {
        u32 windowedFlag, windowedOption, mce;
        u32 firstBank;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 2}, {0, 1, 0, 2}, {1, 1, 1, 0}, {1, 0, 1, 0}};
    // Flag 46 or the windowed option puts bank 2 first, but the media centre option wins over both
    // and starts with full screen again.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowedFlag << c.windowedOption << c.mce);
        Machine m = Desktop();
        m.flags = {{46, c.windowedFlag}};
        m.options = {{PARAM_WINDOWED, c.windowedOption}, {PARAM_MCE, c.mce}};
        Install(m);
        ASSERT_NE(UiChooseDisplayMode(0), nullptr);
        ASSERT_EQ(Rec().validated.size(), 1u);
        EXPECT_EQ(std::get<0>(Rec().validated[0]), c.firstBank);
    }
    // A refused full screen goes on windowed.
    Machine m = Desktop();
    // An entry of 0 refuses exactly that bank, size and depth; combinations without an entry are
    // accepted.
    m.validate[{0, 1024, 768, 24}] = 0;
    Install(m);
    ASSERT_NE(UiChooseDisplayMode(0), nullptr);
    // The window is tried with size and depth 0, since this machine has no window size among its
    // preferences.
    EXPECT_EQ(Rec().validated, (std::vector<Validated>{{0, 1024, 768, 24}, {2, 0, 0, 0}}));
}

// After the window, full screen is tried at the preferred size in 32 and then 16 bits, at 800 x
// 600 in 32 and then 16, and last at 640 x 480 in 16. The first mode that validates ends the walk.
TEST_F(UiStart, ARefusedWindowWalksTheFallBacksInOrder) {
    Machine m = Desktop();
    m.flags = {{46, 1}};
    // Asks for antialiasing, so that the zeros checked below show it was switched off.
    m.choices = {{1, 2}};
    m.validate[{2, 0, 0, 0}] = 0;
    m.validate[{0, 1024, 768, 32}] = 0;
    m.validate[{0, 1024, 768, 16}] = 0;
    Install(m);
    ASSERT_NE(UiChooseDisplayMode(0), nullptr);
    EXPECT_EQ(Rec().validated,
              (std::vector<Validated>{{2, 0, 0, 0}, {0, 1024, 768, 32}, {0, 1024, 768, 16}, {0, 800, 600, 32}}));
    // Antialiasing off in both banks, refresh 0, before the first fall-back.
    EXPECT_EQ(Rec().settings[(std::pair<u32, u32>{0, GR_SET_ANTIALIAS})], 0u);
    EXPECT_EQ(Rec().settings[(std::pair<u32, u32>{2, GR_SET_ANTIALIAS})], 0u);
    EXPECT_EQ(Rec().settings[(std::pair<u32, u32>{0, GR_SET_REFRESH})], 0u);

    // None validates: no device, and start-up says so and ends the context.
    m.validate[{0, 800, 600, 32}] = 0;
    m.validate[{0, 800, 600, 16}] = 0;
    m.validate[{0, 640, 480, 16}] = 0;
    Install(m);
    EXPECT_EQ(UiChooseDisplayMode(0), nullptr);
    // The window and five full-screen modes, each tried once.
    EXPECT_EQ(Rec().validated.size(), 6u);
    EXPECT_EQ(std::get<1>(Rec().validated.back()), 640u);
    EXPECT_EQ(Lines("device close").size(), 1u);
    // Installed again, so that the log below belongs to UiInitialize alone.
    Install(m);
    ClientStartParams params{};
    EXPECT_EQ(UiInitialize(&params), 0u);
    EXPECT_EQ(Lines("alert"), std::vector<std::string>{"alert 59 1"});
    EXPECT_EQ(Rec().log.back(), "context end");
    // Start-up stopped before the frame system was initialised.
    EXPECT_TRUE(Lines("frame").empty());
}

TEST_F(UiStart, NoDeviceAtAllAndTheOlderBackEndOption) {
    Machine m = Desktop();
    m.noDevice = true;
    // With this option the device is asked for with 2, where an ordinary start asks with 0.
    m.options = {{PARAM_DX8, 1}};
    Install(m);
    ClientStartParams params{};
    StrCopyW(params.password, u"correct horse", 256);
    EXPECT_EQ(UiInitialize(&params), 0u);
    // The whole log is compared, so after the failed creation nothing but the alert and the end of
    // the context may happen.
    EXPECT_EQ(Rec().log, (std::vector<std::string>{"contexts create", "device create 2", "alert 59 1",
                                                   "context end"}));
    // No shut-down follows a start that stopped: the copy's password is gone already.
    EXPECT_EQ(UiGetStartParams()->password[0], u'\0');
}

// Value preference 12 remembers the last card. A warn-once row or an unlisted vendor warns only
// when the card differs from it, and then stores the new id. An always-warn row warns even when
// the ids match, and leaves the preference as it was. An unlisted card of a listed vendor is
// stored without a warning, and declining returns 0 and stores nothing.
TEST_F(UiStart, HardwareWarnings) {
    const struct Case {
        const char* what;
        u32 vendor, device, lastDevice, answer;
        bool warned;
        u32 result;
        u32 storedDevice;  // value preference 12 afterwards
    } cases[] = {
        {"always-warn row, every start", 0x10DE, 0x2C, 0x2C, 1, true, 1, 0x2C},
        {"always-warn row, first start", 0x5333, 0x8A26, 0, 1, true, 1, 0},
        {"warn-once row, first start", 0x8086, 0x7125, 0, 1, true, 1, 0x7125},
        {"warn-once row, seen before", 0x8086, 0x7125, 0x7125, 1, false, 1, 0x7125},
        {"other vendor, first start", 0x1234, 0x55, 0, 1, true, 1, 0x55},
        {"other vendor, another card", 0x1234, 0x56, 0x55, 1, true, 1, 0x56},
        {"other vendor, seen before", 0x1234, 0x55, 0x55, 1, false, 1, 0x55},
        {"listed vendor, unlisted card", 0x10DE, 0x400, 0, 1, false, 1, 0x400},
        {"declined", 0x10DE, 0x20, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.vendorId = c.vendor;
        m.deviceId = c.device;
        m.values = {{12, c.lastDevice}};
        m.confirmAnswer = c.answer;
        Install(m);
        // The handle is only a token for the recorded neighbours; there is no device behind it.
        EXPECT_EQ(UiCheckGraphicsHardware(reinterpret_cast<HGrDevice>(0x1000)), c.result);
        EXPECT_EQ(Rec().m.values[12], c.storedDevice);
        if (!c.warned) {
            EXPECT_TRUE(Lines("confirm").empty());
            continue;
        }
        // The window is minimised before the question is put. Only an accepted warning restores it
        // and validates the device again.
        std::vector<std::string> want = {"minimise 77", "confirm 57 56 2"};
        if (c.answer)
            want.insert(want.end(), {"restore 77", "validate 1"});
        std::vector<std::string> got;
        // Preference lines differ from case to case and are already covered by the check of value
        // 12, so they are left out of the order.
        for (const std::string& line : Rec().log)
            if (line.rfind("pr value", 0) != 0)
                got.push_back(line);
        EXPECT_EQ(got, want);
    }
    // Accepted, but the device no longer validates: stop.
    Machine m;
    m.vendorId = 0x10DE;
    m.deviceId = 0x20;
    m.validate[{99, 0, 0, 0}] = 0;
    Install(m);
    EXPECT_EQ(UiCheckGraphicsHardware(reinterpret_cast<HGrDevice>(0x1000)), 0u);
}

// The start block for the ordered run. Its entries mostly differ from one another, so that a line
// in the log can be traced back to the entry it came from.
ClientStartParams Params() {
    ClientStartParams p{};
    StrCopyW(p.account, u"tester@example.com", 256);
    StrCopyW(p.password, u"correct horse", 256);
    p.prefFlag44 = 1;
    p.prefFlag54 = 1;
    p.prefFlag55 = 0;
    p.prefFlag56 = 1;
    p.choice[0] = 2;  // terrain
    p.choice[1] = 3;  // shadows
    p.choice[2] = 4;  // second map detail
    // values 22, 27, 24, 25, 26, 28, 19
    const u32 values[7] = {1, 27, 24, 25, 26, 28, 3};
    // The size is that of the local array, so p.value must have room for all seven words.
    std::memcpy(p.value, values, sizeof values);
    return p;
}

TEST_F(UiStart, StartUpAndShutDownRunInOrder) {
    Machine m = Desktop();
    // Value 10 is the text language and 11 the audio language. They differ here so that the log
    // shows which one was used for audio.
    m.values.insert({{10, 3}, {11, 5}});
    m.flags = {{19, 1}};
    // Comes out as the interface scale of -1 in the log.
    m.choices = {{6, -1}};
    m.options = {{PARAM_NOSHADERS, 1}};
    Install(m);
    const ClientStartParams params = Params();
    ASSERT_EQ(UiInitialize(&params), 1u);
    std::vector<std::string> got(Rec().log.begin(), Rec().log.end());
    // From the mode choice on, leaving out the settings of the choice.
    auto from = std::find(got.begin(), got.end(), "validate 1");
    ASSERT_NE(from, got.end());
    // Volumes are the block's values divided by 100, so 27 becomes 0.27 on volume 3. The terrain
    // choice of 2 appears as map detail 1, and the third choice, 4, as map detail 2. The map
    // details are set before they are applied, and the device is closed only after its last
    // settings are written.
    const std::vector<std::string> want = {
        "validate 1", "handler 8", "device default", "device flags 1576960", "frame init",
        // Audio follows the text language's preference under flag 19.
        "language 3 0", "language 3 1", "language-files", "ui scale -1", "sound window 77", "key bindings 117",
        "post-processing on", "map detail 1 2", "map detail 2 4", "map apply detail", "shadows 3",
        "volume 3 0.27", "volume 0 0.24", "volume 1 0.26", "volume 4 0.25", "volume 2 0.28", "sound preset 3",
        "sound switch 56 1", "sound switch 54 1", "sound switch 55 0", "set 2 13 1", "set 0 13 1",
        "device close", "impostors on", "effects 206255", "font", "style", "focus art 16 3",
        "forms 96337"};
    // The font and style rows stand as one line each here.
    std::vector<std::string> tail;
    // Runs of font or style rows shrink to one word each. Only neighbouring rows are merged, so a
    // font registered after the styles would show up as a second entry and fail the comparison.
    for (auto at = from; at != got.end(); ++at) {
        const std::string kind = at->substr(0, at->find(' '));
        if ((kind == "font" || kind == "style") && !tail.empty() && tail.back() == kind)
            continue;
        tail.push_back(kind == "font" || kind == "style" ? kind : *at);
    }
    EXPECT_EQ(tail, want);
    // These two come before the mode choice and so lie outside the tail.
    EXPECT_EQ(got.front(), "contexts create");
    EXPECT_EQ(got[1], "device create 0");
    // Web-link skins open their pages through the interface's broadcast.
    Rec().broadcastTexts.clear();
    OsUrlSetLanguage(0);
    UiCtlUrlOpenPage(3);
    EXPECT_EQ(Rec().broadcastTexts.size(), 1u);

    // Cleared so that only the shut-down is compared. The handler is taken off and the sound
    // window set to 0 while the frame system still runs; the contexts go last.
    Rec().log.clear();
    UiShutdown();
    EXPECT_EQ(Rec().log, (std::vector<std::string>{"focus art none", "unhandler 8", "sound window 0",
                                                   "post-processing off", "impostors off", "frame shutdown",
                                                   "contexts destroy"}));
}

// A language line holds the language and then its kind, 0 for text and 1 for audio. The wished one
// is tried first, then 0, 1, 2 and so on until one is accepted. Text wishes 9 and ends at 2; audio
// wishes 8 and ends at 0.
TEST_F(UiStart, LanguagesFallBackInTurnAndNoUiHidesTheLayer) {
    Machine m = Desktop();
    m.values.insert({{10, 9}, {11, 8}});
    // The only pairs of language and kind that this machine accepts.
    m.languages = {{2, 0}, {0, 1}};
    m.options = {{PARAM_NOUI, 1}};
    Install(m);
    ClientStartParams params{};
    ASSERT_EQ(UiInitialize(&params), 1u);
    EXPECT_EQ(Lines("language "), (std::vector<std::string>{"language 9 0", "language 0 0", "language 1 0",
                                                           "language 2 0", "language 8 1", "language 0 1"}));
    EXPECT_EQ(Lines("show ui"), std::vector<std::string>{"show ui 0"});
    EXPECT_EQ(Lines("overlays"), std::vector<std::string>{"overlays hidden"});
    EXPECT_TRUE(Lines("post-processing").empty());
    UiShutdown();
}

// Every row of the compiled tables, in order: the fonts with their four
// words, sizes and face references, the styles with the colour built from
// the bytes and the name (none for unnamed rows).
TEST_F(UiStart, FontAndTextStyleTablesAreRegisteredRowByRow) {
    Install(Desktop());
    UiRegisterFonts();
    UiRegisterTextStyles();
    const std::vector<std::string> fonts = Lines("font ");
    ASSERT_EQ(fonts.size(), 120u);
    // The first, a middle and the last row are compared in full; the count above covers the rest
    // of the table.
    for (u32 row : {0u, 57u, 119u}) {
        const ConstFontRecord* f = ConstFontGet(row);
        const std::string want = "font " + std::to_string(f->words[0]) + " " + std::to_string(f->words[1]) + " " +
                                 std::to_string(f->words[2]) + " " + std::to_string(f->words[3]) + " " +
                                 std::to_string(f->height) + " " + std::to_string(f->secondSize) + " " +
                                 std::to_string(f->languages[0]) + ".." + std::to_string(f->languages[12]);
        EXPECT_EQ(fonts[row], want);
    }
    const std::vector<std::string> styles = Lines("style ");
    ASSERT_EQ(styles.size(), 15u);
    // A style line holds the row, font, flags, colour and name.
    EXPECT_EQ(styles[0], "style 0 0 0 FFF0F0F0 Body");
    EXPECT_EQ(styles[7], "style 7 3 0 FFFFF5DF Header1");
    EXPECT_EQ(styles[9], "style 9 1 0 FFEBD7A0 BannerSub");
    const ConstTxtStyleRecord* plain = ConstTxtStyleGet(3);
    char hex[16];
    // The record has no alpha, so full alpha is put above red, green and blue. Bytes EB, D7 and A0
    // would give FFEBD7A0.
    std::snprintf(hex, sizeof hex, "%08X", 0xFF000000u | plain->red << 16 | plain->green << 8 | plain->blue);
    EXPECT_EQ(styles[3], "style 3 " + std::to_string(plain->font) + " " + std::to_string(plain->flags) + " " + hex +
                             " -");
}

// The real frame system takes every row: the fonts answer at their line
// height and the named styles are found by name.
TEST_F(UiStart, TheFrameSystemTakesTheTables) {
    // Takes the recorder out, so that the rows reach the real frame system.
    UiSetNeighbours(nullptr);
    UiRegisterFonts();
    UiRegisterTextStyles();
    // The table spells this name Header1; the search ignores case.
    EXPECT_EQ(FrTextStyleFind(u"header1"), 7);
    EXPECT_EQ(FrTextStyleFind(u"BannerSub"), 9);
    EXPECT_EQ(FrTextStyleGet(8).colour, 0xFFFFEAB8u);
    EXPECT_EQ(FrTextStyleGet(4).name, nullptr);
    // Styles and fonts registered with the real system are dropped here, as the fixture's TearDown
    // only uninstalls the recorder.
    FrTextStyleShutdown();
    FrFontShutdown();
}

// Frame fonts that keep their faces, for the real font registration.
struct FaceFont : RefObject {
    std::vector<std::string> faces;  // "name first-last"
    bool builtIn = false;
};
constexpr u32 kFaceFontKey = HandleKey("grfo");
std::vector<std::string> g_fontLog;

// The cast holds because the fonts looked up here were all created by the operations below, under
// the same key.
FaceFont* FaceFontOf(HGrFont font) {
    return static_cast<FaceFont*>(HandleLookup(font, kFaceFontKey));
}

// Only the four operations that registration needs are filled in; the others stay null, so a call
// to one of them would fail.
FrGraphicsOps FaceFontOps() {
    FrGraphicsOps ops{};
    ops.fontCreate = [](u32, const FrGrMetrics*) {
        // The new object belongs to its handle from here on and goes when the last reference is
        // closed.
        return HandleCreate(new FaceFont, "HGrFont", kFaceFontKey, nullptr, nullptr);
    };
    ops.fontCreateDefault = [] {
        auto* f = new FaceFont;
        f->builtIn = true;
        return HandleCreate(f, "HGrFont", kFaceFontKey, nullptr, nullptr);
    };
    ops.fontAddFace = [](HGrFont font, char16_t first, char16_t last, const char16_t* face) {
        FaceFontOf(font)->faces.push_back(OsWideToUtf8(face) + " " + std::to_string(u32(first)) + "-" +
                                          std::to_string(u32(last)));
    };
    // The same numbers the test passes when it registers a row.
    ops.fontGetMetrics = [](FrGrMetrics* out, HGrFont) { *out = FrGrMetrics{10.0f, 17.0f}; };
    return ops;
}

// Face reference i names the archive file of code range i: the faces whose
// files the archive holds are registered over their ranges, the others are
// left out with one log line per row, and a row left without a face (or
// naming none) draws with the built-in font.
TEST(UiFonts, RowsRegisterTheFacesWhoseFilesAreThere) {
    FakeFileLayer files;
    FileSetLayer(&files);
    HArchive archive = ArchiveOpen(u"fonts.dat", FILE_READ, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    // Registration is given no archive and looks for the face files in the default one.
    ArchiveSetDefault(archive);
    FakeArchive* held = FakeFileLayer::Archive(FileGetVolume(archive));
    for (u32 id : {0x900u, 0x902u})
        held->streams[{id, 0}] = "glyphs";
    const FrGraphicsOps ops = FaceFontOps();
    // The table is a local, so it is taken out again at the end before it goes out of scope.
    FrGraphicsInstall(&ops);
    g_fontLog.clear();
    // Captures nothing, so that it converts to a plain function pointer; that is why the lines go
    // to a global. The variable keeps the pointer for the later removal.
    const LogListener listen = [](u32, const char16_t* text) { g_fontLog.push_back(OsWideToUtf8(text)); };
    LogAddListener(listen);

    auto name = [](u32 id) {
        char16_t out[FILE_NAME_CHARS];
        FileIdToName(id, out);
        return OsWideToUtf8(out);
    };
    // A face's place in the row picks its range: place 0 covers 33-127 and place 2 covers 256-384.
    // In the first case the 0 at place 1 means no face, so it is skipped without a log line,
    // whereas a file that is named but absent is counted and logged.
    const struct Case {
        const char* what;
        u32 id;
        std::vector<u32> faces;  // the row's first references, the rest 0
        std::vector<std::string> want;
        bool builtIn;
        const char* log;
    } cases[] = {
        {"every file there", 0, {0x900, 0, 0x902}, {name(0x900) + " 33-127", name(0x902) + " 256-384"}, false,
         nullptr},
        {"one file missing", 1, {0x900, 0x901}, {name(0x900) + " 33-127"}, false,
         "Font 1 (set 0, step 0): 1 glyph range file(s) missing (first 0x901); their characters draw as spaces"},
        {"no file there", 2, {0x905, 0x906}, {}, true,
         "Font 2 (set 0, step 0): 2 glyph range file(s) missing (first 0x905); it draws with the built-in font"},
        {"no face named", 3, {}, {}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u32 refs[13] = {};
        std::copy(c.faces.begin(), c.faces.end(), refs);
        // The third word is the id under which the font is fetched below, and the one the log line
        // names.
        const u32 words[4] = {0, 0, c.id, 0};
        g_fontLog.clear();
        // Calls the real registration directly, since this test installs no recorder.
        UiDefaultNeighbours()->fontRegister(words, 10, 17, refs);
        EXPECT_EQ(g_fontLog, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
        HGrFont font = nullptr;
        FrFontGet(c.id, &font, nullptr, nullptr);
        EXPECT_EQ(FaceFontOf(font)->faces, c.want);
        EXPECT_EQ(FaceFontOf(font)->builtIn, c.builtIn);
        // FrFontGet hands out a reference of its own, which the caller has to close.
        HandleClose(font);
    }
    // Undone from the inside out: the fonts go while their graphics operations are still
    // installed, the default is unset before the archive is closed, and the file layer goes last
    // because the archive lives in it.
    LogRemoveListener(listen);
    FrFontShutdown();
    FrGraphicsInstall(nullptr);
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    FileSetLayer(nullptr);
}

TEST_F(UiStart, DriverErrorTellsLogsAndEndsTheContext) {
    Install();
    // The handler has to work with both arguments null. The alert and the log line come before the
    // context is ended.
    UiOnDriverError(nullptr, nullptr);
    EXPECT_EQ(Rec().log, (std::vector<std::string>{"alert 58 6", "log 2 Driver internal error encountered.",
                                                   "context end"}));
}

// A replayed start block comes from a record file: its texts may lack their
// ends. The interface's copy is terminated, and shut-down wipes it.
TEST_F(UiStart, StartBlockCopyIsTerminatedAndWipedAtShutDown) {
    Install(Desktop());
    ClientStartParams params;
    std::memset(&params, 0, sizeof params);
    // Fills each text to its last character, leaving no room for an end.
    for (char16_t& c : params.account)
        c = u'a';
    for (char16_t& c : params.password)
        c = u'p';
    for (char16_t& c : params.character)
        c = u'c';
    ASSERT_EQ(UiInitialize(&params), 1u);
    const ClientStartParams* copy = UiGetStartParams();
    // The last place of each array becomes the end, so 256 characters are cut to 255 and the
    // shorter name to 19.
    EXPECT_EQ(StrLenW(copy->account), 255u);
    EXPECT_EQ(StrLenW(copy->password), 255u);
    EXPECT_EQ(StrLenW(copy->character), 19u);
    UiShutdown();
    static const ClientStartParams zero{};
    // Compares the block byte by byte, so the numbers and flags must be wiped as well as the
    // texts.
    EXPECT_EQ(std::memcmp(UiGetStartParams(), &zero, sizeof zero), 0);
}

}  // namespace

}  // namespace uistarttest
