// A software voice's sends into the reverbs: connected when an instance
// exists, their volumes from the voice's room level, occlusion and distance,
// and gone with the voice's chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibReverb.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibSoftwareChannel.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibSoftwareChannelSendsTest {
namespace {

// Holds one playing software voice and the system under it. Play has to run before channel, voice
// or Send are used, since it fills those pointers.
struct Voice {
    sndlibtest::TestSystem t;
    SndLibSoftwareSample* sample = nullptr;
    SndLibChannel* channel = nullptr;
    SndLibSoftwareChannel* voice = nullptr;
    Voice() { EXPECT_EQ(t.Init(8), kSndLibOk); }
    // The sample goes before the system that made it. It stays null when Play never got as far as
    // creating one.
    ~Voice() {
        if (sample)
            sample->Release(true);
        t.Release();
    }
    // Returns void because the ASSERT_ macros leave a function with a bare return.
    void Play(uint32_t mode) {
        // 4800 frames are 100 whole periods of the 48-frame sine, so the loop joins without a
        // step.
        const uint32_t length = 4800;
        std::vector<float> tone(length);
        for (uint32_t i = 0; i < length; ++i)
            tone[i] = 0.5f * float(std::sin(2.0 * M_PI * double(i % 48) / 48.0));
        const SndLibSampleDescription desc = {kSndLibFormatFloat, 1, length};
        ASSERT_EQ(t.system->m_softwareOutput->CreateSample(0, &desc, &sample), kSndLibOk);
        sample->m_length = length;
        sample->m_channels = 1;
        sample->m_defaultFrequency = float(t.system->m_softwareRate);
        sample->m_loopStart = 0;
        sample->m_loopLength = length;
        std::memcpy(sample->m_data, tone.data(), length * 4);
        sample->m_mode = mode | kSndLibModeLoopNormal | kSndLibModeSoftware;
        sample->SetMode(sample->m_mode);
        uint32_t h = 0;
        ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, sample, false, nullptr, &h), kSndLibOk);
        // The handle packs the channel's index among other bits, so it is shifted and masked
        // before it can index m_channels.
        channel = &t.system->m_channels[(h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask];
        voice = dynamic_cast<SndLibSoftwareChannel*>(channel->m_real[0]);
        ASSERT_NE(voice, nullptr);
    }
    // Send records are kept per instance and per channel index. The reference shows the record's
    // current state, so the tests call this again after each change instead of keeping a
    // connection that may be gone.
    SndLibReverbSend& Send(SndLibReverb* r, int32_t instance) {
        return r->m_instances[instance].sends[channel->m_index];
    }
};

// Starts from the off preset and raises the room level to -1000. The instance number chosen here
// is the one to pass to Send.
SndLibReverbProperties On(int32_t instance) {
    SndLibReverbProperties p = kSndLibReverbOff;
    p.instance = instance;
    p.environment = 0;
    p.room = -1000;
    return p;
}

