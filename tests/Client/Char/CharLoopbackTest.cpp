// The character messages against the loopback game server
// (tools/login/game_server.py --script) and its message catalogue: every
// server message reaches its handler operation with the arguments the
// catalogue's dispatch oracle names, and every sender's bytes decode to the
// fields it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Client/Char/CharSend.h"
#include "Net/Login/Gc.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace {

namespace fs = std::filesystem;

using chartest::Python;
using chartest::Run;
using chartest::SplitLines;
using chartest::Trace;

// A game connection to the loopback server, the character set registered.
struct GameRun : gamerun::GameRun {
    // Hides the base of the same name and fixes its list of registration functions to the
    // character messages, so a test passes only the directory.
    explicit GameRun(const fs::path& d) : gamerun::GameRun(d, {CharMsgRegister}) {}
};

TEST(CharLoopback, EveryServerMessageReachesItsOperation) {
    const fs::path dir = peer::FreshDir("tl_char_");
    // The script tool must finish first: it leaves the expected trace in the directory that the
    // run below is then given. A non-zero exit status ends the test here.
    ASSERT_EQ(std::system((Python("char_script.py") + " script '" + dir.string() + "' 5").c_str()), 0);
    const std::vector<std::string> expected = SplitLines(peer::ReadAll(dir / "expected_trace"));
    // Three lines are expected for each receivable message. Checking the total first keeps a short
    // or empty expectation file from passing as a match.
    ASSERT_EQ(expected.size(), 3 * CHAR_MSG_RECV_COUNT);

    // The trace exists before the connection does, so no operation called while connecting goes
    // unrecorded.
    Trace trace;
    GameRun run(dir);
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return trace.lines.size() >= expected.size(); }))
        << trace.lines.size() << " of " << expected.size() << " lines\n" << run.Transcript();
    // Stops at the first difference, because one lost or extra line would shift all the later ones
    // and bury the cause.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(trace.lines[i], expected[i]) << "message " << i << " of the script";
    // The pump stops at "at least" the expected number, so a surplus has to be ruled out
    // separately.
    EXPECT_EQ(trace.lines.size(), expected.size());
    GcGameDrop();
}

// Pairs a sender call with its expected decoding. The call is stored rather than made, so the
// table can be built first and then run in order.
struct Sent {
    std::function<void()> call;
    std::string line;  // as the server's catalogue decodes it
};

