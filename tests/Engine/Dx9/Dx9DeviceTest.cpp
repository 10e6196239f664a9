/*
 * Tests the life of Dx9 devices: creation with its fallbacks, application of settings, present,
 * loss, reset and destruction. The tests send DDI records through the kit, script failures in the
 * recording graphics layer and then compare the device's fields, the faked engine settings and the
 * call logs. The back end's hooks are replaced by ones that write their names into one shared
 * HookLog, which also holds a clock that moves only when a test or the sleep hook advances it.
 * SetUp installs these hooks and TearDown destroys the devices before it puts the real ones back.
 * The last test draws on the OpenGL executor instead.
 */
#include <functional>

#include "Base/os/OsInput.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Platform/PlatGfx9Device.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

namespace {

using T = Dx9Traits;

// State shared by the recording hooks and the tests. SetUp assigns a fresh one, which forgets a
// held texture without releasing it, so TearDown has to release that texture first.
struct HookLog {
    std::vector<std::string> calls;
    // Counts in units of 100 ns, 10000 to the millisecond, so the start value stands for 100 s.
    // Starting well above zero leaves the first present far from any earlier reading.
    u64 now = 1000000000;
    std::vector<u32> sleeps;
    std::vector<std::string> crashTexts;
    PlatGfxTexture* held = nullptr;  // a default-pool texture the release hook keeps
    // Set to false to act out a hook that leaves its reference alive and so blocks the device's
    // Reset.
    bool releaseHeld = true;
};
// The hook lambdas capture nothing, so they reach the log through this function-local static.
HookLog& Log() {
    static HookLog s_log;
    return s_log;
}

void Note(const char* what) {
    Log().calls.push_back(what);
}

Dx9Hooks RecordingHooks() {
    Dx9Hooks h{};
    h.releaseDefaultPool = [](Dx9Device*) {
        Note("releaseDefaultPool");
        // The pointer is cleared along with the release, since TearDown releases whatever is still
        // held here.
        if (Log().releaseHeld && Log().held) {
            Log().held->Release();
            Log().held = nullptr;
        }
    };
    h.restore = [](Dx9Device*) { Note("restore"); };
    h.releaseShaders = [](Dx9Device*) { Note("releaseShaders"); };
    h.resetStateCache = [](Dx9Device*) { Note("resetStateCache"); };
    h.sendClipPlanes = [](Dx9Device*) { Note("sendClipPlanes"); };
    h.setGamma = [](Dx9Device*) { Note("setGamma"); };
    h.setViewport = [](Dx9Device*) { Note("setViewport"); };
    h.textureLevelSetting = [](Dx9Device*, u32) { Note("textureLevelSetting"); };
    h.textureBudget = [](Dx9Device*, u32) { Note("textureBudget"); };
    h.buffersEndFrame = [](Dx9Device*) { Note("buffersEndFrame"); };
    h.overlayCreate = [](Dx9Device*) -> void* {
        Note("overlayCreate");
        // Only the address matters: it gives the back end a non-null overlay handle that stays
        // valid for the whole process.
        static int s_overlay;
        return &s_overlay;
    };
    h.overlayEnable = [](Dx9Device*, u32 on) { Note(on ? "overlayOn" : "overlayOff"); };
    h.overlayDraw = [](Dx9Device*) { Note("overlayDraw"); };
    h.overlayDestroy = [](Dx9Device*) { Note("overlayDestroy"); };
    h.forgetVertexFormat = [](Dx9Device*) { Note("forgetVertexFormat"); };
    h.now = [] { return Log().now; };
    // Nothing really waits. The request is recorded and the clock jumps by it, so a sleep of 11
    // adds 110000 units and the next present sees that time as gone by.
    h.sleep = [](u32 ms) {
        Log().sleeps.push_back(ms);
        Log().now += u64(ms) * 10000;
    };
    h.crashText = [](const char* section, const char* text) {
        Log().crashTexts.push_back(std::string(section) + "\n" + text);
    };
    return h;
}

class Dx9DeviceTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        Original();  // captured before any test replaces them
        KitSetUp();
        Log() = HookLog{};
        *Dx9GetHooks() = RecordingHooks();
    }
    void TearDown() override {
        // Destruction still calls hooks, so it runs while the recording ones are installed. The
        // default-pool hook may release the held texture on the way; whatever remains is released
        // next, and only then do the original hooks return.
        KitDestroyDevices();
        if (Log().held)
            Log().held->Release();
        *Dx9GetHooks() = Original();
        KitTearDown();
    }
    // The mask says which settings changed; the device rereads just the groups its bits name. The
    // return value is the result of the DDI call.
    static u32 Apply(u32 mask, u32 device = 0) { return Word(device, GR_DDI_APPLY_SETTINGS, mask); }
    static u32 Present(u32 skip = 0, u32 device = 0) { return Word(device, GR_DDI_PRESENT, skip); }
    static Dx9Device* Ready(u32 device = 0) { return ReadyWith(device, DxFakeCallbacks()); }
    // Turns the logged calls of one name into text lines, so a test can count them or search their
    // arguments as strings.
    static std::vector<std::string> Calls(const char* name) {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter(name))
            out.push_back(PlatGfxLogLine(e));
        return out;
    }
    // The copy is taken on the first call and kept for the process. That call has to come before
    // the recording hooks go in, or they would be saved as the originals; later SetUp runs leave
    // the copy unchanged.
    static const Dx9Hooks& Original() {
        static const Dx9Hooks s_original = *Dx9GetHooks();
        return s_original;
    }
};

