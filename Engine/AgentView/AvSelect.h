#pragma once
// Which agent is the player's target: the explicit selection, the automatic
// target, the agent under the pointer and a remembered selection; target
// cycling in front of the focused character; the ground marker and the
// four flag markers.
#include "Engine/Services/AgentPos.h"
#include "Engine/AgentView/AvSeam.h"

class AvAgent;

constexpr u32 AV_EVENT_TARGET = 0x10000020;
constexpr u32 AV_FILTER_ENEMY = 0x1F808;
constexpr u32 AV_FILTER_NEARBY = 0x301FE80;
constexpr u32 AV_RING_TEXTURE_A = 9089;
constexpr u32 AV_RING_TEXTURE_B = 9091;
constexpr u32 AV_RING_TEXTURE_FLAGS = 32;
constexpr u32 AV_GROUND_MARKER_MODEL = 9097;
constexpr u32 AV_FLAG_MARKERS = 4;
constexpr u32 AV_ALLEGIANCE_HOSTILE = 3;

// Game event AV_EVENT_TARGET.
struct AvTargetEvent {
    u32 target;
    u32 targetChanged;
    u32 autoTarget;
    u32 autoChanged;
    u32 selected;
    u32 selectedChanged;
};
static_assert(sizeof(AvTargetEvent) == 24);

void AvSelectInitialize();
void AvSelectShutdown();

void AvSetTarget(AgentId selected, AgentId automatic);
void AvSelectAgent(AgentId agent);
AgentId AvGetTarget();
AgentId AvGetSelectedAgent();
AgentId AvGetAutoTarget();
AgentId AvGetHoveredAgent();
AgentId AvGetRememberedSelection();
void AvSetHoveredAgent(AgentId agent);
bool AvSetEnemyMode(bool on);
bool AvSetNearbyMode(bool on);
float AvSelectStickiness();

void AvSelectStep(float seconds);
void AvSelectSuspend();
void AvSelectResume();
void AvSelectAgentRemoved(AgentId agent, bool isCharacter);
// Takes a view out of the cycling list before it goes.
void AvSelectCycleRemoved(AvAgent* view);
void AvSelectCharacterCreated(AgentId agent);
void AvSelectRefresh(AgentId agent);

AgentId AvSelectNearest(u32 mask);
AgentId AvSelectNext(u32 mask);
AgentId AvSelectPrevious(u32 mask);

// Style 0..2; null when its texture is missing.
HandleRecord* AvCreateRing(u32 style, float halfSize);

void AvPlaceGroundMarker(const AgentPos& point);
HandleRecord* AvGetGroundMarker();
// index 0..3; 0 when the agent view is inactive or the marker cannot be made.
u32 AvPlaceFlag(u32 index, const AgentPos& point);
void AvRemoveFlag(u32 index);
HandleRecord* AvGetFlag(u32 index);
// Closes every flag marker and frees the array.
void AvFlagsShutdown();
