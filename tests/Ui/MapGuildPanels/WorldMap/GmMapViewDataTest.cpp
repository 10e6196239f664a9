// The continent map view's fixture tool: every cell picture and tile the view
// opens for the demo worlds is written as a picture our reader takes, at the size
// its grid asks, and listed in the new dependency list.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/Image/ImgBmp.h"
#include "Text/ConstWorld.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmapviewdatatest {

// Runs the fixture tool in a temporary folder and checks the result from outside: the first line
// it prints names the list file, and each wanted id must open as a picture file and appear in that
// list. The wanted ids come from the world records, so the tool has to agree with the table the
// program reads.
std::vector<u8> ViewDataRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// The exit status is dropped, so a failed command shows only through its output or the files it
// leaves.
std::string ViewDataShell(const std::string& command) {
    int status = 0;
    return uigltest::Shell(command, &status);
}

// Records of 12 bytes follow a 4-byte head, each starting with its id in little-endian order. A
// list of 28 bytes is read at 4 and 16; an incomplete last record is ignored.
bool ViewDataListed(const std::vector<u8>& list, u32 id) {
    for (size_t i = 4; i + 12 <= list.size(); i += 12)
        if ((u32(list[i]) | u32(list[i + 1]) << 8 | u32(list[i + 2]) << 16 | u32(list[i + 3]) << 24) == id)
            return true;
    return false;
}

TEST(GmMapViewData, TheFixtureToolsPicturesRead) {
    const std::string dir = testing::TempDir() + "worldmap_" + std::to_string(::getpid());
    ViewDataShell("rm -rf " + dir + " && mkdir -p " + dir);
    {
        // The seed list is a head without records. The inner block closes the stream, so the bytes
        // are on disk before the tool starts.
        std::ofstream list(dir + "/10000001", std::ios::binary);
        list.write("\0\0\0\0", 4);
    }
    const std::string tool = std::string(TL_TEST_PYTHON) + " " + TL_TEST_SOURCE_DIR + "/tools/worldmap/build_worldmap.py " + dir + " 10000001";
    const std::string out = ViewDataShell(tool);
    ASSERT_NE(out.find('\n'), std::string::npos) << out;
    const std::vector<u8> list = ViewDataRead(dir + "/" + out.substr(0, out.find('\n')));
    struct Want {
        u32 id, size;
    };
    // With the tiles' fog ramp and the two frontier bands.
    std::vector<Want> wants = {{78881, 64}, {78880, 64}, {72304, 64},  {72168, 64},  {66630, 32},
                               {23867, 32}, {52024, 64}, {265588, 64}, {265590, 64}};
    for (u32 w = 0; w <= 6; ++w) {
        const ConstWorldRecord* r = ConstWorldGet(w);
        for (i32 y = 0; y < r->height0; ++y)
            for (i32 x = 0; x < r->width0; ++x)
                wants.push_back({ConstWorldMapTile(0, w, u32(x), u32(y)), 128});
        for (i32 y = 0; y < r->height1; ++y)
            for (i32 x = 0; x < r->width1; ++x)
                wants.push_back({ConstWorldMapTile(1, w, u32(x), u32(y)), 64});
        // Texels along a fog cell's side: 4 tiles across and 2 fog columns give 4 * 512 / 8 / 2 =
        // 128.
        const u32 fog = u32(r->width0) * 512 / 8 / u32(r->width2);
        for (i32 y = 0; y < r->height2; ++y)
            for (i32 x = 0; x < r->width2; ++x)
                wants.push_back({ConstWorldMapTile(2, w, u32(x), u32(y)), fog});
    }
    for (const Want& want : wants) {
        char name[16];
        // Files are named by id in unpadded lower-case hex, so 78881 is "/13421".
        std::snprintf(name, sizeof name, "/%x", want.id);
        const std::vector<u8> data = ViewDataRead(dir + name);
        ImgPixelFormat format{};
        ImgSize size{};
        u32 levels = 0;
        ASSERT_TRUE(ImgBmpRecognise(data.data(), u32(data.size()), &format, &size, &levels)) << want.id;
        EXPECT_EQ(size.width, want.size) << want.id;
        EXPECT_EQ(size.height, want.size) << want.id;
        EXPECT_TRUE(ViewDataListed(list, want.id)) << want.id;
    }
    // Again on the same folder: the same list.
    EXPECT_EQ(ViewDataShell(tool), out);
    // A failed ASSERT returns before this, leaving the folder behind for inspection.
    ViewDataShell("rm -rf " + dir);
}

}  // namespace gmmapviewdatatest
