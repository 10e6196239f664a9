// The Direct3D 8 device on the recording device: creation and reset
// parameters, the limiter and slow-frame flag, fog by change bits, the
// frame-latency textures, render targets, copies and read back; then one
// frame on the OpenGL device.
#include <functional>
#include <map>

#include "Base/os/OsInput.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Platform/PlatGfx8.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

namespace {

using T = DxTraits;

// Time counts 10000 to the millisecond. It starts well above zero, so the first present sees a
// long gap since a last present of 0.
struct Clock {
    u64 now = 1000000000;
    std::vector<u32> sleeps;
};
// The hook lambdas capture nothing, so they reach the clock through this function.
Clock& TheClock() {
    static Clock s_clock;
    return s_clock;
}

// Render-target textures lent by a stand-in, by id.
std::map<u32, PlatGfxTexture*>& Lent() {
    // The map holds one reference to each texture, which TearDown releases.
    static std::map<u32, PlatGfxTexture*> s_lent;
    return s_lent;
}

// Stands in for the texture owner. An unknown id answers DDI_NO_VIDEO_MEMORY; the format is fixed
// because LendTarget creates its textures as X8R8G8B8. The surface is handed over to the caller,
// who has to let it go for the later reference counts of 1 to hold.
u32 LentTarget(DxDevice* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size, PlatGfxSurface** out) {
    auto it = Lent().find(id);
    if (it == Lent().end())
        return DDI_NO_VIDEO_MEMORY;
    PlatGfxSurfaceDesc d{};
    it->second->GetLevelDesc(0, &d);
    *format = IMG_FMT_XRGB8888;
    *size = ImgSize{d.width, d.height};
    EXPECT_EQ(read, 0u);
    (void)dev;
    return it->second->GetSurfaceLevel(0, out) == PLATGFX_OK ? DDI_OK : DDI_FAILED;
}

// Returns 0 for an unknown id and leaves width and height untouched.
u32 LentSize(DxDevice*, u32 id, u32* width, u32* height) {
    auto it = Lent().find(id);
    if (it == Lent().end())
        return 0;
    PlatGfxSurfaceDesc d{};
    it->second->GetLevelDesc(0, &d);
    *width = d.width;
    *height = d.height;
    return 1;
}

class DxDeviceTest : public DxDeviceKit<T> {
protected:
    // The globals are saved first because the function given to KitSetUp blanks them. The clock
    // hooks go in after KitSetUp, so that blanking cannot remove them.
    void SetUp() override {
        saved_ = *DxGetHooks();
        savedLending_ = DxLendingOf<T>();
        KitSetUp([] {
            *DxGetHooks() = DxHooks8{};
            DxLendingOf<T>() = DxTextureLending<T>{nullptr, nullptr};
        });
        TheClock() = Clock{};
        DxHooks8* h = DxGetHooks();
        h->now = [] { return TheClock().now; };
        // Sleeping moves the clock by the time asked for, so limiter code sees time pass while the
        // test itself never waits.
        h->sleep = [](u32 ms) {
            TheClock().sleeps.push_back(ms);
            TheClock().now += u64(ms) * 10000;
        };
        h->crashText = [](const char*, const char*) {};
    }
    void TearDown() override {
        for (auto& [id, t] : Lent())
            t->Release();
        Lent().clear();
        KitDestroyDevices();
        *DxGetHooks() = saved_;
        DxLendingOf<T>() = savedLending_;
        KitTearDown();
    }
    static DxDevice* Ready(u32 device = 0) { return ReadyWith(device, DxFakeCallbacks()); }
    static u32 Apply(u32 mask) { return Word(0, GR_DDI_APPLY_SETTINGS, mask); }
    static u32 Present(u32 skip = 0) { return Word(0, GR_DDI_PRESENT, skip); }
    static u32 Reset() { return Run(0, DxRecords().Op(GR_DDI_RESET)); }
    static u32 Clear(u32 colour) {
        GrDdiCmdClear c{};
        c.flags = 1;
        c.color = colour;
        return Run(0, DxRecords().Add(c, GR_DDI_CLEAR));
    }
    // The calls of the log in order, those named only.
    static std::vector<std::string> Order(std::initializer_list<const char*> names) {
        // Follows the order of the log, not of the names, and keeps repeats, so a test can pin
        // both the sequence and the number of calls.
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLog())
            for (const char* n : names)
                if (e.call == n)
                    out.push_back(e.call);
        return out;
    }
    // A handler run directly: the entry would turn 2 and 3 into 0.
    template <class Cmd>
    static u32 Handle(DxDevice* dev, Cmd cmd, u32 opcode) {
        // The command is taken by value, so filling in the header leaves the caller's record
        // alone. The handler is picked from the table by the same opcode.
        cmd.h.size = sizeof(Cmd);
        cmd.h.opcode = opcode;
        return DxS<T>().handlers[opcode](dev, &cmd.h);
    }
    // The new texture's reference passes to the map. An id should be used once per test, since a
    // second texture under it would replace the entry that TearDown releases.
    static PlatGfxTexture* LendTarget(DxDevice* dev, u32 id, u32 w, u32 h) {
        PlatGfxTexture* t = nullptr;
        EXPECT_EQ(dev->device->CreateTexture(w, h, 1, PLATGFX_USAGE_RENDERTARGET, PLATGFX_FMT_X8R8G8B8,
                                             PLATGFX_POOL_DEFAULT, &t),
                  PLATGFX_OK);
        Lent()[id] = t;
        DxLendingOf<T>() = DxTextureLending<T>{&LentTarget, &LentSize};
        return t;
    }

