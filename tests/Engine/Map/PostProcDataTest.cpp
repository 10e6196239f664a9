// The built-in pass materials: what the builder writes from its programs,
// readable as material images whose techniques the device accepts, and the
// distortion program's moved grid against the formula.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Map/PostProc.h"
#include "tests/Engine/Map/PostProcKit.h"

namespace {

TEST(PostProcData, RecordsAreTheBuildersOutput) {
    const std::string dir = PostProcScratch("amat");
    ASSERT_EQ(PostProcPython("postproc_build.py", "amat " + dir), 0);
    std::ifstream index(dir + "/index.txt");
    std::vector<std::string> names;
    for (std::string n; std::getline(index, n);)
        names.push_back(n);
    ASSERT_EQ(names.size(), size_t(POSTPROC_PASS_COUNT));
    for (u32 i = 0; i < POSTPROC_PASS_COUNT; ++i) {
        SCOPED_TRACE(names[i]);
        std::ifstream f(dir + "/" + names[i] + ".amat", std::ios::binary);
        const std::vector<u8> want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const PostProcRecord& r = kPostProcRecords[i];
        ASSERT_EQ(r.size, want.size()) << "Engine/Map/PostProcData.cpp is stale: rewrite it with the builder";
        EXPECT_EQ(std::memcmp(r.bytes, want.data(), r.size), 0);
        EXPECT_EQ(GrMatImageCheck(r.size, r.bytes), nullptr);
        GrMatGrmt grmt{};
        const char* why = nullptr;
        ASSERT_TRUE(GrMatReadGrmt(r.size, r.bytes, &grmt, &why)) << why;
        EXPECT_EQ(grmt.textureCount, i >= POSTPROC_PASS_BLOOM && i <= POSTPROC_PASS_DISTORT ? 2u : 1u);
        u32 size = 0;
        const u8* chunk = GrMatChunkData(r.size, r.bytes, GR_MAT_CHUNK_DX9S, &size);
        ASSERT_NE(chunk, nullptr);
        EXPECT_TRUE(Dx9ShaderBinaryValidate(chunk - 8, 8 + u64(size)));
    }
}

TEST(PostProcData, DistortionGridMovesAsTheFormula) {
    // The vertex program run by the token interpreter, each vertex within
    // 1e-5 of the offsets in double precision: amplitude, frequency x pi,
    // phase.
    for (const char* args : {"0.05 3.14159265 0.7", "0.3 6.2831853 12.5", "1.0 31.415927 -3"})
        EXPECT_EQ(PostProcOracle(std::string("grid ") + args), 0) << args;
}

}  // namespace
