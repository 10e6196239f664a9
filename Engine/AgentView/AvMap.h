#pragma once
// Facts about the current map cached for the views, ground points, the
// camera point and the pools of queued character actions and effects.
#include "Base/rtl/List.h"
#include "Engine/AgentView/AvSeam.h"

struct ConstMissionRecord;

namespace IAgentView {

struct ActionChar;

// Something that happens to a character, shown once its cause has been.
struct EffectChar {
    ListLink links[2];  // [0] the view's effect queue, [1] its cause's effect list
    u32 type = 0;
    u32 words[6] = {};  // floats stored bit for bit
    AgentId agent = 0;  // 0: the template view
    ActionChar* cause = nullptr;
};

using DeferredCall = void (*)();

// Something a character does, played in order and in time.
struct ActionChar {
    // [0] the view's action queue or finished list, [1] the global action
    // list, [2] a trigger's parked list.
    ListLink links[3];
    TList<EffectChar> effects;  // through EffectChar::links[1]
    u32 type = 0;
    AgentId agent = 0;
    float queuedAt = 0;
    u32 words[6] = {};
    DeferredCall call = nullptr;  // type 16 only

    ActionChar();
};

}  // namespace IAgentView

// Valid from AvMapInitialize to AvMapShutdown.
void AvMapInitialize();
void AvMapShutdown();
// 0 before the first start, 2 after a stop.
u32 AvMapGetInstanceType();
// The map record's type and flag words; 0 when the map id has no record.
u32 AvMapGetType();
u32 AvMapGetFlags();
const ConstMissionRecord* AvMapGetRecord();

AvPoint3 AvGroundPoint(const AvGroundPos& position);

// The camera point the game view gives each frame.
void AvCameraSet(const float eye[3], const float direction[2]);
const float* AvGetCameraEye();
const float* AvGetCameraDirection();
float AvDistanceFromEye(const float point[3]);

IAgentView::ActionChar* AvActionCharAlloc();
// Detaches its effect records (they stay allocated) and unlinks it.
void AvActionCharFree(IAgentView::ActionChar* action);
IAgentView::EffectChar* AvEffectCharAlloc();
void AvEffectCharFree(IAgentView::EffectChar* effect);
// Releases every node of both pools.
void AvCharRecordsFreeAll();
// Records taken and not yet given back.
u32 AvActionCharCount();
u32 AvEffectCharCount();
