/*
 * Checks the ATEX and ATTX texture coding by writing images to bytes, reading them back, and
 * comparing blocks, decoded pixels or exact words of the file. The tests start from noise and
 * overwrite chosen blocks so that a certain coding pass applies. The written string is then read
 * back or inspected by offset: a 12-byte header, then for a level a chunk holding its size, its
 * code bits and its data. Reading runs the recogniser first, since the reader needs the format,
 * size and level count it finds. The last tests drive GrImageLoadAtex, which expands a one-level
 * file to a full chain, in one call or in steps.
 */
#include <gtest/gtest.h>

#include "Engine/Image/ImgAtex.h"
#include "Engine/Image/ImgScale.h"
#include "Engine/Image/ImgDxt.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

class ImgAtexTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

// Block n starts at word 4 * n in a 16-byte format and at word 2 * n in DXT1, whose blocks have 8
// bytes. The pointer looks into the holder's memory, so writes through it change the image.
u32* Words(const ImgHolder& h, u32 level = 0) {
    return reinterpret_cast<u32*>(h.px[level]);
}

// A refusal by the writer comes back as an empty string, which a test can tell from a file because
// a file has at least its header.
std::string Write(const ImgHolder& h, u32 magic = IMG_ATEX_MAGIC) {
    ImgByteArray out;
    if (!ImgAtexWriteCommon(h.px, h.fmt, h.size, h.levels, magic, &out))
        return {};
    return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
}

// The holder is returned early, before any level memory is created, when the recogniser refuses
// the bytes. Otherwise ok carries the reader's own result, so callers check it before they compare
// levels.
ImgHolder Read(const std::string& file) {
    ImgHolder h;
    u32 levels = 0;
    const u8* d = reinterpret_cast<const u8*>(file.data());
    if (!ImgAtexRecognise(d, u32(file.size()), &h.fmt, &h.size, &levels))
        return h;
    h.px = ImgMemCreate(h.fmt, h.size, 0, nullptr);
    h.levels = levels;
    h.ok = ImgAtexRead(d, u32(file.size()), h.fmt, h.size, levels, h.px, nullptr);
    return h;
}

TEST_F(ImgAtexTest, RoundTripsEveryFormatAndLevel) {
    for (ImgPixelFormat f = IMG_FMT_DXT1; f <= IMG_FMT_DXTN; ++f) {
        SCOPED_TRACE(f);
        ImgHolder src = ImgNoise(f, {16, 4}, 20 + f, 0);
        // Words per block: 2 for 8-byte blocks, 4 for 16-byte ones.
        u32 wpb = u32(ImgCalcFormatLevelBytes(f, {4, 4}, 0) / 4);
        bool interp = f >= IMG_FMT_DXT4 && f != IMG_FMT_DXTN;
        // Block 0 in the forms the passes reproduce exactly: a constant first
        // slot, and a transparent (DXT1) or solid white colour slot.
        for (u32 l = 0; l < src.levels; ++l) {
            u32* w = Words(src, l);
            if (f == IMG_FMT_DXT1) {
                // The low half, 0xFFFE, is the first endpoint and 0xFFFF the second. First <=
                // second selects the DXT1 mode in which index 3 is transparent, and the all-ones
                // index word gives that index to the 16 pixels.
                w[0] = 0xFFFFFFFE;
                w[1] = 0xFFFFFFFF;
                continue;
            }
            // Interpolated alpha keeps two endpoint bytes and 48 index bits: 0x33, 0x33 and zero
            // indices make one constant value. Explicit alpha keeps 16 nibbles, here 2 in each.
            w[0] = interp ? 0x3333 : 0x22222222;
            w[1] = interp ? 0 : 0x22222222;
            // An 8-byte block has no second slot; writing at w + 2 there would hit the next block,
            // or run past a level that has one block.
            if (wpb == 4)
                ImgDxtSolidColorBlock(w + 2, 0xFFFFFFFF, 0);
        }
        std::string file = Write(src);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.substr(0, 4), "ATEX");
        ImgHolder back = Read(file);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.fmt, f);
        EXPECT_EQ(back.levels, src.levels);
        for (u32 l = 0; l < src.levels; ++l)
            EXPECT_EQ(back.Bytes(l), src.Bytes(l)) << l;
        // The front end reads it by content.
        ImgHolder loaded = ImgLoadBytes(ImgEncode(u"t.ATEX", src));
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.Bytes(2), src.Bytes(2));
    }
    // A format without blocks is refused by the writer.
    EXPECT_TRUE(Write(ImgNoise(IMG_FMT_ARGB8888, {4, 4}, 1)).empty());
}

TEST_F(ImgAtexTest, UncodedLevelIsTheRawBlocks) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT5, {8, 4}, 3, 1);
    std::string file = Write(src);
    ASSERT_EQ(file.size(), 12u + 8 + 32);
    // The string needs its explicit length because it holds zero bytes: width 8 and height 4
    // follow the format code as 16-bit little-endian values.
    EXPECT_EQ(file.substr(4, 8), std::string("DXT5\x08\0\x04\0", 8));
    // The chunk size counts its own 8-byte head: 8 + 2 blocks * 16 = 40. The next word, the code
    // bits, is 0 when no pass was used.
    EXPECT_EQ(ImgRd32(file, 12), 40u);
    EXPECT_EQ(ImgRd32(file, 16), 0u);
    const u32* w = Words(src);
    // Even without a pass the words are regrouped: the first slots of both blocks, then word 2 of
    // each block, then word 3 of each.
    u32 want[] = {w[0], w[1], w[4], w[5], w[2], w[6], w[3], w[7]};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(ImgRd32(file, 20 + 4 * i), want[i]) << i;
}

TEST_F(ImgAtexTest, TransparentDxt1IsOnlyRunCodes) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT1, {32, 32}, 4, 1);
    for (u32 n = 0; n < 64; ++n) {
        Words(src)[2 * n] = n | (n + 1) << 16;  // c0 <= c1, any endpoints
        Words(src)[2 * n + 1] = 0xFFFFFFFF;
    }
    std::string file = Write(src);
    // Runs 18, 18, 18, 10: (01 1) x 3 then 000111 1, padded to one word.
    ASSERT_EQ(file.size(), 12u + 8 + 4);
    EXPECT_EQ(ImgRd32(file, 16), 1u);
    // Codes fill a word from its top bit: 3 * 3 + 7 = 16 bits, so the lower half is padding. The
    // runs cover 18 * 3 + 10 = 64 blocks.
    EXPECT_EQ(ImgRd32(file, 20), 0b0110110110001111u << 16);
    ImgHolder back = Read(file);
    ASSERT_TRUE(back.ok);
    for (u32 n = 0; n < 64; ++n) {
        // The source endpoints n and n + 1 are not stored, so the blocks come back in one fixed
        // transparent form. Comparing with the source bytes would fail here.
        ASSERT_EQ(Words(back)[2 * n], 0xFFFFFFFEu);
        ASSERT_EQ(Words(back)[2 * n + 1], 0xFFFFFFFFu);
    }
}

TEST_F(ImgAtexTest, ExplicitAlphaTieAndLongRuns) {
    // Values 5, 7, 7, 5: 7 reaches the top count first.
    ImgHolder src = ImgNoise(IMG_FMT_DXT3, {8, 8}, 5, 1);
    u32 v[] = {5, 7, 7, 5};
    // Multiplying by 0x11111111 repeats the nibble, so 5 gives 0x55555555 and a block's 16 alpha
    // values are equal.
    for (u32 n = 0; n < 4; ++n)
        Words(src)[4 * n] = Words(src)[4 * n + 1] = v[n] * 0x11111111u;
    std::string file = Write(src);
    EXPECT_EQ(ImgRd32(file, 16), 2u);
    // The constant alpha sits in the top four bits of the data. Both values occur twice, but 7
    // gets its second hit at block 2 and 5 only at block 3, so a tie goes to the earlier one.
    EXPECT_EQ(ImgRd32(file, 20) >> 28, 7u);
    EXPECT_EQ(Read(file).Bytes(), src.Bytes());

    // 40 equal zero-alpha blocks then noise: runs of 18, 18 and 4.
    ImgHolder wide = ImgNoise(IMG_FMT_DXT3, {256, 4}, 6, 1);
    // The image has 64 blocks, which leaves 24 of noise after the run.
    for (u32 n = 0; n < 40; ++n)
        Words(wide)[4 * n] = Words(wide)[4 * n + 1] = 0;
    file = Write(wide);
    EXPECT_EQ(ImgRd32(file, 16) & 2, 2u);
    // header 0000, 01 10, 01 10, 001101 10
    EXPECT_EQ(ImgRd32(file, 20) >> 12, 0b00000110011000110110u);
    EXPECT_EQ(Read(file).Bytes(), wide.Bytes());
}

