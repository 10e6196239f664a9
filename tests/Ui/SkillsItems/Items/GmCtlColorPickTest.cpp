#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Items/DollOracle.h"

namespace colorpicktest {
namespace {

using namespace ctltest;

std::vector<ColorAdjust> g_adjusts;

class ColorPick : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_adjusts.clear();
        GmColorPickSetAdjust([](HGrTexture, const ColorAdjust& a) { g_adjusts.push_back(a); });
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        GmColorPickSetAdjust(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Make(const GmColorPickParams& p, FrRect r) {
        return Control(parent, GmCtlColorPickProc, 0, FrParam(&p), "pick", r);
    }
    static void Tick(float seconds, int times) {
        for (int i = 0; i < times; ++i) {
            const FrTickRecord t{seconds, seconds};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
        }
    }
    static FrRect RectOf(FrHandle f) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(f, &at, &size, nullptr, nullptr);
        return FrRect{at.x, at.y, at.x + size.width, at.y + size.height};
    }
    FrHandle parent = 0;
};

const u32 kNine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// Swatches lie where the oracle puts them: rows from the top down, left to
// right, square cells as large as the width per row and the height allow.
TEST_F(ColorPick, LayoutFollowsTheOracle) {
    const struct {
        float w, h;
        u32 rows;
        float side;
    } cases[] = {{270, 40, 1, 30}, {120, 120, 3, 40}, {100, 300, 2, 20}};
    for (const auto& c : cases) {
        const GmColorPickParams p{kNine, 1, 0, 9, c.rows, -1};
        const FrHandle pick = Make(p, {0, 0, c.w, c.h});
        Paint();
        std::ostringstream q;
        for (u32 i = 0; i < 9; ++i)
            q << "layout " << c.w << " " << c.h << " 9 " << c.rows << " " << i << "\n";
        const std::vector<std::string> lines = DollOracle(q.str());
        ASSERT_EQ(lines.size(), 9u);
        for (u32 i = 0; i < 9; ++i) {
            std::istringstream in(lines[i]);
            float x = 0, y = 0, side = 0;
            in >> x >> y >> side;
            EXPECT_FLOAT_EQ(side, c.side);
            const FrRect r = RectOf(FrFrameGetChild(pick, i));
            EXPECT_FLOAT_EQ(r.left, x) << c.w << " " << i;
            EXPECT_FLOAT_EQ(r.bottom, y) << c.w << " " << i;
            EXPECT_FLOAT_EQ(r.right - r.left, side);
            EXPECT_FLOAT_EQ(r.top - r.bottom, side);
        }
        FrFrameDestroy(pick);
    }
    FrRect none{};
    EXPECT_FALSE(GmColorPickLayout(0, 40, 9, 1, 0, &none));
    EXPECT_FALSE(GmColorPickLayout(100, -1, 9, 1, 0, &none));
}

// Message 65 tells the parent exactly what a click does, and both check
// the swatch; message 66 shows a selection without telling anyone.
TEST_F(ColorPick, MessageClickNotifiesAsAClick) {
    const GmColorPickParams p{kNine, 1, 0, 9, 1, 2};
    const FrHandle pick = Make(p, {0, 0, 270, 40});
    Paint();
    EXPECT_TRUE(CtlBtnIsChecked(FrFrameGetChild(pick, 2)));
    TakeNotes();
    Click(30 * 4 + 15, 25);
    const Log clicked = TakeNotes();
    EXPECT_EQ(clicked, (Log{"pick6=4"}));
    EXPECT_EQ(FrFrameSend(pick, GM_COLOR_PICK_MSG_GET, 0, 0), 4u);
    FrFrameSend(pick, GM_COLOR_PICK_MSG_CLICK, 7, 0);
    EXPECT_EQ(TakeNotes(), (Log{"pick6=7"}));
    i32 out = -1;
    EXPECT_EQ(FrFrameSend(pick, GM_COLOR_PICK_MSG_GET, FrParam(&out), 0), 7u);
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(CtlBtnIsChecked(FrFrameGetChild(pick, 7)));
    EXPECT_FALSE(CtlBtnIsChecked(FrFrameGetChild(pick, 4)));
    const GmColorPickColours shown{kNine, 1};
    FrFrameSend(pick, GM_COLOR_PICK_MSG_COLOURS, FrParam(&shown), 0);
    EXPECT_TRUE(TakeNotes().empty());
    EXPECT_TRUE(CtlBtnIsChecked(FrFrameGetChild(pick, 1)));
    EXPECT_FALSE(CtlBtnIsChecked(FrFrameGetChild(pick, 7)));
    EXPECT_EQ(FrFrameSend(pick, GM_COLOR_PICK_MSG_GET, 0, 0), 1u);
}

// A hovered swatch grows to full size in about a tenth of a second and
// shrinks back to 85 percent when the pointer leaves.
TEST_F(ColorPick, HoveredSwatchGrowsAndShrinksBack) {
    const GmColorPickParams p{kNine, 1, 0, 9, 1, -1};
    const FrHandle pick = Make(p, {0, 0, 270, 40});
    Paint();
    const FrHandle s3 = FrFrameGetChild(pick, 3);
    EXPECT_FLOAT_EQ(GmColorSwatchScale(s3), GM_COLOR_SWATCH_REST);
    Move(30 * 3 + 15, 25);
    Tick(0.01f, 10);
    EXPECT_GT(GmColorSwatchScale(s3), 0.95f);
    Tick(0.01f, 20);
    EXPECT_NEAR(GmColorSwatchScale(s3), 1.0f, 1e-3);
    EXPECT_NEAR(GmColorSwatchScale(FrFrameGetChild(pick, 4)), GM_COLOR_SWATCH_REST, 1e-6);
    EXPECT_EQ(FrHandleToRecord(s3)->relation.sortKey, 1);
    Move(1000, 1000);
    Tick(0.01f, 30);
    EXPECT_NEAR(GmColorSwatchScale(s3), GM_COLOR_SWATCH_REST, 1e-3);
    EXPECT_EQ(FrHandleToRecord(s3)->relation.sortKey, 0);
}

// With the first-swatch-bare flag swatch 0 draws only its border; the
// others their border and their tinted shape.
TEST_F(ColorPick, BareFirstSwatchShowsOnlyItsBorder) {
    for (const u32 bare : {1u, 0u}) {
        const GmColorPickParams p{kNine, 1, bare, 9, 1, -1};
        const FrHandle pick = Make(p, {0, 0, 270, 40});
        Paint();
        EXPECT_EQ(Models(FrFrameGetChild(pick, 0), 1).size(), 1u) << bare;
        EXPECT_EQ(Models(FrFrameGetChild(pick, 0), 0).size(), bare ? 0u : 1u);
        EXPECT_EQ(Models(FrFrameGetChild(pick, 1), 0).size(), 1u);
        FrFrameDestroy(pick);
    }
}

// Each swatch takes its colour's record: in palette mode the colour table's
// row of the packed hue x 16 + brightness (the cape palette's 16 hues at
// brightness 8 must all differ), otherwise the item colour's with the dye
// flag, where a value of one dye nibble stands for that dye.
TEST_F(ColorPick, ColourRecordsPerMode) {
    auto packed = [](u32 v) {
        ColorAdjust a{};
        ConstColorFromPacked(v, &a);
        return a;
    };
    auto dye = [](u32 v) {
        ColorAdjust a{};
        ConstDyeToAdjust(ConstItemDyeGet(v, 0), &a);
        return a;
    };
    std::vector<u32> palette;
    for (u32 h = 0; h < 16; ++h)
        palette.push_back(ConstColorPack(h, 8));
    palette.push_back(ConstColorPack(3, 0));
    palette.push_back(ConstColorPack(15, 15));
    const struct {
        u32 mode;
        std::vector<u32> values;
        ColorAdjust (*want)(u32);
    } kCases[] = {
        {1, palette, +packed},
        {0, {2, 5, 9, 13}, +dye},
    };
    for (const auto& c : kCases) {
        g_adjusts.clear();
        const GmColorPickParams p{c.values.data(), c.mode, 0, u32(c.values.size()), 1, -1};
        FrFrameDestroy(Make(p, {0, 0, 360, 20}));
        ASSERT_EQ(g_adjusts.size(), c.values.size()) << c.mode;
        for (size_t i = 0; i < c.values.size(); ++i) {
            const ColorAdjust w = c.want(c.values[i]), &got = g_adjusts[i];
            const std::string where = "mode " + std::to_string(c.mode) + " value " + std::to_string(c.values[i]);
            EXPECT_NEAR(got.brightness, w.brightness, 1e-5) << where;
            EXPECT_NEAR(got.contrast, w.contrast, 1e-5) << where;
            EXPECT_NEAR(got.hue, w.hue, 1e-5) << where;
            EXPECT_NEAR(got.saturation, w.saturation, 1e-5) << where;
            EXPECT_NEAR(got.lightness, w.lightness, 1e-5) << where;
        }
    }
    // The palette's hues at one brightness are told apart.
    for (u32 a = 0; a < 16; ++a)
        for (u32 b = a + 1; b < 16; ++b) {
            const ColorAdjust x = packed(palette[a]), y = packed(palette[b]);
            EXPECT_TRUE(x.brightness != y.brightness || x.contrast != y.contrast || x.hue != y.hue ||
                        x.saturation != y.saturation || x.lightness != y.lightness)
                << "hues " << a << " and " << b;
        }
}

}  // namespace
}  // namespace colorpicktest
