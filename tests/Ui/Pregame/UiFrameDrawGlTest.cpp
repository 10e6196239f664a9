// Frames drawn by the frame system through the engine's table on the
// headless OpenGL device: each frame's content lands on the pixels of its
// rectangle, clipped by its parent and by the screen.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "tests/Engine/Dx9/GlDeviceKit.h"

namespace UiFrameDrawGlTest {

// Full screen on the headless desktop's mode: one interface unit per pixel.
constexpr u32 W = 1024, H = 768;

// Colour (0xRRGGBB) and layer each frame paints, by handle.
struct Paint {
    u32 colour;
    u32 layer;
    bool textured = false;  // a texture material whose alpha the model colour scales
};
std::map<FrHandle, Paint> g_paint;

u32 PaintProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_PAINT_REQUEST && g_paint.count(msg->frame)) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        const Paint& paint = g_paint[msg->frame];
        if (p->dirty & (1u << paint.layer)) {
            HGrMaterial mat = nullptr;
            if (paint.textured) {
                HGrTexture tex = GrBuildColorTexture(0xFF000000u | paint.colour);
                const u32 op = 7, flags = 0x192;
                mat = GrMaterialCreate(1, &tex, &op, &flags, nullptr, nullptr, 0x3E0, 0);
                HandleClose(tex);
            } else {
                mat = FrGr().buildColorMaterial(0xFF000000u | paint.colour, 992);
            }
            HGrModel model = FrModelQuad({0, 0, p->width, p->height}, {0, 0}, {1, 1}, mat);
            HandleClose(mat);
            FrContentAddModels(msg->frame, 1, &model, paint.layer, 1);
        }
    }
    return FrFrameDefProc(msg, w, l);
}

struct Box {
    u32 x0, y0, x1, y1;  // pixels, rows from the top, exclusive ends
    bool operator==(const Box&) const = default;
};
void PrintTo(const Box& b, std::ostream* os) {
    *os << "{" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << "}";
}

