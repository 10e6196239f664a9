// The party search's hero page and its rows.
#include "Ui/PartyAgents/Party/PtSearchHeroes.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

// Shows heroes and henchmen on two pages, each a view over a frame list whose item ids are the
// hero or agent ids. A page reads the ids through N(), adds a row for each, marks those in the own
// party and then subscribes to the client events that keep rows and marks current. A row gets its
// id as creation parameter and draws its colours from two state bits, selected and in party.
// Clicks travel from the row to the list, from there to the page as notifications, and on to the
// page's parent.
constexpr u32 kAllMouse = 0xFFFFFFFF, kLabelText = 1222;
// Codes a row sends to its parent. The pages themselves look only for kAskActivate; a selection
// reaches them as CTL_FRAMELIST_SELECTED.
constexpr u32 kAskSelect = 7, kAskActivate = 8;
constexpr float kRowHeight = 24;

// The entries stand in the order of the struct's fields. Those that check for a client context
// answer null or 0 without one, which the callers take as the end of a walk or a missing record,
// so a page attached that early simply has no rows.
const PtSearchHeroNeighbours s_defaults = {
    [](u32* cursor) -> const HeroData* { return ChCliGetContext() ? ChCliHeroDataNext(cursor) : nullptr; },
    [](u32 hero) -> const HeroData* { return ChCliGetContext() ? ChCliFindHeroData(hero) : nullptr; },
    [](u32* cursor) -> const HeroAgent* { return ChCliGetContext() ? ChCliHeroAgentNext(cursor) : nullptr; },
    [](u32* cursor) -> u32 { return ChCliGetContext() ? ChCliNextListedAgent(cursor) : 0; },
    [](u32 agent) { return GmAgentProfessionText(agent, true); },
    [](u32 agent) -> const TextWord* { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
    [](u32 i, u32* agent) -> u32 {
        // Party 0 is the own party here. The agent is written only when 1 is returned, so callers
        // must test the result first.
        const PyCliHenchmanEntry* e = PyCliGetContext() ? PyCliGetHenchman(0, i) : nullptr;
        if (e)
            *agent = e->agent;
        return e ? 1 : 0;
    },
};
// Shared by both pages and their rows. The table is borrowed, not copied.
const PtSearchHeroNeighbours* s_n = &s_defaults;
const PtSearchHeroNeighbours& N() {
    return *s_n;
}

// On attach, wparam points to the creation parameter rather than holding it. A null pointer gives
// id 0, which both kinds of row refuse to label.
FrParam CreationParam(FrParam wparam) {
    return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
}

// The one test for whether a hero gets a row and a label. The range 1 to 10 matches the profession
// passes in HeroPage::OnAttach, and the bound on the id holds before the label looks the hero up
// with ConstHeroGet. Id 0 must stay out because the page reports 0 for no selection.
bool Listable(const HeroData& h) {
    return h.hero != 0 && h.hero < CH_HERO_COUNT && h.primary >= 1 && h.primary <= 10;
}

// ---------------------------------------------------------------- row

// A hero's row, or with kHenchman a henchman's: the label differs.
template <bool kHenchman>
class HeroRow : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        m_hero = u32(CreationParam(wparam));
        const FrHandle label = FrFrameCreate(frame, 0x20000, PT_SEARCH_HERO_LABEL, CtlTextProc, 0, nullptr);
        // The row's frame is tested again after each create, and setup ends if it has gone.
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle mark = FrFrameCreate(frame, 0x20000, PT_SEARCH_HERO_MARK, CtlTextProc,
                                            FrParam(TextEncodeId(PT_SEARCH_HERO_MARK_TEXT)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // Hidden to agree with m_state, which starts at 0. OnInParty shows or hides the mark only
        // when the bit changes, so the two must match from the start.
        if (mark && FrFrameIsValid(mark))
            FrFrameShow(mark, 0);
        const FrHandle highlight = FrFrameCreate(frame, 0, PT_SEARCH_HERO_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (highlight && FrFrameIsValid(highlight))
            FrFrameSetLayer(highlight, -1);
        // Takes the mouse away from the three children, so that presses and hovering reach the
        // row, where OnMouseDown and OnHover handle them.
        for (FrHandle f : {label, mark, highlight})
            if (f && FrFrameIsValid(f))
                FrFrameSetMouseMask(f, 0, kAllMouse);
        if (label && FrFrameIsValid(label))
            Label(label, m_hero);
        if (FrFrameIsValid(frame))
            Colours();
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m || m->button != 0)
            return;
        // A press with the double click bit asks for activation instead of selection, not for
        // both.
        FrFrameNotifyParent(Frame(), (m->doubleClick & 1) ? kAskActivate : kAskSelect, 0, 0);
    }

    void OnHover(FrParam wparam) override {
        if (const FrHandle h = FrFrameGetChild(Frame(), PT_SEARCH_HERO_HIGHLIGHT))
            FrFrameSend(h, GM_SELECTION_MSG_HOVERED, wparam ? 1 : 0, 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // The insets add up: in a row 24 high the highlight gets 24 - 2 - 2 = 20, and the label
        // and mark get 20 - 2 - 2 = 16, with 4 more off the left and right.
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, 2);
        if (const FrHandle h = FrFrameGetChild(frame, PT_SEARCH_HERO_HIGHLIGHT))
            MarginsPlace(h, 0x60, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, 2);
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 4);
        // A hidden mark is given no place, which is why OnInParty has to queue a layout after
        // showing or hiding it.
        if (const FrHandle mark = FrFrameGetChild(frame, PT_SEARCH_HERO_MARK); mark && FrFrameIsShown(mark))
            MarginsPlace(mark, 0x8A, &r, nullptr);
        if (const FrHandle label = FrFrameGetChild(frame, PT_SEARCH_HERO_LABEL))
            MarginsPlace(label, 0x22, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{m->offeredWidth, kRowHeight};
    }

    u32 OnDeselect(FrParam) { return SetBit(2, false); }
    u32 OnSelect(FrParam) { return SetBit(2, true); }
    // The old bit has to be read before SetBit overwrites it. Repeating the same value only
    // recolours the row, without a new layout.
    u32 OnInParty(FrParam wparam) {
        const bool was = m_state & 1;
        SetBit(1, wparam != 0);
        const FrHandle mark = FrFrameGetChild(Frame(), PT_SEARCH_HERO_MARK);
        if (mark && was != (wparam != 0)) {
            FrFrameShow(mark, wparam ? 1 : 0);
            // Tested again because showing the mark comes before it and the row may be gone by
            // then.
            if (FrFrameIsValid(Frame()))
                FrFrameQueueLayout(Frame());
        }
        return 0;
    }

    static constexpr UiCtlMsgEntry<HeroRow> kMessages[] = {
        UiCtlAnswer<HeroRow>(CTL_FRAMELIST_ITEM_DESELECTED, &HeroRow::OnDeselect),
        UiCtlAnswer<HeroRow>(CTL_FRAMELIST_ITEM_SELECTED, &HeroRow::OnSelect),
        UiCtlAnswer<HeroRow>(PT_SEARCH_HERO_MSG_IN_PARTY, &HeroRow::OnInParty),
    };

private:
    void Label(FrHandle label, u32 id) {
        // In a henchman's row the id is an agent, so it must not reach the hero lookup below.
        if constexpr (kHenchman) {
            HenchmanLabel(label, id);
            return;
        }
        const u32 hero = id;
        const HeroData* h = N().find(hero);
        // The label stays empty in this case, but the row itself remains in the list.
        if (!h || !Listable(*h)) {
            LogPrintfA(2, "PtSearchHero: hero %u has no record to show", hero);
            return;
        }
        // The level is unsigned and the parameter signed. The cap keeps a level such as 0x80000000
        // from turning negative.
        const TextWord* prof = GmProfessionText(h->primary, h->secondary, i32(std::min(h->level, 0x7FFFFFFFu)));
        // The profession text is copied before anything else is encoded, so the label does not
        // depend on the returned pointer staying good through the TextEncodeId calls that follow.
        // Text 1 takes its place when there is none.
        TArray<TextWord> kept;
        TextBufAppendCoded(&kept, prof ? prof : TextEncodeId(1));
        const TextWord* text;
        // With the flag set, the name comes from the hero's own record as plain characters in
        // argument 8; otherwise it is the constant table's text in argument 11. Both forms use the
        // same label text.
        if (h->flag) {
            // One character longer than the record's name and zeroed, so a name that fills all
            // CH_HERO_NAME_CHARS is still terminated.
            char16_t name[CH_HERO_NAME_CHARS + 1] = {};
            std::copy(h->name, h->name + CH_HERO_NAME_CHARS, name);
            text = TextEncodeIdArgs(kLabelText, {TextArgCoded(10, kept.Ptr()), TextArgStr(8, name)});
        } else {
            text = TextEncodeIdArgs(kLabelText, {TextArgCoded(10, kept.Ptr()),
                                                 TextArgCoded(11, TextEncodeId(ConstHeroGet(h->hero)->texts[0]))});
        }
        CtlTextSetText(label, text);
    }

    // The agent's professions and name.
    static void HenchmanLabel(FrHandle label, u32 agent) {
        if (!agent) {
            LogPrintfA(2, "PtSearchHenchman: a row without an agent");
            return;
        }
        const TextWord* prof = N().agentProfessions(agent);
        // Copied before agentName is called, for the same reason as in Label. A missing name or
        // profession falls back to text 1, so the label is set for any agent other than 0.
        TArray<TextWord> kept;
        TextBufAppendCoded(&kept, prof ? prof : TextEncodeId(1));
        const TextWord* name = N().agentName(agent);
        CtlTextSetText(label, TextEncodeIdArgs(kLabelText, {TextArgCoded(10, kept.Ptr()),
                                                            TextArgCoded(11, name ? name : TextEncodeId(1))}));
    }

    // Recolours on each call, changed or not, and returns 0 so that the message handlers can
    // return its result directly.
    u32 SetBit(u32 bit, bool on) {
        m_state = on ? m_state | bit : m_state & ~bit;
        Colours();
        return 0;
    }

    void Colours() {
        const FrHandle frame = Frame();
        // Bit 2 is selected and bit 1 is in party. State 2 gives the label 0xFFFFEAB8, and state 3
        // gives label and mark alike 0xFFB4B4B4.
        const PtSearchHeroColours c = PtSearchHeroColoursFor(m_state & 2, m_state & 1);
        // The colour is passed by the address of a local, so the receiver has to take its value
        // during the send.
        if (const FrHandle label = FrFrameGetChild(frame, PT_SEARCH_HERO_LABEL))
            FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, FrParam(&c.label), 0);
        if (const FrHandle mark = FrFrameIsValid(frame) ? FrFrameGetChild(frame, PT_SEARCH_HERO_MARK) : 0)
            FrFrameSend(mark, CTL_TEXT_MSG_SET_COLOUR, FrParam(&c.mark), 0);
        // The highlight follows the same bit as the colours, so the two cannot drift apart. The
        // frame is tested again before each further child, since a send may have ended the row.
        if (const FrHandle h = FrFrameIsValid(frame) ? FrFrameGetChild(frame, PT_SEARCH_HERO_HIGHLIGHT) : 0)
            FrFrameSend(h, GM_SELECTION_MSG_SELECTED, (m_state & 2) ? 1 : 0, 0);
    }

    // m_state holds bit 1 for in party and bit 2 for selected. Change it through SetBit, which
    // also brings the colours up to date.
    u32 m_hero = 0, m_state = 0;
};

