// Fuzz target: the shadow run decoder. Byte 0 picks the image shape.
#include "Engine/Terrain/TrnCodecShadow.h"
#include "tests/Engine/Terrain/TrnFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Zero as byte 0 selects the first shape below.
    TrnFuzzSeedFiles(seeds, "shadow-", std::string(1, '\0'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Bits per row, bytes per row, rows; 13 bits need 2 bytes, so that shape has 3 spare bits a
    // row.
    static const u32 shapes[][3] = {{272, 34, 272}, {13, 2, 5}, {600, 75, 3}};
    const u32* shape = shapes[data[0] % 3];
    std::vector<uint8_t> in = TrnFuzzExact(data + 1, size - 1);
    // Stride times rows: 34 * 272 = 9248 bytes for the first shape.
    std::vector<uint8_t> image(shape[1] * shape[2]);
    TrnCodecShadowDecode(in.data(), u32(in.size()), image.data(), shape[0], shape[1], shape[2]);
    return 0;
}
