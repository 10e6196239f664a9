// The preview backdrop's shader material record: the builder's output, a
// material file with a texture list for devices without techniques and a
// technique the shader device's reader takes, and a pixel program that
// shades as the plain material does (the builder's numpy check).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Ui/SkillsItems/Items/GmDoll.h"

namespace GmDollRingDataTest {
namespace {

std::string Builder() {
    return std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/doll_ring_record.py' ";
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(GmDollRingData, IsTheBuildersOutputAndShadesAsItSays) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("doll_ring_" + std::to_string(std::random_device{}()) + ".cpp");
    ASSERT_EQ(std::system((Builder() + "cpp '" + out.string() + "'").c_str()), 0);
    EXPECT_EQ(ReadAll(out.string()),
              ReadAll(std::string(TL_TEST_SOURCE_DIR) + "/Ui/SkillsItems/Items/GmDollRingData.cpp"))
        << "Ui/SkillsItems/Items/GmDollRingData.cpp is stale: rewrite it with the builder";
    std::filesystem::remove(out);
    EXPECT_EQ(std::system((Builder() + "check 7 > /dev/null").c_str()), 0);
}

TEST(GmDollRingData, RecordIsAMaterialFileWithBothForms) {
    const GmDollRingRecord& r = kGmDollRingRecord;
    EXPECT_EQ(GrMatImageCheck(r.size, r.bytes), nullptr);
    GrMatGrmt grmt{};
    const char* why = nullptr;
    ASSERT_TRUE(GrMatReadGrmt(r.size, r.bytes, &grmt, &why)) << why;
    EXPECT_EQ(grmt.textureCount, 2u);
    u32 size = 0;
    EXPECT_NE(GrMatChunkData(r.size, r.bytes, GR_MAT_CHUNK_GRSN, &size), nullptr);
    const u8* chunk = GrMatChunkData(r.size, r.bytes, GR_MAT_CHUNK_DX9S, &size);
    ASSERT_NE(chunk, nullptr);
    EXPECT_TRUE(Dx9ShaderBinaryValidate(chunk - 8, 8 + u64(size)));
}

}  // namespace
}  // namespace GmDollRingDataTest
