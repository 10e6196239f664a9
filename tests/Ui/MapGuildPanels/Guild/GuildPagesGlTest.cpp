// The guild window's incoming-invitations page of a player without a guild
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
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildpagesgltest {
namespace {

using namespace uigltest;
using guildkit::Invite;
using guildkit::S;

class GuildPagesGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/MapGuildPanels/Guild/guild_gl_strings"); }

    // The window in a view, laid out here: the demo data has no guild forms.
    FrHandle OpenWindow() {
        GuildContextCreate();
        m_view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        const FrHandle window = FrFrameCreate(m_view, 0x20, 31, GuildWindowProc, 0, u"Guild");
        if (window) {
            FrFramePushProc(window, UiCtlDlgProc, 0);
            Place(window, {200, 150}, {640, 520});
        }
        return window;
    }
    void Close() {
        FrFrameDestroy(m_view);
        FrHandleReleaseDeferred();
        GuildContextDestroy();
    }
    std::vector<u32> Shot() {
        PumpText();
        Frame(0.05f);
        PumpText();
        Frame(0.05f);
        return Picture();
    }

    static void Place(FrHandle frame, FrPoint at, FrSize size) {
        if (frame)
            FrFrameSetRect(frame, at, size);
    }
    static void PlaceList(FrHandle list, FrPoint at, FrSize size) {
        Place(list, at, size);
        Place(FrFrameGetChild(list, GUILD_INVLIST_HEADER), {6, size.height - 30}, {size.width - 12, 24});
        Place(FrFrameGetChild(list, GUILD_INVLIST_LIST), {6, 46}, {size.width - 12, size.height - 80});
        Place(FrFrameGetChild(list, GUILD_INVLIST_ACCEPT), {6, 6}, {120, 34});
        Place(FrFrameGetChild(list, GUILD_INVLIST_DECLINE), {size.width - 126, 6}, {120, 34});
        const FrHandle entries = GuildInvitationListEntries(list);
        for (FrHandle e = entries ? FrFrameGetRelative(entries, 1, 0) : 0; e; e = FrFrameGetRelative(entries, 5, e)) {
            Place(FrFrameGetChild(e, GUILD_INVITE_GUILD), {8, 28}, {170, 22});
            Place(FrFrameGetChild(e, GUILD_INVITE_INVITER), {8, 6}, {size.width - 40, 20});
            Place(FrFrameGetChild(e, GUILD_INVITE_TIME), {180, 28}, {size.width - 212, 22});
            Place(FrFrameGetChild(e, GUILD_INVITE_SELECT), {0, 0}, {size.width - 28, 54});
        }
    }

    guildkit::Scope m_ops;
    FrHandle m_view = 0;
};

TEST_F(GuildPagesGl, IncomingInvitationsWithoutAGuildMatchTheStoredPicture) {
    S().ownIndex = 0;
    const u32 noon = 720u << 16;
    S().invites[1] = Invite(1, GUILD_INVITE_MEMBER, u"Pine Guard", u"PINE", u"Cato", 0, S().nowMs, noon | 41000);
    S().invites[2] = Invite(2, GUILD_INVITE_MEMBER, u"Silver Oaks", u"OAKS", u"Mira", 0, S().nowMs, noon | 41002);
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
    u32 selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(GuildInvitationListEntries(FrFrameGetChild(page, 2)), &selected));
    EXPECT_EQ(selected, 1u);
    const std::vector<u32> shot = Shot();
    Close();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "guild_incoming", "tests/Ui/MapGuildPanels/golden");
}

TEST_F(GuildPagesGl, StatusPageMatchesTheStoredPicture) {
    S().rank = 4;
    S().motd = u"Raid on the northern pass at eight. Bring siege gear.";
    S().author = u"Ayla";
    const u32 noon = 720u << 16;
    guildkit::AddEvent(noon | 41000, TextEncodeId(90001), false);
    guildkit::AddEvent(noon | 41010, TextEncodeId(90002), false);
    guildkit::AddEvent(noon | 41020, TextEncodeId(90003), false);
    GuildContextCreate();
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
    const FrHandle status = CtlPageGetPage(pages, GUILD_PAGE_STATUS);
    ASSERT_TRUE(status);
    const FrHandle motd = FrFrameGetChild(status, 0), history = FrFrameGetChild(status, 1);
    Place(motd, {10, 170}, {540, 150});
    Place(FrFrameGetChild(motd, GUILD_MOTD_TITLE), {12, 118}, {300, 24});
    Place(FrFrameGetChild(motd, GUILD_MOTD_AUTHOR), {12, 96}, {400, 20});
    Place(FrFrameGetChild(motd, GUILD_MOTD_EDIT), {12, 44}, {516, 50});
    Place(FrFrameGetChild(motd, GUILD_MOTD_BTN_EDIT), {418, 6}, {110, 34});
    Place(FrFrameGetChild(motd, GUILD_MOTD_BTN_CANCEL), {182, 6}, {110, 34});
    Place(FrFrameGetChild(motd, GUILD_MOTD_BTN_SUBMIT), {300, 6}, {110, 34});
    Place(history, {10, 10}, {540, 150});
    Place(FrFrameGetChild(history, GUILD_HISTORY_TITLE), {12, 118}, {300, 24});
    Place(FrFrameGetChild(history, GUILD_HISTORY_LIST), {12, 8}, {516, 106});
    const std::vector<u32> shot = Shot();
    Close();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "guild_status", "tests/Ui/MapGuildPanels/golden");
}

}  // namespace
}  // namespace guildpagesgltest
