// The program's preferences reach the frames: the loaded key bindings go to
// the key table (with broadcast 57), and the store's change events are
// broadcast to subscribed frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Program/ClientProgram.h"
#include "Text/ConstChar.h"
#include "tests/Base/os/FileFake.h"

namespace {

std::vector<u32> g_seen;
u32 Proc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_KEY_BINDINGS)
        g_seen.push_back(msg->id);
    if (msg->id == PR_EVENT_PLACEMENT)
        g_seen.push_back(1000 + reinterpret_cast<const PrPlacementEvent*>(w)->index);
    return FrFrameDefProc(msg, w, l);
}

TEST(ProgramPrefs, BindingsAndEventsReachTheFrames) {
    FakeFileLayer files;
    FileSetLayer(&files);
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
    ArchiveSetDefault(archive);
    ClientProgramModules();
    FrFrameRecord* root = FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
    FrHandle f = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
    FrFrameSubscribe(f, FR_MSG_KEY_BINDINGS);
    FrFrameSubscribe(f, PR_EVENT_PLACEMENT);
    PrLoad();
    ASSERT_FALSE(g_seen.empty());
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), FR_MSG_KEY_BINDINGS), g_seen.end());
    u32 keys[FR_KEY_COUNT];
    FrKeyGetBindings(FR_KEY_COUNT, keys);
    const u32* defaults = ConstKeyDefaultBindings();
    EXPECT_EQ(std::vector<u32>(keys, keys + FR_KEY_COUNT),
              std::vector<u32>(defaults, defaults + FR_KEY_COUNT));
    // Loading stores the default placements, each broadcast with its index.
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), 1000u), g_seen.end());
    FrFrameRecordDestroy(root);
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    HandleCloseSafe(archive);
    FileSetLayer(nullptr);
}

}  // namespace
