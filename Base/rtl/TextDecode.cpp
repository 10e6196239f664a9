/*
 * Tries a strict UTF-8 decode first and, when any sequence is bad, drops that result and widens
 * the input byte by byte, which cannot fail.
 */
#include "Base/rtl/TextDecode.h"

bool TextUtf8ToWide(const char* bytes, size_t n, std::u16string* out) {
    static const u32 kMin[] = {0, 0x80, 0x800, 0x10000};
    std::u16string s;
    for (size_t k = 0; k < n;) {
        u8 c = u8(bytes[k]);
        u32 more, cp;
        if (c < 0x80)
            more = 0, cp = c;
        else if ((c & 0xE0) == 0xC0)
            more = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            more = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            more = 3, cp = c & 0x07;
        else
            return false;
        if (k + more >= n)
            return false;
        for (u32 m = 1; m <= more; ++m) {
            u8 t = u8(bytes[k + m]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (t & 0x3F);
        }
        // kMin is indexed by the number of continuation bytes: C0 80 gives cp 0 with more = 1,
        // below 0x80, so it fails as overlong.
        if (cp < kMin[more] || cp > 0x10FFFF)
            return false;
        // U+1F600 leaves 0xF600 after the subtraction and becomes the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            s += char16_t(0xD800 + (cp >> 10));
            s += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            s += char16_t(cp);
        }
        k += 1 + more;
    }
    // Swapped only here, so a failed decode leaves the caller's string as it was.
    out->swap(s);
    return true;
}

std::u16string TextBytesToWide(const char* bytes, size_t n) {
    std::u16string out;
    if (TextUtf8ToWide(bytes, n, &out))
        return out;
    out.clear();
    for (size_t k = 0; k < n; ++k)
        out += char16_t(u8(bytes[k]));
    return out;
}
