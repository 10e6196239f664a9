/*
 * Builds a small scripted map and makes it current, so the camera rig can run against known ground
 * and walls. BuildWorld fills a CamWorld; CamMap then copies its heights into a map iterator and
 * installs terrain and sight callbacks that read the world through CurrentWorld. Script writes the
 * same world as text, RunOracle passes such text to the oracle, and Numbers and Outputs bring both
 * sides to lists of doubles. The world must be filled before its CamMap is made and must outlive
 * it.
 */
#pragma once
// A scripted map for the camera rig: a 6144-unit square map
// ((-3072, -3072) to (3072, 3072)) whose terrain is a height grid with a
// vertex every 96 units, split into two triangles a cell along the diagonal
// from (x + 96, y) to (x, y - 96); a ground line is sampled every 32 units
// or less. Sight blockers are walls over 2-D segments. The same map, as
// text, drives the single-precision oracle (cam_rig_oracle.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapIter.h"
#include "Engine/Map/MapStandIn.h"
#include "Engine/Map/MsProgress.h"
#include "Ui/Game/CamRig.h"
#include "tests/TestOracle.h"

namespace camtest {

constexpr float kX0 = -3072, kY0 = -3072, kX1 = 3072, kY1 = 3072;
// 64 cells of 96 units span the 6144-unit side, so a row or column has 65 vertices.
constexpr u32 kCells = 64;

// A wall without top or bottom: the sight test intersects in x and y alone, so no line passes over
// it.
struct Blocker {
    float ax, ay, bx, by;
};

struct CamWorld {
    bool grid = true;  // false: the terrain has no height grid
    // Heights are z values and z grows downwards: -200 is 200 above the sea, 150 is below it.
    std::vector<float> heights = std::vector<float>((kCells + 1) * (kCells + 1), -200.0f);
    std::vector<Blocker> blockers;
    MapIter iter;
    // Holds the flags of the latest sight query; the two counts grow for the world's whole life,
    // as nothing here resets them.
    u32 sightFlags = 0;
    u32 sightCalls = 0;
    u32 profileCalls = 0;

    // Row 0 lies at y = 3072 and y falls by 96 a row, while x grows with the column; the origin is
    // H(32, 32).
    float& H(u32 column, u32 row) { return heights[row * (kCells + 1) + column]; }

    float Surface(float x, float y) const {
        const float gx = (x - kX0) / 96.0f, gy = (kY1 - y) / 96.0f;
        // Clamping the cell but not the fraction keeps the reads in the grid at the far edge: x =
        // 3072 gives gx = 64, cell 63 and fx = 1. Beyond the edge the border cell's plane extends.
        const int j = std::min(std::max(int(std::floor(gx)), 0), int(kCells) - 1);
        const int i = std::min(std::max(int(std::floor(gy)), 0), int(kCells) - 1);
        const float fx = gx - float(j), fy = gy - float(i);
        const auto h = [&](int c, int r) { return heights[u32(r) * (kCells + 1) + u32(c)]; };
        const float h00 = h(j, i), h01 = h(j + 1, i), h10 = h(j, i + 1), h11 = h(j + 1, i + 1);
        // The diagonal is fx + fy = 1. One triangle is measured from h00, the other back from h11.
        // With h00 = h10 = 0, h01 = 96, fx = 0.5 and fy = 0.25 the height is 48.
        if (fx + fy <= 1.0f)
            return h00 + (h01 - h00) * fx + (h10 - h00) * fy;
        return h11 + (h10 - h11) * (1.0f - fx) + (h01 - h11) * (1.0f - fy);
    }

