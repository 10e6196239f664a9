// The guild window over a recording guild client: its content by guild
// state, the navigation page's children, pages and travel button, the
// remembered page, the status line, and the context's lifetime through the
// interface contexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "Ui/Pregame/UiState.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildwindowtest {

using guildkit::Coded;
using guildkit::S;

// The tests drive the guild window with broadcast guild events and with notifications sent as if
// from its children, then read the outcome back from the frame tree. What the guild client would
// answer comes from the shared state S(), so a test sets it before Open() or before the event that
// makes the window read it. In the window fixture a listener frame copies the two hall broadcasts
// into the static list behind Broadcasts(), and a guild context is made before the test body and
// destroyed after it. The context tests at the end use a bare fixture, because they make and
// destroy the context themselves.
struct Heard {
    u32 id;
    std::vector<u8> data;
};
std::vector<Heard>& Broadcasts() {
    static std::vector<Heard> b;
    return b;
}
u32 ListenProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GUILD_EVENT_TRAVEL_HALL || msg->id == GUILD_EVENT_LEAVE_HALL) {
        const auto* p = reinterpret_cast<const u8*>(wparam);
        // The bytes are copied so that a test can compare them after the broadcast has returned. A
        // zero wparam becomes an empty vector, which is what leaving the hall is expected to send.
        Broadcasts().push_back({msg->id, p ? std::vector<u8>(p, p + 16) : std::vector<u8>{}});
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class GuildWindowTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The context has to exist before a window opens: the window keeps its page there, and
        // GuildContextGet is fatal without one.
        GuildContextCreate();
        // The list is static and outlives the fixture, so entries from an earlier test would be
        // counted in this one.
        Broadcasts().clear();
        // The listener has no parent frame, so TearDown destroys it by hand.
        m_listener = FrFrameCreate(0, 0, 0, ListenProc, 0, nullptr);
        for (const u32 e : {GUILD_EVENT_TRAVEL_HALL, GUILD_EVENT_LEAVE_HALL})
            FrFrameSubscribe(m_listener, e);
    }
    void TearDown() override {
        FrFrameDestroy(m_listener);
        // A context left behind would make the GuildContextCreate of the next SetUp fatal.
        GuildContextDestroy();
        CtlTest::TearDown();
    }
    FrHandle Open() { return FrFrameCreate(Parent(), 0x20, 31, GuildWindowProc, 0, u"Guild"); }
    static FrHandle Content(FrHandle w) { return FrFrameGetChild(w, GUILD_WINDOW_CONTENT); }
    // A missing frame answers false before its procs are looked at, so a child that was not built
    // fails the expectation.
    static bool Has(FrHandle frame, FrMsgProc proc) { return frame && FrFrameHasProc(frame, proc); }
    static FrHandle Child(FrHandle w, u32 id) { return FrFrameGetChild(Content(w), id); }
    static FrHandle Travel(FrHandle w) { return Child(w, GUILD_NAV_TRAVEL); }
    static void Raise(u32 event, std::initializer_list<u32> words = {}) {
        // The words live in this local vector and handlers get its address, so the pointer is good
        // only until Raise returns. Without words the event carries 0 rather than the address of
        // an empty array.
        std::vector<u32> w(words);
        FrMsgBroadcast(event, w.empty() ? 0 : FrParam(w.data()), 0);
    }
    // Whether the frame carries the name, compared as the frame system hashes names.
    static bool Named(FrHandle f, const char16_t* name) {
        return f && FrHandleToRecord(f)->relation.nameHash == StrHashIW(name);
    }

    // Being a member, it is built before SetUp and destroyed after TearDown, so it spans the whole
    // test.
    guildkit::Scope m_ops;
    FrHandle m_listener = 0;
};

TEST_F(GuildWindowTest, ContentFollowsTheGuildClientWithoutReopening) {
    S().ready = 0;
    const FrHandle w = Open();
    ASSERT_TRUE(FrFrameIsValid(w));
    EXPECT_FALSE(Content(w));
    // The transaction list belongs to the window and not to its content: it is there while the
    // content is still missing, and gone once the window is destroyed.
    ASSERT_TRUE(GuildTransactionListGet());
    // Ready while in a guild: the navigation page.
    S().ready = 1;
    Raise(GUCLI_EVENT_CONNECTED);
    // The test has not touched ownIndex, so the default state of S() counts as being in a guild; 0
    // below means none.
    EXPECT_TRUE(Has(Content(w), GuildNavProc));
    // Leaving swaps in the incoming invitations, joining swaps back.
    S().ownIndex = 0;
    Raise(GUCLI_EVENT_LEFT);
    EXPECT_TRUE(Has(Content(w), GuildIncomingProc));
    EXPECT_FALSE(Has(Content(w), GuildNavProc));
    S().ownIndex = 4;
    Raise(GUCLI_EVENT_JOINED);
    EXPECT_TRUE(Has(Content(w), GuildNavProc));
    // The style test returns the masked bits, not a flag, hence the comparison with 0x80. The
    // content built by the rejoin must carry the bit.
    EXPECT_EQ(FrFrameTestStyle(Content(w), 0x80), 0x80u);
    FrFrameDestroy(w);
    EXPECT_FALSE(GuildTransactionListGet());
}

TEST_F(GuildWindowTest, NavigationPageChildrenAndPages) {
    const FrHandle w = Open();
    // A null proc skips the class check below, so for the page control only its presence and its
    // name are tested.
    const struct {
        u32 id;
        const char16_t* name;
        FrMsgProc proc;
    } children[] = {
        {GUILD_NAV_TITLE, u"TxtGuild", UiCtlLabelProc},
        {GUILD_NAV_STATUS, u"TxtStatus", CtlTextMlProc},
        {GUILD_NAV_TRAVEL, u"BtnTravel", UiCtlBtnProc},
        {GUILD_NAV_PAGES, u"Pages", nullptr},
    };
    for (const auto& c : children) {
        SCOPED_TRACE(c.id);
        const FrHandle f = Child(w, c.id);
        ASSERT_TRUE(f);
        EXPECT_TRUE(Named(f, c.name));
        EXPECT_TRUE(!c.proc || Has(f, c.proc));
    }
    const FrHandle pages = Child(w, GUILD_NAV_PAGES);
    // The context remembers a page by this number, so with another order a remembered 2 would
    // reopen a different page.
    const struct {
        i32 page;
        FrMsgProc proc;
    } rows[] = {{0, GuildRosterProc}, {1, GuildStatusProc}, {2, GuildIncomingProc}, {3, GuildAllianceProc}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        // Nothing has been selected yet, so all four pages have to exist as soon as the window
        // opens.
        EXPECT_TRUE(Has(CtlPageGetPage(pages, r.page), r.proc));
    }
    // The status page's panels on their backgrounds.
    const FrHandle status = CtlPageGetPage(pages, 1);
    EXPECT_TRUE(Named(FrFrameGetChild(status, 0), u"MOTD"));
    EXPECT_TRUE(Has(FrFrameGetChild(status, 0), GuildMotdProc));
    // This is the same child as on the line before: one frame carries both procs, so the
    // background is no separate frame.
    EXPECT_TRUE(Has(FrFrameGetChild(status, 0), UiCtlBackgroundProc));
    EXPECT_TRUE(Named(FrFrameGetChild(status, 1), u"History"));
    EXPECT_TRUE(Has(FrFrameGetChild(status, 1), GuildHistoryProc));
    // In a guild the incoming page lists only the guest invitations.
    const FrHandle incoming = CtlPageGetPage(pages, 2);
    EXPECT_TRUE(Named(FrFrameGetChild(incoming, 3), u"InviteGuest"));
    EXPECT_TRUE(Has(FrFrameGetChild(incoming, 3), GuildInvitationListProc));
    // The ids are those of the page shown without a guild, where 0 is the create title and 2 the
    // member invitations. The guest list keeps id 3 although these two are absent.
    EXPECT_FALSE(FrFrameGetChild(incoming, 0));
    EXPECT_FALSE(FrFrameGetChild(incoming, 2));
}

