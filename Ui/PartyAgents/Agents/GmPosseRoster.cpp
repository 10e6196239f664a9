// The posse roster: one doll per own agent, placeholders to fill eight
// cells, one pick shared by every live roster.
#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrMargins.h"
#include "Ui/Game/GmHeroCommander.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"

namespace {

// Shared by the live rosters: live counts them and agent is their common pick. The first OnCreate
// fills agent with the own character, and the last OnDestroy sets it back to 0, so the next roster
// to open reads the own agent afresh.
struct PosseShared {
    u32 live = 0;
    u32 agent = 0;
};
PosseShared g_posse;

constexpr u32 kDollStyle = 0x1F00, kPlaceholderStyle = 0xF00;
constexpr u32 kDollView[3] = {0, 0, 14};

// Both ends are inclusive, so doll ids run from 0x1000000 to 0x1FFFFFF and cannot meet the
// placeholder ids 0..7.
bool PosseIsDoll(u32 id) {
    return id >= GM_POSSE_DOLL_BASE && id <= GM_POSSE_DOLL_BASE + GM_POSSE_AGENT_MAX;
}
bool PosseIsCell(u32 id) {
    return id < GM_POSSE_CELLS || PosseIsDoll(id);
}

// The next sibling is read before fn runs, because fn may destroy the child it is given, as
// Rebuild does.
template <class Fn>
void PosseEachChild(FrHandle frame, Fn fn) {
    for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c;) {
        const FrHandle next = FrFrameGetRelative(frame, 5, c);
        fn(c);
        c = next;
    }
}

struct PosseRoster : CtlObject {
    u32 selected = 0;

