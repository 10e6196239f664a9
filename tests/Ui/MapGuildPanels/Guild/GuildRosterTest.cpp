// The roster page over a recording guild client: rank groups, their order,
// headers, counts, notices and invite boxes; the entry order against a
// Python comparator; members coming online, promoted and leaving; the state
// line; the action menu, its confirmations and requests; the tooltip.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/OsTime.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInviteEdit.h"
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildrostertest {

using guildkit::Coded;
using guildkit::Member;
using guildkit::S;
using guildkit::Text;

// Holds the names that private chat events asked for. WindowProc is a plain function without
// access to the fixture, so the list is a function static, and SetUp empties it between tests.
std::vector<std::u16string>& Chats() {
    static std::vector<std::u16string> c;
    return c;
}

// Plays the surrounding window: a result event finishes the pending request with its two words,
// and a chat event is recorded in Chats instead of opening a conversation. Both reach it only
// because SetUp subscribes the window.
u32 WindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GUCLI_EVENT_RESULT) {
        const auto* p = reinterpret_cast<const u32*>(wparam);
        GuildRequestComplete(p[0], p[1]);
        return 0;
    }
    if (msg->id == GUILD_EVENT_PRIVATE_CHAT) {
        Chats().emplace_back(reinterpret_cast<const char16_t*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Fixture that opens the roster page over the fake client and reads it back through frame
// messages. A test usually fills S().members, calls Open, changes the fake through guildkit or a
// broadcast, and compares groups, order and counts.
class GuildRosterTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The context and the transaction list are made before the window, whose handler completes
        // requests from that list; TearDown undoes them in reverse.
        GuildContextCreate();
        GuildTransactionListCreate();
        Chats().clear();
        m_window = FrFrameCreate(0, 0, 0, WindowProc, 0, nullptr);
        FrFrameSubscribe(m_window, GUCLI_EVENT_RESULT);
        FrFrameSubscribe(m_window, GUILD_EVENT_PRIVATE_CHAT);
        // Tests that need the player among the members add one with this name.
        S().ownName = u"Lead";
    }
    void TearDown() override {
        FrFrameDestroy(m_window);
        GuildTransactionListDestroy();
        GuildContextDestroy();
        CtlTest::TearDown();
    }

    // The page reads the fake while it is created, so members and own rank have to be set before
    // this call.
    FrHandle Open() { return FrFrameCreate(Parent(), 0, 0, GuildRosterProc, 0, nullptr); }
    static FrHandle List(FrHandle roster) { return FrFrameGetChild(roster, GUILD_ROSTER_MEMBERS); }
    static FrHandle Groups(FrHandle roster) { return GuildMemberListGroups(List(roster)); }
    static FrHandle Group(FrHandle roster, u32 rank) { return CtlFrameListGetItem(Groups(roster), rank); }
    // Goes from the rank's group to its entry list and then to the id, so a member is found only
    // under the rank the page currently files it in.
    static FrHandle Entry(FrHandle roster, u32 rank, u32 id) {
        return CtlFrameListGetItem(GuildMemberCategoryEntries(Group(roster, rank)), id);
    }
    // Returns the keys of a frame list in shown order: ranks for the group list, member ids for an
    // entry list. A null list gives an empty result.
    static std::vector<u32> Ids(FrHandle list) {
        std::vector<u32> ids;
        FrHandle item = 0;
        u32 id = 0;
        if (list)
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            ids.push_back(id);
            FrHandle next = 0;
            // The key of the current item goes in and is replaced by the key of the next, which
            // the following turn of the loop pushes.
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        return ids;
    }
    static std::vector<u32> Order(FrHandle roster, u32 rank) { return Ids(GuildMemberCategoryEntries(Group(roster, rank))); }
    // The group writes its member count first and its online count second.
    static std::pair<u32, u32> Counts(FrHandle group) {
        u32 c[2] = {};
        FrFrameSend(group, GUILD_MCAT_COUNTS, FrParam(c), 0);
        return {c[0], c[1]};
    }
    // Reads back the encoded words a text frame holds, so a test can compare them with Coded and
    // does not depend on any loaded strings.
    static Text Stored(FrHandle f) {
        TArray<char16_t> out;
        FrFrameSend(f, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        Text t;
        // Stops at the first zero word, so a terminator in the array does not become part of the
        // compared text.
        for (u32 i = 0; i < out.Count() && out[i]; ++i)
            t.words.push_back(TextWord(out[i]));
        return t;
    }
    // Our FrFrameEnable shows and FrFrameShow enables.
    static bool Shown(FrHandle f) { return f && FrFrameIsEnabled(f); }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans
    // everything the fixture creates.
    guildkit::Scope m_ops;
    FrHandle m_window = 0;
};

TEST_F(GuildRosterTest, GroupsInRankOrderWithTheirHeaders) {
    S().rank = 3;
    // One member or more for every rank from 1 to 5, so no group depends on the rule that keeps
    // empty ones.
    for (const auto& m : {Member(1, 5, u"Lead", 1), Member(2, 4, u"Offa", 0, 30), Member(3, 3, u"Mem", 1),
                          Member(4, 3, u"Mim"), Member(5, 1, u"Gus"), Member(6, 2, u"Ivy")})
        S().members[m.slot] = m;
    const FrHandle r = Open();
    // Guests (1) come before invitees (2), so the order is not simply falling rank.
    EXPECT_EQ(Ids(Groups(r)), (std::vector<u32>{5, 4, 3, 1, 2}));
    const struct {
        u32 rank, count, online;
    } rows[] = {{5, 1, 1}, {4, 1, 0}, {3, 2, 1}, {1, 1, 0}, {2, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rank);
        EXPECT_EQ(Counts(Group(r, row.rank)), std::make_pair(row.count, row.online));
    }
    // Calls the header function directly, with counts that need not match the open page. Ranks 5
    // and 4 get a fixed text. Ranks 3 and 2 put the online count in slot 1 and the total in slot
    // 2, so 4 members with 1 online give 1 and 4. Guests carry only their total, 3, in slot 1.
    // Rank 9 shows that an unknown rank still gets a header, with name 100267.
    const struct {
        u32 rank, count, online;
        const TextWord* text;
    } headers[] = {
        {5, 3, 2, TextEncodeId(36697)},  // the leader's without a count
        {4, 0, 0, TextEncodeId(36699)},
        {3, 4, 1, TextEncodeIdArgs(35880, {TextArgCoded(10, TextEncodeId(36696)), TextArgNum(1, 1), TextArgNum(2, 4)})},
        {2, 2, 0, TextEncodeIdArgs(35880, {TextArgCoded(10, TextEncodeId(36692)), TextArgNum(1, 0), TextArgNum(2, 2)})},
        {1, 3, 1, TextEncodeIdArgs(33692, {TextArgCoded(10, TextEncodeId(35881)), TextArgNum(1, 3)})},
        {9, 1, 1, TextEncodeIdArgs(35880, {TextArgCoded(10, TextEncodeId(100267)), TextArgNum(1, 1), TextArgNum(2, 1)})},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.rank);
        EXPECT_EQ(Coded(GuildMemberCategoryHeader(h.rank, h.count, h.online)), Coded(h.text));
    }
    // Indexed by rank: 5 gets place 0, 4 place 1, 3 place 2, 1 place 3 and 2 place 4, which is the
    // order checked above. Ranks 0 and 6 share the last place, 5.
    const u32 places[] = {5, 3, 4, 2, 1, 0, 5};
    for (u32 rank = 0; rank < 7; ++rank)
        EXPECT_EQ(GuildMemberCategoryPlace(rank), places[rank]) << rank;
    // The cape; without one the tabard is disabled.
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(r, GUILD_ROSTER_TABARD)));
    // The page is closed and opened again around the change of cape, so this covers the state at
    // opening and not a change under an open page.
    FrFrameDestroy(r);
    S().cape.clear();
    const FrHandle bare = Open();
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(bare, GUILD_ROSTER_TABARD)));
}

// Every change keeps each group in the comparator's order (Python oracle).
TEST_F(GuildRosterTest, EntryOrderFollowsTheOracleAfterEveryChange) {
    // A fixed seed makes the sequence the same on every run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    // Values on both sides of unit limits: 59 and 60 for an hour, 1439 and 1440 for a day, 10079
    // and 10080 for a week. The doubled 0 here and the doubled Bo below make ties more frequent.
    const u32 minutes[] = {0, 0, 1, 59, 60, 61, 119, 1439, 1440, 10079, 10080, 43829, 43830, 525948, 600000};
    const char16_t* names[] = {u"Ann", u"Bo", u"ann", u"Cy", u"Bo", u"Dee", u"Al", u"Zed"};
    // All members get rank 3, so the whole test plays in one group. The time stamp lies up to
    // 4000000 ms, about 66 minutes, in the past, so entries with equal stored minutes can still
    // differ in age.
    auto random = [&](u32 id) {
        return Member(id, 3, names[rng() % std::size(names)], rng() % 3 ? 0 : 1 + rng() % 3,
                      minutes[rng() % std::size(minutes)], nullptr, S().nowMs - rng() % 4000000);
    };
    for (u32 id = 1; id <= 8; ++id)
        S().members[id] = random(id);
    const FrHandle r = Open();
    // Writes the clock and then the members in shown order for the oracle, which answers whether
    // that order is sorted. The order is judged from the fake's values and not from what the lines
    // display.
    auto check = [&](int step) {
        const std::vector<u32> order = Order(r, 3);
        std::vector<u32> held;
        std::string input = std::to_string(S().nowMs) + "\n";
        for (const u32 id : order) {
            const GuCliMember& m = S().members[id];
            std::string name;
            // Names travel as character codes, so Bo becomes 66,111, and neither spaces nor case
            // can upset the parsing. An empty name is sent as a dash to keep the field present.
            for (const char16_t* c = m.name; *c; ++c)
                name += std::to_string(u32(*c)) + ",";
            input += std::to_string(m.valueX) + " " + std::to_string(m.valueV) + " " + std::to_string(m.time) + " " +
                     (name.empty() ? "-" : name) + "\n";
        }
        for (const auto& [id, m] : S().members)
            held.push_back(id);
        std::vector<u32> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // The map yields its ids in ascending order, so the sorted shown ids must equal them: no
        // member lost, doubled or left behind. A failed ASSERT leaves only this lambda, and the
        // steps after it still run.
        ASSERT_EQ(sorted, held) << step;
        std::string out;
        ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/Guild/member_order_oracle.py"},
                                input, &out),
                  0);
        EXPECT_EQ(out, "sorted\n") << "step " << step << "\n" << input;
    };
    // Checks the order built on opening, before any change has been applied.
    check(-1);
    for (int step = 0; step < 40; ++step) {
        // Ids reach 10 while the start has only 8, so giving a member covers both a new one and
        // one already listed.
        const u32 id = 1 + rng() % 10;
        switch (rng() % 3) {
        case 0: guildkit::GiveMember(random(id)); break;
        case 1:
            if (S().members.count(id))
                guildkit::ChangeMember(random(id));
            break;
        default:
            // The last member is kept, because its group would go with it and there would be no
            // list left to read.
            if (S().members.count(id) && S().members.size() > 1)
                guildkit::DropMember(id);
            break;
        }
        check(step);
    }
}

TEST_F(GuildRosterTest, MembersComeOnlineArePromotedAndLeave) {
    S().members[1] = Member(1, 3, u"Ann", 0, 120);
    S().members[2] = Member(2, 3, u"Bo", 1);
    S().members[3] = Member(3, 3, u"Cy", 0, 10);
    S().members[4] = Member(4, 4, u"Dee", 1);
    const FrHandle r = Open();
    // Bo is online and comes first; among the offline ones Cy with 10 minutes stands before Ann
    // with 120.
    EXPECT_EQ(Order(r, 3), (std::vector<u32>{2, 3, 1}));
    EXPECT_EQ(Counts(Group(r, 3)), std::make_pair(3u, 1u));
    // Online: to the top of the online block, and counted.
    GuCliMember ann = S().members[1];
    // The copy is changed and then handed over, so the page learns of the change through the
    // client's event and the fake is not altered behind it.
    ann.valueX = 1, ann.valueV = 0;
    guildkit::ChangeMember(ann);
    EXPECT_EQ(Order(r, 3), (std::vector<u32>{1, 2, 3}));
    EXPECT_EQ(Counts(Group(r, 3)), std::make_pair(3u, 2u));
    // Promoted: into the officer group.
    GuCliMember cy = S().members[3];
    cy.rank = 4;
    guildkit::ChangeMember(cy);
    // The move takes Cy out of the old group as well as adding it to the new one; offline, it
    // lands behind Dee, who is online.
    EXPECT_EQ(Order(r, 3), (std::vector<u32>{1, 2}));
    EXPECT_EQ(Order(r, 4), (std::vector<u32>{4, 3}));
    EXPECT_EQ(Counts(Group(r, 4)), std::make_pair(2u, 1u));
    // The last member of a group takes the group with it.
    guildkit::DropMember(4);
    // Cy was the only officer left after Dee went, so this removal empties group 4.
    guildkit::DropMember(3);
    EXPECT_FALSE(Group(r, 4));
    EXPECT_EQ(Ids(Groups(r)), (std::vector<u32>{3, 1, 2}));  // guests and invitees kept for the leader
}

TEST_F(GuildRosterTest, NoticesAndInviteBoxesOfTheGuestAndInviteeGroups) {
    // The rows give the group's rank, the own rank, the guild status and whether the player
    // observes. Kind 3 means no box. The guest box (2) needs own rank 4 and works even at status
    // 10; the invitee box (1) also needs status 40, and at 39 notice 36695 takes its place.
    // Observing removes both notice and box. Groups other than 1 and 2 have neither.
    const struct {
        u32 rank, ownRank, status, observing;
        TextId notice;
        u32 kind;
    } rows[] = {
        {1, 3, 40, 0, 36693, 3}, {1, 4, 40, 0, 516, 2},   {1, 5, 10, 0, 516, 2},   {1, 5, 40, 1, 0, 3},
        {2, 3, 40, 0, 36694, 3}, {2, 4, 39, 0, 36695, 3}, {2, 4, 40, 0, 515, 1},   {2, 5, 40, 1, 0, 3},
        {3, 5, 40, 0, 0, 3},     {5, 5, 40, 0, 0, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rank << " own " << row.ownRank << " status " << row.status);
        const GuildCategoryExtras x = GuildMemberCategoryExtras(row.rank, row.ownRank, row.status, row.observing);
        EXPECT_EQ(x.notice, row.notice);
        EXPECT_EQ(x.inviteKind, row.kind);
    }
    // An officer sees both groups with their boxes while they are empty.
    S().rank = 4;
    S().members[1] = Member(1, 5, u"Lead", 1);
    FrHandle r = Open();
    // There is no guest or invitee here: both groups stand only because an officer has an invite
    // box in them.
    EXPECT_EQ(Ids(Groups(r)), (std::vector<u32>{5, 1, 2}));
    EXPECT_TRUE(FrFrameHasProc(FrFrameGetChild(Group(r, 1), GUILD_MCAT_INVITE), GuildInviteEditProc));
    EXPECT_TRUE(FrFrameHasProc(FrFrameGetChild(Group(r, 2), GUILD_MCAT_INVITE), GuildInviteEditProc));
    // The guild falls below status 40: the member box goes, the notice says why.
    S().status = 39;
    // The open page has to swap box for notice on this event alone, without being rebuilt by the
    // test.
    const u32 w[2] = {S().ownIndex, 39};
    FrMsgBroadcast(GUCLI_EVENT_STATUS, FrParam(w), 0);
    EXPECT_FALSE(FrFrameGetChild(Group(r, 2), GUILD_MCAT_INVITE));
    EXPECT_TRUE(FrFrameGetChild(Group(r, 2), GUILD_MCAT_NOTICE));
    // The guest box does not depend on the status, so the same event must leave it in place.
    EXPECT_TRUE(FrFrameGetChild(Group(r, 1), GUILD_MCAT_INVITE));
    // Demoted to member: the empty groups go; an invitee brings its group back with notice 36694.
    S().rank = 3;
    const u32 rank[1] = {3};
    FrMsgBroadcast(GUCLI_EVENT_RANK, FrParam(rank), 0);
    EXPECT_EQ(Ids(Groups(r)), (std::vector<u32>{5}));
    // The status is still 39 here, yet the notice must be 36694 and not 36695: for a plain member
    // the own rank decides before the status does.
    guildkit::GiveMember(Member(7, 2, u"New"));
    ASSERT_TRUE(Group(r, 2));
    EXPECT_FALSE(FrFrameGetChild(Group(r, 2), GUILD_MCAT_INVITE));
    TArray<char16_t> source;
    // The notice is a markup text, so its source is asked for with another message than the one
    // Stored uses.
    FrFrameSend(FrFrameGetChild(Group(r, 2), GUILD_MCAT_NOTICE), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
    Text notice;
    for (u32 i = 0; i < source.Count() && source[i]; ++i)
        notice.words.push_back(TextWord(source[i]));
    EXPECT_EQ(notice, Coded(TextEncodeId(36694)));
}

TEST_F(GuildRosterTest, CollapsedGroupsStayCollapsedAcrossReopening) {
    S().members[1] = Member(1, 3, u"Ann");
    FrHandle r = Open();
    const FrHandle header = FrFrameGetChild(Group(r, 3), GUILD_MCAT_HEADER);
    // Sends what the header reports to its group on a click; 0 stands for closed and 1, further
    // down, for open.
    FrFrameNotifyParent(header, UI_GROUP_TOGGLED, 0, 0);
    // One bit per rank: collapsing group 3 sets 1 << 3, which is 8. The mask lives in the guild
    // context, so it outlasts the page that is destroyed next.
    EXPECT_EQ(GuildContextGet()->collapsedMemberCategories, 1u << 3);
    EXPECT_FALSE(FrFrameIsShown(GuildMemberCategoryEntries(Group(r, 3))));
    FrFrameDestroy(r);
    r = Open();
    // Starts as open, so a header that leaves the message unanswered would fail the check instead
    // of passing by chance.
    u32 open = 1;
    FrFrameSend(FrFrameGetChild(Group(r, 3), GUILD_MCAT_HEADER), UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 0u);
    EXPECT_FALSE(FrFrameIsShown(GuildMemberCategoryEntries(Group(r, 3))));
    // The header is looked up again because the earlier handle belonged to the destroyed page.
    FrFrameNotifyParent(FrFrameGetChild(Group(r, 3), GUILD_MCAT_HEADER), UI_GROUP_TOGGLED, 1, 0);
    EXPECT_EQ(GuildContextGet()->collapsedMemberCategories, 0u);
    EXPECT_TRUE(FrFrameIsShown(GuildMemberCategoryEntries(Group(r, 3))));
}

TEST_F(GuildRosterTest, StateLineAndItsMinuteRefresh) {
    // Ann has been away 90 minutes, Bo is in state 2, Gus is a guest with the same absence as Ann,
    // and Cy is offline with no minutes counted.
    S().members[1] = Member(1, 3, u"Ann", 0, 90);
    S().members[2] = Member(2, 3, u"Bo", 2);
    S().members[3] = Member(3, 1, u"Gus", 0, 90);
    S().members[4] = Member(4, 3, u"Cy", 0, 0);
    const FrHandle r = Open();
    const FrHandle state = FrFrameGetChild(Entry(r, 3, 1), GUILD_MEMBER_STATE);
    EXPECT_EQ(Stored(state), Coded(ConstTimeFormatUnitCount(1, 2)));  // 90 minutes: 1 hour
    u32 colour = 0;
    FrFrameSend(state, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, GUILD_MEMBER_COLOUR_OFFLINE);
    EXPECT_EQ(Stored(FrFrameGetChild(Entry(r, 3, 2), GUILD_MEMBER_STATE)), Coded(TextEncodeId(492)));
    // Offline with zero minutes shows text 493 instead of a count of zero.
    EXPECT_EQ(Stored(FrFrameGetChild(Entry(r, 3, 4), GUILD_MEMBER_STATE)), Coded(TextEncodeId(493)));
    // A guest has no state line and keeps its colour.
    EXPECT_FALSE(FrFrameGetChild(Entry(r, 1, 3), GUILD_MEMBER_STATE));
    FrFrameSend(FrFrameGetChild(Entry(r, 1, 3), GUILD_MEMBER_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_NE(colour, GUILD_MEMBER_COLOUR_OFFLINE);
    // The minute refresh changes the text only when the shown value changes.
    std::vector<Text> set;
    // The pushed procedure is a lambda without captures, so it can reach the local vector only
    // through a static pointer.
    static std::vector<Text>* s_set;
    s_set = &set;
    // Sits in front of the line's own handling to record each new text and then passes the message
    // on, so the line still updates. Comparing stored texts alone would not reveal a needless
    // rewrite.
    FrFramePushProc(state, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == CTL_TEXT_MSG_SET_TEXT)
            s_set->push_back(Coded(reinterpret_cast<const TextWord*>(w)));
        return FrFrameDefProc(m, w, l);
    }, 0);
    const u32 start = S().nowMs;
    // Offsets count from the start, not from the previous step. Ann's 90 minutes become 91 and
    // 119, still 1 hour, so nothing is set. At 30 they reach 120 and the text is set once to 2
    // hours; 121 sets nothing again.
    const struct {
        u32 minutesLater;
        std::vector<Text> set;
    } steps[] = {{1, {}}, {29, {}}, {30, {Coded(ConstTimeFormatUnitCount(2, 2))}}, {31, {}}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.minutesLater);
        set.clear();
        S().nowMs = start + st.minutesLater * 60000;
        // One full timer period makes the lines look at the clock again; moving nowMs alone would
        // change nothing on the page.
        FrTimerTickAll(GUILD_ROSTER_TIMER_SECONDS);
        EXPECT_EQ(set, st.set);
    }
}

