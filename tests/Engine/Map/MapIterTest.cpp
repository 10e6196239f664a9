/*
 * Checks a grid stored in tiles of 32 x 32 elements, with one extra column and row beyond its
 * width and height, and the iterators that walk rectangles of it in runs of adjacent memory. The
 * layout is tested by address, first with worked offsets and then by showing that no two elements
 * share a place. The iterators are run through Walk and compared with a Python script, which reads
 * the same bytes from files and prints the elements it expects. The rest covers run lengths,
 * restarts and the inputs that must end the program.
 */
#include "Engine/Map/MapIter.h"
#include "tests/TestPyRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The process id in the name keeps test processes that run side by side from sharing files.
std::string IterScratch(const std::string& name) {
    return std::string(TL_TEST_BUILD_DIR) + "/mapiter_" + std::to_string(getpid()) + "_" + name;
}

// Every element of the rectangle through the iterator, row by row.
std::vector<u32> Walk(const MapIter& g, TileGridRect r) {
    // Copies out the elements while checking the iterator's position at the start of each row and
    // run. The iterator must move to the next row by itself after a row's last run.
    std::vector<u32> out;
    TileGridIter it;
    TileGridIterInit(&it, &g, r);
    for (u32 row = r.y0; row < r.y1; ++row) {
        EXPECT_EQ(it.y, row);
        EXPECT_EQ(it.x, r.x0);
        // A row of no width still takes one step of the iterator, and the loop below does not run
        // for it.
        if (r.x0 == r.x1)
            TileGridIterNext(&it);
        for (u32 x = r.x0; x < r.x1;) {
            EXPECT_LT(it.cur, it.runEnd) << x << "," << row;
            // An empty run would never advance x, so the walk gives up here instead of looping for
            // ever.
            if (it.cur >= it.runEnd)
                return out;
            EXPECT_EQ(it.x, x);
            for (const u8* p = it.cur; p < it.runEnd; p += g.elemSize, ++x) {
                // Cleared first, because a one-byte element fills only part of it.
                u32 v = 0;
                MemCopy(&v, p, g.elemSize);
                out.push_back(v);
                // TileGridGet accepts only four-byte elements; the death test below shows it
                // refusing others.
                if (g.elemSize == 4) {
                    EXPECT_EQ(TileGridGet(&it, x, row), v);
                }
            }
            TileGridIterNext(&it);
        }
    }
    return out;
}

TEST(MapIter, LayoutOfA64By64Grid) {
    MapIter g;
    MapIterCreate(&g, 64, 64, 4);
    // 64 / 32 = 2 full tiles each way, plus one for the extra column or row.
    EXPECT_EQ(g.tilesX, 3u);
    EXPECT_EQ(g.tilesY, 3u);
    EXPECT_EQ(g.tiles.Count(), 9u);
    // Four full tiles, one page for the extra column and one for the row.
    EXPECT_EQ(MapIterBlockSize(64, 64, 4), 6u * 4096);
    // All tiles lie in a single allocation that begins at the first tile.
    EXPECT_EQ(MemSize(g.tiles[0]) >= 6u * 4096, true);
    // The tiles of the extra column share a page, each using one element of every 32-element line.
    // For y = 40 the tile is 1 * 3 + 2 = 5, and the element lies 8 * 128 = 1024 bytes into it.
    for (u32 y = 0; y <= 64; ++y) {
        u8* tile = g.tiles[(y >> 5) * 3 + 2];
        EXPECT_EQ(MapIterElem(&g, 64, y), tile + (y & 31) * 32 * 4) << y;
    }
    EXPECT_EQ(g.tiles[2], g.tiles[0] + 4 * 4096);      // column page, slot 0
    EXPECT_EQ(g.tiles[5], g.tiles[0] + 4 * 4096 + 4);  // slot 1, 4 bytes on
    EXPECT_EQ(g.tiles[6], g.tiles[0] + 5 * 4096);      // row page, slot 0
    // In the row page a slot is a whole line of 32 elements, 128 bytes, and the corner takes the
    // third.
    EXPECT_EQ(g.tiles[8], g.tiles[0] + 5 * 4096 + 2 * 128);
    // Zero-filled.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x)
            ASSERT_EQ(*reinterpret_cast<u32*>(MapIterElem(&g, x, y)), 0u);
}