// Each row holds a name, a script that runs before the device is created and a check that runs on
// the finished device.
TEST_F(Dx9DeviceTest, EdgeCasesOverScriptedDevices) {
    const std::vector<CreateRow> rows = {
        {"D24S8 and stencil", [] {},
         [](Dx9Device* dev) {
             EXPECT_EQ(dev->depthFormat, PLATGFX_FMT_D24S8);
             EXPECT_EQ(DxFake().settings[2][GR_SET_CAPS] & DX_CAPS_STENCIL, DX_CAPS_STENCIL);
             EXPECT_EQ(dev->device->Params().autoDepthStencilFormat, PLATGFX_FMT_D24S8);
             // Nothing was scripted to fail, so the first attempt won, and that is the one asking
             // for a pure device.
             EXPECT_EQ(dev->device->Behaviour(),
                       PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING | PLATGFX_CREATE_PUREDEVICE);
         }},
        {"D24S8 refused: D16 without stencil",
         [] {
             // Three refusals use up the pure, plain and software attempts with D24S8. The fourth
             // call is then the first with D16, a format without stencil bits.
             for (u32 n = 1; n <= 3; ++n)
                 PlatGfxScriptFail("CreateDevice", n, PLATGFX_ERR_NOTAVAILABLE);
         },
         [](Dx9Device* dev) {
             EXPECT_EQ(dev->depthFormat, PLATGFX_FMT_D16);
             EXPECT_EQ(dev->depthHasStencil, 0u);
             EXPECT_EQ(DxFake().settings[2][GR_SET_CAPS] & DX_CAPS_STENCIL, 0u);
             // Falling back to D16 costs the stencil capability alone; the vertex shader bits have
             // to survive it.
             EXPECT_NE(DxFake().settings[2][GR_SET_CAPS] & DX_CAPS_VS11, 0u);
         }},
        {"antialiasing 2 with quality mode",
         [] {
             PlatGfxSystem sys = PlatGfxDefaultSystem();
             sys.adapters[0].identifier.vendorId = 0x10DE;
             sys.adapters[0].identifier.deviceId = 0x0001;
             // With no plain sample types left, only the non-maskable type with its 3 quality
             // levels remains. Setting 2 then becomes quality 1, where the next row's adapter
             // gives sample type 3 with quality 0.
             sys.adapters[0].multiSampleTypes.clear();
             sys.adapters[0].nonMaskableQualities = 3;
             PlatGfxConfigure(sys);
             DxFake().Set(2, GR_SET_ANTIALIAS, 2);
         },
         [](Dx9Device* dev) {
             EXPECT_EQ(dev->device->Params().multiSampleType, PLATGFX_MULTISAMPLE_NONMASKABLE);
             EXPECT_EQ(dev->device->Params().multiSampleQuality, 1u);
             EXPECT_EQ(dev->multiSampleQuality, 1u);
         }},
        {"antialiasing 2 without quality mode", [] { DxFake().Set(2, GR_SET_ANTIALIAS, 2); },
         [](Dx9Device* dev) {
             EXPECT_EQ(dev->device->Params().multiSampleType, 3u);
             EXPECT_EQ(dev->device->Params().multiSampleQuality, 0u);
         }},
        {"vertical sync unset", [] {},
         [](Dx9Device* dev) {
             // An unset value differs from 0: unset leaves the interval to the driver's default,
             // while 0 asks for immediate presents.
             EXPECT_EQ(dev->device->Params().presentationInterval, PLATGFX_PRESENT_INTERVAL_DEFAULT);
         }},
        {"vertical sync 0", [] { DxFake().Set(2, GR_SET_VSYNC, 0); },
         [](Dx9Device* dev) {
             EXPECT_EQ(dev->device->Params().presentationInterval, PLATGFX_PRESENT_INTERVAL_IMMEDIATE);
         }},
        {"vertical sync 1", [] { DxFake().Set(2, GR_SET_VSYNC, 1); },
         [](Dx9Device* dev) {
             EXPECT_EQ(dev->device->Params().presentationInterval, PLATGFX_PRESENT_INTERVAL_ONE);
         }},
        {"dialog boxes on version 5.1",
         [] {
             // The low byte is the major version and the high byte the minor one, so 0x0105 reads
             // as 5.1. The next row asks for the same lockable setting and gets no flag.
             PlatVersionTestSet(0x0105);
             DxFake().Set(2, GR_SET_LOCKABLE, 1);
         },
         [](Dx9Device* dev) {
             EXPECT_EQ(dev->device->Params().flags, PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER);
         }},
        {"no dialog boxes on version 6.1", [] { DxFake().Set(2, GR_SET_LOCKABLE, 1); },
         [](Dx9Device* dev) { EXPECT_EQ(dev->device->Params().flags, 0u); }},
        {"96 constants: 14 bone matrices",
         [] {
             PlatGfxSystem sys = PlatGfxDefaultSystem();
             sys.adapters[0].caps.maxVertexShaderConst = 96;
             PlatGfxConfigure(sys);
         },
         [](Dx9Device* dev) { EXPECT_EQ(dev->vsMatrixCount, 14u); }},
        {"settings written after creation", [] {},
         [](Dx9Device* dev) {
             // The adapter's facts go into banks 0, 1 and 2 alike, not just the one in use. Video
             // memory is stored in bytes: 128 << 20 is 134217728.
             for (u32 b = 0; b < 3; ++b) {
                 EXPECT_EQ(DxFake().settings[b][GR_SET_VIDEO_MEMORY], 128u << 20);
                 EXPECT_EQ(DxFake().settings[b][GR_SET_ADAPTER_WORD1], 2u);
                 EXPECT_TRUE(DxFake().Has(b, GR_SET_PCI_VENDOR));
             }
             EXPECT_EQ(DxFake().settings[2][GR_SET_WIDTH], dev->backBufferDesc.width);
             EXPECT_EQ(dev->displayMode.format, PLATGFX_FMT_X8R8G8B8);
             EXPECT_TRUE(PlatWindowIsVisible(dev->window));
         }},
    };
    // The runner is handed the fixture's own SetUp and TearDown so that scripts, settings and
    // devices of one row don't leak into the next.
    RunCreateRows(rows, [this] { SetUp(); }, [this] { TearDown(); });
}

