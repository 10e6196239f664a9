// The guild window's invitation lists, invite box, message of the day and
// history over the recording guild client: time left, the button rules,
// the requests begun and their results, stale invitations, the price
// check, editing rights and the dated history lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/OsTime.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildInviteEdit.h"
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildpagestest {

using guildkit::Coded;
using guildkit::GiveInvite;
using guildkit::Invite;
using guildkit::S;
using guildkit::Text;

// Each entry is the 16-byte payload of one travel broadcast. The vector is a static that outlives
// a test, so SetUp clears it; without that a test would also count the travels of the tests before
// it.
std::vector<std::vector<u8>>& Travels() {
    static std::vector<std::vector<u8>> t;
    return t;
}

// Stands in for the guild window: results complete their requests, travel
// broadcasts are heard.
u32 WindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GUCLI_EVENT_RESULT) {
        // The parameter points at two words, the request id and then the result code, laid out as
        // the tests pass them to Raise: {acceptId, 17} completes that request with code 17.
        const auto* p = reinterpret_cast<const u32*>(wparam);
        GuildRequestComplete(p[0], p[1]);
        return 0;
    }
    if (msg->id == GUILD_EVENT_TRAVEL_HALL) {
        const auto* p = reinterpret_cast<const u8*>(wparam);
        // The bytes are copied because the pointer belongs to the sender of the broadcast. Sixteen
        // is the length of the guild id that the guest test compares them with.
        Travels().emplace_back(p, p + 16);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Records the texts set on a text control.
std::vector<Text>& TextsSet() {
    // Shared by every frame that TextSpyProc is pushed on and kept between tests. SetUp empties
    // it, and the countdown test empties it again before each step so that a step sees its own
    // texts only.
    static std::vector<Text> t;
    return t;
}
// Keeps a decoded copy of each text before handing the message on. Recording does not swallow the
// message: every message, recorded or not, continues to FrFrameDefProc.
u32 TextSpyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == CTL_TEXT_MSG_SET_TEXT)
        TextsSet().push_back(Coded(reinterpret_cast<const TextWord*>(wparam)));
    return FrFrameDefProc(msg, wparam, lparam);
}

class GuildPagesTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        GuildContextCreate();
        GuildTransactionListCreate();
        Travels().clear();
        TextsSet().clear();
        m_window = FrFrameCreate(0, 0, 0, WindowProc, 0, nullptr);
        // Raise sends by broadcast, so the window hears results and travel only through these two
        // subscriptions.
        FrFrameSubscribe(m_window, GUCLI_EVENT_RESULT);
        FrFrameSubscribe(m_window, GUILD_EVENT_TRAVEL_HALL);
        // The forms, so that the one applied last can be told.
        const FrHandle scratch = FrFrameCreate(0, 0, 0, FrFrameDefProc, 0, nullptr);
        // One dummy control with id 99 is enough, since the tests compare only the hash of the
        // form's name and not where the form places anything.
        const FrFormControl none{99, 0, 0, 1, 1, 0, 0, 0, 0};
        for (const char16_t* f : kForms)
            FrFormRegister(scratch, f, {100, 100}, 1, &none);
        // The frame served only to register the forms. The tests rely on the three names staying
        // registered after it is gone.
        FrFrameDestroy(scratch);
    }
    void TearDown() override {
        // A test may destroy the window itself, but must then set the handle to 0 so that it is
        // not destroyed twice. The request list is destroyed without such a check, so a test that
        // removes it has to create it again before it ends.
        if (m_window)
            FrFrameDestroy(m_window);
        GuildTransactionListDestroy();
        GuildContextDestroy();
        CtlTest::TearDown();
    }

    static constexpr const char16_t* kForms[] = {u"GuildInvitationList", u"GuildInvitationList-Accept",
                                                 u"GuildInvitationList-AcceptDecline"};
    // Reads the hash of the form applied last from the frame's record. Form hashes a name into the
    // same signed type, so the two results can be compared directly.
    static i32 FormOf(FrHandle f) { return FrHandleToRecord(f)->form.formHash; }
    static i32 Form(const char16_t* name) { return i32(StrHashIW(name)); }

    // The frame gets child id 5 under the test's parent. The last argument reaches the procedure
    // as its creation parameter, which is how the lists and the invite box learn their kind.
    FrHandle Make(FrMsgProc proc, FrParam param) { return FrFrameCreate(Parent(), 0, 5, proc, param, nullptr); }
    static FrHandle Entries(FrHandle list) { return GuildInvitationListEntries(list); }
    static FrHandle Entry(FrHandle list, u32 index) { return CtlFrameListGetItem(Entries(list), index); }
    // Collects the ids by asking for the first item and then, again and again, for the one after
    // the id just found. A returned handle of 0 ends the walk, so an empty list gives an empty
    // vector.
    static std::vector<u32> Listed(FrHandle list) {
        std::vector<u32> ids;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(Entries(list), CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            ids.push_back(id);
            FrHandle next = 0;
            // The current id goes in as the starting point and the same variable receives the next
            // id. The next handle starts at 0, so the loop ends when nothing follows.
            CtlFrameListGetRelative(Entries(list), CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        return ids;
    }
    // Our FrFrameEnable shows and FrFrameShow enables.
    static bool Shown(FrHandle f) { return f && FrFrameIsEnabled(f); }
    static bool Enabled(FrHandle f) { return f && FrFrameIsShown(f); }
    // Sends a mouse-down straight to the frame, without any hit testing by position. With twice
    // set, the second field is 1 and the entry takes the press as a double click.
    static void Press(FrHandle f, bool twice = false) {
        FrMouseMsg m{0, twice ? 1u : 0u, 1, 1, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    static void Raise(u32 event, std::initializer_list<u32> words) {
        // The words live in this local vector and the broadcast carries only a pointer to them, so
        // a handler has to read them before the broadcast returns.
        std::vector<u32> w(words);
        FrMsgBroadcast(event, FrParam(w.data()), 0);
    }
    // Returns the coded words that a text control holds, not the readable string. Copying stops at
    // the first zero word or at the end of the array, so the terminator never takes part in a
    // comparison.
    static Text Stored(FrHandle f) {
        TArray<char16_t> out;
        FrFrameSend(f, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        Text t;
        for (u32 i = 0; i < out.Count() && out[i]; ++i)
            t.words.push_back(TextWord(out[i]));
        return t;
    }
    static std::u16string EditText(FrHandle e) {
        char16_t buf[300] = {};
        CtlEditGetText(e, 300, buf);
        return buf;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it covers the
    // whole life of the context, the request list and the window.
    guildkit::Scope m_ops;
    FrHandle m_window = 0;
};

// An invitation lasts 480 minutes. What is left is 480 less the reported minutes and less the
// whole minutes since arrival. From 60 minutes up it is given in hours, rounded up: 419 elapsed
// leaves 61 minutes, hence 2 hours, while 420 leaves 60, hence 1. Below 60 it is given in minutes,
// and it stops at zero.
TEST_F(GuildPagesTest, TimeLeftOfAGuestInvitation) {
    const struct {
        // The elapsed count is in minutes, while arrival and now are milliseconds. In the last row
        // 0xFFFFFFFF plus 5 minutes would wrap to 4 and seem to leave 476 minutes, so the expected
        // result is zero.
        u32 elapsed, arrival, now;
        GuildTimeLeft left;
    } rows[] = {
        {420, 5000, 5000, {1, 0}},
        {479, 5000, 5000, {0, 1}},
        {480, 5000, 5000, {0, 0}},
        {900, 5000, 5000, {0, 0}},
        {419, 5000, 5000, {2, 0}},  // 61 minutes left
        {421, 5000, 5000, {0, 59}},
        {0, 5000, 5000, {8, 0}},
        // Minutes pass on the clock, whole ones only.
        {0, 5000, 5000 + 419 * 60000 + 59999, {2, 0}},
        {0, 5000, 5000 + 420 * 60000, {1, 0}},
        {470, 0xFFFFF000u, 0xFFFFF000u + 60000 * 3, {0, 7}},  // across the clock's wrap
        {0xFFFFFFFFu, 0, 60000 * 5, {0, 0}},                 // the server's count, not summed into a wrap
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.elapsed << " " << r.arrival << " " << r.now);
        const GuildTimeLeft left = GuildInviteTimeLeft(r.elapsed, r.arrival, r.now);
        EXPECT_EQ(left.hours, r.left.hours);
        EXPECT_EQ(left.minutes, r.left.minutes);
        // The hours text is chosen whenever hours is not zero. An expired invitation, with both
        // fields at zero, therefore takes the minutes text with 0 in it.
        const TextWord* expected = r.left.hours ? TextEncodeIdArgs(519, {TextArgNum(1, r.left.hours)})
                                                : TextEncodeIdArgs(520, {TextArgNum(1, r.left.minutes)});
        EXPECT_EQ(Coded(GuildTimeLeftText(left)), Coded(expected));
    }
}

// The entry's lines, and the countdown that replaces its text only when it changed.
TEST_F(GuildPagesTest, GuestEntryLinesAndCountdown) {
    // The 400 is the minutes already elapsed on arrival, and the arrival time is the present
    // clock. Invitation 6 is of the other kind and is there to show that the guest list leaves it
    // out.
    S().invites[4] = Invite(4, GUILD_INVITE_GUEST, u"Hall Keepers", u"HK", u"Dara", 400, S().nowMs);
    S().invites[6] = Invite(6, GUILD_INVITE_MEMBER, u"Members Only");
    const FrHandle list = Make(GuildInvitationListProc, GUILD_INVITE_GUEST);
    EXPECT_EQ(Listed(list), std::vector<u32>{4});
    const FrHandle e = Entry(list, 4);
    ASSERT_TRUE(e);
    const GuCliInvite& r = S().invites[4];
    EXPECT_EQ(Stored(FrFrameGetChild(e, GUILD_INVITE_GUILD)),
              Coded(TextEncodeIdArgs(510, {TextArgStr(7, u"Hall Keepers"), TextArgStr(8, u"HK")})));
    EXPECT_EQ(Stored(FrFrameGetChild(e, GUILD_INVITE_INVITER)),
              Coded(TextEncodeIdArgs(522, {TextArgStr(7, u"Dara"),
                                           TextArgCoded(11, ConstTimeFormatDate(OsPackedTimeToFileTime(r.valueE), false))})));
    EXPECT_TRUE(FrFrameHasProc(FrFrameGetChild(e, GUILD_INVITE_SELECT), GmCtlSelectionProc));
    const FrHandle time = FrFrameGetChild(e, GUILD_INVITE_TIME);
    ASSERT_TRUE(time);
    EXPECT_EQ(Stored(time), Coded(GuildTimeLeftText({2, 0})));  // 80 minutes left
    // The spy goes on after the entry has set its first text, so only later changes are recorded.
    FrFramePushProc(time, TextSpyProc, 0);
    // Each 30 s the value is worked out again; the text changes with it only.
    const struct {
        // Counted from the start of the test, not from the step before. With 80 minutes left at
        // first, 15 later leaves 65, still 2 hours; 20 leaves 60, which is 1 hour; 21 leaves 59
        // minutes; 80 and 95 both give zero, so the last step sets nothing.
        u32 minutesLater;
        std::vector<Text> set;
    } steps[] = {
        {0, {}},
        {15, {}},  // 65 left: still 2 hours
        {20, {Coded(GuildTimeLeftText({1, 0}))}},
        {21, {Coded(GuildTimeLeftText({0, 59}))}},
        {21, {}},
        {80, {Coded(GuildTimeLeftText({0, 0}))}},
        {95, {}},
    };
    // Kept apart because each step overwrites the clock, and the next time is worked out from the
    // same starting point.
    const u32 start = S().nowMs;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.minutesLater);
        TextsSet().clear();
        S().nowMs = start + s.minutesLater * 60000;
        FrTimerTickAll(GUILD_INVITE_TIMER_SECONDS);  // fires only while the timer is set again each time
        EXPECT_EQ(TextsSet(), s.set);
    }
    // A membership entry counts nothing.
    const FrHandle members = Make(GuildInvitationListProc, GUILD_INVITE_MEMBER);
    EXPECT_FALSE(FrFrameGetChild(Entry(members, 6), GUILD_INVITE_TIME));
}

TEST_F(GuildPagesTest, HeadersCaptionsAndSelectionColours) {
    const struct {
        u32 kind;
        TextId header, accept;
    } rows[] = {{0, 517, 528}, {1, 530, 518}, {2, 27727, 528}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        // Each row uses the same two indexes with another kind, so the invitations of the row
        // before have to go first.
        S().invites.clear();
        S().invites[2] = Invite(2, r.kind, u"A");
        S().invites[3] = Invite(3, r.kind, u"B");
        const FrHandle list = Make(GuildInvitationListProc, r.kind);
        EXPECT_EQ(Stored(FrFrameGetChild(list, GUILD_INVLIST_HEADER)), Coded(TextEncodeId(r.header)));
        EXPECT_EQ(Listed(list), (std::vector<u32>{2, 3}));
        // Selecting one colours its guild line and lights its highlight; the other goes back.
        CtlFrameListSelect(Entries(list), 2);
        // The selection moves from entry 2 to entry 3 by a real press on the entry, so both the
        // entry that gains the selection and the one that loses it are exercised.
        Press(Entry(list, 3));
        u32 selected = 0;
        ASSERT_TRUE(CtlFrameListGetSelection(Entries(list), &selected));
        EXPECT_EQ(selected, 3u);
        // The colour is read back from the guild line and the highlight from bit 0 of the
        // selection child's user data. Entry 2 is checked as well, since it was selected a moment
        // ago and must have been put back.
        for (const u32 i : {2u, 3u}) {
            u32 colour = 0;
            FrFrameSend(FrFrameGetChild(Entry(list, i), GUILD_INVITE_GUILD), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
            EXPECT_EQ(colour, i == 3 ? GUILD_INVITE_COLOUR_SELECTED : GUILD_INVITE_COLOUR);
            EXPECT_EQ(FrFrameGetUserData(FrFrameGetChild(Entry(list, i), GUILD_INVITE_SELECT)) & 1, i == 3 ? 1u : 0u);
        }
        FrFrameDestroy(list);
    }
}

TEST_F(GuildPagesTest, ButtonsByKindRankSelectionAndPendingRequests) {
    // BUSY is a selected entry that already carries a request of its own. A request pending on the
    // other entry is a separate case, set by pendingAccept: it takes away Accept only, while a
    // busy entry loses both buttons.
    enum Sel { NONE, FREE, BUSY };
    const struct {
        u32 kind, rank, world;
        Sel sel;
        bool pendingAccept;
        // Shown and enabled are separate results. Having no free entry selected hides a button but
        // leaves it enabled, while a rank or a world that rules the action out takes away both.
        bool acceptShown, acceptEnabled, declineShown, declineEnabled;
        const char16_t* form;
    } rows[] = {
        // Membership invitations: both buttons, for a free selected entry.
        {2, 0, 0, NONE, false, false, true, false, true, u"GuildInvitationList-AcceptDecline"},
        {2, 0, 0, FREE, false, true, true, true, true, u"GuildInvitationList-AcceptDecline"},
        {2, 0, 0, BUSY, false, false, true, false, true, u"GuildInvitationList-AcceptDecline"},
        {2, 0, 0, FREE, true, false, true, true, true, u"GuildInvitationList-AcceptDecline"},
        // Alliance invitations: only the leader.
        {0, 5, 0, FREE, false, true, true, true, true, u"GuildInvitationList-AcceptDecline"},
        {0, 4, 0, FREE, false, false, false, false, false, u"GuildInvitationList"},
        {0, 5, 0, FREE, true, false, true, true, true, u"GuildInvitationList-AcceptDecline"},
        // Guest invitations: accept where travel is allowed, never decline.
        {1, 3, 0, FREE, false, true, true, false, false, u"GuildInvitationList-Accept"},
        {1, 3, 1, FREE, false, false, false, false, false, u"GuildInvitationList"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " rank " << r.rank << " world " << r.world << " sel "
                                        << r.sel << " pending " << r.pendingAccept);
        S().invites.clear();
        S().calls.clear();
        S().rank = r.rank;
        S().mapWorld = r.world;
        S().invites[1] = Invite(1, r.kind, u"First");
        S().invites[2] = Invite(2, r.kind, u"Second");
        const FrHandle list = Make(GuildInvitationListProc, r.kind);
        if (r.pendingAccept) {
            // An accept under way on the other entry (the leader's, for kind 0).
            const u32 rank = S().rank;
            // Only rank 5 may accept an alliance invitation, so the rank is raised for the click
            // and put back afterwards. Each change is also broadcast, because the list has to work
            // out its buttons again.
            S().rank = 5;
            Raise(GUCLI_EVENT_RANK, {5});
            CtlFrameListSelect(Entries(list), 2);
            FrFrameSend(FrFrameGetChild(list, GUILD_INVLIST_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
            // One call proves that the accept really began. No result is raised for it, so it is
            // still under way when the buttons are checked.
            ASSERT_EQ(S().calls.size(), 1u);
            S().rank = rank;
            Raise(GUCLI_EVENT_RANK, {rank});
        }
        // The list selects its first entry by itself.
        if (r.sel == NONE)
            CtlFrameListClearSelection(Entries(list));
        else
            CtlFrameListSelect(Entries(list), 1);
        // An entry keeps its request id in its user data, so any value other than 0 makes it busy.
        // Writing it there does not pass through the list; the rank event, sent with an unchanged
        // rank, makes the list look again.
        if (r.sel == BUSY)
            FrFrameSetUserData(Entry(list, 1), 77), Raise(GUCLI_EVENT_RANK, {r.rank});
        const FrHandle accept = FrFrameGetChild(list, GUILD_INVLIST_ACCEPT);
        const FrHandle decline = FrFrameGetChild(list, GUILD_INVLIST_DECLINE);
        EXPECT_EQ(Shown(accept), r.acceptShown);
        EXPECT_EQ(Enabled(accept), r.acceptEnabled);
        EXPECT_EQ(Shown(decline), r.declineShown);
        EXPECT_EQ(Enabled(decline), r.declineEnabled);
        // The form follows the kind, the rank and the world but not the selection: all four
        // membership rows expect the same form although their visible buttons differ.
        EXPECT_EQ(FormOf(list), Form(r.form));
        FrFrameDestroy(list);
    }
}

TEST_F(GuildPagesTest, AcceptAndDeclineBeginRequestsAndFailuresFreeTheEntry) {
    // Rank 5 lets the alliance rows use the buttons; the membership rows do not depend on it.
    S().rank = 5;
    const struct {
        u32 kind;
        std::string accept, decline;
    } rows[] = {{2, "186", "187"}, {0, "186", "187"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        S().invites.clear();
        S().calls.clear();
        S().invites[3] = Invite(3, r.kind, u"Oaks");
        S().invites[8] = Invite(8, r.kind, u"Elms");
        const FrHandle list = Make(GuildInvitationListProc, r.kind);
        const FrHandle accept = FrFrameGetChild(list, GUILD_INVLIST_ACCEPT);
        const FrHandle decline = FrFrameGetChild(list, GUILD_INVLIST_DECLINE);
        // A double click selects and accepts like the button.
        Press(Entry(list, 3));
        Press(Entry(list, 3), true);
        ASSERT_EQ(S().calls.size(), 1u);
        const std::string first = S().calls[0];
        // A recorded call reads as request type, argument, then " #" and the request id. The id is
        // cut off because it is not known beforehand, which leaves for example "186 3".
        EXPECT_EQ(first.substr(0, first.find(" #")), r.accept + " 3");
        const u32 acceptId = GuildInvitationRequest(Entry(list, 3));
        EXPECT_NE(acceptId, 0u);
        EXPECT_FALSE(Shown(accept));
        EXPECT_FALSE(Shown(decline));
        // Another entry: Decline is offered, Accept waits for the first accept.
        CtlFrameListSelect(Entries(list), 8);
        EXPECT_FALSE(Shown(accept));
        EXPECT_TRUE(Shown(decline));
        // The click is sent straight to the hidden button and the double click to the entry. Both
        // have to be refused by the handling itself while the first accept is pending, not merely
        // by the button being out of sight.
        FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
        Press(Entry(list, 8), true);
        EXPECT_EQ(S().calls.size(), 1u);
        FrFrameSend(decline, CTL_BTN_MSG_CLICK, 0, 0);
        ASSERT_EQ(S().calls.size(), 2u);
        EXPECT_EQ(S().calls[1].substr(0, S().calls[1].find(" #")), r.decline + " 8");
        const u32 declineId = GuildInvitationRequest(Entry(list, 8));
        EXPECT_FALSE(Shown(decline));
        // A success changes nothing; the failure of the accept frees both.
        Raise(GUCLI_EVENT_RESULT, {declineId, 0});
        // The entry keeps its id after a success and so stays busy. A later press cannot start a
        // second request for the same invitation.
        EXPECT_EQ(GuildInvitationRequest(Entry(list, 8)), declineId);
        EXPECT_FALSE(Shown(decline));
        Raise(GUCLI_EVENT_RESULT, {acceptId, 17});
        // A failure code resets the entry's request id to 0. With that accept gone, the free entry
        // 3 shows both buttons once it is selected.
        EXPECT_EQ(GuildInvitationRequest(Entry(list, 3)), 0u);
        CtlFrameListSelect(Entries(list), 3);
        EXPECT_TRUE(Shown(accept));
        EXPECT_TRUE(Shown(decline));
        // A result with request id 0 (the message of the day's) matches no entry.
        FrFrameSetUserData(Entry(list, 3), 0);
        // A free entry also holds 0, so comparing the ids alone would take this result for its
        // own. Id 0 therefore has to be passed over before any entry is looked up.
        Raise(GUCLI_EVENT_RESULT, {0, 25});
        EXPECT_TRUE(Shown(accept));
        FrFrameDestroy(list);
    }
}

// Accepting as a guest only broadcasts the 16 bytes of the inviting guild's id. No call reaches
// the guild client and the entry's request id stays 0, so there is nothing pending to complete
// later.
TEST_F(GuildPagesTest, GuestAcceptTravelsToTheHallWithoutARequest) {
    S().invites[5] = Invite(5, GUILD_INVITE_GUEST, u"Hosts");
    const FrHandle list = Make(GuildInvitationListProc, GUILD_INVITE_GUEST);
    Press(Entry(list, 5));
    FrFrameSend(FrFrameGetChild(list, GUILD_INVLIST_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(Travels().size(), 1u);
    EXPECT_EQ(Travels()[0], std::vector<u8>(S().invites[5].guildId, S().invites[5].guildId + 16));
    EXPECT_TRUE(S().calls.empty());
    EXPECT_EQ(GuildInvitationRequest(Entry(list, 5)), 0u);
    // The decline button never shows; clicked anyway it sends nothing.
    FrFrameSend(FrFrameGetChild(list, GUILD_INVLIST_DECLINE), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(S().calls.empty());
}

// The guild client drops membership invitations without a word when the
// player joins, and reuses the freed index for the next invitation.
TEST_F(GuildPagesTest, StaleEntriesAreDroppedAndNothingIsSent) {
    S().invites[2] = Invite(2, GUILD_INVITE_MEMBER, u"Gone");
    S().invites[3] = Invite(3, GUILD_INVITE_MEMBER, u"Also Gone");
    const FrHandle members = Make(GuildInvitationListProc, GUILD_INVITE_MEMBER);
    const FrHandle guests = FrFrameCreate(Parent(), 0, 6, GuildInvitationListProc, GUILD_INVITE_GUEST, nullptr);
    // Entry 2 is selected when its index changes hands, so the list has to cope with losing its
    // selected entry.
    CtlFrameListSelect(Entries(members), 2);
    // Dropped in silence; a guest invitation takes the freed index.
    guildkit::DropInvite(2, false);
    // This announcement is the first the lists hear of the change. The membership list must drop
    // its entry 2 because that index now has another kind, while the guest list adds it.
    GiveInvite(Invite(2, GUILD_INVITE_GUEST, u"Guest Hall"));
    EXPECT_EQ(Listed(members), std::vector<u32>{3});
    EXPECT_EQ(Listed(guests), std::vector<u32>{2});
    // Dropped in silence and not reused: the entry is found out on use.
    CtlFrameListSelect(Entries(members), 3);
    guildkit::DropInvite(3, false);
    S().invites[3] = Invite(3, GUILD_INVITE_GUEST, u"Other Hall");  // held, but of another kind
    // Accept looks the invitation up again before sending. Finding index 3 held by a guest
    // invitation, it removes the entry instead of sending a request for the wrong invitation.
    FrFrameSend(FrFrameGetChild(members, GUILD_INVLIST_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(Listed(members).empty());
    EXPECT_TRUE(S().calls.empty());
    EXPECT_FALSE(Shown(FrFrameGetChild(members, GUILD_INVLIST_ACCEPT)));
    S().invites[4] = Invite(4, GUILD_INVITE_MEMBER, u"Late");
    GiveInvite(S().invites[4]);
    CtlFrameListSelect(Entries(members), 4);
    // The same check on the Decline path, this time with nothing held at the index at all.
    S().invites.erase(4);
    FrFrameSend(FrFrameGetChild(members, GUILD_INVLIST_DECLINE), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(Listed(members).empty());
    EXPECT_TRUE(S().calls.empty());
    // The same index announced again replaces the entry.
    GiveInvite(Invite(9, GUILD_INVITE_MEMBER, u"Nine"));
    GiveInvite(Invite(9, GUILD_INVITE_MEMBER, u"Nine Again"));
    // One id in the list and the new name in its line show that the entry was rebuilt and not
    // added a second time.
    EXPECT_EQ(Listed(members), std::vector<u32>{9});
    EXPECT_EQ(Stored(FrFrameGetChild(Entry(members, 9), GUILD_INVITE_GUILD)),
              Coded(TextEncodeIdArgs(510, {TextArgStr(7, u"Nine Again"), TextArgStr(8, u"TAG")})));
    // Without the false argument the drop is announced, and the entry goes at once without anyone
    // using it.
    guildkit::DropInvite(9);
    EXPECT_TRUE(Listed(members).empty());
}

TEST_F(GuildPagesTest, InviteBoxChecksTheGoldAndConfirmsThePrice) {
    const struct {
        // Holding exactly the price is enough. Kind 0 costs 1000 and the other two 100, so 999
        // gold is short by 1 for kind 0, no gold is short by 100 for kind 1, and 99 is short by 1
        // for kind 2.
        u32 kind, gold;
        bool confirm;
        u32 missing;
        TextId text;
        std::string request;
    } rows[] = {
        {0, 1000, true, 0, 523, "185/0 Pine Guard"},
        {0, 999, false, 1, 28231, ""},
        {1, 100, true, 0, 524, "185/1 Pine Guard"},
        {1, 0, false, 100, 28232, ""},
        {2, 5000, true, 0, 525, "185/2 Pine Guard"},
        {2, 99, false, 1, 28233, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.gold);
        S().gold = r.gold;
        S().calls.clear();
        S().errors.clear();
        const FrHandle box = Make(GuildInviteEditProc, r.kind);
        const FrHandle edit = FrFrameGetChild(box, GUILD_INVEDIT_EDIT);
        const FrHandle button = FrFrameGetChild(box, GUILD_INVEDIT_BUTTON);
        ASSERT_TRUE(edit && button);
        EXPECT_TRUE(FrFrameGetChild(box, GUILD_INVEDIT_GOLD));
        EXPECT_FALSE(Shown(button));
        CtlEditSetText(edit, u"Pine Guard");
        // The test sends notification 6 itself to tell the box that the text has changed; the box
        // shows its button in answer to it.
        FrFrameNotifyParent(edit, 6, 0, 0);
        EXPECT_TRUE(Shown(button));
        FrFrameNotifyParent(edit, 9, 0, 0);  // Enter clicks Invite
        const FrHandle confirm = FrFrameGetChild(box, GUILD_INVEDIT_CONFIRM);
        EXPECT_EQ(confirm != 0, r.confirm);
        if (!r.confirm) {
            ASSERT_EQ(S().errors.size(), 1u);
            // The missing amount is itself a coded money text placed inside the error text, next
            // to the name that was typed. For 999 gold against a price of 1000 the inner number is
            // 1.
            EXPECT_EQ(S().errors[0], Coded(TextEncodeIdArgs(r.text, {TextArgCoded(10, TextEncodeIdArgs(4, {TextArgNum(1, r.missing)})),
                                                                     TextArgStr(8, u"Pine Guard")})));
            EXPECT_TRUE(FrFrameGetChild(box, GUILD_INVEDIT_ERROR));
            // Inviting again replaces the error box.
            const FrHandle error = FrFrameGetChild(box, GUILD_INVEDIT_ERROR);
            FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
            EXPECT_FALSE(FrFrameIsValid(error));
            EXPECT_TRUE(S().calls.empty());
            FrFrameDestroy(box);
            continue;
        }
        EXPECT_TRUE(S().errors.empty());
        // The result is compared with the whole mask, so every bit of the confirm style has to be
        // set; a single matching bit would not do.
        EXPECT_EQ(FrFrameTestStyle(confirm, GUILD_INVEDIT_STYLE_CONFIRM), GUILD_INVEDIT_STYLE_CONFIRM);
        // A second invite replaces the open box.
        FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
        const FrHandle second = FrFrameGetChild(box, GUILD_INVEDIT_CONFIRM);
        EXPECT_FALSE(FrFrameIsValid(confirm));
        ASSERT_TRUE(second);
        // Opening the confirmation, even twice, must not spend anything. The request is sent only
        // by the confirming click below.
        EXPECT_TRUE(S().calls.empty());
        FrFrameNotifyParent(second, DLG_MSG_CLICKED_6, 0, 0);
        ASSERT_EQ(S().calls.size(), 1u);
        EXPECT_EQ(S().calls[0].substr(0, S().calls[0].find(" #")), r.request);
        // Sending empties the edit and hides the button without a change notification from the
        // test, so the same name cannot be sent again by another click.
        EXPECT_EQ(EditText(edit), u"");
        EXPECT_FALSE(Shown(button));
        FrFrameDestroy(box);
    }
}

TEST_F(GuildPagesTest, InviteBoxKindsAndTheirLimits) {
    const struct {
        u32 cost, shortGold, chars, type, confirm;
    } rows[] = {{1000, 28231, 32, 6, 523}, {100, 28232, 20, 9, 524}, {100, 28233, 20, 10, 525}};
    for (u32 k = 0; k < 3; ++k) {
        // The prices, texts and request types are compared as plain numbers, so a change to the
        // table of kinds has to be made here as well.
        const GuildInviteKindRow& r = GuildInviteKindOf(k);
        EXPECT_EQ(r.cost, rows[k].cost);
        EXPECT_EQ(r.shortGold, rows[k].shortGold);
        EXPECT_EQ(r.nameChars, rows[k].chars);
        EXPECT_EQ(r.hint, 100267u);
        EXPECT_EQ(r.requestType, rows[k].type);
        EXPECT_EQ(r.confirm, rows[k].confirm);
    }
    // In this style the death test runs in a freshly started process instead of a bare fork, which
    // is the more robust choice when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Kind 3 is the first value past the table. The lookup must stop the program, with
    // "GuildInviteEdit" in its output, instead of reading beyond the last row.
    EXPECT_DEATH(GuildInviteKindOf(3), "GuildInviteEdit");
    // An empty edit hides the button again.
    const FrHandle box = Make(GuildInviteEditProc, 1);
    const FrHandle edit = FrFrameGetChild(box, GUILD_INVEDIT_EDIT);
    CtlEditSetText(edit, u"X");
    FrFrameNotifyParent(edit, 6, 0, 0);
    EXPECT_TRUE(Shown(FrFrameGetChild(box, GUILD_INVEDIT_BUTTON)));
    // Setting the text is followed by the notification again, since the box decides on the button
    // when it is told of a change.
    CtlEditSetText(edit, u"");
    FrFrameNotifyParent(edit, 6, 0, 0);
    EXPECT_FALSE(Shown(FrFrameGetChild(box, GUILD_INVEDIT_BUTTON)));
}

TEST_F(GuildPagesTest, MessageOfTheDayEditingRights) {
    const struct {
        // Rank 4 is the lowest that may edit. Ranks 0 and 3 see the message and its author but no
        // Edit button.
        u32 rank;
        bool buttons;
    } rows[] = {{3, false}, {0, false}, {4, true}, {5, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rank);
        S().rank = r.rank;
        const FrHandle m = Make(GuildMotdProc, 0);
        const FrHandle edit = FrFrameGetChild(m, GUILD_MOTD_EDIT);
        EXPECT_EQ(EditText(edit), u"Raid at eight");
        u32 readOnly = 0;
        FrFrameSend(edit, CTL_EDIT_MSG_GET_READ_ONLY, 0, FrParam(&readOnly));
        // The box starts read-only for every rank in the table, officers included. The right to
        // edit only decides whether Edit is offered.
        EXPECT_EQ(readOnly, 1u);
        EXPECT_EQ(Stored(FrFrameGetChild(m, GUILD_MOTD_AUTHOR)), Coded(GuildMotdAuthorLine(u"Ayla")));
        EXPECT_EQ(Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT)), r.buttons);
        EXPECT_EQ(Enabled(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT)), r.buttons);
        EXPECT_FALSE(Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_CANCEL)));
        EXPECT_FALSE(Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_SUBMIT)));
        // Enter in a read-only box submits nothing.
        FrFrameNotifyParent(edit, 9, 0, 0);
        EXPECT_TRUE(S().motdSent.empty());
        FrFrameDestroy(m);
    }
}

TEST_F(GuildPagesTest, MessageOfTheDayEditCancelSubmit) {
    S().rank = 4;
    const FrHandle m = Make(GuildMotdProc, 0);
    const FrHandle edit = FrFrameGetChild(m, GUILD_MOTD_EDIT);
    const FrHandle author = FrFrameGetChild(m, GUILD_MOTD_AUTHOR);
    // Takes a visible Cancel button as the sign of editing and checks that Submit, Edit and the
    // read-only flag agree with it. Each call is thus a full check of the state as well as a
    // query.
    auto editing = [&] {
        u32 readOnly = 0;
        FrFrameSend(edit, CTL_EDIT_MSG_GET_READ_ONLY, 0, FrParam(&readOnly));
        const bool on = Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_CANCEL));
        EXPECT_EQ(Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_SUBMIT)), on);
        EXPECT_EQ(Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT)), !on && S().rank >= 4);
        EXPECT_EQ(readOnly, on ? 0u : 1u);
        return on;
    };
    EXPECT_FALSE(editing());
    FrFrameSend(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(editing());
    EXPECT_EQ(FrGetFocusFrame(), edit);
    EXPECT_EQ(Stored(author), Coded(TextEncodeId(578)));
    // Another officer's change while editing leaves the text being edited.
    CtlEditSetText(edit, u"Draft");
    const GuCliAnnouncementEvent other{u"Their text", u"Mira"};
    // The client's state is changed together with the event, because cancelling takes the message
    // from the state and not from an event that arrived while editing.
    S().motd = other.text, S().author = other.author;
    FrMsgBroadcast(GUCLI_EVENT_ANNOUNCEMENT, FrParam(&other), 0);
    EXPECT_EQ(EditText(edit), u"Draft");
    EXPECT_EQ(Stored(author), Coded(TextEncodeId(578)));
    // Escape cancels: the current message and its author come back.
    FrFrameNotifyParent(edit, 10, 0, 0);
    EXPECT_FALSE(editing());
    EXPECT_EQ(EditText(edit), u"Their text");
    EXPECT_EQ(Stored(author), Coded(GuildMotdAuthorLine(u"Mira")));
    EXPECT_NE(FrGetFocusFrame(), edit);
    // Not editing, a change shows at once.
    const GuCliAnnouncementEvent next{u"New", u"Ola"};
    // Only the event is sent here and the client's state still says "Their text". Seeing "New"
    // shows that the panel takes the words from the event.
    FrMsgBroadcast(GUCLI_EVENT_ANNOUNCEMENT, FrParam(&next), 0);
    EXPECT_EQ(EditText(edit), u"New");
    EXPECT_EQ(Stored(author), Coded(GuildMotdAuthorLine(u"Ola")));
    // Submitting sends the text with request id 0 and names the player.
    FrFrameSend(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT), CTL_BTN_MSG_CLICK, 0, 0);
    CtlEditSetText(edit, u"Mine");
    FrFrameNotifyParent(edit, 9, 0, 0);  // Enter
    EXPECT_FALSE(editing());
    EXPECT_EQ(S().motdSent, std::vector<std::u16string>{u"Mine"});
    EXPECT_EQ(S().calls, std::vector<std::string>{"194 #0"});
    // The author line names the player straight after sending; no announcement event has been
    // raised for the new message.
    EXPECT_EQ(Stored(author), Coded(GuildMotdAuthorLine(u"Bren")));
    // An empty submit clears the author line at once.
    FrFrameSend(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT), CTL_BTN_MSG_CLICK, 0, 0);
    CtlEditSetText(edit, u"");
    // This time the Submit button is used, where the submit before went through Enter, so both
    // routes are covered.
    FrFrameSend(FrFrameGetChild(m, GUILD_MOTD_BTN_SUBMIT), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(S().motdSent.back(), u"");
    EXPECT_EQ(Stored(author), Coded(TextEncodeId(0)));
    // A demotion while editing cancels; the buttons go.
    FrFrameSend(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT), CTL_BTN_MSG_CLICK, 0, 0);
    CtlEditSetText(edit, u"Half written");
    S().rank = 3;
    // The new rank stands in the client's state before the event goes out, so a handler finds the
    // same value whichever of the two it reads.
    Raise(GUCLI_EVENT_RANK, {3});
    EXPECT_FALSE(editing());
    // Compared with what the client holds at this moment, because the submits above went through
    // it and the half-written text must not survive.
    EXPECT_EQ(EditText(edit), S().motd);
    EXPECT_FALSE(Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT)));
    EXPECT_FALSE(Enabled(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT)));
    // A promotion brings Edit back.
    S().rank = 5;
    Raise(GUCLI_EVENT_RANK, {5});
    EXPECT_TRUE(Shown(FrFrameGetChild(m, GUILD_MOTD_BTN_EDIT)));
}

