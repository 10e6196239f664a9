/*
 * Turns the fog and haze commands into values kept on the device record, with the divisions by the
 * range done here, and adds both handlers to the shared frame handlers' table.
 */
#include "Engine/Dx9/Dx9Frame.h"

namespace {

u32 CmdFog(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdFog cmd = DxReadCmd<GrDdiCmdFog>(h);
    ASSERT_MSG(dev, "fog without a device record");
    // An end of 0, or one before the start, turns fog off; the other fog fields then keep their
    // last values.
    dev->fogOn = cmd.end != 0.0f && cmd.end >= cmd.start;
    if (dev->fogOn) {
        dev->fogArgb = cmd.color;
        dev->fogStart = cmd.start;
        dev->fogEnd = cmd.end;
        dev->fogInvRange = 1.0f / (cmd.end - cmd.start);
        dev->fogEndRatio = cmd.end / (cmd.end - cmd.start);
        dev->fogColor[0] = float(cmd.color >> 16 & 0xFF) / 255.0f;
        dev->fogColor[1] = float(cmd.color >> 8 & 0xFF) / 255.0f;
        dev->fogColor[2] = float(cmd.color & 0xFF) / 255.0f;
        dev->fogColor[3] = 1.0f;
    }
    return DDI_OK;
}

u32 CmdHaze(Dx9Device* dev, const GrDdiHeader* h) {
    const GrDdiCmdHaze cmd = DxReadCmd<GrDdiCmdHaze>(h);
    ASSERT_MSG(dev, "haze without a device record");
    // With this flag the haze fields stay untouched and the command still succeeds.
    if (dev->adapter.compatFlags & DX_COMPAT_NO_HAZE)
        return DDI_OK;
    dev->hazeOn = cmd.start < cmd.end;
    if (dev->hazeOn) {
        const float range = cmd.end - cmd.start;
        dev->hazeStart = cmd.start;
        // Haze from 100 to 300 has range 200: 0.0025 here, then 0.005, and an end ratio of 1.5.
        dev->hazeHalfInvRange = 1.0f / (2.0f * range);
        dev->hazeInvRange = 1.0f / range;
        dev->hazeEndRatio = cmd.end / range;
    }
    return DDI_OK;
}

}  // namespace

void Dx9FrameFillHandlers(DxState<Dx9Traits>& s) {
    DxFrameFillHandlers<Dx9Traits>(s);
    s.handlers[GR_DDI_FOG] = &CmdFog;
    s.handlers[GR_DDI_HAZE] = &CmdHaze;
}
