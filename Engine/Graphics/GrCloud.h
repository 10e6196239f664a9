#pragma once
// Clouds: particle systems drawn as one part of a model. Emitters spawn
// puffs along a Hermite path of their placement; puffs move under constant
// acceleration and drag, may hit planes, take colour and size from tables
// sampled by age, and are drawn as camera-facing quads, flat rotated quads
// or camera-facing triangles. Randomness comes from CRand, in a fixed order
// of draws per puff. Misuse is fatal.
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatrix.h"

using HGrCloud = HandleRecord*;
using HGrModel = HandleRecord*;
class GrModel;

struct GrRange {
    float min, span;
};

enum : u32 {
    GR_CLOUD_QUADS = 0x1,
    GR_CLOUD_FLAT = 0x2,  // flat rotated quads; implies quads
};

enum : u32 {
    GR_CLOUD_DISC = 0,
    GR_CLOUD_LINE = 1,
    GR_CLOUD_MESH = 2,
    GR_CLOUD_RECT = 3,
    GR_CLOUD_BALL = 4,
};

enum : u32 {
    GR_CLOUD_BOUNCE = 0,
    GR_CLOUD_SLIDE = 1,
    GR_CLOUD_STOP = 2,
    GR_CLOUD_KILL = 3,
};

constexpr GrVertexFormat GR_CLOUD_FORMAT = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;

struct GrCloudVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(GrCloudVertex) == 24);

struct GrCloudPuff {
    float position[3];
    float velocity[3];
    float acceleration[3];
    float inverseWeight;
    float age;
    float life;
    u32 rotation;
};
static_assert(sizeof(GrCloudPuff) == 52);

struct GrCloudPlane {
    float plane[4];
    u32 kind;
    float damping;
};

struct GrCloudEmitter {
    u32 shape;
    float accumulator;
    float interval;
    GrRange extent;
    float velocity[3];
    GrRange inherit, radial, scatter, weight;
    float previousPosition[3];
    float previousVelocity[3];
    GrModel* model;
    std::vector<u32> parts;
    GrMatrix transform;
};

struct GrCloudFrames {
    u32 columns, rows, firstCell, count;
    float rate;
    std::vector<float> uv;  // count x 4 (u, v) pairs
};

class GrCloud final : public GrDynamicGeometry {
public:
    ~GrCloud() override;
    GrVertexFormat GetVertexFormat() const override { return GR_CLOUD_FORMAT; }
    u32 GetIndexCount() const override;
    u32 GetVertexCount() const override;
    void OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format, u32 indexCount,
                        u16* indices, const GrMatrix* matrices, const GrMatrix* view,
                        u32* pretransformed, u32 drawFlags) override;

    u32 updated = 0;
    float force[3] = {};
    float gravity[3] = {};
    float drag = 0;
    GrRange life{};
    u32 linkValue = 0;
    GrDynamicGeometry* link = nullptr;
    u32 flags = 0;
    GrCloudFrames* frames = nullptr;
    std::vector<GrCloudEmitter> emitters;
    std::vector<GrCloudPuff> puffs;
    std::vector<GrCloudPlane> planes;
    std::vector<u32> colors;
    std::vector<float> sizes;
    float size = 0;
    float sampleScale = 0;
};

HGrCloud GrCloudCreate(u32 slot, const float force[3], float size, const float gravity[3],
                       float drag, float lifeMin, float lifeMax, float linkValue,
                       HandleRecord* linked, u32 flags);
// Pairs are (min, max).
u32 GrCloudAddEmitter(HGrCloud h, u32 shape, float interval, const float extent[2],
                      const float velocity[3], const float inherit[2], const float radial[2],
                      const float scatter[2], const float weight[2]);
void GrCloudSetEmitterTransform(HGrCloud h, u32 index);
void GrCloudSetEmitterModel(HGrCloud h, u32 index, HGrModel model, u32 n, const u32* parts);
void GrCloudSetColorKeys(HGrCloud h, u32 n, const float* times, const u32* colors);
void GrCloudSetSizeKeys(HGrCloud h, u32 n, const float* times, const float* sizes);
void GrCloudSetPlanes(HGrCloud h, u32 n, const float (*planes)[4], const u32* kinds,
                      const float* damping);
u32 GrCloudUpdate(HGrCloud h, const void* unused, float dt, u32 n, const u32* switches);
float GrCloudStop(HGrCloud h);
// The largest remaining life over the puffs (0 with none); emission goes on.
float GrCloudTimeLeft(HGrCloud h);
void GrCloudSetFrames(HGrCloud h, u32 columns, u32 rows, u32 firstCell, u32 count, float rate);
GrCloud* GrCloudFromHandle(HGrCloud h);

// The shared random draws, in their fixed order of rand() calls.
float GrRangeDraw(const GrRange& g);
// A float count rounded to u32, saturating at 0 and 0xFFFFFFFF.
u32 GrSatRoundToUInt(float x);
void GrCloudRandomVector(const GrRange& g, float out[3]);
// Negated when it points away from the normal.
void GrCloudRandomHemisphereVector(const GrRange& g, const float normal[3], float out[3]);

// The 16-entry rotation table; start-up, once.
void GrCloudStartup();
