#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

void FailOnLeak(const std::string& text) { ADD_FAILURE() << text; }

// One headless executor for the whole run: contexts are costly on llvmpipe.
PlatGfxGlExecutor* Executor() {
    static std::unique_ptr<PlatGfxGlExecutor> e = [] {
        std::string error;
        auto made = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!made)
            ADD_FAILURE() << error;
        return made;
    }();
    return e.get();
}

class PlatGfxGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Executor(), nullptr);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*Executor());
        // Formats the plain adapter leaves out, so every conversion is reached.
        for (uint32_t f : {PLATGFX_FMT_R8G8B8, PLATGFX_FMT_X4R4G4B4, PLATGFX_FMT_R3G3B2, PLATGFX_FMT_A8R3G3B2,
                           PLATGFX_FMT_G16R16, PLATGFX_FMT_A2R10G10B10})
            sys.adapters[0].formats.push_back({f, PLATGFX_RTYPE_TEXTURE, PLATGFX_USAGE_DYNAMIC});
        PlatGfxConfigure(sys);
        PlatGfxLogClear();
        oldLeak_ = PlatGfxSetLeakHandler(FailOnLeak);
        static bool registered = PlatWindowRegisterClass("PlatGfxGlTest", PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate("PlatGfxGlTest", "gfx");
        ASSERT_NE(wnd_, 0u);
    }
    void TearDown() override {
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        PlatWindowDestroy(wnd_);
        PlatGfxSetLeakHandler(oldLeak_);
        PlatGfxConfigure(PlatGfxDefaultSystem());
    }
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
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = PLATGFX_FMT_D24S8;
        p.flags = samples ? 0 : PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER;
        EXPECT_EQ(d3d_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                     &dev_, Executor()),
                  PLATGFX_OK);
        return dev_;
    }
    PlatGfxSurface* BackBuffer() {
        PlatGfxSurface* bb = nullptr;
        EXPECT_EQ(Dev()->GetBackBuffer(0, 0, 0, &bb), PLATGFX_OK);
        return bb;
    }
    PlatWnd wnd_ = 0;
    PlatGfx9* d3d_ = nullptr;
    PlatGfx9Device* dev_ = nullptr;
    PlatGfxLeakHandler oldLeak_ = nullptr;
};

// What the published layout of each format says a texel holds, RGBA.
void Unpack(uint32_t format, const uint8_t* p, float* o) {
    uint32_t v16 = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    uint32_t v32 = v16 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    auto n = [](uint32_t v, uint32_t max) { return float(v) / float(max); };
    o[0] = o[1] = o[2] = o[3] = 1.0f;
    switch (format) {
    case PLATGFX_FMT_A8R8G8B8:
        o[3] = n(p[3], 255);
        [[fallthrough]];
    case PLATGFX_FMT_X8R8G8B8:
    case PLATGFX_FMT_R8G8B8:
        o[0] = n(p[2], 255), o[1] = n(p[1], 255), o[2] = n(p[0], 255);
        break;
    case PLATGFX_FMT_R5G6B5:
        o[0] = n(v16 >> 11, 31), o[1] = n(v16 >> 5 & 63, 63), o[2] = n(v16 & 31, 31);
        break;
    case PLATGFX_FMT_A1R5G5B5:
        o[3] = float(v16 >> 15);
        [[fallthrough]];
    case PLATGFX_FMT_X1R5G5B5:
        o[0] = n(v16 >> 10 & 31, 31), o[1] = n(v16 >> 5 & 31, 31), o[2] = n(v16 & 31, 31);
        break;
    case PLATGFX_FMT_A4R4G4B4:
        o[3] = n(v16 >> 12, 15);
        [[fallthrough]];
    case PLATGFX_FMT_X4R4G4B4:
        o[0] = n(v16 >> 8 & 15, 15), o[1] = n(v16 >> 4 & 15, 15), o[2] = n(v16 & 15, 15);
        break;
    case PLATGFX_FMT_A8R3G3B2:
        o[3] = n(p[1], 255);
        [[fallthrough]];
    case PLATGFX_FMT_R3G3B2:
        o[0] = n(p[0] >> 5, 7), o[1] = n(p[0] >> 2 & 7, 7), o[2] = n(p[0] & 3, 3);
        break;
    case PLATGFX_FMT_A2R10G10B10:
        o[0] = n(v32 >> 20 & 1023, 1023), o[1] = n(v32 >> 10 & 1023, 1023), o[2] = n(v32 & 1023, 1023);
        o[3] = n(v32 >> 30, 3);
        break;
    case PLATGFX_FMT_G16R16:
        o[0] = n(v16, 65535), o[1] = n(v32 >> 16, 65535);
        break;
    case PLATGFX_FMT_L8:
        o[0] = o[1] = o[2] = n(p[0], 255);
        break;
    case PLATGFX_FMT_A8:
        o[0] = o[1] = o[2] = 0.0f, o[3] = n(p[0], 255);
        break;
    case PLATGFX_FMT_A8L8:
        o[0] = o[1] = o[2] = n(p[0], 255), o[3] = n(p[1], 255);
        break;
    case PLATGFX_FMT_A4L4:
        o[0] = o[1] = o[2] = n(p[0] & 15, 15), o[3] = n(p[0] >> 4, 15);
        break;
    case PLATGFX_FMT_V8U8:
        o[0] = std::max(-1.0f, float(int8_t(p[0])) / 127.0f), o[1] = std::max(-1.0f, float(int8_t(p[1])) / 127.0f);
        break;
    case PLATGFX_FMT_R32F:
        std::memcpy(&o[0], p, 4);
        break;
    }
}

