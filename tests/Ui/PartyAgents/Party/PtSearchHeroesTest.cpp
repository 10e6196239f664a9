// The party search's hero page over the control kit's frame system with a
// scripted character client: heroes grouped by primary profession 1 to 10,
// none for another profession or hero 0, the in-party marks from the hero
// agents and their broadcasts, the selection told to the window, and the
// row colours.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Char/ChCliSeam.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Party/PtSearchHeroes.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtSearchHeroesTest {

// These globals play the client's part: the neighbour functions installed in SetUp read them
// whenever the hero page asks for heroes or hero agents. A test fills them before Open, because
// the page builds its rows from them, and later drives the page with broadcasts. Changing a vector
// tells the page nothing by itself. They outlive a single test, so SetUp empties them.
std::vector<HeroData> g_heroes;
std::vector<HeroAgent> g_agents;

// The braces zero the fields not set here. The level is the same for each hero, so tests differ
// only in id and primary profession.
HeroData Hero(u32 id, u32 primary) {
    HeroData h{};
    h.hero = id;
    h.primary = primary;
    h.level = 10;
    return h;
}

class HeroesTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_heroes.clear();
        g_agents.clear();
        // The table is static so that the pointer handed over stays good after SetUp returns. Its
        // functions capture nothing and reach the records through the globals. The iterator treats
        // *c as an index and steps it past the record it returns: with two heroes it gives index
        // 0, then 1, then null. The four null slots belong to the henchman page, which the hero
        // tests do not open.
        static const PtSearchHeroNeighbours n{
            [](u32* c) -> const HeroData* { return *c < g_heroes.size() ? &g_heroes[(*c)++] : nullptr; },
            [](u32 id) -> const HeroData* {
                // Returns the first record with that id; an id the client does not hold gives
                // null.
                for (const HeroData& h : g_heroes)
                    if (h.hero == id)
                        return &h;
                return nullptr;
            },
            [](u32* c) -> const HeroAgent* { return *c < g_agents.size() ? &g_agents[(*c)++] : nullptr; },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        PtSearchHeroSetNeighbours(&n);
        parent = Parent();
    }
    void TearDown() override {
        // The parent goes first, while the neighbour table is still installed, so nothing under it
        // loses its data source during teardown.
        FrFrameDestroy(parent);
        PtSearchHeroSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // Fill g_heroes and g_agents before calling this. Naming the frame is what makes its log
    // entries start with "page".
    void Open() {
        page = FrFrameCreate(parent, 0, 3, PtSearchHeroListProc, 0, nullptr);
        names[page] = "page";
        FrFrameSetRect(page, {0, 0}, {400, 300});
        Paint();
    }
    // Looks the list up afresh through the page's view. It works for whichever page the test
    // stored in page, hero or henchman.
    FrHandle List() const { return CtlViewGetContent(FrFrameGetChild(page, PT_SEARCH_HEROES_VIEW)); }
    // Walks the list from its first row, using the id just found as the anchor for the next step.
    // The walk ends when the list hands back item 0.
    std::vector<u32> Order() const {
        std::vector<u32> out;
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(List(), CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(List(), CTL_FRAMELIST_AFTER, id, &item, &id))
            out.push_back(id);
        return out;
    }
    // Goes through the rows in list order, so the result does not tell the order in which marks
    // were set: hero 2 marked after hero 7 still gives {2, 7}.
    std::vector<u32> Marked() const {
        std::vector<u32> out;
        for (u32 id : Order())
            if (FrFrameIsShown(FrFrameGetChild(CtlFrameListGetItem(List(), id), PT_SEARCH_HERO_MARK)))
                out.push_back(id);
        return out;
    }

    FrHandle parent = 0, page = 0;
};

