// The account, character, preferences and store requests against the
// independent loopback login server (tools/login/login_server.py).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/crypt/QrxEncrypt.h"
#include "Net/Login/GcReq.h"
#include "tests/Net/Login/PeerUtil.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace requesttest {

namespace {

using peer::Posted;
using peer::Server;
using peer::Session;

// Copies a posted payload into a zeroed T. A null pointer or a wrong size is recorded as a
// failure, but the function still returns: the copy stops at the smaller of the two sizes, so a
// short payload leaves the tail of T at zero and a long one is cut off. T must be a plain layout
// that memcpy may fill.
template <class T>
T Block(const Posted* p) {
    T r{};
    EXPECT_NE(p, nullptr);
    if (p) {
        EXPECT_EQ(p->data.size(), sizeof r);
        std::memcpy(&r, p->data.data(), std::min(sizeof r, p->data.size()));
    }
    return r;
}

// Reads just the leading u32 of a payload, so it serves result structs of different types as long
// as the result comes first. It starts at ~0u, so a missing or too short payload cannot pass for
// 0, the value these tests take as success.
u32 ResultOf(const Posted* p) {
    u32 r = ~0u;
    EXPECT_NE(p, nullptr);
    if (p && p->data.size() >= 4)
        std::memcpy(&r, p->data.data(), 4);
    return r;
}

// A plain substring search, so a line may be given by its beginning: "create character Tarn Vell
// 5" matches whatever follows it. The transcript is fetched again on each call.
bool Has(const Server& server, const std::string& line) {
    return server.Transcript().find(line) != std::string::npos;
}

// A session logged in as the server's test account.
struct LoggedIn {
    // The order of these two members matters: session is built from server.port, and members are
    // initialised in the order they are declared. Destruction runs the other way, so the session
    // ends while its server still exists.
    Server server;
    Session session;
    GcLoginResult login{};
    explicit LoggedIn(const std::string& switches = "") : server(switches), session(server.port) {
        GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
        login = peer::LoginResult(session.RunUntil(GC_EVENT_LOGIN));
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // failed login is therefore recorded here and the test body still runs.
        EXPECT_EQ(login.result, 0u) << server.Transcript();
    }
    // The pointer goes straight to Block or ResultOf, which check it for null. Two runs for the
    // same event are expected to give successive posts, as the friend request test relies on.
    const Posted* Run(u32 event) { return session.RunUntil(event); }
};

// Runs the account requests one after another on a single session, waiting for each reply before
// building the next request. Where a request changes something, a second read or the transcript
// shows that the server took it.
TEST(Requests, AccountRequestsRoundTrip) {
    LoggedIn s("--matrix 0,80,40");
    // The login brought the marker block (a matrix-card challenge) and the
    // server's preferences.
    EXPECT_EQ(s.login.marker, 1u);
    // The second and third cells of the --matrix switch sit four bytes apart, 80 at offset 4 and
    // 40 at offset 8. The first cell is 0, which a zeroed block would hold too, so marker is what
    // shows that the challenge arrived.
    EXPECT_EQ(s.login.extraBytes[4], 80);
    EXPECT_EQ(s.login.extraBytes[8], 40);

    GcGetAccountDetails();
    auto details = Block<GcAccountDetailsResult>(s.Run(GC_EVENT_GET_DETAILS));
    EXPECT_EQ(details.result, 0u);
    EXPECT_EQ(std::u16string(details.details.t3), u"Harbour Road 1");
    GcSetAccountDetails(u"Bea", u"Lind", u"Mill Lane 4", u"Southby", u"SB2", u"Eastmarch", u"Isles");
    EXPECT_EQ(ResultOf(s.Run(GC_EVENT_SET_DETAILS)), 0u);
    // Reading the details back shows that the change was stored and not just acknowledged. The
    // first and last of the seven texts are compared, so a shift in their order would show at
    // either end.
    GcGetAccountDetails();
    details = Block<GcAccountDetailsResult>(s.Run(GC_EVENT_GET_DETAILS));
    EXPECT_EQ(std::u16string(details.details.t1), u"Bea");
    EXPECT_EQ(std::u16string(details.details.t7), u"Isles");

    GcRequestValidation();
    EXPECT_EQ(ResultOf(s.Run(GC_EVENT_VALIDATION)), 0u);
    GcSendAccountText(u"please call back");
    const auto text = Block<GcText64Result>(s.Run(GC_EVENT_ACCOUNT_TEXT));
    // The text is checked in both directions: here as the reply brought it back, and below as the
    // server wrote it down.
    EXPECT_EQ(std::u16string(text.text), u"please call back");
    EXPECT_TRUE(Has(s.server, "account text please call back"));

    GcGetContentList();
    const auto list = Block<GcContentListResult>(s.Run(GC_EVENT_CONTENT_LIST));
    EXPECT_EQ(list.value, 40u);
    // ASSERT stops the test here if the count is wrong, since the last of the three entries is
    // indexed next.
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.entries[2][0], 5u);
    EXPECT_EQ(list.entries[2][1], 6u);

