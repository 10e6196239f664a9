/*
 * Builds a stat row from two child texts, a label at the left and a boxed value at the right, and
 * answers the messages that fill, measure and place them. The setters look the children up by id,
 * so they have an effect once attach has created them. Measuring and placing run through one
 * routine, which serves the value first and leaves the label the remaining width. The value box is
 * a static text that pushes the shared background and a small margin correction onto itself. The
 * separate label procedure gives a static text its own font and optional padding.
 */
#include "Ui/Controls/UiCtlStat.h"

#include <algorithm>

#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

constexpr u32 kLabelStyle = 0x20300;
constexpr u32 kValueStyle = 0x300;
// The colour message takes an address, which is why these are objects and not bare literals. The
// listed bytes read from the low end up: 0xB8 is 184, 0xEA is 234.
constexpr u32 kLabelColour = 0xFFFFEAB8u;  // bytes 184, 234, 255, 255
constexpr u32 kValueColour = 0xFFF0F0F0u;  // bytes 240, 240, 240, 255
constexpr u32 kValueStyleBits = 0x29000;
constexpr u32 kValueFormat = 64;
constexpr u32 kLabelFont = 8;
constexpr u32 kMouseButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kValueFlags = MARGINS_CONSUME_WIDTH | MARGINS_RIGHT | MARGINS_CENTER;  // 0x8A
constexpr u32 kLabelFlags = MARGINS_CONSUME_WIDTH | MARGINS_LEFT | MARGINS_CENTER;   // 0x86

// A missing child is skipped without a sign to the caller, so text sent before attach has created
// the children is lost.
void SetChildText(FrHandle frame, u32 child, const TextWord* text) {
    if (const FrHandle c = FrFrameGetChild(frame, child))
        CtlTextSetText(c, text);
}

// Value at the right, the gap, the label at the left.
void Arrange(FrHandle frame, FrRect r, FrSize* measured) {
    const FrHandle label = FrFrameGetChild(frame, UI_STAT_LABEL);
    const FrHandle value = FrFrameGetChild(frame, UI_STAT_VALUE);
    FrSize dummy{};
    // Placing has no use for a total, but the gap step below still needs somewhere to add to,
    // hence the dummy.
    FrSize* size = measured ? measured : &dummy;
    // The value goes first because it consumes width from r, and the label must be fitted into
    // what is left.
    if (value) {
        if (measured)
            MarginsMeasure(value, kValueFlags, &r, size, nullptr);
        else
            MarginsPlace(value, kValueFlags, &r, nullptr);
        // The gap comes off the right of r and into the total, even if there is no label. With a
        // value 23 wide in a row of 100, the label is left 100 - 23 - 5 = 72.
        MarginsInsetRectSum(MARGINS_RIGHT, &r, UI_STAT_GAP, size);
    }
    if (label) {
        if (measured)
            MarginsMeasure(label, kLabelFlags, &r, size, nullptr);
        else
            MarginsPlace(label, kLabelFlags, &r, nullptr);
    }
}

// The background's margins less 2 units at the bottom.
u32 ValueBackProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_MARGINS) {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The pass-on must come first, as it fills the rectangle that is corrected here.
        // UiCtlBackgroundProc writes a bottom margin of 4 for flags 0, which ends as 2.
        reinterpret_cast<FrRect*>(lparam)->bottom -= 2;
        return r;
    }
    return CtlPassOn(msg, wparam, lparam);
}

}  // namespace

const TextWord* UiCtlStatNumberText(i32 n) {
    // Negating in unsigned arithmetic keeps the lowest i32 defined: -2147483648 gives 2147483648,
    // where -n would overflow. For -3 the result is text 5 with the argument 3.
    const u32 magnitude = n < 0 ? u32(0) - u32(n) : u32(n);
    return TextEncodeIdArgs(n < 0 ? UI_STAT_TEXT_MINUS : UI_STAT_TEXT_PLUS,
                            {TextArgNum(TEXT_ARG_NUM_FIRST, magnitude)});
}

u32 UiCtlStatProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The base attaches first. Handlers that run during this call or a child's creation may
        // destroy the frame, so its handle is tested again before each further use.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        const FrHandle label = FrFrameCreate(frame, kLabelStyle, UI_STAT_LABEL, CtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return r;
        if (FrFrameIsValid(label)) {
            FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&kLabelColour), 0);
            FrFrameSetMouseMask(label, 0, kMouseButtons);
        }
        const FrHandle value =
            FrFrameCreate(frame, kValueStyle, UI_STAT_VALUE, UiCtlStatValueProc, 0, nullptr);
        // Both handles are tested, since creating the value may have ended the parent as well as
        // the child.
        if (FrFrameIsValid(frame) && FrFrameIsValid(value))
            FrFrameSetMouseMask(value, 0, kMouseButtons);
        return r;
    }
    case UI_STAT_MSG_SET_LABEL:
        SetChildText(frame, UI_STAT_LABEL, reinterpret_cast<const TextWord*>(wparam));
        return 0;
    case UI_STAT_MSG_SET_VALUE:
        SetChildText(frame, UI_STAT_VALUE, reinterpret_cast<const TextWord*>(wparam));
        return 0;
    case UI_STAT_MSG_SET_NUMBER:
        // Just the low 32 bits of wparam count, read as signed: 0xFFFFFFFD shows as -3.
        SetChildText(frame, UI_STAT_VALUE, UiCtlStatNumberText(i32(u32(wparam))));
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 2, 0, 2};
        return 0;
    case FR_MSG_RESIZED: {
        auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        Arrange(frame, FrRect{0, 0, s->clientWidth, s->clientHeight}, nullptr);
        // Placing the children does not end the message; it still goes on to the next procedure,
        // unlike measuring, which is answered here in full.
        break;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The total starts at zero, so a frame without children asks for no room.
        FrSize size{0, 0};
        Arrange(frame, FrRect{0, 0, m->offeredWidth, m->offeredHeight}, &size);
        *m->wanted = size;
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlStatValueProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        // The bits are added to the creator's style, not put in its place: 0x300 from
        // UiCtlStatProc becomes 0x29300.
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        *q->style |= kValueStyleBits;
        q->base = CtlTextProc;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        FrFrameSend(frame, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&kValueColour), 0);
        FrFrameSend(frame, CTL_TEXT_MSG_SET_FLAGS, kValueFormat, 0);
        if (FrFrameIsValid(frame)) {
            // ValueBackProc corrects margins that UiCtlBackgroundProc writes without passing the
            // message on, so the order of these two pushes matters.
            FrFramePushProc(frame, UiCtlBackgroundProc, 0);
            FrFramePushProc(frame, ValueBackProc, 0);
        }
        return r;
    }
    case FR_MSG_MEASURE: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        FrSize* wanted = reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted;
        // The text's own width is known only after the pass-on. A width of 9 is raised to 23, one
        // of 40 stays.
        wanted->width = std::max(wanted->width, UI_STAT_VALUE_MIN_WIDTH);
        return r;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            FrFrameSetFont(frame, kLabelFont);
        return r;
    }
    case FR_MSG_MARGINS: {
        // The style is read on each request. A font height of 16 gives 8 above and 8 below;
        // without the style bit both are 0.
        const float half = (msg->style & UI_LABEL_PADDED) ? FrFrameGetFontHeight(frame) / 2 : 0.0f;
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, half, 0, half};
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
