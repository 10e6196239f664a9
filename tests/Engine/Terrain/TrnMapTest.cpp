/*
 * Checks how a TrnMap lays out and fills its grids, height ranges, type tables, cell bits and
 * shadow records. Each test creates the fixture's map at the size it needs, and the teardown
 * destroys it. Chunks are 32 cells wide, while vertex grids hold one extra column and row, so
 * neighbouring chunks share their edge vertices. The readers take a cursor and an end pointer: on
 * success the cursor stops just past the bytes used, and on failure it stays where it was. Shadow
 * records are also decoded into images and written back, to be compared byte for byte.
 */
#include "Engine/Terrain/TrnMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Engine/Terrain/TrnCodecShadow.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

struct TrnMapGrids : ::testing::Test {
    TrnMap map;
    void TearDown() override { TrnMapDestroy(&map); }
};

TEST_F(TrnMapGrids, GridsOfA64By64Map) {
    TrnMapCreate(&map, 64, 64);
    // 64 cells have 65 vertices, which need three tiles of 32 each way, the last holding just the
    // extra column or row.
    for (const MapIter* g : {&map.heights, &map.types, &map.light}) {
        EXPECT_EQ(g->tilesX, 3u);
        EXPECT_EQ(g->tilesY, 3u);
    }
    EXPECT_EQ(map.heights.elemSize, 4u);
    EXPECT_EQ(map.types.elemSize, 1u);
    EXPECT_EQ(map.light.elemSize, 1u);
    // Four full tiles and two edge pages each.
    EXPECT_EQ(MapIterBlockSize(64, 64, 4), 6u * 4096);
    // A page is 32 x 32 elements, 4096 bytes for heights and 1024 for single bytes. The nine tiles
    // need only six pages.
    EXPECT_EQ(MapIterBlockSize(64, 64, 1), 6u * 1024);
    // Vertex (64, y) sits in column 0 of the extra column's tile y >> 5.
    for (u32 y : {0u, 31u, 32u, 63u})
        EXPECT_EQ(MapIterElem(&map.heights, 64, y), map.heights.tiles[(y >> 5) * 3 + 2] + (y & 31) * 128) << y;

    ASSERT_EQ(map.ranges.Count(), 4u);
    for (const TrnHeightRange& r : map.ranges) {
        EXPECT_EQ(r.least, 0.0f);
        EXPECT_EQ(r.greatest, 0.0f);
    }
    ASSERT_EQ(map.shadows.records.Count(), 4u);
    EXPECT_EQ(map.shadows.chunksX, 2u);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(map.shadows.records[k].size, 0u);
        // Each record's cell bits are a slice of one common array: 32 x 32 cells at one bit each
        // make 128 bytes.
        EXPECT_EQ(map.shadows.records[k].cellShadow, map.shadows.cellShadow.Ptr() + 128 * k);
    }
    // Two bits per cell: 64 x 64 / 4 = 1024 bytes.
    EXPECT_EQ(map.cellBits.bytes.Count(), 1024u);
    EXPECT_EQ(map.typeBytes.Count(), 0u);
    EXPECT_EQ(map.typeValues.Count(), 0u);
}

TEST_F(TrnMapGrids, RangesCoverEachChunksWholeWindow) {
    TrnMapCreate(&map, 96, 64);
    // The seed is fixed, so a failure repeats with the same heights.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> h(-3000, 3000);
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 96; ++x)
            TrnMapSetHeight(&map, x, y, h(rng));
    // Chunk (2, 1) is flat at 12.5, its window reaching the extra column and row.
    for (u32 y = 32; y <= 64; ++y)
        for (u32 x = 64; x <= 96; ++x)
            TrnMapSetHeight(&map, x, y, 12.5f);
    // Extremes that only the shared column and row of chunk (0, 0) hold.
    TrnMapSetHeight(&map, 32, 5, 9000.0f);
    TrnMapSetHeight(&map, 7, 32, -9000.0f);
    // Runs after every height is in place, since later writes would not be reflected in ranges
    // already computed.
    TrnMapComputeRanges(&map);

    for (u32 cy = 0; cy < 2; ++cy)
        for (u32 cx = 0; cx < 3; ++cx) {
            // The starting values lie beyond the planted extremes of 9000 either way, so the first
            // vertex replaces both.
            float least = 1e30f, greatest = -1e30f;
            // The limit is inclusive: a window is 33 x 33 vertices and reaches the edge shared
            // with the next chunk.
            for (u32 y = 32 * cy; y <= 32 * cy + 32; ++y)
                for (u32 x = 32 * cx; x <= 32 * cx + 32; ++x) {
                    least = std::min(least, TrnMapHeight(&map, x, y));
                    greatest = std::max(greatest, TrnMapHeight(&map, x, y));
                }
            EXPECT_EQ(map.ranges[cx + 3 * cy].least, least) << cx << "," << cy;
            EXPECT_EQ(map.ranges[cx + 3 * cy].greatest, greatest) << cx << "," << cy;
        }
    // Ranges go row by row with three chunks to a row, so chunk (2, 1) is 2 + 3 * 1 = 5.
    EXPECT_EQ(map.ranges[5].least, 12.5f);
    EXPECT_EQ(map.ranges[5].greatest, 12.5f);
    EXPECT_EQ(map.ranges[0].least, -9000.0f);
    EXPECT_EQ(map.ranges[0].greatest, 9000.0f);
}

TEST_F(TrnMapGrids, TypeTablesAreCopies) {
    TrnMapCreate(&map, 32, 32);
    u32 values[3] = {5, 0x7f, 9};
    TrnMapSetTypeValues(&map, 3, values);
    // Changing the source after the call must not show in the map, which still holds 5.
    values[0] = 1;
    ASSERT_EQ(map.typeValues.Count(), 3u);
    EXPECT_EQ(map.typeValues.Capacity(), 3u);
    EXPECT_EQ(map.typeValues[0], 5u);
    EXPECT_EQ(map.typeValues[2], 9u);
    const u8 bytes[2] = {4, 2};
    TrnMapSetTypeBytes(&map, 2, bytes);
    EXPECT_EQ(map.typeBytes.Count(), 2u);
    EXPECT_EQ(map.typeBytes[1], 2);
    // A count of zero empties the table, and the null source is then allowed.
    TrnMapSetTypeBytes(&map, 0, nullptr);
    EXPECT_EQ(map.typeBytes.Count(), 0u);
    // Taking the source from the table being replaced is fatal.
    EXPECT_DEATH(TrnMapSetTypeValues(&map, 2, map.typeValues.Ptr() + 1), "");
}

TEST_F(TrnMapGrids, CellBitsComeTileByTileIntoRows) {
    TrnMapCreate(&map, 64, 32);
    // The cells need 512 bytes; three more show where reading stops. The i / 256 term in the fill
    // keeps the two tiles apart, because i * 7 alone repeats every 256 bytes and swapped tiles
    // would go unnoticed.
    TrnBytes in(64 * 32 / 4 + 3);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = u8(i * 7 + i / 256);
    const u8* cursor = in.data();
    ASSERT_EQ(TrnMapReadCellBits(&map.cellBits, &cursor, in.data() + in.size()), 1);
    EXPECT_EQ(cursor, in.data() + 512);
    // A map row is 16 bytes, 8 from each tile. Tile 1, row 2, byte 3 is read from 256 + 16 + 3 =
    // 275 and lands at 32 + 8 + 3 = 43.
    for (u32 tile = 0; tile < 2; ++tile)
        for (u32 r = 0; r < 32; ++r)
            for (u32 b = 0; b < 8; ++b)
                ASSERT_EQ(map.cellBits.bytes[r * 16 + tile * 8 + b], in[tile * 256 + r * 8 + b]) << tile << r << b;

    cursor = in.data() + 4;
    // From offset 4 to 515 there are 511 bytes, one short of what is needed.
    EXPECT_EQ(TrnMapReadCellBits(&map.cellBits, &cursor, in.data() + 515), 0);
    EXPECT_EQ(cursor, in.data() + 4);
}

TEST_F(TrnMapGrids, BlankShadowRecordsShareOneImage) {
    TrnMapCreate(&map, 96, 64);
    // A bit pattern is planted so that the default has something to clear.
    map.shadows.cellShadow[5] = 0xFF;
    TrnMapShadowDefault(&map);
    ASSERT_EQ(map.shadows.records.Count(), 6u);
    for (const TrnShadowRecord& r : map.shadows.records) {
        EXPECT_EQ(r.size, TRN_SHADOW_BLANK_SIZE);
        EXPECT_EQ(r.runs, map.shadows.records[0].runs);
    }
    // 544 bytes are two for each of an image's 272 rows, as one run byte covers at most 254 bits.
    // All six records share this one copy.
    EXPECT_EQ(map.shadows.runs.Count(), 544u);
    EXPECT_EQ(map.shadows.cellShadow[5], 0);
    // The filling must be overwritten by decoding, or the comparison with zeros fails.
    TrnBytes image(TRN_SHADOW_IMAGE_BYTES, 0xAA);
    ASSERT_TRUE(TrnMapShadowDecode(&map, 2, 1, image.data()));
    EXPECT_EQ(image, TrnBytes(TRN_SHADOW_IMAGE_BYTES, 0));
    EXPECT_DEATH(TrnMapShadowDecode(&map, 3, 0, image.data()), "");
}

// Records made by the Python builder come back: images, cell bits and the
// bytes written again.
TEST_F(TrnMapGrids, ShadowRecordsFromTheBuilder) {
    TrnScratchFiles files;
    std::string recPath = files.Add("records"), imgPath = files.Add("images");
    ASSERT_EQ(TrnBuilder("shadow-records 6 11 " + recPath + " " + imgPath), 0);
    TrnBytes rec = TrnReadFile(recPath), images = TrnReadFile(imgPath);
    ASSERT_EQ(images.size(), 6u * TRN_SHADOW_IMAGE_BYTES);
    rec.push_back(0xEE);  // what follows the records stays unread

    TrnMapCreate(&map, 96, 64);
    TrnMapShadowDefault(&map);
    const u8* cursor = rec.data();
    ASSERT_EQ(TrnMapShadowRead(&map.shadows, &cursor, rec.data() + rec.size()), 1);
    EXPECT_EQ(cursor, rec.data() + rec.size() - 1);
    // The run store is sized exactly, with no spare room left after the read.
    EXPECT_EQ(map.shadows.runs.Count(), map.shadows.runs.Capacity());

    const u8* at = rec.data();
    for (u32 k = 0; k < 6; ++k) {
        u32 n;
        // The size is copied out bytewise because records have varying lengths and need not start
        // on a multiple of four.
        std::memcpy(&n, at, 4);
        EXPECT_EQ(map.shadows.records[k].size, n);
        EXPECT_EQ(std::memcmp(map.shadows.records[k].cellShadow, at + 4 + n, 128), 0) << k;
        // A record is a 4-byte size, that many run bytes, then 128 bytes of cell bits.
        at += 4 + n + 128;
        // Records without runs (every third) are clear images.
        TrnBytes image(TRN_SHADOW_IMAGE_BYTES, 0xEE);
        EXPECT_TRUE(TrnMapShadowDecode(&map, k % 3, k / 3, image.data())) << k;
        EXPECT_EQ(n == 0, k % 3 == 2) << k;
        EXPECT_EQ(image, TrnBytes(images.begin() + k * TRN_SHADOW_IMAGE_BYTES,
                                  images.begin() + (k + 1) * TRN_SHADOW_IMAGE_BYTES))
            << k;
    }
    TArray<u8> out;
    EXPECT_EQ(TrnMapShadowWrite(&map.shadows, &out), 1);
    // The last byte of rec is the 0xEE added above, not part of any record.
    EXPECT_EQ(TrnBytes(out.begin(), out.end()), TrnBytes(rec.begin(), rec.end() - 1));
}

// A record running past the data or covering more than a whole image fails
// the read; the store and the cursor stay as they were.
TEST_F(TrnMapGrids, BrokenShadowRecordsFailTheReadAndChangeNothing) {
    TrnMapCreate(&map, 64, 32);
    TrnMapShadowDefault(&map);
    // Byte 200 belongs to the second record's cell bits, so a read that stores data before failing
    // would disturb it.
    map.shadows.cellShadow[200] = 0x5A;
    const u8* blank = map.shadows.records[0].runs;

    // The size field is passed separately from the runs, so a record can claim ten run bytes and
    // carry five.
    auto record = [](const TrnBytes& runs, u32 n, u32 cellBytes) {
        TrnBytes r(4);
        std::memcpy(r.data(), &n, 4);
        r.insert(r.end(), runs.begin(), runs.end());
        r.resize(r.size() + cellBytes, 0x33);
        return r;
    };
    auto join = [](TrnBytes a, const TrnBytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Most cases put this valid record first, so the failure comes only after one record has been
    // read.
    const TrnBytes good = record(TrnBytes(10, 0), 10, 128);
    TrnBytes whole(291, 255);  // 73914 bits
    // 291 x 254 = 73914, and 70 more make 73984 = 272 x 272. The last byte of 71 below goes over
    // by a single bit.
    whole.push_back(70);       // 272 x 272 in all
    TrnBytes tooMany = whole;
    tooMany.back() = 71;
    // The successful case has to stay last: it replaces the blank records that the failing cases
    // are compared with.
    struct Case {
        const char* name;
        TrnBytes data;
        int result;
    } cases[] = {
        {"one record of two", good, 0},
        {"size field cut", join(good, TrnBytes(3)), 0},
        {"runs past the data", join(good, record(TrnBytes(5), 10, 0)), 0},
        {"cell bits cut", join(good, record(TrnBytes(10), 10, 127)), 0},
        {"size near 4 GiB", join(good, record({}, 0xFFFFFFFFu, 128)), 0},
        {"runs past a whole image", join(good, record(tooMany, u32(tooMany.size()), 128)), 0},
        {"runs of exactly a whole image", join(good, record(whole, u32(whole.size()), 128)), 1},
    };
    for (const Case& c : cases) {
        const u8* cursor = c.data.data();
        EXPECT_EQ(TrnMapShadowRead(&map.shadows, &cursor, c.data.data() + c.data.size()), c.result) << c.name;
        if (c.result) {
            EXPECT_EQ(cursor, c.data.data() + c.data.size());
            EXPECT_EQ(map.shadows.records[1].size, whole.size());
            TrnBytes image(TRN_SHADOW_IMAGE_BYTES);
            // Reading checks only the total length of the runs; decoding also refuses runs that
            // cross from one row into the next.
            EXPECT_FALSE(TrnMapShadowDecode(&map, 1, 0, image.data()));  // runs across rows
            continue;
        }
        EXPECT_EQ(cursor, c.data.data()) << c.name;
        for (const TrnShadowRecord& r : map.shadows.records) {
            EXPECT_EQ(r.size, TRN_SHADOW_BLANK_SIZE) << c.name;
            EXPECT_EQ(r.runs, blank) << c.name;
        }
        EXPECT_EQ(map.shadows.cellShadow[200], 0x5A) << c.name;
    }
}

}  // namespace
