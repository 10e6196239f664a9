// Mutated Collision data through the parse and the conversion: nothing
// asserts, nothing is read outside the data (an exact-size copy, under ASan),
// and the conversion gives one vertex per parsed point.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/CollApi.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"coll_"}, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    CollisionSet* set = CollisionParse(u32(size), size ? data.data() : nullptr);
    if (!set)
        return 0;
    TArray<CollisionVertex> vertices;
    TArray<Vec2> segments;
    CollisionToPathInput(set, &vertices, &segments);
    if (vertices.Count() != set->points.Count() || segments.Count() > 2 * vertices.Count())
        std::abort();
    CollisionDestroy(set);
    return 0;
}
