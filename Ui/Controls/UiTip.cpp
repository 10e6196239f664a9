/*
 * Puts one text child inside a tooltip frame and sizes the frame by that child. Both procedures
 * name the skinned tooltip procedure as their base at class query, pass attach on to it first, and
 * then create the child and hand it its text. The fixed variant keeps nothing afterwards. The
 * other stores a provider object in the frame's instance slot from attach to detach, offers it the
 * messages it does not handle itself, and fetches the text again when the provider reports a
 * change.
 */
#include "Ui/Controls/UiTip.h"

#include <algorithm>

#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

constexpr u32 kTextStyle = FR_STYLE_FILL_PARENT | FR_STYLE_LAYOUT_PARENT;

FrParam CreationParam(FrParam wparam) {
    return *reinterpret_cast<const FrParam*>(wparam);
}

FrHandle MakeText(FrHandle frame) {
    const FrHandle text = FrFrameCreate(frame, kTextStyle, 0, CtlTextMlProc, 0, nullptr);
    if (FrFrameIsValid(text))
        FrFrameSetMouseMask(text, 0, 0xFFFFFFFFu);
    return text;
}

void SetText(FrHandle frame, const TextWord* text) {
    const FrHandle child = FrFrameGetChild(frame, 0);
    if (child)
        FrFrameSend(child, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

u32 Measure(const FrMessage* msg, FrParam wparam) {
    auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
    const FrHandle child = FrFrameGetChild(msg->frame, 0);
    if (!child)
        return 0;
    // Whichever limit is smaller wins: with neither width style set, an offer of 300 stays 300 and
    // an offer of 1000 becomes 400.
    const float width = std::min(m->offeredWidth, UiTipMaxWidth(msg->style));
    FrFrameMeasure(m->wanted, child, FrSize{width, m->offeredHeight});
    return 0;
}

u32 ClassQuery(FrParam wparam) {
    auto* q = reinterpret_cast<FrClassQuery*>(wparam);
    // Shared by both procedures, so the parameter checked here is a text for one and a factory for
    // the other.
    ASSERT_MSG(q->param, "tooltip without text");
    q->base = UiCtlTipProc;
    q->baseParam = 0;
    return 0;
}

}  // namespace

float UiTipMaxWidth(u32 style) {
    // The narrow bit is tested first and wins if both are set.
    if (style & UI_TIP_NARROW)
        return 200.0f;
    if (style & UI_TIP_WIDE)
        return 600.0f;
    return 400.0f;
}

u32 UiTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return ClassQuery(wparam);
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const auto* text = reinterpret_cast<const TextWord*>(CreationParam(wparam));
        ASSERT_MSG(text, "tooltip without text");
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The base has already run and may have destroyed the frame, so the handle is checked
        // before a child is created under it.
        if (FrFrameIsValid(msg->frame) && FrFrameIsValid(MakeText(msg->frame)))
            SetText(msg->frame, text);
        return r;
    }
    case FR_MSG_MEASURE:
        return Measure(msg, wparam);
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiTipProc2(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return ClassQuery(wparam);
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        auto factory = reinterpret_cast<UiTipProviderFactory>(CreationParam(wparam));
        ASSERT_MSG(factory, "tooltip without provider");
        ASSERT_MSG(!*msg->instance, "second tooltip provider");
        UiTipTextProvider* p = factory();
        ASSERT_MSG(p, "tooltip without provider");
        *msg->instance = p;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(MakeText(frame)))
            return r;
        SetText(frame, p->GetText());
        TArray<u32> ids;
        ids.SetChunk(64);
        p->GetSubscriptions(&ids);
        for (u32 id : ids)
            FrFrameSubscribe(frame, id);
        return r;
    }
    case FR_MSG_DETACH: {
        auto* p = static_cast<UiTipTextProvider*>(*msg->instance);
        *msg->instance = nullptr;
        // The slot is emptied before the provider is deleted, so a message sent to the frame by
        // its destructor finds no provider and goes straight to the base.
        delete p;
        break;
    }
    case FR_MSG_MEASURE:
        return Measure(msg, wparam);
    default:
        if (msg->instance && *msg->instance) {
            auto* p = static_cast<UiTipTextProvider*>(*msg->instance);
            if (p->OnMessage(msg, wparam, lparam)) {
                // Handling a message may close the tooltip. The frame is checked here before its
                // text is touched, and again below before the message goes on to the base.
                if (!FrFrameIsValid(frame))
                    return 0;
                SetText(frame, p->GetText());
            }
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
