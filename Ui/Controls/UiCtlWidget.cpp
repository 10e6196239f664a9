/*
 * Holds three small frame procs: one fades a frame on hover, one hides the interface when input
 * stops, and one opens the page of a table row. The hide button moves through stages: checking it
 * arms it and sets a timer, the timer starts a countdown driven by ticks, and input goes back to
 * the timer stage. s_hide points to the current hide button, because the input handler is told of
 * no frame. Registering input handlers and opening pages go through replaceable function pointers
 * with built-in defaults.
 */
#include "Ui/Controls/UiCtlWidget.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Base/os/OsUrl.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"

namespace {

// ------------------------------------------------------------ hover fade

constexpr float kDim = 0.7f, kLit = 1.0f, kFadeSeconds = 0.2f;

// A null handle or one that is no longer valid counts as outside, so a previous hover frame that
// has since been destroyed is harmless.
bool Within(FrHandle frame, FrHandle h) {
    return h && FrFrameIsValid(h) && (h == frame || FrFrameIsAncestor(frame, h));
}

// ------------------------------------------------------------ hide interface

constexpr TextId kHideLabel = 50513, kCountdownText = 1130;

struct HideUi {
    FrHandle frame = 0;
    // Seconds left as a negative number, rising to 0.
    float countdown = 0;
    // Cleared only when this button has hidden the interface, so ShowUi undoes nothing else.
    u32 shown = 1;
    // Set while the input handlers are registered.
    u32 armed = 0;
    i32 lastShown = 0;  // the rounded countdown on the label
};
HideUi* s_hide = nullptr;

void DefaultHook(u32 id, EvtHandler handler, bool add) {
    if (add)
        EvtRegisterHandler(id, handler, 0);
    else
        EvtUnregisterHandler(id, handler);
}
// Arm and Disarm must go through the same hook, or the handlers stay registered with the old one.
// Change it only while no button is armed.
UiHookFn s_hook = DefaultHook;

void PlainLabel(FrHandle frame) {
    CtlBtnSetText(frame, TextEncodeId(kHideLabel));
}

// Stores the rounded seconds before clamping, since Tick compares against that value. A countdown
// of -9.6 rounds to 10 and shows "00" and "10". The clamp to 5999, which is 99:59, keeps both
// parts to two digits, so they fit with their terminator in four characters.
void CountdownLabel(HideUi* h) {
    const i32 left = i32(std::lround(-h->countdown));
    h->lastShown = left;
    const i32 shown = left < 0 ? 0 : left > 5999 ? 5999 : left;
    char16_t mm[4], ss[4];
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02i", int(shown / 60));
    for (int i = 0; i < 4; ++i)
        mm[i] = char16_t(buf[i]);
    std::snprintf(buf, sizeof buf, "%02i", int(shown % 60));
    for (int i = 0; i < 4; ++i)
        ss[i] = char16_t(buf[i]);
    CtlBtnSetText(h->frame,
                  TextAppendIdArgs(TextEncodeId(kHideLabel), kCountdownText,
                                   {TextArgStr(TEXT_ARG_STR_FIRST, mm),
                                    TextArgStr(TEXT_ARG_STR_FIRST + 1, ss)}));
}

void ShowUi(HideUi* h) {
    if (h->shown)
        return;
    h->shown = 1;
    FrShowUi(1);
    FrShowCursor(1);
}

// Runs for each registered input event. It brings the interface back, stops the ticks and sets the
// timer again, so the countdown starts over from the full time once the timer fires. The button
// stays armed.
void OnInput(EvtCallRecord*, const void*) {
    HideUi* h = s_hide;
    if (!h || !h->armed)
        return;
    PlainLabel(h->frame);
    ShowUi(h);
    FrFrameUnsubscribe(h->frame, FR_MSG_TICK);
    FrFrameSetTimer(h->frame, 1, 1.0f);
}

// A repeated call returns at once, so the handlers are registered only once per arming.
void Arm(HideUi* h) {
    if (h->armed)
        return;
    h->armed = 1;
    for (u32 id : UI_HIDEUI_EVENTS)
        s_hook(id, OnInput, true);
    FrFrameSetTimer(h->frame, 1, 1.0f);
}

void Disarm(HideUi* h) {
    if (!h->armed)
        return;
    h->armed = 0;
    // Either the timer or the ticks may be running, depending on the stage, so both are stopped.
    FrFrameUnsubscribe(h->frame, FR_MSG_TICK);
    FrFrameKillTimer(h->frame, 1);
    PlainLabel(h->frame);
    for (u32 id : UI_HIDEUI_EVENTS)
        s_hook(id, OnInput, false);
}

void Tick(HideUi* h, float step) {
    h->countdown += step;
    // Time is up. The ticks stop but the button stays armed, so the next input event can restore
    // the interface through OnInput.
    if (h->countdown >= 0) {
        h->countdown = 0;
        FrFrameUnsubscribe(h->frame, FR_MSG_TICK);
        PlainLabel(h->frame);
        if (h->shown) {
            h->shown = 0;
            FrShowUi(0);
            FrShowCursor(0);
        }
        return;
    }
    // The label is rebuilt only when the rounded second changes: from -9.6 to -9.55 it still reads
    // 10, and at -9.4 it becomes 9.
    if (i32(std::lround(-h->countdown)) != h->lastShown)
        CountdownLabel(h);
}

// ------------------------------------------------------------ web link

constexpr UiUrlRow kRows[UI_URL_ROWS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

void OpenDirect(u32 page) {
    OsUrlOpen(page);
}
UiUrlOpenFn s_open = OpenDirect;

// The slot holds the row number itself. Row 0 looks like a null pointer but is a valid link.
u32 Link(const FrMessage* msg) {
    return u32(reinterpret_cast<uintptr_t>(*msg->instance));
}

void SetLink(const FrMessage* msg, u32 link) {
    // The row is looked up first, so its range check comes before the slot changes.
    const UiUrlRow& row = UiCtlUrlRow(link);
    *msg->instance = reinterpret_cast<void*>(uintptr_t(link));
    CtlTextBtnSetText(msg->frame, TextEncodeId(row.label));
}

}  // namespace

u32 UiCtlHoverFadeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        FrFrameSetAlpha(frame, kDim);
        FrFrameSubscribe(frame, FR_MSG_HOVER_CHANGED);
        break;
    case FR_MSG_HOVER_CHANGED: {
        auto* c = reinterpret_cast<const FrHoverChange*>(wparam);
        // Both ends of the move are tested, so going from the frame to one of its descendants, or
        // between two of them, starts no fade.
        const bool now = Within(frame, c->hover), before = Within(frame, c->previous);
        if (now && !before)
            FrFrameFade(frame, 0, kDim, kLit, kFadeSeconds);
        else if (!now && before)
            FrFrameFade(frame, 0, kLit, kDim, kFadeSeconds);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

void UiCtlHideUiSetInputHook(UiHookFn hook) {
    s_hook = hook ? hook : DefaultHook;
}

float UiCtlHideUiCountdown() {
    return s_hide ? s_hide->countdown : 0.0f;
}

u32 UiCtlHideUiProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    // The button proc becomes the base, with the check style added; its checked and unchecked
    // notes then arrive below as FR_MSG_NOTIFY with this frame as sender.
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        *q->style |= CTL_BTN_CHECK;
        q->base = UiCtlBtnProc;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        // The old button's detach asserts that it is still the current one and then clears s_hide,
        // so this must come before s_hide is set to the new state.
        if (s_hide)
            FrFrameDestroy(s_hide->frame);
        auto* h = new (MEMALLOC(sizeof(HideUi), MEM_FLAG_ZERO)) HideUi();
        h->frame = frame;
        *msg->instance = h;
        s_hide = h;
        PlainLabel(frame);
        return r;
    }
    case FR_MSG_DETACH: {
        auto* h = CtlTakeInstance<HideUi>(msg, "UiCtlWidget");
        ASSERT_MSG(s_hide == h, "hide-interface button destroyed while another is current");
        // Does only part of Disarm: the handlers must go because they would outlive the button,
        // while the label and timer calls on the dying frame are left out.
        if (h->armed) {
            h->armed = 0;
            for (u32 id : UI_HIDEUI_EVENTS)
                s_hook(id, OnInput, false);
        }
        // Without this, a button destroyed while the interface is hidden would leave it hidden
        // with nothing to restore it.
        ShowUi(h);
        s_hide = nullptr;
        h->~HideUi();
        MemFree(h);
        break;
    }
    case FR_MSG_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        auto* h = static_cast<HideUi*>(*msg->instance);
        // The instance is still null while attach passes on to the base, so early notes are
        // ignored.
        if (n->sender == frame && h) {
            if (n->code == CTL_BTN_CHECKED)
                Arm(h);
            else if (n->code == CTL_BTN_UNCHECKED)
                Disarm(h);
        }
        break;
    }
    case UI_HIDEUI_MSG_ARM: {
        auto* h = static_cast<HideUi*>(*msg->instance);
        // The base sees the message first. If a check note has already armed or disarmed the
        // button by then, the call below returns at once.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame)) {
            if (wparam)
                Arm(h);
            else
                Disarm(h);
        }
        return r;
    }
    case FR_MSG_TIMER: {
        const u32 id = reinterpret_cast<const FrTimerMessage*>(wparam)->id;
        ASSERT_MSG(id == 1, "hide-interface timer");
        auto* h = static_cast<HideUi*>(*msg->instance);
        // Starts the countdown at -10, labels it, then subscribes to the ticks that drive Tick. An
        // unchecked button ignores the timer.
        if (CtlBtnIsChecked(frame)) {
            h->countdown = -UI_HIDEUI_SECONDS;
            CountdownLabel(h);
            FrFrameSubscribe(frame, FR_MSG_TICK);
        }
        return 0;
    }
    case FR_MSG_TICK:
        Tick(static_cast<HideUi*>(*msg->instance),
             reinterpret_cast<const FrTickRecord*>(wparam)->step);
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void UiCtlUrlSetOpener(UiUrlOpenFn open) {
    s_open = open ? open : OpenDirect;
}

