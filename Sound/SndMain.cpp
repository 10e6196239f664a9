// Front-end module state.
#include "Sound/SndMain.h"

namespace {
u32 s_stepMs = 0;
}  // namespace

u32 SndGetStepMs() {
    return s_stepMs;
}

void SndSetStepMs(u32 ms) {
    s_stepMs = ms;
}