TEST_F(GuildRosterTest, MenuByRanksOnlineSelfAndAlliance) {
    using I = GuildMenuItem;
    // Each expected item begins with its section, its action number and its text id. The chat
    // action 19 comes first and needs an online member other than the player. Own rank 4 may
    // manage rank 3 but not another officer; own rank 5 manages both. The last three rows share
    // action 3 and differ in text: 1852 with others set and one member, 641 with two members and
    // no others, 567 when lead is false.
    const struct {
        u32 own, rank, online;
        bool self, lead, others;
        u32 members;
        std::vector<I> items;
    } rows[] = {
        {3, 3, 1, false, false, false, 3, {{0, 19, 443, false, true, false}}},
        {3, 3, 0, false, false, false, 3, {}},
        {4, 1, 0, false, false, false, 3, {{1, 18, 548, false, true, false}}},
        {3, 1, 1, false, false, false, 3, {{0, 19, 443, false, true, false}}},
        {4, 3, 0, false, false, false, 3, {{2, 16, 568, false, true, false}, {2, 13, 562, false, true, false}}},
        {4, 4, 1, false, false, false, 3, {{0, 19, 443, false, true, false}}},  // another officer: nothing to manage
        {4, 2, 0, false, false, false, 3, {{2, 11, 563, false, true, false}}},
        {5, 4, 0, false, false, false, 3,
         {{2, 13, 562, false, true, false}, {2, 2, 561, false, true, false}, {2, 1, 560, false, true, false}}},
        {5, 3, 1, false, false, false, 3,
         {{0, 19, 443, false, true, false}, {2, 16, 568, false, true, false}, {2, 13, 562, false, true, false},
          {2, 2, 561, false, true, false}}},
        {4, 4, 1, true, false, false, 3, {{3, 15, 564, false, true, false}}},
        {2, 2, 1, true, false, false, 3, {}},
        {5, 5, 1, true, true, true, 1, {{3, 3, 1852, true, false, true}}},
        {5, 5, 1, true, true, false, 2, {{3, 3, 641, true, false, true}}},
        {5, 5, 1, true, false, true, 1, {{3, 3, 567, false, false, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "own " << row.own << " rank " << row.rank << " online " << row.online
                                        << " self " << row.self << " lead " << row.lead << " others " << row.others);
        // Whether the member is the player comes from the row and not from a comparison of names,
        // so the id and name here are fillers.
        const GuCliMember m = Member(9, row.rank, u"X", row.online);
        const GuildMenu menu = GuildMemberMenu(m, {row.own, row.self, row.lead, row.others, row.members});
        // Compares the whole list, so a missing, extra or reordered item fails as well as a wrong
        // one.
        EXPECT_EQ(std::vector<I>(menu.items, menu.items + menu.count), row.items);
    }
}

TEST_F(GuildRosterTest, ChoicesConfirmThenBeginTheirRequests) {
    S().rank = 5;
    // Display name and name differ on purpose: the confirmation must quote Offa Display, while the
    // request must carry Offa.
    S().members[1] = Member(1, 4, u"Offa", 1, 0, u"Offa Display");
    S().members[2] = Member(2, 5, u"Lead", 1);
    const FrHandle r = Open();
    const struct {
        u32 id, rank, action;
        TextWord const* text;
        std::string call;
    } rows[] = {
        {1, 4, 1, TextEncodeIdArgs(608, {TextArgStr(7, u"Offa Display")}), "183 Offa"},
        {1, 4, 2, TextEncodeIdArgs(609, {TextArgStr(7, u"Offa Display")}), "184 Offa"},
        {1, 4, 13, TextEncodeIdArgs(613, {TextArgStr(7, u"Offa Display")}), "190 Offa"},
        {2, 5, 3, TextEncodeId(640), "191"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        // Emptied for each row, so the later count of exactly one call belongs to this row's
        // confirmation.
        S().calls.clear();
        const FrHandle e = Entry(r, row.rank, row.id);
        ASSERT_TRUE(e);
        // Choosing only opens the box. The request must wait for the answer, which is why the
        // calls are checked to be empty between the two notifications.
        FrFrameNotifyParent(FrFrameGetChild(e, GUILD_MEMBER_MENU), UI_DROPMENU_CHOSEN, row.action, 0);
        const FrHandle box = FrFrameGetChild(e, GUILD_MEMBER_CONFIRM);
        ASSERT_TRUE(box);
        EXPECT_EQ(FrFrameTestStyle(box, GUILD_MEMBER_CONFIRM_STYLE), GUILD_MEMBER_CONFIRM_STYLE);
        // The box's text: its view's markup source.
        TArray<char16_t> source;
        // The text is the content of a scrolling view inside the box, so the message goes to that
        // content and not to the child itself.
        FrFrameSend(CtlViewGetContent(FrFrameGetChild(box, DLG_MSG_TEXT)), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
        Text shown;
        for (u32 i = 0; i < source.Count() && source[i]; ++i)
            shown.words.push_back(TextWord(source[i]));
        EXPECT_EQ(shown, Coded(row.text));
        EXPECT_TRUE(S().calls.empty());
        // DLG_MSG_CLICKED_6 is the confirming answer; the cancelling one used further down is
        // DLG_MSG_CLICKED_4.
        FrFrameNotifyParent(box, DLG_MSG_CLICKED_6, 0, 0);
        ASSERT_EQ(S().calls.size(), 1u);
        // The recorded call is cut at its " #" part, so only the call number and the member name
        // are compared.
        EXPECT_EQ(S().calls[0].substr(0, S().calls[0].find(" #")), row.call);
    }
    // The leave quotes the guild's name; a cancelled box begins nothing.
    const GuildTransactionList* l = GuildTransactionListGet();
    ASSERT_TRUE(l);
    S().calls.clear();
    const FrHandle e = Entry(r, 4, 1);
    FrFrameNotifyParent(FrFrameGetChild(e, GUILD_MEMBER_MENU), UI_DROPMENU_CHOSEN, 2, 0);
    FrFrameNotifyParent(FrFrameGetChild(e, GUILD_MEMBER_CONFIRM), DLG_MSG_CLICKED_4, 0, 0);
    // The notification only imitates the click and does not close the box. Left standing, it would
    // make the later check that a chat opens no box fail.
    FrFrameDestroy(FrFrameGetChild(e, GUILD_MEMBER_CONFIRM));  // as the box closes itself
    EXPECT_TRUE(S().calls.empty());
    // The chat action starts a private conversation with an online member only.
    FrFrameNotifyParent(FrFrameGetChild(e, GUILD_MEMBER_MENU), UI_DROPMENU_CHOSEN, 19, 0);
    // The conversation is addressed with the display name, unlike the requests above, and it
    // starts without a confirmation.
    EXPECT_EQ(Chats(), std::vector<std::u16string>{u"Offa Display"});
    EXPECT_FALSE(FrFrameGetChild(e, GUILD_MEMBER_CONFIRM));
    const struct {
        u32 action;
        TextId text;
    } texts[] = {{1, 608}, {2, 609}, {3, 640}, {11, 611}, {13, 613}, {15, 614}, {16, 615}, {18, 616}, {19, 0}, {4, 0}};
    // A text id of 0 means that the action has no confirmation, as for the chat action 19 and the
    // unlisted action 4.
    for (const auto& t : texts)
        EXPECT_EQ(GuildMemberConfirmText(t.action), t.text) << t.action;
}

TEST_F(GuildRosterTest, MenuButtonAndDoubleClick) {
    S().rank = 4;
    S().members[1] = Member(1, 3, u"Ann", 0, 5);
    S().members[2] = Member(2, 4, u"Offa", 0, 5);
    S().members[3] = Member(3, 4, u"Lead", 0, 5);  // the player
    S().members[4] = Member(4, 5, u"Boss", 1);
    const FrHandle r = Open();
    EXPECT_TRUE(Shown(FrFrameGetChild(Entry(r, 3, 1), GUILD_MEMBER_MENU)));   // below the own rank
    EXPECT_FALSE(Shown(FrFrameGetChild(Entry(r, 4, 2), GUILD_MEMBER_MENU)));  // an officer, offline
    EXPECT_TRUE(Shown(FrFrameGetChild(Entry(r, 4, 3), GUILD_MEMBER_MENU)));   // the player
    EXPECT_TRUE(Shown(FrFrameGetChild(Entry(r, 5, 4), GUILD_MEMBER_MENU)));   // online
    // Demoted to member: the rank change takes the first menu away.
    S().rank = 3;
    // With own rank 3 Ann is no longer below the player, and being offline she offers no chat, so
    // her menu is left without items. No member event is sent: the rank event alone must refresh
    // the line.
    const u32 rank[1] = {3};
    FrMsgBroadcast(GUCLI_EVENT_RANK, FrParam(rank), 0);
    EXPECT_FALSE(Shown(FrFrameGetChild(Entry(r, 3, 1), GUILD_MEMBER_MENU)));
    // A double click on an online member starts a conversation; offline, nothing.
    for (const u32 id : {1u, 4u}) {
        // The second field marks the press as a double click. The loop visits offline Ann in group
        // 3 first and then online Boss in group 5, so exactly one conversation is expected.
        FrMouseMsg m{0, 1, 1, 1, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(Entry(r, id == 1 ? 3 : 5, id)), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    EXPECT_EQ(Chats(), std::vector<std::u16string>{u"Boss"});
    // The press selected the member; the list reports it.
    EXPECT_EQ(FrFrameSend(List(r), GUILD_MLIST_SELECTION, 0, 0), 4u);
    guildkit::DropMember(4);
    // Dropping the selected member must clear the selection to 0, or the list would go on
    // reporting an id that is gone.
    EXPECT_EQ(FrFrameSend(List(r), GUILD_MLIST_SELECTION, 0, 0), 0u);
}

TEST_F(GuildRosterTest, TooltipLinesByRankNamesAndNote) {
    GuCliMember guest = Member(1, 1, u"Gus", 0, 0, u"Gus Shown");
    GuCliMember member = Member(2, 3, u"Ann", 2, 0, u"Ann Shown");
    // The copy leaves out the terminator, so it relies on the rest of the array being zero; the
    // note below is filled in the same way.
    for (u32 i = 0; u"Third"[i]; ++i)
        member.thirdName[i] = u"Third"[i];
    GuCliMember away = Member(3, 4, u"Bo", 0, 90);
    for (u32 i = 0; u"Back soon"[i]; ++i)
        away.text[i] = u"Back soon"[i];
    S().members[1] = guest, S().members[2] = member, S().members[3] = away;
    // The join date, kept with its terminator to nest it below.
    Text joinedText = Coded(ConstTimeFormatDate(OsPackedTimeToFileTime(guest.valueW), false));
    // The words are later passed as a bare pointer, with no length. All three rows expect the
    // guest's date, so the test counts on Member giving every member the same join value.
    joinedText.words.push_back(0);
    // The lines are, in order, display name, name, join date, third name, note and state. The name
    // line is disabled when there is no separate display name, the note line when the note is
    // empty, and the state line for a guest. The third name stays enabled even when empty.
    // Disabled lines still hold their text, so all six are compared. Guests use join text 553 and
    // the others 554; the 90 minutes away are passed as 90 * 60 = 5400 seconds.
    const struct {
        u32 id;
        std::vector<bool> enabled;
        std::vector<Text> lines;
    } rows[] = {
        {1, {true, true, true, true, false, false},
         {Coded(TextEncodeIdArgs(8, {TextArgStr(7, u"Gus Shown")})), Coded(TextEncodeIdArgs(559, {TextArgStr(7, u"Gus")})),
          Coded(TextEncodeIdArgs(553, {TextArgCoded(10, joinedText.words.data())})),
          Coded(TextEncodeIdArgs(555, {TextArgStr(7, u"")})), Coded(TextEncodeIdArgs(8, {TextArgStr(7, u"")})),
          Coded(TextEncodeIdArgs(557, {TextArgCoded(10, TextEncodeId(493))}))}},
        {2, {true, true, true, true, false, true},
         {Coded(TextEncodeIdArgs(8, {TextArgStr(7, u"Ann Shown")})), Coded(TextEncodeIdArgs(559, {TextArgStr(7, u"Ann")})),
          Coded(TextEncodeIdArgs(554, {TextArgCoded(10, joinedText.words.data())})),
          Coded(TextEncodeIdArgs(555, {TextArgStr(7, u"Third")})), Coded(TextEncodeIdArgs(8, {TextArgStr(7, u"")})),
          Coded(TextEncodeIdArgs(557, {TextArgCoded(10, TextEncodeId(492))}))}},
        {3, {true, false, true, true, true, true},
         {Coded(TextEncodeIdArgs(8, {TextArgStr(7, u"Bo")})), Coded(TextEncodeIdArgs(559, {TextArgStr(7, u"Bo")})),
          Coded(TextEncodeIdArgs(554, {TextArgCoded(10, joinedText.words.data())})),
          Coded(TextEncodeIdArgs(555, {TextArgStr(7, u"")})), Coded(TextEncodeIdArgs(8, {TextArgStr(7, u"Back soon")})),
          Coded(TextEncodeIdArgs(38395, {TextArgCoded(10, TextEncodeId(493)),
                                         TextArgCoded(11, ConstTimeFormatDuration(90 * 60))}))}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // The tip receives the address of a parameter that holds the id, so this variable has to
        // live through the creation call.
        const FrParam block = row.id;
        const FrHandle tip = FrFrameCreate(Parent(), 0, 0, GuildMemberTipProc, FrParam(&block), nullptr);
        ASSERT_TRUE(tip);
        for (u32 i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const FrHandle line = FrFrameGetChild(tip, i);
            ASSERT_TRUE(line);
            EXPECT_EQ(FrFrameIsShown(line) != 0, bool(row.enabled[i]));  // our FrFrameIsShown is the enabled state
            EXPECT_EQ(Stored(line), row.lines[i]);
        }
        FrFrameDestroy(tip);
    }
    // Toward the middle of the screen, from either half.
    const struct {
        // On a screen 1600 wide the middle is 800. A position of exactly 800 still counts as the
        // left half and gives 5 and 10; 801 is the first to give 3 and 12.
        float x;
        u32 anchor, align;
    } places[] = {{100, 5, 10}, {800, 5, 10}, {801, 3, 12}, {1500, 3, 12}};
    for (const auto& p : places) {
        const GuildTipPlacement got = GuildMemberTipPlacement(p.x, 1600);
        EXPECT_EQ(got.anchor, p.anchor) << p.x;
        EXPECT_EQ(got.align, p.align) << p.x;
    }
}

// The guild client forgets every member at once on a reset; lines still
// shown until the rebuild ignore their refreshes and choices.
TEST_F(GuildRosterTest, LinesOutlivingTheirRecordsStayQuiet) {
    S().rank = 5;
    S().members[1] = Member(1, 3, u"Ann", 0, 30);
    const FrHandle r = Open();
    const FrHandle e = Entry(r, 3, 1);
    // Empties the map directly, without the events DropMember would send, so the page keeps lines
    // whose members no longer exist.
    S().members.clear();
    // An hour more would turn 30 minutes into 90 and so call for a new state text; the refresh has
    // to notice that the record is missing before it computes one.
    S().nowMs += 3600000;
    FrTimerTickAll(GUILD_ROSTER_TIMER_SECONDS);
    const u32 rank[1] = {4};
    FrMsgBroadcast(GUCLI_EVENT_RANK, FrParam(rank), 0);
    // For a member that still exists this action would open a confirmation. Here it must open no
    // box and begin no request.
    FrFrameNotifyParent(FrFrameGetChild(e, GUILD_MEMBER_MENU), UI_DROPMENU_CHOSEN, 13, 0);
    EXPECT_FALSE(FrFrameGetChild(e, GUILD_MEMBER_CONFIRM));
    EXPECT_TRUE(S().calls.empty());
    // The line itself must survive all three events, since the test never asks the page to
    // rebuild.
    EXPECT_TRUE(FrFrameIsValid(e));
}

TEST_F(GuildRosterTest, CountsBelowZeroAreFatal) {
    // The threadsafe style runs the test again from the start in a new process for the death
    // check, instead of going on from a fork of the current one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    S().members[1] = Member(1, 3, u"Ann", 1);
    const FrHandle r = Open();
    // The entry shows offline behind its group's back: the group's online
    // count would outlive its last entry.
    const GuCliMember offline = Member(1, 3, u"Ann", 0);
    // The message goes straight to the entry, so the group is not told and keeps an online count
    // of 1 for a line that now shows offline.
    FrFrameSend(Entry(r, 3, 1), GUILD_MEMBER_MSG_SHOW, FrParam(&offline), 0);
    // Removing the entry as an offline one takes the member count from 1 to 0 while the online
    // count stays 1. The group must stop there, with its name in the message, and not carry on
    // with counts that contradict each other.
    EXPECT_DEATH(FrFrameSend(Group(r, 3), GUILD_MCAT_REMOVE, 1, 0), "GuildMemberCategory");
}

}  // namespace guildrostertest
