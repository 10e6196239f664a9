#include <gtest/gtest.h>

#include <vector>

#include "Platform/PlatLookup.h"

namespace {

constexpr uint32_t kReply = 0x8001;

intptr_t DefProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

// Dispatches everything queued for wnd; returns the replies seen.
std::vector<PlatMsg> Drain(PlatWnd wnd) {
    std::vector<PlatMsg> replies;
    PlatMsg m;
    while (PlatPeekMessage(&m, wnd)) {
        if (m.msg == kReply)
            replies.push_back(m);
        else
            PlatDispatchMessage(&m);
    }
    return replies;
}

struct LookupWindow {
    PlatWnd wnd;
    LookupWindow() {
        PlatWindowRegisterClass("TestLookup", DefProc);
        wnd = PlatWindowCreate("TestLookup", "l");
    }
    ~LookupWindow() { PlatWindowDestroy(wnd); }
};

}  // namespace

TEST(PlatLookup, AnswersThroughTheWindowAndKeepsTheAddressesUntilTaken) {
    LookupWindow w;
    const uint32_t addrs[] = {0x0401A8C0, 0x0501A8C0};
    PlatLookupTestMap("two.test", addrs, 2);
    uint32_t ok = PlatLookupStart("two.test", w.wnd, kReply);
    uint32_t local = PlatLookupStart("localhost", w.wnd, kReply);
    uint32_t bad = PlatLookupStart("no-such-host.invalid", w.wnd, kReply);
    ASSERT_TRUE(ok && local && bad);
    auto replies = Drain(w.wnd);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].wParam, ok);
    EXPECT_EQ(replies[0].lParam >> 16, 0);
    EXPECT_EQ(replies[2].wParam, bad);
    EXPECT_NE(replies[2].lParam >> 16, 0);

    uint32_t got[4] = {};
    EXPECT_EQ(PlatLookupTake(ok, got, 4), 2u);
    EXPECT_EQ(got[0], addrs[0]);
    EXPECT_EQ(got[1], addrs[1]);
    EXPECT_EQ(PlatLookupTake(ok, got, 4), 0u);  // taken once
    ASSERT_GE(PlatLookupTake(local, got, 4), 1u);
    EXPECT_EQ(got[0], 0x0100007Fu);
    EXPECT_EQ(PlatLookupTake(bad, got, 4), 0u);
    PlatLookupTestMap(nullptr, nullptr, 0);
}

TEST(PlatLookup, CancelledLookupsAnswerNothing) {
    LookupWindow w;
    uint32_t before = PlatLookupStart("localhost", w.wnd, kReply);
    uint32_t after = PlatLookupStart("localhost", w.wnd, kReply);
    PlatLookupCancel(before);  // not yet run
    PlatMsg m;
    ASSERT_TRUE(PlatPeekMessage(&m, w.wnd));
    ASSERT_TRUE(PlatPeekMessage(&m, w.wnd));
    PlatDispatchMessage(&m);  // runs `after`: its answer is stored
    PlatLookupCancel(after);  // answered but not taken: dropped
    EXPECT_EQ(Drain(w.wnd).size(), 1u);  // the reply already posted stays
    uint32_t got[1];
    EXPECT_EQ(PlatLookupTake(after, got, 1), 0u);
    EXPECT_EQ(PlatLookupStart("x", 0xFFFFFFF0u, kReply), 0u);  // no such window
}
