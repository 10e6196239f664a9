/*
 * Checks the resampling, mixing and 16-bit conversion kernels bit for bit against a numpy script,
 * and pins some results worked out by hand. The three reference tests build their cases from a
 * fixed seed, write them as text lines with the sample data in hex, and run Python once for the
 * whole batch. They then replay the cases through the kernel tables and compare raw bits. Replies
 * are matched to cases by order alone, so the text and the case list must grow in step. The fixed
 * cases need no Python.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "Platform/PlatExec.h"
#include "Sound/Engine/win32/SndLibMixKernels.h"
#include "tests/Sound/Engine/win32/SndLibHeardKit.h"

namespace {

// The mixing, 16-bit and fixed-case tests walk this array. The resampling test calls the plain and
// vector tables by name, since they expect different bits in one case.
const SndLibMixKernels* const kTables[] = {&SndLibMixKernelsPlain(), &SndLibMixKernelsVector(),
                                           &SndLibMixKernelsWide()};

// ---- The numpy reference (tools/sound/mix_reference.py) ----

using heardkit::Hex;

// An empty vector comes out as "-", so a case of 0 frames still has a word in that place and the
// later words on its line do not shift.
std::string Hex(const std::vector<float>& v) {
    return Hex(v.data(), v.size() * sizeof(float));
}

// One line of hex words per case line.
std::vector<std::vector<uint64_t>> Reference(const std::string& cases) {
    std::vector<std::vector<uint64_t>> lines;
    for (const std::string& line : heardkit::PythonReference("mix_reference.py", cases)) {
        std::istringstream words(line);
        std::vector<uint64_t> values;
        for (std::string w; words >> w;)
            values.push_back(std::stoull(w, nullptr, 16));
        // A blank reply line still adds an empty entry, so a case without output keeps its place
        // in the order.
        lines.push_back(std::move(values));
    }
    return lines;
}

// Output lengths 0 to 9 frames past a multiple of four.
std::vector<uint32_t> Lengths() {
    // Gives 0 to 9 and then 8 to 17. Loops that work in blocks of four or eight frames thus meet
    // every remainder, both with and without a full block before it.
    std::vector<uint32_t> out;
    for (uint32_t base : {0u, 8u})
        for (uint32_t r = 0; r <= 9; ++r)
            out.push_back(base + r);
    return out;
}

constexpr uint32_t kGuard = 0x7FC0DEADu;  // a NaN no kernel writes
constexpr uint32_t kLead = 2;             // margin frames before the source

// Results are compared as bits because float equality is too loose and too strict: 0.0 equals
// -0.0, while a NaN such as the guard does not equal itself.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Formats 4 and 5 both take four bytes: the first holds integers, the second floats.
uint32_t ValueBytes(uint32_t format) {
    return format == 1 ? 1 : format == 2 ? 2 : format == 3 ? 3 : 4;
}

// pos and step are 32.32 fixed point: whole frames in the high 32 bits, the fraction in the low
// 32. Source() points past the margin frames, so a method that reaches back before its position
// still reads inside the buffer. With 2 channels of format 3 it lies 2 * 2 * 3 = 12 bytes in.
struct Resample {
    uint32_t method, format, channels, frames;
    uint64_t pos, step;
    std::vector<uint8_t> buffer;
    const uint8_t* Source() const { return buffer.data() + size_t(kLead) * channels * ValueBytes(format); }
};

// Runs one kernel; checks the guard after the output and returns the
// output's bits followed by the final position.
std::vector<uint64_t> RunResample(const Resample& c, const std::function<void(float*, uint64_t*)>& kernel) {
    const size_t values = size_t(c.frames) * c.channels;
    // Four guard values follow the output, so with 0 frames the whole block must stay untouched.
    std::vector<float> dest(values + 4, std::bit_cast<float>(kGuard));
    // The kernel advances a copy, so the plain, vector and scalar runs of one case all start from
    // the same position.
    uint64_t pos = c.pos;
    kernel(dest.data(), &pos);
    for (size_t i = values; i < dest.size(); ++i)
        EXPECT_EQ(Bits(dest[i]), kGuard) << "written past the output";
    std::vector<uint64_t> out;
    for (size_t i = 0; i < values; ++i)
        out.push_back(Bits(dest[i]));
    // With the position as the last word, one comparison covers both the samples and how far the
    // kernel moved.
    out.push_back(pos);
    return out;
}

TEST(SndLibMixKernels, ResamplingMatchesTheReference) {
    std::mt19937 rng(225);
    // In frames these steps are 1, 1.5, 0.25, about 1.1, 0 (the position stands still) and 2.75
    // plus the smallest fraction there is.
    const uint64_t steps[] = {0x100000000ull, 0x180000000ull, 0x40000000ull, 0x11999999Aull, 0, 0x2C0000001ull};
    std::vector<Resample> cases;
    std::string text;
    size_t pick = 0;
    for (uint32_t format = 1; format <= 5; ++format)
        for (uint32_t method = 0; method <= 3; ++method)
            for (uint32_t channels : {1u, 2u, 3u, 6u})
                for (uint32_t frames : Lengths()) {
                    Resample c{method, format, channels, frames, 0, steps[pick++ % std::size(steps)], {}};
                    // The fractions cover none, the largest, exactly half and a random one. The
                    // largest carries into the whole frame on nearly any step, which tests the
                    // carry between the two halves.
                    const uint32_t fractions[] = {0, 0xFFFFFFFFu, 0x80000000u, uint32_t(rng())};
                    c.pos = uint64_t(rng() % 4) << 32 | fractions[pick % 4];
                    // The whole frame reached after the last step decides the buffer size. With 4
                    // frames from 0 at a step of 1.5, last is 6 and the buffer holds 2 + 6 + 4 =
                    // 12 frames, numbers -2 to 9 seen from the source. That leaves room for
                    // methods that read neighbours on both sides.
                    uint64_t last = (c.pos + uint64_t(frames) * c.step) >> 32;
                    size_t bytes = size_t(kLead + last + 4) * channels * ValueBytes(format);
                    c.buffer.resize(bytes);
                    // Random bytes taken as floats could be NaN or infinite, so float sources get
                    // values from -2 to 2, which still go past full scale. For the integer formats
                    // any byte pattern is a valid sample.
                    if (format == 5) {
                        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
                        for (size_t i = 0; i < bytes; i += 4) {
                            float f = value(rng);
                            std::memcpy(&c.buffer[i], &f, 4);
                        }
                    } else {
                        for (uint8_t& b : c.buffer)
                            b = uint8_t(rng());
                    }
                    // The same arguments serve both requests. A 16-bit linear case in mono or
                    // stereo asks for two replies, the ordinary one first and the 31-bit one right
                    // after it, and the replay below takes them in that order.
                    std::ostringstream tail;
                    tail << frames << " " << c.pos << " " << c.step << " " << kLead << " "
                         << Hex(c.buffer.data(), bytes) << "\n";
                    text += "resample " + std::to_string(method) + " " + std::to_string(format) + " " +
                            std::to_string(channels) + " " + tail.str();
                    // The vector linear kernel weighs by 31 bits of the fraction.
                    if (method == 1 && format == 2 && channels <= 2)
                        text += "linear31 " + std::to_string(channels) + " " + tail.str();
                    cases.push_back(std::move(c));
                }
    auto expected = Reference(text);
    size_t at = 0;
    for (const Resample& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " format " << c.format << " channels "
                                        << c.channels << " frames " << c.frames << " step " << std::hex << c.step);
        ASSERT_LT(at, expected.size());
        const std::vector<uint64_t>& plain = expected[at++];
        EXPECT_EQ(RunResample(c, [&](float* d, uint64_t* p) {
                      SndLibMixKernelsPlain().resample[c.method](d, c.frames, c.Source(), c.format, p, c.step,
                                                                 c.channels);
                  }),
                  plain);
        // This must stay the same condition that added the linear31 line above. If the two differ,
        // at slips and the later cases are compared with their neighbours' replies.
        const bool weight31 = c.method == 1 && c.format == 2 && c.channels <= 2;
        const std::vector<uint64_t>& vector = weight31 ? expected[at++] : plain;
        EXPECT_EQ(RunResample(c, [&](float* d, uint64_t* p) {
                      SndLibMixKernelsVector().resample[c.method](d, c.frames, c.Source(), c.format, p, c.step,
                                                                  c.channels);
                  }),
                  vector);
        // The scalar form of the 16-bit linear kernel has to give the vector kernel's bits, not
        // the plain kernel's.
        if (weight31) {
            auto src = reinterpret_cast<const int16_t*>(c.Source());
            EXPECT_EQ(RunResample(c, [&](float* d, uint64_t* p) {
                          SndLibResampleLinear16Scalar(d, c.frames, src, p, c.step, c.channels);
                      }),
                      vector);
        }
    }
    // Shows that no reply was left over, which would mean that requests and cases were out of
    // step.
    EXPECT_EQ(at, expected.size());
}

// A 16-byte aligned block of `n` floats (plus the guard) inside `storage`.
float* Aligned(std::vector<float>& storage, size_t n) {
    // Of the eight spare floats at most three go to alignment, so at least five guard values
    // remain behind the block. An address 4 past a multiple of 16 skips 12 bytes, or three floats.
    // The returned pointer belongs to storage and is valid only until storage is assigned again or
    // destroyed.
    storage.assign(n + 8, std::bit_cast<float>(kGuard));
    auto p = reinterpret_cast<uintptr_t>(storage.data());
    return storage.data() + ((16 - p % 16) % 16) / sizeof(float);
}

// The name is the word sent to the reference; in and out are channel counts and size the source,
// the destination and the levels.
struct MixKind {
    const char* name;
    uint32_t in, out;
};
const MixKind kMixKinds[] = {{"m2s", 1, 2}, {"s2s", 2, 2}, {"m51", 1, 6}, {"s51", 6, 6}, {"m71", 1, 8}, {"s71", 8, 8}};

void Mix(const SndLibMixKernels& k, const MixKind& kind, const float* src, float* dest, uint32_t frames,
         const std::vector<float>& levels) {
    float groups[12];
    // The key is output channels times ten plus input channels, so mono to 5.1 is 61. The stereo
    // kernels take two levels directly. The others need the levels regrouped first, and the comma
    // operator makes sure groups is filled before the kernel reads it.
    switch (kind.out * 10 + kind.in) {
    case 21: return k.monoToStereo(src, dest, frames, levels[0], levels[1]);
    case 22: return k.stereoToStereo(src, dest, frames, levels[0], levels[1]);
    case 61: return SndLibMixLevelGroups51(levels.data(), groups), k.monoTo51(src, dest, frames, groups);
    case 66: return SndLibMixLevelGroups51(levels.data(), groups), k.s51To51(src, dest, frames, groups);
    case 81: return SndLibMixLevelGroups71(levels.data(), groups), k.monoTo71(src, dest, frames, groups);
    default: return SndLibMixLevelGroups71(levels.data(), groups), k.s71To71(src, dest, frames, groups);
    }
}

TEST(SndLibMixKernels, MixingMatchesTheReference) {
    std::mt19937 rng(2251);
    std::uniform_real_distribution<float> level(-1.5f, 1.5f), value(-1.0f, 1.0f);
    struct Case {
        const MixKind* kind;
        uint32_t frames;
        std::vector<float> levels, src, dest;
    };
    std::vector<Case> cases;
    std::string text;
    for (const MixKind& kind : kMixKinds)
        for (uint32_t frames : Lengths()) {
            Case c{&kind, frames, {}, {}, {}};
            // The second channel's level is 0 in each case, so a muted channel is tested beside
            // sounding ones.
            for (uint32_t k = 0; k < kind.out; ++k)
                c.levels.push_back(k == 1 ? 0.0f : level(rng));
            for (size_t i = 0; i < size_t(frames) * kind.in; ++i)
                c.src.push_back(value(rng));
            // The destination starts with random sound that is also sent to the reference, so the
            // comparison shows what a kernel does with sound already there.
            for (size_t i = 0; i < size_t(frames) * kind.out; ++i)
                c.dest.push_back(value(rng));
            text += std::string("mix ") + kind.name + " " + std::to_string(frames) + " " + Hex(c.levels) + " " +
                    Hex(c.src) + " " + Hex(c.dest) + "\n";
            cases.push_back(std::move(c));
        }
    auto expected = Reference(text);
    // One reply per case is needed before the loop below may use the same index for both lists.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        for (const SndLibMixKernels* k : kTables) {
            SCOPED_TRACE(testing::Message() << c.kind->name << " frames " << c.frames << " vector " << k->vector);
            // The source need not be aligned.
            std::vector<float> srcStore(c.src.size() + 1), destStore;
            std::copy(c.src.begin(), c.src.end(), srcStore.begin() + 1);
            float* dest = Aligned(destStore, c.dest.size());
            std::copy(c.dest.begin(), c.dest.end(), dest);
            Mix(*k, *c.kind, srcStore.data() + 1, dest, c.frames, c.levels);
            std::vector<uint64_t> got;
            for (size_t i = 0; i < c.dest.size(); ++i)
                got.push_back(Bits(dest[i]));
            EXPECT_EQ(got, expected[n]);
            EXPECT_EQ(Bits(dest[c.dest.size()]), kGuard);
        }
    }
}

TEST(SndLibMixKernels, Pcm16MatchesTheReference) {
    std::mt19937 rng(2252);
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    // Signed zeros, values at and just inside full scale, huge and infinite ones, and NaN. At a
    // scale of 32768 the last one becomes 32767.5, half a step above the largest 16-bit value.
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.99999f, -0.99999f, 1e30f, -1e30f,
                              INFINITY, -INFINITY, NAN, 32767.5f / 32768.0f};
    struct Case {
        uint32_t count, destStride, sourceStride;
        float scale;
        std::vector<float> src;
    };
    // Destination stride first, then source stride, counted in values. With {6, 8} the values 0,
    // 8, 16 of the source go to places 0, 6, 12 of the destination.
    const uint32_t strides[][2] = {{1, 1}, {2, 1}, {1, 2}, {6, 8}};
    // At the largest scale, inputs beyond about 0.77 already saturate.
    const float scales[] = {32768.0f, 32768.0f * 0.5f, 32768.0f * 1.3f};
    std::vector<Case> cases;
    std::string text;
    size_t pick = 0;
    for (auto& stride : strides)
        for (uint32_t count : Lengths()) {
            Case c{count, stride[0], stride[1], scales[pick++ % std::size(scales)], {}};
            for (size_t i = 0; i < size_t(count) * c.sourceStride; ++i)
                c.src.push_back(rng() % 4 == 0 ? specials[rng() % std::size(specials)] : value(rng));
            // The scale travels as its four raw bytes, so no decimal rounding comes between the
            // two sides.
            text += "pcm16 " + std::to_string(count) + " " + std::to_string(c.destStride) + " " +
                    std::to_string(c.sourceStride) + " " + Hex(&c.scale, 4) + " " + Hex(c.src) + "\n";
            cases.push_back(std::move(c));
        }
    auto expected = Reference(text);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        for (const SndLibMixKernels* k : kTables) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << " strides " << c.destStride << "/"
                                            << c.sourceStride << " vector " << k->vector);
            std::vector<int16_t> dest(size_t(c.count) * c.destStride + 4, 0x5A5A);
            k->toPcm16(dest.data(), c.src.data(), c.count, c.destStride, c.sourceStride, c.scale);
            // Collects the written places and checks the rest for the fill value. With a count of
            // 3 and a stride of 2 there are 10 values: 0, 2 and 4 are results, the others must be
            // untouched. The unsigned cast keeps -1 as FFFF instead of widening it to 64 bits of
            // ones.
            std::vector<uint64_t> got;
            for (size_t i = 0; i < dest.size(); ++i) {
                if (i % c.destStride == 0 && i / c.destStride < c.count)
                    got.push_back(uint16_t(dest[i]));
                else
                    EXPECT_EQ(dest[i], 0x5A5A) << "value " << i << " between or after the strides";
            }
            EXPECT_EQ(got, expected[n]);
        }
    }
}

TEST(SndLibMixKernels, FixedCases) {
    for (const SndLibMixKernels* k : kTables) {
        SCOPED_TRACE(k->vector ? "vector" : "plain");
        float out[8];
        // Linear between 0 and 16384 halfway.
        const int16_t pair[] = {0, 16384, 0, 0};
        // The low half 0x80000000 is a fraction of 0.5, so the result is 8192 / 32768 = 0.25.
        uint64_t pos = 0x80000000u;
        k->resample[1](out, 1, pair, kSndLibMixPcm16, &pos, 0, 1);
        EXPECT_EQ(out[0], 0.25f);

        // The vector linear kernel weighs 16-bit sound by the fraction's top
        // 31 bits, which a fraction of 1 does not reach.
        for (uint32_t channels : {1u, 2u}) {
            std::vector<int16_t> rising;
            for (int i = 0; i < 12; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch)
                    rising.push_back(i % 2 ? 32767 : 0);
            // Starting a fraction of 1 past frame 0 and stepping two frames, each output lies
            // between a 0 and the 32767 after it. The plain kernel gives 32767 / 2^15 * 2^-32,
            // which is 32767 * 2^-47; the vector kernel drops that lowest bit and gives 0.
            pos = 1;
            k->resample[1](out, 5 - channels, rising.data(), kSndLibMixPcm16, &pos, uint64_t(2) << 32, channels);
            for (uint32_t i = 0; i < (5 - channels) * channels; ++i)
                EXPECT_EQ(out[i], k->vector ? 0.0f : 32767.0f * 0x1p-47f) << channels;
        }

        // Cubic and spline at t = 0 give the frame itself, in every channel.
        // Two margin frames and four more of three channels.
        std::vector<float> wave;
        for (int i = 0; i < 21; ++i)
            wave.push_back(std::sin(float(i) * 1.7f));
        for (int method : {2, 3})
            for (uint32_t channels : {1u, 3u}) {
                // The source begins two frames into wave and the position is its frame 1, so the
                // expected values are frame 3 of wave, with neighbours on both sides.
                pos = uint64_t(1) << 32;
                k->resample[method](out, 1, wave.data() + 2 * channels, kSndLibMixFloat, &pos, 0, channels);
                for (uint32_t ch = 0; ch < channels; ++ch)
                    EXPECT_EQ(out[ch], wave[(3 * channels) + ch]) << method;
            }

        // A step of 1.5 frames reads frames 0, 1, 3, 4, 6 and carries into the index.
        const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        pos = 0;
        k->resample[0](out, 5, ramp.data(), kSndLibMixFloat, &pos, 0x180000000ull, 1);
        EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{0, 1, 3, 4, 6}));
        // Five steps of 1.5 end at 7.5: 7 in the high half and 0x80000000 in the low half.
        EXPECT_EQ(pos, 0x780000000ull);

        // 24-bit extremes.
        const uint8_t pcm24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
        // The bytes run from lowest to highest, so the two samples are -8388608 and 8388607,
        // divided by 2^23.
        pos = 0;
        k->resample[0](out, 2, pcm24, kSndLibMixPcm24, &pos, uint64_t(1) << 32, 1);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], 8388607.0f * 0x1p-23f);

        // 0x40000000 reads as 0.5 in every method.
        const int32_t half[8] = {0x40000000, 0x40000000, 0x40000000, 0x40000000,
                                 0x40000000, 0x40000000, 0x40000000, 0x40000000};
        for (int method = 0; method < 4; ++method) {
            pos = 0;
            // Cleared in each round, so the 0.5 of the method before cannot pass for this one's
            // result.
            out[0] = 0;
            k->resample[method](out, 1, half + 2, kSndLibMixPcm32, &pos, 0, 1);
            EXPECT_EQ(out[0], 0.5f) << method;
        }

        // Unknown formats produce nothing and keep the position.
        for (uint32_t format : {0u, 6u}) {
            pos = 0x123;
            out[0] = 7.0f;
            k->resample[1](out, 1, half, format, &pos, 1, 1);
            EXPECT_EQ(out[0], 7.0f);
            EXPECT_EQ(pos, 0x123u);
        }

        // Truncation and saturation to 16 bits.
        const float floats[] = {1.5f, -1.0f, 0.99999f, -1.5f};
        int16_t pcm[4];
        // 0.99999 scales to about 32767.67 and is cut to 32767; 1.5 and -1.5 stop at the two
        // limits.
        k->toPcm16(pcm, floats, 4, 1, 1, 32768.0f);
        EXPECT_EQ(std::vector<int16_t>(pcm, pcm + 4), (std::vector<int16_t>{32767, -32768, 32767, -32768}));

        // Mono to 5.1 adds each channel's share.
        std::vector<float> store;
        // Five frames of six channels, one frame more than a block of four. The block starts at 1,
        // so adding can be told from overwriting: the second channel must reach 1 + 0.8 * 0.5 =
        // 1.4 and the muted ones stay at 1.
        float* dest = Aligned(store, 30);
        std::fill(dest, dest + 30, 1.0f);
        const float mono[5] = {0.8f, 0.8f, 0.8f, 0.8f, 0.8f};
        const float levels[6] = {1, 0.5f, 0, 0, 0.25f, 0};
        float groups[12];
        SndLibMixLevelGroups51(levels, groups);
        k->monoTo51(mono, dest, 5, groups);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(dest[i], 1.0f + 0.8f * levels[i % 6]) << i;
    }
    // The vector unit is always there on this processor family; eight lanes
    // are taken where they exist.
    EXPECT_EQ(&SndLibMixKernelsSelected(), &SndLibMixKernelsWide());
    EXPECT_TRUE(SndLibMixKernelsSelected().vector);
}

}  // namespace
