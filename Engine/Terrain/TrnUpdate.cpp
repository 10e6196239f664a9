/*
 * Streams a grid of terrain chunks around a moving viewer. A viewer call moves a window over the
 * grid, unloading chunks left behind and queueing tasks for new ones; a run takes the queue's
 * first task again and again until its units are spent or the queue is empty. A step that cannot
 * pay leaves its task in place for a later run. Flag bits on a chunk mirror what is queued or
 * under way and must change together with the queue and lists. Changed chunks collect in a list
 * and are committed together when the task key changes or the queue runs empty.
 */
#include "Engine/Terrain/TrnUpdate.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnTexIntensity.h"
#include "Engine/Terrain/TrnUpdateGeo.h"

namespace {

constexpr float kCell = 1536.0f;  // half a chunk
constexpr float kChunk = 3072.0f;
constexpr float kJump2 = 2359296.0f;  // 1536 squared
constexpr u32 kNoKey = 0xFFFFFFFFu;
constexpr u64 kUnlimited = ~u64(0);

// Null stands for the default table. One pointer serves the whole program, so a replacement
// applies to all terrains at once.
const TrnChunkOps* g_ops;

const TrnChunkOps& Ops() {
    return g_ops ? *g_ops : *TrnChunkOpsDefault();
}

u32 Min(u32 a, u32 b) {
    return a < b ? a : b;
}
u32 Max(u32 a, u32 b) {
    return a > b ? a : b;
}

// Areas are half-open: x1 and y1 lie just outside. Crossed bounds, as left by intersecting two
// windows that do not meet, count as empty too.
bool Empty(const TrnArea& a) {
    return a.x0 >= a.x1 || a.y0 >= a.y1;
}

// The signed 64-bit coordinates let a marker of -1 fail against the unsigned bounds instead of
// wrapping to a huge column.
bool Inside(const TrnArea& a, i64 x, i64 y) {
    return x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1;
}

// Whole cells of a coordinate; positions far off the grid, or no number at
// all, land far outside it instead of overflowing.
i32 FloorCell(float v) {
    constexpr float kFar = 1.0e9f;
    // Written as a negated comparison because NaN fails every ordering test and so takes this
    // branch too.
    if (!(v > -kFar))
        return -1000000000;
    if (v > kFar)
        return 1000000000;
    // Floor, not truncation: -0.5 becomes -1, so a viewer just left of the grid is not counted in
    // column 0.
    return i32(std::floor(double(v)));
}

// Takes the whole cost or nothing. Steps pay before doing the work, so a refusal leaves the task
// as it was and it can be tried again with a fresh budget.
bool Pay(u64* units, u64 cost) {
    if (*units < cost)
        return false;
    *units -= cost;
    return true;
}

// The record of a built chunk, else null (also outside the grid).
TrnChunk* Loaded(const TrnTerrain* t, i64 x, i64 y) {
    if (x < 0 || y < 0 || x >= t->chunksX || y >= t->chunksY)
        return nullptr;
    TrnChunk* c = TrnChunkTableGet(&t->chunks, u32(x), u32(y));
    return c && (c->flags & TRN_CHUNK_BUILT) ? c : nullptr;
}

TrnChunk* Record(const TrnTerrain* t, i64 x, i64 y) {
    if (x < 0 || y < 0 || x >= t->chunksX || y >= t->chunksY)
        return nullptr;
    return TrnChunkTableGet(&t->chunks, u32(x), u32(y));
}

// Sides are left, right, up, down in grid rows. Opposite sides differ only in the lowest bit, so j
// ^ 1 is the side a neighbour sees this chunk from: 0 and 1 pair up, as do 2 and 3.
constexpr i32 kSideDx[4] = {-1, 1, 0, 0};
constexpr i32 kSideDy[4] = {0, 0, -1, 1};

void CheckArea(const TrnTerrain* t, const TrnArea& a) {
    ASSERT(a.x1 <= t->chunksX && a.y1 <= t->chunksY);
}

// Lists a chunk for the next flush. The flag keeps it from being listed twice, and an unbuilt
// chunk is left out because the flush expects built records only.
void MarkChanged(TrnTerrain* t, TrnChunk* c) {
    if (!(c->flags & TRN_CHUNK_BUILT) || (c->flags & TRN_CHUNK_IN_CHANGED))
        return;
    c->flags |= TRN_CHUNK_IN_CHANGED;
    t->update.changed.Push({c->column, c->row});
}

// Hands the pending pieces of the chunks changed since the last flush to
// their models, all at once so that neighbours change together.
void FlushChanged(TrnTerrain* t) {
    TrnUpdate* u = &t->update;
    for (const TrnChunkXY& e : u->changed) {
        TrnChunk* c = Loaded(t, e.x, e.y);
        // Holds because only built chunks are listed and unloading a chunk takes it off the list.
        ASSERT(c && (c->flags & TRN_CHUNK_IN_CHANGED));
        Ops().commitGeometry(c, t);
        c->flags &= ~TRN_CHUNK_IN_CHANGED;
    }
    u->changed.Truncate(0);
}

void AddTask(TrnTerrain* t, u32 kind, u32 x, u32 y) {
    TrnTaskAdd(&t->tasks, kind, t->update.generation, x, y);
}

// Build, Predecimate and Texture of a chunk being rebuilt.
void QueueRebuild(TrnTerrain* t, TrnChunk* c, u32 x, u32 y) {
    c->flags |= TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_PREDECIMATE_QUEUED | TRN_CHUNK_TEXTURE_QUEUED;
    AddTask(t, TRN_TASK_BUILD, x, y);
    AddTask(t, TRN_TASK_PREDECIMATE, x, y);
    AddTask(t, TRN_TASK_TEXTURE, x, y);
}

// Everything a chunk needs from scratch; flags 0x1 node analysis, 0x2 light.
void QueueArea(TrnTerrain* t, const TrnArea& a, u32 flags) {
    CheckArea(t, a);
    bool queued = false;
    for (u32 y = a.y0; y < a.y1; ++y)
        for (u32 x = a.x0; x < a.x1; ++x) {
            TrnChunk* c = TrnChunkTableGetOrCreate(&t->chunks, x, y);
            // Its tasks are waiting already. An area made up only of such chunks adds no
            // decimation either.
            if (c->flags & TRN_CHUNK_BUILD_QUEUED)
                continue;
            QueueRebuild(t, c, x, y);
            if (flags & 0x2) {
                c->flags |= TRN_CHUNK_LIGHT_QUEUED;
                AddTask(t, TRN_TASK_LIGHT, x, y);
            }
            if (flags & 0x1)
                c->flags |= TRN_CHUNK_NEEDS_ANALYSIS;
            queued = true;
        }
    if (queued)
        TrnTaskAddDecimate(&t->tasks, t->update.generation);
}

// flags 0x1: rebuild near-path chunks, 0x2: relight; the others get a new
// texture.
void RefreshArea(TrnTerrain* t, const TrnArea& a, u32 flags) {
    CheckArea(t, a);
    bool loaded = false;
    for (u32 y = a.y0; y < a.y1; ++y)
        for (u32 x = a.x0; x < a.x1; ++x) {
            TrnChunk* c = Loaded(t, x, y);
            if (!c)
                continue;
            loaded = true;
            if (flags & 0x2)
                AddTask(t, TRN_TASK_LIGHT, x, y);
            // A rebuild brings its own texture task, so the texture branch is needed only when no
            // rebuild is queued here.
            if ((flags & 0x1) && (c->flags & TRN_CHUNK_NEAR) && !(c->flags & TRN_CHUNK_BUILD_QUEUED)) {
                QueueRebuild(t, c, x, y);
            } else if (!(c->flags & TRN_CHUNK_TEXTURE_QUEUED)) {
                c->flags |= TRN_CHUNK_TEXTURE_QUEUED;
                AddTask(t, TRN_TASK_TEXTURE, x, y);
            }
        }
    if (loaded)
        TrnTaskAddDecimate(&t->tasks, t->update.generation);
}

// Each loaded chunk's distance class again: new geometry or a new texture
// where it changed, and a new selection of detail for all.
void Reevaluate(TrnTerrain* t) {
    TrnUpdate* u = &t->update;
    // Cleared up front, as this pass answers the move; it is set again when the viewer enters
    // another half-chunk cell.
    u->flags &= ~TRN_UPDATE_MOVED;
    const TrnArea w = TrnUpdateWindow(t);
    bool loaded = false;
    for (u32 y = w.y0; y < w.y1; ++y)
        for (u32 x = w.x0; x < w.x1; ++x) {
            TrnChunk* c = Loaded(t, x, y);
            if (!c)
                continue;
            loaded = true;
            const u32 r = Ops().distanceClass(c, t, u->viewer);
            if ((r & TRN_CLASS_REBUILD) && !(c->flags & TRN_CHUNK_BUILD_QUEUED)) {
                QueueRebuild(t, c, x, y);
            } else if ((r & TRN_CLASS_RETEXTURE) && !(c->flags & TRN_CHUNK_TEXTURE_QUEUED)) {
                c->flags |= TRN_CHUNK_TEXTURE_QUEUED;
                AddTask(t, TRN_TASK_TEXTURE, x, y);
            }
            // Tested after the rebuild branch on purpose: QueueRebuild has set this bit, so a
            // chunk being rebuilt does not get a second predecimate task.
            if (!(c->flags & TRN_CHUNK_PREDECIMATE_QUEUED)) {
                c->flags |= TRN_CHUNK_PREDECIMATE_QUEUED;
                AddTask(t, TRN_TASK_PREDECIMATE, x, y);
            }
        }
    if (loaded)
        TrnTaskAddDecimate(&t->tasks, u->generation);
}

// Task steps: each runs the first task of its kind.

bool StepBuild(TrnTerrain* t, u64* units) {
    // Runs in two paid phases. Phase 0 links a new chunk to its neighbours and computes the
    // vertices, phase 1 turns them into geometry. Between the two, the vertices wait in the shared
    // update state, so the task has to stay first in its list.
    TrnUpdate* u = &t->update;
    TrnTaskChunk* task = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_BUILD));
    const u32 x = task->x, y = task->y;
    TrnChunk* c = TrnChunkTableGet(&t->chunks, x, y);
    ASSERT(c);
    const bool near = c->flags & TRN_CHUNK_NEAR;
    if (task->phase == 0) {
        if (!Pay(units, near ? 1000 : 120))
            return false;
        // Only the first build places the chunk and links it; a rebuild keeps its links and corner
        // heights.
        if (!(c->flags & TRN_CHUNK_BUILT)) {
            TrnChunkPlace(c, x, y, t->bounds);
            for (u32 j = 0; j < 4; ++j) {
                TrnChunk* n = Loaded(t, i64(x) + kSideDx[j], i64(y) + kSideDy[j]);
                if (!n)
                    continue;
                // Links are made in both directions and only between built chunks, so whichever of
                // two neighbours is built later joins them.
                c->neighbours[j] = n;
                n->neighbours[j ^ 1] = c;
                // An edge already in use on one side is raised as a request bit on the other. If c
                // has edges on side 0, its left neighbour gets bit 1, value 2, for its right side.
                if (c->edges[j])
                    n->neighbourRequests |= u8(1 << (j ^ 1));
                if (n->edges[j ^ 1])
                    c->neighbourRequests |= u8(1 << j);
            }
            const TrnMap* m = &t->map;
            const u32 cx = x * TRN_CHUNK_CELLS, cy = y * TRN_CHUNK_CELLS, e = TRN_CHUNK_CELLS;
            TrnChunkSetCorners(c, TrnMapHeight(m, cx, cy), TrnMapHeight(m, cx + e, cy), TrnMapHeight(m, cx, cy + e),
                               TrnMapHeight(m, cx + e, cy + e));
            // Has to come before the choice below, which goes by the chunk's near flag.
            Ops().distanceClass(c, t, u->viewer);
            c->flags |= TRN_CHUNK_BUILT;
        }
        if (c->flags & TRN_CHUNK_NEAR)
            Ops().geoHigh(u, t, x, y);
        else
            Ops().geoLow(u, t, x, y);
        // The queued bit goes now, so another rebuild can be queued while this one waits for phase
        // 1. The phase bit tells unloading that a half-done build sits at the head of the list.
        c->flags = (c->flags & ~TRN_CHUNK_BUILD_QUEUED) | TRN_CHUNK_BUILD_PHASE1;
        task->phase = 1;
        return true;
    }

    ASSERT(task->phase == 1);
    ASSERT(c->flags & TRN_CHUNK_BUILT);
    const bool analyse = c->flags & TRN_CHUNK_NEEDS_ANALYSIS;
    // Analysis dominates the price: a far chunk costs 100 without it and 970 with it, a near one
    // 130 or 1000.
    const u32 cost = near ? (analyse ? 1000 : 130) : (analyse ? 970 : 100);
    if (!Pay(units, cost))
        return false;
    if (analyse) {
        TrnChunkAnalyse(&t->map, c);
        c->flags &= ~TRN_CHUNK_NEEDS_ANALYSIS;
    }
    HandleRecord* geometry;
    if (near) {
        // The vertices and the index block pass to the geometry.
        ASSERT(u->nearVertices);
        auto* indices = static_cast<u16*>(MEMALLOC(TRN_QUAD_INDICES * 2, 0));
        TrnQuadIndicesFill(indices);
        geometry = GrGeosetCreate(TRN_NEAR_VERTICES, TRN_NEAR_FORMAT, u->nearVertices, TRN_QUAD_INDICES, indices,
                                  GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
        // The geometry has been given these vertices with the owning flag; clearing the pointer
        // keeps unloading and TrnUpdateFreeLists from freeing them again.
        u->nearVertices = nullptr;
    } else {
        // Neither owning flag is passed, so the far vertex buffer stays with the update state and
        // serves the next far chunk.
        geometry = GrGeosetCreate(TRN_LATTICE_POINTS, TRN_FAR_FORMAT, u->farVertices, 0, nullptr, 0);
    }
    TrnChunkSetNewGeometry(c, geometry);
    // Closes the handle from creation once the chunk has been handed the geometry; there is
    // nothing to close if creation gave null.
    if (geometry)
        HandleClose(geometry);
    if (near)
        c->flags |= TRN_CHUNK_NEAR_GEOMETRY;
    else
        c->flags &= ~TRN_CHUNK_NEAR_GEOMETRY;
    c->flags = (c->flags | TRN_CHUNK_FORCE_LOD) & ~TRN_CHUNK_BUILD_PHASE1;
    MarkChanged(t, c);
    TrnTaskPop(&t->tasks, TRN_TASK_BUILD);
    return true;
}

bool StepPredecimate(TrnTerrain* t, u64* units) {
    // Paid before the lookup, so a task whose chunk is no longer built costs 45 as well and is
    // then simply dropped.
    if (!Pay(units, 45))
        return false;
    const TrnTaskChunk* task = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_PREDECIMATE));
    if (TrnChunk* c = Loaded(t, task->x, task->y)) {
        c->flags &= ~TRN_CHUNK_PREDECIMATE_QUEUED;
        Ops().updateChunk(c, t->update.viewer, &t->update.toDecimate);
    }
    TrnTaskPop(&t->tasks, TRN_TASK_PREDECIMATE);
    return true;
}

u32 BoxCount(const TrnChunk* c) {
    return c->boxesNew.count;
}

// A chunk can be reached by its own decimation and again through several seams; the flag lists it
// once, so phase 2 builds its index lists once.
void AddDecimated(TrnUpdate* u, TrnChunk* c) {
    if (c->flags & TRN_CHUNK_IN_DECIMATED)
        return;
    c->flags |= TRN_CHUNK_IN_DECIMATED;
    u->decimated.Push({c->column, c->row});
}

// The three phases of one decimation, as far as the budget goes: the queued
// chunks, the requests between neighbours they raised, the index lists.
bool StepDecimate(TrnTerrain* t, u64* units) {
    TrnUpdate* u = &t->update;
    TrnTaskDecimate* task = TrnTaskAsDecimate(TrnTaskFirst(&t->tasks, TRN_TASK_DECIMATE));
    // Reports whether anything was done, not whether the task is finished. After a partial pass
    // the run calls again, the item that could not be paid fails at once, and the resulting false
    // ends the run.
    bool ran = false;
    if (task->phase == 0) {
        // The list grows as chunks pass requests on.
        for (u32& i = u->decimateStep[2]; i < u->toDecimate.Count(); ++i) {
            // A copy, not a reference, because the calls below may push to this list and move its
            // storage. The loop index is a reference into the update state, so a later run resumes
            // at the item it could not pay for.
            const TrnChunkXY e = u->toDecimate[i];
            TrnChunk* c = Loaded(t, e.x, e.y);
            if (!c)
                continue;
            // About 1.4 units per box on top of 200: 100 boxes cost 348100 / 1024 = 339. The cap
            // of 1000 is reached at 572 boxes, which keeps the price within the smallest nonzero
            // budget of a run.
            if (!Pay(units, Min(1000, (BoxCount(c) * 1433 + 204800) / 1024)))
                return ran;
            ran = true;
            Ops().decimateChunk(c, t->chunksX, t->chunksY, &u->toDecimate, &u->seams);
            Ops().queueEdgeNeighbours(c, &u->seams);
            AddDecimated(u, c);
            MarkChanged(t, c);
        }
        // Without requests between neighbours the seam phase is skipped.
        task->phase = u->seams.Count() ? 1 : 2;
    }
    if (task->phase == 1) {
        for (u32& i = u->decimateStep[1]; i < u->seams.Count(); ++i) {
            // This list can grow during the loop as well, since applying a request may raise
            // further ones; hence the copy and the count read afresh each time.
            const TrnSeam s = u->seams[i];
            ASSERT(s.side < 4);
            TrnChunk* c = Loaded(t, s.x, s.y);
            TrnChunk* n = Loaded(t, i64(s.x) + kSideDx[s.side], i64(s.y) + kSideDy[s.side]);
            if (!c || !n)
                continue;
            if (!Pay(units, 5))
                return ran;
            ran = true;
            Ops().applyNeighbourRequests(c, t->chunksX, t->chunksY, n, s.side, &u->seams);
            // The neighbour is the one altered, so it is the one that needs new index lists and a
            // commit.
            AddDecimated(u, n);
            MarkChanged(t, n);
        }
        task->phase = 2;
    }
    ASSERT(task->phase == 2);
    for (u32& i = u->decimateStep[0]; i < u->decimated.Count(); ++i) {
        const TrnChunkXY e = u->decimated[i];
        TrnChunk* c = Loaded(t, e.x, e.y);
        if (!c)
            continue;
        // One unit per box plus 100, capped from 900 boxes on.
        if (!Pay(units, Min(1000, BoxCount(c) + 100)))
            return ran;
        ran = true;
        Ops().buildIndices(c);
    }
    u->toDecimate.Truncate(0);
    u->seams.Truncate(0);
    u->decimated.Truncate(0);
    // The cursors go back to zero together with the emptied lists; a stale one would make the next
    // decimation skip its first entries.
    for (u32& s : u->decimateStep)
        s = 0;
    TrnTaskPop(&t->tasks, TRN_TASK_DECIMATE);
    return true;
}

bool StepLight(TrnTerrain* t, u64* units) {
    if (!Pay(units, 1000))
        return false;
    const TrnTaskChunk* task = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_LIGHT));
    if (TrnChunk* c = Loaded(t, task->x, task->y)) {
        c->flags = (c->flags & ~TRN_CHUNK_LIGHT_QUEUED) | TRN_CHUNK_LIGHTING;
        const u32 x = task->x * TRN_CHUNK_CELLS, y = task->y * TRN_CHUNK_CELLS;
        // The area's end is exclusive, so the extra 1 takes in the points on the far edges, which
        // the next chunks share.
        TrnIntensityUpdate(t, {x, y, x + TRN_CHUNK_CELLS + 1, y + TRN_CHUNK_CELLS + 1});
        c->flags &= ~TRN_CHUNK_LIGHTING;
    }
    TrnTaskPop(&t->tasks, TRN_TASK_LIGHT);
    return true;
}

bool StepTexture(TrnTerrain* t, u64* units) {
    TrnTaskChunk* task = TrnTaskAsChunk(TrnTaskFirst(&t->tasks, TRN_TASK_TEXTURE));
    TrnChunk* c = Loaded(t, task->x, task->y);
    TrnTex* tex = &t->texture;
    if (task->phase == 0) {
        if (!c) {
            TrnTaskPop(&t->tasks, TRN_TASK_TEXTURE);
            return true;
        }
        // Remembers the class this texture is made for, as the chunk's distance class may change
        // while the later phases run.
        c->textureClass = c->distanceClass;
        // From queued to pending: a newer texture can now be queued behind this one, while
        // unloading knows there is half-made work to free.
        c->flags = (c->flags & ~TRN_CHUNK_TEXTURE_QUEUED) | TRN_CHUNK_TEXTURE_PENDING;
        Ops().orderCorners(tex, t, c);
        task->phase = 1;
        return true;
    }
    // Unloading drops a texture in the making.
    ASSERT(c && (c->flags & TRN_CHUNK_TEXTURE_PENDING));
    // Only the move from phase 0 to 1 happens here. Phases 1 to 4 are advanced by the steps
    // themselves, which get no task pointer and reach it through the terrain.
    switch (task->phase) {
    case 1:
        return Ops().shadowStep(tex, t, units);
    case 2:
        return Ops().lightStep(tex, t, units);
    case 3:
        return Ops().blendStep(tex, t, units);
    case 4:
        return Ops().mipStep(tex, t, units);
    case 5:
    {
        const auto finish = (c->flags & TRN_CHUNK_NEAR) ? Ops().finishHigh : Ops().finishLow;
        // On false the task stays in phase 5 and the finish is tried again.
        if (!finish(tex, t, units))
            return false;
    }
        MarkChanged(t, c);
        c->flags &= ~TRN_CHUNK_TEXTURE_PENDING;
        TrnTaskPop(&t->tasks, TRN_TASK_TEXTURE);
        return true;
    default:
        ASSERT_MSG(false, "texture task phase out of range");
        return false;
    }
}

