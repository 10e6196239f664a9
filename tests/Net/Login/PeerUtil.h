#pragma once
// Shared by the tests that run the loopback servers of tools/login.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Base/os/ExeIo.h"

namespace peer {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool WaitForFile(const fs::path& path) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline fs::path FreshDir(const std::string& prefix) {
    fs::path dir = fs::temp_directory_path() /
                   (prefix + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    return dir;
}

// The socket layer is set up once per process.
inline void EnsureIo() {
    static const bool ready = (ExeIoInit(), true);
    (void)ready;
}

}  // namespace peer
