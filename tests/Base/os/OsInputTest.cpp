/*
 * Drives the input queue from posted window messages to the records that a game reads. The window
 * procedure passes each message to OsInputWndMessage, Pump delivers what was posted, and
 * OsInputNext hands out the records. Mouse capture and window closing are carried out when an
 * entry is read, or when it is dropped unread, not when its message arrives. OsInputEndFrame ages
 * unread entries and the third call drops them. This state is shared by the whole process, so the
 * fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/os/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatInput.h"
#include "Platform/PlatKeys.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace osinputtest {

namespace {

// Destroy messages per window, so that a test can tell one destruction from two.
std::map<PlatWnd, int> s_destroyed;

intptr_t GameProc(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == PLAT_WM_DESTROY)
        ++s_destroyed[wnd];
    return OsInputWndMessage(wnd, msg, wParam, lParam);
}

struct Msg {
    u32 msg;
    uintptr_t wParam;
    intptr_t lParam;
};

intptr_t Point(i32 x, i32 y) {
    // Both coordinates go through 16 bits, so that a negative x does not spill into y: Point(-5,
    // 7) is 0x0007FFFB.
    return intptr_t((u32(u16(i16(y))) << 16) | u16(i16(x)));
}

// lParam of a key message: scan code, extended flag, already-down flag.
intptr_t Key(u32 scan, bool extended = false, bool repeat = false) {
    // The lowest bit is a repeat count of 1. Key(0x1E, false, true) gives 0x401E0001, and the
    // already-down bit shows up in the record as flag 0x4000.
    return intptr_t((scan << 16) | (extended ? 1u << 24 : 0) | (repeat ? 1u << 30 : 0) | 1);
}

// A key message as the display sends it: wParam from the current layout.
Msg KeyMsg(u32 msg, u32 scan, bool extended = false, bool repeat = false) {
    return Msg{msg, PlatKeyboardScanToVk(PlatKeyboardCurrent(), scan, extended),
               Key(scan, extended, repeat)};
}

class OsInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsInputTestReset();
        PlatWindowRegisterClass("TestGame", GameProc);
        wnd = PlatWindowCreate("TestGame", "game");
        // The origin away from 0,0 makes screen and client coordinates differ, so a missing
        // conversion shows. The wheel at 150,80 on the screen must be reported at 50,30.
        PlatWindowSetRect(wnd, 100, 50, 640, 480);
        s_destroyed.clear();
    }
    void TearDown() override {
        PlatWindowDestroy(wnd);
        // The layout and the clip rectangle belong to the platform and would carry over into the
        // next test.
        PlatKeyboardSetCurrent(PLAT_LAYOUT_US);
        PlatCursorSetClip(nullptr);
        OsInputTestReset();
    }
    void Pump() {
        u32 quit = 0;
        // Runs until no message is left; a quit message on the way fails the test.
        while (OsInputPumpOne(&quit))
            EXPECT_EQ(quit, 0u);
    }
    // Posts and pumps all messages before the first record is read, so effects of reading come
    // after the last message has arrived.
    std::vector<OsInputRecord> Feed(const std::vector<Msg>& msgs) {
        for (const Msg& m : msgs)
            PlatPostMessage(wnd, m.msg, m.wParam, m.lParam);
        Pump();
        return Drain();
    }
    std::vector<OsInputRecord> Drain() {
        std::vector<OsInputRecord> out;
        OsInputRecord r;
        while (OsInputNext(&r))
            out.push_back(r);
        return out;
    }
    PlatWnd wnd = 0;
};

bool Same(const OsInputRecord& a, const OsInputRecord& b) {
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.value == b.value &&
           a.flags == b.flags && a.data == b.data;
}

}  // namespace

TEST_F(OsInputTest, MessagesBecomeRecords) {
    struct Case {
        const char* what;
        std::vector<Msg> msgs;
        // Each record gives its kind first, then x and y. A message that must be swallowed has no
        // entry here, and the check on the count catches one that slips through.
        std::vector<OsInputRecord> expected;
        u32 layout = PLAT_LAYOUT_US;
    };
    // Record fields are unsigned, so a position left of the client area comes out wrapped.
    const u32 neg5 = u32(-5);
    // Some rows depend on the order of their messages. The first 0x215 makes no record because no
    // button is down, while the second, after two presses, gives kind 20. Others show what tells
    // similar messages apart: scan code 0x53 gives key 19 with the extended flag and 92 without
    // it, and 0x219 makes a record for 0x8004 but not for 7.
    const std::vector<Case> cases = {
        {"Alt+F4 and Alt+Enter stay with the system; Alt+A does not",
         {KeyMsg(0x104, 0x3E), KeyMsg(0x104, 0x1C), KeyMsg(0x104, 0x1E)},
         {{13, 0, 0, 65, 0, 0}}},
        {"key repeat, key up, and the input method's own keys",
         {KeyMsg(0x100, 0x1E, false, true), KeyMsg(0x101, 0x1E), Msg{0x100, 0xE5, Key(0x1E)}},
         {{13, 0, 0, 65, 0x4000, 0}, {14, 0, 0, 65, 0, 0}}},
        {"extended keys and the numeric pad",
         {KeyMsg(0x100, 0x1C, true), KeyMsg(0x100, 0x1D, true), KeyMsg(0x100, 0x53, true),
          KeyMsg(0x100, 0x53), KeyMsg(0x100, 0x35, true), Msg{0x100, 0x2C, Key(0x37, true)},
          Msg{0x100, 0x91, Key(0x46)}},
         {{13, 0, 0, 105, 0, 0}, {13, 0, 0, 115, 0, 0}, {13, 0, 0, 19, 0, 0},
          {13, 0, 0, 92, 0, 0}, {13, 0, 0, 93, 0, 0}, {13, 0, 0, 16, 0, 0},
          {13, 0, 0, 116, 0, 0}}},
        {"the other layout still names keys by their US position",
         {KeyMsg(0x100, 0x15), KeyMsg(0x100, 0x2C), KeyMsg(0x100, 0x27)},
         {{13, 0, 0, 89, 0, 0}, {13, 0, 0, 90, 0, 0}, {13, 0, 0, 14, 0, 0}},
         PLAT_LAYOUT_GERMAN},
        {"characters: control characters and DEL make none",
         {Msg{0x102, 'a', Key(0x1E, false, true)}, Msg{0x102, 8, 0}, Msg{0x102, 127, 0},
          Msg{0x8003, 0x4E2D, 0}},
         {{0, 0, 0, 'a', 0x4000, 0}, {7, 0, 0, 0x4E2D, 0, 0}}},
        {"double click, extra button, capture lost only while a button is down",
         {Msg{0x215, 0, 0}, Msg{0x203, 0, Point(20, 30)}, Msg{0x20B, 2u << 16, Point(-5, 7)},
          Msg{0x215, 0, 0}, Msg{0x202, 0, Point(1, 2)}},
         {{16, 20, 30, 0, 1, 0}, {16, neg5, 7, 4, 0, 0}, {20, 0, 0, 0, 0, 0},
          {19, 1, 2, 0, 0, 0}}},
        {"wheel in client coordinates, moves, window changes",
         {Msg{0x20A, uintptr_t(u32(u16(i16(-120))) << 16), Point(150, 80)},
          Msg{0x200, 0, Point(-5, 9)}, Msg{0x2A3, 0, 0}, Msg{0x03, 0, Point(-8, 4)},
          Msg{0x05, 0, Point(640, 480)}, Msg{0x06, 0x10000, 0}, Msg{0x1C, 1, 0},
          Msg{0x219, 0x8004, 0}, Msg{0x219, 7, 0}, Msg{PLAT_WM_TIMER, 3, 0},
          Msg{0x8000, 0, 0}, Msg{0x8001, 0, 0}},
         {{21, 50, 30, u32(-120), 0, 0}, {18, neg5, 9, 0, 0, 0}, {17, 0, 0, 0, 0, 0},
          {22, u32(-8), 4, 0, 0, 0}, {26, 640, 480, 0, 0, 0}, {24, 0, 0, 0, 0, 0},
          {23, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0}, {27, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0},
          {3, 0, 0, 0, 0, 0}}},
        {"focus and the input method's fixed kinds",
         {Msg{0x07, 0, 0}, Msg{0x08, 0, 0}, Msg{0x282, 3, 0}, Msg{0x282, 99, 0},
          Msg{0x281, 0, 0}, Msg{0x10F, 0, 0}, Msg{0x800A, 0, 0}},
         {{25, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0}, {12, 0, 0, 0, 0, 0},
          {10, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Set for every row, since the layout stays in force until it is changed again.
        PlatKeyboardSetCurrent(c.layout);
        auto got = Feed(c.msgs);
        // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(Same(got[i], c.expected[i]))
                << c.what << " #" << i << ": kind " << got[i].kind << " x " << got[i].x << " y "
                << got[i].y << " value " << got[i].value << " flags " << got[i].flags;
    }
}

TEST_F(OsInputTest, KeyCharactersFollowTheCurrentLayout) {
    // Key numbers name US positions, whatever the layout; only the character they give changes
    // with it.
    EXPECT_EQ(OsKeyToChar(89), u'Y');
    EXPECT_EQ(OsKeyToChar(14), u';');
    PlatKeyboardSetCurrent(PLAT_LAYOUT_GERMAN);
    EXPECT_EQ(OsKeyToChar(89), u'Z');  // the US Y key writes Z there
    EXPECT_EQ(OsKeyToChar(14), u'\u00D6');
    EXPECT_EQ(OsKeyToChar(21), u' ');
    // A number that is no key gives 0 and not some character.
    EXPECT_EQ(OsKeyToChar(999), 0);
    // Feed also drains the record of this message, so the four counted below come from the two
    // page presses alone.
    Feed({Msg{0x8000, 0, 0}});  // the window the presses go to
    OsInputPagePress(true);
    OsInputPagePress(false);
    auto got = Drain();
    // Each call makes a key down and a key up, the up with flag 0x4000. True gives key 26 and
    // false gives key 27.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(Same(got[0], OsInputRecord{13, 0, 0, 26, 0, 0}));
    EXPECT_TRUE(Same(got[1], OsInputRecord{14, 0, 0, 26, 0x4000, 0}));
    EXPECT_TRUE(Same(got[3], OsInputRecord{14, 0, 0, 27, 0x4000, 0}));
    // No message is pumped here: the held and toggled states are asked of the platform, not worked
    // out from the queue.
    PlatKeySetDown(0x10, true);
    EXPECT_EQ(OsKeyIsDown(OS_KEY_SHIFT), 1u);
    PlatKeySetDown(0x10, false);
    EXPECT_EQ(OsKeyIsDown(OS_KEY_SHIFT), 0u);
    PlatKeySetToggled(0x14, true);
    EXPECT_EQ(OsKeyIsToggled(OS_KEY_CAPS_LOCK), 1u);
    PlatKeySetToggled(0x14, false);
}

TEST_F(OsInputTest, RelativeModeReportsMotionFromTheCentre) {
    // The place to which the unlock must bring the cursor back.
    PlatCursorSetPos(7, 9);
    EXPECT_EQ(OsMouseLock(), 0u);  // no clip rectangle
    // The cursor is held at the middle of this rectangle, which is 400,300.
    const PlatRect clip{0, 0, 800, 600};
    PlatCursorSetClip(&clip);
    ASSERT_EQ(OsMouseLock(), 1u);
    // A second lock succeeds too, but must not store the centre as the place to return to; the
    // last two checks would then fail.
    EXPECT_EQ(OsMouseLock(), 1u);
    EXPECT_FALSE(PlatCursorIsShown());
    i32 x, y;
    PlatCursorGetPos(&x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    // Five pixels right of the centre, in client coordinates.
    PlatCursorSetPos(405, 300);
    // The message carries 305,250 in client coordinates, which is 405,300 on the screen. The
    // record holds the distance from the centre, 5,0, and not a position.
    auto got = Feed({Msg{0x200, 0, Point(405 - 100, 300 - 50)}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Same(got[0], OsInputRecord{18, 5, 0, 0, 0, 0}));
    // The cursor is back at the centre, so that the next motion is measured from there again.
    PlatCursorGetPos(&x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    OsMouseUnlock();
    EXPECT_TRUE(PlatCursorIsShown());
    PlatCursorGetPos(&x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
}

TEST_F(OsInputTest, CaptureFollowsButtonsAlsoWhenUpsAreDroppedUnread) {
    // Two buttons go down, and the capture must last until both are up.
    Feed({Msg{0x201, 0, 0}, Msg{0x204, 0, 0}});
    EXPECT_EQ(PlatInputGetCapture(), wnd);
    Feed({Msg{0x202, 0, 0}});
    EXPECT_EQ(PlatInputGetCapture(), wnd);  // right still down
    for (const Msg& m : {Msg{0x205, 0, 0}, Msg{0x201, 0, 0}, Msg{0x202, 0, 0}})
        PlatPostMessage(wnd, m.msg, m.wParam, m.lParam);
    // The three messages are now queued but unread, so the capture is still as it was after the
    // left up.
    Pump();
    OsInputRecord r;
    ASSERT_TRUE(OsInputNext(&r));  // right up: capture released
    EXPECT_EQ(PlatInputGetCapture(), 0u);
    ASSERT_TRUE(OsInputNext(&r));  // left down read, its up left unread
    EXPECT_EQ(PlatInputGetCapture(), wnd);
    // Three frame ends drop the left up that nobody has read.
    for (int i = 0; i < 3; ++i)
        OsInputEndFrame(wnd);
    EXPECT_FALSE(OsInputNext(&r));
    EXPECT_EQ(PlatInputGetCapture(), 0u);  // the dropped up still released it
    auto got = Feed({Msg{0x201, 0, 0}});   // and a new press captures again
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(PlatInputGetCapture(), wnd);
}

TEST_F(OsInputTest, UnreadEntriesSurviveTwoFrameEnds) {
    PlatPostMessage(wnd, 0x8000, 0, 0);
    Pump();
    // Two frame ends leave the entry in the queue, so it is still read ahead of the one posted
    // afterwards.
    OsInputEndFrame(wnd);
    OsInputEndFrame(wnd);
    PlatPostMessage(wnd, 0x8001, 0, 0);
    Pump();
    auto got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, 2u);

    PlatPostMessage(wnd, 0x8000, 0, 0);
    Pump();
    // One more frame end than above is enough to drop it.
    for (int i = 0; i < 3; ++i)
        OsInputEndFrame(wnd);
    EXPECT_TRUE(Drain().empty());

    // A finished record from the input-method layer is copied out and freed,
    // read or dropped.
    for (int dropped = 0; dropped < 2; ++dropped) {
        auto* extra = static_cast<OsInputRecord*>(MEMALLOC(sizeof(OsInputRecord), 0));
        *extra = OsInputRecord{12, 1, 2, 3, 4, 5};
        // Goes straight into the queue without a platform message. The record on the heap passes
        // to the queue with it, so the test must not free it.
        OsInputEntry entry{wnd, 0x8004, 0, 0, extra};
        OsInputPostMessage(&entry);
        if (dropped) {
            for (int i = 0; i < 3; ++i)
                OsInputEndFrame(wnd);
            EXPECT_TRUE(Drain().empty());
        } else {
            got = Drain();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_TRUE(Same(got[0], OsInputRecord{12, 1, 2, 3, 4, 5}));
        }
    }
}

TEST_F(OsInputTest, CloseDestroysTheWindowOnceReadOrDropped) {
    // Feed reads the close, and reading it destroys the window.
    Feed({Msg{PLAT_WM_CLOSE, 0, 0}});
    EXPECT_FALSE(PlatWindowExists(wnd));
    EXPECT_EQ(s_destroyed[wnd], 1);
    // The next window must survive the frame ends that drop the old close.
    PlatWnd next = PlatWindowCreate("TestGame", "game");
    for (int i = 0; i < 3; ++i)
        OsInputEndFrame(next);
    EXPECT_TRUE(PlatWindowExists(next));

    // Unread, the close is carried out when the frame ends drop it.
    PlatPostMessage(next, PLAT_WM_CLOSE, 0, 0);
    // Pumping alone does not close the window; it only queues the request.
    Pump();
    EXPECT_TRUE(PlatWindowExists(next));
    for (int i = 0; i < 3; ++i)
        OsInputEndFrame(next);
    EXPECT_FALSE(PlatWindowExists(next));
    EXPECT_EQ(s_destroyed[next], 1);

    PlatPostQuitMessage(0);
    u32 quit = 0;
    // A quit counts as a pumped message, so the call returns 1, and the flag is what tells it from
    // the others.
    EXPECT_EQ(OsInputPumpOne(&quit), 1u);
    EXPECT_EQ(quit, 1u);
}

namespace {

// The layer's lambdas capture nothing, so they log their calls here.
std::vector<std::string> g_told;

// The edit box's three calls reach an attached layer, or nothing.
TEST(OsIme, CallsReachAnAttachedLayer) {
    g_told.clear();
    // With no layer attached the three calls do nothing and the selection gives 0. The final
    // comparison would show any entry logged by them.
    OsInputSetImeLayer(nullptr);
    OsImeSetText(u"ab", 3);
    EXPECT_EQ(OsImeSetSelection(1, 1, 2), 0u);
    OsImeSetCaretRect(1, 2, 3, 4);
    OsImeLayer layer{};
    layer.setText = [](const char16_t* t, u32 n) {
        g_told.push_back("text " + std::to_string(t[0]) + " " + std::to_string(n));
    };
    layer.setSelection = [](u32 c, u32 s, u32 e) -> u32 {
        g_told.push_back("sel " + std::to_string(c) + std::to_string(s) + std::to_string(e));
        // An arbitrary value, to show that the layer's answer is passed back to the caller.
        return 7;
    };
    layer.setCaretRect = [](i32 l, i32 t, i32 r, i32 b) {
        g_told.push_back("rect " + std::to_string(l + t + r + b));
    };
    OsInputSetImeLayer(&layer);
    OsImeSetText(u"ab", 3);
    EXPECT_EQ(OsImeSetSelection(1, 1, 2), 7u);
    OsImeSetCaretRect(1, 2, 3, 4);
    // The layer is a local variable, so it is detached before it goes out of scope.
    OsInputSetImeLayer(nullptr);
    // Holds just the second round of calls: 97 is the code of the letter a, and 10 is 1 + 2 + 3 +
    // 4.
    EXPECT_EQ(g_told, (std::vector<std::string>{"text 97 3", "sel 112", "rect 10"}));
}

}  // namespace

}  // namespace osinputtest
