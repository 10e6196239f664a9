// The models' built-in shading data: the builder's output, material records
// both back ends' readers take, pixel programs that shade as the builder says
// (its numpy check), and a glow program the older device relocates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxShadAsm.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Model/MdlTexProgramData.h"

namespace {

// Returns the start of a shell command, ending in a space so that a subcommand can follow. The
// quotes keep a source path with spaces in one argument.
std::string Builder() {
    return std::string(TL_MODEL_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/model/mdl_programs.py' ";
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(MdlTexProgramData, IsTheBuildersOutputAndShadesAsItSays) {
    // The random number in the name keeps test runs at the same time from writing to one file.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("mdl_programs_" + std::to_string(std::random_device{}()) + ".cpp");
    // This stops the test when the builder fails, since there would be no output to compare.
    ASSERT_EQ(std::system((Builder() + "cpp '" + out.string() + "'").c_str()), 0);
    EXPECT_EQ(ReadAll(out.string()), ReadAll(std::string(TL_TEST_SOURCE_DIR) + "/Engine/Model/MdlTexProgramData.cpp"))
        << "Engine/Model/MdlTexProgramData.cpp is stale: rewrite it with the builder";
    std::filesystem::remove(out);
    // The exit status carries the verdict of the shading check, so its printed report is dropped.
    EXPECT_EQ(std::system((Builder() + "check 11 > /dev/null").c_str()), 0);
}

TEST(MdlTexProgramData, RecordsAreMaterialFilesWithATechnique) {
    // Both tables follow the order of the built-in records, so a record that moves needs its
    // entries moved as well.
    const u32 textures[MDL_PROGRAM_RECORD_COUNT] = {2, 2, 2, 2, 3};
    const u32 sorts[MDL_PROGRAM_RECORD_COUNT] = {8, 8, 1, 1, 8};
    for (u32 i = 0; i < MDL_PROGRAM_RECORD_COUNT; ++i) {
        SCOPED_TRACE(i);
        const ModelProgramData& r = kModelProgramRecords[i];
        EXPECT_EQ(GrMatImageCheck(r.size, r.bytes), nullptr);
        GrMatGrmt grmt{};
        const char* why = nullptr;
        ASSERT_TRUE(GrMatReadGrmt(r.size, r.bytes, &grmt, &why)) << why;
        EXPECT_EQ(grmt.textureCount, textures[i]);
        EXPECT_EQ(grmt.sortCode, sorts[i]);
        u32 size = 0;
        // The chunk pointer is past the 8-byte chunk head, but the validator wants the head
        // included. For 100 bytes of data it gets the address 8 bytes earlier and a size of 108.
        const u8* chunk = GrMatChunkData(r.size, r.bytes, GR_MAT_CHUNK_DX9S, &size);
        ASSERT_NE(chunk, nullptr);
        EXPECT_TRUE(Dx9ShaderBinaryValidate(chunk - 8, 8 + u64(size)));
    }
}

u32 RegisterConstant(const char* name, u32 registers) {
    return GrMatConstRegister(name, registers);
}

TEST(MdlTexProgramData, GlowProgramRelocatesOnTheOlderDevice) {
    // The callback table belongs to shared device state, so it is saved whole here and put back at
    // the end.
    const GrDdiCallbacks saved = DxState8().callbacks;
    // The relocation registers material constants by name through this slot, and here the call
    // goes straight to the real registry.
    DxState8().callbacks.slot[GR_CB_MAT_CONST_REGISTER] = reinterpret_cast<GrDdiProc>(&RegisterConstant);
    const DxShaderProgramData program{kModelGlowProgram.bytes, kModelGlowProgram.size, kModelGlowNames,
                                      MDL_GLOW_NAME_COUNT};
    // The program must relocate for plain positions and for positions that carry one blend weight.
    for (u32 position : {u32(DX_FVF_XYZ), u32(DX_FVF_XYZB1)}) {
        SCOPED_TRACE(position);
        DxShaderKey key{};
        key.fvf = position | DX_FVF_NORMAL | 1u << DX_FVF_TEXCOUNT_SHIFT;
        key.texCoords[0] = 0;
        key.vertexShader = 1;
        std::vector<u32> tokens;
        DxConstList consts;
        u32 flags = 0;
        ASSERT_TRUE(DxShadAsmRelocateProgram(0, key, 1, program, &tokens, &consts, &flags));
        // Every name reaches its slot: the camera, the view-projection rows,
        // the fixed values, and the three glow constants as material ones.
        std::vector<u32> slots, material;
        // Slots from DX_CONST_MATERIAL upwards belong to material constants. Splitting there lets
        // the fixed names be looked up one by one while the glow constants are counted.
        for (const DxConstPair& p : consts)
            (p.slot >= DX_CONST_MATERIAL ? material : slots).push_back(p.slot);
        for (const char* name : {"grCamera", "grConstColor", "grOne", "grHalf", "grViewProjT0", "grViewProjT1",
                                 "grViewProjT2", "grViewProjT3"})
            EXPECT_NE(std::find(slots.begin(), slots.end(), DxShadAsmConstId(name)), slots.end()) << name;
        EXPECT_EQ(material.size(), 3u);
    }
    DxState8().callbacks = saved;
    // Clears the names that the relocation registered, so later tests start with an empty
    // registry.
    GrMatConstTestReset();
}

}  // namespace
