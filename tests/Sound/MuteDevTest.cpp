/*
 * Tests the mute device, which plays nothing but keeps play positions as if it did. A sound is
 * created, played and moved on by the configured step length at each listener update, and the
 * tests read back its position and playing state. Reference counts, the scratch buffer behind Lock
 * and the fatal lock pairing are covered too. The device and the step length are shared by the
 * whole process, so the fixture initializes and shuts down the one and resets the other around
 * each test.
 */
#include <gtest/gtest.h>

#include "Sound/MuteDev.h"
#include "Sound/SndMain.h"

namespace {

// 44100 samples of 4 bytes make 176400 bytes a second, so a 100 ms step moves a position by 17640
// bytes; the expected positions below rest on this.
PlatWaveFormat Stereo16() {
    return PlatWaveFormat{1, 2, 44100, 176400, 4, 16, 0};
}

struct MuteFixture : ::testing::Test {
    SndDevice* dev = MuteDeviceGet();
    PlatWaveFormat fmt = Stereo16();
    void SetUp() override { ASSERT_EQ(dev->Init(), 1u); }
    void TearDown() override {
        dev->Shutdown();
        SndSetStepMs(0);
    }
    // The step length must be set first, because UpdateListener is what moves the positions and it
    // uses the length in force at that moment.
    void Step(u32 ms) {
        SndSetStepMs(ms);
        dev->UpdateListener(nullptr, nullptr);
    }
    u32 Pos(SndDevSound* s) {
        // The odd start value shows up in the comparison if GetPosition answers 1 without writing
        // a position.
        u32 p = 0xDEAD;
        EXPECT_EQ(dev->GetPosition(s, &p), 1u);
        return p;
    }
};

TEST_F(MuteFixture, PositionsFollowTheFrameStep) {
    struct Case {
        const char* name;
        u32 flags, size, stepMs, steps;
        bool endLoopAfterFirst;
        u32 wantPos;
        u32 wantPlaying;
    };
    // A one-shot that reaches its size stops and reports size - 1. A loop keeps the remainder:
    // three steps are 52920 bytes, so 920 in a 1000-byte sound. In the end-loop case the sixth
    // step reaches 105840, past 100000, and since looping was ended after the first step the sound
    // stops at 99999.
    const Case cases[] = {
        // One second in 100 ms steps: still playing after nine, at its last byte after ten.
        {"one second, nine steps", 0, 176400, 100, 9, false, 158760, 1},
        {"one second, ten steps", 0, 176400, 100, 10, false, 176399, 0},
        // 17640 bytes per step over 1000: the remainder of the wrap.
        {"loop 0x10 wraps", 0x10, 1000, 100, 1, false, 17640 % 1000, 1},
        {"loop 0x4000 wraps", 0x4000, 1000, 100, 3, false, 52920 % 1000, 1},
        {"loop 0x40000000 wraps", 0x40000000, 1000, 100, 1, false, 640, 1},
        {"end loop stops at the next end", 0x10, 100000, 100, 6, true, 99999, 0},
        {"zero-byte loop never plays", 0x10, 0, 100, 3, false, 0, 0},
        {"zero-byte one-shot never plays", 0, 0, 100, 3, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndDevSound* s = dev->CreateSound(c.flags, &fmt, c.size, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(dev->IsPlaying(s), 0u);
        dev->Play(nullptr, &fmt, s);
        for (u32 i = 0; i < c.steps; ++i) {
            Step(c.stepMs);
            if (c.endLoopAfterFirst && i == 0)
                dev->EndLoop(s);
        }
        EXPECT_EQ(Pos(s), c.wantPos);
        EXPECT_EQ(dev->IsPlaying(s), c.wantPlaying);
        dev->Release(s);
    }
    EXPECT_EQ(MuteDeviceSoundCount(), 0u);
}

TEST_F(MuteFixture, PositionsMoveOnlyAtListenerUpdates) {
    SndDevSound* s = dev->CreateSound(0, &fmt, 176400, nullptr);
    dev->Play(nullptr, &fmt, s);
    SndSetStepMs(100);
    dev->Update();
    dev->SetVolume(s, -100);
    EXPECT_EQ(Pos(s), 0u);
    Step(50);
    // 50 ms are 8820 bytes. The 100 ms set before Update were never applied: had they been saved
    // up, the position would be 26460.
    EXPECT_EQ(Pos(s), 8820u);
    // Play starts over from the beginning.
    dev->Play(nullptr, &fmt, s);
    EXPECT_EQ(Pos(s), 0u);
    dev->Release(s);
}

TEST_F(MuteFixture, DuplicatesShareOneRecord) {
    SndDevSound* s = dev->CreateSound(0x10, &fmt, 1000, nullptr);
    SndDevSound* d = dev->DuplicateSound(s);
    EXPECT_EQ(d, s);
    // Creation, duplication and this call hold one reference each, so three releases are needed
    // and the record must outlive the first two. Since s and d are the same pointer, it doesn't
    // matter through which one they are made.
    EXPECT_EQ(dev->SoundAddRef(s), 3u);
    dev->Play(nullptr, &fmt, d);
    Step(1);
    EXPECT_EQ(Pos(s), 176u);
    dev->Release(s);
    dev->Release(s);
    EXPECT_EQ(MuteDeviceSoundCount(), 1u);
    dev->Release(d);
    EXPECT_EQ(MuteDeviceSoundCount(), 0u);
}

TEST_F(MuteFixture, ScratchBufferAndLocks) {
    EXPECT_GE(MuteDeviceScratchBytes(), 4410000u);
    SndDevSound* s = dev->CreateSound(0x40000000, &fmt, 8000000, nullptr);
    void* first = nullptr;
    // Nonzero start values prove that Lock clears the second range. The scratch buffer gives the
    // requested bytes in one piece, growing when the request is larger than it.
    void* second = reinterpret_cast<void*>(1);
    u32 firstBytes = 0, secondBytes = 7;
    ASSERT_EQ(dev->Lock(s, 12345, 6000000, &first, &firstBytes, &second, &secondBytes), 1u);
    EXPECT_GE(MuteDeviceScratchBytes(), 6004096u);
    EXPECT_EQ(firstBytes, 6000000u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    static_cast<u8*>(first)[firstBytes - 1] = 0x5A;  // the whole range is writable
    dev->Unlock(s, first, firstBytes, nullptr, 0);
    // Out pointers the caller leaves null are skipped.
    ASSERT_EQ(dev->Lock(s, 0, 10, &first, nullptr, nullptr, nullptr), 1u);
    dev->Unlock(s, first, 10, nullptr, 0);
    dev->Release(s);
    // Shut-down frees only the scratch buffer; live sounds stay.
    SndDevSound* kept = dev->CreateSound(0, &fmt, 10, nullptr);
    // TearDown shuts the device down once more, so a repeated Shutdown has to be harmless, and
    // Release must work after it.
    dev->Shutdown();
    EXPECT_EQ(MuteDeviceScratchBytes(), 0u);
    EXPECT_EQ(MuteDeviceSoundCount(), 1u);
    dev->Release(kept);
}

TEST_F(MuteFixture, NamesAndConstantAnswers) {
    EXPECT_STREQ(dev->DeviceName(), "Unknown Device");
    EXPECT_STREQ(dev->VendorName(), "Unknown Vendor");
    // Joined with |, the answers give 0 only if each of them is 0.
    EXPECT_EQ(dev->HasFailed() | dev->DuplicateCount() | dev->EaxLevel() | dev->Hw2dChannels() |
                  dev->Hw3dChannels() | dev->SpeakerCode(),
              0u);
}

using MuteDeathTest = MuteFixture;

TEST_F(MuteDeathTest, UnpairedLocksAreFatal) {
    SndDevSound* s = dev->CreateSound(0, &fmt, 100, nullptr);
    void* p = nullptr;
    u32 n = 0;
    // The statement runs in a child process, so its first Lock leaves the sound unlocked here. The
    // Unlock below therefore still meets an unlocked sound.
    EXPECT_DEATH(
        {
            dev->Lock(s, 0, 10, &p, &n, nullptr, nullptr);
            dev->Lock(s, 0, 10, &p, &n, nullptr, nullptr);
        },
        "");
    EXPECT_DEATH(dev->Unlock(s, nullptr, 0, nullptr, 0), "");
    dev->Release(s);
}

}  // namespace
