/*
 * Converts text between UTF-8 and UTF-16 in the caller's buffers, and measures and wipes memory.
 * Both converters work one code point at a time and stop before one that would not fit whole with
 * the terminator. A `cap` of zero writes nothing.
 */
#include "App/AppText.h"

#include <cstring>

void AppUtf8ToWide(const char* src, char16_t* dst, u32 cap) {
    if (!cap)
        return;
    auto* s = reinterpret_cast<const u8*>(src);
    u32 n = 0;
    while (*s && n + 1 < cap) {
        u32 c = *s++;
        // Counts continuation bytes; stray ones, 0xC0, 0xC1 and 0xF5 upwards get 0 and are
        // replaced.
        u32 extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0x80 && extra == 0) {
            c = 0xFFFD;
        } else if (extra) {
            // Keeps the lead byte's payload: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            c &= 0x3F >> extra;
            u32 i = 0;
            for (; i < extra && (s[i] & 0xC0) == 0x80; ++i)
                c = (c << 6) | (s[i] & 0x3F);
            // Skips only the continuation bytes found, so the byte that broke a sequence, perhaps
            // the terminator, is read next.
            s += i;
            bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
            if (i < extra || overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
        }
        if (c >= 0x10000) {
            // A surrogate pair needs two units besides the terminator.
            if (n + 2 >= cap)
                break;
            c -= 0x10000;
            dst[n++] = char16_t(0xD800 + (c >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        dst[n++] = char16_t(c);
    }
    dst[n] = 0;
}

void AppWideToUtf8(const char16_t* s, char* out, u32 cap) {
    if (!cap)
        return;
    u32 n = 0;
    while (*s) {
        u32 c = *s++;
        if (c >= 0xD800 && c < 0xDC00 && *s >= 0xDC00 && *s < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        u8 b[4];
        u32 len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (len == 1) {
            b[0] = u8(c);
        } else {
            for (u32 i = len - 1; i > 0; --i, c >>= 6)
                b[i] = u8(0x80 | (c & 0x3F));
            b[0] = u8((len == 2 ? 0xC0 : len == 3 ? 0xE0 : 0xF0) | c);
        }
        if (n + len >= cap)
            break;
        std::memcpy(out + n, b, len);
        n += len;
    }
    out[n] = 0;
}

u32 AppWideLen(const char16_t* s) {
    u32 n = 0;
    while (s[n])
        ++n;
    return n;
}

void AppWipe(void* p, u64 n) {
    auto* v = static_cast<volatile u8*>(p);
    while (n--)
        *v++ = 0;
}
