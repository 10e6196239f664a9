// Mutated file-name lists: a read either fails leaving the names as they
// were, or its names write back and read again to the same block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/MapPath.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeeds("list_", seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    const std::vector<u8> data(in, in + size);
    TArray<char16_t> names;
    names.Push(u'k');
    names.Push(0);
    if (!MapPathRead(u32(size), size ? data.data() : nullptr, &names)) {
        if (names.Count() != 2)
            std::abort();
        return 0;
    }
    names.Push(0);
    TArray<u8> stored;
    MapPathWrite(names.Ptr() + 2, &stored);
    TArray<char16_t> back;
    if (!MapPathRead(stored.Count(), stored.Ptr(), &back) || back.Count() + 3 != names.Count() ||
        MemCompare(back.Ptr(), names.Ptr() + 2, back.Count() * 2) != 0)
        std::abort();
    return 0;
}
