// The agent status bar: energy and/or health progress bars refreshed every
// tick from the agent view, the name label, the icon strip and, for other
// players of the own party in a town, the ready marker.
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmMeasuredProc.h"
#include "Ui/Game/GmModifier.h"

namespace {

constexpr u32 kViewCharacter = 219;
constexpr u32 kBarEnergy = 0, kBarHealth = 1;

// Between games the clients have no context: no town, nobody to name.
constexpr u32 kNoMission = 1;

// The table is filled by position, so entries must stay in the field order of GmAgentNeighbours.
// Entries that go through ChCli, MsCli or PyCli test that client's context first and otherwise
// answer null, 0 or false, or do nothing. The instance type falls back to kNoMission instead,
// because 0 would read as a town.
const GmAgentNeighbours kAgentDefaults = {
    [](AgentId a) { return AvGetViewKind(a); },
    [](AgentId a) { return AvAgentIsLive(a); },
    [](AgentId a) { return AvIsCharacter(a); },
    [](AgentId a) { return AvGetCharStateFlags(a); },
    [](AgentId a, u32 which) { return AvGetCharBar(a, which); },
    [](AgentId a, u32* p, u32* s) { AvGetCharProfessions(a, p, s); },
    [](AgentId a) { return AvGetCharRank(a); },
    [](AgentId a) { return AvGetCharTeam(a); },
    [](AgentId a) { return AvGetCharIndicator(a); },
    [](AgentId a) { return AvGetCharNameColor(a, 0); },
    [](AgentId a) { return AvGetCharAllegiance(a); },
    [](AgentId a) { return AgentGetCreateWord(a); },
    [] { return AvGetSelectedAgent(); },
    [] { return AvGetTarget(); },
    [](AgentId a) { AvSelectAgent(a); },
    [](u32 player) { return AvCharClient().playerAgent(player); },
    [](u32 player) { return ChCliGetContext() ? ChCliGetPlayerName(player) : nullptr; },
    [](AgentId a) { return ChCliGetContext() ? ChCliGetAgentName(a) : nullptr; },
    [](AgentId a) { return AvClient().gadgetName(a); },
    [](AgentId a) -> const TextWord* {
        // Item id 0 means the view has no item, so the name is null rather than a lookup of item
        // 0.
        const u32 item = AvGetItemViewItem(a);
        return item ? AvClient().itemName(item, 0xFF) : nullptr;
    },
    [](u32 kind, AgentId a) {
        if (ChCliGetContext())
            ChCliSendAnnounce(kind, a);
    },
    [] { return GmModifierActionDown(); },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : kNoMission; },
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetMapFlags() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; },
    [](u32 player) { return PyCliGetContext() && PyCliFindMemberByPlayer(0, player) != nullptr; },
    [](u32 player) { return PyCliGetContext() ? PyCliTestPlayerFlag1(0, player) : 0u; },
};
// The table in use, shared by all controls that call GmAgentN. It starts at the defaults and
// GmAgentSetNeighbours puts them back for null, so it can be dereferenced without a test.
const GmAgentNeighbours* s_agentN = &kAgentDefaults;

// NaN has to be caught first: its comparisons are all false, so std::clamp would hand it through
// to the rounding.
float Unit(float x) {
    return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
}

// The limits are compared as doubles before the cast, since converting an out-of-range floating
// value to an integer is undefined. For u32, -5 gives 0 and 5e9 gives 4294967295. Both 32-bit
// types have limits that a double holds exactly; a 64-bit T would not.
template <class T>
T Saturate(double x) {
    if (std::isnan(x))
        return 0;
    constexpr double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
    return x <= lo ? std::numeric_limits<T>::min() : x >= hi ? std::numeric_limits<T>::max() : T(x);
}

// Turns a share of the bar into progress units: 0.5 becomes 1024. The argument must not be
// negative or NaN, which the callers ensure by going through Unit.
u32 Round2048(float x) {
    return u32(std::lround(double(x) * GM_AGENT_BAR_FULL));
}

// ---------------------------------------------------------------- the bar

constexpr u32 kReadySheet = 301080;
constexpr float kReadySide = 24;
constexpr u32 kBarButtons = 17;
// Two number ranges that are easy to mix up: kEmptyMode is a value for UI_PROGRESS_MSG_COLOUR,
// while kNoColour and the kColour constants below are values for UI_PROGRESS_MSG_KIND.
constexpr u32 kEmptyMode = 8, kNoColour = 9;
constexpr u32 kColourDisabled = 2, kColourEnergy = 3, kColourTeam = 5, kColourNone = 8;
constexpr u32 kInstanceTown = 0;
constexpr u32 kDeadFlag = 0x10;
constexpr u32 kPointsText = 4;

// Shared by all status bars. The image list is loaded on class registration and closed on
// unregistration; while it is null, RebuildReady creates no marker.
struct StatusShared {
    bool live = false;
    HFrameImageList ready = nullptr;
} s_status;

