#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Base/rtl/CpuCaps.h"
#include "Sound/Mp3Internal.h"
#include "tests/Sound/Mp3TestUtil.h"

namespace {

struct Compare {
    size_t within1 = 0;
    int worst = 0;
    size_t count = 0;
};

Compare Diff(const std::vector<i16>& a, const std::vector<i16>& b) {
    Compare c;
    c.count = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < c.count; ++i) {
        int d = std::abs(int(a[i]) - int(b[i]));
        c.within1 += d <= 1;
        c.worst = d > c.worst ? d : c.worst;
    }
    return c;
}

// Our output without lame's Info frame, which mpg123 does not output.
std::vector<i16> WithoutInfoFrame(const std::vector<u8>& file, const Mp3Decoded& got) {
    size_t drop = Mp3HasInfoFrame(file) ? size_t(got.format.samplesPerSec < 32000 ? 576 : 1152) * got.format.channels : 0;
    return std::vector<i16>(got.pcm.begin() + long(drop < got.pcm.size() ? drop : got.pcm.size()), got.pcm.end());
}

TEST(Mp3Decode, MatchesTheOutsideDecoder) {
    const char* names[] = {"cbr128_js.mp3", "cbr320_st.mp3", "vbr_js.mp3",    "mono64.mp3",
                           "cbr96_48k.mp3", "mpeg2_22k.mp3", "mpeg2_24k.mp3", "mpeg2_16k.mp3",
                           "ext_11k.mp3",   "ext_12k.mp3",   "ext_8k.mp3",    "square.mp3",
                           "mixed_blocks.mp3"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Mp3Reference ref = Mp3RunOracle(name);
        ASSERT_TRUE(ref.ok) << "mpg123 is needed for this test";
        std::vector<u8> file = Mp3LoadFixture(name);
        Mp3Decoded got = Mp3DecodeAll(file);
        std::vector<i16> ours = WithoutInfoFrame(file, got);
        ASSERT_EQ(ours.size(), ref.pcm.size());
        Compare c = Diff(ours, ref.pcm);
        std::printf("%s: %zu samples, %.4f%% within 1, worst %d\n", name, c.count, 100.0 * c.within1 / c.count, c.worst);
        EXPECT_GE(c.within1 * 1000, c.count * 999);
        EXPECT_LE(c.worst, 2);
    }
}

}  // namespace

namespace {

std::unique_ptr<Mp3Decoder> StereoDecoder(u32 version, u32 modeExt) {
    Mp3Startup();
    auto dec = std::make_unique<Mp3Decoder>();
    dec->header.version = u8(version);
    dec->header.sampleIndex = 0;
    dec->header.mode = 1;
    dec->header.modeExt = u8(modeExt);
    dec->channels = 2;
    dec->granules = version ? 2 : 1;
    return dec;
}

// Short blocks get no butterflies; a mixed block only those between its two
// long subbands.
TEST(Mp3Decode, WindowSwitchedShortBlocksGetNoAliasReduction) {
    struct Case {
        const char* what;
        u8 windowSwitching, blockType, mixed;
        u32 boundaries;
    } const cases[] = {
        {"long", 0, 0, 0, 31},       {"start", 1, 1, 0, 31}, {"stop", 1, 3, 0, 31},
        {"short", 1, 2, 0, 0},       {"mixed", 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp3Startup();
        Mp3Granule g{};
        g.windowSwitching = c.windowSwitching;
        g.blockType = c.blockType;
        g.mixedBlock = c.mixed;
        float xr[576], before[576];
        for (u32 i = 0; i < 576; ++i)
            xr[i] = before[i] = float((i * 37) % 101) - 50.0f;
        Mp3AliasReduce(g, xr, 576);
        // Eight lines each side of each boundary reduced, nothing else.
        for (u32 i = 0; i < 576; ++i) {
            u32 boundary = (i + 9) / 18;  // the nearest one, 0 for lines 0..8
            bool inside = boundary >= 1 && boundary <= c.boundaries && i + 8 >= 18 * boundary &&
                          i < 18 * boundary + 8;
            EXPECT_EQ(xr[i] != before[i], inside) << i;
        }
        if (!c.boundaries)
            continue;
        float bu = before[17], bd = before[18];
        EXPECT_FLOAT_EQ(xr[17], bu * g_mp3.aliasCs[0] - bd * g_mp3.aliasCa[0]);
        EXPECT_FLOAT_EQ(xr[18], bd * g_mp3.aliasCs[0] + bu * g_mp3.aliasCa[0]);
        EXPECT_NEAR(g_mp3.aliasCs[0], 1 / std::sqrt(1 + 0.36), 1e-6);
        EXPECT_NEAR(g_mp3.aliasCa[0], -0.6 / std::sqrt(1 + 0.36), 1e-6);
    }
}

// Left all ones, right silent: every band of a long block is intensity-coded
// with the right channel's scale factor as its position.
TEST(Mp3Decode, IntensityStereoMpeg1Ratios) {
    auto dec = StereoDecoder(1, 1);
    const Mp3Bands& bands = Mp3BandsFor(dec->header);
    for (u32 i = 0; i < 576; ++i)
        dec->spectrum[0][i] = 1.0f, dec->spectrum[1][i] = 0.0f;
    dec->nonzero[0] = 576;
    for (u32 sfb = 0; sfb < 21; ++sfb)
        dec->scalefacLong[0][1][sfb] = u8(sfb % 8);
    Mp3Stereo(dec.get(), 0);
    for (u32 sfb = 0; sfb < 22; ++sfb) {
        u32 pos = sfb < 21 ? sfb % 8 : 20 % 8;
        u32 line = bands.longBound[sfb];
        SCOPED_TRACE(sfb);
        if (pos == 7) {
            EXPECT_EQ(dec->spectrum[0][line], 1.0f);
            EXPECT_EQ(dec->spectrum[1][line], 0.0f);
            continue;
        }
        double t = std::tan(pos * 3.14159265358979323846 / 12);
        double l = pos == 6 ? 1.0 : t / (1 + t), r = pos == 6 ? 0.0 : 1 / (1 + t);
        EXPECT_NEAR(dec->spectrum[0][line], l, 1e-6);
        EXPECT_NEAR(dec->spectrum[1][line], r, 1e-6);
        EXPECT_EQ(dec->spectrum[0][bands.longBound[sfb + 1] - 1], dec->spectrum[0][line]);
    }
}

TEST(Mp3Decode, IntensityStereoMpeg2Ratios) {
    for (u32 odd = 0; odd < 2; ++odd) {
        auto dec = StereoDecoder(0, 1);
        const Mp3Bands& bands = Mp3BandsFor(dec->header);
        dec->side.gr[0][1].scalefacCompress = u16(2 * 100 + odd);
        double io = odd ? std::sqrt(0.5) : std::pow(2.0, -0.25);
        for (u32 i = 0; i < 576; ++i)
            dec->spectrum[0][i] = 1.0f, dec->spectrum[1][i] = 0.0f;
        dec->nonzero[0] = 576;
        for (u32 sfb = 0; sfb < 21; ++sfb) {
            dec->scalefacLong[0][1][sfb] = u8(sfb % 8);
            dec->isIllegal[1][sfb] = sfb < 11 ? 7 : 15;  // the largest position a length allows
        }
        dec->isIllegal[1][21] = 15;
        Mp3Stereo(dec.get(), 0);
        for (u32 sfb = 0; sfb < 21; ++sfb) {
            SCOPED_TRACE(sfb);
            u32 pos = sfb % 8;
            u32 line = bands.longBound[sfb];
            double l = 1, r = 1;
            if (pos == 7 && sfb < 11)
                l = 1, r = 0;  // not intensity-coded: left as it was
            else if (pos & 1)
                l = std::pow(io, (pos + 1) / 2);
            else
                r = std::pow(io, pos / 2);
            EXPECT_NEAR(dec->spectrum[0][line], l, 1e-6);
            EXPECT_NEAR(dec->spectrum[1][line], r, 1e-6);
        }
    }
}

// Both mode-extension bits: mid/side below the right channel's last nonzero
// band, intensity above it, and mid/side again in a band whose position is
// not intensity-coded.
TEST(Mp3Decode, MidSideAndIntensityTogether) {
    auto dec = StereoDecoder(1, 3);
    const Mp3Bands& bands = Mp3BandsFor(dec->header);
    for (u32 i = 0; i < 576; ++i)
        dec->spectrum[0][i] = 2.0f, dec->spectrum[1][i] = 0.0f;
    for (u32 i = 0; i < 30; ++i)
        dec->spectrum[1][i] = 1.0f;  // last nonzero line 29: band 6 (24..29) of 44.1 kHz
    dec->nonzero[0] = 576;
    dec->nonzero[1] = 30;
    for (u32 sfb = 0; sfb < 21; ++sfb)
        dec->scalefacLong[0][1][sfb] = sfb == 10 ? 7 : 0;
    Mp3Stereo(dec.get(), 0);
    const float s = 0.70710677f;
    EXPECT_FLOAT_EQ(dec->spectrum[0][0], 3 * s);
    EXPECT_FLOAT_EQ(dec->spectrum[1][0], 1 * s);
    EXPECT_FLOAT_EQ(dec->spectrum[0][29], 3 * s);
    u32 is = bands.longBound[7];
    EXPECT_EQ(is, 30u);
    EXPECT_FLOAT_EQ(dec->spectrum[0][is], 0.0f);  // position 0: all to the right
    EXPECT_FLOAT_EQ(dec->spectrum[1][is], 2.0f);
    u32 band10 = bands.longBound[10];
    EXPECT_FLOAT_EQ(dec->spectrum[0][band10], 2 * s);
    EXPECT_FLOAT_EQ(dec->spectrum[1][band10], 2 * s);
}

// Big values 287 leave lines 574 and 575 to the count-1 region; its first
// quadruple covers 574..577 and only the first two may be stored.
TEST(Mp3Decode, CountOneQuadrupleAtTheEndStaysInside) {
    Mp3Startup();
    auto dec = std::make_unique<Mp3Decoder>();
    dec->header.version = 1;
    Mp3Granule& g = dec->side.gr[0][0];
    g.bigValues = 287;
    g.count1Table = 1;  // table B: 4 bits of ~vwxy
    dec->reservoir[0] = 0x05;  // code 0000 = 1111, signs 0101
    dec->fillPos = 64;
    dec->bitPos = 0;
    for (u32 i = 0; i < 576; ++i)
        dec->codes[1][i] = 0x1234;
    Mp3ReadSpectrum(dec.get(), 0, 0, 8);
    EXPECT_EQ(dec->codes[0][573], 0);
    EXPECT_EQ(dec->codes[0][574], 1);
    EXPECT_EQ(dec->codes[0][575], 0x4001);
    EXPECT_EQ(dec->codes[1][0], 0x1234);
    EXPECT_EQ(dec->codes[1][1], 0x1234);
    EXPECT_EQ(dec->nonzero[0], 576u);
    EXPECT_EQ(dec->bitPos, 8);
}

TEST(Mp3Decode, CountOneQuadrupleRunningPastTheEndIsKept) {
    Mp3Startup();
    auto dec = std::make_unique<Mp3Decoder>();
    dec->header.version = 1;
    Mp3Granule& g = dec->side.gr[0][0];
    g.count1Table = 1;
    dec->reservoir[0] = 0x0F;  // 0000 = 1111 then four sign bits set
    dec->fillPos = 64;
    Mp3ReadSpectrum(dec.get(), 0, 0, 6);  // the data ends inside the signs
    EXPECT_EQ(dec->codes[0][0], 0x4001);
    EXPECT_EQ(dec->codes[0][3], 0x4001);
    EXPECT_EQ(dec->nonzero[0], 4u);
    EXPECT_EQ(dec->bitPos, 6);  // set back to the end
}

TEST(Mp3Decode, SilentGranuleOutputsOnlyTheOverlap) {
    auto dec = StereoDecoder(1, 0);
    dec->channels = 1;
    dec->nonzero[0] = 0;
    EXPECT_EQ(Mp3SubbandLimit(dec.get(), 0), 1u);
    dec->nonzero[0] = 10;
    EXPECT_EQ(Mp3SubbandLimit(dec.get(), 0), 1u);
    dec->nonzero[0] = 11;  // line 10 is aliased into subband 1
    EXPECT_EQ(Mp3SubbandLimit(dec.get(), 0), 2u);
    dec->nonzero[0] = 576;
    EXPECT_EQ(Mp3SubbandLimit(dec.get(), 0), 32u);
    dec->side.gr[0][0].windowSwitching = 1;
    dec->side.gr[0][0].blockType = 2;
    dec->nonzero[0] = 0;
    EXPECT_EQ(Mp3SubbandLimit(dec.get(), 0), 32u);

    dec->side.gr[0][0] = {};
    for (u32 sb = 0; sb < 32; ++sb)
        for (u32 s = 0; s < 18; ++s)
            dec->overlap[0][sb][s] = float(sb * 100 + s);
    float out[18][32];
    Mp3Hybrid(dec.get(), 0, 0, 1, out);
    for (u32 sb = 0; sb < 32; ++sb)
        for (u32 s = 0; s < 18; ++s) {
            float want = float(sb * 100 + s) * ((sb & s & 1) ? -1.0f : 1.0f);
            EXPECT_EQ(out[s][sb], want) << sb << " " << s;
            EXPECT_EQ(dec->overlap[0][sb][s], 0.0f);
        }
}

TEST(Mp3Decode, FullScaleSquareSaturatesWithoutWrapping) {
    std::vector<u8> file = Mp3LoadFixture("square.mp3");
    Mp3Decoded got = Mp3DecodeAll(file);
    std::vector<i16> ours = WithoutInfoFrame(file, got);
    Mp3Reference ref = Mp3RunOracle("square.mp3");
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ours.size(), ref.pcm.size());
    u32 top = 0, bottom = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        top += ours[i] == 32767;
        bottom += ours[i] == -32768;
        // A wrapped sample would land at the other end of the range.
        ASSERT_LE(std::abs(int(ours[i]) - int(ref.pcm[i])), 1) << i;
    }
    EXPECT_GT(top, 100u);
    EXPECT_GT(bottom, 100u);
}

TEST(Mp3Decode, DctMatchesItsDefinition) {
    Mp3Startup();
    float x[32], X[32];
    for (u32 k = 0; k < 32; ++k)
        x[k] = float(std::sin(k * 1.7) * 1000);
    Mp3Dct32(x, X);
    for (u32 j = 0; j < 32; ++j) {
        double want = 0;
        for (u32 k = 0; k < 32; ++k)
            want += x[k] * std::cos(j * (2 * k + 1) * 3.14159265358979323846 / 64);
        EXPECT_NEAR(X[j], want, 0.02) << j;
    }
}

}  // namespace

namespace {

u64 Fnv1a(const std::vector<i16>& pcm) {
    u64 h = 0xcbf29ce484222325ull;
    for (i16 s : pcm)
        for (u32 b = 0; b < 2; ++b) {
            h ^= u8(u16(s) >> (8 * b));
            h *= 0x100000001b3ull;
        }
    return h;
}

// Regression only: these hold for one compiler and its flags. The outside
// decoder is the reference (MatchesTheOutsideDecoder).
TEST(Mp3Decode, GoldenOutputHashes) {
    struct Case {
        const char* name;
        u64 hash;
    } const cases[] = {
        {"cbr128_js.mp3", 0x9ffa765c09ed0243ull},  {"cbr320_st.mp3", 0xb2d782da18770957ull}, {"vbr_js.mp3", 0xa5d4afc121e56937ull},  {"mono64.mp3", 0xbfa62e54e0a00f5eull},
        {"cbr96_48k.mp3", 0x64a3d5a3ee5a05ddull},  {"mpeg2_22k.mp3", 0x7117d0ce78ac9a19ull}, {"mpeg2_24k.mp3", 0x3ca48b23708f64caull}, {"mpeg2_16k.mp3", 0xdf5f8f593e3b1261ull},
        {"ext_11k.mp3", 0xdd7b530cee4948d9ull},    {"ext_12k.mp3", 0xde0fd0ef597510bbull},   {"ext_8k.mp3", 0xd4d2e4634e3d242eull},    {"square.mp3", 0xb0af6946bae11152ull},
    };
    for (const Case& c : cases) {
        u64 h = Fnv1a(Mp3DecodeAll(Mp3LoadFixture(c.name)).pcm);
        EXPECT_EQ(h, c.hash) << c.name << " 0x" << std::hex << h;
    }
}

// The transforms take wider registers where the processor has them; lane by
// lane they must compute what the narrow ones do, sample for sample.
TEST(Mp3Decode, WideAndNarrowPathsGiveTheSameSamples) {
    struct Limit {
        u32 before;
        explicit Limit(u32 allowed) : before(CpuCapsLimit(allowed)) {}
        ~Limit() { CpuCapsLimit(before); }
    };
    for (const char* name : {"cbr320_st.mp3", "mixed_blocks.mp3", "mono64.mp3", "mpeg2_22k.mp3"}) {
        SCOPED_TRACE(name);
        const std::vector<u8> file = Mp3LoadFixture(name);
        std::vector<i16> narrow;
        {
            Limit limit(0);
            narrow = Mp3DecodeAll(file).pcm;
        }
        ASSERT_FALSE(narrow.empty());
        EXPECT_TRUE(Mp3DecodeAll(file).pcm == narrow);
    }
}

}  // namespace

namespace {

struct BitWriter {
    u8* bytes;
    u32 pos = 0;
    void Put(u32 value, u32 count) {
        for (u32 i = 0; i < count; ++i, ++pos)
            if (value >> (count - 1 - i) & 1)
                bytes[pos >> 3] |= u8(0x80 >> (pos & 7));
    }
};

// The right channel of an intensity-coded MPEG-2 frame reads its scale
// factors in the partitions of the intensity tables, and the largest value
// of each length marks a band that is not intensity-coded.
TEST(Mp3Decode, Mpeg2IntensityScaleFactorPartitions) {
    auto dec = StereoDecoder(0, 1);
    u32 s = 36 * 2 + 6 * 1 + 3;  // lengths 2, 1, 3 over 7, 7 and 7 long bands
    dec->side.gr[0][1].scalefacCompress = u16(s << 1 | 1);
    BitWriter w{dec->reservoir};
    for (u32 sfb = 0; sfb < 21; ++sfb)
        w.Put(sfb % 3, sfb < 7 ? 2 : sfb < 14 ? 1 : 3);
    dec->fillPos = 64;
    dec->bitPos = 0;
    Mp3ReadScalefactors2(dec.get(), 0, 1);
    EXPECT_EQ(dec->bitPos, i32(7 * 2 + 7 * 1 + 7 * 3));
    for (u32 sfb = 0; sfb < 21; ++sfb) {
        u32 len = sfb < 7 ? 2 : sfb < 14 ? 1 : 3;
        EXPECT_EQ(dec->scalefacLong[0][1][sfb], (sfb % 3) & ((1u << len) - 1)) << sfb;
        EXPECT_EQ(dec->isIllegal[1][sfb], (1u << len) - 1) << sfb;
    }
    EXPECT_EQ(dec->isIllegal[1][21], 7);
    EXPECT_EQ(dec->side.gr[0][1].preflag, 0);

    // The left channel of the same frame uses the plain partitions; a
    // compress value of 500 and up switches pre-emphasis on.
    dec->side.gr[0][0].scalefacCompress = 500 + 3 * 2 + 1;  // lengths 2, 1 over 11 and 10 bands
    std::memset(dec->reservoir, 0, 64);
    BitWriter l{dec->reservoir};
    for (u32 sfb = 0; sfb < 21; ++sfb)
        l.Put(sfb < 11 ? 3 : 1, sfb < 11 ? 2 : 1);
    dec->bitPos = 0;
    Mp3ReadScalefactors2(dec.get(), 0, 0);
    EXPECT_EQ(dec->bitPos, i32(11 * 2 + 10 * 1));
    EXPECT_EQ(dec->scalefacLong[0][0][10], 3);
    EXPECT_EQ(dec->scalefacLong[0][0][11], 1);
    EXPECT_EQ(dec->side.gr[0][0].preflag, 1);
}

}  // namespace

namespace {

// Every code table is complete (lengths fill the code space exactly), and
// each code decodes back to its pair through the first-byte table and tree.
TEST(Mp3Decode, CodeTablesAreCompleteAndDecodeEveryCode) {
    Mp3Startup();
    for (u32 k = 0; k < 34; ++k) {
        SCOPED_TRACE(k);
        const Mp3HuffTable& t = g_mp3.huff[k];
        u32 count = 0;
        auto code = [&](u32 i, u32* c, u32* len, u32* x, u32* y) {
            if (k < 32) {
                const Mp3HuffSource& s = kMp3HuffSources[k];
                *c = s.code[i], *len = s.len[i], *x = i / s.size, *y = i % s.size;
            } else {
                *c = k == 32 ? kMp3Count1Code[i] : 15 - i;
                *len = k == 32 ? kMp3Count1Len[i] : 4;
                *x = i, *y = 0;
            }
        };
        if (k < 32) {
            if (!kMp3HuffSources[k].size) {
                EXPECT_FALSE(t.valid);
                continue;
            }
            count = u32(kMp3HuffSources[k].size) * kMp3HuffSources[k].size;
        } else {
            count = 16;
        }
        ASSERT_TRUE(t.valid);
        double kraft = 0;
        for (u32 i = 0; i < count; ++i) {
            u32 c, len, x, y;
            code(i, &c, &len, &x, &y);
            kraft += std::ldexp(1.0, -int(len));
            u32 bits = c << (32 - len);  // left-aligned, zeros after
            const Mp3HuffFirst& f = t.first[bits >> 24];
            u32 gx, gy;
            if (f.len) {
                EXPECT_EQ(f.len, len);
                gx = f.x, gy = f.y;
            } else {
                u32 node = f.node, used = 8;
                while (t.nodes[node].child[0] != 0xFFFF)
                    node = t.nodes[node].child[bits >> (31 - used++) & 1];
                EXPECT_EQ(used, len);
                gx = t.nodes[node].x, gy = t.nodes[node].y;
            }
            EXPECT_EQ(gx, x) << i;
            EXPECT_EQ(gy, y) << i;
        }
        EXPECT_EQ(kraft, 1.0);
    }
}

}  // namespace

