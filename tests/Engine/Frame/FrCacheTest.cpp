// Render list and draw-command list: small scenes painted with known quads
// and drawn into the recorder, compared with hand-written tables.
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrMouse.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

std::vector<std::string> g_lines;
void Listen(u32, const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += char(*text);
    g_lines.push_back(s);
}

class FrCacheTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // 1600 x 1200 units
        FrRectRelayoutPass();
        g_lines.clear();
        LogAddListener(Listen);
        // Class A paints a colour quad per layer it is given: #FF00iiLL
        // for frame id ii and layer LL.
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_PAINT_REQUEST) {
                auto* p = reinterpret_cast<FrPaintRecord*>(w);
                u32 wanted = layersOf.count(m->frame) ? layersOf[m->frame] : 0x1;
                for (u32 layer = 0; layer < 10; ++layer)
                    if (p->dirty & wanted & (1u << layer)) {
                        u32 colour = 0xFF000000u | FrFrameGetId(m->frame) << 8 | layer;
                        HGrMaterial mat = FrGr().buildColorMaterial(colour, 992);
                        HGrModel model = FrModelQuad({0, 0, p->width, p->height}, {0, 0}, {1, 1}, mat);
                        HandleClose(mat);
                        FrContentAddModels(m->frame, 1, &model, layer, 1);
                    }
            }
            if (m->id == FR_MSG_CUSTOM_DRAW) {
                auto* r = reinterpret_cast<FrCustomDrawRecord*>(w);
                char buf[96];
                std::snprintf(buf, sizeof buf, "43 %u arg %u (%g %g %g %g)", FrFrameGetId(m->frame),
                              u32(r->argument), double(r->x0), double(r->y0), double(r->x1),
                              double(r->y1));
                Rec().log.push_back(buf);
            }
            return std::nullopt;
        });
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        FrameTest::TearDown();
        FrContentTick(0);
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    FrHandle Box(FrHandle parent, u32 id, float x, float y, float w, float h, u32 style = 0) {
        FrHandle f = Make(parent, 0, id, style);
        FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, h});
        return f;
    }
    // One picture: repaint, then draw.
    Log Picture(FrParam argument = 7) {
        FrRectRelayoutPass();
        FrContentTick(0);
        TakeRecLog();
        FrCacheDraw(argument);
        return TakeRecLog();
    }
    static std::vector<u32> RenderIds() {
        u32 n;
        FrFrameRecord* const* list = FrCacheGetRenderList(&n);
        std::vector<u32> ids;
        for (u32 i = 0; i < n; ++i)
            ids.push_back(list[i]->chain.childId);
        return ids;
    }
    static std::vector<u32> Depths() {
        u32 n;
        FrFrameRecord* const* list = FrCacheGetRenderList(&n);
        std::vector<u32> keys;
        for (u32 i = 0; i < n; ++i)
            keys.push_back(list[i]->depthKey);
        return keys;
    }

    std::map<FrHandle, u32> layersOf;
};

TEST_F(FrCacheTest, SiblingsOfOneLayerSortAsTheQuicksortLeavesThem) {
    FrHandle a = Box(0, 1, 0, 0, 100, 100);
    Box(0, 2, 0, 0, 100, 100);
    Box(0, 3, 0, 0, 100, 100);
    Box(a, 4, 0, 0, 50, 50);
    // Walked R, A, A', B, C; sorted R, C, A, B, A'.
    EXPECT_EQ(RenderIds(), (std::vector<u32>{0, 3, 1, 2, 4}));
    EXPECT_EQ(Depths(), (std::vector<u32>{0, 1, 1, 1, 2}));
    // The root has no layers; the three siblings share the screen as their
    // clip and are batched at depth 1, A' at depth 2 under A's visible area.
    EXPECT_EQ(Picture(), (Log{
                             "viewport 0 0 1 1",
                             "render 1: #FF000300 #FF000100 #FF000200",
                             "render 1: #FF000400",
                             "viewport 0 0 1 1",
                         }));
}

