// Level of detail of a 64-chunk terrain (8 x 8 chunks of rolling ground)
// under a viewer circling over it: box selection alone, and selection with
// decimation, requests between chunks and index lists, per chunk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// Times level-of-detail work on a terrain made in memory. Land's constructor writes the heights,
// then creates and analyses the chunks, then links the neighbours, and each step needs the ones
// before it. One benchmark only selects boxes. The other also works through a queue of chunks and
// a list of seams, then rebuilds index lists. Each run makes a Land of its own and moves the
// viewer by one degree a frame.
constexpr u32 kChunks = 8;

struct Land {
    TrnTerrain* t;
    Land() {
        // The order is least x, least y, greatest x, greatest y. With 8 chunks of 3072 units, x
        // runs from 0 to 24576 and y from -24576 to 0.
        const float b[4] = {0, -3072.0f * kChunks, 3072.0f * kChunks, 0};
        t = TrnCreate(b, 0);
        // The bound is inclusive because 256 cells need 257 samples a side: the last chunk reads
        // its far corner at 224 + 32 = 256.
        for (u32 y = 0; y <= 32 * kChunks; ++y)
            for (u32 x = 0; x <= 32 * kChunks; ++x) {
                const float fx = float(x), fy = float(y);
                const float h = 900 * std::sin(fx / 61) * std::cos(fy / 47) +
                                250 * std::fabs(std::sin((fx + fy) / 13)) + 60 * std::sin(fx / 5 + fy / 7);
                // Negated because up is the negative direction, as with the viewer's height.
                TrnMapSetHeight(&t->map, x, y, -h);
            }
        for (u32 y = 0; y < kChunks; ++y)
            for (u32 x = 0; x < kChunks; ++x) {
                TrnChunk* c = TrnChunkTableGetOrCreate(&t->chunks, x, y);
                TrnChunkPlace(c, x, y, t->bounds);
                const u32 u = 32 * x, v = 32 * y;
                TrnChunkSetCorners(c, TrnMapHeight(&t->map, u, v), TrnMapHeight(&t->map, u + 32, v),
                                   TrnMapHeight(&t->map, u, v + 32), TrnMapHeight(&t->map, u + 32, v + 32));
                TrnChunkAnalyse(&t->map, c);
                c->flags = (c->flags & ~TRN_CHUNK_NEEDS_ANALYSIS) | TRN_CHUNK_BUILT;
            }
        // A second pass, since a link can be set only when the chunk on the other side exists.
        // Sides on the terrain's border get null.
        for (u32 y = 0; y < kChunks; ++y)
            for (u32 x = 0; x < kChunks; ++x) {
                TrnChunk* c = At(x, y);
                c->neighbours[TRN_WEST] = x ? At(x - 1, y) : nullptr;
                c->neighbours[TRN_EAST] = x + 1 < kChunks ? At(x + 1, y) : nullptr;
                c->neighbours[TRN_NORTH] = y ? At(x, y - 1) : nullptr;
                c->neighbours[TRN_SOUTH] = y + 1 < kChunks ? At(x, y + 1) : nullptr;
            }
    }
    ~Land() { TrnDestroy(t); }
    TrnChunk* At(u32 x, u32 y) const { return TrnChunkTableGet(&t->chunks, x, y); }
    // Frame k of a circle around the middle, 400 units up.
    static void Viewer(u32 k, float out[3]) {
        // Degrees to radians. Frame 90 puts the viewer near (12288, -3288), 9000 from the middle.
        const float a = float(k % 360) * 0.0174533f;
        out[0] = 3072.0f * kChunks / 2 + 9000.0f * std::cos(a);
        out[1] = -3072.0f * kChunks / 2 + 9000.0f * std::sin(a);
        out[2] = -400.0f;
    }
};

void BM_TrnLodSelect(benchmark::State& state) {
    Land land;
    u32 frame = 0;
    for (auto _ : state) {
        float viewer[3];
        Land::Viewer(frame++, viewer);
        for (TrnChunk* c : land.t->chunks.slots) {
            u32 mask, changed;
            TrnChunkBoxMoveFrom(&c->boxesOld, &c->boxesNew);
            TrnLodSelectBoxes(c, viewer, &mask, &changed);
            benchmark::DoNotOptimize(changed);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChunks * kChunks);
}
BENCHMARK(BM_TrnLodSelect);

void BM_TrnLodSelectAndDecimate(benchmark::State& state) {
    Land land;
    TArray<TrnChunkXY> queue;
    TArray<TrnSeam> seams;
    u32 frame = 0;
    TrnTerrain* t = land.t;
    for (auto _ : state) {
        float viewer[3];
        Land::Viewer(frame++, viewer);
        for (TrnChunk* c : t->chunks.slots)
            TrnLodUpdateChunk(c, viewer, &queue);
        // The call below gets the queue itself and may add to it, so the count is read again on
        // each step and entries are reached by index, not by a pointer that growth could leave
        // dangling.
        for (u32 i = 0; i < queue.Count(); ++i) {
            TrnChunk* c = land.At(queue[i].x, queue[i].y);
            TrnLodDecimateChunk(c, kChunks, kChunks, &queue, &seams);
            TrnLodQueueEdgeNeighbours(c, &seams);
            c->flags |= TRN_CHUNK_IN_DECIMATED;
        }
        for (u32 i = 0; i < seams.Count(); ++i) {
            TrnChunk* c = land.At(seams[i].x, seams[i].y);
            TrnLodApplyNeighbourRequests(c, kChunks, kChunks, c->neighbours[seams[i].side], seams[i].side, &seams);
            // The chunk across the seam is marked too, so its index list is rebuilt below. A seam
            // must therefore name a side that has a neighbour.
            c->neighbours[seams[i].side]->flags |= TRN_CHUNK_IN_DECIMATED;
        }
        // Rebuilding waits until both lists are done, so a chunk is rebuilt once however many
        // entries name it.
        for (TrnChunk* c : t->chunks.slots)
            if (c->flags & TRN_CHUNK_IN_DECIMATED) {
                MemFree(c->indices);
                c->indices = nullptr;
                TrnLodBuildIndices(c);
            }
        // Both lists outlive the frame; left filled, they would make the next frame repeat this
        // one's entries.
        queue.Truncate(0);
        seams.Truncate(0);
    }
    state.SetItemsProcessed(state.iterations() * kChunks * kChunks);
}
BENCHMARK(BM_TrnLodSelectAndDecimate);

}  // namespace
