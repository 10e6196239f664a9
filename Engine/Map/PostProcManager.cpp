/*
 * Holds one process-wide set of post-processing values and draws frames with them. Environment
 * setters supply base values, effect setters aim springs and mark their effect active, and the
 * fades drive a master intensity that blends from base to effect. PostProcStep turns these into
 * the out values and the requested passes that PostProcRender reads, so a new spring target shows
 * only after a step. PostProcRender draws the scene plainly, or takes it through target 3, the
 * small targets and a composing pass to the back buffer. PostProcInit must run first, because it
 * decides whether the passes are enabled.
 */
#include "Engine/Map/PostProcManager.h"

#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Map/PostProc.h"

namespace {

// About 0.00195. An amount at or below it counts as absent, both for ending a fade-out and for
// requesting a pass.
constexpr float kCutOff = 1.0f / 512.0f;
constexpr float kPi = 3.14159265358979f;
constexpr u32 kVideoMemory = 32u << 20;

PostProcState& S() {
    static PostProcState s_state;
    return s_state;
}

// The scene list with the brightening quad appended; kept between frames.
TArray<HGrModel>& Scratch() {
    static TArray<HGrModel> s_list;
    return s_list;
}

// The bytes come blue first and the floats are stored red first, so the index runs backwards: {0,
// 128, 255} becomes {1.0, 0.502, 0}.
void Bgr(const u8 color[3], float out[3]) {
    out[0] = float(color[2]) / 255.0f;
    out[1] = float(color[1]) / 255.0f;
    out[2] = float(color[0]) / 255.0f;
}

// The device has to exist before its settings are read. Bits 0x10000 and 0x800 must be set and
// 0x80 clear, so caps of 0x10800 can pass while 0x10880 fails whatever the memory.
bool Qualifies() {
    if (!GrDeviceExists())
        return false;
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SET_CAPS);
    return (caps & 0x10000) && (caps & 0x800) && !(caps & 0x80) &&
           GrDeviceGetSetting(nullptr, GR_SET_VIDEO_MEMORY) >= kVideoMemory;
}

void SetComposeConsts(const PostProcState& s) {
    // Inputs from 0 to 1 land between 0.008 and 0.988, so the constants never reach either end:
    // 0.5 becomes 0.498.
    const float b = s.outBloom * 0.98f + 0.008f, sat = s.outTint[1] * 0.98f + 0.008f, tau = s.outTint[0];
    const float* k = s.outColor;
    PostProcSetConst(POSTPROC_CONST_BLOOM_AMOUNT, b, b, b, b);
    PostProcSetConst(POSTPROC_CONST_SATURATION, sat, sat, sat, sat);
    PostProcSetConst(POSTPROC_CONST_TINT_COLOR, k[0], k[1], k[2], tau);
    PostProcSetConst(POSTPROC_CONST_TINT_COLOR_COMP, 1.0f - k[0], 1.0f - k[1], 1.0f - k[2], tau);
    // The phase only enters sines: kept small so that float arguments keep
    // their precision however long it runs.
    const float phase = std::fmod(s.phase, 2.0f * kPi);
    // The amount is scaled by the master here because PostProcStep keeps no blended out value for
    // distortion.
    PostProcSetConst(POSTPROC_CONST_DISTORT_AFT, s.master.value[0] * s.distortion.value[0],
                     s.distortion.value[1] * kPi, phase, 0);
}

// A zero time would step to NaN: the intensity is there at once.
void Fade(float target, float seconds) {
    // Value and velocity carry on when only the target changes, so a fade reversed halfway turns
    // round from where it stands. The jump leaves the earlier smoothing time in place.
    PostProcSpring<1>& m = S().master;
    m.target[0] = target;
    if (seconds > 0)
        m.time = seconds;
    else
        m.Jump();
}

// A null target means the back buffer. The target stays bound afterwards, so a caller that drew
// into a texture has to bind the next one itself.
void SceneInto(HGrTexture target, u32 clear, u32 color, u32 count, const HGrModel* scene) {
    PostProcSetTarget(target, 1);
    GrDeviceClear(nullptr, clear, &color);
    GrDeviceRenderModels(nullptr, count, scene, 0);
    GrDeviceFlushScene(nullptr);
}

}  // namespace

void PostProcInit() {
    PostProcState& s = S();
    // A repeated call must let go of the old targets and passes before new ones are made below.
    if (s.initialised) {
        PostProcTargetsRelease();
        PostProcPassShutdown();
    }
    s.enabled = 0;
    if (Qualifies()) {
        // A mask rather than a flag: PostProcRender ANDs it with the wanted passes, so 0 sends
        // frames down the plain path.
        s.enabled = ~0u;
        PostProcPassInit();
        PostProcTargetsCreate(POSTPROC_TARGET_MASK);
    }
    // Set even when the device did not qualify. PostProcIsReady therefore tells that
    // initialisation ran, not that passes will be drawn.
    s.initialised = true;
}

