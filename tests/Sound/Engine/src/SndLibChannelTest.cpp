/*
 * Plays sounds on a test system whose software voices are fakes and checks what its channels do,
 * from taking a slot to following a replaced subsound. Rig has the system create FakeVoice
 * objects, starts sounds through SndLibSystemPlayOnChannel, and finds the channel again from the
 * index in its handle; the voices are reached through the channel and show what it told them.
 * Tests move time on by calling Update with a number of milliseconds. Many then read channel
 * fields directly, so they depend on the engine's internal layout as well as on its results.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibChannelTest {
namespace {

// A software voice that records what the channel tells it and plays until
// the test ends it.
struct FakeVoice : SndLibRealChannel {
    SndLibResult SetVolume(float v) override {
        volume = v;
        return kSndLibOk;
    }
    SndLibResult SetPan(float p, float) override {
        pan = p;
        return kSndLibOk;
    }
    SndLibResult Start() override {
        ++starts;
        return kSndLibOk;
    }
    // Without a head the base class answers, which makes the channel report that it needs a
    // software voice; a test sets head to turn DSP access on.
    SndLibResult GetDspHead(SndLibDsp** unit) override {
        if (!head)
            return SndLibRealChannel::GetDspHead(unit);
        *unit = head;
        return kSndLibOk;
    }
    // Clears the playing bit alone, so the voice has ended although nobody stopped the channel.
    void End() { m_voiceFlags &= uint8_t(~kSndLibVoicePlaying); }
    SndLibDsp* head = nullptr;
    // -1 here and -9 for pan are values no test sends, so a check cannot pass on a voice that was
    // never told anything.
    float volume = -1.0f;
    float pan = -9.0f;
    int starts = 0;
};
// The size of one voice and a function that constructs it in memory of that size, which the caller
// supplies.
const SndLibChannelKind kFakeVoices = {sizeof(FakeVoice),
                                       [](void* m) -> SndLibPoolChannel* { return new (m) FakeVoice(); }};

// A sound of one second at 44100 Hz the test owns.
struct TestSound {
    SndLibSound* sound = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    explicit TestSound(float volume = 1.0f, uint32_t mode = kSndLibModeLoopOff | kSndLibMode2d | kSndLibModeSoftware,
                       uint32_t length = 44100) {
        sound->m_length = sound->m_loopLength = length;
        sound->m_format = kSndLibFormatPcm16;
        sound->m_defaultFrequency = 44100.0f;
        sound->m_defaultVolume = volume;
        sound->m_mode = mode;
    }
    // The sound outlives the Rig and with it the sound groups, so the group pointer is cleared and
    // the node unlinked before Release could make use of them.
    ~TestSound() {
        sound->m_soundGroup = nullptr;
        sound->m_groupNode.Remove();
        sound->Release(true);
    }
};

// A test system whose software output has `software` fake voices. Sounds
// declared before it outlive its channels.
struct Rig {
    sndlibtest::TestSystem t;
    explicit Rig(int32_t software, int32_t channels = 8, uint32_t flags = 0, uint32_t speakerMode = 0) {
        if (speakerMode)
            t.system->SetSpeakerMode(speakerMode);
        // The voice count and the speaker mode are set before Init, which builds the output from
        // them.
        t.system->SetSoftwareChannels(software);
        // The kind is swapped only around Init, so this output creates fake voices and later
        // systems get the previous kind again.
        const SndLibChannelKind* previous = SndLibOutputSoftwareSetChannelKind(&kFakeVoices);
        EXPECT_EQ(t.Init(channels, flags), kSndLibOk);
        SndLibOutputSoftwareSetChannelKind(previous);
        EXPECT_EQ(t.Update(0), kSndLibOk);  // the first update only starts the clock
    }
    // The system's play behind the public operation (the harness's systems
    // are not in the public list, so handles are resolved here by index).
    SndLibChannelHandle Play(const TestSound& s, bool paused = false, SndLibResult want = kSndLibOk) {
        // Starts as a junk value, so a caller that expects 0 after a failed play knows the call
        // wrote it.
        SndLibChannelHandle h = 0x1234;
        EXPECT_EQ(SndLibSystemPlayOnChannel(t.system, -1, s.sound, paused, nullptr, &h), want);
        return h;
    }
    // Uses the index bits alone and ignores the reuse count, so a stale handle still leads to its
    // slot. Tests rely on this to look at a channel after it has stopped.
    SndLibChannel* Channel(SndLibChannelHandle h) {
        const uint32_t index = (h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask;
        EXPECT_LT(int32_t(index), t.system->m_channelCount);
        return &t.system->m_channels[index];
    }
    // Valid only while the channel sits on a software voice, because an emulated voice is not a
    // FakeVoice.
    FakeVoice* Voice(SndLibChannelHandle h, int i = 0) { return static_cast<FakeVoice*>(Channel(h)->m_real[i]); }
    bool Virtual(SndLibChannelHandle h) {
        bool v = false;
        EXPECT_EQ(Channel(h)->IsVirtual(&v), kSndLibOk);
        return v;
    }
    // Expects success from the channel, so it suits only one that has not been stopped; a stopped
    // channel answers with an error.
    bool Playing(SndLibChannelHandle h) {
        bool p = false;
        EXPECT_EQ(Channel(h)->IsPlaying(&p), kSndLibOk);
        return p;
    }
};

TEST(SndLibChannelTake, PrioritiesStealingAndHandles) {
    TestSound loud(1.0f), quiet(0.5f), silent(0.0f);
    Rig rig(8, 2);
    const SndLibChannelHandle a = rig.Play(loud);
    const SndLibChannelHandle b = rig.Play(quiet);
    EXPECT_EQ(rig.Channel(a)->m_sortKey, 128128);
    // The key rises by 1000 times the missing volume: 0.5 adds 500 to 128128, and volume 0 adds
    // 1000, giving 129128. A smaller key is more important and stands nearer the front of the
    // list.
    EXPECT_EQ(rig.Channel(b)->m_sortKey, 128628);
    ASSERT_EQ(rig.Channel(b)->SetVolume(0.0f, false), kSndLibOk);
    EXPECT_EQ(rig.Channel(b)->m_sortKey, 129128);
    EXPECT_EQ(rig.t.system->m_priorityChannels.next, &rig.Channel(a)->m_priorityNode);

    // Every channel busy: the greatest key gives its channel up.
    const SndLibChannelHandle c = rig.Play(silent);
    // Same slot but a new handle, since the reuse count has moved on. The new sound is silent as
    // well, so it takes the slot although it is no louder than the one it replaces.
    EXPECT_EQ((c >> 16) & 0xFFF, (b >> 16) & 0xFFF);
    EXPECT_NE(c, b);
    EXPECT_TRUE(rig.Playing(a));
    // The stolen channel is taken off its old sound's count and added to the new one's.
    EXPECT_EQ(quiet.sound->m_playingChannels.load(), 0);
    EXPECT_EQ(silent.sound->m_playingChannels.load(), 1);

    // A stop frees the slot for the next play, one reuse count on.
    ASSERT_EQ(rig.Channel(a)->Stop(), kSndLibOk);
    EXPECT_EQ(rig.Channel(a)->m_handle, SndLibHandleNextReuse(a));
    EXPECT_EQ(rig.Channel(a)->m_sortKey, -1);
    const SndLibChannelHandle d = rig.Play(loud);
    // The stop moved the reuse count on once and this play once more, so the handle is two steps
    // past a.
    EXPECT_EQ(d, SndLibHandleNextReuse(SndLibHandleNextReuse(a)));
}

TEST(SndLibChannelTake, NothingToTakeGivesTen) {
    TestSound s;
    Rig rig(8, 1);
    // A channel started paused is still being set up: not on the priority list.
    const SndLibChannelHandle a = rig.Play(s, true);
    EXPECT_EQ(rig.t.system->m_priorityChannels.Empty(), true);
    // The only channel is missing from the priority list, so there is none to steal, and the play
    // returns handle 0.
    EXPECT_EQ(rig.Play(s, false, kSndLibErrChannelAlloc), 0u);
    // The first unpause finishes the set-up.
    ASSERT_EQ(rig.Channel(a)->SetPaused(false), kSndLibOk);
    EXPECT_EQ(rig.Channel(a)->m_flags & kSndLibChannelSettingUp, 0u);
    EXPECT_FALSE(rig.t.system->m_priorityChannels.Empty());
    // The channel is on the list now, so a new play may steal it.
    EXPECT_NE(rig.Play(s), 0u);
}

TEST(SndLibChannelLevels, SpeakerLevelsPanAndDelayChecks) {
    TestSound mono;
    TestSound stereo;
    // Two channels spread over two voices, as the check of m_realCount below confirms.
    stereo.sound->m_channels = 2;
    stereo.sound->m_sampleCount = 2;
    Rig rig(8, 4, 0, 3);
    const SndLibChannelHandle h = rig.Play(mono);
    SndLibChannel* c = rig.Channel(h);
    // The stride of the level matrix: the level for a row and an input is at row * inputs + input.
    const int32_t inputs = rig.t.system->m_maxInputChannels;
    const float levels[8] = {0.25f, 0.5f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        int32_t speaker;
        const float* levels;
        int32_t count;
        SndLibResult want;
        int32_t row;  // where the levels land, -1 for nowhere
    };
    // In this speaker mode, speakers 4 and 5 land in rows 2 and 3, so a speaker number is not
    // always its row. Speaker 2 does not exist in the mode and gets its own error, while 9 is no
    // speaker number at all. The level 2.0 is stored as 1.0.
    const Case cases[] = {
        {4, levels, 3, kSndLibOk, 2},
        {5, levels, 3, kSndLibOk, 3},
        {1, levels, 3, kSndLibOk, 1},
        {2, levels, 3, kSndLibErrInvalidSpeaker, -1},
        {0, nullptr, 3, kSndLibErrInvalidParam, -1},
        {0, levels, inputs + 1, kSndLibErrTooManyChannels, -1},
        {9, levels, 3, kSndLibErrInvalidParam, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "speaker " << k.speaker << " count " << k.count);
        EXPECT_EQ(c->SetSpeakerLevels(k.speaker, k.levels, k.count, true), k.want);
        if (k.row < 0)
            continue;
        ASSERT_NE(c->m_levels, nullptr);
        EXPECT_EQ(c->m_levels[k.row * inputs + 0], 0.25f);
        EXPECT_EQ(c->m_levels[k.row * inputs + 2], 1.0f);  // clamped
        float back[3] = {};
        EXPECT_EQ(c->GetSpeakerLevels(k.speaker, back, 3), kSndLibOk);
        EXPECT_EQ(back[1], 0.5f);
    }
    // Reading more than a row holds is refused, not read past it.
    std::vector<float> many(size_t(inputs) + 4, -1.0f);
    EXPECT_EQ(c->GetSpeakerLevels(0, many.data(), inputs + 4), kSndLibErrTooManyChannels);
    EXPECT_EQ(c->GetSpeakerLevels(0, many.data(), 0), kSndLibErrInvalidParam);

    EXPECT_EQ(c->SetDelay(3, 0, 0), kSndLibErrInvalidParam);
    EXPECT_EQ(c->SetDelay(1, 1, 2), kSndLibOk);
    // Delay type 1 takes the two halves of a 64-bit start time, high word first: 1 and 2 become
    // 4294967298.
    EXPECT_EQ(c->m_dspStart, (uint64_t(1) << 32) | 2u);

    // A two-channel sound on two voices pans them fully apart.
    const SndLibChannelHandle s = rig.Play(stereo);
    ASSERT_EQ(rig.Channel(s)->m_realCount, 2);
    // The 0.3 is not passed on here: the first voice goes to -1 and the second to 1. The one-voice
    // channel below does receive it.
    ASSERT_EQ(rig.Channel(s)->SetPan(0.3f, true), kSndLibOk);
    EXPECT_EQ(rig.Voice(s, 0)->pan, -1.0f);
    EXPECT_EQ(rig.Voice(s, 1)->pan, 1.0f);
    EXPECT_EQ(rig.Channel(h)->SetPan(0.3f, true), kSndLibOk);
    EXPECT_EQ(rig.Voice(h)->pan, 0.3f);
}

TEST(SndLibChannelLevels, LoopPointsAndModeReachTheVoices) {
    TestSound s(1.0f, kSndLibModeLoopOff | kSndLibMode2d | kSndLibModeSoftware, 1000);
    Rig rig(8, 2);
    const SndLibChannelHandle h = rig.Play(s);
    SndLibChannel* c = rig.Channel(h);
    struct Case {
        uint32_t start, startUnit, end, endUnit;
        SndLibResult want;
        uint32_t loopStart, loopLength;
    };
    // The end point is included, so 100 to 199 is 100 samples. 200 bytes are sample 100 at two
    // bytes each, which gives 101, and 10 ms are sample 441, which gives 442. The cases run on one
    // channel in this order: the refused ones must leave 0 and 442 from the last accepted case.
    const Case cases[] = {
        {100, kSndLibTimePcm, 199, kSndLibTimePcm, kSndLibOk, 100, 100},
        {0, kSndLibTimePcmBytes, 200, kSndLibTimePcmBytes, kSndLibOk, 0, 101},  // 16-bit mono
        {0, kSndLibTimeMs, 10, kSndLibTimeMs, kSndLibOk, 0, 442},
        {200, kSndLibTimePcm, 200, kSndLibTimePcm, kSndLibErrInvalidParam, 0, 442},
        {900, kSndLibTimePcm, 1100, kSndLibTimePcm, kSndLibErrInvalidParam, 0, 442},  // past the sound
        {0, kSndLibTimeRawBytes, 10, kSndLibTimePcm, kSndLibErrFormat, 0, 442},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start << ".." << k.end);
        EXPECT_EQ(c->SetLoopPoints(k.start, k.startUnit, k.end, k.endUnit), k.want);
        EXPECT_EQ(rig.Voice(h)->m_loopStart, k.loopStart);
        EXPECT_EQ(rig.Voice(h)->m_loopLength, k.loopLength);
    }
    // 2D to 3D and back: a 3D channel takes no pan; back in 2D the pan applies again.
    ASSERT_EQ(c->SetPan(-0.5f, true), kSndLibOk);
    ASSERT_EQ(c->SetMode(kSndLibModeThreeD), kSndLibOk);
    EXPECT_TRUE(c->Is3d());
    // A marker: if the pan below reached the voice while the channel is 3D, this value would
    // change.
    rig.Voice(h)->pan = 9.0f;
    ASSERT_EQ(c->SetPan(0.25f, true), kSndLibOk);
    EXPECT_EQ(rig.Voice(h)->pan, 9.0f);
    // The 0.25 was stored while the channel was 3D, so the return to 2D sends that value and not
    // the older -0.5.
    ASSERT_EQ(c->SetMode(kSndLibMode2d), kSndLibOk);
    EXPECT_FALSE(c->Is3d());
    EXPECT_EQ(rig.Voice(h)->pan, 0.25f);
    int32_t index = -1;
    EXPECT_EQ(c->GetIndex(&index), kSndLibOk);
    EXPECT_EQ(uint32_t(index), (h >> 16) & 0xFFF);
    SndLibSound* current = nullptr;
    EXPECT_EQ(c->GetCurrentSound(&current), kSndLibOk);
    EXPECT_EQ(current, s.sound);
}

TEST(SndLibChannelTime, EndDelayKeepsTheChannelPlaying) {
    TestSound s;
    Rig rig(8, 2);
    const SndLibChannelHandle h = rig.Play(s);
    // Type 0 sets the end delay, here 500 ms.
    ASSERT_EQ(rig.Channel(h)->SetDelay(0, 500, 0), kSndLibOk);
    ASSERT_EQ(rig.t.Update(100), kSndLibOk);
    EXPECT_EQ(s.sound->m_playingChannels.load(), 1);
    rig.Voice(h)->End();
    // Four updates of 100 ms use up 400 of the 500 ms, so the channel still counts as playing
    // although its voice has ended. The fifth update completes the delay and stops it.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(rig.t.Update(100), kSndLibOk);
        EXPECT_TRUE(rig.Playing(h)) << "after " << (i + 1) * 100 << " ms";
    }
    ASSERT_EQ(rig.t.Update(100), kSndLibOk);
    bool playing = true;
    // Called directly and not through Playing, because the stopped channel returns an error; the
    // out value must still be set to false.
    EXPECT_EQ(rig.Channel(h)->IsPlaying(&playing), kSndLibErrChannelStolen);  // stopped since
    EXPECT_FALSE(playing);
    EXPECT_EQ(s.sound->m_playingChannels.load(), 0);
}

TEST(SndLibChannelVirtual, LeastImportantWaitsOnAnEmulatedVoice) {
    TestSound loud(1.0f), middle(0.8f), quiet(0.3f);
    // Two software voices for three sounds, so the one with the lowest volume has to go without.
    Rig rig(2, 8);
    const SndLibChannelHandle a = rig.Play(loud);
    const SndLibChannelHandle b = rig.Play(middle);
    const SndLibChannelHandle c = rig.Play(quiet);
    EXPECT_FALSE(rig.Virtual(a));
    EXPECT_FALSE(rig.Virtual(b));
    EXPECT_TRUE(rig.Virtual(c));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.t.Update(100), kSndLibOk);
    uint32_t reached = 0;
    ASSERT_EQ(rig.Channel(c)->GetPosition(&reached, kSndLibTimePcm), kSndLibOk);
    EXPECT_EQ(reached, 3u * 4410u);  // the emulated voice kept time

    std::vector<intptr_t> moves;
    ASSERT_EQ(rig.Channel(c)->SetCallback(
                  1,
                  [](SndLibChannelHandle, int32_t kind, void* user, intptr_t isVirtual, intptr_t) {
                      EXPECT_EQ(kind, 1);
                      // Callback kind 1 reports a change between virtual and real; its value is 0
                      // when the channel becomes real.
                      static_cast<std::vector<intptr_t>*>(user)->push_back(isVirtual);
                      return kSndLibOk;
                  },
                  &moves),
              kSndLibOk);
    ASSERT_EQ(rig.Channel(a)->Stop(), kSndLibOk);
    // An update of 0 ms lets the channel move to the freed voice without moving time on, so the
    // position can be compared exactly.
    ASSERT_EQ(rig.t.Update(0), kSndLibOk);
    EXPECT_FALSE(rig.Virtual(c));
    EXPECT_EQ(moves, std::vector<intptr_t>{0});
    uint32_t resumed = 0;
    ASSERT_EQ(rig.Channel(c)->GetPosition(&resumed, kSndLibTimePcm), kSndLibOk);
    EXPECT_EQ(resumed, reached);
    // The new voice had never heard of this channel, so the move must hand it the volume again.
    EXPECT_EQ(rig.Voice(c)->volume, 0.3f);
    // Changing voices is not a second play, so the count stays at 1.
    EXPECT_EQ(quiet.sound->m_playingChannels.load(), 1);
    EXPECT_TRUE(rig.Playing(b));
}

TEST(SndLibChannelDsp, AddedUnitSitsBetweenTheHeadAndItsInput) {
    TestSound s;
    Rig rig(2, 8);
    SndLibSystem* sys = rig.t.system;
    std::vector<SndLibDsp*> units;
    // Remembers each unit it creates, so the end of the test can release them all.
    auto unit = [&](const char* name) {
        SndLibDspDescription d = {};
        std::snprintf(d.name, sizeof d.name, "%s", name);
        SndLibDsp* u = nullptr;
        EXPECT_EQ(sys->CreateDsp(&d, &u), kSndLibOk);
        units.push_back(u);
        return u;
    };
    SndLibDsp *head = unit("head"), *source = unit("source"), *fx = unit("fx"), *elsewhere = unit("elsewhere");
    SndLibDsp *twoInputs = unit("two"), *channelUnit = unit("wavetable");
    channelUnit->m_description.category = kSndLibDspWavetable;
    ASSERT_EQ(head->AddInput(source, nullptr), kSndLibOk);
    // Gives fx an output elsewhere, which adding it to the channel must take away.
    ASSERT_EQ(elsewhere->AddInput(fx, nullptr), kSndLibOk);
    ASSERT_EQ(twoInputs->AddInput(unit("a"), nullptr), kSndLibOk);
    ASSERT_EQ(twoInputs->AddInput(unit("b"), nullptr), kSndLibOk);
    // Runs the pending DSP commands, so that the connections stand before the channel or the
    // checks look at them. The same is done after each later change.
    ASSERT_EQ(SndLibSystemRunDspCommands(sys, true), kSndLibOk);

    const SndLibChannelHandle h = rig.Play(s);
    SndLibChannel* c = rig.Channel(h);
    SndLibDsp* got = nullptr;
    // Without a head of its own the voice is not a software one.
    EXPECT_EQ(c->GetDspHead(&got), kSndLibErrNeedsSoftware);
    EXPECT_EQ(c->AddDsp(fx), kSndLibErrNeedsSoftware);
    rig.Voice(h)->head = head;

    struct Case {
        SndLibDsp* unit;
        SndLibResult want;
    };
    // A missing unit, a unit with two inputs and a wavetable unit are each refused with their own
    // error, and a refusal must not set the added flag.
    for (const Case& k : {Case{nullptr, kSndLibErrInvalidParam}, Case{twoInputs, kSndLibErrDspInputs},
                          Case{channelUnit, kSndLibErrDspConnection}}) {
        EXPECT_EQ(c->AddDsp(k.unit), k.want);
        EXPECT_FALSE(c->m_flags & kSndLibChannelDspAdded);
    }
    // The chain goes from head fed by source to head fed by fx fed by source, so head still has
    // exactly one input.
    ASSERT_EQ(c->AddDsp(fx), kSndLibOk);
    ASSERT_EQ(SndLibSystemRunDspCommands(sys, true), kSndLibOk);
    EXPECT_TRUE(c->m_flags & kSndLibChannelDspAdded);
    EXPECT_TRUE(fx->m_flags & kSndLibDspActive);
    int count = -1;
    SndLibDsp* input = nullptr;
    ASSERT_EQ(head->GetInputCount(&count, true), kSndLibOk);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(head->GetInput(0, &input, nullptr, true), kSndLibOk);
    EXPECT_EQ(input, fx);
    ASSERT_EQ(fx->GetInput(0, &input, nullptr, true), kSndLibOk);
    EXPECT_EQ(input, source);
    ASSERT_EQ(fx->GetOutputCount(&count, true), kSndLibOk);
    EXPECT_EQ(count, 1);  // its old output is gone
    ASSERT_EQ(elsewhere->GetInputCount(&count, true), kSndLibOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(c->AddedDsp(), fx);
    ASSERT_EQ(c->GetDspHead(&got), kSndLibOk);
    EXPECT_EQ(got, head);
    // Starts non-null, so the null must have been written by the call.
    got = fx;
    ASSERT_EQ(c->GetDsp(&got), kSndLibOk);
    EXPECT_EQ(got, nullptr);  // it plays a sound

    // A move to another voice takes the added unit along to its head; the
    // old head gets its input back.
    SndLibDsp *headB = unit("head b"), *sourceB = unit("source b");
    ASSERT_EQ(headB->AddInput(sourceB, nullptr), kSndLibOk);
    SndLibPoolChannel* got2[1] = {};
    int32_t n = 0;
    // Takes a voice straight from the output, as the target of the move. It is a FakeVoice because
    // Rig installed that kind before Init.
    ASSERT_EQ(sys->m_softwareOutput->GetChannels(0, got2, 1, &n, true), kSndLibOk);
    auto* voiceB = static_cast<FakeVoice*>(got2[0]);
    voiceB->head = headB;
    SndLibRealChannel* to = voiceB;
    ASSERT_EQ(c->MoveTo(&to, 1), kSndLibOk);
    ASSERT_EQ(SndLibSystemRunDspCommands(sys, true), kSndLibOk);
    EXPECT_TRUE(c->m_flags & kSndLibChannelDspAdded);
    ASSERT_EQ(headB->GetInput(0, &input, nullptr, true), kSndLibOk);
    EXPECT_EQ(input, fx);
    ASSERT_EQ(fx->GetInput(0, &input, nullptr, true), kSndLibOk);
    EXPECT_EQ(input, sourceB);
    ASSERT_EQ(head->GetInput(0, &input, nullptr, true), kSndLibOk);
    EXPECT_EQ(input, source);

    // The stop drops the added unit from the channel, and from then on the channel refuses DSP
    // calls as an invalid handle.
    ASSERT_EQ(c->Stop(), kSndLibOk);
    EXPECT_FALSE(c->m_flags & kSndLibChannelDspAdded);
    EXPECT_EQ(c->GetDsp(&got), kSndLibErrInvalidHandle);
    EXPECT_EQ(c->AddDsp(fx), kSndLibErrInvalidHandle);
    for (SndLibDsp* u : units)
        EXPECT_EQ(u->Release(true), kSndLibOk);
}

TEST(SndLibChannelVirtual, InaudibleStaysVirtualUnderTheAudibilityFlag) {
    TestSound audible(1.0f), inaudible(0.0f);
    Rig rig(2, 8, kSndLibInitVirtualAudibility);
    const SndLibChannelHandle h = rig.Play(inaudible);
    // Two software voices are free at this point, so the channel is virtual because of its volume
    // and not for want of a voice.
    EXPECT_TRUE(rig.Virtual(h));
    EXPECT_NE(rig.Channel(h)->m_flags & kSndLibChannelQuiet, 0u);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.t.Update(50), kSndLibOk);
    EXPECT_TRUE(rig.Virtual(h));
    // Both software voices stay free for audible plays.
    EXPECT_FALSE(rig.Virtual(rig.Play(audible)));
    // With only two software voices, both of these plays can be real only if the silent channel
    // holds neither.
    EXPECT_FALSE(rig.Virtual(rig.Play(audible)));
}

TEST(SndLibChannelGroups, ChannelGroupValuesReachTheVoices) {
    TestSound s;
    Rig rig(8, 4);
    SndLibChannelGroup* parent = nullptr;
    SndLibChannelGroup* child = nullptr;
    ASSERT_EQ(rig.t.system->CreateChannelGroup("parent", &parent), kSndLibOk);
    ASSERT_EQ(rig.t.system->CreateChannelGroup("child", &child), kSndLibOk);
    ASSERT_EQ(parent->AddGroup(child), kSndLibOk);
    const SndLibChannelHandle h = rig.Play(s);
    // Moves the channel from its first group to the child, so that the parent's values have to
    // pass through a group in between.
    ASSERT_EQ(rig.Channel(h)->SetChannelGroup(child, true), kSndLibOk);
    EXPECT_EQ(rig.Channel(h)->m_group, child);

    ASSERT_EQ(parent->SetVolume(0.5f), kSndLibOk);
    EXPECT_FLOAT_EQ(rig.Voice(h)->volume, 0.5f);
    ASSERT_EQ(parent->SetMute(true, true), kSndLibOk);
    // A mute reaches the voice as volume 0 while the groups keep their own volumes, so the unmute
    // brings back 0.5.
    EXPECT_EQ(rig.Voice(h)->volume, 0.0f);
    ASSERT_EQ(parent->SetMute(false, true), kSndLibOk);
    EXPECT_FLOAT_EQ(rig.Voice(h)->volume, 0.5f);
    ASSERT_EQ(parent->SetPaused(true, true), kSndLibOk);
    bool paused = false;
    EXPECT_EQ(rig.Voice(h)->GetPaused(&paused), kSndLibOk);
    EXPECT_TRUE(paused);

    // A stop hands the channel back to the master group.
    ASSERT_EQ(rig.Channel(h)->Stop(), kSndLibOk);
    // Finds the slot from the old handle's index bits, since the stop has made that handle stale.
    EXPECT_EQ(rig.t.system->m_channels[(h >> 16) & 0xFFF].m_group, rig.t.system->m_masterChannelGroup);
}

TEST(SndLibChannelGroups, SoundGroupFadesItsChannelsOverTheLimit) {
    TestSound first(1.0f), second(0.9f), third(0.5f);
    Rig rig(8, 8);
    SndLibSoundGroup* g = nullptr;
    ASSERT_EQ(rig.t.system->CreateSoundGroup("limited", &g), kSndLibOk);
    // These sounds are not attached to the system, so membership is set up by hand: the pointer to
    // the group and the link in its list are both needed.
    for (TestSound* s : {&first, &second, &third}) {
        s->sound->m_soundGroup = g;
        g->AddSound(&s->sound->m_groupNode);
    }
    const SndLibChannelHandle a = rig.Play(first);
    rig.Play(second);
    const SndLibChannelHandle c = rig.Play(third);
    int32_t playing = 0;
    ASSERT_EQ(g->GetNumPlaying(&playing), kSndLibOk);
    EXPECT_EQ(playing, 3);

    // With two allowed, the third sound has the lowest volume and is the one to fade. At one
    // second for a full fade, 100 ms take off 0.1, so the fade is 0.9 and the volume 0.45.
    g->m_maxAudible = 2;
    g->m_maxAudibleBehavior = kSndLibMaxAudibleMute;
    g->m_muteFadeSeconds = 1.0f;
    ASSERT_EQ(rig.t.Update(100), kSndLibOk);
    EXPECT_FLOAT_EQ(rig.Channel(c)->m_fade, 0.9f);
    EXPECT_FLOAT_EQ(rig.Voice(c)->volume, 0.5f * 0.9f);
    EXPECT_EQ(rig.Channel(a)->m_fade, 1.0f);
    // Ten more steps are more than the 0.9 left to fade, so the value must stop at exactly 0.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(rig.t.Update(100), kSndLibOk);
    EXPECT_EQ(rig.Channel(c)->m_fade, 0.0f);
    EXPECT_EQ(rig.Voice(c)->volume, 0.0f);

    // One of the first two stops: the third fades back in.
    ASSERT_EQ(rig.Channel(a)->Stop(), kSndLibOk);
    ASSERT_EQ(rig.t.Update(250), kSndLibOk);
    // The group is back within its limit, so the fade climbs by 250 ms out of one second.
    EXPECT_FLOAT_EQ(rig.Channel(c)->m_fade, 0.25f);

    // A full group in mute mode starts new plays silent.
    const SndLibChannelHandle d = rig.Play(first);
    EXPECT_EQ(rig.Channel(d)->m_fade, 0.0f);
    g->m_maxAudibleBehavior = kSndLibMaxAudibleFail;
    EXPECT_EQ(rig.Play(first, false, kSndLibErrMaxAudible), 0u);
}

struct SyncLog {
    std::vector<intptr_t> fired;
};
// Sync callbacks arrive as kind 2 with the index of the point. The log comes in through the user
// pointer and must stay alive while the channel can still call back.
SndLibResult RecordSync(SndLibChannelHandle, int32_t kind, void* user, intptr_t index, intptr_t) {
    EXPECT_EQ(kind, 2);
    static_cast<SyncLog*>(user)->fired.push_back(index);
    return kSndLibOk;
}

TEST(SndLibChannelTime, SyncPointsFireOnceInPlayOrder) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t start;  // position set before the walk
        float frequency;
        uint32_t length;
        int updates;  // of 50 ms, 2205 samples each; the walk runs before the voice moves on
        std::vector<intptr_t> want;
    };
    const uint32_t loopOff = kSndLibModeLoopOff | kSndLibMode2d | kSndLibModeSoftware;
    const uint32_t loopOn = kSndLibModeLoopNormal | kSndLibMode2d | kSndLibModeSoftware;
    // With points 0, 1 and 2 at 1000, 2000 and 3000, the forward case fires at the second update,
    // when the voice is at 2205 and has passed two of them. Backwards from 3500, the voice is at
    // 1295 by the second update, so 2 and 1 fire and 0 follows at the third. In the loop of 4000,
    // five updates see 0, 2205, 410, 2615 and 820, which passes each point twice.
    const Case cases[] = {
        {"forwards", loopOff, 0, 44100.0f, 8000, 2, {0, 1}},
        {"backwards", loopOff, 3500, -44100.0f, 4000, 3, {2, 1, 0}},
        {"across the loop", loopOn, 0, 44100.0f, 4000, 5, {0, 1, 2, 0, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestSound s(1.0f, k.mode, k.length);
        for (uint32_t offset : {1000u, 2000u, 3000u})
            ASSERT_EQ(s.sound->AddSyncPoint(offset, kSndLibTimePcm, nullptr, nullptr, 0, true), kSndLibOk);
        Rig rig(0, 2);  // emulated voices keep the time
        SyncLog log;
        // Started paused, so the callback, position and direction are all in place before the
        // first walk over the points.
        const SndLibChannelHandle h = rig.Play(s, true);
        SndLibChannel* c = rig.Channel(h);
        ASSERT_EQ(c->SetCallback(2, RecordSync, &log), kSndLibOk);
        ASSERT_EQ(c->SetPosition(k.start, kSndLibTimePcm), kSndLibOk);
        ASSERT_EQ(c->SetFrequency(k.frequency), kSndLibOk);
        ASSERT_EQ(c->SetPaused(false), kSndLibOk);
        for (int i = 0; i < k.updates; ++i)
            ASSERT_EQ(rig.t.Update(50), kSndLibOk);
        EXPECT_EQ(log.fired, k.want);
        // A position change seeks without firing.
        log.fired.clear();
        uint32_t now = 0;
        ASSERT_EQ(c->GetPosition(&now, kSndLibTimePcm), kSndLibOk);
        // Lands beyond all three points in the direction of play, so treating the jump as played
        // time would fire any it skipped.
        ASSERT_EQ(c->SetPosition(k.frequency > 0 ? 3900 : 100, kSndLibTimePcm), kSndLibOk);
        ASSERT_EQ(rig.t.Update(0), kSndLibOk);
        EXPECT_TRUE(log.fired.empty());
        // The log is declared after the rig and so is destroyed first; stopping here makes sure no
        // callback reaches it from the rig's shutdown.
        ASSERT_EQ(rig.Channel(h)->Stop(), kSndLibOk);
    }
}

TEST(SndLibChannelTime, OcclusionMovesTowardItsTarget) {
    TestSound s(1.0f, kSndLibModeLoopOff | kSndLibModeThreeD | kSndLibModeSoftware);
    TestSound flat;
    Rig rig(8, 2);
    const SndLibChannelHandle h = rig.Play(s);
    SndLibChannel* c = rig.Channel(h);
    // Over 100 ms the occlusion moves 0.2 toward this target, and the direct factor is what
    // remains, 0.8.
    c->m_directTarget = 1.0f;  // what the geometry's line test would give
    ASSERT_EQ(rig.t.Update(100), kSndLibOk);
    EXPECT_FLOAT_EQ(c->m_directOcclusion, 0.2f);
    EXPECT_FLOAT_EQ(c->m_directFactor, 0.8f);
    EXPECT_EQ(c->Set3dMinMaxDistance(2.0f, 1.0f), kSndLibErrInvalidParam);
    // Four units from the listener: inverse rolloff from the update.
    const float four[3] = {0.0f, 0.0f, 4.0f};
    ASSERT_EQ(c->Set3dAttributes(four, nullptr), kSndLibOk);
    ASSERT_EQ(rig.t.Update(10), kSndLibOk);
    EXPECT_FLOAT_EQ(c->m_3d.distanceVolume, 0.25f);
    EXPECT_EQ(c->m_flags & kSndLibChannel3dChanged, 0u);
    // With a rolloff bit new distances take effect at once.
    rig.Voice(h)->m_mode |= kSndLibModeLinearRolloff;
    ASSERT_EQ(c->Set3dMinMaxDistance(2.0f, 6.0f), kSndLibOk);
    EXPECT_FLOAT_EQ(c->m_3d.distanceVolume, 0.5f);
    const SndLibChannelHandle f = rig.Play(flat);
    const float at[3] = {1, 2, 3};
    EXPECT_EQ(rig.Channel(f)->Set3dAttributes(at, nullptr), kSndLibErrNeeds3d);
    EXPECT_EQ(rig.Channel(f)->Set3dOcclusion(0.5f, 0.5f, true), kSndLibErrNeeds3d);
}

TEST(SndLibChannelTime, ReplacedSubsoundMovesPlaysPastIt) {
    // A parent of subsounds of 1000, 2000 and 3000 samples played in order.
    TestSound parent(1.0f, kSndLibModeLoopOff | kSndLibMode2d | kSndLibModeSoftware, 0);
    SndLibSound* p = parent.sound;
    // The test frees neither this array nor the subsounds still in it; they are left to the parent
    // sound.
    p->m_subsounds = static_cast<SndLibSound**>(SndLibMemAllocZero(sizeof(SndLibSound*) * 3, __FILE__, __LINE__));
    p->m_subsoundCount = 3;
    auto makeSub = [p](uint32_t length) {
        auto* sub = SndLibNew<SndLibSound>(__FILE__, __LINE__);
        sub->m_length = length;
        sub->m_format = kSndLibFormatPcm16;
        sub->m_mode = p->m_mode;
        sub->m_defaultFrequency = 44100.0f;
        return sub;
    };
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(p->SetSubsound(i, makeSub(1000u * uint32_t(i + 1))), kSndLibOk);
    const int32_t order[] = {0, 1, 2};
    ASSERT_EQ(p->SetSubsoundSentence(order, 3), kSndLibOk);
    ASSERT_EQ(p->m_length, 6000u);

    Rig rig(8, 4);
    const SndLibChannelHandle before = rig.Play(parent, true);
    const SndLibChannelHandle after = rig.Play(parent, true);
    ASSERT_EQ(rig.Channel(before)->SetPosition(500, kSndLibTimePcm), kSndLibOk);
    // The entries begin at 0, 1000 and 3000, so 3500 is 500 samples into entry 2 and position 500
    // is inside entry 0.
    ASSERT_EQ(rig.Channel(after)->SetPosition(3500, kSndLibTimePcm), kSndLibOk);
    uint32_t entry = 9;
    ASSERT_EQ(rig.Channel(after)->GetPosition(&entry, kSndLibTimeSentence), kSndLibOk);
    EXPECT_EQ(entry, 2u);
    // Entry units: the start of entry 1, then 100 samples into the current one.
    ASSERT_EQ(rig.Channel(before)->SetPosition(1, kSndLibTimeSentenceSubsound), kSndLibOk);
    EXPECT_EQ(rig.Voice(before)->m_position, 1000u);
    ASSERT_EQ(rig.Channel(before)->SetPosition(100, kSndLibTimeSentencePcm), kSndLibOk);
    EXPECT_EQ(rig.Voice(before)->m_position, 1100u);
    // Three entries make 0 to 2 valid, and entry 1 holds samples 0 to 1999, so both values are the
    // first ones out of range.
    EXPECT_EQ(rig.Channel(before)->SetPosition(3, kSndLibTimeSentenceSubsound), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.Channel(before)->SetPosition(2000, kSndLibTimeSentencePcm), kSndLibErrInvalidParam);

    SndLibSound* old = p->m_subsounds[1];
    p->m_system = rig.t.system;  // only for the replacement: the sound outlives the system
    // Entry 1 grows from 2000 to 2500 samples, so entry 2 now begins 500 later. A channel beyond
    // the replaced entry must move on by the same 500 to stay at the same sample of its subsound.
    ASSERT_EQ(p->SetSubsound(1, makeSub(2500)), kSndLibOk);
    p->m_system = nullptr;
    // Replacing a subsound does not free the old one here, so the test releases it.
    old->Release(true);
    EXPECT_EQ(p->m_length, 6500u);
    EXPECT_EQ(rig.Voice(after)->m_position, 3500u + 500u);
    EXPECT_EQ(rig.Voice(after)->m_loopLength, 6500u);
    EXPECT_EQ(rig.Voice(before)->m_position, 1100u);  // inside the replaced entry: kept
}

}  // namespace
}  // namespace SndLibChannelTest
