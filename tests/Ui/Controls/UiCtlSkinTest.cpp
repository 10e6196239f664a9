// The remaining skins: margins of every skin and state, text and page
// backgrounds, background panels, tooltip and hint art, selectable rows,
// and the records the skins answer for the controls below them.
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Puts skin procedures on frames, paints them, and compares what comes out with fixed tables:
// margins, the art drawn on a given layer, and the records a skin fills in when its control asks.
// Skinned builds and paints the frame; the tests then read it back through Looks, Models and Rows.
// Those show the state of the last paint, so a message that changes text, colour or selection is
// followed by Paint before the next look is read. The base SetUp has to run first, because the
// common parent frame comes out of it.
class UiCtlSkinTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // A skin made the frame's class, or pushed on a plain frame.
    FrHandle Skinned(FrMsgProc proc, bool pushed, u32 flags = 0, u32 style = 0) {
        // Both ways give a frame covering 100 to 300 by 100 to 200, so tests can compare positions
        // whichever way the skin was put on. The flags reach the skin only when it is pushed; for
        // a skin that is the frame's class they are ignored and only the style counts.
        FrHandle f;
        if (pushed) {
            f = Make(parent, 1, 0, style);
            FrFrameSetRect(f, {100, 100}, {200, 100});
            FrFramePushProc(f, proc, flags);
        } else {
            f = Control(parent, proc, style, 0, "S", {100, 100, 300, 200});
        }
        // Painted before it is handed out, so a test can read the art at once when it changes
        // nothing further.
        Paint();
        return f;
    }
    FrHandle parent = 0;
};

// One row of the margin table. A row with flags other than 0 needs pushed set, since Skinned drops
// the flags otherwise.
struct SkinMarginCase {
    const char* name;
    FrMsgProc proc;
    bool pushed;
    u32 flags;
    FrRect margins;
};

TEST_F(UiCtlSkinTest, MarginsOfEverySkin) {
    const SkinMarginCase cases[] = {
        {"text", UiCtlTextProc, false, 0, {12, 8, 12, 8}},
        {"row", UiCtlSelTextProc, false, 0, {1, 0, 1, 2}},
        {"drop", UiCtlDropListProc, false, 0, {14, 9, 36, 11}},
        {"page", UiCtlPageProc, false, 0, {0, 0, 0, 0}},
        {"page back", UiCtlPageBackProc, true, 0, {8, 8, 8, 12}},
        {"panel", UiCtlBackgroundProc, true, 0, {6, 4, 6, 4}},
        {"panel dark", UiCtlBackgroundProc, true, UI_BACK_DARK, {6, 4, 6, 4}},
        {"panel framed", UiCtlBackgroundProc, true, UI_BACK_FRAMED, {4, 9, 4, 10}},
        {"inset panel", UiCtlInsetPanelProc, true, 0, {8, 14, 16, 10}},
        {"tip", UiCtlTipProc, true, 0, {7, 9, 7, 9}},
        {"tip close", UiCtlTipProc, true, UI_TIP_CLOSE, {7, 9, 7, 20}},
        {"hint", UiCtlHintProc, true, UI_HINT_LOOK_B, {10, 12, 10, 12}},
        {"hint close", UiCtlHintProc, true, UI_TIP_CLOSE, {10, 12, 10, 26}},
    };
    for (const SkinMarginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each row, destroyed at the end of the loop, so flags or margins of one
        // skin can't carry over into the next.
        FrHandle f = Skinned(c.proc, c.pushed, c.flags);
        FrRect m{};
        FrFrameGetMargins(&m, f);
        EXPECT_EQ(m.left, c.margins.left);
        EXPECT_EQ(m.bottom, c.margins.bottom);
        EXPECT_EQ(m.right, c.margins.right);
        EXPECT_EQ(m.top, c.margins.top);
        FrFrameDestroy(f);
    }
    // The overlay panel leaves the margins to the frame below it.
    FrHandle plain = Make(parent, 1);
    // Compared with a bare frame of the same parent instead of with fixed numbers, so the check
    // still holds if the default margins change.
    FrHandle overlay = Skinned(UiCtlBackgroundProc, true, UI_BACK_OVERLAY);
    FrRect a{}, b{};
    FrFrameGetMargins(&a, plain);
    FrFrameGetMargins(&b, overlay);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
}

