/*
 * SetUp builds a window, an API object and a device for the back end that T names, then clears the
 * call log so that a test sees only its own calls. Tests allocate through Vertices and Indices,
 * close frames with EndFrame and read the log back through Calls and LockFlags. TearDown releases
 * the heap before the device, so a buffer that the device still lists as live is a leak and fails
 * the test.
 */
#pragma once
// A back-end device record over a recording graphics device of either call
// shape, without the device commands, for the buffer and format tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Dx8/DxBuffer.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Platform/PlatGfx8.h"
#include "Platform/PlatWindow.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

template <class T>
class DxBufferTest : public ::testing::Test {
protected:
    using Device = typename T::Device;
    using Alloc = DxBufferAllocT<T>;
    using Block = DxBufferBlock<T>;
    using C = DxBufferConst<T>;

    void SetUp() override {
        // In this style the child process of a death test runs the test again from its start,
        // SetUp included, instead of continuing from a fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatGfxScriptClear();
        // The static belongs to each instantiation of the template, so the class is registered
        // once per back end and not once per test.
        static bool registered = PlatWindowRegisterClass("DxBufferTest", PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate("DxBufferTest", "buffers");
        ASSERT_NE(wnd_, 0u);
        dev_ = new Device();
        if constexpr (T::kDx9) {
            PlatGfxPresentParams p{};
            p.backBufferWidth = 64, p.backBufferHeight = 48, p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
            p.deviceWindow = wnd_, p.windowed = 1;
            api_ = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
            ASSERT_EQ(api_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                         &dev_->device),
                      PLATGFX_OK);
        } else {
            PlatGfx8PresentParams p{};
            p.backBufferWidth = 64, p.backBufferHeight = 48, p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
            p.deviceWindow = wnd_, p.windowed = 1;
            api_ = PlatGfxCreate8(PLATGFX_SDK_VERSION8);
            ASSERT_EQ(api_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                         &dev_->device),
                      PLATGFX_OK);
        }
        PlatGfxLogClear();
    }
    void TearDown() override {
        DxBufferReleaseAll<T>(dev_);
        if constexpr (T::kDx9)
            Dx9DeclCacheDestroy(dev_);
        if (dev_->device) {
            // Every buffer went with the heap.
            for (const std::string& s : Core()->LiveObjects())
                EXPECT_EQ(s.find("Buffer "), std::string::npos) << s;
            dev_->device->Release();
        }
        api_->Release();
        delete dev_;
        PlatWindowDestroy(wnd_);
        PlatGfxScriptClear();
    }

    // The Dx9 device is the recording device itself, while the Dx8 device wraps one. Tests that
    // inspect streams or live objects go through here to work with both.
    PlatGfx9Device* Core() {
        if constexpr (T::kDx9)
            return dev_->device;
        else
            return dev_->device->Core();
    }
    DxBufferHeap<T>* Heap() { return dev_->geo.heap; }
    // The format code is fixed at 0x2 whatever the stride, because the allocator dies on a code of
    // 0.
    Alloc* Vertices(u32 stride, u32 count, bool transient = false) {
        return DxBufferAllocVertices<T>(dev_, 0x2, stride, count, nullptr, transient);
    }
    Alloc* Indices(u32 count, bool transient = false) { return DxBufferAllocIndices<T>(dev_, count, transient); }
    void EndFrame() { DxBufferEndFrame<T>(dev_); }
    static u32 Count(const TList<Block>& l) {
        u32 n = 0;
        for (Block* b : l) {
            (void)b;
            ++n;
        }
        return n;
    }
    // The flags word of every lock of either buffer kind, in order.
    static std::vector<u32> LockFlags() {
        std::vector<u32> out;
        // The flags are the last word of the logged arguments, so "0, 48, 0x2800" gives 0x2800;
        // base 16 accepts the 0x prefix. Without a space rfind gives npos, and adding 1 wraps to
        // 0, so the whole string is parsed.
        for (const PlatGfxLogEntry& e : PlatGfxLog())
            if (e.call == "VertexBuffer::Lock" || e.call == "IndexBuffer::Lock")
                out.push_back(u32(std::strtoul(e.args.substr(e.args.rfind(' ') + 1).c_str(), nullptr, 16)));
        return out;
    }
    static u32 Calls(const char* call) { return u32(PlatGfxLogFilter(call).size()); }

    Device* dev_ = nullptr;
    typename T::Api* api_ = nullptr;
    PlatWnd wnd_ = 0;
};
