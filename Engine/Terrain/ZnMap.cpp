/*
 * Keeps a window of cells around the camera for each level and lists what is to be drawn from it.
 * ZnGridUpdateCamera moves the windows, freeing cells that leave and populating those that enter.
 * Records lie in shared stores, and a cell's slot packs their place. RebuildLists collects
 * pointers to the records of marked cells, and ZnGridGather walks them to update and fade the
 * models, while level 0 goes to the ground-cover blocks. Since the lists point into the stores, a
 * changed window requires a rebuild before they are read again.
 */
#include "Engine/Terrain/ZnMap.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/ZnApi.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kOccluderHeight = 36.0f;
constexpr float kFadeFloor = 0.2f;
constexpr float kClearWait = 0.5f;
// Both rates are opacity per unit of dt: the fall from 1 to kFadeFloor takes 0.8 / 2 = 0.4, the
// way back 0.8 / 4 = 0.2.
constexpr float kFallRate = 2.0f;
constexpr float kRiseRate = 4.0f;
constexpr float kStepFactors[4] = {1.0f, 1.01f, 0.99f, 1.005f};
constexpr u32 kUpdateKeepDetail = 0x2;
// Cell coordinates the grid works in stay far inside MathRoundToInt's range.
constexpr float kCellLimit = 1048576.0f;

const ZnMapOps kDefaults = {
    [](const char16_t*, const float*, u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32) {},
    [](HandleRecord*, const float*, const float*, const float*) {},
    [](HandleRecord*, float) {},
    [](HandleRecord*, float) {},
    [](HandleRecord*, u32) {},
    [](HandleRecord*, TArray<HandleRecord*>*, float, u32) {},
    [](HandleRecord* graphics, const float* origin, const float* direction, float* distance) {
        return GrModelIntersectRay(graphics, origin, direction, 0.0f, distance, 0);
    },
    // Before the map's first visibility query every cell counts as seen.
    [](u32 level, u32 column, u32 row) { return MapVisHasMasks() ? MapVisCellMarks(level, column, row) : 3u; },
    [](const float value[4]) {
        static u32 s_id = ~0u;
        if (!GrDeviceExists())
            return;
        // Registered on the first call that finds a device, then reused, as the id is static.
        if (s_id == ~0u)
            s_id = GrMatConstRegister1("znAfs");
        GrDeviceSetShaderConst(nullptr, s_id, value);
    },
    nullptr,
    [](u32 column, u32 row) -> HandleRecord* {
        return MapGetCurrent() ? MapGetTerrainLightTexture(column, row) : nullptr;
    },
};
const ZnMapOps* s_ops = &kDefaults;

// Map bounds to cells, rounded to the nearest. A quotient out of range, or NaN, gives 0 and never
// reaches MathRoundToInt.
i32 ToCells(float v, float cell) {
    const float c = v / cell;
    if (!(c >= -kCellLimit && c <= kCellLimit))
        return 0;
    return MathRoundToInt(c);
}

// The level-0 cell under a camera coordinate; far or broken values stop at
// the limit, where every window is clamped away anyway.
i32 FloorCell(float v) {
    const float c = v / 96.0f;
    if (c >= kCellLimit)
        return i32(kCellLimit);
    // Negated so that NaN stops here as well and is not handed to MathFloorToInt.
    if (!(c > -kCellLimit))
        return -i32(kCellLimit);
    return MathFloorToInt(c);
}

