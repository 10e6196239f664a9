/*
 * Runs the patch code inside a separate probe program and judges it from outside, by exit codes,
 * by the lines the probe logs and by the bytes left on disk. The fixture gives each test its own
 * folder with a copy of the probe to patch, a signed new build made from the same bytes plus a
 * marker, and a folder for locks. The probe learns of the log and the locks through environment
 * variables, so these are set before it is first started. A patched program goes on running after
 * the first process has ended, so tests poll the log for its line before they compare the whole
 * log.
 */
#include "Base/os/OsPatch.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Platform/PlatPatch.h"
#include "Platform/PlatProcess.h"
#include "Platform/PlatThread.h"
#include "tests/ScopedEnv.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string. WaitForLine depends on this, since it may
// poll before the log exists.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(p));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Gives the exit code, -1 when nothing could be started and -2 when the child did not end within
// 60 seconds, so neither failure looks like the 0 or 3 the tests expect.
int RunProbe(const std::vector<std::string>& argv) {
    PlatProcess* p = PlatProcessSpawn(argv);
    if (!p)
        return -1;
    int code = -1;
    if (!PlatProcessWait(p, 60000, &code))
        code = -2;
    PlatProcessClose(p);
    return code;
}

class OsPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // folder's real name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "tl-patch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "locks");
        // Replacing the permissions takes away whatever the umask left to group and others.
        fs::permissions(dir_ / "locks", fs::perms::owner_all, fs::perm_options::replace);
        log_.Set((dir_ / "log").c_str());
        locks_.Set((dir_ / "locks").c_str());
        prog_ = dir_ / "prog";
        fs::copy_file(TL_PATCH_PROBE, prog_);
        // The new build: the same program with a marker it recognises.
        newBuild_ = ReadText(prog_) + "PATCH-PROBE-NEW-BUILD";
        WriteText(dir_ / "new.bin", newBuild_);
        // Nothing else in the fixture makes new.sig or key: this run has to produce both, so it
        // must come after new.bin is written and before any test patches.
        ASSERT_EQ(RunProbe({TL_PATCH_PROBE, "sign", (dir_ / "new.bin").string(),
                       (dir_ / "new.sig").string(), (dir_ / "key").string()}),
                  0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Looks 3000 times with 10 ms between, so about 30 seconds, rereading the whole log each time.
    // Only the start of a line is compared because arguments and paths follow it.
    bool WaitForLine(const std::string& prefix) {
        for (int i = 0; i < 3000; ++i) {
            for (const std::string& line : Lines(dir_ / "log"))
                if (line.rfind(prefix, 0) == 0)
                    return true;
            PlatSleepMs(10);
        }
        return false;
    }

    testenv::ScopedEnv log_{"TL_PROBE_LOG", nullptr};
    testenv::ScopedEnv locks_{"TL_PROBE_LOCKS", nullptr};
    testenv::ScopedEnv restart_{"TL_PROBE_RESTART", nullptr};
    fs::path dir_;
    fs::path prog_;
    std::string newBuild_;
};

TEST_F(OsPatchTest, ThreeGenerationsReplaceTheProgramAndKeepItsArguments) {
    // A copy of the old program still running keeps its file busy: it has to
    // be moved aside, and a numbered leftover past a gap goes too.
    PlatProcess* busy = PlatProcessSpawn({prog_.string(), "busy", "60"});
    ASSERT_NE(busy, nullptr);
    // The spawned copy counts as busy only once the system is really executing the file. Patching
    // earlier could find the file writable and never take the path that moves it aside.
    for (int i = 0; i < 3000 && PlatFileWriteBusy(prog_.c_str()) != ETXTBSY; ++i)
        PlatSleepMs(10);
    WriteText(dir_ / "prog.007", "leftover");
    restart_.Set("1");

    // "two words" has to stay one argument through both restarts. The password switch, its value
    // and the joined email switch must be gone from the last command line.
    ASSERT_EQ(RunProbe({prog_.string(), "patch", (dir_ / "new.bin").string(),
                   (dir_ / "new.sig").string(), (dir_ / "key").string(), "two words",
                   "-password", "hunter2", "-emailme@example.org", "last"}),
              0);
    ASSERT_TRUE(WaitForLine("new "));
    const std::string p = prog_.string();
    // Three processes show up here: the old program, the copy at prog.tmp it hands over to, and
    // the new build back at the original path. The whole log is compared, so an extra, missing or
    // reordered line fails too.
    const std::vector<std::string> expected{
        "old " + p, "started", "handed over " + p + ".tmp",
        "new " + p + "|patch|" + (dir_ / "new.bin").string() + "|" + (dir_ / "new.sig").string() +
            "|" + (dir_ / "key").string() + "|two words|last|-image"};
    EXPECT_EQ(Lines(dir_ / "log"), expected);

    EXPECT_EQ(ReadText(prog_), newBuild_);
    const fs::perms perms = fs::status(prog_).permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
    // The temporary copy stays behind as an empty file, so its size is checked rather than its
    // absence.
    EXPECT_EQ(fs::file_size(dir_ / "prog.tmp"), 0u);
    // Covers both prog.007 and the old program that was moved aside, although a process is still
    // running from the latter: a running file can be unlinked.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().rfind("prog.0", 0), std::string::npos)
            << entry.path();
    PlatProcessClose(busy);
}

