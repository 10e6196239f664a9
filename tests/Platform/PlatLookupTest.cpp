#include <gtest/gtest.h>

#include <vector>

#include "Platform/PlatLookup.h"

namespace {

constexpr uint32_t kReply = 0x8001;

intptr_t DefProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

struct LookupWindow {
    PlatWnd wnd;
    LookupWindow() {
        PlatWindowRegisterClass("TestLookup", DefProc);
        wnd = PlatWindowCreate("TestLookup", "l");
        PlatSetTimer(wnd, 1, 50);  // bounds every wait
    }
    ~LookupWindow() { PlatWindowDestroy(wnd); }
    // Replies until the one for `last` (answers come in order), 10 s at most.
    std::vector<PlatMsg> RepliesUntil(uint32_t last) {
        std::vector<PlatMsg> replies;
        for (int ticks = 0; ticks < 200;) {
            PlatMsg m;
            PlatGetMessage(&m, wnd);
            if (m.msg == PLAT_WM_TIMER)
                ++ticks;
            if (m.msg != kReply)
                continue;
            replies.push_back(m);
            if (m.wParam == last)
                break;
        }
        return replies;
    }
};

}  // namespace

TEST(PlatLookup, AnswersInOrderAndKeepsTheAddressesUntilTaken) {
    LookupWindow w;
    const uint32_t addrs[] = {0x0401A8C0, 0x0501A8C0};
    PlatLookupTestMap("two.test", addrs, 2);
    uint32_t ok = PlatLookupStart("two.test", w.wnd, kReply);
    uint32_t local = PlatLookupStart("localhost", w.wnd, kReply);
    uint32_t bad = PlatLookupStart("no-such-host.invalid", w.wnd, kReply);
    ASSERT_TRUE(ok && local && bad);
    auto replies = w.RepliesUntil(bad);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].wParam, ok);
    EXPECT_EQ(replies[0].lParam >> 16, 0);
    EXPECT_EQ(replies[1].wParam, local);
    EXPECT_NE(replies[2].lParam >> 16, 0);

    uint32_t got[4] = {};
    EXPECT_EQ(PlatLookupTake(ok, got, 4), 2u);
    EXPECT_EQ(got[0], addrs[0]);
    EXPECT_EQ(got[1], addrs[1]);
    EXPECT_EQ(PlatLookupTake(ok, got, 4), 0u);  // taken once
    ASSERT_GE(PlatLookupTake(local, got, 4), 1u);
    EXPECT_EQ(got[0], 0x0100007Fu);
    EXPECT_EQ(PlatLookupTake(bad, got, 4), 0u);
    EXPECT_EQ(PlatLookupStart("x", 0xFFFFFFF0u, kReply), 0u);  // no such window
    PlatLookupTestMap(nullptr, nullptr, 0);
}

TEST(PlatLookup, CancelledLookupsAnswerNothing) {
    LookupWindow w;
    PlatLookupTestHold(true);
    uint32_t running = PlatLookupStart("localhost", w.wnd, kReply);
    uint32_t queued = PlatLookupStart("localhost", w.wnd, kReply);
    uint32_t kept = PlatLookupStart("localhost", w.wnd, kReply);
    PlatLookupCancel(running);  // possibly inside the resolver by now
    PlatLookupCancel(queued);
    PlatLookupTestHold(false);
    auto replies = w.RepliesUntil(kept);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].wParam, kept);
    PlatLookupCancel(kept);  // answered, not taken: dropped
    uint32_t got[1];
    EXPECT_EQ(PlatLookupTake(kept, got, 1), 0u);
}
