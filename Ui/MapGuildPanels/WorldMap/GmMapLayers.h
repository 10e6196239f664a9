#pragma once
// What the map window's layers share: the explored test over the character
// client's grid of 32-pixel cells.
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCamera.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"

struct ChCliMarkerPos;
struct ChCliMarkerInfo;
using AgentId = u32;
using TextWord = u16;

constexpr float GM_MAP_EXPLORED_CELL = 32.0f;  // map pixels

struct GmMapLayerReaders {
    void (*exploredSize)(u32* columns, u32* rows);
    const TArray<u32>& (*exploredBits)();
    // The active quest with its marker; 0 when there is none.
    u32 (*activeQuest)(u32* quest, ChCliMarkerPos* marker, u32* map);
    // Level 0 of a DXT1 picture file: its blocks and size. False when the
    // file is missing, does not decode or holds another pixel format.
    bool (*dxt1Picture)(u32 file, std::vector<u8>* blocks, u32* width, u32* height);
    // The agent views passing a filter mask, where an agent stands, its name
    // colour (ARGB) and its name (null without one).
    void (*listAgents)(u32 mask, std::vector<AgentId>* out);
    void (*agentPosition)(AgentId agent, float out[2]);
    u32 (*nameColour)(AgentId agent);
    const TextWord* (*agentName)(AgentId agent);
    // The character client's next used marker after the cursor; its click.
    u32 (*markerNext)(u32* cursor, ChCliMarkerInfo* out);
    void (*sendMarkerClick)(u32 marker);
    // The party flag, and hero n's agent and flag (n from 0; false past the
    // last hero); +infinity for a flag not placed.
    void (*partyFlag)(float out[2]);
    bool (*heroFlag)(u32 n, AgentId* agent, float out[2]);
};
const GmMapLayerReaders* GmMapLayerDefaultReaders();
void GmMapLayerSetReaders(const GmMapLayerReaders* readers);  // null: the defaults
const GmMapLayerReaders* GmMapLayerReadersInUse();

// Whether map pixel p lies in an explored cell: everything without a grid,
// nothing whose bit lies past the array (or left of or above the grid).
bool GmMapIsExplored(GmMapVec p);

// The map's own picture is cut into DXT1 tiles of 256 x 256 pixels (64 x 64
// blocks of 8 bytes, block rows of 4 pixels).
constexpr u32 GM_MAP_IMAGE_TILE = 256;
constexpr u32 GM_MAP_DXT1_TILE_BYTES = (GM_MAP_IMAGE_TILE / 4) * (GM_MAP_IMAGE_TILE / 4) * 8;
// Tile (column, row), counted from the top left, of a DXT1 picture of
// width x height pixels whose blocks are `source` (`size` bytes) into `out`
// (GM_MAP_DXT1_TILE_BYTES): zero bytes past the picture's right and bottom
// edges. False, with `out` zero, when the source is shorter than the picture.
bool GmMapCutDxt1Tile(const u8* source, u64 size, u32 width, u32 height, u32 column, u32 row, u8* out);

// Binds the models to the camera's view: the layers' models are placed in
// graphics space (map pixel x, -map pixel y).
void GmMapLayerApplyView(CMapWindowCamera* camera, u32 count, const HGrModel* models);
// Models built in graphics space take the identity as their transform.
void GmMapLayerSetIdentity(HGrModel model);

// The nearest of the points offered to frame point (u, v), within `reach`
// map pixels on screen: the reach shrinks in the map as the zoom grows.
// Points are in graphics space; `found` stays 0 when none is near enough.
class GmMapLayerPick {
public:
    GmMapLayerPick(const CMapWindowCamera* camera, float u, float v, float reach);
    bool Nearer(GmMapVec p) const { return DistanceSq(p) < m_best; }
    void Take(GmMapVec p, u32 id) {
        m_best = DistanceSq(p);
        found = id;
    }

    u32 found = 0;

private:
    float DistanceSq(GmMapVec p) const {
        const float dx = p.x - m_at.x, dy = p.y - m_at.y;
        return dx * dx + dy * dy;
    }
    GmMapVec m_at;  // graphics space
    float m_best;
};

// A layer's item under the pointer: a new one with a label shows it as the
// window's tip beside the pointer; none, or one without a label, takes
// down the tip the last one showed. `hovered` is the layer's last item.
void GmMapLayerHoverTip(CMapWindow* window, const FrMouseMsg* msg, u32 item, const TextWord* label, u32* hovered);

// Whole-map mode: the map's own picture in 256-pixel tiles and a dark edge
// past the camera's clamp rectangle.
class CMapLayerImage final : public CMapLayer {
public:
    explicit CMapLayerImage(CMapWindowCamera* camera);
    ~CMapLayerImage() override;
    CMapLayerImage(const CMapLayerImage&) = delete;
    CMapLayerImage& operator=(const CMapLayerImage&) = delete;
    void Update(float dt) override;
    void Draw() override;

    HGrModel image = nullptr;
    HGrModel edge = nullptr;
    HGrDynaset edgeGeometry = nullptr;
    GmMapRectF shading{};  // graphics space; empty before the first update
    u32 columns = 0, rows = 0;

private:
    CMapWindowCamera* m_camera;
};

// The surrounding continent through a map view of its own.
class CMapLayerRegion final : public CMapLayer {
public:
    explicit CMapLayerRegion(CMapWindowCamera* camera);
    ~CMapLayerRegion() override;
    CMapLayerRegion(const CMapLayerRegion&) = delete;
    CMapLayerRegion& operator=(const CMapLayerRegion&) = delete;
    void Update(float dt) override;
    void OnEvent(u32 id, FrParam data) override;
    void Draw() override;
    void DrawOverlay() override;

