#pragma once
// The map window: the current map from above, following the player with a
// smoothed camera, dragged with the pointer and zoomed with the wheel or a
// right-button drag. The window does input, following, the player's arrow and
// the draw order; its layers draw the content.
#include "Base/rtl/Array.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindowCamera.h"

constexpr u32 GM_MAP_WINDOW_STYLE_FIXED = 0x400;  // the world map's inset
constexpr u32 GM_MAP_WINDOW_MSG_ANCHOR = 64;      // wparam: const float[2] in the parent's coordinates
constexpr u32 GM_MAP_WINDOW_DROP_CODE = 6;        // first: const float* world {x, y}

// What a layer of the map window answers; the base does nothing.
class CMapLayer {
public:
    virtual ~CMapLayer() = default;
    virtual void Update(float dt);
    virtual u32 OnMouseDown(const FrMouseMsg* msg);
    virtual void OnHover(const FrMouseMsg* msg);
    virtual void OnEvent(u32 id, FrParam data);
    virtual void OnZoomChanged();
    virtual void Draw();
    virtual void DrawOverlay();
};

enum GmMapLayerKind : u32 {
    GM_MAP_LAYER_IMAGE,
    GM_MAP_LAYER_REGION,
    GM_MAP_LAYER_HERO_FLAGS,
    GM_MAP_LAYER_MARKERS,
    GM_MAP_LAYER_OBSERVER,
};

struct CMapWindow {
    u32 dragging;
    GmMapVec dragPoint;  // normalised frame point, -1..1
    FrHandle frame;
    GmMapVec previousFollow;
    TArray<CMapLayer*> layers;
    HGrModel arrow;
    float hold;
    CMapWindowCamera* camera;
    GmMapVec anchor;
    GmMapVec direction;  // the arrow's last heading
};

// The window's own neighbours: clients it calls and the layers it builds.
struct GmMapWindowOps {
    u32 (*missionFlag4)();
    void (*requestPointMove)(float x, float y);
    bool (*partyFlagCondition)();  // party flag 7 with a non-empty own party
    bool (*hasHero)();
    // The game camera's viewing direction; variant 1 for an observer.
    void (*viewDirection)(u32 variant, float out[3]);
    CMapLayer* (*makeLayer)(u32 kind, CMapWindow* window);
};
const GmMapWindowOps* GmMapWindowDefaultOps();
void GmMapWindowSetOps(const GmMapWindowOps* ops);  // null: the defaults

bool GmMapWantsHeroFlags();
// Whether the inset world map reveals the whole map (the compass asks too).
inline bool GmMapWindowIsRevealed() { return GmMapIsWholeMap(); }

u32 GmMapWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The callout's index list toward anchor p from the frame rectangle r
// ({x0, y0, x1, y1}); the vertices go to out[4]. Returns 0, 3 or 6 indices.
u32 GmMapCalloutGeometry(GmMapVec p, const float r[4], GmMapVec out[4], u16 indices[6]);
