#include "Text/TextCoded.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Text/TextReader.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace textcodedtest {

namespace {

using Words = std::vector<TextWord>;

std::vector<std::u16string> g_log;
void Capture(u32, const char16_t* text) {
    g_log.push_back(text);
}
// Death tests read stderr: the log goes there too.
void ToStderr(u32, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p)
        std::fputc(*p < 0x80 ? char(*p) : '?', stderr);
    std::fputc('\n', stderr);
}

Words W(const TextWord* coded) {
    return Words(coded, coded + TextCodedLen(coded) + 1);
}

class TextCoded : public testing::Test {
protected:
    void SetUp() override {
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        g_log.clear();
        LogAddListener(Capture);
    }
    void TearDown() override {
        LogRemoveListener(Capture);
        MemTestFailFrom(0);
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
    }
    bool Logged(const std::u16string& text) {
        for (const auto& l : g_log)
            if (l == text)
                return true;
        return false;
    }
    PropContext* m_ctx = nullptr;
};

u64 ReadId(const TextWord* coded) {
    TextReader r(coded, coded + TextCodedLen(coded) + 1);
    TextToken t;
    EXPECT_TRUE(r.Next(&t));
    EXPECT_EQ(t.kind, TEXT_TOK_ID);
    return t.value;
}

TEST_F(TextCoded, ValuesEncodeAndReadBack) {
    const struct {
        u32 value;
        Words words;
    } cases[] = {
        {0, {0x0100, 0}},
        {0x7EFF, {0x7FFF, 0}},
        {0x7F00, {0x8101, 0x0100, 0}},
        {100000, {0x8103, 0x0AA0, 0}},
        {0xFFFFFFFF, {0x8104, 0x8908, 0x08FF, 0}},
    };
    for (const auto& c : cases) {
        const TextWord* coded = TextEncodeId(c.value);
        EXPECT_EQ(W(coded), c.words) << c.value;
        EXPECT_EQ(ReadId(coded), c.value);
        EXPECT_EQ(TextIsValidCoded(coded), 1u);
    }
}

TEST_F(TextCoded, LiteralArgumentsAreEscapedAndCleaned) {
    // a [ b ] \ c: each of [ \ ] gets a backslash first.
    EXPECT_EQ(W(TextEncodeIdArgs(5, {TextArgStr(7, u"a[b]\\c")})),
              (Words{0x0105, 0x0107, u'a', u'\\', u'[', u'b', u'\\', u']', u'\\', u'\\', u'c',
                     1, 0}));
    // A server name holding a tab would end the process at validation:
    // units below 10 show as the replacement character.
    const TextWord* named = TextEncodeIdArgs(5, {TextArgStr(8, u"Srv\tOne\x01")});
    EXPECT_EQ(W(named), (Words{0x0105, 0x0108, u'S', u'r', u'v', 0xFFFD, u'O', u'n', u'e',
                               0xFFFD, 1, 0}));
    EXPECT_EQ(TextIsValidCoded(named), 1u);
    // An empty literal is still a literal.
    EXPECT_EQ(W(TextEncodeIdArgs(5, {TextArgStr(9, u"")})), (Words{0x0105, 0x0109, 1, 0}));
}

TEST_F(TextCoded, ArgumentsAndNesting) {
    const TextWord* inner = TextEncodeIdArgs(7, {TextArgNum(1, 3)});
    const TextWord* outer =
        TextEncodeIdArgs(9, {TextArgNum(2, 0x7F00), TextArgCoded(10, inner), TextArgNum(13, 4),
                             TextArgNum(0, 0), TextArgNum(1, 99)});
    // The list ends at code 0.
    EXPECT_EQ(W(outer), (Words{0x0109, 0x0102, 0x8101, 0x0100, 0x010A, 0x0107, 0x0101, 0x0103, 1,
                               0x010D, 0x0104, 0}));
    // The id and key are copied word for word, without the guard.
    const TextWord encoded[] = {0x8101, 0x0100, 0x8100, 0x0200, 0};
    EXPECT_EQ(W(TextEncodeCodedIdArgs(encoded, {TextArgNum(3, 1)})),
              (Words{0x8101, 0x0100, 0x8100, 0x0200, 0x0103, 0x0101, 0}));
}

