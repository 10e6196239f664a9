#include "Text/TextFixup.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/Log.h"

namespace {

std::u16string Fix(const std::u16string& in, u32 language, u32 female = 0) {
    TArray<TextFixupToken> tokens;
    TArray<char16_t> out;
    TextFixupPass(in.c_str(), u32(in.size()), language, female, &tokens, &out);
    EXPECT_EQ(tokens.Count(), 0u);
    return out.Ptr();
}

TEST(TextFixup, Rules) {
    const struct {
        const char16_t* in;
        u32 language, female;
        const char16_t* want;
    } cases[] = {
        // Gender text follows the player's flag unless a subject marker says.
        {u"Spieler[f:\"in\"] kam", 3, 0, u"Spieler kam"},
        {u"Spieler[f:\"in\"] kam", 3, 1, u"Spielerin kam"},
        {u"[subjm]Spieler[f:\"in\"] kam", 3, 1, u"Spieler kam"},
        {u"[subjf]Spieler[f:\"in\"] kam", 3, 0, u"Spielerin kam"},
        // Plural text after a count.
        {u"3[plur] Hund[\"e\"]", 3, 0, u"3 Hunde"},
        {u"1[sing] Hund[\"e\"]", 3, 0, u"1 Hund"},
        {u"2[plur] dog[pl:\"s\"]", 0, 0, u"2 dogs"},
        // "u" removes articles; brackets by name.
        {u"[the] [u]thing", 0, 0, u"thing"},
        {u"[lbracket]x[rbracket]", 0, 0, u"[x]"},
        {u"a[null]b", 0, 0, u"ab"},
        // French "al" and plural suffixes, Italian endings, Spanish.
        {u"2[plur] cheval[al]", 2, 0, u"2 chevaux"},
        {u"2[plur] chat[s]", 2, 0, u"2 chats"},
        {u"2[plur] libro[i]", 4, 0, u"2 libri"},
        {u"2[plur] casa[e]", 4, 0, u"2 case"},
        {u"[un] [pm]libros", 5, 0, u"unos libros"},
        {u"[el] [f]casa", 5, 0, u"la casa"},
        // German plural articles and suffixes.
        {u"[ein] [p]Hunde", 3, 0, u"Hunde"},
        {u"3[plur] Kind[er]", 3, 0, u"3 Kinder"},
        // Markup passes through, escapes lose their backslash.
        {u"<b>x</b> \\[y\\]", 0, 0, u"<b>x</b> [y]"},
        // Korean after a digit.
        {u"2[\uC774\uAC00]", 1, 0, u"2\uAC00"},
        {u"3[\uC744\uB97C]", 1, 0, u"3\uC744"},
        // An unknown Korean tag falls back to the English rules.
        {u"x [the] y", 1, 0, u"x the y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fix(c.in, c.language, c.female), c.want) << c.language;
}

TEST(TextFixup, BackslashBeforeItemWordIsLiteral) {
    // Templates and server strings may end a literal item on an unescaped
    // backslash: it shows as itself and the item words stay unwritten.
    const struct {
        std::u16string in;
        const char16_t* want;
    } cases[] = {
        {u"\\", u"\\"},
        {u"x\\", u"x\\"},
        {u"x\\\x01", u"x\\"},
        {u"a\\\x03" u"b", u"a\\b"},
        {u"a\\\\\x01", u"a\\"},
        {u"[an] x\\\x01", u"a x\\"},
        {u"\\\x01\\\x03[the]", u"\\\\the"},
        // Inside an unclosed tag and inside markup.
        {u"[x\\\x01", u"[x\\"},
        {u"<a\\\x03", u"<a\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fix(c.in, 0), c.want);
}

}  // namespace
