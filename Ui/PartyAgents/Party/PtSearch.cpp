// The party search window.
#include "Ui/PartyAgents/Party/PtSearch.h"

#include <algorithm>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtButtons.h"
#include "Ui/PartyAgents/Party/PtSearchDescription.h"
#include "Ui/PartyAgents/Party/PtSearchHeroes.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace {

constexpr u32 kStatusStyle = 0x100, kToggleStyle = 0x2100, kPaneStyle = 0x100, kButtonStyle = 0x8100;
constexpr u32 kStatusText = 52135, kShowAllText = 57829, kListedText = 53637;
// Indexed by page id, so the order must follow PtSearchPageId: parties, heroes, henchmen.
constexpr u32 kTabText[PT_SEARCH_PAGES_COUNT] = {52140, 52139, 52138};
constexpr u32 kHeroMapFlag = 1u << 26;
// Codes of PYCLI_EVENT_ERROR after which OnError puts the listing controls back; other codes are
// ignored there.
constexpr u32 kRestoreCodes[] = {62, 72};
constexpr float kPaneWidth = 400, kButtonWidth = 100;

// Children in creation order with their labels; the buttons from child 0.
struct ButtonDef {
    u32 id, label;
};
constexpr ButtonDef kButtons[] = {{0, 1219}, {2, 57765}, {1, 57768}, {3, 1220}, {4, 40},
                                  {5, 1210}, {6, 1209}, {7, 1211}, {8, 39926}};
// Index is the mask bit, value the child id, so bit 4 (kAsk, 16) reaches child 5, PT_SEARCH_ASK.
// Child 4, the close button, has no bit, which is why Buttons() never hides or disables it.
constexpr u32 kBitChild[8] = {1, 2, 0, 3, 5, 6, 7, 8};

// Each value is 1 shifted by its index in kBitChild. A new or moved bit has to change in both
// places, or the masks will drive the wrong button.
enum Bit : u32 { kAddHero = 1, kAddHenchman = 2, kAccept = 4, kRefuse = 8, kAsk = 16, kDismiss = 32,
                 kWithdraw = 64, kWhisper = 128 };

// Status texts.
constexpr u32 kLeads = 52135, kNoListing = 57318, kListing = 57317, kListingEmpty = 57764;
constexpr u32 kHeroes = 57769, kHenchmenLeader = 57766, kHenchmenMember = 57767;

// Without a mission context the map id becomes CONST_MISSION_COUNT, one past the last valid id, so
// a single range test covers both the missing context and an id outside the table before the
// record is looked up.
bool MapAllowsNow() {
    const u32 map = MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT;
    if (map >= CONST_MISSION_COUNT)
        return false;
    const ConstMissionRecord* r = ConstMissionGet(map);
    return PtSearchMapAllows(r->mapType, r->maxPartySize, r->maxPartySize2);
}

// The entries are positional and must stay in the field order of PtSearchWindowNeighbours. The
// party queries test for a client context first and answer null or 0 without one, so the window
// can ask at any time and reads the answer as no listing, no request or not the leader.
const PtSearchWindowNeighbours s_defaults = {
    [](u32 id) -> const PyCliSearchEntry* { return PyCliGetContext() ? PyCliSearchGetEntry(id) : nullptr; },
    [] { return PyCliGetContext() ? PyCliSearchGetOwnIndex() : 0u; },
    [](u32 id) { return PyCliGetContext() ? PyCliSearchHasRequestFrom(id) : 0u; },
    [](u32 id) { return PyCliGetContext() ? PyCliSearchHasRequestTo(id) : 0u; },
    [] { return PyCliGetContext() ? PyCliIsLeader() : 0u; },
    [] { return MapAllowsNow() ? 1u : 0u; },
    [] { return PtMapMaxPartySize(); },
    [] { return PyCliGetContext() ? PtPartySizeNoHenchmen(0) : 0u; },
    [] { return PtIsRegionTwo() ? 1u : 0u; },
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    [] {
        // One step from a zero cursor is enough, because only the existence of a first hero
        // matters. The map flag is tested before that and rules the tab out even for a player who
        // owns heroes.
        u32 cursor = 0;
        return !(PtCurrentMapRules().flags & kHeroMapFlag) && ChCliGetContext() && ChCliHeroDataNext(&cursor)
                   ? 1u
                   : 0u;
    },
    [] {
        u32 cursor = 0;
        return ChCliGetContext() && ChCliNextListedAgent(&cursor) ? 1u : 0u;
    },
    [](u32 hero) {
        // Owning the hero is not enough: only hero data with a nonzero agent counts as being in
        // the party.
        const HeroData* h = ChCliGetContext() ? ChCliFindHeroData(hero) : nullptr;
        return h && h->agent ? 1u : 0u;
    },
    [](u32 agent) { return PyCliGetContext() && PyCliFindHenchman(0, agent) ? 1u : 0u; },
    []() -> const TextWord* {
        // The player count is checked first, so the name of player 0 is only asked for when the
        // party has a player.
        return PyCliGetContext() && PyCliGetPartyPlayerCount(0) ? PtPartyPlayerName(0) : nullptr;
    },
    PyCliSearchAdvertise,
    PyCliSearchSetCategory,
    PyCliSearchWithdraw,
    PyCliSearchRequest,
    PyCliSearchCancelRequest,
    [](u32 agent) { PyCliInviteAgent(agent); },
    [](u32 agent) { PyCliRemoveMember(agent); },
    ChCliRequest34,
    ChCliRequest35,
};
// Shared by all windows and read afresh by each N() call, so a replacement set through
// PtSearchWindowSetNeighbours takes effect at the next query or request.
const PtSearchWindowNeighbours* s_n = &s_defaults;
const PtSearchWindowNeighbours& N() {
    return *s_n;
}

