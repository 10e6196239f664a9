// The visibility cells over test height fields: when the window rebuilds
// and the sweep reruns, the sweep against an independent one of the
// builder's, and the masks at their five resolutions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/MapStandIn.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapVis.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

using namespace maptest;

// The window's side is 272 cells: 17 blocks of 16 cells. A cell is 192 units or two vertex steps
// wide, and a block 3072 units.
constexpr u32 N = MAP_VIS_CELLS;

// Heights by terrain vertex of the 96-unit grid.
struct Field {
    MapRect rect;
    // Heights grow downwards, so a smaller number is higher ground. Rows count from the map's
    // north edge, where y is largest. The window can reach past the map, so negative indices must
    // be handled.
    std::function<float(i32 column, i32 row)> height;
    // Counts blocks read, not vertices, which shows when the cache was used.
    u32 reads = 0;
};

// Fills the 33 x 33 vertices of one block starting at the given vertex. Blocks are 32 steps wide,
// so neighbours repeat their shared edge.
bool FieldBlock(void* user, i32 column, i32 row, float* out) {
    Field* f = static_cast<Field*>(user);
    ++f->reads;
    for (i32 j = 0; j < 33; ++j)
        for (i32 i = 0; i < 33; ++i)
            out[j * 33 + i] = f->height(column + i, row + j);
    return true;
}

// The source only points into the field, which therefore has to outlive it.
MapVisSource SourceOf(Field& f, const MapVisData* data = nullptr) {
    return {&f.rect, FieldBlock, &f, data, nullptr};
}

// Every test starts from a fresh visibility and leaves none behind.
class MapVisTest : public ::testing::Test {
protected:
    void SetUp() override { MapVisReset(); }
    void TearDown() override { MapVisReset(); }
};

u32 Query(Field& f, float x, float y, float z, float w, u32* water = nullptr) {
    // Starts at a value that is neither 0 nor 1, so a query that leaves it unset can't pass by
    // accident.
    u32 changed = 9;
    const u32 seen = MapVisQueryFrom(SourceOf(f), x, y, z, w, &changed);
    if (water)
        *water = seen;
    return changed;
}

TEST_F(MapVisTest, WhenTheWindowAndTheSweepChange) {
    Field flat = {{0, 0, 30 * 3072.0f, 30 * 3072.0f}, [](i32, i32) { return 0.0f; }};
    const float mid = 15 * 3072.0f + 40.0f;  // 40 units into a 192-unit cell
    // Each step is judged against the state left by the one before, so the order matters. Moving
    // 100 units stays in the cell, 40 + 100 = 140 being less than 192, while 300 gives 340 and
    // enters the next. Raising the camera by 60 passes the 50 units the sweep adds above it (the
    // next test finds -550 for a camera at -500), whereas lowering it by 60 reruns nothing.
    const struct {
        const char* what;
        float dx, dy, dz, w;
        u32 changed;
    } steps[] = {
        {"first query", 0, 0, 0, 0, 1},
        {"same place", 0, 0, 0, 0, 0},
        {"100 units within the cell", 100, 100, 0, 0, 0},
        {"lowered 60", 100, 100, 60, 0, 0},
        {"back up", 100, 100, 0, 0, 0},
        {"raised 60", 100, 100, -60, 0, 1},
        {"next cell", 300, 100, -60, 0, 1},
        {"water threshold moved", 300, 100, -60, 5, 1},
    };
    for (const auto& s : steps)
        EXPECT_EQ(Query(flat, mid + s.dx, mid + s.dy, -1000 + s.dz, s.w), s.changed) << s.what;
    const u32 reads = flat.reads;
    // The whole window is read once, by the first query. The later steps stay in the same block
    // and find its heights cached, even when the sweep reruns.
    EXPECT_EQ(reads, 17u * 17u);
    MapVisInvalidate();
    EXPECT_EQ(Query(flat, mid + 300, mid + 100, -1060, 5), 1u) << "after invalidate";
    EXPECT_EQ(flat.reads, 2 * reads) << "invalidate empties the cache";
    // One block east: only the new column of blocks is read.
    EXPECT_EQ(Query(flat, mid + 300 + 3072, mid + 100, -1060, 5), 1u);
    // The window moved by one block, so 16 of its 17 block columns are still cached and only the
    // new column's 17 blocks are read.
    EXPECT_EQ(flat.reads, 2 * reads + 17);
    // The camera is now in block column 16, and the window starts 8 blocks west of it, counted in
    // vertices at 32 a block.
    EXPECT_EQ(MapVisGetState()->originColumn, (16 - 8) * 32);
}

