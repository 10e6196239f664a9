// Mouse input arriving as in the program: records of events 23 to 28
// posted to a manual-mode interactive event context on a test clock, whose
// handlers hand them to the frame system.
#include <string>
#include <vector>

#include "App/Evt.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace frinputtest {

using namespace frtest;

namespace {

// Sends mouse, key and input-method records through the event scheduler and checks which frames
// hear of them. Start registers small handlers on an interactive context; a test posts records to
// it, and Run lets the scheduler work at g_now and then moves the clock on. The handlers pass the
// payloads to the frame system, whose messages to class 0 frames end up as strings in the
// fixture's log. Tests therefore post first, call Run, and only then compare.
u32 g_now = 1000;
u32 Now() {
    return g_now;
}

const FrMouseEvent* Payload(const void* p) {
    return static_cast<const FrMouseEvent*>(p);
}
void OnDelta(EvtCallRecord*, const void* p) {
    FrOnMouseDelta(Payload(p));
}
void OnDown(EvtCallRecord*, const void* p) {
    FrOnMouseDown(Payload(p));
}
void OnLeave(EvtCallRecord*, const void*) {
    FrOnMouseLeave();
}
void OnMove(EvtCallRecord*, const void* p) {
    FrOnMouseMove(Payload(p));
}
void OnUp(EvtCallRecord*, const void* p) {
    FrOnMouseUp(Payload(p));
}
void OnWheel(EvtCallRecord*, const void* p) {
    FrOnMouseWheel(Payload(p));
}
// Layout comes before the mouse refresh, so that the refresh works with rectangles that are up to
// date, and the cursor comes last, after both.
void OnRender(EvtCallRecord*, const void*) {
    FrRectRelayoutPass();
    FrMouseRefresh();
    FrCursorRender();
}
// Relative mouse mode began (0) or ended (1).
void OnCapture(EvtCallRecord*, const void* p) {
    // The payload doubles as the show flag: 0, the start of relative mode, hides the cursor and 1
    // shows it again.
    FrShowCursor(*static_cast<const u32*>(p));
}
void OnWindowSize(EvtCallRecord*, const void*) {
    FrCursorOnDisplayChange();
}
// Keys, characters and input-method records, checked against their size.
void OnKey(EvtCallRecord* call, const void* p) {
    // One handler serves several events, so the id is taken from the call record; the size goes
    // along because these records differ in length and may be cut short.
    FrOnKeyEvent(call->id, p, call->size);
}
// Until the frame system's start-up registers them.
void Start(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdMouseMoveRelative, OnDelta, 0);
    EvtRegisterHandler(EvtIdMouseDown, OnDown, 0);
    EvtRegisterHandler(EvtIdMouseLeave, OnLeave, 0);
    EvtRegisterHandler(EvtIdMouseMove, OnMove, 0);
    EvtRegisterHandler(EvtIdMouseUp, OnUp, 0);
    EvtRegisterHandler(EvtIdMouseWheel, OnWheel, 0);
    EvtRegisterHandler(EvtIdRender, OnRender, 0);
    EvtRegisterHandler(EvtIdMouseCapture, OnCapture, 0);
    EvtRegisterHandler(EvtIdWindowSize, OnWindowSize, 0);
    for (u32 id : {3u, 10u, 11u, 12u, 13u, 15u, 16u, 17u, 18u, 20u, 21u})
        EvtRegisterHandler(id, OnKey, 0);
}

// Shared by the tests of this file, so a test clears it before it starts to listen.
std::vector<std::string> g_lines;
// Stores a line as level, colon and text, so that a check can match both at once: level 2 and
// "Frame: ..." become "2:Frame: ...". Units are cut to a char, which keeps ASCII text intact.
void Listen(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + ":";
    for (; *text; ++text)
        s += char(*text);
    g_lines.push_back(s);
}

class FrInputTest : public FrameTest {
protected:
    void SetUp() override {
        // The recorder goes in before the base set-up and comes out as the last step of TearDown,
        // so it is there for as long as the frame system is.
        InstallRecorder();
        FrameTest::SetUp();
        // Post divides by the same 1600 and 1200; change them together, or posted points no longer
        // match frame rectangles.
        FrScreenSetSize(1600, 1200);
        FrRectRelayoutPass();
        FrFrameSetMouseMask(RootHandle(), 0, 0xFFFFFFFFu);
        EvtTestSetManual(true);
        // With the test clock, time moves only when Run moves g_now.
        EvtTestSetClock(Now);
        ctx = EvtContextCreate(EVT_CTX_INTERACTIVE, Start, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(EvtSchedule(ctx), 1u);
        // This pass runs Start, so the handlers are registered before a test posts its first
        // record.
        Run();
        K().logging = false;
        // Only records: the empty result leaves the message without an answer from the test. The
        // meaning of w depends on the message id, hence the id checks before each cast.
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_KEY_DOWN || m->id == FR_MSG_KEY_UP || m->id == FR_MSG_CHARACTER) {
                auto* k = reinterpret_cast<const FrKeyEvent*>(w);
                log.push_back(std::to_string(m->id) + " " + std::to_string(k->key));
            }
            if (m->id == 23)
                log.push_back("23");
            if (m->id == FR_MSG_MOUSE_DOWN || m->id == FR_MSG_MOUSE_UP ||
                m->id == FR_MSG_MOUSE_MOVE || m->id == FR_MSG_WHEEL) {
                auto* r = reinterpret_cast<const FrMouseMsg*>(w);
                log.push_back(std::to_string(m->id) + "@" + std::to_string(m->frame) + " over" +
                              std::to_string(r->over));
            }
            return std::nullopt;
        });
    }
    void TearDown() override {
        // EvtClose runs with the context's own properties current; they are unset right
        // afterwards, before the context itself goes away.
        PropSetContext(EvtGetPropContext(ctx));
        EvtClose();
        PropSetContext(nullptr);
        // Closing takes further scheduler passes, so the loop runs until no context is left. The
        // limit of 1000 keeps a context that never ends from hanging the test.
        for (int i = 0; i < 1000 && EvtContextCount() > 0; ++i)
            Run();
        EvtTestReset();  // so that the next test may start again
        EvtTestSetClock(nullptr);
        FrameTest::TearDown();
        // The model cache may still hold recorder objects, so it is emptied before they are
        // counted.
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    void Run() {
        // The pass uses the current time and the clock steps afterwards: the first pass is at
        // 1000, the second at 1020.
        EvtScheduler(g_now, 1);
        g_now += 20;
    }
    void Post(u32 id, u32 button, float x, float y, u32 held) {
        // Positions travel as fractions of the screen: 150, 150 becomes 0.09375, 0.125.
        FrMouseEvent e{button, 0, x / 1600.0f, y / 1200.0f, held, 0};
        ASSERT_EQ(EvtPostInput(ctx, id, sizeof e, &e), 1u);
    }
    EvtContext* ctx = nullptr;
    std::vector<std::string> log;
};

// The frame covers 100 to 200 on both axes, so 150, 150 is over it and 500, 500 is not. The press
// ties the mouse to the frame: the later move and the release still go to it, but with over0.
TEST_F(FrInputTest, EventsReachTheFrames) {
    FrHandle a = Make(0, 0);
    FrFrameSetRect(a, FrPoint{100, 100}, FrSize{100, 100});
    FrRectRelayoutPass();
    Post(EvtIdMouseMove, 5, 150, 150, 0);
    Post(EvtIdMouseDown, 0, 150, 150, 1);
    Post(EvtIdMouseMove, 5, 500, 500, 1);
    Post(EvtIdMouseUp, 0, 500, 500, 0);
    for (int i = 0; i < 5; ++i)
        Run();
    const std::string at = "@" + std::to_string(a);
    EXPECT_EQ(log, (std::vector<std::string>{"36" + at + " over1", "28" + at + " over1",
                                             "36" + at + " over0", "38" + at + " over0"}));
    // A relative move with no button held, as a replayed file may hold, is
    // dropped with a line in the log.
    g_lines.clear();
    LogAddListener(Listen);
    Post(EvtIdMouseMoveRelative, 5, 1, 1, 0);
    for (int i = 0; i < 3; ++i)
        Run();
    LogRemoveListener(Listen);
    bool dropped = false;
    // Other lines may be logged as well, so one line with this beginning is enough.
    for (const std::string& l : g_lines)
        dropped |= l.rfind("2:Frame: relative mouse movement", 0) == 0;
    EXPECT_TRUE(dropped);
}

