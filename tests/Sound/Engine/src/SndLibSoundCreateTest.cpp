/*
 * Tests how sounds and codecs are created, from a codec opened directly on a memory file up to
 * whole sounds made through the system. The codec tests fill in a codec by hand and watch where
 * its file stands and how reads are cut into blocks. The sound tests create a sound, compare its
 * fields and locked bytes with the data it was given, and release it. Two small codecs defined
 * here, Tagged and Steps, are registered with the system's plugin factory so that creation finds
 * them by probing. Many tests also compare the allocator's count before and after, so a failed
 * creation or a release that leaves memory behind shows up as a difference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibFileNet.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSample.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/src/SndLibTag.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibSoundCreateTest {
namespace {

// Bytes the library's own allocator has handed out at this moment. Memory of std::vector and
// std::string does not pass through it, so test buffers do not disturb a comparison of two
// readings.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// Zeroes the whole description first, so that a field not named here reads as unset. The size
// field has to hold the expected constant: a description with another size is refused, as
// ChecksAndFailuresLeaveNothing shows.
SndLibCreateSoundInfo Info(uint32_t format, int32_t channels, int32_t rate, uint32_t length = 0) {
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    info.format = format;
    info.channels = channels;
    info.frequency = rate;
    info.length = length;
    return info;
}

// A codec made from a description over a memory file, as creation makes it.
struct OpenCodec {
    // The codec's state points at this member, so an OpenCodec must stay where it was built; a
    // copy would still refer to the first object's file.
    SndLibMemoryFile file;
    SndLibCodec codec;
    SndLibResult opened = kSndLibOk;
    // Callers pass the info as a temporary that dies at the end of their declaration, so a codec
    // may read it only during this open and must not keep the pointer.
    OpenCodec(const SndLibCodecDescription* d, const std::vector<uint8_t>& data, uint32_t mode,
              const SndLibCreateSoundInfo& info) {
        EXPECT_EQ(file.Open(data.data(), uint32_t(data.size()), false, nullptr), kSndLibOk);
        codec.m_description = *d;
        codec.m_state.file = &file;
        // The result is stored instead of asserted, because some tests expect the open to fail and
        // compare the code themselves.
        opened = d->open(&codec.m_state, mode, const_cast<SndLibCreateSoundInfo*>(&info));
    }
    ~OpenCodec() { file.Release(); }
    // The file's byte position, which is how the tests see what a codec position in samples or
    // milliseconds turned into.
    uint32_t FileAt() {
        uint32_t at = 0;
        file.Tell(&at);
        return at;
    }
};

// Raw PCM has no header, so length and positions follow from the info alone. With 16-bit stereo a
// frame is 4 bytes, and 4000 bytes give 1000 samples.
TEST(SndLibCodecRaw, FormatsBlocksAndPositions) {
    const std::vector<uint8_t> data(4000);
    {
        OpenCodec c(SndLibCodecRawDescription(), data, kSndLibModeSoftware, Info(kSndLibFormatPcm16, 2, 44100));
        ASSERT_EQ(c.opened, kSndLibOk);
        EXPECT_EQ(c.codec.m_format.lengthSamples, 1000u);
        EXPECT_EQ(c.codec.m_format.blockSize, 4u);
        // Sample 250 times 4 bytes per frame puts the file at byte 1000.
        ASSERT_EQ(SndLibCodecSetPosition(&c.codec, -1, 250, kSndLibTimePcm), kSndLibOk);
        EXPECT_EQ(c.FileAt(), 1000u);
        // Milliseconds become samples for a codec of samples and raw bytes.
        ASSERT_EQ(SndLibCodecSetPosition(&c.codec, 0, 10, kSndLibTimeMs), kSndLibOk);
        // 10 ms at 44100 Hz is 441 samples, and at 4 bytes each that is byte 1764.
        EXPECT_EQ(c.FileAt(), 441u * 4u);
        EXPECT_EQ(SndLibCodecSetPosition(&c.codec, 1, 0, kSndLibTimePcm), kSndLibOk);  // no subsounds: 0
        // Data at byte 44, the file at 1044: raw position 1000.
        c.codec.m_dataStart = 44;
        ASSERT_EQ(c.file.Seek(1044, 0), kSndLibOk);
        uint32_t raw = 0;
        ASSERT_EQ(SndLibCodecGetPosition(&c.codec, &raw, kSndLibTimeRawBytes), kSndLibOk);
        EXPECT_EQ(raw, 1000u);
        // The raw codec reports its position in raw bytes but not in samples, although it accepts
        // samples when setting one.
        EXPECT_EQ(SndLibCodecGetPosition(&c.codec, &raw, kSndLibTimePcm), kSndLibErrUnsupported);
        // A codec that takes only PCM bytes refuses raw bytes.
        c.codec.m_description.timeUnits = kSndLibTimePcmBytes;
        EXPECT_EQ(SndLibCodecSetPosition(&c.codec, 0, 8, kSndLibTimeRawBytes), kSndLibErrFormat);
    }
    {
        OpenCodec c(SndLibCodecRawDescription(), data, 0, Info(kSndLibFormatPcm8, 1, 8000));
        ASSERT_EQ(c.opened, kSndLibOk);
        EXPECT_EQ(c.codec.m_format.blockSize, 2u);  // two bytes per channel whatever the format
        ASSERT_EQ(SndLibCodecSetPosition(&c.codec, 0, 3, kSndLibTimePcm), kSndLibOk);
        // Sample 3 of 8-bit mono is byte 3, but positions land on whole blocks of 2 bytes, so it
        // is rounded down to byte 2.
        EXPECT_EQ(c.FileAt(), 2u);
    }
    {
        // Less than one frame: no sample to divide by, the data start.
        const std::vector<uint8_t> one(1);
        OpenCodec c(SndLibCodecRawDescription(), one, 0, Info(kSndLibFormatPcm16, 2, 8000));
        ASSERT_EQ(c.opened, kSndLibOk);
        // One byte divided by a 4-byte frame leaves no whole sample, which is the case where a
        // seek could divide by zero.
        EXPECT_EQ(c.codec.m_format.lengthSamples, 0u);
        EXPECT_EQ(SndLibCodecSetPosition(&c.codec, 0, 5, kSndLibTimePcm), kSndLibOk);
        EXPECT_EQ(c.FileAt(), 0u);
    }
    struct Case {
        const SndLibCodecDescription* d;
        uint32_t format, mode;
        SndLibResult want;
    };
    // The same block format is refused in software mode and accepted without it, and the raw codec
    // also refuses PCM when the coded mode is set. The user codec needs a format, since it has no
    // file contents to learn one from.
    const Case cases[] = {
        {SndLibCodecRawDescription(), kSndLibFormatBlock14, kSndLibModeSoftware, kSndLibErrFormat},
        {SndLibCodecRawDescription(), kSndLibFormatBlock14, 0, kSndLibOk},
        {SndLibCodecRawDescription(), kSndLibFormatPcm16, kSndLibModeSoftware | kSndLibModeCoded, kSndLibErrFormat},
        {SndLibCodecUserDescription(), kSndLibFormatNone, 0, kSndLibErrFormat},
        {SndLibCodecUserDescription(), kSndLibFormatBlock14, kSndLibModeSoftware, kSndLibErrFormat},
        {SndLibCodecUserDescription(), kSndLibFormatFloat, 0, kSndLibOk},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.d->name << " format " << k.format << " mode " << k.mode);
        OpenCodec c(k.d, data, k.mode, Info(k.format, 2, 8000, 800));
        EXPECT_EQ(c.opened, k.want);
        if (k.want == kSndLibOk && k.d->kind == kSndLibCodecKindUser) {
            // 800 bytes of float stereo at 8 bytes per frame are 100 samples. The file holds 4000
            // bytes, so a length taken from the file would give 500.
            EXPECT_EQ(c.codec.m_format.lengthSamples, 100u);  // from the info's length
        }
    }
}

// Both halves check that a read with no data source behind it succeeds and leaves the caller's
// buffer as it was.
TEST(SndLibCodecRaw, CallbackFileWithoutReadAndReadsOfTheUserCodec) {
    SndLibCallbackFile f;
    ASSERT_EQ(f.Open("x", 100, false, nullptr), kSndLibOk);
    // Starts with known values, so that a write by the device read would be noticed.
    uint8_t out[10] = {1, 2, 3};
    uint32_t n = 7;
    EXPECT_EQ(f.DeviceRead(out, 10, &n), kSndLibOk);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(f.Release(), kSndLibOk);

    const std::vector<uint8_t> none;
    // The file is empty and the length of 200 bytes comes from the info, so opening does not
    // depend on there being data.
    OpenCodec c(SndLibCodecUserDescription(), none, 0, Info(kSndLibFormatPcm16, 1, 8000, 200));
    ASSERT_EQ(c.opened, kSndLibOk);
    std::vector<uint8_t> buffer(64, 0x5A);
    uint32_t read = 0;
    EXPECT_EQ(SndLibCodecRead(&c.codec, buffer.data(), 64, &read), kSndLibOk);
    // The full 64 bytes are reported as read even though nothing was written; the fill value below
    // proves the latter.
    EXPECT_EQ(read, 64u);
    EXPECT_EQ(buffer[10], 0x5A);  // untouched
}

// A source that hands out a stream title with every read, as network
// streams do.
class TitledFile final : public SndLibFile {
public:
    // Makes a new tag for each call and hands it to the caller, who owns it from then on. The
    // rising number in the title tells which call a tag came from, and marking it unique makes the
    // next one replace it in a list instead of standing beside it.
    SndLibResult GetTag(SndLibTag** tag) override {
        *tag = SndLibTagCreate();
        const std::string title = "title " + std::to_string(++m_titles);
        (*tag)->Init(3, "StreamTitle", title.c_str(), uint32_t(title.size()), kSndLibTagText);
        (*tag)->unique = true;
        return kSndLibOk;
    }
    SndLibResult DeviceOpen(const void*, uint32_t*) override { return kSndLibOk; }
    SndLibResult DeviceClose() override { return kSndLibOk; }
    // The device functions do nothing, because CountingRead makes up its bytes without touching
    // the file.
    SndLibResult DeviceRead(void*, uint32_t, uint32_t*) override { return kSndLibOk; }
    SndLibResult DeviceSeek(uint32_t) override { return kSndLibOk; }
    int m_titles = 0;
};

// The size of each request that reached CountingRead, in order.
std::vector<uint32_t> g_asked;
// Delivers a running byte sequence 0, 1, 2 and so on across calls, so a lost or repeated block
// shows up as a jump in the output. The sequence restarts when g_asked is empty, so a test has to
// clear that list before its first read.
SndLibResult CountingRead(SndLibCodecState*, void* buffer, uint32_t bytes, uint32_t* read) {
    static uint8_t next = 0;
    if (g_asked.empty())
        next = 0;
    g_asked.push_back(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        static_cast<uint8_t*>(buffer)[i] = next++;
    *read = bytes;
    return kSndLibOk;
}

TEST(SndLibCodecBase, IntermediateBufferAndTheFilesTagAfterEachRead) {
    const uint32_t before = InUse();
    TitledFile file;
    SndLibCodec codec;
    codec.m_description.read = CountingRead;
    codec.m_state.file = &file;
    // With an intermediate buffer of 10 bytes the codec is asked for blocks of exactly 10,
    // whatever amount the caller wants.
    codec.m_pcmSize = 10;
    codec.m_pcm = static_cast<uint8_t*>(SndLibMemAlloc(10, __FILE__, __LINE__));
    g_asked.clear();
    std::vector<uint8_t> out(25);
    uint32_t read = 0;
    ASSERT_EQ(SndLibCodecRead(&codec, out.data(), 25, &read), kSndLibOk);
    EXPECT_EQ(read, 25u);
    // 25 bytes need three blocks. The third is used only up to its fifth byte, and bytes 25 to 29
    // stay in the buffer for the next read.
    EXPECT_EQ(g_asked, (std::vector<uint32_t>{10, 10, 10}));
    for (uint32_t i = 0; i < 25; ++i)
        EXPECT_EQ(out[i], i);
    ASSERT_EQ(SndLibCodecRead(&codec, out.data(), 5, &read), kSndLibOk);
    EXPECT_EQ(out[0], 25);  // the rest of the held block first
    // Still three requests: the 5 bytes were served wholly from the held block.
    EXPECT_EQ(g_asked.size(), 3u);
    // One unique title, renewed by each read of the codec.
    ASSERT_NE(codec.m_tags, nullptr);
    int32_t count = 0;
    codec.m_tags->Count(&count, nullptr);
    EXPECT_EQ(count, 1);
    SndLibTagInfo info = {};
    ASSERT_EQ(codec.m_tags->Get("StreamTitle", 0, &info), kSndLibOk);
    // The third title belongs to the third block request. The read that was served from the held
    // block fetched no further one.
    EXPECT_STREQ(static_cast<const char*>(info.data), "title 3");
    // The codec here is a plain local object put together by hand, so its tag list and buffer are
    // freed by hand too, before the memory count is compared.
    SndLibTagListFree(codec.m_tags);
    SndLibMemFree(codec.m_pcm, __FILE__, __LINE__);
    EXPECT_EQ(InUse(), before);
}

// A byte pattern that starts 7, 38, 69. As 31 is odd, a value returns only after 256 bytes, so
// data copied with a small shift or with swapped channels does not compare equal.
std::vector<uint8_t> Pcm(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 31 + 7);
    return v;
}

// Runs each mix of mode, sample format and channel count through creation, and expects the same
// promises from each: the mode bits are settled, the length and loop cover the whole sound, and
// the locked bytes equal the input.
TEST(SndLibCreateSound, EngineDeviceModesOverFormatsAndChannels) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    // The factor of 2 is expected to reach new sounds as a minimum distance of 2 and a maximum of
    // 20000, so a creation that ignored the setting would be caught.
    ASSERT_EQ(t.system->Set3dSettings(1.0f, 2.0f, 1.0f), kSndLibOk);
    const uint32_t before = InUse();
    for (uint32_t mode : {0x1849u, 0x184Au, 0x81851u, 0x81852u})
        for (uint32_t format = kSndLibFormatPcm8; format <= kSndLibFormatFloat; ++format)
            for (int32_t channels : {1, 2, 6}) {
                SCOPED_TRACE(testing::Message() << std::hex << mode << std::dec << " format " << format
                                                << " channels " << channels);
                uint32_t bits = 0;
                SndLibFormatBits(format, &bits);
                const uint32_t frames = 300;
                // The bits are multiplied out before the division by 8: 300 frames of 24-bit
                // stereo are 300 * 24 / 8 * 2 = 1800 bytes.
                const std::vector<uint8_t> pcm = Pcm(frames * bits / 8 * uint32_t(channels));
                SndLibSound* s = nullptr;
                // Read anew for each sound, so the difference below is the cost of this one alone.
                const uint32_t atStart = InUse();
                ASSERT_EQ(t.CreatePcmSound(pcm, format, channels, 22050, mode, &s), kSndLibOk);
                // The sound is charged with what its creation kept.
                EXPECT_EQ(s->m_memoryUsed, int32_t(InUse() - atStart));
                // The samples were copied, so the charge cannot be less than the data itself.
                EXPECT_GE(s->m_memoryUsed, int32_t(pcm.size()));
                int32_t state = -1;
                ASSERT_EQ(s->GetOpenState(&state, nullptr, nullptr), kSndLibOk);
                EXPECT_EQ(state, kSndLibOpenReady);
                // The 2D/3D choice and the loop choice are both read from the mode under test.
                // After creation exactly one flag of each group must be set.
                const bool threeD = mode & 0x10;
                const bool loop = mode & kSndLibModeLoopNormal;
                EXPECT_EQ(s->m_mode & (kSndLibModeLoopOff | kSndLibModeLoopNormal | kSndLibModeLoopBidi),
                          loop ? kSndLibModeLoopNormal : kSndLibModeLoopOff);
                EXPECT_EQ(s->m_mode & (kSndLibMode2d | kSndLibModeThreeD), threeD ? kSndLibModeThreeD : kSndLibMode2d);
                EXPECT_TRUE(s->m_mode & kSndLibModeSoftware);
                EXPECT_TRUE(s->m_mode & kSndLibModeSample);
                EXPECT_EQ(s->m_length, frames);
                EXPECT_EQ(s->m_loopStart, 0u);
                // The loop spans the whole sound even when looping is off, so it can be switched
                // on later without setting points first.
                EXPECT_EQ(s->m_loopLength, frames);
                EXPECT_EQ(s->m_minDistance, 2.0f);
                EXPECT_EQ(s->m_maxDistance, 20000.0f);
                EXPECT_EQ(s->m_soundGroup, t.system->m_masterSoundGroup);
                EXPECT_EQ(s->m_defaultFrequency, 22050.0f);
                void *p1 = nullptr, *p2 = nullptr;
                uint32_t l1 = 0, l2 = 0;
                // A lock may come back in two pieces. Starting at 0 and covering the whole sound,
                // the first piece has to hold everything.
                ASSERT_EQ(SndLibSoundLock(s, 0, uint32_t(pcm.size()), &p1, &p2, &l1, &l2), kSndLibOk);
                ASSERT_EQ(l1, pcm.size());
                EXPECT_EQ(0, std::memcmp(p1, pcm.data(), pcm.size()));
                ASSERT_EQ(SndLibSoundUnlock(s, p1, p2, l1, l2), kSndLibOk);
                ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
            }
    EXPECT_EQ(InUse(), before);
}

// When the output takes fewer channels than the data has, creation splits the sound into one
// sample per channel, while the sound itself still looks like interleaved stereo to its users.
TEST(SndLibCreateSound, ChannelsAboveTheOutputsLimitBecomeMonoParts) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibOutput* out = t.system->m_softwareOutput;
    auto* keep = out->m_description.getSampleMaxChannels;
    // Makes the output claim that it takes one channel per sample. The lambda captures nothing,
    // which lets it stand in for the plain function pointer.
    out->m_description.getSampleMaxChannels = [](SndLibOutputState*, uint32_t, uint32_t) { return 1; };
    std::vector<uint8_t> pcm(4000);
    for (size_t i = 0; i < pcm.size(); i += 4) {
        // Both bytes of a sample are equal, and right is the complement of left: frame 1 is 01 01
        // on the left and FE FE on the right.
        pcm[i] = pcm[i + 1] = uint8_t(i / 4);        // left
        pcm[i + 2] = pcm[i + 3] = uint8_t(~(i / 4));  // right
    }
    SndLibSound* s = nullptr;
    ASSERT_EQ(t.CreatePcmSound(pcm, kSndLibFormatPcm16, 2, 8000, 0x1849, &s), kSndLibOk);
    auto* whole = dynamic_cast<SndLibSample*>(s);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->m_partCount, 2);
    EXPECT_EQ(whole->m_parts[0]->m_channels, 1);
    EXPECT_EQ(s->m_channels, 2);
    EXPECT_EQ(s->m_length, 1000u);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // The right part holds only right samples.
    ASSERT_EQ(whole->m_parts[1]->Lock(0, 2000, &p1, &p2, &l1, &l2), kSndLibOk);
    // Byte 2 is the start of the part's second sample, so it must be the right value of frame 1,
    // 0xFE. Interleaved data would put a value of frame 0 here.
    EXPECT_EQ(static_cast<uint8_t*>(p1)[2], uint8_t(~1));
    whole->m_parts[1]->Unlock(p1, p2, l1, l2);
    // Locking the whole sound has to weave the two parts together again into the original 4000
    // bytes.
    ASSERT_EQ(SndLibSoundLock(s, 0, 4000, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(0, std::memcmp(p1, pcm.data(), 4000));
    ASSERT_EQ(SndLibSoundUnlock(s, p1, p2, l1, l2), kSndLibOk);
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
    out->m_description.getSampleMaxChannels = keep;
}

// The mixer reads a created sound as the software output's sample, so the
// loop padding must be in place once creation has filled it.
TEST(SndLibCreateSound, SamplesAreTheSoftwareOutputsAndCarryTheirLoopPadding) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    struct Case {
        uint32_t mode, format;
        int32_t channels;
        bool padded;
    };
    // Looping modes are padded and the others are not. The formats include 24-bit stereo and six
    // channels, so the padding is checked in frames and not in a fixed number of bytes.
    const Case cases[] = {
        {0x184A, kSndLibFormatPcm16, 1, true},  {0x81852, kSndLibFormatPcm24, 2, true},
        {0x184A, kSndLibFormatFloat, 6, true},  {0x1849, kSndLibFormatPcm16, 2, false},
        {0x81851, kSndLibFormatPcm8, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << std::dec << " format " << c.format << " channels "
                                        << c.channels);
        uint32_t bits = 0;
        SndLibFormatBits(c.format, &bits);
        const uint32_t frame = bits / 8 * uint32_t(c.channels);
        const std::vector<uint8_t> pcm = Pcm(size_t(frame) * 300);
        SndLibSound* s = nullptr;
        ASSERT_EQ(t.CreatePcmSound(pcm, c.format, c.channels, 22050, c.mode, &s), kSndLibOk);
        auto* sample = dynamic_cast<SndLibSoftwareSample*>(s);
        ASSERT_NE(sample, nullptr);
        ASSERT_NE(sample->m_data, nullptr);
        // The length counts the sound data only; the padding lies behind it.
        EXPECT_EQ(sample->m_lengthBytes, pcm.size());
        EXPECT_EQ(0, std::memcmp(sample->m_data, pcm.data(), pcm.size()));
        EXPECT_EQ(sample->m_paddingApplied, c.padded);
        // Looping over the whole sound: its first four frames follow its end.
        if (c.padded) {
            // For 16-bit mono, 300 frames take 600 bytes and the padding is the 8 bytes from 600
            // on. Only a padded sample may be read here, since this is past its stated length.
            EXPECT_EQ(0, std::memcmp(sample->m_data + pcm.size(), pcm.data(), size_t(frame) * 4));
        }
        ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
    }
}

// With memory in place the library uses the caller's buffer as sample data, so it must neither
// copy it, free it, nor write outside the sound.
TEST(SndLibCreateSound, MemoryInPlacePointsTheSamplesAtTheCallersBytes) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    const uint32_t before = InUse();
    const uint32_t offset = 8, bytes = 4000;
    // The 8 bytes in front and the 64 behind the sound are there to reveal stray writes, such as
    // loop padding.
    std::vector<uint8_t> memory = Pcm(offset + bytes + 64);
    const std::vector<uint8_t> original = memory;
    // The length counts from the start of the memory and includes the offset: 4008 bytes less 8
    // leave 4000, or 1000 stereo frames.
    SndLibCreateSoundInfo info = Info(kSndLibFormatPcm16, 2, 8000, offset + bytes);
    info.fileOffset = offset;
    const uint32_t mode = kSndLibModeMemoryInPlace | kSndLibModeRaw | kSndLibModeSoftware | kSndLibModeLoopNormal;
    SndLibSound* s = nullptr;
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, memory.data(), mode, &info, &s), kSndLibOk);
    auto* sample = dynamic_cast<SndLibSoftwareSample*>(s);
    ASSERT_NE(sample, nullptr);
    // No allocation of its own means that releasing the sample leaves the buffer to the caller.
    EXPECT_EQ(sample->m_allocation, nullptr);
    EXPECT_EQ(sample->m_data, memory.data() + offset);
    EXPECT_EQ(s->m_length, 1000u);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(SndLibSoundLock(s, 0, bytes, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(p1, memory.data() + offset);
    // Inverts the first byte through the locked pointer, so the change can be looked for in the
    // caller's memory after the release.
    static_cast<uint8_t*>(p1)[0] ^= 0xFF;
    ASSERT_EQ(SndLibSoundUnlock(s, p1, p2, l1, l2), kSndLibOk);
    // Changing the loop mode is another point at which padding could be written, so it is tried
    // before the surroundings are compared.
    ASSERT_EQ(s->SetMode(kSndLibModeLoopBidi), kSndLibOk);
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
    // The write went to the caller's bytes; no loop padding went past them.
    EXPECT_EQ(memory[offset], uint8_t(~original[offset]));
    memory[offset] = original[offset];
    // Once the one intended change is undone, the whole buffer has to match, including the bytes
    // before and after the sound.
    EXPECT_EQ(memory, original);
    EXPECT_EQ(InUse(), before);

    // Mono parts: each one channel's share of the data further on.
    SndLibOutput* out = t.system->m_softwareOutput;
    auto* keep = out->m_description.getSampleMaxChannels;
    out->m_description.getSampleMaxChannels = [](SndLibOutputState*, uint32_t, uint32_t) { return 1; };
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, memory.data(), mode, &info, &s), kSndLibOk);
    out->m_description.getSampleMaxChannels = keep;
    auto* whole = dynamic_cast<SndLibSample*>(s);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->m_partCount, 2);
    for (int32_t k = 0; k < 2; ++k) {
        auto* part = dynamic_cast<SndLibSoftwareSample*>(whole->m_parts[k]);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->m_allocation, nullptr);
        // Part 0 starts at byte 8 and part 1 half of the data later, at byte 2008. Both lie in the
        // caller's buffer, whose bytes are not rearranged.
        EXPECT_EQ(part->m_data, memory.data() + offset + k * bytes / 2);
    }
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
    EXPECT_EQ(memory, original);
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibCreateSound, StreamDecodeBlocksAndRing) {
    struct Case {
        uint32_t codecBlock, decode, block, length;
    };
    // A small block is multiplied until it is big enough, so 100 becomes 300. The ring is the
    // wanted decode size rounded down to whole blocks, and never under two: 17640 / 300 gives 58
    // blocks or 17400, 5000 / 1024 gives 4 or 4096, and 1000 / 3000 gives none, so two blocks or
    // 6000.
    const Case cases[] = {
        {100, 44100 * 400 / 1000, 300, 17400},
        {0, 17640, 17640, 35280},  // no codec block: the buffer is one block, and two are kept
        {0, 100, 300, 600},
        {1024, 5000, 1024, 4096},
        {3000, 1000, 3000, 6000},
    };
    for (const Case& c : cases) {
        uint32_t block = 0, length = 0;
        SndLibStreamDecodeSizes(c.codecBlock, c.decode, &block, &length);
        EXPECT_EQ(block, c.block) << c.codecBlock << " " << c.decode;
        EXPECT_EQ(length, c.length) << c.codecBlock << " " << c.decode;
    }
}

// Each refused or failed creation must report its own error, leave a null sound pointer, add no
// sound to the system's list and keep no memory.
TEST(SndLibCreateSound, ChecksAndFailuresLeaveNothing) {
    sndlibtest::TestSystem t;
    // A pointer that is not null, so that a failure which forgets to clear the caller's pointer
    // does not go unnoticed.
    SndLibSound* s = reinterpret_cast<SndLibSound*>(1);
    const std::vector<uint8_t> pcm = Pcm(400);
    EXPECT_EQ(t.CreatePcmSound(pcm, kSndLibFormatPcm16, 2, 8000, 0x1849, &s), kSndLibErrUninitialised);
    ASSERT_EQ(t.Init(), kSndLibOk);
    const uint32_t before = InUse();
    // The system's sounds form a ring with m_sounds as its head, so the walk ends on coming back
    // to the head. The count is compared with the one at the end of the test.
    const int32_t sounds = [&] {
        int32_t n = 0;
        for (SndLibListNode* i = t.system->m_sounds.next; i != &t.system->m_sounds; i = i->next)
            ++n;
        return n;
    }();
    SndLibCreateSoundInfo info = Info(kSndLibFormatPcm16, 2, 8000, 400);
    // Any size other than the expected one marks a description that the library cannot read.
    info.size = 100;
    EXPECT_EQ(SndLibSystemCreateSoundFront(t.system, pcm.data(), 0x1849, &info, &s), kSndLibErrInvalidParam);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(t.CreatePcmSound(pcm, kSndLibFormatPcm16, 8, 8000, 0x1849, &s), kSndLibErrTooManyChannels);
    EXPECT_EQ(t.CreatePcmSound(pcm, kSndLibFormatPcm16, 0, 8000, 0x1849, &s), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibSystemCreateSoundFront(t.system, nullptr, 0x1849, &info, &s), kSndLibErrInvalidParam);

    // An 8-bit name of any case is a network address; the same in UTF-16
    // must match exactly and is a disk file.
    static int connects;
    connects = 0;
    // The connector counts the attempts and refuses them, so the test learns that a name was taken
    // for an address without using the network.
    const SndLibNetConnector previous = SndLibFileNetSetConnector([](const char*, uint16_t, SndLibNetLink**) {
        ++connects;
        return kSndLibErrNetConnect;
    });
    EXPECT_EQ(SndLibSystemCreateSoundFront(t.system, "HTTP://host/x", kSndLibModeSoftware, nullptr, &s),
              kSndLibErrNetConnect);
    EXPECT_EQ(connects, 1);
    const char16_t wide[] = u"HTTP://host/x";
    EXPECT_EQ(SndLibSystemCreateSoundFront(t.system, wide, kSndLibModeSoftware | uint32_t(kSndLibModeUtf16Name), nullptr, &s),
              kSndLibErrFileNotFound);
    EXPECT_EQ(connects, 1);
    SndLibFileNetSetConnector(previous);
    EXPECT_EQ(SndLibSystemCreateSoundFront(t.system, "/no/such/file", kSndLibModeSoftware, nullptr, &s),
              kSndLibErrFileNotFound);

    // Allocation failures at every step of a creation.
    for (int failAt = 1; failAt < 40; ++failAt) {
        static int countdown;
        countdown = failAt;
        SndLibMemCallbacks failing = {
            [](size_t size, uint32_t) -> void* { return --countdown == 0 ? nullptr : std::malloc(size); },
            [](void* block, size_t size, uint32_t) -> void* {
                return --countdown == 0 ? nullptr : std::realloc(block, size);
            },
            [](void* block, uint32_t) { std::free(block); }};
        SndLibMemCallbacks previous = {};
        SndLibMemSetCallbacks(&failing, &previous);
        const SndLibResult r = t.CreatePcmSound(pcm, kSndLibFormatPcm16, 2, 8000, 0x1849, &s);
        // The callbacks go back before anything is checked, so the rest of the test does not run
        // on the failing ones. Without earlier callbacks, null is passed instead of an empty set.
        SndLibMemSetCallbacks(previous.alloc ? &previous : nullptr, nullptr);
        if (r == kSndLibOk) {
            ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
            break;
        }
        EXPECT_EQ(r, kSndLibErrMemory) << failAt;
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(InUse(), before) << failAt;
    }
    int32_t after = 0;
    for (SndLibListNode* i = t.system->m_sounds.next; i != &t.system->m_sounds; i = i->next)
        ++after;
    EXPECT_EQ(after, sounds);
    EXPECT_EQ(InUse(), before);
}

// A codec of files that begin with "SNGD": it names the sound through a
// "TITLE" tag when the byte after the mark is 1.
SndLibResult TaggedOpen(SndLibCodecState* state, uint32_t, void*) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c->File();
    uint8_t head[5] = {};
    uint32_t n = 0;
    f->Seek(0, 0);  // codecs probed before may have read on
    f->Read(head, 1, 5, &n);
    // A file too short for the mark is refused like one with a wrong mark. The format error tells
    // the probing that this file belongs to another codec.
    if (n < 5 || std::memcmp(head, "SNGD", 4) != 0)
        return kSndLibErrFormat;
    // The condition takes any result other than zero as an error and passes it on, so a failed tag
    // allocation ends the open.
    if (head[4] == 1)
        if (SndLibResult r = SndLibCodecAddTag(c, 2, "TITLE", "Song", 4, kSndLibTagText, false))
            return r;
    c->m_format = {};
    c->m_format.format = kSndLibFormatPcm8;
    c->m_format.channels = 1;
    c->m_format.frequency = 8000;
    // At 8 bits and one channel a sample is one byte, so both lengths are 16.
    c->m_format.lengthSamples = c->m_format.lengthBytes = 16;
    // Points into the codec object itself, so the format lives as long as the codec that refers to
    // it.
    state->waveFormats = &c->m_format;
    return kSndLibOk;
}

// The count is passed on even when the read fails, so the caller can see how far it got.
SndLibResult TaggedRead(SndLibCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    uint32_t n = 0;
    const SndLibResult r = SndLibCodecOf(state)->File()->Read(buffer, 1, bytes, &n);
    *read = n;
    return r;
}

SndLibResult TaggedSetPosition(SndLibCodecState* state, int32_t, uint32_t position, uint32_t) {
    // The samples start behind the 4-byte mark and the flag, so sample 0 is at byte 5. The codec
    // declares PCM as its time unit, and here a sample is a byte.
    return SndLibCodecOf(state)->File()->Seek(int32_t(5 + position), 0);
}

// Creates sounds from files on disk with a codec found by probing. The name comes from the title
// tag if there is one, and otherwise from the last part of the path.
TEST(SndLibCreateSound, ProbedCodecAndNamesFromTagsOrTheFileName) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibCodecDescription d = {};
    d.name = "Tagged";
    d.version = 0x10100;
    d.timeUnits = kSndLibTimePcm;
    d.open = TaggedOpen;
    d.read = TaggedRead;
    d.setPosition = TaggedSetPosition;
    d.kind = 77;
    // The codec keeps no data beyond the base, so the object is just the base class in size.
    d.objectSize = sizeof(SndLibCodec);
    ASSERT_EQ(t.system->m_pluginFactory->RegisterCodec(&d, nullptr, nullptr), kSndLibOk);

    const std::string dir = testing::TempDir();
    struct Case {
        std::string file;
        uint8_t titled;
        std::string name;
    };
    // The third name holds a backslash, which counts as a separator like a slash, so only the part
    // behind it is left.
    for (const Case& c : {Case{"sndlib_tagged.snd", 1, "Song"}, Case{"sndlib_plain.snd", 0, "sndlib_plain.snd"},
                         Case{"sndlib_back\\slash.snd", 0, "slash.snd"}}) {
        const std::string path = dir + c.file;
        {
            // The inner scope closes the stream, so all 21 bytes are on disk before the sound is
            // created.
            std::ofstream out(path, std::ios::binary);
            out.write("SNGD", 4);  // not "TAG": the tag reader takes that for a tag
            out.put(char(c.titled));
            for (int i = 0; i < 16; ++i)
                out.put(char(i));
        }
        SndLibSound* s = nullptr;
        ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, path.c_str(), kSndLibModeSoftware, nullptr, &s), kSndLibOk);
        char name[64] = {};
        ASSERT_EQ(s->GetName(name, sizeof name), kSndLibOk);
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_EQ(s->m_length, 16u);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(s->Lock(0, 16, &p1, &p2, &l1, &l2), kSndLibOk);
        // The last sample is 15 only if reading began at byte 5. Read from the start of the file,
        // position 15 would hold 10.
        EXPECT_EQ(static_cast<uint8_t*>(p1)[15], 15);
        s->Unlock(p1, p2, l1, l2);
        int32_t tags = -1;
        s->GetNumTags(&tags, nullptr);
        EXPECT_EQ(tags, c.titled ? 1 : 0);
        ASSERT_EQ(s->Release(true), kSndLibOk);
        std::remove(path.c_str());
    }
}

// A codec of two subsounds of 10 samples each that fails at a chosen step.
struct Steps {
    int failAt = 0;  // 1 open, 2 sound created, 3 set position, 4 read
    // Kept in the global object because the codec state only gets a pointer to the formats, which
    // has to stay valid after the open returns.
    SndLibWaveFormat formats[2] = {};
};
Steps g_steps;

// Fills in the formats anew at each open. Just the second subsound gets a name, which the test
// later expects on that subsound.
SndLibResult StepsOpen(SndLibCodecState* state, uint32_t, void*) {
    if (g_steps.failAt == 1)
        return kSndLibErrFileBad;
    for (SndLibWaveFormat& w : g_steps.formats) {
        w = {};
        w.format = kSndLibFormatPcm8;
        w.channels = 1;
        w.frequency = 8000;
        w.lengthSamples = w.lengthBytes = 10;
    }
    std::snprintf(g_steps.formats[1].name, sizeof g_steps.formats[1].name, "%s", "second");
    state->waveFormats = g_steps.formats;
    state->subsounds = 2;
    return kSndLibOk;
}

// Called once a sound object exists, so a failure here checks that a sound already made is taken
// back.
SndLibResult StepsCreated(SndLibCodecState*, int32_t, void*) {
    return g_steps.failAt == 2 ? kSndLibErrFileBad : kSndLibOk;
}

SndLibResult StepsSetPosition(SndLibCodecState* state, int32_t subsound, uint32_t position, uint32_t) {
    if (g_steps.failAt == 3)
        return kSndLibErrFileCouldNotSeek;
    // The subsounds lie one after the other, 10 bytes each: subsound 1 at position 0 is byte 10.
    return SndLibCodecOf(state)->File()->Seek(int32_t(subsound * 10 + position), 0);
}

SndLibResult StepsRead(SndLibCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    if (g_steps.failAt == 4)
        return kSndLibErrFileBad;
    uint32_t n = 0;
    const SndLibResult r = SndLibCodecOf(state)->File()->Read(buffer, 1, bytes, &n);
    *read = n;
    return r;
}

// First creates a sound with two subsounds successfully, then lets each codec callback fail in
// turn and expects its error unchanged, with nothing left behind.
TEST(SndLibCreateSound, SubsoundsAndACodecFailingAtEachStep) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibCodecDescription d = {};
    d.name = "Steps";
    d.timeUnits = kSndLibTimePcm;
    d.open = StepsOpen;
    d.read = StepsRead;
    d.setPosition = StepsSetPosition;
    d.soundCreated = StepsCreated;
    d.kind = 78;
    d.objectSize = sizeof(SndLibCodec);
    ASSERT_EQ(t.system->m_pluginFactory->RegisterCodec(&d, nullptr, nullptr), kSndLibOk);
    std::vector<uint8_t> data(20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    // Format, channels and rate stay zero because the codec supplies them; only the size of the
    // memory is needed.
    SndLibCreateSoundInfo info = Info(0, 0, 0, 20);
    const uint32_t mode = kSndLibModeMemory | uint32_t(kSndLibModeSoftware);
    // Taken after the codec is registered, so what registration keeps does not count as a leak.
    const uint32_t before = InUse();

    g_steps.failAt = 0;
    SndLibSound* s = nullptr;
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, data.data(), mode, &info, &s), kSndLibOk);
    int32_t count = 0;
    ASSERT_EQ(s->GetNumSubsounds(&count), kSndLibOk);
    ASSERT_EQ(count, 2);
    SndLibSound* second = nullptr;
    ASSERT_EQ(s->GetSubsound(1, &second), kSndLibOk);
    EXPECT_EQ(second->m_parent, s);
    EXPECT_EQ(second->m_subsoundIndex, 1);
    char name[16] = {};
    ASSERT_EQ(second->GetName(name, sizeof name), kSndLibOk);
    EXPECT_STREQ(name, "second");
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(second->Lock(0, 10, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 10);  // its own part of the data
    second->Unlock(p1, p2, l1, l2);
    // Only the parent is released; the memory count below shows that the subsounds go with it.
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
    EXPECT_EQ(InUse(), before);

    struct Case {
        int step;
        SndLibResult want;
    };
    for (const Case& c : {Case{1, kSndLibErrFileBad}, Case{2, kSndLibErrFileBad},
                          Case{3, kSndLibErrFileCouldNotSeek}, Case{4, kSndLibErrFileBad}}) {
        g_steps.failAt = c.step;
        // Reset to a value that is not null for each round, so that each failure has to clear it
        // itself.
        s = reinterpret_cast<SndLibSound*>(1);
        EXPECT_EQ(SndLibSystemCreateSoundFront(t.system, data.data(), mode, &info, &s), c.want) << c.step;
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(InUse(), before) << c.step;
        // A sound that failed halfway must also be out of the system's list, or the list would
        // refer to freed memory.
        EXPECT_TRUE(t.system->m_sounds.Empty()) << c.step;
    }
    // No step fails any more, so the error below can only come from the in-place mode.
    g_steps.failAt = 0;
    // A codec that cannot serve its data in place.
    s = reinterpret_cast<SndLibSound*>(1);
    EXPECT_EQ(SndLibSystemCreateSoundFront(t.system, data.data(), kSndLibModeMemoryInPlace | uint32_t(kSndLibModeSoftware), &info,
                                           &s),
              kSndLibErrCantUseInMemory);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(InUse(), before);
    EXPECT_TRUE(t.system->m_sounds.Empty());
}

}  // namespace
}  // namespace SndLibSoundCreateTest
