/*
 * Drives the GL executor through the PlatGfx device interface and compares what comes back with
 * values worked out independently: by Python scripts, by the squish library, or by arithmetic in
 * the tests. Pictures go in through locked surfaces, textures and clears, and come out through
 * FetchLevel, locked render targets or the frame kept by the last Present. One headless executor
 * is shared by the whole run, so state set on it, such as the pace clock, outlives a test. The
 * fixture configures the adapter and window for each test, and devices are made on demand and torn
 * down before the leak handler is put back.
 */
#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

// Turns a leak report into a non-fatal failure, so the release that raised it carries on and the
// rest of the teardown still runs.
void FailOnLeak(const std::string& text) { ADD_FAILURE() << text; }

// One headless executor for the whole run: contexts are costly on llvmpipe.
PlatGfxGlExecutor* Executor() {
    // The lambda runs on the first call only. A failed creation is remembered as null too, so
    // later tests stop at the ASSERT in SetUp instead of trying again.
    static std::unique_ptr<PlatGfxGlExecutor> e = [] {
        std::string error;
        auto made = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!made)
            ADD_FAILURE() << error;
        return made;
    }();
    return e.get();
}

// Holds one window, one PlatGfx9 and at most one device per test. A test that releases the device
// or the PlatGfx9 itself must null the member, or TearDown releases it a second time.
class PlatGfxGl : public ::testing::Test {
protected:
    // The configuration is set before any PlatGfx9 exists, and the leak handler goes in before a
    // test can create anything. A fatal failure here skips the test body, but gtest still calls
    // TearDown.
    void SetUp() override {
        ASSERT_NE(Executor(), nullptr);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        // Adapter 0 is described from the executor itself, so the formats and modes a test sees
        // belong to the context that will do the work.
        sys.adapters[0] = PlatGfxGlAdapter(*Executor());
        // Formats the plain adapter leaves out, so every conversion is reached.
        for (uint32_t f : {PLATGFX_FMT_R8G8B8, PLATGFX_FMT_X4R4G4B4, PLATGFX_FMT_R3G3B2, PLATGFX_FMT_A8R3G3B2,
                           PLATGFX_FMT_G16R16, PLATGFX_FMT_A2R10G10B10})
            sys.adapters[0].formats.push_back({f, PLATGFX_RTYPE_TEXTURE, PLATGFX_USAGE_DYNAMIC});
        PlatGfxConfigure(sys);
        PlatGfxLogClear();
        oldLeak_ = PlatGfxSetLeakHandler(FailOnLeak);
        // The class name is registered once per process, because the static outlives the fixture,
        // which gtest builds anew for each test.
        static bool registered = PlatWindowRegisterClass("PlatGfxGlTest", PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate("PlatGfxGlTest", "gfx");
        ASSERT_NE(wnd_, 0u);
    }
    // The order matters: the device goes before the PlatGfx9 that made it, and both before the
    // window they use. The leak handler is restored only afterwards, so reports raised during
    // these releases still fail the test they belong to.
    void TearDown() override {
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        PlatWindowDestroy(wnd_);
        PlatGfxSetLeakHandler(oldLeak_);
        PlatGfxConfigure(PlatGfxDefaultSystem());
    }
    // Makes the device on the first call and returns the same one afterwards, ignoring the
    // arguments. A test that needs a special size, format or sample count must therefore call this
    // before BackBuffer or a plain Dev(). To get a second device, release dev_ and d3d_ and null
    // both first.
    PlatGfx9Device* Dev(uint32_t w = 64, uint32_t h = 48, uint32_t format = PLATGFX_FMT_X8R8G8B8,
                        uint32_t samples = 0) {
        if (dev_)
            return dev_;
        d3d_ = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
        PlatGfxPresentParams p{};
        p.backBufferWidth = w;
        p.backBufferHeight = h;
        p.backBufferFormat = format;
        p.multiSampleType = samples;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd_;
        p.windowed = format == PLATGFX_FMT_X8R8G8B8;  // other formats need a full-screen mode
        p.fullScreenRefreshRate = p.windowed ? 0 : 60;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = PLATGFX_FMT_D24S8;
        // A multisampled back buffer is asked for without the lockable flag; its content is read
        // through a resolve instead.
        p.flags = samples ? 0 : PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER;
        // EXPECT rather than ASSERT, because gtest's fatal assertions return void and this
        // function returns a pointer.
        EXPECT_EQ(d3d_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                     &dev_, Executor()),
                  PLATGFX_OK);
        return dev_;
    }
    // The caller owns the returned reference and releases it before the test ends. With no device
    // yet, this makes one with the default 64x48 size.
    PlatGfxSurface* BackBuffer() {
        PlatGfxSurface* bb = nullptr;
        EXPECT_EQ(Dev()->GetBackBuffer(0, 0, 0, &bb), PLATGFX_OK);
        return bb;
    }
    PlatWnd wnd_ = 0;
    PlatGfx9* d3d_ = nullptr;
    PlatGfx9Device* dev_ = nullptr;
    // Handler found in SetUp, kept so that TearDown can put it back.
    PlatGfxLeakHandler oldLeak_ = nullptr;
};

