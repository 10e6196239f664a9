/*
 * Writes one image level into a byte array, either encoded as JPEG or copied as its stored bytes.
 * Both writers return 0 for input they do not handle and 1 once the bytes are in the array.
 */
#include "Engine/Image/ImgJpeg.h"

#include <vector>

#include "Base/rtl/Mem.h"
#include "Platform/PlatJpeg.h"

u32 ImgJpegWrite(ImgLevelTable const* levels, const u32*, ImgPixelFormat format,
                 const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    if (format != IMG_FMT_XRGB8888 || levelCount != 1 || (!size.width && !size.height))
        return 0;
    std::vector<u8> file;
    // The pitch passed is width * 4, so level 0 must be held without row padding.
    if (!PlatJpegEncodeBgrx(levels[0], size.width, size.height, size.width * 4, IMG_JPEG_QUALITY,
                            &file) ||
        file.size() > 0x7FFFFFFFu)
        return 0;
    MemCopy(ImgFileAppend(out, u32(file.size())), file.data(), u32(file.size()));
    return 1;
}

u32 ImgRawWrite(ImgLevelTable const* levels, const u32*, ImgPixelFormat format, const ImgSize& size,
                u32 levelCount, ImgByteArray* out) {
    if (levelCount != 1 || format < 0 || format >= IMG_FMT_COUNT ||
        (ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE))
        return 0;
    u64 bytes = ImgCalcFormatLevelBytes(format, size, 0);
    if (bytes > 0x7FFFFFFFu)
        return 0;
    out->SetCount(0);
    MemCopy(ImgFileAppend(out, u32(bytes)), levels[0], u32(bytes));
    return 1;
}
