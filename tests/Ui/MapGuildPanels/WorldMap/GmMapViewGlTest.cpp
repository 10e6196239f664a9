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
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmapviewgltest {
namespace {

using namespace uigltest;

constexpr u32 kBackground = 6100, kFog = 6200;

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

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// The pictures by file id, made from their roles alone.
std::vector<u32> ViewGlPicture(u32 id, u32* size) {
    *size = 64;
    std::vector<u32> px(64 * 64, 0);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            u32& p = px[y * 64 + x];
            if (id >= kBackground && id < kBackground + 4) {
                const u32 k = id - kBackground;
                const bool line = x % 16 == 0 || y % 16 == 0;
                p = line ? Argb(255, 40, 60, 40) : Argb(255, 60 + 50 * k, 140 - 20 * k, 70 + 30 * (k & 1));
            } else if (id >= kFog && id < kFog + 16) {
                // The explored part clear, the rest dark: a diagonal front.
                const u32 k = id - kFog;
                const u32 a = (k % 4 + k / 4) * 16 + (x + y) / 8 > 48 ? 230 : 0;
                p = Argb(a, 10, 10, 20);
            } else if (id == 78881 || id == 78880 || id == 72304) {
                const float s = std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
                p = Argb(u32(40 + 40 * s), 230, 230, 255);
            } else if (id == 72168) {
                p = (x / 8 + y / 8) % 2 ? Argb(50, 255, 255, 200) : 0;
            } else if (id == 66630) {
                const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f);
                p = d < 24 ? Argb(255, 240, 60, 40) : 0;
            } else if (id == 111829) {
                // The quest marker in the left half, the arrow in the right.
                const float cx = x < 32 ? 15.5f : 47.5f;
                const float d = std::hypot(float(x) - cx, float(y) - 31.5f);
                if (x < 32 && d < 14)
                    p = d < 8 ? Argb(255, 255, 220, 0) : Argb(255, 120, 60, 0);
                else if (x >= 32 && y > 8 && u32(std::fabs(float(x) - 47.5f)) < (y - 8) / 2)
                    p = Argb(255, 255, 140, 0);
            }
        }
    return px;
}

HGrTexture ViewGlArt(const char16_t* name, u32) {
    static std::map<std::u16string, u32> ids;
    if (ids.empty()) {
        std::vector<u32> all = {78881, 78880, 72304, 72168, 66630, 111829};
        for (u32 i = 0; i < 4; ++i)
            all.push_back(kBackground + i);
        for (u32 i = 0; i < 16; ++i)
            all.push_back(kFog + i);
        for (u32 id : all) {
            char16_t n[FILE_NAME_CHARS];
            FileIdToName(id, n);
            ids[n] = id;
        }
    }
    const auto it = ids.find(name);
    if (it == ids.end())
        return nullptr;
    u32 size = 0;
    const std::vector<u32> px = ViewGlPicture(it->second, &size);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, size, size, 1, 0, px.data());
}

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
    MapViewGl() { m_art = ViewGlArt; }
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
