// The chat log against the loopback login server: the account notices it
// stores and counts, a whisper answering the client's text, and result 123
// logging in again through the login layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Client/Chat/ChatLoopKit.h"
#include "tests/Client/ChatApi/CtTestKit.h"

namespace CtLoopbackTest {

using cttest::Fake;
using cttest::Lines;
using cttest::Words;

u32 Count(const chatloop::Run& run, u32 code) {
    u32 n = 0;
    for (const peer::Posted& p : run.events)
        n += p.code == code;
    return n;
}

std::string Chat(u32 channel, const TextWord* coded) {
    return "chat " + std::to_string(channel) + " " + Words(coded);
}

TEST(CtLoopback, NoticesWhispersAndTheLoginAgain) {
    chattest::World world;
    Fake fake;
    // The login layer's own look-up and login request.
    fake.n.findStoredRecord = CtDefaultNeighbours()->findStoredRecord;
    fake.n.requestLogin = CtDefaultNeighbours()->requestLogin;
    chatloop::Run run("--notices 3");
    CtChatStart();
    ASSERT_TRUE(run.LogIn()) << run.login.Transcript();
    auto deliver = [&] {
        run.Drain();
        for (const std::vector<u8>& record : run.TakeRecords()) {
            CtChatEditHandleNotice(record.data(), u32(record.size()));
            CtChatLogHandleNotice(record.data(), u32(record.size()));
        }
        return Fake::Take(fake.posts);
    };
    ASSERT_TRUE(run.PumpUntil([&] { return run.Seen(GC_EVENT_NOTICES); })) << run.login.Transcript();
    // The first notice comes silently; the others are announced, then counted.
    EXPECT_EQ(deliver(), (Lines{Chat(10, TextEncodeIdArgs(1891, {TextArgStr(7, u"Notice 1")})),
                                Chat(10, TextEncodeIdArgs(1891, {TextArgStr(7, u"Notice 2")})),
                                Chat(10, TextEncodeIdArgs(1892, {TextArgNum(1, 3)}))}));

    // The server answers a text with a whisper among other messages.
    GcSendCommText(u"hello");
    ASSERT_TRUE(run.PumpUntil([&] { return run.Seen(CT_NOTICE_WHISPER) && run.Seen(CT_NOTICE_REQUEST_RESULT); }))
        << run.login.Transcript();
    EXPECT_EQ(deliver(), Lines{Chat(14, TextEncodeIdArgs(1645, {TextArgStr(7, u"Aldo Brenn"),
                                                                 TextArgStr(8, u"psst: hello")}))});
    EXPECT_EQ(Fake::Take(fake.sounds), Lines{std::to_string(CT_WHISPER_SOUND_FILE) + " 64"});
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), u"Aldo Brenn");

    // Result 123: no line, a new login with the stored credentials (without
    // the portal library, also with newauth).
    fake.newauth = 1;
    std::vector<u8> data(CT_REQUEST_RESULT_SIZE, 0);
    data[0] = 123;
    const std::vector<u8> relogin = chattest::Notice(CT_NOTICE_REQUEST_RESULT, data);
    const u32 logins = Count(run, GC_EVENT_LOGIN);
    CtChatLogHandleNotice(relogin.data(), u32(relogin.size()));
    ASSERT_TRUE(run.PumpUntil([&] { return Count(run, GC_EVENT_LOGIN) > logins; })) << run.login.Transcript();
    const peer::Posted* last = nullptr;
    for (const peer::Posted& p : run.events)
        if (p.code == GC_EVENT_LOGIN)
            last = &p;
    const GcLoginResult again = peer::LoginResult(last);
    EXPECT_EQ(again.result, 0u) << run.login.Transcript();
    EXPECT_TRUE(fake.posts.empty());
    CtChatStop();
}

}  // namespace CtLoopbackTest
