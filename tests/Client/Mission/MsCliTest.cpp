// The mission context and the handlers of the mission messages, fed wire
// bytes through the real channel decoder (no game connection: nothing here
// sends).
#include "tests/Client/Mission/MissionTestKit.h"

#include "Client/Char/ChCliContext.h"
#include "Text/ConstTables.h"

namespace MsCliTest {

using namespace missiontest;

// Compares the coded words and not the pointers, since two encodings of the same text may lie in
// different buffers. Neither pointer may be null: both are read without a check.
bool Same(const TextWord* a, const TextWord* b) {
    return std::vector<TextWord>(a, a + TextCodedLen(a)) == std::vector<TextWord>(b, b + TextCodedLen(b));
}

// Feeds messages through the channel decoder to the mission handlers. A test then reads the
// context through the getters or straight from world.Mission(), and drains three records: calls
// for what was passed on to other modules, events for what was broadcast and log for what was
// refused. An empty Take() at the end of a test shows that nothing else happened on the way.
struct Mission : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    Channel channel;

    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
    // Announces map 10 with instance type 1. The team tests begin with this.
    void Competitive() {
        Feed(Announce(1, 10, 1, 0, 2, 0));
        ASSERT_EQ(MsCliGetInstanceType(), 1u);
    }
    // The flags decide which details the team can take afterwards: with 0x1 it accepts the party
    // details of 426, with 0x6 the guild details of 428. The tests with flags 0 send neither.
    Wire Team(u32 index, u32 key, u32 flags, u32 colour, u32 region, const std::u16string& name) {
        Wire w;
        w.Id(427).U16(index).U32(key).U8(flags).U8(colour).U8(region);
        return Text(w, name);
    }
};