TEST_F(UiCtlSkinTest, BackgroundPanelsAndPageBacks) {
    struct Case {
        // The flags choose the art, and for the overlay the layer as well: it is looked for on
        // layer 9, the others on layer 0. The half flag keeps the art of the look it is joined to,
        // so dark with half is still 134697 but with alpha 128 in place of 255.
        u32 flags;
        u32 layer;
        std::string art;
        u8 alpha;
    };
    const Case cases[] = {
        {0, 0, "134698", 255},
        {UI_BACK_FRAMED, 0, "156340", 255},
        {UI_BACK_PRESSED, 0, "134696", 255},
        {UI_BACK_DARK, 0, "134697", 255},
        {UI_BACK_LIGHT, 0, "191395", 255},
        {UI_BACK_DARK | UI_BACK_HALF, 0, "134697", 128},
        {UI_BACK_OVERLAY, 9, "144524", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        FrHandle f = Skinned(UiCtlBackgroundProc, true, c.flags);
        std::vector<RecModel*> models = Models(f, c.layer);
        // Asserted, not expected, because the next lines index models[0]. Exactly one model also
        // means that the panel adds no second piece on that layer.
        ASSERT_EQ(models.size(), 1u);
        EXPECT_EQ(Look(models[0]), c.art);
        EXPECT_EQ(models[0]->colour[3], c.alpha);
        FrFrameDestroy(f);
    }
    FrHandle back = Skinned(UiCtlPageBackProc, true);
    EXPECT_EQ(Looks(back, 0), V({"134720"}));
    // The inset panel is the plain panel with margins of its own.
    FrHandle inset = Skinned(UiCtlInsetPanelProc, true);
    EXPECT_EQ(Looks(inset, 0), V({"134698"}));
}

// Both IME windows are their base control over a dark panel; the reading
// window draws no flat part of its own over it, the candidate window does.
TEST_F(UiCtlSkinTest, ImeWindowsSitOnADarkPanel) {
    // The skins are made the frame's class here and nothing else is pushed, so finding both the
    // base control and the background panel in the chain shows that the skin brings them in by
    // itself.
    const struct {
        const char* name;
        FrMsgProc proc, base;
        std::vector<std::string> looks;
    } cases[] = {{"candidates", UiCtlImeCandProc, CtlImeCandProc, V({"134697", "#80000000"})},
                 {"reading", UiCtlImeReadingProc, CtlImeReadingProc, V({"134697"})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrHandle f = Skinned(c.proc, false);
        EXPECT_TRUE(FrFrameHasProc(f, c.base));
        EXPECT_TRUE(FrFrameHasProc(f, UiCtlBackgroundProc));
        EXPECT_EQ(Looks(f, 0), c.looks);
        FrFrameDestroy(f);
    }
}

TEST_F(UiCtlSkinTest, TextBackgroundWhiteAndTooltipLooks) {
    FrHandle t = Skinned(UiCtlTextProc, false);
    CtlTextSetPlainText(t, u"hi");
    // Skinned painted the frame while it had no text, so the text model appears only after this
    // second paint.
    Paint();
    EXPECT_EQ(Looks(t, 2), V({"164469"}));
    EXPECT_EQ(Looks(t, UI_LAYER_TEXT), V({"text#FFFFFFFF"}));
    // Only bit 16 is masked out and compared; the other text flags may change without failing the
    // test.
    EXPECT_EQ(Models(t, UI_LAYER_TEXT).at(0)->textFlags & 16, 16u);

    // Tooltip: 143005 without a colour; with one, a flat quad inset 2 and 284000.
    FrHandle tip = Skinned(UiCtlTipProc, true, UI_TIP_CLOSE);
    EXPECT_EQ(Looks(tip, UI_LAYER_ART), V({"143005"}));
    EXPECT_EQ(Looks(tip, 0), V({}));
    EXPECT_EQ(Looks(tip, 2, 64, 16), V({"134733@0"}));
    FrFrameSend(tip, UI_TIP_MSG_SET_COLOUR, 0x80112233, 0);
    Paint();
    EXPECT_EQ(Looks(tip, UI_LAYER_ART), V({"284000"}));
    EXPECT_EQ(Looks(tip, 0), V({"#80112233"}));
    // The quad is the frame's 100 to 300 by 100 to 200 moved in by 2 on each side: 102 and 298
    // across, 102 and 198 up.
    EXPECT_NE(Rows(tip, 0)[0].find("[102 102 298 198]"), std::string::npos) << Rows(tip, 0)[0];
    u32 zone = 0;
    // The point lies 15 in from the right edge and 15 from the top of a 200 by 100 frame, and y
    // grows upward. The message goes straight to the top of the frame's chain, and the answer
    // comes back through the zone pointer in the record.
    FrHitRecord h{185, 85, 200, 100, &zone};
    FrMsgSendTop(FrHandleToRecord(tip), FR_MSG_HIT_TEST_FRAME, FrParam(&h), 0);
    EXPECT_EQ(zone, FR_ZONE_CLOSE);
    // Hints: three looks by flags 2 and 4.
    const std::pair<u32, const char*> hints[] = {
        {0, "151817"}, {UI_HINT_LOOK_B, "151819"}, {UI_HINT_LOOK_C, "151820"}};
    for (const auto& [flags, art] : hints) {
        FrHandle hint = Skinned(UiCtlHintProc, true, flags);
        EXPECT_EQ(Looks(hint, UI_LAYER_ART), V({art})) << flags;
        FrFrameDestroy(hint);
    }
}

TEST_F(UiCtlSkinTest, SelectableRowColoursAndHighlight) {
    FrHandle r = Skinned(UiCtlSelTextProc, false);
    FrFrameSend(r, CTL_TEXTSEL_MSG_SET_PLAIN, FrParam(u"row"), 0);
    Paint();
    EXPECT_EQ(Looks(r, UI_LAYER_TEXT), V({"text#FFF0F0F0"}));
    EXPECT_EQ(Looks(r, 5), V({}));
    // Selecting changes two layers at once: the text takes another colour, and layer 5, empty
    // until now, gets the highlight art.
    FrFrameSend(r, CTL_TEXTSEL_MSG_SELECT, 0, 0);
    Paint();
    EXPECT_EQ(Looks(r, UI_LAYER_TEXT), V({"text#FFFFEAB8"}));
    EXPECT_EQ(Looks(r, 5), V({"122679"}));
    // The row is still selected at this point, so the grey text shows that being disabled outranks
    // selection when the text colour is chosen.
    FrFrameEnable(r, 0);
    Paint();
    EXPECT_EQ(Looks(r, UI_LAYER_TEXT), V({"text#FFA0A0A0"}));
}

TEST_F(UiCtlSkinTest, RecordsAnsweredForTheControlsBelow) {
    FrHandle page = Skinned(UiCtlPageProc, false);
    // Starts zeroed, so the values checked below must have been written by the skin in answer to
    // the message.
    CtlPageMetrics m{};
    FrFrameSend(page, CTL_PAGE_MSG_METRICS, 0, FrParam(&m));
    EXPECT_EQ(m.pageProc, UiCtlPageBackProc);
    EXPECT_EQ(m.tabProc, UiCtlTabProc);
    EXPECT_EQ(m.left, 8.0f);
    EXPECT_EQ(m.spacing, -2.0f);
    EXPECT_EQ(m.tabHeight, 26.0f);
    CtlPageMetrics single{};
    // The same question with 1 in place of 0 gets an answer without tabs: no tab procedure and a
    // tab height of 0.
    FrFrameSend(page, CTL_PAGE_MSG_METRICS, 1, FrParam(&single));
    EXPECT_EQ(single.tabProc, nullptr);
    EXPECT_EQ(single.tabHeight, 0.0f);

    FrHandle view = Skinned(UiCtlViewProc, false);
    // Null beforehand, so a skin that ignored the message would fail the check.
    FrMsgProc bar = nullptr;
    FrFrameSend(view, CTL_VIEW_MSG_BAR_SKIN, 0, FrParam(&bar));
    EXPECT_EQ(bar, UiCtlScrollProc);

    FrHandle box = Skinned(UiDlgMsgProc, false);
    DlgMsgSkin skin{};
    FrFrameSend(box, DLG_MSG_MSG_SKIN, 0, FrParam(&skin));
    EXPECT_EQ(skin.button, UiCtlBtnProc);
    // The text part of a message box gets the view skin, the same one that answered with the
    // scroll bar skin just above.
    EXPECT_EQ(skin.text, UiCtlViewProc);

    FrHandle cand = Skinned(UiCtlImeCandProc, false);
    EXPECT_TRUE(FrFrameHasProc(cand, UiCtlBackgroundProc));
    CtlImeCandSkin c{};
    FrFrameSend(cand, CTL_IME_CAND_MSG_SKIN, 0, FrParam(&c));
    EXPECT_EQ(c.scroll, UiCtlScrollProc);
    EXPECT_NE(c.next, nullptr);
    EXPECT_NE(c.row, nullptr);
    EXPECT_EQ(c.gapPrev, 2.0f);
    EXPECT_EQ(c.labelWidthVertical, 24.0f);
}

}  // namespace

namespace {

// Follows the procedures named in the page skin's metrics record to real tabs and pages, where the
// records test only reads the record.
TEST_F(UiCtlSkinTest, PagesDressTheirTabsAndPages) {
    FrHandle c = Control(parent, UiCtlPageProc, 0, 0, "P", {100, 100, 500, 400});
    FrHandle pages[2];
    for (i32 id = 0; id < 2; ++id) {
        CtlPageRecord r{nullptr, 0, id, kProc[1], 0};
        pages[id] = CtlPageAddPage(c, &r);
    }
    // Selecting page 1 leaves page 0 unselected, so the two tabs show both looks in one paint.
    FrFrameSend(c, CTL_PAGE_MSG_SELECT, 1, 0);
    Paint();
    // A tab is found under the complement of its page's id: page 0 has the tab ~0u, which is
    // 0xFFFFFFFF, and page 1 has ~1u, which is 0xFFFFFFFE.
    const FrHandle tab0 = FrFrameGetChild(c, ~0u), tab1 = FrFrameGetChild(c, ~1u);
    ASSERT_TRUE(tab0 && tab1);
    EXPECT_TRUE(FrFrameHasProc(tab0, UiCtlTabProc));
    EXPECT_TRUE(FrFrameHasProc(pages[0], UiCtlPageBackProc));
    // The selected page's tab is checked.
    EXPECT_EQ(Looks(tab0, UI_LAYER_ART), V({"134722"}));
    EXPECT_EQ(Looks(tab1, UI_LAYER_ART), V({"134721"}));
    EXPECT_EQ(Looks(pages[1], 0), V({"134720"}));
}

}  // namespace
