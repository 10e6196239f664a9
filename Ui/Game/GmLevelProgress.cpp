// The own character's experience bar: from the start of its level to the
// start of the next, the level in the bar's text, and the reminder label
// after a level-up that stays until it is clicked or the attribute points
// are spent.
#include <algorithm>

#include "App/PrApi.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/CharData.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Game/GmProgress.h"

namespace {

// Draws the experience bar of the own character and keeps a reminder label beside it. Counter
// events refresh the bar, and a level event also sets the stored reminder flag. That flag decides
// about the label: a click on it or spent points clear the flag, and the label itself is made or
// destroyed when the flag's event arrives. Placement notes which part of the parent the bar lies
// in, and the next layout puts the label on the side facing the middle.
constexpr u32 kAllButtons = ~0u;
constexpr u32 kBarStyle = 0x4080, kLabelStyle = 0x8120;
constexpr u32 kBarButtons = 17;
constexpr u32 kBarKind = 4;
constexpr u32 kCounterExperience = 0, kCounterLevel = 9;
constexpr u32 kClicked = 6;
constexpr float kShare = 0.08f, kMinThickness = 4;
// Past the last level the next one's start lies beyond 32 bits.
constexpr u64 kNoNextLevel = 0xFFFFFFFFu;

class Level : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllButtons);
        const FrHandle bar = FrFrameCreate(frame, kBarStyle, GM_LEVEL_BAR, UiCtlProgressProc, 0, nullptr);
        // The frame is tested again after the child is created, since nothing below may touch a
        // frame that is gone. A bar that could not be made is tolerated, as Refresh returns
        // without one.
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(bar)) {
            FrFrameSetMouseMask(bar, kBarButtons, 0);
            FrFrameSend(bar, UI_PROGRESS_MSG_KIND, kBarKind, 0);
        }
        // The stored flag brings back a reminder that was not dismissed before this frame was
        // made.
        if (GmProgressN().prefFlag(GM_LEVEL_REMINDER_FLAG))
            Label(true);
        Refresh(true);
        FrFrameSubscribe(frame, CH_ATTRIB_EVENT_POINTS);
        FrFrameSubscribe(frame, PROGRESS_EVENT_COUNTER);
        FrFrameSubscribe(frame, PR_EVENT_FLAG);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // A click tells the parent and clears the flag but leaves the label standing; OnPreference
        // destroys it on the flag's event.
        if (n->senderId == GM_LEVEL_LABEL && n->code == kClicked) {
            const FrHandle frame = Frame();
            FrFrameNotifyParent(frame, kClicked, 0, 0);
            GmProgressN().setPrefFlag(GM_LEVEL_REMINDER_FLAG, 0);
            return;
        }
        // On the bar, a mouse press counts only if it has a payload whose first word is 0.
        if (n->senderId != GM_LEVEL_BAR || n->code != FR_NOTIFY_MOUSE_DOWN || !n->first ||
            *reinterpret_cast<const u32*>(n->first) != 0)
            return;
        const GmProgressNeighbours& N = GmProgressN();
        const u32 own = N.ownAgent();
        if (!own || !N.agentLive(own))
            return;
        N.selectAgent(own);
        // Selecting the own agent needs no modifier; the announcement is added when one is held.
        if (N.modifierDown())
            N.announce(GM_LEVEL_ANNOUNCE_KIND, own);
    }

    void OnPlaced(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        const bool portrait = p->width < p->height;
        // Compares the centres of frame and parent, with y growing upwards. A bar of height 20 at
        // y 0 in a parent of height 600 gives 300 > 10, so it is in the lower half.
        const bool lower = p->parentHeight / 2 > p->height / 2 + p->y;
        const bool right = !(p->parentWidth / 2 >= p->width / 2 + p->x);
        // A new layout is queued only when one of the three answers changes, so moving the bar
        // within the same region costs none.
        if (portrait == m_portrait && lower == m_lower && right == m_right)
            return;
        m_portrait = portrait;
        m_lower = lower;
        m_right = right;
        FrFrameQueueLayout(Frame());
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle label = FrFrameGetChild(Frame(), GM_LEVEL_LABEL);
        if (!label)
            return;
        const float w = r->clientWidth, h = r->clientHeight;
        FrSize l{};
        FrFrameMeasure(&l, label, FrSize{0, 0});
        // Along a horizontal bar the label is stretched to at least the bar's width; a wider label
        // keeps its size and is aligned left or right.
        if (!m_portrait && l.width <= w)
            l.width = w;
        // The label lies outside the bar, one unit off. For a bar of height 10 and a label of
        // height 20, y is 11 in the lower half and -21 otherwise.
        const float x = m_portrait ? w / 2 - l.width / 2 : m_right ? w - l.width : 0;
        const float y = m_lower ? h + 1 : -l.height - 1;
        FrFrameSetRect(label, FrPoint{x, y}, l);
    }

    void OnPoints(FrParam wparam) {
        const auto* e = reinterpret_cast<const ChCliAttribEvent*>(wparam);
        // With the event's second value at 0 the reminder has no more purpose.
        if (e && e->second == 0)
            GmProgressN().setPrefFlag(GM_LEVEL_REMINDER_FLAG, 0);
    }
    // The character client sends the counter's index itself.
    void OnCounter(FrParam index) {
        // Experience changes leave the text alone, since it shows just the level.
        if (index == kCounterExperience) {
            Refresh(false);
        } else if (index == kCounterLevel) {
            Refresh(true);
            GmProgressN().setPrefFlag(GM_LEVEL_REMINDER_FLAG, 1);
        }
    }
    void OnPreference(FrParam wparam) {
        const auto* e = reinterpret_cast<const u32*>(wparam);
        if (e && e[0] == GM_LEVEL_REMINDER_FLAG)
            Label(e[1] != 0);
    }

    static constexpr UiCtlMsgEntry<Level> kMessages[] = {
        UiCtlObserve(CH_ATTRIB_EVENT_POINTS, &Level::OnPoints),
        UiCtlObserve(PROGRESS_EVENT_COUNTER, &Level::OnCounter),
        UiCtlObserve(PR_EVENT_FLAG, &Level::OnPreference),
    };

