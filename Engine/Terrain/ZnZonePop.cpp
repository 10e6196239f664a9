/*
 * Fills a grid cell with placed models or ground cover. ZnPopulateCell gathers the zones near the
 * cell and their layers of its level, Scatter tries fixed slots with random numbers seeded from
 * zone and cell, and MakeRecord turns each accepted spot into a record for the grid. Coarser
 * levels have to be filled before finer ones, because a finer spot is tested against the larger
 * records already there. ZnEnumerateAll drives the same path over the whole map and, through the
 * sink in ZnPop, lists placements instead of creating models.
 */
#include "Engine/Terrain/ZnZonePop.h"

#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQueryAlt.h"
#include "Engine/Terrain/TrnQueryBasic.h"
#include "Engine/Terrain/TrnQueryGeo.h"
#include "Engine/Terrain/ZnApi.h"

// Lower corners of the slots, as fractions of the cell. Each slot is a square 0.4 wide, and the
// squares do not overlap even across cells. Slot 0 reaches 0.2 into the next cell in y and slot 1
// reaches 0.2 into the next in x; LargerTooClose depends on those two indices, so the order
// matters.
const Vec2 ZN_CANDIDATE_POINTS[5] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

namespace {

constexpr float kTwoPi = 6.2831855f;
// Footprints wider than this are never asked about shade.
constexpr float kShadeRadius = 76.8f;
// The square of 1.73, compared with squared normal parts so that no root is needed: gentle ground
// leans at most about 30 degrees.
constexpr float kGentleSlope = 2.9929001f;
// The square of 0.577: downhill placement needs a lean of about 60 degrees or more.
constexpr float kSteepSlope = 0.332929f;
constexpr float kWellAbove = 120.0f;
constexpr float kBelowSlack = 16.0f;
constexpr u32 kCreateShaded = 0x40;
// Footprints beyond any level's cell are not scattered.
constexpr float kFootprintLimit = 1.0e5f;

// Indexed by row y, then column x, and wrapped at 16 both ways. The entries stay between 0 and 1,
// which the factors in ZnDensity count on.
const float kNoise[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f,
     0.4150f, 0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f,
     0.1507f, 0.7345f, 0.3134f, 0.9681f, 0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.4450f, 0.9774f, 0.4402f,
     0.0601f, 0.0001f, 0.8146f, 0.7065f, 0.2339f, 0.0603f, 0.6804f, 0.0047f},
    {0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.9130f, 0.7358f,
     0.7350f, 0.0031f, 0.4273f, 0.8366f, 0.6424f, 0.9750f, 0.7517f, 0.9394f},
    {0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f,
     0.6194f, 0.7753f, 0.0128f, 0.7540f, 0.8851f, 0.6702f, 0.0463f, 0.1983f},
    {0.2238f, 0.2691f, 0.7770f, 0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f,
     0.3750f, 0.1143f, 0.8891f, 0.9503f, 0.8275f, 0.7313f, 0.2632f, 0.0203f},
    {0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.7920f, 0.5244f, 0.1978f,
     0.2423f, 0.7357f, 0.9890f, 0.3080f, 0.8184f, 0.1633f, 0.6970f, 0.7214f},
    {0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.5370f, 0.9423f, 0.4055f,
     0.8440f, 0.8534f, 0.0535f, 0.1396f, 0.3668f, 0.9520f, 0.1516f, 0.5431f},
    {0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f,
     0.3350f, 0.7022f, 0.8385f, 0.0352f, 0.6659f, 0.4445f, 0.8046f, 0.5055f},
    {0.7220f, 0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f,
     0.1659f, 0.7909f, 0.9141f, 0.7990f, 0.5490f, 0.5227f, 0.2337f, 0.6504f},
    {0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.3080f, 0.3616f,
     0.6376f, 0.6362f, 0.6364f, 0.5782f, 0.9566f, 0.6150f, 0.7316f, 0.5220f},
    {0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f,
     0.2059f, 0.1462f, 0.1052f, 0.7022f, 0.7686f, 0.7614f, 0.0000f, 0.3824f},
    {0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f,
     0.6875f, 0.6340f, 0.7505f, 0.4118f, 0.4060f, 0.5276f, 0.5136f, 0.0039f},
    {0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f,
     0.7617f, 0.7378f, 0.5673f, 0.5659f, 0.6901f, 0.4698f, 0.0307f, 0.0386f},
    {0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.3850f,
     0.4412f, 0.8482f, 0.4455f, 0.3593f, 0.8469f, 0.3103f, 0.1348f, 0.7006f},
    {0.0170f, 0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f,
     0.2819f, 0.9838f, 0.5867f, 0.9075f, 0.8004f, 0.0873f, 0.6122f, 0.2420f},
};

// Can be null. ZnTerrainTest rejects every spot in that case, so MakeRecord, which runs after it,
// passes the pointer on unchecked.
const TrnTerrain* Terrain(const ZoneSet* zones) {
    return reinterpret_cast<const TrnTerrain*>(zones->terrain);
}

// Unit length by the table root; false for a zero (or broken) vector.
bool Unit(Vec3* v) {
    float len2 = v->x * v->x + v->y * v->y + v->z * v->z;
    // Written as a negation so that NaN fails too; v is then left as it was.
    if (!(len2 > 0) || !std::isfinite(len2))
        return false;
    // Replaces the squared length by its reciprocal root in place: a vector of length 2 goes from
    // 4 to about 0.5, the factor for each component.
    MathFastRsqrt(&len2);
    v->x *= len2;
    v->y *= len2;
    v->z *= len2;
    return true;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Level 2, x 3, y 5 gives 0x20305. Coordinates beyond a byte run into each other's bits, so
// different cells can share a key and FindChunk compares all three values.
u32 ChunkKey(u32 level, i32 x, i32 y) {
    return u32(y) ^ ((u32(x) ^ (level << 8)) << 8);
}

ZnPlacementChunk* FindChunk(ZnPop* pop, u32 level, i32 x, i32 y) {
    return pop->chunks.Find(ChunkKey(level, x, y), [&](const ZnPlacementChunk* c) {
        return c->level == level && c->x == x && c->y == y;
    });
}

// Forgets which cells have been listed. The chunks go back to the pool they came from, so this
// must happen while both the set and the pool are alive.
void FreeChunks(ZnPop* pop) {
    for (ZnPlacementChunk* c : pop->chunks) {
        pop->chunks.Remove(c);
        PoolFree(&pop->chunkPool, c);
    }
}

// Whether a record of a larger model keeps the disc (p, r) free.
bool Blocks(const ZnRecord& q, Vec2 p, float r) {
    // With a keepOut of 30 and r of 10, centres closer than 40 block; exactly 40 does not.
    const float keep = q.layer->keepOut + r;
    const float dx = p.x - q.position[0], dy = p.y - q.position[1];
    return keep * keep > dx * dx + dy * dy;
}

// Climbs from the cell to its parent at each coarser level, testing the parent's records and the
// one neighbouring slot that can hang over into this part of the parent.
bool LargerTooClose(ZoneSet* zones, Vec2 p, float r, u32 level, i32 bx, i32 by) {
    ZnGrid* grid = &zones->grid;
    for (u32 i = level + 1; i < ZN_LEVELS; ++i) {
        const i32 px = bx / 2, py = by / 2;
        ZnRecord* first = nullptr;
        u32 mask = 0;
        const u32 n = ZnGridReadCell(grid, i, px, py, &first, &mask);
        for (u32 k = 0; k < n; ++k)
            if (Blocks(first[k], p, r))
                return true;
        // Slot 0 of the parent's neighbour at y - 1 hangs over the parent's right half near its
        // low y edge, and slot 1 of the neighbour at x - 1 hangs over its left edge, mostly in the
        // low y half. The parity of bx and by picks the case, and the map limits keep the read
        // from leaving the map.
        const i32* map = grid->levels[i].mapRect;
        if ((bx & 1) && !(by & 1) && py > map[1]) {
            if (ZnGridReadCell(grid, i, px, py - 1, &first, &mask) && (mask & 1) && Blocks(first[0], p, r))
                return true;
        } else if (!(bx & 1) && !(by & 1) && px > map[0]) {
            if (ZnGridReadCell(grid, i, px - 1, py, &first, &mask) && (mask & 2) &&
                Blocks(first[(mask & 1) ? 1 : 0], p, r))
                return true;
        }
        // The parent is the child of the next step: column 13 goes to 6, then 3.
        bx = px;
        by = py;
    }
    return false;
}

// Clamped into [lo, hi] before the conversion.
u32 ClampCell(float v, u32 lo, u32 hi) {
    // The negation sends NaN to lo as well. Converting a negative or too large float straight to
    // u32 would be undefined.
    if (!(v > float(lo)))
        return lo;
    if (v >= float(hi))
        return hi;
    return u32(v);
}

// Draws the angle first and then, for a varied scale, one more number. The draws do not depend on
// the sink, so a listing reproduces the placements of normal play.
void MakeRecord(ZoneSet* zones, ZoneLayer* layer, u32 m, const ZnZone* zone, Vec2 p, Vec3 normal, bool shaded,
                bool dup, RandLcg* g, ZnRecord* rec) {
    // The index is stored in a byte of the record.
    ASSERT(m <= 255);
    const ZnPop* pop = &zones->pop;
    const ZnMapOps& ops = ZnMapGetOps();
    const u32 flags = layer->flags[m];
    *rec = {};
    float z = zone->altitude;
    if (!(flags & ZN_PLACE_AT_ALTITUDE)) {
        const float at[3] = {p.x, p.y, 0};
        z = 0;
        TrnQueryAltitude(Terrain(zones), at, &z, nullptr);
    }
    rec->position[0] = p.x;
    rec->position[1] = p.y;
    rec->position[2] = z;
    rec->level = u8(layer->level);
    rec->modelIndex = u8(m);
    rec->holdTime = ZN_HOLD_TIME;
    rec->opacity = 1;
    rec->layer = layer;
    rec->stamp = -1;
    rec->next = ZN_FREE_NONE;
    float scale = 1;
    float obstacle = 0;
    if (layer->level >= 1) {
        // While listing, no model is created; rec->model stays null and the calls on it below are
        // skipped.
        if (!pop->sink) {
            rec->model = ops.create(layer->names[m], rec->position, shaded ? kCreateShaded : 0);
            if (rec->model)
                ops.setLayer(rec->model, ZN_MODEL_LAYER);
        }
        // The angle is drawn even when the flags make ZnOrient ignore it, which keeps the later
        // draws in step.
        ZnOrient(zones, p, flags, RandLcgFloat(g) * kTwoPi, normal, rec->forward, rec->up);
        if (layer->scaleVariation != 0)
            scale = ZnScale(layer->scaleVariation, flags, g);
        // Gets the record itself, so position, level and layer have to be filled in by now.
        rec->opacity = ZnGridDistanceOpacity(&zones->grid, *rec);
        if (rec->model) {
            ops.setPlacement(rec->model, rec->position, rec->forward, rec->up);
            ops.setScale(rec->model, scale);
            ops.setImpostorDistance(rec->model, layer->modelDrawDistances[m]);
            ops.setOpacity(rec->model, u32(MathRoundToInt(rec->opacity * 255.0f)));
        }
        if (const ZoneModelInfo* info = layer->entries[m].model)
            obstacle = info->obstacleRadius;
    } else {
        ZnOrient(zones, p, flags, RandLcgFloat(g) * kTwoPi, normal, rec->forward, rec->up);
        const GroundCoverModelInfo* cover = layer->entries[m].cover;
        rec->cover = cover ? cover->index : 0;
    }
    // The grid still gets its record in these cases; only the list entry is left out. A dup cell
    // was listed on an earlier visit.
    if (!pop->sink || dup || (flags & ZN_PLACE_NOT_LISTED))
        return;
    const float radius = scale * obstacle;
    // Level 0 leaves obstacle at 0, so dropZero leaves out all ground cover along with models that
    // have no obstacle radius.
    if (pop->dropZero && radius == 0)
        return;
    ZnPlacement out;
    out.modelName = layer->names[m];
    out.position = {rec->position[0], rec->position[1], rec->position[2]};
    out.other = {rec->forward[0], rec->forward[1], rec->forward[2]};
    out.up = {rec->up[0], rec->up[1], rec->up[2]};
    out.collisionRadius = radius;
    out.scale = scale;
    pop->sink->Push(out);
}

// Candidates are tried in order and a slot taken by one is closed to the later ones, so earlier
// zones and layers win.
void Scatter(ZoneSet* zones, u32 level, i32 cx, i32 cy) {
    ZnPop* pop = &zones->pop;
    const float w = ZnLevelCell(level);
    const float x0 = float(cx) * w, y0 = float(cy) * w;
    // Looked up before this visit adds its own chunk, or every cell would count as already listed.
    const bool dup = pop->sink && FindChunk(pop, level, cx, cy);
    ZnRecord out[ZN_CELL_RECORDS];
    u32 n = 0, filled = 0;
    for (const ZnCandidate& c : pop->candidates) {
        ZnZone* zone = c.zone;
        ZoneLayer* layer = c.layer;
        const float r = layer->footprint;
        // The range form also turns away a NaN footprint.
        if (!layer->modelCount || !(r >= 0 && r <= kFootprintLimit))
            continue;
        RandLcg g;
        // The same zone, cell and level give the same seed, so a cell that is cleared and filled
        // again comes out alike. Cell (2, 3) at level 1 mixes 0x2301000 into the zone's seed.
        RandLcgSeed(&g, zone->seed ^ ((((((u32(cx) << 4) ^ u32(cy)) << 8) ^ level) << 12)));
        // The room for jitter once a margin of r is kept on both sides of the slot. For w = 192
        // and r = 10 it is 56.8, so offsets run from 10 to 66.8.
        const float j = 0.4f * w - 2 * r;
        const i32 nx = i32(zone->seed ^ u32(cx)), ny = i32(zone->seed ^ u32(cy));
        for (u32 k = 0; k < ZN_CELL_RECORDS; ++k) {
            if (filled & (1u << k))
                continue;
            const float v = ZnDensity(layer->distribution, nx, ny, &g);
            // For the noise distributions v is the same in all slots of a cell, so a value above 1
            // empties the whole cell for this layer.
            if (v > 1)
                continue;
            // A higher v means a better chance: v = 0.8 with density 0.5 passes about 40 percent
            // of the draws.
            if (RandLcgFloat(&g) > v * layer->density)
                continue;
            float ox, oy;
            if (layer->distribution == 4) {
                // No draw here: each spot sits at the far end of its jitter range, which gives a
                // regular pattern.
                ox = oy = r + j;
            } else {
                ox = r + RandLcgFloat(&g) * j;
                oy = r + RandLcgFloat(&g) * j;
            }
            const Vec2 p = {x0 + w * ZN_CANDIDATE_POINTS[k].x + ox, y0 + w * ZN_CANDIDATE_POINTS[k].y + oy};
            // The exact polygon test of the footprint is run only when the coarse code leaves the
            // cell in doubt.
            if (c.coverage != ZN_COVER_INSIDE && !ZnZoneDiscInside(&zones->store, zone, p, r))
                continue;
            if (level <= 3 && LargerTooClose(zones, p, r, level, cx, cy))
                continue;
            const float t = RandLcgFloat(&g);
            // The weights are running sums: with 0.2, 0.7, 1.0 a draw of 0.5 picks model 1. The
            // last model is the default in case the final sum falls short of the draw.
            u32 m = layer->modelCount - 1;
            for (u32 i = 0; i < layer->modelCount; ++i)
                if (t <= layer->weights[i]) {
                    m = i;
                    break;
                }
            Vec3 normal = {0, 0, 0};
            // Has to follow the choice of model, since the flags tested belong to that model.
            const u32 test = ZnTerrainTest(zones, p, r, zone->altitude, layer->flags[m], &normal);
            if (test & ZN_TERRAIN_REJECT)
                continue;
            // Comes before MakeRecord, which reads layer->entries[m], and is reached only by spots
            // that passed every test.
            ZnDefResolveModel(&zones->models, layer, m);
            MakeRecord(zones, layer, m, zone, p, normal, (test & ZN_TERRAIN_SHADED) != 0, dup, &g, &out[n]);
            ++n;
            filled |= 1u << k;
        }
    }
    // The cell is marked even when nothing was placed, so any later visit during the same listing
    // counts as a repeat.
    if (pop->sink && !dup) {
        auto* chunk = new (PoolAlloc(&pop->chunkPool, sizeof(ZnPlacementChunk), "IZones::CPlacementChunk"))
            ZnPlacementChunk();
        chunk->level = level;
        chunk->x = cx;
        chunk->y = cy;
        pop->chunks.Add(chunk, ChunkKey(level, cx, cy));
    }
    if (n)
        ZnGridStoreCell(&zones->grid, level, cx, cy, n, filled, out);
}

}  // namespace

