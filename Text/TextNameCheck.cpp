/*
 * Checks names, tags, e-mail addresses and chat text one character at a time, and writes a copy
 * with '#' in place of refused characters, next to a code or bits that say why. The three kinds of
 * name share NameCheck: a character is put into a class, and tables say which classes may come
 * before it. Chat text is checked against ranges of characters instead. GmNameNormalize differs in
 * that it changes its text in place.
 */
#include "Text/TextNameCheck.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Text/ConstTables.h"

namespace {

// Each class is one bit, so a set of allowed predecessors is a mask, and the bit number is the
// column in kPred.
enum : u32 {
    C_BAD = 1,
    C_SPACE = 2,
    C_LOWER = 4,
    C_UPPER = 8,
    C_DIGIT = 16,
    C_HANGUL = 32,
    C_IDEO = 64,
    C_KANA = 128,
    C_DOT = 256,
    C_LONG = 512,
    C_ALL = 0x3FF,
};

// Which classes may stand before each class (indexed by the class's bit
// number), for kinds 0 and 1. Groups: 0 Latin, 1 Hangul, 2 ideographs,
// 3 Japanese. 0: the script never takes the class.
constexpr u32 kPred[4][10] = {
    {0, C_ALL & ~C_SPACE, 0xD, 0x3, 0, 0, 0, 0, 0, 0},
    {0, C_ALL & ~C_SPACE, 0x3D, 0x3, C_ALL, C_ALL, 0, 0, 0, 0},
    {0, 0, 0x4D, 0x3, 0, 0, C_ALL, 0, 0, 0},
    {0, 0, 0xCD, 0x3, 0, 0, C_ALL, C_ALL, 0xFC, 0xC0},
};
// Tags also take a capital after letters of the script.
constexpr u32 kTagUpper[4] = {0xF, 0x2F, 0x4F, 0xCF};

constexpr u32 kMin[5][3] = {{4, 4, 2}, {3, 3, 2}, {3, 3, 2}, {4, 4, 2}, {3, 3, 2}};
constexpr u32 kMax[5][3] = {{16, 16, 4}, {16, 16, 4}, {19, 31, 4}, {16, 16, 4}, {19, 31, 4}};
// NameCheck tests 0x40 to forbid spaces, 0x20 to refuse digits in the Hangul group and 0x04 to
// demand a Hangul character there. 0x3B lacks 0x40, so script 2 may use spaces.
constexpr u32 kRules[5] = {0x77, 0x77, 0x3B, 0x77, 0x17};
constexpr u32 kTagRules = 0x73;
constexpr u8 kIdeoSet[5] = {0x40, 0x10, 0, 0x04, 0};

u32 Group(u32 script) {
    switch (script) {
    case NAME_SCRIPT_LATIN: return 0;
    case NAME_SCRIPT_HANGUL: return 1;
    case NAME_SCRIPT_JAPANESE: return 3;
    default: return 2;
    }
}

u32 BitIndex(u32 cls) {
    u32 n = 0;
    while (cls > 1) {
        cls >>= 1;
        ++n;
    }
    return n;
}

u32 PredMask(u32 kind, u32 group, u32 cls) {
    // A tag may hold capitals in a row, as in "ABC"; in a name the mask 0x3 allows a capital only
    // after a space or a refused character.
    if (kind == 2 && cls == C_UPPER)
        return kTagUpper[group];
    return kPred[group][BitIndex(cls)];
}

u32 Classify(char16_t c, u32 script, u32 group) {
    u32 cls = C_BAD;
    // ASCII classes return before the script test at the end, so the caller still sees a space or
    // digit as such and can report it with its own bit.
    if (c == u' ')
        return C_SPACE;
    if (c >= u'a' && c <= u'z')
        return C_LOWER;
    if (c >= u'A' && c <= u'Z')
        return C_UPPER;
    if (c >= u'0' && c <= u'9')
        return C_DIGIT;
    if (c >= 0xAC00 && c <= 0xD7A3)
        cls = C_HANGUL;
    else if (c >= 0x4E00 && c <= 0x9FA5)
        cls = (CjkCharFlags(c) & kIdeoSet[script]) ? C_IDEO : C_BAD;
    else if (c == 0x30FB)
        cls = C_DOT;
    else if (c == 0x30FC)
        cls = C_LONG;
    else if ((c >= 0x3041 && c <= 0x3094) || (c >= 0x30A1 && c <= 0x30FA))
        cls = C_KANA;
    // A class the script never takes counts as not allowed.
    if (cls != C_BAD && PredMask(0, group, cls) == 0)
        cls = C_BAD;
    return cls;
}

void NameCheck(u32 kind, char16_t* out, const char16_t* name, u32 bufSize, u32 script,
               u32* result, u32* left) {
    ASSERT(out && name && result && left && bufSize != 0 && script <= 4);
    const u32 group = Group(script);
    const u32 rule = kind == 2 ? kTagRules : kRules[script];
    if (group == 0)
        ASSERT((rule & 0x33) == 0x33);
    else if (group == 1)
        ASSERT((rule & 0x13) == 0x13);
    else
        ASSERT((rule & 0x73) == 0x73);
    const bool digitsMarked = group != 1 || (rule & 0x20);
    const u32 maxLen = kMax[script][kind], minLen = kMin[script][kind];

    // A name starts as if after a space, so Latin letters must open with a capital: in "wolf" the
    // w needs 0xD, finds 2 and is marked, giving "#olf". A tag starts as if after a refused
    // character, which lower case accepts too.
    u32 prev = kind == 2 ? C_BAD : C_SPACE;
    u64 length = 0;
    u32 remain = maxLen, bits = 0, written = 0, lastClass = 0;
    bool bad = false, digit = false, space = false, own = false;
    u32 n = 0;
    for (; name[n]; ++n) {
        const char16_t c = name[n];
        const u32 cls = Classify(c, script, group);
        bool mark = false;
        u32 next = cls;
        if (cls == C_BAD) {
            // The masks of the Latin letters include C_BAD, so a letter after a refused character
            // is not marked on that account.
            mark = bad = true;
        } else if (cls == C_SPACE) {
            space = true;
            // A forbidden space is marked here but reported as NAME_SPACE; bad is for a leading or
            // doubled space where spaces are allowed.
            if ((rule & 0x40) || !PredMask(kind, group, cls))
                mark = true;
            else if (!(PredMask(kind, group, cls) & prev))
                mark = bad = true;
        } else if (cls == C_DIGIT && digitsMarked) {
            mark = digit = true;
            next = C_BAD;  // a digit before a character counts as not allowed
        } else if (!(PredMask(kind, group, cls) & prev)) {
            mark = bad = true;
        }
        if (cls == C_HANGUL && group == 1)
            own = true;
        if (cls == C_IDEO || (cls == C_KANA && group == 3))
            own = true;
        // Wide characters weigh 2 toward the length of a name but 1 in a tag, so a limit of 16
        // holds 8 ideographs.
        const bool wide = cls == C_IDEO || (group == 3 && (cls == C_KANA || cls == C_DOT ||
                                                          cls == C_LONG));
        length += wide && kind != 2 ? 2 : 1;
        const u32 drop = wide ? 2 : 1;
        remain = remain > drop ? remain - drop : 0;
        // Keeps one unit for the terminator. Reading goes on past the end of the output, so the
        // bits describe the whole name.
        if (n + 1 < bufSize)
            out[written++] = mark ? u'#' : c;
        prev = next;
        lastClass = cls;
    }
    out[written] = 0;
    *left = remain;

    if (length < minLen)
        bits |= NAME_TOO_SHORT;
    if (n == 0) {
        *result = bits | (group == 0 ? NAME_ONE_WORD : NAME_NO_SCRIPT_CHAR);
        return;
    }
    if (length > maxLen)
        bits |= NAME_TOO_LONG;
    if (bad)
        bits |= NAME_BAD_CHAR;
    if (digit && (group != 1 || (rule & 0x20)))
        bits |= NAME_DIGITS;
    const bool lastShown = n == written;
    auto markLast = [&] {
        if (lastShown)
            out[written - 1] = u'#';
        bits |= NAME_BAD_CHAR;
    };
    if (group == 0 || group == 1) {
        if (!(rule & 0x40)) {
            // A space passes when it is read because a word may follow; only here is it known to
            // be trailing. Latin names that may hold spaces must have one.
            if (lastClass == C_SPACE)
                markLast();
            if (!space && group == 0)
                bits |= NAME_ONE_WORD;
        } else if (space) {
            bits |= NAME_SPACE;
        }
        if (group == 1 && (rule & 0x04) && !own)
            bits |= NAME_NO_SCRIPT_CHAR;
    } else {
        if (group == 3 && (lastClass == C_SPACE || lastClass == C_DOT))
            markLast();
        if (!own)
            bits |= NAME_NO_SCRIPT_CHAR;
        if (space)
            bits |= NAME_SPACE;
    }
    if (n >= bufSize) {
        // Cut: the characters past the maximum are marked.
        bits |= NAME_TOO_LONG;
        u64 at = 0;
        for (u32 k = 0; k < written; ++k) {
            const u32 cls = Classify(name[k], script, group);
            const bool wide = cls == C_IDEO || (group == 3 && (cls == C_KANA || cls == C_DOT ||
                                                              cls == C_LONG));
            at += wide && kind != 2 ? 2 : 1;
            if (at > maxLen)
                out[k] = u'#';
        }
    }
    *result = bits;
}

bool IsBlank(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

}  // namespace

// Gives each word a capital followed by lower case and joins words with single spaces: " iron
// WOLF " becomes "Iron Wolf". Only ASCII letters change case. The result is 27 when fewer than two
// characters other than blanks remain.
u32 GmNameNormalize(char16_t* name) {
    ASSERT(name);
    const char16_t* in = name;
    char16_t* out = name;
    u32 count = 0;
    for (;;) {
        while (IsBlank(*in))
            ++in;
        if (!*in)
            break;
        // At least one blank was skipped since the previous word, so writing this space cannot
        // overtake the reading.
        if (out != name)
            *out++ = u' ';
        bool first = true;
        for (; *in && !IsBlank(*in); ++in) {
            char16_t c = *in;
            if (first && c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
            else if (!first && c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            first = false;
            *out++ = c;
            ++count;
        }
    }
    *out = 0;
    return count < 2 ? 27 : 0;
}

void GmNameCheckName(char16_t* out, const char16_t* name, u32 bufSize, u32 script, u32* result,
                     u32* left) {
    NameCheck(0, out, name, bufSize, script, result, left);
}

void GmNameCheckLongName(char16_t* out, const char16_t* name, u32 bufSize, u32 script,
                         u32* result, u32* left) {
    NameCheck(1, out, name, bufSize, script, result, left);
}

void GmNameCheckTag(char16_t* out, const char16_t* name, u32 bufSize, u32 script, u32* result,
                    u32* left) {
    NameCheck(2, out, name, bufSize, script, result, left);
}

u32 GmNameRules(u32 script) {
    return script <= 4 ? kRules[script] : kRules[0];
}

void GmNameLimits(u32 kind, u32 script, u32* min, u32* max) {
    ASSERT(kind <= 2 && script <= 4 && min && max);
    *min = kMin[script][kind];
    *max = kMax[script][kind];
}

const u32* GmNameRegionScripts(i32 region, u32* count) {
    // Static, so the returned pointer outlives the call. For regions 0 to 6 the first script
    // listed is the one GmNameRegionMainScript returns, so a change to one table affects the
    // other.
    static const u32 k0[] = {2}, k1[] = {4, 2}, k3[] = {1, 2}, k4[] = {3, 2}, k5[] = {0, 2};
    ASSERT(count);
    switch (region) {
    case 1: *count = 2; return k1;
    case 3: *count = 2; return k3;
    case 4: *count = 2; return k4;
    case 5:
    case 6: *count = 2; return k5;
    default: *count = 1; return k0;
    }
}

u32 GmNameRegionMainScript(i32 region) {
    static const u32 kMain[7] = {2, 4, 2, 1, 3, 0, 0};
    return region >= 0 && region <= 6 ? kMain[region] : 2;
}

u32 GmEmailCharAllowed(char16_t c, u32 flags) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return 1;
    if (c == u'+' || c == u'-' || c == u'.' || c == u'@' || c == u'_')
        return 1;
    return (flags & EMAIL_EXTRA) && (c == u';' || c == u'\\') ? 1 : 0;
}

// Returns 0 for a complete address, 27 for one that lacks a part, 28 when a character is marked
// and 30 when the text does not fit.
u32 GmEmailCheck(char16_t* out, const char16_t* text, u32 bufSize, u32 flags) {
    ASSERT(out && text && bufSize != 0);
    const char16_t pattern[2] = {u'@', u'.'};
    const u32 literals = (flags & EMAIL_NO_DOT) ? 1 : 2;
    u32 matched = 0, result = 0;
    char16_t before = 0;
    u32 n = 0;
    for (; text[n]; ++n) {
        if (n + 1 >= bufSize) {
            out[n] = 0;
            return 30;
        }
        char16_t c = text[n];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        const bool at = c == u'@' || ((flags & EMAIL_EXTRA) && c == u'\\');
        const char16_t as = at ? u'@' : c;
        bool mark = !GmEmailCharAllowed(c, flags);
        if (!text[n + 1] && !(c >= u'0' && c <= u'9') && !StrCharIsLetter(c))
            mark = true;
        if (c == u'+' && matched >= 1)
            mark = true;
        if (at && matched != 0)
            mark = true;
        if ((as == u'.' || as == u'@') && (before == u'.' || before == u'@'))
            mark = true;
        // Provisional: a character marked later, or this one, replaces it with 28.
        if (at && n == 0 && result == 0)
            result = 27;
        if (matched < literals && as == pattern[matched])
            ++matched;
        if (mark)
            result = 28;
        out[n] = mark ? u'#' : c;
        before = as;
    }
    out[n] = 0;
    if (result)
        return result;
    return matched < literals ? 27 : 0;
}

namespace {

struct ChatRange {
    char16_t lo, hi;
};
// Sorted and without overlap, as the binary search needs. The index of a range is also its bit in
// kChatRangeMask, so a range added in the middle would shift the meaning of every mask.
constexpr ChatRange kChatRanges[17] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};
constexpr u32 kChatRangeMask[8] = {0x1E, 0x17C76, 0x1E, 0x16A76, 0x1E9FE, 0x16856, 0x16856,
                                   0x1FFFE};
constexpr u8 kChatIdeoMask[8] = {0, 0x03, 0, 0x10, 0x0C, 0xC0, 0xC0, 0xFF};
constexpr u32 kNoRange = 17;

// Remembers the last range found, since neighbouring characters tend to share one. Being per
// thread, it needs no lock.
thread_local u32 t_lastRange = kNoRange;

u32 ChatRangeOf(char16_t c) {
    const u32 last = t_lastRange;
    if (last < kNoRange && c >= kChatRanges[last].lo && c <= kChatRanges[last].hi)
        return last;
    u32 lo = 0, hi = kNoRange;  // first range whose upper bound is >= c
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (kChatRanges[mid].hi < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    // c may fall in a gap: for 0x7F the first upper bound not below it is 0x017F, but that range
    // starts at 0x00A1, so no range holds it.
    if (lo == kNoRange || c < kChatRanges[lo].lo)
        return kNoRange;
    t_lastRange = lo;
    return lo;
}

}  // namespace

u32 GmChatTextCheck(char16_t* out, const char16_t* text, u32 bufSize, u32 set, bool unrestricted,
                    u32* result) {
    ASSERT(out && text && result && bufSize != 0);
    if (set >= 8)
        set = 0;
    u32 bits = 0, n = 0;
    for (; text[n]; ++n) {
        if (n + 1 >= bufSize) {
            bits |= CHAT_CUT;
            break;
        }
        const char16_t c = text[n];
        const u32 range = ChatRangeOf(c);
        bool mark = false;
        // Control characters and those outside the table are refused even when unrestricted is
        // set.
        if (range == 0 || range == kNoRange) {
            bits |= CHAT_CONTROL;
            mark = true;
        } else if (!unrestricted) {
            // Range 11 holds the ideographs, which a set may accept one by one, so the flags of
            // the character decide instead of the range bit.
            const bool ok = range == 11 ? (CjkCharFlags(c) & kChatIdeoMask[set]) != 0
                                        : (kChatRangeMask[set] >> range) & 1;
            if (!ok) {
                bits |= CHAT_NOT_IN_SET;
                mark = true;
            }
        }
        out[n] = mark ? u'#' : c;
    }
    out[n] = 0;
    *result = bits;
    // A cut text gives 138 too, even if nothing in it was marked.
    return bits ? 138 : 0;
}