// Two depth formats times three kinds of vertex processing make six attempts. When all six fail,
// the device object stays in its slot, marked lost and without a graphics device, so that a later
// scene can try again.
TEST_F(Dx9DeviceTest, CreationAttemptsEveryCombinationBeforeLosing) {
    ASSERT_EQ(Create(), 0u);
    for (u32 n = 1; n <= 6; ++n)
        PlatGfxScriptFail("CreateDevice", n, PLATGFX_E_FAIL);
    EXPECT_EQ(Apply(0xFFFFFFFF), 1u);
    Dx9Device* dev = DxSlot<T>(0);
    EXPECT_EQ(dev->lost, 1u);
    EXPECT_EQ(dev->device, nullptr);
    auto calls = Calls("CreateDevice");
    ASSERT_EQ(calls.size(), 6u);
    // Pure, plain, software for D24S8, then the same for D16.
    const char* behaviours[] = {"0x50", "0x40", "0x20"};
    // The behaviour changes fastest and the format once, after three calls. For i = 4 the line
    // must hold 0x40, plain hardware processing, and 80, the number of D16; 75 is D24S8.
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_NE(calls[i].find(behaviours[i % 3]), std::string::npos) << calls[i];
        EXPECT_NE(calls[i].find(i < 3 ? "75" : "80"), std::string::npos) << calls[i];
    }
    // The next scene opening tries again.
    DxSetHandler<T>(GR_DDI_CLEAR, [](Dx9Device* d, const GrDdiHeader*) { return Dx9DeviceOpenScene(d); });
    // Only the first six calls were scripted to fail, so the seventh succeeds. Opening the scene
    // therefore both creates the device and begins the scene.
    EXPECT_EQ(Dx9DeviceOpenScene(dev), 0u);
    EXPECT_EQ(dev->lost, 0u);
    EXPECT_EQ(dev->sceneOpen, 1u);
}

TEST_F(Dx9DeviceTest, DeviceInformationOncePerProcess) {
    // The report is made once per process, and an earlier test may already have used it up.
    Dx9TestForgetDeviceInfo();
    Ready(0);
    Ready(1);
    // The second device adds no text, even though it was created in full like the first.
    ASSERT_EQ(Log().crashTexts.size(), 1u);
    EXPECT_EQ(Log().crashTexts[0],
              "DirectX Device Info\nVendorId    = 0x0000\r\nDeviceId    = 0x0000\r\nVersion     = 6.14.0010.7000\r\n"
              "Description = Recording graphics device\r\nCompat      = 0x00000001\r\nVidMem      = 128 MB\r\n");
    // 8 GB of video memory: the megabytes in 64 bits.
    Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    Run(1, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    PlatGfxSystem sys = PlatGfxDefaultSystem();
    // The 8192 MB configured here come out as 4096 MB in the text. That is 4096 << 20 bytes, one
    // more than 32 bits can hold, so a 32-bit sum would wrap to 0.
    sys.adapters[0].videoMemoryMB = 8192;
    PlatGfxConfigure(sys);
    DxTestReset<T>();
    Dx9TestForgetDeviceInfo();
    Ready(0);
    ASSERT_EQ(Log().crashTexts.size(), 2u);
    EXPECT_NE(Log().crashTexts[1].find("VidMem      = 4096 MB"), std::string::npos);
}

TEST_F(Dx9DeviceTest, FrameLimiter) {
    Dx9Device* dev = Ready();
    DxFake().Set(2, GR_SET_FRAME_LIMIT, 60);
    Apply(0x10);
    // The period is in whole milliseconds and rounds down: 1000 / 60 gives 16.
    EXPECT_EQ(dev->minFramePeriod, 16u);
    auto& log = Log();
    Present();  // the first frame measures from long ago
    EXPECT_TRUE(log.sleeps.empty());
    // Only 5 ms of the 16 have passed since the last reading, so the limiter asks for the
    // remaining 11.
    log.now += 5 * 10000;
    Present();
    EXPECT_EQ(log.sleeps, (std::vector<u32>{11}));
    // 10 ms of work per frame: 6, none, 6 (the time is read before sleeping).
    log.now += 10 * 10000;
    Present();  // 21 ms after the last reading: none
    std::vector<u32> perFrame;
    // The reading before this loop is taken as 0. The first frame reads 10 and sleeps 6, which
    // puts the clock at 16; the second reads 26, 16 after the last reading, and doesn't sleep; the
    // third reads 36, only 10 later, and sleeps 6 again.
    for (int i = 0; i < 3; ++i) {
        log.sleeps.clear();
        log.now += 10 * 10000;
        Present();
        perFrame.push_back(log.sleeps.empty() ? 0 : log.sleeps[0]);
    }
    EXPECT_EQ(perFrame, (std::vector<u32>{6, 0, 6}));
    log.sleeps.clear();
    // Word 2 skips Present and the limiter.
    u32 presents = u32(Calls("Present").size());
    Present(1);
    EXPECT_TRUE(log.sleeps.empty());
    EXPECT_EQ(Calls("Present").size(), presents);
    // Unset or 0: no limit.
    DxFake().defined[2] &= ~(1u << GR_SET_FRAME_LIMIT);
    Apply(0x10);
    EXPECT_EQ(dev->minFramePeriod, 0u);
    // The clock stands still between these two presents, so a 16 ms period would have put the
    // second one to sleep.
    Present();
    Present();
    EXPECT_TRUE(log.sleeps.empty());
}

TEST_F(Dx9DeviceTest, PresentCountsAndWraps) {
    Dx9Device* dev = Ready();
    dev->textureBytes = 1000;
    Log().calls.clear();
    Present();
    // Counter 16 takes the texture bytes of the frame, and counter 17 adds the surfaces to them.
    // Present then zeroes textureBytes, so each frame starts its own sum.
    EXPECT_EQ(DxFake().counters[16], 1000u);
    // 1024 x 768 x 4 of the display mode; no cached surface this frame.
    EXPECT_EQ(DxFake().counters[17], 1000u + 1024 * 768 * 4);
    EXPECT_EQ(dev->textureBytes, 0u);
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"buffersEndFrame", "textureBudget"}));
    EXPECT_EQ(dev->frameCounter, 2u);
    // The counter starts at 1 and skips 0 when it wraps: 0xFFFFFFFF is followed by 1.
    dev->frameCounter = 0xFFFFFFFF;
    Present();
    EXPECT_EQ(dev->frameCounter, 1u);
    // A cached back buffer counts and is released.
    DX9_CHECK(dev->device->GetBackBuffer(0, 0, 0, &dev->backBuffer));
    DxFake().counters.clear();
    Present();
    EXPECT_EQ(DxFake().counters[17], 1024u * 768 * 4 + dev->backBufferDesc.width * dev->backBufferDesc.height * 4);
    EXPECT_EQ(dev->backBuffer, nullptr);
    // Formats for the estimate.
    EXPECT_EQ(Dx9FormatBits(PLATGFX_FMT_R8G8B8), 24u);
    EXPECT_EQ(Dx9FormatBits(PLATGFX_FMT_G16R16), 32u);
    EXPECT_EQ(Dx9FormatBits(PLATGFX_FMT_V8U8), 16u);
    EXPECT_EQ(Dx9FormatBits(PLATGFX_FMT_A8), 8u);
    // Bits per texel of a 4 x 4 block: 16 bytes make 8 bits for DXT5, 8 bytes make 4 for DXT1. The
    // depth format below yields 0 and so adds nothing to an estimate.
    EXPECT_EQ(Dx9FormatBits(PLATGFX_FMT_DXT5), 8u);
    EXPECT_EQ(Dx9FormatBits(PLATGFX_FMT_DXT1), 4u);
    EXPECT_EQ(Dx9FormatBits(PLATGFX_FMT_D24S8), 0u);
}

