/*
 * Keeps a copy of the input method's reading string per frame and shows it. A set message fills
 * that copy and asks for a new paint and layout; measuring and painting then work from the copy
 * with the same text flags and gaps. Painting sends each unit back to the frame as a draw-text
 * message, so a skin can answer it, and the procedure's own answer adds the text record. Such a
 * send can run other handlers, so the frame is checked and its data fetched again afterwards.
 */
#include "Engine/Controls/CtlImeReading.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrText.h"

// The record arrives as the key part delivers message 21.
static_assert(sizeof(CtlImeReadingRecord) == sizeof(FrImeListMsg) &&
              offsetof(CtlImeReadingRecord, units) == offsetof(FrImeListMsg, data));

namespace {

constexpr u32 kLayerCursor = 4, kLayerText = 6;
constexpr u32 kMaskCursor = 1u << kLayerCursor, kMaskText = 1u << kLayerText;
constexpr u32 kFlagsHorizontal = FR_TEXT_SINGLE_LINE | FR_TEXT_MIDDLE;  // 20
constexpr u32 kFlagsVertical = FR_TEXT_SINGLE_LINE;                     // 16
constexpr float kGapHorizontal = 3, kGapVertical = 2;
constexpr u32 kRowsShown = 4;  // a short vertical reading keeps this many rows' room

// The constructor gives each unit a lone terminator, so a unit never set is an empty string and
// Length yields 0 instead of wrapping.
struct CtlImeReadingData {
    CtlImeReadingData() {
        for (TArray<char16_t>& u : units) {
            u.SetChunk(128);
            *u.Add() = 0;
        }
    }
    u32 horizontal = 0;
    u32 count = 0;
    u32 cursor = 0xFFFFFFFFu;
    TArray<char16_t> units[CTL_IME_READING_MAX];
};

CtlImeReadingData* Data(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "reading window without an instance");
    return static_cast<CtlImeReadingData*>(*msg->instance);
}

// Units are read only inside the record's size; one cut short ends there.
void Set(FrHandle frame, CtlImeReadingData* d, const CtlImeReadingRecord* r) {
    ASSERT_MSG(r != nullptr, "CtlImeReading");
    d->horizontal = r->horizontal;
    d->cursor = r->cursor;
    // Caps the count at the 20 arrays held here. The record's size is in bytes, so it is halved
    // into characters; null units give an empty range and a count of 0.
    const u32 wanted = std::min(r->count, CTL_IME_READING_MAX);
    const char16_t* p = r->units;
    const char16_t* end = p ? p + r->size / sizeof(char16_t) : p;
    u32 n = 0;
    for (; n < wanted && p < end; ++n) {
        TArray<char16_t>& u = d->units[n];
        u.Truncate(0);
        while (p < end && *p)
            *u.Add() = *p++;
        *u.Add() = 0;
        ++p;  // the terminator
    }
    // Counts the units really read, not those announced: a record that claims 3 but whose size
    // ends after 2 stores 2, so old text in units[2] is neither measured nor drawn.
    d->count = n;
    FrFrameInvalidateContent(frame);
    FrFrameUpdateLayout(frame);
}

u32 Length(const TArray<char16_t>& u) {
    return u.Count() - 1;
}

FrSize Unit(FrHandle frame, const TArray<char16_t>& u, float w, float h, u32 flags) {
    FrSize s{0, 0};
    const FrRect rect{0, 0, w, h};
    FrFrameMeasureText(&s, frame, u.Ptr(), Length(u), &rect, flags, -1, 0, nullptr);
    return s;
}

void Measure(const FrMessage* msg, const FrMeasureRecord* r) {
    const FrHandle frame = msg->frame;
    const CtlImeReadingData* d = Data(msg);
    const float font = FrFrameGetFontHeight(frame);
    FrSize size{0, 0};
    if (d->horizontal) {
        // Gaps go only between units: widths 10, 20 and 10 give 40 + 2 * 3 = 46. The font height
        // keeps an empty reading one line high.
        for (u32 i = 0; i < d->count; ++i) {
            const FrSize s = Unit(frame, d->units[i], r->offeredWidth, r->offeredHeight,
                                  kFlagsHorizontal);
            size.width += s.width + (i ? kGapHorizontal : 0);
            size.height = std::max(size.height, s.height);
        }
        size.height = std::max(size.height, font);
    } else {
        for (u32 i = 0; i < d->count; ++i) {
            const FrSize s =
                Unit(frame, d->units[i], r->offeredWidth, r->offeredHeight, kFlagsVertical);
            size.width = std::max(size.width, s.width);
            size.height += s.height;
        }
        size.width = std::max(size.width, font);
        // Fewer than four units are padded to four rows: one unit of height 12 with font height 12
        // gives 12 + 3 * 12 + 3 * 2 = 54, the same as four such units.
        if (d->count >= kRowsShown)
            size.height += kGapVertical * float(d->count - 1);
        else
            size.height += float(kRowsShown - d->count) * font + kGapVertical * (kRowsShown - 1);
    }
    *r->wanted = size;
}

