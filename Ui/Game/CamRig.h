#pragma once
// The camera rig: the orbit state the camera modes and the player's mouse
// change between frames (yaw, pitch, distance and height offset, each a
// current value following a target), turned once a frame into an eye, a
// reverse eye, a look-at point and a field of view that move smoothly, keep
// the eye above the terrain and out of sight blockers, and never dip below
// the sea level z = -20. World z points down; +infinity means unset.
#include <limits>

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"

constexpr float CAM_UNSET = std::numeric_limits<float>::infinity();

enum : u32 {
    CAM_RIG_LOOK_ONLY = 0x01,
    CAM_RIG_INVERT_Y = 0x02,
    CAM_RIG_NO_SIGHT_PULL = 0x04,
    CAM_RIG_GROUND_CLAMP = 0x08,
    CAM_RIG_FREE_FLY = 0x10,
    CAM_RIG_REMEMBER = 0x20,
};

enum CamRigTimer : u32 {
    CAM_TIMER_KEY_TURN,
    CAM_TIMER_MOUSE_LOOK,
    CAM_TIMER_CLICK_MOVE,
    CAM_TIMER_INTERACT,
    CAM_TIMER_RESET,
    CAM_TIMER_ZOOM,
    CAM_TIMER_COUNT,
};

constexpr float CAM_RIG_PITCH_LIMIT = 0.9424779f;  // 54 degrees
constexpr float CAM_RIG_DEFAULT_FOV = 1.3089969f;  // 75 degrees
constexpr float CAM_SEA_LEVEL = -20.0f;

struct CamVecSmoother {
    Vec3 current{CAM_UNSET, CAM_UNSET, CAM_UNSET};
    Vec3 target{CAM_UNSET, CAM_UNSET, CAM_UNSET};

    void Unset();
    // A new target 500 units or more from the old one (or any target of an
    // unset smoother) is jumped to when `snapFar` is given.
    void Step(float dt, float maxSpeed, float rate, const Vec3& newTarget, bool snapFar);
    // Radius, azimuth and elevation around `centre` follow the target's.
    void StepSpherical(float dt, const Vec3& newTarget, const Vec3& centre);
    void Set(const Vec3& v) { current = target = v; }
};

struct CamFloatSmoother {
    float current = CAM_UNSET;
    float target = CAM_UNSET;

    void Step(float dt, float v);
    void Set(float v) { current = target = v; }
};

// A smooth random wobble through control points drawn with RandFloat.
struct CamShakeNoise {
    float amplitude = 0;
    float period = 0;  // seconds
    float phase = 0;   // [0, 1)
    Vec3 p0{}, p1{}, p2{};

    void Reset();
    void Setup(float amplitude, float period);
    void Advance(float dt);
    Vec3 Evaluate() const;

private:
    void Draw();
};

// Where the rig reads and turns the controlled character's walking
// direction; the character client by default.
struct CamRigWalk {
    void (*get)(float out[2]);
    void (*set)(const float direction[2]);
};
// Null restores the character client.
void CamRigSetWalk(const CamRigWalk* walk);
void CamRigReadWalk(float out[2]);
void CamRigWriteWalk(const float direction[2]);

class CCamRig {
public:
    CCamRig();
    CCamRig(const CCamRig&) = delete;
    CCamRig& operator=(const CCamRig&) = delete;

    void Reset();
    void SetMaximumDistance(float d) { m_maxDistance = d; }
    void SetMinimumDistance(float d) { m_minDistance = d; }
    void SetDistanceCurve(float pitchAtMin, float pitchAtMax, float minimum, float maximum);
    void SetHeightOffset(float h) { m_targetHeightOffset = h; }
    void SetYaw(float a, bool snap);
    void RotateYaw(float da, bool snap);
    void ChangePitch(float dp, bool snap);
    void Zoom(float dd, bool snap);
    void SetYawFromDirection(const Vec2& v);
    void RestoreSaved();
    void SetYawAndDistance(float a, float d);
    void UseExplicitPitch();
    bool IsFacingWalkDirection() const;
    void TurnCharacterToYaw() const;

