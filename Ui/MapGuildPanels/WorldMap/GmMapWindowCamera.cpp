// Fixed float steps: the answers are compared with a reference.
#include "Ui/MapGuildPanels/WorldMap/GmMapWindowCamera.h"

#include <cmath>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapObject.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/MapSpring.h"

namespace {

// Maintains the map window's view in map pixels and converts between world units, pixels and frame
// points. The constructor fixes region and clamp for the current map; setting the view size or
// zoom then clamps the target centre again, Step springs the current centre toward it, and
// GmMapApplyView turns the result into the size, centre and translation the layers use. The
// zoomable and fixed cameras differ in how they choose the centre and fit the frame. Game state is
// read through a replaceable reader table, so W() must be used instead of calling the clients
// directly.
void GmMapWinBounds(MapRect* out) {
    *out = {};
    if (MapIsLoaded())
        MapGetBounds(out);
}

float* GmMapWinZoom() { return &GmContextGet()->worldMapZoom; }

void GmMapWinEye(float out[3]) {
    float lookAt[3], fov = 0;
    GmCamGetView(out, lookAt, &fov);
}

// The visible rectangle, y from the screen's top edge.
void GmMapWinScreenRect(FrHandle frame, float out[4]) {
    FrRect v, s;
    FrFrameGetVisibleRect(&v, frame);
    FrHandle top = frame;
    while (FrHandle parent = FrFrameGetParent(top))
        top = parent;
    // The outermost frame's top serves as y 0. With it at 600, a frame from 200 up to 500 comes
    // out as y 100 to 400.
    FrFrameGetVisibleRect(&s, top);
    out[0] = v.left;
    out[1] = s.top - v.top;
    out[2] = v.right;
    out[3] = s.top - v.bottom;
}

const GmMapWindowReaders kGmMapWinDefaults = {
    MsCliGetMapId,   ConstMissionGet,    GmMapWinBounds, MsCliGetInstanceType, MsCliIsObserving,
    ConstWorldGet,   GmMapWinZoom,       AvGetFocusAgent, AvAgentIsLive,       AvGetAgentPosition,
    AvGetFocusMarker, ChCliGetMarker,    GmMapWinEye,    GmMapWinScreenRect,
};
const GmMapWindowReaders* s_gmMapWinReaders = &kGmMapWinDefaults;

// Needs no null check: GmMapWindowSetReaders puts the defaults in place of null.
const GmMapWindowReaders& W() { return *s_gmMapWinReaders; }

// The current map's record; none for an id beyond the table.
const ConstMissionRecord* GmMapWinCurrentRecord() {
    const u32 map = W().mapId();
    if (map < GM_MAP_NONE)
        return W().mapRecord(map);
    return nullptr;
}

float GmMapMid(u32 a, u32 b) {
    // The 64-bit sum cannot overflow, and dividing as double keeps the half: 3 and 4 give 3.5.
    return static_cast<float>((static_cast<u64>(a) + b) / 2.0);
}

// Bounds from map data: negative or not a number counts as 0.
u32 GmMapPixelsOf(float worldUnits) {
    const float p = std::floor(worldUnits / GM_MAP_WORLD_PER_PIXEL);
    if (!(p > 0.0f))
        return 0;
    // 4294967040 is the largest float below 2^32. Converting a larger one to u32 would be
    // undefined, so the result is capped there.
    return p >= 4294967040.0f ? 0xFFFFFF00u : static_cast<u32>(p);
}

bool GmMapRectIsAllZero(const GmMapRectI& r) { return !r.x0 && !r.y0 && !r.x1 && !r.y1; }

i32 GmMapHalfDown(i32 a, i32 b) {
    const i64 s = static_cast<i64>(a) + b;
    // Rounds toward minus infinity, where plain integer division would round toward zero: a sum of
    // -3 gives -2, not -1.
    return static_cast<i32>(s >= 0 ? s / 2 : -((-s + 1) / 2));
}

float GmMapClampAxisU(float value, u32 low, u32 high, float view, float half) {
    // With limits 0 and 1000 and a view of 400, a value of 900 becomes 800, so the view ends at
    // the edge. A view of 1000 or more cannot scroll and sits at the middle, 500.
    if (static_cast<float>(high - low) > view)
        return std::max(std::min(value, static_cast<float>(high) - half), static_cast<float>(low) + half);
    return GmMapMid(low, high);
}

}  // namespace