void PostProcShutdown() {
    PostProcTargetsRelease();
    PostProcPassShutdown();
    PostProcReset();
    S().enabled = 0;
    S().initialised = false;
}

u32 PostProcIsReady() {
    return S().initialised ? 1 : 0;
}

void PostProcReset() {
    PostProcState& s = S();
    s.alternate = 0;
    s.active = 0;
    s.outMotionBlur[0] = 0;
    s.outMotionBlur[1] = 1.0f;
    s.envTint[0] = 0;
    s.envTint[1] = 1.0f;
    for (float& c : s.envColor)
        c = 1.0f;
    // With the master at rest on zero, the next PostProcStep takes its idle branch and copies the
    // environment values to the outputs. The smoothing time is kept.
    s.master.target[0] = s.master.value[0] = s.master.velocity[0] = 0;
    s.envBloom = 0;
}

void PostProcFadeIn(float seconds) {
    Fade(1.0f, seconds);
}

void PostProcFadeOut(float seconds) {
    Fade(0, seconds);
}

void PostProcSetBloom(float target) {
    PostProcState& s = S();
    s.bloom.target[0] = target;
    // A bloom that was not active starts from the environment's level, so it grows out of what is
    // on screen. One already active keeps its value and velocity and only heads for the new
    // target.
    if (!(s.active & POSTPROC_BLOOM)) {
        s.bloom.value[0] = s.envBloom;
        s.bloom.velocity[0] = 0;
    }
    s.active |= POSTPROC_BLOOM;
}

void PostProcSetDistortion(float amount, float frequency, float speed) {
    PostProcState& s = S();
    PostProcSpring<3>& d = s.distortion;
    d.target[0] = amount;
    d.target[1] = frequency;
    d.target[2] = speed;
    if (!(s.active & POSTPROC_DISTORTION)) {
        d.Jump();
        // Frequency and speed start at their targets, but the amount is pulled back to 0 after the
        // jump so that the distortion swells in.
        d.value[0] = 0;
        s.phase = 0;
    }
    s.active |= POSTPROC_DISTORTION;
}

void PostProcSetMotionBlur(float amount, float scale) {
    PostProcState& s = S();
    s.motionBlur.target[0] = amount;
    s.motionBlur.target[1] = scale;
    if (!(s.active & POSTPROC_MOTION_BLUR))
        s.motionBlur.Jump();
    s.active |= POSTPROC_MOTION_BLUR;
}

void PostProcSetTint(const u8 color[3], float amount, float saturation) {
    PostProcState& s = S();
    s.tint.target[0] = amount;
    s.tint.target[1] = saturation;
    Bgr(color, s.tintColor.target);
    // On first use the springs sit on their targets at once, and only the master intensity brings
    // the tint in. Later calls glide from the current tint.
    if (!(s.active & POSTPROC_TINT)) {
        s.tint.Jump();
        s.tintColor.Jump();
    }
    s.active |= POSTPROC_TINT;
}

void PostProcSetEnvBloom(u32 mode, float bloom) {
    S().alternate = mode ? 1 : 0;
    S().envBloom = bloom;
}

void PostProcSetEnvTint(const u8 color[3], float amount, float saturation) {
    PostProcState& s = S();
    s.envTint[0] = amount;
    s.envTint[1] = saturation;
    Bgr(color, s.envColor);
}

void PostProcStep(float dt) {
    PostProcState& s = S();
    s.master.Step(dt);
    const float I = s.master.value[0];
    // Idle once the intensity has sunk to the cut-off with no fade-in pending. Without the target
    // test, the first steps of a fade-in would count as idle and drop the effects just set.
    if (I <= kCutOff && s.master.target[0] <= 0) {
        // Active bits are cleared here and not when a fade-out begins, so effects stay visible
        // while they fade, and the next setter call starts its effect afresh.
        s.active = 0;
        s.outBloom = s.envBloom;
        s.outMotionBlur[0] = 0;
        s.outMotionBlur[1] = 1.0f;
        s.outTint[0] = s.envTint[0];
        s.outTint[1] = s.envTint[1];
        for (u32 i = 0; i < 3; ++i)
            s.outColor[i] = s.envColor[i];
    } else {
        s.master.Step(dt);
        const float i = s.master.value[0];
        if (s.active & POSTPROC_DISTORTION) {
            s.distortion.Step(dt);
            // Speed is accumulated instead of multiplied by total time, so a change of speed
            // alters the rate without making the phase leap.
            s.phase += dt * s.distortion.value[2];
        }
        if (s.active & POSTPROC_BLOOM) {
            s.bloom.Step(dt);
            // Blends from the environment to the effect: with a base of 0.2, a spring at 1.0 and
            // an intensity of 0.5 the result is 0.6.
            s.outBloom = s.envBloom + (s.bloom.value[0] - s.envBloom) * i;
        } else {
            s.outBloom = s.envBloom;
        }
        if (s.active & POSTPROC_MOTION_BLUR) {
            s.motionBlur.Step(dt);
            s.outMotionBlur[0] = 0 + (s.motionBlur.value[0] - 0) * i;
            s.outMotionBlur[1] = 1.0f + (s.motionBlur.value[1] - 1.0f) * i;
        } else {
            s.outMotionBlur[0] = 0;
            s.outMotionBlur[1] = 1.0f;
        }
        if (s.active & POSTPROC_TINT) {
            s.tint.Step(dt);
            s.tintColor.Step(dt);
            for (u32 k = 0; k < 2; ++k)
                s.outTint[k] = s.envTint[k] + (s.tint.value[k] - s.envTint[k]) * i;
            for (u32 k = 0; k < 3; ++k)
                s.outColor[k] = s.outColor[k] + (s.tintColor.value[k] - s.outColor[k]) * i;
        } else {
            s.outTint[0] = s.envTint[0];
            s.outTint[1] = s.envTint[1];
            for (u32 k = 0; k < 3; ++k)
                s.outColor[k] = s.envColor[k];
        }
    }
    u32 r = 0;
    if (s.outBloom > kCutOff)
        r |= POSTPROC_BLOOM;
    if (s.outMotionBlur[0] > kCutOff)
        r |= POSTPROC_MOTION_BLUR;
    // Either a visible tint amount or a lowered saturation needs the pass. The defaults, 0 and
    // 1.0, request nothing, while a saturation of 0.9 does so with no tint at all.
    if (s.outTint[0] > kCutOff || s.outTint[1] < 0.98f)
        r |= POSTPROC_TINT;
    s.requested = r;
}

