// A row of item icons (empty, an item, dimmed, marks A and B, key 1,
// quantities 7, 10 and 250, the placeholder) and a pair tooltip drawn on the
// OpenGL device (headless) at 1280 x 1024 from the demo art, each against its
// stored picture in golden/. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Items/ItemsStrings.h"

namespace GmItemArtGlTest {
namespace {

using namespace uigltest;

constexpr u32 kSword = 1, kSalve = 2;

// Two items: a sword and a stack of salves, their pictures plain colours,
// their files all held.
const GmItemArtOps& ArtOps() {
    static const GmItemArtOps ops = [] {
        GmItemArtOps o = GmItemArtDefaults();
        o.itemTexts = [](u32 item, u32, u32, u32, const TextWord** title, const TextWord** description) {
            *title = TextEncodeId(item == kSword ? 900 : 901);
            *description = TextEncodeId(item == kSword ? 902 : 903);
        };
        o.itemQuantity = [](u32 item) { return item == kSalve ? 25u : 1u; };
        o.itemOwnerInventory = [](u32) { return 0u; };
        o.iconPicture = [](u32, u32 item, u32) {
            return FrGr().buildColorTexture(item == kSword ? 0xFF4A78B0 : 0xFFB04A5A, 0);
        };
        o.iconFile = [](u32, u32 item, u32* file, u32* flags) {
            *file = 5000 + item;
            *flags = 0;
        };
        o.fileHeld = [](u32) { return 1u; };
        return o;
    }();
    return ops;
}

class ItemArtGl : public GameGlKit {
protected:
    void AfterDevice() override { GmItemArtInstall(&ArtOps()); }
    void BeforeDeviceClose() override { GmItemArtInstall(nullptr); }
    void RegisterStrings() override { itemskit::RegisterItemsStrings(m_archive, 0); }

    std::vector<u32> Shoot(FrHandle view) {
        for (int i = 0; i < 20; ++i) {
            Frame(0.05f);
            PumpText();
        }
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        return shot;
    }
};

TEST_F(ItemArtGl, IconRowMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const struct {
        u32 style, item, key;
        i32 quantity;
    } icons[] = {
        {0, 0, 0, -1},
        {0, kSword, 0, -1},
        {GM_ITEM_IMAGE_DIMMED, kSword, 0, -1},
        {GM_ITEM_IMAGE_MARK_A, kSword, 0, -1},
        {GM_ITEM_IMAGE_MARK_B, kSword, 0, -1},
        {0, kSword, 0x31, -1},
        {GM_ITEM_IMAGE_QUANTITY, kSalve, 0, 7},
        {GM_ITEM_IMAGE_QUANTITY, kSalve, 0, 10},
        {GM_ITEM_IMAGE_QUANTITY, kSalve, 0, 250},
        {GM_ITEM_IMAGE_PLACEHOLDER, kSword, 0, -1},
    };
    // 57.6 units tall draws the art at one texel a pixel.
    constexpr float kSide = 57.6f;
    float x = 140;
    for (const auto& i : icons) {
        const GmCtlItemImageParams p{i.style, 0, i.item, GM_ITEM_KIND_INVENTORY};
        const FrHandle icon = FrFrameCreate(view, 0, 0, GmCtlItemImageProc, FrParam(&p), nullptr);
        ASSERT_TRUE(FrFrameIsValid(icon));
        FrFrameSetRect(icon, {x, 480}, {kSide, kSide});
        FrFrameSend(icon, GM_ITEM_IMAGE_MSG_KEY, i.key, 0);
        FrFrameSend(icon, GM_ITEM_IMAGE_MSG_OVERRIDE, FrParam(u32(i.quantity)), 0);
        x += 100;
    }
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the icons are missing";
    CompareGolden(shot, "item_icons", "tests/Ui/SkillsItems/golden");
}

TEST_F(ItemArtGl, PairTooltipMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const GmTipItemPairBlock pair{kSword, kSalve, GM_TIP_ITEM_FLAGS};
    const FrHandle tip = FrFrameCreate(view, 0, 2, GmTipItemPairProc, FrParam(&pair), nullptr);
    ASSERT_TRUE(FrFrameIsValid(tip));
    for (int i = 0; i < 20; ++i) {
        Frame(0.05f);
        PumpText();
    }
    FrSize wanted{};
    FrFrameMeasure(&wanted, tip, FrSize{1000, 1000});
    EXPECT_LE(wanted.width, GM_TIP_ITEM_MAX_WIDTH + 40);
    FrFrameSetRect(tip, {640 - wanted.width / 2, 512 - wanted.height / 2}, wanted);
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the tooltip is missing";
    CompareGolden(shot, "item_tooltip_pair", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmItemArtGlTest
