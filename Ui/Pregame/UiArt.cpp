/*
 * Draws shared art for windows and buttons in answer to frame messages. Banner, marker and panel
 * art is added when a paint request marks the content dirty, while the two button skins paint one
 * cell of an image list as the button's face. Each skin's list is static state, made when its
 * class is registered and closed when the class is unregistered, so painting depends on that
 * order. The mesh functions only compute vertices and indices; the functions that add or build
 * then turn them into graphics objects.
 */
#include "Ui/Pregame/UiArt.h"

#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlArt.h"

namespace {

// One skin's image list, shared by the buttons of that class. live is claimed before the list is
// made and released before it is closed.
struct ListArt {
    bool live = false;
    HFrameImageList list = nullptr;
};
ListArt s_window, s_toggle;

constexpr float kBarHeight = 128.0f;
constexpr float kBarEnd = 384.0f;
constexpr u32 kBarBlend = 1;
constexpr u32 kBarFlags = 992;
constexpr u32 kVertexFormat = 0x101;

// Paint message 1 for part 0: the face of a button over its client area.
bool FacePaint(const FrMessage* msg, FrParam wparam) {
    return msg->id == FR_MSG_PAINT && *reinterpret_cast<const u32*>(wparam) == 0;
}

// The image model goes back to the painter through the record's model field. It starts as null, so
// the field never holds a stray value.
void PaintCell(const FrMessage* msg, FrParam wparam, HFrameImageList list, u32 cell) {
    auto* r = reinterpret_cast<FrPaintLayerRecord*>(wparam);
    HGrModel model = nullptr;
    FrFrameAddImage(msg->frame, r->client, list, cell, r->layer, &model);
    r->model = model;
}

// Bit 0 of dirty stands for the content. The id is tested first because wparam is read as a paint
// record only for this message.
bool Content(const FrMessage* msg, FrParam wparam) {
    return msg->id == FR_MSG_PAINT_REQUEST && (reinterpret_cast<const FrPaintRecord*>(wparam)->dirty & 1);
}

}  // namespace

void UiArtAddBanner(FrHandle frame, float width, HGrModel* out) {
    const UiArtName n = UiArtFile(UI_ART_BANNER);
    FrFrameAddTexturedQuad(frame, FrRect{0, 0, width, 64}, n.text, 256, 64, FrTexelPoint{0, 0},
                           FrTexelPoint{256, 64}, 7, 18, UI_LAYER_ART, out);
}

// Larger y is higher up: at height 600 the strip covers y 536 to 600. The 256 by 64 texture is
// stretched to the width and keeps its height.
void UiArtAddTitleStrip(FrHandle frame, float width, float height, HGrModel* out) {
    const UiArtName n = UiArtFile(UI_ART_BANNER);
    FrFrameAddTexturedQuad(frame, FrRect{0, height - 64, width, height}, n.text, 256, 64, FrTexelPoint{0, 0},
                           FrTexelPoint{256, 64}, 7, 18, UI_LAYER_ART, out);
}