// Arguments added to a string from elsewhere go to its last segment; one
// that cannot take them gives none.
TEST_F(TextCoded, ArgumentsAddedToAGivenString) {
    const TextWord* nested = TextEncodeIdArgs(5, {TextArgCoded(10, TextEncodeId(6))});
    const TextWord literal[] = {0x0104, CONCAT_LITERAL, u'a', 1, 0};
    const TextWord cut[] = {0x0105, 0x010A, 0x0106, 0};
    const TextWord notCoded[] = {u'a', 0};
    const struct {
        const TextWord* given;
        Words want;  // empty: none
    } cases[] = {
        {TextEncodeId(4), {0x0104, 0x010A, 0x0107, 1, 0x0102, 0x0103, 0}},
        {TextAppendId(TextEncodeId(1), 4), {0x0101, 2, 0x0104, 0x010A, 0x0107, 1, 0x0102, 0x0103, 0}},
        {nested, {0x0105, 0x010A, 0x0106, 1, 0x010A, 0x0107, 1, 0x0102, 0x0103, 0}},
        {literal, {}},
        {cut, {}},
        {notCoded, {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        const TextWord* got = TextAddArgs(c.given, {TextArgCoded(10, TextEncodeId(7)), TextArgNum(2, 3)});
        EXPECT_EQ(got ? W(got) : Words{}, c.want) << (c.given ? TextCodedLen(c.given) : 0);
    }
}

TEST_F(TextCoded, AppendAndConcatWriteOneSeparator) {
    const TextWord* a = TextEncodeId(1);
    EXPECT_EQ(W(TextAppendIdArgs(a, 2, {TextArgNum(1, 5)})),
              (Words{0x0101, 2, 0x0102, 0x0101, 0x0105, 0}));
    EXPECT_EQ(W(TextConcat(a, TextAppendId(a, 3))), (Words{0x0101, 2, 0x0101, 2, 0x0103, 0}));
    // The given string is left alone.
    EXPECT_EQ(W(a), (Words{0x0101, 0}));

    // Appending to an empty coded string: no leading separator, so the
    // result starts with a value word as decoding needs.
    const TextWord empty[] = {0};
    EXPECT_EQ(W(TextAppendId(empty, 4)), (Words{0x0104, 0}));
    EXPECT_EQ(W(TextConcat(empty, a)), (Words{0x0101, 0}));
    EXPECT_EQ(TextIsValidCoded(TextAppendId(empty, 4)), 1u);

    TArray<TextWord> buf;
    TextBufAppendId(&buf, 1);  // an empty array
    TextBufAppendIdArgs(&buf, 2, {TextArgStr(7, u"x")});
    TextBufAppendCoded(&buf, a);
    EXPECT_EQ(Words(buf.begin(), buf.end()),
              (Words{0x0101, 2, 0x0102, 0x0107, u'x', 1, 2, 0x0101, 0}));
    TextBufEncodeId(&buf, 3);  // empties the array first
    EXPECT_EQ(Words(buf.begin(), buf.end()), (Words{0x0103, 0}));
    buf.SetCount(1);
    buf[0] = 0;
    TextBufAppendId(&buf, 6);
    EXPECT_EQ(Words(buf.begin(), buf.end()), (Words{0x0106, 0}));
}

TEST_F(TextCoded, Validation) {
    const struct {
        Words words;
        bool valid;
    } cases[] = {
        {{0x0100, 0}, true},
        {{2, 0x0100, 0}, true},                        // a leading separator passes the grammar
        {{0x0100, 0x0107, 0x61, 0x05, 1, 0}, false},   // a literal unit below 10
        {{0x0100, 0x0107, 0x61, 1, 0}, true},
        {{0x0100, 0x0107, 0x61, 1}, false},            // a 1 as the last word
        {{0x0100, 0, 0x0100, 0}, false},               // words after the terminator
        {{0x0100, 0x0110, 0x0101, 0}, false},          // not an argument code
        {{0x0100, 0x0101, 0}, false},                  // a number without a value
        {{0x0100, 0x8100, 0x0100, 0x010A, 0x0101, 1, 0}, true},  // a key, a nested string
        {{0x0100, 0x010A, 1, 0}, false},               // an empty nested string
        {{0x0100, 0x010A, 0x0101, 0}, false},          // a nested string left open
        {{0x0100, 1, 0}, false},                       // a 1 at the top level
        {{0x0100, 3, 0x61, 1, 0x0102, 0}, true},       // a literal item, then a segment
        {{3, 0x61, 1, 3, 0x62, 1, 0}, true},
        {{0x0100, 2, 0}, false},                       // a separator with no segment
        {{0x0100, 0x0105}, false},                     // no terminator
        {{0x0100, 0x8101, 0}, false},                  // a key cut short
    };
    for (const auto& c : cases) {
        const TextWord* end = c.words.data() + c.words.size();
        EXPECT_EQ(TextValidateCoded(c.words.data(), end, false) == end, c.valid)
            << testing::PrintToString(c.words);
    }
    // TextIsValidCoded also wants a value word first.
    const TextWord leading[] = {2, 0x0100, 0};
    const TextWord item[] = {3, 0x61, 1, 0};
    EXPECT_EQ(TextIsValidCoded(leading), 0u);
    EXPECT_EQ(TextIsValidCoded(item), 0u);
}

// Nested strings come from servers: deep ones cost no stack.
TEST_F(TextCoded, DeepNestingNeedsNoStack) {
    constexpr u32 kDepth = 100000;
    Words w;
    for (u32 i = 0; i < kDepth; ++i) {
        w.push_back(0x0100);
        w.push_back(0x010A);
    }
    w.push_back(0x0100);
    w.push_back(0x010D);
    w.push_back(0x0105);
    w.insert(w.end(), kDepth, 1);
    w.push_back(0);
    EXPECT_EQ(TextIsValidCoded(w.data()), 1u);
    const TextWord* r = TextResolveIdArgs(
        w.data(), 13, 15, [](u32 v, void*) { return TextEncodeId(v + 1); }, nullptr);
    EXPECT_EQ(TextIsValidCoded(r), 1u);
    Words want = w;
    want[2 * kDepth + 1] = 0x010A;
    want[2 * kDepth + 2] = 0x0106;
    want.insert(want.begin() + 2 * kDepth + 3, 1);
    EXPECT_EQ(W(r), want);
}

struct Names {
    std::vector<u32> asked;
};
const TextWord* NameOf(u32 value, void* param) {
    static_cast<Names*>(param)->asked.push_back(value);
    return value == 7 ? nullptr : TextEncodeIdArgs(100 + value, {TextArgStr(7, u"n")});
}

TEST_F(TextCoded, ResolvePlayerArguments) {
    Names names;
    const TextWord* coded =
        TextEncodeIdArgs(1, {TextArgNum(14, 3), TextArgNum(13, 7), TextArgNum(1, 3),
                             TextArgCoded(12, TextEncodeIdArgs(2, {TextArgNum(15, 4)}))});
    const TextWord* r = TextResolveIdArgs(coded, 13, 15, NameOf, &names);
    EXPECT_EQ(names.asked, (std::vector<u32>{3, 7, 4}));
    // 14 becomes nested 11, 13 with no name an empty literal 7, the
    // number 1 is copied, and inside the nested string 15 becomes 12.
    EXPECT_EQ(W(r), (Words{0x0101, 0x010B, 0x0167, 0x0107, u'n', 1, 1, 0x0107, 1, 0x0101,
                           0x0103, 0x010C, 0x0102, 0x010C, 0x0168, 0x0107, u'n', 1, 1, 1, 0}));

    // Outside the range, copied unchanged.
    EXPECT_EQ(W(TextResolveIdArgs(coded, 1, 1, NameOf, &names))[1], 0x010Eu);

    // An invalid input or an invalid name gives id 0.
    const TextWord broken[] = {0x0101, 0x010D, 0};
    EXPECT_EQ(W(TextResolveIdArgs(broken, 13, 15, NameOf, &names)), (Words{0x0100, 0}));
    const TextWord empty[] = {0};
    const TextWord* r2 = TextResolveIdArgs(
        coded, 13, 15, [](u32, void* e) { return static_cast<const TextWord*>(e); },
        const_cast<TextWord*>(empty));
    EXPECT_EQ(W(r2), (Words{0x0100, 0}));
}

TEST_F(TextCoded, EncryptedIdsAreReplaced) {
    static const u32 bits[] = {0x00000004u, 0x80000000u};  // ids 2 and 63
    TextSetEncryptedIds(64, bits);
    TextSetEncryptedIds(64, bits);  // again with the same count
    EXPECT_EQ(W(TextEncodeId(2)), (Words{0x0100, 0}));
    EXPECT_TRUE(Logged(u"Text: Encoding encrypted string (2). Check this string's security field."));
    EXPECT_EQ(W(TextAppendId(TextEncodeId(1), 63)), (Words{0x0101, 2, 0x0100, 0}));
    EXPECT_EQ(W(TextEncodeId(3)), (Words{0x0103, 0}));
    EXPECT_EQ(W(TextEncodeId(64)), (Words{0x0140, 0}));  // beyond the set
    const TextWord encoded[] = {0x0102, 0};
    EXPECT_EQ(W(TextEncodeCodedIdArgs(encoded, {})), (Words{0x0102, 0}));
}

TEST_F(TextCoded, BuffersAreRecycled) {
    for (u32 i = 0; i < 20; ++i)
        TextEncodeIdArgs(i, {TextArgStr(7, u"twenty results")});
    EXPECT_EQ(TextBuffersHandedOut(), 20u);
    TextBuffersRecycle();
    EXPECT_EQ(TextBuffersFreeCount(), 16u);
    EXPECT_EQ(TextBuffersHandedOut(), 0u);

    // After a warm-up frame the steady state allocates nothing.
    TArray<TextWord> mine;
    auto frame = [&] {
        const TextWord* a = TextEncodeIdArgs(100000, {TextArgNum(1, 7), TextArgStr(7, u"[name]")});
        const TextWord* b = TextAppendIdArgs(a, 5, {TextArgCoded(10, TextEncodeId(3))});
        TextConcat(a, b);
        TextBufEncodeIdArgs(&mine, 9, {TextArgNum(2, 1)});
        TextBufAppendCoded(&mine, b);
        TextResolveIdArgs(b, 13, 15, [](u32, void*) { return (const TextWord*)nullptr; },
                          nullptr);
        TextBuffersRecycle();
    };
    frame();
    MemTestFailFrom(1);
    for (u32 i = 0; i < 100; ++i)
        frame();
    MemTestFailFrom(0);
    EXPECT_LE(TextBuffersFreeCount(), 16u);
}

TEST_F(TextCoded, LanguageAndGender) {
    EXPECT_EQ(TextGetLanguage(), 0u);
    TextSetLanguage(3);
    EXPECT_EQ(TextGetLanguage(), 3u);
    TextSetPlayerGender(1);
    EXPECT_EQ(TextGetPlayerGender(), 1u);
}

using TextCodedDeathTest = TextCoded;

TEST_F(TextCodedDeathTest, StrictFailuresDumpAndEnd) {
    // The dump comes first, then the broken condition.
    const TextWord bad[] = {0x0101, 0x0107, 0x61, 0x04, 1, 0x0102, 0x0103, 0x0104, 0x0105, 0};
    EXPECT_DEATH(
        {
            LogAddListener(ToStderr);
            TextConcat(TextEncodeId(1), bad);
        },
        "Text parser data string:\n0101 0107 0061 0004 0001 0102 0103 0104 \n0105 0000 \n\n"
        "(.|\n)*STRING_CHAR_FIRST");
    const TextWord noTerm[] = {0x0101, 0x0101, 0};
    EXPECT_DEATH(TextValidateCoded(noTerm, noTerm + 2, true), "data < term");
    EXPECT_DEATH(TextEncodeIdArgs(1, {TextArgStr(7, nullptr)}), "null literal");
    EXPECT_DEATH(TextEncodeIdArgs(1, {TextArgCoded(10, nullptr)}), "null coded");
    const TextWord empty[] = {0};
    EXPECT_DEATH(TextEncodeIdArgs(1, {TextArgCoded(10, empty)}), "empty coded");
    const TextWord notValue[] = {0x0001, 0};
    EXPECT_DEATH(TextEncodeCodedIdArgs(notValue, {}), "not a value word");
    static const u32 bits[2] = {};
    TextSetEncryptedIds(64, bits);
    EXPECT_DEATH(TextSetEncryptedIds(32, bits), "another count");
}

TEST(TextCodedNoContextDeathTest, ThreadWithoutContextIsFatal) {
    EXPECT_DEATH(TextEncodeId(1), "no text context");
}

}  // namespace

}  // namespace textcodedtest
