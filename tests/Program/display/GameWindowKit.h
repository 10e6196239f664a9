#pragma once
// Driving the game window of a run with the X tools: finding it, grabbing
// it, waiting for what a click or key brings, clicks, drags and keys.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/Platform/display/DisplayTools.h"
#include "tests/Program/ProgramRunKit.h"

namespace gamewindow {

namespace fs = std::filesystem;

// Waits until the file holds the text `times` times, for up to three minutes.
inline bool FileHas(const fs::path& file, const std::string& text, size_t times = 1) {
    const auto count = [&] {
        const std::string all = programtest::ReadAll(file);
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
inline bool WaitFor(const std::string& id, const fs::path& scratch, const std::function<bool(const fs::path&)>& done) {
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

inline void MoveTo(const std::string& id, int x, int y) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
}

inline void ClickAt(const std::string& id, int x, int y, int button = 1) {
    MoveTo(id, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "click", std::to_string(button)});
}

inline void Key(const std::string& key) {
    display_tools::Run({"xdotool", "key", key});
}

inline void Type(const std::string& text) {
    display_tools::Run({"xdotool", "type", "--delay", "60", text});
}

// Until the window over the crop differs from `before` in more than
// `pixels` pixels: what the click or key opens has come.
inline bool WaitChanged(const std::string& id, const fs::path& scratch, const fs::path& before,
                        const std::string& crop, long pixels) {
    return WaitFor(id, scratch,
                   [&](const fs::path& grab) { return programtest::DifferingPixels(grab, before, crop) > pixels; });
}

// Until the window over the crop is back to `base` (at most `pixels` differ).
inline bool WaitBack(const std::string& id, const fs::path& scratch, const fs::path& base, const std::string& crop,
                     long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) {
        const long d = programtest::DifferingPixels(grab, base, crop);
        return d >= 0 && d <= pixels;
    });
}

// Until two grabs in a row agree over the crop: the picture holds still.
inline void Settle(const std::string& id, const fs::path& scratch, const std::string& crop) {
    const fs::path last = scratch / "settle.png";
    Grab(id, last);
    WaitFor(id, scratch, [&](const fs::path& grab) {
        const bool still = programtest::DifferingPixels(grab, last, crop) == 0;
        fs::copy_file(grab, last, fs::copy_options::overwrite_existing);
        return still;
    });
}

// Play on the character selection until the game server hears from the
// program, then, once the map is loaded (the transcript holds `loaded`),
// until the loading screen's title strip gives way and the scene holds
// still: the picture of the entered map in `base`. Whether the map came.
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
    const fs::path loading = Grab(id, scratch / "loading.png");
    WaitChanged(id, scratch, loading, "1024x64+0+0", 1024L * 64 / 4);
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
