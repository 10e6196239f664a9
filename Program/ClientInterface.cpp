// The interface's place at start-up: the login reporter, then the
// interface starts on a graphics device drawn through OpenGL, in a real
// window when a display answers and headless otherwise. The run goes on
// until the game window closes.
#include <cstdio>
#include <memory>
#include <string>

#include "App/AppMain.h"
#include "Archive/AlertDlg.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Graphics/EvtGr.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/PostProcManager.h"
#include "Engine/Model/Amet.h"
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlTex.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatTerm.h"
#include "Program/ClientProgram.h"
#include "Text/Const.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Dialogs/DlgOptGr.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"

namespace {

std::unique_ptr<PlatGfxGlExecutor> s_executor;
PlatWnd s_window = 0;
bool s_real = false;  // the game window is a real window on a display

bool RealDisplay() {
    return s_real;
}

void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The machine the devices see: the plain adapter, with the display's own
// modes beside its list.
void ConfigureAdapter() {
    PlatGfxSystem system = PlatGfxDefaultSystem();
    PlatGfxAdapterConfig& a = system.adapters[0];
    PlatDisplayMode desktop{};
    PlatDisplayDesktopMode(&desktop);
    if (desktop.width && desktop.height)
        a.desktop = {desktop.width, desktop.height, desktop.refresh, PLATGFX_FMT_X8R8G8B8};
    for (const PlatDisplayMode& m : PlatDisplayModes()) {
        const PlatGfxDisplayMode mode{m.width, m.height, m.refresh, PLATGFX_FMT_X8R8G8B8};
        bool known = false;
        for (const PlatGfxDisplayMode& k : a.modes)
            known = known || (k.width == mode.width && k.height == mode.height &&
                              k.refreshRate == mode.refreshRate && k.format == mode.format);
        if (!known)
            a.modes.push_back(mode);
    }
    PlatGfxConfigure(system);
}

// The device's calls run on OpenGL: on its window on a display, else on an
// EGL surfaceless context. Without either they run on nothing.
template <typename T>
void MakeExecutor(PlatWnd window) {
    if (s_executor)
        return;
    std::string error;
    if (RealDisplay())
        s_executor = PlatGfxGlExecutor::CreateForWindow(window, &error);
    else
        s_executor = PlatGfxGlExecutor::CreateHeadless(&error);
    if (!s_executor) {
        LogPrintfA(2, "Graphics: no OpenGL context (%s); nothing is drawn", error.c_str());
        return;
    }
    DxHooksOf<T>().executor = s_executor.get();
    DxHooksOf<T>().executorDone = [](PlatGfxExecutor*) {
        DxHooksOf<T>().executor = nullptr;
        s_executor.reset();
    };
}

// The window exists from creation on; asking the device for it would apply
// settings that are not chosen yet, so it is read off the back end.
template <typename T>
void AttachBackEnd(i32 index) {
    if (index >= 0)
        if (const auto* dev = DxSlot<T>(u32(index)))
            s_window = dev->window;
    MakeExecutor<T>(s_window);
}

HGrDevice CreateDevice(u32 backend) {
    HGrDevice device = GrDeviceCreate(backend, 0, nullptr);
    if (!device)
        return nullptr;
    const i32 index = GrDeviceGetDefaultIndex();
    if (GrDeviceGetBackend(device) == GR_BACKEND_DX9)
        AttachBackEnd<Dx9Traits>(index);
    else if (GrDeviceGetBackend(device) == GR_BACKEND_DX8)
        AttachBackEnd<DxTraits>(index);
    return device;
}

std::string EmbeddedText(u32 row) {
    const char* text = ConstTxtEmbGet(row);
    if (!text)
        return std::string();
    std::u16string wide(std::char_traits<char>::length(text) + 1, u'\0');
    OsAnsiToWide(wide.data(), text, u32(wide.size()));
    return OsWideToUtf8(wide.c_str());
}

// The native boxes also say their text on the terminal. Headless nobody can
// see or answer the box: the message stands alone, and a question is asked
// on the terminal when there is one, else taken as Yes (go on).
void Alert(u32 row, u32 style) {
    Say(("tolvanir: " + EmbeddedText(row) + "\n").c_str());
    if (RealDisplay())
        UiDefaultNeighbours()->alert(row, style);
}

u32 Confirm(u32 row, u32 caption, u32 style) {
    Say(("tolvanir: " + EmbeddedText(caption) + ": " + EmbeddedText(row) + "\n").c_str());
    if (RealDisplay())
        return UiDefaultNeighbours()->confirm(row, caption, style);
    if (!PlatTermIsTerminal(PLAT_TERM_STDIN))
        return 1;
    char line[16];
    const i32 got = PlatTermReadLine(PLAT_TERM_STDIN, PLAT_TERM_STDERR, "Go on? (y/n) ", true, line, sizeof line);
    return got > 0 && (line[0] == 'y' || line[0] == 'Y') ? 1 : 0;
}

const UiNeighbours* Neighbours() {
    static const UiNeighbours n = [] {
        UiNeighbours m = *UiDefaultNeighbours();
        m.deviceCreate = CreateDevice;
        // The engine keeps the device the frame system starts with until the
        // interactive context ends.
        m.frameInit = [](HGrDevice device) {
            UiDefaultNeighbours()->frameInit(device);
            EvtGrSetDevice(device);
        };
        m.alert = Alert;
        m.confirm = Confirm;
        // Post-processing starts with the interface when its preference is
        // on and goes while the device still exists.
        m.mapPostProcessEnable = PostProcInit;
        m.mapPostProcessShutdown = PostProcShutdown;
        // The impostor sheets need the device; the model effects come after.
        m.impostorsInit = [] {
            UiDefaultNeighbours()->impostorsInit();
            ImpostorStartup();
        };
        // Start-up goes on without composites when their data file is absent.
        m.modelEffectsLoad = [](u32 fileId) {
            ModelEffectsStartup(fileId, nullptr);
            CompositeInitialize();
        };
        // The impostor cells, the effect textures and the built-in materials
        // go while the device they were made on still exists.
        m.impostorsShutdown = [] {
            UiDefaultNeighbours()->impostorsShutdown();
            CompositeShutdown();
            ImpostorShutdown();
            ModelEffectsClearAll();
            ModelBuiltinsDestroy();
        };
        // The pre-game scene closes its models with the frames; the model
        // definitions and material sets they leave cached go with them, as
        // do the item and skill icons' cached textures, while the device
        // still exists.
        m.frameShutdown = [] {
            UiDefaultNeighbours()->frameShutdown();
            ModelFlushCaches();
            UiIconShutdown();
        };
        return m;
    }();
    return &n;
}

// The native boxes minimise the game window before a web page opens.
const AlertDevice s_alertDevice = {
    [] { return GrDeviceExists(); },
    [] { return s_window && PlatWindowIsMinimized(s_window) ? 1u : 0u; },
    [] {
        if (s_window)
            PlatWindowShow(s_window, PLAT_SW_MINIMIZE);
    },
};

}  // namespace