bool RunStep(TrnTerrain* t, u32 kind, u64* units) {
    switch (kind) {
    case TRN_TASK_BUILD:
        return StepBuild(t, units);
    case TRN_TASK_PREDECIMATE:
        return StepPredecimate(t, units);
    case TRN_TASK_DECIMATE:
        return StepDecimate(t, units);
    case TRN_TASK_LIGHT:
        return StepLight(t, units);
    default:
        ASSERT(kind == TRN_TASK_TEXTURE);
        return StepTexture(t, units);
    }
}

// Drops a chunk from a list of chunks, keeping the others' order.
bool Unlist(TArray<TrnChunkXY>* list, u32 x, u32 y) {
    for (u32 i = 0; i < list->Count(); ++i)
        if ((*list)[i].x == x && (*list)[i].y == y) {
            list->Delete(i);
            return true;
        }
    return false;
}

// Undoes everything that refers to the chunk before its record is released: tasks, list entries
// and the neighbours' links. Expects that no decimation is under way, which UnloadArea sees to.
void UnloadChunk(TrnTerrain* t, u32 x, u32 y) {
    TrnChunk* c = TrnChunkTableGet(&t->chunks, x, y);
    if (!c)
        return;
    TrnTaskQueue* q = &t->tasks;
    // Started work comes first: its queued bit is already cleared and it holds shared buffers,
    // which must be freed along with the task at the head of the list.
    if (c->flags & TRN_CHUNK_BUILD_PHASE1) {
        const TrnTaskChunk* first = TrnTaskAsChunk(TrnTaskFirst(q, TRN_TASK_BUILD));
        ASSERT(first && first->x == x && first->y == y);
        TrnTaskPop(q, TRN_TASK_BUILD);
        c->flags &= ~TRN_CHUNK_BUILD_PHASE1;
        MemFree(t->update.nearVertices);
        t->update.nearVertices = nullptr;
    } else if (c->flags & TRN_CHUNK_TEXTURE_PENDING) {
        const TrnTaskChunk* first = TrnTaskAsChunk(TrnTaskFirst(q, TRN_TASK_TEXTURE));
        ASSERT(first && first->x == x && first->y == y);
        Ops().freePending(&t->texture);
        TrnTaskPop(q, TRN_TASK_TEXTURE);
        c->flags &= ~TRN_CHUNK_TEXTURE_PENDING;
    }
    // Every task of the chunk goes, also a relight queued without its bit.
    for (u32 kind : {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_LIGHT, TRN_TASK_TEXTURE})
        TrnTaskRemoveForChunk(q, kind, x, y);
    c->flags &= ~(TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_PREDECIMATE_QUEUED | TRN_CHUNK_LIGHT_QUEUED |
                  TRN_CHUNK_TEXTURE_QUEUED);
    if (c->flags & TRN_CHUNK_IN_CHANGED) {
        const bool listed = Unlist(&t->update.changed, x, y);
        ASSERT(listed);
        c->flags &= ~TRN_CHUNK_IN_CHANGED;
    }
    // Not decimating: a selection waiting for the next decimation.
    Unlist(&t->update.toDecimate, x, y);
    // Clears the way back from the four neighbours, both the pointer and the request bit for the
    // shared side; otherwise they would go on pointing at a released record.
    for (u32 j = 0; j < 4; ++j) {
        TrnChunk* n = Record(t, i64(x) + kSideDx[j], i64(y) + kSideDy[j]);
        if (!n)
            continue;
        if (n->neighbours[j ^ 1] == c)
            n->neighbours[j ^ 1] = nullptr;
        n->neighbourRequests &= u8(~(1 << (j ^ 1)));
    }
    // Must stay last, since the record is read and written up to here.
    TrnChunkTableRelease(&t->chunks, x, y);
}

