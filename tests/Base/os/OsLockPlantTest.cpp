// Another local user plants something at this user's shared lock path: the
// program still starts, keeps its mutexes in a private place, and a second
// start of the same user still sees the first. Needs root to act as two users.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/PlatProcess.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTempDir.h"

namespace {

// Users of this run alone: test runs side by side on one machine would
// otherwise plant and clear each other's shared lock path.
const uid_t kUser = 200000 + 2 * (uid_t(getpid()) % 100000);  // starts the program
const uid_t kOther = kUser + 1;                                 // plants the path first

std::string AsUser(uid_t uid) {
    return std::to_string(uid);
}

// Runs the peer's start as kUser with only HOME set; its output line.
PlatProcess* StartAs(const std::string& home, const std::string& out, const char* waitMs,
                     const char* holdMs) {
    return PlatProcessSpawn({"/usr/bin/setpriv", "--reuid=" + AsUser(kUser),
                             "--regid=" + AsUser(kUser), "--clear-groups", "/usr/bin/env", "-i",
                             "HOME=" + home, "PATH=/usr/bin:/bin", OsPeerPath(), "start",
                             "Tolvanir Planted", waitMs, holdMs, out});
}

// Whether path appears within waitMs: a loaded machine runs the peer late.
bool Appears(const std::string& path, int waitMs) {
    for (int i = 0; i < waitMs / 10 && !std::filesystem::exists(path); ++i)
        PlatSleepMs(10);
    return std::filesystem::exists(path);
}

// Ends a started peer when the test leaves its case, by any path.
struct Started {
    PlatProcess* process;
    ~Started() { PlatProcessClose(process); }
};

std::string ReadLine(const std::string& path, int waitMs) {
    Appears(path, waitMs);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

TEST(OsLockPlant, ProgramStartsBesideAPlantedLockPath) {
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as two users needs root";
    namespace fs = std::filesystem;
    const std::string planted = "/tmp/tolvanir-locks-" + AsUser(kUser);
    const std::string decoy = "/tmp/tolvanir-decoy-" + AsUser(kOther);
    enum Kind { kOpenFolder, kOthersFolder, kLink, kFile };
    for (Kind kind : {kOpenFolder, kOthersFolder, kLink, kFile}) {
        SCOPED_TRACE(int(kind));
        std::error_code ec;
        fs::remove_all(planted, ec);
        fs::remove_all(decoy, ec);
        OsTempDir work;
        chmod(work.Path().c_str(), 0755);
        const std::string home = work.Path() + "/home";
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(chown(home.c_str(), kUser, kUser), 0);
        const std::string out = work.Path() + "/out";
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        chmod(out.c_str(), 0777);

        switch (kind) {
        case kOpenFolder:
            ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
            chmod(planted.c_str(), 0777);
            break;
        case kOthersFolder: ASSERT_EQ(mkdir(planted.c_str(), 0700), 0); break;
        case kLink:
            ASSERT_EQ(mkdir(decoy.c_str(), 0777), 0);
            chmod(decoy.c_str(), 0777);
            ASSERT_EQ(lchown(decoy.c_str(), kOther, kOther), 0);
            ASSERT_EQ(symlink(decoy.c_str(), planted.c_str()), 0);
            break;
        case kFile: std::ofstream(planted) << "x"; break;
        }
        ASSERT_EQ(lchown(planted.c_str(), kOther, kOther), 0);

        // The first start holds its mutexes until it is ended here: a slow
        // second start must still find them held.
        const Started first{StartAs(home, out + "/first", "500", "600000")};
        ASSERT_NE(first.process, nullptr);
        const std::string place = home + "/.local/state/tolvanir-locks";
        EXPECT_EQ(ReadLine(out + "/first", 30000), "0 0 " + place);
        EXPECT_TRUE(Appears(place + "/TL-Mutex-OsPatch.lock", 30000));
        EXPECT_TRUE(Appears(place + "/TL-Mutex-Window-Tolvanir%20Planted.lock", 30000));

        {
            const Started second{StartAs(home, out + "/second", "300", "0")};
            ASSERT_NE(second.process, nullptr);
            EXPECT_EQ(ReadLine(out + "/second", 30000), "1 1 " + place);
            int code = -1;
            EXPECT_TRUE(PlatProcessWait(second.process, 30000, &code));
            EXPECT_EQ(code, 0);
        }

        // Nothing was written where the other user could see it.
        struct stat st{};
        ASSERT_EQ(lstat(planted.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther);
        if (kind == kOpenFolder || kind == kOthersFolder) {
            EXPECT_TRUE(fs::is_empty(planted));
        }
        if (kind == kLink) {
            EXPECT_TRUE(fs::is_empty(decoy));
        }
    }
    std::error_code ec;
    fs::remove_all(planted, ec);
    fs::remove_all(decoy, ec);
}
