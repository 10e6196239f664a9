/*
 * Tests the archive back end directly: how streams are stored and read back, how damage is found
 * and repaired, what open streams see when files change under them, which opens exclude each
 * other, and how one archive is merged into another. Put and Get wrap the write, open, lock,
 * unlock and release sequence, while Raw returns the stored bytes instead of the decoded ones.
 * Commits run on worker threads, so tests settle an archive before relying on its file or its
 * generation, and Close waits until the file is really closed. Several tests then reopen the file,
 * so that what they read comes from disk and not from memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Archive/ExeFile.h"
#include "Base/compress/CmpIo.h"
#include "Base/os/OsStr.h"
#include "tests/Archive/ExeFileTestKit.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The generator is seeded and its sequence is fixed by the standard, so a failing case repeats
// with the same bytes. Such data does not compress, which is how tests obtain streams stored raw.
std::string Random(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng());
    return s;
}

// The opposite of Random: a 44-character sentence repeated and cut to n, so it compresses well.
// Text(100) appends it three times, 132 characters, and keeps the first 100.
std::string Text(size_t n) {
    std::string s;
    while (s.size() < n)
        s += "the quick brown fox jumps over the lazy dog ";
    s.resize(n);
    return s;
}

class ExeFileTest : public ::testing::Test {
protected:
    void SetUp() override { OsTestInit(); }

    std::u16string Path(const char* name) const { return OsUtf8ToWide(dir.Path() + "/" + name); }
    std::string PathA(const char* name) const { return dir.Path() + "/" + name; }

    ExeFileArchive* Open(const char* name, u32 flags = EXE_FILE_OPEN_WRITE, u32* error = nullptr) {
        // Starts at zero, so a nonzero code seen by a test was set by this open and not left from
        // an earlier one.
        u32 err = 0;
        ExeFileArchive* v = ExeFileArchiveOpen(Path(name).c_str(), flags, &err, nullptr);
        if (error)
            *error = err;
        return v;
    }

    // Commits run on the workers; bounded generously for loaded machines.
    static void Settle(ExeFileArchive* v) {
        for (int i = 0; i < 30000 && !ExeFileArchiveIsIdle(v); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // An ASSERT inside a helper ends only the helper; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(ExeFileArchiveIsIdle(v));
    }

    // Releases and waits until the file is closed: the volume outlives its
    // requests and the OS file its queued work.
    void Close(ExeFileArchive* v, const char* name) {
        Settle(v);
        ExeFileArchiveRelease(v);
        EXPECT_TRUE(WaitFileClosed(PathA(name))) << name << " still open";
    }

    // The token is released at once, without waiting for the commit. Reads through the same
    // archive must find the data anyway; reading the file itself needs Settle or Close first.
    static void Put(ExeFileArchive* v, u32 id, u32 stream, const std::string& data, u32 flags = 0) {
        u32 token = 0;
        ExeFileStreamWrite(v, id, stream, data.data(), u32(data.size()), flags, &token);
        ExeFileStreamRelease(v, id, stream, &token);
    }

    static std::string Get(ExeFileArchive* v, u32 id, u32 stream) {
        u32 token = 0;
        // A missing stream gets a text of its own, so that tests can tell it from one that is
        // present but empty.
        if (!ExeFileStreamOpen(v, id, stream, EXE_FILE_OPEN_READ, &token))
            return "<missing>";
        u32 size = 0;
        auto* p = static_cast<const char*>(ExeFileStreamLock(v, id, stream, &size));
        std::string out(p, size);
        // Content is followed by two zero bytes that the size does not count, so it can be read as
        // a terminated string of 8-bit or 16-bit characters. Checking it here covers every stream
        // the tests read through Get.
        EXPECT_EQ(p[size], 0);
        EXPECT_EQ(p[size + 1], 0);
        ExeFileUnlock(p);
        ExeFileStreamRelease(v, id, stream, &token);
        return out;
    }

    // Returns the bytes as they lie in the archive, with the trailer included in the size; the
    // trailer's own length comes back separately.
    static std::string Raw(ExeFileArchive* v, u32 id, u32 stream, u32* trailer) {
        u32 token = 0;
        EXPECT_TRUE(ExeFileStreamOpen(v, id, stream, EXE_FILE_OPEN_READ, &token));
        u32 size = 0;
        auto* p = static_cast<const char*>(ExeFileStreamLockRaw(v, id, stream, &size, trailer));
        std::string out(p, size);
        ExeFileUnlock(p);
        ExeFileStreamRelease(v, id, stream, &token);
        return out;
    }

    // Keeps the file for the format checker.
    void Dump(const char* name, const char* as) const {
        // Does nothing unless the variable names a folder. Callers close the archive first, so the
        // copy is complete.
        if (const char* d = std::getenv("TL_ARCHIVE_DUMP_DIR"))
            std::filesystem::copy_file(PathA(name), std::string(d) + "/" + as + ".arc",
                                       std::filesystem::copy_options::overwrite_existing);
    }

    OsTempDir dir;
};

TEST_F(ExeFileTest, StoredFormsAndRoundTrip) {
    const std::string text = Text(100);
    u32 packed = 0;
    std::vector<u8> tmp(text.size());
    CmpCompress(tmp.data(), &packed, text.data(), u32(text.size()), nullptr, 0, 0);
    // Compression has to pay even with the 8 trailer bytes added, or the first case would expect a
    // form the archive has no reason to choose.
    ASSERT_LT(packed + 8, text.size());

    // A storedSize of 0 means that the size is not checked, as for the stream of several blocks,
    // whose packed size the test does not work out.
    struct Case {
        u32 id;
        std::string data;
        u32 flags;
        u32 storedSize;
        u32 trailer;
    } cases[] = {
        {1, text, 0, packed + 8, 8},                               // compressed with its trailer
        {2, Random(300, 7), 0, 300, 0},                            // does not compress: raw
        {3, text, EXE_FILE_STORE_AS_GIVEN, u32(text.size()), 0},   // stored as given
        {4, "", 0, 0, 0},
        {5, Text(200000), 0, 0, 8},                                // larger than one block
    };
    ExeFileArchive* v = Open("a.arc");
    ASSERT_NE(v, nullptr);
    for (auto& c : cases)
        Put(v, c.id, 0, c.data, c.flags);
    // Read once while the archive is still open, then again below after a reopen, when the content
    // has to be decoded from the file.
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Get(v, c.id, 0), c.data);
    }
    Close(v, "a.arc");

    v = Open("a.arc", EXE_FILE_OPEN_READ);
    ASSERT_NE(v, nullptr);
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        // An empty stream has no bytes to compare, so only its presence is checked: it must not
        // vanish across a reopen.
        if (c.data.empty()) {
            EXPECT_TRUE(ExeFileHasStream(v, c.id, 0));
            continue;
        }
        // A value no case expects, so a call that leaves it unset is noticed.
        u32 trailer = 99;
        std::string raw = Raw(v, c.id, 0, &trailer);
        EXPECT_EQ(trailer, c.trailer);
        if (c.storedSize) {
            EXPECT_EQ(raw.size(), c.storedSize);
        }
        if (trailer) {
            // The trailer is one 8-byte record: its length as 16 bits, its type 0x8001 as 16 bits,
            // then the full size as 32 bits, low bytes first. For the 100-byte text it reads 08 00
            // 01 80 64 00 00 00.
            const u8 head[4] = {8, 0, 0x01, 0x80};
            EXPECT_EQ(raw.compare(raw.size() - 8, 4, reinterpret_cast<const char*>(head), 4), 0);
            u32 full = 0;
            std::memcpy(&full, raw.data() + raw.size() - 4, 4);
            EXPECT_EQ(full, c.data.size());
        }
        EXPECT_EQ(Get(v, c.id, 0), c.data);
    }
    Close(v, "a.arc");
    Dump("a.arc", "streams");
}

TEST_F(ExeFileTest, TrailerRecords) {
    const std::string text = Text(400);
    std::vector<u8> packed(text.size());
    u32 n = 0;
    CmpCompress(packed.data(), &n, text.data(), u32(text.size()), nullptr, 0, 0);
    ASSERT_LT(n, text.size());
    // Builds one record: length, type and, if there is room, a 32-bit value; other bytes stay
    // zero. Rec(8, 0x8001, 400) gives 08 00 01 80 90 01 00 00, while a length of 4 gives a bare
    // header. The type's top bit matters: an unknown 0x0002 is skipped, an unknown 0x8002 makes
    // the stream unreadable.
    auto Rec = [](u16 len, u16 type, u32 value) {
        std::string r(len, '\0');
        std::memcpy(&r[0], &len, 2);
        std::memcpy(&r[2], &type, 2);
        if (len >= 8)
            std::memcpy(&r[4], &value, 4);
        return r;
    };
    const std::string image(reinterpret_cast<char*>(packed.data()), n);
    const u32 size = u32(text.size());
    struct Case {
        const char* what;
        std::string trailer;
        bool ok;
    } cases[] = {
        {"skipped record first", Rec(6, 0x0002, 0) + Rec(8, 0x8001, size), true},
        {"unknown flagged type", Rec(8, 0x8001, size) + Rec(4, 0x8002, 0), false},
        {"size record too long", Rec(12, 0x8001, size), false},
        {"record past the end", Rec(8, 0x8001, size).substr(0, 6) + std::string("\x09\x00", 2), false},
        {"record length below 4", Rec(8, 0x8001, size) + std::string("\x02\x00\x00\x00", 4), false},
        {"size record zero: content is the image", Rec(8, 0x8001, 0), true},
    };
    ExeFileArchive* v = Open("t.arc");
    ASSERT_NE(v, nullptr);
    u32 id = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stored = image + c.trailer;
        u32 token = 0;
        // The trailer is part of the stored size and its length is passed as well, which tells the
        // reader where the packed image ends. For the first case that is 6 + 8 = 14 bytes from the
        // end.
        ExeFileStreamWriteRaw(v, id, 0, stored.data(), u32(stored.size()), u32(c.trailer.size()),
                              &token);
        ExeFileStreamRelease(v, id, 0, &token);
        std::string got = Get(v, id, 0);
        // Three outcomes: a refused trailer reads as empty, a full size of zero hands back the
        // packed image undecoded, and the rest decode to the text.
        EXPECT_EQ(got, !c.ok ? "" : c.trailer == Rec(8, 0x8001, 0) ? image : text);
        ++id;
    }
    Close(v, "t.arc");
}

// The flags are the 32-bit word at byte 28 of the file; bit 1 is the mark that the archive needs
// repair.
u32 HeaderFlags(const std::string& file) {
    u32 flags = 0;
    std::memcpy(&flags, file.data() + 28, 4);
    return flags;
}

TEST_F(ExeFileTest, BitFlipEmptiesTheStreamAndMarksForRepair) {
    ExeFileArchive* v = Open("c.arc");
    ASSERT_NE(v, nullptr);
    // Random bytes are stored raw, so byte 100 of the stored stream is plain content and changing
    // it cannot upset a decoder instead of the check.
    const std::string data = Random(5000, 3);
    Put(v, 9, 0, data);
    Put(v, 10, 0, "intact");
    TArray<ArchiveEnumRecord> list;
    ExeFileEnumerate(v, &list);
    u64 offset = 0;
    for (u32 i = 0; i < list.Count(); ++i)
        if (list[i].lowestId == 9)
            offset = list[i].offset;
    Close(v, "c.arc");
    // Zero means that file 9 was not found in the list; the flip below would then hit the start of
    // the archive instead of a stream.
    ASSERT_NE(offset, 0u);

    std::string file = ReadAll(PathA("c.arc"));
    // Flips a single bit, the smallest damage there is.
    file[offset + 100] ^= 0x10;
    WriteAll(PathA("c.arc"), file);

    // Read-only: empty, but the file is left alone.
    v = Open("c.arc", EXE_FILE_OPEN_SHARED_RO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Get(v, 9, 0), "");
    Close(v, "c.arc");
    // The file must be the same byte for byte: a shared read-only open notices the damage but
    // writes no mark.
    EXPECT_EQ(ReadAll(PathA("c.arc")), file);

    v = Open("c.arc");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Get(v, 9, 0), "");
    EXPECT_EQ(Get(v, 10, 0), "intact");
    Close(v, "c.arc");
    // This open could write, so reading the damaged stream has left the repair mark in the header
    // once the archive is closed.
    EXPECT_NE(HeaderFlags(ReadAll(PathA("c.arc"))) & 2u, 0u);

    v = Open("c.arc");  // repairs
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Get(v, 10, 0), "intact");
    // Repair does not bring the old bytes back; whether the stream is now missing or empty is left
    // open. Its neighbour must survive untouched.
    EXPECT_NE(Get(v, 9, 0), data);
    Close(v, "c.arc");
    EXPECT_EQ(HeaderFlags(ReadAll(PathA("c.arc"))) & 2u, 0u);
    Dump("c.arc", "repaired-stream");
}

TEST_F(ExeFileTest, OpensShareOneLoadAndMissingStreams) {
    ExeFileArchive* v = Open("s.arc");
    ASSERT_NE(v, nullptr);
    Put(v, 4, 1, Text(70000));
    Close(v, "s.arc");
    // Reopened so that the two opens below share a load from the file and not the data of the
    // write just made.
    v = Open("s.arc");
    ASSERT_NE(v, nullptr);
    u32 t1 = 0, t2 = 0, t3 = 0;
    ASSERT_TRUE(ExeFileStreamOpen(v, 4, 1, EXE_FILE_OPEN_READ, &t1));
    ASSERT_TRUE(ExeFileStreamOpen(v, 4, 1, EXE_FILE_OPEN_READ, &t2));
    u32 s1 = 0, s2 = 0;
    const void* p1 = ExeFileStreamLock(v, 4, 1, &s1);
    const void* p2 = ExeFileStreamLock(v, 4, 1, &s2);
    EXPECT_EQ(p1, p2);  // one object, one decoded block
    EXPECT_EQ(s1, 70000u);
    ExeFileUnlock(p1);
    ExeFileUnlock(p2);
    ExeFileStreamRelease(v, 4, 1, &t1);
    ExeFileStreamRelease(v, 4, 1, &t2);
    // A release sets the caller's token back to zero; the OR is zero only if both were.
    EXPECT_EQ(t1 | t2, 0u);

    // A missing stream: read alone fails, read|write succeeds without a token.
    EXPECT_FALSE(ExeFileStreamOpen(v, 4, 2, EXE_FILE_OPEN_READ, &t3));
    EXPECT_TRUE(ExeFileStreamOpen(v, 4, 2, EXE_FILE_OPEN_READ | EXE_FILE_OPEN_WRITE, &t3));
    EXPECT_EQ(t3, 0u);
    // With no flags the call only answers whether the stream exists, and a missing one gives
    // false.
    EXPECT_TRUE(ExeFileStreamOpen(v, 4, 1, 0, &t3));
    EXPECT_FALSE(ExeFileStreamOpen(v, 4, 2, 0, &t3));
    Close(v, "s.arc");
}

TEST_F(ExeFileTest, DeletedOrRealiasedWhileOpenReadsEmpty) {
    ExeFileArchive* v = Open("d.arc");
    ASSERT_NE(v, nullptr);
    Put(v, 1, 0, "one");
    Put(v, 2, 0, "two");
    u32 ta = 0, tb = 0;
    ASSERT_TRUE(ExeFileStreamOpen(v, 1, 0, EXE_FILE_OPEN_READ, &ta));
    ASSERT_TRUE(ExeFileStreamOpen(v, 2, 0, EXE_FILE_OPEN_READ, &tb));
    EXPECT_TRUE(ExeFileDelete(v, 1));
    // Aliasing needs an existing file under the last id, so this fails and leaves file 2 as it
    // was.
    EXPECT_TRUE(ExeFileAlias(v, 2, 3) == false);  // nothing under 3
    Put(v, 5, 0, "five");
    // Id 2 has to be freed before it can be given to another file. The stream opened through tb
    // belonged to the old file 2.
    EXPECT_TRUE(ExeFileDelete(v, 2));
    EXPECT_TRUE(ExeFileAlias(v, 2, 5));  // 2 now names another file
    for (u32 id : {1u, 2u}) {
        EXPECT_TRUE(ExeFileStreamIsReady(v, id, 0));
        // Starts nonzero, so that the zero checked below must come from the lock.
        u32 size = 9;
        const void* p = ExeFileStreamLock(v, id, 0, &size);
        EXPECT_EQ(size, 0u);
        ExeFileUnlock(p);
    }
    ExeFileStreamRelease(v, 1, 0, &ta);
    ExeFileStreamRelease(v, 2, 0, &tb);
    // With the old open released, a new one follows the alias to the content of file 5.
    EXPECT_EQ(Get(v, 2, 0), "five");
    Close(v, "d.arc");
}

// Large reads land in blocks freed by earlier ones: each read must hand back
// only its own bytes, end in its two zero bytes and leave locked content alone.
TEST_F(ExeFileTest, LargeReadsInReusedBlocksHoldOnlyTheirOwnBytes) {
    // The sizes are chosen so that a freed block can serve a later read. After 3 MiB, the 2.5 MiB
    // stream leaves 524288 old bytes behind its end, which would show at once in the two zero
    // bytes Get checks.
    const u32 MiB = 1u << 20;
    struct Case {
        u32 id;
        std::string data;
        u32 flags;
    } cases[] = {
        {1, Random(3 * MiB, 1), EXE_FILE_STORE_AS_GIVEN},
        {2, Random(2 * MiB + MiB / 2, 2), EXE_FILE_STORE_AS_GIVEN},  // shorter: the old tail stays behind
        {3, Text(3 * MiB - 7), 0},                                  // decoded into a reused block
        {4, Random(MiB + 5, 4), 0},
        {5, Random(3 * MiB, 5), EXE_FILE_STORE_AS_GIVEN},
    };
    ExeFileArchive* v = Open("big.arc");
    ASSERT_NE(v, nullptr);
    for (auto& c : cases)
        Put(v, c.id, 0, c.data, c.flags);
    // In the second round blocks from all five streams have been freed already, so even the first
    // read may get a used one.
    for (int round = 0; round < 2; ++round) {
        for (auto& c : cases) {
            SCOPED_TRACE(c.id);
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of content on a
            // failure.
            EXPECT_TRUE(Get(v, c.id, 0) == c.data);
        }
    }

    // Content held locked is not handed to the next read.
    u32 token = 0;
    ASSERT_TRUE(ExeFileStreamOpen(v, 1, 0, EXE_FILE_OPEN_READ, &token));
    u32 size = 0;
    auto* held = static_cast<const char*>(ExeFileStreamLock(v, 1, 0, &size));
    // The token goes back while the lock is still held: from here the lock alone must keep the
    // content alive.
    ExeFileStreamRelease(v, 1, 0, &token);
    // Same size as the held content, so its block would be a perfect fit if it were wrongly
    // counted as free.
    EXPECT_TRUE(Get(v, 5, 0) == cases[4].data);
    Put(v, 6, 0, cases[1].data, EXE_FILE_STORE_AS_GIVEN);  // a write's block may be a spare too
    EXPECT_TRUE(Get(v, 6, 0) == cases[1].data);
    // Looked at only after another read and a write have asked for large blocks; any reuse of the
    // held one would show here.
    EXPECT_TRUE(std::string(held, size) == cases[0].data);
    ExeFileUnlock(held);
    EXPECT_TRUE(Get(v, 2, 0) == cases[1].data);
    Close(v, "big.arc");
}

TEST_F(ExeFileTest, OpenConflicts) {
    FileLayer* layer = ExeFileLayerGet();
    u32 err = 0;
    ExeFileArchive* v = Open("x.arc");
    ASSERT_NE(v, nullptr);
    // A path open as an archive is closed to the plain-file side, both for opening and for
    // deleting.
    EXPECT_EQ(layer->DiskOpen(Path("x.arc").c_str(), FILE_READ, &err), nullptr);
    EXPECT_EQ(err, FILE_ERR_IN_USE);
    err = 0;
    EXPECT_FALSE(layer->DiskDelete(Path("x.arc").c_str(), &err));
    EXPECT_EQ(err, FILE_ERR_IN_USE);
    ExeFileArchive* again = Open("x.arc", EXE_FILE_OPEN_WRITE, &err);
    EXPECT_EQ(again, v);  // shared
    // The second open added a user to the same volume, so it needs a release of its own; Close
    // gives back the first one.
    ExeFileArchiveRelease(again);
    Close(v, "x.arc");

    WriteAll(PathA("plain.txt"), "hello");
    FileDiskVolume* d = layer->DiskOpen(Path("plain.txt").c_str(), FILE_READ, &err);
    ASSERT_NE(d, nullptr);
    // The same rule the other way round: a file open as a plain file cannot be opened as an
    // archive, and the refusal must leave the first user's content readable.
    EXPECT_EQ(Open("plain.txt", EXE_FILE_OPEN_READ, &err), nullptr);
    EXPECT_EQ(err, FILE_ERR_IN_USE);
    u32 size = 0;
    const void* p = layer->DiskLock(d, &size);
    EXPECT_EQ(std::string(static_cast<const char*>(p), size), "hello");
    layer->Unlock(p);
    layer->DiskRelease(d);

    // Exact paths: names differing in case are different files here.
    ExeFileArchive* lower = Open("case.arc");
    ExeFileArchive* upper = Open("CASE.arc");
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(lower, upper);
    Close(lower, "case.arc");
    Close(upper, "CASE.arc");

    // Shared read-only first: a writable open then gets the back end's code.
    ExeFileArchive* ro = Open("case.arc", EXE_FILE_OPEN_SHARED_RO);
    ASSERT_NE(ro, nullptr);
    // Sharing works only between compatible opens; the test asks for some nonzero code without
    // fixing which one.
    EXPECT_EQ(Open("case.arc", EXE_FILE_OPEN_WRITE, &err), nullptr);
    EXPECT_NE(err, 0u);
    Close(ro, "case.arc");

    EXPECT_EQ(Open("missing.arc", EXE_FILE_OPEN_READ, &err), nullptr);
    EXPECT_EQ(err, FILE_ERR_NOT_FOUND);
    WriteAll(PathA("junk.arc"), "not an archive at all, not even close");
    EXPECT_EQ(Open("junk.arc", EXE_FILE_OPEN_READ, &err), nullptr);
    // A file that is there but is no archive gets another code than a missing one, so callers can
    // tell the two apart.
    EXPECT_EQ(err, FILE_ERR_ARCHIVE);
}

}  // namespace

namespace {

struct MergeWatch {
    ExeFileArchive* dest;
    std::vector<u64> done;
    u64 total = 0;
    bool fileVisibleEarly = false;
    // Zero lets the merge run to its end; n makes the nth progress call stop it.
    u32 cancelAt = 0;
};

// Called after each copied stream with the bytes copied so far and the total. Returning 0 cancels,
// so with cancelAt 1 the merge ends after its first copy.
u32 MergeProgress(void* ctx, u64 done, u64 total) {
    auto* w = static_cast<MergeWatch*>(ctx);
    w->done.push_back(done);
    w->total = total;
    // File 7 has two streams to copy: after the first it must not be visible yet.
    if (w->done.size() == 1 && (ExeFileHasStream(w->dest, 7, 0) || ExeFileHasStream(w->dest, 7, 1)))
        w->fileVisibleEarly = true;
    return w->cancelAt && w->done.size() == w->cancelAt ? 0 : 1;
}

TEST_F(ExeFileTest, MergeCopiesMissingStreamsAsStoredWithOneCommit) {
    ExeFileArchive* src = Open("src.arc");
    ASSERT_NE(src, nullptr);
    Put(src, 7, 1, Text(3000));  // stored first: lower offset than stream 0
    Put(src, 7, 0, Random(500, 1));
    // File 7 now answers to the ids 5 to 7, and the merge has to carry that range over along with
    // the streams.
    ASSERT_TRUE(ExeFileAlias(src, 5, 7));
    Put(src, 20, 0, "source b0");
    Put(src, 20, 1, Text(900));
    Put(src, 30, 0, "source c");
    // Settled before the streams are listed, so that the list describes committed data.
    Settle(src);

    ExeFileArchive* dst = Open("dst.arc");
    ASSERT_NE(dst, nullptr);
    // Streams 20/0 and 30/0 exist on both sides with different content, to show that the
    // destination's version wins. That leaves three to copy: 7/0, 7/1 and 20/1.
    Put(dst, 20, 0, "dest b0");
    Put(dst, 30, 0, "dest c");
    Put(dst, 40, 0, "dest only");
    Settle(dst);
    // Read after the destination has settled; a commit still pending from the writes above would
    // otherwise be counted as the merge's own.
    const u32 gen = ExeFileArchiveGeneration(dst);

    TArray<ArchiveEnumRecord> list;
    ExeFileEnumerate(src, &list);
    MergeWatch w{dst, {}, 0, false, 0};
    bool cancelled = true;
    ExeFileMerge(src, dst, &list, MergeProgress, &w, &cancelled);
    EXPECT_FALSE(cancelled);
    Settle(dst);
    // One step further for three copied streams: they become visible together in a single commit.
    EXPECT_EQ(ExeFileArchiveGeneration(dst), gen + 1);
    EXPECT_FALSE(w.fileVisibleEarly);

    // Copies in source offset order; the total counts what was copied.
    u64 expectTotal = 0, lastOffset = 0;
    u32 copied = 0;
    for (u32 i = 0; i < list.Count(); ++i) {
        EXPECT_GE(list[i].offset, lastOffset);
        lastOffset = list[i].offset;
        // The merge sets bit 0 in the marks of the records it copied, and the sizes of just those
        // add up to the total reported.
        if (list[i].marks & 1) {
            expectTotal += list[i].size;
            ++copied;
        }
    }
    EXPECT_EQ(copied, 3u);
    EXPECT_EQ(w.total, expectTotal);
    ASSERT_EQ(w.done.size(), 3u);
    EXPECT_EQ(w.done.back(), expectTotal);

    for (u32 s : {0u, 1u}) {
        u32 t1 = 0, t2 = 0;
        // The stored bytes and the trailer length must match, which shows that streams are moved
        // as they are, without being unpacked and packed again.
        EXPECT_EQ(Raw(dst, 7, s, &t1), Raw(src, 7, s, &t2));
        EXPECT_EQ(t1, t2);
        EXPECT_EQ(Get(dst, 5, s), Get(src, 7, s));
    }
    ArchiveFileId lo = 0, hi = 0;
    EXPECT_TRUE(ExeFileGetIdRange(dst, 7, &lo, &hi));
    EXPECT_EQ(lo, 5u);
    EXPECT_EQ(hi, 7u);
    EXPECT_EQ(Get(dst, 20, 0), "dest b0");  // kept
    EXPECT_EQ(Get(dst, 20, 1), Text(900));  // added to the existing file
    EXPECT_EQ(Get(dst, 30, 0), "dest c");
    EXPECT_EQ(Get(dst, 40, 0), "dest only");
    TArray<ArchiveEnumRecord> after;
    ExeFileEnumerate(dst, &after);
    // Ids from 0x80000000 up must not remain in the destination once the merge has committed.
    for (u32 i = 0; i < after.Count(); ++i)
        EXPECT_LT(after[i].highestId, 0x80000000u);

    // Nothing left to copy: no progress, no change.
    ExeFileEnumerate(src, &list);
    MergeWatch again{dst, {}, 0, false, 0};
    ExeFileMerge(src, dst, &list, MergeProgress, &again, &cancelled);
    Settle(dst);
    EXPECT_TRUE(again.done.empty());
    // With nothing to copy the merge must not commit either, so the generation stands where the
    // first merge left it.
    EXPECT_EQ(ExeFileArchiveGeneration(dst), gen + 1);
    Close(src, "src.arc");
    Close(dst, "dst.arc");
    Dump("dst.arc", "merged");

    // Cancelled after the first copy: what was copied is committed, nothing
    // in the destination is lost, and the reopened archive loads.
    dst = Open("dst2.arc");
    src = Open("src.arc");
    ASSERT_NE(dst, nullptr);
    Put(dst, 30, 0, "dest c");
    ExeFileEnumerate(src, &list);
    // The last field stops the merge at its first progress call, with the other streams not yet
    // copied.
    MergeWatch stop{dst, {}, 0, false, 1};
    ExeFileMerge(src, dst, &list, MergeProgress, &stop, &cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(stop.done.size(), 1u);
    Close(src, "src.arc");
    Close(dst, "dst2.arc");
    // Opened again from disk, so a half-finished merge that had spoiled the file's tables would
    // show here.
    dst = Open("dst2.arc", EXE_FILE_OPEN_READ);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(Get(dst, 30, 0), "dest c");
    Close(dst, "dst2.arc");
}

}  // namespace