TEST_F(FrCacheTest, LaterDialogLiesWhollyAbove) {
    FrHandle first = Box(0, 1, 0, 0, 400, 400, FR_STYLE_WINDOW);
    Box(Box(first, 2, 0, 0, 100, 100), 3, 0, 0, 50, 50);
    FrHandle second = Box(0, 5, 100, 100, 400, 400, FR_STYLE_WINDOW);
    Box(second, 6, 0, 0, 100, 100);
    FrRectRelayoutPass();
    EXPECT_EQ(RenderIds(), (std::vector<u32>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(Depths(), (std::vector<u32>{0, 1, 2, 3, 4, 5}));
    FrFrameActivate(first);
    EXPECT_EQ(RenderIds(), (std::vector<u32>{0, 5, 6, 1, 2, 3}));
}

TEST_F(FrCacheTest, OffScreenAndPartlyOnScreen) {
    // A custom-drawn box left of the screen shows nothing, nor does its child.
    FrHandle away = Box(0, 1, -500, 0, 100, 100, FR_STYLE_CUSTOM_DRAW);
    Box(away, 2, 0, 0, 50, 50);
    // Half on screen: its client layer is drawn under a clamped viewport.
    FrHandle half = Box(0, 3, -80, 0, 160, 120);
    layersOf[half] = 0x10;
    EXPECT_EQ(Picture(), (Log{
                             "viewport 0 0 1 1",
                             "viewport 0 0 0.05 0.1",
                             "render 1: #FF000304",
                             "viewport 0 0 1 1",
                         }));
}

TEST_F(FrCacheTest, CustomDrawEveryPictureAndInvertedViewportIgnored) {
    // Class B: custom drawn, with a right margin of 40.
    OnMessage(1, [](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
        if (m->id == FR_MSG_MARGINS)
            reinterpret_cast<FrRect*>(l)->right = 40;
        return K().classes[0].hook(m, w, l);
    });
    FrHandle custom = Make(0, 1, 1, FR_STYLE_CUSTOM_DRAW);
    FrFrameSetRect(custom, FrPoint{800, 600}, FrSize{120, 300});
    layersOf[custom] = 0;
    const Log picture = {
        "viewport 0 0 1 1",
        "viewport 0.5 0.5 0.55 0.75",
        "43 1 arg 7 (0.5 0.5 0.55 0.75)",
        "viewport 0 0 1 1",
    };
    EXPECT_EQ(Picture(), picture);
    EXPECT_EQ(Picture(), picture);
    u32 rebuilds = FrCacheRebuildCount();
    for (int i = 0; i < 100; ++i)
        Picture();
    EXPECT_EQ(FrCacheRebuildCount(), rebuilds);

    // Moving only repositions: the built list keeps the command, whose
    // client rectangle now lies left of the screen while the frame does not.
    FrFrameSetPos(custom, FrPoint{-100, 600});
    EXPECT_EQ(Picture(), (Log{
                             "viewport 0 0 1 1",
                             "43 1 arg 7 (0 0 1 1)",
                             "viewport 0 0 1 1",
                         }));
    EXPECT_EQ(g_lines, (Log{"FrCache: ignored invalid client viewport rect "
                            "(0.000000,0.500000,-0.012500,0.750000)"}));
    EXPECT_EQ(FrCacheRebuildCount(), rebuilds);
}

// Every drawn model shows where its frame lies on the screen: the view and
// projection of each viewport undo the viewport's own placement, also when
// the viewport is clamped to the screen or is a child's narrower clip.
TEST_F(FrCacheTest, ModelsShowAtTheirFramesPlaceUnderEveryViewport) {
    FrHandle whole = Box(0, 1, 100, 200, 300, 150);
    layersOf[whole] = 0x211;  // clip, client and top groups
    FrHandle half = Box(0, 2, -80, 1000, 160, 120);
    layersOf[half] = 0x11;
    // A custom-drawn parent shows its children only within its client area.
    FrHandle parent = Box(0, 3, 900, 300, 200, 200, FR_STYLE_CUSTOM_DRAW);
    FrHandle child = Box(parent, 4, 150, 20, 100, 50);  // sticks out of its parent
    layersOf[child] = 0x11;
    Picture();
    const struct Case {
        FrHandle frame;
        u32 layer;
        FrRect where;
    } cases[] = {
        {whole, 0, {100, 200, 400, 350}}, {whole, 4, {100, 200, 400, 350}},
        {whole, 9, {100, 200, 400, 350}}, {half, 0, {-80, 1000, 80, 1120}},
        {half, 4, {-80, 1000, 80, 1120}}, {child, 0, {1050, 320, 1150, 370}},
        {child, 4, {1050, 320, 1150, 370}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FrFrameGetId(c.frame) << " layer " << c.layer);
        const FrFrameRecord* rec = FrHandleToRecord(c.frame);
        ASSERT_GT(rec->content.layers.Count(), c.layer);
        ASSERT_EQ(rec->content.layers[c.layer].Count(), 1u);
        const FrRect r = ScreenBoundsOf(rec->content.layers[c.layer][0], 1600, 1200);
        EXPECT_NEAR(r.left, c.where.left, 0.01);
        EXPECT_NEAR(r.bottom, c.where.bottom, 0.01);
        EXPECT_NEAR(r.right, c.where.right, 0.01);
        EXPECT_NEAR(r.top, c.where.top, 0.01);
    }
    // The child's clip is its parent's area; the models of the clipped
    // viewports were bound under that very viewport.
    const FrRect clip = FrRectClip(FrHandleToRecord(child));
    EXPECT_EQ(clip.left, 900);
    EXPECT_EQ(clip.right, 1100);
    const FrGrViewport& seen = ModelOf(FrHandleToRecord(child)->content.layers[0][0])->viewport;
    EXPECT_FLOAT_EQ(seen.x0, 900.0f / 1600);
    EXPECT_FLOAT_EQ(seen.x1, 1100.0f / 1600);
    // The caller's transforms are left as they were.
    for (u32 s : {0u, 1u})
        EXPECT_TRUE(Rec().marks[s].empty()) << s;
}

TEST_F(FrCacheTest, HidingTheUiAndHiddenFrames) {
    FrHandle hud = Box(0, 1, 0, 0, 100, 100);
    Box(hud, 2, 0, 0, 50, 50);
    FrHandle other = Box(0, 3, 0, 0, 100, 100);
    FrHandle kept = Box(other, 4, 0, 0, 50, 50);
    // New frames start in the hideable UI layer.
    FrFrameChangeState(FrHandleToRecord(other), 0, FR_STATE_UI_LAYER, 0);
    FrFrameChangeState(FrHandleToRecord(kept), 0, FR_STATE_UI_LAYER, 0);
    EXPECT_EQ(RenderIds(), (std::vector<u32>{0, 3, 1, 2, 4}));
    FrShowUi(0);
    FrShowUi(0);
    EXPECT_FALSE(FrIsUiShown());
    EXPECT_EQ(RenderIds(), (std::vector<u32>{3, 4}));
    FrShowUi(1);
    EXPECT_EQ(RenderIds(), (std::vector<u32>{3, 4}));
    FrShowUi(1);
    EXPECT_EQ(RenderIds(), (std::vector<u32>{0, 3, 1, 2, 4}));

    // The pointer finds its frame again at the next picture after the
    // render list changed, even when no frame changed state.
    FrRectRelayoutPass();
    FrMouseEvent move{5, 0, 75.0f / 1600, 75.0f / 1200, 0, 0};
    FrOnMouseMove(&move);
    EXPECT_EQ(FrGetHoverFrame(), hud);
    FrShowUi(0);
    EXPECT_EQ(FrGetHoverFrame(), hud);
    FrMouseRefresh();
    EXPECT_EQ(FrGetHoverFrame(), other);
    FrShowUi(1);
    FrMouseRefresh();
    EXPECT_EQ(FrGetHoverFrame(), hud);
    FrFrameShow(hud, 0);
    FrMouseRefresh();
    EXPECT_EQ(FrGetHoverFrame(), other);
    EXPECT_EQ(RenderIds(), (std::vector<u32>{0, 3, 4}));
}

}  // namespace