const GmMapWindowReaders* GmMapWindowDefaultReaders() { return &kGmMapWinDefaults; }

void GmMapWindowSetReaders(const GmMapWindowReaders* readers) {
    // Only the pointer is kept, so a caller's table must outlive its use here.
    s_gmMapWinReaders = readers ? readers : &kGmMapWinDefaults;
}

const GmMapWindowReaders& GmMapWindowReadersInUse() { return W(); }

bool GmMapIsWholeMap() {
    if (W().observing())
        return true;
    const ConstMissionRecord* m = GmMapWinCurrentRecord();
    return m && GmMapRecImageFile(*m) != 0 && (GmMapRecFlags(*m) & 0x40000) != 0 && W().instanceType() == 0;
}

CMapWindowCamera::CMapWindowCamera(FrHandle f) : frame(f) {
    const u32 map = W().mapId();
    const ConstMissionRecord* m = GmMapWinCurrentRecord();
    if (!m)
        LogPrintfA(2, "GmMapWindow: current map %u beyond the table; an empty region", map);
    // Without a record region and clamp stay all zero, and the follow point comes out as (0, 0).
    world = m ? GmMapRecWorld(*m) : 0;
    if (GmMapIsWholeMap()) {
        MapRect b;
        W().mapBounds(&b);
        region = clamp = {0, 0, GmMapPixelsOf(b.x1 - b.x0), GmMapPixelsOf(b.y1 - b.y0)};
    } else if (m) {
        const GmMapRectI r = GmMapLocationGetRect(map);
        if (GmMapRectIsAllZero(r)) {
            const GmMapPointI tag = GmMapRecTagPos(*m);
            // A map without a rectangle becomes a region of no size at its tag, which
            // GmMapWorldToPixel answers with that same point for any position.
            region = {static_cast<u32>(tag.x), static_cast<u32>(tag.y), static_cast<u32>(tag.x),
                      static_cast<u32>(tag.y)};
        } else {
            region = {static_cast<u32>(r.x0), static_cast<u32>(r.y0), static_cast<u32>(r.x1), static_cast<u32>(r.y1)};
        }
        const GmMapRectI w = GmMapWorldRect(*W().worldRecord(world));
        clamp = {static_cast<u32>(w.x0), static_cast<u32>(w.y0), static_cast<u32>(w.x1), static_cast<u32>(w.y1)};
        // Rectangles that merely touch count as apart, and so does a region of no size. The clamp
        // then becomes the region, which pins the centre to a tag-only map's point.
        const bool apartX = std::max(region.x0, clamp.x0) >= std::min(region.x1, clamp.x1);
        const bool apartY = std::max(region.y0, clamp.y0) >= std::min(region.y1, clamp.y1);
        if (apartX || apartY)
            clamp = region;
    }
    // Gives GmMapGetFollowPoint an answer before any agent or marker has been seen.
    follow = {GmMapMid(region.x0, region.x1), GmMapMid(region.y0, region.y1)};
}

void CMapWindowCamera::SetViewSize(float width, float height) {
    viewSize = {width, height};
    // The permitted range of centres depends on the view size, so the old target is clamped afresh
    // and taken without easing.
    SetCentre(target, true);
}

void CMapWindowCamera::SetZoom(float zoom) {
    zoom = zoom > GM_MAP_ZOOM_MIN ? zoom : GM_MAP_ZOOM_MIN;  // not a number: 1
    zoom = zoom < GM_MAP_ZOOM_MAX ? zoom : GM_MAP_ZOOM_MAX;
    *W().zoom() = zoom;
    // The zoom was stored through the reader, outside this camera. It must be stored before this
    // call, because clamping reads it back through GetZoom.
    SetCentre(target, true);
}

