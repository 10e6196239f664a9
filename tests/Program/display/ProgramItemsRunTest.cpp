// The character sheet, the merchant's window, a player's trade and the
// inventory's bags in the running program, in the demo map on the game
// window, driven with the X tools against the loopback servers; each step
// waits for what it must bring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/Platform/display/DisplayTools.h"
#include "tests/Program/ProgramRunKit.h"

namespace ProgramItemsRunTest {

using namespace programtest;

// Waits until the file holds the text, for up to three minutes.
bool FileHas(const fs::path& file, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (ReadAll(file).find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadAll(file).find(text) != std::string::npos;
}

// The game window once it has its windowed size, activated for the keys.
std::string GameWindow() {
    std::string id;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        id = display_tools::WindowOf("Korvanthel");
        if (!id.empty()) {
            const std::string info = display_tools::Run({"xwininfo", "-id", id});
            if (display_tools::Field(info, "Width") == 1024 && info.find("IsViewable") != std::string::npos)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    display_tools::Run({"xdotool", "windowactivate", "--sync", id});
    return id;
}

fs::path Grab(const std::string& id, const fs::path& file) {
    display_tools::Run({"import", "-window", id, file.string()});
    return file;
}

// Grabs the window until `done` holds for the picture, for up to three
// minutes (a loaded machine draws slowly); whether it came.
bool WaitFor(const std::string& id, const fs::path& scratch, const std::function<bool(const fs::path&)>& done) {
    const fs::path grab = scratch / "wait.png";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    do {
        Grab(id, grab);
        if (fs::exists(grab) && done(grab))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void ClickAt(const std::string& id, int x, int y, int times = 1) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "click", "--repeat", std::to_string(times), "--delay", "80", "1"});
}

void Key(const std::string& key) {
    display_tools::Run({"xdotool", "key", key});
}

// Until the window over the crop differs from `before` in more than
// `pixels` pixels: what the click or key opens has come.
bool WaitChanged(const std::string& id, const fs::path& scratch, const fs::path& before, const std::string& crop,
                 long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) { return DifferingPixels(grab, before, crop) > pixels; });
}

// Until two grabs in a row agree over the crop: the window has settled.
void Settle(const std::string& id, const fs::path& scratch, const std::string& crop) {
    const fs::path last = scratch / "settle.png";
    Grab(id, last);
    WaitFor(id, scratch, [&](const fs::path& grab) {
        const bool still = DifferingPixels(grab, last, crop) == 0;
        fs::copy_file(grab, last, fs::copy_options::overwrite_existing);
        return still;
    });
}

// The demo character on the demo map (81), as scripts/run.sh has him.
constexpr const char* kChars = "--status 0 --travel-ip 127.0.3.209 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                               "00000000000000000000000041010000010000"
                               "00000200000001'";
const std::string kArgs = std::string(kViewPace) +
                          " -windowed -bmp -email=tester@example.com '-password=correct horse' '-character=Aldo Brenn'";

// The scene above the chat and the skill bar.
const std::string kScene = "1024x640+0+0";

// Plays the demo character into the demo map with the map's script, waits
// until the view holds still and hands `steps` the window, the scratch
// folder, the still picture, the transcript and the program's pid.
using Steps = std::function<void(const std::string&, const fs::path&, const fs::path&, const fs::path&, pid_t)>;
std::string InTheMap(const fs::path& scratch, const std::string& mapScript, bool* entered, const Steps& steps) {
    std::string game;
    auto look = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        const fs::path script = dir / "map.json";
        std::ofstream(script) << mapScript;
        const GameServer server(dir, "127.0.3.209",
                                "--wait 900 --map 81:d3000:0,-600 --instance-type 0 --manifest '" +
                                    Demo().mapFiles + "' --agents --map-script '" + script.string() + "'");
        const fs::path transcript = server.dir / "transcript";
        const std::string id = GameWindow();
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (ReadAll(transcript).find("frame rate") == std::string::npos && std::chrono::steady_clock::now() < end) {
            ClickAt(id, 913, 710);  // Play, once the selection takes clicks
            for (int i = 0; i < 40 && ReadAll(transcript).find("frame rate") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *entered = FileHas(transcript, "recv MapLoaded");
        if (*entered) {
            // The view is up once its scene covers the loading backdrop (a
            // grab taken now may show it already); then it holds still.
            WaitFor(id, scratch, SceneShows);
            const fs::path base = scratch / "base.png";
            Grab(id, base);
            WaitFor(id, scratch, [&](const fs::path& grab) {
                const bool still = DifferingPixels(grab, base, kScene) == 0;
                fs::copy_file(grab, base, fs::copy_options::overwrite_existing);
                return still;
            });
            steps(id, scratch, base, transcript, pid);
        }
        game = server.Transcript();
        Key("alt+F4");
    };
    ProgramRun run(kChars, nullptr, PASSWORD, "character list (1)", kArgs, true, look, false, true);
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    return game;
}

// A press, a drag in steps and a release with the first button.
void Drag(const std::string& id, int x0, int y0, int x1, int y1) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x0), std::to_string(y0)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "mousedown", "1"});
    for (int i = 1; i <= 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x0 + (x1 - x0) * i / 8),
                            std::to_string(y0 + (y1 - y0) * i / 8)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "mouseup", "1"});
}

