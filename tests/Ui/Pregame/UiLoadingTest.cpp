// The loading screen and the connection-status icon over the recording back
// end, with the download figures, clock, pings and map as fakes: status and
// remaining texts, their update rule, the background's source, the device
// setting kept for the screen's life, the remaining line's overlap rule,
// one screen at a time; the icon's level, tooltip and download watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiLoading.h"
#include "tests/Ui/Pregame/UiCardKit.h"

namespace UiLoadingTest {
namespace {

using namespace cardtest;

// Drives the loading screen and the status icon through a table of fake neighbours and a patched
// copy of the graphics table, both of which read from and record into one World. A test changes
// the World, sends a tick or timer message to the frame, then reads the child controls' texts and
// visibility or the recorded calls. The clock is a plain number in the World, so ticking alone
// does not move it. The World must be made before the fakes are installed and outlive every frame,
// because destroying a frame still calls them. The icon's fixture builds on the loading screen's
// and shares all of this.
struct World {
    LdProgress progress{};
    u32 now = 1000;
    u32 latest = 0, average = 0;
    std::u16string address;
    u32 pending = 0, downloading = 0;
    // The fake adds the map id to the name: map 7 gives text 4321 + 7 = 4328, so a name line built
    // for the wrong map would be noticed.
    u32 region = 3, name = 4321;
    u32 loaded = 1;
    // Device: caps word, back-buffer size, settings set {bank, setting, value}.
    u32 caps = 0, width = 0, height = 0;
    std::vector<std::vector<u32>> settingsSet;
    std::vector<std::u16string> opened;  // texture files opened
    u32 captures = 0, draws = 0;
    std::vector<std::pair<u32, u32>> begins;
    u32 ends = 0;
};
// The fakes are lambdas without captures and cannot carry a pointer to the fixture, hence this
// global. It is null outside a Loading or Icon test.
World* g_world = nullptr;
World& W() {
    return *g_world;
}

// The entries are matched to the table's members by position, so a member added or moved there
// needs the same change here.
const LdNeighbours kFakes = {
    [](u32 hold, u32 second) { W().begins.push_back({hold, second}); },
    [] { ++W().ends; },
    [](LdProgress* out) { *out = W().progress; },
    [] { return W().pending; },
    [] { return W().downloading; },
    [] {},
    [] {},
    [](u32* latest, u32* average) {
        *latest = W().latest;
        *average = W().average;
    },
    [](char16_t* out, u32 capacity) -> u32 {
        // The closing zero needs room too: an address of 14 characters is refused at capacity 14
        // and fits at 15.
        if (W().address.empty() || W().address.size() >= capacity)
            return 0;
        std::copy(W().address.begin(), W().address.end(), out);
        out[W().address.size()] = 0;
        return 1;
    },
    [] { return W().now; },
    [] { return 60u; },
    [](u32 map, u32* region, u32* name) -> u32 {
        *region = W().region;
        *name = W().name + map;
        return 1;
    },
    [] { return W().loaded; },
    [](float eye[3], float target[3]) {
        for (u32 i = 0; i < 3; ++i) {
            eye[i] = 100.0f * float(i + 1);
            target[i] = 0;
        }
    },
    [] {},
    [] {},
    [] { ++W().draws; },
};

// Coded text ends at a zero word. Copying it into a string lets it be compared by value with what
// a text control has stored.
std::u16string Words(const TextWord* coded) {
    std::u16string out;
    for (const TextWord* w = coded; *w; ++w)
        out.push_back(char16_t(*w));
    return out;
}

// The control fills the array in answer to the message. The count is checked before the pointer is
// read as a zero-terminated string, so a control without text gives an empty one.
std::u16string Stored(FrHandle frame) {
    TArray<char16_t> out;
    FrFrameSend(frame, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&out));
    return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
}

// Lives at namespace scope because the frame system goes on using the installed table after SetUp
// has returned.
FrGraphicsOps g_ops;

// Framework messages go in as the framework sends them.
void Send(FrHandle frame, u32 id, const void* wparam) {
    FrMsgSendTop(FrHandleToRecord(frame), id, reinterpret_cast<FrParam>(wparam), 0);
}

class Loading : public CardKit {
protected:
    // The base kit goes first, since its graphics table is the one copied here. Entries not
    // replaced below keep going to the kit's back end.
    void SetUp() override {
        CardKit::SetUp();
        g_world = new World;
        LdSetNeighbours(&kFakes);
        m_previous = &FrGr();
        g_ops = *m_previous;
        g_ops.deviceGetSetting = [](HGrDevice, u32 k) -> u32 {
            // Setting 18 is the caps word, 10 the width and 11 the height of the back buffer, and
            // other settings read as 0.
            return k == 18 ? W().caps : k == 10 ? W().width : k == 11 ? W().height : 0;
        };
        // The fake reports 7 for setting 3 of bank 2 whatever is written later, and 0 for bank 0,
        // so a test can tell which bank the screen took its saved value from.
        g_ops.deviceGetBankSetting = [](HGrDevice, u32 bank, u32 k) -> u32 { return bank == 2 && k == 3 ? 7 : 0; };
        g_ops.deviceSetSetting = [](HGrDevice, u32 bank, u32 k, u32 v) { W().settingsSet.push_back({bank, k, v}); };
        g_ops.deviceCapture = [](HGrDevice, u32 w, u32 h, u32* pixels) {
            ++W().captures;
            // The width is widened before the multiplication, so the pixel count is not computed
            // in 32 bits.
            std::fill(pixels, pixels + size_t(w) * h, 0xFF336699u);
            return true;
        };
        m_open = g_ops.textureOpenFile;
        // The lambda below has no captures and so cannot see m_open; the static copy lets it pass
        // the call on after noting the name.
        s_open = m_open;
        g_ops.textureOpenFile = [](const char16_t* name, u32 flags) {
            W().opened.push_back(name);
            return s_open(name, flags);
        };
        FrGraphicsInstall(&g_ops);
        parent = Parent(1280, 1024);
    }
    void TearDown() override {
        // The frames go first: a loading screen that is destroyed writes the device setting back
        // and ends its tracking, and both land in the World. Stopping the watch may call the fakes
        // as well, so the World is deleted only after the real tables are back.
        FrFrameDestroy(parent);
        LdSetDownloadWatch(0);
        FrGraphicsInstall(m_previous);
        LdSetNeighbours(nullptr);
        delete g_world;
        g_world = nullptr;
        CardKit::TearDown();
    }
    // The frame receives the address of this function's own copy of the parameters, which is gone
    // once Open returns. The layout pass gives the children their geometry before a test looks at
    // them.
    FrHandle Open(LdLoadingParams params) {
        const FrHandle f = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 0, LdFrameProc,
                                         reinterpret_cast<FrParam>(&params), nullptr);
        Layout();
        return f;
    }
    // Sends only the elapsed seconds. Tests of the update rule must advance W().now themselves.
    void Tick(FrHandle frame, float seconds = 0.05f) {
        FrTickRecord r{seconds, seconds};
        Send(frame, FR_MSG_TICK, &r);
    }
    static std::u16string Opened(u32 file) { return UiArtFile(file).text; }