TEST_F(PlatGfxGl, EveryTextureFormatSamplesAsItsLayoutSays) {
    const uint32_t formats[] = {
        PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_X8R8G8B8, PLATGFX_FMT_R8G8B8,   PLATGFX_FMT_R5G6B5,
        PLATGFX_FMT_X1R5G5B5, PLATGFX_FMT_A1R5G5B5, PLATGFX_FMT_A4R4G4B4, PLATGFX_FMT_X4R4G4B4,
        PLATGFX_FMT_R3G3B2,   PLATGFX_FMT_A8R3G3B2, PLATGFX_FMT_A2R10G10B10, PLATGFX_FMT_G16R16,
        PLATGFX_FMT_L8,       PLATGFX_FMT_A8,       PLATGFX_FMT_A8L8,     PLATGFX_FMT_A4L4,
        PLATGFX_FMT_V8U8,     PLATGFX_FMT_R32F};
    std::mt19937 rng(7);
    for (uint32_t format : formats) {
        SCOPED_TRACE(format);
        PlatGfxTexture* t = nullptr;
        ASSERT_EQ(Dev()->CreateTexture(8, 4, 2, 0, format, PLATGFX_POOL_MANAGED, &t, nullptr), PLATGFX_OK);
        std::vector<std::vector<uint8_t>> levels;
        for (uint32_t l = 0; l < 2; ++l) {
            PlatGfxLockedRect lr;
            ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), PLATGFX_OK);
            uint32_t w = 8 >> l, h = 4 >> l, bpp = PlatGfxFormatBytes(format);
            std::vector<uint8_t> bytes(uint64_t(w) * h * bpp);
            for (uint32_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(rng());
            if (format == PLATGFX_FMT_R32F)
                for (uint32_t i = 0; i < w * h; ++i) {
                    float f = float(rng() % 2001) / 1000.0f - 1.0f;
                    std::memcpy(&bytes[i * 4], &f, 4);
                }
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &bytes[y * w * bpp], w * bpp);
            ASSERT_EQ(t->UnlockRect(l), PLATGFX_OK);
            levels.push_back(bytes);
        }
        for (uint32_t l = 0; l < 2; ++l) {
            std::vector<float> got;
            ASSERT_TRUE(Executor()->FetchLevel(dev_, t, 0, l, &got));
            uint32_t w = 8 >> l, h = 4 >> l, bpp = PlatGfxFormatBytes(format);
            ASSERT_EQ(got.size(), size_t(w) * h * 4);
            for (uint32_t i = 0; i < w * h; ++i) {
                float want[4];
                Unpack(format, &levels[l][i * bpp], want);
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(got[i * 4 + c], want[c], 0.5f / 255.0f) << "level " << l << " texel " << i << " channel " << c;
            }
        }
        t->Release();
    }
}

TEST_F(PlatGfxGl, CompressedLevelsDecodeAsTheReferenceDecoder) {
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
            squish::CompressImage(picture.data(), int(w), int(h), blocks.data(), flags | squish::kColourRangeFit);
            PlatGfxLockedRect lr;
            ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), PLATGFX_OK);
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
            for (uint32_t i = 0; i < w * h * 4; ++i)
                ASSERT_NEAR(got[i] * 255.0f, float(want[i]), i % 4 == 3 ? alphaSlack : 1.01f)
                    << "level " << l << " value " << i;
        }
        t->Release();
    }
}

}  // namespace
