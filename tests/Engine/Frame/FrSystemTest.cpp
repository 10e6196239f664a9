// The frame system in an event context on a test clock: smoothed steps,
// the order of one drawn frame, display changes, input-method state,
// application events, and captures of replayed runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "App/AppOptions.h"
#include "App/Evt.h"
#include "App/EvtInternal.h"
#include "Base/os/ExeIo.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace frsystemtest {

using namespace frtest;

namespace {

// Test clock in milliseconds. SetUp puts it back to 1000 and Run moves it on, so a test knows the
// length of each tick.
u32 g_now = 1000;
u32 Now() {
    return g_now;
}

// Start is a plain function without a device argument, so the device reaches it through this
// global. SetUp fills it and TearDown closes it.
HGrDevice g_device = nullptr;

void OnShutdown(EvtCallRecord*, const void*) {
    FrSystemShutdown();
}
// Runs as the context's start handler. It ties the shut-down of the frame system to the context's
// shut-down event, so closing the context is enough to end both.
void Start(EvtCallRecord*, const void*) {
    FrSystemInit(g_device);
    EvtRegisterHandler(EvtIdShutdown, OnShutdown, 0);
}

// %g drops trailing zeros, so 1.0f reads "1" and 60.0f reads "60". Expected entries with a
// computed step must go through the same function to match as text.
std::string Fmt(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// A frame that logs the framework broadcasts into the recorder's log, so
// they interleave with the device calls, and paints one quad.
u32 Probe(const FrMessage* m, FrParam w, FrParam) {
    std::vector<std::string>& log = Rec().log;
    // Each entry opens with a number fixed per case: 54 render, 61 update, 62 frame end, 49 timer,
    // 45 resized, 55 tick, 56 language, 60 application event, 8 paint. The tests compare these
    // strings whole, so a change here must be made there too.
    switch (m->id) {
    case FR_MSG_RENDER:
        log.push_back("54 " + Fmt(reinterpret_cast<FrRenderRecord*>(w)->step));
        break;
    case FR_MSG_UPDATE:
        log.push_back("61 " + Fmt(*reinterpret_cast<float*>(w)));
        break;
    case FR_MSG_FRAME_END:
        log.push_back("62");
        break;
    case FR_MSG_TIMER:
        log.push_back("49");
        break;
    case FR_MSG_RESIZED:
        log.push_back("45");
        break;
    case FR_MSG_TICK:
        log.push_back("55 " + Fmt(reinterpret_cast<FrTickRecord*>(w)->step));
        break;
    case FR_MSG_IME_LANGUAGE: {
        auto* r = reinterpret_cast<FrImeLanguageRecord*>(w);
        log.push_back("56 " + std::to_string(r->previous) + ">" + std::to_string(r->current));
        break;
    }
    case FR_MSG_APP_EVENT: {
        auto* r = reinterpret_cast<FrAppEventRecord*>(w);
        // The extra bytes are taken by their size and not up to a terminator, so "abc" posted with
        // size 3 is logged as exactly three characters.
        log.push_back("60 " + std::to_string(r->code) + " " + std::to_string(r->data) + " " +
                      std::string(static_cast<const char*>(r->extra), r->size));
        break;
    }
    case FR_MSG_PAINT_REQUEST: {
        log.push_back("8");
        auto* p = reinterpret_cast<FrPaintRecord*>(w);
        HGrMaterial mat = FrGr().buildColorMaterial(0xFF102030u, 992);
        HGrModel model = FrModelQuad({0, 0, p->width, p->height}, {0, 0}, {1, 1}, mat);
        HandleClose(mat);
        FrContentAddModels(m->frame, 1, &model, 0, 1);
        break;
    }
    default:
        break;
    }
    // Logged messages go on to the default procedure as well; logging never answers a message. The
    // last parameter is passed as 0.
    return FrFrameDefProc(m, w, 0);
}

// Fixture with a recorder in place of the graphics device and a clock that moves by hand. A test
// calls Live to get a running context, Run to let time pass, and TakeRecLog to read what happened
// since the last take.
class FrSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRecorder();
        g_device = RecDevice();
        EvtTestSetManual(true);
        EvtTestSetClock(Now);
        EvtTestReset();  // a run before may have ended with quit
        g_now = 1000;
    }
    void TearDown() override {
        // A test that closed its context itself sets ctx to null, which skips this. EvtClose takes
        // no context argument, so the context has to be the current one.
        if (ctx) {
            Enter();
            EvtClose();
            Leave();
        }
        // Closing finishes in the scheduler, so it is run with the clock standing still until no
        // context is left. The limit of 1000 rounds keeps a context that won't end from hanging
        // the test run.
        for (int i = 0; i < 1000 && EvtContextCount() > 0; ++i)
            Run(0);
        EvtTestSetClock(nullptr);
        EvtTestReset();
        // StartUpAndShutDown sets this flag; left set, it would carry over into the next test.
        ParamSetFlag(PARAM_NOUI, 0);
        // Deferred handles have to be released before the frames are counted. In the same way the
        // fonts, the model cache and the device go before the recorder's objects are counted, as
        // anything they still held would look like a leak.
        FrHandleReleaseDeferred();
        EXPECT_EQ(FrLiveFrameCount(), 0);
        FrMsgShutdown();
        FrFontShutdown();
        FrModelFlushCache();
        HandleClose(g_device);
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    // Brings up a context with the given display size and empties the log, so a test sees only
    // what it causes itself. Width and height 0 stand for having no screen.
    void Live(u32 width, u32 height) {
        ctx = EvtContextCreate(EVT_CTX_INTERACTIVE, Start, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(EvtSchedule(ctx), 1u);
        SetSize(width, height);
        Run(0);
        TakeRecLog();
    }
    // The clock is moved first and the scheduler gets the same value, so code reading Now and code
    // using the passed time agree. Run(0) makes a round in which no time passes.
    void Run(u32 ms) {
        g_now += ms;
        EvtScheduler(g_now, 1);
    }
    // The payload is two 32-bit words, hence 8 bytes. The event is only posted here; it takes
    // effect in the next Run.
    void SetSize(u32 width, u32 height) {
        u32 size[2] = {width, height};
        EvtPostInput(ctx, EvtIdWindowSize, 8, size);
    }
    // Makes the test context's properties the current ones. Direct calls that create or change
    // frames go between Enter and Leave; Run is called outside such a pair.
    void Enter() { PropSetContext(EvtGetPropContext(ctx)); }
    void Leave() { PropSetContext(nullptr); }
    // Creates a Probe frame of 100 by 50 at (10, 10) and subscribes it to the given broadcasts. A
    // broadcast that isn't listed doesn't show up in the log, so the list decides what a test can
    // count.
    FrHandle MakeProbe(std::initializer_list<u32> broadcasts) {
        Enter();
        FrHandle f = FrFrameCreate(0, 0, 5, Probe, 0, nullptr);
        for (u32 id : broadcasts)
            FrFrameSubscribe(f, id);
        FrFrameSetRect(f, FrPoint{10, 10}, FrSize{100, 50});
        Leave();
        return f;
    }
    static float Smoothed() { return FrSystemGetSteps().smoothed; }

    EvtContext* ctx = nullptr;
};

TEST_F(FrSystemTest, TickSmoothing) {
    Live(1024, 768);
    // The mean starts at 0.03 s: a zero clock still gives a step.
    Run(0);
    // The mean keeps seven eighths of its old value and takes one eighth of the new tick: 0.03 *
    // 0.875 + 0 / 8 = 0.02625 s.
    EXPECT_FLOAT_EQ(Smoothed(), 0.03f * 0.875f);
    // What is carried is clock time less the time handed out. No time passed but a positive step
    // was given, so it is below zero.
    float carried = FrSystemGetSteps().carried;
    EXPECT_LT(carried, 0.0f);
    // A long tick passes through with what was held back, which resets.
    Run(250);
    EXPECT_FLOAT_EQ(Smoothed(), 0.25f + carried);
    EXPECT_EQ(FrSystemGetSteps().carried, 0.0f);

    // Ten ticks of 16 ms and one of 40 ms make 0.2 s of clock time. The late jump leaves a part of
    // it held back at the end.
    double raw = 0, smoothed = 0;
    for (u32 ms : {16u, 16u, 16u, 16u, 16u, 16u, 16u, 16u, 16u, 16u, 40u}) {
        Run(ms);
        raw += ms * 0.001;
        smoothed += Smoothed();
    }
    carried = FrSystemGetSteps().carried;
    EXPECT_GT(std::fabs(carried), 0.001f);
    // No time may get lost: the steps handed out plus what is still carried equal the clock time,
    // whatever the smoothing did to single ticks.
    EXPECT_NEAR(smoothed, raw - carried, 1e-5);
    // What is held back is paid out in later ticks.
    for (int i = 0; i < 200; ++i) {
        Run(16);
        raw += 0.016;
        smoothed += Smoothed();
    }
    // After 200 even ticks, 3.2 s in all, the mean has settled on 16 ms and the carried rest has
    // run down to almost nothing, so both sums meet without a correction.
    EXPECT_LT(std::fabs(FrSystemGetSteps().carried), 1e-4f);
    EXPECT_NEAR(smoothed, raw, 1e-3);
}

TEST_F(FrSystemTest, TimeWithoutAScreenIsHandedOnAsOneStepOfAtMostAMinute) {
    Live(0, 0);
    FrHandle f = MakeProbe({FR_MSG_UPDATE, FR_MSG_TICK});
    for (int i = 0; i < 90; ++i)
        Run(1000);
    // Ticks went on; nothing was laid out or drawn.
    std::vector<std::string> log = TakeRecLog();
    // Ninety entries for ninety runs means one tick each and not a single update, though the probe
    // is subscribed to both.
    EXPECT_EQ(log.size(), 90u);
    EXPECT_EQ(log.back(), "55 1");
    EXPECT_FLOAT_EQ(FrSystemGetSteps().paused, 90.0f);
    SetSize(800, 600);
    Run(16);
    log = TakeRecLog();
    // 90 s had piled up, but the first update after the screen appears gets 60 s. The run after
    // that is back to the ordinary smoothed step.
    EXPECT_EQ(std::count(log.begin(), log.end(), "61 60"), 1);
    Run(16);
    log = TakeRecLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "61 " + Fmt(Smoothed())), 1);
    (void)f;
}

TEST_F(FrSystemTest, OneDrawnFrameInOrder) {
    // Has to be set before Live, so that the context draws its cursor from the start.
    Rec().hardwareCursor = false;  // the cursor is a model drawn last
    Live(1024, 768);
    FrHandle f = MakeProbe({FR_MSG_RENDER, FR_MSG_UPDATE, FR_MSG_FRAME_END});
    Enter();
    // A delay of zero makes the timer due in the very next frame, which puts its entry at a known
    // place in the order.
    FrFrameSetTimer(f, 1, 0.0f);
    Leave();
    TakeRecLog();
    // A size other than the 1024 x 768 of Live makes this a display change, which brings the
    // resize entry and the clear into the frame.
    SetSize(800, 600);
    Run(100);
    // Read after the run, since the step is worked out during it. Render and update must both have
    // been given this same value.
    const float step = Smoothed();
    const std::string s = Fmt(step);
    std::vector<std::string> log = TakeRecLog();
    const std::vector<std::string> first = {
        "54 " + s, "49", "45", "validate", "61 " + s, "8", "clear 2 00000000",
    };
    ASSERT_GE(log.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + first.size()), first);
    // Then the render lists: the frame's quad, the viewport reset, the
    // drawn cursor, the capture-free end.
    std::vector<std::string> tail(log.begin() + first.size(), log.end());
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(tail[tail.size() - 4], "viewport 0 0 1 1");
    // rfind with position 0 tests whether the entry starts with this text; what follows the prefix
    // is left open.
    EXPECT_EQ(tail[tail.size() - 3].rfind("render 0: ", 0), 0u);  // the cursor
    EXPECT_EQ(tail[tail.size() - 2], "62");
    EXPECT_EQ(tail.back(), "present");
    EXPECT_NE(std::find(tail.begin(), tail.end(), "render 1: #FF102030"), tail.end());
    // The clear belongs to the first frame after a display change only.
    Run(16);
    log = TakeRecLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "clear 2 00000000"), 0);
    EXPECT_EQ(log.front(), "54 " + Fmt(Smoothed()));
    EXPECT_EQ(log.back(), "present");
}