void UnloadArea(TrnTerrain* t, const TrnArea& a) {
    if (Empty(a))
        return;
    CheckArea(t, a);
    TrnUpdate* u = &t->update;
    TrnTaskQueue* q = &t->tasks;
    // A decimation under way finishes first: its lists hold these chunks.
    if (q->total) {
        // Called for its side effect: it brings currentList up to date, which the next line reads.
        TrnTaskPeekKey(q);
        if (q->currentList == TRN_TASK_DECIMATE) {
            // With an unlimited budget no payment fails, so one call takes the decimation through
            // to its end and empties its lists.
            u64 units = kUnlimited;
            StepDecimate(t, &units);
        }
    }
    ASSERT(u->decimated.Count() == 0 && u->seams.Count() == 0);
    // Remembered grid positions inside the area are reset to -1, which stands for none.
    if (Inside(a, u->marker[0], u->marker[1]))
        u->marker[0] = u->marker[1] = -1;
    if (Inside(a, t->texture.orderChunk[0], t->texture.orderChunk[1]))
        t->texture.orderChunk[0] = t->texture.orderChunk[1] = -1;
    for (u32 y = a.y0; y < a.y1; ++y)
        for (u32 x = a.x0; x < a.x1; ++x)
            UnloadChunk(t, x, y);
}