    // Needs a current map. `direction` is used only while the target yaw
    // is unset.
    void Solve(float dt, float rate, const Vec3& lookAt, const Vec2& direction, float fov);
    void CinematicStep(float dt, const Vec3& eye, const Vec3& lookAt, float fov, bool smooth);

    Vec3 Eye() const { return m_eye.current; }
    Vec3 ReverseEye() const { return m_reverseEye.current; }
    Vec3 LookAt() const { return m_lookAt.current; }
    float Fov() const { return m_fov.current; }

    u32 Flags() const { return m_flags; }
    void SetFlags(u32 flags) { m_flags = flags; }
    u32 PitchSource() const { return m_pitchSource; }
    float Timer(CamRigTimer t) const { return m_timers[t]; }
    void SetTimer(CamRigTimer t, float seconds) { m_timers[t] = seconds; }

    float CurrentYaw() const { return m_yaw; }
    float CurrentPitch() const { return m_pitch; }
    float CurrentDistance() const { return m_distance; }
    float CurrentHeightOffset() const { return m_heightOffset; }
    float TargetYaw() const { return m_targetYaw; }
    float TargetPitch() const { return m_targetPitch; }
    float TargetDistance() const { return m_targetDistance; }
    float TargetHeightOffset() const { return m_targetHeightOffset; }
    float SavedYaw() const { return m_savedYaw; }
    float SavedPitch() const { return m_savedPitch; }
    float SavedDistance() const { return m_savedDistance; }
    float MaximumDistance() const { return m_maxDistance; }
    float MinimumDistance() const { return m_minDistance; }
    float SmoothingRate() const { return m_rate; }
    const TArray<Vec3>& ProfileScratch() const { return m_profile; }

private:
    friend float CamRigPitchForDistance(const CCamRig& rig, float d);
    friend float CamRigProfilePitch(CCamRig* rig, const Vec2& h, float pitch, float d, const Vec3& lookAt);

    void WrapYaw();

    u32 m_pitchSource = 1;
    float m_curvePitchAtMax = 0.5235988f;
    float m_curvePitchAtMin = -0.3926991f;
    float m_curveMaxDistance = 750;
    float m_curveMinDistance = 25;
    float m_yaw = CAM_UNSET;
    float m_pitch = 0;
    float m_distance = 400;
    float m_heightOffset = 0;
    u32 m_flags = 0;
    float m_savedYaw = CAM_UNSET;
    float m_savedPitch = 0.224f;
    float m_savedDistance = 400;
    float m_rate = 1.5f;
    float m_timers[CAM_TIMER_COUNT] = {CAM_UNSET, CAM_UNSET, CAM_UNSET, CAM_UNSET, 0, CAM_UNSET};
    float m_targetYaw = CAM_UNSET;
    float m_targetPitch = 0.224f;
    float m_targetDistance = 400;
    float m_maxDistance = 750;
    float m_minDistance = 25;
    float m_targetHeightOffset = 0;
    CamVecSmoother m_eye;
    CamVecSmoother m_reverseEye;
    CamVecSmoother m_lookAt;
    CamFloatSmoother m_fov;
    TArray<Vec3> m_profile;
};

// The distance curve's pitch at distance d.
float CamRigPitchForDistance(const CCamRig& rig, float d);
// The pitch that keeps the sight line from the look-at point to an eye at
// distance d along -h above the terrain (with its clearance ramp).
float CamRigProfilePitch(CCamRig* rig, const Vec2& h, float pitch, float d, const Vec3& lookAt);
// The eye lifted out of the terrain's height grid as a sphere of radius r.
Vec3 CamRigPushAboveTerrain(const Vec3& eye, float r);
// The distance along the unit direction `dir` at which a sphere of radius r
// starting at `start` first touches triangle abc, in *t; false when it does
// not touch it before `maximum`.
bool CamSweptSphereTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& start, const Vec3& dir,
                            float r, float maximum, float* t);
