// The world map over the game view in the running program on the demo map:
// its key opens it, a drag cannot move a continent narrower than the view,
// and a double click on a place's tag asks the game server for the travel,
// driven with the X tools against the loopback servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramWorldMapRunTest {

using namespace gamewindow;

// A drag with the left button in eight steps, slow enough for the frames
// between them to see each move.
void Drag(const std::string& id, int x0, int y0, int x1, int y1) {
    MoveTo(id, x0, y0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "mousedown", "1"});
    for (int i = 1; i <= 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        MoveTo(id, x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "mouseup", "1"});
}

// The demo continent, 512 map pixels across at one screen pixel each: being
// narrower and lower than the view, it lies in the middle, darkness around.
const std::string kMap = "512x512+256+128";

// Where the tag's disc (its colour over the continent) lies in the grab:
// its centre, or false when it is not there.
bool TagAt(const fs::path& grab, int* x, int* y) {
    const std::string box = display_tools::Run({"convert", grab.string(), "-crop", kMap, "+repage", "-fuzz",
                                                "1%", "-fill", "white", "-opaque", "#D2B45A", "-fill", "black",
                                                "+opaque", "white", "-format", "%@", "info:"});
    int w = 0, h = 0, left = 0, top = 0;
    if (std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &left, &top) != 4 || w > 60 || h > 60 || w < 10)
        return false;
    *x = 256 + left + w / 2;
    *y = 128 + top + h / 2;
    return true;
}

// Where the shot must match its stored picture after the drag: the tag's
// disc, the core of the player's arrow and the darkness left and right of
// the continent. The continent's own cells are left out: their streamed
// pictures and the detail tiles keep coming in and fading for as long as a
// loaded machine takes.
const std::vector<std::string> kDraggedMarks = {"24x24+576+358", "8x6+480+383", "200x400+20+200",
                                                "200x400+804+200"};
const long kDraggedMarkPixels = 24L * 24 + 8L * 6 + 2L * 200 * 400;

// Until the HUD has settled as in the view's stored picture (all but the
// compass and the animated bars), so that the map opens over the view and
// not over the loading screen on a loaded machine.
bool WaitForTheView(const InMap& m) {
    const fs::path hud = fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/gameview_run.png";
    const std::vector<std::string> crops = {"824x700+0+0", "200x480+824+220", "715x68+0+700"};
    const long pixels = 824L * 700 + 200L * 480 + 715L * 68;
    return WaitFor(m.id, m.scratch, [&](const fs::path& grab) {
        long n = 0;
        for (const std::string& crop : crops)
            n += std::max(0L, DifferingPixels(grab, hud, crop));
        return n <= pixels / 200;
    });
}

// Key M opens the world map over the view; dragging it 100 pixels left
// leaves the continent, narrower than the view, and its tags in the middle;
// a double click on the tag of map 83 (unlocked by the game server) sends
// the travel there, and the map closes after it.
TEST(ProgramWorldMapRun, TheKeyOpensItADragKeepsItAndADoubleClickTravels) {
    const fs::path dir = peer::FreshDir("tl_worldmaprun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << R"({"loaded": [["MapBitSet", {"map": 83, "flag": 0}]], "answers": {}})";
    bool steps[5] = {};
    const char* names[] = {"M opens the world map", "the tag is shown", "a drag keeps the continent in the middle",
                           "a double click on the tag travels", "the map closes after the travel"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        WaitForTheView(m);
        const fs::path settled = Grab(m.id, m.scratch / "settled.png");
        Key("m");
        steps[0] = WaitChanged(m.id, m.scratch, settled, kMap, 512L * 512 / 3);
        Settle(m.id, m.scratch, kMap);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        steps[1] = TagAt(Grab(m.id, m.scratch / "open.png"), &x0, &y0);
        Drag(m.id, 400, 300, 300, 300);
        Settle(m.id, m.scratch, kMap);
        const fs::path dragged = Grab(m.id, m.scratch / "dragged.png");
        steps[2] = steps[1] && TagAt(dragged, &x1, &y1) && std::abs(x1 - x0) <= 2 && std::abs(y1 - y0) <= 2;
        fs::path shot;
        if (Shot(m.pid, 1, &shot))
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/MapGuildPanels/golden/world_map_run.png",
                         kDraggedMarkPixels, kDraggedMarks);
        else
            ADD_FAILURE() << "no shot kv001.bmp";
        if (!steps[2])
            return;
        DoubleClickAt(m.id, x1, y1);
        steps[3] = FileHas(m.transcript, "recv PartyTravelMap map=83");
        steps[4] = WaitBack(m.id, m.scratch, settled, kMap, 512L * 512 / 50);
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramWorldMapRunTest
