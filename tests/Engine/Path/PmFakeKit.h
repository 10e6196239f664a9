#pragma once
// The fake path-mesh library (tools/pathmesh) copied under the
// platform's library file name into a scratch folder that the bridge loads
// from while the kit lives. The kit's own handle reads the fake's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Path/PathMesh.h"
#include "Platform/PlatLibrary.h"
#include "Platform/PlatPathMesh.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tools/pathmesh/PmFakeMesh.h"

namespace petest {

using Calls = std::vector<std::string>;

inline std::string Built(const char* file) {
    return std::string(TL_TEST_BUILD_DIR) + "/tools/pathmesh/" + file;
}

class FakeLibrary {
public:
    explicit FakeLibrary(const char* built = "libpm_fake.so") {
        path_ = scratch_.path / PLAT_PATH_MESH_FILE;
        std::filesystem::copy_file(Built(built), path_);
        PmSetLibraryFolder(scratch_.path.c_str());
        std::string why;
        handle_ = PlatLibraryLoad(path_.c_str(), &why);
        EXPECT_NE(handle_, nullptr) << why;
        log_ = reinterpret_cast<const char* (*)()>(PlatLibrarySymbol(handle_, "PmFakeLog"));
        reset_ = reinterpret_cast<void (*)()>(PlatLibrarySymbol(handle_, "PmFakeReset"));
        live_ = reinterpret_cast<int (*)()>(PlatLibrarySymbol(handle_, "PmFakeLive"));
        EXPECT_TRUE(log_ && reset_ && live_);
        Clear();
    }
    ~FakeLibrary() {
        PmSetLibraryFolder(nullptr);
        Release();
    }
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    const std::filesystem::path& folder() const { return scratch_.path; }
    // The recorded calls since the last Clear, one per line.
    Calls Take() {
        Calls out;
        std::istringstream in(log_ ? log_() : "");
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        Clear();
        return out;
    }
    void Clear() {
        if (reset_)
            reset_();
    }
    // Paths and collisions not yet released.
    int Live() const { return live_ ? live_() : -1; }
    // Drops the kit's handle: the bridge alone keeps the library loaded.
    void Release() {
        PlatLibraryUnload(handle_);
        handle_ = nullptr;
        log_ = nullptr;
        reset_ = nullptr;
        live_ = nullptr;
    }

private:
    maptest::Scratch scratch_;
    std::filesystem::path path_;
    PlatLibrary* handle_ = nullptr;
    const char* (*log_)() = nullptr;
    void (*reset_)() = nullptr;
    int (*live_)() = nullptr;
};

// A grid of `columns` x `rows` 100-unit cells from (-1000, -1000); cell i
// stands at height 100 + i.
inline PmFakeMeshSpec Grid(uint32_t columns, uint32_t rows) {
    PmFakeMeshSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.originX = -1000;
    spec.originY = -1000;
    for (uint32_t i = 0; i < columns * rows; ++i)
        spec.heights.push_back(int32_t(100 + i));
    return spec;
}

}  // namespace petest
