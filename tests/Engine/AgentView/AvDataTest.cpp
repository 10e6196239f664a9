#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Image/ImgBmp.h"

namespace AvDataTest {

std::vector<u8> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

std::string Shell(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    if (!p)
        return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    pclose(p);
    return out;
}

// The fixture tool writes every texture the agent view opens by id as a
// picture our reader takes, and lists them in a new dependency list.
TEST(AvDataTest, TheFixtureToolsTexturesRead) {
    const std::string dir = testing::TempDir() + "avdata";
    Shell("rm -rf " + dir + " && mkdir -p " + dir);
    {
        std::ofstream list(dir + "/10000001", std::ios::binary);
        list.write("\0\0\0\0", 4);
    }
    const std::string out =
        Shell(std::string(AV_PYTHON) + " " + AV_DATA_TOOL + " " + dir + " 10000001");
    ASSERT_NE(out.find('\n'), std::string::npos) << out;
    const std::string listId = out.substr(0, out.find('\n'));
    const struct {
        u32 id;
        u32 width, height;
    } rows[] = {{9089, 64, 64},    {9091, 64, 64},   {9087, 64, 64},  {95099, 256, 128},
                {104587, 256, 128}, {87548, 64, 64}, {191423, 64, 64}};
    const std::vector<u8> list = ReadAll(dir + "/" + listId);
    ASSERT_EQ(list.size(), 4u + 12u * 7u);
    for (const auto& r : rows) {
        char name[16];
        std::snprintf(name, sizeof name, "/%x", r.id);
        const std::vector<u8> data = ReadAll(dir + name);
        ImgPixelFormat format{};
        ImgSize size = {};
        u32 levels = 0;
        ASSERT_TRUE(ImgBmpRecognise(data.data(), u32(data.size()), &format, &size, &levels)) << r.id;
        EXPECT_EQ(size.width, r.width) << r.id;
        EXPECT_EQ(size.height, r.height) << r.id;
        bool listed = false;
        for (size_t i = 4; i + 12 <= list.size(); i += 12)
            listed |= list[i] == (r.id & 0xFF) && list[i + 1] == (r.id >> 8 & 0xFF) &&
                      list[i + 2] == (r.id >> 16 & 0xFF) && list[i + 3] == 0;
        EXPECT_TRUE(listed) << r.id;
    }
    // Again on the same folder: the same list.
    EXPECT_EQ(Shell(std::string(AV_PYTHON) + " " + AV_DATA_TOOL + " " + dir + " 10000001"), out);
    Shell("rm -rf " + dir);
}

}  // namespace AvDataTest
