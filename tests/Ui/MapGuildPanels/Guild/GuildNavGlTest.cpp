// The guild window's navigation page drawn on the OpenGL device (headless)
// from the demo data's art: title, status line, travel button and the four
// tabs with the status page chosen (its panels the stand-ins of the later
// pages), against the stored picture golden/guild_nav.png. Skipped where no
// EGL context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/MapGuildPanels/Guild/GuildOpsKit.h"

namespace guildnavgltest {
namespace {

using namespace uigltest;

class GuildGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/MapGuildPanels/Guild/guild_gl_strings"); }
};

void Place(FrHandle frame, FrPoint at, FrSize size) {
    if (frame)
        FrFrameSetRect(frame, at, size);
}

TEST_F(GuildGl, NavigationPageWithTheStatusPageMatchesTheStoredPicture) {
    guildkit::Scope ops;
    GuildContextCreate();
    GuildContextGet()->page = GUILD_PAGE_STATUS;
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 31, GuildWindowProc, 0, u"Guild");
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    Place(window, {200, 150}, {640, 520});
    const FrHandle nav = FrFrameGetChild(window, GUILD_WINDOW_CONTENT);
    ASSERT_TRUE(nav);
    // Without the guild forms in the demo data the page is laid out here.
    Place(nav, {10, 10}, {600, 470});
    Place(FrFrameGetChild(nav, GUILD_NAV_TITLE), {10, 430}, {400, 30});
    Place(FrFrameGetChild(nav, GUILD_NAV_TRAVEL), {420, 426}, {170, 36});
    Place(FrFrameGetChild(nav, GUILD_NAV_STATUS), {10, 380}, {580, 40});
    const FrHandle pages = FrFrameGetChild(nav, GUILD_NAV_PAGES);
    ASSERT_TRUE(pages);
    Place(pages, {10, 10}, {580, 360});
    const FrHandle status = CtlPageGetPage(pages, GUILD_PAGE_STATUS);
    ASSERT_TRUE(status);
    ASSERT_EQ(CtlPageGetSelected(pages), i32(GUILD_PAGE_STATUS));
    Place(FrFrameGetChild(status, 0), {10, 170}, {540, 140});
    Place(FrFrameGetChild(status, 1), {10, 10}, {540, 150});

    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    GuildContextDestroy();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "guild_nav", "tests/Ui/MapGuildPanels/golden");
}

}  // namespace
}  // namespace guildnavgltest
