// The program in the demo map on the game window, driven with the X tools
// against the loopback servers: one walk into the map, then the game view's
// windows one after the other, each step waiting for what it must bring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/Platform/display/DisplayTools.h"
#include "Text/ConstItem.h"
#include "tests/Program/ProgramRunKit.h"

namespace ProgramMapTest {

using namespace programtest;

// Waits until the file holds the text `times` times, for up to three minutes.
bool FileHas(const fs::path& file, const std::string& text, size_t times = 1) {
    const auto count = [&] {
        const std::string all = ReadAll(file);
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (count() < times && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count() >= times;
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

void ClickAt(const std::string& id, int x, int y, int button = 1) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "click", std::to_string(button)});
}

void Key(const std::string& key) {
    display_tools::Run({"xdotool", "key", key});
}

// The demo character on the demo map (81), as scripts/run.sh has him.
constexpr const char* kChars = "--status 0 --travel-ip 127.0.3.209 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                               "00000000000000000000000041010000010000"
                               "00000200000001'";

// What the map's server sends once the map is loaded, besides its agents:
// two quests and an objective of the mission. Once a quest is given up the
// NPC (agent 2) speaks to the character with an option.
const char* kMapScript = R"({"loaded": [
  ["QuestAdd", {"quest": 7, "marker": [100.0, -600.0], "plane": 0, "map": 81, "flags": 0,
                "text_1": "\u0114\u0107Wolf\u0001", "text_2": "\u0114\u0107Den\u0001",
                "text_3": "\u0114\u0107Go\u0001", "value": 0}],
  ["QuestAdd", {"quest": 9, "marker": [-100.0, -600.0], "plane": 0, "map": 81, "flags": 0,
                "text_1": "\u0114\u0107Herb\u0001", "text_2": "\u0114\u0107Mill\u0001",
                "text_3": "\u0114\u0107Go\u0001", "value": 0}],
  ["LabelledEntryInsert", {"entry": 1, "flags": 0, "text": "\u0114\u0107Find the old well\u0001"}]
], "answers": {"QuestRequestLog": [
  ["ChoiceFragment", {"fragment": "\u0114\u0107Well met, traveller.\u0001"}],
  ["AgentChosen", {"agent": 2}],
  ["TextEvent126", {"kind": 11, "text": "\u0114\u0107Tell me more\u0001", "value_1": 5, "value_2": 0}]
]}})";

// Pixels differing by more than 2 % between the pictures over the crop, or -1.
long Differing(const fs::path& a, const fs::path& b, const std::string& crop) {
    return DifferingPixels(a, b, crop);
}

// Until the window over the crop differs from `before` in more than
// `pixels` pixels: what the click or key opens has come.
bool WaitChanged(const std::string& id, const fs::path& scratch, const fs::path& before, const std::string& crop,
                 long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) { return Differing(grab, before, crop) > pixels; });
}

// Until the window over the crop is back to `base` (at most `pixels` differ).
bool WaitBack(const std::string& id, const fs::path& scratch, const fs::path& base, const std::string& crop,
              long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) {
        const long d = Differing(grab, base, crop);
        return d >= 0 && d <= pixels;
    });
}

// Where the windows show on the 1024 x 768 window: the deck builder over the
// middle, the inventory's equipment places down its left side, the quest
// log's list at the top left.
const std::string kMiddle = "700x400+162+150";
const std::string kEquipPlaces = "60x260+10+390";
const std::string kQuestList = "400x150+10+180";
const std::string kDetails = "290x24+10+452";
// The NPC dialog at the bottom left, over the chat.
const std::string kDialog = "280x90+10+662";
// The scene above the chat and the skill bar, whose slots light up as the
// pointer passes.
const std::string kScene = "1024x640+0+0";

