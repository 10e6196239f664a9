/*
 * Exercises the channel pool and the speaker levels pool on their own, without a running system or
 * output. For the channel pool, PoolRig binds four fake channels; the tests set their flags and
 * playing state directly, call Take, and check both the channels handed out and the flags left on
 * them. The speaker levels pool lends zeroed float buffers and takes them back. Several tests
 * compare the memory in use before and after to show that a release returns it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibMemory.h"

namespace SndLibChannelPoolTest {
namespace {

// These addresses are only passed along and compared, and the pools must not follow them. They
// differ, so that a mix-up of two arguments shows.
SndLibSystem* const kSystem = reinterpret_cast<SndLibSystem*>(0x1000);
SndLibOutput* const kOutput = reinterpret_cast<SndLibOutput*>(0x2000);
SndLibDsp* const kHead = reinterpret_cast<SndLibDsp*>(0x3000);

class FakeChannel : public SndLibPoolChannel {
public:
    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output,
                          SndLibDsp* parent) override {
        m_index = index;
        m_initSystem = system;
        m_initOutput = output;
        m_parent = parent;
        return kSndLibOk;
    }
    SndLibResult IsPlaying(bool* playing) override {
        *playing = m_playing;
        return kSndLibOk;
    }
    // Only counts the call: the channels are members or locals of the tests, so the pool's release
    // must not free them.
    SndLibResult Release() override {
        ++m_released;
        return kSndLibOk;
    }

    int32_t m_index = -1;
    SndLibSystem* m_initSystem = nullptr;
    SndLibOutput* m_initOutput = nullptr;
    SndLibDsp* m_parent = nullptr;
    bool m_playing = false;
    int m_released = 0;
};

uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// A pool of four fake channels, released at the end.
struct PoolRig {
    FakeChannel channels[4];
    SndLibChannelPool* pool = SndLibChannelPool::Create();

    PoolRig() {
        EXPECT_EQ(pool->Init(kSystem, kOutput, 4), kSndLibOk);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(pool->SetChannel(i, &channels[i], kHead), kSndLibOk);
    }
    // The body runs before the members are destroyed, so the channels are still alive when the
    // pool calls their Release.
    ~PoolRig() { pool->Release(); }
};

TEST(SndLibChannelPool, BindsChannelsByIndex) {
    // Taken before the rig exists, so that creating and releasing the pool both fall inside the
    // measured span.
    const uint32_t before = InUse();
    {
        PoolRig rig;
        for (int32_t i = 0; i < 4; ++i) {
            const FakeChannel& c = rig.channels[i];
            EXPECT_EQ(c.m_index, i);
            EXPECT_EQ(c.m_initSystem, kSystem);
            EXPECT_EQ(c.m_initOutput, kOutput);
            EXPECT_EQ(c.m_parent, kHead);
            EXPECT_EQ(c.m_pool, rig.pool);
            SndLibPoolChannel* got = nullptr;
            EXPECT_EQ(rig.pool->GetChannel(i, &got), kSndLibOk);
            EXPECT_EQ(got, &c);
        }
        int32_t count = 0;
        EXPECT_EQ(rig.pool->GetCount(&count), kSndLibOk);
        EXPECT_EQ(count, 4);
        SndLibPoolChannel* got = nullptr;
        FakeChannel extra;
        // Four channels make 0 to 3 valid; -1 and 4 are the nearest indexes on either side.
        for (int32_t bad : {-1, 4})
            EXPECT_EQ(rig.pool->GetChannel(bad, &got), kSndLibErrInvalidParam) << bad;
        for (int32_t bad : {-1, 4})
            EXPECT_EQ(rig.pool->SetChannel(bad, &extra, nullptr), kSndLibErrInvalidParam) << bad;
        EXPECT_EQ(rig.pool->GetChannel(0, nullptr), kSndLibErrInvalidParam);
        EXPECT_EQ(rig.pool->SetChannel(0, nullptr, nullptr), kSndLibErrInvalidParam);
        EXPECT_EQ(rig.pool->GetCount(nullptr), kSndLibErrInvalidParam);
        EXPECT_EQ(rig.pool->Init(kSystem, kOutput, -1), kSndLibErrInvalidParam);
        // The refused calls must not have bound the channel to the pool.
        EXPECT_EQ(extra.m_pool, nullptr);
    }
    EXPECT_EQ(InUse(), before);  // the release freed the array and the pool
}

TEST(SndLibChannelPool, ReleaseRunsEveryChannelsRelease) {
    FakeChannel channels[3];
    SndLibChannelPool* pool = SndLibChannelPool::Create();
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->Init(kSystem, kOutput, 3), kSndLibOk);
    pool->SetChannel(0, &channels[0], nullptr);
    pool->SetChannel(2, &channels[2], nullptr);  // index 1 stays empty
    // The release has to step over the empty entry 1.
    pool->Release();
    EXPECT_EQ(channels[0].m_released, 1);
    EXPECT_EQ(channels[1].m_released, 0);
    EXPECT_EQ(channels[2].m_released, 1);
}

TEST(SndLibChannelPool, TakeAnyHandsOutFreeSilentChannelsOnly) {
    struct Case {
        const char* what;
        uint32_t flags[4];
        bool playing[4];
        int32_t wanted;
        bool allowReserved;
        SndLibResult result;
        // Indexes of the channels gathered, in order. On a failed request these are the ones
        // collected before the pool ran out, and they are reported even though they have been
        // given back.
        std::vector<int> got;
    } cases[] = {
        {"first free in index order", {0, 0, 0, 0}, {}, 2, false, kSndLibOk, {0, 1}},
        {"in use and taken are skipped", {kSndLibPoolInUse, kSndLibPoolTaken, 0, 0}, {}, 2, false, kSndLibOk,
         {2, 3}},
        {"three wanted, two free", {kSndLibPoolInUse, 0, 0, kSndLibPoolInUse}, {}, 3, false,
         kSndLibErrChannelAlloc, {1, 2}},
        {"a playing channel is never handed out", {kSndLibPoolInUse, kSndLibPoolInUse, kSndLibPoolInUse, 0},
         {false, false, false, true}, 1, false, kSndLibErrChannelAlloc, {}},
        {"reserved only when allowed", {kSndLibPoolReserved, 0, kSndLibPoolInUse, kSndLibPoolInUse}, {}, 2,
         false, kSndLibErrChannelAlloc, {1}},
        {"reserved allowed", {kSndLibPoolReserved, 0, kSndLibPoolInUse, kSndLibPoolInUse}, {}, 2, true,
         kSndLibOk, {0, 1}},
        {"nothing wanted", {0, 0, 0, 0}, {}, 0, false, kSndLibOk, {}},
        {"a freed channel qualifies", {kSndLibPoolFree, 0, 0, 0}, {}, 1, false, kSndLibOk, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PoolRig rig;
        for (int i = 0; i < 4; ++i) {
            rig.channels[i].m_flags = c.flags[i];
            rig.channels[i].m_playing = c.playing[i];
        }
        SndLibPoolChannel* out[4] = {};
        int32_t got = -1;
        // An index of -1 asks for any channels that qualify.
        EXPECT_EQ(rig.pool->Take(out, -1, c.wanted, &got, c.allowReserved), c.result);
        ASSERT_EQ(got, int32_t(c.got.size()));
        for (size_t k = 0; k < c.got.size(); ++k)
            EXPECT_EQ(out[k], &rig.channels[c.got[k]]) << k;
        for (int i = 0; i < 4; ++i) {
            const bool placed = std::find(c.got.begin(), c.got.end(), i) != c.got.end();
            uint32_t want = c.flags[i];
            // A successful take sets in-use and taken and clears free and reserved. After a failed
            // one, the gathered channels end with free set and the other three cleared: with three
            // wanted and two there, channels 1 and 2 go from 0 to free. A channel that was not
            // gathered keeps its flags unchanged.
            if (placed && c.result == kSndLibOk)
                want = (want | kSndLibPoolInUse | kSndLibPoolTaken) & ~(kSndLibPoolFree | kSndLibPoolReserved);
            else if (placed)  // given back
                want = (want & ~(kSndLibPoolInUse | kSndLibPoolTaken | kSndLibPoolReserved)) | kSndLibPoolFree;
            EXPECT_EQ(rig.channels[i].m_flags, want) << i;
        }
        if (c.result != kSndLibOk && !c.got.empty()) {
            // Given back whole: a request for what is free now succeeds.
            EXPECT_EQ(rig.pool->Take(out, -1, got, &got, c.allowReserved), kSndLibOk);
            EXPECT_EQ(got, int32_t(c.got.size()));
        }
    }
}

TEST(SndLibChannelPool, TakeByIndex) {
    PoolRig rig;
    SndLibPoolChannel* out[2] = {};
    int32_t got = -1;
    rig.channels[2].m_flags = kSndLibPoolFree | kSndLibPoolReserved;
    rig.channels[2].m_playing = true;  // a named channel is taken as it is
    EXPECT_EQ(rig.pool->Take(out, 2, 1, &got, false), kSndLibOk);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(out[0], &rig.channels[2]);
    // Naming the index passes over the playing check and the reserved check. Free is cleared as in
    // a search, but reserved is kept.
    EXPECT_EQ(rig.channels[2].m_flags, kSndLibPoolInUse | kSndLibPoolTaken | kSndLibPoolReserved);

    struct Case {
        int32_t index, wanted;
        // A named index yields one channel at most, so two wanted fails even for the valid index
        // 1. The others lie outside 0 to 3; -2 is not another way to say "any".
        SndLibResult result;
    } cases[] = {{1, 2, kSndLibErrChannelAlloc}, {4, 1, kSndLibErrChannelAlloc},
                 {-2, 1, kSndLibErrChannelAlloc}, {1000, 1, kSndLibErrChannelAlloc}};
    for (const Case& c : cases) {
        // Reset for each case, so the 0 checked below must have been written by the failed call.
        got = -1;
        EXPECT_EQ(rig.pool->Take(out, c.index, c.wanted, &got, true), c.result) << c.index;
        EXPECT_EQ(got, 0) << c.index;
    }
    EXPECT_EQ(rig.channels[1].m_flags, 0u);
    got = -1;
    EXPECT_EQ(rig.pool->Take(nullptr, -1, 1, &got, false), kSndLibErrInvalidParam);
    EXPECT_EQ(got, 0);
}

TEST(SndLibSpeakerLevelsPool, LendsClearedBuffersAndRefusesWhenAllAreOut) {
    const uint32_t before = InUse();
    SndLibSpeakerLevelsPool pool;
    // Two entries of 2 * 3 = 6 floats each.
    pool.Init(kSystem, 2, 2, 3, 2);
    float* a = nullptr;
    float* b = nullptr;
    float* c = nullptr;
    ASSERT_EQ(pool.Get(&a), kSndLibOk);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i], 0.0f);
        // Dirties the buffer, so the zeros seen on the next loan prove that it was cleared.
        a[i] = float(i + 1);
    }
    EXPECT_EQ(pool.GiveBack(a), kSndLibOk);
    ASSERT_EQ(pool.Get(&b), kSndLibOk);
    EXPECT_EQ(b, a);  // the same buffer, cleared
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b[i], 0.0f) << i;
    uint32_t mark = 0;
    SndLibMemThreadMark(&mark);
    ASSERT_EQ(pool.Get(&c), kSndLibOk);
    EXPECT_NE(c, a);
    // Exactly one buffer of 6 floats was allocated since the mark: an entry gets its memory on
    // first use, and the reused one needed none.
    EXPECT_EQ(SndLibMemThreadUsedSince(mark), int32_t(6 * sizeof(float)));
    // Every entry is out: refused, nothing written past the entries.
    float* d = reinterpret_cast<float*>(1);
    EXPECT_EQ(pool.Get(&d), kSndLibErrMemory);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(pool.Get(nullptr), kSndLibErrInvalidParam);
    // An address the pool never lent has to be refused.
    float stranger = 0;
    EXPECT_EQ(pool.GiveBack(&stranger), kSndLibErrInvalidParam);
    // Both buffers are still out here; the release frees them all the same.
    pool.Release();
    EXPECT_EQ(InUse(), before);

    // Pro-logic mixes into six channels whatever the output's count.
    SndLibSpeakerLevelsPool prologic;
    prologic.Init(kSystem, 1, 2, 2, kSndLibSpeakerModeProLogic);
    const uint32_t empty = InUse();
    ASSERT_EQ(prologic.Get(&a), kSndLibOk);
    // Two times six channels is 12 floats, where the 2 * 2 passed to Init would give only 4.
    EXPECT_GE(InUse() - empty, uint32_t(12 * sizeof(float)));
    for (int i = 0; i < 12; ++i)
        a[i] = 1.0f;  // within the buffer, as ASan sees it
    prologic.Release();
    EXPECT_EQ(InUse(), before);
}

}  // namespace
}  // namespace SndLibChannelPoolTest
