// The party search's listings page over the control kit's frame system with
// a scripted party client: the filter, the order of rows, the size,
// district and description texts of both row forms, the groups shown by
// their visible rows, the selection across groups, the broadcasts, the
// collapsed state and other players' markup kept as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtSearchListTest {

// Checks the listings page, its groups and its single rows against a scripted party client. The
// neighbour table set up by the fixture answers from g, so a test first writes the new state there
// and then sends the broadcast that announces it, in the order the page relies on. Results are
// read back through child frames, list queries and coded texts, the last compared with the same
// texts encoded by the test. The rule tests need no frames and call the page's helper functions
// directly.
struct Fake {
    std::map<u32, PyCliSearchEntry> entries;
    std::set<u32> incoming, outgoing;
    u32 own = 0, flag4 = 0, ownSize = 2, limit = 8;
    i32 district = 3, region = 1;
    u32 regionTwo = 0;
    std::map<u32, u32> flags;
    std::vector<std::string> filtered;
} g;

std::vector<std::string> g_log;
// Keeps each log line as "level:text", so a test can match both in one string. Characters are
// narrowed one by one, which holds for plain ASCII messages.
void Listen(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + ":";
    for (; text && *text; ++text)
        s += char(*text);
    g_log.push_back(s);
}

// The defaults describe an ordinary visible listing: region 1 and district 3 are also the values
// in a fresh Fake, so a test only passes what should differ.
PyCliSearchEntry Listing(u32 id, u32 type, u32 key = 0, u32 region = 1, const char16_t* text = u"",
                         u32 flags = 0) {
    PyCliSearchEntry e{};
    e.index = id;
    e.category = type;
    e.valueE = flags;
    e.valueF = 3;
    e.districtRegion = region;
    e.valueG = 1;
    for (u32 i = 0; text[i] && i + 1 < PYCLI_SEARCH_TEXT_CHARS; ++i)
        e.text[i] = text[i];
    const char16_t name[] = u"Leader";
    // Copies without a bound, which is fine for this fixed six-letter name; the zeroed entry
    // supplies the end.
    for (u32 i = 0; name[i]; ++i)
        e.name[i] = name[i];
    e.valueI = 1;
    e.valueJ = 2;
    e.valueK = 20;
    e.sortKey = key;
    return e;
}