// The options window's graphics page sets the map's details, the
// post-processing and the agent view's shadows; alerts and quitting keep
// the page's own.
void ClientPlugGraphicsOptions() {
    static DlgGrServices services = [] {
        DlgGrSetServices(nullptr);
        DlgGrServices s = DlgGrGetServices();
        s.mapGetDetail = MapGetDetail;
        s.mapSetDetail = MapSetDetail;
        s.mapReapplyTerrain = MapApplyTerrainDetail;
        s.postProcEnable = PostProcInit;
        s.postProcDisable = PostProcShutdown;
        s.postProcIsEnabled = PostProcIsReady;
        s.shadowGetDetail = [] { return AvPrefsGetShadows(nullptr); };
        s.shadowSetDetail = [](u32 level) { AvPrefsSetShadows(0, level); };
        return s;
    }();
    DlgGrSetServices(&services);
}

namespace {

void StartGraphics() {
    static bool started = false;
    if (started)
        return;
    started = true;
    GrStartup();
    Dx9Install();
    DxInstall();
    // The game window belongs to the interactive context's thread: the real
    // display moves here while no real window of the start lives elsewhere.
    s_real = PlatDisplayMoveHere();
    if (s_real)
        PlatWindowSdlUseGl(DX_WINDOW_CLASS);
    ConfigureAdapter();
    UiSetNeighbours(Neighbours());
    ClientPlugScreens();
    AlertSetDevice(&s_alertDevice);
}

}  // namespace

u32 ClientInterfaceRun(LogQueueReader** logQueue, const ClientStartParams* params) {
    ClientAccountRun(logQueue, params);
    StartGraphics();
    GmSkListCtxCreate();
    if (!UiInitialize(params)) {
        GmSkListCtxDestroy();
        Say("tolvanir: the game window could not be opened, so the run ends here.\n");
        ClientSetExitCode(1);
        return 0;
    }
    // Ctrl+C or a termination request closes the window as the desktop would.
    PlatWindowCloseOnSignals(s_window);
    Say("tolvanir: the game window is open; close it (Alt+F4, or Ctrl+C here) to end the run.\n");
    return 1;
}

void ClientInterfaceRootCreate() {
    UiCreateRoot();
}

void ClientInterfaceShutdown() {
    // A window closed on a map leaves no view behind; the views go while
    // the frames they tell still exist.
    ClientAgentViewStop();
    UiShutdown();
    GmSkListCtxDestroy();
    PlatWindowCloseOnSignals(0);
    AlertSetDevice(nullptr);
}
