// The tournament window's list page drawn on the OpenGL device (headless) at
// 1280 x 1024 from the demo interface data: three tournaments, the one the
// player entered marked, the first selected with every detail line shown;
// against its stored picture in golden/. Skipped where no EGL context can
// be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "Ui/PartyAgents/Competitive/AtnView.h"
#include "tests/Ui/PartyAgents/Competitive/AtnViewRecorder.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace AtnMainGlTest {
namespace {

using namespace uigltest;

// Seconds from 1970 to 2001. Tourn adds it to words[2] alone, since that start time is on the Unix
// epoch while words[3] and words[4] count from 2001.
constexpr u32 kUnix2001 = 978307200;
constexpr u32 kDay = 86400;

// Keyed by id and kept in id order, which the cursor walk in Scripted depends on. It is global
// because the scripted calls are lambdas without captures, and TearDown empties it between tests.
std::map<u32, MsCliTournFields> g_table;

MsCliTournFields Tourn(u32 id, u32 name, u32 startDay, u32 phase) {
    MsCliTournFields f{};
    f.id = id;
    f.kind = 0;
    f.words[0] = name;
    f.words[1] = 75900;
    // Start day 2300 gives 18:00 on 20 April 2007. The two times below fall at 21:00 the same day
    // and at noon the day before, so startDay must be at least 1 or the subtraction wraps.
    f.words[2] = kUnix2001 + startDay * kDay + 18 * 3600;
    f.words[3] = startDay * kDay + 21 * 3600;
    f.words[4] = (startDay - 1) * kDay + 12 * 3600;
    f.bytes[2] = 16;
    f.bytes[3] = 0;
    f.bytes[4] = 11;
    f.shorts[0] = 4;
    f.shorts[1] = 8;
    f.value1 = 5000;
    f.value2 = 4;
    f.value3 = 2;
    f.value4 = 32;
    f.stage = phase;
    return f;
}

const AtnNeighbours* Scripted() {
    // Static because its address is handed out and used long after this call returns. A further
    // call fills in the same values again.
    static AtnNeighbours n;
    n.tournamentCount = [] { return u32(g_table.size()); };
    n.nextTournament = [](u32* cursor) -> const MsCliTournFields* {
        // The cursor holds the lowest id still to be visited. From 0 it yields 11 and becomes 12,
        // then yields 12 and 13, and at 14 the walk ends with null and the cursor left alone.
        auto it = g_table.lower_bound(*cursor);
        if (it == g_table.end())
            return nullptr;
        *cursor = it->first + 1;
        return &it->second;
    };
    n.getTournament = [](u32 id) -> const MsCliTournFields* {
        auto it = g_table.find(id);
        return it == g_table.end() ? nullptr : &it->second;
    };
    // Tournament 12 alone has an own round. It gives that entry its mark in the list and makes
    // round 2 the one shown when its view page opens.
    n.ownRound = [](u32 t) { return t == 12 ? 2u : 0u; };
    n.requestRound = [](u32, u32) {};
    n.agentIsActive = [](u32) { return 0u; };
    n.agentName = [](u32) { return TextEncodeId(63120); };
    n.viewMode = [] { return 0u; };
    n.viewPageProc = atntest::ViewRecorderProc;
    return &n;
}

std::vector<MsCliMatchParty> g_parties;
MsCliMatchRecord g_round{};

MsCliMatchParty Party(const char16_t* name, const char16_t* tag, u32 opponent, u32 group, u32 state, u32 rank,
                      u32 number, u32 wins) {
    MsCliMatchParty p{};
    // Stopping one unit short of the array keeps the last unit zero, so a name that is too long is
    // cut but still terminated. The tag is copied the same way.
    for (u32 i = 0; name[i] && i + 1 < MSCLI_PARTY_NAME_UNITS; ++i)
        p.name[i] = name[i];
    for (u32 i = 0; tag[i] && i + 1 < MSCLI_PARTY_TAG_UNITS; ++i)
        p.tag[i] = tag[i];
    // An index into g_parties, or 0xFFFFFFFF for a party without an opponent.
    p.value2 = opponent;
    // The figures down to shorts2 mostly derive from wins, so rows differ yet stay the same from
    // run to run. With wins 2 they are 2, 1, 1, then 14 and 12, then 3, 2, 0, then 27 and 22.
    p.bytes1[0] = wins;
    p.bytes1[1] = 3 - wins % 3;
    p.bytes1[3] = 1;
    p.shorts1[0] = 7 * wins;
    p.shorts1[1] = 10 + wins;
    p.bytes2[0] = wins + 1;
    p.bytes2[1] = 2;
    p.bytes2[2] = wins % 2;
    p.shorts2[0] = 12 * wins + 3;
    p.shorts2[1] = 20 + wins;
    p.words[0] = rank;
    p.words[1] = group;
    p.words[2] = number;
    p.value3 = state;
    return p;
}

// The party view over the scripted rounds, the preferences its own.
const AtnNeighbours* WithPartyView() {
    static AtnNeighbours n;
    // The copy has to come first, as it overwrites the whole table. What is not replaced below
    // stays scripted, such as the own round and view mode 0.
    n = *Scripted();
    const AtnNeighbours& d = *AtnDefaultNeighbours();
    n.viewPageProc = AtnViewPartiesProc;
    n.round = [](u32 t, u32 r) -> const MsCliMatchRecord* { return t == 12 && r == 2 ? &g_round : nullptr; };
    // The pointer leads into the vector, so g_parties must not be refilled while a window may
    // still hold a party from it.
    n.party = [](u32 t, u32 r, u32 i) -> const MsCliMatchParty* {
        return t == 12 && r == 2 && i < g_parties.size() ? &g_parties[i] : nullptr;
    };
    n.setViewMode = d.setViewMode;
    n.collapsed = d.collapsed;
    n.setCollapsed = d.setCollapsed;
    return &n;
}

class TournamentGl : public GameGlKit {
protected:
    // Without an EGL context this stops early and leaves view at 0, which is why each test checks
    // started before touching a frame. The neighbours and the context are in place before any
    // window is made.
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        g_table = {{11, Tourn(11, 75901, 2300, 0)}, {12, Tourn(12, 75902, 2302, 2)}, {13, Tourn(13, 75903, 2310, 5)}};
        AtnSetNeighbours(Scripted());
        AtnContextCreate();
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // Frames go first, while the context and the scripted table they may consult still
            // exist. The deferred handles are released before the context is destroyed.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            AtnContextDestroy();
            AtnSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        g_table.clear();
        g_parties.clear();
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(TournamentGl, ListPageMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const u32 record[1] = {0};
    const FrHandle window = FrFrameCreate(view, 0x20, 26, AtnMainProc, FrParam(record), u"AutoTourn");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    // A position and a size: (1280 - 600) / 2 = 340 centres the window across the screen.
    FrFrameSetRect(window, {340, 160}, {600, 700});
    // Text is pumped before and after the clock moves on by a second, and once more after the
    // relayout, so that the picture is taken of a settled window.
    PumpText();
    Advance(1.0f);
    PumpText();
    FrRectRelayoutPass();
    PumpText();
    const std::vector<u32> shot = Picture();

    const FrHandle tlist = FrFrameGetChild(FrFrameGetChild(window, ATN_MAIN_LIST), ATN_LIST_TOURNAMENTS);
    const FrHandle detail = FrFrameGetChild(tlist, ATN_TLIST_DETAIL);
    ASSERT_TRUE(detail);
    EXPECT_TRUE(FrFrameIsShown(detail));
    for (u32 id = 0; id < ATN_DETAIL_CHILDREN; ++id)
        EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(detail, id))) << id;
    u32 selected = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(CtlViewGetContent(FrFrameGetChild(tlist, ATN_TLIST_VIEW)), &selected));
    // Tournament 11 starts earliest, so it heads the list and is selected without any click.
    EXPECT_EQ(selected, 11u);
    // A blank window fails here with its own message, even in a run that writes the stored picture
    // anew. The window covers 420000 pixels, so the bound is low.
    EXPECT_GT(CountOtherThan(shot, 0), 30000u) << "the window is missing";
    CompareGolden(shot, "tournament_list", "tests/Ui/PartyAgents/golden");
}

// The view page of a tournament in play, opened from the list: its round in
// the paired mode, two pairs in their bands and a single party over the
// collapsed list of every party; the mode menu beside the rounds.
TEST_F(TournamentGl, ViewPageMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // Replaces the table installed by SetUp before the window exists, so that its view page runs
    // the party view and not the recorder.
    AtnSetNeighbours(WithPartyView());
    PrSetFlag(ATN_PREF_COLLAPSED_GROUP, 0);
    PrSetFlag(ATN_PREF_COLLAPSED_ALL, 1);
    // Opponents are positions in this list: 0 and 1 name each other, as do 2 and 3. Entry 4 names
    // 1, which does not name it back, and entry 5 has no opponent and is the only one in group 0.
    g_parties = {
        Party(u"Lantern Bearers", u"LB", 1, 1, 2, 1, 4, 3), Party(u"Salt Wardens", u"SW", 0, 1, 2, 0, 9, 2),
        Party(u"River Kin", u"", 3, 1, 3, 0, 2, 1),         Party(u"Oak Circle", u"OAK", 2, 1, 7, 5, 11, 2),
        Party(u"Grey Pilgrims", u"", 1, 1, 0, 0, 0, 0),     Party(u"Night Ferry", u"NF", 0xFFFFFFFF, 0, 5, 0, 6, 1),
    };
    const u32 record[1] = {0};
    const FrHandle window = FrFrameCreate(view, 0x20, 26, AtnMainProc, FrParam(record), u"AutoTourn");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    FrFrameSetRect(window, {240, 120}, {800, 780});
    // Sends the list page's own note in its name, which opens the view page without a click.
    // Tournament 12 is the one with round data, and its own round 2 is the round that data is for.
    FrFrameNotifyParent(FrFrameGetChild(window, ATN_MAIN_LIST), ATN_LIST_NOTE_VIEW, 12, 0);
    PumpText();
    Advance(1.0f);
    PumpText();
    FrRectRelayoutPass();
    PumpText();
    const std::vector<u32> shot = Picture();

    const FrHandle page = FrFrameGetChild(window, ATN_MAIN_VIEW);
    AtnViewState state{};
    ASSERT_TRUE(AtnViewGetState(page, &state));
    EXPECT_EQ(state.round, 2u);
    EXPECT_EQ(state.status, u32(ATN_STATUS_OPEN));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(page, ATN_VIEW_MODES)));
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(FrFrameGetChild(page, ATN_VIEW_PARTIES), ATN_PLIST_VIEW));
    const FrHandle all = CtlFrameListGetItem(list, ATN_CATEGORY_ALL);
    ASSERT_TRUE(all);
    // The category itself must exist while its entries are hidden, which shows that the collapsed
    // flag set above reached the view.
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(all, ATN_CAT_ENTRIES)));
    EXPECT_GT(CountOtherThan(shot, 0), 30000u) << "the window is missing";
    CompareGolden(shot, "tournament_view", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace AtnMainGlTest
