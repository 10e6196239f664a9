/*
 * Sorts the collision circles of placed objects into a grid of square cells over the map, so that
 * a point test or a moving-circle test looks only at the circles near it. PathObstacleBuild fills
 * the grid, PathObstacleWrite turns it into bytes, and PathObstacleBuildFromZones does both from
 * zone data through a registered exporter. Rows count downwards from the map's upper y bound, and
 * each cell points at its own run within one shared circle array. The queries must be given the
 * same bounds the grid was built with.
 */
#include "Engine/Path/PathObstacle.h"

#include <cmath>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Services/Partition.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kCell = PATH_OBSTACLE_CELL;
// A circle is listed in every cell its box touches after growing by this much. PathObstacleCast
// looks only in cells along the mover's centre line, so this margin is what lets it meet circles
// beside that line, for a mover's radius up to 100.
constexpr float kGrow = 100.0f;
constexpr u32 kDetail = 2;
constexpr u32 kExportFlags = 1;
constexpr u64 kMaxCells = 1u << 20;  // far beyond any map; bounds are map data

// Null until an exporter is set; PathObstacleBuildFromZones then works with no placements.
PathPlacementExport s_export = nullptr;

// Whole cells covering `extent`, or false when that is no u16 count.
bool CellCount(float extent, u32* n) {
    const float cells = extent / kCell;
    // Negated so that NaN fails too, as do reversed bounds. An extent of zero passes with no
    // cells; 2.5 cells round up to 3.
    if (!(cells >= 0.0f && cells <= 65535.0f))
        return false;
    *n = MathCeilToUInt(cells);
    return true;
}

u32 Min(u32 a, u32 b) {
    return a < b ? a : b;
}

// One listing of a circle in one cell; a circle that covers six cells makes six of these.
struct Link {
    u32 cell;
    PathObstacle circle;
};

}  // namespace

void PathSetPlacementExport(PathPlacementExport exporter) {
    s_export = exporter;
}

bool PathObstacleBuild(const MapRect& b, u32 count, const ZnPlacement* placements, PathObstacleGrid* grid) {
    u32 width, height;
    if (!CellCount(b.x1 - b.x0, &width) || !CellCount(b.y1 - b.y0, &height) ||
        u64(width) * height > kMaxCells) {
        PathLogPrintf(2, "PathObstacle: map bounds give no obstacle grid");
        return false;
    }
    grid->width = width;
    grid->height = height;
    grid->obstacles.Truncate(0);
    grid->cells.SetCount(width * height);
    for (PathObstacleCell& c : grid->cells)
        c = {0, nullptr};

    TArray<Link> links;
    for (u32 i = 0; i < count; ++i) {
        const ZnPlacement& p = placements[i];
        const float x = p.position.x, y = p.position.y, r = p.collisionRadius;
        // No radius means nothing to collide with, so this is passed over without a log line.
        if (r == 0.0f)
            continue;
        // Zone data: a circle that cannot be one is left out.
        if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(x) || !std::isfinite(y)) {
            PathLogPrintf(2, "PathObstacle: placement %u skipped (radius %g at %g, %g)", i, double(r),
                          double(x), double(y));
            continue;
        }
        // The box is cut to the map, which keeps the offsets below from going negative before
        // their unsigned conversion. A box wholly outside ends up with left >= right or bottom >=
        // top.
        const float left = std::fmax(x - r - kGrow, b.x0), right = std::fmin(x + r + kGrow, b.x1);
        const float bottom = std::fmax(y - r - kGrow, b.y0), top = std::fmin(y + r + kGrow, b.y1);
        if (!(left < right && bottom < top))
            continue;
        // The first row is rounded down and the end row, which is not included, up: a box from 1.2
        // to 3.4 cells below the top covers rows 1, 2 and 3.
        const u32 row0 = MathFloorToUInt((b.y1 - top) / kCell);
        const u32 row1 = Min(height, MathCeilToUInt((b.y1 - bottom) / kCell));
        const u32 col0 = MathFloorToUInt((left - b.x0) / kCell);
        const u32 col1 = Min(width, MathCeilToUInt((right - b.x0) / kCell));
        for (u32 row = row0; row < row1; ++row) {
            for (u32 col = col0; col < col1; ++col)
                links.Push({row * width + col, {x, y, r}});
        }
    }
    // Row-major, each cell's circles in the order they came.
    for (const Link& l : links)
        ++grid->cells[l.cell].count;
    // Start index of each cell's run, from a running sum: counts of 2, 0 and 1 give 0, 2 and 2.
    TArray<u32> next;
    next.SetCount(grid->cells.Count());
    u32 at = 0;
    for (u32 c = 0; c < grid->cells.Count(); ++c) {
        next[c] = at;
        at += grid->cells[c].count;
    }
    grid->obstacles.SetCount(links.Count());
    for (const Link& l : links)
        grid->obstacles[next[l.cell]++] = l.circle;
    // Placing the circles moved each entry of next to the end of its run, so the starts are summed
    // afresh. The pointers are taken only now that the circle array has its final size, as
    // resizing could move it.
    at = 0;
    for (PathObstacleCell& c : grid->cells) {
        c.first = c.count ? grid->obstacles.Elem(at) : nullptr;
        at += c.count;
    }
    return true;
}

