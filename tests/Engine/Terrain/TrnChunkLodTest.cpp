#include "Engine/Terrain/TrnChunkLod.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTable.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"

namespace {

// The texture detail preference for one test.
struct PrefScope {
    u32 saved = TrnPrefsGet(2);
    explicit PrefScope(u32 p) { TrnPrefsSet(2, p); }
    ~PrefScope() { TrnPrefsSet(2, saved); }
};

// A blank terrain of cx x cy chunks with the top-left corner at (0, 0) whose
// chunks are loaded, built and linked by hand, flat and at height 0.
struct Chunks {
    TrnTerrain* t;
    std::vector<TrnChunkXY> toDecimate;
    Chunks(u32 cx, u32 cy) {
        const float b[4] = {0, -3072.0f * float(cy), 3072.0f * float(cx), 0};
        t = TrnCreate(b, 0);
        for (u32 y = 0; y < cy; ++y)
            for (u32 x = 0; x < cx; ++x) {
                TrnChunk* c = TrnChunkTableGetOrCreate(&t->chunks, x, y);
                TrnChunkPlace(c, x, y, t->bounds);
                TrnChunkSetCorners(c, 0, 0, 0, 0);
                std::memset(c->nodeRoughness, 0, TRN_SPLIT_BOXES);
                c->flags |= TRN_CHUNK_BUILT;
            }
        for (u32 y = 0; y < cy; ++y)
            for (u32 x = 0; x < cx; ++x) {
                TrnChunk* c = At(x, y);
                c->neighbours[TRN_WEST] = x ? At(x - 1, y) : nullptr;
                c->neighbours[TRN_EAST] = x + 1 < cx ? At(x + 1, y) : nullptr;
                c->neighbours[TRN_NORTH] = y ? At(x, y - 1) : nullptr;
                c->neighbours[TRN_SOUTH] = y + 1 < cy ? At(x, y + 1) : nullptr;
            }
    }
    ~Chunks() {
        for (TrnChunk* c : t->chunks.slots)
            c->flags &= ~TRN_CHUNK_DECIMATE_QUEUED;
        TrnDestroy(t);
    }
    TrnChunk* At(u32 x, u32 y) const { return TrnChunkTableGet(&t->chunks, x, y); }
    // Above the middle of chunk (x, y), z units up.
    void Viewer(u32 x, u32 y, float up, float out[3]) const {
        out[0] = 3072.0f * (float(x) + 0.5f);
        out[1] = -3072.0f * (float(y) + 0.5f);
        out[2] = -up;
    }
    bool Queued(u32 x, u32 y) const {
        for (const TrnChunkXY& e : toDecimate)
            if (e.x == x && e.y == y)
                return true;
        return false;
    }
};

// The chunk's leaf boxes get their triangles and requests; then the
// requests between neighbours are applied until none is left, as the
// decimation task does.
void Decimate(TrnTerrain* t, TArray<TrnChunkXY>* queue, TArray<TrnSeam>* seams) {
    for (u32 i = 0; i < queue->Count(); ++i) {
        TrnChunk* c = TrnChunkTableGet(&t->chunks, (*queue)[i].x, (*queue)[i].y);
        TrnLodDecimateChunk(c, t->chunksX, t->chunksY, queue, seams);
        TrnLodQueueEdgeNeighbours(c, seams);
    }
    for (u32 i = 0; i < seams->Count(); ++i) {
        const TrnSeam s = (*seams)[i];
        TrnChunk* c = TrnChunkTableGet(&t->chunks, s.x, s.y);
        ASSERT_NE(c->neighbours[s.side], nullptr);
        TrnLodApplyNeighbourRequests(c, t->chunksX, t->chunksY, c->neighbours[s.side], s.side, seams);
    }
    queue->Truncate(0);
    seams->Truncate(0);
}

TEST(TrnLod, DistanceClasses) {
    struct Case {
        u32 pref;
        float east;  // distance of the viewer east of the chunk; 0 inside
        u32 flags;   // before
        i32 cls;     // before
        i32 wantClass;
        u32 wantResult;
        u32 wantFlags;  // of near, full and wants-detail
    } cases[] = {
        // Inside: a full-resolution near chunk from texture detail 2 on.
        {2, 0, 0, -1, 0, TRN_CLASS_REBUILD, TRN_CHUNK_NEAR | TRN_CHUNK_FULL | TRN_CHUNK_WANTS_DETAIL},
        {4, 0, TRN_CHUNK_NEAR | TRN_CHUNK_FULL, 0, 0, 0, TRN_CHUNK_NEAR | TRN_CHUNK_FULL},
        {1, 0, 0, -1, 0, TRN_CLASS_RETEXTURE, TRN_CHUNK_FULL},
        {0, 0, TRN_CHUNK_FULL, 0, 0, 0, TRN_CHUNK_FULL},
        // Outside: distance past the threshold, in 3072-unit steps.
        {2, 1600, 0, -1, 0, TRN_CLASS_REBUILD, TRN_CHUNK_NEAR | TRN_CHUNK_FULL | TRN_CHUNK_WANTS_DETAIL},
        {0, 1600, 0, -1, 1, TRN_CLASS_RETEXTURE, 0},
        {0, 1535.0f, 0, 1, 0, TRN_CLASS_RETEXTURE, TRN_CHUNK_FULL},
        {0, 1535.6929f + 3072.5f, 0, 2, 2, 0, 0},
        {2, 100000, TRN_CHUNK_NEAR | TRN_CHUNK_FULL | TRN_CHUNK_WANTS_DETAIL, 0, 3, TRN_CLASS_REBUILD, 0},
        {3, 3071.6929f + 4000, 0, 3, 2, TRN_CLASS_RETEXTURE, 0},
        {3, 3071.6929f + 4000, 0, 2, 2, 0, 0},
    };
    Chunks k(3, 3);
    TrnChunk* c = k.At(1, 1);
    const u32 paths = TRN_CHUNK_NEAR | TRN_CHUNK_FULL | TRN_CHUNK_WANTS_DETAIL;
    for (const Case& e : cases) {
        SCOPED_TRACE(testing::Message() << "p " << e.pref << " east " << e.east << " class " << e.cls);
        PrefScope pref(e.pref);
        c->flags = (c->flags & ~paths) | e.flags;
        c->distanceClass = e.cls;
        const float viewer[2] = {e.east > 0 ? 6144.0f + e.east : 4000.0f, -4000.0f};
        EXPECT_EQ(TrnLodDistanceClass(c, k.t, viewer), e.wantResult);
        EXPECT_EQ(c->distanceClass, e.wantClass);
        EXPECT_EQ(c->flags & paths, e.wantFlags);
        EXPECT_NEAR(c->distance, e.east, 0.01f);
    }
    // North and south count as well; the larger distance wins.
    PrefScope pref(0);
    const float northEast[2] = {6144.0f + 100.0f, 9000.0f};
    TrnLodDistanceClass(c, k.t, northEast);
    EXPECT_FLOAT_EQ(c->distance, 9000.0f + 3072.0f);
    EXPECT_EQ(c->distanceClass, 3);
}

TEST(TrnLod, BoxSelection) {
    struct Case {
        const char* name;
        float up;  // viewer height above the chunk's middle
        u8 all;    // roughness of every box
        std::vector<std::pair<u32, u8>> rough;  // then these boxes
        u32 count;
    } cases[] = {
        // e = 0 asks for single cells ...
        {"near and rough", 0, 7, {}, 1024},
        // ... unless the boxes are flat enough to coarsen.
        {"near and flat", 0, 0, {}, 1},
        {"near, flat but the middle", 0, 0, {{0, 6}}, 1},
        // e = 14: boxes of 16 cells, or one of 32 when its quarters are flat.
        {"coarsens", 30000, 0, {{0, 10}, {1, 4}, {2, 7}, {3, 10}, {4, 9}}, 1},
        {"a rougher child stops it", 30000, 0, {{0, 10}, {1, 4}, {2, 11}, {3, 10}, {4, 9}}, 4},
        {"a much smoother child stops it", 30000, 0, {{0, 10}, {1, 4}, {2, 3}, {3, 10}, {4, 9}}, 4},
        // e = 39: the whole chunk, split once more when rough.
        {"roughness 41", 40000, 0, {{0, 41}}, 4},
        {"roughness 40", 40000, 0, {{0, 40}}, 1},
        {"roughness 41 below", 40000, 0, {{0, 41}, {3, 41}}, 7},
    };
    Chunks k(1, 1);
    TrnChunk* c = k.At(0, 0);
    for (const Case& e : cases) {
        SCOPED_TRACE(e.name);
        std::memset(c->nodeRoughness, e.all, TRN_SPLIT_BOXES);
        for (const auto& [box, r] : e.rough)
            c->nodeRoughness[box] = r;
        float viewer[3];
        k.Viewer(0, 0, e.up, viewer);
        u32 mask = 99, changed = 99;
        TrnLodSelectBoxes(c, viewer, &mask, &changed);
        EXPECT_EQ(c->boxesNew.count, e.count);
        // Against the unsplit previous set.
        EXPECT_EQ(changed, e.count != 1);
        EXPECT_EQ(mask, e.count != 1 ? 15u : 0u);
    }
}

TEST(TrnLod, UpdateQueuesTheChunkAndTheSidesItChanged) {
    Chunks k(3, 3);
    TrnChunk* c = k.At(1, 1);
    TArray<TrnChunkXY> queue;
    float viewer[3];
    k.Viewer(1, 1, 40000, viewer);
    auto update = [&] {
        queue.Truncate(0);
        for (TrnChunk* n : k.t->chunks.slots)
            n->flags &= ~TRN_CHUNK_DECIMATE_QUEUED;
        TrnLodUpdateChunk(c, viewer, &queue);
        k.toDecimate.assign(queue.begin(), queue.end());
    };
    // New geometry forces a change; never decimated, all sides count.
    c->flags |= TRN_CHUNK_FORCE_LOD;
    update();
    EXPECT_EQ(queue.Count(), 5u);
    EXPECT_TRUE(k.Queued(1, 1));
    EXPECT_FALSE(c->flags & TRN_CHUNK_FORCE_LOD);
    EXPECT_EQ(c->boxesCurrent, &c->boxesOld);  // drawn until decimated
    c->flags &= ~TRN_CHUNK_NOT_DECIMATED;

    // The same selection again: nothing.
    update();
    EXPECT_EQ(queue.Count(), 0u);

    // The whole chunk splits: all four sides.
    c->nodeRoughness[0] = 41;
    update();
    EXPECT_EQ(c->boxesNew.count, 4u);
    EXPECT_EQ(queue.Count(), 5u);

    // Then its north-west quarter: the west and north neighbours.
    c->nodeRoughness[1] = 41;
    update();
    EXPECT_EQ(c->boxesNew.count, 7u);
    EXPECT_EQ(queue.Count(), 3u);
    EXPECT_TRUE(k.Queued(1, 1) && k.Queued(0, 1) && k.Queued(1, 0));

    // Requests still pending when a new selection starts are a fault.
    c->sentRequests = 1;
    EXPECT_DEATH(update(), "");
    c->sentRequests = 0;
}

TEST(TrnLod, IndexLists) {
    Chunks k(1, 1);
    TrnChunk* c = k.At(0, 0);
    TArray<TrnChunkXY> queue;
    TArray<TrnSeam> seams;
    auto build = [&] {
        queue.Truncate(0);
        float viewer[3];
        k.Viewer(0, 0, 40000, viewer);
        c->flags |= TRN_CHUNK_FORCE_LOD;
        TrnLodUpdateChunk(c, viewer, &queue);
        ASSERT_EQ(queue.Count(), 1u);
        Decimate(k.t, &queue, &seams);
        MemFree(c->indices);
        c->indices = nullptr;
        c->flags |= TRN_CHUNK_IN_DECIMATED;
        TrnLodBuildIndices(c);
        EXPECT_FALSE(c->flags & TRN_CHUNK_IN_DECIMATED);
    };

    // Unsplit: the chunk's two halves.
    build();
    ASSERT_EQ(c->indexCount, 6u);
    EXPECT_EQ(std::vector<u16>(c->indices, c->indices + 6), (std::vector<u16>{1, 2, 0, 3, 0, 2}));
    EXPECT_EQ(c->indexLimit, 4u);

    // Four quarters among equal neighbours keep their halves.
    c->nodeRoughness[0] = 41;
    build();
    EXPECT_EQ(c->indexCount, 24u);
    for (u32 box = 1; box <= 4; ++box)
        for (u32 n = 0; n < 4 * 16 * 16; ++n)
            EXPECT_EQ(TrnLodTriBit(&c->boxesNew, box, n), n < 2) << box << " " << n;

    // Full resolution: two triangles a cell, the reset skipped.
    c->flags |= TRN_CHUNK_FULL;
    build();
    EXPECT_EQ(c->indexCount, 6144u);
    EXPECT_EQ(c->indexLimit, TRN_LATTICE_POINTS);
    for (u32 i = 0; i < TRN_BOX_TRI_BYTES; ++i)
        ASSERT_EQ(c->boxesNew.triBits[i], 0xFF) << i;

    // The near path draws the fixed quad list.
    c->flags |= TRN_CHUNK_NEAR;
    build();
    EXPECT_EQ(c->indexCount, TRN_NEAR_VERTICES);
    EXPECT_EQ(c->indices, nullptr);

    // Not listed, or a list not taken yet: faults.
    c->flags &= ~(TRN_CHUNK_NEAR | TRN_CHUNK_FULL);
    EXPECT_DEATH(TrnLodBuildIndices(c), "");
}

// Random roughness and viewer heights for every chunk of a terrain.
void RandomSelections(Chunks& k, std::mt19937& rng, TArray<TrnChunkXY>* queue) {
    for (TrnChunk* c : k.t->chunks.slots) {
        for (u32 b = 0; b < TRN_SPLIT_BOXES; ++b)
            c->nodeRoughness[b] = u8(rng() % 3 == 0 ? 41 + rng() % 20 : rng() % 12);
        float viewer[3];
        k.Viewer(c->column, c->row, float(rng() % 40000), viewer);
        viewer[0] += float(rng() % 6000) - 3000.0f;
        c->flags |= TRN_CHUNK_FORCE_LOD;
        TrnLodUpdateChunk(c, viewer, queue);
    }
}

TEST(TrnLod, RequestsStayInsideTheTerrain) {
    std::mt19937 rng(77);
    Chunks k(2, 2);
    TArray<TrnChunkXY> queue;
    TArray<TrnSeam> seams;
    u32 asked = 0;
    for (u32 round = 0; round < 40; ++round) {
        RandomSelections(k, rng, &queue);
        Decimate(k.t, &queue, &seams);
        for (TrnChunk* c : k.t->chunks.slots) {
            // Column 0 asks nothing west, row 0 nothing north, and so on.
            EXPECT_EQ(TrnLodEdgeCount(c, c->column == 0 ? TRN_WEST : TRN_EAST), 0u);
            EXPECT_EQ(TrnLodEdgeCount(c, c->row == 0 ? TRN_NORTH : TRN_SOUTH), 0u);
            asked += TrnLodEdgeCount(c, c->column == 0 ? TRN_EAST : TRN_WEST);
            EXPECT_EQ(c->sentRequests, 0);
        }
    }
    EXPECT_GT(asked, 0u);
}

TEST(TrnLod, WithdrawnRequestsQueueTheNeighbourAddedOnesTravelAsRequests) {
    std::mt19937 rng(5);
    Chunks k(2, 1);
    TrnChunk* a = k.At(0, 0);
    TrnChunk* b = k.At(1, 0);
    TArray<TrnChunkXY> queue;
    TArray<TrnSeam> seams;
    for (TrnChunk* c : {a, b}) {
        float viewer[3];
        k.Viewer(0, 0, 40000, viewer);
        c->flags |= TRN_CHUNK_FORCE_LOD;
        TrnLodUpdateChunk(c, viewer, &queue);
    }
    Decimate(k.t, &queue, &seams);
    // The west chunk alone selects and decimates; its neighbour is not asked.
    auto redoWest = [&] {
        float viewer[3];
        k.Viewer(0, 0, 40000, viewer);
        u32 mask, changed;
        TrnChunkBoxMoveFrom(&a->boxesOld, &a->boxesNew);
        TrnLodSelectBoxes(a, viewer, &mask, &changed);
        a->flags |= TRN_CHUNK_DECIMATE_QUEUED;
        seams.Truncate(0);
        TrnLodDecimateChunk(a, 2, 1, &queue, &seams);
    };
    // A selection of the west chunk whose triangles ask the east one for more.
    bool found = false;
    for (u32 tries = 0; tries < 200 && !found; ++tries) {
        for (u32 box = 0; box < TRN_SPLIT_BOXES; ++box)
            a->nodeRoughness[box] = u8(rng() % 2 ? 41 : 0);
        queue.Truncate(0);
        a->sentRequests = 0;
        redoWest();
        found = TrnLodEdgeCount(a, TRN_EAST) > 0;
    }
    ASSERT_TRUE(found);
    // Added requests: no decimation of the neighbour, a request instead.
    EXPECT_EQ(queue.Count(), 0u);
    ASSERT_EQ(seams.Count(), 1u);
    EXPECT_EQ(seams[0].x, 0u);
    EXPECT_EQ(seams[0].side, TRN_EAST);
    EXPECT_TRUE(a->sentRequests & (1 << TRN_EAST));
    EXPECT_TRUE(b->neighbourRequests & (1 << TRN_WEST));
    TrnLodApplyNeighbourRequests(a, 2, 1, b, TRN_EAST, &seams);
    EXPECT_EQ(a->sentRequests, 0);

    // Withdrawn: the whole chunk again, and the neighbour must be redone.
    std::memset(a->nodeRoughness, 0, TRN_SPLIT_BOXES);
    redoWest();
    EXPECT_EQ(TrnLodEdgeCount(a, TRN_EAST), 0u);
    ASSERT_EQ(queue.Count(), 1u);
    EXPECT_EQ(queue[0].x, 1u);
    EXPECT_TRUE(b->flags & TRN_CHUNK_DECIMATE_QUEUED);
    EXPECT_FALSE(b->neighbourRequests & (1 << TRN_WEST));
}

// ---- Crack-free walks, checked by crack_check.py.

// Index lists as the geometry receives them.
std::map<std::pair<u32, u32>, std::vector<u16>>* g_lists;
void KeepIndices(TrnChunk* c, TrnTerrain* t) {
    if (c->indices)
        (*g_lists)[{c->column, c->row}].assign(c->indices, c->indices + c->indexCount);
    TrnChunkOpsDefault()->commitGeometry(c, t);
}

struct CaptureScope {
    std::map<std::pair<u32, u32>, std::vector<u16>> lists;
    TrnChunkOps ops = *TrnChunkOpsDefault();
    const TrnChunkOps* saved;
    CaptureScope() {
        g_lists = &lists;
        ops.commitGeometry = KeepIndices;
        saved = TrnUpdateSetOps(&ops);
    }
    ~CaptureScope() {
        TrnUpdateSetOps(saved == TrnChunkOpsDefault() ? nullptr : saved);
        g_lists = nullptr;
    }
};

// The drawn triangles of the loaded chunks, in cells of the terrain, as
// crack_check.py reads them.
std::string DrawnTriangles(const TrnTerrain* t, const CaptureScope& cap) {
    const TrnTable& table = TrnTableGet();
    std::vector<u32> out = {0};
    for (const TrnChunk* c : t->chunks.slots) {
        if (!c)
            continue;
        EXPECT_TRUE(c->flags & TRN_CHUNK_BUILT);
        EXPECT_FALSE(c->flags & (TRN_CHUNK_NOT_DECIMATED | TRN_CHUNK_DECIMATE_QUEUED));
        std::vector<u16> list;
        if (c->flags & TRN_CHUNK_NEAR) {
            // The fixed quads: NW, NE, SW and SW, NE, SE of every cell.
            for (u32 v = 0; v < 32; ++v)
                for (u32 u = 0; u < 32; ++u) {
                    auto at = [&](u32 du, u32 dv) { return u16(table.latticeIndex[u + du + 33 * (v + dv)]); };
                    list.insert(list.end(), {at(0, 0), at(1, 0), at(0, 1), at(0, 1), at(1, 0), at(1, 1)});
                }
        } else {
            auto it = cap.lists.find({c->column, c->row});
            EXPECT_NE(it, cap.lists.end()) << c->column << "," << c->row;
            if (it == cap.lists.end())
                continue;
            list = it->second;
        }
        ++out[0];
        out.insert(out.end(), {c->column, c->row, u32(list.size() / 3)});
        for (u16 i : list) {
            out.push_back(32 * c->column + table.latticeVertex[i].u);
            out.push_back(32 * c->row + table.latticeVertex[i].v);
        }
    }
    return std::string(reinterpret_cast<const char*>(out.data()), out.size() * 4);
}

TEST(TrnLodWalk, NoCracksAfterRandomWalks) {
    const auto built = TrnBuildComponents(
        R"({"rough": {"cells": [256, 256], "ground": "cliffs", "seed": 3, "view": 3},)"
        R"( "gentle": {"cells": [256, 192], "ground": "noisy", "seed": 8, "view": 3}})");
    CaptureScope cap;
    TrnScratchFiles files;
    const std::string dump = files.Add("triangles.bin");
    const std::string script = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Terrain/crack_check.py";
    std::mt19937 rng(1234);
    u32 checks = 0, near = 0;
    for (const char* name : {"rough", "gentle"}) {
        for (u32 pref : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << name << " detail " << pref);
            PrefScope p(pref);
            cap.lists.clear();
            const TrnComponentFiles& c = built.at(name);
            const u32 cellsY = std::string(name) == "rough" ? 256 : 192;
            const TrnTestBounds bounds(256, cellsY);
            TrnTestProgress progress;
            TrnTerrain* t = TrnImport(bounds.b, 0, c.sized.data(), u32(c.sized.size()), u"", &progress.p);
            ASSERT_NE(t, nullptr);
            const float x0 = t->bounds[0], y1 = t->bounds[3];
            const float w = 96.0f * 256, h = 96.0f * float(cellsY);
            float pos[3] = {x0 + w / 2, y1 - h / 2, -200};
            for (u32 walk = 0; walk < 2; ++walk) {
                for (u32 frame = 0; frame < 60; ++frame) {
                    if (rng() % 10 == 0) {
                        pos[0] = x0 + float(rng() % 1000) / 1000.0f * w;
                        pos[1] = y1 - float(rng() % 1000) / 1000.0f * h;
                    } else {
                        pos[0] += float(rng() % 3000) - 1500.0f;
                        pos[1] += float(rng() % 3000) - 1500.0f;
                    }
                    pos[2] = -float(rng() % 3000);
                    TrnUpdateSetViewer(t, pos, pos, rng() % 4 != 0);
                }
                do
                    TrnUpdateRun(t, 5000000);
                while (t->tasks.total);
                for (const TrnChunk* ch : t->chunks.slots)
                    near += ch && (ch->flags & TRN_CHUNK_NEAR);
                const std::string drawn = DrawnTriangles(t, cap);
                TrnWriteFile(dump, drawn.data(), drawn.size());
                const std::string cmd = script + " " + dump;
                EXPECT_EQ(TestPyRun(cmd), 0) << "walk " << walk;
                ++checks;
                if (checks == 1) {
                    // The checker sees a cell left open: the first chunk
                    // without its last triangle.
                    std::string open = drawn;
                    u32 count;
                    std::memcpy(&count, open.data() + 12, 4);
                    --count;
                    std::memcpy(open.data() + 12, &count, 4);
                    open.erase(16 + 24 * size_t(count), 24);
                    TrnWriteFile(dump, open.data(), open.size());
                    EXPECT_NE(TestPyRun(cmd, "/dev/null"), 0);
                }
            }
            TrnDestroy(t);
        }
    }
    EXPECT_EQ(checks, 8u);
    EXPECT_GT(near, 0u);
}

}  // namespace