TEST_F(HeroesTest, GroupedByProfessionAndMarkedFromTheAgents) {
    // The ids are out of order on purpose. Profession 1 gives 2 and 3, profession 3 gives 5 and 7,
    // profession 10 gives 4. Hero 9 has profession 11 and hero 0 is no hero. Hero 40 is expected
    // to get no row either, although its profession 2 is in range.
    g_heroes = {Hero(5, 3), Hero(2, 1), Hero(9, 11), Hero(0, 2), Hero(7, 3), Hero(4, 10), Hero(3, 1), Hero(40, 2)};
    g_agents = {{7, 1007, 0, 0, {}, 0}, {9, 1009, 0, 0, {}, 0}};
    Open();
    EXPECT_EQ(Order(), (std::vector<u32>{2, 3, 5, 7, 4})) << "profession 1 to 10, then the client's order";
    EXPECT_EQ(Marked(), (std::vector<u32>{7})) << "hero 9 has no row and is skipped";
    const HeroAgent joined{2, 1002, 0, 0, {}, 0};
    FrMsgBroadcast(HERO_EVENT_ACTIVATED, FrParam(&joined), 0);
    const HeroAgent stray{9, 1009, 0, 0, {}, 0};
    // Hero 9 has no row, so the broadcast must pass without adding one or disturbing the other
    // marks.
    FrMsgBroadcast(HERO_EVENT_ACTIVATED, FrParam(&stray), 0);
    EXPECT_EQ(Marked(), (std::vector<u32>{2, 7}));
    const HeroAgent left{7, 1007, 0, 0, {}, 0};
    // g_agents still holds hero 7 here, so the mark can only go because of the broadcast itself.
    FrMsgBroadcast(HERO_EVENT_DEACTIVATED, FrParam(&left), 0);
    EXPECT_EQ(Marked(), (std::vector<u32>{2}));
    // The own party set again: the marks come from the agents alone.
    g_agents = {{4, 1004, 0, 0, {}, 0}};
    // Hero 2 was marked by a broadcast but is not in g_agents, so reading the agents again must
    // drop its mark as well as set the one on hero 4.
    FrMsgBroadcast(PYCLI_EVENT_OWN_PARTY, 0, 0);
    EXPECT_EQ(Marked(), (std::vector<u32>{4}));
    // A new hero is appended; one of another profession gets no row.
    g_heroes.push_back(Hero(6, 2));
    // The address is taken after push_back, which may move the vector's records. Hero 6 lands at
    // the end, not between 3 and 5 where its profession 2 would sort on opening.
    FrMsgBroadcast(HERO_EVENT_ADDED, FrParam(&g_heroes.back()), 0);
    const HeroData odd = Hero(8, 0);
    FrMsgBroadcast(HERO_EVENT_ADDED, FrParam(&odd), 0);
    EXPECT_EQ(Order(), (std::vector<u32>{2, 3, 5, 7, 4, 6}));
}

TEST_F(HeroesTest, SelectionAndActivationReachTheWindowAndRowsRecolour) {
    g_heroes = {Hero(2, 1), Hero(3, 2)};
    g_agents = {{3, 1003, 0, 0, {}, 0}};
    Open();
    // Throws away what opening the page logged, so the later check sees the notes of the two
    // presses alone.
    TakeNotes();
    FrMouseMsg press{0, 0, 3, 3, 1, 1, 0};
    // The press goes straight to the row's record, so the test does not depend on where the row
    // lies on screen.
    FrMsgSendTop(FrHandleToRecord(CtlFrameListGetItem(List(), 3)), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    press.doubleClick = 1;
    FrMsgSendTop(FrHandleToRecord(CtlFrameListGetItem(List(), 3)), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    // The list starts on its first row; moving lets go of it first.
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"page7", "page7=3", "page6"}));
    u32 selected = 0;
    FrFrameSend(page, PT_SEARCH_HEROES_MSG_SELECTION, FrParam(&selected), 0);
    EXPECT_EQ(selected, 3u);
    // Hero 3 is now selected and in the party, hero 2 is neither, so the live rows cover two of
    // the four colour cases; the table below covers them all.
    const struct {
        u32 hero;
        u32 label, mark;
    } rows[] = {{3, 0xFFB4B4B4, 0xFFB4B4B4}, {2, 0xFFF0F0F0, 0xFFA0A0A0}};
    for (const auto& r : rows) {
        const FrHandle row = CtlFrameListGetItem(List(), r.hero);
        // Both start at 0, which matches no expected colour, so a query that writes nothing fails
        // the check.
        u32 label = 0, mark = 0;
        FrFrameSend(FrFrameGetChild(row, PT_SEARCH_HERO_LABEL), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&label));
        FrFrameSend(FrFrameGetChild(row, PT_SEARCH_HERO_MARK), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&mark));
        EXPECT_EQ(label, r.label) << r.hero;
        EXPECT_EQ(mark, r.mark) << r.hero;
    }
    // The mark's colour follows the selection alone. The label takes the mark's colour for a hero
    // in the party and has a brighter one of its own otherwise.
    const struct {
        bool selected, inParty;
        PtSearchHeroColours want;
    } table[] = {{false, false, {0xFFF0F0F0, 0xFFA0A0A0}},
                 {false, true, {0xFFA0A0A0, 0xFFA0A0A0}},
                 {true, false, {0xFFFFEAB8, 0xFFB4B4B4}},
                 {true, true, {0xFFB4B4B4, 0xFFB4B4B4}}};
    for (const auto& t : table) {
        const PtSearchHeroColours c = PtSearchHeroColoursFor(t.selected, t.inParty);
        EXPECT_EQ(c.label, t.want.label) << t.selected << t.inParty;
        EXPECT_EQ(c.mark, t.want.mark) << t.selected << t.inParty;
    }
}

}  // namespace PtSearchHeroesTest

