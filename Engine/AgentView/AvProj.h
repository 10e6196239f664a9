#pragma once
// Projectiles: models flying on a ballistic arc from a start point to a
// target point in a given time, raised over the ground between them.
#include "Base/rtl/List.h"
#include "Engine/AgentView/AvSeam.h"

constexpr u32 AV_PROJ_BACKWARDS = 0x1;  // the model faces back along its path
constexpr u32 AV_STREAK_KINDS = 12;

struct AvProjectile {
    HModel model;
    float start[3];
    float target[3];
    float time;
    float velocity[2];
    float vertical;  // initial vertical velocity
    u32 flags;
    float elapsed;
    float halfAccel;  // z grows downward
    u32 streak;       // 0: none
    ListLink link;
};

// Null (and nothing left behind) when the projectile cannot fly.
AvProjectile* AvProjLaunch(const char16_t* file, const float start[3], const float target[3],
                           float time, u32 flags);
void AvProjSetStreak(AvProjectile* projectile, u32 kind);  // kind < 12
// Advances and draws every projectile; arrivals play their impact sound.
void AvProjRender(TArray<HGrModel>* list, float seconds);
// Closes the models of the flying ones and frees every record.
void AvProjShutdown();
u32 AvProjActiveCount();
u32 AvProjRecordCount();  // flying and kept for reuse
