/*
 * Searches, comparisons, copies and integer parsing are written once as templates over the
 * character type; the public A and W functions fix that type together with the folding,
 * lower-casing or number base. Copy does the cutting and terminating for the copying and appending
 * functions, and ParseMagnitude reads the digits for both the signed and the unsigned conversions.
 * The token reader moves the caller's cursor, so calling it again continues through the same text.
 * Nothing is remembered between calls.
 */
#include "Base/rtl/Str.h"

#include <cstdlib>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/StrInternal.h"

namespace {

// HashState::Add picks an entry with h & 15, so the table needs 16 of them. Changing a value
// changes the hash of strings that reach it.
const u32 kStrHashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// Comparison units: 8-bit text compares signed bytes, UTF-16 unsigned units.
inline i32 Unit(char c) {
    // The cast fixes the sign whatever the platform's plain char is: byte 0xE9 becomes -23 and
    // sorts before 'A'.
    return static_cast<signed char>(c);
}
inline i32 Unit(char16_t c) {
    return c;
}

template <class C>
inline C FoldAZ(C c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<C>(c + 32) : c;
}

template <class C>
u32 Len(const C* s) {
    const C* p = s;
    while (*p)
        ++p;
    return static_cast<u32>(p - s);
}

template <class C>
const C* FindChar(const C* s, C c, u32 max) {
    for (u32 i = 0; i < max; ++i, ++s) {
        // Testing for c before the end is what lets a search for 0 return the address of the
        // terminator.
        if (*s == c)
            return s;
        if (!*s)
            break;
    }
    return nullptr;
}

// Unlike FindChar, a search for 0 returns null, because the loop ends before the terminator is
// compared.
template <class C>
const C* FindLastChar(const C* s, C c) {
    const C* found = nullptr;
    for (; *s; ++s) {
        if (*s == c)
            found = s;
    }
    return found;
}

template <bool Fold, class C>
const C* Find(const C* s, const C* sub) {
    for (;; ++s) {
        u32 i = 0;
        while (sub[i] && s[i] &&
               (Fold ? FoldAZ(s[i]) == FoldAZ(sub[i]) : s[i] == sub[i]))
            ++i;
        // Checking the end of sub first accepts a match that stops exactly at the terminator of s.
        // It also makes an empty sub match at s itself, even when s is empty.
        if (!sub[i])
            return s;
        if (!s[i])
            return nullptr;  // the rest of s is shorter than sub
    }
}

template <bool Fold, class C>
int Cmp(const C* a, const C* b, u32 max) {
    for (u32 i = 0; i < max; ++i) {
        // Folding goes to lower case, which decides the order against characters between 'Z' and
        // 'a': "Z" (0x5A) is below "_" (0x5F) in a plain compare but above it once folded to 0x7A.
        i32 x = Unit(Fold ? FoldAZ(a[i]) : a[i]);
        i32 y = Unit(Fold ? FoldAZ(b[i]) : b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        // The units are equal here, so a 0 means both strings ended together; a shorter string has
        // already differed at its terminator.
        if (!x)
            break;
    }
    return 0;
}

template <bool Lower, class C>
u32 Copy(C* dst, const C* src, u32 n) {
    if (!n)
        return 0;
    u32 i = 0;
    // One place is held back for the terminator: "abcde" with n = 4 copies "abc", puts 0 in dst[3]
    // and returns 3.
    for (; i + 1 < n && src[i]; ++i)
        dst[i] = Lower ? FoldAZ(src[i]) : src[i];
    dst[i] = 0;
    return i;
}

// n is the size of the whole dst buffer, not the room left in it. Appending "cdef" to "ab" with n
// = 5 gives Copy a room of 3, so dst becomes "abcd" and the result points at its terminator. If
// the first n - 1 characters hold no terminator, one is put in the last place and nothing is
// appended.
template <class C>
C* Append(C* dst, const C* src, u32 n) {
    if (!n)
        return dst;
    u32 end = 0;
    while (end + 1 < n && dst[end])
        ++end;
    return dst + end + Copy<false>(dst + end, src, n - end);
}

template <class C>
C* Dup(const C* s) {
    u32 bytes = (Len(s) + 1) * sizeof(C);
    return static_cast<C*>(MEMDUP(s, bytes, 0));
}

// h and a evolve per character; callers pass the character as a u32.
struct HashState {
    u32 r = 844963502;
    u32 h = 0xE2C15C9D;
    u32 a = 561029770;
    void Add(u32 c) {
        // h comes first because the table index and r both use its new value; another order gives
        // other hashes. The shift moves older characters up three bits at a time, so after eleven
        // more characters they have left h and live on only through a and r.
        h = (h << 3) ^ c;
        a += kStrHashTable[h & 15];
        r ^= a + h;
    }
};

// Numbers: the C library's rules with 32-bit longs, independent of locale.
template <class C>
bool IsSpace(C c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class C>
int DigitValue(C c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // 99 is above the largest base, 36, so whatever is no digit, the terminator included, ends the
    // loop in ParseMagnitude.
    return 99;
}

// Parses [space][sign][prefix]digits. base 0 picks it from the prefix. Returns
// the magnitude saturated at limit (negative flag apart); *end at the first
// unused character, or s itself when no digits were read.
template <class C>
u64 ParseMagnitude(const C* s, const C** end, u32 base, bool* negative, bool* overflow) {
    const C* p = s;
    *negative = false;
    *overflow = false;
    while (IsSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        *negative = (*p++ == '-');
    // An unusable base counts as nothing read: the value is 0 and *end goes back to s, before any
    // space or sign.
    if (base > 36 || base == 1) {
        if (end)
            *end = s;
        return 0;
    }
    // The prefix counts only when a hex digit follows it. "0x1F" gives 31, while "0xg" gives 0
    // from its first digit and leaves *end at the 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped but read as an octal digit, so "0" alone still counts as a
        // number.
        base = p[0] == '0' ? 8 : 10;
    }
    const C* digits = p;
    u64 v = 0;
    for (int d; (d = DigitValue(*p)) < static_cast<int>(base); ++p) {
        v = v * base + static_cast<u32>(d);
        // After an overflow the value stays pinned just above 32 bits while the remaining digits
        // are consumed, so *end still passes the whole number. The next product, at most 36 * 2^32
        // + 35, fits in 64 bits.
        if (v > 0xFFFFFFFFull) {
            *overflow = true;
            v = 0x100000000ull;
        }
    }
    if (end)
        *end = p == digits ? s : p;
    return v;
}

template <class C>
i32 ToSigned(const C* s, const C** end, u32 base) {
    bool negative, overflow;
    u64 v = ParseMagnitude(s, end, base, &negative, &overflow);
    // The negative side reaches one further: "-2147483648" has the magnitude 0x80000000, which
    // passes the test and becomes INT32_MIN. Negating as u32 avoids signed overflow.
    if (negative)
        return v > 0x80000000ull ? INT32_MIN : static_cast<i32>(0 - static_cast<u32>(v));
    return v > 0x7FFFFFFFull ? INT32_MAX : static_cast<i32>(v);
}

template <class C>
u32 ToUnsigned(const C* s, const C** end, u32 base) {
    bool negative, overflow;
    u64 v = ParseMagnitude(s, end, base, &negative, &overflow);
    // Overflow is decided before the sign, so "-5000000000" gives 0xFFFFFFFF without being
    // negated. "-1" gives the same value, but by wrapping around.
    if (overflow)
        return 0xFFFFFFFF;
    u32 r = static_cast<u32>(v);
    return negative ? 0 - r : r;
}

}  // namespace

u32 StrLenA(const char* s) {
    return Len(s);
}
u32 StrLenW(const char16_t* s) {
    return Len(s);
}
u32 StrBytesA(const char* s) {
    return Len(s) + 1;
}
u32 StrBytesW(const char16_t* s) {
    return 2 * Len(s) + 2;
}

const char* StrFindCharA(const char* s, char c, u32 max) {
    return FindChar(s, c, max);
}
const char16_t* StrFindCharW(const char16_t* s, char16_t c, u32 max) {
    return FindChar(s, c, max);
}
const char* StrFindLastCharA(const char* s, char c) {
    return FindLastChar(s, c);
}
const char16_t* StrFindLastCharW(const char16_t* s, char16_t c) {
    return FindLastChar(s, c);
}
const char* StrFindA(const char* s, const char* sub) {
    return Find<false>(s, sub);
}
const char16_t* StrFindW(const char16_t* s, const char16_t* sub) {
    return Find<false>(s, sub);
}
const char* StrFindIA(const char* s, const char* sub) {
    return Find<true>(s, sub);
}
const char16_t* StrFindIW(const char16_t* s, const char16_t* sub) {
    return Find<true>(s, sub);
}

char StrHexDigit(u32 v) {
    // Only the low four bits count, so the caller shifts the digit it wants down to them.
    return "0123456789ABCDEF"[v & 15];
}

namespace {
int HexValueW(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
}  // namespace

bool StrHexToBytesW(const char16_t* text, u8* out, u32 size) {
    for (u32 i = 0; i < size; ++i) {
        const int hi = HexValueW(text[0]);
        if (hi < 0)
            return false;
        // text[1] is read only after text[0] proved to be a digit. With an odd number of digits it
        // is the terminator, which is no hex digit, so the call fails there.
        const int lo = HexValueW(text[1]);
        if (lo < 0)
            return false;
        out[i] = u8(hi << 4 | lo);
        text += 2;
    }
    // Left-over characters make the call fail; with size 0 only an empty text succeeds.
    return *text == 0;
}

char16_t StrCharLowerW(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD9 && c <= 0xDD))
        return static_cast<char16_t>(c + 32);
    return c;
}

int StrCmpA(const char* a, const char* b, u32 max) {
    return Cmp<false>(a, b, max);
}
int StrCmpIA(const char* a, const char* b, u32 max) {
    return Cmp<true>(a, b, max);
}
int StrCmpW(const char16_t* a, const char16_t* b, u32 max) {
    return Cmp<false>(a, b, max);
}
int StrCmpIW(const char16_t* a, const char16_t* b, u32 max) {
    return Cmp<true>(a, b, max);
}

void StrCopyA(char* dst, const char* src, u32 n) {
    Copy<false>(dst, src, n);
}
void StrCopyW(char16_t* dst, const char16_t* src, u32 n) {
    Copy<false>(dst, src, n);
}
u32 StrCopyCountW(char16_t* dst, const char16_t* src, u32 n) {
    return Copy<false>(dst, src, n);
}
void StrCopyLowerW(char16_t* dst, const char16_t* src, u32 n) {
    Copy<true>(dst, src, n);
}

void StrLowerW(char16_t* buffer, u32 n) {
    for (u32 i = 0; i + 1 < n && buffer[i]; ++i)
        buffer[i] = FoldAZ(buffer[i]);
}

char* StrAppendA(char* dst, const char* src, u32 n) {
    return Append(dst, src, n);
}
char16_t* StrAppendW(char16_t* dst, const char16_t* src, u32 n) {
    return Append(dst, src, n);
}
char* StrDupA(const char* s) {
    return Dup(s);
}
char16_t* StrDupW(const char16_t* s) {
    return Dup(s);
}

i32 StrToIntA(const char* s, const char** end) {
    // Base 0 lets the text choose: "0x10" is 16, "010" is 8 and "10" is 10.
    return ToSigned(s, end, 0);
}
i32 StrToIntAutoW(const char16_t* s, const char16_t** end) {
    return ToSigned(s, end, 0);
}
u32 StrToUIntA(const char* s, const char** end, u32 base) {
    return ToUnsigned(s, end, base);
}
u32 StrToIntW(const char16_t* s, const char16_t** end, u32 base) {
    return ToUnsigned(s, end, base);
}

double StrToFloatW(const char16_t* s, const char16_t** end) {
    // Numbers are ASCII: narrow the ASCII prefix and let the C library (in its
    // default C locale) read it; the end maps back one to one.
    std::string narrow;
    for (const char16_t* p = s; *p && *p < 0x80; ++p)
        narrow.push_back(static_cast<char>(*p));
    char* stop = nullptr;
    double v = std::strtod(narrow.c_str(), &stop);
    // strtod leaves stop at the start when it finds no number, so *end is then s. For " 2.5kg" the
    // offset is 4, the position of the 'k'.
    if (end)
        *end = s + (stop - narrow.c_str());
    return v;
}

u32 StrUtf8EncodeChar(u32 c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        // For example, 0x20AC splits into 0x2, 0x02 and 0x2C, which gives the bytes E2 82 AC.
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

u32 StrWideToUtf8(char* dst, const char16_t* src, u32 n) {
    u32 written = 0;
    for (; *src; ++src) {
        char enc[4];
        u32 need = StrUtf8EncodeChar(*src, enc);
        // The whole sequence and the terminator must fit, so no sequence is ever cut in half. With
        // n = 4, 0xE9 takes 2 bytes; 0x20AC would then need 2 + 3 + 1 = 6 and ends the loop.
        if (static_cast<u64>(written) + need + 1 > n)
            break;
        MemCopy(dst + written, enc, need);
        written += need;
    }
    if (n)
        dst[written] = 0;
    return written;
}

u32 StrUtf8MaxBytes(const char16_t* s) {
    // A single UTF-16 unit is below 0x10000, so StrWideToUtf8 never spends more than three bytes
    // on it.
    return 3 * Len(s) + 1;
}

char16_t StrCharUpper(char16_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
}
char16_t StrCharLower(char16_t c) {
    return FoldAZ(c);
}

int StrCharIsLetter(char16_t c) {
    static const char16_t kRanges[][2] = {
        {'A', 'Z'},        {'a', 'z'},        {0xC0, 0x17F},     {0x391, 0x45F},    {0x3041, 0x3094},
        {0x30A1, 0x30FE},  {0x3105, 0x3129},  {0x3131, 0x318E},  {0x4E00, 0x9FA5},  {0xAC00, 0xD7A3},
        {0xF900, 0xFA2A},  {0xFF21, 0xFF3A},  {0xFF41, 0xFF5A},
    };
    // Bounds are inclusive and the ranges are tried in turn, so their order does not matter here,
    // unlike in StrCharRange.
    for (const auto& r : kRanges) {
        if (c >= r[0] && c <= r[1])
            return 1;
    }
    return 0;
}

// The result is the index of the range, so inserting or moving an entry changes the numbers
// callers receive. The two tables pair up by index and must stay sorted and free of overlaps for
// the binary search.
int StrCharRange(char16_t c) {
    static const char16_t kLow[] = {0x00,   0x20,   0xA1,   0x391,  0x2010, 0x2100,
                                    0x3000, 0x3041, 0x30A1, 0x3105, 0x3131, 0x4E00,
                                    0xAC00, 0xF900, 0xFF01, 0xFF65, 0xFFE0};
    static const char16_t kHigh[] = {0x1F,   0x7E,   0x17F,  0x45F,  0x20B5, 0x266A,
                                     0x301F, 0x3094, 0x30FE, 0x3129, 0x318E, 0x9FA5,
                                     0xD7A3, 0xFA6A, 0xFF64, 0xFF9F, 0xFFE6};
    int lo = 0, hi = static_cast<int>(sizeof(kHigh) / sizeof(kHigh[0]));
    while (lo < hi) {  // first range whose upper bound is >= c
        int mid = (lo + hi) / 2;
        if (kHigh[mid] < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search looked at upper bounds only, so the lower one is checked here. 'A' (0x41) lands
    // on index 1 and is inside; 0x7F lands on index 2, whose range starts at 0xA1, and gives -1.
    if (lo < static_cast<int>(sizeof(kHigh) / sizeof(kHigh[0])) && c >= kLow[lo])
        return lo;
    return -1;
}

u32 StrTokenReadW(const char16_t** cursor, char16_t* out, u32 n, const char16_t* delimiters,
                  bool* found) {
    const char16_t* p = *cursor;
    // StrFindCharW finds the terminator when c is 0; the extra test keeps the end of the text from
    // passing as a delimiter.
    auto isDelimiter = [delimiters](char16_t c) { return StrFindCharW(delimiters, c) && c; };
    bool quoteIsDelimiter = isDelimiter(u'"');
    bool quoted = false;
    // A quote ends the skipping at once, so delimiters right after it belong to the token. With
    // space and quote as delimiters, the text "a b" c, quotes included, yields a b and then c.
    while (*p && isDelimiter(*p)) {
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    u32 taken = 0;
    while (*p) {
        // An unquoted token leaves the cursor on its delimiter. The next call skips it or, if it
        // is a quote, opens a quoted token with it.
        if (quoted ? (*p == u'"' && quoteIsDelimiter) : isDelimiter(*p)) {
            if (quoted)
                ++p;  // the closing quote belongs to this token
            break;
        }
        // taken also counts characters that do not fit, so a call with n = 0, which never touches
        // out, measures the token.
        if (taken + 1 < n)
            out[taken] = *p;
        ++taken;
        ++p;
    }
    if (n)
        out[taken + 1 < n ? taken : n - 1] = 0;
    *cursor = p;
    *found = taken > 0 || quoted;
    return taken;
}

bool StrTokenW(const char16_t** cursor, char16_t* out, u32 n, const char16_t* delimiters) {
    // An empty pair of quotes is found as an empty token; false means that nothing but delimiters
    // was left.
    bool found;
    StrTokenReadW(cursor, out, n, delimiters, &found);
    return found;
}

u32 StrHashA(const char* s, u32 max) {
    HashState st;
    // Bytes are sign-extended, so 0xE9 is added as 0xFFFFFFE9. StrHashA and StrHashW therefore
    // agree on ASCII text but need not agree beyond it.
    for (u32 i = 0; i < max && s[i]; ++i)
        st.Add(static_cast<u32>(static_cast<i32>(static_cast<signed char>(s[i]))));
    return st.r;
}

u32 StrHashW(const char16_t* s, u32 max) {
    HashState st;
    for (u32 i = 0; i < max && s[i]; ++i)
        st.Add(s[i]);
    return st.r;
}

u32 StrHashIW(const char16_t* s, u32 max) {
    HashState st;
    // Strings that StrCmpIW calls equal get the same hash, since both sides fold just the 26 ASCII
    // letters.
    for (u32 i = 0; i < max && s[i]; ++i)
        st.Add(StrCharUpper(s[i]));
    return st.r;
}
