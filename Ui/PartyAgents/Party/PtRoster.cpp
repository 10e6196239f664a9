// The party roster.
#include "Ui/PartyAgents/Party/PtRoster.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace {

// Lists the members of one party, or in request mode the parties asking to join, and keeps them
// current from party client events. OnCreate builds the lists, fills them from the client's
// present state and subscribes; OnMessage then adds and removes rows. A selection comes from the
// rows as a note, passes through SetSelection and goes back to the rows as a message. The parent
// hears code 6 when the total count leaves or reaches zero and code 7 when the selection is set or
// cleared. Calls into frames can destroy the roster, which is why validity tests follow many of
// them.
constexpr u32 kListStyle = 0x300, kHeaderStyle = 0xB00;
constexpr u32 kMaxRequests = 64;

const PtEntryOps& RE() {
    return PtEntryN();
}

// The counts are indexed by selection kind, with the sum in the last slot, PT_ROSTER_TOTAL: 2
// players and 1 henchman give a total of 3. Pets and other team agents set the changed flag but
// are not counted.
struct Roster : CtlObject {
    u32 party = 0, changed = 0;
    PtSelection sel{0, 0, 0};
    u32 counts[PT_ROSTER_TOTAL + 1] = {};

    u32 Style() const { return FrFrameTestStyle(Frame(), 0xFFFFFFFFu); }
    bool RequestMode() const { return (Style() & PT_ROSTER_REQUEST_MODE) != 0; }
    FrHandle List(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam wparam) {
        // The creation message carries a pointer to the parameter, not the parameter itself.
        party = u32(*reinterpret_cast<const FrParam*>(wparam));
        const FrHandle frame = Frame();
        // A request-mode roster has none of these lists, so List gives 0 for them and the removal
        // methods find nothing to do.
        if (!RequestMode()) {
            for (u32 id : {PT_ROSTER_PLAYERS, PT_ROSTER_HENCHMEN, PT_ROSTER_PETS, PT_ROSTER_AGENTS}) {
                FrFrameCreate(frame, kListStyle, id, CtlFrameListProc, 0, nullptr);
                if (!FrFrameIsValid(frame))
                    return;
            }
            for (u32 id : {PT_ROSTER_PETS_HEADER, PT_ROSTER_AGENTS_HEADER}) {
                const u32 text = id == PT_ROSTER_PETS_HEADER ? PT_ROSTER_PETS_TEXT : PT_ROSTER_AGENTS_TEXT;
                const FrHandle h = FrFrameCreate(frame, kHeaderStyle, id, UiCtlGroupHeaderProc, FrParam(TextEncodeId(text)), nullptr);
                if (FrFrameIsValid(h)) {
                    // Headers start open but disabled. Arrange skips disabled frames, so a header
                    // takes no room until AddTeamAgent enables it.
                    FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, 1, 0);
                    FrFrameEnable(h, 0);
                }
                if (!FrFrameIsValid(frame))
                    return;
            }
        }
        if (Style() & PT_ROSTER_NAME_LINE) {
            const TextWord* name = PtTeamName(party);
            FrFrameCreate(frame, kHeaderStyle, PT_ROSTER_NAME, CtlTextProc, FrParam(name ? name : TextEncodeId(1)), nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
        if (RE().instanceType() == 0) {
            // A roster has at most one request list: the join list in request mode, the own
            // requests otherwise.
            const u32 id = RequestMode() ? PT_ROSTER_JOIN : PT_ROSTER_OWN_REQUESTS;
            FrFrameCreate(frame, kListStyle, id, CtlFrameListProc, 0, nullptr);
            u32 parties[kMaxRequests];
            // The client is asked for at most 64 parties here; requests that arrive later come
            // through events and are not held to that limit.
            const u32 n = RE().requests(RequestMode(), parties, kMaxRequests);
            for (u32 i = 0; i < n && FrFrameIsValid(frame); ++i)
                AddRequest(RequestMode(), parties[i]);
            if (!FrFrameIsValid(frame))
                return;
            // AddRequest already selects the first join request, so this acts only when no
            // selection came of that.
            if (RequestMode() && !sel.flag)
                SelectRequest();
            FrFrameSubscribe(frame, RequestMode() ? PYCLI_EVENT_INCOMING : PYCLI_EVENT_OUTGOING);
            FrFrameSubscribe(frame, PYCLI_EVENT_LIST_LEFT);
        }
        // Request mode ends here: it has no member rows and subscribes to no member events.
        if (RequestMode() || !FrFrameIsValid(frame))
            return;
        // The count is read once, and an index that gives null is passed over without ending the
        // loop.
        for (u32 i = 0, n = RE().playerCount(party); i < n && FrFrameIsValid(frame); ++i)
            if (const PyCliPlayerEntry* p = RE().player(party, i))
                AddPlayer(p);
        for (u32 i = 0, n = RE().henchmanCount(party); i < n && FrFrameIsValid(frame); ++i)
            if (const PyCliHenchmanEntry* h = RE().henchman(party, i))
                AddHenchman(h);
        for (u32 i = 0, n = RE().minionCount(party); i < n && FrFrameIsValid(frame); ++i)
            if (const u32* a = RE().minion(party, i))
                AddTeamAgent(a);
        if (!FrFrameIsValid(frame))
            return;
        // Subscribing comes last, after the present members are listed, so the events apply to
        // filled lists.
        for (u32 id : {0x10000118u, 0x10000119u, 0x1000011Au, 0x10000120u, 0x10000125u, 0x10000138u, 0x10000139u})
            FrFrameSubscribe(frame, id);
    }

    // An id may stand only once in a list. A second add is logged and gives 0, and the callers
    // then leave the counts alone, which keeps the counts in step with the rows.
    FrHandle AddItem(u32 listId, u32 id, FrMsgProc proc, FrParam param, u32 style) {
        const FrHandle list = List(listId);
        if (!list || CtlFrameListGetItem(list, id)) {
            LogPrintfA(2, "PtRoster: item %u of list %u missing its list or listed twice", id, listId);
            return 0;
        }
        const CtlFrameListItem item{style, id, proc, param};
        return CtlFrameListAddItem(list, &item);
    }
    void Count(u32 kind) {
        ++counts[kind];
        changed = 1;
        // The parent is told only on the step from 0 to 1. It may destroy the roster in reply, so
        // a caller that goes on must test the frame first.
        if (++counts[PT_ROSTER_TOTAL] == 1)
            FrFrameNotifyParent(Frame(), 6, 1, 0);
    }
    void Uncount(u32 kind, u32 by = 1) {
        // Both the kind and the total must cover the amount, or the unsigned counts would wrap. An
        // amount of 0, as when an empty henchmen list is cleared, passes and sends no note.
        ASSERT_MSG(kind < PT_ROSTER_TOTAL && counts[kind] >= by && counts[PT_ROSTER_TOTAL] >= by, "PtRoster: count below zero");
        counts[kind] -= by;
        changed = 1;
        counts[PT_ROSTER_TOTAL] -= by;
        if (by && counts[PT_ROSTER_TOTAL] == 0)
            FrFrameNotifyParent(Frame(), 6, 0, 0);
    }
    u32 EntryStyle() const { return Style() & PT_ROSTER_ENTRY_STYLES; }

    void AddPlayer(const PyCliPlayerEntry* p) {
        // The party list comes from the server: an entry of no player gets no row.
        if (!p->player) {
            LogPrintfA(2, "PtRoster: a player entry of no player");
            return;
        }
        // The record is on the stack, so the entry has to take what it needs from it while it is
        // being created.
        const PtEntryParam param{party, p};
        if (AddItem(PT_ROSTER_PLAYERS, p->player, PtPlayerProc, FrParam(&param), EntryStyle()) && FrFrameIsValid(Frame()))
            Count(PT_SEL_PLAYER);
    }
    void AddHenchman(const PyCliHenchmanEntry* h) {
        const PtEntryParam param{party, h};
        if (h->agent && AddItem(PT_ROSTER_HENCHMEN, h->agent, PtHenchmanProc, FrParam(&param), EntryStyle()) &&
            FrFrameIsValid(Frame()))
            Count(PT_SEL_HENCHMAN);
    }
    void AddRequest(bool join, u32 index) {
        if (!index)
            return;
        const u32 style = join ? PT_REQUEST_STYLE : 0;
        if (!AddItem(join ? PT_ROSTER_JOIN : PT_ROSTER_OWN_REQUESTS, index, PtPartyEntryProc, index, style) ||
            !FrFrameIsValid(Frame()))
            return;
        Count(join ? PT_SEL_JOIN_REQUEST : PT_SEL_OWN_REQUEST);
        // Only a join request that is alone in the list selects itself; later ones leave the
        // present choice as it is. Count may have notified the parent, hence another validity
        // test.
        if (join && counts[PT_SEL_JOIN_REQUEST] == 1 && FrFrameIsValid(Frame()))
            SetSelection(PtSelection{PT_SEL_JOIN_REQUEST, 1, index});
    }
    void AddTeamAgent(const u32* agent) {
        if (!*agent)
            return;
        const u32 flags = RE().agentFlags(*agent);
        if ((Style() & PT_ROSTER_FLAGGED_ONLY) && !(flags & 0x400))
            return;
        u32 listId = PT_ROSTER_PETS, header = PT_ROSTER_PETS_HEADER;
        // Pets skip the test for 0x100 and 0x4000. Flags 0x500 pass the 0x400 test of a
        // PT_ROSTER_FLAGGED_ONLY roster; with a pet position the agent is then listed under the
        // pets, without one its 0x100 bit leaves it out.
        if (!RE().petPosition(*agent)) {
            if (flags & (0x100 | 0x4000))
                return;
            listId = PT_ROSTER_AGENTS;
            header = PT_ROSTER_AGENTS_HEADER;
        }
        const PtEntryParam param{party, agent};
        if (!AddItem(listId, *agent, PtTeamAgentProc, FrParam(&param), EntryStyle()) || !FrFrameIsValid(Frame()))
            return;
        if (const FrHandle h = FrFrameGetChild(Frame(), header))
            FrFrameEnable(h, 1);
        changed = 1;
    }
    void RemoveItem(u32 listId, u32 id) {
        if (const FrHandle list = List(listId))
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, id, 0);
    }
    void RemoveTeamAgent(u32 agent) {
        // The caller gives only the agent, so both lists are searched. The first hit ends the
        // search, and the list's header is disabled again when its last row goes.
        for (u32 listId : {PT_ROSTER_AGENTS, PT_ROSTER_PETS}) {
            const FrHandle list = List(listId);
            if (!list || !CtlFrameListGetItem(list, agent))
                continue;
            RemoveItem(listId, agent);
            if (FrFrameIsValid(list) && CtlFrameListIsEmpty(list))
                if (const FrHandle h = FrFrameGetChild(Frame(), listId == PT_ROSTER_PETS ? PT_ROSTER_PETS_HEADER : PT_ROSTER_AGENTS_HEADER))
                    FrFrameEnable(h, 0);
            changed = 1;
            return;
        }
    }

    FrHandle EntryOf(const PtSelection& s) const {
        u32 listId = 0, id = s.value;
        switch (s.kind) {
        case PT_SEL_HENCHMAN: listId = PT_ROSTER_HENCHMEN; break;
        // A hero has no row of its own here: the value packs two ids, and the first one finds the
        // row in the players list.
        case PT_SEL_HERO:
            listId = PT_ROSTER_PLAYERS;
            PtUnpackIds(s.value, &id, nullptr);
            break;
        case PT_SEL_JOIN_REQUEST: listId = PT_ROSTER_JOIN; break;
        case PT_SEL_OWN_REQUEST: listId = PT_ROSTER_OWN_REQUESTS; break;
        case PT_SEL_PLAYER: listId = PT_ROSTER_PLAYERS; break;
        default: return 0;
        }
        const FrHandle list = List(listId);
        return list ? CtlFrameListGetItem(list, id) : 0;
    }
    void SetSelection(const PtSelection& s) {
        const bool same = s.kind == sel.kind && s.value == sel.value;
        // A clear counts only for the current selection: with player 12 selected, a clear for
        // player 7 is ignored, while one for 12 empties the selection.
        if (!s.flag && !same)
            return;
        if (sel.flag) {
            const PtSelection old{sel.kind, 0, sel.value};
            // The flag drops before the old row is told, so a PT_ROSTER_MSG_SELECTION query during
            // that send already reads it as cleared.
            sel.flag = 0;
            if (const FrHandle e = EntryOf(old))
                FrFrameSend(e, PT_ENTRY_MSG_SELECT, FrParam(&old), 0);
            if (!FrFrameIsValid(Frame()))
                return;
        }
        if (s.flag) {
            sel = s;
            if (const FrHandle e = EntryOf(s))
                FrFrameSend(e, PT_ENTRY_MSG_SELECT, FrParam(&s), 0);
        } else {
            sel = PtSelection{0, 0, 0};
        }
        // Selecting the same item again also gets here, since that path clears the row and sets it
        // anew, so code 7 does not prove a different selection.
        if (FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), 7, FrParam(&sel), 0);
    }
    bool SelectRequest() {
        const FrHandle list = List(PT_ROSTER_JOIN);
        if (!list)
            return false;
        u32 id = 0;
        FrHandle item = 0;
        // With rows 4, 7, 9 and 7 selected, 9 is taken; with 9 selected nothing follows, so the
        // search goes back to 7. A lone selected row has no neighbour and gives false.
        if (sel.kind == PT_SEL_JOIN_REQUEST && sel.value) {
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, sel.value, &item, &id);
            if (!item)
                CtlFrameListGetRelative(list, CTL_FRAMELIST_BEFORE, sel.value, &item, &id);
        } else {
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        }
        if (!item || !id)
            return false;
        SetSelection(PtSelection{PT_SEL_JOIN_REQUEST, 1, id});
        return true;
    }
    // Runs when the selected item is leaving. Only a join request is given a successor; for other
    // kinds the selection is emptied and the parent told, with no message to the row, which is
    // going away.
    void Reselect() {
        if (sel.kind == PT_SEL_JOIN_REQUEST && RequestMode() && SelectRequest())
            return;
        sel = PtSelection{0, 0, 0};
        FrFrameNotifyParent(Frame(), 7, FrParam(&sel), 0);
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        const FrHandle frame = Frame();
        // These are two views of one parameter: the added events for members carry a record with a
        // party and an entry, the others plain words. The message id decides which view may be
        // read.
        const u32* words = reinterpret_cast<const u32*>(wparam);
        const auto* entry = reinterpret_cast<const PyCliEntryEvent*>(wparam);
        switch (msg->id) {
        case PYCLI_EVENT_PLAYER_ADDED:
            if (entry && entry->party == party && entry->entry)
                AddPlayer(static_cast<const PyCliPlayerEntry*>(entry->entry));
            break;
        case PYCLI_EVENT_HENCHMAN_ADDED:
            if (entry && entry->party == party && entry->entry)
                AddHenchman(static_cast<const PyCliHenchmanEntry*>(entry->entry));
            break;
        case PYCLI_EVENT_MINION_ADDED:
            if (entry && entry->party == party && entry->entry)
                AddTeamAgent(static_cast<const u32*>(entry->entry));
            break;
        case PYCLI_EVENT_INCOMING:
        case PYCLI_EVENT_OUTGOING:
            if (words)
                AddRequest(msg->id == PYCLI_EVENT_INCOMING, words[0]);
            break;
        case PYCLI_EVENT_PLAYER_REMOVED:
            if (words && words[0] == party)
                RemoveMember(PT_ROSTER_PLAYERS, PT_SEL_PLAYER, words[1]);
            break;
        case PYCLI_EVENT_HENCHMAN_REMOVED:
            if (words && words[0] == party)
                RemoveMember(PT_ROSTER_HENCHMEN, PT_SEL_HENCHMAN, words[1]);
            break;
        case PYCLI_EVENT_HENCHMEN_CLEARED:
            if (words && words[0] == party) {
                if (const FrHandle list = List(PT_ROSTER_HENCHMEN))
                    FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
                if (!FrFrameIsValid(frame))
                    return;
                // Read before Uncount, whose note to the parent could change the selection. With 2
                // players and 3 henchmen the total falls from 5 to 2 and no code 6 is sent; with
                // henchmen alone it falls from 3 to 0 and the parent is told.
                const bool selected = sel.kind == PT_SEL_HENCHMAN;
                Uncount(PT_SEL_HENCHMAN, counts[PT_SEL_HENCHMAN]);
                if (selected && FrFrameIsValid(frame))
                    Reselect();
            }
            break;
        case PYCLI_EVENT_MINION_REMOVED:
            if (words && words[0] == party)
                RemoveTeamAgent(words[1]);
            break;
        case PYCLI_EVENT_LIST_LEFT:
            if (words) {
                // The values 1 and 3 choose the own requests, others the join list. When the
                // roster does not have the chosen list, RemoveMember returns without effect.
                const bool own = words[1] == 1 || words[1] == 3;
                RemoveMember(own ? PT_ROSTER_OWN_REQUESTS : PT_ROSTER_JOIN, own ? PT_SEL_OWN_REQUEST : PT_SEL_JOIN_REQUEST,
                             words[0]);
            }
            break;
        default: break;
        }
    }
    void RemoveMember(u32 listId, u32 kind, u32 id) {
        const FrHandle list = List(listId);
        // An id that is not listed returns before the count is touched, so a repeated removal
        // event cannot lower it twice.
        if (!list || !CtlFrameListGetItem(list, id))
            return;
        // The next request is found while the leaving one is still listed.
        if (sel.kind == kind && sel.value == id)
            Reselect();
        if (!FrFrameIsValid(Frame()))
            return;
        RemoveItem(listId, id);
        if (FrFrameIsValid(Frame()))
            Uncount(kind);
    }

    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Sender ids up to PT_ROSTER_OWN_REQUESTS are the lists. A note from a row arrives wrapped
        // in the list's own note, so the row's code is read from the inner record.
        if (n->senderId <= PT_ROSTER_OWN_REQUESTS && n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note->code == PT_TEAM_NOTE_PET && n->senderId == PT_ROSTER_AGENTS) {
                const u32 agent = u32(note->first);
                const FrHandle pets = List(PT_ROSTER_PETS);
                // An agent not yet among the pets is removed and added anew, and AddTeamAgent
                // picks the list by asking petPosition again. One that is already there keeps its
                // row.
                if (pets && !CtlFrameListGetItem(pets, agent)) {
                    RemoveTeamAgent(agent);
                    const u32 a = agent;
                    if (FrFrameIsValid(Frame()))
                        AddTeamAgent(&a);
                }
            } else if (note->code == PT_ENTRY_NOTE_SELECT && note->first) {
                SetSelection(*reinterpret_cast<const PtSelection*>(note->first));
            }
        } else if ((n->senderId == PT_ROSTER_AGENTS_HEADER || n->senderId == PT_ROSTER_PETS_HEADER) &&
                   n->code == UI_GROUP_TOGGLED) {
            // Arrange passes over a disabled list, so the header folds its list without removing
            // any rows.
            if (const FrHandle list = List(n->senderId == PT_ROSTER_PETS_HEADER ? PT_ROSTER_PETS : PT_ROSTER_AGENTS))
                FrFrameEnable(list, n->first ? 1 : 0);
            changed = 1;
            FrFrameQueueLayout(Frame());
        }
    }
    void OnShow(FrParam wparam) { FrFrameSetMouseMask(Frame(), wparam ? 17 : 0, wparam ? 0 : 17); }

    // One routine serves both passes, so the measured height and the placement go through the same
    // frames, order and insets. With a size given, heights are summed into it under a limit of
    // 1e6; with null, the frames are placed within the roster's real height. A change to the
    // stacking must be made for both branches.
    void Arrange(FrSize* measured, float width) {
        FrRect rect{0, 0, width, measured ? 1e6f : 0};
        if (!measured) {
            FrSize s{0, 0};
            FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
            rect.top = s.height;
        }
        constexpr u32 kStack = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;
        if (const FrHandle name = FrFrameGetChild(Frame(), PT_ROSTER_NAME)) {
            // The name is kept 8 narrower than the roster: width 200 gives 192, and a roster
            // narrower than 8 gives 0 instead of a negative width.
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, std::max(0.0f, width - 8), 0, 0, 0, 0, 0};
            constexpr u32 kName = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT;
            if (measured)
                MarginsMeasure(name, kName, &rect, measured, &spec);
            else
                MarginsPlace(name, kName, &rect, &spec);
            if (measured)
                MarginsInsetRectSum(MARGINS_TOP, &rect, 2, measured);
            else
                MarginsInsetRect(MARGINS_TOP, &rect, 2);
        }
        // Each list under its header, when either is enabled.
        for (u32 id : {PT_ROSTER_PLAYERS, PT_ROSTER_HENCHMEN, PT_ROSTER_JOIN, PT_ROSTER_PETS_HEADER, PT_ROSTER_PETS,
                       PT_ROSTER_AGENTS_HEADER, PT_ROSTER_AGENTS, PT_ROSTER_OWN_REQUESTS}) {
            const FrHandle c = FrFrameGetChild(Frame(), id);
            if (!c || !FrFrameIsEnabled(c))
                continue;
            if (measured)
                MarginsMeasure(c, kStack, &rect, measured, nullptr);
            else
                MarginsPlace(c, kStack, &rect, nullptr);
        }
        if (measured)
            measured->width = width;
    }
    void OnResized(FrParam) {
        FrSize s{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
        Arrange(nullptr, s.width);
    }
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize s{0, 0};
        Arrange(&s, m->offeredWidth);
        *m->wanted = s;
    }
};

}  // namespace

