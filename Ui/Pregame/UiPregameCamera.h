#pragma once
// The pre-game scene's orbit camera: every quantity follows its target
// through a critically damped spring; modes choose the targets and what the
// mouse may change; reframing aims the camera so that a character fits.
#include "Base/rtl/Types.h"

struct UiSmoothValue {
    float smoothTime;  // seconds
    float current, target, velocity;
};
struct UiSmoothValue2 {
    float smoothTime;
    float current[2], target[2], velocity[2];
};
void UiSmoothStep(UiSmoothValue* value, float seconds);
void UiSmoothStep2(UiSmoothValue2* value, float seconds);

enum : u32 {
    UI_CAMERA_LOGIN = 0,
    UI_CAMERA_ORBIT = 1,
    UI_CAMERA_CREATE = 2,
    UI_CAMERA_SELECT = 3,
};
enum : u32 {
    UI_CAMERA_ALLOW_PITCH = 1,
    UI_CAMERA_ALLOW_YAW = 2,
    UI_CAMERA_ALLOW_ZOOM = 4,
};

constexpr float UI_CAMERA_PITCH_MIN = -0.24504423f;
constexpr float UI_CAMERA_PITCH_MAX = 0.9424779f;
constexpr float UI_CAMERA_DISTANCE_MIN = 85.0f;
constexpr float UI_CAMERA_DISTANCE_MAX = 250.0f;
constexpr float UI_CAMERA_FAR = 48000.0f;
constexpr float UI_CAMERA_DEFAULT_HEIGHT = 70.0f;

struct UiPregameCamera {
    UiSmoothValue pitch;
    u32 mode;
    float eye[3], target[3];
    UiSmoothValue2 offset;  // forward, height
    UiSmoothValue distance;
    UiSmoothValue fieldOfView;
    float framing[3];  // reference height, two model heights
    UiSmoothValue yaw;
    float windClock;
};

// What a character's framing query answered.
struct UiCameraFraming {
    float heights[2];
    float reference;
};

void UiPregameCameraInit(UiPregameCamera* camera);
u32 UiPregameCameraPermissions(u32 mode);
// Mode 0..3: targets of the mode; the caller reframes after it.
void UiPregameCameraSetModeTargets(UiPregameCamera* camera, u32 mode);
void UiPregameCameraStep(UiPregameCamera* camera, float seconds);
// Eye and target around the scene centre, from the current values or the
// targets.
void UiPregameCameraPose(const UiPregameCamera* camera, const float centre[3], u32 useTargets, float eye[3],
                         float target[3]);
// The height the view shows at the scene centre's horizontal distance, for
// the target pose through a perspective of the target field of view at the
// aspect width / height.
float UiPregameCameraVisibleHeight(const UiPregameCamera* camera, const float centre[3], float aspect);
// Sets the look-at offset's target; `framing` is the character's answer or
// null without one. Returns the look-at height chosen (0 in mode 0).
float UiPregameCameraReframe(UiPregameCamera* camera, const float centre[3], float aspect,
                             const UiCameraFraming* framing);
// Message 37's buttons and motions.
void UiPregameCameraDrag(UiPregameCamera* camera, u32 buttons, float horizontal, float vertical);
void UiPregameCameraZoom(UiPregameCamera* camera, float delta);
// Advances the wind clock and gives the models' wind vector.
void UiPregameWindStep(UiPregameCamera* camera, float seconds, float wind[3]);