void PostProcRender(u32 sceneCount, const HGrModel* scene, u32 overlayCount, const HGrModel* overlay,
                    u32 clearFlag, u32 clearColor) {
    PostProcState& s = S();
    ASSERT(sceneCount == 0 || scene);
    ASSERT(overlayCount == 0 || overlay);
    // Overlays need a pass frame even when no effect is requested. Their bit equals
    // POSTPROC_DISTORTION, which is why distortion is looked up in the active bits further down.
    u32 flags = (s.requested | (overlayCount ? 2u : 0u)) & s.enabled;
    const u32 debug = GrDeviceGetDebugMode(nullptr);
    if (flags && (GrDeviceGetSetting(nullptr, GR_SET_SHADER_QUALITY) == 0 || debug > 1 || !PostProcTargetsReady()))
        flags = 0;
    // Bit 2 clears depth and bit 1 adds colour.
    const u32 clear = clearFlag ? 3u : 2u;

    if (!flags) {
        const HGrModel* list = scene;
        u32 count = sceneCount;
        if (s.outBloom > 0 && debug == 0) {
            TArray<HGrModel>& all = Scratch();
            all.Truncate(0);
            for (u32 i = 0; i < sceneCount; ++i)
                all.Push(scene[i]);
            // Stands in for the bloom passes on the plain path: the quad goes last in the list,
            // after the scene's models.
            all.Push(PostProcBrightenQuad(s.outBloom, s.alternate != 0));
            list = all.Ptr();
            count = all.Count();
        }
        GrDeviceClear(nullptr, clear, &clearColor);
        GrDeviceRenderModels(nullptr, count, list, 0);
        GrDeviceFlushScene(nullptr);
        return;
    }

    u32 w = 0, h = 0;
    PostProcTargetsSize(&w, &h);
    HGrTexture scene3 = PostProcTarget(3), small[2] = {PostProcTarget(1), PostProcTarget(2)};
    const bool motion = flags & POSTPROC_MOTION_BLUR;
    if (GrDeviceGetSetting(nullptr, GR_SET_ANTIALIAS) || motion) {
        SceneInto(nullptr, clear, clearColor, sceneCount, scene);
        if (motion) {
            // A scale of 1.2 gives 0.1 and 0.8: an offset and an extent that leave equal margins
            // on both sides, 0.1 + 0.8 + 0.1 = 1. A scale of 1 gives 0 and 1.
            const float m = (s.outMotionBlur[1] - 1.0f) * 0.5f;
            PostProcSetConst(POSTPROC_CONST_MOTION_BLUR, m, 1.0f - 2.0f * m, 0, s.outMotionBlur[0]);
            // Target 3 still holds the previous picture here, so the copy below must come after
            // this pass. It then stores the result as the source for the next frame.
            PostProcDrawPass(POSTPROC_SLOT_MOTION_BLUR, POSTPROC_PASS_MOTION_BLUR, nullptr, 1, &scene3);
        }
        GrDeviceCopyToTexture(nullptr, scene3);
    } else {
        SceneInto(scene3, clear, clearColor, sceneCount, scene);
    }

    if (flags & (POSTPROC_BLOOM | POSTPROC_TINT)) {
        PostProcSetConst(POSTPROC_CONST_SCREEN_DIMS_INV, 1.0f / float(w), 1.0f / float(h), 0, 0);
        PostProcDrawPass(POSTPROC_SLOT_DOWNSAMPLE, POSTPROC_PASS_DOWNSAMPLE, small[0], 1, &scene3);
        const float qw = float(w / 4), qh = float(h / 4);
        PostProcSetConst(POSTPROC_CONST_BLUR_PARAMS, 1.0f / qw, 1.0f / qh, 0, 1.0f);
        // The blurs alternate between the two small targets, so no pass reads the texture it
        // writes. Four of them end in small[0], the one the composing pass takes; an odd number
        // would end in small[1].
        PostProcDrawPass(POSTPROC_SLOT_BLUR_A1, POSTPROC_PASS_BLUR_A, small[1], 1, &small[0]);
        PostProcDrawPass(POSTPROC_SLOT_BLUR_B1, POSTPROC_PASS_BLUR_B, small[0], 1, &small[1]);
        PostProcDrawPass(POSTPROC_SLOT_BLUR_A2, POSTPROC_PASS_BLUR_A, small[1], 1, &small[0]);
        PostProcDrawPass(POSTPROC_SLOT_BLUR_B2, POSTPROC_PASS_BLUR_B, small[0], 1, &small[1]);
        SetComposeConsts(s);
        u32 slot, pass;
        // One composing pass is chosen, distortion before tint and tint before bloom. The
        // constants set above cover each choice.
        if (s.active & POSTPROC_DISTORTION) {
            slot = POSTPROC_SLOT_DISTORT, pass = POSTPROC_PASS_DISTORT;
        } else if (flags & POSTPROC_TINT) {
            ASSERT_MSG(!s.alternate, "tint in the alternate bloom mode");
            if (s.outTint[0] > 0)
                slot = POSTPROC_SLOT_TINT, pass = POSTPROC_PASS_TINT;
            else
                slot = POSTPROC_SLOT_SATURATION, pass = POSTPROC_PASS_SATURATION;
        } else if (s.alternate) {
            slot = POSTPROC_SLOT_BLOOM_ALT, pass = POSTPROC_PASS_BLOOM_ALT;
        } else {
            slot = POSTPROC_SLOT_BLOOM, pass = POSTPROC_PASS_BLOOM;
        }
        const HGrTexture sources[2] = {scene3, small[0]};
        PostProcDrawPass(slot, pass, nullptr, 2, sources);
    } else if (overlayCount) {
        // With overlays alone, the scene may exist only in target 3, so it is copied to the back
        // buffer before they are drawn over it.
        PostProcSetConst(POSTPROC_CONST_SCREEN_DIMS_INV, 1.0f / float(w), 1.0f / float(h), 0, 0);
        PostProcDrawPass(POSTPROC_SLOT_COPY, POSTPROC_PASS_COPY, nullptr, 1, &scene3);
    }

    PostProcSetTarget(nullptr, 1);
    GrDeviceRenderModels(nullptr, overlayCount, overlay, 2);
    GrDeviceFlushScene(nullptr);
}

HGrTexture PostProcGetTarget(u32 slot) {
    return slot == 0 ? nullptr : PostProcTarget(slot);
}

const PostProcState& PostProcGetState() {
    return S();
}

void PostProcTestReset() {
    PostProcShutdown();
    // Also restores what PostProcReset leaves alone, such as the spring times and the last out
    // values. It follows the shutdown, which still works on the old state.
    S() = PostProcState{};
    PostProcTraceGet() = PostProcTrace{};
}

void PostProcEnvUpdate(const PostProcEnvValues& v, float seconds) {
    // The base values go in before the step, which blends from them; the other way round they
    // would show one frame late. Mode 0 also turns the alternate bloom off on each call.
    PostProcSetEnvBloom(0, v.bloom);
    PostProcSetEnvTint(v.tintColor, v.tintAmount, v.saturation);
    PostProcStep(seconds);
}

void PostProcRenderView(u32 count, const HGrModel* models, HGrTexture target, u32 clearFlag, u32 clearColor) {
    if (!target) {
        PostProcRender(count, models, 0, nullptr, clearFlag, clearColor);
        return;
    }
    SceneInto(target, 3, clearFlag ? clearColor : 0xFF000000u, count, models);
    // SceneInto leaves the texture bound, so the back buffer is put back for whatever draws next.
    PostProcSetTarget(nullptr, 1);
}
