// Mutated sight data through the import and random queries: nothing
// asserts, nothing is read outside the data (an exact-size copy, under
// ASan), and every walk ends.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Map/StApi.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"sight_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    const u32 id[4] = {};
    MapSight* sight = StImport(id, {-100, -100, 100, 100}, u32(size), size ? data.data() : nullptr);
    if (!sight)
        return 0;
    u32 x = u32(size) * 2654435761u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto coordinate = [&] { return float(i32(next() % 401) - 200); };
    for (u32 i = 0; i < 64; ++i) {
        if (i % 16 == 0)
            StSetState(sight, i32(next() % 16) - 1, next() % 3);
        const float a[3] = {coordinate(), coordinate(), coordinate()};
        const float b[3] = {coordinate(), coordinate(), coordinate()};
        float fraction = 0;
        StQueryLine(sight, a, b, next() % 16, &fraction, i % 2 ? float(next() % 30) : 0.0f);
    }
    StDestroy(sight);
    return 0;
}