// ---------------------------------------------------------------- page

class HeroPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        // A local passed by address, so it has to be used up within the create call below.
        const CtlViewContent content{0x7000, CtlFrameListSelectProc, 0};
        const FrHandle view =
            FrFrameCreate(frame, 0x8000, PT_SEARCH_HEROES_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        // By primary profession 1 to 10, each in the character client's order.
        std::vector<u32> order;
        // Ten walks over the whole hero list, each with a fresh cursor. Heroes 5, 2 and 9 with
        // professions 3, 1 and 3 come out as 2, 5, 9: by profession first, then in the client's
        // order.
        for (u32 p = 1; p <= 10; ++p) {
            u32 cursor = 0;
            while (const HeroData* h = N().next(&cursor))
                if (h->primary == p && Listable(*h))
                    order.push_back(h->hero);
        }
        // Rows are added from the collected ids, so no walk over the client's data is open while
        // frames are created.
        for (u32 hero : order) {
            if (!FrFrameIsValid(frame))
                return;
            AddRow(hero);
        }
        // Marks reaches only rows that exist, so it has to follow the fill.
        if (FrFrameIsValid(frame))
            Marks();
        if (!FrFrameIsValid(frame))
            return;
        // Subscribed last, so these events find the rows already in place.
        for (u32 code : {u32(HERO_EVENT_ACTIVATED), u32(HERO_EVENT_ADDED), u32(HERO_EVENT_DEACTIVATED),
                         u32(HERO_EVENT_DISABLED), u32(HERO_EVENT_ENABLED), u32(PYCLI_EVENT_OWN_PARTY)})
            FrFrameSubscribe(frame, code);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Notes from anything but the view are not for this page.
        if (n->senderId != PT_SEARCH_HEROES_VIEW)
            return;
        const FrHandle frame = Frame();
        if (n->code == CTL_FRAMELIST_SELECTED)
            FrFrameNotifyParent(frame, PT_SEARCH_HERO_SELECTED, n->first, 0);
        else if (n->code == CTL_FRAMELIST_DESELECTED)
            FrFrameNotifyParent(frame, PT_SEARCH_HERO_SELECTED, 0, 0);
        else if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first &&
                 reinterpret_cast<const CtlFrameListNote*>(n->first)->code == kAskActivate)
            FrFrameNotifyParent(frame, PT_SEARCH_HERO_ACTIVATED, 0, 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle view = FrFrameGetChild(Frame(), PT_SEARCH_HEROES_VIEW))
            MarginsPlace(view, 0x60, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        if (const FrHandle view = FrFrameGetChild(Frame(), PT_SEARCH_HEROES_VIEW))
            MarginsMeasure(view, 0x130, &r, &size, nullptr);
        *m->wanted = size;
    }

    u32 OnSelection(FrParam wparam) {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT_MSG(out, "hero page selection without an out pointer");
        u32 id = 0;
        // The id counts only if the list reports a selection. 0 cannot be mistaken for a row,
        // since Listable keeps hero 0 out.
        const FrHandle list = List();
        *out = list && CtlFrameListGetSelection(list, &id) ? id : 0;
        return 0;
    }
    u32 OnActivated(FrParam wparam) {
        if (const auto* a = reinterpret_cast<const HeroAgent*>(wparam))
            Mark(a->hero, true);
        return 0;
    }
    u32 OnDeactivated(FrParam wparam) {
        if (const auto* a = reinterpret_cast<const HeroAgent*>(wparam))
            Mark(a->hero, false);
        return 0;
    }
    u32 OnAdded(FrParam wparam) {
        const auto* h = reinterpret_cast<const HeroData*>(wparam);
        if (!h)
            return 0;
        // Applies the test that OnAttach uses, so a hero arriving later gets a row under the same
        // conditions.
        if (!Listable(*h)) {
            LogPrintfA(2, "PtSearchHeroList: hero %u of profession %u gets no row", h->hero, h->primary);
            return 0;
        }
        // The new row starts unmarked. The mark comes with HERO_EVENT_ACTIVATED or the next full
        // Marks.
        AddRow(h->hero);
        return 0;
    }
    u32 OnOwnParty(FrParam) {
        Marks();
        return 0;
    }
    // Answers the enabled and disabled events, which leave rows and marks as they are.
    u32 Ignore(FrParam) { return 0; }

    static constexpr UiCtlMsgEntry<HeroPage> kMessages[] = {
        UiCtlAnswer(PT_SEARCH_HEROES_MSG_SELECTION, &HeroPage::OnSelection),
        UiCtlAnswer(HERO_EVENT_ACTIVATED, &HeroPage::OnActivated),
        UiCtlAnswer(HERO_EVENT_DEACTIVATED, &HeroPage::OnDeactivated),
        UiCtlAnswer(HERO_EVENT_ADDED, &HeroPage::OnAdded),
        UiCtlAnswer(HERO_EVENT_DISABLED, &HeroPage::Ignore),
        UiCtlAnswer(HERO_EVENT_ENABLED, &HeroPage::Ignore),
        UiCtlAnswer(PYCLI_EVENT_OWN_PARTY, &HeroPage::OnOwnParty),
    };