// Clicks come through here, so the range is checked before whichever opener is installed gets the
// page.
void UiCtlUrlOpenPage(u32 page) {
    ASSERT_MSG(page >= 1 && page <= OS_URL_ENTRIES, "web page out of range");
    s_open(page);
}

const UiUrlRow& UiCtlUrlRow(u32 link) {
    ASSERT_MSG(link < UI_URL_ROWS, "web link row");
    return kRows[link];
}

u32 UiCtlUrlProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // Called only for its range check, which rejects a bad creation parameter at the class
        // query.
        UiCtlUrlRow(u32(q->param));
        q->base = CtlTextBtnProc;
        q->baseParam = 0;  // the label follows the row
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 link = u32(*reinterpret_cast<const FrParam*>(wparam));
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The base was given no label, so the text is set here once it has attached.
        if (FrFrameIsValid(msg->frame))
            SetLink(msg, link);
        return r;
    }
    case FR_MSG_DETACH:
        *msg->instance = nullptr;
        break;
    case FR_MSG_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The stored row gives the page: row 11, for example, opens page 4.
        if (n->sender == msg->frame && n->code == CTL_TEXTBTN_CLICKED)
            UiCtlUrlOpenPage(UiCtlUrlRow(Link(msg)).page);
        break;
    }
    case UI_URL_MSG_SET_LINK:
        SetLink(msg, u32(wparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
