#pragma once
// The draw tests on the GL executor, both call shapes: the executor's
// adapter, a device over a small windowed back buffer with lighting, culling
// and depth off, leaks reported as failures, and every program text a test
// made checked by the reference GLSL compiler. Each test file passes its own
// executor (one GL context per file).
#include <gtest/gtest.h>

#include "GfxDeviceFixture.h"
#include "GfxTestUtil.h"
#include "Platform/PlatGfxGl.h"

namespace gfxtest {

template <class S>
class GlDrawFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 32;
    GlDrawFixture(PlatGfxGlExecutor* (*executor)(), const char* windowClass, const char* title,
                  uint32_t presentFlags)
        : executor_(executor), class_(windowClass), title_(title), presentFlags_(presentFlags) {}
    void SetUp() override {
        ASSERT_NE(executor_(), nullptr);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*executor_());
        PlatGfxConfigure(sys);
        PlatGfxLogClear();
        oldLeak_ = PlatGfxSetLeakHandler(FailOnLeak);
        static bool registered = PlatWindowRegisterClass(class_, PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate(class_, title_);
        ASSERT_NE(wnd_, 0u);
        d3d_ = S::CreateApi();
        ASSERT_NE(d3d_, nullptr);
        typename S::Params p{};
        p.backBufferWidth = p.backBufferHeight = kSize;
        p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd_;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = PLATGFX_FMT_D24S8;
        p.flags = presentFlags_;
        ASSERT_EQ(d3d_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev_,
                                     executor_()),
                  PLATGFX_OK);
        sourcesSeen_ = executor_()->ProgramSources().size();
        dev_->SetRenderState(PLATGFX_RS_LIGHTING, 0);
        dev_->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_NONE);
        dev_->SetRenderState(PLATGFX_RS_ZENABLE, 0);
    }
    void TearDown() override {
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        PlatWindowDestroy(wnd_);
        PlatGfxSetLeakHandler(oldLeak_);
        PlatGfxConfigure(PlatGfxDefaultSystem());
        ValidateNewSources();
    }
    // Every program text the test made also passes the reference GLSL compiler.
    void ValidateNewSources() { gfxtest::ValidateNewSources(executor_()->ProgramSources(), sourcesSeen_); }

    PlatGfxGlExecutor* (*executor_)();
    const char* class_;
    const char* title_;
    uint32_t presentFlags_;
    size_t sourcesSeen_ = 0;
    PlatWnd wnd_ = 0;
    typename S::Api* d3d_ = nullptr;
    typename S::Device* dev_ = nullptr;
    PlatGfxLeakHandler oldLeak_ = nullptr;
};

}  // namespace gfxtest
