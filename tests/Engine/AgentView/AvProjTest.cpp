/*
 * Drives projectiles through launch, flight and arrival against fake models, sounds and a scripted
 * ground profile, comparing the results with recorded arcs and worked numbers. A test fills the
 * fake profile first, because the launch reads it, then launches and advances the flight by
 * passing elapsed time to AvProjRender. Between renders the projectile's model is read through the
 * fake, whose call log also shows the order of events. Arrival removes the projectile and its
 * model but keeps the record, which a later launch can reuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/AgentView/AvProj.h"
#include "tests/Engine/AgentView/AvFakes.h"

namespace {

class AvProjTest : public testing::Test {
protected:
    // Shutdown must come before the checks, since finished flights leave their records behind for
    // reuse and the record count would stay above zero. The fakes still exist here because fixture
    // members are destroyed after TearDown.
    void TearDown() override {
        AvProjShutdown();
        EXPECT_EQ(AvProjRecordCount(), 0u);
        EXPECT_EQ(FakeModelsAlive(), 0u);
    }
    // A straight profile of `n` points from s to t at heights relative to
    // s given by `bump` (only between the ends).
    void Profile(const float s[3], const float t[3], u32 n, float bumpAt, float bumpZ) {
        Fake().profile.clear();
        for (u32 i = 0; i < n; ++i) {
            // Needs n of at least 2, as n - 1 is the divisor. With 11 points u moves in steps of
            // 0.1, so the 0.01 window below picks a single sample: bumpAt 0.5 hits i = 5. A bumpAt
            // of 0 matches just the first point, which is excluded, and so leaves the line
            // straight.
            const float u = float(i) / float(n - 1);
            float z = s[2] + (t[2] - s[2]) * u;
            if (i > 0 && i + 1 < n && std::fabs(u - bumpAt) < 0.01f)
                z = s[2] + bumpZ;
            Fake().profile.push_back({s[0] + (t[0] - s[0]) * u, s[1] + (t[1] - s[1]) * u, z});
        }
    }
    TArray<HGrModel> list;
    AvFakeScope fakes;
};

TEST_F(AvProjTest, ArcsMatchTheOracle) {
    for (const OracleCase& c : OracleCases("proj")) {
        SCOPED_TRACE(c.line.substr(0, 120));
        const float s[3] = {float(c.in[0]), float(c.in[1]), float(c.in[2])};
        const float t[3] = {float(c.in[3]), float(c.in[4]), float(c.in[5])};
        const float time = float(c.in[6]);
        // The case holds the start at 0 to 2, the target at 3 to 5, the flight time at 6, the
        // launch flags at 7, the number of profile points at 8, and x, y, z per point from 9 on.
        const u32 n = u32(c.in[8]);
        Fake().profile.clear();
        for (u32 i = 0; i < n; ++i)
            Fake().profile.push_back(
                {float(c.in[9 + 3 * i]), float(c.in[10 + 3 * i]), float(c.in[11 + 3 * i])});
        AvProjectile* p = AvProjLaunch(u"arrow", s, t, time, u32(c.in[7]));
        if (c.out[0] == "null") {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(AvProjActiveCount(), 0u);
            EXPECT_EQ(FakeModelsAlive(), 0u);
            continue;
        }
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(c.out.size(), 60u);
        // Twenty steps of this size end at 20/21 of the flight, so the model still exists at the
        // last comparison. The render of a whole flight time after the loop then carries the
        // projectile past its arrival.
        const float dt = time / 21.0f;
        for (u32 step = 0; step < 20; ++step) {
            AvProjRender(&list, dt);
            const float* got = FakeOf(p->model)->position;
            for (u32 k = 0; k < 3; ++k) {
                const float want = std::strtof(c.out[step * 3 + k].c_str(), nullptr);
                // The tolerance is relative for values above 1 and absolute below: a wanted 2000
                // allows 0.2, a wanted 0.5 allows 0.0001.
                EXPECT_NEAR(got[k], want, 1e-4 * std::fmax(1.0f, std::fabs(want)))
                    << "step " << step << " axis " << k;
            }
        }
        AvProjRender(&list, time);
        EXPECT_EQ(AvProjActiveCount(), 0u);
    }
}

TEST_F(AvProjTest, LaunchAndFlightCallTheModel) {
    const float s[3] = {0, 0, -10};
    const float t[3] = {300, 400, -10};
    Profile(s, t, 11, 0, 0);
    Fake().preloadReady = 1;
    AvProjectile* p = AvProjLaunch(u"bolt", s, t, 1.0f, 0);
    ASSERT_NE(p, nullptr);
    AvProjSetStreak(p, 3);
    HModel m = p->model;
    FakeOf(m)->sounds = {u"boom"};
    AvProjRender(&list, 0.25f);
    const auto& calls = FakeCallsOf(m);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "create 0 0 -10 flags 2");
    EXPECT_EQ(calls[1], "play " + std::to_string(0xF60D3909u) + " 6");
    EXPECT_EQ(calls[2].substr(0, 6), "place ");
    EXPECT_EQ(calls[3], "update 0.25");
    EXPECT_EQ(calls[4], "streak");
    ASSERT_EQ(Fake().streaks.size(), 1u);
    // The streak starts in the first render, after the model update, and lasts for the rest of the
    // flight: 1.0 - 0.25 = 0.75.
    EXPECT_EQ(Fake().streaks[0], "streak 3 0.75");
    // The model rows are unit and the forward row points along the flight.
    const FakeModel* fm = FakeOf(m);
    EXPECT_NEAR(fm->forward[0] * fm->forward[0] + fm->forward[1] * fm->forward[1] +
                    fm->forward[2] * fm->forward[2],
                1, 1e-5);
    // Copied because the first model is gone by the time the backwards flight is compared with it.
    const float fy = fm->forward[1];
    EXPECT_GT(fy, 0);
    AvProjRender(&list, 0.5f);  // no second streak
    EXPECT_EQ(Fake().streaks.size(), 1u);
    // Arrival: the impact sound at the point of the flight time.
    AvProjRender(&list, 0.5f);
    // The renders add up to 0.25 + 0.5 + 0.5 = 1.25, a quarter second past arrival. The sound is
    // still played, and at the target rather than where the arc would have gone by then.
    ASSERT_EQ(Fake().sounds.size(), 1u);
    EXPECT_EQ(Fake().sounds[0].name, u"boom");
    EXPECT_EQ(Fake().sounds[0].flags, 0x41u);
    EXPECT_NEAR(Fake().sounds[0].position[0], 300, 1e-3);
    EXPECT_NEAR(Fake().sounds[0].position[1], 400, 1e-3);
    EXPECT_NEAR(Fake().sounds[0].position[2], -10, 1e-3);
    EXPECT_EQ(AvProjActiveCount(), 0u);
    EXPECT_EQ(FakeModelsAlive(), 0u);

    // Facing backwards turns the forward row around; a record is reused.
    p = AvProjLaunch(u"bolt", s, t, 1.0f, AV_PROJ_BACKWARDS);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(AvProjRecordCount(), 1u);
    AvProjRender(&list, 0.25f);
    EXPECT_NEAR(FakeOf(p->model)->forward[1], -fy, 1e-6);
    // Arriving more than a second late: silent.
    FakeOf(p->model)->sounds = {u"boom"};
    // 0.25 + 1.76 = 2.01 is 1.01 seconds past the flight time, so the count stays at the one sound
    // from the first flight.
    AvProjRender(&list, 1.76f);
    EXPECT_EQ(Fake().sounds.size(), 1u);
    EXPECT_EQ(AvProjActiveCount(), 0u);
}

// The middle of a level flight lies at -(time / 2)^2 * halfAccel. At 0.5 seconds the usual 720
// gives -45, so a bump of -100 needs 1600, while -2000 would need 32000 and is held at 7200. At
// 0.25 seconds 720 stays, although the arc then reaches just -11.25 and the bump stands higher.
TEST_F(AvProjTest, ObstaclesRaiseTheArcOnlyForLongerFlights) {
    struct Row {
        float time;
        float bump;  // relative height of the middle sample (z down)
        float g;     // expected half acceleration; 0: lifted below the cap
    };
    const Row rows[] = {
        {0.25f, -400, 720},    // short flights are never raised
        {0.2f, -2000, 720},
        {0.5f, -100, 0},       // raised through the obstacle
        {0.5f, -2000, 7200},   // would need more than the cap
        {0.5f, 100, 720},      // below the arc: nothing to clear
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.time);
        SCOPED_TRACE(r.bump);
        const float s[3] = {0, 0, 0};
        const float t[3] = {1000, 0, 0};
        Profile(s, t, 11, 0.5f, r.bump);
        AvProjectile* p = AvProjLaunch(u"stone", s, t, r.time, 0);
        ASSERT_NE(p, nullptr);
        if (r.g != 0) {
            EXPECT_EQ(p->halfAccel, r.g);
        } else {
            EXPECT_GT(p->halfAccel, 720);
            EXPECT_LT(p->halfAccel, 7200);
            // The raised arc passes through the obstacle's top.
            const float e = 0.5f * r.time;
            EXPECT_NEAR(e * (p->halfAccel * e + p->vertical), r.bump, 1e-2);
        }
        // Both ends are at height 0, so time * (halfAccel * time + vertical) must be 0 at arrival.
        // For 0.5 seconds at 720 that makes vertical -360.
        EXPECT_NEAR(p->vertical, 0 / r.time - r.time * p->halfAccel, 1e-3);
        AvProjShutdown();
    }
}

// With equal x and y there is no horizontal direction to fly in, so the launch shifts the target
// by 1 on each axis, from (10, 20, -500) to (11, 21, -499). Both horizontal velocities then come
// out positive and equal.
TEST_F(AvProjTest, StraightUpMovesTheTarget) {
    const float s[3] = {10, 20, 0};
    const float t[3] = {10, 20, -500};
    Fake().profile = {{10, 20, 0}, {11, 21, 0}};
    AvProjectile* p = AvProjLaunch(u"up", s, t, 1.0f, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->target[0], 11.0f);
    EXPECT_EQ(p->target[1], 21.0f);
    EXPECT_EQ(p->target[2], -499.0f);
    EXPECT_GT(p->velocity[0], 0);
    EXPECT_FLOAT_EQ(p->velocity[0], p->velocity[1]);
}

// Bad times, positions or distances and a model that is not ready are refused before a record or
// model is made. A missing profile or too steep a path is found after both exist, so the model
// must be released again while the record stays.
TEST_F(AvProjTest, LaunchesThatCannotFlyLeaveNothingBehind) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* what;
        float s[3];
        float t[3];
        float time;
        u32 ready;
        bool profile;
        bool recordTaken;  // a record was taken and kept for reuse
    };
    // An offset of 8 by 8 is about 11.3 units. The steep row is about 4901 units long, shorter
    // than the 5001 refused as too far, so it gets as far as taking a record.
    const Row rows[] = {
        {"zero time", {0, 0, 0}, {100, 0, 0}, 0.0f, 1, true, false},
        {"time not a number", {0, 0, 0}, {100, 0, 0}, nan, 1, true, false},
        {"model not ready", {0, 0, 0}, {100, 0, 0}, 1.0f, 0, true, false},
        {"too near", {0, 0, 0}, {8, 8, 0}, 1.0f, 1, true, false},
        {"too far", {0, 0, 0}, {5001, 0, 0}, 1.0f, 1, true, false},
        {"start y", {0, nan, 0}, {100, 0, 0}, 1.0f, 1, true, false},
        {"start z", {0, 0, inf}, {100, 0, 0}, 1.0f, 1, true, false},
        {"target y", {0, 0, 0}, {100, inf, 0}, 1.0f, 1, true, false},
        {"target z", {0, 0, 0}, {100, 0, nan}, 1.0f, 1, true, false},
        {"no profile", {0, 0, 0}, {100, 0, 0}, 1.0f, 1, false, true},
        {"too steep", {0, 0, 0}, {100, 0, -4900}, 1.0f, 1, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AvProjShutdown();
        Fake().preloadReady = r.ready;
        Fake().profile.clear();
        if (r.profile)
            Fake().profile = {{r.s[0], r.s[1], r.s[2]}, {r.t[0], r.t[1], r.t[2]}};
        // The creation count runs on from row to row, so the check uses the difference.
        const u32 created = Fake().created;
        EXPECT_EQ(AvProjLaunch(u"x", r.s, r.t, r.time, 0), nullptr);
        EXPECT_EQ(AvProjActiveCount(), 0u);
        EXPECT_EQ(AvProjRecordCount(), r.recordTaken ? 1u : 0u);
        EXPECT_EQ(Fake().created, created + (r.recordTaken ? 1u : 0u));
        EXPECT_EQ(FakeModelsAlive(), 0u);
    }
}

using AvProjDeathTest = AvProjTest;

// GoogleTest runs suites whose name ends in DeathTest before the others, which is why the fixture
// has a second name.
TEST_F(AvProjDeathTest, StreakKindAboveElevenIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const float s[3] = {0, 0, 0};
    const float t[3] = {100, 0, 0};
    Fake().profile = {{0, 0, 0}, {100, 0, 0}};
    AvProjectile* p = AvProjLaunch(u"x", s, t, 1.0f, 0);
    ASSERT_NE(p, nullptr);
    AvProjSetStreak(p, AV_STREAK_KINDS - 1);
    // The fatal call runs in a child process, so p survives in this one and TearDown can still
    // clean up.
    EXPECT_DEATH(AvProjSetStreak(p, AV_STREAK_KINDS), "");
}

}  // namespace
