// The pieces around the agent status bar: the name label, the condition
// icon strip, and the HUD's target frame with its close button.
#include <algorithm>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmMeasuredProc.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"

namespace {

// Feeds three small frames from agent data. Each keeps the id of its agent, takes a new one by
// message or on a selection event, and drops change events that name another agent where it
// compares ids. New values go into child frames, and those that change the space needed queue a
// layout, which comes back through Measure and OnResized. The image lists for the icons and the
// close button are shared by all frames of their class: made when the class registers and closed
// when it unregisters. Sends and child creation may destroy a frame, so validity is checked again
// after them.
constexpr u32 kLabelViewGadget = 512, kLabelViewItem = 1024, kLabelViewCharacter = 219;

// Coded text ends at a zero word, so a first word of 0 means empty, just like a null pointer.
bool HasText(const TextWord* t) {
    return t && t[0] != 0;
}

// ---------------------------------------------------------------- name label

constexpr u32 kLabelTextStyle = 0xB00;
constexpr u32 kLabelTextFlags = 16;

// Shows profession and name side by side for one agent or one player. m_player, when set, decides
// where the name comes from; m_agent serves the profession and the matching of events.
class NameLabel : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        // Testing against all bits returns the whole style word. The copy is taken once, so style
        // bits changed later have no effect on the label.
        m_style = FrFrameTestStyle(frame, ~0u);
        Text(GM_LABEL_CHILD_PROFESSION);
        // Without a name child the name event is not subscribed either, and SetText and UpdateName
        // do nothing for that id.
        if (!(m_style & GM_LABEL_NO_NAME))
            Text(GM_LABEL_CHILD_NAME);
        if (!FrFrameIsValid(frame))
            return;
        if (m_style & GM_LABEL_FAINT)
            FrFrameSetAlpha(frame, 0.5f);
        for (u32 e : {AV_EVENT_CHAR_CREATED, AV_EVENT_RANK, AV_EVENT_PROFESSIONS})
            FrFrameSubscribe(frame, e);
        if (!(m_style & GM_LABEL_NO_NAME))
            FrFrameSubscribe(frame, GM_AGENT_EVENT_NAME);
        FrFrameSetMouseMask(frame, 0, ~0u);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        // The rectangle is moved by one pixel, not shrunk: a height of 20 runs from -1 to 19.
        if (s)
            Arrange(FrRect{0, -1, s->clientWidth, s->clientHeight - 1}, nullptr);
    }

    void Measure(const FrMeasureRecord* m) {
        FrSize size{};
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        Arrange(r, &size);
        *m->wanted = size;
    }

    u32 OnSetAgent(FrParam agent) {
        // Clear also lifts a freeze, so a new agent is filled in at once even after
        // GM_LABEL_MSG_UPDATES turned updates off. Agent 0 just leaves the label blank.
        Clear();
        if (agent) {
            m_agent = AgentId(agent);
            UpdateBoth();
        }
        return 0;
    }
    u32 OnColour(FrParam colour) {
        ToBoth(CTLTEXTML_MSG_TEXT_COLOUR, colour);
        return 0;
    }
    u32 OnUpdates(FrParam on) {
        // Freezing stops only UpdateName and UpdateProfession; texts sent directly with
        // GM_LABEL_MSG_NAME or GM_LABEL_MSG_PROFESSION still go in. Switching back on refreshes
        // both parts, since events in between were dropped.
        m_frozen = on == 0;
        if (on)
            UpdateBoth();
        return 0;
    }
    u32 OnStyle(FrParam value) {
        ToBoth(CTLTEXTML_MSG_STYLE_FLAGS, value);
        return 0;
    }
    u32 OnSetPlayer(FrParam player) {
        Clear();
        // The agent may be 0 when the player has none; the name still comes from the player
        // record, while the profession stays blank.
        m_agent = GmAgentN().playerAgent(u32(player));
        m_player = u32(player);
        UpdateBoth();
        return 0;
    }
    u32 OnName(FrParam coded) {
        SetText(GM_LABEL_CHILD_NAME, reinterpret_cast<const TextWord*>(coded));
        return 0;
    }
    u32 OnProfession(FrParam words) {
        // The message carries three words for GmProfessionText, the third one signed. A null
        // pointer changes nothing.
        if (const auto* w = reinterpret_cast<const u32*>(words))
            SetText(GM_LABEL_CHILD_PROFESSION, GmProfessionText(w[0], w[1], i32(w[2])));
        return 0;
    }
    void OnCreated(FrParam agent) {
        // This event passes the agent id itself in the parameter, unlike the events that go
        // through Concerns, where it is the first word of a record.
        if (m_agent && AgentId(agent) == m_agent)
            UpdateBoth();
    }
    void OnProfessionEvent(FrParam wparam) {
        if (Concerns(wparam))
            UpdateProfession();
    }
    void OnNameEvent(FrParam wparam) {
        if (Concerns(wparam))
            UpdateName();
    }

    static constexpr UiCtlMsgEntry<NameLabel> kMessages[] = {
        UiCtlAnswer(GM_LABEL_MSG_SET_AGENT, &NameLabel::OnSetAgent),
        UiCtlAnswer(GM_LABEL_MSG_COLOUR, &NameLabel::OnColour),
        UiCtlAnswer(GM_LABEL_MSG_UPDATES, &NameLabel::OnUpdates),
        UiCtlAnswer(GM_LABEL_MSG_STYLE, &NameLabel::OnStyle),
        UiCtlAnswer(GM_LABEL_MSG_SET_PLAYER, &NameLabel::OnSetPlayer),
        UiCtlAnswer(GM_LABEL_MSG_NAME, &NameLabel::OnName),
        UiCtlAnswer(GM_LABEL_MSG_PROFESSION, &NameLabel::OnProfession),
        UiCtlObserve(AV_EVENT_CHAR_CREATED, &NameLabel::OnCreated),
        UiCtlObserve(AV_EVENT_RANK, &NameLabel::OnProfessionEvent),
        UiCtlObserve(AV_EVENT_PROFESSIONS, &NameLabel::OnProfessionEvent),
        UiCtlObserve(GM_AGENT_EVENT_NAME, &NameLabel::OnNameEvent),
    };

private:
    void Text(u32 id) {
        const FrHandle frame = Frame();
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle t = FrFrameCreate(frame, kLabelTextStyle, id, CtlTextMlProc, 0, nullptr);
        if (t && FrFrameIsValid(t)) {
            FrFrameSend(t, CTLTEXTML_MSG_STYLE_FLAGS, kLabelTextFlags, 0);
            // Checked again because the style message just sent may have ended the child.
            if (FrFrameIsValid(t))
                FrFrameSetMouseMask(t, 0, ~0u);
        }
    }

    // An unset label has agent 0 and must match no event, not even one whose first word is 0.
    bool Concerns(FrParam wparam) const {
        const auto* words = reinterpret_cast<const u32*>(wparam);
        return words && m_agent && words[0] == m_agent;
    }

    void ToBoth(u32 msg, FrParam value) {
        for (u32 id : {GM_LABEL_CHILD_NAME, GM_LABEL_CHILD_PROFESSION}) {
            // The frame is fetched anew for each child, since the first send may have destroyed
            // the label.
            const FrHandle frame = Frame();
            if (!FrFrameIsValid(frame))
                return;
            if (const FrHandle c = FrFrameGetChild(frame, id))
                FrFrameSend(c, msg, value, 0);
        }
    }

    void SetText(u32 id, const TextWord* text) {
        const FrHandle frame = Frame();
        // Null text is ignored and the old text stays; blanking needs a real text, as Clear does
        // with TextEncodeId(1).
        if (!text || !FrFrameIsValid(frame))
            return;
        if (const FrHandle c = FrFrameGetChild(frame, id)) {
            FrFrameSend(c, CTLTEXTML_MSG_SET_TEXT, FrParam(text), 0);
            // A new text changes the child's width, and with it the place of the name behind the
            // profession.
            if (FrFrameIsValid(frame))
                FrFrameQueueLayout(frame);
        }
    }

    void Clear() {
        m_agent = 0;
        m_player = 0;
        m_frozen = false;
        SetText(GM_LABEL_CHILD_NAME, TextEncodeId(1));
        SetText(GM_LABEL_CHILD_PROFESSION, TextEncodeId(1));
    }

    // Decides whether the agent is treated as a character: when a player was set, when the style
    // admits any agent, or when the agent really is one.
    bool Qualifies() const {
        return m_player || (m_style & GM_LABEL_ANY_AGENT) || (m_agent && GmAgentN().isCharacter(m_agent));
    }

    void UpdateName() {
        if (m_frozen || !FrFrameGetChild(Frame(), GM_LABEL_CHILD_NAME))
            return;
        const GmAgentNeighbours& n = GmAgentN();
        const TextWord* name = nullptr;
        // A player's name comes first and needs no agent. Qualified agents use agentName; the
        // others are looked up by kind of view, and a kind that is neither gadget nor item yields
        // no name.
        if (m_player) {
            name = n.playerName(m_player);
        } else if (m_agent && Qualifies()) {
            name = n.agentName(m_agent);
        } else if (m_agent) {
            const u32 kind = n.viewKind(m_agent);
            if (kind == kLabelViewGadget)
                name = n.gadgetName(m_agent);
            else if (kind == kLabelViewItem)
                name = n.itemViewName(m_agent);
        }
        // An empty name is not written, so a name that is not available yet leaves the current
        // text in place. OnCreated or the name event can fill it in later.
        if (HasText(name))
            SetText(GM_LABEL_CHILD_NAME, name);
    }

    void UpdateProfession() {
        if (m_frozen)
            return;
        // Unlike the name, the profession is always overwritten: an agent that does not qualify
        // gets the blank text, so nothing of an earlier state remains.
        const TextWord* text = m_agent && Qualifies()
                                   ? GmAgentProfessionText(m_agent, !(m_style & GM_LABEL_NO_LEVEL))
                                   : TextEncodeId(1);
        SetText(GM_LABEL_CHILD_PROFESSION, text);
    }

    void UpdateBoth() {
        UpdateName();
        if (FrFrameIsValid(Frame()))
            UpdateProfession();
    }

    // One walk serves both passes, so measuring and placing agree on order and gap. With a size
    // pointer it adds up widths and takes the greater height; without one it places the children
    // and the sum goes into a dummy. For children of 30 by 12 and 50 by 14, the width is 80 plus
    // the gap and the height 14.
    void Arrange(FrRect r, FrSize* measured) {
        const FrHandle frame = Frame();
        FrSize dummy{};
        FrSize* size = measured ? measured : &dummy;
        float height = 0;
        bool first = true;
        for (u32 id : {GM_LABEL_CHILD_PROFESSION, GM_LABEL_CHILD_NAME}) {
            const FrHandle c = FrFrameGetChild(frame, id);
            // A hidden child is skipped before the gap is added, so a single shown part has no gap
            // beside it.
            if (!c || !FrFrameIsShown(c))
                continue;
            if (!first)
                MarginsInsetRectSum(MARGINS_LEFT, &r, GM_LABEL_GAP, size);
            first = false;
            if (measured) {
                FrSize one{};
                MarginsMeasure(c, 0x86, &r, &one, nullptr);
                size->width += one.width;
                height = std::max(height, one.height);
            } else {
                MarginsPlace(c, 0x86, &r, nullptr);
            }
        }
        // Set last, so the tallest child alone decides the height, whatever the gap sum put there.
        size->height = height;
    }

    u32 m_style = 0;
    AgentId m_agent = 0;
    u32 m_player = 0;
    bool m_frozen = false;
};

// ---------------------------------------------------------------- icon strip

constexpr u32 kConditionSheet = 143004, kValueSheet = 164481;
constexpr float kIconMax = 16;
// The union of the four bits ApplyFlags shows: 0x2, 0x80, 0x800 and 0x8000. A further icon needs
// its bit here too, or OnStateFlags will ignore its changes.
constexpr u32 kConditionFlags = 0x8882;

// Must be filled before the first strip is created, since Icon passes these lists to the children
// it makes.
struct DotsShared {
    bool live = false;
    HFrameImageList conditions = nullptr, values = nullptr;
} s_dots;

class Dots : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* param = reinterpret_cast<const FrParam*>(wparam);
        const FrParam agent = param ? *param : 0;
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, ~0u);
        // Children 1 to 4 take cells 0 to 3 of the condition sheet. Icon creates them all hidden;
        // ApplyFlags and ApplyMarker decide which appear.
        for (u32 id = 1; id <= 4 && FrFrameIsValid(frame); ++id)
            Icon(id, s_dots.conditions, i32(id - 1));
        if (FrFrameIsValid(frame))
            Icon(GM_DOTS_CHILD_MARKER, s_dots.values, 0);
        if (!FrFrameIsValid(frame))
            return;
        // The first state is read directly, since the subscriptions below only bring later
        // changes.
        if (agent)
            OnSetAgent(agent);
        FrFrameSubscribe(frame, AV_EVENT_STATE_FLAGS);
        FrFrameSubscribe(frame, GM_AGENT_EVENT_MARKER);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            return;
        const float side = std::min(s->clientHeight, kIconMax);
        // Icons are packed from the right edge in order of id, and hidden ones leave no hole. In a
        // client area of 100 by 20 the side is 16, so the first shown icon sits at x 84, the next
        // at 68, both at y 2.
        float right = s->clientWidth;
        for (u32 id = 0; id <= 4; ++id) {
            const FrHandle c = FrFrameGetChild(Frame(), id);
            if (!c || !FrFrameIsShown(c))
                continue;
            right -= side;
            FrFrameSetRect(c, FrPoint{right, (s->clientHeight - side) / 2}, FrSize{side, side});
        }
    }

    void Measure(const FrMeasureRecord* m) {
        // Same side rule as in OnResized: with a height of 20 offered and three icons shown, the
        // strip asks for 48 by 16.
        const float side = std::min(m->offeredHeight, kIconMax);
        u32 shown = 0;
        for (u32 id = 0; id <= 4; ++id)
            if (const FrHandle c = FrFrameGetChild(Frame(), id); c && FrFrameIsShown(c))
                ++shown;
        *m->wanted = FrSize{side * float(shown), side};
    }

    u32 OnSetAgent(FrParam agent) {
        m_agent = AgentId(agent);
        const GmAgentNeighbours& n = GmAgentN();
        // Flags and marker are read only for a live agent seen as a character; any other agent,
        // and 0, clears the strip so that no icon of the previous agent remains.
        if (m_agent && n.viewKind(m_agent) == kLabelViewCharacter && n.live(m_agent)) {
            ApplyFlags(n.stateFlags(m_agent));
            ApplyMarker(n.marker(m_agent));
        } else {
            ApplyFlags(0);
            ApplyMarker(0);
        }
        return 0;
    }
    void OnStateFlags(FrParam wparam) {
        const auto* e = reinterpret_cast<const AvCharEvent*>(wparam);
        // Field b only tells whether one of the shown bits is concerned; the icons are set from a,
        // which must hold the full state, because ApplyFlags hides each icon whose bit is missing.
        if (e && m_agent && e->agent == m_agent && (e->b & kConditionFlags))
            ApplyFlags(e->a);
    }
    void OnMarker(FrParam wparam) {
        const auto* e = reinterpret_cast<const u32*>(wparam);
        if (e)
            ApplyMarker(m_agent && e[0] == m_agent ? e[1] : 0);
    }

    static constexpr UiCtlMsgEntry<Dots> kMessages[] = {
        UiCtlAnswer(GM_AGENT_MSG_SET_AGENT, &Dots::OnSetAgent),
        UiCtlObserve(AV_EVENT_STATE_FLAGS, &Dots::OnStateFlags),
        UiCtlObserve(GM_AGENT_EVENT_MARKER, &Dots::OnMarker),
    };

private:
    void Icon(u32 id, HFrameImageList list, i32 cell) {
        const CtlImageRef ref{list, cell};
        const FrHandle c = FrFrameCreate(Frame(), 0, id, CtlImageListProc, FrParam(&ref), nullptr);
        if (c && FrFrameIsValid(c))
            FrFrameShow(c, 0);
    }

    void Enable(u32 id, bool on) {
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            FrFrameShow(c, on);
    }

    void ApplyFlags(u32 flags) {
        const FrHandle frame = Frame();
        if (!FrFrameIsValid(frame))
            return;
        // Child ids do not follow bit order: 0x80 belongs to child 1 and 0x2 to child 2. Flags of
        // 0x802, for example, show children 2 and 3 and hide 1 and 4.
        Enable(2, flags & 0x2);
        Enable(1, flags & 0x80);
        Enable(3, flags & 0x800);
        Enable(4, flags & 0x8000);
        FrFrameQueueLayout(frame);
        // The strip's width depends on the number of shown icons, so the parent has to lay out
        // again as well.
        if (const FrHandle parent = FrFrameGetParent(frame))
            FrFrameQueueLayout(parent);
    }

    // The value comes from the server through the agent view.
    void ApplyMarker(u32 value) {
        const FrHandle frame = Frame();
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle c = FrFrameGetChild(frame, GM_DOTS_CHILD_MARKER);
        if (!c)
            return;
        if (value > 3)
            LogPrintfA(2, "Agent %u has status marker %u: not shown", m_agent, value);
        // Markers 1 to 3 map to cells 0 to 2 of the value sheet. 0 means none, and a larger value
        // has no cell, so it is logged and hidden.
        if (value == 0 || value > 3) {
            FrFrameShow(c, 0);
        } else {
            // The cell is chosen before the icon is shown, so the old marker never appears in
            // between.
            FrFrameSend(c, CTL_IMAGELIST_MSG_SET_INDEX, value - 1, 0);
            if (FrFrameIsValid(c))
                FrFrameShow(c, 1);
        }
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    AgentId m_agent = 0;
};

// ---------------------------------------------------------------- target frame

constexpr float kFadeFrom = 0.65f, kFadeSeconds = 0.25f;

// Holds the status bar, a backdrop one layer below it and the close button one layer above. All
// three are shown or hidden together by Refresh.
class Selection : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, ~0u);
        FrFrameCreate(frame, GM_TARGET_STYLE, GM_TARGET_CHILD_BAR, GmAgentStatusProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle back = FrFrameCreate(frame, 0x80, GM_TARGET_CHILD_BACK, UiCtlTipProc, 0, nullptr);
            back && FrFrameIsValid(back))
            FrFrameSetLayer(back, -1);
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle close = FrFrameCreate(frame, 0x100, GM_TARGET_CHILD_CLOSE, GmAgentCloseButtonProc, 0, nullptr);
            close && FrFrameIsValid(close))
            FrFrameSetLayer(close, 1);
        if (!FrFrameIsValid(frame))
            return;
        // Run once by hand, because the subscription reports only changes made from now on.
        Refresh();
        FrFrameSubscribe(frame, GM_AGENT_EVENT_SELECTION);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The click only clears the selection; showing and hiding stay with Refresh, which runs on
        // the selection event.
        if (n && n->senderId == GM_TARGET_CHILD_CLOSE && n->code == CTL_BTN_CLICKED)
            GmAgentN().select(0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            return;
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // Keeps 7 pixels free at the left and right and 9 at the top and bottom, so a client area
        // of 200 by 40 leaves 186 by 22 for the children.
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 7);
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, 9);
        if (const FrHandle close = FrFrameGetChild(frame, GM_TARGET_CHILD_CLOSE))
            MarginsPlace(close, 0x8A, &r, nullptr);
        if (const FrHandle bar = FrFrameGetChild(frame, GM_TARGET_CHILD_BAR))
            MarginsPlace(bar, 0x60, &r, nullptr);
    }

    void Measure(const FrMeasureRecord* m) {
        *m->wanted = FrSize{m->offeredWidth, std::min(m->offeredHeight, 0.2f * m->offeredWidth)};
    }

    void OnSelection(FrParam) { Refresh(); }

    static constexpr UiCtlMsgEntry<Selection> kMessages[] = {
        UiCtlObserve(GM_AGENT_EVENT_SELECTION, &Selection::OnSelection),
    };

