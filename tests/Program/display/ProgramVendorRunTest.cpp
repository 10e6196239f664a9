// A merchant in the running program on the demo map: a talk opens its
// window; what is bought on it lands in the bag and is sold back on its sell
// page, driven with the X tools against the loopback servers, whose map
// script answers as the merchant would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramVendorRunTest {

using namespace gamewindow;

// An item record of the map's script: a plain item of the value.
std::string Item(u32 id, u32 type, u32 value, const std::string& name) {
    return R"(["ItemBaseNames", {"item": )" + std::to_string(id) + R"(, "model_file": 900, "type": )" +
           std::to_string(type) + R"(, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0, "colour_byte": 0,
   "item_flags": 0, "base_value": )" +
           std::to_string(value) + R"(, "name_key": 0, "quantity": 1, "name_data": "\u0114\u0107)" + name +
           R"(\u0001", "modifiers": []}])";
}

// The character carries 1000 gold and an empty backpack as his first bag. A
// merchant (agent 2) offers a sword (value 50) and a shield at factor 1.5
// and buys as well: the window opens with a buy and a sell page. A purchase
// (78 of kind 1) puts a sword of his own (9) in the backpack's first place
// and takes 150 gold; a sale (78 of kind 11) takes the item and pays.
std::string MerchantScript() {
    return R"({"loaded": [)" + Item(7, 0, 50, "Short Sword") + ",\n" + Item(8, 0, 10, "Oak Shield") + ",\n" +
           Item(100, 3, 0, "Backpack") + R"(,
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 0, "bag": 2, "slot_count": 10, "container": 100}],
 ["InvGoldAdd", {"inventory": 1, "delta": 1000}],
 ["Speaker", {"agent": 2}],
 ["ListAAppend", {"values": [7, 8]}],
 ["SpeakerListA", {"kind": 1, "value": 1069547520}],
 ["SpeakerEvent", {"kind": 11, "value": 0}]
], "answers": {
 "Trade kind=1": [)" +
           Item(9, 0, 50, "Short Sword") + R"(,
  ["InvPutItem", {"inventory": 1, "item": 9, "bag": 2, "slot": 0}],
  ["InvGoldSub", {"inventory": 1, "amount": 150}]],
 "Trade kind=11": [
  ["InvTakeItem", {"inventory": 1, "item": 9}],
  ["InvGoldAdd", {"inventory": 1, "delta": 50}]]
}})";
}

// The window over the scene above the skill bar; the character's gold under
// the list, at one place on both pages; the sell page's tab beside the buy
// page's; the sword's row, the first of the backpack's on the sell page.
const std::string kVendor = "600x420+0+240";
const std::string kGold = "120x30+180+662";
constexpr int kSellTabX = 102, kSellTabY = 219, kRowX = 150, kRowY = 360;

// Whether the crop is mostly a gold coin's yellow.
bool Coin(const fs::path& picture, const std::string& crop) {
    const std::string out = display_tools::Run(
        {"convert", picture.string() + "[" + crop + "]", "-resize", "1x1!", "-format",
         "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"});
    int r = 0, g = 0, b = 0;
    return std::sscanf(out.c_str(), "%d %d %d", &r, &g, &b) == 3 && r > 180 && g > 140 && b < 110;
}

// Whether the sell page's list shows a price on its first row and none on a
// second one (rows are 46 apart; the list's top moves with the demo texts).
bool OneRowPriced(const fs::path& page) {
    const auto at = [&](int y) { return Coin(page, "12x12+278+" + std::to_string(y)); };
    for (int y = 300; y <= 352; y += 2)
        if (at(y))
            return !at(y + 40) && !at(y + 46) && !at(y + 52);
    return false;
}

