#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/AgentView/AvSelect.h"
#include "Engine/Image/ImgBmp.h"
#include "Engine/Model/Amet.h"
#include "Text/ConstTables.h"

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

bool Listed(const std::vector<u8>& list, u32 id) {
    for (size_t i = 4; i + 12 <= list.size(); i += 12)
        if (list[i] == (id & 0xFF) && list[i + 1] == (id >> 8 & 0xFF) &&
            list[i + 2] == (id >> 16 & 0xFF) && list[i + 3] == (id >> 24))
            return true;
    return false;
}

// The fixture tool writes every texture the agent view opens by id as a
// picture our reader takes (the streak textures by the rows the program
// was built with), the models as packed model streams, and lists them all
// in a new dependency list.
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
    struct Row {
        u32 id;
        u32 width, height;
    };
    std::vector<Row> rows = {{9089, 64, 64},    {9091, 64, 64},   {9087, 64, 64},
                             {95099, 256, 128}, {104587, 256, 128}, {87548, 64, 64},
                             {191423, 64, 64}};
    for (u32 k = 0; k < CONST_STREAK_COUNT; ++k)
        if (const u32 texture = ConstStreakGet(k)->texture)
            rows.push_back({texture, 64, 16});
    EXPECT_EQ(rows.size(), 7u + 11u);
    const u32 models[] = {AV_GROUND_MARKER_MODEL, 254690, 254695, 254696, 254697};
    const std::vector<u8> list = ReadAll(dir + "/" + listId);
    ASSERT_EQ(list.size(), 4u + 12u * (rows.size() + 5u + 1u));
    // The model effects file: whole by the model system's own check, a key
    // for each of the 15 combinations of the view's four effects.
    {
        const std::vector<u8> fx = ReadAll(dir + "/325af");
        ASSERT_GT(fx.size(), 20u);
        EXPECT_EQ(ModelEffectsCheck(fx.data(), u32(fx.size())), 1u);
        u32 keys = 0;
        std::memcpy(&keys, fx.data() + 16, 4);
        EXPECT_EQ(keys, 15u);
        EXPECT_TRUE(Listed(list, AMET_FILE_ID));
    }
    for (u32 id : models) {
        char name[16];
        std::snprintf(name, sizeof name, "/%x", id);
        const std::vector<u8> data = ReadAll(dir + name);
        ASSERT_GT(data.size(), 5u) << id;
        // The packed stream: the model files' chunk framing, version 2.
        EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "fflt") << id;
        EXPECT_EQ(data[4], 2u) << id;
        EXPECT_TRUE(Listed(list, id)) << id;
    }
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
        EXPECT_TRUE(Listed(list, r.id)) << r.id;
    }
    // Again on the same folder: the same list.
    EXPECT_EQ(Shell(std::string(AV_PYTHON) + " " + AV_DATA_TOOL + " " + dir + " 10000001"), out);
    Shell("rm -rf " + dir);
}

}  // namespace AvDataTest
