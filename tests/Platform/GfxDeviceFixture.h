/*
 * Lets one test body run on either call shape: the shape struct given as S names the interface,
 * device and parameter types, and the fixture uses both through the same member names. SetUp
 * brings the shared system, script, log and leak handler to a known state and makes the window.
 * D3d() and Dev() create their objects lazily, so a test can change the script or system before
 * the first call.
 */
#pragma once
// The recording device's tests on both call shapes: a fresh default system,
// an empty script and log, leaks reported as failures, a window of the
// test's own class, and the interface and device made on first use.
#include <gtest/gtest.h>

#include <string>

#include "Platform/PlatGfx8.h"
#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatWindow.h"

namespace gfxtest {

inline void FailOnLeak(const std::string& text) { ADD_FAILURE() << text; }

struct Gfx8Shape {
    using Api = PlatGfx8;
    using Device = PlatGfx8Device;
    using Params = PlatGfx8PresentParams;
    static Api* CreateApi() { return PlatGfxCreate8(PLATGFX_SDK_VERSION8); }
};

struct Gfx9Shape {
    using Api = PlatGfx9;
    using Device = PlatGfx9Device;
    using Params = PlatGfxPresentParams;
    static Api* CreateApi() { return PlatGfxCreate9(PLATGFX_SDK_VERSION9); }
};

template <class S>
class GfxDeviceFixture : public ::testing::Test {
protected:
    GfxDeviceFixture(const char* windowClass, const char* title) : class_(windowClass), title_(title) {}
    void SetUp() override {
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatGfxScriptClear();
        PlatGfxLogClear();
        // The previous handler is kept so that TearDown can put it back.
        oldLeak_ = PlatGfxSetLeakHandler(FailOnLeak);
        // The static registers once per instantiation of the template, so tests sharing a shape in
        // one program should pass the same class name.
        static bool registered = PlatWindowRegisterClass(class_, PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate(class_, title_);
        ASSERT_NE(wnd_, 0u);
    }
    void TearDown() override {
        // The device goes before the interface that made it, and both go while FailOnLeak is still
        // installed.
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        PlatWindowDestroy(wnd_);
        PlatGfxSetLeakHandler(oldLeak_);
        PlatGfxScriptClear();
    }
    typename S::Params Windowed(uint32_t w = 64, uint32_t h = 48) {
        typename S::Params p{};
        p.backBufferWidth = w;
        p.backBufferHeight = h;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd_;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = PLATGFX_FMT_D24S8;
        return p;
    }
    typename S::Api* D3d() {
        if (!d3d_)
            d3d_ = S::CreateApi();
        return d3d_;
    }
    PlatGfxResult Create(typename S::Params p, uint32_t behaviour = PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING) {
        return D3d()->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, behaviour, &p, &dev_);
    }
    typename S::Device* Dev() {
        if (!dev_) {
            // EXPECT, not ASSERT, because gtest's fatal checks need a function returning void.
            EXPECT_EQ(Create(Windowed()), PLATGFX_OK);
        }
        return dev_;
    }

    const char* class_;
    const char* title_;
    PlatWnd wnd_ = 0;
    typename S::Api* d3d_ = nullptr;
    typename S::Device* dev_ = nullptr;
    PlatGfxLeakHandler oldLeak_ = nullptr;
};

}  // namespace gfxtest