TEST(SndLibSoftwareChannelSends, TwoDVoiceSendsItsRoomLevel) {
    Voice v;
    v.Play(kSndLibMode2d);
    SndLibSystem* s = v.t.system;
    // No unit yet: nothing to send to.
    EXPECT_EQ(v.Send(s->m_reverb, 0).connection, nullptr);
    // The voice is already playing here, so turning the instance on has to connect existing voices
    // too.
    const SndLibReverbProperties p = On(0);
    ASSERT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibOk);
    SndLibDspConnection* c = v.Send(s->m_reverb, 0).connection;
    ASSERT_NE(c, nullptr);
    // The send is taken from the voice's pause unit and feeds the instance's unit directly.
    EXPECT_EQ(c->m_input, v.voice->m_pauseUnit);
    EXPECT_EQ(c->m_output, s->m_reverb->m_instances[0].unit);

    // Room -2000 on the voice's record: a send of 0.1 x its volume.
    SndLibReverbChannelProperties record = kSndLibReverbChannelDefaults;
    // Levels are in hundredths of a decibel: 10^(-2000/2000) = 0.1, times the volume 0.5 set below
    // gives 0.05. The instance's own room of -1000 takes no part in it.
    record.room = -2000;
    ASSERT_EQ(v.voice->SetReverbProperties(&record), kSndLibOk);
    ASSERT_EQ(v.voice->SetVolume(0.5f), kSndLibOk);
    EXPECT_NEAR(c->m_volume, 0.05f, 1e-6f);
    // Direct -6000 mB: the direct level falls to 10^-3, the send stays.
    record.direct = -6000;
    ASSERT_EQ(v.voice->SetReverbProperties(&record), kSndLibOk);
    EXPECT_NEAR(v.channel->m_reverbDirect, 0.001f, 1e-7f);
    // A 2D voice sends nothing to the ambient reverb.
    const SndLibReverbProperties ambient = On(0);
    ASSERT_EQ(SndLibSystemSetAmbientReverbProperties(s, &ambient, true), kSndLibOk);
    ASSERT_EQ(v.voice->SetReverbProperties(&record), kSndLibOk);
    // The 2D voice is still connected to the ambient unit, only at volume 0, so the connection
    // must be there before its volume can be read.
    ASSERT_NE(v.Send(s->m_ambientReverb, 0).connection, nullptr);
    EXPECT_EQ(v.Send(s->m_ambientReverb, 0).connection->m_volume, 0.0f);

    // The mix runs with the sends in place; stopping the voice drops them.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(v.t.Update(), kSndLibOk);
    // From here c is no longer used; both records are looked up afresh. The Update that follows
    // checks that the graph still runs without the voice.
    ASSERT_EQ(v.voice->Stop(), kSndLibOk);
    EXPECT_EQ(v.Send(s->m_reverb, 0).connection, nullptr);
    EXPECT_EQ(v.Send(s->m_ambientReverb, 0).connection, nullptr);
    ASSERT_EQ(v.t.Update(), kSndLibOk);
}

TEST(SndLibSoftwareChannelSends, ThreeDVoiceSendsThroughOcclusionAndDistance) {
    Voice v;
    SndLibSystem* s = v.t.system;
    // The reverse order to the 2D test: the instance exists before the voice starts. Instance 2
    // also shows that the lookup isn't tied to the first slot.
    const SndLibReverbProperties p = On(2);
    ASSERT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibOk);
    v.Play(kSndLibModeThreeD);
    const float at[3] = {0.0f, 0.0f, 4.0f};  // inverse rolloff from 1: 0.25
    ASSERT_EQ(v.channel->Set3dAttributes(at, nullptr), kSndLibOk);
    // Update takes in the new position before the send is read.
    ASSERT_EQ(v.t.Update(), kSndLibOk);
    SndLibDspConnection* c = v.Send(s->m_reverb, 2).connection;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(v.voice->SetVolume(1.0f), kSndLibOk);
    EXPECT_NEAR(c->m_volume, 0.25f, 1e-6f);
    // The second argument occludes the reverb path, leaving the direct one open: 0.25 x (1 - 0.5)
    // = 0.125.
    ASSERT_EQ(v.channel->Set3dOcclusion(0.0f, 0.5f, true), kSndLibOk);
    ASSERT_EQ(v.voice->SetVolume(1.0f), kSndLibOk);
    EXPECT_NEAR(c->m_volume, 0.125f, 1e-6f);
    // The instance's unit goes: the record forgets the connection.
    ASSERT_EQ(s->m_reverb->ReleaseInstanceUnit(2), kSndLibOk);
    EXPECT_EQ(v.Send(s->m_reverb, 2).connection, nullptr);
    ASSERT_EQ(v.t.Update(), kSndLibOk);
}

}  // namespace
}  // namespace SndLibSoftwareChannelSendsTest
