// The party search window drawn on the OpenGL device (headless) at
// 1280 x 1024 from the demo interface data: the party page with a listing
// selected, the button row and the description row; and the hero page with
// one hero in the party. Against their stored pictures in golden/.
// Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the
// pictures anew.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtSearch.h"
#include "Ui/PartyAgents/Party/PtSearchHeroes.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace PtSearchGlTest {
namespace {

using namespace uigltest;

// Each test builds the real window over fixed listings and heroes, selects one row as a click on
// the page would, lets text and layout come to rest, and compares the drawn picture with the
// stored one. The globals hold the data that two neighbour tables, one for the pages and one for
// the window's buttons, must agree on. The fixture puts the neighbours and the context in place
// before a window opens, because the window asks them while it is being made. A change to the data
// here changes the pictures.
std::map<u32, PyCliSearchEntry> g_entries;
std::set<u32> g_heroesIn;
std::vector<HeroData> g_heroes;

// The copy loops stop one unit short of the arrays, and the record starts zeroed, so both the name
// and the text always end in a terminator; longer ones are cut.
PyCliSearchEntry Listing(u32 id, u32 type, u32 key, const char16_t* name, const char16_t* text, u32 size) {
    PyCliSearchEntry e{};
    e.index = id;
    e.category = type;
    e.valueF = 3;
    e.districtRegion = 1;
    e.valueG = size;
    for (u32 i = 0; text[i] && i + 1 < PYCLI_SEARCH_TEXT_CHARS; ++i)
        e.text[i] = text[i];
    for (u32 i = 0; name[i] && i + 1 < PYCLI_NAME_CHARS; ++i)
        e.name[i] = name[i];
    e.valueK = 20;
    e.sortKey = key;
    return e;
}

// The name holds at most 19 characters plus its terminator. The agent is 0 for a hero who is not
// in the party.
HeroData Hero(u32 id, u32 primary, const char16_t* name, u32 agent) {
    HeroData h{};
    h.hero = id;
    h.primary = primary;
    h.level = 20;
    h.agent = agent;
    for (u32 i = 0; name[i] && i + 1 < 20; ++i)
        h.name[i] = name[i];
    return h;
}

// Used by both the list's and the window's table, so a row and the buttons acting on it see the
// same record.
const PyCliSearchEntry* Entry(u32 id) {
    auto it = g_entries.find(id);
    return it == g_entries.end() ? nullptr : &it->second;
}

const GmContextNeighbours kNoContextNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                                  [] {}, [] {}, [] {}, [] {}, [] {}};

class SearchWindowGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        // Without a context nothing more is set up; the tests and TearDown look at the same flag
        // and skip their part too.
        if (!started)
            return;
        gmfuzz::StartPrefs();
        // The sizes matter against our party of 3 and the limit of 8: Ayla's 2 make 5, and Brand's
        // 5 make exactly 8. Brand has no text, and listing 6 is our own.
        g_entries = {
            {1, Listing(1, 1, 1, u"Ayla", u"Need two for the bridge", 2)},
            {2, Listing(2, 1, 2, u"Brand", u"", 5)},
            {6, Listing(6, 0, 2, u"Fen", u"Our own listing", 3)},
            {7, Listing(7, 3, 1, u"Gale", u"Selling rare dyes", 1)},
        };
        // Vessa is the one hero in the party, and three places have to say so together: her agent
        // 1005 here, her id 5 in g_heroesIn, and the hero agent record in the table below.
        g_heroes = {Hero(3, 2, u"Orrin", 0), Hero(5, 1, u"Vessa", 1005), Hero(8, 6, u"Tam", 0)};
        g_heroesIn = {5};
        static PtSearchNeighbours l;
        // Starts from the default table, so members not replaced below keep their default
        // functions. The table is static because its address is handed over.
        l = *PtSearchDefaultNeighbours();
        l.next = [](u32* position) -> const PyCliSearchEntry* {
            // The bound is tested first; the position then moves on by one with each listing, and
            // null ends the walk.
            if (*position >= g_entries.size())
                return nullptr;
            return &std::next(g_entries.begin(), (*position)++)->second;
        };
        l.entry = Entry;
        l.ownId = [] { return 6u; };
        l.incoming = [](u32 id) { return u32(id == 1); };
        l.outgoing = [](u32) { return 0u; };
        l.ownPartyFlag4 = [] { return 0u; };
        l.ownPartySize = [] { return 3u; };
        l.mapPartyLimit = [] { return 8u; };
        l.districtNumber = [] { return 3; };
        l.districtRegion = [] { return 1; };
        l.regionTwo = [] { return 0u; };
        l.prFlag = [](u32) { return 0u; };
        l.prSetFlag = [](u32, u32) {};
        l.filterLevel = [] { return 0u; };
        l.filter = [](char16_t*, u32) {};
        PtSearchSetNeighbours(&l);
        static PtSearchWindowNeighbours w;
        w = *PtSearchWindowDefaultNeighbours();
        w.entry = Entry;
        // Must match the own id in the list's table, or the rows and the buttons would disagree
        // about which listing is ours.
        w.ownId = [] { return 6u; };
        // Only Ayla's listing has asked to join, so accept and decline can apply to that row
        // alone.
        w.incoming = [](u32 id) { return u32(id == 1); };
        w.outgoing = [](u32) { return 0u; };
        w.leader = [] { return 1u; };
        w.mapAllows = [] { return 1u; };
        w.mapPartyLimit = [] { return 8u; };
        w.ownPartySize = [] { return 3u; };
        w.regionTwo = [] { return 0u; };
        w.prFlag = [](u32) { return 0u; };
        w.prSetFlag = [](u32, u32) {};
        w.heroTab = [] { return 1u; };
        w.henchmanTab = [] { return 0u; };
        w.heroInParty = [](u32 h) { return u32(g_heroesIn.count(h)); };
        w.henchmanInParty = [](u32) { return 0u; };
        w.firstPlayerName = []() -> const TextWord* { return nullptr; };
        PtSearchWindowSetNeighbours(&w);
        // Filled by position, so the order must follow the struct. There are no henchmen, and the
        // name functions give null.
        static const PtSearchHeroNeighbours h{
            [](u32* c) -> const HeroData* { return *c < g_heroes.size() ? &g_heroes[(*c)++] : nullptr; },
            [](u32 id) -> const HeroData* {
                for (const HeroData& x : g_heroes)
                    if (x.hero == id)
                        return &x;
                return nullptr;
            },
            [](u32* c) -> const HeroAgent* {
                static const HeroAgent a{5, 1005, 0, 0, {}, 0};
                // Gives Vessa's record on the first call and null after it, which ends the walk.
                return (*c)++ == 0 ? &a : nullptr;
            },
            [](u32*) -> u32 { return 0; },
            [](u32) -> const TextWord* { return nullptr; },
            [](u32) -> const TextWord* { return nullptr; },
            [](u32, u32*) -> u32 { return 0; },
        };
        PtSearchHeroSetNeighbours(&h);
        GmContextSetNeighbours(&kNoContextNeighbours);
        // The context has to exist before Open, which writes the remembered tab into it.
        GmContextCreate();
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // The order matters: the frames go first, the tick and the deferred release then
            // finish with what they left behind, and only after that are the context and the
            // neighbours withdrawn.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmContextDestroy();
            GmContextSetNeighbours(nullptr);
            PtSearchHeroSetNeighbours(nullptr);
            PtSearchWindowSetNeighbours(nullptr);
            PtSearchSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle Open(u32 page) {
        // The window opens on the remembered tab, so the page is chosen here, before the frame is
        // made.
        GmContextGet()->partySearchTab = page;
        const FrHandle window = FrFrameCreate(view, 0x20, 46, PartySearchProc, 0, u"PartySearch");
        if (!FrFrameIsValid(window))
            return 0;
        FrFramePushProc(window, UiCtlDlgProc, 0x59);
        FrFrameSetTitle(window, TextEncodeId(52266));
        // At 900 x 580 from (190, 220) the window stands in the middle of the 1280 x 1024 screen,
        // with 190 units free on either side.
        FrFrameSetRect(window, {190, 220}, {900, 580});
        return window;
    }
    // Text is pumped on both sides of the layout pass, because new text can change the layout and
    // a new layout can call for more text. Time is advanced so that the picture is taken at rest.
    void Settle() {
        PumpText();
        Advance(0.5f);
        FrRectRelayoutPass();
        PumpText();
        Advance(0.5f);
    }

    FrHandle view = 0;
};

TEST_F(SearchWindowGl, PartyPageWithTheDescriptionRowMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = Open(PT_SEARCH_PARTIES);
    ASSERT_TRUE(window);
    FrHandle page = 0;
    // The message writes the page's handle into the variable; it stays 0 if there is no such page,
    // and the assert below catches that.
    FrFrameSend(FrFrameGetChild(window, PT_SEARCH_PAGES), CTL_PAGE_MSG_GET_PAGE, PT_SEARCH_PARTIES, FrParam(&page));
    ASSERT_TRUE(page);
    // Ayla's party asked ours and fits: accept, decline and send message.
    FrFrameNotifyParent(page, PT_SEARCH_SELECTED, 1, 0);
    // The limit allows it: Ayla's 2 and our 3 make 5 of 8, and the table says we lead our party.
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(window, PT_SEARCH_ACCEPT)));
    Settle();
    const std::vector<u32> shot = Picture();
    // Tested before the comparison so that an empty picture is reported as a missing window and
    // not just as a mismatch.
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the window is missing";
    CompareGolden(shot, "party_search", "tests/Ui/PartyAgents/golden");
}

TEST_F(SearchWindowGl, HeroPageMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = Open(PT_SEARCH_HEROES);
    ASSERT_TRUE(window);
    FrHandle page = 0;
    FrFrameSend(FrFrameGetChild(window, PT_SEARCH_PAGES), CTL_PAGE_MSG_GET_PAGE, PT_SEARCH_HEROES, FrParam(&page));
    ASSERT_TRUE(page);
    // On this page the number is a hero id, not a listing: 5 is Vessa.
    FrFrameNotifyParent(page, PT_SEARCH_SELECTED, 5, 0);
    // Dismiss depends on the heroInParty answer, which comes from g_heroesIn.
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(window, PT_SEARCH_DISMISS))) << "Vessa is in the party";
    Settle();
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the window is missing";
    CompareGolden(shot, "party_search_heroes", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace PtSearchGlTest
