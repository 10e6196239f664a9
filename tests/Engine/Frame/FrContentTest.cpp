// Content layers: repaint of dirty layers, repositioning, alpha and fades,
// drawn into the recording graphics back end.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrKey.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace frcontenttest {

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// Tests how frames get, keep, move and drop the models on their layers, with a recorder as the
// graphics back end so that rows, alpha and visibility can be read back. The fixture answers a
// paint request by adding one quad to each dirty layer. A test changes a frame, runs
// FrRectRelayoutPass if geometry changed, calls FrContentTick and then reads the logged messages,
// the masks and the models. Time enters as the argument of FrContentTick, so fade, blink and shade
// steps are exact. Log text caught by Listen collects in g_lines, which SetUp empties.
std::vector<std::string> g_lines;
void Listen(u32, const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += char(*text);
    g_lines.push_back(s);
}

class FrContentTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrRectRelayoutPass();
        FrContentTick(0);
        // The relayout and tick above flush what set-up left pending; its messages and log lines
        // are then dropped so that a test sees just its own.
        TakeLog();
        g_lines.clear();
        LogAddListener(Listen);
        // Class A paints one colour quad over itself into each layer asked.
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_PAINT_REQUEST) {
                auto* p = reinterpret_cast<FrPaintRecord*>(w);
                masks.push_back(p->dirty);
                for (u32 layer = 0; layer < 10; ++layer)
                    if (p->dirty & (1u << layer))
                        AddQuad(m->frame, layer, p->width, p->height);
                // Runs after the layers are filled, so an invalidation made in onPaint reaches the
                // frame in the middle of its own paint.
                if (onPaint)
                    onPaint(m->frame);
            }
            return std::nullopt;
        });
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        FrameTest::TearDown();
        FrContentTick(0);
        FrModelFlushCache();
        // Counted after frames, pending content and cached models had their chance to go, so a
        // model or material reference that a test leaks fails here. The recorder must stay
        // installed until then.
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    // Writes the layer number into the low colour byte, so a row tells its layer: layer 9 gives
    // #FF000009. The material handle is closed here but the model handle is left to the frame, and
    // the zero count in TearDown depends on that.
    static void AddQuad(FrHandle frame, u32 layer, float w, float h) {
        HGrMaterial mat = FrGr().buildColorMaterial(0xFF000000u | layer, 992);
        HGrModel model = FrModelQuad({0, 0, w, h}, {0, 0}, {1, 1}, mat);
        HandleClose(mat);
        FrContentAddModels(frame, 1, &model, layer, 1);
    }
    // Lays out at once, so the rectangle is in place before the first tick paints the frame.
    FrHandle Box(FrHandle parent, float x, float y, float w, float h, u32 style = 0) {
        FrHandle f = Make(parent, 0, 0, style);
        FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, h});
        FrRectRelayoutPass();
        return f;
    }
    // Reads the first model on the layer, so the layer must hold one: call it after a tick that
    // painted.
    static HGrModel Model(FrHandle f, u32 layer) {
        return FrHandleToRecord(f)->content.layers[layer][0];
    }
    // Paint messages only: "A@3:1", "A@3:8".
    Log Paints() {
        Log out;
        // TakeLog also empties the log, so messages dropped by this filter are gone for later
        // checks. The colon in the suffix keeps numbers such as 11 or 18 from matching.
        for (const std::string& s : TakeLog())
            if (s.ends_with(":1") || s.ends_with(":8"))
                out.push_back(s);
        return out;
    }
    // The letter is fixed, so this fits frames of class 0, the class Box makes.
    static std::string At(FrHandle f, const char* msg) {
        return "A@" + std::to_string(f) + ":" + msg;
    }

    // One entry per paint request in the order they arrive, whichever frame was asked.
    std::vector<u32> masks;
    std::function<void(FrHandle)> onPaint;
};