// Print, then the shot against the stored picture over the crop.
void ShotMatches(pid_t pid, const char* golden, const std::string& crop, long pixels) {
    Key("Print");
    fs::path shot;
    if (WaitForShot(pid, "kv001.bmp", &shot))
        ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / golden, pixels, {crop});
    else
        ADD_FAILURE() << "no shot";
}

// The character sheet on its key: "h" opens it on the faction page at the
// bottom left, a second "h" closes it again.
const std::string kSheet = "420x330+0+438";
const std::string kSheetInScene = "420x202+0+438";

TEST(ProgramItemsRun, TheCharacterSheetOpensOnItsKey) {
    const fs::path scratch = peer::FreshDir("tl_sheet_");
    bool entered = false, opened = false, closed = false;
    const std::string game = InTheMap(scratch, R"({"loaded": []})", &entered,
                                      [&](const std::string& id, const fs::path& dir, const fs::path& base,
                                          const fs::path&, pid_t pid) {
                                          Key("h");
                                          opened = WaitChanged(id, dir, base, kSheet, 2000);
                                          Settle(id, dir, kScene);
                                          Grab(id, dir / "sheet.png");
                                          ShotMatches(pid, "tests/Ui/MapGuildPanels/golden/attributes_run.png",
                                                      kSheet, 420L * 330);
                                          Key("h");
                                          // Gone once most of its place within the scene no longer
                                          // shows the open sheet: what lies behind it (the ground, the
                                          // chat's tabs, the effect icons) fills in on its own time,
                                          // on a slow machine after `base` was taken.
                                          closed = WaitFor(id, dir, [&](const fs::path& grab) {
                                              return DifferingPixels(grab, dir / "sheet.png", kSheetInScene) >
                                                     420L * 202 / 2;
                                          });
                                      });
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "no window on the key\n" << game;
    EXPECT_TRUE(closed) << "the second press left it open\n" << game;
    if (!HasFailure())
        fs::remove_all(scratch);
}

// A merchant (agent 2) offers a sword (value 50) and a shield (value 10) at
// factor 1.5 to a character carrying 1000 gold: the window opens at the
// bottom left on the sword; its Buy buys it (78 for 150 gold) and the
// server's answer takes the gold, which the window shows.
std::string MerchantScript() {
    const auto item = [](u32 id, u32 value, const std::string& name) {
        return R"( ["ItemBaseNames", {"item": )" + std::to_string(id) +
               R"(, "model_file": 900, "type": 0, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
   "colour_byte": 0, "item_flags": 0, "base_value": )" +
               std::to_string(value) + R"(, "name_key": 0, "quantity": 1, "name_data": "\u0114\u0107)" + name +
               R"(\u0001", "modifiers": []}])";
    };
    return R"({"loaded": [)" + item(7, 50, "Short Sword") + "," + item(8, 10, "Oak Shield") + R"(,
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvGoldAdd", {"inventory": 1, "delta": 1000}],
 ["Speaker", {"agent": 2}],
 ["ListAAppend", {"values": [7, 8]}],
 ["SpeakerListA", {"kind": 1, "value": 1069547520}]
], "answers": {"Trade": [["InvGoldSub", {"inventory": 1, "amount": 150}]]}})";
}

// The window over the scene above the skill bar; the sword's row; the
// character's gold under the list.
const std::string kVendor = "600x420+0+240";
const std::string kGold = "120x30+180+662";
const std::string kSwordPrice = "12x12+270+350";

// Whether the crop is mostly a gold coin's yellow.
bool Coin(const fs::path& picture, const std::string& crop) {
    const std::string out = display_tools::Run(
        {"convert", picture.string() + "[" + crop + "]", "-resize", "1x1!", "-format",
         "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"});
    int r = 0, g = 0, b = 0;
    return std::sscanf(out.c_str(), "%d %d %d", &r, &g, &b) == 3 && r > 180 && g > 140 && b < 110;
}