// What numpy, from the published layouts, says each texel of `texels` (lines
// 'FORMAT HEX') holds: RGBA floats, four per texel in order.
std::vector<float> TexelOracle(const std::string& texels) {
    // A random number in the name keeps test processes running side by side in one build directory
    // from overwriting each other's input.
    std::string file =
        std::string(TL_TEST_BUILD_DIR) + "/texeloracle_" + std::to_string(std::random_device{}()) + ".txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(file) << texels;
    // The exit code starts at -1, so a child that never started also fails the check at the end.
    int error = 0, code = -1;
    std::vector<float> out;
    PlatChild* child = PlatChildStart(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/texeloracle.py", file}, &error);
    EXPECT_NE(child, nullptr) << error;
    if (child) {
        std::string text;
        char buf[4096];
        // Reads until the end of output or an error, both of which give a value of zero or less. A
        // cut-short answer shows up as a wrong count in the caller.
        for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
            text.append(buf, size_t(n));
        PlatChildWait(child, 60000, &code);
        PlatChildClose(child);
        std::istringstream in(text);
        // Extraction stops at the first token that is not a number, so stray text also shortens
        // the result.
        for (float f; in >> f;)
            out.push_back(f);
    }
    // Removed only after the child has been waited for, since the child reads it.
    std::remove(file.c_str());
    EXPECT_EQ(code, 0) << "texel oracle";
    return out;
}

// Fills two levels of a texture per format with seeded bytes, records the same bytes as hex for
// the oracle, then compares what GL samples with the oracle's floats. The textures stay alive
// between the two halves so that one Python process can answer for all formats.
TEST_F(PlatGfxGl, EveryTextureFormatSamplesAsItsLayoutSays) {
    const uint32_t formats[] = {
        PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_X8R8G8B8, PLATGFX_FMT_R8G8B8,   PLATGFX_FMT_R5G6B5,
        PLATGFX_FMT_X1R5G5B5, PLATGFX_FMT_A1R5G5B5, PLATGFX_FMT_A4R4G4B4, PLATGFX_FMT_X4R4G4B4,
        PLATGFX_FMT_R3G3B2,   PLATGFX_FMT_A8R3G3B2, PLATGFX_FMT_A2R10G10B10, PLATGFX_FMT_G16R16,
        PLATGFX_FMT_L8,       PLATGFX_FMT_A8,       PLATGFX_FMT_A8L8,     PLATGFX_FMT_A4L4,
        PLATGFX_FMT_V8U8,     PLATGFX_FMT_R32F};
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string texels;
    std::vector<PlatGfxTexture*> textures;
    for (uint32_t format : formats) {
        SCOPED_TRACE(format);
        PlatGfxTexture* t = nullptr;
        ASSERT_EQ(Dev()->CreateTexture(8, 4, 2, 0, format, PLATGFX_POOL_MANAGED, &t, nullptr), PLATGFX_OK);
        textures.push_back(t);
        for (uint32_t l = 0; l < 2; ++l) {
            PlatGfxLockedRect lr;
            ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), PLATGFX_OK);
            // Level 0 is 8x4 and level 1 is 4x2.
            uint32_t w = 8 >> l, h = 4 >> l, bpp = PlatGfxFormatBytes(format);
            std::vector<uint8_t> bytes(uint64_t(w) * h * bpp);
            for (uint32_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(rng());
            // Random bits could form a NaN or a huge float, which no tolerance check can handle.
            // These texels are replaced by values from -1 to 1 in steps of 0.001; a remainder of
            // 1500, for example, gives 0.5.
            if (format == PLATGFX_FMT_R32F)
                for (uint32_t i = 0; i < w * h; ++i) {
                    float f = float(rng() % 2001) / 1000.0f - 1.0f;
                    std::memcpy(&bytes[i * 4], &f, 4);
                }
            // Copied row by row, because the pitch of a locked level may be larger than the bytes
            // of a row, while the vector is tightly packed.
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &bytes[y * w * bpp], w * bpp);
            ASSERT_EQ(t->UnlockRect(l), PLATGFX_OK);
            // One oracle line per level: the format number, a space, then the level's bytes in
            // memory order as two hex digits each.
            texels += std::to_string(format) + " ";
            for (uint8_t b : bytes) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b);
                texels += hex;
            }
            texels += "\n";
        }
    }
    std::vector<float> want = TexelOracle(texels);
    // 18 formats, 32 + 8 texels each and four channels make 2880 floats. Checking this first keeps
    // the index into `want` in range below.
    ASSERT_EQ(want.size(), std::size(formats) * (8 * 4 + 4 * 2) * 4);
    // Runs on across formats and levels without a reset, so the loops here must visit them in the
    // order the texel lines were written.
    size_t at = 0;
    for (size_t k = 0; k < std::size(formats); ++k) {
        SCOPED_TRACE(formats[k]);
        for (uint32_t l = 0; l < 2; ++l) {
            std::vector<float> got;
            ASSERT_TRUE(Executor()->FetchLevel(dev_, textures[k], 0, l, &got));
            uint32_t w = 8 >> l, h = 4 >> l;
            ASSERT_EQ(got.size(), size_t(w) * h * 4);
            // The tolerance is half of one 8-bit step, about 0.002, so a channel that is off by a
            // whole step of 1/255 fails.
            for (uint32_t i = 0; i < w * h * 4; ++i, ++at)
                ASSERT_NEAR(got[i], want[at], 0.5f / 255.0f)
                    << "level " << l << " texel " << i / 4 << " channel " << i % 4;
        }
        textures[k]->Release();
    }
}

// Uploads the same compressed blocks that squish decodes and compares the two results. The
// reference is the decoded blocks and not the source picture, since the compression loses detail.
TEST_F(PlatGfxGl, CompressedLevelsDecodeAsTheReferenceDecoder) {
    // DXT2 shares its block layout with DXT3, and DXT4 with DXT5. They differ only in whether the
    // colour counts as premultiplied by alpha, which does not change decoding, so each pair uses
    // one squish flag.
    const std::pair<uint32_t, int> formats[] = {{PLATGFX_FMT_DXT1, squish::kDxt1}, {PLATGFX_FMT_DXT2, squish::kDxt3},
                                                {PLATGFX_FMT_DXT3, squish::kDxt3}, {PLATGFX_FMT_DXT4, squish::kDxt5},
                                                {PLATGFX_FMT_DXT5, squish::kDxt5}};
    std::mt19937 rng(11);
    for (auto [format, flags] : formats) {
        SCOPED_TRACE(format);
        PlatGfxTexture* t = nullptr;
        ASSERT_EQ(Dev()->CreateTexture(16, 8, 2, 0, format, PLATGFX_POOL_MANAGED, &t, nullptr), PLATGFX_OK);
        for (uint32_t l = 0; l < 2; ++l) {
            uint32_t w = 16 >> l, h = 8 >> l;
            // Blocks made by compressing a seeded picture, so both decoders see sane endpoints.
            std::vector<uint8_t> picture(uint64_t(w) * h * 4), blocks(squish::GetStorageRequirements(int(w), int(h), flags));
            for (uint8_t& b : picture)
                b = uint8_t(rng());
            // The range fit is squish's quick compressor. Its quality does not matter here,
            // because both decoders get the same blocks.
            squish::CompressImage(picture.data(), int(w), int(h), blocks.data(), flags | squish::kColourRangeFit);
            PlatGfxLockedRect lr;
            ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), PLATGFX_OK);
            // Compressed data is laid out in rows of 4x4 blocks. A 16x8 DXT1 level has 64 bytes in
            // 2 block rows, so 32 bytes a row; its 8x4 second level has a single row of 16.
            uint32_t rowBytes = uint32_t(blocks.size()) / ((h + 3) / 4);
            for (uint32_t by = 0; by < (h + 3) / 4; ++by)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + by * lr.pitch, &blocks[by * rowBytes], rowBytes);
            ASSERT_EQ(t->UnlockRect(l), PLATGFX_OK);
            std::vector<uint8_t> want(uint64_t(w) * h * 4);
            squish::DecompressImage(want.data(), int(w), int(h), blocks.data(), flags);
            std::vector<float> got;
            ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, l, &got));
            // The alpha blocks of DXT4/5 interpolate with rounding on the GPU
            // where the reference truncates: 2 apart at most.
            float alphaSlack = flags == squish::kDxt5 ? 2.01f : 1.01f;
            // Values are compared on the 0 to 255 scale. The extra 0.01 absorbs float error, so
            // colour may be one step off, and alpha, every fourth value, has its own limit.
            for (uint32_t i = 0; i < w * h * 4; ++i)
                ASSERT_NEAR(got[i] * 255.0f, float(want[i]), i % 4 == 3 ? alphaSlack : 1.01f)
                    << "level " << l << " value " << i;
        }
        t->Release();
    }
}

// Compares three states of a texture: GL after the first full upload, GL after a later lock, and a
// second texture made from the CPU copy. Texels inside the locked rectangle must match the last,
// those outside the first.
TEST_F(PlatGfxGl, OnlyChangedRectanglesReachGl) {
    // Bytes changed behind a read-only lock, and outside a locked rectangle,
    // are not sent: GL keeps what it had there.
    const uint32_t formats[] = {PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_A4L4, PLATGFX_FMT_R8G8B8, PLATGFX_FMT_DXT1};
    std::mt19937 rng(5);
    // Writes random bytes over the locked area whatever the flags say, so a read-only lock changes
    // the CPU copy here as well. That is how the test makes the CPU copy and GL disagree.
    auto fill = [&](PlatGfxTexture* t, const PlatGfxRect* rect, uint32_t flags) {
        PlatGfxLockedRect lr;
        // A fatal assertion inside the lambda leaves only the lambda, not the test.
        ASSERT_EQ(t->LockRect(0, &lr, rect, flags), PLATGFX_OK);
        const PlatGfxImage& img = t->Level(0, 0)->Image();
        uint32_t rows = PlatGfxFormatCompressed(img.format) ? img.height / 4 : img.height;
        uint32_t top = rect ? uint32_t(rect->top) : 0, bottom = rect ? uint32_t(rect->bottom) : img.height;
        uint32_t left = rect ? uint32_t(rect->left) : 0, right = rect ? uint32_t(rect->right) : img.width;
        // Block formats are counted in 4x4 blocks, so rectangles must lie on multiples of 4. {4,
        // 4, 8, 8} becomes block 1 to 2 in both directions: one row of one block.
        if (PlatGfxFormatCompressed(img.format))
            top /= 4, bottom /= 4, left /= 4, right /= 4;
        // Bytes per texel, or per block for a compressed format, which is why the edges above were
        // turned into blocks first.
        uint32_t unit = PlatGfxFormatBytes(img.format);
        // The locked pointer already stands at the rectangle's top left corner, so rows and bytes
        // count from zero here, not from `top` and `left`.
        for (uint32_t y = 0; y < std::min(bottom, rows) - top; ++y)
            for (uint32_t i = 0; i < (right - left) * unit; ++i)
                static_cast<uint8_t*>(lr.bits)[y * lr.pitch + i] = uint8_t(rng());
        ASSERT_EQ(t->UnlockRect(0), PLATGFX_OK);
    };
    for (uint32_t format : formats) {
        SCOPED_TRACE(format);
        PlatGfxTexture *t = nullptr, *whole = nullptr;
        ASSERT_EQ(Dev()->CreateTexture(8, 8, 1, 0, format, PLATGFX_POOL_MANAGED, &t, nullptr), PLATGFX_OK);
        fill(t, nullptr, 0);
        std::vector<float> first, got, fresh;
        ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, 0, &first));
        // The CPU bytes now differ from what was uploaded, yet the fetch below has to return the
        // first picture, as a read-only lock marks nothing as changed.
        fill(t, nullptr, PLATGFX_LOCK_READONLY);
        ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, 0, &got));
        EXPECT_EQ(got, first);
        PlatGfxRect rect{4, 4, 8, 8};
        fill(t, &rect, 0);
        ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, 0, &got));
        // What the CPU copy holds now, uploaded whole into a new texture.
        ASSERT_EQ(dev_->CreateTexture(8, 8, 1, 0, format, PLATGFX_POOL_MANAGED, &whole, nullptr), PLATGFX_OK);
        PlatGfxLockedRect lr;
        ASSERT_EQ(whole->LockRect(0, &lr, nullptr, 0), PLATGFX_OK);
        const PlatGfxImage& img = t->Level(0, 0)->Image();
        // Copies the whole image at once, rows and any padding included. This relies on both
        // textures having the same size and format and therefore the same row layout.
        std::memcpy(lr.bits, img.bytes.data(), img.bytes.size());
        ASSERT_EQ(whole->UnlockRect(0), PLATGFX_OK);
        ASSERT_TRUE(Executor()->FetchLevel(dev_, whole, 0, 0, &fresh));
        // Keeps the test from passing for nothing: if the CPU copy matched GL outside the
        // rectangle, sending too much would go unnoticed.
        bool outsideDiffers = false;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t i = (y * 8 + x) * 4 + c;
                    // The exact comparison is possible because both sides went through the same
                    // upload and sampling.
                    if (x >= 4 && y >= 4) {
                        ASSERT_EQ(got[i], fresh[i]) << x << "," << y;
                    } else {
                        ASSERT_EQ(got[i], first[i]) << x << "," << y;
                        outsideDiffers |= fresh[i] != first[i];
                    }
                }
        EXPECT_TRUE(outsideDiffers);
        t->Release();
        whole->Release();
    }
}

// The two fills differ only in red, 0 against 0x80, while blue holds the texel's position in both.
// Red then tells which fill a texel in GL came from, and blue shows that it landed in the right
// place.
TEST_F(PlatGfxGl, ManagedLocksWithoutDirtyUpdateWaitForTheirDirtyRectangle) {
    // The pattern of updating part of a managed texture: every level locked
    // without a dirty update, then one dirty rectangle. Only that rectangle,
    // in each level's texels, reaches GL.
    PlatGfxTexture* t = nullptr;
    ASSERT_EQ(Dev()->CreateTexture(8, 8, 2, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &t, nullptr), PLATGFX_OK);
    // Positions stay within the blue byte: level 0 uses 0 to 63, and level 1 uses 64 to 91,
    // because its rows also advance by 8. The level can thus be told from the value as well.
    auto fill = [&](uint32_t flags, uint32_t base) {
        for (uint32_t l = 0; l < 2; ++l) {
            PlatGfxLockedRect lr;
            ASSERT_EQ(t->LockRect(l, &lr, nullptr, flags), PLATGFX_OK);
            for (uint32_t y = 0; y < (8u >> l); ++y)
                for (uint32_t x = 0; x < (8u >> l); ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                        base | (l * 64 + y * 8 + x);
            ASSERT_EQ(t->UnlockRect(l), PLATGFX_OK);
        }
    };
    // Blue channel of texel (x, y) of a level, as GL samples it.
    auto blue = [&](const std::vector<float>& got, uint32_t side, uint32_t x, uint32_t y) {
        // Rounds before converting, since a sampled 5/255 times 255 may come out just under 5 and
        // would be cut to 4.
        return int(std::lround(got[(y * side + x) * 4 + 2] * 255.0f));
    };
    fill(0, 0xFF000000u);
    std::vector<float> level0, level1;
    ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, 0, &level0));
    // Changes all texels of both levels on the CPU side without marking any of them.
    fill(PLATGFX_LOCK_NO_DIRTY_UPDATE, 0xFF800000u);
    std::vector<float> got;
    ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, 0, &got));
    EXPECT_EQ(got, level0) << "nothing sent before the dirty rectangle";
    // The rectangle is given in level 0 texels and halved for level 1: left 3/2 rounds down to 1,
    // top 2 becomes 1, right 8 becomes 4 and bottom 4 becomes 2.
    PlatGfxRect dirty{3, 2, 8, 4};  // level 1: texels [1, 4) x [1, 2)
    ASSERT_EQ(t->AddDirtyRect(&dirty), PLATGFX_OK);
    ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, 0, &level0));
    ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, 1, &level1));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            bool in = x >= 3 && y >= 2 && y < 4;
            // Blue has to be right both inside and outside the rectangle, so a rectangle uploaded
            // with a wrong offset or row length fails even where red happens to match.
            EXPECT_EQ(blue(level0, 8, x, y), int(y * 8 + x)) << x << "," << y;
            EXPECT_NEAR(level0[(y * 8 + x) * 4], in ? 128.0f / 255.0f : 0.0f, 1e-6f) << x << "," << y;
        }
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // The halved rectangle covers columns 1 to 3 of row 1, three texels in all.
            bool in = x >= 1 && y == 1;
            EXPECT_EQ(blue(level1, 4, x, y), int(64 + y * 8 + x)) << x << "," << y;
            EXPECT_NEAR(level1[(y * 4 + x) * 4], in ? 128.0f / 255.0f : 0.0f, 1e-6f) << x << "," << y;
        }
    t->Release();
}

