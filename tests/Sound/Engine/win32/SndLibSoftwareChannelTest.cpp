/*
 * Plays looping tones through one software voice and checks both the DSP units it sets up and the
 * sound that comes out. A test builds a Rig, which starts a system, and then calls Play, which
 * creates the sample and fills in the channel and voice pointers that everything after it relies
 * on. Some tests change the voice and read the gains straight from its level connection, whose
 * rows are speakers and columns source channels. Others run Update to mix blocks and then look at
 * positions, spectra or the tail of the WAV file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibAngle.h"
#include "Sound/Engine/win32/SndLibSoftwareChannel.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibSoftwareChannelTest {
namespace {

// The gain of each side when a mono source sits midway between two speakers, about 0.7071; the
// squares of the two gains add up to 1.
const float kHalf = std::sqrt(0.5f);

// A test system playing one software sample of float frames; the sample
// loops so the voice keeps sounding.
struct Rig {
    sndlibtest::TestSystem t;
    SndLibSoftwareSample* sample = nullptr;
    SndLibChannelHandle handle = 0;
    SndLibChannel* channel = nullptr;
    SndLibSoftwareChannel* voice = nullptr;

    // The speaker mode is set before Init. Mode 2 gives the two rows of stereo, mode 5 the six
    // rows of 5.1. Failures are reported with EXPECT because ASSERT_ macros can't be used in a
    // constructor.
    explicit Rig(uint32_t speakerMode = 2, uint32_t initFlags = 0) {
        EXPECT_EQ(t.system->SetSpeakerMode(speakerMode), kSndLibOk);
        EXPECT_EQ(t.Init(8, initFlags), kSndLibOk);
    }
    // The sample goes first: its release stops the voices playing it.
    ~Rig() {
        if (sample)
            sample->Release(true);
        t.Release();
    }
    // `frames` interleaved frames of `channels`.
    void Play(const std::vector<float>& frames, int32_t channels, uint32_t mode, uint32_t mask = 0) {
        // Length counts frames, not values: 480 stereo frames arrive as 960 floats and give 480,
        // while the copy below moves all 960 x 4 bytes.
        const uint32_t length = uint32_t(frames.size() / size_t(channels));
        const SndLibSampleDescription desc = {kSndLibFormatFloat, channels, length};
        ASSERT_EQ(t.system->m_softwareOutput->CreateSample(0, &desc, &sample), kSndLibOk);
        sample->m_length = length;
        sample->m_channels = channels;
        sample->m_channelMask = mask;
        // Playing at the mixer's own rate uses one source frame per output frame, so a 48-frame
        // period is still 48 frames long in the output.
        sample->m_defaultFrequency = float(t.system->m_softwareRate);
        sample->m_loopStart = 0;
        sample->m_loopLength = length;
        std::memcpy(sample->m_data, frames.data(), frames.size() * 4);
        sample->m_mode = mode | kSndLibModeSoftware;
        sample->SetMode(mode | kSndLibModeSoftware);
        // The harness's systems are not in the public list: the system's play.
        uint32_t h = 0;
        ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, sample, false, nullptr, &h), kSndLibOk);
        handle = h;
        const uint32_t index = (h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask;
        // Checked before the index decoded from the handle is used on the channel array.
        ASSERT_LT(int32_t(index), t.system->m_channelCount);
        channel = &t.system->m_channels[index];
        voice = dynamic_cast<SndLibSoftwareChannel*>(channel->m_real[0]);
        ASSERT_NE(voice, nullptr);
        ASSERT_NE(voice->m_level, nullptr);
    }
    // Column `column` of the level connection, one value per row.
    std::vector<float> Column(int column) const {
        // The matrix comes back row by row with a stride of n. For a stereo source on stereo
        // speakers, column 1 is made of m[1] and m[3].
        const int n = voice->m_level->m_columns;
        std::vector<float> m(size_t(voice->m_level->m_rows) * size_t(n));
        EXPECT_EQ(voice->m_level->GetLevels(m.data(), n), kSndLibOk);
        std::vector<float> out;
        for (int r = 0; r < voice->m_level->m_rows; ++r)
            out.push_back(m[size_t(r) * size_t(n) + size_t(column)]);
        return out;
    }
};

// Puts the same sine in every channel, with amplitude as its peak. Callers pass whole multiples of
// the period, such as 480 frames of 48, so that the looped sample has no click at the seam.
std::vector<float> Tone(uint32_t frames, int channels, uint32_t period, float amplitude) {
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * size_t(channels) + size_t(c)] =
                amplitude * float(std::sin(2.0 * M_PI * double(i % period) / double(period)));
    return v;
}

// Compares as many rows as want lists, and stops at the first one that got doesn't have, before
// reading it.
void ExpectNear(const std::vector<float>& got, std::initializer_list<float> want, const char* what) {
    size_t i = 0;
    for (float w : want) {
        ASSERT_LT(i, got.size()) << what;
        EXPECT_NEAR(got[i], w, 1e-5f) << what << " row " << i;
        ++i;
    }
}

TEST(SndLibSoftwareChannel, PlayedSoundReachesTheWavFile) {
    Rig rig;
    rig.Play(Tone(4800, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibMode2d);
    EXPECT_STREQ(rig.voice->m_head->m_description.name, "SndLib Channel DSPHead Unit");
    EXPECT_STREQ(rig.voice->m_table->m_description.name, "SndLib WaveTable Unit");
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rig.t.Update(), kSndLibOk);
    sndlibtest::WavFile wav;
    ASSERT_TRUE(rig.t.ReadWav(&wav));
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.bits, 16);
    // Pan 0 of a mono source: sqrt(0.5) on each side.
    double peakLeft = 0, peakRight = 0;
    // Two channels of 16 bits make 4 bytes a frame.
    const size_t frames = wav.data.size() / 4;
    ASSERT_GE(frames, 2048u);
    // The last 1024 frames hold about 21 periods of the tone, so its crest is among them. The
    // expected peak is 0.5 x 0.7071 = 0.354, with a tolerance of some 65 steps of 16-bit output.
    for (size_t f = frames - 1024; f < frames; ++f) {
        int16_t l, r;
        std::memcpy(&l, &wav.data[f * 4], 2);
        std::memcpy(&r, &wav.data[f * 4 + 2], 2);
        peakLeft = std::max(peakLeft, std::fabs(l / 32768.0));
        peakRight = std::max(peakRight, std::fabs(r / 32768.0));
    }
    EXPECT_NEAR(peakLeft, 0.5 * kHalf, 0.002);
    EXPECT_NEAR(peakRight, 0.5 * kHalf, 0.002);
}

TEST(SndLibSoftwareChannel, PanToSpeakerLevels) {
    {
        Rig rig;
        rig.Play(Tone(480, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibMode2d);
        // A mono source is moved between the speakers, so pan -1 puts it wholly on the left.
        ASSERT_EQ(rig.voice->SetPan(-1.0f, 1.0f), kSndLibOk);
        ExpectNear(rig.Column(0), {1.0f, 0.0f}, "mono pan -1");
        ASSERT_EQ(rig.voice->SetPan(0.0f, 1.0f), kSndLibOk);
        ExpectNear(rig.Column(0), {kHalf, kHalf}, "mono pan 0");
    }
    {
        Rig rig;
        rig.Play(Tone(480, 2, 48, 0.5f), 2, kSndLibModeLoopNormal | kSndLibMode2d);
        // On a stereo source the pan works as a balance: 0.5 to the right lowers the left channel
        // to 1 - 0.5 and keeps the right at 1. Neither channel leaks into the other speaker.
        ASSERT_EQ(rig.voice->SetPan(0.5f, 1.0f), kSndLibOk);
        ExpectNear(rig.Column(0), {0.5f, 0.0f}, "stereo pan 0.5, left");
        ExpectNear(rig.Column(1), {0.0f, 1.0f}, "stereo pan 0.5, right");
    }
    {
        Rig rig(5);
        rig.Play(Tone(480, 6, 48, 0.5f), 6, kSndLibModeLoopNormal | kSndLibMode2d);
        // With six channels the same pan lowers only the front left; centre and LFE keep their
        // full level.
        ASSERT_EQ(rig.voice->SetPan(0.5f, 1.0f), kSndLibOk);
        // Each source channel to its own speaker with the eight levels.
        ExpectNear(rig.Column(0), {0.5f, 0, 0, 0, 0, 0}, "5.1 FL");
        ExpectNear(rig.Column(1), {0, 1.0f, 0, 0, 0, 0}, "5.1 FR");
        ExpectNear(rig.Column(2), {0, 0, 1.0f, 0, 0, 0}, "5.1 C");
        ExpectNear(rig.Column(3), {0, 0, 0, 1.0f, 0, 0}, "5.1 LFE");
    }
}

TEST(SndLibSoftwareChannel, NegativeFrequencyPlaysBackward) {
    Rig rig;
    rig.Play(Tone(48000, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibMode2d);
    // The lower limit mirrors the upper one, so a negative frequency is within range and isn't
    // clamped to a forward rate.
    EXPECT_EQ(rig.voice->m_minFrequency, -rig.voice->m_maxFrequency);
    // Starting well inside the 48000 frames keeps one block of backward play from reaching frame 0
    // and wrapping to the loop's end, which would make the position larger.
    ASSERT_EQ(rig.voice->SetPosition(20000, kSndLibTimePcm), kSndLibOk);
    ASSERT_EQ(rig.channel->SetFrequency(-44100.0f), kSndLibOk);
    EXPECT_EQ(rig.voice->m_table->m_direction, 1u);
    ASSERT_EQ(rig.t.Update(), kSndLibOk);
    uint32_t at = 0;
    ASSERT_EQ(rig.voice->GetPosition(&at, kSndLibTimePcm), kSndLibOk);
    // The position must have gone down, but by less than 2000 frames for a single Update.
    EXPECT_LT(at, 20000u);
    EXPECT_GT(at, 18000u);
}

TEST(SndLibSoftwareChannel, SpectrumAndWaveDataChecks) {
    Rig rig;
    rig.Play(Tone(4800, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibMode2d);
    std::vector<float> values(8192);
    // 100 is refused as a spectrum size, while 512 is accepted further down.
    EXPECT_EQ(rig.voice->GetSpectrum(values.data(), 100, 0, 0), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.voice->GetSpectrum(values.data(), 512, 1, 0), kSndLibErrInvalidParam);  // mono
    // A spectrum of 512 values is taken over 1024 frames, so an existing history of 512 is too
    // short and the call fails. Once the history is freed, the next call can set up one of the
    // right size.
    ASSERT_EQ(rig.voice->m_head->StartHistory(512), kSndLibOk);
    EXPECT_EQ(rig.voice->GetSpectrum(values.data(), 512, 0, 0), kSndLibErrInvalidParam);
    rig.voice->m_head->FreeHistory();
    EXPECT_EQ(rig.voice->GetSpectrum(values.data(), 512, 0, 0), kSndLibOk);  // sizes the history
    // The history was only just set up, so blocks have to be mixed into it before the spectrum
    // shows the tone.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.t.Update(), kSndLibOk);
    // The tone's period is 48 frames: over 1024 frames its bin is 1024 / 48.
    ASSERT_EQ(rig.voice->GetSpectrum(values.data(), 512, 0, 0), kSndLibOk);
    int peak = 0;
    for (int i = 1; i < 512; ++i)
        if (values[size_t(i)] > values[size_t(peak)])
            peak = i;
    // 1024 / 48 is 21.33, so the peak may fall in bin 21 or 22.
    EXPECT_NEAR(peak, 1024.0 / 48.0, 1.0);
    // 96 frames are two whole periods, so the crest is included whatever the phase. The top is the
    // full 0.5 and not 0.354, because the head's data is taken before the pan gains.
    ASSERT_EQ(rig.voice->GetWaveData(values.data(), 96, 0), kSndLibOk);
    float top = 0;
    for (int i = 0; i < 96; ++i)
        top = std::max(top, std::fabs(values[size_t(i)]));
    EXPECT_NEAR(top, 0.5f, 0.01f);
    // This asks for more than the buffer's 8192 floats, so the test counts on the size being
    // refused before anything is written.
    EXPECT_EQ(rig.voice->GetWaveData(values.data(), 20000, 0), kSndLibErrInvalidParam);
}

TEST(SndLibSoftwareChannel, FullOcclusionWithoutLowpassSilencesTheDirectPath) {
    Rig rig;
    rig.Play(Tone(480, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibMode2d);
    EXPECT_EQ(rig.voice->m_lowpass, nullptr);
    // The first argument occludes the direct path. With no lowpass unit, the level connection's
    // volume takes it: 1 - 1 = 0. The second call below shows that it comes back in full.
    ASSERT_EQ(rig.voice->Set3dOcclusion(1.0f, 0.0f), kSndLibOk);
    EXPECT_EQ(rig.voice->m_level->m_volume, 0.0f);
    ASSERT_EQ(rig.voice->Set3dOcclusion(0.0f, 0.0f), kSndLibOk);
    EXPECT_EQ(rig.voice->m_level->m_volume, 1.0f);
}

TEST(SndLibSoftwareChannel, OcclusionLowpassTakesTheDirectPath) {
    // The init flag is what gives the voice a lowpass unit; the test above runs without it and
    // finds a null pointer.
    Rig rig(2, kSndLibInitOcclusionLowpass);
    rig.Play(Tone(480, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibMode2d);
    ASSERT_NE(rig.voice->m_lowpass, nullptr);
    ASSERT_EQ(rig.voice->Set3dOcclusion(0.0f, 0.0f), kSndLibOk);
    // With nothing to filter, the unit stays in the chain but is bypassed.
    EXPECT_TRUE(rig.voice->m_lowpass->m_flags & kSndLibDspBypass);
    ASSERT_EQ(rig.voice->Set3dOcclusion(0.5f, 0.0f), kSndLibOk);
    EXPECT_FALSE(rig.voice->m_lowpass->m_flags & kSndLibDspBypass);
    float cutoff = 0.0f;
    ASSERT_EQ(rig.voice->m_lowpass->GetParameter(0, &cutoff, nullptr, 0), kSndLibOk);
    // Parameter 0 is the cutoff. Half occlusion brings it to a quarter of 22050, which is 5512.5,
    // and not to half.
    EXPECT_NEAR(cutoff, 0.25f * 22050.0f, 1.0f);
    // The filter, not the level, carries the occlusion.
    EXPECT_EQ(rig.voice->m_level->m_volume, 1.0f);
}

// ---- placement ---------------------------------------------------------------

void Place(Rig& rig, SndLibVector at) {
    // Writes the position straight into the channel and applies it at once, so the gains can be
    // read without an Update. It expects success, so a test of a failing placement calls Apply3d
    // itself.
    rig.channel->m_3d.position = at;
    ASSERT_EQ(rig.voice->Apply3d(), kSndLibOk);
}

TEST(SndLibPlacedChannel, MonoAheadInStereoSplitsTheWrappedPair) {
    Rig rig;
    rig.Play(Tone(480, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibModeThreeD);
    // Stereo speakers stand at 90 and 270 degrees. Straight ahead is angle 0, which counts as 360
    // in the pair from 270 to 450: f = 90 / 180 = 0.5, the same gain on both sides.
    Place(rig, {0.0f, 0.0f, 1.0f});
    ExpectNear(rig.Column(0), {kHalf, kHalf}, "ahead");
    EXPECT_NEAR(rig.voice->m_sourceAngle, 0.0f, 1e-3f);
    Place(rig, {1.0f, 0.0f, 0.0f});
    ExpectNear(rig.Column(0), {0.0f, 1.0f}, "right");
    EXPECT_NEAR(rig.voice->m_sourceAngle, 90.0f, 1e-3f);
}

TEST(SndLibPlacedChannel, AtTheListenerIn51) {
    Rig rig(5);
    rig.Play(Tone(480, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibModeThreeD);
    // Row 3 is the LFE. Its level comes from the channel's mix and not from the placement, so 0.25
    // should come through unchanged.
    rig.channel->m_mix[3] = 0.25f;
    Place(rig, {0.0f, 0.0f, 0.0f});
    // At distance 0 there is no direction to pan to, so the five main speakers share the sound
    // equally, about 0.283 each.
    const float s = std::sqrt(2.0f) / 5.0f;
    ExpectNear(rig.Column(0), {s, s, s, 0.25f, s, s}, "at the listener");
}

TEST(SndLibPlacedChannel, SpreadTurnsTheChannelsApart) {
    Rig rig;
    rig.Play(Tone(480, 2, 48, 0.5f), 2, kSndLibModeLoopNormal | kSndLibModeThreeD);
    // A spread of 90 sets the two channels 45 degrees to either side of the source, which is
    // straight ahead at angle 0.
    rig.channel->m_3dSpread = 90.0f;
    Place(rig, {0.0f, 0.0f, 1.0f});
    // Channel 0 at 315 degrees and channel 1 at 45: in the wrapped pair
    // (270, 450) at f = 0.25 and 0.75.
    ExpectNear(rig.Column(0), {std::sqrt(0.75f), std::sqrt(0.25f)}, "channel 0");
    ExpectNear(rig.Column(1), {std::sqrt(0.25f), std::sqrt(0.75f)}, "channel 1");
}

TEST(SndLibPlacedChannel, BadListenerVectorsAndSeveralListeners) {
    Rig rig(5);
    rig.Play(Tone(480, 1, 48, 0.5f), 1, kSndLibModeLoopNormal | kSndLibModeThreeD);
    // A forward vector of length 2 isn't a unit vector, so Apply3d refuses it. It is put right
    // before the next placement, which has to succeed.
    rig.t.system->m_listeners[0].forward = {0.0f, 0.0f, 2.0f};
    rig.channel->m_3d.position = {0.0f, 0.0f, 5.0f};
    EXPECT_EQ(rig.voice->Apply3d(), kSndLibErrInvalidVector);
    rig.t.system->m_listeners[0].forward = {0.0f, 0.0f, 1.0f};
    // With more than one listener the direction is dropped: a source off to the right and behind
    // gets the same equal share as one at the listener. The LFE shows 1 here, as the mix is left
    // at its default.
    rig.t.system->m_listenerCount = 2;
    Place(rig, {3.0f, 0.0f, -1.0f});
    const float s = std::sqrt(2.0f) / 5.0f;
    ExpectNear(rig.Column(0), {s, s, s, 1.0f, s, s}, "two listeners");
    // Back to one listener before the Rig is torn down.
    rig.t.system->m_listenerCount = 1;
}

// A mono tone circling the listener, heard in the WAV file: left and right
// follow the constant-power law between the two speakers.
TEST(SndLibPlacedChannel, CirclingToneFollowsTheConstantPowerLaw) {
    Rig rig;
    // 14 periods of 64 are 896 frames, which fit in the last 1024 and leave the first 128 out of
    // the measurement.
    const uint32_t period = 64;
    const float amplitude = 0.5f;
    rig.Play(Tone(6400, 1, period, amplitude), 1, kSndLibModeLoopNormal | kSndLibModeThreeD);
    for (int step = 0; step < 8; ++step) {
        // Steps of 45 degrees from about 17 never land on 90 or 270, where one side's gain is 0
        // and the ratio in decibels would divide by zero.
        const double q = double(step) * M_PI / 4.0 + 0.3;  // off the speakers
        // The source stays on the unit circle, so distance doesn't change the level and only the
        // angle counts.
        const float x = float(std::sin(q)), z = float(std::cos(q));
        const float at[3] = {x, 0.0f, z};
        ASSERT_EQ(rig.channel->Set3dAttributes(at, nullptr), kSndLibOk);
        // The first block moves to the new gains; the second is mixed with them settled.
        ASSERT_EQ(rig.t.Update(), kSndLibOk);
        ASSERT_EQ(rig.t.Update(), kSndLibOk);
        sndlibtest::WavFile wav;
        ASSERT_TRUE(rig.t.ReadWav(&wav));
        const size_t frames = wav.data.size() / 4;
        ASSERT_GE(frames, 1024u);
        // The last block, its ramp long over: 14 whole periods.
        double sl = 0, sr = 0;
        const size_t from = frames - 14 * period;
        for (size_t f = from; f < frames; ++f) {
            int16_t l, r;
            std::memcpy(&l, &wav.data[f * 4], 2);
            std::memcpy(&r, &wav.data[f * 4 + 2], 2);
            sl += double(l) * l / (32768.0 * 32768.0);
            sr += double(r) * r / (32768.0 * 32768.0);
        }
        // Taken over whole periods, the RMS doesn't depend on where in the sine the window starts.
        const double rmsL = std::sqrt(sl / double(frames - from));
        const double rmsR = std::sqrt(sr / double(frames - from));
        // Stereo speakers at 90 (right) and 270 (left).
        const int a = SndLibIntAtan2(int32_t(x * 256.0f), int32_t(z * 256.0f));
        double gl, gr;
        // Behind the listener, from right round to left. At 107 degrees f = 17 / 180 = 0.094, so
        // the right gets 0.952 and the left 0.307.
        if (a >= 90 && a < 270) {
            const double f = (a - 90) / 180.0;
            gr = std::sqrt(1 - f);
            gl = std::sqrt(f);
        } else {
            // In front, the pair runs across 0, so angles below 90 are raised by 360. 17 becomes
            // 377 and f = 107 / 180 = 0.594: left 0.637, right 0.771.
            const double f = ((a < 90 ? a + 360 : a) - 270) / 180.0;
            gl = std::sqrt(1 - f);
            gr = std::sqrt(f);
        }
        // A sine's RMS is its peak over the square root of 2, here about 0.354. The 0.1 dB allowed
        // below is a little over 1 percent.
        const double base = amplitude / std::sqrt(2.0);
        EXPECT_NEAR(20 * std::log10(rmsL / (base * gl)), 0.0, 0.1) << "angle " << a;
        EXPECT_NEAR(20 * std::log10(rmsR / (base * gr)), 0.0, 0.1) << "angle " << a;
    }
}

}  // namespace
}  // namespace SndLibSoftwareChannelTest