TEST(ProgramItemsRun, AMerchantsGoodsAreBoughtOnItsWindow) {
    const fs::path scratch = peer::FreshDir("tl_vendor_");
    bool entered = false, opened = false, bought = false, paid = false;
    const std::string game = InTheMap(scratch, MerchantScript(), &entered,
                                      [&](const std::string& id, const fs::path& dir, const fs::path&,
                                          const fs::path& transcript, pid_t pid) {
                                          // The offer came with the map: the window is there.
                                          Settle(id, dir, kVendor);
                                          const fs::path shown = Grab(id, dir / "vendor.png");
                                          opened = Coin(shown, kSwordPrice);
                                          ShotMatches(pid, "tests/Ui/StoreVendorTemplates/golden/vendor_buy_run.png",
                                                      kVendor, 600L * 420);
                                          // Buy, over the chat's edge.
                                          ClickAt(id, 345, 723);
                                          bought = FileHas(transcript, "recv Trade kind=1 gold_given=150");
                                          paid = bought && WaitChanged(id, dir, shown, kGold, 20);
                                      });
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << game;
    EXPECT_TRUE(bought) << game;
    EXPECT_TRUE(paid) << "the gold display did not follow\n" << game;
    if (!HasFailure())
        fs::remove_all(scratch);
}

// Another player (player 2 on agent 5, "Mira Tosk") stands by and asks for
// a trade: the client answers, the prompt shows; its View opens the trade.
constexpr const char* kTradeScript = R"({"loaded": [
 ["PlayerRecord", {"player": 2, "agent": 5, "appearance": 0, "secondary": 0, "flags": 0, "value": 0,
                   "name": "Mira Tosk"}],
 ["AgentCreate", {"agent": 5, "param": 805306370, "kind": 1, "flags": 0, "position": [80.0, -600.0], "plane": 0,
                  "facing": [1.0, 0.0], "mode": 0, "speed": 288.0, "fraction": 1.0, "radius": 1101004800,
                  "create_word": 1, "spacing": 1092616192, "move_end": 0, "turn_end": 0, "base_time": 1000,
                  "detours": 0, "velocity": [0.0, 0.0], "destination": [0.0, 0.0], "destination_plane": 0,
                  "target": 0, "leg_end": [0.0, 0.0], "leg_end_plane": 0}],
 ["TradeAsked", {"partner": 2}]
]})";

// Where the prompt's View sits at the bottom right, left of Decline (whose
// hover rim is light too): the label's height in the window follows the
// prompt's own layout, so it is looked for, not assumed.
constexpr int kViewLeft = 820, kViewTop = 660;
const std::string kViewArea = "85x80+820+660";

// The centre of the light text in the crop, if it holds any.
bool LitAt(const fs::path& picture, const std::string& crop, int left, int top, int* x, int* y) {
    const std::string out =
        display_tools::Run({"convert", picture.string() + "[" + crop + "]", "+repage", "-colorspace", "gray",
                            "-threshold", "78%", "-format", "%[fx:int(255*maxima)] %@", "info:"});
    int lit = 0, w = 0, h = 0, bx = 0, by = 0;
    if (std::sscanf(out.c_str(), "%d %dx%d+%d+%d", &lit, &w, &h, &bx, &by) != 5 || lit < 255 || w <= 0 || h <= 0)
        return false;
    *x = left + bx + w / 2;
    *y = top + by + h / 2;
    return true;
}

TEST(ProgramItemsRun, APlayersTradeIsViewedFromItsPrompt) {
    const fs::path scratch = peer::FreshDir("tl_trade_");
    bool entered = false, prompted = false, answered = false, viewed = false;
    const std::string game = InTheMap(scratch, kTradeScript, &entered,
                                      [&](const std::string& id, const fs::path& dir, const fs::path&,
                                          const fs::path& transcript, pid_t) {
                                          answered = FileHas(transcript, "recv TradeAnswer partner=2");
                                          Settle(id, dir, kScene);
                                          const fs::path prompt = Grab(id, dir / "prompt.png");
                                          int x = 0, y = 0;
                                          prompted = LitAt(prompt, kViewArea, kViewLeft, kViewTop, &x, &y);
                                          if (prompted)
                                              ClickAt(id, x, y);  // View
                                          viewed = WaitChanged(id, dir, prompt, kScene, 5000);
                                          Grab(id, dir / "trade.png");
                                      });
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(prompted) << "no View label on the prompt\n" << game;
    EXPECT_TRUE(answered) << game;
    EXPECT_TRUE(viewed) << "View did not open the trade\n" << game;
    if (!HasFailure())
        fs::remove_all(scratch);
}

