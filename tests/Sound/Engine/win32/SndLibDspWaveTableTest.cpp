/*
 * Checks the wavetable unit, which reads a sound at a variable speed and in either direction,
 * through loops, sentences of subsounds, start and end clocks and a very long sound. In most tests
 * sample i holds the value i, so the output shows directly which source positions were read. Rig
 * builds the system, voice, sample and unit, and SentenceRig points the unit at a two-entry
 * sentence instead; tests then set fields of the voice or unit and read blocks. When
 * TL_TEST_PYTHON is defined, a further test compares the output bit for bit with that of an
 * external Python model.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibDspWaveTable.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibDspWaveTableTest {
namespace {

// Speed 1 in 32.32 fixed point: whole samples in the upper 32 bits, the fraction in the lower.
// Half speed is 1 << 31.
constexpr uint64_t kOne = uint64_t(1) << 32;

// A wavetable unit of a test system playing a float mono sample whose
// sample i holds i, for a plain voice that carries the loop settings.
struct Rig {
    sndlibtest::TestSystem t;
    SndLibRealChannel voice;
    SndLibSoftwareSample* sample = nullptr;
    SndLibDspWaveTable* unit = nullptr;
    // The defaults give a sound that plays once. A loopCount of n means n jumps back after the
    // first pass.
    explicit Rig(uint32_t frames, uint32_t mode = kSndLibModeLoopOff, uint32_t loopStart = 0,
                 uint32_t loopLength = 0, int32_t count = -1) {
        EXPECT_EQ(t.Init(4), kSndLibOk);
        const SndLibDspDescription d = SndLibDspWaveTableDescription();
        SndLibDsp* made = nullptr;
        EXPECT_EQ(t.system->CreateDspFull(&d, &made), kSndLibOk);
        unit = dynamic_cast<SndLibDspWaveTable*>(made);
        const SndLibSampleDescription desc = {kSndLibFormatFloat, 1, frames};
        EXPECT_EQ(t.system->m_softwareOutput->CreateSample(0, &desc, &sample), kSndLibOk);
        sample->m_length = frames;
        // A float holds whole numbers exactly only up to 2^24, so in a longer sample neighbours
        // can share a value. The ten-minute test therefore compares positions instead of values.
        for (uint32_t i = 0; i < frames; ++i) {
            const float v = float(i);
            std::memcpy(sample->m_data + 4 * i, &v, 4);
        }
        // The bounds are needed twice: the sample uses them for its padding, and the unit follows
        // those of the voice while it plays.
        sample->m_loopStart = voice.m_loopStart = loopStart;
        sample->m_loopLength = voice.m_loopLength = loopLength;
        voice.m_loopCount = count;
        voice.m_mode = mode;
        // Has to come after the data and both loop fields, because the padding is made from them.
        sample->SetMode(mode);  // the padding after the loop end
        unit->m_channel = &voice;
        unit->m_sound = sample;
        unit->m_flags |= kSndLibDspActive;
        // Comes after the voice is attached, because the loop mode has a say in the direction
        // SetFrequency picks. At the software rate the speed is exactly kOne.
        unit->SetFrequency(float(t.system->m_softwareRate));
    }
    // The unit goes before the sample and voice it points to. The system t is the first member, so
    // it is destroyed last, after this body has run.
    ~Rig() {
        unit->Release(true);
        sample->Release(true);
    }
    // Reads one mono block and copies it from the pointer the unit hands back, which need not be
    // the buffer passed in. The eight spare floats hold -99 so that a write past the block shows
    // up. An ended unit gives no pointer, and the caller then sees an empty vector.
    std::vector<float> Read(uint32_t frames) {
        std::vector<float> buffer(frames + 8, -99.0f);
        float* out = nullptr;
        uint32_t length = frames;
        int channels = 0;
        EXPECT_EQ(unit->Read(buffer.data(), &out, &length, 1, &channels, 0), kSndLibOk);
        EXPECT_EQ(channels, 1);
        if (!out)
            return {};
        EXPECT_EQ(buffer[frames], -99.0f);  // nothing past the block
        return std::vector<float>(out, out + length);
    }
};

std::vector<float> Range(int from, int to) {  // from..to inclusive, either way
    std::vector<float> r;
    // The end test comes after the push, so equal bounds give one element; Range(199, 101) counts
    // down and gives 99.
    for (int i = from;; i += from <= to ? 1 : -1) {
        r.push_back(float(i));
        if (i == to)
            break;
    }
    return r;
}

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> r;
    for (const auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(SndLibDspWaveTable, OutputRateCopiesAndPositionsClamp) {
    Rig rig(1000);
    EXPECT_STREQ(rig.unit->m_description.name, "SndLib WaveTable Unit");
    EXPECT_EQ(rig.unit->m_description.version, 0x10100u);
    float value = 0.0f;
    EXPECT_EQ(rig.unit->m_description.setParameter(&rig.unit->m_state, 0, 1.0f), kSndLibErrInvalidParam);
    EXPECT_EQ(rig.unit->m_description.getParameter(&rig.unit->m_state, 0, &value, nullptr), kSndLibErrInvalidParam);
    // The callback receives only the state, so the state has to lead back to the unit before
    // setPosition can move it.
    rig.unit->m_state.unit = rig.unit;
    EXPECT_EQ(rig.unit->m_description.setPosition(&rig.unit->m_state, 250), kSndLibOk);
    EXPECT_EQ(rig.unit->m_position, 250u);
    rig.unit->SetPosition(0, false);
    EXPECT_EQ(rig.unit->m_outputRate, rig.t.system->m_softwareRate);
    EXPECT_EQ(rig.unit->m_speed, kOne);
    EXPECT_EQ(rig.Read(300), Range(0, 299));
    EXPECT_EQ(rig.unit->m_position, 300u);
    EXPECT_EQ(rig.unit->SetPosition(5000, false), kSndLibOk);
    // A position past the end is accepted and clamped to the length.
    EXPECT_EQ(rig.unit->m_position, 1000u);
    EXPECT_EQ(rig.unit->SetPosition(990, false), kSndLibOk);
    // The block keeps its full length: ten samples are left from 990, and zeros fill the rest.
    EXPECT_EQ(rig.Read(20), Join({Range(990, 999), std::vector<float>(10, 0.0f)}));
    EXPECT_TRUE(rig.unit->m_ended);
    EXPECT_EQ(rig.unit->m_position, 1000u);
    // The rig releases the sample through its own pointer, so clearing m_sound loses nothing.
    rig.unit->m_sound = nullptr;
    EXPECT_EQ(rig.unit->SetPosition(1, false), kSndLibErrInvalidParam);
}

TEST(SndLibDspWaveTable, LoopCountTwoPlaysTheLoopThreeTimes) {
    Rig rig(400, kSndLibModeLoopNormal, 100, 100, 2);
    // The voice's count falls from 2 to 0, one for each jump back. The passes give 200 + 100 + 100
    // samples and the run to the end 4 + 196 more; 100 zeros complete the 700.
    const std::vector<float> got = rig.Read(700);
    // Running on past the loop end after the last pass reads the padding
    // there: the loop start's first four samples.
    EXPECT_EQ(got, Join({Range(0, 199), Range(100, 199), Range(100, 199), Range(100, 103), Range(204, 399),
                         std::vector<float>(100, 0.0f)}));
    EXPECT_EQ(rig.voice.m_loopCount, 0);
    EXPECT_TRUE(rig.unit->m_ended);
}

TEST(SndLibDspWaveTable, BidirectionalFlipsAtBothEnds) {
    Rig rig(400, kSndLibModeLoopBidi, 100, 100, -1);
    rig.unit->SetPosition(150, false);
    // Forward to the loop end, back from it (the first step reads the
    // mirrored padding), forward again from the loop start.
    EXPECT_EQ(rig.Read(50), Range(150, 199));
    // The block stopped exactly at the loop end, and the turn is already made when Read returns,
    // not at the start of the next block.
    EXPECT_EQ(rig.unit->m_direction, 1u);
    // A positive frequency keeps the direction of a bidirectional loop.
    rig.unit->SetFrequency(float(rig.t.system->m_softwareRate));
    EXPECT_EQ(rig.unit->m_direction, 1u);
    // Backward reading starts at position 200, where the padding mirrors sample 199, so 199 is
    // heard twice. After 101 the next position is the loop start and the direction flips, so 100
    // is heard once.
    EXPECT_EQ(rig.Read(100), Join({{199.0f}, Range(199, 101)}));
    EXPECT_EQ(rig.unit->m_direction, 0u);
    EXPECT_EQ(rig.Read(3), Range(100, 102));
    EXPECT_EQ(rig.unit->m_direction, 0u);
    // Without a bidirectional loop a positive frequency plays forward.
    rig.voice.m_mode = kSndLibModeLoopNormal;
    // Set to backward by hand so that the change made by the positive frequency can be seen.
    rig.unit->m_direction = 1;
    rig.unit->SetFrequency(1000.0f);
    EXPECT_EQ(rig.unit->m_direction, 0u);
    rig.unit->SetFrequency(-1000.0f);
    EXPECT_EQ(rig.unit->m_direction, 1u);
    // The sign of a frequency lives in m_direction; m_frequency keeps the magnitude.
    EXPECT_EQ(rig.unit->m_frequency, 1000.0f);
}

TEST(SndLibDspWaveTable, BackwardLoopWrapsForward) {
    Rig rig(400, kSndLibModeLoopNormal, 100, 100, -1);
    rig.unit->SetFrequency(-float(rig.t.system->m_softwareRate));
    rig.unit->SetPosition(105, false);
    // Sample 200 is the padding: the loop start's sample.
    EXPECT_EQ(rig.Read(10), Join({Range(105, 101), {100.0f}, Range(199, 196)}));
    EXPECT_EQ(rig.unit->m_position, 195u);
}

// A sentence of two float subsounds played as entries B then A: A's sample
// i holds 1000 + i (50 samples), B's 2000 + i (30 samples).
struct SentenceRig : Rig {
    SndLibSound* parent = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    // The base's eight-sample sound only serves to get the rig built; the unit is pointed at the
    // parent at the end.
    SentenceRig() : Rig(8) {
        const uint32_t lengths[2] = {50, 30};
        // The arrays and the subsounds hang on the parent, and the destructor here releases only
        // that.
        parent->m_subsounds =
            static_cast<SndLibSound**>(SndLibMemAllocZero(2 * sizeof(SndLibSound*), __FILE__, __LINE__));
        parent->m_sentence =
            static_cast<SndLibSentenceEntry*>(SndLibMemAllocZero(2 * sizeof(SndLibSentenceEntry), __FILE__, __LINE__));
        parent->m_subsoundCount = parent->m_sentenceCount = 2;
        for (int k = 0; k < 2; ++k) {
            SndLibSoftwareSample* sub = nullptr;
            const SndLibSampleDescription desc = {kSndLibFormatFloat, 1, lengths[k]};
            EXPECT_EQ(t.system->m_softwareOutput->CreateSample(0, &desc, &sub), kSndLibOk);
            sub->m_length = lengths[k];
            for (uint32_t i = 0; i < lengths[k]; ++i) {
                const float v = float(1000 * (k + 1) + int(i));
                std::memcpy(sub->m_data + 4 * i, &v, 4);
            }
            sub->m_parent = parent;
            sub->m_subsoundIndex = k;
            parent->m_subsounds[k] = sub;
        }
        // An entry is a subsound index and its length, so B, index 1, plays first. The parent's
        // length is the sum, 80.
        parent->m_sentence[0] = {1, 30};
        parent->m_sentence[1] = {0, 50};
        parent->m_length = 80;
        unit->m_sound = parent;
    }
    ~SentenceRig() {
        // This runs before the base destructor, which releases the unit. Pointing the unit back at
        // the rig's own sample keeps it from holding a parent that is already gone.
        unit->m_sound = sample;
        parent->Release(true);
    }
};

TEST(SndLibDspWaveTable, SentenceEntriesFollowEachOther) {
    {
        SentenceRig rig;
        EXPECT_EQ(rig.Read(90), Join({Range(2000, 2029), Range(1000, 1049), std::vector<float>(10, 0.0f)}));
        EXPECT_EQ(rig.voice.m_sentenceIndex, 1);
        EXPECT_TRUE(rig.unit->m_ended);
    }
    {
        // A loop across the entries goes back to the entry that holds its start.
        SentenceRig rig;
        rig.voice.m_mode = kSndLibModeLoopNormal;
        // Loop bounds count across the whole sentence: 20 to 59 covers the last ten samples of B
        // and the first thirty of A.
        rig.voice.m_loopStart = 20;
        rig.voice.m_loopLength = 40;
        EXPECT_EQ(rig.Read(100), Join({Range(2000, 2029), Range(1000, 1029), Range(2020, 2029), Range(1000, 1029)}));
        // The wrap due at the block's end is made at once.
        EXPECT_EQ(rig.voice.m_sentenceIndex, 0);
        EXPECT_EQ(rig.unit->m_position, 20u);
    }
    {
        SentenceRig rig;
        rig.unit->SetFrequency(-float(rig.t.system->m_softwareRate));
        // The voice's entry has to match the position. Position 35 lies past B's 30 samples, so it
        // is sample 5 of A.
        rig.voice.m_sentenceIndex = 1;
        rig.unit->SetPosition(35, false);
        const std::vector<float> got = rig.Read(10);
        // Crossing back into B, the expected output goes from 1001 straight to 2029.
        EXPECT_EQ(got, Join({Range(1005, 1001), Range(2029, 2025)}));
        EXPECT_EQ(rig.voice.m_sentenceIndex, 0);
    }
}

#ifdef TL_TEST_PYTHON
// Settings of one comparison, given both to the model and to the unit. Speed is 32.32 fixed point,
// direction 1 is backward, and start and the loop bounds count across all lengths. The table below
// fills the fields in this order.
struct ModelCase {
    uint64_t speed;
    uint32_t direction, start, mode, loopStart, loopLength;
    int32_t count;
    uint32_t block, blocks;
    std::vector<uint32_t> lengths;  // one: a plain sample; more: a sentence
};

// Spreads values over -1 to 1 by subsound and index: k = 0, i = 1 gives 7919 % 2001 = 1916 and so
// 0.916. The script is passed only lengths, not samples, so it has to make the same values; a
// change here needs the same change there.
float ModelValue(int k, uint32_t i) {
    return float(int((uint64_t(i) * 7919 + uint64_t(k) * 104729) % 2001) - 1000) / 1000.0f;
}

std::vector<std::string> RunModel(const ModelCase& c) {
    std::vector<std::string> argv = {TL_TEST_PYTHON,
                                     std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/wavetable_reference.py"};
    // The arguments go by position, so their order is the interface to the script. The lengths
    // come last because their number varies.
    for (uint64_t v : {c.speed, uint64_t(c.direction), uint64_t(c.start), uint64_t(c.mode), uint64_t(c.loopStart),
                       uint64_t(c.loopLength)})
        argv.push_back(std::to_string(v));
    argv.push_back(std::to_string(c.count));
    argv.push_back(std::to_string(c.block));
    argv.push_back(std::to_string(c.blocks));
    for (uint32_t n : c.lengths)
        argv.push_back(std::to_string(n));
    int error = 0, code = -1;
    PlatChild* child = PlatChildStart(argv, &error);
    EXPECT_NE(child, nullptr) << error;
    std::string text;
    // If the child did not start, code stays -1 and the check below fails as well.
    if (child) {
        char buf[65536];
        // The output is read to its end before the wait. A case can print 12000 lines, and a child
        // whose pipe is full would block and not exit.
        for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
            text.append(buf, size_t(n));
        PlatChildWait(child, 60000, &code);
        PlatChildClose(child);
    }
    EXPECT_EQ(code, 0);
    std::vector<std::string> lines;
    // Only text closed by a newline counts as a line; an unfinished tail is dropped.
    for (size_t at = 0, eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1)
        lines.push_back(text.substr(at, eol - at));
    return lines;
}

// Plays the same case through the real unit and returns one line of hex per output sample, to
// match the lines RunModel returns.
std::vector<std::string> RunUnit(const ModelCase& c) {
    Rig rig(8);
    SndLibSound* parent = nullptr;
    std::vector<SndLibSoftwareSample*> parts;
    const bool sentence = c.lengths.size() > 1;
    for (size_t k = 0; k < c.lengths.size(); ++k) {
        SndLibSoftwareSample* s = nullptr;
        const SndLibSampleDescription desc = {kSndLibFormatFloat, 1, c.lengths[k]};
        EXPECT_EQ(rig.t.system->m_softwareOutput->CreateSample(0, &desc, &s), kSndLibOk);
        s->m_length = c.lengths[k];
        for (uint32_t i = 0; i < c.lengths[k]; ++i) {
            const float v = ModelValue(int(k), i);
            std::memcpy(s->m_data + 4 * i, &v, 4);
        }
        // Only a plain sample gets loop padding. In a sentence the loop runs across entries, so
        // its bounds mean nothing to a single subsound.
        if (!sentence) {
            s->m_loopStart = c.loopStart;
            s->m_loopLength = c.loopLength;
            s->SetMode(c.mode);
        }
        parts.push_back(s);
    }
    uint32_t total = 0;
    for (uint32_t n : c.lengths)
        total += n;
    if (sentence) {
        const int32_t n = int32_t(c.lengths.size());
        parent = SndLibNew<SndLibSound>(__FILE__, __LINE__);
        parent->m_subsounds = static_cast<SndLibSound**>(SndLibMemAllocZero(n * sizeof(SndLibSound*), __FILE__, __LINE__));
        parent->m_sentence =
            static_cast<SndLibSentenceEntry*>(SndLibMemAllocZero(n * sizeof(SndLibSentenceEntry), __FILE__, __LINE__));
        parent->m_subsoundCount = parent->m_sentenceCount = n;
        for (int32_t k = 0; k < n; ++k) {
            parts[size_t(k)]->m_parent = parent;
            parts[size_t(k)]->m_subsoundIndex = k;
            parent->m_subsounds[k] = parts[size_t(k)];
            parent->m_sentence[k] = {k, c.lengths[size_t(k)]};
        }
        parent->m_length = total;
        rig.unit->m_sound = parent;
        uint32_t offset = 0;
        int32_t entry = 0;
        // Finds the entry that holds the start. With lengths 700, 300 and 1000, a start of 1900
        // passes offsets 700 and 1000 and lands in entry 2. The first condition keeps a start
        // beyond the end in the last entry.
        while (entry + 1 < n && c.start >= offset + c.lengths[size_t(entry)])
            offset += c.lengths[size_t(entry++)];
        rig.voice.m_sentenceIndex = entry;
    } else {
        rig.unit->m_sound = parts[0];
    }
    rig.voice.m_mode = c.mode;
    rig.voice.m_loopStart = c.loopStart;
    rig.voice.m_loopLength = c.loopLength;
    rig.voice.m_loopCount = c.count;
    // Written directly instead of through SetFrequency and SetPosition, so the unit runs at
    // exactly the speed the model was given.
    rig.unit->m_speed = c.speed;
    rig.unit->m_direction = c.direction;
    rig.unit->m_position = c.start;
    rig.unit->m_fraction = 0;
    std::vector<std::string> lines;
    for (uint32_t b = 0; b < c.blocks && !rig.unit->m_ended; ++b)
        for (float v : rig.Read(c.block)) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            char hex[9];
            // Low byte first, so 1.0f reads 0000803f. Comparing the bits also tells 0.0 from -0.0,
            // which a float comparison would not.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF,
                          bits >> 24);
            lines.push_back(hex);
        }
    // The unit must stop pointing at the played sound before that is released, as the rig's
    // destructor still uses the unit.
    rig.unit->m_sound = rig.sample;
    if (parent)
        parent->Release(true);
    else
        parts[0]->Release(true);
    return lines;
}

TEST(SndLibDspWaveTable, ReadsAsTheModelSampleForSample) {
    // The cast cuts the fraction, so fast is 4724464025, slightly under 1.1.
    const uint64_t half = uint64_t(1) << 31, fast = uint64_t(1.1 * 4294967296.0), twice = uint64_t(1) << 33;
    const uint64_t one = kOne;
    const std::vector<ModelCase> cases = {
        {half, 0, 0, kSndLibModeLoopNormal, 500, 1000, 3, 1000, 12, {3000}},
        {fast, 0, 0, kSndLibModeLoopNormal, 500, 1000, 3, 1000, 12, {3000}},
        {twice, 0, 0, kSndLibModeLoopNormal, 500, 1000, 3, 1000, 12, {3000}},
        {one, 1, 2900, kSndLibModeLoopNormal, 500, 1000, 2, 1000, 12, {3000}},
        {fast, 0, 400, kSndLibModeLoopBidi, 500, 1000, -1, 1000, 6, {3000}},
        {twice, 1, 2000, kSndLibModeLoopBidi, 500, 1000, 4, 1000, 6, {3000}},
        {half, 0, 0, kSndLibModeLoopOff, 0, 0, -1, 1024, 8, {700, 300, 1000}},
        {fast, 0, 0, kSndLibModeLoopOff, 0, 0, -1, 1024, 8, {700, 300, 1000}},
        {twice, 0, 0, kSndLibModeLoopOff, 0, 0, -1, 1024, 8, {700, 300, 1000}},
        {one, 1, 1900, kSndLibModeLoopOff, 0, 0, -1, 1024, 8, {700, 300, 1000}},
        {fast, 0, 0, kSndLibModeLoopNormal, 600, 1000, 2, 1024, 8, {700, 300, 1000}},
        {half, 1, 1500, kSndLibModeLoopNormal, 600, 1000, 2, 1024, 8, {700, 300, 1000}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> want = RunModel(cases[i]);
        const std::vector<std::string> got = RunUnit(cases[i]);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(got.size(), want.size());
        // Stops at the first difference, since one wrong step usually shifts the samples after it
        // and would flood the report.
        for (size_t k = 0; k < got.size() && k < want.size(); ++k)
            if (got[k] != want[k]) {
                ADD_FAILURE() << "sample " << k << ": " << got[k] << " != " << want[k];
                break;
            }
    }
}
#endif

TEST(SndLibDspWaveTable, ClocksZeroTheirPartOfTheBlock) {
    Rig rig(1000);
    const uint64_t clock = rig.t.system->m_mixedFrames;
    // Clocks are absolute mixer frames. Reading the unit directly does not advance m_mixedFrames,
    // so both blocks below begin at clock.
    rig.unit->m_startClock = clock + 100;
    EXPECT_EQ(rig.Read(110), Join({std::vector<float>(100, 0.0f), Range(0, 9)}));
    rig.unit->m_startClock = 0;
    rig.unit->m_endClock = clock + 5;
    // The source position carried on from the first block, so the five frames before the end clock
    // are 10 to 14.
    EXPECT_EQ(rig.Read(10), Join({Range(10, 14), std::vector<float>(5, 0.0f)}));
    EXPECT_TRUE(rig.unit->m_ended);
    EXPECT_TRUE(rig.Read(10).empty());  // ended: nothing more
}

TEST(SndLibDspWaveTable, StandingStillAndZeroLengthLoops) {
    {
        Rig rig(1000);
        rig.unit->SetPosition(7, false);
        rig.unit->m_speed = 256;  // below 257 x 2^-32: no movement
        EXPECT_EQ(rig.Read(4), std::vector<float>(4, 7.0f));
        EXPECT_EQ(rig.unit->m_position, 7u);
        EXPECT_FALSE(rig.unit->m_ended);
    }
    // A loop of zero length would jump back without moving on, so in both modes the sound is
    // expected to play once and end.
    for (uint32_t mode : {uint32_t(kSndLibModeLoopNormal), uint32_t(kSndLibModeLoopBidi)}) {
        Rig rig(100, mode, 0, 0, -1);
        EXPECT_EQ(rig.Read(150), Join({Range(0, 99), std::vector<float>(50, 0.0f)}));
        EXPECT_TRUE(rig.unit->m_ended);
    }
}

TEST(SndLibDspWaveTable, LongSoundKeepsSampleAccuracy) {
    // Ten minutes at the mixing rate, 1.0001 times as fast.
    sndlibtest::TestSystem probe;
    ASSERT_EQ(probe.Init(1), kSndLibOk);
    const uint32_t frames = uint32_t(probe.system->m_softwareRate) * 600;
    Rig rig(frames);
    rig.unit->m_speed = uint64_t(1.0001 * 4294967296.0);
    const uint64_t speed = rig.unit->m_speed;
    uint64_t produced = 0;
    // The bound of twice the length ends the test should the unit fail to end.
    while (!rig.unit->m_ended && produced < uint64_t(frames) * 2) {
        const std::vector<float> block = rig.Read(4096);
        if (!rig.unit->m_ended) {
            produced += block.size();
            // Steps add up in whole fixed-point units, so after n samples the position is exactly
            // n x speed, with no drift allowed. The product fits in 64 bits while the position is
            // below the frame count.
            const uint64_t want = produced * speed;
            ASSERT_EQ(uint64_t(rig.unit->m_position) << 32 | rig.unit->m_fraction, want) << produced;
        } else {
            // The last frame read lies before the end; the next would not.
            const uint64_t count = ((uint64_t(frames) << 32) + speed - 1) / speed;
            const uint64_t last = count - 1 - produced;
            ASSERT_LT(last, block.size());
            EXPECT_NE(block[size_t(last)], 0.0f);
            if (last + 1 < block.size()) {
                EXPECT_EQ(block[size_t(last) + 1], 0.0f);
            }
        }
    }
    EXPECT_TRUE(rig.unit->m_ended);
    EXPECT_EQ(rig.unit->m_position, frames);
}

}  // namespace
}  // namespace SndLibDspWaveTableTest
