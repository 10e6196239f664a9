/*
 * Drives an orbit camera whose values chase targets through springs. Choosing a mode and reframing
 * write targets, and the step then pulls the current values after them; dragging, zooming and the
 * login drift write current and target together. Reframing has to follow a mode change, because it
 * branches on the stored mode and measures the view from the target pitch, distance and field of
 * view. The pose turns either set of values into eye and look-at points, in a world where smaller
 * z is higher. A separate clock in the same struct drives the wind.
 */
#include "Ui/Pregame/UiPregameCamera.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/RtlMath.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Angles are radians: the wide view is 75 degrees, the narrow one 50.
constexpr float kWideView = 1.3089969f;
constexpr float kNarrowView = 0.8726646f;
constexpr float kLookDown = 0.0190058f;

// Starts at rest on its target. The smooth time must not be zero, since Factor divides by it.
UiSmoothValue Smooth(float value) {
    return UiSmoothValue{1.0f, value, value, 0.0f};
}

// One spring; the factor k is shared by the components of a pair.
void Spring(float w, float k, float seconds, float* current, float target, float* velocity) {
    // Example from rest, with current 10, target 0, w 2 and 0.1 seconds: k is about 0.819, temp is
    // 2, the velocity becomes about -3.28 and current about 9.83.
    const float change = *current - target;
    // Uses the old velocity, so it must be computed before the next statement overwrites it.
    const float temp = (*velocity + w * change) * seconds;
    *velocity = (*velocity - w * temp) * k;
    *current = target + (change + temp) * k;
}

// The cubic is the start of the series for exp(x), so the result approximates exp(-x). For seconds
// of zero or more it stays within 0 to 1, which keeps the spring stable even after a long frame.
float Factor(float smoothTime, float seconds, float* w) {
    *w = 2.0f / smoothTime;
    const float x = *w * seconds;
    return 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
}

// Moves both ends so that the spring has no distance left to cover. The velocity is kept.
void Set(UiSmoothValue* v, float value) {
    v->current = value;
    v->target = value;
}

}  // namespace

void UiSmoothStep(UiSmoothValue* value, float seconds) {
    float w;
    const float k = Factor(value->smoothTime, seconds, &w);
    Spring(w, k, seconds, &value->current, value->target, &value->velocity);
}

void UiSmoothStep2(UiSmoothValue2* value, float seconds) {
    float w;
    const float k = Factor(value->smoothTime, seconds, &w);
    for (u32 i = 0; i < 2; ++i)
        Spring(w, k, seconds, &value->current[i], value->target[i], &value->velocity[i]);
}

void UiPregameCameraInit(UiPregameCamera* camera) {
    *camera = UiPregameCamera{};
    camera->pitch = Smooth(0.0f);
    camera->mode = UI_CAMERA_LOGIN;
    // The height starts at 150, while reframing in login mode asks for 75, so the first steps
    // after that glide between the two.
    camera->offset = UiSmoothValue2{1.0f, {-50.0f, 150.0f}, {-50.0f, 150.0f}, {0.0f, 0.0f}};
    camera->distance = Smooth(100.0f);
    camera->fieldOfView = Smooth(kWideView);
    // Gives reframing a usable height before any character has answered.
    camera->framing[0] = camera->framing[1] = camera->framing[2] = UI_CAMERA_DEFAULT_HEIGHT;
    camera->yaw = Smooth(0.0f);
}

// Login and unknown modes allow nothing, which is what makes drag and zoom do nothing there.
u32 UiPregameCameraPermissions(u32 mode) {
    switch (mode) {
    case UI_CAMERA_ORBIT: return UI_CAMERA_ALLOW_YAW;
    case UI_CAMERA_CREATE:
    case UI_CAMERA_SELECT: return UI_CAMERA_ALLOW_PITCH | UI_CAMERA_ALLOW_YAW | UI_CAMERA_ALLOW_ZOOM;
    default: return 0;
    }
}

