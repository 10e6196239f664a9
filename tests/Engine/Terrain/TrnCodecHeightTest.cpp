/*
 * Checks the terrain height codec against the Python builder's coder and against a stream
 * assembled bit by bit. Generated grounds go through both encoders, whose bytes must match, and
 * the results through both decoders, whose floats must match bit for bit. The hand-made tile pins
 * down the stream layout without relying on either encoder. The remaining tests cover cut or
 * damaged streams and heights that cannot be encoded, which both coders have to refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Terrain/TrnCodecHeight.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

using Heights = std::vector<float>;

std::string Dims(u32 cellsX, u32 cellsY) {
    return std::to_string(cellsX) + " " + std::to_string(cellsY) + " ";
}

// Tile-major heights of one kind of ground.
Heights MakeHeights(const std::string& kind, u32 cellsX, u32 cellsY, u32 seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    Heights out;
    // Both sides must be multiples of 32, since a remainder is dropped here while the coders are
    // told the full size. x and y count across the whole ground, so shapes continue over tile
    // borders; the first cell of the second tile is at index 1024, not 32.
    for (u32 ty = 0; ty < cellsY / 32; ++ty)
        for (u32 tx = 0; tx < cellsX / 32; ++tx)
            for (u32 r = 0; r < 32; ++r)
                for (u32 c = 0; c < 32; ++c) {
                    float x = float(tx * 32 + c), y = float(ty * 32 + r);
                    // Noisy heights jump between about -3000 and 3001 from cell to cell, cliffs
                    // step between levels near 0, 2500 and 5000, and any other name gives level
                    // ground at -100.
                    if (kind == "smooth")
                        out.push_back(300 * std::sin(x / 17) + 200 * std::cos(y / 11) + 0.25f * x);
                    else if (kind == "noisy")
                        out.push_back(float(i32(rng() % 6001) - 3000) + unit(rng));
                    else if (kind == "cliffs")
                        out.push_back(2500.0f * float((u32(x) / 9 + u32(y) / 13) % 3) - 40 * unit(rng));
                    else
                        out.push_back(-100.0f);
                }
    return out;
}

TrnBytes Encode(const Heights& h, u32 cellsX, u32 cellsY) {
    TArray<u8> out;
    EXPECT_TRUE(TrnCodecHeightEncode(cellsX, cellsY, h.data(), &out));
    return TrnBytes(out.begin(), out.end());
}

// Decoded heights, or none; *used gets the bytes the stream took.
bool Decode(const TrnBytes& s, u32 cellsX, u32 cellsY, Heights* out, u32* used = nullptr) {
    // Cells the decoder fails to write stay NaN, which fails the comparisons made later.
    out->assign(size_t(cellsX) * cellsY, std::numeric_limits<float>::quiet_NaN());
    const u8* cursor = s.data();
    bool ok = TrnCodecHeightDecode(cellsX, cellsY, &cursor, s.data() + s.size(), out->data());
    if (!ok) {
        // A rejected stream must not move the cursor, so *used comes out as 0.
        EXPECT_EQ(cursor, s.data());
    }
    if (used)
        *used = u32(cursor - s.data());
    return ok;
}

// Stricter than comparing floats: 0 and -0 differ here. The size test comes first so that memcmp
// stays inside both arrays.
bool SameBits(const Heights& a, const Heights& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), 4 * a.size()) == 0;
}

// The Python builder's decoding of a stream; false when it rejects it.
bool PythonDecode(const TrnBytes& s, u32 cellsX, u32 cellsY, Heights* out, u32* used) {
    TrnScratchFiles files;
    std::string in = files.Add("stream.bin"), heights = files.Add("heights.f32"), log = files.Add("used.txt");
    TrnWriteFile(in, s.data(), s.size());
    int rc = TrnBuilder("height-decode " + Dims(cellsX, cellsY) + in + " " + heights, log);
    // Exit code 3 means the input was refused. Any other failure, such as a script error, fails
    // the test and does not pass for a refusal.
    EXPECT_TRUE(rc == 0 || rc == 3) << rc;
    if (rc != 0)
        return false;
    TrnBytes raw = TrnReadFile(heights);
    out->resize(raw.size() / 4);
    std::memcpy(out->data(), raw.data(), raw.size());
    TrnBytes text = TrnReadFile(log);
    *used = u32(std::stoul(std::string(text.begin(), text.end())));
    return true;
}

// The Python builder's encoding; false when it rejects the heights.
bool PythonEncode(const Heights& h, u32 cellsX, u32 cellsY, TrnBytes* out) {
    TrnScratchFiles files;
    std::string in = files.Add("heights.f32"), stream = files.Add("stream.bin");
    TrnWriteFile(in, h.data(), 4 * h.size());
    int rc = TrnBuilder("height-encode " + Dims(cellsX, cellsY) + in + " " + stream);
    EXPECT_TRUE(rc == 0 || rc == 3) << rc;
    *out = TrnReadFile(stream);
    return rc == 0;
}

// One tile made by hand: codes 0 (symbol 512, value 0), 10 (513, value 1)
// and 11 (the escape); DC fields of 8 bits over -50, escapes of 12 bits over
// -3000. Block b: b % 3 == 0 all zero with DC 100 + b; 1: X[1] = 1;
// 2: X[4] = 1; block 63 also escapes X[15] = -2995.
TrnBytes HandTile() {
    TrnBits b;
    b.Put(u16(-50), 16);
    // Widths are stored less one: 7 here for 8 bits, 11 below for 12 and 1 for 2.
    b.Put(7, 4);
    b.Put(u16(-3000), 16);
    b.Put(11, 4);
    b.Put(1, 8);  // counts of 2 bits
    // Number of codes of each length from 1 to 18: one of length 1 and two of length 2, which uses
    // up the code space (1/2 + 2/4 = 1).
    for (u32 l = 1; l <= 18; ++l)
        b.Put(l == 1 ? 1 : l == 2 ? 2 : 0, 2);
    // Symbols in code order, 10 bits each; a symbol stands for its value plus 512, apart from the
    // escape 1023.
    for (u32 s : {512, 513, 1023})
        b.Put(s, 10);
    for (u32 block = 0; block < 64; ++block) {
        // The DC is stored as its distance from the base -50: block 3 has DC 103 and stores 153,
        // and a DC of 0 stores 50. The largest, 213 in block 63, still fits 8 bits.
        b.Put(block % 3 == 0 ? 100 + block + 50 : 50, 8);
        for (u32 k = 1; k < 16; ++k) {
            bool one = (block % 3 == 1 && k == 1) || (block % 3 == 2 && k == 4);
            if (block == 63 && k == 15) {
                b.Put(3, 2);
                // 5 above the escape base -3000 gives -2995.
                b.Put(5, 12);
            } else {
                b.Put(one ? 2 : 0, one ? 2 : 1);
            }
        }
    }
    return b.bytes;
}

}  // namespace

TEST(TrnCodecHeight, HandMadeBlocksGiveTheTransformsRows) {
    TrnBytes s = HandTile();
    s.push_back(0xAB);  // the next item of a component
    Heights h;
    u32 used = 0;
    ASSERT_TRUE(Decode(s, 32, 32, &h, &used));
    // The tile's 1641 bits end one bit into byte 206, so the decoder must skip the rest of that
    // byte and stop before the extra one.
    EXPECT_EQ(used, s.size() - 1);
    // Block 63 is left out because its escaped value has no simple expected rows; the Python
    // decoder checks it below.
    for (u32 block = 0; block < 63; ++block) {
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c) {
                // Blocks are 4 by 4 cells, eight to a row of the tile. Block 10 starts at row 4,
                // column 8, index 136, and as 10 % 3 == 1 its rows read -1 -1 1 1.
                float got = h[(block / 8 * 4 + r) * 32 + block % 8 * 4 + c];
                float want = block % 3 == 0 ? float(100 + block)
                             : block % 3 == 1 ? (c < 2 ? -1.0f : 1.0f)
                                              : (r < 2 ? -1.0f : 1.0f);
                ASSERT_EQ(got, want) << "block " << block << " row " << r << " column " << c;
            }
    }
    Heights py;
    u32 pyUsed = 0;
    ASSERT_TRUE(PythonDecode(s, 32, 32, &py, &pyUsed));
    EXPECT_TRUE(SameBits(h, py));  // the escaped block too
    EXPECT_EQ(pyUsed, used);
}

// Seeded grounds through both coders: the two encoders write the same bytes,
// each decoder restores the other's stream exactly, and the decoder's output
// encodes again without loss.
TEST(TrnCodecHeight, RoundTripsAgainstThePythonCoder) {
    struct Case {
        const char* kind;
        u32 cellsX, cellsY;
    } cases[] = {{"smooth", 64, 64}, {"noisy", 64, 32}, {"cliffs", 64, 64}, {"flat", 32, 32}, {"smooth", 96, 64}};
    u32 seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + Dims(c.cellsX, c.cellsY));
        Heights original = MakeHeights(c.kind, c.cellsX, c.cellsY, seed++);
        TrnBytes ours = Encode(original, c.cellsX, c.cellsY);
        TrnBytes theirs;
        ASSERT_TRUE(PythonEncode(original, c.cellsX, c.cellsY, &theirs));
        EXPECT_EQ(ours, theirs);

        Heights mine, py, fromTheirs;
        u32 used = 0, pyUsed = 0;
        ASSERT_TRUE(Decode(ours, c.cellsX, c.cellsY, &mine, &used));
        EXPECT_EQ(used, ours.size());
        ASSERT_TRUE(PythonDecode(ours, c.cellsX, c.cellsY, &py, &pyUsed));
        EXPECT_TRUE(SameBits(mine, py));
        EXPECT_EQ(pyUsed, used);
        ASSERT_TRUE(Decode(theirs, c.cellsX, c.cellsY, &fromTheirs));
        EXPECT_TRUE(SameBits(fromTheirs, py));

        for (size_t i = 0; i < original.size(); ++i)
            ASSERT_LE(std::fabs(mine[i] - original[i]), 4.5f) << i;
        Heights again;
        ASSERT_TRUE(Decode(Encode(mine, c.cellsX, c.cellsY), c.cellsX, c.cellsY, &again));
        EXPECT_TRUE(SameBits(again, mine));
    }
}

TEST(TrnCodecHeight, StreamsThatEndEarlyOrHoldBadTablesFail) {
    TrnBytes whole = Encode(MakeHeights("noisy", 64, 32, 4), 64, 32);
    Heights h;
    // The cuts leave nothing, part of the first tile's opening fields, and two longer pieces.
    for (size_t keep : {size_t(0), size_t(3), whole.size() / 4, whole.size() / 2 + 1}) {
        TrnBytes cut(whole.begin(), whole.begin() + keep);
        EXPECT_FALSE(Decode(cut, 64, 32, &h)) << keep;
        u32 used = 0;
        EXPECT_FALSE(PythonDecode(cut, 64, 32, &h, &used)) << keep;
    }
    // A count width past 32 bits in the second tile's table.
    TrnBytes first = Encode(MakeHeights("smooth", 32, 32, 5), 32, 32);
    TrnBytes bad = first;
    bad.insert(bad.end(), first.begin(), first.end());
    // A tile opens with 16 + 4 + 16 + 4 = 40 bits of bases and widths, so byte 5 holds the count
    // width; 0xFF, stored less one, asks for 256 bits.
    bad[first.size() + 5] = 0xFF;
    EXPECT_FALSE(Decode(bad, 64, 32, &h));
    ASSERT_TRUE(Decode(bad, 32, 32, &h));  // the first tile alone is fine
}

TEST(TrnCodecHeight, EncoderRejectsHeightsTheFieldsCannotCarry) {
    Heights nan = MakeHeights("smooth", 32, 32, 6);
    nan[77] = std::numeric_limits<float>::quiet_NaN();
    Heights wide = MakeHeights("flat", 32, 32, 7);
    // Fills rows 0 to 15, so each 4 by 4 block stays level and only the DCs spread: 150000 against
    // -100 is 150100, more than the 65535 that 16 bits hold.
    for (u32 i = 0; i < 512; ++i)
        wide[i] = 150000.0f;  // offsets over 16 bits in one tile
    Heights deep = MakeHeights("flat", 32, 32, 8);
    for (float& v : deep)
        v = -40000.0f;  // below the 16-bit base
    for (const Heights* h : {&nan, &wide, &deep}) {
        TArray<u8> out;
        // A byte already in the array shows that a failed encode leaves the caller's output
        // unchanged.
        out.Push(0x5A);
        EXPECT_FALSE(TrnCodecHeightEncode(32, 32, h->data(), &out));
        ASSERT_EQ(out.Count(), 1u);
        EXPECT_EQ(out[0], 0x5A);
        TrnBytes py;
        EXPECT_FALSE(PythonEncode(*h, 32, 32, &py));
    }
}
