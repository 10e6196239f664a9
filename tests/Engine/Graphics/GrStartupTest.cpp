/*
 * Puts the callback table, device hooks and font converters back to their unstarted state, runs
 * GrStartup twice, and compares table snapshots taken before, between and after the calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrStartup.h"

namespace {

// Copies the entries out, so a snapshot keeps its values when GrStartup later changes the table.
std::vector<GrDdiProc> Slots() {
    const GrDdiCallbacks* t = GrDdiGetCallbacks();
    return std::vector<GrDdiProc>(std::begin(t->slot), std::end(t->slot));
}

}  // namespace

// The table, hooks and converters as the program has them before start-up,
// whatever earlier tests started.
TEST(GrStartup, FillsTheEngineSlotsAndHooksOnceAndAgainChangesNothing) {
    GrDdiTestResetCallbacks();
    std::memset(GrDeviceGetHooks(), 0, sizeof(GrDeviceHooks));
    FntConvTestReset();
    const std::vector<GrDdiProc> before = Slots();
    // Null here means the converter found after GrStartup was registered by that call.
    EXPECT_EQ(FntConvFind(2, 0), nullptr);
    GrStartup();
    const std::vector<GrDdiProc> after = Slots();
    // Compared with the reset entry rather than null, so a slot that already held a default must
    // still change.
    for (u32 slot : {0u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 19u, 26u, 30u, 31u, 32u, 33u, 34u,
                     35u, 36u, 37u, 38u, 39u, 40u, 41u, 42u, 43u})
        EXPECT_NE(after[slot], before[slot]) << "slot " << slot;
    EXPECT_EQ(after[GR_CB_GET_SETTING], before[GR_CB_GET_SETTING]);
    EXPECT_NE(FntConvFind(2, 0), nullptr);
    const GrDeviceHooks* hooks = GrDeviceGetHooks();
    EXPECT_TRUE(hooks->lightSlotClear && hooks->lightFrameCount && hooks->textureEndFrame &&
                hooks->cubeFilePass && hooks->fontColorCacheAge && hooks->fontColorCacheFree &&
                hooks->transReset && hooks->materialLoadPending && hooks->modelReleaseFrame &&
                hooks->fontFrameCheck);
    GrStartup();
    EXPECT_EQ(Slots(), after);
}