// Gives the chunks within the radius, clipped to the grid. With radius 8, column 10 gives 2 to 19
// exclusive, 17 columns; column 3 gives 0 to 12. Far enough outside, both ends clamp to the same
// value and the window is empty. The 64-bit sums cannot overflow.
TrnArea WindowAround(const TrnTerrain* t, i32 vx, i32 vy) {
    const i64 r = t->update.radius;
    auto clamp = [](i64 v, u32 hi) { return u32(v < 0 ? 0 : v > hi ? hi : v); };
    return {clamp(vx - r, t->chunksX), clamp(vy - r, t->chunksY), clamp(vx + r + 1, t->chunksX),
            clamp(vy + r + 1, t->chunksY)};
}

void MoveWindow(TrnTerrain* t, i32 vx, i32 vy) {
    TrnArea now = WindowAround(t, vx, vy);
    // All empty windows become the same zeros, which is also the starting window, so moving about
    // outside the grid compares equal below and does nothing.
    if (Empty(now))
        now = {0, 0, 0, 0};
    const TrnArea old = TrnUpdateWindow(t);
    if (now.x0 == old.x0 && now.y0 == old.y0 && now.x1 == old.x1 && now.y1 == old.y1)
        return;
    // The part both windows share keeps its chunks. Moving from columns 2-19 to 3-20, ends
    // exclusive, leaves 3-19 alone, unloads column 2 and queues column 19.
    const TrnArea in = {Max(old.x0, now.x0), Max(old.y0, now.y0), Min(old.x1, now.x1), Min(old.y1, now.y1)};
    if (!Empty(in)) {
        // Columns outside the overlap over the whole height, then rows
        // outside it over the overlap's columns; a window moved by the
        // viewer has such strips on one side only.
        UnloadArea(t, {old.x0, old.y0, in.x0, old.y1});
        UnloadArea(t, {in.x1, old.y0, old.x1, old.y1});
        UnloadArea(t, {in.x0, old.y0, in.x1, in.y0});
        UnloadArea(t, {in.x0, in.y1, in.x1, old.y1});
        const TrnArea strips[4] = {{now.x0, now.y0, in.x0, now.y1},
                                   {in.x1, now.y0, now.x1, now.y1},
                                   {in.x0, now.y0, in.x1, in.y0},
                                   {in.x0, in.y1, in.x1, now.y1}};
        for (const TrnArea& s : strips)
            if (!Empty(s))
                QueueArea(t, s, 0);
    } else {
        UnloadArea(t, old);
        if (!Empty(now))
            QueueArea(t, now, 0);
    }
    u32* w = t->update.window;
    w[0] = now.x0;
    w[1] = now.y0;
    w[2] = now.x1;
    w[3] = now.y1;
}

