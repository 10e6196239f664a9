/*
 * Tests address parsing, formatting and comparison, then name lookups that answer through a
 * callback. The lookups run against a table of test names, which each test fills first and empties
 * at its end. Callbacks store their answers under s_lock, keyed by the user value given to the
 * lookup, and signal s_changed; the test waits for enough users before it reads the map. Old
 * answers have to be cleared before new lookups start, or the wait could end too early.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/os/ExeAddr.h"
#include "Base/os/ExeIo.h"
#include "Platform/PlatLookup.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

// A copy of what one callback received, so the test can look at it after the callback has
// returned.
struct Answer {
    std::u16string name;
    std::vector<ExeSockAddr> addrs;
};

std::mutex s_lock;
std::condition_variable s_changed;
// The list under each user value keeps repeated answers, which is how a lookup that reports twice
// is noticed.
std::map<uintptr_t, std::vector<Answer>> s_answers;  // by user value

// A failed lookup must come with count 0 and a null list; the range from null to null then gives
// an empty vector.
void Record(uintptr_t user, const char16_t* name, u32 count, const ExeSockAddr* list) {
    EXPECT_EQ(count == 0, list == nullptr);
    std::lock_guard<std::mutex> g(s_lock);
    s_answers[user].push_back(Answer{name, std::vector<ExeSockAddr>(list, list + count)});
    s_changed.notify_all();
}

// Does the same as Record under another function address, because a cancel picks lookups by their
// callback.
void OtherCallback(uintptr_t user, const char16_t* name, u32 count, const ExeSockAddr* list) {
    Record(user, name, count, list);
}

// Counts users that have answered, not answers: a second answer to the same user does not bring
// the wait nearer its end. Gives up after ten seconds.
bool WaitAnswers(size_t users) {
    std::unique_lock<std::mutex> g(s_lock);
    return s_changed.wait_for(g, std::chrono::seconds(10), [&] { return s_answers.size() >= users; });
}

// Answers are counted by user: a test starts without those of earlier ones.
void ClearAnswers() {
    std::lock_guard<std::mutex> g(s_lock);
    s_answers.clear();
}

// Lookups in progress drop to 0 just after their callbacks return.
bool NoLookupsInProgress() {
    for (int i = 0; i < 1000 && ExeGetCounter(14) != 0; ++i)
        PlatSleepMs(10);
    return ExeGetCounter(14) == 0;
}

std::u16string Format(const ExeSockAddr& a, u32 style) {
    char16_t buf[32];
    ExeAddrFormat(&a, buf, 32, style);
    return buf;
}

}  // namespace

TEST(ExeAddr, ParseFormatAndCompare) {
    struct {
        const char16_t* text;
        u32 defaultPort;
        const char16_t* formatted;  // null: rejected
    } cases[] = {
        {u"1.2.3.4:80", 0, u"1.2.3.4:80"},
        {u" \t10.1", 6112, u"10.1.0.0:6112"},
        {u"1.2.3.4 trailing", 7, u"1.2.3.4:7"},
        {u"0x7f.0.0.010:65535", 0, u"127.0.0.8:65535"},
        {u"1.2.3.4", 0, nullptr},         // no port at all
        {u"0.0.0.0:80", 0, nullptr},
        {u"1.2.3.4.5", 80, nullptr},
        {u"256.1.1.1", 80, nullptr},
        {u"1.2.3.4:70000", 80, nullptr},  // refused, not wrapped to 4464
        {u"1.2.3.4:0", 80, nullptr},
        {u"1.2.3.4:-1", 80, nullptr},
        {u"1..2", 80, nullptr},
        {u"a.b.c.d", 80, nullptr},
        {u"1.2.3.4x", 80, nullptr},
        {u"", 80, nullptr},
    };
    for (const auto& c : cases) {
        ExeSockAddr a;
        const u32 ok = ExeAddrParse(&a, c.text, c.defaultPort);
        EXPECT_EQ(ok, c.formatted ? 1u : 0u) << std::u16string(c.text).size();
        if (ok) {
            EXPECT_EQ(Format(a, 1), c.formatted);
        }
    }
    ExeSockAddr a, b;
    ASSERT_TRUE(ExeAddrParse(&a, u"192.168.1.9:443", 0));
    EXPECT_EQ(a.family, EXE_AF_INET);
    EXPECT_EQ(a.port, 0xBB01);     // network order
    // The bytes C0 A8 01 09 lie in memory in this order and read as 0x0901A8C0 in a little-endian
    // word. Port 443, 0x01BB, reads as 0xBB01 in the same way.
    EXPECT_EQ(a.addr, 0x0901A8C0u);
    EXPECT_EQ(Format(a, 0), u"192.168.1.9");
    EXPECT_EQ(ExeAddrGetPort(&a), 443u);
    b = a;
    EXPECT_EQ(ExeAddrCompare(&a, &b), 0);
    // Now only the port differs: the full comparison must see it and the address comparison must
    // ignore it.
    ExeAddrSetPort(444, &b);
    EXPECT_TRUE(ExeAddrEqualIp(&a, &b));
    EXPECT_NE(ExeAddrCompare(&a, &b), 0);
    b.addr ^= 1;
    EXPECT_FALSE(ExeAddrEqualIp(&a, &b));
}

TEST(ExeAddr, LookupsUseTheGivenOrDefaultPortAndTheCallersName) {
    OsTestInit();
    ClearAnswers();
    const u32 two[] = {0x0A00000A, 0x0B00000A};
    PlatLookupTestMap("pair.test", two, 2);
    const u32 loopback = 0x0100007F;
    PlatLookupTestMap("localhost", &loopback, 1);  // never the system resolver
    // A name too long for the resolver must not be cut down to another one.
    const std::string cut(127, 'a');
    PlatLookupTestMap(cut.c_str(), two, 1);
    // Cut to 127 characters this would be exactly the name mapped above, so any address in its
    // answer would belong to the wrong host.
    const std::u16string tooLong = std::u16string(127, u'a') + u"b.example";
    // The counter runs on across tests, so only its growth is compared.
    const u32 before = ExeGetCounter(15);
    struct {
        const char16_t* name;
        uintptr_t user;
        // Not checked where count is 0, as there is no address to carry it.
        u32 port;   // expected, host order
        u32 count;  // addresses expected
    } cases[] = {
        {u"localhost:", 1, 6112, 1},      {u"localhost:0", 2, 6112, 1},
        {u"localhost:8080", 3, 8080, 1},  {u"pair.test", 4, 6112, 2},
        {u"pair.test:70000", 5, 0, 0},    {u"no-such-host.invalid", 6, 0, 0},
        {tooLong.c_str(), 7, 0, 0},
    };
    std::vector<u32> ids;
    for (const auto& c : cases) {
        u32 id = 0;
        ExeAddrLookup(&id, Record, c.name, 6112, c.user);
        // Ids are odd, hence never 0, the value that ExeAddrCancel gets below when no single
        // lookup is meant.
        EXPECT_EQ(id & 1, 1u);
        for (u32 other : ids)
            EXPECT_NE(id, other);
        ids.push_back(id);
    }
    ASSERT_TRUE(WaitAnswers(std::size(cases)));
    // Asked while s_lock is still free: Record needs that lock, and a lookup counts as in progress
    // until its callback has returned.
    EXPECT_TRUE(NoLookupsInProgress());
    std::lock_guard<std::mutex> g(s_lock);
    for (const auto& c : cases) {
        const auto& got = s_answers[c.user];
        ASSERT_EQ(got.size(), 1u) << c.user;
        // The callback sees at most 127 characters of the name, even for the long one whose lookup
        // fails.
        EXPECT_EQ(got[0].name, std::u16string(c.name).substr(0, 127));
        ASSERT_EQ(got[0].addrs.size(), c.count) << c.user;
        for (const ExeSockAddr& a : got[0].addrs) {
            EXPECT_EQ(a.family, EXE_AF_INET);
            EXPECT_EQ(ExeAddrGetPort(&a), c.port);
        }
    }
    EXPECT_EQ(s_answers[1][0].addrs[0].addr, 0x0100007Fu);
    EXPECT_EQ(s_answers[4][0].addrs[0].addr, two[0]);  // the resolver's order
    EXPECT_EQ(s_answers[4][0].addrs[1].addr, two[1]);
    EXPECT_EQ(ExeGetCounter(15) - before, u32(std::size(cases)));
    PlatLookupTestMap(nullptr, nullptr, 0);
}

TEST(ExeAddr, CancelReportsEachLookupOnceAndDropsTheLateAnswer) {
    OsTestInit();
    ClearAnswers();
    const u32 one[] = {0x0100000A};
    PlatLookupTestMap("held.test", one, 1);
    PlatLookupTestHold(true);  // nothing is answered until released
    u32 ids[3];
    ExeAddrLookup(&ids[0], Record, u"held.test", 1, 10);
    ExeAddrLookup(&ids[1], Record, u"held.test", 1, 11);
    ExeAddrLookup(&ids[2], OtherCallback, u"held.test", 1, 12);
    ExeAddrCancel(Record, 0);  // both of Record, not the other
    // The resolver is still held, so these two answers can only come from the cancel itself.
    ASSERT_TRUE(WaitAnswers(2));
    PlatLookupTestHold(false);
    ASSERT_TRUE(WaitAnswers(3));
    {
        // The timed wait gives the lock up, so a late callback can record its answer, and holds it
        // again for the checks.
        std::unique_lock<std::mutex> g(s_lock);
        // Give late answers time to show up wrongly.
        s_changed.wait_for(g, std::chrono::milliseconds(200));
        ASSERT_EQ(s_answers[10].size(), 1u);
        ASSERT_EQ(s_answers[11].size(), 1u);
        EXPECT_TRUE(s_answers[10][0].addrs.empty());
        EXPECT_TRUE(s_answers[11][0].addrs.empty());
        ASSERT_EQ(s_answers[12].size(), 1u);
        EXPECT_EQ(s_answers[12][0].addrs.size(), 1u);
    }
    // A cancel by id alone, after the answer: nothing is pending, nothing changes.
    ExeAddrCancel(nullptr, ids[2]);
    EXPECT_TRUE(NoLookupsInProgress());
    PlatLookupTestMap(nullptr, nullptr, 0);
}
