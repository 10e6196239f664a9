/*
 * Checks the building blocks for keeping files private: a folder closed to others, a file created
 * without replacing anything, removal, and SHA-256. The file functions return 0 or an errno value,
 * and the tests compare the exact code where the cause matters. Each file test works in a fresh
 * folder and looks at the disk afterwards, because a refused call must also have changed nothing.
 */
#include "Platform/PlatSecureFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart; the removal first clears what an earlier run with the
// same id may have left.
fs::path FreshDir() {
    fs::path dir = fs::temp_directory_path() / ("plat_secure_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    // Two hex digits and the terminating zero that snprintf writes.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

}  // namespace

TEST(PlatSecureFile, PrivateFolderIsCreatedOwnerOnlyAndOthersAreRefused) {
    const fs::path dir = FreshDir();
    const std::string mine = (dir / "mine").string();
    ASSERT_EQ(PlatPrivateDirEnsure(mine.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PlatPrivateDirEnsure(mine.c_str()), 0);  // again: accepted

    const std::string open = (dir / "open").string();
    // The caller owns this folder, yet 0755 lets others enter it, and that alone gets it refused.
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    EXPECT_EQ(PlatPrivateDirEnsure(open.c_str()), EPERM);
    const std::string link = (dir / "link").string();
    // The link leads to a folder accepted above, so the refusal is about the link itself.
    ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
    EXPECT_EQ(PlatPrivateDirEnsure(link.c_str()), EPERM);
    const std::string file = (dir / "file").string();
    std::ofstream(file) << "x";
    EXPECT_EQ(PlatPrivateDirEnsure(file.c_str()), EPERM);
    fs::remove_all(dir);
}

TEST(PlatSecureFile, ExclusiveCreationNeverReplacesOrFollows) {
    const fs::path dir = FreshDir();
    const std::string path = (dir / "lib.so").string();
    ASSERT_EQ(PlatFileCreateExclusive(path.c_str(), "abc", 3), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    // 077 masks the group and other bits, which must be clear; the owner's bits are left open.
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(PlatFileCreateExclusive(path.c_str(), "defg", 4), EEXIST);
    // Still the 3 bytes of the first write, not the 4 of the refused one.
    EXPECT_EQ(fs::file_size(path), 3u);

    // A link planted at the name is not followed, even a dangling one.
    const std::string target = (dir / "target").string();
    const std::string link = (dir / "planted.so").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(PlatFileCreateExclusive(link.c_str(), "x", 1), EEXIST);
    EXPECT_FALSE(fs::exists(target));

    EXPECT_EQ(PlatFileRemove(path.c_str()), 0);
    EXPECT_EQ(PlatFileRemove(path.c_str()), ENOENT);
    fs::remove_all(dir);
}

TEST(PlatSecureFile, Sha256MatchesStandardVectors) {
    // The third input is 56 bytes long: with the padding byte and the 8-byte length it no longer
    // fits one 64-byte block, so a second one is processed.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        uint8_t out[PLAT_SHA256_BYTES];
        PlatSha256(c.input.data(), c.input.size(), out);
        EXPECT_EQ(Hex(out, sizeof out), c.digest) << c.input;
    }
}
