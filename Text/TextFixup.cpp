/*
 * Turns a text of words, separators, markup and bracketed tags into display text for one language.
 * TextFixupPass cuts the input into tokens, finds the table entry of each tag, then walks the
 * tokens once and writes. Lookup has to finish before writing starts, because articles look ahead
 * to later tags and words, while suffixes and particles look back. The rules share a Pass with the
 * input, the tokens, the output so far and the current language. Some rules also edit the end of
 * the output, so tokens must be written in order.
 */
#include "Text/TextFixup.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Text/ConstTables.h"
#include "Text/TextContext.h"

namespace {

enum Kind : u32 { TAG = 0, MARKUP = 1, WORD = 2, SEP = 3 };
enum Lang : u32 { EN = 0, KO = 1, FR = 2, DE = 3, IT = 4, ES = 5 };
// The plural values repeat the order of the singular ones, so plural is singular + 3;
// GenderNumberAhead depends on it.
enum Gender : u32 { G_M, G_F, G_N, G_PM, G_PF, G_PN };

bool IsSeparator(char16_t c) {
    // The characters '[', '<' and backslash fall in these ranges, so they end a word without a
    // test of their own. Letters from 192 up, such as 0xE9, stay inside words.
    return c <= 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191);
}

u32 Hash(const char16_t* s) {
    return StrHashIW(s);
}

// Names of the tags the rules below test, hashed once.
struct Names {
    u32 b, sep, lbracket, rbracket, null, m, f, n, p, pm, pf, pn, u, proper, nosep, subjm, subjf,
        sing, plur, an, the, s, un, le, al, x, ein, einen, einem, eines, der, den, dem, des, e, en,
        er, nn, il, underscore, a, hi, i, el, es, quoteF, quote, quotePl, ko1, ko2, ko3, ko4, ko5;
    Names() {
        b = Hash(u"b"), sep = Hash(u"sep"), lbracket = Hash(u"lbracket");
        rbracket = Hash(u"rbracket"), null = Hash(u"null"), m = Hash(u"m"), f = Hash(u"f");
        n = Hash(u"n"), p = Hash(u"p"), pm = Hash(u"pm"), pf = Hash(u"pf"), pn = Hash(u"pn");
        u = Hash(u"u"), proper = Hash(u"proper"), nosep = Hash(u"nosep");
        subjm = Hash(u"subjm"), subjf = Hash(u"subjf"), sing = Hash(u"sing");
        plur = Hash(u"plur"), an = Hash(u"an"), the = Hash(u"the"), s = Hash(u"s");
        un = Hash(u"un"), le = Hash(u"le"), al = Hash(u"al"), x = Hash(u"x");
        ein = Hash(u"ein"), einen = Hash(u"einen"), einem = Hash(u"einem");
        eines = Hash(u"eines"), der = Hash(u"der"), den = Hash(u"den"), dem = Hash(u"dem");
        des = Hash(u"des"), e = Hash(u"e"), en = Hash(u"en"), er = Hash(u"er"), nn = n;
        il = Hash(u"il"), underscore = Hash(u"_"), a = Hash(u"a"), hi = Hash(u"hi");
        i = Hash(u"i"), el = Hash(u"el"), es = Hash(u"es"), quoteF = Hash(u"f:\"");
        quote = Hash(u"\""), quotePl = Hash(u"pl:\"");
        ko1 = Hash(u"\uC774\uAC00"), ko2 = Hash(u"\uC740\uB294"), ko3 = Hash(u"\uC744\uB97C");
        ko4 = Hash(u"\uACFC\uC640"), ko5 = Hash(u"\uC73C\uB85C\uB85C");
    }
};
const Names& N() {
    static const Names names;
    return names;
}

struct Pass {
    const char16_t* in;
    TArray<TextFixupToken>* tokens;
    TArray<char16_t>* out;
    u32 lang;
    bool female;
    u32 skipSpaceAt = ~0u;  // token index whose leading space is dropped

