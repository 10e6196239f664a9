// The skill bar over the real character client, as the loopback game server
// (tools/login/game_server.py --script) decodes what it sends: drops that
// move, swap and place, and the skill keys in a map of instance type 1.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliSkill.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace GmSkBarLoopbackTest {
namespace {

u32 g_instance = 0;

class SkBarLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        skkit::Install();
        bar = *GmSkBarDefaultNeighbours();
        bar.instanceType = [] { return g_instance; };
        bar.prefFlag = bar.prefValue = [](u32) { return 0u; };  // no preferences store here
        GmSkBarSetNeighbours(&bar);
    }
    void TearDown() override {
        GmSkBarSetNeighbours(nullptr);
        skkit::Remove();
        // The character client's scope unregistered the text slot's destroy
        // function on its way out; the frames' context still holds one.
        TextRegisterSlot();
        CtlTest::TearDown();
    }
    static void Drop(FrHandle slot, u32 skill, u32 from) {
        const GmSkDragPayload p{skill, chclirequestkit::kOwn, from};
        FrDragMsg d{0, 0, GM_SKBAR_DRAG_KIND, &p, 0, 0, 0};
        FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP, FrParam(&d), 0);
    }
    GmSkBarNeighbours bar{};
};

TEST_F(SkBarLoopback, DropsAndKeysReachTheServer) {
    const auto dir = peer::FreshDir("tl_gmskbar_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    chclirequestkit::Scope scope;
    ASSERT_NE(scope.own, nullptr);
    scope.Restore();
    const u32 skills[8] = {201, 0, 203, 0, 101, 0, 0, 0};  // 101 is of type 14
    const u32 copies[8] = {};
    SkillBarSet(chclirequestkit::kOwn, 8, skills, copies, 1);
    SkillAvailableAdd(205, 1);

    // The deck builder's bar in a town: moves, swaps and a skill from a list.
    g_instance = 0;
    chclikit::InstanceType() = 0;
    const FrHandle parent = Parent();
    const FrHandle edit = Control(parent, GmSkBarProc, 0x4500, 0, "bar", {100, 100, 500, 150});
    FrFrameSend(edit, GM_SKBAR_MSG_AGENT, chclirequestkit::kOwn, 0);
    Drop(FrFrameGetChild(edit, 1), 201, 0);
    Drop(FrFrameGetChild(edit, 4), 203, 2);
    Drop(FrFrameGetChild(edit, 6), 205, GM_SKBAR_FROM_LIST);
    FrFrameDestroy(parent);
    scope.Restore();  // an explorable map

    // Keys 1-8 in an explorable map use the own bar through the game view.
    static GmViewKeyNeighbours keys = *GmViewKeyDefaultNeighbours();
    keys.developerFlag = [] { return 0u; };
    keys.freeCamera = [] { return 0u; };
    keys.walkKeyDown = [](u32) { return 0u; };
    keys.walkStepNow = [] {};
    GmViewKeySetNeighbours(&keys);
    for (u32 code = 164; code <= 171; ++code)
        GmViewHotkeyDown(0, code, 0);
    GmViewKeySetNeighbours(nullptr);

    const std::string own = std::to_string(chclirequestkit::kOwn);
    const std::vector<std::string> want = {
        "SkillBarMove agent=" + own + " skill=201 copy=0 slot=1",
        "SkillBarSwap agent=" + own + " skill_1=203 copy_1=0 skill_2=101 copy_2=0",
        "SkillBarPlace agent=" + own + " slot=6 skill=205 copy=0",
        // The client applies the requests at once: the keys find the bar
        // {0, 201, 101, 0, 203, 0, 205, 0}.
        "UseSkill skill=201 copy=0 target=0 flag=0",
        "UseSkillType14 skill=101 copy=0 target=0 flag=0",
        "UseSkill skill=203 copy=0 target=0 flag=0",
        "UseSkill skill=205 copy=0 target=0 flag=0",
    };
    std::vector<std::string> got;
    for (const std::string& line : run.ReceivedAfterLeaving())
        if (line.rfind("SkillBar", 0) == 0 || line.rfind("UseSkill", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, want) << run.Transcript();
}

}  // namespace
}  // namespace GmSkBarLoopbackTest