TEST_F(MapVisTest, TheWindowOverTheMapsEdges) {
    // A ramp: heights vary with the vertex, so cells show their 3 x 3 vertices.
    Field ramp = {{-3072, -3072, 10 * 3072.0f, 10 * 3072.0f},
                  [](i32 c, i32 r) { return float(c % 7) * -10.0f + float(r % 5) * 20.0f; }};
    // The camera is 72 units from the west edge and 10 from the north one, in the map's first
    // block both ways. The origin is thus (0 - 8) * 32 = -256, and the camera's cell is 8 * 16 =
    // 128.
    EXPECT_EQ(Query(ramp, -3000, 10 * 3072 - 10, -500, 0), 1u);
    const MapVisState& s = *MapVisGetState();
    EXPECT_EQ(s.originColumn, -256);
    EXPECT_EQ(s.originRow, -256);
    EXPECT_EQ(s.cameraColumn, 128);
    EXPECT_EQ(s.cameraRow, 128);
    EXPECT_EQ(s.cameraHeight, -550.0f);
    for (u32 row = 0; row < N; ++row)
        for (u32 column = 0; column < N; ++column) {
            float top, bottom;
            MapVisGetCell(column, row, &top, &bottom);
            const bool border = !row || !column || row == N - 1 || column == N - 1;
            // The map's 11 blocks are window cells 128 up to 128 + 176.
            const bool inside = column >= 128 && row >= 128 && column < 304 && row < 304;
            // The outermost ring holds minus infinity, a different mark from the -FLT_MAX of cells
            // off the map.
            if (border) {
                EXPECT_EQ(top, -INFINITY);
                continue;
            }
            // Cells off the map must appear in neither layer, whatever the camera sees beyond
            // them.
            if (!inside) {
                ASSERT_EQ(top, -FLT_MAX) << column << "," << row;
                EXPECT_EQ(bottom, -FLT_MAX);
                EXPECT_FALSE(MapVisLayerBit(0, column, row)) << column << "," << row;
                EXPECT_FALSE(MapVisLayerBit(1, column, row)) << column << "," << row;
                continue;
            }
            float lo = INFINITY, hi = -INFINITY;
            for (i32 j = 0; j < 3; ++j)
                for (i32 i = 0; i < 3; ++i) {
                    // A cell spans two vertex steps each way and so touches nine vertices, sharing
                    // its edges with its neighbours. Heights are capped at 0: a ramp value of 80
                    // counts as 0.
                    const float z = std::fmin(ramp.height(-256 + 2 * i32(column) + i, -256 + 2 * i32(row) + j), 0.0f);
                    lo = std::fmin(lo, z);
                    hi = std::fmax(hi, z);
                }
            // The top is the smallest number, the highest point, raised further by the bias; the
            // bottom is the lowest point without any bias.
            EXPECT_EQ(top, lo - MAP_VIS_DEFAULT_BIAS) << column << "," << row;
            EXPECT_EQ(bottom, hi) << column << "," << row;
        }
}

TEST_F(MapVisTest, AFlatMapBelowTheCamera) {
    Field flat = {{0, 0, 30 * 3072.0f, 30 * 3072.0f}, [](i32, i32) { return 0.0f; }};
    const float mid = 15 * 3072.0f + 40.0f;
    // Ground at 0 counts as water when it lies at or below the threshold, with heights growing
    // downwards: -50 and 0 qualify, and 10 does not.
    const struct {
        float water;
        bool layer1;
    } cases[] = {{-50.0f, true}, {0.0f, true}, {10.0f, false}};
    for (const auto& c : cases) {
        u32 water = 9;
        Query(flat, mid, mid, -1000, c.water, &water);
        EXPECT_EQ(water, c.layer1 ? 1u : 0u) << c.water;
        // Leaves out the outer ring, which is not map ground.
        for (u32 row = 1; row + 1 < N; ++row)
            for (u32 column = 1; column + 1 < N; ++column) {
                ASSERT_TRUE(MapVisLayerBit(0, column, row)) << column << "," << row;
                ASSERT_EQ(MapVisLayerBit(1, column, row), c.layer1) << c.water << " " << column << "," << row;
            }
    }
    // Where the map ends inside the window, the line going down past its
    // edge shows the water beyond on the last cell.
    Field small = {{0, 0, 3 * 3072.0f, 3 * 3072.0f}, [](i32, i32) { return 0.0f; }};
    u32 water = 9;
    // The camera stands in the middle of the map's 3 x 3 blocks. Its block starts at window cell
    // 128 and it is half a block in, so its cell is 136; the map begins one block earlier, at 112.
    Query(small, 1.5f * 3072, 1.5f * 3072, -1000, 10.0f, &water);
    EXPECT_EQ(water, 1u);
    // The map is window cells 112..159 a side; the camera's row is 136.
    EXPECT_TRUE(MapVisLayerBit(1, 159, 136));
    // Ordinary ground at 0 is above the threshold of 10, so only the edge cell gets the water
    // mark.
    EXPECT_FALSE(MapVisLayerBit(1, 140, 136));
    EXPECT_FALSE(MapVisLayerBit(0, 160, 136));
    // The same cells as a map grid of any level sees them.
    const struct {
        u32 level, column, row, marks;
    } cells[] = {{0, 47, 24, 3}, {0, 20, 24, 1}, {2, 11, 6, 3}, {2, 5, 5, 1}, {0, 200, 0, 0}, {4, 9, 9, 0}};
    // Bit 0 of the marks is layer 0 and bit 1 is layer 1. Grid cells count from the map's corner:
    // column 47 is window cell 112 + 47 = 159, the edge cell from above. At level 2 a cell covers
    // 4 x 4, so 47 / 4 = 11 and 24 / 4 = 6 find the same mark. The last two cells lie off the map
    // and give 0.
    for (const auto& c : cells)
        EXPECT_EQ(MapVisCellMarks(c.level, c.column, c.row), c.marks) << c.level << " " << c.column << "," << c.row;
}

TEST_F(MapVisTest, VisibilityDataRefinesTheBlocks) {
    const Bytes data = Encode({R"({"component": "VisData", "fields": {"width": 2, "height": 2, "bias": 100,
        "blocks": {"1,0": {"base": -5000.0, "scale": 1.0, "raw": "0a0afe"}}}})"})[0];
    const MapRect rect = {0, 0, 6144, 6144};
    MapVisData* set = MapVisDataImport(rect, u32(data.size()), data.data());
    ASSERT_NE(set, nullptr);
    Field flat = {rect, [](i32, i32) { return 0.0f; }};
    // Refinement is on in the first round and off in the second. Without it the block loses its
    // own heights, and both cells show flat ground at 0 less the default bias of 240.
    for (bool refine : {true, false}) {
        if (!refine)
            MapVisToggleRefinement();
        u32 changed;
        MapVisQueryFrom(SourceOf(flat, set), 100, 6000, -1000, 0, &changed);
        float top, bottom;
        // Block (1, 0) lies at window cells 144..159 of rows 128..143.
        MapVisGetCell(150, 130, &top, &bottom);
        EXPECT_EQ(top, refine ? -4990.0f : -240.0f);
        MapVisGetCell(130, 130, &top, &bottom);
        EXPECT_EQ(top, refine ? -100.0f : -240.0f) << "the data's bias until the toggle's invalidate";
        // The highest top leaves out the outer ring and the cells off the map, whose marks would
        // be smaller numbers than any real top.
        EXPECT_EQ(MapVisGetState()->highestTop, refine ? -4990.0f : -240.0f);
    }
    // Flips the toggle a second time, so that refinement is on again for later tests.
    MapVisToggleRefinement();
    MapVisDataDestroy(set);
}

