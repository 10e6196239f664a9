// The skinned progress bars on the test clock: their art and plain looks,
// the pulse and the kind fades, the thin bar's fill, the status bar's text
// and arrows, and the fatal misuses.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

class UiCtlProgressTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    static void Tick(float step) {
        FrTickRecord r{step, step};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
    FrHandle Bar(FrMsgProc proc, u32 style = 0, FrRect r = {100, 100, 300, 116}) {
        return Control(parent, proc, style, 0, "bar", r);
    }
    static void Send(FrHandle f, u32 id, FrParam w) { FrFrameSend(f, id, w, 0); }
    // x range of the vertices of one part of a model.
    static std::pair<float, float> Span(RecModel* m, size_t part = 0) {
        const RecGeoset* g = m->geosets.at(part);
        float lo = 1e30f, hi = -1e30f;
        for (size_t i = 0; i < g->vertices.size(); i += 5) {
            lo = std::min(lo, g->vertices[i]);
            hi = std::max(hi, g->vertices[i]);
        }
        return {lo, hi};
    }
    FrHandle parent = 0;
};

TEST_F(UiCtlProgressTest, MaximumZeroDrawsAnEmptyFill) {
    // The pulse bar without art shows the plain model: nothing filled.
    FrHandle plain = Bar(UiCtlProgressPulseProc);
    Send(plain, CTL_PROGRESS_MSG_SET_POS, 50);
    Send(plain, CTL_PROGRESS_MSG_SET_MAX, 0);
    // An art bar: the cell's fill end sits at the left edge.
    FrHandle art = Bar(UiCtlProgressProc);
    Send(art, UI_PROGRESS_MSG_COLOUR, 8);
    Send(art, UI_PROGRESS_MSG_KIND, 0);
    Send(art, CTL_PROGRESS_MSG_SET_POS, 50);
    Send(art, CTL_PROGRESS_MSG_SET_MAX, 0);
    Paint();
    auto m = Models(plain, 4);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0]->geosets.size(), 2u);
    EXPECT_EQ(Span(m[0], 0).first, Span(m[0], 0).second);  // filled part empty
    EXPECT_EQ(Span(m[0], 1), std::make_pair(0.0f, 200.0f));
    EXPECT_EQ(Looks(plain, 4).at(0), "#FFFF00FF");

    m = Models(art, 4);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(Look(m[0]), "205426");
    // 6 vertices: the cell clipped at the left, the empty track to the right.
    EXPECT_EQ(m[0]->geosets[0]->vertices.size(), 8u * 5);
    EXPECT_EQ(Span(m[0]), std::make_pair(0.0f, 200.0f));
}

TEST_F(UiCtlProgressTest, UprightBarsFillUpward) {
    FrHandle f = Bar(UiCtlProgressProc, 0, {0, 0, 16, 200});
    Send(f, UI_PROGRESS_MSG_KIND, 0);
    Send(f, CTL_PROGRESS_MSG_SET_POS, 50);
    FrHandle plain = Bar(UiCtlProgressPulseProc, 0, {50, 0, 66, 200});
    Send(plain, CTL_PROGRESS_MSG_SET_POS, 25);
    Paint();
    for (FrHandle h : {f, plain}) {
        const RecGeoset* g = Models(h, 4).at(0)->geosets.at(0);
        float xlo = 1e30f, xhi = -1e30f, ylo = 1e30f, yhi = -1e30f;
        for (size_t i = 0; i < g->vertices.size(); i += 5) {
            xlo = std::min(xlo, g->vertices[i]);
            xhi = std::max(xhi, g->vertices[i]);
            ylo = std::min(ylo, g->vertices[i + 1]);
            yhi = std::max(yhi, g->vertices[i + 1]);
        }
        EXPECT_EQ(xlo, 0.0f);
        EXPECT_EQ(xhi, 16.0f);
        EXPECT_EQ(ylo, 0.0f);
        // The art bar spans the whole height; the plain one's fill a quarter.
        EXPECT_EQ(yhi, h == f ? 200.0f : 50.0f);
    }
}