private:
    // The list is the content of the view, not a child of the page, so it is reached through the
    // view and is 0 without one.
    FrHandle List() const {
        const FrHandle view = FrFrameGetChild(Frame(), PT_SEARCH_HEROES_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }

    void AddRow(u32 hero) {
        const FrHandle list = List();
        // Item ids are hero ids, so an existing item means the hero has its row. A missing list
        // ends here too, with the same log line.
        if (!list || CtlFrameListGetItem(list, hero)) {
            LogPrintfA(2, "PtSearchHeroList: hero %u listed twice", hero);
            return;
        }
        // The id is given twice: once as the list's key, by which Mark and the selection find the
        // row, and once as the creation parameter from which the row builds its label.
        const CtlFrameListItem item{0, hero, PtSearchHeroProc, FrParam(hero)};
        CtlFrameListAddItem(list, &item);
    }

    // A hero the page has no row for is skipped: its profession came from
    // the server.
    void Mark(u32 hero, bool on) {
        const FrHandle list = List();
        if (const FrHandle row = list ? CtlFrameListGetItem(list, hero) : 0)
            FrFrameSend(row, PT_SEARCH_HERO_MSG_IN_PARTY, on ? 1 : 0, 0);
        else
            LogPrintfA(2, "PtSearchHeroList: hero %u has no row to mark", hero);
    }

    // Rebuilds the marks from nothing: rows 2, 5 and 9 with hero 5 active are each sent 0, then
    // row 5 alone is sent 1. Clearing first removes marks of heroes that have left.
    void Marks() {
        const FrHandle list = List();
        if (!list)
            return;
        // The ids are gathered before anything is sent, so a list that changes during a send
        // cannot upset the walk. Each row is then looked up afresh by its id.
        std::vector<u32> ids;
        FrHandle item = 0;
        u32 id = 0;
        // Each step starts from the id found last, and the walk ends when no item comes back. An
        // empty list leaves item at 0 and the loop does not run.
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
            ids.push_back(id);
        for (u32 hero : ids)
            if (const FrHandle row = FrFrameIsValid(list) ? CtlFrameListGetItem(list, hero) : 0)
                FrFrameSend(row, PT_SEARCH_HERO_MSG_IN_PARTY, 0, 0);
        std::vector<u32> active;
        u32 cursor = 0;
        // The heroes are gathered too, so the agent cursor is finished before the first row is
        // marked.
        while (const HeroAgent* a = N().agentNext(&cursor))
            active.push_back(a->hero);
        for (u32 hero : active) {
            if (!FrFrameIsValid(list))
                return;
            Mark(hero, true);
        }
    }
};