// Appends three u16 values (width, height, circle total), then a u8 count and a u16 first index
// per cell, then the circles, all in the machine's byte order. The total counts a circle once for
// each cell that lists it.
bool PathObstacleWrite(const PathObstacleGrid& grid, TArray<u8>* out) {
    const u32 total = grid.obstacles.Count();
    if (grid.width > 0xFFFF || grid.height > 0xFFFF || total > 0xFFFF) {
        PathLogPrintf(2, "PathObstacle: %u circles do not fit the obstacle grid", total);
        return false;
    }
    auto put = [out](const void* p, u32 n) {
        const u32 at = out->Count();
        out->SetCount(at + n);
        MemCopy(out->Ptr() + at, p, n);
    };
    const u16 head[3] = {u16(grid.width), u16(grid.height), u16(total)};
    put(head, sizeof head);
    for (const PathObstacleCell& c : grid.cells) {
        // The header and earlier cells are already in out by now, so on false its content is
        // incomplete.
        if (c.count > 0xFF) {
            PathLogPrintf(2, "PathObstacle: a cell holds %u circles", c.count);
            return false;
        }
        const u8 n = u8(c.count);
        const u16 first = u16(c.count ? c.first - grid.obstacles.Ptr() : 0);
        put(&n, 1);
        put(&first, 2);
    }
    for (const PathObstacle& o : grid.obstacles)
        put(&o, sizeof o);
    return true;
}

bool PathObstacleBuildFromZones(const MapRect& bounds, ZonesObject* zones, TArray<u8>* out) {
    TArray<ZnPlacement> placements;
    placements.Reserve(1024);
    // Without an exporter or zones the result is still valid: a grid whose cells are all empty.
    if (s_export && zones)
        s_export(zones, kDetail, kExportFlags, &placements);
    PathObstacleGrid grid;
    return PathObstacleBuild(bounds, placements.Count(), placements.Ptr(), &grid) &&
           PathObstacleWrite(grid, out);
}

bool PathObstacleContains(const PathObstacleGrid* grid, const MapRect& b, float x, float y) {
    if (!(b.x0 < x && x < b.x1 && b.y0 < y && y < b.y1))
        return false;
    const float col = (x - b.x0) / kCell, row = (b.y1 - y) / kCell;
    // Checked as floats before the conversion, so the index below stays within the cell array,
    // also for a grid with no cells.
    if (!(col < float(grid->width) && row < float(grid->height)))
        return false;
    const PathObstacleCell& cell = grid->cells[MathFloorToUInt(row) * grid->width + MathFloorToUInt(col)];
    for (u32 i = 0; i < cell.count; ++i) {
        const PathObstacle& o = cell.first[i];
        const float dx = o.x - x, dy = o.y - y;
        // A point exactly on the rim is outside.
        if (o.radius * o.radius > dx * dx + dy * dy)
            return true;
    }
    return false;
}

// Returns how many lengths of v the mover travels before touching a circle, or infinity with an
// infinite hit centre when it meets none. A value above 1 lies beyond the end of v.
float PathObstacleCast(const PathObstacleGrid* grid, const MapRect& b, Vec2 s, Vec2 v, float radius,
                       const MapRect& search, PathObstacleHit* hit) {
    ASSERT_MSG(hit, "PathObstacle");
    float t = kInf;
    *hit = {{kInf, kInf}, 0};
    const float vv = v.x * v.x + v.y * v.y;
    if (vv == 0.0f || !grid->width || !grid->height)
        return kInf;
    Vec2 unit;
    if (!Vec2Normalize(&unit, v))
        return kInf;
    // The cells start at the left and top bounds and may reach past the right and bottom ones, so
    // the rectangle comes from the cell counts rather than from b.
    const float rect[4] = {b.x0, b.y1 - float(grid->height) * kCell, b.x0 + float(grid->width) * kCell, b.y1};
    const float clip[4] = {search.x0, search.y0, search.x1, search.y1};
    GridWalk w;
    GridWalkInit(&w, rect, grid->width, grid->height);
    if (!GridWalkStartClipped(&w, s, unit, clip))
        return kInf;
    do {
        if (w.column < 0 || w.row < 0 || u32(w.column) >= grid->width || u32(w.row) >= grid->height)
            break;
        const PathObstacleCell& cell = grid->cells[u32(w.row) * grid->width + u32(w.column)];
        for (u32 i = 0; i < cell.count; ++i) {
            const PathObstacle& c = cell.first[i];
            const Vec2 o = {s.x - c.x, s.y - c.y};
            const float k = o.x * v.x + o.y * v.y;
            // A mover that already overlaps a circle can therefore still walk out of it.
            if (k >= 0)
                continue;  // not moving towards its centre
            const float reach = radius + c.radius;
            const float oo = o.x * o.x + o.y * o.y;
            if (oo < reach * reach) {
                *hit = {{c.x, c.y}, c.radius};
                return 0;
            }
            const float disc = k * k - vv * (oo - reach * reach);
            if (!(disc > 0))
                continue;
            // The smaller root of |o + t * v| = reach is the first touch. With s = (0, 0), v =
            // (10, 0), radius 5 and a circle of radius 5 at (50, 0), k is -500, disc 10000 and p =
            // (500 - 100) / 100 = 4, which puts the mover at x = 40, 10 from the centre.
            const float p = (-k - std::sqrt(disc)) / vv;
            if (p >= 0 && p < t) {
                t = p;
                *hit = {{c.x, c.y}, c.radius};
            }
        }
    } while (t == kInf && GridWalkStep(&w));
    return t;
}