TEST_F(Dx9DeviceTest, LossAndReset) {
    Dx9Device* dev = Ready();
    DxFake().Set(2, GR_SET_FRAME_LIMIT, 100);
    Apply(0x10);
    // Present reports the loss: the frame still counts and the limiter runs.
    PlatGfxScriptLose("Present", 1, 0);
    Present();
    Log().now += 10000;
    Present();
    // Both presents counted, taking the counter from 1 to 3. A limit of 100 means 10 ms per frame,
    // and 1 ms had passed before the second present, hence the single sleep of 9.
    EXPECT_EQ(dev->lost, 1u);
    EXPECT_EQ(dev->frameCounter, 3u);
    EXPECT_EQ(Log().sleeps, (std::vector<u32>{9}));
    // A batch inside an open scene is skipped.
    DxSetHandler<T>(GR_DDI_BATCH, [](Dx9Device*, const GrDdiHeader*) -> u32 {
        ADD_FAILURE() << "batch ran on a lost device";
        return 0;
    });
    // Set by hand to act out a loss in the middle of a scene. The batch must return 0 without
    // reaching its handler.
    dev->sceneOpen = 1;
    GrDdiCmdBatch b{};
    b.length = sizeof b;
    EXPECT_EQ(Run(0, DxRecords().Add(b, GR_DDI_BATCH)), 0u);
    // Opcode 13 on a lost device only closes the scene.
    u32 resets = u32(Calls("Reset").size());
    // The command succeeds without a Reset call, leaving recovery to the next scene opening.
    EXPECT_EQ(Run(0, DxRecords().Op(GR_DDI_RESET)), 0u);
    EXPECT_EQ(dev->sceneOpen, 0u);
    EXPECT_EQ(Calls("Reset").size(), resets);
    // The next scene opening resets; the application hears of it.
    OsInputTestReset();
    EXPECT_EQ(Dx9DeviceOpenScene(dev), 0u);
    EXPECT_EQ(dev->lost, 0u);
    EXPECT_EQ(DxFake().resets, 1u);
    OsInputRecord rec{};
    bool wasReset = false;
    // Drains the whole queue and remembers a match, because other records may lie before or after
    // it.
    while (OsInputNext(&rec))
        wasReset |= rec.kind == OS_INPUT_PROGRAM_1;
    EXPECT_TRUE(wasReset);
    // Dx9DeviceOpenScene began a scene on the device. It is ended there and in the flag, so that
    // the two agree for the next step.
    dev->device->EndScene();
    dev->sceneOpen = 0;

    // A driver's internal error asks for a reset at the next present.
    OsInputTestReset();
    // The present consumes the flag and queues OS_INPUT_PROGRAM_0, the request for a reset;
    // OS_INPUT_PROGRAM_1 above told of one already done.
    dev->internalError = 1;
    Present();
    EXPECT_EQ(dev->internalError, 0u);
    bool wanted = false;
    while (OsInputNext(&rec))
        wanted |= rec.kind == OS_INPUT_PROGRAM_0;
    EXPECT_TRUE(wanted);
}

