// Terrain layer files: bloat, trailer, fallback and the composed tile image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

// A file that can't be opened gives an empty vector rather than an error.
TrnBytes Fixture(const char* name) {
    std::string path = TRN_FIXTURE_DIR;
    path += '/';
    path += name;
    return TrnReadFile(path);
}

// Ties the record's release to scope, so its images are freed even when an ASSERT leaves the test
// early.
struct Record {
    TrnTexFileRecord r;
    explicit Record(const char16_t* name = u"layer") { TrnTexFileRecordInit(&r, name); }
    ~Record() { TrnTexFileRecordRelease(&r); }
};

// Recognises the fallback images by samples: the colour, and the first block of low level 3 and of
// main levels 0 and 8. The white block has eight bytes of full alpha, two white end colours and
// zero indices. Both images must be present, since their pointers are followed unchecked.
bool IsWhite(const TrnTexFileRecord& r) {
    static const u8 white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    return r.colour == 0xFFFF && std::memcmp(r.low[3], white, 16) == 0 &&
           std::memcmp(r.main[0], white, 16) == 0 && std::memcmp(r.main[8], white, 16) == 0;
}

// A DXT3 block with every alpha and index field numbered, to follow a turn.
std::vector<u8> Block(u32 seed) {
    std::vector<u8> b(16);
    for (u32 i = 0; i < 16; ++i)
        b[i] = u8(seed * 31 + i * 17);
    return b;
}
// DXT3 keeps alpha in the first eight bytes, 16 bits a row and 4 bits a texel, with the leftmost
// texel in the low bits.
u32 Alpha(const u8* b, u32 x, u32 y) {
    return (ImgFileRd16(b + y * 2) >> (x * 4)) & 15;
}
// The colour indices fill bytes 12 to 15, one byte a row and two bits a texel, leftmost lowest.
u32 Index(const u8* b, u32 x, u32 y) {
    return (b[12 + y] >> (x * 2)) & 3;
}

// The blit's converter table is registered at start-up by the program.
class TrnTexFile : public testing::Test {
protected:
    void SetUp() override {
        ImgConvRegisterAll();
        OsTestInit();
    }
};

}  // namespace

// Indices 0 and 1 pick the end colours; 2 and 3 lie a third and two thirds of the way from c0 to
// c1. For red and blue, index 2 gives (170, 0, 85), packed to 5-6-5 as 21 << 11 | 0 << 5 | 10 =
// 0xA80A.
TEST_F(TrnTexFile, ColourOfTheFirstTexel) {
    struct Case {
        u16 c0, c1;
        u8 index;
        u16 want;
    };
    const Case cases[] = {
        {0xF800, 0x001F, 2, 0xA80A},  // (170, 0, 85)
        {0xF800, 0x001F, 0, 0xF800},
        {0xF800, 0x001F, 1, 0x001F},
        {0xFFFF, 0x0000, 3, 0x52AA},  // (85, 85, 85)
        {0x07E0, 0x0000, 2, 0x0540},  // g 170
    };
    for (const Case& c : cases) {
        u8 block[16] = {};
        ImgFileWr16(block + 8, c.c0);
        ImgFileWr16(block + 10, c.c1);
        // The first texel owns the low two bits. The other three of its row get index 3, so
        // reading the wrong one shows up in the cases with another index.
        block[12] = u8(0xFC | c.index);
        EXPECT_EQ(TrnTexFileBlockColour(block), c.want) << c.c0 << " " << c.c1 << " " << int(c.index);
    }
}

