// The map window layers' explored test over a scripted explored grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"
#include "tests/TestPyRun.h"

namespace gmmaplayerstest {

// The readers below are lambdas without captures, which become plain function pointers, so the
// grid they report has to live in globals that the test sets before each call.
u32 g_columns = 0, g_rows = 0;
TArray<u32> g_bits;

// Only the first two readers, grid size and bits, carry the scripted data; the others report
// nothing, so the map window's other layers have no markers or agents to show.
const GmMapLayerReaders kReaders = {
    [](u32* columns, u32* rows) {
        *columns = g_columns;
        *rows = g_rows;
    },
    []() -> const TArray<u32>& { return g_bits; },
    [](u32*, ChCliMarkerPos*, u32*) { return 0u; },
    [](u32, std::vector<u8>*, u32*, u32*) { return false; },    [](u32, std::vector<AgentId>* out) { out->clear(); },
    [](AgentId, float out[2]) { out[0] = out[1] = 0; },
    [](AgentId) { return 0u; },
    [](AgentId) -> const TextWord* { return nullptr; },    [](u32*, ChCliMarkerInfo*) { return 0u; },
    [](u32) {},    [](float out[2]) { out[0] = out[1] = GM_MAP_UNSET; },
    [](u32, AgentId*, float*) { return false; },
};

// The cases fix cells 32 pixels wide and high, with the bit number being row * columns + column.
// For {95, 63} in a grid of 3 columns that is column 2, row 1, so bit 1 * 3 + 2 = 5, which is set.
TEST(MapLayers, ExploredTestReadsTheGridBitOfTheCell) {
    GmMapLayerSetReaders(&kReaders);
    // A grid of 3 x 2 cells in one word: cells (1, 0), (0, 1) and (2, 1), and
    // bit 33 of a second word lying past the grid.
    g_bits.Free();
    g_bits.Push((1u << 1) | (1u << 3) | (1u << 5));
    struct Case {
        const char* what;
        u32 columns, words;
        GmMapVec p;
        bool want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The points at y = 320 lie in row 10 although the grid reports 2 rows. With 3 columns, x = 32
    // gives bit 31, x = 64 gives bit 32 and x = 96 gives bit 33, so what decides is the length of
    // the bit array and not the reported size. A grid of 0 columns counts as explored even for a
    // coordinate that is not a number, while the same coordinate on a real grid does not.
    const Case cases[] = {
        {"no grid: everything", 0, 1, {5000, 5000}, true},
        {"no grid, not a number", 0, 1, {nan, 0}, true},
        {"cell (0, 0) unexplored", 3, 1, {10, 10}, false},
        {"cell (1, 0) at its first pixel", 3, 1, {32, 0}, true},
        {"cell (1, 0) at its last pixel", 3, 1, {63.9f, 31.9f}, true},
        {"cell (2, 0)", 3, 1, {64, 0}, false},
        {"cell (0, 1)", 3, 1, {0, 32}, true},
        {"cell (2, 1)", 3, 1, {95, 63}, true},
        {"bit 31 of the word: not set", 3, 1, {32, 320}, false},
        {"bit 32: past the array", 3, 1, {64, 320}, false},
        {"bit 33 of a second word", 3, 2, {96, 320}, true},
        {"far past the array", 3, 2, {1e9f, 1e9f}, false},
        {"left of the grid", 3, 1, {-1, 0}, false},
        {"above the grid", 3, 1, {40, -0.5f}, false},
        {"not a number", 3, 1, {nan, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_columns = c.columns;
        g_rows = 2;
        // The first word stays as pushed above and only a second one comes and goes. Its bit 1 is
        // bit 32 + 1 = 33 of the whole array.
        while (g_bits.Count() < c.words)
            g_bits.Push(1u << 1);  // bit 33 overall
        while (g_bits.Count() > c.words)
            g_bits.Pop();
        EXPECT_EQ(GmMapIsExplored(c.p), c.want);
    }
    GmMapLayerSetReaders(nullptr);
}

// A 600 x 300 picture gives 3 x 2 tiles whose blocks equal the Python
// reference's, zero padding included; a source shorter than its picture
// gives nothing.
TEST(MapLayers, PictureTilesMatchTheReference) {
    struct Case {
        u32 width, height;
    };
    // The sizes cover a picture with partly filled tiles at the right and bottom, one that fills a
    // single tile exactly, and one whose sides are not multiples of a 4-pixel block.
    for (const Case c : {Case{600, 300}, Case{256, 256}, Case{5, 3}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // DXT1 stores 4 x 4 pixels in 8 bytes and a partial block still takes a whole one: 5 x 3
        // pixels need 2 x 1 blocks, 16 bytes.
        const u64 across = (c.width + 3) / 4, down = (c.height + 3) / 4;
        std::vector<u8> source(across * down * 8);
        // The script is given only the width and height, so the source bytes it cuts from must
        // follow this same formula; change both together.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = u8((i * 31 + 7) % 256);
        std::string want;
        ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/WorldMap/map_image_tiles_oracle.py",
                                 std::to_string(c.width), std::to_string(c.height)},
                                "", &want),
                  0);
        const u32 columns = (c.width + 255) / 256, rows = (c.height + 255) / 256;
        ASSERT_EQ(want.size(), size_t(columns) * rows * GM_MAP_DXT1_TILE_BYTES);
        std::vector<u8> tile(GM_MAP_DXT1_TILE_BYTES);
        for (u32 row = 0; row < rows; ++row)
            for (u32 column = 0; column < columns; ++column) {
                ASSERT_TRUE(GmMapCutDxt1Tile(source.data(), source.size(), c.width, c.height, column, row, tile.data()));
                // The script's output holds the tiles row by row, so tile (1, 1) of a picture 3
                // tiles wide starts after 1 * 3 + 1 = 4 tiles.
                const size_t at = (size_t(row) * columns + column) * GM_MAP_DXT1_TILE_BYTES;
                EXPECT_EQ(std::string(tile.begin(), tile.end()), want.substr(at, GM_MAP_DXT1_TILE_BYTES))
                    << column << ", " << row;
            }
        // One byte short: no tile, nothing read past the source.
        std::vector<u8> shortSource(source.begin(), source.end() - 1);
        EXPECT_FALSE(GmMapCutDxt1Tile(shortSource.data(), shortSource.size(), c.width, c.height, 0, 0, tile.data()));
        // The buffer still held the last good tile before this call, so finding only zeros shows
        // that a refused cut clears its output.
        EXPECT_EQ(std::count(tile.begin(), tile.end(), 0), std::ptrdiff_t(tile.size()));
    }
}

}  // namespace gmmaplayerstest
