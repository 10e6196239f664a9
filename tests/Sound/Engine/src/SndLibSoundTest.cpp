/*
 * Checks the behaviour of sounds by building the objects by hand instead of opening a file: a test
 * allocates a sound, sets its fields and calls its methods directly. Where a sound needs a codec,
 * callbacks over a byte array stand in for one and record what they are asked for. The callbacks
 * find their data through one global pointer, so a test makes its codec before it reads, and the
 * codec made last is the one that answers. Tests that need output, groups or locks between threads
 * start a test system first and attach the sound to it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibSoundTest {
namespace {

// Two calls around an operation show whether it left memory allocated in the library's pool.
uint32_t PoolInUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// A 16-bit sound of `length` samples that the test owns.
struct OwnSound {
    // Comes from the library's allocator because Release(true) also frees the record, which a
    // sound on the stack or from plain new could not survive.
    SndLibSound* sound = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    explicit OwnSound(uint32_t length = 1000, int32_t channels = 1) {
        sound->m_length = sound->m_loopLength = length;
        sound->m_format = kSndLibFormatPcm16;
        sound->m_channels = channels;
        sound->m_defaultFrequency = 44100.0f;
        // Starts as a mode without looping, which the mode and loop count cases below change and
        // compare.
        sound->m_mode = kSndLibModeLoopOff | kSndLibMode2d | kSndLibModeSoftware;
    }
    ~OwnSound() {
        if (sound)
            sound->Release(true);
    }
    SndLibSound* operator->() const { return sound; }
};

// A codec over bytes in memory that records the block sizes it is asked for.
struct FakeCodec {
    // The bytes are handed out from `at` onwards; a test that wants the end of data at a certain
    // point sizes this array for it.
    std::vector<uint8_t> data;
    size_t at = 0;
    std::vector<uint32_t> asked;
    // Returned by the read that reaches the end of the data, even when that read delivered all it
    // was asked for.
    SndLibResult endResult = kSndLibErrFileEof;
    SndLibWaveFormat wave = {};
    // While true, a read stays inside the callback, which lets a test hold one thread in the codec
    // and act from another.
    std::atomic<bool> blockReads{false};
    std::atomic<bool> inRead{false};
    std::atomic<int> finished{0};
};
// The codec callbacks are plain functions without a pointer to the fake, so they reach it here.
// One fake can be active at a time.
FakeCodec* g_fakeCodec = nullptr;

// Copies as many bytes as are left, up to the request. The flag inRead goes up before the wait on
// blockReads, so another thread can tell that the read has begun and is being held. The size is
// recorded after the wait, and the finished count goes up last.
SndLibResult FakeRead(SndLibCodecState*, void* buffer, uint32_t bytes, uint32_t* read) {
    FakeCodec& f = *g_fakeCodec;
    f.inRead = true;
    while (f.blockReads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.asked.push_back(bytes);
    const size_t n = std::min<size_t>(bytes, f.data.size() - f.at);
    std::memcpy(buffer, f.data.data() + f.at, n);
    f.at += n;
    *read = uint32_t(n);
    f.inRead = false;
    ++f.finished;
    return f.at >= f.data.size() ? f.endResult : kSndLibOk;
}

SndLibResult FakeSetPosition(SndLibCodecState*, int32_t, uint32_t position, uint32_t) {
    // Turns a position in 16-bit mono samples into a byte offset: position 500 gives byte 1000.
    // The channel count of the fake is not used here.
    g_fakeCodec->at = size_t(position) * 2;
    return kSndLibOk;
}

SndLibResult FakeWaveFormat(SndLibCodecState*, int32_t, SndLibWaveFormat* format) {
    *format = g_fakeCodec->wave;
    return kSndLibOk;
}

// A codec without a file makes ReadData return an unsupported error, so each fake codec needs one
// even though its bytes come from memory.
SndLibEmptyFile g_fakeFile;  // a file the codec pulls no tags from

// Builds a codec with the three callbacks and makes `fake` the current one. The block size and the
// channel count feed the size of the reads that ReadData makes. The fake must outlive the reads,
// since the codec keeps no copy of it.
SndLibCodec* MakeCodec(FakeCodec* fake, uint32_t blockSize, int32_t channels) {
    g_fakeCodec = fake;
    SndLibCodec* c = SndLibNew<SndLibCodec>(__FILE__, __LINE__);
    c->m_description.read = FakeRead;
    c->m_description.setPosition = FakeSetPosition;
    c->m_description.getWaveFormat = FakeWaveFormat;
    c->m_state.file = &g_fakeFile;
    c->m_blockSize = blockSize;
    fake->wave.channels = channels;
    fake->wave.format = kSndLibFormatPcm16;
    return c;
}

TEST(SndLibSoundSettings, EdgeCasesOfTheOperations) {
    OwnSound s;
    float f = 0, v = 0, p = 0;
    int32_t pr = 0;
    // Values out of range are clamped, not refused: volume 1.5 becomes 1, pan -3 becomes -1 and
    // priority 300 becomes 256.
    EXPECT_EQ(s->SetDefaults(22050.0f, 1.5f, -3.0f, 300), kSndLibOk);
    EXPECT_EQ(s->GetDefaults(&f, &v, &p, &pr), kSndLibOk);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p, -1.0f);
    EXPECT_EQ(pr, 256);
    // Each output of the getter is optional, so a caller may pass null for what it does not need.
    EXPECT_EQ(s->GetDefaults(nullptr, nullptr, nullptr, nullptr), kSndLibOk);

    EXPECT_EQ(s->Set3dMinMaxDistance(2.0f, 50.0f), kSndLibOk);
    // A maximum below the minimum and a negative minimum are both refused, and neither call may
    // change the stored pair, which is read back as 2 and 50.
    EXPECT_EQ(s->Set3dMinMaxDistance(5.0f, 2.0f), kSndLibErrInvalidParam);
    EXPECT_EQ(s->Set3dMinMaxDistance(-1.0f, 2.0f), kSndLibErrInvalidParam);
    float lo = 0, hi = 0;
    s->Get3dMinMaxDistance(&lo, &hi);
    EXPECT_EQ(lo, 2.0f);
    EXPECT_EQ(hi, 50.0f);

    // Distances must rise from point to point, so two points at distance 1 are refused. A volume
    // of 1.5 in the second point is refused too, while the table whose first point has volume 2 is
    // accepted. A negative count fails whatever the points hold.
    SndLibRolloffPoint same[] = {{1, 1, 0}, {1, 0.5f, 0}};
    SndLibRolloffPoint loud[] = {{1, 2.0f, 0}, {2, 0.5f, 0}};
    SndLibRolloffPoint badVolume[] = {{1, 1, 0}, {2, 1.5f, 0}};
    EXPECT_EQ(s->Set3dCustomRolloff(same, 2), kSndLibErrInvalidParam);
    EXPECT_EQ(s->Set3dCustomRolloff(badVolume, 2), kSndLibErrInvalidParam);
    EXPECT_EQ(s->Set3dCustomRolloff(loud, -1), kSndLibErrInvalidParam);
    EXPECT_EQ(s->Set3dCustomRolloff(loud, 2), kSndLibOk);

    // The angles are clamped to 0 and 360 and the outside volume to 1.
    EXPECT_EQ(s->Set3dConeSettings(-10.0f, 400.0f, 2.0f), kSndLibOk);
    float in = 1, out = 1, ov = 0;
    s->Get3dConeSettings(&in, &out, &ov);
    EXPECT_EQ(in, 0.0f);
    EXPECT_EQ(out, 360.0f);
    EXPECT_EQ(ov, 1.0f);

    // A negative argument means "leave this one as it is". The first call sets 10 and 0.25 and
    // skips the volume; the second sets the volume to 0.5 and keeps the other two.
    EXPECT_EQ(s->SetVariations(10.0f, -1.0f, 0.25f), kSndLibOk);
    EXPECT_EQ(s->SetVariations(-5.0f, 0.5f, -1.0f), kSndLibOk);
    float fv = 0, vv = 0, pv = 0;
    s->GetVariations(&fv, &vv, &pv);
    EXPECT_EQ(fv, 10.0f);
    EXPECT_EQ(vv, 0.5f);
    EXPECT_EQ(pv, 0.25f);

    struct LoopCase {
        uint32_t start, startUnit, end, endUnit;
        SndLibResult want;
        uint32_t loopStart, loopLength;
    };
    // The rows run in order on the same sound, and a refused row expects the values left by the
    // row before. The end is inclusive, so start 0 and end 10 give a length of 11. An end of 0
    // selects the whole sound. In the fourth row byte 100 is sample 50, and 299 - 50 + 1 gives
    // 250.
    const LoopCase loops[] = {
        {0, 2, 0, 2, kSndLibOk, 0, 1000},
        {900, 2, 100, 2, kSndLibErrInvalidParam, 0, 1000},
        {5000, 2, 10, 2, kSndLibOk, 0, 11},           // a start past the end becomes 0
        {100, 4, 299, 2, kSndLibOk, 50, 250},         // bytes of 16-bit mono
        {10, 2, 20, 8, kSndLibErrFormat, 50, 250},
    };
    for (const LoopCase& c : loops) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(s->SetLoopPoints(c.start, c.startUnit, c.end, c.endUnit), c.want);
        EXPECT_EQ(s->m_loopStart, c.loopStart);
        EXPECT_EQ(s->m_loopLength, c.loopLength);
    }
    uint32_t a = 0, b = 0;
    // Reads back the loop of 50 and 250 with a unit for each end: the start is 50 * 2 = 100 bytes,
    // and the inclusive end is 50 + 250 - 1 = 299 samples.
    EXPECT_EQ(s->GetLoopPoints(&a, kSndLibTimePcmBytes, &b, kSndLibTimePcm), kSndLibOk);
    EXPECT_EQ(a, 100u);
    EXPECT_EQ(b, 299u);
    EXPECT_EQ(s->GetLoopPoints(&a, 8, &b, 2), kSndLibErrFormat);

    struct ModeCase {
        uint32_t before, request, after;
    };
    // When a request holds two bits of one group, the lower bit wins: 0x6 turns 0x49 into 0x4A,
    // and 0x18 turns 0x51 into 0x49. Groups the request does not name keep their bits. The last
    // row shows that the two highest bits do not survive a change.
    const ModeCase modes[] = {
        {0x49, 0x3, 0x49},
        {0x49, 0x6, 0x4A},
        {0x49, 0x10, 0x51},
        {0x29, 0x10, 0x29},  // hardware keeps 2D
        {0x51, 0x18, 0x49},
        {0x80051, 0xC0000, 0x40051},
        {0x100051, 0x4200000, 0x200051},
        {0xC0000049, 0x2, 0x4A},
    };
    for (const ModeCase& c : modes) {
        s->m_mode = c.before;
        EXPECT_EQ(s->SetMode(c.request), kSndLibOk);
        EXPECT_EQ(s->m_mode, c.after) << std::hex << c.before << " " << c.request;
    }
    s->m_mode = 0x49;
    // A loop count other than zero also switches the mode to looping, and a count of zero switches
    // it back, so the two settings cannot contradict each other.
    EXPECT_EQ(s->SetLoopCount(3), kSndLibOk);
    EXPECT_EQ(s->m_mode, 0x4Au);
    EXPECT_EQ(s->SetLoopCount(0), kSndLibOk);
    EXPECT_EQ(s->m_mode, 0x49u);

    OwnSound second(44100, 2);
    struct LengthCase {
        uint32_t unit;
        SndLibResult want;
        uint32_t length;
    };
    // 44100 samples at 44100 Hz are 1000 ms, and with two channels of two bytes 176400 bytes.
    // Without a sentence the number of entries is 0, which is no error, while raw bytes are
    // refused for this sound, which has no codec.
    const LengthCase lengths[] = {{kSndLibTimeMs, kSndLibOk, 1000}, {kSndLibTimePcm, kSndLibOk, 44100},
                                  {kSndLibTimePcmBytes, kSndLibOk, 176400}, {kSndLibTimeSentence, kSndLibOk, 0},
                                  {kSndLibTimeRawBytes, kSndLibErrInvalidParam, 0}};
    for (const LengthCase& c : lengths) {
        uint32_t length = 0;
        EXPECT_EQ(second->GetLength(&length, c.unit), c.want) << c.unit;
        if (c.want == kSndLibOk) {
            EXPECT_EQ(length, c.length) << c.unit;
        }
    }
    // With a frequency of zero there is no duration to compute, and the call reports the largest
    // 32-bit value instead of dividing by zero.
    second->m_defaultFrequency = 0.0f;
    uint32_t length = 0;
    EXPECT_EQ(second->GetLength(&length, kSndLibTimeMs), kSndLibOk);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    EXPECT_EQ(second->GetMusicNumChannels(nullptr), kSndLibErrFormat);
    EXPECT_EQ(second->GetTag("TITLE", 0, nullptr), kSndLibErrTagNotFound);
}

TEST(SndLibSoundSettings, NameIsAlwaysTerminatedInTheBuffer) {
    OwnSound s;
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(s->GetName(buffer, 8), kSndLibOk);
    EXPECT_STREQ(buffer, "(null)");
    // The name is handed over to the sound, so it is taken from the library's own allocator and
    // not freed here.
    char* name = static_cast<char*>(SndLibMemAlloc(20, __FILE__, __LINE__));
    std::strcpy(name, "footsteps_on_gravel");
    s->m_name = name;
    struct Case {
        int32_t length;
        const char* want;
    };
    // The name has 19 characters and needs 20 bytes with its terminator. Length 5 therefore keeps
    // four characters, length 1 leaves an empty string, and 64 must not copy beyond the end of the
    // name.
    for (const Case& c : {Case{5, "foot"}, Case{1, ""}, Case{20, "footsteps_on_gravel"}, Case{64, "footsteps_on_gravel"}}) {
        char out[80];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(s->GetName(out, c.length), kSndLibOk);
        EXPECT_STREQ(out, c.want);
        if (c.length < 20) {
            EXPECT_EQ(out[c.length], 'x');  // nothing written past the buffer
        }
    }
}

TEST(SndLibSoundLifetime, SecondReleaseAndPublicLockOfAnOpeningSound) {
    SndLibSound* s = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    s->m_openState = kSndLibOpenLoading;
    // Its own address serves as a marker that no lock would return, so an unchanged pointer proves
    // that the refused lock wrote nothing.
    void* p1 = &p1;
    uint32_t l1 = 77;
    EXPECT_EQ(SndLibSoundLock(s, 0, 100, &p1, nullptr, &l1, nullptr), kSndLibErrNotReady);
    EXPECT_EQ(p1, &p1);
    EXPECT_EQ(l1, 77u);
    EXPECT_EQ(SndLibSoundUnlock(s, p1, nullptr, l1, 0), kSndLibErrNotReady);
    s->m_openState = kSndLibOpenReady;
    // A plain sound holds no sample data of its own.
    EXPECT_EQ(SndLibSoundLock(s, 0, 100, &p1, nullptr, &l1, nullptr), kSndLibErrNoData);
    EXPECT_EQ(SndLibSoundLock(nullptr, 0, 100, &p1, nullptr, &l1, nullptr), kSndLibErrInvalidHandle);

    // Release(false) closes the sound but leaves the record in place, so the second call can still
    // read it and report an invalid handle. The test then frees the record itself.
    EXPECT_EQ(s->Release(false), kSndLibOk);
    EXPECT_EQ(s->Release(false), kSndLibErrInvalidHandle);
    SndLibDelete(s, __FILE__, __LINE__);
}

TEST(SndLibSoundSyncPoints, OrderRenumberingUnitsAndSubsounds) {
    OwnSound s(100000, 2);
    // The output starts out pointing at a real point, to show that a refused add sets it to null
    // and does not leave an old pointer behind.
    SndLibSyncPoint stale;
    SndLibSyncPoint* p = &stale;
    EXPECT_EQ(s->AddSyncPoint(10, 3, "bad", &p, 0, true), kSndLibErrInvalidParam);
    EXPECT_EQ(p, nullptr);
    // The sentinels are made once; the refused point took nothing more.
    const uint32_t withSentinels = PoolInUse();
    EXPECT_EQ(s->AddSyncPoint(10, 3, "bad", &p, 0, true), kSndLibErrInvalidParam);
    EXPECT_EQ(PoolInUse(), withSentinels);

    SndLibSyncPoint *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
    ASSERT_EQ(s->AddSyncPoint(500, kSndLibTimePcm, "a", &a, 0, true), kSndLibOk);
    ASSERT_EQ(s->AddSyncPoint(100, kSndLibTimePcm, nullptr, &b, 0, true), kSndLibOk);
    ASSERT_EQ(s->AddSyncPoint(500, kSndLibTimePcm, "c", &c, 0, true), kSndLibOk);  // after "a"
    // 10 ms at 44100 Hz are 441 samples, so this point belongs between the ones at 100 and 500,
    // although it is added later.
    ASSERT_EQ(s->AddSyncPoint(10, kSndLibTimeMs, "d", &d, 0, true), kSndLibOk);    // 441 samples
    ASSERT_EQ(s->AddSyncPoint(2000, kSndLibTimePcmBytes, "e", &e, 0, false), kSndLibOk);  // 500 samples
    EXPECT_EQ(d->offset, 441u);
    EXPECT_EQ(e->offset, 500u);
    // Points are sorted by offset, and a new point goes behind those with the same offset, so the
    // three at 500 stay in the order they were added.
    const SndLibSyncPoint* want[] = {b, d, a, c, e};
    int32_t count = 0;
    EXPECT_EQ(s->GetNumSyncPoints(&count), kSndLibOk);
    ASSERT_EQ(count, 5);
    // Lookup goes by the position in the list, not by the stored index: the point added last is
    // found at 4 although its index is still 0.
    for (int32_t i = 0; i < 5; ++i) {
        SndLibSyncPoint* got = nullptr;
        EXPECT_EQ(s->GetSyncPoint(i, &got), kSndLibOk);
        EXPECT_EQ(got, want[i]) << i;
    }
    // The last add did not renumber: the earlier ones keep theirs.
    EXPECT_EQ(c->index, 3);
    EXPECT_EQ(e->index, 0);
    SndLibSyncPoint* none = nullptr;
    EXPECT_EQ(s->GetSyncPoint(5, &none), kSndLibErrInvalidParam);
    char name[4];
    uint32_t offset = 0;
    // The stored offset is converted to the unit asked for: 441 samples of 16-bit stereo are 1764
    // bytes, and 441 * 1000 / 44100 gives back the 10 ms.
    EXPECT_EQ(s->GetSyncPointInfo(d, name, 4, &offset, kSndLibTimePcmBytes), kSndLibOk);
    EXPECT_STREQ(name, "d");
    EXPECT_EQ(offset, 441u * 4);
    EXPECT_EQ(s->GetSyncPointInfo(d, name, 4, &offset, kSndLibTimeMs), kSndLibOk);
    EXPECT_EQ(offset, 10u);
    EXPECT_EQ(s->DeleteSyncPoint(d), kSndLibOk);
    EXPECT_EQ(s->GetNumSyncPoints(&count), kSndLibOk);
    EXPECT_EQ(count, 4);

    // A subsound that views its parent's codec sees only its own points.
    OwnSound parent;
    OwnSound sub;
    FakeCodec fake;
    parent->m_codec = MakeCodec(&fake, 2, 1);
    sub->m_codec = parent->m_codec;
    sub->m_parent = parent.sound;
    sub->m_subsoundIndex = 1;
    // All four points go into the shared codec's list under subsounds 0, 1, 1 and 2. The sound
    // with index 1 counts the two that are its own, and numbers them from 0.
    for (int32_t index : {0, 1, 1, 2})
        ASSERT_EQ(sub->AddSyncPoint(uint32_t(100 * index), kSndLibTimePcm, nullptr, nullptr, index, true), kSndLibOk);
    EXPECT_EQ(sub->GetNumSyncPoints(&count), kSndLibOk);
    EXPECT_EQ(count, 2);
    SndLibSyncPoint* first = nullptr;
    EXPECT_EQ(sub->GetSyncPoint(0, &first), kSndLibOk);
    EXPECT_EQ(first->subsound, 1);
    EXPECT_EQ(first->index, 0);
    // The codec belongs to the parent. Clearing both pointers before the destructors run keeps the
    // release of the subsound away from it.
    sub->m_parent = nullptr;
    sub->m_codec = nullptr;
}

// A parent of three software subsounds with a sentence.
struct Sentence {
    OwnSound parent{0};
    std::vector<SndLibSound*> subs;
    Sentence() {
        parent->m_channels = 1;
        // The slots must start at null, because SetSubsound reads a slot to see whether it already
        // holds a sound.
        parent->m_subsounds = static_cast<SndLibSound**>(SndLibMemAllocZero(sizeof(SndLibSound*) * 3, __FILE__, __LINE__));
        parent->m_subsoundCount = 3;
        // The format and the mode match the parent, since SetSubsound refuses a sound that
        // differs. Once set, the subsounds are released with the parent.
        for (uint32_t length : {1000u, 2000u, 3000u}) {
            auto* sub = SndLibNew<SndLibSound>(__FILE__, __LINE__);
            sub->m_length = length;
            sub->m_format = kSndLibFormatPcm16;
            sub->m_mode = parent->m_mode;
            subs.push_back(sub);
        }
    }
};

TEST(SndLibSoundSubsounds, SentenceLengthsAndReplacement) {
    Sentence t;
    SndLibSound* p = t.parent.sound;
    EXPECT_EQ(p->SetSubsound(3, t.subs[0]), kSndLibErrInvalidParam);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(p->SetSubsound(i, t.subs[size_t(i)]), kSndLibOk);
    EXPECT_EQ(p->m_subsoundsSet, 3);
    // A null order with a count of 0 builds the default sentence of all subsounds in turn: 1000 +
    // 2000 + 3000.
    EXPECT_EQ(p->SetSubsoundSentence(nullptr, 0), kSndLibOk);
    EXPECT_EQ(p->m_length, 6000u);
    // An index may occur more than once, and each occurrence counts: 3000 + 1000 + 3000 = 7000.
    const int32_t order[] = {2, 0, 2};
    ASSERT_EQ(p->SetSubsoundSentence(order, 3), kSndLibOk);
    EXPECT_EQ(p->m_length, 7000u);
    EXPECT_EQ(p->m_loopLength, 7000u);
    uint32_t entries = 0;
    p->GetLength(&entries, kSndLibTimeSentence);
    EXPECT_EQ(entries, 3u);

    // Replacing entry 2's subsound: both entries change by the difference.
    auto* longer = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    longer->m_length = 3500;
    longer->m_format = kSndLibFormatPcm16;
    longer->m_mode = p->m_mode;
    // A sound that already has a parent cannot be put into a second slot, which would have it
    // released twice.
    EXPECT_EQ(p->SetSubsound(2, t.subs[0]), kSndLibErrSubsoundAllocated);

    struct Refusal {
        const char* what;
        void (*spoil)(SndLibSound*);
        SndLibResult want;
    };
    const Refusal refusals[] = {
        {"coded", [](SndLibSound* s) { s->m_mode |= kSndLibModeCoded; }, kSndLibErrSubsoundMode},
        {"format", [](SndLibSound* s) { s->m_format = kSndLibFormatPcm8; }, kSndLibErrFormat},
        {"channels", [](SndLibSound* s) { s->m_channels = 2; }, kSndLibErrFormat},
        {"hardware", [](SndLibSound* s) { s->m_mode = (s->m_mode & ~kSndLibModeSoftware) | kSndLibModeHardware; },
         kSndLibErrNeedsSoftware},
    };
    // Each row changes one property of an otherwise fitting sound. The parent takes no ownership
    // when it refuses, so the loop releases the sound itself.
    for (const Refusal& r : refusals) {
        SndLibSound* odd = SndLibNew<SndLibSound>(__FILE__, __LINE__);
        odd->m_format = kSndLibFormatPcm16;
        odd->m_mode = p->m_mode;
        r.spoil(odd);
        EXPECT_EQ(p->SetSubsound(2, odd), r.want) << r.what;
        odd->Release(true);
    }
    const int32_t outside[] = {0, 3};
    // Refused sentences leave the current one intact, as the unchanged length of 7000 shows. A
    // count of 0 is allowed with a null order, not with a real one.
    EXPECT_EQ(p->SetSubsoundSentence(outside, 2), kSndLibErrInvalidParam);
    EXPECT_EQ(p->SetSubsoundSentence(order, 0), kSndLibErrInvalidParam);
    EXPECT_EQ(p->m_length, 7000u);

    // Null empties the slot and detaches the old subsound, which the test must then release. With
    // the longer sound in the slot the length is 3500 + 1000 + 3500 = 8000.
    EXPECT_EQ(p->SetSubsound(2, nullptr), kSndLibOk);
    EXPECT_EQ(t.subs[2]->m_parent, nullptr);
    EXPECT_EQ(p->m_length, 1000u);  // both entries of index 2 now 0
    t.subs[2]->Release(true);
    EXPECT_EQ(p->SetSubsound(2, longer), kSndLibOk);
    EXPECT_EQ(p->m_length, 8000u);
    EXPECT_EQ(longer->m_parent, p);

    // Subsounds that view the parent's codec cannot be replaced.
    p->m_subsoundBlock = SndLibMemAlloc(4, __FILE__, __LINE__);
    EXPECT_EQ(p->SetSubsound(0, nullptr), kSndLibErrSubsoundCantMove);
    // Release frees every subsound once, the shared block included.
    p->m_subsounds[1] = p->m_subsounds[0];
    // Its slot was overwritten above, so the parent no longer reaches this subsound; it is
    // detached and released by hand.
    t.subs[1]->m_parent = nullptr;
    t.subs[1]->Release(true);
}

TEST(SndLibSoundRead, BlockSizesAndTheEndOfData) {
    struct Case {
        uint32_t blockSize;
        int32_t soundChannels, codecChannels;
        uint32_t firstBlock;
    };
    // The block is 16384 rounded down to a multiple of the codec's block size, or one codec block
    // if that is larger. It is then scaled by sound channels over codec channels. For 3000 with 1
    // and 3 channels, 15000 * 1 / 3 gives 5000.
    const Case cases[] = {
        {0, 2, 2, 16384}, {6, 2, 2, 16380}, {20000, 2, 2, 20000}, {4, 1, 2, 8192}, {3000, 1, 3, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        OwnSound s(100000, c.soundChannels);
        FakeCodec fake;
        fake.data.resize(40000);
        for (size_t i = 0; i < fake.data.size(); ++i)
            fake.data[i] = uint8_t(i * 7);
        s->m_codec = MakeCodec(&fake, c.blockSize, c.codecChannels);
        std::vector<uint32_t> seen;
        s->m_userData = &seen;
        // Runs once for each codec read with the number of bytes delivered, so the count of calls
        // must match the reads the fake recorded.
        s->m_readCallback = [](void* user, void*, uint32_t bytes) {
            static_cast<std::vector<uint32_t>*>(user)->push_back(bytes);
            return kSndLibOk;
        };
        // Larger than the 40000 bytes the fake holds, so the call runs into the end: it returns
        // the end-of-file error and still reports what it delivered.
        std::vector<uint8_t> out(50000);
        uint32_t read = 0;
        EXPECT_EQ(s->ReadData(out.data(), uint32_t(out.size()), &read), kSndLibErrFileEof);
        EXPECT_EQ(read, 40000u);
        ASSERT_FALSE(fake.asked.empty());
        EXPECT_EQ(fake.asked[0], c.firstBlock);
        EXPECT_EQ(seen.size(), fake.asked.size());
        EXPECT_TRUE(std::equal(fake.data.begin(), fake.data.end(), out.begin()));
        // 40000 bytes of 16-bit data, clamped to the length.
        EXPECT_EQ(s->m_position, std::min<uint32_t>(40000u / (2u * uint32_t(c.soundChannels)), 100000u));
    }

    OwnSound s;
    // The missing codec is reported before the arguments are looked at, since both pointers are
    // null here as well.
    EXPECT_EQ(s->ReadData(nullptr, 10, nullptr), kSndLibErrPlugin);
    FakeCodec fake;
    s->m_codec = MakeCodec(&fake, 0, 1);
    uint32_t read = 5;
    EXPECT_EQ(s->ReadData(nullptr, 10, &read), kSndLibErrInvalidParam);
    s->m_codec->m_state.file = nullptr;
    uint8_t b[4];
    EXPECT_EQ(s->ReadData(b, 4, &read), kSndLibErrUnsupported);
}

TEST(SndLibSoundRead, ReleaseWaitsForAReadOnAnotherThread) {
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    ASSERT_EQ(t.Init(4), kSndLibOk);
    SndLibSound* s = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    s->m_format = kSndLibFormatPcm16;
    s->m_length = 100000;
    s->Attach(t.system);
    FakeCodec fake;
    fake.data.resize(1000);
    s->m_codec = MakeCodec(&fake, 0, 1);
    // Set before the thread starts, so that its read is certain to be held inside the codec.
    fake.blockReads = true;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        uint8_t buffer[100];
        uint32_t read = 0;
        s->ReadData(buffer, sizeof buffer, &read);
        done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fake.inRead && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fake.inRead);
    // Opens the gate 30 ms later from a third thread, because this one is about to block in
    // Release.
    std::thread releaser([&] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); fake.blockReads = false; });
    // The record is kept, as the reader may still be on its way out of ReadData. It is freed after
    // both threads have been joined.
    EXPECT_EQ(s->Release(false), kSndLibOk);
    EXPECT_EQ(fake.finished, 1);  // the release waited for the read to finish
    reader.join();
    releaser.join();
    SndLibDelete(s, __FILE__, __LINE__);
}

// Sample data of the software output with the lock a sample will have.
class FakeSoftwareSound : public SndLibSound {
public:
    SndLibSoftwareSample* data = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> locks;
    // Notes each range and returns it as one piece with an empty second part. A range past the end
    // of the sample is refused; the sum is taken in 64 bits so that it cannot wrap.
    SndLibResult Lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) override {
        locks.emplace_back(offset, length);
        if (uint64_t(offset) + length > data->m_lengthBytes)
            return kSndLibErrInvalidParam;
        *p1 = data->m_data + offset;
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
        return kSndLibOk;
    }
    SndLibResult Unlock(void*, void*, uint32_t, uint32_t) override { return kSndLibOk; }
};

TEST(SndLibSoundFill, FromTheCodecAndWithSilence) {
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    ASSERT_EQ(t.Init(4), kSndLibOk);
    auto* s = SndLibNew<FakeSoftwareSound>(__FILE__, __LINE__);
    s->m_format = kSndLibFormatPcm16;
    s->m_channels = 2;
    s->m_length = 10000;
    s->Attach(t.system);
    const SndLibSampleDescription desc{kSndLibFormatPcm16, 2, 10000};
    ASSERT_EQ(t.system->m_softwareOutput->CreateSample(0, &desc, &s->data), kSndLibOk);
    FakeCodec fake;
    fake.data.resize(30000, 0x5A);
    s->m_codec = MakeCodec(&fake, 4, 2);
    uint32_t read = 0;
    // With 4 bytes per sample the lock starts at byte 4000 and covers 36000. The codec has 30000
    // bytes, which is 7500 samples, and running out of data is no error here. Byte 3999, just
    // before the range, must stay untouched.
    EXPECT_EQ(s->FillFromCodec(1000, 9000, &read), kSndLibOk);
    EXPECT_EQ(read, 7500u);  // the codec ran out
    EXPECT_EQ(s->locks.back(), std::make_pair(4000u, 36000u));
    EXPECT_EQ(s->data->m_data[4000], 0x5A);
    EXPECT_EQ(s->data->m_data[3999], 0);

    s->locks.clear();
    // Silence is written in blocks of at most 16384 bytes: the 32000 bytes from 8000 on take one
    // full block and one of 15616.
    EXPECT_EQ(s->FillSilence(2000, 8000), kSndLibOk);
    ASSERT_EQ(s->locks.size(), 2u);
    EXPECT_EQ(s->locks[0], std::make_pair(8000u, 16384u));
    EXPECT_EQ(s->locks[1], std::make_pair(24384u, 32000u - 16384u));
    EXPECT_EQ(s->data->m_data[8000], 0);
    EXPECT_EQ(s->data->m_data[7999], 0x5A);
    // The sample was created directly from the output and the sound does not own it, so it is
    // released separately and first.
    s->data->Release(true);
    EXPECT_EQ(s->Release(true), kSndLibOk);
}

TEST(SndLibSoundGroups, JoinsGroupsAndTheirFront) {
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    ASSERT_EQ(t.Init(4), kSndLibOk);
    SndLibSound* s = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    s->Attach(t.system);
    SndLibSoundGroup* got = nullptr;
    // Attach has already put the sound into the master group, so a sound that is attached has a
    // group from the start.
    EXPECT_EQ(s->GetSoundGroup(&got), kSndLibOk);
    EXPECT_EQ(got, t.system->m_masterSoundGroup);
    SndLibSoundGroup* g = nullptr;
    ASSERT_EQ(t.system->CreateSoundGroup("steps", &g), kSndLibOk);
    SndLibSoundGroup* other = nullptr;
    ASSERT_EQ(t.system->CreateSoundGroup("other", &other), kSndLibOk);
    // Joining a group moves that group to the front of the system's list. The second group was
    // created later and stood in front until now.
    EXPECT_EQ(s->SetSoundGroup(g), kSndLibOk);
    EXPECT_EQ(t.system->m_soundGroups.next, &g->m_node);
    EXPECT_EQ(g->m_members.next, &s->m_groupNode);
    EXPECT_TRUE(t.system->m_masterSoundGroup->m_members.Empty());
    // Null does not leave the sound without a group; it goes back to the master group.
    EXPECT_EQ(s->SetSoundGroup(nullptr), kSndLibOk);
    EXPECT_TRUE(g->m_members.Empty());
    EXPECT_EQ(s->SetSoundGroup(g), kSndLibOk);
    // Release unlinks the sound from its group and from the system's list, so neither keeps a link
    // to freed memory.
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    EXPECT_TRUE(g->m_members.Empty());
    EXPECT_TRUE(t.system->m_sounds.Empty());
}

}  // namespace
}  // namespace SndLibSoundTest
