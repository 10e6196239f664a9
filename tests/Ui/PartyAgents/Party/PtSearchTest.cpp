// The party search window over the control kit's frame system with scripted
// party and character clients: the button masks, posting the own listing,
// the error codes that put the listing box back, the tabs with the
// remembered page, and the window's broadcasts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliSeam.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtButtons.h"
#include "Ui/PartyAgents/Party/PtSearch.h"
#include "Ui/PartyAgents/Party/PtSearchDescription.h"
#include "Ui/PartyAgents/Party/PtSearchHeroes.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtSearchTest {

// The scripted world behind the window. The neighbour lambdas in SetUp capture nothing and read
// the global g, so a test changes a field here and then broadcasts the matching event to make the
// window look again. The fakes that stand for requests only log them: posting or adding a hero
// leaves entries, own and heroesIn as they were, and the test has to put the result in itself.
struct Fake {
    std::map<u32, PyCliSearchEntry> entries;
    u32 own = 0;
    // Listing ids by direction. An id in incoming brings up accept and refuse, and an id in both
    // sets leaves just the whisper button.
    std::set<u32> incoming, outgoing;
    // With these defaults a listing of size 4 just fits (4 + 4 = 8), while one of size 5 is over
    // the limit.
    u32 leader = 1, allows = 1, limit = 8, size = 4, regionTwo = 0;
    // Indexed straight from the window's preference number with no bounds check, so a number of 64
    // or more would run off the array.
    u32 flags[64] = {};
    u32 heroTab = 1, henchmanTab = 1;
    std::set<u32> heroesIn, henchmenIn;
    std::vector<HeroData> heroes;
    // Log of requests in the order they were made, each as a label and its arguments, for example
    // "174 1 Join us 7". Sent() reads and empties it.
    std::vector<std::string> sent;
    std::vector<u32> broadcasts;
    std::vector<std::string> whispers;
};
Fake g;

// Keeps the low byte of each character, so it suits plain ASCII test text. Null gives an empty
// string.
std::string Narrow(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t)
        s += char(*t);
    return s;
}

// Builds a record with everything else zero. The name is L plus the last digit of the id, so id 7
// becomes "L7". Text longer than the field is cut and then has no terminator, since the loop stops
// at PYCLI_SEARCH_TEXT_CHARS.
PyCliSearchEntry Listing(u32 id, u32 type, u32 size, const char16_t* text = u"") {
    PyCliSearchEntry e{};
    e.index = id;
    e.category = type;
    e.valueG = size;
    for (u32 i = 0; text[i] && i < PYCLI_SEARCH_TEXT_CHARS; ++i)
        e.text[i] = text[i];
    e.name[0] = u'L';
    e.name[1] = char16_t(u'0' + id % 10);
    return e;
}

// Which page got the own party's size, in order.
u32 SizeRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The frame's id tells the pages apart, so size 5 reaching page 2 is logged as "size 2 5".
    if (msg->id == PT_SEARCH_PAGE_MSG_PARTY_SIZE)
        g.sent.push_back("size " + std::to_string(FrFrameGetId(msg->frame)) + " " + std::to_string(u32(wparam)));
    // Recording does not swallow the message; it is passed on like every other one.
    return FrFrameDefProc(msg, wparam, lparam);
}

// Eleven functions that do nothing, in place of null pointers, so the game context can be created
// and destroyed without the systems it normally calls.
const GmContextNeighbours kNoContextNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                                  [] {}, [] {}, [] {}, [] {}, [] {}};

// Lookup shared by the window and the list. The pointer goes into the map node: it survives adding
// other listings, and edits to g.entries[id] show through it, but it dies when that listing is
// erased. An unknown id gives null.
const PyCliSearchEntry* Entry(u32 id) {
    auto it = g.entries.find(id);
    return it == g.entries.end() ? nullptr : &it->second;
}

