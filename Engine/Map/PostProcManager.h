#pragma once
// Post-processing: the world view is drawn into an off-screen target and
// composed onto the screen with full-screen passes (bloom, saturation and
// tint, distortion, motion blur). The environment supplies base values every
// frame; scripts fade a master intensity and set effect targets, which
// springs follow. Process-wide state on the interactive thread; drawing
// goes to the default graphics device.
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Map/PostProcSpring.h"

// Effect bits (active effects and requested passes).
enum : u32 {
    POSTPROC_BLOOM = 1,
    POSTPROC_DISTORTION = 2,  // in the render flags: overlay models present
    POSTPROC_MOTION_BLUR = 4,
    POSTPROC_TINT = 8,
};

struct PostProcState {
    bool initialised = false;
    PostProcSpring<1> master;
    u32 active = 0;
    u32 requested = 0;
    u32 enabled = 0;
    u32 alternate = 0;
    float envBloom = 0;
    float envTint[2] = {0, 1.0f};  // tint amount, saturation
    float envColor[3] = {1, 1, 1};  // red, green, blue
    PostProcSpring<1> bloom;
    PostProcSpring<3> distortion;  // amount, frequency, speed
    float phase = 0;
    PostProcSpring<2> motionBlur;  // amount, scale
    PostProcSpring<2> tint;        // tint amount, saturation
    PostProcSpring<3> tintColor;
    // What the passes are given.
    float outBloom = 0;
    float outMotionBlur[2] = {0, 1.0f};
    float outTint[2] = {0, 1.0f};
    float outColor[3] = {1, 1, 1};
};

// Qualifies the default device, makes the quad and the targets (mask 14) and
// registers the constants. Again after display changes: the targets and
// the pass cache are made anew, the effects stay.
void PostProcInit();
void PostProcShutdown();
u32 PostProcIsReady();
void PostProcReset();

void PostProcFadeIn(float seconds);
// 0 (or less) drops the intensity at once.
void PostProcFadeOut(float seconds);
void PostProcSetBloom(float target);
void PostProcSetDistortion(float amount, float frequency, float speed);
void PostProcSetMotionBlur(float amount, float scale);
// Colour bytes blue, green, red.
void PostProcSetTint(const u8 color[3], float amount, float saturation);
void PostProcSetEnvBloom(u32 mode, float bloom);
void PostProcSetEnvTint(const u8 color[3], float amount, float saturation);
void PostProcStep(float seconds);

// Draws a frame in place of a plain render: the scene through the passes,
// then the overlay models untouched. The clear colour is ARGB; with the
// flag 0 only depth is cleared.
void PostProcRender(u32 sceneCount, const HGrModel* scene, u32 overlayCount, const HGrModel* overlay,
                    u32 clearFlag, u32 clearColor);
// Slot 3 is the scene drawn last; none for slot 0 (the back buffer) and for
// slots without a target.
HGrTexture PostProcGetTarget(u32 slot);

const PostProcState& PostProcGetState();
// For tests: shut down, every value back to its start.
void PostProcTestReset();

// The environment's side, once per frame from its blend: the blended
// post-processing group, then a step with the elapsed time.
struct PostProcEnvValues {
    float bloom;
    u8 tintColor[3];  // blue, green, red
    float tintAmount;
    float saturation;
};
void PostProcEnvUpdate(const PostProcEnvValues& values, float seconds);

// The map's still picture: into `target` when given (cleared to the clear
// colour, or opaque black without one), else through post-processing.
void PostProcRenderView(u32 count, const HGrModel* models, HGrTexture target, u32 clearFlag, u32 clearColor);
