#pragma once
// The device tests' common ground, for either back end: every platform
// layer and the back end's tables put back to their defaults around each
// test, and a device made ready on the recording graphics device.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/os/OsInput.h"
#include "Engine/Dx8/DxLife.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Graphics/GrDev.h"
#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatGfxGl.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

// One headless OpenGL executor for the tests that look at real pixels.
inline PlatGfxGlExecutor* DxGlExecutor() {
    static std::unique_ptr<PlatGfxGlExecutor> s_executor = [] {
        std::string error;
        auto made = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!made)
            ADD_FAILURE() << error;
        return made;
    }();
    return s_executor.get();
}

template <class T>
class DxDeviceKit : public ::testing::Test {
protected:
    // Before each test: fresh platform, window state, device table, engine
    // stand-in and input queue. `beforeTables` runs just before the tables
    // are filled again, which fills only the hooks it finds empty.
    static void KitSetUp() {
        KitSetUp([] {});
    }
    template <class F>
    static void KitSetUp(F beforeTables) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatHeadlessConfigure(PlatHeadlessDefault());
        PlatVersionTestSet(0);
        PlatGfxScriptClear();
        PlatGfxLogClear();
        DxWin<T>() = DxWinState<T>{};
        beforeTables();
        DxTestReset<T>();
        DxFake() = DxEngineFake{};
        OsInputTestReset();
    }
    // Every device a test left alive, newest first.
    static void KitDestroyDevices() {
        for (u32 i = DxS<T>().table.Count(); i-- > 0;)
            if (i < DxS<T>().table.Count() && DxS<T>().table[i])
                Run(i, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    }
    // After the devices are gone and the hooks restored.
    static void KitTearDown() {
        DxTestReset<T>();
        PlatGfxScriptClear();
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatVersionTestSet(0);
        PlatMsg m;
        while (PlatPeekMessage(&m, 0)) {
        }
        OsInputTestReset();
    }
    // The graphics device on the headless OpenGL executor from here on; no
    // device may exist yet.
    static void KitUseGlDevice() {
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*DxGlExecutor());
        PlatGfxConfigure(sys);
        DxTestReset<T>();
        DxHooksOf<T>().executor = DxGlExecutor();
    }
    static u32 Run(u32 device, const DxRecords& r) { return DxRun<T>(device, r); }
    // Device 0's frame read back as the engine's capture does, XRGB with the
    // unused top byte cleared.
    static std::vector<u32> KitCapture(u32 w, u32 h) {
        std::vector<u32> shot(size_t(w) * h, 0xDEADBEEF);
        GrDdiCmdCapture cap{};
        cap.convert = &GrDeviceCaptureConvert;
        cap.dstFormat = IMG_FMT_XRGB8888;
        cap.width = w;
        cap.height = h;
        cap.dst = shot.data();
        EXPECT_EQ(Run(0, DxRecords().Add(cap, GR_DDI_CAPTURE)), 0u);
        for (u32& p : shot)
            p &= 0xFFFFFF;
        return shot;
    }
    // A machine or settings set-up and what the device made on it shows.
    struct CreateRow {
        const char* what;
        std::function<void()> setup;
        std::function<void(typename T::Device*)> check;
    };
    // Each row between `setUp` and `tearDown`, on a device made ready after
    // the binding was reset to see the machine just configured.
    static void RunCreateRows(const std::vector<CreateRow>& rows, const std::function<void()>& setUp,
                              const std::function<void()>& tearDown) {
        for (const CreateRow& r : rows) {
            SCOPED_TRACE(r.what);
            setUp();
            r.setup();
            DxTestReset<T>();
            typename T::Device* dev = ReadyWith(0, DxFakeCallbacks());
            if (dev && dev->device)
                r.check(dev);
            tearDown();
        }
    }
    // The logged calls of that name, as "arguments = result".
    static std::vector<std::string> Calls(const char* name) {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter(name))
            out.push_back(e.args + " = " + PlatGfxHex(e.result));
        return out;
    }
    // The OpenGL executor's kept frame: the device's back-buffer size, every
    // pixel the colour.
    static void ExpectGlFrame(const typename T::Device* dev, u32 colour) {
        const PlatGfxFrame& f = DxGlExecutor()->Frame();
        EXPECT_EQ(f.width, dev->backBufferDesc.width);
        EXPECT_EQ(f.height, dev->backBufferDesc.height);
        ASSERT_FALSE(f.pixels.empty());
        u32 wrong = 0;
        for (u32 p : f.pixels)
            wrong += (p | 0xFF000000u) != colour;
        EXPECT_EQ(wrong, 0u) << std::hex << f.pixels[0];
    }
    static u32 Create(u32 device = 0, const GrDdiCallbacks* callbacks = DxFakeCallbacks()) {
        GrDdiCmdCreate c{};
        c.callbacks = callbacks;
        return Run(device, DxRecords().Add(c, GR_DDI_CREATE_DEVICE));
    }
    static u32 Word(u32 device, u32 opcode, u32 value) {
        GrDdiCmdWord w{};
        w.value = value;
        return Run(device, DxRecords().Add(w, opcode));
    }
    // A new device with its graphics device made by the first application.
    static typename T::Device* ReadyWith(u32 device, const GrDdiCallbacks* callbacks) {
        EXPECT_EQ(Create(device, callbacks), 0u);
        EXPECT_EQ(Word(device, GR_DDI_APPLY_SETTINGS, 0xFFFFFFFF), 0u);
        typename T::Device* dev = DxSlot<T>(device);
        EXPECT_NE(dev->device, nullptr);
        return dev;
    }
};
using Dx9DeviceKit = DxDeviceKit<Dx9Traits>;