TEST(ProgramVendorRun, WhatIsBoughtIsSoldBackOnTheSellPage) {
    const fs::path dir = peer::FreshDir("tl_vendorrun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << MerchantScript();
    bool steps[5] = {};
    const char* names[] = {"Buy sends 78 of kind 1", "the gold display follows the purchase",
                           "the sell page shows the bought sword", "Sell sends 78 of kind 11 for it",
                           "the gold display follows the sale"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Settle(m.id, m.scratch, kVendor);
        const fs::path offer = Grab(m.id, m.scratch / "offer.png");
        ClickAt(m.id, 345, 723);  // Buy, over the chat's edge
        steps[0] = FileHas(m.transcript, "recv Trade kind=1 gold_given=150");
        steps[1] = steps[0] && WaitChanged(m.id, m.scratch, offer, kGold, 20);
        Settle(m.id, m.scratch, kVendor);
        const fs::path bought = Grab(m.id, m.scratch / "bought.png");
        // The backpack was empty before the purchase: a price on its first
        // row is the bought sword's, and no second row is the buy page's.
        ClickAt(m.id, kSellTabX, kSellTabY);
        WaitChanged(m.id, m.scratch, bought, kVendor, 2000);
        Settle(m.id, m.scratch, kVendor);
        const fs::path page = Grab(m.id, m.scratch / "sell_page.png");
        steps[2] = OneRowPriced(page);
        ClickAt(m.id, kRowX, kRowY);
        Settle(m.id, m.scratch, kVendor);
        Grab(m.id, m.scratch / "sword_chosen.png");
        ClickAt(m.id, 345, 723);  // Sell, where Buy was
        steps[3] = FileHas(m.transcript, "recv Trade kind=11 gold_given=0 items_given=[9] gold_received=50");
        steps[4] = steps[3] && WaitChanged(m.id, m.scratch, page, kGold, 20);
        Settle(m.id, m.scratch, kVendor);
        Grab(m.id, m.scratch / "sold.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

// A merchant (NPC record 2 on agent 5, of the non-combatant side, just north
// of the player) answers a talk (61) by naming itself (197) and offering the
// sword and the shield to buy and a sell page; the character carries 1000
// gold. A purchase takes 150 gold.
std::string TalkScript() {
    return R"({"loaded": [)" + Item(7, 0, 50, "Short Sword") + ",\n" + Item(8, 0, 10, "Oak Shield") + R"(,
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvGoldAdd", {"inventory": 1, "delta": 1000}],
 ["NpcRecord", {"npc": 2, "value_1": 0, "value_2": 0, "value_3": 0, "appearance": 0, "value_4": 0,
                "profession": 1, "level": 5, "name": "\u0114\u0107Tam\u0001"}],
 ["AgentCreate", {"agent": 5, "param": 536870914, "kind": 1, "flags": 0, "position": [0.0, -420.0], "plane": 0,
                  "facing": [0.0, -1.0], "mode": 0, "speed": 288.0, "fraction": 1.0, "radius": 1101004800,
                  "create_word": 1852796515, "spacing": 1092616192, "move_end": 0, "turn_end": 0, "base_time": 1000,
                  "detours": 0, "velocity": [0.0, 0.0], "destination": [0.0, 0.0], "destination_plane": 0,
                  "target": 0, "leg_end": [0.0, 0.0], "leg_end_plane": 0}]
], "answers": {
 "CoreAction61": [
  ["Speaker", {"agent": 5}],
  ["ListAAppend", {"values": [7, 8]}],
  ["SpeakerListA", {"kind": 1, "value": 1069547520}],
  ["SpeakerEvent", {"kind": 11, "value": 0}]],
 "Trade kind=1": [["InvGoldSub", {"inventory": 1, "amount": 150}]]
}})";
}

// Where the buy page's first price coin begins: the window has no backdrop
// in the demo data, so it is found by its coins (in the band of the price
// column); false while none shows. The offer that comes with the map puts
// it at (267, 347).
bool FirstCoin(const fs::path& picture, int* x, int* y) {
    const std::string box = display_tools::Run(
        {"convert", picture.string() + "[80x200+230+260]", "+repage", "-fx", "(r>0.7&&g>0.55&&b<0.43)?1:0",
         "-format", "%[fx:int(mean*w*h)] %@", "info:"});
    int pixels = 0, w = 0, h = 0, bx = 0, by = 0;
    if (std::sscanf(box.c_str(), "%d %dx%d+%d+%d", &pixels, &w, &h, &bx, &by) != 5 || pixels < 150)
        return false;
    *x = 230 + bx, *y = 260 + by;
    return true;
}

// "v" selects the nearest ally (the merchant), Space talks to it (61); the
// server's answer opens the window with the merchant's goods priced; its
// Buy sends 78 and the gold display follows the server's answer.
TEST(ProgramVendorRun, ATalkOpensTheMerchantsWindow) {
    const fs::path dir = peer::FreshDir("tl_vendortalk_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << TalkScript();
    bool steps[4] = {};
    const char* names[] = {"talking to the merchant sends 61", "its window opens with the goods priced",
                           "Buy sends 78 of kind 1", "the gold display follows the purchase"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("v");
        Key("space");
        steps[0] = FileHas(m.transcript, "recv CoreAction61 agent=5 ");
        int x = 0, y = 0;
        steps[1] = steps[0] && WaitFor(m.id, m.scratch, [&](const fs::path& grab) { return FirstCoin(grab, &x, &y); });
        if (!steps[1])
            return;
        Settle(m.id, m.scratch, kVendor);
        const fs::path offer = Grab(m.id, m.scratch / "offer.png");
        FirstCoin(offer, &x, &y);
        const int dx = x - 267, dy = y - 347;
        ClickAt(m.id, 345 + dx, 723 + dy);  // Buy
        steps[2] = FileHas(m.transcript, "recv Trade kind=1 gold_given=150");
        steps[3] = steps[2] && WaitChanged(m.id, m.scratch, offer,
                                           "120x30+" + std::to_string(180 + dx) + "+" + std::to_string(662 + dy), 20);
        Grab(m.id, m.scratch / "bought.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramVendorRunTest
