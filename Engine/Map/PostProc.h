#pragma once
// Post-processing's drawing side: the render-target set and its readiness,
// the built-in pass materials, the pass cache (quad and distortion grid),
// the shader constants and the brightening quad. State is process-wide;
// PostProcManager drives it.
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"

enum PostProcPass : u32 {
    POSTPROC_PASS_DOWNSAMPLE = 0,
    POSTPROC_PASS_BLUR_A = 1,
    POSTPROC_PASS_BLUR_B = 2,
    POSTPROC_PASS_BLOOM = 3,
    POSTPROC_PASS_BLOOM_ALT = 4,
    POSTPROC_PASS_SATURATION = 5,
    POSTPROC_PASS_TINT = 6,
    POSTPROC_PASS_DISTORT = 7,
    POSTPROC_PASS_COPY = 8,
    POSTPROC_PASS_MOTION_BLUR = 9,
    POSTPROC_PASS_COUNT = 10,
};

// Built-in material records ("AMAT" version 4), PostProcData.cpp.
struct PostProcRecord {
    const u8* bytes;
    u32 size;
};
extern const PostProcRecord kPostProcRecords[POSTPROC_PASS_COUNT];

// Shader constants, registered in this order.
enum PostProcConst : u32 {
    POSTPROC_CONST_BLOOM_AMOUNT = 0,
    POSTPROC_CONST_BLUR_PARAMS = 1,
    POSTPROC_CONST_DISTORT_AFT = 2,
    POSTPROC_CONST_MOTION_BLUR = 3,
    POSTPROC_CONST_LEVELS = 4,
    POSTPROC_CONST_SATURATION = 5,
    POSTPROC_CONST_SCREEN_DIMS_INV = 6,
    POSTPROC_CONST_TINT_COLOR = 7,
    POSTPROC_CONST_TINT_COLOR_COMP = 8,
    POSTPROC_CONST_TRANSFER_AMOUNT = 9,
    POSTPROC_CONST_COUNT = 10,
};

constexpr u32 POSTPROC_TARGET_SLOTS = 5;
constexpr u32 POSTPROC_TARGET_MASK = 14;  // slots 1, 2 and 3
constexpr u32 POSTPROC_CACHE_SLOTS = 13;
constexpr u32 POSTPROC_GRID_SIDE = 40;

// Cache slots, one per place in the frame that draws a pass.
enum PostProcSlot : u32 {
    POSTPROC_SLOT_MOTION_BLUR = 0,
    POSTPROC_SLOT_DOWNSAMPLE = 1,
    POSTPROC_SLOT_BLUR_A1 = 2,
    POSTPROC_SLOT_BLUR_B1 = 3,
    POSTPROC_SLOT_BLUR_A2 = 4,
    POSTPROC_SLOT_BLUR_B2 = 5,
    POSTPROC_SLOT_DISTORT = 6,
    POSTPROC_SLOT_TINT = 7,
    POSTPROC_SLOT_SATURATION = 8,
    POSTPROC_SLOT_BLOOM_ALT = 9,
    POSTPROC_SLOT_BLOOM = 10,
    POSTPROC_SLOT_COPY = 11,
};

// Registers the constants and makes the quad geometry.
void PostProcPassInit();
// Releases the pass cache, both geometries and the brightening quad.
void PostProcPassShutdown();
u32 PostProcConstId(u32 which);
void PostProcSetConst(u32 which, float x, float y, float z, float w);

// Draws one pass on the default device into `dest` (null: the back buffer)
// from `sources`, rebuilding the slot when its record, geometry or sources
// changed, and sends it at once (the constants it reads are current now).
void PostProcDrawPass(u32 slot, u32 pass, HGrTexture dest, u32 sourceCount, const HGrTexture* sources);
// The render target of the default device; sends what is queued first when
// a scene is open (a texture target needs a closed scene).
void PostProcSetTarget(HGrTexture target, u32 depth);

// Targets: created with a slot mask at the device's back-buffer size.
void PostProcTargetsCreate(u32 mask);
void PostProcTargetsRelease();
// Ready to draw this frame (see the readiness rules); may recreate the set,
// reset the device, or mark the set failed for good.
bool PostProcTargetsReady();
HGrTexture PostProcTarget(u32 slot);
// The size the set was built for.
void PostProcTargetsSize(u32* width, u32* height);
bool PostProcTargetsFailed();

// The brightening quad, built on first use, in an orthographic view of the
// frame, coloured for the bloom.
HGrModel PostProcBrightenQuad(float bloom, bool alternate);

// Binds a model to a view in which the unit square at depth 0.5 lies inside
// the view volume; with identity world and camera matrices the fixed
// pipeline maps the square onto the whole frame.
void PostProcBindUnitView(HGrModel model);

// The distortion grid's positions: (i/39, j/39) at index j * 40 + i.
void PostProcGridPoint(u32 index, float out[2]);

// For tests: the passes the last frames drew, oldest first (cleared by the
// caller).
struct PostProcTrace {
    u32 passes[32];
    u32 count;
};
PostProcTrace& PostProcTraceGet();
