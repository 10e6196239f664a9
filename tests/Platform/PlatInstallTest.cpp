/*
 * Checks the permission test on program files and the write probe on folders, using a scratch
 * directory named after the process id so that parallel runs stay apart. Both functions return 0
 * or an errno-style code.
 */
#include "Platform/PlatInstall.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(PlatInstall, OnlyAbsoluteOwnFilesNobodyElseWritesAreTrusted) {
    const fs::path dir = fs::temp_directory_path() / ("tl-plat-inst-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "prog";
    std::ofstream(file) << "x";
    // Write permission for group (020) or others (002) is enough to refuse: 0755 passes, 0775 and
    // 0757 do not.
    const struct {
        mode_t mode;
        int result;
    } cases[] = {{0755, 0}, {0700, 0}, {0775, EPERM}, {0757, EPERM}};
    for (const auto& c : cases) {
        chmod(file.c_str(), c.mode);
        EXPECT_EQ(PlatFileCheckTrusted(file.c_str()), c.result) << std::oct << c.mode;
    }
    EXPECT_EQ(PlatFileCheckTrusted("prog"), EINVAL);
    // A directory is reported like a missing file, since only regular files count.
    EXPECT_EQ(PlatFileCheckTrusted(dir.c_str()), ENOENT);
    EXPECT_EQ(PlatFileCheckTrusted((dir / "missing").c_str()), ENOENT);

    // The probe leaves the folder as it was, a file with the plain prefix
    // name included.
    std::ofstream(dir / "_temp$.dat") << "user data";
    EXPECT_EQ(PlatFolderProbeWrite(dir.c_str(), "_temp$.dat"), 0);
    // Two entries, the program and the user's file, so the probe left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    EXPECT_EQ(fs::file_size(dir / "_temp$.dat"), 9u);
    EXPECT_NE(PlatFolderProbeWrite((dir / "missing").c_str(), "_temp$.dat"), 0);
    fs::remove_all(dir);
}

}  // namespace
