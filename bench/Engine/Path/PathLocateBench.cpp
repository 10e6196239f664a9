// Point location on a corridor of 20,000 stacked trapezoids: the descent of
// the path map's graph, beside a trapezoidal-map point location of the same
// walls (libcgal-dev) on the same points.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathLocate.h"

#if PATH_BENCH_CGAL
#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#endif

namespace {

// Times point location in one imported corridor, with FindTrapezoid on the path map and, where
// PATH_BENCH_CGAL is set, with a CGAL trapezoidal map of the walls. The Corridor constructor
// imports the path, reads the wall coordinates from a second file and draws 4,096 points from a
// fixed seed. Data keeps one Corridor for the process, so both benchmarks go through the same
// points in the same order.
struct Corridor {
    PathContext* path = nullptr;
    std::vector<AgentPos> points;
    std::vector<float> walls;  // x0 y0 x1 y1 each

    Corridor() {
        std::ifstream in(PATH_BENCH_CORRIDOR, std::ios::binary);
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const u32 guid[4] = {};
        path = PathImport(guid, u32(bytes.size()), bytes.data(), &progress);
        std::ifstream w(PATH_BENCH_WALLS);
        // Reading stops at the end of the file or at the first text that is not a number.
        for (float v; w >> v;)
            walls.push_back(v);
        // Points over the corridor's extent, most of them inside it.
        const PathMap& m = path->data->maps[0];
        // The height of the point range comes from the last trapezoid, which therefore has to be
        // the topmost one.
        const float top = m.trapezoids[m.trapezoids.Count() - 1].upperY;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(-150, 350), y(0, top);
        // The count is a power of two to suit the mask of 4095 in the loops: step 5000 reads point
        // 904.
        for (int i = 0; i < 4096; ++i)
            points.push_back({x(rng), y(rng), 0, nullptr});
    }
};

Corridor& Data() {
    static Corridor c;
    return c;
}

void BM_FindTrapezoid(benchmark::State& state) {
    Corridor& c = Data();
    if (!c.path) {
        state.SkipWithError("no corridor");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindTrapezoid(c.path, c.points[i++ & 4095]));
    }
}
BENCHMARK(BM_FindTrapezoid);

#if PATH_BENCH_CGAL
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using PointLocation = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

void BM_CgalTrapezoidRic(benchmark::State& state) {
    Corridor& c = Data();
    static Arrangement arr;
    // Set once and kept over repeated calls of this function. It refers to arr, which is static
    // too and so stays alive with it.
    static PointLocation* pl = nullptr;
    static std::vector<Kernel::Point_2> points;
    if (!pl) {
        std::vector<Traits::X_monotone_curve_2> segments;
        // Four numbers make a wall, and an incomplete group at the end is dropped: 10 numbers give
        // two walls.
        for (size_t k = 0; k + 3 < c.walls.size(); k += 4)
            segments.emplace_back(Kernel::Point_2(c.walls[k], c.walls[k + 1]),
                                  Kernel::Point_2(c.walls[k + 2], c.walls[k + 3]));
        CGAL::insert_non_intersecting_curves(arr, segments.begin(), segments.end());
        pl = new PointLocation(arr);
        // Points are converted to the exact kernel in advance, so that the loop times only the
        // location.
        for (const AgentPos& p : c.points)
            points.emplace_back(p.x, p.y);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pl->locate(points[i++ & 4095]));
    }
}
BENCHMARK(BM_CgalTrapezoidRic);
#endif

}  // namespace