// Installs the scripted client around each test and offers short ways to reach groups, rows,
// titles and notes. The tests destroy their own frames, so the table is still in place when a page
// closes.
class SearchTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The table below is static and shared by the tests, so a fresh g is what keeps one test's
        // listings, requests and flags out of the next.
        g = Fake{};
        g_log.clear();
        LogAddListener(Listen);
        static PtSearchNeighbours n;
        // The position is the lowest id still to visit. With ids 1 and 5, position 0 gives 1 and
        // moves to 2, the next call gives 5 and moves to 6, and the one after ends with null.
        n.next = [](u32* position) -> const PyCliSearchEntry* {
            auto it = g.entries.lower_bound(*position);
            if (it == g.entries.end())
                return nullptr;
            *position = it->first + 1;
            return &it->second;
        };
        n.entry = [](u32 id) -> const PyCliSearchEntry* {
            auto it = g.entries.find(id);
            return it == g.entries.end() ? nullptr : &it->second;
        };
        n.ownId = [] { return g.own; };
        n.incoming = [](u32 id) { return u32(g.incoming.count(id)); };
        n.outgoing = [](u32 id) { return u32(g.outgoing.count(id)); };
        n.ownPartyFlag4 = [] { return g.flag4; };
        n.ownPartySize = [] { return g.ownSize; };
        n.mapPartyLimit = [] { return g.limit; };
        n.districtNumber = [] { return g.district; };
        n.districtRegion = [] { return g.region; };
        n.regionTwo = [] { return g.regionTwo; };
        // Indexing the map creates a missing flag as 0, so flags a test never set read as clear.
        n.prFlag = [](u32 i) { return g.flags[i]; };
        n.prSetFlag = [](u32 i, u32 v) { g.flags[i] = v; };
        n.filterLevel = [] { return 1u; };
        n.filter = [](char16_t* text, u32) {
            std::string s;
            for (char16_t* c = text; *c; ++c) {
                s += char(*c);
                if (*c == u'z')
                    *c = u'-';
            }
            g.filtered.push_back(s);
        };
        PtSearchSetNeighbours(&n);
    }
    void TearDown() override {
        // The map is static and keyed by frame handle. A handle met again in a later test would
        // otherwise count as already recorded and return an old title.
        s_titles.clear();
        PtSearchSetNeighbours(nullptr);
        LogRemoveListener(Listen);
        CtlTest::TearDown();
    }

    // Builds a page from whatever g holds at that moment. A test may call it again after
    // destroying the parent, to see what a new page takes over from the flags.
    void Open() {
        parent = Parent();
        page = FrFrameCreate(parent, 0, 0, PtSearchPartyListProc, 0, nullptr);
        // The name under which the kit logs this frame's notes; PageNotes picks them out by this
        // prefix.
        names[page] = "page";
        FrFrameSetRect(page, {0, 0}, {800, 600});
        Paint();
    }
    // Top of the path the next helpers follow: page, view content, group by type, the group's
    // list, then the row by listing id.
    FrHandle Groups() const {
        const FrHandle view = FrFrameGetChild(page, PT_SEARCH_PAGE_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrHandle Group(u32 type) const { return CtlFrameListGetItem(Groups(), type); }
    FrHandle Rows(u32 type) const { return FrFrameGetChild(Group(type), PT_SEARCH_GROUP_LIST); }
    FrHandle Row(u32 type, u32 id) const { return CtlFrameListGetItem(Rows(type), id); }
    bool GroupShown(u32 type) const { return CtlFrameListIsItemShown(Groups(), type) != 0; }
    bool RowShown(u32 type, u32 id) const { return CtlFrameListIsItemShown(Rows(type), id) != 0; }
    // Lists ids in place order, hidden items included: a page with groups 2 and 3 hidden still
    // yields all five types. The loop relies on the query leaving item at 0 past the last one.
    std::vector<u32> Order(FrHandle list) const {
        std::vector<u32> out;
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
            out.push_back(id);
        return out;
    }
    u32 Selected() const {
        // 99 is no listing in these tests, so a page that does not answer is told apart from the
        // answer 0, which means nothing is selected.
        u32 id = 99;
        FrFrameSend(page, PT_SEARCH_PAGE_MSG_SELECTION, FrParam(&id), 0);
        return id;
    }
    // Returns what the page told its parent since the last call, because taking the notes also
    // empties them. Notes of other frames are dropped along the way.
    std::vector<std::string> PageNotes() {
        std::vector<std::string> out;
        for (const std::string& s : TakeNotes())
            if (s.rfind("page", 0) == 0)
                out.push_back(s);
        return out;
    }
    static std::vector<TextWord> Words(const TextWord* w) { return std::vector<TextWord>(w, w + TextCodedLen(w)); }
    // Markup and plain text controls answer different messages, hence the switch. Closing zeros
    // are cut off because Words leaves the terminator out as well.
    static std::vector<TextWord> Source(FrHandle f, bool markup) {
        TArray<char16_t> s;
        FrFrameSend(f, markup ? u32(CTLTEXTML_MSG_GET_SOURCE) : u32(CTL_TEXT_MSG_GET_STORED), 0, FrParam(&s));
        std::vector<TextWord> out(s.Ptr(), s.Ptr() + s.Count());
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    // The header's title as the group last set it: a recorder under the
    // header, then a rebuild of the title.
    static inline std::map<FrHandle, std::vector<TextWord>> s_titles;
    // Sits on top of the header's own procedure, notes the title going past and hands each message
    // on, so the header still behaves as before.
    static u32 TitleRecorder(const FrMessage* msg, FrParam w, FrParam l) {
        if (msg->id == UI_GROUP_MSG_SET_TITLE && w)
            s_titles[msg->frame] = Words(reinterpret_cast<const TextWord*>(w));
        return FrFrameDefProc(msg, w, l);
    }
    // The first call for a header installs the recorder and forces a sort, which makes the group
    // set its title again. Later calls force nothing and return the last title seen, so after an
    // event they prove that the group updated the title by itself.
    std::vector<TextWord> HeaderTitle(u32 type) {
        const FrHandle header = FrFrameGetChild(Group(type), PT_SEARCH_GROUP_HEADER);
        if (!s_titles.count(header)) {
            FrFramePushProc(header, TitleRecorder, 0);
            FrFrameSend(Group(type), PT_SEARCH_GROUP_MSG_SORT, 0, 0);
        }
        return s_titles[header];
    }
    static std::vector<TextWord> Header(u32 type, u32 visible, u32 rows) {
        const TextWord* name = TextEncodeId(PtSearchTypeText(type));
        // The encoded name is copied, terminator included, because another encode call follows and
        // the name must still be intact as its argument.
        std::vector<TextWord> kept(name, name + TextCodedLen(name) + 1);
        // Both counts appear only when some rows are hidden: 1 of 2 uses text 57885, 2 of 2 uses
        // 57884 with the single number.
        if (visible < rows)
            return Words(TextEncodeIdArgs(57885, {TextArgCoded(10, kept.data()), TextArgNum(1, visible), TextArgNum(2, rows)}));
        return Words(TextEncodeIdArgs(57884, {TextArgCoded(10, kept.data()), TextArgNum(1, rows)}));
    }
    // Sends the press straight to the row at a point inside it. The second field marks a double
    // click.
    static void Press(FrHandle row, u32 doubleClick) {
        FrMouseMsg m{0, doubleClick, 5, 5, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(row), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    // The entry is stored before the broadcast, so a page that looks the listing up while handling
    // the event finds it. The event points at the stored entry, which a map does not move when
    // others are added.
    void Add(const PyCliSearchEntry& e) {
        g.entries[e.index] = e;
        FrMsgBroadcast(PYCLI_EVENT_SEARCH_ADDED, FrParam(&g.entries[e.index]), 0);
    }
    // Passes the address of a local id, good only while the broadcast runs.
    void Event(u32 code, u32 id) { FrMsgBroadcast(code, FrParam(&id), 0); }

    FrHandle parent = 0, page = 0;
};

TEST(SearchRules, FilterTable) {
    // region 2, incoming, outgoing, flag 43, same district region -> hidden
    const struct {
        PtSearchFilterFacts f;
        bool hidden;
    } rows[] = {
        {{true, false, false, false, false}, true},  {{true, true, false, false, false}, false},
        {{true, false, true, false, false}, false},  {{true, false, false, true, false}, false},
        {{true, false, false, false, true}, false},  {{false, false, false, false, false}, false},
        {{false, true, true, true, true}, false},
    };
    // Only the first row hides. The next four each lift the hiding with one fact alone, and the
    // last two show that outside region 2 the other facts do not matter.
    for (const auto& r : rows)
        EXPECT_EQ(PtSearchHidden(r.f), r.hidden) << r.f.regionTwo << r.f.incoming << r.f.outgoing << r.f.showAllFlag
                                                 << r.f.sameDistrictRegion;
}

TEST(SearchRules, OrderSizeTextsAndFlags) {
    // Both ways, we asked, it asked, none; then the unsigned key.
    EXPECT_TRUE(PtSearchSortsAfter(0, 0, 3, 9));
    // Relations are numbered 3 for both ways, 2 for ours, 1 for theirs and 0 for none. A lower
    // number sorts after a higher one even with the smaller key, as here with 0 against 9.
    EXPECT_TRUE(PtSearchSortsAfter(1, 0, 2, 9));
    EXPECT_TRUE(PtSearchSortsAfter(2, 0, 3, 9));
    EXPECT_FALSE(PtSearchSortsAfter(3, 9, 2, 0));
    // Read as signed, 0x80000000 would be negative and come before 1; this pair and the next fail
    // if the comparison loses its unsigned type.
    EXPECT_TRUE(PtSearchSortsAfter(0, 0x80000000u, 0, 1));
    EXPECT_FALSE(PtSearchSortsAfter(0, 1, 0, 0x80000000u));
    EXPECT_FALSE(PtSearchSortsAfter(1, 5, 1, 5)) << "equal keys keep their places";
    const u32 table[3][3] = {{52271, 57787, 57788}, {52272, 57789, 57790}, {52273, 57791, 57792}};
    for (u32 f = 0; f < 3; ++f)
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(PtSearchSizeText(f, k), table[f][k]) << f << " " << k;
    // The total is measured against the limit: below gives 0, equal 1, above 2. The own listing
    // gives 0 even at 12 of 8.
    EXPECT_EQ(PtSearchFit(false, 7, 8), 0u);
    EXPECT_EQ(PtSearchFit(false, 8, 8), 1u);
    EXPECT_EQ(PtSearchFit(false, 9, 8), 2u);
    EXPECT_EQ(PtSearchFit(true, 12, 8), 0u);
    // Without a second number the form is 0 in tooltip and list alike; with one, the tooltip takes
    // 1 and the list 2.
    EXPECT_EQ(PtSearchSizeForm(0, true), 0u);
    EXPECT_EQ(PtSearchSizeForm(3, true), 1u);
    EXPECT_EQ(PtSearchSizeForm(3, false), 2u);
    // The flags do not simply follow the type: types 0 to 3 use 39 to 42, type 4 uses 38, and a
    // type without a group gives 0.
    const u32 flags[6] = {39, 40, 41, 42, 38, 0};
    for (u32 t = 0; t < 6; ++t)
        EXPECT_EQ(PtSearchCollapsedFlag(t), flags[t]) << t;
}

// Other players' text reaches the markup as text: every '<' quoted, and the
// chat filter never breaks a quote.
TEST(SearchRules, MarkupInATextStaysText) {
    // Besides ordinary tags the samples hold a lone '<' with nothing after it and a text that
    // imitates the quote tag itself.
    const char16_t* texts[] = {u"<a=1>link</a>", u"plain", u"<<quote=1>", u"<", u"x<b>z"};
    for (const char16_t* t : texts) {
        TArray<char16_t> q;
        PtSearchQuoteMarkup(t, PYCLI_SEARCH_TEXT_CHARS, &q);
        std::u16string runs;
        CtlTextMlSink sink{};
        sink.user = &runs;
        sink.run = [](const CtlTextMlStyle&, const char16_t* text, u32 count, void* user) {
            static_cast<std::u16string*>(user)->append(text, count);
            return true;
        };
        // No sample contains '|', so a line break the quoting let through shows up as a mismatch.
        sink.lineBreak = [](const CtlTextMlStyle&, u32, const CtlTextMlParams&, void* user) {
            static_cast<std::u16string*>(user)->append(u"|");
        };
        CtlTextMlWalk(CtlTextMlStyle{}, q.Ptr(), 0, nullptr, sink);
        EXPECT_EQ(runs, std::u16string(t));
        // A filter that masks every letter leaves the quotes whole.
        TArray<char16_t> masked;
        // Going through a string stops at the terminator, so the zero is pushed back by hand; the
        // filter below runs until it meets one.
        for (char16_t c : std::u16string(q.Ptr()))
            masked.Push(c);
        masked.Push(0);
        // The mask covers the letters, '=' and '1', the very characters a tag is made of, so a
        // quote handed to it would be ruined and its text lost from the walk. As it is,
        // "<a=1>link</a>" comes out as "<--->----</->".
        PtSearchFilterDecoded(
            &masked,
            [](char16_t* s, u32) {
                for (; *s; ++s)
                    if ((*s >= u'a' && *s <= u'z') || *s == u'=' || *s == u'1')
                        *s = u'-';
            },
            1);
        std::u16string after;
        sink.user = &after;
        CtlTextMlWalk(CtlTextMlStyle{}, masked.Ptr(), 0, nullptr, sink);
        std::u16string want(t);
        for (char16_t& c : want)
            if ((c >= u'a' && c <= u'z') || c == u'=' || c == u'1')
                c = u'-';
        EXPECT_EQ(after, want);
    }
}

// Groups in display order, the first selectable row by numeric type order
// selected without a word to the window, listings of unknown types left out.
TEST_F(SearchTest, BuildingGroupsAndTheInitialSelection) {
    // Listings 1, 2 and 3 go to types 1, 0 and 4. Type 7 has no group, so listing 4 must end in
    // the log instead of on the page.
    g.entries = {{1, Listing(1, 1, 5)}, {2, Listing(2, 0, 9)}, {3, Listing(3, 4, 1)}, {4, Listing(4, 7, 1)}};
    Open();
    // The display order is not the numeric one, and all five groups exist even without a row. That
    // is why the selection checked next sits in type 0, the third group shown.
    EXPECT_EQ(Order(Groups()), (std::vector<u32>{1, 2, 0, 4, 3}));
    EXPECT_EQ(Selected(), 2u) << "type 0 comes first in numeric order";
    EXPECT_TRUE(PageNotes().empty());
    EXPECT_TRUE(GroupShown(0) && GroupShown(1) && GroupShown(4));
    EXPECT_FALSE(GroupShown(2) || GroupShown(3));
    // Expects exactly one line, so the page neither drops the listing silently nor repeats the
    // warning.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "2:PtSearchPartyList: listing 4 of type 7 has no group; not shown"), 1);
    EXPECT_EQ(HeaderTitle(1), Header(1, 1, 1));
    // A click selects across groups, the old group letting go.
    Press(Row(1, 1), 0);
    EXPECT_EQ(Selected(), 1u);
    // A click by the user is reported with note 7 and the listing's id, unlike the initial
    // selection, which stayed silent.
    EXPECT_EQ(PageNotes(), (std::vector<std::string>{"page7=1"}));
    u32 has = 0;
    EXPECT_FALSE(CtlFrameListGetSelection(Rows(0), &has));
    Press(Row(4, 3), 0);
    // The row is already selected by the press before it, so the double click adds note 6 alone
    // and no second note 7.
    Press(Row(4, 3), 1);
    EXPECT_EQ(Selected(), 3u);
    EXPECT_EQ(PageNotes(), (std::vector<std::string>{"page7=3", "page6"}));
    FrFrameDestroy(parent);
}

// In server region 2 listings of other district regions hide unless a
// request runs or flag 43 is set; the header counts both; an empty group
// goes and comes back with a visible row.
TEST_F(SearchTest, FilterHidesOtherRegionsAndGroupsFollow) {
    g.regionTwo = 1;
    // Our region is 1, so listing 1 stays visible while 2 and 3, both of region 5, are hidden.
    // That leaves group 2 with one row of two and group 3 with none.
    g.entries = {{1, Listing(1, 2, 1, 1)}, {2, Listing(2, 2, 2, 5)}, {3, Listing(3, 3, 1, 5)}};
    Open();
    EXPECT_TRUE(RowShown(2, 1));
    EXPECT_FALSE(RowShown(2, 2));
    EXPECT_EQ(HeaderTitle(2), Header(2, 1, 2));
    EXPECT_FALSE(GroupShown(3));
    g.incoming.insert(3);  // the party client's set, then its event
    Event(PYCLI_EVENT_SEARCH_FROM, 3);
    EXPECT_TRUE(GroupShown(3));
    EXPECT_TRUE(RowShown(3, 3));
    g.incoming.clear();
    Event(PYCLI_EVENT_SEARCH_CLEARED, 3);
    EXPECT_FALSE(GroupShown(3));
    // Flag 43 shows every listing once the window asks for a recount.
    g.flags[43] = 1;
    FrFrameSend(page, PT_SEARCH_PAGE_MSG_RECOUNT, 0, 0);
    EXPECT_TRUE(GroupShown(3));
    // The recorder has been on this header since the earlier check, so the new count was set by
    // the recount itself.
    EXPECT_EQ(HeaderTitle(2), Header(2, 2, 2));
    FrFrameDestroy(parent);
    // Outside region 2 nothing is hidden.
    g.regionTwo = 0;
    // Cleared as well, so that the rows of the new page are visible because of the region alone
    // and not through the flag.
    g.flags[43] = 0;
    Open();
    EXPECT_TRUE(RowShown(2, 2) && GroupShown(3));
    FrFrameDestroy(parent);
}

// Rows run both ways, we asked, it asked, none, each by unsigned key; a
// request event re-sorts its row at once.
TEST_F(SearchTest, RowOrderFollowsRelationsAndKeys) {
    // Listing 5 has requests both ways, 4 is ours and 3 theirs. Listings 1 and 2 have none and
    // follow by key, 1 before 0x80000000, which gives 5, 4, 3, 2, 1.
    g.entries = {{1, Listing(1, 0, 0x80000000u)}, {2, Listing(2, 0, 1)}, {3, Listing(3, 0, 7)},
                 {4, Listing(4, 0, 3)}, {5, Listing(5, 0, 2)}};
    g.outgoing = {4, 5};
    g.incoming = {3, 5};
    Open();
    EXPECT_EQ(Order(Rows(0)), (std::vector<u32>{5, 4, 3, 2, 1}));
    g.incoming.insert(1);
    Event(PYCLI_EVENT_SEARCH_FROM, 1);
    // Listing 1 joins listing 3 among those that asked us, behind it because key 7 is smaller, and
    // passes listing 2, which still has no request.
    EXPECT_EQ(Order(Rows(0)), (std::vector<u32>{5, 4, 3, 1, 2}));
    g.outgoing.insert(2);
    Event(PYCLI_EVENT_SEARCH_TO, 2);
    // Listing 2 now stands with listing 4 among those we asked and comes first there, with key 1
    // against 3.
    EXPECT_EQ(Order(Rows(0)), (std::vector<u32>{5, 2, 4, 3, 1}));
    // The icon's index is the relation less one: incoming 0, outgoing 1, both 2. Without a
    // relation there is no picture, and the icon is hidden.
    EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(Row(0, 2), PT_SEARCH_ROW_ICON)), 1);
    EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(Row(0, 1), PT_SEARCH_ROW_ICON)), 0);
    EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(Row(0, 5), PT_SEARCH_ROW_ICON)), 2);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(Row(0, 3), PT_SEARCH_ROW_ICON)));
    // The own listing changing clears every relation before the refresh.
    g.incoming.clear();
    g.outgoing.clear();
    g.own = 3;
    Event(PYCLI_EVENT_SEARCH_OWN, 3);
    for (u32 id = 1; id <= 5; ++id)
        EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(Row(0, id), PT_SEARCH_ROW_ICON))) << id;
    FrFrameDestroy(parent);
}

