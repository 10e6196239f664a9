/*
 * Carries test images between generated pixels, encoded bytes and plain ARGB words. ImgNoise and
 * ImgLoadBytes produce an ImgHolder, which owns the block; ImgEncode and ImgToArgb read one and
 * return copies that outlive it. The remaining functions deal with files, commands and byte order,
 * and are inline so that several test files can include them.
 */
#pragma once
// Helpers for the image file tests: blocks from pixel lists, loading bytes,
// a scratch folder and the outside tools used as oracles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgFile.h"

// Owns px and frees it on destruction; pal is never freed here. Copying is disabled because two
// holders would free the same block.
struct ImgHolder {
    ImgLevelTable* px = nullptr;
    u32* pal = nullptr;
    ImgPixelFormat fmt = IMG_FMT_COUNT;
    ImgSize size{0, 0};
    u32 levels = 0;
    u32 ok = 0;
    ImgHolder() = default;
    ImgHolder(const ImgHolder&) = delete;
    ImgHolder& operator=(const ImgHolder&) = delete;
    // The default initialisers run first, so px is null when the assignment swaps it; the source
    // is left with null and frees nothing.
    ImgHolder(ImgHolder&& o) noexcept { *this = std::move(o); }
    ImgHolder& operator=(ImgHolder&& o) noexcept {
        // Swapping hands the block held so far to the source, whose destructor then frees it. The
        // other fields are copied, so a moved-from holder still describes an image it no longer
        // has.
        std::swap(px, o.px);
        pal = o.pal;
        fmt = o.fmt;
        size = o.size;
        levels = o.levels;
        ok = o.ok;
        return *this;
    }
    ~ImgHolder() {
        if (px)
            GrImageFree(px);
    }
    // Follows the present fmt and size, so a test that edits those fields also changes how many
    // bytes are taken from px.
    u32 LevelBytes(u32 level) const { return u32(ImgCalcFormatLevelBytes(fmt, size, level)); }
    std::string Bytes(u32 level = 0) const {
        return std::string(reinterpret_cast<const char*>(px[level]), LevelBytes(level));
    }
};

inline ImgHolder ImgLoadBytes(const std::string& file, bool wantPalette = false) {
    ImgHolder h;
    // Without wantPalette the loader gets no place for a palette and delivers expanded colours.
    // Check ok before using the pixels.
    h.ok = GrImageLoad(u32(file.size()), file.data(), &h.px, wantPalette ? &h.pal : nullptr,
                       &h.fmt, &h.size, &h.levels);
    return h;
}

// A block of the format filled with seeded noise in every level.
inline ImgHolder ImgNoise(ImgPixelFormat format, ImgSize size, u32 seed, u32 maxLevels = 1) {
    ImgHolder h;
    h.fmt = format;
    h.size = size;
    h.px = GrImageAlloc(format, size, maxLevels, &h.pal);
    h.levels = maxLevels ? maxLevels : ImgCalcLevelCount(size);
    // The standard fixes the output of mt19937, so equal arguments give equal images on any
    // platform.
    std::mt19937 rng(seed);
    for (u32 l = 0; l < h.levels; ++l)
        for (u32 i = 0; i < h.LevelBytes(l); ++i)
            h.px[l][i] = u8(rng());
    // Entries are opaque on purpose: tests that need alpha set it themselves.
    if (h.pal)
        for (u32 i = 0; i < 256; ++i)
            h.pal[i] = 0xFF000000u | (rng() & 0xFFFFFF);
    return h;
}

inline std::string ImgEncode(const char16_t* name, const ImgHolder& h) {
    ImgByteArray out;
    // A refusal becomes an empty string, which the tests check for.
    if (!GrImageEncode(&out, name, h.px, h.pal, h.fmt, h.size, h.levels))
        return {};
    return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
}

// Level 0 as ARGB 8888 words, row by row from the top.
inline std::vector<u32> ImgToArgb(const ImgHolder& h) {
    // Converts into a temporary one-level block, so the source may be paletted or block-compressed
    // and is left as it was.
    ImgLevelTable* argb = GrImageAlloc(IMG_FMT_ARGB8888, h.size, 1, nullptr);
    GrImageBlt(argb, nullptr, IMG_FMT_ARGB8888, h.px, h.pal, h.fmt, h.size, 1, 0);
    std::vector<u32> words(u64(h.size.width) * h.size.height);
    MemCopy(words.data(), argb[0], u32(words.size() * 4));
    GrImageFree(argb);
    return words;
}

// Reads a little-endian word; at + 3 must lie within the string. Going through u8 keeps a byte
// such as 0x80 from being sign-extended over the higher ones.
inline u32 ImgRd32(const std::string& s, size_t at) {
    return u32(u8(s[at])) | u32(u8(s[at + 1])) << 8 | u32(u8(s[at + 2])) << 16 |
           u32(u8(s[at + 3])) << 24;
}

class ImgScratch {
public:
    ImgScratch() {
        std::random_device rd;
        // Two random draws in the name keep test processes running side by side out of each
        // other's folders.
        m_path = std::filesystem::temp_directory_path() /
                 ("tl-img-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~ImgScratch() {
        // With an error code remove_all reports a failed deletion there, not by a filesystem
        // exception leaving the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline bool ImgRun(const std::string& cmd) {
    // The command goes through the shell, so callers must quote their paths. A non-zero status
    // marks the test as failed but lets it continue, with false returned.
    int rc = std::system((cmd + " 2>/dev/null").c_str());
    EXPECT_EQ(rc, 0) << cmd;
    return rc == 0;
}

inline std::string ImgReadFile(const std::string& path) {
    // A file that cannot be opened yields an empty string, just like an empty file; polling loops
    // rely on this.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void ImgWriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), std::streamsize(data.size()));
}

// Raw RGBA bytes (top row first) as ARGB 8888 words, and back.
inline std::vector<u32> ImgRgbaToArgb(const std::string& rgba) {
    // Bytes 10 20 30 40 (hex) become 0x40102030. A tail shorter than four bytes is dropped.
    std::vector<u32> out(rgba.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const u8* p = reinterpret_cast<const u8*>(rgba.data()) + i * 4;
        out[i] = u32(p[3]) << 24 | u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
    }
    return out;
}

inline std::string ImgArgbToRgba(const std::vector<u32>& words) {
    std::string out(words.size() * 4, '\0');
    for (size_t i = 0; i < words.size(); ++i) {
        out[i * 4] = char(words[i] >> 16);
        out[i * 4 + 1] = char(words[i] >> 8);
        out[i * 4 + 2] = char(words[i]);
        out[i * 4 + 3] = char(words[i] >> 24);
    }
    return out;
}
