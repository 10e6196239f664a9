// 2,000 agents walking about a map: one agent-view frame step (every view's
// update and partition move), one render submission and one pointer pick,
// beside a dynamic AABB-tree broadphase moving the same 2,000 boxes and
// casting one ray (no pair search: the views need none). Much more than 1.5 times the broadphase would mean the
// manager's pass or its partition moves went wrong.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvViews.h"

#if AV_BENCH_BULLET
#include <btBulletCollisionCommon.h>
#endif

namespace {

// Agent ids run from 1 to kAgents, and the callbacks find an agent's walker at index id - 1.
constexpr u32 kAgents = 2000;
constexpr float kHalfMap = 9000.0f;
constexpr float kRadius = 20.0f;
constexpr float kHeight = 80.0f;

struct Walker {
    float x, y, vx, vy;
};

// The fixed seed gives both benchmarks the same crowd. Starts lie at least 100 units inside the
// map edge, and each velocity component is between -300 and 300 units per second.
std::vector<Walker> Walkers() {
    std::mt19937 rng(201);
    std::uniform_real_distribution<float> at(-kHalfMap + 100, kHalfMap - 100), speed(-300.0f, 300.0f);
    std::vector<Walker> w(kAgents);
    for (Walker& a : w)
        a = {at(rng), at(rng), speed(rng), speed(rng)};
    return w;
}

// Moves first, then turns a walker that has passed 8950 on an axis. At 1/30 s a step is at most 10
// units per axis, so a walker stays within about 8960, inside the 9000 half map. Keep the step
// constant: the move after a turn then takes back the same distance. A shorter one could leave the
// walker outside, turning again each frame.
void Walk(std::vector<Walker>& walkers, float seconds) {
    for (Walker& a : walkers) {
        a.x += a.vx * seconds;
        a.y += a.vy * seconds;
        if (std::fabs(a.x) > kHalfMap - 50)
            a.vx = -a.vx;
        if (std::fabs(a.y) > kHalfMap - 50)
            a.vy = -a.vy;
    }
}

// The callbacks capture nothing and reach the crowd through this pointer, so it must be set before
// the manager asks for a position, heading or velocity.
std::vector<Walker>* s_walkers;

// A flat, empty world whose only moving data is the crowd. Entries are matched by position, so
// their order must follow the members of AvWorldOps.
const AvWorldOps kWorld = {
    [](const AvGroundPos*, float, float* altitude, float* normal) -> u32 {
        *altitude = 0;
        normal[0] = normal[1] = 0;
        // Up is negative z here, which is why the camera and the box tops have negative heights.
        normal[2] = -1;
        return 1;
    },
    [](const AvGroundPos*, float) { return 0.0f; },
    [](const float*, const float*, TArray<AvPoint3>*) -> u32 { return 0; },
    [] { return 0.0f; },
    [](const AvGroundPos*) -> u32 { return 4; },
    [](AgentId a, AgentPos* out) {
        // Id 0 has no walker and would index before the start of the vector.
        const Walker& w = (*s_walkers)[a - 1];
        *out = {w.x, w.y, 0, nullptr};
    },
    [](AgentId a, float* out) {
        const Walker& w = (*s_walkers)[a - 1];
        const float len = std::sqrt(w.vx * w.vx + w.vy * w.vy);
        // Unit heading: a velocity of (30, 40) has length 50 and gives (0.6, 0.8). A walker at
        // rest gets (1, 0) instead of a division by zero.
        out[0] = len > 0 ? w.vx / len : 1.0f;
        out[1] = len > 0 ? w.vy / len : 0.0f;
    },
    [](AgentId a, float* out) {
        out[0] = (*s_walkers)[a - 1].vx;
        out[1] = (*s_walkers)[a - 1].vy;
    },
    []() -> u32 { return 1; },
    []() -> u32 { return 10; },
    [](const char16_t*, u32, const float*, float) {},
    [](u32, uintptr_t, uintptr_t) {},
    [](HandleRecord*, const AgentPos*, const float*) {},
    [](HModel, u32, float) {},
};

// A ray from the eye across the map, slightly down.
constexpr float kRayNear[3] = {-8000, -7000, -60};
// Both benchmarks use these two end points. Heights from -60 to -40 stay within the boxes' span of
// -80 to 0, so whether the ray meets a box depends on x and y alone.
constexpr float kRayFar[3] = {8000, 7500, -40};

const AvSceneOps kScene = {
    [](float* rect) -> u32 {
        // Lower corner in the first two floats, upper corner in the last two: the same square the
        // walkers are kept in.
        rect[0] = rect[1] = -kHalfMap;
        rect[2] = rect[3] = kHalfMap;
        return 1;
    },
    [](const float*, const float*, float*) {},
    [](u32 set, u32, u32, u32) -> u32 { return set == 1; },
    [](const float*, u32 depth, float* out) {
        // Depth 0 gives the near end and any other depth the far end. The point passed in is
        // ignored, so the ray is the same in each frame.
        for (u32 i = 0; i < 3; ++i)
            out[i] = depth ? kRayFar[i] : kRayNear[i];
    },
    [](u32) {},
    [](u32, u32) {},
    [] {},
    [](u32, const HGrModel*) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](u32, u32) -> HandleRecord* { return nullptr; },
    [](u32, HandleRecord* const*, float, const u32*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32, const float*) {},
    [](HandleRecord*, u32) {},
    [](u32, const AgentPos&, float, AvGhostEndFn, void*) -> HandleRecord* { return nullptr; },
    [](AgentId) -> u32 { return 1; },
    [](u32) {},
    [](u32) {},
    [](u32, u32) {},
    [] {},
    []() -> u32 { return 0; },
    []() -> u32 { return 1; },
};