TEST_F(FrSystemTest, InputMethodStateAndApplicationEvents) {
    Live(1024, 768);
    MakeProbe({FR_MSG_IME_LANGUAGE, FR_MSG_APP_EVENT});
    // Both slots start with values other than the ones expected below, 1 and 0, so the checks can
    // pass only if the events wrote them.
    Rec().banks[0][2] = 0;
    Rec().banks[0][5] = 3;
    TakeRecLog();
    // The third word is the language kind: 0 to 1 is logged as "0>1", then 1 to 3 as "1>3". The
    // second word of the last event is what FrKeyWindowState reports.
    const u32 korean[3] = {1, 0x55, 1};
    EvtPostInput(ctx, 14, 12, korean);
    EvtPostInput(ctx, 14, 12, korean);  // the same kind again: no broadcast
    const u32 simplified[3] = {0, 0x66, 3};
    EvtPostInput(ctx, 14, 12, simplified);
    Run(16);
    std::vector<std::string> log = TakeRecLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "56 0>1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "56 1>3"), 1);
    EXPECT_EQ(Rec().banks[0][2], 1u);
    EXPECT_EQ(Rec().banks[0][5], 0u);
    EXPECT_EQ(FrKeyWindowState(), 0x66u);

    // The log shows the code before the data word, so 77 comes ahead of 9.
    EvtPost(ctx, 9, 77, "abc", 3);
    Run(16);
    log = TakeRecLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "60 77 9 abc"), 1);

    // A head whose size word claims more than the event carries hands on
    // only what is there.
    u32 raw[4] = {5, 1, 1000, 0};
    std::memcpy(&raw[3], "wxyz", 4);
    EvtPostInput(ctx, 30, sizeof raw, raw);
    Run(16);
    log = TakeRecLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "60 5 1 wxyz"), 1);
}

