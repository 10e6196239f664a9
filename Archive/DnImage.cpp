/*
 * Turns BC1 blocks into 32-bit pixels and chooses the picture for the splash windows.
 */
#include "Archive/DnDlg.h"
#include "Base/os/OsStr.h"

namespace {

// Repeats the top bits at the bottom, so full scale stays full: 31 becomes 248 | 7 = 255. The
// order is blue, green, red, as Pack expects.
u32 Expand565(u32 c, u32 out[3]) {
    const u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    out[0] = (b << 3) | (b >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (r << 3) | (r >> 2);
    return c;
}

u32 Pack(const u32 c[3]) {
    return c[0] | (c[1] << 8) | (c[2] << 16);
}

}  // namespace

void DnBc1DecodeBlock(const u8* block, u32* out16) {
    const u32 c0 = u32(block[0]) | (u32(block[1]) << 8);
    const u32 c1 = u32(block[2]) | (u32(block[3]) << 8);
    const u32 bits = u32(block[4]) | (u32(block[5]) << 8) | (u32(block[6]) << 16) |
                     (u32(block[7]) << 24);
    u32 a[3], b[3], m[3], n[3];
    Expand565(c0, a);
    Expand565(c1, b);
    u32 colours[4];
    colours[0] = Pack(a);
    colours[1] = Pack(b);
    // The order of the raw colours picks the mode: c0 above c1 gives two blends, otherwise one
    // midpoint and a transparent entry. From 255 and 0 the blends are 170 and 85, the midpoint
    // 128.
    if (c0 > c1) {
        for (u32 k = 0; k < 3; ++k) {
            m[k] = (2 * a[k] + b[k] + 1) / 3;
            n[k] = (a[k] + 2 * b[k] + 1) / 3;
        }
        colours[2] = Pack(m);
        colours[3] = Pack(n);
    } else {
        for (u32 k = 0; k < 3; ++k)
            m[k] = (a[k] + b[k] + 1) / 2;
        colours[2] = Pack(m);
        colours[3] = DN_BC1_TRANSPARENT;
    }
    // Two bits per pixel, lowest bits first.
    for (u32 i = 0; i < 16; ++i)
        out16[i] = colours[(bits >> (2 * i)) & 3];
}

const DnImageRecord* DnPictureImage() {
    return OsGetCodePageId() == 3 && OsGetDefaultLanguage() == 6 ? &DN_IMAGE_PICTURE_TALL
                                                                 : &DN_IMAGE_PICTURE;
}