// One walk into the demo town, then each window in turn: Play on the
// selection; the game server loads the map, places the agents, fills the
// skill bar and sends two quests and an objective of the mission. A click on
// the skill bar opens the deck builder (a town's bar); "i" opens the
// inventory with its equipment places; "l" the quest log with the quests,
// whose Abandon and OK give up the selected one (18); the NPC's dialog that
// follows sends the option chosen in it (63).
TEST(ProgramMap, GameWindowsInTheDemoTown) {
    const fs::path scratch = peer::FreshDir("tl_map_");
    std::string game;
    bool steps[10] = {};
    const char* names[] = {"map entered",
                           "deck builder opens on a bar click",
                           "inventory shows the equipment places",
                           "quest log shows the quests",
                           "the mission entry shows the objective",
                           "a quest entry is selected",
                           "Abandon opens the confirmation",
                           "OK gives up the quest (18)",
                           "the NPC's dialog opens",
                           "its option sends the choice (63)"};
    auto look = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        const fs::path script = dir / "map.json";
        std::ofstream(script) << kMapScript;
        const GameServer server(dir, "127.0.3.209",
                                "--wait 900 --map 81:d3000:0,-600 --instance-type 0 --manifest '" +
                                    Demo().mapFiles + "' --agents --bar-skills 11,5 --map-script '" +
                                    script.string() + "'");
        const fs::path transcript = server.dir / "transcript";
        const std::string id = GameWindow();
        // Play, once the selection takes clicks.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (ReadAll(transcript).find("frame rate") == std::string::npos && std::chrono::steady_clock::now() < end) {
            ClickAt(id, 913, 710);
            for (int i = 0; i < 40 && ReadAll(transcript).find("frame rate") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The map is in once its server has sent the agents, the bar and the quests.
        steps[0] = FileHas(transcript, "recv MapLoaded") && FileHas(transcript, "sent 17 messages");
        const fs::path base = scratch / "base.png";
        if (steps[0]) {
            // The view is up once its scene covers the loading backdrop (a
            // grab taken now may show it already); then it holds still.
            WaitFor(id, scratch, SceneShows);
            Grab(id, base);
            WaitFor(id, scratch, [&](const fs::path& grab) {
                const bool still = Differing(grab, base, kScene) == 0;
                fs::copy_file(grab, base, fs::copy_options::overwrite_existing);
                return still;
            });
            ClickAt(id, 449, 738);  // the bar's third slot
            steps[1] = WaitChanged(id, scratch, base, kMiddle, 700L * 400 / 20);
            Grab(id, scratch / "deck.png");
            Key("Escape");
            WaitBack(id, scratch, base, kMiddle, 700L * 400 / 100);
        }
        if (steps[0]) {
            Key("i");
            steps[2] = WaitChanged(id, scratch, base, kEquipPlaces, 60L * 260 / 10);
            Grab(id, scratch / "inventory.png");
            Key("i");
            WaitBack(id, scratch, base, kEquipPlaces, 60L * 260 / 100);
        }
        if (steps[0]) {
            Key("l");
            steps[3] = WaitChanged(id, scratch, base, kQuestList, 400L * 150 / 50);
            const fs::path log = Grab(id, scratch / "log.png");
            ClickAt(id, 80, 247);  // "Mission Objectives"
            steps[4] = WaitChanged(id, scratch, log, kDetails, 100);
            const fs::path mission = Grab(id, scratch / "mission.png");
            ClickAt(id, 38, 329);  // "Den", the first quest's entry
            steps[5] = WaitChanged(id, scratch, mission, kQuestList, 100);
            const fs::path chosen = Grab(id, scratch / "chosen.png");
            ClickAt(id, 384, 450);  // Abandon
            steps[6] = WaitChanged(id, scratch, chosen, kMiddle, 1000);
            const fs::path confirm = Grab(id, scratch / "confirm.png");
            ClickAt(id, 507, 425);  // the confirmation's OK
            steps[7] = FileHas(transcript, "recv QuestRequestLog quest=7");
            // The NPC speaks up with a dialog and an option of his.
            steps[8] = steps[7] && WaitChanged(id, scratch, confirm, kDialog, 280L * 90 / 10);
            ClickAt(id, 115, 718);  // "Tell me more"
            steps[9] = steps[8] && FileHas(transcript, "recv NpcServiceChoice code=5");
        }
        game = server.Transcript();
        Key("alt+F4");
    };
    {
        ProgramRun run(kChars, nullptr, PASSWORD, "character list (1)",
                       std::string(kViewPace) +
                           " -windowed -bmp -email=tester@example.com '-password=correct horse' '-character=Aldo Brenn'",
                       true, look, false, true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    }
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(scratch);
}

// A book from the server: book 24 (five pages, the second missing) and its
// loose second page in the bags, then 312 opens the book. The book's
// window opens on its contents; a page dragged across turns; back on the
// contents, the missing page's button puts the carried page in (105) and
// the server's answer shows it present.
std::string BookScript() {
    const auto mod = [](u32 id, u32 value) { return std::to_string(id << 20 | value); };
    const auto item = [](u32 id, u32 key, const std::string& name, const std::string& mods) {
        return R"( ["ItemBaseNames", {"item": )" + std::to_string(id) +
               R"(, "model_file": 900, "type": 0, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
   "colour_byte": 0, "item_flags": 0, "base_value": 0, "name_key": )" +
               std::to_string(key) + R"(, "quantity": 1, "name_data": "\u0114\u0107)" + name +
               R"(\u0001", "modifiers": [)" + mods + "]}]";
    };
    const auto mods = [&](u32 mask) {
        return R"({"modifier": )" + mod(647, 24) + R"(}, {"modifier": )" + mod(648, mask) + "}";
    };
    u32 count = 0;
    const ConstBookPage* pages = ConstBookPages(ConstBookGet(24), &count);
    const u32 pageDef = count > 1 ? pages[1].itemDefId : 0;
    return R"({"loaded": [)" + item(101, 77, "Harbour Chronicle", mods(0b10101)) + "," +
           item(102, pageDef, "Loose Page", "") + R"(,
 ["InvCreate", {"inventory": 1, "secondary": 0}],
 ["InvBagCreate", {"inventory": 1, "bag_type": 1, "index": 0, "bag": 2, "slot_count": 4, "container": 0}],
 ["InvPutItem", {"inventory": 1, "item": 101, "bag": 2, "slot": 0}],
 ["InvPutItem", {"inventory": 1, "item": 102, "bag": 2, "slot": 1}],
 ["ItemNotice312", {"a": 101, "b": 0}]
], "answers": {"ItemPair": [
)" + item(101, 77, "Harbour Chronicle", mods(0b10111)) + R"(
]}})";
}

