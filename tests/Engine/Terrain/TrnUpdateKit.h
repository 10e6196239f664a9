/*
 * Lets a test drive the terrain update with scripted chunk operations and then inspect the log and
 * the terrain. While a TrnFakeOpsScope lives, the update calls the static functions of TrnFakeOps,
 * which reach the test's settings and log through Current. Chunk flags carry the state between
 * them: what one operation sets, such as a queued or changed mark, a later one requires and
 * clears. The texture stages pass their state on through the phase of the first texture task
 * instead. TrnExpectConsistent looks only at the terrain, so it needs no fake operations and
 * belongs between frames, when no step is half done.
 */
#pragma once
// Chunk operations standing in for the level of detail, geometry and
// texture code in the update tests: they log what the update asks, keep the
// flags and lists as the real ones will and check that they are only handed
// chunks in the state the real ones require. Plus a check of everything the
// update keeps consistent between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnCreate.h"

// The operations are static because the table holds plain function pointers. The settings can be
// changed at any time during a test, since each operation reads them when it is called.
struct TrnFakeOps {
    // Predecimation changes a chunk's selection when (x + 2 y + calls) % changeEvery == 0
    // (0: never) and queues its neighbours as well.
    u32 changeEvery = 0;
    bool seams = false;  // decimation sends requests to every loaded neighbour
    u32 stageCost = 0;   // of each texture stage
    bool models = false;  // committed chunks get a drawable model
    u32 classOverride = 0xFFFFFFFF;  // the distance class report, else from the viewer
    std::vector<std::string> log;
    u32 calls = 0;
    // Counts the FreePending calls, which have no chunk to log.
    u32 freed = 0;

    // Hands out a reference to the pointer so that the scope can assign it. Outside a scope it is
    // null, and the operations use it unchecked.
    static TrnFakeOps*& Current() {
        static TrnFakeOps* current = nullptr;
        return current;
    }

    // Writes the operation, a space, then column and row, as in "decimate 3,1". Count depends on
    // that space.
    void Note(const char* op, const TrnChunk* c) {
        char line[64];
        std::snprintf(line, sizeof line, "%s %u,%u", op, c->column, c->row);
        log.push_back(line);
    }
    // Matches the name together with the space after it, so asking for "finish" does not count
    // "finishHigh 1,0".
    size_t Count(const std::string& op) const {
        size_t n = 0;
        for (const std::string& l : log)
            n += l.rfind(op + " ", 0) == 0;
        return n;
    }

    struct Model : RefObject {};

    static u32 DistanceClass(TrnChunk* c, TrnTerrain* t, const float viewer[2]) {
        TrnFakeOps& f = *Current();
        f.Note("class", c);
        // Chunks from the viewer's, counted the long way round.
        const double vx = std::floor((viewer[0] - t->bounds[0]) / 3072.0);
        const double vy = std::floor((t->bounds[3] - viewer[1]) / 3072.0);
        const double d = std::max(std::fabs(vx - c->column), std::fabs(vy - c->row));
        // The larger of the two axis distances, capped at 3: with the viewer in chunk 1,1 the
        // chunk 5,2 is 4 away and gets class 3.
        const i32 cls = d > 3 ? 3 : i32(d);
        const u32 old = c->flags;
        // Detail is asked for only when the chunk becomes near. Asking on every report would set
        // the flag again after Commit has cleared it.
        if (cls == 0)
            c->flags |= TRN_CHUNK_NEAR | TRN_CHUNK_FULL | (old & TRN_CHUNK_NEAR ? 0u : u32(TRN_CHUNK_WANTS_DETAIL));
        else
            c->flags &= ~(TRN_CHUNK_NEAR | TRN_CHUNK_FULL | TRN_CHUNK_WANTS_DETAIL);
        // Crossing the near boundary outranks a mere change of class: 1 to 0 asks for a rebuild, 1
        // to 2 for a retexture, 2 to 2 for nothing. The old class must still be in place here, so
        // it is overwritten only afterwards.
        const u32 r = ((old ^ c->flags) & TRN_CHUNK_NEAR) ? u32(TRN_CLASS_REBUILD)
                      : cls != c->distanceClass           ? u32(TRN_CLASS_RETEXTURE)
                                                          : 0u;
        c->distanceClass = cls;
        // The override replaces only the answer; the flags and the class above still follow the
        // viewer.
        return f.classOverride != 0xFFFFFFFF ? f.classOverride : r;
    }

    // The flag keeps a chunk from entering the list twice, for instance as its own change and as a
    // neighbour's. DecimateChunk clears it again.
    static void Queue(TrnChunk* c, TArray<TrnChunkXY>* toDecimate) {
        if (c->flags & TRN_CHUNK_DECIMATE_QUEUED)
            return;
        c->flags |= TRN_CHUNK_DECIMATE_QUEUED;
        toDecimate->Push({c->column, c->row});
    }

