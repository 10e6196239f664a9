#pragma once
// Combat music: once a second the threat of nearby foes is weighed against
// the strength of the player's side, and the music switches between its
// normal and combat states through sound variables.
#include "Base/rtl/Types.h"

struct AvMusicState {
    u32 combat;
    float sinceChange;
    float tally;
    float ratio;
    u32 markedFoe;
};

// Reset the state and register / unregister the sound callback.
void AvMusicInitialize();
void AvMusicShutdown();
void AvMusicStep(float seconds);
void AvMusicResetTimer();
const AvMusicState& AvMusicGetState();
// What the sound callback does.
void AvMusicCallback(uintptr_t userData);

// The threat and strength of the current views, as the step weighs them.
struct AvMusicWeights {
    u32 strength;
    u32 threat;
    u32 markedFoe;
};
AvMusicWeights AvMusicWeigh();
