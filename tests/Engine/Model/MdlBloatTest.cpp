// The bloat of packed files from tools/model: every coded section gives what
// the builder's bloated stream holds (floats within rounding), failing
// chunks are logged with their checksum and left out, skeletons merge, and
// threads bloating at once write what one thread does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatCode.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeams.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Base/os/OsTestInit.h"
#include "MdlLogLines.h"
#include "MdlTestKit.h"

namespace {

using mdltest::ReadFixture;

std::vector<std::string>& Lines() {
    return mdltest::LogLines8();
}
constexpr auto Listen = mdltest::ListenLog8;

std::string Chunk(const std::string& file, u32 id) {
    HRiff riff = RiffOpen(0, u32(file.size()), file.data());
    if (!riff)
        return "";
    u32 n = 0;
    const u8* p = RiffChunkLock(riff, id, &n);
    std::string out = p ? std::string(reinterpret_cast<const char*>(p), n) : "";
    if (p)
        RiffChunkUnlock(riff, id);
    RiffClose(riff);
    return out;
}

std::string WithChunk(const std::string& file, u32 id, const std::string& bytes) {
    HRiff riff = RiffOpen(RIFF_FLAG_WRITABLE, u32(file.size()), file.data());
    TArray<u8>* b = RiffChunkBeginWrite(riff, id);
    b->SetCount(u32(bytes.size()));
    if (!bytes.empty())
        std::memcpy(b->Ptr(), bytes.data(), bytes.size());
    RiffChunkEndWrite(riff, id);
    TArray<u8> out;
    RiffWrite(riff, &out);
    RiffClose(riff);
    return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
}

std::string Str(const TArray<u8>& a) {
    return std::string(reinterpret_cast<const char*>(a.Ptr()), a.Count());
}

bool Close(const std::string& a, const std::string& b, size_t at) {
    const float x = MdlGetF32(a.data() + at), y = MdlGetF32(b.data() + at);
    return std::fabs(x - y) <= 2e-6f + 1e-6f * std::fabs(y);
}

// Equal byte by byte, except floats (at any alignment) within rounding.
void ExpectSameChunk(const std::string& got, const std::string& want, u32 id) {
    ASSERT_EQ(got.size(), want.size()) << "chunk " << id;
    u32 differ = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        if (got[k] == want[k])
            continue;
        bool ok = false;
        for (size_t j = k >= 3 ? k - 3 : 0; j <= k && !ok; ++j)
            ok = j + 4 <= got.size() && Close(got, want, j);
        if (!ok && ++differ < 5)
            ADD_FAILURE() << "chunk " << id << " byte " << k;
    }
}

// An archive file: names in its merge list must be pseudo names too, so no
// file is opened without an archive.
const std::u16string kName = mdltest::PseudoName(0x4321);

const u32 kStream2Chunks[] = {4000, 4001, 4005, 4006, 4008, 4009, 4013, 4014};
const u32 kStream11Chunks[] = {4004, 4007, 4011, 4012};

class MdlBloatTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lines().clear();
        LogAddListener(Listen);
    }
    void TearDown() override { LogRemoveListener(Listen); }
    static bool Logged(const std::string& line) {
        for (const std::string& l : Lines())
            if (l == line)
                return true;
        return false;
    }
};

