// The user-interface picture of model files: archive streams 1 and 12
// (unpacked from the packed stream when missing) and chunk 4003 of loose
// files, with the placeholder for pictures that cannot be decoded.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Model/MdlUiImpostor.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace mdl_ui_impostor_test {

using namespace mdltest;

// Loads pictures through LoadUiImpostor and judges them by the two returned handles, the result
// and, for loose files, the pixels read back. Each test first stores model bytes, either as stream
// 0 of an archive id or under a loose path, and then loads them by name. The result means
// different things on the two paths: an id without a picture gives 0, while a loose file whose
// chunk is refused still gives 1, so loose cases must look at the picture handle.
class MdlUiImpostorTest : public MdlApiTest {
protected:
    // Level 0 of a texture as RGBA bytes, rows from the top.
    static std::string Rgba(HGrTexture h, ImgSize* size, u32* levels) {
        const u32 id = GrTextureRefGetId(GrTextureRefFromHandle(h));
        u32 flags = 0;
        DdiTextureGetInfo(id, size, levels, &flags);
        // Rows are packed with no padding, so the 16 by 8 picture gives 512 bytes and compares
        // directly with the reference file.
        std::string argb(size_t(size->width) * size->height * 4, '\0');
        DdiTextureBlt(id, argb.data(), IMG_FMT_ARGB8888, size->width * 4, 0);
        // ARGB8888 lies in memory as B, G, R, A. Starting from a copy keeps G and A in place, and
        // the loop only has to swap bytes 0 and 2.
        std::string rgba = argb;
        for (size_t i = 0; i < argb.size(); i += 4) {
            rgba[i] = argb[i + 2];
            rgba[i + 2] = argb[i];
        }
        return rgba;
    }
    void Close(HGrTexture* a, HGrTexture* b) {
        HandleCloseSafe(*a);
        HandleCloseSafe(*b);
        *a = *b = nullptr;
    }
};

TEST_F(MdlUiImpostorTest, ArchiveFilesGiveStreamsOneAndTwelve) {
    ModelBloatInstall(nullptr);
    PutStream(0x901, "ui_v5_x", 0);
    PutStream(0x902, "ui_nomask_x", 0);
    PutStream(0x903, "minimal", 0);
    const struct {
        u32 id;
        u32 result;
        bool picture, mask;
    } cases[] = {{0x901, 1, true, true}, {0x902, 1, true, false}, {0x903, 0, false, false},
                 {0x904, 0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        HGrTexture picture = nullptr, mask = nullptr;
        EXPECT_EQ(LoadUiImpostor(ArchiveName(c.id).c_str(), &picture, 0x70, &mask, 2), c.result);
        EXPECT_EQ(picture != nullptr, c.picture);
        EXPECT_EQ(mask != nullptr, c.mask);
        // Asked after the load, because loading is what unpacks stream 0 into the separate picture
        // stream.
        EXPECT_EQ(ArchiveCheckFile(nullptr, c.id, MDL_STREAM_UI_IMPOSTOR), c.picture);
        Close(&picture, &mask);
    }
    // Unpacked once: the picture bytes are stream 1 now.
    const auto& streams = Volume()->streams;
    // Must be an ASSERT: at() on the next line throws when the stream is absent.
    ASSERT_EQ(streams.count({0x901, 1}), 1u);
    EXPECT_EQ(streams.at({0x901, 1}).substr(0, 2), "BM");
    // A model without a mask leaves no stream 12 behind, not even an empty one.
    EXPECT_EQ(streams.count({0x902, 12}), 0u);
}

TEST_F(MdlUiImpostorTest, LooseFilesGiveTheirChunkAndNeverAMask) {
    std::ifstream in(MDL_QUERY_ORACLE "/ui.rgba", std::ios::binary);
    const std::string pillow((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // A reference file that fails to open reads as an empty string and stops the test here.
    ASSERT_EQ(pillow.size(), 16u * 8 * 4);
    for (const char* f : {"ui_loose_x", "ui_loose2_x"}) {
        SCOPED_TRACE(f);
        PutFile("/ui/loose", f);
        // The mask starts as a non-null dummy, so finding null afterwards proves that the loader
        // wrote it.
        HGrTexture picture = nullptr, mask = reinterpret_cast<HGrTexture>(1);
        EXPECT_EQ(LoadUiImpostor(u"/ui/loose", &picture, 0x70, &mask, 2), 1u);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(mask, nullptr);
        ImgSize size;
        u32 levels;
        const std::string got = Rgba(picture, &size, &levels);
        EXPECT_EQ(size.width, 16u);
        EXPECT_EQ(size.height, 8u);
        EXPECT_EQ(got, pillow);
        Close(&picture, &mask);
    }
    // Refused chunks and files: no picture.
    for (const char* f : {"ui_low_x", "ui_past_x", "ui_head_x", "ui_v3_x", "minimal"}) {
        SCOPED_TRACE(f);
        PutFile("/ui/bad", f);
        // Here the picture is the dummy: a refused file must overwrite it with null, not leave it
        // alone.
        HGrTexture picture = reinterpret_cast<HGrTexture>(1), mask = nullptr;
        EXPECT_EQ(LoadUiImpostor(u"/ui/bad", &picture, 0x70, &mask, 2), 1u);
        EXPECT_EQ(picture, nullptr);
    }
    HGrTexture picture = reinterpret_cast<HGrTexture>(1), mask = nullptr;
    LoadUiImpostor(u"/ui/none", &picture, 0x70, &mask, 2);
    EXPECT_EQ(picture, nullptr);
    // A picture that does not decode: the placeholder.
    PutFile("/ui/undecodable", "ui_bad_x");
    LoadUiImpostor(u"/ui/undecodable", &picture, 0x70, &mask, 2);
    ASSERT_NE(picture, nullptr);
    ImgSize size;
    u32 levels;
    Rgba(picture, &size, &levels);
    EXPECT_EQ(size.width, 4u);
    // Width 4 with a full chain: levels of width 4, 2 and 1.
    EXPECT_EQ(levels, 3u);
    const u32 id = GrTextureRefGetId(GrTextureRefFromHandle(picture));
    // One DXT1 block covers 4 by 4 pixels in 8 bytes, so 8 is both the buffer size and the row
    // pitch.
    u8 block[8] = {};
    DdiTextureBlt(id, block, IMG_FMT_DXT1, 8, 0);
    const u8 want[8] = {0x9C, 0x27, 0x99, 0x00, 0x9C, 0x27, 0x99, 0x00};
    EXPECT_EQ(std::string(block, block + 8), std::string(want, want + 8));
    Close(&picture, &mask);
}

}  // namespace mdl_ui_impostor_test
