/*
 * Checks the window shift of partition ranges, the stepping of rays over a grid and the polygon
 * helpers, partly with hand-worked tables and partly against a second implementation. A start call
 * decides whether a ray has a first cell, and Walk then steps from there and collects the cells.
 * For the random rays, the values the walk holds after its start go to a file as exact bits, a
 * Python script replays them in fractions, and the two cell lists are compared as text, line by
 * line in the order drawn. Rows count downwards from the highest y throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Services/Partition.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/TestPython.h"

namespace {

using Cells = std::vector<std::pair<i32, i32>>;

// Takes the start call's result, so a ray that misses gives an empty list and the walk is not
// stepped. The first cell comes from the start itself, before any step.
Cells Walk(GridWalk* w, bool started) {
    Cells out;
    if (!started)
        return out;
    out.push_back({w->column, w->row});
    // The cap ends a walk that would never stop. The oracle stops at the same 100000 cells, so the
    // cap alone cannot make the two lists differ.
    while (GridWalkStep(w) && out.size() < 100000)
        out.push_back({w->column, w->row});
    return out;
}

Vec2 Unit(float x, float y) {
    Vec2 d;
    Vec2Normalize(&d, {x, y});
    return d;
}

// Ranges are written as first column, first row, column limit, row limit. At level 0 an origin of
// (2, 1) shifts columns by (8 - 2) * 16 = 96 and rows by (8 - 1) * 16 = 112, so {3, 5, 7, 9}
// becomes {99, 117, 103, 121}.
TEST(PartitionWindow, MovesRangesIntoTheWindowAtEveryLevel) {
    struct Case {
        PartitionRange range;
        i32 ox, oy;
        u32 level;
        PartitionWindow want;
    } cases[] = {
        // After the origin: moved by 8 - ox blocks of 2^(4 - level) cells.
        {{3, 5, 7, 9}, 2, 1, 0, {99, 117, 103, 121}},
        {{3, 5, 7, 9}, 2, 1, 1, {51, 61, 55, 65}},
        {{3, 5, 7, 9}, 2, 1, 2, {27, 33, 31, 37}},
        {{3, 5, 7, 9}, 2, 1, 3, {15, 19, 19, 23}},
        {{3, 5, 7, 9}, 2, 1, 4, {9, 12, 13, 16}},
        {{200, 0, 255, 1}, 8, 8, 0, {200, 0, 255, 1}},
        // Before the origin: first values clamp at 0, limits keep the shift.
        {{3, 5, 7, 9}, 20, 1, 0, {0, 117, -185, 121}},
        {{3, 5, 7, 9}, 10, 10, 2, {0, 0, -1, 1}},
        {{3, 5, 7, 9}, 12, 9, 4, {0, 4, 3, 8}},
    };
    // A limit may end up below its first value, which makes the range empty. With ox 20 at level 0
    // the shift is -192: the first column 3 clamps to 0, while the limit 7 becomes -185.
    for (const Case& c : cases)
        EXPECT_EQ(PartitionWindowRange(c.range, c.ox, c.oy, c.level), c.want) << c.ox << " level " << c.level;
}

// Cells are column, row, with row 0 at the top: the point (1.5, 1.5) lies 2.5 below the top side y
// = 4 and so falls in cell {1, 2}.
TEST(GridWalk, CasesOfEntryCornersBoundariesAndClipping) {
    const float unit4[4] = {0, 0, 4, 4};  // 4 x 4 cells of 1
    const float inf = std::numeric_limits<float>::infinity();
    const float r2 = Unit(1, 1).x;
    struct Case {
        const char* what;
        Vec2 origin, dir;
        float length;
        const float* clip;  // null: an ordinary walk
        Cells want;
    };
    // Covers columns 2 to 3 and row 3. The right side at 4.5 lies past the grid, so the column
    // limit is held at 4.
    const float clip[4] = {2.2f, 0, 4.5f, 0.5f};
    const float missing[4] = {10, 10, 20, 20};
    // Crossings at exactly the ray's length still count. Hence the upward ray of length 0 from y =
    // 2 yields two cells: it starts in row 2, and the crossing into row 1 lies at distance 0.
    const Case cases[] = {
        {"outside, pointing away", {-1, 2}, {-1, 0}, 100, nullptr, {}},
        {"outside, pointing past", {-1, 5}, {1, 0}, 100, nullptr, {}},
        {"outside, too short to reach", {-3, 2.5f}, {1, 0}, 2.9f, nullptr, {}},
        {"outside, zero direction", {-1, 2}, {0, 0}, 100, nullptr, {}},
        {"inside, zero direction", {1.5f, 1.5f}, {0, 0}, 100, nullptr, {{1, 2}}},
        {"across a corner: the left side is hit first", {-0.5f, 3}, {r2, r2}, 100, nullptr, {{0, 0}}},
        {"along +x on a row boundary", {-2, 2}, {1, 0}, 100, nullptr, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
        {"along -y on a column boundary", {3, 5}, {0, -1}, 100, nullptr, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
        {"along the right side", {4, 0.5f}, {0, 1}, 100, nullptr, {{3, 3}, {3, 2}, {3, 1}, {3, 0}}},
        {"diagonal through corners moves by row first", {0, 0}, {r2, r2}, 100, nullptr,
         {{0, 3}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {3, 0}}},
        {"down-left through corners", {4, 4}, {-r2, -r2}, 100, nullptr,
         {{3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 3}, {0, 3}}},
        {"from a top boundary upwards the row changes at once", {1.5f, 2}, {0, 1}, 0, nullptr, {{1, 2}, {1, 1}}},
        {"the length ends on a boundary: that cell counts", {0.5f, 0.5f}, {1, 0}, 1.5f, nullptr, {{0, 3}, {1, 3}, {2, 3}}},
        {"the length ends before it", {0.5f, 0.5f}, {1, 0}, 1.25f, nullptr, {{0, 3}, {1, 3}}},
        {"clipped: starts outside the clip range", {0.5f, 0.5f}, {1, 0}, inf, clip, {}},
        {"clipped: stops at the clip range", {2.5f, 0.25f}, {1, 0}, inf, clip, {{2, 3}, {3, 3}}},
        {"clipped: enters from outside the grid", {-5, 0.25f}, {1, 0}, inf, clip, {}},
        {"clipped: a clip rectangle off the grid", {2.5f, 0.25f}, {1, 0}, inf, missing, {}},
    };
    for (const Case& c : cases) {
        // A new walk for each case keeps the clip range or position of one case from reaching the
        // next.
        GridWalk w;
        GridWalkInit(&w, unit4, 4, 4);
        const bool started = c.clip ? GridWalkStartClipped(&w, c.origin, c.dir, c.clip)
                                    : GridWalkStart(&w, c.origin, c.dir, c.length);
        EXPECT_EQ(Walk(&w, started), c.want) << c.what;
    }

    GridWalk w;
    GridWalkInit(&w, unit4, 4, 4);
    // The entry point is where the ray meets the side; the length left shrinks.
    ASSERT_TRUE(GridWalkStart(&w, {-0.5f, 3}, {r2, r2}, 10));
    // The ray moves equally in x and y, so covering the 0.5 to the left side lifts y from 3 to
    // 3.5. That costs 0.5 * sqrt(2), about 0.707, of the length 10.
    EXPECT_NEAR(w.position.x, 0, 1e-6f);
    EXPECT_NEAR(w.position.y, 3.5f, 1e-6f);
    EXPECT_NEAR(w.remaining, 10 - 0.5f * std::sqrt(2.0f), 1e-5f);
    float rect[4];
    GridWalkCellRect(&w, rect);
    // The rectangle is min x, min y, max x, max y. Cell (0, 0) touches the top side, hence y from
    // 3 to 4.
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 3, 1, 4}));
    // Each step leaves the position on the crossing.
    ASSERT_TRUE(GridWalkStartTo(&w, {0.5f, 0.5f}, {3.5f, 0.5f}));
    EXPECT_FLOAT_EQ(w.length, 3);
    ASSERT_TRUE(GridWalkStep(&w));
    // The first column line is 0.5 from the start, which leaves 2.5 of the 3 units.
    EXPECT_FLOAT_EQ(w.position.x, 1);
    EXPECT_FLOAT_EQ(w.remaining, 2.5f);
    // A clip range is taken as the partition would, with the walk's cells.
    ASSERT_TRUE(GridWalkStartClipped(&w, {2.5f, 0.25f}, {1, 0}, clip));
    EXPECT_EQ(std::vector<i32>(w.clipRange, w.clipRange + 4), (std::vector<i32>{2, 3, 4, 4}));
    // A zero segment: no direction, no length, still a first cell.
    ASSERT_TRUE(GridWalkStartTo(&w, {1.5f, 1.5f}, {1.5f, 1.5f}));
    EXPECT_EQ(w.length, 0);
    EXPECT_FALSE(GridWalkStep(&w));
}

// Exact traversal of a ray over a grid, in rationals, as a list of crossing
// events: lines ahead in each axis, taken in order of their parameter, a
// row line before a column line at the same parameter (a corner).
const char* kOracle = R"PY(
import struct, sys
from fractions import Fraction as F

def flt(h):
    v = struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]
    return None if v == float('inf') else F(v)

def walk(x0, y0, x1, y1, cols, rows, w, h, ox, oy, dx, dy, L, clip):
    X = lambda k: x1 if k >= cols else x0 + k * w
    Y = lambda k: y0 if k >= rows else y1 - k * h
    def ok(c, r):
        if clip:
            return clip[0] <= c < clip[2] and clip[1] <= r < clip[3]
        return 0 <= c < cols and 0 <= r < rows
    if x0 <= ox <= x1 and y0 <= oy <= y1:
        t0 = F(0)
    else:
        if dx == 0 and dy == 0:
            return []
        lo, hi = F(0), None
        for o, d, a, b in ((ox, dx, x0, x1), (oy, dy, y0, y1)):
            if d == 0:
                if not a <= o <= b:
                    return []
                continue
            ta, tb = sorted(((a - o) / d, (b - o) / d))
            lo = max(lo, ta)
            hi = tb if hi is None else min(hi, tb)
        if lo > hi or (L is not None and lo > L):
            return []
        t0 = lo
    px, py = ox + t0 * dx, oy + t0 * dy
    c = max([k for k in range(cols) if px >= X(k)] or [0])
    r = max([k for k in range(rows) if py <= Y(k)] or [0])
    if not ok(c, r):
        return []
    cells = [(c, r)]
    while len(cells) < 100000:
        best = None
        if dy != 0:
            line = Y(r) if dy > 0 else Y(r + 1)
            best = ((line - oy) / dy, 0)
        if dx != 0:
            line = X(c + 1) if dx > 0 else X(c)
            e = ((line - ox) / dx, 1)
            if best is None or e < best:
                best = e
        if best is None or (L is not None and best[0] > L):
            break
        if best[1] == 0:
            r += 1 if dy < 0 else -1
        else:
            c += 1 if dx > 0 else -1
        if not ok(c, r):
            break
        cells.append((c, r))
    return cells

for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    x0, y0, x1, y1 = (flt(v) for v in f[0:4])
    cols, rows = int(f[4]), int(f[5])
    w, h, ox, oy, dx, dy, L = (flt(v) for v in f[6:13])
    clip = [int(v) for v in f[14:18]] if f[13] == '1' else None
    cells = walk(x0, y0, x1, y1, cols, rows, w, h, ox, oy, dx, dy, L, clip)
    print(' '.join('%d,%d' % cr for cr in cells) or '-')
)PY";

// Hex of the bit pattern carries a float to the oracle without decimal rounding, so both sides
// work on the same value. Infinity passes as well: the oracle reads it as no length limit.
std::string Bits(float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    char s[12];
    std::snprintf(s, sizeof s, "%08x", b);
    return s;
}

// Must give the same text as the oracle's print, including "-" for no cells, because the lists are
// compared as strings.
std::string Text(const Cells& cells) {
    std::string out;
    for (auto [c, r] : cells)
        out += (out.empty() ? "" : " ") + std::to_string(c) + "," + std::to_string(r);
    return out.empty() ? "-" : out;
}

// Each ray uses a new walk on one of three grids. Only the ray's making is random; the cells
// expected come from the oracle's exact arithmetic, so no tolerance is needed.
TEST(GridWalk, CellsMatchAnExactTraversalOnSeededRays) {
    struct Grid {
        float rect[4];
        u32 columns, rows;
    } grids[] = {
        {{-384, -256, 384, 512}, 8, 12},
        {{0, 0, 1000, 700}, 3, 7},  // cells of a width no float holds
        {{-3072, -3072, 3072, 3072}, 16, 16},
    };
    // The fixed seed repeats the same rays for one build. Another compiler or standard library may
    // draw different ones, since the float distribution's results and the order in which call
    // arguments are evaluated are not fixed by the language.
    std::mt19937 rng(157);
    auto pick = [&](u32 n) { return u32(rng() % n); };
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    std::vector<Cells> got;
    std::string input;
    for (int i = 0; i < 10000; ++i) {
        const Grid& g = grids[pick(3)];
        GridWalk w;
        GridWalkInit(&w, g.rect, g.columns, g.rows);
        // A margin of a fifth of the grid's size on each side lets rays begin or end outside, so
        // entries and misses are covered too. For the 1000 x 700 grid it is 200 and 140.
        const float mx = (g.rect[2] - g.rect[0]) * 0.2f, my = (g.rect[3] - g.rect[1]) * 0.2f;
        auto lx = [&](i32 k) { return g.rect[0] + float(k) * w.cellWidth; };
        auto ly = [&](i32 k) { return g.rect[3] - float(k) * w.cellHeight; };
        auto random = [&]() -> Vec2 {
            return {uniform(g.rect[0] - mx, g.rect[2] + mx), uniform(g.rect[1] - my, g.rect[3] + my)};
        };
        // The line index runs from -1 to the count plus 1, one line beyond the grid on either
        // side. The cast to i32 comes before the subtraction, as an unsigned 0 - 1 would wrap to a
        // huge index.
        auto lattice = [&]() -> Vec2 {
            return {lx(i32(pick(g.columns + 3)) - 1), ly(i32(pick(g.rows + 3)) - 1)};
        };
        bool started = false;
        switch (pick(6)) {
        case 0:
            started = GridWalkStartTo(&w, random(), random());
            break;
        case 1:  // corner to corner: diagonals and boundary lines
            started = GridWalkStartTo(&w, lattice(), lattice());
            break;
        case 2: {  // along one boundary line
            Vec2 a = lattice(), b = random();
            // Copying the coordinate, rather than computing it again, makes the two values equal
            // to the bit, so the ray has an exact zero in one direction.
            if (pick(2))
                b.x = a.x;
            else
                b.y = a.y;
            started = GridWalkStartTo(&w, pick(2) ? a : b, pick(2) ? b : a);
            break;
        }
        case 3: {  // from a corner in a direction through further corners
            static const float steps[][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {1, 3}};
            const float* s = steps[pick(6)];
            const float sx = pick(2) ? 1.0f : -1.0f, sy = pick(2) ? 1.0f : -1.0f;
            // The steps count cells, so they are scaled by the cell size before normalising. On
            // the first grid {2, 1} becomes (192, 64), which meets a corner after two columns and
            // one row, up to the rounding of the unit vector.
            const Vec2 d = Unit(sx * s[0] * w.cellWidth, sy * s[1] * w.cellHeight);
            started = GridWalkStart(&w, lattice(), d, uniform(0, 2 * (g.rect[2] - g.rect[0])));
            break;
        }
        case 4: {
            // Only the low corner is used from here. It has to exist first because the high corner
            // below is drawn from it upwards, which keeps the rectangle from being inverted.
            const float clip[4] = {uniform(g.rect[0] - mx, g.rect[2]), uniform(g.rect[1] - my, g.rect[3]),
                                   0, 0};
            const float full[4] = {clip[0], clip[1], uniform(clip[0], g.rect[2] + mx),
                                   uniform(clip[1], g.rect[3] + my)};
            const Vec2 from = pick(2) ? random() : lattice(), to = random();
            started = GridWalkStartClipped(&w, from, Unit(to.x - from.x, to.y - from.y), full);
            break;
        }
        default:
            // About one in four of these is a zero segment, which has no direction but may still
            // have a first cell.
            if (pick(4) == 0) {
                const Vec2 p = random();
                started = GridWalkStartTo(&w, p, p);
            } else {
                started = GridWalkStartTo(&w, lattice(), random());
            }
            break;
        }
        // The ray as the walk took it.
        std::ostringstream line;
        // The field order must match the indexes the oracle reads: rectangle 0 to 3, counts 4 and
        // 5, cell size, origin, direction and length 6 to 12, clip flag 13, clip range 14 to 17.
        // Origin, direction and length are read back from the walk, so its own rounding is not
        // counted as a mismatch.
        for (float v : g.rect)
            line << Bits(v) << ' ';
        line << g.columns << ' ' << g.rows << ' ' << Bits(w.cellWidth) << ' ' << Bits(w.cellHeight) << ' '
             << Bits(w.origin.x) << ' ' << Bits(w.origin.y) << ' ' << Bits(w.direction.x) << ' '
             << Bits(w.direction.y) << ' ' << Bits(w.length) << ' ' << w.clip;
        // Written for unclipped rays too. The oracle looks at these four only when the flag before
        // them is 1.
        for (i32 v : w.clipRange)
            line << ' ' << v;
        input += line.str() + "\n";
        // Pushed together with its input line, also when the start failed, so that index i means
        // the same ray in both lists.
        got.push_back(Walk(&w, started));
    }

    maptest::Scratch s;
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the script runs.
    std::ofstream(s.path / "oracle.py") << kOracle;
    std::ofstream(s.path / "rays.txt") << input;
    std::istringstream out(maptest::Run(TestPython() + " '" + (s.path / "oracle.py").string() + "' < '" +
                                        (s.path / "rays.txt").string() + "'"));
    std::string want;
    u32 walked = 0, mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // The oracle prints one line for each ray, "-" included, so running out of lines means it
        // stopped early and the later comparisons would mean nothing.
        ASSERT_TRUE(std::getline(out, want)) << "oracle stopped at ray " << i;
        walked += got[i].size() > 1;
        // The increment sits in the condition, so each mismatch is counted but only the first five
        // are printed.
        if (Text(got[i]) != want && ++mismatches <= 5)
            ADD_FAILURE() << "ray " << i << ": " << Text(got[i]) << "\n  oracle: " << want;
    }
    EXPECT_EQ(mismatches, 0u);
    // Guards against a test that passes emptily, with both sides agreeing that nearly every ray
    // misses or ends in its first cell.
    EXPECT_GT(walked, 3000u);  // most rays cross cells, not just start
}

TEST(Polygon, WindingCountsContainmentAndCentre) {
    struct Case {
        const char* what;
        std::vector<Vec2> outline;  // closed by repeating the first point
        Vec2 point;
        i32 want;
    };
    // Counter-clockwise, which counts as +1; the same square in the other order counts as -1.
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const std::vector<Vec2> clockwise = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // A U: the notch between the arms is outside.
    const std::vector<Vec2> u = {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}, {0, 0}};
    // Two squares touching at (2, 2), one outline.
    const std::vector<Vec2> touching = {{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}, {0, 2}, {0, 0}};
    // Twice around the square.
    std::vector<Vec2> twice = square;
    // Skips the square's first point, which the copy already ends with. The result is 9 points and
    // 8 edges.
    twice.insert(twice.end(), square.begin() + 1, square.end());
    // For the last two cases the left edge is 10 long: at x = -0.05 the cross product has size 0.5
    // and truncates to 0, at -0.2 it has size 2 and keeps its sign.
    const Case cases[] = {
        {"convex, inside", square, {5, 5}, 1},
        {"convex, outside", square, {15, 5}, 0},
        {"convex, on the bottom edge", square, {5, 0}, 1},
        {"convex, clockwise", clockwise, {5, 5}, -1},
        {"concave, in an arm", u, {1.5f, 6}, 1},
        {"concave, in the notch", u, {4.5f, 6}, 0},
        {"concave, below the notch", u, {4.5f, 1}, 1},
        {"self-touching, first lobe", touching, {1, 1}, 1},
        {"self-touching, second lobe", touching, {3, 3}, 1},
        {"self-touching, beside both", touching, {3, 1}, 0},
        {"wound twice", twice, {5, 5}, 2},
        // The truncated cross product: closer to the left edge's line than
        // 1 / edge length, the edge does not count.
        {"just outside the left edge", square, {-0.05f, 5}, 1},
        {"further outside the left edge", square, {-0.2f, 5}, 0},
    };
    for (const Case& c : cases) {
        // The count leaves out the repeated closing point, so the square's five points are passed
        // as 4. Containment is any winding other than 0, which makes the clockwise square contain
        // its middle too.
        EXPECT_EQ(PolyWindingCount(c.point, c.outline.data(), u32(c.outline.size() - 1)), c.want) << c.what;
        EXPECT_EQ(PolyContains(c.point, c.outline.data(), u32(c.outline.size() - 1)), c.want != 0) << c.what;
    }
    EXPECT_FALSE(PolyContains({0, 0}, nullptr, 0));
    // Only x is NaN. With y at 1e30 and the next point at 1e38, products also exceed the largest
    // float; the winding count must still come out as 0.
    const Vec2 nan = {std::numeric_limits<float>::quiet_NaN(), 1e30f};
    const Vec2 odd[] = {{0, 0}, nan, {1e38f, -1e38f}};
    EXPECT_EQ(PolyWindingCount({1, 1}, odd, 2), 0);

    Vec2 centre;
    float radiusSq = 0;
    PolyCentre(square.data(), 4, &centre, &radiusSq);
    EXPECT_FLOAT_EQ(centre.x, 5);
    EXPECT_FLOAT_EQ(centre.y, 5);
    EXPECT_FLOAT_EQ(radiusSq, 50);
    // The centre is the mean of the corners, not of the area or the bounding box: the eight y
    // values sum to 42, giving 5.25. The squared radius reaches the farthest corner, here (0, 0):
    // 4.5 squared plus 5.25 squared is 47.8125.
    PolyCentre(u.data(), 8, &centre, &radiusSq);
    EXPECT_FLOAT_EQ(centre.x, 4.5f);
    EXPECT_FLOAT_EQ(centre.y, 5.25f);
    EXPECT_FLOAT_EQ(radiusSq, 47.8125f);
}

}  // namespace
