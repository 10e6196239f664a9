#include <gtest/gtest.h>

#include <string>

#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Platform/display/DisplayTools.h"

namespace {

using display_tools::PumpUntil;

using T = Dx9Traits;

void Pump(u32 ms) {
    const u32 start = PlatMonotonicMs();
    PlatMsg m;
    while (PlatMonotonicMs() - start < ms) {
        if (PlatPeekMessage(&m, 0))
            PlatDispatchMessage(&m);
        else
            PlatSleepMs(5);
    }
}

// Pumps until the condition holds or the time is up.
template <class B = T>
u32 Run(const void* record, u32 size) {
    return DxExecute<B>(0, size, record);
}

template <class B = T, class Cmd>
u32 Send(Cmd cmd, u32 opcode) {
    cmd.h.size = sizeof cmd;
    cmd.h.opcode = opcode;
    return Run<B>(&cmd, sizeof cmd);
}

template <class B = T>
void ShowColour(u32 argb) {
    GrDdiCmdClear c{};
    c.flags = 1;
    c.color = argb;
    EXPECT_EQ(Send<B>(c, GR_DDI_CLEAR), 0u);
    EXPECT_EQ(Send<B>(GrDdiCmdWord{}, GR_DDI_PRESENT), 0u);
    Pump(150);
}

// Pixels of the window on the screen that differ from the colour.
size_t DifferingOnce(const std::string& id, u32 argb, long* width, long* height) {
    const std::string info = display_tools::Run({"xwininfo", "-id", id});
    *width = display_tools::Field(info, "Width");
    *height = display_tools::Field(info, "Height");
    const std::string shot = display_tools::Run({"import", "-window", id, "-depth", "8", "rgb:-"});
    if (shot.empty() || shot.size() != size_t(*width) * size_t(*height) * 3)
        return size_t(-1);
    size_t differing = 0;
    for (size_t i = 0; i < shot.size(); i += 3)
        differing += u8(shot[i]) != (argb >> 16 & 0xFF) || u8(shot[i + 1]) != (argb >> 8 & 0xFF) ||
                     u8(shot[i + 2]) != (argb & 0xFF);
    return differing;
}

// The window manager may still be settling the window: look again a while.
size_t Differing(const std::string& id, u32 argb, long* width, long* height) {
    size_t d = 0;
    for (int i = 0; i < 50; ++i) {
        d = DifferingOnce(id, argb, width, height);
        if (d == 0)
            break;
        Pump(100);
    }
    return d;
}

// The window manager carries a state change out after the device has: wait
// until the window on the screen has the size that `fits` accepts.
template <class Fits>
bool PumpUntilSize(const std::string& id, Fits fits) {
    return PumpUntil(
        [&] {
            const std::string info = display_tools::Run({"xwininfo", "-id", id});
            return fits(display_tools::Field(info, "Width"), display_tools::Field(info, "Height"));
        },
        20000);
}

// A device of back end B whose window an OpenGL executor draws into (the
// executor goes with the device), its graphics device made; `id` receives
// the window's id on the screen.
template <class B>
void OpenOnWindow(const char* title, std::unique_ptr<PlatGfxGlExecutor>* executor, std::string* id) {
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    PlatWindowSdlUseGl(DX_WINDOW_CLASS);
    DxTestReset<B>();
    DxFake() = DxEngineFake{};
    DxFake().title = title;
    GrDdiCmdCreate create{};
    create.callbacks = DxFakeCallbacks();
    ASSERT_EQ(Send<B>(create, GR_DDI_CREATE_DEVICE), 0u);
    typename B::Device* dev = DxSlot<B>(0);
    ASSERT_NE(dev->window, 0u);
    std::string error;
    *executor = PlatGfxGlExecutor::CreateForWindow(dev->window, &error);
    ASSERT_TRUE(*executor) << error;
    DxHooksOf<B>().executor = executor->get();
    static std::unique_ptr<PlatGfxGlExecutor>* s_owned;
    s_owned = executor;
    DxHooksOf<B>().executorDone = [](PlatGfxExecutor*) {
        s_owned->reset();
        DxHooksOf<B>().executor = nullptr;
    };
    GrDdiCmdWord all{};
    all.value = 0xFFFFFFFF;
    ASSERT_EQ(Send<B>(all, GR_DDI_APPLY_SETTINGS), 0u);
    ASSERT_TRUE(PumpUntil(
        [&] {
            *id = display_tools::WindowOf(title);
            return !id->empty();
        },
        10000));
}

template <class B>
void CloseOnWindow(const std::unique_ptr<PlatGfxGlExecutor>& executor) {
    GrDdiCmdEmpty destroy{};
    Send<B>(destroy, GR_DDI_DESTROY_DEVICE);
    EXPECT_FALSE(executor);
    DxHooksOf<B>().executorDone = nullptr;
    PlatMsg m;
    while (PlatPeekMessage(&m, 0)) {
    }
    PlatDisplayStop();
}

TEST(Dx9WindowReal, TitleColourMovesAndAltEnter) {
    std::unique_ptr<PlatGfxGlExecutor> executor;
    std::string id;
    OpenOnWindow<T>("Dx display", &executor, &id);
    const Dx9Device* dev = DxSlot<T>(0);
    // The window carries the title and shows the cleared frame.
    long w = 0, h = 0;
    ShowColour(0xFF3060C0);
    EXPECT_EQ(Differing(id, 0xFF3060C0, &w, &h), 0u);
    EXPECT_EQ(u32(w), dev->backBufferDesc.width);
    EXPECT_EQ(u32(h), dev->backBufferDesc.height);

    // Alt+Enter: full screen at the screen's size, then back.
    display_tools::Run({"xdotool", "windowactivate", "--sync", id});
    display_tools::Run({"xdotool", "key", "--window", id, "alt+Return"});
    ASSERT_TRUE(PumpUntil([&] { return dev->bank == 0; }, 20000));
    EXPECT_TRUE(PumpUntilSize(id, [](long sw, long sh) { return sw == 1024 && sh == 768; }));
    ShowColour(0xFF20A040);
    EXPECT_EQ(Differing(id, 0xFF20A040, &w, &h), 0u);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    display_tools::Run({"xdotool", "key", "--window", id, "alt+Return"});
    ASSERT_TRUE(PumpUntil([&] { return dev->bank == 2; }, 20000));
    EXPECT_TRUE(PumpUntilSize(id, [](long sw, long) { return sw < 1024; }));
    ShowColour(0xFFC08020);
    EXPECT_EQ(Differing(id, 0xFFC08020, &w, &h), 0u);
    EXPECT_LT(w, 1024);

    // A move by the user reaches settings 6 and 7, marked changed.
    DxFake().writes.clear();
    display_tools::Run({"xdotool", "windowmove", "--sync", id, "200", "150"});
    EXPECT_TRUE(PumpUntil(
        [] {
            for (const auto& wr : DxFake().writes)
                if (wr.k == GR_SET_WINDOW_X && wr.mark)
                    return true;
            return false;
        },
        10000));
    const std::string info = display_tools::Run({"xwininfo", "-id", id});
    EXPECT_EQ(DxFake().settings[2][GR_SET_WINDOW_X], u32(display_tools::Field(info, "Absolute upper-left X")));
    EXPECT_EQ(DxFake().settings[2][GR_SET_WINDOW_Y], u32(display_tools::Field(info, "Absolute upper-left Y")));

    CloseOnWindow<T>(executor);
}

// The older back end's device over OpenGL in a real window: its own clear
// and present show the colour.
TEST(Dx9WindowReal, TheOlderBackEndShowsItsClearColour) {
    using B = DxTraits;
    std::unique_ptr<PlatGfxGlExecutor> executor;
    std::string id;
    OpenOnWindow<B>("Dx8 display", &executor, &id);
    const DxDevice* dev = DxSlot<B>(0);
    long w = 0, h = 0;
    ShowColour<B>(0xFF40A020);
    EXPECT_EQ(Differing(id, 0xFF40A020, &w, &h), 0u);
    EXPECT_EQ(u32(w), dev->backBufferDesc.width);
    EXPECT_EQ(u32(h), dev->backBufferDesc.height);
    CloseOnWindow<B>(executor);
    DxTestReset<B>();
}

}  // namespace