TEST(MapIter, EveryElementHasItsOwnPlaceInTheBlock) {
    struct Case {
        u32 w, h, e;
    } cases[] = {{32, 32, 1}, {64, 96, 4}, {1024, 64, 1}, {64, 1056, 1}, {1056, 1088, 1}, {0, 32, 4}};
    // A page for the extra column or row has 32 slots. Widths of 1024 and 1056 give 33 and 34 tile
    // columns, so these cases need more than one page; the case of width 0 has only the extra
    // column.
    for (const Case& c : cases) {
        MapIter g;
        MapIterCreate(&g, c.w, c.h, c.e);
        const u8* block = g.tiles[0];
        u64 size = MapIterBlockSize(c.w, c.h, c.e);
        // Marks the first byte of each element. As every offset is a multiple of the element size,
        // different first bytes mean that the elements do not overlap.
        std::vector<bool> seen(size);
        for (u32 y = 0; y <= c.h; ++y)
            for (u32 x = 0; x <= c.w; ++x) {
                const u8* p = MapIterElem(&g, x, y);
                ASSERT_TRUE(p >= block && p + c.e <= block + size) << c.w << "x" << c.h << " " << x << "," << y;
                ASSERT_EQ((p - block) % c.e, 0);
                ASSERT_FALSE(seen[p - block]) << c.w << "x" << c.h << " " << x << "," << y;
                seen[p - block] = true;
            }
    }
}

