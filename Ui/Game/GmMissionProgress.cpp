// The mission progress bars: the container that stacks one item per
// progress record, each item's title and bar, and the bar's fill.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliPlayer.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "App/PrApi.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiProgressModel.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/GmMeasuredProc.h"
#include "Ui/Game/GmModifier.h"
#include "Ui/Game/GmProgress.h"

namespace {

// ---------------------------------------------------------------- neighbours

const GmProgressNeighbours s_defaults = {
    [](u32 index, MsCliProgress* out) -> u32 {
        // Until a mission context exists the record is zeroed and 0 returned. Refresh and SetTexts
        // take 0 as "no record" and leave what is shown as it is.
        if (MsCliGetContext())
            return MsCliGetProgress(index, out);
        *out = MsCliProgress{};
        return 0;
    },
    [] { return MsCliGetContext() ? MsCliGetMapId() : MSCLI_NO_MAP; },
    [](u32 index) { return ChCliGetContext() ? ChCliGetProgressValue(index) : 0u; },
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [](u32 agent) { return AvAgentIsLive(agent) ? 1u : 0u; },
    [](u32 agent) { AvSelectAgent(agent); },
    [] { return GmModifierActionDown() ? 1u : 0u; },
    ChCliSendAnnounce,
};
// Holds a table from the start, and GmProgressSetNeighbours turns null into the defaults, so
// GmProgressN can dereference it unchecked. The table itself is not copied and has to outlive its
// use.
const GmProgressNeighbours* s_n = &s_defaults;

constexpr u32 kAllButtons = ~0u;
constexpr float kRowGap = 3, kColumnGap = 2;
constexpr float kAddSeconds = 0.2f, kRemoveSeconds = 0.3f;
constexpr u32 kItemStyle = 0x100, kBarStyle = 0x300, kTitleStyle = 0x20300, kControlStyle = 0x80;
constexpr u32 kTitleFlags = 276, kBarFlags = 96;
constexpr float kBarLength = 150, kBarThickness = 16;
constexpr u32 kTipLeft[2] = {12, 10}, kTipRight[2] = {10, 12};

// The events pass the address of the index, not the index. A null parameter gives ~0u, which fails
// the container's slot check and matches no attached bar or item.
u32 IndexOf(FrParam wparam) {
    return wparam ? *reinterpret_cast<const u32*>(wparam) : ~0u;
}
// Creation adds one more level: wparam points at the creation argument, which in turn is the
// address of the index. OnAttach stores the number at once because the address is only borrowed
// from the event that caused the creation. Unlike in IndexOf, wparam itself must not be null.
u32 CreationIndex(FrParam wparam) {
    return IndexOf(*reinterpret_cast<const FrParam*>(wparam));
}

// Titles and tooltips are server text: what is not a readable coded
// string is left out.
const TextWord* Readable(const char16_t* text, u32 index) {
    // The result points into the caller's text, so it is good only as long as that text is. Null
    // and empty texts are ordinary and stay out of the log; a malformed one is logged.
    const auto* coded = reinterpret_cast<const TextWord*>(text);
    if (!coded || !coded[0])
        return nullptr;
    if (TextIsValidCoded(coded))
        return coded;
    LogPrintfA(2, "GmMissionProgress: malformed text of progress %u left out", index);
    return nullptr;
}

// ---------------------------------------------------------------- bar

class Bar : public UiCtlBase {
public:
    // The order matters: Refresh needs m_index to find the record, child 0 to send to, and m_glide
    // to choose how the fill moves.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        m_index = CreationIndex(wparam);
        FrFrameSetMouseMask(frame, 0, kAllButtons);
        const FrHandle control = FrFrameCreate(frame, kControlStyle, 0, UiCtlProgressMissionProc, 0, nullptr);
        // Creating a child runs its procedure, after which this frame may be gone. The check comes
        // before any further use of the members.
        if (!FrFrameIsValid(frame))
            return;
        // Positions are sent as parts of GM_PROGRESS_MAXIMUM, so the control has to know that
        // range before the first Refresh.
        if (FrFrameIsValid(control))
            FrFrameSend(control, CTL_PROGRESS_MSG_SET_MAX, GM_PROGRESS_MAXIMUM, 0);
        // Decided once, at creation. Only a gliding bar subscribes to ticks; for the others the
        // control moves the fill itself, by the speed Refresh sends.
        m_glide = GmProgressN().mapId() == GM_PROGRESS_GLIDE_MAP;
        Refresh();
        FrFrameSubscribe(frame, MSCLI_EVENT_PROGRESS_CHANGED);
        if (m_glide)
            FrFrameSubscribe(frame, FR_MSG_TICK);
    }

    void OnTick(FrParam wparam) override {
        if (!m_glide || !wparam)
            return;
        // The step runs towards the target the last Refresh stored; the Refresh after it shows the
        // new level and fetches the next target.
        ProgressSpringStep(&m_spring, GM_PROGRESS_GLIDE_SECONDS, reinterpret_cast<const FrTickRecord*>(wparam)->step);
        Refresh();
    }

    u32 OnMode(FrParam mode) {
        // The container sends the mode on each of its layout passes, so an unchanged mode has to
        // end here; otherwise every pass would ask for another layout.
        if (mode > 1 || mode == m_mode)
            return 0;
        m_mode = u32(mode);
        FrFrameUpdateLayout(Frame());
        return 0;
    }
    void OnChanged(FrParam wparam) {
        if (IndexOf(wparam) == m_index)
            Refresh();
    }

    // Mode 0 lies flat: an offered width of 100 still asks for 150 by 16, an offered width of 400
    // for 400 by 16. Mode 1 swaps the axes, so the height stretches and the width stays 16.
    void Measure(const FrMeasureRecord* m) const {
        *m->wanted = m_mode == 0 ? FrSize{std::max(m->offeredWidth, kBarLength), kBarThickness}
                                 : FrSize{kBarThickness, std::max(m->offeredHeight, kBarLength)};
    }

    static constexpr UiCtlMsgEntry<Bar> kMessages[] = {
        UiCtlAnswer(GM_PROGRESS_MSG_MODE, &Bar::OnMode),
        UiCtlObserve(MSCLI_EVENT_PROGRESS_CHANGED, &Bar::OnChanged),
    };

private:
    static u32 Scaled(float fraction) {
        // Not a number counts as empty, as in the mission client.
        const float f = fraction > 0.0f ? fraction : 0.0f;
        // Clamped before scaling, so the result stays within 0 and GM_PROGRESS_MAXIMUM: a fraction
        // of 1.7 gives the maximum, 0.5 half of it rounded to nearest, and -0.2 gives 0.
        return u32(std::lround(std::min(f, 1.0f) * float(GM_PROGRESS_MAXIMUM)));
    }

    // Pulls the whole record anew and sends all of it to the control. It runs at attach, when this
    // record changes and, on the glide map, on each tick.
    void Refresh() {
        MsCliProgress p{};
        const FrHandle control = FrFrameGetChild(Frame(), 0);
        if (!control || !GmProgressN().missionProgress(m_index, &p))
            return;
        if (m_glide) {
            // A gliding bar does not jump to the new fill: only the target changes here, and the
            // level sent is the one OnTick has reached so far. As the spring starts from zero, a
            // new bar rises from empty.
            m_spring.target = p.fill;
            FrFrameSend(control, CTL_PROGRESS_MSG_SET_POS, Scaled(m_spring.level), 0);
        } else {
            FrFrameSend(control, CTL_PROGRESS_MSG_SET_POS, Scaled(p.fill), 0);
            // The rate is scaled like the fill, so 0.1 becomes a tenth of the full range. It goes
            // by address of a local, which is valid only during the send.
            const float speed = p.rate * float(GM_PROGRESS_MAXIMUM);
            FrFrameSend(control, CTL_PROGRESS_MSG_SET_SPEED, FrParam(&speed), 0);
        }
        // The mission skin takes the colours themselves.
        FrFrameSend(control, UI_PROGRESS_MSG_76, FrParam(i32(p.value)), 0);
        FrFrameSend(control, UI_PROGRESS_MSG_75, p.pair0, 0);
        FrFrameSend(control, UI_PROGRESS_MSG_74, p.pair1, 0);
    }

    // ~0u until OnAttach has read the real index.
    u32 m_index = ~0u;
    u32 m_mode = 0;
    bool m_glide = false;
    ProgressSpring m_spring{0, 0, 0};
};

// ---------------------------------------------------------------- item

class Item : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        m_index = CreationIndex(wparam);
        // The item passes its own creation argument on to the bar, so both read the same index
        // from the same address while that address still holds.
        const FrParam record = *reinterpret_cast<const FrParam*>(wparam);
        FrFrameCreate(frame, kBarStyle, GM_PROGRESS_ITEM_BAR, GmMissionProgressBarProc, record, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, kTitleStyle, GM_PROGRESS_ITEM_TITLE, GmMissionProgressTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The tip gets a placement before the item has been placed; with m_left still false that
        // is kTipRight, until OnPlaced finds out the real side.
        PlaceTip();
        SetTexts();
        FrFrameSubscribe(frame, MSCLI_EVENT_PROGRESS_CHANGED);
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!p || !(p->dirty & 1))
            return;
        FrFrameAddNineGridThirds(Frame(), p->frame, UiArtFile(GM_PROGRESS_ITEM_ART).text, 32, 32, 7, 0, 0, nullptr);
    }

    void OnPlaced(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        FrPoint centre{};
        // The item's centre is converted to the coordinates of frame 0, whose size is the
        // screen's. On a screen 1080 high a centre at y 300 is in the lower half, as 540 > 300; y
        // grows upwards.
        FrFramePointToFrame(&centre, Frame(), FrPoint{p->width / 2, p->height / 2}, 0);
        FrSize screen{};
        FrFrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
        const bool lower = screen.height / 2 > centre.y, left = screen.width / 2 > centre.x;
        // Tip and layout depend only on the two halves, so a move within the same quarter of the
        // screen costs nothing.
        if (lower == m_lower && left == m_left)
            return;
        m_lower = lower;
        m_left = left;
        PlaceTip();
        FrFrameQueueLayout(Frame());
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        // Both calls work on the same rectangle and the title goes first, so the bar gets what the
        // title leaves. In mode 1 the title is disabled and skipped, and the bar has the whole
        // client area.
        if (m_mode == 0)
            if (const FrHandle title = FrFrameGetChild(Frame(), GM_PROGRESS_ITEM_TITLE))
                MarginsPlace(title, kTitleFlags, &rect, nullptr);
        if (const FrHandle bar = FrFrameGetChild(Frame(), GM_PROGRESS_ITEM_BAR))
            MarginsPlace(bar, kBarFlags, &rect, nullptr);
    }

    // Follows the current mode, which is why the container sends the mode before it measures. The
    // axis left open is passed to the children as 0.
    void Measure(const FrMeasureRecord* m) const {
        const FrHandle bar = FrFrameGetChild(Frame(), GM_PROGRESS_ITEM_BAR);
        const FrHandle title = FrFrameGetChild(Frame(), GM_PROGRESS_ITEM_TITLE);
        FrSize b{}, t{};
        if (m_mode == 1) {
            if (bar)
                FrFrameMeasure(&b, bar, FrSize{0, m->offeredHeight});
            *m->wanted = FrSize{b.width, m->offeredHeight};
            return;
        }
        if (title)
            FrFrameMeasure(&t, title, FrSize{m->offeredWidth, 0});
        // Flat, the parts stack: a title 20 high and a bar 16 high ask for 36 at the full offered
        // width.
        if (bar)
            FrFrameMeasure(&b, bar, FrSize{m->offeredWidth, 0});
        *m->wanted = FrSize{m->offeredWidth, t.height + b.height};
    }

    // The bar switches first, since the item's measure is built on the bar's. An unchanged mode
    // returns early for the same reason as in the bar.
    u32 OnMode(FrParam mode) {
        if (mode > 1 || mode == m_mode)
            return 0;
        const FrHandle frame = Frame();
        m_mode = u32(mode);
        if (const FrHandle bar = FrFrameGetChild(frame, GM_PROGRESS_ITEM_BAR))
            FrFrameSend(bar, GM_PROGRESS_MSG_MODE, mode, 0);
        // The bar updates its layout while handling the message, so the frame is checked again
        // before the title is touched.
        if (!FrFrameIsValid(frame))
            return 0;
        if (const FrHandle title = FrFrameGetChild(frame, GM_PROGRESS_ITEM_TITLE))
            FrFrameEnable(title, m_mode == 0);
        FrFrameQueueLayout(frame);
        FrFrameUpdateLayout(frame);
        return 0;
    }
    void OnChanged(FrParam wparam) {
        // The event comes for every record; only the item's own one matters.
        if (IndexOf(wparam) == m_index)
            SetTexts();
    }

    static constexpr UiCtlMsgEntry<Item> kMessages[] = {
        UiCtlAnswer(GM_PROGRESS_MSG_MODE, &Item::OnMode),
        UiCtlObserve(MSCLI_EVENT_PROGRESS_CHANGED, &Item::OnChanged),
    };