TEST_F(Dx9DeviceTest, ResetReleasesTheDefaultPool) {
    Dx9Device* dev = Ready();
    // Direct3D 9 refuses Reset while a default-pool resource is alive, so this texture shows
    // whether the release hook ran in time.
    ASSERT_EQ(dev->device->CreateTexture(64, 64, 1, PLATGFX_USAGE_RENDERTARGET, PLATGFX_FMT_A8R8G8B8,
                                         PLATGFX_POOL_DEFAULT, &Log().held, nullptr),
              PLATGFX_OK);
    // Fills both cached surfaces. They hold references to default-pool surfaces too, and the reset
    // has to drop them.
    DX9_CHECK(dev->device->GetBackBuffer(0, 0, 0, &dev->backBuffer));
    DX9_CHECK(dev->device->GetDepthStencilSurface(&dev->backBufferDepth));
    Log().calls.clear();
    EXPECT_EQ(Run(0, DxRecords().Op(GR_DDI_RESET)), 0u);
    EXPECT_EQ(dev->lost, 0u);
    EXPECT_EQ(dev->backBuffer, nullptr);
    EXPECT_EQ(dev->backBufferDepth, nullptr);
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"releaseDefaultPool", "restore", "setGamma"}));
    EXPECT_EQ(DxFake().resets, 1u);

    // A hook that keeps its default-pool texture: every attempt is refused, the device is lost.
    ASSERT_EQ(dev->device->CreateTexture(64, 64, 1, PLATGFX_USAGE_RENDERTARGET, PLATGFX_FMT_A8R8G8B8,
                                         PLATGFX_POOL_DEFAULT, &Log().held, nullptr),
              PLATGFX_OK);
    // The hook still runs but now leaves the texture alive, which makes the device refuse Reset.
    Log().releaseHeld = false;
    PlatGfxLogClear();
    EXPECT_EQ(Run(0, DxRecords().Op(GR_DDI_RESET)), 0u);
    EXPECT_EQ(dev->lost, 1u);
    auto all = PlatGfxLog();
    std::vector<std::string> order;
    for (const auto& e : all)
        if (e.call == "TestCooperativeLevel" || e.call == "Reset")
            order.push_back(e.call);
    // Two rounds of asking and resetting, then the device gives up and marks itself lost. The
    // command itself still returns 0.
    EXPECT_EQ(order, (std::vector<std::string>{"TestCooperativeLevel", "Reset", "TestCooperativeLevel", "Reset"}));
    // Lets the hook release the texture when TearDown destroys the device.
    Log().releaseHeld = true;
}

