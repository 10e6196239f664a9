// Guild requests over a recording guild client: which message each type
// sends, the ids, the result texts and sounds, failed local checks that
// finish inside the call, and the failure table typed from the tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildtransactiontest {

using guildkit::Coded;
using guildkit::S;
using guildkit::Text;

// Answers 0x100000DC as the guild window does.
u32 ResultProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The event carries a pointer to two words in wparam, the request id and then the result code.
    // A null wparam falls through to the default handler instead of being read.
    if (msg->id == GUCLI_EVENT_RESULT && wparam) {
        const u32* p = reinterpret_cast<const u32*>(wparam);
        GuildRequestComplete(p[0], p[1]);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Fixture that stands in for the guild window: it owns a request list and a frame subscribed to
// result events, so a result broadcast by a test ends in GuildRequestComplete. The pending entries
// are then checked directly, and the texts, sounds and calls through the recording kit's state.
class GuildRequestTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        m_listener = FrFrameCreate(0, 0, 0, ResultProc, 0, nullptr);
        FrFrameSubscribe(m_listener, GUCLI_EVENT_RESULT);
        GuildTransactionListCreate();
    }
    void TearDown() override {
        // The list has to exist again by the time a test ends, so a test that destroys it creates
        // a new one. The listener outlives the list here, and a result arriving in between must be
        // harmless.
        GuildTransactionListDestroy();
        FrFrameDestroy(m_listener);
        CtlTest::TearDown();
    }
    static void Result(u32 id, u32 code) {
        // The two words live on this stack frame, so they must be consumed before the broadcast
        // returns. The tests count on that as well, checking the list right after the call.
        const u32 words[2] = {id, code};
        FrMsgBroadcast(GUCLI_EVENT_RESULT, FrParam(words), 0);
    }
    // Returns the ids in list order, which lets a comparison check order as well as membership. It
    // needs a live list, since the pointer is not tested.
    static std::vector<u32> Pending() {
        std::vector<u32> ids;
        for (const GuildTransaction& t : GuildTransactionListGet()->pending)
            ids.push_back(t.requestId);
        return ids;
    }
    // Builds the expected text: the text id with the name as its first string argument, in the
    // coded form the kit records for chat and errors.
    static Text Named(u32 id, const char16_t* name) {
        return Coded(TextEncodeIdArgs(id, {TextArgStr(TEXT_ARG_STR_FIRST, name)}));
    }

    // As a member it is set up before SetUp runs and released after TearDown, so the recording
    // client is in place for the whole life of the list.
    guildkit::Scope m_ops;
    FrHandle m_listener = 0;
};

