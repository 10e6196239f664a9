// A 3D voice that moves behind a wall: the channel's update finds the wall
// on the line from the listener, and the direct sound fades out in the WAV
// file over half a second.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibGeometry.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibGeometryOcclusionHarnessTest {
namespace {

// RMS of the left side over the last `frames` frames written.
double LastRms(const sndlibtest::TestSystem& t, size_t frames) {
    sndlibtest::WavFile wav;
    EXPECT_TRUE(t.ReadWav(&wav));
    const size_t total = wav.data.size() / 4;
    if (total < frames)
        return -1.0;
    double sum = 0;
    for (size_t f = total - frames; f < total; ++f) {
        int16_t l;
        std::memcpy(&l, &wav.data[f * 4], 2);
        sum += double(l) * l / (32768.0 * 32768.0);
    }
    return std::sqrt(sum / double(frames));
}

TEST(SndLibGeometryOcclusion, VoiceBehindAWallFadesOutOverHalfASecond) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(8), kSndLibOk);
    SndLibSystem* s = t.system;

    // A looping tone of 48-frame periods.
    const uint32_t length = 4800;
    std::vector<float> tone(length);
    for (uint32_t i = 0; i < length; ++i)
        tone[i] = 0.5f * float(std::sin(2.0 * M_PI * double(i % 48) / 48.0));
    const SndLibSampleDescription desc = {kSndLibFormatFloat, 1, length};
    SndLibSoftwareSample* sample = nullptr;
    ASSERT_EQ(s->m_softwareOutput->CreateSample(0, &desc, &sample), kSndLibOk);
    sample->m_length = length;
    sample->m_channels = 1;
    sample->m_defaultFrequency = float(s->m_softwareRate);
    sample->m_loopStart = 0;
    sample->m_loopLength = length;
    std::memcpy(sample->m_data, tone.data(), length * 4);
    const uint32_t mode = kSndLibModeLoopNormal | kSndLibModeThreeD | kSndLibModeSoftware;
    sample->m_mode = mode;
    sample->SetMode(mode);
    uint32_t h = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(s, -1, sample, false, nullptr, &h), kSndLibOk);
    SndLibChannel* channel = &s->m_channels[(h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask];
    const float ahead[3] = {0.0f, 0.0f, 0.9f};
    ASSERT_EQ(channel->Set3dAttributes(ahead, nullptr), kSndLibOk);

    // A wall across z = 2 that stops all direct sound.
    SndLibGeoObject* wall = nullptr;
    ASSERT_EQ(s->m_geometry->CreateObject(1, &wall), kSndLibOk);
    const float square[] = {-5, -5, 2, 5, -5, 2, 5, 5, 2, -5, 5, 2};
    ASSERT_EQ(s->m_geometry->AddPolygon(wall, 1.0f, 0.0f, true, square, 4, nullptr), kSndLibOk);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(t.Update(20), kSndLibOk);
    EXPECT_EQ(channel->m_directOcclusion, 0.0f);
    const double open = LastRms(t, 960);
    // A sine of 0.5 panned to the middle.
    EXPECT_NEAR(open, 0.5 / std::sqrt(2.0) * std::sqrt(0.5), 0.01);

    // Behind the wall: 25 updates of 20 ms.
    const float behind[3] = {0.0f, 0.0f, 3.0f};
    ASSERT_EQ(channel->Set3dAttributes(behind, nullptr), kSndLibOk);
    std::vector<double> rms;
    for (int i = 1; i <= 25; ++i) {
        ASSERT_EQ(t.Update(20), kSndLibOk);
        EXPECT_EQ(channel->m_directTarget, 1.0f);
        if (i < 25) {
            EXPECT_LT(channel->m_directOcclusion, 1.0f) << i;
        }
        EXPECT_NEAR(channel->m_directOcclusion, std::fmin(1.0f, 0.04f * float(i)), 1e-5f) << i;
        rms.push_back(LastRms(t, 960));
    }
    EXPECT_EQ(channel->m_directOcclusion, 1.0f);
    // The direct sound falls block by block to silence.
    for (size_t i = 1; i < rms.size(); ++i)
        EXPECT_LE(rms[i], rms[i - 1] + 1e-4) << i;
    // Half-way: half the open level at three times the distance.
    EXPECT_NEAR(rms[12], open / 3.0 * 0.48, 0.01);
    ASSERT_EQ(t.Update(20), kSndLibOk);
    EXPECT_LT(LastRms(t, 960), 1e-3);
    sample->Release(true);
}

}  // namespace
}  // namespace SndLibGeometryOcclusionHarnessTest