// The character carries a sword in the first place of his first bag: the
// inventory key shows the window with the bag; the sword moved to another
// place asks the server (117).
constexpr const char* kBagScript = R"({"loaded": [
 ["ItemBaseNames", {"item": 101, "model_file": 900, "type": 0, "type_byte_2": 0, "base_word": 0,
   "colour_plus_one": 0, "colour_byte": 0, "item_flags": 0, "base_value": 50, "name_key": 0, "quantity": 1,
   "name_data": "\u0114\u0107Short Sword\u0001", "modifiers": []}],
 ["ItemBaseNames", {"item": 100, "model_file": 900, "type": 3, "type_byte_2": 0, "base_word": 0,
   "colour_plus_one": 0, "colour_byte": 0, "item_flags": 0, "base_value": 0, "name_key": 0, "quantity": 1,
   "name_data": "\u0114\u0107Backpack\u0001", "modifiers": []}],
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 0, "bag": 2, "slot_count": 10, "container": 100}],
 ["InvPutItem", {"inventory": 1, "item": 101, "bag": 2, "slot": 0}]
]})";

TEST(ProgramItemsRun, AnItemMovesBetweenPlacesOfABag) {
    const fs::path scratch = peer::FreshDir("tl_bag_");
    bool entered = false, moved = false;
    const std::string game = InTheMap(scratch, kBagScript, &entered,
                                      [&](const std::string& id, const fs::path& dir, const fs::path&,
                                          const fs::path& transcript, pid_t) {
                                          Key("i");
                                          Settle(id, dir, kScene);
                                          Grab(id, dir / "inventory.png");
                                          ClickAt(id, 33, 731);  // the first bag's place on the bag bar
                                          Settle(id, dir, kScene);
                                          Grab(id, dir / "bag.png");
                                          // Its places in rows of five at the bottom: the sword
                                          // from the first to the third.
                                          Drag(id, 431, 676, 513, 676);
                                          moved = FileHas(transcript, "recv ItemMove item=101 bag=2 slot=2");
                                      });
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(moved) << game;
    if (!HasFailure())
        fs::remove_all(scratch);
}

// The character carries an axe (type 2, the weapon's place) in the first
// place of his backpack and wears nothing: a double click on it asks the
// server to equip it (52), whose answer moves it into the equipment bag's
// weapon place. The demo data draw no item icons: that the backpack's place
// is empty then shows as a second double click there that asks nothing.
constexpr const char* kEquipScript = R"({"loaded": [
 ["ItemBaseNames", {"item": 101, "model_file": 900, "type": 2, "type_byte_2": 0, "base_word": 0,
   "colour_plus_one": 0, "colour_byte": 0, "item_flags": 0, "base_value": 50, "name_key": 0, "quantity": 1,
   "name_data": "\u0114\u0107Iron Axe\u0001", "modifiers": []}],
 ["ItemBaseNames", {"item": 100, "model_file": 900, "type": 3, "type_byte_2": 0, "base_word": 0,
   "colour_plus_one": 0, "colour_byte": 0, "item_flags": 0, "base_value": 0, "name_key": 0, "quantity": 1,
   "name_data": "\u0114\u0107Backpack\u0001", "modifiers": []}],
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 2, "index": 0, "bag": 1, "slot_count": 9, "container": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 0, "bag": 2, "slot_count": 10, "container": 100}],
 ["InvPutItem", {"inventory": 1, "item": 101, "bag": 2, "slot": 0}]
], "answers": {"UseItem item=101": [["InvMoveItem", {"inventory": 1, "item": 101, "bag": 1, "slot": 0}]]}})";

size_t Count(const fs::path& file, const std::string& text) {
    const std::string all = ReadAll(file);
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

TEST(ProgramItemsRun, AnItemOfTheBagIsEquippedOnADoubleClick) {
    const fs::path scratch = peer::FreshDir("tl_equip_");
    bool entered = false, asked = false;
    size_t asks = 0;
    const std::string game = InTheMap(scratch, kEquipScript, &entered,
                                      [&](const std::string& id, const fs::path& dir, const fs::path&,
                                          const fs::path& transcript, pid_t) {
                                          Key("i");
                                          Settle(id, dir, kScene);
                                          ClickAt(id, 33, 731);  // the backpack's place on the bag bar
                                          Settle(id, dir, kScene);
                                          ClickAt(id, 431, 676, 2);
                                          asked = FileHas(transcript, "recv UseItem item=101");
                                          std::this_thread::sleep_for(std::chrono::seconds(3));
                                          ClickAt(id, 431, 676, 2);
                                          std::this_thread::sleep_for(std::chrono::seconds(5));
                                          asks = Count(transcript, "recv UseItem");
                                          Grab(id, dir / "worn.png");
                                      });
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(asked) << "the double click sent no equip request\n" << game;
    EXPECT_EQ(asks, 1u) << "the axe stayed in the backpack\n" << game;
    if (!HasFailure())
        fs::remove_all(scratch);
}

}  // namespace ProgramItemsRunTest