// The page over the henchmen the map offers.
class HenchmanPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const CtlViewContent content{0x7000, CtlFrameListSelectProc, 0};
        const FrHandle view =
            FrFrameCreate(frame, 0x8000, PT_SEARCH_HEROES_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        // Unlike the heroes, henchmen keep the order in which listedNext gives them. Agent 0 ends
        // the walk and so never gets a row.
        std::vector<u32> agents;
        u32 cursor = 0;
        while (const u32 agent = N().listedNext(&cursor))
            agents.push_back(agent);
        for (u32 agent : agents) {
            if (!FrFrameIsValid(frame))
                return;
            AddRow(agent);
        }
        // Needs the rows from the loop above. The subscription comes after it, so events meet a
        // filled list.
        if (FrFrameIsValid(frame))
            Marks();
        if (!FrFrameIsValid(frame))
            return;
        for (u32 code : {u32(CH_CLI_EVENT_AGENT_LISTED), u32(CH_CLI_EVENT_AGENT_UNLISTED), u32(PYCLI_EVENT_OWN_PARTY),
                         u32(PYCLI_EVENT_HENCHMAN_ADDED), u32(PYCLI_EVENT_HENCHMAN_REMOVED),
                         u32(PYCLI_EVENT_HENCHMEN_CLEARED)})
            FrFrameSubscribe(frame, code);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != PT_SEARCH_HEROES_VIEW)
            return;
        const FrHandle frame = Frame();
        if (n->code == CTL_FRAMELIST_SELECTED)
            FrFrameNotifyParent(frame, PT_SEARCH_HERO_SELECTED, n->first, 0);
        else if (n->code == CTL_FRAMELIST_DESELECTED)
            FrFrameNotifyParent(frame, PT_SEARCH_HERO_SELECTED, 0, 0);
        else if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first &&
                 reinterpret_cast<const CtlFrameListNote*>(n->first)->code == kAskActivate)
            FrFrameNotifyParent(frame, PT_SEARCH_HERO_ACTIVATED, 0, 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle view = FrFrameGetChild(Frame(), PT_SEARCH_HEROES_VIEW))
            MarginsPlace(view, 0x60, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        if (const FrHandle view = FrFrameGetChild(Frame(), PT_SEARCH_HEROES_VIEW))
            MarginsMeasure(view, 0x130, &r, &size, nullptr);
        *m->wanted = size;
    }

    u32 OnSelection(FrParam wparam) {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT_MSG(out, "henchman page selection without an out pointer");
        u32 id = 0;
        const FrHandle list = List();
        *out = list && CtlFrameListGetSelection(list, &id) ? id : 0;
        return 0;
    }
    u32 OnListed(FrParam wparam) {
        if (const auto* agent = reinterpret_cast<const u32*>(wparam))
            AddRow(*agent);
        return 0;
    }
    u32 OnUnlisted(FrParam wparam) {
        const auto* agent = reinterpret_cast<const u32*>(wparam);
        const FrHandle list = List();
        // The list is asked for the row first, and an agent without one is only logged.
        if (agent && list && CtlFrameListGetItem(list, *agent))
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, *agent, 0);
        else if (agent)
            LogPrintfA(2, "PtSearchHenchmanList: henchman %u has no row to remove", *agent);
        return 0;
    }
    u32 OnOwnParty(FrParam) {
        Marks();
        return 0;
    }
    u32 OnAdded(FrParam wparam) {
        const auto* e = reinterpret_cast<const PyCliEntryEvent*>(wparam);
        // Events for other parties arrive here as well; only party 0, the own one, touches the
        // marks.
        if (e && e->party == 0 && e->entry)
            Mark(static_cast<const PyCliHenchmanEntry*>(e->entry)->agent, true);
        return 0;
    }
    u32 OnRemoved(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        // The first word is the party and the second the agent. Another party's removal must not
        // unmark a henchman here.
        if (w && w[0] == 0)
            Mark(w[1], false);
        return 0;
    }
    u32 OnCleared(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        // The event is read for its party alone, so each row is unmarked. Ids returns a copy,
        // which lets the loop run on while the rows handle their messages.
        if (w && w[0] == 0)
            for (u32 agent : Ids())
                Mark(agent, false);
        return 0;
    }

    static constexpr UiCtlMsgEntry<HenchmanPage> kMessages[] = {
        UiCtlAnswer(PT_SEARCH_HEROES_MSG_SELECTION, &HenchmanPage::OnSelection),
        UiCtlAnswer(CH_CLI_EVENT_AGENT_LISTED, &HenchmanPage::OnListed),
        UiCtlAnswer(CH_CLI_EVENT_AGENT_UNLISTED, &HenchmanPage::OnUnlisted),
        UiCtlAnswer(PYCLI_EVENT_OWN_PARTY, &HenchmanPage::OnOwnParty),
        UiCtlAnswer(PYCLI_EVENT_HENCHMAN_ADDED, &HenchmanPage::OnAdded),
        UiCtlAnswer(PYCLI_EVENT_HENCHMAN_REMOVED, &HenchmanPage::OnRemoved),
        UiCtlAnswer(PYCLI_EVENT_HENCHMEN_CLEARED, &HenchmanPage::OnCleared),
    };

private:
    FrHandle List() const {
        const FrHandle view = FrFrameGetChild(Frame(), PT_SEARCH_HEROES_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }
    // Copies the item ids in list order, and is empty without a list. OnCleared and Marks send to
    // rows while looping, so they work on this copy instead of the live list.
    std::vector<u32> Ids() const {
        std::vector<u32> ids;
        const FrHandle list = List();
        FrHandle item = 0;
        u32 id = 0;
        if (list)
            for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
                 CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
                ids.push_back(id);
        return ids;
    }
    void AddRow(u32 agent) {
        const FrHandle list = List();
        // Covers three cases with one log line: no list yet, agent 0, and an agent that already
        // has a row.
        if (!list || !agent || CtlFrameListGetItem(list, agent)) {
            LogPrintfA(2, "PtSearchHenchmanList: henchman %u not listed", agent);
            return;
        }
        const CtlFrameListItem item{0, agent, PtSearchHenchmanProc, FrParam(agent)};
        CtlFrameListAddItem(list, &item);
    }
    // The own party's henchmen without a row are skipped.
    void Mark(u32 agent, bool on) {
        const FrHandle list = List();
        if (const FrHandle row = list && agent ? CtlFrameListGetItem(list, agent) : 0)
            FrFrameSend(row, PT_SEARCH_HERO_MSG_IN_PARTY, on ? 1 : 0, 0);
    }
    void Marks() {
        // Clears all marks before setting the current ones, so henchmen who have left the party
        // lose theirs.
        for (u32 agent : Ids())
            Mark(agent, false);
        u32 agent = 0;
        // The index counts through the own party until the lookup returns 0, and agent is valid
        // only after a nonzero result. The page's frame is tested before each mark, since an
        // earlier send may have ended it.
        for (u32 i = 0; N().ownHenchmanAgent(i, &agent) && FrFrameIsValid(Frame()); ++i)
            Mark(agent, true);
    }
};

}  // namespace

