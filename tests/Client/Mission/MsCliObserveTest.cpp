// Observable matches, the tournament tables, list and notice, the match
// party records and the team-event notices, fed wire bytes through the
// real channel decoder (no game connection: requests are logged).
#include "tests/Client/Mission/MissionTestKit.h"

#include <tuple>

#include "Text/ConstItem.h"
#include "Text/MsnTeam.h"

namespace MsCliObserveTest {

using namespace missiontest;

// Maps of the kit's types.
u32 MapOfType(u32 type) {
    // Type 4 gives map 104 and type 15 map 115, but type 0 gives map 0 and not 100.
    return type ? 100 + type : 0;
}

std::string Coded(const TextWord* t) {
    return Events::Coded(t);
}

// The defaults describe a tournament that shows a notice in a map of type 4. Two of the words
// belong together: words[2] is the 100 seconds already gone and words[5] the full 3600, which
// leaves the 3500 seconds the notice tests expect. words[0] is the text id of the name.
struct Tourn {
    u32 id = 5, kind = 1;
    u32 words[6] = {9000, 1, 100, 3, 4, 3600};
    u32 bytes[5] = {1, 2, 3, 2, 5};
    u32 stage = 2;
};

// Messages 372 and 375 share this layout. The trailing fields hold running numbers, so a value
// that lands in the wrong field shows: the five shorts are 10 to 14, which makes shorts[4] 14, and
// value4 is 23.
Wire TournWire(u32 msg, const Tourn& t) {
    Wire w;
    w.Id(msg).U32(t.id).U8(t.kind);
    for (u32 v : t.words)
        w.U32(v);
    for (u32 v : t.bytes)
        w.U8(v);
    for (u32 i = 0; i < 5; ++i)
        w.U16(10 + i);
    w.U32(20).U8(21).U8(22).U32(23).U8(t.stage);
    return w;
}

// Messages 376 and 378 have the same fields and differ in the id. The state is the list state that
// the notice depends on, together with the stage of the tournament.
Wire ListWire(u32 msg, u32 id, u32 value, u32 state, const std::u16string& name) {
    Wire w;
    w.Id(msg).U32(id).U16(value).U8(state);
    return Text(w, name);
}

// Apart from a and b the numbers run from 1 to 16 in wire order, so the checks can tell
// neighbouring fields apart: shorts2[1] must read 12, words[2] 15 and value3 16.
Wire PartyWire(u32 a, const std::u16string& name, const std::u16string& tag, u32 b) {
    Wire w;
    w.Id(379).U16(a);
    Text(w, name);
    Text(w, tag);
    w.U16(b).U8(1).U8(2).U8(3).U8(4).U16(5).U16(6).U8(7).U8(8).U8(9).U8(10).U16(11).U16(12).U32(13).U32(14).U32(
        15).U8(16);
    return w;
}

// The first byte of a team carries its flags in the low bits: 3 for the first team sets flagA and
// flagB, 2 for the others leaves flagA at 0. The byte after it is 40 plus the index, so a swap of
// two teams would show.
Wire MatchWire(u32 match, const std::vector<std::u16string>& names) {
    Wire w;
    w.Id(411).U32(match).U16(1).U16(2).U8(3).U8(4).U8(5).U8(u32(names.size()));
    for (u32 i = 0; i < names.size(); ++i) {
        w.U8(i == 0 ? 3 : 2).U8(40 + i).U8(1).U8(2).U8(3).U8(4).U8(5).U16(600).U8(7);
        Text(w, names[i]);
    }
    return w;
}

// Feeds hand-built messages through the channel decoder to the real handlers and watches the
// results from three sides: the client's getters, the events it broadcasts and the lines it logs.
// Take() returns what was recorded since the last Take(), so a test has to drain the events of its
// preparation before it checks the step it is about.
struct Observe : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    Clock clock;
    Channel channel;

    // The ASSERT leaves this helper and not the test, so after a message that fails to decode the
    // later checks still run and may fail as a consequence.
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
    MsCliContext* C() { return world.Mission(); }
};

// Message 411 adds to a pending list that the getters don't see; 412 puts that list in place of
// the visible one. The second 412 finds nothing pending and therefore commits an empty list, which
// is also how the matches are cleared.
TEST_F(Observe, MatchesAreCommittedInArrivalOrderAndASecondCommitEmptiesTheList) {
    Feed(MatchWire(70, {u"Red Lions", u"Blue"}));
    Feed(MatchWire(71, {u"Solo"}));
    EXPECT_EQ(MsCliGetObservedMatchCount(), 0u) << "pending until 412";
    Feed(Signal(412));
    EXPECT_EQ(events.Take(), Lines{"0x1000010c"});
    ASSERT_EQ(MsCliGetObservedMatchCount(), 2u);
    // These point into the committed list and are read before the second 412 below empties it.
    const MsCliMatchFields* a = MsCliGetObservedMatch(0);
    const MsCliMatchFields* b = MsCliGetObservedMatch(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(MsCliFindObservedMatch(70), a);
    EXPECT_EQ(MsCliFindObservedMatch(71), b);
    EXPECT_EQ(MsCliFindObservedMatch(72), nullptr);
    EXPECT_EQ(MsCliGetObservedMatch(2), nullptr);
    // Index 2 is one past the end and gives id 0, as the lookup by index gives null.
    EXPECT_EQ((std::vector<u32>{MsCliGetObservedMatchId(0), MsCliGetObservedMatchId(1), MsCliGetObservedMatchId(2)}),
              (std::vector<u32>{70, 71, 0}));
    EXPECT_EQ((std::vector<u32>{a->value1, a->value2, a->value3, a->value4, a->value5, a->teamCount}),
              (std::vector<u32>{1, 2, 3, 4, 5, 2}));
    const MsCliMatchTeam& t0 = a->teams[0];
    EXPECT_EQ((std::vector<u32>{t0.flagA, t0.flagB, t0.value, t0.values[0], t0.values[4], t0.value16, t0.value8}),
              (std::vector<u32>{1, 1, 40, 1, 5, 600, 7}));
    EXPECT_EQ(a->teams[1].flagA, 0u);
    EXPECT_EQ(std::u16string(t0.name), u"Red Lions");
    EXPECT_EQ(std::u16string(a->teams[1].name), u"Blue");
    EXPECT_EQ(b->teamCount, 1u);
    EXPECT_EQ(std::u16string(b->teams[0].name), u"Solo");
    EXPECT_EQ(b->teams[1].name, nullptr) << "an unused slot is all zero";

    Feed(Signal(412));
    EXPECT_EQ(MsCliGetObservedMatchCount(), 0u);
    EXPECT_EQ(MsCliFindObservedMatch(70), nullptr);
    EXPECT_EQ(events.Take(), Lines{"0x1000010c"});
}

// Message 370 opens a second table, 372 fills it and 371 makes it current. Until then the getters
// keep answering from the old table, so a reader never meets a half-built one.
TEST_F(Observe, ARebuildMakesTheBuiltTableCurrentAndOnlyThenTellsTheWindows) {
    Feed(Signal(370));
    Tourn t;
    Feed(TournWire(372, t));
    EXPECT_EQ(events.Take(), Lines{}) << "372 in a rebuild is silent";
    EXPECT_EQ(MsCliGetTournament(5), nullptr) << "not current yet";
    Feed(Signal(371));
    EXPECT_EQ(events.Take(), (Lines{"0x100001bb", "0x10000159"}));
    const MsCliTournFields* f = MsCliGetTournament(5);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
    EXPECT_EQ(f->kind, 1u);
    EXPECT_EQ(f->words[0], 9000u);
    // The wire says how many seconds ago the tournament began. Stored as a point in time, it lets
    // the time left be worked out later without a new message.
    EXPECT_EQ(f->words[2], TimeGetUnix() - 100) << "kept as the start time";
    EXPECT_EQ(f->shorts[4], 14u);
    EXPECT_EQ(f->value4, 23u);
    EXPECT_EQ(f->stage, 2u);

    // Outside a rebuild each change is told; the table grows to the id.
    t.id = 40;
    // Sent twice on purpose: both give an event, but the count goes from 1 to 2 and not to 3.
    Feed(TournWire(372, t));
    Feed(TournWire(372, t));
    EXPECT_EQ(events.Take(), (Lines{"0x10000159", "0x10000159"}));
    EXPECT_EQ(MsCliGetTournamentCount(), 2u) << "a tournament already there is replaced";
    // The walk starts at cursor 0 and the call moves it on. It skips the unused ids between 5 and
    // 40.
    u32 cursor = 0;
    std::vector<u32> ids;
    while (const MsCliTournFields* next = MsCliNextTournament(&cursor))
        ids.push_back(next->id);
    EXPECT_EQ(ids, (std::vector<u32>{5, 40}));
    Feed(Wire().Id(373).U32(40));
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
    EXPECT_EQ(log.Take(), Lines{});

    // A second rebuild replaces the table whole.
    Feed(Signal(370));
    // Tournament 5 isn't sent again in this rebuild, so it must be gone after 371: nothing is
    // carried over from the old table.
    t.id = 6;
    Feed(TournWire(372, t));
    Feed(Signal(371));
    EXPECT_EQ(MsCliGetTournament(5), nullptr);
    EXPECT_NE(MsCliGetTournament(6), nullptr);
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
}

// What ended the process is logged and dropped.
TEST_F(Observe, TableMessagesOutOfTurnAreLoggedAndDropped) {
    Tourn t;
    Feed(TournWire(372, t));
    // Drains the event of the accepted 372, so the empty list checked further down proves that the
    // dropped messages told nobody.
    events.Take();
    Feed(Signal(371));
    Feed(Signal(370));
    // The second 370 is dropped without ending the rebuild that the first one opened; the messages
    // that follow work on that new, empty table.
    Feed(Signal(370));
    Feed(Wire().Id(373).U32(5));  // in the current table, not in the one being built
    Feed(Wire().Id(374).U32(9));
    // Message 375 changes a tournament that exists and doesn't add one, unlike 372, so id 9 is
    // refused although its layout is the same.
    t.id = 9;
    Feed(TournWire(375, t));
    // The table grows to the id it is given, so the id needs a bound: 65535 is the largest taken,
    // and 0xFFFFFFFF must not turn into a giant allocation.
    t.id = MSCLI_TOURN_MAX_ID + 1;
    Feed(TournWire(372, t));
    t.id = 0xFFFFFFFF;
    Feed(TournWire(372, t));
    EXPECT_EQ(log.Take(),
              (Lines{"MsCliTourn: message 371 without a rebuild dropped",
                     "MsCliTourn: message 370 while a rebuild runs dropped",
                     "MsCliTourn: message 373 names tournament 5, which is not there",
                     "MsCliTourn: message 374 names tournament 9, which is not there",
                     "MsCliTourn: message 375 names tournament 9, which is not there",
                     "MsCliTourn: message 372: tournament id 65536 refused",
                     "MsCliTourn: message 372: tournament id 4294967295 refused"}));
    EXPECT_EQ(events.Take(), Lines{});
    // Ends the rebuild that has been open since the first 370. None of the refused messages left
    // an entry, so the current table becomes empty and tournament 5 goes with the old one.
    Feed(Signal(371));
    EXPECT_EQ(MsCliGetTournamentCount(), 0u) << "the rebuild that did begin ends";
}

// The tournament messages tell the tournament windows only: none of their
// events lands on the game interface's agents report (0x10000013), the
// character client's skill-bar events (0x10000059, 0x1000005A) or its hero
// mode event (0x1000003A), nor on the party client's battle list.
TEST_F(Observe, TournamentMessagesReachNoneOfTheOtherHandlers) {
    Feed(Signal(370));
    Tourn t;
    Feed(TournWire(372, t));
    Feed(Signal(371));
    Feed(TournWire(375, t));
    Feed(ListWire(376, 5, 30, 1, u"Entry"));
    Feed(ListWire(378, 5, 31, 4, u"Renamed"));
    Feed(PartyWire(1, u"Party", u"T", 7));
    Feed(Wire().Id(380).U32(5).U16(3).U8(9));
    // Goes last because 374 frees the match records that 380 has just attached.
    Feed(Wire().Id(374).U32(5));
    const Lines heard = events.Take();
    // Without this the loop would pass on an empty list and prove nothing.
    ASSERT_FALSE(heard.empty());
    // The first ten characters, 0x and eight digits, are the event id; the arguments behind it
    // don't matter here.
    for (const std::string& line : heard)
        for (const char* other : {"0x10000013", "0x10000059", "0x1000005a", "0x1000003a", "0x10000113"})
            EXPECT_NE(line.substr(0, 10), other) << line;
}

TEST_F(Observe, ListEntriesAndPartyRecordsFollowTheirMessages) {
    Tourn t;
    Feed(TournWire(372, t));
    Feed(ListWire(376, 5, 30, 1, u"First of the two"));
    Feed(ListWire(376, 5, 31, 4, u"Second"));
    Feed(ListWire(376, 8, 32, 4, u"Other"));
    // Tournament 5 has two entries, 30 and 31, and the getter answers with the one that came
    // first.
    EXPECT_EQ(MsCliGetListValue(5), 30u);
    Feed(Wire().Id(377).U32(5).U16(31));
    EXPECT_EQ(MsCliGetListValue(5), 30u) << "only the entry of that value goes";
    Feed(Wire().Id(377).U32(5).U16(0));
    EXPECT_EQ(MsCliGetListValue(5), 0u) << "value 0 matches any entry";
    // 378 finds the entry by its tournament and overwrites the value: 32 becomes 33.
    Feed(ListWire(378, 8, 33, 6, u"Renamed"));
    EXPECT_EQ(MsCliGetListValue(8), 33u);
    EXPECT_EQ(MsCliGetListValue(99), 0u);
    // One event for the tournament, then one for each of the three 376, two 377 and one 378
    // messages: seven in all.
    EXPECT_EQ(events.Take(),
              (Lines{"0x10000159", "0x100001bb", "0x100001bb", "0x100001bb", "0x100001bb", "0x100001bb",
                     "0x100001bb"}));

    // Queued records move into the match numbered in queue order; the
    // names are cut to what the records keep.
    Feed(PartyWire(1, u"A party whose name is longer than thirty-one units", u"TAGS5", 0xFFFF));
    Feed(PartyWire(2, u"Second", u"T", 7));
    Feed(Wire().Id(380).U32(5).U16(3).U8(9));
    // The two 379 messages only fill the queue and are silent; the attach is what tells the
    // windows, with tournament 5 and match 3.
    EXPECT_EQ(events.Take(), Lines{"0x1000015a 5 3"});
    ASSERT_EQ(MsCliGetMatchPartyCount(5, 3), 2u);
    const MsCliMatchParty* p0 = MsCliGetMatchParty(5, 3, 0);
    const MsCliMatchParty* p1 = MsCliGetMatchParty(5, 3, 1);
    ASSERT_TRUE(p0 && p1);
    // The name is cut to 31 units and the tag to 4, so TAGS5 loses its digit.
    EXPECT_EQ(std::u16string(p0->name), u"A party whose name is longer th");
    EXPECT_EQ(std::u16string(p0->tag), u"TAGS");
    // 0xFFFF in the 16-bit wire field is widened to the 32-bit 0xFFFFFFFF, while an ordinary value
    // such as 7 stays as it is.
    EXPECT_EQ(p0->value2, 0xFFFFFFFFu);
    EXPECT_EQ(p1->value2, 7u);
    EXPECT_EQ((std::vector<u32>{p0->position, p1->position, p1->value1, p1->shorts2[1], p1->words[2], p1->value3}),
              (std::vector<u32>{1, 2, 2, 12, 15, 16}));
    EXPECT_EQ(MsCliGetMatchParty(5, 3, 2), nullptr);
    EXPECT_EQ(MsCliGetMatchPartyCount(5, 2), 0u);

    // A new attach replaces them; one for an unknown tournament drops the queue.
    Feed(PartyWire(3, u"Third", u"", 1));
    // The match had two records and now has one: an attach replaces and doesn't append.
    Feed(Wire().Id(380).U32(5).U16(3).U8(10));
    EXPECT_EQ(MsCliGetMatchPartyCount(5, 3), 1u);
    Feed(PartyWire(4, u"Lost", u"", 1));
    // Tournament 77 isn't there, and the queue is emptied all the same. Otherwise the record named
    // Lost would end up in whichever match is attached next; the attach below finds an empty queue
    // and leaves match 3 with no records.
    Feed(Wire().Id(380).U32(77).U16(0).U8(1));
    EXPECT_EQ(C()->queuedParties.Count(), 0u);
    Feed(Wire().Id(380).U32(5).U16(3).U8(11));
    EXPECT_EQ(MsCliGetMatchPartyCount(5, 3), 0u);
    Feed(Wire().Id(374).U32(5));
    EXPECT_EQ(MsCliGetMatchPartyCount(5, 3), 0u) << "374 frees the match records";
    EXPECT_EQ(log.Take(), Lines{});
}

// The tournament notice in a map of type 4 from the kind-1 tournament.
struct NoticeCase {
    // One row of the notice table. The first two values come from the server's messages, blocks,
    // hasState and leader are what the neighbouring modules answer when asked, and text and icon
    // are the notice expected.
    u32 stage, listState, blocks, hasState, leader;
    TextId text;  // 0: no notice
    u32 icon;
};

TEST_F(Observe, TheNoticeFollowsStageListStateAndTheParty) {
    // In stage 2 the list state picks the text, and with state 4 the answers about the party
    // matter too: with nothing blocking it is 61782 with icon 5, blocked it is 59885 with icon 4,
    // or icon 6 for a leader with a state. Stages 0 and 4 show nothing, and stage 1 shows a notice
    // for state 12 but not for 5.
    const NoticeCase cases[] = {
        {2, 1, 0, 0, 0, 63053, 4}, {2, 4, 0, 0, 0, 61782, 5}, {2, 4, 1, 0, 0, 59885, 4},
        {2, 4, 1, 1, 0, 59885, 4}, {2, 4, 1, 1, 1, 59885, 6}, {3, 4, 0, 0, 0, 59901, 4},
        {1, 12, 0, 0, 0, 59884, 4}, {1, 5, 0, 0, 0, 0, 0},    {0, 4, 0, 0, 0, 0, 0},
        {4, 4, 0, 0, 0, 0, 0},
    };
    Feed(Announce(1, MapOfType(4), 0, 1, 2, 0));
    for (const NoticeCase& k : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << k.stage << " state " << k.listState << " text " << k.text);
        Neighbours::s_blocks = k.blocks;
        Neighbours::s_hasState = k.hasState;
        Neighbours::s_leader = k.leader;
        // A new table for each case, so the stage of the case before is gone. The list entry comes
        // after it, which makes the 376 the message that brings up the notice.
        Feed(Signal(370));
        Tourn t;
        t.stage = k.stage;
        Feed(TournWire(372, t));
        Feed(Signal(371));
        events.Take();
        Feed(ListWire(376, 5, 1, k.listState, u"Cup"));
        const TextWord* name = TextEncodeId(9000);
        const TextWord* kind = MissionTourKindText(2, 3, 5);
        const TextWord* text = nullptr;
        // The stages use different arguments: stage 2 takes the list name Cup as well, stage 3
        // leaves it out, and stage 1 needs the tournament name alone. The whole coded text is
        // compared, so the order of the arguments has to stay as written.
        if (k.text && k.stage == 2)
            text = TextEncodeIdArgs(k.text, {TextArgNum(1, 3), TextArgNum(2, 5), TextArgCoded(10, name),
                                             TextArgStr(7, u"Cup"), TextArgCoded(11, kind)});
        else if (k.stage == 3)
            text = TextEncodeIdArgs(k.text, {TextArgCoded(10, name), TextArgCoded(11, kind), TextArgNum(1, 3),
                                             TextArgNum(2, 5)});
        else if (k.text)
            text = TextEncodeIdArgs(k.text, {TextArgCoded(10, name)});
        // The tail is the icon, the tournament id and the seconds left, here 3600 - 100 = 3500.
        const std::string notice =
            text ? "0x100001b8 " + Coded(text) + " " + std::to_string(k.icon) + " 5 3500" : "";
        const Lines shown{"0x100001bb", notice}, none{"0x100001bb"};
        EXPECT_EQ(events.Take(), text ? shown : none);
        EXPECT_EQ(C()->noticeFlags, text ? MSCLI_NOTICE_SHOWING : 0u);
        // Without its list entry the tournament shows nothing: a notice that
        // showed goes.
        Feed(Wire().Id(377).U32(5).U16(0));
        // A dash stands for a null text: the notice is taken down by sending an empty one. If none
        // was showing, the list event comes alone.
        const Lines gone{"0x100001bb", "0x100001b8 - 0 0 0"};
        EXPECT_EQ(events.Take(), text ? gone : none);
        EXPECT_EQ(C()->noticeFlags, 0u);
    }
}

