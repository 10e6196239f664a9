/*
 * Runs sound voices on the mute device with a clock that moves only when a test calls Update. Fake
 * cache entries supply device sounds or streams, the fixture creates and starts voices on them,
 * and the tests read the results from the voices' requests, the category entry and the SndGetStat
 * counters. In these tests counter 0 follows the voices in the play queue, 1 the loaded streams
 * that wait for their start, and 2 the script voices. Voices keep pointers to their entries, so
 * they have to be deleted first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Sound/MuteDev.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"

namespace {

// Shared by the whole process and only ever increased, so time does not run backwards from one
// test to the next.
u32 g_clock = 500000;

// A cache entry that hands out duplicates of one mute-device sound.
class FakeEntry final : public SndCacheEntry {
public:
    // 16-bit PCM at 44100 Hz. With two channels that is 176400 bytes a second, so the tests choose
    // a play time through the byte count: 1764 bytes last 10 ms.
    FakeEntry(u16 channels, u32 bytes) {
        format = PlatWaveFormat{1, channels, 44100, 44100u * 2 * channels, u16(2 * channels), 16, 0};
        base = SndGetDevice()->CreateSound(0, &format, bytes, nullptr);
    }
    // Releases the entry's own sound only; the duplicates handed out belong to the voices. It
    // needs the device, so entries must go before SndShutdown.
    ~FakeEntry() { SndGetDevice()->Release(base); }
    SndDevSound* TakeDeviceSound() override { return SndGetDevice()->DuplicateSound(base); }
    const PlatWaveFormat* Format() override { return &format; }
    // The pair keeps a balance, which lets a test see that refused and deleted voices have left
    // the entry.
    void AddVoice(CSoundImp*) override { ++voices; }
    void RemoveVoice(CSoundImp*) override { --voices; }
    float FilterLevel() override { return 0.25f; }
    void AdvanceFilter(u32 ms) override { advanced += ms; }

    PlatWaveFormat format;
    SndDevSound* base;
    int voices = 0;
    u32 advanced = 0;
};

struct SndVoiceFixture : ::testing::Test {
    // A copy of the defaults in which only the clock is replaced. As a member it stays valid until
    // TearDown takes the hooks out.
    SndHooks hooks = *SndDefaultHooks();
    // Tests change the limits in the shared default entry; TearDown writes this copy back.
    SndCategoryEntry saved = *SndCategoryDefaultEntry();
    // Entries outlive the voices that point at them.
    std::vector<std::unique_ptr<FakeEntry>> entries;
    // Each entry has its own allocation, so the returned reference stays good when the vector
    // grows for a later entry.
    FakeEntry& NewEntry(u16 channels, u32 bytes) {
        entries.push_back(std::make_unique<FakeEntry>(channels, bytes));
        return *entries.back();
    }
    // The hooks, the manual decode mode and the device choice come before SndInitialize, so the
    // sound system starts with them in place.
    void SetUp() override {
        hooks.nowMs = [] { return g_clock; };
        SndSetHooks(&hooks);
        SndDecodeSetManual(true);  // no thread: the death tests fork
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndInitialize(1);
        // A fatal failure in SetUp keeps the test body from running on some other device.
        ASSERT_EQ(SndGetDevice(), MuteDeviceGet());
        Update(0);
    }
    // Voices first, because they point at entries; then the entries, whose destructors call the
    // device; only then the shutdown that ends the device's use. The process-wide settings are put
    // back last.
    void TearDown() override {
        SndVoiceDeleteAll();
        entries.clear();
        SndShutdown();
        *SndCategoryDefaultEntry() = saved;
        SndSetDeviceChoice(SND_DEVICE_AUTO);
        SndSetHooks(nullptr);
        SndDecodeSetManual(false);
    }
    // Touches the listener, so that it is pushed (and mute sounds advance)
    // once its interval has passed.
    void Update(u32 ms) {
        // The listener is set to the values it already has, so time passes without moving
        // anything.
        g_clock += ms;
        SndVec3 at = SndGetListenerPosition(), fwd = SndGetListenerForward();
        SndSetListener(&at, &fwd);
        SndUpdate();
    }
    // Creates a voice without starting it, for tests that look at the state in between or attach a
    // handle. The voice is the caller's to delete until the sound system removes it.
    static CSoundImp* Make(FakeEntry& e, u32 flags, SndVec3 at = {0, 0, 0},
                           CSoundHandle* h = nullptr) {
        SndPlayRequest r;
        r.flags = flags;
        r.position = at;
        return SndVoiceCreate(h, &e, &r);
    }
    // What the cache does once the data is ready.
    static CSoundImp* Started(FakeEntry& e, u32 flags, SndVec3 at = {0, 0, 0}) {
        CSoundImp* v = Make(e, flags, at);
        // A voice that is refused stays with the caller, so it is deleted here. A null result thus
        // means that nothing of the attempt is left in the counters.
        if (!v->Start()) {
            delete v;
            return nullptr;
        }
        return v;
    }
};

TEST_F(SndVoiceFixture, PriorityClasses) {
    struct {
        // Flag 0x10 gives class 6 with category 0 and with 4 alike, and 0x2000 gives class 2 with
        // category 0 or 1. Without those flags the categories 0 to 4 give 0, 1, 3, 4 and 5. Flag
        // 0x400 leaves the class as it is: 0x402 answers like 2.
        u32 flags, cls;
    } const cases[] = {{0x10, 6}, {0x14, 6}, {4, 5}, {3, 4}, {2, 3}, {0x2001, 2},
                       {0x2000, 2}, {1, 1}, {0, 0}, {0x402, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(SndPriorityClass(c.flags), c.cls) << std::hex << c.flags;
}

TEST_F(SndVoiceFixture, TheFullQueueStealsOnlyALowerTop) {
    // Far above the queue's 256 places, so the category limit refuses nothing here.
    SndCategoryDefaultEntry()->limit = 1000;
    FakeEntry& e = NewEntry(2, 176400 * 10);
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(Started(e, 0x10 | SND_CAT_EFFECT), nullptr) << i;
    EXPECT_EQ(Started(e, SND_CAT_EFFECT), nullptr);  // a one-shot effect, class 1
    EXPECT_EQ(Started(e, SND_CAT_DIALOG), nullptr);  // class 5 below 6 too
    EXPECT_EQ(SndGetStat(0), 256u);
    // The two refused voices have left the entry as well.
    EXPECT_EQ(e.voices, 256);
    SndVoiceDeleteAll();
    EXPECT_EQ(e.voices, 0);
    EXPECT_EQ(SndCategoryDefaultEntry()->playing, 0u);

    // The reference taken here keeps the handle object alive when its voice is deleted, so its
    // voice pointer can still be read below.
    CSoundHandle* lowHandle = new CSoundHandle;
    lowHandle->AddRef();
    CSoundImp* low = Make(e, SND_CAT_BACKGROUND, {0, 0, 0}, lowHandle);
    ASSERT_TRUE(low->Start());
    // With the background voice these 255 fill the queue to 256.
    for (int i = 0; i < 255; ++i)
        ASSERT_NE(Started(e, 0x10 | SND_CAT_EFFECT), nullptr);
    // Class 5 is below the 255 voices of class 6, but one voice of class 0 is enough to make room.
    CSoundImp* dialog = Started(e, SND_CAT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(lowHandle->voice, nullptr);  // the class-0 voice was deleted
    // One voice out and one in: the queue is as full as before.
    EXPECT_EQ(SndGetStat(0), 256u);
    EXPECT_EQ(SndGetStat(1), 0u);
    EXPECT_EQ(SndGetStat(2), 0u);
    lowHandle->Release();
}

TEST_F(SndVoiceFixture, CategoryLimitAndStereo3d) {
    FakeEntry& stereo = NewEntry(2, 176400);
    const SndVec3 near{10, 0, 0};
    CSoundImp* v = Started(stereo, SND_FLAG_3D | SND_FLAG_MOVABLE | SND_CAT_EFFECT, near);
    ASSERT_NE(v, nullptr);
    // Starting a stereo sound strips both positional flags from its request; it plays without a
    // position even when asked for one.
    EXPECT_EQ(v->request.flags & (SND_FLAG_3D | SND_FLAG_MOVABLE), 0u);
    // Marks that this voice has been added to its category's playing count.
    EXPECT_NE(v->request.flags & SND_FLAG_COUNTED, 0u);
    // An entry that allows 8 at once whatever the headroom.
    SndCategoryEntry* entry = SndCategoryDefaultEntry();
    entry->minSounds = entry->maxSounds = entry->limit = 8;
    // Starts at 1 because the voice above already takes the first of the eight places.
    for (int i = 1; i < 8; ++i)
        ASSERT_NE(Started(stereo, SND_CAT_EFFECT), nullptr);
    EXPECT_EQ(Started(stereo, SND_CAT_EFFECT), nullptr);
    EXPECT_EQ(SndCategoryDefaultEntry()->playing, 8u);

    // Mono 3D beyond hearing does not start; within it does.
    FakeEntry& mono = NewEntry(1, 88200);
    // Room in the category again, so that the distance decides the next two starts.
    SndCategoryDefaultEntry()->limit = 100;
    EXPECT_EQ(Started(mono, SND_FLAG_3D | 1, {200000, 0, 0}), nullptr);
    CSoundImp* heard = Started(mono, SND_FLAG_3D | 1, {1000, 0, 0});
    ASSERT_NE(heard, nullptr);
    EXPECT_NE(heard->request.flags & SND_FLAG_3D, 0u);
}

TEST_F(SndVoiceFixture, FarLoopsPlayOnlyNearAndWithinTheLimit) {
    SndCategoryEntry* entry = SndCategoryDefaultEntry();
    entry->minSounds = entry->maxSounds = entry->limit = 2;
    FakeEntry& e = NewEntry(1, 44100);
    std::vector<CSoundImp*> loops;
    for (int i = 0; i < 5; ++i) {
        // A one-shot this far away is refused, but a loop is accepted and parked, since the
        // listener may still come near it. The five lie at x = 200000 to 204000, 1000 apart.
        CSoundImp* v = Started(e, SND_FLAG_3D | SND_FLAG_LOOP | 1, {200000.0f + 1000 * i, 0, 0});
        ASSERT_NE(v, nullptr);
        loops.push_back(v);
    }
    Update(200);
    // A parked loop holds no device sound and takes no place in the play queue.
    for (CSoundImp* v : loops) {
        EXPECT_TRUE(v->IsParked());
        EXPECT_EQ(v->GetDeviceSound(), nullptr);
    }
    EXPECT_EQ(SndGetStat(0), 0u);

    const SndVec3 there{203500, 0, 0}, fwd{0, 1, 0};
    SndSetListener(&there, &fwd);
    Update(200);
    // Distances 3500, 2500, 1500, 500, 500: the two at 500 play.
    EXPECT_TRUE(loops[0]->IsParked());
    EXPECT_TRUE(loops[1]->IsParked());
    EXPECT_TRUE(loops[2]->IsParked());
    EXPECT_FALSE(loops[3]->IsParked());
    EXPECT_FALSE(loops[4]->IsParked());
    EXPECT_NE(loops[3]->GetDeviceSound(), nullptr);
    // Counts the two that play; the three parked ones are alive but not in it.
    EXPECT_EQ(SndGetStat(0), 2u);
}

TEST_F(SndVoiceFixture, VolumeEnvelope) {
    FakeEntry& e = NewEntry(2, 176400 * 10);
    SndPlayRequest r;
    r.flags = SND_FLAG_VOLUME_ENV | SND_CAT_EFFECT;
    SndEnvelopePoint a, b;
    a.mb = -10000;
    a.timeMs = 0;
    b.mb = 0;
    b.timeMs = 1000;
    r.volumeEnv.points.Push(a);
    r.volumeEnv.points.Push(b);
    CSoundImp* v = SndVoiceCreate(nullptr, &e, &r);
    // The first point is applied at creation, so the voice does not start with a moment at full
    // volume.
    EXPECT_EQ(v->request.volumeOffsetMb, -10000);
    ASSERT_TRUE(v->Start());
    // Twelve steps of 40 ms make 480 ms, 48 percent of the way from -10000 to 0: -10000 + 4800 =
    // -5200.
    for (int i = 0; i < 12; ++i)
        Update(40);
    EXPECT_EQ(v->request.volumeEnv.elapsedMs, 480u);
    EXPECT_EQ(v->request.volumeOffsetMb, -5200);
    EXPECT_NE(v->request.flags & SND_FLAG_VOLUME_ENV, 0u);
    // 25 steps in all reach 1000 ms, the time of the last point. The voice keeps that point's
    // value and drops the envelope flag.
    for (int i = 0; i < 13; ++i)
        Update(40);
    EXPECT_EQ(v->request.volumeOffsetMb, 0);
    EXPECT_EQ(v->request.flags & SND_FLAG_VOLUME_ENV, 0u);
}

TEST_F(SndVoiceFixture, OneShotsOutliveTheirHandleLoopsDoNot) {
    FakeEntry& e = NewEntry(2, 176400);
    for (u32 loop : {0u, 1u}) {
        SCOPED_TRACE(loop);
        // HandleClose gives up this object through the handle, so the test does not delete it.
        auto* h = new CSoundHandle;
        HSound handle = HandleCreate(h, "HSound", SND_HSOUND_KEY, nullptr, nullptr);
        CSoundImp* v = Make(e, (loop ? SND_FLAG_LOOP : 0) | SND_CAT_EFFECT, {0, 0, 0}, h);
        ASSERT_TRUE(v->Start());
        EXPECT_EQ(SndSoundIsActive(handle), 1u);
        // The level comes from the entry's FilterLevel, which answers 0.25.
        EXPECT_FLOAT_EQ(SndSoundGetLevel(handle), 0.25f);
        // Counts are compared with the state before the close, because the one-shot of the first
        // round still plays during the second. The loop takes the count from 2 to 1.
        u32 before = SndGetStat(0);
        HandleClose(handle);
        EXPECT_EQ(SndGetStat(0), loop ? before - 1 : before);
    }
    // The one-shot ends at the end check once its sound stops.
    Update(200);
    // Six steps make 1200 ms: the 1000 ms of the sound and one more update, as the end check sees
    // a stop only on the update after it.
    Update(200);
    Update(200);
    Update(200);
    Update(200);
    Update(200);
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_TRUE(SndVoiceEndCheckEmpty());
}

TEST_F(SndVoiceFixture, EndCheckMovesTheFirstActiveVoiceToTheTail) {
    FakeEntry& shortSound = NewEntry(2, 1764);  // 10 ms
    CSoundImp* a = Started(shortSound, SND_CAT_EFFECT);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SndGetStat(0), 1u);
    // The end check runs before the listener push that advances the mute
    // sound, so the end is seen one update later.
    Update(100);
    EXPECT_EQ(SndGetStat(0), 1u);
    Update(100);
    EXPECT_EQ(SndGetStat(0), 0u);

    // Timed voices last their play time.
    SndPlayRequest r;
    // The sound itself lasts 10 ms. The voice is still there after 60 ms and gone after 120, so
    // the play time of 100 ms decides and not the sound's end.
    r.flags = SND_FLAG_TIMED | SND_CAT_EFFECT;
    r.playTimeMs = 100;
    CSoundImp* timed = SndVoiceCreate(nullptr, &shortSound, &r);
    ASSERT_TRUE(timed->Start());
    Update(60);
    EXPECT_EQ(SndGetStat(0), 1u);
    Update(60);
    EXPECT_EQ(SndGetStat(0), 0u);
}

}  // namespace

namespace {

TEST_F(SndVoiceFixture, PositionThresholdAndFocusRule) {
    FakeEntry& e = NewEntry(1, 441000);
    CSoundImp* v = Started(e, SND_FLAG_3D | SND_FLAG_MOVABLE | SND_CAT_EFFECT, {0, 0, 0});
    ASSERT_NE(v, nullptr);
    const SndVec3 small{20, 0, 0}, big{30, 0, 0};  // 24 units at quality 2
    // 20 units are below the threshold, so the stored position stays at 0. The next move is
    // measured from there, and 30 units pass.
    v->SetPosition(&small);
    EXPECT_EQ(v->request.position.x, 0.0f);
    v->SetPosition(&big);
    EXPECT_EQ(v->request.position.x, 30.0f);

    // Effect category at 0.8: -193 mB; a user volume adds to it.
    EXPECT_EQ(v->GetVolume(), -193);
    v->SetUserVolume(0.5f);
    EXPECT_EQ(v->GetVolume(), -193 - 602);
    // An inactive program is silenced to the floor of -10000 unless the global focus is set, which
    // brings back -795 while it is still inactive.
    SndSetActive(0);
    EXPECT_EQ(v->GetVolume(), -10000);
    EXPECT_EQ(v->request.volumeMb, -10000);  // recomputed on the change
    SndSetGlobalFocus(1);
    EXPECT_EQ(v->GetVolume(), -193 - 602);
    // Both switches are global, so they go back to the values the test began with.
    SndSetGlobalFocus(0);
    SndSetActive(1);
}

using SndVoiceDeathTest = SndVoiceFixture;

// The alias gives the fixture a name that ends in DeathTest, and gtest runs such suites before the
// others.
TEST_F(SndVoiceDeathTest, CountedVoiceWithAnEmptyCategoryIsFatal) {
    FakeEntry& e = NewEntry(1, 441000);
    CSoundImp* v = Started(e, SND_CAT_EFFECT);
    ASSERT_NE(v, nullptr);
    // The statement runs in a child process. Here the count and the voice stay as they were, and
    // TearDown deletes the voice in the normal way.
    EXPECT_DEATH(
        {
            SndCategoryDefaultEntry()->playing = 0;
            delete v;
        },
        "");
}

}  // namespace

namespace {

// A streamed entry whose task is ready after a number of polls.
class StreamEntry final : public SndCacheEntry {
public:
    explicit StreamEntry(bool withSound) : withSound(withSound) {}
    // A streamed voice gets its sound from PollStream, so there is nothing to take here.
    SndDevSound* TakeDeviceSound() override { return nullptr; }
    const PlatWaveFormat* Format() override { return &format; }
    void AddVoice(CSoundImp*) override {}
    void RemoveVoice(CSoundImp*) override {}
    float FilterLevel() override { return 0; }
    void AdvanceFilter(u32) override {}
    u32 IsStreamed() override { return 1; }
    void* StartStream() override { return &task; }
    // The first poll answers not ready and the second ready.
    u32 PollStream(void**, SndDevSound** sound) override {
        if (++polls < 2)
            return 0;
        *sound = withSound ? SndGetDevice()->CreateSound(0x40000000, &format, 176400, nullptr)
                           : nullptr;
        // Ready does not mean there is a sound: without one the pointer is null, and the voice
        // then marks the entry as missing.
        return 1;
    }
    // A running balance of the bytes charged for the stream; it has to be back at 0 once the voice
    // is gone.
    void AddStreamBytes(void*) override { bytes += 176400; }
    void DropStreamBytes(void*) override { bytes -= 176400; }
    void MarkMissing() override { missing = true; }
    void CloseStream(void**) override { closed = true; }

    PlatWaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
    bool withSound;
    int task = 0, polls = 0;
    i64 bytes = 0;
    bool missing = false, closed = false;
};

TEST_F(SndVoiceFixture, StreamedVoices) {
    for (bool withSound : {true, false}) {
        SCOPED_TRACE(withSound);
        // A new entry for each round, since its poll count and its closed mark must start afresh.
        // It is local, so the voice has to be deleted before the round ends.
        StreamEntry e(withSound);
        SndPlayRequest r;
        r.flags = SND_CAT_EFFECT;
        CSoundImp* v = SndVoiceCreate(nullptr, &e, &r);
        EXPECT_EQ(v->StepStream(), 0u);  // asks for the task
        EXPECT_NE(v->request.flags & SND_FLAG_STREAMED, 0u);
        EXPECT_EQ(v->StepStream(), 0u);  // not ready
        EXPECT_EQ(v->StepStream(), 1u);  // ready
        if (withSound) {
            // A loaded stream waits outside the play queue until Start moves it on.
            EXPECT_EQ(SndGetStat(1), 1u);
            EXPECT_EQ(SndGetStat(0), 0u);
            EXPECT_EQ(e.bytes, 176400);
            ASSERT_EQ(v->Start(), 1u);
            EXPECT_TRUE(SndGetDevice()->IsPlaying(v->GetDeviceSound()));
        } else {
            EXPECT_TRUE(e.missing);
            EXPECT_EQ(SndGetStat(1), 0u);
            EXPECT_EQ(v->Start(), 0u);
        }
        // Deleting the voice returns its bytes and closes the stream, with or without a sound.
        delete v;
        EXPECT_EQ(SndGetStat(1), 0u);
        EXPECT_EQ(e.bytes, 0);
        EXPECT_TRUE(e.closed);
    }
}

}  // namespace

namespace {

// The delay that each script run returns, in order. A test must list at least as many as it lets
// the script run.
std::vector<u32> g_delays;
int g_runs = 0, g_closed = 0;
// The table is filled by position. Starting returns the code pointer as the running script; a run
// sets its environment to 1 the first time and to 0 after that, then answers the next delay;
// closing is counted; the level is a fixed 0.125. The other operations do nothing.
const SndScriptOps kFakeInterpreter = {
    [](void* code, const SndVec3*, float, u32) { return code; },
    [](void*, u32* env) {
        *env = g_runs == 0;
        // Milliseconds until the next run; 0 ends the script.
        return g_delays[size_t(g_runs++)];
    },
    [](void*) { ++g_closed; },
    [](void*) { return 0.125f; },
    [](void*, u32) {},
    [](void*) {},
    [](void*, const SndVec3*) {},
    [](void*, float) {},
    [](void*, u32, i32) {},
    [](void*) { return 0; },
};

TEST_F(SndVoiceFixture, ScriptVoicesRunByTheirQueue) {
    SndVoiceSetScriptOps(&kFakeInterpreter);
    FakeEntry& e = NewEntry(1, 1000);
    int code = 0;
    g_delays = {50, 0};
    g_runs = g_closed = 0;
    auto* h = new CSoundHandle;
    HSound handle = HandleCreate(h, "HSound", SND_HSOUND_KEY, nullptr, nullptr);
    CSoundImp* v = Make(e, SND_CAT_EFFECT, {0, 0, 0}, h);
    v->StartScript(&code);
    EXPECT_EQ(SndGetStat(2), 1u);
    EXPECT_EQ(SndGetStat(0), 0u);  // out of the voice queue
    EXPECT_FLOAT_EQ(SndSoundGetLevel(handle), 0.125f);
    // The script first runs at 10 ms and asks for 50 more, so it is due at 60. The update at 50 ms
    // must not run it and the one at 60 must.
    Update(10);  // due at once
    EXPECT_EQ(g_runs, 1);
    // Follows the environment the script asked for: one while the first run's value holds, none
    // after the script has ended.
    EXPECT_EQ(SndVoiceReverbCount(), 1u);
    Update(40);  // 50 ms not yet passed
    EXPECT_EQ(g_runs, 1);
    Update(10);
    EXPECT_EQ(g_runs, 2);  // delay 0: the script ended
    EXPECT_EQ(SndGetStat(2), 0u);
    // The handle outlives its voice and answers that nothing is active; it still has to be closed.
    EXPECT_EQ(SndSoundIsActive(handle), 0u);
    EXPECT_EQ(SndVoiceReverbCount(), 0u);
    EXPECT_EQ(g_closed, 1);
    HandleClose(handle);

    // A script voice dies with its handle.
    g_delays = {1000};
    g_runs = 0;
    h = new CSoundHandle;
    handle = HandleCreate(h, "HSound", SND_HSOUND_KEY, nullptr, nullptr);
    Make(e, SND_CAT_EFFECT, {0, 0, 0}, h)->StartScript(&code);
    // Closed before an update has come, so the script is stopped without having run once. The
    // closing count goes on from the 1 above.
    HandleClose(handle);
    EXPECT_EQ(SndGetStat(2), 0u);
    EXPECT_EQ(g_closed, 2);
    // Takes the fake interpreter out again, as the table is shared with the tests that follow.
    SndVoiceSetScriptOps(nullptr);
}

}  // namespace

namespace {

TEST_F(SndVoiceFixture, FrequencyAndPanEnvelopes) {
    FakeEntry& e = NewEntry(1, 441000);
    SndPlayRequest r;
    r.flags = SND_FLAG_FREQUENCY_ENV | SND_FLAG_PAN_ENV | SND_CAT_EFFECT;
    SndEnvelopePoint p;
    p.val = 1.0f;
    p.timeMs = 0;
    r.frequencyEnv.points.Push(p);
    p.val = 2.0f;
    p.timeMs = 1000;
    r.frequencyEnv.points.Push(p);
    p.val = -1.0f;
    p.timeMs = 0;
    r.panEnv.points.Push(p);
    p.val = 1.0f;
    p.timeMs = 100;
    r.panEnv.points.Push(p);
    CSoundImp* v = SndVoiceCreate(nullptr, &e, &r);
    // As with the volume, both envelopes apply their first point at creation.
    EXPECT_FLOAT_EQ(v->request.frequencyRatio, 1.0f);
    EXPECT_FLOAT_EQ(v->request.pan, -1.0f);
    ASSERT_TRUE(v->Start());
    Update(40);
    // After 40 ms the frequency is 40/1000 of the way from 1 to 2, and the pan 40/100 of the way
    // from -1 to 1.
    EXPECT_FLOAT_EQ(v->request.frequencyRatio, 1.04f);
    EXPECT_FLOAT_EQ(v->request.pan, -0.2f);
    Update(40);
    Update(40);
    // 120 ms is past the pan's last point, so the pan stays at 1 and its flag goes, while the
    // frequency envelope runs on to 1000 ms. The two end independently.
    EXPECT_FLOAT_EQ(v->request.pan, 1.0f);
    EXPECT_EQ(v->request.flags & SND_FLAG_PAN_ENV, 0u);
    EXPECT_NE(v->request.flags & SND_FLAG_FREQUENCY_ENV, 0u);
}

}  // namespace