    // The map as the oracle reads it.
    std::string Script() const {
        std::string s;
        char buf[128];
        const u32 n = kCells + 1;
        std::snprintf(buf, sizeof buf, "map %g %g %g %g %u %u %d\n", double(kX0), double(kY0), double(kX1), double(kY1),
                      n, n, grid ? 1 : 0);
        s += buf;
        for (u32 r = 0; r < n; ++r) {
            for (u32 c = 0; c < n; ++c) {
                // Nine significant digits bring a float back unchanged, so the oracle computes
                // from the same heights.
                std::snprintf(buf, sizeof buf, c ? " %.9g" : "%.9g", double(heights[r * n + c]));
                s += buf;
            }
            s += "\n";
        }
        for (const Blocker& b : blockers) {
            std::snprintf(buf, sizeof buf, "blocker %.9g %.9g %.9g %.9g\n", double(b.ax), double(b.ay), double(b.bx),
                          double(b.by));
            s += buf;
        }
        return s;
    }
};

// The callbacks capture nothing and find their world here. It is null unless a CamMap lives, and
// they do not check.
inline CamWorld*& CurrentWorld() {
    static CamWorld* w = nullptr;
    return w;
}

inline const MapComponentOps& CamRows() {
    static MapComponentOps ops;
    static bool built = false;
    if (built)
        return ops;
    built = true;
    static MapTerrainOps terrain = g_mapStandInTerrain;
    terrain.queryAltitude = [](TerrainObject*, float x, float y, float, float* altitude, float normal[3]) {
        *altitude = CurrentWorld()->Surface(x, y);
        if (normal) {
            normal[0] = normal[1] = 0;
            normal[2] = -1;
        }
        return true;
    };
    terrain.profile = [](TerrainObject*, const float a[2], const float b[2], TArray<Vec3>* points) {
        CamWorld* w = CurrentWorld();
        ++w->profileCalls;
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        const float length = std::sqrt(dx * dx + dy * dy);
        // A length of 100 gives 4 steps of 25, so 5 points with both ends; a zero length still
        // gives 2 points.
        const u32 n = std::max(1u, u32(std::ceil(length / 32.0f)));
        for (u32 k = 0; k <= n; ++k) {
            const float t = float(k) / float(n);
            const float x = a[0] + dx * t, y = a[1] + dy * t;
            points->Push({x, y, w->Surface(x, y)});
        }
    };
    terrain.heightGrid = [](TerrainObject*) {
        return CurrentWorld()->grid ? TileGridRect{0, 0, kCells + 1, kCells + 1} : TileGridRect{0, 0, 0, 0};
    };
    terrain.heightIter = [](TerrainObject*, TileGridIter* it, TileGridRect rect) {
        TileGridIterInit(it, &CurrentWorld()->iter, rect);
    };
    static MapSightOps sight = g_mapStandInSight;
    sight.lineOfSight = [](MapSight*, const float a[3], const float b[3], u32 flags, float* distance) {
        CamWorld* w = CurrentWorld();
        w->sightFlags = flags;
        ++w->sightCalls;
        const float d1x = b[0] - a[0], d1y = b[1] - a[1];
        // 2 stands for no hit, since a real crossing has t between 0 and 1.
        float best = 2;
        for (const Blocker& q : w->blockers) {
            const float d2x = q.bx - q.ax, d2y = q.by - q.ay;
            // Zero means the line is parallel to the wall or has no length in x and y; skipping it
            // avoids a division by zero.
            const float den = d1x * d2y - d1y * d2x;
            if (den == 0)
                continue;
            const float wx = q.ax - a[0], wy = q.ay - a[1];
            // t runs along the sight line, u along the wall. From (-1200, 0) to (0, 0) the wall at
            // x = -600 gives t = 0.5, a distance of 600 when z is level.
            const float t = (wx * d2y - wy * d2x) / den, u = (wx * d1y - wy * d1x) / den;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1 && t < best)
                best = t;
        }
        // True means blocked; on a clear line the distance is left unwritten.
        if (best > 1)
            return false;
        const float ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
        *distance = best * std::sqrt(ex * ex + ey * ey + ez * ez);
        return true;
    };
    ops = g_mapStandInComponentOps;
    ops.terrain = &terrain;
    ops.sight = &sight;
    return ops;
}

