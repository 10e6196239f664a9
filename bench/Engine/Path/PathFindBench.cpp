// The path search between random pairs on a random room of about 20,000
// trapezoids, beside an A* search over the same trapezoid adjacency graph
// (libboost-graph-dev) with edges between trapezoid centres and the straight
// distance as estimate. Ours also writes the way points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathFind.h"

#if PATH_BENCH_BOOST
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#endif

namespace {

// Times path searches in one imported room, with PathFind on the path itself and, where
// PATH_BENCH_BOOST is set, with Boost's A* on a graph made from the same trapezoids. The Room
// constructor imports the file, works out centres and edges, and draws 256 start and goal pairs.
// Data keeps one Room for the process, so both benchmarks search the same pairs in the same order.
// If the import gives no path the lists stay empty, and each benchmark reports an error and
// returns before reading them.
struct Room {
    PathContext* path = nullptr;
    std::vector<Vec2> centres;                   // by trapezoid id
    std::vector<std::pair<u32, u32>> edges;      // shared windows
    std::vector<std::pair<u32, u32>> pairs;      // start and goal ids, joined

    Room() {
        std::ifstream in(PATH_BENCH_ROOM, std::ios::binary);
        // The extra brackets round the first argument keep this line from being parsed as a
        // function declaration.
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const u32 guid[4] = {};
        path = PathImport(guid, u32(bytes.size()), bytes.data(), &progress);
        if (!path)
            return;
        const PathMap& m = path->data->maps[0];
        centres.resize(path->data->trapezoidCount);
        std::vector<std::vector<u32>> adjacent(centres.size());
        for (const PathTrapezoid& t : m.trapezoids) {
            // The x is the mean of the four corners: an upper side from 0 to 4 and a lower side
            // from 2 to 10 give 16 / 4 = 4. Ids serve as indices here, so they must be below
            // trapezoidCount.
            centres[t.id] = {(t.upperXLeft + t.upperXRight + t.lowerXLeft + t.lowerXRight) / 4,
                             (t.upperY + t.lowerY) / 2};
            // Only links upward are followed, and unused entries are null. The adjacency lists get
            // both directions, so the fill below can also go down.
            for (const PathTrapezoid* n : t.above) {
                if (n) {
                    edges.push_back({t.id, n->id});
                    adjacent[t.id].push_back(n->id);
                    adjacent[n->id].push_back(t.id);
                }
            }
        }
        // Connected parts, so that every pair has a path.
        std::vector<u32> part(centres.size(), ~0u);
        // A flood fill numbers each part by its lowest id, as seeds are tried in rising order.
        // Links 0-2 and 1-3 give the part numbers 0, 1, 0, 1.
        for (u32 s = 0; s < part.size(); ++s) {
            if (part[s] != ~0u)
                continue;
            std::vector<u32> stack = {s};
            part[s] = s;
            while (!stack.empty()) {
                const u32 v = stack.back();
                stack.pop_back();
                for (u32 w : adjacent[v]) {
                    if (part[w] == ~0u) {
                        // Marking at the push, not at the pop, puts a trapezoid on the stack only
                        // once.
                        part[w] = s;
                        stack.push_back(w);
                    }
                }
            }
        }
        std::mt19937 rng(11);
        std::uniform_int_distribution<u32> pick(0, u32(centres.size() - 1));
        // The loop ends only after 256 accepted draws, so the room must have at least two linked
        // trapezoids. The benchmarks' index mask of 255 depends on this count.
        while (pairs.size() < 256) {
            const u32 a = pick(rng), b = pick(rng);
            if (a != b && part[a] == part[b])
                pairs.push_back({a, b});
        }
    }
};

Room& Data() {
    static Room r;
    return r;
}

void BM_PathFind(benchmark::State& state) {
    Room& r = Data();
    if (!r.path) {
        state.SkipWithError("no room");
        return;
    }
    AgentPos out[256];
    size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = r.pairs[i++ & 255];
        u32 count = 0;
        PathFind(r.path, {r.centres[a].x, r.centres[a].y, 0, nullptr}, {r.centres[b].x, r.centres[b].y, 0},
                 1e30f, 256, &count, out);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_PathFind);

#if PATH_BENCH_BOOST
using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;

// Thrown to leave astar_search once the goal is reached, as the search has no other early way out.
struct Found {};

struct GoalVisitor : boost::default_astar_visitor {
    u32 goal;
    explicit GoalVisitor(u32 g) : goal(g) {}
    // Runs when a vertex is taken off the queue, not when it is first seen, so the goal's distance
    // is already final.
    void examine_vertex(u32 v, const Graph&) const {
        if (v == goal)
            throw Found();
    }
};

// Edges weigh the straight distance between the same centres, so by the triangle inequality the
// estimate never exceeds the remaining way. From (0, 0) to (3, 4) it gives 5.
struct Estimate : boost::astar_heuristic<Graph, float> {
    const std::vector<Vec2>* centres;
    Vec2 goal;
    Estimate(const std::vector<Vec2>* c, Vec2 g) : centres(c), goal(g) {}
    float operator()(u32 v) const {
        const Vec2 p = (*centres)[v];
        return std::sqrt((p.x - goal.x) * (p.x - goal.x) + (p.y - goal.y) * (p.y - goal.y));
    }
};

void BM_BoostAstar(benchmark::State& state) {
    Room& r = Data();
    if (!r.path) {
        state.SkipWithError("no room");
        return;
    }
    // Static because the library may call this function several times while it settles the
    // iteration count.
    static Graph* graph = nullptr;
    if (!graph) {
        graph = new Graph(r.centres.size());
        for (const auto& [a, b] : r.edges) {
            const Vec2 p = r.centres[a], q = r.centres[b];
            boost::add_edge(a, b, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y)), *graph);
        }
    }
    // Both arrays are reused, as astar_search resets them for every vertex at the start of each
    // search.
    std::vector<u32> previous(r.centres.size());
    std::vector<float> distance(r.centres.size());
    size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = r.pairs[i++ & 255];
        try {
            boost::astar_search(*graph, a, Estimate(&r.centres, r.centres[b]),
                                boost::visitor(GoalVisitor(b))
                                    .predecessor_map(previous.data())
                                    .distance_map(distance.data()));
        } catch (const Found&) {
        }
        benchmark::DoNotOptimize(distance[b]);
    }
}
BENCHMARK(BM_BoostAstar);
#endif

}  // namespace