// Fixture that installs the fakes, then lets each test open the window itself. Tests set up g
// before Open() when the first state matters, and change g and broadcast afterwards when the
// reaction matters.
class SearchWindowTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Starts each test from the defaults, since g is global and would otherwise carry over the
        // previous test's listings and logs.
        g = Fake{};
        // Static because the setter is given its address, and the window calls through the table
        // long after SetUp has returned.
        static PtSearchWindowNeighbours w;
        w.entry = Entry;
        w.ownId = [] { return g.own; };
        // count() on a set is 0 or 1, which serves as the flag the window expects.
        w.incoming = [](u32 id) { return u32(g.incoming.count(id)); };
        w.outgoing = [](u32 id) { return u32(g.outgoing.count(id)); };
        w.leader = [] { return g.leader; };
        w.mapAllows = [] { return g.allows; };
        w.mapPartyLimit = [] { return g.limit; };
        w.ownPartySize = [] { return g.size; };
        w.regionTwo = [] { return g.regionTwo; };
        w.prFlag = [](u32 i) { return g.flags[i]; };
        // Stores first and broadcasts second, so a window that reads the flag back while handling
        // the event sees the new value. The payload is the pair of index and value, and lives on
        // the stack just for the call.
        w.prSetFlag = [](u32 i, u32 v) {
            g.flags[i] = v;
            const u32 word[2] = {i, v};
            FrMsgBroadcast(0x1000013D, FrParam(word), 0);
        };
        w.heroTab = [] { return g.heroTab; };
        w.henchmanTab = [] { return g.henchmanTab; };
        w.heroInParty = [](u32 h) { return u32(g.heroesIn.count(h)); };
        w.henchmanInParty = [](u32 a) { return u32(g.henchmenIn.count(a)); };
        w.firstPlayerName = []() -> const TextWord* { return nullptr; };
        // Logs type, text and target in that order. Target 0 is a plain listing; another number is
        // the listing being asked at the same time.
        w.post = [](u32 type, const char16_t* text, u32 target) {
            g.sent.push_back("174 " + std::to_string(type) + " " + Narrow(text) + " " + std::to_string(target));
        };
        w.setType = [](u32 type) { g.sent.push_back("type " + std::to_string(type)); };
        w.remove = [] { g.sent.push_back("175"); };
        w.request = [](u32 id) { g.sent.push_back("176 " + std::to_string(id)); };
        w.withdraw = [](u32 id) { g.sent.push_back("177 " + std::to_string(id)); };
        w.addHenchman = [](u32 a) { g.sent.push_back("163 " + std::to_string(a)); };
        w.kickHenchman = [](u32 a) { g.sent.push_back("172 " + std::to_string(a)); };
        w.addHero = [](u32 h) { g.sent.push_back("34 " + std::to_string(h)); };
        w.kickHero = [](u32 h) { g.sent.push_back("35 " + std::to_string(h)); };
        PtSearchWindowSetNeighbours(&w);

        static PtSearchNeighbours l;
        // Starts from a copy of the defaults and replaces the entries below, so a member not named
        // here keeps its default.
        l = *PtSearchDefaultNeighbours();
        // A cursor over the listings in id order. It finds the first id at or after the position
        // and leaves the position one past it. With ids 4 and 7, position 0 yields 4 and becomes
        // 5, then yields 7 and becomes 8, then returns null. Gaps between ids therefore do no
        // harm.
        l.next = [](u32* position) -> const PyCliSearchEntry* {
            auto it = g.entries.lower_bound(*position);
            if (it == g.entries.end())
                return nullptr;
            *position = it->first + 1;
            return &it->second;
        };
        l.entry = Entry;
        l.ownId = [] { return g.own; };
        l.incoming = [](u32 id) { return u32(g.incoming.count(id)); };
        l.outgoing = [](u32 id) { return u32(g.outgoing.count(id)); };
        l.ownPartyFlag4 = [] { return 0u; };
        l.ownPartySize = [] { return g.size; };
        l.mapPartyLimit = [] { return g.limit; };
        l.districtNumber = [] { return 1; };
        l.districtRegion = [] { return 0; };
        l.regionTwo = [] { return g.regionTwo; };
        l.prFlag = [](u32 i) { return g.flags[i]; };
        // Unlike the window's fake above, this one stores the flag without broadcasting.
        l.prSetFlag = [](u32 i, u32 v) { g.flags[i] = v; };
        l.filterLevel = [] { return 0u; };
        l.filter = nullptr;
        PtSearchSetNeighbours(&l);

        // Filled by position, so the order must match the struct. The first two walk g.heroes and
        // look a hero up by its id; the others report that there is nothing, which leaves the
        // henchman side without entries.
        static const PtSearchHeroNeighbours h{
            [](u32* c) -> const HeroData* { return *c < g.heroes.size() ? &g.heroes[(*c)++] : nullptr; },
            [](u32 id) -> const HeroData* {
                for (const HeroData& x : g.heroes)
                    if (x.hero == id)
                        return &x;
                return nullptr;
            },
            [](u32*) -> const HeroAgent* { return nullptr; },
            [](u32*) -> u32 { return 0; },
            [](u32) -> const TextWord* { return nullptr; },
            [](u32) -> const TextWord* { return nullptr; },
            [](u32, u32*) -> u32 { return 0; },
        };
        PtSearchHeroSetNeighbours(&h);
        // The empty callbacks go in before the context is created, so that creation already runs
        // against them. The fresh context also resets the remembered page for each test.
        GmContextSetNeighbours(&kNoContextNeighbours);
        GmContextCreate();
        parent = Parent();
        // The listener hangs off the root and not off the window or its parent, so it is still
        // there to hear PT_EVENT_SEARCH_CLOSED while the window is being destroyed.
        const FrHandle listener = Make(RootHandle(), 1);
        for (u32 e : {PT_EVENT_SEARCH_OPENED, PT_EVENT_SEARCH_CLOSED, PT_EVENT_SEARCH_WHISPER})
            FrFrameSubscribe(listener, e);
        ctltest::OnMessage(1, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == PT_EVENT_SEARCH_OPENED || m->id == PT_EVENT_SEARCH_CLOSED)
                g.broadcasts.push_back(m->id);
            // The payload is a pointer to the name pointer, hence the extra dereference. Narrow
            // copies the text during the event, so nothing depends on the name's buffer
            // afterwards.
            if (m->id == PT_EVENT_SEARCH_WHISPER && w)
                g.whispers.push_back(Narrow(*reinterpret_cast<const char16_t* const*>(w)));
            return std::nullopt;
        });
    }
    // Undoes SetUp from the outside in. The frames go first, because a closing window still
    // broadcasts and may still call its neighbours and the context; the context and the tables can
    // go once no frame is left to use them. A test that closed the window has left 0 in the
    // handle, which the check skips.
    void TearDown() override {
        if (window && FrFrameIsValid(window))
            FrFrameDestroy(window);
        FrFrameDestroy(parent);
        GmContextDestroy();
        GmContextSetNeighbours(nullptr);
        PtSearchHeroSetNeighbours(nullptr);
        PtSearchSetNeighbours(nullptr);
        PtSearchWindowSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    // May be called again after Close(), which the remembered page test relies on. A second Open()
    // without a Close() would overwrite the only handle to the first window.
    void Open() {
        window = FrFrameCreate(parent, 0x20, 46, PartySearchProc, 0, nullptr);
        names[window] = "window";
        FrFrameSetRect(window, {0, 0}, {900, 600});
        Paint();
    }
    void Close() {
        FrFrameDestroy(window);
        // Cleared so that TearDown does not destroy the same frame a second time.
        window = 0;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(window, id); }
    FrHandle Pages() const { return Child(PT_SEARCH_PAGES); }
    // The page control writes its answer through the pointer in the second parameter. If nothing
    // is written, the caller gets 0.
    FrHandle PageFrame(u32 p) const {
        FrHandle out = 0;
        FrFrameSend(Pages(), CTL_PAGE_MSG_GET_PAGE, p, FrParam(&out));
        return out;
    }
    i32 Current() const {
        // Starts at -1 so that a missing answer cannot pass for page 0.
        i32 p = -1;
        FrFrameSend(Pages(), CTL_PAGE_MSG_GET_SELECTED, 0, FrParam(&p));
        return p;
    }
    bool TabShown(u32 p) const {
        u32 on = 0;
        FrFrameSend(Pages(), CTL_PAGE_MSG_TAB_ENABLED, p, FrParam(&on));
        return on != 0;
    }
    // The page tells the window its selection, as its rows do.
    void Select(u32 page, u32 id) { FrFrameNotifyParent(PageFrame(page), PT_SEARCH_SELECTED, id, 0); }
    // Two steps, as in a real click: the message switches the page control, and the notification
    // tells the window about it. The test raises the notification itself and does not count on the
    // message to do so.
    void ClickTab(u32 page) {
        FrFrameSend(Pages(), CTL_PAGE_MSG_SELECT, page, 0);
        FrFrameNotifyParent(Pages(), CTL_PAGE_SELECTED, page, 0);
    }
    void Click(u32 id) { FrFrameSend(Child(id), CTL_BTN_MSG_CLICK, 0, 0); }
    bool Checked(u32 id) const { return CtlBtnIsChecked(Child(id)) != 0; }
    // Shown and enabled buttons 0-8 as two strings of digits.
    std::pair<std::string, std::string> Row() const {
        // The first string collects the ids for which FrFrameIsEnabled holds, the second those for
        // which FrFrameIsShown holds. Ids run upwards, so accept, refuse and whisper read "038".
        // The close button is passed over and never appears in an expected string.
        std::string shown, enabled;
        for (u32 id = 0; id <= PT_SEARCH_WHISPER; ++id) {
            if (id == PT_SEARCH_CLOSE)
                continue;
            if (FrFrameIsEnabled(Child(id)))
                shown += char('0' + id);
            if (FrFrameIsShown(Child(id)))
                enabled += char('0' + id);
        }
        return {shown, enabled};
    }
    // The edit is a grandchild of the window, reached through the description pane.
    FrHandle PaneEdit() const { return FrFrameGetChild(Child(PT_SEARCH_DESCRIPTION), PT_SEARCH_DESC_EDIT); }
    // Takes a position in the drop list, not a type. Position 2 stands for type 0, as the posting
    // test shows. As with the tabs, the selection is set first and then announced to the parent.
    void ChooseType(i32 position) {
        const FrHandle drop = FrFrameGetChild(Child(PT_SEARCH_DESCRIPTION), PT_SEARCH_DESC_TYPES);
        FrFrameSend(drop, CTL_DROP_MSG_SELECT, position, 0);
        FrFrameNotifyParent(drop, CTL_DROP_SELECTED, position, 0);
    }
    // Hands over the log and empties it, so each check covers the requests since the previous one.
    // An expected empty list thus proves that the last step sent nothing. The broadcasts and
    // whispers are not cleared and keep growing through a test.
    std::vector<std::string> Sent() {
        auto out = g.sent;
        g.sent.clear();
        return out;
    }

    FrHandle parent = 0, window = 0;
};