// A type change moves the row; the old group lets go of the selection and
// the window hears of it. Listings come and go with their broadcasts.
TEST_F(SearchTest, TypeChangeMovesTheRowAndClearsTheSelection) {
    g.entries = {{1, Listing(1, 0, 1)}, {2, Listing(2, 1, 1)}};
    Open();
    EXPECT_EQ(Selected(), 1u);
    // The stored entry already has its new type when the event goes out, and the event points at
    // that same entry, so lookup and event agree.
    g.entries[1].category = 3;
    const PyCliSearchChangeEvent e{&g.entries[1], 4};
    FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&e), 0);
    EXPECT_TRUE(Row(3, 1));
    EXPECT_FALSE(Row(0, 1));
    EXPECT_FALSE(GroupShown(0));
    EXPECT_TRUE(GroupShown(3));
    // The selection does not travel with the row: the old group drops it and no other row is
    // chosen, so the note to the window comes without an id.
    EXPECT_EQ(Selected(), 0u);
    EXPECT_EQ(PageNotes(), (std::vector<std::string>{"page7"}));
    // To a type without a group: gone from the page.
    g.entries[1].category = 9;
    // The same event serves again, since it points at the entry whose type was just changed to 9.
    FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&e), 0);
    EXPECT_FALSE(Row(3, 1));
    Add(Listing(7, 4, 1));
    EXPECT_TRUE(GroupShown(4));
    EXPECT_EQ(HeaderTitle(4), Header(4, 1, 1));
    // The listing is still in g.entries here; the page has to remove the row on the strength of
    // the id in the event.
    Event(PYCLI_EVENT_SEARCH_GONE, 7);
    EXPECT_FALSE(GroupShown(4));
    FrFrameDestroy(parent);
}

// Collapsing stores 1 in the type's flag and hides the list; the header
// keeps counting; a new page starts collapsed.
TEST_F(SearchTest, CollapsedStateLivesInTheFlags) {
    g.entries = {{1, Listing(1, 2, 1)}};
    Open();
    const FrHandle header = FrFrameGetChild(Group(2), PT_SEARCH_GROUP_HEADER);
    FrFrameNotifyParent(header, UI_GROUP_TOGGLED, 0, 0);
    // The header reports 0 for closed and 1 for open, while the flag stores the opposite: 41, the
    // flag of type 2, becomes 1 on closing and 0 on opening.
    EXPECT_EQ(g.flags[41], 1u);
    EXPECT_FALSE(FrFrameIsShown(Rows(2)));
    Add(Listing(2, 2, 2));
    // Visible means not filtered out, so rows inside a collapsed group still count, and the title
    // stays in its short form.
    EXPECT_EQ(HeaderTitle(2), Header(2, 2, 2));
    FrFrameDestroy(parent);
    Open();
    // Nothing was toggled on this second page; it read the flag the first one left behind.
    EXPECT_FALSE(FrFrameIsShown(Rows(2)));
    FrFrameNotifyParent(FrFrameGetChild(Group(2), PT_SEARCH_GROUP_HEADER), UI_GROUP_TOGGLED, 1, 0);
    EXPECT_EQ(g.flags[41], 0u);
    EXPECT_TRUE(FrFrameIsShown(Rows(2)));
    FrFrameDestroy(parent);
}

