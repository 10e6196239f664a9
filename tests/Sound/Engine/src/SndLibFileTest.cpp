/*
 * Exercises the sound library's file devices, the shared thread that fills double buffers, tag
 * lists and the UTF-16 helpers. Test data comes from seeded generators, so each run sees the same
 * bytes, and reads are checked against those bytes or against a small model of a file. The random
 * test drives a real device and the model with the same reads, seeks and tells and demands equal
 * results, counts and bytes. Tests that track memory take the amount in use first and compare it
 * after the files, threads or tag lists are gone. Locks and systems must exist before stream
 * buffers are set and go away after the files are released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/src/SndLibTag.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibFileTest {
namespace {

// Callers take this figure before making tracked objects and again after freeing them; equal
// values mean that nothing allocated in between is still held.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// Keeps the low eight bits of each draw, so a given seed and size yield the same bytes on each run
// and a failure can be repeated.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

// A file on disk that lives for the test.
struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<uint8_t>& data) {
        // The count is shared by all instances in the process, so two files made within one test
        // still get different names.
        static int made = 0;
        path = testing::TempDir() + "sndlib_file_" + std::to_string(++made) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // Binary mode keeps the random bytes from being changed by newline translation. The stream
        // is local, so it is flushed and closed when the constructor ends, before a test opens the
        // path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// A device over bytes that cannot seek: reads move forward only.
class ForwardFile final : public SndLibFile {
public:
    explicit ForwardFile(const std::vector<uint8_t>* data) : m_data(data) {
        // Clears just the seek bit and leaves the other flags as the base class set them. This
        // must happen before Open, so that the file is treated as a forward-only stream from the
        // start.
        m_flags.fetch_and(~uint32_t(kSndLibFileCanSeek));
    }
    // The name is ignored, so tests may pass any pointer. The size pointer is written without a
    // check and must not be null.
    SndLibResult DeviceOpen(const void*, uint32_t* size) override {
        *size = uint32_t(m_data->size());
        return kSndLibOk;
    }
    SndLibResult DeviceClose() override { return kSndLibOk; }
    SndLibResult DeviceRead(void* buffer, uint32_t count, uint32_t* read) override {
        // The count is cut to what is left, so m_at cannot pass the end of the data and the
        // subtraction cannot wrap.
        const uint32_t n = std::min<uint32_t>(count, uint32_t(m_data->size()) - m_at);
        std::memcpy(buffer, m_data->data() + m_at, n);
        m_at += n;
        *read = n;
        // A short read still delivers its bytes and count along with the end-of-file result. A
        // read that ends exactly at the last byte returns kSndLibOk; only the next non-empty one
        // reports the end.
        return n < count ? kSndLibErrFileEof : kSndLibOk;
    }
    SndLibResult DeviceSeek(uint32_t) override { return kSndLibErrFileCouldNotSeek; }
    uint32_t m_at = 0;

private:
    // Not owned: the vector must outlive the device and keep its contents while the device reads.
    const std::vector<uint8_t>* m_data;
};

// XORs the byte with its key byte, then reverses the order of the bits: bit 0 goes to bit 7, bit 1
// to bit 6 and so on. For example, 'b' ^ 1 stored under key byte 'b' leaves 0x01, which becomes
// 0x80.
uint8_t Descrambled(uint8_t stored, uint8_t key) {
    uint8_t x = uint8_t(stored ^ key), r = 0;
    for (int i = 0; i < 8; ++i)
        if (x & (1 << i))
            r = uint8_t(r | (0x80 >> i));
    return r;
}

TEST(SndLibFileRead, EdgeCasesOfReadsSeeksAndBuffers) {
    const std::vector<uint8_t> data = Bytes(100, 1);
    {
        SndLibMemoryFile f;
        ASSERT_EQ(f.Open(data.data(), 100, false, nullptr), kSndLibOk);
        ASSERT_EQ(f.Seek(96, 0), kSndLibOk);
        uint8_t out[10] = {};
        uint32_t n = 0;
        // From position 96 of 100 only 4 of the 10 bytes exist, so the read delivers those 4 and
        // reports the end of the file in the same call.
        EXPECT_EQ(f.Read(out, 1, 10, &n), kSndLibErrFileEof);
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(0, std::memcmp(out, data.data() + 96, 4));
        // Past the end once the length shrinks under the position.
        f.m_length = 50;
        // The position is 100 after the short read, beyond the length of 50. That is a bad file,
        // not an end of file, which is what a position exactly at the end would give.
        EXPECT_EQ(f.Read(out, 1, 1, &n), kSndLibErrFileBad);
        f.m_length = 100;
        // The product is taken in 64 bits: too large for the count is 37.
        EXPECT_EQ(f.Read(out, 0x10000, 0x10000, &n), kSndLibErrInvalidParam);
        // Here the product is 0x80000000, which would still fit an unsigned 32-bit count but is
        // refused too. The product above is 2^32, which would wrap to 0 in 32 bits and look like
        // an empty read.
        EXPECT_EQ(f.Read(out, 2, 0x40000000, &n), kSndLibErrInvalidParam);
        EXPECT_EQ(n, 0u);
        // A target beyond the end is not an error: the position is clamped to the length, as Tell
        // shows with 100.
        EXPECT_EQ(f.Seek(5000, 0), kSndLibOk);
        uint32_t at = 0;
        ASSERT_EQ(f.Tell(&at), kSndLibOk);
        EXPECT_EQ(at, 100u);
        // Origins 0, 1 and 2 mean the start, the current position and the end; 3 is outside that
        // range.
        EXPECT_EQ(f.Seek(0, 3), kSndLibErrInvalidParam);
        EXPECT_EQ(f.Release(), kSndLibOk);
    }
    // Memory and empty devices.
    {
        SndLibMemoryFile m;
        // DeviceOpen is called directly here, without Open, so the lengths that bound the device's
        // reads are set by hand.
        m.m_length = m.m_lengthOpened = 100;
        ASSERT_EQ(m.DeviceOpen(data.data(), nullptr), kSndLibOk);
        uint8_t out[60];
        uint32_t n = 0;
        EXPECT_EQ(m.DeviceRead(out, 60, &n), kSndLibOk);
        EXPECT_EQ(n, 60u);
        EXPECT_EQ(m.DeviceRead(out, 60, &n), kSndLibErrFileEof);
        EXPECT_EQ(n, 40u);
        SndLibEmptyFile e;
        ASSERT_EQ(e.Open(nullptr, 1000, false, nullptr), kSndLibOk);
        std::vector<uint8_t> untouched(600, 0xAB);
        // The empty device counts bytes without writing any, which the 0xAB fill makes visible. Of
        // its 1000 bytes the first read takes 600, so the second can count only 400 and reports
        // kSndLibErrInvalidParam rather than an end of file.
        EXPECT_EQ(e.DeviceRead(untouched.data(), 600, &n), kSndLibOk);
        EXPECT_EQ(n, 600u);
        EXPECT_EQ(e.DeviceRead(untouched.data(), 600, &n), kSndLibErrInvalidParam);
        EXPECT_EQ(n, 400u);
        EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0xAB; }));
        EXPECT_EQ(e.Release(), kSndLibOk);
    }
    // An empty disk name is refused before the file system is asked.
    {
        SndLibDiskFile d;
        EXPECT_EQ(d.Open("", 0, false, nullptr), kSndLibErrFileNotFound);
        const char16_t none[] = u"";
        EXPECT_EQ(d.Open(none, 0, true, nullptr), kSndLibErrFileNotFound);
        EXPECT_EQ(d.m_handle, nullptr);
        EXPECT_EQ(d.m_buffer, nullptr);
    }
    // A key: a byte equal to its key byte reads 0, one off in the lowest bit 0x80.
    {
        // The two-byte key repeats over the data, so bytes 0 and 2 are paired with 'a' and bytes 1
        // and 3 with 'b'.
        const uint8_t stored[4] = {'a', 'b' ^ 1, 'a', 0};
        SndLibMemoryFile f;
        ASSERT_EQ(f.Open(stored, 4, false, "ab"), kSndLibOk);
        uint8_t out[4] = {};
        uint32_t n = 0;
        ASSERT_EQ(f.Read(out, 1, 4, &n), kSndLibOk);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0x80);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[3], Descrambled(0, 'b'));
        f.Release();
    }
}

// A memory file that cannot seek still has no block: it reads straight
// from the caller's bytes (no fill, which would divide by the block size).
TEST(SndLibFileRead, UnbufferedMemoryThatCannotSeekReadsDirectly) {
    // Each byte holds its own index, so a read from a wrong position would show up in the
    // comparison.
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    SndLibMemoryFile f;
    ASSERT_EQ(f.Open(bytes.data(), uint32_t(bytes.size()), false, nullptr), kSndLibOk);
    // Cleared only after Open, which leaves an open memory file without a block buffer that also
    // reports it cannot seek.
    f.m_flags.fetch_and(~uint32_t(kSndLibFileCanSeek));
    uint8_t out[100] = {};
    uint32_t got = 0;
    EXPECT_EQ(f.Read(out, 1, 60, &got), kSndLibOk);
    EXPECT_EQ(got, 60u);
    EXPECT_EQ(f.Read(out + 60, 1, 60, &got), kSndLibErrFileEof);
    EXPECT_EQ(got, 40u);
    EXPECT_EQ(0, std::memcmp(out, bytes.data(), bytes.size()));
    f.Release();
}

TEST(SndLibFileRead, StreamBufferSizesAndSeeksThatCannotBeServed) {
    // No system is started in this test, so it creates the file system lock itself and frees it
    // last, after the file threads have been shut down.
    ASSERT_EQ(SndLibFileSystemLockCreate(), kSndLibOk);
    const std::vector<uint8_t> data = Bytes(20000, 2);
    struct Case {
        uint32_t asked, block, total;
    };
    for (const Case& c : {Case{1000, 2048, 4096}, Case{5000, 4096, 8192}}) {
        ForwardFile f(&data);
        ASSERT_EQ(f.Open("x", 0, false, nullptr), kSndLibOk);
        uint8_t out[100];
        uint32_t n = 0;
        // Reading before the buffer is resized puts the change in the middle of the stream. The
        // device cannot go back, so bytes already taken from it must survive the switch; the next
        // read has to continue at byte 100.
        ASSERT_EQ(f.Read(out, 1, 100, &n), kSndLibOk);
        ASSERT_EQ(f.SetStreamBuffer(c.asked, false), kSndLibOk);
        EXPECT_EQ(f.m_blockSize, c.block);
        // The total covers two blocks: 2 x 2048 = 4096 and 2 x 4096 = 8192.
        EXPECT_EQ(f.m_bufferSize, c.total);
        std::vector<uint8_t> rest(3000);
        ASSERT_EQ(f.Read(rest.data(), 1, 3000, &n), kSndLibOk);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + 100));
        EXPECT_EQ(f.Release(), kSndLibOk);
    }
    ForwardFile f(&data);
    f.m_blockSize = 1000;
    ASSERT_EQ(f.Open("x", 0, false, nullptr), kSndLibOk);
    EXPECT_EQ(f.Seek(1500, 0), kSndLibErrFileCouldNotSeek);  // nothing read yet: below one block only
    std::vector<uint8_t> out(4500);
    uint32_t n = 0;
    ASSERT_EQ(f.Read(out.data(), 1, 4500, &n), kSndLibOk);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    EXPECT_EQ(f.Seek(-1100, 1), kSndLibErrFileCouldNotSeek);  // more than a block back
    // With blocks of 1000, position 4500 lies in the block from 4000 to 5000. Going back 400
    // reaches 4100, still inside that block, while going back 1100 would need 3400, which the
    // device cannot supply again.
    EXPECT_EQ(f.Seek(-400, 1), kSndLibOk);
    ASSERT_EQ(f.Read(out.data(), 1, 400, &n), kSndLibOk);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 400, data.begin() + 4100));
    f.Release();
    EXPECT_EQ(SndLibFileShutDownThreads(), kSndLibOk);
    SndLibFileSystemLockFree();
}

// The plain model: the bytes, the start offset, the key; the file must agree
// with it on every read, seek and tell.
struct Model {
    const std::vector<uint8_t>* data;
    // The position is absolute in the data, not relative to start, while length counts from start.
    // The end is therefore start + length, and what Tell should return is position - start.
    uint32_t start = 0, length = 0, position = 0;
    std::string key;
    // Returns the bytes up to the end and reports the end of file if fewer than count were left.
    // At the exact end a count of 0 still succeeds; beyond the end the read fails and the position
    // stays put.
    SndLibResult Read(uint32_t count, std::vector<uint8_t>* out) {
        out->clear();
        const uint64_t end = uint64_t(start) + length;
        if (position > end)
            return kSndLibErrFileBad;
        SndLibResult r = kSndLibOk;
        uint64_t n = count;
        if (position + n > end) {
            n = end - position;
            r = kSndLibErrFileEof;
        }
        for (uint64_t i = 0; i < n; ++i) {
            // The key index follows the absolute position, so a start offset does not restart the
            // key. With a four-byte key, position 1002 uses key byte 2.
            uint8_t b = (*data)[position + i];
            if (!key.empty())
                b = Descrambled(b, uint8_t(key[(position + i) % key.size()]));
            out->push_back(b);
        }
        position += uint32_t(n);
        return r;
    }
    // The sum is taken in 64 bits, so a negative offset cannot wrap before the result is clamped.
    void Seek(int64_t offset, int origin) {
        const int64_t base = origin == 0 ? start : origin == 1 ? position : int64_t(start) + length;
        // The lower bound is 0, not start. With a start of 1000, seeking -600 from the start lands
        // on 400, in front of the offset.
        position = uint32_t(std::clamp<int64_t>(base + offset, 0, int64_t(start) + length));
    }
};

TEST(SndLibFileRead, RandomSequencesAgreeWithThePlainModel) {
    ASSERT_EQ(SndLibFileSystemLockCreate(), kSndLibOk);
    const std::vector<uint8_t> data = Bytes(30000, 3);
    TempFile disk(data);
    const uint32_t before = InUse();
    // Three devices (memory, disk, forward-only) times eight variants give 24 runs. The bits of
    // variant select a start offset, a key and a double buffer; 5, for example, means offset and
    // double buffer without a key.
    for (int kind = 0; kind < 3; ++kind)
        for (int variant = 0; variant < 8; ++variant) {
            const bool offset = variant & 1, keyed = variant & 2, twin = variant & 4;
            SCOPED_TRACE(testing::Message() << "kind " << kind << " variant " << variant);
            SndLibFile* f = nullptr;
            if (kind == 0)
                f = SndLibNew<SndLibMemoryFile>(__FILE__, __LINE__);
            else if (kind == 1)
                f = SndLibNew<SndLibDiskFile>(__FILE__, __LINE__);
            else
                f = SndLibNew<ForwardFile>(__FILE__, __LINE__, &data);
            // Small blocks make the random reads cross many block boundaries. The size is set
            // before Open, and the single-buffer seek check below relies on this same 512.
            if (kind != 0)
                f->m_blockSize = 512;
            const void* name = kind == 0 ? static_cast<const void*>(data.data()) : disk.path.c_str();
            Model m{&data, 0, 0, 0, {}};
            m.key = keyed ? "k3y!" : "";
            ASSERT_EQ(f->Open(name, kind == 0 ? uint32_t(data.size()) : 0, false, keyed ? m.key.c_str() : nullptr),
                      kSndLibOk);
            m.length = uint32_t(data.size());
            // A device that cannot seek gets its double buffer before it
            // has read past its first block, as a stream does.
            if (twin && kind == 2) {
                ASSERT_EQ(f->SetStreamBuffer(1500, true), kSndLibOk);
            }
            if (offset) {
                ASSERT_EQ(f->SetStartOffset(1000), kSndLibOk);
                if (kind == 2) {
                    // It cannot seek that far ahead: it reads its way there.
                    std::vector<uint8_t> skip(1000);
                    uint32_t n = 0;
                    ASSERT_EQ(f->Read(skip.data(), 1, 1000, &n), kSndLibOk);
                } else {
                    // Setting the start offset does not itself put the file there; seeking to 0
                    // from the start does, which is position 1000 in the model.
                    ASSERT_EQ(f->Seek(0, 0), kSndLibOk);
                }
                m.start = 1000;
                m.length = uint32_t(data.size()) - 1000;
                m.position = 1000;
            }
            if (twin && kind != 2) {
                ASSERT_EQ(f->SetStreamBuffer(1500, true), kSndLibOk);
            }
            // Each combination has its own seed, from 0 to 207, so the kind and variant in the
            // trace are enough to replay a failing sequence.
            std::mt19937 rng(uint32_t(kind * 100 + variant));
            std::vector<uint8_t> want, got(8000);
            for (int step = 0; step < 300; ++step) {
                // Of the ten values, 0 to 5 read, 6 to 8 seek and 9 asks for the position.
                const uint32_t op = rng() % 10;
                if (op < 6) {
                    // About a third of the reads may run to 4999 bytes and span several blocks;
                    // the others stay below 700. A count of 0 can occur in both.
                    const uint32_t count = rng() % 3 == 0 ? rng() % 5000 : rng() % 700;
                    uint32_t n = 0;
                    const SndLibResult fr = f->Read(got.data(), 1, count, &n);
                    const SndLibResult mr = m.Read(count, &want);
                    ASSERT_EQ(fr, mr) << "step " << step;
                    ASSERT_EQ(n, want.size()) << "step " << step;
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "step " << step;
                } else if (op < 9) {
                    // A device that cannot seek is sought only where its
                    // buffer serves: a little way back or ahead.
                    const int origin = kind == 2 ? 1 : int(rng() % 3);
                    // With a double buffer it may seek anywhere, but only the
                    // bytes ahead are sure to be there.
                    const int32_t offset = kind != 2 ? int32_t(rng() % 40000) - 5000
                                           : twin    ? int32_t(rng() % 100)
                                                     : int32_t(rng() % 200) - 100;
                    // This is the expected result of the seek and hides the byte vector of the
                    // same name until the branch ends.
                    SndLibResult want = kSndLibOk;
                    if (kind == 2 && !twin) {
                        // Single buffer: only from a block behind what is buffered to a block ahead.
                        const int64_t target = int64_t(m.position) + offset, e = f->m_bufferedEnd, b = 512;
                        // With 1024 bytes buffered, targets from 512 to 1535 can be served and
                        // others must be refused. Until a first block has been read the rule is
                        // not applied.
                        if (e >= b && (target < e - b || target >= e + b))
                            want = kSndLibErrFileCouldNotSeek;
                    }
                    ASSERT_EQ(f->Seek(offset, origin), want) << "step " << step;
                    // A refused seek must leave the file where it was, so the model stays put too
                    // and the following steps check that both still agree.
                    if (want == kSndLibOk)
                        m.Seek(offset, origin);
                } else {
                    uint32_t at = 0;
                    ASSERT_EQ(f->Tell(&at), kSndLibOk);
                    // Both sides are unsigned, so a position in front of the start offset wraps:
                    // 400 with a start of 1000 gives 4294966696, and the file must report the
                    // same.
                    ASSERT_EQ(at, m.position - m.start) << "step " << step;
                }
            }
            SndLibFileFree(f);
        }
    // The threads end before memory is compared, so that nothing they hold is counted as still in
    // use.
    EXPECT_EQ(SndLibFileShutDownThreads(), kSndLibOk);
    EXPECT_EQ(InUse(), before);
    SndLibFileSystemLockFree();
}

TEST(SndLibFileThreads, DoubleBufferFedByTheSharedThread) {
    const std::vector<uint8_t> data = Bytes(5 * 1024 * 1024, 4);
    TempFile disk(data);
    // Two systems are needed to show that the file thread belongs to no single one: it must
    // outlast the first release and end with the second.
    sndlibtest::TestSystem first, second;
    ASSERT_EQ(first.Init(), kSndLibOk);
    ASSERT_EQ(second.Init(), kSndLibOk);
    SndLibDiskFile f;
    ASSERT_EQ(f.Open(disk.path.c_str(), 0, false, nullptr), kSndLibOk);
    ASSERT_EQ(f.SetStreamBuffer(16384, false), kSndLibOk);
    SndLibDiskFile other;
    ASSERT_EQ(other.Open(disk.path.c_str(), 0, false, nullptr), kSndLibOk);
    ASSERT_EQ(other.SetStreamBuffer(16384, false), kSndLibOk);
    EXPECT_EQ(SndLibFileThreadCount(), 1);  // both share it
    // The system may cut thread names short.
    auto fileThreads = [] {
        const auto names = sndlibtest::EngineThreads();
        // Only the beginning of each name is matched, so a shortened thread name still counts.
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.rfind("SndLib file", 0) == 0; });
    };
    EXPECT_EQ(fileThreads(), 1);

    std::vector<uint8_t> got(data.size());
    size_t at = 0;
    uint32_t piece = 1;
    while (at < data.size()) {
        // Gives a fixed series of uneven sizes between 1 and 9973: 8, 57, 400, 2801, 9635 and so
        // on. Reads thus start and end at shifting places within the buffers.
        piece = piece * 7 % 9973 + 1;
        uint32_t n = 0;
        const SndLibResult r = f.Read(got.data() + at, 1, uint32_t(std::min<size_t>(piece, data.size() - at)), &n);
        ASSERT_TRUE(r == kSndLibOk || r == kSndLibErrFileEof) << r;
        // Without this check a read that delivers nothing would leave the loop running forever.
        ASSERT_GT(n, 0u);
        at += n;
    }
    EXPECT_TRUE(got == data);
    // Released while the thread may be filling: the release waits for it.
    EXPECT_EQ(other.Release(), kSndLibOk);
    EXPECT_EQ(f.Release(), kSndLibOk);

    ASSERT_EQ(first.Release(), kSndLibOk);
    EXPECT_EQ(SndLibFileThreadCount(), 1);  // the other system still lives
    ASSERT_EQ(second.Release(), kSndLibOk);
    EXPECT_EQ(SndLibFileThreadCount(), 0);
    EXPECT_EQ(fileThreads(), 0);
}

TEST(SndLibTags, AddGetMergeAndTerminators) {
    const uint32_t before = InUse();
    SndLibTagList* list = SndLibTagListCreate();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Add(2, "TITLE", "one", 3, kSndLibTagText, false), kSndLibOk);
    // With the last argument false, a second tag of the same name is added beside the first; with
    // true, as for ALBUM below, the existing tag gets the new data and the count does not grow.
    ASSERT_EQ(list->Add(2, "TITLE", "two", 3, kSndLibTagText, false), kSndLibOk);
    int32_t count = 0, updated = 0;
    list->Count(&count, &updated);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(updated, 2);
    ASSERT_EQ(list->Add(2, "ALBUM", "x", 1, kSndLibTagText, true), kSndLibOk);
    ASSERT_EQ(list->Add(2, "ALBUM", "hello", 5, kSndLibTagText, true), kSndLibOk);
    list->Count(&count, nullptr);
    EXPECT_EQ(count, 3);

    SndLibTagInfo info = {};
    ASSERT_EQ(list->Get("ALBUM", 0, &info), kSndLibOk);
    EXPECT_EQ(info.length, 6u);  // 5 bytes and the terminator
    EXPECT_STREQ(static_cast<const char*>(info.data), "hello");
    ASSERT_EQ(list->Get("TITLE", 1, &info), kSndLibOk);
    EXPECT_STREQ(static_cast<const char*>(info.data), "two");
    // A null name matches any tag, so the index runs over the whole list in order of insertion:
    // TITLE, TITLE, ALBUM.
    ASSERT_EQ(list->Get(nullptr, 0, &info), kSndLibOk);
    EXPECT_STREQ(info.name, "TITLE");
    EXPECT_EQ(list->Get(nullptr, 3, &info), kSndLibErrTagNotFound);
    // Every tag has now been read: index -1 finds nothing until one changes.
    EXPECT_EQ(list->Get(nullptr, -1, &info), kSndLibErrTagNotFound);
    ASSERT_EQ(list->Add(2, "ALBUM", "stream title", 12, kSndLibTagText, true), kSndLibOk);
    // Index -1 finds a tag changed since it was last read. The result still says updated, but
    // reading it clears the mark, so the same call then finds nothing.
    ASSERT_EQ(list->Get(nullptr, -1, &info), kSndLibOk);
    EXPECT_EQ(info.updated, 1);
    // A renewed text tag stays terminated.
    EXPECT_EQ(info.length, 13u);
    EXPECT_STREQ(static_cast<const char*>(info.data), "stream title");
    EXPECT_EQ(list->Get(nullptr, -1, &info), kSndLibErrTagNotFound);

    // UTF-16 text gets two zero bytes.
    SndLibTag* wide = SndLibTagCreate();
    // Lengths are in bytes: two UTF-16 units take 4, and the two-byte terminator makes 6.
    ASSERT_EQ(wide->Init(2, "WIDE", u"ab", 4, kSndLibTagUtf16), kSndLibOk);
    EXPECT_EQ(wide->length, 6u);
    ASSERT_EQ(wide->SetData(u"abc", 6), kSndLibOk);
    EXPECT_EQ(wide->length, 8u);
    EXPECT_EQ(static_cast<const char16_t*>(wide->data)[3], u'\0');
    // UTF-8 text is terminated like 8-bit text.
    SndLibTag* utf8 = SndLibTagCreate();
    ASSERT_EQ(utf8->Init(2, "TPE1", "Artist", 6, kSndLibTagUtf8), kSndLibOk);
    EXPECT_EQ(utf8->length, 7u);
    EXPECT_EQ(static_cast<const char*>(utf8->data)[6], '\0');
    SndLibTagFree(utf8);
    // Merge: a unique moved tag gives its data to the existing one.
    SndLibTagList* other = SndLibTagListCreate();
    // The list takes over the tag, so wide is not freed here, unlike utf8, which was in no list.
    ASSERT_EQ(other->Append(wide), kSndLibOk);
    ASSERT_EQ(other->Add(2, "ALBUM", "merged", 6, kSndLibTagText, true), kSndLibOk);
    ASSERT_EQ(list->Merge(other), kSndLibOk);
    EXPECT_TRUE(other->head.Empty());
    list->Count(&count, nullptr);
    // Three tags plus WIDE make four; the merged ALBUM replaces data and adds no entry.
    EXPECT_EQ(count, 4);
    ASSERT_EQ(list->Get("ALBUM", 0, &info), kSndLibOk);
    EXPECT_STREQ(static_cast<const char*>(info.data), "merged");
    EXPECT_EQ(info.length, 7u);
    SndLibTagListFree(other);
    SndLibTagListFree(list);
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibFileUtf16, HelpersCompareWithoutCaseOfAsciiLetters) {
    EXPECT_EQ(SndLibUtf16Length(u"abc"), 3u);
    // Only the first 7 units are compared, so the differing last letters do not count.
    EXPECT_EQ(SndLibUtf16CompareNoCase(u"HTTP://x", u"http://y", 7), 0);
    EXPECT_LT(SndLibUtf16CompareNoCase(u"abc", u"abd", 3), 0);
    // These two letters differ by 0x20, just as ASCII cases do, so folding by that bit alone would
    // wrongly make them equal.
    EXPECT_NE(SndLibUtf16CompareNoCase(u"\u00C4", u"\u00E4", 1), 0);  // only A to Z
    // The limit of 5 exceeds both strings; the comparison is settled where the shorter one ends,
    // and the longer one is greater.
    EXPECT_GT(SndLibUtf16CompareNoCase(u"ab", u"a", 5), 0);
}

}  // namespace
}  // namespace SndLibFileTest
