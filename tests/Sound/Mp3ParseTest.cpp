/*
 * Checks how MP3 headers, side information and the bit reservoir are read, on fixture files
 * decoded whole or altered in memory. Mp3DecodeAll gives the format, frame count and PCM of a byte
 * vector, and the tests compare an altered stream with the plain one. FrameStarts supplies the
 * frame offsets at which streams are cut or spliced. Other tests drive a decoder by hand: Mp3Open
 * must succeed before Mp3DecodeFrame is called, and the caller resets the output pointer and free
 * count for each frame it wants at the buffer's start. Rates, channels and frame counts are also
 * held against mpg123.
 */
#include <gtest/gtest.h>

#include <random>

#include "Base/rtl/Log.h"
#include "Sound/Mp3Internal.h"
#include "tests/Sound/Mp3TestUtil.h"

namespace {

// The rate and channel count are written out by hand, so the mpg123 run and this decoder are each
// held to a third, independent value.
struct FixtureCase {
    const char* name;
    u32 rate;
    u32 channels;
};

const FixtureCase kFixtures[] = {
    {"cbr128_js.mp3", 44100, 2}, {"cbr320_st.mp3", 44100, 2}, {"vbr_js.mp3", 44100, 2},
    {"mono64.mp3", 44100, 1},    {"cbr96_48k.mp3", 48000, 2}, {"mpeg2_22k.mp3", 22050, 2},
    {"mpeg2_24k.mp3", 24000, 1}, {"mpeg2_16k.mp3", 16000, 2}, {"ext_11k.mp3", 11025, 2},
    {"ext_12k.mp3", 12000, 1},   {"ext_8k.mp3", 8000, 1},
};

// Mp3Startup runs before every decoder is made, so many times in one process; it has to stand
// being repeated.
std::unique_ptr<Mp3Decoder> NewDecoder() {
    Mp3Startup();
    return std::make_unique<Mp3Decoder>();
}

// Offsets of the frames lame wrote, found by decoding.
std::vector<u32> FrameStarts(const std::vector<u8>& file, std::vector<u16>* mainDataBegin) {
    // A frame's start is the streamPos left by the call before it, with 0 for the first, so the
    // file must begin with a frame. The result is one entry per decoded frame, and mainDataBegin,
    // when given, grows in step with it: index k means the same frame in both.
    auto dec = NewDecoder();
    std::vector<u32> starts;
    EXPECT_EQ(Mp3Open(dec.get(), file.data(), u32(file.size()), nullptr), 1);
    std::vector<u8> buf(4608);
    u32 at = 0;
    for (;;) {
        u8* p = buf.data();
        u32 free = u32(buf.size());
        // Any answer but 1 ends the list, so a frame skipped for lack of reservoir data would cut
        // it short.
        if (Mp3DecodeFrame(dec.get(), &p, &free) != 1)
            break;
        starts.push_back(at);
        if (mainDataBegin)
            mainDataBegin->push_back(dec->side.mainDataBegin);
        at = dec->streamPos;
    }
    return starts;
}

// Only format and frame count are compared with mpg123 here, not sample values. A machine without
// mpg123 fails the test instead of skipping it.
TEST(Mp3Parse, RateChannelsAndFrameCountMatchTheOutsideDecoder) {
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.name);
        Mp3Reference ref = Mp3RunOracle(c.name);
        ASSERT_TRUE(ref.ok) << "mpg123 is needed for this test";
        EXPECT_EQ(ref.rate, c.rate);
        EXPECT_EQ(ref.channels, c.channels);

