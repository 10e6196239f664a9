/*
 * Renders a scene through the Direct3D 9 back end into a window on a real display and compares the
 * window's pixels with the frame read back from the device. The fake engine supplies settings and
 * callbacks, while an OpenGL executor tied to the device's window does the drawing. The order
 * matters: the device makes the window, the executor is built on that window, and only then are
 * the settings applied and the scene set up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgBlt.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"
#include "tests/Engine/Dx9/Dx9SceneKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Platform/display/DisplayTools.h"

namespace {

using display_tools::Differing;
using display_tools::PumpUntil;

using T = Dx9Traits;

// The lit, fogged, alpha-tested scene in a real window: what the window
// shows is the frame the device read back.
TEST(Dx9DrawSceneReal, TheWindowShowsTheScene) {
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    // Chosen by window class, so it has to come before the device creates its window.
    PlatWindowSdlUseGl(DX_WINDOW_CLASS);
    ImgConvRegisterAll();
    DxTestReset<T>();
    DxFake() = DxEngineFake{};
    DxFake().title = "Dx scene";
    constexpr u32 W = 320, H = 240;
    DxFake().Set(2, GR_SET_WIDTH, W);
    DxFake().Set(2, GR_SET_HEIGHT, H);
    const Dx9ProgramMakers saved = *Dx9GetProgramMakers();
    GrDdiCmdCreate create{};
    create.callbacks = dx9scene::Callbacks(DxFakeCallbacks());
    ASSERT_EQ(dx9scene::Send(0, create, GR_DDI_CREATE_DEVICE), 0u);
    Dx9Device* dev = DxSlot<T>(0);
    ASSERT_NE(dev->window, 0u);
    std::string error;
    auto executor = PlatGfxGlExecutor::CreateForWindow(dev->window, &error);
    ASSERT_TRUE(executor) << error;
    Dx9GetHooks()->executor = executor.get();
    // The hook below has no captures, so it finds the executor through this static. It points at a
    // local and is valid only until the test returns.
    static std::unique_ptr<PlatGfxGlExecutor>* s_owned;
    s_owned = &executor;
    Dx9GetHooks()->executorDone = [](PlatGfxExecutor*) {
        s_owned->reset();
        Dx9GetHooks()->executor = nullptr;
    };
    GrDdiCmdWord all{};
    all.value = 0xFFFFFFFF;
    ASSERT_EQ(dx9scene::Send(0, all, GR_DDI_APPLY_SETTINGS), 0u);
    ASSERT_EQ(dev->backBufferDesc.width, W);
    ASSERT_EQ(dev->backBufferDesc.height, H);
    dx9scene::InstallHooks();
    ASSERT_EQ(dx9scene::SetUp(0), 0u);
    std::string id;
    ASSERT_TRUE(PumpUntil(
        [&] {
            id = display_tools::WindowOf("Dx scene");
            return !id.empty();
        },
        10000));

    // Drawn, read back, presented; the window manager may still be settling
    // the window, so it is drawn and looked at again a while.
    dx9scene::Batch batch = dx9scene::SceneBatch();
    std::vector<u32> picture(W * H);
    // Starts at a value that is not 0, so at least one frame is drawn.
    long differing = -1;
    // At most 50 rounds of about 100 ms of pumping each, ending at the first exact match.
    for (int i = 0; i < 50 && differing != 0; ++i) {
        ASSERT_EQ(dx9scene::Frame(0, batch), 0u);
        GrDdiCmdCapture cap{};
        cap.convert = &GrDeviceCaptureConvert;
        cap.dstFormat = IMG_FMT_XRGB8888;
        cap.width = W;
        cap.height = H;
        cap.dst = picture.data();
        // Captured before the present, since a back buffer need not keep its contents afterwards.
        ASSERT_EQ(dx9scene::Send(0, cap, GR_DDI_CAPTURE), 0u);
        ASSERT_EQ(dx9scene::Send(0, GrDdiCmdWord{}, GR_DDI_PRESENT), 0u);
        // The condition is never true, so this pumps messages for the full 100 ms.
        PumpUntil([] { return false; }, 100);
        differing = Differing(id, picture, W, H);
    }
    EXPECT_EQ(differing, 0);
    // The picture is the scene, not a cleared frame.
    std::set<u32> colours(picture.begin(), picture.end());
    // A frame that was merely cleared would hold one colour and still match the window.
    EXPECT_GT(colours.size(), 20u);

    GrDdiCmdEmpty destroy{};
    dx9scene::Send(0, destroy, GR_DDI_DESTROY_DEVICE);
    // Destroying the device ran the executorDone hook, which emptied the pointer.
    EXPECT_FALSE(executor);
    Dx9GetHooks()->executorDone = nullptr;
    *Dx9GetProgramMakers() = saved;
    Dx9DrawHooksReset();
    PlatMsg m;
    while (PlatPeekMessage(&m, 0)) {
    }
    PlatDisplayStop();
}

}  // namespace
