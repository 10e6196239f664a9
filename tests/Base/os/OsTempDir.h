#pragma once
#include <filesystem>
#include <random>
#include <string>

#include "Platform/PlatProcess.h"

// A fresh folder under the system's temporary folder, removed at the end.
class OsTempDir {
public:
    OsTempDir() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("tl-os-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
    }
    ~OsTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// The peer lives in the build tree: <build>/tools/os beside <build>/tests/Base/os.
inline std::string OsPeerPath() {
    return std::string(TL_TEST_BUILD_DIR) + "/tools/os/os_peer";
}
