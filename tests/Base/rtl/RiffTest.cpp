/*
 * Tests a chunked file format: a five-byte header of "fflt" and a version, then chunks of id, size
 * and data. The helpers build such files by hand, so the expected bytes do not come from the code
 * under test. Reading a chunk goes through lock and unlock, and replacing one goes through a begin
 * and end of writing; the two may not overlap on the same chunk. The tests cover rewriting,
 * damaged input, repeated ids and the calls that end the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace rifftest {

namespace {

using Bytes = std::vector<u8>;

// Lowest byte first: 0x80000020 becomes 20 00 00 80.
void Put32(Bytes* b, u32 v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(u8(v >> (8 * i)));
}

Bytes Header(u8 version) {
    return {'f', 'f', 'l', 't', version};
}

// A chunk takes 8 bytes plus its data, without padding, so "alpha" needs 13. The offsets in the
// tests build on this.
void AddChunk(Bytes* b, u32 id, const std::string& data) {
    Put32(b, id);
    Put32(b, u32(data.size()));
    b->insert(b->end(), data.begin(), data.end());
}

Bytes Serialise(HRiff riff) {
    TArray<u8> out;
    out.Push(0xEE);  // appends after what the array holds
    RiffWrite(riff, &out);
    EXPECT_EQ(out[0], 0xEE);
    // The total covers the header and the chunks, but not the marker byte that was already in the
    // array.
    EXPECT_EQ(out.Count() - 1, RiffGetTotal(riff));
    return Bytes(out.begin() + 1, out.end());
}

std::string ChunkText(HRiff riff, u32 id) {
    // A nonsense start value shows that a failed lock really sets the size to 0.
    u32 size = 99;
    const u8* p = RiffChunkLock(riff, id, &size);
    if (!p) {
        EXPECT_EQ(size, 0u);
        return "<none>";
    }
    // Copied while the lock is held, so the result does not depend on the chunk afterwards.
    std::string s(reinterpret_cast<const char*>(p), size);
    RiffChunkUnlock(riff, id);
    return s;
}

void Rewrite(HRiff riff, u32 id, const std::string& data) {
    // The buffer replaces the old data entirely. Ending the write with nothing pushed leaves the
    // chunk out of the written file.
    TArray<u8>* buf = RiffChunkBeginWrite(riff, id);
    for (char c : data)
        buf->Push(u8(c));
    RiffChunkEndWrite(riff, id);
}

std::vector<std::u16string> g_log;
void Listener(u32 level, const char16_t* text) {
    if (level == 1)
        g_log.emplace_back(text);
}

}  // namespace

TEST(Riff, VersionOfHeaders) {
    Bytes four = {'f', 'f', 'l', 't'};
    EXPECT_EQ(RiffGetVersion(4, four.data()), 0u);
    // Versions 1 to 8 are valid. 0 stands for no valid header, which also covers too few bytes or
    // a wrong signature.
    EXPECT_EQ(RiffGetVersion(5, Header(9).data()), 0u);
    EXPECT_EQ(RiffGetVersion(5, Header(8).data()), 8u);
    EXPECT_EQ(RiffGetVersion(5, Bytes{'f', 'f', 'l', 'x', 3}.data()), 0u);
}

TEST(Riff, BareHeaderRoundTrips) {
    Bytes file = Header(3);
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, u32(file.size()), file.data());
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(RiffGetTotal(riff), 5u);
    EXPECT_EQ(RiffGetFileVersion(riff), 3u);
    EXPECT_EQ(ChunkText(riff, 1), "<none>");
    EXPECT_EQ(Serialise(riff), file);
    RiffClose(riff);

    HRiff made = RiffCreate(3);
    EXPECT_EQ(Serialise(made), file);
    RiffClose(made);
}

TEST(Riff, RewritingOneChunkKeepsTheOthers) {
    Bytes file = Header(2);
    AddChunk(&file, 10, "alpha");
    // The explicit length keeps the zero byte, which would otherwise end the string at "be".
    AddChunk(&file, 0x80000020, std::string("be\0ta", 5));
    AddChunk(&file, 30, "gamma-gamma");
    for (u32 flags : {u32(RIFF_FLAG_CALLER_BUFFER | RIFF_FLAG_WRITABLE), u32(RIFF_FLAG_WRITABLE)}) {
        // A fresh copy for each mode, so that nothing done to one buffer reaches the next round.
        Bytes input = file;
        HRiff riff = RiffOpen(flags, u32(input.size()), input.data());
        ASSERT_NE(riff, nullptr);
        u32 size;
        const u8* alpha = RiffChunkLock(riff, 10, &size);
        // Over the caller's buffer nothing is copied; otherwise it is.
        EXPECT_EQ(alpha == input.data() + 13, (flags & RIFF_FLAG_CALLER_BUFFER) != 0);
        RiffChunkUnlock(riff, 10);

        Rewrite(riff, 0x80000020, "BETA, longer now");
        Bytes want = Header(2);
        AddChunk(&want, 10, "alpha");
        AddChunk(&want, 0x80000020, "BETA, longer now");
        AddChunk(&want, 30, "gamma-gamma");
        // The rewritten chunk is longer than before, yet it keeps its place and the one behind it
        // moves back.
        EXPECT_EQ(Serialise(riff), want);

        // An emptied chunk disappears; a new one goes to the end.
        Rewrite(riff, 10, "");
        // Id 5 is lower than the others but still goes last: the order is that of appearance, not
        // of ids.
        Rewrite(riff, 5, "new");
        want = Header(2);
        AddChunk(&want, 0x80000020, "BETA, longer now");
        AddChunk(&want, 30, "gamma-gamma");
        AddChunk(&want, 5, "new");
        EXPECT_EQ(Serialise(riff), want);
        EXPECT_EQ(ChunkText(riff, 10), "<none>");
        // Refilled, the chunk takes its first place again.
        Rewrite(riff, 10, "back");
        // 12 more bytes: 8 for id and size and 4 for "back".
        EXPECT_EQ(Serialise(riff).size(), want.size() + 12);
        RiffClose(riff);
    }
}

TEST(Riff, MalformedInputIsRefusedOrTrimmed) {
    Bytes good = Header(1);
    AddChunk(&good, 1, "one");
    AddChunk(&good, 2, "two");
    // Refused outright: never fatal, whatever the bytes.
    for (const Bytes& bad : {Bytes{}, Bytes{'f', 'f', 'l'}, Bytes{'f', 'f', 'l', 't'}, Bytes{'F', 'F', 'L', 'T', 1},
                             Header(9), Header(255)}) {
        EXPECT_EQ(RiffOpen(RIFF_FLAG_CALLER_BUFFER, u32(bad.size()), bad.empty() ? nullptr : bad.data()), nullptr);
    }
    // A tail that runs past the end is dropped, whole chunks before it stay.
    for (size_t cut = 5; cut < good.size(); ++cut) {
        HRiff riff = RiffOpen(0, u32(cut), good.data());
        ASSERT_NE(riff, nullptr) << cut;
        EXPECT_EQ(ChunkText(riff, 1), cut >= 16 ? "one" : "<none>") << cut;
        EXPECT_EQ(ChunkText(riff, 2), "<none>") << cut;
        RiffClose(riff);
    }
    Bytes huge = Header(1);
    AddChunk(&huge, 1, "one");
    Put32(&huge, 2);
    // The data would start at byte 24, and 24 + 0xFFFFFFF8 wraps to 16, which looks like a
    // position inside the file.
    Put32(&huge, 0xFFFFFFF8);  // a size that wraps a 32-bit cursor
    huge.push_back('x');
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, u32(huge.size()), huge.data());
    ASSERT_NE(riff, nullptr);
    // 5 bytes of header and 11 for chunk 1; the broken chunk adds nothing.
    EXPECT_EQ(RiffGetTotal(riff), 16u);
    RiffClose(riff);
}

TEST(Riff, ZeroSizeAndRepeatedChunks) {
    Bytes file = Header(4);
    AddChunk(&file, 7, "");
    AddChunk(&file, 1, "first");
    AddChunk(&file, 2, "other");
    AddChunk(&file, 1, "second copy");
    g_log.clear();
    LogAddListener(Listener);
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER | RIFF_FLAG_WRITABLE, u32(file.size()), file.data());
    // Removed right after opening, so the list holds only what opening reported.
    LogRemoveListener(Listener);
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(g_log, std::vector<std::u16string>{u"Riff: Discarding zero byte chunk 7"});
    // The later copy wins, in the place of the first appearance; the total
    // counts it once, so writing back is sound.
    EXPECT_EQ(ChunkText(riff, 1), "second copy");
    Bytes want = Header(4);
    AddChunk(&want, 1, "second copy");
    AddChunk(&want, 2, "other");
    EXPECT_EQ(Serialise(riff), want);
    RiffClose(riff);
}

TEST(RiffDeath, Misuse) {
    Bytes file = Header(1);
    AddChunk(&file, 1, "one");
    HRiff ro = RiffOpen(RIFF_FLAG_CALLER_BUFFER, u32(file.size()), file.data());
    EXPECT_EXIT(RiffChunkBeginWrite(ro, 1), testing::ExitedWithCode(1), "WRITABLE");
    EXPECT_EXIT(RiffChunkUnlock(ro, 1), testing::ExitedWithCode(1), "locks");
    HRiff rw = RiffOpen(RIFF_FLAG_CALLER_BUFFER | RIFF_FLAG_WRITABLE, u32(file.size()), file.data());
    u32 size;
    // Stays locked in this process, since the fatal call below runs in a child. The unlock that
    // follows therefore still has its partner.
    RiffChunkLock(rw, 1, &size);
    EXPECT_EXIT(RiffChunkBeginWrite(rw, 1), testing::ExitedWithCode(1), "locks == 0");
    RiffChunkUnlock(rw, 1);
    RiffChunkBeginWrite(rw, 1);
    EXPECT_EXIT(RiffChunkLock(rw, 1, &size), testing::ExitedWithCode(1), "CHUNK_WRITING");
    // A file cannot be written while one of its chunks is open for writing.
    EXPECT_EXIT(Serialise(rw), testing::ExitedWithCode(1), "still being written");
    RiffChunkEndWrite(rw, 1);
    HRiff fixed = RiffOpen(RIFF_FLAG_CALLER_BUFFER | RIFF_FLAG_WRITABLE | RIFF_FLAG_NO_REWRITE, u32(file.size()), file.data());
    EXPECT_EXIT(RiffChunkBeginWrite(fixed, 1), testing::ExitedWithCode(1), "NO_REWRITE");
    // The flag protects chunks that came with the file; id 2 is not among them.
    RiffChunkBeginWrite(fixed, 2);  // new chunks are still allowed
    RiffChunkEndWrite(fixed, 2);
    EXPECT_EXIT(RiffCreate(9), testing::ExitedWithCode(1), "version");
    EXPECT_EXIT(RiffCreate(0), testing::ExitedWithCode(1), "version");
    RiffClose(ro);
    RiffClose(rw);
    RiffClose(fixed);
}

TEST(Riff, ReadingStringsFromChunkData) {
    const u8 data[] = {'a', 'b', 0, 'c', 0, 'x', 0, 0, 0, 'y', 'z'};
    const u8* cursor = data;
    const u8* end = data + sizeof data;
    EXPECT_STREQ(BufReadStringA(&cursor, end), "ab");
    EXPECT_STREQ(BufReadStringA(&cursor, end), "c");
    const u8* wide = cursor;
    const char16_t* w = BufReadStringW(&cursor, end);
    ASSERT_NE(w, nullptr);
    // The string is one unit and a two-byte terminator, so the cursor moves from index 5 to 9.
    EXPECT_EQ(cursor, wide + 4);
    EXPECT_EQ(BufReadStringW(&cursor, end), nullptr);  // "\0yz" has no terminator pair
    // A failed read returns null and leaves the cursor where it was, so the caller can tell how
    // far the data was good.
    EXPECT_EQ(cursor, wide + 4);
    cursor = data + 9;
    EXPECT_EQ(BufReadStringA(&cursor, end), nullptr);
    EXPECT_EQ(cursor, data + 9);
}

}  // namespace rifftest
