// The party formation: the own party's body of the party window where the
// party forms and enters its mission.
#include "Ui/PartyAgents/Party/PtFormation.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/os/ExeTimer.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/PartyAgents/Party/PtButtons.h"
#include "Ui/PartyAgents/Party/PtRoster.h"

namespace {

// Without a mission context the id becomes ~0u, which fails the range test below, so the result is
// null in the same way as for an id past the table. Callers must test for null.
const ConstMissionRecord* CurrentMap() {
    const u32 map = MsCliGetContext() ? MsCliGetMapId() : ~0u;
    return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
}
bool HasParty() {
    return PyCliGetContext() != nullptr;
}

// The entries are positional, so their order must follow the fields of PtFormationOps. The lambdas
// that reach into the party or character client test for its context first and otherwise return
// zero or null or do nothing, so the panel can be built and drawn before those clients exist.
const PtFormationOps kDefaults = {
    PtCurrentMapRules,
    PtIsBattleOutpost,
    PtHasEnterButton,
    PtIsFormationMap,
    [] { return PtPartySize(0); },
    [] {
        const ConstMissionRecord* r = CurrentMap();
        return r ? r->minPartySize : 0u;
    },
    []() -> const TextWord* {
        const ConstMissionRecord* r = CurrentMap();
        return r && r->name ? TextEncodeId(r->name) : nullptr;
    },
    [] { return HasParty() ? PyCliStateBit6() : 0u; },
    [] { return 0u; },  // the start menu installs its slot test
    [] { return 0u; },  // the character client keeps no mode choice flag yet
    [] { if (HasParty()) PyCliBattleStart(); },
    [] { if (HasParty()) PyCliBattleStop(); },
    [] { if (HasParty()) PyCliRequestServerList(); },
    [] { if (HasParty()) PyCliCancelEntry(); },
    [](u32 event) { if (HasParty()) PyCliChooseBattleByQuest(event); },
    [](u32 value) { if (HasParty()) PyCliEnterMission(value); },
    [](u32 map, u32 value) { if (HasParty()) PyCliEnterMap(map, value, 0); },
    ExeTimeGetMs,
    [] { return u32(AvGetTarget()); },
    PtIsInviteCandidate,
    [](u32 player) { return ChCliGetContext() ? u32(ChCliGetPlayerAgent(player)) : 0u; },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    [](u32 player) { return ChCliGetContext() ? ChCliGetPlayerName(player) : nullptr; },
    [] { return PtPartySize(0) < PtMapMaxPartySize() ? 1u : 0u; },
    [](const char16_t* name) { if (HasParty() && PyCliGetParty(0)) PyCliInviteName(name); },
    [](u32 agent) { if (HasParty() && PyCliGetParty(0)) PyCliInviteAgent(agent); },
    [](u32 player) { if (HasParty() && PyCliGetParty(0)) PyCliInvitePlayer(player); },
};
// Never null, because PtFormationSetOps turns null into the defaults. The pointer is kept rather
// than a copy, so an installed table must outlive its use here.
const PtFormationOps* g_ops = &kDefaults;
const PtFormationOps& Ops() {
    return *g_ops;
}

constexpr u32 kButtonStyle = 0x8300, kBoxStyle = 0x25000, kDividerStyle = 0xB00, kRosterStyle = 0x300;
// Subscribed only where the enter button exists; they report the outcome of what that button
// started.
constexpr u32 kQueueEvents[] = {PYCLI_EVENT_BATTLE, PYCLI_EVENT_ERROR,       PYCLI_EVENT_LOCK,
                                PYCLI_EVENT_RESULT, PYCLI_EVENT_SERVER_LIST, PT_EVENT_JOIN_EVENT};
// Subscribed only on formation maps, since they serve the mode panel and, for the leader event,
// the enter button too.
constexpr u32 kModeEvents[] = {0x10000035, PYCLI_EVENT_OPTION, PYCLI_EVENT_LEADER};

// Holds the state between pressing enter and the answer of the server. PT_FORM_WAITING and
// PT_FORM_HOLD in flags each hide the enter button: the first while a request is out, the second
// while a choice is open. Events clear or swap them and then call RefreshEnter, which alone turns
// them into what is shown.
struct Formation : CtlObject {
    u32 flags = 0;
    // The event a player wants to join while the party is not yet queued, 0 for none. Battle()
    // uses it up and an error drops it.
    u32 pendingEvent = 0;
    // The join panel's last word on its requests; its roster may give it
    // while the panel is still being built, before the divider exists.
    bool joinOpen = false, built = false;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // Returns 0 both when this frame is gone and when the child could not be made, so callers have
    // a single value to test.
    FrHandle Make(u32 id, u32 style, FrMsgProc proc, FrParam param) {
        return FrFrameIsValid(Frame()) ? FrFrameCreate(Frame(), style, id, proc, param, nullptr) : 0;
    }

