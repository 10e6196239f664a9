// Terrain queries on a 16 x 16-chunk builder terrain (512 x 512 cells of
// rolling ground): rays from 2000 units up in random downward directions,
// beside the reference ray caster on the same triangles in a static scene,
// and altitude queries of discs up to 200 units across.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "Engine/Image/ImgBlt.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQueryAlt.h"
#include "Engine/Terrain/TrnQueryInt.h"

#if TRN_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

// Times ray and altitude queries on one imported terrain. Land's constructor imports the file and
// draws 4,096 rays from a fixed seed, and Get keeps one Land for the process, so the ray
// benchmarks trace the same rays in the same order. The altitude benchmark takes its points from
// those rays as well. Where TRN_BENCH_EMBREE is set, BM_ReferenceRay copies the height grid into
// an Embree mesh. Each benchmark stops with an error if the import gave no terrain.
constexpr u32 kCells = 512;
constexpr u32 kRays = 4096;

void NoProgress(i32, void*, float) {}

struct Land {
    TrnTerrain* t = nullptr;
    std::vector<float> rays;  // origin, unit direction
    Land() {
        std::ifstream f(TRN_BENCH_LAND, std::ios::binary);
        const std::vector<u8> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const float b[4] = {0, -96.0f * kCells, 96.0f * kCells, 0};
        ImgConvRegisterAll();  // the import draws the layers' atlas
        MsProgress progress;
        MsProgressInit(&progress, NoProgress, nullptr);
        t = TrnImport(b, 0, data.data(), u32(data.size()), u"", &progress);
        std::mt19937 rng(119);
        std::uniform_real_distribution<float> x(0, 96.0f * kCells), y(-96.0f * kCells, 0), d(-1, 1);
        for (u32 i = 0; i < kRays; ++i) {
            // Positive z points down. The third part is at least 0.15 before scaling, so no ray is
            // level or rising and the length is never zero. The flattest direction, (1, 1, 0.15),
            // scales to a z of about 0.105 and drops 2000 units in about 19,000, well within the
            // reach of 40000.
            float dir[3] = {d(rng), d(rng), 0.15f + 0.85f * std::uniform_real_distribution<float>(0, 1)(rng)};
            const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            rays.insert(rays.end(), {x(rng), y(rng), -2000, dir[0] / len, dir[1] / len, dir[2] / len});
        }
    }
    ~Land() {
        if (t)
            TrnDestroy(t);
    }
    static Land& Get() {
        static Land land;
        return land;
    }
};

void BM_TrnQueryRay(benchmark::State& state) {
    Land& land = Land::Get();
    if (!land.t) {
        state.SkipWithError("no builder terrain");
        return;
    }
    u32 i = 0, hits = 0;
    for (auto _ : state) {
        // A ray takes six floats, so ray 2 starts at index 12.
        const float* r = &land.rays[6 * (i++ % kRays)];
        // Set anew for each ray, as the query takes it by address and may change it.
        float reach = 40000;
        hits += u32(TrnQueryRay(land.t, r, r + 3, &reach));
        benchmark::DoNotOptimize(reach);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit"] = benchmark::Counter(double(hits) / double(state.iterations()));
}
BENCHMARK(BM_TrnQueryRay);

void BM_TrnQueryAltitude(benchmark::State& state) {
    Land& land = Land::Get();
    if (!land.t) {
        state.SkipWithError("no builder terrain");
        return;
    }
    u32 i = 0;
    for (auto _ : state) {
        const float* r = &land.rays[6 * (i++ % kRays)];
        // The x part of the ray's direction serves as a ready random number. It lies between -1
        // and 1, so the third value lies between 0 and 200: 0.5 gives 150.
        const float point[3] = {r[0], r[1], 100 * (r[3] + 1)};
        float altitude, normal[3];
        benchmark::DoNotOptimize(TrnQueryAltitude(land.t, point, &altitude, normal));
        benchmark::DoNotOptimize(altitude);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrnQueryAltitude);

#if TRN_BENCH_EMBREE
void BM_ReferenceRay(benchmark::State& state) {
    Land& land = Land::Get();
    if (!land.t) {
        state.SkipWithError("no builder terrain");
        return;
    }
    const TrnTerrain* t = land.t;
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_NONE);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // One more sample than cells on each side, 513 for 512, so the last cell has its far corners.
    const u32 side = kCells + 1;
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, size_t(side) * side));
    for (u32 r = 0; r < side; ++r)
        for (u32 c = 0; c < side; ++c) {
            float* p = v + 3 * (c + side * r);
            p[0] = t->bounds[0] + 96.0f * float(c);
            // Rows run from the greatest y downwards, so row 0 lies on bounds[3].
            p[1] = t->bounds[3] - 96.0f * float(r);
            p[2] = TrnMapHeight(&t->map, c, r);
        }
    auto* idx = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, size_t(kCells) * kCells * 2));
    for (u32 r = 0; r < kCells; ++r)
        for (u32 c = 0; c < kCells; ++c) {
            // Corner numbers in the row-major vertex grid: column 0, row 1 gives 513, 514, 1026
            // and 1027. Both triangles share the diagonal from tr to bl, and cutting along the
            // other one would change the surface between the samples.
            const unsigned tl = c + side * r, tr = tl + 1, bl = tl + side, br = bl + 1;
            unsigned* q = idx + 6 * (c + kCells * r);
            q[0] = tl, q[1] = tr, q[2] = bl, q[3] = tr, q[4] = br, q[5] = bl;
        }
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // The scene holds its own reference after the attach, so this gives up only the local one.
    rtcReleaseGeometry(g);
    // Embree builds its search structure here, before the timed loop.
    rtcCommitScene(scene);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    u32 i = 0, hits = 0;
    for (auto _ : state) {
        const float* r = &land.rays[6 * (i++ % kRays)];
        // A new record for each ray, because a hit overwrites tfar and the hit fields.
        RTCRayHit h = {};
        h.ray.org_x = r[0], h.ray.org_y = r[1], h.ray.org_z = r[2];
        h.ray.dir_x = r[3], h.ray.dir_y = r[4], h.ray.dir_z = r[5];
        h.ray.tnear = 0;
        h.ray.tfar = 40000;
        h.ray.mask = 0xFFFFFFFF;
        // Embree writes this field only on a hit. Left at zero it would equal the id of the first
        // geometry, and each miss would count as a hit.
        h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &h);
        hits += h.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        benchmark::DoNotOptimize(h.ray.tfar);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit"] = benchmark::Counter(double(hits) / double(state.iterations()));
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_ReferenceRay);
#endif

}  // namespace
