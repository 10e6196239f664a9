// The minion window and its roster.
#include "Ui/PartyAgents/Party/PtMinionRoster.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace {

constexpr u32 kMinionListStyle = 0x300, kMinionHeaderStyle = 0xB00, kMinionViewStyle = 0x8380;
constexpr float kMinionMinHeight = 50;

struct MinionRoster : CtlObject {
    // The party is fixed at creation and filters the events that arrive later. Add, Remove and a
    // header toggle raise the changed mark, and it stays up until PT_ROSTER_MSG_CHANGED collects
    // it.
    u32 party = 0, changed = 0;
    // All zeros stands for no selection.
    PtSelection sel{0, 0, 0};

    u32 Style() const { return FrFrameTestStyle(Frame(), 0xFFFFFFFFu); }
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    static u32 HeaderOf(u32 listId) {
        return listId == PT_MINION_LIST_SUMMONED ? PT_MINION_HEADER_SUMMONED : PT_MINION_HEADER_MINIONS;
    }

    void OnCreate(FrParam wparam) {
        // The creation parameter is a pointer to a slot holding the party, not the party number
        // itself; a null pointer gives party 0.
        party = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0;
        const FrHandle frame = Frame();
        if (Style() & PT_ROSTER_NAME_LINE) {
            const TextWord* name = PtTeamName(party);
            FrFrameCreate(frame, kMinionHeaderStyle, PT_MINION_NAME, CtlTextProc, FrParam(name ? name : TextEncodeId(1)),
                          nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
        // In request mode the roster ends with the optional name line: there are no lists or
        // headers, and the minion events are not subscribed.
        if (Style() & PT_ROSTER_REQUEST_MODE)
            return;
        for (u32 id : {PT_MINION_LIST_MINIONS, PT_MINION_LIST_SUMMONED}) {
            FrFrameCreate(frame, kMinionListStyle, id, CtlFrameListProc, 0, nullptr);
            // The frame is checked again after each creation, since creating a child runs other
            // code and the roster may be gone when it returns.
            if (!FrFrameIsValid(frame))
                return;
            const u32 text = id == PT_MINION_LIST_SUMMONED ? PT_MINION_TEXT_SUMMONED : PT_MINION_TEXT_MINIONS;
            const FrHandle h =
                FrFrameCreate(frame, kMinionHeaderStyle, HeaderOf(id), UiCtlGroupHeaderProc, FrParam(TextEncodeId(text)), nullptr);
            if (!FrFrameIsValid(frame))
                return;
            if (h && FrFrameIsValid(h)) {
                // A header starts open but disabled. Arrange leaves disabled children out, so an
                // empty section takes no room until Add enables its header with the first row.
                FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, 1, 0);
                if (FrFrameIsValid(h))
                    FrFrameEnable(h, 0);
            }
            if (!FrFrameIsValid(frame))
                return;
        }
        // Minions already present are entered here, before the subscriptions below; later ones
        // come through the events and the same Add. A null entry is skipped.
        for (u32 i = 0, n = PtEntryN().minionCount(party); i < n && FrFrameIsValid(frame); ++i)
            if (const u32* a = PtEntryN().minion(party, i))
                Add(a);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, PYCLI_EVENT_MINION_ADDED);
        FrFrameSubscribe(frame, PYCLI_EVENT_MINION_REMOVED);
    }

    // Takes a pointer to the agent id and ignores an id of 0. The agent's flags pick the list, the
    // id becomes the row's key in it, and the list's header is enabled.
    void Add(const u32* agent) {
        if (!*agent)
            return;
        const u32 flags = PtEntryN().agentFlags(*agent);
        const u32 listId = PtMinionListOf(flags);
        // An agent that is neither summoned nor a minion has no list and gets no row. With the
        // flagged-only style, agents without bit 0x400 are left out as well.
        if (!listId || ((Style() & PT_ROSTER_FLAGGED_ONLY) && !(flags & 0x400)))
            return;
        const FrHandle list = Child(listId);
        // The party client's agent may come twice; its row is kept once.
        if (!list || CtlFrameListGetItem(list, *agent)) {
            LogPrintfA(2, "PtMinionRoster: agent %u listed twice", *agent);
            return;
        }
        const PtEntryParam param{party, agent};
        const CtlFrameListItem item{Style() & PT_ROSTER_ENTRY_STYLES, *agent, PtTeamAgentProc, FrParam(&param)};
        const FrHandle row = CtlFrameListAddItem(list, &item);
        if (!FrFrameIsValid(Frame()))
            return;
        // OnShow reaches just the rows present when it runs, so a new row has to take over the
        // roster's current visibility here.
        if (row && FrFrameIsValid(row))
            FrFrameShow(row, FrFrameIsShown(Frame()));
        if (const FrHandle h = Child(HeaderOf(listId)))
            FrFrameEnable(h, 1);
        changed = 1;
    }