TEST_F(FrSystemTest, PointerLockHidesTheCursorUntilReleased) {
    Rec().hardwareCursor = true;
    Live(1024, 768);
    // Lets the first cursor be set and its entries be thrown away, so the counts below see only
    // the changes made by locking and releasing.
    Run(16);
    TakeRecLog();
    Enter();
    EXPECT_EQ(FrPointerLock(1), 1u);
    Leave();
    Run(16);
    std::vector<std::string> log = TakeRecLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "cursor none 0,0"), 1);
    Enter();
    EXPECT_EQ(FrPointerLock(0), 1u);
    Leave();
    Run(16);
    log = TakeRecLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("cursor new", 0) == 0; }),
              1);
}

TEST_F(FrSystemTest, StartUpAndShutDown) {
    // Set before the context starts, as the interface has to come up hidden. After the shut-down
    // FrIsUiShown reports 1 again.
    ParamSetFlag(PARAM_NOUI, 1);
    Live(0, 0);
    EXPECT_EQ(FrIsUiShown(), 0u);
    FrFrameRecord* root = FrRootRecordOrNull();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->state & FR_STATE_CREATED);
    // No size known: the interface is laid out for 1024 x 768.
    float w = 0, h = 0;
    FrScreenGetSize(&w, &h);
    // The screen size comes in interface units; times the pixel size it gives pixels.
    EXPECT_FLOAT_EQ(w * FrGetPixelSize(), 1024.0f);
    EXPECT_FLOAT_EQ(h * FrGetPixelSize(), 768.0f);
    // One handler for each of the 23 events; the start and shut-down ones
    // are the test's.
    auto handlers = [this](u32 id) {
        u32 n = 0;
        for (EvtHandlerNode* node : ctx->handlers[id])
            n += node->kind == 0;
        return n;
    };
    const std::vector<u32> ids = {1,  2,  3,  5,  10, 11, 12, 13, 14, 15, 16, 17,
                                  18, 20, 21, 23, 24, 25, 26, 27, 28, 30, 32};
    // Goes over ids outside the list too, so a handler registered for an unexpected event fails
    // the test as much as a missing one.
    for (u32 id = 0; id < 34; ++id) {
        const bool ours = std::find(ids.begin(), ids.end(), id) != ids.end();
        EXPECT_EQ(handlers(id), ours || id == EvtIdShutdown || id == EvtIdStart ? 1u : 0u) << id;
    }
    // A display record of the wrong size is a programming error.
    EXPECT_DEATH(
        {
            u32 w = 5;
            EvtPostInput(ctx, EvtIdWindowSize, 4, &w);
            Run(16);
        },
        "File: FrApi\\.cpp");
    // A death test runs its statement in a child process. The wrong size event and the second
    // start therefore leave this context as it was, ready for the real shut-down.
    Enter();
    EXPECT_DEATH(FrSystemInit(g_device), "File: FrApi\\.cpp");
    FrSystemShutdown();
    // This also happens in normal use of the fixture: OnShutdown calls it once more when TearDown
    // closes the context.
    FrSystemShutdown();  // a second one does nothing
    EXPECT_EQ(FrRootRecordOrNull(), nullptr);
    EXPECT_EQ(FrIsUiShown(), 1u);
    Leave();
    for (u32 id : ids)
        EXPECT_EQ(handlers(id), 0u) << id;
    Run(16);  // no handler is left to run
}

