// The card object: the shared body mesh's format, corner groups, extents
// and telling rows; the glow image against the Python formula; the shared
// body's life; caption colours and the vertical caption layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrModel.h"
#include "Ui/Pregame/UiCard.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiState.h"
#include "tests/Ui/Pregame/UiCardKit.h"
#include "tests/Ui/Pregame/UiStateKit.h"
#include "tests/TestPyRun.h"

namespace UiCardTest {
namespace {

using namespace cardtest;

// Vertices are sorted into four groups by their matrix number, and each group's count and bounds
// are compared with the table. The counts 49 + 49 + 43 + 43 need UI_CARD_BODY_VERTICES to be 184,
// so a vertex moved to another corner changes two counts at once.
TEST(UiCardBody, MeshHasTheFormatGroupsAndTellingRows) {
    const UiCardVertex* v = UiCardBodyVertices();
    const u16* idx = UiCardBodyIndices();
    struct Group {
        u32 count;
        float x0, x1, y0, y1;
    };
    // Top-left, top-right, bottom-left, bottom-right.
    const Group want[4] = {{49, -0.1946f, -0.0913f, 0.0912f, 0.1942f},
                           {49, 0.0913f, 0.1946f, 0.0912f, 0.1941f},
                           {43, -0.1946f, -0.0913f, -0.1933f, -0.0913f},
                           {43, 0.0912f, 0.1946f, -0.1933f, -0.0913f}};
    Group got[4] = {};
    for (Group& g : got) {
        // The bounds start inside out, so the first vertex of a group replaces all four. A group
        // without vertices keeps 1e9 and fails the comparison.
        g.x0 = g.y0 = 1e9f;
        g.x1 = g.y1 = -1e9f;
    }
    float z0 = 1e9f, z1 = -1e9f, uv0 = 1e9f, uv1 = -1e9f;
    for (u32 i = 0; i < UI_CARD_BODY_VERTICES; ++i) {
        // This has to stop the test, because the number is used as an index into the four groups
        // on the next line.
        ASSERT_LT(v[i].matrix, 4u) << i;
        Group& g = got[v[i].matrix];
        ++g.count;
        g.x0 = std::min(g.x0, v[i].x);
        g.x1 = std::max(g.x1, v[i].x);
        g.y0 = std::min(g.y0, v[i].y);
        g.y1 = std::max(g.y1, v[i].y);
        z0 = std::min(z0, v[i].z);
        z1 = std::max(z1, v[i].z);
        // One pair of bounds serves u and v together, as both must stay clear of the texture's
        // edges by the same margin.
        uv0 = std::min({uv0, v[i].u, v[i].v});
        uv1 = std::max({uv1, v[i].u, v[i].v});
        EXPECT_GE(std::sqrt(v[i].nx * v[i].nx + v[i].ny * v[i].ny + v[i].nz * v[i].nz), 0.999f) << i;
    }
    for (u32 k = 0; k < 4; ++k) {
        // The wanted extents have four decimals, so a tolerance of 5e-5 accepts just what rounds
        // to them.
        EXPECT_EQ(got[k].count, want[k].count) << k;
        EXPECT_NEAR(got[k].x0, want[k].x0, 5e-5f) << k;
        EXPECT_NEAR(got[k].x1, want[k].x1, 5e-5f) << k;
        EXPECT_NEAR(got[k].y0, want[k].y0, 5e-5f) << k;
        EXPECT_NEAR(got[k].y1, want[k].y1, 5e-5f) << k;
    }
    EXPECT_NEAR(z0, -0.0191f, 5e-5f);
    EXPECT_NEAR(z1, 0.0159f, 5e-5f);
    EXPECT_GE(uv0, 0.0005f);
    EXPECT_LE(uv1, 0.9995f);

    struct Row {
        u32 index;
        UiCardVertex v;
    };
    const Row rows[] = {
        {0, {0.0912f, -0.1933f, -0.0002f, 3, 0.0f, 0.2863f, -0.9581f, 0.6876f, 0.1030f}},
        {1, {-0.0913f, -0.1933f, -0.0002f, 2, 0.0f, 0.2863f, -0.9581f, 0.3123f, 0.1030f}},
        {3, {-0.1870f, -0.1225f, -0.0002f, 2, -0.9813f, 0.1147f, 0.1546f, 0.1119f, 0.2483f}},
    };
    for (const Row& r : rows) {
        const UiCardVertex& a = v[r.index];
        // The matrix number is an integer and is compared apart from the eight floats. Row 0 has
        // matrix 3 with x = 0.0912 and y = -0.1933, which agrees with the bottom right group
        // above.
        const float have[] = {a.x, a.y, a.z, a.nx, a.ny, a.nz, a.u, a.v};
        const float need[] = {r.v.x, r.v.y, r.v.z, r.v.nx, r.v.ny, r.v.nz, r.v.u, r.v.v};
        for (u32 k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(have[k], need[k]) << "row " << r.index << " field " << k;
        EXPECT_EQ(a.matrix, r.v.matrix);
    }

    // The first three triangles are 8-9-1, 1-0-8 and 1-9-20. The order inside a triangle counts
    // too, since it sets which side faces front.
    const u16 first[9] = {8, 9, 1, 1, 0, 8, 1, 9, 20};
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(idx[i], first[i]) << i;
    std::set<u32> used;
    // The range check gives the size check its meaning: with every index below the vertex count,
    // that many distinct indices can only be all the vertices.
    for (u32 i = 0; i < UI_CARD_BODY_INDICES; ++i) {
        ASSERT_LT(idx[i], UI_CARD_BODY_VERTICES) << i;
        used.insert(idx[i]);
    }
    EXPECT_EQ(used.size(), UI_CARD_BODY_VERTICES);  // no vertex left out
    // Indices are read in threes, so a triangle that names one vertex twice, and so has no area,
    // is reported by its triangle number.
    for (u32 t = 0; t < UI_CARD_BODY_INDICES; t += 3)
        EXPECT_TRUE(idx[t] != idx[t + 1] && idx[t + 1] != idx[t + 2] && idx[t] != idx[t + 2]) << t / 3;
}

TEST(UiCardBody, GlowImageFollowsTheFormulaPixelForPixel) {
    const std::string cmd = std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/card_glow.py'";
    std::string out;
    // The script prints one hexadecimal word per pixel, row by row. Word 33 is therefore row 1,
    // column 1, counting from 0.
    ASSERT_EQ(TestPyCommand(cmd, &out), 0);
    std::istringstream words(out);
    u32 image[32 * 32];
    UiCardGlowImage(image);
    u32 i = 0;
    for (std::string w; words >> w; ++i) {
        // Stops before a 1025th word would read past the image.
        ASSERT_LT(i, 32u * 32u);
        EXPECT_EQ(image[i], u32(std::stoul(w, nullptr, 16))) << "row " << i / 32 << " column " << i % 32;
    }
    // Without this count, a script that prints too little, or nothing, would pass the loop above.
    EXPECT_EQ(i, 32u * 32u);
}

class Card : public CardKit {
protected:
    // The caller owns the returned material and must close it. The texture handle is closed here,
    // so the material is the one thing left for a test to release.
    HGrMaterial Material() {
        u32 pixels[16] = {};
        HGrTexture t = FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, pixels);
        const u32 op = 0, stage = 384;
        HGrMaterial m = FrGr().materialCreate(1, &t, &op, &stage, nullptr, nullptr, 256, 0);
        HandleClose(t);
        return m;
    }
    static constexpr float kRect[4] = {-0.2625f, -0.2625f, 0.2625f, 0.2625f};
    static constexpr float kTexture[4] = {0, 0, 1, 1};
};

TEST_F(Card, SharedBodyIsMadeWithTheFirstCardAndReleasedWithTheLast) {
    HGrMaterial m = Material();
    // The second round shows that releasing the last card resets the shared body fully and that a
    // later card can make it again.
    for (u32 round = 0; round < 2; ++round) {
        EXPECT_EQ(UiCardSharedBody(), nullptr);
        UiCard* a = UiCardCreate(m, kRect, kTexture);
        const HGrModel shared = UiCardSharedBody();
        ASSERT_NE(shared, nullptr);
        UiCard* b = UiCardCreate(m, kRect, kTexture);
        EXPECT_EQ(UiCardSharedBody(), shared);  // one body for all
        EXPECT_NE(a->body, b->body);            // each card its own clone
        EXPECT_EQ(UiCardLiveCount(), 2u);
        // The card that caused the shared body to be made goes first, so the body must depend on
        // the number of live cards and not on its first user.
        UiCardDestroy(a);
        EXPECT_EQ(UiCardSharedBody(), shared);
        UiCardDestroy(b);
        EXPECT_EQ(UiCardLiveCount(), 0u);
        EXPECT_EQ(UiCardSharedBody(), nullptr);
    }
    HandleClose(m);
}

TEST_F(Card, ScaleFollowsTheLookAndTheBorderGlowTravels) {
    HGrMaterial m = Material();
    UiCard* c = UiCardCreate(m, kRect, kTexture);
    struct Case {
        u32 flags;
        float scale;
    };
    // Each look runs 40 steps of 0.05 s, 2 s in all, for the scale to settle. The same card is
    // kept, so the border offset adds up over all three looks.
    for (const Case k : {Case{0, 1.0f}, Case{UI_CARD_HIGHLIGHTED, 1.1f},
                         Case{UI_CARD_HIGHLIGHTED | UI_CARD_SELECTED_LOOK, 1.2f}}) {
        c->flags = k.flags;
        for (u32 i = 0; i < 40; ++i)
            UiCardUpdate(c, 0.05f);
        EXPECT_NEAR(c->scale.current, k.scale, 1e-3f) << k.flags;
    }
    // 120 steps of 0.05 s: three trips round, back to the start.
    EXPECT_LT(std::min(c->borderOffset, 1.0f - c->borderOffset), 1e-3f);
    // From 0, half a second moves the offset by 0.25, so one trip takes 2 s. That is the rate
    // behind the three trips in 6 s above.
    c->borderOffset = 0;
    UiCardUpdate(c, 0.5f);
    EXPECT_NEAR(c->borderOffset, 0.25f, 1e-6f);
    UiCardDestroy(c);
    HandleClose(m);
}

class CardCaption : public CardKit {
protected:
    void SetUp() override {
        CardKit::SetUp();
        statetest::Install();
    }
    // Undoes SetUp in reverse order. The language is reset first because a test may have selected
    // another one, which would otherwise last into the next test.
    void TearDown() override {
        UiLanguageReset();
        statetest::Uninstall();
        CardKit::TearDown();
    }
    // Builds the real card list control under a filling parent and gives it one card, index 0. The
    // parameters are a member because the control receives their address, which must outlive this
    // call.
    FrHandle Make() {
        params = UiCardSelectParams{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        control = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, UiCardSelectProc,
                                reinterpret_cast<FrParam>(&params), nullptr);
        FrRectRelayoutPass();
        u32 pixels[16] = {};
        HGrTexture t = FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, pixels);
        const u32 op = 0, stage = 384;
        HGrMaterial m = FrGr().materialCreate(1, &t, &op, &stage, nullptr, nullptr, 256, 0);
        HandleClose(t);
        UiCardAddRecord add{1, m, {0, 0, 1, 1}};
        FrFrameSend(control, UI_CARD_ADD, reinterpret_cast<FrParam>(&add), 0);
        HandleClose(m);
        return control;
    }
    // Sets the caption of card 0 and then delivers the text-ready message by hand. The characters
    // laid out are therefore those of the argument, whatever text 380 would give.
    void Caption(const char16_t* text, u32 flags) {
        const UiCardCaptionRecord r{0, flags, 0, TextEncodeId(380)};
        FrFrameSend(control, UI_CARD_CAPTION, reinterpret_cast<FrParam>(&r), 0);
        const FrTextReady ready{0, text};
        FrMsgSendTop(FrHandleToRecord(control), FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready), 0);
    }
    UiCardSelectParams params{};
    FrHandle parent = 0, control = 0;
};