// The bytes of `argb` in each format, as the packing script gives them.
std::vector<std::vector<uint8_t>> PythonPack(uint32_t argb, const std::vector<uint32_t>& formats) {
    // Eight digits with leading zeros, so a colour such as 0 still reaches the script as a full
    // ARGB value.
    char colour[16];
    std::snprintf(colour, sizeof colour, "%08x", argb);
    std::vector<std::string> argv{TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/gfxpack.py", colour};
    // The formats follow the colour on the command line, and the answers are matched to them by
    // position.
    for (uint32_t f : formats)
        argv.push_back(std::to_string(f));
    int error = 0, code = -1;
    std::vector<std::vector<uint8_t>> out;
    PlatChild* child = PlatChildStart(argv, &error);
    EXPECT_NE(child, nullptr) << error;
    if (!child)
        return out;
    std::string text, errors;
    char buf[1024];
    long n;
    while ((n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0)
        text.append(buf, size_t(n));
    // Zero means the output ended normally. A negative value means the read failed, and what has
    // been gathered so far cannot be relied on.
    EXPECT_EQ(n, 0) << "packing script output cut short";
    // Error text is gathered only to explain a bad exit code; it is not a failure by itself.
    for (long e; (e = PlatChildRead(child, PLAT_CHILD_ERROR, buf, sizeof buf, 5000)) > 0;)
        errors.append(buf, size_t(e));
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    EXPECT_EQ(code, 0) << "packing script: " << errors;
    std::istringstream in(text);
    // One token per format, two hex digits per byte in memory order: "10204080" becomes the four
    // bytes 10, 20, 40, 80. An odd last digit is dropped, and callers check the number of tokens.
    for (std::string hex; in >> hex;) {
        std::vector<uint8_t> bytes;
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            bytes.push_back(uint8_t(std::stoul(hex.substr(k, 2), nullptr, 16)));
        out.push_back(bytes);
    }
    return out;
}

// One format and colour to clear with, along with the bytes a texel must then hold in memory.
struct ClearCase {
    uint32_t format;
    uint32_t color;
    std::vector<uint8_t> packed, zero;  // the colour, and the first clear's 0
};

TEST_F(PlatGfxGl, RenderTargetClearsReadBackInTheirOwnLayout) {
    // Every format a target can take, with a fixed colour and seeded ones.
    const std::vector<uint32_t> formats = {PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_X8R8G8B8, PLATGFX_FMT_R5G6B5,
                                           PLATGFX_FMT_X1R5G5B5, PLATGFX_FMT_A1R5G5B5, PLATGFX_FMT_R32F};
    std::mt19937 rng(3);
    std::vector<ClearCase> cases;
    // Zero is packed by the script as well, so a format whose unused bits are not plain zeros
    // would still be judged by the script's answer.
    std::vector<std::vector<uint8_t>> zero = PythonPack(0, formats);
    ASSERT_EQ(zero.size(), formats.size());
    // The casts are needed because the generator's result type may be wider than 32 bits, and a
    // braced list must have one type. Three colours and six formats make 18 cases.
    for (uint32_t colour : {0x80402010u, uint32_t(rng()), uint32_t(rng())}) {
        std::vector<std::vector<uint8_t>> packed = PythonPack(colour, formats);
        ASSERT_EQ(packed.size(), formats.size());
        for (size_t k = 0; k < formats.size(); ++k)
            cases.push_back({formats[k], colour, packed[k], zero[k]});
    }
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.color));
        PlatGfxSurface *rt = nullptr, *sys = nullptr;
        ASSERT_EQ(Dev()->CreateRenderTarget(8, 4, c.format, 0, 0, 1, &rt, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->CreateOffscreenPlainSurface(8, 4, c.format, PLATGFX_POOL_SYSTEMMEM, &sys, nullptr),
                  PLATGFX_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, rt), PLATGFX_OK);
        // Only the right half gets the colour. The left half must keep the earlier zero, which
        // shows that the clear stays inside its rectangle.
        PlatGfxRect half{4, 0, 8, 4};
        ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0, 1.0f, 0), PLATGFX_OK);
        ASSERT_EQ(dev_->Clear(1, &half, PLATGFX_CLEAR_TARGET, c.color, 1.0f, 0), PLATGFX_OK);
        // Gives a second way to read the target. Both the locked target and the system-memory copy
        // must hold the same bytes.
        ASSERT_EQ(dev_->GetRenderTargetData(rt, sys), PLATGFX_OK);
        PlatGfxLockedRect a, b;
        ASSERT_EQ(rt->LockRect(&a, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        ASSERT_EQ(sys->LockRect(&b, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        uint32_t n = uint32_t(c.packed.size());
        // Checked before the loops, because n is also the distance between texels in both locked
        // surfaces.
        ASSERT_EQ(n, PlatGfxFormatBytes(c.format));
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint8_t* pa = static_cast<uint8_t*>(a.bits) + y * a.pitch + x * n;
                const uint8_t* pb = static_cast<uint8_t*>(b.bits) + y * b.pitch + x * n;
                const std::vector<uint8_t>& want = x >= 4 ? c.packed : c.zero;
                ASSERT_EQ(std::vector<uint8_t>(pa, pa + n), want) << x << "," << y;
                ASSERT_EQ(std::vector<uint8_t>(pb, pb + n), want) << x << "," << y;
            }
        rt->UnlockRect();
        sys->UnlockRect();
        rt->Release();
        sys->Release();
    }
}

// Clears a multisampled target to one flat colour and copies it to a lockable single-sample one of
// the same size. As all samples of a pixel are equal, the resolve must return the colour exactly,
// however it averages.
TEST_F(PlatGfxGl, MultisampledTargetsResolveThroughStretchRect) {
    for (uint32_t samples : {2u, 3u, 4u}) {
        SCOPED_TRACE(samples);
        PlatGfxSurface *ms = nullptr, *rt = nullptr;
        ASSERT_EQ(Dev()->CreateRenderTarget(16, 8, PLATGFX_FMT_A8R8G8B8, samples, 0, 0, &ms, nullptr), PLATGFX_OK);
        // The multisampled target is made without the lockable flag, so this second surface is the
        // one that gets read.
        ASSERT_EQ(dev_->CreateRenderTarget(16, 8, PLATGFX_FMT_A8R8G8B8, 0, 0, 1, &rt, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, ms), PLATGFX_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF336699, 1.0f, 0), PLATGFX_OK);
        ASSERT_EQ(dev_->StretchRect(ms, nullptr, rt, nullptr, PLATGFX_TEXF_NONE), PLATGFX_OK);
        PlatGfxLockedRect lr;
        ASSERT_EQ(rt->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x], 0xFF336699u);
        rt->UnlockRect();
        ms->Release();
        rt->Release();
    }
}

TEST_F(PlatGfxGl, ClearsReachTargetsAfterTheirDepthSurfaceIsReleased) {
    // A depth surface takes part in a clear and is released; later targets,
    // multisampled ones among them, get no depth and must still take their
    // clear colour whole.
    for (uint32_t samples : {0u, 4u}) {
        SCOPED_TRACE(samples);
        PlatGfxSurface *first = nullptr, *depth = nullptr, *target = nullptr, *plain = nullptr;
        ASSERT_EQ(Dev()->CreateRenderTarget(16, 8, PLATGFX_FMT_A8R8G8B8, 0, 0, 0, &first, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->CreateDepthStencilSurface(16, 8, PLATGFX_FMT_D24S8, 0, 0, 0, &depth, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, first), PLATGFX_OK);
        ASSERT_EQ(dev_->SetDepthStencilSurface(depth), PLATGFX_OK);
        // Clearing colour and depth together makes the executor really use the depth surface, so
        // there is something left to go stale once it is released.
        ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
                  PLATGFX_OK);
        // Unbound before its release, so that the device no longer refers to it when the next
        // targets are set.
        ASSERT_EQ(dev_->SetDepthStencilSurface(nullptr), PLATGFX_OK);
        depth->Release();
        ASSERT_EQ(dev_->CreateRenderTarget(16, 8, PLATGFX_FMT_A8R8G8B8, samples, 0, 0, &target, nullptr),
                  PLATGFX_OK);
        ASSERT_EQ(dev_->CreateRenderTarget(16, 8, PLATGFX_FMT_A8R8G8B8, 0, 0, 1, &plain, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, target), PLATGFX_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF336699, 1.0f, 0), PLATGFX_OK);
        // Brings the result into a lockable surface. With 4 samples this is a resolve, with 0 a
        // plain copy.
        ASSERT_EQ(dev_->StretchRect(target, nullptr, plain, nullptr, PLATGFX_TEXF_NONE), PLATGFX_OK);
        PlatGfxLockedRect lr;
        ASSERT_EQ(plain->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x], 0xFF336699u)
                    << x << "," << y;
        plain->UnlockRect();
        first->Release();
        target->Release();
        plain->Release();
    }
}