TEST_F(ImgAtexTest, SolidColourBlocksDecodeToTheHeaderColour) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT1, {16, 16}, 7, 1);
    // Every second block of the 16 is solid, so coded and raw blocks alternate.
    for (u32 n = 0; n < 16; n += 2)
        ImgDxtSolidColorBlock(Words(src) + 2 * n, 0xFF336699u, 1);
    std::string file = Write(src);
    EXPECT_EQ(ImgRd32(file, 16), 8u);
    ImgHolder back = Read(file);
    ASSERT_TRUE(back.ok);
    // Decoded pixels are compared, not bytes, and against the source blocks rather than
    // 0xFF336699, so the rounding of that colour to block endpoints is on both sides.
    std::vector<u32> a = ImgToArgb(src), b = ImgToArgb(back);
    EXPECT_EQ(a, b);
}

TEST_F(ImgAtexTest, AttxMirrorsTileBorders) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT3, {256, 256}, 8, 1);
    std::string attx = Write(src, IMG_ATTX_MAGIC);
    EXPECT_EQ(attx.substr(0, 4), "ATTX");
    EXPECT_EQ(ImgRd32(attx, 16) & 0x10, 0x10u);
    ImgHolder back = Read(attx);
    ASSERT_TRUE(back.ok);
    std::vector<u32> in = ImgToArgb(src), out = ImgToArgb(back);
    // Tiles are 128 pixels wide with a border of 8, which leaves 8..119 as the inner part.
    auto inner = [](u32 v) { return v % 128 >= 8 && v % 128 < 120; };
    auto mirror = [](u32 v) {
        u32 t = v % 128, base = v - t;
        // Reflects a border pixel about the edge of the inner part: 0 maps to 15, 7 to 8, 120 to
        // 119 and 127 to 112. For v = 130, t is 2 and the result is 128 + 13 = 141.
        return base + (t < 8 ? 15 - t : t >= 120 ? 239 - t : t);
    };
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            // Inner pixels must survive unchanged. Border pixels are checked against the output
            // itself, since their source values are not kept; in a corner both coordinates are
            // reflected.
            if (inner(x) && inner(y))
                ASSERT_EQ(out[y * 256 + x], in[y * 256 + x]) << x << "," << y;
            else
                ASSERT_EQ(out[y * 256 + x], out[mirror(y) * 256 + mirror(x)]) << x << "," << y;
        }

    // Other sizes and formats: ATTX is ATEX under another name.
    for (ImgPixelFormat f : {IMG_FMT_DXT3, IMG_FMT_DXT1}) {
        // Each case departs from the mirrored one in one respect, the size or the format. Past the
        // four magic bytes the two files must then be equal.
        ImgHolder other = ImgNoise(f, f == IMG_FMT_DXT3 ? ImgSize{512, 512} : ImgSize{256, 256}, 9, 0);
        std::string a = Write(other, IMG_ATTX_MAGIC), b = Write(other);
        EXPECT_EQ(a.substr(4), b.substr(4));
    }
}

TEST_F(ImgAtexTest, RecogniserAndShortChunks) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT1, {4, 4}, 10, 0);
    std::string file = Write(src);
    ImgPixelFormat f;
    ImgSize s;
    u32 levels;
    auto recognise = [&](const std::string& d) {
        return ImgAtexRecognise(reinterpret_cast<const u8*>(d.data()), u32(d.size()), &f, &s, &levels);
    };
    ASSERT_TRUE(recognise(file));
    EXPECT_EQ(levels, 3u);
    // Chunks beyond the size's chain are ignored.
    EXPECT_TRUE(recognise(file + file.substr(12, 16)));
    EXPECT_EQ(levels, 3u);
    // In order: too short for a header and one chunk head, wrong magic, unknown format code, last
    // chunk cut by a byte, chunk of 8 bytes with no data, code bit 0x20, width 0.
    std::string bad[] = {
        file.substr(0, 19),
        "ATEY" + file.substr(4),
        file.substr(0, 4) + "DXT9" + file.substr(8),
        file.substr(0, file.size() - 1),
        file.substr(0, 12) + std::string("\x08\0\0\0\0\0\0\0", 8) + file.substr(20),
        file.substr(0, 16) + std::string("\x20\0\0\0", 4) + file.substr(20),
        file.substr(0, 8) + std::string("\0\0\x04\0", 4) + file.substr(12),
    };
    for (const std::string& d : bad)
        EXPECT_FALSE(recognise(d));
    // A file that stops inside a chunk header is refused too.
    std::string cut = file.substr(0, 12 + 16) + std::string("\x10\0\0", 3);
    EXPECT_FALSE(recognise(cut));

    // Chunks of 9 to 11 bytes hold no whole word: the block reads as zeros.
    for (u32 size : {9u, 10u, 11u}) {
        // The size byte and the zeros after it form the 4-byte size, empty code bits and 1 to 3
        // data bytes. Setting the dimensions to 1 x 1 makes this one chunk the whole chain.
        std::string tiny = file.substr(0, 12) + std::string(1, char(size)) + std::string(size - 1, '\0');
        tiny[8] = 1;
        tiny[10] = 1;
        ImgHolder h = Read(tiny);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.Bytes(), std::string(8, '\0'));
    }
}

}  // namespace

