// Disc altitudes on the full grid and on the displayed triangles, held
// against alt_ref.py (numpy, float64) on builder terrains.
#include "Engine/Terrain/TrnQueryAlt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnQueryKit.h"

namespace {

// Float rounding of heights in the thousands and rim peaks of steep planes:
// 1e-3 and a few float steps of the heights and radius involved.
double TrnAltTolerance(double altitude, float radius) {
    return 1e-3 + 4e-6 * (std::fabs(altitude) + radius);
}

TEST(TrnQueryAlt, Cases) {
    const float root2 = std::sqrt(2.0f), slope = std::sqrt(125.0f) / 96.0f;
    const float none = NAN;
    // Heights by vertex (c, r); the disc's centre in cells from the top-left
    // corner; the normal is not checked where it is no number.
    struct Case {
        const char* name;
        std::function<float(u32, u32)> h;
        u32 flags;
        float gx, gy, radius;
        int result;
        float altitude;
        Vec3 normal;
    } cases[] = {
        {"flat ground", [](u32, u32) { return -100.0f; }, 0, 10.3f, 7.6f, 30, 1, -100, {0, 0, -1}},
        {"radius 0 is 1", TrnPlane, 0, 20.4f, 9.7f, 0, 1, TrnPlane(20.4f, 9.7f) - slope, TrnPlaneNormal()},
        {"radius 0.5 is 1", TrnPlane, 0, 20.4f, 9.7f, 0.5f, 1, TrnPlane(20.4f, 9.7f) - slope, TrnPlaneNormal()},
        {"radius 1", TrnPlane, 0, 20.4f, 9.7f, 1, 1, TrnPlane(20.4f, 9.7f) - slope, TrnPlaneNormal()},
        {"wide disc on a plane", TrnPlane, 0, 20.4f, 9.7f, 300, 1, TrnPlane(20.4f, 9.7f) - 300 * slope,
         TrnPlaneNormal()},
        // The upper-left triangle of cell (10, 7) rises to its top-left corner.
        {"inside one triangle: its rim peak", [](u32 c, u32 r) { return c == 10 && r == 7 ? -96.0f : 0.0f; }, 0,
         10 + 1 / 3.0f, 7 + 1 / 3.0f, 5, 1, -32 - 5 * root2, {1 / std::sqrt(3.0f), -1 / std::sqrt(3.0f),
                                                                -1 / std::sqrt(3.0f)}},
        // A ridge on the diagonal: each triangle's rim peak lies in the other
        // one and does not count; the ridge is the highest ground.
        {"straddling the diagonal",
         [](u32 c, u32 r) { return (c == 11 && r == 7) || (c == 10 && r == 8) ? -96.0f : 0.0f; }, 0, 10.5f, 7.5f, 20,
         1, -96, {0, 0, -1}},
        {"a valley across the diagonal",
         [](u32 c, u32 r) { return (c == 10 && r == 7) || (c == 11 && r == 8) ? -96.0f : 0.0f; }, 0, 10.5f, 7.5f, 20,
         1, -20 * root2, {0, 0, -1}},
        // Every edge leaves the disc: the diagonal edges' crossings are highest.
        {"sharp peak", [](u32 c, u32 r) { return c == 10 && r == 7 ? -1000.0f : 0.0f; }, 0, 10, 7, 10, 1,
         -1000 * (1 - 10 / (96 * root2)), {none, none, none}},
        {"floor over low ground", [](u32, u32) { return 50.0f; }, TRN_CREATE_FLOOR, 30, 20, 40, 1, 0, {0, 0, -1}},
        {"floor under high ground", [](u32, u32) { return -100.0f; }, TRN_CREATE_FLOOR, 30, 20, 40, 1, -100,
         {0, 0, -1}},
        {"outside", [](u32, u32) { return -100.0f; }, 0, -2, 5, 50, 0, 0, {7, 7, 7}},
        {"outside with a floor", [](u32, u32) { return 50.0f; }, TRN_CREATE_FLOOR, 5, -2, 50, 0, 0, {7, 7, 7}},
        {"partly outside", [](u32, u32) { return -100.0f; }, 0, -0.2f, 5, 50, 1, -100, {0, 0, -1}},
        {"the far corner", [](u32, u32) { return -100.0f; }, 0, 64.2f, 32.3f, 50, 1, -100, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrnTerrain* t = TrnQueryTerrain(64, 32, c.flags, c.h);
        const float point[3] = {t->bounds[0] + 96 * c.gx, t->bounds[3] - 96 * c.gy, c.radius};
        float altitude = 5, normal[3] = {7, 7, 7};
        EXPECT_EQ(TrnQueryAltitude(t, point, &altitude, normal), c.result);
        EXPECT_NEAR(altitude, c.altitude, 2e-3f);
        const float n[3] = {c.normal.x, c.normal.y, c.normal.z};
        for (u32 k = 0; k < 3; ++k) {
            if (!std::isnan(n[k])) {
                EXPECT_NEAR(normal[k], n[k], 5e-3f) << k;
            }
        }
        // Null outputs are left alone, and the altitude alone is the same.
        float only = 5;
        EXPECT_EQ(TrnQueryAltitude(t, point, &only, nullptr), c.result);
        EXPECT_EQ(only, altitude);
        EXPECT_EQ(TrnQueryAltitude(t, point, nullptr, nullptr), c.result);
        // The level-of-detail variant falls back to the grid without chunks.
        only = 5;
        EXPECT_EQ(TrnQueryLodAltitude(t, point, &only), c.result);
        EXPECT_EQ(only, altitude);
        TrnDestroy(t);
    }
}

TEST(TrnQueryAlt, PlacesThatAreNoNumberMissTheTerrain) {
    TrnTerrain* t = TrnQueryTerrain(64, 32, TRN_CREATE_FLOOR, [](u32, u32) { return 50.0f; });
    // A negative radius is a caller's error (fatal); one that is no number
    // is not.
    const float points[][3] = {{NAN, 0, 10}, {0, NAN, 10}, {0, 0, NAN},          {INFINITY, 0, 10},
                               {0, -INFINITY, 10}, {0, 0, INFINITY}, {-INFINITY, 0, 10}};
    for (const auto& point : points) {
        float altitude = 5;
        EXPECT_EQ(TrnQueryAltitude(t, point, &altitude, nullptr), 0) << point[0] << " " << point[1] << " " << point[2];
        EXPECT_EQ(altitude, 0);
        EXPECT_EQ(TrnQueryLodAltitude(t, point, &altitude), 0);
    }
    TrnDestroy(t);
}

// x0 = 31693.959 with 64 cells: x1 - x0 comes out a little above 6144 and,
// times 1/96 as a float, above 64 cells; y likewise.
TEST(TrnQueryAlt, TheFarEdgeStaysOnTheGrid) {
    const float x0 = 31693.958984375f, y1 = 59707.38671875f;
    const float bounds[4] = {x0, y1 - 96 * 128, x0 + 96 * 64, y1};
    TrnTerrain* t = TrnCreate(bounds, 0);
    ASSERT_NE(t, nullptr);
    for (const auto& p : {std::pair{t->bounds[2] - 10, y1 - 500}, std::pair{x0 + 500, t->bounds[1] + 10},
                          std::pair{t->bounds[2] - 10, t->bounds[1] + 10}}) {
        const float point[3] = {p.first, p.second, 50};
        float altitude = 5;
        EXPECT_EQ(TrnQueryAltitude(t, point, &altitude, nullptr), 1);
        EXPECT_EQ(altitude, TRN_BLANK_HEIGHT);
        EXPECT_EQ(TrnQueryLodAltitude(t, point, &altitude), 1);
        EXPECT_EQ(altitude, TRN_BLANK_HEIGHT);
    }
    TrnDestroy(t);
}

TEST(TrnQueryAlt, AgreesWithTheBruteForceOverEveryTriangle) {
    const auto built = TrnBuildComponents(
        R"({"noisy": {"cells": [64, 64], "ground": "noisy", "seed": 5},)"
        R"( "cliffs": {"cells": [96, 64], "ground": "cliffs", "seed": 6},)"
        R"( "smooth": {"cells": [64, 32], "ground": "smooth", "seed": 7}})");
    struct Run {
        const char* name;
        u32 cellsX, cellsY, flags, discs;
    } runs[] = {
        {"noisy", 64, 64, 0, 3000},
        {"cliffs", 96, 64, 0, 3000},
        {"smooth", 64, 32, 0, 2000},
        {"noisy", 64, 64, TRN_CREATE_FLOOR, 2000},
    };
    std::mt19937 rng(150);
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << run.name << " flags " << run.flags);
        const TrnComponentFiles& c = built.at(run.name);
        TrnTerrain* t = TrnQueryImport(c, run.cellsX, run.cellsY, run.flags);
        ASSERT_NE(t, nullptr);
        std::vector<float> discs;
        for (u32 i = 0; i < run.discs; ++i) {
            const float* b = t->bounds;
            std::uniform_real_distribution<float> x(b[0] - 300, b[2] + 300), y(b[1] - 300, b[3] + 300);
            const float r = i % 10 == 0 ? std::uniform_real_distribution<float>(0, 1.5f)(rng)
                                        : std::uniform_real_distribution<float>(0, 400)(rng);
            discs.insert(discs.end(), {x(rng), y(rng), r});
        }
        const std::vector<double> want = TrnAltReference(t, c.heights, run.flags, discs, {});
        ASSERT_EQ(want.size(), 6 * discs.size() / 3);
        for (size_t i = 0; i < discs.size() / 3; ++i) {
            const double* w = &want[6 * i];
            float altitude = 5, normal[3] = {7, 7, 7};
            const int result = TrnQueryAltitude(t, &discs[3 * i], &altitude, normal);
            SCOPED_TRACE(testing::Message() << "disc " << discs[3 * i] << ", " << discs[3 * i + 1] << ", "
                                            << discs[3 * i + 2]);
            ASSERT_EQ(result, int(w[0]));
            ASSERT_NEAR(altitude, w[1], TrnAltTolerance(w[1], discs[3 * i + 2]));
            // No number: the disc missed the terrain and the normal stays.
            for (u32 k = 0; k < 3; ++k)
                ASSERT_NEAR(normal[k], std::isnan(w[2 + k]) ? 7 : w[2 + k], 1e-4 + w[5]) << k;
        }
        TrnDestroy(t);
    }
}

