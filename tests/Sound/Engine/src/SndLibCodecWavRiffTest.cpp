/*
 * Builds small RIFF/WAVE images in memory and checks what SndLibWavRiffParse reports for them:
 * format, cues, labels, loop points and the place of the samples. The byte helpers nest: Put32
 * feeds Words, Words and Text fill chunk bodies, and Join strings the chunks together. Parse then
 * puts the 12-byte header in front, opens the image as a seekable or streaming SndLibMemoryFile,
 * and leaves the outcome in a Parsed, which frees it on scope exit. Where the Python and sox
 * macros are defined, generated files are also compared with sox's decoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibCodecWavRiff.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"

namespace SndLibCodecWavRiffTest {
namespace {

// Least significant byte first, as RIFF stores numbers: 0x00020001 becomes 01 00 02 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// One chunk: identifier, size as given (or the body's), body, pad byte.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body, int64_t size = -1) {
    std::vector<uint8_t> v(id, id + 4);
    // An explicit size changes only this field, not the body, so a test can declare a length the
    // bytes do not back up. The pad byte is not counted: a 5-byte body declares 5 but takes 14
    // bytes with header and pad.
    Put32(v, size >= 0 ? uint32_t(size) : uint32_t(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1)
        v.push_back(0);
    return v;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> v;
    for (uint32_t w : words)
        Put32(v, w);
    return v;
}

std::vector<uint8_t> Text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<uint8_t> Fmt16() {
    // In 16-bit halves, low half first: tag 1 (PCM), 2 channels; then 44100 frames and 176400
    // bytes a second; then 4 bytes a frame, 16 bits a sample.
    return Chunk("fmt ", Words({0x00020001, 44100, 44100 * 4, 0x00100004}));
}

std::vector<uint8_t> Cue(std::initializer_list<std::pair<uint32_t, uint32_t>> points) {
    std::vector<uint8_t> body = Words({uint32_t(points.size())});
    for (auto [id, offset] : points) {
        // A point is 24 bytes, with the id first and the sample offset last. 0x61746164 lies in
        // the file as the letters "data".
        auto r = Words({id, 0, 0x61746164, 0, 0, offset});
        body.insert(body.end(), r.begin(), r.end());
    }
    return Chunk("cue ", body);
}

std::vector<uint8_t> Labl(uint32_t id, const std::string& text) {
    return Chunk("labl", Join({Words({id}), Text(text)}));
}

std::vector<uint8_t> Smpl(uint32_t loops, uint32_t start, uint32_t end) {
    // The eighth word is the loop count. Any nonzero count appends a single loop record; zero
    // appends none, so start and end are then not written at all.
    std::vector<uint8_t> body = Words({0, 0, 22675, 60, 0, 0, 0, loops, 0});
    if (loops) {
        auto l = Words({1, 0, start, end, 0, 0});
        body.insert(body.end(), l.begin(), l.end());
    }
    return Chunk("smpl", body);
}

// "RIFF" size "WAVE" chunks...; the walk starts after "WAVE".
struct Parsed {
    SndLibWavRiff riff;
    // Stays -1 if an ASSERT ends Parse early: that returns from Parse alone, and the calling test
    // goes on to check this value.
    SndLibResult result = -1;
    ~Parsed() { SndLibWavRiffFree(&riff); }
};

void Parse(const std::vector<uint8_t>& chunks, bool seekable, Parsed* out) {
    std::vector<uint8_t> file = Join({Text("RIFF"), Words({uint32_t(chunks.size() + 4)}), Text("WAVE"), chunks});
    SndLibMemoryFile f;
    // A stream reads through a block buffer, as network files do.
    if (!seekable)
        f.m_blockSize = 2048;
    ASSERT_EQ(f.Open(file.data(), uint32_t(file.size()), false, nullptr), kSndLibOk);
    if (!seekable)
        f.m_flags &= ~uint32_t(kSndLibFileCanSeek);
    uint8_t head[12];
    uint32_t got = 0;
    // Moves the position just past "WAVE", where the walk begins. The length handed to the parser
    // still counts those 4 letters, as the RIFF size field does.
    ASSERT_EQ(f.Read(head, 1, 12, &got), kSndLibOk);
    out->result = SndLibWavRiffParse(&f, &out->riff, uint32_t(chunks.size() + 4));
    EXPECT_EQ(f.Release(), kSndLibOk);
}

TEST(SndLibWavRiff, ChunksInOrderAndOutOfOrder) {
    const std::vector<uint8_t> data = Chunk("data", std::vector<uint8_t>(400, 7));
    Parsed p;
    Parse(Join({Fmt16(), Chunk("fact", Words({100})), Cue({{1, 10}, {2, 50}}),
                Chunk("LIST", Join({Text("adtl"), Labl(2, "two"), Labl(1, "one!!")})), Chunk("junk", Text("abcde")),
                data, Smpl(1, 5, 95)}),
          true, &p);
    ASSERT_EQ(p.result, kSndLibOk);
    ASSERT_NE(p.riff.format, nullptr);
    EXPECT_EQ(p.riff.formatBytes, 16u);
    // The 40-byte buffer is zero past the 16 bytes read.
    for (int i = 16; i < 40; ++i)
        EXPECT_EQ(p.riff.format[i], 0) << i;
    EXPECT_EQ(p.riff.sampleCount, 100u);
    ASSERT_EQ(p.riff.cueCount, 2);
    // The LIST holds label 2 before label 1, so labels must be matched by cue id, not by position.
    EXPECT_STREQ(p.riff.cues[0].label, "one!!");  // odd: its pad byte skipped
    EXPECT_STREQ(p.riff.cues[1].label, "two");
    EXPECT_EQ(p.riff.cues[1].sampleOffset, 50u);
    EXPECT_EQ(p.riff.dataLength, 400u);
    // RIFF header 12, format 24, fact 12, cue 8 + 4 + 2 * 24 = 60, LIST 8 + 4 + 16 + 18 = 46, junk
    // 8 + 5 + 1 = 14, data header 8: 176 in all.
    EXPECT_EQ(p.riff.dataOffset, int64_t(12 + 24 + 12 + 60 + 46 + 14 + 8));
    EXPECT_EQ(p.riff.loopStart, 5u);
    EXPECT_EQ(p.riff.loopEnd, 95u);

    // On a stream the walk stops at the samples: nothing after them is seen.
    Parsed s;
    Parse(Join({Fmt16(), data, Smpl(1, 5, 95), Cue({{1, 10}})}), false, &s);
    ASSERT_EQ(s.result, kSndLibOk);
    EXPECT_EQ(s.riff.dataOffset, 12 + 24 + 8);
    EXPECT_EQ(s.riff.loopEnd, 0u);
    EXPECT_EQ(s.riff.cueCount, 0);

    // A label before any cue is ignored; a sampler chunk without loops
    // leaves the loop points.
    Parsed l;
    // Parse does not clear riff, so values set beforehand show whether the walk overwrites them.
    l.riff.loopStart = 3;
    l.riff.loopEnd = 4;
    Parse(Join({Labl(1, "early"), Cue({{1, 10}}), Smpl(0, 5, 95), Fmt16()}), true, &l);
    ASSERT_EQ(l.result, kSndLibOk);
    ASSERT_EQ(l.riff.cueCount, 1);
    EXPECT_STREQ(l.riff.cues[0].label, "");
    EXPECT_EQ(l.riff.loopStart, 3u);
    EXPECT_EQ(l.riff.loopEnd, 4u);
    EXPECT_NE(l.riff.format, nullptr);  // found after the odd chunk
}

TEST(SndLibWavRiff, HostileSizesAndCounts) {
    auto current = [] {
        uint32_t now = 0, peak = 0;
        SndLibMemGetStats(&now, &peak);
        return now;
    };
    const uint32_t before = current();
    struct Case {
        const char* what;
        std::vector<uint8_t> chunks;
    };
    // Declares 0x10000000 points but carries only one. At 24 bytes each the table would take
    // 0x180000000 bytes, which wraps to 0x80000000 in 32 bits.
    std::vector<uint8_t> cueBomb = Chunk("cue ", Words({0x10000000, 1, 2, 3, 4, 5, 6}));
    const Case cases[] = {
        {"huge size", Join({Fmt16(), Chunk("fmt ", Words({1, 2}), 0xFFFFFFF0), Cue({{1, 2}})})},
        {"cue count", Join({Fmt16(), cueBomb})},
        {"10 KB label", Join({Cue({{1, 2}}), Labl(1, std::string(10240, 'x'))})},
        {"truncated header", Join({Fmt16(), Text("dat")})},
        {"truncated body", Join({Text("fmt "), Words({16, 1})})},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.chunks, true, &p);
        EXPECT_EQ(p.result, kSndLibOk) << c.what;
        // Measured while p still holds its results, so it bounds what a parse keeps, whatever size
        // or count the file declares.
        EXPECT_LT(current(), before + 64 * 1024) << c.what;
        // The 10240-character label must be cut to leave room for the terminator. A cue read from
        // beyond the huge chunk would have no label and fail here too.
        if (p.riff.cues && p.riff.cueCount == 1) {
            EXPECT_EQ(std::strlen(p.riff.cues[0].label), size_t(kSndLibWavLabelBytes - 1)) << c.what;
        }
    }
}

#if defined(TL_TEST_PYTHON) && defined(TL_TEST_SOX)
// Runs a program; its standard output.
std::string RunProgram(const std::vector<std::string>& argv, int* code) {
    int error = 0;
    PlatChild* child = PlatChildStart(argv, &error);
    EXPECT_NE(child, nullptr) << error;
    if (!child)
        return {};
    std::string text;
    char buf[65536];
    // Output is drained before the wait, since a child blocked on a full pipe would not exit.
    // Appending by length keeps zero bytes in sox's samples.
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    PlatChildWait(child, 60000, code);
    PlatChildClose(child);
    return text;
}

// Files from the fixture builder in several chunk orders: the walk finds the
// same samples sox reads, and the side chunks wherever they stand.
TEST(SndLibWavRiff, FixtureFilesAgreeWithAnOutsideReader) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("sndlib_wav_riff_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const char* orders[] = {"fmt,odd,cue,list,data,smpl", "cue,smpl,odd,list,fact,fmt,data",
                            "fmt,data,odd,list,cue,smpl", "list,fmt,cue,fact,smpl,data"};
    for (const char* order : orders) {
        const std::string path = (dir / "fixture.wav").string();
        int code = -1;
        // Appended in steps: one long expression draws a false bounds warning at -O2.
        std::string builder = TL_TEST_SOURCE_DIR;
        builder += "/tools/sound/wav_fixture.py";
        RunProgram({TL_TEST_PYTHON, builder, path, order}, &code);
        ASSERT_EQ(code, 0) << order;
        const std::string raw = RunProgram({TL_TEST_SOX, path, "-t", "raw", "-e", "signed", "-b", "16", "-"}, &code);
        ASSERT_EQ(code, 0) << order;
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 12u);
        Parsed p;
        // Parse writes its own 12-byte header in place of the one dropped here, so dataOffset also
        // holds for the file on disk.
        Parse(std::vector<uint8_t>(file.begin() + 12, file.end()), true, &p);
        ASSERT_EQ(p.result, kSndLibOk) << order;
        ASSERT_GE(p.riff.dataOffset, 0) << order;
        ASSERT_EQ(p.riff.dataLength, raw.size()) << order;
        // Length and bounds are asserted first because the memcmp below relies on them.
        ASSERT_LE(uint64_t(p.riff.dataOffset) + p.riff.dataLength, file.size());
        EXPECT_EQ(0, std::memcmp(file.data() + p.riff.dataOffset, raw.data(), raw.size())) << order;
        ASSERT_NE(p.riff.format, nullptr) << order;
        EXPECT_EQ(p.riff.format[2], 2) << order;  // channels
        EXPECT_EQ(p.riff.loopStart, 10u) << order;
        EXPECT_EQ(p.riff.loopEnd, 400u) << order;
        ASSERT_EQ(p.riff.cueCount, 2) << order;
        EXPECT_EQ(p.riff.cues[1].sampleOffset, 300u) << order;
        // Labels only for cues that came before them.
        const bool labelled = std::string(order).find("cue") < std::string(order).find("list");
        EXPECT_STREQ(p.riff.cues[0].label, labelled ? "start" : "") << order;
        EXPECT_STREQ(p.riff.cues[1].label, labelled ? "end" : "") << order;
    }
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace SndLibCodecWavRiffTest
