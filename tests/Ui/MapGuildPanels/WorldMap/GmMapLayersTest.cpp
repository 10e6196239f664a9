// The map window layers' explored test over a scripted explored grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"

namespace gmmaplayerstest {

u32 g_columns = 0, g_rows = 0;
TArray<u32> g_bits;

const GmMapLayerReaders kReaders = {
    [](u32* columns, u32* rows) {
        *columns = g_columns;
        *rows = g_rows;
    },
    []() -> const TArray<u32>& { return g_bits; },
};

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
        while (g_bits.Count() < c.words)
            g_bits.Push(1u << 1);  // bit 33 overall
        while (g_bits.Count() > c.words)
            g_bits.Pop();
        EXPECT_EQ(GmMapIsExplored(c.p), c.want);
    }
    GmMapLayerSetReaders(nullptr);
}

}  // namespace gmmaplayerstest
