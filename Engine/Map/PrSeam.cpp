/*
 * Holds the three tables of functions through which the props code reaches models, collision data
 * and engine services. Each table pointer starts at a default defined here, and the install
 * functions replace it or, given null, put the default back, so the accessors always have a table
 * to return. Callers fetch the table through the accessor when they need it, so a new one takes
 * effect from the next fetch.
 */
#include "Engine/Map/PrSeam.h"

#include "Base/os/File.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/PostProcManager.h"
#include "Engine/Map/Props.h"

namespace {

// Creates no model, so nothing else is ever called with one.
const PropModelOps kModelStandIn = {
    [](const char16_t*, const float*, u32, const HGrTexture*) -> HModel { return nullptr; },
    [](HModel, u32, u32) {},
    [](HModel, TArray<HGrModel>*, float, u32) -> u32 { return 0; },
    [](HModel, u32, float*, float*, float*) {},
    [](HModel) -> u32 { return 0; },
    [](HModel, const float*, const float*, const float*) {},
    [](HModel, float) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](HModel, float) {},
    [](HModel, u32, HGrTexture) {},
    [](HModel, u32, HGrTexture* editable, HGrTexture* file) { *editable = *file = nullptr; },
    [](HModel, u32) {},
    [](HModel, const float*, const float*, u32, float*, u32*) -> u32 { return 0; },
    [](HModel, const float*, u32, float, float*) { return false; },
};

const PropServiceOps kServiceDefaults = {
    [](const char16_t* file) { return GrTextureOpenFile(file, 0); },
    [](const float*) -> HGrTexture { return nullptr; },
    [] { return PostProcGetTarget(3); },
    // Before the map's first visibility query every cell counts as seen.
    [](u32 level, u32 column, u32 row) {
        return MapVisHasMasks() ? MapVisCellMarks(level, column, row) : PROP_CELL_VISIBLE | PROP_CELL_WATER;
    },
    GrModelIntersectRay,
    PropOutlineBuild,
    [](HGrTexture, const u32*) {},
};

const PropCollisionOps kCollisionDefaults = {
    [](const char16_t* file, u32* id) {
        *id = FileNameToId(file);
        // A file without an id counts as present; only a real id is looked up in the archive.
        return *id == 0 || ArchiveCheckFile(nullptr, *id, 0);
    },
    [](const char16_t*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, TArray<PropOutlinePoint>*, TArray<PropRadiusPair>*) {},
};

const PropModelOps* s_model = &kModelStandIn;
const PropCollisionOps* s_collision = &kCollisionDefaults;
const PropServiceOps* s_service = &kServiceDefaults;

}  // namespace

// The table is kept by pointer, not copied, so it must outlive its use. Models made through one
// table are later handed to whichever is installed, so switch only while no prop has a model.
void PropModelInstall(const PropModelOps* ops) {
    s_model = ops ? ops : &kModelStandIn;
}

const PropModelOps& PropModel() {
    return *s_model;
}

void PropServiceInstall(const PropServiceOps* ops) {
    s_service = ops ? ops : &kServiceDefaults;
}

const PropServiceOps& PropService() {
    return *s_service;
}

void PropCollisionInstall(const PropCollisionOps* ops) {
    s_collision = ops ? ops : &kCollisionDefaults;
}

const PropCollisionOps& PropCollision() {
    return *s_collision;
}
