/*
 * Checks the conversion of samples between float and the integer formats, and the sound card unit
 * that applies it at the head of the DSP network. The conversion tests call SndLibConvert directly
 * with values worked out by hand, then compare the 16-bit path with a scalar formula over
 * thousands of random values. The unit tests look at the card a test system made for itself, then
 * create one card per format and read a block through it from a constant source. Such a card takes
 * its format from the system's m_softwareFormat when it is created, so that field is set first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibDspSoundCard.h"
#include "Sound/Engine/win32/SndLibMixKernels.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibDspSoundCardTest {
namespace {

// Converts a single float and widens the result to int64_t, so one table can hold the expected
// values of each integer width.
int64_t FromFloatOne(float v, uint32_t format, float scale = 1.0f) {
    // The 0xEE fill is a marker: a byte the conversion leaves alone still reads 0xEE, which the
    // 24-bit case uses to check the fourth byte.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(SndLibConvert(out, &v, format, kSndLibFormatFloat, 1, 1, 1, scale), kSndLibOk);
    switch (format) {
    case kSndLibFormatPcm8:
        return int8_t(out[0]);
    case kSndLibFormatPcm16: {
        int16_t x;
        std::memcpy(&x, out, 2);
        return x;
    }
    case kSndLibFormatPcm24:
        EXPECT_EQ(out[3], 0xEE);  // three bytes only
        // The three little-endian bytes go to the top of the word so that the shift back down
        // carries the sign. Bytes 00 00 C0 become 0xC0000000 and then -4194304, the value of -0.5.
        return int32_t(uint32_t(out[0]) << 8 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 24) >> 8;
    default: {
        int32_t x;
        std::memcpy(&x, out, 4);
        return x;
    }
    }
}

TEST(SndLibConvert, FloatToEachFormatClamps) {
    struct Case {
        float value;
        uint32_t format;
        int64_t want;
    };
    // Fractions are cut toward zero: -0.99999 x 32768 is about -32767.67 and gives -32767.
    // Positive full scale would be one past the largest integer, so 1.0 clamps to 32767. In 32
    // bits -2.0 is expected to clamp to -2147483647, while exactly -1.0 gives the minimum, one
    // lower.
    const Case cases[] = {
        {1.0f, kSndLibFormatPcm16, 32767},       {-1.0f, kSndLibFormatPcm16, -32768},
        {0.5f, kSndLibFormatPcm16, 16384},       {-0.99999f, kSndLibFormatPcm16, -32767},
        {0.99999f, kSndLibFormatPcm8, 127},      {-0.5f, kSndLibFormatPcm8, -64},
        {-1.5f, kSndLibFormatPcm8, -128},        {0.0078125f, kSndLibFormatPcm8, 1},
        {1.0f, kSndLibFormatPcm24, 8388607},     {-1.0f, kSndLibFormatPcm24, -8388608},
        {-0.5f, kSndLibFormatPcm24, -4194304},   {0.25f, kSndLibFormatPcm24, 2097152},
        {-2.0f, kSndLibFormatPcm32, -2147483647}, {-1.0f, kSndLibFormatPcm32, -2147483647LL - 1},
        {1.0f, kSndLibFormatPcm32, 2147483647},  {0.5f, kSndLibFormatPcm32, 1073741824},
        {-0.75f, kSndLibFormatPcm32, -1610612736},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromFloatOne(c.value, c.format), c.want) << c.value << " to format " << c.format;
    // The scale applies before the clamp.
    EXPECT_EQ(FromFloatOne(0.25f, kSndLibFormatPcm16, 2.0f), 16384);
    // 0.75 x 2 x 128 is 192, so the clamp has to see the scaled value; the unscaled 96 would pass
    // it.
    EXPECT_EQ(FromFloatOne(0.75f, kSndLibFormatPcm8, 2.0f), 127);

    // Float to float takes the to-float rule: scaled, not clamped.
    float f = 0.0f;
    const float big = 3.0f, small = -0.25f;
    ASSERT_EQ(SndLibConvert(&f, &big, kSndLibFormatFloat, kSndLibFormatFloat, 1, 1, 1, 1.0f), kSndLibOk);
    EXPECT_EQ(f, 3.0f);
    ASSERT_EQ(SndLibConvert(&f, &small, kSndLibFormatFloat, kSndLibFormatFloat, 1, 1, 1, 2.0f), kSndLibOk);
    EXPECT_EQ(f, -0.5f);
}

TEST(SndLibConvert, EachFormatToFloat) {
    const int8_t s8[] = {-128, 64, 127};
    const int16_t s16[] = {-32768, 16384, 32767};
    // Packed little-endian samples: 0x800000 is the minimum, 0x400000 half scale and 0xFFFFFF is
    // -1.
    const uint8_t s24[] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF};
    const int32_t s32[] = {INT32_MIN, 1 << 30, -1};
    struct Case {
        uint32_t format;
        const void* data;
        float want[3];
    };
    // The divisors are powers of two, so a float holds these results exactly and they can be
    // compared with EXPECT_EQ.
    const Case cases[] = {
        {kSndLibFormatPcm8, s8, {-1.0f, 0.5f, 127.0f / 128.0f}},
        {kSndLibFormatPcm16, s16, {-1.0f, 0.5f, 32767.0f / 32768.0f}},
        {kSndLibFormatPcm24, s24, {-1.0f, 0.5f, -1.0f / 8388608.0f}},
        {kSndLibFormatPcm32, s32, {-1.0f, 0.5f, -1.0f / 2147483648.0f}},
    };
    for (const Case& c : cases) {
        float out[3] = {9, 9, 9};
        ASSERT_EQ(SndLibConvert(out, c.data, kSndLibFormatFloat, c.format, 3, 1, 1, 1.0f), kSndLibOk);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], c.want[i]) << c.format << "/" << i;
    }
    // Strides on both sides; half scale.
    const int16_t stereo[] = {16384, -1, -16384, -1};
    float out[4] = {7, 7, 7, 7};
    ASSERT_EQ(SndLibConvert(out, stereo, kSndLibFormatFloat, kSndLibFormatPcm16, 2, 2, 2, 0.5f), kSndLibOk);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 7.0f);
    EXPECT_EQ(out[2], -0.25f);
}

TEST(SndLibConvert, PairsWithoutFloatAndUnknownFormats) {
    int16_t in[2] = {1000, -1000};
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(SndLibConvert(out, in, kSndLibFormatPcm8, kSndLibFormatPcm16, 2, 1, 1, 1.0f), kSndLibErrFormatConversion);
    EXPECT_EQ(SndLibConvert(out, in, kSndLibFormatPcm24, kSndLibFormatPcm32, 2, 1, 1, 1.0f),
              kSndLibErrFormatConversion);
    const float f[2] = {0.5f, 0.5f};
    // With float on one side, a format without a sample conversion still returns kSndLibOk and
    // writes nothing, so the result alone does not tell a caller that samples were produced. The
    // byte checks cover all four calls, as out is not refilled between them.
    EXPECT_EQ(SndLibConvert(out, f, kSndLibFormatBlock14, kSndLibFormatFloat, 2, 1, 1, 1.0f), kSndLibOk);
    EXPECT_EQ(SndLibConvert(out, in, kSndLibFormatFloat, kSndLibFormatCodedA, 1, 1, 1, 1.0f), kSndLibOk);
    EXPECT_EQ(out[0], 1);  // nothing written
    EXPECT_EQ(out[3], 4);
}

TEST(SndLibConvert, SixteenBitKernelEqualsTheScalarRule) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.3f, 1.3f);
    // 4099 is 4096 + 3, so a kernel working in groups of 4, 8 or 16 samples has a remainder of
    // three to finish. The value range goes past 1.0 on both sides so that random input reaches
    // both clamps.
    std::vector<float> in(4099);
    for (float& v : in)
        v = value(random);
    in[0] = 1.0f;
    in[1] = -1.0f;
    in[2] = 0.99999f;
    for (float scale : {1.0f, 0.7f}) {
        std::vector<int16_t> out(in.size(), 0);
        ASSERT_EQ(SndLibConvert(out.data(), in.data(), kSndLibFormatPcm16, kSndLibFormatFloat, uint32_t(in.size()), 1,
                                1, scale),
                  kSndLibOk);
        for (size_t i = 0; i < in.size(); ++i) {
            const float x = scale * 32768.0f * in[i];
            // Both limits are tested before the cast, which cuts toward zero. At scale 0.7 an
            // input of 1.0 gives about 22937.6 and so 22937.
            const int64_t want = x <= -32768.0f ? -32768 : x >= 32767.0f ? 32767 : int64_t(std::trunc(x));
            ASSERT_EQ(out[i], want) << i << ": " << in[i];
        }
    }
}

// The network's head in the harness is the sound card unit.
TEST(SndLibDspSoundCard, HeadsTheNetworkInTheSoftwareFormat) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(4), kSndLibOk);
    auto* card = dynamic_cast<SndLibDspSoundCard*>(t.system->m_soundCardUnit);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(t.system->m_dspHead, card);
    EXPECT_STREQ(card->m_description.name, "SndLib SoundCard Unit");
    EXPECT_EQ(card->m_description.category, 5);
    EXPECT_EQ(card->m_format, t.system->m_softwareFormat);
    EXPECT_EQ(card->m_convert != nullptr, t.system->m_softwareFormat != kSndLibFormatFloat);
    // A null pointer passes as well, so this holds with or without a buffer; an allocated one must
    // lie on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(card->m_convert) % 16, 0u);
}

// A float card reads its inputs straight into the caller's buffer; another
// format mixes into its own buffer and converts.
TEST(SndLibDspSoundCard, FloatPassesThroughOthersConvert) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(4), kSndLibOk);
    SndLibSystem* system = t.system;
    SndLibDspDescription constant = {};
    std::strcpy(constant.name, "constant");
    constant.read = [](SndLibDspState*, float*, float* out, uint32_t length, int, int outChannels) {
        // Samples are interleaved, so with two channels the even slots put 1.0 on the left and the
        // odd ones -0.5 on the right.
        for (uint32_t i = 0; i < length * uint32_t(outChannels); ++i)
            out[i] = (i % 2) ? -0.5f : 1.0f;
        return kSndLibOk;
    };
    for (uint32_t format : {kSndLibFormatFloat, kSndLibFormatPcm16, kSndLibFormatPcm24}) {
        SCOPED_TRACE(format);
        system->m_softwareFormat = format;
        SndLibDspDescription d = {};
        std::strcpy(d.name, "SndLib SoundCard Unit");
        d.channels = 2;
        d.category = kSndLibDspSoundCard;
        SndLibDsp* unit = nullptr;
        ASSERT_EQ(system->CreateDspFull(&d, &unit), kSndLibOk);
        auto* card = static_cast<SndLibDspSoundCard*>(unit);
        EXPECT_EQ(card->m_convert == nullptr, format == kSndLibFormatFloat);
        SndLibDsp* source = nullptr;
        ASSERT_EQ(system->CreateDsp(&constant, &source), kSndLibOk);
        source->m_flags |= kSndLibDspActive;
        card->m_flags |= kSndLibDspActive;
        ASSERT_EQ(card->AddInput(source, nullptr), kSndLibOk);
        // Runs the system's DSP commands after AddInput, so that a queued connection is in place
        // before the depth is set and the card is read.
        SndLibSystemRunDspCommands(system, true);
        ASSERT_EQ(card->SetDepth(0), kSndLibOk);

        std::vector<float> buffer(2 * 64 + 4, 9.0f);
        float* out = nullptr;
        uint32_t length = 64;
        int outChannels = 0;
        // With the computed flag cleared, the card does not count as already run for this block.
        card->m_flags &= ~uint32_t(kSndLibDspComputed);
        ASSERT_EQ(card->Read(buffer.data(), &out, &length, 2, &outChannels, system->m_speakerMode), kSndLibOk);
        ASSERT_EQ(length, 64u);
        if (format == kSndLibFormatFloat) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out[0], 1.0f);
            EXPECT_EQ(out[1], -0.5f);
        } else {
            EXPECT_EQ(out, buffer.data());
            EXPECT_EQ(outChannels, 2);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
            if (format == kSndLibFormatPcm16) {
                int16_t v[4];
                // Byte 252 is where frame 63 starts, the last of 64, so a conversion that stopped
                // early would show here.
                std::memcpy(v, bytes + 2 * 2 * 63, 4);
                EXPECT_EQ(v[0], 32767);
                EXPECT_EQ(v[1], -16384);
            } else {
                // Frame 63 starts at byte 378. 1.0 clamps to 0x7FFFFF, stored as FF FF 7F, and
                // -0.5 is 0xC00000, whose high byte is the sixth of the frame.
                EXPECT_EQ(bytes[3 * 2 * 63 + 0], 0xFF);
                EXPECT_EQ(bytes[3 * 2 * 63 + 2], 0x7F);
                EXPECT_EQ(bytes[3 * 2 * 63 + 5], 0xC0);
            }
        }
        ASSERT_EQ(source->Release(true), kSndLibOk);
        ASSERT_EQ(card->Release(true), kSndLibOk);
    }
}

}  // namespace
}  // namespace SndLibDspSoundCardTest