// Where the book lies on the 1024 x 768 window: all of it, a blank stretch
// of its left page, the contents' button of page 2.
const std::string kBook = "512x450+0+318";
const std::string kBookBlank = "200x40+20+600";
const std::string kPageTwo = "30x30+21+421";

// Whether the crop is the book's pale paper rather than the scene.
bool Parchment(const fs::path& picture, const std::string& crop) {
    const std::string out = display_tools::Run(
        {"convert", picture.string() + "[" + crop + "]", "-resize", "1x1!", "-format",
         "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"});
    int r = 0, g = 0, b = 0;
    return std::sscanf(out.c_str(), "%d %d %d", &r, &g, &b) == 3 && r > 200 && g > 185 && b > 150;
}

// Until two grabs in a row agree over the crop: the pages have stopped.
void Settle(const std::string& id, const fs::path& scratch, const std::string& crop) {
    const fs::path last = scratch / "settle.png";
    Grab(id, last);
    WaitFor(id, scratch, [&](const fs::path& grab) {
        const bool still = Differing(grab, last, crop) == 0;
        fs::copy_file(grab, last, fs::copy_options::overwrite_existing);
        return still;
    });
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

TEST(ProgramMap, ABookFromTheServer) {
    const fs::path scratch = peer::FreshDir("tl_mapbook_");
    std::string game;
    bool steps[5] = {};
    const char* names[] = {"map entered", "the book opens on its contents", "a page dragged across turns",
                           "the missing page's button puts the page in (105)", "the page shows present"};
    auto look = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        const fs::path script = dir / "book.json";
        std::ofstream(script) << BookScript();
        const GameServer server(dir, "127.0.3.209",
                                "--wait 900 --map 81:d3000:0,-600 --instance-type 0 --manifest '" +
                                    Demo().mapFiles + "' --agents --map-script '" + script.string() + "'");
        const fs::path transcript = server.dir / "transcript";
        const std::string id = GameWindow();
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (ReadAll(transcript).find("frame rate") == std::string::npos && std::chrono::steady_clock::now() < end) {
            ClickAt(id, 913, 710);
            for (int i = 0; i < 40 && ReadAll(transcript).find("frame rate") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        steps[0] = FileHas(transcript, "recv MapLoaded");
        if (steps[0]) {
            WaitFor(id, scratch, SceneShows);
            const fs::path base = scratch / "base.png";
            Grab(id, base);
            WaitFor(id, scratch, [&](const fs::path& grab) {
                const bool still = Differing(grab, base, kScene) == 0;
                fs::copy_file(grab, base, fs::copy_options::overwrite_existing);
                return still;
            });
            // The window lies open on its contents at the bottom left.
            steps[1] = Parchment(base, kBookBlank);
            // Pressed on the right half and dragged across: page 1 turns over.
            Drag(id, 490, 745, 60, 745);
            steps[2] = WaitChanged(id, scratch, base, kBook, 512L * 450 / 10);
            Settle(id, scratch, kBook);
            // Back to the contents, whose second page is missing with its
            // carried page: its button puts it in.
            Drag(id, 60, 500, 490, 500);
            steps[2] = steps[2] && WaitBack(id, scratch, base, kBook, 512L * 450 / 100);
            const fs::path before = Grab(id, scratch / "before.png");
            ClickAt(id, 36, 436);
            steps[3] = FileHas(transcript, "recv ItemPair item=101 second_item=102");
            // Away from the button, which shows the pointer over it: the
            // server's answer turns it into a present page's mark.
            display_tools::Run({"xdotool", "mousemove", "--window", id, "700", "100"});
            steps[4] = steps[3] && WaitChanged(id, scratch, before, kPageTwo, 100);
            Settle(id, scratch, kBook);
            Key("Print");
            fs::path shot;
            if (WaitForShot(pid, "kv001.bmp", &shot))
                ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/MapGuildPanels/golden/book_run.png",
                             512L * 450, {kBook});
            else
                ADD_FAILURE() << "no shot";
        }
        game = server.Transcript();
        Key("alt+F4");
    };
    {
        ProgramRun run(kChars, nullptr, PASSWORD, "character list (1)",
                       std::string(kViewPace) +
                           " -windowed -bmp -email=tester@example.com '-password=correct horse' '-character=Aldo Brenn'",
                       true, look, false, true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    }
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    if (!getenv("TL_KEEP_SCRATCH"))
        fs::remove_all(scratch);
}

}  // namespace ProgramMapTest