TEST_F(TrnTexFile, TurnAndTileOrder) {
    // 4 x 4 blocks: quadrants of 2 x 2; every block turned, quadrants kept.
    const u32 side = 4;
    std::vector<u8> level, turned;
    for (u32 i = 0; i < side * side; ++i) {
        std::vector<u8> b = Block(i);
        level.insert(level.end(), b.begin(), b.end());
    }
    turned = level;
    TrnTexFileTurnQuadrants(turned.data(), side);
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            // Finds the source block by mirroring inside the 2 x 2 quadrant: 0 and 1 swap, and so
            // do 2 and 3. Block (0, 0) comes from (1, 1), and (2, 3) from (3, 2).
            const u32 sy = (y / 2) * 2 + 1 - y % 2, sx = (x / 2) * 2 + 1 - x % 2;
            const u8* in = level.data() + (sy * side + sx) * 16;
            const u8* out = turned.data() + (y * side + x) * 16;
            EXPECT_EQ(0, std::memcmp(in + 8, out + 8, 4));  // colours kept
            for (u32 ty = 0; ty < 4; ++ty)
                for (u32 tx = 0; tx < 4; ++tx) {
                    // The texels inside a block turn as well, so (0, 0) comes from (3, 3); moving
                    // whole blocks alone would fail here.
                    EXPECT_EQ(Alpha(out, tx, ty), Alpha(in, 3 - tx, 3 - ty));
                    EXPECT_EQ(Index(out, tx, ty), Index(in, 3 - tx, 3 - ty));
                }
        }
    // Turning twice gives the level back.
    TrnTexFileTurnQuadrants(turned.data(), side);
    EXPECT_EQ(turned, level);

    // 8 x 8 blocks in tiles of 2 x 2: block (x, y) lands in tile (x/2, y/2).
    std::vector<u8> big(8 * 8 * 16);
    // Blocks move whole, so numbering the first byte of each is enough to follow them.
    for (u32 i = 0; i < 64; ++i)
        big[i * 16] = u8(i);
    TrnTexFileTileMajor(big.data(), 8);
    for (u32 at = 0; at < 64; ++at) {
        const u32 tile = at / 4, inner = at % 4;
        // Inverts the tile order. Position 6 is tile 1, inner 2, which is block (2, 1) and must
        // hold 1 * 8 + 2 = 10.
        const u32 x = (tile % 4) * 2 + inner % 2, y = (tile / 4) * 2 + inner / 2;
        EXPECT_EQ(big[at * 16], y * 8 + x) << at;
    }
}

// Takes the bloated file apart from its end: the 12-byte footer gives the length of the leading
// ATTX image, and what lies between the two is a chunked file holding the low image and the
// colour.
TEST_F(TrnTexFile, BloatWritesTheTrailerAndFooter) {
    const TrnBytes src = Fixture("layer-red-blue.dds");
    ASSERT_FALSE(src.empty());
    TArray<u8> out;
    ASSERT_TRUE(TrnTexFileBloat(src.data(), u32(src.size()), &out));
    ASSERT_TRUE(TrnTexFileIsBloated(out.Ptr(), out.Count()));
    TrnTexFileFooter footer;
    // Copied out because the footer may start at an address not aligned for its type.
    std::memcpy(&footer, out.Ptr() + out.Count() - 12, 12);
    EXPECT_EQ(footer.zero, 0u);
    EXPECT_EQ(footer.tag, 0x41545458u);

    // The first word is the ATTX part's length: that part alone decodes as
    // the whole main image, and the chunked file starts right after it.
    ASSERT_LT(footer.attxBytes, out.Count());
    EXPECT_EQ(0, std::memcmp(out.Ptr(), "ATTX", 4));
    ImgLevelTable* px = nullptr;
    ImgPixelFormat fmt{};
    ImgSize size{};
    u32 levels = 0;
    ASSERT_TRUE(GrImageLoad(footer.attxBytes, out.Ptr(), &px, nullptr, &fmt, &size, &levels));
    EXPECT_EQ(fmt, IMG_FMT_DXT3);
    EXPECT_EQ(size.width, 256u);
    // A 256-texel image halves down to 1 in nine levels, so px[8] below is the last.
    EXPECT_EQ(levels, 9u);
    // The colour comes from the rebuilt last level.
    const u16 wantColour = TrnTexFileBlockColour(px[8]);
    // px is reused for the low image, so the main image is freed here, after its colour has been
    // taken.
    GrImageFree(px);
    const u32 riffBytes = out.Count() - 12 - footer.attxBytes;
    EXPECT_EQ(RiffGetVersion(riffBytes, out.Ptr() + footer.attxBytes), 7u);
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, riffBytes, out.Ptr() + footer.attxBytes);
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(RiffGetTotal(riff), riffBytes);
    u32 n = 0;
    // Chunk 2 is the 16-bit colour; chunk 1 is the low image as a complete DDS file, 128 texels
    // wide with four levels, down to 16.
    const u8* colour = RiffChunkLock(riff, 2, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ImgFileRd16(colour), wantColour);
    RiffChunkUnlock(riff, 2);
    const u8* low = RiffChunkLock(riff, 1, &n);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(0, std::memcmp(low, "DDS ", 4));
    ASSERT_TRUE(GrImageLoad(n, low, &px, nullptr, &fmt, &size, &levels));
    EXPECT_EQ(fmt, IMG_FMT_DXT3);
    EXPECT_EQ(size.width, 128u);
    EXPECT_EQ(levels, 4u);
    GrImageFree(px);
    RiffChunkUnlock(riff, 1);
    RiffClose(riff);

    // Reading the bloated bytes gives the same images.
    Record rec;
    ASSERT_EQ(TrnTexFileRead(&rec.r, out.Ptr(), out.Count()), 1);
    EXPECT_EQ(rec.r.colour, wantColour);
}

