/*
 * Checks that a two-channel sample built from two mono parts can be locked, edited and unlocked as
 * one interleaved buffer. Lock gathers the same stretch of both parts into the buffer the caller
 * sees, and Unlock writes the edited buffer back to the parts. Between the two calls the system's
 * m_extraLocks[1] stays held, so a successful Lock needs its Unlock before another thread can
 * enter. Refused locks, settings passed on to the parts and the element size of each format are
 * checked on the same fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSample.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibSampleTest {
namespace {

// A mono device sample over bytes in memory; its lock records the stretch.
class FakeDeviceSample : public SndLibSample {
public:
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> locks;
    SndLibResult DeviceLock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                            uint32_t* l2) override {
        // The request is recorded before the range check, so a refused stretch shows up in locks
        // too.
        locks.emplace_back(offset, length);
        // The sum is made in 64 bits, since a large offset plus length would wrap in 32 bits and
        // pass the check.
        if (uint64_t(offset) + length > bytes.size())
            return kSndLibErrInvalidParam;
        *p1 = bytes.data() + offset;
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
        return kSndLibOk;
    }
};

// Wires up the parent sample by hand, without loading a sound. The parent has two channels while
// each part holds one, so a byte range of the parent covers half as many bytes in each part. The
// destructor releases only the parent and expects that to succeed.
struct TwoPart {
    sndlibtest::TestSystem t{sndlibtest::TestOutput::NoSoundNrt};
    SndLibSample* sample = nullptr;
    FakeDeviceSample* parts[2] = {};
    explicit TwoPart(uint32_t format = kSndLibFormatPcm16) {
        EXPECT_EQ(t.Init(4), kSndLibOk);
        sample = SndLibNew<SndLibSample>(__FILE__, __LINE__);
        sample->Attach(t.system);
        sample->m_format = format;
        sample->m_channels = 2;
        sample->m_length = 1000;
        sample->m_loopLength = 1000;
        sample->m_partCount = 2;
        sample->m_parts = static_cast<SndLibSample**>(SndLibMemAllocZero(sizeof(SndLibSample*) * 2, __FILE__, __LINE__));
        for (int i = 0; i < 2; ++i) {
            parts[i] = SndLibNew<FakeDeviceSample>(__FILE__, __LINE__);
            parts[i]->m_format = format;
            parts[i]->m_length = parts[i]->m_loopLength = 1000;
            parts[i]->bytes.resize(2000);
            for (size_t k = 0; k < 1000; ++k) {
                // Part i holds the 16-bit values k * 2 + i.
                const uint16_t v = uint16_t(k * 2 + size_t(i));
                std::memcpy(&parts[i]->bytes[k * 2], &v, 2);
            }
            sample->m_parts[i] = parts[i];
        }
    }
    ~TwoPart() { EXPECT_EQ(sample->Release(true), kSndLibOk); }
};

TEST(SndLibSampleParts, LockInterleavesAndUnlockSplits) {
    TwoPart s;
    void* p1 = nullptr;
    // The second pointer and length start as non-null and 9, so the checks below prove that Lock
    // itself clears them.
    void* p2 = &p2;
    uint32_t l1 = 0, l2 = 9;
    ASSERT_EQ(s.sample->Lock(0, 4000, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(l1, 4000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    for (FakeDeviceSample* part : s.parts)
        EXPECT_EQ(part->locks.back(), std::make_pair(0u, 2000u));
    auto* frames = static_cast<uint16_t*>(p1);
    for (uint16_t k = 0; k < 2000; ++k)
        ASSERT_EQ(frames[k], k);  // L R L R: part 0 even, part 1 odd

    // The sample lock is held until unlock: another thread cannot take it.
    std::atomic<bool> entered{false};
    // This thread can set entered only after it gets the lock, so the flag shows whether Lock
    // still holds it.
    std::thread other([&] {
        SndLibCriticalSectionEnter(s.t.system->m_extraLocks[1]);
        entered = true;
        SndLibCriticalSectionLeave(s.t.system->m_extraLocks[1]);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    // The edits must come before Unlock, which copies them out. Even slots go to part 0 and odd
    // slots to part 1: slot 201 gets 0xB000 + 100 and ends as value 100 of part 1.
    for (uint16_t k = 0; k < 2000; ++k)
        frames[k] = uint16_t(k % 2 ? 0xB000 + k / 2 : 0xA000 + k / 2);
    ASSERT_EQ(s.sample->Unlock(p1, p2, l1, l2), kSndLibOk);
    // Joining before Unlock would hang, as the other thread waits for the lock held here.
    other.join();
    EXPECT_TRUE(entered);
    for (int i = 0; i < 2; ++i)
        for (uint16_t k = 0; k < 1000; ++k) {
            uint16_t v = 0;
            std::memcpy(&v, &s.parts[i]->bytes[k * 2], 2);
            ASSERT_EQ(v, (i ? 0xB000 : 0xA000) + k) << i << " " << k;
        }

    // An offset is split the same way.
    ASSERT_EQ(s.sample->Lock(400, 800, &p1, &p2, &l1, &l2), kSndLibOk);
    // Byte 400 of the parent is byte 200 of each part, which is 16-bit value 100.
    EXPECT_EQ(s.parts[1]->locks.back(), std::make_pair(200u, 400u));
    EXPECT_EQ(static_cast<uint16_t*>(p1)[1], 0xB000 + 100);
    ASSERT_EQ(s.sample->Unlock(p1, p2, l1, l2), kSndLibOk);
}

TEST(SndLibSampleParts, RefusalsAndSettingsForwarded) {
    TwoPart s;
    void* p1 = nullptr;
    uint32_t l1 = 0;
    EXPECT_EQ(s.sample->Lock(0, 100, nullptr, nullptr, &l1, nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(s.sample->Lock(0, 100, &p1, nullptr, nullptr, nullptr), kSndLibErrInvalidParam);
    s.sample->m_mode |= kSndLibModeCoded;
    EXPECT_EQ(s.sample->Lock(0, 100, &p1, nullptr, &l1, nullptr), kSndLibErrFormat);
    s.sample->m_mode &= ~kSndLibModeCoded;
    // A format outside 1 to 9 gives the sample lock back.
    s.sample->m_format = 10;
    EXPECT_EQ(s.sample->Lock(0, 100, &p1, nullptr, &l1, nullptr), kSndLibErrFormat);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        SndLibCriticalSectionEnter(s.t.system->m_extraLocks[1]);
        entered = true;
        SndLibCriticalSectionLeave(s.t.system->m_extraLocks[1]);
    });
    // The join returns only if the refused Lock gave the lock back.
    other.join();
    EXPECT_TRUE(entered);
    s.sample->m_format = kSndLibFormatPcm16;

    // The end point is inclusive: 100 to 499 gives a loop length of 400.
    EXPECT_EQ(s.sample->SetLoopPoints(100, kSndLibTimePcm, 499, kSndLibTimePcm), kSndLibOk);
    EXPECT_EQ(s.sample->SetDefaults(22050.0f, 0.5f, 0.25f, 64), kSndLibOk);
    EXPECT_EQ(s.sample->SetMode(kSndLibModeLoopNormal), kSndLibOk);
    for (FakeDeviceSample* part : s.parts) {
        EXPECT_EQ(part->m_loopStart, 100u);
        EXPECT_EQ(part->m_loopLength, 400u);
        EXPECT_EQ(part->m_defaultVolume, 0.5f);
        EXPECT_EQ(part->m_mode & 0x7u, kSndLibModeLoopNormal);
    }
    // A refusal of the sample itself reaches no part.
    EXPECT_EQ(s.sample->SetLoopPoints(900, kSndLibTimePcm, 100, kSndLibTimePcm), kSndLibErrInvalidParam);
    EXPECT_EQ(s.parts[0]->m_loopStart, 100u);

    // Without parts the device sample's own lock is used (73 in the base).
    SndLibSample plain;
    EXPECT_EQ(plain.Lock(0, 4, &p1, nullptr, &l1, nullptr), kSndLibErrSubsounds);
    EXPECT_EQ(plain.Unlock(p1, nullptr, l1, 0), kSndLibOk);
}

// Bytes per element of each format in the interleave buffer.
TEST(SndLibSampleParts, ElementSizesByFormat) {
    struct Case {
        uint32_t format;
        uint32_t element;
        bool halve;
    };
    const Case cases[] = {{1, 1, false}, {9, 1, false}, {2, 2, false}, {6, 2, true},
                          {3, 3, false}, {7, 4, false}, {8, 16, false}, {4, 4, false}, {5, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TwoPart s(c.format);
        // The top bit names the part and the low seven bits count the bytes, so a misplaced byte
        // shows both its source and its offset.
        for (int i = 0; i < 2; ++i)
            for (size_t k = 0; k < s.parts[i]->bytes.size(); ++k)
                s.parts[i]->bytes[k] = uint8_t(i ? 0x80 | (k & 0x7F) : k & 0x7F);
        void* p1 = nullptr;
        uint32_t l1 = 0;
        // 192 bytes give 96 per part, a whole number of elements for each size in the table.
        ASSERT_EQ(s.sample->Lock(0, 192, &p1, nullptr, &l1, nullptr), kSndLibOk);
        const auto* b = static_cast<uint8_t*>(p1);
        const uint32_t e = c.element;
        // With halve set, only the first half is compared: format 6 checks 24 elements per part
        // instead of 48.
        const uint32_t count = (96 / e) / (c.halve ? 2 : 1);
        for (uint32_t k = 0; k < count; ++k)
            for (uint32_t j = 0; j < e; ++j) {
                // Elements alternate whole, not byte by byte. With 3-byte elements and k = 1,
                // bytes 6 to 8 of the buffer come from bytes 3 to 5 of part 0, and bytes 9 to 11
                // from the same bytes of part 1.
                ASSERT_EQ(b[(k * 2) * e + j], uint8_t((k * e + j) & 0x7F)) << k;
                ASSERT_EQ(b[(k * 2 + 1) * e + j], uint8_t(0x80 | ((k * e + j) & 0x7F))) << k;
            }
        ASSERT_EQ(s.sample->Unlock(p1, nullptr, l1, 0), kSndLibOk);
    }
}

}  // namespace
}  // namespace SndLibSampleTest
