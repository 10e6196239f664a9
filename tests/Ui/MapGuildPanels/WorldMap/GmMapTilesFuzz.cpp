// The map view's tiles, fog and frontier over random explored grids (any
// size, bit arrays shorter than they say), tile files of any content that
// arrive at any time, visible-rectangle walks and refreshes with rectangles
// that are not numbers, and random place sets on continent 2 whose sides
// change; beside it the frontier alone with random fields and sources.
// Nothing may crash or assert, and the render list is empty after a draw.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapFrontier.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapTiles.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapTilesKit.h"

namespace {

struct TilesReader : FuzzReader {
    // Three values of the switch give infinity, NaN or arbitrary float bits; the other seven give
    // whole numbers moved down by 4000, so some fall left of or above the map.
    float Coord() {
        switch (Byte() % 10) {
            case 0:
                return std::numeric_limits<float>::infinity();
            case 1:
                return NAN;
            case 2: {
                // Copying the bits gives floats that arithmetic would seldom reach, such as
                // denormals, negative infinity and huge values.
                const u32 bits = Word();
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return f;
            }
            default:
                return float(i32(Half()) - 4000);
        }
    }
    // From 0 to 1, both ends included.
    float Unit() { return float(Byte()) / 255.0f; }
};

// Global because the mapList reader is a function pointer and cannot capture anything.
std::vector<u32> g_tilesFuzzMaps;

// Replaces the grid whole. Each side is below 200 four times in five and an arbitrary word
// otherwise.
void Explore(TilesReader& in) {
    using gmmaptileskit::g_explored;
    const u32 columns = in.Byte() % 5 ? in.Byte() % 200 : in.Word();
    const u32 rows = in.Byte() % 5 ? in.Byte() % 200 : in.Word();
    g_explored.columns = columns;
    g_explored.rows = rows;
    g_explored.bits.Free();
    // Often as many words as the grid needs, sometimes fewer or none.
    const u64 words = (u64(columns) * rows + 31) / 32;
    // One time in four the array gets 0 to 7 words whatever the grid says, so readers of the bits
    // have to check its length.
    const u64 count = in.Byte() % 4 ? std::min<u64>(words, 4096) : in.Byte() % 8;
    for (u64 i = 0; i < count; ++i)
        g_explored.bits.Push(in.Byte() % 3 ? in.Word() : 0);
}

// Picks up to eight maps from 30 to 69. A map can come up twice, which rewrites its record and
// lists it twice. Rows from an earlier call stay in the scope, but only the maps listed here are
// handed out by mapList.
void Places(TilesReader& in, gmmapwindowkit::MapWindowScope& scope) {
    g_tilesFuzzMaps.clear();
    const u32 n = in.Byte() % 9;
    for (u32 i = 0; i < n; ++i) {
        const u32 map = 30 + in.Byte() % 40;
        ConstMissionRecord& r = scope.state.rows[map];
        r = *ConstMissionGet(map);
        r.continent = in.Byte() % 4 ? 2 : in.Byte() % 8;
        const u32 sides[] = {0, 1, 4, 2, 0xFFFFFFFFu};
        r.valueA = sides[in.Byte() % 5];
        r.listIndex = 0;
        r.worldMapX = in.Byte() % 8 ? in.Half() % 1600 : in.Word();
        r.worldMapY = in.Byte() % 8 ? in.Half() % 1600 : in.Word();
        g_tilesFuzzMaps.push_back(map);
    }
}

void FrontierAlone(TilesReader& in) {
    GmMapFrontier* f = GmMapFrontierCreate();
    const float a = float(in.Half() % 800);
    // The third value is at least 1 above the second, and the last one lies between -0.5 and just
    // under 0.5.
    GmMapFrontierSetField(f, 1.0f + float(in.Half() % 2000), a, a + 1.0f + float(in.Half() % 800),
                          float(i32(in.Byte()) - 128) / 256.0f);
    const float odd[] = {NAN, std::numeric_limits<float>::infinity(), -5.0f, 0.0f, 1e-20f};
    // Seven times in eight a size from 40 to 199; otherwise one that cannot serve as a cell size,
    // or a tiny one that would ask for an enormous number of cells.
    GmMapFrontierSetCellSize(f, in.Byte() % 8 ? 40.0f + float(in.Byte() % 160) : odd[in.Byte() % 5]);
    GmMapFrontierSetAlphaRange(f, in.Unit(), in.Unit());
    for (u32 step = 0; step < 24 && in.More(); ++step) {
        // Only twelve ids, so sources are often moved, given another side or removed while absent.
        const u32 map = in.Byte() % 12;
        switch (in.Byte() % 4) {
            case 0:
                GmMapFrontierRemoveSource(f, map);
                break;
            case 1:
                // The caller owns the model it is given and closes it at once; one left open would
                // show up in the count of live objects at the end of the run.
                HandleCloseSafe(GmMapFrontierGetModel(f, in.Byte() % 3));
                break;
            default: {
                const float x = in.Byte() % 8 ? float(i32(in.Half() % 3000) - 1500) : float(i32(in.Word()));
                const float y = in.Byte() % 8 ? float(i32(in.Half() % 3000) - 1500) : float(i32(in.Word()));
                GmMapFrontierSetSource(f, map, in.Byte() % 3, x, y);
                break;
            }
        }
    }
    // Asks for the three sides once more, so that changes made after the last request are built
    // too.
    for (u32 side = 0; side < 3; ++side)
        HandleCloseSafe(GmMapFrontierGetModel(f, side));
    GmMapFrontierDestroy(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TilesReader in{{data, size}};
    gmmaptileskit::TileScope tiles;
    // Starts from the default readers and replaces only the list of maps. The struct is local to
    // this run, so the readers are set back before returning.
    GmMapWorldReaders readers = *GmMapWorldDefaultReaders();
    readers.mapList = [](u32, u32* count) -> const u32* {
        *count = u32(g_tilesFuzzMaps.size());
        return g_tilesFuzzMaps.data();
    };
    GmMapWorldSetReaders(&readers);
    GmMapViewHooks hooks = *GmMapViewDefaultHooks();
    hooks.tileFile = gmmaptileskit::TileFile;
    GmMapViewSetHooks(&hooks);
    // Small grids; the fog side a power of two or not.
    ConstWorldRecord& w = tiles.scope.state.worldRow;
    w.width0 = 1 + i32(in.Byte() % 10), w.height0 = 1 + i32(in.Byte() % 10);
    w.width1 = 1 + i32(in.Byte() % 3), w.height1 = 1 + i32(in.Byte() % 3);
    w.width2 = 1 + i32(in.Byte() % 5), w.height2 = 1 + i32(in.Byte() % 5);
    w.width = w.width0 * 512, w.height = w.height0 * 512;
    // One input in sixteen has the device refuse materials, to exercise drawing without them.
    frtest::Rec().refuseMaterials = in.Byte() % 16 == 0;
    for (i32 r = 0; r < w.height0; ++r)
        for (i32 c = 0; c < w.width0; ++c) {
            // A quarter of the cells have no file, a quarter start with junk and half start with
            // the tile mark, followed by up to three random bytes. About half of the stored files
            // arrive now; the others may arrive in a later step or not at all.
            const u32 kind = in.Byte() % 4;
            if (kind == 0)
                continue;  // no file in the archive
            std::string content = kind == 1 ? "junk" : "TILEt";
            for (u32 k = in.Byte() % 4; k; --k)
                content.push_back(char(in.Byte()));
            tiles.Store(u32(c), u32(r), content);
            if (in.Byte() % 2)
                tiles.Arrive(u32(c), u32(r));
        }
    Explore(in);
    Places(in, tiles.scope);
    CMapView view{};
    GmMapViewInit(&view, in.Byte() % 3 ? 2 : in.Byte() % 8, in.Byte() & 1);
    for (u32 step = 0; step < 48 && in.More(); ++step) {
        switch (in.Byte() % 10) {
            case 0:
                GmMapViewStep(&view, in.Byte() % 4 ? in.Unit() : in.Unit() * 20);
                break;
            case 1:
            case 2: {
                // The same extent is used for both axes. It can be negative or not a number, which
                // turns the rectangle inside out or leaves it without a size.
                const float x = in.Coord(), y = in.Coord();
                const float sx = in.Byte() % 8 ? float(in.Half() % 3000) : in.Coord();
                GmMapViewSetVisibleRect(&view, x, y, x + sx, y + sx);
                break;
            }
            case 3:
                GmMapViewRefreshExplored(&view, in.Coord(), in.Coord(), in.Coord(), in.Coord());
                break;
            case 4:
                // Swaps the grid under a live view without a refresh, so the view may hold fog
                // made for another size until it is refreshed.
                Explore(in);
                break;
            case 5:
                // Goes up to 11 although the grid has at most 10 cells a side, so files can arrive
                // for cells that do not exist or have no file.
                tiles.Arrive(in.Byte() % 12, in.Byte() % 12);
                break;
            case 6:
                Places(in, tiles.scope);
                // After the places change, the frontier is built again only if the view has its
                // first grid and the hook is set.
                if (view.gridA[0] && GmMapViewHooksInUse()->frontierBuild)
                    GmMapViewHooksInUse()->frontierBuild(&view);
                break;
            case 7:
                GmMapViewSetDetail(&view, in.Unit());
                GmMapViewSetAlpha(&view, in.Unit());
                break;
            case 8:
                FrontierAlone(in);
                break;
            default:
                GmMapViewDraw(&view);
                // Both the list and its group ends must be empty after a draw, or the next draw
                // would start with leftovers.
                FuzzCheck(view.list.empty() && view.groupEnds.empty());
                break;
        }
    }
    // Destroyed before the count of live objects below, which must reach 0 and so covers the
    // view's objects as well as the models from FrontierAlone.
    GmMapViewDestroy(&view);
    GmMapWorldSetReaders(nullptr);
    (void)frtest::TakeRecLog();
    FuzzCheck(frtest::RecLiveObjects() == 0);
    return 0;
}