TEST_F(FrInputTest, PointerLockHidesTheCursorAndADisplayChangeRemakesIt) {
    Rec().hardwareCursor = true;
    // Keeps only the lines about the cursor. Taking the log also empties it, so each comparison
    // sees just what happened since the one before.
    auto cursorLines = [] {
        std::vector<std::string> out;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0 || l.rfind("render 0", 0) == 0)
                out.push_back(l);
        return out;
    };
    Post(EvtIdMouseMove, 5, 150, 150, 0);
    Run();
    EXPECT_EQ(cursorLines(), (std::vector<std::string>{"cursor new1 0,0"}));
    u32 began = 0, ended = 1;
    ASSERT_EQ(EvtPostInput(ctx, EvtIdMouseCapture, 4, &began), 1u);
    Run();
    EXPECT_EQ(cursorLines(), (std::vector<std::string>{"cursor none 0,0"}));
    ASSERT_EQ(EvtPostInput(ctx, EvtIdMouseCapture, 4, &ended), 1u);
    Run();
    EXPECT_EQ(cursorLines(), (std::vector<std::string>{"cursor new1 0,0"}));
    // A display without a hardware cursor: the frame system draws it.
    Rec().hardwareCursor = false;
    // OnWindowSize does not read the two words; the event alone makes the frame system look at the
    // display again.
    u32 size[2] = {800, 600};
    ASSERT_EQ(EvtPostInput(ctx, EvtIdWindowSize, 8, size), 1u);
    Run();
    // No line starts with "cursor" this time: the same picture now comes out of a render call.
    EXPECT_EQ(cursorLines(), (std::vector<std::string>{"render 0: new1"}));
}

}  // namespace

namespace {

TEST_F(FrInputTest, KeysAndInputMethodRecordsArriveAsEvents) {
    FrHandle a = Make(0, 0);
    FrFrameSetFocus(a);
    FrKeyEvent down{65, 0, 0}, ch{'a', 0, 0};
    ASSERT_EQ(EvtPostInput(ctx, EvtIdKeyDown, sizeof down, &down), 1u);
    ASSERT_EQ(EvtPostInput(ctx, 3, sizeof ch, &ch), 1u);  // a typed character
    // The press record is reused for the release, since the event id alone tells the two apart.
    ASSERT_EQ(EvtPostInput(ctx, EvtIdKeyUp, sizeof down, &down), 1u);
    // A composition record whose header claims four bytes of text but
    // holds two is dropped with a line in the log; a whole one arrives.
    u32 record[10] = {0, 0, 0, 0, 0, 0, 4, 0, 0, 0x00680068u};
    g_lines.clear();
    LogAddListener(Listen);
    // The nine header words take 36 bytes, so a size of 38 leaves two bytes of text and 40 leaves
    // the four that word 6 claims.
    ASSERT_EQ(EvtPostInput(ctx, 18, 38, record), 1u);
    ASSERT_EQ(EvtPostInput(ctx, 18, 40, record), 1u);
    for (int i = 0; i < 5; ++i)
        Run();
    LogRemoveListener(Listen);
    // The single "23" comes from the whole record; the short one before it adds nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"24 65", "3 97", "26 65", "23"}));
    bool dropped = false;
    for (const std::string& l : g_lines)
        dropped |= l.rfind("2:FrKey: event 18", 0) == 0;
    EXPECT_TRUE(dropped);
    FrFrameSetFocus(0);
}

}  // namespace

}  // namespace frinputtest