u32 PtRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The three messages below are answered straight from the instance and do not reach
    // CtlInstanceProc.
    switch (msg->id) {
    case PT_ROSTER_MSG_SELECTION: {
        Roster* r = CtlInstanceGet<Roster>(msg);
        ASSERT_MSG(wparam, "PtRoster: selection without its record");
        *reinterpret_cast<PtSelection*>(wparam) = r->sel;
        // The kind doubles as the answer, so 0 tells the sender that nothing is selected.
        return r->sel.kind;
    }
    case PT_ROSTER_MSG_CHANGED: {
        Roster* r = CtlInstanceGet<Roster>(msg);
        // A null pointer just clears the flag. Reading clears it too, so with several readers only
        // the first one sees a change.
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = r->changed;
        r->changed = 0;
        return 0;
    }
    case PT_ENTRY_MSG_QUERY: {
        const Roster* r = CtlInstanceGet<Roster>(msg);
        // A kind above PT_ROSTER_TOTAL gives 0 instead of reading past the array.
        return wparam <= PT_ROSTER_TOTAL ? r->counts[wparam] : 0u;
    }
    default: break;
    }
    return CtlInstanceProc<Roster>(msg, wparam, lparam);
}

// The handle must be a roster's, since PtRosterProc is what turns this message into a count.
u32 PtRosterCount(FrHandle roster, u32 kind) {
    return FrFrameSend(roster, PT_ENTRY_MSG_QUERY, kind, 0);
}