TEST_F(GuildPagesTest, HistoryLinesInOrderAndNewEventsAtTheEnd) {
    // These two are added without an announcement, before the page exists, so it must pick them up
    // when it is created. The second value, 200, is far below the first, so the order of the lines
    // cannot come from sorting by value.
    guildkit::AddEvent((600u << 16) | 100, TextEncodeId(9001), false);
    guildkit::AddEvent((0u << 16) | 200, TextEncodeId(9002), false);
    const FrHandle h = Make(GuildHistoryProc, 0);
    EXPECT_EQ(Stored(FrFrameGetChild(h, GUILD_HISTORY_TITLE)), Coded(TextEncodeId(577)));
    const FrHandle list = GuildHistoryLines(h);
    ASSERT_TRUE(list);
    // Announced while the page is open, so it has to be appended to the lines already there.
    guildkit::AddEvent((1439u << 16) | 65535, TextEncodeId(9003));
    std::vector<Text> lines;
    // Walks the line frames themselves, starting with the first child (1) and going on to the next
    // sibling (5), so the comparison covers the order and the number of lines as well as their
    // texts.
    for (FrHandle c = FrFrameGetRelative(list, 1, 0); c; c = FrFrameGetRelative(list, 5, c))
        lines.push_back(Stored(c));
    std::vector<Text> expected;
    for (const GuCliEvent& e : S().events)
        expected.push_back(Coded(GuildHistoryLine(e.value, reinterpret_cast<const TextWord*>(e.text))));
    EXPECT_EQ(lines, expected);
    // A line is one text with the formatted date and the coded event text placed inside it.
    EXPECT_EQ(Coded(GuildHistoryLine(600u, TextEncodeId(9))),
              Coded(TextEncodeIdArgs(31279, {TextArgCoded(10, ConstTimeFormatDate(OsPackedTimeToFileTime(600), false)),
                                             TextArgCoded(11, TextEncodeId(9))})));
    // Words from the server that do not make a coded string show the unknown text.
    const TextWord broken[] = {5, 0x20, 0};
    // A null text is treated like a malformed one: both turn into text 3 while the date is kept.
    EXPECT_EQ(Coded(GuildHistoryLine(600u, broken)), Coded(GuildHistoryLine(600u, TextEncodeId(3))));
    EXPECT_EQ(Coded(GuildHistoryLine(600u, nullptr)), Coded(GuildHistoryLine(600u, TextEncodeId(3))));
    // The same fallback through the open page: the event still gets its line, at the end, instead
    // of being left out.
    guildkit::AddEvent(5, broken);
    FrHandle last = 0;
    for (FrHandle c = FrFrameGetRelative(list, 1, 0); c; c = FrFrameGetRelative(list, 5, c))
        last = c;
    EXPECT_EQ(Stored(last), Coded(GuildHistoryLine(5, TextEncodeId(3))));
    // Four units above and below each line.
    FrRect margins{};
    FrMsgSendTop(FrHandleToRecord(FrFrameGetRelative(list, 1, 0)), FR_MSG_MARGINS, 0, FrParam(&margins));
    EXPECT_EQ(margins.top, 4.0f);
    EXPECT_EQ(margins.bottom, 4.0f);
}

// Inside the guild window: the incoming page's lists accept through the
// window's own request list, whose failure text reaches the player.
TEST_F(GuildPagesTest, IncomingPageListsRequestThroughTheWindow) {
    FrFrameDestroy(m_window);
    m_window = 0;
    GuildTransactionListDestroy();
    S().ownIndex = 0;
    S().invites[1] = Invite(1, GUILD_INVITE_MEMBER, u"Join Us");
    S().invites[2] = Invite(2, GUILD_INVITE_GUEST, u"Visit Us");
    // Makes the recording client turn down request 186, the accept, with code 17 as soon as it is
    // made.
    S().refuse["186"] = 17;
    const FrHandle w = FrFrameCreate(Parent(), 0x20, 31, GuildWindowProc, 0, u"Guild");
    const FrHandle page = FrFrameGetChild(w, GUILD_WINDOW_CONTENT);
    const FrHandle members = FrFrameGetChild(page, 2);
    ASSERT_TRUE(FrFrameHasProc(members, GuildInvitationListProc));
    EXPECT_EQ(Listed(members), std::vector<u32>{1});
    EXPECT_EQ(Listed(FrFrameGetChild(page, 3)), std::vector<u32>{2});
    CtlFrameListSelect(Entries(members), 1);
    FrFrameSend(FrFrameGetChild(members, GUILD_INVLIST_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    // Refused at once by the guild client's own check: usable again.
    ASSERT_EQ(S().errors.size(), 1u);
    EXPECT_EQ(S().errors[0], Coded(TextEncodeIdArgs(1835, {TextArgStr(7, u"Join Us")})));
    // The refusal arrives during the click itself, so the entry must not be left holding an id
    // whose result has already been and gone.
    EXPECT_EQ(GuildInvitationRequest(Entry(members, 1)), 0u);
    EXPECT_TRUE(Shown(FrFrameGetChild(members, GUILD_INVLIST_ACCEPT)));
    FrFrameDestroy(w);
    // Done after the window is gone, and needed because TearDown destroys the request list whether
    // or not the test replaced it.
    GuildTransactionListCreate();
}

}  // namespace guildpagestest
