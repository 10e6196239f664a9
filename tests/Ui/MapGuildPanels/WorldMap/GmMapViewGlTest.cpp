// The continent map view drawn on the OpenGL device (headless) at half
// detail: background cells, fog over part of them, the overlays, the darkened
// edge, a trail and the quest marker, against tests/Ui/MapGuildPanels/golden.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapViewArtKit.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmapviewgltest {
namespace {

using namespace uigltest;

using namespace gmmapviewartkit;

u32 ViewGlTile(u32 level, u32, u32 x, u32 y) {
    // One background cell has no picture: it shows black.
    if (level == 1)
        return x == 1 && y == 1 ? 0 : kBackground + y * 2 + x;
    return level == 2 ? kFog + y * 4 + x : 0;
}

std::vector<u16> s_viewGlTrail;

const GmMapViewHooks kViewGlHooks = {
    ViewGlTile,
    [](u32* columns, u32* rows) -> const u16* {
        *columns = 96;
        *rows = 96;
        return s_viewGlTrail.data();
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

CMapView* s_glView = nullptr;

u32 ViewGlProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        case FR_MSG_ATTACH:
        case FR_MSG_DETACH:
            return 0;
        case FR_MSG_CLASS_QUERY:
            *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_CUSTOM_DRAW;
            break;
        case FR_MSG_CUSTOM_DRAW:
            GmMapViewDraw(s_glView);
            GmMapViewDrawOverlay(s_glView);
            return 0;
        default:
            break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class MapViewGl : public UiGlScreenKit {
protected:
    MapViewGl() { m_art = ViewArt; }
};

TEST_F(MapViewGl, HalfDetailShowsEveryPass) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    gmmapwindowkit::MapWindowScope scope;
    scope.state.worldOverride = true;
    // 2 x 2 tiles of 512 map pixels, background 2 x 2, fog 4 x 4.
    scope.state.worldRow = {0, 2, 2, 2, 2, 512, 4, 4, 0, 0, 1024, 1024};
    GmMapViewSetHooks(&kViewGlHooks);
    // A walk across the middle: marks every fourth cell of one row.
    s_viewGlTrail.assign(96 * 96, 0);
    for (u32 j = 10; j < 80; j += 4)
        s_viewGlTrail[(40 + j / 8) * 96 + j] = 0x8000 | 31 | 31 << 6;

    CMapView view{};
    // Not full: the region layer's view, the third overlay alone.
    ASSERT_TRUE(GmMapViewInit(&view, 0, 0));
    s_glView = &view;
    GmMapViewSetRegion(&view, 0, 0, 1024, 1024);
    GmMapViewSetBounds(&view, 0, 0, 1024, 1024);
    // The view shows a band beyond the continent on every side.
    GmMapViewSetViewRect(&view, -160, -32, 1120, 992);
    GmMapViewSetVisibleRect(&view, -160, -32, 1120, 992);
    GmMapViewSetPlayer(&view, {300, 500});
    GmMapViewSetQuest(&view, 4, {GM_MAP_UNSET, GM_MAP_UNSET}, {700, 420});
    GmMapViewSetDetail(&view, 0.5f);
    GmMapViewSetScale(&view, 1.5f);
    GmMapViewSetTrail(&view, true);
    GmMapViewStep(&view, 4.0f);

    const FrHandle frame = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ViewGlProc, 0, nullptr);
    for (int i = 0; i < 2; ++i)
        Frame(0.05f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 100000u) << "nothing drawn";
    CompareGolden(shot, "map_view", "tests/Ui/MapGuildPanels/golden");
    FrFrameDestroy(frame);
    FrHandleReleaseDeferred();
    GmMapViewDestroy(&view);
    s_glView = nullptr;
    GmMapViewSetHooks(nullptr);
}

}  // namespace
}  // namespace gmmapviewgltest