    static void UpdateChunk(TrnChunk* c, const float*, TArray<TrnChunkXY>* toDecimate) {
        TrnFakeOps& f = *Current();
        f.Note("update", c);
        EXPECT_TRUE(c->flags & TRN_CHUNK_BUILT);
        EXPECT_EQ(c->sentRequests, 0) << "requests left over from the last decimation";
        ++f.calls;
        // The running call count shifts the pattern, so a chunk is not picked at every call. With
        // changeEvery 3, chunk 1,1 is picked when 3 + calls divides by 3, as at the third call.
        if (f.changeEvery && (c->column + 2 * c->row + f.calls) % f.changeEvery == 0) {
            Queue(c, toDecimate);
            for (TrnChunk* n : c->neighbours)
                if (n)
                    Queue(n, toDecimate);
        }
    }

    static void DecimateChunk(TrnChunk* c, u32 chunksX, u32 chunksY, TArray<TrnChunkXY>*, TArray<TrnSeam>* seams) {
        TrnFakeOps& f = *Current();
        f.Note("decimate", c);
        EXPECT_TRUE(c->flags & TRN_CHUNK_BUILT);
        EXPECT_TRUE(c->flags & TRN_CHUNK_DECIMATE_QUEUED);
        EXPECT_LT(c->column, chunksX);
        EXPECT_LT(c->row, chunksY);
        c->flags &= ~(TRN_CHUNK_DECIMATE_QUEUED | TRN_CHUNK_NOT_DECIMATED);
        c->boxesCurrent = &c->boxesNew;
        if (!f.seams)
            return;
        // One bit per side marks a request as sent, so a side is not pushed again while its
        // request is open. ApplyNeighbourRequests clears the bit, and UpdateChunk expects all of
        // them gone.
        for (u32 j = 0; j < 4; ++j)
            if (c->neighbours[j] && !(c->sentRequests & (1 << j))) {
                c->sentRequests |= u8(1 << j);
                seams->Push({c->column, c->row, j});
            }
    }

    static void QueueEdgeNeighbours(TrnChunk* c, TArray<TrnSeam>*) { Current()->Note("edges", c); }

    // Here c is the chunk that sent the request and n its neighbour on that side; both must still
    // be built and linked when the request is carried out.
    static void ApplyNeighbourRequests(TrnChunk* c, u32, u32, TrnChunk* n, u32 side, TArray<TrnSeam>*) {
        TrnFakeOps& f = *Current();
        f.Note("apply", c);
        EXPECT_TRUE((c->flags & TRN_CHUNK_BUILT) && (n->flags & TRN_CHUNK_BUILT));
        EXPECT_EQ(c->neighbours[side], n);
        EXPECT_TRUE(c->sentRequests & (1 << side));
        c->sentRequests &= u8(~(1 << side));
    }

    static void BuildIndices(TrnChunk* c) {
        TrnFakeOps& f = *Current();
        f.Note("indices", c);
        EXPECT_TRUE(c->flags & TRN_CHUNK_IN_DECIMATED);
        // Indices left from an earlier build should have been taken by Commit. The expectation
        // does not stop the test, so they are still freed below to avoid a leak.
        EXPECT_EQ(c->indices, nullptr);
        c->flags &= ~TRN_CHUNK_IN_DECIMATED;
        MemFree(c->indices);
        // Twelve zeroed bytes hold the six 16-bit indices announced in indexCount.
        c->indices = static_cast<u16*>(MEMALLOC(12, MEM_FLAG_ZERO));
        c->indexCount = 6;
    }

    static void GeoHigh(TrnUpdate* u, TrnTerrain* t, u32 x, u32 y) {
        Current()->Note("geoHigh", TrnChunkTableGet(&t->chunks, x, y));
        // The update keeps one buffer of near vertices, so the last one is freed before it is
        // replaced. Both geometry operations need a loaded chunk at x, y, since Note reads it.
        MemFree(u->nearVertices);
        u->nearVertices = static_cast<u8*>(MEMALLOC(TRN_NEAR_VERTICES * TRN_NEAR_VERTEX_BYTES, MEM_FLAG_ZERO));
    }
    static void GeoLow(TrnUpdate*, TrnTerrain* t, u32 x, u32 y) {
        Current()->Note("geoLow", TrnChunkTableGet(&t->chunks, x, y));
    }

