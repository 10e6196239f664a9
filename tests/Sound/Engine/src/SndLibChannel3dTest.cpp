/*
 * Checks the 3D channel arithmetic against values worked out by hand. The rolloff, cone and
 * doppler tests fill a bare SndLibChannel3d, run SndLibChannel3dCompute against an initialized
 * system that supplies the listeners and the rolloff scale, and read the results back from the
 * same struct. Occlusion smoothing is a plain function of its arguments and needs no system. The
 * last test checks that a sound group adds up the playing counts of its sounds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Sound/Engine/src/SndLibChannel3d.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibChannel3dTest {
namespace {

// Within one float rounding of a value worked out in double.
void ExpectNear(float got, double want) {
    // The relative part alone would allow nothing around 0, so 1e-6 is the floor. At 400 the
    // relative part decides and allows 9.6e-5.
    EXPECT_NEAR(double(got), want, std::max(1e-6, std::abs(want) * 2.4e-7)) << want;
}

struct Listener3d {
    sndlibtest::TestSystem t{sndlibtest::TestOutput::NoSoundNrt};
    Listener3d() { EXPECT_EQ(t.Init(4), kSndLibOk); }
    SndLibSystem* s() { return t.system; }
};

TEST(SndLibChannel3dRolloff, DistanceVolumesFromTheFormulas) {
    Listener3d l;
    static SndLibRolloffPoint points[] = {{1, 1.0f, 0}, {10, 0.0f, 0}};
    struct Case {
        const char* what;
        uint32_t rolloffMode;
        float minimum, maximum, scale, distance;
        double want;
    };
    // A rolloff mode of 0 gives the same inverse curve as the explicit bit. Scale 2 at distance 3
    // gives 1 / (1 + 2 * 2) = 0.2, and the custom curve at 5.5 is half way from 1 to 10, so 0.5.
    // Equal minimum and maximum would divide by zero in the linear formula; the result is then 1.
    const Case cases[] = {
        {"inverse at 4", 0, 1, 10000, 1, 4, 1.0 / 4.0},
        {"inverse inside the minimum", kSndLibModeInverseRolloff, 1, 10000, 1, 0.5f, 1.0},
        {"inverse held at the maximum", 0, 1, 100, 1, 400, 1.0 / 100.0},
        {"rolloff scale 2", 0, 1, 10000, 2, 3, 1.0 / (1.0 + 2.0 * (3.0 - 1.0))},
        {"linear half way", kSndLibModeLinearRolloff, 1, 11, 1, 6, (11.0 - 6.0) / (11.0 - 1.0)},
        {"linear of no range", kSndLibModeLinearRolloff, 5, 5, 1, 6, 1.0},
        {"custom between points", kSndLibModeCustomRolloff, 1, 10000, 1, 5.5f, 1.0 + (0.0 - 1.0) * (5.5 - 1.0) / 9.0},
        {"custom beyond the last", kSndLibModeCustomRolloff, 1, 10000, 1, 20, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        l.s()->m_rolloffScale = c.scale;
        SndLibChannel3d ch;
        ch.mode = kSndLibModeThreeD | c.rolloffMode;
        ch.minDistance = c.minimum;
        ch.maxDistance = c.maximum;
        ch.rolloff = points;
        ch.rolloffCount = 2;
        ch.position = {0, 0, c.distance};
        SndLibChannel3dCompute(l.s(), &ch, 0);
        ExpectNear(ch.distanceVolume, c.want);
        ExpectNear(ch.distance, double(c.distance));
    }
}

TEST(SndLibChannel3dCone, LinearMapOfTheCosine) {
    Listener3d l;
    struct Case {
        SndLibVector orientation;
        double want;
    };
    // The source at +z faces along its orientation; facing away from the
    // listener is g = 360, and 135 degrees comes from k = 1 - 135 / 180.
    const double k135 = 1.0 - 135.0 / 180.0;
    // k135 is 0.25, so side is about 0.968 and the orientation (0.968, 0, -0.25) has length 1.
    const double side = std::sqrt(1.0 - k135 * k135);
    // 135 lies half way between the inside angle 90 and the outside angle 180, so f is 0.5 and the
    // wanted volume 0.5 * 0.2 + 0.5 = 0.6.
    const double f = (135.0 - 90.0) / (180.0 - 90.0);
    const Case cases[] = {
        {{0, 0, -1}, 1.0},
        {{0, 0, 1}, 0.2},
        {{float(side), 0, float(-k135)}, f * 0.2 + (1.0 - f)},
    };
    for (const Case& c : cases) {
        SndLibChannel3d ch;
        ch.mode = kSndLibModeThreeD;
        ch.position = {0, 0, 5};
        ch.coneInside = 90;
        ch.coneOutside = 180;
        ch.coneOutsideVolume = 0.2f;
        ch.coneOrientation = c.orientation;
        SndLibChannel3dCompute(l.s(), &ch, 0);
        EXPECT_NEAR(ch.coneVolume, c.want, 1e-5) << c.want;
    }
}

TEST(SndLibChannel3dDoppler, OneListenerAndTwo) {
    Listener3d l;
    SndLibChannel3d ch;
    ch.mode = kSndLibModeThreeD;
    ch.position = {0, 0, 10};
    ch.velocity = {0, 0, 34};
    SndLibChannel3dCompute(l.s(), &ch, 100);
    // The source was 3.4 units nearer 100 ms ago.
    const double t = 0.1, d = 10.0, dPrev = 10.0 - t * 34.0;
    // The distance grew by 3.4 in 0.1 s, which is 34 per second, so the pitch is (340 - 34) / 340
    // = 0.9.
    ExpectNear(ch.dopplerPitch, (340.0 - (d - dPrev) / t) / 340.0);
    EXPECT_NEAR(ch.dopplerPitch, 0.9, 1e-5);

    // Nothing moved: the results stay.
    ch.changed = false;
    l.s()->m_listeners[0].moved = false;
    // A value the formula would not give here, so a recomputation would overwrite it and show.
    ch.dopplerPitch = 0.5f;
    SndLibChannel3dCompute(l.s(), &ch, 100);
    EXPECT_EQ(ch.dopplerPitch, 0.5f);

    // Two listeners: the nearer decides the volume; no doppler.
    l.s()->m_listenerCount = 2;
    l.s()->m_listeners[0].position = {0, 0, -10};
    // From the source at 10 the listeners are 20 and 2 away; the result must come from the 2.
    l.s()->m_listeners[1].position = {0, 0, 8};
    ch.changed = true;
    SndLibChannel3dCompute(l.s(), &ch, 100);
    ExpectNear(ch.distance, 2.0);
    ExpectNear(ch.distanceVolume, 1.0 / 2.0);
    EXPECT_EQ(ch.dopplerPitch, 1.0f);

    // Moving away faster than sound: the pitch floor.
    l.s()->m_listenerCount = 1;
    l.s()->m_listeners[0].position = {};
    ch.position = {0, 0, 200};
    // 1000 per second against 340 makes the formula negative, (340 - 1000) / 340, so the result is
    // held at the floor.
    ch.velocity = {0, 0, 1000};
    SndLibChannel3dCompute(l.s(), &ch, 100);
    EXPECT_EQ(ch.dopplerPitch, 1e-6f);
}

TEST(SndLibChannel3dOcclusion, SmoothedAtTwoThousandthsPerMillisecond) {
    struct Case {
        float current, target;
        uint32_t ms;
        bool paused;
        double want;
    };
    // 100 ms move the value by 100 * 0.002 = 0.2 either way. From 0.9 that would pass the target,
    // so it stops at 1.0. No time means no move, and a paused channel jumps straight to the
    // target.
    const Case cases[] = {{0, 1, 100, false, 0.2}, {1, 0, 100, false, 0.8}, {0.9f, 1, 100, false, 1.0},
                          {0, 1, 0, false, 0.0}, {0, 1, 100, true, 1.0}, {0, 1, 500, false, 1.0}};
    for (const Case& c : cases)
        ExpectNear(SndLibOcclusionStep(c.current, c.target, c.ms, c.paused), c.want);
}

TEST(SndLibChannel3dGroups, ASoundGroupCountsItsSoundsChannels) {
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    ASSERT_EQ(t.Init(4), kSndLibOk);
    SndLibSoundGroup* g = nullptr;
    ASSERT_EQ(t.system->CreateSoundGroup("group", &g), kSndLibOk);
    SndLibSound* a = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    SndLibSound* b = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    for (SndLibSound* s : {a, b}) {
        s->Attach(t.system);
        ASSERT_EQ(s->SetSoundGroup(g), kSndLibOk);
    }
    // The counts are set by hand, so no channel has to play for the group to have something to
    // add.
    a->m_playingChannels = 2;
    b->m_playingChannels = 1;
    int32_t count = 0;
    EXPECT_EQ(g->GetNumPlaying(&count), kSndLibOk);
    EXPECT_EQ(count, 3);
    // The sound still counts 2 channels when it goes, so the total drops to 1 only if the release
    // takes it out of the group.
    EXPECT_EQ(a->Release(true), kSndLibOk);
    EXPECT_EQ(g->GetNumPlaying(&count), kSndLibOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(b->Release(true), kSndLibOk);
}

}  // namespace
}  // namespace SndLibChannel3dTest
