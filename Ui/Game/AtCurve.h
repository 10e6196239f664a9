#pragma once
// Keyframe curves of the model floats: per float kind a scale, an alpha and
// a rise curve, evaluated linearly or as Catmull-Rom splines.
#include "Base/rtl/Types.h"

struct AtCurveKey {
    float time;  // seconds
    float value;
};

struct AtCurve {
    const AtCurveKey* keys;
    u32 smooth;
    u32 count;
};

enum : u32 {
    AT_CURVE_SCALE = 0,
    AT_CURVE_ALPHA = 1,
    AT_CURVE_RISE = 2,
};

struct AtFloatCurveSet {
    float duration;  // the largest last-key time of the three curves
    AtCurve curves[3];
};

constexpr u32 AT_FLOAT_KINDS = 3;  // numbers above 0, numbers 0 and below, texts

float AtCurveEval(const AtCurveKey* keys, u32 count, float time, u32 smooth);
// The kind's curves; a kind above 2 is fatal.
const AtFloatCurveSet& AtFloatCurves(u32 kind);