    GcRequest25();
    EXPECT_EQ(Block<GcValueResult>(s.Run(GC_EVENT_REQUEST_25)).value, 99u);
    // The card's cells 0, 80 and 40 hold 11, 71 and 91.
    for (const auto& [code, result] : {std::pair{u"117191", 0u}, std::pair{u"123456", 5u}}) {
        // The right code is the three cells written one after the other in challenge order: 11, 71
        // and 91 give 117191. The second code fits none of them and has to come back as 5, so the
        // result cannot be a constant 0.
        GcSendLoginCode(code);
        EXPECT_EQ(ResultOf(s.Run(GC_EVENT_LOGIN_CODE)), result);
    }
    EXPECT_EQ(GcSendLoginByte(7), 0);
    GcSendStatus(3);
    // The login byte and the status are sent without waiting for an event. Neither may stay behind
    // as a pending request, and the requests before them have been completed.
    ASSERT_EQ(GcPendingCount(), 0u);
}

// GcRelogin takes no arguments and uses the credentials the layer holds. Each change is therefore
// followed by a relogin, which succeeds only if the layer has replaced its own copy together with
// the server's.
TEST(Requests, CredentialChangesKeepReloginWorking) {
    LoggedIn s;
    // A wrong current password is refused by the server's digest check.
    GcChangePassword(u"wrong horse", u"battery staple");
    // The refusal comes first, while "correct horse" is still the password. The next call passes
    // that password and succeeds, which shows that the refused change altered nothing.
    EXPECT_EQ(Block<GcText64Result>(s.Run(GC_EVENT_CHANGE_PASSWORD)).result, 5u);

    GcChangePassword(u"correct horse", u"battery staple");
    const auto pw = Block<GcText64Result>(s.Run(GC_EVENT_CHANGE_PASSWORD));
    EXPECT_EQ(pw.result, 0u);
    // The reply's text is the account name, not the password that was sent.
    EXPECT_EQ(std::u16string(pw.text), u"tester@example.com");
    GcRelogin();
    EXPECT_EQ(peer::LoginResult(s.Run(GC_EVENT_LOGIN)).result, 0u) << s.server.Transcript();

    // The account status of the login is 2, so the new e-mail becomes the name.
    GcChangeEmail(u"New@Example.com", u"battery staple");
    const auto mail = Block<GcChangeEmailResult>(s.Run(GC_EVENT_CHANGE_EMAIL));
    EXPECT_EQ(mail.result, 0u);
    EXPECT_EQ(std::u16string(mail.email), u"new@example.com");
    char16_t name[64];
    GcGetAccountName(name, 64);
    EXPECT_EQ(std::u16string(name), u"new@example.com");
    EXPECT_TRUE(Has(s.server, "changed new@example.com"));
    // By now both the name and the password differ from those LoggedIn used, so this login needs
    // the two updates together.
    GcRelogin();
    const GcLoginResult again = peer::LoginResult(s.Run(GC_EVENT_LOGIN));
    EXPECT_EQ(again.result, 0u) << s.server.Transcript();
    EXPECT_EQ(std::u16string(again.accountName), u"new@example.com");
}

