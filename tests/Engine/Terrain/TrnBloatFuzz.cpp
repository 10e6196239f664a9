// Fuzz target: the conversion of packed components, then the import of
// what it gives. A refused component leaves the output as it was.
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnDataBloat.h"
#include "tests/Engine/Terrain/TrnComponentFuzz.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    TrnComponentFuzzSeeds(seeds, ".packed");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    TrnComponentFuzzInput in(data, size);
    TArray<u8> out;
    out.Push(0xA5);
    const bool ok =
        TrnBloat(in.bounds, in.data.empty() ? nullptr : in.data.data(), u32(in.data.size()), &in.progress, &out);
    if (in.progress.ranges.Count() != 1 || (!ok && (out.Count() != 1 || out[0] != 0xA5)))
        __builtin_trap();
    if (ok) {
        TrnTerrain* t = TrnImport(in.bounds, 0, out.Ptr() + 1, out.Count() - 1, u"", &in.progress);
        if (t)
            TrnDestroy(t);
    }
    return 0;
}
