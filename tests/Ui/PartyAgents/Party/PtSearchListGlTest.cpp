// The party search's listings page drawn on the OpenGL device (headless) at
// 1280 x 1024 from the demo interface data: three groups with rows of every
// request state, the own listing greyed, one row selected and the pointer
// resting on a row until its tooltip opens. Against its stored picture in
// golden/; and a listing whose text holds markup shows it as typed.
// Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the
// picture anew.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace PtSearchListGlTest {
namespace {

using namespace uigltest;

// Scripted client state shared by the fixture and both tests. The page asks for listings, requests
// and limits through the function table in s_search, and the lambdas behind it read g_entries,
// g_in and g_out at the moment of the call. SetUp therefore fills these and installs the table
// before a page exists; a test then creates its page, lets text and frame time run, and reads back
// either the walked text or the drawn pixels.
std::map<u32, PyCliSearchEntry> g_entries;
PtSearchNeighbours s_search;
std::set<u32> g_in, g_out;

PyCliSearchEntry Listing(u32 id, u32 type, u32 key, const char16_t* name, const char16_t* text, u32 size,
                         u32 region = 1) {
    PyCliSearchEntry e{};
    e.index = id;
    e.category = type;
    e.valueF = 3;
    e.districtRegion = region;
    e.valueG = size;
    // Stops one short of the array, so the zero left by the value initialisation ends the text and
    // a longer one is cut.
    for (u32 i = 0; text[i] && i + 1 < PYCLI_SEARCH_TEXT_CHARS; ++i)
        e.text[i] = text[i];
    for (u32 i = 0; name[i] && i + 1 < PYCLI_NAME_CHARS; ++i)
        e.name[i] = name[i];
    e.valueK = 20;
    e.sortKey = key;
    return e;
}

// Holds the scripted client and a full-size parent frame for the pages. Without a device only the
// base set-up has run, so TearDown and the tests check the same flag before they touch a frame.
class SearchGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        // Ids 1 to 4 fall in type 1, 5 and 6 in type 0, 7 and 8 in type 3, which gives the three
        // groups. Corin alone lies in region 2, and Brand and Hollis have no text.
        g_entries = {
            {1, Listing(1, 1, 1, u"Ayla", u"Need two for the bridge", 2)},
            {2, Listing(2, 1, 2, u"Brand", u"", 5)},
            {3, Listing(3, 1, 3, u"Corin", u"Any profession", 1, 2)},
            {4, Listing(4, 1, 4, u"Dara", u"Farming run", 3)},
            {5, Listing(5, 0, 1, u"Esk", u"Wanted: <a=1>x</a>", 2)},
            {6, Listing(6, 0, 2, u"Fen", u"Our own listing", 1)},
            {7, Listing(7, 3, 1, u"Gale", u"Selling rare dyes", 1)},
            {8, Listing(8, 3, 2, u"Hollis", u"", 4)},
        };
        // The two sets overlap on purpose: listing 1 has requests both ways, 2 only outgoing, 3
        // only incoming and 4 none, so group 1 shows all four states.
        g_in = {1, 3};
        g_out = {1, 2};
        PtSearchNeighbours& n = s_search;
        // Starting from the defaults keeps a valid function in the members that are not replaced
        // below.
        n = *PtSearchDefaultNeighbours();
        // The position counts the entries already handed out: 0 yields listing 1 and becomes 1,
        // and at 8 the walk ends with null.
        n.next = [](u32* position) -> const PyCliSearchEntry* {
            if (*position >= g_entries.size())
                return nullptr;
            return &std::next(g_entries.begin(), (*position)++)->second;
        };
        n.entry = [](u32 id) -> const PyCliSearchEntry* {
            auto it = g_entries.find(id);
            return it == g_entries.end() ? nullptr : &it->second;
        };
        n.ownId = [] { return 6u; };
        n.incoming = [](u32 id) { return u32(g_in.count(id)); };
        n.outgoing = [](u32 id) { return u32(g_out.count(id)); };
        n.ownPartyFlag4 = [] { return 0u; };
        // Three members of our own against a limit of 8 make Brand's party of 5 fill the limit
        // exactly (3 + 5 = 8), while the others stay below it.
        n.ownPartySize = [] { return 3u; };
        n.mapPartyLimit = [] { return 8u; };
        n.districtNumber = [] { return 3; };
        n.districtRegion = [] { return 1; };
        // With this at 0 the region filter hides nothing, so Corin's row stays although its region
        // differs from ours.
        n.regionTwo = [] { return 0u; };
        n.prFlag = [](u32) { return 0u; };
        n.prSetFlag = [](u32, u32) {};
        n.filterLevel = [] { return 0u; };
        n.filter = [](char16_t*, u32) {};
        PtSearchSetNeighbours(&n);
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // The frames go first, deferred releases included, and the tables are reset after
            // that, so a frame that asks its client while it closes still meets the scripted one.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            PtSearchSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    // Goes from the page through the view's content to the group of the type, then to the row in
    // that group's list. Gives 0 when the group does not exist.
    FrHandle Row(FrHandle page, u32 type, u32 id) const {
        const FrHandle groups = CtlViewGetContent(FrFrameGetChild(page, PT_SEARCH_PAGE_VIEW));
        const FrHandle group = CtlFrameListGetItem(groups, type);
        return group ? CtlFrameListGetItem(FrFrameGetChild(group, PT_SEARCH_GROUP_LIST), id) : 0;
    }

    FrHandle view = 0;
};

TEST_F(SearchGl, ThreeGroupsWithATooltipMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = FrFrameCreate(view, 0x20, 28, UiCtlDlgProc, 0x59, u"PartySearch");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFrameSetRect(window, {200, 240}, {880, 560});
    const FrHandle page = FrFrameCreate(window, FR_STYLE_FILL_PARENT, 0, PtSearchPartyListProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(page));
    u32 selected = 0;
    FrFrameSend(page, PT_SEARCH_PAGE_MSG_SELECTION, FrParam(&selected), 0);
    EXPECT_EQ(selected, 5u) << "type 0 first by number";
    PumpText();
    Advance(0.5f);
    FrRectRelayoutPass();
    PumpText();
    // A press selects a row of group 1.
    const FrHandle chosen = Row(page, 1, 3);
    ASSERT_TRUE(chosen);
    FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    FrMsgSendTop(FrHandleToRecord(chosen), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    FrFrameSend(page, PT_SEARCH_PAGE_MSG_SELECTION, FrParam(&selected), 0);
    EXPECT_EQ(selected, 3u);

    // The markup in Esk's text reads as typed.
    const FrHandle desc = FrFrameGetChild(Row(page, 0, 5), PT_SEARCH_ROW_DESCRIPTION);
    // The control's display text is walked with the real markup parser and only the text runs are
    // kept. Had <a=1> been taken for a tag, it would be missing from the runs.
    TArray<char16_t> shown;
    FrFrameSend(desc, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
    std::u16string runs;
    CtlTextMlSink sink{};
    sink.user = &runs;
    sink.run = [](const CtlTextMlStyle&, const char16_t* text, u32 count, void* user) {
        static_cast<std::u16string*>(user)->append(text, count);
        return true;
    };
    CtlTextMlWalk(CtlTextMlStyle{}, shown.Ptr(), 0, nullptr, sink);
    EXPECT_EQ(runs, u"Wanted: <a=1>x</a>");

    // The pointer rests on Ayla's row until its tooltip opens.
    FrRectRelayoutPass();
    // The rectangle is read after the layout pass above, since the pointer is aimed by it. Mouse
    // events carry fractions of the screen, so the row's centre is divided by 1280 and 1024.
    const FrRect r = FrHandleToRecord(Row(page, 1, 1))->rect.client;
    FrMouseEvent e{5, 0, ((r.left + r.right) / 2) / 1280.0f, ((r.bottom + r.top) / 2) / 1024.0f, 0, 0};
    FrOnMouseMove(&e);
    Advance(1.5f);
    PumpText();
    Advance(0.5f);
    ASSERT_TRUE(FrGetTipWindow()) << "the tooltip did not open";
    const std::vector<u32> shot = Picture();
    // Tells an empty page apart from a small difference in the picture: 20000 is under 2 percent
    // of the 1280 x 1024 pixels.
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the page is missing";
    CompareGolden(shot, "party_search_list", "tests/Ui/PartyAgents/golden");
}

// The chat filter runs over the decoded description, the quotes left whole,
// and again over the texts already shown when its setting changes.
TEST_F(SearchGl, ChatFilterRunsOnTheDecodedTextAndAgainOnChange) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // Static because the lambdas below capture nothing, and the table must outlive this body:
    // TearDown still closes frames while it is installed.
    static u32 s_level = 1, s_calls = 0;
    static PtSearchNeighbours n;
    n = s_search;
    n.filterLevel = [] { return s_level; };
    n.filter = [](char16_t* text, u32 level) {
        ++s_calls;
        // Level 0 ends the loop at once, so the call is counted but the text stays whole. At level
        // 1 "zap<b>quiz" turns into "-ap<b>-ui-".
        for (; level && *text; ++text)
            if (*text == u'z' || *text == u'q')
                *text = u'-';
    };
    PtSearchSetNeighbours(&n);
    g_entries = {{1, Listing(1, 0, 1, u"Ayla", u"zap<b>quiz", 2)}};
    const FrHandle page = FrFrameCreate(view, 0, 0, PtSearchPartyListProc, 0, nullptr);
    FrFrameSetRect(page, {200, 240}, {880, 560});
    PumpText();
    Advance(0.2f);
    const FrHandle desc = FrFrameGetChild(Row(page, 0, 1), PT_SEARCH_ROW_DESCRIPTION);
    const auto walked = [desc] {
        TArray<char16_t> shown;
        FrFrameSend(desc, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
        std::u16string runs;
        CtlTextMlSink sink{};
        sink.user = &runs;
        sink.run = [](const CtlTextMlStyle&, const char16_t* text, u32 count, void* user) {
            static_cast<std::u16string*>(user)->append(text, count);
            return true;
        };
        CtlTextMlWalk(CtlTextMlStyle{}, shown.Ptr(), 0, nullptr, sink);
        return runs;
    };
    EXPECT_EQ(walked(), u"-ap<b>-ui-");
    // Taken just before the broadcast, so a higher count afterwards can only come from the change
    // of setting.
    const u32 calls = s_calls;
    s_level = 0;
    FrMsgBroadcast(PT_SEARCH_CHAT_FILTER_CHANGED, 0, 0);
    PumpText();
    EXPECT_GT(s_calls, calls);
    // The masked letters come back, which works only if the page filters its kept source again and
    // not the text it last showed.
    EXPECT_EQ(walked(), u"zap<b>quiz");
    FrFrameDestroy(page);
}

}  // namespace
}  // namespace PtSearchListGlTest
