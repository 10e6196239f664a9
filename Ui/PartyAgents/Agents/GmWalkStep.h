#pragma once
// The walking step: once a frame (and once with 0 s when the movement input
// forces it) the held keys, autorun, the mouse walk and a turn-around
// request of the movement input become move, stop, turn and facing orders
// for the controlled character, and the keyboard and mouse walking camera
// requests.
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Ui/Game/GmWalk.h"

// What the step keeps between frames beside the movement input.
struct GmWalkStepMemory {
    i32 prevForward, prevStrafe;
    float prevTurn;
    float turnHeld;  // s; +infinity while turning in place
    float destX, destY;
    i32 destStored;  // -1 stored, 0 after a stop
    u32 lastSend;    // ms
};

struct GmWalkStepNeighbours {
    u32 (*nowMs)();
    bool (*isLive)(AgentId agent);
    AgentPos (*position)(AgentId agent);
    void (*velocity)(AgentId agent, float out[3]);
    void (*getFacing)(float out[2]);
    void (*setFacing)(const float facing[2]);
    u32 (*movementFlag)();
    void (*move)(const float direction[2], float forward, float distance, float sideways, u32 send);
    void (*stop)();
    void (*lookVector)(float out[2]);  // the camera's view in the ground plane
    bool (*freeLook)();
    void (*noteKeyTurn)();
    void (*cameraRequest)(u32 slot, i32 value);
    void (*unproject)(bool farPlane, float x, float y, float out[3]);
    bool (*rayHit)(const float origin[3], const float direction[3], float point[3], u32* plane);
};
const GmWalkStepNeighbours* GmWalkStepDefaultNeighbours();
void GmWalkStepSetNeighbours(const GmWalkStepNeighbours* neighbours);  // null: the defaults

void GmWalkStep(float seconds);
void GmWalkStepReset();
const GmWalkStepMemory* GmWalkStepGetMemory();
u32 GmWalkShouldResend(u32 sinceMs, const float d[2]);
void GmWalkSendMove(const AgentPos& position, const float direction[2], float distance, i32 forward, i32 strafe,
                    bool store);
