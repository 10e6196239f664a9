// The world map's inset (the fixed camera) drawn on the OpenGL device
// (headless) over a flat background: the player's arrow turned to the
// north-east and the callout toward an anchor up and to the left, against
// tests/Ui/MapGuildPanels/golden. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmapwindowgltest {
namespace {

using namespace uigltest;

// The arrow's picture: an orange wedge pointing to the top edge, clear around.
HGrTexture MapGlArt(const char16_t* name, u32) {
    char16_t arrow[FILE_NAME_CHARS];
    FileIdToName(23867, arrow);
    std::vector<u32> pixels(64 * 64, 0);
    if (std::u16string(name) == arrow)
        for (u32 y = 4; y < 60; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const u32 half = (y - 4) / 2;
                if (x + half >= 32 && x <= 32 + half)
                    pixels[y * 64 + x] = 0xFFFF8000u;
            }
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, pixels.data());
}

// A flat grey-green field over the whole screen.
u32 FieldProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_PAINT) {
        const auto* layer = reinterpret_cast<const FrPaintLayerRecord*>(wparam);
        HGrMaterial m = FrGr().buildColorMaterial(0xFF70A080u, 0);
        FrFrameAddQuad(msg->frame, layer->client, m, {1, 1}, {0, 0}, 0, nullptr);
        HandleClose(m);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

const GmMapWindowOps kNorthEast = {
    [] { return 0u; },
    [](float, float) {},
    [] { return false; },
    [] { return false; },
    [](u32, float out[3]) {
        out[0] = 1;
        out[1] = 1;
        out[2] = -2;
    },
    [](u32 kind, CMapWindow* w) { return GmMapWindowDefaultOps()->makeLayer(kind, w); },
};

class MapWindowGl : public UiGlScreenKit {
protected:
    MapWindowGl() { m_art = MapGlArt; }
};

TEST_F(MapWindowGl, TheInsetShowsTheArrowAndTheCallout) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    gmmapwindowkit::MapWindowScope scope;
    GmMapWindowSetOps(&kNorthEast);
    ConstMissionRecord& m = scope.PlaceAt(1000, 1000, 1400, 1300);
    m.continent = 0;
    // The inset at (400, 300) to (800, 600) from the screen's bottom left,
    // wholly on screen: (400, 424) to (800, 724) from its top left.
    const float onScreen[4] = {400, 424, 800, 724};
    std::copy(std::begin(onScreen), std::end(onScreen), scope.state.screenRect);
    const FrHandle field = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, FieldProc, 0, nullptr);
    const FrHandle inset = FrFrameCreate(field, 0x700, 6, GmMapWindowProc, 0, nullptr);
    FrFrameSetRect(inset, {400, 300}, {400, 300});
    const float anchor[2] = {150, 850};  // up and to the left: a two-sided wedge
    FrFrameSend(inset, GM_MAP_WINDOW_MSG_ANCHOR, FrParam(anchor), 0);
    for (int i = 0; i < 3; ++i)
        Frame(0.05f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0x70A080), 2000u) << "neither arrow nor callout";
    CompareGolden(shot, "map_window_arrow", "tests/Ui/MapGuildPanels/golden");
    FrFrameDestroy(field);
    FrHandleReleaseDeferred();
    GmMapWindowSetOps(nullptr);
}

}  // namespace
}  // namespace gmmapwindowgltest
