// Vertex conversion over 100,000 vertices beside its yardsticks: memcpy of
// the same bytes for equal formats (target 1.1x), memcpy of as many bytes as
// the conversion reads and writes for 0x105 to 0x101 (target 1.5x), and Eigen
// taking the same positions and normals through the same per-vertex matrices
// for 0x107 to 0x105 with palette skinning (target 1.2x).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Graphics/GrFvf.h"

namespace {

constexpr u32 kVertices = 100000;
constexpr u32 kPalette = 32;

std::vector<float> Floats(size_t n) {
    std::mt19937 rng(113);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

std::vector<GrMatrix> Palette() {
    auto f = Floats(kPalette * 12);
    std::vector<GrMatrix> pal(kPalette);
    for (u32 i = 0; i < kPalette; ++i) {
        std::memcpy(pal[i].m, &f[i * 12], 48);
        pal[i].kind = 1;
    }
    return pal;
}

// 0x107: position, matrix index, normal, one texture set (36 bytes).
std::vector<u8> Skinned() {
    auto f = Floats(size_t(kVertices) * 9);
    std::vector<u8> v(size_t(kVertices) * 36);
    for (u32 i = 0; i < kVertices; ++i) {
        u8* p = &v[size_t(i) * 36];
        std::memcpy(p, &f[size_t(i) * 9], 12);
        u32 idx = i % kPalette;
        std::memcpy(p + 12, &idx, 4);
        std::memcpy(p + 16, &f[size_t(i) * 9 + 3], 20);
    }
    return v;
}

void BM_EqualFormats(benchmark::State& state) {
    GrFvfStartup();
    auto src = Floats(size_t(kVertices) * 10);  // 0x305: 40 bytes
    std::vector<u8> dst(size_t(kVertices) * 40);
    for (auto _ : state) {
        ConvertFvf(dst.data(), 0, 0x305, src.data(), 0x305, kVertices, nullptr, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EqualFormats);

void BM_EqualFormatsMemcpy(benchmark::State& state) {
    auto src = Floats(size_t(kVertices) * 10);
    std::vector<u8> dst(size_t(kVertices) * 40);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dst.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EqualFormatsMemcpy);

void BM_DropNormals(benchmark::State& state) {
    GrFvfStartup();
    auto src = Floats(size_t(kVertices) * 8);  // 0x105: 32 bytes
    std::vector<u8> dst(size_t(kVertices) * 20);
    for (auto _ : state) {
        ConvertFvf(dst.data(), 0, 0x101, src.data(), 0x105, kVertices, nullptr, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DropNormals);

// The same traffic: 32 bytes read and 20 written per vertex, as 26 copied.
void BM_DropNormalsMemcpy(benchmark::State& state) {
    auto src = Floats(size_t(kVertices) * 8);
    std::vector<u8> dst(size_t(kVertices) * 26);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dst.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DropNormalsMemcpy);

void BM_Skinning(benchmark::State& state) {
    GrFvfStartup();
    auto pal = Palette();
    auto src = Skinned();
    std::vector<u8> dst(size_t(kVertices) * 32);
    for (auto _ : state) {
        ConvertFvf(dst.data(), 0, 0x105, src.data(), 0x107, kVertices, pal.data(), false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Skinning);

void BM_SkinningEigen(benchmark::State& state) {
    auto pal = Palette();
    auto src = Skinned();
    using Affine = Eigen::Transform<float, 3, Eigen::AffineCompact>;
    std::vector<Affine> mats(kPalette);
    for (u32 i = 0; i < kPalette; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                mats[i].matrix()(r, c) = pal[i].m[r][c];
    std::vector<u8> dst(size_t(kVertices) * 32);
    for (auto _ : state) {
        for (u32 i = 0; i < kVertices; ++i) {
            const u8* s = &src[size_t(i) * 36];
            u8* d = &dst[size_t(i) * 32];
            u32 idx;
            std::memcpy(&idx, s + 12, 4);
            const Affine& m = mats[idx & 0xff];
            Eigen::Map<const Eigen::Vector3f> p(reinterpret_cast<const float*>(s));
            Eigen::Map<const Eigen::Vector3f> n(reinterpret_cast<const float*>(s + 16));
            Eigen::Map<Eigen::Vector3f>(reinterpret_cast<float*>(d)) = m * p;
            Eigen::Map<Eigen::Vector3f>(reinterpret_cast<float*>(d + 12)) = m.linear() * n;
            std::memcpy(d + 24, s + 28, 8);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinningEigen);

}  // namespace