// Every type reaches its guild-client message with its argument, and
// succeeds with its own text in the chat log.
TEST_F(GuildRequestTest, EachTypeSendsItsMessageAndSucceedsWithItsText) {
    // The call column is the recorded call without its id suffix. Several types share a message
    // and differ only in the value after the slash or in the success text: 6, 9 and 10 send 185
    // with 0, 1 and 2, while 3 and 15 both send a plain 191 but report 27934 and 27937.
    const struct {
        u32 type;
        GuildRequestArg arg;
        const char* call;
        u32 success;
    } rows[] = {
        {1, GuildArgText(u"Ana"), "183 Ana", 1836},       {2, GuildArgText(u"Bo"), "184 Bo", 1837},
        {3, GuildArgNone(), "191", 27934},                {4, GuildArgIndex(5), "186 5", 1846},
        {5, GuildArgIndex(6), "186 6", 1845},             {6, GuildArgText(u"Elm"), "185/0 Elm", 27935},
        {7, GuildArgIndex(7), "187 7", 27932},            {8, GuildArgIndex(8), "187 8", 27933},
        {9, GuildArgText(u"Cy"), "185/1 Cy", 1840},       {10, GuildArgText(u"Di"), "185/2 Di", 1841},
        {11, GuildArgText(u"Ed"), "188 Ed", 1847},        {12, GuildArgIndex(9), "189 9", 1848},
        {13, GuildArgText(u"Fi"), "190 Fi", 1849},        {14, GuildArgNone(), "192", 27936},
        {15, GuildArgNone(), "191", 27937},               {16, GuildArgText(u"Gus"), "193 Gus", 1851},
        {17, GuildArgText(u"Ash"), "195/0 Ash", 27938},   {18, GuildArgText(u"Hal"), "195/2 Hal", 27939},
    };
    // A fresh list numbers from 1, and each accepted request takes the next number even though the
    // previous one has already completed.
    u32 expectedId = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        S().calls.clear();
        S().chat.clear();
        S().sounds.clear();
        const u32 id = GuildRequestBegin(r.type, r.arg, u"Quinn");
        EXPECT_EQ(id, expectedId++);
        // Comparing the whole vector also proves that nothing else was sent. The first row expects
        // exactly "183 Ana #1".
        EXPECT_EQ(S().calls, (std::vector<std::string>{std::string(r.call) + " #" + std::to_string(id)}));
        EXPECT_EQ(Pending(), (std::vector<u32>{id}));
        Result(id, 0);
        EXPECT_TRUE(Pending().empty());
        ASSERT_EQ(S().chat.size(), 1u);
        EXPECT_EQ(S().chat[0], Named(r.success, u"Quinn"));
        // Writing to chat is recorded as a call too, so it must come after the request message.
        EXPECT_EQ(S().calls.back(), "chat 10");
        // Type 5 is the one row that plays a sound on success.
        EXPECT_EQ(S().sounds, r.type == 5 ? std::vector<u32>{134892} : std::vector<u32>{});
        EXPECT_TRUE(S().errors.empty());
    }
}

TEST_F(GuildRequestTest, NamesAreCutAndEmptyNamesGiveTheBareText) {
    // 40 characters exceed the 32 that an entry keeps, so both the stored name and the later text
    // must show the cut form.
    const std::u16string longName(40, u'x');
    const u32 a = GuildRequestBegin(9, GuildArgText(u"Cy"), longName.c_str());
    const u32 b = GuildRequestBegin(9, GuildArgText(u"Cy"), u"");
    // A null name must behave like an empty one: both give the text id with no argument at all,
    // not an argument holding an empty string.
    const u32 c = GuildRequestBegin(9, GuildArgText(u"Cy"), nullptr);
    EXPECT_EQ(std::u16string(GuildTransactionListGet()->pending[0].name), std::u16string(32, u'x'));
    for (const u32 id : {a, b, c})
        Result(id, 0);
    ASSERT_EQ(S().chat.size(), 3u);
    EXPECT_EQ(S().chat[0], Named(1840, std::u16string(32, u'x').c_str()));
    EXPECT_EQ(S().chat[1], Coded(TextEncodeId(1840)));
    EXPECT_EQ(S().chat[2], Coded(TextEncodeId(1840)));
}

// The guild client's own refusal completes the request inside the call.
TEST_F(GuildRequestTest, ARefusedLocalCheckReturnsZeroAndShowsItsText) {
    // The text depends on type and code together. Code 25 gives 619 for type 1 but 632 for type 9,
    // and code 17 gives 1835 for type 5 but 642 for type 4.
    const struct {
        u32 type;
        GuildRequestArg arg;
        const char* message;
        u32 code;
        u32 text;
    } rows[] = {
        {1, GuildArgText(u"Ana"), "183", 25, 619},  {9, GuildArgText(u"Cy"), "185/1", 25, 632},
        {16, GuildArgText(u"Gus"), "193", 25, 637}, {5, GuildArgIndex(4), "186", 17, 1835},
        {4, GuildArgIndex(4), "186", 17, 642},      {18, GuildArgText(u"Hal"), "195/2", 25, 27929},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        // Assigning the whole map drops the refusal of the row before, so only this row's message
        // is refused.
        S().refuse = {{r.message, r.code}};
        S().errors.clear();
        // Zero tells the caller that no result will follow, because the failure has already been
        // shown and nothing stays pending.
        EXPECT_EQ(GuildRequestBegin(r.type, r.arg, u"Quinn"), 0u);
        EXPECT_TRUE(Pending().empty());
        ASSERT_EQ(S().errors.size(), 1u);
        EXPECT_EQ(S().errors[0], Named(r.text, u"Quinn"));
        EXPECT_TRUE(S().chat.empty());
    }
}

