/*
 * Checks the streaks drawn behind two points of a model: their vertices against recorded curves,
 * how fast segments are made and fade, and when a streak is refused or ends. Each frame a test
 * moves the model's AV_STREAK_KEY points and then calls Render, which steps the streaks and
 * collects the models to draw. A streak is held both by the view's list and by the handle that
 * AvStreakCreate returns, so the tests look at the list count and the number of live objects
 * separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Engine/AgentView/AvStreak.h"
#include "Engine/Graphics/GrFvf.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvStreakTest {

// The frames and points of the oracle's scripted curve.
constexpr double kFrames[] = {1 / 16.0, 1 / 64.0, 1 / 8.0, 1 / 32.0, 1 / 4.0,  3 / 64.0,
                              1 / 16.0, 1 / 32.0, 1 / 2.0, 1 / 16.0, 1 / 16.0, 1 / 8.0,
                              1 / 64.0, 1 / 32.0, 1 / 16.0, 1 / 8.0,  1 / 8.0,  1 / 16.0};

// Places the two ends of the edge for frame f. At f = 1 they are (20, 4, -99) and (27, -26, -22).
// The squared term bends the path, and the ends drift closer along z, so neither position nor
// width stays constant.
void SetPoints(HModel m, float f) {
    FakeOf(m)->points[AV_STREAK_KEY] = {{20 * f, 4 * f * f, -100 + f},
                                        {20 * f + 7, 4 * f * f - 30, -20 - 2 * f}};
}

class AvStreakTest : public AvLiveTest {
protected:
    HModel Blade() {
        HModel m = FakeModelCreate(u"blade");
        FakeOf(m)->points[AV_STREAK_KEY] = {{0, 0, -100}, {0, 0, -20}};
        return m;
    }
    // Empties the list first, so that list.Count() tells what this one frame drew.
    u32 Render(float seconds) {
        list.Truncate(0);
        return AvStreakRender(&list, seconds);
    }
    TArray<HGrModel> list;
};

TEST_F(AvStreakTest, ScriptedCurveMatchesTheOracle) {
    HModel m = FakeModelCreate(u"blade");
    // The points must be there before the streak is made: creation refuses a model without them.
    SetPoints(m, 0);
    HStreak h = AvStreakCreate(3, m, 1.0f, 0);
    ASSERT_NE(h, nullptr);
    // Kind 3: its texture file, hue byte 0x13, saturation 0, value -10.
    ASSERT_EQ(Fake().textures.size(), 2u);
    EXPECT_EQ(Fake().textures[0], "open 147458 64");
    char adjust[128];
    // 0x13 is 19, and 0.06283186 is a hundredth of a full turn in radians, so the hue is about
    // 1.194. The value -10 becomes 1 - 0.1 = 0.9. Both are worked out as float before widening, so
    // that the printed digits match.
    std::snprintf(adjust, sizeof adjust, "adjust streak texture 0 1 %g 1 %g",
                  double(19 * 0.06283186f), double(1.0f - 0.1f));
    EXPECT_EQ(Fake().textures[1], adjust);
    const std::vector<OracleCase> cases = OracleCases("streak", AV_STREAK_ORACLE);
    // Keeps a missing or cut oracle file from passing with nothing compared.
    ASSERT_GT(cases.size(), 10u);
    u32 frame = 0;
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        ASSERT_LT(frame, std::size(kFrames));
        ++frame;
        ASSERT_EQ(u32(c.in[0]), frame);
        SetPoints(m, float(frame));
        Render(float(kFrames[frame - 1]));
        // A 1 in this column marks the frame in which the streak has ended. It has no vertices
        // left to compare, so the loop stops here.
        if (c.in[4] == 1) {
            EXPECT_EQ(AvStreakCount(), 0u);
            break;
        }
        ASSERT_EQ(AvStreakCount(), 1u);
        const AvStreakState s = AvStreakGetState(0);
        EXPECT_EQ(s.slots, u32(c.in[1]));
        EXPECT_EQ(s.made, u32(c.in[2]));
        EXPECT_EQ(s.last, i32(c.in[3]));
        // Each slot has six vertices, and each vertex has six numbers: x, y, z, alpha, u and v.
        ASSERT_EQ(c.out.size(), size_t(s.slots) * 36);
        for (u32 i = 0; i < s.slots * 6; ++i) {
            const AvStreakVertex& v = s.vertices[i];
            const float want[6] = {std::strtof(c.out[i * 6].c_str(), nullptr),
                                   std::strtof(c.out[i * 6 + 1].c_str(), nullptr),
                                   std::strtof(c.out[i * 6 + 2].c_str(), nullptr),
                                   std::strtof(c.out[i * 6 + 3].c_str(), nullptr),
                                   std::strtof(c.out[i * 6 + 4].c_str(), nullptr),
                                   std::strtof(c.out[i * 6 + 5].c_str(), nullptr)};
            EXPECT_NEAR(v.x, want[0], 1e-3) << "vertex " << i;
            EXPECT_NEAR(v.y, want[1], 1e-3) << "vertex " << i;
            EXPECT_NEAR(v.z, want[2], 1e-3) << "vertex " << i;
            EXPECT_EQ(v.colour[3], u32(want[3])) << "vertex " << i;
            // The colour bytes stay black; only the alpha in byte 3 changes as a segment fades.
            EXPECT_EQ(v.colour[0] | v.colour[1] | v.colour[2], 0) << "vertex " << i;
            EXPECT_FLOAT_EQ(v.u, want[4]) << "vertex " << i;
            EXPECT_EQ(v.v, want[5]) << "vertex " << i;
        }
        // What the geometry got is what the streak holds.
        ASSERT_EQ(Fake().uploads.size(), 1u);
        const FakeWorld::Upload& up = Fake().uploads.begin()->second;
        ASSERT_EQ(up.vertices.size(), size_t(s.slots) * 6);
        // The comparison is on raw bytes, 24 for each vertex.
        EXPECT_EQ(std::memcmp(up.vertices.data(), s.vertices, up.vertices.size() * 24), 0);
        // The bounds hold every new edge.
        for (u32 i = 0; i < s.slots * 6; ++i) {
            // Of the six vertices in a slot, only numbers 2 and 5 lie on the new edge, so the
            // others are left out.
            if (i % 6 != 2 && i % 6 != 5)
                continue;
            const float p[3] = {s.vertices[i].x, s.vertices[i].y, s.vertices[i].z};
            for (u32 k = 0; k < 3; ++k) {
                EXPECT_LE(up.min[k], p[k]);
                EXPECT_GE(up.max[k], p[k]);
            }
        }
    }
    EXPECT_EQ(AvStreakCount(), 0u);
    HandleClose(h);
    HandleClose(m);
}

TEST_F(AvStreakTest, VertexLayoutIsTheGeometryFormat) {
    EXPECT_EQ(GrVertexFormatSize(265), sizeof(AvStreakVertex));
}

TEST_F(AvStreakTest, KindOneOverHalfASecond) {
    HModel m = Blade();
    HStreak h = AvStreakCreate(1, m, 0.5f, 0);
    ASSERT_NE(h, nullptr);
    HandleClose(h);  // the list keeps it until it has faded
    float t = 0;
    u32 made250 = 0;
    // Steps of 1/64 add up exactly in a float, so the loop runs 32 frames. Four segments are made
    // in each: 64 after 0.25 s and 128 after 0.5 s.
    while (t < 0.5f - 1e-4f) {
        SetPoints(m, t * 64);
        Render(1 / 64.0f);
        t += 1 / 64.0f;
        if (std::fabs(t - 0.25f) < 1e-4f)
            made250 = AvStreakGetState(0).made;
    }
    EXPECT_EQ(made250, 64u);  // 256 per second
    EXPECT_EQ(AvStreakGetState(0).made, 128u);
    // Slots freed by faded segments were reused before the geometry grew.
    EXPECT_LT(AvStreakGetState(0).slots, 40u);
    // The half second is over: the streak is still drawn while it fades but makes no new segments.
    Render(1 / 64.0f);
    EXPECT_EQ(AvStreakGetState(0).made, 128u);
    // Starts at 1 to count the render just above. The limit of 100 in the loop ends the test if
    // the streak never fades.
    u32 frames = 1;
    while (AvStreakCount() && frames < 100) {
        EXPECT_EQ(list.Count(), 1u);
        Render(1 / 64.0f);
        ++frames;
    }
    EXPECT_EQ(AvStreakCount(), 0u);
    EXPECT_GE(frames, 6u);  // about 0.1 s
    EXPECT_LE(frames, 8u);
    HandleClose(m);
}

TEST_F(AvStreakTest, CreationRulesAndVanishingPoints) {
    HModel m = Blade();
    EXPECT_EQ(AvStreakCreate(1, nullptr, 0.5f, 0), nullptr);
    EXPECT_EQ(AvStreakCreate(1, m, 0.0f, 0), nullptr);
    EXPECT_EQ(AvStreakCreate(0, m, 0.5f, 0), nullptr);  // the empty row
    HModel bare = FakeModelCreate(u"bare");
    EXPECT_EQ(AvStreakCreate(1, bare, 0.5f, 0), nullptr);
    // A point at infinity counts as missing, just like a model that has no such points.
    FakeOf(bare)->points[AV_STREAK_KEY] = {{0, 0, 0}, {INFINITY, 0, 0}};
    EXPECT_EQ(AvStreakCreate(1, bare, 0.5f, 0), nullptr);
    HandleClose(bare);
    // None of the refused calls may leave a streak behind in the list.
    EXPECT_EQ(AvStreakCount(), 0u);
    // A kind of 12 or a time of 60 s ends the process, unlike the cases above, which return null.
    EXPECT_DEATH(AvStreakCreate(12, m, 0.5f, 0), "");
    EXPECT_DEATH(AvStreakCreate(1, m, 60.0f, 0), "");

    // Flag bit 0: no handle, drawn all the same.
    EXPECT_EQ(AvStreakCreate(2, m, 0.5f, AV_STREAK_NO_HANDLE), nullptr);
    EXPECT_EQ(AvStreakCount(), 1u);
    Render(0.05f);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(Fake().scene.back(), "set view 1");
    // A vanished point finishes it at once.
    FakeOf(m)->points[AV_STREAK_KEY][1].x = INFINITY;
    Render(0.05f);
    EXPECT_EQ(AvStreakCount(), 0u);
    // No handle was given out, so leaving the list frees the object as well.
    EXPECT_EQ(AvStreakLiveObjects(), 0u);

    // A streak left in the list goes with the agent view.
    FakeOf(m)->points[AV_STREAK_KEY][1].x = 0;
    HStreak h = AvStreakCreate(4, m, 0.5f, 0);
    Render(0.05f);
    AvShutdown();
    EXPECT_EQ(AvStreakLiveObjects(), 1u);  // the handle still holds it
    HandleClose(h);
    HandleClose(m);
}

}  // namespace AvStreakTest
