/*
 * Eases a camera around a look-at point, with z growing downward. The input methods change only
 * target yaw, pitch and distance unless asked to snap. Solve then eases the current values towards
 * them, derives an eye and a mirrored reverse eye, corrects these for terrain, sea level and
 * blocked sight, and feeds the results to the smoothers. CinematicStep drives the same smoothers
 * from given points instead. Yaw may hold CAM_UNSET until the first Solve fills it in, and the
 * walk direction goes through one table of functions shared by all rigs.
 */
#include "Ui/Game/CamRig.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Rand.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapQuery.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kSnapSq = 250000.0f;  // 500 units
constexpr float kCell = 96.0f;
// One degree in radians.
constexpr float kFacingTolerance = 0.017453293f;

const CamRigWalk kCharacterWalk = {ChCliGetControlledFacing, ChCliSetControlledFacing};
// Never null: CamRigSetWalk puts the character's table back when given null. Only the pointer is
// kept, so a table passed in must outlive its use.
const CamRigWalk* g_walk = &kCharacterWalk;

// Used on dt times rate, so that a long frame lands on the target instead of overshooting it.
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Scale(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

float Dot3(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float DistSq(const Vec3& a, const Vec3& b) {
    const Vec3 d = Sub(a, b);
    return Dot3(d, d);
}

// Radius, azimuth and elevation of p around c. A point at the centre has
// elevation 0, and rounding cannot push the sine past 1.
void ToSpherical(const Vec3& p, const Vec3& c, float* radius, float* azimuth, float* elevation) {
    const Vec3 d = Sub(p, c);
    *radius = std::sqrt(Dot3(d, d));
    *azimuth = std::atan2(d.y, d.x);
    const float sine = *radius > 0.0f ? d.z / *radius : 0.0f;
    *elevation = std::asin(sine < -1.0f ? -1.0f : (sine > 1.0f ? 1.0f : sine));
}

}  // namespace

void CamRigSetWalk(const CamRigWalk* walk) {
    g_walk = walk ? walk : &kCharacterWalk;
}

void CamRigReadWalk(float out[2]) {
    g_walk->get(out);
}

void CamRigWriteWalk(const float direction[2]) {
    g_walk->set(direction);
}

// Smoothers.

void CamVecSmoother::Unset() {
    // The target is marked as well as the current point, because the far-jump tests in the step
    // methods measure from the old target.
    current = target = {CAM_UNSET, CAM_UNSET, CAM_UNSET};
}

// Covers the share dt * rate of the remaining gap: at rate 10 a step of 0.05 seconds closes half
// of it. The snap test compares the new target with the old one, so a jump of the target snaps,
// but a current point that merely lags behind does not.
void CamVecSmoother::Step(float dt, float maxSpeed, float rate, const Vec3& newTarget, bool snapFar) {
    if (snapFar && DistSq(newTarget, target) >= kSnapSq) {
        Set(newTarget);
        return;
    }
    target = newTarget;
    const Vec3 c = Add(current, Scale(Sub(target, current), Clamp01(dt * rate)));
    const float limit = dt * maxSpeed;
    const float moved = DistSq(c, current);
    // The step is shortened along its own direction to the speed limit. Squares are compared
    // first, and passing the test means moved is above zero, so the division is defined.
    if (moved > limit * limit) {
        current = Add(current, Scale(Sub(c, current), limit / std::sqrt(moved)));
        return;
    }
    current = c;
}

// Eases radius, azimuth and elevation separately, so the point swings around the centre. A
// straight step between two points on opposite sides would pass close to the centre.
void CamVecSmoother::StepSpherical(float dt, const Vec3& newTarget, const Vec3& centre) {
    if (DistSq(newTarget, target) >= kSnapSq) {
        Set(newTarget);
        return;
    }
    target = newTarget;
    float rc, ac, ec, rt, at, et;
    ToSpherical(current, centre, &rc, &ac, &ec);
    ToSpherical(target, centre, &rt, &at, &et);
    // Takes the shorter way round. From azimuth 3.0 to -3.0 the target becomes about 3.28, a turn
    // of 0.28 instead of 6. Both angles come from atan2, so one full turn of correction is enough.
    if (at - ac > kPi)
        at -= kTwoPi;
    else if (ac - at > kPi)
        at += kTwoPi;
    const float k = Clamp01(dt * 10.0f);
    const float r = rc + (rt - rc) * k;
    const float a = ac + (at - ac) * k;
    const float e = ec + (et - ec) * k;
    const float ce = std::cos(e);
    current = {centre.x + r * (ce * std::cos(a)), centre.y + r * (ce * std::sin(a)), centre.z + r * std::sin(e)};
}

void CamFloatSmoother::Step(float dt, float v) {
    target = v;
    current += (v - current) * Clamp01(dt * 10.0f);
}

// Shake noise.

void CamShakeNoise::Reset() {
    *this = CamShakeNoise{};
}

// Three draws push the zeroed points out, so that all three hold random values before the first
// Evaluate.
void CamShakeNoise::Setup(float amp, float per) {
    Reset();
    amplitude = amp;
    period = per;
    for (int i = 0; i < 3; ++i)
        Draw();
}

// Shifts the points along and draws a new last one. Evaluate depends on this order for its
// continuity from one period to the next.
void CamShakeNoise::Draw() {
    p0 = p1;
    p1 = p2;
    const float x = (RandFloat() - 0.5f) * amplitude;
    const float y = (RandFloat() - 0.5f) * amplitude;
    const float z = (RandFloat() - 0.5f) * amplitude;
    p2 = {x, y, z};
}

void CamShakeNoise::Advance(float dt) {
    // Without a period the noise stands still instead of drawing forever.
    if (!(period > 0.0f))
        return;
    // The phase counts periods. With a period of 0.2 a step of 0.5 adds 2.5, so from phase 0 two
    // points are drawn and the phase ends at 0.5.
    phase += dt / period;
    for (int drawn = 0; phase >= 1.0f; ++drawn) {
        // Past three draws every point is new anyway; a huge step would
        // otherwise never bring the phase below 1 in single precision.
        if (drawn == 3) {
            phase -= std::floor(phase);
            break;
        }
        Draw();
        phase -= 1.0f;
    }
}

// A cubic curve through p1 at phase 0 and p2 at phase 1. Advance shifts p2 into p1 when the phase
// wraps, so the curve continues without a jump. The weights sum to 1; at phase 0.5 they are
// -0.09375, 0.6875 and 0.40625.
Vec3 CamShakeNoise::Evaluate() const {
    const float u = phase;
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float w0 = -0.25f * u3 + 0.75f * u2 - 0.5f * u;
    const float w2 = -0.25f * u3 + 0.75f * u2 + 0.5f * u;
    const float w1 = 1.0f - 2.0f * (0.75f * u2 - 0.25f * u3);
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y,
            w0 * p0.z + w1 * p1.z + w2 * p2.z};
}