// The world as the thread's current map while it lives.
class CamMap {
public:
    explicit CamMap(CamWorld* world) {
        CurrentWorld() = world;
        MapIterCreate(&world->iter, kCells, kCells, 4);
        // This is a copy: a later change through H reaches Surface but not the height iterator,
        // and the two would disagree.
        for (u32 r = 0; r <= kCells; ++r)
            for (u32 c = 0; c <= kCells; ++c)
                std::memcpy(MapIterElem(&world->iter, c, r), &world->H(c, r), 4);
        MapDataSetComponentOps(&CamRows());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        MapSetCurrent(MapDataCreate(MAP_KIND_CLIENT, {6144, 6144}, &progress));
    }
    ~CamMap() {
        // The map stops being current before the callbacks and the world they read are withdrawn.
        MapSetCurrent(nullptr);
        MapDataSetComponentOps(nullptr);
        CurrentWorld() = nullptr;
    }
    CamMap(const CamMap&) = delete;
    CamMap& operator=(const CamMap&) = delete;
};

// The scripted maps: flat ground 200 above the sea, a slope, a high wall
// across x = 300 .. 500, and a pit below the sea around the origin.
enum CamMapKind { CAM_FLAT, CAM_SLOPE, CAM_WALL, CAM_PIT, CAM_MAP_KINDS };

inline void BuildWorld(CamWorld* w, CamMapKind kind) {
    for (u32 r = 0; r <= kCells; ++r) {
        for (u32 c = 0; c <= kCells; ++c) {
            const float x = kX0 + 96.0f * float(c), y = kY1 - 96.0f * float(r);
            float z = -200.0f;
            // The wall takes the vertex columns at 288, 384 and 480, so its sides ramp from 192 to
            // 288 and from 480 to 576. The pit's rim likewise climbs from 384 to 480.
            if (kind == CAM_SLOPE)
                z = -200.0f - 0.25f * x - 0.1f * y;
            else if (kind == CAM_WALL && x >= 288.0f && x <= 480.0f)
                z = -900.0f;
            else if (kind == CAM_PIT && std::fabs(x) <= 384.0f && std::fabs(y) <= 384.0f)
                z = 150.0f;
            w->H(c, r) = z;
        }
    }
    if (kind == CAM_WALL)
        w->blockers = {{-600, -1000, -600, 1000}, {1000, 700, 1400, 700}};
}

// Runs the oracle over a script; its answer lines. CAM_RIG_KEEP_SCRIPT keeps
// the script in the build folder for a run by hand.
inline std::vector<std::string> RunOracle(const std::string& script, const char* oracle = "cam_rig_oracle.py") {
    static u32 calls = 0;
    // Counts each run in this process, kept or not, so a kept file's number tells which run it
    // was.
    ++calls;
    if (std::getenv("CAM_RIG_KEEP_SCRIPT")) {
        const std::string in = std::string(TL_TEST_BUILD_DIR) + "/cam_rig_oracle_" + std::to_string(calls) + ".txt";
        if (std::FILE* f = std::fopen(in.c_str(), "w")) {
            std::fputs(script.c_str(), f);
            std::fclose(f);
        }
    }
    int status = 0;
    std::vector<std::string> lines = TestOracleLines(std::string("tests/Ui/Game/") + oracle, script, &status);
    // A failure is recorded without stopping, so callers still check the line count themselves.
    EXPECT_EQ(status, 0) << "oracle failed";
    return lines;
}

inline std::vector<double> Numbers(const std::string& line) {
    std::vector<double> v;
    const char* p = line.c_str();
    char* end = nullptr;
    // strtod leaves end at p when nothing parses, which ends the loop at the line's end or at the
    // first word.
    for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
        v.push_back(x);
        p = end;
    }
    return v;
}

// The rig's outputs as the oracle prints them.
inline std::vector<double> Outputs(const CCamRig& rig) {
    const Vec3 e = rig.Eye(), r = rig.ReverseEye(), l = rig.LookAt();
    return {e.x, e.y, e.z, r.x, r.y, r.z, l.x, l.y, l.z, rig.Fov()};
}

}  // namespace camtest