// The source is built with two clears and stretched into the top row of a 4x2 target, whose second
// row shows whether the copy stays inside its destination rectangle.
TEST_F(PlatGfxGl, StretchRectFiltersOnTheGpu) {
    // Two columns, black and white, stretched to four: point repeats them,
    // linear blends at the texel-centre distances a GPU sampler uses.
    struct Case {
        uint32_t filter;
        uint8_t want[4];
    };
    // For the linear case, column x samples the source at (x + 0.5) * 2 / 4 - 0.5, giving -0.25,
    // 0.25, 0.75 and 1.25. The outer two clamp to black and white, and the inner ones blend to
    // 63.75 and 191.25, hence 64 and 191.
    const Case cases[] = {{PLATGFX_TEXF_POINT, {0, 0, 255, 255}},
                          {PLATGFX_TEXF_NONE, {0, 0, 255, 255}},
                          {PLATGFX_TEXF_LINEAR, {0, 64, 191, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        PlatGfxSurface *src = nullptr, *dst = nullptr;
        ASSERT_EQ(Dev()->CreateRenderTarget(2, 1, PLATGFX_FMT_A8R8G8B8, 0, 0, 0, &src, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->CreateRenderTarget(4, 2, PLATGFX_FMT_A8R8G8B8, 0, 0, 1, &dst, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, src), PLATGFX_OK);
        ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0), PLATGFX_OK);
        PlatGfxRect right{1, 0, 2, 1};
        ASSERT_EQ(dev_->Clear(1, &right, PLATGFX_CLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), PLATGFX_OK);
        ASSERT_EQ(dev_->SetRenderTarget(0, dst), PLATGFX_OK);
        // A colour that none of the filters can produce from black and white, so an untouched
        // texel is easy to tell.
        ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF102030, 1.0f, 0), PLATGFX_OK);
        PlatGfxRect top{0, 0, 4, 1};  // the second row keeps its clear colour
        ASSERT_EQ(dev_->StretchRect(src, nullptr, dst, &top, c.filter), PLATGFX_OK);
        PlatGfxLockedRect lr;
        ASSERT_EQ(dst->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t* p = static_cast<uint8_t*>(lr.bits) + x * 4;
            // Compares blue, green and red with a tolerance of one for rounding, and leaves out
            // alpha.
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(p[ch], c.want[x], 1) << x;
            const uint32_t below = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + lr.pitch)[x];
            EXPECT_EQ(below, 0xFF102030u) << x;
        }
        dst->UnlockRect();
        src->Release();
        dst->Release();
    }
}

// GL counts rows from the bottom, while surfaces and frames here count from the top. Each pixel
// holds its own position, y in red and x in blue, so a missing or doubled flip is caught: (5, 3)
// must read 0xFF030005.
TEST_F(PlatGfxGl, PresentKeepsTheFrameTopDown) {
    PlatGfxSurface* bb = BackBuffer();
    // Lock-written rows reach the frame in their order; a clear lands on top.
    PlatGfxLockedRect lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), PLATGFX_OK);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = 0xFF000000u | y << 16 | x;
    ASSERT_EQ(bb->UnlockRect(), PLATGFX_OK);
    // Two pixels in the top row, painted on the GPU after the lock. They catch a clear that flips
    // its rectangle differently from the uploaded rows, or an upload that arrives late and covers
    // it.
    PlatGfxRect corner{0, 0, 2, 1};
    ASSERT_EQ(dev_->Clear(1, &corner, PLATGFX_CLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
    const PlatGfxFrame& f = Executor()->Frame();
    ASSERT_EQ(f.width, 64u);
    ASSERT_EQ(f.height, 48u);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint32_t want = y == 0 && x < 2 ? 0xFFFFFFFFu : 0xFF000000u | y << 16 | x;
            ASSERT_EQ(f.pixels[y * 64 + x], want) << x << "," << y;
        }
    bb->Release();
}

// The test's own time for the pacer: each present takes `step` of it.
struct PaceTime {
    // Static members, since the pace clock takes plain function pointers that can carry no state.
    // The test resets them for each case.
    static inline uint64_t now = 0, step = 0;
    static inline std::vector<uint64_t> sleeps;
    // Time moves only when it is asked for or slept through, so the expected waits are exact and
    // no real time passes.
    static uint64_t Now() { return now += step; }
    // Moves the clock on as a real sleep would, so the next present is measured from after the
    // wait.
    static void Sleep(uint64_t ns) {
        sleeps.push_back(ns);
        now += ns;
    }
};

// Without a window a present waits out the refresh periods its interval
// asks for at the rate the device reports; immediate ones do not wait.
TEST_F(PlatGfxGl, HeadlessPresentsKeepToTheRefreshRate) {
    // One millisecond in nanoseconds, the unit of the pace clock.
    constexpr uint64_t kMs = 1000000;
    const struct {
        const char* what;
        uint32_t refresh, interval;  // refresh 0: windowed on the 60 Hz desktop
        uint64_t step;
        // Waits expected over three presents. The first has no earlier one to keep a distance
        // from, so there are two at most. At 60 Hz a period is 16666666 ns, and a 4 ms frame
        // leaves 12666666 to wait; 20 ms frames are already late. At 75 Hz one period is 13333333
        // ns and two are 26666666.
        std::vector<uint64_t> sleeps;
    } cases[] = {
        {"default", 0, PLATGFX_PRESENT_INTERVAL_DEFAULT, 4 * kMs, {16666666 - 4 * kMs, 16666666 - 4 * kMs}},
        {"one", 0, PLATGFX_PRESENT_INTERVAL_ONE, 4 * kMs, {16666666 - 4 * kMs, 16666666 - 4 * kMs}},
        {"immediate", 0, PLATGFX_PRESENT_INTERVAL_IMMEDIATE, 4 * kMs, {}},
        {"frames slower than the display", 0, PLATGFX_PRESENT_INTERVAL_DEFAULT, 20 * kMs, {}},
        {"full screen at 75 Hz", 75, PLATGFX_PRESENT_INTERVAL_ONE, 4 * kMs, {13333333 - 4 * kMs, 13333333 - 4 * kMs}},
        {"full screen, interval two", 75, 2, 4 * kMs, {26666666 - 4 * kMs, 26666666 - 4 * kMs}},
    };
    d3d_ = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The executor is shared between tests, so the real clock has to be put back when the
        // cases are done.
        Executor()->SetPaceClock({&PaceTime::Now, &PaceTime::Sleep});
        PaceTime::now = 0;
        PaceTime::step = c.step;
        PaceTime::sleeps.clear();
        PlatGfxPresentParams p{};
        // Full-screen cases use a display mode of 640x480, while windowed ones may have any size.
        p.backBufferWidth = c.refresh ? 640 : 64;
        p.backBufferHeight = c.refresh ? 480 : 48;
        p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd_;
        p.windowed = c.refresh ? 0 : 1;
        p.fullScreenRefreshRate = c.refresh;
        p.presentationInterval = c.interval;
        // Created directly and not through Dev(), which sets neither the presentation interval nor
        // a refresh rate other than its own.
        ASSERT_EQ(d3d_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                     &dev_, Executor()),
                  PLATGFX_OK);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
        EXPECT_EQ(PaceTime::sleeps, c.sleeps);
        // Nulled so that TearDown does not release it again. d3d_ stays for the next case and is
        // left to TearDown.
        dev_->Release();
        dev_ = nullptr;
    }
    Executor()->SetPaceClock(PlatGfxPaceRealClock());
}

