// Fuzz target: the DDS recogniser, 2D reader and cube reader.
#include "Engine/Image/ImgDds.h"
#include "tests/Engine/Image/ImgFuzzCommon.h"

namespace {

u32 Recognise2d(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels) {
    return ImgDdsRecognise(data, bytes, format, size, levels, nullptr);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ImgFuzzSeeds(seeds, u"s.dds", {IMG_FMT_ARGB8888, IMG_FMT_RGB888, IMG_FMT_DXT1, IMG_FMT_VU88}, 0);
    // A cube map: six copies of a chain with the face bits set.
    size_t plain = seeds->size() - 1;
    std::string cube = (*seeds)[plain];
    cube[113] = char(0xFE);  // 0xFE00: cube and all faces
    std::string chain = cube.substr(128);
    for (int i = 0; i < 5; ++i)
        cube += chain;
    seeds->push_back(cube);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzReader(Recognise2d, ImgDdsRead, data, size);
    ImgLevelTable** cube = nullptr;
    ImgPixelFormat fmt;
    ImgSize sz;
    u32 levels;
    if (size < kImgFuzzMaxBytes &&
        GrImageLoadCube(u32(size), data, &cube, &fmt, &sz, &levels))
        MemFree(cube);
    return 0;
}