// Everything the lambdas use is static: they capture nothing and run after this function has
// returned, when ordinary locals would be gone. The string p needs no such care, as it is only
// copied into the expected lines.
std::vector<Sent> Senders() {
    // These fractions are exact in binary, so the decoded text can be compared literally. The null
    // fourth member has no counterpart in the expected lines.
    static const AgentPos pos{1.5f, -2.25f, 3, nullptr};
    // Twenty entries are more than the message takes: AttribSetRanks is called with 20 and must
    // arrive with the first sixteen attributes and ranks. SkillBarAssign starts at the second
    // entry with a count of 10 and must arrive as the eight skills 1 to 8. Here a count that is
    // too large is cut, not refused.
    static const u32 attributes[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    static const u32 ranks[20] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
                                  110, 111, 112, 113, 114, 115, 116, 117, 118, 119};
    // Four services is a count that goes through in full; the bounds test at the end shows that
    // five is fatal.
    static const u32 services[4] = {1, 2, 3, 4};
    static const u32 design[7] = {1, 2, 3, 4, 5, 0x1234, 7};
    static const u32 given[2] = {11, 12};
    // Only the low byte of a flag is expected on the wire: 0x101 arrives as 1 and 0x2FF as 255.
    static const u32 givenFlags[2] = {0x101, 0x2FF};
    // These items are traded with a null flags pointer, and the server must then see a flag of 1
    // for each of them.
    static const u32 received[3] = {21, 22, 23};
    static const u32 quoted[1] = {31};
    static const ChCliPoint points[2] = {{-1, 2}, {3, -4}};
    // The value 255 shows that the bytes are decoded as unsigned.
    static const u8 prefs[3] = {1, 2, 255};
    // Forty characters, for names that must be cut. The guild and vote names arrive with 31 of
    // them, the 26 capitals and "abcde"; in the same way the tag "TAGTAGT" arrives as the five
    // characters "TAGTA".
    static const char16_t* const forty = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    // Longer than the account name may be: of the 130 characters 121 must arrive. The
    // 122-character case of the dispatch test is the receiving side of the same kind of limit.
    static std::u16string long130(130, u'n');
    const std::string p = "position={1.5,-2.25} plane=3";
    // The order of the rows is the order of sending, and the results are compared by index. Some
    // rows check a conversion: trade kind 1 decodes as Trade but kind 11 as TradeFlagged with its
    // flag lists, a quote flag of 7 arrives as 1, and 0x7F800000 passes through MovementState as
    // the plain integer 2139095040. A null list is given only together with a count of 0.
    return {
        {[] { CharSendAttribLower(7, 1, 2); }, "AttribLower agent=7 change_id=1 attribute=2"},
        {[] { CharSendAttribRaise(7, 0, 50); }, "AttribRaise agent=7 change_id=0 attribute=50"},
        {[] { CharSendAttribSetRanks(7, 20, attributes, ranks); },
         "AttribSetRanks agent=7 attributes=[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15] "
         "ranks=[100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115]"},
        {[] { CharSendSkillBarSlot(7, 3); }, "SkillBarSlot agent=7 slot=3"},
        {[] { CharSendHeroSkillUse(8, 1000, 1, 9); }, "HeroSkillUse agent=8 skill=1000 copy=1 target=9"},
        {[] { CharSendHeroSkillCancel(8, 1000, 1); }, "HeroSkillCancel agent=8 skill=1000 copy=1"},
        {[] { CharSendSkillMonitorRequest(8, 77); }, "SkillMonitorRequest agent=8 skill=77"},
        {[] { CharSendUseSkillType14(1001, 2, 9, 1); }, "UseSkillType14 skill=1001 copy=2 target=9 flag=1"},
        {[] { CharSendUseSkill(1001, 2, 9, 1); }, "UseSkill skill=1001 copy=2 target=9 flag=1"},
        {[] { CharSendSkillPlacement(4); }, "SkillPlacement slot=4"},
        {[] { CharSendSkillCaptureRequest(); }, "SkillCaptureRequest"},
        {[] { CharSendSkillCapture(55); }, "SkillCapture skill=55"},
        {[] { CharSendSkillBarPlace(7, 2, 33, 0); }, "SkillBarPlace agent=7 slot=2 skill=33 copy=0"},
        {[] { CharSendSkillBarAssign(7, 10, attributes + 1); }, "SkillBarAssign agent=7 skills=[1,2,3,4,5,6,7,8]"},
        {[] { CharSendSkillBarSwap(7, 1, 2, 3, 4); }, "SkillBarSwap agent=7 skill_1=1 copy_1=2 skill_2=3 copy_2=4"},
        {[] { CharSendSkillBarMove(7, 5, 6, 7); }, "SkillBarMove agent=7 skill=5 copy=6 slot=7"},
        {[] { CharSendQuestRequestLog(100); }, "QuestRequestLog quest=100"},
        {[] { CharSendQuestRequestChallenge(101); }, "QuestRequestChallenge quest=101"},
        {[] { CharSendQuestActiveNone(); }, "QuestActiveNone"},
        {[] { CharSendQuestActiveChoose(102, 1); }, "QuestActiveChoose quest=102 no_marker=1"},
        {[] { CharSendHeroAiMode(8, 2); }, "HeroAiMode agent=8 ai_mode=2"},
        {[] { CharSendHeroTarget(8, 9); }, "HeroTarget agent=8 target=9"},
        {[] { CharSendHeroCommand(8); }, "HeroCommand agent=8"},
        {[] { CharSendHeroFlag(8, &pos); }, "HeroFlag agent=8 " + p},
        {[] { CharSendHeroFlagAll(&pos); }, "HeroFlagAll " + p},
        {[] { CharSendHeroAppearance(12, 0); }, "HeroAppearance hero=12 appearance=0"},
        {[] { CharSendMoveDirection(&pos, {0.5f, -1.0f}, 7); },
         "MoveDirection " + p + " direction={0.5,-1} direction_code=7"},
        {[] { CharSendMoveToPoint(&pos); }, "MoveToPoint " + p},
        {[] { CharSendMovementState(0x7F800000, 0x3F000000); },
         "MovementState value_1=2139095040 value_2=1056964608"},
        {[] { CharSendReportPosition(&pos); }, "ReportPosition " + p},
        {[] { CharSendMapPositionRequest(&pos); }, "MapPositionRequest " + p},
        {[] { CharSendWeaponSet(7, 200, 201); }, "WeaponSet agent=7 item_1=200 item_2=201"},
        {[] { CharSendItemRequestView(202, 1); }, "ItemRequestView item=202 flag=1"},
        {[] { CharSendDropBundle(); }, "DropBundle"},
        {[] { CharSendUseItem(203); }, "UseItem item=203"},
        {[] { CharSendUseItemOn(9, 204); }, "UseItemOn agent=9 item=204"},
        {[] { CharSendWeaponSetChoose(3); }, "WeaponSetChoose weapon_set=3"},
        {[] { CharSendCoreAction67(9, 1); }, "CoreAction67 agent=9 flag=1"},
        {[] { CharSendItemRequest(1, 0xBEEF, 3); }, "ItemRequest value_1=1 value_2=48879 value_3=3"},
        {[] { CharSendItemRequestOn(9, 1, 2, 3); }, "ItemRequestOn agent=9 value_1=1 value_2=2 value_3=3"},
        {[] { CharSendItemRequestViewOn(9, 205); }, "ItemRequestViewOn agent=9 item=205"},
        {[] { CharSendEffectRequestAgent(9, 6); }, "EffectRequestAgent agent=9 value=6"},
        {[] { CharSendSkillRequestAgent(9, 7); }, "SkillRequestAgent agent=9 skill=7"},
        {[] { CharSendEffectRequest(8); }, "EffectRequest value=8"},
        {[] { CharSendViewRequestFlag(1); }, "ViewRequestFlag flag=1"},
        {[] { CharSendAnnounce(9, 10); }, "Announce kind=9 agent=10"},
        {[] { CharSendCoreAction42(9, 0); }, "CoreAction42 agent=9 flag=0"},
        {[] { CharSendViewRequestAlive(); }, "ViewRequestAlive"},
        {[] { CharSendViewRequestValue(1); }, "ViewRequestValue value=1"},
        {[] { CharSendCoreActionStop(9); }, "CoreActionStop agent=9"},
        {[] { CharSendCoreAction61(9, 1); }, "CoreAction61 agent=9 flag=1"},
        {[] { CharSendViewRequestAgent(9); }, "ViewRequestAgent agent=9"},
        {[] { CharSendViewRequestValue72(72); }, "ViewRequestValue72 value=72"},
        {[] { CharSendViewRequestAgent77(9); }, "ViewRequestAgent77 agent=9"},
        {[] { CharSendCoreAction85(9, 1); }, "CoreAction85 agent=9 flag=1"},
        {[] { CharSendGuildService(500, 2, 4, services); }, "GuildService gold=500 service=2 services=[1,2,3,4]"},
        {[] { CharSendGuildFaction(0, 1, 5000); }, "GuildFaction value=0 kind=1 amount=5000"},
        {[] { CharSendGuildRegister(1, forty, u""); },
         "GuildRegister value=1 guild_name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde\" guild_tag=\"\""},
        {[] { CharSendGuildRegister(2, u"Ab", u"TAGTAGT"); },
         "GuildRegister value=2 guild_name=\"Ab\" guild_tag=\"TAGTA\""},
        {[] { CharSendGuildTabard(3, design); },
         "GuildTabard value=3 design_1=1 design_2=2 design_3=3 design_4=4 design_5=5 design_6=4660 design_7=7"},
        {[] { CharSendNpcServiceChoice(0x0A000010); }, "NpcServiceChoice code=167772176"},
        {[] { CharSendTrade(1, 100, 2, given, nullptr, 0, 0, nullptr, nullptr); },
         "Trade kind=1 gold_given=100 items_given=[11,12] gold_received=0 items_received=[]"},
        {[] { CharSendTrade(11, 0, 2, given, givenFlags, 50, 3, received, nullptr); },
         "TradeFlagged kind=11 gold_given=0 items_given=[11,12] flags_given=[1,255] gold_received=50 "
         "items_received=[21,22,23] flags_received=[1,1,1]"},
        {[] { CharSendTraderRequest(12); }, "TraderRequest kind=12"},
        {[] { CharSendTraderQuote(13, 7, 0, 1, quoted, 60, 0, nullptr); },
         "TraderQuote kind=13 flag=1 gold_given=0 items_given=[31] gold_received=60 items_received=[]"},
        {[] { CharSendAccountNameRequest(2, long130.c_str()); },
         "AccountNameRequest kind=2 name=\"" + std::string(121, 'n') + "\""},
        {[] { CharSendNpcRequest(9); }, "NpcRequest value=9"},
        {[] { CharSendHeroRequestParty(37); }, "HeroRequestParty hero=37"},
        {[] { CharSendHeroRequest(38); }, "HeroRequest hero=38"},
        // (-1, 2) is 0x0002FFFF; (3, -4) is 0xFFFC0003.
        {[] { CharSendCompassDraw(5, 2, points); },
         "CompassDraw value=5 points=[" + std::to_string(0x0002FFFFu) + "," + std::to_string(0xFFFC0003u) + "]"},
        {[] { CharSendDeckRequest(7, 2); }, "DeckRequest agent=7 value=2"},
        {[] { CharSendPanelRequest(3); }, "PanelRequest value=3"},
        {[] { CharSendCharPreferences(3, prefs); }, "CharPreferences bytes=[1,2,255]"},
        {[] { CharSendHairStyle(4); }, "HairStyle value=4"},
        {[] { CharSendInventoryRequest(5, 6); }, "InventoryRequest value_1=5 value_2=6"},
        {[] { CharSendTitleChoose(7); }, "TitleChoose value=7"},
        {[] { CharSendTitleRequest(); }, "TitleRequest"},
        {[] { CharSendCharCreateRequest(1, 2); }, "CharCreateRequest value_1=1 value_2=2"},
        {[] { CharSendVote(forty, 5); }, "Vote name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde\" value=5"},
    };
}

