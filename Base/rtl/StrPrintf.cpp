// Our own printf engine: UTF-16 never goes through the C library, and "%s" /
// "%S" / "%l" keep the meaning they have on the original platform. Only
// floating-point conversions borrow the C library, on plain numbers.
#include <cstdio>
#include <string>
#include <type_traits>

#include "Base/rtl/Str.h"
#include "Base/rtl/StrInternal.h"

namespace {

constexpr u32 kMaxField = 1u << 24;  // bounds a width or precision read from the format

// Writes what fits, counts everything.
template <class C>
class Out {
public:
    // n includes the terminator's place. With n = 0 the buffer is never touched and may be null.
    Out(C* buf, u32 n) : m_buf(buf), m_n(n) {}
    void Put(u32 c, u64 count = 1) {
        // The last place is held back for the terminator. With n = 4, Put('0', 10) stores three
        // characters and adds the other seven to m_total; from then on this test fails and later
        // text is only counted.
        while (count && m_total + 1 < m_n) {
            m_buf[m_total++] = static_cast<C>(c);
            --count;
        }
        m_total += count;
    }
    u64 Finish() {
        // Text that fits is terminated at its own end, cut text in the last place of the buffer.
        if (m_n)
            m_buf[m_total < m_n ? m_total : m_n - 1] = 0;
        return m_total;
    }

private:
    C* m_buf;
    u32 m_n;
    // Length as if there were no limit; it doubles as the write index while there is room.
    u64 m_total = 0;
};

// Flags that conflict are all kept and settled where the field is written: in PutInteger '-' beats
// '0', and '+' beats the space.
enum Flag : u32 {
    kLeft = 1,
    kPlus = 2,
    kSpace = 4,
    kAlt = 8,
    kZero = 16,
};

// For integers, Long takes the same path as Default, and LongDouble the same as LongLong.
enum class Size { Default, Char, Short, Long, LongLong, SizeT, LongDouble };

// An 8-bit unit shown in UTF-16 output, or a UTF-16 unit in 8-bit output:
// Latin-1 maps both ways, anything wider becomes '?'.
template <class C>
u32 Convert(u32 unit) {
    if constexpr (sizeof(C) == 1)
        return unit < 0x100 ? unit : '?';
    else
        return unit & 0xFF;
}

// Spaces before (left = false) or after the field, as the '-' flag asks.
template <class C>
void Pad(Out<C>& out, u32 flags, u64 width, u64 len, bool left) {
    // Callers call this on both sides of a field with the same width and len, and at most one of
    // the two calls writes. The first test also keeps the unsigned difference from wrapping.
    if (width > len && left == ((flags & kLeft) != 0))
        out.Put(' ', width - len);
}

template <class C, class S>
void PutString(Out<C>& out, const S* s, u32 flags, u32 width, i64 precision) {
    static const S kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!s)
        s = kNull;
    u64 len = 0;
    // The precision is tested before s[len] is read, so text without a terminator is fine when the
    // precision stays within it.
    while ((precision < 0 || len < static_cast<u64>(precision)) && s[len])
        ++len;
    Pad(out, flags, width, len, false);
    for (u64 i = 0; i < len; ++i) {
        u32 unit = static_cast<std::make_unsigned_t<S>>(s[i]);
        out.Put(sizeof(S) == sizeof(C) ? unit : Convert<C>(unit));
    }
    Pad(out, flags, width, len, true);
}