// The iterators against the Python model of the layout: random grids with
// random bytes, random rectangles (edges and empty ones included).
TEST(MapIter, IteratorsAgreeWithThePythonModel) {
    struct Grid {
        MapIter g;
        std::vector<TileGridRect> rects;
        std::string path;
    };
    // A fixed seed, so each run tests the same grids and a failure can be repeated.
    std::mt19937 rng(144);
    std::vector<std::unique_ptr<Grid>> grids;
    std::string listPath = IterScratch("list"), outPath = IterScratch("out");
    std::ofstream list(listPath);
    for (int round = 0; round < 10; ++round) {
        // About a third of the sides are 1024 to 1088, long enough to overflow one extra page; the
        // others are 32 to 160.
        u32 w = 32 * (rng() % 3 == 0 ? 32 + rng() % 3 : 1 + rng() % 5);
        u32 h = 32 * (rng() % 3 == 0 ? 32 + rng() % 3 : 1 + rng() % 5);
        u32 e = round % 2 ? 4 : 1;
        grids.push_back(std::make_unique<Grid>());
        Grid& t = *grids.back();
        MapIterCreate(&t.g, w, h, e);
        u64 size = MapIterBlockSize(w, h, e);
        for (u64 i = 0; i < size; ++i)
            t.g.tiles[0][i] = u8(rng());

        // The extra column, the extra row, the 2 x 2 corner, a rectangle without width and one
        // without height.
        t.rects = {{w, 0, w + 1, h + 1}, {0, h, w + 1, h + 1}, {w - 1, h - 1, w + 1, h + 1}, {5, 5, 5, 9},
                   {3, 7, w + 1, 7}};
        // Larger grids are not walked whole, which keeps the script's output short.
        if (w * h <= 160 * 160)
            t.rects.push_back({0, 0, w + 1, h + 1});
        for (int k = 0; k < 14; ++k) {
            // Starts go up to w + 1, one past the extra column, where only an empty rectangle
            // fits. The remainder is then taken by 1, never by 0.
            u32 x0 = rng() % (w + 2), y0 = rng() % (h + 2);
            u32 x1 = x0 + rng() % (w + 2 - x0), y1 = y0 + rng() % (h + 2 - y0);
            t.rects.push_back({x0, y0, std::min(x1, x0 + 120), std::min(y1, y0 + 90)});
        }

        t.path = IterScratch("block" + std::to_string(round));
        std::ofstream f(t.path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(t.g.tiles[0]), std::streamsize(size));
        list << w << " " << h << " " << e << " " << t.path;
        for (const TileGridRect& r : t.rects)
            list << " " << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
        list << "\n";
    }
    // Closed so that the whole list is on disk before the script reads it.
    list.close();
    std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/tile_grid.py' batch '" + listPath +
                      "' > '" + outPath + "'";
    int status = TestPyCommand(cmd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;

    // The script's answers are read in the order of the list, one line for each rectangle. An
    // empty rectangle must still have its line, or all later ones would be compared with the wrong
    // rectangle.
    std::ifstream in(outPath);
    for (const auto& t : grids) {
        for (const TileGridRect& r : t->rects) {
            std::string line;
            ASSERT_TRUE(std::getline(in, line));
            std::istringstream ls(line);
            std::vector<u32> want;
            for (u32 v; ls >> v;)
                want.push_back(v);
            EXPECT_EQ(Walk(t->g, r), want) << t->g.w << "x" << t->g.h << " e" << t->g.elemSize << " rect " << r.x0
                                           << "," << r.y0 << "," << r.x1 << "," << r.y1;
        }
        std::remove(t->path.c_str());
    }
    std::remove(listPath.c_str());
    std::remove(outPath.c_str());
}

TEST(MapIter, RunsStopAtTileEdgesAndTheRectangle) {
    MapIter g;
    MapIterCreate(&g, 64, 64, 1);
    TileGridIter it;
    TileGridIterInit(&it, &g, {30, 2, 65, 4});
    // Columns 30 to 64 cross two tile edges, so each row splits into 2 elements up to 32, a full
    // 32 up to 64, and the single one of the extra column.
    struct Run {
        u32 x, y, n;
    } want[] = {{30, 2, 2}, {32, 2, 32}, {64, 2, 1}, {30, 3, 2}, {32, 3, 32}, {64, 3, 1}};
    for (const Run& r : want) {
        EXPECT_EQ(it.x, r.x);
        EXPECT_EQ(it.y, r.y);
        EXPECT_EQ(u32(it.runEnd - it.cur), r.n) << r.x << "," << r.y;
        EXPECT_EQ(it.cur, MapIterElem(&g, r.x, r.y));
        TileGridIterNext(&it);
    }
    // Past the last row (still inside the grid): the row after the rectangle.
    EXPECT_EQ(it.x, 30u);
    EXPECT_EQ(it.y, 4u);

    TileGridIterRestart(&it);
    EXPECT_EQ(it.x, 30u);
    EXPECT_EQ(it.y, 2u);
    TileGridIterBegin(&it, 40, 3);
    // Column 40 lies in the tile that ends at 64, which leaves 64 - 40 = 24 elements.
    EXPECT_EQ(u32(it.runEnd - it.cur), 24u);
    // No storage: back to (0, 0), run up to the tile edge.
    TileGridIterBegin(&it, 65, 3);
    EXPECT_EQ(it.x, 0u);
    EXPECT_EQ(it.y, 0u);
    EXPECT_EQ(it.cur, g.tiles[0]);
    EXPECT_EQ(u32(it.runEnd - it.cur), 32u);

    // A rectangle down to the extra row restarts at (0, 0) after its end.
    TileGridIterInit(&it, &g, {10, 64, 12, 65});
    EXPECT_EQ(u32(it.runEnd - it.cur), 2u);
    TileGridIterNext(&it);
    EXPECT_EQ(it.x, 0u);
    EXPECT_EQ(it.y, 0u);
    // An empty rectangle past the far corner has no element to start at.
    TileGridIterInit(&it, &g, {65, 65, 65, 65});
    EXPECT_EQ(it.x, 0u);
    EXPECT_EQ(it.y, 0u);
}

TEST(MapIterDeathTest, RectanglesBeyondTheGridAndWrongElementSizes) {
    MapIter g;
    MapIterCreate(&g, 32, 32, 1);
    TileGridIter it;
    // The extra column makes 33 the largest end allowed for a width of 32.
    EXPECT_DEATH(TileGridIterInit(&it, &g, {0, 0, 34, 1}), "");
    // The end row lies before the start row.
    EXPECT_DEATH(TileGridIterInit(&it, &g, {0, 3, 1, 2}), "");
    TileGridIterInit(&it, &g, {0, 0, 1, 1});
    EXPECT_DEATH(TileGridGet(&it, 0, 0), "");
    EXPECT_DEATH(MapIterElem(&g, 33, 0), "");
    EXPECT_DEATH(MapIterCreate(&g, 32, 32, 1), "");  // already made
    MapIter h;
    // 48 is not a multiple of the tile side of 32.
    EXPECT_DEATH(MapIterCreate(&h, 48, 32, 4), "");
}

}  // namespace
