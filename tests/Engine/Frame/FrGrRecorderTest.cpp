// The recording back end itself: what later frame and control tests rely on.
#include <vector>

#include "tests/Engine/Frame/FrGrTestKit.h"

using namespace frtest;

namespace {

class FrGrRecorderTest : public GraphicsTest {};

// Nested transforms must compose from the inside out, and each pop must restore exactly the state
// before its push. The quad's corner (0, 0) is shifted to (5, 5), then scaled and offset to (5 * 2
// + 10, 5 * 3 + 20) = (20, 35); corner (1, 1) ends at (22, 38).
TEST_F(FrGrRecorderTest, TransformStacksPushPopAndCompose) {
    const FrGraphicsOps& gr = FrGr();
    HGrMaterial mat = gr.buildColorMaterial(0xFF0000FFu, 992);
    float scale[3] = {2, 3, 1}, offset[3] = {10, 20, 0}, shift[3] = {5, 5, 0};
    gr.transPush(2);
    gr.transScaleOffset(2, scale, offset);
    gr.transPush(2);
    gr.transTranslate(2, shift);  // applied before the scale
    HGrModel inner = FrModelQuad({0, 0, 1, 1}, {0, 0}, {1, 1}, mat);
    gr.transPop(2, 1);
    // The shift is gone but the scale still holds, so the unit quad covers 10..12 by 20..23.
    HGrModel outer = FrModelQuad({0, 0, 1, 1}, {0, 0}, {1, 1}, mat);
    gr.transPop(2, 1);
    HGrModel plain = FrModelQuad({0, 0, 1, 1}, {0, 0}, {1, 1}, mat);
    EXPECT_EQ(RowOf(inner), "frme 6 [20 35 22 38] uv(0 1)-(1 0) #FF0000FF");
    EXPECT_EQ(RowOf(outer), "frme 6 [10 20 12 23] uv(0 1)-(1 0) #FF0000FF");
    EXPECT_EQ(RowOf(plain), "frme 6 [0 0 1 1] uv(0 1)-(1 0) #FF0000FF");
    // The fixture's TearDown expects no live objects, so each test closes every handle it made.
    for (HandleRecord* h : {mat, inner, outer, plain})
        HandleClose(h);
}

TEST_F(FrGrRecorderTest, FontsFitByFixedAdvance) {
    const FrGraphicsOps& gr = FrGr();
    FrGrMetrics metrics{7, 12};
    HGrFont font = gr.fontCreate(0, &metrics);
    FrGrMetrics got{};
    gr.fontGetMetrics(&got, font);
    EXPECT_EQ(got.lineHeight, 12.0f);
    struct Case {
        // With an advance of 7, six units need exactly 42: a width of 100 takes them all, while
        // 41.9 takes five. The line break stops the third case after two units, and a width of 6
        // is too narrow for even one.
        const char16_t* text;
        float width;
        u32 count;
        float used;
    } cases[] = {
        {u"abcdef", 100, 6, 42}, {u"abcdef", 41.9f, 5, 35}, {u"ab\ncd", 100, 2, 14}, {u"abc", 6, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting values that no case expects, so an output left unwritten fails the test.
        u32 n = 99;
        float w = -1;
        gr.fontFitText(font, c.text, 6, c.width, 12, 0, &n, &w);
        EXPECT_EQ(n, c.count) << c.width;
        EXPECT_EQ(w, c.used) << c.width;
    }
    FrPoint at{10, 20};
    HGrModel text = gr.fontBuildModel(font, u"abc", 3, 12, &at, nullptr, 0xFF112233u, 0);
    // Untagged, layer 0, three advances wide and one line high.
    EXPECT_EQ(RowOf(text), " 0 [10 20 31 32] uv(0 1)-(1 0) #FF112233");
    HandleClose(text);
    HandleClose(font);
}

TEST_F(FrGrRecorderTest, DeviceBanksCursorCapsAndCapture) {
    const FrGraphicsOps& gr = FrGr();
    // Bank 2 is active after a reset, so the value in bank 0 shows up only once that bank is
    // selected.
    gr.deviceSetSetting(nullptr, 0, 10, 1024);
    gr.deviceSetSetting(nullptr, 2, 10, 800);
    EXPECT_EQ(gr.deviceGetBank(nullptr), 2u);
    EXPECT_EQ(gr.deviceGetSetting(nullptr, 10), 800u);
    gr.deviceSelectBank(nullptr, 0);
    EXPECT_EQ(gr.deviceGetSetting(nullptr, 10), 1024u);
    EXPECT_EQ(gr.deviceGetBankSetting(nullptr, 2, 10), 800u);

    EXPECT_EQ(gr.adapterCaps() & FR_GR_CAP_HW_CURSOR, 0u);
    Rec().hardwareCursor = true;
    EXPECT_EQ(gr.adapterCaps() & FR_GR_CAP_HW_CURSOR, FR_GR_CAP_HW_CURSOR);

    HGrTexture arrow = gr.textureOpenFile(u"arrow.tex", 0);
    gr.deviceSetCursor(nullptr, arrow, 3, 4);
    gr.deviceSetCursor(nullptr, nullptr, 0, 0);
    gr.deviceClear(nullptr, 2, 0);
    gr.devicePresent(nullptr);
    EXPECT_EQ(TakeRecLog(), (std::vector<std::string>{"cursor arrow.tex 3,4", "cursor none 0,0",
                                                      "clear 2 00000000", "present"}));
    HandleClose(arrow);

    std::vector<u32> pixels(4 * 2);
    ASSERT_TRUE(gr.deviceCapture(nullptr, 4, 2, pixels.data()));
    EXPECT_EQ(pixels[0], 0xFF000000u);
    EXPECT_EQ(pixels[4 + 3], 0xFF030102u);  // x 3, y 1
}

}  // namespace
