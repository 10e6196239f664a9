// The guild window's roster (groups, one collapsed, a menu open), alliance
// page (groups, a selection, the invitations), incoming-invitations page of a player without a guild
// (membership and guest invitations, one entry selected, the guest entry
// counting down) and its status page (message of the day and history),
// drawn on the OpenGL device (headless) from the demo data's art, against
// golden/guild_incoming.png and golden/guild_status.png. Skipped where no
// EGL context can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildpagesgltest {
namespace {

using namespace uigltest;
using guildkit::Invite;
using guildkit::S;

// Each test fills S() first, then makes the context and the window, places the frames by hand,
// takes the picture, closes everything and only then compares. Filling the state first lets the
// pages find it while they are built, so no events have to be sent.
class GuildPagesGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/MapGuildPanels/Guild/guild_gl_strings"); }

    // The window in a view, laid out here: the demo data has no guild forms.
    FrHandle OpenWindow() {
        // Made before the window, and destroyed by Close after it, so the context is there for as
        // long as the window's procedures run.
        GuildContextCreate();
        m_view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        const FrHandle window = FrFrameCreate(m_view, 0x20, 31, GuildWindowProc, 0, u"Guild");
        if (window) {
            // Pushed on top of the guild window's own procedure, so the window keeps its behaviour
            // and gains that of a dialog.
            FrFramePushProc(window, UiCtlDlgProc, 0);
            Place(window, {200, 150}, {640, 520});
        }
        return window;
    }
    // Undoes OpenWindow in reverse: the view takes its child frames along, the handles put off are
    // released, and the context goes last.
    void Close() {
        FrFrameDestroy(m_view);
        FrHandleReleaseDeferred();
        GuildContextDestroy();
    }
    // Two rounds, so that text first asked for while the first frame runs is pumped before the
    // second frame, whose picture is the one returned.
    std::vector<u32> Shot() {
        PumpText();
        Frame(0.05f);
        PumpText();
        Frame(0.05f);
        return Picture();
    }

    // A missing frame is passed over, so children that a page does not create in some states need
    // no test at the call.
    static void Place(FrHandle frame, FrPoint at, FrSize size) {
        if (frame)
            FrFrameSetRect(frame, at, size);
    }
    // Lays out a list and the entries it has now; one added later would not be placed. For a size
    // of 285 by 370 the buttons take 6 to 40 in height, the entries 46 to 336 and the header 340
    // to 364, so the three strips stay apart.
    static void PlaceList(FrHandle list, FrPoint at, FrSize size) {
        Place(list, at, size);
        Place(FrFrameGetChild(list, GUILD_INVLIST_HEADER), {6, size.height - 30}, {size.width - 12, 24});
        Place(FrFrameGetChild(list, GUILD_INVLIST_LIST), {6, 46}, {size.width - 12, size.height - 80});
        Place(FrFrameGetChild(list, GUILD_INVLIST_ACCEPT), {6, 6}, {120, 34});
        Place(FrFrameGetChild(list, GUILD_INVLIST_DECLINE), {size.width - 126, 6}, {120, 34});
        const FrHandle entries = GuildInvitationListEntries(list);
        // The select button covers the whole entry, 257 wide for a list of 285, and the texts lie
        // within it: the time starts at 180 and is 73 wide, ending at 253.
        for (FrHandle e = entries ? FrFrameGetRelative(entries, 1, 0) : 0; e; e = FrFrameGetRelative(entries, 5, e)) {
            Place(FrFrameGetChild(e, GUILD_INVITE_GUILD), {8, 28}, {170, 22});
            Place(FrFrameGetChild(e, GUILD_INVITE_INVITER), {8, 6}, {size.width - 40, 20});
            Place(FrFrameGetChild(e, GUILD_INVITE_TIME), {180, 28}, {size.width - 212, 22});
            Place(FrFrameGetChild(e, GUILD_INVITE_SELECT), {0, 0}, {size.width - 28, 54});
        }
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with a fresh state
    // and the table installed, and the table is taken out when the object goes.
    guildkit::Scope m_ops;
    FrHandle m_view = 0;
};

TEST_F(GuildPagesGl, IncomingInvitationsWithoutAGuildMatchTheStoredPicture) {
    // Without a guild index the window shows the incoming page as its content, which the assertion
    // on GuildIncomingProc below confirms.
    S().ownIndex = 0;
    // Fills the upper 16 bits, so the dates below differ only in their lower half.
    const u32 noon = 720u << 16;
    // The map key and the first argument must be the same number, as the table finds records by
    // key while the record carries its own slot. The arrival equals the clock, which stands still,
    // so the times drawn do not change from run to run.
    S().invites[1] = Invite(1, GUILD_INVITE_MEMBER, u"Pine Guard", u"PINE", u"Cato", 0, S().nowMs, noon | 41000);
    S().invites[2] = Invite(2, GUILD_INVITE_MEMBER, u"Silver Oaks", u"OAKS", u"Mira", 0, S().nowMs, noon | 41002);
    // The only record with time already elapsed, 400, and the only guest one, so it lands in the
    // other list.
    S().invites[3] = Invite(3, GUILD_INVITE_GUEST, u"Hall Keepers", u"HK", u"Dara", 400, S().nowMs, noon | 41003);
    const FrHandle window = OpenWindow();
    ASSERT_TRUE(window);
    const FrHandle page = FrFrameGetChild(window, GUILD_WINDOW_CONTENT);
    ASSERT_TRUE(page && FrFrameHasProc(page, GuildIncomingProc));
    Place(page, {10, 10}, {600, 470});
    Place(FrFrameGetChild(page, 0), {10, 430}, {580, 30});
    Place(FrFrameGetChild(page, 1), {10, 396}, {580, 30});
    PlaceList(FrFrameGetChild(page, 2), {10, 10}, {285, 370});
    PlaceList(FrFrameGetChild(page, 3), {305, 10}, {285, 370});
    // Nothing here selects an entry: the list is expected to choose its first one, index 1, by
    // itself.
    u32 selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(GuildInvitationListEntries(FrFrameGetChild(page, 2)), &selected));
    EXPECT_EQ(selected, 1u);
    const std::vector<u32> shot = Shot();
    Close();
    // A separate test from the comparison: the window covers 640 by 520, or 332800 pixels, and at
    // least 90001 must be drawn. An empty picture thus fails with a clear message, even when the
    // stored picture is being written anew.
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "guild_incoming", "tests/Ui/MapGuildPanels/golden");
}

