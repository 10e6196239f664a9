/*
 * Checks two pieces of graphics support by their visible results. The device test sets a debug
 * mode, clears and presents, then compares the words that reached the recording back end. The
 * constant test works on one shared table in which ids follow the order of registration, so its
 * steps build on each other and cannot be reordered.
 */
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrDebug.h"
#include "Engine/Graphics/GrMatConst.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

struct ModeCase {
    u32 mode;
    u32 hud;
    bool view;
    u32 clearFlags, clearColor;  // what a depth-only clear of colour 0x1234 sends
};

TEST_F(GrTest, DebugModes) {
    HGrDevice d = Create();
    const ModeCase cases[] = {
        {1, 1, false, 2, 0x1234}, {0, 0, false, 2, 0x1234}, {2, 0, true, 3, 0x80},
        {3, 0, true, 3, 0x80},    {4, 0, true, 2, 0x1234},  {5, 0, true, 2, 0x1234},
    };
    for (const ModeCase& c : cases) {
        // Sends what is still queued before the record is emptied, so the lists read below hold
        // this mode's commands alone.
        GrDeviceFlush(d);
        GrRec().Clear();
        GrDeviceSetDebugMode(d, c.mode);
        EXPECT_EQ(GrDeviceGetDebugMode(d), c.mode);
        EXPECT_EQ(GrDeviceHasDebugView(Index(d)) != 0, c.view);
        u32 color = 0x1234;
        GrDeviceClear(d, 2, &color);
        GrDevicePresent(d);
        auto hud = GrRec().Opcode(GR_DDI_PERF_HUD);
        ASSERT_EQ(hud.size(), 1u);
        EXPECT_EQ(hud[0].buffer, 1u);
        EXPECT_EQ(hud[0].words[0], c.hud) << c.mode;
        auto clear = GrRec().Opcode(GR_DDI_CLEAR);
        ASSERT_EQ(clear.size(), 1u);
        // Modes 2 and 3 turn flags 2 and colour 0x1234 into flags 3 and colour 0x80. Modes 4 and 5
        // also have a debug view but leave the clear as it was.
        EXPECT_EQ(clear[0].words, (std::vector<u32>{c.clearFlags, c.clearColor})) << c.mode;
    }
    EXPECT_DEATH(GrDeviceSetDebugMode(d, 6), "");
}

std::vector<std::u16string> g_logged;

void Listen(u32, const char16_t* text) {
    g_logged.emplace_back(text);
}

TEST(GrMatConst, RegistrationAndConflicts) {
    GrMatConstTestReset();
    g_logged.clear();
    LogAddListener(&Listen);
    EXPECT_EQ(GrMatConstRegister1("skyHazeScale"), 0u);
    EXPECT_EQ(GrMatConstRegister1("skyHazeScale"), 0u);
    EXPECT_TRUE(g_logged.empty());
    EXPECT_EQ(GrMatConstRegister("waterAbsorption", 4), 1u);
    EXPECT_EQ(GrMatConstRegister("WaterAbsorption", 4), 2u);  // names are case-sensitive
    // A conflict logs a line, keeps the id and leaves the smaller count: 4 then 2 gives 2, and
    // asking for 4 again logs once more but stays at 2.
    EXPECT_EQ(GrMatConstRegister("waterAbsorption", 2), 1u);
    EXPECT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(GrMatConstGetRegisters(1), 2u);
    EXPECT_EQ(GrMatConstRegister("waterAbsorption", 4), 1u);
    EXPECT_EQ(g_logged.size(), 2u);
    EXPECT_EQ(GrMatConstGetRegisters(1), 2u);
    LogRemoveListener(&Listen);
    ASSERT_FALSE(g_logged.empty());
    EXPECT_NE(g_logged[0].find(u"Constant waterAbsorption already specified as 4 registers not 2."),
              std::u16string::npos);
    EXPECT_STREQ(GrMatConstGetName(2), "WaterAbsorption");
    EXPECT_STREQ(GrMatConstGetName(77), "");
    // Enough names to grow the table; every id still resolves both ways.
    for (u32 i = 0; i < 300; ++i)
        EXPECT_EQ(GrMatConstRegister1(("c" + std::to_string(i)).c_str()), 3 + i);
    // Ids 0 to 2 are taken above, so c0 has id 3 and c299 has 302.
    for (u32 i = 0; i < 300; ++i)
        EXPECT_EQ(GrMatConstGetName(3 + i), "c" + std::to_string(i));
    // The back ends reach the same table through the callbacks.
    auto reg = GrDdiCallback<GrCbMatConstRegister>(GrDdiGetCallbacks(), GR_CB_MAT_CONST_REGISTER);
    auto name = GrDdiCallback<GrCbMatConstGetName>(GrDdiGetCallbacks(), GR_CB_MAT_CONST_GET_NAME);
    EXPECT_EQ(reg("skyHazeScale", 1), 0u);
    EXPECT_STREQ(name(0), "skyHazeScale");
    GrMatConstTestReset();
}

}  // namespace
