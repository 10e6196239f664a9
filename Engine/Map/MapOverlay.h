#pragma once
// Map overlays: textured decals laid over the ground or a prop's walkable
// surface (selection circles, target markers, shadows). Each is a handle
// object ("HMapOverlay") in the current map's overlay list, drawn by
// MapRender while the map's overlay flag is set; several texture layers can
// pulse in opacity or scale and spin. They must be closed before the map is
// freed.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Services/AgentPos.h"

constexpr u32 MAP_OVERLAY_KEY = HandleKey("ovrl");

enum : u32 {
    MAP_OVERLAY_CIRCLE = 0x1,
    MAP_OVERLAY_DIRTY = 0x2,  // the geometry is rebuilt at the next render
    MAP_OVERLAY_HIDDEN = 0x4,
};

// Layer flags.
enum : u32 {
    MAP_OVERLAY_LAYER_PULSE = 0x1,        // opacity pulse
    MAP_OVERLAY_LAYER_SECOND_MODE = 0x2,  // the second blend mode
    MAP_OVERLAY_LAYER_SCALE_PULSE = 0x4,
    MAP_OVERLAY_LAYER_MATERIAL = 0x8,     // handed to the material
    MAP_OVERLAY_LAYER_SPIN = 0x10,
};

// Layer parameters, as MapOverlaySetLayerParams numbers them.
enum : u32 {
    MAP_OVERLAY_PULSE_DEPTH,
    MAP_OVERLAY_PULSE_PHASE,
    MAP_OVERLAY_PULSE_RATE,
    MAP_OVERLAY_SCALE_DEPTH,
    MAP_OVERLAY_SCALE_PHASE,
    MAP_OVERLAY_SCALE_RATE,
    MAP_OVERLAY_SPIN_RATE,  // radians per second
    MAP_OVERLAY_PARAMS,
};

struct MapOverlayLayer {
    HandleRecord* texture;
    u32 flags;
    float params[MAP_OVERLAY_PARAMS];
};

struct MapOverlayColour {
    u8 r, g, b, a;  // alpha 0: not drawn
};

struct MapOverlayRect {
    float x0, y0, x1, y1;
};

struct MapOverlay {
    u32 geometryKey;  // the terrain's companion value of the geometry
    MapOverlayColour colour;
    float direction[2];
    u32 flags;  // MAP_OVERLAY_*
    HandleRecord* geometry;
    TArray<MapOverlayLayer> layers;
    HandleRecord* material;
    HandleRecord* model;
    AgentPos position;
    float radius;  // of the circle, or half the rectangle's diagonal
    MapOverlayRect extent;  // relative to the position
    float textureScale[2];
    float scaleFactor;
    ListLink link;
};

struct MapOverlayParam {
    u32 layer;
    u32 param;  // MAP_OVERLAY_PULSE_DEPTH ...
    float value;
};

// On the current map. `flags` may be null (every layer 0). Radii below 1
// become 1.
HandleRecord* MapOverlayCreateCircle(float radius, u32 layerCount, const HandleRecord* const* textures,
                                     const u32* flags);
HandleRecord* MapOverlayCreateRect(const MapOverlayRect& rect, u32 layerCount, const HandleRecord* const* textures,
                                   const u32* flags);
// A new reference.
HandleRecord* MapOverlayGetTexture(HandleRecord* overlay, u32 layer);
void MapOverlayHide(HandleRecord* overlay);
void MapOverlayShow(HandleRecord* overlay);
void MapOverlaySetColour(HandleRecord* overlay, const MapOverlayColour& colour);
void MapOverlaySetAlpha(HandleRecord* overlay, u8 alpha);
void MapOverlaySetLayerParams(HandleRecord* overlay, u32 count, const MapOverlayParam* params);
void MapOverlaySetPosition(HandleRecord* overlay, const AgentPos& position, const float direction[2]);
// v at most 1: the textures are drawn 1 / v times as large.
void MapOverlaySetTextureScale(HandleRecord* overlay, float v);
void MapOverlaySetRadius(HandleRecord* overlay, float radius);
void MapOverlaySetRect(HandleRecord* overlay, const MapOverlayRect& rect);
void MapOverlaySetLayerTexture(HandleRecord* overlay, u32 layer, HandleRecord* texture);

// The map's side: the camera changed, and the models of the visible
// overlays after `seconds` more of animation.
void MapOverlaysInvalidate(MapObject* map);
void MapOverlaysRender(MapObject* map, float seconds, TArray<HandleRecord*>* list);
// Freeing a map with an overlay still open is fatal.
void MapOverlaysCheckFreed(MapObject* map);

// For tests: the object behind a handle.
MapOverlay* MapOverlayFromHandle(HandleRecord* overlay);