    FrHandle parent = 0;
    const FrGraphicsOps* m_previous = nullptr;
    HGrTexture (*m_open)(const char16_t*, u32) = nullptr;
    static inline HGrTexture (*s_open)(const char16_t*, u32) = nullptr;
};

TEST_F(Loading, StatusAndRemainingLinesFollowTheFigures) {
    struct Case {
        const char* what;
        LdProgress progress;
        std::u16string status, remaining;
    };
    const auto K = [](u32 kb, u32 rate) {
        return Words(TextEncodeIdArgs(LD_TEXT_KILOBYTES, {TextArgNum(1, kb), TextArgNum(2, rate)}));
    };
    const auto M = [](u32 mb, u32 tenth, u32 rate) {
        return Words(TextEncodeIdArgs(LD_TEXT_MEGABYTES, {TextArgNum(1, mb), TextArgNum(2, tenth), TextArgNum(3, rate)}));
    };
    const std::u16string none = Words(TextEncodeId(LD_TEXT_EMPTY));
    // Amounts round down and rates to the nearest: 1023999 / 1024 gives 999 kB, while 511 B/s
    // shows 0 and 512 shows 1. From 1000 kB on the text counts megabytes of 1000 kB, so 2560000
    // bytes are 2500 kB, or 2.5. A remaining value of -1 leaves that line empty, but 0 is still
    // printed. The first figure, the signature, differs in each row, or the screen would ignore
    // the row.
    const Case cases[] = {
        {"connecting", {1, 0, 0, 0, 0, -1}, Words(TextEncodeId(LD_TEXT_CONNECTING)), none},
        {"just under a thousand kB, 511 B/s", {2, 40, 2, 1023999, 511, -1}, K(999, 0), none},
        {"a thousand kB, 512 B/s", {3, 41, 2, 1024000, 512, -1}, M(1, 0, 1), none},
        {"2.5 MB at 10 kB/s", {4, 50, 2, 2560000, 10240, 12}, M(2, 5, 10),
         Words(TextEncodeIdArgs(LD_TEXT_REMAINING, {TextArgNum(1, 12)}))},
        {"decompressing", {5, 90, 3, 0, 0, 0}, Words(TextEncodeId(LD_TEXT_DECOMPRESSING)),
         Words(TextEncodeIdArgs(LD_TEXT_REMAINING, {TextArgNum(1, 0)}))},
        {"done", {6, 100, 4, 0, 0, -1}, Words(TextEncodeId(LD_TEXT_DONE)), none},
        {"failed", {7, 100, 5, 0, 0, -1}, Words(TextEncodeId(LD_TEXT_FAILED)), none},
    };
    const FrHandle f = Open({7, 0, 0});
    ASSERT_TRUE(FrFrameIsValid(f));
    for (const Case& c : cases) {
        // Without this step the tick would come too soon after the last update and leave the
        // former row's texts.
        W().now += LD_UPDATE_MS;
        W().progress = c.progress;
        Tick(f);
        EXPECT_EQ(Stored(FrFrameGetChild(f, LD_CHILD_STATUS)), c.status) << c.what;
        EXPECT_EQ(Stored(FrFrameGetChild(f, LD_CHILD_REMAINING)), c.remaining) << c.what;
        const FrHandle bar = FrFrameGetChild(f, LD_CHILD_BAR);
        // The position is scaled to a percentage, so the test does not depend on the bar's range.
        // A maximum of 0 is raised to 1 to avoid dividing by zero.
        EXPECT_EQ(CtlProgressGetPos(bar) * 100 / std::max(CtlProgressGetMax(bar), 1u), c.progress.percent) << c.what;
    }
}

TEST_F(Loading, UpdatesAtMostEvery200MsAndOnlyOnANewSignature) {
    const FrHandle f = Open({7, 0, 0});
    const FrHandle status = FrFrameGetChild(f, LD_CHILD_STATUS);
    const std::u16string connecting = Words(TextEncodeId(LD_TEXT_CONNECTING));
    const std::u16string done = Words(TextEncodeId(LD_TEXT_DONE));
    W().now += LD_UPDATE_MS;
    W().progress = {1, 0, 0, 0, 0, -1};
    Tick(f);
    W().progress = {2, 100, 4, 0, 0, -1};
    // With the clock starting at 1000, the first update falls at 1200. The new figures are ignored
    // at 1399 and taken at 1400.
    W().now += LD_UPDATE_MS - 1;
    Tick(f);
    EXPECT_EQ(Stored(status), connecting) << "199 ms is too soon";
    W().now += 1;
    Tick(f);
    EXPECT_EQ(Stored(status), done);
    W().progress.stage = 5;  // a figure changed behind an unchanged signature
    W().now += 1000;
    Tick(f);
    EXPECT_EQ(Stored(status), done);
    FrFrameSend(f, LD_MSG_FINISH, 0, 0);
    // The signature is new and the time has passed, so only the finish message can be what holds
    // the text back.
    W().progress.signature = 9;
    W().now += 1000;
    Tick(f);
    EXPECT_EQ(Stored(status), done) << "a finishing screen stays as it is";
}

