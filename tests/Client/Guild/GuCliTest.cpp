// The guild context and the handlers of the guild messages, fed wire bytes
// through the real channel decoder, with the game events they broadcast (no
// game connection: a request that passed its gate would be fatal here, so
// every request below is one that must be refused or stay silent).
#include "tests/Client/Guild/GuildTestKit.h"

namespace GuCliTest {

using namespace guildtest;

// Every test gets its own set of these members, built from top to bottom and destroyed in reverse,
// so the channel goes before the world it feeds. The order of the declarations is therefore part
// of the setup.
struct Guild : ::testing::Test {
    World world;
    Clock clock;
    Events events;
    LogCapture log;
    Channel channel;

    // The wire must decode to exactly one message. ASSERT_EQ returns from Feed alone, so after a
    // failure the calling test is marked failed but runs on.
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
    // Guild 1 (id 1) is the own guild at `rank`.
    void Own(u32 rank, u32 status = 20, u32 s = 3, u32 t = 10) {
        // The record has to come before the join: a join that names a guild outside the table is
        // only logged and sets no own guild.
        Feed(Short(1, 1, u"Own", u"OWN", status, s, t, 0));
        Feed(Join(1, 1, rank));
        // Throws away the broadcasts of the setup, so a test's next Take shows just what the test
        // itself caused.
        events.Take();
    }
    static std::string Str(const char16_t* s) { return Utf8(s); }
};

TEST_F(Guild, StartsEmptyAndUnknownGuildsAnswerTheDefaults) {
    // The values are joined with | because the result is zero only if each of them is zero.
    EXPECT_EQ(GuCliGetOwnGuildIndex() | GuCliGetOwnRank() | GuCliGetTableOwnIndex() | GuCliGetServerWord(), 0u);
    EXPECT_EQ(GuCliGetGuildHallMap(), GUCLI_NO_MAP);
    // Index 0, a small unused one, and 70000, which is above the 65535 that a 16-bit index on the
    // wire can reach.
    for (u32 n : {0u, 3u, 70000u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(GuCliGetGuildName(n), nullptr);
        EXPECT_EQ(GuCliGetGuildTag(n), nullptr);
        EXPECT_EQ(GuCliGetGuildCape(n), nullptr);
        EXPECT_EQ(GuCliGetGuildStatus(n) | GuCliGetGuildValueN(n) | GuCliGetGuildValueP(n) | GuCliGetGuildValueQ(n),
                  0u);
        EXPECT_EQ(GuCliGetGuildValueR(n), 7u);
        // Both start at values that differ from the expected 4 and 0, so the call must write them
        // both to pass.
        u32 s = 0, t = 9;
        GuCliGetGuildValueST(n, &s, &t);
        EXPECT_EQ(s, 4u);
        EXPECT_EQ(t, 0u);
        EXPECT_EQ(GuCliIsGuildAllied(n) | GuCliGetGuildFlag2(n), 0u);
    }
    EXPECT_EQ(Str(GuCliGetAnnouncement()), "");
    // Compares pointers, not text: with no announcement the author getter hands back the
    // announcement's own pointer.
    EXPECT_EQ(GuCliGetAnnouncementAuthor(), GuCliGetAnnouncement());
    EXPECT_EQ(GuCliGetCharacterName(), nullptr);
    EXPECT_EQ(GuCliHasConnected(), 0u);
    EXPECT_EQ(GuCliGetAllianceLeader() | GuCliIsAllianceLeader() | GuCliGetAllianceKind(0), 0u);
    EXPECT_EQ(GuCliNextAllianceEntry(nullptr), nullptr);
    EXPECT_EQ(GuCliGetAllianceGuildId(0), nullptr);
    u32 s = 0, t = 9;
    GuCliGetAllianceST(&s, &t);
    EXPECT_EQ(s, 4u);
    EXPECT_EQ(t, 0u);
    // The loop runs past kind 2, the highest kind the invitation tests see stored, so kinds
    // without a count must answer 0 too.
    for (u32 kind = 0; kind < 5; ++kind)
        EXPECT_EQ(GuCliGetInviteCount(kind), 0u);
    u32 at = 0;
    EXPECT_EQ(GuCliNextInvite(&at), nullptr);
    EXPECT_EQ(GuCliGetInvite(0), nullptr);
    EXPECT_EQ(GuCliFindGuildListEntry(0), nullptr);
    EXPECT_EQ(GuCliGetEvent(0), nullptr);
    EXPECT_EQ(GuCliGetMemberName(0), nullptr);
    at = 0;
    EXPECT_EQ(GuCliNextMember(&at), nullptr);
    EXPECT_EQ(GuCliCountOfficers(), 0u);
}

// Capes from status 20, tags of four, and what a short record keeps of the
// record before it.
TEST_F(Guild, RecordsKeepOrResetTheirValuesByTheIdRule) {
    // Alpha tests two limits at once: status 19 is one short of showing a cape, and the five
    // letters ABCDE are stored as ABCD.
    Feed(Short(3, 0xA, u"Alpha", u"ABCDE", 19, 9, 100, 0));
    Feed(Short(4, 0xB, u"Beta", u"BB", 20, 9, 100, 0, 10));
    EXPECT_EQ(events.Take(), (Lines{"0x100000ce 3 \"Alpha\"", "0x100000ce 4 \"Beta\""}));
    EXPECT_EQ(GuCliGetGuildCape(3), nullptr) << "status 19 shows no cape";
    // ASSERT rather than EXPECT, because the next check reads seven words through this pointer.
    ASSERT_NE(GuCliGetGuildCape(4), nullptr);
    // The last argument of the record, 10, makes the kit send the seven cape words 11 to 17.
    EXPECT_EQ(std::vector<u32>(GuCliGetGuildCape(4), GuCliGetGuildCape(4) + 7),
              (std::vector<u32>{11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(Str(GuCliGetGuildTag(3)), "ABCD");
    EXPECT_EQ(GuCliGetGuildValueR(3), 7u) << "a short record alone says nothing of R";

    // The rows run in order against guild 5 and each builds on the one before. The full record
    // sets R 1, N 6, P 5, Q 4. A short one with the same id 0xC keeps R, N, P and the flags but
    // sets Q to 0 and S to 8. With the new id 0xD, R falls back to 7, and N, P and the flags to 0.
    struct Case {
        const char* what;
        Wire wire;
        u32 r, n, p, q, flags, s;
    } cases[] = {
        {"full record", Full(5, 0xC, u"Gamma", {30, 1, 2, 3, 4, 5, 6, 1}), 1, 6, 5, 4,
         GUCLI_GUILD_FULL | GUCLI_GUILD_FLAG2, 2},
        {"short, same id", Short(5, 0xC, u"Gamma", u"G", 30, 8, 9, 0), 1, 6, 5, 0,
         GUCLI_GUILD_FULL | GUCLI_GUILD_FLAG2, 8},
        {"short, new id", Short(5, 0xD, u"Delta", u"D", 30, 8, 9, 0), 7, 0, 0, 0, 0, 8},
        {"short, own flag", Short(5, 0xD, u"Delta", u"D", 30, 8, 9, 2), 7, 0, 0, 0, GUCLI_GUILD_OWN, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed(c.wire);
        const GuildClient::Guild* g = GuCliGetGuild(5);
        // The flags are read through this pointer further down, so a missing guild has to end the
        // test here.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(GuCliGetGuildValueR(5), c.r);
        EXPECT_EQ(GuCliGetGuildValueN(5), c.n);
        EXPECT_EQ(GuCliGetGuildValueP(5), c.p);
        EXPECT_EQ(GuCliGetGuildValueQ(5), c.q);
        EXPECT_EQ(g->flags, c.flags);
        EXPECT_EQ(GuCliGetGuildFlag2(5), (c.flags & GUCLI_GUILD_FLAG2) ? 1u : 0u);
        u32 s = 0, t = 0;
        GuCliGetGuildValueST(5, &s, &t);
        EXPECT_EQ(s, c.s);
    }
    // The table's own index comes from the own flag of the last record; no join was fed in this
    // test.
    EXPECT_EQ(GuCliGetTableOwnIndex(), 5u);
    // The full record broadcasts 0x100000cd and the short ones 0x100000ce, whether or not the id
    // changed.
    EXPECT_EQ(events.Take(), (Lines{"0x100000cd 5 \"Gamma\"", "0x100000ce 5 \"Gamma\"", "0x100000ce 5 \"Delta\"",
                                    "0x100000ce 5 \"Delta\""}));
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(Guild, HallMapNeedsTheOwnGuildAtStatus40) {
    // Status 39 is one below the limit, so the two status changes below cross it in both
    // directions.
    Own(5, 39);
    // The map is stored and broadcast at once, even though the getter does not show it yet.
    Feed(Wire().Id(303).U16(100));
    EXPECT_EQ(GuCliGetGuildHallMap(), GUCLI_NO_MAP) << "stored, but the guild is below 40";
    // Only the status changes here. The getter tests it on each read, so the map 100 stored
    // earlier appears without being sent again, and 39 hides it once more.
    Feed(Wire().Id(295).U16(1).U8(40));
    EXPECT_EQ(GuCliGetGuildHallMap(), 100u);
    Feed(Wire().Id(295).U16(1).U8(39));
    EXPECT_EQ(GuCliGetGuildHallMap(), GUCLI_NO_MAP);
    EXPECT_EQ(events.Take(), (Lines{"0x100000d8 100", "0x100000d4 1 40", "0x100000d4 1 39"}));
}

// The own guild's values broadcast; another guild's change silently.
TEST_F(Guild, ValueMessagesBroadcastForTheOwnGuild) {
    // Guild 1 becomes the own guild and guild 2 a known stranger, so each message can be tried on
    // both.
    Own(5);
    Feed(Short(2, 2, u"Else", u"E", 20, 1, 1, 0));
    events.Take();
    // Each row is one message, the broadcasts it must cause and one value to read back afterwards.
    // The rows share one world, so later rows see what earlier ones stored.
    struct Case {
        Wire wire;
        Lines broadcast;
        u32 (*read)(u32);
        u32 guild, value;
    } cases[] = {
        {GuildWord(287, 1, 41), {"0x100000cf 41"}, GuCliGetGuildValueQ, 1, 41},
        {GuildWord(287, 2, 42), {}, GuCliGetGuildValueQ, 2, 42},
        {GuildWord(294, 1, 43), {"0x100000da 43"}, GuCliGetGuildValueN, 1, 43},
        {GuildWord(294, 2, 44), {}, GuCliGetGuildValueN, 2, 44},
        {GuildWord(305, 1, 45), {"0x100000db 45"}, GuCliGetGuildValueP, 1, 45},
        {GuildWord(305, 2, 46), {}, GuCliGetGuildValueP, 0, 45},
        {Wire().Id(291).U16(1).U8(6).U32(47), {"0x100000d1 6 47"}, GuCliGetGuildStatus, 1, 20},
        {Wire().Id(291).U16(2).U8(7).U32(48), {}, GuCliGetGuildStatus, 2, 20},
        {Byte(286, 3), {"0x100000cc 3"}, [](u32) { return GuCliGetOwnRank(); }, 0, 3},
        {Wire().Id(288).U32(77).Str(3, u'r'), {"0x100000d0 0 77 \"rrr\""}, [](u32) { return GuCliGetEvent(0)->value; }, 0, 77},
        {Wire().Id(307).U32(9).U8(25), {"0x100000dc 9 25"}, GuCliGetGuildStatus, 0, 20},
        {Signal(309), {"0x100000dd"}, GuCliGetGuildStatus, 0, 20},
    };
    for (const Case& c : cases) {
        // Rebuilds the message id from its two low-byte-first bytes to label a failure: 287 is
        // sent as 31 and 1, and 31 | 1 << 8 is 287.
        SCOPED_TRACE(c.wire.bytes[0] | c.wire.bytes[1] << 8);
        Feed(c.wire);
        EXPECT_EQ(events.Take(), c.broadcast);
        // Index 0 reads the own guild. P for 0 still answers 45 after guild 2 was given 46, and
        // the status for 0 is the 20 that Own set.
        EXPECT_EQ(c.read(c.guild), c.value);
    }
    u32 s = 0, t = 0;
    // Message 291 for guild 2 broadcast nothing, so its S 7 and T 48 are checked here, after the
    // loop.
    GuCliGetGuildValueST(2, &s, &t);
    EXPECT_EQ(s, 7u);
    EXPECT_EQ(t, 48u);
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(Guild, MessagesOnUnknownGuildsOnlyLog) {
    // Guild 9 has no record. The list holds one of each message that names a guild by index and
    // needs it to be known.
    const Wire wires[] = {Ally(9, 1, 2, 5),        Join(9, 1, 5),          GuildWord(287, 9, 1),
                          Wire().Id(291).U16(9).U8(1).U32(2), GuildWord(294, 9, 1), Wire().Id(295).U16(9).U8(40),
                          GuildWord(305, 9, 1)};
    for (const Wire& w : wires)
        Feed(w);
    EXPECT_EQ(events.Take(), Lines{});
    // One line for each wire, in feeding order. The alliance message logs in a wording of its own;
    // the other six name their message id.
    EXPECT_EQ(log.Take(), (Lines{"Guild: 9 Rank: 2", "GuCli: message 281 names guild 9, which is not known",
                                 "GuCli: message 287 names guild 9, which is not known",
                                 "GuCli: message 291 names guild 9, which is not known",
                                 "GuCli: message 294 names guild 9, which is not known",
                                 "GuCli: message 295 names guild 9, which is not known",
                                 "GuCli: message 305 names guild 9, which is not known"}));
    // A refused alliance message leaves no entry behind, and a refused join leaves no own guild.
    EXPECT_EQ(GuCliNextAllianceEntry(nullptr), nullptr);
    EXPECT_EQ(GuCliGetOwnGuildIndex(), 0u);
}

TEST_F(Guild, ServerWordKeepsTheLargerUnlessCleared) {
    // Each pair is the value sent and the word expected after it. 3 does not replace 5, 9 does,
    // and 0 clears the word. The last two steps show that the comparison is unsigned: as a signed
    // number 0xFFFFFFF0 is -16, and 7 would replace it.
    const std::pair<u32, u32> steps[] = {{5, 5}, {3, 5}, {9, 9}, {0, 0}, {0xFFFFFFF0, 0xFFFFFFF0}, {7, 0xFFFFFFF0}};
    for (auto [value, word] : steps) {
        Feed(Wire().Id(308).U32(value));
        EXPECT_EQ(GuCliGetServerWord(), word) << value;
    }
    // The word is only stored; no step tells the game about it.
    EXPECT_EQ(events.Take(), Lines{});
}

TEST_F(Guild, AnnouncementPostsItsChatLineOnlyWhenNotEmpty) {
    Wire w;
    w.Id(304);
    Text(w, u"Gather at [dawn]");
    Feed(Text(w, u"Mira"));
    // The chat line goes out before the announcement's own event.
    EXPECT_EQ(events.Take(), (Lines{"0x1000007e 10", "0x100000d9 \"Gather at [dawn]\" \"Mira\""}));
    // The expected words come from the same text encoder: string 532 with the author as argument 7
    // and the announcement as argument 8. A change to the argument numbers has to be made here
    // too.
    const TextWord* expected = TextEncodeIdArgs(532, {TextArgStr(7, u"Mira"), TextArgStr(8, u"Gather at [dawn]")});
    // Guards the next line, which would read past the end of an empty vector.
    ASSERT_EQ(events.chat.size(), 1u);
    EXPECT_EQ(events.chat[0], std::vector<TextWord>(expected, expected + TextCodedLen(expected)));
    EXPECT_EQ(Str(GuCliGetAnnouncementAuthor()), "Mira");

    Wire empty;
    empty.Id(304);
    Text(empty, u"");
    Feed(Text(empty, u"Mira"));
    // Mira was sent as the author, but with an empty announcement the author is broadcast empty as
    // well.
    EXPECT_EQ(events.Take(), (Lines{"0x100000d9 \"\" \"\""}));
    // Take does not empty the chat list, so the count of 1 is still the first announcement's line
    // and no second one was posted.
    EXPECT_EQ(events.chat.size(), 1u);
    EXPECT_EQ(GuCliGetAnnouncementAuthor(), GuCliGetAnnouncement());
}

TEST_F(Guild, JoiningTakesTheGuildAndDropsItsKind2InvitationsQuietly) {
    MsCliSetCharacterName(u"Hero");
    // This one takes slot 1 and the kind-1 invitation slot 2. The join must empty the first and
    // leave the second.
    Feed(Invite(7, u"Asking", 2));
    Feed(Invite(8, u"Other", 1));
    Feed(Short(1, 1, u"Own", u"OWN", 20, 3, 10, 0, 20));
    events.Take();
    Feed(Join(1, 1, 4));
    // The join is the only event. The dropped invitation sends no 0x100000d3, unlike those that an
    // alliance message ends. The cape words 21 to 27 follow from the 20 in the record.
    EXPECT_EQ(events.Take(), (Lines{"0x100000c8 \"Own\" \"OWN\" 21 22 23 24 25 26 27"}));
    EXPECT_EQ(GuCliGetOwnGuildIndex(), 1u);
    EXPECT_EQ(GuCliGetOwnGuildId()[0], 1u);
    EXPECT_EQ(GuCliGetOwnRank(), 4u);
    EXPECT_EQ(Str(GuCliGetCharacterName()), "Hero");
    EXPECT_EQ(GuCliGetInviteCount(2), 0u);
    // Slot 1 held the kind-2 invitation, so the slot is emptied along with the count.
    EXPECT_EQ(GuCliGetInvite(1), nullptr);
    EXPECT_EQ(GuCliGetInviteCount(1), 1u);
    // The own entry: kind 3, outside the list.
    const GuCliAllianceEntry* own = GuCliNextAllianceEntry(nullptr);
    // The walk starts at the own entry even though the list of entries is empty, so code that
    // walks the alliance gets the own guild without a special case.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->guildIndex, 1u);
    EXPECT_EQ(own->kind, 3u);
    EXPECT_EQ(GuCliNextAllianceEntry(own), nullptr);
    EXPECT_TRUE(world.Guild()->alliance.entries.IsEmpty());
    // Index 0 stands for the own entry here too.
    EXPECT_EQ(GuCliGetAllianceKind(0), 3u);
    EXPECT_EQ(GuCliIsAllianceLeader(), 0u) << "rank 4";
    // Only the rank changes, from 4 to 5. Leading the alliance takes both the own entry in the
    // lead and rank 5.
    Feed(Byte(286, 5));
    EXPECT_EQ(GuCliIsAllianceLeader(), 1u);
}

TEST_F(Guild, Leave282KeepsInvitationsAndRemoval306EmptiesThem) {
    MsCliSetCharacterName(u"Hero");
    // Status 40 is needed for the hall map to be readable. The feeds that follow fill what 282
    // must empty as well as what it must keep.
    Own(5, 40);
    Feed(Invite(7, u"Asking", 0));
    Feed(Member(u"Aro", u"", 2));
    Feed(Wire().Id(288).U32(1).Str(2));
    Feed(Wire().Id(303).U16(12));
    Feed(Wire().Id(308).U32(7));
    Wire a;
    a.Id(304);
    Text(a, u"Hi");
    Feed(Text(a, u"Mira"));
    events.Take();
    // Set after the join, so that a copy made by 282 can be told from the earlier name Hero.
    MsCliSetCharacterName(u"Later");

    Feed(Signal(282));
    EXPECT_EQ(events.Take(), (Lines{"0x100000c7", "0x100000c9"}));
    EXPECT_EQ(GuCliGetOwnGuildIndex() | GuCliGetOwnRank() | GuCliGetOwnGuildId()[0], 0u);
    EXPECT_EQ(Str(GuCliGetAnnouncement()), "");
    EXPECT_EQ(GuCliGetGuildHallMap(), GUCLI_NO_MAP);
    // The getter answers no map as soon as the own guild is gone, so the stored field is read
    // directly to show that it was cleared as well.
    EXPECT_EQ(world.Guild()->hallMap, GUCLI_NO_MAP);
    EXPECT_EQ(GuCliGetEvent(0), nullptr);
    EXPECT_EQ(GuCliGetMemberName(1), nullptr);
    EXPECT_EQ(GuCliNextAllianceEntry(nullptr), nullptr);
    EXPECT_EQ(GuCliGetInviteCount(0), 1u) << "282 keeps the invitations";
    EXPECT_EQ(GuCliGetServerWord(), 7u);
    EXPECT_EQ(Str(GuCliGetCharacterName()), "Later");
    EXPECT_NE(GuCliGetGuildName(1), nullptr) << "the guild table stays";

    // 282 ended the membership, so the player has to join again before 306 has anything to remove.
    Own(5);
    // A third name, so that a copy made by 306 would show. The context must go on answering Later.
    MsCliSetCharacterName(u"Third");
    Feed(Signal(306));
    EXPECT_EQ(events.Take(), (Lines{"0x100000c7", "0x100000c9"}));
    EXPECT_EQ(GuCliGetInviteCount(0), 0u);
    EXPECT_EQ(GuCliGetInvite(1), nullptr);
    EXPECT_EQ(GuCliGetServerWord(), 0u);
    EXPECT_EQ(Str(GuCliGetCharacterName()), "Later") << "306 does not copy the name";
    Feed(Invite(9, u"Fresh", 0));
    // After 306 the slots are handed out from 1 again.
    EXPECT_EQ(events.Take(), (Lines{"0x100000d2 slot 1 kind 0 \"Fresh\" \"TAG\" \"Inviter\""}));
}

TEST_F(Guild, AllianceLeadershipAndSummedValues) {
    // The T values 10, 20, 30 and 40 are all different, so a sum shows which guilds went into it.
    Own(5, 20, 3, 10);
    Feed(Short(2, 2, u"Ally", u"A", 20, 3, 20, 0));
    Feed(Short(3, 3, u"Lead", u"L", 20, 3, 30, 0));
    Feed(Short(4, 4, u"Loose", u"O", 20, 3, 40, 0));
    events.Take();
    u32 s = 0, t = 0;
    GuCliGetAllianceST(&s, &t);
    EXPECT_EQ(std::make_pair(s, t), std::make_pair(3u, 10u)) << "only the own entry: the own guild's S and T";
    EXPECT_EQ(GuCliGetAllianceLeader(), 1u);
    // Neither a result event nor a send may follow, and a send would be fatal here.
    GuCliSend192(77);
    EXPECT_EQ(events.Take(), Lines{}) << "the leader's 192 is silent";

    Feed(Ally(2, 2, 2, 50));
    Feed(Ally(3, 3, 3, 60));
    Feed(Ally(4, 4, 1, 70));
    // Guild 3 arrives with kind 3 and takes the lead, so the own entry is first withdrawn with
    // 0x100000c6 1. Guilds 2 and 4 displace nobody.
    EXPECT_EQ(events.Take(), (Lines{"0x100000c5 guild 2 value 50 kind 2 id 2", "0x100000c6 1",
                                    "0x100000c5 guild 3 value 60 kind 3 id 3", "0x100000c5 guild 4 value 70 kind 1 id 4"}));
    EXPECT_EQ(GuCliGetAllianceLeader(), 3u);
    EXPECT_EQ(GuCliIsAllianceLeader(), 0u);
    // The answers are joined with &, so one guild answering 0 is enough to fail the check.
    EXPECT_EQ(GuCliIsGuildAllied(2) & GuCliIsGuildAllied(3) & GuCliIsGuildAllied(4), 1u);
    std::vector<u32> order;
    for (const GuCliAllianceEntry* e = GuCliNextAllianceEntry(nullptr); e; e = GuCliNextAllianceEntry(e))
        order.push_back(e->guildIndex);
    // The order is by kind, highest first, not by arrival: guild 3 has kind 3, guild 2 kind 2 and
    // guild 4 kind 1. The own entry is not walked while another guild leads.
    EXPECT_EQ(order, (std::vector<u32>{3, 2, 4}));
    GuCliGetAllianceST(&s, &t);
    // T is 20 from guild 2 plus 30 from guild 3, which makes 50. Guild 4 is only of kind 1, and
    // the own guild's 10 is left out while it does not lead.
    EXPECT_EQ(std::make_pair(s, t), std::make_pair(3u, 50u)) << "kinds 2 and up with the leader's S";
    EXPECT_EQ(GuCliGetAllianceGuildId(2)[0], 2u);
    EXPECT_EQ(GuCliGetAllianceKind(0), 3u) << "the own entry";
    EXPECT_EQ(GuCliGetAllianceGuildId(9), nullptr);

    // The leader leaves: the own entry leads again.
    Feed(AllyGone(3));
    // The own entry was kept aside the whole time, so it is announced again with value 0 as soon
    // as the lead is free.
    EXPECT_EQ(events.Take(), (Lines{"0x100000c6 3", "0x100000c5 guild 1 value 0 kind 3 id 1"}));
    EXPECT_EQ(GuCliIsGuildAllied(3), 0u);
    EXPECT_EQ(GuCliIsAllianceLeader(), 1u);
    // The same guild again replaces its entry.
    Feed(Ally(2, 2, 2, 55));
    // A replacement shows as a removal followed by an addition, so a listener never holds two
    // entries for guild 2.
    EXPECT_EQ(events.Take(), (Lines{"0x100000c6 2", "0x100000c5 guild 2 value 55 kind 2 id 2"}));
    // Entries survive a forgotten map and bind to the guild's new index.
    GuCliForgetGuilds();
    EXPECT_EQ(GuCliGetGuildName(2), nullptr);
    EXPECT_EQ(GuCliGetOwnGuildIndex(), 0u);
    // The entry itself is still there; index 0 says that its guild has no record at the moment.
    EXPECT_EQ(GuCliNextAllianceEntry(nullptr)->guildIndex, 0u);
    // The same id 2 arrives at index 8. The entry is matched by id, so it moves from index 2 to 8.
    Feed(Short(8, 2, u"Ally", u"A", 20, 3, 20, 0));
    ASSERT_NE(GuCliGetAllianceGuildId(8), nullptr);
    EXPECT_EQ(GuCliGetAllianceGuildId(8)[0], 2u);
    EXPECT_EQ(GuCliIsGuildAllied(8), 1u);
    // The own guild leaves its alliance: the listed entries go, the own stays.
    Feed(Short(1, 1, u"Own", u"OWN", 20, 3, 10, 0));
    // Forgetting the guilds also dropped the own record, so it was sent again just before this
    // join.
    Feed(Join(1, 1, 5));
    events.Take();
    Feed(AllyGone(1));
    // Guild 2's entry goes without a 0x100000c6 of its own; listeners get 0x100000c7 and then the
    // own entry.
    EXPECT_EQ(events.Take(), (Lines{"0x100000c7", "0x100000c5 guild 1 value 0 kind 3 id 1"}));
    EXPECT_TRUE(world.Guild()->alliance.entries.IsEmpty());
    EXPECT_NE(world.Guild()->alliance.own, nullptr);
}

TEST_F(Guild, InvitationsTakeSlotsFromOneReusingTheLastFreed) {
    Feed(Invite(1, u"Alpha", 0));
    Feed(Invite(2, u"Beta", 1));
    Feed(InviteGone(1, 1));  // other kind: no match
    // Both the index and the kind have to match. This frees slot 1, which Gamma takes next instead
    // of opening slot 3.
    Feed(InviteGone(1, 0));
    Feed(Invite(3, u"Gamma", 2));
    Feed(Invite(4, u"Delta", 3));
    EXPECT_EQ(events.Take(), (Lines{"0x100000d2 slot 1 kind 0 \"Alpha\" \"TAG\" \"Inviter\"",
                                    "0x100000d2 slot 2 kind 1 \"Beta\" \"TAG\" \"Inviter\"", "0x100000d3 1",
                                    "0x100000d2 slot 1 kind 2 \"Gamma\" \"TAG\" \"Inviter\""}));
    // The kind-3 invitation used no slot: the next one stored, E, gets slot 3.
    EXPECT_EQ(log.Take(), Lines{"GuCli: invitation of kind 3 dropped"});
    EXPECT_EQ(GuCliGetInviteCount(0), 0u);
    EXPECT_EQ(GuCliGetInviteCount(1), 1u);
    EXPECT_EQ(GuCliGetInviteCount(2), 1u);
    EXPECT_EQ(GuCliGetInviteGuildId(1)[0], 3u);
    EXPECT_EQ(GuCliGetInvite(1)->time, 1000u);
    std::vector<u32> slots;
    u32 at = 0;
    // The cursor moves past each slot it returns, so after slots 1 and 2 it ends at 3.
    while (const GuCliInvite* i = GuCliNextInvite(&at))
        slots.push_back(i->slot);
    EXPECT_EQ(slots, (std::vector<u32>{1, 2}));
    EXPECT_EQ(at, 3u);

    // A guild taking the player into its alliance ends the kind-0 ones.
    Feed(Invite(5, u"E", 0));
    // E and F take slots 3 and 4, so the removals below must name these two and leave Gamma and
    // Beta alone.
    Feed(Invite(6, u"F", 0));
    Feed(Short(2, 2, u"Ally", u"A", 20, 3, 20, 0));
    events.Take();
    Feed(Ally(2, 2, 2, 1));
    // Unlike a join, this ends the invitations with one event each, sent before the new entry is
    // announced.
    EXPECT_EQ(events.Take(), (Lines{"0x100000d3 3", "0x100000d3 4", "0x100000c5 guild 2 value 1 kind 2 id 2"}));

    // Answers name an invitation; an empty slot is refused with 17.
    GuCliSend186(3, 40);
    // Slot 3 was emptied just above, slot 0 never holds an invitation and 99 is past the end. Each
    // refusal repeats the caller's transaction, here 40, 41 and 42.
    GuCliSend187(0, 41);
    GuCliSend187(99, 42);
    EXPECT_EQ(events.Take(), (Lines{"0x100000dc 40 17", "0x100000dc 41 17", "0x100000dc 42 17"}));
}

TEST_F(Guild, GuildListBatchesEmptyTheCompletedListOnce) {
    // The keys come in the order 5, 2, 9, and nothing is broadcast until message 284 completes the
    // batch.
    Feed(ListEntry(5, 0, u"E"));
    Feed(ListEntry(2, 1, u"B"));
    Feed(ListEntry(9, 0, u"I"));
    EXPECT_EQ(events.Take(), Lines{});
    Feed(Wire().Id(284).U32(7).U8(3));
    EXPECT_EQ(events.Take(), Lines{"0x100000ca"});
    EXPECT_EQ(GuCliGetGuildListValueD(), 3u);
    for (u32 key : {2u, 5u, 9u})
        ASSERT_NE(GuCliFindGuildListEntry(key), nullptr) << key;
    EXPECT_EQ(Str(GuCliFindGuildListEntry(2)->name), "B");
    EXPECT_EQ(GuCliFindGuildListEntry(4), nullptr);
    const GuCliGuildList& l = world.Guild()->list;
    // Keys 5 and 9 are of kind 0 and key 2 is of kind 1.
    EXPECT_EQ(l.counts[0], 2u);
    EXPECT_EQ(l.counts[1], 1u);

    // The first entry after a completed list empties it. The second must not, or only key 1 would
    // be left.
    Feed(ListEntry(4, 0, u"D"));
    Feed(ListEntry(1, 1, u"A"));
    Feed(Wire().Id(284).U32(8).U8(4));
    EXPECT_EQ(l.entries.Count(), 2u) << "emptied once, at the batch's first entry";
    EXPECT_EQ(GuCliFindGuildListEntry(2), nullptr);
    EXPECT_EQ(Str(GuCliFindGuildListEntry(1)->name), "A");
    EXPECT_EQ(Str(GuCliFindGuildListEntry(4)->name), "D");
    EXPECT_EQ(l.counts[0] + l.counts[1], 2u);
    // A kind without a count is dropped and starts no batch.
    Feed(ListEntry(3, 2, u"X"));
    EXPECT_EQ(log.Take(), Lines{"GuCli: guild-list entry of kind 2 dropped"});
    // The dropped entry came right after a completed list, the very point where an accepted one
    // would have emptied it.
    EXPECT_NE(GuCliFindGuildListEntry(1), nullptr);
}

TEST_F(Guild, MembersByNameWithRankCountsAndThePendingUpdate) {
    Feed(Member(u"Aro", u"", 2));
    Feed(Member(u"Bel", u"Belle", 4));
    Feed(Member(u"Cyn", u"", 5));
    Feed(Member(u"Aro", u"", 3));
    Feed(Member(u"Dal", u"", 6));
    // The second Aro replaces the first: slot 1 is removed and then filled again. The member of
    // rank 6 causes no event.
    EXPECT_EQ(events.Take(), (Lines{"0x100000d5 \"Aro\"", "0x100000d5 \"Bel\"", "0x100000d5 \"Cyn\"",
                                    "0x100000d6 1", "0x100000d5 \"Aro\""}));
    EXPECT_EQ(log.Take(), Lines{"GuCli: member of rank 6 dropped"});
    const GuCliMembers& m = world.Guild()->members;
    EXPECT_EQ(m.count, 3u);
    // Ranks 3 to 5 count as officers, here Aro 3, Bel 4 and Cyn 5. With Aro's first rank, 2, the
    // count would be 2.
    EXPECT_EQ(GuCliCountOfficers(), 3u);
    EXPECT_EQ(Str(GuCliGetMemberName(1)), "Aro");
    EXPECT_EQ(Str(m.slots[1]->secondName), "Aro") << "an empty second name is the name";
    EXPECT_EQ(Str(m.slots[2]->secondName), "Belle");

    Feed(Named(297, u"aro"));  // names compare exactly
    Feed(Named(297, u"Bel"));
    Feed(Member(u"Eve", u"", 0));
    EXPECT_EQ(events.Take(), (Lines{"0x100000d6 2", "0x100000d5 \"Eve\""}));
    // Eve takes slot 2, which Bel has just left.
    EXPECT_EQ(m.slots[2]->slot, 2u);

    // The update gathers over 298, 300, 301 and 302 and waits for its name.
    Clock::s_ms = 5000;
    Feed(Named(298, u"Ari"));
    Wire text;
    text.Id(300).U32(0);
    Feed(Text(text, u"Away"));
    Feed(Wire().Id(301).U32(40).U32(0));
    Feed(Byte(302, 9));
    // Rank 9 was dropped without spoiling the update, so this valid rank is the one it carries.
    Feed(Byte(302, 1));
    Feed(Named(299, u"Nobody"));
    EXPECT_EQ(events.Take(), Lines{});
    EXPECT_EQ(log.Take(), Lines{"GuCli: member rank 9 dropped"});
    // The name Nobody matches no member, and the update stays pending for the next 299.
    ASSERT_NE(world.Guild()->pending, nullptr);
    Feed(Named(299, u"Aro"));
    EXPECT_EQ(events.Take(), Lines{"0x100000d7 \"Aro\" 1000 1"});
    // An update is used once; the following one starts from nothing.
    EXPECT_EQ(world.Guild()->pending, nullptr);
    const GuCliMember* aro = m.slots[1];
    EXPECT_EQ(Str(aro->secondName), "Ari");
    EXPECT_EQ(Str(aro->text), "Away");
    EXPECT_EQ(aro->valueV, 40u);
    EXPECT_EQ(aro->valueX, 0u);
    EXPECT_EQ(aro->time, 5000u);
    EXPECT_EQ(aro->rank, 1u);
    // Aro's move from rank 3 to 1 leaves Cyn as the only officer; Eve has rank 0.
    EXPECT_EQ(GuCliCountOfficers(), 1u) << "the member moved to the count of its new rank";
    Feed(Named(297, u"Aro"));
    // Aro is gone, so only Eve at rank 0 and Cyn at rank 5 are counted.
    EXPECT_EQ(std::vector<u32>(m.rankCounts, m.rankCounts + 6), (std::vector<u32>{1, 0, 0, 0, 0, 1}));
    std::vector<std::string> names;
    u32 at = 0;
    while (const char16_t* n = GuCliNextMember(&at))
        names.push_back(Str(n));
    // The walk goes by slot, not by name or arrival: slot 1 is empty and skipped, Eve sits in 2
    // and Cyn in 3.
    EXPECT_EQ(names, (std::vector<std::string>{"Eve", "Cyn"}));
}

// Below its rank a request is refused with result 25 and nothing is sent
// (a send here would be fatal: there is no connection).
TEST_F(Guild, RequestsBelowTheirRankAreRefusedWith25) {
    // One row for each request with the rank it needs. An exact row passes at that rank alone, so
    // 184 is refused at rank 6 as well as at 4. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    struct Request {
        const char* name;
        void (*call)(u32);
        i32 least;
        bool exact;
    } requests[] = {
        {"183", [](u32 t) { GuCliSend183(u"N", t); }, 5, false},
        {"184", [](u32 t) { GuCliSend184(u"N", t); }, 5, true},
        {"185/0", [](u32 t) { GuCliSend185Kind0(u"G", t); }, 5, false},
        {"185/1", [](u32 t) { GuCliSend185Kind1(u"G", t); }, 4, false},
        {"185/2", [](u32 t) { GuCliSend185Kind2(u"G", t); }, 4, false},
        {"188", [](u32 t) { GuCliSend188(u"N", t); }, 4, false},
        {"189", [](u32 t) { GuCliSend189(3, t); }, 5, false},
        {"190", [](u32 t) { GuCliSend190(u"N", t); }, 4, false},
        {"193", [](u32 t) { GuCliSend193(u"N", t); }, 4, false},
        {"194", [](u32 t) { GuCliSetAnnouncement(u"T", t); }, 4, false},
        {"195/0", [](u32 t) { GuCliSend195Kind0(u"G", t); }, 4, false},
        {"195/2", [](u32 t) { GuCliSend195Kind2(u"G", t); }, 4, false},
    };
    // Rank 5 is left out because every row passes there. At rank 4 four rows are refused (183,
    // 184, 185/0 and 189), and at rank 6 only 184.
    for (u32 rank : {0u, 3u, 4u, 6u}) {
        Feed(Byte(286, rank));
        events.Take();
        // Gives each call a number of its own, such as 401 to 404 at rank 4, so that an event left
        // from another call cannot match.
        u32 transaction = rank * 100;
        for (const Request& r : requests) {
            const bool passes = r.exact ? i32(rank) == r.least : i32(rank) >= r.least;
            // A passing request would go on to send, so it must not be called at all.
            if (passes)
                continue;
            SCOPED_TRACE(std::string(r.name) + " at rank " + std::to_string(rank));
            r.call(++transaction);
            EXPECT_EQ(events.Take(), Lines{"0x100000dc " + std::to_string(transaction) + " 25"});
        }
    }
}

TEST_F(Guild, OnlyTheFirst285OfAContextOpensTheLoginConnection) {
    Feed(Signal(285));
    Feed(Signal(285));
    // Both messages broadcast, but only the first one calls the login hook.
    EXPECT_EQ(World::s_authCalls, 1u);
    EXPECT_EQ(GuCliHasConnected(), 1u);
    EXPECT_EQ(events.Take(), (Lines{"0x100000cb", "0x100000cb"}));
    // The reset clears the connected mark, and that is what lets the next 285 open the connection
    // again.
    GuCliReset();
    EXPECT_EQ(GuCliHasConnected(), 0u);
    Feed(Signal(285));
    EXPECT_EQ(World::s_authCalls, 2u);
}

TEST_F(Guild, ResetEmptiesAllButTheGuildList) {
    MsCliSetCharacterName(u"Hero");
    Own(5, 40);
    Feed(Short(2, 2, u"Ally", u"A", 20, 3, 20, 0));
    Feed(Ally(2, 2, 2, 1));
    Feed(Invite(7, u"Asking", 1));
    Feed(Member(u"Aro", u"", 2));
    // Left without its 299 on purpose, so that the reset finds an update still pending.
    Feed(Named(298, u"Ari"));
    Feed(Wire().Id(288).U32(1).Str(2));
    Feed(Wire().Id(303).U16(12));
    Feed(Wire().Id(308).U32(7));
    Feed(ListEntry(5, 0, u"E"));
    Feed(Wire().Id(284).U32(7).U8(3));
    Feed(Signal(285));
    events.Take();
    GuCliReset();
    // A reset with an own guild tells listeners the same as leaving does.
    EXPECT_EQ(events.Take(), (Lines{"0x100000c7", "0x100000c9"}));
    const GuCliContext* c = world.Guild();
    EXPECT_EQ(GuCliGetCharacterName(), nullptr);
    // Joined with | into one check: a single field that is not cleared makes the result nonzero.
    EXPECT_EQ(c->connected | c->ownIndex | c->serverWord | c->rank | u32(c->ownId[0]) | u32(c->announcement[0]), 0u);
    EXPECT_EQ(c->hallMap, GUCLI_NO_MAP);
    EXPECT_EQ(c->alliance.own, nullptr);
    EXPECT_TRUE(c->alliance.entries.IsEmpty());
    EXPECT_EQ(c->events.byPosition.Count(), 0u);
    EXPECT_EQ(c->guilds.byIndex.Count(), 0u);
    // An empty slot table still has one element, because slot 0 stays reserved. The member slots
    // follow the same rule.
    EXPECT_EQ(c->invites.slots.Count(), 1u);
    EXPECT_EQ(c->members.slots.Count(), 1u);
    EXPECT_EQ(c->members.count + c->invites.counts[1], 0u);
    EXPECT_EQ(c->pending, nullptr);
    EXPECT_NE(GuCliFindGuildListEntry(5), nullptr);
}

}  // namespace GuCliTest