TEST_F(FrContentTest, DirtyLayersRepaintOnceAndStay) {
    FrHandle f = Box(0, 100, 200, 40, 30);
    TakeLog();
    FrContentTick(0.1f);
    EXPECT_EQ(Paints(), (Log{At(f, "1"), At(f, "8")}));
    // A new frame starts with ten dirty bits, layers 0 to 9, and gets them in a single request.
    EXPECT_EQ(masks, std::vector<u32>{0x3FF});
    // Left and bottom are the position; 100 + 40 = 140 and 200 + 30 = 230 give the other corner.
    EXPECT_EQ(RowOf(Model(f, 0)), "frme 6 [100 200 140 230] uv(0 1)-(1 0) #FF000000");
    EXPECT_EQ(RowOf(Model(f, 9)), "frme 6 [100 200 140 230] uv(0 1)-(1 0) #FF000009");

    for (int i = 0; i < 100; ++i)
        FrContentTick(0.01f);
    EXPECT_TRUE(Paints().empty());

    // Layer 6 alone: no message 1, the other layers keep their models.
    HGrModel keep = Model(f, 0);
    FrContentInvalidate(f, 4, 0x40);
    FrContentTick(0);
    EXPECT_EQ(Paints(), (Log{At(f, "8")}));
    EXPECT_EQ(masks.back(), 0x40u);
    // Equal handles show that the model itself stayed, not that a similar one was built.
    EXPECT_EQ(Model(f, 0), keep);
    // The repaint replaced the layer's old quad; adding to it would give 2.
    EXPECT_EQ(FrContentLayerCount(f, 6), 1u);
}

TEST_F(FrContentTest, MovingRepositionsWithoutRepaint) {
    FrHandle f = Box(0, 100, 200, 40, 30);
    FrContentTick(0);
    TakeLog();
    FrFrameSetPos(f, FrPoint{300, 50});
    FrRectRelayoutPass();
    FrContentTick(0);
    EXPECT_TRUE(Paints().empty());
    // The same 40 by 30 quad at its new place: 300 + 40 = 340 and 50 + 30 = 80.
    EXPECT_EQ(RowOf(Model(f, 2)), "frme 6 [300 50 340 80] uv(0 1)-(1 0) #FF000002");
    // A new size repaints.
    FrFrameSetSize(f, FrSize{50, 30});
    FrRectRelayoutPass();
    FrContentTick(0);
    EXPECT_EQ(Paints(), (Log{At(f, "1"), At(f, "8")}));
}

// A model that grows inside its frame keeps its own scale and shift through
// moves and repaints, and the frame lets it go once it no longer shows it.
TEST_F(FrContentTest, PlacedModelKeepsItsScaleThroughMovesAndRepaints) {
    HGrMaterial mat = FrGr().buildColorMaterial(0xFF0000AAu, 992);
    HGrModel grown = FrModelQuad({0, 0, 20, 20}, {0, 0}, {1, 1}, mat);
    HandleClose(mat);
    // The test keeps its own handle to the model, so the frame can let go of it between paints
    // while RowOf still works.
    onPaint = [grown](FrHandle frame) { FrFrameAddModels(frame, 1, &grown, 4); };
    FrHandle f = Box(0, 100, 200, 40, 30);
    const float half[3] = {0.5f, 0.5f, 0.5f}, shift[3] = {5, 5, 0};
    // No tick has run since Box, so the model is on no layer yet; the placement has to wait for
    // the first paint.
    FrFrameSetModelPlacement(f, grown, shift, half);  // painted below
    FrContentTick(0);
    // Scale comes before shift: 20 * 0.5 = 10 units wide, starting at 100 + 5 = 105 and 200 + 5 =
    // 205.
    EXPECT_EQ(RowOf(grown), "frme 6 [105 205 115 215] uv(0 1)-(1 0) #FF0000AA");
    FrFrameSetPos(f, FrPoint{300, 50});
    FrRectRelayoutPass();
    FrContentTick(0);
    EXPECT_EQ(RowOf(grown), "frme 6 [305 55 315 65] uv(0 1)-(1 0) #FF0000AA");
    // A new placement moves a model on a layer at once.
    const float whole[3] = {1, 1, 1}, none[3] = {0, 0, 0};
    FrFrameSetModelPlacement(f, grown, none, whole);
    // Read without a tick in between. At full scale and no shift the quad spans 300 to 320.
    EXPECT_EQ(RowOf(grown), "frme 6 [300 50 320 70] uv(0 1)-(1 0) #FF0000AA");
    FrContentInvalidate(f, 4, FR_CONTENT_ALL);
    FrContentTick(0);
    EXPECT_EQ(RowOf(grown), "frme 6 [300 50 320 70] uv(0 1)-(1 0) #FF0000AA");
    // Painted no more: the frame keeps no reference of its own.
    onPaint = nullptr;
    FrContentInvalidate(f, 4, FR_CONTENT_ALL);
    FrContentTick(0);
    EXPECT_EQ(FrHandleToRecord(f)->content.placements.Count(), 0u);
    HandleClose(grown);
}

TEST_F(FrContentTest, ZeroWidthKeepsItsMaskAndReleasesModels) {
    FrHandle f = Box(0, 0, 0, 40, 30);
    FrContentTick(0);
    EXPECT_EQ(FrContentLayerCount(f, 0), 1u);
    TakeLog();
    FrFrameSetWidth(f, 0);
    FrRectRelayoutPass();
    FrContentTick(0);
    EXPECT_TRUE(Paints().empty());
    EXPECT_EQ(FrContentLayerCount(f, 0), 0u);
    // Without area nothing is painted, but the dirty bits must survive the tick, or the frame
    // would stay empty once it gets a width again.
    EXPECT_EQ(FrHandleToRecord(f)->content.dirty, 0x3FFu);
    FrContentTick(0);
    EXPECT_TRUE(Paints().empty());
    FrFrameSetWidth(f, 10);
    FrRectRelayoutPass();
    FrContentTick(0);
    EXPECT_EQ(Paints(), (Log{At(f, "1"), At(f, "8")}));
    EXPECT_EQ(masks.back(), 0x3FFu);
}

TEST_F(FrContentTest, HiddenFrameAndSubtreeReleaseAndRepaintWhenShown) {
    FrHandle f = Box(0, 0, 0, 40, 30);
    FrHandle child = Box(f, 0, 0, 10, 10);
    FrContentTick(0);
    FrFrameShow(f, 0);
    FrContentTick(0);
    // Only the parent was hidden, yet the child's models must go as well.
    EXPECT_EQ(FrContentLayerCount(child, 0), 0u);
    TakeLog();
    FrFrameShow(f, 1);
    FrContentTick(0);
    Log paints = Paints();
    // Messages 1 and 8 for each of the two frames.
    EXPECT_EQ(paints.size(), 4u);
    EXPECT_EQ(FrContentLayerCount(child, 3), 1u);
}

TEST_F(FrContentTest, SelfInvalidationIsPaintedOnceMoreThenDeferred) {
    FrHandle f = Box(0, 0, 0, 40, 30);
    int once = 1;
    onPaint = [&](FrHandle frame) {
        // True for the first paint alone, so the second paint leaves nothing dirty.
        if (once-- > 0)
            FrContentInvalidate(frame, 4, 0x4);
    };
    FrContentTick(0);
    // Both paints happen in one tick: the full mask, then just the layer dirtied while painting.
    EXPECT_EQ(masks, (std::vector<u32>{0x3FF, 0x4}));
    EXPECT_EQ(g_lines, Log{"Frame: Cyclical model invalidation detected (layers:4)"});

    // A painter that always dirties itself is bounded per tick.
    masks.clear();
    g_lines.clear();
    onPaint = [&](FrHandle frame) { FrContentInvalidate(frame, 4, 0x4); };
    FrContentInvalidate(f, 4, 0x1);
    FrContentTick(0);
    // The second paint dirties layer 2 again, but the tick ends there and leaves the bit for the
    // next one.
    EXPECT_EQ(masks, (std::vector<u32>{0x1, 0x4}));
    EXPECT_EQ(g_lines.size(), 3u);
    FrContentTick(0);
    // Two more paints, 2 + 2 = 4: the limit holds for each tick, not just the first.
    EXPECT_EQ(masks.size(), 4u);
    onPaint = nullptr;
    FrContentTick(0);
    FrContentTick(0);
    // The bit left over is painted once by the first of these ticks; the second finds nothing
    // dirty.
    EXPECT_EQ(masks.size(), 5u);
}