private:
    // Creates or destroys only on a real change, so repeated calls make no second label. The
    // layout is queued either way, because OnResized is what places the label.
    void Label(bool on) {
        const FrHandle frame = Frame();
        const FrHandle label = FrFrameGetChild(frame, GM_LEVEL_LABEL);
        if (on && !label)
            FrFrameCreate(frame, kLabelStyle, GM_LEVEL_LABEL, UiCtlTipButtonProc,
                          FrParam(TextEncodeId(GM_LEVEL_LABEL_TEXT)), nullptr);
        else if (!on && label)
            FrFrameDestroy(label);
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    void Refresh(bool withText) {
        const FrHandle bar = FrFrameGetChild(Frame(), GM_LEVEL_BAR);
        if (!bar)
            return;
        const u32 xp = GmProgressN().counter(kCounterExperience);
        u64 start = 0, end = 0;
        CharDataLevelBounds(xp, &start, &end);
        // Maximum and value both stay 1 when there is no next level, which shows a full bar.
        u32 maximum = 1, value = 1;
        // Both numbers are relative to the level's start: with bounds 2000 and 4600 and 3000
        // experience, the bar gets 1000 of 2600. The test on the end also keeps the difference
        // within 32 bits.
        if (end < kNoNextLevel) {
            maximum = u32(end - start);
            value = u32(xp - start);
        }
        // The range goes before the position, so the new value is not set against the old level's
        // range.
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_POS, value, 0);
        if (withText)
            FrFrameSend(bar, CTL_PROGRESS_MSG_SET_TEXT,
                        FrParam(TextEncodeIdArgs(GM_LEVEL_TEXT, {TextArgNum(1, GmProgressN().counter(kCounterLevel))})),
                        0);
    }

    bool m_portrait = false, m_lower = false, m_right = false;
};

// The bar takes the whole longer side and 8 percent of it as thickness, limited by the shorter
// side but at least 4. An offer of 400 by 100 gives 400 by 32, and 1000 by 50 gives 1000 by 50.
// Equal sides count as horizontal.
void Measure(const FrMeasureRecord* m) {
    const float w = m->offeredWidth, h = m->offeredHeight;
    if (h > w)
        *m->wanted = FrSize{std::max(std::min(kShare * h, w), kMinThickness), h};
    else
        *m->wanted = FrSize{w, std::max(std::min(kShare * w, h), kMinThickness)};
}

}  // namespace

u32 GmLevelProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    default:
        break;
    }
    const u32 r = UiCtlInstanceProc<Level>(msg, wparam, lparam);
    // Runs after the instance's own handling, so this size is the one that stands.
    if (msg->id == FR_MSG_MEASURE && wparam)
        Measure(reinterpret_cast<const FrMeasureRecord*>(wparam));
    return r;
}
