// Fuzz target: CmpDecompress on arbitrary streams, with and without a
// dictionary, and round trips of arbitrary data through CmpCompress.
// First byte: bits 0-2 what to do, bit 3 use a dictionary.
//   0-5: decode the rest as a stream into an output sized by the next 2 bytes
//   6: compress the rest and check the round trip
//   7: compress the rest, damage one byte of the result, decode it
// Decoding gets most runs: it is what meets outside data.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/compress/CmpIo.h"

namespace {

void NoLog(u32, const char*) {}

std::vector<u8> MakeDict(const u8* data, size_t size, u32 want) {
    // Derived from the data itself so that dictionary matches occur.
    std::vector<u8> dict(want);
    u32 x = 0x9E3779B9u;
    for (u32 i = 0; i < want; ++i) {
        x = x * 1664525u + 1013904223u;
        dict[i] = size && (x >> 28) < 12 ? data[(x >> 8) % size] : u8(x >> 24);
        if (size && i < size && (x >> 27) == 0)
            dict[i] = data[i];
    }
    return dict;
}

void Check(bool cond) {
    if (!cond)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_init = (CmpSetLogSink(NoLog), true);
    (void)s_init;
    if (size < 3 || size > (1u << 20))
        return 0;
    u32 op = data[0] & 7;
    bool withDict = data[0] & 8;
    u32 outSize = data[1] | u32(data[2]) << 8;
    data += 3;
    size -= 3;

    std::vector<u8> dict = withDict ? MakeDict(data, size, op < 6 ? outSize : u32(size)) : std::vector<u8>();
    const u8* d = dict.empty() ? nullptr : dict.data();

    if (op < 6) {
        std::vector<u8> out(outSize + 1);
        CmpDecompress(out.data(), outSize, data, u32(size), d, u32(dict.size()));
        return 0;
    }
    std::vector<u8> packed(size + 1), back(size + 1);
    u32 packedSize = 0;
    CmpCompress(packed.data(), &packedSize, data, u32(size), d, u32(dict.size()), 0);
    Check(packedSize == size || (packedSize % 4 == 0 && packedSize + 4 <= size));
    if (op == 7 && packedSize < size && packedSize) {
        packed[outSize % packedSize] ^= u8(1 + (outSize >> 8));
        CmpDecompress(back.data(), u32(size), packed.data(), packedSize, d, u32(dict.size()));
        return 0;
    }
    Check(CmpDecompress(back.data(), u32(size), packed.data(), packedSize, d, u32(dict.size())));
    Check(std::equal(back.begin(), back.begin() + size, data));
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string text = "The quick brown fox jumps over the lazy dog. ";
    for (int i = 0; i < 6; ++i)
        text += text.substr(i * 3, 40 + i);
    for (char op : {'\x00', '\x08'}) {
        // Packed streams as seeds for the raw decoder.
        std::vector<u8> packed(text.size());
        u32 packedSize = 0;
        std::vector<u8> dict =
            op & 8 ? MakeDict(reinterpret_cast<const u8*>(text.data()), text.size(), u32(text.size())) : std::vector<u8>();
        CmpCompress(packed.data(), &packedSize, text.data(), u32(text.size()), dict.empty() ? nullptr : dict.data(),
                    u32(dict.size()), 0);
        std::string seed{op, char(text.size() & 0xFF), char(text.size() >> 8)};
        seed.append(reinterpret_cast<const char*>(packed.data()), packedSize);
        seeds->push_back(seed);
    }
    seeds->push_back(std::string("\x06\x00\x00", 3) + text);
    seeds->push_back(std::string("\x0E\x10\x00", 3) + text);
    seeds->push_back(std::string("\x0F\x33\x02", 3) + text);
}