TEST_F(GuildPagesGl, StatusPageMatchesTheStoredPicture) {
    S().rank = 4;
    S().motd = u"Raid on the northern pass at eight. Bring siege gear.";
    S().author = u"Ayla";
    const u32 noon = 720u << 16;
    // Added without a broadcast, since no window exists yet and the history reads the events when
    // it is built.
    guildkit::AddEvent(noon | 41000, TextEncodeId(90001), false);
    guildkit::AddEvent(noon | 41010, TextEncodeId(90002), false);
    guildkit::AddEvent(noon | 41020, TextEncodeId(90003), false);
    GuildContextCreate();
    // The page is chosen before the window exists, so that the window opens on it. This is why the
    // test makes the context and window itself: OpenWindow does both at once and leaves no room
    // for this line in between.
    GuildContextGet()->page = GUILD_PAGE_STATUS;
    m_view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(m_view, 0x20, 31, GuildWindowProc, 0, u"Guild");
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    Place(window, {200, 150}, {640, 520});
    const FrHandle nav = FrFrameGetChild(window, GUILD_WINDOW_CONTENT);
    ASSERT_TRUE(nav);
    Place(nav, {10, 10}, {600, 470});
    Place(FrFrameGetChild(nav, GUILD_NAV_TITLE), {10, 430}, {400, 30});
    Place(FrFrameGetChild(nav, GUILD_NAV_TRAVEL), {420, 426}, {170, 36});
    Place(FrFrameGetChild(nav, GUILD_NAV_STATUS), {10, 380}, {580, 40});
    const FrHandle pages = FrFrameGetChild(nav, GUILD_NAV_PAGES);
    Place(pages, {10, 10}, {580, 360});
    // The page control hands out its page by id; the page's child 0 is the message of the day and
    // child 1 the history.
    const FrHandle status = CtlPageGetPage(pages, GUILD_PAGE_STATUS);
    ASSERT_TRUE(status);
    const FrHandle motd = FrFrameGetChild(status, 0), history = FrFrameGetChild(status, 1);
    // The two panels share the page without touching: the history takes 10 to 160 and this one 170
    // to 320.
    Place(motd, {10, 170}, {540, 150});
    Place(FrFrameGetChild(motd, GUILD_MOTD_TITLE), {12, 118}, {300, 24});
    Place(FrFrameGetChild(motd, GUILD_MOTD_AUTHOR), {12, 96}, {400, 20});
    Place(FrFrameGetChild(motd, GUILD_MOTD_EDIT), {12, 44}, {516, 50});
    // The three buttons get separate places in one row, 182 to 292, 300 to 410 and 418 to 528, so
    // none covers another whichever of them are shown.
    Place(FrFrameGetChild(motd, GUILD_MOTD_BTN_EDIT), {418, 6}, {110, 34});
    Place(FrFrameGetChild(motd, GUILD_MOTD_BTN_CANCEL), {182, 6}, {110, 34});
    Place(FrFrameGetChild(motd, GUILD_MOTD_BTN_SUBMIT), {300, 6}, {110, 34});
    Place(history, {10, 10}, {540, 150});
    Place(FrFrameGetChild(history, GUILD_HISTORY_TITLE), {12, 118}, {300, 24});
    Place(FrFrameGetChild(history, GUILD_HISTORY_LIST), {12, 8}, {516, 106});
    const std::vector<u32> shot = Shot();
    // Closed before the comparison, which needs only the copied pixels, so a mismatch leaves no
    // frames or context behind for the next test.
    Close();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "guild_status", "tests/Ui/MapGuildPanels/golden");
}

// The roster: four groups (the members' collapsed), the leader's menu open on an officer.
TEST_F(GuildPagesGl, RosterWithGroupsAndAnOpenMenuMatchesTheStoredPicture) {
    // Rank and name agree with member 1 below, which makes that member the player. The two must be
    // changed together.
    S().rank = 5;
    S().ownName = u"Ayla";
    S().members[1] = guildkit::Member(1, 5, u"Ayla", 1);
    S().members[2] = guildkit::Member(2, 4, u"Bren", 1);
    // Offline, with 150 given as the minutes, while the other officer is online, so both forms of
    // an entry appear within one group.
    S().members[3] = guildkit::Member(3, 4, u"Cato", 0, 150);
    S().members[4] = guildkit::Member(4, 3, u"Dara", 1);
    S().members[5] = guildkit::Member(5, 1, u"Eli", 0);
    GuildContextCreate();
    // Bits count from 0, so this marks the fourth group. It is set before the window is made, so
    // the roster is built with that group already closed.
    GuildContextGet()->collapsedMemberCategories = 1u << 3;
    m_view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(m_view, 0x20, 31, GuildWindowProc, 0, u"Guild");
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    Place(window, {200, 150}, {640, 520});
    const FrHandle nav = FrFrameGetChild(window, GUILD_WINDOW_CONTENT);
    Place(nav, {10, 10}, {600, 470});
    Place(FrFrameGetChild(nav, GUILD_NAV_TITLE), {10, 430}, {400, 30});
    Place(FrFrameGetChild(nav, GUILD_NAV_TRAVEL), {420, 426}, {170, 36});
    Place(FrFrameGetChild(nav, GUILD_NAV_STATUS), {10, 380}, {580, 40});
    const FrHandle pages = FrFrameGetChild(nav, GUILD_NAV_PAGES);
    Place(pages, {10, 10}, {580, 360});
    const FrHandle roster = CtlPageGetPage(pages, GUILD_PAGE_ROSTER);
    ASSERT_TRUE(roster);
    Place(FrFrameGetChild(roster, GUILD_ROSTER_MEMBERS), {10, 10}, {420, 310});
    Place(FrFrameGetChild(roster, GUILD_ROSTER_TABARD), {440, 160}, {120, 160});
    const FrHandle groups = GuildMemberListGroups(FrFrameGetChild(roster, GUILD_ROSTER_MEMBERS));
    ASSERT_TRUE(groups);
    Frame(0.05f);
    // The menu of the officer Cato, opened as its button would.
    const FrHandle officers = GuildMemberCategoryEntries(CtlFrameListGetItem(groups, 4));
    // Groups are found by rank and entries by member id: group 4 holds Bren and Cato, and id 3 is
    // Cato.
    const FrHandle cato = CtlFrameListGetItem(officers, 3);
    ASSERT_TRUE(cato);
    // Filled in by the message below through its address, and still 0 if the menu gives no button,
    // which the assertion catches.
    FrHandle button = 0;
    FrFrameSend(FrFrameGetChild(cato, GUILD_MEMBER_MENU), UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
    ASSERT_TRUE(button);
    // Sent in the button's name to its parent, so the menu opens without mouse input or a hit
    // test.
    FrFrameNotifyParent(button, UI_MENUBTN_OPEN, 0, 0);
    const std::vector<u32> shot = Shot();
    Close();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "guild_roster", "tests/Ui/MapGuildPanels/golden");
}