TEST_F(UiCtlProgressTest, ThinFillIsWholePixelsAndNeverUnderAThousandth) {
    FrHandle f = Bar(UiCtlProgressThinProc, 0, {10, 10, 110, 13});
    Send(f, CTL_PROGRESS_MSG_SET_POS, 0);
    Paint();
    const float px = FrGetPixelSize();
    auto fill = Models(f, 1);
    ASSERT_EQ(fill.size(), 1u);
    auto [lo, hi] = Span(fill[0]);
    EXPECT_FLOAT_EQ(lo, px);
    EXPECT_NEAR(hi - lo, 0.001f * px, 1e-6);
    EXPECT_GT(hi - lo, 0.0f);
    Send(f, CTL_PROGRESS_MSG_SET_POS, 33);  // 33 of 98 inner pixels: 32.34 -> 32
    Paint();
    std::tie(lo, hi) = Span(Models(f, 1).at(0));
    EXPECT_FLOAT_EQ(hi - lo, 32 * px);
    EXPECT_EQ(Span(Models(f, 0).at(0)), std::make_pair(0.0f, 100.0f));

    // A flash whitens the fill and eases back on the spring.
    Send(f, UI_PROGRESS_MSG_75, 0xFF000080u);
    Send(f, UI_PROGRESS_MSG_74, 0);
    RecModel* m = Models(f, 1).at(0);
    EXPECT_EQ(m->colour[0], 255);  // blue byte: 0x80 lifted to white
    EXPECT_EQ(m->colour[2], 255);
    for (int i = 0; i < 60; ++i)
        Tick(0.05f);
    EXPECT_EQ(m->colour[0], 0x80);
    EXPECT_EQ(m->colour[2], 0);
    // The frame's alpha reaches both models squared.
    FrFrameSetAlpha(f, 0.5f);
    EXPECT_EQ(m->colour[3], 64);
    EXPECT_EQ(Models(f, 0).at(0)->colour[3], 64);
}

TEST_F(UiCtlProgressTest, PulseKindFadesOnlyBetweenArts) {
    FrHandle f = Bar(UiCtlProgressPulseProc);
    Send(f, CTL_PROGRESS_MSG_SET_POS, 50);
    Paint();
    EXPECT_EQ(Looks(f, 4), V({"#FFFF00FF"}));  // kind 4: plain
    Send(f, UI_PROGRESS_MSG_76, 0);            // from 4: at once
    Paint();
    EXPECT_EQ(Looks(f, 4), V({"205419"}));
    EXPECT_TRUE(Models(f, 5).empty());
    Send(f, UI_PROGRESS_MSG_76, 2);  // art to art: the old one fades out
    Paint();
    EXPECT_EQ(Looks(f, 4), V({"205421"}));
    ASSERT_EQ(Looks(f, 5), V({"205419"}));
    EXPECT_EQ(Models(f, 5)[0]->alpha, 255u);
    Tick(0.15f);
    EXPECT_EQ(Models(f, 5).at(0)->alpha, 128u);
    Tick(0.2f);
    Paint();
    EXPECT_TRUE(Models(f, 5).empty());
    Send(f, UI_PROGRESS_MSG_76, 4);  // to 4: at once
    Paint();
    EXPECT_EQ(Looks(f, 4), V({"#FFFF00FF"}));
    EXPECT_TRUE(Models(f, 5).empty());
    EXPECT_DEATH(Send(f, UI_PROGRESS_MSG_76, 5), "pulse kind");
}

