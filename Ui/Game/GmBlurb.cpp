// The blurb: the one item of the "Blurb" queue, the server's short notices
// kept by the character client as a list of lines.
#include <algorithm>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliNotice.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"

namespace {

constexpr u32 kButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kListStyle = 0x1280;
constexpr u32 kLineTextStyle = 0x200;
constexpr u32 kBulletStyle = 0x300;
constexpr u32 kHeadingFont = 8, kLineFont = 7;
constexpr u32 kAccent = 0xFFFFEAB8;
// Time from Show to the start of the fade out; each Show starts it again.
constexpr float kShownSeconds = 21.0f;
// Upper limit for the width the list is measured at, even when the parent offers more.
constexpr float kMeasureWidth = 500.0f;

enum : u32 {
    kDropLines = 0x1,  // the lines shown go before the next one
    kNewNotice = 0x2,  // the next show plays the sound
};

// Lines are server text: a malformed one is left out.
bool Readable(const char16_t* text) {
    // Null counts as malformed too. Both ways in, the stored lines and the line event, pass this
    // test before AddLine.
    if (text && TextIsValidCoded(reinterpret_cast<const TextWord*>(text)))
        return true;
    LogPrintfA(2, "GmBlurb: malformed line left out");
    return false;
}

// ---------------------------------------------------------------- line

class BlurbLine : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // wparam points at the slot with the creation parameter, hence the double step. The
        // GmBlurbLine behind it is a temporary of AddLine's caller, so the pointer must not be
        // kept after this call.
        const auto* line = reinterpret_cast<const GmBlurbLine*>(*reinterpret_cast<const FrParam*>(wparam));
        FrFrameSetMouseMask(frame, 0, kButtons);
        if (!line)
            return;
        // The text is child 0 and the bullet child 1; resizing, measuring and OnBullet find them
        // by these numbers.
        const FrHandle text = FrFrameCreate(frame, kLineTextStyle, 0, CtlTextMlProc, FrParam(line->text), nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(text))
            return;
        FrFrameSetMouseMask(text, 0, kButtons);
        // A heading returns before the bullet is made, so code that looks up child 1 has to accept
        // that there is none.
        if (line->flags & GM_BLURB_LINE_HEADING) {
            FrFrameSetFont(text, kHeadingFont);
            FrFrameSend(text, CTLTEXTML_MSG_TEXT_COLOUR, kAccent, 0);
            return;
        }
        FrFrameSetFont(text, kLineFont);
        const FrHandle bullet = FrFrameCreate(frame, kBulletStyle, 1, UiCtlBulletProc, 0, nullptr);
        if (FrFrameIsValid(bullet))
            FrFrameSend(bullet, UI_BULLET_MSG_SET, 0, 0);
    }

    void OnResized(FrParam wparam) override {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        const FrHandle bullet = FrFrameGetChild(Frame(), 1);
        if (bullet && FrFrameIsEnabled(bullet))
            MarginsPlace(bullet, 0x94, &rect, nullptr);
        if (const FrHandle text = FrFrameGetChild(Frame(), 0))
            MarginsPlace(text, 0x60, &rect, nullptr);
    }

    // On a heading this changes nothing but still queues a layout.
    u32 OnBullet(FrParam shown) {
        if (const FrHandle bullet = FrFrameGetChild(Frame(), 1))
            FrFrameEnable(bullet, shown ? 1 : 0);
        FrFrameQueueLayout(Frame());
        return 0;
    }

    static constexpr UiCtlMsgEntry<BlurbLine> kMessages[] = {
        UiCtlAnswer(GM_BLURB_LINE_MSG_BULLET, &BlurbLine::OnBullet),
    };
};

void MeasureLine(FrHandle frame, const FrMeasureRecord* m) {
    FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
    // Starts at zero, so a line whose children could not be made asks for no room.
    FrSize size{};
    if (const FrHandle bullet = FrFrameGetChild(frame, 1))
        MarginsMeasure(bullet, 0x94, &rect, &size, nullptr);
    if (const FrHandle text = FrFrameGetChild(frame, 0))
        MarginsMeasure(text, 0x94, &rect, &size, nullptr);
    *m->wanted = size;
}

