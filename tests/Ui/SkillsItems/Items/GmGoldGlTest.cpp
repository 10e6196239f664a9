// Gold displays drawn on the OpenGL device (headless) at 1280 x 1024 from
// the demo data's coin sheet: 999, 1000, 123456 in plain mode with its label
// and a price the (absent) money cannot pay, against the stored picture
// golden/gold.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>


#include "Ui/SkillsItems/Items/GmGold.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Items/ItemsStrings.h"

namespace GmGoldGlTest {
namespace {

using namespace uigltest;

class GoldGl : public GameGlKit {
protected:
    // The item windows' own strings as language row 0.
    void RegisterStrings() override { itemskit::RegisterItemsStrings(m_archive, 0); }
};

TEST_F(GoldGl, AmountsPlainModeAndAnUnpaidPriceMatchTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const struct {
        u32 style;
        u32 amount;
    } rows[] = {
        {GM_GOLD_LEFT, 999},
        {GM_GOLD_LEFT, 1000},
        {GM_GOLD_LEFT | GM_GOLD_PLAIN, 123456},
        {GM_GOLD_LEFT | GM_GOLD_PRICE, 1500},
        {0, 25000},
    };
    u32 k = 0;
    for (const auto& r : rows) {
        const FrHandle d = FrFrameCreate(view, r.style, 10 + k, GmGoldProc, 0, nullptr);
        ASSERT_TRUE(d);
        FrFrameSetRect(d, {60, 900.0f - 60 * k}, {400, 32});
        FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, r.amount, 0);
        ++k;
    }
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 6u * 26 * 26) << "the coins are missing";
    CompareGolden(shot, "gold", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmGoldGlTest
