#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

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
                           "ext_11k.mp3",   "ext_12k.mp3",   "ext_8k.mp3",    "square.mp3"};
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