TEST_F(UiCtlProgressTest, PulseRisesForPointTwoSecondsAndEndsAtOnePointTwo) {
    FrHandle f = Bar(UiCtlProgressPulseProc);
    Paint();
    EXPECT_EQ(Looks(f, 8), V({"205424"}));
    Send(f, UI_PROGRESS_MSG_75, 0);
    Paint();
    ASSERT_EQ(Looks(f, 9), V({"205425"}));
    RecModel* pulse = Models(f, 9)[0];
    EXPECT_EQ(pulse->alpha, 0u);
    EXPECT_EQ(Models(f, 8)[0]->alpha, 255u);
    FrFrameSetAlpha(f, 0.5f);  // the skin applies the frame's alpha itself
    EXPECT_EQ(Models(f, 8)[0]->alpha, 128u);
    EXPECT_EQ(pulse->alpha, 0u);
    FrFrameSetAlpha(f, 1.0f);
    Tick(0.1f);
    EXPECT_EQ(pulse->alpha, 128u);
    Tick(0.1f);
    EXPECT_EQ(pulse->alpha, 255u);  // the peak
    Tick(0.5f);
    EXPECT_NEAR(double(pulse->alpha), 128.0, 1.0);
    Tick(0.45f);  // 1.15 s: nearly faded
    EXPECT_NEAR(double(pulse->alpha), 2.0, 1.0);
    Tick(0.04f);
    Paint();
    EXPECT_EQ(Models(f, 9).size(), 1u);  // still running at 1.19 s
    Tick(0.02f);
    Paint();
    EXPECT_TRUE(Models(f, 9).empty());
}

TEST_F(UiCtlProgressTest, StatusArtByKindAndColour) {
    const struct {
        u32 kind, colour, art;
    } cases[] = {{0, 8, 0}, {6, 8, 6}, {7, 8, 8}, {8, 8, 9}, {9, 8, 18},
                 {5, 0, 10}, {5, 7, 17}, {4, 3, 18}, {9, 2, 18}};
    for (const auto& c : cases)
        EXPECT_EQ(UiProgressStatusArt(c.kind, c.colour), c.art) << c.kind << "/" << c.colour;

    FrHandle f = Bar(UiCtlProgressProc);
    Send(f, CTL_PROGRESS_MSG_SET_POS, 40);
    Send(f, UI_PROGRESS_MSG_COLOUR, 3);
    Send(f, UI_PROGRESS_MSG_KIND, 2);
    Paint();
    EXPECT_EQ(Looks(f, 4), V({"#FFFF00FF"}));  // colour 3, kind 2: plain
    EXPECT_EQ(Looks(f, 6), V({"205438"}));
    Send(f, UI_PROGRESS_MSG_KIND, 5);
    Paint();
    EXPECT_EQ(Models(f, 4).at(0)->geosets.at(0)->vertices.size(), 12u * 5);  // an art bar
    EXPECT_TRUE(Models(f, 5).empty());  // from none: no fade
    // A second value below the maximum shows art 7 on layer 5.
    Send(f, UI_PROGRESS_MSG_75, 70);
    Send(f, UI_PROGRESS_MSG_74, 1);
    Send(f, UI_PROGRESS_MSG_OVERLAY_1, 1);
    Paint();
    EXPECT_EQ(Looks(f, 5), V({"205433"}));
    EXPECT_EQ(Looks(f, 9), V({"205441"}));
    Send(f, UI_PROGRESS_MSG_75, 0xFFFFFFFFu);
    Send(f, UI_PROGRESS_MSG_74, 0);
    Paint();
    EXPECT_TRUE(Models(f, 5).empty());
    EXPECT_EQ(Looks(f, 9), V({"205440"}));
    EXPECT_DEATH(Send(f, UI_PROGRESS_MSG_KIND, 10), "progress kind");
    EXPECT_DEATH(Send(f, UI_PROGRESS_MSG_COLOUR, 9), "progress colour");
}

