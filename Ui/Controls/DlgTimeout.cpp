#include "Ui/Controls/DlgTimeout.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Controls/DlgMsg.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlPage.h"

namespace {

// The message-box procedures keep nothing of their own in the word handed
// to them; the countdown needs no counter, as the running timer's id is the
// number of seconds left.
struct DlgTimeoutData {
    TextWord* text;  // the question, or null
    void* base;
};

constexpr float kStep = 1.0f;
// A timer set from a timer message is credited the running pass's time in
// the same pass, so a long pass would fire the next step at once and count
// its time again and again. The next step's second therefore starts from a
// hop: a 0-second timer, which always waits for the next pass.
constexpr u32 kHop = 0x80000000u;

TextWord* CopyText(const TextWord* text) {
    if (!text)
        return nullptr;
    const u32 n = TextCodedLen(text) + 1;
    auto* copy = static_cast<TextWord*>(MEMALLOC(n * sizeof(TextWord), 0));
    std::memcpy(copy, text, n * sizeof(TextWord));
    return copy;
}

u32 PassOn(const FrMessage* msg, DlgTimeoutData* d, FrParam wparam, FrParam lparam) {
    FrMessage down = *msg;
    down.instance = d ? &d->base : nullptr;
    return UiDlgMsgProc(&down, wparam, lparam);
}

void Step(const FrMessage* msg, DlgTimeoutData* d, const FrTimerMessage* t) {
    const FrHandle box = msg->frame;
    const u32 n = t->id;
    // A late pass skips numbers rather than slowing the count.
    const u32 e = t->elapsed >= float(n) ? n : std::min(MathRoundToUInt(t->elapsed), n);
    const u32 left = n - e;
    // A box without a question shows the number after an empty argument.
    const TextArg question =
        d->text ? TextArgCoded(TEXT_ARG_CODED_FIRST, d->text) : TextArgStr(TEXT_ARG_STR_FIRST, u"");
    const TextWord* text =
        TextEncodeIdArgs(DLG_TIMEOUT_TEXT, {question, TextArgNum(TEXT_ARG_NUM_FIRST, left)});
    FrFrameSend(box, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
    if (!FrFrameIsValid(box))
        return;
    if (left > 0) {
        FrFrameSetTimer(box, kHop | left, 0.0f);
        return;
    }
    FrFrameNotifyParent(box, DLG_MSG_CLICKED_4, 0, 0);
    if (FrFrameIsValid(box))
        FrFrameDestroy(box);
}

}  // namespace

void DlgTimeoutStart(FrHandle frame, u32 seconds) {
    ASSERT_MSG(!(seconds & kHop), "countdown too long");
    FrFrameSetTimer(frame, seconds, 0.0f);
}

u32 DlgTimeoutProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    DlgTimeoutData* d = nullptr;
    if (msg->instance) {
        if (!*msg->instance)
            *msg->instance = MEMALLOC(sizeof(DlgTimeoutData), MEM_FLAG_ZERO);
        d = static_cast<DlgTimeoutData*>(*msg->instance);
    }
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= DLG_MSG_CHOICE | DLG_MSG_TWO_OF_THREE;
        break;
    case FR_MSG_ATTACH:
        ASSERT_MSG(d, "countdown box without an instance");
        d->text = CopyText(reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam)));
        break;
    case FR_MSG_DETACH: {
        ASSERT_MSG(d, "countdown box without an instance");
        const u32 r = PassOn(msg, d, wparam, lparam);
        MemFree(d->text);
        MemFree(d);
        // The chain entry may be gone with a frame destroyed in the detach.
        if (FrFrameIsValid(msg->frame))
            *msg->instance = nullptr;
        return r;
    }
    case FR_MSG_TIMER: {
        auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t->id & kHop)
            FrFrameSetTimer(msg->frame, t->id & ~kHop, kStep);
        else
            Step(msg, d, t);
        return 0;
    }
    default:
        break;
    }
    return PassOn(msg, d, wparam, lparam);
}