template <class C>
void PutInteger(Out<C>& out, u64 magnitude, bool negative, bool isSigned, u32 base, bool upper,
                u32 flags, u32 width, i64 precision) {
    // A 64-bit value has at most 22 digits, reached in base 8. They are stored lowest first and
    // written from the back.
    char digits[24];
    u32 nd = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (u64 v = magnitude; v; v /= base)
        digits[nd++] = set[v % base];

    // The loop above makes no digit for 0; this minimum of one supplies it. An explicit precision
    // of 0 removes it, so "%.0d" prints no digit for 0.
    u64 minDigits = precision < 0 ? 1 : static_cast<u64>(precision);
    u64 zeros = minDigits > nd ? minDigits - nd : 0;
    // '#' wants an octal number to start with 0, so 8 prints as "010". Zeros added by the
    // precision already meet that, and "%#.3o" of 8 is "010" too.
    if (base == 8 && (flags & kAlt) && zeros == 0 && (nd == 0 || digits[nd - 1] != '0'))
        zeros = 1;

    char prefix[2];
    u32 np = 0;
    if (isSigned) {
        if (negative)
            prefix[np++] = '-';
        else if (flags & kPlus)
            prefix[np++] = '+';
        else if (flags & kSpace)
            prefix[np++] = ' ';
    } else if (base == 16 && (flags & kAlt) && magnitude) {
        prefix[np++] = '0';
        prefix[np++] = upper ? 'X' : 'x';
    }

    u64 len = np + zeros + nd;
    // Filling through zeros instead of Pad puts the fill after the sign: -42 with "%05d" has len
    // 3, gains two zeros and prints "-0042". A '-' flag or a precision turns this off.
    if ((flags & kZero) && !(flags & kLeft) && precision < 0 && width > len) {
        zeros += width - len;
        len = width;
    }
    Pad(out, flags, width, len, false);
    for (u32 i = 0; i < np; ++i)
        out.Put(static_cast<u8>(prefix[i]));
    out.Put('0', zeros);
    while (nd)
        out.Put(static_cast<u8>(digits[--nd]));
    Pad(out, flags, width, len, true);
}

template <class C>
void PutFloat(Out<C>& out, long double value, bool isLong, char conv, u32 flags, u32 width,
              i64 precision) {
    // Rebuild a plain 8-bit conversion for the C library; the result is ASCII.
    char spec[32];
    // At most 12 characters go into spec: the '%', five flags, "*.*", 'L', the conversion and the
    // terminator.
    u32 k = 0;
    spec[k++] = '%';
    if (flags & kLeft)
        spec[k++] = '-';
    if (flags & kPlus)
        spec[k++] = '+';
    if (flags & kSpace)
        spec[k++] = ' ';
    if (flags & kAlt)
        spec[k++] = '#';
    if (flags & kZero)
        spec[k++] = '0';
    spec[k++] = '*';
    spec[k++] = '.';
    spec[k++] = '*';
    if (isLong)
        spec[k++] = 'L';
    spec[k++] = conv;
    spec[k] = 0;
    // The C library takes a negative '*' precision as none given and uses its default. Format has
    // limited both numbers to kMaxField, so they fit an int.
    int prec = precision < 0 ? -1 : static_cast<int>(precision);
    int w = static_cast<int>(width);
    std::string text;
    // This first call only measures, since a field can be up to kMaxField wide. The library does
    // the padding itself, so Pad is not used here. Without 'L' the value came from a double, and
    // casting it back loses nothing.
    int len = isLong ? std::snprintf(nullptr, 0, spec, w, prec, value)
                     : std::snprintf(nullptr, 0, spec, w, prec, static_cast<double>(value));
    if (len <= 0)
        return;
    text.resize(static_cast<size_t>(len) + 1);
    if (isLong)
        std::snprintf(text.data(), text.size(), spec, w, prec, value);
    else
        std::snprintf(text.data(), text.size(), spec, w, prec, static_cast<double>(value));
    for (int i = 0; i < len; ++i)
        out.Put(static_cast<u8>(text[static_cast<size_t>(i)]));
}

// "%s" and "%c" take text of the format's own width, "%S" and "%C" the other
// one; an explicit h or l/w decides on its own.
template <class C>
bool WideArgument(bool upper, bool narrow, bool wide) {
    if (wide || narrow)
        return wide;
    // In a UTF-16 format "%s" compares false with true and is wide, while "%S" compares true with
    // true and is 8-bit. In an 8-bit format both come out the other way.
    return upper != (sizeof(C) == 2);
}

template <class C>
u32 ReadNumber(const C*& p) {
    u32 v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<u32>(*p++ - '0');
        // Limiting after each digit keeps the next step, at most 2^24 * 10 + 9, within 32 bits
        // however long the number is. With no digits the result is 0.
        if (v > kMaxField)
            v = kMaxField;
    }
    return v;
}

// Arguments come off args in the order of the format: a '*' width, a '*' precision, then the
// value. Each must be read with the type the caller passed, or the ones after it go wrong.
template <class C>
u64 Format(C* buffer, u32 n, const C* format, va_list args) {
    Out<C> out(buffer, n);
    const C* p = format;
    while (*p) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        // Kept at the '%' so that an unknown conversion can be printed from its beginning.
        const C* start = p++;
        u32 flags = 0;
        // Flags may repeat and come in any order. A leading 0 is taken here and so never reaches
        // the width.
        for (;; ++p) {
            if (*p == '-')
                flags |= kLeft;
            else if (*p == '+')
                flags |= kPlus;
            else if (*p == ' ')
                flags |= kSpace;
            else if (*p == '#')
                flags |= kAlt;
            else if (*p == '0')
                flags |= kZero;
            else
                break;
        }
        u32 width = 0;
        if (*p == '*') {
            ++p;
            int w = va_arg(args, int);
            // A negative '*' width means left-aligned: -8 acts like "%-8". INT32_MIN has no
            // positive counterpart, so it is replaced instead of negated.
            if (w < 0) {
                flags |= kLeft;
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            width = static_cast<u32>(w) > kMaxField ? kMaxField : static_cast<u32>(w);
        } else {
            width = ReadNumber(p);
        }
        // -1 means no precision, which is not the same as 0: a '.' without digits, as in "%.d",
        // gives 0 through ReadNumber.
        i64 precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int pr = va_arg(args, int);
                precision = pr < 0 ? -1 : (static_cast<u32>(pr) > kMaxField ? kMaxField : pr);
            } else {
                precision = ReadNumber(p);
            }
        }
        Size size = Size::Default;
        // Kept apart from size because they choose the text width for the c and s conversions,
        // where size is not consulted.
        bool narrow = false, wide = false;
        if (*p == 'h') {
            ++p;
            narrow = true;
            size = Size::Short;
            if (*p == 'h') {
                ++p;
                size = Size::Char;
            }
        } else if (*p == 'l') {
            ++p;
            wide = true;
            size = Size::Long;
            if (*p == 'l') {
                ++p;
                size = Size::LongLong;
            }
        } else if (*p == 'w') {
            ++p;
            wide = true;
        } else if (*p == 'L') {
            ++p;
            size = Size::LongDouble;
        } else if (*p == 'q' || *p == 'j') {
            ++p;
            size = Size::LongLong;
        } else if (*p == 'z' || *p == 't') {
            ++p;
            size = Size::SizeT;
        } else if (*p == 'I') {
            ++p;
            // Both digits must match, otherwise 'I' stands alone and the characters after it are
            // read as the conversion. p[1] is looked at only when p[0] matched, so the check never
            // passes the terminator.
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                size = Size::LongLong;
            } else if (p[0] == '3' && p[1] == '2') {
                p += 2;
                size = Size::Long;
            } else {
                size = Size::SizeT;
            }
        }

        C conv = *p;
        if (!conv)
            break;  // a lone '%' at the end prints nothing
        ++p;
        switch (conv) {
            case 'd':
            case 'i': {
                i64 v;
                switch (size) {
                    // Small integers arrive promoted to int and are cut back here: 300 with "%hhd"
                    // prints 44.
                    case Size::Char: v = static_cast<signed char>(va_arg(args, int)); break;
                    case Size::Short: v = static_cast<short>(va_arg(args, int)); break;
                    case Size::LongLong: case Size::LongDouble: v = va_arg(args, long long); break;
                    case Size::SizeT: v = va_arg(args, ptrdiff_t); break;
                    default: v = va_arg(args, int); break;
                }
                // Negating as unsigned also works for the lowest i64, whose magnitude of 2^63 does
                // not fit an i64.
                u64 mag = v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
                PutInteger(out, mag, v < 0, true, 10, false, flags, width, precision);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                u64 v;
                switch (size) {
                    case Size::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
                    case Size::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
                    case Size::LongLong: case Size::LongDouble: v = va_arg(args, unsigned long long); break;
                    case Size::SizeT: v = va_arg(args, size_t); break;
                    default: v = va_arg(args, unsigned); break;
                }
                u32 base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
                PutInteger(out, v, false, false, base, conv == 'X', flags, width, precision);
                break;
            }
            case 'p': {
                auto v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
                // The precision forces the full pointer width, 16 digits when pointers have 64
                // bits, and of the flags only '-' is passed on.
                PutInteger(out, v, false, false, 16, true, flags & kLeft, width,
                           static_cast<i64>(2 * sizeof(void*)));
                break;
            }
            case 'c':
            case 'C': {
                bool wideArg = WideArgument<C>(conv == 'C', narrow, wide);
                bool other = wideArg != (sizeof(C) == 2);
                u32 unit = static_cast<u32>(va_arg(args, int));
                // The mask keeps just the character's own bits: an 8-bit 0xE9 may arrive as -23
                // and becomes 0xE9 again.
                unit &= wideArg ? 0xFFFF : 0xFF;
                Pad(out, flags, width, 1, false);
                out.Put(other ? Convert<C>(unit) : unit);
                Pad(out, flags, width, 1, true);
                break;
            }
            case 's':
            case 'S': {
                bool wideArg = WideArgument<C>(conv == 'S', narrow, wide);
                if (wideArg)
                    PutString(out, va_arg(args, const char16_t*), flags, width, precision);
                else
                    PutString(out, va_arg(args, const char*), flags, width, precision);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                bool isLong = size == Size::LongDouble;
                // Only one va_arg runs. A float or double arrives as a double, so long double may
                // be read only after an 'L'.
                long double v = isLong ? va_arg(args, long double) : va_arg(args, double);
                PutFloat(out, v, isLong, static_cast<char>(conv), flags, width, precision);
                break;
            }
            // The pointer is still taken from the list, so that later conversions get their own
            // arguments.
            case 'n':
                (void)va_arg(args, void*);  // never written through
                break;
            case '%':
                // Takes no argument and ignores flags and width, so "%5%" prints a single '%'.
                out.Put('%');
                break;
            // The type of a value for an unknown letter cannot be known, so none is taken; '*'
            // arguments read before it stay consumed.
            default:
                while (start < p)  // unknown conversion: shown as written
                    out.Put(*start++);
                break;
        }
    }
    return out.Finish();
}

