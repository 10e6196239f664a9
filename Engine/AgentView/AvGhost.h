#pragma once
// Free-standing effect models in the world: spell effects, markers, beams
// between agents, ripples around swimmers. A ghost plays one sequence,
// may follow, face or reach agents, and ends by itself after its duration,
// giving its model the time it asks to finish. Objects are recycled: a
// released ghost is reused only after the next render.
#include "Engine/AgentView/AvSeam.h"
#include "Engine/AgentView/AvTrigger.h"

enum : u32 {  // ghost flags
    AV_GHOST_HALF_HEIGHT = 0x1,
    AV_GHOST_NO_WAIT = 0x2,
    AV_GHOST_BUILD_10 = 0x4,
    AV_GHOST_WATER = 0x8,
    AV_GHOST_ENDING = 0x10,
    AV_GHOST_BEAM = 0x20,
    AV_GHOST_MOVED = 0x40,
    AV_GHOST_FOLLOW = 0x80,
    AV_GHOST_FACE = 0x100,
};

struct AvGhost;
using AvGhostCallback = void (*)(AvGhost* ghost);

struct AvGhost {
    AgentId agent;
    u32 attachKey;
    AvGhostCallback onEnd;
    float direction[2];
    u32 flags;
    HModel model;
    AgentId target;
    float position[3];
    TList<IAgentView::CTrigger> triggers;  // through ownerLink
    ListLink link;
    u32 index;     // in the table of every ghost object
    void* context;  // the owner's, for the end callback
};

AvGhost* AvGhostCreate(HModel model, u32 key, float duration, const float position[3], u32 flags);
// Null while the file is loading (unless AV_GHOST_NO_WAIT) or unusable.
AvGhost* AvGhostCreateFromFile(const char16_t* file, u32 key, float duration,
                               const float position[3], u32 flags);
AvGhost* AvGhostCreateAtAgent(HModel model, u32 key, float duration, AgentId agent, u32 flags);
void AvGhostBindAgent(AvGhost* ghost, AgentId agent);
void AvGhostFaceTarget(AvGhost* ghost, AgentId agent);
void AvGhostBeamTo(AvGhost* ghost, AgentId agent);
void AvGhostSetDirection(AvGhost* ghost, float dx, float dy);
void AvGhostSetScale(AvGhost* ghost, float scale);
void AvGhostSetTeamColor(AvGhost* ghost, u32 team);  // 1..7
void AvGhostPlaySequence(AvGhost* ghost, u32 key);
// Plays `key` on the ghost's model after `delay` seconds.
void AvGhostQueueSequence(AvGhost* ghost, float delay, u32 key);
void AvGhostEnd(AvGhost* ghost, float delay);
AvGhost* AvGhostFind(AgentId agent);
void AvGhostRelease(AvGhost* ghost);
u32 AvGhostRender(TArray<HGrModel>* list, float seconds);
void AvGhostShutdown();

// A ghost of an archive model on the ground at a point, behind a handle:
// `onEnd` runs when it ends by itself, and the handle is then closed for
// the owner; closing it first takes the ghost away. Null when the model
// cannot be made.
HandleRecord* AvGhostPlace(u32 modelFileId, const AgentPos& at, float lifetime, AvGhostEndFn onEnd,
                           void* context);

struct AvGhostCounts {
    u32 active, retired, spare, registry;
};
AvGhostCounts AvGhostGetCounts();
