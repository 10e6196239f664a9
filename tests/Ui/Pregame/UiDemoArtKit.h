#pragma once
// The demo interface data as the fixtures see it: the files a builder of
// tools/ writes, and its art decoded to textures by the engine's own image
// readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFile.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace uigltest {

// Art the fixtures open: the demo data's files by name.
inline std::map<std::u16string, std::string>& DemoArt() {
    static std::map<std::u16string, std::string> files;
    return files;
}

// A demo file decoded to a texture of one level, editable when asked; names
// the demo data lacks open clear.
inline HGrTexture DemoArtOpen(const char16_t* name, u32 flags) {
    const auto it = DemoArt().find(name);
    if (it == DemoArt().end()) {
        const std::vector<u32> clear(32 * 32, 0);
        return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 32, 32, 1, flags & GR_TEX_EDITABLE, clear.data());
    }
    ImgLevelTable* pixels = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format;
    ImgSize size;
    u32 levels = 0;
    if (!GrImageLoad(u32(it->second.size()), it->second.data(), &pixels, &palette, &format, &size, &levels)) {
        ADD_FAILURE() << "a demo picture does not decode";
        return nullptr;
    }
    ImgLevelTable* argb = GrImageAlloc(IMG_FMT_ARGB8888, size, 1, nullptr);
    GrImageBlt(argb, nullptr, IMG_FMT_ARGB8888, pixels, palette, format, size, 1, 0);
    const HGrTexture texture =
        FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, size.width, size.height, 1, flags & GR_TEX_EDITABLE, argb[0]);
    GrImageFree(argb);
    GrImageFree(pixels);
    return texture;
}

// The files a demo data builder of tools/ (`tool`, relative to the source
// tree) writes over an empty dependency list, by file id.
inline std::map<u32, std::string> BuilderFiles(const std::string& tool) {
    std::map<u32, std::string> out;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("game_demo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const char emptyList[4] = {};
    std::ofstream((dir / "abc").string(), std::ios::binary).write(emptyList, sizeof emptyList);
    std::string said;
    const int status =
        TestPyCommand(std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/" + tool + "' '" + dir.string() + "' abc",
                      &said);
    EXPECT_EQ(status, 0) << said;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        char* end = nullptr;
        const std::string stem = entry.path().filename().string();
        const unsigned long id = std::strtoul(stem.c_str(), &end, 16);
        if (*end || id >= 0x10000000)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[u32(id)].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return out;
}

}  // namespace uigltest
