/*
 * Checks the readers of the material image format and the tables that turn file values into engine
 * values. Prebuilt images, good ones and ones broken in a single way, go through the header check,
 * the chunk search and the GRMT and GRSN readers; failures are told apart by their reason text.
 * The GRSN reader also needs the texture and transform counts of the material as limits, so the
 * same image can pass or fail depending on them. The conversion tests use plain numbers and need
 * no image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Graphics/GrMatFile.h"

namespace {

// Images written by tools/amat/amat_build.py at build time.
std::vector<u8> Fixture(const char* name) {
    std::ifstream f(std::string(AMAT_FIXTURE_DIR) + "/" + name + ".amat", std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// Makes a null reason comparable and printable, and has EXPECT_EQ compare text instead of pointer
// values.
std::string Str(const char* s) {
    return s ? s : "(null)";
}

}  // namespace

TEST(GrMatFile, HeaderChecks) {
    struct Case {
        const char* fixture;
        const char* reason;
    } cases[] = {
        {"good", nullptr},
        {"short7", "No or insufficient data"},
        {"badsig", "Incorrect signature"},
        {"version3", "Incorrect version"},
    };
    for (const Case& c : cases) {
        std::vector<u8> img = Fixture(c.fixture);
        EXPECT_EQ(Str(GrMatImageCheck(u32(img.size()), img.data())), Str(c.reason)) << c.fixture;
    }
    // An empty image is refused by its size, so a null pointer is fine along with size 0.
    EXPECT_EQ(Str(GrMatImageCheck(0, nullptr)), "No or insufficient data");
}

TEST(GrMatFile, ChunkSearch) {
    std::vector<u8> good = Fixture("good");
    const u32 n = u32(good.size());
    // Unknown chunks are stepped over; every known chunk is found in place.
    const GrMatChunkHeader* dx = GrMatChunkFind(n, good.data(), GR_MAT_CHUNK_DX9S);
    ASSERT_NE(dx, nullptr);
    u32 size;
    const u8* data = GrMatChunkData(n, good.data(), GR_MAT_CHUNK_DX9S, &size);
    ASSERT_EQ(size, 20u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(data[i], i);
    // The payload of 20 bytes ends exactly where the image does, so a chunk that touches the end
    // must still be accepted.
    EXPECT_EQ(data + size, good.data() + n);
    EXPECT_EQ(GrMatChunkFind(n, good.data(), 0x41424344), nullptr);
    // Fewer than 16 bytes hold no chunk.
    EXPECT_EQ(GrMatChunkFind(15, good.data(), GR_MAT_CHUNK_GRMT), nullptr);

    // The last header 4 bytes short ends the search without a match.
    std::vector<u8> cut = Fixture("cut_header");
    EXPECT_EQ(GrMatChunkFind(u32(cut.size()), cut.data(), GR_MAT_CHUNK_GRMT), nullptr);

    // A chunk claiming more than follows is found but has no checked data.
    std::vector<u8> past = Fixture("dx9s_past");
    EXPECT_NE(GrMatChunkFind(u32(past.size()), past.data(), GR_MAT_CHUNK_DX9S), nullptr);
    EXPECT_EQ(GrMatChunkData(u32(past.size()), past.data(), GR_MAT_CHUNK_DX9S, &size), nullptr);
    // size still holds 20 from the good image, so this shows that a refused chunk resets it to 0
    // and leaves no stale length.
    EXPECT_EQ(size, 0u);
}

TEST(GrMatFile, GrmtReader) {
    std::vector<u8> good = Fixture("good");
    GrMatGrmt g{};
    // Starting from a non-null text shows that success clears the reason and doesn't just leave it
    // alone.
    const char* why = "x";
    ASSERT_TRUE(GrMatReadGrmt(u32(good.size()), good.data(), &g, &why));
    EXPECT_EQ(why, nullptr);
    EXPECT_EQ(g.texArrayRange, 2);
    EXPECT_EQ(g.textureCount, 2);
    EXPECT_EQ(g.texTransformRange, 1);
    EXPECT_EQ(g.sortCode, 4);
    EXPECT_EQ(g.fileFlags, 0x80);
    EXPECT_EQ(g.masks[0], 1u);
    EXPECT_EQ(g.masks[1], 3u);
    EXPECT_EQ(g.masks[3], 2u);

    std::vector<u8> t9 = Fixture("texarray9");
    ASSERT_TRUE(GrMatReadGrmt(u32(t9.size()), t9.data(), &g, &why));
    // The reader hands a range of 9 through as it stands; it sets no upper limit of 8 here.
    EXPECT_EQ(g.texArrayRange, 9);

    struct Case {
        const char* fixture;
        const char* reason;
    } bad[] = {
        {"nogrmt", "No GRMT chunk"},
        {"grmt_short", "GRMT chunk too short"},
        {"grmt_past", "GRMT chunk runs past the data"},
        {"short7", "No GRMT chunk"},
    };
    for (const Case& c : bad) {
        std::vector<u8> img = Fixture(c.fixture);
        EXPECT_FALSE(GrMatReadGrmt(u32(img.size()), img.data(), &g, &why)) << c.fixture;
        // An image too small to hold a chunk gets the same reason as one without GRMT, since this
        // reader reports the result of the search and not of the header check.
        EXPECT_EQ(Str(why), c.reason) << c.fixture;
    }
}

TEST(GrMatFile, GrsnReader) {
    GrMatFileStages s{};
    const char* why = "x";
    std::vector<u8> good = Fixture("good");
    // The limits are 2 textures and 1 transform, just enough for this image: its highest slot is 1
    // and its highest transform entry is 0.
    ASSERT_EQ(GrMatReadGrsn(u32(good.size()), good.data(), 2, 1, &s, &why), GR_GRSN_OK);
    ASSERT_EQ(s.count, 2u);
    EXPECT_EQ(s.ops[0], 0u);
    EXPECT_EQ(s.ops[1], 13u);
    EXPECT_EQ(s.coords[1], 1);
    // -1 means the stage has no transform, so it is valid whatever the transform limit is; entry 0
    // already needs a limit of at least 1.
    EXPECT_EQ(s.transforms[0], -1);
    EXPECT_EQ(s.transforms[1], 0);
    EXPECT_EQ(s.flags[0], 0u);
    EXPECT_EQ(s.flags[1], 0xAu);
    EXPECT_EQ(s.slots[1], 1);

    std::vector<u8> c6 = Fixture("code6");
    ASSERT_EQ(GrMatReadGrsn(u32(c6.size()), c6.data(), 1, 0, &s, &why), GR_GRSN_OK);
    // The reader returns converted ops: 7 is what GrMatFileOpToOp makes of file value 6.
    EXPECT_EQ(s.ops[0], 7u);

    std::vector<u8> none = Fixture("texarray9");
    // An image without the table is reported apart from one with a bad table, so a caller can
    // treat the two differently.
    EXPECT_EQ(GrMatReadGrsn(u32(none.size()), none.data(), 1, 0, &s, &why), GR_GRSN_MISSING);

    struct Case {
        const char* fixture;
        u32 textures, transforms;
        const char* reason;
    } bad[] = {
        {"grsn_offset", 2, 1, "GRSN table outside the chunk"},
        {"grsn_negoffset", 2, 1, "GRSN table outside the chunk"},
        {"grsn_count", 2, 1, "GRSN stage count out of range"},
        {"grsn_slot", 2, 1, "GRSN texture slot out of range"},
        {"grsn_transform", 2, 1, "GRSN transform entry out of range"},
        {"grsn_past", 2, 1, "GRSN chunk runs past the data"},
        {"grsn_alphaonly", 2, 1, "GRSN stage flags inconsistent"},
        // The good tables against a material with fewer textures/transforms.
        {"good", 1, 1, "GRSN texture slot out of range"},
        {"good", 2, 0, "GRSN transform entry out of range"},
    };
    // The broken images get the same limits as the good one above, so each is refused for its own
    // table; the two "good" rows fail by lowering one limit instead.
    for (const Case& c : bad) {
        std::vector<u8> img = Fixture(c.fixture);
        EXPECT_EQ(GrMatReadGrsn(u32(img.size()), img.data(), c.textures, c.transforms, &s, &why),
                  GR_GRSN_BAD)
            << c.fixture;
        EXPECT_EQ(Str(why), c.reason) << c.fixture;
    }
}

TEST(GrMatFile, Conversions) {
    struct Pair {
        u32 in, out;
    };
    // The file numbers ops differently from 6 on: 6 to 14 move up by one, 15 fills the gap at 6,
    // and 16 or more falls back to 0. For example, 14 gives 15 and 15 gives 6.
    const Pair ops[] = {{0, 0}, {5, 5}, {6, 7}, {14, 15}, {15, 6}, {16, 0}, {0xFFFFFFFF, 0}};
    for (const Pair& p : ops)
        EXPECT_EQ(GrMatFileOpToOp(p.in), p.out) << p.in;

    // The index is the file's sort code, so code 4 gives order 7 and code 11 gives order 9. Codes
    // past the table give 2, the same as code 1.
    const u32 orders[] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    for (u32 code = 0; code < 12; ++code)
        EXPECT_EQ(GrMatFileSortOrder(code), orders[code]) << code;
    EXPECT_EQ(GrMatFileSortOrder(12), 2u);
    EXPECT_EQ(GrMatFileSortOrder(255), 2u);

    // Combine and operand bits need each other. In the first row 0x1 stays 0x1 and 0x4 becomes
    // 0x8, together 0x9. Two combine bits, or two operands of the same kind, cancel the lot. In
    // the last row 0x9 is joined by 0x200000, 0x40000, 0x20000 and 0x1000.
    const Pair stage[] = {
        {0x1 | 0x4, 0x9},               // add, factor colour
        {0x1 | 0x8, 0x11},              // add, factor alpha
        {0x200000 | 0x10, 0x24},        // double multiply, diffuse colour
        {0x1 | 0x2 | 0x4, 0},           // two combine bits clear all, then operands
        {0x2 | 0x4 | 0x10, 0},          // factor and diffuse colour clear both
        {0x2 | 0x8 | 0x20, 0},          // factor and diffuse alpha clear both
        {0x1, 0},                       // no operand clears the combine bit
        {0x4, 0},                       // no combine bit clears the operand
        {0x1 | 0x4000, 0x8000},         // moved bits stay on their own
        {0x1 | 0x4 | 0x800 | 0x10000 | 0x20000 | 0x100000 | 0x8000 | 0x40000 | 0x80000000,
         0x261009},
    };
    for (const Pair& p : stage)
        EXPECT_EQ(GrMatFileStageFlagsToStageFlags(p.in), p.out) << std::hex << p.in;

    // The mapping isn't one to one: 0x2 and 0x4 end in the same bit, 0x8 sets two bits, and 0x200
    // and above set none.
    const Pair grmt[] = {{0x1, 0x4000},     {0x2, 0x80000},       {0x4, 0x80000},
                         {0x8, 0x300000},   {0x10, 0x40000000},   {0x20, 0x20000},
                         {0x40, 0x100000},  {0x80, 0x4000000},    {0x100, 0x400000},
                         {0x200, 0},        {0xFE00, 0}};
    for (const Pair& p : grmt)
        EXPECT_EQ(GrMatGrmtFlagsToProgramFlags(p.in), p.out) << std::hex << p.in;

    // Bit 0x4 is the default that 0x80 and 0x200000 replace, 0x80 winning when both are set.
    // Likewise 0x400000 gives way to 0x100000 or 0x200000, and 0x10000 gives way to 0x400000 or
    // 0x200000. The rest add up: 0x78 shifted left by two is 0x1E0, and with the default 0x1E4.
    const Pair mat[] = {
        {0, 0x4},
        {0x1, 0x6},
        {0x78, 0x1E4},
        {0x80, 0x10},
        {0x200000, 0x8},
        {0x80 | 0x200000, 0x10},
        {0x100000, 0x800004},
        {0x400000, 0x2000004},
        {0x400000 | 0x100000, 0x800004},
        {0x400000 | 0x200000, 0x8},
        {0x10000, 0x10004},
        {0x10000 | 0x400000, 0x2000004},
        {0x10000 | 0x200000, 0x8},
        {0x1000000 | 0x800000, 0xA0004},
        {0x400, 0x20000804},
        {0x8000, 0x20008004},
        {0x2 | 0x2000 | 0x4000, 0x4},
    };
    for (const Pair& p : mat)
        EXPECT_EQ(GrMatFlagsToProgramFlags(p.in), p.out) << std::hex << p.in;

    // Unlike the material flags above, these have no default bit, and 0x4000 counts here though it
    // is ignored there. The last row is the plain sum: 0x10, 0x2, 0x100, 0x80 and 0x1000 make
    // 0x1192.
    const Pair file[] = {{0x80, 0x10}, {0x1, 0x2}, {0x40, 0x100}, {0x20, 0x80},
                         {0x4000, 0x1000}, {0x2 | 0x2000, 0}, {0x80 | 0x1 | 0x40 | 0x20 | 0x4000, 0x1192}};
    for (const Pair& p : file)
        EXPECT_EQ(GrMatFileFlagsToProgramFlags(p.in), p.out) << std::hex << p.in;
}
