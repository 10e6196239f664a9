/*
 * Checks that real key presses in a shown window steer the performance overlay: Tab moves to the
 * next graph and Alt with a digit flips one of its toggles. A device is created on the fake
 * engine, with three callbacks replaced by functions that describe two graphs and record toggle
 * words. Samples and presents go in as command records, keys are injected with xdotool, and the
 * test pumps messages until the overlay or the record changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx8/DxPerfHud.h"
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

// The command is taken by value, so the header can be filled in on a temporary. Its size is given
// twice, in the header and as an argument, and both come from the same type.
template <class Cmd>
u32 Send(Cmd cmd, u32 opcode) {
    cmd.h.size = sizeof cmd;
    cmd.h.opcode = opcode;
    return Dx9DdiExecute(0, sizeof cmd, &cmd);
}

// Two graphs of two series and two toggles each, as the engine describes them.
const char16_t* const kNames[] = {u"Time", u"Smooth"};
const char16_t* const kToggles[] = {u"Fog", u"Lights"};
const u32 kColours[] = {0xFF4040FF, 0xFFFFFF00};
const float kRange[] = {0, 100};
// Each toggle word the overlay hands back, with its graph id, in order of arrival.
std::vector<std::pair<u32, u32>> s_masks;

// Graph ids 1 and 2 exist. For another id only the two counts are written, as 0, and the remaining
// outputs stay untouched.
void Describe(u32 id, const char16_t** title, u32* n, const char16_t* const** names, const u32** colors,
              const float** range, u32* t, const char16_t* const** toggles, u32* mask) {
    if (id != 1 && id != 2) {
        *n = 0;
        *t = 0;
        return;
    }
    *title = id == 1 ? u"One" : u"Two";
    *n = 2;
    *names = kNames;
    *colors = kColours;
    *range = kRange;
    *t = 2;
    *toggles = kToggles;
    *mask = 0;
}
void SetWord(u32 id, u32 word) {
    s_masks.push_back({id, word});
}
void MarkUsed(u32, u32, u32) {}

// Gives both graphs one sample per series and then presents. The samples travel as floats behind a
// pointer to u32.
void Frame() {
    float sample[2] = {30, 60};
    GrDdiCmdPerfSample s{};
    s.samples = reinterpret_cast<const u32*>(sample);
    for (u32 id : {1u, 2u}) {
        s.graphId = id;
        EXPECT_EQ(Send(s, GR_DDI_PERF_GRAPH_SAMPLE), 0u);
    }
    EXPECT_EQ(Send(GrDdiCmdWord{}, GR_DDI_PRESENT), 0u);
}

TEST(Dx9PerfHudReal, TabAndAltKeysInTheShownWindow) {
    s_masks.clear();
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    PlatWindowSdlUseGl(DX_WINDOW_CLASS);
    DxTestReset<T>();
    DxFake() = DxEngineFake{};
    DxFake().title = "Dx overlay";
    // A copy, so that the fake engine's shared table keeps its own callbacks. It lives until the
    // test ends, after the device is destroyed.
    GrDdiCallbacks table = *DxFakeCallbacks();
    table.slot[GR_CB_PERF_GRAPH_GET_INFO] = reinterpret_cast<GrDdiProc>(&Describe);
    table.slot[GR_CB_PERF_GRAPH_SET_WORD] = reinterpret_cast<GrDdiProc>(&SetWord);
    table.slot[GR_CB_MARK_USED] = reinterpret_cast<GrDdiProc>(&MarkUsed);
    GrDdiCmdCreate create{};
    create.callbacks = &table;
    ASSERT_EQ(Send(create, GR_DDI_CREATE_DEVICE), 0u);
    Dx9Device* dev = DxSlot<T>(0);
    ASSERT_NE(dev->window, 0u);
    std::string error;
    auto executor = PlatGfxGlExecutor::CreateForWindow(dev->window, &error);
    ASSERT_TRUE(executor) << error;
    Dx9GetHooks()->executor = executor.get();
    static std::unique_ptr<PlatGfxGlExecutor>* s_owned;
    s_owned = &executor;
    // Without captures, the hook frees the executor through the static pointer and clears the
    // device's reference to it.
    Dx9GetHooks()->executorDone = [](PlatGfxExecutor*) {
        s_owned->reset();
        Dx9GetHooks()->executor = nullptr;
    };
    GrDdiCmdWord all{};
    all.value = 0xFFFFFFFF;
    ASSERT_EQ(Send(all, GR_DDI_APPLY_SETTINGS), 0u);
    GrDdiCmdWord on{};
    on.value = 1;
    ASSERT_EQ(Send(on, GR_DDI_PERF_HUD), 0u);
    auto* hud = static_cast<DxPerfHud*>(dev->overlay);
    ASSERT_NE(hud, nullptr);
    Frame();
    Frame();
    ASSERT_EQ(hud->shown, 1u);

    std::string id;
    ASSERT_TRUE(PumpUntil(
        [&] {
            id = display_tools::WindowOf("Dx overlay");
            return !id.empty();
        },
        10000));
    // The window is made active first, so that it has the keyboard when the keys are sent.
    display_tools::Run({"xdotool", "windowactivate", "--sync", id});

    display_tools::Run({"xdotool", "key", "--window", id, "Tab"});
    // Tab moves from graph 1 to graph 2. The wait gives the key time to travel through the display
    // server.
    EXPECT_TRUE(PumpUntil([&] { return hud->shown == 2; }, 10000));
    Frame();
    display_tools::Run({"xdotool", "key", "--window", id, "alt+1"});
    EXPECT_TRUE(PumpUntil([&] { return !s_masks.empty(); }, 10000));
    // Toggles count from 0, so key 1 flips bit 1, which is 1 << 1 = 0x2. There is a single record,
    // for graph 2, because only the graph on show reacts.
    EXPECT_EQ(s_masks, (std::vector<std::pair<u32, u32>>{{2, 0x2}}));
    EXPECT_EQ(hud->graphs[2]->toggleMask, 0x2u);
    EXPECT_EQ(hud->graphs[1]->toggleMask, 0x0u);
    Frame();

    GrDdiCmdEmpty destroy{};
    Send(destroy, GR_DDI_DESTROY_DEVICE);
    // The destroy command has released the executor while the window library was still running;
    // the display is stopped last.
    EXPECT_FALSE(executor);
    Dx9GetHooks()->executorDone = nullptr;
    PlatMsg m;
    while (PlatPeekMessage(&m, 0)) {
    }
    PlatDisplayStop();
}

}  // namespace
