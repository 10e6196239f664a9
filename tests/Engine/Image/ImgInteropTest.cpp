// Files written by ImageMagick and netpbm read here pixel for pixel, and
// files written here read the same there.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/Engine/Image/ImgFileTestUtil.h"

namespace {

// googletest builds a new fixture for each test, so each one works in its own scratch directory
// and file names can repeat between tests.
class ImgInteropTest : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
    ImgScratch dir;
};

// The convert commands below spell this size out as 16x8, so a change here has to be made there
// too. Both sides are multiples of 4, which gives whole DXT blocks.
constexpr u32 kW = 16, kH = 8;

// Pixels are 0xAARRGGBB words. The fixed seed makes a failure repeatable. Without alpha the top
// byte is 0xFF, which matches what readers report for files that store none.
std::vector<u32> Noise(u32 seed, bool alpha) {
    std::mt19937 rng(seed);
    std::vector<u32> px(kW * kH);
    for (u32& p : px)
        p = alpha ? u32(rng()) : (0xFF000000u | (rng() & 0xFFFFFF));
    return px;
}

// At most `tol` apart in every channel.
::testing::AssertionResult Near(const std::vector<u32>& a, const std::vector<u32>& b, u32 tol) {
    // MagickRead and ReadPpm return an empty vector when they fail, and that shows up here as a
    // size mismatch.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        for (u32 s = 0; s < 32; s += 8) {
            // The bytes are subtracted as int so that the difference can go negative before its
            // sign is dropped.
            int d = int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF);
            if (u32(d < 0 ? -d : d) > tol)
                return ::testing::AssertionFailure()
                       << "pixel " << i << ": " << std::hex << a[i] << " vs " << b[i];
        }
    return ::testing::AssertionSuccess();
}

// Binary PPM: the text header "P6\n16 8\n255\n", then three bytes per pixel in the order red,
// green, blue. Alpha is dropped.
std::string Ppm(const std::vector<u32>& px) {
    std::string s = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    for (u32 p : px)
        s += std::string{char(p >> 16), char(p >> 8), char(p)};
    return s;
}

std::vector<u32> ReadPpm(const std::string& s) {
    unsigned w = 0, h = 0, max = 0;
    int n = 0;
    // %n stores how many characters were read so far and does not count towards the result, hence
    // the 3. Files with another maximum than 255 are refused, because the loop below takes one
    // byte per channel.
    if (std::sscanf(s.c_str(), "P6 %u %u %u%n", &w, &h, &max, &n) != 3 || max != 255)
        return {};
    std::vector<u32> px(w * h);
    // n ends just after the maximum value, and the + 1 steps over the single whitespace character
    // that separates the header from the pixels.
    const u8* p = reinterpret_cast<const u8*>(s.data()) + n + 1;
    for (u32 i = 0; i < px.size(); ++i, p += 3)
        px[i] = 0xFF000000u | u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
    return px;
}

// ImageMagick's view of a file as ARGB words.
std::vector<u32> MagickRead(const ImgScratch& dir, const std::string& file, const char* prefix = "") {
    // This ImageMagick keeps a TGA's row order as a tag; -auto-orient applies it.
    if (!ImgRun("convert " + std::string(prefix) + file + " -auto-orient -depth 8 rgba:" +
                (dir / "out.rgba")))
        return {};
    // The rgba: output is bare bytes without a header, four per pixel, so it only needs reordering
    // into ARGB words.
    return ImgRgbaToArgb(ImgReadFile(dir / "out.rgba"));
}

TEST_F(ImgInteropTest, MagickFilesReadHere) {
    // alpha decides whether the source noise has varying alpha, and format is what the loader must
    // recognise. A matching picture in another format still fails.
    struct Case {
        const char* options;
        const char* output;
        bool alpha;
        ImgPixelFormat format;
    } cases[] = {
        {"-orient topleft", "a.tga", true, IMG_FMT_ARGB8888},
        {"-orient topleft -alpha off -compress RLE", "b.tga", false, IMG_FMT_RGB888},
        {"-orient topleft -alpha off -compress None", "c.tga", false, IMG_FMT_RGB888},
        {"-alpha off", "bmp3:d.bmp", false, IMG_FMT_RGB888},
        {"", "e.bmp", true, IMG_FMT_ARGB8888},
        {"-define dds:compression=none -define dds:mipmaps=0", "f.dds", true, IMG_FMT_ARGB8888},
        // 24-bit RGB with 8-8-8 masks.
        {"-alpha off -define dds:compression=none -define dds:mipmaps=0", "g.dds", false,
         IMG_FMT_RGB888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<u32> px = Noise(5, c.alpha);
        ImgWriteFile(dir / "in.rgba", ImgArgbToRgba(px));
        std::string out = c.output;
        // An output such as "bmp3:d.bmp" carries a coder prefix for ImageMagick. It is split into
        // "bmp3:" and "d.bmp" because the prefix must stand before the full path, while the file
        // is later read by path alone.
        std::string prefix = out.find(':') == std::string::npos ? "" : out.substr(0, out.find(':') + 1);
        std::string name = out.substr(prefix.size());
        ASSERT_TRUE(ImgRun("convert -size 16x8 -depth 8 rgba:" + (dir / "in.rgba") + " " + c.options +
                           " " + prefix + (dir / name)));
        ImgHolder h = ImgLoadBytes(ImgReadFile(dir / name));
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.fmt, c.format);
        // None of these files loses colour, so the tolerance is 0.
        EXPECT_TRUE(Near(ImgToArgb(h), px, 0));
    }
}

// 16-bit TGA without alpha bits (top-down, raw and run-length coded) and
// PackBits PSD whose rows end in the no-op byte 0x80: read as ImageMagick does.
TEST_F(ImgInteropTest, MagickShortPixelsAndPackBitsReadAlike) {
    std::vector<u32> px = Noise(8, false);
    // Three of every four pixels copy the one before, which gives runs of four.
    for (u32 i = 0; i < px.size(); ++i)  // runs for the coders to find
        if (i % 4)
            px[i] = px[i - 1];
    ImgWriteFile(dir / "in.rgba", ImgArgbToRgba(px));
    struct Case {
        const char* options;
        const char* output;
        ImgPixelFormat format;
    } cases[] = {
        {"-alpha off -depth 5 -orient topleft", "a.tga", IMG_FMT_RGB555},
        {"-alpha off -depth 5 -orient topleft -compress RLE", "b.tga", IMG_FMT_RGB555},
        {"-alpha off -compress RLE", "c.psd", IMG_FMT_RGB888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_TRUE(ImgRun("convert -size 16x8 -depth 8 rgba:" + (dir / "in.rgba") + " " +
                           c.options + " " + (dir / c.output)));
        ImgHolder h = ImgLoadBytes(ImgReadFile(dir / c.output));
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.fmt, c.format);
        // A PSD's first image is its composite.
        bool psd = std::string(c.output).ends_with(".psd");
        std::vector<u32> theirs = MagickRead(dir, (dir / c.output) + (psd ? "[0]" : ""));
        // The comparison is with ImageMagick's reading and not with px, since five bits per
        // channel cannot hold the source colours. One step of difference allows for rounding when
        // those bits are widened.
        EXPECT_TRUE(Near(ImgToArgb(h), theirs, 1));
    }
}

TEST_F(ImgInteropTest, PalettedFilesReadHere) {
    // Few colours make every writer choose a colour map.
    std::vector<u32> px = Noise(6, false);
    // Two bits per channel remain, so there are at most 64 colours and they fit a 256-entry map
    // without loss. That is why the comparison below can be exact.
    for (u32& p : px)
        p &= 0xFFC0C0C0u;
    ImgWriteFile(dir / "in.ppm", Ppm(px));
    const char* commands[] = {
        "ppmtobmp -bpp 8 in.ppm > p.bmp",
        "ppmtotga -cmap -norle in.ppm > p.tga",
        "ppmtotga -cmap in.ppm > q.tga",
        "ppmtotga -rgb -norle in.ppm > r.tga",
        "convert in.ppm -type Palette -compress RLE bmp3:s.bmp",
    };
    for (const char* cmd : commands) {
        SCOPED_TRACE(cmd);
        std::string line = cmd;
        // The file name follows the last space or colon: "> p.bmp" gives "p.bmp" and "bmp3:s.bmp"
        // gives "s.bmp". New commands must end in their output file for this to work.
        std::string target = line.substr(line.find_last_of(" :") + 1);
        ASSERT_TRUE(ImgRun("cd " + (dir / "") + " && " + line));
        ImgHolder h = ImgLoadBytes(ImgReadFile(dir / target));
        ASSERT_TRUE(h.ok);
        EXPECT_TRUE(Near(ImgToArgb(h), px, 0));
    }
}

TEST_F(ImgInteropTest, FilesWrittenHereReadThere) {
    // name goes to the encoder and file is the name on disk. They differ for "g.rle", which is
    // stored as "g.bmp" so that the other tools take it for a BMP. The 16-bit formats are allowed
    // one step for widening.
    struct Case {
        ImgPixelFormat format;
        const char16_t* name;
        const char* file;
        u32 tol;
    } cases[] = {
        {IMG_FMT_ARGB8888, u"a.tga", "a.tga", 0}, {IMG_FMT_RGB888, u"b.tga", "b.tga", 0},
        {IMG_FMT_L8, u"c.tga", "c.tga", 0},       {IMG_FMT_P8, u"d.tga", "d.tga", 0},
        {IMG_FMT_RGB888, u"e.bmp", "e.bmp", 0},   {IMG_FMT_RGB565, u"f.bmp", "f.bmp", 1},
        {IMG_FMT_P8, u"g.rle", "g.bmp", 0},       {IMG_FMT_P8, u"h.bmp", "h.bmp", 0},
        {IMG_FMT_ARGB8888, u"i.dds", "i.dds", 0}, {IMG_FMT_XRGB8888, u"j.bmp", "j.bmp", 0},
        {IMG_FMT_RGB555, u"k.tga", "k.tga", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImgHolder src = ImgNoise(c.format, {kW, kH}, 9 + c.format);
        // The third character of the name is 'r' only for "g.rle". Its indices become i / 8,
        // sixteen runs of eight pixels.
        if (c.format == IMG_FMT_P8 && c.name[2] == u'r')  // runs, so RLE8 is chosen
            for (u32 i = 0; i < kW * kH; ++i)
                src.px[0][i] = u8(i / 8);
        std::string file = ImgEncode(c.name, src);
        ASSERT_FALSE(file.empty());
        ImgWriteFile(dir / c.file, file);
        std::vector<u32> want = ImgToArgb(src);
        // The other readers report such a file as opaque, so the expected top byte is set to 0xFF
        // whatever the source holds there.
        if (c.format == IMG_FMT_XRGB8888)
            for (u32& p : want)
                p |= 0xFF000000u;
        EXPECT_TRUE(Near(MagickRead(dir, dir / c.file), want, c.tol));
        // This netpbm misplaces the pixels of 16-bit files with masks after a 40-byte header.
        if (std::string(c.file).find(".bmp") != std::string::npos && c.format != IMG_FMT_RGB565) {
            ASSERT_TRUE(ImgRun("bmptopnm " + (dir / c.file) + " > " + (dir / "n.ppm")));
            EXPECT_TRUE(Near(ReadPpm(ImgReadFile(dir / "n.ppm")), want, c.tol));
        }
    }
}

TEST_F(ImgInteropTest, DxtUnderThePlusOrMinusOneRule) {
    for (const char* kind : {"dxt1", "dxt5"}) {
        SCOPED_TRACE(kind);
        // Only the dxt5 case gets varying alpha; the dxt1 source is opaque.
        std::vector<u32> px = Noise(7, std::string(kind) == "dxt5");
        ImgWriteFile(dir / "in.rgba", ImgArgbToRgba(px));
        ASSERT_TRUE(ImgRun("convert -size 16x8 -depth 8 rgba:" + (dir / "in.rgba") +
                           " -define dds:compression=" + kind + " -define dds:mipmaps=0 " +
                           (dir / "x.dds")));
        ImgHolder h = ImgLoadBytes(ImgReadFile(dir / "x.dds"));
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.fmt, std::string(kind) == "dxt1" ? IMG_FMT_DXT1 : IMG_FMT_DXT5);
        std::vector<u32> theirs = MagickRead(dir, dir / "x.dds");
        // DXT compression changes the noise itself, so the two decoders are compared with each
        // other instead of with px. One step per channel allows for different rounding of the
        // blended colours.
        EXPECT_TRUE(Near(ImgToArgb(h), theirs, 1));
        // And our copy of their blocks decodes the same there.
        ImgWriteFile(dir / "y.dds", ImgEncode(u"y.dds", h));
        // Both files go through the same decoder here, so the tolerance is 0: any difference means
        // that writing changed the blocks.
        EXPECT_TRUE(Near(MagickRead(dir, dir / "y.dds"), theirs, 0));
    }
}

}  // namespace
