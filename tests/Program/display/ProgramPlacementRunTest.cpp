// Where the game view's windows open in the running program on the demo map:
// a window without a stored place takes the one the view's dialog form gives
// it, driven with the X tools against the loopback servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramPlacementRunTest {

using namespace gamewindow;

// Pixels differing from the picture over the crops.
long Differing(const fs::path& grab, const fs::path& picture, const std::vector<std::string>& crops) {
    long n = 0;
    for (const std::string& crop : crops)
        n += std::max(0L, DifferingPixels(grab, picture, crop));
    return n;
}

// The HUD against the view's stored picture, all but the compass (its rose
// follows the walking character's dot) and the weapon bar and connection
// icon right of the skill bar (they animate).
const std::vector<std::string> kSettledHud = {"824x700+0+0", "200x480+824+220", "715x68+0+700"};
const long kHudPixels = 824L * 700 + 200L * 480 + 715L * 68;

// Until the HUD has settled as in the view's stored picture: the map's name
// fades and the skill bar's slots come in over some frames, on a loaded
// machine later than the scene holds still.
bool WaitForTheSettledHud(const InMap& m) {
    const fs::path hud = fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/gameview_run.png";
    return WaitFor(m.id, m.scratch,
                   [&](const fs::path& grab) { return Differing(grab, hud, kSettledHud) <= kHudPixels / 200; });
}

// The friends window's shot against its stored picture: the window's title
// and close box at its place, the scene around it and the chat; not its
// rows (they settle in the list by the friends server's answers), the
// compass, nor the skill bar (its slots redraw as they come).
const std::vector<std::string> kFriendsShot = {"824x220+0+0", "756x480+0+220", "260x40+756+220", "260x90+756+610",
                                               "380x68+0+700"};
const long kFriendsShotPixels = 824L * 220 + 756L * 480 + 260L * 40 + 260L * 90 + 380L * 68;

// The friends window at the right below the compass; the map window in the
// middle; the strip along the bottom left where an unplaced window lay.
const std::string kFriends = "260x400+756+210";
const std::string kMapWindow = "560x460+232+154";
const std::string kBottomLeft = "300x40+0+728";
// The whole map window, 600 x 500 in the middle, for its stored picture;
// compared around the top rows of its title band, whose shade differs
// between runs by a few steps (as the commander's does).
const std::string kMapWindowShot = "600x500+212+134";
const std::vector<std::string> kMapWindowBody = {"600x20+0+0", "600x476+0+24"};

