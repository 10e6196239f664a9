/*
 * Checks the run coder for shadow bitmaps in both directions: fixed rows against hand-written
 * runs, broken runs against the decoder's refusal, random images against the Python coder, and
 * encoding into a short buffer. A row is stored as run lengths that alternate between 0 bits and 1
 * bits, beginning with 0 bits. Encode and Decode wrap the two coder calls for a Shape, and
 * RandomImage supplies the round trip and the short-buffer test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Terrain/TrnCodecShadow.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

// Args ends in a space because RunPython puts the input path straight after it.
struct Shape {
    u32 rowBits, stride, rows;
    std::string Args() const {
        return std::to_string(rowBits) + " " + std::to_string(stride) + " " + std::to_string(rows) + " ";
    }
};
const Shape kChunk{TRN_SHADOW_ROW_BITS, TRN_SHADOW_ROW_STRIDE, TRN_SHADOW_ROWS};

TrnBytes Encode(const TrnBytes& image, const Shape& s) {
    TrnBytes out(100000);
    u32 n = TrnCodecShadowEncode(image.data(), s.rowBits, s.stride, s.rows, out.data(), out.data() + out.size());
    // The encoder returns the size it needs even when the buffer is too small, so a larger count
    // has to fail here; resize would otherwise pad the missing runs with zeros.
    EXPECT_LE(n, out.size());
    out.resize(n);
    return out;
}

bool Decode(const TrnBytes& runs, const Shape& s, TrnBytes* image) {
    // Zero filled like RandomImage's result, so spare bytes that the decoder leaves alone still
    // compare equal, such as the last 5 of an 80-byte row of 600 bits.
    image->assign(size_t(s.stride) * s.rows, 0);
    return TrnCodecShadowDecode(runs.data(), u32(runs.size()), image->data(), s.rowBits, s.stride, s.rows);
}

// Rows of runs drawn from lengths around the run byte's limits; bits past a
// row's width (and the stride's spare bytes) stay 0.
TrnBytes RandomImage(const Shape& s, u32 seed) {
    // The generator's sequence is fixed by the standard and is reduced with % instead of a library
    // distribution, so a seed gives the same image on every platform.
    std::mt19937 rng(seed);
    static const u32 lengths[] = {1, 2, 3, 8, 31, 32, 253, 254, 255, 300, 508, 509, 1000};
    TrnBytes image(size_t(s.stride) * s.rows, 0);
    for (u32 y = 0; y < s.rows; ++y) {
        u32 value = rng() % 2, x = 0;
        while (x < s.rowBits) {
            u32 n = lengths[rng() % std::size(lengths)];
            // Bit 0 of a row is the top bit of its first byte: i = 10 sets 0x20 in byte 1.
            for (u32 i = x; i < s.rowBits && i < x + n; ++i)
                image[y * s.stride + i / 8] |= u8(value << (7 - i % 8));
            x += n;
            value ^= 1;
        }
    }
    return image;
}

TrnBytes RunPython(const std::string& command, const Shape& s, const TrnBytes& in, int* rc) {
    TrnScratchFiles files;
    std::string from = files.Add("in.bin"), to = files.Add("out.bin");
    TrnWriteFile(from, in.data(), in.size());
    *rc = TrnBuilder(command + " " + s.Args() + from + " " + to);
    return TrnReadFile(to);
}

}  // namespace

TEST(TrnCodecShadow, RowsEncodeToTheirRunBytes) {
    struct Case {
        const char* what;
        std::vector<u8> row;  // 34 bytes, repeated for each of 2 rows
        std::vector<u8> runs;  // per row
    } cases[] = {
        {"ones", std::vector<u8>(34, 0xFF), {0, 255, 18}},
        {"zeros", std::vector<u8>(34, 0), {255, 18}},
        {"one then zeros", [] { std::vector<u8> r(34, 0); r[0] = 0x80; return r; }(), {0, 1, 255, 17}},
    };
    // Byte 255 means 254 bits with the run going on, so 255, 18 covers 254 + 18 = 272 bits. A row
    // that starts with a 1 bit needs an empty run of 0 bits first, hence the leading 0.
    for (const Case& c : cases) {
        TrnBytes image;
        for (int i = 0; i < 2; ++i)
            image.insert(image.end(), c.row.begin(), c.row.end());
        TrnBytes want;
        for (int i = 0; i < 2; ++i)
            want.insert(want.end(), c.runs.begin(), c.runs.end());
        EXPECT_EQ(Encode(image, {272, 34, 2}), want) << c.what;
        TrnBytes back;
        ASSERT_TRUE(Decode(want, {272, 34, 2}, &back)) << c.what;
        EXPECT_EQ(back, image) << c.what;
    }

    // A run of exactly 508 bits is 255, 254; rows 600 bits wide.
    TrnBytes wide(2 * 75, 0);
    for (u32 i = 508; i < 600; ++i)
        wide[i / 8] |= u8(0x80 >> i % 8);
    EXPECT_EQ(Encode(wide, {600, 75, 1}), (TrnBytes{255, 254, 92}));

    // A blank chunk is 255, 18 in each of its 272 rows.
    TrnBytes blank = Encode(TrnBytes(TRN_SHADOW_IMAGE_BYTES, 0), kChunk);
    EXPECT_EQ(blank.size(), 544u);
}

TEST(TrnCodecShadow, RunsThatMissTheRowWidthFailTheRow) {
    struct Case {
        const char* what;
        std::vector<u8> runs;
        u32 rows;
        bool ok;
    } cases[] = {
        {"exact", {255, 18, 100, 172}, 2, true},
        {"empty run flips", {0, 255, 18}, 1, true},
        {"overshoot", {255, 19}, 1, false},
        {"255 past the width", {255, 255}, 1, false},
        {"second row short", {255, 18, 255, 10}, 2, false},
        {"no runs", {}, 1, false},
    };
    // In the short case the first row uses up 255, 18 and the second reaches only 254 + 10 = 264
    // of its 272 bits before the runs end.
    for (const Case& c : cases) {
        TrnBytes image;
        EXPECT_EQ(Decode(c.runs, {272, 34, c.rows}, &image), c.ok) << c.what;
    }
    // The rows before a failing one are written; nothing goes past the image.
    TrnBytes image(2 * 34 + 4, 0xEE);
    // Row 0 is all ones; row 1 asks for at least 254 + 254 = 508 bits and fails. Bytes 68 to 71
    // lie behind the two rows and must keep their 0xEE.
    TrnBytes runs = {0, 255, 18, 255, 255};
    EXPECT_FALSE(TrnCodecShadowDecode(runs.data(), u32(runs.size()), image.data(), 272, 34, 2));
    EXPECT_EQ(image[0], 0xFF);
    EXPECT_EQ(image[33], 0xFF);
    EXPECT_EQ(image[68], 0xEE);
}

// Random images of chunk and odd shapes: both coders write the same runs and
// each decoder restores the image from the other's runs.
TEST(TrnCodecShadow, RoundTripsAgainstThePythonCoder) {
    const Shape shapes[] = {kChunk, {13, 3, 40}, {600, 80, 9}};
    u32 seed = 20;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.Args());
        TrnBytes image = RandomImage(s, seed++);
        TrnBytes ours = Encode(image, s);
        int rc = 0;
        EXPECT_EQ(RunPython("shadow-encode", s, image, &rc), ours);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(RunPython("shadow-decode", s, ours, &rc), image);
        EXPECT_EQ(rc, 0);
        TrnBytes back;
        ASSERT_TRUE(Decode(ours, s, &back));
        EXPECT_EQ(back, image);
    }
}

TEST(TrnCodecShadow, EncodingIntoTooLittleRoomKeepsTheCount) {
    TrnBytes image = RandomImage(kChunk, 3);
    TrnBytes whole = Encode(image, kChunk);
    // Makes sure that the 100 bytes offered below really are too few.
    ASSERT_GT(whole.size(), 100u);
    TrnBytes room(100 + 8, 0xEE);
    // The end pointer stops 8 bytes before the buffer does, so a write past it shows up in
    // room[100].
    u32 n = TrnCodecShadowEncode(image.data(), 272, 34, 272, room.data(), room.data() + 100);
    EXPECT_EQ(n, whole.size());
    EXPECT_TRUE(std::equal(room.begin(), room.begin() + 100, whole.begin()));
    EXPECT_EQ(room[100], 0xEE);
}
