// The equipment pane over the real item and character clients and the
// loopback game server (tools/login/game_server.py --script): an item
// dropped on a place becomes the equip request, which the game view hands
// to the item helpers, and the server decodes the character message 52.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlShared.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/InvEquipment.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Items/TradeKit.h"

namespace InvEquipmentLoopbackTest {
namespace {

using namespace tradekit;

// The agent id used on both sides of the faked tables: the pane and the item helpers are told this
// is the player, and the item record lookup answers for no other agent.
constexpr u32 kOwn = 11;

// Swallows the class messages below FR_MSG_CLASS_FIRST + 14 and the query, register and unregister
// messages, so the doll's preview does no work of its own. Everything else still goes through
// CtlPassOn.
u32 QuietPreview(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id < FR_MSG_CLASS_FIRST + 14 && (msg->id >= FR_MSG_CLASS_FIRST || msg->id == FR_MSG_CLASS_QUERY ||
                                              msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER))
        return 0;
    return CtlPassOn(msg, wparam, lparam);
}

class EquipLoopback : public TradeTest {
protected:
    void SetUp() override {
        TradeTest::SetUp();
        // Static, so the address given to the install call stays valid after SetUp returns. The
        // defaults are copied first and just the entries that need a known player are replaced.
        static const InvEquipmentOps pane = [] {
            InvEquipmentOps o = InvEquipmentDefaults();
            o.ownAgent = [] { return kOwn; };
            // Without an inventory in the item client, or for another agent, the answer is 0
            // rather than a stale id.
            o.itemRecord = [](u32 agent) { return agent == kOwn && ItCliHasInventory() ? ItCliGetInventoryId() : 0u; };
            o.isHero = [](u32) { return 0u; };
            return o;
        }();
        static const GmAgentDollOps doll = [] {
            GmAgentDollOps o = GmAgentDollDefaults();
            o.previewProc = QuietPreview;
            return o;
        }();
        static const GmItemHelperOps helpers = [] {
            GmItemHelperOps o = GmItemHelpersDefaults();
            o.playerAgent = [] { return kOwn; };
            o.playSound = [](u32) {};
            return o;
        }();
        InvEquipmentInstall(&pane);
        GmAgentDollInstall(&doll);
        GmItemHelpersInstall(&helpers);
        // What the game view does with the equip request.
        OnMessage(7, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            // Returning nullopt leaves a message to its usual handling. The null test matters
            // because the payload is read as two words right after it.
            if (m->id != INV_EQUIP_EVENT_EQUIP || !w)
                return std::nullopt;
            // The first word is the item and the second the agent who equips it.
            const auto* p = reinterpret_cast<const u32*>(w);
            GmEquipItem(p[0], p[1]);
            return 0;
        });
        FrFrameSubscribe(Make(m_parent, 7), INV_EQUIP_EVENT_EQUIP);
    }
    void TearDown() override {
        InvEquipmentInstall(nullptr);
        GmAgentDollInstall(nullptr);
        GmItemHelpersInstall(nullptr);
        TradeTest::TearDown();
    }
};

TEST_F(EquipLoopback, ADropOnAPlaceReachesTheServerAsAnEquipRequest) {
    const auto dir = peer::FreshDir("tl_equipmentpane_");
    std::ofstream(dir / "script.json") << R"({"send": []})";
    gamerun::GameRun run(dir, {CharMsgRegister, ItCliMsgRegister});
    run.Connect();
    onNotify = nullptr;
    const FrHandle pane = Control(m_parent, InvEquipmentProc, 0, 0, "pane", {100, 100, 311, 418});
    FrFrameSend(pane, INV_EQUIP_MSG_AGENT, kOwn, 0);
    ASSERT_EQ(InvEquipmentAgent(pane), kOwn);
    // The sword goes to place 0 and the helm to place 4. Raising the slot's own drop notification
    // skips the mouse but runs the pane's real handling, down to the network.
    for (const auto& [place, item] : {std::pair{0u, kSword}, std::pair{4u, kHelm}})
        FrFrameNotifyParent(FrFrameGetChild(pane, INV_EQUIP_PLACE_FIRST + place), INV_SLOT_CLASS_DROP, item, 0);
    std::vector<std::string> got;
    // The server's transcript holds other messages too, so lines are picked by their prefix.
    for (const std::string& line : run.ReceivedAfterLeaving())
        if (line.rfind("UseItem", 0) == 0)
            got.push_back(line);
    // One request per drop, in the order of the drops. The transcript is printed on a mismatch,
    // since the lines alone don't show what else arrived.
    EXPECT_EQ(got, (std::vector<std::string>{"UseItem item=10", "UseItem item=15"})) << run.Transcript();
}

}  // namespace
}  // namespace InvEquipmentLoopbackTest