// Shows one agent, or the agent of one player, through child controls. Build creates the children
// the style asks for, SetAgent binds an agent and derives the state bits, and after that ticks
// refresh the bars while events change single bits. State reaches the children as messages through
// SendChild, which skips absent ones. Sending or creating can run code that destroys a frame, so
// handles are tested again before further use.
class Status : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* param = reinterpret_cast<const FrParam*>(wparam);
        const FrHandle frame = Frame();
        // Cached once, and needed before Build, which picks the children from it. The later
        // refresh, click and layout code reads this copy too.
        m_style = FrFrameTestStyle(frame, ~0u);
        Build();
        if (!FrFrameIsValid(frame))
            return;
        // Runs after Build because it talks to the children; earlier, its messages would find no
        // child and be dropped. Without a creation parameter the bar starts with agent 0, meaning
        // none.
        SetAgent(param ? AgentId(*param) : 0, 0);
        if (!FrFrameIsValid(frame))
            return;
        // Ticks serve just the two bars, so a status control without either does not ask for them.
        if (m_style & (GM_AGENT_ENERGY | GM_AGENT_HEALTH))
            FrFrameSubscribe(frame, FR_MSG_TICK);
        // GM_AGENT_EVENT_READY is left out here: RebuildReady subscribes to it while a marker is
        // wanted.
        for (u32 e : {AV_EVENT_CHAR_CREATED, AV_EVENT_CHAR_REMOVED, AV_EVENT_STATE_FLAGS, GM_AGENT_EVENT_SELECTION})
            FrFrameSubscribe(frame, e);
    }

    void OnTick(FrParam) override { RefreshBars(); }

    void OnShow(FrParam shown) override {
        if (shown)
            FrFrameSetMouseMask(Frame(), kBarButtons, 0);
        else
            FrFrameSetMouseMask(Frame(), 0, ~0u);
    }

    // The label colour does not depend on the hover bit, so the highlights are passed on without a
    // Recolour.
    void OnHover(FrParam hovered) override {
        SetBit(GM_AGENT_STATE_HOVERED, hovered != 0);
        PassHighlights();
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && m->button == 0)
            Click(*m);
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (r && r->clientWidth > 0 && r->clientHeight > 0)
            Layout(r->clientWidth, r->clientHeight);
    }

    // The plain size is the offered width by 22. A large bar keeps the longer offered side and
    // makes the other 8% of it, capped by what is offered but at least 4: an offer of 200 by 30
    // gives 200 by 16, one of 300 by 10 gives 300 by 10.
    void Measure(const FrMeasureRecord* m) const {
        FrSize s{m->offeredWidth, 22};
        if (m_style & GM_AGENT_LARGE) {
            const bool tall = m->offeredHeight > m->offeredWidth;
            const float lng = tall ? m->offeredHeight : m->offeredWidth;
            const float shrt = std::max(4.0f, std::min(0.08f * lng, tall ? m->offeredWidth : m->offeredHeight));
            s = tall ? FrSize{shrt, lng} : FrSize{lng, shrt};
        }
        // 12 is the fixed height Layout gives the energy bar when both bars exist, so the two
        // numbers must change together. A plain bar grows from 22 to 34.
        if ((m_style & GM_AGENT_ENERGY) && (m_style & GM_AGENT_HEALTH))
            s.height += 12;
        *m->wanted = s;
    }

    // Player 0 drops an earlier player link, so a later click broadcasts GM_AGENT_SELECT_AGENT
    // with the agent id.
    u32 OnSetAgent(FrParam agent) {
        SetAgent(AgentId(agent), 0);
        return 0;
    }
    u32 OnSetEnabled(FrParam enabled) {
        const bool disabled = enabled == 0;
        // Repeating the current setting ends here, before messages, mouse masks or refreshes are
        // touched.
        if (disabled == bool(m_state & GM_AGENT_STATE_DISABLED))
            return 0;
        SetBit(GM_AGENT_STATE_DISABLED, disabled);
        const FrHandle frame = Frame();
        if (const FrHandle icons = FrFrameGetChild(frame, GM_AGENT_CHILD_ICONS))
            FrFrameShow(icons, !disabled);
        SendChild(GM_AGENT_CHILD_LABEL, GM_LABEL_MSG_UPDATES, enabled ? 1 : 0);
        // In a town a disabled bar still gets the button mask, so it can be clicked there;
        // elsewhere disabling clears it.
        if (!disabled || GmAgentN().instanceType() == kInstanceTown)
            FrFrameSetMouseMask(frame, kBarButtons, 0);
        else
            FrFrameSetMouseMask(frame, 0, ~0u);
        // Empties or refills the bars at once instead of leaving the old values until the next
        // tick.
        RefreshBars();
        Recolour();
        return 0;
    }
    u32 OnSetPlayer(FrParam player) {
        const FrHandle frame = Frame();
        // Must come first: it stores m_player, which RebuildReady reads, and it sends the label
        // its agent before the label is told the player.
        SetAgent(GmAgentN().playerAgent(u32(player)), u32(player));
        if (!FrFrameIsValid(frame))
            return 0;
        SendChild(GM_AGENT_CHILD_LABEL, GM_LABEL_MSG_SET_PLAYER, player);
        RebuildReady();
        return 0;
    }
    // Also called by ApplySelection. Comparing the state before and after keeps a repeated
    // selection from sending the same messages again.
    u32 OnSelected(FrParam on) {
        const u32 before = m_state;
        SetBit(GM_AGENT_STATE_SELECTED, on != 0);
        if (before != m_state) {
            PassHighlights();
            Recolour();
        }
        return 0;
    }
    u32 OnName(FrParam coded) {
        SendChild(GM_AGENT_CHILD_LABEL, GM_LABEL_MSG_NAME, coded);
        return 0;
    }
    u32 OnProfession(FrParam words) {
        SendChild(GM_AGENT_CHILD_LABEL, GM_LABEL_MSG_PROFESSION, words);
        return 0;
    }
    void OnCreated(FrParam agent) { ViewChanged(AgentId(agent), false); }
    void OnRemoved(FrParam agent) { ViewChanged(AgentId(agent), true); }
    void OnStateFlags(FrParam wparam) {
        const auto* e = reinterpret_cast<const AvCharEvent*>(wparam);
        // The event counts if b includes the dead flag; a then carries its new value. With b
        // lacking 0x10, a says nothing about death here and the state stays as it is.
        if (!e || !m_agent || e->agent != m_agent || !(e->b & kDeadFlag))
            return;
        const u32 before = m_state;
        SetBit(GM_AGENT_STATE_DEAD, (e->a & kDeadFlag) != 0);
        if (before != m_state)
            Recolour();
    }
    // The event parameter is ignored; the selection is read afresh from the neighbours.
    void OnSelection(FrParam) { ApplySelection(); }
    void OnReady(FrParam wparam) {
        const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
        // Entries of other parties are skipped, and a bar without a player has no marker to
        // update. The entry is then read as starting with the player number.
        if (!e || e->party != 0 || !e->entry || !m_player)
            return;
        if (*static_cast<const u32*>(e->entry) == m_player)
            RebuildReady();
    }

    // Answer entries bind handlers that return a value to the sender; observe entries bind void
    // handlers for events.
    static constexpr UiCtlMsgEntry<Status> kMessages[] = {
        UiCtlAnswer(GM_AGENT_MSG_SET_AGENT, &Status::OnSetAgent),
        UiCtlAnswer(GM_AGENT_MSG_ENABLE, &Status::OnSetEnabled),
        UiCtlAnswer(GM_AGENT_MSG_SET_PLAYER, &Status::OnSetPlayer),
        UiCtlAnswer(GM_AGENT_MSG_SELECTED, &Status::OnSelected),
        UiCtlAnswer(GM_AGENT_MSG_NAME, &Status::OnName),
        UiCtlAnswer(GM_AGENT_MSG_PROFESSION, &Status::OnProfession),
        UiCtlObserve(AV_EVENT_CHAR_CREATED, &Status::OnCreated),
        UiCtlObserve(AV_EVENT_CHAR_REMOVED, &Status::OnRemoved),
        UiCtlObserve(AV_EVENT_STATE_FLAGS, &Status::OnStateFlags),
        UiCtlObserve(GM_AGENT_EVENT_SELECTION, &Status::OnSelection),
        UiCtlObserve(GM_AGENT_EVENT_READY, &Status::OnReady),
    };

private:
    void Build() {
        const FrHandle frame = Frame();
        if (m_style & GM_AGENT_CORE_ACTION)
            FrFrameCreate(frame, 0x100, GM_AGENT_CHILD_ACTION, GmCoreActionProc, 0, nullptr);
        u32 progress = (m_style & GM_AGENT_LARGE) ? 0x6100 : 0x2100;
        if (m_style & GM_AGENT_FAINT)
            progress |= UI_PROGRESS_FAINT;
        const std::pair<u32, u32> bars[2] = {{GM_AGENT_ENERGY, GM_AGENT_CHILD_ENERGY},
                                             {GM_AGENT_HEALTH, GM_AGENT_CHILD_HEALTH}};
        for (const auto& [bit, id] : bars) {
            if (!(m_style & bit) || !FrFrameIsValid(frame))
                continue;
            const FrHandle bar = FrFrameCreate(frame, progress, id, UiCtlProgressProc, 0, nullptr);
            if (bar && FrFrameIsValid(bar)) {
                // The maximum must equal the scale GmAgentBarCompute uses for fill and limit, or
                // the positions sent later would be drawn out of proportion.
                FrFrameSend(bar, CTL_PROGRESS_MSG_SET_MAX, GM_AGENT_BAR_FULL, 0);
                FrFrameSetLayer(bar, -1);
            }
        }
        // Numeric bars end here without icons or label. Messages meant for those children later
        // find nothing and are dropped by SendChild.
        if ((m_style & GM_AGENT_NUMERIC) || !FrFrameIsValid(frame))
            return;
        if (!(m_style & GM_AGENT_LABEL_NO_LEVEL))
            FrFrameCreate(frame, 0x100, GM_AGENT_CHILD_ICONS, GmAgentStatusDotProc, 0, nullptr);
        // The label has its own style bits, so they are translated one by one. Passing m_style
        // through would be wrong: 0x1000 is the action control here but faint text in the label.
        u32 label = 0x100;
        if (m_style & GM_AGENT_LABEL_NO_LEVEL)
            label |= GM_LABEL_NO_LEVEL;
        if (m_style & GM_AGENT_FAINT)
            label |= GM_LABEL_FAINT;
        if (m_style & GM_AGENT_ANY_AGENT)
            label |= GM_LABEL_ANY_AGENT;
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle l = FrFrameCreate(frame, label, GM_AGENT_CHILD_LABEL, GmAgentNameLabelProc, 0, nullptr);
        if (l && FrFrameIsValid(l))
            FrFrameSend(l, GM_LABEL_MSG_STYLE, 16, 0);
    }

    void SetAgent(AgentId agent, u32 player) {
        const FrHandle frame = Frame();
        const GmAgentNeighbours& n = GmAgentN();
        // A new agent first gets neutral bar colours, so nothing of the previous agent's colour
        // remains until RefreshBars runs below.
        if (agent != m_agent) {
            for (u32 id : {GM_AGENT_CHILD_ENERGY, GM_AGENT_CHILD_HEALTH}) {
                SendChild(id, UI_PROGRESS_MSG_COLOUR, kEmptyMode);
                SendChild(id, UI_PROGRESS_MSG_KIND, kNoColour);
            }
        }
        m_agent = agent;
        m_player = player;
        // The disabled bit belongs to the control and survives a change of agent. The other bits
        // describe the agent or the mouse and are derived again.
        u32 state = m_state & GM_AGENT_STATE_DISABLED;
        if (agent && (n.stateFlags(agent) & kDeadFlag))
            state |= GM_AGENT_STATE_DEAD;
        // The test for agent 0 keeps an empty bar from counting as selected when nothing is
        // selected.
        if (agent && agent == n.selected())
            state |= GM_AGENT_STATE_SELECTED;
        if (FrFrameIsHovered(frame))
            state |= GM_AGENT_STATE_HOVERED;
        if ((m_style & GM_AGENT_MARK_NO_VIEW) && !n.live(agent))
            state |= GM_AGENT_STATE_NO_VIEW;
        m_state = state;
        PassHighlights();
        Recolour();
        if (m_style & GM_AGENT_CORE_ACTION)
            SendChild(GM_AGENT_CHILD_ACTION, GM_AGENT_MSG_SET_AGENT, agent);
        SendChild(GM_AGENT_CHILD_LABEL, GM_LABEL_MSG_SET_AGENT, agent);
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle icons = FrFrameGetChild(frame, GM_AGENT_CHILD_ICONS)) {
            FrFrameSend(icons, GM_AGENT_MSG_SET_AGENT, agent, 0);
            if (FrFrameIsValid(icons))
                FrFrameShow(icons, !(m_state & GM_AGENT_STATE_DISABLED));
        }
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSetMouseMask(frame, kBarButtons, 0);
        // The selected bit was already set above from the same source, so a selection that has not
        // changed since sends no GM_AGENT_CLICKED to the parent. Binding an agent is thus not
        // taken for a click.
        ApplySelection();
        if (!FrFrameIsValid(frame))
            return;
        RefreshBars();
        // Layout places the label differently for live characters, so a new agent can move it even
        // when the size stays the same.
        FrFrameQueueLayout(frame);
    }

    void SetBit(u32 bit, bool on) { m_state = on ? m_state | bit : m_state & ~bit; }

    // A missing child is normal, as the style decides which exist, so callers may send without
    // testing style bits first.
    void SendChild(u32 id, u32 msg, FrParam wparam) {
        const FrHandle frame = Frame();
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle c = FrFrameGetChild(frame, id))
            FrFrameSend(c, msg, wparam, 0);
    }

    void PassHighlights() {
        if (!(m_style & GM_AGENT_HIGHLIGHTS))
            return;
        for (u32 id : {GM_AGENT_CHILD_ENERGY, GM_AGENT_CHILD_HEALTH}) {
            SendChild(id, UI_PROGRESS_MSG_74, (m_state & GM_AGENT_STATE_HOVERED) ? 1 : 0);
            SendChild(id, UI_PROGRESS_MSG_OVERLAY_1, (m_state & GM_AGENT_STATE_SELECTED) ? 1 : 0);
        }
    }

    void Recolour() { SendChild(GM_AGENT_CHILD_LABEL, GM_LABEL_MSG_COLOUR, GmAgentLabelColour(m_state, m_style)); }

    // Agent 0 is refused before the comparison, so an event for agent 0 cannot mark an empty bar.
    void ViewChanged(AgentId agent, bool removed) {
        if (!(m_style & GM_AGENT_MARK_NO_VIEW) || !m_agent || agent != m_agent)
            return;
        SetBit(GM_AGENT_STATE_NO_VIEW, removed);
        Recolour();
    }

    void ApplySelection() {
        const GmAgentNeighbours& n = GmAgentN();
        const bool selected = m_agent && m_agent == n.selected();
        const bool town = n.instanceType() == kInstanceTown;
        // In a town the loss of the selection is ignored here: the mark stays until
        // GM_AGENT_MSG_SELECTED clears it or SetAgent derives the state again.
        if (town && !selected)
            return;
        // Read before OnSelected changes the bit, so that the parent is told once, when the
        // selection arrives, and not on each later event.
        const bool was = m_state & GM_AGENT_STATE_SELECTED;
        OnSelected(selected);
        const FrHandle frame = Frame();
        if (town && selected && !was && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, GM_AGENT_CLICKED, 1, 0);
    }

    void Click(const FrMouseMsg& m) {
        const GmAgentNeighbours& n = GmAgentN();
        if (!m_agent && !m_player)
            return;
        // The broadcast code is 3 for a double click and 6 for a single one. Numeric bars replace
        // it below with 6 or 7 from the lowest modifier bit, so a double click makes no difference
        // there.
        u32 code = m.doubleClick ? 3 : 6;
        if (m_style & GM_AGENT_NUMERIC) {
            const bool hasBar = m_style & (GM_AGENT_ENERGY | GM_AGENT_HEALTH);
            if (hasBar && n.modifierDown() && n.isCharacter(m_agent)) {
                // Death outranks the bar type: a dead agent announces 0, otherwise a control with
                // a health bar announces 5 and one with energy alone 1.
                const u32 kind = (m_state & GM_AGENT_STATE_DEAD) ? 0 : (m_style & GM_AGENT_HEALTH) ? 5 : 1;
                n.announce(kind, m_agent);
            }
            code = 6 + (m.modifiers & 1);
        }
        const FrHandle frame = Frame();
        // The player number wins over the agent id, and the message id below follows the same
        // choice. The array lives on the stack, so a receiver that needs it after the broadcast
        // must copy it.
        const u32 words[2] = {code, m_player ? m_player : m_agent};
        FrMsgBroadcast(m_player ? GM_AGENT_SELECT_PLAYER : GM_AGENT_SELECT_AGENT, FrParam(words), 0);
        if (FrFrameIsValid(frame) && n.instanceType() == kInstanceTown)
            FrFrameNotifyParent(frame, GM_AGENT_CLICKED, 1, 0);
    }

    void RebuildReady() {
        const FrHandle frame = Frame();
        if (!FrFrameIsValid(frame))
            return;
        // The old marker goes before the conditions are tested, so one that no longer applies
        // disappears too.
        if (const FrHandle old = FrFrameGetChild(frame, GM_AGENT_CHILD_READY))
            FrFrameDestroy(old);
        const GmAgentNeighbours& n = GmAgentN();
        // The marker is for other members of the own party, in a town, while not observing. The
        // own player gets none.
        const bool show = m_player && n.inOwnParty(m_player) && m_player != n.ownPlayer() &&
                          n.instanceType() == kInstanceTown && !n.observing();
        if (!show || !s_status.ready) {
            // Without a marker the bar has no use for ready events; the next OnSetPlayer that
            // qualifies subscribes again.
            FrFrameUnsubscribe(frame, GM_AGENT_EVENT_READY);
            return;
        }
        const CtlImageRef image{s_status.ready, 1};
        const FrHandle marker = FrFrameCreate(frame, 0, GM_AGENT_CHILD_READY, CtlImageListProc, FrParam(&image), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, GM_AGENT_EVENT_READY);
        if (marker && FrFrameIsValid(marker)) {
            FrFrameSetLayer(marker, 1);
            // A member who is not ready still has a marker, just hidden. OnReady rebuilds it when
            // that player's entry changes.
            FrFrameShow(marker, n.readyFlag(m_player) != 0);
        }
        FrFrameQueueLayout(frame);
    }

    // ---------------------------------------------------------------- refresh

    void RefreshBars() {
        const FrHandle frame = Frame();
        if (const FrHandle bar = FrFrameGetChild(frame, GM_AGENT_CHILD_ENERGY))
            RefreshEnergy(bar);
        // Refreshing the energy bar sends messages, so the frame is tested before its next child
        // is looked up.
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle bar = FrFrameGetChild(frame, GM_AGENT_CHILD_HEALTH))
            RefreshHealth(bar);
    }

    // Copies by position between differently named fields: level becomes fraction and rate becomes
    // regeneration.
    static GmAgentBarRecord Record(AgentId agent, u32 which) {
        const AvCharBarReadout r = GmAgentN().bar(agent, which);
        return {r.level, r.maximum, r.rate, r.cap, r.stateFlags};
    }

    void RefreshEnergy(FrHandle bar) {
        const GmAgentNeighbours& n = GmAgentN();
        if (m_state & GM_AGENT_STATE_DISABLED)
            Empty(bar, kColourDisabled);
        else if (m_agent && n.isCharacter(m_agent))
            SetBar(bar, Record(m_agent, kBarEnergy), kColourEnergy, kEmptyMode, 0.33f, 0, 0);
        else
            Empty(bar, kColourNone);
    }

    void RefreshHealth(FrHandle bar) {
        const GmAgentNeighbours& n = GmAgentN();
        if (m_state & GM_AGENT_STATE_DISABLED) {
            Empty(bar, kColourDisabled);
        } else if (m_agent && n.isCharacter(m_agent)) {
            const GmAgentBarRecord r = Record(m_agent, kBarHealth);
            if (m_style & GM_AGENT_TEAM_COLOUR) {
                // 7 stands in whenever the team colour cannot be read, because colourByte may be
                // asked for live character views alone. Bytes 0 to 8 pass; a larger one is logged
                // and also shown as 7.
                u32 mode = 7;
                if (n.viewKind(m_agent) == kViewCharacter && n.live(m_agent)) {
                    mode = n.colourByte(m_agent);
                    if (mode > kEmptyMode) {
                        LogPrintfA(2, "Agent %u has team colour %u: shown as 7", m_agent, mode);
                        mode = 7;
                    }
                }
                SetBar(bar, r, kColourTeam, mode, 2, 1, 0);
            } else {
                const u32 f = r.stateFlags;
                // When several flags are set the first match wins: 0x40, then 0x1, then 0x400.
                // With 0x41 the kind is 7, not 0.
                const u32 colour = (f & 0x40) ? 7 : (f & 0x1) ? 0 : (f & 0x400) ? 1 : kColourTeam;
                // The minimum of 1 keeps a living agent from showing 0 points. Flag 0x20 shrinks
                // the bar to 80%: at half health the fill is 819 and the limit 1638. The divisor
                // is 2, so 480 points at a rate of -0.0125 give -3 arrows.
                SetBar(bar, r, colour, kEmptyMode, 2, 1, (f & 0x20) ? 0.8f : 0);
            }
        } else if (m_style & GM_AGENT_ANY_AGENT) {
            // A made-up record of full fraction and cap gives a fill of 2048. This also covers
            // agent 0.
            SetBar(bar, GmAgentBarRecord{1, 1, 0, 1, 0}, kColourTeam, kEmptyMode, 2, 1, 0);
        } else {
            Empty(bar, kColourNone);
        }
    }

    void SetBar(FrHandle bar, const GmAgentBarRecord& r, u32 colour, u32 mode, float divisor, float minimum,
                float scale) {
        const bool numeric = m_style & GM_AGENT_NUMERIC;
        const GmAgentBarValues v = GmAgentBarCompute(r, numeric, divisor, minimum, scale);
        const TextWord* text = numeric ? TextEncodeIdArgs(kPointsText, {TextArgNum(TEXT_ARG_NUM_FIRST, v.shown)}) : nullptr;
        // Text and arrows are sent even when not numeric, as null and 0. Arrows may be negative
        // and travel as u32, so -3 arrives as 4294967293 and has to be read as signed.
        Send(bar, {{CTL_PROGRESS_MSG_SET_POS, v.fill},
                   {CTL_PROGRESS_MSG_SET_TEXT, FrParam(text)},
                   {UI_PROGRESS_MSG_75, v.limit},
                   {UI_PROGRESS_MSG_76, FrParam(u32(numeric ? v.arrows : 0))},
                   {UI_PROGRESS_MSG_COLOUR, mode},
                   {UI_PROGRESS_MSG_KIND, colour}});
    }

    // Clears position, text and arrows but sets the limit to the full 2048, so a reduced cap or
    // scale from the previous agent does not linger.
    void Empty(FrHandle bar, u32 colour) {
        Send(bar, {{CTL_PROGRESS_MSG_SET_POS, 0},
                   {CTL_PROGRESS_MSG_SET_TEXT, 0},
                   {UI_PROGRESS_MSG_75, GM_AGENT_BAR_FULL},
                   {UI_PROGRESS_MSG_76, 0},
                   {UI_PROGRESS_MSG_KIND, colour},
                   {UI_PROGRESS_MSG_COLOUR, kEmptyMode}});
    }

    static void Send(FrHandle bar, std::initializer_list<std::pair<u32, FrParam>> messages) {
        for (const auto& [id, value] : messages) {
            // Tested before each message, since handling the previous one may have destroyed the
            // bar.
            if (!FrFrameIsValid(bar))
                return;
            FrFrameSend(bar, id, value, 0);
        }
    }

    // ---------------------------------------------------------------- layout

    void Layout(float width, float height) {
        const FrHandle frame = Frame();
        auto child = [frame](u32 id) { return FrFrameGetChild(frame, id); };
        FrRect r{0, 0, width, height};
        if (m_style & GM_AGENT_CORE_ACTION) {
            if (const FrHandle c = child(GM_AGENT_CHILD_ACTION))
                MarginsPlace(c, 0x86, &r, nullptr);
            MarginsInsetRect(MARGINS_LEFT, &r, 3);
        }
        const FrHandle energy = child(GM_AGENT_CHILD_ENERGY);
        const FrHandle health = child(GM_AGENT_CHILD_HEALTH);
        if (energy) {
            // The bars are placed in a copy, so they do not use up room in r: marker, icons and
            // label are laid over the same area.
            FrRect bars = r;
            if (health) {
                // With both bars present, energy gets a fixed height of 12, the amount Measure
                // adds for it.
                MarginsSizeSpec fixed{MARGINS_HEIGHT_FIXED, 0, 12, 0, 0, 0, 0};
                MarginsPlace(energy, 0x121, &bars, &fixed);
                MarginsPlace(health, 0x60, &bars, nullptr);
            } else {
                MarginsPlace(energy, 0x60, &bars, nullptr);
            }
        } else if (health) {
            FrRect bars = r;
            MarginsPlace(health, 0x60, &bars, nullptr);
        }
        MarginsInsetRect(MARGINS_LEFT, &r, 3);
        MarginsInsetRect(MARGINS_RIGHT, &r, 4);
        if (const FrHandle ready = child(GM_AGENT_CHILD_READY)) {
            MarginsSizeSpec side{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kReadySide, kReadySide, 0, 0, 0, 0};
            MarginsPlace(ready, 0x86, &r, &side);
        }
        // Hidden icons, as on a disabled bar, take no room from the label.
        if (const FrHandle icons = child(GM_AGENT_CHILD_ICONS); icons && FrFrameIsShown(icons)) {
            MarginsPlace(icons, 0x8A, &r, nullptr);
            MarginsInsetRect(MARGINS_RIGHT, &r, 4);
        }
        if (const FrHandle label = child(GM_AGENT_CHILD_LABEL)) {
            const GmAgentNeighbours& n = GmAgentN();
            // viewKind and live are asked before the label is placed, so the placement follows the
            // agent's view at layout time; agent 0 takes the second form unless GM_AGENT_ANY_AGENT
            // is set.
            const bool left = (m_style & GM_AGENT_ANY_AGENT) ||
                              (m_agent && n.viewKind(m_agent) == kViewCharacter && n.live(m_agent));
            if (left) {
                MarginsInsetRect(MARGINS_LEFT, &r, 2);
                MarginsPlace(label, 0x06, &r, nullptr);
            } else {
                MarginsPlace(label, 0x02, &r, nullptr);
            }
        }
    }

    u32 m_style = 0;
    AgentId m_agent = 0;
    // 0 when the bar was bound by agent id. Otherwise clicks select by player and a ready marker
    // is possible.
    u32 m_player = 0;
    // GmAgentState bits. After a change the handlers call Recolour or PassHighlights, or both, to
    // bring the children in line.
    u32 m_state = 0;
};

}  // namespace

const GmAgentNeighbours* GmAgentDefaultNeighbours() {
    return &kAgentDefaults;
}

// The pointer is kept, not the contents, so the table must outlive its use and have all its
// entries filled in. The change affects every control that uses GmAgentN.
void GmAgentSetNeighbours(const GmAgentNeighbours* n) {
    s_agentN = n ? n : &kAgentDefaults;
}

const GmAgentNeighbours& GmAgentN() {
    return *s_agentN;
}

GmAgentBarValues GmAgentBarCompute(const GmAgentBarRecord& r, bool numeric, float divisor, float minimum,
                                   float scale) {
    GmAgentBarValues v{};
    const float fraction = Unit(r.fraction), cap = Unit(r.cap);
    // The cap limits the level: a fraction of 0.9 with a cap of 0.8 counts as 0.8, giving a fill
    // of 1638.
    const float e = std::min(fraction, cap);
    if (numeric) {
        // The dead keep the 0 from the initialiser; without this test the minimum would show 1
        // point of health. The 0.001 makes up for float error: 480 times 0.35f is just under 168
        // and would otherwise be floored to 167.
        if (!(r.stateFlags & kDeadFlag))
            v.shown = Saturate<u32>(std::floor(std::max(double(r.maximum) * e, double(minimum)) + 0.001));
        const double arrows = double(r.maximum) * double(r.regeneration) / double(divisor);
        // An infinite or NaN result, from a bad rate or a zero divisor, gives 0 arrows instead of
        // the largest number.
        v.arrows = std::isfinite(arrows) ? Saturate<i32>(std::round(arrows)) : 0;
    }
    // With a scale the limit marks the scaled length and the cap acts through e alone. Without one
    // the limit shows the cap itself. The scale is not clamped, so callers must keep it within
    // 0..1.
    if (scale > 0) {
        v.fill = Round2048(scale * e);
        v.limit = Round2048(scale);
    } else {
        v.fill = Round2048(e);
        v.limit = Round2048(cap);
    }
    return v;
}

// The first match wins, so a selected agent who is dead stays grey. Selection without
// GM_AGENT_HIGHLIGHTS leaves the normal colour.
u32 GmAgentLabelColour(u32 state, u32 style) {
    if (state & GM_AGENT_STATE_DISABLED)
        return 0xFF808080u;
    if (state & GM_AGENT_STATE_DEAD)
        return 0xFFA0A0A0u;
    if (state & GM_AGENT_STATE_NO_VIEW)
        return 0xFFC0C0C0u;
    if ((state & GM_AGENT_STATE_SELECTED) && (style & GM_AGENT_HIGHLIGHTS))
        return 0xFFFFEB46u;
    return 0xFFFFFFFFu;
}

const TextWord* GmProfessionText(u32 primary, u32 secondary, i32 level) {
    constexpr u32 kLastProfession = 10;
    if (primary > kLastProfession)
        primary = 0;
    if (secondary > kLastProfession)
        secondary = 0;
    const bool withLevel = level >= 0;
    const TextArg lvl = TextArgNum(TEXT_ARG_NUM_FIRST, u32(withLevel ? level : 0));
    // Without a primary profession the secondary is dropped as well: 0, 5 and level 20 give text
    // 705 with just the 20.
    if (!primary)
        return withLevel ? TextEncodeIdArgs(705, {lvl}) : TextEncodeId(1);
    const TextArg first = TextArgCoded(10, TextEncodeId(ConstProfessionAbbrev(primary)));
    // Texts 825 and 826 serve with and without a level; the number argument is simply left out
    // when there is none.
    if (!secondary)
        return withLevel ? TextEncodeIdArgs(825, {first, lvl}) : TextEncodeIdArgs(825, {first});
    const TextArg second = TextArgCoded(11, TextEncodeId(ConstProfessionAbbrev(secondary)));
    return withLevel ? TextEncodeIdArgs(826, {first, second, lvl}) : TextEncodeIdArgs(826, {first, second});
}

