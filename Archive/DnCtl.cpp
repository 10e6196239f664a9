/*
 * Draws a dialog's controls by software into a buffer of three-byte pixels, and hands text to the
 * window system through the painter's dialog. Each control keeps its rectangle, its flags and one
 * byte buffer, which the subclasses read as a text, a number, image blocks or a list of colours.
 * Their Draw methods build on the fill, frame and text helpers at the top, or clip first and then
 * write pixels themselves. Rectangles are half-open, right and bottom lying just outside. Drawing
 * blends with or reads what is already in the buffer, so the order in which controls are drawn
 * matters.
 */
#include <algorithm>
#include <cstring>

#include "Archive/DnDlg.h"
#include "Base/compress/CmpIo.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

// Weighted mean of old and new channel, with 128 added before the division for rounding. With p
// 100, c 200 and a 128 this is 38428 / 255 = 150. An alpha of 0 gives back p exactly, and 255
// gives c.
u8 Blend(u32 p, u32 c, u32 a) {
    return u8((p * (255 - a) + c * a + 128) / 255);
}

// Alpha is the top byte of the colour and the lowest byte goes to the first byte of the pixel. A
// colour written without its top byte has alpha 0 and leaves the pixel as it was.
void BlendPixel(u8* p, u32 colour) {
    const u32 a = colour >> 24;
    p[0] = Blend(p[0], colour & 0xFF, a);
    p[1] = Blend(p[1], (colour >> 8) & 0xFF, a);
    p[2] = Blend(p[2], (colour >> 16) & 0xFF, a);
}

// The rectangle cut to the buffer; false when nothing is left.
bool Clip(const DnPainter& p, const DnRect& r, DnRect* out) {
    out->left = std::max(r.left, 0);
    out->top = std::max(r.top, 0);
    out->right = std::min(r.right, i32(p.width));
    out->bottom = std::min(r.bottom, i32(p.height));
    return out->left < out->right && out->top < out->bottom;
}

// Rows follow each other without padding. There is no range test, so x and y must already be
// clipped to the buffer.
u8* At(const DnPainter& p, i32 x, i32 y) {
    return p.pixels + (size_t(y) * p.width + size_t(x)) * 3;
}

// Each colour channel moved by delta and kept in 0..255; alpha stays.
u32 Shade(u32 colour, i32 delta) {
    u32 out = colour & 0xFF000000;
    for (u32 shift = 0; shift < 24; shift += 8) {
        // The sum is signed and clamped per channel, so no carry reaches the next one: 240 + 64
        // stays at 255 and 32 - 64 at 0.
        const i32 c = std::clamp(i32((colour >> shift) & 0xFF) + delta, 0, 255);
        out |= u32(c) << shift;
    }
    return out;
}

// A small rectangle can come out empty or reversed; Clip and DnBlendFrame both reject that.
DnRect Inset(const DnRect& r, i32 by) {
    return DnRect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

DnRect RectOf(const DnCtl& c) {
    return DnRect{c.left, c.top, c.right, c.bottom};
}

}  // namespace

void DnFillRect(DnPainter& painter, const DnRect& rect, u32 colour) {
    DnRect r;
    if (!painter.pixels || !Clip(painter, rect, &r))
        return;
    for (i32 y = r.top; y < r.bottom; ++y)
        for (i32 x = r.left; x < r.right; ++x)
            BlendPixel(At(painter, x, y), colour);
}

void DnFrameRect(DnPainter& painter, const DnRect& rect, u32 colour, u32 thickness) {
    const i32 t = i32(thickness);
    const i32 w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return;
    // When the two borders would meet, the whole rectangle is filled once. With thickness 2 that
    // happens at a width or height of 4 or less.
    if (2 * t >= w || 2 * t >= h) {
        DnFillRect(painter, rect, colour);
        return;
    }
    DnFillRect(painter, {rect.left, rect.top, rect.right, rect.top + t}, colour);
    DnFillRect(painter, {rect.left, rect.bottom - t, rect.right, rect.bottom}, colour);
    // The side strips leave out the rows already covered by the top and bottom, so a translucent
    // colour is blended once per pixel. A 10 by 10 frame of thickness 2 has two 10 by 2 strips and
    // two 2 by 6 ones.
    DnFillRect(painter, {rect.left, rect.top + t, rect.left + t, rect.bottom - t}, colour);
    DnFillRect(painter, {rect.right - t, rect.top + t, rect.right, rect.bottom - t}, colour);
}