        std::vector<u8> file = Mp3LoadFixture(c.name);
        Mp3Decoded got = Mp3DecodeAll(file);
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(u32(got.format.formatTag), u32(kPlatWaveTagPcm));
        EXPECT_EQ(u32(got.format.samplesPerSec), ref.rate);
        EXPECT_EQ(u32(got.format.channels), ref.channels);
        EXPECT_EQ(u32(got.format.bitsPerSample), 16u);
        EXPECT_EQ(u32(got.format.blockAlign), ref.channels * 2);
        EXPECT_EQ(u32(got.format.avgBytesPerSec), ref.channels * ref.rate * 2);
        EXPECT_EQ(u32(got.format.extraSize), 0u);
        // Samples per channel in a frame: MPEG-1 rates start at 32000 Hz and carry two granules of
        // 576, lower rates carry one. A second of 22050 Hz sound therefore takes twice as many
        // frames as its rate alone suggests.
        u32 perFrame = c.rate < 32000 ? 576 : 1152;
        // lame's leading Info frame is a frame here; mpg123 drops it.
        EXPECT_EQ(got.frames, ref.pcm.size() / ref.channels / perFrame + Mp3HasInfoFrame(file));
        EXPECT_EQ(got.pcm.size(), size_t(got.frames) * perFrame * ref.channels);
    }
}

// The result is samples per frame times channels times bytes per sample: 44100 Hz stereo gives
// 1152 * 2 * 2 = 4608, 8000 Hz mono 576 * 1 * 2 = 1152. The 32000 case pins the boundary, which
// belongs to the 1152-sample side.
TEST(Mp3Parse, FrameBytes) {
    EXPECT_EQ(Mp3FrameBytes(22050, 2, 2), 2304u);
    EXPECT_EQ(Mp3FrameBytes(44100, 1, 2), 2304u);
    EXPECT_EQ(Mp3FrameBytes(44100, 2, 2), 4608u);
    EXPECT_EQ(Mp3FrameBytes(8000, 1, 2), 1152u);
    EXPECT_EQ(Mp3FrameBytes(32000, 1, 2), 2304u);
}

TEST(Mp3Parse, JunkBeforeTheFirstFrameBeyondTheSearchLimit) {
    std::vector<u8> file = Mp3LoadFixture("cbr128_js.mp3");
    auto dec = NewDecoder();
    // A sync needs a 0xFF byte, so a run of 0x12 can't hold a false one. With 5000 bytes refused
    // and 4000 accepted, the test pins the search limit only to somewhere between the two.
    std::vector<u8> junk(5000, 0x12);
    junk.insert(junk.end(), file.begin(), file.end());
    EXPECT_EQ(Mp3Open(dec.get(), junk.data(), u32(junk.size()), nullptr), 0);
    // Within the limit the frame is found.
    std::vector<u8> near(4000, 0x12);
    near.insert(near.end(), file.begin(), file.end());
    EXPECT_EQ(Mp3Open(dec.get(), near.data(), u32(near.size()), nullptr), 1);
    EXPECT_EQ(Mp3Open(dec.get(), nullptr, 0, nullptr), 0);
    // Three bytes are one short of a frame header, so the search must give up without reading a
    // fourth.
    EXPECT_EQ(Mp3Open(dec.get(), file.data(), 3, nullptr), 0);
}

TEST(Mp3Parse, FirstFrameReferringBeforeTheDataGivesNoOutputThenDecodingGoesOn) {
    std::vector<u8> file = Mp3LoadFixture("cbr128_js.mp3");
    std::vector<u16> begins;
    std::vector<u32> starts = FrameStarts(file, &begins);
    // Looks for a frame whose main data begins in an earlier frame (mainDataBegin above 0).
    // Opening the stream right there leaves the reservoir without those earlier bytes. Frame 0 is
    // passed over, since cutting there would remove nothing.
    size_t k = 1;
    while (k < begins.size() && begins[k] == 0)
        ++k;
    ASSERT_LT(k, begins.size());
    auto dec = NewDecoder();
    ASSERT_EQ(Mp3Open(dec.get(), file.data() + starts[k], u32(file.size() - starts[k]), nullptr), 1);
    std::vector<u8> buf(4608);
    u8* p = buf.data();
    u32 free = 4608;
    // Answer 0 with free untouched means "no output this time", not the end of the stream. The
    // next call yields a full frame, so a player that stops at the first 0 would lose the rest.
    // Mp3DecodeAll does stop there, which is why this test calls the decoder itself.
    EXPECT_EQ(Mp3DecodeFrame(dec.get(), &p, &free), 0);
    EXPECT_EQ(free, 4608u);
    EXPECT_EQ(Mp3DecodeFrame(dec.get(), &p, &free), 1);
    EXPECT_EQ(free, 0u);
}

