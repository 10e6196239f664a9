// The map window's procedure: input, following, the arrow and the callout.
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapObject.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmCam.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"

namespace {

constexpr u32 kTitleText = 699;
constexpr u32 kTitleWithMapText = 55784;
constexpr u32 kArrowFile = 23867;
constexpr u32 kArrowObserverFile = 158487;
constexpr u32 kDragCursorFile = 89821;
// Compared with a squared distance, so it stands for a step of 0.02 in the follow point's units
// (0.02 x 0.02 = 0.0004).
constexpr float kMoveThreshold = 0.0004f;
constexpr float kHoldPlayer = 1.0f;
constexpr float kHoldObserver = 6.0f;
constexpr u32 kEventFirst = 0x10000000;
constexpr u32 kEventLast = 0x10000164;
// FR_MSG_UPDATE has its own case in the procedure. The other ids reach the layers only because
// they lie within kEventFirst..kEventLast; an id added outside that range would end in the default
// procedure.
constexpr u32 kSubscriptions[] = {FR_MSG_UPDATE, 0x1000008D, 0x1000009D, 0x1000009E, 0x100000CA, 0x10000147,
                                  0x10000149,    0x1000014A, 0x1000014C, 0x1000014B, 0x1000014D};

// The entries are positional, so their order must match the fields of GmMapWindowOps.
const GmMapWindowOps kGmMapWindowDefaultOps = {
    MsCliGetFlag2,
    [](float x, float y) {
        AgentPos at{};
        at.x = x;
        at.y = y;
        ChCliRequest76(at);
    },
    [] { return (PyCliGetStateFlags() & 0x80) && PyCliGetOwnPartyId() && PyCliGetPartyValue(0) != 0; },
    [] {
        u32 cursor = 0;
        return ChCliHeroAgentNext(&cursor) != nullptr;
    },
    // The observer's own direction comes with the game camera's observer
    // view; until then both read the current view.
    [](u32, float out[3]) {
        const Vec3 d = GmCamGetViewDirection();
        out[0] = d.x;
        out[1] = d.y;
        out[2] = d.z;
    },
    GmMapLayerCreate,
};
// Not null at any time: it starts at the defaults and GmMapWindowSetOps turns null back into them,
// so Ops() dereferences it unchecked.
const GmMapWindowOps* s_gmMapWindowOps = &kGmMapWindowDefaultOps;

const GmMapWindowOps& Ops() { return *s_gmMapWindowOps; }

CMapWindow* GmMapWinObj(const FrMessage* msg) { return static_cast<CMapWindow*>(*msg->instance); }

float GmMapWinZoom(const CMapWindow* w) { return w->camera->GetZoom(); }

void GmMapWinZoomChanged(CMapWindow* w) {
    for (u32 i = 0; i < w->layers.Count(); ++i)
        w->layers[i]->OnZoomChanged();
}

// Takes over the texture handle and closes it whether or not the material was made. A null texture
// gives null, so callers can pass the result of an open or create call straight in and test only
// the material. The caller closes the material.
HGrMaterial GmMapWinMaterial(HGrTexture texture, u32 stage) {
    if (!texture)
        return nullptr;
    u32 op = 7;
    HGrMaterial m = FrGr().materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    return m;
}

// Returns null when the image, geometry or model cannot be made; the window then runs without an
// arrow, which is why its users test w->arrow.
HGrModel GmMapWinBuildArrow(bool observing) {
    const FrGraphicsOps& gr = FrGr();
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(observing ? kArrowObserverFile : kArrowFile, name);
    HGrMaterial material = GmMapWinMaterial(gr.textureOpenFile(name, 16), 402);
    if (!material)
        return nullptr;
    constexpr float a = 1.0f / 64, b = 63.0f / 64;
    // Four vertices of x, y, z, u, v. The quad is 32 x 32 but runs from -11.5 to 20.5 in y, so the
    // origin it turns about lies 4.5 below its centre. The texture coordinates stay 1/64 inside
    // the image's borders.
    const float v[20] = {-16, 20.5f, 0, a, a, 16, 20.5f, 0, b, a, -16, -11.5f, 0, a, b, 16, -11.5f, 0, b, b};
    static const u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = gr.geosetCreate(4, 0x101, v, 6, kIndices, 0);
    HGrModel model = geoset ? gr.modelCreate(1, &geoset, &material) : nullptr;
    HandleCloseSafe(geoset);
    HandleClose(material);
    return model;
}

// Places the arrow for the camera's present state. It must run again after each camera change,
// since position, size and view are all stored on the arrow model here and not worked out while
// drawing.
void GmMapWinSetTransforms(CMapWindow* w) {
    CMapWindowCamera* cam = w->camera;
    const bool observing = GmMapWindowReadersInUse().observing() != 0;
    const GmMapVec r = observing ? GmMapGetCameraPoint(cam) : cam->follow;
    float d3[3] = {};
    Ops().viewDirection(observing ? 1 : 0, d3);
    // Looking straight down leaves no heading: the last one stays.
    float n = d3[0] * d3[0] + d3[1] * d3[1];
    // Guards the reciprocal square root against zero and against infinite or NaN input.
    // MathFastRsqrt replaces n by 1/sqrt(n): a direction of (3, 4) gives n = 25, then about 0.2,
    // and a heading of about (0.6, 0.8).
    if (n > 0.0f && std::isfinite(n)) {
        MathFastRsqrt(&n);
        w->direction = {d3[0] * n, d3[1] * n};
    }
    // Comes before the arrow test so that the camera's view is applied even when there is no
    // arrow.
    const GmMapView view = GmMapApplyView(cam);
    if (!w->arrow)
        return;
    const FrGraphicsOps& gr = FrGr();
    // The arrow gets its view while the camera and projection built here are on top of their
    // stacks; the pops then restore what stood there before.
    gr.transPush(GR_TRANS_PROJECTION);
    gr.transPush(GR_TRANS_CAMERA);
    gr.transIdentity(GR_TRANS_CAMERA);
    const float shift[3] = {view.translate.x, view.translate.y, 0};
    gr.transTranslate(GR_TRANS_CAMERA, shift);
    gr.transIdentity(GR_TRANS_PROJECTION);
    const FrRect ortho{0, 0, view.size.x, view.size.y};
    gr.transOrtho(GR_TRANS_PROJECTION, &ortho, 1);
    gr.modelsSetView(1, &w->arrow);
    gr.transPop(GR_TRANS_CAMERA, 1);
    gr.transPop(GR_TRANS_PROJECTION, 1);

    const GmMapVec d = w->direction;
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    const float at[3] = {r.x, -r.y, 0};
    gr.transTranslate(GR_TRANS_WORLD, at);
    // A heading of (0, 1) gives the identity, so the arrow stands as its image is drawn. A heading
    // of (1, 0) gives the rows (0, 1) and (-1, 0), a quarter turn.
    const float row0[4] = {d.y, d.x, 0, 0}, row1[4] = {-d.x, d.y, 0, 0}, row2[4] = {0, 0, 1, 0};
    gr.transMultiplyRows(GR_TRANS_WORLD, row0, row1, row2);
    // Cancels the camera's zoom so that the arrow keeps its size on screen: at zoom 2.5 the scale
    // is 0.4, and the 32 wide quad covers 12.8 map pixels.
    const float s = 1.0f / GmMapWinZoom(w);
    const float scale[3] = {s, s, s}, none[3] = {0, 0, 0};
    gr.transScaleOffset(GR_TRANS_WORLD, scale, none);
    gr.modelSetTransform(w->arrow, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
    // The arrow fades with the frame: an alpha of 0.5 becomes 127.
    const u8 colour[4] = {255, 255, 255, static_cast<u8>(std::floor(FrFrameGetAlpha(w->frame) * 255.0f))};
    gr.modelSetColor(w->arrow, colour);
}

// Second half of attaching, run once the window object is stored in the frame's instance. The map
// id is checked before its record is fetched, and a map without a record or name gets the plain
// title.
void GmMapWinAttach(CMapWindow* w) {
    const GmMapWindowReaders& r = GmMapWindowReadersInUse();
    const u32 map = r.mapId();
    const ConstMissionRecord* m = map < GM_MAP_NONE ? r.mapRecord(map) : nullptr;
    if (m && m->name)
        FrFrameSetTitle(w->frame, TextEncodeIdArgs(kTitleWithMapText, {TextArgCoded(10, TextEncodeId(kTitleText)),
                                                                        TextArgCoded(11, TextEncodeId(m->name))}));
    else
        FrFrameSetTitle(w->frame, TextEncodeId(kTitleText));
    FrFrameSetMouseMask(w->frame, FR_MOUSE_DROP, 0);
    for (u32 id : kSubscriptions)
        FrFrameSubscribe(w->frame, id);
    // The image is chosen once, here; a later change of the observing state moves the arrow's
    // position and direction but does not swap its picture.
    w->arrow = GmMapWinBuildArrow(r.observing() != 0);
    GmMapWinSetTransforms(w);
    w->camera->SetCentre(GmMapGetFollowPoint(w->camera), true);
}

CMapWindow* GmMapWinCreate(FrHandle frame) {
    auto* w = new CMapWindow{};
    w->frame = frame;
    w->direction = {0, 1};
    w->layers.SetChunk(64);
    if (FrFrameTestStyle(frame, GM_MAP_WINDOW_STYLE_FIXED))
        w->camera = new CMapWindowCameraFixed(frame);
    else
        w->camera = new CMapWindowCameraZoom(frame);
    // The order of the pushes matters: drawing runs from the first layer to the last, so the image
    // or region lies at the bottom, while mouse presses are offered from the last to the first.
    // The camera is made beforehand because each layer is handed the window.
    if (GmMapIsWholeMap()) {
        w->camera->SetZoom(2.5f);
        w->layers.Push(Ops().makeLayer(GM_MAP_LAYER_IMAGE, w));
    } else {
        w->layers.Push(Ops().makeLayer(GM_MAP_LAYER_REGION, w));
    }
    if (GmMapWantsHeroFlags())
        w->layers.Push(Ops().makeLayer(GM_MAP_LAYER_HERO_FLAGS, w));
    w->layers.Push(Ops().makeLayer(GM_MAP_LAYER_MARKERS, w));
    if (GmMapWindowReadersInUse().observing())
        w->layers.Push(Ops().makeLayer(GM_MAP_LAYER_OBSERVER, w));
    FrFrameSetMouseMask(frame, FR_MOUSE_MIDDLE | FR_MOUSE_WHEEL, 0);
    return w;
}

// The layers were given the window when made, so they are deleted while it and its camera still
// exist.
void GmMapWinDestroy(CMapWindow* w) {
    HandleCloseSafe(w->arrow);
    for (u32 i = 0; i < w->layers.Count(); ++i)
        delete w->layers[i];
    delete w->camera;
    delete w;
}

void GmMapWinUpdate(CMapWindow* w, float dt) {
    CMapWindowCamera* cam = w->camera;
    const GmMapVec f = GmMapGetFollowPoint(cam);
    const GmMapVec p = w->previousFollow;
    w->previousFollow = f;
    // Clamped to exactly zero because the recentring tests below compare with 0.0f: 0.01 left and
    // a step of 0.03 gives 0, not -0.02.
    if (w->hold != 0.0f)
        w->hold = std::max(0.0f, w->hold - dt);
    cam->Step(dt);
    const float dx = f.x - p.x, dy = f.y - p.y;
    const bool moved = dx * dx + dy * dy > kMoveThreshold;
    const bool observing = GmMapWindowReadersInUse().observing() != 0;
    // A drag puts off recentring. For an observer the hold is renewed on each update of the drag;
    // for a player only when the follow point moved, since a player's view is not recentred while
    // that point rests anyway.
    if (w->dragging) {
        if (moved)
            w->hold = observing ? kHoldObserver : kHoldPlayer;
        else if (observing)
            w->hold = kHoldObserver;
    } else if (observing) {
        // An observer's view is left alone until the follow point fails the view test with a
        // margin of an eighth of the shorter visible side. With a view of 800 x 600 at zoom 2 the
        // sides are 400 and 300, so the margin is 37.5.
        const float zoom = GmMapWinZoom(w);
        const float t = std::min(cam->viewSize.x / zoom, cam->viewSize.y / zoom);
        if (!GmMapIsPointInView(cam, f, t / 8.0f) && w->hold == 0.0f)
            cam->SetCentre(f, false);
    } else if (moved && w->hold == 0.0f) {
        // Needs movement as well as an expired hold, so a map dragged aside stays there for as
        // long as the player stands still.
        cam->SetCentre(f, false);
    }
    for (u32 i = 0; i < w->layers.Count(); ++i)
        w->layers[i]->Update(dt);
    // Last, so that the arrow is placed with the camera as this update leaves it.
    GmMapWinSetTransforms(w);
}

GmMapVec GmMapWinWorldAt(CMapWindow* w, float u, float v) {
    return GmMapPixelToWorld(w->camera, GmMapFramePointToPixel(w->camera, u, v));
}

// The low edges count as inside and the high edges as outside: a point with x equal to b.x1 is
// rejected.
bool GmMapWinInsideBounds(GmMapVec p) {
    MapRect b;
    GmMapWindowReadersInUse().mapBounds(&b);
    return b.x0 <= p.x && p.x < b.x1 && b.y0 <= p.y && p.y < b.y1;
}

// With the mission flag set, a press with both modifier bits requests a move to that point and
// goes no further. Otherwise the layers may claim it, and a drag begins only if none does.
void GmMapWinButtonDown(CMapWindow* w, const FrMouseMsg* m) {
    if (Ops().missionFlag4() && (m->modifiers & 2) && (m->modifiers & 4)) {
        const GmMapVec at = GmMapWinWorldAt(w, m->x, m->y);
        Ops().requestPointMove(at.x, at.y);
        return;
    }
    // Topmost layer first; the first nonzero answer ends the search. The decrement inside the test
    // lets the unsigned index reach 0 without wrapping, and copes with an empty list.
    for (u32 i = w->layers.Count(); i-- > 0;)
        if (w->layers[i]->OnMouseDown(m))
            return;
    w->dragPoint = {m->x, m->y};
    w->dragging = 1;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kDragCursorFile, name);
    FrFrameSetCursorImage(w->frame, name, 6, 6);
}

void GmMapWinPointerMove(CMapWindow* w, const FrMouseMsg* m) {
    if (!w->dragging) {
        for (u32 i = 0; i < w->layers.Count(); ++i)
            w->layers[i]->OnHover(m);
        return;
    }
    CMapWindowCamera* cam = w->camera;
    // Bit 1 pans and bit 2 zooms; with both held, panning wins.
    if (m->held & 1) {
        // Both points go through the same camera state before the centre changes. Dragging from
        // pixel 100 to 110 moves the centre by -10, so the map follows the pointer.
        const GmMapVec a = GmMapFramePointToPixel(cam, w->dragPoint.x, w->dragPoint.y);
        const GmMapVec b = GmMapFramePointToPixel(cam, m->x, m->y);
        cam->SetCentre({cam->current.x + (a.x - b.x), cam->current.y + (a.y - b.y)}, true);
    } else if (m->held & 2) {
        // A quarter of a zoom unit for each unit of pointer y: moving by 8 asks for a change of 2.
        cam->SetZoom(GmMapWinZoom(w) + (m->y - w->dragPoint.y) * 0.25f);
        GmMapWinZoomChanged(w);
    }
    // Moved along with each event, so the next one applies only the new part of the drag.
    w->dragPoint = {m->x, m->y};
}

// Two passes, so that an overlay of a low layer still lies above the plain drawing of the layers
// over it. The arrow comes after both, and is left out when the camera's region is empty.
void GmMapWinDraw(CMapWindow* w) {
    for (u32 i = 0; i < w->layers.Count(); ++i)
        w->layers[i]->Draw();
    for (u32 i = 0; i < w->layers.Count(); ++i)
        w->layers[i]->DrawOverlay();
    if (w->arrow && !GmMapRegionIsEmpty(w->camera->region)) {
        FrGr().deviceRenderModels(nullptr, 1, &w->arrow, 0);
    }
}

// Builds the shaded pointer from the window to its anchor afresh for each repaint that qualifies,
// and keeps no handle to it afterwards.
void GmMapWinCallout(CMapWindow* w, const FrPaintRecord* rec) {
    // Content layer 1 takes models only while it is repainted too.
    if (w->camera->SkipsCallout() || !rec || !(rec->dirty & 1) || !(rec->dirty & 2))
        return;
    FrPoint p{};
    // The anchor is kept in the parent's coordinates and converted here on each repaint.
    FrFramePointToFrame(&p, FrFrameGetParent(w->frame), {w->anchor.x, w->anchor.y}, w->frame);
    // Bottom before top: the geometry function takes the lower y in r[1] and the higher in r[3].
    const float r[4] = {rec->frame.left, rec->frame.bottom, rec->frame.right, rec->frame.top};
    GmMapVec v[4];
    u16 indices[6];
    const u32 count = GmMapCalloutGeometry({p.x, p.y}, r, v, indices);
    if (!count)
        return;
    const FrGraphicsOps& gr = FrGr();
    u32 pixels[16];
    // Black with an alpha of 0x60, which is 96 of 255 or about 38 percent.
    std::fill(std::begin(pixels), std::end(pixels), 0x60000000u);
    HGrMaterial material = GmMapWinMaterial(gr.textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, pixels), 0);
    if (!material)
        return;
    const float vertices[12] = {v[0].x, v[0].y, 0, v[1].x, v[1].y, 0, v[2].x, v[2].y, 0, v[3].x, v[3].y, 0};
    // All four vertices are passed even when count is 3 and one of them goes unused.
    HGrGeoset geoset = gr.geosetCreate(4, 1, vertices, count, indices, 0);
    HGrModel model = geoset ? gr.modelCreate(1, &geoset, &material) : nullptr;
    HandleCloseSafe(geoset);
    HandleClose(material);
    if (!model)
        return;
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    gr.modelSetTransform(model, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
    FrFrameAddModels(w->frame, 1, &model, 1);
    HandleClose(model);
}

}  // namespace

void CMapLayer::Update(float) {}
// Zero means the press was not taken, so a layer that does not override this lets it through to
// the layers below and finally to dragging.
u32 CMapLayer::OnMouseDown(const FrMouseMsg*) { return 0; }
void CMapLayer::OnHover(const FrMouseMsg*) {}
void CMapLayer::OnEvent(u32, FrParam) {}
void CMapLayer::OnZoomChanged() {}
void CMapLayer::Draw() {}
void CMapLayer::DrawOverlay() {}

const GmMapWindowOps* GmMapWindowDefaultOps() { return &kGmMapWindowDefaultOps; }

// Keeps the pointer, not a copy, so the table must outlive its use here.
void GmMapWindowSetOps(const GmMapWindowOps* ops) { s_gmMapWindowOps = ops ? ops : &kGmMapWindowDefaultOps; }

bool GmMapWantsHeroFlags() {
    return GmMapWindowReadersInUse().instanceType() != 0 && (Ops().partyFlagCondition() || Ops().hasHero());
}

// Joins p to the sides of the rectangle it lies beyond: one triangle when it is outside in one
// axis, two sharing the edge from p to the nearest corner when outside in both, and 0 when inside.
// Only the returned number of indices is written. With r = {0, 0, 100, 80} and p = (-50, 40) the
// adjusted box is 5..96 by 4..83, and the result is 3 indices for the triangle (-50, 40), (5, 83),
// (5, 4).
u32 GmMapCalloutGeometry(GmMapVec p, const float r[4], GmMapVec out[4], u16 indices[6]) {
    const float x0 = r[0] + 5, y0 = r[1] + 4, x1 = r[2] - 4, y1 = r[3] + 3;
    const float mx = (r[0] + r[2]) / 2, my = (r[1] + r[3]) / 2;
    const bool vertical = p.y < y0 || p.y > y1;
    const bool horizontal = p.x < x0 || p.x > x1;
    const float nearX = p.x < mx ? x0 : x1, farX = p.x < mx ? x1 : x0;
    const float nearY = p.y < my ? y0 : y1, farY = p.y < my ? y1 : y0;
    out[0] = p;
    out[1] = {nearX, nearY};
    out[2] = {farX, nearY};
    out[3] = {nearX, farY};
    u32 n = 0;
    if (vertical) {
        indices[n++] = 0;
        indices[n++] = 2;
        indices[n++] = 1;
    }
    if (horizontal) {
        indices[n++] = 0;
        indices[n++] = 1;
        indices[n++] = 3;
    }
    return n;
}