// Overhead bars without graphics: the bench opens no archive.
const AvBarGfxOps kNoBars = {
    [](u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) -> HandleRecord* { return nullptr; },
    [](u32, const void*, u32, const u16*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, HandleRecord*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) -> HandleRecord* { return nullptr; },
    []() -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32, const u16*) {},
    [](HandleRecord*, u32) -> void* { return nullptr; },
    [](HandleRecord*, const float*, const float*) {},
    [](HandleRecord*, u32, u32) {},
    [](u32) {},
    [](u32, const float*, const float*, const float*) {},
    [](u32, float) {},
    [](HandleRecord*, u32) {},
    [](HandleRecord*) {},
};

// A view with the selection bound of a walking character.
struct BenchView : AvModelView {
    BenchView(AgentId agent) : AvModelView(agent, AV_KIND_GADGET) {
        // Same radius and height as the broadphase boxes, which are 40 by 40 by 80 units.
        m_bounds[1] = {kRadius, kHeight};
    }
};

// The three tables go in before AvInitialize and come out after AvShutdown, so they are in place
// for the manager's whole run. All of that, and adding the views, stays outside the timed loop.
void AgentViewFrame(benchmark::State& state) {
    std::vector<Walker> walkers = Walkers();
    s_walkers = &walkers;
    AvWorldInstall(&kWorld);
    AvSceneInstall(&kScene);
    AvBarGfxInstall(&kNoBars);
    AvInitialize();
    // From 1500 units above the ground the view goes 100 forward and 100 down, a slope of 45
    // degrees.
    const float eye[3] = {0, 0, -1500}, look[3] = {100, 0, -1400};
    AvSetCamera(eye, look);
    for (AgentId a = 1; a <= kAgents; ++a)
        AvAddView(new BenchView(a));
    TArray<HGrModel> list;
    const float point[2] = {320, 240};
    for (auto _ : state) {
        // The walk is timed here and in BroadphaseFrame alike, so it adds the same work to both
        // results.
        Walk(walkers, 1.0f / 30.0f);
        AvManagerUpdate(1.0f / 30.0f);
        list.SetCount(0);
        AvManagerRender(0.0f, &list);
        benchmark::DoNotOptimize(AvManagerPick(~0u, point));
    }
    AvShutdown();
    AvWorldInstall(nullptr);
    AvSceneInstall(nullptr);
    AvBarGfxInstall(nullptr);
}
BENCHMARK(AgentViewFrame)->Unit(benchmark::kMicrosecond);

#if AV_BENCH_BULLET
// The ray's precomputed terms, as a collision world would set them.
struct CountHits : btBroadphaseRayCallback {
    // The direction is of unit length, so lambda_max is the length of the segment, about 21,593
    // units here. A zero component gets a huge inverse instead of a division by zero, and a sign
    // of 1 marks an axis along which the ray runs backwards.
    CountHits(const btVector3& from, const btVector3& to) {
        const btVector3 dir = (to - from).normalized();
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] = dir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = dir.dot(to - from);
    }
    u32 hits = 0;
    // Counts the boxes reported, with no closer shape test behind them.
    bool process(const btBroadphaseProxy*) override {
        ++hits;
        return true;
    }
};

void BroadphaseFrame(benchmark::State& state) {
    std::vector<Walker> walkers = Walkers();
    btDbvtBroadphase broadphase;
    btCollisionDispatcher* dispatcher = nullptr;
    std::vector<btBroadphaseProxy*> proxies(kAgents);
    for (u32 i = 0; i < kAgents; ++i) {
        const Walker& w = walkers[i];
        // The box stands on the ground at z 0 and reaches up to -80: a walker at (100, 50) covers
        // x 80 to 120 and y 30 to 70.
        const btVector3 lo(w.x - kRadius, w.y - kRadius, -kHeight), hi(w.x + kRadius, w.y + kRadius, 0);
        proxies[i] = broadphase.createProxy(lo, hi, 0, nullptr, 1, 1, dispatcher);
    }
    const btVector3 from(kRayNear[0], kRayNear[1], kRayNear[2]), to(kRayFar[0], kRayFar[1], kRayFar[2]);
    for (auto _ : state) {
        Walk(walkers, 1.0f / 30.0f);
        for (u32 i = 0; i < kAgents; ++i) {
            const Walker& w = walkers[i];
            const btVector3 lo(w.x - kRadius, w.y - kRadius, -kHeight), hi(w.x + kRadius, w.y + kRadius, 0);
            broadphase.setAabb(proxies[i], lo, hi, dispatcher);
        }
        // A new callback for each frame starts the count at 0 again.
        CountHits hits(from, to);
        broadphase.rayTest(from, to, hits);
        benchmark::DoNotOptimize(hits.hits);
    }
    for (btBroadphaseProxy* p : proxies)
        broadphase.destroyProxy(p, dispatcher);
}
BENCHMARK(BroadphaseFrame)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
