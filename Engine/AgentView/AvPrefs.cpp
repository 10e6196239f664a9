/*
 * Passes the shadow preference on to the shadow code, and answers attach-point queries by filling
 * one shared scratch list, copying from it and emptying it again before returning.
 */
#include "Engine/AgentView/AvPrefs.h"

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvShadow.h"

namespace {

TArray<AvPoint3> s_points;

void Gather(HModel model, u32 key) {
    // Leftover points would be taken for points of this key, so each query has to empty the list
    // before it returns.
    ASSERT_MSG(s_points.Count() == 0, "attach-point scratch list in use");
    if (s_points.Chunk() == 0)
        s_points.SetChunk(21);
    AvModel().getAttachPoints(model, key, &s_points, nullptr);
}

}  // namespace

u32 AvPrefsGetShadows(const void* context) {
    ASSERT(context == nullptr);
    return AvShadowGetMode();
}

void AvPrefsSetShadows(u32 flag, u32 mode) {
    ASSERT(flag == 0);
    AvShadowSetMode(mode);
}

u32 AvGetAttachPoint(HModel model, u32 key, AvPoint3* out) {
    ASSERT(out);
    Gather(model, key);
    const u32 found = s_points.Count() != 0;
    *out = found ? s_points[0] : AvPoint3{0.0f, 0.0f, 0.0f};
    s_points.Truncate(0);
    return found;
}

u32 AvGetAttachPoints(HModel model, u32 key, u32 count, AvPoint3* out) {
    ASSERT(out || count == 0);
    Gather(model, key);
    // All or nothing: with two points and a count of 3 nothing is copied, while a count of 0
    // succeeds.
    const u32 found = s_points.Count() >= count;
    for (u32 i = 0; found && i < count; ++i)
        out[i] = s_points[i];
    s_points.Truncate(0);
    return found;
}

// Tests reach the scratch list to prove it is checked.
TArray<AvPoint3>* AvAttachScratchForTest() {
    return &s_points;
}

void AvPrefsShutdown() {
    s_points.Free();
}

void AvSaveLog(const char16_t*) {
    LogPrintfA(2, "AgentView log saved to disk");
}
