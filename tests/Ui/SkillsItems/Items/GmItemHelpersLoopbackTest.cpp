// The item helpers' moves and equips through the real item and character
// clients, as the loopback game server (tools/login/game_server.py --script)
// decodes what they send.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "Text/TextCoded.h"
#include "Text/TextContext.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace {

// Weapon 10 equipped; stack 14 (10 of them) in the bag of bag item 13 at
// index 0; bag item 15 provides the empty bag at index 1; storage bag 3 at
// index 8.
std::string ItemHelpersScript() {
    // The stack needs a name to carry a quantity.
    TextWord words[5];
    // TextWriteValue returns how many words it wrote, and just those go into the JSON string.
    const u32 n = TextWriteValue(300, words);
    std::string name = "\"";
    for (u32 i = 0; i < n; ++i) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(words[i]));
        name += esc;
    }
    name += "\"";
    return R"({"send": [
 ["ItemBase", {"item": 10, "model_file": 900, "type": 2, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
               "colour_byte": 5, "item_flags": 0, "base_value": 0}],
 ["ItemBase", {"item": 13, "model_file": 900, "type": 3, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
               "colour_byte": 5, "item_flags": 0, "base_value": 0}],
 ["ItemBaseNames", {"item": 14, "model_file": 900, "type": 20, "type_byte_2": 0, "base_word": 0,
                    "colour_plus_one": 0, "colour_byte": 5, "item_flags": 0, "base_value": 0, "name_key": 0,
                    "quantity": 10, "name_data": )" + name + R"(, "modifiers": []}],
 ["ItemBase", {"item": 15, "model_file": 900, "type": 3, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
               "colour_byte": 5, "item_flags": 0, "base_value": 0}],
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 2, "index": 0, "bag": 1, "slot_count": 9, "container": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 0, "bag": 2, "slot_count": 4, "container": 13}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 1, "bag": 4, "slot_count": 4, "container": 15}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 4, "index": 8, "bag": 3, "slot_count": 4, "container": 0}],
 ["InvPutItem", {"inventory": 1, "item": 10, "bag": 1, "slot": 0}],
 ["InvPutItem", {"inventory": 1, "item": 14, "bag": 2, "slot": 1}]
]})";
}

constexpr u32 kOwnAgent = 11;

// The scripted server first fills the item client with items and bags, then the helpers send their
// requests, and the lines the server decoded are compared as one list, so both the fields and the
// order of sending count.
TEST(ItemHelpersLoopback, MovesAndEquipsReachTheServer) {
    AgWorldRegisterSlot();
    TextRegisterSlot();
    ItCliRegisterSlot();
    // The context found here is put back at the end, so the tests that follow keep their own.
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    // Declared outside the block because it is compared after the run has ended. The block makes
    // sure the run is destroyed before the property context its clients live in.
    std::vector<std::string> got;
    {
        const auto dir = peer::FreshDir("tl_itemhelpers_");
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the run is made.
        std::ofstream(dir / "script.json") << ItemHelpersScript();
        gamerun::GameRun run(dir, {CharMsgRegister, ItCliMsgRegister});
        run.Connect();
        // Being connected does not mean that the script's messages have been handled. The helpers
        // choose their request by the quantity, so the test waits until the stack of 10 is known.
        ASSERT_TRUE(run.PumpUntil([] { return ItCliHasInventory() && ItCliItemExists(14) &&
                                              ItCliGetItemQuantity(14) == 10; }))
            << run.Transcript();

        // Held items carry the item client's own held bit; that says nothing
        // of protection, so neither asks a confirmation nor shows mark B.
        for (u32 item : {10u, 14u}) {
            EXPECT_NE(ItCliGetItemFlags(item), 0u) << item;
            EXPECT_EQ(GmItemProtection(item), 0u) << item;
            EXPECT_EQ(InvBagDefaults().itemProtected(item), 0u) << item;
        }

        // The own agent comes from the mission client, which this test has not.
        static GmItemHelperOps ops;
        // The defaults lead to the real clients; only the player's agent and the sounds are
        // replaced.
        ops = GmItemHelpersDefaults();
        ops.playerAgent = [] { return kOwnAgent; };
        ops.playSound = [](u32) {};
        GmItemHelpersInstall(&ops);
        // The helpers take a bag index and the server gets a bag id: index 8 is sent as bag 3. All
        // 10 of the stack go as a plain move, while the 3 of the next call go as a move with a
        // quantity.
        EXPECT_EQ(GmItemHelpersMove(14, 10, 8, 0), 0u);
        EXPECT_EQ(GmItemHelpersMove(14, 3, 8, 1), 0u);
        // A bag item has a request of its own, which carries the place plus one: place 2 arrives
        // as value_plus_one=3.
        EXPECT_EQ(GmItemHelpersMove(15, 1, 8, 2), 0u);
        // The bag of item 13 holds stack 14, so the move answers 1 and the expected list has no
        // line for it.
        EXPECT_EQ(GmItemHelpersMove(13, 1, 8, 3), 1u) << "a bag in use holding an item stays";
        GmItemHelpersEquip(14, kOwnAgent);
        // Weapon 10 is worn in slot 0, so its move goes out as an unequip with the slot, bag 2
        // (index 0) and place 3.
        EXPECT_EQ(GmItemHelpersMove(10, 1, 0, 3), 0u);
        GmItemHelpersInstall(nullptr);
        // rfind with position 0 tests for a prefix. Lines of other kinds, such as those of
        // connecting and leaving, are dropped.
        for (const std::string& line : run.ReceivedAfterLeaving())
            if (line.rfind("Item", 0) == 0 || line.rfind("BagItem", 0) == 0 || line.rfind("UseItem", 0) == 0)
                got.push_back(line);
    }
    PropSetContext(previous);
    PropContextDestroy(context);
    // Null functions take the three registrations out again, so contexts made by later tests do
    // not call these clients.
    for (u32 slot : {AG_PROP_SLOT, PROP_SLOT_TEXT, u32(CLI_SLOT_ITEM)}) {
        PropRegisterCreate(slot, nullptr);
        PropRegisterDestroy(slot, nullptr);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "ItemMove item=14 bag=3 slot=0",
                       "ItemMoveQuantity item=14 quantity=3 bag=3 slot=1",
                       "BagItemTarget bag_item=15 bag=3 value_plus_one=3",
                       "UseItem item=14",
                       "ItemRequest value_1=0 value_2=2 value_3=3",
                   }));
}

}  // namespace