TEST_F(FrContentTest, EffectiveAlphaStopsAtTheWindow) {
    FrHandle window = Box(0, 0, 0, 100, 100, FR_STYLE_WINDOW);
    FrHandle child = Box(window, 0, 0, 10, 10);
    FrHandle nested = Box(window, 0, 0, 10, 10, FR_STYLE_WINDOW);
    FrContentTick(0);
    FrFrameSetAlpha(window, 0.5f);
    FrFrameSetAlpha(child, 0.5f);
    // 0.5 * 255 = 127.5, rounded to 128. The child multiplies in its parent's alpha, 0.25 * 255 =
    // 63.75, so 64, while the nested window ignores its parent and stays at 255.
    EXPECT_EQ(ModelOf(Model(window, 0))->alpha, 128u);
    EXPECT_EQ(ModelOf(Model(child, 0))->alpha, 64u);
    EXPECT_EQ(ModelOf(Model(nested, 0))->alpha, 255u);
    // New models take the alpha as they are added.
    FrContentInvalidate(child, 4, 0x8);
    FrContentTick(0);
    EXPECT_EQ(ModelOf(Model(child, 3))->alpha, 64u);

    // A frame with its own alpha is told instead.
    std::vector<float> told;
    OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_ALPHA)
            told.push_back(*reinterpret_cast<float*>(w));
        return std::nullopt;
    });
    FrHandle own = Make(window, 1);
    FrFrameSetOwnAlpha(own, 1);
    FrFrameSetAlpha(window, 0.25f);
    // own was never given an alpha, so the value it hears is the window's, and it hears it once.
    EXPECT_EQ(told, std::vector<float>{0.25f});
    EXPECT_EQ(FrFrameGetAlpha(window), 0.25f);
}

TEST_F(FrContentTest, FadeOutDestroysTheTickAfter) {
    FrHandle f = Box(0, 0, 0, 40, 30);
    FrContentTick(0);
    FrFrameFade(f, FR_FADE_DESTROY, 1.0f, 0.0f, 0.5f);
    FrContentTick(0.25f);
    EXPECT_EQ(FrFrameGetAlpha(f), 0.5f);
    EXPECT_EQ(ModelOf(Model(f, 0))->alpha, 128u);
    EXPECT_FALSE(FrHandleToRecord(f)->state & FR_STATE_TRANSPARENT);
    // Looks for the frame's record in the cached render list by pointer.
    auto listed = [](FrHandle frame) {
        u32 n;
        FrFrameRecord* const* list = FrCacheGetRenderList(&n);
        return std::find(list, list + n, FrHandleToRecord(frame)) != list + n;
    };
    EXPECT_TRUE(listed(f));
    FrContentTick(0.25f);
    // The fade has now run its full 0.5, but the frame lives on for this tick, transparent and off
    // the render list; the next tick destroys it.
    ASSERT_TRUE(FrFrameIsValid(f));
    EXPECT_TRUE(FrHandleToRecord(f)->state & FR_STATE_TRANSPARENT);
    EXPECT_FALSE(listed(f));
    FrContentTick(0.01f);
    EXPECT_FALSE(FrFrameIsValid(f));
}