TEST_F(CardCaption, DisabledCardsHaveGreyCaptionsAndSwitchingRebuildsThem) {
    Make();
    Caption(u"Role", 0);
    ASSERT_FALSE(L().textColours.empty());
    EXPECT_EQ(L().textColours.back(), 0xFFFFFFFFu);
    // The recorded colours are cleared before each switch, so a non-empty list afterwards proves
    // that the caption was laid out again and not merely kept.
    L().textColours.clear();
    FrFrameSend(control, UI_CARD_DISABLE, 0, 0);
    ASSERT_FALSE(L().textColours.empty());
    EXPECT_EQ(L().textColours.back(), 0xFFA0A0A0u);
    L().textColours.clear();
    FrFrameSend(control, UI_CARD_ENABLE, 0, 0);
    ASSERT_FALSE(L().textColours.empty());
    EXPECT_EQ(L().textColours.back(), 0xFFFFFFFFu);
}

// Each caption model's placed matrix.
std::vector<GrMatrix> Placed(const UiCard* card) {
    std::vector<GrMatrix> out;
    for (u32 i = 0; i < card->captionModels.Count(); ++i)
        out.push_back(*GrModelGetSlotMatrix(GrModelFromHandle(card->captionModels[i]), 0));
    return out;
}

TEST_F(CardCaption, VerticalCaptionsStackInLanguageSevenAndTurnElsewhere) {
    struct Case {
        u32 language;
        bool stacked;
        const char16_t* text;
    };
    // A surrogate pair stays one character.
    for (const Case c : {Case{7, true, u"ABC"}, Case{7, true, u"A\U0001F600B"}, Case{0, false, u"ABC"}}) {
        // The language is selected before the control is made and captioned, so the whole caption
        // is built under it.
        UiLanguageSelect(c.language, UI_LANGUAGE_TEXT);
        Make();
        L().textColours.clear();
        Caption(c.text, 1);
        // One layout per character when stacked, one for the whole text else.
        EXPECT_EQ(L().textColours.size(), c.stacked ? 3u : 1u) << c.language;
        // Flip the card in, then read its models' transforms.
        FrFrameSend(control, UI_CARD_SELECT, 0, 0);
        // Sixty steps of 0.05 s give the flip 3 s to finish, so the matrices read below are at
        // rest.
        for (u32 i = 0; i < 60; ++i) {
            float dt = 0.05f;
            FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&dt), 0);
        }
        const UiCard* card = UiCardSelectCard(control, 0);
        ASSERT_NE(card, nullptr);
        const std::vector<GrMatrix> placed = Placed(card);
        ASSERT_FALSE(placed.empty());
        if (c.stacked) {
            ASSERT_EQ(placed.size(), 3u);
            for (u32 i = 1; i < placed.size(); ++i) {
                // Column 3 of a matrix holds the position: y has to fall from one character to the
                // next while x stays the same.
                EXPECT_LT(placed[i].m[1][3], placed[i - 1].m[1][3] - 1e-4f) << i;  // one under another
                EXPECT_NEAR(placed[i].m[0][3], placed[0].m[0][3], 1e-5f) << i;
            }
            EXPECT_GT(std::fabs(placed[0].m[0][0]), std::fabs(placed[0].m[0][1]));  // upright text
        } else {
            // The whole text is one layout, so however many models it needs, all must share one
            // transform, bit for bit.
            for (const GrMatrix& m : placed)
                EXPECT_EQ(std::memcmp(&m, &placed[0], sizeof m), 0);
            // Turned a quarter: the engine's turn by -pi/2 about z takes the
            // text's x axis up the card.
            EXPECT_LT(std::fabs(placed[0].m[0][0]), 1e-6f);
            EXPECT_GT(placed[0].m[1][0], 0.0f);
        }
        // Make builds a new parent and control on the next pass, so this pair has to go first.
        FrFrameDestroy(parent);
    }
}

}  // namespace
}  // namespace UiCardTest
