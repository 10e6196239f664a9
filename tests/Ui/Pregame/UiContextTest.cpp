// The interface context and the district population cache, on a clock the
// test moves; one query also against the loopback login server.
#include <gtest/gtest.h>

#include <cstring>

#include "Net/Login/GcReq.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/Pregame/UiStateKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uicontexttest {

namespace {

using statetest::S;
using Lines = std::vector<std::string>;

class Context : public ::testing::Test {
protected:
    void SetUp() override { statetest::Install(); }
    void TearDown() override {
        UiContextsDestroy();
        statetest::Uninstall();
    }
    // A login-server result as the event context hands it on.
    static void Deliver(u32 code, const void* data, u32 size, u32 declared = ~0u) {
        std::vector<u8> payload(12 + size);
        const u32 head[3] = {code, 0, declared == ~0u ? size : declared};
        std::memcpy(payload.data(), head, 12);
        std::memcpy(payload.data() + 12, data, size);
        u32 stop = 0;
        EvtCallRecord call{};
        call.id = EvtIdPost;
        call.size = u32(payload.size());
        call.stop = &stop;
        ASSERT_NE(S().handler, nullptr);
        S().handler(&call, payload.data());
        EXPECT_EQ(stop, 0u);
    }
    static GcDistrictResult Answer(u32 map, u32 key, u32 base, u32 result = 0) {
        GcDistrictResult r{};
        r.result = result;
        r.a = map + 100, r.b = map, r.c = key;
        for (u32 i = 0; i < 11; ++i)
            r.counts[i] = base + i;
        return r;
    }
};

TEST_F(Context, AccountKeyAndPlayTimes) {
    UiContextsCreate();
    EXPECT_EQ(S().Take(), (Lines{"handler 30", "game create"}));
    UiContextRecord* c = UiContextGet();
    EXPECT_EQ(c, UiContextFind());
    const u32 zero[4] = {};
    EXPECT_EQ(std::memcmp(c->key, zero, sizeof zero), 0);
    EXPECT_EQ(c->playStart, 1000u);
    EXPECT_EQ(c->lastNotice, 1000u);

    UiDistrictCountsRequest(5, 1);
    S().Take();
    const u32 key[4] = {1, 2, 3, 4};
    S().minutes = 1200;
    UiContextSetAccount(key);
    EXPECT_EQ(S().Take(), Lines{"game reset"});
    EXPECT_EQ(c->playStart, 1200u);
    EXPECT_EQ(c->lastNotice, 1200u);
    EXPECT_EQ(UiDistrictCountsState(5, 1), u32(UI_DISTRICT_NONE));

    // The same account again keeps the play start.
    c->lastNotice = 1250;
    S().minutes = 1300;
    UiContextSetAccount(key);
    EXPECT_TRUE(S().Take().empty());
    EXPECT_EQ(c->playStart, 1200u);
    EXPECT_EQ(c->lastNotice, 1250u);
    const u32 other[4] = {1, 2, 3, 5};
    UiContextSetAccount(other);
    EXPECT_EQ(c->playStart, 1300u);

    UiContextsDestroy();
    EXPECT_EQ(S().Take(), (Lines{"game reset", "unhandler 30", "game destroy"}));
    EXPECT_EQ(UiContextFind(), nullptr);
    UiContextsDestroy();
    EXPECT_TRUE(S().Take().empty());
}

TEST_F(Context, DistrictCountsOverTime) {
    UiContextsCreate();
    S().Take();
    S().ms = 10000;
    UiDistrictCountsRequest(12, 3);
    EXPECT_EQ(S().Take(), Lines{"query 112 12 3"});
    // Pending: nothing more is sent.
    UiDistrictCountsRequest(12, 3);
    EXPECT_TRUE(S().Take().empty());
    EXPECT_EQ(UiDistrictCountsState(12, 3), u32(UI_DISTRICT_FRESH));
    EXPECT_EQ(UiDistrictCountsGet(12, 3, 4), 0u);

    // Answers that change nothing: an error, another request, another key,
    // a short or mislabelled block.
    const GcDistrictResult failed = Answer(12, 3, 50, 7);
    Deliver(GC_EVENT_DISTRICTS, &failed, sizeof failed);
    const GcDistrictResult good = Answer(12, 3, 50);
    Deliver(GC_EVENT_FRIEND, &good, sizeof good);
    const GcDistrictResult stranger = Answer(12, 4, 50);
    Deliver(GC_EVENT_DISTRICTS, &stranger, sizeof stranger);
    Deliver(GC_EVENT_DISTRICTS, &good, 20);
    Deliver(GC_EVENT_DISTRICTS, &good, sizeof good, sizeof good + 4);
    EXPECT_TRUE(S().Take().empty());
    EXPECT_EQ(UiDistrictCountsGet(12, 3, 4), 0u);
    UiDistrictCountsRequest(12, 3);
    EXPECT_TRUE(S().Take().empty());

    // The answer: counts in order and the broadcast.
    S().ms = 20000;
    Deliver(GC_EVENT_DISTRICTS, &good, sizeof good);
    EXPECT_EQ(S().Take(), Lines{"broadcast 268435820 12 3"});
    for (u32 l = 0; l < 11; ++l)
        EXPECT_EQ(UiDistrictCountsGet(12, 3, l), 50 + l);

    // Fresh for 30 s, then stale and asked again; the login first when the
    // connection is down.
    const struct {
        u32 ms, state;
        Lines sent;
    } steps[] = {
        {50000, UI_DISTRICT_FRESH, {}},
        {50001, UI_DISTRICT_STALE, {"login without credentials", "query 112 12 3"}},
    };
    S().connected = 0;
    for (const auto& s : steps) {
        S().ms = s.ms;
        EXPECT_EQ(UiDistrictCountsState(12, 3), s.state) << s.ms;
        UiDistrictCountsRequest(12, 3);
        EXPECT_EQ(S().Take(), s.sent) << s.ms;
    }
    // The old counts stay readable while the new query runs.
    EXPECT_EQ(UiDistrictCountsGet(12, 3, 0), 50u);

    // Expiry after 300 s from the answer; never-answered entries once the
    // clock has passed 300 s.
    UiDistrictCountsRequest(40, 0);
    S().Take();
    S().ms = 300000;
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsState(40, 0), u32(UI_DISTRICT_FRESH));
    S().ms = 320000;
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsState(12, 3), u32(UI_DISTRICT_STALE));
    EXPECT_EQ(UiDistrictCountsState(40, 0), u32(UI_DISTRICT_NONE));
    S().ms = 320001;
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsState(12, 3), u32(UI_DISTRICT_NONE));
    // A late answer finds no entry.
    Deliver(GC_EVENT_DISTRICTS, &good, sizeof good);
    EXPECT_TRUE(S().Take().empty());
}