TEST_F(Observe, TheNoticeTakesTheNearestEndOfTheMapsKindAndNeedsAMapThatShowsIt) {
    // A map of type 15 goes with tournaments of kind 0, so the kind 1 tournament below can't show
    // here.
    Feed(Announce(1, MapOfType(15), 0, 1, 2, 0));
    Tourn t;
    t.kind = 1;  // map type 4 only
    t.id = 1;
    Feed(TournWire(372, t));
    t.kind = 0;
    t.id = 2;
    t.words[5] = 1000;  // 900 s left
    Feed(TournWire(372, t));
    t.id = 3;
    t.words[5] = 500;  // 400 s left, but stage 0 does not count
    t.stage = 0;
    Feed(TournWire(372, t));
    t.id = 4;
    t.stage = 1;
    // 50 seconds in all with 100 already gone must come out as 0 and not wrap round to a huge
    // unsigned number.
    t.words[5] = 50;  // past: 0 s left
    Feed(TournWire(372, t));
    events.Take();
    for (u32 id : {1u, 2u, 3u})
        Feed(ListWire(376, id, 1, 4, u"Cup"));
    Lines got = events.Take();
    // Three list events and two notices. Tournament 1 brings its list event alone, so the notices
    // are the lines at index 2 and 4.
    ASSERT_EQ(got.size(), 5u) << "tournament 1 is of the other map type";
    EXPECT_EQ(got[2].substr(got[2].size() - 6), " 2 900") << got[2];
    EXPECT_EQ(got[4].substr(got[4].size() - 6), " 2 900") << "stage 0 does not count";
    Feed(ListWire(376, 4, 1, 4, u"Cup"));
    got = events.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].substr(got[1].size() - 4), " 4 0") << "no time left is the nearest";

    // In a map of another type, and during a rebuild, nothing changes.
    Feed(Announce(1, MapOfType(0), 0, 1, 2, 0));
    // The list event still comes, but the notice from the map before is neither renewed nor taken
    // down, hence the flag that is still set.
    Feed(ListWire(378, 4, 1, 4, u"Cup"));
    EXPECT_EQ(events.Take(), Lines{"0x100001bb"});
    EXPECT_EQ(C()->noticeFlags, MSCLI_NOTICE_SHOWING);
}