// ---- The displayed triangles.

// A disc over the whole terrain meets no leaf triangle of a chunk whose
// boxes are all split: the boxes it covers count as touched ground, at
// their lowest vertex.
TEST(TrnQueryAlt, LevelOfDetailTakesCoveredBoxesAtTheirLowestVertex) {
    TrnTerrain* t = TrnQueryTerrain(64, 32, 0, [](u32 c, u32 r) { return c == 45 && r == 17 ? -900.0f : 0.0f; });
    for (u32 cx = 0; cx < 2; ++cx) {
        TrnChunk* c = TrnChunkTableGetOrCreate(&t->chunks, cx, 0);
        TrnChunkPlace(c, cx, 0, t->bounds);
        TrnChunkAnalyse(&t->map, c);
        TrnChunkBoxSetFull(c->boxesCurrent);
        c->flags = TRN_CHUNK_BUILT;
    }
    const float point[3] = {0, 1536, 20000};
    float altitude = 5, grid = 5;
    EXPECT_EQ(TrnQueryLodAltitude(t, point, &altitude), 1);
    EXPECT_EQ(altitude, -900.0f);
    EXPECT_EQ(TrnQueryAltitude(t, point, &grid, nullptr), 1);
    EXPECT_EQ(grid, -900.0f);
    TrnDestroy(t);
}