// The default login-layer calls against the loopback server: the query
// goes out with the kind, the answer fills the counts it sent, and the
// login connection's address is the server's.
TEST_F(Context, LoopbackQuery) {
    peer::Server server("");
    peer::Session session(server.port);
    GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
    ASSERT_EQ(peer::LoginResult(session.RunUntil(GC_EVENT_LOGIN)).result, 0u) << server.Transcript();

    // Outlives the test body: the fixture's tear-down still calls it.
    static UiStateNeighbours table;
    table = *statetest::RecorderTable();
    const UiStateNeighbours* d = UiStateDefaultNeighbours();
    table.loginConnected = d->loginConnected;
    table.loginWithoutCredentials = d->loginWithoutCredentials;
    table.queryDistricts = d->queryDistricts;
    table.loginAddress = d->loginAddress;
    UiSetStateNeighbours(&table);
    UiContextsCreate();
    S().Take();
    UiDistrictCountsRequest(33, 9);
    EXPECT_TRUE(S().Take().empty());
    const peer::Posted* answer = session.RunUntil(GC_EVENT_DISTRICTS);
    ASSERT_NE(answer, nullptr);
    Deliver(GC_EVENT_DISTRICTS, answer->data.data(), u32(answer->data.size()));
    EXPECT_NE(server.Transcript().find("districts 133 9 33"), std::string::npos) << server.Transcript();
    EXPECT_EQ(S().Take(), Lines{"broadcast 268435820 33 9"});
    EXPECT_EQ(UiDistrictCountsGet(33, 9, 0), 5u);
    EXPECT_EQ(UiDistrictCountsGet(33, 9, 3), 7u);
    EXPECT_EQ(UiDistrictCountsGet(33, 9, 1), 0u);

    ExeSockAddr addr{};
    ASSERT_EQ(table.loginAddress(&addr), 1u);
    char16_t text[32];
    ExeAddrFormat(&addr, text, 32, 0);
    EXPECT_EQ(std::u16string(text), u"127.0.0.1");
    EXPECT_EQ(ExeAddrGetPort(&addr), u32(server.port));
}

}  // namespace

}  // namespace uicontexttest