    const TextFixupToken& T(u32 i) const { return (*tokens)[i]; }
    u32 Count() const { return tokens->Count(); }
    u32 HashOf(u32 i) const { return T(i).entry ? T(i).entry->hash : 0; }
    bool IsTag(u32 i, u32 h) const { return T(i).kind == TAG && T(i).entry && HashOf(i) == h; }
    // A scan stops at articles and boundaries.
    bool Stops(u32 i) const {
        // Class 5 is articles, class 0 boundaries. Ending there keeps a rule from taking the
        // gender or number of another noun in the same text.
        return T(i).kind == TAG && T(i).entry &&
               (T(i).entry->tagClass == 5 || T(i).entry->tagClass == 0);
    }
    bool StartsWithNonDigitWord(u32 i) const {
        return T(i).kind == WORD && !(in[T(i).start] >= u'0' && in[T(i).start] <= u'9');
    }

    bool PluralBehind(u32 at) const {
        const Names& n = N();
        // The nearest number tag behind decides, and without one the answer is singular. The test
        // i-- > 0 lets the unsigned index run down to 0 and makes at == 0 an empty scan.
        for (u32 i = at; i-- > 0;) {
            if (Stops(i))
                break;
            if (T(i).kind != TAG || !T(i).entry)
                continue;
            const u32 h = HashOf(i);
            if (h == n.pn || h == n.pf || h == n.plur || h == n.p || h == n.pm)
                return true;
            if (h == n.sing)
                return false;
        }
        return false;
    }
    bool PluralAhead(u32 at) const {
        const Names& n = N();
        // [plur] counts only before the first word that does not start with a digit: in "5
        // [plur]swords" it is seen, in "swords [plur]" it is not. The other plural tags count
        // anywhere up to the stop.
        bool nonDigitWord = false;
        for (u32 i = at + 1; i < Count(); ++i) {
            if (Stops(i))
                break;
            if (StartsWithNonDigitWord(i))
                nonDigitWord = true;
            if (T(i).kind != TAG || !T(i).entry)
                continue;
            const u32 h = HashOf(i);
            if (h == n.pn || h == n.pf || h == n.p || h == n.pm)
                return true;
            if (h == n.plur && !nonDigitWord)
                return true;
            if (h == n.sing)
                return false;
        }
        return false;
    }
    u32 GenderAhead(u32 at) const {
        const Names& n = N();
        // The first gender tag wins, and a plural one counts as its gender. G_N as the default
        // selects the last form of an article row, such as "un(e)" in French.
        for (u32 i = at + 1; i < Count(); ++i) {
            if (Stops(i))
                break;
            if (T(i).kind != TAG || !T(i).entry)
                continue;
            const u32 h = HashOf(i);
            if (h == n.m || h == n.pm)
                return G_M;
            if (h == n.n || h == n.pn)
                return G_N;
            if (h == n.f || h == n.pf)
                return G_F;
        }
        return G_N;
    }
    u32 GenderNumberAhead(u32 at) const {
        const Names& n = N();
        // ~0u means that no gender tag has been seen. Gender and number are settled separately, so
        // [plur] followed by [m] gives G_M with plural set: 0 + 3 = G_PM.
        u32 gender = ~0u;
        bool plural = false, decided = false, nonDigitWord = false;
        for (u32 i = at + 1; i < Count(); ++i) {
            if (Stops(i))
                break;
            if (StartsWithNonDigitWord(i))
                nonDigitWord = true;
            if (T(i).kind != TAG || !T(i).entry)
                continue;
            const u32 h = HashOf(i);
            if (gender == ~0u) {
                if (h == n.m || h == n.pm)
                    gender = G_M;
                else if (h == n.f || h == n.pf)
                    gender = G_F;
                else if (h == n.n || h == n.pn)
                    gender = G_N;
                if (h == n.pm || h == n.pf || h == n.pn) {
                    plural = true;
                    decided = true;
                }
            }
            if (!decided) {
                if (h == n.p || (h == n.plur && !nonDigitWord)) {
                    plural = true;
                    decided = true;
                } else if (h == n.sing) {
                    decided = true;
                }
            }
        }
        if (gender == ~0u)
            gender = G_N;
        return plural ? gender + 3 : gender;
    }
    bool MarkerAhead(u32 at, u32 h) const {
        for (u32 i = at + 1; i < Count(); ++i) {
            if (Stops(i))
                break;
            if (IsTag(i, h))
                return true;
        }
        return false;
    }
    const char16_t* NextWord(u32 at, u32* len) const {
        // Unlike the scans above, this one does not stop at articles or boundaries. end is
        // inclusive, hence the + 1. The word has no terminator, so callers must go by len, which
        // is 0 when the result is null.
        for (u32 i = at + 1; i < Count(); ++i)
            if (T(i).kind == WORD) {
                *len = T(i).end - T(i).start + 1;
                return in + T(i).start;
            }
        *len = 0;
        return nullptr;
    }
    char16_t PreviousChar(u32 at) const {
        // Reads the input, not the output, and passes over tags and separators, so a closing quote
        // after a name does not hide its last letter. 0 means that no word comes before.
        for (u32 i = at; i-- > 0;)
            if (T(i).kind == WORD)
                return in[T(i).end];
        return 0;
    }
    void SkipSpace(u32 at) { skipSpaceAt = at + 1; }
    void Write(const char16_t* s) {
        for (; *s; ++s)
            out->Push(*s);
    }
    void DropTrailingSeparators() {
        while (out->Count() && IsSeparator(out->Last()))
            out->Truncate(out->Count() - 1);
    }
    bool SubjectFemale() const {
        const Names& n = N();
        // Searches the whole text, before and after the tag and across articles. The first marker
        // decides; without one the caller's flag does.
        for (u32 i = 0; i < Count(); ++i) {
            if (IsTag(i, n.subjf))
                return true;
            if (IsTag(i, n.subjm))
                return false;
        }
        return female;
    }
};