// The two setters run before LoggedIn exists, so the layer has to hold their values until it has a
// connection. The calls made after the login test the other path, where a change goes out at once.
TEST(Requests, LanguageSystemValueAndCancelByKind) {
    // Set before the layer starts: sent after the key exchange.
    GcAuthSetLanguage(3);
    GcAuthSetSystemValue(7);
    LoggedIn s;
    GcAuthSetLanguage(4);
    GcAuthSetLanguage(4);   // unchanged: not sent again
    GcAuthSetLanguage(11);  // not a text language
    GcGetAccountDetails();
    // The cancel comes before the reply has been waited for. The request still posts its event,
    // now with result 1, so a caller waiting for it is not left without an answer.
    GcCancelRequests(0x0A);
    EXPECT_EQ(Block<GcAccountDetailsResult>(s.Run(GC_EVENT_GET_DETAILS)).result, 1u);
    // A second request shows that the connection outlives the cancel. Its round trip also gives
    // the server time to read the language messages sent earlier, before the transcript is taken.
    GcRequest25();
    EXPECT_EQ(Block<GcValueResult>(s.Run(GC_EVENT_REQUEST_25)).value, 99u);
    const std::string t = s.server.Transcript();
    EXPECT_TRUE(Has(s.server, "language 3")) << t;
    EXPECT_TRUE(Has(s.server, "version 0 7")) << t;
    // The first and last positions are equal when the line occurs once, but also when it is
    // missing and both are npos. The next check rules out the second case, so together they mean
    // exactly once.
    EXPECT_EQ(t.find("language 4"), t.rfind("language 4")) << t;
    EXPECT_NE(t.find("language 4"), std::string::npos) << t;
    EXPECT_FALSE(Has(s.server, "language 11")) << t;
}

// Uses a bare server and session instead of LoggedIn, because the account has to be created before
// anything can log in with it.
TEST(Requests, CreateAccountThenLogIn) {
    Server server("");
    Session s(server.port);
    GcCreateAccount(u"Fresh@Example.com", u"open sesame", u"invite-42");
    const auto made = Block<GcCreateAccountResult>(s.RunUntil(GC_EVENT_CREATE_ACCOUNT));
    EXPECT_EQ(made.result, 0u) << server.Transcript();
    EXPECT_EQ(std::u16string(made.accountName), u"fresh@example.com");
    EXPECT_EQ(made.territory, 5);
    EXPECT_EQ(made.address.addr, 0x0100007Fu);
    // Logs in with the lower-case name that the creation reply returned, not with the spelling
    // that was passed in.
    GcLogin(u"fresh@example.com", u"open sesame", nullptr, nullptr);
    EXPECT_EQ(peer::LoginResult(s.RunUntil(GC_EVENT_LOGIN)).result, 0u) << server.Transcript();
    EXPECT_EQ(GcCharacterCount(), 0u);
}

// Two ticket logins on one session: a refused one first, then a good one. The refusal must leave
// the session able to try again.
TEST(Requests, TicketLoginSendsThePortalForm) {
    Server server("");
    Session s(server.port);
    u8 user[16], ticket[16];
    // The two arrays share no byte value: user runs from B0 to BF and ticket from 00 to 0F. The
    // b0b1b2b3 expected in the transcript can therefore come from user alone.
    for (u8 i = 0; i < 16; ++i)
        user[i] = u8(0xB0 + i), ticket[i] = i;
    // Passes user in the place of the ticket as well, so the ticket is the wrong one and the
    // answer is 5. The next call differs in the ticket, the flag and the character name.
    GcLoginWithTicket(user, user, false, nullptr, u"Portal@Example.com", u"");
    EXPECT_EQ(peer::LoginResult(s.RunUntil(GC_EVENT_LOGIN)).result, 5u);
    GcLoginWithTicket(user, ticket, true, u"Mira Tosk", u"Portal@Example.com", u"");
    const GcLoginResult r = peer::LoginResult(s.RunUntil(GC_EVENT_LOGIN));
    EXPECT_EQ(r.result, 0u) << server.Transcript();
    EXPECT_EQ(std::u16string(r.accountName), u"portal@example.com");
    EXPECT_TRUE(Has(server, "login 56 ticket b0b1b2b3 Mira Tosk"));
}

