/*
 * Checks name lookups that run in the background and post their answer to a window. Starting one
 * returns a handle; the reply carries that handle in wParam and an error in the high half of
 * lParam, and the addresses are then fetched by handle. Test hooks map names to fixed addresses,
 * hold the work back and count system queries. The map outlives a test, so tests that set it clear
 * it at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/PlatLookup.h"
#include "Platform/PlatSocket.h"

namespace {

constexpr uint32_t kReply = 0x8001;

intptr_t LookupDefProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

struct LookupWindow {
    PlatWnd wnd;
    LookupWindow() {
        PlatWindowRegisterClass("TestLookup", LookupDefProc);
        wnd = PlatWindowCreate("TestLookup", "l");
        // The message wait blocks, so without this timer a lost reply would hang the test. 200
        // ticks of 50 ms make the 10 seconds.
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
            // Timer and other messages are skipped; only replies are collected.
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
    uint32_t local = PlatLookupStart("127.0.0.1", w.wnd, kReply);  // numeric: no query
    uint32_t bad = PlatLookupStart("no-such-host.invalid", w.wnd, kReply);
    ASSERT_TRUE(ok && local && bad);
    // Replies keep the order of the starts, so waiting for the last handle also gathers the
    // earlier ones.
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
    // Holding the work back keeps all three lookups unanswered until the two cancels are in;
    // otherwise a reply could be posted first.
    PlatLookupTestHold(true);
    const uint32_t addr = 0x0100007F;
    PlatLookupTestMap("here.test", &addr, 1);
    uint32_t running = PlatLookupStart("here.test", w.wnd, kReply);
    uint32_t queued = PlatLookupStart("here.test", w.wnd, kReply);
    uint32_t kept = PlatLookupStart("here.test", w.wnd, kReply);
    PlatLookupCancel(running);  // possibly inside the resolver by now
    PlatLookupCancel(queued);
    PlatLookupTestHold(false);
    auto replies = w.RepliesUntil(kept);
    // The kept lookup was started last, so a reply to a cancelled one would have arrived before it
    // and been counted.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].wParam, kept);
    PlatLookupCancel(kept);  // answered, not taken: dropped
    uint32_t got[1];
    EXPECT_EQ(PlatLookupTake(kept, got, 1), 0u);
    PlatLookupTestMap(nullptr, nullptr, 0);
}

// Names under "invalid" never resolve: answered "not found" without asking
// the system resolver, by both ways into it.
TEST(PlatLookup, InvalidNamesAreNeverSentToTheResolver) {
    // The rule looks at the whole last label, ignoring case and one trailing dot. "x.invalidx" and
    // "x.nvalid" are near misses, and "invalid.example" has the label in the wrong place.
    struct Case {
        const char* name;
        bool invalid;
    } cases[] = {
        {"no-such-host.invalid", true}, {"A.B.INVALID.", true}, {"invalid", true},
        {"x.Invalid", true},            {"invalid.example", false}, {"x.invalidx", false},
        {"x.nvalid", false},            {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatLookupNameIsInvalid(c.name), c.invalid) << c.name;

    LookupWindow w;
    // The counter is compared with its own earlier value, because other tests in the same process
    // may already have raised it.
    const uint32_t before = PlatLookupTestSystemQueries();
    std::vector<uint32_t> handles;
    for (const Case& c : cases)
        if (c.invalid)
            handles.push_back(PlatLookupStart(c.name, w.wnd, kReply));
    auto replies = w.RepliesUntil(handles.back());
    ASSERT_EQ(replies.size(), handles.size());
    for (const PlatMsg& m : replies)
        EXPECT_EQ(uint32_t(m.lParam >> 16), PLAT_LOOKUP_NOT_FOUND);
    uint32_t addrs[4];
    // The blocking calls must apply the same rule as the queued lookups above.
    EXPECT_EQ(PlatSocketResolveIPv4("mail.example.invalid", addrs, 4), 0);
    uint32_t error = 0;
    EXPECT_EQ(PlatLookupSystem("login.invalid.", addrs, 4, &error), 0u);
    EXPECT_EQ(error, PLAT_LOOKUP_NOT_FOUND);
    EXPECT_EQ(PlatLookupTestSystemQueries(), before);
}
