#pragma once
// The effect floater: a small image frame animated by three key tracks
// (opacity, position, size), each value moving from key to key by the
// target key's kind; the animation ends at the latest last key.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum GmEffectFloaterKind : u32 {
    GM_FLOATER_HOLD = 0,
    GM_FLOATER_LINEAR = 1,
    GM_FLOATER_EASE_IN = 2,   // by the cube of the fraction
    GM_FLOATER_EASE_OUT = 3,  // by its cube root
};

struct GmEffectFloaterKey {
    float time;  // seconds from the start (in a creation record: since the previous key)
    u32 kind;
    float value;
};
struct GmEffectFloaterKey2 {
    float time;
    u32 kind;
    float value[2];
};
static_assert(sizeof(GmEffectFloaterKey) == 12 && sizeof(GmEffectFloaterKey2) == 16);

struct GmEffectFloater {
    FrHandle frame;
    float time;
    float endTime;
    HandleRecord* image;  // the floater's own reference
    float texRect[4];     // uv origin (u, v) and size (u, v) of the image
    float scale[2];
    TArray<GmEffectFloaterKey> opacityKeys;
    float opacity;
    TArray<GmEffectFloaterKey2> positionKeys;
    float position[2];
    TArray<GmEffectFloaterKey> sizeKeys;
    float size;
};

// Creation parameter of the floater's frame. Each track has a key at least.
struct GmEffectFloaterCreate {
    HandleRecord* image;  // a material; the creator keeps its reference
    float texRect[4];
    float scale[2];
    const GmEffectFloaterKey* opacity;
    u32 opacityCount;
    const GmEffectFloaterKey2* position;
    u32 positionCount;
    const GmEffectFloaterKey* size;
    u32 sizeCount;
};

float GmEffectFloaterInterp(u32 kind, float from, float to, float fraction);
void GmEffectFloaterInterp2(u32 kind, const float from[2], const float to[2], float fraction, float out[2]);
// A track's value at a time (not negative); the keys in time order.
float GmEffectFloaterValueAt(const TArray<GmEffectFloaterKey>& keys, float time);
void GmEffectFloaterValueAt2(const TArray<GmEffectFloaterKey2>& keys, float time, float out[2]);
float GmEffectFloaterSizeAt(const TArray<GmEffectFloaterKey>& keys, float time);

void GmEffectFloaterSetup(GmEffectFloater* floater, const GmEffectFloaterCreate* create);
// Per tick broadcast (55); payload {elapsed seconds, ...}.
void GmEffectFloaterTick(GmEffectFloater* floater, const float* tick);
void GmEffectFloaterDestroy(GmEffectFloater* floater);
constexpr u32 GM_FLOATER_FINISHED = 6;  // notification {0, 0}, once

// A floater frame in pixels (the damage monitor's): attach sets it up,
// ticks move it on, the content pass draws the image at its size times the
// scale, centred on its position, with its opacity. The effect icons' own
// floater, sized by its frame, is GmEffectFloaterProc (the item windows).
u32 GmEffectFloaterPixelsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The record behind a floater frame, or null.
constexpr u32 GM_FLOATER_MSG_RECORD = 64;  // wparam: const GmEffectFloater**
const GmEffectFloater* GmEffectFloaterOf(FrHandle frame);
