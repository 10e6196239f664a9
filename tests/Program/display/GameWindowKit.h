#pragma once
// The program's game window under the X tools: finding and grabbing it,
// clicks and keys, waiting for what a step must bring, and one walk from the
// character selection into the demo map with a game server of the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/Platform/display/DisplayTools.h"
#include "tests/Program/ProgramRunKit.h"

namespace gamewindow {

using namespace programtest;

// Waits until the file holds the text `times` times, for up to three minutes.
inline bool FileHas(const fs::path& file, const std::string& text, size_t times = 1) {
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
inline std::string GameWindow() {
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

inline fs::path Grab(const std::string& id, const fs::path& file) {
    display_tools::Run({"import", "-window", id, file.string()});
    return file;
}

// Grabs the window until `done` holds for the picture, for up to three
// minutes (a loaded machine draws slowly); whether it came.
inline bool WaitFor(const std::string& id, const fs::path& scratch,
                    const std::function<bool(const fs::path&)>& done) {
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

inline void ClickAt(const std::string& id, int x, int y, int button = 1) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "click", std::to_string(button)});
}

inline void DoubleClickAt(const std::string& id, int x, int y) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
}

inline void Key(const std::string& key) {
    display_tools::Run({"xdotool", "key", key});
}

// Until the window over the crop differs from `before` in more than
// `pixels` pixels: what the click or key opens has come.
inline bool WaitChanged(const std::string& id, const fs::path& scratch, const fs::path& before,
                        const std::string& crop, long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) { return DifferingPixels(grab, before, crop) > pixels; });
}

