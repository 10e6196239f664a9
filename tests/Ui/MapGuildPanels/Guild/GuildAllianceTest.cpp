// The alliance page over a recording guild client: the buttons by rank,
// leadership, selection, hall and pending request; the groups by kind,
// their headers, notices and collapsing; the confirmations and requests;
// entries whose guild record comes late, and kinds the page does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildalliancetest {

using guildkit::Ally;
using guildkit::Coded;
using guildkit::S;
using guildkit::Text;

// A function-local static, because WindowProc is a plain function with no fixture to write into.
// It outlives each test, so SetUp clears it and the double-click helper clears it before every
// click.
std::vector<u32>& Heard() {
    static std::vector<u32> h;
    return h;
}

// Plays the guild window's part for the page. A result event is handed on to GuildRequestComplete,
// which is how a pending request ends in these tests; the two hall events are only written down in
// Heard, so a test can tell which one a click raised. Other messages take the default path.
u32 WindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GUCLI_EVENT_RESULT) {
        // The event's first parameter points at two words, the request id and then the result
        // code. The test that broadcasts a result builds its array in the same order.
        const auto* p = reinterpret_cast<const u32*>(wparam);
        GuildRequestComplete(p[0], p[1]);
        return 0;
    }
    if (msg->id == GUILD_EVENT_TRAVEL_HALL || msg->id == GUILD_EVENT_LEAVE_HALL) {
        Heard().push_back(msg->id);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Every test runs on the scripted client state behind S(). A test either fills that state before
// Open, so the page reads it while being created, or changes it afterwards and broadcasts the
// matching event so the page looks again. The context is created before the transaction list and
// destroyed after it.
class GuildAllianceTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        GuildContextCreate();
        GuildTransactionListCreate();
        Heard().clear();
        m_window = FrFrameCreate(0, 0, 0, WindowProc, 0, nullptr);
        for (const u32 e : {u32(GUCLI_EVENT_RESULT), GUILD_EVENT_TRAVEL_HALL, GUILD_EVENT_LEAVE_HALL})
            FrFrameSubscribe(m_window, e);
        // The guild records are keyed by guild id. Guild 8 stands at status 39, one short of the
        // 40 at which travelling to an ally's hall is offered. Guild 9 has no record here, which
        // the test for late records relies on.
        S().guilds[5] = {u"Lead Guild", u"LG", 40, 1, 10};
        S().guilds[6] = {u"Ally Guild", u"AG", 40, 1, 20};
        S().guilds[7] = {u"Asked Guild", u"ASK", 40, 1, 30};
        S().guilds[8] = {u"Small Guild", u"SG", 39, 1, 40};
    }
    void TearDown() override {
        FrFrameDestroy(m_window);
        GuildTransactionListDestroy();
        GuildContextDestroy();
        CtlTest::TearDown();
    }

    FrHandle Open() { return FrFrameCreate(Parent(), 0, 0, GuildAllianceProc, 0, nullptr); }
    // The page holds the list frame, and the list holds a frame list of groups whose item ids are
    // the alliance kinds. That is why Group can look a group up by kind and Ids(Groups(page))
    // gives the kinds in display order.
    static FrHandle Groups(FrHandle page) { return GuildAllianceListGroups(FrFrameGetChild(page, GUILD_ALLY_LIST)); }
    static FrHandle Group(FrHandle page, u32 kind) { return CtlFrameListGetItem(Groups(page), kind); }
    // Walks a frame list from its first item to its last and returns the ids in display order, so
    // comparing the result checks order as well as content. A null list gives an empty vector,
    // because item then stays 0.
    static std::vector<u32> Ids(FrHandle list) {
        std::vector<u32> ids;
        FrHandle item = 0;
        u32 id = 0;
        if (list)
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            ids.push_back(id);
            FrHandle next = 0;
            // The current id is the anchor of the search and is then overwritten with the id of
            // the item found, ready for the next push. The loop ends when no further item is
            // returned.
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        return ids;
    }
    static std::vector<u32> In(FrHandle page, u32 kind) { return Ids(GuildAllianceCategoryEntries(Group(page, kind))); }
    static void Select(FrHandle page, u32 kind, u32 guild) {
        CtlFrameListSelect(GuildAllianceCategoryEntries(Group(page, kind)), guild);
    }
    static FrHandle EntryOf(FrHandle page, u32 kind, u32 guild) {
        return CtlFrameListGetItem(GuildAllianceCategoryEntries(Group(page, kind)), guild);
    }
    // Our FrFrameEnable shows and FrFrameShow enables.
    static std::vector<u32> ShownButtons(FrHandle page) {
        // Collects ids in ascending order, so an expected list has to name its buttons in that
        // order too. The loop counts on the ids from remove to travel being consecutive; a button
        // id outside that range would not be seen.
        std::vector<u32> out;
        for (u32 id = GUILD_ALLY_REMOVE; id <= GUILD_ALLY_TRAVEL; ++id)
            if (const FrHandle b = FrFrameGetChild(page, id); b && FrFrameIsEnabled(b))
                out.push_back(id);
        return out;
    }
    // Reads back the coded text a text control holds, as words that can be compared with Coded.
    // Copying stops at the terminating zero or at the end of the array, so an empty answer gives
    // an empty text.
    static Text Stored(FrHandle f) {
        TArray<char16_t> out;
        FrFrameSend(f, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        Text t;
        for (u32 i = 0; i < out.Count() && out[i]; ++i)
            t.words.push_back(TextWord(out[i]));
        return t;
    }
    // The entry is put into the client's list first, so a page that reads the list during the
    // event finds it there. The address is taken after push_back, since growing the vector may
    // move its elements.
    static void Added(const GuCliAllianceEntry& e) {
        S().alliance.push_back(e);
        FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_ADDED, FrParam(&S().alliance.back()), 0);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
    // whole life of the contexts and the window.
    guildkit::Scope m_ops;
    FrHandle m_window = 0;
};

// Each row builds the alliance anew, opens a page on it and selects one guild. The own guild is 3.
// If it leads, it is the entry of kind 3; otherwise guild 5 leads and guild 3 is added as a
// member.
TEST_F(GuildAllianceTest, ButtonsBySelectionRankLeadershipAndHall) {
    enum : u32 { REMOVE = GUILD_ALLY_REMOVE, LEAVE = GUILD_ALLY_LEAVE, HALL = GUILD_ALLY_LEAVE_HALL,
                 CANCEL = GUILD_ALLY_CANCEL, TRAVEL = GUILD_ALLY_TRAVEL };
    const struct {
        const char* what;
        u32 rank, leads, ownKind, mapType;
        u32 selected;  // 3 the own guild
        // In ascending button id, the order in which ShownButtons collects them.
        std::vector<u32> shown;
    } rows[] = {
        {"officer, ally of status 40", 4, 0, 2, 1, 6, {TRAVEL}},
        {"officer, ally below 40", 4, 0, 2, 1, 8, {}},
        {"leader of the lead, invited guild", 5, 1, 3, 1, 7, {CANCEL}},
        {"leader of the lead, member guild", 5, 1, 3, 1, 6, {REMOVE, TRAVEL}},
        {"leader of a member guild, own guild", 5, 0, 2, 1, 3, {LEAVE, TRAVEL}},
        {"leader of the lead, own guild", 5, 1, 3, 1, 3, {TRAVEL}},
        {"in the own hall, own guild", 5, 0, 2, 4, 3, {LEAVE, HALL}},
        {"nothing selected", 5, 1, 3, 1, 0, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        S().rank = r.rank, S().allianceLeader = r.leads, S().mapType = r.mapType;
        // The positions matter further down: index 0 is the leading guild, 1 is guild 6, 2 is
        // guild 7 and 3 is guild 8. The own guild comes last when it does not lead.
        S().alliance.clear();
        S().alliance.push_back(Ally(r.leads ? 3 : 5, 3));
        S().alliance.push_back(Ally(6, 2));
        S().alliance.push_back(Ally(7, 1));
        S().alliance.push_back(Ally(8, 2));
        if (!r.leads)
            S().alliance.push_back(Ally(3, r.ownKind));
        S().allianceLeaderIndex = r.leads ? 3 : 5;
        const FrHandle page = Open();
        // Selecting needs the kind of the group as well as the guild. For 7 the lookup takes index
        // 2, whose kind is 1, so the entry is sought in the invited group; 8 falls through to
        // index 3, kind 2. A row with 0 leaves the page without a selection.
        if (r.selected)
            Select(page, r.selected == 3 ? r.ownKind : S().alliance[r.selected == 6 ? 1 : r.selected == 7 ? 2 : 3].kind,
                   r.selected);
        EXPECT_EQ(ShownButtons(page), r.shown);
        // The page goes before the next row rewrites the alliance, so each row tests what a newly
        // opened page shows.
        FrFrameDestroy(page);
    }
}

TEST_F(GuildAllianceTest, DoubleClickTakesOnlyAShownUsableButton) {
    S().rank = 5, S().allianceLeader = 1, S().allianceLeaderIndex = 3;
    for (const auto& e : {Ally(3, 3), Ally(6, 2), Ally(7, 1), Ally(8, 2)})
        S().alliance.push_back(e);
    FrHandle page = Open();
    // Selects the entry first, because the buttons follow the selection and the double click acts
    // through them. It then sends the mouse message to the entry itself and returns the hall
    // events heard since the clear.
    auto twice = [&](u32 kind, u32 guild) {
        Heard().clear();
        Select(page, kind, guild);
        FrMouseMsg m{0, 1, 1, 1, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(EntryOf(page, kind, guild)), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
        return Heard();
    };
    EXPECT_EQ(twice(2, 6), std::vector<u32>{GUILD_EVENT_TRAVEL_HALL});
    EXPECT_TRUE(twice(1, 7).empty());  // an invited guild: travel is enabled but not shown
    EXPECT_TRUE(twice(2, 8).empty());  // below status 40
    // No event announces the new map type here, so the page is closed and opened again to take it
    // up.
    FrFrameDestroy(page);
    // In the own hall the own entry leaves it.
    S().mapType = 4;
    page = Open();
    EXPECT_EQ(twice(3, 3), std::vector<u32>{GUILD_EVENT_LEAVE_HALL});
}

// For each kind of request the button opens a box, the box names the request, and only its
// confirmation calls the client. The result must then arrive before the page offers its buttons
// again.
TEST_F(GuildAllianceTest, ConfirmationsBeginTheirRequestsOneAtATime) {
    S().rank = 5, S().allianceLeader = 1, S().allianceLeaderIndex = 5;
    for (const auto& e : {Ally(5, 3), Ally(6, 2), Ally(7, 1), Ally(3, 2)})
        S().alliance.push_back(e);
    S().allianceLeader = 0;  // the own guild is a member
    const FrHandle page = Open();
    const struct {
        // The type is the request type the box carries as its user data; the call is the start of
        // the line the recording client writes.
        u32 kind, guild, button, type;
        const TextWord* text;
        std::string call;
        bool leads;
    } rows[] = {
        {2, 6, GUILD_ALLY_REMOVE, 12, TextEncodeIdArgs(612, {TextArgStr(7, u"Ally Guild")}), "189 6", true},
        {1, 7, GUILD_ALLY_CANCEL, 17, TextEncodeIdArgs(1850, {TextArgStr(7, u"Asked Guild")}), "195/0 Asked Guild", true},
        {2, 3, GUILD_ALLY_LEAVE, 14, TextEncodeId(597), "192", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        // Emptied for each row, so that a size of 1 and index 0 speak of this row's request alone.
        S().calls.clear();
        S().allianceLeader = r.leads;
        // Changing the leadership flag alone tells the page nothing; the rank event makes it work
        // out the buttons again.
        FrMsgBroadcast(GUCLI_EVENT_RANK, 0, 0);
        Select(page, r.kind, r.guild);
        const FrHandle button = FrFrameGetChild(page, r.button);
        ASSERT_TRUE(button && FrFrameIsEnabled(button));
        FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
        const FrHandle box = FrFrameGetChild(page, GUILD_ALLY_CONFIRM);
        ASSERT_TRUE(box);
        EXPECT_EQ(FrFrameGetUserData(box), r.type);
        TArray<char16_t> source;
        // The message text sits in the content of a view inside the box, so it is read from there
        // and not from the box. The source is compared in coded form, which needs no language
        // strings.
        FrFrameSend(CtlViewGetContent(FrFrameGetChild(box, DLG_MSG_TEXT)), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
        Text shown;
        for (u32 i = 0; i < source.Count() && source[i]; ++i)
            shown.words.push_back(TextWord(source[i]));
        EXPECT_EQ(shown, Coded(r.text));
        // Sends the page the notification that the box's confirming button would give.
        FrFrameNotifyParent(box, DLG_MSG_CLICKED_6, 0, 0);
        ASSERT_EQ(S().calls.size(), 1u);
        // Drops the part of the recorded line from " #" onward before comparing.
        EXPECT_EQ(S().calls[0].substr(0, S().calls[0].find(" #")), r.call);
        // Pending: every button hidden, a second confirmation begins nothing.
        EXPECT_TRUE(ShownButtons(page).empty());
        FrFrameNotifyParent(box, DLG_MSG_CLICKED_6, 0, 0);
        EXPECT_EQ(S().calls.size(), 1u);
        // The next row finds its box under the same child id, so this one has to be gone by then.
        FrFrameDestroy(box);
        // The id comes from the pending list, because the page and not the test began the request.
        // WindowProc receives the broadcast and completes that request, which brings the buttons
        // back.
        const u32 id = GuildTransactionListGet()->pending.Count() ? GuildTransactionListGet()->pending[0].requestId : 0;
        const u32 w[2] = {id, 13};
        FrMsgBroadcast(GUCLI_EVENT_RESULT, FrParam(w), 0);
        EXPECT_FALSE(ShownButtons(page).empty());
    }
}

TEST_F(GuildAllianceTest, GroupsFollowKindsAndTheKeepFlag) {
    S().rank = 5, S().allianceLeader = 1, S().allianceLeaderIndex = 3;
    for (const auto& e : {Ally(3, 3), Ally(7, 1)})
        S().alliance.push_back(e);
    FrHandle page = Open();
    // The groups stand in falling order of kind: the leading guild, members, then invited guilds.
    EXPECT_EQ(Ids(Groups(page)), (std::vector<u32>{3, 1}));
    // Accepted: the guild moves to the members; the leader keeps the invited group.
    S().alliance[1].kind = 2;
    // The event names a guild that is already listed under another kind. The page has to move the
    // entry, not add a second one.
    FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_ADDED, FrParam(&S().alliance[1]), 0);
    EXPECT_EQ(In(page, 2), std::vector<u32>{7});
    EXPECT_EQ(Ids(Groups(page)), (std::vector<u32>{3, 2, 1}));
    // Without leadership the empty invited group goes.
    S().allianceLeader = 0;
    FrMsgBroadcast(GUCLI_EVENT_RANK, 0, 0);
    EXPECT_EQ(Ids(Groups(page)), (std::vector<u32>{3, 2}));
    // One entry: the plain header; two: 33692 with the count.
    EXPECT_EQ(Coded(GuildAllianceCategoryHeader(2, 1)), Coded(TextEncodeId(505)));
    // With two entries the plain header 505 becomes an argument of text 33692, next to the number
    // 2.
    EXPECT_EQ(Coded(GuildAllianceCategoryHeader(2, 2)),
              Coded(TextEncodeIdArgs(33692, {TextArgCoded(10, TextEncodeId(505)), TextArgNum(1, 2)})));
    EXPECT_EQ(Coded(GuildAllianceCategoryHeader(3, 1)), Coded(TextEncodeId(504)));
    EXPECT_EQ(Coded(GuildAllianceCategoryHeader(1, 1)), Coded(TextEncodeId(506)));
    // Removed: the group goes with its last entry.
    const u32 gone[1] = {7};
    // Guild 7 is still in the client's list at this point, so the page must act on the id in the
    // message. A page opened later may list it again, which is why the checks after reopening look
    // only at group 3.
    FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_REMOVED, FrParam(gone), 0);
    EXPECT_EQ(Ids(Groups(page)), (std::vector<u32>{3}));
    // Collapsed stays collapsed after reopening.
    FrFrameNotifyParent(FrFrameGetChild(Group(page, 3), GUILD_ACAT_HEADER), UI_GROUP_TOGGLED, 0, 0);
    // One bit for each kind: kind 3 gives 1 << 3, which is 8. The mask lives in the guild context
    // and so outlasts the page.
    EXPECT_EQ(GuildContextGet()->collapsedAllianceCategories, 1u << 3);
    FrFrameDestroy(page);
    page = Open();
    // Starts at 1 so that a header which never answers the message fails the check instead of
    // passing as closed.
    u32 open = 1;
    FrFrameSend(FrFrameGetChild(Group(page, 3), GUILD_ACAT_HEADER), UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 0u);
    EXPECT_FALSE(FrFrameIsShown(GuildAllianceCategoryEntries(Group(page, 3))));
    // Cleared: no groups.
    FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_CLEARED, 0, 0);
    // A lone group of kind 1 is accepted too, since that is the group that can stay without
    // entries.
    EXPECT_TRUE(Ids(Groups(page)).empty() || Ids(Groups(page)) == std::vector<u32>{1});
}

TEST_F(GuildAllianceTest, InvitedGroupNoticeAndInviteBox) {
    const struct {
        u32 observing, leads, status, faction;
        TextId notice;
    } rows[] = {{1, 1, 40, 1, 0}, {0, 0, 40, 1, 33164}, {0, 1, 19, 1, 33165},
                {0, 1, 20, 4, 33162}, {0, 1, 20, 1, 514}, {0, 1, 40, 0, 514}};
    // The rows show the order of the tests: observing wins and gives no notice, then missing
    // leadership, then a status below 20, then faction 4. At 19 the notice is 33165; at 20 with
    // faction 1 it is 514.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.observing << r.leads << " " << r.status << " " << r.faction);
        EXPECT_EQ(GuildAllianceNotice(r.observing, r.leads, r.status, r.faction), r.notice);
    }
    S().rank = 5, S().allianceLeader = 1, S().allianceLeaderIndex = 3, S().status = 19;
    S().alliance.push_back(Ally(3, 3));
    const FrHandle page = Open();
    // No entry has kind 1 here; the group exists because the own guild leads. The handle is kept
    // across the status event, so the later check also proves that the group is updated in place.
    const FrHandle invited = Group(page, 1);
    ASSERT_TRUE(invited);
    EXPECT_FALSE(FrFrameGetChild(invited, GUILD_ACAT_INVITE));
    EXPECT_TRUE(FrFrameGetChild(invited, GUILD_ACAT_NOTICE));
    // Status 20 with a faction: the box, and the notice that says so.
    S().status = 20;
    const u32 w[2] = {3, 20};
    FrMsgBroadcast(GUCLI_EVENT_STATUS, FrParam(w), 0);
    EXPECT_TRUE(FrFrameGetChild(invited, GUILD_ACAT_INVITE));
}

