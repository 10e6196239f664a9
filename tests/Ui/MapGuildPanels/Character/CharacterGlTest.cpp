// The character panels drawn on the OpenGL device (headless) with the demo
// data's art and forms: the attribute list of a fixture character with one
// boosted and one weakened attribute, the feat board with four rows and a
// row's tooltip, and the credits dialog on chapter 2, against
// tests/Ui/MapGuildPanels/golden. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Profile.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/MapGuildPanels/Character/AttribList.h"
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

}  // namespace
}  // namespace charactergltest