TEST_F(MdlBloatTest, CodedFilesBloatToTheBuilderStreams) {
    for (const char* name : {"coded_x", "coded5_x", "full", "minimal"}) {
        SCOPED_TRACE(name);
        Lines().clear();
        const std::string packed = ReadFixture(std::string(name) + ".s0");
        TArray<u8> s2, s11;
        const u32 ok = ModelBloatConvert(kName.c_str(), packed.data(), u32(packed.size()), &s2, &s11);
        const std::string want2 = ReadFixture(std::string(name) + ".s2");
        const std::string want11 = ReadFixture(std::string(name) + ".s11");
        const bool coded = std::string(name).rfind("coded", 0) == 0;
        if (!coded) {
            // The builder's packed form of these leaves the coded sections
            // out (and their flags); the merge list names a refused path.
            EXPECT_EQ(ok, 1u);
            EXPECT_EQ(Chunk(Str(s2), 4000).substr(12, 36), Chunk(want2, 4000).substr(12, 36));
            EXPECT_EQ(Chunk(Str(s2), 4005), Chunk(want2, 4005));
            EXPECT_EQ(Logged("failed to combine skeleton dep.mdl"), std::string(name) == "full");
            continue;
        }
        EXPECT_EQ(ok, 1u);
        EXPECT_EQ(RiffGetVersion(s2.Count(), s2.Ptr()), RiffGetVersion(u32(want2.size()), want2.data()));
        for (u32 id : kStream2Chunks)
            ExpectSameChunk(Chunk(Str(s2), id), Chunk(want2, id), id);
        for (u32 id : kStream11Chunks)
            ExpectSameChunk(Chunk(Str(s11), id), Chunk(want11, id), id);
        // Two sound events name no sequence; the catch-all key survives.
        EXPECT_TRUE(Logged("Model (0x004321): Sound effect missing sequence 2457:0"));
        EXPECT_TRUE(Logged("Model (0x004321): Sound effect missing sequence 256:1"));
        EXPECT_EQ(Lines().size(), 2u);
        // What came out loads.
        mdltest::Loaded l(Str(s2), kName);
        EXPECT_EQ(l.fileCode, 0u);
        EXPECT_EQ(l.animCode, 0u);
    }
}

// A chunk that fails is logged with its checksum and left out; the others
// convert.
TEST_F(MdlBloatTest, FailingChunksAreLoggedAndLeftOut) {
    const std::string packed = ReadFixture("coded_x.s0");
    const std::string geo = Chunk(packed, 3000), anim = Chunk(packed, 3001);
    std::string badTime = anim;
    // The header, three bounds, the attach section: then the bone section.
    const u32 bones = 44 + 3 * 16 + 4 + 5 * 24;
    ASSERT_EQ(MdlGetU32(badTime.data() + bones), 3u);
    badTime[bones + 8 + 22] = 0x07;  // the first position time goes below zero
    struct Case {
        u32 id;
        std::string bytes;
        u32 out;    // the bloated chunk left out
        u32 flags;  // collision word in the message
    } cases[] = {
        {3000, geo.substr(0, 47), 4000, 0},
        {3000, geo.substr(0, geo.size() - 1), 4000, MdlGetU32(geo.data() + 36)},
        {3000, geo + "x", 4000, MdlGetU32(geo.data() + 36)},
        {3001, anim.substr(0, 43), 4001, 0},
        {3001, badTime, 4001, MdlGetU32(anim.data() + 28)},
        {3001, anim + "x", 4001, MdlGetU32(anim.data() + 28)},
        {3003, std::string("\2\0\0\0\0\0\0\0", 8), 4005, 0},
        {3006, std::string("\7\0\0\0abc", 7), 4009, 0},
        {3002, std::string("\3\0\0\0\0\0\0\0", 8), 4004, 0},
        {3002, std::string("\2\0\0\0\1\0\0\0", 8), 4004, 0},
        {3007, std::string("\1\0\0\0\0\0\0\0", 8), 4011, 0},
        {3007, std::string("\1\0\0\0\1\0\0\0\0\0\0\0\1\0\0\0", 16), 4011, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Lines().clear();
        const std::string bad = WithChunk(packed, c.id, c.bytes);
        TArray<u8> s2, s11;
        EXPECT_EQ(ModelBloatConvert(kName.c_str(), bad.data(), u32(bad.size()), &s2, &s11), 0u);
        const std::string out = c.out == 4004 || c.out == 4011 ? Str(s11) : Str(s2);
        EXPECT_EQ(Chunk(out, c.out), "");
        char line[160];
        std::snprintf(line, sizeof line, "Model Decomp failed on '0x004321' chunk %u size %u flags %x",
                      c.id, u32(c.bytes.size()), c.flags);
        const auto at = std::find(Lines().begin(), Lines().end(), std::string(line));
        ASSERT_NE(at, Lines().end()) << line;
        ASSERT_NE(at + 1, Lines().end());
        std::snprintf(line, sizeof line, "checksum %x", ModelBloatChecksum(c.bytes.data(), u32(c.bytes.size())));
        EXPECT_EQ(at[1], line);
        // The other chunks still convert.
        const u32 other = c.out == 4000 ? 4001 : 4000;
        EXPECT_NE(Chunk(Str(s2), other), "");
        EXPECT_NE(Chunk(Str(s11), 4012), "");
    }
    // No model file: nothing written.
    TArray<u8> s2, s11;
    const std::string v3 = std::string("fflt\3", 5);
    EXPECT_EQ(ModelBloatConvert(u"x", v3.data(), 5, &s2, &s11), 0u);
    EXPECT_EQ(s2.Count() + s11.Count(), 0u);

    // A file whose bloat could outgrow 32-bit sizes: refused before any
    // chunk is read (the pages past the header are never touched).
    TArray<u8> big;
    big.SetCount(MDL_BLOAT_MAX_PACKED_BYTES + 1);
    std::memcpy(big.Ptr(), packed.data(), packed.size());
    Lines().clear();
    EXPECT_EQ(ModelBloatConvert(kName.c_str(), big.Ptr(), big.Count(), &s2, &s11), 0u);
    EXPECT_EQ(s2.Count() + s11.Count(), 0u);
    EXPECT_TRUE(Logged("Model Decomp: '0x004321' is too large to bloat (268435457 bytes)"));
}

// The bloat of archive files: streams written, impostor images of a
// version-5 file at once or at the second call, and skeletons merged.
class MdlBloatArchiveTest : public MdlBloatTest {
protected:
    void SetUp() override {
        MdlBloatTest::SetUp();
        OsTestInit();
        FileSetLayer(&m_files);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        FileSetLayer(nullptr);
        MdlBloatTest::TearDown();
    }
    std::string& S(u32 id, u32 stream) { return Streams()[{id, stream}]; }
    std::map<std::pair<u32, u32>, std::string>& Streams() {
        return FakeFileLayer::Archive(FileGetVolume(m_archive))->streams;
    }
    void Put(u32 id, const std::string& fixture) {
        Streams()[{id, 0}] = ReadFixture(fixture + ".s0");
        Streams()[{id, 2}] = ReadFixture(fixture + ".s2");
    }
    u32 Bloat(u32 id, ModelBloatState** state = nullptr) {
        const std::string packed = Streams()[{id, 0}];
        return ModelBloatFile(id, packed.data(), u32(packed.size()), state);
    }
    static std::string Label(u32 id) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%#08x", id);
        return buf;
    }
    static std::u16string Pseudo(u32 id) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(id, name);
        return name;
    }

    FakeFileLayer m_files;
    HArchive m_archive = nullptr;
};

TEST_F(MdlBloatArchiveTest, StreamsAndImpostorImages) {
    S(0x7001, 0) = ReadFixture("coded5_x.s0");
    ModelBloatState* state = nullptr;
    EXPECT_EQ(Bloat(0x7001, &state), 1u);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(Streams().count({0x7001, 2}) && Streams().count({0x7001, 11}));
    EXPECT_FALSE(Streams().count({0x7001, 1}));
    EXPECT_EQ(ModelBloatFile(0x7001, nullptr, 0, &state), 1u);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(S(0x7001, 1), "IMG1IMG1IMG1");
    EXPECT_EQ(S(0x7001, 12), "IMG2");
    TArray<u8> s2, s11;
    const std::string packed = ReadFixture("coded5_x.s0");
    ModelBloatConvert(Pseudo(0x7001).c_str(), packed.data(), u32(packed.size()), &s2, &s11);
    EXPECT_EQ(S(0x7001, 2), Str(s2));
    EXPECT_EQ(S(0x7001, 11), Str(s11));

    // Without a state, and through the downloader's hook.
    S(0x7002, 0) = packed;
    EXPECT_EQ(Bloat(0x7002), 1u);
    EXPECT_EQ(S(0x7002, 12), "IMG2");
    void* job = nullptr;
    EXPECT_EQ(ModelBloatDownloaded(0x7003, u32(packed.size()), packed.data(), &job), 1u);
    EXPECT_NE(job, nullptr);
    EXPECT_EQ(ModelBloatDownloaded(0x7003, u32(packed.size()), packed.data(), &job), 1u);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(S(0x7003, 1), "IMG1IMG1IMG1");

    // A version-2 file finishes at once; other versions write nothing.
    S(0x7004, 0) = ReadFixture("coded_x.s0");
    EXPECT_EQ(Bloat(0x7004, &state), 1u);
    EXPECT_EQ(state, nullptr);
    EXPECT_FALSE(Streams().count({0x7004, 1}));
    S(0x7005, 0) = std::string("fflt\3", 5);
    EXPECT_EQ(Bloat(0x7005), 1u);
    EXPECT_FALSE(Streams().count({0x7005, 2}));

    // The seam table runs the real bloat.
    ModelBloatInstall(ModelBloatRealOps());
    EXPECT_EQ(ModelBloat(0x7006, packed.data(), u32(packed.size())), 1u);
    ModelBloatInstall(nullptr);
    EXPECT_TRUE(Streams().count({0x7006, 2}));

    // The impostor images alone, from stream 0.
    Streams().erase({0x7001, 1});
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x7001), 1u);
    EXPECT_EQ(S(0x7001, 1), "IMG1IMG1IMG1");
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x7004), 0u);
    S(0x7007, 0) = "";
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x7007), 0u);
    EXPECT_TRUE(Logged("IMdlDecompUnpackUiImpostor: unable to lock file 7007"));
}