// Rebuilds the expected tiles from the mask table. The low two bits of an entry choose a quadrant
// of the main image's third level, a flag asks for the turned copy, and a negative second entry
// means there is no second shape.
TEST_F(TrnTexFile, LowImageTilesFollowTheMaskTable) {
    const TrnBytes src = Fixture("layer-a.dds");
    TArray<u8> out;
    ASSERT_TRUE(TrnTexFileBloat(src.data(), u32(src.size()), &out));
    Record rec;
    ASSERT_EQ(TrnTexFileRead(&rec.r, out.Ptr(), out.Count()), 1);
    // The third level of the main image, plain and turned.
    std::vector<u8> plain(rec.r.main[2], rec.r.main[2] + 16 * 16 * 16), turned = plain;
    TrnTexFileTurnQuadrants(turned.data(), 16);
    for (u32 k = 0; k < 16; ++k) {
        // Level 0 tile k: 8 x 8 blocks, stored together.
        const u8* tile = rec.r.low[0] + k * 64 * 16;
        const i32 first = kTrnTexMaskTable[k][0];
        const u32 q = u32(first) & 3;
        const std::vector<u8>& from = (first & TRN_TEXFILE_TURNED) ? turned : plain;
        u32 same = 0;
        for (u32 by = 0; by < 8; ++by)
            for (u32 bx = 0; bx < 8; ++bx) {
                // Bit 1 of q picks the lower half and bit 0 the right one: quadrant 3 starts at
                // block 8 * 16 + 8 = 136.
                const u32 src = ((q >> 1) * 8 + by) * 16 + (q & 1) * 8 + bx;
                same += std::memcmp(tile + (by * 8 + bx) * 16, from.data() + src * 16, 16) == 0;
            }
        // A single shape is copied block for block; a second one blends over it.
        if (kTrnTexMaskTable[k][1] < 0)
            EXPECT_EQ(same, 64u) << k;
        else
            EXPECT_LT(same, 64u) << k;
    }
}

// Pillow reads the trailer's low image as a standard DDS file: its
// single-shape tiles are the main image's quadrants texel for texel, its
// two-shape tiles the second laid over the first.
TEST_F(TrnTexFile, TrailerLowImageReadsWithPillow) {
    const TrnBytes src = Fixture("layer-a.dds");
    TArray<u8> out;
    ASSERT_TRUE(TrnTexFileBloat(src.data(), u32(src.size()), &out));
    Record rec;
    ASSERT_EQ(TrnTexFileRead(&rec.r, out.Ptr(), out.Count()), 1);
    TrnTexFileFooter footer;
    std::memcpy(&footer, out.Ptr() + out.Count() - 12, 12);
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, out.Count() - 12 - footer.attxBytes, out.Ptr() + footer.attxBytes);
    ASSERT_NE(riff, nullptr);
    u32 n = 0;
    const u8* low = RiffChunkLock(riff, 1, &n);
    ASSERT_NE(low, nullptr);
    TrnScratchFiles files;
    const std::string dds = files.Add("low.dds"), level2 = files.Add("level2.bin");
    // Written out before the unlock, while the pointer into the chunk is still valid.
    TrnWriteFile(dds, low, n);
    RiffChunkUnlock(riff, 1);
    RiffClose(riff);
    TrnWriteFile(level2, rec.r.main[2], 16 * 16 * 16);
    // Flattens the table to 32 comma-separated numbers, two per tile in tile order, so the script
    // follows the same table as the code; it reports a match with exit code 0.
    std::string masks;
    for (u32 k = 0; k < 16; ++k)
        for (u32 s = 0; s < 2; ++s)
            masks += (masks.empty() ? "" : ",") + std::to_string(kTrnTexMaskTable[k][s]);
    const std::string cmd = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Terrain/texfile_ref.py " +
                            dds + " " + level2 + " " + masks;
    EXPECT_EQ(TestPyRun(cmd), 0);
}