TEST_F(OsPatchTest, UnsignedTamperedOrKeylessBuildsAreRefused) {
    std::string tampered = newBuild_;
    // Flips one bit in the middle, so the length and every other byte still agree with what was
    // signed.
    tampered[tampered.size() / 2] ^= 1;
    WriteText(dir_ / "bad.bin", tampered);
    const std::string oldBytes = ReadText(prog_);
    struct Case {
        const char* build;
        const char* sig;
        const char* key;
    } cases[] = {{"bad.bin", "new.sig", "key"}, {"new.bin", "-", "key"}, {"new.bin", "new.sig", "-"}};
    // Each case spoils one of the three inputs and keeps the other two good, so a refusal can only
    // come from the spoiled one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build) + " " + c.sig + " " + c.key);
        // The log is appended to across runs, so it is removed to let each case be compared with
        // its own two lines.
        fs::remove(dir_ / "log");
        // A "-" stands for an input that is not given and must reach the probe as it is, not as a
        // path in the folder.
        auto arg = [&](const char* name) {
            return std::string(name) == "-" ? std::string("-") : (dir_ / name).string();
        };
        EXPECT_EQ(RunProbe({prog_.string(), "patch", arg(c.build), arg(c.sig), arg(c.key)}), 3);
        EXPECT_EQ(Lines(dir_ / "log"), (std::vector<std::string>{"old " + prog_.string(), "refused"}));
        EXPECT_EQ(ReadText(prog_), oldBytes);
        EXPECT_FALSE(fs::exists(dir_ / "prog.tmp"));
    }
}

TEST_F(OsPatchTest, WithoutDataTheTargetIsStartedAndNothingWritten) {
    const fs::path other = dir_ / "other";
    fs::copy_file(TL_PATCH_PROBE, other);
    ASSERT_EQ(RunProbe({prog_.string(), "launch", other.string()}), 0);
    ASSERT_TRUE(WaitForLine("launched "));
    EXPECT_EQ(Lines(dir_ / "log"), (std::vector<std::string>{"launched " + other.string()}));
    // Neither the program that launches nor the one launched may leave a temporary copy.
    EXPECT_FALSE(fs::exists(dir_ / "prog.tmp"));
    EXPECT_FALSE(fs::exists(dir_ / "other.tmp"));
}

TEST_F(OsPatchTest, TwoPatchersNeverHoldTheLockTogether) {
    PlatProcess* a = PlatProcessSpawn({prog_.string(), "hold"});
    PlatProcess* b = PlatProcessSpawn({prog_.string(), "hold"});
    ASSERT_TRUE(a && b);
    int code = 0;
    EXPECT_TRUE(PlatProcessWait(a, 60000, &code));
    EXPECT_TRUE(PlatProcessWait(b, 60000, &code));
    PlatProcessClose(a);
    PlatProcessClose(b);
    // Had the two holders overlapped, the log would show two "enter" lines in a row. Which process
    // came first does not matter.
    EXPECT_EQ(Lines(dir_ / "log"),
              (std::vector<std::string>{"enter", "leave", "enter", "leave"}));
}

TEST_F(OsPatchTest, WritingOverARunningProgramMovesItAside) {
    PlatProcess* busy = PlatProcessSpawn({prog_.string(), "busy", "60"});
    ASSERT_NE(busy, nullptr);
    for (int i = 0; i < 3000 && PlatFileWriteBusy(prog_.c_str()) != ETXTBSY; ++i)
        PlatSleepMs(10);
    const std::string oldBytes = ReadText(prog_);
    // Slot 000 is already taken by a stale file. The old program must replace it, which the check
    // for oldBytes in prog.000 proves below.
    WriteText(dir_ / "prog.000", "stale");
    const std::u16string path = OsUtf8ToWide(prog_.string());
    EXPECT_EQ(OsPatchWriteFile(path.c_str(), "new", 3, 0), 1u);
    EXPECT_EQ(ReadText(prog_), "new");
    EXPECT_EQ(ReadText(dir_ / "prog.000"), oldBytes);
    PlatProcessClose(busy);
}

TEST(OsPatchArgs, SecretsAreLeftOutOfForwardedArguments) {
    // A bare -password or /EMAIL takes the next argument with it. A switch with its value joined
    // on, such as -email:a@b, goes alone, so "keep" after it survives. -portal shares only its
    // first letter with -password and stays.
    const std::vector<std::string> in{"-password", "p w", "/EMAIL", "a@b", "-passwordx",
                                      "-email:a@b", "keep", "-image", "-portal", "x"};
    EXPECT_EQ(OsPatchStripSecrets(in),
              (std::vector<std::string>{"keep", "-image", "-portal", "x"}));
}

}  // namespace