void ZnPopInit(ZnPop* pop) {
    pop->candidates.SetChunk(21);
    pop->chunks.Initialize(offsetof(ZnPlacementChunk, node), 64);
    pop->sink = nullptr;
    pop->dropZero = 0;
}

void ZnPopFree(ZnPop* pop) {
    // Clearing the sink returns the chunks to the pool first; only then can the set and the pool's
    // memory go.
    ZnPopSetSink(pop, nullptr, 0);
    pop->candidates.Free();
    pop->zones.Free();
    pop->chunks.Destroy();
    PoolFreeAll(&pop->chunkPool);
}

void ZnPopSetSink(ZnPop* pop, TArray<ZnPlacement>* sink, u32 dropZero) {
    pop->sink = sink;
    pop->dropZero = dropZero;
    // Ending a listing also drops its visited cells, so the next one lists every cell again.
    if (!sink)
        FreeChunks(pop);
}

// Blends the four table entries around (x f, y f). For x = 3, y = 0, f = 0.5 the point lies
// halfway between 0.5044 and 0.0287, giving about 0.2666. The pattern repeats after 16 / f cells.
float ZnNoise(i32 x, i32 y, float f) {
    const float u = float(x) * f, v = float(y) * f;
    const float fi = std::floor(u), fj = std::floor(v);
    // Going through i64 and masking wraps negative lattice positions too: -1 becomes 15.
    const u32 i = u32(i64(fi)) & 15, j = u32(i64(fj)) & 15;
    const u32 i1 = (i + 1) & 15, j1 = (j + 1) & 15;
    const float a = kNoise[j][i], b = kNoise[j][i1], c = kNoise[j1][i], d = kNoise[j1][i1];
    const float top = a + (u - fi) * (b - a), bottom = c + (u - fi) * (d - c);
    return top + (v - fj) * (bottom - top);
}