namespace {

// A mixed block: the two lowest subbands take the 36-point transform with
// the normal window, the rest three 12-point ones on the reordered short
// lines. Expected values come straight from the transforms' definitions.
TEST(Mp3Decode, MixedBlockTransforms) {
    auto dec = StereoDecoder(1, 0);
    Mp3Granule& g = dec->side.gr[0][0];
    g.windowSwitching = 1;
    g.blockType = 2;
    g.mixedBlock = 1;
    dec->spectrum[0][5] = 1000.0f;  // subband 0, line 5
    dec->spectrum[0][40] = 500.0f;  // short band 3 (from 12), window 1, first line: subband 2
    float out[18][32];
    Mp3Hybrid(dec.get(), 0, 0, 32, out);
    const double pi = 3.14159265358979323846;
    for (u32 i = 0; i < 36; ++i) {
        double z = 1000 * std::cos(pi / 72 * (2 * i + 19) * 11) * std::sin(pi / 36 * (i + 0.5));
        double got = i < 18 ? out[i][0] : dec->overlap[0][0][i - 18];
        EXPECT_NEAR(got, z, 0.01) << i;
    }
    for (u32 i = 0; i < 36; ++i) {
        double z = 0;
        if (i >= 12 && i < 24) {
            u32 k = i - 12;
            z = 500 * std::cos(pi / 24 * (2 * k + 7)) * std::sin(pi / 12 * (k + 0.5));
        }
        double got = i < 18 ? out[i][2] : dec->overlap[0][2][i - 18];
        EXPECT_NEAR(got, z, 0.01) << i;
    }
    for (u32 sb = 0; sb < 32; ++sb) {
        if (sb == 0 || sb == 2)
            continue;
        for (u32 s = 0; s < 18; ++s)
            EXPECT_EQ(out[s][sb], 0.0f);
    }
}

}  // namespace
