/*
 * Works in two steps on each axis: Size settles how long the child is, then Offset places that
 * length, since right, top and centred positions need it. MarginsLayout joins the steps and cuts
 * used space off the caller's rectangle only after the frame has been set. MarginsPlace runs it
 * with the frame moved; MarginsMeasure runs it without and gathers the results. The rectangle is
 * the only link from one child to the next, so the order of calls decides the arrangement.
 */
#include "Engine/Frame/FrMargins.h"

#include "Base/rtl/Assert.h"

namespace {

// Misuse reports name this module, as its callers know it.
constexpr const char* kSource = "Margins";

// A macro, so that __LINE__ is the line of the failing check; no text is passed, and the line is
// what tells the checks apart.
#define MARGINS_CHECK(cond) ((cond) ? (void)0 : AssertFatal("", kSource, __LINE__))

constexpr u32 kSideBits = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP;

// One axis: `lowSide`/`highSide` are its placement bits, `fill` its fill bit.
float Offset(u32 flags, u32 lowSide, u32 highSide, u32 fill, float low, float high, float size,
             const char* missing) {
    // The order of the tests ranks the flags: low side or fill, then high side, then centre. With
    // low 10, high 110 and size 30 the results are 10, 80 and 45.
    if (flags & (lowSide | fill))
        return low;
    if (flags & highSide)
        return high - size;
    // A child larger than the room overhangs both ends equally: size 120 in 10..110 starts at 0.
    if (flags & MARGINS_CENTER)
        return low + ((high - low) - size) * 0.5f;
    AssertFatal(missing, kSource, __LINE__);
}

// Fill beats fixed, fixed beats max, and max beats min, so a min given together with a max has no
// effect. With specSize 50 and preferred 80, max gives 50 and min gives 80.
float Size(u32 flags, u32 fill, float rectSize, u32 sizeFlags, u32 fixed, u32 max, u32 min,
           float specSize, float preferred) {
    if (flags & fill)
        return rectSize;
    if (sizeFlags & fixed)
        return specSize;
    if (sizeFlags & max)
        return specSize < preferred ? specSize : preferred;
    if (sizeFlags & min)
        return specSize > preferred ? specSize : preferred;
    return preferred;
}

}  // namespace

void MarginsLayout(FrHandle frame, u32 flags, FrRect* rect, MarginsSizeSpec* spec, bool apply) {
    MARGINS_CHECK(frame != 0);
    MARGINS_CHECK(rect != nullptr);
    // Equal edges pass, so a rectangle already used up can be handed in for a further child.
    MARGINS_CHECK(rect->left <= rect->right && rect->bottom <= rect->top);
    u32 sizeFlags = spec ? spec->flags : 0;
    MARGINS_CHECK(sizeFlags < 64);
    float specWidth = spec ? spec->width : 0, specHeight = spec ? spec->height : 0;

    float rectWidth = rect->right - rect->left, rectHeight = rect->top - rect->bottom;
    // A fixed length is offered in place of the free one, so the other axis is measured against
    // the length the child will really get. Max and min are not offered; Size applies them to the
    // answer.
    FrSize offered{(sizeFlags & MARGINS_WIDTH_FIXED) ? specWidth : rectWidth,
                   (sizeFlags & MARGINS_HEIGHT_FIXED) ? specHeight : rectHeight};
    bool widthSettled = (flags & MARGINS_FILL_WIDTH) || (sizeFlags & MARGINS_WIDTH_FIXED);
    bool heightSettled = (flags & MARGINS_FILL_HEIGHT) || (sizeFlags & MARGINS_HEIGHT_FIXED);
    FrSize preferred{0, 0};
    // One call measures both axes, so it is skipped only when neither needs it. An axis already
    // settled ignores its half of the answer.
    if (!widthSettled || !heightSettled)
        FrFrameMeasure(&preferred, frame, offered);

    float width = Size(flags, MARGINS_FILL_WIDTH, rectWidth, sizeFlags, MARGINS_WIDTH_FIXED,
                       MARGINS_WIDTH_MAX, MARGINS_WIDTH_MIN, specWidth, preferred.width);
    float height = Size(flags, MARGINS_FILL_HEIGHT, rectHeight, sizeFlags, MARGINS_HEIGHT_FIXED,
                        MARGINS_HEIGHT_MAX, MARGINS_HEIGHT_MIN, specHeight, preferred.height);
    float x = Offset(flags, MARGINS_LEFT, MARGINS_RIGHT, MARGINS_FILL_WIDTH, rect->left,
                     rect->right, width, "No horizontal placement flags were specified.");
    float y = Offset(flags, MARGINS_BOTTOM, MARGINS_TOP, MARGINS_FILL_HEIGHT, rect->bottom,
                     rect->top, height, "No vertical placement flags were specified.");

    if (apply)
        FrFrameSetRect(frame, FrPoint{x, y}, FrSize{width, height});

    // A filled axis collapses onto its middle, 10..110 becoming 60..60, which leaves no width for
    // later children. Without fill the cut needs a side bit on this axis: a child that is only
    // centred names no side and fails the check in MarginsInsetRect.
    if (flags & MARGINS_CONSUME_WIDTH) {
        if (flags & MARGINS_FILL_WIDTH)
            rect->left = rect->right = (rect->left + rect->right) * 0.5f;
        else
            MarginsInsetRect(flags & (MARGINS_LEFT | MARGINS_RIGHT), rect, width);
    }
    if (flags & MARGINS_CONSUME_HEIGHT) {
        if (flags & MARGINS_FILL_HEIGHT)
            rect->bottom = rect->top = (rect->bottom + rect->top) * 0.5f;
        else
            MarginsInsetRect(flags & (MARGINS_BOTTOM | MARGINS_TOP), rect, height);
    }

    // Also written when nothing is applied, because MarginsMeasure reads its sizes from here.
    if (spec) {
        spec->x = x;
        spec->y = y;
        spec->resultWidth = width;
        spec->resultHeight = height;
    }
}

