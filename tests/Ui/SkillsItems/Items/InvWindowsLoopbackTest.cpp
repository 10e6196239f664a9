// The storage, salvage, upgrade and dye windows over the real item client
// and the loopback game server (tools/login/game_server.py --script): what
// each answer of the player puts on the wire, as the server decodes it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/CliModule.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmDye.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Items/ItemArtKit.h"

namespace InvWindowsLoopbackTest {
namespace {

using namespace itemskit;

constexpr u32 kSword = 50, kRune = 51, kGem = 52, kKit = 60, kRed = 70, kBlue = 71;

// Two stores stand behind these tests: the real item client, which holds the created items, and
// the art kit's fake, which answers what the windows ask for their pictures and titles. An id has
// to be in both, since the fake fails the test for an item it does not know.
class WindowsLoopback : public ItemArtTest {
protected:
    void SetUp() override {
        ItemArtTest::SetUp();
        for (const u32 id : {kSword, kRune, kGem, kKit, kRed, kBlue}) {
            ItCliItemCreate(id);
            const TextWord* n = TextEncodeId(900);
            const std::vector<TextWord> words(n, n + TextCodedLen(n) + 1);
            ItCliItemSetNameData(id, 0, 1, words.data(), 0, nullptr);
            // Quantity 1, in the kit's inventory, picture file 5000, no flags, name text 900, no
            // description. File 5000 is also the one file the archive is told to hold below.
            Fake().items[id] = {1, kInventory, 5000, 0, 900, false};
        }
        Fake().held = {5000};
        // The dyes' colours and the sword's slot, which the client-made
        // items lack.
        static GmDyeOps dye = [] {
            // Starting from the defaults keeps the real implementation of each operation not
            // replaced here, so applying the dyes still goes out to the server. The table is
            // static because its address is installed and has to outlive SetUp.
            GmDyeOps o = GmDyeDefaults();
            o.itemType = [](u32 item) { return item == kSword ? 2u : 10u; };
            // Red and blue get different non-zero colours, 2 and 3; other items answer 0.
            o.itemColours = [](u32 item) { return item == kRed ? 2u : item == kBlue ? 3u : 0u; };
            o.typeSlot = [](u32) { return 9u; };
            o.appearance = [] { return 0u; };
            o.characterFlags = [] { return 0u; };
            o.equipped = [](u32) { return 0u; };
            o.playSound = [](u32) {};
            return o;
        }();
        GmDyeInstall(&dye);
        // The preferences are not loaded here.
        static InvAccountOps account = [] {
            InvAccountOps o = InvAccountDefaults();
            // Reads answer 0 and writes are dropped, so the storage window needs no preference
            // store.
            o.prefValue = [](u32) { return 0u; };
            o.setPrefValue = [](u32, u32) {};
            return o;
        }();
        InvAccountInstall(&account);
    }
    void TearDown() override {
        // The replacements come out before the base destroys m_parent, so a window still open
        // there is destroyed without them.
        InvAccountInstall(nullptr);
        GmDyeInstall(nullptr);
        ItemArtTest::TearDown();
    }
    static void Press(FrHandle w, u32 id) { FrFrameSend(FrFrameGetChild(w, id), CTL_BTN_MSG_CLICK, 0, 0); }
};

// Each block below adds its messages to one session: one from the storage, three from the salvage,
// two from the upgrade and one from the dyes. The seven expected lines follow that order, so
// moving a block means moving its lines.
TEST_F(WindowsLoopback, AnswersReachTheServer) {
    const auto dir = peer::FreshDir("tl_invwindows_");
    // An item from the server tells that the connection stands.
    std::ofstream(dir / "script.json") << R"({"send": [
 ["ItemBase", {"item": 99, "model_file": 900, "type": 2, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
               "colour_byte": 5, "item_flags": 0, "base_value": 0}]
]})";
    gamerun::GameRun run(dir, {ItCliMsgRegister});
    run.Connect();
    // Item 99 exists only in the script, so its appearance shows that a server message went
    // through the registered handlers. Nothing is pressed before that.
    ASSERT_TRUE(run.PumpUntil([] { return ItCliItemExists(99) != 0; })) << run.Transcript();

    // One coin into the storage.
    Money(1, 0);
    const InvAccountParam account{0, 0, 0};
    const FrHandle storage = Control(m_parent, InvAccountProc, 0, FrParam(&account), "storage", {0, 0, 400, 500});
    // With 1 carried and 0 stored, the deposit reports the balances after the move: character 0,
    // storage 1.
    Press(storage, INV_ACCOUNT_DEPOSIT);
    FrFrameDestroy(storage);

    // Salvage: the second upgrade; a cancel; the materials alone.
    InvSalvageRecord record{kSword, {kRune, kGem, 0}, kKit, 2, 1};
    FrHandle salvage = Control(m_parent, InvSalvageProc, 0, FrParam(&record), "salvage", {0, 0, 400, 500});
    // The selection counts from zero: 1 picks kGem, the second upgrade, and reaches the server as
    // ItemByte value=1.
    FrFrameSend(FrFrameGetChild(salvage, INV_SALVAGE_OPTIONS), CTL_FRAMELIST_MSG_SELECT, 1, 0);
    Press(salvage, INV_SALVAGE_OK);
    salvage = Control(m_parent, InvSalvageProc, 0, FrParam(&record), "salvage", {0, 0, 400, 500});
    // Closing the window without an answer is sent too, as ItemSignalA.
    FrFrameClose(salvage);
    // With no upgrade left in the record, OK needs no selection and sends ItemSignalC.
    record.upgrades[0] = record.upgrades[1] = 0;
    salvage = Control(m_parent, InvSalvageProc, 0, FrParam(&record), "salvage", {0, 0, 400, 500});
    Press(salvage, INV_SALVAGE_OK);

    // The upgrade applied, then one declined by its close box.
    const InvUpgradeRecord upgrade{kSword, 1, kRune, kGem};
    FrHandle up = Control(m_parent, InvUpgradeProc, 0, FrParam(&upgrade), "upgrade", {0, 0, 400, 500});
    Press(up, INV_UPGRADE_APPLY);
    up = Control(m_parent, InvUpgradeProc, 0, FrParam(&upgrade), "upgrade", {0, 0, 400, 500});
    FrFrameClose(up);

    // Two dyes on the sword.
    const GmDyeParam param{kRed, kSword};
    const FrHandle dye = Control(m_parent, GmDyeProc, 0, FrParam(&param), "dye", {0, 0, 400, 600});
    u32 blue = kBlue;
    i32 accepted = 0;
    FrDragMsg d{0, 0, GM_DYE_DRAG_ITEM, &blue, intptr_t(&accepted), 0, 0};
    // The drop goes straight to the third dye slot, leaving a gap after the red dye the window was
    // opened with. The message still lists just the two dyes, [70,71].
    FrMsgSendTop(FrHandleToRecord(FrFrameGetChild(dye, GM_DYE_SLOT_FIRST + 2)), FR_MSG_DROP, FrParam(&d), 0);
    Press(dye, GM_DYE_APPLY);
    EXPECT_FALSE(FrFrameIsValid(dye));

    const std::vector<std::string> got = run.ReceivedAfterLeaving();
    // The whole list is compared, so an extra, missing or reordered message fails as well as a
    // wrong value.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "GoldBalances character_gold=0 storage_gold=1",
                       "ItemByte value=1",
                       "ItemSignalA",
                       "ItemSignalC",
                       "ItemSignalE",
                       "ItemSignalD",
                       "ItemOnItems item=50 targets=[70,71]",
                   }))
        << run.Transcript();
}

}  // namespace
}  // namespace InvWindowsLoopbackTest