TEST_F(Dx9DeviceTest, CapabilityNarrowingDescriptionAndOverlay) {
    Dx9Device* dev = Ready();
    // Taking away the VS11 capability also takes the in-use bit, and the reduced flags are written
    // back to the bank with the stencil bit added.
    EXPECT_EQ(Word(0, GR_DDI_SET_FLAGS, DX_CAPS_VS11), 0u);
    EXPECT_EQ(dev->adapter.capsFlags & (DX_CAPS_VS11 | DX_CAPS_VS_IN_USE), 0u);
    EXPECT_EQ(DxFake().settings[2][GR_SET_CAPS], dev->adapter.capsFlags | DX_CAPS_STENCIL);
    // A word that removes no capability is a caller's mistake and stops the program. The statement
    // runs in a child process, so the device here keeps its flags.
    EXPECT_DEATH(Word(0, GR_DDI_SET_FLAGS, 0x1), "narrowed by nothing");

    u32 answer = 9;
    // Room for four units, terminator included, so "nvidia" is cut to "nvi".
    char16_t text[4];
    GrDdiCmdDescription d{};
    d.answer = &answer;
    d.capacity = 4;
    d.text = text;
    dev->adapter.compatFlags |= DX_COMPAT_OLD_DRIVER;
    std::u16string name = u"nvidia";
    std::copy(name.begin(), name.end() + 1, dev->adapter.vendorName);
    EXPECT_EQ(Run(0, DxRecords().Add(d, GR_DDI_DESCRIPTION)), 0u);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(std::u16string(text), u"nvi");

    Log().calls.clear();
    // The first switch-on creates the overlay and makes no enable call. Off and on again reuse it,
    // so overlayCreate appears once in the log.
    Word(0, GR_DDI_PERF_HUD, 1);
    Word(0, GR_DDI_PERF_HUD, 0);
    Word(0, GR_DDI_PERF_HUD, 1);
    Present();
    // On a lost device the switch reaches no hook: the expected list ends with the calls of the
    // present before it.
    dev->lost = 1;
    EXPECT_EQ(Word(0, GR_DDI_PERF_HUD, 1), 0u);  // 2, hidden by the entry
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"overlayCreate", "overlayOff", "overlayOn", "overlayDraw",
                                                     "forgetVertexFormat", "buffersEndFrame", "textureBudget"}));
    dev->lost = 0;
}

