// The effect floater's tracks and tick against an oracle written from the
// rules, the rules' own cases, and what destroying a floater leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmEffectFloater.h"
#include "tests/Ui/Game/CamRigKit.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace gm_floater_test {

using namespace gmhudtest;

// Drives effect floaters through hand-made and random key tracks and checks the values they show
// after each tick. The fixture makes a floater from three tracks, advances it by broadcasting a
// tick message, and counts the notifications it sends in the shared log. The random test writes
// every key and tick to a script while it samples the live floater, then runs the oracle once over
// the whole script and compares line by line. The other tests use short tracks with results worked
// out by hand, and the last one calls the destroy function directly.
struct Tracks {
    std::vector<GmEffectFloaterKey> opacity;
    std::vector<GmEffectFloaterKey2> position;
    std::vector<GmEffectFloaterKey> size;
};

class FloaterTest : public HudTest {
protected:
    // The key arrays need to last only for the creating call: tests pass a temporary Tracks and go
    // on ticking after it is gone. Naming the frame F makes its notification 6 appear in the log
    // as F6.
    FrHandle Make(const Tracks& t, HandleRecord* image = nullptr) {
        const GmEffectFloaterCreate c{image,
                                      {0, 0, 1, 1},
                                      {1, 1},
                                      t.opacity.data(),
                                      u32(t.opacity.size()),
                                      t.position.data(),
                                      u32(t.position.size()),
                                      t.size.data(),
                                      u32(t.size.size())};
        const FrHandle f = FrFrameCreate(parent, 0, 7, GmEffectFloaterPixelsProc, FrParam(&c), nullptr);
        names[f] = "F";
        return f;
    }
    static void Tick(float dt) {
        // The message carries the address of this local array, so the handlers must have finished
        // with it when the broadcast returns.
        const float record[2] = {dt, dt};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(record), 0);
    }
    // Counts from the last time the log was cleared, so the number is a running total and not the
    // result of one tick.
    u32 Finished() const {
        u32 n = 0;
        for (const std::string& s : notes)
            n += s == "F6";
        return n;
    }
};

TEST_F(FloaterTest, TracksFollowTheOracleForEveryKind) {
    // The fixed seed repeats the same tracks on each run with the same standard library, so a
    // failing sample number can be found again.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<u32> kind(0, 5), count(1, 5), tickSteps(40, 60);
    std::uniform_real_distribution<float> interval(0.0f, 0.3f), value(-50.0f, 50.0f), dt(0.0f, 0.05f);
    char buf[160];
    std::string script;
    std::vector<std::string> got;
    u32 samples = 0;
    // The floater that reaches 1000 samples still runs all its ticks, so the total lies between
    // 1000 and 1059.
    for (u32 floater = 0; samples < 1000; ++floater) {
        Tracks t;
        script += "begin\n";
        for (u32 i = 0, n = count(rng); i < n; ++i) {
            // A braced list is evaluated from left to right, which fixes the order of the random
            // draws: interval, kind, value.
            t.opacity.push_back({interval(rng), kind(rng), value(rng)});
            // Nine significant digits bring a float back exactly, so the oracle reads the same key
            // the floater was given.
            std::snprintf(buf, sizeof buf, "o %.9g %u %.9g\n", double(t.opacity.back().time), t.opacity.back().kind,
                          double(t.opacity.back().value));
            script += buf;
        }
        for (u32 i = 0, n = count(rng); i < n; ++i) {
            t.position.push_back({interval(rng), kind(rng), {value(rng), value(rng)}});
            const GmEffectFloaterKey2& k = t.position.back();
            std::snprintf(buf, sizeof buf, "p %.9g %u %.9g %.9g\n", double(k.time), k.kind, double(k.value[0]),
                          double(k.value[1]));
            script += buf;
        }
        for (u32 i = 0, n = count(rng); i < n; ++i) {
            t.size.push_back({interval(rng), kind(rng), value(rng)});
            std::snprintf(buf, sizeof buf, "s %.9g %u %.9g\n", double(t.size.back().time), t.size.back().kind,
                          double(t.size.back().value));
            script += buf;
        }
        // All floaters share the name F, so without this the count would include those of earlier
        // floaters.
        notes.clear();
        const FrHandle f = Make(t);
        for (u32 s = 0, n = tickSteps(rng); s < n; ++s, ++samples) {
            const float step = dt(rng);
            std::snprintf(buf, sizeof buf, "tick %.9g\n", double(step));
            script += buf;
            Tick(step);
            const GmEffectFloater* r = GmEffectFloaterOf(f);
            ASSERT_NE(r, nullptr);
            std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g %.9g %u", double(r->opacity), double(r->position[0]),
                          double(r->position[1]), double(r->size), Finished());
            got.push_back(buf);
        }
        // The next floater takes the same id 7 and the same name, so this one must not stay alive
        // to receive its ticks.
        FrFrameDestroy(f);
    }
    const std::vector<std::string> lines = camtest::RunOracle(script, "floater_oracle.py");
    ASSERT_EQ(lines.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const std::vector<double> want = camtest::Numbers(lines[i]), have = camtest::Numbers(got[i]);
        ASSERT_EQ(want.size(), 5u);
        ASSERT_EQ(have.size(), 5u);
        // The tolerance grows with the value: 0.0001 around 0, and 0.0051 around 50.
        for (size_t k = 0; k < 4; ++k)
            ASSERT_NEAR(have[k], want[k], 1e-4 * (1 + std::abs(want[k]))) << "sample " << i << ": " << got[i];
        ASSERT_EQ(have[4], want[4]) << "notifications at sample " << i;
    }
}

