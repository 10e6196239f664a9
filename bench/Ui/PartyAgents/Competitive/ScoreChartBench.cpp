// The score chart while the user scrolls: 7 teams of 4000 samples in a
// 1600-wide view, each step a new offset (200 steps over the history) with
// the labels re-placed and every team's line rebuilt, beside Boost.Geometry
// buffering the same visible polylines (mitred joins, flat ends, distance
// 1.5), so the ratio to the anchor is on record. The target is at most half
// Boost's time a step; scrolling back over seen seconds builds no label.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/PartyAgents/Competitive/ScoreBand.h"
#include "Ui/PartyAgents/Competitive/ScoreChart.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {

constexpr u32 kTeams = 7, kSamples = 4000, kSteps = 200;
constexpr float kW = 1600, kH = 300;

std::map<u32, std::vector<u32>> g_teams;

void MakeTeams() {
    g_teams.clear();
    for (u32 t = 1; t <= kTeams; ++t) {
        std::vector<u32>& v = g_teams[t];
        v.resize(kSamples);
        for (u32 i = 0; i < kSamples; ++i)
            v[i] = u32(128 + 100 * std::sin(double(i) * 0.01 * t) + 20 * std::sin(double(i) * 0.37));
    }
}

const ScoreNeighbours kStore = {
    [](u32* cursor) -> u32 {
        auto it = g_teams.lower_bound(std::max(*cursor, 1u));
        if (it == g_teams.end())
            return 0;
        *cursor = it->first + 1;
        return it->first;
    },
    [](u32 team, u32, TArray<u32>* out) {
        for (u32 v : g_teams[team])
            out->Push(v);
    },
    [](u32) { return 0u; },
    ScorePulseStandInProc,
};

// Offsets over the history, even, back and forth.
u32 Offset(u32 step) {
    const u32 span = 2 * kSamples - u32(kW);
    const u32 k = step % (2 * kSteps);
    const u32 at = k < kSteps ? k : 2 * kSteps - k;
    return (span * at / kSteps) & ~1u;
}

void BM_ScoreChartScroll(benchmark::State& st) {
    frtest::InstallRecorder();
    FrFrameRecordCreate(nullptr, 0, 0, FrFrameDefProc, 0, nullptr);
    FrScreenSetSize(1920, 1200);
    MakeTeams();
    ScoreSetNeighbours(&kStore);
    const FrHandle history = FrFrameCreate(0, 0, 1, ScoreHistoryProc, 2, nullptr);
    FrFrameSetRect(history, FrPoint{0, 0}, FrSize{kW, kH});
    FrRectRelayoutPass();
    float tick = 0.016f;
    u32 step = 0;
    for (auto _ : st) {
        FrFrameSend(history, SCORE_HISTORY_MSG_OFFSET, Offset(step++), 0);
        FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&tick), 0);
    }
    ScoreHistoryState s{};
    ScoreHistoryGetState(history, &s);
    st.counters["labels"] = double(s.cachedLabels);
    FrFrameRecordDestroy(FrRootRecord());
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    ScoreSetNeighbours(nullptr);
    frtest::RemoveRecorder();
}

namespace bg = boost::geometry;
using Point = bg::model::d2::point_xy<double>;
using Line = bg::model::linestring<Point>;
using Polygons = bg::model::multi_polygon<bg::model::polygon<Point>>;

void BM_BoostBuffer(benchmark::State& st) {
    MakeTeams();
    const bg::strategy::buffer::distance_symmetric<double> distance(SCORE_BAND_HALF);
    const bg::strategy::buffer::join_miter join;
    const bg::strategy::buffer::end_flat end;
    const bg::strategy::buffer::point_square point;
    const bg::strategy::buffer::side_straight side;
    const u32 visible = u32(kW / SCORE_SAMPLE_SPACING) + 2;
    u32 step = 0;
    Line line;
    Polygons out;
    for (auto _ : st) {
        const u32 s = Offset(step++) / 2;
        size_t total = 0;
        for (const auto& [team, values] : g_teams) {
            line.clear();
            for (u32 i = s; i < values.size() && i < s + visible; ++i)
                line.push_back(Point(double(i - s) * SCORE_SAMPLE_SPACING, ScoreBandY(values[i], kH)));
            out.clear();
            bg::buffer(line, out, distance, side, join, end, point);
            total += out.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_ScoreChartScroll);
BENCHMARK(BM_BoostBuffer);

}  // namespace