void Draw(const FrMessage* msg, const FrPaintRecord* p) {
    if (!(p->dirty & kMaskText))
        return;
    const FrHandle frame = msg->frame;
    const FrRect& c = p->client;
    const u32 count = Data(msg)->count;
    // Frame y grows upward, so vertical units start at the top edge and step down by subtraction.
    float x = c.left, y = c.top;
    for (u32 i = 0; i < count; ++i) {
        // Sending may let a skin change anything: read afresh every time.
        const CtlImeReadingData* d = Data(msg);
        const TArray<char16_t>& u = d->units[i];
        const bool horizontal = d->horizontal != 0;
        const u32 flags = horizontal ? kFlagsHorizontal : kFlagsVertical;
        const FrSize s = Unit(frame, u, c.right - c.left, c.top - c.bottom, flags);
        FrRect rect;
        if (horizontal) {
            rect = FrRect{x, c.bottom, x + s.width, c.top};
            x += s.width + kGapHorizontal;
        } else {
            rect = FrRect{c.left, y - s.height, c.right, y};
            y -= s.height + kGapVertical;
        }
        FrFrameSendDrawText(frame, CTL_IME_READING_MSG_DRAW_TEXT, u.Ptr(), Length(u), rect, flags,
                            0, 0, nullptr, nullptr);
        // The send may have destroyed the frame, and its data with it.
        if (!FrFrameIsValid(frame))
            return;
        d = Data(msg);
        // Only vertical readings get a mark. A cursor past the last unit, such as 0xFFFFFFFF,
        // matches no index and marks none.
        if (!horizontal && i == d->cursor && (p->dirty & kMaskCursor)) {
            FrFrameSendPaint(frame, CTL_IME_READING_PART_CURSOR, 0, rect, kLayerCursor, nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
    }
}

void Paint(const FrMessage* msg, FrParam wparam) {
    // The record's first word names the part and so decides the type of the whole record: part 0
    // returns its model in a field, the cursor part through the out pointer.
    const u32 part = *reinterpret_cast<const u32*>(wparam);
    if (part == 0) {
        auto* rec = reinterpret_cast<FrPaintLayerRecord*>(wparam);
        HGrModel model = nullptr;
        CtlAddColourQuad(msg->frame, rec->client, 0x80000000u, rec->layer, &model);
        rec->model = model;
    } else if (part == CTL_IME_READING_PART_CURSOR) {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        CtlAddColourQuad(msg->frame, rec->rect, 0xC8C83232u, rec->layer, rec->out);
    }
}

}  // namespace

u32 CtlImeReadingProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT:
        Paint(msg, wparam);
        return 0;
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_PAINT_REQUEST:
        Draw(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH:
        ASSERT_MSG(!*msg->instance, "second reading window instance");
        *msg->instance =
            new (MEMALLOC(sizeof(CtlImeReadingData), MEM_FLAG_ZERO)) CtlImeReadingData();
        break;
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlImeReadingData>(msg, "reading window without an instance");
        // Built by placement new in a MEMALLOC block, so the destructor is run by hand before the
        // block is freed.
        d->~CtlImeReadingData();
        MemFree(d);
        break;
    }
    case FR_MSG_MARGINS: {
        auto* out = reinterpret_cast<FrRect*>(lparam);
        ASSERT_MSG(out != nullptr, "CtlImeReading");
        *out = FrRect{3, 2, 3, 2};
        return 0;
    }
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    // A new font changes the unit sizes, so drawing and layout are both renewed before the message
    // is passed on.
    case FR_MSG_FONT:
        FrFrameInvalidateContent(frame);
        FrFrameUpdateLayout(frame);
        break;
    case CTL_IME_READING_MSG_SET:
        Set(frame, Data(msg), reinterpret_cast<const CtlImeReadingRecord*>(wparam));
        return 0;
    case CTL_IME_READING_MSG_DRAW_TEXT:
        return FrFrameAddTextRecord(frame, reinterpret_cast<const FrTextDrawRecord*>(wparam));
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
