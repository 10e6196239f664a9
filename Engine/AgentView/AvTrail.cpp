/*
 * Keeps a grid over the map in which each cell holds at most one trail mark, packed with its
 * position inside the cell into 16 bits. AvTrailGridInitialize sizes the grid from the map bounds,
 * AvTrailGridMark adds points, and AvGetTrailGrid lends out the cells, a pointer that lasts until
 * the grid is rebuilt or shut down.
 */
#include "Engine/AgentView/AvTrail.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvSeam.h"

namespace {

constexpr float kTrailMinDistance2 = 1327104.0f;  // 1152 squared
// A map this many cells a side is no map we know; refuse it before sizing.
constexpr double kTrailMaxSide = 65536.0;

struct TrailGrid {
    u32 columns = 0;
    u32 rows = 0;
    std::vector<u16> cells;
};
TrailGrid s_trail;

}  // namespace

void AvTrailGridInitialize() {
    s_trail = TrailGrid();
    float r[4];
    if (!AvScene().mapGetBounds(r))
        return;
    const double columns = std::floor((double(r[2]) - r[0]) / AV_TRAIL_CELL) + 1;
    const double rows = std::floor((double(r[3]) - r[1]) / AV_TRAIL_CELL) + 1;
    // Written as a negated test so that NaN bounds are refused too.
    if (!(columns >= 1 && rows >= 1 && columns <= kTrailMaxSide && rows <= kTrailMaxSide)) {
        LogPrintfA(2, "Trail grid: map rectangle (%g, %g, %g, %g) refused", double(r[0]),
                   double(r[1]), double(r[2]), double(r[3]));
        return;
    }
    s_trail.columns = u32(columns);
    s_trail.rows = u32(rows);
    s_trail.cells.assign(u64(s_trail.columns) * s_trail.rows, 0);
}

void AvTrailGridShutdown() {
    s_trail = TrailGrid();
}

void AvTrailGridMark(float x, float y) {
    float r[4];
    if (s_trail.cells.empty() || !AvScene().mapGetBounds(r))
        return;
    // Keeps the differences below from going negative, which the conversions to u32 rely on.
    if (!(r[0] <= x && x < r[2] && r[1] <= y && y < r[3]))
        return;
    const float fx = (x - r[0]) / AV_TRAIL_CELL, fy = (y - r[1]) / AV_TRAIL_CELL;
    const float column = std::floor(fx), row = std::floor(fy);
    if (!(column < float(s_trail.columns) && row < float(s_trail.rows)))
        return;
    const u32 c = u32(column), w = u32(row);
    u16& cell = s_trail.cells[c + size_t(w) * s_trail.columns];
    if (cell & AV_TRAIL_MARK)
        return;
    // Offsets are stored in 63rds of a cell, six bits each: a fraction of 0.5 becomes 31.
    const u32 xo = u32(std::floor((fx - column) * 63.0f));
    const u32 yo = u32(std::floor((fy - row) * 63.0f));
    const u32 r0 = w > 0 ? w - 1 : 0, r1 = std::min(w + 2, s_trail.rows);
    const u32 c0 = c > 0 ? c - 1 : 0, c1 = std::min(c + 2, s_trail.columns);
    // Looks through the cell and its neighbours, clipped at the map edge, and drops the point if a
    // mark lies nearer than 1152.
    for (u32 j = r0; j < r1; ++j)
        for (u32 i = c0; i < c1; ++i) {
            const u16 m = s_trail.cells[i + size_t(j) * s_trail.columns];
            if (!(m & AV_TRAIL_MARK))
                continue;
            const float mx = r[0] + (float(i) + float(m & 63) / 63.0f) * AV_TRAIL_CELL;
            const float my = r[1] + (float(j) + float((m >> 6) & 63) / 63.0f) * AV_TRAIL_CELL;
            const float dx = x - mx, dy = y - my;
            if (dx * dx + dy * dy < kTrailMinDistance2)
                return;
        }
    cell = u16(AV_TRAIL_MARK | yo << 6 | xo);
}

const u16* AvGetTrailGrid(u32* columns, u32* rows) {
    *columns = s_trail.columns;
    *rows = s_trail.rows;
    return s_trail.cells.empty() ? nullptr : s_trail.cells.data();
}
