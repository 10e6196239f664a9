// Fuzz target: the Huffman table reader and decoder. Byte 0 picks the
// alphabet and longest code; the rest is a table and coded bits.
#include "Engine/Terrain/TrnHuffman.h"
#include "tests/Engine/Terrain/TrnFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    TrnFuzzSeedFiles(seeds, "table-", std::string(1, '\0'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const u32 shapes[][2] = {{1024, 18}, {1000, 18}, {2, 1}, {300, 9}, {4096, 24}, {16, 8}};
    const u32* shape = shapes[data[0] % std::size(shapes)];
    std::vector<uint8_t> in = TrnFuzzExact(data + 1, size - 1);
    TrnHuffmanTable* t = TrnHuffmanCreate(shape[0], shape[1]);
    TrnBitReader r;
    TrnBitReaderInit(&r, in.data(), in.data() + in.size());
    if (TrnHuffmanReadTable(t, &r, 8)) {
        TrnHuffmanBuild(t);
        for (int i = 0; i < 2000 && r.bitsLeft; ++i) {
            u32 s = TrnHuffmanDecode(t, &r);
            if (s >= shape[0] && s > 255)
                __builtin_trap();
        }
    }
    TrnHuffmanDestroy(t);
    return 0;
}