void CMapWindowCamera::Step(float dt) {
    // The velocity carries over from step to step, separately for each axis; resetting it would
    // make the motion jerk.
    MapSpringStep(smoothTime, &current.x, target.x, &velocity.x, dt);
    MapSpringStep(smoothTime, &current.y, target.y, &velocity.y, dt);
}

void CMapWindowCameraZoom::FitView(GmMapVec*, GmMapVec*) {}

float CMapWindowCameraZoom::GetZoom() const { return *W().zoom(); }

bool CMapWindowCameraZoom::SkipsCallout() const { return true; }

void CMapWindowCameraZoom::SetCentre(GmMapVec point, bool snap) {
    target = GmMapClampCentre(this, point);
    // Without snap, current stays behind and Step brings it along.
    if (snap)
        current = target;
}

void CMapWindowCameraFixed::FitView(GmMapVec* size, GmMapVec* centre) {
    float r[4];
    W().screenRect(frame, r);
    const float w = r[2] - r[0], h = r[3] - r[1];
    // A frame cut off at the left shows the right part of its view. Laid out 200 wide with 150
    // visible, the centre moves by +50 here and -25 below, +25 in all; cut at the right it moves
    // by -25 alone. Both steps need the laid-out size, so *size is replaced last.
    if (r[0] < 1.0f)
        centre->x = centre->x + (size->x - w);
    if (r[1] < 1.0f)
        centre->y = centre->y - (size->y - h);
    if (w < size->x)
        centre->x = centre->x - (size->x - w) / 2.0f;
    if (h < size->y)
        centre->y = centre->y + (size->y - h) / 2.0f;
    *size = {w, h};
}

float CMapWindowCameraFixed::GetZoom() const { return 1.0f; }

bool CMapWindowCameraFixed::SkipsCallout() const { return false; }

void CMapWindowCameraFixed::SetCentre(GmMapVec, bool) {
    // Ignores the point asked for. Current equals target, so Step has no distance to cover.
    target = current = GmMapClampCentre(this, {GmMapMid(region.x0, region.x1), GmMapMid(region.y0, region.y1)});
}

GmMapVec GmMapClampCentre(const CMapWindowCamera* cam, GmMapVec p) {
    const float zoom = cam->GetZoom();
    const float vw = cam->viewSize.x / zoom, vh = cam->viewSize.y / zoom;
    const GmMapRectU& c = cam->clamp;
    // A 700 wide frame at zoom 3.5 shows 200 pixels, so the centre stays at least 100 from either
    // side of a larger clamp rectangle.
    return {GmMapClampAxisU(p.x, c.x0, c.x1, vw, vw / 2.0f), GmMapClampAxisU(p.y, c.y0, c.y1, vh, vh / 2.0f)};
}

GmMapVec GmMapGetFollowPoint(CMapWindowCamera* cam) {
    // A live focus agent comes first, then the focus marker. Both answers are stored in follow, so
    // when neither is available the view stays at the last known point.
    const u32 agent = W().focusAgent();
    if (agent && W().agentLive(agent)) {
        float pos[3] = {};
        W().agentPosition(agent, pos);
        return cam->follow = GmMapWorldToPixel(cam->region, {pos[0], pos[1]});
    }
    const u32 marker = W().focusMarker();
    ChCliMarkerInfo info{};
    if (marker && W().marker(marker, &info))
        return cam->follow = GmMapWorldToPixel(cam->region, {info.position.x, info.position.y});
    return cam->follow;
}

GmMapVec GmMapGetCameraPoint(const CMapWindowCamera* cam) {
    float eye[3] = {};
    W().cameraEye(eye);
    return GmMapWorldToPixel(cam->region, {eye[0], eye[1]});
}

bool GmMapIsPointInView(const CMapWindowCamera* cam, GmMapVec p, float margin) {
    const float zoom = cam->GetZoom();
    const float hx = cam->viewSize.x / zoom / 2.0f, hy = cam->viewSize.y / zoom / 2.0f;
    const GmMapVec c = cam->current;
    // The margin is in map pixels and the edges are excluded. Centre 100, a 200 wide frame, zoom 2
    // and margin 10 accept x between 60 and 140.
    return c.x - hx + margin < p.x && p.x < c.x + hx - margin && c.y - hy + margin < p.y && p.y < c.y + hy - margin;
}

