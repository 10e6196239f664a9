/*
 * Checks the library's string and memory routines with Google Test, using literal inputs. Copies
 * go into a stack buffer filled with '#', so a byte written too far shows; comparisons run from
 * one table through four functions; searches are judged by the returned pointer. The duplicate
 * check also compares allocator statistics, so nothing else may allocate between the two readings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibString.h"

namespace SndLibStringTest {
namespace {

// Reduces a comparison result to -1, 0 or 1, since the table fixes signs and not sizes: -32 gives
// 0 - 1 = -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(SndLibString, CopyAndAppend) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    SndLibStrCopyN(buf, "abc", 2);
    EXPECT_EQ(std::string(buf, 4), "ab##");  // no terminator at n
    std::memset(buf, '#', sizeof buf);
    SndLibStrCopyN(buf, "ab", 8);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0#", 4));  // stops after the terminator

    EXPECT_EQ(SndLibStrCopy(buf, "wave"), buf);
    EXPECT_STREQ(buf, "wave");
    EXPECT_EQ(SndLibStrLen(buf), 4u);
    EXPECT_STREQ(SndLibStrCat(buf, "out"), "waveout");
    SndLibStrCatN(buf, "12345", 2);
    EXPECT_STREQ(buf, "waveout12");
    SndLibStrCatN(buf, "zz", 0);
    EXPECT_STREQ(buf, "waveout12");
    SndLibStrCatN(buf, "x", 5);
    EXPECT_STREQ(buf, "waveout12x");

    char overlap[] = "abcdef";
    // The ranges overlap: a plain front-to-back copy would read bytes it had already replaced and
    // give "ababab". The next move overlaps the other way.
    SndLibMemMove(overlap + 2, overlap, 4);
    EXPECT_STREQ(overlap, "ababcd");
    SndLibMemMove(overlap, overlap + 1, 5);
    EXPECT_STREQ(overlap, "babcdd");

    const uint32_t before = [] {
        uint32_t c = 0;
        SndLibMemGetStats(&c, nullptr);
        return c;
    }();
    // The copy comes from the library's allocator, so it must go back through SndLibMemFree for
    // the count to return to its start.
    char* dup = SndLibStrDup("copied");
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup, "copied");
    SndLibMemFree(dup, __FILE__, __LINE__);
    uint32_t after = 0;
    SndLibMemGetStats(&after, nullptr);
    EXPECT_EQ(after, before);
}

TEST(SndLibString, Comparisons) {
    // '[' and '{' differ by 0x20 just as letter cases do, yet must not fold. "Z" sorts before "a"
    // by byte but after it once folded.
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int cmp, cmpN, icmp, icmpN;  // signs
    } cases[] = {
        {"abc", "abc", 3, 0, 0, 0, 0},
        {"abc", "abd", 2, -1, 0, -1, 0},
        {"ABC", "abc", 3, -1, -1, 0, 0},
        {"Hello", "hELLO world", 5, -1, -1, -1, 0},
        {"abc", "ab", 3, 1, 1, 1, 1},
        {"", "", 4, 0, 0, 0, 0},
        {"a", "b", 0, -1, 0, -1, 0},
        {"[", "{", 1, -1, -1, -1, -1},
        {"Z", "a", 1, -1, -1, 1, 1},
        {"\xE9", "e", 1, 1, 1, 1, 1},  // bytes above 127 compare as unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " n=" + std::to_string(c.n));
        EXPECT_EQ(Sign(SndLibStrCmp(c.a, c.b)), c.cmp);
        EXPECT_EQ(Sign(SndLibStrCmpN(c.a, c.b, c.n)), c.cmpN);
        EXPECT_EQ(Sign(SndLibStrICmp(c.a, c.b)), c.icmp);
        EXPECT_EQ(Sign(SndLibStrICmpN(c.a, c.b, c.n)), c.icmpN);
    }
    EXPECT_EQ(SndLibStrCmp("b", "a"), 1);  // the difference itself
    EXPECT_EQ(SndLibMemCompare("ab\0x", "ab\0y", 4), 'x' - 'y');
    EXPECT_EQ(SndLibMemCompare("a", "b", 0), 0);
    EXPECT_EQ(SndLibToLower('Q'), 'q');
    // '@' and '[' sit directly beside 'A' to 'Z' and catch a range that is one too wide.
    for (char c : {'q', '@', '[', '1', '\xC4'})
        EXPECT_EQ(SndLibToLower(c), c);
}

TEST(SndLibString, SearchAndSpaces) {
    const char* hay = "sndlib output";
    EXPECT_EQ(SndLibStrStr(hay, ""), hay);
    EXPECT_EQ(SndLibStrStr(hay, "lib"), hay + 3);
    EXPECT_EQ(SndLibStrStr(hay, "put"), hay + 10);
    EXPECT_EQ(SndLibStrStr(hay, "puts"), nullptr);
    EXPECT_EQ(SndLibStrStr(hay, "LIB"), nullptr);
    const char* empty = "";
    EXPECT_EQ(SndLibStrStr(empty, ""), empty);
    EXPECT_EQ(SndLibStrStr("", "a"), nullptr);
    const char* text = " \t\n\nvalue ";
    EXPECT_EQ(SndLibSkipSpaces(text), text + 4);
    // A carriage return does not count as a space here.
    const char* cr = "\rx";
    EXPECT_EQ(SndLibSkipSpaces(cr), cr);
}

}  // namespace
}  // namespace SndLibStringTest
