// The game-server connection: the login-server requests, the notifications
// 29-31 as the login layer posts them, the redirects 400 and 419, the
// cancels, and the resume record in an archive, checked against the
// independent record writer and reader (tools/game/resume_record.py).
#include <cstring>
#include <filesystem>
#include <fstream>

#include "App/Evt.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Client/Mission/MissionTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"

namespace MsCliConnTest {

using namespace missiontest;
namespace fs = std::filesystem;

// Lengths count hex digits: 32 zeros are a 16-byte id or transfer key in the form Hex prints, and
// the 48 below are a 24-byte connect key.
const std::string kZero16(32, '0');
const std::string kZero24(48, '0');

u32 TownMap() {
    return Neighbours::kTownMap;
}
// Map 5 has to lie inside the map table and count as no town: RequestReplies expects a connect to
// it with town flag 0, and the resume tests expect no record written there.
u32 FieldMap() {
    return 5;
}

std::string Hex(const u8* bytes, u32 n) {
    return Neighbours::Hex(bytes, n);
}

// Drives the mission client through direct calls and hand-built notifications while calls, events
// and log record what it does. Each Take() hands over what was recorded since the previous one, so
// an expectation covers the steps just before it, and an unchecked Take() drops the output of a
// setup step.
struct Conn : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    Clock clock;
    Channel channel;
    FakeFileLayer layer;
    HArchive archive = nullptr;
    fs::path dir = peer::FreshDir("tl_mission_conn_");

    void SetUp() override {
        // The fake layer has to be in place before the archive is opened, because Stored() later
        // looks the archive up in that layer by its volume.
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        // The default archive is set while the outer property context is current; the world's
        // context is then put back, since the test body runs in it.
        PropSetContext(world.previous);
        ArchiveSetDefault(archive);
        PropSetContext(world.context);
    }
    // Undoes SetUp in reverse: the default is cleared before the handle closes, so it does not
    // point at a closed archive, and the fake layer goes last because the archive was opened
    // through it.
    void TearDown() override {
        PropSetContext(world.previous);
        ArchiveSetDefault(nullptr);
        PropSetContext(world.context);
        HandleClose(archive);
        FileSetLayer(nullptr);
    }

    MsCliContext* M() { return world.Mission(); }
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }

    // Builds the payload of a login-layer event, a 12-byte head of code, tag and data size
    // followed by the data, and hands it straight to the handler without an event queue. The tag
    // is 0 here. Data may be null when size is 0, as the copy is then skipped.
    static void Notify(u32 code, const void* data, u32 size) {
        std::vector<u8> payload(12 + size);
        const u32 head[3] = {code, 0, size};
        std::memcpy(payload.data(), head, 12);
        if (size)
            std::memcpy(payload.data() + 12, data, size);
        u32 stop = 0;
        EvtCallRecord call{EVT_MODE_LIVE, EvtIdPost, u32(payload.size()), &stop, nullptr, nullptr};
        MsCliOnGameNotify(&call, payload.data());
    }
    // Notification 29 as the login layer posts it.
    static void Reply(u32 result, u32 server, u32 map, u32 detail, u8 keyByte, u32 value) {
        GcTravelResult r{};
        r.result = result;
        r.v1 = server;
        r.v2 = map;
        r.v3 = detail;
        // One repeated byte makes the address easy to expect as text: 0x77 prints as 48 sevens.
        std::memset(&r.address, keyByte, sizeof r.address);
        r.value = value;
        Notify(29, &r, sizeof r);
    }
    // Puts the result in the first word and the detail byte in bytes 12 to 35 of a 48-byte record;
    // the rest stays zero. Those 24 bytes come back as hex in the 0x1000010f event.
    static void ConnectResult(u32 result, u8 detailByte) {
        u8 r[48] = {};
        std::memcpy(r, &result, 4);
        std::memset(r + 12, detailByte, 24);
        Notify(30, r, sizeof r);
    }
    static void Closed(u32 reason) { Notify(31, &reason, 4); }

    // The order and widths are the wire layout of message 419. The region is a single byte, so a
    // negative one is passed as its unsigned form: 0xFD for -3.
    static Wire Redirect(u8 keyByte, u32 server, u32 region, u32 map, u32 town, u32 value) {
        Wire w;
        w.Id(419);
        for (u32 i = 0; i < 24; ++i)
            w.U8(keyByte);
        w.U32(server).U8(region).U16(map).U8(town).U32(value);
        return w;
    }

    // A stay on a town map: connected and in game.
    void InTown(u8 keyByte = 0x5A) {
        // The connect call alone leaves the client connecting; the result 0 after it makes the
        // stay. Server 77, value 88 and flag 1 (the sixth argument) are what the resume record
        // must show later. The seventh argument ends up as the last field of the 0x1000010e event.
        u8 key[24];
        std::memset(key, keyByte, sizeof key);
        MsCliGameRedirectConnect(77, TownMap(), 1, key, 88, 1, 1);
        ConnectResult(0, 0);
        ASSERT_EQ(MsCliIsInGame(), 1u);
        calls.Take();
        events.Take();
    }

    // The archive's resume record, or empty.
    std::string Stored() {
        auto* a = FakeFileLayer::Archive(FileGetVolume(archive));
        const auto it = a->streams.find({MSCLI_RESUME_FILE, 0});
        return it == a->streams.end() ? std::string() : it->second;
    }
    // Writes through the default archive that SetUp installed, under the file id the client reads
    // its record from.
    void Store(const std::string& bytes) {
        HFile f = FileOpenById(MSCLI_RESUME_FILE, FILE_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    // The independent writer's record.
    std::string Written(const std::string& args) {
        const fs::path out = dir / "record.bin";
        const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) +
                                "/tools/game/resume_record.py' write '" + out.string() + "' " + args;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return peer::ReadAll(out);
    }
    // The independent reader's view of the stored record.
    std::string ReadBack() {
        const fs::path in = dir / "stored.bin";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script opens it.
        std::ofstream(in, std::ios::binary) << Stored();
        const fs::path out = dir / "read.txt";
        const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) +
                                "/tools/game/resume_record.py' read '" + in.string() + "' > '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string text = peer::ReadAll(out);
        // The script's line end is cut so that tests can compare with a plain line.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
};