class UiFrameDrawGl : public GlDeviceKit {
protected:
    void SetUp() override {
        ASSERT_NE(DxGlExecutor(), nullptr);
        KitStartGlEngine();
        device_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        GrDeviceSelectBank(device_, 0);
        GrDeviceSetSetting(device_, 0, GR_SET_WIDTH, W);
        GrDeviceSetSetting(device_, 0, GR_SET_HEIGHT, H);
        GrDeviceSetSetting(device_, 0, GR_SET_COLOR_DEPTH, 24);
        ASSERT_EQ(GrDeviceValidate(device_), 1u);
        UiFrameGraphicsInstall(device_);
        FrScreenSetSize(W, H);
        root_ = FrFrameRecordCreate(nullptr, 0, 0, PaintProc, 0, nullptr);
    }
    void TearDown() override {
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrContentTick(0);
        FrModelFlushCache();
        FrMsgShutdown();
        FrFormShutdown();
        g_paint.clear();
        UiFrameGraphicsInstall(nullptr);
        if (device_)
            HandleClose(device_);
        KitStopGlEngine();
        KitTearDown();
    }
    FrHandle Frame(FrHandle parent, float x, float y, float w, float h, u32 colour, u32 layer, u32 style = 0) {
        FrHandle f = FrFrameCreate(parent, style, 0, PaintProc, 0, nullptr);
        FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, h});
        g_paint[f] = Paint{colour, layer};
        return f;
    }
    // One picture as the frame system draws it, read back.
    std::vector<u32> Picture() {
        FrRectRelayoutPass();
        FrContentTick(0);
        const u32 black = 0xFF000000u;
        GrDeviceClear(device_, 1, &black);
        FrCacheDraw(0);
        GrDeviceFlushScene(device_);
        std::vector<u32> shot(size_t(W) * H);
        const ImgSize size{W, H};
        EXPECT_EQ(GrDeviceCapture(device_, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        for (u32& p : shot)
            p &= 0xFFFFFF;
        return shot;
    }
    // The bounds of the pixels of each colour.
    static std::map<u32, Box> Boxes(const std::vector<u32>& shot) {
        std::map<u32, Box> boxes;
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x) {
                const u32 c = shot[size_t(y) * W + x];
                auto [it, fresh] = boxes.try_emplace(c, Box{x, y, x + 1, y + 1});
                Box& b = it->second;
                if (!fresh)
                    b = Box{std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
            }
        return boxes;
    }

    HGrDevice device_ = nullptr;
    FrFrameRecord* root_ = nullptr;
};

TEST_F(UiFrameDrawGl, ContentLandsOnItsRectanglesPixels) {
    // Interface y grows upwards: a frame at y spans rows H - top .. H - y.
    // A custom-drawn panel shows its children only within its client area.
    FrHandle panel = Frame(0, 100, 200, 300, 150, 0xFF0000, 4, FR_STYLE_CUSTOM_DRAW);
    Frame(0, 900, 700, 200, 200, 0x00FF00, 0);                    // partly off the screen
    Frame(panel, 250, 100, 100, 100, 0x0000FF, 0);                // sticks out of the panel
    const std::vector<u32> shot = Picture();
    const std::map<u32, Box> boxes = Boxes(shot);
    ASSERT_EQ(boxes.size(), 4u) << "black and three colours";
    EXPECT_EQ(boxes.at(0xFF0000), (Box{100, H - 350, 400, H - 200}));
    EXPECT_EQ(boxes.at(0x00FF00), (Box{900, 0, W, H - 700}));
    // The child is clipped to its parent: x 350..400, y 300..350 of its 350..450, 300..400.
    EXPECT_EQ(boxes.at(0x0000FF), (Box{350, H - 350, 400, H - 300}));
    // The child covers that corner of the panel wholly.
    u32 blue = 0;
    for (u32 p : shot)
        blue += p == 0x0000FF;
    EXPECT_EQ(blue, 50u * 50u);

    // Moving the panel moves its content and the child's clip with it.
    FrFrameSetRect(panel, FrPoint{0, 0}, FrSize{300, 150});
    const std::map<u32, Box> moved = Boxes(Picture());
    EXPECT_EQ(moved.at(0xFF0000), (Box{0, H - 150, 300, H}));
    EXPECT_EQ(moved.at(0x0000FF), (Box{250, H - 150, 300, H - 100}));
}

TEST_F(UiFrameDrawGl, FrameAlphaAndModalShadeBlendOverWhatLiesBelow) {
    Frame(0, 0, 0, W, H, 0xFFFFFF, 0);
    FrHandle half = Frame(0, 100, 100, 100, 100, 0xFF0000, 0);
    g_paint[half].textured = true;
    FrFrameSetAlpha(half, 0.5f);
    std::vector<u32> shot = Picture();
    // Half red over white, within rounding of the blend.
    const u32 mid = shot[size_t(H - 150) * W + 150];
    EXPECT_EQ(mid >> 16, 0xFFu);
    EXPECT_NEAR(int((mid >> 8) & 0xFF), 0x80, 2);
    EXPECT_NEAR(int(mid & 0xFF), 0x80, 2);

    // A modal frame shades everything below it to a fifth black once its shade has risen.
    Frame(0, 600, 400, 100, 100, 0x0000FF, 0, FR_STYLE_MODAL);
    FrRectRelayoutPass();
    FrContentTick(0);
    FrContentTick(0.3f);
    shot = Picture();
    const u32 shaded = shot[size_t(H - 10) * W + 10];
    EXPECT_NEAR(int(shaded & 0xFF), 204, 2) << std::hex << shaded;
    EXPECT_EQ(shot[size_t(H - 450) * W + 650], 0x0000FFu) << "the modal frame itself is not shaded";
}

}  // namespace UiFrameDrawGlTest