// The rig.

CCamRig::CCamRig() {
    m_profile.SetChunk(21);
    Reset();
}

// Target yaw, pitch and distance are left alone. With m_yaw unset, the next Solve starts at the
// target yaw at once instead of turning to it, and the unset smoothers drop their old positions.
void CCamRig::Reset() {
    m_yaw = CAM_UNSET;
    m_savedYaw = CAM_UNSET;
    m_rate = 1.5f;
    m_timers[CAM_TIMER_RESET] = 0;
    m_targetHeightOffset = 0;
    m_flags &= ~u32(CAM_RIG_LOOK_ONLY);
    m_fov.Set(CAM_RIG_DEFAULT_FOV);
    m_eye.Unset();
    m_reverseEye.Unset();
    m_lookAt.Unset();
}

void CCamRig::SetDistanceCurve(float pitchAtMin, float pitchAtMax, float minimum, float maximum) {
    m_curvePitchAtMin = pitchAtMin;
    m_curvePitchAtMax = pitchAtMax;
    m_curveMinDistance = minimum;
    m_curveMaxDistance = maximum;
    // Source 0 makes Solve derive the pitch from the distance again, replacing an earlier explicit
    // pitch.
    m_pitchSource = 0;
}

// Shifts the current yaw by a full turn, which is the same direction, so that easing takes the
// short way. With m_yaw 3.0 and a target of -3.0 it becomes about -3.28. It can therefore lie
// outside plus or minus pi.
void CCamRig::WrapYaw() {
    if (m_yaw == CAM_UNSET)
        return;
    if (m_targetYaw - m_yaw > kPi)
        m_yaw += kTwoPi;
    else if (m_yaw - m_targetYaw > kPi)
        m_yaw -= kTwoPi;
}

// With CAM_RIG_REMEMBER set, the saved yaw follows along, so RestoreSaved can come back to it. A
// snap needs no wrapping because no gap is left to ease over.
void CCamRig::SetYaw(float a, bool snap) {
    m_targetYaw = a;
    if (m_flags & CAM_RIG_REMEMBER)
        m_savedYaw = a;
    if (snap)
        m_yaw = a;
    else
        WrapYaw();
}

// Adds to the target, not to the eased yaw, so quick inputs add up in full. One correction brings
// the sum back within plus or minus pi, which is enough for changes below a full turn: 3.0 plus
// 0.5 becomes about -2.78.
void CCamRig::RotateYaw(float da, bool snap) {
    float a = m_targetYaw + da;
    if (a > kPi)
        a -= kTwoPi;
    else if (a < -kPi)
        a += kTwoPi;
    SetYaw(a, snap);
}

void CCamRig::ChangePitch(float dp, bool snap) {
    // From here on Solve no longer replaces the target pitch with the one from the distance curve.
    m_pitchSource = 1;
    float p = m_targetPitch + dp;
    p = p < -CAM_RIG_PITCH_LIMIT ? -CAM_RIG_PITCH_LIMIT : (p > CAM_RIG_PITCH_LIMIT ? CAM_RIG_PITCH_LIMIT : p);
    m_targetPitch = p;
    if (m_flags & CAM_RIG_REMEMBER)
        m_savedPitch = p;
    if (snap)
        m_pitch = p;
}

void CCamRig::Zoom(float dd, bool snap) {
    float d = m_targetDistance + dd;
    if (d > m_maxDistance)
        d = m_maxDistance;
    else if (d < m_minDistance)
        d = m_minDistance;
    m_targetDistance = d;
    if (m_flags & CAM_RIG_REMEMBER)
        m_savedDistance = d;
    if (snap)
        m_distance = d;
}

void CCamRig::SetYawFromDirection(const Vec2& v) {
    m_targetYaw = std::atan2(v.y, v.x);
    if (m_flags & CAM_RIG_REMEMBER)
        m_savedYaw = m_targetYaw;
    WrapYaw();
}

void CCamRig::RestoreSaved() {
    m_targetDistance = m_savedDistance;
    m_flags |= CAM_RIG_REMEMBER;
    m_targetYaw = m_savedYaw;
    WrapYaw();
}

// Clearing CAM_RIG_REMEMBER keeps the saved yaw and distance untouched while the camera is driven
// this way; RestoreSaved sets the flag again. The distance is not limited here but in the next
// Solve.
void CCamRig::SetYawAndDistance(float a, float d) {
    m_targetDistance = d;
    m_flags &= ~u32(CAM_RIG_REMEMBER);
    m_targetYaw = a;
    WrapYaw();
}

void CCamRig::UseExplicitPitch() {
    if (m_pitchSource == 0)
        m_pitchSource = 1;
}