    // selected is taken before Rebuild, so that AddDoll can highlight the picked doll as it
    // creates it. A second roster starts from the shared pick, which may be a hero; if that agent
    // gets no doll here, Rebuild falls back to the own agent.
    void OnCreate(FrParam) {
        if (g_posse.live++ == 0)
            g_posse.agent = GmRosterN().ownAgent();
        if (!g_posse.agent)
            LogPrintfA(2, "GmPosseRoster: no own character to pick");
        selected = g_posse.agent;
        Rebuild();
        const FrHandle frame = Frame();
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, PYCLI_EVENT_OWN_PARTY);
        FrFrameSubscribe(frame, PYCLI_EVENT_HERO_ADDED);
        FrFrameSubscribe(frame, PYCLI_EVENT_HERO_REMOVED);
        FrFrameSubscribe(frame, GM_POSSE_PICK);
    }

    void OnDestroy() {
        // The check comes before the decrement, since live is unsigned and would wrap from 0 to a
        // huge count.
        ASSERT_MSG(g_posse.live > 0, "GmPosseRoster: released with no roster alive");
        if (--g_posse.live == 0)
            g_posse.agent = 0;
    }

    // Gives 0 for agent 0 and for ids above the maximum, so callers can pass an unchecked agent
    // and just test the handle.
    FrHandle Doll(u32 agent) const {
        return agent && agent <= GM_POSSE_AGENT_MAX ? FrFrameGetChild(Frame(), agent + GM_POSSE_DOLL_BASE) : 0;
    }

    // Accepts a null doll, which lets Select pass agents that have none. The handle is tested
    // again between the two sends because handling the first may destroy the doll.
    static void Highlight(FrHandle doll, bool on) {
        if (!doll)
            return;
        FrFrameSend(doll, GM_ADOLL_TINT, on ? GM_POSSE_SELECTED_COLOR : GmPosseRosterMemberColor, 0);
        if (FrFrameIsValid(doll))
            FrFrameSend(doll, GM_ADOLL_HIGHLIGHT, on ? 1 : 0, 0);
    }

    // Ids reach here from the party client, which keeps them apart and in
    // range; a slip is logged and left out rather than ending the process.
    void AddDoll(u32 agent) {
        if (agent == 0 || agent > GM_POSSE_AGENT_MAX) {
            LogPrintfA(2, "GmPosseRoster: agent id %u out of range, no doll", agent);
            return;
        }
        if (Doll(agent)) {
            LogPrintfA(2, "GmPosseRoster: agent %u has a doll already", agent);
            return;
        }
        const FrHandle frame = Frame();
        const FrHandle doll = FrFrameCreate(frame, kDollStyle, agent + GM_POSSE_DOLL_BASE, GmRosterN().dollProc, 0, nullptr);
        // Creating a child runs its procedure, so both the roster's frame and the new doll are
        // tested before anything is sent to it.
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(doll))
            return;
        FrFrameSend(doll, GM_ADOLL_AGENT, agent, 0);
        FrFrameSend(doll, GM_ADOLL_VIEW, FrParam(kDollView), 0);
        FrFrameSend(doll, GM_ADOLL_FRAMING, 3, 1);
        FrFrameSend(doll, GM_ADOLL_TINT, GmPosseRosterMemberColor, 1);
        if (agent == selected && FrFrameIsValid(doll))
            Highlight(doll, true);
    }

    // The pick moves to the own agent while the doll still exists, so its highlight is taken off
    // in the normal way. Select notifies the parent and may broadcast, which can change the
    // children, hence the second lookup before the destroy.
    void RemoveDoll(u32 agent) {
        const FrHandle doll = Doll(agent);
        if (!doll) {
            LogPrintfA(2, "GmPosseRoster: removed agent %u has no doll", agent);
            return;
        }
        if (selected == agent)
            Select(GmRosterN().ownAgent());
        if (const FrHandle gone = FrFrameIsValid(Frame()) ? Doll(agent) : 0)
            FrFrameDestroy(gone);
        if (FrFrameIsValid(Frame()))
            Refill();
    }

    u32 DollCount() const {
        u32 n = 0;
        PosseEachChild(Frame(), [&](FrHandle c) { n += PosseIsDoll(FrFrameGetId(c)) ? 1 : 0; });
        return n;
    }

    // The placeholders always follow the dolls, so the row fills up to
    // eight cells from the right.
    void Refill() {
        const FrHandle frame = Frame();
        // With 3 dolls wanted is 5: cells 0..4 are kept or created and 5..7 destroyed. The min
        // keeps the unsigned subtraction from wrapping when there are more than eight dolls; then
        // no placeholder remains.
        u32 wanted = GM_POSSE_CELLS - std::min(DollCount(), GM_POSSE_CELLS);
        for (u32 i = 0; i < GM_POSSE_CELLS && FrFrameIsValid(frame); ++i) {
            FrHandle cell = FrFrameGetChild(frame, i);
            if (wanted == 0) {
                if (cell)
                    FrFrameDestroy(cell);
                continue;
            }
            --wanted;
            if (!cell) {
                cell = FrFrameCreate(frame, kPlaceholderStyle, i, GmRosterN().dollProc, 0, nullptr);
                if (!FrFrameIsValid(frame) || !FrFrameIsValid(cell))
                    return;
                FrFrameSend(cell, GM_ADOLL_VIEW, FrParam(kDollView), 0);
                FrFrameSend(cell, GM_ADOLL_TINT, GmPosseRosterEmptyColor, 1);
                if (!FrFrameIsValid(cell))
                    continue;
            }
            // Cells that already existed are moved as well as new ones, because a doll may have
            // been added since they were placed.
            FrFrameMoveSibling(cell, 0, FrFrameGetRelative(frame, 3, 0));
        }
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    // Destroys the dolls and makes them again, own character first, then the heroes owned by the
    // own player. Placeholders are left to Refill. selected survives the rebuild, so its new doll
    // is highlighted on creation if the agent is still there.
    void Rebuild() {
        const FrHandle frame = Frame();
        PosseEachChild(frame, [](FrHandle c) {
            if (PosseIsDoll(FrFrameGetId(c)))
                FrFrameDestroy(c);
        });
        const GmRosterNeighbours& n = GmRosterN();
        AddDoll(n.ownAgent());
        const u32 own = n.ownPlayer(), count = n.heroCount();
        for (u32 i = 0; i < count && FrFrameIsValid(frame); ++i) {
            const PyCliHeroEntry* h = n.hero(i);
            if (!h) {
                LogPrintfA(2, "GmPosseRoster: hero entry %u of %u missing", i, count);
                continue;
            }
            if (h->owner == own)
                AddDoll(h->agent);
        }
        if (!FrFrameIsValid(frame))
            return;
        // The picked agent may have left the party; the pick then returns to the own character.
        if (!Doll(selected))
            Select(n.ownAgent());
        if (FrFrameIsValid(frame))
            Refill();
    }

    // The early return on an unchanged agent is what ends the round trip of the broadcast. The
    // parent is notified just when there was a previous pick, so the move away from 0 is silent.
    void Select(u32 agent) {
        if (agent == selected)
            return;
        const u32 previous = selected;
        selected = agent;
        const FrHandle frame = Frame();
        if (previous) {
            FrFrameNotifyParent(frame, GM_POSSE_PICKED, agent, 0);
            if (!FrFrameIsValid(frame))
                return;
            Highlight(Doll(previous), false);
        }
        Highlight(Doll(agent), true);
        if (g_posse.agent != agent && FrFrameIsValid(frame)) {
            // The shared agent is stored before the broadcast, as the message carries no agent and
            // receivers read it from g_posse. Their own Select then finds it equal and does not
            // broadcast again.
            g_posse.agent = agent;
            FrMsgBroadcast(GM_POSSE_PICK, 0, 0);
        }
    }

    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!PosseIsDoll(n->senderId))
            return;
        if (n->code == GM_ADOLL_PRESS) {
            const auto* button = reinterpret_cast<const u32*>(n->first);
            // The left button picks. The agent comes back out of the child id: 0x1000005 is agent
            // 5.
            if (button && *button == 0)
                Select(n->senderId - GM_POSSE_DOLL_BASE);
        } else if (n->code == GM_ADOLL_OTHER) {
            FrFrameSend(n->sender, GM_ADOLL_CLICKED, n->first, 0);
        }
    }

    // n cells of w = min(width / n, 45), each 1.5 w tall.
    float CellWidth(float width, u32* count) const {
        u32 n = 0;
        PosseEachChild(Frame(), [&](FrHandle c) { n += PosseIsCell(FrFrameGetId(c)) ? 1 : 0; });
        *count = n;
        // A negative width counts as 0, and no cells gives 0 instead of a division by zero. 240
        // wide with 8 cells gives 30; 480 gives 60, cut to 45.
        return n ? std::min(std::max(width, 0.0f) / float(n), GM_POSSE_MAX_WIDTH) : 0.0f;
    }

    void OnResized(FrParam wparam) {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        u32 n = 0;
        const float w = CellWidth(r->clientWidth, &n);
        // One rect is handed to all the MarginsPlace calls. Each cell consumes its width from it,
        // so the next one lands to its right, in child order.
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        PosseEachChild(Frame(), [&](FrHandle c) {
            if (!PosseIsCell(FrFrameGetId(c)))
                return;
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, w, w * 1.5f, 0, 0, 0, 0};
            MarginsPlace(c, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &rect, &spec);
        });
    }

    // Asks for what the cells will really use: 480 offered with 8 cells gives w = 45 and a wanted
    // size of 360 by 67.5.
    void OnMeasure(FrParam wparam) {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        u32 n = 0;
        const float w = CellWidth(m->offeredWidth, &n);
        *m->wanted = FrSize{float(n) * w, 1.5f * w};
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case GM_POSSE_MSG_GET:
            ASSERT_MSG(wparam != 0, "GmPosseRoster: query without a result");
            *reinterpret_cast<u32*>(wparam) = selected;
            break;
        case GM_POSSE_MSG_SET: Select(u32(wparam)); break;
        case PYCLI_EVENT_OWN_PARTY: Rebuild(); break;
        case PYCLI_EVENT_HERO_ADDED: {
            const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
            const auto* h = e ? static_cast<const PyCliHeroEntry*>(e->entry) : nullptr;
            // Party 0 is the own party; heroes that other players brought into it get no doll.
            if (!h || e->party != 0 || h->owner != GmRosterN().ownPlayer())
                break;
            AddDoll(h->agent);
            if (FrFrameIsValid(Frame()))
                Refill();
            break;
        }
        case PYCLI_EVENT_HERO_REMOVED: {
            const auto* w = reinterpret_cast<const u32*>(wparam);  // {party, agent, owner, hero}
            if (w && w[0] == 0 && w[2] == GmRosterN().ownPlayer())
                RemoveDoll(w[1]);
            break;
        }
        // Also reaches the roster that sent it, where selected already matches and Select returns
        // at once.
        case GM_POSSE_PICK: Select(g_posse.agent); break;
        default: break;
        }
    }
};

}  // namespace

u32 GmPosseRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<PosseRoster>(msg, wparam, lparam);
}

u32 GmPosseRosterLiveCount() {
    return g_posse.live;
}

u32 GmPosseRosterSharedAgent() {
    return g_posse.agent;
}