// The alliance page: three groups, an allied guild selected, and the
// alliance invitations the guild received.
TEST_F(GuildPagesGl, AllianceWithGroupsASelectionAndInvitationsMatchesTheStoredPicture) {
    // The own guild index is 3 by default, so naming guild 3 as the leader makes the player's own
    // guild lead the alliance.
    S().rank = 5, S().allianceLeader = 1, S().allianceLeaderIndex = 3;
    // Name, tag, status, faction and points. Guild 3 has no entry here because the table answers
    // for the own guild from the state's own fields.
    S().guilds[6] = {u"Pine Guard", u"PINE", 40, 1, 1200};
    S().guilds[7] = {u"Elm Watch", u"ELM", 40, 1, 800};
    S().guilds[8] = {u"Ash Court", u"ASH", 30, 1, 300};
    // The kinds 3, 2, 2 and 1 make the three groups, with guilds 6 and 7 sharing the middle one.
    // The order here is the order in which the table hands them out.
    for (const auto& e : {guildkit::Ally(3, 3, (720u << 16) | 40000), guildkit::Ally(6, 2, (720u << 16) | 40100),
                          guildkit::Ally(7, 2, (720u << 16) | 40200), guildkit::Ally(8, 1, (720u << 16) | 40300)})
        S().alliance.push_back(e);
    S().invites[4] = Invite(4, GUILD_INVITE_ALLIANCE, u"Birch Hall", u"BIR", u"Faye", 0, S().nowMs, (720u << 16) | 40400);
    GuildContextCreate();
    GuildContextGet()->page = GUILD_PAGE_ALLIANCE;
    m_view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(m_view, 0x20, 31, GuildWindowProc, 0, u"Guild");
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    Place(window, {200, 150}, {640, 520});
    const FrHandle nav = FrFrameGetChild(window, GUILD_WINDOW_CONTENT);
    Place(nav, {10, 10}, {600, 470});
    Place(FrFrameGetChild(nav, GUILD_NAV_TITLE), {10, 430}, {400, 30});
    Place(FrFrameGetChild(nav, GUILD_NAV_TRAVEL), {420, 426}, {170, 36});
    Place(FrFrameGetChild(nav, GUILD_NAV_STATUS), {10, 380}, {580, 40});
    const FrHandle pages = FrFrameGetChild(nav, GUILD_NAV_PAGES);
    Place(pages, {10, 10}, {580, 360});
    const FrHandle page = CtlPageGetPage(pages, GUILD_PAGE_ALLIANCE);
    ASSERT_TRUE(page);
    const FrHandle groups = GuildAllianceListGroups(FrFrameGetChild(page, GUILD_ALLY_LIST));
    // Group 2 holds the guilds of kind 2 and entries go by guild index, so this selects Pine
    // Guard.
    CtlFrameListSelect(GuildAllianceCategoryEntries(CtlFrameListGetItem(groups, 2)), 6);
    Frame(0.05f);
    // The page lays out its list and buttons; the invitation list goes to the right.
    const FrHandle invites = FrFrameGetChild(page, GUILD_ALLY_INVITES);
    ASSERT_TRUE(invites);
    Place(page, {0, 0}, {580, 330});
    PlaceList(invites, {330, 50}, {240, 270});
    // Goes through the groups and the entries of each; a group without an entries frame is
    // skipped.
    for (FrHandle g = FrFrameGetRelative(groups, 1, 0); g; g = FrFrameGetRelative(groups, 5, g)) {
        const FrHandle entries = GuildAllianceCategoryEntries(g);
        for (FrHandle e = entries ? FrFrameGetRelative(entries, 1, 0) : 0; e; e = FrFrameGetRelative(entries, 5, e)) {
            // In each entry of 280 by 64 the tabard ends at 44 and the texts begin at 50, stacked
            // at 4 to 22, 22 to 40 and 40 to 60, so nothing overlaps beneath the select button.
            Place(FrFrameGetChild(e, GUILD_AMEMBER_SELECT), {0, 0}, {280, 64});
            Place(FrFrameGetChild(e, GUILD_AMEMBER_TABARD), {4, 4}, {40, 56});
            Place(FrFrameGetChild(e, GUILD_AMEMBER_TITLE), {50, 40}, {220, 20});
            Place(FrFrameGetChild(e, GUILD_AMEMBER_FACTION), {50, 22}, {220, 18});
            Place(FrFrameGetChild(e, GUILD_AMEMBER_JOINED), {50, 4}, {220, 18});
        }
    }
    const std::vector<u32> shot = Shot();
    Close();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "guild_alliance", "tests/Ui/MapGuildPanels/golden");
}

}  // namespace
}  // namespace guildpagesgltest