    DxHooks8 saved_{};
    DxTextureLending<T> savedLending_{};
};

// Each row holds a preparation that runs before the device is created and a check of the
// parameters it was created with. Bank 2 holds the windowed settings and bank 0 the full-screen
// ones, so a row must write to the bank that will be read.
TEST_F(DxDeviceTest, CreationParameters) {
    auto params = [](DxDevice* dev) { return dev->device->Core()->Params(); };
    const std::vector<CreateRow> rows = {
        {"windowed: setting 15 ignored", [] { DxFake().Set(2, GR_SET_VSYNC, 1); },
         [&](DxDevice* dev) {
             // The setting asks for waiting, yet a window keeps the default interval.
             EXPECT_EQ(params(dev).presentationInterval, PLATGFX_PRESENT_INTERVAL_DEFAULT);
             EXPECT_EQ(params(dev).windowed, 1u);
         }},
        {"full screen: setting 15 set to 0",
         [] {
             // Selecting bank 0 is what makes the device full screen, as the windowed value of 0
             // below confirms.
             DxFake().bank = 0;
             DxFake().Set(0, GR_SET_VSYNC, 0);
         },
         [&](DxDevice* dev) {
             EXPECT_EQ(params(dev).presentationInterval, PLATGFX_PRESENT_INTERVAL_IMMEDIATE);
             EXPECT_EQ(params(dev).windowed, 0u);
         }},
        {"full screen: setting 15 set to 1",
         [] {
             DxFake().bank = 0;
             DxFake().Set(0, GR_SET_VSYNC, 1);
         },
         [&](DxDevice* dev) { EXPECT_EQ(params(dev).presentationInterval, PLATGFX_PRESENT_INTERVAL_ONE); }},
        {"antialiasing 2: three samples, no quality", [] { DxFake().Set(2, GR_SET_ANTIALIAS, 2); },
         [&](DxDevice* dev) {
             // Setting value 2 maps to sample type 3, and the device's own copy has to agree with
             // what was passed at creation.
             EXPECT_EQ(params(dev).multiSampleType, 3u);
             EXPECT_EQ(params(dev).multiSampleQuality, 0u);
             EXPECT_EQ(dev->multiSampleType, 3u);
         }},
        {"setting 2 plays no part",
         [] {
             PlatVersionTestSet(0x0105);
             DxFake().Set(2, GR_SET_LOCKABLE, 1);
         },
         [&](DxDevice* dev) { EXPECT_EQ(params(dev).flags, 0u); }},
        {"hardware vertex processing without vertex shaders",
         [] {
             // An adapter reporting vertex shader version 0 loses DX_CAPS_VS11, but that alone
             // must not switch it to software vertex processing.
             PlatGfxSystem sys = PlatGfxDefaultSystem();
             sys.adapters[0].caps.vertexShaderVersion = 0;
             PlatGfxConfigure(sys);
         },
         [&](DxDevice* dev) {
             EXPECT_EQ(dev->adapter.capsFlags & DX_CAPS_VS11, 0u);
             EXPECT_EQ(dev->device->Core()->Behaviour(),
                       PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING | PLATGFX_CREATE_PUREDEVICE);
             EXPECT_EQ(dev->softwareVertexProcessing, 0u);
         }},
        {"D24S8 with stencil, all fog states sent", [] {},
         [&](DxDevice* dev) {
             // No setting is changed here, so this row pins the defaults. Change bits of 0 mean
             // that creation left no fog state waiting to be sent.
             EXPECT_EQ(dev->depthFormat, PLATGFX_FMT_D24S8);
             EXPECT_EQ(DxFake().settings[2][GR_SET_CAPS] & DX_CAPS_STENCIL, DX_CAPS_STENCIL);
             EXPECT_EQ(dev->fogChanges, 0u);
             EXPECT_EQ(Order({"SetRenderState"}).size() >= 6, true);
             EXPECT_EQ(Calls("SetVertexShaderConstantF").size(), 0u);  // fog is off
         }},
    };
    // SetUp and TearDown are handed over so that rows do not inherit each other's settings, banks
    // or system.
    RunCreateRows(rows, [this] { SetUp(); }, [this] { TearDown(); });
}