// GcStorePreferences compares the new data with the copy it holds and sends only a difference. The
// test tells the outcomes apart by return value and pending count: 1 with nothing pending means
// already stored, 0 means refused.
TEST(Requests, StoredPreferencesUploadOnlyWhatChanged) {
    LoggedIn s;
    // State 0 means that the server's copy is there, and it came with the login. ASSERT is used
    // because the comparisons that follow are pointless without it.
    ASSERT_EQ(GcGetStoredPreferencesState(), 0);
    std::vector<u8> copy;
    ASSERT_EQ(GcGetStoredPreferences(&copy), 8u);
    EXPECT_EQ(std::string(copy.begin(), copy.end()), "prefs-v1");
    // Equal to the server's copy: nothing is sent.
    EXPECT_EQ(GcStorePreferences(8, "prefs-v1"), 1u);
    EXPECT_EQ(GcPendingCount(), 0u);
    // Two chunks, reassembled by the server.
    std::vector<u8> data(700);
    // The product wraps at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3. Neighbouring bytes
    // differ, so a lost or repeated byte at the seam between the chunks changes the hex text
    // below.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = u8(i * 7);
    EXPECT_EQ(GcStorePreferences(u32(data.size()), data.data()), 1u);
    EXPECT_EQ(ResultOf(s.Run(GC_EVENT_STORE_PREFS)), 0u);
    std::string hex;
    // Writes two lower-case digits for each byte, high half first, to match the transcript: 7
    // becomes "07" and 252 becomes "fc".
    for (u8 b : data)
        hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_TRUE(Has(s.server, "prefs 700 " + hex));
    // Storing the same 700 bytes again sends nothing, which shows that the successful upload
    // became the new copy to compare with.
    EXPECT_EQ(GcStorePreferences(u32(data.size()), data.data()), 1u);
    EXPECT_EQ(GcPendingCount(), 0u);
    // A new session refuses until the server sends its copy again.
    GcClearSession();
    // The return value is 0 here although "abc" differs from the last upload. Without the server's
    // copy there is nothing to compare with, so nothing may be queued either.
    EXPECT_EQ(GcStorePreferences(3, "abc"), 0u);
    EXPECT_EQ(GcPendingCount(), 0u);
}

TEST(Requests, FailedPreferencesUploadIsRetriedWithTheSameData) {
    LoggedIn s("--fail 33:9");
    // Two equal rounds are the point of the test. If a failed upload were kept as the server's
    // copy, the second call would find no difference, send nothing, and the event would never
    // come.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(GcStorePreferences(3, "abc"), 1u);
        EXPECT_EQ(ResultOf(s.Run(GC_EVENT_STORE_PREFS)), 9u);
        // The state takes over the server's failure code, yet the next round is still accepted
        // with 1.
        EXPECT_EQ(GcGetStoredPreferencesState(), 9);
    }
    const std::string t = s.server.Transcript();
    // Different first and last positions mean that the line is there at least twice, once for each
    // upload. A single line would give equal positions, and so would none.
    EXPECT_NE(t.find("failing 33"), t.rfind("failing 33")) << t;
}

