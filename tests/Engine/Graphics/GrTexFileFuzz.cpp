// Texture files through the texture cache: the mutated file opened as a 2D
// texture (every level, one level, and an edited copy) and as a cube, each
// read back as a back end reads it, every level in every format offered.
// Never fatal; a file the cache refuses gives the placeholder.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgBlt.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Image/ImgFuzzCommon.h"

namespace {

constexpr u64 kTexFuzzMaxPixels = 1u << 16;

FakeFileLayer& Files() {
    static FakeFileLayer files;
    static bool once = [] {
        ImgConvRegisterAll();
        GrTextureInit();
        FileSetLayer(&files);
        return true;
    }();
    (void)once;
    return files;
}

// Every level in every offered format, as callbacks 34, 35 and 31 (or 33) give them.
void Pull(u32 id, bool cube) {
    ImgSize size{};
    u32 levels = 0, flags = 0;
    DdiTextureGetInfo(id, &size, &levels, &flags);
    if (!size.width || !size.height || !levels || levels > ImgCalcLevelCount(size))
        std::abort();
    std::vector<u8> buf;
    u32 format = 0, bits = 0;
    for (u32 n = 0; DdiTextureGetFormat(id, n, &format, &bits); ++n) {
        for (u32 l = 0; l < levels; ++l) {
            const ImgSize ls{std::max(1u, size.width >> l), std::max(1u, size.height >> l)};
            buf.assign(size_t(ImgCalcFormatLevelBytes(format, ls, 0)), 0);
            u32 pitch = 0;
            ImgBltLevelPitches(format, ls.width, 1, &pitch);
            for (u32 f = 0; f < (cube ? IMG_MEM_CUBE_FACES : 1); ++f) {
                if (cube)
                    DdiTextureCubeBlt(id, f, buf.data(), format, pitch, l);
                else
                    DdiTextureBlt(id, buf.data(), format, pitch, l);
            }
        }
    }
}

u32 IdOf(HandleRecord* h) {
    return GrTextureRefFromHandle(h)->data->IdNumber();
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Whole chains and shorter ones, in formats with and without a mip filter.
    ImgFuzzSeeds(seeds, u"s.dds", {IMG_FMT_ARGB8888, IMG_FMT_RGB565, IMG_FMT_DXT1, IMG_FMT_DXT5}, 0);
    ImgFuzzSeeds(seeds, u"s.dds", {IMG_FMT_DXTN, IMG_FMT_VU88, IMG_FMT_DXT3, IMG_FMT_AL88}, 2);
    ImgFuzzSeeds(seeds, u"s.tga", {IMG_FMT_ARGB8888}, 1);
    ImgFuzzSeeds(seeds, u"s.bmp", {IMG_FMT_RGB888}, 1);
    // Cube files: six copies of a chain with the face bits set.
    for (size_t i = 0, n = seeds->size(); i < n; ++i) {
        std::string file = (*seeds)[i];
        if (file.compare(0, 4, "DDS ") != 0 || i % 3)
            continue;
        file[113] = char(0xFE);  // 0xFE00: cube and all faces
        std::string chain = file.substr(128);
        for (u32 f = 1; f < IMG_MEM_CUBE_FACES; ++f)
            file += chain;
        seeds->push_back(file);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeFileLayer& files = Files();
    // Large images (a few bytes of run-length data can claim one) are the
    // image readers' targets; here they would only slow the runs down.
    ImgPixelFormat format;
    ImgSize claimed{};
    u32 levels = 0;
    if (size > kImgFuzzMaxBytes ||
        (ImageFormatDetect(data, u32(size), &format, &claimed, &levels) &&
         u64(claimed.width) * claimed.height > kTexFuzzMaxPixels))
        return 0;
    files.disk["/fuzz/t.dds"] = std::string(reinterpret_cast<const char*>(data), size);
    std::vector<HandleRecord*> open;
    for (u32 flags : {0u, u32(GR_TEX_ONE_LEVEL)}) {
        HGrTexture t = GrTextureOpenFile(u"/fuzz/t.dds", flags);
        Pull(IdOf(t), false);
        open.push_back(t);
    }
    files.disk["/fuzz/e.dds"] = files.disk["/fuzz/t.dds"];
    HGrTexture e = GrTextureOpenFile(u"/fuzz/e.dds", GR_TEX_EDITABLE);
    HGrTexture edited = GrTextureDuplicate(e);
    GrTextureBlt(edited, 0, 0, e, 0);
    Pull(IdOf(edited), false);
    HGrTextureCube c = GrTextureCubeOpenFile(u"/fuzz/t.dds", 0);
    Pull(IdOf(c), true);
    open.insert(open.end(), {e, edited, c});
    for (HandleRecord* h : open)
        HandleClose(h);
    files.disk.clear();
    return 0;
}
