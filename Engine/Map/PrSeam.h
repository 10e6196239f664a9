#pragma once
// What props use of other systems, behind two installable tables.
// PropModelOps carries the placed-model calls with the model system's own
// names and argument order, so that its functions can be installed here as
// they are once it exists; until then a stand-in creates no model and props
// stay undrawn. PropServiceOps gathers the map's services that live
// elsewhere or later: textures, cube maps, the post-processing target,
// visibility, the graphics ray test and the prop outline build.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct MsProgress;
struct PropPathing;

using HModel = HandleRecord*;
using HGrModel = HandleRecord*;
using HGrTexture = HandleRecord*;

constexpr u32 PROP_MODEL_TEXTURE_SLOTS = 6;

// ModelUpdate flags: 0x2 keeps the level of detail (the reflection pass).
constexpr u32 PROP_MODEL_UPDATE_MAIN = 0;
constexpr u32 PROP_MODEL_UPDATE_REFLECTION = 2;

struct PropModelOps {
    // A new handle (closed with HandleClose), or null when none can be made.
    // The textures are the caller's; the model takes its own references.
    HModel (*create)(const char16_t* file, const float position[3], u32 flags,
                     const HGrTexture textures[PROP_MODEL_TEXTURE_SLOTS]);
    void (*playSequence)(HModel model, u32 sequence, u32 flags);
    // Advances the model and appends its graphics models to `list`.
    u32 (*update)(HModel model, TArray<HGrModel>* list, float seconds, u32 flags);
    // Bound set 0: radius, top and bottom (measured downwards).
    void (*getBounds)(HModel model, u32 set, float* radius, float* top, float* bottom);
    u32 (*getFileFlags)(HModel model);
    void (*setPositionAndUp)(HModel model, const float position[3], const float forward[3],
                             const float up[3]);
    void (*setScale)(HModel model, float scale);
    void (*setLayer)(HModel model, u32 layer);
    void (*setOpacity)(HModel model, u32 opacity);
    void (*setDisplayMode)(HModel model, u32 value);
    void (*setTextureMode)(HModel model, u32 mode);
    void (*setSwitchDistance)(HModel model, float distance);
    void (*setTexture)(HModel model, u32 slot, HGrTexture texture);
    // Referenced handles (or null) of a slot: the model's editable texture
    // and the model file's.
    void (*getTexture)(HModel model, u32 slot, HGrTexture* editable, HGrTexture* file);
    // Copies the file's texture of the slot back into the editable one.
    void (*restoreTexture)(HModel model, u32 slot);
    // Each geometry set is tested with the distance as it was at the start;
    // the first set that hits shortens it and gives its number from 1.
    u32 (*intersectGeometry)(HModel model, const float origin[3], const float direction[3],
                             u32 flags, float* distance, u32* set);
    // Walkable surface `surface` (from 1) under the point; false for none.
    bool (*queryAltitude)(HModel model, const float point[3], u32 surface, float radius,
                          float* altitude);
    // A new geometry handle of the walkable surface under the circle of
    // `radius` about {x, y, altitude}, or null; null: no prop overlays.
    HandleRecord* (*surfaceGeometry)(HModel model, const float point[3], float radius) = nullptr;
};

// Null puts the stand-in back.
void PropModelInstall(const PropModelOps* ops);
const PropModelOps& PropModel();

// A model file's collision data, as the model system hands it over.
#pragma pack(push, 1)
struct PropOutlinePoint {
    u8 plane;  // local to the file, 0 the ground
    u8 flags;
    u8 portal;  // local, 0 none
    u8 otherPlane;
    float x, y, z;
};
static_assert(sizeof(PropOutlinePoint) == 16);

struct PropRadiusPair {
    u32 key;
    float radius;
};
static_assert(sizeof(PropRadiusPair) == 8);
#pragma pack(pop)

struct PropCollisionOps {
    // False when the name denotes an archive file the archive does not hold;
    // `id` receives the file id (0 for an ordinary path).
    bool (*fileExists)(const char16_t* file, u32* id);
    // The file's collision data (closed with HandleClose), or null; the
    // model system logs why.
    HandleRecord* (*open)(const char16_t* file);
    // Appends the outline points and the radius pairs.
    void (*getData)(HandleRecord* collision, TArray<PropOutlinePoint>* points,
                    TArray<PropRadiusPair>* radii);
};

// Null puts the default back: archive files checked in the open archive, and
// no collision data (silently) until the model system provides it.
void PropCollisionInstall(const PropCollisionOps* ops);
const PropCollisionOps& PropCollision();

// Visibility marks of a partition cell.
constexpr u32 PROP_CELL_VISIBLE = 0x01;
constexpr u32 PROP_CELL_WATER = 0x02;

struct PropWallPoint3 {
    float x, y, z;
};

// The prop outline build: `records` are the `count` sized prop records with
// their footprint points (`size` bytes), whose radius fields it fills.
using PropOutlineBuildFn = u32 (*)(u32 count, u32 size, u8* records, const char16_t* names,
                                   MsProgress* progress, TArray<PropPathing>* pathing,
                                   TArray<u16>* owners, TArray<PropWallPoint3>* walls);

struct PropServiceOps {
    // A referenced texture for a texture file, or null.
    HGrTexture (*openTexture)(const char16_t* file);
    // The map's cube texture nearest to a point, or null; not referenced.
    HGrTexture (*cubeMap)(const float position[3]);
    // Post-processing render target 3, or null; not referenced.
    HGrTexture (*renderTarget)();
    // PROP_CELL_* of the partition cell at (column, row) of a partition whose
    // cells are 192 << level units.
    u32 (*cellVisibility)(u32 level, u32 column, u32 row);
    u32 (*intersectRay)(HGrModel model, const float origin[3], const float direction[3],
                        float radius, float* distance, u32 flags);
    PropOutlineBuildFn outlineBuild;
    // Applies a colour-adjustment entry to an editable texture.
    void (*textureAddLevel)(HGrTexture texture, const u32 values[5]);
};

// Null puts the defaults back: texture files and the ray test of the
// graphics engine, target 3 of post-processing, no cube maps, the map's
// visibility cells (everything visible before its first query), the real outline build, and a colour step that does nothing
// until the graphics engine has one.
void PropServiceInstall(const PropServiceOps* ops);
const PropServiceOps& PropService();