bool CCamRig::IsFacingWalkDirection() const {
    float walk[2] = {0, 0};
    g_walk->get(walk);
    // The remainder folds the difference into plus or minus pi, so directions of 3.1 and -3.1
    // count as about 0.08 apart and not 6.2.
    const float diff = std::remainder(std::atan2(walk[1], walk[0]) - m_targetYaw, kTwoPi);
    return std::fabs(diff) <= kFacingTolerance;
}

void CCamRig::TurnCharacterToYaw() const {
    // An unset yaw has no direction to give.
    if (m_targetYaw == CAM_UNSET)
        return;
    const float direction[2] = {std::cos(m_targetYaw), std::sin(m_targetYaw)};
    g_walk->set(direction);
}

void CCamRig::Solve(float dt, float rate, const Vec3& lookAt, const Vec2& direction, float fov) {
    // 1. The first solve adopts the mode's direction.
    if (m_targetYaw == CAM_UNSET)
        m_targetYaw = std::atan2(direction.y, direction.x);
    if (m_yaw == CAM_UNSET)
        m_yaw = m_targetYaw;
    if (m_savedYaw == CAM_UNSET)
        m_savedYaw = m_targetYaw;

    // 2. The resting rate is eased back to, not jumped to.
    if (rate == 1.5f)
        rate = m_rate + (1.5f - m_rate) * dt;
    // Stored so that the next call can ease on from it. Coming from 5, a resting call with dt 0.1
    // gives 4.65; a rate other than 1.5 takes effect at once.
    m_rate = rate;
    const float t = Clamp01(dt * rate);

    // 3.
    m_targetDistance = std::fmin(std::fmax(m_targetDistance, m_minDistance), m_maxDistance);
    if (m_pitchSource == 0)
        m_targetPitch = CamRigPitchForDistance(*this, m_targetDistance);
    // A plain linear step, which turns the short way only because the yaw setters call WrapYaw
    // after changing the target.
    m_yaw += (m_targetYaw - m_yaw) * t;
    m_pitch += (m_targetPitch - m_pitch) * t;
    m_distance += (m_targetDistance - m_distance) * t;
    m_heightOffset += (m_targetHeightOffset - m_heightOffset) * t;

    // 4. Looking up, the eye never sinks more than 60 below the look-at point.
    if (m_pitchSource == 1 && m_pitch < 0.0f) {
        // The eye lies distance times the sine of the pitch below the look-at point. At 30 degrees
        // up that sine is 0.5, so the distance is held to 120. The floor of 0.001 avoids dividing
        // by zero near level. The target distance is kept, so the camera moves out again once the
        // pitch rises.
        m_distance = std::fmin(m_distance, 60.0f / std::fmax(std::cos(m_pitch + kHalfPi), 0.001f));
        // Applied last, so the minimum distance wins over the limit of 60.
        m_distance = std::fmax(m_distance, m_minDistance);
    }

    // 5.
    Vec3 l = {lookAt.x, lookAt.y, lookAt.z + m_heightOffset};
    // Larger z is lower, so this lifts a look-at point that is under water to the surface.
    if (l.z > CAM_SEA_LEVEL)
        l.z = CAM_SEA_LEVEL;

    // 6.
    const Vec2 h = {std::cos(m_yaw), std::sin(m_yaw)};
    float p1 = m_pitch, p2 = m_pitch;
    if (!(m_flags & (CAM_RIG_GROUND_CLAMP | CAM_RIG_FREE_FLY))) {
        // Each eye gets its own pitch because the ground behind the look-at point differs from the
        // ground in front of it.
        p1 = CamRigProfilePitch(this, h, m_pitch, m_distance, l);
        p2 = CamRigProfilePitch(this, {-h.x, -h.y}, m_pitch, m_distance, l);
    }

    // 7.
    const float d = m_distance;
    const float c1 = std::cos(p1), c2 = std::cos(p2);
    // The eye sits behind the look-at point, against the heading, and a positive pitch lifts it
    // because z grows downward. With heading (1, 0), distance 100 and pitch 0, the eyes are 100
    // units to either side along x.
    Vec3 e1 = {l.x - d * (c1 * h.x), l.y - d * (c1 * h.y), l.z - d * std::sin(p1)};
    Vec3 e2 = {l.x - d * (-c2 * h.x), l.y - d * (-c2 * h.y), l.z - d * std::sin(p2)};

    // 8.
    if ((m_flags & CAM_RIG_GROUND_CLAMP) && !(m_flags & CAM_RIG_FREE_FLY)) {
        // The smaller z is the higher point, so both eyes stay at least 100 units above the
        // ground.
        e1.z = std::fmin(e1.z, MapAltitudeAt({e1.x, e1.y, 0, nullptr}, 1.0f) - 100.0f);
        e2.z = std::fmin(e2.z, MapAltitudeAt({e2.x, e2.y, 0, nullptr}, 1.0f) - 100.0f);
    }

    // 9. Sea level.
    float shift = 0;
    if (e1.z > CAM_SEA_LEVEL)
        shift = CAM_SEA_LEVEL - e1.z;
    if (e2.z > CAM_SEA_LEVEL && CAM_SEA_LEVEL - e2.z < shift)
        shift = CAM_SEA_LEVEL - e2.z;
    if (shift != 0.0f) {
        // Both eyes and the look-at point rise by the larger of the two lifts, which keeps the
        // viewing angles. With one eye 10 and the other 25 under the surface, all three move up by
        // 25.
        e1.z += shift;
        e2.z += shift;
        l.z += shift;
    }

    // 10. Sight blockers pull the eye in; then the terrain pushes it up.
    if (!(m_flags & CAM_RIG_NO_SIGHT_PULL) && m_distance > 55.0f) {
        const float a[3] = {l.x, l.y, l.z};
        const float b[3] = {e1.x, e1.y, e1.z};
        float hit = 0;
        // The line runs from the look-at point outward, and hit is used as a distance along it: a
        // hit at 60 on a line of 240 leaves the eye at a quarter of the way. The reverse eye is
        // not pulled.
        if (MapLineOfSight(a, b, 4, &hit)) {
            const float length = std::sqrt(DistSq(e1, l));
            const float f = Clamp01(hit / length);
            e1 = Add(l, Scale(Sub(e1, l), f));
        }
    }
    // Comes after the sight pull, because the pulled-in eye may end up too close to the ground.
    e1 = CamRigPushAboveTerrain(e1, 50.0f);

    // 11.
    m_eye.Step(dt, CAM_UNSET, 10.0f, e1, true);
    // The smoothers also soften the corrections above, which can change abruptly between frames. A
    // target that jumps 500 units or more is followed at once.
    m_reverseEye.Step(dt, CAM_UNSET, 10.0f, e2, true);
    m_lookAt.Step(dt, CAM_UNSET, 10.0f, l, true);
    m_fov.Step(dt, fov);

    // 12.
    for (float& timer : m_timers)
        timer += dt;
}

void CCamRig::CinematicStep(float dt, const Vec3& eye, const Vec3& lookAt, float fov, bool smooth) {
    // The eye mirrored through the look-at point in x and y but at its own height: an eye at (0,
    // 0, 5) looking at (10, 0, 0) gives (20, 0, 5).
    const Vec3 reverse = {2.0f * lookAt.x - eye.x, 2.0f * lookAt.y - eye.y, eye.z};
    if (!smooth) {
        m_eye.Set(eye);
        m_reverseEye.Set(reverse);
        m_lookAt.Set(lookAt);
        m_fov.Set(fov);
        return;
    }
    m_eye.StepSpherical(dt, eye, lookAt);
    m_reverseEye.StepSpherical(dt, reverse, lookAt);
    m_lookAt.Step(dt, CAM_UNSET, 10.0f, lookAt, true);
    m_fov.Step(dt, fov);
}

float CamRigPitchForDistance(const CCamRig& rig, float d) {
    // Adding 1 makes the power exactly 1 at the minimum distance. The curve is steep near it: 99
    // units out of a 999-unit range already give e of about 0.39.
    const float v = std::pow(d + 1.0f - rig.m_curveMinDistance, 0.35f);
    const float top = std::pow(rig.m_curveMaxDistance + 1.0f - rig.m_curveMinDistance, 0.35f);
    const float base = 1.0f;
    // When the curve's minimum and maximum are equal, top is 1 and one of the first two cases
    // applies, so the division by zero is not reached.
    float e;
    // Below the curve's minimum the power has no value: flat there too.
    if (!(v > base))
        e = 0;
    else if (v >= top)
        e = 1;
    else
        e = (v - base) / (top - base);
    return rig.m_curvePitchAtMin + e * (rig.m_curvePitchAtMax - rig.m_curvePitchAtMin);
}

