// The explored-area band decoder on any announced size and bytes.
//   byte 0: width / 32 (mod 64); byte 1: height / 4; the rest: the stream.
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Char/ChCliProgress.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string("\x01\x10\x03\x00\x00\x1F\x00", 7));
    seeds->push_back(std::string("\x02\x20\x04\x00\x00\xFF\x01\x1E\x01\x00\x00", 11));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const u32 width = 32 * (data[0] % 64), height = data[1] * 4u;
    TArray<u32> bits;
    if (!ChCliDecodeExplored(width, height, data + 2, u32(size - 2), &bits) ||
        u64(bits.Count()) * 32 != u64(width) * height)
        __builtin_trap();
    return 0;
}
