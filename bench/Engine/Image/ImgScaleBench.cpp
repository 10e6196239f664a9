// Scaling and mip generation next to stb_image_resize on the same images.
#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>

#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgMip.h"
#include "Engine/Image/ImgScale.h"

namespace {

// Compares the engine's scaler and mip generator with stb_image_resize on one generated 512x512
// picture. The scaling pairs reduce it to 256x256 and to 300x300, and the chain benchmarks rebuild
// the smaller levels from a level 0 prepared before the loop. All of them draw on Source, which
// builds its picture once and returns the same vector afterwards. The side is a power of two, so
// halving stays exact down to 1x1.
constexpr u32 kSide = 512;

// Smooth colour with noise and a band of partial transparency.
const std::vector<u32>& Source() {
    static const std::vector<u32> img = [] {
        std::vector<u32> v(kSide * kSide);
        std::mt19937 rng(1);
        for (u32 y = 0; y < kSide; ++y)
            for (u32 x = 0; x < kSide; ++x) {
                // Alpha alternates in strips of 64 rows: row 10 varies with position (x = 300
                // gives 310 & 255 = 54), row 70 is opaque.
                u32 a = (y / 64) % 2 ? 255 : (x + y) & 255;
                // Masking after the noise is added keeps a channel from spilling into its
                // neighbour: 250 + 10 wraps to 4.
                v[y * kSide + x] = a << 24 | ((x + (rng() & 15)) & 255) << 16 |
                                   ((y + (rng() & 15)) & 255) << 8 | ((x ^ y) & 255);
            }
        return v;
    }();
    return img;
}

void BM_ImgScaleHalf(benchmark::State& state) {
    std::vector<u32> out(kSide * kSide / 4);
    for (auto _ : state) {
        // The closing 0.0f is set against stb's cubic B-spline filter, and the 1.0f of the 300x300
        // case against Catmull-Rom.
        ImgScale(out.data(), ImgSize{kSide / 2, kSide / 2}, Source().data(), ImgSize{kSide, kSide},
                 0.0f);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ImgScaleHalf);

void BM_StbResizeHalf(benchmark::State& state) {
    std::vector<u32> out(kSide * kSide / 4);
    for (auto _ : state) {
        // Strides of 0 mean tightly packed rows. There are 4 channels with alpha at index 3, the
        // top byte of an ARGB word in little-endian memory. With flags 0, stb weights colour by
        // alpha.
        stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(Source().data()), kSide,
                                   kSide, 0, reinterpret_cast<unsigned char*>(out.data()),
                                   kSide / 2, kSide / 2, 0, 4, 3, 0, STBIR_EDGE_WRAP,
                                   STBIR_FILTER_CUBICBSPLINE, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StbResizeHalf);

void BM_ImgScaleGeneral(benchmark::State& state) {
    // 512 / 300 is not a whole number, so the sampling position shifts from pixel to pixel, unlike
    // in the exact halving.
    std::vector<u32> out(300 * 300);
    for (auto _ : state) {
        ImgScale(out.data(), ImgSize{300, 300}, Source().data(), ImgSize{kSide, kSide}, 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ImgScaleGeneral);

void BM_StbResizeGeneral(benchmark::State& state) {
    std::vector<u32> out(300 * 300);
    for (auto _ : state) {
        stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(Source().data()), kSide,
                                   kSide, 0, reinterpret_cast<unsigned char*>(out.data()), 300,
                                   300, 0, 4, 3, 0, STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StbResizeGeneral);

// Whole chains below the 512x512 level.
void BM_ImgMipChainArgb(benchmark::State& state) {
    ImgSize size = {kSide, kSide};
    ImgLevelTable* img = ImgMemCreate(IMG_FMT_ARGB8888, size, 0, nullptr);
    // Fills level 0 only; the loop makes the levels from 1 on.
    MemCopy(img[0], Source().data(), kSide * kSide * 4);
    u32 levels = ImgCalcLevelCount(size);
    for (auto _ : state) {
        ImgMipGenerate(img, IMG_FMT_ARGB8888, size, nullptr, 1, levels);
        benchmark::DoNotOptimize(img[levels - 1]);
    }
    MemFree(img);
}
BENCHMARK(BM_ImgMipChainArgb);

void BM_StbMipChainArgb(benchmark::State& state) {
    std::vector<std::vector<u32>> levels;
    // Ends when 1 / 2 gives 0, leaving ten levels from 512 down to 1.
    for (u32 s = kSide; s >= 1; s /= 2)
        levels.emplace_back(s * s);
    levels[0] = Source();
    for (auto _ : state) {
        // Each level is reduced from the one before it, so k has to ascend: k = 1 makes 256 from
        // 512, k = 9 makes 1 from 2.
        for (size_t k = 1; k < levels.size(); ++k) {
            u32 s = kSide >> k;
            stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(levels[k - 1].data()),
                                       int(2 * s), int(2 * s), 0,
                                       reinterpret_cast<unsigned char*>(levels[k].data()), int(s),
                                       int(s), 0, 4, 3, 0, STBIR_EDGE_WRAP, STBIR_FILTER_BOX,
                                       STBIR_COLORSPACE_LINEAR, nullptr);
        }
        benchmark::DoNotOptimize(levels.back().data());
    }
}
BENCHMARK(BM_StbMipChainArgb);

void BM_ImgMipChainDxt5(benchmark::State& state) {
    ImgSize size = {kSide, kSide};
    ImgLevelTable* img = ImgMemCreate(IMG_FMT_DXT5, size, 0, nullptr);
    ImgLevelTable* src = ImgMemCreate(IMG_FMT_ARGB8888, size, 1, nullptr);
    MemCopy(src[0], Source().data(), kSide * kSide * 4);
    u32 result = 0;
    // The converters are registered before ImgBltLevels turns the ARGB picture into the DXT5 level
    // 0. That conversion runs once and stays out of the timing.
    ImgConvRegisterAll();
    ImgBltLevels(img, nullptr, IMG_FMT_DXT5, nullptr, src, nullptr, IMG_FMT_ARGB8888, nullptr, size,
                 1, 0, &result);
    u32 levels = ImgCalcLevelCount(size);
    for (auto _ : state) {
        ImgMipGenerate(img, IMG_FMT_DXT5, size, nullptr, 1, levels);
        benchmark::DoNotOptimize(img[levels - 1]);
    }
    MemFree(img);
    MemFree(src);
}
BENCHMARK(BM_ImgMipChainDxt5);

}  // namespace
