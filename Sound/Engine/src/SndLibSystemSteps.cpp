// Steps of init and close that belong to later parts of the engine: each
// fills its own when it arrives.
#include "Sound/Engine/src/SndLibSystem.h"

int32_t g_sndLibSharedThreadShutdowns = 0;

SndLibResult SndLibSystemInitChannels(SndLibSystem*, int32_t) {
    return kSndLibOk;
}

void SndLibSystemStopChannels(SndLibSystem*) {}

void SndLibSystemFreeChannels(SndLibSystem*) {}

SndLibResult SndLibSystemInitReverbs(SndLibSystem*) {
    return kSndLibOk;
}

void SndLibSystemReleaseReverbs(SndLibSystem*) {}

SndLibResult SndLibSystemStartProfiler(SndLibSystem*) {
    return kSndLibOk;
}

SndLibResult SndLibSystemStopProfiler(SndLibSystem*) {
    return kSndLibOk;
}

// The file thread and the non-blocking creation thread stop here.
SndLibResult SndLibSystemShutDownSharedThreads() {
    ++g_sndLibSharedThreadShutdowns;
    return kSndLibOk;
}
