/*
 * Renders one frame through a headless executor and the same calls through an executor bound to a
 * real window, then checks that a screenshot of the window equals the headless pixels exactly.
 * Frame creates a device on the given executor, draws, presents and releases it again; the picture
 * stays readable through the executor's own Frame method. The headless picture is made once and
 * serves as reference for both presentation intervals.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/PlatDisplay.h"
#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"
#include "tests/Platform/display/DisplayTools.h"

namespace {

void Pump(uint32_t ms) {
    const uint32_t start = PlatMonotonicMs();
    PlatMsg m;
    while (PlatMonotonicMs() - start < ms) {
        if (PlatPeekMessage(&m, 0))
            PlatDispatchMessage(&m);
        else
            PlatSleepMs(5);
    }
}

// The same calls on any device: written rows, a cleared rectangle, a ramp.
void Frame(PlatGfxExecutor* executor, PlatWnd wnd, uint32_t interval) {
    PlatGfx9* d3d = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
    PlatGfxPresentParams p{};
    p.backBufferWidth = 160;
    p.backBufferHeight = 120;
    p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
    p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
    p.deviceWindow = wnd;
    p.windowed = 1;
    p.flags = PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.presentationInterval = interval;
    PlatGfx9Device* dev = nullptr;
    // A failed ASSERT leaves just this function; the test that called it goes on.
    ASSERT_EQ(d3d->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev,
                                executor),
              PLATGFX_OK);
    PlatGfxSurface* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, 0, &bb), PLATGFX_OK);
    PlatGfxLockedRect lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), PLATGFX_OK);
    // The pitch counts bytes, so the row address is formed on a byte pointer before the cast. Red
    // is y * 2, green x and blue 0x40: x = 10, y = 5 gives 0x0A0A40.
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 160; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = y * 2 << 16 | x << 8 | 0x40;
    bb->UnlockRect();
    bb->Release();
    PlatGfxRect r{20, 10, 90, 40};
    dev->Clear(1, &r, PLATGFX_CLEAR_TARGET, 0xFFE0A020, 1.0f, 0);
    PlatGfxGammaRamp ramp;
    // The factor 257 spreads 0 to 255 over 0 to 65535. Red and green keep their order while blue
    // is reversed: entry 64 is 16448 in red and 49087 in blue, so a ramp that is left out or mixes
    // up channels shows.
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = uint16_t(i * 257), ramp.blue[i] = uint16_t((255 - i) * 257);
    dev->SetGammaRamp(0, 0, &ramp);
    EXPECT_EQ(dev->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
    dev->Release();
    d3d->Release();
}

}  // namespace

TEST(PlatGfxGlReal, TheWindowShowsTheHeadlessFrame) {
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    PlatWindowSdlUseGl("GfxGlReal");
    PlatWindowRegisterClass("GfxGlReal", PlatDefWindowProc);
    PlatWnd wnd = PlatWindowCreateEx("GfxGlReal", "Gfx picture", PLAT_WS_POPUP, 50, 50, 160, 120, 0, nullptr);
    ASSERT_NE(wnd, 0u);
    PlatWindowShow(wnd, PLAT_SW_SHOW);
    Pump(200);
    std::string error;
    {
        // The enclosing block ends both executors before the window they were given is destroyed.
        auto headless = PlatGfxGlExecutor::CreateHeadless(&error);
        ASSERT_TRUE(headless) << error;
        Frame(headless.get(), wnd, PLATGFX_PRESENT_INTERVAL_DEFAULT);
        auto windowed = PlatGfxGlExecutor::CreateForWindow(wnd, &error);
        ASSERT_TRUE(windowed) << error;
        for (uint32_t interval : {PLATGFX_PRESENT_INTERVAL_IMMEDIATE, PLATGFX_PRESENT_INTERVAL_ONE}) {
            Frame(windowed.get(), wnd, interval);
            Pump(100);
            const std::string id = display_tools::WindowOf("Gfx picture");
            const std::string shot = display_tools::Run({"import", "-window", id, "-depth", "8", "rgb:-"});
            const PlatGfxFrame& want = headless->Frame();
            // The size is checked first because the loop indexes the capture by the reference's
            // dimensions.
            ASSERT_EQ(shot.size(), size_t(want.width) * want.height * 3);
            size_t differing = 0;
            for (size_t i = 0; i < size_t(want.width) * want.height; ++i) {
                uint32_t p = want.pixels[i];
                differing += uint8_t(shot[i * 3]) != (p >> 16 & 0xFF) || uint8_t(shot[i * 3 + 1]) != (p >> 8 & 0xFF) ||
                             uint8_t(shot[i * 3 + 2]) != (p & 0xFF);
            }
            EXPECT_EQ(differing, 0u) << interval;
            // The executor's own copy of the frame has to agree as well, not just what reached the
            // screen.
            EXPECT_EQ(windowed->Frame().pixels, want.pixels);
        }
    }
    PlatWindowDestroy(wnd);
    PlatDisplayStop();
}
