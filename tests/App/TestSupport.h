#pragma once
// Temporary folders and the loopback SMTP receiver for the App tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/TestPython.h"

namespace testsupport {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static int counter;
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path = std::filesystem::temp_directory_path() /
               ("tl_app_" + std::to_string(stamp) + "_" + std::to_string(++counter));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Waits (generously: the machine is shared) until `path` exists.
inline bool WaitForFile(const std::filesystem::path& path, int seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// tools/smtp_receiver.py in the background, for one connection.
struct SmtpReceiver {
    TempDir dir;
    int port = 0;
    explicit SmtpReceiver(const std::string& options = "") {
        std::string script = std::string(TL_TEST_SOURCE_DIR) + "/tools/smtp_receiver.py";
        std::string cmd = TestPython() + " '" + script + "' --port-file '" + (dir.path / "port").string() +
                          "' --transcript '" + (dir.path / "transcript").string() + "' " + options + " &";
        if (std::system(cmd.c_str()) != 0 || !WaitForFile(dir.path / "port"))
            return;
        port = std::atoi(ReadFile(dir.path / "port").c_str());
    }
    std::string HostEntry() const { return "127.0.0.1:" + std::to_string(port); }
    // What the client sent, once the session has ended.
    std::string Transcript() {
        if (!WaitForFile(dir.path / "transcript"))
            return "";
        return ReadFile(dir.path / "transcript");
    }
};

}  // namespace testsupport