TEST_F(GuildRequestTest, RequestsCompleteIndependentlyInAnyOrder) {
    // The second pass reuses the same list, so its ids carry on from the first; that is why only b
    // == a + 1 is checked and not fixed numbers.
    for (const bool firstFirst : {true, false}) {
        SCOPED_TRACE(firstFirst);
        S().chat.clear();
        const u32 a = GuildRequestBegin(10, GuildArgText(u"Di"), u"One");
        const u32 b = GuildRequestBegin(10, GuildArgText(u"Di"), u"Two");
        EXPECT_EQ(b, a + 1);
        const u32 c = GuildRequestBegin(12, GuildArgIndex(2), u"Three");
        Result(firstFirst ? a : b, 0);
        // Removing one entry must keep the others in creation order, whether the first or the
        // second was completed.
        EXPECT_EQ(Pending(), (std::vector<u32>{firstFirst ? b : a, c}));
        // An unknown id and a repeated one change nothing.
        Result(firstFirst ? a : b, 0);
        Result(9999, 0);
        EXPECT_EQ(S().chat.size(), 1u);
        Result(firstFirst ? b : a, 0);
        Result(c, 0);
        ASSERT_EQ(S().chat.size(), 3u);
        // Chat follows the order of completion, not of creation. When b completes first, "Two" is
        // written before "One", which shows that each entry kept its own name.
        EXPECT_EQ(S().chat[0], Named(1841, firstFirst ? u"One" : u"Two"));
        EXPECT_EQ(S().chat[1], Named(1841, firstFirst ? u"Two" : u"One"));
        EXPECT_TRUE(Pending().empty());
    }
}

TEST_F(GuildRequestTest, FailureTextsAndFallbacks) {
    // The last two rows have no text of their own and fall back to 617, which takes a coded text
    // chosen by type (603 for type 12, 595 for type 1), the name as second string argument and the
    // raw code as number.
    const struct {
        u32 type;
        GuildRequestArg arg;
        u32 code;
        Text expected;
    } rows[] = {
        {3, GuildArgNone(), 5, Named(641, u"Quinn")},
        {3, GuildArgNone(), 10, Named(1852, u"Quinn")},
        {3, GuildArgNone(), 19, Named(643, u"Quinn")},
        {6, GuildArgText(u"Elm"), 11, Named(71292, u"Quinn")},
        {14, GuildArgNone(), 11, Named(71292, u"Quinn")},
        {6, GuildArgText(u"Elm"), 22, Named(31698, u"Quinn")},
        {12, GuildArgIndex(1), 40,
         Coded(TextEncodeIdArgs(617, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(603)),
                                      TextArgStr(TEXT_ARG_STR_FIRST + 1, u"Quinn"), TextArgNum(TEXT_ARG_NUM_FIRST, 40)}))},
        {1, GuildArgText(u"Ana"), 3,
         Coded(TextEncodeIdArgs(617, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(595)),
                                      TextArgStr(TEXT_ARG_STR_FIRST + 1, u"Quinn"), TextArgNum(TEXT_ARG_NUM_FIRST, 3)}))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " code " << r.code);
        S().errors.clear();
        const u32 id = GuildRequestBegin(r.type, r.arg, u"Quinn");
        // Here the client accepted the request, so the failure arrives later as a result event
        // instead of inside the begin call.
        Result(id, r.code);
        ASSERT_EQ(S().errors.size(), 1u);
        EXPECT_EQ(S().errors[0], r.expected);
        EXPECT_TRUE(S().chat.empty());
        EXPECT_TRUE(Pending().empty());
    }
}