private:
    void PlaceTip() {
        const u32* p = m_left ? kTipLeft : kTipRight;
        FrFrameSetTipPlacement(Frame(), p[0], p[1], FrPoint{0, 0});
    }

    // Needs the title child to exist, so OnAttach calls it last among its setup steps. Without a
    // readable title the old text is cleared.
    void SetTexts() {
        MsCliProgress p{};
        if (!GmProgressN().missionProgress(m_index, &p))
            return;
        const TextWord* title = Readable(p.text1, m_index);
        if (const FrHandle t = FrFrameGetChild(Frame(), GM_PROGRESS_ITEM_TITLE)) {
            if (title)
                CtlTextSetText(t, title);
            else
                CtlTextSetPlainText(t, u"");
        }
        // The tip data is passed with its size in bytes, terminator included: a text of 9 words
        // sends the size of 10.
        if (const TextWord* tip = Readable(p.text2, m_index))
            FrFrameSetTip(Frame(), 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
    }

    u32 m_index = ~0u;
    u32 m_mode = 0;
    bool m_lower = false, m_left = false;
};

// ---------------------------------------------------------------- container

class Container : public UiCtlBase {
public:
    // No items are created here; each one comes with its added event, through OnAdded.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllButtons);
        FrFrameSubscribe(frame, MSCLI_EVENT_PROGRESS_ADDED);
        FrFrameSubscribe(frame, MSCLI_EVENT_PROGRESS_REMOVING);
    }

    void OnPlaced(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        // Compares the container's centre with its parent's. With a parent 1000 wide, x 100 and
        // width 200, the centre is at 200 and 500 > 200, so it counts as left.
        const bool lower = p->parentHeight / 2 > p->height / 2 + p->y;
        const bool left = p->parentWidth / 2 > p->width / 2 + p->x;
        if (lower == m_lower && left == m_left)
            return;
        m_lower = lower;
        m_left = left;
        FrFrameQueueLayout(Frame());
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float w = r->clientWidth, h = r->clientHeight;
        // Wider than high stacks the items as rows in mode 0; otherwise, a square included, they
        // stand as columns in mode 1.
        const bool landscape = w > h;
        // Stacking starts at the edge the container is nearest to and grows away from it. In the
        // upper half with h 200 and items 40 high, the first sits at y 160, the cursor drops to
        // 157, and the second sits at 117.
        float cursor = landscape ? (m_lower ? 0 : h) : (m_left ? 0 : w);
        for (FrHandle c = FrFrameGetRelative(frame, 0, 0); c; c = FrFrameGetRelative(frame, 2, c)) {
            // The mode goes out before the measuring, because the item's size depends on it. The
            // handler can destroy frames, so both the container and the child are checked before
            // the walk goes on.
            FrFrameSend(c, GM_PROGRESS_MSG_MODE, landscape ? 0 : 1, 0);
            if (!FrFrameIsValid(frame))
                return;
            if (!FrFrameIsValid(c))
                break;  // its handler took it: the rest waits for the next pass
            FrSize s{};
            FrFrameMeasure(&s, c, landscape ? FrSize{w, 0} : FrSize{0, h});
            FrPoint at{};
            if (landscape) {
                // Across the stacking direction the items line up with the nearer side edge.
                at.x = m_left ? 0 : w - s.width;
                if (m_lower) {
                    at.y = cursor;
                    cursor += s.height + kRowGap;
                } else {
                    at.y = cursor - s.height;
                    cursor -= s.height + kRowGap;
                }
            } else {
                if (m_left) {
                    at.x = cursor;
                    cursor += s.width + kColumnGap;
                } else {
                    at.x = cursor - s.width;
                    cursor -= s.width + kColumnGap;
                }
                at.y = m_lower ? 0 : h - s.height;
            }
            FrFrameSetRect(c, at, s);
        }
    }

    void OnAdded(FrParam wparam) {
        const u32 index = IndexOf(wparam);
        // The index doubles as the item's child id, so it has to lie within the slots. A null
        // event arrives as ~0u and ends here as well.
        if (index >= MSCLI_PROGRESS_SLOTS) {
            LogPrintfA(2, "GmMissionProgress: progress %u out of range; no item", index);
            return;
        }
        const FrHandle frame = Frame();
        // A repeated event for an item that still exists, perhaps one on its way out, reuses that
        // item and fades it in; there is no second child with the same id.
        FrHandle item = FrFrameGetChild(frame, index);
        if (!item) {
            item = FrFrameCreate(frame, kItemStyle, index, GmMissionProgressItemProc, wparam, nullptr);
            if (!FrFrameIsValid(item))
                return;
            // A new item starts fully transparent, to match the start of the fade below.
            FrFrameSetAlpha(item, 0.0f);
        }
        FrFrameFade(item, 0, 0.0f, 1.0f, kAddSeconds);
    }
    void OnRemoved(FrParam wparam) {
        const u32 index = IndexOf(wparam);
        // Nothing to log: OnAdded gave such an index no item.
        if (index >= MSCLI_PROGRESS_SLOTS)
            return;
        if (const FrHandle item = FrFrameGetChild(Frame(), index))
            FrFrameFade(item, 1, 1.0f, 0.0f, kRemoveSeconds);
    }

    static constexpr UiCtlMsgEntry<Container> kMessages[] = {
        UiCtlObserve(MSCLI_EVENT_PROGRESS_ADDED, &Container::OnAdded),
        UiCtlObserve(MSCLI_EVENT_PROGRESS_REMOVING, &Container::OnRemoved),
    };

