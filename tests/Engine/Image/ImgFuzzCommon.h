/*
 * Feeds arbitrary bytes to one image reader and builds small valid files to start from. The fuzz
 * body trusts the recognised shape just far enough to allocate a block for it, then reads directly
 * and through GrImageLoad. The seed builder goes the other way, from a filled block through
 * GrImageEncode to bytes.
 */
#pragma once
// Shared body of the image reader fuzz targets: recognise, read into a block
// of the recognised shape, then the same through the front end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgFile.h"

// Keeps runs fast: larger claims are still recognised, just not decoded.
constexpr u64 kImgFuzzMaxBytes = 1u << 22;

inline void ImgFuzzReader(ImgRecogniseFn recognise, ImgReadFn read, const uint8_t* data,
                          size_t size) {
    ImgConvRegisterAll();
    u32 n = u32(size);
    ImgPixelFormat fmt;
    ImgSize sz;
    u32 levels;
    if (!recognise(data, n, &fmt, &sz, &levels))
        return;
    // A recogniser that accepts a file must report a usable shape. Anything else aborts, which a
    // fuzzer records as a crash.
    if (fmt < 0 || fmt >= IMG_FMT_COUNT || !sz.width || !sz.height || !levels ||
        levels > ImgCalcLevelCount(sz))
        std::abort();
    if (ImgCalcFormatLevelBytes(fmt, sz, 0) > kImgFuzzMaxBytes)
        return;
    u32* pal = nullptr;
    // The 0 asks for the full level chain, so there is room for as many levels as the check above
    // lets through.
    ImgLevelTable* block = ImgMemCreate(fmt, sz, 0, &pal);
    read(data, n, fmt, sz, levels, block, pal);
    MemFree(block);

    ImgLevelTable* px = nullptr;
    u32* palette = nullptr;
    if (GrImageLoad(n, data, &px, &palette, &fmt, &sz, &levels))
        GrImageFree(px);
    // The second load passes no palette pointer, to cover callers that cannot take one.
    if (GrImageLoad(n, data, &px, nullptr, &fmt, &sz, &levels))
        GrImageFree(px);
}

// Seeds: small images of several formats through a writer.
inline void ImgFuzzSeeds(std::vector<std::string>* seeds, const char16_t* name,
                         std::initializer_list<ImgPixelFormat> formats, u32 maxLevels = 1) {
    ImgConvRegisterAll();
    u32 salt = 1;
    for (ImgPixelFormat f : formats) {
        // Flat images are all 7s and give run-length coders long runs; the others vary from byte
        // to byte.
        for (u32 flat = 0; flat < 2; ++flat) {
            ImgSize size{8, 4};
            u32* pal = nullptr;
            ImgLevelTable* block = ImgMemCreate(f, size, maxLevels, &pal);
            // 0 means the full chain, 4 levels for 8x4. A non-zero maxLevels bounds the loop as
            // given, so it must not exceed 4.
            u32 levels = maxLevels ? maxLevels : ImgCalcLevelCount(size);
            for (u32 l = 0; l < levels; ++l)
                for (u64 i = 0; i < ImgCalcFormatLevelBytes(f, size, l); ++i)
                    block[l][i] = u8(flat ? 7 : (i * 131 + salt) >> 2);
            if (pal)
                for (u32 i = 0; i < 256; ++i)
                    pal[i] = (i & 1 ? 0xFF000000u : 0x80000000u) | i * 0x010203u;
            ImgByteArray out;
            if (GrImageEncode(&out, name, block, pal, f, size, maxLevels))
                seeds->emplace_back(reinterpret_cast<const char*>(out.Ptr()), out.Count());
            MemFree(block);
            ++salt;
        }
    }
}
