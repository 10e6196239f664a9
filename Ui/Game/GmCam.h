#pragma once
// The game camera: one manager for the whole program that owns the camera
// rig and one camera mode at a time, chosen from ten request slots by a
// fixed priority. The game view feeds it focus, mouse look, wheel steps,
// effects on the controlled character, shakes and requests, and reads an
// eye, a look-at point and a field of view once a frame.
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/Game/CamRig.h"

enum CamRequestSlot : u32 {
    CAM_REQ_CINEMATIC,  // mode 1
    CAM_REQ_ORBIT,      // mode 2
    CAM_REQ_FREE,       // mode 3
    CAM_REQ_BEHIND,     // mode 4
    CAM_REQ_MOUSE_LOOK, // no mode
    CAM_REQ_TRACK,      // mode 5
    CAM_REQ_LOOK_AT,    // mode 6
    CAM_REQ_GROUP,      // mode 7
    CAM_REQ_START,      // no mode
    CAM_REQ_COMPANION,  // mode 8
    CAM_REQ_COUNT,
};

enum : u32 {
    CAM_MODE_FOLLOW,
    CAM_MODE_CINEMATIC,
    CAM_MODE_ORBIT,
    CAM_MODE_FREE,
    CAM_MODE_BEHIND,
    CAM_MODE_TRACK,
    CAM_MODE_LOOK_AT,
    CAM_MODE_GROUP,
    CAM_MODE_COMPANION,
};

// The mode the ten slots select.
u32 GmCamChooseMode(const i32 slots[CAM_REQ_COUNT]);

struct GmCamEffect {
    u32 skill;
    u32 value;
    u32 instance;
};

// What the camera reads and changes outside itself: the agent view, the
// character client, the cinematic client, the map and chat. The defaults
// are the real ones.
struct GmCamNeighbours {
    void (*position)(AgentId agent, float out[3]);
    void (*facing)(AgentId agent, float out[2]);
    float (*height)(AgentId agent);
    u32 (*charState)(AgentId agent);
    // The state flags of the agent's pose record.
    u32 (*poseState)(AgentId agent);
    bool (*isLive)(AgentId agent);
    AgentId (*viewFocus)();
    void (*setAlpha)(AgentId agent, u32 alpha);
    void (*hiddenByCamera)(u32 flag);
    u32 (*actedRecently)();
    // False when the marker is not there.
    bool (*marker)(u32 number, float out[2]);
    u32 (*cinematicRunning)();
    u32 (*cinematicCamera)(float eye[3], float lookAt[3], float seconds, float* fov, u32* flags);
    u32 (*createWord)(AgentId agent);
    void (*listAgents)(u32 mask, TArray<AgentId>* out);
    void (*agentsInRect)(const float rect[4], u32 mask, TArray<AgentId>* out);
    u32 (*mapId)();
    float (*altitudeAt)(float x, float y);
    float (*groundAltitude)(float x, float y);
    void (*postText)(u32 channel, const TextWord* coded);
    void (*terrainRange)(u32 mode);
    u32 (*addHotkey)(FrHandle frame, u32 code, u32 flags);
};
const GmCamNeighbours* GmCamDefaultNeighbours();
void GmCamSetNeighbours(const GmCamNeighbours* neighbours);  // null: the defaults

// The current view; `fov` may be null for the first two.
void GmCamUpdate(float eye[3], float lookAt[3], float dt, float* fov);
void GmCamGetView(float eye[3], float lookAt[3], float* fov);
Vec3 GmCamGetLookVector(bool allowReverse);
// Look-at point minus eye of the current view, reverse view allowed.
Vec3 GmCamGetViewDirection();
void GmCamDefaultView(const float ground[2], float heading, float eye[3], float lookAt[3]);
// Reset, then the view of GmCamDefaultView at the map's start point.
void GmCamPlaceAtStart(const float start[3], const float direction[3]);

void GmCamSetRequest(u32 slot, i32 value);
i32 GmCamGetRequest(u32 slot);
void GmCamResetAll();
void GmCamSetFocusAgent(AgentId agent);
void GmCamSetFocusMarker(u32 marker);
void GmCamAgentRemoved(AgentId agent);

void GmCamMouseLook(u32 buttons, float dx, float dy);
void GmCamWheel(i32 notches);
// The last mouse look held the rotate button.
bool GmCamIsFreeLook();

bool GmCamIsCompanionSkill(u32 skill);
void GmCamEffectAdded(const GmCamEffect& effect);
void GmCamEffectRemoved(u32 instance);

void GmCamShake(float amplitude, float seconds);
void GmCamShakeSmooth(float amplitude, float period, float seconds);
void GmCamSetLookOnly(bool on);
bool GmCamIsLookOnly();
void GmCamSetInvertY(bool on);
void GmCamSetReverseView(const void* owner);
void GmCamNoteKeyTurn();
void GmCamNoteClickMove();
void GmCamNoteInteract();

void GmCamRegisterFreeKeys(FrHandle frame);
void GmCamFreeKeyDown(u32 code, bool* handled);
void GmCamFreeKeyUp(u32 code, bool* handled);
void GmCamPrintView();

// Readers for the windows around and for tests.
struct GmCamState {
    AgentId focusAgent;
    u32 focusMarker;
    u32 modeNumber;
    bool hasMode;
    AgentId fadedAgent;
    u32 fadeAlpha;
    Vec3 lastEye, lastLookAt;
    float shakeTime, shakeAmplitude, smoothPeriod;
    u32 freeKeys;
    bool gateOn;
    float gateCounter;
    u32 heldEffects;
    float freeSpeedScale;
    bool reverseView;
};
GmCamState GmCamGetState();
CCamRig& GmCamRig();
