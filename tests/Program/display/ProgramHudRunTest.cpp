// The HUD of the running program in the demo map, driven with the X tools
// against the loopback servers: the performance overlay of -perf and a chat
// line typed, sent and echoed.
#include <gtest/gtest.h>

#include <string>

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
const std::string kChat = "370x270+0+490";

// Into the map with -perf: the overlay's line shows at the top left. Enter,
// "hello", Enter: the line goes out (103); the server's echo comes into the
// log, which its button then shows whole.
TEST(ProgramHud, PerformanceLineAndChatEcho) {
    const fs::path scratch = peer::FreshDir("tl_hudrun_");
    std::string game;
    bool steps[4] = {};
    const char* names[] = {"map entered", "the performance line shows", "the typed line goes out (103)",
                           "the echo shows in the chat log"};
    auto look = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        const GameServer server(dir, "127.0.3.209",
                                "--wait 900 --map 81:d3000:0,-600 --instance-type 0 --manifest '" +
                                    Demo().mapFiles + "' --agents");
        const fs::path transcript = server.dir / "transcript";
        const std::string id = GameWindow();
        const fs::path base = scratch / "base.png";
        steps[0] = EnterMap(id, transcript, scratch, "sent 13 messages", kScene, base);
        u32 shots = 0;
        fs::path shot;
        if (steps[0]) {
            MoveTo(id, 1000, 300);  // the pointer away from the HUD
            steps[1] = Shot(pid, ++shots, &shot);
            if (steps[1])
                ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/perf_run.png", 40L * 16,
                             {kPerfWord});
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