TEST_F(FrContentTest, FadeWithTheFocusFlagGivesFocusWhenItEnds) {
    FrHandle other = Box(0, 0, 0, 40, 30);
    FrHandle f = Box(0, 50, 0, 40, 30);
    FrFrameSetFocus(other);
    // A fade picks up at the present alpha, so from the default of 1 this one would already be at
    // its end.
    FrFrameSetAlpha(f, 0.0f);
    FrContentTick(0);
    FrFrameFade(f, FR_FADE_FOCUS, 0.0f, 1.0f, 0.5f);
    FrContentTick(0.25f);
    EXPECT_EQ(FrGetFocusFrame(), other);
    // Clears the log so that message 25 below can only come from the tick that ends the fade.
    TakeLog();
    FrContentTick(0.25f);
    EXPECT_EQ(FrGetFocusFrame(), f);
    Log log = TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), At(f, "25")), log.end());
    EXPECT_EQ(FrFrameGetAlpha(f), 1.0f);
    ASSERT_TRUE(FrFrameIsValid(f));  // no destruction without flag 1
}

TEST_F(FrContentTest, FadeContinuesFromThePresentAlpha) {
    FrHandle f = Box(0, 0, 0, 40, 30);
    FrFrameSetAlpha(f, 0.75f);
    FrFrameFade(f, 0, 1.0f, 0.5f, 2.0f);
    // 0.75 lies halfway from 1.0 to 0.5, so the fade starts with half of its 2.0 spent. At 1.5 the
    // alpha is 1 - 0.5 * 0.75 = 0.625.
    EXPECT_EQ(FrHandleToRecord(f)->content.fadeElapsed, 1.0f);
    FrContentTick(0.5f);
    EXPECT_EQ(FrFrameGetAlpha(f), 0.625f);
    FrContentTick(0.5f);
    EXPECT_EQ(FrFrameGetAlpha(f), 0.5f);
    EXPECT_FALSE(FrHandleToRecord(f)->content.fadeLink.IsLinked());
    // Flag 4 starts over at the start alpha.
    FrFrameFade(f, FR_FADE_RESTART, 1.0f, 0.0f, 1.0f);
    // The alpha was 0.5, so without the restart flag this fade would begin halfway.
    EXPECT_EQ(FrFrameGetAlpha(f), 1.0f);
    EXPECT_EQ(FrHandleToRecord(f)->content.fadeElapsed, 0.0f);
}

TEST_F(FrContentTest, MisuseIsFatal) {
    FrHandle f = Box(0, 0, 0, 40, 30);
    FrContentTick(0);
    HGrModel m = Model(f, 0);
    EXPECT_FR_FATAL(FrContentAddModels(f, 1, &m, 0, 0), "FrContent");
    EXPECT_FR_FATAL(FrFrameSetAlpha(f, 1.5f), "FrApi");
    EXPECT_FR_FATAL(FrFrameFade(f, 0, 0.0f, 1.0f, -1.0f), "FrApi");
    EXPECT_FR_FATAL(FrFrameFade(f, 0, 0.0f, 2.0f, 1.0f), "FrApi");
    // Valid calls in these tests pass 4 and a mask with at least one bit. An empty mask is an
    // error, not a request for no work.
    EXPECT_FR_FATAL(FrContentInvalidate(f, 5, 0), "FrContent");
    EXPECT_FR_FATAL(FrContentInvalidate(f, 4, 0), "FrContent");
}

