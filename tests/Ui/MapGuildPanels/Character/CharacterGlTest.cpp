// The character panels drawn on the OpenGL device (headless) with the demo
// data's art and forms: the attribute list of a fixture character with one
// boosted and one weakened attribute, the feat board with four rows and a
// row's tooltip, the credits dialog on chapter 2 and the character sheet
// window of a fixture character on its faction and title pages, against
// tests/Ui/MapGuildPanels/golden. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <algorithm>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Profile.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"
#include "Ui/MapGuildPanels/Character/AttribList.h"
#include "Ui/MapGuildPanels/Character/AttribTournament.h"
#include "Ui/MapGuildPanels/Character/Credits.h"
#include "Ui/MapGuildPanels/Character/FeatBoard.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/MapGuildPanels/Character/CharacterStrings.h"

namespace charactergltest {
namespace {

using namespace uigltest;

constexpr u32 kFormFile = 96337, kAgent = 7;

// Strength boosted above its base, Grit weakened below, Cunning as bought.
const ChCliAttribEntry kEntries[3] = {
    {0, 8, 11, 8, 9},
    {1, 6, 4, 6, 7},
    {2, 3, 3, 3, 4},
};
const AttribReaders kAttribFakes = {
    [](u32 agent, u32 attribute) -> const ChCliAttribEntry* {
        return agent == kAgent && attribute < 3 ? &kEntries[attribute] : nullptr;
    },
    [](u32) { return 8u; },
    [](u32 agent, u32* cursor) -> const ChCliAttribEntry* {
        return agent == kAgent && *cursor < 3 ? &kEntries[(*cursor)++] : nullptr;
    },
    [](u32, u32) { return 1u; },
    [](u32, u32) { return 1u; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
};

const char16_t* const kMembers[3] = {u"Ann", u"Bo", u"Cyd"};
MsCliFeatDetail g_rows[4];
const FeatReaders kFeatFakes = {
    [](u32, u32) {},
    [](u32 feat, u32 page, u32 index) -> const MsCliFeatDetail* {
        return feat == 4 && page == 0 && index < 4 ? &g_rows[index] : nullptr;
    },
    [](u32) { return 0u; },
    [](u32) -> const TextWord* { return nullptr; },
    [] { return 877u; },
};

const ConstKeyedRecord kCredits[2] = {
    {2, {70000, 70001, 70002, 70003}},
    {2, {70000, CREDITS_NO_TEXT, CREDITS_NO_TEXT, 70004}},
};
const CreditsReaders kCreditsFakes = {
    [](u32 chapter, u32* cursor) -> const ConstKeyedRecord* {
        return chapter == 2 && *cursor < 2 ? &kCredits[(*cursor)++] : nullptr;
    },
    [] { return 0u; },
};


// The fixture character of the sheet: level progress a sixth of the way,
// every faction shown (a map of world 2), three title tracks: one with its
// box checked, one at its top rank and one below its first shown rank.
u32 SheetProgress(u32 counter) {
    switch (counter) {
    case 0: return 1500;
    case 1: return 1200;   // faction 0
    case 3: return 4000;   // faction 1
    case 11: return 9500;  // faction 2
    case 5: return 250;    // faction 3
    default: return 0;
    }
}
bool SheetTitle(u32 title, u32 words[8]) {
    static const u32 kTracks[3][8] = {
        {0, 150, 2, 100, 3, 300, 0, 1},
        {0, 900, 3, 800, 3, 0xFFFFFFFFu, 0, 0},
        {2, 20, 1, 0, 2, 50, 0, 2},
    };
    if (title < 10 || title > 12)
        return false;
    for (u32 i = 0; i < 8; ++i)
        words[i] = kTracks[title - 10][i];
    return true;
}
u32 DollStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);  // the doll's model has a test of its own
}
// The sheet's own pages over fixed values.
const AttribSheetReaders* SheetFakes() {
    static AttribSheetReaders r;
    r = *AttribSheetDefaultReaders();
    r.ownAgent = [] { return kAgent; };
    r.ownName = []() -> const char16_t* { return u"Aria"; };
    r.primary = [](u32) { return 1u; };
    r.secondary = [](u32) { return 2u; };
    r.progress = SheetProgress;
    r.levelRange = [](u32, u64* start, u64* next) {
        *start = 1400;
        *next = 2000;
    };
    r.factionMax = [](u32 faction) { return faction == 2 ? 10000u : 5000u; };
    r.mapWorld = [] { return 2u; };
    r.nextTitle = [](u32* cursor) {
        const u32 title = std::max(*cursor, 10u);
        if (title > 12)
            return 0xFFFFFFFFu;
        *cursor = title + 1;
        return title;
    };
    r.titleWords = SheetTitle;
    r.titleRank = [](u32 rank) { return AttribRankInfo{rank >= 1 && rank <= 3 ? 1u : 0u, 0, rank * 10}; };
    r.rankName = [](u32 rank) -> const TextWord* {
        return rank >= 1 && rank <= 3 ? TextEncodeId(40000 + rank) : nullptr;
    };
    r.ownPlayer = [] { return 3u; };
    r.displayedTitle = [] { return 2u; };  // rank 2
    r.showTitle = [](u32) {};
    r.hideTitle = [] {};
    r.tournamentHead = []() -> const char16_t* { return nullptr; };
    r.tournamentEntryProc = AttribTournamentEntryStandIn;
    r.dollProc = DollStandIn;
    r.titleName = r.titleTip = r.rankTitle = [](u32) -> const TextWord* { return nullptr; };
    return &r;
}
const GmClientHooks kSheetClient = {
    [](u32, u32 attribute) { return GmCharAttribute{attribute, 0, 0, 0, 0}; },
    [](u32) { return 0u; },
    [](u32 counter) { return i32(SheetProgress(counter)); },
    [] { return 0u; },
    [] { return 0u; },
};

class CharacterGl : public GameGlKit {
protected:
    void AfterDevice() override {
        // The dialog skin keeps its place in the preferences.
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32, const void*, u32) {};
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        // The demo data's forms, as the form loader reads them.
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kFormFile, name);
        const std::string& bytes = DemoArt()[name];
        const std::u16string text = u"\xFEFF" + std::u16string(bytes.begin(), bytes.end());
        const HProfile profile = ProfileCreate();
        ProfileParse(profile, text.data(), u32(text.size()));
        FrFormLoadProfile(profile);
        ProfileClose(profile);
    }
    void BeforeDeviceClose() override {
        PrSetNeighbours(nullptr);
        PrTestReset();
    }
    void RegisterStrings() override { chartest::RegisterCharacterStrings(m_archive, 0); }

    std::vector<u32> Shoot(FrHandle view) {
        Frame(0.05f);
        PumpText();
        for (int i = 0; i < 20; ++i) {
            TextCacheUpdate(32);
            Frame(0.05f);
        }
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        return shot;
    }
};

TEST_F(CharacterGl, AttributeListMatchesTheStoredPicture) {
    AttribSetReaders(&kAttribFakes);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle list = FrFrameCreate(view, 0x300, 0, AttribListProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(list));
    FrFrameSetRect(list, {490, 400}, {300, 140});
    FrFrameSend(list, ATTRIB_LIST_MSG_AGENT, kAgent, 0);
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the list is missing";
    CompareGolden(shot, "attribute_list", "tests/Ui/MapGuildPanels/golden");
    AttribSetReaders(nullptr);
}

TEST_F(CharacterGl, FeatBoardMatchesTheStoredPicture) {
    const u32 scores[4] = {1200, 950, 700, 420};
    for (u32 i = 0; i < 4; ++i) {
        g_rows[i] = MsCliFeatDetail{};
        g_rows[i].category = 4;
        g_rows[i].kind = 1;
        g_rows[i].index = i;
        g_rows[i].value = scores[i];
        g_rows[i].text = kMembers[i % 3];
        g_rows[i].count = 3;
        for (u32 k = 0; k < 3; ++k)
            g_rows[i].strings[k] = kMembers[k];
    }
    FeatSetReaders(&kFeatFakes);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle board = FrFrameCreate(view, 0x20, 29, FeatBoardProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(board));
    FrFrameSetRect(board, {300, 250}, {420, 420});
    const u32 offer[2] = {0, 4}, data[2] = {4, 0};
    FrFrameSend(board, FEAT_EVENT_OFFER, FrParam(offer), 0);
    FrMsgBroadcast(FEAT_EVENT_DATA, FrParam(data), 0);
    // The second row's tooltip, where the tooltip window would put it.
    const FeatTipBlock block{4, 0, 1};
    const FrHandle tip = FrFrameCreate(view, 0, 2, FeatDetailProc, FrParam(&block), nullptr);
    ASSERT_TRUE(FrFrameIsValid(tip));
    FrSize size{0, 0};
    FrFrameMeasure(&size, tip, {400, 400});
    FrFrameSetRect(tip, {740, 450}, size);
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the board is missing";
    CompareGolden(shot, "feat_board", "tests/Ui/MapGuildPanels/golden");
    FeatSetReaders(nullptr);
}

TEST_F(CharacterGl, CreditsDialogOnChapterTwoMatchesTheStoredPicture) {
    CreditsSetReaders(&kCreditsFakes);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // As the game view makes it: the dialog skin pushed, then chapter 2.
    const FrHandle dialog = FrFrameCreate(view, 0x420, 3, CreditsListProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(dialog));
    FrFramePushProc(dialog, UiCtlDlgProc, 89);
    FrFrameSetRect(dialog, {490, 234}, {300, 300});
    FrFrameSend(dialog, CREDITS_MSG_CHAPTER, 2, 0);
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 1000u) << "the dialog is missing";
    CompareGolden(shot, "credits", "tests/Ui/MapGuildPanels/golden");
    CreditsSetReaders(nullptr);
}

// The sheet as the game view opens it: the dialog skin pushed, the title,
// then the page `page`.
class CharacterSheetGl : public CharacterGl {
public:
    std::vector<u32> ShootSheet(u32 page) {
        AttribSheetSetReaders(SheetFakes());
        GmClientInstall(&kSheetClient);
        AttribResetLastPage();
        const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        const FrHandle sheet = FrFrameCreate(view, 0x20, 25, AttribFrameProc, 0, u"Attributes");
        EXPECT_TRUE(FrFrameIsValid(sheet));
        if (!FrFrameIsValid(sheet))
            return {};
        FrFramePushProc(sheet, UiCtlDlgProc, 0x59);
        FrFrameSetTitle(sheet, TextEncodeId(706));
        FrFrameSetRect(sheet, {440, 162}, {400, 500});
        FrFrameSend(FrFrameGetChild(sheet, ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_SELECT, page, 0);
        std::vector<u32> shot = Shoot(view);
        AttribSheetSetReaders(nullptr);
        GmClientInstall(nullptr);
        AttribResetLastPage();
        return shot;
    }
};

TEST_F(CharacterSheetGl, FactionPageMatchesTheStoredPicture) {
    const std::vector<u32> shot = ShootSheet(ATTRIB_PAGE_FACTIONS);
    EXPECT_GT(CountOtherThan(shot, 0), 4000u) << "the window is missing";
    CompareGolden(shot, "attributes_factions", "tests/Ui/MapGuildPanels/golden");
}

TEST_F(CharacterSheetGl, TitlePageMatchesTheStoredPicture) {
    const std::vector<u32> shot = ShootSheet(ATTRIB_PAGE_TITLES);
    EXPECT_GT(CountOtherThan(shot, 0), 4000u) << "the window is missing";
    CompareGolden(shot, "attributes_titles", "tests/Ui/MapGuildPanels/golden");
}

}  // namespace
}  // namespace charactergltest
