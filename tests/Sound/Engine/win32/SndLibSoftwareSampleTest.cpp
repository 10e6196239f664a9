/*
 * Checks software samples against the loop padding, the frames written over the data just past the
 * loop end. SetMode and Unlock put the padding in; SetMode and Lock take it out again, so the real
 * bytes beneath must survive each round trip. The tests build samples through one small rig, set
 * loop fields directly and then read m_data to see which bytes are there. One test compares whole
 * buffers with a Python script's output, and the last makes Release wait on another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"

namespace SndLibSoftwareSampleTest {
namespace {

// Bytes one channel's sample takes in the format. The channel count is not included, so a frame is
// this times the channels.
uint32_t Width(uint32_t format) {
    uint32_t bits = 0;
    SndLibFormatBits(format, &bits);
    return bits / 8;
}

// A software output on a bare system, and samples made by it with their
// data and the four frames after it filled with a known pattern.
struct Rig {
    // Declared before output and destroyed after the destructor body, so the system is still there
    // when output is released.
    SndLibSystem system;
    SndLibOutputSoftware* output = nullptr;
    // EXPECT and not ASSERT here and in Make: a fatal assertion returns without a value, which
    // neither a constructor nor a function returning a pointer allows.
    Rig() { EXPECT_EQ(SndLibOutputCreateSoftware(&system, &output), kSndLibOk); }
    ~Rig() { output->Release(); }
    SndLibSoftwareSample* Make(uint32_t format, int32_t channels, uint32_t frames) {
        SndLibSampleDescription desc = {format, channels, frames};
        SndLibSoftwareSample* s = nullptr;
        EXPECT_EQ(output->CreateSample(0, &desc, &s), kSndLibOk);
        // The frame count is set by hand, since the tests fill the data themselves.
        s->m_length = frames;
        // The save bytes after the data are filled too, because a loop that ends at the last frame
        // has its padding there. The factor 37 is odd, so any 256 neighbouring bytes all differ
        // and a misplaced copy shows up.
        const uint32_t total = s->m_lengthBytes + s->m_saveBytes;
        for (uint32_t i = 0; i < total; ++i)
            s->m_data[i] = uint8_t(i * 37 + 11);
        return s;
    }
};

// Copied with memcpy because m_data is a byte array; i counts 16-bit samples, which are frames
// only in a mono sample.
int16_t Sample16(const SndLibSoftwareSample* s, uint32_t i) {
    int16_t v;
    std::memcpy(&v, s->m_data + 2 * i, 2);
    return v;
}

TEST(SndLibSoftwareSample, LoopPaddingForEachMode) {
    Rig rig;
    SndLibSoftwareSample* s = rig.Make(kSndLibFormatPcm16, 1, 500);
    // Each frame holds its own index, so a value read back later names the frame it was copied
    // from.
    for (uint32_t i = 0; i < 500; ++i) {
        const int16_t v = int16_t(i);
        std::memcpy(s->m_data + 2 * i, &v, 2);
    }
    // The loop covers frames 100 to 199, so the padding falls on frames 200 to 203.
    s->m_loopStart = 100;
    s->m_loopLength = 100;
    ASSERT_EQ(s->SetMode(kSndLibModeLoopNormal), kSndLibOk);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Sample16(s, 200 + i), int16_t(100 + i));
    // Bidirectional: the padding mirrors the frames before the loop end, and
    // the bytes under it are the real ones, not the earlier padding.
    ASSERT_EQ(s->SetMode(kSndLibModeLoopBidi), kSndLibOk);
    // Frame 200 mirrors 199, and frame 203 mirrors 196.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Sample16(s, 200 + i), int16_t(199 - i));
    ASSERT_EQ(s->SetMode(kSndLibModeLoopOff), kSndLibOk);
    EXPECT_FALSE(s->m_paddingApplied);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Sample16(s, 200 + i), int16_t(200 + i));

    // Loop points moved while padded: the bytes go back where they came from.
    ASSERT_EQ(s->SetMode(kSndLibModeLoopNormal), kSndLibOk);
    // The loop end moves from frame 200 to 150 while the padding still lies at 200. The next
    // SetMode has to restore the old place, not the one the new loop points give, before it pads
    // frames 150 to 153 with 100 to 103.
    s->m_loopLength = 50;
    ASSERT_EQ(s->SetMode(kSndLibModeLoopNormal), kSndLibOk);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Sample16(s, 200 + i), int16_t(200 + i));
        EXPECT_EQ(Sample16(s, 150 + i), int16_t(100 + i));
    }
    EXPECT_EQ(s->Release(true), kSndLibOk);
}

// Lock gives a byte range in up to two parts: from the offset to the end of the data, then
// whatever length is left from the start of the data.
TEST(SndLibSoftwareSample, LocksWrapAsARingAndRestoreThePadding) {
    Rig rig;
    SndLibSoftwareSample* s = rig.Make(kSndLibFormatPcm16, 1, 500);
    ASSERT_EQ(s->m_lengthBytes, 1000u);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    struct Case {
        uint32_t offset, length;
        SndLibResult result;
        uint32_t at1, len1;
        bool second;
        uint32_t len2;
    };
    // With 1000 bytes, offset 950 and length 100 give 50 bytes at 950 and 50 at the start; 999 and
    // 1000 give 1 and 999. An offset equal to the size is refused, and so is a length one byte
    // above it.
    const Case cases[] = {
        {950, 100, kSndLibOk, 950, 50, true, 50},    {0, 1000, kSndLibOk, 0, 1000, false, 0},
        {10, 20, kSndLibOk, 10, 20, false, 0},       {999, 1000, kSndLibOk, 999, 1, true, 999},
        {1000, 10, kSndLibErrInvalidParam, 0, 0, false, 0}, {0, 1001, kSndLibErrInvalidParam, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Nonzero start values show that Lock itself clears the outputs when it refuses, and
        // clears the second pair when the range does not wrap.
        p1 = p2 = reinterpret_cast<void*>(1);
        l1 = l2 = 77;
        EXPECT_EQ(s->Lock(c.offset, c.length, &p1, &p2, &l1, &l2), c.result);
        if (c.result == kSndLibOk) {
            EXPECT_EQ(p1, s->m_data + c.at1);
        } else {
            EXPECT_EQ(p1, nullptr);
        }
        EXPECT_EQ(l1, c.len1);
        EXPECT_EQ(p2, c.second ? s->m_data : nullptr);
        EXPECT_EQ(l2, c.len2);
    }
    // Pointer 2 and length 2 may be left out.
    EXPECT_EQ(s->Lock(950, 100, &p1, nullptr, &l1, nullptr), kSndLibOk);
    EXPECT_EQ(l1, 50u);

    // The loop set next ends at frame 200, which is byte 400, and four mono 16-bit frames take 8
    // bytes. The real bytes are copied before the padding hides them.
    std::vector<uint8_t> real(s->m_data + 400, s->m_data + 408);
    s->m_loopStart = 100;
    s->m_loopLength = 100;
    ASSERT_EQ(s->SetMode(kSndLibModeLoopNormal), kSndLibOk);
    // Without this difference the comparisons below could not tell padding from real data.
    ASSERT_NE(std::vector<uint8_t>(s->m_data + 400, s->m_data + 408), real);
    // The padding is bytes 400 to 407. A lock of 390 to 409 covers it, one from 408 starts just
    // after it, and one of 300 to 399 stops just before it. Offset 950 with length 500 takes 50
    // bytes to the end and then 0 to 449, so its second part reaches the padding.
    struct Restore {
        uint32_t offset, length;
        bool restores;
    };
    // Starting inside the padding, or covering it from before (the caller
    // may write over it), or wrapping onto it.
    const Restore restores[] = {{402, 2, true}, {390, 20, true}, {408, 10, false}, {300, 100, false}, {950, 500, true}};
    for (const Restore& r : restores) {
        SCOPED_TRACE(r.offset);
        // Each round has to start padded, whatever the lock before it did. Unlock accepts null
        // parts and zero lengths for this.
        ASSERT_EQ(s->Unlock(nullptr, nullptr, 0, 0), kSndLibOk);  // padded again
        ASSERT_TRUE(s->m_paddingApplied);
        ASSERT_EQ(s->Lock(r.offset, r.length, &p1, &p2, &l1, &l2), kSndLibOk);
        EXPECT_EQ(std::vector<uint8_t>(s->m_data + 400, s->m_data + 408) == real, r.restores);
    }
    ASSERT_EQ(s->Unlock(nullptr, nullptr, 0, 0), kSndLibOk);
    // What the caller writes under the padding is kept as the real bytes.
    ASSERT_EQ(s->Lock(400, 8, &p1, &p2, &l1, &l2), kSndLibOk);
    // The lock has put the real bytes back, and these writes replace them. Unlock must save the
    // new bytes before padding again, so that turning the loop off brings back 0x5A.
    std::memset(p1, 0x5A, 8);
    ASSERT_EQ(s->Unlock(p1, p2, l1, l2), kSndLibOk);
    ASSERT_EQ(s->SetMode(kSndLibModeLoopOff), kSndLibOk);
    EXPECT_EQ(std::vector<uint8_t>(s->m_data + 400, s->m_data + 408), std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(s->Release(true), kSndLibOk);
}

#ifdef TL_TEST_PYTHON
TEST(SndLibSoftwareSample, PaddingOfEveryLayoutMatchesTheReference) {
    struct Case {
        uint32_t format;
        int32_t channels;
        uint32_t frames, start, length, mode;
    };
    const Case cases[] = {
        {kSndLibFormatPcm8, 1, 300, 20, 100, kSndLibModeLoopNormal},
        {kSndLibFormatPcm8, 1, 300, 20, 100, kSndLibModeLoopBidi},
        {kSndLibFormatPcm16, 2, 300, 0, 300, kSndLibModeLoopNormal},
        {kSndLibFormatPcm16, 2, 300, 7, 51, kSndLibModeLoopBidi},
        {kSndLibFormatPcm24, 1, 200, 10, 90, kSndLibModeLoopBidi},
        {kSndLibFormatPcm24, 2, 200, 10, 2, kSndLibModeLoopNormal},  // a loop shorter than the padding
        {kSndLibFormatPcm24, 2, 200, 10, 90, kSndLibModeLoopBidi},
        {kSndLibFormatPcm32, 6, 64, 3, 40, kSndLibModeLoopNormal},
        {kSndLibFormatFloat, 2, 64, 0, 2, kSndLibModeLoopBidi},  // mirrored from before the loop start
        {kSndLibFormatFloat, 1, 64, 0, 0, kSndLibModeLoopNormal},  // no loop, no padding
    };
    // The script gets one argument for each case: sample width in bytes, channels, frames, loop
    // start, loop length and mode, joined by commas.
    std::vector<std::string> argv = {TL_TEST_PYTHON,
                                     std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/sample_padding_reference.py"};
    for (const Case& c : cases)
        argv.push_back(std::to_string(Width(c.format)) + "," + std::to_string(c.channels) + "," +
                       std::to_string(c.frames) + "," + std::to_string(c.start) + "," + std::to_string(c.length) +
                       "," + std::to_string(c.mode));
    int error = 0, code = -1;
    PlatChild* child = PlatChildStart(argv, &error);
    ASSERT_NE(child, nullptr) << error;
    std::string text;
    char buf[65536];
    // The output is read until nothing more comes and only then is the child waited for, so it is
    // not left waiting for a reader.
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    ASSERT_EQ(code, 0);

    Rig rig;
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.channels) + "/" + std::to_string(c.mode));
        // The script's lines are matched to the cases by order alone, one line for each case, so
        // both loops must walk the same array.
        const size_t eol = text.find('\n', at);
        ASSERT_NE(eol, std::string::npos);
        const std::string want = text.substr(at, eol - at);
        at = eol + 1;
        SndLibSoftwareSample* s = rig.Make(c.format, c.channels, c.frames);
        const std::vector<uint8_t> before(s->m_data, s->m_data + s->m_lengthBytes + s->m_saveBytes);
        s->m_loopStart = c.start;
        s->m_loopLength = c.length;
        // The mode is written straight to the field, so the padding is put in by the Unlock below
        // and not by SetMode.
        s->m_mode = c.mode;
        void* p1 = nullptr;
        uint32_t l1 = 0;
        ASSERT_EQ(s->Lock(0, 16, &p1, nullptr, &l1, nullptr), kSndLibOk);
        ASSERT_EQ(s->Unlock(p1, nullptr, l1, 0), kSndLibOk);
        std::string got;
        static const char kHex[] = "0123456789abcdef";
        // Two lower-case hex digits for each byte, high half first, over data and save bytes
        // alike, so a stray write outside the padding fails too.
        for (uint32_t i = 0; i < s->m_lengthBytes + s->m_saveBytes; ++i) {
            got += kHex[s->m_data[i] >> 4];
            got += kHex[s->m_data[i] & 15];
        }
        EXPECT_EQ(got, want);
        ASSERT_EQ(s->SetMode(kSndLibModeLoopOff), kSndLibOk);
        // Turning the loop off must bring back the whole buffer, including the save bytes after
        // the data.
        EXPECT_EQ(std::vector<uint8_t>(s->m_data, s->m_data + before.size()), before);
        EXPECT_EQ(s->Release(true), kSndLibOk);
    }
}
#endif

// A sample without a system is refused and must stay intact, since the test goes on to use it.
// With the system back, Release has to block until the open state leaves loading.
TEST(SndLibSoftwareSample, ReleaseWaitsForTheSoundToSettle) {
    Rig rig;
    SndLibSoftwareSample* s = rig.Make(kSndLibFormatPcm8, 1, 10);
    s->m_system = nullptr;
    EXPECT_EQ(s->Release(true), kSndLibErrUninitialised);
    s->m_system = &rig.system;
    s->m_openState = kSndLibOpenLoading;
    std::atomic<bool> settled{false};
    std::thread loader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set before the open state, so a Release that returns only after the state changes must
        // find it true. The state change is the thread's last use of the sample, which Release may
        // then end.
        settled = true;
        s->m_openState = kSndLibOpenReady;
    });
    EXPECT_EQ(s->Release(true), kSndLibOk);
    EXPECT_TRUE(settled);
    loader.join();
}

}  // namespace
}  // namespace SndLibSoftwareSampleTest