char16_t Lower(char16_t c) {
    return StrCharLowerW(c);
}

bool StartsVowel(const char16_t* w, u32 len, bool withY) {
    if (!len)
        return false;
    const char16_t c = Lower(w[0]);
    return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || (withY && c == u'y');
}

bool IsItalianVowel(char16_t c) {
    c = Lower(c);
    switch (c) {
    case u'a': case u'e': case u'i': case u'o': case u'u':
    case u'\xE0': case u'\xE4': case u'\xE8': case u'\xEB': case u'\xEC':
    case u'\xEF': case u'\xF2': case u'\xF6': case u'\xF9': case u'\xFC':
        return true;
    default:
        return false;
    }
}

// 0 consonant, 1 vowel, 2 special, 3 none.
u32 ItalianClass(const char16_t* w, u32 len) {
    if (!len)
        return 3;
    const char16_t c0 = Lower(w[0]);
    const char16_t c1 = len > 1 ? Lower(w[1]) : 0;
    // Must come before the plain vowel test: an i with another vowel after it takes the "lo"
    // forms, as in "iato", while "isola" goes on to class 1.
    if ((c0 == u'i' || c0 == u'\xEC' || c0 == u'\xEF') && c1 && IsItalianVowel(c1))
        return 2;
    if (IsItalianVowel(c0) || c0 == u'h' || c0 == u'y')
        return 1;
    // Openings that take "uno" and "lo", as in "gnomo" or "zaino". An s counts unless a vowel
    // follows, so "spada" is 2 and "sole" is 0.
    if ((c0 == u'g' && c1 == u'n') || (c0 == u'p' && (c1 == u'n' || c1 == u's')) || c0 == u'x' ||
        c0 == u'z' || (c0 == u's' && !(c1 && IsItalianVowel(c1))))
        return 2;
    return 0;
}

