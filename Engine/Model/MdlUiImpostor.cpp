/*
 * Turns a model's name into user-interface textures, choosing between two sources by whether the
 * name has a file id. An archive model has its picture and mask opened as streams, after an
 * unpacking step when the picture stream is missing. A loose model file is locked in memory, its
 * picture chunk is located and bounds-checked, and the image is decoded while the lock is still
 * held. An image that cannot be decoded becomes a small placeholder texture, while a refused file
 * or chunk leaves the picture null.
 */
#include "Engine/Model/MdlUiImpostor.h"

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Riff.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"

namespace {

constexpr u32 kPlaceholderFlags = GR_TEX_EDITABLE;

// An archive stream as a texture when the archive holds it.
HGrTexture OpenStream(u32 id, u32 stream, u32 flags) {
    if (!ArchiveCheckFile(nullptr, id, stream))
        return nullptr;
    char16_t name[FILE_NAME_CHARS];
    FileIdStreamToName(id, stream, name);
    return GrTextureOpenFile(name, flags);
}

// On refusal the decoded pixels are freed here; on success GR_TEX_OWN hands them to the texture,
// so this function must not free them.
HGrTexture Decode(const u8* image, u32 size, u32 flags) {
    ImgLevelTable* pixels = nullptr;
    ImgPixelFormat format = IMG_FMT_COUNT;
    ImgSize dims{0, 0};
    u32 levels = 0;
    if (!GrImageLoad(size, image, &pixels, nullptr, &format, &dims, &levels))
        return ModelUiImpostorPlaceholder();
    // The texture layer holds sides of 4 and more only.
    if (!GrTexGoodSize(dims) || !levels || levels > ImgCalcLevelCount(dims)) {
        GrImageFree(pixels);
        return ModelUiImpostorPlaceholder();
    }
    return GrTextureCreate(pixels, format, dims, levels, flags | GR_TEX_OWN);
}

}  // namespace

HGrTexture ModelUiImpostorPlaceholder() {
    // Level 0 as given; the smaller levels repeat its block.
    static const u8 kBlock[8] = {0x9C, 0x27, 0x99, 0x00, 0x9C, 0x27, 0x99, 0x00};
    // DXT1 packs 4 x 4 texels into 8 bytes, and a smaller level still takes a whole block, so the
    // 4 x 4, 2 x 2 and 1 x 1 levels need 8 bytes each.
    u8 bytes[3][8];
    ImgLevelTable levels[3];
    for (u32 l = 0; l < 3; ++l) {
        for (u32 i = 0; i < 8; ++i)
            bytes[l][i] = kBlock[i];
        levels[l] = bytes[l];
    }
    return GrTextureCreate(levels, IMG_FMT_DXT1, {4, 4}, 3, kPlaceholderFlags);
}

bool ModelUiImpostorImage(u32 size, const void* data, const u8** image, u32* imageSize) {
    ASSERT(image && imageSize);
    *image = nullptr;
    *imageSize = 0;
    if (!data || !ModelRiffVersionIsModel(RiffGetVersion(size, data)))
        return false;
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data);
    if (!riff)
        return false;
    u32 n = 0;
    const u8* chunk = RiffChunkLock(riff, MDL_CHUNK_UI_IMPOSTOR, &n);
    bool ok = false;
    if (chunk) {
        // Word 3 is read only once the 16-byte head is known to be there. A 116-byte chunk with
        // offset 16 yields a 100-byte image; an offset equal to the chunk size passes and yields 0
        // bytes.
        const u32 offset = n >= MDL_UI_IMPOSTOR_HEAD_BYTES ? MdlWord(chunk, 3) : 0;
        ok = n >= MDL_UI_IMPOSTOR_HEAD_BYTES && MdlWord(chunk, 0) == 1 && MdlWord(chunk, 2) == 1 &&
             offset >= MDL_UI_IMPOSTOR_HEAD_BYTES && offset <= n;
        if (ok) {
            *image = chunk + offset;
            *imageSize = n - offset;
        }
        RiffChunkUnlock(riff, MDL_CHUNK_UI_IMPOSTOR);
    }
    // The chunk lies in the caller's buffer, which outlives the handle.
    RiffClose(riff);
    return ok;
}

u32 LoadUiImpostor(const char16_t* name, HGrTexture* picture, u32 pictureFlags,
                   HGrTexture* mask, u32 maskFlags) {
    ASSERT(name != nullptr);
    if (picture)
        *picture = nullptr;
    if (mask)
        *mask = nullptr;
    if (const u32 id = FileNameToId(name)) {
        if (!ArchiveHasDefault())
            return 0;
        // Unpacking is tried when the picture stream is missing, even if the caller asked for the
        // mask alone.
        if (!ArchiveCheckFile(nullptr, id, MDL_STREAM_UI_IMPOSTOR) &&
            !IMdlDecompUnpackUiImpostor(id))
            return 0;
        if (picture)
            *picture = OpenStream(id, MDL_STREAM_UI_IMPOSTOR, pictureFlags);
        if (mask)
            *mask = OpenStream(id, MDL_STREAM_IMPOSTOR2, maskFlags);
        return 1;
    }
    // A loose file supplies no mask, so without a picture to fill there is nothing to read.
    if (!picture)
        return 1;
    HFile file = FileOpen(name, FILE_READ, nullptr);
    if (!file)
        return 1;
    u32 size = 0;
    // The image pointer leads into the locked file bytes, so decoding has to finish before
    // FileUnlock.
    if (const void* data = FileLock(file, &size)) {
        const u8* image;
        u32 imageSize;
        if (ModelUiImpostorImage(size, data, &image, &imageSize))
            *picture = Decode(image, imageSize, pictureFlags);
        FileUnlock(file, data);
    }
    HandleClose(file);
    return 1;
}