// One row of the team-event table. The key selects the own team, another team or none, and
// watching decides whether the line is written for a player or for an observer.
struct TeamCase {
    u32 event, key, watching;
    TextId text;  // 0: nothing shows
    u32 name;     // the colour-name text as argument, or 0
    TextId secondary;
    u32 colour;
};

TEST_F(Observe, TeamEventsShowTheLineOfTheTable) {
    Events::s_codedNotices = true;
    // Party 1 is the own one, so the team added below with index 1 and key 0xA counts as the own
    // team.
    Neighbours::s_ownParty = 1;
    const u32 own = 0xA, other = 0xB, plain = 0xC;  // colours 2, 3 and 0
    const u32 light2 = ConstTeamColorLight(2), light3 = ConstTeamColorLight(3);
    const TextId name2 = ConstTeamColorName(2), name3 = ConstTeamColorName(3);
    // For a player the colour tells good from bad: event 2 is green for the own team and red for
    // the other. An observer has no side, so the line names the team and takes its light colour; a
    // team of colour 0 has neither and falls back to name text 3 and green. Key 0 means no team is
    // concerned, while a key that no team has suppresses the line.
    const TeamCase cases[] = {
        {0, other, 0, 0, 0, 0, 0},
        {0, own, 1, 0, 0, 0, 0},
        {0, own, 0, 2628, 0, 0, MSCLI_NOTICE_RED},
        {1, own, 0, 2629, 0, 0, MSCLI_NOTICE_RED},
        {2, other, 0, 2631, 0, 0, MSCLI_NOTICE_RED},
        {2, own, 0, 2630, 0, 0, MSCLI_NOTICE_GREEN},
        {2, other, 1, 2632, name3, 0, light3},
        {2, plain, 1, 2632, 3, 0, MSCLI_NOTICE_GREEN},
        {3, own, 1, 54520, name2, 0, light2},
        {4, own, 1, 2636, 0, 0, light2},
        {4, other, 0, 2638, name3, 0, MSCLI_NOTICE_RED},
        {5, other, 0, 2634, 0, 0, MSCLI_NOTICE_RED},
        {6, other, 0, 0, 0, 0, 0},
        {6, own, 0, 2639, 0, 0, MSCLI_NOTICE_RED},
        {7, 0, 0, 2641, 0, 0, MSCLI_NOTICE_WHITE},
        {10, 0, 0, 28139, 0, 0, MSCLI_NOTICE_RED},
        {10, 0, 1, 28139, 0, 0, MSCLI_NOTICE_GREEN},
        {11, other, 0, 54745, 0, 0, MSCLI_NOTICE_GREEN},
        {11, own, 0, 54746, 0, 0, MSCLI_NOTICE_RED},
        {11, other, 1, 54747, name3, 0, MSCLI_NOTICE_WHITE},
        {12, own, 1, 58608, 0, 0, MSCLI_NOTICE_WHITE},
        {13, own, 0, 0, 0, 0, 0},
        {14, other, 0, 2646, 0, 2653, MSCLI_NOTICE_WHITE},
        {16, own, 0, 2648, 0, 2652, MSCLI_NOTICE_GREEN},
        {16, other, 0, 0, 0, 0, 0},
        {17, other, 1, 2651, name3, 0, light3},
        {18, own, 0, 0, 0, 0, 0},
        {255, 0, 0, 0, 0, 0, 0},
        {7, 0x77, 0, 0, 0, 0, 0},  // no team has that key
    };
    // The value 44 is kept and comes back as the number in the secondary text 2652 of event 16.
    Feed(Wire().Id(390).U32(44));
    for (const TeamCase& k : cases) {
        SCOPED_TRACE(testing::Message() << "event " << k.event << " key " << k.key << " watching " << k.watching);
        Feed(Announce(1, MapOfType(4), 1, 0, 2, 0));
        // Written after the announcement, whose last argument governs the same observing flag.
        C()->missionFlags = k.watching ? u32(MSCLI_FLAG_OBSERVING) : 0u;
        // The teams are added when there are none. Adding them again would log that team 1 exists
        // and break the check for an empty log at the end.
        if (!MsCliGetTeamCount()) {
            for (auto [index, key, colour] : {std::tuple{1u, own, 2u}, {2u, other, 3u}, {3u, plain, 0u}}) {
                Wire w;
                w.Id(427).U16(index).U32(key).U8(0).U8(colour).U8(1);
                Feed(Text(w, u"T"));
            }
        }
        Feed(Wire().Id(399).U8(k.event).U32(k.key));
        Lines expected;
        if (k.text) {
            // 2652 is the one secondary text in the table that takes an argument. A row without a
            // secondary text expects a dash in that place.
            const TextWord* text = k.name ? TextEncodeIdArgs(k.text, {TextArgCoded(10, TextEncodeId(k.name))})
                                          : TextEncodeId(k.text);
            const TextWord* secondary = k.secondary == 2652 ? TextEncodeIdArgs(2652, {TextArgNum(1, 44)})
                                        : k.secondary       ? TextEncodeId(k.secondary)
                                                            : nullptr;
            char tail[40];
            std::snprintf(tail, sizeof tail, " 0 -1 0x%08x", k.colour);
            expected.push_back("0x10000029 " + Coded(text) + " " + Coded(secondary) + tail);
        }
        EXPECT_EQ(events.Take(), expected);
    }
    // Own events 16 and 17 carry no second line in maps of type 0, 3 and 16.
    Feed(Announce(1, MapOfType(0), 1, 0, 2, 0));
    C()->missionFlags = 0;
    Feed(Wire().Id(399).U8(17).U32(own));
    char tail[40];
    std::snprintf(tail, sizeof tail, " - 0 -1 0x%08x", MSCLI_NOTICE_GREEN);
    EXPECT_EQ(events.Take(), Lines{"0x10000029 " + Coded(TextEncodeId(2650)) + tail});
    EXPECT_EQ(log.Take(), Lines{});
}

}  // namespace MsCliObserveTest
