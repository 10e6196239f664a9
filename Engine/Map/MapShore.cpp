/*
 * Keeps animated shoreline models for a window of map cells around the camera. Chains of points
 * are read by ShoresImport; ShoresUpdate then moves the window when the camera enters another
 * cell, reusing the cells both windows share, and sets the phase of the waves.
 * ShoresCollectVisible hands out the models the visibility mask lets through, and nothing before
 * the first update. The slot of a cell depends on the origin, so origin, window and cell array
 * must change together. Colours from ShoresSetLight reach the models with the next update.
 */
#include "Engine/Map/MapShore.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MsChunk.h"

namespace {

constexpr u32 kSized = 2;
constexpr float kPi = 3.14159265358979323846f;
constexpr u32 kVisLevel = 4;
constexpr i32 kVisCentre = 8;
// The pattern is 17 cells on a side with the camera's cell at index 8, leaving 8 on either side.
constexpr i32 kVisSide = 17;
constexpr float kVisStep = 96.0f;
constexpr i32 kVisStepsPerCell = 32;

// Ends are exclusive, so equal ends hold no cell; inverted windows count as empty too.
bool Empty(const ShoreWindow& w) {
    return w.x0 >= w.x1 || w.y0 >= w.y1;
}

bool Contains(const ShoreWindow& w, i32 x, i32 y) {
    return x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
}

// Windows that merely touch, such as 0 to 4 and 4 to 8, share no cell and do not overlap.
bool Overlap(const ShoreWindow& a, const ShoreWindow& b) {
    return !Empty(a) && !Empty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Takes map cell coordinates, not slots: with the origin at (10, 20), cell (12, 21) is column 2 of
// row 1 in the array.
ShoreCell& CellAt(MapShores* s, i32 x, i32 y) {
    const i32 cx = x - s->originX, cy = y - s->originY;
    ASSERT(cx >= 0 && cx < i32(SHORE_CELLS_SIDE) && cy >= 0 && cy < i32(SHORE_CELLS_SIDE));
    return s->cells[u32(cx) + u32(cy) * SHORE_CELLS_SIDE];
}

// Floors a cell coordinate; the map's rectangle is outside data.
i32 FloorCell(float v) {
    const float f = std::floor(v);
    // Converting a float outside the range of i32 is undefined, so NaN and huge values become cell
    // 0.
    return f >= -1073741824.0f && f <= 1073741824.0f ? i32(f) : 0;
}

i32 CellOf(float v, float origin) {
    return FloorCell((v - origin) / SHORE_CELL_SIZE);
}

i32 GridCells(float extent) {
    // Rounds, so an extent of 2.6 cells counts as 3. An absurd extent gives 0, which leaves every
    // window empty.
    const float n = std::round(extent / SHORE_CELL_SIZE);
    return n > 0 && n < 65536 ? i32(n) : 0;
}

// The chain was made with placement new, so its destructor is run by hand before the memory goes
// back. The texture name is the chain's own copy.
void FreeChain(ShoreChain* c) {
    MemFree(c->texture);
    c->points.Free();
    c->~ShoreChain();
    MemFree(c);
}

// Import

bool ReadChain(BufCursor* in, const TArray<const char16_t*>& names, MapShores* s) {
    // The data holds the record, then the points, then the texture index. Everything is checked
    // before the chain is allocated, so a failure has nothing to free.
    ShoreChainRecord r;
    if (!in->Read(&r))
        return false;
    // Negated so that a NaN opacity fails as well.
    if (!(r.opacity >= 0.0f && r.opacity <= 1.0f)) {
        MapLogPrintf(2, u"Shores: a chain's opacity lies outside 0 to 1");
        return false;
    }
    // Multiplied in 64 bits, so a huge point count cannot wrap to a small size and slip past Take.
    const u64 bytes = u64(r.pointCount) * sizeof(ShorePoint);
    const u8* points = in->Take(bytes);
    u32 texture;
    if (!points || !in->Read(&texture))
        return false;
    if (texture >= names.Count()) {
        MapLogPrintf(2, u"Shores: texture %u beyond the %u names", texture, names.Count());
        return false;
    }
    auto* c = new (MEMALLOC(sizeof(ShoreChain), MEM_FLAG_ZERO)) ShoreChain;
    c->frequency = r.frequency;
    c->height = r.height;
    c->closed = r.flags & SHORE_FLAG_CLOSED;
    c->opacity = r.opacity;
    // The name list points into the importer's input, so the chain keeps a copy.
    c->texture = StrDupW(names[texture]);
    c->points.SetCount(r.pointCount);
    if (r.pointCount)
        MemCopy(c->points.Ptr(), points, bytes);
    // The box grows from the first point, which a chain without points does not have.
    if (r.pointCount) {
        c->box[0] = c->box[2] = c->points[0].x;
        c->box[1] = c->box[3] = c->points[0].y;
        for (const ShorePoint& p : c->points) {
            c->box[0] = std::min(c->box[0], p.x);
            c->box[1] = std::min(c->box[1], p.y);
            c->box[2] = std::max(c->box[2], p.x);
            c->box[3] = std::max(c->box[3], p.y);
        }
    }
    s->chains.Push(c);
    return true;
}

// Waves

void SetWave(HandleRecord* model, u32 part, float u, float phase, const u8 colour[3]) {
    float offset, alpha;
    ShoreWave(phase, &offset, &alpha);
    // The shift is built on a pushed identity so that the caller's texture transform is back in
    // place after the pop.
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    const float shift[3] = {u, offset, 0};
    GrTransTranslate(GR_TRANS_TEXTURE, shift);
    GrModelSetTextureTransform(model, part);
    GrTransPop(GR_TRANS_TEXTURE, 1);
    const float a = alpha * 255.0f;
    // The test for above 0 comes before the cast because a negative or NaN value has no valid u32.
    // An alpha of 0.9 becomes 229.
    const u32 byte = a > 0 ? u32(std::floor(std::min(a, 255.0f))) : 0;
    // Alpha is the top byte and colour[0] the lowest: alpha 229 with colour {255, 128, 0} gives
    // 0xE50080FF.
    const u32 word = byte << 24 | u32(colour[2]) << 16 | u32(colour[1]) << 8 | colour[0];
    GrModelSetPartColor(model, part, &word);
}

float Fract(float x) {
    return x - std::floor(x);
}

void Animate(MapShores* s, float waterLevel) {
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    // z grows downwards, so a level of -30 raises the models by 30, while a positive level leaves
    // them at 0.
    const float lift[3] = {0, 0, std::min(waterLevel, 0.0f)};
    GrTransTranslate(GR_TRANS_WORLD, lift);
    for (ShoreCell& cell : s->cells) {
        // modelA marks a built cell; modelB is expected to exist along with it.
        if (!cell.modelA)
            continue;
        GrModelSetTransform(cell.modelA, 0);
        GrModelSetTransform(cell.modelB, 0);
        for (u32 i = 0; i < cell.parts; ++i) {
            const float p = cell.periods[i];
            // The second model runs half a period apart from the first: with period 4 at time 1
            // the phases are 0.25 and 0.75. A period of 0 holds both at 0.5 instead of dividing by
            // it.
            const float a = p == 0 ? 0.5f : Fract(s->time / p);
            const float b = p == 0 ? 0.5f : Fract((p * 0.5f + s->time) / p);
            SetWave(cell.modelA, i, 0, a, s->colour);
            SetWave(cell.modelB, i, -0.65f, b, s->colour);
        }
    }
    GrTransPop(GR_TRANS_WORLD, 1);
}

// Window

void ReleaseWindow(MapShores* s, const ShoreWindow& w, const ShoreWindow* keep) {
    // Finds cells through the current origin, so it has to run before the origin is changed.
    for (i32 y = w.y0; y < w.y1; ++y)
        for (i32 x = w.x0; x < w.x1; ++x)
            if (!keep || !Contains(*keep, x, y))
                ShoreCellRelease(&CellAt(s, x, y));
}

void BuildWindow(MapShores* s, const ShoreWindow& w, const ShoreWindow* built) {
    // Needs the new origin in place. Cells inside `built` are skipped because they were carried
    // over.
    for (i32 y = w.y0; y < w.y1; ++y)
        for (i32 x = w.x0; x < w.x1; ++x)
            if (!built || !Contains(*built, x, y))
                ShoreCellBuild(s, &CellAt(s, x, y), x, y);
}

// Kept cells move to their places under the new origin; the rest are empty.
void Scroll(MapShores* s, const ShoreWindow& kept, i32 originX, i32 originY) {
    // A separate array, because old and new slots overlap. When the origin goes from 10 to 12,
    // cell 13 moves from slot column 3 to 1.
    ShoreCell moved[SHORE_CELLS] = {};
    for (i32 y = kept.y0; y < kept.y1; ++y) {
        for (i32 x = kept.x0; x < kept.x1; ++x) {
            ShoreCell& from = CellAt(s, x, y);
            const i32 cx = x - originX, cy = y - originY;
            ASSERT(cx >= 0 && cx < i32(SHORE_CELLS_SIDE) && cy >= 0 && cy < i32(SHORE_CELLS_SIDE));
            moved[u32(cx) + u32(cy) * SHORE_CELLS_SIDE] = from;
            // Clearing the source hands its models over, so that no two slots own the same ones.
            from = {};
        }
    }
    // The copy below overwrites every slot, so a cell that still owned something would be lost.
    // ReleaseWindow must have emptied the others first.
    for (const ShoreCell& c : s->cells)
        ASSERT(!c.modelA && !c.periods);
    MemCopy(s->cells, moved, sizeof(moved));
    s->originX = originX;
    s->originY = originY;
}

void MoveWindow(MapShores* s, i32 cx, i32 cy) {
    const ShoreWindow old = s->window;
    // Reaches from the camera's cell less the reach up to, but not including, the cell plus the
    // reach, cut to the grid.
    ShoreWindow w = {std::max(cx - SHORE_WINDOW_REACH, 0), std::max(cy - SHORE_WINDOW_REACH, 0),
                     std::min(cx + SHORE_WINDOW_REACH, s->gridWidth), std::min(cy + SHORE_WINDOW_REACH, s->gridHeight)};
    if (Empty(w))
        w = {0, 0, 0, 0};
    if (Overlap(old, w)) {
        // The order is fixed: release under the old origin, shift what both windows share, then
        // build only what is new.
        ReleaseWindow(s, old, &w);
        const ShoreWindow kept = {std::max(old.x0, w.x0), std::max(old.y0, w.y0), std::min(old.x1, w.x1),
                                  std::min(old.y1, w.y1)};
        Scroll(s, kept, w.x0, w.y0);
        s->window = w;
        BuildWindow(s, w, &old);
    } else {
        ReleaseWindow(s, old, nullptr);
        s->originX = w.x0;
        s->originY = w.y0;
        s->window = w;
        BuildWindow(s, w, nullptr);
    }
}

}  // namespace

// Takes a phase from 0 to 1. The halves meet at 0.5 with offset 0.0625 and alpha 0.9. The wave
// starts at offset -1 and alpha 0.5, and at 1 it has faded to alpha 0.
void ShoreWave(float t, float* offset, float* alpha) {
    if (t < 0.5f) {
        *offset = std::sin(t * kPi) * 1.0625f - 1.0f;
        *alpha = 0.4f * std::pow(2.0f * t, 8.0f) + 0.5f;
    } else {
        *offset = std::cos((t - 0.5f) * kPi * 0.5f) * 1.0625f - 1.0f;
        *alpha = std::cos((t - 0.5f) * kPi) * 0.9f;
    }
}

MapShores* ShoresCreate(const MapRect& bounds) {
    auto* s = new (MEMALLOC(sizeof(MapShores), MEM_FLAG_ZERO)) MapShores;
    s->chains.SetChunk(64);
    s->cellChains.SetChunk(64);
    s->drawList.SetChunk(64);
    s->bounds[0] = bounds.x0;
    s->bounds[1] = bounds.y0;
    s->bounds[2] = bounds.x1;
    s->bounds[3] = bounds.y1;
    s->gridWidth = GridCells(bounds.x1 - bounds.x0);
    s->gridHeight = GridCells(bounds.y1 - bounds.y0);
    s->colour[0] = s->colour[1] = s->colour[2] = 255;
    s->materialMode = SHORE_MATERIAL_TRY;
    return s;
}

MapShores* ShoresImport(const MapRect& bounds, u32 size, const u8* data, const char16_t* names) {
    if (size && !data)
        return nullptr;
    MapShores* s = ShoresCreate(bounds);
    TArray<const char16_t*> list;
    list.SetChunk(64);
    // The names lie one after another, each with its terminator, and an empty one ends the list.
    for (const char16_t* n = names; n && *n; n += StrLenW(n) + 1)
        list.Push(n);
    BufCursor in(data, data ? size : 0);
    ShoreHeader h;
    bool ok = in.Read(&h) && h.magic == SHORE_MAGIC && h.version == SHORE_VERSION;
    for (u32 i = 0; ok && i < h.chainCount; ++i)
        ok = ReadChain(&in, list, s);
    if (ok) {
        // An end tag must follow the last chain, or the whole import is refused.
        const u8* cursor = in.Current();
        u32 bodySize = 0;
        ok = MsChunkRead(kSized, &cursor, cursor + in.Left(), SHORE_TAG_END, &bodySize);
    }
    if (!ok) {
        MapLogPrintf(2, u"Shores: the shore component is damaged");
        // Also frees the chains read before the failure.
        ShoresDestroy(s);
        return nullptr;
    }
    return s;
}

void ShoresDestroy(MapShores* s) {
    if (!s)
        return;
    for (ShoreCell& cell : s->cells)
        ShoreCellRelease(&cell);
    for (ShoreChain* c : s->chains)
        FreeChain(c);
    s->chains.Free();
    s->~MapShores();
    MemFree(s);
}

void ShoresUpdate(MapShores* s, const float camera[3], float seconds, float waterLevel) {
    ASSERT(s && camera);
    // fmin and fmax pass over a NaN, so a NaN camera lands on the upper bound rather than
    // spreading into the cell numbers.
    const float x = std::fmax(std::fmin(camera[0], s->bounds[2]), s->bounds[0]);
    const float y = std::fmax(std::fmin(camera[1], s->bounds[3]), s->bounds[1]);
    if (!s->placed || x != s->camera[0] || y != s->camera[1]) {
        // The old cell has to be worked out before the stored camera is overwritten. On the first
        // update that value means nothing, so the window is placed regardless.
        const i32 oldX = CellOf(s->camera[0], s->bounds[0]), oldY = CellOf(s->camera[1], s->bounds[1]);
        const i32 cx = CellOf(x, s->bounds[0]), cy = CellOf(y, s->bounds[1]);
        const bool first = !s->placed;
        s->placed = true;
        s->camera[0] = x;
        s->camera[1] = y;
        s->camera[2] = camera[2];
        if (first || cx != oldX || cy != oldY)
            MoveWindow(s, cx, cy);
    }
    s->time += seconds;
    Animate(s, waterLevel);
}

void ShoresSetLight(MapShores* s, const float direction[3], const u8 directional[3], float directionalIntensity,
                    const u8 ambient[3], float ambientIntensity) {
    ASSERT(s && direction && directional && ambient);
    for (u32 i = 0; i < 3; ++i)
        s->light[i] = direction[i];
    // Only the z part of the direction scales the directional light. With 200 at intensity 1, z
    // 0.5 and ambient 60 at intensity 1, the channel comes to about 160.
    const float d = direction[2];
    for (u32 i = 0; i < 3; ++i) {
        const float v = 255.0f * (float(directional[i]) / 255.0f * directionalIntensity * d +
                                  float(ambient[i]) / 255.0f * ambientIntensity);
        // A sun below the horizon must not make a channel negative.
        s->colour[i] = v > 0 ? u8(std::floor(std::min(v, 255.0f))) : 0;
    }
}

void ShoresCollectVisible(MapShores* s, TArray<HandleRecord*>* list) {
    ASSERT(s && list);
    s->drawList.SetCount(0);
    const TArray<u32>* mask = MapVisGetMask(0, kVisLevel);
    if (!s->placed || !mask)
        return;
    // The result is subtracted from window cells below, so SHORE_CELL_SIZE must agree with 96 * 32
    // = 3072 units.
    const i32 camColumn = FloorCell((s->camera[0] - s->bounds[0]) / kVisStep) / kVisStepsPerCell;
    const i32 camRow = FloorCell((s->bounds[3] - s->camera[1]) / kVisStep) / kVisStepsPerCell;
    const ShoreWindow& w = s->window;
    for (i32 y = w.y0; y < w.y1; ++y) {
        // Pattern rows count down from the map's top edge.
        const float middle = s->bounds[1] + SHORE_CELL_SIZE * (float(y) + 0.5f);
        // Measured at the cell's middle, away from row borders. A cell in row 12 with the camera
        // in row 10 uses pattern row 10.
        const i32 row = FloorCell((s->bounds[3] - middle) / SHORE_CELL_SIZE) - camRow + kVisCentre;
        if (row < 0 || row >= kVisSide || u32(row) >= mask->Count())
            continue;
        const u32 bits = (*mask)[u32(row)];
        for (i32 x = w.x0; x < w.x1; ++x) {
            // Bit 8 is the camera's own column; columns outside the pattern are left out before
            // the shift.
            const i32 column = x - camColumn + kVisCentre;
            if (column < 0 || column >= kVisSide || !((bits >> column) & 1))
                continue;
            const ShoreCell& cell = CellAt(s, x, y);
            if (cell.modelA)
                s->drawList.Push(cell.modelA);
            if (cell.modelB)
                s->drawList.Push(cell.modelB);
        }
    }
    // Appends to what the list already holds and takes no references, so a later update may
    // release these models.
    for (HandleRecord* m : s->drawList)
        list->Push(m);
}

const ShoreCell* ShoreGetCell(const MapShores* s, i32 x, i32 y) {
    // The window test also keeps the index inside the array. The pointer holds only until the
    // window moves, since cells then change slots.
    if (!Contains(s->window, x, y))
        return nullptr;
    return &s->cells[u32(x - s->originX) + u32(y - s->originY) * SHORE_CELLS_SIDE];
}

const MapShoreOps g_mapShoreOps = {
    ShoresCreate,
    ShoresImport,
    ShoresDestroy,
    ShoresUpdate,
    [](MapShores* s, const EnvLightState* state, const float sun[3]) {
        // Unpacks the environment's sun and ambient light into the plain arguments of
        // ShoresSetLight.
        const EnvLighting& l = state->light;
        ShoresSetLight(s, sun, l.sunColor, l.sunIntensity, l.ambientColor, l.ambientIntensity);
    },
    ShoresCollectVisible,
};