// The layer keeps its own character list and updates it when a request succeeds. After each reply
// the test looks the list up by name and does not ask the server for a new one.
TEST(Requests, CharacterRequestsKeepTheListInStep) {
    LoggedIn s;
    // Only the first two bytes are set and the other fourteen are zero. The lookup below checks
    // the second one, 0x45.
    const u8 id[16] = {0x44, 0x45};
    const u8 looks[5] = {9, 8, 7, 6, 5};
    GcCreateCharacter(u"Tarn Vell", id, sizeof looks, looks);
    const auto made = Block<GcCreateCharacterResult>(s.Run(GC_EVENT_CREATE_CHARACTER));
    EXPECT_EQ(made.result, 0u);
    EXPECT_TRUE(Has(s.server, "create character Tarn Vell 5"));
    GcCharacter c;
    // The new entry must carry the id and looks given in the request, so the lookup checks its
    // size, one id byte and the last data byte.
    ASSERT_EQ(GcFindCharacter(u"Tarn Vell", &c), 1u);
    EXPECT_EQ(c.dataSize, 5u);
    EXPECT_EQ(c.id[1], 0x45);
    EXPECT_EQ(c.data[4], 5);

    GcRenameCharacter(u"Tarn Vell", u"Tarn Hollow");
    EXPECT_EQ(Block<GcRenameResult>(s.Run(GC_EVENT_RENAME_CHARACTER)).result, 0u);
    // The second rename starts from the name the first one set, so it can only work if that one
    // took effect. Afterwards the middle name must be gone from the list and the last one present.
    GcRenameCharacter2(u"Tarn Hollow", u"Tarn Deep");
    const auto renamed = Block<GcRenameResult>(s.Run(GC_EVENT_RENAME_CHARACTER2));
    EXPECT_EQ(std::u16string(renamed.oldName), u"Tarn Hollow");
    EXPECT_EQ(GcFindCharacter(u"Tarn Hollow", &c), 0u);
    EXPECT_EQ(GcFindCharacter(u"Tarn Deep", &c), 1u);
    EXPECT_TRUE(Has(s.server, "rename 55 Tarn Hollow Tarn Deep"));

    // Deleting the current character clears it; one the list lacks is added.
    ASSERT_EQ(GcFindCharacter(nullptr, &c), 1u);
    EXPECT_EQ(std::u16string(c.name), u"Aldo Brenn");
    GcDeleteCharacter(u"Aldo Brenn");
    EXPECT_EQ(Block<GcNameResult>(s.Run(GC_EVENT_DELETE_CHARACTER)).result, 0u);
    // A null name asks for the current character, which the deletion has cleared. GcIsLoggedIn
    // then reports 0 as well, although the session goes on serving requests below.
    EXPECT_EQ(GcFindCharacter(nullptr, &c), 0u);
    EXPECT_EQ(GcIsLoggedIn(), 0u);
    // Deletion does not remove the entry: it can still be found by name, with 3600 in its state.
    ASSERT_EQ(GcFindCharacter(u"Aldo Brenn", &c), 1u);
    EXPECT_EQ(c.state, 3600u);
    // Taken after the first deletion, so that the rise by one comes from "Nobody Here" alone.
    const u32 before = GcCharacterCount();
    GcDeleteCharacter(u"Nobody Here");
    EXPECT_EQ(Block<GcNameResult>(s.Run(GC_EVENT_DELETE_CHARACTER)).result, 0u);
    EXPECT_EQ(GcCharacterCount(), before + 1);
    ASSERT_EQ(GcFindCharacter(u"Nobody Here", &c), 1u);
    EXPECT_EQ(c.state, 3600u);

    GcSelectCharacter(u"Mira Tosk");
    const auto sel = Block<GcSelectResult>(s.Run(GC_EVENT_SELECT_CHARACTER));
    EXPECT_EQ(sel.result, 0u) << s.server.Transcript();
    // The reply to a selection carries the character's id together with the territory and address
    // to go to. One value of each is compared.
    EXPECT_EQ(sel.characterId[0], 0xE7);
    EXPECT_EQ(sel.territory, 31);
    EXPECT_EQ(sel.address.port, 9112);
}

TEST(Requests, DistrictsTravelHomeAndFriends) {
    LoggedIn s;
    GcQueryDistricts(1, 2, 3);
    const auto d = Block<GcDistrictResult>(s.Run(GC_EVENT_DISTRICTS));
    EXPECT_EQ(d.result, 0u);
    EXPECT_TRUE(Has(s.server, "districts 1 3 2"));  // a, c, b on the wire
    // These two counts make up 5 + 7 = 12 of the total of 16 checked below.
    EXPECT_EQ(d.counts[0], 5u);
    EXPECT_EQ(d.counts[3], 7u);
    // The index 12 is out of range: it only raises the total.
    EXPECT_EQ(d.total, 16u);

    GcSetCurrentRegion(21);
    // The negative region is ignored and 21 stays. The travel request takes no argument, and its
    // transcript line ends in that same 21.
    GcSetCurrentRegion(-3);
    EXPECT_EQ(GcGetCurrentRegion(), 21);
    GcTravelHome();
    EXPECT_EQ(Block<GcTravelResult>(s.Run(GC_EVENT_TRAVEL)).result, 0u);
    EXPECT_TRUE(Has(s.server, "travel 41 11 21")) << s.server.Transcript();

    // The server's notice while the request waits, then the completion.
    GcFriendRequest2(u"Mira Tosk", u"Aldo Brenn", 6);
    // One friend request brings two events with the same code. They are told apart by order: the
    // first has an empty firstName, the second carries the value 6 from the request and the name
    // in capitals.
    const auto first = Block<GcFriendResult>(s.Run(GC_EVENT_FRIEND));
    EXPECT_EQ(first.result, 0u);
    EXPECT_EQ(first.firstName[0], 0);
    EXPECT_EQ(std::u16string(first.name), u"Mira Tosk");
    const auto done = Block<GcFriendResult>(s.Run(GC_EVENT_FRIEND));
    EXPECT_EQ(done.value, 6u);
    EXPECT_EQ(std::u16string(done.firstName), u"MIRA TOSK");
    EXPECT_TRUE(Has(s.server, "friend 26 6 Mira Tosk Aldo Brenn"));
}

