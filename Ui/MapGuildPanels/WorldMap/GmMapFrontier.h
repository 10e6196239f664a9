#pragma once
// Frontier lines of a continent held by two sides: every place of a side is
// a source of influence, a side's frontier is where its saturated influence
// equals the others', traced over a sample grid with marching squares and
// drawn as a textured ribbon toward the other side. Coordinates are map
// pixels in graphics space (x, -y).
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"

struct GmMapFrontier;

GmMapFrontier* GmMapFrontierCreate();
void GmMapFrontierDestroy(GmMapFrontier* f);

// Influence 1 / (k r + 1) inside a, falling linearly to 0 at b, with k = 1 / x;
// c offsets the frontier. Each setter marks the sides dirty only on a change.
void GmMapFrontierSetField(GmMapFrontier* f, float x, float a, float b, float c);
void GmMapFrontierSetCellSize(GmMapFrontier* f, float size);
void GmMapFrontierSetAlphaRange(GmMapFrontier* f, float low, float high);
void GmMapFrontierSetSource(GmMapFrontier* f, u32 map, u32 side, float x, float y);
void GmMapFrontierRemoveSource(GmMapFrontier* f, u32 map);
// Takes its own reference on the material; the ribbon's u grows by 1 / scale
// for every ribbon width travelled.
void GmMapFrontierSetSideMaterial(GmMapFrontier* f, u32 side, HGrMaterial material, float scale);
// A new handle on the side's model, rebuilt first when the side is dirty;
// null when the side has no visible line.
HGrModel GmMapFrontierGetModel(GmMapFrontier* f, u32 side);

struct GmMapFrontierSample {
    float value;
    float gradient[2];
    float other;  // the other sides' summed influence
};
GmMapFrontierSample GmMapFrontierSampleAt(const GmMapFrontier* f, u32 side, float x, float y);

struct GmMapFrontierNode {
    float position[2];
    float gradient[2];
    float other;
};
struct GmMapFrontierChain {
    std::vector<GmMapFrontierNode> nodes;
    bool closed;
};
// The sample grid of a side: its corner, columns and rows.
struct GmMapFrontierGrid {
    float x0, y0, cell;
    u32 columns, rows;
};
GmMapFrontierGrid GmMapFrontierGridOf(const GmMapFrontier* f);
// The zero line of samples[column + row x columns] (grid points at
// (x0 + (i + 1) cell, y0 + (j + 1) cell)), each chain from its first node;
// samples carry the value, the gradient and the other influence. A sample
// counts as positive above 0; a cell with four crossings asks whether its
// centre is positive.
using GmMapFrontierCentreFn = bool (*)(const void* context, float x, float y);
std::vector<GmMapFrontierChain> GmMapFrontierTrace(const GmMapFrontierGrid& grid,
                                                   const std::vector<GmMapFrontierSample>& samples,
                                                   GmMapFrontierCentreFn centre, const void* context);
// Samples the side's grid and traces it.
std::vector<GmMapFrontierChain> GmMapFrontierChains(const GmMapFrontier* f, u32 side);

bool GmMapFrontierIsDirty(const GmMapFrontier* f, u32 side);  // a missing side is dirty
u32 GmMapFrontierRebuilds(const GmMapFrontier* f);          // side models rebuilt so far

// The ribbon of one chain, as the side model holds it: 6 floats a vertex
// {x, y, 0, colour bits, u, v}, parts restarting every 65536 vertices.
struct GmMapFrontierRibbon {
    std::vector<float> vertices;
    std::vector<u16> indices;
};
void GmMapFrontierRibbonAppend(const GmMapFrontierChain& chain, float scale, float low, float high,
                               std::vector<GmMapFrontierRibbon>* parts);

// The map view's holder: the frontier of its continent and the world id.
struct GmMapFrontierHolder;
GmMapFrontierHolder* GmMapFrontierHolderCreate(u32 world);
void GmMapFrontierHolderRefresh(GmMapFrontierHolder* holder);
// Appends one model a side of the continent that has one; `out` must be
// empty.
void GmMapFrontierHolderCollect(GmMapFrontierHolder* holder, std::vector<HGrModel>* out);
void GmMapFrontierHolderDestroy(GmMapFrontierHolder* holder);
GmMapFrontier* GmMapFrontierOf(GmMapFrontierHolder* holder);

// The view's frontier hooks: build (or refresh) and collect; hand out.
void GmMapFrontierBuild(CMapView* view);
void GmMapFrontierModels(CMapView* view, std::vector<HGrModel>* out);
// Releases the view's frontier models and holder.
void GmMapFrontierRelease(CMapView* view);