// A refused source must leave the output empty, and loading without a file must still fill the
// record with white images and return 0.
TEST_F(TrnTexFile, RefusedSourcesFallBackToWhite) {
    for (const char* name : {"layer-512.dds", "layer-64.dds"}) {
        const TrnBytes src = Fixture(name);
        ASSERT_FALSE(src.empty());
        TArray<u8> out;
        EXPECT_FALSE(TrnTexFileBloat(src.data(), u32(src.size()), &out)) << name;
        EXPECT_EQ(out.Count(), 0u);
    }
    // A single-level source gets its chain built.
    const TrnBytes one = Fixture("layer-one-level.dds");
    TArray<u8> out;
    EXPECT_TRUE(TrnTexFileBloat(one.data(), u32(one.size()), &out));

    Record rec;
    EXPECT_EQ(TrnTexFileLoad(&rec.r, nullptr), 0u);
    EXPECT_TRUE(IsWhite(rec.r));
}

// Loads each file twice through the same path. A good source is rewritten in the first round, so
// the second finds the trailer; a refused one stays as it was and goes through the failed attempt
// again.
TEST_F(TrnTexFile, LoadBloatsOnceThenReadsTheTrailerSilently) {
    TrnScratchFiles files;
    struct Case {
        const char* fixture;
        u32 loaded;
    };
    for (const Case& c : {Case{"layer-a.dds", 1}, Case{"layer-512.dds", 0}}) {
        const std::string path = files.Add(c.fixture);
        const TrnBytes src = Fixture(c.fixture);
        TrnWriteFile(path, src.data(), src.size());
        const std::u16string wide = OsUtf8ToWide(path);
        for (u32 round = 0; round < 2; ++round) {
            // A new listener each round, so the counts below cover a single load.
            TrnLogLines log;
            Record rec(wide.c_str());
            // The last round's rewrite holds the file until its queued
            // writes have run; a slow machine may take long.
            u32 error = 0;
            HFile f = FileOpen(wide.c_str(), FILE_READ | FILE_WRITE, &error);
            // The steady clock keeps the limit right if the system time changes. The first open is
            // tried before any wait, so the 10 ms pauses cost nothing when the file is free.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!f && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                f = FileOpen(wide.c_str(), FILE_READ | FILE_WRITE, &error);
            }
            ASSERT_NE(f, nullptr) << error;
            EXPECT_EQ(TrnTexFileLoad(&rec.r, f), c.loaded) << c.fixture << round;
            HandleClose(f);
            // rfind with position 0 can only match at the start, which makes it a prefix test.
            const bool bloating = !log.lines.empty() && log.lines[0].rfind("Bloating terrain texture: '", 0) == 0;
            if (c.loaded) {
                // Bloated and rewritten the first time, read silently the second.
                EXPECT_EQ(bloating, round == 0) << round;
                EXPECT_EQ(log.lines.size(), round == 0 ? 1u : 0u);
                EXPECT_FALSE(IsWhite(rec.r));
            } else {
                // Nothing written: each load tries again and falls back.
                EXPECT_TRUE(bloating);
                EXPECT_TRUE(IsWhite(rec.r));
                EXPECT_EQ(TrnReadFile(path), src);
            }
        }
    }
}

// With a read-only handle and false as the last argument, the load must give the same images as
// bloating in memory. The second round shows that nothing was kept on disk, as the file still
// equals its source.
TEST_F(TrnTexFile, AReadOnlyFileIsBloatedInMemory) {
    TrnScratchFiles files;
    const std::string path = files.Add("layer-read-only.dds");
    const TrnBytes src = Fixture("layer-a.dds");
    TrnWriteFile(path, src.data(), src.size());
    const std::u16string wide = OsUtf8ToWide(path);
    TArray<u8> bloated;
    ASSERT_TRUE(TrnTexFileBloat(src.data(), u32(src.size()), &bloated));
    // The reference comes from bloating the same bytes directly and reading them back.
    Record want;
    ASSERT_EQ(TrnTexFileRead(&want.r, bloated.Ptr(), bloated.Count()), 1);
    for (u32 round = 0; round < 2; ++round) {
        u32 error = 0;
        HFile f = FileOpen(wide.c_str(), FILE_READ, &error);
        ASSERT_NE(f, nullptr) << error;
        Record rec(wide.c_str());
        EXPECT_EQ(TrnTexFileLoad(&rec.r, f, false), 1u) << round;
        HandleClose(f);
        EXPECT_EQ(rec.r.colour, want.r.colour);
        EXPECT_EQ(std::memcmp(rec.r.low[3], want.r.low[3], 16), 0);
        EXPECT_EQ(TrnReadFile(path), src) << "nothing written";
    }
}

