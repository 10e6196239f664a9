/*
 * Compresses 4-byte BGRX pixels to JPEG in memory through libjpeg and appends the result to the
 * caller's vector. PlatJpegEncodeBgrx checks the arguments and owns the output buffer, while
 * Encode drives the library and turns its fatal errors into a false return.
 */
#include "Platform/PlatJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

struct ErrorTrap {
    // Must stay the first member: OnError casts the library's pointer to mgr back to the whole
    // ErrorTrap.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// The library's default handler ends the process; come back here instead.
void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

void NoMessage(j_common_ptr) {}

// Kept free of objects with destructors: a longjmp may leave it.
bool Encode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, int quality,
            unsigned char** buffer, unsigned long* bytes) {
    jpeg_compress_struct info;
    ErrorTrap trap;
    info.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = OnError;
    trap.mgr.output_message = NoMessage;
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, bytes);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    // Reads in_color_space, so it must follow that assignment, and it resets the quality, so
    // jpeg_set_quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool PlatJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                        int quality, std::vector<uint8_t>* out) {
    // The product is taken in 64 bits so that a large width cannot wrap around.
    if (!pixels || !width || !height || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION || stride < uint64_t(width) * 4 || quality < 1 ||
        quality > 100)
        return false;
    unsigned char* buffer = nullptr;
    unsigned long bytes = 0;
    bool ok = Encode(pixels, width, height, stride, quality, &buffer, &bytes);
    // Bytes already in out are kept.
    if (ok)
        out->insert(out->end(), buffer, buffer + bytes);
    std::free(buffer);
    return ok;
}