    // The counterpart of Add: the flags at this moment pick the list, and an agent without the
    // summoned flag is looked for among the minions. If no row has that id nothing is removed, but
    // the header check and the changed mark still follow.
    void Remove(u32 agent) {
        const u32 listId =
            PtEntryN().agentFlags(agent) & PT_MINION_FLAG_SUMMONED ? PT_MINION_LIST_SUMMONED : PT_MINION_LIST_MINIONS;
        const FrHandle list = Child(listId);
        if (list && CtlFrameListGetItem(list, agent)) {
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, agent, 0);
            if (!FrFrameIsValid(Frame()))
                return;
        }
        // When the last row is gone the header is disabled again, which takes the whole section
        // out of the layout.
        if (list && FrFrameIsValid(list) && CtlFrameListIsEmpty(list))
            if (const FrHandle h = Child(HeaderOf(listId)))
                FrFrameEnable(h, 0);
        changed = 1;
    }

    // A record with its flag set selects, one without it deselects. Deselecting counts only for
    // the row now selected: with value 7 selected, a cleared record for value 5 is ignored, while
    // one for 7 of the same kind resets the selection to zeros. This keeps a late deselect of an
    // old row from wiping a newer choice.
    void SetSelection(const PtSelection& s) {
        const bool same = s.kind == sel.kind && s.value == sel.value;
        if (!s.flag && !same)
            return;
        sel.flag = 0;
        sel = s.flag ? s : PtSelection{0, 0, 0};
        // The parent receives a pointer to the roster's own record, not a copy, so what it points
        // at changes with the next selection.
        FrFrameNotifyParent(Frame(), 7, FrParam(&sel), 0);
    }

    // Both events may concern any party, so each is compared with the roster's own first. An added
    // entry arrives as a pointer to the agent id, a removed one as the id in the second word.
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        if (msg->id == PYCLI_EVENT_MINION_ADDED) {
            const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
            if (e && e->party == party && e->entry)
                Add(static_cast<const u32*>(e->entry));
        } else if (msg->id == PYCLI_EVENT_MINION_REMOVED) {
            const auto* w = reinterpret_cast<const u32*>(wparam);
            if (w && w[0] == party)
                Remove(w[1]);
        }
    }

    void OnChildNotify(FrParam wparam) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if ((n->senderId == PT_MINION_HEADER_MINIONS || n->senderId == PT_MINION_HEADER_SUMMONED) &&
            n->code == UI_GROUP_TOGGLED) {
            const u32 listId = n->senderId == PT_MINION_HEADER_SUMMONED ? PT_MINION_LIST_SUMMONED : PT_MINION_LIST_MINIONS;
            // Closing a header disables its list and keeps the rows. Arrange skips the disabled
            // list, so the section folds up to its header once the queued layout runs.
            if (const FrHandle list = Child(listId))
                FrFrameEnable(list, n->first ? 1 : 0);
            changed = 1;
            FrFrameQueueLayout(Frame());
        } else if ((n->senderId == PT_MINION_LIST_MINIONS || n->senderId == PT_MINION_LIST_SUMMONED) &&
                   n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            // A row's note arrives wrapped twice: the list's item note carries the row's own note,
            // and that one carries the selection record.
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note->code == PT_ENTRY_NOTE_SELECT && note->first)
                SetSelection(*reinterpret_cast<const PtSelection*>(note->first));
        }
    }

    void OnShow(FrParam wparam) {
        FrFrameSetMouseMask(Frame(), wparam ? 17 : 0, wparam ? 0 : 17);
        for (u32 listId : {PT_MINION_LIST_MINIONS, PT_MINION_LIST_SUMMONED}) {
            const FrHandle list = Child(listId);
            if (!list)
                continue;
            FrHandle item = 0;
            u32 id = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
            while (item) {
                FrFrameShow(item, wparam ? 1 : 0);
                // The id is both the place to go on from and an output of the next call, so it is
                // copied first. The item is set to 0 before the call, so the loop ends if no
                // further row is written.
                const u32 at = id;
                item = 0;
                CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
            }
        }
        if (const FrHandle name = Child(PT_MINION_NAME))
            FrFrameShow(name, wparam ? 1 : 0);
    }

    // Serves both passes so that they go through the children in the same order. With a measured
    // size it adds up the heights; with null it places the children inside the frame's actual
    // height.
    void Arrange(FrSize* measured, float width) {
        // While measuring, the strip is 1e6 high so that the available height does not cut a child
        // short. For placing, the top is filled in from the frame below.
        FrRect rect{0, 0, width, measured ? 1e6f : 0};
        if (!measured) {
            FrSize s{0, 0};
            FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
            rect.top = s.height;
        }
        constexpr u32 kStack = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;
        if (const FrHandle name = Child(PT_MINION_NAME)) {
            // The name is 8 narrower than the roster and not below zero: a width of 100 gives 92,
            // a width of 5 gives 0.
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, std::max(0.0f, width - 8), 0, 0, 0, 0, 0};
            constexpr u32 kName = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT;
            if (measured) {
                MarginsMeasure(name, kName, &rect, measured, &spec);
                // This gap of 2 below the name has to match the one in the placing branch, or the
                // measured height would not fit what is placed.
                MarginsInsetRectSum(MARGINS_TOP, &rect, 2, measured);
            } else {
                MarginsPlace(name, kName, &rect, &spec);
                MarginsInsetRect(MARGINS_TOP, &rect, 2);
            }
        }
        for (u32 id : {PT_MINION_HEADER_MINIONS, PT_MINION_LIST_MINIONS, PT_MINION_HEADER_SUMMONED,
                       PT_MINION_LIST_SUMMONED}) {
            const FrHandle c = Child(id);
            // Skips the header of an empty section and the list of a closed one, the two things
            // that are switched by enabling.
            if (!c || !FrFrameIsEnabled(c))
                continue;
            if (measured) {
                MarginsMeasure(c, kStack, &rect, measured, nullptr);
                continue;
            }
            // Each header and list sits a little lower than the stack puts
            // it; the stack goes on from where it would have.
            const float lower = std::min(PT_MINION_OFFSET, rect.top - rect.bottom);
            // The shift is capped at the height that is left, so the top edge cannot drop below
            // the bottom: with 3 left and a larger offset it is 3.
            rect.top -= lower;
            MarginsPlace(c, kStack, &rect, nullptr);
            // Undoes the shift, so the offsets do not add up from one child to the next.
            rect.top += lower;
        }
        // The width reported is the offered one, whatever the children measured, so the roster
        // fills its view across.
        if (measured)
            measured->width = width;
    }
    void OnResized(FrParam) {
        FrSize s{0, 0};
        FrFrameGetGeometry(Frame(), nullptr, &s, nullptr, nullptr);
        Arrange(nullptr, s.width);
    }
    // Only the offered width matters here; the height follows from the children that are enabled.
    void OnMeasure(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize s{0, 0};
        Arrange(&s, m->offeredWidth);
        *m->wanted = s;
    }
};

FrHandle MinionBody(FrHandle frame) {
    for (u32 id : {0u, 1u, 2u})
        if (const FrHandle c = FrFrameGetChild(frame, id))
            return c;
    return 0;
}

