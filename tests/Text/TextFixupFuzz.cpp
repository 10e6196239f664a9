// The fix-up pass on its own: any literal-only text in any language. Byte 0
// picks the language and the gender; the rest are UTF-16 units, where the
// units below 10 that a literal-only string cannot hold stand for the item
// words 1 and 3. No crash, no fatal assertion, the tokens left empty and the
// output terminated.
#include <cstdint>
#include <string>
#include <vector>

#include "Text/TextCoded.h"
#include "Text/TextFixup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const u32 language = data[0] % 6;
    const u32 female = data[0] >> 7;
    std::u16string in;
    for (size_t i = 1; i + 1 < size; i += 2) {
        char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c < STRING_CHAR_FIRST && c != TERM_INTERMEDIATE && c != CONCAT_LITERAL)
            c = c & 1 ? TERM_INTERMEDIATE : CONCAT_LITERAL;
        in.push_back(c);
    }
    static TArray<TextFixupToken> tokens;
    static TArray<char16_t> out;
    TextFixupPass(in.c_str(), u32(in.size()), language, female, &tokens, &out);
    if (tokens.Count() != 0 || out.Count() == 0 || out.Last() != 0)
        __builtin_trap();
    return 0;
}

// Texts of every kind the pass meets: tags of each language, quoted tags,
// markup, escapes, numbers with separators, item words.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const struct {
        u8 mode;
        const char16_t* text;
    } texts[] = {
        {0, u"[an] \x03" u"apple\x01 and [the] [proper]Korvanthel"},
        {0, u"3[plur] item[s], 1[sing] dog[pl:\"s\"]"},
        {0x80, u"[subjf]Spieler[f:\"in\"] kam"},
        {1, u"\uB098[\uC774\uAC00] 2[\uC744\uB97C] A[\uC73C\uB85C\uB85C]"},
        {2, u"[le] [m]arbre, [un] [f]pomme, 2[plur] cheval[al]"},
        {3, u"[einen] [m]Hund, 1[sep]234[plur], [nosep]1[sep]234"},
        {4, u"[il] [m]libro, [un] [f]amica, 2[plur] casa[e]"},
        {5, u"[un] [pm]libros, [el] [f]casa"},
        {0, u"<b>x</b> \\[y\\] [lbracket]z[rbracket] [bogus] [x\\\x01 <a\\\x03"},
    };
    for (const auto& t : texts) {
        std::string bytes(1, char(t.mode));
        for (const char16_t* p = t.text; *p; ++p) {
            bytes.push_back(char(*p & 0xFF));
            bytes.push_back(char(*p >> 8));
        }
        seeds->push_back(bytes);
    }
}
