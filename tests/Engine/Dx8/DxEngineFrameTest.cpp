// The engine with its "dx8" option on the Direct3D 8 back end over OpenGL:
// the device the option asks for, one frame cleared and presented.
#include <cstring>

#include "App/AppOptions.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Image/ImgBlt.h"
#include "Platform/PlatGfxGl.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"

namespace {

using T = DxTraits;

class DxEngineFrame : public DxDeviceKit<T> {};

TEST_F(DxEngineFrame, TheDx8OptionRunsAFrameOnTheGlDevice) {
    ASSERT_NE(DxGlExecutor(), nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ImgConvRegisterAll();
    GrIdTestReset();
    GrDeviceTestReset();
    std::memset(GrDeviceGetHooks(), 0, sizeof(GrDeviceHooks));
    PlatHeadlessConfigure(PlatHeadlessDefault());
    PlatGfxSystem sys = PlatGfxDefaultSystem();
    sys.adapters[0] = PlatGfxGlAdapter(*DxGlExecutor());
    PlatGfxConfigure(sys);
    DxTestReset<T>();
    const DxHooks<T> saved = DxHooksOf<T>();
    DxHooksOf<T>().executor = DxGlExecutor();
    DxHooksOf<T>().crashText = [](const char*, const char*) {};
    DxInstall();
    // Graph samples feed the overlay; this frame is checked for its clear alone.
    DxSetHandler<T>(GR_DDI_PERF_GRAPH_SAMPLE, [](DxDevice*, const GrDdiHeader*) -> u32 { return DDI_OK; });

    // What start-up does with the option.
    ParamSetFlag(PARAM_DX8, 1);
    HGrDevice device = GrDeviceCreate(ParamGetFlag(PARAM_DX8) ? GR_BACKEND_DX8 : 0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(GrDeviceGetBackend(device), GR_BACKEND_DX8);
    GrDeviceSelectBank(device, 2);
    GrDeviceSetSetting(device, 2, GR_SET_WIDTH, 320);
    GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, 240);
    ASSERT_NE(GrDeviceValidate(device), 0u);
    const DxDevice* dev = DxSlot<T>(GrIdFromHandle(GR_ID_DEVICE, device)->IdNumber());
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->device, nullptr);

    const u32 colour = 0xFF2080C0;
    GrDeviceClear(device, 1, &colour);
    GrDevicePresent(device);
    ExpectGlFrame(dev, colour);

    HandleClose(device);
    EXPECT_EQ(DxS<T>().table.Count(), 0u);
    ParamSetFlag(PARAM_DX8, 0);
    DxHooksOf<T>() = saved;
    DxTestReset<T>();
    GrDdiSetBackend(GR_BACKEND_DX8, nullptr);
    PlatGfxConfigure(PlatGfxDefaultSystem());
}

}  // namespace
