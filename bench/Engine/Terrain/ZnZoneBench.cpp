// Point-in-zone tests per second: the zones' edge tree beside GEOS prepared
// geometry (when present) on the same polygons and points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Terrain/ZnApi.h"

#ifdef ZN_BENCH_GEOS
#include <geos_c.h>
#endif

namespace {

// Builds a fixed set of random polygons and query points once, then counts how many points fall
// inside, first through the zone store and, where GEOS is compiled in, through prepared geometry.
// Both benchmarks read the same static scene, so their rates are comparable. Points lie in one
// flat array: those of polygon k start at k * kPoints, and both loops depend on that layout. Setup
// and teardown stay outside the timed loops.
struct Scene {
    std::vector<std::vector<Vec2>> polygons;
    std::vector<Vec2> points;  // per polygon, kPoints each
};

constexpr u32 kPolygons = 32;
constexpr u32 kPoints = 4096;

// Star-shaped zones of 3..100 vertices and points around them.
const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        // The fixed seed makes the scene repeat from run to run. Adding or reordering a draw
        // changes the shapes and points that follow it.
        std::mt19937 rng(152);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (u32 k = 0; k < kPolygons; ++k) {
            // unit stays below 1, so the product truncates to 0..97 and n runs from 3 to 100.
            const u32 n = 3 + u32(unit(rng) * 97.99f);
            // Centres lie in 1000..5000 and radii reach at most 1000, so coordinates stay within
            // about 0..6000, inside the 6144 map used below.
            const float cx = 1000 + unit(rng) * 4000, cy = 1000 + unit(rng) * 4000, r = 100 + unit(rng) * 900;
            std::vector<Vec2> v;
            for (u32 i = 0; i < n; ++i) {
                // The jitter is at most 0.8 of a step, so angles keep their order and edges do not
                // cross. The minus sign makes the winding clockwise with y up.
                const float a = -6.2831853f * (float(i) + 0.8f * unit(rng)) / float(n);
                const float radius = r * (0.3f + 0.7f * unit(rng));
                v.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
            }
            s.polygons.push_back(v);
            // Points fill the square of half-side r around the centre, which encloses the polygon,
            // so both hits and misses occur.
            for (u32 i = 0; i < kPoints; ++i)
                s.points.push_back({cx + (unit(rng) * 2 - 1) * r, cy + (unit(rng) * 2 - 1) * r});
        }
        return s;
    }();
    return scene;
}

void BM_ZnZonePointInside(benchmark::State& state) {
    const Scene& s = TheScene();
    const float map[4] = {0, 0, 6144, 6144};
    ZoneSet* zones = ZnCreate(map, 0);
    for (const auto& v : s.polygons)
        ZnZoneCreate(&zones->store, &zones->defs, 0, u32(v.size()), v.data(), 0, 0, nullptr);
    u64 inside = 0;
    for (auto _ : state) {
        for (u32 k = 0; k < kPolygons; ++k) {
            // Zones are looked up by creation order: zones[k] has to be the zone made from
            // polygons[k], or the points would belong to another shape.
            const ZnZone* zone = zones->store.zones[k];
            const Vec2* p = s.points.data() + size_t(k) * kPoints;
            for (u32 i = 0; i < kPoints; ++i)
                inside += ZnZonePointInside(&zones->store, zone, p[i]);
        }
    }
    benchmark::DoNotOptimize(inside);
    // One iteration makes 32 * 4096 = 131072 tests. Widening to i64 first keeps the product from
    // overflowing.
    state.SetItemsProcessed(i64(state.iterations()) * kPolygons * kPoints);
    ZnDestroy(zones);
}
BENCHMARK(BM_ZnZonePointInside);

#ifdef ZN_BENCH_GEOS
void BM_GeosPreparedContains(benchmark::State& state) {
    const Scene& s = TheScene();
    GEOSContextHandle_t h = GEOS_init_r();
    std::vector<GEOSGeometry*> polygons, points;
    std::vector<const GEOSPreparedGeometry*> prepared;
    for (const auto& v : s.polygons) {
        // GEOS needs a closed ring, so the sequence has one extra coordinate and i % v.size()
        // repeats vertex 0 at the end.
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, u32(v.size() + 1), 2);
        for (u32 i = 0; i <= v.size(); ++i) {
            const Vec2& q = v[i % v.size()];
            GEOSCoordSeq_setXY_r(h, seq, i, q.x, q.y);
        }
        // The ring takes over the sequence and the polygon takes over the ring, so later only the
        // polygon is destroyed.
        GEOSGeometry* poly = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
        polygons.push_back(poly);
        prepared.push_back(GEOSPrepare_r(h, poly));
    }
    for (const Vec2& p : s.points)
        points.push_back(GEOSGeom_createPointFromXY_r(h, p.x, p.y));
    u64 inside = 0;
    for (auto _ : state) {
        // The call returns 2 on an exception, so comparing with 1 keeps errors out of the count.
        for (u32 k = 0; k < kPolygons; ++k)
            for (u32 i = 0; i < kPoints; ++i)
                inside += GEOSPreparedContains_r(h, prepared[k], points[size_t(k) * kPoints + i]) == 1;
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(i64(state.iterations()) * kPolygons * kPoints);
    for (GEOSGeometry* g : points)
        GEOSGeom_destroy_r(h, g);
    for (u32 k = 0; k < kPolygons; ++k) {
        // Prepared geometry refers to its base polygon, so it goes first.
        GEOSPreparedGeom_destroy_r(h, prepared[k]);
        GEOSGeom_destroy_r(h, polygons[k]);
    }
    GEOS_finish_r(h);
}
BENCHMARK(BM_GeosPreparedContains);
#endif

}  // namespace