// ---------------------------------------------------------------- item

class Blurb : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const FrHandle list = FrFrameCreate(frame, kListStyle, 0, CtlFrameListProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(list))
            FrFrameSetMouseMask(list, 0, kButtons);
        FrFramePushProc(frame, UiCtlTipProc, UI_TIP_CLOSE);
        FrFrameSubscribe(frame, GM_BLURB_EVENT_LINE);
        FrFrameSubscribe(frame, GM_BLURB_EVENT_CLEARED);
        // Takes in the lines stored before this item existed. The cursor starts at 0 and
        // nextBlurbLine moves it on until it returns false; a malformed line is skipped without
        // ending the loop. AddLine creates frames, so this frame is checked again after each one.
        u32 cursor = 0, added = 0;
        const char16_t* text = nullptr;
        u32 flags = 0;
        while (GmHudN().nextBlurbLine(&cursor, &text, &flags)) {
            if (!Readable(text))
                continue;
            AddLine(GmBlurbLine{text, flags});
            if (!FrFrameIsValid(frame))
                return;
            ++added;
        }
        // The queue takes every item it makes; the stored lines wait for
        // the next one to ask for a turn, so the item leaves the queue
        // either way.
        if (!added)
            LogPrintfA(0, "GmBlurb: no stored lines");
        // The item starts invisible after leaving the queue; it appears when OnActive or OnLine
        // calls Show.
        FrFrameNotifyParent(frame, UI_QUEUE_DONE, 0, 0);
        if (FrFrameIsValid(frame))
            FrFrameSetAlpha(frame, 0.0f);
    }

    void OnQueryClose(FrParam lparam) override {
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = 1;
        FadeOut(true, true);
    }

    void OnMouseDown(FrParam wparam) override {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && m->button == 0 && (m->doubleClick & 1))
            FadeOut(true, true);
    }

    void OnTimer(FrParam wparam) override {
        // Timer 0 ends the shown time and starts the fade; timer 1 ends the fade, and only then is
        // the queue asked to hide the item.
        const u32 id = reinterpret_cast<const FrTimerMessage*>(wparam)->id;
        if (id == 0)
            FadeOut(true, false);
        else if (id == 1)
            FrFrameNotifyParent(Frame(), UI_QUEUE_HIDE, 0, 0);
    }

    u32 OnActive(FrParam) {
        Show();
        return 0;
    }
    // Here the queue itself asks for the end, so FadeOut is told not to report back to it.
    u32 OnStop(FrParam wparam) {
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = 0;
        FadeOut(false, false);
        return 0;
    }
    void OnLine(FrParam wparam) {
        const auto* e = reinterpret_cast<const NamedValueEvent*>(wparam);
        if (!e || !Readable(e->text))
            return;
        const FrHandle frame = Frame();
        AddLine(GmBlurbLine{e->text, e->value});
        if (!FrFrameIsValid(frame))
            return;
        // Stays 0 if the parent gives no answer, which leads to the requeue below.
        u32 now = 0;
        FrFrameNotifyParent(frame, UI_QUEUE_IS_ACTIVE, FrParam(&now), 0);
        if (!FrFrameIsValid(frame))
            return;
        // An item already on screen is shown again at once, which restarts its time. The sound
        // then plays only if AddLine found the list empty.
        if (now) {
            Show();
            return;
        }
        // Set even when the line joined older ones, so the coming turn has its sound.
        m_flags |= kNewNotice;
        FrFrameNotifyParent(frame, UI_QUEUE_REQUEUE, 0, 0);
    }
    void OnCleared(FrParam) {
        // The lines stay in the list so that they can fade out; AddLine clears them when the next
        // line comes.
        m_flags |= kDropLines;
        FadeOut(true, false);
    }

    static constexpr UiCtlMsgEntry<Blurb> kMessages[] = {
        UiCtlAnswer(UI_QUEUE_CHILD_ACTIVE, &Blurb::OnActive),
        UiCtlAnswer(UI_QUEUE_CHILD_CLOSE, &Blurb::OnStop),
        UiCtlObserve(GM_BLURB_EVENT_LINE, &Blurb::OnLine),
        UiCtlObserve(GM_BLURB_EVENT_CLEARED, &Blurb::OnCleared),
    };