// 0 consonant, 1 vowel, 2 undetermined.
u32 KoreanClass(char16_t c) {
    // Hangul syllables come in blocks of 28 that differ by final consonant, the first of each
    // having none. 0xAC00 leaves 0, a vowel ending; 0xAC01 leaves 1, a consonant ending.
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? 1 : 0;
    // Digits go by the end of their Korean reading. Anything else, including Latin letters and the
    // null that stands for no word, is undetermined, and the particle then shows both forms.
    switch (c) {
    case u'2': case u'4': case u'5': case u'9':
        return 1;
    case u'0': case u'1': case u'3': case u'6': case u'7': case u'8':
        return 0;
    default:
        return 2;
    }
}

void Article(Pass& p, u32 i, u32 h) {
    const Names& n = N();
    // Articles disappear before "u" (and English ones before proper nouns).
    if (p.MarkerAhead(i, n.u) || (p.lang == EN && p.MarkerAhead(i, n.proper))) {
        // The space after the tag goes too, or the text would start with it or hold two in a row.
        p.SkipSpace(i);
        return;
    }
    const bool proper = p.MarkerAhead(i, n.proper);
    if (p.lang == EN) {
        if (h == n.the) {
            p.Write(u"the");
        } else {
            u32 len;
            // Tags may stand between the article and the word that decides its form. A leading 8
            // is read "eight" and takes "an"; with no word at all, both forms are shown.
            const char16_t* w = p.NextWord(i, &len);
            if (!w)
                p.Write(u"a(n)");
            else if (StartsVowel(w, len, false) || w[0] == u'8')
                p.Write(u"an");
            else
                p.Write(u"a");
        }
        return;
    }
    if (p.lang == FR || p.lang == DE) {
        struct Row {
            u32 hash;
            const char16_t* forms[4];  // plural (null: removed), m, f, other
            u32 definite;              // the pair's definite tag
        };
        const Row rows[] = {
            {n.un, {u"des", u"un", u"une", u"un(e)"}, n.le},
            {n.le, {u"les", u"le", u"la", u"le(la)"}, 0},
            {n.ein, {nullptr, u"ein", u"eine", u"ein"}, n.der},
            {n.der, {u"die", u"der", u"die", u"das"}, 0},
            {n.einen, {nullptr, u"einen", u"eine", u"ein"}, n.den},
            {n.den, {u"die", u"den", u"die", u"das"}, 0},
            {n.einem, {nullptr, u"einem", u"einer", u"einem"}, n.dem},
            {n.dem, {u"den", u"dem", u"der", u"dem"}, 0},
            {n.eines, {nullptr, u"eines", u"einer", u"eines"}, n.des},
            {n.des, {u"der", u"des", u"der", u"des"}, 0},
        };
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (r.hash == h)
                row = &r;
        if (!row)
            return;
        // Before a proper noun "un" moves to the "le" row, "ein" to "der" and so on, which keeps
        // the case. Definite rows hold 0 and stay as they are.
        if (proper && row->definite)
            for (const Row& r : rows)
                if (r.hash == row->definite)
                    row = &r;
        // Number is settled before gender, since one plural form serves all genders here. The
        // "ein" rows have no plural form, so the article vanishes along with its space.
        const bool plural = p.PluralAhead(i);
        if (plural) {
            if (row->forms[0])
                p.Write(row->forms[0]);
            else
                p.SkipSpace(i);
            return;
        }
        // Tests the row and not h, so that an "un" made definite by a proper noun is elided too.
        // Plurals have already returned, which keeps "les" whole.
        if (p.lang == FR && row->hash == n.le) {
            u32 len;
            const char16_t* w = p.NextWord(i, &len);
            if (w && StartsVowel(w, len, true)) {
                p.Write(u"l'");
                p.SkipSpace(i);
                return;
            }
        }
        const u32 g = p.GenderAhead(i);
        p.Write(row->forms[g == G_M ? 1 : g == G_F ? 2 : 3]);
        return;
    }
    if (p.lang == ES) {
        const bool indefinite = h == n.un && !proper;
        const u32 g = p.GenderNumberAhead(i);
        static const char16_t* const kUn[6] = {u"un", u"una", u"un", u"unos", u"unas", u"un"};
        static const char16_t* const kEl[6] = {u"el", u"la", u"el", u"los", u"las", u"el"};
        p.Write((indefinite ? kUn : kEl)[g]);
        return;
    }
    if (p.lang == IT) {
        u32 len;
        const char16_t* w = p.NextWord(i, &len);
        // The opening sound of the next word picks the row below. With no word there is nothing to
        // agree with, and the article is left out.
        const u32 cls = ItalianClass(w, len);
        if (cls == 3)
            return;
        const bool indefinite = h == n.un && !proper;
        const u32 g = p.GenderNumberAhead(i);
        // Both neuter values share column 4. As an example, "zaino" is class 2: with [m] it takes
        // column 0, "lo" or "uno", and with [pm] column 2, "gli" or "degli".
        const u32 col = g == G_M ? 0 : g == G_F ? 1 : g == G_PM ? 2 : g == G_PF ? 3 : 4;
        // [class][column]; a trailing apostrophe takes the space after it.
        static const char16_t* const kUn[3][5] = {
            {u"un", u"una", u"dei", u"delle", u"un"},
            {u"un", u"un'", u"degli", u"delle", u"un"},
            {u"uno", u"una", u"degli", u"delle", u"uno"},
        };
        static const char16_t* const kIl[3][5] = {
            {u"il", u"la", u"i", u"le", u"il"},
            {u"l'", u"l'", u"gli", u"le", u"l'"},
            {u"lo", u"la", u"gli", u"le", u"lo"},
        };
        const char16_t* form = (indefinite ? kUn : kIl)[cls][col];
        p.Write(form);
        if (form[StrLenW(form) - 1] == u'\'')
            p.SkipSpace(i);
    }
}