void MarginsPlace(FrHandle frame, u32 flags, FrRect* rect, MarginsSizeSpec* spec) {
    MARGINS_CHECK(rect != nullptr);
    MarginsLayout(frame, flags, rect, spec, true);
}

void MarginsMeasure(FrHandle frame, u32 flags, FrRect* rect, FrSize* size, MarginsSizeSpec* spec) {
    MARGINS_CHECK(rect != nullptr);
    MARGINS_CHECK(size != nullptr);
    // Gives the results a place when the caller has no record. Its zero flags make Size choose the
    // preferred size, just as a null record would.
    MarginsSizeSpec own{};
    if (spec)
        own = *spec;
    MarginsLayout(frame, flags, rect, &own, false);
    if (spec)
        *spec = own;
    // Adds to what the caller already has in `size`, so it must be initialised first. Two children
    // of 30x20 and 50x40 that consume width make 80x40. The full size is added even where the
    // rectangle had less room left.
    if (flags & MARGINS_CONSUME_WIDTH)
        size->width += own.resultWidth;
    else if (own.resultWidth > size->width)
        size->width = own.resultWidth;
    if (flags & MARGINS_CONSUME_HEIGHT)
        size->height += own.resultHeight;
    else if (own.resultHeight > size->height)
        size->height = own.resultHeight;
}

void MarginsInsetRect(u32 sides, FrRect* rect, float amount) {
    MARGINS_CHECK(rect != nullptr);
    MARGINS_CHECK(sides & kSideBits);
    // Each side stops at the current opposite edge, including one moved just before. Left and
    // right by 30 on 0..50 give left 30, then right 30 instead of 20, so the rectangle never turns
    // inside out.
    if (sides & MARGINS_BOTTOM) {
        float v = rect->bottom + amount;
        rect->bottom = v < rect->top ? v : rect->top;
    }
    if (sides & MARGINS_LEFT) {
        float v = rect->left + amount;
        rect->left = v < rect->right ? v : rect->right;
    }
    if (sides & MARGINS_RIGHT) {
        float v = rect->right - amount;
        rect->right = v > rect->left ? v : rect->left;
    }
    if (sides & MARGINS_TOP) {
        float v = rect->top - amount;
        rect->top = v > rect->bottom ? v : rect->bottom;
    }
}

void MarginsInsetRectSum(u32 sides, FrRect* rect, float amount, FrSize* size) {
    MARGINS_CHECK(rect != nullptr);
    MARGINS_CHECK(size != nullptr);
    // The old edges are kept because the inset may be cut short: left and right by 30 on 0..50 add
    // 50 to the width, not 60.
    FrRect old = *rect;
    MarginsInsetRect(sides, rect, amount);
    size->width += (rect->left - old.left) + (old.right - rect->right);
    size->height += (rect->bottom - old.bottom) + (old.top - rect->top);
}
