// Rays and segments against the terrain, held against alt_ref.py (numpy,
// float64) on builder terrains.
#include "Engine/Terrain/TrnQueryInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Engine/Terrain/TrnCreate.h"
#include "tests/Engine/Terrain/TrnQueryKit.h"

namespace {

// Up is negative z, so this ground lies 100 above zero.
float Flat(u32, u32) {
    return -100.0f;
}

// Ground below z = 0, where a terrain made with TRN_CREATE_FLOOR is hit at 0 before the ray gets
// down to 50.
float Low(u32, u32) {
    return 50.0f;
}

// A ridge along the diagonal of cell (10, 7), 96 up.
float Ridge(u32 c, u32 r) {
    // The two raised vertices are the ends of the cell's diagonal, which its two triangles share,
    // so the crest is one level line at -96.
    return (c == 11 && r == 7) || (c == 10 && r == 8) ? -96.0f : 0.0f;
}

TEST(TrnQueryRay, Cases) {
    // Scales (1, 0, 0.5) to unit length.
    const float s = 1 / std::sqrt(1.25f);
    // Points in cells from the top-left corner (x, y) and world z.
    struct Case {
        const char* name;
        float (*h)(u32, u32);
        u32 flags;
        // Slanted at 0.8 down, the 300 units from -400 to -100 take 300 / 0.8 = 375. On the floor,
        // 100 units down at 0.5 * s take 200 / s while x moves by 200: from column 5 that stays
        // inside, from 63.9 it leaves the bounds first. From -45000 the ground is 44900 away, past
        // the longest reach of 40000.
        float origin[3], direction[3], distance;
        int result;
        // The distance after the call, counted in lengths of the direction vector. A miss leaves
        // the caller's value, even when the search was cut shorter: 1e6 stays 1e6. Ground met from
        // below is a miss as well.
        float reach;
    } cases[] = {
        {"down onto flat ground", Flat, 0, {10.3f, 7.6f, -1000}, {0, 0, 1}, 5000, 1, 900},
        {"too short", Flat, 0, {10.3f, 7.6f, -1000}, {0, 0, 1}, 850, 0, 850},
        {"slanted onto flat ground", Flat, 0, {10.3f, 7.6f, -400}, {0.6f, 0, 0.8f}, 5000, 1, 375},
        {"cut to 40000", Flat, 0, {10.3f, 7.6f, -45000}, {0, 0, 1}, 1e6f, 0, 1e6f},
        {"within 40000", Flat, 0, {10.3f, 7.6f, -39000}, {0, 0, 1}, 1e6f, 1, 38900},
        {"up from below", Flat, 0, {10.3f, 7.6f, 500}, {0, 0, -1}, 5000, 0, 5000},
        {"from outside the bounds", Flat, 0, {-5, 7.6f, -1000}, {0.6f, 0, 0.8f}, 5000, 1, 1125},
        {"never enters", Flat, 0, {-5, 7.6f, -1000}, {-0.6f, 0, 0.8f}, 5000, 0, 5000},
        {"along a row, across chunks", Flat, 0, {1, 7.5f, -150}, {1, 0, 0.01f}, 40000, 1, 5000},
        {"the floor over low ground", Low, TRN_CREATE_FLOOR, {10.3f, 7.6f, -300}, {0, 0, 1}, 5000, 1, 300},
        {"the floor inside the bounds", Low, TRN_CREATE_FLOOR, {5, 7.6f, -100}, {s, 0, 0.5f * s}, 5000, 1,
         200 / s},
        {"no floor outside the bounds", Low, TRN_CREATE_FLOOR, {63.9f, 7.6f, -100}, {s, 0, 0.5f * s}, 5000, 0,
         5000},
        {"low ground without a floor", Low, 0, {10.3f, 7.6f, -300}, {0, 0, 1}, 5000, 1, 350},
        // Each ray faces one side of the ridge only and meets it on the
        // diagonal, which both triangles hold.
        {"on the diagonal from above left", Ridge, 0, {10.5f - 100.0f / 96, 7.5f - 100.0f / 96, -146}, {1, -1, 0.5f},
         200, 1, 100},
        {"on the diagonal from below right", Ridge, 0, {10.5f + 100.0f / 96, 7.5f + 100.0f / 96, -146},
         {-1, 1, 0.5f}, 200, 1, 100},
        {"under the ridge", Ridge, 0, {10.5f + 100.0f / 96, 7.5f + 100.0f / 96, -46}, {-1, 1, -0.5f}, 200, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrnTerrain* t = TrnQueryTerrain(64, 32, c.flags, c.h);
        const float origin[3] = {t->bounds[0] + 96 * c.origin[0], t->bounds[3] - 96 * c.origin[1], c.origin[2]};
        float distance = c.distance;
        EXPECT_EQ(TrnQueryRay(t, origin, c.direction, &distance), c.result);
        // The tolerance grows with the distance, as float steps do: about 0.002 near the origin
        // and 0.08 at 38900.
        EXPECT_NEAR(distance, c.reach, 2e-3f * (1 + std::fabs(c.reach) / 1000));
        // The same as a segment.
        const float reach = c.distance < TRN_RAY_REACH ? c.distance : TRN_RAY_REACH;
        const float end[3] = {origin[0] + reach * c.direction[0], origin[1] + reach * c.direction[1],
                              origin[2] + reach * c.direction[2]};
        float fraction = 5;
        EXPECT_EQ(TrnQuerySegment(t, origin, end, &fraction), c.result);
        // Unlike the ray's distance, the fraction is overwritten on a miss: it goes from 5 to 0.
        EXPECT_NEAR(fraction * reach, c.result ? c.reach : 0, 2e-3f * (1 + std::fabs(c.reach) / 1000));
        TrnDestroy(t);
    }
}

TEST(TrnQueryRay, PointsThatAreNoNumberMissTheTerrain) {
    TrnTerrain* t = TrnQueryTerrain(64, 32, TRN_CREATE_FLOOR, Low);
    const float down[3] = {0, 0, 1};
    for (const float p : {NAN, INFINITY}) {
        // The bad value stands in each coordinate in turn, because x and y go through the bounds
        // and the grid while z only meets the heights.
        const float origins[3][3] = {{p, 10, -100}, {10, p, -100}, {10, 10, p}};
        for (const auto& origin : origins) {
            float distance = 1000;
            EXPECT_EQ(TrnQueryRay(t, origin, down, &distance), 0);
            // The miss must leave the reach as it was and not pass on a NaN.
            EXPECT_EQ(distance, 1000);
        }
        const float origin[3] = {10, 10, -100}, direction[3] = {p, 0, 1};
        float distance = 1000;
        EXPECT_EQ(TrnQueryRay(t, origin, direction, &distance), 0);
        // A reach that is no number is cut to the longest.
        distance = p;
        // From z = -100 straight down, the floor at 0 is hit after 100 units, so the value in
        // distance is replaced by a proper one.
        EXPECT_EQ(TrnQueryRay(t, origin, down, &distance), 1);
        EXPECT_NEAR(distance, 100, 1e-3f);
    }
    TrnDestroy(t);
}

TEST(TrnQueryRay, AgreesWithTheBruteForceFirstHit) {
    const auto built = TrnBuildComponents(
        R"({"noisy": {"cells": [64, 64], "ground": "noisy", "seed": 11},)"
        R"( "cliffs": {"cells": [96, 64], "ground": "cliffs", "seed": 12}})");
    struct Run {
        const char* name;
        u32 cellsX, cellsY, flags;
    } runs[] = {{"noisy", 64, 64, 0}, {"cliffs", 96, 64, 0}, {"noisy", 64, 64, TRN_CREATE_FLOOR}};
    std::mt19937 rng(119);
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << run.name << " flags " << run.flags);
        const TrnComponentFiles& c = built.at(run.name);
        TrnTerrain* t = TrnQueryImport(c, run.cellsX, run.cellsY, run.flags);
        ASSERT_NE(t, nullptr);
        const float* b = t->bounds;
        // End points may lie 2000 units outside, so rays enter and leave through the sides of the
        // bounds too.
        std::uniform_real_distribution<float> x(b[0] - 2000, b[2] + 2000), y(b[1] - 2000, b[3] + 2000);
        std::uniform_real_distribution<float> z(-9000, 4000), unit(-1, 1);
        std::vector<float> segments;
        for (u32 i = 0; i < 1500; ++i) {
            // Mostly from above and downwards, some anywhere.
            const float z0 = i % 4 ? std::uniform_real_distribution<float>(-9000, -3500)(rng) : z(rng);
            const float z1 = i % 4 ? std::uniform_real_distribution<float>(-3000, 4000)(rng) : z(rng);
            // A braced list is evaluated from left to right, so the random numbers are drawn in a
            // fixed order and the segments repeat with the seed.
            segments.insert(segments.end(), {x(rng), y(rng), z0, x(rng), y(rng), z1});
        }
        const std::vector<double> want = TrnQueryReference("ray", t, c.heights, run.flags, segments, {});
        // Two numbers come back for each segment of six floats: hit or miss, then the fraction.
        ASSERT_EQ(want.size(), 2 * segments.size() / 6);
        for (size_t i = 0; i < segments.size() / 6; ++i) {
            const float* p = &segments[6 * i];
            SCOPED_TRACE(testing::Message() << "segment " << p[0] << ", " << p[1] << ", " << p[2] << " to " << p[3]
                                            << ", " << p[4] << ", " << p[5]);
            float fraction = 5;
            const int result = TrnQuerySegment(t, p, p + 3, &fraction);
            ASSERT_EQ(result, int(want[2 * i]));
            // Worked out in double and used to turn both fractions into world units, so the
            // tolerance is 0.05 units for short and long segments alike.
            const double length = std::sqrt(double(p[3] - p[0]) * (p[3] - p[0]) + double(p[4] - p[1]) * (p[4] - p[1]) +
                                            double(p[5] - p[2]) * (p[5] - p[2]));
            ASSERT_NEAR(fraction * length, want[2 * i + 1] * length, 0.05);
        }
        TrnDestroy(t);
    }
}

}  // namespace
