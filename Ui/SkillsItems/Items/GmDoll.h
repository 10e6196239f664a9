#pragma once
// The 3D character preview: a player composite built from an appearance
// word, dressed with up to nine items, lit by two lights that follow an
// orbiting camera, with an optional scrolling ring backdrop behind it.
// Focus, field of view, orbit angle and zoom move smoothly to their targets.
#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Model/CpsApi.h"

u32 GmDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    GM_DOLL_HOLD = 64,            // wparam: const float*, seconds of frozen pose
    GM_DOLL_APPEARANCE = 65,      // wparam: the appearance word
    GM_DOLL_BACKDROP = 66,        // wparam: colour bytes b0..b3; lparam: snap
    GM_DOLL_HIDDEN_PARTS = 67,    // wparam: mask
    GM_DOLL_OWNER_MODEL = 68,     // wparam: const HCompositePlayer* or null
    GM_DOLL_OWNER_MODEL_FIXED = 69,
    GM_DOLL_SLOT = 70,            // wparam: const u32[3] {item, slot, dye}
    GM_DOLL_VIEW = 71,            // wparam: const u32[3] {pointer lock, cursor, zoom kind}
    GM_DOLL_OPACITY = 72,         // wparam: const float*, 0..1
    GM_DOLL_OVERRIDE_RECORD = 73, // wparam: const u32[7] or null
    GM_DOLL_OVERRIDE_VALUE = 74,
    GM_DOLL_FLAGS = 75,           // wparam: clear mask; lparam: set mask
    GM_DOLL_PRESET = 76,          // wparam: focus kind; lparam: snap
    GM_DOLL_COMPOSITE_ITEM = 77,  // wparam: const u32[3] {composite id, flag, dye}
    // Reads the doll's state; kept far from the class messages so that no
    // owner class collides with it.
    GM_DOLL_QUERY = 0x474D0000,   // wparam: GmDollState*
};

constexpr u32 GM_DOLL_SLOTS = 9;
constexpr u32 GM_DOLL_PRESETS = 14;
constexpr u32 GM_DOLL_NO_ZOOM = 14;

enum : u32 {
    GM_DOLL_STYLE_BACKDROP = 0x400,
    GM_DOLL_STYLE_FLAG800 = 0x800,
    GM_DOLL_STYLE_SCALED = 0x1000,
    GM_DOLL_STYLE_OWN_PASS = 0x2000,
    GM_DOLL_STYLE_KIND7 = 0x4000,
    GM_DOLL_STYLE_UNDRESSED = 0x8000,
};

struct GmDollState {
    u32 appearance;
    u32 words;  // appearance words received
    float hold, opacity;
    i32 hiddenParts;
    u32 preset;  // current focus kind
    u32 pendingPreset, pendingSnap;
    float fov, fovTarget, yaw, yawTarget, zoom, zoomTarget;
    Vec3 focus, focusTarget, eye;
    u32 zoomKind, pointerLock, flags, mouseMask;
    u32 items[GM_DOLL_SLOTS], dyes[GM_DOLL_SLOTS];
    float backdrop[4], scroll;
    bool hasModel, ownerModel;
};

// Smoothing of one value toward its target, critically damped.
struct GmSmoothed {
    float value, target, velocity;
    void Step(float time, float dt);
};
void GmDollSmooth(float* value, float target, float* velocity, float time, float dt);

// The camera of the preview: eye for focus p, yaw and zoom blend.
Vec3 GmDollEye(Vec3 focus, float yaw, float zoom, float eyeOffset);
// The field of view of a derived preset for a model of the given scale and
// bound top with its first attach point at height z.
float GmDollDerivedFov(float scale, float boundTop, float pointZ);

struct GmDollPreset {
    u32 key;
    float height, fov, eyeOffset;
    u32 face;
};
const GmDollPreset& GmDollPresetRow(u32 kind);

// What the preview asks of the composite and its model; tests install a fake.
struct GmDollModelOps {
    HCompositePlayer (*create)(u32 kind, u32 flag, u32 appearance, HModel* model);
    bool (*setAppearance)(HCompositePlayer composite, u32 appearance);
    void (*setPartMasks)(HCompositePlayer composite, u32 a, u32 b, u32 c, u32 d);
    void (*setItem)(HCompositePlayer composite, u32 id, u32 flag, u32 dye);
    HModel (*getModel)(HandleRecord* composite);
    void (*dressSlot)(HCompositePlayer composite, HModel model, const u32* items, const u32* dyes,
                      u32 slot, u32 flags);
    bool (*itemHeld)(u32 item);
    bool (*ready)(HModel model);
    void (*update)(HModel model, TArray<HandleRecord*>* list, float seconds, u32 flags);
    float (*boundTop)(HModel model);
    void (*attachPoints)(HModel model, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions);
    float (*scale)(HModel model);
    void (*setScale)(HModel model, float scale);
    void (*setOpacity)(HModel model, u32 opacity);
    bool (*textureMode)();
};
// Null restores the engine's.
void GmDollSetModelOps(const GmDollModelOps* ops);

// The backdrop ring's material for devices with shaders (a material file
// image); the plain two-texture material stands in where it is refused.
struct GmDollRingRecord {
    const u8* bytes;
    u32 size;
};
extern const GmDollRingRecord kGmDollRingRecord;
