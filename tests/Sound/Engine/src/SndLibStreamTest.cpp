/*
 * Plays streams through a test system that writes its mix to a WAV file, and compares the bytes of
 * that file with the source data. The sources are PCM in memory, a small codec for files that hold
 * several subsounds, and a WAV file on disk read by the real stream thread. The codec takes its
 * layout from a global, so a test registers it and fills the global before it creates a stream.
 * Each update renders one block, which lets the tests work out the expected position after any
 * update from the number of updates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibStream.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibStreamTest {
namespace {

// Added to a mode to get the streamed variant of a sound that is otherwise the same.
constexpr uint32_t kStream = kSndLibModeStream;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo

// The values run from -20000 to 19999, which fits 16 bits, and neighbours lie far apart, so a
// shifted, repeated or missing block shows up in a comparison. With seed 3 the first two are 3757
// and 11676. A different seed starts elsewhere in the sequence, which tells several sounds apart.
std::vector<uint8_t> Pcm(uint32_t frames, uint32_t seed) {
    std::vector<uint8_t> pcm(size_t(frames) * kFrameBytes);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const int16_t v = int16_t(int32_t((i + seed) * 7919 % 40000) - 20000);
        std::memcpy(&pcm[i * 2], &v, 2);
    }
    return pcm;
}

// The handle carries the channel's index in some of its bits. The function takes that index alone
// and does not check whether the handle is still current.
SndLibChannel* ChannelOf(sndlibtest::TestSystem& t, SndLibChannelHandle h) {
    return &t.system->m_channels[(h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask];
}

// Gives null for a sound that is no stream, which is how the tests notice that they were given a
// plain sample.
SndLibStreamChannel* Own(SndLibSound* s) {
    auto* st = dynamic_cast<SndLibStream*>(s);
    return st ? st->m_channel : nullptr;
}

// The flag starts as false, so a channel whose query fails counts as not playing.
bool Playing(SndLibChannel* c) {
    bool p = false;
    c->IsPlaying(&p);
    return p;
}

// Plays raw 16-bit stereo PCM made with `mode` on a fresh harness for
// `updates` blocks and returns the WAV file's data; `step` runs after each
// update.
std::vector<uint8_t> Render(const std::vector<uint8_t>& pcm, uint32_t mode, int updates,
                            const std::function<void(sndlibtest::TestSystem&, SndLibSound*, SndLibChannel*, int)>& step =
                                nullptr,
                            const std::function<void(SndLibSound*)>& before = nullptr) {
    sndlibtest::TestSystem t;
    EXPECT_EQ(t.Init(8), kSndLibOk);
    SndLibSound* s = nullptr;
    EXPECT_EQ(t.CreatePcmSound(pcm, kSndLibFormatPcm16, 2, kRate, mode, &s), kSndLibOk);
    if (!s)
        return {};
    // Runs between creation and playing, for settings such as the loop count that must be in place
    // when the channel starts.
    if (before)
        before(s);
    SndLibChannelHandle h = 0;
    EXPECT_EQ(SndLibSystemPlayOnChannel(t.system, -1, s, false, nullptr, &h), kSndLibOk);
    SndLibChannel* c = ChannelOf(t, h);
    // `step` gets the number of updates already done, so the number of frames written so far is
    // that number times the block size.
    for (int i = 0; i < updates; ++i) {
        EXPECT_EQ(t.Update(), kSndLibOk);
        if (step)
            step(t, s, c, i + 1);
    }
    sndlibtest::WavFile wav;
    EXPECT_TRUE(t.ReadWav(&wav));
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    return wav.data;
}

// A stream from memory renders exactly what the same data renders as a
// sample, playing once (past its end) and looping over several rings.
TEST(SndLibStream, RendersAsTheSameSoundAsASample) {
    const uint32_t frames = 45000;  // more than two rings of 400 ms
    const std::vector<uint8_t> pcm = Pcm(frames, 3);
    for (uint32_t mode : {0x1849u, 0x184Au}) {
        SCOPED_TRACE(mode);
        // 45000 frames need 44 blocks of 1024; the extra blocks show the silence after the end.
        // The looping mode runs for 100 blocks, which is more than two passes over the data.
        const int updates = mode == 0x1849u ? int(frames / sndlibtest::kBlockFrames) + 4 : 100;
        bool sawStream = false;
        const auto asStream = Render(pcm, mode | kStream, updates, [&](auto&, SndLibSound* s, SndLibChannel*, int) {
            // Guards the comparison: if both sounds were made as samples, the two renders would
            // match and prove nothing.
            sawStream = Own(s) != nullptr;
        });
        const auto asSample = Render(pcm, mode, updates);
        EXPECT_TRUE(sawStream);
        ASSERT_EQ(asStream.size(), size_t(updates) * sndlibtest::kBlockFrames * kFrameBytes);
        ASSERT_EQ(asStream.size(), asSample.size());
        // Searches for the first differing byte by hand so that a failure can name the frame,
        // which memcmp cannot do.
        size_t first = asStream.size();
        for (size_t i = 0; i < asStream.size() && first == asStream.size(); ++i)
            if (asStream[i] != asSample[i])
                first = i;
        EXPECT_EQ(first, asStream.size()) << "first difference at frame " << first / kFrameBytes;
        // Played once, the data reaches the file unchanged.
        if (mode == 0x1849u) {
            EXPECT_EQ(0, std::memcmp(asStream.data(), pcm.data(), pcm.size()));
        }
    }
}

// Loop count 2 plays the loop three times, then the stream ends at its
// length and its channel stops; the position follows the samples written.
TEST(SndLibStream, LoopCountTwoPlaysThreeTimesAndPositionsFollow) {
    const uint32_t frames = 20000;
    const std::vector<uint8_t> pcm = Pcm(frames, 11);
    const uint32_t block = sndlibtest::kBlockFrames;
    bool endedAtLength = false, stoppedAfter = false;
    int checked = 0;
    // Three passes make 60000 frames, or 58 full blocks and a part of another. The four added
    // updates leave room to see the stream end and its channel stop.
    const int updates = int(3 * frames / block) + 4;
    const auto out = Render(
        pcm, 0x184Au | kStream, updates,
        [&](sndlibtest::TestSystem&, SndLibSound* s, SndLibChannel* c, int i) {
            SndLibStreamChannel* own = Own(s);
            const uint64_t written = uint64_t(i) * block;
            // Compared while the channel plays and before the last pass is complete. After update
            // 20 there are 20480 frames written, so the expected position is 480 samples, 10 ms or
            // 1920 bytes.
            if (written < 3 * frames && Playing(c)) {
                const uint32_t want = uint32_t(written % frames);
                uint32_t pcmPos = 0, ms = 0, bytes = 0;
                ASSERT_EQ(c->GetPosition(&pcmPos, kSndLibTimePcm), kSndLibOk);
                ASSERT_EQ(c->GetPosition(&ms, kSndLibTimeMs), kSndLibOk);
                ASSERT_EQ(c->GetPosition(&bytes, kSndLibTimePcmBytes), kSndLibOk);
                EXPECT_EQ(pcmPos, want) << "update " << i;
                EXPECT_EQ(ms, uint32_t(uint64_t(want) * 1000 / kRate));
                EXPECT_EQ(bytes, want * kFrameBytes);
                ++checked;
            }
            // Latches once the stream has ended with its logical position at the length of the
            // sound, and not at 0 or somewhere in the ring.
            if (written >= 3 * frames && own && own->m_ended && !endedAtLength)
                endedAtLength = own->m_logical == frames;
            // The stop is allowed to lag: the channel is first looked at two whole blocks after
            // the end of the data.
            if (written >= 3 * frames + 2 * block)
                stoppedAfter = !Playing(c);
        },
        [](SndLibSound* s) { ASSERT_EQ(s->SetLoopCount(2), kSndLibOk); });
    // Makes sure that the position checks above really ran, since they are skipped for a channel
    // that has stopped.
    EXPECT_GT(checked, 50);
    EXPECT_TRUE(endedAtLength);
    EXPECT_TRUE(stoppedAfter);
    ASSERT_GE(out.size(), size_t(3) * pcm.size());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0, std::memcmp(out.data() + size_t(k) * pcm.size(), pcm.data(), pcm.size())) << "pass " << k;
    for (size_t i = size_t(3) * pcm.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "after the end, byte " << i;
}

// A stream created non-blocking opens on the shared thread and then plays
// as one created at once.
TEST(SndLibStream, NonBlockingStreamOpensOnTheSharedThread) {
    const auto pcm = Pcm(25000, 23);
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(8), kSndLibOk);
    // Raw PCM has no header, so the length, the channel count, the rate and the format all have to
    // come from this record.
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = uint32_t(pcm.size());
    info.channels = 2;
    info.frequency = int32_t(kRate);
    info.format = kSndLibFormatPcm16;
    SndLibSound* s = nullptr;
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, pcm.data(), 0x1849u | kStream | kSndLibModeNonBlocking, &info, &s),
              kSndLibOk);
    // The object is a stream as soon as the call returns, although the data is still being opened
    // on the other thread.
    ASSERT_NE(dynamic_cast<SndLibStream*>(s), nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t state = kSndLibOpenLoading;
    // Playing is refused until the sound is ready, so the test polls, for at most ten seconds.
    while (state != kSndLibOpenReady && std::chrono::steady_clock::now() < until) {
        s->GetOpenState(&state, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(state, kSndLibOpenReady);
    SndLibChannelHandle h = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, s, false, nullptr, &h), kSndLibOk);
    // 26 blocks of 1024 frames are 26624, enough to hold all 25000 frames.
    for (int i = 0; i < 26; ++i)
        ASSERT_EQ(t.Update(), kSndLibOk);
    sndlibtest::WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    ASSERT_GE(wav.data.size(), pcm.size());
    EXPECT_EQ(0, std::memcmp(wav.data.data(), pcm.data(), pcm.size()));
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
}

// A codec of files that begin with "PART": subsounds of 16-bit stereo at
// 48 kHz, one after another, whose reads fail on request.
struct Parts {
    // Lengths are in samples, one for each subsound in use; `count` says how many of the three
    // slots are.
    uint32_t lengths[3] = {};
    int32_t count = 0;
    // While true, each read returns a file error and delivers nothing.
    bool fail = false;
    // The codec state points at this array after the open, so it has to live as long as the stream
    // does.
    SndLibWaveFormat formats[3] = {};
};
Parts g_parts;

// Byte offset at which a subsound begins: the four bytes of the signature and then the data of the
// subsounds before it. With lengths 3000 and 5000 ahead of it, subsound 2 begins at 4 + 12000 +
// 20000 = 32004.
uint32_t PartStart(int32_t sub) {
    uint32_t at = 4;
    for (int32_t i = 0; i < sub; ++i)
        at += g_parts.lengths[i] * kFrameBytes;
    return at;
}

// Accepts a file by its first four bytes and returns a format error for others, so that it does
// not claim files meant for another codec. The rest of the layout comes from g_parts, not from the
// file, so the two must agree.
SndLibResult PartsOpen(SndLibCodecState* state, uint32_t, void*) {
    SndLibFile* f = SndLibCodecOf(state)->File();
    uint8_t head[4] = {};
    uint32_t n = 0;
    f->Seek(0, 0);
    f->Read(head, 1, 4, &n);
    if (n < 4 || std::memcmp(head, "PART", 4) != 0)
        return kSndLibErrFormat;
    for (int32_t i = 0; i < g_parts.count; ++i) {
        SndLibWaveFormat& w = g_parts.formats[i];
        w = {};
        w.format = kSndLibFormatPcm16;
        w.channels = 2;
        w.frequency = int32_t(kRate);
        w.lengthSamples = g_parts.lengths[i];
        w.lengthBytes = g_parts.lengths[i] * kFrameBytes;
        w.blockSize = 256 * kFrameBytes;  // the stream refills in blocks of 256 samples
    }
    state->waveFormats = g_parts.formats;
    state->subsounds = g_parts.count;
    return kSndLibOk;
}

// Holds set position while a test looks at a switch in progress (bounded).
std::atomic<bool> g_partsGate{false};
// Tells the test that the call has arrived at the gate. Looking earlier could miss the switch
// altogether.
std::atomic<bool> g_partsHeld{false};

SndLibResult PartsSetPosition(SndLibCodecState* state, int32_t sub, uint32_t position, uint32_t) {
    // The wait ends after ten seconds even if the gate stays shut, so a failed test cannot hang
    // the thread that is in here.
    if (g_partsGate.load()) {
        g_partsHeld = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g_partsGate.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_partsHeld = false;
    }
    // The position counts samples inside the subsound; it is turned into bytes and added to where
    // that subsound starts.
    return SndLibCodecOf(state)->File()->Seek(int32_t(PartStart(sub) + position * kFrameBytes), 0);
}

SndLibResult PartsRead(SndLibCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    *read = 0;
    if (g_parts.fail)
        return kSndLibErrFileBad;
    // A read stops at the end of the current subsound and does not run on into the data of the
    // next one. If fewer bytes than asked for are left, the read delivers those together with the
    // end-of-file result; a read that fits exactly returns ok, and the one after it delivers
    // nothing.
    SndLibCodec* c = SndLibCodecOf(state);
    uint32_t at = 0;
    c->File()->Tell(&at);
    const uint32_t end = PartStart(c->m_subsound) + g_parts.lengths[c->m_subsound] * kFrameBytes;
    const uint32_t want = at < end ? std::min(bytes, end - at) : 0;
    uint32_t n = 0;
    if (want)
        c->File()->Read(buffer, 1, want, &n);
    *read = n;
    return n < bytes ? kSndLibErrFileEof : kSndLibOk;
}

void RegisterParts(sndlibtest::TestSystem& t) {
    // The codec keeps its data in g_parts and needs no record of its own, hence the plain object
    // size. Positions are passed in samples, as PartsSetPosition expects.
    SndLibCodecDescription d = {};
    d.name = "Parts";
    d.timeUnits = kSndLibTimePcm;
    d.open = PartsOpen;
    d.read = PartsRead;
    d.setPosition = PartsSetPosition;
    d.kind = 79;
    d.objectSize = sizeof(SndLibCodec);
    ASSERT_EQ(t.system->m_pluginFactory->RegisterCodec(&d, nullptr, nullptr), kSndLibOk);
}

SndLibResult CreateParts(sndlibtest::TestSystem& t, const std::vector<uint8_t>& file, SndLibSound** s,
                         uint32_t extraMode = 0, void* callback = nullptr) {
    // The codec recognises the file by its signature, so the record gives just the size of the
    // data in memory, and the callback if there is one.
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = uint32_t(file.size());
    info.nonBlockingCallback = callback;
    const uint32_t mode = uint32_t(kSndLibModeMemory) | kSndLibModeSoftware | kSndLibMode2d | kSndLibModeLoopOff | kStream;
    return SndLibSystemCreateSoundFront(t.system, file.data(), mode | extraMode, &info, s);
}

// A "PART" file of the given subsound lengths; `parts` gets each one's PCM.
std::vector<uint8_t> PartsFile(const std::vector<uint32_t>& lengths, std::vector<std::vector<uint8_t>>* parts) {
    // Also clears a failure flag left by an earlier test. It has to run before the stream is
    // created, since opening the file reads the lengths from here.
    g_parts = {};
    g_parts.count = int32_t(lengths.size());
    std::vector<uint8_t> file = {'P', 'A', 'R', 'T'};
    parts->clear();
    for (size_t i = 0; i < lengths.size(); ++i) {
        g_parts.lengths[i] = lengths[i];
        // Each subsound gets its own seed, so data taken from the wrong subsound does not pass the
        // comparison.
        parts->push_back(Pcm(lengths[i], uint32_t(37 * i + 5)));
        file.insert(file.end(), parts->back().begin(), parts->back().end());
    }
    return file;
}

int32_t StateOf(const SndLibSound* s) {
    // Stays at -1 if the query writes nothing, and then matches none of the states waited for.
    int32_t state = -1;
    s->GetOpenState(&state, nullptr, nullptr);
    return state;
}

bool WaitState(const SndLibSound* s, int32_t want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (StateOf(s) != want && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asks once more after the loop, so running out of time gives false and a change at the last
    // moment still counts.
    return StateOf(s) == want;
}

// Plays `sub` on its own for `updates` blocks and checks that the WAV file
// holds exactly `pcm` and then silence, with the channel ended.
void PlaysAlone(sndlibtest::TestSystem& t, SndLibSound* sub, const std::vector<uint8_t>& pcm) {
    // The data is compared from the first byte of the WAV file, so this must be the first playback
    // on the harness: earlier updates would already have written to the file.
    SndLibChannelHandle h = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, sub, false, nullptr, &h), kSndLibOk);
    SndLibChannel* c = ChannelOf(t, h);
    const uint32_t frames = uint32_t(pcm.size() / kFrameBytes);
    const int updates = int(frames / sndlibtest::kBlockFrames) + 4;
    for (int i = 1; i <= updates; ++i) {
        ASSERT_EQ(t.Update(), kSndLibOk);
        const uint64_t done = uint64_t(i) * sndlibtest::kBlockFrames;
        // The position is checked in blocks that end before the data does. Across a refill of the
        // ring it must go on counting in samples of the subsound.
        if (done < frames) {
            uint32_t at = 0;
            ASSERT_EQ(c->GetPosition(&at, kSndLibTimePcm), kSndLibOk);
            EXPECT_EQ(at, done) << "update " << i;
        }
    }
    EXPECT_FALSE(Playing(c));
    sndlibtest::WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    ASSERT_GE(wav.data.size(), pcm.size());
    size_t first = pcm.size();
    for (size_t i = 0; i < pcm.size() && first == pcm.size(); ++i)
        if (wav.data[i] != pcm[i])
            first = i;
    EXPECT_EQ(first, pcm.size()) << "first difference at frame " << first / kFrameBytes;
    // Data of the following subsound would show up here if the stream read past its end.
    for (size_t i = pcm.size(); i < wav.data.size(); ++i)
        ASSERT_EQ(wav.data[i], 0) << "after the end, byte " << i;
}

// A stream of three subsounds plays them in order as its sentence; the
// sentence units count inside the entry being played.
TEST(SndLibStream, SentenceOfThreeSubsoundsInOrder) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(8), kSndLibOk);
    RegisterParts(t);
    g_parts = {};
    g_parts.lengths[0] = 3000;
    g_parts.lengths[1] = 5000;
    g_parts.lengths[2] = 7000;
    g_parts.count = 3;
    std::vector<uint8_t> file = {'P', 'A', 'R', 'T'}, all;
    for (int i = 0; i < 3; ++i) {
        // A separate seed for each subsound makes a wrong order visible in the rendered file.
        const auto p = Pcm(g_parts.lengths[i], uint32_t(100 * i + 1));
        all.insert(all.end(), p.begin(), p.end());
    }
    file.insert(file.end(), all.begin(), all.end());
    SndLibSound* s = nullptr;
    ASSERT_EQ(CreateParts(t, file, &s), kSndLibOk);
    // 3000 + 5000 + 7000. The test never sets a sentence; creating the stream has put all
    // subsounds into one.
    EXPECT_EQ(s->m_length, 15000u);
    ASSERT_EQ(s->m_sentenceCount, 3);
    SndLibChannelHandle h = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, s, false, nullptr, &h), kSndLibOk);
    SndLibChannel* c = ChannelOf(t, h);
    // 18 blocks are 18432 frames, so the 15000 of the sentence end inside the loop and the channel
    // has time to stop.
    for (int i = 1; i <= 18; ++i) {
        ASSERT_EQ(t.Update(), kSndLibOk);
        if (i != 4 && i != 10)
            continue;
        // 4096: entry 1 at 1096; 10240: entry 2 at 2240.
        const uint32_t entry = i == 4 ? 1 : 2, inside = i == 4 ? 1096 : 2240;
        uint32_t v = 0;
        ASSERT_EQ(c->GetPosition(&v, kSndLibTimeSentence), kSndLibOk);
        EXPECT_EQ(v, entry);
        ASSERT_EQ(c->GetPosition(&v, kSndLibTimeSentenceSubsound), kSndLibOk);
        EXPECT_EQ(v, entry);
        ASSERT_EQ(c->GetPosition(&v, kSndLibTimeSentencePcm), kSndLibOk);
        EXPECT_EQ(v, inside);
        // Whole milliseconds, rounded down: 1096 samples are 22 ms and 2240 are 46 ms.
        ASSERT_EQ(c->GetPosition(&v, kSndLibTimeSentenceMs), kSndLibOk);
        EXPECT_EQ(v, inside * 1000 / kRate);
        ASSERT_EQ(c->GetPosition(&v, kSndLibTimeSentencePcmBytes), kSndLibOk);
        EXPECT_EQ(v, inside * kFrameBytes);
    }
    EXPECT_FALSE(Playing(c));
    sndlibtest::WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    ASSERT_GE(wav.data.size(), all.size());
    EXPECT_EQ(0, std::memcmp(wav.data.data(), all.data(), all.size()));
    for (size_t i = all.size(); i < wav.data.size(); ++i)
        ASSERT_EQ(wav.data[i], 0) << i;
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
}

// A fill error from the codec pauses the voices, puts the stream in the
// error state and is what the stream's update returns.
TEST(SndLibStream, FillErrorPausesAndReportsState2) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(8), kSndLibOk);
    RegisterParts(t);
    g_parts = {};
    g_parts.lengths[0] = 60000;
    g_parts.count = 1;
    std::vector<uint8_t> file = {'P', 'A', 'R', 'T'};
    const auto p = Pcm(60000, 5);
    file.insert(file.end(), p.begin(), p.end());
    SndLibSound* s = nullptr;
    ASSERT_EQ(CreateParts(t, file, &s), kSndLibOk);
    SndLibChannelHandle h = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, s, false, nullptr, &h), kSndLibOk);
    SndLibChannel* c = ChannelOf(t, h);
    // Playing a few blocks frees part of the ring, so the next stream update has something to read
    // from the codec.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(t.Update(), kSndLibOk);
    SndLibStreamChannel* own = Own(s);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->m_voiceCount, 1);
    SndLibRealChannel* voice = own->m_voices[0];
    g_parts.fail = true;
    // The stream's update is called directly because its result is what the test is after. The
    // system's own update still returns ok further down, with the stream in the error state.
    EXPECT_EQ(t.system->m_streamWork.ops->channelUpdate(&own->m_listNode), kSndLibErrFileBad);
    bool paused = false;
    // The voice itself must be paused, or it would go on repeating the old contents of the ring.
    ASSERT_EQ(voice->GetPaused(&paused), kSndLibOk);
    EXPECT_TRUE(paused);
    int32_t state = 0;
    ASSERT_EQ(s->GetOpenState(&state, nullptr, nullptr), kSndLibOk);
    EXPECT_EQ(state, kSndLibOpenError);
    EXPECT_FALSE(Playing(c));
    ASSERT_EQ(t.Update(), kSndLibOk);
    // Reads work again before the release, so closing the stream does not depend on the simulated
    // failure.
    g_parts.fail = false;
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
}

// A subsound of a stream plays on its own: its data alone, across refills
// of the ring (longer than the ring), and then ends; the parent it was taken
// from still releases it.
TEST(SndLibStream, SubsoundPlayedOnItsOwn) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(8), kSndLibOk);
    RegisterParts(t);
    std::vector<std::vector<uint8_t>> parts;
    const auto file = PartsFile({3000, 30000, 5000}, &parts);
    SndLibSound* s = nullptr;
    ASSERT_EQ(CreateParts(t, file, &s), kSndLibOk);
    // Checks the premise of the test: a subsound that fitted into the ring would play without a
    // single refill.
    ASSERT_GT(30000u, dynamic_cast<SndLibStream*>(s)->m_ringLength);
    SndLibSound* sub = nullptr;
    EXPECT_EQ(s->GetSubsound(3, &sub), kSndLibErrInvalidParam);
    // On a stream opened in the blocking way the call returns after the switch, so the subsound is
    // ready at once.
    ASSERT_EQ(s->GetSubsound(1, &sub), kSndLibOk);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->IsStream());
    EXPECT_EQ(sub->m_length, 30000u);
    EXPECT_EQ(StateOf(sub), kSndLibOpenReady);
    PlaysAlone(t, sub, parts[1]);
    // Releasing the parent is enough; the subsound taken from it is not released separately.
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
}

struct Switched {
    // The callback writes from the non-blocking thread while the test reads, so both sides take
    // this lock.
    std::mutex lock;
    std::vector<SndLibSound*> sounds;
    std::vector<int32_t> states, parentStates;
    std::vector<std::thread::id> threads;
};
// The callback receives no user pointer and finds the record here. It has to stay set for as long
// as a callback may run.
Switched* g_switched = nullptr;

SndLibResult SwitchDone(SndLibSound* sound, SndLibResult) {
    std::lock_guard<std::mutex> guard(g_switched->lock);
    g_switched->sounds.push_back(sound);
    // The open state itself: the busy mark around the callback reads as 4.
    g_switched->states.push_back(sound->m_openState.load());
    // Notes -1 for a sound without a parent, which is the case for the stream itself.
    g_switched->parentStates.push_back(sound->m_parent ? sound->m_parent->m_openState.load() : -1);
    g_switched->threads.push_back(std::this_thread::get_id());
    return kSndLibOk;
}

// A non-blocking stream's subsound switches in the background: parent and
// subsound report state 5 (a second ask meanwhile gives 54) until the
// non-blocking thread has positioned the subsound and filled the ring; the
// callback runs there after both are ready. A subsound already positioned
// and unplayed is not switched again; once played it is.
TEST(SndLibStream, NonBlockingSubsoundSwitchesInTheBackground) {
    // Declared before the system and so destroyed after it: a callback during shutdown would still
    // find a live record.
    Switched seen;
    g_switched = &seen;
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(8), kSndLibOk);
    RegisterParts(t);
    std::vector<std::vector<uint8_t>> parts;
    const auto file = PartsFile({3000, 30000, 5000}, &parts);
    SndLibSound* s = nullptr;
    ASSERT_EQ(CreateParts(t, file, &s, kSndLibModeNonBlocking, reinterpret_cast<void*>(&SwitchDone)), kSndLibOk);
    ASSERT_TRUE(WaitState(s, kSndLibOpenReady));
    SndLibSound* sub = nullptr;
    // Closed once the stream is open, so that it holds the switch to the subsound and not the
    // opening.
    g_partsGate = true;
    // Returns at once with a valid pointer although the subsound is not positioned yet; its open
    // state tells when it may be used.
    ASSERT_EQ(s->GetSubsound(2, &sub), kSndLibOk);
    ASSERT_NE(sub, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the other thread is inside set position. The states checked next are then those
    // of a switch in progress and do not depend on timing.
    while (!g_partsHeld.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(g_partsHeld.load());
    EXPECT_EQ(StateOf(s), kSndLibOpenSeeking);
    EXPECT_EQ(StateOf(sub), kSndLibOpenSeeking);
    SndLibSound* again = nullptr;
    EXPECT_EQ(s->GetSubsound(2, &again), kSndLibErrNotReady);
    SndLibChannelHandle h = 0;
    // The subsound cannot be played either until it is positioned and the ring holds its data.
    EXPECT_EQ(SndLibSystemPlayOnChannel(t.system, -1, sub, false, nullptr, &h), kSndLibErrNotReady);
    g_partsGate = false;
    ASSERT_TRUE(WaitState(sub, kSndLibOpenReady));
    ASSERT_TRUE(WaitState(s, kSndLibOpenReady));
    {
        // The sounds report busy while the callback runs, so with both of them ready its entry has
        // been recorded.
        std::lock_guard<std::mutex> guard(seen.lock);
        ASSERT_EQ(seen.sounds.size(), 2u);  // the creation, then the switch
        EXPECT_EQ(seen.sounds[1], sub);
        EXPECT_EQ(seen.states[1], kSndLibOpenReady);
        EXPECT_EQ(seen.parentStates[1], kSndLibOpenReady);
        // The opening and the switch run on the same thread, and it is not the thread of the
        // caller.
        EXPECT_EQ(seen.threads[0], seen.threads[1]);
        EXPECT_NE(seen.threads[1], std::this_thread::get_id());
    }
    EXPECT_EQ(sub->m_length, 5000u);
    // Positioned and unplayed: no second switch.
    ASSERT_EQ(s->GetSubsound(2, &again), kSndLibOk);
    EXPECT_EQ(again, sub);
    EXPECT_EQ(StateOf(s), kSndLibOpenReady);
    PlaysAlone(t, sub, parts[2]);
    // Played: asked again it is switched back to its start.
    ASSERT_EQ(s->GetSubsound(2, &again), kSndLibOk);
    ASSERT_TRUE(WaitState(s, kSndLibOpenReady));
    ASSERT_TRUE(WaitState(sub, kSndLibOpenReady));
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        // One more than before: the repeated request before playing added no callback, the one
        // after playing did.
        EXPECT_EQ(seen.sounds.size(), 3u);
    }
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
    g_switched = nullptr;
}

// A voice that keeps the pan it is given.
struct PanVoice : SndLibRealChannel {
    SndLibResult SetPan(float p, float) override {
        pan = p;
        return kSndLibOk;
    }
    // Lies outside the range of a pan, so a voice that was never given one fails the comparison.
    float pan = -9.0f;
};
// The channel pool allocates the memory itself, so it needs the size of the class and a function
// that constructs one in place.
const SndLibChannelKind kPanVoices = {sizeof(PanVoice),
                                      [](void* m) -> SndLibPoolChannel* { return new (m) PanVoice(); }};

// With the output's samples one channel wide the ring is two mono parts,
// played by two voices placed hard left and right whatever pan is asked.
TEST(SndLibStream, StereoThroughTwoMonoVoicesIsHardLeftAndRight) {
    const auto pcm = Pcm(30000, 17);
    sndlibtest::TestSystem t;
    // Init creates the voices, so the kind has to be installed before it. It is put back straight
    // afterwards, because the setting is global and would reach the systems of other tests.
    const SndLibChannelKind* previous = SndLibOutputSoftwareSetChannelKind(&kPanVoices);
    ASSERT_EQ(t.Init(8), kSndLibOk);
    SndLibOutputSoftwareSetChannelKind(previous);
    SndLibOutput* out = t.system->m_softwareOutput;
    auto* keep = out->m_description.getSampleMaxChannels;
    // The limit matters while the stream creates its samples. The original function returns right
    // after that, and the stream keeps its two mono parts.
    out->m_description.getSampleMaxChannels = [](SndLibOutputState*, uint32_t, uint32_t) { return 1; };
    SndLibSound* s = nullptr;
    ASSERT_EQ(t.CreatePcmSound(pcm, kSndLibFormatPcm16, 2, kRate, 0x1849 | kStream, &s), kSndLibOk);
    out->m_description.getSampleMaxChannels = keep;
    SndLibChannelHandle h = 0;
    // Started paused, since the test looks at the voices and their pan and renders nothing.
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, s, true, nullptr, &h), kSndLibOk);
    SndLibChannel* c = ChannelOf(t, h);
    SndLibStreamChannel* own = Own(s);
    ASSERT_EQ(own->m_voiceCount, 2);
    // The cast holds because all software voices of this system were made by the kind installed
    // above.
    auto* left = static_cast<PanVoice*>(own->m_voices[0]);
    auto* right = static_cast<PanVoice*>(own->m_voices[1]);
    // Each voice plays its own channel's part of the ring.
    EXPECT_NE(left->m_sound, right->m_sound);
    EXPECT_EQ(left->m_sound->m_channels, 1);
    // Moving either voice would mix the stereo sides, so the channel's pan must not reach them:
    // left stays at -1 and right at 1 for every value.
    for (float pan : {0.0f, 0.6f, -1.0f}) {
        ASSERT_EQ(c->SetPan(pan, true), kSndLibOk);
        EXPECT_EQ(left->pan, -1.0f) << pan;
        EXPECT_EQ(right->pan, 1.0f) << pan;
    }
    ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
}

#ifdef TL_TEST_SOX
// Collects the output before it waits for the program, because a program whose pipe is full would
// never finish. The string may hold binary data, zero bytes included. If the program cannot be
// started the result is empty and the exit code is left as it was.
std::string RunProgram(const std::vector<std::string>& argv, int* code) {
    int error = 0;
    PlatChild* child = PlatChildStart(argv, &error);
    EXPECT_NE(child, nullptr) << error;
    if (!child)
        return {};
    std::string text;
    char buf[65536];
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    PlatChildWait(child, 60000, code);
    PlatChildClose(child);
    return text;
}

// A scratch directory removed with the test.
struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        // The clock value in the name keeps runs apart, so one does not find or remove the files
        // of another.
        dir = std::filesystem::temp_directory_path() /
              ("sndlib_stream_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        // The error is taken as a value, because a destructor must not throw if a file cannot be
        // removed.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
};

// Waits (bounded) until the stream thread has seen the voice's position and
// refilled behind it.
bool Refilled(SndLibSystem* system, SndLibStreamChannel* own) {
    for (int i = 0; i < 3000; ++i) {
        {
            // The lock is the one the stream thread updates under, so the fields belong to one
            // finished update. It is held in the inner block alone: sleeping with it would keep
            // the thread from doing the very work waited for.
            SndLibLockGuard update(system->m_streamWork.updateLock);
            uint32_t at = 0;
            // Two things must hold: the thread has seen the current play position, and less than
            // one refill block of played samples is still waiting to be replaced.
            if (own->m_voiceCount > 0 && own->m_voices[0]->GetPosition(&at, kSndLibTimePcm) == kSndLibOk &&
                own->m_lastPlay == at && own->m_played - own->m_written < own->m_stream->m_refillBlock)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The real stream thread and file thread over a WAV file sox made: the
// rendered samples are sox's decode; a seek from another thread keeps the
// paused state and resumes with whole refilled data; a stop returns while
// the thread goes on with the other stream.
TEST(SndLibStream, DiskStreamOnTheStreamThread) {
    // Declared first and so removed last, when the system no longer has the file open.
    Scratch scratch;
    const std::string path = scratch.Path("tone.wav");
    int code = -1;
    // Two seconds at 48000 Hz, with a different tone on each side so that swapped channels would
    // show. The -D option turns dithering off, so no random noise is added.
    RunProgram({TL_TEST_SOX, "-D", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", "2", "sine", "440",
                "sine", "661", "vol", "0.5"},
               &code);
    ASSERT_EQ(code, 0);
    const std::string decoded = RunProgram({TL_TEST_SOX, "-D", path, "-t", "s16", "-"}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(decoded.size(), size_t(96000) * kFrameBytes);

    sndlibtest::TestSystem t;
    // Calls the system's own Init and not the helper of the harness, because this test wants the
    // stream thread. The check below confirms that the thread runs.
    ASSERT_EQ(t.system->Init(8, 0, const_cast<char*>(t.WavPath().c_str())), kSndLibOk);
    bool threadUp = false;
    for (const auto& n : sndlibtest::EngineThreads())
        threadUp |= n.rfind("SndLib stream t", 0) == 0;  // names may be cut short
    EXPECT_TRUE(threadUp);
    const uint32_t mode = kSndLibModeSoftware | kSndLibMode2d | kSndLibModeLoopOff | kStream;
    SndLibSound *a = nullptr, *b = nullptr;
    // Two streams on one file, each with its own position in it.
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, path.c_str(), mode, nullptr, &a), kSndLibOk);
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, path.c_str(), mode, nullptr, &b), kSndLibOk);
    ASSERT_NE(Own(a), nullptr);
    SndLibChannelHandle ha = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, a, false, nullptr, &ha), kSndLibOk);
    SndLibChannel* ca = ChannelOf(t, ha);
    const uint32_t block = sndlibtest::kBlockFrames;
    const int first = 40;  // past two rings
    for (int i = 0; i < first; ++i) {
        ASSERT_EQ(t.Update(), kSndLibOk);
        // Updates render faster than real time. Without this wait the voice could overtake the
        // stream thread and play parts of the ring that are not refilled yet.
        ASSERT_TRUE(Refilled(t.system, Own(a))) << "update " << i;
    }
    sndlibtest::WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    ASSERT_EQ(wav.data.size(), size_t(first) * block * kFrameBytes);
    EXPECT_EQ(0, std::memcmp(wav.data.data(), decoded.data(), wav.data.size()));

    // The seek from another thread, on a paused channel and on a playing one.
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused);
        ASSERT_EQ(ca->SetPaused(paused), kSndLibOk);
        const uint32_t target = paused ? 30000 : 50000;
        // Starts as a value that is not ok, so the check fails if the call never ran. The join
        // makes the result visible to this thread.
        SndLibResult seek = -1;
        std::thread other([&] { seek = ca->SetPosition(target, kSndLibTimePcm); });
        other.join();
        ASSERT_EQ(seek, kSndLibOk);
        // Preset to the opposite, so a query that writes nothing is noticed. The channel and its
        // voice are both asked, as each holds a paused state of its own.
        bool now = !paused;
        ASSERT_EQ(ca->GetPaused(&now), kSndLibOk);
        EXPECT_EQ(now, paused);
        bool voicePaused = !paused;
        Own(a)->m_voices[0]->GetPaused(&voicePaused);
        EXPECT_EQ(voicePaused, paused);
        uint32_t at = 0;
        ASSERT_EQ(ca->GetPosition(&at, kSndLibTimePcm), kSndLibOk);
        EXPECT_EQ(at, target);
        ASSERT_EQ(ca->SetPaused(false), kSndLibOk);
        ASSERT_TRUE(t.ReadWav(&wav));
        // Remembers where the file ends, so that just the three blocks after the seek are
        // compared. For target 30000 they must equal the decoded data from byte 120000 on.
        const size_t from = wav.data.size();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(t.Update(), kSndLibOk);
            ASSERT_TRUE(Refilled(t.system, Own(a)));
        }
        ASSERT_TRUE(t.ReadWav(&wav));
        ASSERT_EQ(wav.data.size(), from + size_t(3) * block * kFrameBytes);
        EXPECT_EQ(0, std::memcmp(wav.data.data() + from, decoded.data() + size_t(target) * kFrameBytes,
                                 size_t(3) * block * kFrameBytes));
    }

    // Stopping one stream while the thread refills: the other goes on.
    SndLibChannelHandle hb = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, b, false, nullptr, &hb), kSndLibOk);
    // No waiting here, so that the stream thread still has work on both streams when one is
    // stopped. The first stands at about 83800 of its 96000 frames and has not ended by itself.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(t.Update(), kSndLibOk);
    ASSERT_EQ(ca->Stop(), kSndLibOk);
    // The voices are given back by the time Stop returns, not later by the stream thread.
    EXPECT_EQ(Own(a)->m_voiceCount, 0);
    // More written samples after this point prove that the thread is alive and still serves the
    // other stream.
    const uint64_t before = Own(b)->m_written;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(t.Update(), kSndLibOk);
        ASSERT_TRUE(Refilled(t.system, Own(b)));
    }
    EXPECT_GT(Own(b)->m_written, before);
    ASSERT_EQ(SndLibSoundRelease(a), kSndLibOk);
    ASSERT_EQ(SndLibSoundRelease(b), kSndLibOk);
    ASSERT_EQ(t.Release(), kSndLibOk);
}
#endif

}  // namespace
}  // namespace SndLibStreamTest