TEST(CharLoopback, EverySenderAsTheServerDecodesIt) {
    const fs::path dir = peer::FreshDir("tl_char_");
    // An empty send list leaves the server with nothing to send, so the wait below can look for
    // its "sent 0 messages" line.
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    GameRun run(dir);
    run.Connect();
    // The server reads client messages once it has the frame-rate report.
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    // The table is kept in a local because it is needed twice, for the calls and then for the
    // comparison.
    const std::vector<Sent> sent = Senders();
    for (const Sent& s : sent)
        s.call();
    // The decoded lines are collected only after the last sender has run, since getting them ends
    // the session.
    const std::vector<std::string> lines = run.ReceivedAfterLeaving();
    // The sizes must agree before the loop indexes both lists; a sender that put nothing on the
    // wire shows up here.
    ASSERT_EQ(lines.size(), sent.size()) << run.Transcript();
    // Unlike the server-message test this goes on after a mismatch: with equal counts each row
    // stands for itself, and one run reports every sender that differs.
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(lines[i], sent[i].line);
    EXPECT_NE(run.Transcript().find("leave"), std::string::npos);
}

TEST(CharSenders, CallerBoundsAreFatal) {
    // The threadsafe style starts the test program afresh for each death test instead of
    // continuing in a bare fork, which matters when the process may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The arrays are as long as the largest count passed with them, so a call dies because of its
    // count and not from reading past the end. Their contents are zeros and play no part.
    const u32 words[17] = {};
    const ChCliPoint points[17] = {};
    const u8 bytes[257] = {};
    // Refused by the sender itself, whether a connection exists or not.
    EXPECT_DEATH(CharSendCompassDraw(0, 17, points), "CharMsgSend");
    // One more than the four services that the loopback test sends successfully.
    EXPECT_DEATH(CharSendGuildService(0, 0, 5, words), "CharMsgSend");
    // The death message has to name CharMsgSend. No connection is open in this test, so the count
    // must be refused before the connection is looked at.
    EXPECT_DEATH(CharSendCharPreferences(257, bytes), "CharMsgSend");
    // The given and the received list are bounded separately: this call exceeds the first with the
    // second empty, and the next one does the reverse.
    EXPECT_DEATH(CharSendTrade(1, 0, 17, words, nullptr, 0, 0, words, nullptr), "CharMsgSend");
    EXPECT_DEATH(CharSendTrade(1, 0, 0, words, words, 0, 17, words, nullptr), "CharMsgSend");
    EXPECT_DEATH(CharSendTraderQuote(12, 0, 0, 17, words, 0, 0, words), "CharMsgSend");
    // The argument is acceptable here, so the call gets past the sender's own checks and dies in
    // the connection layer, as the different message text shows.
    EXPECT_DEATH(CharSendUseItem(1), "MsgConn") << "no game connection";
}

}  // namespace
