// The matrix product and general inverse beside Eigen doing the same 3x4
// affine work in double, rounded to float, as ours does.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "Engine/Graphics/GrMatrix.h"

namespace {

constexpr int kCount = 256;

// The fixed seed returns the same matrices on each call, so both libraries work on equal input.
// Entries lie between -2 and 2, and the added 4 moves the diagonal to between 2 and 6.
std::vector<GrMatrix> Matrices() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2, 2);
    std::vector<GrMatrix> out(kCount);
    for (auto& m : out) {
        for (auto& row : m.m)
            for (float& v : row)
                v = u(rng);
        m.m[0][0] += 4, m.m[1][1] += 4, m.m[2][2] += 4;  // well away from singular
        m.kind = 0x3;
    }
    return out;
}

using Affine = Eigen::Transform<double, 3, Eigen::AffineCompact>;

// Widens the same floats to double, entry by entry; the compact affine type stores just the three
// rows of four that GrMatrix has.
std::vector<Affine> EigenMatrices() {
    std::vector<Affine> out;
    for (const GrMatrix& m : Matrices()) {
        Affine a;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                a.matrix()(i, j) = m.m[i][j];
        out.push_back(a);
    }
    return out;
}

void BM_GrMatrixMultiply(benchmark::State& state) {
    auto ms = Matrices();
    GrMatrix out;
    for (auto _ : state) {
        // Each matrix is multiplied by its successor, so 256 matrices give 255 products, which is
        // why the item count uses kCount - 1.
        for (int i = 0; i + 1 < kCount; ++i) {
            GrMatrixMultiply(&out, &ms[i], &ms[i + 1]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_GrMatrixMultiply);

void BM_EigenAffineMultiply(benchmark::State& state) {
    auto ms = EigenMatrices();
    Eigen::Matrix<float, 3, 4> out;
    for (auto _ : state) {
        for (int i = 0; i + 1 < kCount; ++i) {
            // The cast comes after the product, so rounding to float happens once, on the finished
            // result.
            out = (ms[i] * ms[i + 1]).matrix().cast<float>();
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_EigenAffineMultiply);

void BM_GrMatrixInvertGeneral(benchmark::State& state) {
    auto ms = Matrices();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            // The inverse replaces its argument, so each round works on a copy and ms stays the
            // same for the next iteration. The copy is part of the measured time.
            GrMatrix m = ms[i];
            GrMatrixInvertGeneral(&m);
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GrMatrixInvertGeneral);

void BM_EigenAffineInverse(benchmark::State& state) {
    auto ms = EigenMatrices();
    Eigen::Matrix<float, 3, 4> out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            // The Affine hint makes Eigen invert the full 3x3 part and derive the translation from
            // it; the Isometry hint would merely transpose, which is wrong for these matrices.
            out = ms[i].inverse(Eigen::Affine).matrix().cast<float>();
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_EigenAffineInverse);

}  // namespace
