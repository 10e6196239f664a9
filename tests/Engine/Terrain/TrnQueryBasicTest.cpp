// Grid steps, vertices of points and rectangles, grid iterators, vertex
// types and full shade.
#include "Engine/Terrain/TrnQueryBasic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Image/ImgFile.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Terrain/TrnCreate.h"
#include "tests/Engine/Terrain/TrnQueryKit.h"

namespace {

// A linear height that changes when column and row are swapped: (3, 2) gives 9 - 14 = -5 but (2,
// 3) gives 6 - 21 = -15, so mixed-up indices show up in the tests below.
float Bumps(u32 c, u32 r) {
    return float(c) * 3 - float(r) * 7;
}

TEST(TrnQueryBasic, StepsAndNearestVertices) {
    // Step 0 is the edge of a chunk and step 1 that of a cell, 3072 / 96 = 32 cells to a chunk
    // side.
    EXPECT_EQ(TrnQueryGridStep(0).x, 3072.0f);
    EXPECT_EQ(TrnQueryGridStep(0).y, 3072.0f);
    EXPECT_EQ(TrnQueryGridStep(1).x, 96.0f);
    EXPECT_EQ(TrnQueryGridStep(1).y, 96.0f);
    TrnTerrain* t = TrnQueryTerrain(64, 32, 0, Bumps);
    // The ends are exclusive and count vertices, one more than the cells on each axis.
    const TileGridRect all = TrnQueryVertexBounds(t);
    EXPECT_EQ(all.x0, 0u);
    EXPECT_EQ(all.y0, 0u);
    EXPECT_EQ(all.x1, 65u);
    EXPECT_EQ(all.y1, 33u);
    // Left edge and top edge of the bounds. Rows grow while world y falls, which is why dy is
    // subtracted further down.
    const float x0 = t->bounds[0], y1 = t->bounds[3];
    // Offsets from the top-left corner, right and down.
    struct Case {
        // A point finds a vertex less than half a cell, 48 units, away on each axis. 3.4 and 2.6
        // cells both go to 3; 47.9 units past the last column still gives column 64, while 48 past
        // an edge is a miss.
        float dx, dy;
        int result;
        u32 c, r;
    } cases[] = {
        {-48, 0, 0, 9, 9},        {-47.9f, 0, 1, 0, 0},       {0, -48, 0, 9, 9},       {0, -47.9f, 1, 0, 0},
        {96 * 3.4f, 96 * 2.6f, 1, 3, 3}, {96 * 64 + 47.9f, 5, 1, 64, 0}, {96 * 64 + 48, 5, 0, 9, 9},
        {5, 96 * 32 + 47.9f, 1, 0, 32},  {5, 96 * 32 + 48, 0, 9, 9},    {NAN, 5, 0, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        const float point[2] = {x0 + c.dx, y1 - c.dy};
        // Filled with 9 so that a miss can be seen to leave the caller's vertex alone.
        u32 vertex[2] = {9, 9};
        EXPECT_EQ(TrnQueryNearestVertex(t, point, vertex), c.result);
        EXPECT_EQ(vertex[0], c.c);
        EXPECT_EQ(vertex[1], c.r);
    }
    TrnDestroy(t);
}

TEST(TrnQueryBasic, VertexRectangles) {
    TrnTerrain* t = TrnQueryTerrain(64, 32, 0, Bumps);
    const float x0 = t->bounds[0], y1 = t->bounds[3];
    // World rectangles by their centre (in cells from the top-left corner)
    // and half sizes.
    struct Case {
        const char* name;
        // The centre goes to its nearest vertex and the half sizes are in units: 100 is a little
        // over one cell, so centre 10 takes vertices 9 to 11 and the exclusive end is 12. A half
        // height of 20 reaches no other row, so only row 10 is left.
        float gx, gy, hw, hh;
        // The start is rounded down to a multiple of this: with 4, column 9 becomes 8 and 62
        // becomes 60; with 32, column 62 becomes 32 and row 30 becomes 0.
        u32 align;
        int result;
        TileGridRect rect;
        // Both describe the rectangle before it is clipped: at the far corner the size stays {3,
        // 3} and a centre left of the terrain stays at -20.
        i32 size[2], centre[2];
    } cases[] = {
        {"around a vertex", 10, 10, 100, 100, 1, 1, {9, 9, 12, 12}, {3, 3}, {10, 10}},
        {"centre snapped", 10.3f, 9.8f, 100, 20, 1, 1, {9, 10, 12, 11}, {3, 1}, {10, 10}},
        {"one vertex", 10, 10, 0, 0, 1, 1, {10, 10, 11, 11}, {1, 1}, {10, 10}},
        {"aligned", 10, 10, 100, 100, 4, 1, {8, 8, 12, 12}, {3, 3}, {10, 10}},
        {"the far corner", 63, 31, 100, 100, 1, 1, {62, 30, 65, 33}, {3, 3}, {63, 31}},
        {"the far corner aligned", 63, 31, 100, 100, 4, 1, {60, 28, 64, 32}, {3, 3}, {63, 31}},
        {"aligned by 32", 63, 31, 100, 100, 32, 1, {32, 0, 64, 32}, {3, 3}, {63, 31}},
        {"left of the terrain", -20, 10, 300, 300, 1, 0, {0, 4, 0, 17}, {7, 7}, {-20, 10}},
        {"below the terrain", 10, 50, 300, 300, 4, 0, {4, 32, 16, 32}, {7, 7}, {10, 50}},
        {"far away", 5000, 5000, 10, 10, 1, 0, {0, 0, 0, 0}, {1, 1}, {5000, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float cx = x0 + 96 * c.gx, cy = y1 - 96 * c.gy;
        const float rect[4] = {cx - c.hw, cy - c.hh, cx + c.hw, cy + c.hh};
        TileGridRect out = {99, 99, 99, 99};
        i32 size[2] = {}, centre[2] = {};
        EXPECT_EQ(TrnQueryVertexRect(t, rect, c.align, &out, size, centre), c.result);
        // On a miss the rectangle is held only to the limits below; the rect column of such a row
        // is not compared.
        if (c.result) {
            EXPECT_EQ(out.x0, c.rect.x0);
            EXPECT_EQ(out.y0, c.rect.y0);
            EXPECT_EQ(out.x1, c.rect.x1);
            EXPECT_EQ(out.y1, c.rect.y1);
        }
        // Without alignment the end may be the vertex count, 65 x 33. With it the end stops at the
        // cell count, 64 x 32.
        EXPECT_LE(out.x1, c.align > 1 ? 64u : 65u);
        EXPECT_LE(out.y1, c.align > 1 ? 32u : 33u);
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
        EXPECT_EQ(centre[0], c.centre[0]);
        EXPECT_EQ(centre[1], c.centre[1]);
        // Size and centre are optional outputs, and leaving them out must not change the result.
        EXPECT_EQ(TrnQueryVertexRect(t, rect, c.align, &out, nullptr, nullptr), c.result);
    }
    // A NaN edge, and edges so large that their cell number (about 1e28) fits no 32-bit integer,
    // both have to end as a miss.
    const float wild[4] = {NAN, 0, 10, 10}, huge[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
    TileGridRect out;
    EXPECT_EQ(TrnQueryVertexRect(t, wild, 1, &out, nullptr, nullptr), 0);
    EXPECT_EQ(TrnQueryVertexRect(t, huge, 1, &out, nullptr, nullptr), 0);
    TrnDestroy(t);
}

TEST(TrnQueryBasic, GridsAndTypes) {
    TrnTerrain* t = TrnQueryTerrain(64, 32, 0, Bumps);
    TileGridIter it;
    // The area starts inside the first 32-wide tile, at column 3, so the first step below lands on
    // column 32 of the same row and not on column 4.
    TrnMapHeightIter(&it, t, {3, 2, 40, 5});
    float h;
    std::memcpy(&h, it.cur, 4);
    EXPECT_EQ(h, Bumps(3, 2));
    TileGridIterNext(&it);  // the next tile along the row
    std::memcpy(&h, it.cur, 4);
    EXPECT_EQ(h, Bumps(32, 2));
    // The far corner vertex has a type entry of its own, which is still 0 as the test has set no
    // types yet.
    TrnMapTypeIter(&it, t, {64, 32, 65, 33});
    EXPECT_EQ(*it.cur, 0);

    u32 size[2];
    TArray<float> heights;
    // The copy holds one height a cell, 64 x 32, without the last vertex column and row. It is
    // stored row by row, hence the index c + 64 * r.
    TrnMapCopyHeights(t, size, &heights);
    EXPECT_EQ(size[0], 64u);
    EXPECT_EQ(size[1], 32u);
    ASSERT_EQ(heights.Count(), 64u * 32u);
    for (u32 r : {0u, 17u, 31u})
        for (u32 c : {0u, 40u, 63u})
            EXPECT_EQ(heights[c + 64 * r], Bumps(c, r)) << c << "," << r;

    // Three types by the byte table, values for two of them: a type byte
    // past either table reads as 0.
    const u8 bytes[3] = {3, 1, 2};
    const u32 values[2] = {0x3C, 0x7F};
    TrnMapSetTypeBytes(&t->map, 3, bytes);
    TrnMapSetTypeValues(&t->map, 2, values);
    u32 count = 0;
    const u32* table = TrnMapGetTypeTable(t, &count);
    // The count follows the byte table, although only two values were set.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(table[1], 0x7Fu);
    struct Case {
        u32 c, r;
        u8 type;
        u32 value;
    } cases[] = {{0, 0, 0, 0x3C}, {64, 32, 1, 0x7F}, {5, 6, 2, 0}, {7, 8, 3, 0}, {9, 10, 200, 0}};
    for (const Case& c : cases)
        *MapIterElem(&t->map.types, c.c, c.r) = c.type;
    // Type 0 reads values[0] and type 1 reads values[1]. Type 2 is inside the byte table but has
    // no value; 3 and 200 lie past both.
    for (const Case& c : cases) {
        const u32 vertex[2] = {c.c, c.r};
        EXPECT_EQ(TrnMapGetTypeFlags(t, vertex), c.value) << u32(c.type);
    }
    TrnDestroy(t);
}

// A DXT5 light texture of 64 x 64 whose alpha is 255 in the left half of
// every level and 254 in the right half.
HandleRecord* HalfShadedTexture() {
    ImgLevelTable* img = GrImageAlloc(IMG_FMT_DXT5, ImgSize{64, 64}, 3, nullptr);
    for (u32 l = 0; l < 3; ++l) {
        // A DXT5 block covers 4 x 4 texels in 16 bytes, so the levels 64, 32 and 16 wide have 16,
        // 8 and 4 blocks a side.
        const u32 blocks = 16 >> l;
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                u8* block = img[l] + 16 * (bx + blocks * by);
                std::memset(block, 0, 16);
                // The first two bytes are the block's alpha endpoints. The index bits stay 0 from
                // the memset, so all 16 texels take the first endpoint.
                block[0] = block[1] = bx < blocks / 2 ? 255 : 254;
            }
    }
    return GrTextureCreate(img, IMG_FMT_DXT5, ImgSize{64, 64}, 3, GR_TEX_OWN);
}

TEST(TrnQueryBasic, FullShade) {
    TrnTerrain* t = TrnQueryTerrain(64, 32, 0, Bumps);
    TrnChunk* chunk = TrnChunkTableGetOrCreate(&t->chunks, 1, 0);
    TrnChunkPlace(chunk, 1, 0, t->bounds);
    HandleRecord* light = HalfShadedTexture();
    TrnChunkSetTexture(chunk, light);
    // Only the local reference is closed; the chunk has to keep the texture alive for the cases
    // below.
    HandleClose(light);
    const float x0 = t->bounds[0], y1 = t->bounds[3];
    // The answers must not depend on the class: every level is split at half its width, so the
    // border stays 1536 units into the chunk.
    for (i32 k : {0, 1, 2, 3}) {
        SCOPED_TRACE(k);
        chunk->textureClass = k;
        struct Case {
            // Chunk 1 spans x 3072 to 6144. Offset 1500 is left of the split and reads 255, full
            // shade; 1800 is right of it, where 254 is not enough. The bottom edge still counts as
            // inside, the right edge at 6144 does not.
            float dx, dy;
            int result;
        } cases[] = {
            {3072 + 100, 100, 1}, {3072 + 1500, 3000, 1}, {3072 + 1800, 100, 0}, {6143, 3071, 0},
            {3072 + 100, 3072, 1},  // the bottom edge is the last row's
            {100, 100, 0},          // chunk 0 has no texture
            {-1, 100, 0},         {3072 + 100, -1, 0},   {3072 + 100, 3072.5f, 0}, {6144, 100, 0},  // outside
        };
        for (const Case& c : cases) {
            const float point[2] = {x0 + c.dx, y1 - c.dy};
            EXPECT_EQ(TrnQueryFullShade(t, point), c.result) << c.dx << ", " << c.dy;
        }
    }
    TrnDestroy(t);
}

}  // namespace
