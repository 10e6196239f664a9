/*
 * Builds small RIFF/WAVE files, opens them through the engine and checks what comes out: result
 * codes, samples, lengths, sync points, tags and seeks. The first tests assemble their files byte
 * by byte in memory and need nothing outside the process. The tests under the TL_TEST_PYTHON and
 * TL_TEST_SOX guard have external programs write files or decode them a second time, and compare
 * the engine with that. The last two run the whole mixer on the test harness and examine the WAV
 * file it writes. Sounds are released before the system or the bytes they were opened from go
 * away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/src/SndLibTag.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibCodecWavTest {
namespace {

// Base mode for files held in a vector; tests add flags such as kSndLibModeOpenOnly to it. The
// cast makes the operands plain integers for the OR.
constexpr uint32_t kMemory = kSndLibModeMemory | uint32_t(kSndLibModeSoftware);

// Read before and after a group of opens: equal readings show that refused opens and released
// sounds gave back all the memory they took.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// Low byte first, as RIFF stores numbers; bits above 16 are dropped. 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// Low half first, so a chunk id can be given as a number too: 0x61746164 comes out as the bytes 64
// 61 74 61, which spell "data".
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// `id` must point to at least four characters, and exactly four are taken. A body of 9 bytes gives
// 4 + 4 + 9 + 1 = 18 bytes.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v(id, id + 4);
    Put32(v, uint32_t(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    // RIFF chunks start on even offsets, so an odd body gets a zero byte behind it. The size field
    // written above does not count that byte.
    if (body.size() & 1)
        v.push_back(0);
    return v;
}

// Filled by position, so the order of the fields matters: {3, 2, 8000, 24} is tag 3, two channels,
// 8000 Hz, 24 bits.
struct Fmt {
    uint32_t tag = 1, channels = 2, rate = 8000, bits = 16;
};

// Puts `extra`, which must already be one or more finished chunks, between the format and the
// data; an empty one adds nothing. Nothing is validated here, so that the tests can describe
// formats the codec has to refuse.
std::vector<uint8_t> Wave(const Fmt& f, const std::vector<uint8_t>& data, const std::vector<uint8_t>& extra = {}) {
    std::vector<uint8_t> fmt;
    // Bytes per frame in whole-number division: 2 channels of 16 bits give 4, 2 of 12 bits give 3,
    // and zero channels or zero bits give 0.
    const uint32_t align = f.channels * f.bits / 8;
    Put16(fmt, f.tag);
    Put16(fmt, f.channels);
    Put32(fmt, f.rate);
    Put32(fmt, f.rate * align);
    Put16(fmt, align);
    Put16(fmt, f.bits);
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : {Chunk("fmt ", fmt), extra, Chunk("data", data)})
        body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts "WAVE" and the chunks, but not the eight bytes of "RIFF" and the size
    // itself.
    Put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Bytes in memory carry no end of their own, so their count travels in this struct. The other
// fields stay zero.
SndLibCreateSoundInfo LengthInfo(size_t bytes) {
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = uint32_t(bytes);
    return info;
}

// The data pointer goes in where a file open passes its path; the mode tells the two apart.
// Callers keep `file` alive until the sound is released.
SndLibResult FromMemory(sndlibtest::TestSystem& t, const std::vector<uint8_t>& file, uint32_t mode,
                        SndLibSound** s) {
    const SndLibCreateSoundInfo info = LengthInfo(file.size());
    return SndLibSystemCreateSoundFront(t.system, file.data(), mode, &info, s);
}

// Reads from wherever the sound stands, without seeking first, so after SeekData it returns the
// rest of the sound. An error ends the loop just as the end of the data does; callers notice it by
// the size or content of the result.
std::vector<uint8_t> ReadAll(SndLibSound* s) {
    std::vector<uint8_t> out;
    // 3000 bytes are a whole number of frames for each format read here, for example 500 frames of
    // 6 bytes or 375 of 8.
    uint8_t buf[3000];
    for (;;) {
        uint32_t got = 0;
        const SndLibResult r = s->ReadData(buf, sizeof buf, &got);
        // Appended before the result is looked at, so that bytes delivered together with an end or
        // error code are kept.
        out.insert(out.end(), buf, buf + got);
        if (r != kSndLibOk || got == 0)
            break;
    }
    return out;
}

std::string Tag(SndLibSound* s, const char* name) {
    SndLibTagInfo info = {};
    if (!s->m_codec || !s->m_codec->m_tags || s->m_codec->m_tags->Get(name, 0, &info) != kSndLibOk)
        return "<none>";
    return std::string(static_cast<const char*>(info.data));
}

// The codec's open refusals and the samples' edge values, on files in memory.
TEST(SndLibCodecWav, OpenChecksAndEdgeValues) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    // 16000 bytes: 4000 frames of two 16-bit channels, the length checked for the rows that open.
    const std::vector<uint8_t> pcm16(4000 * 4, 1);
    std::vector<uint8_t> smplBackward;
    // Nine header words, then one loop record of six. The eighth word is the loop count 1, and the
    // record's third and fourth words are start 100 and end 50. 125000 is the sample period in
    // nanoseconds at 8000 Hz.
    for (uint32_t w : {0u, 0u, 125000u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 100u, 50u, 0u, 0u})
        Put32(smplBackward, w);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        SndLibResult want;
    };
    // Rows that expect kSndLibOk must also report 4000 samples and no loop, so the backward loop
    // is dropped while the file itself is accepted.
    const Case cases[] = {
        {"tag 0x55", Wave({0x55, 2, 8000, 16}, pcm16), kSndLibErrFormat},
        {"tag 0x50", Wave({0x50, 2, 8000, 16}, pcm16), kSndLibErrFormat},
        {"unknown tag", Wave({0x1234, 2, 8000, 16}, pcm16), kSndLibErrFormat},
        {"24-bit float", Wave({3, 2, 8000, 24}, pcm16), kSndLibErrFormat},
        {"12-bit PCM", Wave({1, 2, 8000, 12}, pcm16), kSndLibErrFormat},
        {"no bits", Wave({1, 2, 8000, 0}, pcm16), kSndLibErrFormat},
        {"no channels", Wave({1, 0, 8000, 16}, pcm16), kSndLibErrFormat},
        {"no samples", Wave({1, 2, 8000, 16}, {}), kSndLibErrFormat},
        {"not WAVE", std::vector<uint8_t>(64, 'x'), kSndLibErrFormat},
        {"16-bit", Wave({1, 2, 8000, 16}, pcm16), kSndLibOk},
        {"backward loop", Wave({1, 2, 8000, 16}, pcm16, Chunk("smpl", smplBackward)), kSndLibOk},
    };
    // Taken after Init, so that the system's own memory is part of the baseline. The same reading
    // is compared again at the end of the test.
    const uint32_t before = InUse();
    for (const Case& c : cases) {
        SndLibSound* s = nullptr;
        EXPECT_EQ(FromMemory(t, c.file, kMemory, &s), c.want) << c.what;
        // Tests the pointer and not the expected result: if a row that should be refused opens
        // after all, its sound is still released and does not upset the memory check as well.
        if (s) {
            uint32_t mode = 0, length = 0;
            s->GetMode(&mode);
            s->GetLength(&length, kSndLibTimePcm);
            EXPECT_EQ(length, 4000u) << c.what;
            EXPECT_FALSE(mode & kSndLibModeLoopNormal) << c.what;  // a loop from 100 back to 50 is none
            EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
        }
    }
    EXPECT_EQ(InUse(), before);

    // 8-bit data is unsigned in the file: 0x80 is silence.
    const std::vector<uint8_t> eight = Wave({1, 1, 8000, 8}, {0x80, 0x00, 0xFF, 0x7F});
    SndLibSound* s = nullptr;
    ASSERT_EQ(FromMemory(t, eight, kMemory | kSndLibModeOpenOnly, &s), kSndLibOk);
    // The engine's 8-bit samples are signed, which is the file's value minus 128: 0x00 becomes
    // -128 (0x80), 0xFF becomes 127 (0x7F) and 0x7F becomes -1 (0xFF).
    EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{0x00, 0x80, 0x7F, 0xFF}));
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    const uint32_t inPlace = kSndLibModeMemoryInPlace | uint32_t(kSndLibModeSoftware);
    // 8-bit samples have to be converted, so the caller's bytes cannot serve as the sound's own.
    // 16-bit data needs no change and opens in place below.
    EXPECT_EQ(FromMemory(t, eight, inPlace, &s), kSndLibErrCantUseInMemory);
    const std::vector<uint8_t> sixteen = Wave({1, 2, 8000, 16}, pcm16);
    ASSERT_EQ(FromMemory(t, sixteen, inPlace, &s), kSndLibOk);
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);

    // A position in samples lands on the block: 1000 frames of 4 bytes.
    ASSERT_EQ(FromMemory(t, sixteen, kMemory | kSndLibModeOpenOnly, &s), kSndLibOk);
    ASSERT_EQ(s->SeekData(1000), kSndLibOk);
    uint32_t raw = 0;
    EXPECT_EQ(SndLibCodecGetPosition(s->m_codec, &raw, kSndLibTimeRawBytes), kSndLibOk);
    EXPECT_EQ(raw, 4000u);
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    EXPECT_EQ(InUse(), before);
}

// Cue points become the sound's sync points; a data chunk longer than the
// file reads what there is.
TEST(SndLibCodecWav, CuePointsAndACutDataChunk) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    std::vector<uint8_t> cue;
    Put32(cue, 2);
    // Two records of six words: the first word is the cue's id, the last its sample offset. Cue 1
    // lies at 300 and cue 2 at 100, deliberately out of time order.
    for (uint32_t w : {1u, 0u, 0x61746164u, 0u, 0u, 300u, 2u, 0u, 0x61746164u, 0u, 0u, 100u})
        Put32(cue, w);
    std::vector<uint8_t> labl;
    // The label starts with the id of the cue it names, so "late" belongs to cue 1 at sample 300.
    Put32(labl, 1);
    for (char ch : std::string("late"))
        labl.push_back(uint8_t(ch));
    // The closing zero is part of the body: 4 + 4 + 1 = 9 bytes, an odd size, so this chunk also
    // puts the pad byte inside a LIST to the test.
    labl.push_back(0);
    std::vector<uint8_t> list = {'a', 'd', 't', 'l'};
    const auto l = Chunk("labl", labl);
    list.insert(list.end(), l.begin(), l.end());
    std::vector<uint8_t> extra = Chunk("cue ", cue);
    const auto lc = Chunk("LIST", list);
    extra.insert(extra.end(), lc.begin(), lc.end());
    // 1000 bytes of 16-bit mono are 500 samples, so both cue offsets fall inside the sound.
    const std::vector<uint8_t> file = Wave({1, 1, 8000, 16}, std::vector<uint8_t>(1000, 2), extra);
    SndLibSound* s = nullptr;
    ASSERT_EQ(FromMemory(t, file, kMemory, &s), kSndLibOk);
    int32_t count = 0;
    ASSERT_EQ(s->GetNumSyncPoints(&count), kSndLibOk);
    ASSERT_EQ(count, 2);
    char name[32] = {};
    uint32_t offset = 0;
    SndLibSyncPoint* p = nullptr;
    ASSERT_EQ(s->GetSyncPoint(0, &p), kSndLibOk);
    ASSERT_EQ(s->GetSyncPointInfo(p, name, sizeof name, &offset, kSndLibTimePcm), kSndLibOk);
    // Sync points are ordered by offset, not by their place in the cue chunk: index 0 is the
    // second record, at 100.
    EXPECT_EQ(offset, 100u);
    ASSERT_EQ(s->GetSyncPoint(1, &p), kSndLibOk);
    ASSERT_EQ(s->GetSyncPointInfo(p, name, sizeof name, &offset, kSndLibTimePcm), kSndLibOk);
    EXPECT_EQ(offset, 300u);
    EXPECT_STREQ(name, "late");
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);

    // The header claims 1000 bytes; the file holds 600 of them.
    std::vector<uint8_t> cut = Wave({1, 1, 8000, 16}, std::vector<uint8_t>(1000, 2));
    // The data chunk is the last one and has an even size, so the 400 bytes removed are all
    // samples. Both size fields keep their old values; 600 bytes left at 2 per sample give the 300
    // expected below.
    cut.resize(cut.size() - 400);
    ASSERT_EQ(FromMemory(t, cut, kMemory, &s), kSndLibOk);
    uint32_t length = 0;
    s->GetLength(&length, kSndLibTimePcm);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
}

// ID3 tags at the start and the end of a WAVE file, from the fixture builder.
std::vector<uint8_t> Id3Header(uint32_t size) {
    // The size is spread over four bytes of 7 bits each, which leaves room for 28 bits, and leaves
    // out these ten header bytes. 1000 is 7 x 128 + 104, so it is stored as 0, 0, 7, 104.
    return {'I', 'D', '3', 3, 0, 0, uint8_t(size >> 21 & 0x7F), uint8_t(size >> 14 & 0x7F),
            uint8_t(size >> 7 & 0x7F), uint8_t(size & 0x7F)};
}

TEST(SndLibCodecTag, LeadingTagMovesTheStartAndTagsCanBeRefused) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    const std::vector<uint8_t> body = Wave({1, 1, 8000, 16}, std::vector<uint8_t>(200, 3));
    // A 1000-byte tag of padding only (flags 0).
    std::vector<uint8_t> file = Id3Header(1000);
    // Ten header bytes and 1000 zeros; the RIFF data then begins at 1010, the start offset
    // expected of the file.
    file.resize(1010, 0);
    file.insert(file.end(), body.begin(), body.end());
    // The same bytes are opened with and without the tag reader, so the mode flag alone decides
    // between success and refusal.
    for (uint32_t mode : {kMemory | kSndLibModeOpenOnly, kMemory | kSndLibModeOpenOnly | kSndLibModeNoTags}) {
        SndLibSound* s = nullptr;
        SCOPED_TRACE(mode);
        const SndLibResult r = FromMemory(t, file, mode, &s);
        if (mode & kSndLibModeNoTags) {
            // Without the tag reader the file does not start with "RIFF".
            EXPECT_EQ(r, kSndLibErrFormat);
            continue;
        }
        ASSERT_EQ(r, kSndLibOk);
        uint32_t start = 0;
        s->m_codec->m_file->GetStartOffset(&start);
        EXPECT_EQ(start, 1010u);
        EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    }
}

#if defined(TL_TEST_PYTHON) && defined(TL_TEST_SOX)
// Runs argv[0] and returns its output, stopping when a read gives nothing, fails or waits over
// 60000 ms. If the child does not start, the text is empty and `*code` keeps its old value, but
// the expectation has already failed the test.
std::string RunProgram(const std::vector<std::string>& argv, int* code) {
    int error = 0;
    PlatChild* child = PlatChildStart(argv, &error);
    EXPECT_NE(child, nullptr) << error;
    if (!child)
        return {};
    std::string text;
    char buf[65536];
    // Output is drained before the wait, because a child blocked on a full pipe would not exit.
    // The test for n > 0 also keeps a negative result out of the cast.
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    PlatChildWait(child, 60000, code);
    PlatChildClose(child);
    return text;
}

// A directory with a random name, so that runs side by side rarely meet. The destructor removes it
// with its contents, also when a failed ASSERT leaves the test early.
struct Scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("sndlib_wav_codec_" + std::to_string(std::random_device{}()));
    Scratch() { std::filesystem::create_directories(dir); }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
};

// Called in two ways: with an output path, a chunk list and a tag list it writes a file; with
// --read and a path it prints that file's tags as name=text lines.
std::string Fixture() {
    return std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/wav_fixture.py";
}

// The builder's tags against what the codec collects, and against a
// second reader for the leading version 2 tags.
TEST(SndLibCodecTag, FixtureTagsAgreeWithASecondReader) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    Scratch scratch;
    struct Case {
        const char* tags;
        std::map<std::string, std::string> want;
        bool mutagen;
    };
    const Case cases[] = {
        {"lead22", {{"TT2", "Two two"}, {"TP1", "Odd"}}, true},
        {"lead23", {{"TIT2", "Two three"}, {"TPE1", "Artist"}}, true},
        {"lead24", {{"TIT2", "Two four"}, {"TALB", "Album x"}}, true},
        {"big23", {{"TIT2", "Big"}, {"TPE1", "After"}, {"APIC", "<none>"}}, true},
        {"v1",
         {{"TITLE", "A title of thirty characters!!"}, {"ARTIST", "Someone"}, {"TRACK", "7"}, {"GENRE", "12"},
          {"YEAR", "2006"}},
         false},
        {"tail24", {{"TIT2", "Tail four"}, {"TCON", "Noise"}}, false},
        // The end is scanned first: its title comes before the leading one.
        {"lead23,tail24,v1", {{"TIT2", "Tail four"}, {"TPE1", "Artist"}, {"TITLE", "A title of thirty characters!!"}},
         false},
    };
    // Version 2.2 tags have three-letter names. The codec reports them unchanged, while the second
    // reader prints the four-letter names, so those are mapped back before the lookup: TIT2 to
    // TT2.
    const std::map<std::string, std::string> v22 = {{"TT2", "TIT2"}, {"TP1", "TPE1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        // Each row overwrites the same file, which works because the sound is released at the end
        // of the loop body.
        const std::string path = scratch.Path("tags.wav");
        int code = -1;
        RunProgram({TL_TEST_PYTHON, Fixture(), path, "fmt,data", c.tags}, &code);
        ASSERT_EQ(code, 0);
        SndLibSound* s = nullptr;
        ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, path.c_str(), kSndLibModeSoftware, nullptr, &s), kSndLibOk);
        for (const auto& [name, text] : c.want)
            EXPECT_EQ(Tag(s, name.c_str()), text) << name;
        uint32_t length = 0;
        s->GetLength(&length, kSndLibTimePcm);
        EXPECT_EQ(length, 441u);  // the body as sox reads it, tags or not
        if (c.mutagen) {
            const std::string lines = RunProgram({TL_TEST_PYTHON, Fixture(), "--read", path}, &code);
            ASSERT_EQ(code, 0);
            size_t at = 0, seen = 0;
            while (at < lines.size()) {
                const size_t end = lines.find('\n', at);
                const std::string line = lines.substr(at, end - at);
                // A last line without a newline has `end` at npos; moving `at` to the size of the
                // text ends the loop there.
                at = end == std::string::npos ? lines.size() : end + 1;
                // Splits at the first '=', so the text may hold more of them. Lines without one
                // are skipped.
                const size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                std::string id = line.substr(0, eq);
                for (const auto& [old, now] : v22)
                    if (now == id && std::string(c.tags) == "lead22")
                        id = old;
                EXPECT_EQ(Tag(s, id.c_str()), line.substr(eq + 1)) << id;
                ++seen;
            }
            // Without this, an empty or unreadable listing would pass with nothing compared.
            EXPECT_GE(seen, 2u);
        }
        EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    }
}

struct Form {
    const char* what;
    std::vector<std::string> encode;  // sox output options
    const char* decodeAs;             // sox raw type the engine's bytes equal
    int tolerance;                    // in 16-bit steps
};

// Every form sox writes decodes as sox decodes it; a seek to a sample then
// reads what a full decode reads from there.
TEST(SndLibCodecWav, SoxFormsDecodeAsSoxDoes) {
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    Scratch scratch;
    const std::string source = scratch.Path("source.wav");
    int code = -1;
    // 0.7 s at 8000 Hz are 5600 frames, well beyond the furthest seek below, 2051. -D turns off
    // dither here and in the later runs; its random noise would spoil the byte comparisons.
    RunProgram({TL_TEST_SOX, "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", source, "synth", "0.7", "sine", "440",
                "sine", "1234", "gain", "-2"},
               &code);
    ASSERT_EQ(code, 0);
    // `decodeAs` follows the engine's output and not the file: the unsigned 8-bit form is compared
    // as s8, since the codec delivers signed bytes. A tolerance of 0 asks for identical bytes.
    const Form forms[] = {
        {"u8", {"-e", "unsigned", "-b", "8"}, "s8", 0},
        {"s16", {"-b", "16"}, "s16", 0},
        {"s24 extensible", {"-b", "24"}, "s24", 0},
        {"s24 plain", {"-t", "wavpcm", "-b", "24"}, "s24", 0},
        {"s32", {"-b", "32"}, "s32", 0},
        {"f32", {"-e", "floating-point", "-b", "32"}, "f32", 0},
        {"f32 plain", {"-t", "wavpcm", "-e", "floating-point", "-b", "32"}, "f32", 0},
        {"s16 three channels", {"-b", "16", "remix", "1", "2", "1"}, "s16", 0},
        {"a-law", {"-e", "a-law"}, "s16", 0},
        {"u-law", {"-e", "u-law"}, "s16", 0},
        {"gsm", {"-e", "gsm-full-rate", "-c", "1"}, "s16", 0},
        {"ms adpcm", {"-e", "ms-adpcm"}, "s16", 53},
        {"ima adpcm", {"-e", "ima-adpcm"}, "s16", 21},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        const std::string path = scratch.Path("form.wav");
        std::vector<std::string> argv = {TL_TEST_SOX, "-D", source};
        // sox takes output options before the output path and effects after it. For {"-b", "16",
        // "remix", ...} this becomes 2, so the path goes in after "16"; without "remix" all
        // entries are options.
        size_t effects = f.encode.size();
        for (size_t i = 0; i < f.encode.size(); ++i)
            if (f.encode[i] == "remix")
                effects = i;
        argv.insert(argv.end(), f.encode.begin(), f.encode.begin() + long(effects));
        argv.push_back(path);
        argv.insert(argv.end(), f.encode.begin() + long(effects), f.encode.end());
        RunProgram(argv, &code);
        ASSERT_EQ(code, 0);
        const std::string want = RunProgram({TL_TEST_SOX, "-D", path, "-t", f.decodeAs, "-"}, &code);
        ASSERT_EQ(code, 0);
        ASSERT_FALSE(want.empty());

        SndLibSound* s = nullptr;
        const uint32_t mode = kSndLibModeSoftware | uint32_t(kSndLibModeOpenOnly);
        ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, path.c_str(), mode, nullptr, &s), kSndLibOk);
        const std::vector<uint8_t> got = ReadAll(s);
        // Has to hold before the comparisons below, which take their length from `got` and read
        // just as far into `want`.
        ASSERT_EQ(got.size(), want.size());
        if (f.tolerance == 0) {
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size()));
        } else {
            int worst = 0;
            // The forms with a tolerance decode to 16-bit samples. The difference is taken as int
            // because it can reach 65535, too much for int16_t.
            for (size_t i = 0; i + 1 < got.size(); i += 2) {
                int16_t a, b;
                std::memcpy(&a, got.data() + i, 2);
                std::memcpy(&b, want.data() + i, 2);
                worst = std::max(worst, std::abs(int(a) - int(b)));
            }
            EXPECT_LE(worst, f.tolerance);
        }
        int32_t channels = 0;
        uint32_t bits = 0;
        ASSERT_EQ(s->GetFormat(nullptr, nullptr, &channels, &bits), kSndLibOk);
        // Bytes per decoded frame: three channels of 16 bits give 6, so sample 777 starts at byte
        // 4662.
        const uint32_t frame = uint32_t(channels) * bits / 8;
        // A GSM frame starts from the state the frames before it left.
        const bool stateful = std::string(f.what) == "gsm";
        for (uint32_t p : {1u, 777u, 2048u + 3u}) {
            // Each seek starts from the end of the data, where the read before it stopped, so
            // going backwards is covered too.
            ASSERT_EQ(s->SeekData(p), kSndLibOk) << p;
            const std::vector<uint8_t> from = ReadAll(s);
            // Checked for GSM as well: its seek must land on the right sample even though the
            // bytes after it are not compared.
            ASSERT_EQ(from.size(), got.size() - size_t(p) * frame) << p;
            if (!stateful) {
                EXPECT_EQ(0, std::memcmp(from.data(), got.data() + size_t(p) * frame, from.size())) << p;
            }
        }
        EXPECT_EQ(SndLibSoundRelease(s), kSndLibOk);
    }
}
// End to end on the harness: a stereo sound at the mixer's rate comes out
// of the WAV writer as its own samples; a mono one at the pan law's
// sqrt(0.5) on both sides, reached by the ramp of new levels. sox reads the
// same file.
TEST(SndLibCodecWav, PlayedSoundsReachTheWavFile) {
    for (int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        // Declared outside the inner block, because the copied file has to survive the system that
        // is destroyed there.
        Scratch scratch;
        std::string path;
        std::vector<uint8_t> pcm;
        std::vector<uint8_t> written;
        const uint32_t frames = 3 * sndlibtest::kBlockFrames;
        {
            sndlibtest::TestSystem t;
            ASSERT_EQ(t.Init(8), kSndLibOk);
            pcm.resize(size_t(frames) * uint32_t(channels) * 2);
            for (size_t i = 0; i < pcm.size() / 2; ++i) {
                // Scatters values over -20000 to 19999: index 0 gives -20000, index 1 gives
                // -12081. Neighbours differ widely, so swapped sides or a shift by one frame would
                // show.
                const int16_t v = int16_t(int32_t(i * 7919 % 40000) - 20000);
                std::memcpy(&pcm[i * 2], &v, 2);
            }
            SndLibSound* s = nullptr;
            ASSERT_EQ(t.CreatePcmSound(pcm, kSndLibFormatPcm16, channels, 48000, 0x1849, &s), kSndLibOk);
            SndLibChannelHandle ch = {};
            ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, s, false, nullptr, &ch), kSndLibOk);
            // One update more than the three blocks compared, and the length check below asks for
            // at least those three.
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(t.Update(), kSndLibOk);
            sndlibtest::WavFile wav;
            ASSERT_TRUE(t.ReadWav(&wav));
            ASSERT_EQ(wav.channels, 2);
            ASSERT_EQ(wav.rate, 48000u);
            ASSERT_GE(wav.data.size(), size_t(frames) * 4);
            written = wav.data;
            path = t.WavPath();
            ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
            ASSERT_EQ(t.system->Close(false), kSndLibOk);
            // The writer's file outlives the system; keep a copy for sox.
            std::filesystem::copy_file(path, scratch.Path("out.wav"));
            path = scratch.Path("out.wav");
        }
        int worst = 0;
        for (uint32_t f = 0; f < frames; ++f)
            for (int k = 0; k < 2; ++k) {
                int16_t got, source;
                std::memcpy(&got, &written[(size_t(f) * 2 + size_t(k)) * 2], 2);
                // A stereo sound supplies sample f * 2 + k for side k; a mono one supplies sample
                // f to both sides.
                std::memcpy(&source, &pcm[(size_t(f) * uint32_t(channels) + size_t(channels == 2 ? k : 0)) * 2], 2);
                // New levels ramp up from 0 over the first 64 samples.
                const double gain = std::sqrt(0.5) * (f < 64 ? f / 64.0 : 1.0);
                // Stereo is expected unchanged, ramp or not. For mono, a sample of 10000 at frame
                // 32 is scaled by 0.7071 x 0.5 to 3535.5 and rounds to 3536; the limit of 1 below
                // allows for rounding.
                const double want = channels == 2 ? source : std::floor(double(source) * gain + 0.5);
                worst = std::max(worst, int(std::abs(got - want)));
            }
        EXPECT_LE(worst, channels == 2 ? 0 : 1);
        int code = -1;
        const std::string bySox = RunProgram({TL_TEST_SOX, "-D", path, "-t", "s16", "-"}, &code);
        ASSERT_EQ(code, 0);
        ASSERT_GE(bySox.size(), size_t(frames) * 4);
        // The harness's reader and sox must find the same samples, which shows that the file's
        // header is right for an independent reader too.
        EXPECT_EQ(0, std::memcmp(bySox.data(), written.data(), size_t(frames) * 4));
    }
}
// Virtual voices on the harness: with two software channels the quietest of
// three plays waits on an emulated voice, takes a real one when another
// stops, and its sine goes on in the WAV file from the sample the emulated
// voice reported.
TEST(SndLibCodecWav, ReturnedVoiceResumesWhereTheEmulatedOneWas) {
    sndlibtest::TestSystem t;
    // The channel count is set before Init. Two real voices for three sounds force one of them
    // onto an emulated voice.
    ASSERT_EQ(t.system->SetSoftwareChannels(2), kSndLibOk);
    ASSERT_EQ(t.Init(8), kSndLibOk);
    ASSERT_EQ(t.Update(0), kSndLibOk);
    const uint32_t frames = 48000;
    std::vector<uint8_t> silence(size_t(frames) * 4, 0), sine(size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // At 441 Hz neighbouring samples differ by up to about 1154, or 577 at half volume. A
        // resume point off by one sample therefore goes far past the limit of 1 at the end.
        const int16_t v = int16_t(std::lround(20000.0 * std::sin(2.0 * 3.141592653589793 * 441.0 * i / 48000.0)));
        std::memcpy(&sine[size_t(i) * 4], &v, 2);
        std::memcpy(&sine[size_t(i) * 4 + 2], &v, 2);
    }
    SndLibSound *loud = nullptr, *middle = nullptr, *quiet = nullptr;
    ASSERT_EQ(t.CreatePcmSound(silence, kSndLibFormatPcm16, 2, 48000, 0x1849, &loud), kSndLibOk);
    ASSERT_EQ(t.CreatePcmSound(silence, kSndLibFormatPcm16, 2, 48000, 0x1849, &middle), kSndLibOk);
    ASSERT_EQ(t.CreatePcmSound(sine, kSndLibFormatPcm16, 2, 48000, 0x1849, &quiet), kSndLibOk);
    // Set before playing, so that the volumes rank the three sounds. The two louder ones hold
    // silence, which leaves the sine as the only signal in the output.
    loud->m_defaultVolume = 1.0f;
    middle->m_defaultVolume = 0.8f;
    quiet->m_defaultVolume = 0.5f;
    SndLibChannelHandle a = 0, b = 0, c = 0;
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, loud, false, nullptr, &a), kSndLibOk);
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, middle, false, nullptr, &b), kSndLibOk);
    ASSERT_EQ(SndLibSystemPlayOnChannel(t.system, -1, quiet, false, nullptr, &c), kSndLibOk);
    // Takes just the index bits of the handle and goes straight to the channel in the system's
    // array.
    auto channel = [&](SndLibChannelHandle h) {
        return &t.system->m_channels[(h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask];
    };
    bool isVirtual = false;
    ASSERT_EQ(channel(c)->IsVirtual(&isVirtual), kSndLibOk);
    EXPECT_TRUE(isVirtual);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(t.Update(100), kSndLibOk);
    uint32_t reached = 0;
    ASSERT_EQ(channel(c)->GetPosition(&reached, kSndLibTimePcm), kSndLibOk);
    // The emulated voice moves with time although nothing of it is mixed: 100 ms at 48000 Hz are
    // 4800 samples, so three updates reach 14400.
    EXPECT_EQ(reached, 3u * 4800u);
    sndlibtest::WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    // The data size at this moment marks where the hand-over starts in the file; later offsets
    // count from here.
    const size_t before = wav.data.size();
    ASSERT_EQ(channel(a)->Stop(), kSndLibOk);
    // An update of 0 ms hands over the voice without moving time on, so `reached` is still the
    // position it must start from.
    ASSERT_EQ(t.Update(0), kSndLibOk);
    ASSERT_EQ(channel(c)->IsVirtual(&isVirtual), kSndLibOk);
    EXPECT_FALSE(isVirtual);
    ASSERT_EQ(t.Update(0), kSndLibOk);
    ASSERT_TRUE(t.ReadWav(&wav));
    // Two updates since the reading, each adding one block of 4096 bytes, or 1024 stereo frames.
    ASSERT_EQ(wav.data.size(), before + 2 * 4096);
    // The block of the hand-over: past the level ramp, the sine from where
    // the emulated voice stood, at the channel's volume.
    int worst = 0;
    for (uint32_t f = 64; f < 2 * sndlibtest::kBlockFrames; ++f) {
        int16_t got, source;
        std::memcpy(&got, &wav.data[before + size_t(f) * 4], 2);
        // Frame f after the hand-over must be sine sample 14400 + f. The first 64 frames are left
        // out because the level is still rising there.
        std::memcpy(&source, &sine[size_t(reached + f) * 4], 2);
        worst = std::max(worst, std::abs(int(got) - int(std::lround(source * 0.5))));
    }
    EXPECT_LE(worst, 1);
    ASSERT_EQ(SndLibSoundRelease(loud), kSndLibOk);
    ASSERT_EQ(SndLibSoundRelease(middle), kSndLibOk);
    ASSERT_EQ(SndLibSoundRelease(quiet), kSndLibOk);
}
#endif

}  // namespace
}  // namespace SndLibCodecWavTest
