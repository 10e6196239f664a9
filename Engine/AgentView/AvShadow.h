#pragma once
// Agent shadows. A shadow is a ground overlay that follows its character:
// the characters nearest the focus get a silhouette rendered from the sun
// into a pool texture and projected as a rectangle stretched away from the
// sun; all others get a round blob. The pool is shared out by distance on
// every render, and each change of kind hides behind a 0.25 s fade-out and
// fade-in.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/AgentView/AvSeam.h"

using HShadow = HandleRecord*;

constexpr u32 AV_SHADOW_BLOB_TEXTURE = 9087;
constexpr float AV_SHADOW_FADE_RATE = 4.0f;
constexpr u32 AV_SHADOW_SHRINK_FRAMES = 500;

struct AvShadowLighting {
    u8 colour[3];
    float ambient;
    u8 light[3];  // blue, green, red
    float intensity;
};

// The silhouette pass of one shadow: an orthographic view of
// (-wide, -half, wide, half) with depth scale 25000 from `eye` to `at`
// with up (0, 1, 0).
struct AvShadowView {
    float wide, half;
    float eye[3];
    float at[3];
};

// What shadows use of the device, the map and models.
struct AvShadowOps {
    // Device setting 18 has the render-target bit.
    u32 (*renderTargets)();
    // Sun elevation in radians, and the lighting record.
    float (*sunElevation)();
    void (*lighting)(AvShadowLighting* out);
    HandleRecord* (*textureOpen)(u32 fileId, u32 flags);
    HandleRecord* (*targetCreate)(u32 width, u32 height);
    // What the silhouette pass holds on the device; released in modes 0
    // and 1.
    HandleRecord* (*silhouetteCreate)();
    // Draws the parts as seen by `view`, white on clear, into the pool
    // texture `texture`.
    void (*silhouetteRender)(HandleRecord* silhouette, const AvShadowView& view,
                             const TArray<HGrModel>& parts, HandleRecord* texture);
    HandleRecord* (*overlayRound)(HandleRecord* texture, float half);
    HandleRecord* (*overlayRect)(HandleRecord* texture, const float rect[4]);
    void (*overlaySize)(HandleRecord* overlay, float half);
    void (*overlayRectSet)(HandleRecord* overlay, const float rect[4]);
    void (*overlayPosition)(HandleRecord* overlay, const AvGroundPos& at, const float direction[2]);
    void (*overlayColour)(HandleRecord* overlay, const u8 colour[4]);
    void (*overlayTexture)(HandleRecord* overlay, HandleRecord* texture);
    float (*modelScale)(HModel model);
    // Around (x, y): the largest horizontal reach of the parts' bounding
    // spheres and the smallest z they reach.
    void (*extentAround)(const TArray<HGrModel>& parts, float x, float y, float* reach,
                         float* top);
};
// Null puts the defaults back.
void AvShadowInstall(const AvShadowOps* ops);
const AvShadowOps& AvShadowOpsGet();

void AvShadowInitialize();
void AvShadowShutdown();
u32 AvShadowGetMode();
// Modes 0 and 1: blobs only; 2: one texture; 3: nine.
void AvShadowSetMode(u32 mode);

HShadow AvShadowCreate(HModel model, const float position[3], u32 priority);
// `out` is 1 when the shadow advanced the model's animation itself.
void AvShadowUpdate(HShadow shadow, HModel model, const float position[3], u32 plane,
                    float seconds, float factor, float distance, u32* out);
void AvShadowFadeOut(HShadow shadow, float seconds);
void AvShadowAssign(const float reference[3]);
void AvShadowAssignForAgent(AgentId agent);
void AvShadowApplyPending();

// The character views' shadows by agent (the character view keeps a flag).
u32 AvShadowCreateForAgent(AgentId agent, u32 priority);
u32 AvShadowUpdateForAgent(AgentId agent, float seconds);
void AvShadowReleaseForAgent(AgentId agent);
void AvShadowFadeOutForAgent(AgentId agent, float seconds);

// The render step's hook; shadows draw through their overlays.
void AvShadowRenderPass(const float eye[3], TArray<HandleRecord*>* models, float time);

// For tests.
struct AvShadowState {
    i32 row, texture, pendingRow;
    u32 fadingOut, priority, reset;
    float alpha, rate;
    float half, height;
    HandleRecord* overlay;
    float sortKey;
};
AvShadowState AvShadowGetState(HShadow shadow);
u32 AvShadowPendingCount();
u32 AvShadowDynamicCount();
u32 AvShadowRowCount();
u32 AvShadowFreeCount(u32 row);
u32 AvShadowHasSilhouette();
const float* AvShadowSunTerms();  // sin, cos, cot
HShadow AvShadowOfAgent(AgentId agent);