GmContext* Context() {
    GmContext* c = GmContextGet();
    ASSERT_MSG(c, "party search without the game context");
    return c;
}

// A server text of a fixed width, terminated.
template <u32 Size>
struct Terminated {
    char16_t text[Size + 1] = {};
    explicit Terminated(const char16_t (&from)[Size]) {
        std::copy(from, from + Size, text);
        text[Size] = 0;
    }
};

// The frame's children report to OnChildNotify, which turns clicks and selections into requests
// through N(); client events come in through kMessages and only refresh what they affect. Button
// state is recomputed from m_page, m_selection and m_partySize by Masks() and applied by
// Buttons(), so those fields must be updated before Buttons() runs. Creating, sending to or
// showing a frame can run other procedures, hence the repeated FrFrameIsValid tests: once the
// window's frame is gone, the method must stop using it.
class Window : public UiCtlBase {
public:
    // Builds the children, then the pages, then picks the first page, and subscribes to events
    // last, so no handler meets a half-built window. If the frame disappears on the way, it
    // returns with m_built still false.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        if (!Make(PT_SEARCH_STATUS, kStatusStyle, CtlTextProc, FrParam(TextEncodeId(kStatusText))) ||
            !Make(PT_SEARCH_SHOW_ALL, kToggleStyle, UiCtlBtnProc, FrParam(TextEncodeId(kShowAllText))) ||
            !Make(PT_SEARCH_LISTED, kToggleStyle, UiCtlBtnProc, FrParam(TextEncodeId(kListedText))) ||
            !Make(PT_SEARCH_DESCRIPTION, kPaneStyle, PtSearchDescriptionProc, 0))
            return;
        for (const ButtonDef& b : kButtons)
            if (!Make(b.id, kButtonStyle, UiCtlBtnProc, FrParam(TextEncodeId(b.label))))
                return;
        if (!Make(PT_SEARCH_PAGES, 0, UiCtlPageProc, 0))
            return;
        // The parties tab is decided here once; unlike the other two tabs it is not retested by
        // later events. On a map without party search the page is still added, with the default
        // procedure and a disabled tab, so the page ids stay 0, 1 and 2.
        m_shown[PT_SEARCH_PARTIES] = N().mapAllows() != 0;
        AddPage(PT_SEARCH_PARTIES, m_shown[PT_SEARCH_PARTIES] ? PtSearchPartyListProc : FrFrameDefProc);
        if (!FrFrameIsValid(frame))
            return;
        Tab(PT_SEARCH_PARTIES, m_shown[PT_SEARCH_PARTIES]);
        AddPage(PT_SEARCH_HEROES, PtSearchHeroListProc);
        // No move to another page yet: the first page is only chosen below, once all three tabs
        // are known.
        if (FrFrameIsValid(frame))
            Retest(PT_SEARCH_HEROES, false);
        if (FrFrameIsValid(frame))
            AddPage(PT_SEARCH_HENCHMEN, PtSearchHenchmanListProc);
        if (FrFrameIsValid(frame))
            Retest(PT_SEARCH_HENCHMEN, false);
        if (!FrFrameIsValid(frame))
            return;
        // The tab is remembered in the game context by SelectPage, so it outlives the window. It
        // is used as an index into m_shown and therefore has to be range-checked first.
        u32 last = Context()->partySearchTab;
        if (last >= PT_SEARCH_PAGES_COUNT) {
            LogPrintfA(2, "PartySearch: remembered page %u; the parties shown", last);
            last = PT_SEARCH_PARTIES;
        }
        // A remembered tab may be disabled on this map. With page 2 remembered and only the
        // parties shown, the search wraps from 2 to 0 and opens the parties.
        const u32 first = m_shown[last] ? last : PtSearchNextShownPage(last, m_shown);
        if (const FrHandle pages = Child(PT_SEARCH_PAGES))
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, first, 0);
        // Called directly because OnChildNotify still drops the page control's notifications while
        // m_built is false.
        if (FrFrameIsValid(frame))
            SelectPage(first);
        if (FrFrameIsValid(frame))
            PushPartySize();
        if (FrFrameIsValid(frame))
            RefreshShowAll();
        if (!FrFrameIsValid(frame))
            return;
        // Each id listed here has its handler in kMessages; a new event needs an entry in both.
        for (u32 e : {CH_CLI_EVENT_AGENT_LISTED, CH_CLI_EVENT_AGENT_UNLISTED, u32(HERO_EVENT_ADDED),
                      u32(PYCLI_EVENT_OWN_PARTY), u32(PYCLI_EVENT_ERROR), u32(PYCLI_EVENT_LEADER),
                      u32(PYCLI_EVENT_SEARCH_OWN), u32(PYCLI_EVENT_SEARCH_CHANGED), u32(PYCLI_EVENT_SEARCH_FROM),
                      u32(PYCLI_EVENT_SEARCH_CLEARED), u32(PYCLI_EVENT_SEARCH_TO), u32(PR_EVENT_FLAG),
                      PT_EVENT_SEARCH_QUERY})
            FrFrameSubscribe(frame, e);
        PtSubscribePartyChanges(frame);
        // From here on child notifications are acted on. Setting it earlier would let the state
        // changes made during the build be taken for user input.
        m_built = true;
        FrMsgBroadcast(PT_EVENT_SEARCH_OPENED, 0, 0);
    }

    void OnDetach() override { FrMsgBroadcast(PT_EVENT_SEARCH_CLOSED, 0, 0); }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || !m_built)
            return;
        const u32 id = n->senderId;
        // The buttons are children 0 to 8, so one comparison separates them from the other
        // controls. This relies on PT_SEARCH_WHISPER staying the highest button id.
        if (id <= PT_SEARCH_WHISPER) {
            if (n->code == CTL_BTN_CLICKED)
                Click(id);
            return;
        }
        switch (id) {
        case PT_SEARCH_SHOW_ALL:
            // Only the preference is written here. The list is refreshed by OnFlag when
            // PR_EVENT_FLAG arrives, so a change made elsewhere takes the same path.
            if (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED)
                N().prSetFlag(PT_SEARCH_SHOW_ALL_FLAG, n->code == CTL_BTN_CHECKED ? 1 : 0);
            break;
        case PT_SEARCH_LISTED:
            if (n->code == CTL_BTN_CHECKED)
                Post(0);
            else if (n->code == CTL_BTN_UNCHECKED)
                N().remove();
            break;
        case PT_SEARCH_DESCRIPTION:
            if (n->code == PT_SEARCH_DESC_ENTER) {
                // Enter in the pane publishes the text just as checking the box does, so the box
                // is checked to match before posting.
                SetListedBox(true);
                if (FrFrameIsValid(Frame()))
                    Post(0);
            } else if (n->code == PT_SEARCH_DESC_TYPE) {
                // Changing the type must not publish an empty listing by itself. It posts only
                // when a listing already exists, or when some text has been typed.
                u32 length = 0;
                FrFrameSend(n->sender, PT_SEARCH_DESC_MSG_LENGTH, FrParam(&length), 0);
                if (FrFrameIsValid(Frame()) && (N().ownId() || length))
                    Post(0);
            }
            break;
        case PT_SEARCH_PAGES:
            if (n->code == CTL_PAGE_SELECTED) {
                const u32 page = u32(n->first);
                if (page < PT_SEARCH_PAGES_COUNT)
                    SelectPage(page);
            } else if (n->code == CTL_PAGE_NOTICE && n->first) {
                // Here the notification's first value carries a pointer to the page's own notice,
                // which is why zero is rejected above.
                PageNotice(*reinterpret_cast<const CtlPageNotice*>(n->first));
            }
            break;
        default:
            break;
        }
    }

    // Hands out the client area band by band: after each band is placed, r is inset by its height,
    // and the pages get what is left. Hidden controls take no room, so every change of visibility
    // has to queue a new layout.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const float line = FrFrameGetFontHeight(frame);
        // The Part-side naming of the placement words: 0x10 is the lower edge.
        constexpr u32 kLow = MARGINS_TOP, kHigh = MARGINS_BOTTOM;
        if (const FrHandle status = Child(PT_SEARCH_STATUS))
            MarginsPlace(status, 0x130, &r, nullptr);
        MarginsInsetRect(kLow, &r, line);
        const FrHandle listed = Child(PT_SEARCH_LISTED), pane = Child(PT_SEARCH_DESCRIPTION);
        if (listed && pane && FrFrameIsShown(listed)) {
            FrSize a{}, b{};
            const FrSize room{r.right - r.left, r.top - r.bottom};
            FrFrameMeasure(&a, listed, room);
            FrFrameMeasure(&b, pane, room);
            // The row is as high as the taller of the two controls, but never higher than the room
            // left: measured heights of 20 and 60 give 60 with 500 free, and 40 with 40 free.
            const float h = std::min(std::max(a.height, b.height), r.top - r.bottom);
            FrRect row{r.left, r.top - h, r.right, r.top};
            MarginsPlace(listed, 0x86, &row, nullptr);
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kPaneWidth, h, 0, 0, 0, 0};
            MarginsPlace(pane, 0x0A, &row, &spec);
            MarginsInsetRect(kLow, &r, h);
        }
        if (const FrHandle all = Child(PT_SEARCH_SHOW_ALL); all && FrFrameIsShown(all))
            MarginsPlace(all, 0x114, &r, nullptr);
        MarginsInsetRect(kLow, &r, line);
        // The buttons are placed against a copy, so r itself changes only by the inset below,
        // which uses the height of the tallest visible button.
        FrRect row = r;
        float height = 0;
        auto place = [&](u32 id, u32 flags) {
            const FrHandle b = Child(id);
            if (!b || !FrFrameIsShown(b))
                return;
            // The width is a minimum, so a longer label can widen its button. MarginsPlace fills
            // in resultHeight, which is why it is read only after the call.
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(b, flags, &row, &spec);
            height = std::max(height, spec.resultHeight);
        };
        place(PT_SEARCH_WHISPER, 0x85);
        // This is the placement order, not the id order; hidden buttons are skipped and leave no
        // gap.
        for (u32 id : {4u, 6u, 2u, 1u, 5u, 7u, 3u, 0u})
            place(id, 0x89);
        MarginsInsetRect(kHigh, &r, height);
        if (const FrHandle pages = Child(PT_SEARCH_PAGES))
            MarginsPlace(pages, 0x60, &r, nullptr);
    }

    u32 OnHenchmen(FrParam) { return Retest(PT_SEARCH_HENCHMEN, true), 0; }
    u32 OnHeroes(FrParam) { return Retest(PT_SEARCH_HEROES, true), 0; }
    u32 OnOwnParty(FrParam) { return Buttons(), 0; }
    // Leadership and the own listing decide both the button masks and the visibility of the box
    // and pane, so both are refreshed; a change of the own party alone refreshes just the buttons.
    u32 OnLeaderOrOwn(FrParam) {
        Buttons();
        if (FrFrameIsValid(Frame()))
            ListingControls();
        return 0;
    }
    u32 OnError(FrParam wparam) {
        const auto* e = reinterpret_cast<const PyCliCodeEvent*>(wparam);
        if (!e || (e->code != kRestoreCodes[0] && e->code != kRestoreCodes[1]))
            return 0;
        // The click has already changed the box by the time the error arrives. It is set back to
        // whether a listing really exists, and then the pane is told as well.
        SetListedBox(N().ownId() != 0);
        if (const FrHandle pane = FrFrameIsValid(Frame()) ? Child(PT_SEARCH_DESCRIPTION) : 0)
            FrFrameSend(pane, PT_SEARCH_DESC_MSG_SHOW, 0, 0);
        return 0;
    }
    u32 OnListingChanged(FrParam wparam) {
        const auto* c = reinterpret_cast<const PyCliSearchChangeEvent*>(wparam);
        if (!c || !c->entry)
            return 0;
        // The id is copied before Buttons() runs, and the entry is not read again after it. An id
        // of 0 is excluded because 0 stands for no selection and for no own listing, and would
        // match both by accident.
        const u32 id = c->entry->index;
        if (m_page == PT_SEARCH_PARTIES && id && id == m_selection[PT_SEARCH_PARTIES])
            Buttons();
        if (FrFrameIsValid(Frame()) && id && id == N().ownId())
            ListingControls();
        return 0;
    }
    // Handles requests in either direction and their clearing. Only the listing selected on the
    // visible parties page influences the buttons, so events for others are ignored.
    u32 OnRequest(FrParam wparam) {
        const auto* id = reinterpret_cast<const u32*>(wparam);
        if (id && m_page == PT_SEARCH_PARTIES && *id && *id == m_selection[PT_SEARCH_PARTIES])
            Buttons();
        return 0;
    }
    u32 OnFlag(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        if (w && w[0] == PT_SEARCH_SHOW_ALL_FLAG)
            RefreshShowAll();
        return 0;
    }
    // Party 0 is the one whose size the window counts; changes in other parties have no effect on
    // it.
    u32 OnPartyChange(FrParam wparam) {
        const auto* party = reinterpret_cast<const u32*>(wparam);
        if (party && *party == 0)
            PushPartySize();
        return 0;
    }
    // Without a window nobody writes the value, so the asker has to set it to 0 before
    // broadcasting the query.
    u32 OnQuery(FrParam wparam) {
        if (auto* out = reinterpret_cast<u32*>(wparam))
            *out = 1;
        return 0;
    }

    static constexpr UiCtlMsgEntry<Window> kMessages[] = {
        UiCtlAnswer(CH_CLI_EVENT_AGENT_LISTED, &Window::OnHenchmen),
        UiCtlAnswer(CH_CLI_EVENT_AGENT_UNLISTED, &Window::OnHenchmen),
        UiCtlAnswer(HERO_EVENT_ADDED, &Window::OnHeroes),
        UiCtlAnswer(PYCLI_EVENT_OWN_PARTY, &Window::OnOwnParty),
        UiCtlAnswer(PYCLI_EVENT_ERROR, &Window::OnError),
        UiCtlAnswer(PYCLI_EVENT_LEADER, &Window::OnLeaderOrOwn),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_OWN, &Window::OnLeaderOrOwn),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_CHANGED, &Window::OnListingChanged),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_FROM, &Window::OnRequest),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_CLEARED, &Window::OnRequest),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_TO, &Window::OnRequest),
        UiCtlAnswer(PR_EVENT_FLAG, &Window::OnFlag),
        UiCtlAnswer(PT_EVENT_SEARCH_QUERY, &Window::OnQuery),
        UiCtlAnswer(0x10000118, &Window::OnPartyChange),
        UiCtlAnswer(0x10000119, &Window::OnPartyChange),
        UiCtlAnswer(0x1000011A, &Window::OnPartyChange),
        UiCtlAnswer(0x1000011B, &Window::OnPartyChange),
        UiCtlAnswer(0x1000011C, &Window::OnPartyChange),
        UiCtlAnswer(0x10000120, &Window::OnPartyChange),
        UiCtlAnswer(0x10000125, &Window::OnPartyChange),
        UiCtlAnswer(0x1000012F, &Window::OnPartyChange),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // Returns whether this window survived the creation, not whether the child was made; Child()
    // and its callers deal with a missing child.
    bool Make(u32 id, u32 style, FrMsgProc proc, FrParam param) {
        FrFrameCreate(Frame(), style, id, proc, param, nullptr);
        return FrFrameIsValid(Frame());
    }
    // Gives 0 when the page control is missing or does not fill in a handle; callers then skip the
    // send.
    FrHandle Page(u32 page) const {
        const FrHandle pages = Child(PT_SEARCH_PAGES);
        FrHandle out = 0;
        if (pages)
            FrFrameSend(pages, CTL_PAGE_MSG_GET_PAGE, page, FrParam(&out));
        return out;
    }
    void AddPage(u32 page, FrMsgProc proc) {
        if (const FrHandle pages = Child(PT_SEARCH_PAGES)) {
            const CtlPageRecord r{TextEncodeId(kTabText[page]), 0, i32(page), proc, 0};
            CtlPageAddPage(pages, &r);
        }
    }
    // Keeps m_shown in step with the tab's enabled state. Change tabs through this method, since
    // PtSearchNextShownPage relies on m_shown alone.
    void Tab(u32 page, bool shown) {
        m_shown[page] = shown;
        if (const FrHandle pages = Child(PT_SEARCH_PAGES))
            FrFrameSend(pages, shown ? CTL_PAGE_MSG_ENABLE_TAB : CTL_PAGE_MSG_DISABLE_TAB, page, 0);
    }

    // Tests again whether the heroes or henchmen tab applies; any page other than heroes is
    // treated as henchmen. With move set, losing the tab of the current page switches to the next
    // one shown: leaving heroes (1) tries henchmen (2), then parties (0).
    void Retest(u32 page, bool move) {
        const bool shown = (page == PT_SEARCH_HEROES ? N().heroTab() : N().henchmanTab()) != 0;
        Tab(page, shown);
        if (!move || shown || page != m_page || !FrFrameIsValid(Frame()))
            return;
        const u32 next = PtSearchNextShownPage(page, m_shown);
        if (const FrHandle pages = Child(PT_SEARCH_PAGES))
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, next, 0);
        if (FrFrameIsValid(Frame()))
            SelectPage(next);
    }

    // Makes a page current. The page first writes its selection straight into m_selection, so that
    // Buttons() works with the page's present state; only then does m_page change. The listing
    // controls follow because the status text depends on the page.
    void SelectPage(u32 page) {
        if (const FrHandle p = Page(page))
            FrFrameSend(p, PT_SEARCH_PAGE_MSG_SELECTION, FrParam(&m_selection[page]), 0);
        if (!FrFrameIsValid(Frame()))
            return;
        Context()->partySearchTab = page;
        m_page = page;
        Buttons();
        if (FrFrameIsValid(Frame()))
            ListingControls();
    }

    // Collects the facts for the current page and leaves the decision to the free functions below.
    // A selection of 0 short-circuits the queries, so the clients are not asked about id 0.
    PtSearchButtons Masks() const {
        const u32 sel = m_selection[m_page];
        switch (m_page) {
        case PT_SEARCH_HEROES:
            return PtSearchHeroButtons(sel != 0, sel && N().heroInParty(sel));
        case PT_SEARCH_HENCHMEN:
            return PtSearchHenchmanButtons(sel != 0, N().leader() != 0, sel && N().henchmanInParty(sel));
        default: {
            const PyCliSearchEntry* e = sel ? N().entry(sel) : nullptr;
            PtSearchPartyFacts f{};
            // A listing gone from the table counts as none selected.
            f.selected = e != nullptr;
            if (e) {
                f.own = sel == N().ownId();
                f.leader = N().leader() != 0;
                f.incoming = N().incoming(sel) != 0;
                f.outgoing = N().outgoing(sel) != 0;
                // The sum is made in 64 bits so that it cannot wrap. With a limit of 8 and an own
                // party of 5, a valueG of 3 still fits and 4 does not.
                f.fits = u64(N().mapPartyLimit()) >= u64(m_partySize) + e->valueG;
            }
            return PtSearchPartyButtons(f);
        }
        }
    }

    // The enable mask makes a button visible, the shown bits make it active:
    // a refused button stays in its place in the row, inert.
    void Buttons() {
        const FrHandle frame = Frame();
        const PtSearchButtons m = Masks();
        for (u32 bit = 0; bit < 8 && FrFrameIsValid(frame); ++bit) {
            const FrHandle b = Child(kBitChild[bit]);
            if (!b)
                continue;
            // With enable kAsk | kWhisper (144) and hide kAsk (16), Shown() is 128: both buttons
            // are visible, but only the whisper button is active.
            FrFrameEnable(b, (m.Shown() >> bit) & 1);
            if (FrFrameIsValid(b))
                FrFrameShow(b, (m.enable >> bit) & 1);
        }
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    void Status() {
        const FrHandle status = Child(PT_SEARCH_STATUS);
        if (!status)
            return;
        const bool leader = N().leader() != 0;
        // A leader gets texts without a name. For a member the name may be null, and named() then
        // encodes the text without the argument.
        const TextWord* player = leader ? nullptr : N().firstPlayerName();
        auto named = [&](u32 text) {
            return player ? TextEncodeIdArgs(text, {TextArgCoded(10, player)}) : TextEncodeId(text);
        };
        const TextWord* line = nullptr;
        switch (m_page) {
        case PT_SEARCH_HEROES:
            line = TextEncodeId(kHeroes);
            break;
        case PT_SEARCH_HENCHMEN:
            line = leader ? TextEncodeId(kHenchmenLeader) : named(kHenchmenMember);
            break;
        default:
            if (leader) {
                line = TextEncodeId(kLeads);
            } else if (const PyCliSearchEntry* own = N().ownId() ? N().entry(N().ownId()) : nullptr) {
                const Terminated<PYCLI_NAME_CHARS> name(own->name);
                const Terminated<PYCLI_SEARCH_TEXT_CHARS> text(own->text);
                line = TextEncodeIdArgs(text.text[0] ? kListing : kListingEmpty,
                                        {TextArgStr(7, name.text), TextArgStr(8, text.text)});
            } else {
                line = named(kNoListing);
            }
        }
        CtlTextSetText(status, line);
    }

    // Brings the box, the pane and the status line in line with the own listing. Box and pane are
    // shown only to a leader on a map that allows searching; the layout is queued because
    // OnResized reserves their row only while the box is shown.
    void ListingControls() {
        const FrHandle frame = Frame();
        const bool allowed = N().mapAllows() && N().leader();
        SetListedBox(N().ownId() != 0);
        if (const FrHandle box = FrFrameIsValid(frame) ? Child(PT_SEARCH_LISTED) : 0)
            FrFrameShow(box, allowed ? 1 : 0);
        if (const FrHandle pane = FrFrameIsValid(frame) ? Child(PT_SEARCH_DESCRIPTION) : 0) {
            // Sent only when the pane goes from hidden to shown, so the frequent refreshes do not
            // repeat it while the pane is in view.
            if (allowed && !FrFrameIsShown(pane))
                FrFrameSend(pane, PT_SEARCH_DESC_MSG_SHOW, 1, 0);
            if (FrFrameIsValid(pane))
                FrFrameShow(pane, allowed ? 1 : 0);
        }
        if (FrFrameIsValid(frame))
            Status();
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    void SetListedBox(bool checked) {
        if (const FrHandle box = Child(PT_SEARCH_LISTED))
            FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, checked ? 1 : 0, 0);
    }

    // The box appears only in region two, but its check mark and the parties page are refreshed in
    // any case, since the page has to count again whenever the preference changes.
    void RefreshShowAll() {
        const FrHandle frame = Frame();
        if (const FrHandle box = Child(PT_SEARCH_SHOW_ALL)) {
            FrFrameShow(box, N().regionTwo() ? 1 : 0);
            if (FrFrameIsValid(box))
                FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, N().prFlag(PT_SEARCH_SHOW_ALL_FLAG) ? 1 : 0, 0);
        }
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle p = Page(PT_SEARCH_PARTIES))
            FrFrameSend(p, PT_SEARCH_PAGE_MSG_RECOUNT, 0, 0);
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    // Stores the size for the fit test in Masks(), passes it to the three pages, and updates the
    // buttons last, because a changed size can turn accepting or asking on or off.
    void PushPartySize() {
        const FrHandle frame = Frame();
        m_partySize = N().ownPartySize();
        for (u32 page : {PT_SEARCH_PARTIES, PT_SEARCH_HENCHMEN, PT_SEARCH_HEROES}) {
            if (!FrFrameIsValid(frame))
                return;
            if (const FrHandle p = Page(page))
                FrFrameSend(p, PT_SEARCH_PAGE_MSG_PARTY_SIZE, m_partySize, 0);
        }
        if (FrFrameIsValid(frame))
            Buttons();
    }

    void PageNotice(const CtlPageNotice& n) {
        // The page number is signed, so the negative case is tested before the cast; after this it
        // can index the arrays.
        if (n.page < 0 || u32(n.page) >= PT_SEARCH_PAGES_COUNT) {
            LogPrintfA(2, "PartySearch: notice from page %d", n.page);
            return;
        }
        const u32 page = u32(n.page);
        if (n.code == PT_SEARCH_ACTIVATED) {
            // Activating an entry clicks the page's first button if it is enabled, otherwise the
            // second. For a hero already in the party, adding is disabled, so activation dismisses
            // it. The rows follow the page ids.
            static constexpr u32 kDefault[PT_SEARCH_PAGES_COUNT][2] = {
                {PT_SEARCH_ASK, PT_SEARCH_ACCEPT},
                {PT_SEARCH_ADD_HERO, PT_SEARCH_DISMISS},
                {PT_SEARCH_ADD_HENCHMAN, PT_SEARCH_DISMISS}};
            const FrHandle first = Child(kDefault[page][0]);
            const FrHandle b = first && FrFrameIsEnabled(first) ? first : Child(kDefault[page][1]);
            if (b)
                FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
        } else if (n.code == PT_SEARCH_SELECTED) {
            const u32 value = u32(n.first);
            // The selection is stored for whichever page reports it, so it is ready when that page
            // becomes current; the buttons are recomputed only if the current page's selection
            // really changed.
            const bool changed = m_selection[page] != value;
            m_selection[page] = value;
            if (changed && page == m_page)
                Buttons();
        }
    }

    // The selection the button acts on; 0 when its page is not current.
    u32 Target(u32 page, u32 button) const {
        // The pages hold different kinds of ids: listings, heroes and agents. Checking the page
        // keeps a hero id, for example, from being sent as a listing id.
        if (m_page != page || !m_selection[page]) {
            LogPrintfA(2, "PartySearch: button %u on page %u without a selection on page %u", button, m_page, page);
            return 0;
        }
        return m_selection[page];
    }

    void Click(u32 id) {
        switch (id) {
        case PT_SEARCH_ACCEPT:
            if (const u32 t = Target(PT_SEARCH_PARTIES, id))
                N().request(t);
            break;
        case PT_SEARCH_ADD_HERO:
            if (const u32 t = Target(PT_SEARCH_HEROES, id))
                N().addHero(t);
            break;
        case PT_SEARCH_ADD_HENCHMAN:
            if (const u32 t = Target(PT_SEARCH_HENCHMEN, id))
                N().addHenchman(t);
            break;
        // Refusing an incoming request and withdrawing an outgoing one use the same call with the
        // other listing's id.
        case PT_SEARCH_REFUSE:
        case PT_SEARCH_WITHDRAW:
            if (const u32 t = Target(PT_SEARCH_PARTIES, id))
                N().withdraw(t);
            break;
        case PT_SEARCH_CLOSE:
            FrFrameClose(Frame());
            break;
        case PT_SEARCH_ASK:
            if (const u32 t = Target(PT_SEARCH_PARTIES, id)) {
                // With an own listing the request can be sent at once. Without one, a listing is
                // posted first, with the asked party as its target.
                if (N().ownId())
                    N().request(t);
                else
                    Post(t);
            }
            break;
        case PT_SEARCH_DISMISS:
            // One button serves two pages. Outside the heroes page the henchmen page is required,
            // so a click on the parties page is logged by Target() and sends nothing.
            if (m_page == PT_SEARCH_HEROES) {
                if (const u32 t = Target(PT_SEARCH_HEROES, id))
                    N().kickHero(t);
            } else if (const u32 t = Target(PT_SEARCH_HENCHMEN, id)) {
                N().kickHenchman(t);
            }
            break;
        case PT_SEARCH_WHISPER:
            if (const u32 t = Target(PT_SEARCH_PARTIES, id)) {
                if (const PyCliSearchEntry* e = N().entry(t)) {
                    // The name lives on this stack frame, so a listener that needs it after the
                    // broadcast has to copy it.
                    const Terminated<PYCLI_NAME_CHARS> name(e->name);
                    const char16_t* record = name.text;
                    FrMsgBroadcast(PT_EVENT_SEARCH_WHISPER, FrParam(&record), 0);
                }
            }
            break;
        default:
            break;
        }
    }

    // Publishes what the pane holds. The target is a listing id when asking without an own
    // listing, otherwise 0. It is never lost to the type-only branch, because asking gets here
    // only without an own listing, and PtSearchPostDecision then always chooses a full listing.
    void Post(u32 target) {
        const FrHandle pane = Child(PT_SEARCH_DESCRIPTION);
        if (!pane)
            return;
        // One element longer than the listing's text, so a text of full length still ends in a
        // zero. The comparison needs the fixed width without that zero, hence the second array.
        char16_t buffer[PYCLI_SEARCH_TEXT_CHARS + 1] = {};
        FrFrameSend(pane, PT_SEARCH_DESC_MSG_TEXT, PYCLI_SEARCH_TEXT_CHARS + 1, FrParam(buffer));
        u32 type = 0;
        if (FrFrameIsValid(pane))
            FrFrameSend(pane, PT_SEARCH_DESC_MSG_TYPE, FrParam(&type), 0);
        char16_t text[PYCLI_SEARCH_TEXT_CHARS] = {};
        std::copy(buffer, buffer + PYCLI_SEARCH_TEXT_CHARS, text);
        const u32 ownId = N().ownId();
        const PyCliSearchEntry* own = ownId ? N().entry(ownId) : nullptr;
        switch (PtSearchPostDecision(own, text, type)) {
        case PT_SEARCH_POST_TYPE:
            N().setType(type);
            break;
        case PT_SEARCH_POST_LISTING:
            N().post(type, buffer, target);
            break;
        default:
            break;
        }
    }

    // Per page the selected listing id, hero or agent, with 0 for none. It is written by the pages
    // through the pointer SelectPage sends, and by PageNotice.
    u32 m_selection[PT_SEARCH_PAGES_COUNT] = {};
    u32 m_page = PT_SEARCH_PARTIES;
    // The size last read by PushPartySize; it is not asked for again when the masks are computed.
    u32 m_partySize = 0;
    bool m_shown[PT_SEARCH_PAGES_COUNT] = {};
    bool m_built = false;
};

}  // namespace

