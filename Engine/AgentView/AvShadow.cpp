#include "Engine/AgentView/AvShadow.h"

namespace {
u32 s_mode = 0;
}

u32 AvShadowGetMode() {
    return s_mode;
}

void AvShadowSetMode(u32 mode) {
    s_mode = mode;
}

void AvShadowRenderPass(const float*, TArray<HandleRecord*>*, float) {}

void AvShadowAssignForAgent(AgentId) {}

void AvShadowApplyPending() {}