    // Builds in two stages: the enter and search buttons may exist on any map, the rest only on a
    // formation map. When it stops early, built stays false, and notes from a join panel are then
    // recorded without being acted on.
    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        if (Ops().enterButton()) {
            if (!Make(PT_FORM_ENTER, kButtonStyle, UiCtlBtnProc, 0))
                return;
            for (u32 e : kQueueEvents)
                FrFrameSubscribe(frame, e);
            // Sets the state and text of the new button at once, because the events just
            // subscribed only report later changes.
            RefreshEnter();
        }
        if (Ops().searchAvailable() && PyCliGetContext() && PyCliGetParty(0))
            if (const FrHandle b = Make(PT_FORM_SEARCH, kButtonStyle, PtActionBtnProc, PT_ACTION_SEARCH))
                FrFrameSend(b, 64, 0, 0);
        if (!Ops().formationMap() || !FrFrameIsValid(frame))
            return;
        // Making a child runs its procedure, so the handle is tested for validity again before the
        // background is pushed onto it.
        if (const FrHandle bar = Make(PT_FORM_ROSTER, 0, PtInviteBarProc, 0); bar && FrFrameIsValid(bar))
            FrFramePushProc(bar, UiCtlBackgroundProc, 0);
        Make(PT_FORM_REMOVE, kButtonStyle, PtActionBtnProc, PT_ACTION_REMOVE);
        Make(PT_FORM_LEAVE, kButtonStyle, PtActionBtnProc, PT_ACTION_LEAVE);
        if (const FrHandle join = Make(PT_FORM_JOIN, 0, PtJoinPanelProc, 0); join && FrFrameIsValid(join))
            FrFramePushProc(join, UiCtlBackgroundProc, 0);
        Make(PT_FORM_DIVIDER, kDividerStyle, UiCtlDividerProc, 0);
        if (!FrFrameIsValid(frame))
            return;
        // Hidden unless the requests came while it was built: an unplaced
        // panel would stand at its measured width over the whole view.
        ShowJoin(joinOpen);
        // Set only after the panel and the divider both exist and ShowJoin has applied the last
        // note. From here on a note from the join panel goes straight to OpenJoin.
        built = true;
        RefreshMode();
        for (u32 e : kModeEvents)
            FrFrameSubscribe(frame, e);
        PtSubscribePartyChanges(frame);
    }

    // Enabling and showing are separate: a member who is not the leader sees a greyed button,
    // while a waiting or held one disappears. When disabled the old text stays, as it is chosen
    // again at the next refresh that enables the button.
    void RefreshEnter() {
        const FrHandle b = Child(PT_FORM_ENTER);
        if (!b)
            return;
        const bool enabled = PtPartyN().isLeader() && !PtPartyN().entryPending();
        FrFrameEnable(b, enabled);
        FrFrameShow(b, !(flags & (PT_FORM_HOLD | PT_FORM_WAITING)));
        if (!enabled || !FrFrameIsValid(b))
            return;
        const u32 text = PtEnterText(Ops().rules(), Ops().battleOutpost());
        // PtEnterText returns 0 only for a battle outpost whose kind is neither 15 nor 4, and
        // there is no text to show for that.
        ASSERT_MSG(text, "formation: a battle outpost of another kind");
        CtlBtnSetText(b, TextEncodeId(text));
    }

    // Keeps the panel in step with the map and the party: made when modes become available,
    // destroyed when they no longer are, and merely hidden from members who do not lead or while
    // an entry is pending. The layout is queued in each case because the panel takes height at the
    // top.
    void RefreshMode() {
        const FrHandle frame = Frame();
        FrHandle panel = Child(PT_FORM_MODE);
        if (Ops().modeAvailable()) {
            if (!panel)
                panel = Make(PT_FORM_MODE, 0, PtModePanelProc, 0);
        } else if (panel) {
            FrFrameDestroy(panel);
            panel = 0;
        }
        if (panel && FrFrameIsValid(panel)) {
            FrFrameShow(panel, PtPartyN().isLeader() && !PtPartyN().entryPending());
            FrFrameSend(panel, PT_MODE_MSG_REFRESH, 0, 0);
        }
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    // A yes/no box whose yes proceeds; an older one goes first.
    void Box(u32 id, const TextWord* text) {
        // The new box takes the same child id, so the old one has to give it up before Make runs.
        if (const FrHandle old = Child(id))
            FrFrameDestroy(old);
        const FrHandle box = Make(id, kBoxStyle, UiDlgMsgProc, FrParam(text));
        if (!box)
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        // The label is sent through the box's own procedures, so the box is checked again before
        // the second label goes out.
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(PT_FORM_BOX_OK)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(PT_FORM_BOX_CANCEL)), 0);
    }

    void Click() {
        const PtMapRules r = Ops().rules();
        const u32 size = Ops().partySize();
        // Asks first only when bit 8 is set, bit 19 is clear and the party is below the minimum.
        // With a minimum of 4 and a party of 2 the box opens and nothing is entered; its yes comes
        // back through OnChildNotify as Proceed(1). With a party of 4 the click proceeds directly.
        if ((r.flags & (1u << 8)) && !(r.flags & (1u << 19)) && size < Ops().minPartySize()) {
            const TextWord* name = Ops().mapName();
            Box(PT_FORM_SIZE_BOX, TextEncodeIdArgs(PT_FORM_SIZE_TEXT, {TextArgCoded(10, name ? name : TextEncodeId(1)),
                                                                       TextArgNum(1, r.maxPartySize),
                                                                       TextArgNum(2, size)}));
            return;
        }
        Proceed(1);
    }

    // Acts as a toggle: it starts what is not running and cancels what is. The flag is set before
    // the operation is called, so an answer that arrives during the call can clear it without
    // being overwritten. The value matters only on the last path: 1 from a click or the size box,
    // 0 from the result box.
    void Proceed(u32 value) {
        const PtMapRules r = Ops().rules();
        if (Ops().battleOutpost()) {
            flags |= PT_FORM_WAITING;
            // In a battle outpost the queue state decides the direction, not entryPending as on
            // the other two paths.
            if (Ops().queued())
                Ops().battleStop();
            else
                Ops().battleStart();
        } else if (r.flags & (1u << 20)) {
            if (PtPartyN().entryPending()) {
                flags |= PT_FORM_WAITING;
                Ops().cancelEntry();
            } else {
                // HOLD rather than WAITING: the button has to stay hidden after the list arrives,
                // until a map is picked or PT_FORM_MSG_HOLD with zero releases it.
                flags |= PT_FORM_HOLD;
                Ops().requestChoice();
            }
        } else {
            flags |= PT_FORM_WAITING;
            if (PtPartyN().entryPending())
                Ops().cancelEntry();
            else
                Ops().enterMission(value);
        }
        // The operation may have led to this frame being destroyed, so it is tested before its
        // children are touched.
        if (FrFrameIsValid(Frame()))
            RefreshEnter();
    }

    void EnterMap(const PtEnterMapRecord* rec) {
        if (!rec)
            return;
        // The map comes from the mission choice list the server sent.
        if (rec->map > PT_FORM_MAP_MAX) {
            LOG_SRC(2, "formation: map %u of the mission choice is out of range", rec->map);
            return;
        }
        // Both flags change in one step: the choice is over and the answer is now awaited, so the
        // button stays hidden without a moment in between.
        flags = (flags | PT_FORM_WAITING) & ~PT_FORM_HOLD;
        Ops().enterMap(rec->map, rec->value);
        if (FrFrameIsValid(Frame()))
            RefreshEnter();
    }

    // WAITING is cleared even when there is no event record, so the button comes back in any case.
    // The box is only for the leader, since its yes calls Proceed(0) and so starts the entry
    // again.
    void Result(const PyCliResultEvent* e) {
        flags &= ~PT_FORM_WAITING;
        RefreshEnter();
        // RefreshEnter ran just before, which is why the frame is tested here once more. A second
        // word of 8 ends the matter without a box.
        if (!e || !PtPartyN().isLeader() || e->second == 8 || !FrFrameIsValid(Frame()))
            return;
        // The server's text decides the box; an empty one has nothing to ask.
        if (!e->text || !e->text[0]) {
            LOG_SRC(2, "formation: result %u without a text", e->code);
            return;
        }
        Box(PT_FORM_RESULT_BOX, e->text);
    }

    // Routes the notes of the children by sender id. Notes about a changed button or roster height
    // go up to the parent as 8, so that it can arrange the window anew.
    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        switch (n->senderId) {
        case PT_FORM_ENTER:
            if (n->code == CTL_BTN_CLICKED)
                Click();
            break;
        case PT_FORM_REMOVE:
        case PT_FORM_LEAVE:
            if (n->code == PT_ACTION_NOTE_STATE)
                FrFrameNotifyParent(Frame(), 8, 0, 0);
            break;
        case PT_FORM_ROSTER:
            if (n->code == 6) {
                // The first word points to the selection that InviteBar keeps as a member, so it
                // stays readable while the remove button handles the message.
                if (const FrHandle remove = Child(PT_FORM_REMOVE))
                    FrFrameSend(remove, PT_ACTION_MSG_TARGET, n->first, 0);
            } else if (n->code == 7) {
                FrFrameNotifyParent(Frame(), 8, 0, 0);
            }
            break;
        case PT_FORM_JOIN:
            if (n->code == 6) {
                // Recorded even before the build is finished, so that OnCreate can pass the final
                // word to ShowJoin.
                joinOpen = n->first != 0;
                if (built)
                    OpenJoin(joinOpen);
            }
            break;
        case PT_FORM_RESULT_BOX:
        case PT_FORM_SIZE_BOX:
            // Code 6 is the button labelled with PT_FORM_BOX_OK in Box(); other notes from the
            // boxes start nothing.
            if (n->code == DLG_MSG_CLICKED_6)
                Proceed(n->senderId == PT_FORM_SIZE_BOX ? 1 : 0);
            break;
        default:
            break;
        }
    }

    void ShowJoin(bool open) {
        for (u32 id : {PT_FORM_JOIN, PT_FORM_DIVIDER})
            if (const FrHandle c = Child(id)) {
                // Enabling matters as much as showing, because Arrange and the mode query judge
                // the panel by its enabled state through On().
                FrFrameEnable(c, open);
                FrFrameShow(c, open);
            }
    }

    // Reports the height the join part wants, the panel plus the divider: 80 and 6 give 86, and a
    // closed panel gives 0. The parent gets a pointer to a local, so it must read the value during
    // the note.
    void OpenJoin(bool open) {
        ShowJoin(open);
        if (!FrFrameIsValid(Frame()))
            return;
        FrFrameQueueLayout(Frame());
        float height = 0;
        for (u32 id : {PT_FORM_JOIN, PT_FORM_DIVIDER})
            if (const FrHandle c = Child(id); c && open) {
                FrSize s{0, 0};
                FrFrameMeasure(&s, c, FrSize{0, 0});
                height += s.height;
            }
        FrFrameNotifyParent(Frame(), 7, FrParam(&height), 0);
    }

    // Half a line of text, rounded up to a whole unit: a font height of 15 gives 8.
    float Gap() const { return std::ceil(FrFrameGetFontHeight(Frame()) / 2); }
    // A disabled child counts as absent in the layout and takes up neither height nor gap.
    static bool On(FrHandle c) { return c && FrFrameIsEnabled(c); }
    // A greyed button still shows: it gets its place rather than standing
    // wherever it was made.
    static bool Placed(FrHandle c) { return c && (FrFrameIsEnabled(c) || FrFrameIsShown(c)); }

    // Placement and measure share one walk; gaps count in the measure too.
    void Arrange(FrSize* measured, float width, float height) {
        // The rectangle shrinks with each child placed, so the order of the blocks below is the
        // layout itself. A null measured places the children, otherwise their sizes are added up
        // without moving anything.
        const float g = Gap();
        FrRect rect{0, 0, width, height};
        // The mode panel and the buttons share this spec, which keeps them at least 120 wide.
        MarginsSizeSpec wide{MARGINS_WIDTH_MIN, 120, 0, 0, 0, 0, 0};
        auto place = [&](FrHandle c, u32 how, MarginsSizeSpec* spec) {
            if (measured)
                MarginsMeasure(c, how, &rect, measured, spec);
            else
                MarginsPlace(c, how, &rect, spec);
        };
        auto gap = [&](u32 side) {
            if (measured)
                MarginsInsetRectSum(side, &rect, g, measured);
            else
                MarginsInsetRect(side, &rect, g);
        };
        // The only child taken from the top edge; the others build up from the bottom.
        if (const FrHandle mode = Child(PT_FORM_MODE); On(mode)) {
            gap(MARGINS_TOP);
            place(mode, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT, &wide);  // 276
        }
        if (const FrHandle join = Child(PT_FORM_JOIN); On(join)) {
            gap(MARGINS_BOTTOM);
            place(join, MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT, nullptr);  // 261
            // Comes after the panel, so it ends up above it, and is considered only when the panel
            // itself is open.
            if (const FrHandle d = Child(PT_FORM_DIVIDER); On(d)) {
                gap(MARGINS_BOTTOM);
                place(d, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, nullptr);  // 289
            }
        }
        // The list runs from the bottom upwards: search lowest, then enter, leave and remove, each
        // centred in what is left.
        for (u32 id : {PT_FORM_SEARCH, PT_FORM_ENTER, PT_FORM_LEAVE, PT_FORM_REMOVE})
            if (const FrHandle b = Child(id); Placed(b)) {
                if (id == PT_FORM_ENTER && measured)  // room above the enter button when measured only
                    gap(MARGINS_BOTTOM);
                place(b, MARGINS_BOTTOM | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT, &wide);  // 259
            }
        // Has to come last, because when placing it fills whatever the others left. When measuring
        // it adds its own height instead, since the rectangle then has no real limit.
        if (const FrHandle r = Child(PT_FORM_ROSTER); On(r)) {
            if (measured)
                MarginsMeasure(r, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect, measured,
                               nullptr);
            else
                MarginsPlace(r, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rect, nullptr);  // 96
        }
    }
    // Children go inside the client: a pushed panel has margins.
    void OnResized(FrParam wparam) {
        // The null first argument selects placing.
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            Arrange(nullptr, r->clientWidth, r->clientHeight);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize s{0, 0};
        // The height is just very large, so that the sum is not cut short by the space on offer.
        Arrange(&s, m->offeredWidth, 1e6f);
        // The offered width is taken as it is; only the height comes from the children.
        s.width = m->offeredWidth;
        *m->wanted = s;
    }

    // A game event's payload is its words: the game view reads the open flag
    // through the pointer.
    static void GuideEvent(u32 open) {
        // The array lives on the stack, so receivers have to read it during the broadcast and must
        // not keep the pointer.
        const u32 words[1] = {open};
        FrMsgBroadcast(PT_EVENT_BATTLE_GUIDE, FrParam(words), 0);
    }
    // Follows up a JoinEvent that had to queue first: event 5 stored there is joined here. The
    // field is cleared before the call so that a nested message cannot join the same event twice.
    // With nothing stored, state 1 opens the guide instead.
    void Battle(u32 state) {
        const u32 event = pendingEvent;
        pendingEvent = 0;
        if (event)
            Ops().joinEvent(event);
        else if (state == 1)
            GuideEvent(1);
    }
    // Joining needs a queued party. If it is queued, the event is joined at once and the guide
    // closed. If not, the event is stored before the enter button is pressed from code, so that it
    // is already there when the battle event answers.
    void JoinEvent(u32 event) {
        if (Ops().queued()) {
            Ops().joinEvent(event);
            GuideEvent(0);
        } else {
            pendingEvent = event;
            if (const FrHandle enter = Child(PT_FORM_ENTER))
                FrFrameSend(enter, CTL_BTN_MSG_CLICK, 0, 0);
        }
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
        // A null payload reads as 0, which Battle() takes as a state other than 1 and JoinEvent()
        // as no event.
        const auto word = [wparam] { return wparam ? *reinterpret_cast<const u32*>(wparam) : 0u; };
        switch (msg->id) {
        case PT_FORM_MSG_MODE:
            // Answers through the caller's word: 3 away from a formation map, 4 with the join
            // panel open, 2 with it closed.
            if (wparam)
                *reinterpret_cast<u32*>(wparam) = !Ops().formationMap() ? 3u : On(Child(PT_FORM_JOIN)) ? 4u : 2u;
            break;
        case PT_FORM_MSG_LIST:
            if (lparam) {
                FrSize s{0, 0};
                // The result stays 0 when there is no roster, so the caller gets a defined height
                // in either case.
                if (const FrHandle r = Child(PT_FORM_ROSTER))
                    FrFrameMeasure(&s, r, FrSize{0, 0});  // the bar's own measure
                *reinterpret_cast<float*>(lparam) = s.height;
            }
            break;
        case PT_FORM_MSG_ENTER_MAP: EnterMap(reinterpret_cast<const PtEnterMapRecord*>(wparam)); break;
        case PT_FORM_MSG_HOLD:
            flags = wparam ? flags | PT_FORM_HOLD : flags & ~PT_FORM_HOLD;
            RefreshEnter();
            break;
        case PYCLI_EVENT_BATTLE: Battle(word()); break;
        case PT_EVENT_JOIN_EVENT: JoinEvent(word()); break;
        case PYCLI_EVENT_ERROR:
            // A failed queue attempt also gives up the event that was to follow it; otherwise a
            // later battle event would join it unasked.
            pendingEvent = 0;
            flags &= ~PT_FORM_WAITING;
            RefreshEnter();
            break;
        case PYCLI_EVENT_LEADER:
            RefreshEnter();
            if (FrFrameIsValid(Frame()))
                RefreshMode();
            break;
        case PYCLI_EVENT_LOCK:
            flags &= ~PT_FORM_WAITING;
            RefreshEnter();
            // Searching stops while an entry is pending and comes back when the same event reports
            // that it no longer is.
            if (const FrHandle s = Child(PT_FORM_SEARCH))
                FrFrameEnable(s, !PtPartyN().entryPending());
            break;
        case PYCLI_EVENT_SERVER_LIST:
            // The list answers the request made in Proceed(). The wait is over, yet HOLD keeps the
            // button hidden while the parent, which gets the list as note 6, lets the player
            // choose.
            flags = (flags | PT_FORM_HOLD) & ~PT_FORM_WAITING;
            RefreshEnter();
            if (FrFrameIsValid(Frame()))
                FrFrameNotifyParent(Frame(), 6, wparam, 0);
            break;
        case PYCLI_EVENT_RESULT: Result(reinterpret_cast<const PyCliResultEvent*>(wparam)); break;
        case 0x10000035:
        case PYCLI_EVENT_OPTION: RefreshMode(); break;
        default: break;
        }
    }
};