// The size text of every fit and form in both row forms, the own listing
// always fitting; the district and description by their rules.
TEST_F(SearchTest, RowTextsInBothForms) {
    parent = Parent();
    const u32 table[3][3] = {{52271, 57787, 57788}, {52272, 57789, 57790}, {52273, 57791, 57792}};
    for (u32 tip = 0; tip < 2; ++tip)
        for (u32 f = 0; f < 3; ++f)
            for (u32 second : {0u, 4u})
                for (u32 own = 0; own < 2; ++own) {
                    g.entries = {{6, Listing(6, 0)}};
                    g.entries[6].valueG = 3;
                    g.entries[6].valueH = second;
                    g.own = own ? 6 : 0;
                    // With a limit of 8 and a listing of 3, our own size becomes 4, 5 or 6, so the
                    // totals are 7, 8 and 9: below, at and above the limit. The second number does
                    // not enter the total.
                    g.ownSize = g.limit - 3 - 1 + f;  // total = limit - 1 + f
                    const u32 id = 6;
                    // The row is created on its own, without a page or group. The style chooses
                    // between list and tooltip form, and the creation parameter points at the
                    // listing id.
                    const FrHandle row = FrFrameCreate(parent, tip ? PT_SEARCH_TIP_FORM : 0, 1, PtSearchPartyProc,
                                                       FrParam(&id), nullptr);
                    const u32 k = second == 0 ? 0 : tip ? 1 : 2;
                    // The own listing takes the first row of the table whatever the total, so at a
                    // total of 9 it still reads as fitting.
                    const TextWord* line = TextEncodeIdArgs(
                        table[own ? 0 : f][k], {TextArgNum(1, 3), TextArgNum(2, g.limit), TextArgNum(3, second)});
                    // The tooltip uses the same line but sets it inside a further text, here 57778
                    // and for the district 57776.
                    if (tip)
                        line = TextEncodeIdArgs(57778, {TextArgCoded(10, line)});
                    EXPECT_EQ(Source(FrFrameGetChild(row, PT_SEARCH_ROW_SIZE), true), Words(line))
                        << "tip " << tip << " f " << f << " second " << second << " own " << own;
                    FrFrameDestroy(row);
                }
    // District: region 2 or not, same district or not, own.
    const struct {
        u32 regionTwo;
        i32 district, region;
        u32 own;
        u32 text;
    } districts[] = {{1, 3, 1, 0, 57762}, {0, 3, 1, 0, 52270}, {1, 4, 1, 0, 57761}, {0, 3, 2, 0, 52269},
                     {1, 3, 1, 1, 57761}, {0, 3, 1, 1, 52269}};
    // Only a listing with both our district number and our region gets the "same" texts, 57762 in
    // region 2 and 52270 elsewhere. A different number, a different region or being our own
    // listing leads to 57761 or 52269.
    for (const auto& d : districts)
        for (u32 tip = 0; tip < 2; ++tip) {
            g.entries = {{6, Listing(6, 0, 0, 1)}};
            g.regionTwo = d.regionTwo;
            g.district = d.district;
            g.region = d.region;
            g.own = d.own ? 6 : 0;
            const u32 id = 6;
            const FrHandle row =
                FrFrameCreate(parent, tip ? PT_SEARCH_TIP_FORM : 0, 1, PtSearchPartyProc, FrParam(&id), nullptr);
            // The tooltip names the language by its regular text, the list form by the alternative
            // one.
            const u32 language = tip ? LangNameTextId(1) : LangNameTextIdAlt(1);
            const TextWord* line = TextEncodeIdArgs(d.text, {TextArgCoded(10, TextEncodeId(language)), TextArgNum(1, 3)});
            if (tip)
                line = TextEncodeIdArgs(57776, {TextArgCoded(10, line)});
            EXPECT_EQ(Source(FrFrameGetChild(row, PT_SEARCH_ROW_DISTRICT), true), Words(line)) << d.text << " " << tip;
            FrFrameDestroy(row);
        }
    // Description: empty or not, flag bit 0, own, own-party flag 4.
    const struct {
        const char16_t* text;
        u32 flags, own, flag4;
        u32 d;  // 0: no line
    } descriptions[] = {{u"", 0, 0, 0, 0},          {u"Hi", 0, 0, 0, 8},      {u"", 1, 0, 0, 64056},
                        {u"Hi", 1, 1, 0, 64898},    {u"Hi", 1, 0, 1, 64057},  {u"", 1, 0, 1, 64057}};
    g.regionTwo = 0;
    // With flag bit 0 clear, an empty text leaves the line hidden and "Hi" uses text 8. With the
    // bit set there is a line even for an empty text: 64056 normally, 64898 for the own listing,
    // 64057 when our party has flag 4.
    for (const auto& d : descriptions)
        for (u32 tip = 0; tip < 2; ++tip) {
            g.entries = {{6, Listing(6, 0, 0, 1, d.text, d.flags)}};
            g.own = d.own ? 6 : 0;
            g.flag4 = d.flag4;
            const u32 id = 6;
            const FrHandle row =
                FrFrameCreate(parent, tip ? PT_SEARCH_TIP_FORM : 0, 1, PtSearchPartyProc, FrParam(&id), nullptr);
            const FrHandle desc = FrFrameGetChild(row, PT_SEARCH_ROW_DESCRIPTION);
            EXPECT_EQ(FrFrameIsShown(desc) != 0, d.d != 0);
            if (d.d) {
                const TextWord* line = TextEncodeId(d.d);
                // A typed text is first wrapped as a plain string, in 57775 or 57736 by form, and
                // that result becomes the argument of the line. An empty text passes no argument
                // at all.
                if (d.text[0]) {
                    const TextWord* q = TextEncodeIdArgs(tip ? 57775 : 57736, {TextArgStr(7, d.text)});
                    line = TextEncodeIdArgs(d.d, {TextArgCoded(10, q)});
                }
                EXPECT_EQ(Source(desc, true), Words(line)) << d.d << " " << tip;
            }
            // The name line, and the relation line of the tooltip.
            const TextWord* prof = GmProfessionText(1, 2, 20);
            // Copied with its terminator before the next encode call, which takes it as an
            // argument. The 1, 2 and 20 above are the values Listing puts into each entry.
            std::vector<TextWord> kept(prof, prof + TextCodedLen(prof) + 1);
            EXPECT_EQ(Source(FrFrameGetChild(row, PT_SEARCH_ROW_NAME), false),
                      Words(TextEncodeIdArgs(1222, {TextArgCoded(10, kept.data()), TextArgStr(8, u"Leader")})));
            FrFrameDestroy(row);
        }
    FrFrameDestroy(parent);
}