TEST_F(Conn, RequestsStoreTheirArgumentsAndRetryRepeatsTheLast) {
    MsCliSetCharacterName(u"Mira Tosk");
    const u8 id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    MsCliSetCharacterId(id);
    const std::string idHex = Hex(id, 16);
    MsCliRetryRequest();
    EXPECT_EQ(calls.Take(), Lines{}) << "no request yet";

    // The request is sent at once and also kept, so the retry sends a second, equal one.
    MsCliRequestPlay(1);
    EXPECT_EQ(M()->conn.requestKind, MSCLI_REQUEST_PLAY);
    EXPECT_EQ(M()->conn.playFlag, 1u);
    EXPECT_EQ(M()->connectionState, MSCLI_CONN_REQUEST);
    MsCliRetryRequest();
    EXPECT_EQ(calls.Take(), (Lines{"requestPlay", "requestPlay"}));

    u8 key[16];
    std::memset(key, 0xAB, sizeof key);
    MsCliRequestTransfer(7, key);
    EXPECT_EQ(M()->conn.playFlag, 0u) << "each request starts from empty fields";
    // The fields are server kind, map, district, region, name, character id, key and a last
    // number. A transfer gives no map or region of its own, hence 0 and -3.
    const std::string transfer = "requestTransfer 7 0 0 -3 \"Mira Tosk\" " + idHex + " " + Hex(key, 16) + " -1";
    // The buffer is wiped between the request and the retry, so a client that kept the pointer
    // instead of a copy would send zeros the second time.
    std::memset(key, 0, sizeof key);
    MsCliRetryRequest();
    EXPECT_EQ(calls.Take(), (Lines{transfer, transfer})) << "the stored key, not the caller's buffer";

    // The third and fourth arguments change places on the way out: 2, 9 goes in and 9 2 is sent.
    RedirectMission(3, 5, 2, 9, -7);
    const std::string redirect = "requestTransfer 3 5 9 2 \"Mira Tosk\" " + idHex + " " + kZero16 + " -7";
    MsCliRetryRequest();
    EXPECT_EQ(calls.Take(), (Lines{redirect, redirect}));
    // The transfer before left a key of 0xAB bytes, so a zero here shows that a redirect does not
    // inherit it.
    EXPECT_EQ(M()->conn.requestKey[0], 0u);

    // Kinds whose low five bits pass 16 are the server's mistake.
    for (u32 kind : {17u, 0x3Fu}) {
        RedirectMission(kind, 5, -3, 0, -1);
        EXPECT_EQ(calls.Take(), Lines{});
    }
    // The log gives the map and then the whole kind in hex, not the masked bits: 0x3F has low bits
    // 31 but is logged as 3f.
    EXPECT_EQ(log.Take(), (Lines{"RedirectMission: 5 00000011", "RedirectMission: 5 0000003f"}));
    EXPECT_EQ(M()->conn.requestKind, MSCLI_REQUEST_REDIRECT) << "the dropped ones stored nothing";
    // 0x30 & 0x1F is 16, the highest value let through, so the higher bits do not count against a
    // kind.
    RedirectMission(0x30, 5, -3, 0, -1);  // low bits 16
    EXPECT_EQ(calls.Take().size(), 1u);
}