void Suffix(Pass& p, u32 i, u32 h) {
    const Names& n = N();
    if (!p.PluralBehind(i))
        return;
    if (p.lang == IT) {
        // Italian plurals replace the final vowel instead of adding to it: "spada[e]" drops the a
        // and writes e, "lago[hi]" becomes "laghi". This edits the output, so the word must
        // already be written; an ending that is no vowel is left alone.
        if (!p.out->Count() || !IsItalianVowel(p.out->Last()))
            return;
        p.out->Truncate(p.out->Count() - 1);
        if (h == n.e)
            p.Write(u"e");
        else if (h == n.a)
            p.Write(u"a");
        else if (h == n.hi)
            p.Write(u"hi");
        else if (h == n.i)
            p.Write(u"i");
        return;
    }
    if (p.lang == FR && h == n.al) {
        // "al" becomes "aux": the 'l' gives way to "ux" (not "ax", which
        // would write "chevaax").
        if (p.out->Count() && p.out->Last() == u'l') {
            p.out->Truncate(p.out->Count() - 1);
            p.Write(u"ux");
        }
        return;
    }
    // The tag's own text.
    const TextFixupToken& t = p.T(i);
    for (u32 k = t.start + 1; k < t.end; ++k)
        p.out->Push(p.in[k]);
}

void Particle(Pass& p, u32 i, u32 h) {
    const Names& n = N();
    // The class is used below as the column of the form. A word that ends in 0xAC00 is class 1, so
    // ko1 writes its second form.
    const u32 cls = KoreanClass(p.PreviousChar(i));
    struct Row {
        u32 hash;
        const char16_t* forms[3];  // after a consonant, a vowel, undetermined
    };
    const Row rows[] = {
        {n.ko1, {u"\uC774", u"\uAC00", u"\uC774(\uAC00)"}},
        {n.ko2, {u"\uC740", u"\uB294", u"\uC740(\uB294)"}},
        {n.ko3, {u"\uC744", u"\uB97C", u"\uC744(\uB97C)"}},
        {n.ko4, {u"\uACFC", u"\uC640", u"\uACFC(\uC640)"}},
        {n.ko5, {u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"}},
    };
    for (const Row& r : rows)
        if (r.hash == h)
            p.Write(r.forms[cls]);
}

void Quoted(Pass& p, u32 i, bool gender) {
    const TextFixupToken& t = p.T(i);
    const bool applies = gender ? p.SubjectFemale() : p.PluralBehind(i);
    if (!applies)
        return;
    // The text between the first quote and the one before ']'.
    u32 k = t.start + 1;
    while (k < t.end && p.in[k] != u'"')
        ++k;
    p.DropTrailingSeparators();
    // In [f:"ine"], counted from the bracket, the first quote is at 3 and t.end is 8, so positions
    // 4 to 6 are copied and "hero" becomes "heroine".
    for (++k; k + 1 < t.end; ++k)
        p.out->Push(p.in[k]);
}

void WriteTag(Pass& p, u32 i) {
    const Names& n = N();
    const TextFixupTag* e = p.T(i).entry;
    const u32 h = e->hash;
    // A rule found by the retry in English writes as English.
    struct Restore {
        // Puts the language back on every return path, so that a change made for one tag does not
        // reach the next.
        Pass& p;
        u32 lang;
        ~Restore() { p.lang = lang; }
    } restore{p, p.lang};
    if (e->language != TEXT_FIXUP_ANY_LANGUAGE)
        p.lang = e->language;
    switch (e->tagClass) {
    case 1:
        if (h == n.lbracket) {
            p.out->Push(u'[');
        } else if (h == n.rbracket) {
            p.out->Push(u']');
        } else if (h == n.sep) {
            // Suppressed by a "nosep" behind it within the number.
            for (u32 k = i; k-- > 0;) {
                // A separator token ends the number, so [nosep] reaches no further. In
                // "[nosep]1[sep]234" the walk passes the 1, finds the tag and writes nothing,
                // giving 1234; without it English gives 1,234 and German 1.234.
                if (p.T(k).kind == SEP || p.Stops(k))
                    break;
                if (p.IsTag(k, n.nosep))
                    return;
            }
            p.out->Push(p.lang == FR || p.lang == DE || p.lang == IT || p.lang == ES ? u'.' : u',');
        }
        return;
    case 2:
        Quoted(p, i, true);
        return;
    case 3:
        if (h == n.quote || h == n.quotePl)
            Quoted(p, i, false);
        else
            Suffix(p, i, h);
        return;
    case 5:
        Article(p, i, h);
        return;
    case 6:
        Particle(p, i, h);
        return;
    default:  // boundaries and markers write nothing
        return;
    }
}

}  // namespace

void TextFixupPass(const char16_t* in, u32 length, u32 language, u32 female,
                   TArray<TextFixupToken>* tokens, TArray<char16_t>* out) {
    ASSERT(in && tokens && out);
    ASSERT_MSG(tokens->Count() == 0, "fix-up tokens left from a previous pass");
    out->Truncate(0);
    // 1. Tokens.
    for (u32 i = 0; i < length;) {
        const char16_t c = in[i];
        // Starts as a one-unit separator that the branches below widen or change. They leave end
        // at i or later, which keeps the loop moving.
        TextFixupToken t{i, i, SEP, nullptr};
        if (c == u'\\') {
            // A backslash escapes a character; one that ends a literal item
            // or the text (unescaped outside data) is shown as itself.
            const bool escapes = i + 1 < length && in[i + 1] >= STRING_CHAR_FIRST;
            t.end = escapes ? i + 1 : i;
        } else if (c == u'[') {
            // A second '[' before any ']' shows that the first opens no tag. In "a [b [s]" the
            // first bracket becomes plain text up to the second, and [s] is still found.
            u32 k = i + 1;
            while (k < length && in[k] != u']' && in[k] != u'[')
                ++k;
            if (k < length && in[k] == u']') {
                t.end = k;
                t.kind = TAG;
            } else {
                t.end = k - 1;  // no closing bracket: plain text
            }
        } else if (c == u'<') {
            u32 k = i + 1;
            while (k < length && in[k] != u'>')
                ++k;
            t.end = k < length ? k : length - 1;
            t.kind = MARKUP;
        } else if (c == TERM_INTERMEDIATE || c == CONCAT_LITERAL || IsSeparator(c)) {
            // Backslash, '[' and '<' count as separators but start tokens of their own, so the run
            // must end before them.
            u32 k = i;
            while (k + 1 < length && in[k + 1] != u'\\' && in[k + 1] != u'[' &&
                   in[k + 1] != u'<' &&
                   (in[k + 1] == TERM_INTERMEDIATE || in[k + 1] == CONCAT_LITERAL ||
                    IsSeparator(in[k + 1])))
                ++k;
            t.end = k;
        } else {
            u32 k = i;
            while (k + 1 < length && !IsSeparator(in[k + 1]))
                ++k;
            t.end = k;
            t.kind = WORD;
        }
        tokens->Push(t);
        i = t.end + 1;
    }
    // 2. Tags looked up.
    bool afterWord = false;
    // The position tells the lookup where a tag stands: 0 after a word, 1 elsewhere. A tag that is
    // found leaves afterWord as it is, so in "sword[s][m]" both tags are looked up with 0.
    for (TextFixupToken& t : *tokens) {
        if (t.kind == TAG) {
            const char16_t* name = in + t.start + 1;
            u32 n = t.end - t.start - 1;
            // A quoted tag carries text that varies from use to use, so its name is the part
            // through the first quote: [f:"ine"] is looked up as f:". The inner loop ends because
            // the last character is known to be a quote.
            if (n && name[n - 1] == u'"') {
                u32 q = 0;
                while (name[q] != u'"')
                    ++q;
                n = q + 1;
            }
            const u32 hash = StrHashIW(name, n);
            const u32 position = afterWord ? 0 : 1;
            const TextFixupTag* e = ConstTextFixupFind(hash, language, position);
            if (!e && language != 0)
                e = ConstTextFixupFind(hash, 0, position);
            if (!e) {
                char16_t tag[16];
                StrCopyW(tag, in + t.start, t.end - t.start + 2 < 16 ? t.end - t.start + 2 : 16);
                LogPrintfA(2, "Invalid text fixup %S hash %u language %u position %u", tag, hash,
                           language, position);
                LogPrintfA(2, "in text string \"%S\"", in);
                // An unknown tag is shown as written, brackets included, and the scans no longer
                // see it as a tag.
                t.kind = SEP;
                afterWord = false;
            }
            t.entry = e;
        } else {
            afterWord = t.kind == WORD;
        }
    }
    // 3. Output.
    Pass p{in, tokens, out, language, female != 0};
    for (u32 i = 0; i < tokens->Count(); ++i) {
        const TextFixupToken t = (*tokens)[i];
        if (t.kind == TAG) {
            WriteTag(p, i);
            continue;
        }
        u32 k = t.start;
        // Drops one space at most, and only in the token right after the tag that asked for it.
        if (p.skipSpaceAt == i && in[k] == u' ')
            ++k;
        for (; k <= t.end; ++k) {
            char16_t c = in[k];
            if (c == TERM_INTERMEDIATE || c == CONCAT_LITERAL)
                continue;
            // The backslash itself is not written and the character after it loses its special
            // meaning, so "\[" shows "[".
            if (c == u'\\' && k < t.end && in[k + 1] >= STRING_CHAR_FIRST)
                c = in[++k];
            ASSERT_MSG(c >= STRING_CHAR_FIRST, "control character in fix-up input");
            out->Push(c);
        }
    }
    out->Push(0);
    // Leaves the array empty, as the assert at the start of the next call requires.
    tokens->Truncate(0);
}
