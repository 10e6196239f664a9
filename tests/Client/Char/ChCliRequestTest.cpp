// The request operations without a game connection, their caller bounds and
// the controls of the own character.
#include <gtest/gtest.h>

#include "Client/Char/ChCliSkill.h"
#include "Net/Login/Gc.h"
#include "tests/Client/Char/ChCliRequestKit.h"

namespace ChCliRequestTest {

using chclirequestkit::Own;
using chclirequestkit::Scope;

// Without a connection a sender would end the process: every request must
// stop before it, and change nothing here either.
TEST(ChCliRequest, NothingGoesOutOrChangesWithoutAConnection) {
    ASSERT_EQ(GcGameConn(), nullptr);
    Scope s;
    const u32 skills[2] = {101, 102};
    const u32 copies[2] = {};
    SkillBarSet(chclirequestkit::kOwn, 2, skills, copies, 1);
    for (u32 instance : {0u, 1u}) {
        s.Enter({Own::Alive, instance});
        for (const chclirequestkit::Request& r : chclirequestkit::Requests())
            r.call();
        ChCliUseSkill(chclirequestkit::kOwn, 1, 9, 1);
        ChCliHeroDismiss(5);
        ChCliHeroDress(5, 1);
        ChCliReportPosition();
    }
    EXPECT_EQ(HeroIsDisabled(5), 0u);
    EXPECT_EQ(SkillBarIsSlotPending(chclirequestkit::kOwn, 1), 0u);
    for (const std::string& c : chclikit::Calls())
        EXPECT_NE(c, "event 1000004f 0") << "the character was stopped";
}

TEST(ChCliRequest, ArgumentsOutOfRangeAreTheCallersFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Scope s;
    EXPECT_DEATH(ChCliRequest23(1, 3), "ChCliRequest23");
    EXPECT_DEATH(ChCliRequest28(1, 8), "ChCliRequest28");
    EXPECT_DEATH(ChCliRequest34(0), "ChCliRequest34");
    EXPECT_DEATH(ChCliRequest34(38), "ChCliRequest34");
    EXPECT_DEATH(ChCliRequest35(0), "ChCliRequest35");
    EXPECT_DEATH(ChCliRequest35(39), "ChCliRequest35");
    EXPECT_DEATH(ChCliRequest101(u"x", 6), "ChCliRequest101");
    EXPECT_DEATH(ChCliUseSkill(chclirequestkit::kOwn, 8, 0, 0), "ChCliUseSkill");
    EXPECT_DEATH(ChCliTurnControlled(1.5f), "ChCliTurnControlled");
    EXPECT_DEATH(ChCliTurnControlled(-1.01f), "ChCliTurnControlled");
}

TEST(ChCliRequest, ControlsReachTheCharacterWhileItLives) {
    Scope s;
    ChCliAgent* a = s.own;
    ASSERT_NE(a, nullptr);
    const float east[2] = {1, 0};
    const float north[2] = {0, 1};
    ChCliSetControlledFacing(north);
    EXPECT_EQ(a->facing[1], 1.0f);
    ChCliTurnControlled(-1.0f);
    EXPECT_EQ(a->turnInput, -1.0f);

    s.Enter({Own::Dead, 1});
    ChCliSetControlledFacing(east);
    ChCliTurnControlled(0.5f);
    EXPECT_EQ(a->facing[1], 1.0f) << "a dead character keeps its facing";
    EXPECT_EQ(a->turnInput, -1.0f);
    ChCliSetControlledKeepFacing(1);
    EXPECT_TRUE(a->agentFlags & CH_AGENT_KEEP_FACING) << "keep-facing needs the character only";

    s.Enter({Own::None, 1});
    ChCliSetControlledKeepFacing(0);
    ChCliTurnControlled(0.5f);
    ChCliSetControlledFacing(east);
    EXPECT_TRUE(a->agentFlags & CH_AGENT_KEEP_FACING);
    EXPECT_EQ(a->turnInput, -1.0f);
    s.Restore();
    ChCliSetControlledKeepFacing(0);
    EXPECT_FALSE(a->agentFlags & CH_AGENT_KEEP_FACING);
}

// Until the program installs the real systems: no map, so no point is inside
// it or on its path map; no item is known; the own party is empty.
TEST(ChCliRequest, DefaultSeamsWithoutMapItemsOrParty) {
    chclikit::Scope s;
    const ChCliSeamOps& d = ChCliSeamDefaults();
    MapRect r{};
    u32 quantity = 7;
    EXPECT_EQ(d.mapBounds(&r), 0u);
    EXPECT_EQ(d.isPathable({0, 0, 0, nullptr}), 0u);
    EXPECT_EQ(d.itemQuantity(5, &quantity), 0u);
    EXPECT_EQ(quantity, 7u);
    EXPECT_EQ(d.inOwnParty(1, 3), 0u);
}

}  // namespace ChCliRequestTest
