#pragma once
// The map window's camera: where the window looks and how far it is zoomed, in
// map pixels (96 world units each, y downward). The zoomable variant serves
// the game view's map window; the fixed one the world map's inset, fitted to
// its frame's on-screen rectangle.
#include <limits>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCamera.h"

struct ChCliMarkerInfo;
struct MapRect;

constexpr float GM_MAP_WORLD_PER_PIXEL = 96.0f;
constexpr float GM_MAP_ZOOM_MIN = 1.0f;
constexpr float GM_MAP_ZOOM_MAX = 3.5f;
constexpr float GM_MAP_UNSET = std::numeric_limits<float>::infinity();

struct GmMapRectU {
    u32 x0, y0, x1, y1;
};

// What the map window and its camera read of the rest of the program.
struct GmMapWindowReaders {
    u32 (*mapId)();
    const ConstMissionRecord* (*mapRecord)(u32 map);  // 0..876
    void (*mapBounds)(MapRect* out);                  // zero without a map
    u32 (*instanceType)();
    u32 (*observing)();
    const ConstWorldRecord* (*worldRecord)(u32 world);
    float* (*zoom)();  // the in-game UI context's map zoom
    u32 (*focusAgent)();
    bool (*agentLive)(u32 agent);
    void (*agentPosition)(u32 agent, float out[3]);
    u32 (*focusMarker)();
    u32 (*marker)(u32 number, ChCliMarkerInfo* out);
    void (*cameraEye)(float out[3]);
    // The frame's rectangle as laid out, 0 at the screen's left and top.
    void (*screenRect)(FrHandle frame, float out[4]);
};
const GmMapWindowReaders* GmMapWindowDefaultReaders();
void GmMapWindowSetReaders(const GmMapWindowReaders* readers);  // null: the defaults
const GmMapWindowReaders& GmMapWindowReadersInUse();

// Observing, or a map of districts that carries its own flagged picture.
bool GmMapIsWholeMap();

class CMapWindowCamera {
public:
    explicit CMapWindowCamera(FrHandle frame);
    virtual void FitView(GmMapVec* size, GmMapVec* centre) = 0;
    virtual float GetZoom() const = 0;
    virtual bool SkipsCallout() const = 0;
    virtual void SetCentre(GmMapVec point, bool snap) = 0;
    virtual ~CMapWindowCamera() = default;

    void SetViewSize(float width, float height);
    void SetZoom(float zoom);
    void Step(float dt);

    GmMapVec follow{};
    FrHandle frame;
    GmMapVec viewSize{};
    float smoothTime = 1.0f;
    GmMapVec current{};
    GmMapVec target{};
    GmMapVec velocity{};
    GmMapRectU clamp{};
    u32 world = 0;
    GmMapRectU region{};
};

class CMapWindowCameraZoom final : public CMapWindowCamera {
public:
    using CMapWindowCamera::CMapWindowCamera;
    void FitView(GmMapVec* size, GmMapVec* centre) override;
    float GetZoom() const override;
    bool SkipsCallout() const override;
    void SetCentre(GmMapVec point, bool snap) override;
};

class CMapWindowCameraFixed final : public CMapWindowCamera {
public:
    using CMapWindowCamera::CMapWindowCamera;
    void FitView(GmMapVec* size, GmMapVec* centre) override;
    float GetZoom() const override;
    bool SkipsCallout() const override;
    void SetCentre(GmMapVec point, bool snap) override;
};

GmMapVec GmMapClampCentre(const CMapWindowCamera* cam, GmMapVec point);
GmMapVec GmMapGetFollowPoint(CMapWindowCamera* cam);
GmMapVec GmMapGetCameraPoint(const CMapWindowCamera* cam);
bool GmMapIsPointInView(const CMapWindowCamera* cam, GmMapVec point, float margin);
GmMapVec GmMapWorldToPixel(const GmMapRectU& region, GmMapVec world);
GmMapVec GmMapPixelToWorld(const CMapWindowCamera* cam, GmMapVec pixel);
// Where a map's location shows on the current continent; (+inf, +inf) none.
GmMapVec GmMapGetMapPoint(const GmMapRectU& region, u32 map);
// A frame point normalised to -1..1 over the frame.
GmMapVec GmMapFramePointToPixel(const CMapWindowCamera* cam, float u, float v);
GmMapRectF GmMapClampRectF(const CMapWindowCamera* cam);
bool GmMapRegionIsEmpty(const GmMapRectU& region);

// The view every layer renders through: translate by `translate`, then an
// orthographic projection over (0, 0, size.x, size.y).
struct GmMapView {
    GmMapVec size;
    GmMapVec centre;
    GmMapVec translate;
};
GmMapView GmMapApplyView(CMapWindowCamera* cam);