template <class C>
u32 Printf(C* buffer, u32 n, const C* format, va_list args) {
    if (!n)
        return 0;
    u64 len = Format(buffer, n, format, args);
    // When cut, the result is what was stored, not the full length: a text of 10 with n = 8
    // returns 7. A length equal to n is cut as well, because of the terminator.
    return len < n ? static_cast<u32>(len) : n - 1;
}

}  // namespace

// The full length may exceed n, which lets a caller see how much room a second pass needs. The
// call uses args up, so that pass needs its own va_copy.
u64 StrVFormatA(char* buffer, u32 n, const char* format, va_list args) {
    return Format(buffer, n, format, args);
}
u64 StrVFormatW(char16_t* buffer, u32 n, const char16_t* format, va_list args) {
    return Format(buffer, n, format, args);
}

u32 StrVPrintfA(char* buffer, u32 n, const char* format, va_list args) {
    return Printf(buffer, n, format, args);
}
u32 StrVPrintfW(char16_t* buffer, u32 n, const char16_t* format, va_list args) {
    return Printf(buffer, n, format, args);
}

u32 StrPrintfA(char* buffer, u32 n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    u32 r = Printf(buffer, n, format, args);
    va_end(args);
    return r;
}

u32 StrPrintfW(char16_t* buffer, u32 n, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    u32 r = Printf(buffer, n, format, args);
    va_end(args);
    return r;
}
