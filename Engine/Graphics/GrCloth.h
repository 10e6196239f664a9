#pragma once
// Cloth: dynamic geometry whose vertices are particles moved by a Verlet
// simulation at a fixed 30 steps per second, pinned to model transforms and
// pushed out of colliders bound to them. Drawing interpolates between the
// last two steps and re-attaches the result to the part's current pose.
// Misuse is fatal.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatrix.h"

using HGrCloth = HandleRecord*;
using HGrModel = HandleRecord*;

enum : u32 {
    GR_CLOTH_DOUBLE_SIDED = 0x1,
    GR_CLOTH_NORMALIZE = 0x2,
    GR_CLOTH_SKIN_BLEND = 0x4,
};

enum : u32 {
    GR_CLOTH_HALF_CYLINDER = 0,
    GR_CLOTH_PLANE = 1,
    GR_CLOTH_SPHERE = 2,
};

// One simulation step is this long (the float nearest 1/30).
constexpr float GR_CLOTH_STEP = 0.033333335f;

struct GrClothConstraint {
    u32 first;
    u32 second;
    float rest;
};

struct GrClothLevel {
    TArray<Vec3> positions;
    TArray<Vec3> previous;
    u32 count = 0;
    TArray<GrClothConstraint> constraints;  // sorted by (first, second)
    TArray<Vec3> pinnedRest;                // model space
    TArray<Vec3> pinnedTarget;              // world space
};

struct GrClothCollider {
    u32 kind;
    u32 bone;
    float position[3];
    float axis[3];
    float radius;
};
static_assert(sizeof(GrClothCollider) == 36);

struct GrClothFineWeight {
    float weight[3];
    u16 coarse[3];
};

class GrCloth final : public GrDynamicGeometry {
public:
    GrCloth();
    ~GrCloth() override;
    u32 GetModelTag() const override { return modelTag; }
    GrVertexFormat GetVertexFormat() const override { return format; }
    void OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format, u32 indexCount,
                        u16* indices, const GrMatrix* matrices, const GrMatrix* view,
                        u32* pretransformed, u32 drawFlags) override;
    u32 GetIndexCount() const override;
    u32 GetVertexCount() const override;

    GrClothLevel levels[2];
    u32 modelTag = 0;
    u32 doubleSided = 0;
    u32 needsReset = 1;
    u32 flags = 0;
    GrVertexFormat format = 0;
    TArray<u16> levelIndices[2];
    // Front triangles of each list: the back copies follow them.
    u32 levelFrontCounts[2] = {};
    GrMatrix anchorPrevious{};
    GrMatrix anchorOlder{};
    float anchorScale = 1;
    u32 currentLevel = 0;
    float timeLeft = 0;
    TArray<Vec3> normals;
    TArray<Vec3> previousNormals;
    u32 pinnedCount = 0;
    u32 levelCount = 1;
    TArray<GrClothCollider> colliders;
    u32 stride = 0;
    TArray<float> texCoords;  // 2t floats per particle of level 0
    u32 textureSetCount = 0;
    TArray<GrClothFineWeight> fineFromCoarse;
    u32 levelVertexCounts[2] = {};
    TArray<u32> pinIndices;
    TArray<Vec3> restPositions;
    TArray<float> blendWeights;
};

// vertices: n records of a position and t texture pairs. pinIndices holds
// pinnedCount entries, or n with GR_CLOTH_SKIN_BLEND (null reads as zeros).
HGrCloth GrClothCreate(u32 textureSetCount, u32 particleCount, const void* vertices,
                       u32 indexCount, const u16* indices, u32 pinnedCount,
                       const u32* pinIndices, u32 rangeCount, const u32* rangeMatrixCounts,
                       u32 paletteCount, const u32* palette, u32 flags);
GrCloth* GrClothFromHandle(HGrCloth handle);
void GrClothSetConstraints(HGrCloth handle, u32 level, u32 count, const u16* pairs,
                           const float* restLengths);
// weights: three per fine-only particle; triangles: their three coarse indices.
void GrClothAddLevel(HGrCloth handle, u32 coarseCount, u32 indexCount, const u16* indices,
                     const float* weights, const u16* triangles);
void GrClothAddCollider(HGrCloth handle, u32 kind, u32 bone, const float position[3],
                        const float axis[3], float radius);
void GrClothSetBlendWeights(HGrCloth handle, u32 count, const float* weights);
void GrClothSetLevel(HGrCloth handle, u32 level);
void GrClothStep(HGrCloth handle, u32 iterations, float dt, HGrModel model, u32 part,
                 const float acceleration[3], float inertia);
void GrClothSetEnabled(u32 enabled);
u32 GrClothIsEnabled();

// The vertex writers, registered once by an explicit call at start-up.
class GrClothVertexWriter {
public:
    virtual ~GrClothVertexWriter() = default;
    virtual void Write(void* dst, const Vec3* positions, const Vec3* normals,
                       const float* texCoords, u32 count) const = 0;
};
void GrClothStartup();
// Null when no writer serves t sets on that face.
const GrClothVertexWriter* GrClothFindWriter(u32 textureSetCount, bool back);
// After each step: the normals of the current level (the old ones kept).
void GrClothUpdateNormals(GrCloth* cloth);
