// Fuzz target: packed zone data through the bloat, and what it writes back
// through the import. With a name for every model the import takes whatever
// the bloat wrote: the map imports the conversion's output and refuses the
// file when it cannot.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Image/ImgBlt.h"
#include "Engine/Terrain/ZnApi.h"
#include "tests/Engine/Terrain/ZnFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ZnFuzzSeedFiles(".packed", seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const float bounds[4] = {-1000.0f, -1000.0f, 4000.0f, 3500.0f};
    // The import builds the ground-cover atlas, which copies textures.
    static const bool converters = (ImgConvRegisterAll(), true);
    (void)converters;
    const std::vector<u8> in(data, data + size);
    TArray<u8> out;
    out.Push(0xAB);
    const bool ok = ZnBloat(bounds, 0, in.data(), u32(in.size()), &out);
    if (!ok && out.Count() != 1)
        __builtin_trap();
    if (!ok)
        return 0;
    // Each model takes 8 bytes of the input: that many names are enough.
    std::u16string names;
    for (size_t i = 0; i <= size / 8; ++i) {
        for (char c : "m" + std::to_string(i))
            names += char16_t(c);
        names += char16_t(0);
    }
    names += char16_t(0);
    const std::vector<u8> sized(out.Ptr() + 1, out.Ptr() + out.Count());
    ZoneSet* zones = ZnImport(bounds, 0, sized.data(), u32(sized.size()), names.c_str());
    if (!zones)
        __builtin_trap();
    ZnDestroy(zones);
    return 0;
}