// Rectangles are x0, y0, x1, y1 with the upper edges left out: 0, 0, 4, 4 holds x = 3 but not x =
// 4.
bool Empty(const i32 r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

bool Inside(const i32 r[4], i32 x, i32 y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// The % operator keeps the sign of its left side: -2 % 8 is -2, and adding 8 gives the ring
// position 6.
i32 Wrap(i32 v, i32 n) {
    v %= n;
    return v < 0 ? v + n : v;
}

float DistanceXY(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    float d = dx * dx + dy * dy;
    if (d > 0)
        MathFastSqrt(&d);
    return d;
}

// The draw distance the distance fade starts from.
float FadeStart(const ZnRecord& r) {
    const ZoneLayer* layer = r.layer;
    const float model = layer->modelDrawDistances[r.modelIndex];
    return std::isfinite(model) && model > layer->drawDistance ? model : layer->drawDistance;
}

float Clamp01(float v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

// `skip` is the part that is filled already. It has to be left out, since ZnGridStoreCell accepts
// only an empty slot.
void FillRect(ZoneSet* zones, u32 level, const i32 r[4], const i32* skip) {
    for (i32 y = r[1]; y < r[3]; ++y)
        for (i32 x = r[0]; x < r[2]; ++x)
            if (!skip || !Inside(skip, x, y))
                ZnPopulateCell(zones, level, x, y);
}

// The level's window must still cover `r` when this runs: ZnGridFreeCell finds cells through the
// window and passes over those outside it, which would leave their records and handles behind.
void ClearRect(ZnGrid* grid, u32 level, const i32 r[4], const i32* keep) {
    for (i32 y = r[1]; y < r[3]; ++y)
        for (i32 x = r[0]; x < r[2]; ++x)
            if (!keep || !Inside(keep, x, y))
                ZnGridFreeCell(grid, level, x, y);
}

// Any empty rectangle is stored as four zeros, so ZnGridMoveWindow can recognise an unchanged
// empty window by comparing corners.
void SetWindow(ZnGridLevel& l, const i32 r[4]) {
    for (u32 i = 0; i < 4; ++i)
        l.window[i] = Empty(r) ? 0 : r[i];
}

void Clamped(const ZnGridLevel& l, const i32 in[4], i32 out[4]) {
    out[0] = in[0] > l.mapRect[0] ? in[0] : l.mapRect[0];
    out[1] = in[1] > l.mapRect[1] ? in[1] : l.mapRect[1];
    out[2] = in[2] < l.mapRect[2] ? in[2] : l.mapRect[2];
    out[3] = in[3] < l.mapRect[3] ? in[3] : l.mapRect[3];
    // A window larger than the ring would give two of its cells the same slot.
    ASSERT(Empty(out) || (out[2] - out[0] <= l.width && out[3] - out[1] <= l.height));
}

// Starts at level 1, because the lists hold only scattered models; ZnCoverRebuildLists does the
// same job for the ground cover.
void RebuildLists(ZoneSet* zones) {
    ZnGrid* grid = &zones->grid;
    grid->lists[0].SetCount(0);
    grid->lists[1].SetCount(0);
    for (u32 level = 1; level < ZN_LEVELS; ++level) {
        const ZnGridLevel& l = grid->levels[level];
        for (i32 y = l.window[1]; y < l.window[3]; ++y)
            for (i32 x = l.window[0]; x < l.window[2]; ++x) {
                ZnRecord* first = nullptr;
                u32 mask = 0;
                const u32 n = ZnGridReadCell(grid, level, x, y, &first, &mask);
                if (!n)
                    continue;
                // The query counts levels from 0 and rows from the high-y edge of the map: with
                // mapRect[3] = 8, y = 7 is row 0. Bit 0 of the marks puts the cell's records in
                // the first list and bit 1 in the second, so 3 puts them in both.
                const u32 marks = s_ops->cellMarks(level - 1, u32(x - l.mapRect[0]), u32(l.mapRect[3] - 1 - y));
                for (u32 pass = 0; pass < 2; ++pass)
                    if (marks & (1u << pass))
                        for (u32 k = 0; k < n; ++k)
                            grid->lists[pass].Push(first + k);
            }
    }
    ZnCoverRebuildLists(zones);
}

bool Overlaps(const i32 a[4], const i32 b[4]) {
    return !Empty(a) && !Empty(b) && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// Ground-cover blocks follow the level-0 window: those left outside go,
// those that gained or lost cells are built again (all of them after a
// refill).
void CoverWindowChanged(ZoneSet* zones, const i32 old[4], const i32 now[4], bool all) {
    ZnCover* cover = &zones->grid.cover;
    const i32 s = i32(ZN_COVER_BLOCK_CELLS);
    for (ZnCoverBlock& b : cover->blocks) {
        const i32 r[4] = {b.bx * s, b.by * s, b.bx * s + s, b.by * s + s};
        if (b.live && !Overlaps(r, now))
            ZnCoverDropBlock(cover, b.bx, b.by);
    }
    if (Empty(now))
        return;
    // Divides rounding down, also below zero: with 4 cells to a block, cell -5 gives -((5 + 3) /
    // 4) = -2. Plain division would give -1 and miss the first block.
    const i32 x0 = now[0] >= 0 ? now[0] / s : -((-now[0] + s - 1) / s);
    const i32 y0 = now[1] >= 0 ? now[1] / s : -((-now[1] + s - 1) / s);
    for (i32 by = y0; by * s < now[3]; ++by) {
        for (i32 bx = x0; bx * s < now[2]; ++bx) {
            const i32 r[4] = {bx * s, by * s, bx * s + s, by * s + s};
            i32 was[4], is[4];
            for (u32 i = 0; i < 4; ++i) {
                // Cuts the block to the old and the new window. If both cuts are equal, or both
                // empty, the block has neither gained nor lost a cell and can stay as built.
                was[i] = i < 2 ? std::max(r[i], old[i]) : std::min(r[i], old[i]);
                is[i] = i < 2 ? std::max(r[i], now[i]) : std::min(r[i], now[i]);
            }
            const bool same = (Empty(was) && Empty(is)) ||
                              (!Empty(was) && !Empty(is) && std::equal(was, was + 4, is));
            const bool touched = all || !same;
            if (touched)
                ZnCoverBuildBlock(zones, bx, by);
        }
    }
}

}  // namespace

// Only the pointer is kept, so the table must live as long as it is in use. Null brings the
// defaults back.
void ZnMapSetOps(const ZnMapOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const ZnMapOps& ZnMapGetOps() {
    return *s_ops;
}

void ZnGridInit(ZnGrid* grid, const float bounds[4], bool windows) {
    for (u32 level = 0; level < ZN_LEVELS; ++level) {
        ZnGridLevel& l = grid->levels[level];
        const float cell = ZnLevelCell(level);
        for (u32 i = 0; i < 4; ++i)
            l.mapRect[i] = ToCells(bounds[i], cell);
        // The ring is as wide as the largest window, which reaches one radius to either side of
        // its centre.
        l.width = l.height = 2 * ZN_LEVEL_RADIUS[level];
        if (windows) {
            l.slots.SetCount(u32(l.width * l.height));
            for (u32& s : l.slots)
                s = 0;
        }
    }
    for (TArray<ZnRecord>& store : grid->stores)
        store.SetChunk(ZN_RECORD_CHUNK);
    grid->windows = windows ? 1 : 0;
    // Outside the map until the first update.
    grid->camera[0] = 2 * bounds[0] - bounds[2];
    grid->camera[1] = 2 * bounds[3] - bounds[1];
    grid->camera[2] = 0;
}

void ZnGridFree(ZnGrid* grid) {
    ZnCoverFree(&grid->cover);
    for (u32 level = 0; level < ZN_LEVELS; ++level) {
        ZnGridLevel& l = grid->levels[level];
        // Has to come before the slots and stores are freed, as clearing the cells is what closes
        // the model handles in their records.
        if (grid->windows)
            ClearRect(grid, level, l.window, nullptr);
        l.slots.Free();
    }
    for (TArray<ZnRecord>& store : grid->stores)
        store.Free();
    grid->lists[0].Free();
    grid->lists[1].Free();
}

u32* ZnGridSlot(ZnGrid* grid, u32 level, i32 x, i32 y) {
    ASSERT(level < ZN_LEVELS);
    ZnGridLevel& l = grid->levels[level];
    if (!grid->windows || !Inside(l.window, x, y))
        return nullptr;
    // The slots form a ring in both directions, so cells keep their place while the window moves.
    // With width 8, ring start 6 and origin 10, x = 13 gives 6 + 3 = 9 and wraps to 1. Subtracting
    // once is enough, because both parts are smaller than the width.
    i32 u = l.ring[0] + x - l.origin[0], v = l.ring[1] + y - l.origin[1];
    if (u >= l.width)
        u -= l.width;
    if (v >= l.height)
        v -= l.height;
    ASSERT(u >= 0 && u < l.width && v >= 0 && v < l.height);
    return &l.slots[u32(u + l.width * v)];
}

// Each store holds blocks of one size only, stores[n - 1] those of n records, so a freed block
// fits the next cell with the same count. The slot packs count, mask and first index into 3, 5 and
// 24 bits: n = 3, mask 5 and index 100 give 0x65000064. As n is at least 1, a filled slot is never
// 0, which stands for an empty cell.
void ZnGridStoreCell(ZnGrid* grid, u32 level, i32 x, i32 y, u32 n, u32 mask, const ZnRecord* records) {
    ASSERT(n >= 1 && n <= ZN_CELL_RECORDS);
    u32* slot = ZnGridSlot(grid, level, x, y);
    ASSERT(slot && *slot == 0);
    TArray<ZnRecord>& store = grid->stores[n - 1];
    i32& head = grid->freeHead[n - 1];
    u32 at;
    if (head != ZN_FREE_NONE) {
        at = u32(head);
        // The first record of a free block links to the next free block.
        head = store[at].next;
    } else {
        at = store.Count();
        ASSERT(at + n <= 0xFFFFFFu);
        // Growing may move the store, after which pointers from ZnGridReadCell or in the draw
        // lists are no longer good.
        store.SetCount(at + n);
    }
    for (u32 k = 0; k < n; ++k) {
        store[at + k] = records[k];
        store[at + k].next = ZN_FREE_NONE;
    }
    *slot = n << 29 | (mask & 31) << 24 | at;
}

// Returns 0 with a null `first` for a cell that is empty or outside the window. The pointer leads
// into the store and should not be kept across a ZnGridStoreCell.
u32 ZnGridReadCell(ZnGrid* grid, u32 level, i32 x, i32 y, ZnRecord** first, u32* mask) {
    const u32* slot = ZnGridSlot(grid, level, x, y);
    *first = nullptr;
    *mask = 0;
    if (!slot || !*slot)
        return 0;
    const u32 n = ZnCellCount(*slot);
    ASSERT(n >= 1 && n <= ZN_CELL_RECORDS);
    *first = &grid->stores[n - 1][ZnCellFirst(*slot)];
    *mask = ZnCellMask(*slot);
    return n;
}

void ZnGridFreeCell(ZnGrid* grid, u32 level, i32 x, i32 y) {
    u32* slot = ZnGridSlot(grid, level, x, y);
    if (!slot || !*slot)
        return;
    const u32 n = ZnCellCount(*slot), at = ZnCellFirst(*slot);
    ASSERT(n >= 1 && n <= ZN_CELL_RECORDS);
    TArray<ZnRecord>& store = grid->stores[n - 1];
    for (u32 k = 0; k < n; ++k) {
        ZnRecord& r = store[at + k];
        // Handles are closed only for levels above 0; at level 0 the pointer is just cleared.
        if (r.level != 0)
            HandleCloseSafe(r.model);
        r.model = nullptr;
    }
    // The block goes to the head of its free list through its first record. The store itself does
    // not shrink.
    store[at].next = grid->freeHead[n - 1];
    grid->freeHead[n - 1] = i32(at);
    *slot = 0;
}

// Each link of a free list stands for a block of n records: 12 records in the store for n = 3 with
// two free blocks leave 12 - 6 = 6 live.
u32 ZnGridLiveRecords(const ZnGrid* grid) {
    u32 live = 0;
    for (u32 n = 1; n <= ZN_CELL_RECORDS; ++n) {
        const TArray<ZnRecord>& store = grid->stores[n - 1];
        u32 free = 0;
        for (i32 at = grid->freeHead[n - 1]; at != ZN_FREE_NONE; at = store[u32(at)].next)
            free += n;
        live += store.Count() - free;
    }
    return live;
}

float ZnGridDistanceOpacity(const ZnGrid* grid, const ZnRecord& r) {
    const float start = FadeStart(r), reach = ZnLevelReach(r.level);
    const float d = DistanceXY(grid->camera, r.position);
    // Tested before the start distance, so the division below is reached only with start < d <
    // reach and its divisor is above 0. With start 1000 and reach 2000, d = 1500 gives 0.5.
    if (d >= reach)
        return 0;
    if (d <= start)
        return 1;
    return Clamp01((reach - d) / (reach - start));
}

void ZnGridClearWindow(ZoneSet* zones, u32 level) {
    ZnGridLevel& l = zones->grid.levels[level];
    // Copied because SetWindow overwrites the corners, which the ground cover still needs to find
    // the blocks to drop.
    const i32 old[4] = {l.window[0], l.window[1], l.window[2], l.window[3]};
    ClearRect(&zones->grid, level, l.window, nullptr);
    const i32 none[4] = {};
    SetWindow(l, none);
    if (level == 0)
        CoverWindowChanged(zones, old, none, false);
}

// Empties the level and fills the new window from nothing. `rect` must not point at the level's
// own window, since that is zeroed before `rect` is read.
void ZnGridSeatWindow(ZoneSet* zones, u32 level, const i32 rect[4]) {
    ZnGridLevel& l = zones->grid.levels[level];
    ZnGridClearWindow(zones, level);
    i32 r[4];
    Clamped(l, rect, r);
    SetWindow(l, r);
    // Origin and ring start must be set before the fill, as ZnGridSlot uses them to place each new
    // cell.
    l.origin[0] = l.window[0];
    l.origin[1] = l.window[1];
    l.ring[0] = l.ring[1] = 0;
    FillRect(zones, level, l.window, nullptr);
    if (level == 0) {
        // No old window is given and `all` is set, because every cell was populated anew and
        // blocks built from the former ones cannot stay.
        const i32 none[4] = {};
        CoverWindowChanged(zones, none, l.window, true);
    }
}

void ZnGridMoveWindow(ZoneSet* zones, u32 level, i32 cx, i32 cy) {
    ZnGrid* grid = &zones->grid;
    ZnGridLevel& l = grid->levels[level];
    const i32 radius = ZN_LEVEL_RADIUS[level];
    const i32 want[4] = {cx - radius, cy - radius, cx + radius, cy + radius};
    i32 r[4];
    Clamped(l, want, r);
    // The same zeros that SetWindow stores, so the comparison with the old window also works when
    // both are empty.
    if (Empty(r))
        r[0] = r[1] = r[2] = r[3] = 0;
    const i32 old[4] = {l.window[0], l.window[1], l.window[2], l.window[3]};
    if (r[0] == old[0] && r[1] == old[1] && r[2] == old[2] && r[3] == old[3])
        return;
    const bool overlap = !Empty(old) && !Empty(r) && r[0] < old[2] && old[0] < r[2] && r[1] < old[3] &&
                         old[1] < r[3];
    if (!overlap) {
        ZnGridSeatWindow(zones, level, r);
        return;
    }
    // Cells of one level do not depend on each other: what leaves is freed
    // and what enters filled, in any order.
    ClearRect(grid, level, old, r);
    // Ring start and origin shift by the same amount, so a cell inside both windows keeps its
    // slot: a move by 3 in a ring of 8 takes the start from 6 to 1. The window changes between the
    // two steps on purpose, as freeing finds cells through the old one and filling through the new
    // one.
    l.ring[0] = Wrap(l.ring[0] + r[0] - old[0], l.width);
    l.ring[1] = Wrap(l.ring[1] + r[1] - old[1], l.height);
    l.origin[0] = r[0];
    l.origin[1] = r[1];
    SetWindow(l, r);
    FillRect(zones, level, r, old);
    if (level == 0)
        CoverWindowChanged(zones, old, r, false);
}

void ZnGridRefillAll(ZoneSet* zones) {
    if (!zones->grid.windows)
        return;
    for (u32 level = ZN_LEVELS; level-- > 0;) {
        const i32* w = zones->grid.levels[level].window;
        // Copied, since seating clears the window that `w` points to.
        const i32 r[4] = {w[0], w[1], w[2], w[3]};
        ZnGridSeatWindow(zones, level, r);
    }
    // The draw lists still point at the records just freed. The flag makes the next camera update
    // or gather rebuild them.
    zones->grid.changed = 1;
}

namespace {

// The view from the grid's camera and the draw lists rebuilt for it.
void Refresh(ZoneSet* zones) {
    ZnGrid* grid = &zones->grid;
    float d[3] = {grid->target[0] - grid->camera[0], grid->target[1] - grid->camera[1],
                  grid->target[2] - grid->camera[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // With the target on the camera the direction becomes zero instead of a division by 0.
    for (u32 i = 0; i < 3; ++i)
        grid->viewDir[i] = length > 0 ? d[i] / length : 0.0f;
    grid->targetDistance = length;
    RebuildLists(zones);
    grid->changed = 0;
}

}  // namespace

void ZnGridUpdateCamera(ZoneSet* zones, const float c[3], const float t[3]) {
    ZnGrid* grid = &zones->grid;
    if (!grid->windows)
        return;
    if (c[0] != grid->camera[0] || c[1] != grid->camera[1]) {
        i32 o[2], n[2];
        // The old cell has to be worked out before the camera is overwritten below.
        for (u32 i = 0; i < 2; ++i) {
            o[i] = FloorCell(grid->camera[i]);
            n[i] = FloorCell(c[i]);
        }
        for (u32 i = 0; i < 3; ++i)
            grid->camera[i] = c[i];
        grid->changed = 1;
        if (o[0] != n[0] || o[1] != n[1]) {
            const bool jump = std::abs(n[0] - o[0]) > 32 || std::abs(n[1] - o[1]) > 32;
            // A cell of a level spans 2 to the power of that level in level-0 cells, so a shift
            // finds it, rounding down for negatives as well: cell 37 lies in cell 18 of level 1
            // and cell 9 of level 2. A level moves when its own cell changes, or in any case after
            // a jump of over 32 cells.
            for (u32 level = ZN_LEVELS - 1; level >= 1; --level) {
                const i32 s = i32(level);
                if (jump || (o[0] >> s) != (n[0] >> s) || (o[1] >> s) != (n[1] >> s))
                    ZnGridMoveWindow(zones, level, n[0] >> s, n[1] >> s);
            }
            if (jump)
                ZnGridMoveWindow(zones, 0, n[0] & -4, n[1] & -4);
            else if (o[0] / 4 != n[0] / 4 || o[1] / 4 != n[1] / 4)
                ZnGridMoveWindow(zones, 0, n[0] / 4 * 4, n[1] / 4 * 4);
        }
    } else if (t[0] != grid->target[0] || t[1] != grid->target[1] || t[2] != grid->target[2]) {
        for (u32 i = 0; i < 3; ++i)
            grid->target[i] = t[i];
        grid->changed = 1;
    }
    if (grid->changed)
        Refresh(zones);
}

// Sets the opacity of one model and returns whether it changed. `appended` holds the handles that
// the model's update has just added to the draw list; without them it cannot count as blocking the
// view.
bool ZnGridOcclusionFade(ZoneSet* zones, ZnRecord* r, u32 count, HandleRecord* const* appended, float dt) {
    ASSERT(r->level >= 1 && r->level < ZN_LEVELS);
    const ZnGrid* grid = &zones->grid;
    const ZoneLayer* layer = r->layer;
    const float start = FadeStart(*r), reach = ZnLevelReach(r->level);
    const float d = DistanceXY(grid->camera, r->position);
    const float before = r->opacity;
    // Past the start distance the distance alone decides, and the hold time is left as it is.
    if (d > start) {
        r->opacity = Clamp01((reach - d) / (reach - start));
    } else if (r->level == 1) {
        r->opacity = 1;
    } else {
        const ZoneModelInfo* info = layer->entries[r->modelIndex].model;
        // The cheap tests come first; the ray is cast only for tall models that pass them and the
        // circle test below.
        bool occluding = count > 0 && zones->fadeEnabled && info && !info->neverFade &&
                         info->height > kOccluderHeight;
        if (occluding) {
            const Circle circle = {{r->position[0], r->position[1]}, layer->footprint};
            const Vec2 from = {grid->camera[0], grid->camera[1]};
            // Seen from above, the line from camera to target must touch a circle of the layer's
            // footprint around the model. A camera straight above its target gives no line and so
            // no occlusion.
            const Vec2 along = {grid->target[0] - grid->camera[0], grid->target[1] - grid->camera[1]};
            float t0, t1;
            occluding = (along.x != 0 || along.y != 0) && MathSegmentCircleTouch2d(circle, from, along, &t0, &t1);
        }
        if (occluding) {
            bool hit = false;
            for (u32 k = 0; k < count && !hit; ++k) {
                // The ray ends at the target, so a model behind it does not count. Set afresh for
                // each handle, because the call gets a pointer to it and may change it.
                float reachLeft = grid->targetDistance;
                hit = s_ops->intersectRay(appended[k], grid->camera, grid->viewDir, &reachLeft) != 0;
            }
            occluding = hit;
        }
        // The hold time delays both directions. While the model blocks the view it runs down to 0
        // before the opacity falls; once the view is clear it must climb to kClearWait before the
        // opacity rises, and it is set to ZN_HOLD_TIME when the opacity is back at 1.
        if (occluding) {
            if (r->holdTime != 0)
                r->holdTime = r->holdTime - dt > 0 ? r->holdTime - dt : 0;
            else if (r->opacity > kFadeFloor)
                r->opacity = r->opacity - kFallRate * dt > kFadeFloor ? r->opacity - kFallRate * dt : kFadeFloor;
        } else if (r->holdTime < kClearWait) {
            r->holdTime = r->holdTime + dt < kClearWait ? r->holdTime + dt : kClearWait;
        } else if (r->opacity < 1) {
            r->opacity += kRiseRate * dt;
            if (r->opacity >= 1) {
                r->opacity = 1;
                r->holdTime = ZN_HOLD_TIME;
            }
        }
    }
    ASSERT(r->opacity >= 0 && r->opacity <= 1);
    if (r->opacity == before)
        return false;
    // Called only on a change, with the opacity scaled to 0..255: the floor of 0.2 is sent as 51.
    s_ops->setOpacity(r->model, u32(MathRoundToInt(r->opacity * 255.0f)));
    return true;
}

void ZnGridGather(ZoneSet* zones, u32 pass, float dt, float swayRate, i32 stamp, TArray<HandleRecord*>* list) {
    ZnGrid* grid = &zones->grid;
    ASSERT(pass < 2 && list);
    // A listing of the whole map (or an import) since the camera update
    // refilled the windows: their lists are rebuilt for the same camera.
    if (grid->changed && grid->windows)
        Refresh(zones);
    // Picks where the step factors begin, so that neighbours in the list do not animate in exact
    // step. Stamp 5 starts at 6 & 3 = 2, which gives 0.99, then 1.005, 1 and 1.01.
    u32 cycle = (u32(stamp) & 0xFF) + 1;
    for (ZnRecord* r : grid->lists[pass]) {
        if (!r->model)
            continue;
        if (pass == 0) {
            // Compares squares, which spares a root for each record.
            const float dx = r->position[0] - grid->camera[0], dy = r->position[1] - grid->camera[1];
            const float reach = ZnLevelReach(r->level);
            if (dx * dx + dy * dy >= reach * reach)
                continue;
        }
        // A record that was already updated under this stamp, as happens when it is in both lists,
        // gets a step of 0 and does not advance twice. The cycle then stays where it is.
        const float step = r->stamp == stamp ? 0.0f : dt * kStepFactors[cycle++ & 3];
        // Marks where this model's handles begin in `list`. The list's pointer is read only after
        // the update, which may have made it grow and move.
        const u32 from = list->Count();
        s_ops->update(r->model, list, step, pass == 1 ? kUpdateKeepDetail : 0);
        if (pass == 0)
            ZnGridOcclusionFade(zones, r, list->Count() - from, list->Ptr() + from, dt);
        r->stamp = stamp;
    }
    ZnCoverGather(zones, pass, list);
    // Kept below one full turn, so the phase does not lose precision as time adds up.
    grid->swayPhase = std::fmod(dt * swayRate + grid->swayPhase, kTwoPi);
    const float sway[4] = {16.0f, 0.2f, 0.0f, grid->swayPhase};
    s_ops->setSway(sway);
}