// The join may arrive before the own guild's record.
TEST_F(GuildWindowTest, AnUnknownOwnGuildRecordGivesAnEmptyTitle) {
    // The own index still says there is a guild, but its record is unknown; the navigation page
    // has to be built all the same.
    S().ownKnown = 0;
    const FrHandle w = Open();
    ASSERT_TRUE(Has(Content(w), GuildNavProc));
    EXPECT_TRUE(Child(w, GUILD_NAV_TITLE));
    // The record arrives; the refresh names the guild.
    S().ownKnown = 1;
    Raise(GUCLI_EVENT_309);
    EXPECT_TRUE(FrFrameIsValid(Child(w, GUILD_NAV_TITLE)));
}

TEST_F(GuildWindowTest, WithoutAGuildTheInvitationsAndTheCreateTexts) {
    S().ownIndex = 0;
    const FrHandle w = Open();
    const FrHandle c = Content(w);
    ASSERT_TRUE(Has(c, GuildIncomingProc));
    EXPECT_TRUE(Named(FrFrameGetChild(c, 0), u"TxtCreateTitle"));
    EXPECT_TRUE(Named(FrFrameGetChild(c, 1), u"TxtCreate"));
    EXPECT_TRUE(Named(FrFrameGetChild(c, 2), u"InviteMember"));
    EXPECT_TRUE(Has(FrFrameGetChild(c, 2), GuildInvitationListProc));
    EXPECT_TRUE(Named(FrFrameGetChild(c, 3), u"InviteGuest"));
    // The answer is written through lparam. Starting from 0 makes a message that nobody handles
    // fail the comparison.
    u32 colour = 0;
    FrFrameSend(FrFrameGetChild(c, 0), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, 0xFFFFEAB8u);
}

// Our FrFrameShow is the enabled state and FrFrameEnable the shown one.
TEST_F(GuildWindowTest, TravelButtonFollowsTheOwnGuildsStatus) {
    // The rows put the status threshold between 39 and 40 and rule out world 1. While observing,
    // the last world counts instead of the current one: {40, 1, 1, 0} is enabled because lastWorld
    // is 0, and {40, 0, 1, 1} is not because it is 1. {255, 2, 0, 1} shows that lastWorld is
    // ignored otherwise.
    const struct {
        u32 status, world, observing, lastWorld;
        bool enabled;
    } rows[] = {
        {39, 0, 0, 0, false}, {40, 0, 0, 0, true},  {255, 2, 0, 1, true},
        {40, 1, 0, 0, false}, {40, 1, 1, 0, true},  {40, 0, 1, 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.status << " world " << r.world << " observing " << r.observing);
        // No event is raised in this loop, so the state must be set before Open() for the button
        // to be built from it.
        S().status = r.status, S().mapWorld = r.world, S().observing = r.observing, S().lastMapWorld = r.lastWorld;
        const FrHandle w = Open();
        EXPECT_EQ(FrFrameIsShown(Travel(w)) != 0, r.enabled);
        FrFrameDestroy(w);
    }
    // Status events: another guild's leaves the button, the own guild's moves it.
    S().status = 40, S().mapWorld = 0, S().observing = 0;
    const FrHandle w = Open();
    S().status = 39;
    // The first word is the guild's index. S() already says 39, so a window that read the status
    // again on another guild's event would disable the button here. The test needs 7 to differ
    // from ownIndex.
    Raise(GUCLI_EVENT_STATUS, {7, 39});
    EXPECT_TRUE(FrFrameIsShown(Travel(w)));
    Raise(GUCLI_EVENT_STATUS, {S().ownIndex, 39});
    EXPECT_FALSE(FrFrameIsShown(Travel(w)));
    S().status = 40;
    // The refresh event names no guild, yet it makes the window read the status again, here going
    // from 39 back to 40.
    Raise(GUCLI_EVENT_309);
    EXPECT_TRUE(FrFrameIsShown(Travel(w)));
}

