// Fuzz target: the shadow record reader. Byte 0 picks the chunk grid; a
// record set that reads decodes and writes back to the bytes it took.
#include <cstring>

#include "Engine/Terrain/TrnCodecShadow.h"
#include "Engine/Terrain/TrnMap.h"
#include "tests/Engine/Terrain/TrnFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Builder files of 1, 4 and 3 chunks, headed by the matching grid byte.
    std::vector<std::string> files;
    for (const char* name : {"shadowrec-1x1", "shadowrec-2x2", "shadowrec-3x1"}) {
        files.clear();
        TrnFuzzSeedFiles(&files, name);
        char shape = name[10] == '1' ? 0 : name[10] == '2' ? 1 : 2;
        for (const std::string& f : files)
            seeds->push_back(std::string(1, shape) + f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const u32 shapes[][2] = {{1, 1}, {2, 2}, {3, 1}};
    const u32* shape = shapes[data[0] % 3];
    std::vector<uint8_t> in = TrnFuzzExact(data + 1, size - 1);
    TrnShadowStore store;
    TrnShadowStoreCreate(&store, shape[0], shape[1]);
    const u8* cursor = in.data();
    const u8* end = in.data() + in.size();
    if (TrnMapShadowRead(&store, &cursor, end)) {
        std::vector<uint8_t> image(TRN_SHADOW_IMAGE_BYTES);
        for (const TrnShadowRecord& r : store.records)
            TrnCodecShadowDecode(r.runs, r.size, image.data(), TRN_SHADOW_ROW_BITS, TRN_SHADOW_ROW_STRIDE,
                                 TRN_SHADOW_ROWS);
        TArray<u8> out;
        TrnMapShadowWrite(&store, &out);
        if (out.Count() != u32(cursor - in.data()) || (out.Count() && std::memcmp(out.Ptr(), in.data(), out.Count())))
            __builtin_trap();
    } else if (cursor != in.data()) {
        __builtin_trap();
    }
    TrnShadowStoreDestroy(&store);
    return 0;
}