// The 16 by 16 marker ends at the right edge and reaches 4 units past r.bottom: with right 100 and
// bottom 50 it covers x 84 to 100 and y 38 to 54. The message is still passed on after drawing.
u32 UiArtMarkerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (Content(msg, wparam)) {
        const FrRect& r = reinterpret_cast<const FrPaintRecord*>(wparam)->frame;
        const UiArtName n = UiArtFile(UI_ART_MARKER);
        FrFrameAddTexturedQuad(msg->frame, FrRect{r.right - 16, r.bottom - 12, r.right, r.bottom + 4}, n.text, 16,
                               16, FrTexelPoint{0, 0}, FrTexelPoint{16, 16}, 7, 0, 4, nullptr);
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Paint requests draw the nine-part panel and then go on to the base; margins and the frame hit
// test are answered here and do not reach it.
u32 UiArtPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST:
        if (Content(msg, wparam))
            UiArtNineGrid(msg->frame, reinterpret_cast<const FrPaintRecord*>(wparam)->frame, UI_ART_PANEL, 128, 128,
                          UI_LAYER_ART);
        break;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{8, 10, 16, 14};
        return 0;
    case FR_MSG_HIT_TEST_FRAME:
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Cells come in pairs, unpressed then pressed: 0 and 1 exit, 2 and 3 restore, 4 and 5 minimise. An
// unpressed restore button gives 3 - 1 = 2. Minimise wins if both style bits are set.
u32 UiArtWindowButtonCell(u32 style, u32 pressed) {
    const u32 cell = (style & UI_ART_BTN_MIN) ? 5 : (style & UI_ART_BTN_RESTORE) ? 3 : 1;
    return pressed ? cell : cell - 1;
}

// Disabled wins over lit, so a checked toggle that is disabled shows cell 2.
u32 UiArtToggleCell(u32 disabled, u32 lit) {
    return disabled ? 2 : lit ? 1 : 0;
}

u32 UiArtWindowButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlBtnProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_window.live, "UiArt", __LINE__);
        s_window.list = UiArtImageList(UI_ART_WINDOW_BUTTONS, 21, 21, 128, 32, 6);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_window.live, "UiArt", __LINE__);
        HandleCloseSafe(s_window.list);
        return 0;
    default:
        // Returning 0 keeps the base button from painting its own face; paint messages for other
        // parts still go to it.
        if (FacePaint(msg, wparam)) {
            PaintCell(msg, wparam, s_window.list, UiArtWindowButtonCell(msg->style, CtlBtnIsPressed(msg->frame)));
            return 0;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiArtToggleButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlBtnProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_toggle.live, "UiArt", __LINE__);
        s_toggle.list = UiArtImageList(UI_ART_TOGGLE, 32, 16, 64, 32, 3);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_toggle.live, "UiArt", __LINE__);
        HandleCloseSafe(s_toggle.list);
        return 0;
    // The wanted size equals one cell of the list, and the margins below are zero, so the cell is
    // not squeezed.
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{32, 16};
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    default:
        if (FacePaint(msg, wparam)) {
            const FrHandle f = msg->frame;
            // Hovered, checked and pressed share one cell, so hovering over an unchecked toggle
            // makes it look checked.
            const u32 lit = FrFrameIsHovered(f) || CtlBtnIsChecked(f) || CtlBtnIsPressed(f);
            PaintCell(msg, wparam, s_toggle.list, UiArtToggleCell(!FrFrameIsEnabled(f), lit));
            return 0;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Two rows of four vertices make three strips. Each end is 384 wide, or half the width when the
// bar is narrower than 768: width 1024 puts the columns at 0, 384, 640 and 1024, width 600 at 0,
// 300, 300 and 600, leaving the middle strip empty. Both inner columns use u 0.5, so the middle
// stretches a single texture column.
UiArtMesh UiArtShadedBarMesh(float width, float height) {
    const float end = width < 2 * kBarEnd ? width * 0.5f : kBarEnd;
    const float xs[4] = {0.0f, end, width - end, width};
    const float us[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    const float ys[2] = {height - kBarHeight, height};
    UiArtMesh mesh{kVertexFormat, {}, {}};
    for (u32 row = 0; row < 2; ++row)
        for (u32 col = 0; col < 4; ++col)
            mesh.vertices.insert(mesh.vertices.end(), {xs[col], ys[row], 0.0f, us[col], float(row)});
    // The second row starts at vertex 4, so column 0 gives the triangles 0, 4, 1 and 1, 4, 5.
    for (u16 col = 0; col < 3; ++col)
        mesh.indices.insert(mesh.indices.end(), {col, u16(col + 4), u16(col + 1), u16(col + 1), u16(col + 4),
                                                 u16(col + 5)});
    return mesh;
}

void UiArtAddShadedBar(FrHandle frame, float width, float height, HGrModel* out) {
    UiArtMesh mesh = UiArtShadedBarMesh(width, height);
    // A vertex is five floats; only x and y are snapped, and u and v stay as computed.
    for (size_t i = 0; i < mesh.vertices.size(); i += 5) {
        mesh.vertices[i] = FrSnapToPixel(mesh.vertices[i]);
        mesh.vertices[i + 1] = FrSnapToPixel(mesh.vertices[i + 1]);
    }
    const FrGraphicsOps& gr = FrGr();
    const UiArtName n = UiArtFile(UI_ART_SHADED_BAR);
    HGrMaterial material = FrModelMaterial(n.text, kBarBlend, kBarFlags);
    HGrGeoset geoset = gr.geosetCreate(u32(mesh.vertices.size() / 5), mesh.format, mesh.vertices.data(),
                                       u32(mesh.indices.size()), mesh.indices.data(), 0);
    ASSERT_MSG(geoset, "geometry cannot be made");
    HGrModel model = gr.modelCreate(1, &geoset, &material);
    ASSERT_MSG(model, "model cannot be made");
    // The geoset and material are closed only after the model has been made from them.
    HandleClose(geoset);
    HandleClose(material);
    gr.modelSetTag(model, FR_MODEL_TAG);
    gr.modelSetLayer(model, FR_MODEL_LAYER);
    gr.modelSetTransform(model, 0);
    // out gets the same handle that is added to the frame; no further reference is taken for it
    // here.
    if (out)
        *out = model;
    const HandleRecord* m = model;
    FrContentAddModels(frame, 1, &m, 1, 1);
}

// Bit 0 of the format is the position and each layer sets one bit from bit 8 up: one layer gives
// 0x101, three give 0x701. A vertex therefore has 3 + 2 * layers floats, and origins and sizes
// must each hold that many layers. A layer with origin 0.25 and size 0.5 ends at 0.75 in the far
// corner.
UiArtMesh UiArtLayeredQuadMesh(float x, float y, u32 layers, const FrPoint* origins, const FrSize* sizes) {
    ASSERT(layers >= 1 && layers <= 8);
    UiArtMesh mesh{1u + ((1u << layers) - 1u) * 256u, {}, {0, 1, 2, 0, 2, 3}};
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        mesh.vertices.insert(mesh.vertices.end(), {c[0] * x, c[1] * y, 0.0f});
        for (u32 i = 0; i < layers; ++i)
            mesh.vertices.insert(mesh.vertices.end(), {origins[i].x + c[0] * sizes[i].width,
                                                       origins[i].y + c[1] * sizes[i].height});
    }
    return mesh;
}

// There are four vertices whatever the number of layers; the format tells how long each is. The
// caller owns the geoset returned.
HGrGeoset UiArtBuildLayeredQuad(float x, float y, u32 layers, const FrPoint* origins, const FrSize* sizes) {
    const UiArtMesh mesh = UiArtLayeredQuadMesh(x, y, layers, origins, sizes);
    return FrGr().geosetCreate(4, mesh.format, mesh.vertices.data(), u32(mesh.indices.size()), mesh.indices.data(),
                               0);
}

HGrGeoset UiArtBuildQuad(float x, float y, FrPoint origin, FrSize size) {
    return UiArtBuildLayeredQuad(x, y, 1, &origin, &size);
}

u32 UiArtBannerBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & 1)
            UiArtAddBanner(msg->frame, p->width, nullptr);
        break;
    }
    case FR_MSG_ATTACH: {
        // The base handles the attach first and may destroy the frame, hence the check before the
        // mouse mask is set. Its result is returned directly so that it does not see the message
        // twice.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFrameSetMouseMask(msg->frame, 0, ~0u);
        return r;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
