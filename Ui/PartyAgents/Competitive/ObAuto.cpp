/*
 * Runs a toggle with a countdown and a small panel of two toggles, both of which act on stored
 * preferences through a replaceable table of functions. For the countdown, Start creates the text
 * child and subscribes to ticks, OnTick moves the value from -15 up to 0 and notifies the parent,
 * and a restart message sets it back. The text child's presence marks the countdown as switched
 * on, so Start and Stop both test it first. The panel keeps no state of its own: it reads the
 * preferences when it attaches and writes them when a button changes.
 */
#include "Ui/PartyAgents/Competitive/ObAuto.h"

#include <cmath>

#include "App/PrApi.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlWidget.h"

namespace {

// The camera requests belong to the game view, which is built above this
// library: the program installs them; alone, the request stays off.
const ObAutoNeighbours kDefaults = {
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    [](u32) { return i32(0); },
    [](u32, i32) {},
    ChCliRequest36,
};
// Never null: ObAutoSetNeighbours puts the defaults back when it is given null.
const ObAutoNeighbours* g_n = &kDefaults;

constexpr u32 kToggleStyle = 0x2300, kTextStyle = 0x9300, kHideStyle = 0x300;
constexpr u32 kToggleLabel = 50512, kCountdownLabel = 50511, kSpaceText = 8, kClockText = 1130;
constexpr u32 kCountdownFont = 7;
constexpr u32 kLine = 0x130, kPanelLine = 0x114;
constexpr u32 kCameraLabel = 828;
constexpr u32 kBackgroundFlags = 4;

FrHandle Child(FrHandle frame, u32 id) {
    return FrFrameIsValid(frame) ? FrFrameGetChild(frame, id) : 0;
}

// "%02i" without the C library's formatting.
void TwoDigits(u32 v, char16_t out[8]) {
    // Digits come out lowest first and are reversed below: 5 gives '5', then the padding '0', and
    // ends as "05". The loop stops at 7 digits, which leaves room for the terminator in 8
    // characters.
    char16_t digits[8];
    u32 n = 0;
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v && n < 7);
    if (n < 2)
        digits[n++] = u'0';
    for (u32 i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
}

// Rounds down, so the shown second changes only at whole values: -14.98 gives -15, and 0 is
// reached only when the countdown itself gets there.
i32 Whole(float countdown) {
    return i32(std::floor(countdown));
}

class AutoObserve : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const FrHandle toggle = FrFrameCreate(frame, kToggleStyle, OB_AUTO_TOGGLE, UiCtlBtnProc,
                                              FrParam(TextEncodeId(kToggleLabel)), nullptr);
        if (!FrFrameIsValid(frame) || !toggle)
            return;
        // The preference outlives the control, so a countdown that was left switched on starts
        // again with a new control.
        if (ObAutoN().prefFlag(OB_PREF_AUTO_OBSERVE)) {
            FrFrameSend(toggle, CTL_BTN_MSG_SET_CHECKED, 1, 0);
            Start();
        }
    }

    void OnDetach() override {
        if (m_ticking)
            FrFrameUnsubscribe(Frame(), FR_MSG_TICK);
        m_ticking = false;
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != OB_AUTO_TOGGLE)
            return;
        if (n->code == CTL_BTN_CHECKED)
            Start();
        else if (n->code == CTL_BTN_UNCHECKED)
            Stop();
    }

    void OnTick(FrParam wparam) override {
        if (!m_ticking || !wparam)
            return;
        // Ticks add the elapsed time to a negative value; the text is rebuilt only when the whole
        // second changes, for example from -15 to -14.
        const i32 before = Whole(m_countdown);
        m_countdown += *reinterpret_cast<const float*>(wparam);
        const i32 now = Whole(m_countdown);
        if (now != before)
            ShowText();
        if (now >= 0) {
            // The subscription ends before the parent hears of it, so a restart sent from within
            // the notification subscribes again and stays in force. The text and the preference
            // are left as they are.
            Tick(false);
            FrFrameNotifyParent(Frame(), OB_AUTO_NOTE_EXPIRED, 0, 0);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Lay(&r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        Lay(&r, &size);
        *m->wanted = size;
    }

    // Works both during a countdown and after its end, as Tick ignores a request for the state it
    // is already in.
    u32 OnRestart(FrParam) {
        m_countdown = -OB_AUTO_COUNTDOWN_SECONDS;
        Tick(true);
        if (Child(Frame(), OB_AUTO_TEXT))
            ShowText();
        return 0;
    }

    u32 OnCountdown(FrParam lparam) {
        *reinterpret_cast<float*>(lparam) = m_countdown;
        return 1;
    }

    static constexpr u32 kCountdownQuery = 0x7FFFF000;
    static constexpr UiCtlMsgEntry<AutoObserve> kMessages[] = {
        UiCtlAnswer(OB_AUTO_MSG_RESTART, &AutoObserve::OnRestart),
        UiCtlAnswer(kCountdownQuery, &AutoObserve::OnCountdown, UI_CTL_LPARAM),
    };

private:
    // Keeps m_ticking and the subscription in step, so that a subscribe is never doubled and is
    // matched by one unsubscribe.
    void Tick(bool on) {
        if (on == m_ticking)
            return;
        m_ticking = on;
        if (on)
            FrFrameSubscribe(Frame(), FR_MSG_TICK);
        else
            FrFrameUnsubscribe(Frame(), FR_MSG_TICK);
    }

    void Start() {
        const FrHandle frame = Frame();
        // Already running: a second start must not set the time back or create another text.
        if (Child(frame, OB_AUTO_TEXT))
            return;
        m_countdown = -OB_AUTO_COUNTDOWN_SECONDS;
        Tick(true);
        const FrHandle text = FrFrameCreate(frame, kTextStyle, OB_AUTO_TEXT, CtlTextProc, 0, nullptr);
        // Creating the child can end the frame; the preference is then left unwritten.
        if (!FrFrameIsValid(frame))
            return;
        if (text) {
            FrFrameSetFont(text, kCountdownFont);
            ShowText();
        }
        ObAutoN().setPrefFlag(OB_PREF_AUTO_OBSERVE, 1);
        FrFrameQueueLayout(frame);
    }

    void Stop() {
        const FrHandle frame = Frame();
        const FrHandle text = Child(frame, OB_AUTO_TEXT);
        if (!text)
            return;
        FrFrameDestroy(text);
        Tick(false);
        ObAutoN().setPrefFlag(OB_PREF_AUTO_OBSERVE, 0);
        FrFrameQueueLayout(frame);
    }

    void ShowText() {
        const FrHandle text = Child(Frame(), OB_AUTO_TEXT);
        if (!text)
            return;
        char16_t minutes[8], seconds[8];
        ObAutoCountdownDigits(m_countdown, minutes, seconds);
        const TextWord* label = TextEncodeId(kCountdownLabel);
        const TextWord* space = TextEncodeIdArgs(kSpaceText, {TextArgStr(TEXT_ARG_STR_FIRST, u" ")});
        const TextWord* clock = TextEncodeIdArgs(
            kClockText, {TextArgStr(TEXT_ARG_STR_FIRST, minutes), TextArgStr(TEXT_ARG_STR_FIRST + 1, seconds)});
        CtlTextSetText(text, TextConcat(TextConcat(label, space), clock));
    }

    // Serves both layout passes: with a size it measures, with null it places. Sharing the steps
    // keeps the measured height in line with what is laid out: the toggle, one blank line, then
    // the text.
    void Lay(FrRect* r, FrSize* size) {
        const FrHandle frame = Frame();
        if (const FrHandle toggle = Child(frame, OB_AUTO_TOGGLE))
            size ? MarginsMeasure(toggle, kLine, r, size, nullptr) : MarginsPlace(toggle, kLine, r, nullptr);
        const FrHandle text = Child(frame, OB_AUTO_TEXT);
        if (!text)
            return;
        const float line = FrFrameGetFontHeight(frame);
        MarginsInsetRect(MARGINS_TOP, r, line);
        if (size)
            size->height += line;
        size ? MarginsMeasure(text, kLine, r, size, nullptr) : MarginsPlace(text, kLine, r, nullptr);
    }

    float m_countdown = -OB_AUTO_COUNTDOWN_SECONDS;
    bool m_ticking = false;
};

// Holds two toggles and no fields. The checks after each step are there since pushing a procedure
// or creating a child can end the frame.
class Panel : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFramePushProc(frame, UiCtlBackgroundProc, kBackgroundFlags);
        if (!FrFrameIsValid(frame))
            return;
        FrFramePushProc(frame, UiCtlHoverFadeProc, 0);
        if (!FrFrameIsValid(frame))
            return;
        const ObAutoNeighbours& n = ObAutoN();
        const FrHandle camera = FrFrameCreate(frame, kToggleStyle, OB_PANEL_CAMERA, UiCtlBtnProc,
                                              FrParam(TextEncodeId(kCameraLabel)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // Checked only if the camera request and the stored preference are both set. The default
        // table answers 0 for the request, so the button then starts unchecked.
        if (camera && n.camRequest(OB_CAM_REQUEST_AUTO) && n.prefFlag(OB_PREF_AUTO_CAMERA))
            FrFrameSend(camera, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle hide = FrFrameCreate(frame, kHideStyle, OB_PANEL_HIDE_UI, UiCtlHideUiProc, 0, nullptr);
        if (FrFrameIsValid(frame) && hide && n.prefFlag(OB_PREF_HIDE_UI))
            FrFrameSend(hide, CTL_BTN_MSG_SET_CHECKED, 1, 0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (note->code != CTL_BTN_CHECKED && note->code != CTL_BTN_UNCHECKED)
            return;
        const u32 on = note->code == CTL_BTN_CHECKED ? 1 : 0;
        const ObAutoNeighbours& n = ObAutoN();
        // A camera change goes three ways: to the game server, to the camera request and to the
        // preference that is read at the next attach.
        if (note->senderId == OB_PANEL_CAMERA) {
            n.observeAutoSet(on);
            n.setCamRequest(OB_CAM_REQUEST_AUTO, i32(on));
            n.setPrefFlag(OB_PREF_AUTO_CAMERA, on);
        } else if (note->senderId == OB_PANEL_HIDE_UI) {
            n.setPrefFlag(OB_PREF_HIDE_UI, on);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        for (u32 id : {u32(OB_PANEL_CAMERA), u32(OB_PANEL_HIDE_UI)})
            if (const FrHandle c = Child(Frame(), id))
                MarginsPlace(c, kPanelLine, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        // The children's heights add up, while the width is fixed whatever they ask for.
        float height = 0;
        for (u32 id : {u32(OB_PANEL_CAMERA), u32(OB_PANEL_HIDE_UI)}) {
            if (const FrHandle c = Child(Frame(), id)) {
                FrSize size{0, 0};
                MarginsMeasure(c, kPanelLine, &r, &size, nullptr);
                height += size.height;
            }
        }
        *m->wanted = FrSize{OB_PANEL_WIDTH, height};
    }
};

}  // namespace

const ObAutoNeighbours* ObAutoDefaultNeighbours() {
    return &kDefaults;
}

void ObAutoSetNeighbours(const ObAutoNeighbours* n) {
    // Keeps the pointer, not a copy, so the table must live as long as it is installed.
    g_n = n ? n : &kDefaults;
}

const ObAutoNeighbours& ObAutoN() {
    return *g_n;
}

void ObAutoCountdownDigits(float countdown, char16_t minutes[8], char16_t seconds[8]) {
    const i32 whole = Whole(countdown);
    // The sign is dropped after rounding down: -74.5 becomes -75, then 75, and ends as "01" and
    // "15". Widening to i64 first keeps the negation of the smallest i32 from overflowing.
    const u32 s = whole < 0 ? u32(-i64(whole)) : u32(whole);
    TwoDigits(s / 60, minutes);
    TwoDigits(s % 60, seconds);
}

bool ObAutoObserveCountdown(FrHandle control, float* out) {
    // False for a null or dead handle, in which case out is not written.
    return control && FrFrameIsValid(control) &&
           FrFrameSend(control, AutoObserve::kCountdownQuery, 0, FrParam(out)) != 0;
}

u32 ObAutoObserveProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<AutoObserve>(msg, wparam, lparam);
}

u32 ObserveAutoProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Panel>(msg, wparam, lparam);
}