// The flags are overwritten on a live device, and applying all settings must then bring them into
// effect. Antialiasing is set to 2 for each row, so the multisample type is 3 unless a flag
// forbids it.
TEST_F(DxDeviceTest, CreationByCompatibilityFlags) {
    struct Row {
        const char* what;
        u32 compat;  // older numbering
        u32 behaviour, depth, multiSample;
    } rows[] = {
        {"software processing by 0x40", 0x40, PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING,
         PLATGFX_FMT_D24S8, 3},
        {"windowed D16 by 0x2000", 0x2000, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING | PLATGFX_CREATE_PUREDEVICE,
         PLATGFX_FMT_D16, 3},
        {"no multisampling by 0x200", 0x200, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING | PLATGFX_CREATE_PUREDEVICE,
         PLATGFX_FMT_D24S8, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DxFake().Set(2, GR_SET_ANTIALIAS, 2);
        ASSERT_EQ(Create(), 0u);
        DxDevice* dev = DxSlot<T>(0);
        dev->adapter.compatFlags = r.compat;
        // Direct3D fixes the processing behaviour when a device is created, so the software row
        // can pass only if applying all settings creates the device anew.
        ASSERT_EQ(Apply(0xFFFFFFFF), 0u);
        EXPECT_EQ(dev->device->Core()->Behaviour(), r.behaviour);
        EXPECT_EQ(dev->depthFormat, r.depth);
        EXPECT_EQ(dev->device->Core()->Params().multiSampleType, r.multiSample);
        KitDestroyDevices();
    }
}

// With a limit of 50 frames per second the shortest frame is 1000 / 50 = 20 ms. Time moves only
// when the test or the sleep hook moves it, so the sleeps come out exact.
TEST_F(DxDeviceTest, LimiterMeasuresFromPresentToPresent) {
    DxDevice* dev = Ready();
    DxFake().Set(2, GR_SET_FRAME_LIMIT, 50);
    Apply(0x10);
    EXPECT_EQ(dev->minFramePeriod, 20u);
    Clock& clock = TheClock();
    Present();  // the first frame measures from long ago
    EXPECT_TRUE(clock.sleeps.empty());
    std::vector<u32> perFrame;
    // Each frame works 12 ms. The first sleeps 20 - 12 = 8 ms, but its time was read before that
    // sleep, so the next frame already measures 8 + 12 = 20 ms and sleeps 0. The third is back at
    // 12 ms and sleeps 8 again.
    for (int i = 0; i < 4; ++i) {
        clock.sleeps.clear();
        clock.now += 12 * 10000;  // the work of one frame
        Present();
        perFrame.push_back(clock.sleeps.empty() ? 0 : clock.sleeps[0]);
    }
    // The sleep of one frame counts toward the next.
    EXPECT_EQ(perFrame, (std::vector<u32>{8, 0, 8, 0}));
    // Word 2 skips Present and the sleep, not the time reading.
    clock.sleeps.clear();
    const size_t presents = Calls("Present").size();
    // Only 2 ms have passed since the last present, so a present that was not skipped would sleep
    // 18 ms here.
    clock.now += 2 * 10000;
    Present(1);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(Calls("Present").size(), presents);
    EXPECT_EQ(dev->lastPresent, clock.now);
}

// The flag has two thresholds. Frames of 41 and 45 ms turn it on and frames of 27 and 20 ms turn
// it off, while those between keep it as it was: 30 ms gives 1 after 45 ms but 0 after 20 ms.
TEST_F(DxDeviceTest, SlowFrameFlag) {
    DxDevice* dev = Ready();
    Clock& clock = TheClock();
    // Sets the starting time reading, so the first step measures exactly 45 ms.
    Present();
    struct Step {
        u32 ms, slow;
    } steps[] = {{45, 1}, {30, 1}, {40, 1}, {20, 0}, {30, 0}, {41, 1}, {28, 1}, {27, 0}};
    for (const Step& s : steps) {
        clock.now += u64(s.ms) * 10000;
        Present();
        EXPECT_EQ(dev->slowFrames, s.slow) << s.ms << " ms";
    }
}

// Follows one device through a chain of fog and haze commands, so each part starts from the values
// the part before has stored. Clearing the log before a command isolates the calls it makes.
TEST_F(DxDeviceTest, FogByChangeBits) {
    DxDevice* dev = Ready();
    // With send at 0 the values are only stored and marked as changed; with 1 the changed states
    // go to the device at once.
    auto fog = [&](u32 colour, float start, float end, u32 send) {
        GrDdiCmdFog f{};
        f.color = colour;
        f.start = start;
        f.end = end;
        f.appliedNow = send;
        return Handle(dev, f, GR_DDI_FOG);
    };
    auto haze = [&](float start, float end, u32 send) {
        GrDdiCmdHaze z{};
        z.start = start;
        z.end = end;
        z.appliedNow = send;
        return Handle(dev, z, GR_DDI_HAZE);
    };
    // On: every state and both constants; haze with vertex shaders too.
    ASSERT_NE(dev->adapter.capsFlags & DX_CAPS_VS11, 0u);
    EXPECT_EQ(haze(100.0f, 300.0f, 0), 0u);
    EXPECT_EQ(dev->hazeOn, 1u);
    PlatGfxLogClear();
    EXPECT_EQ(fog(0xFF336699, 10.0f, 110.0f, 1), 0u);
    // Each entry reads state, value = result. State 140 is the vertex fog mode, with 3 for linear;
    // 37 is the fog end, where 0x42dc0000 is 110.0f; 36 is the start, where 0x41200000 is 10.0f.
    EXPECT_EQ(Calls("SetRenderState"),
              (std::vector<std::string>{"140, 0x3 = 0x0", "37, 0x42dc0000 = 0x0", "36, 0x41200000 = 0x0"}));
    const auto constants = Calls("SetVertexShaderConstantF");
    ASSERT_EQ(constants.size(), 3u);
    // Three characters cover the register number and its comma, so the order of the registers is
    // pinned here but not the values sent.
    EXPECT_EQ(constants[0].substr(0, 3), "67,");
    EXPECT_EQ(constants[1].substr(0, 3), "66,");
    EXPECT_EQ(constants[2].substr(0, 3), "68,");
    EXPECT_EQ(dev->fogChanges, 0u);
    // The same fog again: nothing but the constants.
    PlatGfxLogClear();
    fog(0xFF336699, 10.0f, 110.0f, 1);
    EXPECT_TRUE(Calls("SetRenderState").empty());
    EXPECT_EQ(Calls("SetVertexShaderConstantF").size(), 3u);
    // Off with the send flag: the mode only, no constants; again: nothing.
    PlatGfxLogClear();
    fog(0, 0.0f, 0.0f, 1);
    // Start and end have changed to 0 as well, yet only the mode is sent, since they have no
    // effect while fog is off.
    EXPECT_EQ(Calls("SetRenderState"), (std::vector<std::string>{"140, 0x0 = 0x0"}));
    EXPECT_TRUE(Calls("SetVertexShaderConstantF").empty());
    PlatGfxLogClear();
    fog(0, 0.0f, 0.0f, 1);
    EXPECT_TRUE(PlatGfxLogFilter("SetRenderState").empty());
    // Stored without the flag, sent by the settings application (0x40).
    fog(0xFF000000, 5.0f, 50.0f, 0);
    // Colour, start and end all differ from the last values, so each change bit stays set until
    // the settings application sends the states and clears them.
    EXPECT_EQ(dev->fogChanges, DX_FOG_CHANGED_ALL);
    PlatGfxLogClear();
    Apply(GR_CHANGED_FOG);
    EXPECT_EQ(Calls("SetRenderState").size(), 3u);
    EXPECT_EQ(dev->fogChanges, 0u);

    // A reset sends every fog state again.
    PlatGfxLogClear();
    // A Direct3D reset puts render states back to their defaults, so the states must go out again
    // even though the stored fog has not changed.
    EXPECT_EQ(Reset(), 0u);
    EXPECT_EQ(DxFake().resets, 1u);
    std::vector<std::string> states;
    for (const PlatGfxLogEntry& e : PlatGfxLogFilter("SetRenderState"))
        if (e.args.rfind("140,", 0) == 0 || e.args.rfind("36,", 0) == 0 || e.args.rfind("37,", 0) == 0)
            states.push_back(e.args.substr(0, 3));
    // Entries are cut to three characters, which is why the two-digit states keep their comma.
    EXPECT_EQ(states, (std::vector<std::string>{"140", "37,", "36,"}));

    // Haze: off without vertex shaders, untouched with compat 0x8.
    dev->adapter.capsFlags &= ~(DX_CAPS_VS11 | DX_CAPS_VS_IN_USE);
    EXPECT_EQ(haze(100.0f, 300.0f, 0), 0u);
    EXPECT_EQ(dev->hazeOn, 0u);
    // The distances are stored even though haze stays off.
    EXPECT_EQ(dev->hazeEnd, 300.0f);
    dev->adapter.capsFlags |= DX_CAPS_VS11;
    dev->adapter.compatFlags |= DX_COMPAT_NO_HAZE;
    EXPECT_EQ(haze(1.0f, 2.0f, 0), 0u);
    EXPECT_EQ(dev->hazeOn, 0u);
    // With the compatibility flag the command returns before storing anything, so the start is
    // still the earlier 100 and not 1.
    EXPECT_EQ(dev->hazeStart, 100.0f);
    dev->adapter.compatFlags &= ~DX_COMPAT_NO_HAZE;

    // Lost: opcode 9 gives 2 and sends nothing; opcode 10 gives 0.
    dev->lost = 1;
    PlatGfxLogClear();
    EXPECT_EQ(fog(0xFF000000, 1.0f, 2.0f, 1), 2u);
    EXPECT_EQ(haze(1.0f, 2.0f, 1), 0u);
    EXPECT_TRUE(PlatGfxLogFilter("SetRenderState").empty());
    dev->lost = 0;
    // A device record without a graphics device must end the program when fog is to be sent. The
    // death test runs in a child process, so the checks of the parent are not affected.
    DxDevice none{};
    none.adapter = dev->adapter;
    GrDdiCmdFog f{};
    f.appliedNow = 1;
    EXPECT_DEATH(Handle(&none, f, GR_DDI_FOG), "without a graphics device");
}

// Slow frames from here on: presents 45 ms apart.
void SlowPresents(DxDevice* dev, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        TheClock().now += 45 * 10000;
        GrDdiCmdWord w{};
        DxRun<T>(0, DxRecords().Add(w, GR_DDI_PRESENT));
    }
    ASSERT_EQ(dev->slowFrames, 1u);
}