// Each case spoils one part of a good file whose footer tag stays intact, so the reader takes it
// for bloated and must answer -1, leaving the record without images. A file without a usable
// footer gives 0 instead.
TEST_F(TrnTexFile, DamagedTrailersFallBack) {
    const TrnBytes src = Fixture("layer-a.dds");
    TArray<u8> good;
    ASSERT_TRUE(TrnTexFileBloat(src.data(), u32(src.size()), &good));
    const TrnBytes bloated(good.Ptr(), good.Ptr() + good.Count());
    const u32 n = u32(bloated.size());
    u32 attx = 0;
    // The first footer word is the length of the main image, and so also where the chunked file
    // starts.
    std::memcpy(&attx, bloated.data() + n - 12, 4);
    struct Case {
        const char* what;
        TrnBytes bytes;
    };
    std::vector<Case> cases;
    // Edits a fresh copy each time, so the damage doesn't add up from case to case.
    auto with = [&](const char* what, auto edit) {
        TrnBytes b = bloated;
        edit(b);
        cases.push_back({what, b});
    };
    with("offset past the end", [&](TrnBytes& b) { ImgFileWr32(b.data() + n - 12, n); });
    with("offset at the footer", [&](TrnBytes& b) { ImgFileWr32(b.data() + n - 12, n - 12); });
    with("offset inside the image", [&](TrnBytes& b) { ImgFileWr32(b.data() + n - 12, 100); });
    // The size word and the two colour bytes come last before the footer, which puts the size 6
    // bytes ahead of it.
    with("colour chunk of 3 bytes", [&](TrnBytes& b) {
        // The colour chunk is the last one: {id 2, size 2, colour}.
        ImgFileWr32(b.data() + n - 12 - 6, 3);
    });
    // Drops the second half of the main image and writes the shorter length to the footer, so the
    // chunked file is still found and only the image is short. The size is read again after the
    // erase, because the footer has moved.
    with("main image cut", [&](TrnBytes& b) {
        b.erase(b.begin() + attx / 2, b.begin() + attx);
        ImgFileWr32(b.data() + b.size() - 12, attx - attx / 2);
    });
    // Takes 1960 bytes out of the chunked file; the main image and its length in the footer still
    // agree.
    with("low image cut", [&](TrnBytes& b) { b.erase(b.begin() + attx + 40, b.begin() + attx + 2000); });
    for (Case& c : cases) {
        Record rec;
        EXPECT_EQ(TrnTexFileRead(&rec.r, c.bytes.data(), u32(c.bytes.size())), -1) << c.what;
        EXPECT_EQ(rec.r.main, nullptr) << c.what;
    }
    // Only the footer: not bloated, too short.
    const u8 tiny[8] = {0, 0, 0, 0, 0x58, 0x54, 0x54, 0x41};
    Record rec;
    EXPECT_EQ(TrnTexFileRead(&rec.r, tiny, 8), 0);
}

// The hook reports through its output alone: an empty array means there is no new content, either
// because the file is bloated already or because the source was refused.
TEST_F(TrnTexFile, DownloaderHookBloatsAndLeavesBloatedFilesAlone) {
    const TrnBytes src = Fixture("layer-a.dds");
    TArray<u8> out;
    TrnTexFileBloatHook(u32(src.size()), src.data(), &out);
    ASSERT_TRUE(TrnTexFileIsBloated(out.Ptr(), out.Count()));
    TArray<u8> again;
    TrnTexFileBloatHook(out.Count(), out.Ptr(), &again);
    EXPECT_EQ(again.Count(), 0u);
    const TrnBytes bad = Fixture("layer-512.dds");
    // again is still empty from the call before, so any bytes found in it would come from this
    // one.
    TrnTexFileBloatHook(u32(bad.size()), bad.data(), &again);
    EXPECT_EQ(again.Count(), 0u);
}
