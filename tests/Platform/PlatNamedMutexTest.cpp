/*
 * Follows named mutexes kept in a private folder through creation, waiting, release and
 * abandonment. Two handles to one name in the same process stand in for two owners, so the order
 * of calls decides each wait's result. The folder setting is global, so both tests put it back to
 * null before removing their folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

#include "Platform/PlatNamedMutex.h"

namespace {
// Returns a path without creating it, so the first test can see the folder being made with mode
// 0700.
std::string FreshFolder() {
    std::random_device rd;
    return (std::filesystem::temp_directory_path() /
            ("tl-mutex-" + std::to_string(rd()) + std::to_string(rd())))
        .string();
}
}  // namespace

TEST(PlatNamedMutex, HeldReleasedAndAbandoned) {
    const std::string folder = FreshFolder();
    PlatNamedMutexSetFolder(folder.c_str());
    // Slashes and a length beyond the usual 255-byte limit mean this text could not be a file name
    // as it stands.
    const std::string name = "TL-Mutex-Window-A title/with\\odd chars " + std::string(300, 'x');
    bool exists = true;
    PlatNamedMutex* first = PlatNamedMutexCreate(name.c_str(), true, &exists, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(exists);
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    PlatNamedMutex* second = PlatNamedMutexCreate(name.c_str(), true, &exists, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(exists);
    EXPECT_EQ(PlatNamedMutexWait(second, 30), kPlatMutexTimedOut);
    PlatNamedMutexRelease(first);
    EXPECT_EQ(PlatNamedMutexWait(second, 1000), kPlatMutexAcquired);
    PlatNamedMutexClose(second);  // ends holding it
    // The second handle was closed without a release, so the next waiter is told the mutex was
    // abandoned.
    EXPECT_EQ(PlatNamedMutexWait(first, 1000), kPlatMutexAbandoned);
    PlatNamedMutexClose(first);

    // Names differing only past the cut stay apart.
    PlatNamedMutex* a = PlatNamedMutexCreate((name + "1").c_str(), true, &exists, nullptr);
    PlatNamedMutex* b = PlatNamedMutexCreate((name + "2").c_str(), true, &exists, nullptr);
    // This is the answer for b, created while a is still open.
    EXPECT_FALSE(exists);
    PlatNamedMutexClose(a);
    PlatNamedMutexClose(b);
    PlatNamedMutexSetFolder(nullptr);
    std::filesystem::remove_all(folder);
}

TEST(PlatNamedMutex, RefusesAFolderOthersCanEnter) {
    const std::string folder = FreshFolder();
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    PlatNamedMutexSetFolder(folder.c_str());
    bool exists = false;
    uint32_t error = 0;
    EXPECT_EQ(PlatNamedMutexCreate("TL-Mutex-Window-x", true, &exists, &error), nullptr);
    EXPECT_NE(error, 0u);
    PlatNamedMutexSetFolder(nullptr);
    std::filesystem::remove_all(folder);
}