TEST(Mp3Parse, TooSmallOutputLosesTheFrame) {
    std::vector<u8> file = Mp3LoadFixture("cbr128_js.mp3");
    auto dec = NewDecoder();
    ASSERT_EQ(Mp3Open(dec.get(), file.data(), u32(file.size()), nullptr), 1);
    // The 16 extra bytes are a guard: 0xAB at index 4608 shows that a full frame does not write
    // past its 4608 bytes.
    std::vector<u8> buf(4608 + 16, 0xAB);
    u8* p = buf.data();
    u32 free = 4607;
    // One byte short is refused outright: p, free and the buffer stay as they were, so the caller
    // can go on with the same pointer once free is large enough.
    EXPECT_EQ(Mp3DecodeFrame(dec.get(), &p, &free), -2);
    EXPECT_EQ(p, buf.data());
    EXPECT_EQ(free, 4607u);
    EXPECT_EQ(buf[0], 0xAB);
    free = 4608;
    EXPECT_EQ(Mp3DecodeFrame(dec.get(), &p, &free), 1);
    EXPECT_EQ(p, buf.data() + 4608);
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(buf[4608], 0xAB);
}

// Each Mp3DecodeAll makes its own decoder, so equal output shows that nothing carries over from
// one run to the next through shared state. The frame count check keeps two empty results from
// passing as equal.
TEST(Mp3Parse, ReopeningStartsOver) {
    std::vector<u8> file = Mp3LoadFixture("mpeg2_22k.mp3");
    Mp3Decoded a = Mp3DecodeAll(file);
    Mp3Decoded b = Mp3DecodeAll(file);
    EXPECT_GT(a.frames, 10u);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.pcm, b.pcm);
}

