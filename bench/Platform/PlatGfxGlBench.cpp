// The OpenGL device's resource paths beside raw OpenGL in the same context:
// a managed texture's lock, fill, unlock and upload against glTexSubImage2D
// of the same bytes, and a render target's read-back against glReadPixels.
// memcpy of the same bytes is printed as the machine's own anchor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

struct Rig {
    std::unique_ptr<PlatGfxGlExecutor> executor;
    PlatGfx9* d3d = nullptr;
    PlatGfx9Device* dev = nullptr;
    Rig() {
        std::string error;
        executor = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!executor)
            return;
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*executor);
        PlatGfxConfigure(sys);
        d3d = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
        PlatGfxPresentParams p{};
        p.backBufferWidth = 1280;
        p.backBufferHeight = 720;
        p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.windowed = 1;
        PlatWindowRegisterClass("GfxBench", PlatDefWindowProc);
        PlatWnd wnd = PlatWindowCreate("GfxBench", "bench");
        p.deviceWindow = wnd;
        d3d->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev,
                          executor.get());
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

constexpr uint32_t kSide = 1024;

void BM_MemcpyAnchor(benchmark::State& state) {
    std::vector<uint8_t> a(kSide * kSide * 4, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_MemcpyAnchor);

void BM_RawTexSubImage(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    std::vector<uint8_t> bytes(kSide * kSide * 4, 0x5A);
    for (auto _ : state)
        r.executor->RawUpload(bytes.data(), kSide, kSide);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_RawTexSubImage)->Unit(benchmark::kMillisecond);

void BM_DeviceManagedTexture(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    std::vector<uint8_t> bytes(kSide * kSide * 4, 0x5A);
    for (auto _ : state) {
        PlatGfxTexture* t = nullptr;
        r.dev->CreateTexture(kSide, kSide, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &t, nullptr);
        PlatGfxLockedRect lr;
        t->LockRect(0, &lr, nullptr, 0);
        for (uint32_t y = 0; y < kSide; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &bytes[y * kSide * 4], kSide * 4);
        t->UnlockRect(0);
        r.executor->Prepare(t);
        r.executor->Finish();
        t->Release();
        PlatGfxLogClear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DeviceManagedTexture)->Unit(benchmark::kMillisecond);

void BM_RawClearAndReadPixels(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    std::vector<uint8_t> out(1280 * 720 * 4);
    for (auto _ : state)
        r.executor->RawClearAndRead(1280, 720, out.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_RawClearAndReadPixels)->Unit(benchmark::kMillisecond);

void BM_DeviceClearGetRenderTargetData(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    PlatGfxSurface *rt = nullptr, *sys = nullptr;
    r.dev->CreateRenderTarget(1280, 720, PLATGFX_FMT_A8R8G8B8, 0, 0, 1, &rt, nullptr);
    r.dev->CreateOffscreenPlainSurface(1280, 720, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_SYSTEMMEM, &sys, nullptr);
    r.dev->SetRenderTarget(0, rt);
    for (auto _ : state) {
        r.dev->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF336699, 1.0f, 0);
        r.dev->GetRenderTargetData(rt, sys);
        PlatGfxLockedRect lr;
        sys->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY);
        benchmark::DoNotOptimize(lr.bits);
        sys->UnlockRect();
        PlatGfxLogClear();
    }
    PlatGfxSurface* bb = nullptr;
    r.dev->GetBackBuffer(0, 0, 0, &bb);
    r.dev->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
    sys->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 4);
}
BENCHMARK(BM_DeviceClearGetRenderTargetData)->Unit(benchmark::kMillisecond);

}  // namespace
