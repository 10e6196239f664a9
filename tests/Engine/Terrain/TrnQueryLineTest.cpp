// Ground lines over the displayed triangles: hand-made chunks whose
// triangles are known, and lines over a terrain the update decimated, held
// against surface_ref.py.
#include "Engine/Terrain/TrnQueryLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQueryAlt.h"
#include "Engine/Terrain/TrnTable.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnQueryKit.h"

namespace TrnQueryLineTest {

TEST(TrnQueryLine, TrianglesHoldTheirPartOfTheirSquare) {
    // Box 0 is the chunk (3072 units); box 6 the 8-cell box at cells (8, 0).
    struct Case {
        u32 box, node;
        float lx, ly;
        bool inside;
    } cases[] = {
        {0, 0, 300, 1200, true},    {0, 1, 300, 1200, false},  // the halves
        {0, 2, 300, 1200, true},    {0, 3, 300, 1200, false},  // west and north quarters
        {0, 4, 300, 1200, false},   {0, 5, 300, 1200, false},  // east and south
        {0, 0, 2000, 1072, true},   {0, 1, 2000, 1072, true},  // the diagonal belongs to both
        {0, 1, 3000, 2900, true},   {0, 4, 3000, 2900, true},  {0, 5, 3000, 2900, false},
        {0, 5, 1600, 3000, true},   {0, 3, 1600, 10, true},    {0, 2, 1536, 1536, true},
        {6, 0, 868, 100, true},     {6, 1, 868, 100, false},   {6, 1, 1468, 700, true},
        {6, 0, 700, 100, false},  // left of the box
        {6, 6, 818, 434, true},     {6, 6, 1068, 684, false},  // a level-2 node scaled into the box
        {6, 0, 1536, 0, true},      {6, 1, 1536, 768, true},   {6, 1, 1537, 768, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrnTriangleContainsPoint(c.box, c.node, c.lx, c.ly), c.inside)
            << "box " << c.box << " node " << c.node << " at " << c.lx << ", " << c.ly;
}

TEST(TrnQueryLine, CloseNeighboursMerge) {
    struct Case {
        const char* name;
        std::vector<Vec3> in, out;
    } cases[] = {
        {"two points stay", {{1, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {1, 1, 1}}},
        {"close in every coordinate", {{0, 0, 0}, {0.05f, 0.05f, 0.05f}, {5, 0, 0}}, {{0.05f, 0.05f, 0.05f}, {5, 0, 0}}},
        {"far in z only", {{0, 0, 0}, {0, 0, 0.2f}, {5, 0, 0}}, {{0, 0, 0}, {0, 0, 0.2f}, {5, 0, 0}}},
        {"the last point stays", {{0, 0, 0}, {5, 0, 0}, {5.05f, 0, 0}}, {{0, 0, 0}, {5.05f, 0, 0}}},
        {"runs", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0.3f, 0}}, {{0, 0, 0}, {0, 0.3f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<Vec3> out;
        out.Push({9, 9, 9});
        TrnLineAppendDistinct(c.in.data(), u32(c.in.size()), &out);
        ASSERT_EQ(out.Count(), c.out.size() + 1);
        EXPECT_EQ(out[0].x, 9);
        for (u32 i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(out[i + 1].x, c.out[i].x) << i;
            EXPECT_EQ(out[i + 1].y, c.out[i].y) << i;
            EXPECT_EQ(out[i + 1].z, c.out[i].z) << i;
        }
    }
}

// Three chunks in a row over h(c, r) = 3 c r, loaded (bit cx of `loaded`)
// with nothing split: each shows its two halves, split from (32, 0) to
// (0, 32); the upper-left halves are planes through z = 96 r (z = 0 in the
// first chunk), the lower-right ones of chunk 0 z = 96 (c + r - 32).
// Points in cells from the top-left corner.
TEST(TrnQueryLine, Cases) {
    const float none = NAN;
    struct Case {
        const char* name;
        u32 loaded;
        float x0, y0, x1, y1;
        int result;
        std::vector<Vec3> points;  // z 0 for the fallback
    } cases[] = {
        {"start and end in one triangle", 1, 5, 5, 10, 8, 1, {{5, 5, 0}, {10, 8, 0}}},
        {"across the diagonal", 1, 10, 10, 20, 20, 1, {{10, 10, 0}, {16, 16, 0}, {20, 20, 768}}},
        {"along the diagonal", 1, 24, 8, 8, 24, 1, {{24, 8, 0}, {8, 24, 0}}},
        {"back along the diagonal", 1, 8, 24, 24, 8, 1, {{8, 24, 0}, {24, 8, 0}}},
        {"into the next chunk", 3, 20, 10, 40, 10, 1, {{20, 10, 0}, {22, 10, 0}, {32, 10, 960}, {40, 10, 960}}},
        {"over a chunk without a record", 5, 20, 10, 80, 10, 1,
         {{20, 10, 0}, {22, 10, 0}, {32, 10, 960}, {64, 10, 1920}, {80, 10, 1920}}},
        {"a corner clipped", 1, -0.5f, 1, 1, -0.5f, 1, {{0, 0.5f, 0}, {0.5f, 0, 0}}},
        {"a corner of a chunk without a record", 0, -0.5f, 1, 1, -0.5f, 1, {{-0.5f, 1, 0}, {1, -0.5f, 0}}},
        {"outside", 7, -5, 10, -1, 40, 0, {{-5, 10, 0}, {-1, 40, 0}}},
        {"no number", 7, none, 10, 20, 10, 0, {{none, 10, 0}, {20, 10, 0}}},
        {"from beyond any map", 7, -3e36f, 10, 20, 10, 0, {{-3e36f, 10, 0}, {20, 10, 0}}},
    };
    TrnTerrain* t = TrnQueryTerrain(96, 32, 0, [](u32 c, u32 r) { return 3.0f * float(c) * float(r); });
    const float x0 = t->bounds[0], y1 = t->bounds[3];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (u32 cx = 0; cx < 3; ++cx)
            if (c.loaded >> cx & 1)
                TrnQueryChunk(t, cx, 0, false);
            else if (TrnChunkTableGet(&t->chunks, cx, 0))
                TrnChunkTableRelease(&t->chunks, cx, 0);
        const float start[2] = {x0 + 96 * c.x0, y1 - 96 * c.y0}, end[2] = {x0 + 96 * c.x1, y1 - 96 * c.y1};
        // The caller's earlier point stays.
        TArray<Vec3> points;
        points.Push({1, 2, 3});
        EXPECT_EQ(TrnQueryLine(t, start, end, &points), c.result);
        ASSERT_EQ(points.Count(), c.points.size() + 1);
        EXPECT_EQ(points[0].x, 1);
        EXPECT_EQ(points[0].z, 3);
        for (u32 i = 0; i < c.points.size(); ++i) {
            const Vec3 want = {x0 + 96 * c.points[i].x, y1 - 96 * c.points[i].y, c.points[i].z};
            const Vec3& got = points[i + 1];
            if (std::isnan(want.x)) {
                EXPECT_TRUE(std::isnan(got.x)) << i;
            } else {
                EXPECT_NEAR(got.x, want.x, 0.01f) << i;
            }
            EXPECT_NEAR(got.y, want.y, 0.01f) << i;
            EXPECT_NEAR(got.z, want.z, 0.01f) << i;
        }
    }
    TrnDestroy(t);
}

// Lines over a terrain the update decimated: every point lies on a
// displayed triangle, two consecutive points on one, the first at the
// displayed altitude and the last near the end.
TEST(TrnQueryLine, FollowsTheDisplayedTriangles) {
    const auto built = TrnBuildComponents(R"({"rough": {"cells": [256, 192], "ground": "cliffs", "seed": 9, "view": 3}})");
    TrnViewedTerrain view(built.at("rough"), 256, 192);
    TrnTerrain* t = view.t;
    ASSERT_NE(t, nullptr);
    const float* b = t->bounds;
    std::mt19937 rng(151);
    const float viewers[2][3] = {{b[0] + 9000, b[3] - 8000, -3000}, {b[0] + 15000, b[3] - 12000, -500}};
    for (const auto& viewer : viewers) {
        SCOPED_TRACE(testing::Message() << "viewer " << viewer[0] << ", " << viewer[1]);
        view.View(viewer);
        // Ends inside the loaded window, so no chunk on the way lacks a record.
        const TrnArea w = TrnUpdateWindow(t);
        std::uniform_real_distribution<float> x(b[0] + 3072.0f * float(w.x0), b[0] + 3072.0f * float(w.x1));
        std::uniform_real_distribution<float> y(b[3] - 3072.0f * float(w.y1), b[3] - 3072.0f * float(w.y0));
        std::uniform_real_distribution<float> near(-300, 300);
        std::vector<u32> words = {0};
        std::vector<std::vector<float>> ends;
        for (u32 i = 0; i < 400; ++i) {
            float s[2] = {x(rng), y(rng)}, e[2] = {x(rng), y(rng)};
            // Short lines, and some from a grid vertex along a row, a
            // column or a cell diagonal (along triangle edges).
            if (i % 4 == 1) {
                e[0] = std::clamp(s[0] + near(rng), x.a(), x.b());
                e[1] = std::clamp(s[1] + near(rng), y.a(), y.b());
            } else if (i % 4 == 2) {
                s[0] = b[0] + 96 * std::round((s[0] - b[0]) / 96);
                s[1] = b[3] - 96 * std::round((b[3] - s[1]) / 96);
                const u32 kind = i / 4 % 3;
                if (kind == 0)
                    e[1] = s[1];
                else if (kind == 1)
                    e[0] = s[0];
                const float k = float(i / 12 % 9) - 4.5f, dx = 96 * std::round(k);
                if (kind == 2 && dx != 0 && s[0] + dx >= x.a() && s[0] + dx <= x.b() && s[1] + dx >= y.a() &&
                    s[1] + dx <= y.b()) {
                    e[0] = s[0] + dx;
                    e[1] = s[1] + dx;
                }
            }
            TArray<Vec3> points;
            ASSERT_EQ(TrnQueryLine(t, s, e, &points), 1) << s[0] << ", " << s[1] << " -> " << e[0] << ", " << e[1];
            ASSERT_GE(points.Count(), 2u);
            const float first[3] = {s[0], s[1], 0};
            float altitude = 0;
            TrnQueryLodAltitude(t, first, &altitude);
            // A start on (or within 0.1 of) an edge may give way to the
            // edge's point.
            EXPECT_NEAR(points[0].x, s[0], 0.1f);
            EXPECT_NEAR(points[0].y, s[1], 0.1f);
            EXPECT_NEAR(points[0].z, altitude, 0.1f);
            const Vec3& last = points.Last();
            EXPECT_LT(std::hypot(last.x - e[0], last.y - e[1]), 4.5f)
                << s[0] << ", " << s[1] << " -> " << e[0] << ", " << e[1];
            ++words[0];
            words.push_back(points.Count());
            for (const Vec3& p : points)
                for (float v : {p.x, p.y, p.z})
                    words.push_back(std::bit_cast<u32>(v));
            ends.push_back({s[0], s[1], e[0], e[1]});
        }
        const TrnBytes raw = TrnSurfaceReference("line", t, built.at("rough").heights,
                                                  TrnDisplayedTriangles(t, view.kept.lists, &w), words.data(),
                                                  words.size() * 4);
        ASSERT_EQ(raw.size(), 8 * ends.size());
        for (size_t i = 0; i < ends.size(); ++i) {
            i32 bad[2];
            std::memcpy(bad, raw.data() + 8 * i, 8);
            EXPECT_EQ(bad[0], -1) << "off the surface: " << ends[i][0] << ", " << ends[i][1] << " -> " << ends[i][2]
                                  << ", " << ends[i][3];
            EXPECT_EQ(bad[1], -1) << "no shared triangle: " << ends[i][0] << ", " << ends[i][1] << " -> "
                                  << ends[i][2] << ", " << ends[i][3];
        }
    }
}

}  // namespace TrnQueryLineTest
