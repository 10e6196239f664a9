// The HUD of the running program in the demo map, driven with the X tools
// against the loopback servers: the performance overlay of -perf and a chat
// line typed, sent and echoed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/Program/ProgramRunKit.h"
#include "tests/Program/display/GameWindowKit.h"

namespace ProgramHudRunTest {

using namespace programtest;
using namespace gamewindow;

// The demo character on the demo map (81), as scripts/run.sh has him.
constexpr const char* kChars = "--status 0 --travel-ip 127.0.3.209 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                               "00000000000000000000000041010000010000"
                               "00000200000001'";

// Where the HUD shows on the 1024 x 768 window: the scene above the chat
// and the skill bar; the overlay line's first word (the figures after it
// change every second and move the later words); the chat window opened on
// its whole log, left of the skill bar.
const std::string kScene = "1024x640+0+0";
const std::string kPerfWord = "40x16+6+6";
// The scene but the overlay's line, whose frame count never holds still.
const std::string kSceneBelowLine = "1024x610+0+30";
const std::string kChat = "370x270+0+490";
// The overlay's graph: its title, its legend and its scale; the curves
// between move with the figures.
const std::string kGraphTitle = "60x20+0+136";
const std::string kGraphLegend = "100x100+890+135";
const std::string kGraphScale = "30x470+830+140";

// Into the map with -perf: the overlay's line shows at the top left, and
// its graph once the graphs are on. Enter, "hello", Enter: the line goes
// out (103); the server's echo comes into the log, which its button then
// shows whole.
TEST(ProgramHud, PerformanceLineAndChatEcho) {
    const fs::path scratch = peer::FreshDir("tl_hudrun_");
    std::string game;
    bool steps[4] = {};
    const char* names[] = {"map entered", "the overlay's graph comes up on Tab", "the typed line goes out (103)",
                           "the echo shows in the chat log"};
    auto look = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        const GameServer server(dir, "127.0.3.209",
                                "--wait 900 --map 81:d3000:0,-600 --instance-type 0 --manifest '" +
                                    Demo().mapFiles + "' --agents");
        const fs::path transcript = server.dir / "transcript";
        const std::string id = GameWindow();
        const fs::path base = scratch / "base.png";
        steps[0] = EnterMap(id, transcript, scratch, "sent 13 messages", kSceneBelowLine, base);
        u32 shots = 0;
        fs::path shot;
        if (steps[0]) {
            MoveTo(id, 1000, 300);  // the pointer away from the HUD
            // Shift+F10 turns the graphs on; the render window's Tab brings
            // up the next graph. The overlay's graph reaches the render
            // window's list some frames after the graphs are on (on a busy
            // machine after the device's own), so Tab until its title shows.
            const fs::path golden = fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/perf_run.png";
            const fs::path before = Grab(id, scratch / "graph_before.png");
            Key("shift+F10");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (int press = 0; press < 4 && !steps[1]; ++press) {
                Key("Tab");
                if (!WaitChanged(id, scratch, before, kScene, 2000))
                    break;
                Settle(id, scratch, kGraphTitle);
                const long d = DifferingPixels(Grab(id, scratch / "graph.png"), golden, kGraphTitle);
                steps[1] = d >= 0 && d <= 60L * 20 / 200;
            }
            if (steps[1] && Shot(pid, ++shots, &shot))
                ExpectGolden(shot, golden, 40L * 16 + 60L * 20 + 100L * 100 + 30L * 470,
                             {kPerfWord, kGraphTitle, kGraphLegend, kGraphScale});
            Key("shift+F10");
            WaitBack(id, scratch, before, kChat, 370L * 270 / 100);
        }
        if (steps[0]) {
            const fs::path before = Grab(id, scratch / "chat_before.png");
            Key("Return");
            Type("hello");
            Key("Return");
            steps[2] = FileHas(transcript, "recv CommSendText text=\"!hello\"");
            steps[3] = steps[2] && WaitChanged(id, scratch, before, kChat, 100);
            // The log's button shows the whole log, which keeps its lines.
            ClickAt(id, 33, 668);
            MoveTo(id, 1000, 300);
            Settle(id, scratch, kChat);
            if (steps[3] && Shot(pid, ++shots, &shot))
                ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/chat_run.png", 370L * 270,
                             {kChat});
        }
        game = server.Transcript();
        Key("alt+F4");
    };
    {
        ProgramRun run(kChars, nullptr, PASSWORD, "character list (1)",
                       "-windowed -bmp -perf -email=tester@example.com '-password=correct horse' "
                       "'-character=Aldo Brenn'",
                       true, look, false, true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    }
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    if (!getenv("TL_KEEP_SCRATCH"))
        fs::remove_all(scratch);
}

}  // namespace ProgramHudRunTest