u32 PtSearchButtonChild(u32 bit) {
    ASSERT(bit < 8);
    return kBitChild[bit];
}

// The order of the tests matters. Once the case with both requests is handled, outgoing means only
// outgoing and incoming only incoming. The hide mask marks buttons that stay visible but inert.
PtSearchButtons PtSearchPartyButtons(const PtSearchPartyFacts& f) {
    if (!f.selected)
        return {0, 0};
    // The leader's own listing keeps the whisper button visible but inert; other members can use
    // it to reach the leader.
    if (f.own)
        return {kWhisper, f.leader ? kWhisper : 0u};
    if (!f.leader || (f.incoming && f.outgoing))
        return {kWhisper, 0};
    if (f.outgoing)
        return {kWithdraw | kWhisper, 0};
    // When the parties do not fit together, only accepting is blocked: enable is 140, hide is 4,
    // and refuse and whisper (136) stay active.
    if (f.incoming)
        return {kAccept | kRefuse | kWhisper, f.fits ? 0u : kAccept};
    return {kAsk | kWhisper, f.fits ? 0u : kAsk};
}

// Both buttons are visible for a selected hero and exactly one is active: in the party, enable 33
// and hide 1 leave 32, dismiss. Unlike henchmen, heroes do not require leadership.
PtSearchButtons PtSearchHeroButtons(bool selected, bool inParty) {
    if (!selected)
        return {0, 0};
    return {kAddHero | kDismiss, inParty ? kAddHero : kDismiss};
}

