// The program's network diagnostics with no one at its window: the run
// writes its log, says where it is and ends at the end of its input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/Net/Login/PeerUtil.h"
#include "tests/Program/ProgramRunKit.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramDiag, WritesTheLogAndEndsWithTheInput) {
    const fs::path dir = peer::FreshDir("tl_diag_");
    const std::string home = (dir / "home").string();
    fs::create_directories(dir / "registry");
    const std::string cmd = "HOME='" + home + "' XDG_DATA_HOME='" + home + "' XDG_DOCUMENTS_DIR='" + home +
                            "' XDG_RUNTIME_DIR='" + programtest::PrivateRunDir(dir) + "' TL_REGISTRY_DIR='" + (dir / "registry").string() + "' timeout 300 '" +
                            std::string(TL_CLIENT_EXE) + "' -diag < /dev/null > '" + (dir / "out").string() +
                            "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::string output = peer::ReadAll(dir / "out");
    EXPECT_NE(output.find("network diagnostics done; the log is "), std::string::npos) << output;
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename() == "NetworkDiag.log") {
            found = true;
            EXPECT_NE(peer::ReadAll(e.path()).find("diagnostic utility"), std::string::npos);
        }
    EXPECT_TRUE(found) << output;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