// The list typed from the failure table, every cell of types 1-18 and
// codes 0-40.
TEST_F(GuildRequestTest, FailureTableMatchesTheTypedList) {
    std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/guild_failures.tsv");
    ASSERT_TRUE(in.good());
    // The code is kept as a string so that a "*" row, meaning every code of that type, can share
    // the map with the numbered rows.
    std::map<std::pair<u32, std::string>, u32> listed;
    std::string line;
    while (std::getline(in, line)) {
        // Skips blank lines, comment lines and the column header, which starts with "type".
        if (line.empty() || line[0] == '#' || line.rfind("type", 0) == 0)
            continue;
        std::istringstream row(line);
        u32 type = 0, text = 0;
        std::string code;
        row >> type >> code >> text;
        listed[{type, code}] = text;
    }
    // Without this check a file that yields no rows would leave the loop comparing against the
    // defaults alone.
    ASSERT_FALSE(listed.empty());
    for (u32 type = 1; type <= 18; ++type)
        for (u32 code = 0; code <= 40; ++code) {
            // Later steps override earlier ones: the built-in default, then the type's "*" row,
            // then the exact cell. With no rows for a type, code 11 expects 71292 and other codes
            // 617; a "*" row replaces both.
            u32 expected = code == 11 ? 71292 : 617;
            if (const auto any = listed.find({type, "*"}); any != listed.end())
                expected = any->second;
            if (const auto cell = listed.find({type, std::to_string(code)}); cell != listed.end())
                expected = cell->second;
            EXPECT_EQ(GuildRequestFailureText(type, code), expected) << "type " << type << " code " << code;
        }
}

TEST_F(GuildRequestTest, ResultsAfterTheListIsGoneShowNothing) {
    const u32 id = GuildRequestBegin(13, GuildArgText(u"Fi"), u"Quinn");
    // Destroys the list with a request still pending while the listener stays subscribed, so both
    // the success and the failure below reach GuildRequestComplete with no list.
    GuildTransactionListDestroy();
    Result(id, 0);
    Result(id, 25);
    EXPECT_TRUE(S().chat.empty());
    EXPECT_TRUE(S().errors.empty());
    // A new list numbers from 1 again.
    GuildTransactionListCreate();
    EXPECT_EQ(GuildRequestBegin(13, GuildArgText(u"Fi"), u"Quinn"), 1u);
}

TEST_F(GuildRequestTest, ProgrammingErrorsAreFatal) {
    // In this style the child process runs the test binary afresh up to the death statement. The
    // deaths happen there, so the parent's list is untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 0 and 19 lie just outside the valid types 1 to 18.
    EXPECT_DEATH(GuildRequestBegin(0, GuildArgNone(), nullptr), "GuildTransaction");
    EXPECT_DEATH(GuildRequestBegin(19, GuildArgText(u"x"), nullptr), "GuildTransaction");
    // These types take no argument, so both a text and an index must be rejected.
    for (const u32 type : {3u, 14u, 15u}) {
        EXPECT_DEATH(GuildRequestBegin(type, GuildArgText(u"x"), nullptr), "GuildTransaction") << type;
        EXPECT_DEATH(GuildRequestBegin(type, GuildArgIndex(1), nullptr), "GuildTransaction") << type;
    }
    EXPECT_DEATH(GuildRequestBegin(1, GuildArgIndex(1), nullptr), "GuildTransaction");
    EXPECT_DEATH(GuildRequestBegin(4, GuildArgText(u"x"), nullptr), "GuildTransaction");
    // The kind is right for type 1 here, but the text pointer itself must not be null.
    EXPECT_DEATH(GuildRequestBegin(1, GuildArgText(nullptr), nullptr), "GuildTransaction");
}

}  // namespace guildtransactiontest