// A single key's interval does not count: 0.7, 0.2 and 0.4 still give an end time of 0, and the
// values apply before the first tick.
TEST_F(FloaterTest, OneKeyTracksEndAtTheFirstTick) {
    const FrHandle f = Make({{{0.7f, 3, 0.5f}}, {{0.2f, 1, {3, 4}}}, {{0.4f, 2, 9}}});
    const GmEffectFloater* r = GmEffectFloaterOf(f);
    EXPECT_EQ(r->endTime, 0.0f);
    EXPECT_EQ(r->opacity, 0.5f);
    Tick(0.01f);
    EXPECT_EQ(r->time, 0.0f);
    EXPECT_EQ(notes, (Log{"F6"}));
    Tick(0.01f);  // no longer subscribed
    EXPECT_EQ(notes, (Log{"F6"}));
    EXPECT_EQ(r->size, 9.0f);
    EXPECT_EQ(r->position[0], 3.0f);
}

TEST_F(FloaterTest, IntervalsBecomeTimesAndAPastTickClamps) {
    // Intervals 0, 0.05, 0.10: keys at 0, 0.05 and 0.15 seconds.
    const FrHandle f = Make({{{0, 0, 1}, {0.05f, 1, 0}},
                             {{0, 0, {0, 0}}, {0.05f, 3, {10, 20}}, {0.10f, 3, {20, 40}}},
                             {{0, 0, 8}, {0.05f, 2, 48}, {0.10f, 2, 32}}});
    const GmEffectFloater* r = GmEffectFloaterOf(f);
    ASSERT_EQ(r->sizeKeys.Count(), 3u);
    EXPECT_FLOAT_EQ(r->sizeKeys[1].time, 0.05f);
    EXPECT_FLOAT_EQ(r->sizeKeys[2].time, 0.15f);
    // The end is that of the longest track: opacity stops at 0.05, position and size at 0.15.
    EXPECT_FLOAT_EQ(r->endTime, 0.15f);
    EXPECT_EQ(r->size, 8.0f);
    Tick(0.05f);
    EXPECT_EQ(r->size, 48.0f);  // on a key: that key's value
    Tick(0.05f);
    // Halfway between 0.05 and 0.15: ease-in gives 1/8 of the way, ease-out 0.7937.
    EXPECT_NEAR(r->size, 48 + 0.125f * (32 - 48), 1e-4);
    // 0.7937 is the cube root of 0.5, so x is 10 + 7.937 = 17.937 and y is 20 + 15.874 = 35.874,
    // while the size above is 48 - 2 = 46.
    EXPECT_NEAR(r->position[0], 10 + 0.7937f * 10, 1e-3);
    EXPECT_NEAR(r->position[1], 20 + 0.7937f * 20, 1e-3);
    EXPECT_EQ(r->opacity, 0.0f);  // a track whose last key came earlier holds it
    EXPECT_TRUE(notes.empty());
    Tick(1.0f);
    EXPECT_FLOAT_EQ(r->time, 0.15f);
    EXPECT_EQ(r->size, 32.0f);
    EXPECT_EQ(r->position[1], 40.0f);
    Tick(1.0f);
    // Read after both long ticks, so this demands one notification in total without saying which
    // of them sent it.
    EXPECT_EQ(notes, (Log{"F6"}));
}

TEST_F(FloaterTest, DestroyReleasesTheImageAndEmptiesTheTracks) {
    const HGrMaterial image = FrGr().buildColorMaterial(0xFFFFFFFFu, 0);
    const FrHandle f = Make({{{0, 0, 1}}, {{0, 0, {16, 16}}}, {{0, 0, 8}, {0.05f, 2, 48}}}, image);
    GmEffectFloater* r = const_cast<GmEffectFloater*>(GmEffectFloaterOf(f));
    ASSERT_NE(r->image, nullptr);
    EXPECT_NE(r->image, image);  // its own reference
    // Called while the frame still exists, so the record can be read afterwards.
    GmEffectFloaterDestroy(r);
    EXPECT_EQ(r->image, nullptr);
    // A capacity of 0 shows that the storage itself was given up, not just the count reset.
    for (u32 n : {r->opacityKeys.Count(), r->opacityKeys.Capacity(), r->positionKeys.Count(),
                  r->positionKeys.Capacity(), r->sizeKeys.Count(), r->sizeKeys.Capacity()})
        EXPECT_EQ(n, 0u);
    FrFrameDestroy(f);  // a second destroy finds nothing to release
    HandleClose(image);
}

}  // namespace gm_floater_test