struct Sequence {
    u32 part, key, first, end;
    std::vector<u32> eventTimes;
};

// The sequences of a bloated animation chunk with the times of their events.
std::vector<Sequence> Sequences(const std::string& chunk) {
    ModelAnimHeaderBloated h;
    std::memcpy(&h, chunk.data(), sizeof h);
    size_t at = sizeof h + 16 * h.packed.boundCount + 24 * h.attachCount + 16 * h.boneCount;
    for (u32 k = 0; k < h.boneCount; ++k) {
        const u16 p = MdlGetU16(chunk.data() + at), r = MdlGetU16(chunk.data() + at + 2),
                  s = MdlGetU16(chunk.data() + at + 4);
        at += 6 + 16 * p + 20 * r + 16 * s;
    }
    for (u32 k = 0; k < h.visTrackCount; ++k)
        at += 12 + 4 * MdlGetU32(chunk.data() + at + 4);
    const size_t events = at;
    at += 5 * h.eventCount;
    std::vector<Sequence> out;
    for (u32 k = 0; k < h.packed.sequenceCount; ++k, at += 23) {
        ModelSequenceRecord r;
        std::memcpy(&r, chunk.data() + at, sizeof r);
        Sequence s{r.part, r.key, r.firstEvent, r.endEvent, {}};
        for (u32 e = r.firstEvent; e < r.endEvent && e < h.eventCount; ++e)
            s.eventTimes.push_back(MdlGetU32(chunk.data() + events + 4 * e));
        out.push_back(s);
    }
    return out;
}

TEST_F(MdlBloatArchiveTest, SkeletonsMerge) {
    const u32 id = 0x5000;
    Put(id, "merge_x");
    Put(id + 1, "merge_a_x");
    Put(id + 2, "merge_b_x");
    Put(id + 3, "merge_c_x");
    Streams().erase({id, 2});
    EXPECT_EQ(Bloat(id), 1u);
    const std::string s2 = Streams()[{id, 2}];
    // The second file has another bone count; the first names the model
    // again, which merges nothing.
    EXPECT_TRUE(Logged("MdlBloat: Animation counts differ"));
    EXPECT_TRUE(Logged("failed to combine skeleton " + Label(id + 2)));
    EXPECT_TRUE(Logged("failed to combine skeleton " + Label(id)));
    const std::string names = Chunk(s2, 4008);
    const std::u16string a = Pseudo(id + 1), c = Pseudo(id + 3);
    std::string want("\2\0\0\0", 4);
    for (const std::u16string* n : {&a, &c}) {
        for (char16_t ch : *n)
            want += std::string{char(ch & 0xff), char(ch >> 8)};
        want += std::string(2, '\0');
    }
    EXPECT_EQ(names, want);
    // Each key from the earliest file that has it; parts by their merge index.
    const std::vector<Sequence> seqs = Sequences(Chunk(s2, 4001));
    struct Want {
        u32 part, key;
        std::vector<u32> times;
    } wants[] = {{0, 0x100, {10}}, {1, 0x150, {30, 40}}, {0, 0x200, {20}}, {0, 0x300, {}},
                 {1, 0x400, {50}}, {2, 0x500, {70}},     {2, 0x500, {60}}};
    ASSERT_EQ(seqs.size(), std::size(wants));
    for (size_t k = 0; k < seqs.size(); ++k) {
        EXPECT_EQ(seqs[k].part, wants[k].part) << k;
        EXPECT_EQ(seqs[k].key, wants[k].key) << k;
        EXPECT_EQ(seqs[k].eventTimes, wants[k].times) << k;
    }
    // A part whose bloated stream is missing is left out with its message.
    Lines().clear();
    Streams().erase({id + 3, 2});
    Bloat(id);
    EXPECT_TRUE(Logged("MdlBloat: unable to find anim file 0x5003"));
    EXPECT_EQ(Sequences(Chunk(Streams()[{id, 2}], 4001)).size(), 5u);
}