TEST_F(UiCtlProgressTest, StatusTextOnAThinBarOnlyWithItsStyle) {
    // Font lines are 10 units; the bars are 6 high.
    FrHandle plain = Bar(UiCtlProgressProc, CTL_PROGRESS_PERCENT, {0, 0, 100, 6});
    FrHandle always = Bar(UiCtlProgressProc, u32(CTL_PROGRESS_PERCENT) | UI_PROGRESS_TEXT_ALWAYS,
                          {0, 20, 100, 26});
    FrHandle faint = Bar(UiCtlProgressProc, UI_PROGRESS_FAINT, {0, 40, 100, 56});
    for (FrHandle f : {plain, always})
        Send(f, CTL_PROGRESS_MSG_SET_POS, 50);
    Paint();
    EXPECT_TRUE(Models(plain, 8).empty());
    ASSERT_EQ(Models(always, 8).size(), 1u);
    EXPECT_TRUE(Models(always, 8)[0]->isText);
    EXPECT_EQ(Models(always, 8)[0]->textColour, 0xFFF0F0F0u);
    // Style 0x8000: every model faint.
    EXPECT_EQ(Models(faint, 4).at(0)->alpha, 60u);
    EXPECT_EQ(Models(faint, 6).at(0)->alpha, 60u);
}

TEST_F(UiCtlProgressTest, NegativeArrowCountsPointLeft) {
    FrHandle f = Bar(UiCtlProgressProc, 0, {0, 0, 200, 16});
    Send(f, UI_PROGRESS_MSG_76, FrParam(-2));
    Paint();
    EXPECT_EQ(Looks(f, 8, 32, 10), V({"31522@0", "31522@0"}));
    EXPECT_LT(Span(Models(f, 8)[0]).second, 100.0f);
    Send(f, UI_PROGRESS_MSG_76, 3);
    Paint();
    EXPECT_EQ(Looks(f, 8, 32, 10), V({"31522@1", "31522@1", "31522@1"}));
    EXPECT_GT(Span(Models(f, 8)[0]).first, 100.0f);

    FrHandle m = Bar(UiCtlProgressMissionProc, 0, {0, 30, 200, 46});
    Send(m, UI_PROGRESS_MSG_76, FrParam(-1));
    Paint();
    EXPECT_EQ(Looks(m, 6, 32, 10), V({"31522@0"}));
}

TEST_F(UiCtlProgressTest, MissionColoursFadeOverHalfASecond) {
    FrHandle f = Bar(UiCtlProgressMissionProc);
    Send(f, CTL_PROGRESS_MSG_SET_POS, 50);
    Paint();
    EXPECT_EQ(Looks(f, 4), V({"198581"}));
    EXPECT_EQ(Looks(f, 5), V({"198582"}));
    EXPECT_EQ(Looks(f, 8), V({"198583"}));
    Send(f, UI_PROGRESS_MSG_75, 0xFF000000u);
    RecModel* fill = Models(f, 4).at(0);
    Tick(0.25f);
    EXPECT_EQ(fill->colour[0], 0x7F);  // half way, rounded down
    Tick(0.25f);
    EXPECT_EQ(fill->colour[0], 0);
    EXPECT_EQ(fill->colour[3], 0xFF);
    EXPECT_EQ(Models(f, 8).at(0)->colour[0], 0xFF);  // the frame colour kept
}

// Texture labels a blit wrote from, by destination, and the colour record
// each texture was adjusted with, read from the recorder's log.
struct TextureLog {
    std::map<std::string, std::string> source, level;
    explicit TextureLog(const std::vector<std::string>& log) {
        for (const std::string& line : log) {
            if (line.rfind("blt ", 0) == 0) {
                const size_t at = line.find('@'), arrow = line.find(" <- ");
                const size_t end = line.find_first_of("[ ", arrow + 4);
                source[line.substr(4, at - 4)] = line.substr(arrow + 4, end - arrow - 4);
            } else if (line.rfind("level ", 0) == 0) {
                const size_t space = line.find(' ', 6);
                level[line.substr(6, space - 6)] = line.substr(space + 1);
            }
        }
    }
    // The first texture up the chain of blits that has a file id.
    u32 FileOf(std::string label) const {
        for (int i = 0; i < 8 && !FileIdOfLabel(label) && source.count(label); ++i)
            label = source.at(label);
        return FileIdOfLabel(label);
    }
};

