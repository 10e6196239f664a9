/*
 * These tests pin down a section framing with two forms: modes 0 and 2 put a tag byte and a
 * four-byte size before the body, modes 1 and 3 the tag byte alone. A table of small buffers goes
 * through the reading calls, checking the result, the cursor and the outputs together. Skipping
 * and writing follow, with the written bytes compared one by one and then read back. Calls that
 * break the rules of a mode must end the process.
 */
#include "Engine/Map/MsChunk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The size goes low byte first, so Sized(7, 3) is 7, 3, 0, 0, 0.
Bytes Sized(u8 tag, u32 size) {
    return {tag, u8(size), u8(size >> 8), u8(size >> 16), u8(size >> 24)};
}

// Copied byte by byte because a size field can start at an odd address; the bytes in front of it
// are not padded.
u32 SizeAt(const TArray<u8>& a, u32 at) {
    u32 v;
    MemCopy(&v, a.Ptr() + at, 4);
    return v;
}

struct ReadCase {
    const char* what;
    u32 mode;
    Bytes data;
    bool any;           // MsChunkReadAny instead of MsChunkRead with tag 7
    bool result;
    u32 advanced;       // cursor movement
    u32 tag, size;      // stored values (any: tag; sized: size), ~0 when untouched
};

TEST(MsChunk, ReadsCheckTheRemainingBytesAndMoveTheCursorAsFramed) {
    auto plus = [](Bytes b, u32 n) {
        b.insert(b.end(), n, 0xEE);
        return b;
    };
    const u32 none = ~0u;
    const ReadCase cases[] = {
        {"sized, exactly a header of size 0", 2, Sized(7, 0), false, true, 5, none, 0},
        {"sized, size 1 with no body byte", 2, Sized(7, 1), false, false, 5, none, 1},
        {"sized any, size 1 with no body byte", 2, Sized(9, 1), true, false, 5, 9, 1},
        {"sized, body fits", 0, plus(Sized(7, 3), 3), false, true, 5, none, 3},
        {"sized, four bytes", 2, {7, 0, 0, 0}, false, false, 0, none, none},
        {"sized, tag mismatch", 2, plus(Sized(8, 1), 1), false, false, 5, none, none},
        {"sized, huge size", 2, plus(Sized(7, 0xFFFFFFFF), 4), false, false, 5, none, 0xFFFFFFFF},
        {"packed, match", 1, {7, 1}, false, true, 1, none, none},
        {"packed, mismatch moves one byte", 1, {8, 1}, false, false, 1, none, none},
        {"packed, nothing left", 1, {}, false, false, 0, none, none},
        {"packed any", 1, {200}, true, true, 1, 200, none},
        {"mode 3 frames as packed", 3, {7}, false, true, 1, none, none},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const u8* begin = c.data.data();
        const u8* cursor = begin;
        u32 tag = none, size = none;
        // A size pointer goes only with the sized modes, since passing one for a packed mode is
        // fatal. In the packed rows size therefore keeps its ~0.
        const bool sized = MsChunkIsSized(c.mode);
        const bool r = c.any ? MsChunkReadAny(c.mode, &cursor, begin + c.data.size(), &tag,
                                              sized ? &size : nullptr)
                             : MsChunkRead(c.mode, &cursor, begin + c.data.size(), 7,
                                           sized ? &size : nullptr);
        EXPECT_EQ(r, c.result);
        // A failed read may still have moved the cursor: a wrong tag costs the whole 5-byte
        // header, four bytes of data cost nothing. A good read stops before the body, so the row
        // with 3 body bytes advances 5, not 8.
        EXPECT_EQ(u32(cursor - begin), c.advanced);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(size, c.size);
    }
}

TEST(MsChunk, SkipPassesSectionsAndNeverLeavesTheBytes) {
    Bytes data = Sized(1, 2);
    data.insert(data.end(), {0xAA, 0xBB});
    const Bytes second = Sized(2, 9);
    data.insert(data.end(), second.begin(), second.end());
    data.push_back(0xCC);
    const u8* cursor = data.data();
    const u8* end = data.data() + data.size();
    EXPECT_TRUE(MsChunkSkip(2, &cursor, end));
    // Header of 5 plus body of 2. Another 5 + 1 bytes follow, so the next skip is cut off at byte
    // 13.
    EXPECT_EQ(cursor - data.data(), 7);
    EXPECT_FALSE(MsChunkSkip(2, &cursor, end));  // 9 bytes announced, 1 there
    EXPECT_EQ(cursor, end);
    EXPECT_FALSE(MsChunkSkip(2, &cursor, end));
    EXPECT_EQ(cursor, end);
}

TEST(MsChunk, WritersPatchSizesIndependentlyWhenNested) {
    TArray<u8> out;
    out.Push(0x55);
    u32 outer = 0, inner = 0, empty = 0;
    MsChunkBegin(2, 1, 0, &outer, &out);
    // Begin stores the index of the size field: 0x55 is at 0, the tag at 1, the size at 2 to 5.
    EXPECT_EQ(outer, 2u);
    out.Push(0x10);
    MsChunkBegin(2, 2, 0, &inner, &out);
    out.Push(0x20);
    out.Push(0x21);
    // The inner size is 14 - 12 = 2 bytes. The outer one counts from index 6 to the same end:
    // 0x10, the inner header of 5 and its 2 bytes make 8.
    MsChunkEnd(2, inner, &out);
    MsChunkEnd(2, outer, &out);
    MsChunkBegin(0, 3, 0, &empty, &out);
    MsChunkEnd(0, empty, &out);
    MsChunkBegin(2, 4, 0x1234, nullptr, &out);  // a known size, not patched
    const Bytes want = {0x55, 1, 8, 0, 0, 0, 0x10, 2, 2, 0, 0, 0, 0x20, 0x21,
                        3,    0, 0, 0, 0, 4, 0x34, 0x12, 0, 0};
    EXPECT_EQ(Bytes(out.begin(), out.end()), want);
    EXPECT_EQ(SizeAt(out, outer), 8u);
    // Read back through the sized framing.
    const u8* cursor = out.Ptr() + 1;
    u32 size = 0;
    ASSERT_TRUE(MsChunkRead(2, &cursor, out.Ptr() + out.Count(), 1, &size));
    EXPECT_EQ(size, 8u);
}

TEST(MsChunk, PackedWritingAppendsTheTagAlone) {
    TArray<u8> out;
    u32 field = 77;
    MsChunkBegin(1, 200, 5, &field, &out);
    // A packed header has no size field, so the size 5 is dropped and the caller's index stays as
    // it was.
    EXPECT_EQ(field, 77u);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 200);
}

TEST(MsChunk, ProgrammingErrorsAreFatal) {
    const u8 data[8] = {};
    const u8* cursor = data;
    u32 size = 0, tag = 0;
    TArray<u8> out;
    // Tag 256 does not fit the tag byte.
    EXPECT_DEATH(MsChunkRead(2, &cursor, data + 8, 256, nullptr), "");
    EXPECT_DEATH(MsChunkRead(1, &cursor, data + 8, 1, &size), "");
    EXPECT_DEATH(MsChunkReadAny(1, &cursor, data + 8, &tag, &size), "");
    EXPECT_DEATH(MsChunkBegin(2, 256, 0, nullptr, &out), "");
    EXPECT_DEATH(MsChunkEnd(1, 0, &out), "");
    EXPECT_DEATH(MsChunkSkip(1, &cursor, data + 8), "");
}

}  // namespace