using Strs = std::vector<std::string>;

TEST(PartySearchRules, ButtonMasksByListingState) {
    // own, leader, incoming, outgoing, fits -> shown children, enabled children.
    const struct {
        PtSearchPartyFacts f;
        // Both are masks over child ids. In every row the shown mask lies within the enable mask.
        // They differ where a button keeps its slot without being offered: an incoming request
        // that no longer fits has child 0 in enable but not in shown.
        u32 shown, enable;
    } cases[] = {
        {{true, true, true, false, false, true}, 0, 1u << 8},
        {{true, true, false, false, false, true}, 1u << 8, 1u << 8},
        {{true, false, false, true, true, true}, 1u << 8, 1u << 8},
        {{true, false, true, true, true, true}, 1u << 8, 1u << 8},
        {{true, false, true, false, true, false}, (1u << 7) | (1u << 8), (1u << 7) | (1u << 8)},
        {{true, false, true, true, false, true}, (1u << 0) | (1u << 3) | (1u << 8), (1u << 0) | (1u << 3) | (1u << 8)},
        {{true, false, true, true, false, false}, (1u << 3) | (1u << 8), (1u << 0) | (1u << 3) | (1u << 8)},
        {{true, false, true, false, false, true}, (1u << 5) | (1u << 8), (1u << 5) | (1u << 8)},
        {{true, false, true, false, false, false}, 1u << 8, (1u << 5) | (1u << 8)},
        {{false, false, true, true, true, true}, 0, 0},
    };
    // The rules number their buttons by bit, which is not the child id, so each of the eight bits
    // is translated before comparing. This keeps the table above in child ids, the same numbers
    // that Row() prints.
    auto children = [](u32 mask) {
        u32 out = 0;
        for (u32 bit = 0; bit < 8; ++bit)
            if (mask >> bit & 1)
                out |= 1u << PtSearchButtonChild(bit);
        return out;
    };
    for (const auto& c : cases) {
        const PtSearchButtons b = PtSearchPartyButtons(c.f);
        // The six facts are printed as digits, which names the failing row.
        EXPECT_EQ(children(b.Shown()), c.shown) << c.f.selected << c.f.own << c.f.leader << c.f.incoming
                                                << c.f.outgoing << c.f.fits;
        EXPECT_EQ(children(b.enable), c.enable) << c.f.selected << c.f.own << c.f.leader << c.f.incoming
                                                << c.f.outgoing << c.f.fits;
    }
    // A selected hero already in the party can be dismissed (child 6), one outside it added (child
    // 1). With no selection nothing is enabled.
    EXPECT_EQ(children(PtSearchHeroButtons(true, true).Shown()), 1u << 6);
    EXPECT_EQ(children(PtSearchHeroButtons(true, false).Shown()), 1u << 1);
    EXPECT_EQ(PtSearchHeroButtons(false, true).enable, 0u);
    // The henchman rule takes a leader argument in the middle, which the hero rule does not have:
    // the last line has a selection but no leader and gets no button.
    EXPECT_EQ(children(PtSearchHenchmanButtons(true, true, false).Shown()), 1u << 2);
    EXPECT_EQ(children(PtSearchHenchmanButtons(true, true, true).Shown()), 1u << 6);
    EXPECT_EQ(PtSearchHenchmanButtons(true, false, false).enable, 0u) << "leader only";
}