// Presents two frames with different left halves, so a frame resolved once and then reused would
// fail on the second.
TEST_F(PlatGfxGl, MultisampledBackBuffersPresentResolved) {
    for (uint32_t samples : {2u, 4u}) {
        SCOPED_TRACE(samples);
        Dev(32, 16, PLATGFX_FMT_X8R8G8B8, samples);
        PlatGfxRect right{16, 0, 32, 16};
        for (uint32_t frame = 0; frame < 2; ++frame) {
            uint32_t left = frame ? 0xFF0080FFu : 0xFF204060u;
            ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, left, 1.0f, 0), PLATGFX_OK);
            ASSERT_EQ(dev_->Clear(1, &right, PLATGFX_CLEAR_TARGET, 0xFFC08040, 1.0f, 0), PLATGFX_OK);
            ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
            const PlatGfxFrame& f = Executor()->Frame();
            ASSERT_EQ(f.width, 32u);
            ASSERT_EQ(f.height, 16u);
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 32; ++x)
                    ASSERT_EQ(f.pixels[y * 32 + x], x >= 16 ? 0xFFC08040u : left) << x << "," << y;
        }
        // The back buffer is no longer lockable, but resolves into a lockable target.
        PlatGfxSurface *bb = BackBuffer(), *rt = nullptr;
        PlatGfxLockedRect lr;
        // Must fail, since Dev() asks for a lockable back buffer only without multisampling.
        EXPECT_NE(bb->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        ASSERT_EQ(dev_->CreateRenderTarget(32, 16, PLATGFX_FMT_X8R8G8B8, 0, 0, 1, &rt, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev_->StretchRect(bb, nullptr, rt, nullptr, PLATGFX_TEXF_NONE), PLATGFX_OK);
        ASSERT_EQ(rt->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        // The first row is enough here: pixel 0 has the left colour of the second frame, and pixel
        // 31, the last of the row, the right one.
        EXPECT_EQ(reinterpret_cast<uint32_t*>(lr.bits)[0], 0xFF0080FFu);
        EXPECT_EQ(reinterpret_cast<uint32_t*>(lr.bits)[31], 0xFFC08040u);
        rt->UnlockRect();
        rt->Release();
        bb->Release();
        // Both are released and nulled because Dev() would otherwise hand back this device and
        // ignore the next sample count.
        dev_->Release();
        dev_ = nullptr;
        d3d_->Release();
        d3d_ = nullptr;
    }
}

// Nothing drawn yet: a new back buffer is black, with or without samples,
// even where GL storage that held a picture is used again; and Present leaves
// the buffer as it was, so presenting again shows the same frame.
TEST_F(PlatGfxGl, NewBackBuffersHoldZerosAndPresentLeavesThemAsTheyWere) {
    for (uint32_t samples : {0u, 4u}) {
        SCOPED_TRACE(samples);
        Dev(32, 16, PLATGFX_FMT_X8R8G8B8, samples);
        for (int i = 0; i < 4; ++i) {  // storage let go with a picture in it
            PlatGfxSurface* rt = nullptr;
            // Same size, format and sample count as the back buffer, so that storage kept for
            // reuse would suit the next back buffer exactly.
            ASSERT_EQ(dev_->CreateRenderTarget(32, 16, PLATGFX_FMT_X8R8G8B8, samples, 0, 0, &rt, nullptr),
                      PLATGFX_OK);
            ASSERT_EQ(dev_->SetRenderTarget(0, rt), PLATGFX_OK);
            ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFFFF00FF, 1.0f, 0), PLATGFX_OK);
            PlatGfxSurface* bb = BackBuffer();
            // The back buffer is made the target again before the release, so the device no longer
            // holds the coloured surface.
            ASSERT_EQ(dev_->SetRenderTarget(0, bb), PLATGFX_OK);
            bb->Release();
            rt->Release();
        }
        dev_->Release();
        dev_ = nullptr;
        d3d_->Release();
        d3d_ = nullptr;
        // A second device with the same parameters, whose back buffer is presented before anything
        // is drawn into it.
        Dev(32, 16, PLATGFX_FMT_X8R8G8B8, samples);
        ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
        // The top byte is masked off, because X8R8G8B8 gives it no meaning.
        for (uint32_t px : Executor()->Frame().pixels)
            ASSERT_EQ(px & 0xFFFFFFu, 0u);
        PlatGfxRect corner{0, 0, 3, 2};
        ASSERT_EQ(dev_->Clear(1, &corner, PLATGFX_CLEAR_TARGET, 0xFF123456, 1.0f, 0), PLATGFX_OK);
        ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
        // A copy, not a reference: the next Present writes a new frame into the executor, and
        // comparing that frame with itself would prove nothing.
        const std::vector<uint32_t> first = Executor()->Frame().pixels;
        ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
        EXPECT_EQ(Executor()->Frame().pixels, first);
        EXPECT_EQ(first[0] & 0xFFFFFFu, 0x123456u);
        // Pixel 31 ends the first row, well outside the 3x2 corner, and is still black.
        EXPECT_EQ(first[31] & 0xFFFFFFu, 0u);
        dev_->Release();
        dev_ = nullptr;
        d3d_->Release();
        d3d_ = nullptr;
    }
}

TEST_F(PlatGfxGl, PresentShowsWhatA16BitBackBufferHolds) {
    // The fixture makes formats other than X8R8G8B8 full screen, so the size has to be a display
    // mode.
    Dev(640, 480, PLATGFX_FMT_R5G6B5);
    // The colour is chosen so that widening by a bare shift fails. Green is stored as 19 of 63,
    // which scales to 76.9 and rounds to 0x4D, where a shift would give 0x4C.
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF8C4C24, 1.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
    // 0x8C -> 10001 -> 0x8C; 0x4C -> 010011 -> 0x4D; 0x24 -> 00100 -> 0x21.
    EXPECT_EQ(Executor()->Frame().pixels[0], 0xFF8C4D21u);
}

