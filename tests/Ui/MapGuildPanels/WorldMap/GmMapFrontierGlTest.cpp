// The continent map view of the fixture continent 2 drawn on the OpenGL
// device (headless): streamed tiles over the background, partly fogged by
// the explored cells, and both sides' frontier bands between their places,
// against tests/Ui/MapGuildPanels/golden. TL_UPDATE_GOLDEN=1 writes the
// picture anew.
#include <cmath>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Image/ImgFile.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapTiles.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapTilesKit.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapViewArtKit.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmapfrontiergltest {
namespace {

using namespace uigltest;
using gmmapviewartkit::Argb;

// One end-to-end drawing test: the fixture seeds an in-memory archive with four made-up tile
// pictures, and the test describes a world of two by two tiles, six places and an explored area
// through replaced readers and hooks. The view is then initialised, given its rectangles and
// stepped once, so that tiles and frontier models exist before a frame procedure draws them. The
// finished picture is compared with the stored one. Stream keys, tile hook and texture hook must
// agree on the same ids, or the tiles cannot be found.
constexpr u32 kTiles = 6300;  // + row x 2 + column

// Tile ids follow the keys the fixture stores its streams under: column 1, row 1 gives 6303. The
// second argument is ignored, and a level above 1 falls through to the fog ids, four to a row.
u32 FrontierGlTile(u32 level, u32, u32 x, u32 y) {
    if (level == 0)
        return kTiles + y * 2 + x;
    return level == 1 ? gmmapviewartkit::kBackground : gmmapviewartkit::kFog + y * 4 + x;
}

// The tiles' fog ramp and the two bands; the rest as the view's own art.
HGrTexture FrontierArt(const char16_t* name, u32 flags) {
    const u32 id = FileNameToId(name);
    std::vector<u32> px(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            u32& p = px[y * 64 + x];
            if (id == 52024) {
                // Alpha climbs along the diagonal from 0 at texel (0, 0) to 255 at (63, 63), where
                // x + y is 126.
                p = Argb(std::min(255u, (x + y) * 255 / 126), 255, 255, 255);
            } else if (id == 265588 || id == 265590) {
                // Alpha is 230 at the top left, falls to 0 in row 63, and halves to 115 at x = 32.
                // The cosine has a period of 64 texels, so the band repeats along x without a
                // seam.
                const u32 a = u32(230.0f * (1 - float(y) / 63) * (0.75f + 0.25f * std::cos(float(x) / 64 * 6.2831853f)));
                p = id == 265588 ? Argb(a, 220, 60, 40) : Argb(a, 50, 90, 230);
            } else {
                // Leaves on the very first texel, so px is dropped unused for every other name.
                return gmmapviewartkit::ViewArt(name, flags);
            }
        }
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, px.data());
}

// A tile picture as the archive holds it: a 64 x 64 BMP of fields and a rim.
std::string TileFile(u32 column, u32 row) {
    const ImgSize size{64, 64};
    ImgLevelTable* image = ImgMemCreate(IMG_FMT_XRGB8888, size, 1, nullptr);
    auto* px = reinterpret_cast<u32*>(image[0]);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            // Squares of 16 texels; adding column and row swaps the two colours between
            // neighbouring tiles, which makes a misplaced tile visible in the picture.
            const bool field = (x / 16 + y / 16 + column + row) % 2;
            const bool rim = x < 1 || y < 1 || x > 62 || y > 62;
            px[y * 64 + x] = rim ? Argb(255, 40, 50, 30) : field ? Argb(255, 120, 170, 80) : Argb(255, 150, 140, 90);
        }
    ImgByteArray out;
    EXPECT_EQ(ImageWriterForExtension(u"bmp")(image, nullptr, IMG_FMT_XRGB8888, size, 1, &out), 1u);
    GrImageFree(image);
    return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
}

// Kept outside the test because the mapList reader is a lambda without captures and hands out a
// pointer into this vector.
std::vector<u32> s_frontierGlMaps;

class MapFrontierGl : public UiGlScreenKit {
protected:
    MapFrontierGl() { m_art = FrontierArt; }
    void BeforeContext() override {
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        for (u32 r = 0; r < 2; ++r)
            for (u32 c = 0; c < 2; ++c)
                FakeFileLayer::Archive(FileGetVolume(archive))->streams[{kTiles + r * 2 + c, 0}] = TileFile(c, r);
    }
    void AfterContext() override {
        // The default is cleared first, so that it does not name an archive that is already
        // closed.
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive);
    }
    HArchive archive = nullptr;
};