// Key N opens the friends window at its place, the view around it as the
// settled HUD of the view's own picture; key U opens the map window across
// the middle showing the continent round the town with the game server's
// markers, and the bottom left holds no sliver of either.
TEST(ProgramPlacementRun, FriendsAndMapWindowsOpenAtTheirPlaces) {
    const fs::path dir = peer::FreshDir("tl_placementrun_");
    const fs::path script = dir / "script.json";
    // Two shown markers (the arrow's picture as their icon) around the
    // player for the map window. (The party's flag has a layer only in an
    // explorable instance: the next test's.)
    std::ofstream(script) << R"({"loaded": [)"
                             R"(["MarkerSet", {"marker": 1, "position": [2000, 1000], "plane": 0, "kind": 0,)"
                             R"( "value_1": 1, "value_2": 23867, "label": ""}],)"
                             R"(["MarkerSet", {"marker": 2, "position": [-2200, -2000], "plane": 0, "kind": 0,)"
                             R"( "value_1": 1, "value_2": 23867, "label": ""}]], "answers": {}})";
    bool steps[4] = {};
    const char* names[] = {"the HUD settles as the view's picture", "N opens the friends window at its place",
                           "U opens the map window in the middle", "nothing lies at the bottom left"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        steps[0] = WaitForTheSettledHud(m);
        const fs::path settled = Grab(m.id, m.scratch / "settled.png");
        Key("n");
        // The window has no panel of its own: its title, text and button
        // come over the scene.
        steps[1] = WaitChanged(m.id, m.scratch, settled, kFriends, 300);
        Settle(m.id, m.scratch, kFriends);
        fs::path shot;
        if (Shot(m.pid, 1, &shot))
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/friends_run.png",
                         kFriendsShotPixels, kFriendsShot);
        else
            ADD_FAILURE() << "no shot kv001.bmp";
        Key("n");
        WaitBack(m.id, m.scratch, settled, kFriends, 100);
        Key("u");
        steps[2] = WaitChanged(m.id, m.scratch, settled, kMapWindow, 560L * 460 / 4);
        Settle(m.id, m.scratch, kMapWindow);
        const fs::path open = Grab(m.id, m.scratch / "map_window.png");
        // The continent around the town, the player's arrow at the town.
        const fs::path window = m.scratch / "map_window_crop.png";
        if (std::system(("convert '" + open.string() + "' -crop " + kMapWindowShot + " +repage '" +
                         window.string() + "'").c_str()) == 0)
            ExpectGolden(window, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/MapGuildPanels/golden/map_window_run.png",
                         600L * 496, kMapWindowBody);
        else
            ADD_FAILURE() << "no crop of " << open;
        const long atBottomLeft = DifferingPixels(open, settled, kBottomLeft);
        steps[3] = atBottomLeft >= 0 && atBottomLeft <= 300L * 40 / 50;
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

// The party's flag in the map window, where the server reported it, left
// of the player's arrow (the crop keeps clear of the arrow).
const std::string kPartyFlag = "14x20+252+260";

// In the explorable area beside the town (an instance of type 1) with a
// hero in the party, the server reports where the party was told to go;
// key U opens the map window, which shows the party's flag there.
TEST(ProgramPlacementRun, TheMapWindowShowsThePartyFlagInAnExplorableArea) {
    const fs::path dir = peer::FreshDir("tl_placementrun_");
    const fs::path script = dir / "script.json";
    // The walking NPC joins as hero 1; then the party's flag.
    std::ofstream(script) << R"({"loaded": [)"
                             R"(["HeroDataShort", {"hero": 1, "level": 20, "primary": 1, "secondary": 0,)"
                             R"( "value_1": 0, "value_2": 0, "flag": 0, "disabled": 0}],)"
                             R"(["HeroActivate", {"hero": 1, "agent": 2, "inventory": 0, "ai_mode": 0}],)"
                             R"(["ReportedPosition", {"position": [-2000, -2400], "plane": 0}]], "answers": {}})";
    bool opened = false;
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(1, script, 84), [&](const InMap& m) {
        const fs::path before = Grab(m.id, m.scratch / "before.png");
        Key("u");
        opened = WaitChanged(m.id, m.scratch, before, kMapWindow, 560L * 460 / 4);
        Settle(m.id, m.scratch, kMapWindow);
        const fs::path open = Grab(m.id, m.scratch / "map_window.png");
        const fs::path window = m.scratch / "map_window_crop.png";
        if (std::system(("convert '" + open.string() + "' -crop " + kMapWindowShot + " +repage '" +
                         window.string() + "'").c_str()) == 0)
            ExpectGolden(window,
                         fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/MapGuildPanels/golden/map_window_flag_run.png",
                         14L * 20, {kPartyFlag});
        else
            ADD_FAILURE() << "no crop of " << open;
    }, &game);
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "U opens the map window in the middle\n" << game;
    fs::remove_all(dir);
}

// The deck builder's place, 560 x 672 in the middle, and the view's strips
// left and right of it.
const std::string kDeckBuilder = "520x620+252+74";
const std::vector<std::string> kBesideTheDeckBuilder = {"220x600+0+40", "220x600+804+40"};

// Key K opens the deck builder in the middle of the view at its form's
// size; the scene on either side of it stays as it was (it once took the
// whole view).
TEST(ProgramPlacementRun, TheDeckBuilderOpensInTheMiddle) {
    const fs::path dir = peer::FreshDir("tl_placementrun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << R"({"loaded": [], "answers": {}})";
    bool steps[3] = {};
    const char* names[] = {"the HUD settles as the view's picture", "K opens the deck builder in the middle",
                           "the view beside it stays"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        steps[0] = WaitForTheSettledHud(m);
        const fs::path settled = Grab(m.id, m.scratch / "settled.png");
        Key("k");
        steps[1] = WaitChanged(m.id, m.scratch, settled, kDeckBuilder, 520L * 620 / 4);
        Settle(m.id, m.scratch, kDeckBuilder);
        const fs::path open = Grab(m.id, m.scratch / "deck_builder.png");
        steps[2] = Differing(open, settled, kBesideTheDeckBuilder) <= 2L * 220 * 600 / 50;
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramPlacementRunTest
