/*
 * Creates windows of one recording class and checks what their owner thread gets from the message
 * loop: posts from another thread, filtered reads, timers, quit, the end of a thread and
 * termination signals. RecordProc appends to s_seen and then lets the default procedure act, so a
 * dispatched close goes on to destroy the window. s_seen is shared by the tests and has no lock;
 * entries are added on the thread that runs the procedure, not by the poster. Tests that count
 * entries clear it first.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "Platform/PlatWindow.h"

namespace {

std::vector<PlatMsg> s_seen;

intptr_t RecordProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    s_seen.push_back(PlatMsg{wnd, msg, wParam, lParam});
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

struct Registered {
    Registered() { PlatWindowRegisterClass("TestRecord", RecordProc); }
};
// Static construction registers the class before the tests run, so that they can create windows by
// its name.
Registered s_registered;

}  // namespace

TEST(PlatWindow, PostsFromAnotherThreadWakeTheOwnerInOrder) {
    s_seen.clear();
    PlatWnd wnd = PlatWindowCreate("TestRecord", "w");
    ASSERT_NE(wnd, 0u);
    std::thread poster([wnd] {
        // The negated counter shows that a signed lParam survives the queue: post 2 carries wParam
        // 2 and lParam -2.
        for (uintptr_t i = 1; i <= 3; ++i)
            EXPECT_TRUE(PlatPostMessage(wnd, 0x8000, i, -intptr_t(i)));
        PlatPostMessage(wnd, PLAT_WM_CLOSE, 0, 0);
    });
    PlatMsg m;
    // Existence is checked before each wait, so the loop ends once the dispatched close has
    // destroyed the window.
    while (PlatWindowExists(wnd) && PlatGetMessage(&m, wnd))
        PlatDispatchMessage(&m);
    poster.join();
    ASSERT_EQ(s_seen.size(), 5u);  // three posts, close, destroy
    for (uintptr_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s_seen[i].wParam, i + 1);
        EXPECT_EQ(s_seen[i].lParam, -intptr_t(i + 1));
    }
    EXPECT_EQ(s_seen[3].msg, PLAT_WM_CLOSE);
    EXPECT_EQ(s_seen[4].msg, PLAT_WM_DESTROY);
    // The handle is stale now: posts are refused, nothing is queued.
    EXPECT_FALSE(PlatPostMessage(wnd, 0x8000, 0, 0));
    EXPECT_FALSE(PlatPeekMessage(&m, 0));
}

TEST(PlatWindow, FilterTimersAndQuit) {
    PlatWnd a = PlatWindowCreate("TestRecord", "a");
    PlatWnd b = PlatWindowCreate("TestRecord", "b");
    PlatPostMessage(a, 0x8001, 1, 0);
    PlatPostMessage(b, 0x8002, 2, 0);
    PlatMsg m;
    // The filter picks the message of b although the one for a was posted earlier; that one stays
    // queued for the unfiltered peek.
    ASSERT_TRUE(PlatGetMessage(&m, b));
    EXPECT_EQ(m.msg, 0x8002u);
    ASSERT_TRUE(PlatPeekMessage(&m, 0));
    EXPECT_EQ(m.msg, 0x8001u);

    ASSERT_TRUE(PlatSetTimer(a, 7, 5));
    ASSERT_TRUE(PlatGetMessage(&m, 0));  // waits for the timer
    EXPECT_EQ(m.wnd, a);
    EXPECT_EQ(m.msg, PLAT_WM_TIMER);
    EXPECT_EQ(m.wParam, 7u);
    PlatKillTimer(a, 7);

    PlatPostQuitMessage(3);
    EXPECT_FALSE(PlatGetMessage(&m, a));  // quit passes any filter
    EXPECT_EQ(m.msg, PLAT_WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // The quit was taken out by the read above and does not come a second time.
    EXPECT_FALSE(PlatPeekMessage(&m, 0));
    PlatWindowDestroy(a);
    PlatWindowDestroy(b);
    EXPECT_FALSE(PlatSetTimer(a, 1, 1));
}

TEST(PlatWindow, WindowsEndWithTheirThread) {
    PlatWnd wnd = 0;
    std::thread owner([&wnd] { wnd = PlatWindowCreate("TestRecord", "t"); });
    // The join also makes the handle written by the other thread visible here.
    owner.join();
    ASSERT_NE(wnd, 0u);
    EXPECT_FALSE(PlatWindowExists(wnd));
    EXPECT_EQ(PlatWindowCreate("NoSuchClass", "x"), 0u);
}

// SIGINT and SIGTERM close the armed window as a close from the desktop
// does, also while its thread waits; disarmed, the earlier handling is back.
TEST(PlatWindow, EndSignalsCloseTheArmedWindow) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    for (const int sig : {SIGTERM, SIGINT}) {
        for (const bool fromThread : {false, true}) {
            SCOPED_TRACE(testing::Message() << sig << " " << fromThread);
            s_seen.clear();
            PlatWnd wnd = PlatWindowCreate("TestRecord", "w");
            ASSERT_NE(wnd, 0u);
            ASSERT_TRUE(PlatWindowCloseOnSignals(wnd));
            std::thread sender;
            // raise delivers the signal before the loop starts; kill from a second thread can hit
            // the owner while it is blocked in PlatGetMessage.
            if (fromThread)
                sender = std::thread([sig] { kill(getpid(), sig); });  // while the owner waits
            else
                raise(sig);
            PlatMsg m;
            while (PlatWindowExists(wnd) && PlatGetMessage(&m, wnd))
                PlatDispatchMessage(&m);
            if (sender.joinable())
                sender.join();
            ASSERT_EQ(s_seen.size(), 2u);
            EXPECT_EQ(s_seen[0].msg, PLAT_WM_CLOSE);
            EXPECT_EQ(s_seen[1].msg, PLAT_WM_DESTROY);
        }
    }
    // Handle 0 disarms, after which the handler saved before the loop must be installed again.
    ASSERT_TRUE(PlatWindowCloseOnSignals(0));
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
