/*
 * Caches the instance type and constant record of the current map at start, so that the getters
 * need not ask the world again. It also holds the last camera point and direction, from which
 * distances are measured, and hands out action and effect records from two pools with a count of
 * live records for each.
 */
#include "Engine/AgentView/AvMap.h"

#include <cmath>
#include <new>

#include "Base/rtl/Log.h"
#include "Text/ConstTables.h"

namespace {

u32 s_instanceType = 0;
const ConstMissionRecord* s_map = nullptr;
u32 s_mapStarted = 0;
float s_eye[3] = {};
float s_direction[2] = {1.0f, 0.0f};

TNodePool s_actionPool;
TNodePool s_effectPool;
u32 s_actionCount = 0;
u32 s_effectCount = 0;

constexpr u32 kMapCount = 877;  // one past the last compiled map

}  // namespace

IAgentView::ActionChar::ActionChar() {
    // The list threads through the effect's second link, so the offset has to be set before the
    // first effect is added; the first link stays free for the view's queue.
    effects.SetLinkOffset(i32(offsetof(EffectChar, links[1])));
}

void AvMapInitialize() {
    s_instanceType = AvWorld().missionInstanceType();
    const u32 map = AvWorld().missionMapId();
    // Ids 0 to 876 are looked up. From 877 on the record is null, which the type and flag getters
    // turn into 0.
    if (map < kMapCount) {
        s_map = ConstMissionGet(map);
    } else {
        s_map = nullptr;
        LogPrintfA(2, "AvMap: no record for map %u", map);
    }
    s_mapStarted = 1;
}

void AvMapShutdown() {
    s_map = nullptr;
    s_mapStarted = 0;
    s_instanceType = 2;
}

u32 AvMapGetInstanceType() {
    return s_instanceType;
}

const ConstMissionRecord* AvMapGetRecord() {
    // The type and flag getters come through here too, so they also assert when called outside the
    // started span.
    ASSERT(s_mapStarted);
    return s_map;
}

u32 AvMapGetType() {
    const ConstMissionRecord* map = AvMapGetRecord();
    return map ? map->mapType : 0;
}

u32 AvMapGetFlags() {
    const ConstMissionRecord* map = AvMapGetRecord();
    return map ? map->flags : 0;
}

AvPoint3 AvGroundPoint(const AvGroundPos& position) {
    // Only the coordinates and the plane are taken over; the last member goes out as null whatever
    // the caller's holds.
    const AvGroundPos at = {position.x, position.y, position.plane, nullptr};
    return {position.x, position.y, AvWorld().altitudeAt(&at, 1.0f)};
}

void AvCameraSet(const float eye[3], const float direction[2]) {
    s_eye[0] = eye[0];
    s_eye[1] = eye[1];
    s_eye[2] = eye[2];
    s_direction[0] = direction[0];
    s_direction[1] = direction[1];
}

const float* AvGetCameraEye() {
    return s_eye;
}

const float* AvGetCameraDirection() {
    return s_direction;
}

float AvDistanceFromEye(const float point[3]) {
    const float dx = point[0] - s_eye[0];
    const float dy = point[1] - s_eye[1];
    const float dz = point[2] - s_eye[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

IAgentView::ActionChar* AvActionCharAlloc() {
    void* node = PoolAlloc(&s_actionPool, sizeof(IAgentView::ActionChar), "IAgentView::ActionChar");
    ++s_actionCount;
    return new (node) IAgentView::ActionChar();
}

void AvActionCharFree(IAgentView::ActionChar* action) {
    ASSERT(action);
    ASSERT(s_actionCount);
    // Must come before the destructor: once the effects are off this list they can't be reached
    // from here, and their cause would point at a freed node.
    for (IAgentView::EffectChar* e : action->effects)
        e->cause = nullptr;
    action->~ActionChar();  // detaches its effects and unlinks its links
    PoolFree(&s_actionPool, action);
    --s_actionCount;
}

IAgentView::EffectChar* AvEffectCharAlloc() {
    void* node = PoolAlloc(&s_effectPool, sizeof(IAgentView::EffectChar), "IAgentView::EffectChar");
    ++s_effectCount;
    return new (node) IAgentView::EffectChar();
}

void AvEffectCharFree(IAgentView::EffectChar* effect) {
    ASSERT(effect);
    ASSERT(s_effectCount);
    effect->~EffectChar();
    PoolFree(&s_effectPool, effect);
    --s_effectCount;
}

void AvCharRecordsFreeAll() {
    // No destructors are called on this path, so a list outside that still links to a record would
    // be left pointing into a released node.
    PoolFreeAll(&s_actionPool);
    PoolFreeAll(&s_effectPool);
    s_actionCount = 0;
    s_effectCount = 0;
}

u32 AvActionCharCount() {
    return s_actionCount;
}

u32 AvEffectCharCount() {
    return s_effectCount;
}
