// The party window's buttons and the join panel.
#include "Ui/PartyAgents/Party/PtButtons.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace {

// The queries in the table below ask this first, so with no party context they answer 0 or null
// instead of calling into PyCli.
bool HasParty() {
    return PyCliGetContext() != nullptr;
}

// Filled by position, so the order must match the fields of PtPartyOps. Several entries share a
// signature, and swapping two of those would still compile but call the wrong function.
const PtPartyOps kPartyDefaults = {
    [] { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; },
    [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [] { return HasParty() ? PyCliIsLeader() : 0u; },
    [] { return HasParty() ? PyCliHasServerState() : 0u; },
    [] { return HasParty() ? PyCliGetPartyOption() : 0u; },
    [] {
        // Players, heroes and henchmen of party 0 together: two players with three heroes and one
        // henchman give 6. The leave button compares this sum with 2.
        return HasParty() ? PyCliGetPartyPlayerCount(0) + PyCliGetHeroCount(0) + PyCliGetHenchmanCount(0) : 0u;
    },
    [] {
        const u32 player = MsCliGetContext() ? MsCliGetPlayerNumber() : 0u;
        // The player must be found in party 0 before the flag is tested. Player number 0, or a
        // player not in that party, reads as not ready.
        return HasParty() && player && PyCliFindPartyPlayer(0, player) ? PyCliTestPlayerFlag1(0, player) : 0u;
    },
    []() -> const PyCliPlayerEntry* { return HasParty() ? PyCliGetRecentPlayer(0) : nullptr; },
    [](u32 agent) -> u32 {
        const HeroAgent* h = ChCliGetContext() ? ChCliFindHeroByAgent(agent) : nullptr;
        // Needs both the hero's agent entry and its data; 0 stands for "no such hero", which
        // Action::Remove asserts against.
        return h && ChCliFindHeroData(h->hero) ? h->hero : 0u;
    },
    [](u32 agent) { return agent && AvAgentIsLive(agent) ? 1u : 0u; },
    [](u32 action) -> const TextWord* {
        u32 position = 0, key = 0;
        // The key is checked against FR_KEY_COUNT before its name is looked up. Null means no
        // usable key, and Assist::Relabel then takes its fallback text.
        return FrKeyFindKeyForAction(action, &position, &key) && key < FR_KEY_COUNT ? ConstKeyName(key) : nullptr;
    },
    [](u32 agent) { AvSelectAgent(agent); },
    [](u32 agent) { PyCliRemoveMember(agent); },
    ChCliRequest35,
    PyCliCancelOutgoing,
    PyCliKickPlayer,
    PyCliLeaveParty,
    PyCliSetPartyOption,
    PyCliAcceptIncoming,
    PyCliDeclineIncoming,
    PyCliSendPlayerFlag,
    ChCliRequest34,
};
// Not null at any time: PtPartySetOps puts the defaults back when it is given null, so Ops() can
// dereference it unchecked.
const PtPartyOps* g_partyN = &kPartyDefaults;
const PtPartyOps& Ops() {
    return *g_partyN;
}

// Shared pictures of a class, from its registration to its unregistration.
struct Sheet {
    bool live = false;
    // Null outside the time between Load and Release; AddCell draws nothing for a null list.
    HFrameImageList list = nullptr;
};
// A cellHeight of 0 means square cells. The assist sheet passes both sizes: 32 x 16 cells on 64 x
// 32 make two columns by two rows, its 4 images.
void Load(Sheet* s, u32 file, u32 cell, u32 sheetWidth, u32 sheetHeight, u32 count, u32 cellHeight = 0) {
    UiArtClaim(&s->live, "PtButtons", __LINE__);
    s->list = UiArtImageList(file, cell, cellHeight ? cellHeight : cell, sheetWidth, sheetHeight, count);
}
// The list is set to null after closing, so a later AddCell sees no list rather than a closed
// handle.
void Release(Sheet* s) {
    UiArtRelease(&s->live, "PtButtons", __LINE__);
    HandleCloseSafe(s->list);
    s->list = nullptr;
}

constexpr u32 kGlowFile = 152636, kCommanderGlowFile = 134700;
constexpr u32 kLayerCell = 1, kLayerGlow = UI_LAYER_GLOW;

// The size is in bytes and counts one word more than the coded length, for the terminator.
void SetTip(FrHandle frame, u32 text) {
    const TextWord* tip = TextEncodeId(text);
    FrFrameSetTip(frame, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
}

// The layer is used as a bit number in the record's dirty mask: layer 1 is drawn when bit value 2
// is set. Layers that are not dirty are skipped, so callers may offer their cells on each paint
// request.
void AddCell(FrHandle frame, const FrPaintRecord* p, HFrameImageList list, u32 cell, u32 layer, const FrRect& rect) {
    if (list && (p->dirty & (1u << layer)))
        FrFrameAddImage(frame, rect, list, cell, layer, nullptr);
}

// --- Action button -------------------------------------------------------------------

constexpr u32 kActionLabels[4] = {1209, 1212, 79358, 57810};
// Action buttons of each type subscribe to this whole list; OnMessage then decides by type which
// of them reacts.
constexpr u32 kActionEvents[] = {0x100001A3, 0x100001A5, 0x10000020, 0x10000035, 0x10000117, 0x10000118, 0x10000119,
                                 0x1000011B, 0x1000011C, 0x1000011F, 0x10000120, 0x10000125, 0x10000127};

// One class serves four button types, fixed at creation. Remove follows a selection that its owner
// sends with PT_ACTION_MSG_TARGET, leave follows the member count, and the other two just
// broadcast when clicked.
struct Action : CtlObject {
    // Set by a left press and cleared by the next release, both in PtActionBtnProc, so a release
    // without a press here is no click.
    u32 pressed = 0;
    // Used by the remove type. All zero means nothing is selected, which hides the button and
    // makes Remove return at once.
    PtSelection target{0, 0, 0};
    // The text id last set, so that SetTipOnce can skip a repeat and PT_ACTION_MSG_TIP can report
    // it.
    u32 tip = PT_TIP_NONE;
    u32 type = 0;

    // Works from the query record alone, without an instance. The type must be checked here
    // because it indexes kActionLabels. The base button gets the label as its parameter, while
    // this class keeps the type.
    static void OnClassQuery(FrClassQuery* q) {
        const u32 type = u32(q->param);
        ASSERT_MSG(type <= PT_ACTION_SEARCH, "party action button of no type");
        *q->style |= 0x8000;
        q->base = UiCtlBtnProc;
        q->baseParam = FrParam(TextEncodeId(kActionLabels[type]));
    }

    void OnCreate(FrParam wparam) {
        // wparam points at the creation parameter; it is not the parameter itself.
        type = u32(*reinterpret_cast<const FrParam*>(wparam));
        for (u32 id : kActionEvents)
            FrFrameSubscribe(Frame(), id);
        switch (type) {
        case PT_ACTION_REMOVE: Recompute(); break;
        case PT_ACTION_LEAVE:
            SetTipOnce(39942);
            Recompute();
            break;
        case PT_ACTION_BROADCAST: SetTipOnce(79355); break;
        default: SetTipOnce(52266); break;
        }
    }

    // Recompute comes here on many events, mostly with an unchanged id, so the comparison avoids
    // encoding and setting the same tip again.
    void SetTipOnce(u32 id) {
        if (id == tip)
            return;
        tip = id;
        SetTip(Frame(), id);
    }

    // Whether the remove button applies to the target. A pending entry or a target flag other than
    // 1 hides it for everyone. Heroes go by owner, not by leadership: an ordinary member may
    // remove an own hero, while the leader may not remove another player's. Players need the
    // leader, who can't pick himself; the remaining kinds need just the leader.
    bool Shown() const {
        if (Ops().entryPending() || target.flag != 1)
            return false;
        const bool leader = Ops().isLeader() != 0;
        switch (target.kind) {
        case PT_SEL_HERO: {
            u32 owner = 0;
            PtUnpackIds(target.value, &owner, nullptr);
            return owner == Ops().ownPlayer();
        }
        case PT_SEL_PLAYER: return leader && target.value != Ops().ownPlayer();
        default: return leader;
        }
    }

    // Brings the remove or leave button in line with the party and the target. The other two types
    // have no changing state and return before the parent is notified. Frame calls can run
    // handlers that destroy the frame, hence the validity checks between steps.
    void Recompute() {
        const FrHandle frame = Frame();
        if (type == PT_ACTION_REMOVE) {
            FrFrameEnable(frame, Ops().entryPending() ? 0 : 1);
            const bool shown = Shown();
            FrFrameShow(frame, shown ? 1 : 0);
            // With a usable target, an own request gets 1211 and the rest 1209. When hidden with
            // flag 1, a hero gets 51805, a player seen by the leader 1209, and anything else
            // 51806. A leader who selects himself thus gets 1209, an ordinary member who selects
            // another player 51806.
            u32 id = 1209;
            if (shown)
                id = target.kind == PT_SEL_OWN_REQUEST ? 1211 : 1209;
            else if (target.flag == 1)
                id = target.kind == PT_SEL_HERO ? 51805 : (target.kind == PT_SEL_PLAYER && Ops().isLeader()) ? 1209 : 51806;
            if (FrFrameIsValid(frame))
                SetTipOnce(id);
        } else if (type == PT_ACTION_LEAVE) {
            // With one member there is nobody to leave, so the button needs at least two and no
            // pending entry.
            FrFrameEnable(frame, Ops().memberCount() >= 2 && !Ops().entryPending() ? 1 : 0);
        } else {
            return;
        }
        // Sent last, so a parent that calls PtActionBtnTip in its handler reads the new tip.
        if (FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, PT_ACTION_NOTE_STATE, 0, 0);
    }

    // Reached by a mouse click and by PT_ACTION_MSG_CLICK. The parent is told first and may
    // destroy the button in its handler, so the frame is kept in a local and checked before any
    // member is read again.
    void Click() {
        const FrHandle frame = Frame();
        FrFrameNotifyParent(frame, PT_ACTION_NOTE_CLICK, 0, 0);
        if (!FrFrameIsValid(frame))
            return;
        switch (type) {
        case PT_ACTION_REMOVE: Remove(); break;
        case PT_ACTION_LEAVE:
            // Tested again here because a click sent as a message reaches this point without the
            // enabled state being looked at.
            if (Ops().memberCount() >= 2) {
                Ops().leaveParty();
                Ops().kickHero(38);
            }
            break;
        case PT_ACTION_BROADCAST: FrMsgBroadcast(PT_EVENT_ACTION_BROADCAST, 0, 0); break;
        default: FrMsgBroadcast(PT_EVENT_SEARCH_TOGGLE, 0, 0); break;
        }
    }

    // Sends the command that fits the target's kind, then forgets the target. What target.value
    // holds depends on the kind: an agent for a henchman, packed owner and agent for a hero, a
    // party for an own request, a player number for a player.
    void Remove() {
        if (!target.kind)
            return;
        switch (target.kind) {
        case PT_SEL_HENCHMAN:
            ASSERT_MSG(target.value, "party remove: henchman without an agent");
            Ops().removeMember(target.value);
            break;
        case PT_SEL_HERO: {
            u32 owner = 0, agent = 0;
            // The selection names a hero by owner and agent, but the kick command takes a hero id,
            // so the agent is translated first.
            PtUnpackIds(target.value, &owner, &agent);
            ASSERT_MSG(owner && owner == Ops().ownPlayer() && agent, "party remove: not an own hero");
            const u32 hero = Ops().heroIdOfAgent(agent);
            ASSERT_MSG(hero, "party remove: hero without data");
            Ops().kickHero(hero);
            break;
        }
        case PT_SEL_OWN_REQUEST:
            ASSERT_MSG(target.value, "party remove: request without a party");
            Ops().withdrawRequest(target.value);
            break;
        case PT_SEL_PLAYER:
            ASSERT_MSG(target.value, "party remove: player without a number");
            Ops().kickPlayer(target.value);
            break;
        default: break;
        }
        // The command may have run handlers that closed the window, and the members must not be
        // touched then.
        if (!FrFrameIsValid(Frame()))
            return;
        // Clearing the target keeps a second click from sending the command twice, and the zero
        // flag makes Recompute hide the button until a new target arrives.
        target = PtSelection{0, 0, 0};
        Recompute();
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case PT_ACTION_MSG_TARGET:
            if (type == PT_ACTION_REMOVE && wparam) {
                // Copied by value, so the sender may pass a local. A null wparam leaves the old
                // target in place.
                target = *reinterpret_cast<const PtSelection*>(wparam);
                Recompute();
            }
            break;
        case 0x1000011F: Recompute0(); break;
        // Concerns both recomputing types. A button has one type, so at most one of the two calls
        // does any work.
        case 0x10000127:
            if (type == PT_ACTION_LEAVE)
                Recompute();
            Recompute0();
            break;
        // These events recompute the leave button alone; the remove button waits for its own
        // events or a new target.
        case 0x10000118:
        case 0x10000119:
        case 0x1000011B:
        case 0x1000011C:
        case 0x10000120:
        case 0x10000125:
            if (type == PT_ACTION_LEAVE)
                Recompute();
            break;
        // Repaints whichever type it is, without recomputing state.
        case 0x100001A3:
        case 0x100001A5: FrFrameInvalidateContent(Frame()); break;
        default: break;
        }
    }
    // Recompute for the remove type only; other types ignore the call.
    void Recompute0() {
        if (type == PT_ACTION_REMOVE)
            Recompute();
    }
};

// --- Mode panel and buttons ---------------------------------------------------------

Sheet g_modeSheet, g_modeGlow;

struct ModeBtn : CtlObject {
    u32 mode = 0;
    void OnCreate(FrParam wparam) {
        // Reduced to 0 or 1, since PtModeBtnCell compares it with the party's mode and uses it to
        // pick the cell group.
        mode = u32(*reinterpret_cast<const FrParam*>(wparam)) ? 1 : 0;
        SetTip(Frame(), mode ? PT_MODE_TEXT_ON : PT_MODE_TEXT_OFF);
        FrFrameSubscribe(Frame(), 0x10000127);
    }
    void OnPaintRequest(FrParam wparam) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The picture is worked out from the party at paint time and nothing is cached, so a
        // change shows once something invalidates the button: its own 0x10000127 event or the
        // panel's Refresh.
        const u32 cell = PtModeBtnCell(mode, Ops().partyMode(), Ops().isLeader() != 0, Ops().entryPending() != 0);
        AddCell(Frame(), p, g_modeSheet.list, cell, kLayerCell, p->frame);
        if (FrFrameIsHovered(Frame()))
            AddCell(Frame(), p, g_modeGlow.list, 0, kLayerGlow, p->frame);
    }
    // Acts on the press. The button does not change its own picture here, because the picture
    // follows the mode that Ops() reports.
    void OnMouseDown(FrParam wparam) {
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0)
            Ops().setMode(mode);
    }
    // The glow is part of the painted content, so entering and leaving both need a repaint.
    void OnHover(FrParam) { FrFrameInvalidateContent(Frame()); }
    void OnMeasure(FrParam wparam) { *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{24, 24}; }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        if (msg->id == 0x10000127)
            FrFrameInvalidateContent(Frame());
    }
};

// Two mode buttons and a text that names the current mode. The panel holds no state of its own and
// reads the mode from Ops() on each refresh.
struct ModePanel : CtlObject {
    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0, PT_MODE_BTN_1, PtModeBtnProc, 1, nullptr);
        // Creating a child can run code that destroys the panel, so the frame is checked before
        // each further step.
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0, PT_MODE_BTN_0, PtModeBtnProc, 0, nullptr);
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0, PT_MODE_TEXT, CtlTextProc, FrParam(TextEncodeId(PT_MODE_TEXT_OFF)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The text child was created with the "off" wording, so this call is needed to show the
        // actual mode from the start.
        Refresh();
        FrFrameSubscribe(frame, 0x10000117);
    }
    void Refresh() {
        const FrHandle frame = Frame();
        if (const FrHandle t = FrFrameGetChild(frame, PT_MODE_TEXT))
            CtlTextSetText(t, TextEncodeId(Ops().partyMode() ? PT_MODE_TEXT_ON : PT_MODE_TEXT_OFF));
        // Both buttons are repainted, because a mode change turns one into the current one and the
        // other back into a choice.
        for (u32 id : {PT_MODE_BTN_1, PT_MODE_BTN_0})
            if (const FrHandle b = FrFrameGetChild(frame, id))
                FrFrameInvalidateContent(b);
        // The two wordings may differ in width, so the panel is laid out again after the text is
        // set.
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }
    // One routine both measures and places, so the two can't drift apart; a null `measured` means
    // place. Each child takes its width from the left of `rect`, so the id order is the order on
    // screen: with 24 wide buttons and no margins, button 0 starts at 0, button 1 at 24 and the
    // text at 48.
    void Arrange(FrSize* measured, float width, float height) {
        FrRect rect{0, 0, width, height};
        constexpr u32 kRow = MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_WIDTH;  // 134
        for (u32 id : {PT_MODE_BTN_0, PT_MODE_BTN_1, PT_MODE_TEXT})
            if (const FrHandle c = FrFrameGetChild(Frame(), id)) {
                if (measured)
                    MarginsMeasure(c, kRow, &rect, measured, nullptr);
                else
                    MarginsPlace(c, kRow, &rect, nullptr);
            }
    }
    // Children go inside the client: a pushed panel has margins.
    void OnResized(FrParam wparam) {
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            Arrange(nullptr, r->clientWidth, r->clientHeight);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        // A practically unlimited space lets the children report their natural size.
        Arrange(&s, 1e6f, 1e6f);
        *m->wanted = s;
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        if (msg->id == PT_MODE_MSG_REFRESH || msg->id == 0x10000117)
            Refresh();
    }
};

// --- Invite button -------------------------------------------------------------------

Sheet g_inviteSheet, g_inviteGlow;

// Does no party work itself: a click is passed to the parent as PT_INVITE_NOTE_CLICK.
struct InviteBtn : CtlObject {
    u32 pressed = 0;
    void OnCreate(FrParam) { SetTip(Frame(), 68602); }
    void OnPaintRequest(FrParam wparam) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // What the cell function calls shown is the frame's enabled state; a disabled button gets
        // its own cell and no glow.
        const bool shown = FrFrameIsEnabled(Frame()) != 0;
        AddCell(Frame(), p, g_inviteSheet.list, PtInviteBtnCell(shown, pressed != 0), kLayerCell, p->frame);
        if (shown && FrFrameIsHovered(Frame()))
            AddCell(Frame(), p, g_inviteGlow.list, 0, kLayerGlow, p->frame);
    }
    void OnMouseDown(FrParam wparam) {
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button != 0)
            return;
        // Remembers the left press for OnMouseUp and switches the picture to the pressed cell.
        pressed = 1;
        FrFrameInvalidateContent(Frame());
    }
    void OnHover(FrParam) { FrFrameInvalidateContent(Frame()); }
    void OnMeasure(FrParam wparam) { *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{22, 22}; }
    void OnMouseUp(FrParam) {
        if (!pressed)
            return;
        // Cleared and repainted before the parent is told, because the parent's handler may close
        // the frame.
        pressed = 0;
        FrFrameInvalidateContent(Frame());
        FrFrameNotifyParent(Frame(), PT_INVITE_NOTE_CLICK, 0, 0);
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        // Lets other code raise the same click note without a mouse, leaving the pressed picture
        // alone.
        if (msg->id == PT_INVITE_MSG_CLICK)
            FrFrameNotifyParent(Frame(), PT_INVITE_NOTE_CLICK, 0, 0);
    }
};

// --- Ready icons -----------------------------------------------------------------------

Sheet g_readyMenu, g_readyInvite, g_readyGlow;

struct ReadyIcon : CtlObject {
    u32 kind = 0, tip = 0;
    void OnCreate(FrParam wparam) {
        // Packs two values: the low byte is the kind and the rest a tip's text id, 0 for no tip. A
        // word of 0x502 means kind 2 with text 5.
        const u32 word = u32(*reinterpret_cast<const FrParam*>(wparam));
        kind = word & 0xFF;
        if (word >> 8)
            ShowTip(word >> 8);
        FrFrameSubscribe(Frame(), PYCLI_EVENT_PLAYER_FLAG1);
    }
    void ShowTip(u32 id) {
        if (id == tip)
            return;
        tip = id;
        SetTip(Frame(), id);
    }
    void OnPaintRequest(FrParam wparam) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const FrHandle frame = Frame();
        // The own ready flag matters to the button kind alone; the other kinds pass false and keep
        // the tip from their creation word.
        const bool ready = kind == PT_READY_BUTTON && Ops().ownReady() != 0;
        // The tip is brought up to date while painting, since the ready state is read here.
        // ShowTip ignores an unchanged id, so repaints cost nothing extra.
        if (kind == PT_READY_BUTTON)
            ShowTip(ready ? PT_READY_TIP_READY : PT_READY_TIP_NOT_READY);
        const PtReadyCell c = PtReadyIconCell(kind, 0, FrFrameIsEnabled(frame) != 0, ready);
        // Indexed by PtReadyCell::sheet, so the order must follow the sheet constants.
        // PT_READY_NONE and above draw no picture.
        const Sheet* sheets[] = {&g_readyMenu, &g_readyInvite, &g_readyGlow};
        if (c.sheet < PT_READY_NONE)
            AddCell(frame, p, sheets[c.sheet]->list, c.cell, kLayerCell, p->frame);
        if (FrFrameIsHovered(frame) && FrFrameIsEnabled(frame))
            AddCell(frame, p, g_readyGlow.list, 0, kLayerGlow, p->frame);
    }
    void OnMeasure(FrParam wparam) { *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{23, 23}; }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        if (msg->id == PYCLI_EVENT_PLAYER_FLAG1) {
            const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
            const auto* player = e ? static_cast<const PyCliPlayerEntry*>(e->entry) : nullptr;
            // The event arrives for other players and parties too; just the own player in party 0
            // can change this picture.
            if (e && e->party == 0 && player && player->player == Ops().ownPlayer())
                FrFrameInvalidateContent(Frame());
        } else if (msg->id == UI_DROPENTRY_ICON_LIT || msg->id == FR_MSG_HOVER) {
            FrFrameInvalidateContent(Frame());
        }
    }
};

// --- Join panel --------------------------------------------------------------------------

FrMsgProc g_joinRoster = nullptr;

// Lists join requests in a scrolled roster, with accept and decline buttons for the leader. The
// roster owns the selection, and the panel asks for it whenever it is needed instead of keeping a
// copy.
struct Join : CtlObject {
    // Starts as neither 0 nor 1, so the first Refresh sees a change and queues a layout.
    u32 enabled = ~0u;
    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0x8301, PT_JOIN_ACCEPT, UiCtlBtnProc, FrParam(TextEncodeId(PT_JOIN_ACCEPT_TEXT)), nullptr);
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0x8301, PT_JOIN_DECLINE, UiCtlBtnProc, FrParam(TextEncodeId(PT_JOIN_DECLINE_TEXT)),
                          nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The roster procedure is read at creation, so PtJoinSetRosterProc affects panels created
        // later.
        const CtlViewContent content{PT_ROSTER_REQUEST_MODE, g_joinRoster ? g_joinRoster : PtRosterProc, 0};
        FrFrameCreate(frame, 0x8200, PT_JOIN_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        Refresh();
        FrFrameSubscribe(frame, PYCLI_EVENT_LEADER);
    }
    // The view passes class messages on to the roster.
    FrHandle Roster() const { return FrFrameGetChild(Frame(), PT_JOIN_VIEW); }
    // The party id of the selected request, or 0 when the view is missing or the roster reports no
    // selection. A selection of another kind is a programming error and asserts.
    u32 Selected() const {
        const FrHandle roster = Roster();
        PtSelection s{0, 0, 0};
        if (!roster || !FrFrameSend(roster, PT_ROSTER_MSG_SELECTION, FrParam(&s), 0))
            return 0;
        ASSERT_MSG(s.kind == PT_SEL_JOIN_REQUEST && s.value, "join panel: a selection that is no join request");
        return s.value;
    }
    void Refresh() {
        const FrHandle frame = Frame();
        const u32 leader = Ops().isLeader() ? 1 : 0;
        // The buttons show for a leader with a request selected, but are enabled by leadership
        // alone: a leader with no selection has them hidden and enabled. The roster is not asked
        // when the player is no leader.
        const u32 shown = leader && Selected() ? 1 : 0;
        for (u32 id : {PT_JOIN_ACCEPT, PT_JOIN_DECLINE})
            if (const FrHandle b = FrFrameGetChild(frame, id)) {
                FrFrameShow(b, shown);
                FrFrameEnable(b, leader);
            }
        // A layout is queued when leadership changes, not on each new selection.
        if (leader != enabled && FrFrameIsValid(frame)) {
            enabled = leader;
            FrFrameQueueLayout(frame);
        }
    }
    // Takes the buttons away once a request is answered; the next Refresh with a selection brings
    // them back.
    void HideButtons() {
        for (u32 id : {PT_JOIN_ACCEPT, PT_JOIN_DECLINE})
            if (const FrHandle b = FrFrameGetChild(Frame(), id))
                FrFrameShow(b, 0);
    }
    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if ((n->senderId == PT_JOIN_ACCEPT || n->senderId == PT_JOIN_DECLINE) && n->code == CTL_BTN_CLICKED) {
            // Selection and leadership are read afresh, as either may have changed since the
            // buttons were shown.
            const u32 party = Selected();
            if (!party || !Ops().isLeader())
                return;
            if (n->senderId == PT_JOIN_ACCEPT)
                Ops().acceptRequest(party);
            else
                Ops().declineRequest(party);
            // Answering a request may already have closed the panel.
            if (FrFrameIsValid(Frame()))
                HideButtons();
        } else if (n->senderId == PT_JOIN_VIEW) {
            // The view's code 6 is handed up to the parent with its first value; code 7 makes the
            // panel look at the selection again.
            if (n->code == 6)
                FrFrameNotifyParent(Frame(), 6, n->first, 0);
            else if (n->code == 7)
                Refresh();
        }
    }
    // Works from the bottom up: decline lowest, accept above it, and the roster view in what
    // remains. As in ModePanel, a null `measured` means place.
    void Arrange(FrSize* measured, float width, float height) {
        FrRect rect{0, 0, width, height};
        constexpr u32 kButton = MARGINS_BOTTOM | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT;  // 259
        for (u32 id : {PT_JOIN_DECLINE, PT_JOIN_ACCEPT})
            if (const FrHandle b = FrFrameGetChild(Frame(), id)) {
                FrSize want{0, 0};
                FrFrameMeasure(&want, b, FrSize{0, 0});
                // Keeps both buttons at least 100 wide, whatever their labels.
                MarginsSizeSpec spec{MARGINS_WIDTH_MIN, 100, 0, 0, 0, 0, 0};
                if (measured)
                    MarginsMeasure(b, kButton, &rect, measured, &spec);
                else
                    MarginsPlace(b, kButton, &rect, &spec);
            }
        if (const FrHandle v = FrFrameGetChild(Frame(), PT_JOIN_VIEW)) {
            // Measuring takes the view's own height, because filling would claim the nearly
            // endless height that OnMeasure offers. Placing has a real height and fills it.
            if (measured)
                MarginsMeasure(v, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect, measured,
                               nullptr);  // 289
            else
                MarginsPlace(v, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rect, nullptr);  // 96
        }
    }
    // Children go inside the client: a pushed panel has margins.
    void OnResized(FrParam wparam) {
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            Arrange(nullptr, r->clientWidth, r->clientHeight);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        // The offered width is kept, while the height is left open so the content decides it.
        Arrange(&s, m->offeredWidth, 1e6f);
        *m->wanted = s;
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        if (msg->id == PYCLI_EVENT_LEADER)
            Refresh();
    }
};

// --- Assist button -----------------------------------------------------------------------

Sheet g_assistSheet;

struct Assist : CtlObject {
    // Bit 0 is active, bit 1 is mirrored. Both are changed by the PT_ASSIST_MSG_SET_ messages and
    // read when painting.
    u32 state = 0;
    static void OnClassQuery(FrClassQuery* q) { q->base = CtlBtnProc; }
    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        // Passed by address; being static, it stays valid after the send returns.
        static const float kPeriod = 0.5f;
        FrFrameSend(frame, CTL_BTN_MSG_FLASH, FrParam(&kPeriod), 0);
        if (FrFrameIsValid(frame))
            Relabel();
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, FR_MSG_KEY_BINDINGS);
    }
    // Shows the key bound to the assist action, or text 1 when none is. Whether the label is
    // really drawn is decided later by PtAssistLabelDrawn.
    void Relabel() {
        const TextWord* key = Ops().actionKey(PT_ASSIST_ACTION);
        CtlBtnSetText(Frame(), key ? key : TextEncodeId(1));
    }
};

// --- Commander button -------------------------------------------------------------------

Sheet g_commanderSheet, g_commanderGlow;

struct Commander : CtlObject {
    // Keeps the upper style bits and replaces the lower 16 with the check style, so the base
    // button holds the checked state and this type needs no fields.
    static void OnClassQuery(FrClassQuery* q) {
        *q->style = (*q->style & ~0xFFFFu) | CTL_BTN_CHECK;
        q->base = CtlBtnProc;
    }
};

}  // namespace

const PtPartyOps* PtPartyDefaultOps() {
    return &kPartyDefaults;
}
// The table is kept by pointer, not copied, so it must outlive its use. Existing buttons call the
// new one from then on but are not repainted here.
void PtPartySetOps(const PtPartyOps* ops) {
    g_partyN = ops ? ops : &kPartyDefaults;
}
// Refers to the table in force now; a reference kept across PtPartySetOps would go on using the
// old one.
const PtPartyOps& PtPartyN() {
    return Ops();
}

u32 PtActionBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_MOUSE_DOWN:
        // Only noted here; the press still goes on to the base button.
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0)
            CtlInstanceGet<Action>(msg)->pressed = 1;
        return CtlPassOn(msg, wparam, lparam);
    case FR_MSG_MOUSE_UP: {
        Action* a = CtlInstanceGet<Action>(msg);
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // A click needs a press on this button, a left release and the pointer still over it:
        // press, drag off and release gives none. It is worked out before the message is passed
        // on, since `a` may be gone afterwards.
        const bool click = a->pressed && m->button == 0 && m->over;
        a->pressed = 0;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The instance is fetched again rather than reusing `a`, after checking that the base's
        // handling left the frame alive.
        if (click && FrFrameIsValid(msg->frame))
            CtlInstanceGet<Action>(msg)->Click();
        return r;
    }
    case PT_ACTION_MSG_CLICK:
        CtlInstanceGet<Action>(msg)->Click();
        return 0;
    case PT_ACTION_MSG_TIP:
        *reinterpret_cast<u32*>(wparam) = CtlInstanceGet<Action>(msg)->tip;
        return 0;
    default: break;
    }
    return CtlInstanceProc<Action>(msg, wparam, lparam);
}

u32 PtActionBtnTip(FrHandle button) {
    // Preset, so a frame that does not answer the message reads as having no tip.
    u32 tip = PT_TIP_NONE;
    FrFrameSend(button, PT_ACTION_MSG_TIP, FrParam(&tip), 0);
    return tip;
}

// Cells 0 to 2 belong to mode 0 and 3 to 5 to mode 1. Within a group, 0 is a mode that can be
// chosen, 1 the current one, 2 one that can't be chosen now. Button 1 with mode 0 current and an
// entry pending gives 2 + 3 = 5; button 0 in the same party gives 1.
u32 PtModeBtnCell(u32 mode, u32 currentMode, bool leader, bool entryPending) {
    u32 state = 1;
    if (currentMode != mode)
        state = leader && !entryPending ? 0 : 2;
    return mode ? state + 3 : state;
}

u32 PtModePanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<ModePanel>(msg, wparam, lparam);
}

u32 PtModeBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    // The pictures belong to the class, not to one button, so they are loaded once here and no
    // instance is involved.
    case FR_MSG_CLASS_REGISTER:
        // The six images are the cells 0 to 5 that PtModeBtnCell returns.
        Load(&g_modeSheet, 293027, 22, 128, 64, 6);
        Load(&g_modeGlow, kGlowFile, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        Release(&g_modeSheet);
        Release(&g_modeGlow);
        return 0;
    default: break;
    }
    return CtlInstanceProc<ModeBtn>(msg, wparam, lparam);
}

// Disabled wins over pressed, so a button disabled in mid-press shows cell 8.
u32 PtInviteBtnCell(bool shown, bool pressed) {
    return !shown ? 8 : pressed ? 7 : 6;
}

u32 PtInviteBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        Load(&g_inviteSheet, 301079, 22, 256, 64, 21);
        Load(&g_inviteGlow, kGlowFile, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        Release(&g_inviteSheet);
        Release(&g_inviteGlow);
        return 0;
    default: break;
    }
    return CtlInstanceProc<InviteBtn>(msg, wparam, lparam);
}

// Picks sheet and cell without touching any frame. For the button kind and kind 5, state 0 follows
// `ready`, while states 1 and 2 force cell 19 or 20. The menu items have a picture in state 0
// alone: cell 0 when not shown, otherwise 2 for ready and 1 for not ready.
PtReadyCell PtReadyIconCell(u32 kind, u32 state, bool shown, bool ready) {
    switch (kind) {
    case PT_READY_GLOW: return {PT_READY_SHEET_GLOW, 0};
    case PT_READY_BUTTON:
    case 5:
        ASSERT_MSG(state <= 2, "ready icon: no such state");
        if (state == 0)
            return {PT_READY_SHEET_INVITE, ready ? 19u : 20u};
        return {PT_READY_SHEET_INVITE, state == 1 ? 19u : 20u};
    case PT_READY_ITEM_READY:
    case PT_READY_ITEM_NOT_READY:
        if (state)
            return {PT_READY_NONE, 0};
        if (!shown)
            return {PT_READY_SHEET_MENU, 0};
        return {PT_READY_SHEET_MENU, kind == PT_READY_ITEM_READY ? 2u : 1u};
    default: return {PT_READY_NONE, 0};
    }
}

u32 PtReadyIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        Load(&g_readyMenu, 293022, 24, 64, 64, 3);
        // Same picture file as the invite button, but a separate list, so each class can release
        // its own without affecting the other.
        Load(&g_readyInvite, 301079, 22, 256, 64, 21);
        Load(&g_readyGlow, kGlowFile, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        Release(&g_readyMenu);
        Release(&g_readyInvite);
        Release(&g_readyGlow);
        return 0;
    default: break;
    }
    return CtlInstanceProc<ReadyIcon>(msg, wparam, lparam);
}

// Builds the ready button on top of the ready icon: the icon paints and follows the ready flag,
// and this layer adds the drop menu's handling.
u32 PtReadyButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = PtReadyIconProc;
        // Just the kind, with no tip bits above it; the icon sets the tip when it paints.
        reinterpret_cast<FrClassQuery*>(wparam)->baseParam = FrParam(PT_READY_BUTTON);
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        // This class has no pictures of its own. The messages end here so that the icon's sheets
        // are not loaded or released a second time.
        return 0;
    default:
        break;
    }
    // The icon's object holds the base's word; the open state takes this one.
    u32 result = 0;
    // The drop menu helper looks at each message first. When it takes one, its result is final and
    // the icon does not see the message.
    if (UiDropMenuButtonMessage(msg, wparam, lparam, &result))
        return result;
    return CtlPassOn(msg, wparam, lparam);
}

u32 PtJoinPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Join>(msg, wparam, lparam);
}

// Null goes back to PtRosterProc.
void PtJoinSetRosterProc(FrMsgProc proc) {
    g_joinRoster = proc;
}

// Only labels of one or two characters are drawn: "T" and "F1" are, "F10" and an empty label are
// not. Counting stops at 3, so a long name is not walked to its end.
bool PtAssistLabelDrawn(bool active, const char16_t* label) {
    if (!active || !label)
        return false;
    u32 n = 0;
    while (label[n] && n < 3)
        ++n;
    return n == 1 || n == 2;
}

// Both bits in one value: 3 for an active, mirrored button, and 0 when the frame does not answer.
u32 PtAssistBtnState(FrHandle button) {
    u32 state = 0;
    FrFrameSend(button, PT_ASSIST_MSG_STATE, FrParam(&state), 0);
    return state;
}