// Records of a replay: the start, a display size, then ticks each followed
// by a render.
std::vector<u8> ReplayRecord(u32 frames) {
    // Layout: an 8-byte head with magic and build id, then records of one id byte, a 2-byte size
    // for variable records only, and the payload. The display size thus takes 9 bytes, a tick or a
    // render 5.
    std::vector<u8> out(8);
    u32 head[2] = {EVT_REC_MAGIC, AppGetBuildId()};
    std::memcpy(out.data(), head, 8);
    auto add = [&out](u32 id, const void* p, u32 size, bool variable) {
        out.push_back(u8(id));
        if (variable) {
            // The size goes low byte first, so 300 would be written as 0x2C, 0x01. Two bytes hold
            // at most 65535.
            out.push_back(u8(size));
            out.push_back(u8(size >> 8));
        }
        const u8* b = static_cast<const u8*>(p);
        out.insert(out.end(), b, b + size);
    };
    EvtStartHeader start{0x01D0000000000000ull, 5000, 0};
    add(EvtIdStart, &start, sizeof start, true);
    u32 size[2] = {1024, 768};
    add(EvtIdWindowSize, size, 8, false);
    for (u32 i = 0; i < frames; ++i) {
        u32 dt = 16;
        add(EvtIdTick, &dt, 4, false);
        add(EvtIdRender, &dt, 4, false);
    }
    return out;
}

std::vector<std::string> g_lines;
// Narrows each 16-bit unit to a char, which keeps ASCII text as it is. That is enough for the line
// compared below.
void Listen(u32, const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += char(*text);
    g_lines.push_back(s);
}

