// Compressed texture levels as archive files give them: any rectangle, pitch
// and byte count either decodes inside the bytes given or is refused.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/PlatGfx9Device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    static const uint32_t kFormats[] = {PLATGFX_FMT_DXT1, PLATGFX_FMT_DXT2, PLATGFX_FMT_DXT3, PLATGFX_FMT_DXT4,
                                        PLATGFX_FMT_DXT5, 21};
    const uint32_t format = kFormats[data[0] % 6];
    // Small levels keep a run fast; the rectangle may still leave them.
    const uint32_t levelWidth = data[1] % 70, levelHeight = data[2] % 70;
    const uint32_t left = data[3] % 80, top = data[4] % 80;
    const uint32_t width = data[5] % 80, height = data[6] % 80;
    uint32_t pitch;
    std::memcpy(&pitch, data + 7, 4);
    pitch %= 1024;
    // The blocks live in a buffer of exactly their size, so a read past it
    // is caught.
    const std::vector<uint8_t> blocks(data + 11, data + size);
    std::vector<uint8_t> out(uint64_t(width) * height * 4 + 1, 0xA5);
    const bool ok = PlatGfxDecodeBlocks(format, blocks.data(), blocks.size(), pitch, levelWidth, levelHeight, left,
                                        top, width, height, out.data());
    if (out.back() != 0xA5)
        __builtin_trap();  // wrote past the rectangle
    if (ok && (left + width > levelWidth || top + height > levelHeight))
        __builtin_trap();
    return 0;
}
