/*
 * Builds the object behind a debug mode, queues the HUD switch as a command record, and rewrites a
 * clear's flags and color when the view asks for it.
 */
#include "Engine/Graphics/GrDebug.h"

#include "Engine/Graphics/GrDev.h"

namespace {

void SetHud(u32 on) {
    i32 index = GrDeviceGetDefaultIndex();
    ASSERT(index > 0);
    auto* cmd = static_cast<GrDdiCmdWord*>(GrDeviceAllocCommand(u32(index), 1, sizeof(GrDdiCmdWord)));
    cmd->h.opcode = GR_DDI_PERF_HUD;
    cmd->value = on;
}

}  // namespace

GrDebugView* GrDebugViewCreate(u32 mode) {
    ASSERT(mode < GR_DEBUG_MODES);
    SetHud(mode == 1);
    if (mode < 2)
        return nullptr;
    auto* view = new GrDebugView;
    view->clearOverride = mode == 2 || mode == 3;
    // This reference belongs to the caller, who drops it with Release.
    view->AddRef();
    return view;
}

void GrDebugClearHook(const GrDebugView* view, u32* flags, u32* color) {
    if (!view->clearOverride)
        return;
    *flags |= 1;
    *color = 0x00000080;
}
