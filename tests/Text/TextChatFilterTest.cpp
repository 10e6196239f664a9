#include "Text/TextChatFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/Mem.h"

namespace {

using std::u16string;

// The demo word list (tools/tables/demo/chat_words.txt), actions per level:
// bad 2 2 2, darn 1 3 4, heck 3 4 1, drat 4 1 3, poo 0 2 4, ass 4 4 4,
// あほ 2 2 2, and "bad" followed by 22 x's 0 0 0.
u16string Filtered(u16string line, u32 level) {
    ConstFilterChatApply(line.data(), level);
    return line;
}

TEST(TextChatFilter, FoldsCaseWidthKanaAndSigns) {
    const char16_t in[] = u"A\uFF21z.\u00C0\u30A2\uFF71\uFF8E\u3001\u2014\uFF9E\u4E00";
    char16_t out[std::size(in)];
    ConstFilterChatFold(out, in);
    EXPECT_EQ(u16string(out), u"aaz \u00C0\u3042\u3042\u307B  \u309B\u4E00");
}

TEST(TextChatFilter, MasksByLevelAndAction) {
    const struct {
        const char16_t* in;
        u32 level;
        const char16_t* out;
    } cases[] = {
        {u"bad", 0, u"bad"},
        {u"bad", 4, u"bad"},
        {u"bad", 1, u"---"},
        {u"oh BAD!", 1, u"oh ---!"},
        {u"\uFF22\uFF41\uFF44", 2, u"---"},
        {u"\u3042\u307B", 3, u"--"},
        {u"\u30A2\u30DB", 1, u"--"},
        {u"\uFF71\uFF8E!", 1, u"--!"},
        {u"b.a d", 1, u"-.- -"},
        {u"drat!", 1, u"----!"},
        {u"drats", 1, u"drats"},
        {u"ass", 3, u"---"},
        {u"assassin", 3, u"assassin"},
        {u"my ass.", 2, u"my ---."},
        {u"darn", 1, u"----"},
        {u"xdarnx", 1, u"x----x"},
        {u"da rn", 1, u"da rn"},
        {u"xdarn", 2, u"xdarn"},
        {u"darnit", 2, u"----it"},
        {u"darnit", 3, u"darnit"},
        {u"heck", 1, u"----"},
        {u"oheck", 1, u"oheck"},
        {u"poo", 1, u"poo"},
        {u"poop", 2, u"---p"},
        {u"poo", 3, u"---"},
        {u"badxxxxx", 1, u"---xxxxx"},
        // The slot holding "bad" walks on along the long word and is taken
        // over by the 17th character after it.
        {u"badxxxxxxxxxxxxxxxxxxx", 1, u"badxxxxxxxxxxxxxxxxxxx"},
        {u"badxxxxxxxxxxxxx", 1, u"---xxxxxxxxxxxxx"},
        // The end of the line opens a slot too: 17 units on, it is the one.
        {u"badxxxxxxxxxxxxxx", 1, u"badxxxxxxxxxxxxxx"},
        {u"badxxxxxxxxxxxxxx  ", 2, u"badxxxxxxxxxxxxxx  "},
        {u"", 1, u""},
        {u"   ", 1, u"   "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filtered(c.in, c.level), c.out) << (&c - cases);
}

TEST(TextChatFilter, LongLinesAllocateOnlyOncePerThread) {
    u16string shortLine = u"that was bad, really BAD";
    u16string longLine;
    for (int k = 0; k < 400; ++k)
        longLine += u"ok bad ";
    Filtered(longLine, 1);  // warm-up: the thread's long-line buffer
    MemTestFailFrom(1);
    const u16string a = Filtered(shortLine, 1);
    const u16string b = Filtered(longLine, 2);
    MemTestFailFrom(0);
    EXPECT_EQ(a, u"that was ---, really ---");
    EXPECT_EQ(b.substr(0, 14), u"ok --- ok --- ");
    EXPECT_EQ(b.size(), longLine.size());
}

}  // namespace