TEST(Requests, UnsolicitedMessagesBecomeEvents) {
    LoggedIn s;
    // {id, count} words from the login reply.
    EXPECT_EQ(GcGetAccountServiceCount(9), 3u);
    // Sending this text sets off the server's unsolicited messages. The test waits for the friend
    // state event and then looks through what the session has collected up to that point.
    GcSendText(u"hello there");
    const auto friendState = Block<GcFriendStateEvent>(s.Run(GC_EVENT_FRIEND_STATE2));
    EXPECT_EQ(std::u16string(friendState.name), u"Mira Tosk");
    EXPECT_EQ(friendState.word, 514u);
    EXPECT_EQ(friendState.byte2, 4u);
    u32 seen = 0;
    // Goes over the stored events instead of waiting for each, so the order among them does not
    // matter. Codes that match no branch are passed over, such as the login event and the one just
    // waited for.
    for (const Posted& p : s.session.events) {
        if (p.code == GC_EVENT_NAMES) {
            // Takes the address of the stored event so that Block can check its size, just as for
            // an awaited one.
            const auto n = Block<GcNamesEvent>(&p);
            EXPECT_EQ(std::u16string(n.second), u"Mira Tosk");
            EXPECT_EQ(n.value, 3u);
            ++seen;
        } else if (p.code == GC_EVENT_WHISPER) {
            const std::u16string text = u"psst: hello there";
            // A head of 44 bytes is followed by the text and its terminator: 17 characters give 44
            // + 2 * 18 = 80. The size is asserted first, because the next line reads on until it
            // meets a zero.
            ASSERT_EQ(p.data.size(), 44 + 2 * (text.size() + 1));
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p.data.data() + 44)), text);
            ++seen;
        } else if (p.code == GC_EVENT_NOTICE) {
            // The payload has a fixed size whatever the text's length. The text checked starts at
            // 8 + 1024 = 1032, which leaves 1024 bytes to the end.
            ASSERT_EQ(p.data.size(), 2056u);
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p.data.data() + 8 + 1024)),
                      u"Servers restart soon.");
            ++seen;
        } else if (p.code == GC_EVENT_ACCOUNT_FLAGS || p.code == GC_EVENT_FRIEND_STATE) {
            ++seen;
        }
    }
    EXPECT_EQ(seen, 5u);
    EXPECT_EQ(GcGetAccountContentBits(0), 0x33u);
    EXPECT_EQ(GcGetAccountFeatureBits(1), 0x44u);
    EXPECT_EQ(GcGetAccountServiceCount(2), 9u);
    EXPECT_EQ(GcGetAccountServiceCount(1), 4u);
    // Service 9 had a count of 3 after the login and now has 0. The new message replaces the whole
    // list and does not merge into it.
    EXPECT_EQ(GcGetAccountServiceCount(9), 0u);
    EXPECT_TRUE(Has(s.server, "text hello there"));
}

