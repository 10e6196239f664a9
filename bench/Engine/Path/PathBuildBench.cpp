// Building one plane of about 5,000 walls (a hall with 1,250 square pillars,
// in a shuffled order) into its path map, beside an arrangement of the same
// segments with a trapezoidal-map point location attached (libcgal-dev).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Engine/Path/PathBuild.h"

#if PATH_BENCH_CGAL
#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#endif

namespace {

// Times the building of one plane's path map and, where PATH_BENCH_CGAL is set, CGAL's work on the
// same walls. Hall makes the wall list once from a fixed random seed, and both benchmarks read
// that list, so they get equal segments in equal order. Wall puts the ends of a segment in order
// before it enters the list.
PathBuildSegment Wall(double ax, double ay, double bx, double by) {
    // The first end gets the larger y, or the larger x when both y are equal, so the y difference
    // stored below is never positive. Wall(0, 0, 5000, 0) is swapped and stored as 5000, 0, 0, 0
    // with differences -5000 and 0.
    if (ay < by || (ay == by && ax < bx)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    return {ax, ay, bx, by, bx - ax, by - ay, 0, -1};
}

const std::vector<PathBuildSegment>& Hall() {
    static const std::vector<PathBuildSegment> walls = [] {
        std::vector<PathBuildSegment> w;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> jitter(-20, 20);
        const double size = 50 * 100.0;
        w.push_back(Wall(0, 0, size, 0));
        w.push_back(Wall(size, 0, size, size));
        w.push_back(Wall(size, size, 0, size));
        w.push_back(Wall(0, size, 0, 0));
        for (int row = 0; row < 25; ++row) {
            for (int col = 0; col < 50; ++col) {
                // A cell is 100 by 200 and a pillar 30 by 30. The jitter puts its left edge 10 to
                // 50 and its lower edge 40 to 80 into the cell, so it ends by 80 and 110, and no
                // pillar touches another or the outer walls.
                const double x = 100.0 * col + 30 + jitter(rng), y = 200.0 * row + 60 + jitter(rng);
                w.push_back(Wall(x, y, x + 30, y));
                w.push_back(Wall(x + 30, y, x + 30, y + 30));
                w.push_back(Wall(x + 30, y + 30, x, y + 30));
                w.push_back(Wall(x, y + 30, x, y));
            }
        }
        std::shuffle(w.begin(), w.end(), rng);
        return w;
    }();
    return walls;
}

void BM_PathBuildPlane(benchmark::State& state) {
    const std::vector<PathBuildSegment>& walls = Hall();
    // The seed point lies in the open hall, since the nearest pillar starts no closer than x 10
    // and y 40.
    const PathBuildSeed seed = {5, 5, 0};
    for (auto _ : state) {
        TArray<u8> out;
        const bool ok =
            PathBuildPlane(2, 0, walls.data(), u32(walls.size()), nullptr, 0, &seed, 1, nullptr, nullptr, &out);
        if (!ok)
            state.SkipWithError("the hall does not build");
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["walls"] = double(walls.size());
}
BENCHMARK(BM_PathBuildPlane)->Unit(benchmark::kMillisecond);

#if PATH_BENCH_CGAL
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using PointLocation = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

// The anchor: the same segments into an arrangement, then its trapezoidal
// map built.
void BM_CgalArrangementTrapezoidRic(benchmark::State& state) {
    std::vector<Traits::X_monotone_curve_2> segments;
    for (const PathBuildSegment& s : Hall())
        segments.emplace_back(Kernel::Point_2(s.x0, s.y0), Kernel::Point_2(s.x1, s.y1));
    for (auto _ : state) {
        Arrangement arr;
        // This insertion needs segments that meet at their ends at most, which the spacing in Hall
        // ensures.
        CGAL::insert_non_intersecting_curves(arr, segments.begin(), segments.end());
        // Declared after the arrangement it refers to, so it is destroyed first.
        PointLocation pl(arr);
        benchmark::DoNotOptimize(&pl);
    }
}
BENCHMARK(BM_CgalArrangementTrapezoidRic)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
