/*
 * Both benchmarks push 2,000 blocks of 1,024 bytes through allocate, fill and release in each
 * iteration. The buffer side works on one shared device, built on first use and kept for the rest
 * of the process, and closes each pass with an end of frame. The malloc side keeps its blocks
 * alive together until a second loop frees them.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Engine/Dx8/DxBuffer.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Platform/PlatWindow.h"

// One frame of per-draw geometry: 2,000 transient allocations of 1 KB each
// allocated, locked, filled, unlocked and retired, then one end of frame on
// the recording device; beside the anchor: glibc malloc, the same fill and
// free.
namespace {

constexpr u32 kAllocs = 2000;
constexpr u32 kBytes = 1024;

struct Rig {
    PlatWnd wnd = 0;
    PlatGfx9* api = nullptr;
    Dx9Device* dev = nullptr;
    // The steps depend on one another: the window needs its class, and CreateDevice needs the
    // window, the API object and an allocated dev to write its device into.
    Rig() {
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatWindowRegisterClass("DxBufferBench", PlatDefWindowProc);
        wnd = PlatWindowCreate("DxBufferBench", "bench");
        api = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
        dev = new Dx9Device();
        PlatGfxPresentParams p{};
        p.backBufferWidth = 64, p.backBufferHeight = 48, p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd, p.windowed = 1;
        api->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev->device);
    }
};

Rig& R() {
    static Rig rig;
    return rig;
}

void BM_DxBufferTransientFrame(benchmark::State& state) {
    Dx9Device* dev = R().dev;
    for (auto _ : state) {
        for (u32 i = 0; i < kAllocs; ++i) {
            // 16 times 1,024 / 16 = 64 gives exactly the 1,024 bytes that the memset below fills.
            auto* a = DxBufferAllocVertices<Dx9Traits>(dev, 0x2, 16, kBytes / 16, nullptr, true);
            void* p = DxBufferLock<Dx9Traits>(dev, a);
            std::memset(p, int(i), kBytes);
            DxBufferUnlock<Dx9Traits>(a);
            DxBufferRetire<Dx9Traits>(dev, a);
        }
        DxBufferEndFrame<Dx9Traits>(dev);
        // Clearing the platform's call log with the clock stopped keeps it from growing across
        // iterations without charging the frame for it.
        state.PauseTiming();
        PlatGfxLogClear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAllocs);
}
BENCHMARK(BM_DxBufferTransientFrame);

void BM_MallocAnchor(benchmark::State& state) {
    static void* blocks[kAllocs];
    for (auto _ : state) {
        for (u32 i = 0; i < kAllocs; ++i) {
            blocks[i] = std::malloc(kBytes);
            std::memset(blocks[i], int(i), kBytes);
            // Keeps the compiler from removing a malloc, fill and free whose result nobody reads.
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (u32 i = 0; i < kAllocs; ++i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kAllocs);
}
BENCHMARK(BM_MallocAnchor);

}  // namespace
