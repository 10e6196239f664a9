// The older call shape on the GL executor: real pixels through shader
// handles, one-call target switches and rectangle copies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Platform/PlatGfx8.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

void FailOnLeak(const std::string& text) { ADD_FAILURE() << text; }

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

// mov oPos, v0 / mov oD0, v5: inputs named by the declaration alone.
const uint32_t kVs[] = {PLATGFX_VS_1_1, 0x00000001, 0xC00F0000, 0x90E40000,
                        0x00000001,     0xD00F0000, 0x90E40005, PLATGFX_SHADER_END};
const uint32_t kDecl[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(5, 4), PLATGFX_VSD_END};

class PlatGfx8Draw : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 16;
    void SetUp() override {
        ASSERT_NE(Executor(), nullptr);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*Executor());
        PlatGfxConfigure(sys);
        PlatGfxLogClear();
        oldLeak_ = PlatGfxSetLeakHandler(FailOnLeak);
        static bool registered = PlatWindowRegisterClass("PlatGfx8DrawTest", PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate("PlatGfx8DrawTest", "draw8");
        ASSERT_NE(wnd_, 0u);
        d3d_ = PlatGfxCreate8(PLATGFX_SDK_VERSION8);
        ASSERT_NE(d3d_, nullptr);
        PlatGfx8PresentParams p{};
        p.backBufferWidth = p.backBufferHeight = kSize;
        p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd_;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = PLATGFX_FMT_D24S8;
        ASSERT_EQ(d3d_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev_,
                                     Executor()),
                  PLATGFX_OK);
        dev_->SetRenderState(PLATGFX_RS_LIGHTING, 0);
        dev_->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_NONE);
        dev_->SetRenderState(PLATGFX_RS_ZENABLE, 0);
        dev_->SetTextureStageState(0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_SELECTARG1);
        dev_->SetTextureStageState(0, PLATGFX_TSS_COLORARG1, PLATGFX_TA_DIFFUSE);
        dev_->SetTextureStageState(0, PLATGFX_TSS_ALPHAOP, PLATGFX_TOP_SELECTARG1);
        dev_->SetTextureStageState(0, PLATGFX_TSS_ALPHAARG1, PLATGFX_TA_DIFFUSE);
    }
    void TearDown() override {
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        PlatWindowDestroy(wnd_);
        PlatGfxSetLeakHandler(oldLeak_);
    }
    // The back buffer's pixels through an image surface.
    std::vector<uint32_t> ReadBack() {
        PlatGfxSurface *back = nullptr, *img = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(dev_->GetBackBuffer(0, PLATGFX_BACKBUFFER_TYPE_MONO, &back), PLATGFX_OK);
        EXPECT_EQ(dev_->CreateImageSurface(kSize, kSize, PLATGFX_FMT_X8R8G8B8, &img), PLATGFX_OK);
        if (back && img && dev_->CopyRects(back, nullptr, 0, img, nullptr) == PLATGFX_OK) {
            PlatGfxLockedRect lr{};
            if (img->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY) == PLATGFX_OK) {
                out.resize(kSize * kSize);
                for (uint32_t y = 0; y < kSize; ++y)
                    std::memcpy(&out[y * kSize], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, kSize * 4);
                img->UnlockRect();
            }
        }
        if (back)
            back->Release();
        if (img)
            img->Release();
        return out;
    }
    PlatWnd wnd_ = 0;
    PlatGfx8* d3d_ = nullptr;
    PlatGfx8Device* dev_ = nullptr;
    PlatGfxLeakHandler oldLeak_ = nullptr;
};

TEST_F(PlatGfx8Draw, ShaderHandleDrawsThroughItsDeclaration) {
    uint32_t vs = 0;
    ASSERT_EQ(dev_->CreateVertexShader(kDecl, kVs, &vs, 0), PLATGFX_OK);
    struct V {
        float p[3];
        uint32_t colour;
    } q[4];
    for (int n = 0; n < 4; ++n)
        q[n] = {{n & 1 ? 1.0f : -1.0f, n & 2 ? -1.0f : 1.0f, 0.5f}, 0xFF336699};
    ASSERT_EQ(dev_->SetVertexShader(vs), PLATGFX_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->BeginScene(), PLATGFX_OK);
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), PLATGFX_OK);
    ASSERT_EQ(dev_->EndScene(), PLATGFX_OK);
    std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    EXPECT_EQ(px[5 * kSize + 5] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(px[kSize * kSize - 1] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(dev_->SetVertexShader(PLATGFX_FVF_XYZ | PLATGFX_FVF_DIFFUSE), PLATGFX_OK);
    EXPECT_EQ(dev_->DeleteVertexShader(vs), PLATGFX_OK);
}

// The frame-latency pair on real GL: the mark cleared into a 4 x 4
// render-target texture between the scene's own target, then copied into
// system memory; the back buffer keeps its own clear.
TEST_F(PlatGfx8Draw, FrameLatencyMarkReachesSystemMemory) {
    PlatGfxTexture *target = nullptr, *sys = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, PLATGFX_USAGE_RENDERTARGET, PLATGFX_FMT_X8R8G8B8, PLATGFX_POOL_DEFAULT,
                                  &target),
              PLATGFX_OK);
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, PLATGFX_FMT_X8R8G8B8, PLATGFX_POOL_SYSTEMMEM, &sys), PLATGFX_OK);
    PlatGfxSurface *oldTarget = nullptr, *oldDepth = nullptr, *mark = nullptr, *copy = nullptr;
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF102030, 1.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->BeginScene(), PLATGFX_OK);
    ASSERT_EQ(dev_->GetRenderTarget(&oldTarget), PLATGFX_OK);
    ASSERT_EQ(dev_->GetDepthStencilSurface(&oldDepth), PLATGFX_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &mark), PLATGFX_OK);
    ASSERT_EQ(dev_->SetRenderTarget(mark, nullptr), PLATGFX_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF00FF00, 0.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->SetRenderTarget(oldTarget, oldDepth), PLATGFX_OK);
    ASSERT_EQ(dev_->EndScene(), PLATGFX_OK);
    ASSERT_EQ(sys->GetSurfaceLevel(0, &copy), PLATGFX_OK);
    ASSERT_EQ(dev_->CopyRects(mark, nullptr, 0, copy, nullptr), PLATGFX_OK);
    PlatGfxLockedRect lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
            EXPECT_EQ(v & 0xFFFFFF, 0x00FF00u) << x << "," << y;
        }
    copy->UnlockRect();
    std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x102030u);
    for (PlatGfxSurface* s : {oldTarget, oldDepth, mark, copy})
        s->Release();
    target->Release();
    sys->Release();
}

}  // namespace