bool GmMapRegionIsEmpty(const GmMapRectU& r) { return !(r.x0 < r.x1 && r.y0 < r.y1); }

GmMapVec GmMapWorldToPixel(const GmMapRectU& region, GmMapVec world) {
    if (GmMapRegionIsEmpty(region))
        return {static_cast<float>(region.x0), static_cast<float>(region.y0)};
    MapRect b;
    W().mapBounds(&b);
    // World y grows upward and pixel y downward, so the bounds' y1 lands on region.y0. With b.x0
    // at -9600 and region.x0 at 500, world x 0 gives 600.
    return {(world.x - b.x0) / GM_MAP_WORLD_PER_PIXEL + static_cast<float>(region.x0),
            (b.y1 - world.y) / GM_MAP_WORLD_PER_PIXEL + static_cast<float>(region.y0)};
}

GmMapVec GmMapPixelToWorld(const CMapWindowCamera* cam, GmMapVec pixel) {
    MapRect b;
    W().mapBounds(&b);
    return {(pixel.x - static_cast<float>(cam->region.x0)) * GM_MAP_WORLD_PER_PIXEL + b.x0,
            b.y1 - (pixel.y - static_cast<float>(cam->region.y0)) * GM_MAP_WORLD_PER_PIXEL};
}

GmMapVec GmMapGetMapPoint(const GmMapRectU& region, u32 map) {
    constexpr GmMapVec kNone = {GM_MAP_UNSET, GM_MAP_UNSET};
    // Quest events name maps: an id beyond the table is no position.
    if (map > GM_MAP_NONE)
        LogPrintfA(2, "GmMapWindow: map %u beyond the table has no position", map);
    // GM_MAP_NONE itself is an ordinary "no map" and returns without a log line.
    if (map >= GM_MAP_NONE || GmMapRegionIsEmpty(region))
        return kNone;
    const ConstMissionRecord* current = GmMapWinCurrentRecord();
    const ConstMissionRecord& m = *W().mapRecord(map);
    if (!current || GmMapRecWorld(m) != GmMapRecWorld(*current))
        return kNone;
    const GmMapPointI tag = GmMapRecTagPos(m);
    // The answer lies 35 pixels above the tag; the fallback below takes the rectangle's middle
    // unshifted.
    if (tag.x || tag.y)
        return {static_cast<float>(tag.x), static_cast<float>(tag.y - 35)};
    const GmMapRectI r = GmMapLocationGetRect(map);
    if (GmMapRectIsAllZero(r))
        return kNone;
    return {static_cast<float>(GmMapHalfDown(r.x0, r.x1)), static_cast<float>(GmMapHalfDown(r.y0, r.y1))};
}

GmMapVec GmMapFramePointToPixel(const CMapWindowCamera* cam, float u, float v) {
    const float zoom = cam->GetZoom();
    // v points up while pixel y points down, hence the minus. At zoom 2 in a 400 wide frame, u = 1
    // is 100 pixels right of the centre.
    return {cam->current.x + u * (cam->viewSize.x / zoom) / 2.0f, cam->current.y - v * (cam->viewSize.y / zoom) / 2.0f};
}

GmMapRectF GmMapClampRectF(const CMapWindowCamera* cam) {
    const GmMapRectU& c = cam->clamp;
    return {static_cast<float>(c.x0), static_cast<float>(c.y0), static_cast<float>(c.x1), static_cast<float>(c.y1)};
}

GmMapView GmMapApplyView(CMapWindowCamera* cam) {
    const float zoom = cam->GetZoom();
    GmMapView v;
    v.size = {cam->viewSize.x / zoom, cam->viewSize.y / zoom};
    v.centre = cam->current;
    // Must come before the translation, since the fixed camera changes both size and centre here.
    cam->FitView(&v.size, &v.centre);
    v.translate = {-(v.centre.x - v.size.x / 2.0f), v.centre.y + v.size.y / 2.0f};
    return v;
}