    static void Commit(TrnChunk* c, TrnTerrain*) {
        TrnFakeOps& f = *Current();
        f.Note("commit", c);
        EXPECT_TRUE(c->flags & TRN_CHUNK_IN_CHANGED);
        MemFree(c->indices);
        c->indices = nullptr;
        c->flags &= ~(TRN_CHUNK_WANTS_DETAIL | TRN_CHUNK_IN_CHANGED);
        // A chunk that already has a model keeps it, so repeated commits do not replace and leak
        // the handle.
        if (f.models && !c->graphics[TRN_GFX_MODEL])
            c->graphics[TRN_GFX_MODEL] = HandleCreate(new Model, "HGrModel", 0, nullptr, nullptr);
    }

    static void Borders(TrnChunk* c, TrnTerrain*) { Current()->Note("borders", c); }

    static void OrderCorners(TrnTex* tex, TrnTerrain*, TrnChunk* c) {
        Current()->Note("order", c);
        tex->orderChunk[0] = i32(c->column);
        tex->orderChunk[1] = i32(c->row);
    }

    static TrnTaskChunk* Task(TrnTerrain* t) { return TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_TEXTURE)); }

    // Does one texture stage if the budget covers it. When it does not, units, phase and log stay
    // untouched, so the same stage can be tried again later. With a cost of 2 and 5 units, two
    // stages run and the third returns false with 1 unit left.
    static bool Stage(TrnTerrain* t, u64* units, const char* name, u32 next) {
        TrnFakeOps& f = *Current();
        if (*units < f.stageCost)
            return false;
        *units -= f.stageCost;
        TrnTaskChunk* task = Task(t);
        f.Note(name, TrnChunkTableGet(&t->chunks, task->x, task->y));
        task->phase = next;
        return true;
    }
    static bool Shadow(TrnTex*, TrnTerrain* t, u64* units) { return Stage(t, units, "shadow", 2); }
    // This is where the ways part: a near chunk goes from light straight to phase 5, a far one
    // through blend (3) and mips (4) first. The finishing stages leave the phase at 5 and do not
    // remove the task.
    static bool Light(TrnTex*, TrnTerrain* t, u64* units) {
        TrnTaskChunk* task = Task(t);
        const bool near = TrnChunkTableGet(&t->chunks, task->x, task->y)->flags & TRN_CHUNK_NEAR;
        return Stage(t, units, "light", near ? 5 : 3);
    }
    static bool Blend(TrnTex*, TrnTerrain* t, u64* units) { return Stage(t, units, "blend", 4); }
    static bool Mips(TrnTex*, TrnTerrain* t, u64* units) { return Stage(t, units, "mips", 5); }
    static bool FinishHigh(TrnTex*, TrnTerrain* t, u64* units) { return Stage(t, units, "finishHigh", 5); }
    static bool FinishLow(TrnTex*, TrnTerrain* t, u64* units) { return Stage(t, units, "finishLow", 5); }
    static void FreePending(TrnTex*) { ++Current()->freed; }

    static const TrnChunkOps* Table() {
        // Filled by position, so the order must follow the members of TrnChunkOps. Several entries
        // share a signature, such as Blend and Mips, and swapping them would still compile.
        static const TrnChunkOps ops = {DistanceClass, UpdateChunk,  DecimateChunk, QueueEdgeNeighbours,
                                        ApplyNeighbourRequests, BuildIndices, GeoHigh, GeoLow, Commit, Borders,
                                        OrderCorners, Shadow, Light, Blend, Mips, FinishHigh, FinishLow,
                                        FreePending};
        return &ops;
    }
};

// Installs the fake operations for a test and takes them out again.
struct TrnFakeOpsScope {
    TrnFakeOps ops;
    const TrnChunkOps* saved;
    // The instance is made current before the table goes in, and the destructor undoes this in
    // reverse, so no operation runs without one. The destructor leaves Current null and not at an
    // earlier instance, so keep one scope at a time.
    TrnFakeOpsScope() {
        TrnFakeOps::Current() = &ops;
        saved = TrnUpdateSetOps(TrnFakeOps::Table());
    }
    ~TrnFakeOpsScope() {
        TrnUpdateSetOps(saved == TrnChunkOpsDefault() ? nullptr : saved);
        TrnFakeOps::Current() = nullptr;
    }
};

// Leaving the phase out accepts any phase. It reads every entry of the list as a chunk task, so it
// is not meant for the decimate kind.
inline bool TrnHasTask(const TrnTerrain* t, u32 kind, u32 x, u32 y, u32 phase = 0xFFFFFFFF) {
    for (TrnTask* task : t->tasks.lists[kind].tasks) {
        const TrnTaskChunk* c = TrnTaskAsChunk(task);
        if (c->x == x && c->y == y && (phase == 0xFFFFFFFF || c->phase == phase))
            return true;
    }
    return false;
}