// The tooltip's relation line by the request state, and its colours in the
// list form: greyer for the own listing, brighter when selected.
TEST_F(SearchTest, RelationLineAndColours) {
    parent = Parent();
    const struct {
        bool in, out;
        u32 text;  // 0: no line
    } rows[] = {{false, false, 0}, {true, false, 57770}, {false, true, 57771}, {true, true, 57772}};
    // The four pairs cover each request state. The tooltip has a line for three of them and hides
    // it when no request runs.
    for (const auto& r : rows) {
        g.entries = {{6, Listing(6, 0)}};
        g.incoming.clear();
        g.outgoing.clear();
        if (r.in)
            g.incoming.insert(6);
        if (r.out)
            g.outgoing.insert(6);
        const u32 id = 6;
        const FrHandle tip = FrFrameCreate(parent, PT_SEARCH_TIP_FORM, 1, PtSearchPartyProc, FrParam(&id), nullptr);
        const FrHandle line = FrFrameGetChild(tip, PT_SEARCH_ROW_RELATION);
        EXPECT_EQ(FrFrameIsShown(line) != 0, r.text != 0);
        if (r.text) {
            EXPECT_EQ(Source(line, false), Words(TextEncodeIdArgs(r.text, {TextArgStr(7, u"Leader")})));
        }
        FrFrameDestroy(tip);
    }
    const struct {
        u32 own;
        u32 selected;
        u32 colour;
    } colours[] = {{0, 0, 0xFFF0F0F0}, {1, 0, 0xFFA0A0A0}, {0, 1, 0xFFFFEAB8}, {1, 1, 0xFFB4B4B4}};
    // The four colours all differ, so an own listing that is selected has a shade of its own and
    // neither state simply wins over the other.
    for (const auto& c : colours) {
        g.own = c.own ? 6 : 0;
        const u32 id = 6;
        const FrHandle row = FrFrameCreate(parent, 0, 1, PtSearchPartyProc, FrParam(&id), nullptr);
        // No list holds this row, so the message a list would send on selection is sent by hand.
        if (c.selected)
            FrFrameSend(row, CTL_FRAMELIST_ITEM_SELECTED, 0, 0);
        // Zero is none of the expected colours, so a label that does not answer fails the check.
        u32 colour = 0;
        FrFrameSend(FrFrameGetChild(row, PT_SEARCH_ROW_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
        EXPECT_EQ(colour, c.colour) << c.own << c.selected;
        FrFrameDestroy(row);
    }
    FrFrameDestroy(parent);
}

}  // namespace PtSearchListTest