TEST(PartySearchRules, MapTestAndNextShownPage) {
    // The first call is the one that passes. Each of the other three changes a single argument of
    // it, so each argument is shown to refuse by itself.
    EXPECT_TRUE(PtSearchMapAllows(1, 8, 0));
    EXPECT_FALSE(PtSearchMapAllows(4, 8, 0));
    EXPECT_FALSE(PtSearchMapAllows(1, 1, 0));
    EXPECT_FALSE(PtSearchMapAllows(1, 8, 1));
    // The search goes upwards and wraps after page 2. From 2 with only page 1 shown it passes 0
    // and ends at 1. When no page is shown the start comes back unchanged, so the caller must not
    // take the result as proof of a shown page.
    const struct {
        u32 start;
        bool shown[3];
        u32 next;
    } cases[] = {
        {2, {true, true, false}, 0},   {2, {false, true, false}, 1}, {0, {false, false, true}, 2},
        {1, {true, false, true}, 2},   {1, {false, false, false}, 1}, {0, {true, false, false}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PtSearchNextShownPage(c.start, c.shown), c.next) << c.start;
}

TEST(PartySearchRules, PostingComparesTheWholeText) {
    char16_t text[PYCLI_SEARCH_TEXT_CHARS] = {};
    // Fills the field to its last character with no terminator, so the comparison has to stop at
    // the field's size. Index 31 holds 'f' (31 % 26 = 5), which makes the '!' written below a real
    // change.
    for (u32 i = 0; i < PYCLI_SEARCH_TEXT_CHARS; ++i)
        text[i] = char16_t(u'a' + i % 26);
    PyCliSearchEntry own{};
    std::copy(text, text + PYCLI_SEARCH_TEXT_CHARS, own.text);
    own.category = 2;
    EXPECT_EQ(PtSearchPostDecision(&own, text, 2), PT_SEARCH_POST_NOTHING);
    // A changed type alone has its own lighter request. A changed text, or having no own listing,
    // needs the full post.
    EXPECT_EQ(PtSearchPostDecision(&own, text, 3), PT_SEARCH_POST_TYPE);
    text[31] = u'!';
    EXPECT_EQ(PtSearchPostDecision(&own, text, 2), PT_SEARCH_POST_LISTING) << "the last character counts";
    EXPECT_EQ(PtSearchPostDecision(nullptr, text, 2), PT_SEARCH_POST_LISTING);
}

TEST_F(SearchWindowTest, PostingSendsOnlyWhatChanged) {
    g.entries[4] = Listing(4, 1, 3, u"Farming");
    g.own = 4;
    Open();
    ASSERT_EQ(Current(), 0);
    // The box starts out checked because an own listing exists when the window opens.
    EXPECT_TRUE(Checked(PT_SEARCH_LISTED));
    EXPECT_EQ(g.broadcasts, (std::vector<u32>{PT_EVENT_SEARCH_OPENED}));
    CtlEditSetText(PaneEdit(), u"Farming");
    FrFrameNotifyParent(PaneEdit(), CTL_EDIT_ENTER, 0, 0);
    EXPECT_EQ(Sent(), Strs{}) << "unchanged text and type";
    ChooseType(2);  // type 0
    EXPECT_EQ(Sent(), Strs{"type 0"});
    CtlEditSetText(PaneEdit(), u"Trio");
    FrFrameNotifyParent(PaneEdit(), CTL_EDIT_ENTER, 0, 0);
    // The post carries type 0 although the own record still says 1, since the fakes only log. The
    // type comes from the choice made in the pane.
    EXPECT_EQ(Sent(), Strs{"174 0 Trio 0"});
    // The box clears and the removal is sent at once, without waiting for an answer. That is why a
    // refusal has to put the box back.
    Click(PT_SEARCH_LISTED);
    EXPECT_FALSE(Checked(PT_SEARCH_LISTED));
    EXPECT_EQ(Sent(), Strs{"175"});
    // A refused change: codes 62 and 72 put the box back, others leave it.
    const PyCliCodeEvent other{5, nullptr}, refused{72, nullptr};
    FrMsgBroadcast(0x10000116, FrParam(&other), 0);
    EXPECT_FALSE(Checked(PT_SEARCH_LISTED));
    FrMsgBroadcast(0x10000116, FrParam(&refused), 0);
    EXPECT_TRUE(Checked(PT_SEARCH_LISTED));
    Close();
    EXPECT_EQ(g.broadcasts, (std::vector<u32>{PT_EVENT_SEARCH_OPENED, PT_EVENT_SEARCH_CLOSED}));
}

TEST_F(SearchWindowTest, AskingPostsFirstWithoutAnOwnListing) {
    // Sizes 4 and 2 make 6, within the limit of 8, so asking is offered.
    g.entries[7] = Listing(7, 2, 2);
    Open();
    CtlEditSetText(PaneEdit(), u"Join us");
    Select(0, 7);
    EXPECT_EQ(Row(), (std::pair<std::string, std::string>{"58", "58"}));
    Click(PT_SEARCH_ASK);
    EXPECT_EQ(Sent(), Strs{"174 1 Join us 7"}) << "one post with the listing as target";
    // Puts in the own listing the server would have made, with the same text and type as the pane.
    // Nothing is left to post, so the second click sends the bare request.
    g.entries[4] = Listing(4, 1, 3, u"Join us");
    g.own = 4;
    FrMsgBroadcast(PYCLI_EVENT_SEARCH_OWN, FrParam(&g.own), 0);
    Click(PT_SEARCH_ASK);
    EXPECT_EQ(Sent(), Strs{"176 7"});
    // An empty text with no own listing: a chosen type posts nothing.
    g.own = 0;
    CtlEditSetText(PaneEdit(), u"");
    ChooseType(3);
    EXPECT_EQ(Sent(), Strs{});
}

TEST_F(SearchWindowTest, ButtonsFollowTheSelectedListing) {
    // 4 + 5 = 9 is over the limit of 8. Lowering the own size to 3 further down gives exactly 8,
    // which fits, so the limit itself is allowed.
    g.entries[7] = Listing(7, 2, 5);
    g.size = 4;
    g.limit = 8;
    g.incoming = {7};
    Open();
    Select(0, 7);
    // Too many together: accept keeps its slot (enabled) but is hidden.
    EXPECT_EQ(Row(), (std::pair<std::string, std::string>{"38", "038"}));
    g.size = 3;
    // Party 0 in the payload is the own party.
    const u32 party = 0;
    FrMsgBroadcast(0x10000120, FrParam(&party), 0);
    EXPECT_EQ(Row().first, "038");
    Click(PT_SEARCH_ACCEPT);
    Click(PT_SEARCH_REFUSE);
    // Accepting sends the same request as asking, and refusing goes through the withdraw call.
    EXPECT_EQ(Sent(), (Strs{"176 7", "177 7"}));
    // The other leader's name, bounded though the record fills its field.
    for (char16_t& c : g.entries[7].name)
        c = u'N';
    Click(PT_SEARCH_WHISPER);
    // The length proves the bound: exactly PYCLI_NAME_CHARS characters, with no terminator in the
    // record to stop the copy.
    EXPECT_EQ(g.whispers, Strs{std::string(PYCLI_NAME_CHARS, 'N')});
    g.outgoing = {7};
    FrMsgBroadcast(PYCLI_EVENT_SEARCH_TO, FrParam(&g.entries[7].index), 0);
    EXPECT_EQ(Row().first, "8") << "both ways: only the other leader's name";
    // Someone who is not the leader can still whisper, but has no say over the own listing, so its
    // box and description go away.
    g.leader = 0;
    g.outgoing.clear();
    g.incoming.clear();
    FrMsgBroadcast(PYCLI_EVENT_LEADER, 0, 0);
    EXPECT_EQ(Row(), (std::pair<std::string, std::string>{"8", "8"}));
    EXPECT_FALSE(FrFrameIsShown(Child(PT_SEARCH_LISTED)));
    EXPECT_FALSE(FrFrameIsShown(Child(PT_SEARCH_DESCRIPTION)));
    // A listing gone from the table counts as none selected.
    g.entries.clear();
    FrMsgBroadcast(PYCLI_EVENT_OWN_PARTY, 0, 0);
    EXPECT_EQ(Row(), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(SearchWindowTest, TheOwnPartySizeReachesThePartyHenchmanAndHeroPagesInTurn) {
    Open();
    // The recorders are pushed after opening, so sizes sent while the window was being built are
    // not in the log.
    for (u32 p = 0; p < PT_SEARCH_PAGES_COUNT; ++p)
        FrFramePushProc(PageFrame(p), SizeRecorder, 0);
    g.size = 5;
    const u32 other = 2, own = 0;
    FrMsgBroadcast(0x1000012F, FrParam(&other), 0);
    EXPECT_EQ(Sent(), Strs{}) << "another party's change";
    FrMsgBroadcast(0x1000012F, FrParam(&own), 0);
    // The pages are told in the order 0, 2, 1, and the test pins that order.
    EXPECT_EQ(Sent(), (Strs{"size 0 5", "size 2 5", "size 1 5"}));
}

TEST_F(SearchWindowTest, HeroAndHenchmanPages) {
    HeroData h{};
    h.hero = 5;
    h.primary = 2;
    g.heroes = {h};
    Open();
    ClickTab(PT_SEARCH_HEROES);
    Select(PT_SEARCH_HEROES, 5);
    EXPECT_EQ(Row(), (std::pair<std::string, std::string>{"1", "16"}));
    Click(PT_SEARCH_ADD_HERO);
    // The add request changed nothing by itself. The hero is put into the party here, and the
    // broadcast makes the window swap add for dismiss.
    g.heroesIn = {5};
    FrMsgBroadcast(PYCLI_EVENT_OWN_PARTY, 0, 0);
    EXPECT_EQ(Row().first, "6");
    Click(PT_SEARCH_DISMISS);
    EXPECT_EQ(Sent(), (Strs{"34 5", "35 5"}));
    ClickTab(PT_SEARCH_HENCHMEN);
    // No henchman table is scripted, so the selection works from the notified id alone.
    Select(PT_SEARCH_HENCHMEN, 900);
    EXPECT_EQ(Row().first, "2");
    Click(PT_SEARCH_ADD_HENCHMAN);
    g.henchmenIn = {900};
    PyCliHenchmanEntry joined{};
    joined.agent = 900;
    const PyCliEntryEvent added{0, &joined};
    FrMsgBroadcast(0x10000118, FrParam(&added), 0);
    Click(PT_SEARCH_DISMISS);
    EXPECT_EQ(Sent(), (Strs{"163 900", "172 900"}));
    // A double click presses the page's default button.
    FrFrameNotifyParent(PageFrame(PT_SEARCH_HENCHMEN), PT_SEARCH_ACTIVATED, 0, 0);
    // The henchman is in the party by now, so the default button is dismiss and not add.
    EXPECT_EQ(Sent(), (Strs{"172 900"}));
}

TEST_F(SearchWindowTest, TabsAndTheRememberedPage) {
    // A map forbidding party search: the party tab hidden, the window on heroes.
    g.allows = 0;
    Open();
    EXPECT_FALSE(TabShown(PT_SEARCH_PARTIES));
    EXPECT_EQ(Current(), 1);
    EXPECT_FALSE(FrFrameIsShown(Child(PT_SEARCH_LISTED)));
    Close();
    // The last page is remembered; a hidden remembered page moves on, 2 wrapping to 0.
    g.allows = 1;
    // Written straight into the context before opening, as an earlier window would have left it.
    GmContextGet()->partySearchTab = 2;
    Open();
    EXPECT_EQ(Current(), 2);
    Close();
    EXPECT_EQ(GmContextGet()->partySearchTab, 2u);
    g.henchmanTab = 0;
    Open();
    // Page 2 is hidden, so the search moves on and wraps to page 0, which is shown.
    EXPECT_EQ(Current(), 0);
    EXPECT_FALSE(TabShown(PT_SEARCH_HENCHMEN));
    // A re-test hiding the current page switches to the next shown one.
    ClickTab(PT_SEARCH_HEROES);
    EXPECT_EQ(GmContextGet()->partySearchTab, 1u);
    g.heroTab = 0;
    // Page 1 is now hidden and page 2 still is, so the window goes to 0. The switch is also stored
    // as the remembered page, just like a click on a tab.
    FrMsgBroadcast(HERO_EVENT_ADDED, 0, 0);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(GmContextGet()->partySearchTab, 0u);
    g.henchmanTab = 1;
    FrMsgBroadcast(CH_CLI_EVENT_AGENT_LISTED, 0, 0);
    EXPECT_TRUE(TabShown(PT_SEARCH_HENCHMEN));
    EXPECT_EQ(Current(), 0) << "a tab coming back does not switch";
    // Starts at 0 and is set by the window through the pointer, which is how other code can ask
    // whether the window is open.
    u32 exists = 0;
    FrMsgBroadcast(PT_EVENT_SEARCH_QUERY, FrParam(&exists), 0);
    EXPECT_EQ(exists, 1u);
}

TEST_F(SearchWindowTest, ShowAllBoxFollowsThePreferenceAndRegion) {
    Open();
    EXPECT_FALSE(FrFrameIsShown(Child(PT_SEARCH_SHOW_ALL))) << "outside region 2";
    g.flags[PT_SEARCH_SHOW_ALL_FLAG] = 1;
    g.regionTwo = 1;
    // The flag was set directly in g and not through prSetFlag, so the test must send the
    // broadcast itself. Handling it refreshes both the check mark and the box's visibility, as the
    // region changed in the same step.
    const u32 word[2] = {PT_SEARCH_SHOW_ALL_FLAG, 1};
    FrMsgBroadcast(0x1000013D, FrParam(word), 0);
    EXPECT_TRUE(Checked(PT_SEARCH_SHOW_ALL));
    EXPECT_TRUE(FrFrameIsShown(Child(PT_SEARCH_SHOW_ALL)));
    // This time the change takes the full way round: the click calls prSetFlag, which stores 0 and
    // broadcasts, and the box ends up unchecked.
    Click(PT_SEARCH_SHOW_ALL);
    EXPECT_EQ(g.flags[PT_SEARCH_SHOW_ALL_FLAG], 0u);
    EXPECT_FALSE(Checked(PT_SEARCH_SHOW_ALL));
}

}  // namespace PtSearchTest
