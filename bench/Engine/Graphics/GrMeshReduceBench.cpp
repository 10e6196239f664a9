// Reducing a 20,480-triangle icosphere to half beside meshoptimizer's
// simplifier doing the same. Ours includes the adjacency it needs; a second
// figure leaves it out. The largest distance of the original vertices from
// each result (numpy, once) is kept as a counter beside the times.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Graphics/GrMeshAdj.h"
#include "Engine/Graphics/GrMeshReduce.h"
#include "tests/Engine/Graphics/GrMeshTestUtil.h"

namespace {

const grmesh_test::Mesh& Sphere() {
    static const grmesh_test::Mesh m = grmesh_test::Icosphere(5);
    return m;
}

std::vector<u32> Reduce(const MeshReduceAdjacency& adj) {
    const grmesh_test::Mesh& m = Sphere();
    TArray<u16> out;
    MeshReduceToCount(GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_COLOR, m.VertexCount(),
                      m.data.data(), u32(m.indices.size()), m.indices.data(), 0, nullptr, adj,
                      u32(m.indices.size() / 6), 100.0f, 100.0f, &out);
    return std::vector<u32>(out.begin(), out.end());
}

std::vector<u32> Ours() {
    MeshReduceAdjacency adj;
    grmesh_test::Build(Sphere(), 0.001f, &adj);
    return Reduce(adj);
}

std::vector<u32> Theirs() {
    const grmesh_test::Mesh& m = Sphere();
    std::vector<u32> in(m.indices.begin(), m.indices.end()), out(in.size());
    out.resize(meshopt_simplify(out.data(), in.data(), in.size(), m.data.data(), m.VertexCount(),
                                grmesh_test::kStride, in.size() / 2, 1.0f, 0, nullptr));
    return out;
}

// Runs the numpy measure over both results once; -1 when it cannot run.
const std::vector<double>& Distances() {
    static std::vector<double> d = [] {
        std::vector<double> r = {-1, -1};
        const grmesh_test::Mesh& m = Sphere();
        const std::string path = std::string(TL_BENCH_BUILD_DIR) + "/mesh_reduce_results.bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return r;
        auto put = [f](u32 v) { std::fwrite(&v, 4, 1, f); };
        put(m.VertexCount());
        for (u32 v = 0; v < m.VertexCount(); ++v) {
            const Vec3 p = m.Pos(v);
            std::fwrite(&p, 12, 1, f);
        }
        put(u32(m.indices.size()));
        for (u16 i : m.indices)
            put(i);
        for (const auto& list : {Ours(), Theirs()}) {
            put(u32(list.size()));
            for (u32 i : list)
                put(i);
        }
        std::fclose(f);
        const std::string cmd = std::string("/usr/bin/python3 ") + TL_BENCH_SOURCE_DIR +
                                "/tools/grmesh/mesh_distance.py " + path;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return r;
        for (double& x : r)
            if (std::fscanf(p, "%lf", &x) != 1)
                x = -1;
        pclose(p);
        return r;
    }();
    return d;
}

void BM_MeshReduceToCount(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) {
        auto out = Ours();
        n = out.size() / 3;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(n);
    state.counters["max_distance"] = Distances()[0];
}
BENCHMARK(BM_MeshReduceToCount)->Unit(benchmark::kMillisecond);

// The reduction alone, its adjacency built once outside the loop.
void BM_MeshReduceToCountOnly(benchmark::State& state) {
    MeshReduceAdjacency adj;
    grmesh_test::Build(Sphere(), 0.001f, &adj);
    size_t n = 0;
    for (auto _ : state) {
        auto out = Reduce(adj);
        n = out.size() / 3;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(n);
}
BENCHMARK(BM_MeshReduceToCountOnly)->Unit(benchmark::kMillisecond);

// Anchor: meshoptimizer's edge-collapse simplifier to the same count.
void BM_MeshoptSimplify(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) {
        auto out = Theirs();
        n = out.size() / 3;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(n);
    state.counters["max_distance"] = Distances()[1];
}
BENCHMARK(BM_MeshoptSimplify)->Unit(benchmark::kMillisecond);

}  // namespace