TEST_F(DxDeviceTest, LatencyTexturesComeWithTheFirstReset) {
    DxDevice* dev = Ready();
    // The render-target bit is known only after the first creation.
    EXPECT_NE(dev->adapter.capsFlags & DX_CAPS_RT_TEXTURES, 0u);
    // Creation alone makes none, because the capability it depends on was not known in time; the
    // reset is the first point that can use it.
    EXPECT_EQ(dev->latency.Count(), 0u);
    EXPECT_EQ(Reset(), 0u);
    ASSERT_EQ(dev->latency.Count(), 1u);
    ASSERT_NE(dev->latency[0].target, nullptr);
    ASSERT_NE(dev->latency[0].system, nullptr);
    const auto made = Calls("CreateTexture");
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(made[0], "4, 4, 1, 0x1, 23, 0 = 0x0");  // R5G6B5 render target
    // The arguments are width, height, levels, usage, format and pool. Pool 2 is system memory,
    // and size and format equal those of the target because CopyRects does not convert.
    EXPECT_EQ(made[1], "4, 4, 1, 0x0, 23, 2 = 0x0");
    // Released before the next reset and made again after it.
    PlatGfxTexture* before = dev->latency[0].target;
    EXPECT_EQ(Reset(), 0u);
    EXPECT_EQ(dev->latency.Count(), 1u);
    EXPECT_NE(dev->latency[0].target, nullptr);
    (void)before;

    // Compat 0x4: X8R8G8B8; 0x80: never.
    dev->adapter.compatFlags |= DX_COMPAT_RT16_ON_16BIT;
    // Clearing the log makes entry 0 the first texture of this reset, not of an earlier one.
    PlatGfxLogClear();
    Reset();
    EXPECT_EQ(Calls("CreateTexture")[0], "4, 4, 1, 0x1, 22, 0 = 0x0");
    dev->adapter.compatFlags = DX_COMPAT_INTEL;
    // The textures of the last reset are dropped by hand, so a count of 0 afterwards shows that
    // this reset made none.
    DxLatencyRelease(dev);
    dev->latency.SetCount(0);
    Reset();
    EXPECT_EQ(dev->latency.Count(), 0u);

    // A failed creation leaves none.
    dev->adapter.compatFlags = 0;
    // The compatibility flags are cleared first, so nothing but the scripted failure can keep the
    // count at 0.
    PlatGfxScriptFail("CreateTexture", 2, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    DxLatencyCreate(dev);
    EXPECT_EQ(dev->latency.Count(), 0u);
}

// While frames are slow, opening the scene clears the small latency target as a mark, and the
// present copies it to system memory after the scene has ended. The test pins that order and then
// the conditions under which the copy is left out.
TEST_F(DxDeviceTest, MarkAndFlushInTheirPlaces) {
    DxDevice* dev = Ready();
    Reset();
    ASSERT_EQ(dev->latency.Count(), 1u);
    Present();
    // The flag must already be on when the next scene opens, as the mark is made there.
    SlowPresents(dev, 1);
    PlatGfxLogClear();
    EXPECT_EQ(Clear(0xFF102030), 0u);
    TheClock().now += 45 * 10000;
    Present();
    // The first SetRenderTarget selects the latency target and the second brings back the old one.
    // The viewport follows, since Direct3D 8 sets it to the whole surface whenever the target
    // changes, and only then comes the Clear that was asked for.
    EXPECT_EQ(Order({"BeginScene", "GetDepthStencilSurface", "SetRenderTarget", "Clear", "SetViewport", "EndScene",
                     "CopyRects", "Present"}),
              (std::vector<std::string>{"BeginScene", "GetDepthStencilSurface", "SetRenderTarget",
                                        "Clear", "SetRenderTarget", "SetViewport", "Clear", "EndScene", "CopyRects",
                                        "Present"}));
    const auto clears = Calls("Clear");
    ASSERT_EQ(clears.size(), 2u);
    // The mark comes first in its own green; the requested 0xFF102030 belongs to the second clear.
    EXPECT_EQ(clears[0], "0, null, 0x1, 0xff00ff00, 0, 0 = 0x0");
    // The previous target and depth are back, every surface let go.
    EXPECT_EQ(dev->device->Core()->RenderTarget(), dev->device->Core()->BackBuffer());
    EXPECT_NE(dev->device->Core()->DepthStencil(), nullptr);
    EXPECT_EQ(dev->latency[0].target->RefCount(), 1u);
    EXPECT_EQ(dev->latency[0].system->RefCount(), 1u);
    // Equal bytes show that the copy really carried the mark from the target to the system
    // texture.
    EXPECT_EQ(dev->latency[0].system->Level(0, 0)->Image().bytes, dev->latency[0].target->Level(0, 0)->Image().bytes);

    // A null before means that no scene is opened for the row; otherwise the scene is opened first
    // and before runs on top of it. The value in copies is the number of CopyRects calls expected
    // from the present.
    struct Row {
        const char* what;
        std::function<void()> before;
        u32 copies;
        u32 ms = 45;  // since the previous present
    } rows[] = {
        {"slow frame, open scene", [] {}, 1},
        {"no open scene", nullptr, 0},
        {"lost", [] { DxSlot<T>(0)->lost = 1; }, 0},
        {"bank 1", [] { DxSlot<T>(0)->bank = DX_BANK_HIDDEN; }, 0},
        {"a present 20 ms after the last", [] {}, 0, 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Forced on for each row, so a missing copy comes from the row's own condition. In the
        // last row the present measures 20 ms and clears the flag before the copy would be made.
        dev->slowFrames = 1;
        if (r.before) {
            ASSERT_EQ(DxDeviceOpenScene8(dev), 0u);
            r.before();
        }
        // Read after before has run, so the bank 1 row sees the hidden bank here and is set back
        // to the windowed one below, while other rows get their own bank back.
        const u32 bank = dev->bank;
        PlatGfxLogClear();
        TheClock().now += u64(r.ms) * 10000;
        Present(1);
        EXPECT_EQ(Calls("CopyRects").size(), r.copies);
        dev->lost = 0;
        dev->bank = bank == DX_BANK_HIDDEN ? DX_BANK_WINDOWED : bank;
    }
    dev->sceneOpen = 1;
    // The flush must come after EndScene. Calling it with the scene marked open is fatal, and
    // since that happens in a child process, the mark is taken back by hand.
    EXPECT_DEATH(DxLatencyFlush(dev), "inside the scene");
    dev->sceneOpen = 0;
}

TEST_F(DxDeviceTest, OpcodesThatDiffer) {
    DxDevice* dev = Ready();
    // Opcode 7: the older driver bit is 0x200000.
    u32 answer = 9;
    GrDdiCmdDescription d{};
    d.answer = &answer;
    EXPECT_EQ(Run(0, DxRecords().Add(d, GR_DDI_DESCRIPTION)), 0u);
    EXPECT_EQ(answer, 1u);
    dev->adapter.compatFlags |= DX_COMPAT_OLD_DRIVER;  // the newer numbering's bit means nothing here
    Run(0, DxRecords().Add(d, GR_DDI_DESCRIPTION));
    EXPECT_EQ(answer, 1u);
    // Compat translates the newer numbering's bit into the older one, 0x200000, which is the bit
    // the handler tests; the answer then changes from 1 to 0.
    dev->adapter.compatFlags = T::Compat(DX_COMPAT_OLD_DRIVER);
    EXPECT_EQ(dev->adapter.compatFlags, 0x200000u);
    Run(0, DxRecords().Add(d, GR_DDI_DESCRIPTION));
    EXPECT_EQ(answer, 0u);
    dev->adapter.compatFlags = 0;

    // Opcode 13 keeps the scene open and resets whatever the flags say.
    ASSERT_EQ(DxDeviceOpenScene8(dev), 0u);
    dev->adapter.compatFlags = 0x2000;
    PlatGfxLogClear();
    EXPECT_EQ(Reset(), 0u);
    EXPECT_EQ(Calls("Reset").size(), 1u);
    EXPECT_TRUE(Calls("EndScene").empty());
    dev->adapter.compatFlags = 0;
    // The reset left the scene open, so the mark is cleared by hand to make the next opening reach
    // BeginScene.
    dev->sceneOpen = 0;

    // A failing BeginScene is fatal here.
    PlatGfxScriptFail("BeginScene", 1, PLATGFX_E_FAIL);
    EXPECT_DEATH(DxDeviceOpenScene8(dev), "FAILED");
    // So is a failing desktop read.
    EXPECT_DEATH(
        {
            PlatGfxScriptFail("GetAdapterDisplayMode", 1, PLATGFX_ERR_DEVICELOST);
            DxReadDesktop<T>(dev);
        },
        "GetAdapterDisplayMode");
    // Present needs a graphics device; it has no window test.
    PlatWindowDestroy(dev->window);
    // The window is already gone, and the present must still succeed and count its frame.
    EXPECT_EQ(Present(), 0u);
    EXPECT_EQ(dev->frameCounter, 2u);
}

// Neither lent texture covers the other: one is taller, the other wider. The shared depth surface
// must therefore grow in each direction separately and end up at the larger width and the larger
// height.
TEST_F(DxDeviceTest, RenderTargetsGrowTheExtraDepthSurface) {
    DxDevice* dev = Ready();
    LendTarget(dev, 1, 512, 2048);
    LendTarget(dev, 2, 2048, 512);
    GrDdiCmdRenderTarget c{};
    c.textureId = 1;
    c.depth = 1;
    PlatGfxLogClear();
    EXPECT_EQ(Handle(dev, c, GR_DDI_RENDER_TARGET), 0u);
    EXPECT_EQ(dev->extraDepthWidth, 512u);
    EXPECT_EQ(dev->extraDepthHeight, 2048u);
    c.textureId = 2;
    // The surface is 512 x 2048 at this point. A target of 2048 x 512 needs more width, so the new
    // size is max(512, 2048) x max(2048, 512) = 2048 x 2048, and the height gained earlier is
    // kept.
    EXPECT_EQ(Handle(dev, c, GR_DDI_RENDER_TARGET), 0u);
    EXPECT_EQ(dev->extraDepthWidth, 2048u);
    EXPECT_EQ(dev->extraDepthHeight, 2048u);
    EXPECT_EQ(Order({"ResourceManagerDiscardBytes", "CreateDepthStencilSurface", "SetRenderTarget"}),
              (std::vector<std::string>{"ResourceManagerDiscardBytes", "CreateDepthStencilSurface", "SetRenderTarget",
                                        "ResourceManagerDiscardBytes", "CreateDepthStencilSurface",
                                        "SetRenderTarget"}));
    EXPECT_EQ(dev->device->Core()->DepthStencil(), dev->extraDepth);
    // Entry 1 is the second creation, and format 75 is D24S8.
    EXPECT_EQ(Calls("CreateDepthStencilSurface")[1], "2048, 2048, 75, 0, 0, 0 = 0x0");
    // One call sets target and depth; the back buffer sets the viewport.
    c.textureId = 0xFFFFFFFF;
    c.depth = 0;
    PlatGfxLogClear();
    EXPECT_EQ(Handle(dev, c, GR_DDI_RENDER_TARGET), 0u);
    EXPECT_EQ(Order({"SetRenderTarget", "SetDepthStencilSurface", "SetViewport"}),
              (std::vector<std::string>{"SetRenderTarget", "SetViewport"}));
    EXPECT_EQ(dev->device->Core()->RenderTarget(), dev->device->Core()->BackBuffer());
}

// Covers how graphics errors become handler results, first for the copy to a texture and then for
// the read back. The handlers are called directly, so the results 2 and 3 stay visible.
TEST_F(DxDeviceTest, CopyResultsAndReadBack) {
    DxDevice* dev = Ready();
    // The texture has the size of the back buffer, which lets the copied image be compared byte
    // for byte.
    PlatGfxTexture* same = LendTarget(dev, 1, dev->backBufferDesc.width, dev->backBufferDesc.height);
    ASSERT_EQ(Clear(0xFF336699), 0u);
    GrDdiCmdWord w{};
    w.value = 1;
    EXPECT_EQ(Handle(dev, w, GR_DDI_COPY_TO_TEXTURE), 0u);
    EXPECT_EQ(same->Level(0, 0)->Image().bytes, dev->device->Core()->BackBuffer()->Image().bytes);
    // A lost device and an internal driver error have their own result and set their own flag on
    // the device; the other failure gives 7 and sets neither.
    struct Row {
        PlatGfxResult fail;
        u32 result, lost, internal;
    } rows[] = {
        {PLATGFX_ERR_DEVICELOST, 2, 1, 0},
        {PLATGFX_ERR_DRIVERINTERNALERROR, 3, 0, 1},
        {PLATGFX_ERR_INVALIDCALL, 7, 0, 0},
    };
    // Static because the listener captures nothing; cleared before use so that lines from an
    // earlier run in the same process do not count.
    static std::vector<std::u16string> s_lines;
    s_lines.clear();
    const LogListener listen = [](u32 level, const char16_t* text) {
        if (level == 2)
            s_lines.push_back(text);
    };
    LogAddListener(listen);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.result);
        PlatGfxScriptFail("CopyRects", 1, r.fail);
        EXPECT_EQ(Handle(dev, w, GR_DDI_COPY_TO_TEXTURE), r.result);
        EXPECT_EQ(dev->lost, r.lost);
        EXPECT_EQ(dev->internalError, r.internal);
        // Both flags are cleared so that the next row starts clean and cannot pass or fail on this
        // row's error.
        dev->lost = dev->internalError = 0;
    }
    LogRemoveListener(listen);
    // Only the plain failure is logged: back buffer and texture formats.
    EXPECT_EQ(s_lines, (std::vector<std::u16string>{u"Failed to copy 22 to 22.\n"}));
    // Only the map's own reference is left, so the failed copies have let go of the surface as
    // well.
    EXPECT_EQ(same->RefCount(), 1u);

    // Read back through an image surface, without a resolve.
    struct Seen {
        u32 calls = 0, format = 0;
        u32 first = 0;
    };
    static Seen s_seen;
    s_seen = Seen{};
    GrDdiCmdCapture cap{};
    // Records the format and the first four bytes of the image, which are its first pixel. The
    // source may be null, so it is tested before the read.
    cap.convert = [](void*, u32, const ImgSize*, const void* src, u32 format, const ImgSize*, u32) {
        ++s_seen.calls;
        s_seen.format = format;
        if (src)
            std::memcpy(&s_seen.first, src, 4);
    };
    ASSERT_EQ(Clear(0xFF336699), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(Handle(dev, cap, GR_DDI_CAPTURE), 0u);
    EXPECT_EQ(s_seen.calls, 1u);
    EXPECT_EQ(s_seen.format, u32(IMG_FMT_ARGB8888));
    // The top byte is forced to 0xFF on the value read, so the check covers colour only and does
    // not depend on the alpha the surface returns.
    EXPECT_EQ(s_seen.first | 0xFF000000u, 0xFF336699u);
    EXPECT_EQ(Calls("CreateImageSurface").size(), 1u);
    EXPECT_EQ(Calls("CopyRects").size(), 1u);
    // This failure gives 7 while a general one gives 9, so the read back keeps the two apart.
    PlatGfxScriptFail("CopyRects", 1, PLATGFX_ERR_NOTAVAILABLE);
    EXPECT_EQ(Handle(dev, cap, GR_DDI_CAPTURE), 7u);
    PlatGfxScriptFail("CopyRects", 1, PLATGFX_E_FAIL);
    EXPECT_EQ(Handle(dev, cap, GR_DDI_CAPTURE), 9u);
    EXPECT_EQ(Calls("CreateImageSurface").size(), 1u);  // kept while size and format stay
}

// Present reports texture bytes in counter 16 and an estimate of all video memory in counter 17.
// The estimate has to include the textures as well as the surfaces.
TEST_F(DxDeviceTest, PresentEstimateFromSurfaceSizes) {
    DxDevice* dev = Ready();
    // The device must hold both surfaces for their sizes to be counted. Present also lets go of
    // them, which is why the pointers are expected to be null at the end.
    DX_CHECK(T::GetBackBuffer(dev, &dev->backBuffer));
    DX_CHECK(dev->device->GetDepthStencilSurface(&dev->backBufferDepth));
    dev->textureBytes = 1000;
    DxFake().counters.clear();
    Present();
    const u64 w = dev->backBufferDesc.width, h = dev->backBufferDesc.height;
    // The display mode, the back buffer and its D24S8 depth, four bytes each.
    EXPECT_EQ(DxFake().counters[16], 1000u);
    // The fixed part is 1000 + 1024 * 768 * 4 = 3146728 bytes; the two surfaces of the back
    // buffer's size come on top.
    EXPECT_EQ(DxFake().counters[17], 1000u + 1024 * 768 * 4 + w * h * 4 + w * h * 4);
    EXPECT_EQ(dev->backBuffer, nullptr);
    EXPECT_EQ(dev->backBufferDepth, nullptr);
}

// Clear and present on the OpenGL device: the kept frame shows the colour.
TEST_F(DxDeviceTest, ClearThenPresentOnTheGlDevice) {
    ASSERT_NE(DxGlExecutor(), nullptr);
    // Has to come before Ready, which creates the device the frame is drawn on.
    KitUseGlDevice();
    DxDevice* dev = Ready();
    GrDdiCmdClear c{};
    c.flags = 1;
    c.color = 0xFF40A010;
    DxRecords frame;
    // Both commands travel in one buffer, so they run in order within a single call.
    frame.Add(c, GR_DDI_CLEAR);
    frame.Add(GrDdiCmdWord{}, GR_DDI_PRESENT);
    EXPECT_EQ(Run(0, frame), 0u);
    ExpectGlFrame(dev, c.color);
    // The device is destroyed while the executor is still in place, and only then is the hook
    // emptied.
    Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    DxGetHooks()->executor = nullptr;
}

}  // namespace