// Scatter treats a result above 1 as nothing here, so the factors set how much ground stays bare:
// 2.0 clears noise above 0.5, 2.5 clears noise above 0.4.
float ZnDensity(u32 distribution, i32 x, i32 y, RandLcg* g) {
    switch (distribution) {
    case 0:
        // The only case that takes a number from g, which shifts the draws after it.
        return RandLcgFloat(g);
    case 1:
        return ZnNoise(x, y, 0.5f) + ZnNoise(x, y, 0.125f);
    case 2:
        return 2.0f * ZnNoise(x, y, 0.5f);
    case 3:
        return 2.5f * ZnNoise(x, y, 0.5f);
    case 4:
        return 1.0f;
    default:
        // Stored data: a distribution we do not know places nothing.
        return 2.0f;
    }
}

u32 ZnCellCoverage(const ZoneSet* zones, const ZnZone* zone, u32 level, i32 cx, i32 cy) {
    i64 x0, y0, span = 1;
    if (level >= 1) {
        // From level 1 up a cell spans a power of two of coverage cells: at level 3 the span is 4,
        // and cell 5 covers 20 to 23. The 64-bit type keeps the product from overflowing.
        span = i64(1) << (level - 1);
        x0 = i64(cx) * span;
        y0 = i64(cy) * span;
    } else {
        // Two level 0 cells share a coverage cell along each axis, so cell 7 reads coverage cell
        // 3.
        x0 = cx / 2;
        y0 = cy / 2;
    }
    const i32* r = zone->coverage;
    const i64 cx0 = x0 > r[0] ? x0 : r[0], cy0 = y0 > r[1] ? y0 : r[1];
    const i64 cx1 = x0 + span < r[2] ? x0 + span : r[2], cy1 = y0 + span < r[3] ? y0 + span : r[3];
    if (cx0 >= cx1 || cy0 >= cy1)
        return ZN_COVER_OUTSIDE;
    bool inside = false;
    for (i64 y = cy0; y < cy1; ++y)
        for (i64 x = cx0; x < cx1; ++x) {
            const u32 code = ZnZoneCoverageAt(&zones->store, zone, i32(x), i32(y));
            if (code == ZN_COVER_PARTLY)
                return ZN_COVER_PARTLY;
            inside = inside || code == ZN_COVER_INSIDE;
        }
    if (!inside)
        return ZN_COVER_OUTSIDE;
    // Something was clipped away, and that part lies outside the zone's rectangle, so the cell
    // cannot count as wholly inside.
    if (cx1 - cx0 < span || cy1 - cy0 < span)
        return ZN_COVER_PARTLY;
    return ZN_COVER_INSIDE;
}