TEST_F(Dx9DeviceTest, ApplicationStepsAndGuards) {
    Dx9Device* dev = Ready();
    struct Row {
        u32 mask;
        std::vector<std::string> calls;
    } rows[] = {
        {0x2, {"sendClipPlanes"}},
        {0x20, {"setGamma"}},
        {0x40000, {"setViewport"}},
        {0x20000, {"releaseShaders", "resetStateCache"}},
        {0x1000, {"releaseShaders", "resetStateCache"}},
        {0x8000, {"textureLevelSetting"}},
    };
    // The log is cleared for each mask, so a row proves that its bit runs these hooks in this
    // order and no others.
    for (const Row& r : rows) {
        Log().calls.clear();
        EXPECT_EQ(Apply(r.mask), 0u);
        EXPECT_EQ(Log().calls, r.calls) << std::hex << r.mask;
    }
    DxFake().Set(2, GR_SET_SHADER_QUALITY, 1);
    DxFake().Set(2, GR_SET_FEATURE, 0);
    // Joins 0x20000 and 0x1000, so the filter feature and the shader quality are both reread in
    // one application.
    Apply(0x21000);
    EXPECT_EQ(dev->shaderQuality, 1u);
    EXPECT_EQ(dev->trilinear, 0u);
    DxFake().defined[2] &= ~(1u << GR_SET_FEATURE);
    // Unset means on for trilinear filtering; only an explicit 0 turns it off.
    Apply(0x20000);
    EXPECT_EQ(dev->trilinear, 1u);
    // The title.
    DxFake().title = "Tolvanir";
    Apply(GR_CHANGED_TITLE);
    EXPECT_EQ(PlatWindowGetTitle(dev->window), "Tolvanir");
    // Windowed bank used as full screen.
    dev->adapter.compatFlags |= DX_COMPAT_WINDOWED_AS_FULL;
    // The device ran on bank 2, the windowed one. With the compatibility flag it moves to bank 0,
    // tells the engine side of the change and puts its window on top.
    Apply(0x4);
    EXPECT_EQ(dev->bank, 0u);
    EXPECT_EQ(DxFake().bank, 0u);
    EXPECT_EQ(dev->device->Params().windowed, 0u);
    EXPECT_EQ(PlatWindowIsTopmost(dev->window), true);

    // Applying settings from inside an application must stop the program. The flag is raised in
    // the death test's child process, so the parent's window state stays as it was; the same holds
    // for the destruction below.
    EXPECT_DEATH(
        {
            DxWin<T>().applying = 1;
            Dx9DeviceApply(dev, 0x4);
        },
        "while applying");
    EXPECT_DEATH(
        {
            DxWin<T>().applying = 1;
            Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
        },
        "destroyed while applying");
}

TEST_F(Dx9DeviceTest, DestructionReleasesEverything) {
    Dx9Device* dev = Ready();
    // Creates the overlay, so that destruction has one to take down.
    Word(0, GR_DDI_PERF_HUD, 1);
    Log().calls.clear();
    PlatGfxLogClear();
    EXPECT_EQ(Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE)), 0u);
    (void)dev;
    // This was the only device, so the table empties, the reference count reaches 0 and the shared
    // API object goes with it.
    EXPECT_EQ(DxS<T>().table.Count(), 0u);
    EXPECT_EQ(DxS<T>().refs, 0u);
    EXPECT_EQ(DxS<T>().api, nullptr);
    EXPECT_EQ(Log().calls, (std::vector<std::string>{"releaseDefaultPool", "releaseShaders", "overlayDestroy"}));
    EXPECT_EQ(DxWin<T>().visibleWindows, 0u);
}

// Handler for the clear command. It opens the scene first, which also recovers a lost device, and
// passes a non-zero result on without clearing.
u32 ClearColour(Dx9Device* dev, const GrDdiHeader* h) {
    u32 r = Dx9DeviceOpenScene(dev);
    if (r)
        return r;
    // The header is the start of the clear record, so the cast reaches the fields behind it.
    u32 colour = reinterpret_cast<const GrDdiCmdClear*>(h)->color;
    DX9_CHECK(dev->device->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, colour, 1.0f, 0));
    return DDI_OK;
}

// Clear and present on the OpenGL device: the kept frame shows the colour.
TEST_F(Dx9DeviceTest, ClearThenPresentOnTheGlDevice) {
    ASSERT_NE(DxGlExecutor(), nullptr);
    KitUseGlDevice();
    DxSetHandler<T>(GR_DDI_CLEAR, &ClearColour);
    // Bank 2 is the windowed case and bank 0 the full-screen one. Their colours differ, so a frame
    // kept from the first pass can't satisfy the second.
    for (u32 bank : {2u, 0u}) {
        DxFake().bank = bank;
        Dx9Device* dev = Ready();
        ASSERT_EQ(dev->bank, bank);
        GrDdiCmdClear c{};
        c.flags = 1;
        c.color = bank ? 0xFF2080C0 : 0xFF40A010;
        DxRecords frame;
        frame.Add(c, GR_DDI_CLEAR);
        GrDdiCmdWord present{};
        frame.Add(present, GR_DDI_PRESENT);
        EXPECT_EQ(Run(0, frame), 0u);
        ExpectGlFrame(dev, c.color);
        // Frees slot 0, so the next pass creates its device from the other bank.
        Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    }
    Dx9GetHooks()->executor = nullptr;
}

}  // namespace