private:
    void Refresh() {
        const FrHandle frame = Frame();
        const GmAgentNeighbours& n = GmAgentN();
        const AgentId target = n.target(), selected = n.selected();
        const FrHandle bar = FrFrameGetChild(frame, GM_TARGET_CHILD_BAR);
        // Sent even when the target is 0, so the bar lets go of its old agent before it is hidden.
        if (bar)
            FrFrameSend(bar, GM_AGENT_MSG_SET_AGENT, target, 0);
        if (!FrFrameIsValid(frame))
            return;
        // Both ids must be set: a target without a selection keeps the frame hidden.
        const bool shown = target && selected;
        if (shown) {
            if (bar && FrFrameIsValid(bar)) {
                // Has to be asked before the loop below shows the children. A bar already on
                // screen flashes from 0.65 back to full alpha within a quarter of a second to mark
                // the change; one just appearing starts at full alpha.
                if (FrFrameIsShown(bar))
                    FrFrameFade(bar, FR_FADE_RESTART, kFadeFrom, 1, kFadeSeconds);
                else
                    FrFrameSetAlpha(bar, 1);
            }
            if (const FrHandle back = FrFrameGetChild(frame, GM_TARGET_CHILD_BACK))
                FrFrameSend(back, UI_TIP_MSG_SET_COLOUR, GmAgentTargetNameColour(target), 0);
        }
        // The validity check is repeated for each child, because showing or hiding one may run
        // code that destroys the frame.
        for (u32 id : {GM_TARGET_CHILD_BAR, GM_TARGET_CHILD_BACK, GM_TARGET_CHILD_CLOSE}) {
            if (!FrFrameIsValid(frame))
                return;
            if (const FrHandle c = FrFrameGetChild(frame, id))
                FrFrameShow(c, shown);
        }
    }
};

// ---------------------------------------------------------------- close button

constexpr u32 kCloseSheet = 293019;
constexpr float kCloseSide = 16;
constexpr u32 kCloseLayer = UI_LAYER_ART;

struct CloseShared {
    bool live = false;
    HFrameImageList cells = nullptr;
} s_close;

}  // namespace

u32 GmAgentNameLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmMeasuredProc<NameLabel>(msg, wparam, lparam);
}

u32 GmAgentStatusDotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_dots.live, "GmAgentLabel", __LINE__);
        // The last argument matches the cells in use: four here for the conditions, three below
        // for the marker values.
        s_dots.conditions = UiArtImageList(kConditionSheet, 16, 16, 32, 32, 4);
        s_dots.values = UiArtImageList(kValueSheet, 16, 16, 32, 32, 3);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_dots.live, "GmAgentLabel", __LINE__);
        HandleCloseSafe(s_dots.conditions);
        HandleCloseSafe(s_dots.values);
        // Cleared so that the closed handles are not kept for a later registration of the class.
        s_dots.conditions = s_dots.values = nullptr;
        return 0;
    default:
        return GmMeasuredProc<Dots>(msg, wparam, lparam);
    }
}

u32 GmAgentSelectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_MARGINS:
        // Only the margins are answered here; everything else goes to the Selection object.
        if (auto* m = reinterpret_cast<FrRect*>(lparam))
            *m = FrRect{0, 1, 0, 2};
        return 0;
    default:
        return GmMeasuredProc<Selection>(msg, wparam, lparam);
    }
}

u32 GmAgentCloseButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // Built on the standard button, whose CTL_BTN_CLICKED notice is what
        // Selection::OnChildNotify waits for.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlBtnProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_close.live, "GmAgentLabel", __LINE__);
        s_close.cells = UiArtImageList(kCloseSheet, 16, 16, 64, 16, 3);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_close.live, "GmAgentLabel", __LINE__);
        HandleCloseSafe(s_close.cells);
        s_close.cells = nullptr;
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Draws only when its own layer is due for repainting and the image list exists; after
        // unregistering, the list is null.
        if (p && (p->dirty & (1u << kCloseLayer)) && s_close.cells) {
            // Pressed wins over hovered: cell 2 while held down, 1 under the mouse, otherwise 0.
            const u32 cell = CtlBtnIsPressed(frame) ? 2 : FrFrameIsHovered(frame) ? 1 : 0;
            FrFrameAddImage(frame, p->frame, s_close.cells, cell, kCloseLayer, nullptr);
        }
        // The message is still passed on after the image is added, so the button base also gets
        // its paint request.
        break;
    }
    case FR_MSG_MARGINS:
        if (auto* m = reinterpret_cast<FrRect*>(lparam))
            *m = FrRect{0, 0, 0, 0};
        return 0;
    case FR_MSG_MEASURE:
        // A fixed 16 by 16 whatever is offered, the size of one cell; together with the zero
        // margins the image fills the button exactly.
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam))
            *m->wanted = FrSize{kCloseSide, kCloseSide};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
