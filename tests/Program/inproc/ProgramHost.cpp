// The program's own main with a few test hands on the running interactive
// context: SIGUSR1 injects a driver internal error (event 8), SIGUSR2 a press
// of the key bound to the screenshot, SIGRTMIN one of Shift+F10; log lines go
// to standard output, and so does every change between frames where the
// performance overlay issues draws and frames where it issues none; once the
// run is over it says whether the interface's copy of the start block was
// wiped by the shut-down, and whether the engine's device hook held the
// context's device and let go of it. SIGRTMIN+1 prints the names in the
// character selector and its selected card. The headless screen is 1280 x 1024.
#include <atomic>
#include <csignal>
#include <cstdio>

#include "App/AppMain.h"
#include "App/Evt.h"
#include "App/EvtInternal.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxPerfHud8.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9PerfHud.h"
#include "Engine/Graphics/EvtGr.h"
#include "Engine/Frame/FrKey.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatGfx9.h"
#include "Program/ClientProgram.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiRoot.h"

namespace {

std::atomic<bool> s_driverError{false};
std::atomic<bool> s_print{false};
std::atomic<bool> s_graphs{false};
std::atomic<bool> s_selector{false};

void PrintSelector() {
    std::string line = "host: selector";
    const FrHandle screen = UiCharSelectScreen();
    const FrHandle selector = screen ? FrFrameGetChild(screen, UI_CHSEL_SELECTOR) : 0;
    char16_t name[20];
    for (u32 i = 0; selector && UiChSelectorItemName(selector, i, name); ++i)
        line += (i ? "|" : " ") + OsWideToUtf8(name);
    i32 index = -1;
    if (selector)
        FrFrameSend(selector, UI_CHSELECTOR_INDEX, 0, reinterpret_cast<FrParam>(&index));
    std::printf("%s selected %d\n", line.c_str(), index);
    std::fflush(stdout);
}

void PressScreenshotKey(EvtContext* context) {
    u32 position = 0, key = 0;
    if (!FrKeyFindKeyForAction(UI_ACTION_SCREENSHOT, &position, &key))
        return;
    const u32 press[3] = {key, 0, 0};
    EvtPostInput(context, EvtIdKeyDown, sizeof press, press);
    EvtPostInput(context, EvtIdKeyUp, sizeof press, press);
}

void PressGraphKey(EvtContext* context) {
    const u32 press[3] = {UI_KEY_F10, 0, 4};  // Shift held
    EvtPostInput(context, EvtIdKeyDown, sizeof press, press);
    EvtPostInput(context, EvtIdKeyUp, sizeof press, press);
}

// The back end's own overlay draw, watched through the device's call log:
// the draw calls it added this frame.
template <class T>
void WatchedOverlayDraw(typename T::Device* dev) {
    const size_t before = PlatGfxLog().size();
    DxPerfHudGlue<T>::Draw(dev);
    const std::vector<PlatGfxLogEntry>& log = PlatGfxLog();
    // A long run's log drops its older half when full.
    const size_t from = log.size() >= before ? before : before > 100000 ? before - 100000 : 0;
    bool drew = false;
    for (size_t i = from; i < log.size() && !drew; ++i)
        drew = log[i].call.compare(0, 13, "DrawPrimitive") == 0;
    static int s_drew = -1;
    if (int(drew) != s_drew) {
        s_drew = drew;
        std::printf("host: overlay %s\n", drew ? "drawn" : "not drawn");
        std::fflush(stdout);
    }
}

void WatchDeviceHook(EvtContext* context) {
    static bool s_said = false;
    HGrDevice held = EvtGrHeldDevice();
    if (s_said || !held || !context->device)
        return;
    s_said = true;
    std::printf("host: device hook %s\n",
                held->object == context->device->object ? "holds the context's device" : "holds another device");
    std::fflush(stdout);
}

u32 Pump(EvtContext* context) {
    WatchDeviceHook(context);
    if (s_driverError.exchange(false))
        EvtPostInput(context, UI_EVENT_DRIVER_ERROR, 0, nullptr);
    if (s_print.exchange(false))
        PressScreenshotKey(context);
    if (s_graphs.exchange(false))
        PressGraphKey(context);
    if (s_selector.exchange(false))
        PrintSelector();
    return EvtPumpOs(context);
}

void Listener(u32 level, const char16_t* text) {
    std::printf("log %u: %s\n", level, OsWideToUtf8(text).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGUSR1, [](int) { s_driverError = true; });
    std::signal(SIGUSR2, [](int) { s_print = true; });
    std::signal(SIGRTMIN, [](int) { s_graphs = true; });
    std::signal(SIGRTMIN + 1, [](int) { s_selector = true; });
    Dx9GetHooks()->overlayDraw = &WatchedOverlayDraw<Dx9Traits>;
    DxGetHooks()->overlayDraw = &WatchedOverlayDraw<DxTraits>;
    PlatHeadlessScreen screen = PlatHeadlessDefault();
    screen.desktop = PlatDisplayMode{1280, 1024, 60, PLAT_FORMAT_X8R8G8B8};
    screen.modes.push_back(screen.desktop);
    screen.workArea = PlatRect{0, 0, 1280, 1024};
    PlatHeadlessConfigure(screen);
    LogAddListener(Listener);
    EvtSetOsPump(Pump);
    ClientSetModules(ClientProgramModules());
    const int code = ClientProcessMain(argc, argv);
    std::printf("host: start block %s\n", UiGetStartParams()->password[0] ? "still held" : "wiped");
    std::printf("host: device hook %s, device %s\n", EvtGrHeldDevice() ? "still holds" : "let go",
                GrDeviceExists() ? "still open" : "closed");
    std::fflush(stdout);
    return code;
}