void UiPregameCameraSetModeTargets(UiPregameCamera* camera, u32 mode) {
    switch (mode) {
    case UI_CAMERA_LOGIN:
        camera->pitch.target = 0.0f;
        camera->distance.target = 100.0f;
        camera->fieldOfView.target = kWideView;
        break;
    case UI_CAMERA_ORBIT:
        camera->pitch.target = kLookDown;
        camera->distance.target = 120.00001f;
        camera->fieldOfView.target = kWideView;
        break;
    case UI_CAMERA_CREATE:
        camera->pitch.target = kLookDown;
        camera->distance.target = 85.0f;
        camera->fieldOfView.target = kNarrowView;
        camera->yaw.target = 0.0f;
        break;
    case UI_CAMERA_SELECT:
        // Here camera->mode is still the mode being left. Only coming from login resets pitch,
        // distance and yaw; from create or orbit the view the user had is kept.
        camera->fieldOfView.target = kWideView;
        if (camera->mode == UI_CAMERA_LOGIN) {
            camera->pitch.target = kLookDown;
            camera->distance.target = 100.0f;
            camera->yaw.target = 0.0f;
        }
        break;
    // An unknown mode leaves the camera, including its stored mode, as it was.
    default: return;
    }
    camera->mode = mode;
}

void UiPregameCameraStep(UiPregameCamera* camera, float seconds) {
    if (camera->mode == UI_CAMERA_LOGIN) {
        // A slow drift of 0.01 radians a second, about 628 seconds for a full turn.
        float yaw = camera->yaw.current + seconds * 0.01f;
        if (yaw > kPi)
            yaw -= kTwoPi;
        // Both ends are set because a wrapped current value with an unwrapped target would make
        // the spring swing back through a whole turn.
        Set(&camera->yaw, yaw);
    }
    UiSmoothStep(&camera->pitch, seconds);
    UiSmoothStep2(&camera->offset, seconds);
    UiSmoothStep(&camera->distance, seconds);
    UiSmoothStep(&camera->fieldOfView, seconds);
    UiSmoothStep(&camera->yaw, seconds);
}

void UiPregameCameraPose(const UiPregameCamera* camera, const float centre[3], u32 useTargets, float eye[3],
                         float target[3]) {
    const float p = useTargets ? camera->pitch.target : camera->pitch.current;
    const float y = useTargets ? camera->yaw.target : camera->yaw.current;
    const float d = useTargets ? camera->distance.target : camera->distance.current;
    const float* o = useTargets ? camera->offset.target : camera->offset.current;
    const float sy = std::sin(y), cy = std::cos(y), sp = std::sin(p), cp = std::cos(p);
    // Points from the look-at point to the eye. With centre at the origin, yaw and pitch 0, offset
    // {0, 35} and distance 100, the target is (0, 0, -35) and the eye (0, 100, -35).
    const float forward[3] = {sy * cp, cy * cp, -sp};
    target[0] = centre[0] + o[0] * sy;
    target[1] = centre[1] + o[0] * cy;
    target[2] = centre[2] - o[1];
    for (u32 i = 0; i < 3; ++i)
        eye[i] = target[i] + d * forward[i];
}

float UiPregameCameraVisibleHeight(const UiPregameCamera* camera, const float centre[3], float aspect) {
    float eye[3], target[3];
    // Measures the target pose, so the answer is that of the settled view and does not change
    // while the springs move.
    UiPregameCameraPose(camera, centre, 1, eye, target);
    Vec3 forward{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    if (!Vec3NormalizeInPlace(&forward))
        return 0.0f;
    // The screen's up: the world's up (0, 0, -1) made square to the view.
    Vec3 up{forward.x * forward.z, forward.y * forward.z, -1.0f + forward.z * forward.z};
    // Fails when the view is straight up or down, where no screen up can be derived.
    if (!Vec3NormalizeInPlace(&up))
        return 0.0f;
    // Written as a negation so that a NaN aspect is replaced too.
    if (!(aspect > 0.0f))
        aspect = 1.0f;
    // The field of view is taken across the width here; dividing by width / height gives the
    // vertical slope.
    const float slope = std::tan(camera->fieldOfView.target * 0.5f) / aspect;
    const float dx = centre[0] - eye[0], dy = centre[1] - eye[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    Vec3 top{forward.x + slope * up.x, forward.y + slope * up.y, forward.z + slope * up.z};
    Vec3 bottom{forward.x - slope * up.x, forward.y - slope * up.y, forward.z - slope * up.z};
    Vec3NormalizeInPlace(&top);
    Vec3NormalizeInPlace(&bottom);
    // The rays have unit length, so each z is a sine. A level view with d 100 and slope 0.5755
    // gives about 99.8.
    return std::fabs(d * top.z - d * bottom.z);
}

float UiPregameCameraReframe(UiPregameCamera* camera, const float centre[3], float aspect,
                             const UiCameraFraming* framing) {
    if (camera->mode == UI_CAMERA_LOGIN) {
        camera->offset.target[0] = -50.0f;
        camera->offset.target[1] = 75.0f;
        return 0.0f;
    }
    // Must precede the measurement, which poses from the targets: a leftover forward offset would
    // change the distance. The old height target does no harm, as it shifts eye and look-at point
    // alike.
    camera->offset.target[0] = 0.0f;
    const float v = UiPregameCameraVisibleHeight(camera, centre, aspect);
    if (framing) {
        if (framing->heights[0] == 0.0f && framing->heights[1] == 0.0f) {
            camera->framing[0] = camera->framing[1] = camera->framing[2] = UI_CAMERA_DEFAULT_HEIGHT;
        } else {
            camera->framing[0] = framing->reference;
            camera->framing[1] = framing->heights[0];
            camera->framing[2] = framing->heights[1];
        }
    }
    float h;
    if (camera->mode == UI_CAMERA_ORBIT) {
        const float tall = camera->framing[2];
        // A model that fits in 80 percent of the view is centred: v 100 and tall 70 give 35. A
        // taller one is aimed near its top, leaving a tenth of the view above it: tall 100 gives
        // 60. Both branches agree at the boundary.
        h = 0.8f * v >= tall ? tall * 0.5f : tall - 0.4f * v;
    } else {
        const float tall = camera->framing[0];
        // Same scheme without the margin: v 100 and tall 120 give 70, so the view's upper edge
        // meets the top.
        h = v >= tall ? tall * 0.5f : tall - 0.5f * v;
    }
    camera->offset.target[1] = h;
    return h;
}

void UiPregameCameraDrag(UiPregameCamera* camera, u32 buttons, float horizontal, float vertical) {
    const u32 allowed = UiPregameCameraPermissions(camera->mode);
    if (buttons & 4) {
        if ((allowed & UI_CAMERA_ALLOW_YAW) && horizontal != 0.0f) {
            float yaw = camera->yaw.current + horizontal * 2.1048672f;
            // One correction is enough as long as a single motion turns less than a full circle.
            if (yaw > kPi)
                yaw -= kTwoPi;
            else if (yaw < -kPi)
                yaw += kTwoPi;
            Set(&camera->yaw, yaw);
        }
        if ((allowed & UI_CAMERA_ALLOW_PITCH) && vertical != 0.0f)
            Set(&camera->pitch, std::clamp(camera->pitch.current - vertical * 1.5707964f, UI_CAMERA_PITCH_MIN,
                                           UI_CAMERA_PITCH_MAX));
    } else if ((buttons & 2) && vertical != 0.0f) {
        // Reached only when bit 4 is clear. A vertical motion of 0.1 brings the camera 75 units
        // closer, within the zoom limits.
        UiPregameCameraZoom(camera, vertical * -750.0f);
    }
}

void UiPregameCameraZoom(UiPregameCamera* camera, float delta) {
    if (!(UiPregameCameraPermissions(camera->mode) & UI_CAMERA_ALLOW_ZOOM))
        return;
    Set(&camera->distance,
        std::clamp(camera->distance.current + delta, UI_CAMERA_DISTANCE_MIN, UI_CAMERA_DISTANCE_MAX));
}

void UiPregameWindStep(UiPregameCamera* camera, float seconds, float wind[3]) {
    camera->windClock += seconds;
    const float t = camera->windClock;
    // Two sines of different rates make the direction wander; normalising then keeps the strength
    // at 5.6.
    const Vec3 v{std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0.0f};
    // A zero vector has no direction to normalise. The phase in y keeps clock 0 from landing here.
    if (v.x == 0.0f && v.y == 0.0f) {
        wind[0] = wind[1] = wind[2] = 0.0f;
        return;
    }
    Vec3 unit;
    Vec3UnitRsqrt(&unit, v);
    wind[0] = 5.6f * unit.x;
    wind[1] = 5.6f * unit.y;
    wind[2] = 5.6f * unit.z;
}