TEST_F(FrContentTest, CaretBlinksOnTheFocusFrame) {
    FrHandle a = Box(0, 0, 0, 40, 30);
    FrHandle b = Box(0, 50, 0, 40, 30);
    FrContentTick(0);
    FrFrameChangeState(FrHandleToRecord(a), FR_STATE_FOCUS, 0, 0);
    auto visible = [](FrHandle f) { return ModelOf(Model(f, 7))->visible; };
    EXPECT_EQ(visible(a), 1u);
    EXPECT_EQ(visible(b), 0u);  // added while b had no focus
    std::vector<u32> phases;
    for (int i = 0; i < 8; ++i) {
        FrContentTick(0.25f);
        phases.push_back(visible(a));
    }
    // Shown for 0.5, hidden for 0.5, starting when the focus arrives: 0.25 is shown, 0.5 and 0.75
    // are hidden, 1.0 is shown again.
    EXPECT_EQ(phases, (std::vector<u32>{1, 0, 0, 1, 1, 0, 0, 1}));
    // Moving focus shows the new caret at once and hides the old one.
    FrContentTick(0.25f);
    FrFrameChangeState(FrHandleToRecord(a), 0, FR_STATE_FOCUS, 0);
    FrFrameChangeState(FrHandleToRecord(b), FR_STATE_FOCUS, 0, 0);
    EXPECT_EQ(visible(a), 0u);
    EXPECT_EQ(visible(b), 1u);
    // The blink starts over with the new focus. On the old clock this tick would reach 2.5, a
    // hidden phase.
    FrContentTick(0.25f);
    EXPECT_EQ(visible(b), 1u);
    FrContentTick(0.25f);
    EXPECT_EQ(visible(b), 0u);
}

TEST_F(FrContentTest, ModalShadeRisesTo51AndSharesOneMaterial) {
    FrHandle d1 = Box(0, 100, 100, 40, 30, FR_STYLE_MODAL);
    FrHandle d2 = Box(0, 200, 100, 40, 30, FR_STYLE_MODAL);
    FrContentTick(0);
    FrFrameRecord* r1 = FrHandleToRecord(d1);
    HGrModel s1 = FrContentShadeModel(r1);
    ASSERT_NE(s1, nullptr);
    float w, h;
    FrScreenGetSize(&w, &h);
    // The shade covers the whole screen, not the dialog's 40 by 30.
    EXPECT_EQ(RowOf(s1), "frme 6 [0 0 " + std::to_string(int(w)) + " " + std::to_string(int(h)) +
                             "] uv(0 1)-(1 0) new1");
    // Black, blended, its alpha scaled by the model's: opaque black would hide the screen.
    const RecMaterial* shadeMat = ModelOf(s1)->materials[0];
    ASSERT_EQ(shadeMat->textures.size(), 1u);
    EXPECT_EQ(shadeMat->textures[0]->pixels, std::vector<u32>(16, 0xFF000000u));
    EXPECT_EQ(shadeMat->stageValues, std::vector<u32>{7});
    // Both bits of 0x12 must be set; other flags are left open.
    EXPECT_EQ(shadeMat->stageFlags[0] & 0x12u, 0x12u);
    EXPECT_EQ(ModelOf(s1)->materials[0], ModelOf(FrContentShadeModel(FrHandleToRecord(d2)))->materials[0]);
    std::vector<u32> alphas{ModelOf(s1)->alpha};
    for (int i = 0; i < 6; ++i) {
        FrContentTick(0.05f);
        alphas.push_back(ModelOf(s1)->alpha);
    }
    // (0.2 - x * x * 0.2) * 255 with x = (0.25 - t) * 4.
    EXPECT_EQ(alphas, (std::vector<u32>{0, 18, 33, 43, 49, 51, 51}));
    // A repaint of layer 0 rebuilds the shade with its present alpha.
    FrContentInvalidate(d1, 4, 0x1);
    FrContentTick(0);
    // Fetches the model anew, since the repaint may have replaced s1.
    EXPECT_EQ(ModelOf(FrContentShadeModel(r1))->alpha, 51u);
    FrFrameDestroy(d1);
    FrFrameDestroy(d2);
    FrHandleReleaseDeferred();
}

}  // namespace

}  // namespace frcontenttest
