// The world map drawn on the OpenGL device (headless) over the map view's
// fixture continent: the close view with the player's arrow, and the
// overview of a larger world, against tests/Ui/MapGuildPanels/golden.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapViewArtKit.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmapworldgltest {
namespace {

using namespace uigltest;
using namespace gmmapviewartkit;

u32 WorldGlTile(u32 level, u32, u32 x, u32 y) {
    if (level == 1)
        return x == 1 && y == 1 ? 0 : kBackground + (y % 2) * 2 + x % 2;
    return level == 2 ? kFog + (y % 4) * 4 + x % 4 : 0;
}

const GmMapViewHooks kWorldGlHooks = {
    WorldGlTile,
    [](u32* columns, u32* rows) -> const u16* {
        *columns = *rows = 0;
        return nullptr;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

const u32 kWorldGlMaps[] = {5, 6, 7};

const GmMapWorldReaders kWorldGlReaders = {
    [] { return 0u; },
    [] { return 1u; },
    [](u32*, ChCliMarkerPos*, u32*) { return 0u; },
    [] { return 1u; },
    []() -> const u8* { return nullptr; },
    [] { return GM_MAP_NONE; },
    [](u32) { return 0u; },
    [](u32, u32) {},
    [](u32, i32* region, u32* language) {
        *region = 0;
        *language = 0;
    },
    [](float, float) {},
    // Looking north-east.
    [](float out[3]) {
        out[0] = 0.6f;
        out[1] = 0.8f;
        out[2] = 0;
    },
    [](u32, u32* count) -> const u32* {
        *count = 3;
        return kWorldGlMaps;
    },
    GmMapWorldTagStandInProc,
    GmMapInfoProc,
    GmMapWindowProc,
};

// The overlays darken the picture by their colour (one minus it stays):
// faint grey clouds and a dim pattern, black where they leave it alone.
std::vector<u32> OverlayPicture(u32 id) {
    std::vector<u32> px(64 * 64, 0xFF000000u);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            u32 c = 0;
            if (id == 72168)
                c = (x / 8 + y / 8) % 2 ? 28 : 0;
            else
                c = u32(20 + 20 * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f));
            px[y * 64 + x] = Argb(255, c, c, c);
        }
    return px;
}

// The continent's pictures; the buttons' art stands in as a clear picture.
HGrTexture WorldArt(const char16_t* name, u32 flags) {
    for (u32 id : {78881u, 78880u, 72304u, 72168u}) {
        char16_t n[FILE_NAME_CHARS];
        FileIdToName(id, n);
        if (std::u16string(n) == name) {
            const std::vector<u32> px = OverlayPicture(id);
            return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, px.data());
        }
    }
    if (HGrTexture t = ViewArt(name, flags))
        return t;
    const u32 clear[16] = {};
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, clear);
}

class MapWorldGl : public UiGlScreenKit {
protected:
    MapWorldGl() { m_art = WorldArt; }

    // The fixture world, the current map placed at (x, y) with the player in it.
    void Shot(const ConstWorldRecord& world, bool live, const char* golden) {
        gmmapwindowkit::MapWindowScope scope;
        scope.state.worldOverride = true;
        scope.state.worldRow = world;
        scope.state.mapId = 5;
        ConstMissionRecord& m = scope.PlaceAt(400, 300, 500, 380);
        m.continent = 0;
        m.flags = 0;
        m.mapType = 1;
        m.worldMapX = 450;
        m.worldMapY = 340;
        scope.state.bounds = {0, 0, 9600, 7680};
        scope.state.agentLive = live;
        scope.state.agentPos[0] = 4800;  // map pixel (450, 340)
        scope.state.agentPos[1] = 3840;
        GmMapViewSetHooks(&kWorldGlHooks);
        GmMapWorldSetReaders(&kWorldGlReaders);
        GmMapWorldForgetPosition();

        const FrHandle frame = FrFrameCreate(0, 160, 132, GmMapWorldProc, 0, nullptr);
        const FrTickRecord tick{0.05f, 0.05f};
        for (int i = 0; i < 3; ++i) {
            Frame(0.05f);
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
        }
        const std::vector<u32> shot = Picture();
        EXPECT_GT(CountOtherThan(shot, 0), 100000u) << "nothing drawn";
        CompareGolden(shot, golden, "tests/Ui/MapGuildPanels/golden");
        FrFrameDestroy(frame);
        FrHandleReleaseDeferred();
        GmMapWorldSetReaders(nullptr);
        GmMapViewSetHooks(nullptr);
    }
};

TEST_F(MapWorldGl, CloseViewShowsTheContinentAndTheArrow) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // The map view's continent: 2 x 2 tiles, small enough to have no overview.
    Shot({0, 2, 2, 2, 2, 512, 4, 4, 0, 0, 1024, 1024}, true, "world_map");
}

TEST_F(MapWorldGl, OverviewShowsTheWholeWorld) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // 8 x 8 tiles: a large world; no position known, so it opens on the
    // overview. Without the fog computation the unexplored world stays dark
    // under the clouds.
    Shot({0, 8, 8, 2, 2, 512, 16, 16, 0, 0, 4096, 4096}, false, "world_map_overview");
}

}  // namespace
}  // namespace gmmapworldgltest