// The party window's rule: at least 200 x 50, else what the body measures at
// the current width.
void MinionResize(FrHandle frame) {
    // The minimum is set even before there is a body; the fitting below needs one and is left out
    // without it.
    FrFrameSetMinSize(frame, u16(PT_FRAME_MIN_WIDTH), u16(kMinionMinHeight));
    FrSize now{0, 0};
    FrFrameGetGeometry(frame, nullptr, &now, nullptr, nullptr);
    if (!FrFrameIsValid(frame) || !MinionBody(frame))
        return;
    FrSize measured{0, 0};
    // Measuring the frame comes back through FR_MSG_MEASURE in PtMinionWindowProc, which asks the
    // body. A result of 180 x 30 is then raised to 200 x 50.
    FrFrameMeasure(&measured, frame, FrSize{now.width, 0});
    if (FrFrameIsValid(frame))
        FrFrameSetSize(frame, FrSize{std::max(measured.width, PT_FRAME_MIN_WIDTH), std::max(kMinionMinHeight, measured.height)});
}

}  // namespace

u32 PtMinionListOf(u32 flags) {
    // The summoned flag is tested first, so an agent with both flags goes to the summoned list. A
    // result of 0 means no list, and Add drops such an agent.
    if (flags & PT_MINION_FLAG_SUMMONED)
        return PT_MINION_LIST_SUMMONED;
    return flags & PT_MINION_FLAG ? u32(PT_MINION_LIST_MINIONS) : 0u;
}

u32 PtMinionRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // These two queries need the roster's instance and return their own answers; the other
    // messages go to the instance's handlers below.
    switch (msg->id) {
    case PT_ROSTER_MSG_SELECTION: {
        MinionRoster* r = CtlInstanceGet<MinionRoster>(msg);
        ASSERT_MSG(wparam, "PtMinionRoster: selection without its record");
        *reinterpret_cast<PtSelection*>(wparam) = r->sel;
        // The kind is returned as well as copied, so a caller can tell from a 0 that nothing is
        // selected.
        return r->sel.kind;
    }
    case PT_ROSTER_MSG_CHANGED: {
        MinionRoster* r = CtlInstanceGet<MinionRoster>(msg);
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = r->changed;
        // Reading clears the mark, so a second query answers 0 until something changes again. A
        // null wparam clears it without reporting.
        r->changed = 0;
        return 0;
    }
    default: break;
    }
    return CtlInstanceProc<MinionRoster>(msg, wparam, lparam);
}

u32 PtMinionWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The default handling runs before the view is created, and its result is what the attach
        // returns in both cases.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        const CtlViewContent content{0, PtMinionRosterProc, 0};
        FrFrameCreate(frame, kMinionViewStyle, PT_MINION_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        // Party changes are what makes the window fit itself again, in the default branch below.
        if (FrFrameIsValid(frame))
            PtSubscribePartyChanges(frame);
        return r;
    }
    case FR_MSG_QUERY_CLOSE:
        FrFrameNotifyParent(frame, PT_FRAME_NOTE_CLOSE, 0, lparam);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // A new content size leads to a resize if the view answers 65 with something other than 0.
        // The send may have ended the window, hence the check after it.
        if (n && n->senderId == PT_MINION_VIEW && n->code == CTL_VIEW_CONTENT_SIZE &&
            FrFrameSend(n->sender, 65, 0, 0) && FrFrameIsValid(frame))
            MinionResize(frame);
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const FrHandle body = MinionBody(frame);
        // Without a body or a place for the result, the default handler answers.
        if (!m || !m->wanted || !body)
            break;
        FrSize size{0, 0};
        FrFrameMeasure(&size, body, FrSize{m->offeredWidth, m->offeredHeight});
        *m->wanted = size;
        return 1;
    }
    default:
        // The record is not read, so a change in any party fits the window again, not just one in
        // the roster's own.
        if (PtIsPartyChangeCode(msg->id)) {
            MinionResize(frame);
            return 0;
        }
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
