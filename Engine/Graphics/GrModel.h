#pragma once
// Graphics models: parts pairing geometry with a material, the transform
// slots that place them, and the combiner that turns the slots into one
// matrix per vertex group (range) and keeps the bounds in step. Misuse is
// fatal; a transform that is not finite is replaced by identity.
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrBound.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Graphics/GrMatrix.h"

class GrMaterial;
class GrViewSnapshot;
struct GrLightZone;

using HGrModel = HandleRecord*;
using HGrMaterial = HandleRecord*;
using HGrGeometry = HandleRecord*;
using HGrLightZone = HandleRecord*;

struct GrModelConstant {
    u32 key;
    float value[4];
};

struct GrModelPart {
    u32 modelId = 0;
    u32 partIndex = 0;
    u32 dynamicGeometryId = GR_ID_NONE;
    u32 geosetId = GR_ID_NONE;
    u32 vertexBlockId = GR_ID_NONE;
    u32 sortOrder = 0;
    float depth = 0;
    u32 programId = 0;
    u32 programFlags = 0;
    u32 materialId = 0;  // the material's texture-set id
    u32 drawFlags = 0;
    u32 viewId = GR_ID_NONE;
    u32 color = 0xFFFFFFFF;
    GrLightZone* lightZone = nullptr;
    GrLightZone* extraLightZone = nullptr;
    GrBound bound{};
    u32 lightMask = 0;
    std::vector<GrModelConstant> constants;  // sorted by key
    GrDynamicGeometry* dynamicGeometry = nullptr;
    GrGeoset* geoset = nullptr;
    GrGeoset* rayGeoset = nullptr;
    GrMaterial* material = nullptr;
    u32 visible = 1;
};

struct GrSphere {
    float c[3];
    float r;
};

// The palette: one matrix per group of every part, then the transforms
// that need storage of their own; `map` gives each transform's slot.
struct GrCombiner {
    struct Dynamic {
        GrDynamicGeometry* geometry;
        u32 entry;  // its first group
    };
    std::vector<Dynamic> dynamics;
    std::vector<GrBound> bounds;  // local, one per group
    u32 dirty = 0;
    std::vector<u32> starts;  // part count + 1
    std::vector<GrMatrix> matrices;
    std::vector<GrSphere> spheres;
    std::vector<u32> program;
    std::vector<u32> map;
};

void GrCombinerBuild(GrCombiner* c, u32 partCount, GrModelPart* parts);
// Evaluates group matrices (when dirty) and bounds; false when the program
// held an invalid instruction (reported, rebuilt, bounds not updated).
bool GrCombinerRun(GrCombiner* c, u32 partCount, GrModelPart* parts, u32 tag);
void GrCombinerReportInvalid(GrCombiner* c, u32 partCount, GrModelPart* parts, u32 position,
                             u32 tag);
void GrCombinerSaveTransforms(const GrCombiner* c, std::vector<GrMatrix>* out);
void GrCombinerRestoreTransforms(GrCombiner* c, const GrMatrix* saved, u32 count);

class GrModel : public GrIdObject {
public:
    GrModel();
    ~GrModel() override;
    u32 cacheCount = 0;
    GrCombiner palette;
    u32 tag = 0;
    GrViewSnapshot* view = nullptr;
    GrLightZone* lightZone = nullptr;
    GrLightZone* extraLightZone = nullptr;
    u32 layer = 0;
    std::vector<GrMatrix> stageMatrices;
    u32 queuedCount = 0;
    std::vector<GrModelPart> parts;
    std::vector<GrMatrix> textureMatrices;
};

// Creation; geometry handles use the geometry key, materials the material
// key. Null visible flags read as 1, null colours as white.
HGrModel GrModelCreate(u32 count, const HGrGeometry* geometry, const HGrMaterial* materials,
                       const u32* visible, const u32* colors);