// Checks each outcome of notification 29 by the calls, events, log lines and state bits it leaves:
// a connect, a second request, a reported error, or silence after a cancel.
TEST_F(Conn, RequestReplies) {
    const u32 town = TownMap(), field = FieldMap();
    const std::string key7(48, '7');
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below must not capture anything.
        void (*request)();
        u32 result, map;
        Lines calls, events, log;
    };
    auto play = [] { MsCliRequestPlay(1); };
    auto transfer = [] {
        const u8 key[16] = {};
        MsCliRequestTransfer(4, key);
    };
    // These two differ in the map alone, 5 against 0, and that decides what result 20 does: with a
    // map the client asks again, without one it reports the error.
    auto redirectToMap = [] { RedirectMission(2, 5, -3, 0, -1); };
    auto redirectNoMap = [] { RedirectMission(2, 0, -3, 0, -1); };
    // The second request names kind 1 and no map. Name, id and key are empty because the context
    // is reset before each case.
    const std::string back = "requestTransfer 1 0 0 -3 \"\" " + kZero16 + " " + kZero16 + " -1";
    const std::string failed = "0x1000010f 9 " + key7 + " 3";
    // In the third case the login server reports success, but map 877 lies beyond the table, so
    // the event carries 26 in place of the reply's 0 and no connect is made.
    const Case cases[] = {
        {"success in a town: town flag 1 and the play flag", play, 0, town,
         {"gameConnect 11 " + std::to_string(town) + " " + key7 + " 42 606 1"},
         {"0x1000010e " + std::to_string(town) + " 0 1"}, {}},
        {"success elsewhere: town flag 0", transfer, 0, field,
         {"gameConnect 11 " + std::to_string(field) + " " + key7 + " 42 606 0"},
         {"0x1000010e " + std::to_string(field) + " 0 1"}, {}},
        {"a map beyond the table", play, 0, 877, {}, {"0x1000010f 26 " + key7 + " 3"},
         {"MsCliGame: map 877 is beyond the map table"}},
        {"20 after a transfer: back to server kind 1", transfer, 20, 5, {back}, {}, {}},
        {"20 after a redirect to a map", redirectToMap, 20, 5, {back}, {}, {}},
        {"20 after a redirect without a map", redirectNoMap, 20, 5, {}, {"0x1000010f 20 " + key7 + " 3"}, {}},
        {"20 after play", play, 20, 5, {}, {"0x1000010f 20 " + key7 + " 3"}, {}},
        {"cancelled", play, 1, 5, {}, {}, {}},
        {"an error", play, 9, 5, {}, {failed}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsCliContextReset();
        // A marker value: 606 must turn up as the fifth field of gameConnect, just before the play
        // flag.
        Neighbours::s_guildWord = 606;
        c.request();
        calls.Take();
        // The cancel bit is set by hand so that the exact comparison at the end proves each
        // outcome clears it, even the one that sends a new request.
        M()->connectionState |= MSCLI_CONN_CANCEL_TRANSFER;
        Reply(c.result, 11, c.map, 3, 0x77, 42);
        EXPECT_EQ(calls.Take(), c.calls);
        EXPECT_EQ(events.Take(), c.events);
        EXPECT_EQ(log.Take(), c.log);
        // The expected state follows from the case: a good result with a map in the table means
        // connecting, a call without that means a second request, anything else means 0. For 20
        // after a transfer the calls hold one request, so MSCLI_CONN_REQUEST alone must be set.
        const bool connecting = c.result == 0 && c.map < CONST_MISSION_COUNT;
        const bool again = !c.calls.empty() && !connecting;
        EXPECT_EQ(M()->connectionState, (connecting ? MSCLI_CONN_CONNECTING : 0u) | (again ? MSCLI_CONN_REQUEST : 0u));
    }
}