u32 GmMapWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        case FR_MSG_CLASS_QUERY:
            *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_CUSTOM_DRAW;
            return 0;
        case FR_MSG_CLASS_REGISTER:
        case FR_MSG_CLASS_UNREGISTER:
            return 0;
        case FR_MSG_ATTACH: {
            ASSERT_MSG(!*msg->instance, "GmMapWindow: attached twice");
            CMapWindow* w = GmMapWinCreate(msg->frame);
            *msg->instance = w;
            GmMapWinAttach(w);
            return 0;
        }
        case FR_MSG_DETACH:
            // The instance is cleared before the object goes, so a message arriving during
            // destruction finds null and takes the default path.
            if (CMapWindow* w = GmMapWinObj(msg)) {
                *msg->instance = nullptr;
                GmMapWinDestroy(w);
            }
            return 0;
        default:
            break;
    }
    CMapWindow* w = GmMapWinObj(msg);
    if (!w)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
        case FR_MSG_PAINT_REQUEST:
            GmMapWinCallout(w, reinterpret_cast<const FrPaintRecord*>(wparam));
            // Breaks instead of returning, as the resize case does, so the default procedure also
            // handles the message.
            break;
        case FR_MSG_MOUSE_DOWN:
            if (wparam)
                GmMapWinButtonDown(w, reinterpret_cast<const FrMouseMsg*>(wparam));
            return 0;
        case FR_MSG_DROP: {
            const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
            if (!d)
                return 0;
            const GmMapVec at = GmMapWinWorldAt(w, d->x, d->y);
            if (GmMapWinInsideBounds(at)) {
                // This array lives on the stack, so the parent must read the point during the
                // notification and not keep the pointer.
                const float world[2] = {at.x, at.y};
                FrFrameNotifyParent(w->frame, GM_MAP_WINDOW_DROP_CODE, reinterpret_cast<FrParam>(world), 0);
            }
            return 0;
        }
        case FR_MSG_DROP_PROGRESS: {
            const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
            // Writes only to accept; in other cases the result keeps the value it came with.
            if (d && d->parameter == 0 && d->result && GmMapWinInsideBounds(GmMapWinWorldAt(w, d->x, d->y)))
                *reinterpret_cast<i32*>(d->result) = 1;
            return 0;
        }
        case FR_MSG_MOUSE_MOVE:
            if (wparam)
                GmMapWinPointerMove(w, reinterpret_cast<const FrMouseMsg*>(wparam));
            return 0;
        case FR_MSG_MOUSE_UP:
            w->dragging = 0;
            FrFrameClearCursor(w->frame);
            return 0;
        case FR_MSG_WHEEL:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam)) {
                // The button field carries the wheel's signed travel here, so it passes through
                // i32 before becoming a float. A travel of -120 changes the zoom by -0.5.
                const float delta = static_cast<float>(static_cast<i32>(m->button));
                w->camera->SetZoom(GmMapWinZoom(w) + delta / 240.0f);
                GmMapWinZoomChanged(w);
            }
            return 0;
        case FR_MSG_CUSTOM_DRAW:
            GmMapWinDraw(w);
            return 0;
        case FR_MSG_RESIZED:
            if (const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam))
                w->camera->SetViewSize(size->clientWidth, size->clientHeight);
            break;
        case FR_MSG_UPDATE:
            // Without a time pointer the step is 0: the hold does not run down, but layers and
            // arrow are still updated.
            GmMapWinUpdate(w, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
            return 0;
        case GM_MAP_WINDOW_MSG_ANCHOR:
            if (const auto* a = reinterpret_cast<const float*>(wparam))
                w->anchor = {a[0], a[1]};
            return 0;
        default:
            // Tested after the named cases, so those keep their own handling. Each layer gets the
            // id and wparam only; lparam is not passed on.
            if (msg->id >= kEventFirst && msg->id <= kEventLast) {
                for (u32 i = 0; i < w->layers.Count(); ++i)
                    w->layers[i]->OnEvent(msg->id, wparam);
                return 0;
            }
            break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