// What holds between frames: records exactly for the window's chunks, no
// record both loaded and free, no task or list entry without its chunk,
// the flags telling what is queued, links both ways, the queue's counts.
inline void TrnExpectConsistent(const TrnTerrain* t) {
    const TrnArea w = TrnUpdateWindow(t);
    std::set<const TrnChunk*> free;
    for (const TrnChunk* c : t->chunks.freeList) {
        EXPECT_TRUE(c->flags & TRN_CHUNK_RELEASED);
        free.insert(c);
    }
    for (u32 y = 0; y < t->chunksY; ++y)
        for (u32 x = 0; x < t->chunksX; ++x) {
            const TrnChunk* c = TrnChunkTableGet(&t->chunks, x, y);
            // The window is half open: x1 and y1 are the first column and row outside it.
            const bool inside = x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
            // Stops the whole check on a mismatch, as what follows relies on the table and the
            // window agreeing.
            ASSERT_EQ(c != nullptr, inside) << x << "," << y;
            if (!c)
                continue;
            ASSERT_FALSE(free.count(c)) << "loaded and free " << x << "," << y;
            EXPECT_FALSE(c->flags & TRN_CHUNK_RELEASED);
            const u32 f = c->flags;
            // These checks go one way: a flag needs its task, but a task without the flag is
            // accepted. The phase counts where the flag covers only part of the work: once a
            // texture task has left phase 0, the texture flag must be gone.
            if (f & TRN_CHUNK_BUILD_QUEUED) {
                EXPECT_TRUE(TrnHasTask(t, TRN_TASK_BUILD, x, y, 0)) << x << "," << y;
            }
            if (f & TRN_CHUNK_BUILD_PHASE1) {
                EXPECT_TRUE(TrnHasTask(t, TRN_TASK_BUILD, x, y, 1)) << x << "," << y;
            }
            if (f & TRN_CHUNK_PREDECIMATE_QUEUED) {
                EXPECT_TRUE(TrnHasTask(t, TRN_TASK_PREDECIMATE, x, y)) << x << "," << y;
            }
            if (f & TRN_CHUNK_LIGHT_QUEUED) {
                EXPECT_TRUE(TrnHasTask(t, TRN_TASK_LIGHT, x, y)) << x << "," << y;
            }
            if (f & TRN_CHUNK_TEXTURE_QUEUED) {
                EXPECT_TRUE(TrnHasTask(t, TRN_TASK_TEXTURE, x, y, 0)) << x << "," << y;
            }
            // Sides 0 and 1 are the columns before and after, 2 and 3 the rows before and after,
            // so j ^ 1 is the opposite side. Side 3 of chunk 2,3 is chunk 2,4, whose side 2 must
            // lead back.
            for (u32 j = 0; j < 4; ++j) {
                const TrnChunk* n = c->neighbours[j];
                if (!n)
                    continue;
                EXPECT_TRUE((f & TRN_CHUNK_BUILT) && (n->flags & TRN_CHUNK_BUILT));
                EXPECT_EQ(n->neighbours[j ^ 1], c);
                const u32 nx = x + (j == 1) - (j == 0), ny = y + (j == 3) - (j == 2);
                EXPECT_EQ(TrnChunkTableGet(&t->chunks, nx, ny), n);
            }
        }

    const TrnTaskQueue& q = t->tasks;
    u32 total = 0;
    for (u32 k = 0; k < TRN_TASK_KINDS; ++k) {
        u32 n = 0;
        for (TrnTask* task : q.lists[k].tasks) {
            // The list keeps the key of its front task separately, so the two must agree. For an
            // empty list the stored key is not checked.
            if (n == 0) {
                EXPECT_EQ(q.lists[k].firstKey, task->key);
            }
            ++n;
            // Decimate tasks are not read as chunk tasks, so they are only counted.
            if (k != TRN_TASK_DECIMATE) {
                const TrnTaskChunk* c = TrnTaskAsChunk(task);
                EXPECT_NE(TrnChunkTableGet(&t->chunks, c->x, c->y), nullptr)
                    << "task of kind " << k << " outlived chunk " << c->x << "," << c->y;
            }
        }
        EXPECT_EQ(n, q.lists[k].count);
        total += n;
    }
    EXPECT_EQ(total, q.total);

    const TrnUpdate& u = t->update;
    // Every entry must carry the flag, which Commit expects and clears. The entries to decimate
    // below need only a loaded chunk.
    for (const TrnChunkXY& e : u.changed) {
        const TrnChunk* c = TrnChunkTableGet(&t->chunks, e.x, e.y);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->flags & TRN_CHUNK_IN_CHANGED);
    }
    for (const TrnChunkXY& e : u.toDecimate)
        EXPECT_NE(TrnChunkTableGet(&t->chunks, e.x, e.y), nullptr) << e.x << "," << e.y;
}