TEST(Requests, StoreRequestsRoundTrip) {
    LoggedIn s;
    GcGetStoreCatalogue();
    const auto cat = Block<GcCatalogueResult>(s.Run(GC_EVENT_CATALOGUE));
    EXPECT_EQ(cat.result, 0u);
    EXPECT_EQ(cat.values[0], 3u);
    EXPECT_EQ(cat.values[1], 0u);
    ASSERT_EQ(cat.count, 3u);
    // Every entry keeps its own text, server id and three price blocks.
    const u32 servers[3] = {1, 15, 2};
    for (u32 i = 0; i < 3; ++i) {
        // Builds "Item 0" to "Item 2" by adding the index to the character 0, which works for
        // one-digit indices.
        EXPECT_EQ(std::u16string(cat.texts[i]), u"Item " + std::u16string(1, char16_t(u'0' + i)));
        EXPECT_EQ(cat.entryValues[i], servers[i]);
        float first[4], last[4];
        // The blocks are copied out as raw bytes and read as floats. Checking the first float of
        // block 0 and the last float of block 2 covers both ends of an entry's prices, 4.99 and
        // 6.99 for entry 0.
        std::memcpy(first, cat.blocks[0][i], sizeof first);
        std::memcpy(last, cat.blocks[2][i], sizeof last);
        EXPECT_EQ(first[0], 4.99f + float(i));
        EXPECT_EQ(last[3], 6.99f + float(i));
    }

    GcStoreRequest1C(4);
    EXPECT_EQ(ResultOf(s.Run(GC_EVENT_STORE)), 0u);
    EXPECT_TRUE(Has(s.server, "plain 29 4"));
    const u32 five[5] = {1, 2, 3, 4, 5};
    const char16_t* texts[16];
    // The fourteen texts in the middle are all "x", and just the first and last are distinct.
    // Seeing both of those in the transcript shows that the array was sent from end to end.
    for (auto& t : texts)
        t = u"x";
    texts[0] = u"first";
    texts[15] = u"last";
    GcStoreRequest1E(five, texts);
    // 15 is 1 + 2 + 3 + 4 + 5, so a lost or altered number would change it.
    EXPECT_EQ(Block<GcValueResult>(s.Run(GC_EVENT_STORE)).value, 15u);
    EXPECT_TRUE(Has(s.server, "store 1E 15 first last"));
    GcStoreRequest1F(u"code", u"region");
    EXPECT_EQ(Block<GcValueResult>(s.Run(GC_EVENT_STORE)).value, 77u);

    GcStoreRequest21(1, 2, 3, u"ticket");
    const auto v21 = Block<GcStoreValuesResult>(s.Run(GC_EVENT_STORE_21));
    EXPECT_EQ(v21.values[1], 2u);
    float six;
    // The reply's words are integers, but this one holds the bits of a float. Copying the bytes
    // keeps them as they are, where a cast would convert the number.
    std::memcpy(&six, &v21.values[5], 4);
    EXPECT_EQ(six, -2.5f);

    GcStoreRequest22(10, 20);
    const auto v22 = Block<GcStore22Result>(s.Run(GC_EVENT_STORE_22));
    EXPECT_EQ(v22.v2, 21u);
    EXPECT_EQ(std::u16string(v22.t1), u"abc");
    EXPECT_EQ(std::u16string(v22.t3), u"GP-100");

    // Both arrays must have the length passed as the first argument, here 2. Their four values
    // differ, so swapped arrays would show in the transcript.
    const u32 a1[2] = {11, 12}, a2[2] = {13, 14};
    GcStoreRequest23(2, a1, a2);
    const auto v23 = Block<GcStore23Result>(s.Run(GC_EVENT_STORE_23));
    EXPECT_EQ(v23.values[0], 1u);
    EXPECT_EQ(v23.values[1], 0u);  // not kept for this kind
    // The value is the arrays' length, not the serial that routed them.
    EXPECT_EQ(v23.value, 2u);
    // The second message 31 has arrays of unequal length: dropped.
    EXPECT_EQ(v23.array1[0], 7u);
    EXPECT_EQ(v23.array2[1], 10u);
    EXPECT_TRUE(Has(s.server, "store 23 [11, 12] [13, 14]"));

    GcStoreRequest24();
    EXPECT_EQ(ResultOf(s.Run(GC_EVENT_STORE_24)), 0u);
}

TEST(Requests, CatalogueHoldsAtMost128Entries) {
    // Each size gets a fresh server and login, so the second catalogue cannot profit from entries
    // the first one left behind.
    for (const u32 entries : {128u, 129u}) {
        LoggedIn s("--catalogue " + std::to_string(entries));
        GcGetStoreCatalogue2();
        const auto cat = Block<GcCatalogueResult>(s.Run(GC_EVENT_CATALOGUE));
        // 128 entries fit exactly and give 0. With 129 the result says that the catalogue is full,
        // but the first 128 entries are kept and still delivered, the last of them at index 127.
        EXPECT_EQ(cat.result, entries == 128 ? 0u : GC_RESULT_CATALOGUE_FULL);
        EXPECT_EQ(cat.count, 128u);
        EXPECT_EQ(std::u16string(cat.texts[127]), u"Item 127");
        EXPECT_TRUE(Has(s.server, "catalogue 48"));
    }
}

