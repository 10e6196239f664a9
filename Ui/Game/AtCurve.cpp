// Keyframe curves of the model floats.
#include "Ui/Game/AtCurve.h"

#include <iterator>

#include "Base/rtl/Assert.h"

namespace {

// Holds the key tables of the model floats and evaluates them at a given time. AtFloatCurves
// builds one set of scale, alpha and rise per kind on first use, with its duration taken from the
// last keys; AtCurveEval then samples a single curve. Keys must be in ascending time, as both the
// search and the duration depend on it.
constexpr AtCurveKey kScale0[] = {{0, 0.757401f}};
constexpr AtCurveKey kAlpha0[] = {{0, 0.001f},       {0.200865f, 0.37137f}, {0.424039f, 1},
                                  {0.837391f, 1},    {1.080876f, 0.37137f}, {1.25f, 0}};
constexpr AtCurveKey kRise01[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr AtCurveKey kScale1[] = {{0, 0.757401f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
constexpr AtCurveKey kAlpha12[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
constexpr AtCurveKey kScale2[] = {{0, 0.432134f}, {0.218691f, 0.757401f}};
constexpr AtCurveKey kRise2[] = {{0, 22.102146f}};

// The count comes from the array's type. Only the pointer is stored, so the keys need static
// storage.
template <u32 N>
constexpr AtCurve Curve(const AtCurveKey (&keys)[N], u32 smooth) {
    return AtCurve{keys, smooth, N};
}

float Duration(const AtCurve (&curves)[3]) {
    float d = 0;
    for (const AtCurve& c : curves)
        if (c.count && c.keys[c.count - 1].time > d)
            d = c.keys[c.count - 1].time;
    return d;
}

AtFloatCurveSet Set(AtCurve scale, AtCurve alpha, AtCurve rise) {
    AtFloatCurveSet s{0, {scale, alpha, rise}};
    s.duration = Duration(s.curves);
    return s;
}

}  // namespace

// Times outside the keys hold the nearest end value, and no keys give 0. On the linear kAlpha12,
// time 1.185 lies halfway between 1.12 and 1.25, so the result is 0.5.
float AtCurveEval(const AtCurveKey* k, u32 n, float t, u32 smooth) {
    if (n == 0)
        return 0;
    // The first key whose time is not below t.
    u32 lo = 0, hi = n;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (k[mid].time < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    const u32 i = lo;
    if (i >= n || n == 1)
        return k[n - 1].value;
    const u32 j = i ? i - 1 : 0;
    if (t < k[j].time)
        return k[j].value;
    const float span = k[j + 1].time - k[j].time;
    const float u = span != 0 ? (t - k[j].time) / span : 0.0f;
    if (!smooth)
        return k[j].value + (k[j + 1].value - k[j].value) * u;
    // At either end the missing neighbour is replaced by the end key. The spline meets p1 at u 0
    // and p2 at u 1 but can overshoot between them: the first stretch of kAlpha12 reaches 1.0625
    // at u 0.5, so callers must clamp.
    const float p0 = k[j ? j - 1 : 0].value, p1 = k[j].value, p2 = k[j + 1].value;
    const float p3 = j + 2 < n ? k[j + 2].value : k[j + 1].value;
    const float a1 = 0.5f * (p2 - p0);
    const float a2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float a3 = 0.5f * (3.0f * p1 - 3.0f * p2 + p3 - p0);
    return p1 + ((a3 * u + a2) * u + a1) * u;
}

const AtFloatCurveSet& AtFloatCurves(u32 kind) {
    ASSERT_MSG(kind < AT_FLOAT_KINDS, "float kind out of range");
    static const AtFloatCurveSet sets[AT_FLOAT_KINDS] = {
        Set(Curve(kScale0, 1), Curve(kAlpha0, 1), Curve(kRise01, 0)),
        Set(Curve(kScale1, 1), Curve(kAlpha12, 1), Curve(kRise01, 1)),
        Set(Curve(kScale2, 0), Curve(kAlpha12, 0), Curve(kRise2, 0)),
    };
    return sets[kind];
}