// Captures go to a folder named by the relative path "Capture". Each test therefore works in a
// fresh temporary directory, where it decides itself whether that folder exists.
class FrCaptureTest : public FrSystemTest {
protected:
    void SetUp() override {
        FrSystemTest::SetUp();
        FrTestIoInit();  // the file front end needs it
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/frcaptureXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // The base class ends the contexts first, while the directory still exists. The process
        // then steps out of the directory before it is removed.
        FrSystemTest::TearDown();
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    // Plays a record of the given number of frames to its end. The context quits when its source
    // is exhausted and isn't stored in ctx, so a test can still call Live afterwards.
    void Replay(u32 frames) {
        std::vector<u8> bytes = ReplayRecord(frames);
        char error[256] = {};
        EvtSource* source = EvtFileFromBytes(bytes.data(), u32(bytes.size()), error, sizeof error);
        ASSERT_NE(source, nullptr) << error;
        EvtContext* c = EvtContextCreate(
            EVT_CTX_INTERACTIVE | EVT_CTX_REPLAYING | EVT_CTX_QUIT_WHEN_EXHAUSTED, Start, 0,
            nullptr, source, nullptr);
        ASSERT_EQ(EvtSchedule(c), 1u);
        for (int i = 0; i < 1000 && EvtContextCount() > 0; ++i)
            Run(16);
    }
    std::vector<std::string> Files() {
        std::vector<std::string> out;
        if (std::filesystem::exists("Capture"))
            for (auto& e : std::filesystem::directory_iterator("Capture"))
                out.push_back(e.path().filename().string());
        // A directory is listed in no fixed order; sorting makes the result comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::filesystem::path dir, old;
};

TEST_F(FrCaptureTest, ReplayWritesOneBitmapPerDrawnFrame) {
    // The folder is what turns capturing on: without it a replay writes nothing, as
    // NoFolderOrALiveRunWritesNothing checks.
    std::filesystem::create_directory("Capture");
    Replay(3);
    EXPECT_EQ(Files(), (std::vector<std::string>{"00000000.bmp", "00000001.bmp", "00000002.bmp"}));
    EXPECT_EQ(Rec().banks[1][10], FR_CAPTURE_WIDTH);
    EXPECT_EQ(Rec().banks[1][11], FR_CAPTURE_HEIGHT);
    EXPECT_EQ(Rec().activeBank, 1u);
    // An outside reader agrees on the format.
    if (std::system("command -v identify >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    for (const std::string& name : Files()) {
        // Size, 24 bits a pixel, and the recorder's pattern (red = x, green =
        // y, blue = x ^ y) at (3, 5) counted from the top left.
        std::string cmd = "identify -format '%w %h %[bit-depth] %[channels] %m %[pixel:p{3,5}]' Capture/" + name;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[160] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        // At x = 3, y = 5 the pattern gives red 3, green 5 and blue 3 ^ 5 = 6. A picture stored
        // upside down or with red and blue swapped would give other numbers.
        EXPECT_EQ(std::string(buf, n), "640 480 8 srgb BMP3 srgb(3,5,6)") << name;
        std::ifstream file("Capture/" + name, std::ios::binary);
        char header[30] = {};
        file.read(header, sizeof header);
        // Bits per pixel sit at offset 28 of a bitmap: 14 bytes of file header plus 14 into the
        // info header.
        EXPECT_EQ(header[28], 24) << name;
    }
}

TEST_F(FrCaptureTest, AFrameThatCannotBeReadBackLeavesNoFile) {
    std::filesystem::create_directory("Capture");
    Rec().captureFails = true;
    // The list is global and may hold lines from an earlier test.
    g_lines.clear();
    LogAddListener(Listen);
    // Two frames, with the message of the second one checked: a failed first capture neither stops
    // the later ones nor holds back the file number.
    Replay(2);
    LogRemoveListener(Listen);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(std::count(g_lines.begin(), g_lines.end(),
                         "Frame: capture Capture/00000001.bmp failed, frame not read back"),
              1);
}

TEST_F(FrCaptureTest, NoFolderOrALiveRunWritesNothing) {
    Replay(2);
    EXPECT_FALSE(std::filesystem::exists("Capture"));
    // The replay ended with quit, so the event system is reset before another context is started.
    EvtTestReset();
    std::filesystem::create_directory("Capture");
    Live(1024, 768);
    for (int i = 0; i < 3; ++i)
        Run(16);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Rec().activeBank, 2u);
}

}  // namespace

// ---------------------------------------------------------------- a session

namespace {

// Stored as the frame's user data, which lets one procedure play all the parts. It is also added
// to the quad's colour, so a label paints 0xFF203041.
enum Kind : u32 { kPlain = 0, kLabel = 1, kSource = 2, kTarget = 3, kSpawner = 4 };

// Counts what Session got to do, over all frames together. The test clears it first and at the end
// uses it to prove that each path was taken.
struct SessionCounts {
    int texts = 0, drops = 0, timers = 0, keys = 0, tips = 0, spawned = 0;
} g_counts;

u32 Session(const FrMessage* m, FrParam w, FrParam l) {
    // These are passed on before the user data is read, since that needs a frame.
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH || m->frame == 0)
        return FrFrameDefProc(m, w, l);
    const u32 kind = FrFrameGetUserData(m->frame);
    switch (m->id) {
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<FrPaintRecord*>(w);
        // The quad is rebuilt only when bit 0 of the dirty mask is set, and the text only when bit
        // 0x40 is; either can come without the other.
        if (p->dirty & 1) {
            HGrMaterial mat = FrGr().buildColorMaterial(0xFF203040u + kind, 992);
            HGrModel model = FrModelQuad({0, 0, p->width, p->height}, {0, 0}, {1, 1}, mat);
            HandleClose(mat);
            FrContentAddModels(m->frame, 1, &model, 0, 1);
        }
        if ((p->dirty & 0x40) && kind == kLabel) {
            g_counts.texts += FrFrameAddText(m->frame, u"Hello there", 11, &p->client, 0, -1, 0,
                                             0, nullptr, nullptr, 6) > 0;
        }
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        // The size 8 covers the seven letters of "payload" and the terminator.
        if (kind == kSource)
            FrFrameBeginDrag(m->frame, reinterpret_cast<FrMouseMsg*>(w)->button, 0, 7, "payload",
                             8);
        break;
    case FR_MSG_DROP_PROGRESS:
    case FR_MSG_DROP: {
        // The answer goes back through the result pointer, 1 from a target and 0 from any other
        // frame, both while dragging and on the drop. Only the real drop on a target is counted.
        auto* d = reinterpret_cast<FrDragMsg*>(w);
        *reinterpret_cast<i32*>(d->result) = kind == kTarget;
        if (m->id == FR_MSG_DROP && kind == kTarget)
            ++g_counts.drops;
        break;
    }
    case FR_MSG_TIMER:
        ++g_counts.timers;
        if (kind == kSpawner) {
            // Each firing flips the state: a child with id 9 is destroyed if present, otherwise
            // created. The timer is then set again, so the child keeps coming and going, and may
            // go while its tip is still due.
            if (FrHandle child = FrFrameGetChild(m->frame, 9)) {
                FrFrameDestroy(child);
            } else {
                FrHandle c = FrFrameCreate(m->frame, 0, 9, Session, 0, nullptr);
                FrFrameSetUserData(c, kLabel);
                FrFrameSetRect(c, FrPoint{5, 5}, FrSize{60, 30});
                FrFrameSetTip(c, 0, Session, nullptr, 0);
                ++g_counts.spawned;
            }
            FrFrameSetTimer(m->frame, 1, 0.05f);
        }
        break;
    case FR_MSG_KEY_DOWN:
        ++g_counts.keys;
        break;
    case FR_MSG_CREATED:
        // Tips run this procedure too and are told apart by this id.
        if (FrFrameGetId(m->frame) == 0xFFFFFFFFu)
            ++g_counts.tips;
        break;
    default:
        break;
    }
    return FrFrameDefProc(m, w, l);
}

// The kind is stored only after FrFrameCreate returns, so a message handled during creation can't
// see it yet. The position is relative to the parent.
FrHandle Child(FrHandle parent, u32 id, Kind kind, float x, float y, float w, float h,
               u32 style = 0) {
    FrHandle f = FrFrameCreate(parent, style, id, Session, 0, nullptr);
    FrFrameSetUserData(f, kind);
    FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, h});
    return f;
}

}  // namespace

TEST_F(FrSystemTest, HeadlessSessionLeavesNothingBehind) {
    g_counts = SessionCounts{};
    Live(1024, 768);
    Enter();
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 8, 16, 1, faces, ranges);
    FrTextStyleDefine(0, 0, 0, 0xFFFFFFFFu, u"Plain");
    // With this window at (100, 100), the source below spans 110 to 190 by 160 to 240, the target
    // 300 to 450 by 160 to 310, and the first label 110 to 310 by 110 to 150. The scripted points
    // (150, 200), (370, 230) and (150, 130) lie inside them; move one and the other must follow.
    FrHandle a = Child(0, 1, kPlain, 100, 100, 500, 400, FR_STYLE_WINDOW);
    FrHandle label = Child(a, 1, kLabel, 10, 10, 200, 40);
    FrFrameSetTip(label, 0, Session, nullptr, 0);
    Child(a, 2, kSource, 10, 60, 80, 80);
    FrFrameSetMouseMask(Child(a, 3, kTarget, 200, 60, 150, 150), FR_MOUSE_DROP, 0);
    FrHandle spawner = Child(a, 4, kSpawner, 10, 250, 120, 80);
    FrFrameSetTimer(spawner, 1, 0.05f);
    // Overlaps the first window from (450, 300) to (600, 500), so random clicks also land where
    // two windows compete.
    FrHandle b = Child(0, 2, kPlain, 450, 300, 400, 300, FR_STYLE_WINDOW);
    Child(b, 1, kLabel, 20, 20, 300, 60);
    FrFrameAddHotkey(b, 65, 0);
    FrFrameSetFocus(label);
    Leave();

    // The seed is fixed, so every run posts the same input and a failure can be repeated. Bit n of
    // held stands for button n: 1 for button 0, 4 for button 2.
    u32 seed = 12345, held = 0;
    auto next = [&seed](u32 n) {
        // The product wraps around in 32 bits, which is well defined for unsigned numbers. The
        // upper half is used because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto mouse = [&](u32 id, u32 button, float px, float py) {
        // Positions are sent as fractions of the screen, so x = 512 becomes 0.5. The held mask
        // goes along as it is now, which is why callers change it before posting: a press includes
        // its own button, a release doesn't.
        FrMouseEvent e{button, 0, px / 1024.0f, py / 768.0f, held, 0};
        EvtPostInput(ctx, id, sizeof e, &e);
    };
    for (int frame = 0; frame < 300; ++frame) {
        // Each round of 30 frames starts with the scripted steps and fills the rest with random
        // input, giving ten drags in 300 frames.
        switch (frame % 30) {
        case 0:  // a scripted drag from the source onto the target
            mouse(EvtIdMouseMove, 5, 150, 200);
            held |= 1;
            mouse(EvtIdMouseDown, 0, 150, 200);
            break;
        case 1:
            mouse(EvtIdMouseMove, 5, 370, 230);
            break;
        case 2:
            held &= ~1u;
            mouse(EvtIdMouseUp, 0, 370, 230);
            break;
        case 3:  // hover over the label long enough for its tip
            mouse(EvtIdMouseMove, 5, 150, 130);
            break;
        default: {
            mouse(EvtIdMouseMove, 5, float(next(1024)), float(next(768)));
            const u32 r = next(20);
            if (r == 0 && !(held & 4)) {
                held |= 4;
                mouse(EvtIdMouseDown, 2, float(next(1024)), float(next(768)));
            } else if (r == 1 && (held & 4)) {
                held &= ~4u;
                mouse(EvtIdMouseUp, 2, float(next(1024)), float(next(768)));
            } else if (r == 2) {
                mouse(EvtIdMouseWheel, 120, float(next(1024)), float(next(768)));
            } else if (r < 6) {
                // Reached for 3 to 5, but also for 0 while button 2 is already down and for 1
                // while it is up. Key down, character and key up are all posted within one frame.
                FrKeyEvent key{next(117), 0, 0};
                EvtPostInput(ctx, EvtIdKeyDown, sizeof key, &key);
                FrKeyEvent ch{u32('a' + next(26)), 0, 0};
                EvtPostInput(ctx, 3, sizeof ch, &ch);
                EvtPostInput(ctx, EvtIdKeyUp, sizeof key, &key);
            }
            break;
        }
        }
        Run(16);
    }
    // The random part can stop with a button still down. It is released here, so that the capture
    // count checked below isn't left over from the input itself.
    if (held) {
        for (u32 button : {0u, 2u})
            if (held & (1u << button)) {
                held &= ~(1u << button);
                mouse(EvtIdMouseUp, button, 10, 10);
            }
        Run(16);
    }
    // Without these lower bounds a session in which nothing happened would pass the checks that
    // follow.
    EXPECT_GT(g_counts.texts, 0);
    EXPECT_GT(g_counts.drops, 0);
    EXPECT_GT(g_counts.timers, 10);
    EXPECT_GT(g_counts.keys, 0);
    EXPECT_GT(g_counts.tips, 0);
    EXPECT_GT(g_counts.spawned, 2);

    Enter();
    EvtClose();
    Leave();
    for (int i = 0; i < 100 && EvtContextCount() > 0; ++i)
        Run(16);
    // The context is already closed; null keeps TearDown from closing it a second time.
    ctx = nullptr;
    EXPECT_EQ(FrRootRecordOrNull(), nullptr);
    EXPECT_EQ(FrKeyRecordCount(), 0u);
    EXPECT_EQ(FrMouseCaptureCount(), 0u);
    EXPECT_EQ(FrTextPendingCount(), 0u);
    // TearDown shuts down the fonts but not the text styles, so the style defined above is dropped
    // here.
    FrTextStyleShutdown();
    // The fixture checks that no frame, model, texture or font is left.
}

}  // namespace frsystemtest
