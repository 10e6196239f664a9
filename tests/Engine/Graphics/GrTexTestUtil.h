#pragma once
// Shared set-up of the texture tests: the engine with its texture module, a
// file layer whose archive files can be missing, late or not yet ready, the
// level-2 log lines, and a back end that pulls textures like a real one.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgMip.h"
#include "Engine/Image/ImgSample.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Image/ImgFileTestUtil.h"

class GrTexFileLayer : public FakeFileLayer {
public:
    std::set<u32> notReady;  // archive ids whose streams are still arriving
    std::vector<u32> polls;  // archive ids, in the order their readiness was asked
    bool StreamIsReady(FileArchiveVolume*, u32 id, u32) override {
        polls.push_back(id);
        return notReady.count(id) == 0;
    }
};

inline std::vector<std::u16string>& GrTexLogLines() {
    static std::vector<std::u16string> lines;
    return lines;
}

class GrTexTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTextureInit();
        // Edits charged by earlier tests of the process would defer this one's.
        GrTextureBudgetReset();
        FileSetLayer(&m_files);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        GrTexLogLines().clear();
        LogAddListener(&Listen);
    }
    void TearDown() override {
        for (HandleRecord* h : m_textures)
            if (h->object)
                HandleClose(h);
        m_textures.clear();
        GrTest::TearDown();
        EXPECT_EQ(GrTextureLiveCount(), 0u);
        EXPECT_EQ(GrTextureCubeLiveCount(), 0u);
        EXPECT_EQ(GrTextureFileCount(0) + GrTextureFileCount(1), 0u);
        EXPECT_EQ(GrTexturePendingCount(0) + GrTexturePendingCount(1), 0u);
        LogRemoveListener(&Listen);
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        FileSetLayer(nullptr);
    }
    static void Listen(u32 level, const char16_t* text) {
        if (level == 2)
            GrTexLogLines().push_back(text);
    }
    static std::vector<std::u16string> Log() { return GrTexLogLines(); }
    static std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

    // Closed at the end of the test when still open.
    HandleRecord* Keep(HandleRecord* h) {
        m_textures.push_back(h);
        return h;
    }
    void PutArchive(u32 id, const std::string& bytes) {
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{id, 0}] = bytes;
    }
    void PutDisk(const std::string& path, const std::string& bytes) { m_files.disk[path] = bytes; }
    static std::u16string ArchiveName(u32 id) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(id, name);
        return name;
    }
    static std::u16string Hex(u32 id) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%#08x", id);
        return U16(buf);
    }
    static CIGrTextureRef* Ref(HandleRecord* h) { return GrTextureRefFromHandle(h); }
    static CIGrTexture2dData* Data(HandleRecord* h) {
        return static_cast<CIGrTexture2dData*>(Ref(h)->data);
    }
    static u32 Id(HandleRecord* h) { return Ref(h)->data->IdNumber(); }
    static void Passes(u32 n) {
        for (u32 i = 0; i < n; ++i)
            GrTextureEndFrame();
    }

    GrTexFileLayer m_files;
    HArchive m_archive = nullptr;
    std::vector<HandleRecord*> m_textures;
};

// A DDS file of seeded noise in the format and size, with every level.
inline std::string GrTexDds(ImgPixelFormat format, ImgSize size, u32 seed, u32 levels = 0) {
    return ImgEncode(u"x.dds", ImgNoise(format, size, seed, levels));
}

// An uncompressed 32-bit TGA of any size (the block layer refuses odd sizes).
inline std::string GrTexTga(u32 width, u32 height) {
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = char(width);
    f[13] = char(width >> 8);
    f[14] = char(height);
    f[15] = char(height >> 8);
    f[16] = 32;
    f[17] = 0x28;
    f += std::string(size_t(width) * height * 4, '\x7f');
    return f;
}

// What a back end holds of one texture: every level in one format.
struct GrTexPulled {
    ImgSize size{};
    u32 levels = 0;
    u32 flags = 0;
    std::vector<std::string> level;
};

inline u32 GrTexPackedPitch(ImgPixelFormat format, u32 width) {
    u32 pitch = 0;
    ImgBltLevelPitches(format, width, 1, &pitch);
    return pitch;
}

// Pulls the texture like a back end: information (34), the n-th format (35)
// and every level (31), then marks the id as held by the device (18).
inline bool GrTexPull(u32 device, u32 id, u32 n, GrTexPulled* out) {
    auto& rec = GrRec();
    rec.Callback<GrCbTextureGetInfo>(device, GR_CB_TEXTURE_GET_INFO)(id, &out->size, &out->levels,
                                                                     &out->flags);
    u32 format = 0, bits = 0;
    if (!rec.Callback<GrCbTextureGetFormat>(device, GR_CB_TEXTURE_GET_FORMAT)(id, n, &format,
                                                                              &bits))
        return false;
    EXPECT_EQ(bits, ImgFmtGetBitsPerPixel(format));
    out->level.clear();
    for (u32 l = 0; l < out->levels; ++l) {
        ImgSize ls{std::max(1u, out->size.width >> l), std::max(1u, out->size.height >> l)};
        std::string buf(size_t(ImgCalcFormatLevelBytes(format, ls, 0)), '\0');
        rec.Callback<GrCbTextureBlt>(device, GR_CB_TEXTURE_BLT)(
            id, buf.data(), format, GrTexPackedPitch(format, ls.width), l);
        out->level.push_back(buf);
    }
    rec.Callback<GrCbMarkUsed>(device, GR_CB_MARK_USED)(device, GR_ID_TEXTURE, id);
    return true;
}

// Level `level` of a block converted to the format, as the image library does it.
inline std::string GrTexExpect(ImgLevelTable* src, ImgPixelFormat srcFormat, ImgSize size,
                               u32 level, ImgPixelFormat format) {
    ImgSize ls{std::max(1u, size.width >> level), std::max(1u, size.height >> level)};
    std::string buf(size_t(ImgCalcFormatLevelBytes(format, ls, 0)), '\0');
    ImgLevelTable dst[1] = {reinterpret_cast<u8*>(buf.data())};
    ImgBltLevels(dst, nullptr, format, nullptr, src + level, nullptr, srcFormat, nullptr, ls, 1, 0,
                 nullptr);
    return buf;
}
