/*
 * Sends crash mails to a local SmtpReceiver and checks the recorded conversation, then forces
 * failures at several stages. The fixture sets sender, recipients and reply address before each
 * test, because CrashMailStart does not take them as arguments. It returns 0 when the mail went
 * out and 1 when it did not.
 */
#include <gtest/gtest.h>

#include <string>

#include "App/AppCrashMail.h"
#include "TestSupport.h"

using testsupport::SmtpReceiver;

namespace {

struct MailSettings : testing::Test {
    void SetUp() override {
        CrashMailSetSender("noreply@crash.example");
        CrashMailSetRecipients("bugs@crash.example; audit@crash.example");
        CrashMailSetReplyAddress("player@example.org");
    }
};

size_t Find(const std::string& s, const std::string& what) {
    return s.find(what);
}

}  // namespace

TEST_F(MailSettings, SendsDotStuffedReport) {
    SmtpReceiver rx;
    ASSERT_NE(rx.port, 0);
    // In SMTP a line holding one dot ends the message, so a leading dot must be doubled: "." has
    // to arrive as ".." and ".hidden" as "..hidden". The bare line feed must become CRLF.
    std::string report = "*--> Crash <--*\r\nAssertion: x\r\n.\r\n.hidden\r\nbare\nline\r\nmail from:<evil@x>\r\n";
    u32 result = CrashMailStart("Assertion", rx.HostEntry().c_str(), "Kv.exe", "src/Caller.cpp", 42,
                                "it broke\n.\nagain", report.c_str(), true);
    std::string t = rx.Transcript();
    EXPECT_EQ(result, 0u) << t;

    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], '\x08');  // not port 25: the service selector comes first
    size_t helo = Find(t, "\x08helo crash.example\r\n");
    size_t mail = Find(t, "\r\nmail from:<noreply@crash.example>\r\n");
    size_t rcpt1 = Find(t, "\r\nrcpt to:<bugs@crash.example>\r\n");
    size_t rcpt2 = Find(t, "\r\nrcpt to:<audit@crash.example>\r\n");
    size_t data = Find(t, "\r\ndata\r\n");
    // Only the two ends need a check for npos. It is the largest size_t, so a missing command in
    // between fails one of the comparisons below.
    ASSERT_NE(helo, std::string::npos);
    ASSERT_NE(data, std::string::npos);
    EXPECT_LT(helo, mail);
    EXPECT_LT(mail, rcpt1);
    EXPECT_LT(rcpt1, rcpt2);
    EXPECT_LT(rcpt2, data);

    // The data command with its line ends is 8 characters long, so the body starts right after it.
    std::string body = t.substr(data + 8);
    // rfind from position 0 can match only at the start. The subject drops the folder from
    // src/Caller.cpp and gains "(notes)" because user notes were given.
    EXPECT_EQ(body.rfind("From: noreply@crash.example <noreply@crash.example>\r\n"
                         "To: bugs@crash.example; audit@crash.example\r\n"
                         "Subject: Error:Assertion Kv.exe (Caller.cpp:42) (notes)\r\n"
                         "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n*--> Crash <--*\r\n", 0), 0u);
    EXPECT_NE(Find(body, "\r\n..\r\n..hidden\r\nbare\r\nline\r\n"), std::string::npos);
    EXPECT_NE(Find(body, "*--> Email from <--*\r\nplayer@example.org\r\n\r\nUser notes:\r\nit broke\r\n..\r\nagain\r\n"),
              std::string::npos);
    // The message ends exactly once, at its end.
    size_t end = Find(body, "\r\n.\r\n");
    ASSERT_NE(end, std::string::npos);
    // Comparing the whole rest shows that the first lone dot is also the last, with only quit
    // behind it.
    EXPECT_EQ(body.substr(end), "\r\n.\r\nquit\r\n");
}

TEST_F(MailSettings, RefusalsAndEarlyCloseAreFailures) {
    {
        SmtpReceiver rx("--data-reply '554 rejected'");
        ASSERT_NE(rx.port, 0);
        EXPECT_EQ(CrashMailStart("Exception", rx.HostEntry().c_str(), "Kv.exe", "EdError", 1084, "", "r", false), 1u);
        std::string t = rx.Transcript();
        EXPECT_EQ(Find(t, "quit"), std::string::npos);
        EXPECT_NE(Find(t, "Subject: Error:Exception Kv.exe (EdError:1084)\r\n"), std::string::npos);
        // With the last argument false, the sender stands here in place of the player's reply
        // address.
        EXPECT_NE(Find(t, "*--> Email from <--*\r\nnoreply@crash.example\r\n"), std::string::npos);
        EXPECT_EQ(Find(t, "User notes"), std::string::npos);
    }
    {
        SmtpReceiver rx("--close-after-data");
        ASSERT_NE(rx.port, 0);
        EXPECT_EQ(CrashMailStart("Assertion", rx.HostEntry().c_str(), "Kv.exe", "a.cpp", 1, "", "r", true), 1u);
        rx.Transcript();
    }
    EXPECT_EQ(CrashMailStart("Assertion", "127.0.0.1:1", "Kv.exe", "a.cpp", 1, "", "r", true), 1u);  // refused
    EXPECT_EQ(CrashMailStart("Assertion", "", "Kv.exe", "a.cpp", 1, "", "r", true), 1u);
    // Ports have 16 bits, so 99999 is above the highest one, 65535.
    EXPECT_EQ(CrashMailStart("Assertion", "127.0.0.1:99999", "Kv.exe", "a.cpp", 1, "", "r", true), 1u);
    CrashMailSetRecipients("");
    EXPECT_EQ(CrashMailStart("Assertion", "127.0.0.1:25", "Kv.exe", "a.cpp", 1, "", "r", true), 1u);
}