// An in-party label takes the same colour as the mark, in a lighter shade when selected. The
// mark's colour does not depend on inParty, because the row hides the mark when the hero is not in
// the party.
PtSearchHeroColours PtSearchHeroColoursFor(bool selected, bool inParty) {
    if (selected)
        return {inParty ? 0xFFB4B4B4u : 0xFFFFEAB8u, 0xFFB4B4B4u};
    return {inParty ? 0xFFA0A0A0u : 0xFFF0F0F0u, 0xFFA0A0A0u};
}

// Gives callers the standard table, for instance to copy it and replace single entries.
const PtSearchHeroNeighbours* PtSearchHeroDefaultNeighbours() {
    return &s_defaults;
}

// Keeps the pointer, so the table must outlive its use by the pages and rows. Rows already built
// are not refreshed by the switch.
void PtSearchHeroSetNeighbours(const PtSearchHeroNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

u32 PtSearchHeroListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<HeroPage>(msg, wparam, lparam);
}

// Used by the hero page's AddRow for each item; the creation parameter is a hero id.
u32 PtSearchHeroProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<HeroRow<false>>(msg, wparam, lparam);
}

u32 PtSearchHenchmanListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<HenchmanPage>(msg, wparam, lparam);
}

// The same row class with the henchman label, so clicks, marks and colours behave as in a hero's
// row.
u32 PtSearchHenchmanProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<HeroRow<true>>(msg, wparam, lparam);
}