private:
    void AddLine(const GmBlurbLine& line) {
        const FrHandle list = FrFrameGetChild(Frame(), 0);
        if (!list)
            return;
        // Clearing comes before the empty test, so the first line of a new notice finds an empty
        // list and arms the sound.
        if ((m_flags & kDropLines) || (line.flags & GM_BLURB_LINE_NEW_NOTICE)) {
            m_flags &= ~kDropLines;
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        }
        const u32 wasEmpty = CtlFrameListIsEmpty(list);
        if (wasEmpty)
            m_flags |= kNewNotice;
        const CtlFrameListItem item{0, 0, GmBlurbLineProc, FrParam(&line)};
        CtlFrameListAddItem(list, &item);
        // The first line has a bullet only when it has company: adding the first line sends it 0,
        // adding any later line sends it 1.
        FrHandle first = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &first, nullptr);
        if (first)
            FrFrameSend(first, GM_BLURB_LINE_MSG_BULLET, wasEmpty ? 0 : 1, 0);
    }

    void Show() {
        const FrHandle frame = Frame();
        // Both timers go first; a timer 1 left from an earlier FadeOut would hide the item just
        // shown.
        FrFrameKillTimer(frame, 0);
        FrFrameKillTimer(frame, 1);
        FrFrameFade(frame, 0, 0.0f, 1.0f, 1.0f);
        FrFrameSetTimer(frame, 0, kShownSeconds);
        if (m_flags & kNewNotice) {
            // Cleared before playing, so one notice sounds once however often it is shown.
            m_flags &= ~kNewNotice;
            GmHudN().playUiSound(GM_BLURB_SOUND);
        }
        if (FrFrameIsValid(frame))
            FrFrameActivate(frame);
    }

    // With atOnce the item vanishes and reports UI_QUEUE_DONE. Otherwise it reports
    // UI_QUEUE_DONE_SHOWN now, fades for one second, and timer 1 sends UI_QUEUE_HIDE at the end.
    // notify false leaves out the first report but not the later hide.
    void FadeOut(bool notify, bool atOnce) {
        const FrHandle frame = Frame();
        FrFrameKillTimer(frame, 0);
        FrFrameKillTimer(frame, 1);
        if (atOnce) {
            FrFrameSetAlpha(frame, 0.0f);
        } else {
            FrFrameFade(frame, 0, 1.0f, 0.0f, 1.0f);
            FrFrameSetTimer(frame, 1, 1.0f);
        }
        if (notify)
            FrFrameNotifyParent(frame, atOnce ? UI_QUEUE_DONE : UI_QUEUE_DONE_SHOWN, 0, 0);
    }

    u32 m_flags = 0;
};

void MeasureBlurb(FrHandle frame, const FrMeasureRecord* m) {
    const FrHandle list = FrFrameGetChild(frame, 0);
    // Without a list the wanted size stays as the caller set it.
    if (!list)
        return;
    FrSize size{};
    FrFrameMeasure(&size, list, FrSize{std::min(m->offeredWidth, kMeasureWidth), 0.0f});
    *m->wanted = size;
}

}  // namespace

u32 GmBlurbProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        if (q && q->style)
            *q->style |= FR_STYLE_WINDOW;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    const u32 r = UiCtlInstanceProc<Blurb>(msg, wparam, lparam);
    // Runs after the instance has handled the message, so this size is the one that stands; the
    // frame is tested again because that handling may have destroyed it.
    if (msg->id == FR_MSG_MEASURE && wparam && msg->frame && FrFrameIsValid(msg->frame))
        MeasureBlurb(msg->frame, reinterpret_cast<const FrMeasureRecord*>(wparam));
    return r;
}

u32 GmBlurbLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_MARGINS:
        // Two units above and below each line, none at the sides.
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 2, 0, 2};
        return 0;
    default:
        break;
    }
    const u32 r = UiCtlInstanceProc<BlurbLine>(msg, wparam, lparam);
    if (msg->id == FR_MSG_MEASURE && wparam && msg->frame && FrFrameIsValid(msg->frame))
        MeasureLine(msg->frame, reinterpret_cast<const FrMeasureRecord*>(wparam));
    return r;
}
