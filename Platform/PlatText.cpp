#include "Platform/PlatText.h"

uint32_t PlatAnsiToWide(const char* src, char16_t* dst, uint32_t cap) {
    if (!cap)
        return 0;
    auto* s = reinterpret_cast<const unsigned char*>(src);
    uint32_t n = 0;
    while (*s && n + 1 < cap) {
        uint32_t c = *s++;
        uint32_t extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0x80 && extra == 0) {
            c = 0xFFFD;
        } else if (extra) {
            c &= 0x3Fu >> extra;
            uint32_t i = 0;
            for (; i < extra && (s[i] & 0xC0) == 0x80; ++i)
                c = (c << 6) | (s[i] & 0x3F);
            s += i;
            bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
            if (i < extra || overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
        }
        if (c >= 0x10000) {
            if (n + 2 >= cap)
                break;
            c -= 0x10000;
            dst[n++] = char16_t(0xD800 + (c >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        dst[n++] = char16_t(c);
    }
    dst[n] = 0;
    return n;
}
