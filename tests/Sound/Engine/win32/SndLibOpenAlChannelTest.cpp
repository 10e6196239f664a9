/*
 * Drives the OpenAL voices of the sound output against a fake library that records calls, and
 * checks the sources, positions, gains, blocks and EAX records that reach it. A Rig installs the
 * fake, builds a sound system on it and stops the timer, so a voice is updated when the test asks
 * for it. Play binds a sample to a voice; the test then changes or updates the voice and reads the
 * record back through helpers such as LastPosition, Heard and EaxSince. The fake is shared by the
 * whole process, so the tests end one Rig before they build the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOpenAlChannel.h"
#include "Sound/Engine/win32/SndLibOutputOpenAl.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "Sound/Engine/win32/SndLibTimerMix.h"
#include "tools/sound/OpenAlFake.h"

namespace openalchtest {

// The Rig hands both to the system as its buffer size, so a full queue is 4 blocks of 256 frames,
// 1024 frames per source.
constexpr uint32_t kBlock = 256;
constexpr uint32_t kBlocks = 4;

// The output over the fake library, started with its timer stopped so the
// test runs the channel updates itself.
struct Rig {
    SndLibSystem* s = nullptr;
    SndLibOutput* o = nullptr;
    std::vector<SndLibSoftwareSample*> samples;

    // The fake goes in before the system exists, and buffer size and output are chosen before
    // SndLibSystemInit, which builds the output from them. The speaker mode is written straight
    // into the system after init; the voices meet it when a test calls SetupSound. A step that
    // fails is recorded by EXPECT_EQ, and the constructor carries on.
    explicit Rig(const openalfake::Config& config = {}, uint32_t speakerMode = 2) {
        openalfake::Install(config);
        SndLibAlTestResetProcessValues();
        EXPECT_EQ(SndLibSystemCreate(&s), kSndLibOk);
        EXPECT_EQ(SndLibSystemSetDspBufferSize(s, kBlock, int32_t(kBlocks)), kSndLibOk);
        EXPECT_EQ(SndLibSystemSetOutput(s, kSndLibOutputOpenAl), kSndLibOk);
        EXPECT_EQ(SndLibSystemInit(s, 32, 0, nullptr), kSndLibOk);
        o = s->m_output;
        SndLibTimerMixStop(&o->m_state);
        s->m_speakerMode = speakerMode;
    }
    // Teardown runs from the users down to what they use: voices stop first because they hold
    // sources and point at samples, then the samples go, then the system. The open count is read
    // after the release, when the output has closed what it opened, and before the fake is
    // removed. The pool test in the loop condition skips the voices of an output that has no pool.
    ~Rig() {
        for (int32_t i = 0; o->m_pool3d && i < F()->hardwareCount; ++i)
            Voice(i)->Stop();
        for (SndLibSoftwareSample* sample : samples)
            sample->Release(true);
        SndLibSystemRelease(s);
        EXPECT_EQ(openalfake::OpenCount(), 0);
        openalfake::Uninstall();
    }
    SndLibAlState* F() { return SndLibAlStateOf(o); }
    // The pool returns the base type. The static cast has no run-time check and rests on m_pool3d
    // holding OpenAL channels.
    SndLibOpenAlChannel* Voice(int32_t index) {
        SndLibPoolChannel* c = nullptr;
        EXPECT_EQ(o->m_pool3d->GetChannel(index, &c), kSndLibOk);
        return static_cast<SndLibOpenAlChannel*>(c);
    }
    // A 16-bit sample at 44100 Hz whose frame i of channel k is `value(i, k)`.
    template <class F>
    SndLibSoftwareSample* Sample(int32_t channels, uint32_t frames, uint32_t mode, F value) {
        SndLibSampleDescription d{kSndLibFormatPcm16, channels, frames};
        void* made = nullptr;
        EXPECT_EQ(o->m_description.createSample(&o->m_state, 0, &d, &made), kSndLibOk);
        auto* sample = static_cast<SndLibSoftwareSample*>(made);
        auto* pcm = reinterpret_cast<int16_t*>(sample->m_data);
        // Samples are interleaved: frame i of channel k lies at i * channels + k, so the right
        // side of stereo frame 3 is pcm[7].
        for (uint32_t i = 0; i < frames; ++i)
            for (int32_t k = 0; k < channels; ++k)
                pcm[size_t(i) * size_t(channels) + size_t(k)] = value(i, k);
        // m_length counts frames, not bytes or single samples. The default frequency is what pitch
        // is measured against: a voice set to 22050 Hz plays this sample at pitch 0.5.
        sample->m_length = frames;
        sample->m_defaultFrequency = 44100.0f;
        sample->m_mode = mode;
        samples.push_back(sample);
        return sample;
    }
    // 4096 frames make 16 blocks, four full queues, so a few updates do not reach the end.
    SndLibSoftwareSample* Silent(int32_t channels, uint32_t mode = 0) {
        return Sample(channels, 4096, mode, [](uint32_t, int32_t) { return int16_t(0); });
    }
    // The voice plays `sample` for `owner`.
    void Play(SndLibOpenAlChannel* v, SndLibSound* sample, SndLibChannel* owner = nullptr) {
        // Owner, sound and mode are in the voice before SetupSound runs, which picks sources by
        // them. An ASSERT that fails in here returns from Play alone, and the calling test
        // continues.
        v->m_owner = owner;
        v->m_sound = sample;
        v->m_mode = sample->m_mode;
        v->m_voiceFlags = 0;
        ASSERT_EQ(v->SetupSound(sample), kSndLibOk);
        ASSERT_EQ(v->Start(), kSndLibOk);
        // The connections made, as the mix step makes them before its reads.
        ASSERT_EQ(SndLibSystemRunDspCommands(s, true), kSndLibOk);
    }
};

// The ids are copied out, so they can still be looked up after Stop has set the voice's source
// count to 0.
std::vector<uint32_t> IdsOf(const SndLibOpenAlChannel* v) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < v->m_sourceCount; ++i)
        ids.push_back(v->m_sources[i]->id);
    return ids;
}

// The last position given to `source`, through either call.
std::vector<float> LastPosition(uint32_t source) {
    // The whole record is walked and each match overwrites the one before, so the latest placement
    // wins. The result is empty if the source was never placed, which the listener test relies on.
    std::vector<float> at;
    std::lock_guard<std::mutex> hold(openalfake::Lock());
    for (const auto& c : openalfake::Calls())
        if (c.id == source && c.param == kPlatAlPosition && (c.fn == "alSource3f" || c.fn == "alSourcefv"))
            at = c.f;
    return at;
}

// The last float value of `param` set on `source`.
float LastSourcef(uint32_t source, int32_t param) {
    // The -1 stays when the parameter was never set on this source; no test here expects a
    // negative value, so it cannot pass for a real one.
    float v = -1.0f;
    std::lock_guard<std::mutex> hold(openalfake::Lock());
    for (const auto& c : openalfake::Calls())
        if (c.fn == "alSourcef" && c.id == source && c.param == param)
            v = c.f[0];
    return v;
}

// The size is asserted before any element is read, because LastPosition may return an empty
// vector. The tolerance of 1e-3 allows for wanted values rounded to three decimals, such as 0.866.
void ExpectAt(const std::vector<float>& got, std::vector<float> want, const std::string& what) {
    ASSERT_EQ(got.size(), 3u) << what;
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-3) << what << " [" << k << "]";
}

// Each extension needs its own Rig, because the output settles its version and its number of
// channels while the system starts. Both the pool's count and the version stored in each voice are
// compared, so a voice that missed the output's choice is caught.
TEST(SndLibOpenAlChannel, InitMakesOneChannelPerSpareSourceWithTheOutputsExtension) {
    struct Case {
        std::vector<std::string> extensions;
        int32_t version;
        int32_t channels;
    };
    const std::vector<Case> cases = {
        {{}, kSndLibAlEaxNone, 6},         {{"EAX5.0"}, kSndLibAlEax5, 126}, {{"EAX4.0"}, kSndLibAlEax4, 58},
        {{"EAX3.0"}, kSndLibAlEax3, 58}, {{"EAX2.0"}, kSndLibAlEax2, 28},
    };
    for (const Case& c : cases) {
        openalfake::Config config;
        config.extensions = c.extensions;
        Rig rig(config);
        SCOPED_TRACE(c.version);
        ASSERT_NE(rig.o->m_pool3d, nullptr);
        int32_t count = 0;
        ASSERT_EQ(rig.o->m_pool3d->GetCount(&count), kSndLibOk);
        EXPECT_EQ(count, c.channels);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(rig.Voice(i)->m_eaxVersion, c.version);
    }
}

TEST(SndLibOpenAlChannel, SourcesBySpeakerModeAndTheirTwoDimensionalLayout) {
    struct Case {
        uint32_t speakerMode;
        int32_t soundChannels;
        std::vector<std::vector<float>> positions;
    };
    // Straight ahead is -z. Left and right lie on the unit circle 30 degrees to either side: sin
    // 30 = 0.5 and cos 30 = 0.866. The back pair mirrors them to +z, and Lfe sits on the listener.
    const std::vector<float> L{-0.5f, 0, -0.866f}, R{0.5f, 0, -0.866f}, C{0, 0, -1}, Lfe{0, 0, 0},
        BL{-0.5f, 0, 0.866f}, BR{0.5f, 0, 0.866f};
    // The number of positions is also the number of sources expected. A three-channel sound on two
    // speakers, for example, gets two sources, both in the middle.
    const std::vector<Case> cases = {
        {2, 2, {L, R}},
        {3, 6, {L, R, C, Lfe}},  // quad holds four of six
        {3, 4, {L, R, BL, BR}},
        {1, 2, {L}},  // mono: one source
        {2, 1, {Lfe}},
        {5, 6, {L, R, C, Lfe, BL, BR}},
        {2, 3, {Lfe, Lfe}},  // a count without a layout sits in the middle
    };
    for (const Case& c : cases) {
        Rig rig({}, c.speakerMode);
        SCOPED_TRACE(std::to_string(c.speakerMode) + " " + std::to_string(c.soundChannels));
        SndLibOpenAlChannel* v = rig.Voice(0);
        rig.Play(v, rig.Silent(c.soundChannels));
        ASSERT_EQ(v->m_sourceCount, int32_t(c.positions.size()));
        for (int32_t i = 0; i < v->m_sourceCount; ++i) {
            const uint32_t id = v->m_sources[i]->id;
            EXPECT_TRUE(v->m_sources[i]->inUse);
            ExpectAt(LastPosition(id), c.positions[size_t(i)], "source " + std::to_string(i));
            // Equal reference and maximum distances leave the library no range over which to fade
            // a 2D sound. Pitch is 1 because the sample's rate is its default frequency.
            EXPECT_EQ(LastSourcef(id, kPlatAlReferenceDistance), 1.0f);
            EXPECT_EQ(LastSourcef(id, kPlatAlMaxDistance), 1.0f);
            EXPECT_EQ(LastSourcef(id, kPlatAlPitch), 1.0f);
        }
        // Stopping gives the sources back, stopped and emptied.
        const auto ids = IdsOf(v);
        ASSERT_EQ(v->Stop(), kSndLibOk);
        EXPECT_EQ(v->m_sourceCount, 0);
        for (int32_t i = 0; i < rig.F()->hardwareCount; ++i)
            EXPECT_FALSE(rig.F()->sources[i].inUse);
        const auto detached = openalfake::CallsOf("alSourcei");
        for (uint32_t id : ids) {
            // Buffer 0 is OpenAL's null buffer; setting it on a source detaches what was queued.
            // Each source the voice had must have received it, or old blocks would stay on a
            // source that the next voice takes.
            bool found = false;
            for (const auto& call : detached)
                found = found || (call.id == id && call.param == kPlatAlBuffer && call.i[0] == 0);
            EXPECT_TRUE(found) << id;
        }
    }
}

TEST(SndLibOpenAlChannel, RecordsInUseLeaveLaterChannelsFewerSources) {
    // 7.1 wants eight; the six spare records go to the first channel and the
    // mix sources stay the mix's.
    Rig rig({}, 6);
    SndLibOpenAlChannel* first = rig.Voice(0);
    SndLibOpenAlChannel* second = rig.Voice(1);
    rig.Play(first, rig.Silent(8));
    // Eight sources are wanted and six are free, so the voice runs with six instead of failing.
    // The second voice then gets none, and its SetupSound and Start still succeed.
    EXPECT_EQ(first->m_sourceCount, 6);
    rig.Play(second, rig.Silent(2));
    EXPECT_EQ(second->m_sourceCount, 0);
    // Nothing to feed: the update leaves it be.
    EXPECT_EQ(second->UpdateSources(), kSndLibOk);
    ASSERT_EQ(first->Stop(), kSndLibOk);
    // Sources are handed out in SetupSound, so the second voice has to go through it again to
    // profit from those the first gave back. The search begins at record 0, which is free again.
    ASSERT_EQ(second->SetupSound(second->m_sound), kSndLibOk);
    EXPECT_EQ(second->m_sourceCount, 2);
    EXPECT_EQ(second->m_sources[0], &rig.F()->sources[0]);
}

// Pan turns a mono source by up to 30 degrees from straight ahead. Pan 0.5 gives 15 degrees: x =
// sin 15 = 0.258819 and z = -cos 15 = -0.965926, so the distance to the listener stays 1.
TEST(SndLibOpenAlChannel, PanPlacesTwoDimensionalSourcesOnTheFrontArc) {
    Rig rig;
    SndLibOpenAlChannel* v = rig.Voice(0);
    rig.Play(v, rig.Silent(1));
    const uint32_t id = v->m_sources[0]->id;
    const struct {
        float pan;
        std::vector<float> at;
    } cases[] = {{-1.0f, {-0.5f, 0, -0.866f}}, {0.0f, {0, 0, -1}}, {1.0f, {0.5f, 0, -0.866f}},
                 {0.5f, {0.258819f, 0, -0.965926f}}};
    for (const auto& c : cases) {
        ASSERT_EQ(v->SetPan(c.pan, 0.0f), kSndLibOk);
        ExpectAt(LastPosition(id), c.at, std::to_string(c.pan));
    }
    SndLibOpenAlChannel* v3 = rig.Voice(1);
    rig.Play(v3, rig.Silent(1, kSndLibModeThreeD));
    EXPECT_EQ(v3->SetPan(0.5f, 0.0f), kSndLibErrInvalidParam);
    // 3D sources stay in the world.
    std::lock_guard<std::mutex> hold(openalfake::Lock());
    // The lock is held until the test ends, so no helper that takes it, such as LastPosition, may
    // be called from here on: it is a plain std::mutex. Being declared after the Rig, it is
    // released before the Rig's destructor stops the voices.
    for (const auto& c : openalfake::Calls()) {
        if (c.fn == "alSourcei" && c.param == kPlatAlSourceRelative) {
            EXPECT_EQ(c.i[0], c.id == v3->m_sources[0]->id ? 0 : 1);
        }
    }
}

// Every block a source was given, as the fake heard it.
std::vector<int16_t> Heard(uint32_t source) {
    // Returned by value, so the caller compares its own copy after the lock is gone.
    std::lock_guard<std::mutex> hold(openalfake::Lock());
    return openalfake::Sources()[source].heard;
}

// One alSourcePlayv call starts all sources of a voice, so this counts voice starts, not sources.
size_t PlayvCount() {
    return openalfake::CallsOf("alSourcePlayv").size();
}

TEST(SndLibOpenAlChannel, BlocksStreamPerChannelAndAStarvedChannelRestartsTogether) {
    Rig rig;
    SndLibOpenAlChannel* v = rig.Voice(0);
    // Left a rising count, right its negative: each source gets its own.
    constexpr uint32_t kFrames = 8 * kBlock;
    // The values run to 2047 and -2047, inside 16 bits and different for each frame, so a lost,
    // repeated or swapped block shows up as a wrong number at its place.
    SndLibSoftwareSample* sample = rig.Sample(2, kFrames, 0, [](uint32_t i, int32_t k) {
        return int16_t(k == 0 ? int32_t(i) : -int32_t(i));
    });
    rig.Play(v, sample);
    ASSERT_EQ(v->m_sourceCount, 2);
    const uint32_t left = v->m_sources[0]->id, right = v->m_sources[1]->id;
    // First fill: every block, then all sources play at once.
    ASSERT_EQ(v->UpdateSources(), kSndLibOk);
    // Four blocks of 256 frames: 1024 frames on each source before anything plays.
    EXPECT_EQ(Heard(left).size(), kBlocks * kBlock);
    ASSERT_EQ(PlayvCount(), 1u);
    EXPECT_EQ(openalfake::CallsOf("alSourcePlayv")[0].i, (std::vector<int32_t>{int32_t(left), int32_t(right)}));
    // The smaller processed count decides; no restart.
    openalfake::SetProcessed(left, 2);
    openalfake::SetProcessed(right, 1);
    // Left has finished two blocks and right one, so one block goes to both and the total is 5 x
    // 256 = 1280 frames. Filling each source by its own count would let the two sides drift apart.
    ASSERT_EQ(v->UpdateSources(), kSndLibOk);
    EXPECT_EQ(Heard(left).size(), (kBlocks + 1) * kBlock);
    EXPECT_EQ(Heard(right).size(), (kBlocks + 1) * kBlock);
    EXPECT_EQ(PlayvCount(), 1u);
    // Starved: all queued blocks played; refilled whole and started together.
    openalfake::SetProcessed(left, int32_t(kBlocks));
    openalfake::SetProcessed(right, int32_t(kBlocks));
    // With 4 of 4 blocks processed the sources have run dry, so topping up is not enough: they
    // need a new common start to stay in step, hence the second alSourcePlayv.
    ASSERT_EQ(v->UpdateSources(), kSndLibOk);
    EXPECT_EQ(PlayvCount(), 2u);
    const auto l = Heard(left), r = Heard(right);
    ASSERT_EQ(l.size(), (2 * kBlocks + 1) * kBlock);
    ASSERT_EQ(r.size(), l.size());
    // The sample comes out as it went in (the float round trip may lose one
    // step); past its end, silence.
    for (uint32_t i = 0; i < l.size(); ++i) {
        // The sources have heard 9 x 256 = 2304 frames and the sample has 2048, so the last 256
        // must be zero.
        const int32_t want = i < kFrames ? int32_t(i) : 0;
        ASSERT_NEAR(l[i], want, 1) << i;
        ASSERT_NEAR(r[i], -want, 1) << i;
    }
    // Paused channels (virtually) are left alone.
    openalfake::SetProcessed(left, int32_t(kBlocks));
    openalfake::SetProcessed(right, int32_t(kBlocks));
    // Both sources report a full queue processed, which would cause a refill if the voice were
    // playing. The unchanged block count proves the pause is what holds it back, and resuming
    // makes the third group start.
    ASSERT_EQ(v->SetPaused(true), kSndLibOk);
    EXPECT_EQ(openalfake::CallsOf("alSourcePausev").size(), 1u);
    ASSERT_EQ(v->UpdateSources(), kSndLibOk);
    EXPECT_EQ(Heard(left).size(), l.size());
    ASSERT_EQ(v->SetPaused(false), kSndLibOk);
    EXPECT_EQ(PlayvCount(), 3u);
}

TEST(SndLibOpenAlChannel, TheChannelUpdateTakesHalfTheChannelsByTheRotatingIndex) {
    Rig rig;  // six hardware channels: three per update
    std::vector<SndLibOpenAlChannel*> voices;
    // Voices 0 and 2 fall in the first half, channels 0 to 2, and voices 3 and 5 in the second, 3
    // to 5. Channels 1 and 4 have no sound, so the walk also passes over idle ones.
    for (int32_t i : {0, 2, 3, 5}) {
        SndLibOpenAlChannel* v = rig.Voice(i);
        rig.Play(v, rig.Silent(1));
        voices.push_back(v);
    }
    // m_firstFill is cleared by a voice's first update, so its negation tells whether afterMix has
    // reached that voice.
    auto filled = [&] {
        std::vector<bool> out;
        for (SndLibOpenAlChannel* v : voices)
            out.push_back(!v->m_firstFill);
        return out;
    };
    ASSERT_EQ(rig.o->m_description.afterMix(&rig.o->m_state), kSndLibOk);
    EXPECT_EQ(filled(), (std::vector<bool>{true, true, false, false}));
    ASSERT_EQ(rig.o->m_description.afterMix(&rig.o->m_state), kSndLibOk);
    EXPECT_EQ(filled(), (std::vector<bool>{true, true, true, true}));
    // Four starts for four voices: none was started twice over the two passes.
    EXPECT_EQ(PlayvCount(), 4u);
}

TEST(SndLibOpenAlChannel, GainAndPitchFollowTheChannel) {
    for (const bool eax : {false, true}) {
        openalfake::Config config;
        if (eax)
            config.extensions = {"EAX4.0"};
        Rig rig(config);
        SndLibChannel owner;
        owner.m_directFactor = 0.5f;
        owner.m_3d.distanceVolume = 0.25f;
        owner.m_3d.coneVolume = 0.5f;
        SndLibOpenAlChannel* v2 = rig.Voice(0);
        rig.Play(v2, rig.Silent(1), &owner);
        SndLibOpenAlChannel* v3 = rig.Voice(1);
        rig.Play(v3, rig.Silent(1, kSndLibModeThreeD | kSndLibModeLinearRolloff), &owner);
        ASSERT_EQ(v2->SetVolume(0.8f), kSndLibOk);
        ASSERT_EQ(v3->SetVolume(0.8f), kSndLibOk);
        // Without the extension the direct occlusion is in the gain.
        const float direct = eax ? 1.0f : 0.5f;
        // The 2D gain leaves out distance and cone: 0.8 x 0.5 = 0.4 without the extension and 0.8
        // with it. The 3D voice uses the engine's own rolloff, so both factors go in as well: 0.05
        // without and 0.1 with.
        EXPECT_FLOAT_EQ(LastSourcef(v2->m_sources[0]->id, kPlatAlGain), 0.8f * direct) << eax;
        EXPECT_FLOAT_EQ(LastSourcef(v3->m_sources[0]->id, kPlatAlGain), 0.8f * direct * 0.25f * 0.5f) << eax;
        ASSERT_EQ(v2->SetFrequency(22050.0f), kSndLibOk);
        EXPECT_FLOAT_EQ(LastSourcef(v2->m_sources[0]->id, kPlatAlPitch), 0.5f);
        // Occlusion without the extension applies the volume again.
        const size_t gains = openalfake::CallsOf("alSourcef").size();
        // With the extension the occlusion travels in an EAX record, so no gain call may appear.
        // Without it the gain is the one place for it, and the single source gets exactly one more
        // alSourcef.
        ASSERT_EQ(v2->Set3dOcclusion(0.5f, 0.5f), kSndLibOk);
        EXPECT_EQ(openalfake::CallsOf("alSourcef").size(), gains + (eax ? 0u : 1u));
    }
}

TEST(SndLibOpenAlChannel, ThreeDimensionalPlacementDistancesAndSpread) {
    struct Case {
        const char* what;
        uint32_t mode;
        float spread;
        int32_t channels;
        std::vector<std::vector<float>> at;
        float reference, maximum;
    };
    // The sine and cosine of 45 degrees, half of the 90 degree spread.
    const float h = std::sqrt(0.5f);
    const std::vector<Case> cases = {
        // z turned for the library's handedness.
        {"plain", kSndLibModeThreeD, 0.0f, 1, {{3, 0, -4}}, 2.0f, 50.0f},
        // The engine's rolloff: one unit towards the channel, neutral distances.
        {"linear", kSndLibModeThreeD | kSndLibModeLinearRolloff, 0.0f, 1, {{0.6f, 0, -0.8f}}, 1.0f, 1.0f},
        // A stereo sound spread by 90 degrees turns its sources 45 degrees
        // each way about the listener's up axis.
        {"spread", kSndLibModeThreeD | kSndLibModeLinearRolloff, 90.0f, 2, {{0, 0, 0}, {0, 0, 0}}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        SndLibChannel owner;
        // The point {3, 0, 4} lies 5 units away, so one unit towards it is {0.6, 0, 0.8}, with z
        // negated for the library. The spread case sits straight ahead to make the two turned
        // directions symmetrical.
        owner.m_3d.position = c.what == std::string("spread") ? SndLibVector{0, 0, 1} : SndLibVector{3, 0, 4};
        owner.m_3d.minDistance = 2.0f;
        owner.m_3d.maxDistance = 50.0f;
        owner.m_3dSpread = c.spread;
        SndLibOpenAlChannel* v = rig.Voice(0);
        rig.Play(v, rig.Silent(c.channels, c.mode), &owner);
        ASSERT_EQ(v->Set3dAttributes(), kSndLibOk) << c.what;
        ASSERT_EQ(v->m_sourceCount, c.channels);
        std::vector<std::vector<float>> want = c.at;
        // The spread case is compared with these two directions, left source first, and not with
        // the positions in its table row.
        if (c.spread != 0.0f)
            want = {{-h, 0, -h}, {h, 0, -h}};
        for (int32_t i = 0; i < v->m_sourceCount; ++i) {
            const uint32_t id = v->m_sources[i]->id;
            ExpectAt(LastPosition(id), want[size_t(i)], c.what);
            EXPECT_EQ(LastSourcef(id, kPlatAlReferenceDistance), c.reference) << c.what;
            EXPECT_EQ(LastSourcef(id, kPlatAlMaxDistance), c.maximum) << c.what;
        }
    }
    // A voice playing a 2D sound refuses the 3D calls.
    Rig rig;
    SndLibOpenAlChannel* v = rig.Voice(0);
    rig.Play(v, rig.Silent(1));
    EXPECT_EQ(v->Set3dAttributes(), kSndLibErrInvalidParam);
    EXPECT_EQ(v->Set3dMinMaxDistance(), kSndLibErrInvalidParam);
}

TEST(SndLibOpenAlChannel, SoundsThatChooseNoMixerStillPlayWhileHardwareChannelsExist) {
    Rig rig;
    std::vector<int16_t> pcm(1024, 100);
    for (const uint32_t mode : {0x1809u, 0x1819u}) {  // 2D and 3D, neither mixer named
        SndLibCreateSoundInfo info{};
        info.size = kSndLibCreateSoundInfoSize;
        // The length is in bytes: 1024 samples of 2 bytes are 2048. Raw samples carry no header,
        // so channels, frequency and format must come from here too.
        info.length = uint32_t(pcm.size() * 2);
        info.channels = 1;
        info.frequency = 44100;
        info.format = kSndLibFormatPcm16;
        SndLibSound* sound = nullptr;
        ASSERT_EQ(SndLibSystemCreateSound(rig.s, reinterpret_cast<const char*>(pcm.data()), mode, &info, &sound),
                  kSndLibOk)
            << mode;
        // Hardware samples are not made by sound creation yet: the mix plays it.
        EXPECT_TRUE(sound->m_mode & kSndLibModeSoftware) << mode;
        SndLibChannelHandle ch = 0;
        EXPECT_EQ(SndLibSystemPlaySound(rig.s, -1, sound, false, &ch), kSndLibOk) << mode;
        // This sound was made by the system and is not in the Rig's sample list, so the test
        // releases it itself.
        SndLibSoundRelease(sound);
    }
}

// The EAX calls made on the channel's sources since `from`.
std::vector<openalfake::Call> EaxSince(size_t from) {
    // `from` is the number of EAXSet calls the caller counted earlier. It is clamped to the
    // present number, so the start iterator cannot pass the end.
    auto calls = openalfake::CallsOf("EAXSet");
    return std::vector<openalfake::Call>(calls.begin() + long(std::min(from, calls.size())), calls.end());
}

// Only whole words are taken; up to three trailing bytes would be dropped. Copying with memcpy
// reads the record without depending on the byte buffer's alignment.
std::vector<int32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

TEST(SndLibOpenAlChannel, ListenerUpdatePlacesAgainOnlyWhatTheEnginePlaces) {
    Rig rig;
    SndLibChannel owner;
    owner.m_3d.position = {0, 0, 10};
    SndLibOpenAlChannel* engine = rig.Voice(0);
    rig.Play(engine, rig.Silent(1, kSndLibModeThreeD | kSndLibModeCustomRolloff), &owner);
    SndLibOpenAlChannel* library = rig.Voice(1);
    rig.Play(library, rig.Silent(1, kSndLibModeThreeD), &owner);
    // The listener steps to the right: the engine-placed source follows.
    rig.s->m_listeners[0].position = {4, 0, 10};
    rig.s->m_listeners[0].moved = true;
    ASSERT_EQ(rig.o->m_description.update(&rig.o->m_state), kSndLibOk);
    // From the listener at {4, 0, 10} the sound at {0, 0, 10} lies towards -x. One unit that way
    // is {3, 0, 10}, and negating z gives {3, 0, -10}.
    ExpectAt(LastPosition(engine->m_sources[0]->id), {3, 0, -10}, "engine");
    // The other voice leaves rolloff to the library, which works with the listener's own position,
    // so the update must not have placed it.
    EXPECT_TRUE(LastPosition(library->m_sources[0]->id).empty());
    // With two listeners every channel sits at its distance straight ahead.
    rig.s->m_listenerCount = 2;
    owner.m_3d.distance = 7.0f;
    ASSERT_EQ(library->Set3dAttributes(), kSndLibOk);
    ExpectAt(LastPosition(library->m_sources[0]->id), {0, 0, -7}, "two listeners");
    rig.s->m_listenerCount = 1;
}

TEST(SndLibOpenAlChannel, OcclusionThroughTheExtensionWritesTheSourceRecord) {
    openalfake::Config config;
    config.extensions = {"EAX3.0"};
    Rig rig(config);
    SndLibOpenAlChannel* v = rig.Voice(0);
    rig.Play(v, rig.Silent(1));
    const size_t from = openalfake::CallsOf("EAXSet").size();
    // Levels are in hundredths of a decibel, 2000 x log10 of what gets through. 0.5 lets half
    // pass: -602. 0.75 leaves 0.25: -1204. A quarter of -602, cut to a whole number, is -150.
    ASSERT_EQ(v->Set3dOcclusion(0.5f, 0.75f), kSndLibOk);
    const auto calls = EaxSince(from);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 1u);
    const auto w = Words(calls[0].bytes);
    ASSERT_EQ(w.size(), 18u);
    // Direct -602 mB (a quarter of it first), the room -1204 mB.
    EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 3), (std::vector<int32_t>{-150, -602, -1204}));
    // The record was read back before it was written.
    EXPECT_FALSE(openalfake::CallsOf("EAXGet").empty());
}

TEST(SndLibOpenAlChannel, SourceEffectsAreResetByExtensionVersion) {
    struct Case {
        // The calls are listed in the order they must arrive: one property goes to all sources of
        // the voice before the next begins.
        std::string extension;
        std::vector<std::pair<uint32_t, size_t>> calls;  // property, size per source
        uint32_t set0;                                   // first word of the set id
    };
    const std::vector<Case> cases = {
        {"EAX5.0", {{29, 64}, {27, 64}, {1, 76}}, 0x5EDF82F0},
        {"EAX4.0", {{27, 32}, {1, 72}}, 0x1B86B823},
        {"EAX3.0", {{1, 72}}, 0xA8FA6881},
        {"EAX2.0", {{1, 52}}, 0x0306A6A7},
    };
    for (const Case& c : cases) {
        openalfake::Config config;
        config.extensions = {c.extension};
        Rig rig(config);
        // Counted after the Rig is up, so calls made while the output starts are not taken for the
        // voice's own.
        const size_t before = openalfake::CallsOf("EAXSet").size();
        SndLibOpenAlChannel* v = rig.Voice(0);
        rig.Play(v, rig.Silent(2));
        const auto calls = EaxSince(before);
        ASSERT_EQ(calls.size(), c.calls.size() * 2) << c.extension;
        // With two sources, k / 2 picks the property and k % 2 the source: for EAX5.0, call 3 is
        // property 27 on the second source.
        for (size_t k = 0; k < calls.size(); ++k) {
            const auto& want = c.calls[k / 2];
            EXPECT_EQ(calls[k].id, want.first) << c.extension << " " << k;
            EXPECT_EQ(calls[k].bytes.size(), want.second) << c.extension << " " << k;
            EXPECT_EQ(calls[k].set.data1, c.set0) << c.extension;
            EXPECT_EQ(calls[k].eaxSource, v->m_sources[k % 2]->id) << c.extension;
        }
        if (c.extension == "EAX5.0") {
            // Eight pairs of speaker number and level, 64 bytes. The numbers skip 6, and each
            // level is -10000.
            EXPECT_EQ(Words(calls[0].bytes), (std::vector<int32_t>{1, -10000, 2, -10000, 3, -10000, 4, -10000, 5,
                                                                   -10000, 7, -10000, 8, -10000, 9, -10000}));
            EXPECT_EQ(Words(calls[2].bytes)[0], int32_t(0x91F9590F));
        }
        if (c.extension == "EAX2.0") {
            const auto w = Words(calls[0].bytes);
            float f[13];
            // The record mixes floats and integers, so the same 52 bytes are viewed both ways:
            // words 8, 9 and 11 as floats, word 12 as an integer.
            std::memcpy(f, w.data(), sizeof f);
            EXPECT_EQ(f[8], 0.25f);
            EXPECT_EQ(f[9], 0.5f);
            EXPECT_EQ(f[11], 1.0f);
            EXPECT_EQ(w[12], 7);
        }
        ASSERT_EQ(v->Stop(), kSndLibOk);
    }
}

TEST(SndLibOpenAlChannel, SpeakerLevelsAndReverbRecordsThroughTheExtension) {
    openalfake::Config config;
    config.extensions = {"EAX5.0"};
    Rig rig(config);
    SndLibChannel owner;
    owner.m_3dLevel = 0.0f;
    SndLibOpenAlChannel* v = rig.Voice(0);
    rig.Play(v, rig.Silent(2), &owner);
    // Speaker mix: the eight levels reordered into the extension's speakers.
    size_t from = openalfake::CallsOf("EAXSet").size();
    // Halving a level takes off about 602, so the 0.125 at index 3 comes out as -1806 for speaker
    // 9. A level of 0 has no logarithm and becomes the floor of -10000.
    const float levels[8] = {1.0f, 0.5f, 0.25f, 0.125f, 1.0f, 0.5f, 0.25f, 0.0f};
    ASSERT_EQ(v->SetSpeakerMix(levels), kSndLibOk);
    auto calls = EaxSince(from);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].id, 22u);
    EXPECT_EQ(Words(calls[0].bytes)[0] & 0x20, 0);
    EXPECT_EQ(calls[2].id, 29u);
    EXPECT_EQ(Words(calls[2].bytes), (std::vector<int32_t>{1, 0, 2, -1204, 3, -602, 4, -10000, 5, -602, 7, 0, 8,
                                                           -1204, 9, -1806}));
    // One speaker's levels, one per source; 3D level at least 0.5 sets the flag.
    owner.m_3dLevel = 0.5f;
    from = openalfake::CallsOf("EAXSet").size();
    const float two[2] = {1.0f, 0.5f};
    // Index 3 is again speaker 9, as in the full mix. Here the calls alternate, flags then level
    // for each source, whereas the full mix sent the flags to both sources first; that is why
    // calls 1 and 3 hold the levels.
    ASSERT_EQ(v->SetSpeakerLevels(3, two, 2), kSndLibOk);
    calls = EaxSince(from);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(Words(calls[0].bytes)[0] & 0x20, 0x20);
    EXPECT_EQ(Words(calls[1].bytes), (std::vector<int32_t>{9, 0}));
    EXPECT_EQ(Words(calls[3].bytes), (std::vector<int32_t>{9, -602}));
    EXPECT_EQ(v->SetSpeakerLevels(11, two, 2), kSndLibErrInvalidParam);
    // Reverb: two instance bits pick two slots; three are refused.
    SndLibReverbChannelProperties p{};
    p.direct = -100;
    // 0x10 and 0x40 are instance bits and choose the slots. 0x2 is an ordinary flag, and word 17
    // of the source record must hold it alone, with the instance bits removed.
    p.flags = 0x10 | 0x40 | 0x2;
    from = openalfake::CallsOf("EAXSet").size();
    ASSERT_EQ(v->SetReverbProperties(&p), kSndLibOk);
    calls = EaxSince(from);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].id, 27u);
    ASSERT_EQ(calls[0].bytes.size(), 64u);
    // The two slot ids start at words 0 and 4 of the 64 bytes, one 16-byte id after the other. The
    // cast is needed because Words yields signed values.
    EXPECT_EQ(Words(calls[0].bytes)[0], int32_t(0x8F5F7ACA));
    EXPECT_EQ(Words(calls[0].bytes)[4], int32_t(0xE2EB0EAA));
    EXPECT_EQ(calls[2].id, 1u);
    ASSERT_EQ(calls[2].bytes.size(), 76u);
    EXPECT_EQ(Words(calls[2].bytes)[0], -100);
    EXPECT_EQ(Words(calls[2].bytes)[17], 2);
    float last = 0;
    // The 76-byte record has one float more than the 18 words of the shorter ones, at byte 72.
    std::memcpy(&last, calls[2].bytes.data() + 72, 4);
    EXPECT_EQ(last, 1.0f);
    p.flags = 0x8 | 0x10 | 0x20;
    EXPECT_EQ(v->SetReverbProperties(&p), kSndLibErrUnsupported);
    // The fake reads back zeros: no slot known reads as instance 0.
    SndLibReverbChannelProperties got{};
    ASSERT_EQ(v->GetReverbProperties(&got), kSndLibOk);
    EXPECT_EQ(got.flags, 8u);
}

TEST(SndLibOpenAlChannel, ReverbWithoutTheExtensionAndExtensionErrors) {
    {
        Rig rig;
        SndLibOpenAlChannel* v = rig.Voice(0);
        rig.Play(v, rig.Silent(1));
        SndLibReverbChannelProperties p{};
        p.flags = 8;
        EXPECT_EQ(v->SetReverbProperties(&p), kSndLibErrNeeds3d);
        EXPECT_EQ(v->GetReverbProperties(&p), kSndLibErrNeeds3d);
        p.flags = 0;
        // With no instance bit set the refusal is a different one: the flags are judged before the
        // missing extension is.
        EXPECT_EQ(v->SetReverbProperties(&p), kSndLibErrUnsupported);
        // No extension: speaker levels are the library's business.
        const float levels[8] = {};
        EXPECT_EQ(v->SetSpeakerMix(levels), kSndLibOk);
        EXPECT_TRUE(openalfake::CallsOf("EAXSet").empty());
    }
    {
    openalfake::Config config;
    config.extensions = {"EAX2.0"};
    Rig rig(config);
    SndLibOpenAlChannel* v = rig.Voice(0);
    rig.Play(v, rig.Silent(1));
    // The 2.0 record takes its 13 words from the channel record's.
    SndLibReverbChannelProperties p{};
    int32_t words[18];
    // Each word holds 100 plus its own index, so the expected list below reads as a map: the 115
    // in fifth place says that word 15 of the channel record goes there.
    for (int32_t k = 0; k < 18; ++k)
        words[k] = 100 + k;
    std::memcpy(&p, words, sizeof words);
    const size_t from = openalfake::CallsOf("EAXSet").size();
    ASSERT_EQ(v->SetReverbProperties(&p), kSndLibOk);
    const auto calls = EaxSince(from);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Words(calls[0].bytes),
              (std::vector<int32_t>{100, 101, 102, 103, 115, 104, 105, 106, 107, 108, 112, 116, 117}));
    ASSERT_EQ(v->Stop(), kSndLibOk);
    }
    // A failing extension: the sources' reset fails with 57.
    openalfake::Config failing;
    failing.extensions = {"EAX3.0"};
    Rig bad(failing);
    // The error is switched on after the Rig is built, so the output still starts with the
    // extension and the failure falls in SetupSound.
    openalfake::SetEaxError(1);
    SndLibOpenAlChannel* w = bad.Voice(0);
    // The voice is bound by hand because Play asserts that SetupSound succeeds.
    w->m_sound = bad.Silent(1);
    EXPECT_EQ(w->SetupSound(w->m_sound), kSndLibErrOutputDriverCall);
}

}  // namespace openalchtest
