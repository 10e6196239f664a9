/*
 * Runs the window layer on its headless display and checks the messages, geometry, titles and
 * recorded settings it answers with. Messages are observed in two ways: the scripted run returns
 * what each step saw, while the other window tests register classes on one logging procedure that
 * appends to a shared log. That log outlives a single test, so a test clears it just before the
 * action it measures and dispatches the queue before reading queued results.
 */
#include <gtest/gtest.h>

#include "Platform/PlatWindowInternal.h"
#include "tests/Platform/display/DisplayScript.h"

namespace {

using display_script::Seen;

// Keeps only message and wParam, so the expected table need not state the other fields of a Seen.
std::vector<std::pair<uint32_t, uintptr_t>> Messages(const std::vector<Seen>& seen) {
    std::vector<std::pair<uint32_t, uintptr_t>> out;
    for (const Seen& s : seen)
        out.emplace_back(s.msg, s.wParam);
    return out;
}

}  // namespace

// The headless half of the script: what the real display must match too.
TEST(PlatDisplay, ScriptMessagesHeadless) {
    ASSERT_EQ(PlatDisplayStart(false), PlatDisplayKind::Headless);
    const auto steps = display_script::Run();
    using V = std::vector<std::pair<uint32_t, uintptr_t>>;
    // The order is compared too. Losing activation is not the mirror of gaining it: the window is
    // told before the application, and the focus message comes last in both.
    const V activate{{PLAT_WM_ACTIVATEAPP, 1}, {PLAT_WM_ACTIVATE, 1}, {PLAT_WM_SETFOCUS, 0}};
    const V deactivate{{PLAT_WM_ACTIVATE, 0}, {PLAT_WM_ACTIVATEAPP, 0}, {PLAT_WM_KILLFOCUS, 0}};
    auto join = [](V a, const V& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // One row per script step, paired by index; an empty row demands that the step sends nothing.
    // A step added to the script needs its row at the same position.
    const V expected[] = {
        {{PLAT_WM_CREATE, 0}},
        {},
        join({{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}}, activate),
        {{PLAT_WM_MOVE, 0}},
        {{PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        deactivate,
        activate,
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_DESTROY, 0}},
    };
    // Must stop the test on a mismatch, because the loop indexes the table by script step and
    // would run past its end.
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(Messages(steps[i].seen), expected[i]) << steps[i].op;
}

namespace {

// Shared by every window using LogProc, and it grows until a test clears it.
std::vector<PlatMsg> s_log;
void* s_createParam = nullptr;

// Logs first and then hands on to the default procedure, so messages caused by the default
// handling land in the log after their cause.
intptr_t LogProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == PLAT_WM_CREATE) {
        // For a create message lParam points to the creation record, whose param is the last
        // argument given to PlatWindowCreateEx.
        auto* info = reinterpret_cast<const PlatCreateInfo*>(lParam);
        s_createParam = info->param;
        PlatWindowSetUserData(wnd, intptr_t(info->param));
    }
    s_log.push_back(PlatMsg{wnd, msg, wParam, lParam});
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

// Runs until the queue is empty, so messages queued by the dispatching itself are handled in the
// same call.
void Drain() {
    PlatMsg m;
    while (PlatPeekMessage(&m, 0))
        PlatDispatchMessage(&m);
}

}  // namespace

TEST(PlatDisplay, ClassesFindUserDataAndTitles) {
    PlatDisplayStart(false);
    // A class of this test's own, registered once per process (repeated runs).
    static const bool registered = PlatWindowRegisterClass("TitleClass", LogProc);
    ASSERT_TRUE(registered);
    int marker = 0;
    const PlatWnd a = PlatWindowCreateEx("TitleClass", "A", PLAT_WS_OVERLAPPEDWINDOW, 10, 10, 200,
                                         100, 0, &marker);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(s_createParam, &marker);
    EXPECT_EQ(PlatWindowGetUserData(a), intptr_t(&marker));
    // Message-only windows and children are not found; the first top-level is.
    const PlatWnd hidden = PlatWindowCreate("TitleClass", "m");
    const PlatWnd child = PlatWindowCreateEx("TitleClass", "C", PLAT_WS_CHILD, 0, 0, 10, 10, a, nullptr);
    EXPECT_EQ(PlatWindowFind("TitleClass"), a);
    EXPECT_EQ(PlatWindowGetParent(child), a);
    EXPECT_EQ(PlatWindowFind("NoSuchClass"), 0u);

    // UTF-16 goes in and UTF-8 comes out: U+1F600 is the pair D83D DE00 on the way in and four
    // bytes in the title.
    PlatWindowSetTitleW(a, u"Caf\u00e9 \U0001F600");
    EXPECT_EQ(PlatWindowGetTitle(a), "Caf\u00e9 \U0001F600");
    // 1251 is the code page of the bytes. For these letters it lies 0x350 below Unicode: 0xC0
    // gives U+0410, 0xE1 gives U+0431.
    PlatWindowSetTitleA(a, "\xc0\xe1", 1251);  // Cyrillic capital A, small be
    EXPECT_EQ(PlatWindowGetTitle(a), "\u0410\u0431");
    // The hex escape ends at x, which is no hex digit, so the string has two units.
    PlatWindowSetTitleW(a, u"\xD800x");  // a lone surrogate is replaced
    EXPECT_EQ(PlatWindowGetTitle(a), "\uFFFDx");

    // The default procedure: close destroys; the close command asks first.
    s_log.clear();
    // Calls the default procedure directly, so the command itself bypasses LogProc and only the
    // two messages it causes are logged.
    PlatDefWindowProc(child, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    EXPECT_FALSE(PlatWindowExists(child));
    ASSERT_EQ(s_log.size(), 2u);
    EXPECT_EQ(s_log[0].msg, PLAT_WM_CLOSE);
    EXPECT_EQ(s_log[1].msg, PLAT_WM_DESTROY);
    PlatWindowDestroy(hidden);
    PlatWindowDestroy(a);
    EXPECT_EQ(PlatWindowFind("TitleClass"), 0u);
}

TEST(PlatDisplay, HeadlessScreenPlacesWindowsAndAnnouncesChanges) {
    PlatDisplayStart(false);
    PlatWindowRegisterClass("LogClass", LogProc);
    PlatHeadlessScreen screen = PlatHeadlessDefault();
    screen.desktop = PlatDisplayMode{1920, 1080, 75, PLAT_FORMAT_X8R8G8B8};
    screen.workArea = PlatRect{0, 0, 1920, 1040};
    // Four frame widths rather than a position: left 8, top 30, right 8, bottom 8.
    screen.insets = PlatRect{8, 30, 8, 8};
    PlatHeadlessConfigure(screen);
    const PlatWnd w = PlatWindowCreateEx("LogClass", "W", PLAT_WS_OVERLAPPEDWINDOW, 100, 50, 416,
                                         338, 0, nullptr);
    PlatRect r{}, c{};
    PlatWindowGetRect(w, &r);
    PlatWindowGetClientRect(w, &c);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    // The outer 416 x 338 less the frame: 416 - 8 - 8 = 400 and 338 - 30 - 8 = 300.
    EXPECT_EQ(c.right, 400);
    EXPECT_EQ(c.bottom, 300);
    int32_t x = 5, y = 6;
    PlatWindowClientToScreen(w, &x, &y);
    // Window origin plus frame plus client point: 100 + 8 + 5 = 113 and 50 + 30 + 6 = 86.
    EXPECT_EQ(x, 113);
    EXPECT_EQ(y, 86);
    EXPECT_FALSE(PlatWindowIsVisible(w));

    // Maximised: the work area without the frame.
    PlatWindowShow(w, PLAT_SW_MAXIMIZE);
    PlatWindowGetClientRect(w, &c);
    EXPECT_TRUE(PlatWindowIsMaximized(w));
    // 1920 - 16 = 1904, and 1040 - 38 = 1002 from the work area's height.
    EXPECT_EQ(c.right, 1904);
    EXPECT_EQ(c.bottom, 1002);
    PlatWindowShow(w, PLAT_SW_RESTORE);
    PlatWindowGetRect(w, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 516);
    PlatWindowShow(w, PLAT_SW_MINIMIZE);
    EXPECT_TRUE(PlatWindowIsMinimized(w));
    EXPECT_NE(PlatWindowGetStyle(w) & PLAT_WS_MINIMIZE, 0u);
    PlatWindowShow(w, PLAT_SW_RESTORE);
    EXPECT_FALSE(PlatWindowIsMinimized(w));

    // Full screen covers the desktop with no frame; back, the frame returns
    // around the same outer rectangle.
    PlatWindowSetStyle(w, PLAT_WS_POPUP | PLAT_WS_SYSMENU);
    // The zeros are ignored because of the no-move and no-size flags; the desktop-sized rectangle
    // follows from the style and topmost change.
    PlatWindowSetPos(w, PLAT_HWND_TOPMOST, 0, 0, 0, 0,
                     PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_FRAMECHANGED);
    PlatWindowGetRect(w, &r);
    EXPECT_TRUE(PlatWindowIsTopmost(w));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.bottom, 1080);
    PlatWindowSetStyle(w, PLAT_WS_OVERLAPPEDWINDOW);
    PlatWindowSetPos(w, PLAT_HWND_NOTOPMOST, 0, 0, 0, 0,
                     PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_FRAMECHANGED);
    PlatWindowGetClientRect(w, &c);
    EXPECT_EQ(c.right, 1904);
    // The outer height stays 1080, so the client gets 1080 - 38 = 1042, not the 1002 of the
    // maximised window.
    EXPECT_EQ(c.bottom, 1042);

    PlatDisplayMode mode;
    PlatDisplayDesktopMode(&mode);
    EXPECT_EQ(mode.refresh, 75u);
    uint32_t cw = 0, ch = 0;
    PlatDisplayCursorSize(&cw, &ch);
    EXPECT_EQ(cw, 32u);
    EXPECT_EQ(ch, 32u);

    // A new screen is announced to the top-level windows.
    Drain();
    s_log.clear();
    PlatHeadlessConfigure(PlatHeadlessDefault());
    Drain();
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_EQ(s_log[0].msg, PLAT_WM_DISPLAYCHANGE);
    EXPECT_EQ(s_log[0].wParam, 32u);
    // Height in the upper 16 bits, width in the lower: 0x03000400 for 1024 x 768.
    EXPECT_EQ(s_log[0].lParam, intptr_t((768 << 16) | 1024));
    PlatWindowDestroy(w);
}

TEST(PlatDisplay, RecordedSystemSettings) {
    EXPECT_EQ(PlatVersionWord(), 0x0106u);
    PlatVersionTestSet(0x80000004u);  // the old consumer family
    EXPECT_EQ(PlatVersionWord(), 0x80000004u);
    // Zero removes the override and brings the recorded word back; it is not itself reported.
    PlatVersionTestSet(0);
    EXPECT_EQ(PlatVersionWord(), 0x0106u);
    PlatProcessSetPriority(PLAT_PRIORITY_IDLE);
    EXPECT_EQ(PlatProcessPriority(), PLAT_PRIORITY_IDLE);
    PlatProcessSetPriority(PLAT_PRIORITY_NORMAL);
    uint32_t keys[2];
    PlatStickyKeysGet(keys);
    EXPECT_EQ(keys[0], 8u);
    // The first element is the size of the pair in bytes. Only the hotkey bit is cleared, and the
    // saved pair is written back at the end.
    const uint32_t off[2] = {8, keys[1] & ~PLAT_SKF_HOTKEYACTIVE};
    PlatStickyKeysSet(off);
    uint32_t now[2];
    PlatStickyKeysGet(now);
    EXPECT_EQ(now[1], off[1]);
    PlatStickyKeysSet(keys);
}

// The window manager may report one maximise twice before the procedure has
// answered: the procedure is asked once, and again for a later request.
TEST(PlatDisplay, UserMaximiseReportedTwiceAsksOnce) {
    PlatDisplayStart(false);
    PlatWindowRegisterClass("LogClass", LogProc);
    PlatHeadlessConfigure(PlatHeadlessDefault());
    const PlatWnd w = PlatWindowCreateEx("LogClass", "M", PLAT_WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, 0, nullptr);
    PlatWindowShow(w, PLAT_SW_SHOW);
    Drain();
    // Counts in the shared log, so each round has to clear it first.
    auto asked = [] {
        size_t n = 0;
        for (const PlatMsg& m : s_log)
            n += m.msg == PLAT_WM_SYSCOMMAND && m.wParam == PLAT_SC_MAXIMIZE;
        return n;
    };
    s_log.clear();
    EXPECT_TRUE(PlatOnMaximized(w));
    // Nothing has been dispatched since the first report, so its request is still waiting in the
    // queue.
    EXPECT_TRUE(PlatOnMaximized(w));  // still undone natively, not asked again
    Drain();
    EXPECT_EQ(asked(), 1u);
    EXPECT_TRUE(PlatWindowIsMaximized(w));
    // Leaving the maximised state makes the next report a new request, which must be asked again.
    PlatWindowShow(w, PLAT_SW_RESTORE);
    s_log.clear();
    EXPECT_TRUE(PlatOnMaximized(w));
    Drain();
    EXPECT_EQ(asked(), 1u);
    PlatWindowDestroy(w);
}

