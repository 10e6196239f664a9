#pragma once
// Lightning: sources fire bolts at targets at regular intervals; a bolt is a
// jagged line by random midpoint displacement, drawn as a ribbon turned to
// the eye, coloured by age, with a scrolling texture. Positions are in the
// object's own space. Randomness comes from CRand in a fixed order of draws.
// Misuse is fatal.
#include <vector>

#include "Engine/Graphics/GrCloud.h"

using HGrLightning = HandleRecord*;

enum : u32 {
    GR_LIGHTNING_DISC = 0,
    GR_LIGHTNING_HEMISPHERE = 1,
    GR_LIGHTNING_BALL = 2,
};

constexpr GrVertexFormat GR_LIGHTNING_FORMAT = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;
constexpr u32 GR_LIGHTNING_MAX_TARGETS = 32;

struct GrLightningSource {
    float position[3];
    u32 kind;
    GrRange extent;
    float timer;
    float period;
    u32 mask;
};

struct GrLightningTarget {
    float position[3];
    u32 kind;
    GrRange extent;
};

struct GrLightningBolt {
    float start[3], end[3];
    float age, life;
    std::vector<float>* points;  // n + 2 (x, y) offsets across the bolt
    float phase;
    u32 source, target;
};

class GrLightning final : public GrDynamicGeometry {
public:
    ~GrLightning() override;
    GrVertexFormat GetVertexFormat() const override { return GR_LIGHTNING_FORMAT; }
    u32 GetIndexCount() const override { return 6 * pointCount * u32(bolts.size()); }
    u32 GetVertexCount() const override { return 2 * (pointCount + 1) * u32(bolts.size()); }
    void OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format, u32 indexCount,
                        u16* indices, const GrMatrix* matrices, const GrMatrix* view,
                        u32* pretransformed, u32 drawFlags) override;

    std::vector<GrLightningBolt> bolts;
    std::vector<u32> colors;
    float reshapeCountdown = 0;
    std::vector<std::vector<float>*> pointPool;
    float boltLife[2] = {};
    u32 flags = 0;
    float reshapeRate = 0;
    u32 pointCount = 1;
    float scrollRate = 0;
    float textureLength = 1;
    float halfWidth = 0;
    float displacement = 0;
    float sampleScale = 0;
    std::vector<GrLightningSource> sources;
    std::vector<GrLightningTarget> targets;
    float jitter = 0;
};

HGrLightning GrLightningCreate(u32 slot, const float boltLife[2], float reshapeRate,
                               u32 pointCount, float scrollRate, float textureLength,
                               float halfWidth, float displacement, u32 flags);
u32 GrLightningAddSource(HGrLightning h, u32 kind, float period, const float extent[2],
                         const float position[3], u32 mask);
u32 GrLightningAddTarget(HGrLightning h, u32 kind, const float extent[2], const float position[3]);
void GrLightningSetSource(HGrLightning h, u32 index, u32 kind, float period,
                          const float extent[2], const float position[3], u32 mask);
void GrLightningSetTarget(HGrLightning h, u32 index, u32 kind, const float extent[2],
                          const float position[3]);
u32 GrLightningUpdate(HGrLightning h, u32 sources, float dt, u32 targets);
void GrLightningSetColorKeys(HGrLightning h, u32 n, const float* times, const u32* colors);
GrLightning* GrLightningFromHandle(HGrLightning h);
