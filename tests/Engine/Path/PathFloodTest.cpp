// The ground flood: slopes and thresholds, seeds and walls on small height
// fields, and agreement with the reference flood of tools/path on random
// terrains (reached triangles and the shuffled segments).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Path/PathFlood.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/TestPython.h"

namespace PathFloodTest {
namespace {

constexpr float kPi = 3.14159265f;

struct Field {
    u32 w = 0, h = 0;
    std::vector<float> z;
};

// Heights falling eastwards, cell i of every row at the slope given for it
// (degrees); the last value repeats.
Field ColumnSlopes(u32 w, u32 h, const std::vector<float>& degrees) {
    Field f{w, h, std::vector<float>(size_t(w) * h)};
    std::vector<float> row(w);
    for (u32 i = 1; i < w; ++i) {
        const float d = degrees[std::min<size_t>(i - 1, degrees.size() - 1)];
        row[i] = row[i - 1] - 96.0f * std::tan(d * kPi / 180.0f);
    }
    for (u32 j = 0; j < h; ++j)
        for (u32 i = 0; i < w; ++i)
            f.z[j * w + i] = row[i];
    return f;
}

struct FloodRun {
    PathFloodTrace trace;
    TArray<PathBuildSegment> segments;
};

// The map's north-west corner is the origin: terrain cell (i, j) covers
// x 96i..96i+96 and y -96j-96..-96j and is grid cell (i + 1, j + 1).
void Flood(FloodRun* run, u32 level, const Field& f, const std::vector<Vec2>& seeds,
           const std::vector<Vec2>& walls = {}, u32 bit0 = 0) {
    const u32 size[2] = {f.w, f.h};
    PathFloodTerrain(level, size, f.z.data(), {0, 0}, bit0, u32(seeds.size()), seeds.data(), u32(walls.size()),
                     walls.data(), &run->segments, &run->trace);
}

Vec2 CellPoint(u32 i, u32 j) {
    return {96.0f * float(i) + 30.0f, -96.0f * float(j) - 20.0f};
}

u32 Flags(const FloodRun& run, u32 i, u32 j, u32 k) {
    return run.trace.triangles[(j + 1) * 2 * run.trace.columns + 2 * (i + 1) + k].flags;
}

bool Reached(const FloodRun& run, u32 i, u32 j, u32 k) {
    return (Flags(run, i, j, k) & PATH_TRI_REACHED) != 0;
}

std::vector<std::vector<PathOutlinePoint>> Loops(const TArray<PathOutlinePoint>& points) {
    std::vector<std::vector<PathOutlinePoint>> loops(1);
    for (const PathOutlinePoint& p : points) {
        if (p.flags & PATH_POINT_LOOP_END)
            loops.emplace_back();
        else
            loops.back().push_back(p);
    }
    loops.pop_back();
    return loops;
}

TEST(PathFlood, ASeedOnASlopeOfALowLevelMapFloodsOnlyItsOwnCell) {
    FloodRun run;
    Flood(&run, 1, ColumnSlopes(8, 8, {40}), {CellPoint(3, 3)});
    EXPECT_EQ(Flags(run, 3, 3, 0), u32(PATH_TRI_WALL | PATH_TRI_NEAR_WALL | PATH_TRI_REACHED));
    EXPECT_TRUE(Reached(run, 3, 3, 1));
    for (const auto& [i, j, k] : std::vector<std::array<u32, 3>>{{2, 3, 1}, {4, 3, 0}, {3, 2, 1}, {3, 4, 0}}) {
        EXPECT_FALSE(Reached(run, i, j, k)) << i << "," << j;
        EXPECT_TRUE(Flags(run, i, j, k) & PATH_TRI_BLOCKED) << "40 degrees is above 35";
        EXPECT_NEAR(run.trace.triangles[(j + 1) * 2 * run.trace.columns + 2 * (i + 1) + k].slope,
                    40 * kPi / 180, 0.01);
    }
}

TEST(PathFlood, ASteepTriangleIsEnteredOnlyFromASimilarSlope) {
    const struct {
        float from;
        u32 level;
        bool entered;
    } cases[] = {{0, 2, false}, {35, 2, true}, {33, 2, true}, {31, 2, false}, {25, 1, false}};
    for (const auto& c : cases) {
        // Cells 0..4 at the first slope, 5 and up at 42 degrees (steep on
        // level 2, blocked below).
        FloodRun run;
        Flood(&run, c.level, ColumnSlopes(10, 6, {c.from, c.from, c.from, c.from, c.from, 42}), {CellPoint(1, 3)});
        EXPECT_TRUE(Reached(run, 4, 3, 1)) << c.from;
        EXPECT_EQ(Reached(run, 5, 3, 0), c.entered) << c.from << " level " << c.level;
        EXPECT_EQ(Reached(run, 8, 3, 0), c.entered) << c.from << " level " << c.level;
    }
}

TEST(PathFlood, TwoSeedsInOneRegionTraceItsOutlineTwice) {
    FloodRun run;
    Flood(&run, 1, ColumnSlopes(12, 12, {0}), {CellPoint(3, 3), CellPoint(8, 8)});
    const auto loops = Loops(run.trace.outline);
    ASSERT_EQ(loops.size(), 2u);
    ASSERT_GE(loops[0].size(), 4u);
    ASSERT_EQ(loops[0].size(), loops[1].size());
    for (size_t i = 0; i < loops[0].size(); ++i) {
        EXPECT_EQ(loops[0][i].x, loops[1][i].x);
        EXPECT_EQ(loops[0][i].y, loops[1][i].y);
    }
}

TEST(PathFlood, AWallLineThroughACliffMakesItsCellsWalkable) {
    // Cell 6 of every row is a cliff down to a flat floor.
    Field f = ColumnSlopes(14, 10, {0, 0, 0, 0, 0, 0, 85, 0});
    const std::vector<Vec2> wall = {{96 * 4 + 48, -96 * 5 - 48}, {96 * 10 + 48, -96 * 5 - 48}};
    for (bool withWall : {false, true}) {
        FloodRun run;
        Flood(&run, 1, f, {CellPoint(2, 5)}, withWall ? wall : std::vector<Vec2>{});
        EXPECT_TRUE(Reached(run, 5, 5, 1));
        EXPECT_EQ(Reached(run, 6, 5, 0), withWall) << "the cliff cell under the wall";
        EXPECT_EQ(Reached(run, 9, 5, 0), withWall) << "the floor beyond";
        EXPECT_FALSE(Reached(run, 6, 2, 0)) << "the cliff away from the wall";
    }
}

TEST(PathFlood, MapParameterBitZeroOpensGroundAtOrBelowZero) {
    Field f = ColumnSlopes(8, 8, {0});
    for (float& z : f.z)
        z = 100;  // all corners above 40: blocked
    f.z[3 * 8 + 3] = -5;
    for (u32 bit0 : {0u, 1u}) {
        FloodRun run;
        Flood(&run, 1, f, {CellPoint(0, 0)}, {}, bit0);
        EXPECT_EQ(Reached(run, 5, 5, 0), bit0 == 1);
        EXPECT_EQ(Flags(run, 5, 5, 0) & PATH_TRI_BLOCKED, bit0 ? 0u : u32(PATH_TRI_BLOCKED));
    }
}

// Random terrains: hills and cliffs from a seeded generator.
Field RandomField(std::mt19937* rng, u32 w, u32 h) {
    Field f{w, h, std::vector<float>(size_t(w) * h)};
    std::uniform_real_distribution<float> step(-60, 60), cliff(0, 1);
    for (u32 j = 0; j < h; ++j)
        for (u32 i = 0; i < w; ++i) {
            float base = i ? f.z[j * w + i - 1] : (j ? f.z[(j - 1) * w] : 0);
            if (i && j)
                base = 0.5f * (base + f.z[(j - 1) * w + i]);
            float z = base + step(*rng);
            if (cliff(*rng) < 0.03f)
                z -= 600;
            f.z[j * w + i] = std::round(std::clamp(z, -900.0f, 300.0f) * 4) / 4;
        }
    return f;
}

struct RandomCase {
    Field field;
    u32 level, bit0;
    std::vector<Vec2> seeds;
};

std::vector<RandomCase> RandomCases() {
    std::vector<RandomCase> cases;
    std::mt19937 rng(175);
    for (u32 n = 0; n < 8; ++n) {
        std::uniform_int_distribution<u32> dim(6, 24), seedCount(1, 3);
        RandomCase c;
        c.field = RandomField(&rng, dim(rng), dim(rng));
        c.level = n % 3;
        c.bit0 = n == 5 ? 1 : 0;
        std::uniform_real_distribution<float> x(0, 96.0f * float(c.field.w)), y(-96.0f * float(c.field.h), 0);
        for (u32 s = seedCount(rng); s > 0; --s)
            c.seeds.push_back({std::round(x(rng) * 8) / 8, std::round(y(rng) * 8) / 8});
        cases.push_back(std::move(c));
    }
    return cases;
}

// The reciprocal root's table rows, as the reference flood reads them:
// MathFastRsqrt(x) has the bits Q[i] - ((bits >> 24) << 23) + 0x5E800000
// with i = bits 16..23 of x.
std::string RsqrtRows() {
    std::ostringstream out;
    for (u32 i = 0; i < 256; ++i) {
        const u32 bits = 0x3E000000u | i << 16;
        float x = std::bit_cast<float>(bits);
        MathFastRsqrt(&x);
        out << (std::bit_cast<u32>(x) + ((bits >> 24) << 23) - 0x5E800000u) << "\n";
    }
    return out.str();
}

TEST(PathFlood, AgreesWithTheReferenceFloodOnRandomTerrains) {
    maptest::Scratch scratch;
    const std::string rows = RsqrtRows();
    std::vector<FloodRun> runs(RandomCases().size());
    std::string command = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/path/path_flood.py' flood";
    u32 n = 0;
    for (const RandomCase& c : RandomCases()) {
        FloodRun& run = runs[n];
        Flood(&run, c.level, c.field, c.seeds, {}, c.bit0);
        std::ostringstream in;
        in.precision(9);
        in << c.level << " " << c.field.w << " " << c.field.h << " 0 0 " << c.bit0 << "\nrsqrt\n" << rows;
        in << "seeds " << c.seeds.size() << "\n";
        for (const Vec2& s : c.seeds)
            in << s.x << " " << s.y << "\n";
        in << "heights\n";
        for (float z : c.field.z)
            in << z << "\n";
        in << "outline " << run.trace.outline.Count() << "\n";
        for (const PathOutlinePoint& p : run.trace.outline)
            in << p.x << " " << p.y << " " << p.flags << "\n";
        const auto path = scratch.path / ("flood" + std::to_string(n++) + ".txt");
        const std::string text = in.str();
        maptest::WriteBytes(path, text.data(), text.size());
        command += " '" + path.string() + "'";
    }
    std::istringstream out(maptest::Run(command));
    for (n = 0; n < runs.size(); ++n) {
        const FloodRun& run = runs[n];
        std::string word;
        out >> word;
        ASSERT_EQ(word, "reached");
        std::vector<u32> expected, got;
        std::string line;
        std::getline(out, line);
        std::istringstream reached(line);
        for (u32 t; reached >> t;)
            expected.push_back(t);
        for (u32 t = 0; t < run.trace.triangles.Count(); ++t)
            if (run.trace.triangles[t].flags & PATH_TRI_REACHED)
                got.push_back(t);
        EXPECT_EQ(got, expected) << "case " << n;
        u32 s = 0;
        while (out >> word && word != "end") {
            ASSERT_EQ(word, "seg");
            double v[4];
            out >> v[0] >> v[1] >> v[2] >> v[3];
            ASSERT_LT(s, run.segments.Count());
            const PathBuildSegment& g = run.segments[s++];
            EXPECT_EQ(std::vector<double>({g.x0, g.y0, g.x1, g.y1}), std::vector<double>(v, v + 4))
                << "case " << n << " segment " << s - 1;
            EXPECT_EQ(g.dx, g.x1 - g.x0);
            EXPECT_EQ(g.dy, g.y1 - g.y0);
            EXPECT_EQ(g.plane, 0);
            EXPECT_EQ(g.portal, -1);
        }
        EXPECT_EQ(s, run.segments.Count()) << "case " << n;
    }
}

double DistToPolyline(double x, double y, const std::vector<PathOutlinePoint>& p) {
    double best = INFINITY;
    const size_t n = p.size(), edges = n - 1;
    for (size_t i = 0; i < edges; ++i) {
        const PathOutlinePoint& a = p[i];
        const PathOutlinePoint& b = p[(i + 1) % n];
        const double vx = double(b.x) - a.x, vy = double(b.y) - a.y, px = x - a.x, py = y - a.y;
        const double len2 = vx * vx + vy * vy;
        double t = len2 > 0 ? (px * vx + py * vy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(px - t * vx, py - t * vy));
    }
    return best;
}

TEST(PathFlood, TracedLoopsAreClosedWithTheRegionOnOneSideAndSimplifiedNearby) {
    for (const RandomCase& c : RandomCases()) {
        FloodRun run;
        Flood(&run, c.level, c.field, c.seeds, {}, c.bit0);
        const PathFloodTrace& t = run.trace;
        auto reachedAt = [&](double x, double y) {
            const double fx = (x + 96) / 96, fy = (96 - y) / 96;
            const double cx = std::floor(fx), cy = std::floor(fy);
            if (cx < 0 || cy < 0 || cx >= t.columns || cy >= t.rows)
                return false;
            const u32 k = (fx - cx) + (fy - cy) > 1 ? 1 : 0;
            return (t.triangles[u32(cy) * 2 * t.columns + 2 * u32(cx) + k].flags & PATH_TRI_REACHED) != 0;
        };
        const auto raw = Loops(t.raw);
        for (const auto& loop : raw) {
            ASSERT_GE(loop.size(), 4u);
            EXPECT_EQ(loop.front().x, loop.back().x);
            EXPECT_EQ(loop.front().y, loop.back().y);
            for (size_t i = 0; i + 1 < loop.size(); ++i) {
                const double dx = double(loop[i + 1].x) - loop[i].x, dy = double(loop[i + 1].y) - loop[i].y;
                ASSERT_TRUE(std::fabs(dx) <= 96 && std::fabs(dy) <= 96 && (dx || dy));
                // The reached side is on the right of every edge.
                const double len = std::hypot(dx, dy), mx = loop[i].x + dx / 2, my = loop[i].y + dy / 2;
                EXPECT_TRUE(reachedAt(mx + 4 * dy / len, my - 4 * dx / len));
                EXPECT_FALSE(reachedAt(mx - 4 * dy / len, my + 4 * dx / len));
            }
        }
        // Each simplified loop comes from the raw loop traced with it.
        const auto simple = Loops(t.outline);
        size_t r = 0;
        for (const auto& loop : simple) {
            ASSERT_GE(loop.size(), 4u);
            bool near = false;
            for (; r < raw.size() && !near; ++r) {
                near = true;
                for (const PathOutlinePoint& p : loop)
                    near = near && DistToPolyline(p.x, p.y, raw[r]) <= 136;
            }
            EXPECT_TRUE(near);
        }
    }
}

}  // namespace
}  // namespace PathFloodTest
