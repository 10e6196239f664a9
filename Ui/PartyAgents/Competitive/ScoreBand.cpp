#include "Ui/PartyAgents/Competitive/ScoreBand.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/RtlMath.h"

namespace {

Vec2 Normal(Vec2 d) {
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(len > 0.0f))
        return {0, SCORE_BAND_HALF};
    return {-d.y / len * SCORE_BAND_HALF, d.x / len * SCORE_BAND_HALF};
}

Vec2 Add(Vec2 a, Vec2 b, float k) {
    return {a.x + b.x * k, a.y + b.y * k};
}

// Where the offset edges of the segments before and after p meet on one
// side; parallel edges keep the incoming edge's end.
Vec2 Corner(Vec2 prev, Vec2 p, Vec2 d1, Vec2 d2, float side) {
    const Vec2 a = Add(prev, Normal(d1), side), b = Add(p, Normal(d2), side);
    float s = 0, t = 0;
    if (!MathLineIntersect2d(a, d1, b, d2, &s, &t))
        return Add(p, Normal(d1), side);
    return Add(a, d1, s);
}

}  // namespace

u32 ScoreBandBudget(float width, u32 n, u32 s) {
    const double w = std::isfinite(width) ? std::floor(double(width)) : 0.0;
    const double view = std::max(0.0, 3.0 * std::min(w, double(SCORE_MAX_VERTICES)) - 2.0);
    const double samples = u64(n) > u64(s) + 1 ? 3.0 * double(n - s) - 2.0 : 0.0;
    return u32(std::min({view, samples, double(SCORE_MAX_VERTICES)}));
}

float ScoreBandY(u32 value, float height) {
    return SCORE_AXIS_HEIGHT + float(std::min(value, 255u)) * (height - SCORE_AXIS_HEIGHT) / 255.0f;
}

u32 ScoreBandBuild(const u32* values, u32 n, u32 offset, float width, float height, float* dest) {
    const u32 s = offset / 2;
    const u32 budget = ScoreBandBudget(width, n, s);
    if (budget < 4)
        return 0;
    // Points: sample s (direction only), samples s + 1 to n - 1 from x =
    // offset on, then the last value once more.
    const u32 last = n - s;  // index of the repeated point
    auto point = [&](u32 j) -> Vec2 {
        const u32 i = u32(std::min(u64(s) + j, u64(n) - 1));
        return {float(offset) + (float(j) - 1.0f) * SCORE_SAMPLE_SPACING, ScoreBandY(values[i], height)};
    };
    u32 count = 0;
    auto put = [&](Vec2 upper, Vec2 lower) {
        const float v[10] = {upper.x, upper.y, 0, 0, 0, lower.x, lower.y, 0, 0, 0};
        std::copy(v, v + 10, dest + count * SCORE_VERTEX_FLOATS);
        count += 2;
    };
    Vec2 prev = point(0), p = point(1);
    const Vec2 first{p.x - prev.x, p.y - prev.y};
    put(Add(p, Normal(first), 1), Add(p, Normal(first), -1));  // the start cap
    for (u32 j = 2; j <= last && count + 2 <= budget; ++j) {
        prev = p;
        p = point(j);
        const Vec2 in{p.x - prev.x, p.y - prev.y};
        if (j == last) {
            put(Add(p, Normal(in), 1), Add(p, Normal(in), -1));
            break;
        }
        const Vec2 after = point(j + 1);
        const Vec2 out{after.x - p.x, after.y - p.y};
        // Only a clear change of rise gets a mitred corner.
        if (std::fabs(out.y - in.y) >= SCORE_SAMPLE_SPACING)
            put(Corner(prev, p, in, out, 1), Corner(prev, p, in, out, -1));
        else
            put(Add(p, Normal(in), 1), Add(p, Normal(in), -1));
    }
    return count;
}