// Whether a loaded chunk around the viewer's quarter of its chunk wants
// finer detail. Quarters counted from the grid's top-left corner; a viewer
// left of or above the grid has none.
bool NearDetail(const TrnTerrain* t, i32 cellX, i32 cellY) {
    if (cellX < 0 || cellY < 0)
        return false;
    static constexpr i32 kOffsets[4][4][2] = {{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
                                              {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
                                              {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
                                              {{1, 0}, {0, 1}, {1, 1}, {0, 0}}};
    // Picks the quarter from the lowest bits, then looks at the chunk itself and the three
    // touching that quarter. Cell (5, 2) is the right upper quarter of chunk (2, 1), so chunks (2,
    // 0), (3, 0), (3, 1) and (2, 1) are tested.
    const u32 q = u32(cellX & 1) + 2 * u32(cellY & 1);
    const i64 cx = cellX / 2, cy = cellY / 2;
    for (const auto& o : kOffsets[q]) {
        // Uses Record and not Loaded, so the build flag plays no part. Neighbours outside the grid
        // come back as null and are passed over.
        const TrnChunk* c = Record(t, cx + o[0], cy + o[1]);
        if (c && (c->flags & TRN_CHUNK_WANTS_DETAIL))
            return true;
    }
    return false;
}

}  // namespace

void TrnUpdateInit(TrnUpdate* u) {
    u->lastKey = 0;
    for (u32& w : u->window)
        w = 0;
    u->generation = 0;
    u->boost = TRN_BOOST_IDLE;
    u->speed = 3;
    u->marker[0] = u->marker[1] = -1;
    u->viewer[0] = -50000.0f;
    u->viewer[1] = 50000.0f;
    u->viewer[2] = 0;
    for (float& v : u->viewerTarget)
        v = 0;
    // The lowest i32 is out of FloorCell's reach, whose results stay within a billion either way,
    // so the first viewer position always counts as a move and sets up the window.
    u->viewerChunk[0] = u->viewerChunk[1] = i32(0x80000000u);
    u->viewerCell[0] = u->viewerCell[1] = i32(0x80000000u);
    u->flags = 0;
    for (u32& s : u->decimateStep)
        s = 0;
    u->changed.SetChunk(32);
    u->decimated.SetChunk(32);
    u->seams.SetChunk(21);
    u->toDecimate.SetChunk(32);
    u->nearVertices = nullptr;
    u->farChunk[0] = u->farChunk[1] = -1;
    u->radius = 8;  // 25000 units
}

void TrnUpdateFreeLists(TrnUpdate* u) {
    u->changed.Free();
    u->decimated.Free();
    u->seams.Free();
    u->toDecimate.Free();
    // A near build stopped between its phases still has vertices here. Clearing the pointer makes
    // a second call harmless for them.
    MemFree(u->nearVertices);
    u->nearVertices = nullptr;
}

// Passing null brings the default table back. The result is never the null stored inside, so a
// caller can hand it in again later to restore what was set. Only the pointer is kept, so the
// table must outlive its use.
const TrnChunkOps* TrnUpdateSetOps(const TrnChunkOps* ops) {
    const TrnChunkOps* old = g_ops ? g_ops : TrnChunkOpsDefault();
    g_ops = ops;
    return old;
}

const TrnChunkOps* TrnUpdateOps() {
    return &Ops();
}

TrnArea TrnUpdateWindow(const TrnTerrain* terrain) {
    const u32* w = terrain->update.window;
    return {w[0], w[1], w[2], w[3]};
}

void TrnUpdateSetViewer(TrnTerrain* terrain, const float position[3], const float target[3], u32 runNow) {
    ASSERT(terrain);
    ASSERT(terrain->kind == 0);
    TrnUpdate* u = &terrain->update;
    // Measured from the grid's left and top edges. The y axis is turned round: rows grow downward
    // while world y grows upward.
    const float dx = position[0] - terrain->bounds[0], dy = terrain->bounds[3] - position[1];
    const i32 cellX = FloorCell(dx / kCell), cellY = FloorCell(dy / kCell);

    if (NearDetail(terrain, cellX, cellY))
        u->flags |= TRN_UPDATE_NEAR_DETAIL;
    else
        u->flags &= ~TRN_UPDATE_NEAR_DETAIL;

    // Needs the previous viewer position, which is why the new one is stored only further down. A
    // move of more than 1536 units in one call counts as a jump.
    const float mx = position[0] - u->viewer[0], my = position[1] - u->viewer[1];
    const u32 boost = mx * mx + my * my > kJump2                  ? TRN_BOOST_JUMP
                      : (u->flags & TRN_UPDATE_NEAR_DETAIL) ? TRN_BOOST_NEAR
                                                                : TRN_BOOST_IDLE;
    // The last call did not run any tasks, so its boost was never used; keeping the larger one
    // stops a jump from being lost to a small move after it.
    if (u->flags & TRN_UPDATE_SKIPPED) {
        u->boost = Max(u->boost, boost);
        u->flags &= ~TRN_UPDATE_SKIPPED;
    } else {
        u->boost = boost;
    }
    if (!runNow)
        u->flags |= TRN_UPDATE_SKIPPED;

    if (cellX != u->viewerCell[0] || cellY != u->viewerCell[1]) {
        u->viewerCell[0] = cellX;
        u->viewerCell[1] = cellY;
        // Raised before the window moves, so that the tasks queued for it carry the new number.
        // Moving within one half-chunk cell changes nothing in the queue.
        ++u->generation;
        const i32 cx = FloorCell(dx / kChunk), cy = FloorCell(dy / kChunk);
        if (cx != u->viewerChunk[0] || cy != u->viewerChunk[1]) {
            u->viewerChunk[0] = cx;
            u->viewerChunk[1] = cy;
            MoveWindow(terrain, cx, cy);
        }
        u->flags |= TRN_UPDATE_MOVED;
    }
    // Stored before the run below, as the steps measure distance classes from this position.
    for (u32 i = 0; i < 3; ++i) {
        u->viewer[i] = position[i];
        u->viewerTarget[i] = target[i];
    }
    if (runNow)
        TrnUpdateRun(terrain, 0);
}

// Runs tasks for one frame, or for an explicit budget in thousands of units. Returns whether any
// step did work; false also covers a paused terrain, an empty queue and a budget too small for the
// next step.
bool TrnUpdateRun(TrnTerrain* terrain, u32 budget) {
    ASSERT(terrain && terrain->kind == 0);
    TrnUpdate* u = &terrain->update;
    TrnTaskQueue* q = &terrain->tasks;
    if (u->flags & TRN_UPDATE_PAUSED)
        return false;
    // Computed in 64 bits because the fastest load speed, 5000000, times 1000 is 5 billion and
    // would not fit in 32. The starting speed of 3 gives 3000 units, enough for at least one step
    // at the top price of 1000 shown in the build.
    u64 units = u64(budget ? budget : Max(u->speed, u->boost)) * 1000;
    // The boost of a jump lasts one frame; a near boost fades.
    if (u->boost == TRN_BOOST_JUMP)
        u->boost = TRN_BOOST_IDLE;
    else if (u->boost > TRN_BOOST_IDLE)
        --u->boost;
    if (q->total == 0 && (u->flags & TRN_UPDATE_MOVED))
        Reevaluate(terrain);
    if (q->total == 0)
        return false;

    bool ran = false;
    for (bool ok = true; ok && units > 0;) {
        const u32 key = TrnTaskPeekKey(q);
        // A new key marks the end of a batch: its changes are committed together before the next
        // batch starts. This is also where a move made while tasks were waiting is taken up.
        if (key != u->lastKey) {
            FlushChanged(terrain);
            u->lastKey = key;
            if (u->flags & TRN_UPDATE_MOVED) {
                Reevaluate(terrain);
                // Reevaluate may have added tasks, so the current list has to be found again.
                TrnTaskPeekKey(q);
            }
        }
        // Checked after the block above, since that can put tasks into a queue that had just run
        // empty.
        if (q->total == 0)
            break;
        ASSERT(q->currentList < TRN_TASK_KINDS);
        ok = RunStep(terrain, q->currentList, &units);
        ran = ran || ok;
    }
    if (q->total == 0) {
        // What the last tasks changed shows now, not at the next generation.
        FlushChanged(terrain);
        // Numbering starts over with the queue empty; the key is set to no key so that the next
        // batch is not taken for a continuation of this one.
        u->generation = 0;
        u->lastKey = kNoKey;
    }
    return ran;
}

// A single run with the flush budget, not a loop until the queue is empty. It does nothing while
// the terrain is paused.
void TrnFlushTasks(TrnTerrain* terrain) {
    if (terrain->tasks.total)
        TrnUpdateRun(terrain, TRN_FLUSH_BUDGET);
}

// Runs tasks until the chunk has been decimated or a run gets nothing done, which keeps the loop
// from spinning forever. After a jump it makes one run with the flush budget instead and ignores
// the given one.
void TrnRunUntilReady(TrnTerrain* terrain, TrnChunk* chunk, u32 budget) {
    ASSERT(terrain && terrain->kind == 0);
    ASSERT(chunk);
    TrnUpdate* u = &terrain->update;
    // The pause is lifted meanwhile, because a paused run returns false at once, and is put back
    // at the end if it was set.
    const u32 paused = u->flags & TRN_UPDATE_PAUSED;
    u->flags &= ~TRN_UPDATE_PAUSED;
    if (u->boost == TRN_BOOST_JUMP)
        TrnUpdateRun(terrain, TRN_FLUSH_BUDGET);
    else
        while ((chunk->flags & TRN_CHUNK_NOT_DECIMATED) && TrnUpdateRun(terrain, budget)) {
        }
    u->flags |= paused;
}

// The argument is the opposite of the name: nonzero resumes, zero pauses.
void TrnSetPaused(TrnTerrain* terrain, u32 running) {
    ASSERT(terrain);
    ASSERT(terrain->kind == 0);
    if (running)
        terrain->update.flags &= ~TRN_UPDATE_PAUSED;
    else
        terrain->update.flags |= TRN_UPDATE_PAUSED;
}

void TrnSetLoadSpeed(TrnTerrain* terrain, u32 mode) {
    ASSERT(terrain);
    ASSERT(terrain->kind == 0);
    ASSERT(mode <= 2);
    static constexpr u32 kSpeeds[3] = {3000, 5000, 5000000};
    terrain->update.speed = kSpeeds[mode];
}

void TrnRefreshArea(TrnTerrain* terrain, const TrnArea& area, u32 flags) {
    ++terrain->update.generation;
    RefreshArea(terrain, area, flags);
}

void TrnReloadArea(TrnTerrain* terrain, const TrnArea& area, u32 flags) {
    ++terrain->update.generation;
    // The heights may have changed under the grid kept for the last chunk.
    terrain->update.farChunk[0] = terrain->update.farChunk[1] = -1;
    QueueArea(terrain, area, flags);
    const TrnArea w = TrnUpdateWindow(terrain);
    if (area.x1 < w.x1) {
        // Up to two columns right of the area, clipped to the window: an area ending at column 10
        // in a window ending at 19 gives columns 10 and 11. Near chunks there are rebuilt, the
        // others only retextured.
        const TrnArea strip = {Max(area.x1, w.x0), Max(area.y0, w.y0), Min(area.x1 + 2, w.x1), Min(area.y1, w.y1)};
        if (!Empty(strip))
            RefreshArea(terrain, strip, 0x1);
    }
}

void TrnCollectDraw(TrnTerrain* terrain, const TrnVisGrid& visible, TArray<HandleRecord*>* out) {
    ASSERT(terrain);
    ASSERT(terrain->kind == 0);
    ASSERT(out);
    const TrnArea w = TrnUpdateWindow(terrain);
    if (Empty(w))
        return;
    // Room for two models per chunk of the window, the most the loop below can push.
    out->Reserve(2 * (w.x1 - w.x0) * (w.y1 - w.y0));
    const i64 vx = terrain->update.viewerChunk[0], vy = terrain->update.viewerChunk[1];
    for (u32 y = w.y0; y < w.y1; ++y) {
        // The grid is centred on the viewer's chunk at row and bit 8. With the viewer in row 20,
        // row 12 maps to 0 and row 28 to 16. Signed 64-bit values let rows before the grid come
        // out negative and be skipped.
        const i64 row = i64(y) - vy + 8;
        if (row < 0 || row >= visible.rowCount)
            continue;
        for (u32 x = w.x0; x < w.x1; ++x) {
            const i64 bit = i64(x) - vx + 8;
            // Chunks beyond the grid's 32 columns are not known to be visible.
            if (bit < 0 || bit >= 32 || !((visible.rows[row] >> bit) & 1))
                continue;
            TrnChunk* c = Loaded(terrain, x, y);
            if (!c)
                continue;
            Ops().buildDebugBorders(c, terrain);
            // The models are pushed without taking a reference here, so the list must not outlive
            // the chunks' hold on them.
            for (u32 slot : {TRN_GFX_MODEL, TRN_GFX_MODEL_SECOND})
                if (c->graphics[slot])
                    out->Push(c->graphics[slot]);
        }
    }
}
