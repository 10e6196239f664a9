// The engine started with its "dx8" option on a real display: models made
// with the engine's own calls, queued and drawn by the Direct3D 8 back end
// into the game window; the window shows the frame the device read back,
// and that frame is the scene numpy expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "App/AppOptions.h"
#include "App/AppOptionsCmd.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxDraw.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Image/ImgMem.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"
#include "tests/Engine/Dx9/Dx9EngineSceneKit.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/Platform/display/DisplayTools.h"

namespace {

using display_tools::Differing;
using display_tools::PumpUntil;

using T = DxTraits;
using dx9scene::EngineScene;
using dx9scene::kClear;
using dx9scene::kFogArgb;
using dx9scene::kFogEnd;
using dx9scene::kFogStart;
using dx9scene::WrongAgainstNumpy;

constexpr u32 W = 320, H = 240;

TEST(DxDrawSceneReal, TheDx8OptionShowsAFrameOfModels) {
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    PlatWindowSdlUseGl(DX_WINDOW_CLASS);
    DxTestReset<T>();
    DxTestReset<Dx9Traits>();
    const DxHooks<T> savedHooks = DxHooksOf<T>();
    // Start-up as the program does it: both back ends, the option chooses.
    GrStartup();
    GrModelQueueStartup();
    Dx9Install();
    DxInstall();
    DxDrawHooksReset();
    const char* argv[] = {"client", "-dx8"};
    CmdSetProcessArgs(2, argv);
    ParamTestReset();
    ParamParseCommandLine();
    ASSERT_EQ(ParamGetFlag(PARAM_DX8), 1u);

    HGrDevice device = GrDeviceCreate(ParamGetFlag(PARAM_DX8) ? GR_BACKEND_DX8 : 0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(GrDeviceGetBackend(device), GR_BACKEND_DX8);
    ASSERT_GE(GrDeviceGetDefaultIndex(), 0);
    DxDevice* dev = DxSlot<T>(u32(GrDeviceGetDefaultIndex()));
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->window, 0u);
    // The device's calls run on OpenGL in its window, the executor going
    // with the device.
    std::string error;
    static std::unique_ptr<PlatGfxGlExecutor> s_executor;
    s_executor = PlatGfxGlExecutor::CreateForWindow(dev->window, &error);
    ASSERT_TRUE(s_executor) << error;
    DxHooksOf<T>().executor = s_executor.get();
    DxHooksOf<T>().executorDone = [](PlatGfxExecutor*) {
        s_executor.reset();
        DxHooksOf<T>().executor = nullptr;
    };
    GrDeviceSetTitle(device, u"Dx8 models");
    GrDeviceSelectBank(device, 2);
    GrDeviceSetSetting(device, 2, GR_SET_WIDTH, W);
    GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, H);
    ASSERT_EQ(GrDeviceValidate(device), 1u);
    ASSERT_NE(dev->device, nullptr);
    ASSERT_EQ(dev->backBufferDesc.width, W);
    ASSERT_EQ(dev->backBufferDesc.height, H);
    const u32 fog = kFogArgb;
    GrDeviceSetFog(device, &fog, kFogStart, kFogEnd);
    std::string id;
    ASSERT_TRUE(PumpUntil(
        [&] {
            id = display_tools::WindowOf("Dx8 models");
            return !id.empty();
        },
        10000));

    EngineScene scene;
    scene.Make(W, H);
    // Drawn, read back, presented; the window manager may still be settling
    // the window, so it is drawn and looked at again a while.
    std::vector<u32> frame(W * H);
    long differing = -1;
    for (int i = 0; i < 50 && differing != 0; ++i) {
        const u32 clear = kClear;
        GrDeviceClear(device, 3, &clear);
        GrDeviceRenderModels(device, u32(scene.models.size()), scene.models.data(), 0);
        const ImgSize size{W, H};
        ASSERT_EQ(GrDeviceCapture(device, IMG_FMT_XRGB8888, &size, frame.data()), 1u);
        GrDevicePresent(device);
        PumpUntil([] { return false; }, 100);
        differing = Differing(id, frame, W, H);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(dev->internalError, 0u);

    // The frame is the models, lit, fogged and alpha-tested.
    u32 samples = 0, onModels = 0;
    EXPECT_EQ(WrongAgainstNumpy(scene, frame, &samples, &onModels), 0u);
    EXPECT_GT(samples, 100u);
    EXPECT_GT(onModels, samples / 4);

    scene.Close();
    HandleClose(device);
    EXPECT_FALSE(s_executor);
    DxHooksOf<T>() = savedHooks;
    ParamTestReset();
    PlatMsg m;
    while (PlatPeekMessage(&m, 0)) {
    }
    PlatDisplayStop();
}

}  // namespace