TEST_F(Conn, CancelledReplyChangesOnlyBits2And9) {
    // With every bit set beforehand, a handler that cleared one bit too many would show.
    M()->connectionState = 0xFFFFFFFF;
    Reply(1, 1, 5, 0, 0, 0);
    EXPECT_EQ(M()->connectionState, 0xFFFFFFFF & ~(MSCLI_CONN_CANCEL_TRANSFER | MSCLI_CONN_REQUEST));
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(events.Take(), Lines{});
}

TEST_F(Conn, ConnectResultJoinsOnceAndRunsTheMapEnterStep) {
    // A loaded map and an announcement for the town make the connect below a move to the same map,
    // which the second field of its event reports as 1.
    Neighbours::s_mapLoaded = 1;
    Feed(Announce(1, TownMap(), 0, 1, 1, 0));
    u8 key[24];
    std::memset(key, 0x11, sizeof key);
    MsCliGameRedirectConnect(5, TownMap(), 1, key, 6, 0, 0);
    EXPECT_EQ(events.Take(), Lines{"0x1000010e " + std::to_string(TownMap()) + " 1 0"}) << "same map";
    EXPECT_EQ(MsCliIsConnecting(), 1u);
    ConnectResult(0, 0x22);
    EXPECT_EQ(MsCliIsInGame(), 1u);
    EXPECT_EQ(M()->connectionState & (MSCLI_CONN_CONNECTING | MSCLI_CONN_CONNECTED), MSCLI_CONN_CONNECTED);
    EXPECT_EQ(events.Take(), Lines{"0x1000010f 0 " + std::string(48, '2') + " 0"});
    // guildForgetOwn and skillIcons belong to joining: the first comes back with each successful
    // join, the second does not return after a rejoin.
    EXPECT_EQ(calls.Take(), (Lines{"gameConnect 5 " + std::to_string(TownMap()) + " " + Hex(key, 24) + " 6 0 0",
                                   "guildForgetOwn", "skillIcons"}));
    // A second success while in game is the layer's mistake: dropped.
    ConnectResult(0, 0);
    // The log has not been taken before, so it covers the first success too; a single line for 149
    // means the dropped result did not repeat the step.
    EXPECT_EQ(log.Take(), (Lines{"MsCliMsg: no game connection for message 149",
                                 "MsCliGame: connect result while in game dropped"}))
        << "the map-enter step ran once";
    EXPECT_EQ(events.Take(), Lines{});
    // Closed, then joined again: the icons are built only once per context.
    Closed(1);
    EXPECT_EQ(MsCliIsInGame(), 0u);
    MsCliGameRedirectConnect(5, 5, 0, key, 6, 0, 0);
    ConnectResult(0, 0);
    Lines got = calls.Take();
    EXPECT_EQ(std::count(got.begin(), got.end(), "skillIcons"), 0) << ::testing::PrintToString(got);
    EXPECT_EQ(std::count(got.begin(), got.end(), "guildForgetOwn"), 1);
    // A failed connect reports and still marks the step connected.
    MsCliContextReset();
    events.Take();
    MsCliGameRedirectConnect(5, 5, 0, key, 6, 0, 1);
    // MSCLI_CONN_CONNECTED tells that the attempt is over, not that it worked: result 12 sets it
    // while MsCliIsInGame stays 0. Code that needs a live stay must ask the latter.
    ConnectResult(12, 0x33);
    EXPECT_EQ(MsCliIsInGame(), 0u);
    EXPECT_EQ(M()->connectionState, MSCLI_CONN_CONNECTED);
    EXPECT_EQ(events.Take(), (Lines{"0x1000010e 5 0 1", "0x1000010f 12 " + std::string(48, '3') + " 0"}));
}

TEST_F(Conn, RedirectWhileConnectingWaitsForTheResult) {
    const u32 town = TownMap();
    u8 key[24] = {};
    MsCliGameRedirectConnect(1, 5, 0, key, 2, 1, 1);
    calls.Take();
    events.Take();
    // The region takes effect at once, while the connect is held back until the running attempt
    // has its result.
    Feed(Redirect(0x44, 9, 0xFD, town, 1, 10));  // region -3
    EXPECT_EQ(calls.Take(), Lines{"region -3"}) << "no connect before the result";
    EXPECT_EQ(M()->connectionState & MSCLI_CONN_REDIRECT_WAITING, MSCLI_CONN_REDIRECT_WAITING);
    ConnectResult(0, 0);
    // The first connection is still joined in full before the waiting target is used, so the join
    // calls precede the new connect.
    EXPECT_EQ(calls.Take(), (Lines{"guildForgetOwn", "skillIcons",
                                   "gameConnect 9 " + std::to_string(town) + " " + std::string(48, '4') + " 10 0 0"}));
    EXPECT_EQ(M()->connectionState & (MSCLI_CONN_REDIRECT_WAITING | MSCLI_CONN_CONNECTED | MSCLI_CONN_CONNECTING),
              MSCLI_CONN_CONNECTING)
        << "the waiting target instead of the map-enter step";
    EXPECT_EQ(M()->conn.town, 1u);
    // The finished attempt is reported before the next one is announced; listeners see the two in
    // that order.
    EXPECT_EQ(events.Take(), (Lines{"0x1000010f 0 " + kZero24 + " 0", "0x1000010e " + std::to_string(town) + " 0 1"}));

    // Not connecting: at once, with the region as a signed byte.
    MsCliContextReset();
    Feed(Redirect(0x55, 3, 4, 5, 0, 6));
    EXPECT_EQ(calls.Take(), (Lines{"region 4", "gameConnect 3 5 " + std::string(48, '5') + " 6 0 0"}));
    events.Take();
    // Map ids beyond the table stop before the region changes.
    Feed(Redirect(0x55, 3, 4, 877, 0, 6));
    // No region call appears, so the map is checked before anything is changed.
    EXPECT_EQ(calls.Take(), Lines{});
    log.Take();
}

TEST_F(Conn, ErrorRedirectAsksForTheMapsServerKind) {
    const u32 town = TownMap(), field = FieldMap();
    // Answers kind 4 when its first argument is set and 17 otherwise. Since 17 is above the
    // highest kind a request may carry, the field map must end in a log line instead of a request.
    calls.table.serverKind = [](u32 t, u32) { return t ? 4u : 17u; };
    Feed(Wire().Id(400).U16(town));
    EXPECT_EQ(calls.Take(), Lines{"requestTransfer 4 " + std::to_string(town) + " 0 -3 \"\" " + kZero16 + " " +
                                  kZero16 + " -1"});
    Feed(Wire().Id(400).U16(field));
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(log.Take(), Lines{"OnErrorRedirect: ms" + std::to_string(field) + " mp0"});
}

// Cancelling the connect is tied to a pending attempt and done once, by the cancel-connect bit;
// the disconnect is sent on each call, even with nothing pending.
TEST_F(Conn, CancelConnectCancelsOnceAndClosesEveryTime) {
    u8 key[24] = {};
    MsCliCancelConnect();
    EXPECT_EQ(calls.Take(), Lines{"gameDisconnect"}) << "nothing to cancel";
    MsCliGameRedirectConnect(1, 5, 0, key, 2, 0, 1);
    calls.Take();
    MsCliCancelConnect();
    MsCliCancelConnect();
    EXPECT_EQ(calls.Take(), (Lines{"cancel 16", "gameDisconnect", "gameDisconnect"}));

    MsCliContextReset();
    MsCliRequestPlay(0);
    // Both a request and a connect are now pending, so one MsCliCancelRequests has two things to
    // cancel, 15 for the request and 16 for the connect. Unlike MsCliCancelConnect it sends no
    // disconnect.
    MsCliGameRedirectConnect(1, 5, 0, key, 2, 0, 1);
    calls.Take();
    MsCliCancelRequests();
    MsCliCancelRequests();
    EXPECT_EQ(calls.Take(), (Lines{"cancel 15", "cancel 16"}));
    // Result 1 is the answer to a cancel. Without both results the bits would stay set and the
    // next cancel would be swallowed; afterwards 15 goes out again, and 16 does not because no
    // connect is pending.
    ConnectResult(1, 0);
    Reply(1, 0, 0, 0, 0, 0);
    MsCliRequestPlay(0);
    MsCliCancelRequests();
    EXPECT_EQ(calls.Take(), (Lines{"requestPlay", "cancel 15"})) << "the results cleared the cancel bits";
}

TEST_F(Conn, ResumeRecordFollowsTheWriterAndTheLostTownConnection) {
    const u8 id[16] = {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xCF};
    MsCliSetCharacterId(id);
    InTown(0x5A);
    // Message 397 both writes the first record and starts the timer that refreshes it.
    Feed(Signal(397));
    EXPECT_EQ(calls.Take(), Lines{"timerStart"});
    const std::string town = std::to_string(TownMap());
    std::string key5a;
    for (u32 i = 0; i < 24; ++i)
        key5a += "5a";
    const std::string fields = "version=1 build=" + std::to_string(AppGetBuildId()) + " server=77 map=" + town +
                               " town=1 key=" + key5a + " value=88 flag=1 character=" + Hex(id, 16);
    EXPECT_EQ(ReadBack(), fields + " minutes=13000000 crc=ok");
    // The timer writes the time again.
    Clock::s_minutes += 3;
    // Each firing rewrites the record with the current minute and starts the timer anew, so just
    // the minutes differ in the read below.
    MsCliOnResumeTimer();
    EXPECT_EQ(calls.Take(), Lines{"timerStart"});
    EXPECT_EQ(ReadBack(), fields + " minutes=13000003 crc=ok");
    // Lost: kept, the timer stops, the stay ends.
    Closed(7);
    EXPECT_EQ(MsCliIsInGame(), 0u);
    EXPECT_EQ(Stored().size(), MSCLI_RESUME_BYTES);
    EXPECT_EQ(events.Take(), Lines{"0x1000010d 7"});
    Lines got = calls.Take();
    ASSERT_FALSE(got.empty());
    // The timer must stop before the rest of the leave work, or it could write a record for a stay
    // that is ending.
    EXPECT_EQ(got.front(), "timerStop");
    // The record belongs to one character: all 16 id bytes count, and another id gets 0.
    EXPECT_EQ(MsCliSavedRecordMatches(id), 1u);
    u8 other[16] = {};
    EXPECT_EQ(MsCliSavedRecordMatches(other), 0u);
    u8 saved[24];
    MsCliGetSavedConnectKey(saved);
    EXPECT_EQ(Hex(saved, 24), key5a);
    // Resumed within ten minutes, with the broadcast flag 0.
    Clock::s_minutes += 10;
    EXPECT_EQ(MsCliResume(), 1u);
    // The saved flag 1 returns as the last gameConnect field, and the guild state is reset before
    // connecting.
    EXPECT_EQ(calls.Take(), (Lines{"guildReset", "gameConnect 77 " + town + " " + key5a + " 88 0 1"}));
    EXPECT_EQ(events.Take(), Lines{"0x1000010e " + town + " 0 0"});
}

