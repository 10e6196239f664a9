#pragma once
// The X tools the display tests check against.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"
#include "Platform/PlatWindow.h"

namespace display_tools {

// Standard output of the command; empty when it could not run.
inline std::string Run(const std::vector<std::string>& argv) {
    PlatChild* child = PlatChildStart(argv, nullptr);
    if (!child)
        return {};
    std::string out;
    char buf[4096];
    for (;;) {
        const long n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 10000);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    int code = 0;
    PlatChildWait(child, 10000, &code);
    PlatChildClose(child);
    return out;
}

// "Key: value" lines of xwininfo and xdpyinfo.
inline long Field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + ":");
    if (at == std::string::npos)
        return -99999;
    return std::strtol(text.c_str() + at + key.size() + 1, nullptr, 10);
}

// The X window of a title (the first match).
inline std::string WindowOf(const std::string& title) {
    std::string id = display_tools::Run({"xdotool", "search", "--name", "^" + title + "$"});
    const size_t nl = id.find('\n');
    return nl == std::string::npos ? id : id.substr(0, nl);
}

// The window manager's frame around a client window: its ancestor just
// below the root.
inline std::string FrameOf(const std::string& id) {
    std::string at = id;
    for (int depth = 0; depth < 8; ++depth) {
        const std::string tree = display_tools::Run({"xwininfo", "-tree", "-id", at});
        auto value = [&](const char* key) {
            const size_t p = tree.find(key);
            if (p == std::string::npos)
                return std::string();
            const size_t b = p + std::char_traits<char>::length(key);
            return tree.substr(b, tree.find_first_of(" \n", b) - b);
        };
        const std::string root = value("Root window id: ");
        const std::string parent = value("Parent window id: ");
        if (parent.empty() || parent == root)
            return at;
        at = parent;
    }
    return at;
}

// Dispatches this thread's messages until done() or ms have passed.
template <class Fn>
bool PumpUntil(Fn done, uint32_t ms) {
    const uint32_t start = PlatMonotonicMs();
    PlatMsg m;
    while (!done()) {
        if (PlatMonotonicMs() - start >= ms)
            return false;
        if (PlatPeekMessage(&m, 0))
            PlatDispatchMessage(&m);
        else
            PlatSleepMs(5);
    }
    return true;
}

// Pixels of the window on the screen further than 2 from the picture (XRGB)
// in any channel; -1 when the window cannot be read at that size.
inline long Differing(const std::string& id, const std::vector<uint32_t>& picture, uint32_t w, uint32_t h) {
    const std::string shot = Run({"import", "-window", id, "-depth", "8", "rgb:-"});
    if (shot.size() != size_t(w) * h * 3)
        return -1;
    long differing = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            const int d = int(uint8_t(shot[3 * i + k])) - int(picture[i] >> (16 - 8 * k) & 0xFF);
            if (d > 2 || d < -2) {
                ++differing;
                break;
            }
        }
    return differing;
}

}  // namespace display_tools