TEST(TrnQueryAlt, LevelOfDetailAgreesWithTheDisplayedTriangles) {
    const auto built = TrnBuildComponents(R"({"rough": {"cells": [256, 192], "ground": "cliffs", "seed": 9, "view": 3}})");
    TrnKeptIndices lists;
    const u32 savedPref = TrnPrefsGet(2);
    TrnPrefsSet(2, 2);
    TrnTerrain* t = TrnQueryImport(built.at("rough"), 256, 192, 0);
    ASSERT_NE(t, nullptr);
    const float* b = t->bounds;
    std::mt19937 rng(1500);
    const float viewers[2][3] = {{b[0] + 9000, b[3] - 8000, -3000}, {b[0] + 15000, b[3] - 12000, -500}};
    for (const auto& viewer : viewers) {
        SCOPED_TRACE(testing::Message() << "viewer " << viewer[0] << ", " << viewer[1]);
        TrnUpdateSetViewer(t, viewer, viewer, 1);
        do
            TrnUpdateRun(t, 5000000);
        while (t->tasks.total);
        // Small discs anywhere (no box of two cells fits inside one, so the
        // displayed vertices are all the disc can see), large ones inside
        // near chunks, whose every box is split.
        std::vector<float> discs;
        for (u32 i = 0; i < 1500; ++i)
            discs.insert(discs.end(), {std::uniform_real_distribution<float>(b[0] - 200, b[2] + 200)(rng),
                                       std::uniform_real_distribution<float>(b[1] - 200, b[3] + 200)(rng),
                                       std::uniform_real_distribution<float>(0, 130)(rng)});
        u32 near = 0;
        for (const TrnChunk* c : t->chunks.slots)
            if (c && (c->flags & TRN_CHUNK_NEAR)) {
                ++near;
                for (u32 i = 0; i < 40; ++i)
                    discs.insert(discs.end(), {c->originX + std::uniform_real_distribution<float>(700, 2372)(rng),
                                               c->originY - std::uniform_real_distribution<float>(700, 2372)(rng),
                                               std::uniform_real_distribution<float>(200, 650)(rng)});
            }
        EXPECT_GT(near, 0u);
        const std::vector<double> want = TrnAltReference(t, built.at("rough").heights, 0, discs,
                                                          TrnDisplayedTriangles(t, lists.lists));
        ASSERT_EQ(want.size(), 6 * discs.size() / 3);
        for (size_t i = 0; i < discs.size() / 3; ++i) {
            float altitude = 5;
            const int result = TrnQueryLodAltitude(t, &discs[3 * i], &altitude);
            SCOPED_TRACE(testing::Message() << "disc " << discs[3 * i] << ", " << discs[3 * i + 1] << ", "
                                            << discs[3 * i + 2]);
            ASSERT_EQ(result, int(want[6 * i]));
            ASSERT_NEAR(altitude, want[6 * i + 1], TrnAltTolerance(want[6 * i + 1], discs[3 * i + 2]));
        }
    }
    TrnDestroy(t);
    TrnPrefsSet(2, savedPref);
}

}  // namespace