TEST_F(Loading, BackgroundIsCapturedOnlyWhereTheDeviceAndMapAllow) {
    struct Case {
        const char* what;
        u32 map, capture, caps, width, height, region;
        bool captured;
        u32 picture;  // region picture opened instead
        u32 loaded = 1;
    };
    // Capturing needs the caller's flag, the caps bit 0x10000, a back buffer that is not empty, a
    // loaded map and a map other than 855. Otherwise the region's picture is opened: region 26
    // still has its own, while 27 falls back to 134761.
    const Case cases[] = {
        {"capture", 7, 1, 0x10000, 800, 600, 3, true, 0},
        {"map 855 never captures", LD_MAP_NO_CAPTURE, 1, 0x10000, 800, 600, 3, false, 134773},
        {"no capture flag", 7, 0, 0x10000, 800, 600, 5, false, 134763},
        {"no read-back", 7, 1, 0, 800, 600, 26, false, 369352},
        {"zero back buffer", 7, 1, 0x10000, 0, 600, 3, false, 134773},
        {"region out of range", 7, 0, 0, 0, 0, 27, false, 134761},
        {"no map loaded to capture", 7, 1, 0x10000, 800, 600, 3, false, 134773, 0},
    };
    for (const Case& c : cases) {
        W().caps = c.caps;
        W().width = c.width;
        W().height = c.height;
        W().region = c.region;
        // The World lasts for the whole test, so counts and names of the former row must be
        // cleared before the next screen opens.
        W().captures = W().draws = 0;
        W().opened.clear();
        W().loaded = c.loaded;
        const FrHandle f = Open({c.map, c.capture, 0});
        ASSERT_TRUE(FrFrameIsValid(f)) << c.what;
        EXPECT_NE(FrFrameGetChild(f, LD_CHILD_BACKGROUND), 0u) << c.what;
        EXPECT_EQ(W().captures, c.captured ? 1u : 0u) << c.what;
        EXPECT_EQ(W().draws, c.captured ? 1u : 0u) << c.what;
        bool opened = false;
        // The captured row has picture 0, which stands for none; the flag then stays false, as the
        // check below expects.
        for (const std::u16string& name : W().opened)
            opened |= c.picture && name == Opened(c.picture);
        EXPECT_EQ(opened, !c.captured) << c.what;
        // Only one loading screen may exist at a time, so the next row could not open without
        // this.
        FrFrameDestroy(f);
    }
}