HGrModel GrModelCreateMerged(u32 count, const HGrGeometry* geosets, HGrMaterial material,
                             const float (*rowX)[4], const float (*rowY)[4],
                             const float (*rowZ)[4], const float (*u)[3], const float (*v)[3],
                             u32 texCoordWord);
HGrModel GrModelClone(HGrModel model);
// Objects instead of handles; one reference for the caller, no handle.
GrModel* GrModelCreateObject(u32 count, GrIdObject* const* geometry,
                             GrMaterial* const* materials, const u32* visible, const u32* colors);
GrModel* GrModelNew(u32 count, GrIdObject* const* geometry, GrMaterial* const* materials,
                    const u32* visible, const u32* colors);
GrModel* GrModelFromHandle(HGrModel model);

void GrModelSetTransform(HGrModel model, u32 slot);
// The same with the matrix given: no trip through the world stack.
void GrModelSetSlotMatrix(GrModel* model, u32 slot, const GrMatrix* matrix);
void GrModelSetSlotIdentity(GrModel* model, u32 slot);
void GrModelResetTransform(GrModel* model, u32 slot);
void GrModelLoadTransform(HGrModel model, u32 slot);
void GrModelSetTextureTransform(HGrModel model, u32 index);
void GrModelSetStageMatrix(HGrModel model, u32 index);
void GrModelSetColor(HGrModel model, const u32* argb);
void GrModelSetPartColor(HGrModel model, u32 part, const u32* argb);
void GrModelSetAlpha(HGrModel model, u32 alpha);
void GrModelSetVisible(HGrModel model, u32 visible);
void GrModelSetPartVisible(HGrModel model, u32 part, u32 visible);
void GrModelSetLayer(HGrModel model, u32 layer);
void GrModelSetLayerObject(GrModel* model, u32 layer);
void GrModelPutLayer(GrModel* model, u32 layer);
void GrModelSetTag(HGrModel model, u32 tag);
void GrModelSetView(HGrModel model);
GrViewSnapshot* GrModelsSetView(u32 count, const HGrModel* models);
void GrModelsSetLightZone(u32 count, const HGrModel* models, HGrLightZone zone);
void GrModelsSetCurrentLightZone(u32 count, const HGrModel* models);
void GrModelSetPartGeometry(HGrModel model, u32 part, HGrGeometry geometry);
void GrModelSetGeometries(HGrModel model, u32 count, const HGrGeometry* geometry);
void GrModelSetPartMaterial(HGrModel model, u32 part, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
void GrModelSetPartConstant(HGrModel model, u32 part, u32 key, const float value[4]);
void GrModelsCache(u32 count, const HGrModel* models);
void GrModelsUncache(u32 count, const HGrModel* models);
// Non-zero when a visible geometry-set part is hit nearer than *nearest,
// which is lowered. flags bit 0: skip translucent-marked programs.
u32 GrModelIntersectRay(HGrModel model, const float origin[3], const float dir[3], float k,
                        float* nearest, u32 flags);

// Object-side queries.
const GrMatrix* GrModelGetPartMatrices(GrModel* model, u32 part, u32* count);
GrIdObject* GrModelGetPartGeometry(GrModel* model, u32 part);
GrMatrix* GrModelGetSlotMatrix(GrModel* model, u32 slot);
const GrSphere* GrModelGetSpheres(GrModel* model, u32* count);
const GrMatrix* GrModelGetStageMatrices(GrModel* model, u32* count);
const GrMatrix* GrModelGetTextureMatrices(GrModel* model, u32* count);
// The vertical cylinder about (x, y) holding every sphere of the models.
void GrBoundModelsCylinder(u32 count, GrModel* const* models, const float center[2],
                           float* radius, float zRange[2]);

// DDI callback 19.
constexpr u32 GR_CB_GET_MODEL_TAG = 19;
using GrCbGetModelTag = u32 (*)(u32 modelId);
u32 GrDdiGetModelTag(u32 modelId);
void GrModelStartup();

// For tests.
u32 GrModelLiveCount();
void GrModelTestReset();