PtSearchButtons PtSearchHenchmanButtons(bool selected, bool leader, bool inParty) {
    if (!selected || !leader)
        return {0, 0};
    return {kAddHenchman | kDismiss, inParty ? kAddHenchman : kDismiss};
}

// All three conditions must hold. MapAllowsNow passes the record's maxPartySize2 as the search
// switch, and only the value 1 turns the search off.
bool PtSearchMapAllows(u32 mapType, u32 maxPartySize, u32 searchSwitch) {
    return mapType != 4 && maxPartySize != 1 && searchSwitch != 1;
}

// The start page itself is never tested, only the two others, so getting start back does not mean
// that its tab is shown.
u32 PtSearchNextShownPage(u32 start, const bool shown[PT_SEARCH_PAGES_COUNT]) {
    for (u32 step = 1; step < PT_SEARCH_PAGES_COUNT; ++step) {
        const u32 p = (start + step) % PT_SEARCH_PAGES_COUNT;
        if (shown[p])
            return p;
    }
    return start;
}

// Without an own listing the answer is always a full listing. A changed text also needs one,
// whatever the type; only with equal texts does the type decide. With an own category of 2, the
// same text and type 3 give PT_SEARCH_POST_TYPE, and type 2 gives nothing to do.
PtSearchPostKind PtSearchPostDecision(const PyCliSearchEntry* own, const char16_t (&text)[PYCLI_SEARCH_TEXT_CHARS],
                                      u32 type) {
    if (!own)
        return PT_SEARCH_POST_LISTING;
    for (u32 i = 0; i < PYCLI_SEARCH_TEXT_CHARS; ++i) {
        if (text[i] != own->text[i])
            return PT_SEARCH_POST_LISTING;
        // Both texts end here, since the characters were just found equal; anything after the
        // terminator does not count. A text of full width has none and is compared to the last
        // character.
        if (!text[i])
            break;
    }
    return type == own->category ? PT_SEARCH_POST_NOTHING : PT_SEARCH_POST_TYPE;
}

const PtSearchWindowNeighbours* PtSearchWindowDefaultNeighbours() {
    return &s_defaults;
}

// Keeps the pointer, not a copy, so the table must stay alive until it is replaced, and every
// function pointer the window calls must be filled in.
void PtSearchWindowSetNeighbours(const PtSearchWindowNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

u32 PartySearchProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Window>(msg, wparam, lparam);
}