// The map id comes from the server: the compiled table answers within it,
// and one beyond it has no record instead of ending the program.
TEST(LoadingMapRecord, AnswersOnlyWithinTheTable) {
    // The last valid id and the first invalid one pin the bound, and the largest u32 catches a
    // check that treats the id as signed.
    const struct {
        u32 map;
        bool known;
    } cases[] = {{0, true}, {81, true}, {CONST_MISSION_COUNT - 1, true}, {CONST_MISSION_COUNT, false},
                 {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        u32 region = 99, name = 99;
        // Asks the default table and not the fakes, so this test needs neither the fixture nor a
        // World.
        EXPECT_EQ(LdDefaultNeighbours()->mapRecord(c.map, &region, &name), c.known ? 1u : 0u) << c.map;
        if (c.known) {
            EXPECT_EQ(region, ConstMissionGet(c.map)->region) << c.map;
            EXPECT_EQ(name, ConstMissionGet(c.map)->name) << c.map;
        }
    }
}

TEST_F(Loading, KeepsDeviceSettingAndProgressTrackingForItsLife) {
    W().address.clear();
    const FrHandle f = Open({7, 0, 1});
    // Each entry is bank, setting and value: opening the screen writes 25 to setting 3 in banks 0
    // and 2.
    const std::vector<std::vector<u32>> during = {{0, 3, 25}, {2, 3, 25}};
    EXPECT_EQ(W().settingsSet, during);
    ASSERT_EQ(W().begins.size(), 1u);
    EXPECT_EQ(W().begins[0], (std::pair<u32, u32>{1, 1})) << "the hold flag goes to the tracker";
    EXPECT_EQ(LdLoadingFrame(), f);
    // The address: the line waits for it, then shows it once.
    const FrHandle ip = FrFrameGetChild(f, LD_CHILD_SERVER_IP);
    // The clock stands still through both ticks, so the address line does not wait for the 200 ms
    // rule.
    Tick(f);
    EXPECT_FALSE(FrFrameIsShown(ip));
    W().address = u"192.0.2.4:6112";
    Tick(f);
    EXPECT_TRUE(FrFrameIsShown(ip));
    EXPECT_EQ(Stored(ip), Words(TextEncodeIdArgs(LD_TEXT_WRAP, {TextArgStr(7, u"192.0.2.4:6112")})));
    // Name line from the map's record.
    EXPECT_EQ(Stored(FrFrameGetChild(f, LD_CHILD_MISSION)), Words(TextEncodeId(4321 + 7)));
    FrFrameDestroy(f);
    // Both banks get 7 back. The fake reports that value for bank 2 alone, so the screen saves
    // bank 2's setting and restores it to both.
    const std::vector<std::vector<u32>> after = {{0, 3, 25}, {2, 3, 25}, {0, 3, 7}, {2, 3, 7}};
    EXPECT_EQ(W().settingsSet, after);
    EXPECT_EQ(W().ends, 1u);
    EXPECT_EQ(LdLoadingFrame(), 0u);
    // A later screen may open again.
    const FrHandle again = Open({7, 0, 0});
    EXPECT_TRUE(FrFrameIsValid(again));
}

TEST_F(Loading, RemainingLineHidesWhenItWouldOverlapTheStatusLine) {
    const FrHandle f = Open({7, 0, 0});
    // The texts are set directly and no tick follows, so the figures cannot replace them and the
    // widths stay the same for all three cases.
    CtlTextSetPlainText(FrFrameGetChild(f, LD_CHILD_STATUS), u"Receiving a great many kilobytes of the map");
    CtlTextSetPlainText(FrFrameGetChild(f, LD_CHILD_REMAINING), u"12 files left");
    struct Case {
        float width;
        bool enabled;
    };
    // The last width shows that hiding is not final: the line returns once a new layout has room
    // for it.
    for (const Case c : {Case{1280, true}, Case{120, false}, Case{1024, true}}) {
        FrFrameSetRect(parent, FrPoint{0, 0}, FrSize{c.width, 768});
        Layout();
        const FrHandle bar = FrFrameGetChild(f, LD_CHILD_BAR), status = FrFrameGetChild(f, LD_CHILD_STATUS),
                       remaining = FrFrameGetChild(f, LD_CHILD_REMAINING);
        FrPoint barPos{}, statusPos{}, remainingPos{};
        FrSize barSize{}, statusSize{}, remainingSize{}, ps{};
        FrFrameGetGeometry(bar, &barPos, &barSize, &ps, nullptr);
        FrFrameGetGeometry(status, &statusPos, &statusSize, &ps, nullptr);
        FrFrameGetGeometry(remaining, &remainingPos, &remainingSize, &ps, nullptr);
        EXPECT_GT(statusSize.width, 0.0f);
        // The bar is centred, the status line starts at its left edge and the remaining line ends
        // at its right edge. Half a pixel is allowed for rounding.
        EXPECT_NEAR(barPos.x, (c.width - barSize.width) / 2, 0.5f) << c.width;
        EXPECT_NEAR(statusPos.x, barPos.x, 0.5f) << c.width;
        EXPECT_NEAR(remainingPos.x + remainingSize.width, barPos.x + barSize.width, 0.5f) << c.width;
        EXPECT_EQ(FrFrameIsShown(remaining) != 0, c.enabled) << c.width;
    }
}

TEST_F(Loading, FinishFadesTheScreen) {
    const FrHandle f = Open({7, 0, 0});
    FrFrameSend(f, LD_MSG_FINISH, 0, 0);
    // The bounds after 1.5 s are wide on purpose, asking only that the fade is under way. After
    // 3.5 s in all it must be complete.
    FrContentTick(1.5f);
    const float half = FrFrameGetAlpha(f);
    EXPECT_LT(half, 0.9f);
    EXPECT_GT(half, 0.1f);
    FrContentTick(2.0f);
    EXPECT_NEAR(FrFrameGetAlpha(f), 0.0f, 1e-3f);
    EXPECT_TRUE(FrFrameIsValid(f)) << "the controller destroys it, not the fade";
}

TEST_F(Loading, ASecondScreenIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process of a threadsafe death test runs the test from its start, so this first
    // screen is open there too when the second is tried.
    Open({7, 0, 0});
    EXPECT_DEATH(Open({8, 0, 0}), "a second loading screen");
}

// --------------------------------------------------------------------- icon

class Icon : public Loading {
protected:
    // The icon hangs under the parent frame, which the base fixture destroys while the fakes still
    // answer, so no TearDown of its own is needed.
    void SetUp() override {
        Loading::SetUp();
        icon = FrFrameCreate(parent, 0, 3, LdStatusIconProc, 0, u"DnStat");
        Layout();
    }
    // A failed query marks the test as failed but does not stop it; the caller then sees a zeroed
    // state.
    LdIconState State() {
        LdIconState s{};
        EXPECT_TRUE(LdIconGetState(icon, &s));
        return s;
    }
    // The level is refreshed by the timer message, whereas the download watch and the image follow
    // the tick.
    void Timer() {
        FrTimerMessage t{0, 1.0f};
        Send(icon, FR_MSG_TIMER, &t);
    }
    FrHandle Image() { return FrFrameGetChild(icon, 0); }
    FrHandle icon = 0;
};

TEST_F(Icon, LevelFollowsTheLatestPingAndTheTooltipAlwaysShows) {
    struct Case {
        u32 latest, average, level;
    };
    // The latest ping decides: below 250 is level 0, from 250 level 1 and from 750 level 2. A
    // latest ping of 0 gives level 3 only when the average is 0 too; with an average of 40 it
    // counts as level 0.
    const Case cases[] = {{249, 300, 0}, {250, 0, 1}, {749, 10, 1}, {750, 100, 2}, {0, 0, 3}, {0, 40, 0}};
    EXPECT_EQ(State().level, LD_LEVEL_NONE);
    EXPECT_TRUE(FrFrameHasTip(icon)) << "a frame rate alone still makes a tooltip";
    for (const Case& c : cases) {
        W().latest = c.latest;
        W().average = c.average;
        Timer();
        EXPECT_EQ(State().level, c.level) << c.latest << "/" << c.average;
        EXPECT_TRUE(FrFrameHasTip(icon)) << c.latest;
    }
    FrSize size{};
    FrFrameMeasure(&size, icon, FrSize{100, 100});
    EXPECT_EQ(size.width, 16.0f);
    EXPECT_EQ(size.height, 16.0f);
}

TEST_F(Icon, DownloadWatchShowsTheImageAndStopsWhenForbidden) {
    ASSERT_NE(Image(), 0u);
    EXPECT_FALSE(FrFrameIsShown(Image()));
    W().downloading = 1;
    W().pending = 5000;
    FrTickRecord r{0.1f, 0.1f};
    Send(icon, FR_MSG_TICK, &r);
    EXPECT_FALSE(FrFrameIsShown(Image())) << "no watch before it is allowed";
    EXPECT_EQ(LdDownloadWatchRunning(), 0u);
    LdSetDownloadWatch(1);
    Send(icon, FR_MSG_TICK, &r);
    EXPECT_EQ(LdDownloadWatchRunning(), 1u);
    ASSERT_FALSE(W().begins.empty());
    // The watch starts its tracking with both arguments 0, unlike the loading screen opened with
    // the hold flag, which passes 1 and 1.
    EXPECT_EQ(W().begins.back(), (std::pair<u32, u32>{0, 0}));
    EXPECT_TRUE(FrFrameIsShown(Image()));
    EXPECT_EQ(State().bytes, 5000u);
    // Ends are compared with the count so far: stopping the watch adds exactly one, and the tick
    // that later hides the image must not add another.
    const u32 ends = W().ends;
    LdSetDownloadWatch(0);
    EXPECT_EQ(LdDownloadWatchRunning(), 0u) << "the watch stops at once";
    EXPECT_EQ(W().ends, ends + 1);
    EXPECT_TRUE(FrFrameIsShown(Image())) << "the image waits for the next tick";
    Send(icon, FR_MSG_TICK, &r);
    EXPECT_FALSE(FrFrameIsShown(Image()));
    EXPECT_EQ(W().ends, ends + 1);
}

TEST_F(Icon, ImageStaysThreeSecondsAfterTheLastChange) {
    LdSetDownloadWatch(1);
    W().downloading = 1;
    W().pending = 100;
    const auto tick = [&](float s) {
        FrTickRecord r{s, s};
        Send(icon, FR_MSG_TICK, &r);
    };
    tick(0.1f);
    ASSERT_TRUE(FrFrameIsShown(Image()));
    // The download is over but bytes are still pending, so the image must not vanish yet.
    W().downloading = 0;
    tick(1.0f);
    W().pending = 0;  // the last bytes arrive
    tick(1.0f);
    // The change in pending bytes sets the count back to 0. From there 2.9 s stays under the limit
    // of 3 and 2.9 + 0.2 = 3.1 s passes it, which hides the image and stops the watch in the same
    // tick.
    EXPECT_EQ(State().sinceChange, 0.0f);
    tick(2.9f);
    EXPECT_TRUE(FrFrameIsShown(Image())) << "2.9 s after the change";
    EXPECT_EQ(LdDownloadWatchRunning(), 1u);
    tick(0.2f);
    EXPECT_FALSE(FrFrameIsShown(Image()));
    EXPECT_EQ(LdDownloadWatchRunning(), 0u);
}

}  // namespace
}  // namespace UiLoadingTest