namespace {

// Needs block-format writing (ARGB 8888 to DXT), which the converter
// registry still refuses; enable once it lands.
TEST_F(ImgAtexTest, BloatExpandsOneLevelStepByStep) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT5, {16, 16}, 11, 1);
    std::string one = Write(src);
    ImgByteArray direct;
    // Without a state pointer the work is finished in a single call, which gives the reference for
    // the stepped run.
    ASSERT_TRUE(GrImageLoadAtex(u32(one.size()), one.data(), &direct, nullptr));

    ImgAtexBloatState* holder = nullptr;
    ImgByteArray stepped;
    u32 calls = 0, result = 1;
    do {
        result = GrImageLoadAtex(u32(one.size()), one.data(), &stepped, &holder);
        // A null holder marks the end of the work; the limit of 100 keeps a stepper that never
        // finishes from hanging the test.
        ++calls;
    } while (holder && calls < 100);
    EXPECT_TRUE(result);
    // Decode, working image, four generated and four converted levels, save.
    EXPECT_EQ(calls, 11u);
    ASSERT_EQ(stepped.Count(), direct.Count());
    EXPECT_EQ(MemCompare(stepped.Ptr(), direct.Ptr(), direct.Count()), 0);

    ImgHolder full = Read(std::string(reinterpret_cast<const char*>(direct.Ptr()), direct.Count()));
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.levels, 5u);
    EXPECT_EQ(full.Bytes(0), src.Bytes(0));
    // Level 1 is the cubic reduction of level 0, encoded again.
    std::vector<u32> top = ImgToArgb(src), half(64);
    ImgScale(half.data(), {8, 8}, top.data(), {16, 16}, 1.0f);
    ImgLevelTable argb[2] = {reinterpret_cast<u8*>(half.data()), nullptr};
    // The noise serves only as allocated DXT5 memory; the conversion below overwrites it.
    ImgHolder want = ImgNoise(IMG_FMT_DXT5, {8, 8}, 0, 1);
    GrImageBlt(want.px, nullptr, IMG_FMT_DXT5, argb, nullptr, IMG_FMT_ARGB8888, {8, 8}, 1, 0);
    EXPECT_EQ(full.Bytes(1), want.Bytes(0));
}

TEST_F(ImgAtexTest, BloatRefusesWhatIsNotAOneLevelAtex) {
    ImgHolder src = ImgNoise(IMG_FMT_DXT5, {16, 16}, 11, 1);
    ImgAtexBloatState* holder = nullptr;
    ImgByteArray stepped;
    // More than one level in a download is refused, and everything is freed.
    std::string two = Write(ImgNoise(IMG_FMT_DXT5, {16, 16}, 12, 2));
    EXPECT_FALSE(GrImageLoadAtex(u32(two.size()), two.data(), &stepped, &holder));
    EXPECT_EQ(holder, nullptr);
    // The content could be read as an image, but the loader does not take the ATTX magic.
    std::string attx = Write(src, IMG_ATTX_MAGIC);
    EXPECT_FALSE(GrImageLoadAtex(u32(attx.size()), attx.data(), &stepped, nullptr));
    EXPECT_FALSE(GrImageLoadAtex(3, "ATE", &stepped, nullptr));
}

}  // namespace