// Random terrains: the sweep's layers against the builder's sweep of the
// same height grid, and the masks' levels against numpy's 2 x 2 ORs.
TEST_F(MapVisTest, SweepAndMasksAgainstTheBuilder) {
    Scratch scratch;
    for (u32 seed : {1u, 2u, 3u}) {
        // The generator's sequence for a seed is fixed by the C++ standard, so a failure can be
        // repeated with the seed it prints.
        std::mt19937 rng(seed);
        std::vector<float> bumps(64 * 64);
        for (float& b : bumps)
            b = float(i32(rng() % 2000)) - 1500.0f;
        // Each bump covers 11 columns by 9 rows, and the pattern repeats after 64 bumps. Negative
        // indices are clamped first, because their remainder could be negative and index outside
        // the array.
        Field hills = {{0, 0, 20 * 3072.0f, 20 * 3072.0f}, [&](i32 c, i32 r) {
                           const i32 cc = c < 0 ? 0 : c, rr = r < 0 ? 0 : r;
                           return bumps[u32(cc / 11 % 64) * 64 + u32(rr / 9 % 64)];
                       }};
        const float x = 3072.0f * (4 + seed) + 77, y = 3072.0f * (12 - seed) + 500;
        const float z = -1700.0f + 300.0f * float(seed), w = seed == 2 ? -300.0f : -100.0f;
        u32 changed;
        // The view: a wedge to the east, row spans of varying width.
        auto cull = [](void*, const float*, MapVisSpan spans[N]) {
            // Spans are half open and differ from row to row: row 60 runs from 10 up to but not
            // including 272 - 23 = 249.
            for (u32 r = 0; r < N; ++r)
                spans[r] = {i32(r % 50), i32(N - r % 37)};
        };
        MapVisSource source = SourceOf(hills);
        source.cull = cull;
        MapVisQueryFrom(source, x, y, z, w, &changed);
        const MapVisState& s = *MapVisGetState();
        // Top and bottom alternate, row by row. The tool sweeps the very cells the window holds,
        // so a mismatch points at the sweep and not at the reading of heights.
        std::vector<float> grid(N * N * 2);
        for (u32 row = 0; row < N; ++row)
            for (u32 column = 0; column < N; ++column)
                MapVisGetCell(column, row, &grid[(row * N + column) * 2], &grid[(row * N + column) * 2 + 1]);
        WriteBytes(scratch.path / "grid.bin", grid.data(), grid.size() * 4);
        // The tool builds the coarser levels from this mask, while the mask itself is checked
        // against the layer and the spans below.
        const TArray<u32>& level0 = *MapVisGetMask(0, 0);
        WriteBytes(scratch.path / "level0.bin", level0.Ptr(), level0.Count() * 4);
        char json[512];
        // Nine significant digits bring a float back exactly, so both sweeps work with the same
        // numbers. The height passed is the one the sweep used, not the camera's own z.
        std::snprintf(json, sizeof json,
                      R"({"size": 272, "grid": "%s", "camera": [%d, %d], "height": %.9g, "water": %.9g,
                          "highest": %.9g, "out": "%s"})",
                      (scratch.path / "grid.bin").c_str(), s.cameraColumn, s.cameraRow, double(s.cameraHeight),
                      double(s.waterThreshold), double(s.highestTop), (scratch.path / "layers.bin").c_str());
        std::ofstream(scratch.path / "sweep.json") << json;
        const std::string tool = std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/map/vis_build.py'";
        maptest::Run(tool + " sweep '" + (scratch.path / "sweep.json").string() + "'");
        maptest::Run(tool + " pyramid '" + (scratch.path / "level0.bin").string() + "' '" +
            (scratch.path / "levels.bin").string() + "'");
        const Bytes layers = ReadBytes(scratch.path / "layers.bin");
        // One bit per cell: two layers of 272 rows, 34 bytes each, make 18496 bytes.
        ASSERT_EQ(layers.size(), 2u * N * (N / 8));
        u32 visible = 0, hidden = 0;
        for (u32 layer = 0; layer < 2; ++layer)
            for (u32 row = 0; row < N; ++row)
                for (u32 column = 0; column < N; ++column) {
                    // The lowest bit is the leftmost column: column 13 is bit 5 of byte 1.
                    const bool want = (layers[(layer * N + row) * (N / 8) + column / 8] >> (column % 8)) & 1;
                    ASSERT_EQ(MapVisLayerBit(layer, column, row), want)
                        << "seed " << seed << " layer " << layer << " cell " << column << "," << row;
                    if (layer == 0)
                        (want ? visible : hidden) += 1;
                    // Level 0 is the layer within the row's span.
                    const bool inSpan = i32(column) >= i32(row % 50) && i32(column) < i32(N - row % 37);
                    // A mask row takes 9 words, since 272 bits fill eight and a half. Column 40 is
                    // bit 8 of word 1.
                    const u32 word = (*MapVisGetMask(layer, 0))[row * 9 + column / 32];
                    ASSERT_EQ(bool((word >> (column % 32)) & 1), want && inSpan) << column << "," << row;
                }
        // Makes sure the terrain really had both kinds of cell; a sweep that marks everything or
        // nothing would prove little.
        EXPECT_GT(visible, 1000u) << "seed " << seed;
        EXPECT_GT(hidden, 1000u) << "seed " << seed;
        const Bytes levels = ReadBytes(scratch.path / "levels.bin");
        size_t at = 0;
        // The file holds levels 1 and up back to back, finest first. The size is checked before
        // each comparison, and the offset must finish exactly at the end of the file.
        for (u32 level = 1; level < MAP_VIS_LEVELS; ++level) {
            const TArray<u32>& mask = *MapVisGetMask(0, level);
            ASSERT_LE(at + mask.Count() * 4, levels.size());
            EXPECT_EQ(std::memcmp(mask.Ptr(), levels.data() + at, mask.Count() * 4), 0) << "level " << level;
            at += mask.Count() * 4;
        }
        EXPECT_EQ(at, levels.size());
    }
}