u32 ZnTerrainTest(const ZoneSet* zones, Vec2 p, float r, float h, u32 flags, Vec3* normal) {
    const float* b = zones->bounds;
    // The upper edges are exclusive, and a NaN coordinate is rejected as well.
    if (!(p.x >= b[0] && p.y >= b[1] && p.x < b[2] && p.y < b[3]))
        return ZN_TERRAIN_REJECT;
    const TrnTerrain* t = Terrain(zones);
    if (!t)
        return ZN_TERRAIN_REJECT;
    // One 96-unit cell is added on the far side so that the exclusive end still takes in the
    // vertices beyond the disc. With the terrain starting at 0, p.x = 200 and r = 10 give columns
    // 1 to 3, at 96, 192 and 288. Rows count down from the top, so in y the extra cell goes on the
    // low side.
    const float fx0 = std::fmax(p.x - r, b[0]), fx1 = std::fmin(p.x + r + 96.0f, b[2]);
    const float fy0 = std::fmax(p.y - r - 96.0f, b[1]), fy1 = std::fmin(p.y + r, b[3]);
    const TileGridRect v = TrnQueryVertexBounds(t);
    const float tx0 = t->bounds[0], ty1 = t->bounds[3];
    const u32 c0 = ClampCell(std::floor((fx0 - tx0) / 96.0f), v.x0, v.x1);
    const u32 c1 = ClampCell(std::ceil((fx1 - tx0) / 96.0f), v.x0, v.x1);
    const u32 r0 = ClampCell(std::floor((ty1 - fy1) / 96.0f), v.y0, v.y1);
    const u32 r1 = ClampCell(std::ceil((ty1 - fy0) / 96.0f), v.y0, v.y1);
    // No vertex to test: the spot is accepted and normal keeps the caller's value. Scatter passes
    // zeros, which makes ZnOrient look the normal up itself.
    if (c0 >= c1 || r0 >= r1)
        return 0;
    for (u32 row = r0; row < r1; ++row)
        for (u32 col = c0; col < c1; ++col) {
            const u32 vertex[2] = {col, row};
            const u32 type = TrnMapGetTypeFlags(t, vertex);
            if ((type & ZN_TYPE_NO_PLACEMENT) && !(flags & ZN_PLACE_ON_BLOCKED))
                return ZN_TERRAIN_REJECT;
            if ((flags & ZN_PLACE_ONLY_MARKED) && !(type & ZN_TYPE_MARKED))
                return ZN_TERRAIN_REJECT;
        }
    // One failing vertex rejects the spot. For h = -500, ZN_PLACE_WELL_ABOVE needs values of -380
    // or more, the altitude and above flags need -500 or more, and the plain case needs -516 or
    // less.
    if (!(flags & ZN_PLACE_NO_HEIGHT_TEST)) {
        for (u32 row = r0; row < r1; ++row)
            for (u32 col = c0; col < c1; ++col) {
                const float s = TrnMapHeight(&t->map, col, row);
                bool reject;
                if (flags & ZN_PLACE_WELL_ABOVE)
                    reject = s < h + kWellAbove;
                else if (flags & (ZN_PLACE_AT_ALTITUDE | ZN_PLACE_ABOVE))
                    reject = s < h;
                else
                    reject = s > h - kBelowSlack;
                if (reject)
                    return ZN_TERRAIN_REJECT;
            }
    }
    float n[3];
    const float at[2] = {p.x, p.y};
    TrnQueryCellNormal(t, at, n);
    *normal = {n[0], n[1], n[2]};
    const float flat = n[0] * n[0] + n[1] * n[1], vertical = n[2] * n[2];
    // The gentle flag takes precedence over the downhill one. A normal of (0.6, 0, -0.8) has parts
    // 0.36 and 0.64; it fails here because 2.99 times 0.36 exceeds 0.64, and it is also too flat
    // for downhill.
    if (flags & ZN_PLACE_GENTLE) {
        if (vertical < kGentleSlope * flat)
            return ZN_TERRAIN_REJECT;
    } else if (flags & ZN_PLACE_ORIENT_DOWNHILL) {
        if (!(kSteepSlope * flat >= vertical))
            return ZN_TERRAIN_REJECT;
    }
    return r <= kShadeRadius && TrnQueryFullShade(t, at) ? ZN_TERRAIN_SHADED : 0;
}

