#pragma once
// Streaks: motion trails left by two moving points. Each trail keeps a ring
// of samples holding the ribbon's two edges; samples drift with the
// velocities they were laid with and fade over one trail length of travel.
// Misuse is fatal.
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrGeoset.h"

using HGrStreak = HandleRecord*;

enum : u32 {
    GR_STREAK_NO_FADE = 0x1,
    GR_STREAK_FIXED_TEXTURE = 0x2,  // u from the absolute distance laid
    GR_STREAK_STEP_FROM_A = 0x4,    // the step is the distance point A moved
};

constexpr GrVertexFormat GR_STREAK_FORMAT = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;

struct GrStreakVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(GrStreakVertex) == 24);

struct GrStreakSample {
    float a[3], b[3];
    float velocityA[3], velocityB[3];
    float fade;
    float distance;
};
static_assert(sizeof(GrStreakSample) == 56);

struct GrStreakTrail {
    u32 color = 0xFFFFFFFFu;
    float travel = 0;
    float spacing = 0;
    u32 fresh = 1;
    u32 flags = 0;
    float olderA[3] = {}, olderB[3] = {};
    float lastA[3] = {}, lastB[3] = {};
    float length = 0;
    float boxMax[3] = {}, boxMin[3] = {};
    u32 capacity = 0;
    u32 used = 0;
    std::vector<GrStreakSample> samples;  // ring of capacity samples
    u32 start = 0;
    float textureRate = 0;
    float distance = 0;

    const GrStreakSample& At(u32 i) const { return samples[(start + i) % capacity]; }
    GrStreakSample& At(u32 i) { return samples[(start + i) % capacity]; }
};

class GrStreak final : public GrDynamicGeometry {
public:
    ~GrStreak() override;
    GrVertexFormat GetVertexFormat() const override { return GR_STREAK_FORMAT; }
    u32 GetIndexCount() const override;
    u32 GetVertexCount() const override { return 2 * sampleTotal; }
    void OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format, u32 indexCount,
                        u16* indices, const GrMatrix* matrices, const GrMatrix* view,
                        u32* pretransformed, u32 drawFlags) override;

    std::vector<GrStreakTrail*> trails;
    u32 sampleTotal = 0;
};

HGrStreak GrStreakCreate(u32 slot);
u32 GrStreakAddTrail(HGrStreak h, u32 flags, float length, float spacing, float textureRate);
void GrStreakUpdateTrail(HGrStreak h, u32 index, float step, const float a[3],
                         const float velocityA[3], const float b[3], const float velocityB[3]);
void GrStreakSetTrailColor(HGrStreak h, u32 index, const u32* color);
void GrStreakUpdateBound(HGrStreak h);
GrStreak* GrStreakFromHandle(HGrStreak h);
