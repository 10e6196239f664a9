/*
 * Writes a private file over an existing one and checks that both content and permissions are
 * replaced, then that a missing parent folder is reported as failure.
 */
#include "Platform/PlatPrivateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST(PlatPrivateFile, WritesOwnerOnlyAndReplacesExisting) {
    auto dir = std::filesystem::temp_directory_path() /
               ("plat_private_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = (dir / "f.bin").string();
    {
        // The old file is longer and gets mode 0644, so a kept tail or a kept mode would both be
        // noticed.
        std::ofstream old(path);
        old << "much longer old content";
    }
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(PlatWritePrivateFile(path.c_str(), "abc", 3));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "abc");
    EXPECT_FALSE(PlatWritePrivateFile((dir / "missing" / "x").string().c_str(), "a", 1));
    std::filesystem::remove_all(dir);
}