TEST_F(PlatGfxGl, GammaRampAppliesAtPresentForEveryGreyLevel) {
    // Has to come before BackBuffer(), which would otherwise make a 64x48 device. A width of 256
    // gives each grey level its own column.
    Dev(256, 2);
    PlatGfxSurface* bb = BackBuffer();
    PlatGfxLockedRect lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), PLATGFX_OK);
    // Multiplying by 0x010101 puts level i into red, green and blue. The top byte stays 0, yet the
    // frame is expected to be opaque.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t i = 0; i < 256; ++i)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[i] = i * 0x010101u;
    ASSERT_EQ(bb->UnlockRect(), PLATGFX_OK);
    PlatGfxGammaRamp ramp;
    // A 2.2 gamma curve with 16-bit entries, of which the frame shows the high byte. Level 128
    // gives about 47909, so 187; the ends stay at 0 and 255.
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] =
            uint16_t(std::floor(std::pow(double(i) / 255.0, 1.0 / 2.2) * 65535.0));
    dev_->SetGammaRamp(0, PLATGFX_SGR_NO_CALIBRATION, &ramp);
    ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t g = ramp.red[i] >> 8;
        ASSERT_EQ(Executor()->Frame().pixels[i], 0xFF000000u | g * 0x010101u) << i;
    }
    bb->Release();
}

TEST_F(PlatGfxGl, RenderedTexturesAndUpdatesReachSampling) {
    // A render-target texture cleared on the GPU samples as cleared; a
    // system-memory texture copied by UpdateTexture samples as written.
    PlatGfxTexture *target = nullptr, *sys = nullptr, *dest = nullptr;
    ASSERT_EQ(Dev()->CreateTexture(4, 4, 1, PLATGFX_USAGE_RENDERTARGET, PLATGFX_FMT_R5G6B5, PLATGFX_POOL_DEFAULT,
                                   &target, nullptr),
              PLATGFX_OK);
    PlatGfxSurface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), PLATGFX_OK);
    ASSERT_EQ(dev_->SetRenderTarget(0, level), PLATGFX_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0), PLATGFX_OK);
    std::vector<float> got;
    ASSERT_TRUE(Executor()->FetchLevel(dev_, target, 0, 0, &got));
    // Pure green survives R5G6B5 exactly, 63 of 63, so the floats can be compared without a
    // tolerance. Alpha reads as 1 because the format stores none.
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[1], 1.0f);
    EXPECT_EQ(got[3], 1.0f);

    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, PLATGFX_FMT_L8, PLATGFX_POOL_SYSTEMMEM, &sys, nullptr), PLATGFX_OK);
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, PLATGFX_FMT_L8, PLATGFX_POOL_DEFAULT, &dest, nullptr), PLATGFX_OK);
    PlatGfxLockedRect lr;
    ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), PLATGFX_OK);
    // L8 has one byte per texel, so this is column 2 of row 1. 51 is chosen because 51/255 is 0.2.
    static_cast<uint8_t*>(lr.bits)[lr.pitch + 2] = 51;
    ASSERT_EQ(sys->UnlockRect(0), PLATGFX_OK);
    ASSERT_EQ(dev_->UpdateTexture(sys, dest), PLATGFX_OK);
    ASSERT_TRUE(Executor()->FetchLevel(dev_, dest, 0, 0, &got));
    // The fetched level is tightly packed, four floats per texel: row 1 of a width of 4, column 2.
    EXPECT_FLOAT_EQ(got[(4 + 2) * 4], 0.2f);
    EXPECT_EQ(got[0], 0.0f);
    level->Release();
    target->Release();
    sys->Release();
    dest->Release();
}

// Run also with LP_NUM_THREADS 1 and 8 (see the CMake file): one frame's
// bytes do not depend on the rasteriser's threads.
TEST_F(PlatGfxGl, FrameBytesAreFixed) {
    Dev(320, 240);
    PlatGfxSurface* bb = BackBuffer();
    PlatGfxLockedRect lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), PLATGFX_OK);
    // Seed of a small generator that wraps modulo 2^32. The expected picture below replays it, so
    // seed, constants and loop order must stay the same in both places.
    uint32_t v = 1;
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            v = v * 1664525u + 1013904223u;
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = v;
        }
    ASSERT_EQ(bb->UnlockRect(), PLATGFX_OK);
    // The rectangles overlap in x 150 to 200 and y 60 to 90. They share one colour, so the order
    // in which they are cleared does not matter.
    PlatGfxRect rects[2] = {{10, 20, 200, 90}, {150, 60, 310, 230}};
    ASSERT_EQ(dev_->Clear(2, rects, PLATGFX_CLEAR_TARGET, 0xFF2080E0, 1.0f, 0), PLATGFX_OK);
    PlatGfxGammaRamp ramp;
    // Three different curves, so swapped channels show. Red is inverted, green keeps each level
    // because i * 257 has i as its high byte, and blue bends down, with 255 giving 65025 and so
    // 254.
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t(65535 - i * 257);
        ramp.green[i] = uint16_t(i * 257);
        ramp.blue[i] = uint16_t(i * i);
    }
    dev_->SetGammaRamp(0, 0, &ramp);
    ASSERT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
    // The same picture worked out here: written pixels, the clear on top, the ramp.
    std::vector<uint32_t> want(320 * 240);
    // Restarts the generator so that it yields the same pixels as were written to the back buffer.
    v = 1;
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            v = v * 1664525u + 1013904223u;
            uint32_t c = v;
            for (const PlatGfxRect& r : rects)
                if (int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top && int32_t(y) < r.bottom)
                    c = 0xFF2080E0;
            // The ramp is applied last, to cleared pixels as well. The clear colour 0x2080E0
            // becomes red 57311 >> 8 = 0xDF, green 0x80 and blue 50176 >> 8 = 0xC4, so 0xFFDF80C4.
            want[y * 320 + x] = 0xFF000000u | uint32_t(ramp.red[c >> 16 & 0xFF] >> 8) << 16 |
                                uint32_t(ramp.green[c >> 8 & 0xFF] >> 8) << 8 | uint32_t(ramp.blue[c & 0xFF] >> 8);
        }
    ASSERT_EQ(Executor()->Frame().pixels.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(Executor()->Frame().pixels[i], want[i]) << i;
    bb->Release();
}

}  // namespace