const TextWord* GmAgentProfessionText(AgentId agent, bool withLevel) {
    const GmAgentNeighbours& n = GmAgentN();
    u32 primary = 0, secondary = 0;
    n.professions(agent, &primary, &secondary);
    i32 level = -1;
    if (withLevel) {
        const u32 l = n.level(agent);
        // 255 means unknown and becomes -1, which GmProfessionText takes as no level. Level 0 is
        // still shown.
        level = l == 255 ? -1 : i32(l);
    }
    return GmProfessionText(primary, secondary, level);
}

// A result of 0 means no tint. The kind and live tests come before the calls that read character
// data, so those are not made for gadgets, items or agents without a view.
u32 GmAgentTargetNameColour(AgentId target) {
    constexpr u32 kNoName1 = 0x6E6F6E63u, kNoName2 = 0x6E6F6E6Eu;  // "cnon", "nnon"
    constexpr u32 kHideFoes = 0x20000, kAllegianceFoe = 3;
    const GmAgentNeighbours& n = GmAgentN();
    if (n.instanceType() == kInstanceTown || !target || n.viewKind(target) != kViewCharacter || !n.live(target))
        return 0;
    // On maps with this flag the tint is kept for allegiance 3 and withheld from everyone else.
    if ((n.mapFlags() & kHideFoes) && n.allegiance(target) != kAllegianceFoe)
        return 0;
    const u32 word = n.createWord(target);
    if (word == kNoName1 || word == kNoName2)
        return 0;
    // Replaces the alpha of the name colour with 0x80: 0xFFFF0000 becomes 0x80FF0000.
    return (n.nameColour(target) & 0xFFFFFFu) | 0x80000000u;
}

// Handles the class messages itself, since they concern the shared image list rather than one bar,
// and passes the rest to the Status instance.
u32 GmAgentStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_status.live, "GmAgentStatus", __LINE__);
        s_status.ready = UiArtImageList(kReadySheet, 32, 32, 128, 32, 3);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_status.live, "GmAgentStatus", __LINE__);
        HandleCloseSafe(s_status.ready);
        // Cleared after closing so that the test in RebuildReady cannot pass with a closed handle.
        s_status.ready = nullptr;
        return 0;
    default:
        break;
    }
    return GmMeasuredProc<Status>(msg, wparam, lparam);
}
