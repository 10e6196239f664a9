/*
 * Checks what a voice does with its channel's settings, first in the base class, then in emulated
 * voices whose time is advanced by hand. The base tests fill in a voice, a channel and a sound
 * directly and compare stored fields or recorded calls. The emulated tests start a test system,
 * take voices from its pool, assign their play state and step them with Update. Links between
 * units are looked at after the system's DSP commands have run. The reverb and stream hooks are
 * shared by all voices, so a test that installs one puts the old one back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibRealChannelTest {
namespace {

// A base voice that records what the base operations pass on.
struct Recorder : SndLibRealChannel {
    // Both overrides store the call and report success without passing it to the base, so a test
    // sees exactly which values the base code worked out and in which order.
    SndLibResult SetVolume(float v) override {
        calls.push_back({'v', v, 0.0f});
        return kSndLibOk;
    }
    SndLibResult SetPan(float p, float fb) override {
        calls.push_back({'p', p, fb});
        return kSndLibOk;
    }
    struct Call {
        char what;
        float a, b;
        // Floats are compared exactly here, so expected values must come out of the arithmetic
        // without rounding differences; a value that may round is compared by itself with
        // EXPECT_FLOAT_EQ.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

// A sound the test owns, with an optional sentence of subsounds.
struct OwnedSound {
    SndLibSound* sound = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    OwnedSound(uint32_t length, int32_t channels = 1, uint32_t format = kSndLibFormatPcm16) {
        sound->m_length = length;
        sound->m_channels = channels;
        sound->m_format = format;
    }
    // Entries of the given lengths, one subsound each.
    void Sentence(std::vector<uint32_t> lengths) {
        // Entry i plays subsound n - 1 - i, so play order is the reverse of subsound order.
        // Lengths {1000, 500, 1500} give entry 0 subsound 2 with 1500 samples and entry 2 subsound
        // 0 with 1000. The sound's own m_length stays as the constructor set it.
        const int32_t n = int32_t(lengths.size());
        sound->m_subsounds = static_cast<SndLibSound**>(SndLibMemAllocZero(sizeof(SndLibSound*) * n, __FILE__, __LINE__));
        sound->m_sentence =
            static_cast<SndLibSentenceEntry*>(SndLibMemAllocZero(sizeof(SndLibSentenceEntry) * n, __FILE__, __LINE__));
        sound->m_subsoundCount = sound->m_sentenceCount = n;
        for (int32_t i = 0; i < n; ++i) {
            SndLibSound* sub = SndLibNew<SndLibSound>(__FILE__, __LINE__);
            sub->m_length = lengths[size_t(i)];
            sub->m_parent = sound;
            sub->m_subsoundIndex = i;
            sound->m_subsounds[i] = sub;
            sound->m_sentence[i] = {n - 1 - i, lengths[size_t(n - 1 - i)]};
        }
    }
    ~OwnedSound() { sound->Release(true); }
};

// Sets positions in several units, then reads one position back in every unit under test. The
// sound is 16-bit stereo, so a sample position is 4 bytes, and the channel's 44100 Hz converts
// milliseconds.
TEST(SndLibRealChannelBase, PositionsInEveryUnit) {
    OwnedSound s(30000, 2);
    s.Sentence({1000, 500, 1500});  // played as entries 2, 1, 0: 1500, 500, 1000
    SndLibChannel owner{};
    owner.m_frequency = 44100.0f;
    Recorder v;
    v.m_owner = &owner;
    v.m_sound = s.sound;

    struct Set {
        uint32_t value, unit;
        SndLibResult result;
        uint32_t stored;
    };
    // 500 ms is 22050 samples, 400 bytes are 100, and 99999 is held at the sound's length of
    // 30000. The order of the rows matters: the refused units must leave the 30000 stored by the
    // row before them.
    const Set sets[] = {
        {500, kSndLibTimeMs, kSndLibOk, 22050},     {400, kSndLibTimePcmBytes, kSndLibOk, 100},
        {1234, kSndLibTimePcm, kSndLibOk, 1234},    {99999, kSndLibTimePcm, kSndLibOk, 30000},
        {10, kSndLibTimeRawBytes, kSndLibErrFormat, 30000}, {10, kSndLibTimeSentencePcm, kSndLibErrFormat, 30000},
    };
    for (const Set& c : sets) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(v.SetPosition(c.value, c.unit), c.result);
        EXPECT_EQ(v.m_position, c.stored);
    }

    v.m_position = 1700;  // 200 into the second entry
    struct Get {
        uint32_t unit;
        SndLibResult result;
        uint32_t value;
    };
    // Sentence units count from the start of the current entry. Entry 0 is 1500 long, so 1700 lies
    // 200 into entry 1: 800 bytes, or 4.5 ms cut to 4.
    const Get gets[] = {
        {kSndLibTimeMs, kSndLibOk, 38},  // 1700 / 44100 s, truncated
        {kSndLibTimePcm, kSndLibOk, 1700},
        {kSndLibTimePcmBytes, kSndLibOk, 6800},
        {kSndLibTimePcm | kSndLibTimeIgnoredBit, kSndLibOk, 1700},
        {kSndLibTimeSentencePcm, kSndLibOk, 200},
        {kSndLibTimeSentencePcmBytes, kSndLibOk, 800},
        {kSndLibTimeSentenceMs, kSndLibOk, 4},
        {kSndLibTimeSentence, kSndLibOk, 1},
        {kSndLibTimeSentenceSubsound, kSndLibOk, 1},  // the entry index, not its subsound
        {kSndLibTimeRawBytes, kSndLibErrFormat, 0},
    };
    for (const Get& c : gets) {
        SCOPED_TRACE(c.unit);
        // The start value 77 shows that the result is written even when the unit is refused: the
        // raw-bytes row expects 0, not 77.
        uint32_t got = 77;
        EXPECT_EQ(v.GetPosition(&got, c.unit), c.result);
        EXPECT_EQ(got, c.value);
    }
    // Entries 0 and 1 end at 1500 and 2000, so 2500 falls into entry 2.
    v.m_position = 2500;
    uint32_t got = 0;
    EXPECT_EQ(v.GetPosition(&got, kSndLibTimeSentence), kSndLibOk);
    EXPECT_EQ(got, 2u);

    // A sound without a sentence refuses sentence units, and a voice without a sound refuses to
    // report any position, yet setting one there succeeds.
    OwnedSound plain(100);
    v.m_sound = plain.sound;
    EXPECT_EQ(v.GetPosition(&got, kSndLibTimeSentence), kSndLibErrInvalidParam);
    v.m_sound = nullptr;
    EXPECT_EQ(v.GetPosition(&got, kSndLibTimePcm), kSndLibErrInvalidParam);
    EXPECT_EQ(v.SetPosition(5, kSndLibTimePcm), kSndLibOk);  // nothing to place
}

TEST(SndLibRealChannelBase, LoopPointsStayInsideTheSound) {
    OwnedSound s(1000);
    Recorder v;
    EXPECT_EQ(v.SetLoopPoints(0, 10), kSndLibErrInvalidParam);  // no sound
    v.m_sound = s.sound;
    struct Case {
        uint32_t start, length;
        SndLibResult result;
    };
    // A loop must start before the sound's end and may finish exactly on it: 900 + 100 reaches
    // 1000 and is taken, 900 + 200 is not. Start 1000 is refused even with length 0.
    const Case cases[] = {{900, 200, kSndLibErrInvalidParam},
                          {900, 100, kSndLibOk},
                          {1000, 0, kSndLibErrInvalidParam},
                          {0, 0xFFFFFFFF, kSndLibErrInvalidParam},
                          {10, 20, kSndLibOk}};
    for (const Case& c : cases) {
        EXPECT_EQ(v.SetLoopPoints(c.start, c.length), c.result) << c.start << "+" << c.length;
        if (c.result == kSndLibOk) {
            EXPECT_EQ(v.m_loopStart, c.start);
            EXPECT_EQ(v.m_loopLength, c.length);
        }
    }
    EXPECT_EQ(v.m_loopStart, 10u);
}

// Eight speaker levels become one volume and one pan call. For a mono sound the sum of the levels,
// held at 1, is multiplied by the channel's volume; pan is right minus left and the second value
// front minus back, with the side speakers counting only for left and right.
TEST(SndLibRealChannelBase, SpeakerMixFoldsIntoVolumeAndPan) {
    struct Case {
        const char* name;
        int32_t channels;
        int32_t source;
        float levels[8];
        std::vector<Recorder::Call> calls;
    };
    using C = Recorder::Call;
    // Back left at 0.25 gives volume 0.25 * 0.5 = 0.125 and -0.25 for both pan values. Sounds with
    // more channels take another path: pan comes first, hard to one side, and the volume is the
    // level at the voice's own source index, not scaled by the channel's 0.5. Source 8 has no
    // entry among eight levels, so nothing is passed on and the call still succeeds.
    const std::vector<Case> cases = {
        {"mono front pair", 1, 0, {1, 1, 0, 0, 0, 0, 0, 0}, {C{'v', 0.5f, 0}, C{'p', 0.0f, 1.0f}}},
        {"mono back left", 1, 0, {0, 0, 0, 0, 0.25f, 0, 0, 0}, {C{'v', 0.125f, 0}, C{'p', -0.25f, -0.25f}}},
        {"mono side right", 1, 0, {0, 0, 0.5f, 0, 0, 0, 0, 1}, {C{'v', 0.5f, 0}, C{'p', 1.0f, 0.5f}}},
        {"six channels, low frequency", 6, 3, {0.1f, 0.2f, 0.3f, 0.7f, 0, 0, 0, 0}, {C{'p', 1.0f, 1.0f}, C{'v', 0.7f, 0}}},
        {"stereo left", 2, 0, {0.4f, 0.9f, 0, 0, 0, 0, 0, 0}, {C{'p', -1.0f, 1.0f}, C{'v', 0.4f, 0}}},
        {"source beyond the speakers", 10, 8, {1, 1, 1, 1, 1, 1, 1, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSound s(100, c.channels);
        SndLibChannel owner{};
        owner.m_volume = 0.5f;
        Recorder v;
        v.m_owner = &owner;
        v.m_sound = s.sound;
        v.m_sourceIndex = c.source;
        EXPECT_EQ(v.SetSpeakerMix(c.levels), kSndLibOk);
        EXPECT_EQ(v.calls, c.calls);
    }
}

// The levels come from the block on the owning channel, not from the arguments, which are empty
// here. Rows are speakers and m_maxInputChannels is the row length, so the voice's source index 1
// picks the second column.
TEST(SndLibRealChannelBase, SpeakerLevelBlockWithTheSystemsSpeakers) {
    SndLibSystem system;
    system.m_outputChannels = 6;
    system.m_maxInputChannels = 2;
    float levels[6 * 2] = {};
    // [speaker][input]: input 1 goes front left 0.2, front right 0.5, centre
    // 0.3, low frequency 0.1 and back right -0.4.
    const float column[6] = {0.2f, 0.5f, 0.3f, 0.1f, 0.0f, -0.4f};
    for (int k = 0; k < 6; ++k)
        levels[k * 2 + 1] = column[k];
    SndLibChannel owner{};
    owner.m_volume = 0.8f;
    owner.m_levels = levels;
    Recorder v;
    v.m_system = &system;
    v.m_owner = &owner;
    v.m_sourceIndex = 1;
    EXPECT_EQ(v.SetSpeakerLevels(0, nullptr, 0), kSndLibOk);
    ASSERT_EQ(v.calls.size(), 2u);
    // Levels count by magnitude: 0.2 + 0.5 + 0.3 + 0.1 + 0.4 is 1.5, held at 1 and multiplied by
    // the channel volume 0.8.
    EXPECT_EQ(v.calls[0], (Recorder::Call{'v', 0.8f, 0}));  // the sum 1.5 is held at 1
    EXPECT_EQ(v.calls[1].what, 'p');
    // Right minus left, again by magnitude: 0.5 + 0.4 - 0.2 = 0.7. The sum may round, hence the
    // tolerant comparison.
    EXPECT_FLOAT_EQ(v.calls[1].a, 0.7f);
    EXPECT_EQ(v.calls[1].b, 1.0f);

    v.calls.clear();
    owner.m_levels = nullptr;  // no block: nothing
    EXPECT_EQ(v.ApplySpeakerLevels(1.0f), kSndLibOk);
    EXPECT_TRUE(v.calls.empty());
}

struct ReverbLog {
    int32_t instance = -1, channel = -1;
    uint32_t flags = 0;
};
// Global because the hooks are plain function pointers, and lambdas that convert to those cannot
// capture a local. An instance of -1 means no hook has run since the last reset.
ReverbLog g_reverb;

TEST(SndLibRealChannelBase, ReverbRecordsGoToTheirInstance) {
    const SndLibReverbChannelOps ops = {
        [](SndLibSystem*, int32_t instance, int32_t channel, const SndLibReverbChannelProperties* p) {
            g_reverb = {instance, channel, p->flags};
            return kSndLibOk;
        },
        [](SndLibSystem*, int32_t instance, int32_t channel, SndLibReverbChannelProperties* p) {
            g_reverb = {instance, channel, p->flags};
            p->room = -100;
            // The getter fails on purpose after changing the record, so the test can see that both
            // the error and the new room value reach the caller.
            return SndLibResult(kSndLibErrReverbInstance);
        },
    };
    const SndLibReverbChannelOps* previous = SndLibRealChannelSetReverbOps(&ops);
    Recorder v;
    SndLibReverbChannelProperties p = {};
    EXPECT_EQ(v.SetReverbProperties(nullptr), kSndLibErrInvalidParam);
    g_reverb = {};
    EXPECT_EQ(v.SetReverbProperties(&p), kSndLibOk);  // no channel: nothing passed
    EXPECT_EQ(g_reverb.instance, -1);
    SndLibChannel owner{};
    owner.m_index = 7;
    v.m_owner = &owner;
    // Bits 0x10, 0x20 and 0x40 choose instances 1, 2 and 3, and with none of them set instance 0
    // is used. If several are set the lowest wins: 0x30 goes to 1 and 0x60 to 2.
    const std::pair<uint32_t, int32_t> cases[] = {{0xF, 0}, {0x10, 1}, {0x20, 2}, {0x40, 3}, {0x30, 1}, {0x60, 2}};
    for (auto [flags, instance] : cases) {
        p.flags = flags;
        EXPECT_EQ(v.SetReverbProperties(&p), kSndLibOk);
        EXPECT_EQ(g_reverb.instance, instance) << flags;
        EXPECT_EQ(g_reverb.channel, 7);
    }
    p.flags = 0x40;
    EXPECT_EQ(v.GetReverbProperties(&p), kSndLibErrReverbInstance);
    EXPECT_EQ(g_reverb.instance, 3);
    EXPECT_EQ(p.room, -100);
    // Puts the earlier hooks back, since later tests must not end up in lambdas that write to
    // g_reverb.
    SndLibRealChannelSetReverbOps(previous);
}

TEST(SndLibRealChannelBase, FixedAnswersFlagsAndMode) {
    Recorder v;
    EXPECT_EQ(v.PoolInit(3, nullptr, nullptr, nullptr), kSndLibOk);
    EXPECT_EQ(v.m_loopCount, -1);
    EXPECT_EQ(v.m_poolIndex, 3);
    EXPECT_FALSE(v.Query());
    EXPECT_EQ(v.Hook(), kSndLibOk);
    float values[4];
    EXPECT_EQ(v.GetSpectrum(values, 64, 0, 0), kSndLibErrNeedsSoftware);
    EXPECT_EQ(v.GetWaveData(values, 4, 0), kSndLibErrNeedsSoftware);
    // Any non-null pointer will do, as it is never followed; it shows that the refusal also clears
    // the caller's pointer.
    SndLibDsp* head = reinterpret_cast<SndLibDsp*>(&v);
    EXPECT_EQ(v.GetDspHead(&head), kSndLibErrNeedsSoftware);
    EXPECT_EQ(head, nullptr);
    bool flag = true;
    EXPECT_EQ(v.IsVirtual(&flag), kSndLibOk);
    EXPECT_FALSE(flag);

    EXPECT_EQ(v.SetupSound(nullptr), kSndLibOk);
    EXPECT_TRUE(v.m_flags & kSndLibPoolInUse);
    // The ahead flag alone already counts as playing, without the playing flag. Close then
    // replaces all voice flags with the stopped one and gives the voice back to the pool by
    // clearing its in-use flag.
    v.m_voiceFlags = kSndLibVoiceAhead;
    EXPECT_EQ(v.IsPlaying(&flag), kSndLibOk);
    EXPECT_TRUE(flag);
    v.m_voiceFlags = kSndLibVoicePlaying | kSndLibVoicePaused | kSndLibVoiceAhead;
    EXPECT_EQ(v.Close(), kSndLibOk);
    EXPECT_EQ(v.m_voiceFlags, kSndLibVoiceStopped);
    EXPECT_FALSE(v.m_flags & kSndLibPoolInUse);
    EXPECT_EQ(v.IsPlaying(&flag), kSndLibOk);
    EXPECT_FALSE(flag);

    // 2D resets the channel's 3D factors unless the voice is hardware-mixed.
    SndLibChannel owner{};
    v.m_owner = &owner;
    // The factors start at 0.5 in each pass, so a reset to 1 is visible. The loop bit is taken
    // over in both passes, but a hardware voice takes neither the 2D bit nor the reset.
    for (uint32_t hardware : {0u, uint32_t(kSndLibModeHardware)}) {
        owner.m_3d.dopplerPitch = owner.m_3d.coneVolume = owner.m_directFactor = 0.5f;
        v.m_mode = kSndLibModeThreeD | hardware;
        EXPECT_EQ(v.SetMode(kSndLibMode2d | kSndLibModeLoopNormal), kSndLibOk);
        EXPECT_TRUE(v.m_mode & kSndLibModeLoopNormal);
        EXPECT_EQ((v.m_mode & kSndLibMode2d) != 0, hardware == 0);
        EXPECT_EQ(owner.m_3d.dopplerPitch, hardware ? 0.5f : 1.0f);
        EXPECT_EQ(owner.m_directFactor, hardware ? 0.5f : 1.0f);
    }
    // The 2D and 3D bits exclude each other, so setting one must clear the other.
    v.m_mode = kSndLibMode2d;
    EXPECT_EQ(v.SetMode(kSndLibModeThreeD), kSndLibOk);
    EXPECT_EQ(v.m_mode & (kSndLibMode2d | kSndLibModeThreeD), uint32_t(kSndLibModeThreeD));
}

// Emulated voices of an initialised test system, driven by hand.
struct EmulatedRig {
    OwnedSound sound{44100};  // outlives the system's voices
    sndlibtest::TestSystem t{sndlibtest::TestOutput::NoSoundNrt};
    SndLibChannel* owner = nullptr;
    // The owner is borrowed from the system's channel array. Its 44100 Hz makes 10 ms equal to 441
    // samples, the step behind most expected positions below.
    explicit EmulatedRig(uint32_t flags = 0) {
        EXPECT_EQ(t.Init(4, flags), kSndLibOk);
        owner = &t.system->m_channels[0];
        owner->m_frequency = 44100.0f;
        owner->m_group = t.system->m_masterChannelGroup;
    }
    SndLibEmulatedChannel* Voice(int32_t i = 0) {
        SndLibPoolChannel* c = nullptr;
        EXPECT_EQ(t.system->m_emulated->m_pool2d->GetChannel(i, &c), kSndLibOk);
        return static_cast<SndLibEmulatedChannel*>(c);
    }
    // A voice playing the sound from `position` in `mode`.
    SndLibEmulatedChannel* Playing(uint32_t mode, uint32_t position = 0, int32_t count = -1) {
        // Always hands out pool voice 0, so a new call restarts the voice that an earlier pointer
        // still refers to. The loop covers 1000 up to 2000. Frequency, pitch and start time sit on
        // the owner and are not reset here; a test that changes them has to restore them itself.
        SndLibEmulatedChannel* v = Voice();
        v->m_owner = owner;
        v->m_sound = sound.sound;
        v->m_mode = mode;
        v->m_loopStart = 1000;
        v->m_loopLength = 1000;
        v->m_loopCount = count;
        v->m_second = 0;
        v->m_position = position;
        v->m_voiceFlags = kSndLibVoicePlaying;
        return v;
    }
    void Run() { SndLibSystemRunDspCommands(t.system, true); }
    // Looks for a direct link only: it goes through the outputs of the first unit and does not
    // follow them further. Call Run first, so that pending link changes are in place.
    bool Feeds(SndLibDsp* from, SndLibDsp* to) {
        int count = 0;
        EXPECT_EQ(from->GetOutputCount(&count, true), kSndLibOk);
        for (int i = 0; i < count; ++i) {
            SndLibDsp* unit = nullptr;
            if (from->GetOutput(i, &unit, nullptr, true) == kSndLibOk && unit == to)
                return true;
        }
        return false;
    }
};

TEST(SndLibEmulatedChannel, KeepsTimeOfAOneShot) {
    EmulatedRig rig;
    SndLibEmulatedChannel* v = rig.Playing(kSndLibModeLoopOff);
    // Each 100 ms adds 4410 samples, so the tenth update lands exactly on the length of 44100, and
    // reaching the end is enough to stop the voice.
    for (uint32_t i = 1; i <= 10; ++i) {
        ASSERT_EQ(v->Update(100), kSndLibOk);
        EXPECT_EQ(v->m_position, 4410u * i);
        EXPECT_EQ((v->m_voiceFlags & kSndLibVoicePlaying) != 0, i < 10) << i;
    }
    ASSERT_EQ(v->Update(100), kSndLibOk);  // stopped: no more time
    EXPECT_EQ(v->m_position, 44100u);

    // Paused, kept, or before a delayed start: no time passes.
    v = rig.Playing(kSndLibModeLoopOff, 100);
    v->m_voiceFlags |= kSndLibVoicePaused;
    v->Update(100);
    EXPECT_EQ(v->m_position, 100u);
    v = rig.Playing(kSndLibModeLoopOff | kSndLibModeKeptBit, 100);
    v->Update(100);
    EXPECT_EQ(v->m_position, 100u);
    v = rig.Playing(kSndLibModeLoopOff, 100);
    // One sample past the system's clock is the smallest delay that still holds the voice.
    // Clearing it below lets the same voice run on from 100.
    rig.owner->m_dspStart = rig.t.system->m_sampleClock + 1;
    v->Update(100);
    EXPECT_EQ(v->m_position, 100u);
    rig.owner->m_dspStart = 0;
    // The pitch factor scales the step: 4410 * 0.5 = 2205.
    rig.owner->m_3d.dopplerPitch = 0.5f;
    v->Update(100);
    EXPECT_EQ(v->m_position, 100u + 2205u);
    rig.owner->m_3d.dopplerPitch = 1.0f;

    // Backward: held at 0, a one-shot keeps playing.
    rig.owner->m_frequency = -44100.0f;
    v = rig.Playing(kSndLibModeLoopOff, 1000);
    v->Update(10);
    EXPECT_EQ(v->m_position, 559u);
    v->Update(100);
    EXPECT_EQ(v->m_position, 0u);
    EXPECT_TRUE(v->m_voiceFlags & kSndLibVoicePlaying);
}

TEST(SndLibEmulatedChannel, LoopsWrapAndCount) {
    EmulatedRig rig;
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t position;
        int32_t count;
        uint32_t ms;
        float frequency;
        uint32_t want;
        int32_t countAfter;
        bool playing;
    };
    // From 1900, 50 ms reaches 4105; taking off the loop length three times gives 1105 and uses
    // three counts. With two counts left the voice stops at the loop's end, 2000. The end belongs
    // to the next round: 1559 + 441 = 2000 becomes 1000. Backward, 1100 - 441 = 659 wraps up to
    // 1659. An hour is 158760000 samples, a whole number of loops, so the position comes back to
    // 1500.
    const Case cases[] = {
        {"normal, three wraps", kSndLibModeLoopNormal, 1900, 5, 50, 44100.0f, 1105, 2, true},
        {"normal, for ever", kSndLibModeLoopNormal, 1900, -1, 50, 44100.0f, 1105, -1, true},
        {"normal, count runs out", kSndLibModeLoopNormal, 1900, 2, 50, 44100.0f, 2000, 0, false},
        {"normal, exactly at the end", kSndLibModeLoopNormal, 1559, -1, 10, 44100.0f, 1000, -1, true},
        {"normal, backward", kSndLibModeLoopNormal, 1100, 3, 10, -44100.0f, 1659, 2, true},
        {"normal, one hour at once", kSndLibModeLoopNormal, 1500, -1, 3600000, 44100.0f, 1500, -1, true},
        {"bidirectional count 0 runs to the end", kSndLibModeLoopBidi, 43000, 0, 100, 44100.0f, 44100, 0, false},
        {"bidirectional flips at the end", kSndLibModeLoopBidi, 1900, 4, 10, 44100.0f, 1900, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.owner->m_frequency = c.frequency;
        SndLibEmulatedChannel* v = rig.Playing(c.mode, c.position, c.count);
        ASSERT_EQ(v->Update(c.ms), kSndLibOk);
        EXPECT_EQ(v->m_position, c.want);
        EXPECT_EQ(v->m_loopCount, c.countAfter);
        EXPECT_EQ((v->m_voiceFlags & kSndLibVoicePlaying) != 0, c.playing);
    }

    // Bidirectional: back down through the loop, and forward again at its start.
    rig.owner->m_frequency = 44100.0f;
    // A step that would cross an edge of the loop turns the direction and leaves the position
    // alone. From 1900, adding 441 would pass 2000, so it stays, then goes down to 1459 and 1018;
    // the next step would pass 1000, so 1018 repeats before the way up.
    SndLibEmulatedChannel* v = rig.Playing(kSndLibModeLoopBidi, 1900, -1);
    std::vector<uint32_t> path;
    for (int i = 0; i < 6; ++i) {
        v->Update(10);
        path.push_back(v->m_position);
    }
    EXPECT_EQ(path, (std::vector<uint32_t>{1900, 1459, 1018, 1018, 1459, 1900}));

    // A loop of no length plays as none: to the end, then stopped.
    for (uint32_t mode : {uint32_t(kSndLibModeLoopNormal), uint32_t(kSndLibModeLoopBidi)}) {
        v = rig.Playing(mode, 43000, -1);
        v->m_loopLength = 0;
        ASSERT_EQ(v->Update(100), kSndLibOk);
        EXPECT_EQ(v->m_position, 44100u);
        EXPECT_FALSE(v->m_voiceFlags & kSndLibVoicePlaying);
    }
}

TEST(SndLibEmulatedChannel, HeadUnitFollowsTheGroup) {
    EmulatedRig rig;
    SndLibEmulatedChannel* v = rig.Voice(1);
    SndLibDsp* head = nullptr;
    ASSERT_EQ(v->GetDspHead(&head), kSndLibOk);
    // The head unit is a member of the voice, not a separate allocation, so a pointer to it is
    // good only as long as the voice.
    ASSERT_EQ(head, &v->m_headObject);
    EXPECT_STREQ(head->m_description.name, "EmulatedChannel DSPHead Unit");
    EXPECT_EQ(head->m_description.version, 0x10100u);
    EXPECT_EQ(head->m_description.category, 0);
    EXPECT_EQ(head->m_description.reserved0, 5u);
    EXPECT_EQ(head->m_system, rig.t.system);
    // With the software mixer the frequency range reaches below zero, which backward play needs;
    // without the mixer the lowest value is 100.
    EXPECT_EQ(v->m_minFrequency, -v->m_maxFrequency);
    bool isVirtual = false;
    EXPECT_EQ(v->IsVirtual(&isVirtual), kSndLibOk);
    EXPECT_TRUE(isVirtual);
    EXPECT_EQ(v->IsVirtual(nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(v->GetDspHead(nullptr), kSndLibErrInvalidParam);

    SndLibDsp* master = rig.t.system->m_masterChannelGroup->m_input;
    v->m_owner = rig.owner;
    // SetupSound links the head to the input of the owner's group, here the master group.
    ASSERT_EQ(v->SetupSound(rig.sound.sound), kSndLibOk);
    rig.Run();
    EXPECT_TRUE(rig.Feeds(head, master));

    SndLibChannelGroup* group = nullptr;
    ASSERT_EQ(rig.t.system->CreateChannelGroup("fx", &group), kSndLibOk);
    // MoveGroup cuts the link to the first group's input and makes one to the second's. Given the
    // same group twice it must keep the existing link.
    ASSERT_EQ(v->MoveGroup(rig.t.system->m_masterChannelGroup, group), kSndLibOk);
    rig.Run();
    EXPECT_FALSE(rig.Feeds(head, master));
    EXPECT_TRUE(rig.Feeds(head, group->m_input));
    ASSERT_EQ(v->MoveGroup(group, group), kSndLibOk);  // same group: nothing
    rig.Run();
    EXPECT_TRUE(rig.Feeds(head, group->m_input));

    // A new play leaves every old tie.
    rig.owner->m_group = rig.t.system->m_masterChannelGroup;
    ASSERT_EQ(v->SetupSound(rig.sound.sound), kSndLibOk);
    rig.Run();
    EXPECT_FALSE(rig.Feeds(head, group->m_input));
    EXPECT_TRUE(rig.Feeds(head, master));

    // These marks are set by hand so that their removal shows. Stop must unlink the head, clear
    // active and computed, set finished, zero the byte and leave the voice with just the stopped
    // flag.
    head->m_flags |= kSndLibDspActive | kSndLibDspComputed;
    head->m_finishedByte = 1;
    v->m_voiceFlags = kSndLibVoicePlaying;
    ASSERT_EQ(v->Stop(), kSndLibOk);
    rig.Run();
    EXPECT_FALSE(rig.Feeds(head, master));
    EXPECT_EQ(head->m_flags & (kSndLibDspActive | kSndLibDspComputed | kSndLibDspFinished),
              uint32_t(kSndLibDspFinished));
    EXPECT_EQ(head->m_finishedByte, 0);
    EXPECT_EQ(v->m_voiceFlags, kSndLibVoiceStopped);

    // After Close the request for the head still succeeds but yields null, so callers have to
    // check the pointer as well as the result.
    ASSERT_EQ(v->Close(), kSndLibOk);
    EXPECT_EQ(v->GetDspHead(&head), kSndLibOk);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(group->Release(), kSndLibOk);
}

SndLibSound* g_finished = nullptr;

TEST(SndLibEmulatedChannel, StopMarksAStreamFinished) {
    struct Stream : SndLibSound {
        bool IsStream() const override { return true; }
    };
    EmulatedRig rig;
    const SndLibStreamFinishedFn previous =
        SndLibRealChannelSetStreamFinished([](SndLibSound* s) { g_finished = s; });
    Stream* stream = SndLibNew<Stream>(__FILE__, __LINE__);
    SndLibEmulatedChannel* v = rig.Playing(kSndLibModeLoopOff);
    g_finished = nullptr;
    // The finished hook runs for a voice that is still playing and whose sound says it is a
    // stream; the three stops here change one condition at a time.
    ASSERT_EQ(v->Stop(), kSndLibOk);
    EXPECT_EQ(g_finished, nullptr);  // not a stream
    v = rig.Playing(kSndLibModeLoopOff);
    v->m_sound = stream;
    ASSERT_EQ(v->Stop(), kSndLibOk);
    EXPECT_EQ(g_finished, stream);
    g_finished = nullptr;
    ASSERT_EQ(v->Stop(), kSndLibOk);  // stopped already: the sound is not asked
    EXPECT_EQ(g_finished, nullptr);
    SndLibRealChannelSetStreamFinished(previous);
    // The stream is freed by hand, so the voice lets go of it first; otherwise the voice would
    // hold a dangling pointer while the rig is torn down.
    v->m_sound = nullptr;
    stream->Release(true);
}

// Without the mixer the voice has no head unit. GetDspHead overwrites the non-null pointer with
// null, while SetupSound and MoveGroup have nothing to link and must still succeed.
TEST(SndLibEmulatedChannel, WithoutTheSoftwareMixerThereIsNoHead) {
    EmulatedRig rig(kSndLibInitNoSoftwareMixer);
    SndLibEmulatedChannel* v = rig.Voice();
    SndLibDsp* head = reinterpret_cast<SndLibDsp*>(v);
    ASSERT_EQ(v->GetDspHead(&head), kSndLibOk);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(v->m_minFrequency, 100.0f);
    v->m_owner = rig.owner;
    EXPECT_EQ(v->SetupSound(rig.sound.sound), kSndLibOk);
    EXPECT_TRUE(v->m_flags & kSndLibPoolInUse);
    EXPECT_EQ(v->MoveGroup(nullptr, rig.t.system->m_masterChannelGroup), kSndLibOk);
    // It still keeps time.
    v = rig.Playing(kSndLibModeLoopOff);
    v->Update(100);
    EXPECT_EQ(v->m_position, 4410u);
}

}  // namespace
}  // namespace SndLibRealChannelTest