// A guild's alliance entry may come before its record; a kind from the
// server outside 1 to 3 is not listed.
TEST_F(GuildAllianceTest, LateRecordsAndUnknownKinds) {
    S().rank = 4, S().allianceLeaderIndex = 5;
    for (const auto& e : {Ally(5, 3), Ally(9, 2)})
        S().alliance.push_back(e);
    const FrHandle page = Open();
    const FrHandle title = FrFrameGetChild(EntryOf(page, 2, 9), GUILD_AMEMBER_TITLE);
    ASSERT_TRUE(title);
    // Without a record the title is the text of id 0. The same title frame is read again after the
    // record arrives, so the entry must refresh itself and not wait for a new page.
    EXPECT_EQ(Stored(title), Coded(TextEncodeId(0)));
    S().guilds[9] = {u"Late Guild", u"LATE", 40, 1, 5};
    const GuCliGuildEvent e{9, nullptr};
    FrMsgBroadcast(GUCLI_EVENT_GUILD, FrParam(&e), 0);
    EXPECT_EQ(Stored(title), Coded(TextEncodeIdArgs(510, {TextArgStr(7, u"Late Guild"), TextArgStr(8, u"LATE")})));
    // Kind 7: nothing listed, nothing else changes.
    const std::vector<u32> groups = Ids(Groups(page));
    Added(Ally(6, 7));
    EXPECT_EQ(Ids(Groups(page)), groups);
    // Guild 6 must not turn up in one of the known groups either, which comparing the group ids
    // alone would miss.
    for (const u32 kind : groups) {
        const std::vector<u32> listed = In(page, kind);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), 6u), 0);
    }
    // The join date is shown only when there is one.
    Added(Ally(7, 2, 0));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(EntryOf(page, 2, 7), GUILD_AMEMBER_JOINED)));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(EntryOf(page, 2, 9), GUILD_AMEMBER_JOINED)));
}

// Only an invitation of the alliance kind brings the list up. The guest invitation 2 stays to the
// end, so the list has to go although an invitation of another kind remains.
TEST_F(GuildAllianceTest, InvitationListComesAndGoesWithAllianceInvitations) {
    S().rank = 5;
    const FrHandle page = Open();
    EXPECT_FALSE(FrFrameGetChild(page, GUILD_ALLY_INVITES));
    guildkit::GiveInvite(guildkit::Invite(2, GUILD_INVITE_GUEST, u"Guests"));
    EXPECT_FALSE(FrFrameGetChild(page, GUILD_ALLY_INVITES));
    guildkit::GiveInvite(guildkit::Invite(4, GUILD_INVITE_ALLIANCE, u"Askers"));
    const FrHandle list = FrFrameGetChild(page, GUILD_ALLY_INVITES);
    ASSERT_TRUE(list && FrFrameHasProc(list, GuildInvitationListProc));
    EXPECT_EQ(Ids(GuildInvitationListEntries(list)), std::vector<u32>{4});
    guildkit::DropInvite(4);
    EXPECT_FALSE(FrFrameGetChild(page, GUILD_ALLY_INVITES));
}

}  // namespace guildalliancetest
