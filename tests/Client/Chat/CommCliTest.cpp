// Communication texts: the result-code table, posting chat lines, and the
// game server's forwarding requests on the real channel decoder.
#include <gtest/gtest.h>

#include "Client/Char/ChCliPlayer.h"
#include "Client/Chat/CommCli.h"
#include "Client/CliModule.h"
#include "tests/Client/CatalogueKit.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/Chat/ChatTestKit.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace {

using namespace chattest;

// Checks how a result code maps to a text id, how a chat line is rewritten before it is posted,
// and how the server's request to forward a sent text is handled. The posting tests call the
// client directly and read back the events. The forwarding and catalogue tests need the game
// channel's formats registered before a session is made or a table is read. The name lookup, the
// ring and the channel outlive a single test, so each is set or reset where it is used.
TEST(CommText, ResultCodesGiveTheirTexts) {
    const struct {
        u32 code, text;
    } cases[] = {{2, 1646},   {118, 1646}, {23, 501},   {36, 499},  {37, 500},  {44, 1268},
                 {52, 1922},  {53, 1920},  {54, 1921},  {55, 1918}, {65, 1924}, {91, 502},
                 {117, 1919}, {123, 1294}, {231, 83574}, {0, 0},    {1, 0},     {119, 0},
                 {0xFFFFFFFF, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CommText(c.code), c.text) << c.code;
}

const TextWord* Named(u32 player) {
    return player == 5 ? TextEncodeIdArgs(9001, {}) : nullptr;
}

struct PostTest : ::testing::Test {
    World world;
    Events events;
    void SetUp() override { ChCliSetPlayerNameLookup(Named); }
    void TearDown() override { ChCliSetPlayerNameLookup(nullptr); }
};

TEST_F(PostTest, PlayerNumbersBecomeTheirNames) {
    // Player 5 has a name, player 6 none: a nested name and an empty literal.
    CommCliPostText(3, TextEncodeIdArgs(1645, {TextArgNum(13, 5), TextArgNum(15, 6), TextArgNum(1, 5)}));
    const std::string named = Words(TextEncodeIdArgs(9001, {}));
    // The argument's id decides, not its value: id 13 with player 5 turns into coded argument 10
    // holding the name, id 15 with player 6 into an empty string argument 9, while id 1 keeps the
    // plain number 5.
    const std::string want =
        "chat 3 " + Words(TextEncodeIdArgs(1645, {TextArgCoded(10, TextEncodeIdArgs(9001, {})),
                                                  TextArgStr(9, u""), TextArgNum(1, 5)}));
    EXPECT_EQ(events.Take(), Lines{want});
    // Without player arguments the line goes as it is.
    CommCliPostText(14, TextEncodeIdArgs(1646, {TextArgStr(7, u"Mira")}));
    EXPECT_EQ(events.Take(), Lines{"chat 14 " + Words(TextEncodeIdArgs(1646, {TextArgStr(7, u"Mira")}))});
}

TEST(CommCliDeathTest, OwnInvalidCodedStringsAreFatal) {
    World world;
    const TextWord notCoded[] = {u'h', u'i', 0};
    EXPECT_DEATH(CommCliPostText(1, notCoded), "not a valid coded string");
    EXPECT_DEATH(CommCliPostText(1, nullptr), "not a valid coded string");
    // The ring holds texts 0 to 15, so 16 is the first index out of range.
    EXPECT_DEATH(CommCliSentText(16), "CommCli");
}

// The game channel with the connection-level and communication formats.
struct Channel {
    static u32 Accept(const void*, void*) { return 1; }
    msgtest::Session* session;
    Channel() {
        MsgGameConnRegister(Accept);
        CommCliMsgRegister();
        session = new msgtest::Session(MSG_CHANNEL_GAME);
    }
    ~Channel() {
        // The session goes first, while the channel it was made on is still registered.
        delete session;
        MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
    }
    u32 Feed(const chartest::Wire& wire) {
        const msgtest::Bytes cipher = session->Encipher(wire.bytes);
        return MsgConnReceive(session->conn, cipher.data(), u32(cipher.size()), nullptr);
    }
};

TEST(CommCliForward, IndexesBeyondTheRingOrOfEmptySlotsAreSetAside) {
    CommCliReset();
    Channel channel;
    LogCapture log;
    // 16 is the first index past the ring; 0 and 15 are its first and last slots, empty after the
    // reset. The receive call still returns 1 for each message.
    for (u32 index : {16u, 0xFFFFFFFFu, 0u, 15u})
        EXPECT_EQ(channel.Feed(chartest::Wire().Id(COMM_MSG_FORWARD_TEXT).U32(index)), 1u) << index;
    EXPECT_EQ(log.Take(), (Lines{"CommCli: message 263 names text 16 of 16",
                                 "CommCli: message 263 names text 4294967295 of 16",
                                 "CommCli: message 263 names text 0, which was never sent",
                                 "CommCli: message 263 names text 15, which was never sent"}));
}

TEST(CommCliTables, EqualTheCatalogue) {
    Channel channel;
    catalogue::Formats oracle = catalogue::Load("comm");
    MsgChannel* game = MsgChannelAcquire(MSG_CHANNEL_GAME, 0, nullptr);
    ASSERT_NE(game, nullptr);
    const MsgSendDef* send = MsgChannelSendDef(game, COMM_MSG_SEND_TEXT);
    catalogue::ExpectTable("client", send, 1, &oracle);
    const MsgRecvDef* recv = MsgChannelRecvDef(game, COMM_MSG_FORWARD_TEXT);
    ASSERT_NE(recv, nullptr);
    catalogue::ExpectTable("server", recv, 1, &oracle);
    MsgChannelRelease(game);
    // Comparing a table takes its entries out of the oracle, so anything left here is a catalogue
    // format that neither table covers.
    EXPECT_TRUE(oracle.empty());
}

}  // namespace
