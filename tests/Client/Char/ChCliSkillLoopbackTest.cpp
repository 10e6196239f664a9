// Skill and effect messages from the loopback game server (tools/login/
// game_server.py --script) through the character message set into the
// tables, and the skill-bar requests as the server decodes them.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Net/Login/Gc.h"
#include "tests/Client/Char/ChCliSkillKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliSkillLoopbackTest {

using chcliskillkit::Events;
using chcliskillkit::Scope;
using Lines = std::vector<std::string>;

// Fields go by position: 215 carries the new skill first; 233 the total
// seconds, then the remaining ones as float bits; 63 the target, then the
// agent maintaining the effect.
constexpr const char* kScript = R"({"send": [
  ["SkillBarSet", {"agent": 11, "skills": [5, 9, 5, 40], "copies": [0, 0, 1, 1], "flag": 1}],
  ["SkillRechargeResume", {"agent": 11, "skill": 9, "copy": 0, "remaining": 20, "total": 1075838976}],
  ["BuffSourceAdd", {"agent": 9, "target": 11, "skill": 100, "value": 1, "effect_id": 30}],
  ["BuffTargetAddTimed", {"agent": 11, "skill": 201, "value": 6, "effect_id": 40, "duration": 1069547520}],
  ["SkillAvailableAdd", {"skill": 40, "copies": 2}],
  ["SkillAvailableReplace", {"old_skill": 43, "new_skill": 40, "copy": 1}],
  ["SkillPendingAdd", {"agent": 11, "skill": 5, "copy": 0}],
  ["SkillBarSetSlotFlags", {"agent": 11, "flags": 5}]
]})";

TEST(ChCliSkillLoopback, ServerMessagesReachTheTablesAndRequestsGoOut) {
    const std::filesystem::path dir = peer::FreshDir("tl_chcli_skill_");
    std::ofstream(dir / "script.json") << kScript;
    Scope s(false);
    s.SetOwnAgent(11);
    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    const u32 sent = TimeGetMs();
    ASSERT_TRUE(run->PumpUntil([&] { return !Events().empty() && Events().back() == "ev 1000005a 11 2 1"; }))
        << run->Transcript();

    const SkillBar* bar = SkillBarFind(11);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->slots[3].skill, 43u) << "40 copy 1 gave way to 43";
    const u32 left = SkillBarGetRechargeRemaining(11, 1);
    EXPECT_GT(left, 1000u);
    EXPECT_LE(left, 2500u + (TimeGetMs() - sent));
    EXPECT_EQ(bar->pending.Count(), 0u) << "229 for the own agent is not counted";
    ASSERT_NE(BuffStateFind(11), nullptr);
    EXPECT_EQ(BuffStateFind(11)->sources.Count(), 1u);
    EXPECT_EQ(BuffStateFind(11)->sources[0].target, 9u);
    EXPECT_EQ(BuffStateFind(11)->targets[0].duration, 1.5f);
    const Lines recharge = {"ev 1000005d 11 9 0 40200000 41a00000"};
    EXPECT_EQ(Lines(Events().begin() + 1, Events().begin() + 2), recharge);

    // Requests. Outside instance type 0 the bar changes need the permission
    // bit of the presentation flags.
    const u32 skills[4] = {7, 9, 7, 7};
    SkillBarRequestSetSlot(11, 3, 33, 0);
    SkillBarRequestSet(11, 4, skills);
    const u32 copies[4] = {0, 0, 1, 2};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(bar->slots[i].copy, copies[i]) << i;
    SkillBarRequestMove(11, 0, 1);  // both filled: 97
    SkillBarRequestMove(11, 2, 5);  // into an empty slot: 98
    SkillBarRequestMove(11, 6, 3);  // from the other side: 98
    SkillBarRequestMove(11, 4, 7);  // both empty: nothing
    SkillBarRequestHeroUse(11, 0, 12);
    SkillBarRequestSetSlot(12, 0, 5, 0);  // no bar
    chclikit::InstanceType() = 1;
    SkillBarRequestHeroUse(11, 0, 12);
    SkillBarRequestHeroCancel(11, 1);
    SkillBarRequestSetSlot(11, 7, 5, 0);
    SkillBarRequestSet(11, 1, skills);
    ChCliContextGet()->presentationFlags = 2;
    SkillBarRequestSetSlot(11, 7, 5, 0);
    EXPECT_EQ(bar->slots[6].skill, 7u);
    EXPECT_EQ(bar->slots[6].copy, 2u);

    const Lines expected = {
        "SkillBarPlace agent=11 slot=3 skill=33 copy=0",
        "SkillBarAssign agent=11 skills=[7,9,7,7]",
        "SkillBarSwap agent=11 skill_1=7 copy_1=0 skill_2=9 copy_2=0",
        "SkillBarMove agent=11 skill=7 copy=1 slot=5",
        "SkillBarMove agent=11 skill=7 copy=2 slot=6",
        "HeroSkillUse agent=11 skill=9 copy=0 target=12",
        "HeroSkillCancel agent=11 skill=7 copy=0",
        "SkillBarPlace agent=11 slot=7 skill=5 copy=0",
    };
    Lines received;
    for (const std::string& line : run->ReceivedAfterLeaving()) {
        if (line.rfind("SkillBar", 0) == 0 || line.rfind("HeroSkill", 0) == 0)
            received.push_back(line);
    }
    EXPECT_EQ(received, expected) << run->Transcript();

    // With the connection gone nothing is sent and the bar stays.
    run.reset();
    ASSERT_EQ(GcGameConn(), nullptr);
    SkillBarRequestSetSlot(11, 0, 5, 0);
    SkillBarRequestMove(11, 0, 1);
    SkillBarRequestHeroUse(11, 0, 12);
    EXPECT_EQ(bar->slots[0].skill, 9u);
}

}  // namespace ChCliSkillLoopbackTest