u32 PtAssistBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        Load(&g_assistSheet, 93156, 32, 64, 32, 4, 16);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        Release(&g_assistSheet);
        return 0;
    case FR_MSG_PAINT:
        // A paint message whose word is 0 ends here and does not reach the base button; others go
        // on.
        if (*reinterpret_cast<const u32*>(wparam) == 0)
            return 0;
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        const Assist* a = CtlInstanceGet<Assist>(msg);
        FrRect r = p->frame;
        if (FrFrameIsHovered(frame)) {
            // A hovered button is drawn a tenth larger on each side. At 32 x 16 that adds 3.2 and
            // 1.6 per side, giving 38.4 x 19.2, while the frame keeps its size.
            const float dx = (r.right - r.left) / 10, dy = (r.top - r.bottom) / 10;
            r = FrRect{r.left - dx, r.bottom - dy, r.right + dx, r.top + dy};
        }
        // The sheet orders its cells with active as the higher bit, the reverse of `state`: active
        // alone (state 1) is cell 2, mirrored alone (state 2) is cell 1, both are cell 3.
        AddCell(frame, p, g_assistSheet.list, 2 * (a->state & 1) + (a->state >> 1 & 1), kLayerCell, r);
        break;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        const Assist* a = CtlInstanceGet<Assist>(msg);
        const auto* r = reinterpret_cast<const CtlBtnLabelRecord*>(wparam);
        // Returning without passing the message on keeps the base from drawing the label its own
        // way, here and after the text is added below.
        if (!r || !PtAssistLabelDrawn(a->state & 1, r->text))
            return 0;
        CtlBtnLabelRecord moved = *r;
        // The label sits on the left part of the 32 wide button, or on the right part when
        // mirrored.
        moved.rect = (a->state & 2) ? FrRect{12, 0, 32, 13} : FrRect{0, 0, 18, 13};
        moved.layoutFlags = 6;
        // A negative length means the text is measured here.
        FrFrameAddText(frame, moved.text, u32(moved.length < 0 ? CtlStrLen(moved.text) : moved.length), &moved.rect,
                       moved.layoutFlags, -1, moved.textFlags, UI_COLOUR_NORMAL, moved.output, moved.models,
                       UI_LAYER_TEXT);
        return 0;
    }
    case PT_ASSIST_MSG_MIRRORED:
        *reinterpret_cast<u32*>(wparam) = CtlInstanceGet<Assist>(msg)->state >> 1 & 1;
        return 0;
    case PT_ASSIST_MSG_STATE:
        *reinterpret_cast<u32*>(wparam) = CtlInstanceGet<Assist>(msg)->state;
        return 0;
    case PT_ASSIST_MSG_SET_MIRRORED:
    case PT_ASSIST_MSG_SET_ACTIVE: {
        Assist* a = CtlInstanceGet<Assist>(msg);
        const u32 bit = msg->id == PT_ASSIST_MSG_SET_ACTIVE ? 1u : 2u;
        // A non-zero wparam sets the bit and zero clears it, leaving the other alone: clearing
        // active in state 3 leaves 2.
        a->state = wparam ? (a->state | bit) : (a->state & ~bit);
        FrFrameInvalidateContent(frame);
        return 0;
    }
    case FR_MSG_KEY_BINDINGS: {
        // The message takes its usual way first; the label is renewed afterwards if the frame
        // still exists.
        const u32 r = CtlInstanceProc<Assist>(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            CtlInstanceGet<Assist>(msg)->Relabel();
        return r;
    }
    case FR_MSG_HOVER:
        if (wparam)
            FrFrameActivate(frame);
        // The enlarged picture depends on hovering, so it must be redrawn on entering and on
        // leaving.
        FrFrameInvalidateContent(frame);
        break;
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{32, 16};
        // The size is fixed by the picture, so the base does not get to measure the label.
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    default: break;
    }
    return CtlInstanceProc<Assist>(msg, wparam, lparam);
}

// Disabled wins over hovered, so a disabled button's label does not light up.
u32 PtCommanderLabelColour(bool hovered, bool shown) {
    if (!shown)
        return 0xFFA0A0A0u;
    return hovered ? 0xFFFFFF00u : 0xFFFFFFFFu;
}

u32 PtCommanderBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        Load(&g_commanderSheet, 229442, 20, 64, 32, 2);
        Load(&g_commanderGlow, kCommanderGlowFile, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        Release(&g_commanderSheet);
        Release(&g_commanderGlow);
        return 0;
    case FR_MSG_PAINT:
        // As for the assist button, a paint word of 0 does not reach the base.
        if (*reinterpret_cast<const u32*>(wparam) == 0)
            return 0;
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The base button keeps the checked state, and the two images follow it.
        AddCell(frame, p, g_commanderSheet.list, CtlBtnIsChecked(frame) ? 1 : 0, kLayerCell, p->frame);
        if (FrFrameIsHovered(frame))
            AddCell(frame, p, g_commanderGlow.list, 0, 2, p->frame);
        break;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        const auto* r = reinterpret_cast<const CtlBtnLabelRecord*>(wparam);
        if (!r)
            return 0;
        FrRect rect = r->rect;
        // Top is the larger value in these rectangles, so taking 1 from both edges moves the label
        // down by one without changing its height.
        rect.bottom -= 1;
        rect.top -= 1;
        FrFrameAddText(frame, r->text, u32(r->length < 0 ? CtlStrLen(r->text) : r->length), &rect, 5, -1,
                       r->textFlags, PtCommanderLabelColour(FrFrameIsHovered(frame) != 0, FrFrameIsEnabled(frame) != 0),
                       r->output, r->models, UI_LAYER_TEXT);
        return 0;
    }
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{20, 20};
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    // Both the glow and the label colour depend on hovering.
    case FR_MSG_HOVER: FrFrameInvalidateContent(frame); break;
    default: break;
    }
    return CtlInstanceProc<Commander>(msg, wparam, lparam);
}