// The map update's neighbour reaches the current map's terrain row.
TEST_F(MapVisTest, TheMapsNeighbourQueriesTheCurrentMap) {
    static MapTerrainOps terrain;
    terrain = g_mapStandInTerrain;
    terrain.blockHeights = [](TerrainObject*, i32, i32, float* out) {
        for (u32 i = 0; i < 33 * 33; ++i)
            out[i] = -500.0f;
        return true;
    };
    static MapComponentOps ops;
    ops = g_mapStandInComponentOps;
    ops.terrain = &terrain;
    MapDataSetComponentOps(&ops);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapObject* map = MapDataCreate(0, {6144, 6144}, &progress);
    ASSERT_NE(map, nullptr);
    // The neighbour's query takes no map, so the map has to be made current first.
    MapSetCurrent(map);
    const float eye[3] = {10, 20, -900};
    u32 water = 9;
    EXPECT_EQ(MapDefaultNeighbours()->visQuery(eye, -600, &water), 1u);
    EXPECT_EQ(water, 1u) << "past the small map's edge";
    float top, bottom;
    MapVisGetCell(MapVisGetState()->cameraColumn, MapVisGetState()->cameraRow, &top, &bottom);
    // The ground at -500 less the default bias of 240. The second query from the same eye then
    // reports no change.
    EXPECT_EQ(top, -740.0f);
    EXPECT_EQ(bottom, -500.0f);
    EXPECT_EQ(MapDefaultNeighbours()->visQuery(eye, -600, &water), 0u);
    // The map goes while the component table it was made with is still set; the defaults return
    // only afterwards.
    MapSetCurrent(nullptr);  // frees the map
    MapDataSetComponentOps(nullptr);
}

TEST_F(MapVisTest, FillAllSetsEveryMask) {
    Field flat = {{0, 0, 6144, 6144}, [](i32, i32) { return 0.0f; }};
    Query(flat, 100, 100, -1000, 10);
    MapVisFillAll();
    for (u32 layer = 0; layer < MAP_VIS_LAYERS; ++layer)
        for (u32 level = 0; level < MAP_VIS_LEVELS; ++level) {
            const TArray<u32>& m = *MapVisGetMask(layer, level);
            // Every row is padded to whole words: level 1 has 136 rows of (136 + 31) >> 5 = 5
            // words, 680 in all.
            ASSERT_EQ(m.Count(), (N >> level) * (((N >> level) + 31) >> 5));
            // Whole words are compared, so the padding bits past a row's last column must be set
            // as well.
            for (u32 i = 0; i < m.Count(); ++i)
                ASSERT_EQ(m[i], ~0u) << layer << " " << level;
        }
}

}  // namespace
