#pragma once
// The shadow mode of the agent shadows.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgentPos.h"

u32 AvShadowGetMode();
void AvShadowSetMode(u32 mode);

// The render step's shadow hooks; shadows are drawn by their own component.
void AvShadowRenderPass(const float eye[3], TArray<HandleRecord*>* models, float time);
void AvShadowAssignForAgent(AgentId agent);
void AvShadowApplyPending();