    CMapView view{};
    bool ready = false;

private:
    void ShowQuest(u32 quest, GmMapVec world);
    CMapWindowCamera* m_camera;
};

// The character client's map markers: icons in atlases of 16 cells, shown by
// the marker's own flag, in whole-map mode or where explored; a click takes
// the marker, and while observing tells the server.
constexpr u32 GM_MAP_EVENT_MARKER = 0x1000008e;  // wparam: the marker's number
constexpr u32 GM_MAP_MARKER_ATLAS_CELLS = 16;
struct GmMapMarkerEntry {
    u32 id;  // 0: free
    u32 slot;
    u32 shown;
};
struct GmMapMarkerAtlas {
    HGrTexture texture;
    HGrMaterial material;
    HGrGeoset geometry;  // null: to be rebuilt
    u32 quads;           // in the geometry
};
// A marker record's fields as the map shows them: the team colour (1..7,
// 0 none) is its kind byte, the flags its first value and the icon file id
// its second.
struct GmMapMarkerLook {
    u32 colour, flags, icon;
};
GmMapMarkerLook GmMapMarkerLookOf(const ChCliMarkerInfo& info);

class CMapLayerMarkers final : public CMapLayer {
public:
    explicit CMapLayerMarkers(CMapWindow* window);
    ~CMapLayerMarkers() override;
    CMapLayerMarkers(const CMapLayerMarkers&) = delete;
    CMapLayerMarkers& operator=(const CMapLayerMarkers&) = delete;
    void Update(float dt) override;
    u32 OnMouseDown(const FrMouseMsg* msg) override;
    void OnHover(const FrMouseMsg* msg) override;
    void OnEvent(u32 id, FrParam data) override;
    void OnZoomChanged() override;
    void Draw() override;
    void Refresh(u32 marker);
    u32 Pick(float u, float v) const;

    std::vector<GmMapMarkerEntry> entries;  // by marker number
    std::vector<GmMapMarkerAtlas> atlases;
    HGrModel model = nullptr;
    bool rebuild = false;
    u32 slots = 0;
    u32 hovered = 0;
    HGrModel highlight = nullptr;
    bool highlightOn = false;
    u32 modelBuilds = 0;

private:
    GmMapVec PointOf(const ChCliMarkerInfo& info) const;  // graphics space
    CMapWindow* m_window;
};

// The party's flag (entry 0) and the first three heroes' flags.
constexpr u32 GM_MAP_EVENT_HERO_FLAG = 0x1000009d;   // {agent, x, y}
constexpr u32 GM_MAP_EVENT_PARTY_FLAG = 0x1000009e;  // {x, y, ...}
struct GmMapFlagEntry {
    HGrModel model;
    GmMapVec at;  // world units; +infinity: not placed
    u32 variant;  // the image cell's half: 1 near a shown marker
};
class CMapLayerHeroFlags final : public CMapLayer {
public:
    explicit CMapLayerHeroFlags(CMapWindow* window);
    ~CMapLayerHeroFlags() override;
    CMapLayerHeroFlags(const CMapLayerHeroFlags&) = delete;
    CMapLayerHeroFlags& operator=(const CMapLayerHeroFlags&) = delete;
    void OnEvent(u32 id, FrParam data) override;
    void OnZoomChanged() override;
    void Draw() override;
    void Place(u32 entry, GmMapVec world);

    GmMapFlagEntry entries[4] = {};
    HGrMaterial material = nullptr;

private:
    void SetTransform(u32 entry);
    CMapWindow* m_window;
};

// While observing: a dot for every agent by class, a ring round the focused
// one; a click on a dot selects its agent.
struct GmMapObserverClass {
    u32 mask;   // the agent view's filter bits
    u32 flags;  // bit 0: dimmed colour, bit 1: the right half of the texture
};
extern const GmMapObserverClass GM_MAP_OBSERVER_CLASSES[7];
constexpr u32 GM_MAP_EVENT_FOCUS = 0x10000022;
constexpr u32 GM_MAP_EVENT_SELECT = 0x100000b0;  // {3 or 6, agent}

class CMapLayerObserver final : public CMapLayer {
public:
    explicit CMapLayerObserver(CMapWindow* window);
    ~CMapLayerObserver() override;
    CMapLayerObserver(const CMapLayerObserver&) = delete;
    CMapLayerObserver& operator=(const CMapLayerObserver&) = delete;
    void Update(float dt) override;
    u32 OnMouseDown(const FrMouseMsg* msg) override;
    void OnHover(const FrMouseMsg* msg) override;
    void OnEvent(u32 id, FrParam data) override;
    void Draw() override;
    // The live agent whose dot lies nearest the frame point, 0 for none.
    AgentId Pick(float u, float v) const;

    std::vector<AgentId> agents;
    std::vector<GmMapVec> points;  // graphics space
    std::vector<float> vertices;   // the dots as last written, 6 floats a vertex
    HGrDynaset dots = nullptr;
    HGrModel dotModel = nullptr;
    HGrModel ring = nullptr;
    AgentId focus = 0;
    u32 taken = 0;
    AgentId hovered = 0;

private:
    CMapWindow* m_window;
};

// The window's layer of each kind.
CMapLayer* GmMapLayerCreate(u32 kind, CMapWindow* window);
