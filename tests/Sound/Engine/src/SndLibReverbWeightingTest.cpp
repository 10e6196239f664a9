// The listener's gain and weight for a 3D reverb, and the blend of reverbs
// into one property record, against the formulas computed in double.
#include <gtest/gtest.h>

#include <cmath>

#include "Sound/Engine/src/SndLibReverbWeighting.h"

namespace SndLibReverbWeightingTest {
namespace {

TEST(SndLibReverbWeighting, GainAndWeightOverDistance) {
    SndLibReverbPlace place;
    place.is3d = true;
    place.position[0] = 10.0f;
    place.minDistance = 2.0f;
    place.maxDistance = 12.0f;
    place.range = 10.0f;
    struct Case {
        float x;
        double gain, weight;
    } cases[] = {
        {8.0f, 1.0, 1.0},                        // at the minimum
        {-2.0f, 0.0, 0.0},                       // at the maximum
        {3.0f, std::pow(10.0, -1.5), 0.5},       // half-way
        {20.0f, std::pow(10.0, -2.4), 0.2},      // the other side
    };
    for (const Case& c : cases) {
        const float listener[3] = {c.x, 0.0f, 0.0f};
        float gain = -1, weight = -1;
        SndLibReverb3dGain(place, listener, &gain, &weight);
        EXPECT_NEAR(gain, c.gain, 1e-6 + 1e-6 * c.gain) << c.x;
        EXPECT_NEAR(weight, c.weight, 1e-6) << c.x;
    }
    place.is3d = false;
    const float far[3] = {1000.0f, 0.0f, 0.0f};
    float gain = -1, weight = -1;
    SndLibReverb3dGain(place, far, &gain, &weight);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(weight, 1.0f);
}

// Two reverbs at weights 0.5 and 0.25, the ambient reverb (room only) the
// remaining 0.25, finished with scale 1.
TEST(SndLibReverbWeighting, BlendOfTwoReverbsAndTheAmbient) {
    SndLibReverbProperties a = kSndLibReverbOff, b = kSndLibReverbOff, ambient = kSndLibReverbOff;
    a.room = -1000, a.roomHf = -200, a.reverb = 500, a.decayTime = 2.0f, a.hfReference = 4000.0f;
    b.room = -3000, b.roomHf = -800, b.reverb = -1000, b.decayTime = 6.0f, b.hfReference = 8000.0f;
    ambient.room = -10000;
    SndLibReverbSum sum;
    SndLibReverbAccumulateAll(&sum, a, 0.5f);
    SndLibReverbAccumulateAll(&sum, b, 0.25f);
    SndLibReverbAccumulateRoom(&sum, ambient, 0.25f);
    SndLibReverbProperties out;
    SndLibReverbFinish(sum, &out, 1.0f);
    const auto mb = [](double s) { return int32_t(500.0 * std::log(s) + 0.5); };
    EXPECT_EQ(out.room, mb(0.5 * std::exp(-2.0) + 0.25 * std::exp(-6.0) + 0.25 * std::exp(-20.0)));
    EXPECT_EQ(out.roomHf, mb(0.5 * std::exp(-0.4) + 0.25 * std::exp(-1.6)));
    EXPECT_EQ(out.reverb, mb(0.5 * std::exp(1.0) + 0.25 * std::exp(-2.0)));
    EXPECT_NEAR(out.decayTime, 0.5 * 2.0 + 0.25 * 6.0, 1e-6);
    EXPECT_NEAR(out.hfReference, std::exp(0.5 * std::log(4000.0) + 0.25 * std::log(8000.0)), 1e-2);
    EXPECT_EQ(out.environment, 0);  // not blended
    EXPECT_EQ(out.echoTime, 0.0f);
    // Nothing accumulated: the millibel fields are off.
    SndLibReverbFinish(SndLibReverbSum{}, &out, 1.0f);
    EXPECT_EQ(out.room, -10000);
    EXPECT_EQ(out.reverb, -10000);
}

}  // namespace
}  // namespace SndLibReverbWeightingTest
