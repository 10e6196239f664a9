// Lines through walls: sidedness, products of the walls crossed, degenerate
// polygons, and the walk's early stop.
#include <gtest/gtest.h>

#include <deque>

#include "Sound/Engine/src/SndLibGeometryOcclusion.h"

namespace SndLibGeometryOcclusionTest {
namespace {

const float kOrigin[3] = {0, 0, 0};

// A 2 x 2 square across the z axis at height z, counter-clockwise seen from
// above: its front faces +z.
SndLibGeoPolygon Wall(float z, float occlusion, uint8_t flags = 0) {
    SndLibGeoPolygon p;
    p.vertices = {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z};
    p.flags = flags;
    p.directOcclusion = occlusion;
    p.reverbOcclusion = occlusion;
    SndLibGeoPolygonUpdate(&p);
    return p;
}

struct Scene {
    SndLibGeometryTree tree{kOrigin, 64.0f};
    std::deque<SndLibGeoPolygon> walls;
    void Add(const SndLibGeoPolygon& p) {
        walls.push_back(p);
        ASSERT_EQ(tree.Insert(&walls.back().node), kSndLibOk);
    }
    ~Scene() {
        for (SndLibGeoPolygon& w : walls)
            tree.Remove(&w.node);
    }
    float Direct(float fromZ, float toZ, float* reverb = nullptr) {
        const float from[3] = {0.2f, 0.3f, fromZ}, to[3] = {0.2f, 0.3f, toZ};
        float d = -1, r = -1;
        SndLibGeoLineOcclusion(tree, from, to, &d, &r);
        if (reverb)
            *reverb = r;
        return d;
    }
};

TEST(SndLibGeometryOcclusion, PlaneAndBoxOfAWall) {
    const SndLibGeoPolygon p = Wall(2.0f, 0.5f);
    EXPECT_FLOAT_EQ(p.normal[2], 1.0f);
    EXPECT_FLOAT_EQ(p.distance, 2.0f);
    EXPECT_FLOAT_EQ(p.node.box[0], -1.02f);
    EXPECT_FLOAT_EQ(p.node.box[1], 1.02f);
    EXPECT_FLOAT_EQ(p.node.box[4], 2.0f - 0.02f);
    EXPECT_FALSE(p.flags & kSndLibPolygonDegenerate);
}

TEST(SndLibGeometryOcclusion, SidesOfOneAndTwoSidedWalls) {
    struct Case {
        uint8_t flags;
        float fromZ, toZ;
        float direct;
    } cases[] = {
        {0, 1.0f, -1.0f, 0.0f},                          // one-sided, front to back
        {0, -1.0f, 1.0f, 0.5f},                          // one-sided, back to front
        {kSndLibPolygonDoubleSided, 1.0f, -1.0f, 0.5f},  // double-sided, either way
        {kSndLibPolygonDoubleSided, -1.0f, 1.0f, 0.5f},
        {kSndLibPolygonDoubleSided, 1.0f, 0.5f, 0.0f},   // not reaching it
    };
    for (const Case& c : cases) {
        Scene s;
        s.Add(Wall(0.0f, 0.5f, c.flags));
        float reverb = -1;
        EXPECT_FLOAT_EQ(s.Direct(c.fromZ, c.toZ, &reverb), c.direct) << int(c.flags) << " " << c.fromZ;
        EXPECT_FLOAT_EQ(reverb, c.direct);
    }
}

TEST(SndLibGeometryOcclusion, WallsMultiplyAndTheWalkStops) {
    Scene two;
    two.Add(Wall(0.0f, 0.5f, kSndLibPolygonDoubleSided));
    two.Add(Wall(-0.5f, 0.5f, kSndLibPolygonDoubleSided));
    EXPECT_FLOAT_EQ(two.Direct(1.0f, -1.0f), 0.75f);
    // Missing the walls: no occlusion.
    const float from[3] = {5, 5, 1}, to[3] = {5, 5, -1};
    float d = -1, r = -1;
    SndLibGeoLineOcclusion(two.tree, from, to, &d, &r);
    EXPECT_EQ(d, 0.0f);
    // Two walls of 0.9 leave 0.01 of both: the rest are not visited.
    Scene five;
    for (int i = 0; i < 5; ++i)
        five.Add(Wall(-0.1f * float(i), 0.9f, kSndLibPolygonDoubleSided));
    EXPECT_NEAR(five.Direct(1.0f, -1.0f), 0.99f, 1e-6);
}

TEST(SndLibGeometryOcclusion, DegeneratePolygonIsNeverHit) {
    SndLibGeoPolygon line;
    line.vertices = {-1, 0, 0, 0, 0, 0, 1, 0, 0};
    line.flags = kSndLibPolygonDoubleSided;
    line.directOcclusion = 1.0f;
    SndLibGeoPolygonUpdate(&line);
    EXPECT_TRUE(line.flags & kSndLibPolygonDegenerate);
    SndLibGeoLine l{{0, 0, 1}, {0, 0, -1}};
    SndLibGeoPolygonTest(line, &l);
    EXPECT_EQ(l.direct, 1.0f);
}

}  // namespace
}  // namespace SndLibGeometryOcclusionTest