// Part numbers are bytes: the 256th file is not added.
TEST_F(MdlBloatArchiveTest, AtMost255Parts) {
    const u32 id = 0x6000;
    std::string list("\1\0\0\0", 4);
    const u32 count = 300;
    list += std::string(reinterpret_cast<const char*>(&count), 4);
    for (u32 k = 1; k <= count; ++k) {
        S(id + k, 2) = ReadFixture("merge_c_x.s2");
        for (char16_t ch : Pseudo(id + k))
            list += std::string{char(ch & 0xff), char(ch >> 8)};
        list += std::string(2, '\0');
    }
    S(id, 0) = WithChunk(ReadFixture("merge_x.s0"), 3005, list);
    EXPECT_EQ(Bloat(id), 1u);
    EXPECT_EQ(MdlGetU32(Chunk(S(id, 2), 4008).data()), 255u);
    EXPECT_TRUE(Logged("MdlBloat: more than 255 parts"));
    EXPECT_TRUE(Logged("failed to combine skeleton " + Label(id + 256)));
    EXPECT_FALSE(Logged("failed to combine skeleton " + Label(id + 257)));
    // Keys the model lacks come from the first part only.
    const std::vector<Sequence> seqs = Sequences(Chunk(S(id, 2), 4001));
    ASSERT_EQ(seqs.size(), 6u);
    EXPECT_EQ(seqs[1].key, 0x150u);
    EXPECT_EQ(seqs[1].part, 1u);
}

TEST_F(MdlBloatArchiveTest, MergesStopEightLevelsDown) {
    const u32 id = 0x5100;
    for (u32 k = 0; k < 11; ++k)
        Put(id + k, "deep_" + std::to_string(k) + "_x");
    EXPECT_EQ(Bloat(id), 1u);
    const std::string s2 = Streams()[{id, 2}];
    EXPECT_EQ(MdlGetU32(Chunk(s2, 4008).data()), 8u);
    const std::vector<Sequence> seqs = Sequences(Chunk(s2, 4001));
    ASSERT_EQ(seqs.size(), 9u);
    for (u32 k = 0; k < 9; ++k) {
        EXPECT_EQ(seqs[k].key, 0x1000 + k);
        EXPECT_EQ(seqs[k].part, k);
    }
    EXPECT_TRUE(Logged("failed to combine skeleton " + Label(id + 9)));
}

// Four threads bloat while this one loads: each output is the serial one.
TEST_F(MdlBloatTest, ThreadsBloatAlike) {
    const char* files[] = {"coded_x", "coded5_x", "full", "minimal"};
    std::vector<std::string> packed, serial;
    for (const char* f : files) {
        packed.push_back(ReadFixture(std::string(f) + ".s0"));
        TArray<u8> s2, s11;
        ModelBloatConvert(kName.c_str(), packed.back().data(), u32(packed.back().size()), &s2, &s11);
        serial.push_back(Str(s2) + Str(s11));
    }
    // The collected lines are this thread's: no listener while the others log.
    LogRemoveListener(Listen);
    std::vector<std::string> got(4);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (u32 round = 0; round < 8; ++round) {
                TArray<u8> s2, s11;
                ModelBloatConvert(kName.c_str(), packed[t].data(), u32(packed[t].size()), &s2, &s11);
                const std::string out = Str(s2) + Str(s11);
                if (round == 0 || out != serial[t])
                    got[t] = out;
            }
        });
    }
    for (u32 k = 0; k < 20; ++k) {
        mdltest::Loaded l(ReadFixture("minimal.s2"), u"m.mdl");
        EXPECT_EQ(l.fileCode, 0u);
    }
    for (std::thread& t : threads)
        t.join();
    LogAddListener(Listen);
    for (u32 t = 0; t < 4; ++t)
        EXPECT_TRUE(got[t] == serial[t]) << files[t];
}

}  // namespace