TEST_F(UiCtlProgressTest, StatusColourArtsAreTheirFileTintedByTeamColours) {
    TakeRecLog();
    FrHandle f = Bar(UiCtlProgressProc);
    Send(f, CTL_PROGRESS_MSG_SET_POS, 40);
    Send(f, UI_PROGRESS_MSG_KIND, 5);
    const TextureLog log(TakeRecLog());
    // Colour c shows the grey of team 7 for 0, else team c: brightness,
    // contrast, hue, saturation, lightness.
    const char* records[8] = {"0 1 0 0 1",       "0 1 3.89 0.59 1", "0 1 0 1.01 1",
                              "0 1 1.05 1.18 1.08", "0 1 3 0.73 1", "0 1 4.68 0.66 1.09",
                              "0 1 1.89 0.73 1", "0 1 0 0 1"};
    std::vector<std::string> sheets;
    for (u32 colour = 0; colour < 8; ++colour) {
        Send(f, UI_PROGRESS_MSG_COLOUR, colour);
        Paint();
        RecModel* m = Models(f, 4).at(0);
        ASSERT_FALSE(m->materials.at(0)->isColour) << colour;
        const std::string sheet = m->materials[0]->textures.at(0)->label;
        sheets.push_back(sheet);
        ASSERT_TRUE(log.source.count(sheet)) << colour;
        const std::string tinted = log.source.at(sheet);
        ASSERT_TRUE(log.level.count(tinted)) << colour;
        EXPECT_EQ(log.level.at(tinted), records[colour]) << colour;
        EXPECT_EQ(log.FileOf(tinted), 205435u) << colour;
        // The cell's texels, not the whole sheet, frame the fill's end.
        float lo = 1e30f, hi = -1e30f;
        const std::vector<float>& v = m->geosets.at(0)->vertices;
        for (size_t i = 3; i < v.size(); i += 5) {
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
        EXPECT_FLOAT_EQ(lo, 0.5f / 16) << colour;
        EXPECT_FLOAT_EQ(hi, 15.5f / 16) << colour;
    }
    std::sort(sheets.begin(), sheets.end());
    EXPECT_EQ(std::unique(sheets.begin(), sheets.end()), sheets.end());
}

TEST_F(UiCtlProgressTest, FaintStatusBarsDrawEveryModelAtSixtyOthersKeepTheFramesAlpha) {
    const u32 text = u32(CTL_PROGRESS_PERCENT) | UI_PROGRESS_TEXT_ALWAYS;
    FrHandle faint = Bar(UiCtlProgressProc, text | UI_PROGRESS_FAINT, {0, 0, 200, 16});
    FrHandle half = Bar(UiCtlProgressProc, text, {0, 30, 200, 46});
    FrFrameSetAlpha(half, 0.5f);
    for (FrHandle f : {faint, half}) {
        Send(f, UI_PROGRESS_MSG_COLOUR, 8);
        Send(f, UI_PROGRESS_MSG_KIND, 0);
        Send(f, CTL_PROGRESS_MSG_SET_POS, 50);
        Send(f, UI_PROGRESS_MSG_75, 70);
        Send(f, UI_PROGRESS_MSG_76, 2);
        Send(f, UI_PROGRESS_MSG_74, 1);
    }
    Paint();
    const struct {
        FrHandle frame;
        u32 alpha;
    } cases[] = {{faint, 60}, {half, 128}};
    // An art change fades the old art out within the frame's alpha; the
    // second value's bar is not part of the fade.
    Send(half, UI_PROGRESS_MSG_KIND, 1);
    Tick(0.1f);
    EXPECT_EQ(Models(half, 5).at(0)->alpha, 128u);
    Send(half, UI_PROGRESS_MSG_75, 0xFFFFFFFFu);
    Paint();
    ASSERT_EQ(Looks(half, 5), V({"205426"}));
    EXPECT_EQ(Models(half, 5).at(0)->alpha, 64u);  // half way: (1 - 0.5) x 255 x 0.5
    Send(half, UI_PROGRESS_MSG_75, 70);
    Paint();
    Tick(0.05f);  // the smooth step's 1 - 0.84375 would give 40 or 20
    EXPECT_EQ(Models(half, 5).at(0)->alpha, 128u);
    Send(half, UI_PROGRESS_MSG_75, 0xFFFFFFFFu);
    Paint();
    EXPECT_EQ(Models(half, 5).at(0)->alpha, 20u);
    Tick(0.1f);
    Paint();
    EXPECT_TRUE(Models(half, 5).empty());
    Send(half, UI_PROGRESS_MSG_75, 70);
    Send(half, UI_PROGRESS_MSG_KIND, 0);
    Paint();
    for (const auto& c : cases) {
        ASSERT_EQ(Models(c.frame, 8).size(), 3u);  // the text and two arrows
        EXPECT_TRUE(Models(c.frame, 8)[0]->isText);
        for (u32 layer : {4u, 5u, 6u, 8u, 9u}) {
            ASSERT_FALSE(Models(c.frame, layer).empty()) << layer;
            for (RecModel* m : Models(c.frame, layer))
                EXPECT_EQ(m->alpha, c.alpha) << c.alpha << " layer " << layer;
        }
    }
}

TEST_F(UiCtlProgressTest, MissionColourFadesKeepTheFramesAlpha) {
    // The engine keeps a model's alpha in the top byte of its colour: the
    // tint must carry the alpha of the frame and its parents.
    const struct {
        float parent, own;
        u32 fill, frameMid, frameEnd;
    } cases[] = {
        {1.0f, 1.0f, 255, 191, 128},
        {1.0f, 0.5f, 128, 96, 64},
        {0.5f, 0.5f, 64, 48, 32},
    };
    for (const auto& c : cases) {
        FrHandle p = Parent(parent);
        FrFrameSetAlpha(p, c.parent);
        FrHandle f = Control(p, UiCtlProgressMissionProc, 0, 0, "mission", {100, 100, 300, 116});
        FrFrameSetAlpha(f, c.own);
        Send(f, CTL_PROGRESS_MSG_SET_POS, 50);
        Paint();
        RecModel* fill = Models(f, 4).at(0);
        RecModel* frame = Models(f, 8).at(0);
        EXPECT_EQ(fill->colour[3], c.fill) << c.own;  // at paint
        Send(f, UI_PROGRESS_MSG_75, 0xFF0000FFu);
        Send(f, UI_PROGRESS_MSG_74, 0x80FFFFFFu);  // the frame fades to half alpha
        Tick(0.25f);
        EXPECT_EQ(fill->colour[3], c.fill) << c.own;
        EXPECT_EQ(frame->colour[3], c.frameMid) << c.own;
        EXPECT_EQ(fill->colour[1], 0x7F) << c.own;  // green half way, rounded down
        Tick(0.25f);
        EXPECT_EQ(frame->colour[3], c.frameEnd) << c.own;
        // A new position rebuilds the fill and the second bar.
        const std::vector<float> second = Models(f, 5).at(0)->geosets.at(0)->vertices;
        Send(f, CTL_PROGRESS_MSG_SET_POS, 80);
        Paint();
        EXPECT_NE(Models(f, 5).at(0)->geosets.at(0)->vertices, second);
        EXPECT_EQ(Models(f, 4).at(0)->colour[3], c.fill) << c.own;
        EXPECT_EQ(Models(f, 4).at(0)->colour[0], 0xFF) << c.own;
        FrFrameDestroy(p);
    }
}

TEST_F(UiCtlProgressTest, PulseTextShowsOnAHorizontalBarAtLeastMostOfALineHigh) {
    // Font lines are 10 units: the text needs 8.5.
    const struct {
        FrRect rect;
        u32 style;
        bool shown;
    } cases[] = {
        {{0, 0, 200, 16}, CTL_PROGRESS_PERCENT, true},
        {{0, 20, 200, 28.5f}, CTL_PROGRESS_PERCENT, true},
        {{0, 40, 200, 48}, CTL_PROGRESS_PERCENT, false},
        {{300, 0, 316, 200}, CTL_PROGRESS_PERCENT, false},  // upright
        {{0, 60, 200, 76}, 0, false},                       // no text
    };
    for (const auto& c : cases) {
        FrHandle f = Bar(UiCtlProgressPulseProc, c.style, c.rect);
        Send(f, CTL_PROGRESS_MSG_SET_POS, 50);
        Paint();
        const auto texts = Models(f, 6);
        ASSERT_EQ(texts.size(), c.shown ? 1u : 0u) << c.rect.bottom;
        if (!c.shown)
            continue;
        EXPECT_TRUE(texts[0]->isText);
        EXPECT_EQ(texts[0]->text, u"50%");
        EXPECT_EQ(texts[0]->textColour, 0xFFF0F0F0u);
        // Drawn one unit above the bar's own text place.
        FrHandle base = Bar(CtlProgressProc, c.style, c.rect);
        Send(base, CTL_PROGRESS_MSG_SET_POS, 50);
        Paint();
        ASSERT_EQ(Models(base, 6).size(), 1u);
        const FrRect want = Models(base, 6)[0]->textRect;
        EXPECT_FLOAT_EQ(texts[0]->textRect.bottom, want.bottom + 1) << c.rect.bottom;
        EXPECT_FLOAT_EQ(texts[0]->textRect.top, want.top + 1) << c.rect.bottom;
        FrFrameDestroy(base);
        // The skin applies the frame's alpha to the text, also to a new one.
        FrFrameSetAlpha(f, 0.5f);
        EXPECT_EQ(texts[0]->alpha, 128u);
        Send(f, CTL_PROGRESS_MSG_SET_POS, 75);
        Paint();
        EXPECT_EQ(Models(f, 6).at(0)->text, u"75%");
        EXPECT_EQ(Models(f, 6).at(0)->alpha, 128u);
    }
}

TEST_F(UiCtlProgressTest, MarginsAndMeasuredHeightPerSkin) {
    FrScreenSetSize(1000, 700);  // a pixel is 1 / 0.9 units
    const float px = FrGetPixelSize();
    ASSERT_NE(px, 1.0f);
    const struct {
        FrMsgProc proc;
        u32 style;
        FrRect margins;  // left, bottom, right, top
        bool thin;
    } cases[] = {
        {UiCtlProgressPulseProc, 0, {4, 2, 4, 2}, false},
        {UiCtlProgressMissionProc, 0, {2, 2, 2, 2}, false},
        {UiCtlProgressThinProc, 0, {0, 0, 0, 0}, true},
        {UiCtlProgressProc, 0, {2, 2, 2, 2}, false},
        {UiCtlProgressProc, UI_PROGRESS_WIDE_BORDER, {0, 0, 0, 0}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        FrHandle f = Bar(c.proc, c.style);
        FrRect m{};
        FrFrameGetMargins(&m, f);
        EXPECT_EQ(m.left, c.margins.left) << i;
        EXPECT_EQ(m.bottom, c.margins.bottom) << i;
        EXPECT_EQ(m.right, c.margins.right) << i;
        EXPECT_EQ(m.top, c.margins.top) << i;
        FrSize s{};
        FrFrameMeasure(&s, f, FrSize{123, 0});
        EXPECT_FLOAT_EQ(s.width, 123) << i;
        // The frame adds the margins to the skin's answer.
        const float answer = c.thin ? 3 * px : FrFrameGetFontHeight(f) + 2;
        EXPECT_FLOAT_EQ(s.height, answer + m.bottom + m.top) << i;
    }
}

}  // namespace