// Checks one record at a time through both readers, the saved-key query and the resume itself,
// which must agree on what is valid.
TEST_F(Conn, ResumeRecordValidity) {
    const u32 now = Clock::s_minutes;
    const std::string build = std::to_string(AppGetBuildId());
    const std::string common = " --server 3 --map 5 --town 1 --key " + std::string(48, 'e') + " --value 4 --flag 0";
    struct Case {
        const char* name;
        std::string args;
        bool valid;
    };
    // The age runs from 0 to 10 minutes inclusive, and a record one minute ahead of the clock is
    // refused. Sizes 72 and 74 are each one byte off, so the full record is 73 bytes.
    const Case cases[] = {
        {"written now", "--build " + build + " --minutes " + std::to_string(now), true},
        {"ten minutes old", "--build " + build + " --minutes " + std::to_string(now - 10), true},
        {"eleven minutes old", "--build " + build + " --minutes " + std::to_string(now - 11), false},
        {"from the future", "--build " + build + " --minutes " + std::to_string(now + 1), false},
        {"another build", "--build " + std::to_string(AppGetBuildId() + 1) + " --minutes " + std::to_string(now),
         false},
        {"a wrong CRC", "--build " + build + " --minutes " + std::to_string(now) + " --crc 1", false},
        {"version 2", "--build " + build + " --minutes " + std::to_string(now) + " --version 2", false},
        {"one byte short", "--build " + build + " --minutes " + std::to_string(now) + " --size 72", false},
        {"one byte long", "--build " + build + " --minutes " + std::to_string(now) + " --size 74", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store(Written(c.args + common));
        // Left unset on purpose of the check: the query must write all 24 bytes, zeros included,
        // when the record is invalid.
        u8 key[24];
        MsCliGetSavedConnectKey(key);
        EXPECT_EQ(Hex(key, 24), c.valid ? std::string(48, 'e') : kZero24);
        EXPECT_EQ(MsCliResume(), c.valid ? 1u : 0u);
        EXPECT_EQ(calls.Take(), c.valid ? (Lines{"guildReset", "gameConnect 3 5 " + std::string(48, 'e') + " 4 0 0"})
                                        : Lines{});
        events.Take();
        // A valid case leaves the client connecting, which must not carry over to the next case.
        MsCliContextReset();
    }
    MsCliDeleteSavedRecord();
    EXPECT_EQ(MsCliResume(), 0u) << "no record";
}

TEST_F(Conn, NoRecordForAFieldMapOrAfterMessage392) {
    struct Case {
        const char* name;
        bool town, from392;
        u32 reason;
        bool kept;
    };
    // The record survives a close when three things hold: a town, no message 392 during the stay,
    // and close reason 7. Each of the last three rows breaks one of them.
    const Case cases[] = {
        {"town, lost", true, false, 7, true},
        {"town, closed otherwise", true, false, 1, false},
        {"field map", false, false, 7, false},
        {"town after 392", true, true, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with a full-size old record means that a size of 0 later shows a removal, not
        // merely that nothing was written.
        Store(std::string(MSCLI_RESUME_BYTES, 'x'));  // an old record goes either way
        u8 key[24] = {};
        MsCliGameRedirectConnect(1, c.town ? TownMap() : FieldMap(), c.town ? 1 : 0, key, 2, 0, 1);
        ConnectResult(0, 0);
        if (c.from392)
            Feed(Signal(392));
        Feed(Signal(397));
        EXPECT_EQ(Stored().size(), c.town && !c.from392 ? MSCLI_RESUME_BYTES : 0u) << "written on 397 only in a town";
        // Closing also readies the next case, as there is no context reset in this loop and a
        // connect result while in game is dropped.
        Closed(c.reason);
        EXPECT_EQ(Stored().size(), c.kept ? MSCLI_RESUME_BYTES : 0u);
        calls.Take();
        events.Take();
    }
}

TEST_F(Conn, NotificationsOfOtherCodesOrBadSizesAreIgnored) {
    // Both pending bits are set because an accepted 29 or 30 would clear one of them; their
    // survival shows that nothing was handled.
    M()->connectionState = MSCLI_CONN_REQUEST | MSCLI_CONN_CONNECTING;
    const u32 word = 0;
    Notify(38, &word, 4);
    Notify(29, &word, 4);
    Notify(30, &word, 4);
    Notify(31, nullptr, 0);
    // A record whose size word disagrees with the event.
    u8 payload[12 + 84] = {};
    // The head claims 200 bytes of data while the event carries 84, so trusting the head would
    // read past the payload.
    const u32 head[3] = {29, 0, 200};
    std::memcpy(payload, head, 12);
    u32 stop = 0;
    EvtCallRecord call{EVT_MODE_LIVE, EvtIdPost, sizeof payload, &stop, nullptr, nullptr};
    MsCliOnGameNotify(&call, payload);
    EXPECT_EQ(M()->connectionState, MSCLI_CONN_REQUEST | MSCLI_CONN_CONNECTING);
    // Four lines for five notifications: the short 29, the short 30, the empty 31 and the wrong
    // size word are logged, while code 38 is passed over in silence.
    EXPECT_EQ(log.Take().size(), 4u);
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(events.Take(), Lines{});
}

}  // namespace MsCliConnTest