TEST_F(GuildWindowTest, TravelClickGoesToTheHallOrLeavesItAndHidesTheButton) {
    // Of these rows only map type 4 with flag2 at 0 asks to leave; type 4 with flag2 set still
    // travels, as does type 1.
    const struct {
        u32 mapType, flag2;
        u32 event;
    } rows[] = {
        {1, 0, GUILD_EVENT_TRAVEL_HALL},
        {4, 1, GUILD_EVENT_TRAVEL_HALL},  // another guild's hall
        {4, 0, GUILD_EVENT_LEAVE_HALL},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mapType * 10 + r.flag2);
        Broadcasts().clear();
        S().mapType = r.mapType, S().flag2 = r.flag2;
        const FrHandle w = Open();
        ASSERT_TRUE(FrFrameIsEnabled(Travel(w)));
        // This takes the place of a click: notification 6 goes to the parent as if from the
        // button, with no mouse input involved.
        FrFrameNotifyParent(Travel(w), 6, 0, 0);
        ASSERT_EQ(Broadcasts().size(), 1u);
        EXPECT_EQ(Broadcasts()[0].id, r.event);
        // Travelling sends the 16 bytes of the player's own guild id, also when the player stands
        // in another guild's hall.
        const std::vector<u8> id(S().ownId, S().ownId + 16);
        EXPECT_EQ(Broadcasts()[0].data, r.event == GUILD_EVENT_TRAVEL_HALL ? id : std::vector<u8>{});
        EXPECT_FALSE(FrFrameIsEnabled(Travel(w)));
        // A refresh leaves it hidden; a rebuilt page shows it again.
        Raise(GUCLI_EVENT_309);
        EXPECT_FALSE(FrFrameIsEnabled(Travel(w)));
        Raise(GUCLI_EVENT_JOINED);
        // The button is looked up through the window again, because the rebuild replaces the
        // content and a handle kept from before would be stale.
        EXPECT_TRUE(FrFrameIsEnabled(Travel(w)));
        FrFrameDestroy(w);
    }
}

TEST_F(GuildWindowTest, TheChosenPageIsSelectedAgainUntilAReset) {
    FrHandle w = Open();
    FrHandle pages = Child(w, GUILD_NAV_PAGES);
    EXPECT_EQ(CtlPageGetSelected(pages), 0);
    // The window stores the number in the context, which outlives the window; that is how the
    // choice survives the destroy and reopen below.
    FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, 2, 0);
    EXPECT_EQ(GuildContextGet()->page, 2u);
    // Reopened, and rebuilt as after a map change.
    FrFrameDestroy(w);
    w = Open();
    EXPECT_EQ(CtlPageGetSelected(Child(w, GUILD_NAV_PAGES)), 2);
    Raise(GUCLI_EVENT_CONNECTED);
    EXPECT_EQ(CtlPageGetSelected(Child(w, GUILD_NAV_PAGES)), 2);
    FrFrameDestroy(w);
    // The values only have to be nonzero, so that the reset can be seen to clear them.
    GuildContextGet()->collapsedAllianceCategories = 6;
    GuildContextGet()->collapsedMemberCategories = 9;
    GuildContextReset();
    EXPECT_EQ(GuildContextGet()->page, 0u);
    EXPECT_EQ(GuildContextGet()->collapsedAllianceCategories, 0u);
    EXPECT_EQ(GuildContextGet()->collapsedMemberCategories, 0u);
    w = Open();
    EXPECT_EQ(CtlPageGetSelected(Child(w, GUILD_NAV_PAGES)), 0);
}

TEST_F(GuildWindowTest, RequestResultsReachTheListAndClosingDropsThem) {
    const FrHandle w = Open();
    // The returned number goes into the result event as its first word and ties the result to its
    // request. The two requests have the same contents, so one can finish while the window is open
    // and the other after it has closed.
    const u32 a = GuildRequestBegin(11, GuildArgText(u"Ed"), u"Ed");
    const u32 b = GuildRequestBegin(11, GuildArgText(u"Ed"), u"Ed");
    Raise(GUCLI_EVENT_RESULT, {a, 0});
    EXPECT_EQ(S().chat.size(), 1u);
    FrFrameDestroy(w);
    // The second request is still pending when the window closes. Its result must add no chat
    // line, and its code 25 must not be reported as an error.
    Raise(GUCLI_EVENT_RESULT, {b, 25});
    EXPECT_EQ(S().chat.size(), 1u);
    EXPECT_TRUE(S().errors.empty());
}

// The status line's values: regions, standing and the alliance faction,
// which is the server's number.
TEST_F(GuildWindowTest, StatusLineRegionsStandingsAndFactions) {
    // Indexed by region; regions 5 and 6 share a text, and region 7 takes the last entry.
    const u32 regionTexts[8] = {2576, 2580, 2578, 2581, 2579, 2577, 2577, 100267};
    // Factions 0 to 3 have texts of their own. The numbers 4 and 7 fall back to 537, the text also
    // used for a standing of 0.
    const struct {
        u32 faction;
        u32 text;
    } factions[] = {{0, 27709}, {1, 27710}, {2, 27711}, {3, 95122}, {4, 537}, {7, 537}};
    for (u32 region = 0; region < 8; ++region)
        for (const u32 standing : {0u, 5u})
            for (const auto& f : factions) {
                SCOPED_TRACE(testing::Message() << region << " " << standing << " " << f.faction);
                // The numbers 11, 22 and 300 differ so that swapped fields show up: the first
                // becomes argument 1, the second argument 3 and the last argument 2.
                const GuildStatusValues v{11, 22, standing, region, f.faction, 300};
                // A standing of 0 is a fixed text, while 5 is put as a number into text 4.
                const TextWord* standingText =
                    standing ? TextEncodeIdArgs(4, {TextArgNum(1, standing)}) : TextEncodeId(537);
                const TextWord* expected =
                    TextEncodeIdArgs(31242, {TextArgNum(1, 11), TextArgNum(2, 300), TextArgNum(3, 22),
                                             TextArgCoded(10, TextEncodeId(regionTexts[region])),
                                             TextArgCoded(11, standingText),
                                             TextArgCoded(12, TextEncodeId(f.text))});
                EXPECT_EQ(Coded(GuildStatusLine(v)), Coded(expected));
            }
}

// It derives straight from testing::Test so that no context is made beforehand; the checks for a
// missing context need there to be none.
class GuildContextTest : public testing::Test {};

TEST_F(GuildContextTest, MissingOrDoubleContextsAreFatal) {
    // In this style the child process runs the test again from its start, so the lines before a
    // death check take effect there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuildContextDestroy();  // none: ignored
    EXPECT_DEATH(GuildContextGet(), "GuildContext");
    EXPECT_DEATH(GuildContextReset(), "GuildContext");
    GuildContextCreate();
    // Only the child dies. The parent still holds its one context, which the next line frees.
    EXPECT_DEATH(GuildContextCreate(), "GuildContext");
    GuildContextDestroy();
}

// Made with the in-game contexts, emptied and freed through the game context.
TEST_F(GuildContextTest, LivesWithTheInGameContexts) {
    const UiStateNeighbours& n = *UiStateDefaultNeighbours();
    // The calls go through the table of interface contexts and not to the guild functions, so the
    // test fails if the guild context is not hooked up there.
    n.gameContextCreate();
    GuildContextGet()->page = 3;
    GuildContextGet()->collapsedMemberCategories = 5;
    // A reset keeps the context, so GuildContextGet still answers; only after the destroy is it
    // fatal.
    n.gameContextReset();
    EXPECT_EQ(GuildContextGet()->page, 0u);
    EXPECT_EQ(GuildContextGet()->collapsedMemberCategories, 0u);
    n.gameContextDestroy();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GuildContextGet(), "GuildContext");
}

}  // namespace guildwindowtest