// Blends every second pixel of the outline, which gives a dotted line. Each dot is tested against
// the buffer instead of clipping the rectangle, so the dots keep their places when part of the
// frame lies outside.
void DnBlendFrame(u32 colour, const DnRect& rect, u8* pixels, u32 width, u32 height) {
    DnPainter p{nullptr, pixels, width, height};
    if (!pixels || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    auto dot = [&](i32 x, i32 y) {
        if (x >= 0 && y >= 0 && x < i32(width) && y < i32(height))
            BlendPixel(At(p, x, y), colour);
    };
    for (i32 x = rect.left; x < rect.right; x += 2) {
        dot(x, rect.top);
        // In a rectangle one row high, top and bottom are the same row, and a second blend would
        // darken or lighten its dots twice. The column test below does the same for a width of
        // one.
        if (rect.bottom - 1 != rect.top)
            dot(x, rect.bottom - 1);
    }
    // Columns continue the rows' rhythm and leave the corners to them.
    for (i32 y = rect.top + 2; y < rect.bottom - 1; y += 2) {
        dot(rect.left, y);
        if (rect.right - 1 != rect.left)
            dot(rect.right - 1, y);
    }
}

void DnDrawText(DnPainter& painter, const DnRect& rect, const char16_t* text, u32 textFlags,
                u32 colour) {
    if (!text || !painter.dialog)
        return;
    DnDlg* dlg = painter.dialog;
    const u32 font = dlg->FontFor(textFlags);
    const u32 align = textFlags & (DN_TEXT_CENTER | DN_TEXT_RIGHT | DN_TEXT_VCENTER | DN_TEXT_BOTTOM);
    // Text is drawn without alpha; the top byte of the colour is dropped here.
    const u32 rgb = colour & 0xFFFFFF;
    if (!(textFlags & DN_TEXT_LINES)) {
        OsWindowDrawText(dlg, {font, rgb, {rect.left, rect.top, rect.right, rect.bottom}, align,
                               text, nullptr});
        return;
    }
    // With DN_TEXT_LINES each pass draws one line, and the window call reports through next where
    // the following one starts. The distance between lines is the font height plus the value from
    // OsWindowLineClass.
    const i32 step = i32(OsWindowFontHeight(dlg, font) + OsWindowLineClass(dlg, font));
    i32 top = rect.top;
    const char16_t* line = text;
    while (*line && top < rect.bottom) {
        const char16_t* next = nullptr;
        OsWindowDrawText(dlg, {font, rgb, {rect.left, top, rect.right, rect.bottom},
                               align | OS_TEXT_WRAP, line, &next});
        // A call that reports no next position, or the same one again, ends the loop, which could
        // otherwise repeat the same text down to the bottom edge.
        if (!next || next == line)
            break;
        line = next;
        top += step;
    }
}

// --- controls -------------------------------------------------------------

DnCtl::DnCtl(u32 id_, const DnRect& rect, u32 flags_)
    : flags(flags_),
      id(id_),
      left(rect.left),
      top(rect.top),
      right(rect.right),
      bottom(rect.bottom),
      width(rect.right - rect.left),
      height(rect.bottom - rect.top) {}

// The bytes are copied, so the caller's buffer may go away afterwards. data must not point into
// this control's own buffer, which assign overwrites.
void DnCtl::SetData(const void* data, u32 size) {
    m_data.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
}

void DnCtl::SetText(const char16_t* text) {
    const u32 n = text ? StrLenW(text) : 0;
    // The new text is built apart and then swapped in, so text may point into the present data, as
    // in SetText(Text()). Null is stored as an empty text, a single zero unit.
    std::vector<u8> bytes((n + 1) * sizeof(char16_t), 0);
    if (n)
        std::memcpy(bytes.data(), text, n * sizeof(char16_t));
    m_data.swap(bytes);
}

// The pointer leads into the control's own data and is good until the next SetData or SetText.
const char16_t* DnCtl::Text() const {
    // Only data that ends in a zero unit is a text.
    const size_t n = m_data.size();
    if (n < 2 || n % 2 || m_data[n - 1] || m_data[n - 2])
        return u"";
    return reinterpret_cast<const char16_t*>(m_data.data());
}

// Copies at most four bytes over a zero, so an empty control reads as 0 and shorter data leaves
// the remaining bytes zero.
u32 DnCtl::Value() const {
    u32 v = 0;
    std::memcpy(&v, m_data.data(), std::min<size_t>(m_data.size(), sizeof(v)));
    return v;
}

DnButton::DnButton(u32 id, const DnRect& rect, u32 flags, u32 face_, u32 textColour_,
                   const char16_t* text)
    : DnCtl(id, rect, flags | DN_CTL_TAKES_HIGHLIGHT | DN_CTL_TAB_STOP),
      face(face_),
      textColour(textColour_) {
    SetText(text);
}

// The flag is added after the base class has done its part. This override never takes it away
// again.
void DnButton::Adopt(bool alertBuild) {
    DnCtl::Adopt(alertBuild);
    if (alertBuild)
        flags |= DN_CTL_HOVER;
}

void DnButton::Draw(DnPainter& p) {
    if (width < 2 || height < 2)
        return;
    const bool highlighted = flags & DN_CTL_HIGHLIGHTED;
    const bool pressed = flags & DN_CTL_PRESSED;
    const DnRect outer = RectOf(*this);
    // A highlighted button gives its outermost pixel to the black frame, so face and edges move in
    // by one.
    const DnRect r = highlighted ? Inset(outer, 1) : outer;
    DnFillRect(p, r, face);
    // Edge widths as light/dark: 1/2 when up, 2/2 when pressed, 1/1 when pressed and highlighted.
    // A pressed button uses the darker shade on all four sides, which makes it look sunk.
    const i32 light = pressed && !highlighted ? 2 : 1;
    const i32 dark = pressed && highlighted ? 1 : 2;
    const u32 lightColour = Shade(face, pressed ? -64 : 64);
    const u32 darkColour = Shade(face, -64);
    DnFillRect(p, {r.left, r.top, r.right, r.top + light}, lightColour);
    DnFillRect(p, {r.left, r.top, r.left + light, r.bottom}, lightColour);
    // Drawn after the light edges, so the dark ones win the two corners they share with them.
    DnFillRect(p, {r.left, r.bottom - dark, r.right, r.bottom}, darkColour);
    DnFillRect(p, {r.right - dark, r.top, r.right, r.bottom}, darkColour);
    if (highlighted)
        DnFrameRect(p, outer, DN_BLACK, 1);
    const i32 shift = pressed ? 1 : 0;
    DnDrawText(p, {left + shift, top + shift, right + shift, bottom + shift}, Text(),
               DN_TEXT_CENTER | DN_TEXT_VCENTER, textColour);
    // The dotted frame sits 4 pixels in from each side, so 9 is the smallest size that leaves
    // anything to draw.
    if ((flags & DN_CTL_FOCUSED) && width > 8 && height > 8)
        DnBlendFrame(DN_BLACK, Inset(outer, 4), p.pixels, p.width, p.height);
}

DnFilledBox::DnFilledBox(u32 id, const DnRect& rect, u32 colour_)
    : DnCtl(id, rect, 0), colour(colour_) {}

void DnFilledBox::Draw(DnPainter& p) {
    DnFillRect(p, RectOf(*this), colour);
}

DnFramedBox::DnFramedBox(u32 id, const DnRect& rect, u32 colour_)
    : DnCtl(id, rect, 0), colour(colour_) {}

void DnFramedBox::Draw(DnPainter& p) {
    DnFrameRect(p, RectOf(*this), colour, 2);
}

DnGlint::DnGlint(u32 id, const DnRect& rect, u32 high_, u32 low_, u32 lowBound_,
                 const u32* position_)
    : DnCtl(id, rect, 0), high(high_), low(low_), lowBound(lowBound_), position(position_) {}

// Brightens a diagonal band whose place comes from *position, read anew at each draw, so the
// pointed-to number must outlive the control. A null pointer or a value of 0 draws nothing.
void DnGlint::Draw(DnPainter& p) {
    const i64 m = position ? i64(*position) : 0;
    DnRect r;
    if (m == 0 || !p.pixels || !Clip(p, RectOf(*this), &r))
        return;
    for (i32 y = r.top; y < r.bottom; ++y) {
        for (i32 x = r.left; x < r.right; ++x) {
            // d numbers the diagonals from the control's own corner, not the clipped one, so
            // clipping does not shift the band. At m = 200 the diagonals 73 to 199 are lit, with
            // the peak at 136.
            const i64 d = i64(y - top) + i64(x - left);
            if (!(m - 128 < d && d < m))
                continue;
            const i64 distance = d > m - 64 ? d - (m - 64) : (m - 64) - d;
            // k is 63 on the middle diagonal and falls by one per step to 0 at both edges.
            const i64 k = 63 - distance;
            u8* px = At(p, x, y);
            // All three channels are tested before one is changed: only pixels between lowBound
            // and low are lit, so other colours under the band keep theirs.
            bool inside = true;
            for (u32 c = 0; c < 3; ++c) {
                const u32 v = px[c];
                const u32 lo = (lowBound >> (8 * c)) & 0xFF, hi = (low >> (8 * c)) & 0xFF;
                inside = inside && v >= lo && v <= hi;
            }
            if (!inside)
                continue;
            for (u32 c = 0; c < 3; ++c) {
                const i64 span = i64((high >> (8 * c)) & 0xFF) - i64((low >> (8 * c)) & 0xFF);
                // At the peak the full difference of high and low is added, turning a channel
                // equal to low into high. With low 100 and high 200, 32 diagonals away k is 31 and
                // 3100 / 63 = 49 is added.
                px[c] = u8(std::clamp<i64>(px[c] + k * span / 63, 0, 255));
            }
        }
    }
}

DnImage::DnImage(u32 id, const DnRect& rect, const DnImageRecord& image, bool modulate_)
    : DnCtl(id, rect, 0),
      imageWidth(image.width),
      imageHeight(image.height),
      modulate(modulate_),
      valid(false) {
    // Each 4 by 4 block takes 8 bytes, so 64 by 32 pixels need 128 blocks and 1024 bytes. The
    // product is 64 bits wide, and a size that does not match is refused before memory is taken
    // for it.
    const u64 blocks = u64(image.width / 4) * (image.height / 4);
    if (!image.width || !image.height || image.width % 4 || image.height % 4 ||
        blocks * 8 != image.expandedSize || !image.compressed) {
        LogPrintfA(2, "DnImage: bad image record %ux%u", image.width, image.height);
        return;
    }
    std::vector<u8> out(image.expandedSize);
    if (!CmpDecompress(out.data(), image.expandedSize, image.compressed, image.compressedSize,
                       nullptr, 0)) {
        LogPrintfA(2, "DnImage: image %ux%u does not expand", image.width, image.height);
        return;
    }
    SetData(out.data(), u32(out.size()));
    // Set last: after either failure above the control still exists, but Draw does nothing.
    valid = true;
}

void DnImage::Draw(DnPainter& p) {
    DnRect r;
    if (!valid || !p.pixels || !Clip(p, RectOf(*this), &r))
        return;
    const u32 blocksWide = imageWidth / 4, blocksHigh = imageHeight / 4;
    const u8* blocks = Data();
    u32 pixels[16];
    // Block rows and columns of the control, wrapping at the image's size.
    for (i32 by = (r.top - top) / 4 * 4; top + by < r.bottom; by += 4) {
        for (i32 bx = (r.left - left) / 4 * 4; left + bx < r.right; bx += 4) {
            // A control larger than the image repeats it. For an image 64 pixels wide, offset 68
            // is block 17, which wraps to block 1.
            const u32 index = (u32(by / 4) % blocksHigh) * blocksWide + u32(bx / 4) % blocksWide;
            DnBc1DecodeBlock(blocks + size_t(index) * 8, pixels);
            for (i32 j = 0; j < 4; ++j) {
                const i32 y = top + by + j;
                if (y < r.top || y >= r.bottom)
                    continue;
                for (i32 i = 0; i < 4; ++i) {
                    const i32 x = left + bx + i;
                    const u32 c = pixels[j * 4 + i];
                    if (x < r.left || x >= r.right || (c & DN_BC1_TRANSPARENT))
                        continue;
                    u8* px = At(p, x, y);
                    for (u32 k = 0; k < 3; ++k) {
                        const u32 v = (c >> (8 * k)) & 0xFF;
                        // Modulating multiplies the image with what is underneath: white leaves
                        // the pixel alone, black makes it black, and 128 over 200 gives 100.
                        px[k] = modulate ? u8((v * px[k] + 128) / 255) : u8(v);
                    }
                }
            }
        }
    }
}

DnPattern::DnPattern(u32 id, const DnRect& rect, const u32* colours, u32 count)
    : DnCtl(id, rect, 0) {
    SetData(colours, count * 4);
}

void DnPattern::Draw(DnPainter& p) {
    const u32 n = DataSize() / 4;
    DnRect r;
    if (!n || !p.pixels || !Clip(p, RectOf(*this), &r))
        return;
    const u8* colours = Data();
    // The colour depends on the column alone, counted from the control's left edge: with three
    // colours, column 7 takes colour 1. Three of the four bytes are copied, so alpha is ignored
    // and nothing is blended.
    for (i32 y = r.top; y < r.bottom; ++y)
        for (i32 x = r.left; x < r.right; ++x)
            std::memcpy(At(p, x, y), colours + (u32(x - left) % n) * 4, 3);
}

DnBar::DnBar(u32 id, const DnRect& rect, u32 colour_, u32 value) : DnCtl(id, rect, 0), colour(colour_) {
    SetData(&value, sizeof(value));
}

void DnBar::Draw(DnPainter& p) {
    // 4096 stands for a full bar and larger values are cut to it. A width of 200 at 1024 fills 50
    // pixels; the 64-bit product cannot overflow.
    const i64 filled = i64(width) * std::min<u32>(Value(), 4096) / 4096;
    DnFillRect(p, {left, top, left + i32(filled), bottom}, colour);
}

DnPercentBar::DnPercentBar(u32 id, const DnRect& rect, u32 barColour_, u32 textColour_,
                           u32 percent)
    : DnCtl(id, rect, 0), barColour(barColour_), textColour(textColour_) {
    SetData(&percent, sizeof(percent));
}

void DnPercentBar::Draw(DnPainter& p) {
    const u32 percent = std::min<u32>(Value(), 100);
    DnFrameRect(p, RectOf(*this), barColour, 2);
    // The two-pixel frame on either side is left out of the length, and 50 rounds to the nearest
    // pixel: width 54 at 33 percent gives 1700 / 100 = 17. A control narrower than its frame
    // yields nothing above 0 and gets no fill.
    const i64 filled = (i64(width - 4) * percent + 50) / 100;
    if (filled > 0)
        DnFillRect(p, {left + 2, top + 2, left + 2 + i32(filled), bottom - 2}, barColour);
    char16_t text[16];
    StrPrintfW(text, 16, u"%u%%", percent);
    DnDrawText(p, RectOf(*this), text, DN_TEXT_CENTER | DN_TEXT_VCENTER | DN_TEXT_BOLD,
               textColour);
}

DnText::DnText(u32 id, const DnRect& rect, u32 colour_, u32 textFlags_, const char16_t* text)
    : DnCtl(id, rect, 0), colour(colour_), textFlags(textFlags_) {
    SetText(text);
}

void DnText::Draw(DnPainter& p) {
    DnDrawText(p, RectOf(*this), Text(), textFlags, colour);
}

DnLink::DnLink(u32 id, const DnRect& rect, u32 colour_, u32 hoverColour_, u32 textFlags_,
               const char16_t* text)
    : DnCtl(id, rect, DN_CTL_TAKES_HIGHLIGHT | DN_CTL_HOVER | DN_CTL_TAB_STOP),
      colour(colour_),
      hoverColour(hoverColour_),
      textFlags(textFlags_) {
    SetText(text);
}

void DnLink::Draw(DnPainter& p) {
    const DnRect r = RectOf(*this);
    // Outside an alert, focus picks the colour and hovering adds the underline. In an alert the
    // underline is always there, hovering picks the colour and focus shows as a dotted frame.
    if (!m_alert) {
        const u32 c = flags & DN_CTL_FOCUSED ? hoverColour : colour;
        const u32 f = flags & DN_CTL_HOVERED ? textFlags | DN_TEXT_UNDERLINE : textFlags;
        DnDrawText(p, r, Text(), f, c);
        return;
    }
    const u32 f = textFlags | DN_TEXT_UNDERLINE;
    DnDrawText(p, r, Text(), f, flags & DN_CTL_HOVERED ? hoverColour : colour);
    if (!(flags & DN_CTL_FOCUSED) || !p.dialog)
        return;
    // Measured with the same flags the text was drawn with, so the frame fits that font. The frame
    // hugs the text, not the control: a centred text of 60 in a width of 200 starts at left + 70.
    const u32 font = p.dialog->FontFor(f);
    const i32 w = i32(OsWindowTextWidth(p.dialog, font, Text()));
    const i32 h = i32(OsWindowFontHeight(p.dialog, font));
    i32 x = left;
    if (textFlags & DN_TEXT_RIGHT)
        x = right - w;
    else if (textFlags & DN_TEXT_CENTER)
        x = left + (width - w) / 2;
    DnBlendFrame(DN_BLACK, {x, top, x + w, top + h}, p.pixels, p.width, p.height);
}