private:
    bool m_lower = false, m_left = false;
};

}  // namespace

const GmProgressNeighbours* GmProgressDefaultNeighbours() {
    return &s_defaults;
}
void GmProgressSetNeighbours(const GmProgressNeighbours* n) {
    // Null restores the defaults.
    s_n = n ? n : &s_defaults;
}
const GmProgressNeighbours& GmProgressN() {
    return *s_n;
}

u32 GmMissionProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    // Answered here without an instance: the container takes whatever size it is offered, and the
    // items are arranged inside it.
    case FR_MSG_MEASURE:
        if (wparam) {
            auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            *m->wanted = FrSize{m->offeredWidth, m->offeredHeight};
        }
        return 0;
    default:
        return UiCtlInstanceProc<Container>(msg, wparam, lparam);
    }
}

u32 GmMissionProgressItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Item::Measure runs after the controller has handled the message, so its size is the one that
    // stands.
    return GmMeasuredProc<Item>(msg, wparam, lparam);
}

u32 GmMissionProgressBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmMeasuredProc<Bar>(msg, wparam, lparam);
}

u32 GmMissionProgressTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Only the margins differ from a plain text control. The message counts as handled even when
    // there is no rectangle to fill.
    if (msg->id == FR_MSG_MARGINS) {
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{5, 2, 5, 5};
        return 0;
    }
    return CtlTextProc(msg, wparam, lparam);
}