// ------------------------------------------------------------ invitation bar

constexpr u32 kViewStyle = 0x8300, kInviteStyle = 0x8100, kEditStyle = 0x24B900;
// Whatever can change who may be invited: the target, the members, the leader and the entry lock.
// Member events matter even when the target stays the same, as they change the room left in the
// party.
constexpr u32 kTargetEvents[] = {AV_EVENT_TARGET,         PYCLI_EVENT_HENCHMAN_ADDED, PYCLI_EVENT_HENCHMAN_REMOVED,
                                 PYCLI_EVENT_HERO_ADDED,  PYCLI_EVENT_HERO_REMOVED,   PYCLI_EVENT_LEADER,
                                 PYCLI_EVENT_PLAYER_ADDED, PYCLI_EVENT_PLAYER_REMOVED, PYCLI_EVENT_LOCK};
// Tells how InviteBar::target is to be read: as an agent id or as a player number.
enum : u32 { kNoTarget = 0, kAgentTarget = 1, kPlayerTarget = 2 };

// The roster view above a row with the invite button and the name box. A changed target or member
// goes through Take or Member to Refresh, which sets both controls; a click ends in Invite, where
// a typed name goes before the target.
struct InviteBar : CtlObject {
    u32 lastInvite = 0;
    bool invited = false;  // lastInvite holds a time
    // The bar's own copy, so that the pointer passed up to the formation does not depend on the
    // memory of the roster's note.
    PtSelection selection{0, 0, 0};
    // targetAgent keeps the targeted agent even when it cannot be invited, so that Member() can
    // test it again once it joins or leaves the party.
    u32 targetKind = kNoTarget, target = 0, targetAgent = 0;
    // Neither 0 nor 1, so the first Refresh sees a change for both controls and queues a layout.
    u32 buttonOn = ~0u, editOn = ~0u;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        // Handed over by address during the creation of the view; the roster becomes the view's
        // content.
        const CtlViewContent content{kRosterStyle, PtRosterProc, 0};
        if (!FrFrameCreate(frame, kViewStyle, PT_INVBAR_VIEW, UiCtlViewProc, FrParam(&content), nullptr) ||
            !FrFrameIsValid(frame))
            return;
        if (!FrFrameCreate(frame, kInviteStyle, PT_INVBAR_BUTTON, PtInviteBtnProc, 0, nullptr) ||
            !FrFrameIsValid(frame))
            return;
        const FrHandle edit = FrFrameCreate(frame, kEditStyle, PT_INVBAR_EDIT, UiCtlEditProc, 0, nullptr);
        if (!edit || !FrFrameIsValid(frame))
            return;
        // The capacity includes the closing zero, matching the buffer that Invite() reads into.
        FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, PT_INVBAR_NAME_CHARS + 1, 0);
        if (!FrFrameIsValid(frame))
            return;
        // Runs before the target is looked at, so the controls have a defined state even when
        // nothing is targeted. A target chosen before the bar existed raises no event, hence the
        // query that follows.
        Refresh();
        if (const u32 agent = Ops().target(); agent && FrFrameIsValid(frame))
            Take(agent);
        for (u32 e : kTargetEvents)
            FrFrameSubscribe(frame, e);
    }

    static bool Allowed() {
        if (!PtPartyN().isLeader() || PtPartyN().entryPending())
            return false;
        // Maps of kind 4 skip the room test, so there the leader can invite even when the party
        // has no place left.
        return Ops().rules().kind == 4 || Ops().inviteRoom();
    }

    u32 EditLength() const {
        u32 length = 0;
        if (const FrHandle edit = Child(PT_INVBAR_EDIT))
            FrFrameSend(edit, CTL_EDIT_MSG_GET_LENGTH, 0, FrParam(&length));
        return length;
    }

    void Refresh() {
        const FrHandle frame = Frame();
        const u32 allowed = Allowed() ? 1 : 0;
        bool relayout = false;
        if (const FrHandle b = Child(PT_INVBAR_BUTTON)) {
            // Shown only when a typed name or a target gives something to invite, but enabled by
            // permission alone. As Arrange goes by the enabled state, typing the first letter
            // reveals the button without moving the row.
            FrFrameShow(b, allowed && (EditLength() || targetKind != kNoTarget));
            FrFrameEnable(b, allowed);
            // A new layout is needed only when the permission flips, not on each key typed.
            relayout |= buttonOn != allowed;
            buttonOn = allowed;
        }
        if (const FrHandle edit = Child(PT_INVBAR_EDIT); edit && FrFrameIsValid(frame)) {
            FrFrameEnable(edit, allowed);
            relayout |= editOn != allowed;
            editOn = allowed;
            // The target's name stands as the placeholder, so the player sees who a click on an
            // empty box would invite. It is null without a target.
            const TextWord* hint = nullptr;
            if (targetKind != kNoTarget) {
                hint = targetKind == kAgentTarget ? Ops().agentName(target) : Ops().playerName(target);
                // A name can be missing or empty for a valid target; a substitute text then shows
                // that there is still someone to invite.
                if (!hint || !hint[0])
                    hint = TextEncodeId(PT_INVBAR_NO_NAME);
            }
            FrFrameSend(edit, CTL_EDIT_MSG_SET_PLACEHOLDER, FrParam(hint), 0);
        }
        if (relayout && FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    void Take(u32 agent) {
        u32 player = 0;
        targetAgent = agent;
        // The test also fills in player for an agent played by someone. Agent 40 with player 3
        // becomes player target 3, agent 40 with player 0 stays agent target 40.
        if (agent && Ops().candidate(agent, &player)) {
            targetKind = player ? kPlayerTarget : kAgentTarget;
            target = player ? player : agent;
        } else {
            targetKind = kNoTarget;
            target = 0;
        }
        Refresh();
    }

    // A party member came or went: the target is looked at again only when it is that agent.
    void Member(u32 agent) {
        // Agent 0 stands for no agent and must not match an empty targetAgent. For other members a
        // Refresh is enough, since only the permission can have changed.
        if (agent && agent == targetAgent)
            Take(agent);
        else
            Refresh();
    }

    void Invite() {
        const u32 now = Ops().now();
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 are 32
        // ms. The flag is needed because 0 is a possible time and cannot mean that no invitation
        // was made.
        if (invited && now - lastInvite < PT_INVBAR_THROTTLE_MS)
            return;
        invited = true;
        lastInvite = now;
        char16_t name[PT_INVBAR_NAME_CHARS + 1] = {};
        if (const FrHandle edit = Child(PT_INVBAR_EDIT))
            FrFrameSend(edit, CTL_EDIT_MSG_GET_TEXT, PT_INVBAR_NAME_CHARS + 1, FrParam(name));
        // Ensures the name ends within the buffer whatever the control wrote.
        name[PT_INVBAR_NAME_CHARS] = 0;
        // A typed name takes precedence, so the current target is left alone even if the name
        // leads nowhere.
        if (name[0]) {
            Ops().inviteName(name);
            return;
        }
        if (targetKind == kAgentTarget)
            Ops().inviteAgent(target);
        else if (targetKind == kPlayerTarget)
            Ops().invitePlayer(target);
    }

    void DropFocus() {
        // Releases the focus only when the box holds it, so that no other control loses it.
        if (const FrHandle edit = Child(PT_INVBAR_EDIT); edit && FrGetFocusFrame() == edit)
            FrFrameSetFocus(0);
    }

    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        switch (n->senderId) {
        case PT_INVBAR_VIEW:
            if (n->code == 7 && n->first) {
                // Copied before it goes up, as the note's record belongs to the sender.
                selection = *reinterpret_cast<const PtSelection*>(n->first);
                FrFrameNotifyParent(Frame(), 6, FrParam(&selection), 0);
            } else if (n->code == CTL_VIEW_CONTENT_SIZE && n->first) {
                FrFrameNotifyParent(Frame(), 7, 0, 0);
            }
            break;
        case PT_INVBAR_BUTTON:
            if (n->code == PT_INVITE_NOTE_CLICK)
                Invite();
            break;
        case PT_INVBAR_EDIT:
            switch (n->code) {
            case CTL_EDIT_UNFOCUSED:
                // Leaving the box discards what was typed, and the Refresh after it brings back
                // the target's name and decides anew whether the button shows.
                if (const FrHandle edit = Child(PT_INVBAR_EDIT)) {
                    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, FrParam(u""), 0);
                    if (FrFrameIsValid(edit))
                        FrFrameSetUserData(edit, 0);
                }
                if (FrFrameIsValid(Frame()))
                    Refresh();
                break;
            case CTL_EDIT_CHANGED: Refresh(); break;
            case CTL_EDIT_ENTER:
                // The click has to come before the focus is dropped, because losing the focus
                // empties the box and Invite() would find no name.
                if (const FrHandle b = Child(PT_INVBAR_BUTTON))
                    FrFrameSend(b, PT_INVITE_MSG_CLICK, 0, 0);
                if (FrFrameIsValid(Frame()))
                    DropFocus();
                break;
            case CTL_EDIT_ESCAPE:
            case CTL_EDIT_TAB: DropFocus(); break;
            default: break;
            }
            break;
        default: break;
        }
    }

    // The vertical axis grows upwards: the row sits at rect.bottom, which is then raised by its
    // height, and the roster gets what lies above.
    void Arrange(FrSize* measured, float width, float height) {
        FrRect rect{0, 0, width, height};
        const FrHandle button = Child(PT_INVBAR_BUTTON), edit = Child(PT_INVBAR_EDIT);
        float row = 0;
        if (button && FrFrameIsEnabled(button)) {
            // Refresh() gives both controls the same permission, so an enabled button implies an
            // enabled box.
            ASSERT_MSG(edit && FrFrameIsEnabled(edit), "invitation bar: the invite button without its name box");
            FrSize b{0, 0}, e{0, 0};
            FrFrameMeasure(&b, button, FrSize{0, 0});
            FrFrameMeasure(&e, edit, FrSize{0, 0});
            // The taller control sets the row: 20 and 24 give 24.
            row = std::max(b.height, e.height);
            if (!measured) {
                FrRect r{rect.left, rect.bottom, rect.right, rect.bottom + row};
                // The button goes first and takes its width off the left, then the box fills the
                // rest of the strip.
                MarginsPlace(button, MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &r, nullptr);  // 133
                MarginsPlace(edit, MARGINS_BOTTOM | MARGINS_FILL_WIDTH, &r, nullptr);  // 33
            }
            rect.bottom += row;
        } else if (edit && FrFrameIsEnabled(edit)) {
            FrSize e{0, 0};
            FrFrameMeasure(&e, edit, FrSize{0, 0});
            row = e.height;
            if (!measured) {
                FrRect r{rect.left, rect.bottom, rect.right, rect.bottom + row};
                MarginsPlace(edit, MARGINS_BOTTOM | MARGINS_FILL_WIDTH, &r, nullptr);
            }
            rect.bottom += row;
        }
        float view = 0;
        if (const FrHandle v = Child(PT_INVBAR_VIEW); v && FrFrameIsEnabled(v)) {
            // Two units separate the roster from the row; the measured height below counts them
            // too.
            rect.bottom += 2;
            if (measured) {
                FrSize s{0, 0};
                FrFrameMeasure(&s, v, FrSize{width, 0});
                view = s.height + 2;
            } else {
                // A bar shorter than its rows leaves the roster no room rather than a negative one.
                rect.bottom = std::min(rect.bottom, rect.top);
                MarginsPlace(v, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rect, nullptr);  // 96
            }
        }
        // For example a roster of 100 gives a view of 102, and with a row of 24 the bar wants 126.
        if (measured)
            *measured = FrSize{width, view + row};
    }
    // Children go inside the client: a pushed panel has margins.
    void OnResized(FrParam wparam) {
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            Arrange(nullptr, r->clientWidth, r->clientHeight);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The height is 0 because measuring takes it from the children and does not use the
        // rectangle's top.
        if (m && m->wanted)
            Arrange(m->wanted, m->offeredWidth, 0);
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        // The same parameter comes in two shapes: the added events carry a record with a party and
        // an entry, the removed events two words, the party and the member. Each case must use the
        // one that fits its event.
        const auto* entry = reinterpret_cast<const PyCliEntryEvent*>(wparam);
        const auto* words = reinterpret_cast<const u32*>(wparam);
        switch (msg->id) {
        case AV_EVENT_TARGET: Take(Ops().target()); break;
        case PYCLI_EVENT_HENCHMAN_ADDED:
            if (entry && entry->party == 0 && entry->entry)
                Member(static_cast<const PyCliHenchmanEntry*>(entry->entry)->agent);
            break;
        case PYCLI_EVENT_HERO_ADDED:
            if (entry && entry->party == 0 && entry->entry)
                Member(static_cast<const PyCliHeroEntry*>(entry->entry)->agent);
            break;
        case PYCLI_EVENT_PLAYER_ADDED:
            // A player's record holds a player number, while Member() compares agents, so it is
            // translated first.
            if (entry && entry->party == 0 && entry->entry)
                Member(Ops().playerAgent(static_cast<const PyCliPlayerEntry*>(entry->entry)->player));
            break;
        case PYCLI_EVENT_HENCHMAN_REMOVED:
        case PYCLI_EVENT_HERO_REMOVED:
            // Only party index 0 concerns the bar; changes in other parties are ignored.
            if (words && words[0] == 0)
                Member(words[1]);
            break;
        case PYCLI_EVENT_PLAYER_REMOVED:
            if (words && words[0] == 0)
                Member(Ops().playerAgent(words[1]));
            break;
        case PYCLI_EVENT_LEADER:
        case PYCLI_EVENT_LOCK: Refresh(); break;
        default: break;
        }
    }
};

}  // namespace

u32 PtInviteBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<InviteBar>(msg, wparam, lparam);
}

// The order of the tests decides: bit 20 goes before everything, then the battle outpost, then
// kind 9. Kind 4 in a battle outpost gives 61767, but 1214 once bit 20 is set. A result of 0 means
// there is no text for that outpost.
u32 PtEnterText(const PtMapRules& r, bool battleOutpost) {
    if (r.flags & (1u << 20))
        return 1214;
    if (battleOutpost)
        return r.kind == 15 ? 61768u : r.kind == 4 ? 61767u : 0u;
    if (r.kind == 9)
        return 36701;
    return (r.flags & (1u << 18)) ? 31436u : 31437u;
}

u32 PtFormationProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const u32 r = CtlInstanceProc<Formation>(msg, wparam, lparam);
    // The formation's own messages return 1 after they were handled, so a sender can tell that a
    // formation received them; for the rest the result of the instance stands.
    switch (msg->id) {
    case PT_FORM_MSG_MODE:
    case PT_FORM_MSG_LIST:
    case PT_FORM_MSG_ENTER_MAP:
    case PT_FORM_MSG_HOLD: return 1;
    default: return r;
    }
}

const PtFormationOps* PtFormationDefaultOps() {
    return &kDefaults;
}
// Takes effect at the next call through Ops(), also for panels that already exist; their state is
// not refreshed here.
void PtFormationSetOps(const PtFormationOps* ops) {
    g_ops = ops ? ops : &kDefaults;
}
const PtFormationOps& PtFormationN() {
    return *g_ops;
}
