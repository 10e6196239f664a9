/*
 * Pins down how TArray grows, moves and destroys its elements, and how SizedBuffer and BitArray
 * keep their lengths. Growth is tested twice, as the bare ArrayGrowCapacity rule and as the
 * capacities a filling array passes through. Element types that log their construction, have
 * default values or hold list heads show what a move of the storage does to each.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"

// The statement runs in a child process that must exit with code 1. Its effects never reach the
// objects here, so one array can serve several checks in a row.
#define EXPECT_FATAL(stmt) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(1), "Assertion failed")

TEST(ArrayGrowCapacity, PolicyTable) {
    struct Case {
        u32 needed, capacity, chunk, expect, chunkAfter;
    };
    // Small arrays double (2 to 4). From the chunk size on, capacity is rounded up to a multiple
    // of the chunk: 129 needs 192, and 100 with chunk 16 needs 112. A need beyond twice the
    // capacity is met exactly, as with 200 from 64. Chunk 0 keeps doubling. At 1024 the chunk
    // itself goes from 64 to 128, so 1025 becomes 1152.
    const Case cases[] = {
        {1, 0, 64, 1, 64},         {2, 1, 64, 2, 64},        {3, 2, 64, 4, 64},
        {33, 32, 64, 64, 64},      {65, 64, 64, 128, 64},    {129, 128, 64, 192, 64},
        {1025, 1024, 64, 1152, 128}, {200, 64, 64, 200, 64}, {100, 64, 16, 112, 16},
        {7, 0, 0, 7, 0},           {3, 2, 0, 4, 0},          {5, 4, 0, 8, 0},
        {9, 8, 0, 16, 0},          {100, 8, 0, 100, 0},
    };
    for (const Case& c : cases) {
        u32 chunk = c.chunk;
        EXPECT_EQ(ArrayGrowCapacity(c.needed, c.capacity, &chunk), c.expect)
            << c.needed << " " << c.capacity << " " << c.chunk;
        EXPECT_EQ(chunk, c.chunkAfter);
    }
}

TEST(ArrayGrowCapacity, FreshArrayGrowthSequence) {
    TArray<u32> a;
    a.SetChunk(64);
    std::vector<u32> seen;
    for (u32 i = 0; i < 1300; ++i) {
        a.Push(i);
        if (seen.empty() || seen.back() != a.Capacity())
            seen.push_back(a.Capacity());
    }
    std::vector<u32> expect = {1, 2, 4, 8, 16, 32, 64};
    // Steps of 64 up to 1024, then of 128 once the chunk has doubled; 1408 is the first capacity
    // that holds all 1300.
    for (u32 c = 128; c <= 1024; c += 64)
        expect.push_back(c);
    expect.push_back(1152);
    expect.push_back(1280);
    expect.push_back(1408);
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(a.Chunk(), 128u);
    for (u32 i = 0; i < 1300; ++i)
        ASSERT_EQ(a[i], i);
}

TEST(Array, ZeroInitialisedArrayGrowsByDoubling) {
    static TArray<u64> zeroed;  // static storage: all fields zero
    for (u64 i = 0; i < 5000; ++i)
        zeroed.Push(i * 3);
    EXPECT_EQ(zeroed.Count(), 5000u);
    EXPECT_EQ(zeroed.Capacity(), 8192u);
    for (u32 i = 0; i < 5000; ++i)
        ASSERT_EQ(zeroed[i], u64(i) * 3);
    zeroed.Free();
    EXPECT_EQ(zeroed.Ptr(), nullptr);
    EXPECT_EQ(zeroed.Capacity(), 0u);
}

TEST(Array, CapacityAndCountOperations) {
    TArray<u32> a;
    for (u32 i = 0; i < 5; ++i)
        a.Push(i + 10);

    a.SetCapacity(20, 3);  // count lowered first, then storage set exactly
    EXPECT_EQ(a.Capacity(), 20u);
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[2], 12u);

    a.GrowTo(4, 2);  // never shrinks the capacity
    EXPECT_EQ(a.Capacity(), 20u);
    EXPECT_EQ(a.Count(), 2u);

    a.Reserve(30);
    EXPECT_EQ(a.Count(), 2u);
    // Reserve counts from the current two elements: room for 30 more means at least 32.
    EXPECT_GE(a.Capacity(), 32u);
    EXPECT_EQ(a[1], 11u);

    a.SetCapacity(0, 0);
    EXPECT_EQ(a.Ptr(), nullptr);

    TArray<u32> sized(7);
    EXPECT_EQ(sized.Count(), 7u);
    EXPECT_EQ(sized.Capacity(), 7u);
    TArray<u32> none(0);
    EXPECT_EQ(none.Ptr(), nullptr);
}

TEST(Array, DeleteMovePop) {
    TArray<char> a;
    for (char c : std::string("abcdef"))
        a.Push(c);
    EXPECT_EQ(a.Delete(1), 5u);  // acdef
    a.DeleteUnordered(0);        // fcde
    // Target, source, count: d and e are copied to slots 1 and 2, and the length stays 4.
    a.Move(1, 2, 2);             // fdee
    EXPECT_EQ(std::string(a.Ptr(), a.Count()), "fdee");
    EXPECT_EQ(a.Pop(), 'e');
    EXPECT_EQ(a.Last(), 'e');
    a.Truncate(1);
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(a.Delete(0), 0u);
}

TEST(Array, PushOfOwnElementSurvivesMove) {
    TArray<std::string*> a;
    std::string s = "x";
    a.Push(&s);
    // a[0] lies in the array's own block, so a Push that has to grow must not lose the value when
    // that block is replaced.
    for (int i = 0; i < 100; ++i)
        a.Push(a[0]);
    EXPECT_EQ(a[100], &s);
}

TEST(Array, AttachAdoptsBlock) {
    TArray<u32> a;
    a.Push(1);
    void* block = MEMALLOC(40, 0);
    a.Attach(block, 3);
    EXPECT_EQ(a.Ptr(), block);
    // Capacity follows the size the allocator reports for the block, which may be more than the 40
    // bytes asked for.
    EXPECT_EQ(a.Capacity(), MemSize(block) / 4);
    EXPECT_EQ(a.Count(), 3u);
}

namespace {

std::vector<int> g_events;  // +id constructed, -id destroyed

// Ids are handed out in order of construction, so g_events shows both how many elements came and
// went and in which order.
struct Tracked {
    static int next;
    int id;
    Tracked() : id(++next) { g_events.push_back(id); }
    ~Tracked() { g_events.push_back(-id); }
};
int Tracked::next = 0;

struct WithDefault {
    u32 a = 7;
    u32 b;
};

struct Node {
    u32 value;
    ListLink link;
};

}  // namespace

TEST(Array, ConstructorsAndDestructorsFollowTheCount) {
    g_events.clear();
    Tracked::next = 0;
    {
        TArray<Tracked> a;
        a.SetCount(3);
        EXPECT_EQ(g_events, (std::vector<int>{1, 2, 3}));
        g_events.clear();
        a.SetCount(1);  // last first
        EXPECT_EQ(g_events, (std::vector<int>{-3, -2}));
        g_events.clear();
        for (int i = 0; i < 50; ++i)
            a.Add();  // storage moves bitwise: no extra constructions
        // These are ids 4 to 53. A growth that copied elements would add events of its own. With
        // id 1 still in place, 51 destructor calls follow at the end of the scope, from -53 down
        // to -1.
        EXPECT_EQ(g_events.size(), 50u);
        EXPECT_EQ(a[0].id, 1);
        g_events.clear();
    }
    ASSERT_EQ(g_events.size(), 51u);
    EXPECT_EQ(g_events.front(), -53);
    EXPECT_EQ(g_events.back(), -1);
}

TEST(Array, DefaultMemberValuesAreConstructedAndKeptOnMove) {
    TArray<WithDefault> a;
    a.Add()->b = 1;
    a[0].a = 99;
    for (u32 i = 0; i < 40; ++i)
        a.Add()->b = i;
    // Construction happens once, on Add: the 99 written over the default of 7 has to survive the
    // moves.
    EXPECT_EQ(a[0].a, 99u);
    EXPECT_EQ(a[0].b, 1u);
    EXPECT_EQ(a[40].a, 7u);
}

TEST(Array, ListHeadsComeOutEmptyWhenStorageMoves) {
    TArray<TList<Node>> buckets;
    buckets.SetCount(1);
    buckets[0].SetLinkOffset(offsetof(Node, link));
    Node n{1, {}};
    buckets[0].InsertTail(&n);
    const TList<Node>* before = buckets.Ptr();
    // List heads are not carried over like plain elements. The node is unlinked and the link
    // offset forgotten, so after such a growth the list has to be set up and filled again.
    buckets.SetCount(4096);  // far past any slack: a new block
    ASSERT_NE(buckets.Ptr(), before);
    EXPECT_TRUE(buckets[0].IsEmpty());
    EXPECT_EQ(buckets[0].LinkOffset(), LIST_OFFSET_UNSET);
    EXPECT_FALSE(n.link.IsLinked());
    EXPECT_EQ(buckets[4095].LinkOffset(), LIST_OFFSET_UNSET);
}

TEST(ArrayDeath, MisuseIsFatal) {
    TArray<u32> a;
    a.Push(5);
    EXPECT_FATAL(a[1]);
    EXPECT_FATAL(a.Elem(7));
    EXPECT_FATAL(a.Truncate(2));
    EXPECT_FATAL(a.Move(0, 1, 1));
    EXPECT_FATAL(a.Delete(1));
    EXPECT_FATAL(a.SetCapacity(1, 2));
    TArray<u32> empty;
    EXPECT_FATAL(empty.Last());
    EXPECT_FATAL(empty.Pop());
    // 100 elements would take 400 bytes, far beyond the block.
    EXPECT_FATAL(empty.Attach(MEMALLOC(8, 0), 100));
}

TEST(SizedBuffer, LengthIsTheUsableSize) {
    SizedBuffer a;
    EXPECT_EQ(a.Size(), 0u);
    a.SetSize(10);
    ASSERT_NE(a.Ptr(), nullptr);
    EXPECT_EQ(a.Size(), MemSize(a.Ptr()));
    EXPECT_GE(a.Size(), 10u);
    std::memcpy(a.Ptr(), "0123456789", 10);

    SizedBuffer b;
    // Larger than a on purpose, so that bytes remain behind the copy; CopyFrom must clear them to
    // zero.
    b.SetSize(3000);
    b.CopyFrom(a);
    EXPECT_EQ(std::memcmp(b.Ptr(), "0123456789", 10), 0);
    EXPECT_GE(b.Size(), a.Size());
    for (u32 i = a.Size(); i < b.Size(); ++i)
        ASSERT_EQ(b.Ptr()[i], 0);

    a.SetSize(0);
    EXPECT_EQ(a.Ptr(), nullptr);
    b.CopyFrom(a);
    EXPECT_EQ(b.Ptr(), nullptr);
}

TEST(BitArray, FieldsSpanWordsAndTrim) {
    BitArray bits;
    bits.SetField(30, 4, 0xF);  // bits 30..33
    EXPECT_EQ(bits.WordCount(), 2u);
    // Bits 30 and 31 end the first word, 32 and 33 begin the second. The next call rewrites bits
    // 28 to 35 with 5, which empties the second word, and an empty last word is dropped from the
    // count.
    EXPECT_EQ(bits.Words()[0], 0xC0000000u);
    EXPECT_EQ(bits.Words()[1], 0x3u);
    bits.SetField(28, 8, 0x05);  // clears 30..33 again, sets 28 and 30
    EXPECT_EQ(bits.WordCount(), 1u);
    EXPECT_EQ(bits.Words()[0], 0x50000000u);
    EXPECT_TRUE(bits.Test(30));
    EXPECT_FALSE(bits.Test(31));
    EXPECT_FALSE(bits.Test(5000));
    bits.SetField(0, 32, 0xFFFFFFFFu);
    bits.SetField(0, 32, 0);
    EXPECT_EQ(bits.WordCount(), 0u);
    bits.SetField(100, 0, 0);
    EXPECT_EQ(bits.WordCount(), 0u);
    // 8 needs four bits and the field has three; the next call asks for more than the 32 bits a
    // value can hold.
    EXPECT_FATAL(bits.SetField(0, 3, 8));
    EXPECT_FATAL(bits.SetField(0, 33, 0));
}

TEST(BitArray, OrLoadAndFind) {
    BitArray a, b;
    a.SetField(3, 1, 1);
    b.SetField(70, 1, 1);
    a.OrIn(b);
    EXPECT_EQ(a.WordCount(), 3u);
    EXPECT_TRUE(a.Test(3));
    EXPECT_TRUE(a.Test(70));

    EXPECT_EQ(a.FindSet(0, ~0u), 3);
    // The first argument is a word index, the second a mask of the bits to consider. Hiding bits 0
    // to 3 skips the hit at 3 and leads on to 70, which is bit 6 of word 2.
    EXPECT_EQ(a.FindSet(0, ~0u << 4), 70);
    EXPECT_EQ(BitArrayFindSet(a, 1, ~0u), 70);
    EXPECT_EQ(a.FindSet(3, ~0u), -1);
    EXPECT_EQ(a.FindClear(0, ~0u), 0);
    EXPECT_EQ(a.FindClear(0, 0xFFFFFFF0u), 4);

    BitArray full;
    const u8 ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    full.Load(ones, sizeof ones);
    EXPECT_EQ(full.WordCount(), 2u);  // the zero bytes are trimmed away
    EXPECT_EQ(full.FindClear(0, ~0u), 40);
    BitArray word;
    word.Load(ones, 4);
    // All 32 stored bits are set, and the answer is -1, not 32: a caller looking for a free bit
    // has to handle the full array itself.
    EXPECT_EQ(word.FindClear(0, ~0u), -1);  // none within the word count

    BitArray loaded;
    const u8 bytes[] = {0x01, 0x00, 0x00, 0x80, 0x02};
    loaded.Load(bytes, sizeof bytes);
    EXPECT_EQ(loaded.WordCount(), 2u);
    // Bytes fill a word from its low end: 01 00 00 80 reads as 0x80000001, and the fifth byte
    // starts the next word.
    EXPECT_EQ(loaded.Words()[0], 0x80000001u);
    EXPECT_EQ(loaded.Words()[1], 0x2u);
    EXPECT_FATAL(loaded.Load(bytes, 1));
}
