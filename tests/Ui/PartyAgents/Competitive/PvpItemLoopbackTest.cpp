// The PvP item window on the real item client against the loopback game
// server: the window's request (136) is answered with a template (350),
// which fills the pages, and Create puts the chosen record on the wire (137)
// as the server decodes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Client/CliModule.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Text/ConstItem.h"
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PvpItemLoopbackTest {

namespace fs = std::filesystem;

// Two swords of the swords' page; the compiled demo table lists none.
const u32 kMods[] = {CONST_PVP_MODS_END};
const ConstItemPvpRecord kItems[] = {
    {0, 0, 0, 0, 11, 0, 0, 0, kMods}, {1, 0, 5, 0, 11, 0, 1, 0, kMods}, {1, 0, 5, 0, 11, 0, 1, 0, kMods}};

u32 IconProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return FrMsgDefault(msg, w, l);
}

class PvpLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        // The item client lives in the test's context beside the texts.
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
        CtlTest::SetUp();
        static PvpNeighbours n;
        n = *PvpDefaultNeighbours();
        n.pvpCharacter = [] { return 1u; };
        n.ownAgent = [] { return 10u; };
        n.inventoryOf = [](u32 agent) { return agent == 10 ? 1u : 0u; };
        n.equipped = [](u32, u32) { return 0u; };
        n.item = [](u32 i) -> const ConstItemPvpRecord* { return i < std::size(kItems) ? &kItems[i] : nullptr; };
        n.typeSlot = [](u32 type) { return type == 5 ? 0u : 9u; };
        n.unlocksLoaded = [] { return 1u; };
        n.unlocked = [](u32) { return 1u; };
        n.ownProfession = [](u32) { return 1u; };
        n.attributeLevel = [](u32, u32) { return 0u; };
        n.itemTexts = [](u32, const TextWord** a, const TextWord** b) {
            *a = TextEncodeId(ctltest::kApple);
            *b = nullptr;
        };
        n.upgradeTexts = n.itemTexts;
        n.slotItemTexts = n.itemTexts;
        n.upgradeSlotText = [](u32, u32) { return TextId(ctltest::kSave); };
        n.playSound = [](u32) {};
        n.itemImageProc = IconProc;
        PvpSetNeighbours(&n);
        parent = Parent();
    }
    void TearDown() override {
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        PvpSetNeighbours(nullptr);
        CtlTest::TearDown();
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    FrHandle parent = 0;
};

// The template names sword 2 for slot 0; the swords' page takes it, and
// Create with the toggle unchecked sends it to the inventory.
TEST_F(PvpLoopback, TemplateArrivesAndCreateSendsTheChoice) {
    const u32 sword = 2;
    const fs::path dir = peer::FreshDir("tl_pvp_item_");
    // The window's request is the first message the server decodes.
    std::ofstream(dir / "script.json") << std::string(R"({"send": [["InvCreate", {"inventory": 1, "secondary": 0}]],
 "after": [[1, [["InvEquipDescription", {"inventory": 1, "entries": [{"slot": 0, "item_word": )") +
                                          std::to_string(sword) + R"(, "count": 0,
   "value_1": 0, "value_2": 0, "value_3": 0, "colour": 0}]}]]]]})";
    gamerun::GameRun run(dir, {ItCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([] { return ItCliInventoryFind(1) != nullptr; })) << run.Transcript();
    const FrHandle window = FrFrameCreate(parent, 0, 55, PvpItemCreateProc, 0, nullptr);
    FrFrameSetRect(window, {0, 0}, {900, 700});
    ASSERT_TRUE(run.PumpUntil([] { return ItCliHasEquipDescription(1) != 0; })) << run.Transcript();
    Deliver();
    Paint();
    const FrHandle pages = FrFrameGetChild(window, PVP_PAGES_CHILD);
    FrFrameSend(pages, CTL_PAGE_MSG_SELECT, 0, 0);
    FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, 0, 0);
    Paint();
    FrHandle page = 0;
    FrFrameSend(pages, CTL_PAGE_MSG_GET_PAGE, 0, FrParam(&page));
    PvpSelection s{};
    FrFrameSend(page, PVP_PAGE_MSG_SELECTION, FrParam(&s), 0);
    ASSERT_EQ(s.item, sword) << "the template's item on the swords' page";
    const FrHandle create = FrFrameGetChild(window, PVP_CREATE);
    ASSERT_TRUE(FrFrameIsShown(create));
    FrFrameSend(FrFrameGetChild(window, PVP_TOGGLE), CTL_BTN_MSG_SET_CHECKED, 0, 0);
    FrFrameSend(create, CTL_BTN_MSG_CLICK, 0, 0);
    const std::vector<std::string> got = run.ReceivedAfterLeaving();
    ASSERT_GE(got.size(), 2u) << run.Transcript();
    EXPECT_EQ(got[got.size() - 2], "EquipDescriptionRequest inventory=1");
    EXPECT_EQ(got.back().rfind("PvpItemCreate inventory=1 pvp_item=" + std::to_string(s.item) + " ", 0), 0u)
        << got.back();
    EXPECT_NE(got.back().find("b=9 c=255"), std::string::npos) << got.back();
    FrFrameDestroy(window);
    ItCliReset();
}

}  // namespace PvpItemLoopbackTest