TEST(Requests, PurchaseSendsCredentialsOnlyEncrypted) {
    const u32 values[5] = {1, 2, 3, 4, 5};
    // The seventh text is given as "1/27" and expected as "01/27" on the server, so the month is
    // padded to two digits before it is sent.
    const char16_t* texts[12] = {u"Ada",  u"Lind", u"Harbour Road 1", u"NW", u"UK", u"Northwick",
                                 u"1/27", u"A1",   u"Isles",          u"a",  u"b",  u"NW1"};
    const u32 a1[1] = {501}, a2[1] = {2};
    {
        // No credential key set: the purchase never leaves.
        CryptSetCredentialKey(nullptr, 0);
        // Lives in its own block, so that this server and session are gone before the second pair
        // starts.
        LoggedIn s;
        GcStorePurchase(1, a1, a2, values, u"4111111111111111", texts, u"123");
        // The request ends on the client, but its caller still gets the event, with the cancelled
        // result.
        EXPECT_EQ(ResultOf(s.Run(GC_EVENT_PURCHASE)), u32(GC_RESULT_CANCELLED));
        EXPECT_FALSE(Has(s.server, "purchase"));
    }
    LoggedIn s("--store-key");
    // Started with --store-key, the server leaves its credential key in a file in its directory.
    // The key must be set before the purchase is built, or it would end like the one above.
    const std::string key = peer::ReadAll(s.server.dir / "credkey");
    ASSERT_TRUE(CryptSetCredentialKey(reinterpret_cast<const u8*>(key.data()), u32(key.size())));
    GcStorePurchase(1, a1, a2, values, u"4111111111111111", texts, u"123");
    const auto r = Block<GcStoreValuesResult>(s.Run(GC_EVENT_PURCHASE));
    // The key belongs to no session, so it would stay set for later tests. It is cleared before
    // the checks, and they no longer need it.
    CryptSetCredentialKey(nullptr, 0);
    EXPECT_EQ(r.result, 0u) << s.server.Transcript();
    EXPECT_EQ(r.values[0], 1u);  // message 30 came after message 28
    EXPECT_EQ(r.values[7], 8u);
    const std::string t = s.server.Transcript();
    // The card number and code appear in the server's transcript joined by a colon, so they
    // survived encryption and decryption unchanged.
    EXPECT_NE(t.find("purchase 4111111111111111:123 field="), std::string::npos) << t;
    EXPECT_NE(t.find("|01/27|"), std::string::npos) << t;
    EXPECT_NE(t.find("arrays=[501] [2]"), std::string::npos) << t;
}

// Each case breaks one request in its own way, and the event must still arrive with the matching
// result. ResultOf can read them all because it looks at the first four bytes alone.
TEST(Requests, ServerRefusalsAndLossesReachTheEvent) {
    struct Case {
        const char* switches;
        // A plain function pointer is enough, since lambdas that capture nothing convert to it.
        // The call is delayed this way until the case's own server is running.
        void (*build)();
        u32 event;
        u32 result;
    } cases[] = {
        {"--fail 34:8", [] { GcGetAccountDetails(); }, GC_EVENT_GET_DETAILS, 8},
        {"--fail 9:30", [] { GcCreateCharacter(u"Dup", nullptr, 0, nullptr); }, GC_EVENT_CREATE_CHARACTER, 30},
        {"--close-on 39", [] { GcGetStoreCatalogue(); }, GC_EVENT_CATALOGUE, GC_RESULT_LOST},
    };
    for (const Case& c : cases) {
        LoggedIn s(c.switches);
        // The count matters for the refused creation: a character the server did not accept must
        // not stay in the local list.
        const u32 before = GcCharacterCount();
        c.build();
        // The first two results are the numbers given to --fail. In the third case the server
        // closes the connection instead of answering, and the waiting request ends with
        // GC_RESULT_LOST.
        EXPECT_EQ(ResultOf(s.Run(c.event)), c.result) << c.switches << s.server.Transcript();
        EXPECT_EQ(GcCharacterCount(), before);
    }
}

}  // namespace

}  // namespace requesttest