TEST_F(Mission, StartsWithoutMapAndAnnouncementsKeepTheLastMapUnlessObserving) {
    EXPECT_EQ(MsCliGetMapId(), MSCLI_NO_MAP);
    EXPECT_EQ(MsCliGetLastMapId(), MSCLI_NO_MAP);
    EXPECT_EQ(MsCliGetInstanceType(), 2u);
    EXPECT_EQ(MsCliGetDistrictNumber(), -1);
    EXPECT_EQ(MsCliGetDistrictRegion(), 18);
    EXPECT_EQ(MsCliGetMapType(), 0u) << "no record while there is no map";
    // The four answers are joined with OR, so the result is 0 when none of them is set.
    EXPECT_EQ(MsCliIsObserving() | MsCliIsInGame() | MsCliGetFlag2() | MsCliGetFlag3(), 0u);

    Feed(Announce(7, 12, 0, 3, 2, 0));
    EXPECT_EQ(MsCliGetMapId(), 12u);
    EXPECT_EQ(MsCliGetLastMapId(), 12u);
    EXPECT_EQ(MsCliGetPlayerNumber(), 7u);
    EXPECT_EQ(MsCliGetDistrictNumber(), 3);
    EXPECT_EQ(MsCliGetDistrictRegion(), 2);
    EXPECT_EQ(MsCliGetInstanceType(), 0u);
    EXPECT_EQ(MsCliIsObserving(), 0u);

    // An announcement for observing changes the current map to 30 but leaves the last map at 12
    // and the last instance type at 0. Those two tell where the player was before watching.
    Feed(Announce(8, 30, 1, 4, 1, 1));
    EXPECT_EQ(MsCliIsObserving(), 1u);
    EXPECT_EQ(MsCliGetMapId(), 30u);
    EXPECT_EQ(MsCliGetLastMapId(), 12u);
    EXPECT_EQ(world.Mission()->lastInstanceType, 0u);
    EXPECT_EQ(world.Mission()->connectionState, MSCLI_CONN_ANNOUNCED) << "announced, not connected: nothing sent";
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(Mission, MapIdsBeyondTheTableAreDropped) {
    // 876 is the last map the table has and must be taken. It is also the state that the refused
    // messages below have to leave alone.
    Feed(Announce(1, 876, 0, 1, 1, 0));
    EXPECT_EQ(MsCliGetMapId(), 876u);
    for (u32 map : {877u, 0xFFFFu}) {
        SCOPED_TRACE(map);
        // The bad announcement names player 2 as well. The player number staying 1 shows that the
        // message is dropped whole and not just its map.
        Feed(Announce(2, map, 0, 5, 1, 0));
        Wire w;
        w.Id(418).U32(2).U16(map).U8(0).U32(5).U8(1).U8(0).U32(100).U32(0).U32(0).U16(0).U8(0).U8(0);
        Feed(Text(w, u"Name"));
        Feed(Wire().Id(400).U16(map));
        Feed(Wire().Id(406).U8(0).U16(map).U32(1));
        Wire redirect;
        redirect.Id(419);
        for (u32 i = 0; i < 24; ++i)
            redirect.U8(i);
        Feed(redirect.U32(1).U8(2).U16(map).U8(0).U32(3));
        // 413 carries two entries. The first names the valid map 5 and the second the bad one, so
        // the check has to look beyond the first entry, and one bad entry drops the whole message.
        Feed(Wire().Id(413).U8(2).U16(5).U32(1).U16(0).U32(0).U16(map).U32(1).U16(0).U32(0));
        EXPECT_EQ(MsCliGetMapId(), 876u);
        EXPECT_EQ(MsCliGetPlayerNumber(), 1u);
        const std::string tail = " names map " + std::to_string(map) + " beyond the map table";
        // The lines must come in the order in which the messages were fed, one for each of the
        // six.
        EXPECT_EQ(log.Take(), (Lines{"MsCliMsg: message 408" + tail, "MsCliMsg: message 418" + tail,
                                     "MsCliMsg: message 400" + tail, "MsCliMsg: message 406" + tail,
                                     "MsCliMsg: message 419" + tail, "MsCliMsg: message 413" + tail}));
    }
    EXPECT_EQ(calls.Take(), Lines{}) << "nothing forwarded";
    EXPECT_EQ(events.Take(), Lines{}) << "no map load";
    // With a server kind to answer with, the same message 400 that was refused above goes through
    // for map 876. The 5 returned here is the first number of the transfer request.
    calls.table.serverKind = [](u32, u32) { return 5u; };
    Feed(Wire().Id(400).U16(876));
    EXPECT_EQ(calls.Take(), Lines{"requestTransfer 5 876 0 -3 \"\" " + std::string(32, '0') + " " + std::string(32, '0') + " -1"});
    // Map files no archive can hold.
    for (u32 file : {0u, 0xFFFFFFFFu}) {
        Feed(Wire().Id(404).U32(file).U32(0).U32(0).U16(0).U8(0).U8(0));
        EXPECT_EQ(log.Take(), Lines{"MsCliMsg: message 404 names map file " + std::to_string(file) +
                                    ", which no archive holds"});
    }
    EXPECT_EQ(events.Take(), Lines{});
}

// The own player number is looked up in the character client's tables,
// which end the program past CH_CLI_NUMBER_MAX.
TEST_F(Mission, PlayerNumbersBeyondThePlayerTablesAreDropped) {
    // Player 3 on map 20 is the state that has to survive the refused messages.
    Feed(Announce(3, 20, 0, 1, 1, 0));
    for (u32 player : {CH_CLI_NUMBER_MAX + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(player);
        // Map 30 here and 31 below are valid, so the player number is the single reason for the
        // refusal. The map must stay at 20 all the same.
        Feed(Announce(player, 30, 0, 5, 1, 0));
        Wire w;
        w.Id(418).U32(player).U16(31).U8(0).U32(5).U8(1).U8(0).U32(100).U32(0).U32(0).U16(0).U8(0).U8(0);
        Feed(Text(w, u"Name"));
        EXPECT_EQ(MsCliGetPlayerNumber(), 3u);
        EXPECT_EQ(MsCliGetMapId(), 20u);
        const std::string tail = " names player number " + std::to_string(player) + " beyond the player tables";
        EXPECT_EQ(log.Take(), (Lines{"MsCliMsg: message 408" + tail, "MsCliMsg: message 418" + tail}));
    }
    // The largest number the tables take is kept.
    Feed(Announce(CH_CLI_NUMBER_MAX, 21, 0, 1, 1, 0));
    EXPECT_EQ(MsCliGetPlayerNumber(), CH_CLI_NUMBER_MAX);
    EXPECT_EQ(log.Take(), Lines{});
    EXPECT_EQ(events.Take(), Lines{}) << "no map load";
}

TEST_F(Mission, MissionFlagsKeepInGameAndObserving) {
    MsCliJoinGame();
    Feed(Announce(1, 5, 0, 1, 1, 1));
    // The byte fills three flags and the client keeps two of its own, in game and observing:
    // together 0x1F. The bytes 0 and 2 that follow replace the three and must not touch the other
    // two, or the client would forget that it is in the game.
    Feed(Byte(369, 0x07));
    EXPECT_EQ(world.Mission()->missionFlags, 0x1Fu);
    EXPECT_EQ(MsCliGetFlag2(), 1u);
    EXPECT_EQ(MsCliGetFlag3(), 1u);
    Feed(Byte(369, 0));
    EXPECT_EQ(world.Mission()->missionFlags, MSCLI_FLAG_IN_GAME | MSCLI_FLAG_OBSERVING);
    Feed(Byte(369, 0x02));
    EXPECT_EQ(world.Mission()->missionFlags, MSCLI_FLAG_IN_GAME | MSCLI_FLAG_OBSERVING | MSCLI_FLAG_2);
    EXPECT_EQ(events.Take(), (Lines{"0x10000089", "0x10000089", "0x10000089"}));
    EXPECT_EQ(log.Take(), Lines{});
    EXPECT_EQ(calls.Take(), Lines{});

    // The same byte 0 was silent while the pathing data matched. Now it also warns and calls
    // outOfSync, and the event goes out as before.
    Neighbours::s_inSync = 0;
    Feed(Byte(369, 0));
    EXPECT_EQ(log.Take(), Lines{"Client pathing data out of sync with server.  You may observe your character "
                                "'warping' during movement."});
    EXPECT_EQ(calls.Take(), Lines{"outOfSync"});
    EXPECT_EQ(events.Take(), Lines{"0x10000089"});
}

TEST_F(Mission, AccessMasksAreDerivedLazilyAndReplacedByTheServer) {
    // s_derived counts the derivations. The first read works out all three masks, so the two reads
    // after it leave the count at 1.
    EXPECT_EQ(MsCliGetAccessMask(), 0x500u);
    EXPECT_EQ(MsCliGetAccessMask1(), 0x100u);
    EXPECT_EQ(MsCliGetAccessMask2(), 0x200u);
    EXPECT_EQ(Neighbours::s_derived, 1u);
    MsCliInvalidateAccessMasks();
    // Another getter comes first this time: whichever mask is read first after the invalidation
    // brings on the one new derivation.
    EXPECT_EQ(MsCliGetAccessMask2(), 0x200u);
    EXPECT_EQ(MsCliGetAccessMask(), 0x500u);
    EXPECT_EQ(Neighbours::s_derived, 2u);

    MsCliInvalidateAccessMasks();
    // The first two bytes are mask 1 and mask 2, and the full mask joins the first with the third:
    // 0x01 | 0x30 = 0x31. The message also ends the invalid state; otherwise the next read would
    // derive the masks again and overwrite the server's.
    Feed(Wire().Id(383).U8(0x01).U8(0x02).U8(0x30).U8(0x04));
    EXPECT_EQ(MsCliGetAccessMask(), 0x31u);
    EXPECT_EQ(MsCliGetAccessMask1(), 0x01u);
    EXPECT_EQ(MsCliGetAccessMask2(), 0x02u);
    EXPECT_EQ(Neighbours::s_derived, 2u) << "the message's masks, no derivation";
    EXPECT_EQ(events.Take(), Lines{"0x10000006"});
}

TEST_F(Mission, TeamsOfACompetitiveMap) {
    Competitive();
    Feed(Team(1, 500, 0x1, 3, 4, u"Red"));
    Feed(Team(2, 600, 0x6, 5, 1, u"Blue"));
    // Index 3 is left free and key 500 is used a second time, so the test covers both a gap in the
    // table and teams that share a key.
    Feed(Team(4, 500, 0x0, 6, 2, u"Plain"));
    Feed(Wire().Id(426).U16(1).U32(11).U32(12).Str(3, u'p'));
    Wire guild;
    // The seven emblem values come first, 5 bytes, a 16-bit number and a byte, then rank 21 and
    // rating 22, then the guild's name and tag.
    guild.Id(428).U16(2).U8(1).U8(2).U8(3).U8(4).U8(5).U16(0x1234).U8(7).U32(21).U32(22);
    Text(guild, u"Guild");
    Feed(Text(guild, u"ABCDE"));
    EXPECT_EQ(log.Take(), Lines{});

    EXPECT_EQ(MsCliGetTeamCount(), 3u);
    // The second argument says how many matches to skip: 0 finds team 1, 1 finds team 4, and 2
    // finds no more and gives 0, which is therefore no valid team index.
    EXPECT_EQ(MsCliFindTeam(500, 0), 1u);
    EXPECT_EQ(MsCliFindTeam(500, 1), 4u);
    EXPECT_EQ(MsCliFindTeam(500, 2), 0u);
    EXPECT_EQ(MsCliIsTeamKey(600), 1u);
    EXPECT_EQ(MsCliIsTeamKey(700), 0u);
    TArray<u32> keys;
    // Lists the keys in index order, passes over the gap at 3 and keeps the duplicate 500. The
    // caller owns the array and has to free it.
    MsCliListTeamKeys(&keys);
    EXPECT_EQ(std::vector<u32>(keys.begin(), keys.end()), (std::vector<u32>{500, 600, 500}));
    keys.Free();

    struct Row {
        u32 index, value, rank, rating, region;
    };
    // Team 4 exists without details: its rank and rating are 0 but it keeps its own region 2. Team
    // 3 doesn't exist, and for it the region reads 7 and not 0.
    for (const Row& r : {Row{1, 3, 11, 12, 4}, Row{2, 5, 21, 22, 1}, Row{4, 6, 0, 0, 2}, Row{3, 0, 0, 0, 7}}) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(MsCliGetTeamValue(r.index), r.value);
        EXPECT_EQ(MsCliGetTeamRank(r.index), r.rank);
        EXPECT_EQ(MsCliGetTeamRating(r.index), r.rating);
        EXPECT_EQ(MsCliGetTeamRegion(r.index), r.region);
    }
    const u32* emblem = MsCliGetTeamGuildEmblem(2);
    ASSERT_NE(emblem, nullptr);
    EXPECT_EQ(std::vector<u32>(emblem, emblem + 7), (std::vector<u32>{1, 2, 3, 4, 5, 0x1234, 7}));
    EXPECT_EQ(MsCliGetTeamGuildEmblem(1), nullptr);
    const MsnTeamScoreB* details = MsnTeamGet(&world.Mission()->teams, 2)->scoreB;
    EXPECT_EQ(std::u16string(details->tag), u"ABCD") << "four units of the tag";

    // Names: party, guild, own, none.
    EXPECT_TRUE(Same(MsCliGetTeamName(1), TextEncodeIdArgs(8, {TextArgStr(7, u"ppp")})));
    EXPECT_TRUE(Same(MsCliGetTeamName(2), TextEncodeIdArgs(2654, {TextArgStr(7, u"Guild"), TextArgStr(8, u"ABCD")})));
    EXPECT_TRUE(Same(MsCliGetTeamName(4), TextEncodeIdArgs(2656, {TextArgStr(7, u"Plain")})));
    EXPECT_TRUE(Same(MsCliGetTeamName(3), TextEncodeId(3)));
    TextBuffersRecycle();
}

TEST_F(Mission, TeamMessagesTheTableCannotTakeAreLogged) {
    Competitive();
    Feed(Team(1, 500, 0x1, 3, 4, u"Red"));
    // A second team with the same index is refused and doesn't replace the first: the name checked
    // at the end is still Red.
    Feed(Team(1, 501, 0x2, 3, 4, u"Again"));
    // One past the largest index. This refusal is logged by the team table itself, hence the other
    // prefix in the log line.
    Feed(Team(MSN_TEAM_MAX_INDEX + 1, 502, 0, 0, 0, u"Far"));
    Feed(Wire().Id(426).U16(9).U32(1).U32(2).Str(1));  // unknown team
    Wire guild;
    // Guild details for team 1, which was added with the party flag. They have to be refused,
    // since the team has no place for them.
    guild.Id(428).U16(1).U8(1).U8(2).U8(3).U8(4).U8(5).U16(6).U8(7).U32(1).U32(2);
    Text(guild, u"G");
    Feed(Text(guild, u"T"));  // a party team
    EXPECT_EQ(log.Take(), (Lines{"MsCliMsg: message 427: team 1 exists",
                                 "MsnTeam: team index " + std::to_string(MSN_TEAM_MAX_INDEX + 1) + " refused",
                                 "MsCliMsg: message 426: team 9 is unknown",
                                 "MsCliMsg: message 428: team 1 takes no such details"}));
    EXPECT_EQ(MsCliGetTeamCount(), 1u);
    // A party team whose details never came reads as having none.
    EXPECT_EQ(MsCliGetTeamRank(1), 0u);
    // The party flag alone isn't enough for text 8: until the party details arrive, the name is
    // built from the team's own name.
    EXPECT_TRUE(Same(MsCliGetTeamName(1), TextEncodeIdArgs(2656, {TextArgStr(7, u"Red")})));
    TextBuffersRecycle();
}

TEST_F(Mission, LeavingTheGameResetsTheModulesOncePerStayInOrder) {
    // Leaving without having joined does nothing. Only MsCliJoinGame sets the flag that the reset
    // depends on.
    MsCliLeaveGame();
    EXPECT_EQ(calls.Take(), Lines{}) << "not in game";
    MsCliJoinGame();
    // Fills the context with a map, a team, a waiting text piece and a character name, so that the
    // checks below can see each of them cleared.
    Feed(Announce(1, 40, 1, 2, 3, 0));
    Feed(Team(1, 5, 0, 0, 0, u"T"));
    Feed(Wire().Id(429).Str(3));
    MsCliSetCharacterName(u"Somebody");
    MsCliLeaveGame();
    // The first call cleared the in-game flag, so this one returns without a second round of
    // resets. The list of calls holds every module once, and the manifest is saved before the
    // first reset.
    MsCliLeaveGame();
    EXPECT_EQ(calls.Take(), (Lines{"manifestSave", "AcctCliReset", "CiCliLeaveGame", "CommCliReset", "PyCliReset",
                                   "ChCliLeaveGame", "ItCliReset", "GuCliForgetGuilds", "TrdCliReset"}));
    const MsCliContext* c = world.Mission();
    EXPECT_EQ(c->missionFlags, 0u);
    EXPECT_EQ(MsCliGetMapId(), MSCLI_NO_MAP);
    EXPECT_EQ(MsCliGetInstanceType(), 2u);
    // The current map is gone but stays behind as the last map, and the instance type likewise.
    EXPECT_EQ(MsCliGetLastMapId(), 40u);
    EXPECT_EQ(c->lastInstanceType, 1u);
    EXPECT_EQ(c->teams.count, 0u);
    EXPECT_EQ(c->text.Count(), 0u);
    EXPECT_EQ(c->characterName[0], 0);
}

TEST_F(Mission, TextPiecesAreJoinedAndFlushed) {
    // Message 381 sends the waiting text as a notice, and with nothing waiting the notice is
    // empty. Its byte chooses the colour, 1 for 0xff00ff00 and 0 for 0xffff0000.
    Feed(Byte(381, 1));
    Feed(Wire().Id(429).Str(2, u'a'));
    Feed(Wire().Id(429).Str(3, u'b'));
    // 382 sends the joined pieces as a different event, without a colour, and empties the buffer,
    // so the next notice holds c and none of the earlier text.
    Feed(Signal(382));
    Feed(Wire().Id(429).Str(1, u'c'));
    Feed(Byte(381, 0));
    EXPECT_EQ(events.Take(), (Lines{"0x10000029 \"\" 0 0 -1 0xff00ff00", "0x1000009f \"aabbb\"",
                                    "0x10000029 \"c\" 0 0 -1 0xffff0000"}));
    EXPECT_EQ(world.Mission()->text.Capacity(), 0u) << "freed";
}

TEST_F(Mission, TextPiecesBeyondTheBufferAreDropped) {
    const u32 per = 121;
    // The buffer holds one unit less than its maximum. The division rounds down, so this many full
    // pieces fit and one more doesn't.
    const u32 fit = (MSCLI_TEXT_MAX_UNITS - 1) / per;
    for (u32 i = 0; i < fit; ++i)
        Feed(Wire().Id(429).Str(per, char16_t(u'A' + i % 26)));
    EXPECT_EQ(log.Take(), Lines{});
    // The piece that doesn't fit is dropped whole, not cut, and the text already waiting stays as
    // it was.
    Feed(Wire().Id(429).Str(per));
    EXPECT_EQ(log.Take(), Lines{"MsCliMsg: text piece of 121 units dropped, " + std::to_string(fit * per) +
                                " units are waiting"});
    // What is left is less than 121 units because of the rounding, so a single piece can fill the
    // buffer to its last unit.
    const u32 room = MSCLI_TEXT_MAX_UNITS - 1 - fit * per;
    Feed(Wire().Id(429).Str(room, u'z'));
    EXPECT_EQ(log.Take(), Lines{}) << "a piece that fits to the last unit";
    Feed(Signal(382));
    const Lines e = events.Take();
    ASSERT_EQ(e.size(), 1u);
    // The event line without text, plus all the units the buffer can hold.
    EXPECT_EQ(e[0].size(), std::string("0x1000009f \"\"").size() + MSCLI_TEXT_MAX_UNITS - 1);
    EXPECT_EQ(e[0].substr(e[0].size() - 3), "zz\"");
}

TEST_F(Mission, HandlersOfThisSetBroadcastAndCallOnward) {
    Feed(Byte(403, 2));
    Feed(Byte(403, 1));
    // The hexadecimal number is 305419896 in decimal, as the event prints it.
    Feed(Wire().Id(430).U32(0x12345678));
    EXPECT_EQ(MsCliGetDistrictNumber(), 0x12345678);
    Feed(Wire().Id(396).U16(9));
    Feed(Byte(424, 3));
    Feed(Byte(424, 0));
    Feed(Byte(424, 1));
    Feed(Byte(424, 2));
    // The 1500 milliseconds on the wire are handed on as 1.5 seconds.
    Feed(Wire().Id(398).U16(3).U16(4).U32(1500));
    Feed(Wire().Id(409).U16(22));
    Feed(Wire().Id(409).U16(23));
    Feed(Wire().Id(425).U32(77));
    EXPECT_EQ(MsCliGetServerValue425(), 77u);
    Feed(Wire().Id(394).U32(5));
    Feed(Byte(395, 6));
    Feed(Wire().Id(431).U16(1).U8(2).U32(3));
    Feed(Text(Wire().Id(410), u"Headline"));
    Feed(Wire().Id(390).U32(44));
    EXPECT_EQ(world.Mission()->eventValue, 44u);
    Feed(Text(Wire().Id(384), u"Renamed"));
    EXPECT_EQ(std::u16string(MsCliGetCharacterName()), u"Renamed");
    Wire created;
    created.Id(391);
    // Bytes 0 and 4 are 1, so the sixteen bytes read as four little-endian numbers are 1, 1, 0 and
    // 0, as in the event. Of the numbers after the name, 9, 3, 7, 8 and 9, the event leaves out
    // the 3.
    for (u32 i = 0; i < 16; ++i)
        created.U8(i == 0 || i == 4 ? 1 : 0);
    Text(created, u"Newbie").U16(9).U16(3).U8(7).U8(8).U8(9);
    Feed(created);
    for (u32 id : {370u, 385u, 397u, 412u})
        Feed(Signal(id));
    EXPECT_EQ(events.Take(), (Lines{"0x10000097 0 1", "0x10000097 0 0", "0x100000c2 305419896", "0x10000094 5",
                                    "0x10000096 6", "0x10000098 1 2 3", "0x100000a7 \"Headline\"",
                                    "0x10000093 1 1 0 0 \"Newbie\" 9 7 8 9", "0x1000010c"}));
    EXPECT_EQ(calls.Take(), (Lines{"envOverride 158346 277110 33265 277110 277110 158358 mode 0",
                                   "envOverride 158346 277110 33265 277110 277110 158358 mode 1", "envOverrideEnd",
                                   "envFade 3 4 1.5", "music 22", "fileNotices", "timerStart"}));
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(Mission, ScoresAreKeptAndTimed) {
    // Score 3 is timed and has a limit of 0, so its time counts up. The two sides follow with
    // their names and values, and then two single bytes.
    Wire add;
    add.Id(420).U8(3).U8(MSN_SCORE_TIMED).U32(0);
    Text(add, u"One").U32(9);
    Text(add, u"Two").U32(4).U8(5).U8(6);
    Feed(add);
    // 423 sets the time to 2500 and stops it there, so the read can be exact.
    Feed(Wire().Id(423).U8(3).U32(2500));
    EXPECT_EQ(MsCliGetScoreTime(3), 2500u) << "stopped at the value";
    // 422 lets the time run on from the 2500 already there. From here the clock moves, so the test
    // checks a range, with a minute of slack for a slow machine.
    Feed(Wire().Id(422).U8(3).U32(0));
    const u32 t = MsCliGetScoreTime(3);
    EXPECT_GE(t, 2500u);
    EXPECT_LT(t, 2500u + 60000u);
    EXPECT_EQ(MsCliGetScoreTime(4), 0u);
    Feed(Byte(421, 3));
    EXPECT_EQ(MsCliGetScoreTime(3), 0u);
    // Removing a score that was never added is no error: the event goes out with its number as
    // usual.
    Feed(Byte(421, 200));  // never added
    EXPECT_EQ(events.Take(), (Lines{"0x100000ae 3 2 0 \"One\" 9 \"Two\" 4 5 6", "0x100000af 3", "0x100000af 200"}));

    // A limit counts down.
    Wire limited;
    // The third field is the limit. With a limit the time read is what remains, and without the
    // timed flag nothing is used up: 5000 - 0 = 5000.
    limited.Id(420).U8(1).U8(0).U32(5000);
    Text(limited, u"").U32(0);
    Feed(Text(limited, u"").U32(0).U8(0).U8(0));
    EXPECT_EQ(MsCliGetScoreTime(1), 5000u) << "untimed: the limit less nothing";
    events.Take();
}

TEST_F(Mission, SmallAccessors) {
    // 877 is beyond the map table, so there is no type to ask with and the fixed answer 17 comes
    // back. A map in the table gives the neighbour's answer, which is 100 plus the map type.
    EXPECT_EQ(MsCliServerKindForMap(877, 1), 17u);
    EXPECT_EQ(MsCliServerKindForMap(5, 1), 100 + ConstMissionGet(5)->mapType);
    MsCliSetAccountEmail(u"someone@example.com");
    EXPECT_EQ(std::u16string(MsCliGetAccountEmail()), u"someone@example.com");
    MsCliSetCharacterName(u"A name much longer than twenty units");
    // The name is cut so that its closing zero still fits, and the string built here relies on
    // that zero.
    EXPECT_EQ(std::u16string(MsCliGetCharacterName()).size(), MSCLI_NAME_CHARS - 1);
    const u8 record[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99};
    MsCliSetCharacterId(record);
    EXPECT_EQ(std::vector<u8>(MsCliGetCharacterId(), MsCliGetCharacterId() + 16),
              std::vector<u8>(record, record + 16));
    Feed(Signal(392));
    EXPECT_EQ(MsCliGetStateFlag0(), 1u);
    EXPECT_EQ(MsCliIsConnecting(), 0u);
    // Nothing in this test sends a request, so its bit is set by hand. The flag from 392 alone
    // doesn't count as connecting.
    world.Mission()->connectionState |= MSCLI_CONN_REQUEST;
    EXPECT_EQ(MsCliIsConnecting(), 1u);
    Feed(Announce(1, 5, 0, 1, 1, 0));
    // The expected values are read from the map record itself, so a change in the map data doesn't
    // break the test.
    EXPECT_EQ(MsCliGetMapType(), ConstMissionGet(5)->mapType);
    EXPECT_EQ(MsCliIsMapChapter5(), ConstMissionGet(5)->mapClass == 5 ? 1u : 0u);
}

}  // namespace MsCliTest
