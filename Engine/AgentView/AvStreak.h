#pragma once
// Fading ribbons left behind by moving models: weapon swings and flying
// projectiles. A streak samples the two attach points of its model under
// one key every frame, adds segments bent along a cubic through the last
// three edges, fades each segment and recycles faded ones.
#include "Engine/AgentView/AvSeam.h"

using HStreak = HandleRecord*;

constexpr u32 AV_STREAK_KEY = 0x5D820664u;
constexpr u32 AV_STREAK_NO_HANDLE = 0x1;  // the list alone owns the streak

#pragma pack(push, 1)
struct AvStreakVertex {
    float x, y, z;
    u8 colour[4];  // alpha in the fourth
    float u, v;
};
#pragma pack(pop)
static_assert(sizeof(AvStreakVertex) == 24);

// Null without a model, for a duration not above 0, or when the model lacks
// the two points. Kinds above 11 and durations of 60 s or more are fatal.
HStreak AvStreakCreate(u32 kind, HModel model, float duration, u32 flags);
u32 AvStreakRender(TArray<HGrModel>* list, float seconds);
void AvStreakShutdown();

// For tests: the listed streaks and what they hold.
u32 AvStreakCount();
struct AvStreakState {
    u32 slots;
    u32 made;
    i32 last;
    const AvStreakVertex* vertices;  // slots x 6
};
AvStreakState AvStreakGetState(u32 index);  // in list order
u32 AvStreakLiveObjects();