// The program's own shots (Print) until one is the stored picture over the
// crops, for at most `minutes`; that shot is then held against it. What
// comes in on its own time (an icon's file, a fade) is waited for. A run
// that redraws the stored pictures takes one shot.
inline void ShotsUntilGolden(pid_t pid, const fs::path& golden, long pixels, const std::vector<std::string>& crops,
                             int minutes = 2) {
    const bool redraw = std::getenv("TL_UPDATE_GOLDEN") != nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
    fs::path shot;
    for (unsigned n = 1;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "kv%03u.bmp", n);
        Key("Print");
        if (!WaitForShot(pid, name, &shot)) {
            ADD_FAILURE() << "no shot " << shot;
            return;
        }
        long differing = 0;
        for (const std::string& crop : crops)
            differing += std::max(0L, DifferingPixels(shot, golden, crop));
        if (redraw || differing <= pixels / 200 || std::chrono::steady_clock::now() > end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ExpectGolden(shot, golden, pixels, crops);
}

// Until two grabs in a row agree over the crop: what moves has stopped.
inline void Settle(const std::string& id, const fs::path& scratch, const std::string& crop) {
    const fs::path last = scratch / "settle.png";
    Grab(id, last);
    WaitFor(id, scratch, [&](const fs::path& grab) {
        const bool still = DifferingPixels(grab, last, crop) == 0;
        fs::copy_file(grab, last, fs::copy_options::overwrite_existing);
        return still;
    });
}

// The demo character, as scripts/run.sh has him; his game server listens
// on 127.0.3.209.
constexpr const char* kChars = "--status 0 --travel-ip 127.0.3.209 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                               "00000000000000000000000041010000010000"
                               "00000200000001'";

// What a step of a walk sees: the program, its window, the game server's
// transcript and the scene once the map holds still.
struct InMap {
    pid_t pid = 0;
    std::string id;
    fs::path transcript, scratch, base;
};

// One walk into the demo map: Play on the selection, the game server
// (started with `switches`) loads the map; once its view holds still `steps`
// runs. Whether the map came in; `game` gets the server's transcript and
// `output`, when given, what the program printed; `login` adds switches of
// the login server.
inline bool WalkIntoTheMap(const std::string& switches, const std::function<void(const InMap&)>& steps,
                           std::string* game, std::string* output = nullptr, const std::string& login = "") {
    // TL_KEEP_SCRATCH keeps the walk's pictures after the test program ends.
    const bool keep = std::getenv("TL_KEEP_SCRATCH") != nullptr;
    const fs::path scratch =
        keep ? fs::temp_directory_path() /
                   ("tl_walk_kept_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))
             : peer::FreshDir("tl_walk_");
    fs::create_directories(scratch);
    bool entered = false;
    auto look = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        const GameServer server(dir, "127.0.3.209", switches);
        const fs::path transcript = server.dir / "transcript";
        const std::string id = GameWindow();
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (ReadAll(transcript).find("frame rate") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            ClickAt(id, 913, 710);
            for (int i = 0; i < 40 && ReadAll(transcript).find("frame rate") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        entered = FileHas(transcript, "recv MapLoaded");
        if (entered) {
            // The view is up once its scene covers the loading backdrop (a
            // grab taken now may show it already); then it holds still.
            WaitFor(id, scratch, SceneShows);
            const fs::path base = scratch / "base.png";
            Grab(id, base);
            WaitFor(id, scratch, [&](const fs::path& grab) {
                const bool still = DifferingPixels(grab, base, "1024x640+0+0") == 0;
                fs::copy_file(grab, base, fs::copy_options::overwrite_existing);
                return still;
            });
            steps(InMap{pid, id, transcript, scratch, base});
        }
        *game = server.Transcript();
        Key("alt+F4");
    };
    {
        const std::string server = std::string(kChars) + (login.empty() ? "" : " " + login);
        ProgramRun run(server.c_str(), nullptr, PASSWORD, "character list (1)",
                       std::string(kViewPace) +
                           " -windowed -bmp -email=tester@example.com '-password=correct horse' '-character=Aldo Brenn'",
                       true, look, false, true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_FALSE(run.Says("runtime error:")) << run.output;
        if (output)
            *output = run.output;
    }
    if (keep)
        std::printf("walk pictures kept in %s\n", scratch.string().c_str());
    else
        fs::remove_all(scratch);
    return entered;
}

// The switches of a game server of the demo map (the town, 81, unless
// `map` names another record on its ground) with its agents, of the
// instance type, saying what the script file holds once it is loaded.
inline std::string DemoMap(u32 instanceType, const fs::path& script, u32 map = 81) {
    return "--wait 900 --map " + std::to_string(map) + ":d3000:0,-600 --instance-type " +
           std::to_string(instanceType) + " --manifest '" +
           Demo().mapFiles + "' --agents --map-script '" + script.string() + "'";
}

inline void MoveTo(const std::string& id, int x, int y) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
}

inline void Type(const std::string& text) {
    display_tools::Run({"xdotool", "type", "--delay", "60", text});
}

// Until the window over the crop is back to `base` (at most `pixels` differ).
inline bool WaitBack(const std::string& id, const fs::path& scratch, const fs::path& base, const std::string& crop,
                     long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) {
        const long d = programtest::DifferingPixels(grab, base, crop);
        return d >= 0 && d <= pixels;
    });
}

// Play on the character selection until the game server hears from the
// program, then, once the map is loaded (the transcript holds `loaded`),
// until the view's scene covers the loading backdrop and holds still: the
// picture of the entered map in `base`. Whether the map came.
inline bool EnterMap(const std::string& id, const fs::path& transcript, const fs::path& scratch,
                     const std::string& loaded, const std::string& scene, const fs::path& base) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (programtest::ReadAll(transcript).find("frame rate") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        ClickAt(id, 913, 710);
        for (int i = 0; i < 40 && programtest::ReadAll(transcript).find("frame rate") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!FileHas(transcript, "recv MapLoaded") || !FileHas(transcript, loaded))
        return false;
    WaitFor(id, scratch, SceneShows);
    Grab(id, base);
    WaitFor(id, scratch, [&](const fs::path& grab) {
        const bool still = programtest::DifferingPixels(grab, base, scene) == 0;
        fs::copy_file(grab, base, fs::copy_options::overwrite_existing);
        return still;
    });
    return true;
}

// Print, and the run's next shot once it is whole.
inline bool Shot(pid_t pid, u32 number, fs::path* shot) {
    Key("Print");
    char name[16];
    std::snprintf(name, sizeof name, "kv%03u.bmp", number);
    return programtest::WaitForShot(pid, name, shot);
}

}  // namespace gamewindow
