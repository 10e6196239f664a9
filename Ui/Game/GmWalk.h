#pragma once
// The player's movement input for the controlled character while a map is
// shown: held movement keys, autorun, double tap, a pending turn-around, the
// mouse walk and the last ground point the character was sent to. The
// walking step reads this record every frame and turns it into orders for
// the character client; it sets camera requests 3 and 5 and notes that
// here, so that only what it set is withdrawn.
#include "App/Evt.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"

enum : u32 {
    GM_WALK_STRAFE_A = 145,
    GM_WALK_STRAFE_B = 146,
    GM_WALK_TURN_A = 162,
    GM_WALK_TURN_B = 163,
    GM_WALK_BACKWARD = 172,
    GM_WALK_FORWARD = 173,
    GM_WALK_TURN_AROUND = 177,
    GM_WALK_AUTORUN = 183,
};

enum : u32 {
    GM_WALK_OPT_DOUBLE_TAP = 0x1,
    GM_WALK_OPT_STEP_PENDING = 0x2,
};

enum : u32 {
    GM_WALK_MOUSE_ACTIVE = 0x1,
    GM_WALK_MOUSE_BUTTON_A = 0x2,
    GM_WALK_MOUSE_BUTTON_B = 0x4,  // the strafe modifier
    GM_WALK_MOUSE_ANY = 0x7,
};

constexpr u32 GM_WALK_DOUBLE_TAP_SLOTS = 7;
constexpr float GM_WALK_DOUBLE_TAP_SECONDS = 0.2f;

struct GmWalkState {
    AgentId agent;  // 0: none, nothing moves
    i32 autorun;
    i32 forward, backward;
    i32 strafeA, strafeB;
    i32 turnA, turnB;
    u32 options;
    i32 doubleTap[GM_WALK_DOUBLE_TAP_SLOTS];  // 1 forward, 2 backward
    u32 mouseWalk;
    float mousePoint[2];
    u32 mouseStart;  // ms, 0 none
    i32 turnAround;
    u32 turnAroundTime;  // ms, 0 none
    AgentPos lastTarget;
    float turnInput;
    i32 behindRequest;  // the step set camera request 3
    i32 trackRequest;   // the step set camera request 5
};

// What the movement input reaches outside itself; the defaults are the
// real ones.
struct GmWalkNeighbours {
    u32 (*nowMs)();
    void (*setTimer)(EvtTimerFn callback, u32 param, float seconds);
    void (*killTimer)(EvtTimerFn callback, u32 param);
    bool (*actionHeld)(u32 action);  // any key bound to it is down
    u32 (*addHotkey)(FrHandle frame, u32 code, u32 flags);
    void (*cameraRequest)(u32 slot, i32 value);
    void (*unproject)(bool farPlane, float x, float y, float out[3]);
    bool (*rayHit)(const float origin[3], const float direction[3], float point[3], u32* plane);
    void (*walkTo)(const AgentPos& point);
    void (*walkToDirect)(const AgentPos& point);
    void (*stopWalking)();
    void (*setTurnInput)(float input);
    void (*showWalkMarker)(const AgentPos& point);
    bool (*location)(u32 index, float out[2]);  // the current map's, kind 1
    void (*step)(GmWalkState* state, float seconds);
    void (*stepReset)();
};
const GmWalkNeighbours* GmWalkDefaultNeighbours();
void GmWalkSetNeighbours(const GmWalkNeighbours* neighbours);  // null: the defaults

GmWalkState* GmWalkGetState();

void GmWalkBegin(AgentId agent);
void GmWalkEnd();
void GmWalkReset();
void GmWalkSetDoubleTap(bool on);
void GmWalkRegisterKeys(FrHandle frame);
void GmWalkKeyDown(u32 command, u32* handled);
void GmWalkKeyUp(u32 command, u32* handled);
void GmWalkAutorunOff();
void GmWalkSetTurn(float input);
void GmWalkStepNow();
void GmWalkClickGround(const float point[2]);
void GmWalkMouseHold();
void GmWalkMouseMove(const float point[2]);
void GmWalkSetMouseButtons(u32 buttons, bool force);
void GmWalkMouseRelease();
void GmWalkToPoint(const AgentPos& point);
void GmWalkSetTarget(const AgentPos& point);
void GmWalkClearTarget();
void GmWalkDevToMouse(const float point[2]);
void GmWalkDevToLocation(u32 index);
// The timer callback of the double-tap slots.
void GmWalkDoubleTapExpired(EvtCallRecord* call, const void* payload);
