// The visibility cells: the height grid and its block cache, the horizon
// sweep and the masks.
#include "Engine/Map/MapVis.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Graphics/GrCull.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapRows.h"
#include "Engine/Map/MapVisDebug.h"

namespace {

constexpr u32 N = MAP_VIS_CELLS;
// 272 bits need 9 words, which leaves 16 spare bits at the end of a row.
constexpr u32 kRowWords = (N + 31) / 32;
constexpr u32 kBlockCells = 16;  // 192-unit cells of a block a side
constexpr u32 kBlocks = N / kBlockCells;  // 17 blocks a side in the window
// One more than the 17 blocks of the window, so the window's consecutive columns and rows always
// have different remainders and no two of its blocks share a slot.
constexpr u32 kSlots = 18;
constexpr u32 kBlockTerrainCells = 32;
// Puts the camera's block in the middle of the 17, with 8 on either side.
constexpr i32 kBlocksBefore = 8;
constexpr float kInverseTerrainCell = 1.0f / 96.0f;
constexpr float kCameraLift = 50.0f;
constexpr u32 kNearHidden = 10;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Heights grow downwards, so top is the smaller number and a minimum finds the highest point.
struct Cell {
    float top, bottom;
};

struct Slot {
    Cell cells[kBlockCells * kBlockCells];
    float highestTop;
    u32 valid;
    i32 column, row;
};

// Everything a reset frees. The layers hold the raw sweep result; the masks are derived from them
// on each query, clipped to the view and then coarsened.
struct State {
    Cell grid[N][N];
    Slot cache[kSlots][kSlots];
    u32 layers[MAP_VIS_LAYERS][N][kRowWords];
    TArray<u32> masks[MAP_VIS_LAYERS][MAP_VIS_LEVELS];
    MapVisSpan spans[N];
};

State* s_state = nullptr;
u16* s_pairs = nullptr;
// The infinite heights mean that nothing has been built: they make the next query rebuild the grid
// and sweep.
MapVisState s_vis = {0, 0, -1, -1, kInf, kInf, kInf, MAP_VIS_DEFAULT_BIAS, 0, 0};
bool s_refine = true;

// Words in one mask row: 9, 5, 3, 2 and 1 for levels 0 to 4.
u32 RowWords(u32 level) {
    return ((N >> level) + 31) >> 5;
}

// Allocates on first use. Only the cache is zeroed bytewise, which marks each slot as not valid;
// the masks are array objects and must not be wiped that way.
State& Need() {
    if (!s_state) {
        s_state = new State;
        std::memset(s_state->cache, 0, sizeof s_state->cache);
        for (u32 layer = 0; layer < MAP_VIS_LAYERS; ++layer)
            for (u32 level = 0; level < MAP_VIS_LEVELS; ++level)
                s_state->masks[layer][level].SetCount((N >> level) * RowWords(level));
    }
    // Table that folds 16 bits into 8: output bit k is set when bit 2k or 2k+1 is. Input 6 has
    // bits 1 and 2, one in each of the first two pairs, and gives 3. It does not depend on the
    // map, so a reset keeps it.
    if (!s_pairs) {
        s_pairs = new u16[65536];
        for (u32 i = 0; i < 65536; ++i) {
            u16 v = 0;
            for (u32 k = 0; k < 8; ++k)
                if (i & (3u << (2 * k)))
                    v |= u16(1u << k);
            s_pairs[i] = v;
        }
    }
    return *s_state;
}

// Rounds towards minus infinity for a positive b. Plain division would give 0 for -1 / 32 and put
// it in the same block as cell 0; this gives -1.
i32 FloorDiv(i32 a, i32 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Fills a slot for block (column, row) of the map's 3072-unit grid.
void FillSlot(const MapVisSource& source, Slot* slot, i32 column, i32 row) {
    // Shared scratch space, so the function must not be entered twice at once.
    static float heights[MAP_VIS_BLOCK_VERTICES * MAP_VIS_BLOCK_VERTICES];
    constexpr u32 V = MAP_VIS_BLOCK_VERTICES;
    const i32 t = i32(kBlockTerrainCells);
    if (!source.blockHeights || !source.blockHeights(source.user, column * t, row * t, heights))
        std::memset(heights, 0, sizeof heights);
    float highest = kInf;
    for (u32 cy = 0; cy < kBlockCells; ++cy)
        for (u32 cx = 0; cx < kBlockCells; ++cx) {
            // A cell spans two terrain cells a side and so touches 3 x 3 vertices, sharing its
            // edges with its neighbours. The last cell reaches vertex 2 * 15 + 2 = 32, the last of
            // the 33.
            float lo = kInf, hi = -kInf;
            for (u32 j = 0; j < 3; ++j)
                for (u32 i = 0; i < 3; ++i) {
                    // Below the zero level counts as the zero level.
                    const float z = std::fmin(heights[(2 * cy + j) * V + 2 * cx + i], 0.0f);
                    lo = std::fmin(lo, z);
                    hi = std::fmax(hi, z);
                }
            // The bias lifts the top only, leaving room for things standing on the ground. With
            // vertices from -100 to -20 and a bias of 240 the cell becomes top -340, bottom -20. A
            // higher top makes a cell harder to hide, while the unbiased bottom decides what it
            // hides.
            slot->cells[cy * kBlockCells + cx] = {lo - s_vis.bias, hi};
        }
    // The entries go in holding the biased tops, and what they hold after the query becomes the
    // new tops. Bottoms are not refined.
    if (source.visData && s_refine) {
        MapVisDataEntry entries[MAP_VISDATA_ENTRIES];
        for (u32 k = 0; k < MAP_VISDATA_ENTRIES; ++k)
            entries[k] = {slot->cells[k].top, 0};
        MapVisDataQuery(source.visData, column, row, entries);
        for (u32 k = 0; k < MAP_VISDATA_ENTRIES; ++k)
            slot->cells[k].top = entries[k].top;
    }
    // Taken after the refinement, because the sweep's cutoff relies on the tops that end up in the
    // grid.
    for (const Cell& c : slot->cells)
        highest = std::fmin(highest, c.top);
    slot->highestTop = highest;
    slot->valid = 1;
    slot->column = column;
    slot->row = row;
}

// Copies the 17 x 17 blocks around the camera into the grid and fills only the slots that do not
// already hold the wanted block. The origin is a multiple of 32, so the divisions are exact for
// negative values too. Only whole blocks of the map count as inside: 100 terrain columns give 3.
void RebuildGrid(State& st, const MapVisSource& source, i32 mapColumns, i32 mapRows) {
    const i32 bu = s_vis.originColumn / i32(kBlockTerrainCells);
    const i32 bv = s_vis.originRow / i32(kBlockTerrainCells);
    const i32 blocksWide = mapColumns / i32(kBlockTerrainCells);
    const i32 blocksHigh = mapRows / i32(kBlockTerrainCells);
    float highest = kInf;
    for (u32 j = 0; j < kBlocks; ++j)
        for (u32 i = 0; i < kBlocks; ++i) {
            const i32 column = bu + i32(i), row = bv + i32(j);
            const bool inside = column >= 0 && row >= 0 && column < blocksWide && row < blocksHigh;
            const Slot* slot = nullptr;
            if (inside) {
                // A slot may hold a block from 18 columns or rows away, hence the comparison of
                // its stored position. The casts rely on inside having ruled out negative values.
                Slot& s = st.cache[u32(row) % kSlots][u32(column) % kSlots];
                if (!s.valid || s.column != column || s.row != row)
                    FillSlot(source, &s, column, row);
                highest = std::fmin(highest, s.highestTop);
                slot = &s;
            }
            for (u32 cy = 0; cy < kBlockCells; ++cy)
                for (u32 cx = 0; cx < kBlockCells; ++cx)
                    st.grid[j * kBlockCells + cy][i * kBlockCells + cx] =
                        slot ? slot->cells[cy * kBlockCells + cx] : Cell{-FLT_MAX, -FLT_MAX};
        }
    // Done after the copy, which would overwrite it. The border is an endlessly high wall that
    // stops each ray before it can leave the grid; its value differs from that of cells off the
    // map, which Trace treats specially.
    for (u32 k = 0; k < N; ++k) {
        st.grid[0][k] = st.grid[N - 1][k] = {-kInf, -kInf};
        st.grid[k][0] = st.grid[k][N - 1] = {-kInf, -kInf};
    }
    s_vis.highestTop = highest;
}

void Mark(State& st, u32 layer, u32 column, u32 row) {
    st.layers[layer][row][column >> 5] |= 1u << (column & 31);
}

// One ray over the cells from the camera cell to (ec, er); `early` steps the
// minor axis as soon as the line allows, else as late. Returns the nearest
// distance at which a cell lay wholly below the line (~0u for none).
u32 Trace(State& st, i32 ec, i32 er, bool early, float cutoff) {
    // The line is the lowest height still in sight at each step, and smaller numbers are higher.
    // With the camera at -100, a cell at distance 4 whose bottom is -500 sets the slope to -400 /
    // 4 = -100, so the line is at -600 one cell on, and a cell there with top -240 is hidden.
    const i32 c0 = s_vis.cameraColumn, r0 = s_vis.cameraRow;
    const i32 dx = ec - c0, dy = er - r0;
    const i32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const i32 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const bool xMajor = ax >= ay;
    const i32 major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    const float camera = s_vis.cameraHeight;
    const float w = s_vis.waterThreshold;
    float line = camera, slope = kInf;
    u32 distance = 0, nearest = ~0u;
    bool water = false;
    i32 lastColumn = -1, lastRow = -1;
    // For 4 major steps and 1 minor, the late ray starts at 0 and turns on the fourth step, while
    // the early one starts at 3 and turns on the first.
    i32 x = c0, y = r0, err = early ? major - 1 : 0;
    // Visits one cell; false ends the ray.
    auto visit = [&](i32 cx, i32 cy) {
        line += slope;
        // Counts visited cells, not length: the camera's own cell is 1 and a diagonal step adds 2.
        ++distance;
        if (!(line > cutoff))
            return false;
        const Cell& cell = st.grid[cy][cx];
        // The line passes at or above the top, so nothing of the cell shows. The ray goes on with
        // its slope unchanged, as a higher cell may still rise into view.
        if (line <= cell.top) {
            if (distance < nearest)
                nearest = distance;
            return true;
        }
        // The line would run below the cell's lowest point, so the ground blocks it. It is raised
        // to that point and the slope is taken anew from the camera.
        if (line > cell.bottom) {
            const bool down = slope > 0.0f;
            slope = (cell.bottom - camera) / float(distance);
            line = cell.bottom;
            if (!(line > cutoff)) {
                // Off the map while going down: the water may show beyond.
                if (cell.bottom == -FLT_MAX && down && lastColumn >= 0)
                    Mark(st, 1, u32(lastColumn), u32(lastRow));
                return false;
            }
        }
        // The line has come down to the water level or below it. The flag then stays set, so each
        // later visible cell on this ray is marked for water as well.
        if (line >= w)
            water = true;
        Mark(st, 0, u32(cx), u32(cy));
        if (water)
            Mark(st, 1, u32(cx), u32(cy));
        lastColumn = cx;
        lastRow = cy;
        return true;
    };
    // The camera's own cell first: it sets the line.
    if (!visit(x, y))
        return nearest;
    for (i32 n = 0; n < major; ++n) {
        (xMajor ? x : y) += xMajor ? sx : sy;
        err += minor;
        if (err >= major && major) {
            err -= major;
            // A diagonal step: both cells it passes.
            if (!visit(x, y))
                return nearest;
            (xMajor ? y : x) += xMajor ? sy : sx;
        }
        if (!visit(x, y))
            return nearest;
    }
    return nearest;
}

// Casts one ray to each of the 4 * 271 = 1084 edge cells. Marks only add up, so a cell counts as
// visible once a single ray has seen it.
void Sweep(State& st) {
    std::memset(st.layers, 0, sizeof st.layers);
    // Above both the camera and the highest top, the line can only stay level or rise, and no cell
    // can reach it, so a ray may end there.
    const float cutoff = std::fmin(s_vis.cameraHeight, s_vis.highestTop - 1.0f);
    const i32 last = i32(N) - 1;
    // Anticlockwise from the right edge at the camera's row.
    i32 c = last, r = s_vis.cameraRow;
    bool previousNear = false;
    for (u32 k = 0; k < 4 * u32(last); ++k) {
        const u32 nearest = Trace(st, c, r, false, cutoff);
        const bool isNear = nearest < kNearHidden;
        // A hidden cell fewer than 10 visits away brings a second ray to the same edge cell that
        // takes its sideways steps early and so crosses other cells. The flag carries over, so the
        // next edge cell gets one too.
        if (isNear || previousNear)
            Trace(st, c, r, true, cutoff);
        previousNear = isNear;
        if (c == last && r > 0)
            --r;
        else if (r == 0 && c > 0)
            --c;
        else if (c == 0 && r < last)
            ++r;
        else
            ++c;
    }
}

void DefaultSpans(MapVisSpan spans[N]) {
    for (u32 r = 0; r < N; ++r)
        spans[r] = {0, i32(N)};
}

// Level 0 is the sweep result cut to each row's span; each further level joins 2 x 2 cells with
// OR, so a coarse cell is set when at least one of its four is. 272 halves evenly down to 17, so
// no row is dropped.
void BuildMasks(State& st) {
    for (u32 layer = 0; layer < MAP_VIS_LAYERS; ++layer) {
        u32* level0 = st.masks[layer][0].Ptr();
        for (u32 r = 0; r < N; ++r) {
            const MapVisSpan& span = st.spans[r];
            for (u32 w = 0; w < kRowWords; ++w) {
                u32 keep = 0;
                for (u32 b = 0; b < 32; ++b) {
                    const i32 column = i32(w * 32 + b);
                    if (column >= span.first && column < span.end)
                        keep |= 1u << b;
                }
                level0[r * kRowWords + w] = st.layers[layer][r][w] & keep;
            }
        }
        for (u32 level = 0; level + 1 < MAP_VIS_LEVELS; ++level) {
            const u32* in = st.masks[layer][level].Ptr();
            u32* out = st.masks[layer][level + 1].Ptr();
            const u32 inWords = RowWords(level), outWords = RowWords(level + 1);
            for (u32 j = 0; j < (N >> (level + 1)); ++j) {
                u32* row = out + j * outWords;
                for (u32 m = 0; m < outWords; ++m)
                    row[m] = 0;
                // Each word gives 16 bits; an odd count leaves the last half 0.
                for (u32 m = 0; m < inWords; ++m) {
                    const u32 v = in[2 * j * inWords + m] | in[(2 * j + 1) * inWords + m];
                    // Folds 32 columns into 16. Bits 16 and 17 of v, for instance, both end up in
                    // bit 8.
                    const u32 half = u32(s_pairs[v & 0xFFFF]) | u32(s_pairs[v >> 16]) << 8;
                    row[m >> 1] |= half << (16 * (m & 1));
                }
            }
        }
    }
}

}  // namespace

// Works in three stages, each feeding the next: the grid is rebuilt when the camera enters another
// block, the sweep runs when the camera cell, height or water level calls for it, and the masks
// are made on every call because the view may have turned. A changed view alone leaves changed at
// 0.
u32 MapVisQueryFrom(const MapVisSource& source, float x, float y, float z, float waterZ, u32* changed) {
    ASSERT(source.rect && changed);
    State& st = Need();
    const MapRect& rect = *source.rect;
    *changed = 0;
    x = std::fmin(std::fmax(x, rect.x0), rect.x1);
    y = std::fmin(std::fmax(y, rect.y0), rect.y1);
    const i32 mapColumns = i32(std::lround((rect.x1 - rect.x0) * kInverseTerrainCell));
    const i32 mapRows = i32(std::lround((rect.y1 - rect.y0) * kInverseTerrainCell));
    const i32 t = i32(std::floor((x - rect.x0) * kInverseTerrainCell));
    // Rows count from the north edge, so they grow as y falls.
    const i32 o = i32(std::floor((rect.y1 - y) * kInverseTerrainCell));
    const i32 b = i32(kBlockTerrainCells);
    // The window moves in whole blocks. Terrain column 100 lies in block 3, so the origin is (3 -
    // 8) * 32 = -160 and the camera's cell is (100 + 160) / 2 = 130.
    const i32 u = (FloorDiv(t, b) - kBlocksBefore) * b;
    const i32 v = (FloorDiv(o, b) - kBlocksBefore) * b;
    bool sweep = false;
    s_vis.mapWest = rect.x0;
    s_vis.mapNorth = rect.y1;
    if (u != s_vis.originColumn || v != s_vis.originRow || s_vis.highestTop == kInf) {
        s_vis.originColumn = u;
        s_vis.originRow = v;
        RebuildGrid(st, source, mapColumns, mapRows);
        *changed = 1;
        sweep = true;
    }
    i32 c = (t - u) >> 1, r = (o - v) >> 1;
    c = c < 1 ? 1 : c > 270 ? 270 : c;
    r = r < 1 ? 1 : r > 270 ? 270 : r;
    // The camera is 256 to 287 terrain cells past the origin, and half of that is 128 to 143.
    ASSERT(c >= 128 && c <= 143);
    // The stored height is already lifted by 50, so small climbs need no new sweep: after one at z
    // -200 the value is -250, -240 keeps the result and -260 sweeps again. Sinking alone does not
    // trigger one.
    if (sweep || c != s_vis.cameraColumn || r != s_vis.cameraRow || z < s_vis.cameraHeight ||
        waterZ != s_vis.waterThreshold) {
        s_vis.cameraColumn = c;
        s_vis.cameraRow = r;
        s_vis.cameraHeight = z - kCameraLift;
        s_vis.waterThreshold = waterZ;
        *changed = 1;
        Sweep(st);
    }
    DefaultSpans(st.spans);
    if (source.cull) {
        const float corner[2] = {rect.x0 + float(u) * 96.0f, rect.y1 - float(v) * 96.0f};
        source.cull(source.user, corner, st.spans);
    }
    BuildMasks(st);
    // Reads the clipped mask, so water outside the view's spans does not count.
    const TArray<u32>& water = st.masks[1][0];
    for (u32 i = 0; i < water.Count(); ++i)
        if (water[i])
            return 1;
    return 0;
}

const TArray<u32>* MapVisGetMask(u32 layer, u32 level) {
    ASSERT(layer < MAP_VIS_LAYERS && level < MAP_VIS_LEVELS);
    return &Need().masks[layer][level];
}

// Slots are only flagged, so the memory stays. The infinite heights force a rebuild and a sweep on
// the next query. The bias returns to its default, so a different one must be set after this call.
void MapVisInvalidate() {
    if (s_state)
        for (auto& row : s_state->cache)
            for (Slot& slot : row)
                slot.valid = 0;
    s_vis.bias = MAP_VIS_DEFAULT_BIAS;
    s_vis.cameraHeight = kInf;
    s_vis.highestTop = kInf;
}

// Sets the spare bits past each row's end as well. The sweep layers are untouched, and the next
// query overwrites the masks.
void MapVisFillAll() {
    State& st = Need();
    for (auto& layer : st.masks)
        for (TArray<u32>& mask : layer)
            for (u32 i = 0; i < mask.Count(); ++i)
                mask[i] = ~0u;
}

// The bias is worked into the tops when a slot is filled, so slots already cached keep the one
// they were filled with.
void MapVisSetHeightBias(float bias) {
    s_vis.bias = bias;
}

void MapVisReset() {
    MapVisDebugFree();
    // Freed before the invalidation, which then finds no cache and only resets the numbers.
    // Pointers from MapVisGetMask end here.
    delete s_state;
    s_state = nullptr;
    MapVisInvalidate();
}

void MapVisToggleRefinement() {
    s_refine = !s_refine;
    // Cached tops have the refinement worked in, so they must be refilled.
    MapVisInvalidate();
}

const MapVisState* MapVisGetState() {
    return &s_vis;
}

void MapVisGetCell(u32 column, u32 row, float* top, float* bottom) {
    ASSERT(column < N && row < N);
    const Cell& c = Need().grid[row][column];
    *top = c.top;
    *bottom = c.bottom;
}

bool MapVisLayerBit(u32 layer, u32 column, u32 row) {
    ASSERT(layer < MAP_VIS_LAYERS && column < N && row < N);
    return (Need().layers[layer][row][column >> 5] >> (column & 31)) & 1;
}

namespace {

bool TerrainBlock(void* user, i32 column, i32 row, float* out) {
    MapObject* map = static_cast<MapObject*>(user);
    const MapTerrainOps& terrain = *MapRows().terrain;
    // False for a missing terrain or handler makes FillSlot use flat ground at 0.
    return map->terrain && terrain.blockHeights && terrain.blockHeights(map->terrain, column, row, out);
}

// The window's rows run north to south; the graphics grid's rows by growing y.
void ViewSpans(void*, const float corner[2], MapVisSpan spans[N]) {
    if (!GrDeviceLiveCount())
        return;  // no view to cull by: every column stays
    const float size[2] = {MAP_VIS_CELL_SIZE, MAP_VIS_CELL_SIZE};
    const i32 column0 = i32(std::floor(corner[0] / MAP_VIS_CELL_SIZE));
    const i32 top = i32(std::floor(corner[1] / MAP_VIS_CELL_SIZE));
    const i32 rows[2] = {top - i32(N), top};
    static GrCullRowSpan world[N];
    i32 rect[4];
    GrCullGrid(size, rows, world, rect);
    for (u32 r = 0; r < N; ++r) {
        // The culling rows start in the south, so window row 0 takes the last of them.
        const GrCullRowSpan& w = world[N - 1 - r];
        const i32 first = w.first - column0, end = w.end - column0;
        // Turned into window columns and clamped to it; a span whose end is not past its first
        // column clears the row.
        spans[r] = {first < 0 ? 0 : first, end > i32(N) ? i32(N) : end};
    }
}

}  // namespace

u32 MapVisQuery(float x, float y, float z, float waterZ, u32* changed) {
    MapObject* map = MapNeed();
    // Another table's object has a different layout behind the same pointer type, so its data is
    // left out and the tops stay unrefined.
    const bool ownData = MapRows().visData == &g_mapVisDataOps;
    const MapVisSource source = {&map->params.rect, TerrainBlock, map,
                                 ownData ? map->visData : nullptr, ViewSpans};
    return MapVisQueryFrom(source, x, y, z, waterZ, changed);
}

bool MapVisHasMasks() {
    return s_state != nullptr;
}

u32 MapVisCellMarks(u32 level, u32 column, u32 row) {
    ASSERT(level < MAP_VIS_LEVELS);
    if (!s_state)
        return 0;
    // At level 2 a cell is 8 terrain cells wide, so an origin of -160 becomes -20 and map column 5
    // is window column 25. The origin is a multiple of 32, the width at the coarsest level, so the
    // division is exact at each level.
    const i32 per = i32(2u << level);  // 96-unit cells of a cell of this level
    const i32 c = i32(column) - s_vis.originColumn / per;
    const i32 r = i32(row) - s_vis.originRow / per;
    const i32 n = i32(N >> level);
    if (c < 0 || r < 0 || c >= n || r >= n)
        return 0;
    u32 marks = 0;
    for (u32 layer = 0; layer < MAP_VIS_LAYERS; ++layer) {
        const u32 word = s_state->masks[layer][level][u32(r) * RowWords(level) + (u32(c) >> 5)];
        if ((word >> (u32(c) & 31)) & 1)
            marks |= 1u << layer;
    }
    return marks;
}
