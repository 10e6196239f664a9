#pragma once
// The continent map view: one continent's background, fog, overlays, trail,
// quest markers and darkened edge, drawn in map pixels (graphics y is the
// negated map y). A plain object: the world map window embeds one and the map
// window's region layer owns one; the owner feeds and draws it.
#include <vector>

#include "Engine/Frame/FrGraphics.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindowCamera.h"

struct CMapView;
struct GmMapTileCache;
struct GmMapFrontierHolder;

// Neighbours of the view: the tables, the trail grid and the tile cache, fog
// computation and frontier lines built beside it. A null tile, fog or
// frontier hook means none: no tiles, fog as copied from its files, no lines.
struct GmMapViewHooks {
    u32 (*tileFile)(u32 level, u32 world, u32 x, u32 y);  // 0: the cell has none
    const u16* (*trailGrid)(u32* columns, u32* rows);
    void (*tilesStep)(CMapView* view, float dt);
    void (*tilesTouch)(CMapView* view);
    // Adds every loaded tile of the span at fade x to the render list.
    void (*tilesAdd)(CMapView* view, float x);
    void (*fogCompute)(CMapView* view);
    void (*frontierBuild)(CMapView* view);
    void (*frontierModels)(CMapView* view, std::vector<HGrModel>* out);
};
const GmMapViewHooks* GmMapViewDefaultHooks();
void GmMapViewSetHooks(const GmMapViewHooks* hooks);  // null: the defaults
const GmMapViewHooks* GmMapViewHooksInUse();

struct GmMapViewMarker {
    GmMapVec point;
    float angle;
    HGrModel quad;
};

struct CMapView {
    u32 world;
    u32 full;
    u32 firstTouch;
    u32 gridA[2], gridB[2], gridC[2];
    u32 fogSize;  // texels a side of a fog texture
    HGrModel background;
    HGrModel overlayTwo;     // full only
    HGrModel overlaySecond;  // full only
    HGrModel overlayThird;
    HGrModel edge;
    HGrDynaset edgeGeometry;
    HGrDynaset trailGeometry;
    HGrModel trail;
    HGrModel fog;
    std::vector<HGrTexture> fogTextures;
    GmMapViewMarker markers[2];  // 0 the arrow, 1 the quest marker
    GmMapRectF shading;          // graphics space
    GmMapRectF bounds;           // x0, -y1, x1, -y0
    GmMapRectU region;
    GmMapRectF view;
    GmMapVec viewSize;
    GmMapRectF continent;  // map pixels
    GmMapVec visibleSize;
    u32 span[2];
    i32 origin[2];
    float time;
    float alpha;
    float detail;
    float scale;
    GmMapVec player;
    i32 quest;
    u32 chosen;
    u32 chosenAlpha;
    u32 trailOn;
    i64 trailCell[2];  // -1: none yet
    u32 trailBuilds;
    std::vector<HGrModel> list;
    std::vector<u32> groupEnds;
    GmMapTileCache* tiles;             // made by the tile hooks
    GmMapFrontierHolder* frontierHolder;  // made by the frontier hooks
    std::vector<HGrModel> frontier;    // the frontier's models, one a side
};

// False when the world's record cannot be drawn (no record, bad grids); the
// view is then empty and safe to step, draw and destroy.
bool GmMapViewInit(CMapView* view, u32 world, u32 full);
void GmMapViewDestroy(CMapView* view);
void GmMapViewStep(CMapView* view, float dt);
void GmMapViewSetVisibleRect(CMapView* view, float x0, float y0, float x1, float y1);
void GmMapViewSetViewRect(CMapView* view, float x0, float y0, float x1, float y1);
void GmMapViewSetBounds(CMapView* view, float x0, float y0, float x1, float y1);
void GmMapViewSetRegion(CMapView* view, u32 x0, u32 y0, u32 x1, u32 y1);
void GmMapViewSetPlayer(CMapView* view, GmMapVec player);
void GmMapViewSetQuest(CMapView* view, i32 quest, GmMapVec point0, GmMapVec point1);
void GmMapViewClearQuest(CMapView* view);
void GmMapViewSetAlpha(CMapView* view, float alpha);    // 0..1
void GmMapViewSetDetail(CMapView* view, float detail);  // 0..1
void GmMapViewSetScale(CMapView* view, float scale);
void GmMapViewSetTrail(CMapView* view, bool on);
// The explored cells grew around the rectangle (map pixels): the tiles and
// fog there are brought up to date.
void GmMapViewRefreshExplored(CMapView* view, float x0, float y0, float x1, float y1);
void GmMapViewDraw(CMapView* view);
void GmMapViewDrawOverlay(CMapView* view);

// A model of one textured quad a grid cell over rectangle r (graphics space),
// with one texel of overlap between cells when asked; materials[cell].
HGrModel GmMapTiledModelCreate(const GmMapRectF& r, u32 columns, u32 rows, u32 tileWidth,
                               u32 tileHeight, bool overlap, const HGrMaterial* materials);
// The darkened band of width w inside bounds b and the dark frame out to v
// (graphics space). The geometry is a dynaset the update rewrites.
HGrModel GmMapEdgeShadeCreate(const GmMapRectF& b, const GmMapRectF& v, float w, HGrDynaset* geometry);
void GmMapEdgeShadeUpdate(HGrDynaset geometry, const GmMapRectF& b, const GmMapRectF& v, float w);
// The 16 vertices {x, y, 0, u, v} and 48 indices of the band.
void GmMapEdgeShadeGeometry(const GmMapRectF& b, const GmMapRectF& v, float w, float out[80], u16 indices[48]);
// The view's own band: bounds inset by 4 x (max(B columns, B rows) - 1), and
// its width 85 or 16.
void GmMapViewEdgeParams(const CMapView* view, GmMapRectF* b, float* w);