TEST_F(MapFrontierGl, BothSidesFrontierOverPartlyFoggedTiles) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    gmmapwindowkit::MapWindowScope scope;
    scope.state.worldOverride = true;
    // 2 x 2 tiles, one background cell, fog 2 x 2 of 64 texels.
    scope.state.worldRow = {0, 2, 2, 1, 1, 512, 2, 2, 0, 0, 1024, 1024};
    // Three places of side 0 on the left, three of side 1 on the right.
    const struct {
        u32 map, side;
        i32 x, y;
    } places[] = {{40, 0, 400, 300}, {41, 0, 380, 520}, {42, 0, 430, 740},
                  {43, 1, 560, 330}, {44, 1, 580, 560}, {45, 1, 540, 760}};
    s_frontierGlMaps.clear();
    for (const auto& p : places) {
        ConstMissionRecord& r = scope.state.rows[p.map];
        r = *ConstMissionGet(p.map);
        r.continent = 2, r.valueA = p.side, r.listIndex = 0;
        r.worldMapX = u32(p.x), r.worldMapY = u32(p.y);
        s_frontierGlMaps.push_back(p.map);
    }
    GmMapWorldReaders readers = *GmMapWorldDefaultReaders();
    readers.mapList = [](u32, u32* count) -> const u32* {
        *count = u32(s_frontierGlMaps.size());
        return s_frontierGlMaps.data();
    };
    GmMapWorldSetReaders(&readers);
    // Explored: a wide disc left of the middle and a path to the right.
    using gmmaptileskit::g_explored;
    g_explored.Set(32, 32);
    // The disc has radius 10 around cell (12, 15), its edge excluded; the path is rows 14 to 16
    // and ends at column 27.
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x)
            if (std::hypot(float(x) - 12, float(y) - 15) < 10 || (y >= 14 && y <= 16 && x < 28))
                g_explored.Mark(x, y);
    GmMapLayerSetReaders(&gmmaptileskit::kExploredReaders);
    GmMapViewHooks hooks = *GmMapViewDefaultHooks();
    hooks.tileFile = FrontierGlTile;
    GmMapViewSetHooks(&hooks);

    CMapView view{};
    ASSERT_TRUE(GmMapViewInit(&view, 2, 0));
    EXPECT_EQ(view.frontier.size(), 2u);
    GmMapViewSetRegion(&view, 0, 0, 1024, 1024);
    GmMapViewSetBounds(&view, 0, 0, 1024, 1024);
    // The view is 1280 by 1024 map units, larger than the region in x: 160 show to its left and 96
    // to its right, while y from 992 on is cut off.
    GmMapViewSetViewRect(&view, -160, -32, 1120, 992);
    GmMapViewSetVisibleRect(&view, -160, -32, 1120, 992);
    GmMapViewSetDetail(&view, 0.75f);
    GmMapViewStep(&view, 0.5f);
    // Every tile streamed in with the first touch, the material accepted.
    ASSERT_EQ(GmMapTilesList(&view).size(), 4u);
    for (const GmMapTileInfo& t : GmMapTilesList(&view))
        EXPECT_TRUE(t.model) << t.column << "," << t.row;
    EXPECT_EQ(GmMapTilesState(&view), u32(GM_MAP_TILES_ACCEPTED));

    // Static, so that the procedure below can reach the view without a capture.
    static CMapView* s_view;
    s_view = &view;
    const auto proc = [](const FrMessage* msg, FrParam wparam, FrParam lparam) -> u32 {
        switch (msg->id) {
            case FR_MSG_ATTACH:
            case FR_MSG_DETACH:
                return 0;
            // Adds the custom draw style and still goes on to the default procedure, unlike the
            // draw message, which ends here.
            case FR_MSG_CLASS_QUERY:
                *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_CUSTOM_DRAW;
                break;
            case FR_MSG_CUSTOM_DRAW:
                GmMapViewDraw(s_view);
                return 0;
            default:
                break;
        }
        return FrFrameDefProc(msg, wparam, lparam);
    };
    const FrHandle frame = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, proc, 0, nullptr);
    for (int i = 0; i < 2; ++i)
        Frame(0.05f);
    const std::vector<u32> shot = Picture();
    // Also fails on an empty picture when the golden is being written anew and there is nothing to
    // compare with.
    EXPECT_GT(CountOtherThan(shot, 0), 100000u) << "nothing drawn";
    CompareGolden(shot, "map_view_frontier", "tests/Ui/MapGuildPanels/golden");
    // The frame goes before the view, since its procedure draws through s_view.
    FrFrameDestroy(frame);
    FrHandleReleaseDeferred();
    GmMapViewDestroy(&view);
    GmMapViewSetHooks(nullptr);
    GmMapLayerSetReaders(nullptr);
    GmMapWorldSetReaders(nullptr);
    g_explored = {};
}

}  // namespace
}  // namespace gmmapfrontiergltest
