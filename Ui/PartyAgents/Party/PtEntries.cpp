// The party list entries and the add-hero list.
#include "Ui/PartyAgents/Party/PtEntries.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Text/ConstWorld.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/Game/GmHeroCommander.h"
#include "Ui/PartyAgents/Agents/GmCommander.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace {

// The party accessors in the table below go through this check, so a query made while no party
// context exists answers 0 or null instead of reaching into the party client.
bool EntryHasParty() {
    return PyCliGetContext() != nullptr;
}
bool EntryHasChars() {
    return ChCliGetContext() != nullptr;
}

// The initialisers are positional, so their order must follow the fields of PtEntryOps exactly; a
// lambda inserted in the wrong place can still compile when the signatures match. None of the
// lambdas captures anything, which is what lets them convert to plain function pointers. The
// entries read their data through E(), so swapping the table redirects all of those reads at once.
const PtEntryOps kEntryDefaults = {
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    [] { return PtCurrentMapRules().flags; },
    [](u32 party) { return EntryHasParty() ? PyCliGetHeroCount(party) : 0u; },
    [](u32 party, u32 i) { return EntryHasParty() ? PyCliGetHero(party, i) : nullptr; },
    [](u32 party) { return EntryHasParty() ? PyCliGetPartyPlayerCount(party) : 0u; },
    [](u32 party, u32 i) { return EntryHasParty() ? PyCliGetPartyPlayer(party, i) : nullptr; },
    [](u32 party) { return EntryHasParty() ? PyCliGetHenchmanCount(party) : 0u; },
    [](u32 party, u32 i) { return EntryHasParty() ? PyCliGetHenchman(party, i) : nullptr; },
    [](u32* cursor) { return EntryHasChars() ? ChCliHeroDataNext(cursor) : nullptr; },
    [] { return EntryHasChars() ? ChCliGetHeroAgentCount() : 0u; },
    // The character client keeps no hero-slot value yet: the party's own limit.
    [] { return PT_HERO_SLOTS; },
    PtPartySize,
    PtMapMaxPartySize,
    [](u32 player) { return GmAgentN().playerAgent(player); },
    [](u32 agent) { return agent ? AvGetCharPlayerNumber(agent) : 0u; },
    [](u32 player) { return EntryHasChars() ? ChCliGetPlayerName(player) : nullptr; },
    [](u32 agent) { return GmAgentN().agentName(agent); },
    [](u32 agent) { return GmAgentProfessionText(agent, true); },
    [](u32 agent) {
        // The answer is a one-based position in the character client's pet list: the third record
        // gives 3. Zero therefore stays free to mean that the agent is no pet, and
        // TeamAgent::Refresh relies on that.
        if (!EntryHasChars() || !agent)
            return 0u;
        u32 cursor = 0, position = 0;
        PetInfo info{};
        while (ChCliPetNext(&cursor, &info)) {
            ++position;
            if (info.pet == agent)
                return position;
        }
        return 0u;
    },
    [](u32 party) { return EntryHasParty() ? PyCliGetMinionCount(party) : 0u; },
    [](u32 party, u32 i) { return EntryHasParty() ? PyCliGetMinion(party, i) : nullptr; },
    [](u32 agent) {
        const ChCliCharRecord* r = EntryHasChars() ? ChCliGetAgentCharRecord(agent) : nullptr;
        return r ? r->flags : 0u;
    },
    [](bool incoming, u32* out, u32 max) {
        if (!EntryHasParty())
            return 0u;
        // The parties are gathered in a local array first, then their indexes are copied out. No
        // more than max values are written, and the return value is the number written rather than
        // the number of parties that exist.
        TArray<const PartyClient::Party*> parties;
        if (incoming)
            PyCliCollectIncoming(&parties);
        else
            PyCliCollectOutgoing(&parties);
        u32 n = 0;
        for (u32 i = 0; i < parties.Count() && n < max; ++i)
            out[n++] = parties[i]->index;
        return n;
    },
};
// This is never null: it starts at the defaults, and PtEntrySetOps turns a null argument back into
// them. E() can therefore dereference it without a check.
const PtEntryOps* g_entryN = &kEntryDefaults;
const PtEntryOps& E() {
    return *g_entryN;
}
const PtPartyOps& P() {
    return PtPartyN();
}

// UpdateAddHero tests this bit in the current map's rule flags; when it is set, the own player's
// entry shows no add-hero list.
constexpr u32 kMapNoAddHero = 1u << 26;
constexpr u32 kEntryStatusStyle = 0x300;

// Callers often arrive here after sends, creations or destructions whose handlers may have torn
// the frame down, so the handle is checked before a layout is queued.
void Relayout(FrHandle frame) {
    if (FrFrameIsValid(frame))
        FrFrameQueueLayout(frame);
}

// The entries here create their status bars through this helper, so the bars share PtEntryBarProc
// and with it the same height correction. The id is what the entry later uses to find the bar and
// to recognise its notifications.
FrHandle MakeBar(FrHandle parent, u32 style, u32 id) {
    return FrFrameCreate(parent, style, id, PtEntryBarProc, 0, nullptr);
}

// The selection lives on this stack frame and is passed by address. A parent may read it during
// the notification but has to copy the fields it wants to keep.
void Notify(FrHandle frame, u32 kind, u32 flag, u32 value) {
    const PtSelection s{kind, flag, value};
    FrFrameNotifyParent(frame, PT_ENTRY_NOTE_SELECT, FrParam(&s), 0);
}

// The screen's middle and the frame's centre in screen units.
bool CentreRightOfMiddle(FrHandle frame, bool* exactlyMiddle) {
    FrSize size{0, 0};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    FrPoint centre{0, 0};
    FrFramePointToFrame(&centre, frame, FrPoint{size.width / 2, size.height / 2}, 0);
    FrHandle root = frame;
    // The walk ends at the frame without a parent, and that root's width stands in for the width
    // of the screen.
    while (const FrHandle up = FrFrameGetParent(root))
        root = up;
    FrSize screen{0, 0};
    FrFrameGetGeometry(root, nullptr, &screen, nullptr, nullptr);
    if (exactlyMiddle)
        *exactlyMiddle = centre.x == screen.width / 2;
    // The comparison is strict, so the exact middle counts as not right of it. On a root 800 wide,
    // a centre at 400 returns false and sets exactlyMiddle, while 401 returns true.
    return centre.x > screen.width / 2;
}

// --- Hero entry --------------------------------------------------------------------------

struct Hero : CtlObject {
    // The values here are only placeholders until OnCreate copies the record. Afterwards party,
    // agent, hero and owner stay fixed for the life of the entry.
    u32 party = 0, agent = 0, hero = 38, owner = 0;
    // Zero-based position among the owner's heroes, or -1 until the player entry sends
    // PT_HERO_MSG_SLOT. PtHeroProc hands it out on a query.
    i32 slot = -1;

    // The parameter is reached through two pointers: wparam points at the creation parameter,
    // which in turn holds the address of a PtEntryParam. Player::AddHero keeps that block on its
    // stack, so whatever the entry needs later is copied here. The commander button and its
    // subscriptions follow the bar, and exist only for the own player's heroes.
    void OnCreate(FrParam wparam) {
        const auto* p = reinterpret_cast<const PtEntryParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p && p->entry, "hero entry without its record");
        const auto* e = static_cast<const PyCliHeroEntry*>(p->entry);
        party = p->party;
        agent = e->agent;
        hero = e->heroId;
        owner = e->owner;
        const FrHandle frame = Frame();
        u32 style = PtAgentStatusStyle(frame);
        if (E().instanceType() == 0)
            style &= ~0x10000u;
        const FrHandle bar = MakeBar(frame, style | kEntryStatusStyle, PT_HERO_BAR);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, GM_AGENT_MSG_SET_AGENT, agent, 0);
        // Without the test for a zero owner, a hero with no owner would match an own player number
        // that is still 0 and would get a commander button.
        if (!FrFrameIsValid(frame) || owner != P().ownPlayer() || !owner)
            return;
        const FrHandle button =
            FrFrameCreate(frame, kEntryStatusStyle, PT_HERO_COMMANDER, PtCommanderBtnProc, FrParam(TextEncodeId(4)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The broadcast lets an already open commander window report itself by writing to open. If
        // nobody answers, the value stays 0 and the button starts unchecked.
        u32 open = 0;
        const u32 words[1] = {agent};
        FrMsgBroadcast(GM_COMMANDER_EVENT_ASK, FrParam(words), FrParam(&open));
        if (FrFrameIsValid(button))
            FrFrameSend(button, CTL_BTN_MSG_SET_CHECKED, open ? 1 : 0, 0);
        // Handlers of the broadcast and of the send run in between, so the frame is tested again
        // before it is subscribed.
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, GM_COMMANDER_EVENT_AGENT);
        FrFrameSubscribe(frame, GM_COMMANDER_EVENT_CLOSED);
    }
    u32 Packed() const { return PtCanPackIds(owner, agent) ? PtPackIds(owner, agent) : 0; }
    void OnChildNotify(FrParam wparam) {
        // A toggle of the commander button is broadcast with the hero id, whereas the events that
        // come back, handled in OnMessage, are matched by agent id. The two numbers are not
        // interchangeable. A click on the bar becomes a selection that travels up through the
        // player entry.
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == PT_HERO_COMMANDER) {
            if (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED) {
                const u32 words[1] = {hero};
                FrMsgBroadcast(n->code == CTL_BTN_CHECKED ? 0x10000196 : 0x10000195, FrParam(words), 0);
            }
        } else if (n->senderId == PT_HERO_BAR && n->code == GM_AGENT_CLICKED) {
            // A hero selection carries owner and agent packed into a single u32. Ids that do not
            // fit cannot be expressed that way, so the click is logged and dropped rather than
            // sent as some other hero.
            if (!PtCanPackIds(owner, agent)) {
                LogPrintfA(2, "PtEntries: hero %u of player %u cannot be selected", agent, owner);
                return;
            }
            Notify(Frame(), PT_SEL_HERO, u32(n->first), PtPackIds(owner, agent));
        }
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        const FrHandle frame = Frame();
        switch (msg->id) {
        case PT_HERO_MSG_SLOT:
            // The slot is stored even when there is no button to label, since queries still ask
            // for it. The label counts from one: slot 0 shows 1, slot 2 shows 3.
            slot = i32(wparam);
            if (const FrHandle b = FrFrameGetChild(frame, PT_HERO_COMMANDER))
                CtlBtnSetText(b, TextEncodeIdArgs(4, {TextArgNum(1, u32(slot) + 1)}));
            break;
        case PT_ENTRY_MSG_SELECT: {
            const auto* s = reinterpret_cast<const PtSelection*>(wparam);
            u32 o = 0, a = 0;
            if (s && s->kind == PT_SEL_HERO) {
                PtUnpackIds(s->value, &o, &a);
                // Owner and agent must both match. The flag is passed on as it is, so the same
                // path both marks the bar and clears its mark.
                if (o == owner && a == agent)
                    if (const FrHandle bar = FrFrameGetChild(frame, PT_HERO_BAR))
                        FrFrameSend(bar, GM_AGENT_MSG_SELECTED, s->flag, 0);
            }
            break;
        }
        case GM_COMMANDER_EVENT_AGENT:
        case GM_COMMANDER_EVENT_CLOSED:
            // The events reach the subscribed hero entries alike, so each one compares the first
            // word with its own agent. Setting the state from the event keeps the button in step
            // when the commander is opened or closed elsewhere.
            if (wparam && *reinterpret_cast<const u32*>(wparam) == agent)
                if (const FrHandle b = FrFrameGetChild(frame, PT_HERO_COMMANDER))
                    FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, msg->id == GM_COMMANDER_EVENT_AGENT ? 1 : 0, 0);
            break;
        default: break;
        }
    }
    // One routine serves measuring and placing, so the two cannot drift apart: with measured set
    // it sums up the wanted size, with null it positions the children. The rectangle shrinks from
    // the left as the parts are taken off it.
    void Arrange(FrSize* measured, float width, float height) {
        FrRect rect{0, 0, width, height};
        if (const FrHandle b = FrFrameGetChild(Frame(), PT_HERO_COMMANDER)) {
            constexpr u32 kLeft = MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_WIDTH;  // 134
            if (measured)
                MarginsMeasure(b, kLeft, &rect, measured, nullptr);
            else
                MarginsPlace(b, kLeft, &rect, nullptr);
        } else if (measured) {
            // A hero without a button still gives up 20 units, the width of a commander button, so
            // its bar lines up with those that have one. In an entry 200 wide the bar starts at 20
            // + 2 = 22 and has 178 left.
            MarginsInsetRectSum(MARGINS_LEFT, &rect, 20, measured);
        } else {
            MarginsInsetRect(MARGINS_LEFT, &rect, 20);
        }
        if (measured)
            MarginsInsetRectSum(MARGINS_LEFT, &rect, 2, measured);
        else
            MarginsInsetRect(MARGINS_LEFT, &rect, 2);
        if (const FrHandle bar = FrFrameGetChild(Frame(), PT_HERO_BAR)) {
            if (measured)
                MarginsMeasure(bar, MARGINS_CENTER | MARGINS_FILL_WIDTH, &rect, measured, nullptr);  // 34
            else
                MarginsPlace(bar, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rect, nullptr);  // 96
        }
    }
    void OnResized(FrParam) {
        FrSize s{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
        Arrange(nullptr, s.width, s.height);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        // The height of 1e6 acts as no limit, so the result depends on the offered width and on
        // what the children ask for.
        Arrange(&s, m->offeredWidth, 1e6f);
        *m->wanted = s;
    }
};

// --- Henchman entry ------------------------------------------------------------------------

struct Henchman : CtlObject {
    // Set once in OnCreate and never zero after it; both the click notification and the selection
    // match depend on it.
    u32 agent = 0;
    void OnCreate(FrParam wparam) {
        const auto* p = reinterpret_cast<const PtEntryParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p && p->entry, "henchman entry without its record");
        agent = static_cast<const PyCliHenchmanEntry*>(p->entry)->agent;
        ASSERT_MSG(agent, "henchman entry without an agent");
        const FrHandle frame = Frame();
        // The bar starts with the visibility the entry has at this moment. OnShow carries later
        // changes over to it.
        const u32 hidden = FrFrameIsShown(frame) ? 0u : u32(FR_STYLE_HIDDEN);
        const FrHandle bar = MakeBar(frame, PtAgentStatusStyle(frame) | kEntryStatusStyle | hidden, 0);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, GM_AGENT_MSG_SET_AGENT, agent, 0);
    }
    // A hidden entry takes no pointer; its bar hides with it.
    void OnShow(FrParam wparam) {
        // The same mask, 17, is given in one argument when shown and in the other when hidden, so
        // showing the entry again undoes exactly what hiding it did.
        FrFrameSetMouseMask(Frame(), wparam ? 17 : 0, wparam ? 0 : 17);
        if (const FrHandle bar = FrFrameGetChild(Frame(), 0))
            FrFrameShow(bar, wparam ? 1 : 0);
    }
    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == 0 && n->code == GM_AGENT_CLICKED)
            Notify(Frame(), PT_SEL_HENCHMAN, u32(n->first), agent);
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        if (msg->id != PT_ENTRY_MSG_SELECT || !wparam)
            return;
        const auto* s = reinterpret_cast<const PtSelection*>(wparam);
        if (s->kind == PT_SEL_HENCHMAN && s->value == agent)
            if (const FrHandle bar = FrFrameGetChild(Frame(), 0))
                FrFrameSend(bar, GM_AGENT_MSG_SELECTED, s->flag, 0);
    }
    void OnResized(FrParam) {
        FrSize s{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
        FrRect rect{0, 0, s.width, s.height};
        // The bar takes the full width but only its own measured height at the top, and the rest
        // of the entry stays empty.
        if (const FrHandle bar = FrFrameGetChild(Frame(), 0))
            MarginsPlace(bar, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect, nullptr);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        FrRect rect{0, 0, m->offeredWidth, 1e6f};
        if (const FrHandle bar = FrFrameGetChild(Frame(), 0))
            MarginsMeasure(bar, MARGINS_TOP | MARGINS_FILL_WIDTH, &rect, &s, nullptr);  // 48
        *m->wanted = s;
    }
};

// --- Player entry --------------------------------------------------------------------------

constexpr u32 kPlayerEvents[] = {0x10000039, PYCLI_EVENT_HERO_ADDED, PYCLI_EVENT_HERO_REMOVED, PYCLI_EVENT_PLAYER_VALUE,
                                 PYCLI_EVENT_PLAYER_FLAG0_SET, PYCLI_EVENT_PLAYER_FLAG0_CLEARED};

// One entry holds the player's bar, the assist button and a child entry for each hero the player
// brought; the own player's may add the ready menu and the add-hero list. Hero children get their
// id from the agent number plus PT_PLAYER_HERO_BASE, so a hero can be found by agent without a
// separate table.
struct Player : CtlObject {
    u32 party = 0, player = 0;
    // Agent numbers of the heroes in display order, packed towards the front. The first zero ends
    // the list, so a gap would hide the heroes behind it from Arrange; RemoveHero closes gaps for
    // that reason.
    u32 slots[PT_HERO_SLOTS] = {};
    // selectedHero remembers the agent marked last so that removing that hero can also clear the
    // selection. assist is the agent that a click on the assist button selects, with 0 for none.
    u32 selectedHero = 0, assist = 0;
    // Pairs the lock subscription with its removal, so that repeated calls of UpdateAddHero
    // neither subscribe twice nor unsubscribe without need.
    bool lockSubscribed = false;

    // The children are built in steps, and the frame is tested after them because a creation or a
    // send can end with the entry gone. The ready menu, assist button and bar come first, then the
    // heroes already in the party, then the add-hero list. The events are subscribed last, when
    // there is a complete entry for them to act on.
    void OnCreate(FrParam wparam) {
        const auto* p = reinterpret_cast<const PtEntryParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p && p->entry, "player entry without its record");
        const auto* e = static_cast<const PyCliPlayerEntry*>(p->entry);
        ASSERT_MSG(e->player, "player entry of no player");
        party = p->party;
        player = e->player;
        const FrHandle frame = Frame();
        // The ready menu belongs to the own player alone, and only in instance type 0 while not
        // observing. Other entries have no such child, which Arrange tolerates.
        if (IsOwn() && E().instanceType() == 0 && !E().observing()) {
            const UiDropMenuButton button{PtReadyButtonProc, 0};
            FrFrameCreate(frame, kEntryStatusStyle, PT_PLAYER_READY, UiCtlDropMenuProc, FrParam(&button), nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
        // The button is created disabled and stays so until the record, or a later
        // PYCLI_EVENT_PLAYER_VALUE, supplies an agent to assist.
        const FrHandle assistBtn = FrFrameCreate(frame, 0x20 | FR_STYLE_DISABLED, PT_PLAYER_ASSIST, PtAssistBtnProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle bar = MakeBar(frame, PtAgentStatusStyle(frame) | kEntryStatusStyle, PT_PLAYER_BAR);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, GM_AGENT_MSG_SET_PLAYER, player, 0);
        // Bit 0 of the record's flags decides whether the bar is enabled. The disable comes after
        // the player has been set, and the two flag events in OnMessage later apply the same two
        // messages one at a time.
        if (FrFrameIsValid(bar) && !(e->flags & 1))
            FrFrameSend(bar, GM_AGENT_MSG_ENABLE, 0, 0);
        if (!FrFrameIsValid(frame))
            return;
        if (e->value && FrFrameIsValid(assistBtn)) {
            assist = e->value;
            FrFrameEnable(assistBtn, 1);
            const PyCliPlayerEntry* record = P().assistRecord();
            // The button is shown as active only when the record currently being assisted belongs
            // to this very player.
            FrFrameSend(assistBtn, PT_ASSIST_MSG_SET_ACTIVE, record && record->player == player ? 1 : 0, 0);
        }
        // The hero list covers the whole party, so the heroes of other owners are passed over. The
        // condition tests the frame on every round because AddHero creates children and sends to
        // them.
        for (u32 i = 0, n = E().heroCount(party); i < n && FrFrameIsValid(frame); ++i)
            if (const PyCliHeroEntry* h = E().hero(party, i))
                if (h->owner == player)
                    AddHero(h);
        if (!FrFrameIsValid(frame))
            return;
        UpdateAddHero();
        for (u32 id : kPlayerEvents)
            FrFrameSubscribe(frame, id);
    }
    bool IsOwn() const { return player == P().ownPlayer(); }

    // The hero goes into the first free slot, gets a child entry and is then told its slot.
    // OnCreate calls this for heroes already present and the HERO_ADDED event for later ones, so a
    // hero can be reported twice and the second report has to be dropped.
    void AddHero(const PyCliHeroEntry* h) {
        const FrHandle frame = Frame();
        u32 slot = 0;
        while (slot < PT_HERO_SLOTS && slots[slot])
            ++slot;
        // The server's party list may name more heroes than a player brings.
        if (slot == PT_HERO_SLOTS) {
            LogPrintfA(2, "PtEntries: player %u brings more than %u heroes; hero %u gets no entry", player, PT_HERO_SLOTS,
                h->agent);
            return;
        }
        // Three cases are refused. Agent 0 would look like a free slot, an agent above the limit
        // would wrap round when the base is added to it, and an existing child with that id means
        // the hero is already listed.
        if (!h->agent || h->agent > 0xFFFFFFFFu - PT_PLAYER_HERO_BASE || FrFrameGetChild(frame, h->agent + PT_PLAYER_HERO_BASE)) {
            LogPrintfA(2, "PtEntries: hero %u of player %u listed twice", h->agent, player);
            return;
        }
        slots[slot] = h->agent;
        const PtEntryParam param{party, h};
        // The low eight style bits of the player entry are handed down, so the hero entry starts
        // with the same settings in that range. param needs to live no longer than this call,
        // because Hero::OnCreate copies from it.
        const FrHandle entry = FrFrameCreate(frame, (FrFrameTestStyle(frame, 0xFF)) | kEntryStatusStyle,
                                             h->agent + PT_PLAYER_HERO_BASE, PtHeroProc, FrParam(&param), nullptr);
        // The slot has to follow the creation: the new entry starts with slot -1, and its button
        // shows no number until this message arrives.
        if (FrFrameIsValid(entry))
            FrFrameSend(entry, PT_HERO_MSG_SLOT, slot, 0);
        Relayout(frame);
    }

    // The steps run in order: find the slot, clear the selection, destroy the child, close the
    // gap. An unknown agent is logged and changes nothing.
    void RemoveHero(u32 agent) {
        const FrHandle frame = Frame();
        u32 slot = 0;
        while (slot < PT_HERO_SLOTS && slots[slot] != agent)
            ++slot;
        // Searching for agent 0 would succeed on the first free slot, so zero is ruled out
        // separately from the search result.
        if (!agent || slot == PT_HERO_SLOTS) {
            LogPrintfA(2, "PtEntries: no entry for hero %u of player %u", agent, player);
            return;
        }
        // The deselection, flag 0, is sent while the hero entry still exists. selectedHero is
        // cleared before the notification, so anything the parent does in response finds the new
        // state.
        if (agent == selectedHero && PtCanPackIds(player, agent)) {
            selectedHero = 0;
            Notify(frame, PT_SEL_HERO, 0, PtPackIds(player, agent));
            if (!FrFrameIsValid(frame))
                return;
        }
        FrFrameDestroy(FrFrameGetChild(frame, agent + PT_PLAYER_HERO_BASE));
        if (!FrFrameIsValid(frame))
            return;
        // Later heroes move up by one and are told their new slot, which renumbers their buttons.
        // With slots 5, 7, 9 and agent 5 removed, the array becomes 7, 9, 0; hero 7 is told slot 0
        // and hero 9 slot 1.
        for (u32 i = slot; i + 1 < PT_HERO_SLOTS; ++i) {
            slots[i] = slots[i + 1];
            if (slots[i])
                if (const FrHandle h = FrFrameGetChild(frame, slots[i] + PT_PLAYER_HERO_BASE))
                    FrFrameSend(h, PT_HERO_MSG_SLOT, i, 0);
        }
        // The loop stops one short of the end, so the last slot has to be cleared by hand; in a
        // full array it would otherwise repeat the hero before it.
        slots[PT_HERO_SLOTS - 1] = 0;
        Relayout(frame);
    }

    // Brings the add-hero list in line with the current state, creating or destroying it only when
    // the state has changed. That makes it fit to call both at creation and on each 0x10000039
    // event.
    void UpdateAddHero() {
        const FrHandle frame = Frame();
        const bool wanted = IsOwn() && E().instanceType() == 0 && !(E().mapFlags() & kMapNoAddHero);
        u32 cursor = 0;
        // Only the existence of a first hero record matters here. Which heroes can really be added
        // is worked out by the list itself in AddHero::Fill.
        const bool any = wanted && E().heroDataNext(&cursor) != nullptr;
        const FrHandle list = FrFrameGetChild(frame, PT_PLAYER_ADD_HERO);
        if (any && !list) {
            FrFrameCreate(frame, kEntryStatusStyle, PT_PLAYER_ADD_HERO, PtAddHeroListProc, 0, nullptr);
            // The lock event does nothing but enable or disable the list, so it is subscribed only
            // while a list exists.
            if (FrFrameIsValid(frame) && !lockSubscribed) {
                FrFrameSubscribe(frame, PYCLI_EVENT_LOCK);
                lockSubscribed = true;
            }
            Relayout(frame);
        } else if (!any && list) {
            FrFrameDestroy(list);
            if (FrFrameIsValid(frame) && lockSubscribed) {
                FrFrameUnsubscribe(frame, PYCLI_EVENT_LOCK);
                lockSubscribed = false;
            }
            Relayout(frame);
        }
    }

    // Turns what the children report into selections for the parent or requests through the party
    // operations. The fixed child ids are matched first, and ids from PT_PLAYER_HERO_BASE upwards
    // belong to hero entries.
    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
        case PT_PLAYER_BAR:
            if (n->code == GM_AGENT_CLICKED)
                Notify(frame, PT_SEL_PLAYER, u32(n->first), player);
            break;
        case PT_PLAYER_READY:
            if (n->code == UI_DROPMENU_OPENED) {
                // The menu is given the addresses of these items, so they are static and outlive
                // the call. Each creation parameter packs the kind into the low byte and the
                // tooltip id above it: kind 1 with text 65933 gives 65933 * 256 + 1 = 16878849.
                static const UiDropMenuEntry items[2] = {
                    {0, PtReadyIconProc, FrParam(PT_READY_ITEM_READY | PT_READY_TIP_READY << 8), nullptr},
                    {0, PtReadyIconProc, FrParam(PT_READY_ITEM_NOT_READY | PT_READY_TIP_NOT_READY << 8), nullptr},
                };
                for (u32 i = 0; i < 2 && FrFrameIsValid(n->sender); ++i) {
                    // The key is the index plus one, so the choices come back as 1 for ready and 2
                    // for not ready. The CHOSEN branch below depends on that order.
                    const UiDropMenuAdd add{FrParam(i + 1), nullptr, FrParam(&items[i])};
                    FrFrameSend(n->sender, UI_DROPMENU_MSG_ADD, FrParam(&add), 0);
                }
            } else if (n->code == UI_DROPMENU_CHOSEN) {
                const u32 type = u32(n->first);
                ASSERT_MSG(type == 1 || type == 2, "ready menu: no such item");
                // A request is sent only when it would change the flag; choosing the state the
                // player already has does nothing.
                const bool ready = P().ownReady() != 0;
                if (type == 1 && !ready)
                    P().sendReady(1);
                else if (type == 2 && ready)
                    P().sendReady(0);
            }
            break;
        case PT_PLAYER_ASSIST:
            // The stored agent may have gone since its value arrived, so it is checked for being
            // live at the moment of the click.
            if (n->code == CTL_BTN_CLICKED && assist && P().agentLive(assist))
                P().selectAgent(assist);
            break;
        default:
            // Hero entries are children of this one, not of the list. Their selection is passed up
            // with both arguments unchanged, so the parent receives it in the same form as a
            // selection made on a bar.
            if (n->senderId >= PT_PLAYER_HERO_BASE && n->code == PT_ENTRY_NOTE_SELECT)
                FrFrameNotifyParent(frame, PT_ENTRY_NOTE_SELECT, n->first, n->second);
            break;
        }
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        const FrHandle frame = Frame();
        const u32* words = reinterpret_cast<const u32*>(wparam);
        switch (msg->id) {
        case PT_ENTRY_MSG_SELECT: {
            const auto* s = reinterpret_cast<const PtSelection*>(wparam);
            if (!s)
                break;
            if (s->kind == PT_SEL_PLAYER && s->value == player) {
                if (const FrHandle bar = FrFrameGetChild(frame, PT_PLAYER_BAR))
                    FrFrameSend(bar, GM_AGENT_MSG_SELECTED, s->flag, 0);
            } else if (s->kind == PT_SEL_HERO) {
                u32 owner = 0, agent = 0;
                PtUnpackIds(s->value, &owner, &agent);
                // This is stored without comparing the owner, so it can hold another player's
                // hero. RemoveHero looks the agent up in its own slots before it consults the
                // value, which keeps foreign heroes out of that path.
                selectedHero = s->flag ? agent : 0;
                if (agent <= 0xFFFFFFFFu - PT_PLAYER_HERO_BASE)
                    if (const FrHandle h = FrFrameGetChild(frame, agent + PT_PLAYER_HERO_BASE))
                        FrFrameSend(h, PT_ENTRY_MSG_SELECT, wparam, 0);
            }
            break;
        }
        case PYCLI_EVENT_HERO_ADDED: {
            const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
            const auto* h = e ? static_cast<const PyCliHeroEntry*>(e->entry) : nullptr;
            // The event is not addressed to one entry, so party and owner are compared first and
            // the other player entries ignore it.
            if (h && e->party == party && h->owner == player)
                AddHero(h);
            break;
        }
        case PYCLI_EVENT_HERO_REMOVED:
            // The words are party, hero agent and owning player, in that order.
            if (words && words[0] == party && words[2] == player)
                RemoveHero(words[1]);
            break;
        case PYCLI_EVENT_PLAYER_FLAG0_SET:
        // Setting the flag sends the player to the bar again, while clearing it disables both the
        // bar and the assist button. The assist button is not enabled again here; that happens
        // when a PLAYER_VALUE event names this player.
        case PYCLI_EVENT_PLAYER_FLAG0_CLEARED: {
            const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
            const auto* pl = e ? static_cast<const PyCliPlayerEntry*>(e->entry) : nullptr;
            if (!pl || e->party != party || pl->player != player)
                break;
            const FrHandle bar = FrFrameGetChild(frame, PT_PLAYER_BAR);
            if (msg->id == PYCLI_EVENT_PLAYER_FLAG0_SET) {
                if (bar)
                    FrFrameSend(bar, GM_AGENT_MSG_SET_PLAYER, player, 0);
            } else {
                if (bar)
                    FrFrameSend(bar, GM_AGENT_MSG_ENABLE, 0, 0);
                if (const FrHandle a = FrFrameGetChild(frame, PT_PLAYER_ASSIST))
                    FrFrameEnable(a, 0);
            }
            break;
        }
        case PYCLI_EVENT_PLAYER_VALUE: {
            if (!words)
                break;
            const FrHandle a = FrFrameGetChild(frame, PT_PLAYER_ASSIST);
            if (!a)
                break;
            // The words are the player gaining a value, its agent, and the player losing one, and
            // the loser is tested first. With words 4, 120, 0 the entry of player 4 stores agent
            // 120 and becomes active, while entries of other players turn inactive. If the first
            // word is 0, entries other than the loser's keep their state.
            if (words[2] == player) {
                assist = 0;
                FrFrameEnable(a, 0);
            } else if (words[0] == player) {
                assist = words[1];
                FrFrameEnable(a, 1);
                FrFrameSend(a, PT_ASSIST_MSG_SET_ACTIVE, 1, 0);
            } else if (words[0]) {
                FrFrameSend(a, PT_ASSIST_MSG_SET_ACTIVE, 0, 0);
            }
            break;
        }
        case 0x10000039: UpdateAddHero(); break;
        case PYCLI_EVENT_LOCK:
            // A non-zero first word means locked and disables the list. An event without words
            // counts as unlocked.
            if (const FrHandle list = FrFrameGetChild(frame, PT_PLAYER_ADD_HERO))
                FrFrameEnable(list, words && words[0] ? 0 : 1);
            break;
        default: break;
        }
    }

    // A hidden entry takes no pointer; its bar hides with it.
    void OnShow(FrParam wparam) {
        FrFrameSetMouseMask(Frame(), wparam ? 17 : 0, wparam ? 0 : 17);
        if (const FrHandle bar = FrFrameGetChild(Frame(), PT_PLAYER_BAR))
            FrFrameShow(bar, wparam ? 1 : 0);
    }

    // An entry right of the screen's middle carries its assist button on the left, any other entry
    // on the right, so the button sits on the side towards the middle. Entry centre 100 on a
    // screen 800 wide gives mirrored 1. A new layout is queued only when the side really changes,
    // not on every placement.
    void OnPlaced(FrParam) {
        const FrHandle frame = Frame();
        const FrHandle a = FrFrameGetChild(frame, PT_PLAYER_ASSIST);
        if (!a)
            return;
        const u32 mirrored = CentreRightOfMiddle(frame, nullptr) ? 0 : 1;
        u32 now = 0;
        FrFrameSend(a, PT_ASSIST_MSG_MIRRORED, FrParam(&now), 0);
        if (now != mirrored && FrFrameIsValid(a)) {
            FrFrameSend(a, PT_ASSIST_MSG_SET_MIRRORED, mirrored, 0);
            Relayout(frame);
        }
    }

    // As in the hero entry, measured decides between summing up and placing. The ready menu takes
    // its width off the left; then the bar, the heroes in slot order and the add-hero list are
    // stacked from the top in what remains.
    void Arrange(FrSize* measured, float width, float height) {
        const FrHandle frame = Frame();
        FrRect rect{0, 0, width, height};
        if (const FrHandle ready = FrFrameGetChild(frame, PT_PLAYER_READY); ready && FrFrameIsShown(ready)) {
            constexpr u32 kTopLeft = MARGINS_LEFT | MARGINS_TOP | MARGINS_CONSUME_WIDTH;  // 148
            // The menu measures its button only while it holds a picture of its own: at least the icon's size.
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN | MARGINS_HEIGHT_MIN, 23, 23, 0, 0, 0, 0};
            if (measured) {
                // Only the width of the ready menu is added to the result. Its height is measured
                // into a scratch value and dropped, so it does not make the entry taller.
                FrSize ignored{0, 0};
                MarginsMeasure(ready, kTopLeft, &rect, &ignored, &spec);
                measured->width += ignored.width;
            } else {
                MarginsPlace(ready, kTopLeft, &rect, &spec);
            }
        }
        constexpr u32 kStack = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;  // 304 (0x130)
        // Placing the bar consumes height, so rect.top before and after it gives the bar's upper
        // and lower edge. The assist button below is centred between the two.
        float barBottom = rect.top, barTop = rect.top;
        if (const FrHandle bar = FrFrameGetChild(frame, PT_PLAYER_BAR)) {
            if (measured) {
                MarginsMeasure(bar, kStack, &rect, measured, nullptr);
            } else {
                MarginsPlace(bar, kStack, &rect, nullptr);
                barBottom = rect.top;
            }
        }
        // The assist button lies outside the entry's own rectangle and so takes no part in
        // measuring. Mirrored, it starts at the right edge; otherwise it ends at x = 0. With a bar
        // from 0 to 24 and a button 16 high, y is 12 - 8 = 4.
        if (!measured)
            if (const FrHandle a = FrFrameGetChild(frame, PT_PLAYER_ASSIST)) {
                FrSize want{0, 0};
                FrFrameMeasure(&want, a, FrSize{0, 0});
                u32 mirrored = 0;
                FrFrameSend(a, PT_ASSIST_MSG_MIRRORED, FrParam(&mirrored), 0);
                const float y = (barBottom + barTop) / 2 - want.height / 2;
                const float x = mirrored ? width : -want.width;
                FrFrameSetRect(a, FrPoint{x, y}, want);
            }
        // The loop ends at the first zero, which is correct because the slots are kept without
        // gaps.
        for (u32 slot = 0; slot < PT_HERO_SLOTS && slots[slot]; ++slot)
            if (const FrHandle h = FrFrameGetChild(frame, slots[slot] + PT_PLAYER_HERO_BASE)) {
                if (measured)
                    MarginsMeasure(h, kStack, &rect, measured, nullptr);
                else
                    MarginsPlace(h, kStack, &rect, nullptr);
            }
        if (const FrHandle list = FrFrameGetChild(frame, PT_PLAYER_ADD_HERO)) {
            if (measured)
                MarginsMeasure(list, kStack, &rect, measured, nullptr);
            else
                MarginsPlace(list, kStack, &rect, nullptr);
        }
    }
    void OnResized(FrParam) {
        FrSize s{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
        Arrange(nullptr, s.width, s.height);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        Arrange(&s, m->offeredWidth, 1e6f);
        *m->wanted = s;
    }
};

// --- Team-agent entry -------------------------------------------------------------------------

constexpr u32 kPetOpen = 0x100001AB, kPetClose = 0x100001A8, kPetAsk = 0x100001AA, kPetAdded = 0x10000049;

// An entry for a bare agent. The commander button always exists but is enabled only while the
// agent is found in the pet list; number then continues the count after the heroes, and is 0
// otherwise.
struct TeamAgent : CtlObject {
    u32 agent = 0, number = 0;
    // Set once the pet events are subscribed. Refresh can run many times and must not subscribe
    // again.
    bool petEvents = false;

    void OnCreate(FrParam wparam) {
        const auto* p = reinterpret_cast<const PtEntryParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p && p->entry, "team-agent entry without its record");
        // Unlike the hero and henchman entries, the record here is the agent number itself rather
        // than a client record.
        agent = *static_cast<const u32*>(p->entry);
        ASSERT_MSG(agent, "team-agent entry of no agent");
        const FrHandle frame = Frame();
        const FrHandle bar = MakeBar(frame, PtAgentStatusStyle(frame) | kEntryStatusStyle, PT_TEAM_BAR);
        if (FrFrameIsValid(bar))
            FrFrameSend(bar, GM_AGENT_MSG_SET_AGENT, agent, 0);
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, kEntryStatusStyle, PT_TEAM_COMMANDER, PtCommanderBtnProc, FrParam(TextEncodeId(4)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // This is subscribed even for an agent that is no pet yet, so the entry can pick up its
        // number when the pet arrives later. The first Refresh runs with false because the parent
        // need not be told during creation.
        FrFrameSubscribe(frame, kPetAdded);
        Refresh(false);
    }
    void Refresh(bool notify) {
        const FrHandle frame = Frame();
        const u32 position = E().petPosition(agent);
        const FrHandle button = FrFrameGetChild(frame, PT_TEAM_COMMANDER);
        if (button)
            FrFrameEnable(button, position ? 1 : 0);
        if (!position) {
            number = 0;
            return;
        }
        // Pets are numbered after the heroes: with two hero agents, the first pet gets 2 + 1 = 3.
        number = E().heroAgentCount() + position;
        if (button)
            CtlBtnSetText(button, TextEncodeIdArgs(4, {TextArgNum(1, number)}));
        // As in the hero entry, an open pet window answers by writing to open, and silence leaves
        // the button unchecked. The child is looked up again afterwards, since the broadcast may
        // have changed the frames.
        u32 open = 0;
        const u32 words[1] = {agent};
        FrMsgBroadcast(kPetAsk, FrParam(words), FrParam(&open));
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle b = FrFrameGetChild(frame, PT_TEAM_COMMANDER))
            FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, open ? 1 : 0, 0);
        if (!petEvents && FrFrameIsValid(frame)) {
            petEvents = true;
            for (u32 id : {u32(GM_PET_EVENT_CLOSED), u32(GM_PET_EVENT_OPENED), u32(GM_PET_EVENT_NUMBER)})
                FrFrameSubscribe(frame, id);
        }
        if (notify && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, PT_TEAM_NOTE_PET, agent, 0);
    }
    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != PT_TEAM_COMMANDER || (n->code != CTL_BTN_CHECKED && n->code != CTL_BTN_UNCHECKED))
            return;
        const u32 words[1] = {agent};
        FrMsgBroadcast(n->code == CTL_BTN_CHECKED ? kPetOpen : kPetClose, FrParam(words), 0);
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
        const u32* words = reinterpret_cast<const u32*>(wparam);
        // The subscribed events carry an agent in their first word, so a single test at the top
        // filters out those meant for other entries.
        if (!words || words[0] != agent)
            return;
        switch (msg->id) {
        case GM_PET_EVENT_CLOSED:
        case GM_PET_EVENT_OPENED:
            if (const FrHandle b = FrFrameGetChild(Frame(), PT_TEAM_COMMANDER))
                FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, msg->id == GM_PET_EVENT_OPENED ? 1 : 0, 0);
            break;
        case GM_PET_EVENT_NUMBER:
            // This event is a question: the number is written to the asker's variable through
            // lparam, and a null lparam is ignored.
            if (lparam)
                *reinterpret_cast<u32*>(lparam) = number;
            break;
        case kPetAdded: Refresh(true); break;
        default: break;
        }
    }
    // A hidden entry takes no pointer; its bar hides with it.
    void OnShow(FrParam wparam) {
        FrFrameSetMouseMask(Frame(), wparam ? 17 : 0, wparam ? 0 : 17);
        if (const FrHandle bar = FrFrameGetChild(Frame(), PT_TEAM_BAR))
            FrFrameShow(bar, wparam ? 1 : 0);
    }
    // As the hero entry: the button at the left, the bar filling the rest.
    void Arrange(FrSize* measured, float width, float height) {
        FrRect rect{0, 0, width, height};
        // An agent without a pet keeps a disabled button rather than none, so the bar does not
        // shift sideways when a pet appears.
        if (const FrHandle b = FrFrameGetChild(Frame(), PT_TEAM_COMMANDER)) {
            constexpr u32 kLeft = MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_WIDTH;
            if (measured)
                MarginsMeasure(b, kLeft, &rect, measured, nullptr);
            else
                MarginsPlace(b, kLeft, &rect, nullptr);
        }
        if (measured)
            MarginsInsetRectSum(MARGINS_LEFT, &rect, 2, measured);
        else
            MarginsInsetRect(MARGINS_LEFT, &rect, 2);
        if (const FrHandle bar = FrFrameGetChild(Frame(), PT_TEAM_BAR)) {
            if (measured)
                MarginsMeasure(bar, MARGINS_CENTER | MARGINS_FILL_WIDTH, &rect, measured, nullptr);
            else
                MarginsPlace(bar, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rect, nullptr);
        }
    }
    void OnResized(FrParam) {
        FrSize s{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
        Arrange(nullptr, s.width, s.height);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        Arrange(&s, m->offeredWidth, 1e6f);
        *m->wanted = s;
    }
};

// --- Add-hero list ----------------------------------------------------------------------------

constexpr u32 kHeroDataEvents[] = {0x10000038, 0x10000039, 0x1000003B, 0x1000003C, 0x1000003D};

// The drop list from which the own player adds heroes. The list may be filled and yet unusable:
// enabled says whether another hero fits, and while it is false the control measures as empty and
// takes no room in the player entry.
struct AddHero : CtlObject {
    bool enabled = false;
    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        const FrHandle list = FrFrameCreate(frame, 0xB00, 0, UiCtlDropListProc, 0, nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(list))
            return;
        const float popup = 150;
        FrFrameSend(list, CTL_DROP_MSG_SET_HEIGHT, FrParam(&popup), 0);
        Fill();
        // The forced call is needed because enabled starts out false. If no hero fits, an unforced
        // call would see no change, return early and leave the new drop list enabled.
        Recompute(true);
        for (u32 id : kHeroDataEvents)
            FrFrameSubscribe(frame, id);
        PtSubscribePartyChanges(frame);
    }
    FrHandle List() const { return FrFrameGetChild(Frame(), 0); }
    // Rebuilds the whole list from the hero records on each call, with a placeholder at index 0
    // that is selected again at the end of every clear.
    void Fill() {
        const FrHandle list = List();
        if (!list)
            return;
        FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
        // The placeholder carries data 0, which OnChildNotify ignores. Selecting it, by hand or
        // through the next line, therefore adds no hero.
        CtlDropListAddItem(list, TextEncodeId(PT_ADD_HERO_PLACEHOLDER), 0);
        FrFrameSend(list, CTL_DROP_MSG_SELECT, 0, 0);
        // One pass for each profession groups the heroes, and the cursor restarts for every pass.
        // Records with primaries 3, 1, 3 come out as 1, 3, 3, in record order within a group.
        // Primaries outside 1 to 10 match no pass and are not listed.
        for (u32 profession = 1; profession <= 10 && FrFrameIsValid(list); ++profession) {
            u32 cursor = 0;
            while (const HeroData* h = E().heroDataNext(&cursor)) {
                // A hero that already has an agent is left out, so the list offers only those
                // without one.
                if (h->agent || h->primary != profession)
                    continue;
                // The add request takes ids 1-37 only.
                if (h->hero == 0 || h->hero >= CH_HERO_COUNT) {
                    LogPrintfA(2, "PtEntries: hero record %u not listed", h->hero);
                    continue;
                }
                const TextWord* prof = GmProfessionText(h->primary, h->secondary, i32(h->level));
                if (!prof)
                    prof = TextEncodeId(1);
                const TextWord* text;
                if (h->flag) {
                    // The buffer is one character longer than the stored name and starts zeroed,
                    // so the copy is terminated even when the name fills its whole field.
                    char16_t name[CH_HERO_NAME_CHARS + 1] = {};
                    std::copy(h->name, h->name + CH_HERO_NAME_CHARS, name);
                    text = TextEncodeIdArgs(PT_PARTY_TIP_LINE, {TextArgCoded(10, prof), TextArgStr(8, name)});
                } else {
                    text = TextEncodeIdArgs(PT_PARTY_TIP_LINE,
                                            {TextArgCoded(10, prof), TextArgCoded(11, TextEncodeId(ConstHeroGet(h->hero)->texts[0]))});
                }
                // The item's data is the hero id, which OnChildNotify reads back for the add
                // request. Disabled heroes stay visible but go in as disabled items.
                if (h->flags & CH_HERO_DISABLED)
                    CtlDropListAddDisabledItem(list, text, h->hero);
                else
                    CtlDropListAddItem(list, text, h->hero);
            }
        }
    }
    void Recompute(bool force) {
        // The limit is the smaller of the entry's slot count and what the operations report, so
        // the list never offers more heroes than a player entry has room for. Both comparisons
        // below are strict: a party of 7 out of 8 leaves it enabled, 8 out of 8 does not.
        const u32 limit = std::min(PT_HERO_SLOTS, E().heroSlots());
        const bool now = E().partySize(0) < E().maxPartySize() && E().heroAgentCount() < limit;
        if (now == enabled && !force)
            return;
        enabled = now;
        if (const FrHandle list = List())
            FrFrameEnable(list, now ? 1 : 0);
        // The wanted size depends on enabled, so a change has to be followed by a new layout.
        Relayout(Frame());
    }
    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != 0 || n->code != CTL_DROP_SELECTED)
            return;
        // The cast to unsigned also catches a negative index: -1 becomes 4294967295 and fails the
        // comparison with the count.
        if (u32(n->first) >= CtlDropListGetCount(n->sender))
            return;
        // The data field starts at 0, so an item that supplies no data is treated like the
        // placeholder and nothing is requested.
        CtlDropListData d{i32(n->first), 0};
        FrFrameSend(n->sender, CTL_DROP_MSG_GET_DATA, FrParam(&d), 0);
        if (d.data && d.data < CH_HERO_COUNT)
            P().addHero(d.data);
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case 0x10000038:
        case 0x10000039:
        case 0x1000003B:
            // These events renew the items and also check whether another hero still fits. The
            // frame is tested in between, because filling sends several messages to the drop list.
            Fill();
            if (FrFrameIsValid(Frame()))
                Recompute(false);
            break;
        case 0x1000003C:
        case 0x1000003D: Fill(); break;
        default:
            // Party 0 is the own party. Changes in other parties have no effect on whether a hero
            // can be added here.
            if (PtIsPartyChangeCode(msg->id) && wparam && *reinterpret_cast<const u32*>(wparam) == 0)
                Recompute(false);
            break;
        }
    }
    void OnResized(FrParam) {
        if (!enabled)
            return;
        FrSize s{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
        // In a control narrower than 20 units the left edge is pulled back to the width, so the
        // rectangle never turns inside out.
        FrRect rect{std::min(20.0f, s.width), 0, s.width, s.height};
        if (const FrHandle list = List())
            MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &rect, nullptr);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        if (enabled)
            if (const FrHandle list = List()) {
                // The list is measured to the right of a 20-unit indent, and the indent is added
                // back to the result. With 200 offered, the list has 180 to itself. An offer below
                // 20 is raised, which leaves a width of zero instead of a negative one.
                FrRect rect{20, 0, std::max(m->offeredWidth, 20.0f), 1e6f};
                MarginsMeasure(list, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rect, &s, nullptr);
                s.width += 20;
            }
        *m->wanted = s;
    }
};

// --- Party entry ---------------------------------------------------------------------------------

class PartyTip : public UiTipTextProvider {
public:
    explicit PartyTip(u32 party) : m_party(party) {}
    const TextWord* GetText() override { return PtPartyTipText(m_party); }
    u32 OnMessage(const FrMessage* msg, FrParam wparam, FrParam) override {
        // These events carry the party in their first word and count only when it is the one
        // shown. Event 0x10000125 is accepted below for any party.
        if ((msg->id >= 0x10000118 && msg->id <= 0x1000011C) || msg->id == 0x10000120)
            return wparam && *reinterpret_cast<const u32*>(wparam) == m_party;
        return msg->id == 0x10000125;
    }
    void GetSubscriptions(TArray<u32>* ids) override {
        // The ids have to agree with those tested in OnMessage; an event handled there but missing
        // here would not be subscribed.
        for (u32 id : {0x10000118u, 0x10000119u, 0x1000011Au, 0x1000011Bu, 0x1000011Cu, 0x10000120u, 0x10000125u})
            ids->Push(id);
    }

private:
    u32 m_party;
};

// The factory takes no arguments, so the party is handed over through this variable. It only has
// to hold from the attach message until the factory runs; the provider then keeps its own copy,
// and tooltips for different parties do not disturb each other.
u32 g_tipParty = 0;
UiTipTextProvider* NewPartyTip() {
    return new PartyTip(g_tipParty);
}

// The tooltip frame's procedure: the provider learns its party from the
// tooltip's block.
u32 PartyTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        g_tipParty = *reinterpret_cast<const u32*>(*reinterpret_cast<const FrParam*>(wparam));
        // The base procedure is given the address of a parameter, the same form in which wparam
        // arrived. The local therefore holds the factory's address and is itself passed by
        // address.
        const FrParam factory = FrParam(&NewPartyTip);
        return UiTipProc2(msg, FrParam(&factory), lparam);
    }
    return UiTipProc2(msg, wparam, lparam);
}

// The backdrop of a party entry. It keeps two independent states, set by messages 64 (hovered) and
// 65 (selected), and repaints after each of them.
struct Highlight : CtlObject {
    u32 selected = 0, hovered = 0;
    void OnPaintRequest(FrParam wparam) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Nothing is drawn unless the art layer is marked dirty, which avoids painting into a
        // layer that was not asked for.
        if (p->dirty & (1u << UI_LAYER_ART))
            UiArtDrawHighlight(Frame(), p->frame, UI_LAYER_ART, selected, hovered, nullptr);
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        if (msg->id == 64 || msg->id == 65) {
            (msg->id == 64 ? hovered : selected) = wparam ? 1 : 0;
            FrFrameInvalidateContent(Frame());
        }
    }
};

// Stands for another party, never the own one: either a request to join or an own request,
// depending on a style bit. It shows the leader's name and, from two members on, a count and a
// tooltip listing them.
struct PartyEntry : CtlObject {
    u32 party = 0;
    // True from two members on; PtPartyEntryHasCount reads it through the query message.
    bool hasCount = false;
    u32 tipAnchor = 0;

    u32 Kind() const { return FrFrameTestStyle(Frame(), PT_REQUEST_STYLE) ? PT_SEL_JOIN_REQUEST : PT_SEL_OWN_REQUEST; }

    void OnCreate(FrParam wparam) {
        // The creation parameter is the party index itself, not the address of a PtEntryParam as
        // in the player and hero entries.
        party = u32(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(party, "party entry of the own party");
        const FrHandle frame = Frame();
        const FrHandle highlight = FrFrameCreate(frame, 0, PT_PARTY_HIGHLIGHT, CtlInstanceProc<Highlight>, 0, u"Selection");
        if (FrFrameIsValid(highlight))
            FrFrameSetLayer(highlight, -1);
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0x2000, PT_PARTY_NAME, GmAgentNameLabelProc, 0, u"NameProf");
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0x22000, PT_PARTY_COUNT, CtlTextProc, 0, u"TxtCount");
        if (!FrFrameIsValid(frame))
            return;
        // The pointer and clicks belong to the entry: its tooltip, its selection.
        for (u32 id : {PT_PARTY_HIGHLIGHT, PT_PARTY_NAME, PT_PARTY_COUNT})
            if (const FrHandle c = FrFrameGetChild(frame, id))
                FrFrameSetMouseMask(c, 0, 0xFFFFFFFFu);
        Count();
        Leader();
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, 0x10000020);
        FrFrameSubscribe(frame, 0x10000125);
        PtSubscribePartyChanges(frame);
    }
    // Adapts the entry to the size of the party. When a party shrinks from two members to one, the
    // tooltip is removed, the count is disabled and the form without a count applies; when it
    // grows again, all three are reversed. The member number is set anew on every call.
    void Count() {
        const FrHandle frame = Frame();
        const u32 n = E().partySize(party);
        const FrHandle count = FrFrameGetChild(frame, PT_PARTY_COUNT);
        hasCount = n >= 2;
        if (!hasCount) {
            FrFrameClearTip(frame);
            if (count)
                FrFrameEnable(count, 0);
            FrFrameApplyForm(frame, u"PartyEntry-NoCount");
            return;
        }
        // The tooltip is set only when there is none, so a mere change in numbers leaves the
        // existing one in place.
        if (!FrFrameHasTip(frame))
            FrFrameSetTip(frame, 0, PartyTipProc, &party, sizeof(party));
        if (count) {
            FrFrameEnable(count, 1);
            CtlTextSetText(count, TextEncodeIdArgs(PT_PARTY_COUNT_TEXT, {TextArgNum(1, n)}));
        }
        if (FrFrameIsValid(frame))
            FrFrameApplyForm(frame, u"PartyEntry");
    }
    void Leader() {
        // The first player in the party's list is taken as the one to name. If the list is empty,
        // the label keeps what it showed before.
        const PyCliPlayerEntry* first = E().playerCount(party) ? E().player(party, 0) : nullptr;
        if (first)
            if (const FrHandle name = FrFrameGetChild(Frame(), PT_PARTY_NAME))
                FrFrameSend(name, GM_LABEL_MSG_SET_PLAYER, first->player, 0);
    }
    void OnMouseDown(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0)
            return;
        const FrHandle frame = Frame();
        const PyCliPlayerEntry* first = E().playerCount(party) ? E().player(party, 0) : nullptr;
        if (first) {
            // The first word tells a double click, 3, from a single one, 6, and the second is the
            // party's first player. An entry without players skips the broadcast and only reports
            // the selection.
            const u32 words[2] = {m->doubleClick ? 3u : 6u, first->player};
            FrMsgBroadcast(GM_AGENT_SELECT_PLAYER, FrParam(words), 0);
            // A handler may destroy this entry, and its fields with it, so the frame is tested
            // before Kind() and party are used below.
            if (!FrFrameIsValid(frame))
                return;
        }
        Notify(frame, Kind(), 1, party);
    }
    void OnHover(FrParam wparam) {
        if (const FrHandle h = FrFrameGetChild(Frame(), PT_PARTY_HIGHLIGHT))
            FrFrameSend(h, 64, wparam ? 1 : 0, 0);
    }
    void OnPlaced(FrParam) {
        bool middle = false;
        const bool right = CentreRightOfMiddle(Frame(), &middle);
        // The two anchors swap with the side of the screen: 10 against 12 right of the middle, 12
        // against 10 otherwise. The first is kept for PtPartyEntryTipAnchor and stays 0 until the
        // entry has been placed.
        tipAnchor = right ? 10 : 12;
        FrFrameSetTipPlacement(Frame(), tipAnchor, right ? 12 : 10, FrPoint{0, 0});
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        const FrHandle frame = Frame();
        const u32* words = reinterpret_cast<const u32*>(wparam);
        if (msg->id == PT_ENTRY_MSG_SELECT) {
            const auto* s = reinterpret_cast<const PtSelection*>(wparam);
            // The kind is compared as well as the party, so a selection of an own request does not
            // mark a join request with the same index.
            if (!s || s->value != party || s->kind != Kind())
                return;
            if (const FrHandle h = FrFrameGetChild(frame, PT_PARTY_HIGHLIGHT))
                FrFrameSend(h, 65, s->flag, 0);
            // The name label takes the colour by value while the text control takes its address,
            // so the two sends differ although the colour is the same.
            const u32 colour = s->flag ? UI_COLOUR_SELECTED : UI_COLOUR_LIST;
            if (const FrHandle name = FrFrameGetChild(frame, PT_PARTY_NAME))
                FrFrameSend(name, GM_LABEL_MSG_COLOUR, colour, 0);
            if (const FrHandle count = FrFrameGetChild(frame, PT_PARTY_COUNT))
                FrFrameSend(count, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        } else if (msg->id == 0x10000020) {
            const u32 agent = words ? words[0] : 0;
            // When the agent in this event belongs to a player of this party, the entry reports
            // itself as selected, just as a click would.
            const u32 player = E().agentPlayer(agent);
            if (player && EntryHasPartyPlayer(player))
                Notify(frame, Kind(), 1, party);
        } else if (msg->id == 0x10000125) {
            // This event renews both the count and the name, while the ordinary party changes
            // below renew the count alone.
            if (words && words[0] == party) {
                Count();
                if (FrFrameIsValid(frame))
                    Leader();
            }
        } else if (PtIsPartyChangeCode(msg->id)) {
            if (words && words[0] == party)
                Count();
        }
    }
    bool EntryHasPartyPlayer(u32 player) const {
        for (u32 i = 0, n = E().playerCount(party); i < n; ++i)
            if (const PyCliPlayerEntry* p = E().player(party, i); p && p->player == player)
                return true;
        return false;
    }
};

}  // namespace

const PtEntryOps* PtEntryDefaultOps() {
    return &kEntryDefaults;
}
void PtEntrySetOps(const PtEntryOps* ops) {
    // The pointer is kept rather than the table copied, so a caller's table must stay alive until
    // it is replaced.
    g_entryN = ops ? ops : &kEntryDefaults;
}
const PtEntryOps& PtEntryN() {
    return E();
}

// A thin class over GmAgentStatusProc: the class query names it as the base, and other messages
// are passed on to it. Only measuring is changed.
u32 PtEntryBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = GmAgentStatusProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_MEASURE: {
        // The base has to measure first because it fills in wanted, which is then adjusted in
        // place. The 4 units are added before the snap, so the final height is still a whole
        // number of pixels.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        FrSize* wanted = reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted;
        if (FrGetPixelSize() > 1)
            wanted->height += 4;
        wanted->height = FrSnapToPixel(wanted->height);
        return r;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 PtPlayerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The query is answered from the instance before the general dispatch. The index is checked
    // first, so a slot beyond the array gives 0, the same answer as a free slot.
    if (msg->id == PT_ENTRY_MSG_QUERY) {
        const Player* p = CtlInstanceGet<Player>(msg);
        return wparam < PT_HERO_SLOTS ? p->slots[wparam] : 0u;
    }
    return CtlInstanceProc<Player>(msg, wparam, lparam);
}
u32 PtHeroProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // A slot of -1 travels through the unsigned result as 4294967295, and PtHeroSlotOf casts it
    // back to -1.
    if (msg->id == PT_ENTRY_MSG_QUERY)
        return u32(CtlInstanceGet<Hero>(msg)->slot);
    return CtlInstanceProc<Hero>(msg, wparam, lparam);
}
u32 PtHenchmanProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Henchman>(msg, wparam, lparam);
}
u32 PtPartyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == PT_ENTRY_MSG_QUERY) {
        const PartyEntry* e = CtlInstanceGet<PartyEntry>(msg);
        // One message serves two questions: wparam 0 asks whether a count is shown, and any other
        // value asks for the tooltip anchor.
        return wparam ? e->tipAnchor : e->hasCount ? 1 : 0;
    }
    return CtlInstanceProc<PartyEntry>(msg, wparam, lparam);
}
u32 PtTeamAgentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == PT_ENTRY_MSG_QUERY)
        return CtlInstanceGet<TeamAgent>(msg)->number;
    return CtlInstanceProc<TeamAgent>(msg, wparam, lparam);
}

u32 PtTeamAgentNumber(FrHandle entry) {
    return FrFrameSend(entry, PT_ENTRY_MSG_QUERY, 0, 0);
}

u32 PtAddHeroListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<AddHero>(msg, wparam, lparam);
}

u32 PtPlayerHeroSlot(FrHandle player, u32 slot) {
    return FrFrameSend(player, PT_ENTRY_MSG_QUERY, slot, 0);
}

i32 PtHeroSlotOf(FrHandle hero) {
    return i32(FrFrameSend(hero, PT_ENTRY_MSG_QUERY, 0, 0));
}

bool PtPartyEntryHasCount(FrHandle entry) {
    return FrFrameSend(entry, PT_ENTRY_MSG_QUERY, 0, 0) != 0;
}

u32 PtPartyEntryTipAnchor(FrHandle entry) {
    return FrFrameSend(entry, PT_ENTRY_MSG_QUERY, 1, 0);
}

// Builds the tooltip text line by line: each player followed by the heroes that player owns, then
// the henchmen. The names and professions come from the operations table, with an encoded text
// standing in where one is missing.
const TextWord* PtPartyTipText(u32 party) {
    const u32 players = E().playerCount(party), heroes = E().heroCount(party), henchmen = E().henchmanCount(party);
    const u32 total = players + heroes + henchmen;
    const TextWord* text = TextEncodeId(1);
    u32 line = 0;
    auto append = [&](u32 id, u32 agent, const TextWord* name) {
        const TextWord* prof = E().professions(agent);
        text = TextAppendIdArgs(text, id,
                                {TextArgCoded(10, prof ? prof : TextEncodeId(1)), TextArgCoded(11, name ? name : TextEncodeId(1))});
        if (++line < total)
            text = TextAppendId(text, 2);
    };
    for (u32 i = 0; i < players; ++i) {
        const PyCliPlayerEntry* p = E().player(party, i);
        if (!p)
            continue;
        append(PT_PARTY_TIP_LINE, E().playerAgent(p->player), E().playerName(p->player));
        // The hero list covers the whole party, so it is scanned once for each player to place
        // every hero directly beneath its owner.
        for (u32 k = 0; k < heroes; ++k)
            if (const PyCliHeroEntry* h = E().hero(party, k); h && h->owner == p->player)
                append(PT_PARTY_TIP_HERO_LINE, h->agent, E().agentName(h->agent));
    }
    for (u32 i = 0; i < henchmen; ++i)
        if (const PyCliHenchmanEntry* h = E().henchman(party, i))
            append(PT_PARTY_TIP_LINE, h->agent, E().agentName(h->agent));
    return text;
}