// Headers the search must pass over, put between two frames with a body
// that holds no sync.
TEST(Mp3Parse, RejectedHeadersBetweenFramesAreSkipped) {
    std::vector<u8> file = Mp3LoadFixture("cbr128_js.mp3");
    Mp3Decoded plain = Mp3DecodeAll(file);
    std::vector<u32> starts = FrameStarts(file, nullptr);
    ASSERT_GT(starts.size(), 8u);
    // Each header keeps the eleven sync bits and is wrong only in a later field, so the sync test
    // alone lets it through. Some are valid headers in themselves but disagree with the stream
    // already opened.
    struct Bad {
        const char* what;
        u8 header[4];
    } const bad[] = {
        {"layer II", {0xFF, 0xFD, 0x90, 0x04}},
        {"layer I", {0xFF, 0xFF, 0x90, 0x04}},
        {"bitrate 15", {0xFF, 0xFB, 0xF0, 0x44}},
        {"rate index 3", {0xFF, 0xFB, 0x9C, 0x44}},
        {"other rate", {0xFF, 0xFB, 0x94, 0x44}},
        {"MPEG-2", {0xFF, 0xF3, 0x90, 0x44}},
        {"extension", {0xFF, 0xE3, 0x90, 0x44}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<u8> spliced(file.begin(), file.begin() + starts[6]);
        spliced.insert(spliced.end(), b.header, b.header + 4);
        // Masking with 0x7F keeps the top bit clear, so no filler byte is 0xFF and the spliced
        // header is the only false sync: i = 37 gives 259 & 0x7F = 3.
        for (u32 i = 0; i < 200; ++i)
            spliced.push_back(u8(i * 7 & 0x7F));
        spliced.insert(spliced.end(), file.begin() + starts[6], file.end());
        Mp3Decoded got = Mp3DecodeAll(spliced);
        // Frame 6 may draw on bits of the frames before it, so equal PCM also shows that the 204
        // spliced bytes never entered the reservoir.
        EXPECT_EQ(got.frames, plain.frames);
        EXPECT_EQ(got.pcm, plain.pcm);
    }
    Mp3Decoded layer2 = Mp3DecodeAll(Mp3LoadFixture("spliced_layer2.mp3"));
    EXPECT_EQ(layer2.frames, plain.frames);
    EXPECT_EQ(layer2.pcm, plain.pcm);
}

TEST(Mp3Parse, SideInformationOfEachVersion) {
    // The first real frame after lame's Info frame of each kind.
    struct Case {
        const char* name;
        u32 granules, channels, sideLength, version, extension;
    } const cases[] = {
        {"cbr128_js.mp3", 2, 2, 32, 1, 0},
        {"mono64.mp3", 2, 1, 17, 1, 0},
        {"mpeg2_22k.mp3", 1, 2, 17, 0, 0},
        {"mpeg2_24k.mp3", 1, 1, 9, 0, 0},
        {"ext_11k.mp3", 1, 2, 17, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> file = Mp3LoadFixture(c.name);
        auto dec = NewDecoder();
        ASSERT_EQ(Mp3Open(dec.get(), file.data(), u32(file.size()), nullptr), 1);
        EXPECT_EQ(dec->granules, c.granules);
        EXPECT_EQ(dec->channels, c.channels);
        EXPECT_EQ(dec->sideInfoLength, c.sideLength);
        EXPECT_EQ(dec->header.version, c.version);
        EXPECT_EQ(dec->header.extension, c.extension);
        // This is the raw two-bit header field, in which 1 stands for Layer III.
        EXPECT_EQ(dec->header.layer, 1);
        // Opening has already parsed the first frame and left streamPos at its main data. Adding
        // mainDataLength starts the search at the next frame, whose side information the loop
        // below reads.
        ASSERT_EQ(Mp3FindFrame(dec.get(), dec->streamPos + dec->mainDataLength), 1);
        // Lengths in the side information stay inside one frame's worth.
        u32 bits = 0;
        for (u32 gr = 0; gr < dec->granules; ++gr)
            for (u32 ch = 0; ch < dec->channels; ++ch) {
                const Mp3Granule& g = dec->side.gr[gr][ch];
                // bigValues counts pairs of spectral lines, so 288 covers the 576 lines of a
                // granule; more would run past its end.
                EXPECT_LE(g.bigValues, 288);
                EXPECT_GT(g.globalGain, 100);
                bits += g.part23Length;
            }
        // A frame may spend its own main data plus what mainDataBegin reaches back for, and no
        // more.
        EXPECT_LE(bits / 8, dec->mainDataLength + dec->side.mainDataBegin);
        // The factor is samples per frame over 8 bits: 1152 / 8 = 144 or 576 / 8 = 72. At 128000
        // bit/s and 44100 Hz the division gives 417, and a padded frame has 418 bytes.
        EXPECT_EQ(dec->frameSize, dec->bitrate * (c.version ? 144 : 72) / dec->sampleRate + dec->header.padding);
    }
}

TEST(Mp3Parse, BitsPastTheFilledReservoirReadAsZero) {
    auto dec = NewDecoder();
    std::memset(dec->reservoir, 0xFF, sizeof(dec->reservoir));
    // Three filled bytes are 24 bits, so from bit 20 just four are left. The memory behind them is
    // 0xFF too, which means the zeros that follow can only come from the check against fillPos.
    dec->fillPos = 3;
    dec->bitPos = 20;
    EXPECT_EQ(Mp3GetBits(dec.get(), 4), 0xFu);
    EXPECT_EQ(Mp3GetBits(dec.get(), 4), 0u);
    EXPECT_EQ(Mp3GetBits(dec.get(), 13), 0u);
    dec->bitPos = 8188 * 8;
    dec->fillPos = 8192;
    EXPECT_EQ(Mp3GetBits(dec.get(), 13), 0x1FFFu);
    EXPECT_EQ(Mp3GetBits(dec.get(), 13), 0x1FFFu);
    EXPECT_EQ(Mp3GetBits(dec.get(), 13), 0x1F80u);  // the last 6 of 32 bits held
    EXPECT_EQ(Mp3GetBits(dec.get(), 13), 0u);
}

TEST(Mp3Parse, ReservoirShiftKeepsDecodingLongStreams) {
    // 320 kbps: the reservoir shifts many times within the fixture.
    std::vector<u8> file = Mp3LoadFixture("cbr320_st.mp3");
    auto dec = NewDecoder();
    ASSERT_EQ(Mp3Open(dec.get(), file.data(), u32(file.size()), nullptr), 1);
    std::vector<u8> buf(4608);
    u32 frames = 0;
    for (;;) {
        u8* p = buf.data();
        u32 free = 4608;
        if (Mp3DecodeFrame(dec.get(), &p, &free) != 1)
            break;
        ++frames;
        EXPECT_LT(dec->fillPos, 8192u);
    }
    // The loop also ends on an error, so this makes sure the whole file was consumed.
    EXPECT_EQ(dec->streamPos, file.size());
    // A 320 kbps frame is at least 1044 bytes, so this asks for 32 frames or more, over four times
    // the 8192 bytes that fillPos must stay below.
    EXPECT_GT(frames * 1044u, 8192u * 4);
}

}  // namespace

namespace {

std::vector<std::u16string> g_mp3Logs;

void OnMp3Log(u32, const char16_t* text) {
    g_mp3Logs.push_back(text);
}

// The listener is a plain function writing to a global, so the list is emptied before it is added,
// and it is removed again to keep other tests' log lines out.
struct Mp3ParseLogged : ::testing::Test {
    void SetUp() override {
        g_mp3Logs.clear();
        LogAddListener(OnMp3Log);
    }
    void TearDown() override { LogRemoveListener(OnMp3Log); }
};

// Free format (bitrate index 0) gives no frame length to decode by: such a
// stream is refused with a log line, never played as noise.
TEST_F(Mp3ParseLogged, FreeFormatIsRefused) {
    std::vector<u8> file = Mp3LoadFixture("free_format.mp3");
    // An unreadable fixture loads as an empty vector, which Mp3Open would refuse as well; the size
    // check keeps that from passing for a refusal of free format.
    ASSERT_GT(file.size(), 1000u);
    auto dec = NewDecoder();
    EXPECT_EQ(Mp3Open(dec.get(), file.data(), u32(file.size()), nullptr), 0);
    ASSERT_EQ(g_mp3Logs.size(), 1u);
    EXPECT_NE(g_mp3Logs[0].find(u"free format"), std::u16string::npos);

    // One free-format header between frames of a stream is passed over.
    std::vector<u8> plainFile = Mp3LoadFixture("cbr128_js.mp3");
    std::vector<u32> starts = FrameStarts(plainFile, nullptr);
    std::vector<u8> spliced(plainFile.begin(), plainFile.begin() + starts[6]);
    spliced.insert(spliced.end(), file.begin(), file.begin() + 400);
    spliced.insert(spliced.end(), plainFile.begin() + starts[6], plainFile.end());
    Mp3Decoded plain = Mp3DecodeAll(plainFile);
    Mp3Decoded got = Mp3DecodeAll(spliced);
    EXPECT_EQ(got.frames, plain.frames);
    EXPECT_EQ(got.pcm, plain.pcm);
}

}  // namespace

namespace {

// Random bytes before the first frame hold false syncs; a candidate counts
// only when the header at its computed length agrees, so every stream
// decodes exactly as without the junk.
TEST(Mp3Parse, FalseSyncsInLeadingJunkAreNotTakenForFrames) {
    struct Case {
        const char* name;
        u32 seeds;
    } const cases[] = {{"cbr128_js.mp3", 40}, {"mpeg2_22k.mp3", 20}, {"ext_8k.mp3", 10}};
    for (const Case& c : cases) {
        std::vector<u8> file = Mp3LoadFixture(c.name);
        Mp3Decoded plain = Mp3DecodeAll(file);
        ASSERT_GT(plain.frames, 5u);
        for (u32 seed = 1; seed <= c.seeds; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            // Lengths run from 100 to 3099 bytes, short enough for the first real frame to stay
            // within the search limit. The seed fixes the sequence, so a failing trace can be
            // replayed.
            std::vector<u8> junk(100 + rng() % 3000);
            for (u8& b : junk)
                b = u8(rng() % 4 ? rng() : 0xFF);  // many 0xFF bytes: many syncs
            junk.insert(junk.end(), file.begin(), file.end());
            Mp3Decoded got = Mp3DecodeAll(junk);
            ASSERT_TRUE(got.opened);
            EXPECT_EQ(u32(got.format.samplesPerSec), u32(plain.format.samplesPerSec));
            EXPECT_EQ(got.frames, plain.frames);
            EXPECT_TRUE(got.pcm == plain.pcm);
        }
    }
    // A single frame with nothing after it is still a stream.
    std::vector<u8> file = Mp3LoadFixture("cbr128_js.mp3");
    std::vector<u32> starts = FrameStarts(file, nullptr);
    // The candidate's length leads exactly to the end of the data, where no second header can
    // confirm it. That case has to be accepted, or one-frame files would not open.
    std::vector<u8> one(file.begin(), file.begin() + starts[1]);
    auto dec = NewDecoder();
    EXPECT_EQ(Mp3Open(dec.get(), one.data(), u32(one.size()), nullptr), 1);
}

// An ID3v2 tag is skipped by its declared size, however large, and bytes
// inside it are never searched for frames.
TEST(Mp3Parse, Id3v2TagIsSkippedByItsSize) {
    Mp3Decoded plain = Mp3DecodeAll(Mp3LoadFixture("cbr128_js.mp3"));
    std::vector<u8> tagged = Mp3LoadFixture("id3_picture.mp3");
    ASSERT_EQ(std::string(tagged.begin(), tagged.begin() + 3), "ID3");
    Mp3Decoded got = Mp3DecodeAll(tagged);
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.frames, plain.frames);
    EXPECT_TRUE(got.pcm == plain.pcm);

    Mp3Reference ref = Mp3RunOracle("id3_picture.mp3");
    ASSERT_TRUE(ref.ok) << "mpg123 is needed for this test";
    EXPECT_EQ(ref.rate, 44100u);

    // A tag whose declared size runs past the data ends the stream; a size
    // byte with its top bit set is no tag, and the search starts at 0.
    u32 declared = u32(tagged[6]) << 21 | u32(tagged[7]) << 14 | u32(tagged[8]) << 7 | tagged[9];
    // The size holds seven bits per byte, so size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, not
    // counting the 10-byte tag header. The cut leaves the tag one byte short.
    std::vector<u8> cut(tagged.begin(), tagged.begin() + 10 + declared - 1);
    auto dec = NewDecoder();
    EXPECT_EQ(Mp3Open(dec.get(), cut.data(), u32(cut.size()), nullptr), 0);
    std::vector<u8> small = Mp3LoadFixture("cbr128_js.mp3");
    // Shifted in like a valid size, 0x80 would mean 0x80 << 7 = 16384 bytes to skip and would cost
    // frames. Taken as junk, the ten bytes cost none.
    const u8 notTag[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0};
    small.insert(small.begin(), notTag, notTag + 10);
    Mp3Decoded shifted = Mp3DecodeAll(small);
    EXPECT_EQ(shifted.frames, plain.frames);
}

}  // namespace