// Works in the vertical plane through the look-at point and the eye, and returns a pitch whose
// sight line clears the ground. Heights are relative to the look-at point and grow downward, so
// higher ground means a smaller slope s and a larger pitch.
float CamRigProfilePitch(CCamRig* rig, const Vec2& h, float pitch, float d, const Vec3& l) {
    if ((h.x == 0.0f && h.y == 0.0f) || (rig->m_flags & CAM_RIG_FREE_FLY) || !(d > 0.0f))
        return pitch;
    float s = -std::tan(pitch);
    bool changed = false;
    TArray<Vec3>& points = rig->m_profile;
    points.SetCount(0);
    const float from[2] = {l.x, l.y};
    const float to[2] = {l.x - d * h.x, l.y - d * h.y};
    MapTerrainProfile(from, to, &points);
    const u32 n = points.Count();
    ASSERT_MSG(n >= 2, "terrain profile without its ends");

    // (horizontal distance, height above the clearance ramp) in place of (x, y).
    for (u32 i = 0; i < n; ++i) {
        Vec3& p = points[i];
        const float dx = p.x - l.x, dy = p.y - l.y;
        const float di = std::sqrt(dx * dx + dy * dy);
        ASSERT_MSG(i == 0 || di + 0.01f >= points[i - 1].x, "terrain profile out of order");
        // The ramp demands no clearance at the look-at point, 20 units halfway and 40 at full
        // distance. Subtracting it raises the ground, as z grows downward.
        p.y = p.z - 40.0f * di / d - l.z;
        p.x = di;
    }

    const float dd = d * d;
    u32 stop = n;
    for (u32 i = 1; i < n; ++i) {
        const float di = points[i].x, hi = points[i].y;
        // The higher of sight line and ground at this point. Once it lies on or beyond the circle
        // of radius d, the eye comes before it, and the last stretch is handled after the loop.
        const float hl = std::fmin(s * di, hi);
        if (di * di + hl * hl >= dd) {
            stop = i;
            break;
        }
        // Terrain right by the look-at point never raises the camera.
        if (di >= 25.0f && hi / di <= s) {
            // The line is tilted to pass through the blocking point, and later points are tested
            // against the new slope. With s at -0.1, a point 100 away and 30 up makes it -0.3.
            s = hi / di;
            changed = true;
        }
    }

    // The index is at least 1, so a previous point exists. Points at the same distance as their
    // predecessor are skipped, which keeps di - dp from being zero below.
    u32 i = stop;
    while (i < n && points[i].x == points[i - 1].x)
        ++i;
    if (i < n) {
        const float di = points[i].x, hi = points[i].y;
        const float dp = points[i - 1].x, hp = points[i - 1].y;
        if (hi < s * di) {
            // The ground segment is written as height = m * x + c, and x is where it crosses the
            // sight line. A crossing inside the circle means the ground rises above the line
            // before the eye is reached.
            const float m = (hi - hp) / (di - dp);
            const float c = hi - m * di;
            const float x = m == s ? di : c / (s - m);
            if (x * x + (s * x) * (s * x) < dd) {
                // Solves x * x + (m * x + c) squared = d squared for the farther root, where the
                // segment leaves the circle. With d 100, s 0, m -1 and c 60, xs is about 94 at a
                // height of -34, giving a slope of -0.36.
                const float a = m * m + 1.0f;
                const float b = 2.0f * m * c;
                // Rounding may leave the discriminant a hair below 0; a NaN
                // here would poison every smoother for the rest of the map.
                const float disc = std::fmax(b * b - 4.0f * a * (c * c - dd), 0.0f);
                const float xs = (std::sqrt(disc) - b) / (2.0f * a);
                if (xs > 0.0f) {
                    s = (m * xs + c) / xs;
                    changed = true;
                }
            }
        }
    }
    return changed ? -std::atan(s) : pitch;
}