namespace PtSearchHeroesTest {

// Agent ids the map offers and agent ids in the own party. SetUp does not clear these two, so a
// test that uses them must assign both.
std::vector<u32> g_listed;
std::vector<u32> g_ownHenchmen;

// The henchman page: rows in the order the map offers them, marks from the
// own party's henchmen only, another party's changes left alone.
TEST_F(HeroesTest, HenchmenMarkedFromTheOwnPartyOnly) {
    g_listed = {31, 32, 33};
    g_ownHenchmen = {32, 77};
    // Replaces the table from SetUp; the hero slots are null because no hero page is opened here.
    // The listing function ends with 0, so 0 cannot be an agent id. The two text functions put the
    // agent into the text, which lets the label check tell one agent's texts from another's.
    static const PtSearchHeroNeighbours n{
        nullptr,
        nullptr,
        nullptr,
        [](u32* c) -> u32 { return *c < g_listed.size() ? g_listed[(*c)++] : 0u; },
        [](u32 agent) { return TextEncodeIdArgs(900, {TextArgNum(1, agent)}); },
        [](u32 agent) { return TextEncodeIdArgs(901, {TextArgNum(1, agent)}); },
        [](u32 i, u32* agent) -> u32 {
            if (i >= g_ownHenchmen.size())
                return 0;
            *agent = g_ownHenchmen[i];
            return 1;
        },
    };
    PtSearchHeroSetNeighbours(&n);
    // Open would create the hero page, so the henchman page is created directly, after its
    // neighbours are in place.
    page = FrFrameCreate(parent, 0, 3, PtSearchHenchmanListProc, 0, nullptr);
    names[page] = "page";
    EXPECT_EQ(Order(), (std::vector<u32>{31, 32, 33}));
    EXPECT_EQ(Marked(), (std::vector<u32>{32})) << "77 has no row and is skipped";
    const PyCliHenchmanEntry joined{31, {}, 0, 0};
    // Both events carry the same henchman and differ in the party number alone, where 0 is the own
    // party.
    const PyCliEntryEvent other{2, &joined}, own{0, &joined};
    FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_ADDED, FrParam(&other), 0);
    EXPECT_EQ(Marked(), (std::vector<u32>{32})) << "another party's henchman";
    FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_ADDED, FrParam(&own), 0);
    EXPECT_EQ(Marked(), (std::vector<u32>{31, 32}));
    // Removal is sent as a pair of party and agent. Agent 31 is marked at this point, so ignoring
    // the party number would show up as a lost mark.
    const u32 removedOther[2] = {1, 31}, removed[2] = {0, 32};
    FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_REMOVED, FrParam(removedOther), 0);
    FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_REMOVED, FrParam(removed), 0);
    EXPECT_EQ(Marked(), (std::vector<u32>{31}));
    // A new henchman on the map, one going away, one never listed.
    const u32 fresh = 34, gone = 33, stranger = 99;
    // g_listed stays as it was, so the rows must follow the broadcasts: 34 is appended, 33 goes,
    // and 99 matches no row. Row 32 stays, since losing its mark does not unlist it.
    FrMsgBroadcast(CH_CLI_EVENT_AGENT_LISTED, FrParam(&fresh), 0);
    FrMsgBroadcast(CH_CLI_EVENT_AGENT_UNLISTED, FrParam(&gone), 0);
    FrMsgBroadcast(CH_CLI_EVENT_AGENT_UNLISTED, FrParam(&stranger), 0);
    EXPECT_EQ(Order(), (std::vector<u32>{31, 32, 34}));
    // Clearing another party's henchmen leaves the marks; the own clears all.
    const u32 clearOther = 3, clearOwn = 0;
    FrMsgBroadcast(PYCLI_EVENT_HENCHMEN_CLEARED, FrParam(&clearOther), 0);
    EXPECT_EQ(Marked(), (std::vector<u32>{31}));
    FrMsgBroadcast(PYCLI_EVENT_HENCHMEN_CLEARED, FrParam(&clearOwn), 0);
    EXPECT_TRUE(Marked().empty());
    // The own party set again: the marks come from its henchmen.
    FrMsgBroadcast(PYCLI_EVENT_OWN_PARTY, 0, 0);
    // The broadcasts never touched g_ownHenchmen, which still holds 32 and 77, so the mark on 32
    // returns even after the clearing.
    EXPECT_EQ(Marked(), (std::vector<u32>{32}));
    // The label: professions with the level, then the agent's name.
    std::vector<TextWord> prof, name;
    // Each encoded text is copied before the next encoding call, so the check does not rely on how
    // long the returned pointer stays good. The extra word keeps the ending, which the nested
    // arguments need because they are passed as bare pointers.
    const TextWord* p = TextEncodeIdArgs(900, {TextArgNum(1, 31)});
    prof.assign(p, p + TextCodedLen(p) + 1);
    const TextWord* nm = TextEncodeIdArgs(901, {TextArgNum(1, 31)});
    name.assign(nm, nm + TextCodedLen(nm) + 1);
    const TextWord* want = TextEncodeIdArgs(1222, {TextArgCoded(10, prof.data()), TextArgCoded(11, name.data())});
    TArray<char16_t> stored;
    FrFrameSend(FrFrameGetChild(CtlFrameListGetItem(List(), 31), PT_SEARCH_HERO_LABEL), CTL_TEXT_MSG_GET_STORED, 0,
                FrParam(&stored));
    EXPECT_EQ(std::vector<TextWord>(stored.Ptr(), stored.Ptr() + TextCodedLen(want)),
              std::vector<TextWord>(want, want + TextCodedLen(want)));
}

}  // namespace PtSearchHeroesTest
