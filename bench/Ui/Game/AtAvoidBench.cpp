// The per-frame overlap pass of the items over agents beside an R-tree of
// Boost.Geometry doing the same job (project the anchors, pack the
// rectangles, query each one's overlaps), so the ratio to the anchor is on
// record. 300 plate-sized items over a 1280 x 1024 view, about a third of
// them overlapping a neighbour, their anchors moving a little every frame.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <iterator>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/Game/AtBase.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {

// Two benchmarks work on the same 300 moving anchors: one times AtAvoidUpdate over real item
// frames, the other builds and queries a Boost R-tree. MakeAgents lays out the anchors and World
// turns them into points that shift with g_frame, which both loops advance once per iteration. The
// engine reads them through the table from Agents, where agent ids are the index plus one, so
// MakeAgents has to run before the item frames are created.
constexpr u32 kItems = 300;
constexpr float kW = 1280, kH = 1024, kPlateW = 100, kPlateH = 20;

struct Agent {
    float x, y;  // view units of the anchor
};
std::vector<Agent> g_agents;
// Not reset between runs; it only sets the phase of the wobble, so the starting value does not
// matter.
u32 g_frame = 0;

// 200 on a grid without overlaps, 100 pushed into a grid neighbour.
void MakeAgents() {
    g_agents.clear();
    // Ten columns 120 apart and twenty rows 48 apart leave gaps of 20 and 28 between 100 x 20
    // plates. The last anchor, at (1144, 952), keeps its plate inside the view.
    for (u32 i = 0; i < 200; ++i)
        g_agents.push_back({64 + float(i % 10) * 120, 40 + float(i / 10) * 48});
    for (u32 i = 0; i < 100; ++i) {
        // 7 and 200 share no factor, so the 100 picks are all different. Offsets of 30 to 50
        // across and 6 to 10 down are smaller than a plate, so each overlaps its neighbour. The
        // new values are read through the reference before push_back can move the vector.
        const Agent& a = g_agents[(i * 7) % 200];
        g_agents.push_back({a.x + 30 + float(i % 5) * 5, a.y + 6 + float(i % 3) * 2});
    }
}

// The anchor's world point: identity camera and projection, w = 1.
void World(u32 i, float out[3]) {
    // At most half a view unit, with a phase per agent so that neighbours move against each other.
    const float wobble = std::sin(float(g_frame) * 0.1f + float(i)) * 0.5f;
    // Maps 0..1280 onto -1..1, so x = 640 gives 0; y is mapped alike over 1024.
    out[0] = (g_agents[i].x + wobble) / kW * 2 - 1;
    out[1] = (g_agents[i].y - wobble) / kH * 2 - 1;
    out[2] = -1;
}

const AtAgentOps* Agents() {
    // Starts from the default table and replaces only what the pass needs from a live agent. Being
    // static, it outlives the pointer given to AtSetAgentOps.
    static const AtAgentOps ops = [] {
        AtAgentOps o = *AtDefaultAgentOps();
        o.isLive = [](AgentId) { return 1u; };
        o.position = [](AgentId a, float out[3]) { World(a - 1, out); };
        o.height = [](AgentId) { return 100.0f; };
        o.viewSize = [](float* w, float* h) { *w = kW, *h = kH; };
        return o;
    }();
    return &ops;
}

u32 PlateProc(const FrMessage* msg, FrParam w, FrParam l) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // On attach, w points to the creation parameter, here the agent id given to FrFrameCreate.
        const AgentId agent = AgentId(*reinterpret_cast<const FrParam*>(w));
        AtAvoid* item = new AtAvoid(msg->frame, agent);
        item->agent = agent;
        AtBaseHide(item);
        *msg->instance = item;
        return 1;
    }
    case FR_MSG_DETACH:
        // The item made on attach belongs to the frame and is deleted here.
        delete AtItemOf(msg);
        *msg->instance = nullptr;
        return 1;
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = FrSize{kPlateW - 3, kPlateH - 3};
        return 1;
    default:
        return AtBaseDefProc(msg, w, l);
    }
}

void BM_AtAvoidUpdate(benchmark::State& st) {
    frtest::InstallRecorder();
    FrFrameRecordCreate(nullptr, 0, 0, FrFrameDefProc, 0, nullptr);
    FrScreenSetSize(u32(kW), u32(kH));
    const FrHandle view = FrFrameCreate(0, 0, 6, FrFrameDefProc, 0, nullptr);
    FrFrameSetRect(view, FrPoint{0, 0}, FrSize{kW, kH});
    FrRectRelayoutPass();
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    AtSetAgentOps(Agents());
    AtInitialize();
    MakeAgents();
    // Agent ids run from 1 to 300, which World's caller turns back into indices 0 to 299.
    for (u32 i = 0; i < kItems; ++i)
        FrFrameCreate(view, 0, 0x3000000 + i + 1, PlateProc, FrParam(i + 1), nullptr);
    for (auto _ : st) {
        ++g_frame;
        AtAvoidUpdate();
    }
    // The agent table is taken away only after the frames and their items are gone.
    AtShutdown();
    FrFrameRecordDestroy(FrRootRecord());
    FrHandleReleaseDeferred();
    AtSetAgentOps(nullptr);
    frtest::RemoveRecorder();
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<float, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, u32>;

void BM_BoostRtree(benchmark::State& st) {
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    MakeAgents();
    std::vector<Value> boxes(kItems);
    std::vector<Value> hits;
    for (auto _ : st) {
        ++g_frame;
        for (u32 i = 0; i < kItems; ++i) {
            float p[3];
            World(i, p);
            GrTransTransformPoints(GR_TRANS_CAMERA, false, 1, p);
            GrTransTransformPoints(GR_TRANS_PROJECTION, false, 1, p);
            // With identity transforms p[2] stays -1, so the division mirrors the point: x = 64
            // lands at 1216. Mirroring all boxes leaves their overlaps unchanged.
            const float x = (p[0] / p[2] + 1) * 0.5f * kW, y = (p[1] / p[2] + 1) * 0.5f * kH;
            boxes[i] = {Box(Point(x - kPlateW / 2, y - kPlateH / 2), Point(x + kPlateW / 2, y + kPlateH / 2)), i};
        }
        // Building from a range packs the tree in one go instead of inserting box by box, and it
        // is redone each frame because every box has moved.
        bgi::rtree<Value, bgi::rstar<16>> tree(boxes.begin(), boxes.end());
        size_t total = 0;
        for (const Value& v : boxes) {
            hits.clear();
            // Each box also finds itself, so total is at least 300; an overlapping pair is counted
            // from both sides.
            tree.query(bgi::intersects(v.first), std::back_inserter(hits));
            total += hits.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_AtAvoidUpdate);
BENCHMARK(BM_BoostRtree);

}  // namespace
