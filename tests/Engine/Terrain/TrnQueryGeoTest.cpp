// Ground overlay meshes (hand-made chunks, the change key, the 16-bit
// limit, a decimated terrain against surface_ref.py) and surface normals.
#include "Engine/Terrain/TrnQueryGeo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Terrain/TrnCreate.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnQueryKit.h"

namespace TrnQueryGeoTest {

// A caller's overlay: its geoset and key, closed at the end.
struct Overlay {
    HandleRecord* geoset = nullptr;
    // A key of 0 goes with no geoset. The 7 is neither answer a query gives for changed, so a call
    // that fails to write it is noticed.
    u32 key = 0, changed = 7;
    ~Overlay() { HandleCloseSafe(geoset); }
    // Copies the positions out of the vertex block, which works because the overlay's format is
    // position only and the block is thus a plain array of Vec3. Without a geoset the result is
    // empty.
    std::vector<Vec3> Vertices() const {
        if (!geoset)
            return {};
        const GrGeoset* g = GrGeosetFromHandle(geoset);
        std::vector<Vec3> v(g->vertexCount);
        std::memcpy(v.data(), g->vertexBlock->bytes.Ptr(), v.size() * sizeof(Vec3));
        return v;
    }
};

using Cell = std::array<float, 2>;

// The product bends every cell: the two diagonals of a cell differ by 3 in their height sums, so
// its four corners never lie in one plane.
float Bumps(u32 c, u32 r) {
    return 3.0f * float(c) * float(r);
}

// Three chunks in a row over h = 3 c r: chunk 0 shows its two halves, chunk
// 1 its full grid (every box split), chunk 2 has no record. Shapes and
// vertices in cells from the top-left corner; the vertices in their order.
TEST(TrnQueryGeo, Cases) {
    // A half of chunk 0 is a triangle split along c + r = 32: around (5, 5) only the upper-left
    // one is touched, around (16, 16) both are. Radius 40 at the middle of cell (40, 10) stays
    // inside that cell, as its edges are 48 away, but crosses its diagonal, so two triangles with
    // six vertices come out. The diamond spans that diagonal too and gives the same six.
    struct Case {
        const char* name;
        u32 windowEnd;  // chunks 0 .. windowEnd - 1 loaded
        bool circle;
        // Positions are in cells, but a circle's radius is in world units.
        std::vector<float> shape;  // x, y, r or four corners
        // Three entries make a triangle. The second triangle of a cell lists its corners in
        // another order where the chunk has no record, and the comparison below holds each to its
        // own order.
        std::vector<Cell> vertices;
    } cases[] = {
        {"radius 0", 3, true, {5, 5, 0}, {}},
        {"no number", 3, true, {NAN, 5, 50}, {}},
        {"outside the bounds", 3, true, {-5, 5, 200}, {}},
        {"outside the window", 2, true, {80.5f, 10.5f, 40}, {}},
        {"in the upper-left half", 3, true, {5, 5, 50}, {{0, 0}, {32, 0}, {0, 32}}},
        {"across the diagonal", 3, true, {16, 16, 50}, {{0, 0}, {32, 0}, {0, 32}, {32, 32}, {0, 32}, {32, 0}}},
        {"one displayed cell", 3, true, {40.5f, 10.5f, 40}, {{40, 10}, {41, 10}, {40, 11}, {41, 11}, {40, 11}, {41, 10}}},
        {"one cell without a record", 3, true, {80.5f, 10.5f, 40},
         {{80, 10}, {81, 10}, {80, 11}, {81, 11}, {81, 10}, {80, 11}}},
        {"quad in the upper-left half", 3, false, {3, 3, 6, 3, 6, 6, 3, 6}, {{0, 0}, {32, 0}, {0, 32}}},
        {"quad over the diagonal", 3, false, {10, 10, 20, 10, 20, 20, 10, 20},
         {{0, 0}, {32, 0}, {0, 32}, {32, 32}, {0, 32}, {32, 0}}},
        {"quad over two cells without a record", 3, false, {80.1f, 10.1f, 81.9f, 10.1f, 81.9f, 10.9f, 80.1f, 10.9f},
         {{80, 10}, {81, 10}, {80, 11}, {81, 11}, {81, 10}, {80, 11},
          {81, 10}, {82, 10}, {81, 11}, {82, 11}, {82, 10}, {81, 11}}},
        {"a diamond in one triangle", 3, false, {40.2f, 10.5f, 40.5f, 10.2f, 40.8f, 10.5f, 40.5f, 10.8f},
         {{40, 10}, {41, 10}, {40, 11}, {41, 11}, {40, 11}, {41, 10}}},
        {"a quad touching nothing", 3, false, {5, 5, 5, 5, 5, 5, 5, 5}, {}},
    };
    TrnTerrain* t = TrnQueryTerrain(96, 32, 0, Bumps);
    TrnQueryChunk(t, 0, 0, false);
    TrnQueryChunk(t, 1, 0, true);
    const float x0 = t->bounds[0], y1 = t->bounds[3];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is in chunks with exclusive ends. No update runs here, so the test sets it by
        // hand; with an end of 2 the circle at column 80.5, in chunk 2, finds nothing.
        t->update.window[0] = t->update.window[1] = 0;
        t->update.window[2] = c.windowEnd;
        t->update.window[3] = 1;
        // A fresh overlay for each case, so no key from the case before can make the query keep an
        // older geoset.
        Overlay o;
        if (c.circle) {
            const float circle[3] = {x0 + 96 * c.shape[0], y1 - 96 * c.shape[1], c.shape[2]};
            TrnQueryGeoCircle(t, circle, &o.geoset, &o.key, &o.changed);
        } else {
            Vec2 quad[4];
            // Corners go in clockwise with y up, since rows run down: (3, 3), (6, 3), (6, 6), (3,
            // 6).
            for (u32 k = 0; k < 4; ++k)
                quad[k] = {x0 + 96 * c.shape[2 * k], y1 - 96 * c.shape[2 * k + 1]};
            TrnQueryGeoQuad(t, quad, &o.geoset, &o.key, &o.changed);
        }
        // A first call reports a change even when nothing lies under the shape and geoset and key
        // stay empty.
        EXPECT_EQ(o.changed, 1u);
        const std::vector<Vec3> got = o.Vertices();
        // Stops the case on a mismatch, because the loop below indexes the expected list by the
        // size of the found one.
        ASSERT_EQ(got.size(), c.vertices.size());
        EXPECT_EQ(o.geoset == nullptr, c.vertices.empty());
        EXPECT_EQ(o.key == 0, c.vertices.empty());
        for (size_t i = 0; i < got.size(); ++i) {
            const Cell& v = c.vertices[i];
            EXPECT_EQ(got[i].x, x0 + 96 * v[0]) << i;
            EXPECT_EQ(got[i].y, y1 - 96 * v[1]) << i;
            EXPECT_EQ(got[i].z, Bumps(u32(v[0]), u32(v[1]))) << i;
        }
        if (o.geoset) {
            // One index a vertex, in order; an odd count keeps a spare one.
            const GrGeoset* g = GrGeosetFromHandle(o.geoset);
            ASSERT_EQ(g->indices.Count(), got.size());
            for (u32 i = 0; i < g->indices.Count(); ++i)
                EXPECT_EQ(g->indices[i], i);
            EXPECT_EQ(g->vertexBlock->format, u32(GR_FVF_POSITION));
        }
    }
    TrnDestroy(t);
}

TEST(TrnQueryGeo, TheKeyKeepsUnchangedGround) {
    TrnTerrain* t = TrnQueryTerrain(64, 32, 0, Bumps);
    TrnQueryChunk(t, 0, 0, true);
    t->update.window[2] = 2;
    t->update.window[3] = 1;
    const float x0 = t->bounds[0], y1 = t->bounds[3];
    // Radius 150 is about 1.56 cells, so the circle reaches from column 28.9 to 32.06, across the
    // chunk border at 32 and into the chunk without a record.
    float circle[3] = {x0 + 96 * 30.5f, y1 - 96 * 10.5f, 150};
    Overlay o;
    TrnQueryGeoCircle(t, circle, &o.geoset, &o.key, &o.changed);
    ASSERT_NE(o.geoset, nullptr);
    EXPECT_EQ(o.changed, 1u);
    HandleRecord* first = o.geoset;
    const u32 key = o.key;
    // Same ground and same circle: the key matches the stored one, and the query must leave handle
    // and key as they are.
    TrnQueryGeoCircle(t, circle, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(o.changed, 0u);
    EXPECT_EQ(o.geoset, first);
    EXPECT_EQ(o.key, key);
    // New heights under the circle, then another place: a new geoset each.
    TrnMapSetHeight(&t->map, 30, 10, -700);
    TrnQueryGeoCircle(t, circle, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(o.changed, 1u);
    // The key is compared and not the handle, since a new record may get the address of a closed
    // one.
    EXPECT_NE(o.key, key);
    ASSERT_NE(o.geoset, nullptr);
    const u32 second = o.key;
    circle[0] += 96 * 5;
    TrnQueryGeoCircle(t, circle, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(o.changed, 1u);
    EXPECT_NE(o.key, second);
    // Nothing under it: the geoset goes.
    circle[0] = x0 - 1000;
    // The centre is 1000 units left of the terrain and the radius only 150. The query has to
    // release the old geoset itself, clear the caller's handle and still report a change.
    TrnQueryGeoCircle(t, circle, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(o.changed, 1u);
    EXPECT_EQ(o.geoset, nullptr);
    EXPECT_EQ(o.key, 0u);
    TrnDestroy(t);
}

// 2730 cells take 16380 vertices; 2736 would need more than 16-bit indices
// with a spare one can number.
TEST(TrnQueryGeo, OverlaysPastSixteenBitIndicesComeOutEmpty) {
    TrnTerrain* t = TrnQueryTerrain(96, 96, 0, Bumps);
    // All nine chunks are in the window and none has been given a record here, so each cell counts
    // with two triangles, six vertices.
    t->update.window[2] = t->update.window[3] = 3;
    const float x0 = t->bounds[0], y1 = t->bounds[3];
    struct Case {
        float columns, rows;
        u32 vertices;
    } cases[] = {{42, 65, 16380}, {48, 57, 0}, {42, 65, 16380}};
    // One overlay for all three cases: the second has to drop the geoset of the first, and the
    // third has to build it again from an empty key.
    Overlay o;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        // Drawn in by one unit on each side, so that the quad does not touch the next column or
        // row of cells and the count stays exact.
        const Vec2 quad[4] = {{x0 + 1, y1 - 1},
                              {x0 + 96 * c.columns - 1, y1 - 1},
                              {x0 + 96 * c.columns - 1, y1 - 96 * c.rows + 1},
                              {x0 + 1, y1 - 96 * c.rows + 1}};
        TrnLogLines log(2);
        TrnQueryGeoQuad(t, quad, &o.geoset, &o.key, &o.changed);
        EXPECT_EQ(o.changed, 1u);
        EXPECT_EQ(o.Vertices().size(), c.vertices);
        if (c.vertices) {
            const GrGeoset* g = GrGeosetFromHandle(o.geoset);
            EXPECT_EQ(g->indices[c.vertices - 1], c.vertices - 1);
        } else {
            EXPECT_EQ(o.geoset, nullptr);
            EXPECT_EQ(o.key, 0u);
        }
        // Logged once (a repeat within seconds stays quiet).
        EXPECT_LE(log.lines.size(), c.vertices ? 0u : 1u);
        for (const std::string& line : log.lines)
            EXPECT_NE(line.find("more than 16383 vertices"), std::string::npos) << line;
    }
    TrnDestroy(t);
}

// Circles and rotated rectangles over a terrain the update decimated: the
// triangles equal surface_ref.py's choice among the displayed ones.
TEST(TrnQueryGeo, TakesTheDisplayedTrianglesUnderTheShape) {
    const auto built = TrnBuildComponents(R"({"rough": {"cells": [256, 192], "ground": "cliffs", "seed": 9, "view": 3}})");
    TrnViewedTerrain view(built.at("rough"), 256, 192);
    TrnTerrain* t = view.t;
    ASSERT_NE(t, nullptr);
    const float* b = t->bounds;
    // The fixed seed repeats the same shapes on each run, so a failure can be reproduced.
    std::mt19937 rng(1510);
    // Centres may lie up to 500 units outside, so some shapes hang over the edge and some miss the
    // terrain.
    std::uniform_real_distribution<float> x(b[0] - 500, b[2] + 500), y(b[1] - 500, b[3] + 500);
    // Up is negative z: the first viewer is far above the second, which changes what the update
    // decimates.
    const float viewers[2][3] = {{b[0] + 9000, b[3] - 8000, -3000}, {b[0] + 15000, b[3] - 12000, -500}};
    for (const auto& viewer : viewers) {
        SCOPED_TRACE(testing::Message() << "viewer " << viewer[0] << ", " << viewer[1]);
        view.View(viewer);
        std::vector<float> shapes;
        std::vector<std::vector<std::array<u32, 6>>> got;
        for (u32 i = 0; i < 300; ++i) {
            Overlay o;
            // One record of nine floats: the kind (0 circle, 1 quad), then x, y and radius or the
            // four corners, the rest zero. The fixed length lets shape i be found at 9 * i.
            float s[9] = {};
            const float cx = x(rng), cy = y(rng);
            if (i % 2 == 0) {
                // One circle in five is smaller than 2 units and so nearly a point, which tests
                // the choice of a single triangle and of edges.
                const float r = i % 10 == 0 ? std::uniform_real_distribution<float>(0, 2)(rng)
                                            : std::uniform_real_distribution<float>(0, 700)(rng);
                const float circle[3] = {cx, cy, r};
                TrnQueryGeoCircle(t, circle, &o.geoset, &o.key, &o.changed);
                s[1] = cx, s[2] = cy, s[3] = r;
            } else {
                // Clockwise with y up: +u, then -v.
                const float a = std::uniform_real_distribution<float>(0, 6.2832f)(rng);
                const float hu = std::uniform_real_distribution<float>(1, 600)(rng);
                const float hv = std::uniform_real_distribution<float>(1, 600)(rng);
                // The vector v is u's direction turned by 90 degrees with its own length, so the
                // quad is a rectangle at any angle.
                const Vec2 u = {std::cos(a) * hu, std::sin(a) * hu}, v = {-std::sin(a) * hv, std::cos(a) * hv};
                const Vec2 quad[4] = {{cx - u.x + v.x, cy - u.y + v.y},
                                      {cx + u.x + v.x, cy + u.y + v.y},
                                      {cx + u.x - v.x, cy + u.y - v.y},
                                      {cx - u.x - v.x, cy - u.y - v.y}};
                TrnQueryGeoQuad(t, quad, &o.geoset, &o.key, &o.changed);
                s[0] = 1;
                for (u32 k = 0; k < 4; ++k)
                    s[1 + 2 * k] = quad[k].x, s[2 + 2 * k] = quad[k].y;
            }
            shapes.insert(shapes.end(), s, s + 9);
            const std::vector<Vec3> v = o.Vertices();
            ASSERT_EQ(v.size() % 3, 0u);
            std::vector<std::array<u32, 6>> tris;
            for (size_t k = 0; k < v.size(); k += 3) {
                std::array<std::array<u32, 2>, 3> p;
                for (u32 j = 0; j < 3; ++j) {
                    // Back from world units to vertex numbers. Rounding takes up the float error
                    // of the division, and the height check below then proves that the vertex is a
                    // real one of the map.
                    const float c = (v[k + j].x - b[0]) / 96, r = (b[3] - v[k + j].y) / 96;
                    p[j] = {u32(std::lround(c)), u32(std::lround(r))};
                    ASSERT_EQ(v[k + j].z, TrnMapHeight(&t->map, p[j][0], p[j][1]));
                }
                // Corners are sorted within a triangle and the triangles within the list, so only
                // the set is compared; winding and order are left to the hand-made cases.
                std::sort(p.begin(), p.end());
                tris.push_back({p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]});
            }
            std::sort(tris.begin(), tris.end());
            got.push_back(tris);
        }
        const TrnArea w = TrnUpdateWindow(t);
        // The reference chooses among the triangles displayed for this viewer inside the window,
        // so the call has to come before the next viewer changes them.
        const TrnBytes raw = TrnSurfaceReference("geo", t, built.at("rough").heights,
                                                  TrnDisplayedTriangles(t, view.kept.lists, &w), shapes.data(),
                                                  shapes.size() * 4);
        std::vector<u32> words(raw.size() / 4);
        std::memcpy(words.data(), raw.data(), words.size() * 4);
        size_t at = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_LT(at, words.size());
            // For each shape the answer holds a count n and then n triangles of six words. The
            // length is checked before each read, so a short answer fails the test and does not
            // run past the buffer.
            const u32 n = words[at++];
            ASSERT_LE(at + 6 * size_t(n), words.size());
            std::vector<std::array<u32, 6>> want(n);
            for (u32 k = 0; k < n; ++k, at += 6)
                std::copy(words.begin() + long(at), words.begin() + long(at) + 6, want[k].begin());
            const float* s = &shapes[9 * i];
            // Past the 16-bit limit the overlay is empty.
            if (3 * want.size() > TRN_GEO_MAX_VERTICES)
                want.clear();
            EXPECT_EQ(got[i], want) << (s[0] ? "quad " : "circle ") << s[1] << ", " << s[2] << ", " << s[3] << ", "
                                    << s[4];
        }
    }
}

TEST(TrnQueryGeo, Normals) {
    const float k = 1 / std::sqrt(3.0f);
    struct Case {
        const char* name;
        std::function<float(u32, u32)> h;
        // On the diagonal the two cell fractions add up to 1: 0.25 + 0.75 still belongs to the
        // upper-left triangle, 0.26 + 0.75 to the lower-right one.
        float gx, gy, radius;  // in cells; radius in units
        int result;
        // Normals point up, to negative z. With the corner raised by 96 over a 96 cell, z falls by
        // 1 per unit of x and grows by 1 per unit of y: (-1, 1, -1) / sqrt(3). The peak's triangle
        // has slopes of 500 / 96 = 5.208, and (5.208, -5.208, -1) over its length 7.433 gives
        // (0.7007, -0.7007, -0.1345).
        Vec3 normal;
    } cases[] = {
        {"flat, a point", [](u32, u32) { return -100.0f; }, 20.3f, 10.6f, 0, 1, {0, 0, -1}},
        {"flat, radius 95", [](u32, u32) { return -100.0f; }, 20.3f, 10.6f, 95, 1, {0, 0, -1}},
        {"flat, radius 96", [](u32, u32) { return -100.0f; }, 20.3f, 10.6f, 96, 1, {0, 0, -1}},
        {"flat, radius 500", [](u32, u32) { return -100.0f; }, 20.3f, 10.6f, 500, 1, {0, 0, -1}},
        {"a plane, a point", TrnPlane, 20.7f, 10.6f, 0, 1, TrnPlaneNormal()},
        {"a plane, radius 300", TrnPlane, 20.3f, 10.6f, 300, 1, TrnPlaneNormal()},
        // Cell (10, 7) with only its bottom-right corner raised.
        {"on the diagonal: upper-left", [](u32 c, u32 r) { return c == 11 && r == 8 ? -96.0f : 0.0f; }, 10.25f,
         7.75f, 0, 1, {0, 0, -1}},
        {"past the diagonal: lower-right", [](u32 c, u32 r) { return c == 11 && r == 8 ? -96.0f : 0.0f; }, 10.26f,
         7.75f, 0, 1, {-k, k, -k}},
        // A peak at (20, 10): its own cell tilts; from radius 96 the
        // vertex normals around it balance.
        {"a peak, radius 95", [](u32 c, u32 r) { return c == 20 && r == 10 ? -500.0f : 0.0f; }, 20, 10, 95, 1,
         {0.7007f, -0.7007f, -0.1345f}},
        {"a peak, radius 96", [](u32 c, u32 r) { return c == 20 && r == 10 ? -500.0f : 0.0f; }, 20, 10, 96, 1,
         {0, 0, -1}},
        {"beside a peak, radius 192", [](u32 c, u32 r) { return c == 20 && r == 10 ? -500.0f : 0.0f; }, 20.5f, 10,
         192, 1, {0.1035f, 0, -0.9946f}},
        {"the far corner", TrnPlane, 64, 32, 0, 1, TrnPlaneNormal()},
        {"the far corner, radius 200", TrnPlane, 64, 32, 200, 1, TrnPlaneNormal()},
        // No vertex under the disc carries weight: the cell under its centre.
        {"at the corner, radius 100", TrnPlane, 0, 0, 100, 1, TrnPlaneNormal()},
        {"outside", TrnPlane, -0.1f, 5, 0, 0, {0, 0, -1}},
        {"outside, radius 200", TrnPlane, -3, 5, 200, 0, {0, 0, -1}},
        {"partly outside, radius 200", TrnPlane, -1, 5, 200, 1, TrnPlaneNormal()},
        {"no number", TrnPlane, NAN, 5, 200, 0, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrnTerrain* t = TrnQueryTerrain(64, 32, 0, c.h);
        const float point[3] = {t->bounds[0] + 96 * c.gx, t->bounds[3] - 96 * c.gy, c.radius};
        // Filled with 7 because a miss has to write a normal as well, the one straight up.
        float normal[3] = {7, 7, 7};
        EXPECT_EQ(TrnQueryAreaNormal(t, point, normal), c.result);
        const float want[3] = {c.normal.x, c.normal.y, c.normal.z};
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(normal[i], want[i], 5e-3f) << i;
        // Below one cell step the area query must give exactly the normal of the cell under the
        // point, and the same result on a miss.
        if (c.radius < 96) {
            float cell[3] = {7, 7, 7};
            EXPECT_EQ(TrnQueryCellNormal(t, point, cell), c.result);
            for (u32 i = 0; i < 3; ++i)
                EXPECT_EQ(cell[i], normal[i]) << i;
        }
        TrnDestroy(t);
    }
}

}  // namespace TrnQueryGeoTest
