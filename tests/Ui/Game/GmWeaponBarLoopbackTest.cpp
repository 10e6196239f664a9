// The weapon bar over the real character and item clients, as the loopback
// game server (tools/login/game_server.py --script) decodes what it sends:
// the weapon-set keys ask for a switch and the server's answer moves the
// active slot.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextContext.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace GmWeaponBarLoopbackTest {
namespace {

class WeaponBarLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
        CtlTest::SetUp();
        hud = *GmSkHudDefaultNeighbours();
        hud.prefFlag = [](u32 index) { return index >= 13 && index <= 16 ? 1u : 0u; };  // no preferences store here
        GmSkHudSetNeighbours(&hud);
        keys = *GmViewKeyDefaultNeighbours();
        keys.developerFlag = [] { return 0u; };
        keys.freeCamera = [] { return 0u; };
        keys.walkKeyDown = [](u32) { return 0u; };
        keys.walkStepNow = [] {};
        GmViewKeySetNeighbours(&keys);
    }
    void TearDown() override {
        GmViewKeySetNeighbours(nullptr);
        GmSkHudSetNeighbours(nullptr);
        // The clients' scopes unregistered the text slot's destroy function
        // on their way out; the frames' context still holds one.
        TextRegisterSlot();
        CtlTest::TearDown();
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    static bool Active(FrHandle bar, u32 set) {
        u32 current = 9;
        i32 pending = 9;
        GmWeaponSlotState s{};
        return GmWeaponBarStateOf(bar, &current, &pending) && current == set && pending == -1 &&
               GmWeaponSlotStateOf(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + set), &s) && s.active;
    }
    GmSkHudNeighbours hud{};
    GmViewKeyNeighbours keys{};
};

TEST_F(WeaponBarLoopback, KeysSwitchThroughTheServer) {
    const auto dir = peer::FreshDir("tl_gmweaponbar_");
    // The server confirms each switch once it has decoded the request.
    std::ofstream(dir / "script.json") << R"({"send": [["InvCreate", {"inventory": 1, "secondary": 0}]],
 "after": [[1, [["InvActiveSet", {"inventory": 1, "set": 2}]]],
           [2, [["InvActiveSet", {"inventory": 1, "set": 1}]]]]})";
    gamerun::GameRun run(dir, {CharMsgRegister, ItCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([] { return ItCliGetContext() && ItCliHasInventory(); })) << run.Transcript();

    // The game view forwards keys 129-132 to its child 112.
    const FrHandle view = Parent();
    const FrHandle bar = FrFrameCreate(view, 0, GM_VIEW_WEAPON_BAR, GmWeaponBarProc, 0, u"WeaponBar");
    FrFrameSetRect(bar, {100, 100}, {208, 52});
    ASSERT_TRUE(Active(bar, 0));
    GmViewHotkeyDown(view, 131, 0);  // set 2
    GmViewHotkeyDown(view, 132, 0);  // pending: nothing
    ASSERT_TRUE(run.PumpUntil([&] { return Active(bar, 2); })) << run.Transcript();
    GmViewHotkeyDown(view, 129 + 2, 0);  // the current set: nothing to ask
    GmViewHotkeyDown(view, 130, 0);      // set 1
    ASSERT_TRUE(run.PumpUntil([&] { return Active(bar, 1); })) << run.Transcript();
    EXPECT_FALSE(Active(bar, 2));
    FrFrameDestroy(view);

    std::vector<std::string> got;
    for (const std::string& line : run.ReceivedAfterLeaving())
        if (line.rfind("WeaponSet", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"WeaponSetChoose weapon_set=2", "WeaponSetChoose weapon_set=1"}))
        << run.Transcript();
}

}  // namespace
}  // namespace GmWeaponBarLoopbackTest