// Drops a sphere from 10000 units above the eye and returns where it comes to rest. Only contacts
// closer than 10000 count, so the eye is raised or left alone, not lowered. Outside the map or
// without a height grid it is returned unchanged.
Vec3 CamRigPushAboveTerrain(const Vec3& eye, float r) {
    MapRect rect;
    MapGetBounds(&rect);
    if (!(eye.x >= rect.x0 && eye.y >= rect.y0 && eye.x < rect.x1 && eye.y < rect.y1))
        return eye;
    MapHeightGrid grid;
    if (!MapHeightGridOpen(&grid) || grid.columns < 2 || grid.rows < 2)
        return eye;

    // Cells [r0, r1) x [c0, c1) under the sphere's footprint; the last cell
    // is the one before the last vertex.
    const auto clampTo = [](float v, u32 lo, u32 hi) {
        // The limits are tested before the conversion because turning a negative or too large
        // float into an unsigned value is undefined.
        return v <= float(lo) ? lo : (v >= float(hi) ? hi : u32(v));
    };
    // Rows and columns count vertices, and five vertices bound four cells, so the cell range ends
    // one earlier.
    const u32 rowEnd = grid.row + grid.rows - 1, colEnd = grid.column + grid.columns - 1;
    // Rows count from the map's y1 edge towards smaller y. An eye 200 units from that edge with
    // radius 50 covers rows 1 and 2.
    const u32 r0 = clampTo(std::floor(std::fmax(0.0f, rect.y1 - eye.y - r) / kCell), grid.row, rowEnd);
    const u32 r1 = clampTo(std::ceil((rect.y1 - eye.y + r) / kCell), grid.row, rowEnd);
    const u32 c0 = clampTo(std::floor(std::fmax(0.0f, eye.x - rect.x0 - r) / kCell), grid.column, colEnd);
    const u32 c1 = clampTo(std::ceil((eye.x - rect.x0 + r) / kCell), grid.column, colEnd);
    if (r0 >= r1 || c0 >= c1)
        return eye;
    TileGridIter it;
    // The iterator's range ends one vertex further, since the last cell also reads the heights at
    // j + 1 and i + 1.
    if (!MapHeightGridIter(&it, {c0, r0, c1 + 1, r1 + 1}))
        return eye;

    const Vec3 start = {eye.x, eye.y, eye.z - 10000.0f};
    const Vec3 down = {0, 0, 1};
    float best = 10000.0f;
    bool hit = false;
    for (u32 i = r0; i < r1; ++i) {
        const float y = rect.y1 - kCell * float(i);
        for (u32 j = c0; j < c1; ++j) {
            const float x = rect.x0 + kCell * float(j);
            const float h00 = TileGridGetFloat(&it, j, i), h01 = TileGridGetFloat(&it, j + 1, i);
            const float h10 = TileGridGetFloat(&it, j, i + 1), h11 = TileGridGetFloat(&it, j + 1, i + 1);
            const Vec3 v00 = {x, y, h00}, v01 = {x + kCell, y, h01};
            const Vec3 v10 = {x, y - kCell, h10}, v11 = {x + kCell, y - kCell, h11};
            float t;
            // Both triangles list their corners so that the normal points up, towards the falling
            // sphere. The reverse order would make the sweep reject them, as the start would lie
            // behind the plane.
            if (CamSweptSphereTriangle(v00, v01, v10, start, down, r, 10000.0f, &t) && t < best) {
                best = t;
                hit = true;
            }
            if (CamSweptSphereTriangle(v10, v01, v11, start, down, r, 10000.0f, &t) && t < best) {
                best = t;
                hit = true;
            }
        }
    }
    return hit ? Vec3{start.x, start.y, start.z + best} : eye;
}

// Finds how far the sphere travels before touching the triangle, first against its plane, then
// against its nearest edge. The direction must have length 1, because t is a distance. On false, t
// is left unwritten.
bool CamSweptSphereTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& start, const Vec3& dir,
                            float r, float maximum, float* t) {
    Vec3 n;
    Vec3UnitRsqrt(&n, Cross(Sub(c, b), Sub(a, b)));
    const float k = Dot3(n, a);
    // The whole sphere must start on the front side; one that already cuts the plane or lies
    // behind it gives no contact.
    if (!(Dot3(n, start) - k >= r))
        return false;
    const Vec3 nearest = Sub(start, Scale(n, r));
    const float gap = Dot3(n, nearest) - k;
    const float e = Dot3(n, dir);
    // e >= 0: moving along the plane or away from it never touches it.
    if (e >= 0.0f || gap / maximum > -e)
        return false;
    // For flat ground 10000 below the start and a radius of 50 the gap is 9950 and e is -1, so
    // contact is at 9950.
    float contact = -gap / e;
    const Vec3 q = Add(nearest, Scale(dir, contact));

    const Vec3 v0 = Sub(c, a), v1 = Sub(b, a), v2 = Sub(q, a);
    const float d00 = Dot3(v0, v0), d01 = Dot3(v0, v1), d02 = Dot3(v0, v2);
    const float d11 = Dot3(v1, v1), d12 = Dot3(v1, v2);
    const float denom = d00 * d11 - d01 * d01;
    // The weights of c and b in the contact point. It lies inside the triangle when neither is
    // negative and their sum does not exceed 1.
    const float u = (d11 * d02 - d01 * d12) / denom;
    const float v = (d00 * d12 - d01 * d02) / denom;
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
        // The edge point nearest Q meets the sphere first, if anything does.
        const Vec3 pab = MathClosestPointOnSegment3d(q, a, b);
        const Vec3 pbc = MathClosestPointOnSegment3d(q, b, c);
        const Vec3 pca = MathClosestPointOnSegment3d(q, c, a);
        const float dab = DistSq(pab, q), dbc = DistSq(pbc, q), dca = DistSq(pca, q);
        const Vec3 p = dab < dbc && dab < dca ? pab : (dbc < dca ? pbc : pca);
        // Solves for the distance at which the sphere's centre is r away from p. With p 100 ahead,
        // 30 aside and r 50, cc is 8400 and g is -100, so the smaller root, the first touch, is
        // 100 - 40 = 60.
        const Vec3 w = Sub(p, start);
        const float cc = Dot3(w, w) - r * r;
        const float g = -Dot3(w, dir);
        // The first case is a point outside the sphere that it moves away from; in the second the
        // sphere passes by at more than its radius.
        if ((cc > 0.0f && g > 0.0f) || g * g - cc < 0.0f)
            return false;
        contact = -g - std::sqrt(g * g - cc);
    }
    // Tested again because an edge is touched later than the plane, so the earlier range check
    // does not cover this contact.
    if (!(contact < maximum))
        return false;
    *t = contact;
    return true;
}