void ZnOrient(const ZoneSet* zones, Vec2 p, u32 flags, float q, Vec3 n, float forward[3], float up[3]) {
    // A z of 0 stands for a normal not yet known. Without terrain, level ground with up at -z is
    // assumed.
    if (n.z == 0) {
        float cell[3] = {0, 0, -1};
        const float at[2] = {p.x, p.y};
        if (const TrnTerrain* t = Terrain(zones))
            TrnQueryCellNormal(t, at, cell);
        n = {cell[0], cell[1], cell[2]};
    }
    const float cq = std::cos(q), sq = std::sin(q);
    if (flags & ZN_PLACE_ORIENT_DOWNHILL) {
        // Faces along the horizontal part of the normal and stands upright, ignoring q. On level
        // ground there is no such direction, and the upright case at the end takes over.
        if (n.x != 0 || n.y != 0) {
            Vec3 f = {n.x, n.y, 0};
            Unit(&f);
            forward[0] = f.x;
            forward[1] = f.y;
            forward[2] = f.z;
            up[0] = 0;
            up[1] = 0;
            up[2] = -1;
            return;
        }
    } else if (flags & (ZN_PLACE_ORIENT_NORMAL | ZN_PLACE_ORIENT_MIXED)) {
        bool ok = true;
        if (!(flags & ZN_PLACE_ORIENT_NORMAL)) {
            // Leans only partly with the ground: 35 percent normal and 65 percent straight up, so
            // (0.6, 0, -0.8) becomes (0.21, 0, -0.93) before it is made unit length. With both
            // flags set the full normal is used.
            n = {0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
            ok = Unit(&n);
        }
        Vec3 d = Cross(n, {cq, sq, 0});
        // Fails when the heading is parallel to n or a vector has no length; the upright case then
        // applies.
        if (ok && Unit(&d)) {
            Vec3 e = Cross(d, n);
            Unit(&e);
            // The results take the y and z parts of e, d and n. Those three are perpendicular unit
            // vectors, so forward and up are too. Level ground with q = 0 gives forward (0, -1, 0)
            // and up (0, 0, -1).
            forward[0] = e.y;
            forward[1] = d.y;
            forward[2] = n.y;
            up[0] = e.z;
            up[1] = d.z;
            up[2] = n.z;
            return;
        }
    }
    up[0] = 0;
    up[1] = 0;
    up[2] = -1;
    // An angle of exactly 0 gives (0, 1, 0) here, not the (1, 0, 0) of its cosine and sine.
    forward[0] = q != 0 ? cq : 0.0f;
    forward[1] = q != 0 ? sq : 1.0f;
    forward[2] = 0;
}

// One draw either way. A variation of 0.3 gives 0.7 to 1.0 when only scaling down, else 0.7 to
// 1.3, rounded to steps of 0.004: 1.125 becomes 1.124.
float ZnScale(float variation, u32 flags, RandLcg* g) {
    const float t = (flags & ZN_PLACE_SCALE_DOWN) ? RandLcgFloat(g) : 2.0f * RandLcgFloat(g);
    return float(MathRoundToInt(((t - 1) * variation + 1) * 250.0f)) * 0.004f;
}

void ZnPopulateCell(ZoneSet* zones, u32 level, i32 cx, i32 cy) {
    ZnPop* pop = &zones->pop;
    // Both arrays are scratch space shared by all calls; they are emptied at the end, and a nested
    // call would trip this check.
    ASSERT(pop->candidates.Count() == 0 && pop->zones.Count() == 0);
    ZnZoneStore* store = &zones->store;
    if (!store->partitioned)
        return;
    const i32* map = zones->grid.levels[level].mapRect;
    // A cell of the coarsest level matches one partition cell, and each finer level halves it.
    // Partition rows count from the top of the map: with map[3] = 64 and a shift of 2, cy = 57
    // falls in row 1.
    const i32 shift = i32(ZN_LEVELS - 1 - level);
    const i32 column = (cx - map[0]) >> shift, row = (map[3] - cy - 1) >> shift;
    Partition* part = &store->partition;
    if (column < 0 || row < 0 || column >= i32(part->columns) || row >= i32(part->rows))
        return;
    const PartitionRange range = {u8(column), u8(row), u8(column + 1), u8(row + 1)};
    const u32 cells = PartitionGatherCells(part, range);
    for (u32 i = 0; i < cells; ++i)
        for (PartitionTag* tag : part->result[i]->tags)
            pop->zones.Push(static_cast<ZnZone*>(tag->member));
    for (ZnZone* zone : pop->zones) {
        if (!zone->def)
            continue;
        const u32 c = ZnCellCoverage(zones, zone, level, cx, cy);
        if (c == ZN_COVER_OUTSIDE)
            continue;
        // The order of pushing decides which layer gets a slot first in Scatter.
        for (u32 i = 0; i < zone->def->layerCount; ++i)
            if (zone->def->layers[i].level == level)
                pop->candidates.Push({zone, &zone->def->layers[i], c});
    }
    if (pop->candidates.Count())
        Scatter(zones, level, cx, cy);
    pop->candidates.SetCount(0);
    pop->zones.SetCount(0);
}

// Visits the map in tiles the size of the window of level first, filling and clearing the real
// grid for each, then puts the live windows back. Levels below first are neither touched nor
// listed.
void ZnEnumerateAll(ZoneSet* zones, u32 first, u32 dropZero, TArray<ZnPlacement>* out) {
    ASSERT(zones && out && first < ZN_LEVELS);
    ZnGrid* grid = &zones->grid;
    if (!grid->windows || !zones->store.partitioned)
        return;
    // Has to be set before any window is seated, or models would be created for the listing.
    ZnPopSetSink(&zones->pop, out, dropZero);
    i32 saved[ZN_LEVELS][4] = {};
    for (u32 level = ZN_LEVELS; level-- > first;) {
        // Saved before the clear, for the restore at the end.
        for (u32 i = 0; i < 4; ++i)
            saved[level][i] = grid->levels[level].window[i];
        ZnGridClearWindow(zones, level);
    }
    const ZnGridLevel& base = grid->levels[first];
    const i32* map = base.mapRect;
    for (i32 y = map[1]; y < map[3]; y += base.height)
        for (i32 x = map[0]; x < map[2]; x += base.width) {
            i32 rects[ZN_LEVELS][4];
            rects[first][0] = x;
            rects[first][1] = y;
            rects[first][2] = x + base.width < map[2] ? x + base.width : map[2];
            rects[first][3] = y + base.height < map[3] ? y + base.height : map[3];
            for (u32 level = first + 1; level < ZN_LEVELS; ++level) {
                const i32* f = rects[level - 1];
                const i32* m = grid->levels[level].mapRect;
                // Halves the finer rectangle and adds a cell on the low sides, where
                // LargerTooClose looks for overhanging slots: 8 to 16 becomes 3 to 8. Neighbouring
                // tiles therefore share coarse cells, which the chunks keep from being listed
                // twice.
                const i32 r[4] = {(f[0] >> 1) - 1, (f[1] >> 1) - 1, (f[2] + 1) >> 1, (f[3] + 1) >> 1};
                rects[level][0] = r[0] > m[0] ? r[0] : m[0];
                rects[level][1] = r[1] > m[1] ? r[1] : m[1];
                rects[level][2] = r[2] < m[2] ? r[2] : m[2];
                rects[level][3] = r[3] < m[3] ? r[3] : m[3];
            }
            // Coarsest first, so that larger records are in place when finer cells test against
            // them.
            for (u32 level = ZN_LEVELS; level-- > first;)
                ZnGridSeatWindow(zones, level, rects[level]);
            for (u32 level = ZN_LEVELS; level-- > first;)
                ZnGridClearWindow(zones, level);
        }
    // The sink goes before the windows return, so the restored cells create models again and add
    // nothing to out.
    ZnPopSetSink(&zones->pop, nullptr, 0);
    for (u32 level = ZN_LEVELS; level-- > first;)
        ZnGridSeatWindow(zones, level, saved[level]);
    grid->changed = 1;
}
