#pragma once
// Mixing for outputs without a mixer thread: a periodic multimedia timer
// reads the output's play position and fills every block of the ring that
// playback has passed, through the output's own lock and unlock. The state
// is the first of the output's own fields, so the tick finds it from the
// output state alone.
#include <cstdint>

#include "Sound/Engine/src/SndLibCpuMeter.h"
#include "Sound/Engine/src/SndLibResult.h"

struct SndLibCriticalSection;
struct SndLibOutputState;

struct SndLibTimerMix {
    float periodMs;
    uint32_t timer;  // 0 when stopped
    bool running;
    bool classSet;  // the tick thread asked for "Pro Audio"
    SndLibCriticalSection* lock;  // held for the whole of each tick
    int32_t block;  // the next ring block to mix
    SndLibCpuMeter meter;
};

// 10 ms from blocks of 20 ms up, else a third of a block, at least 1.
float SndLibTimerMixPeriod(uint32_t blockLength, int32_t rate);

// 60 when the timer cannot be made; the lock's or the system's error.
SndLibResult SndLibTimerMixStart(SndLibOutputState* state);
// A tick in progress finishes before the lock goes. Always 0.
SndLibResult SndLibTimerMixStop(SndLibOutputState* state);
// One mixing pass; the tick runs it under the lock.
SndLibResult SndLibTimerMixPass(SndLibOutputState* state);

// The "Pro Audio" class for the calling thread, through the platform's
// library ("avrt.dll"); whether it worked does not matter to the caller.
void SndLibRequestProAudio();
