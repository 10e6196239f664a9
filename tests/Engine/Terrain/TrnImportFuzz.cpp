// Fuzz target: the import of sized components, then the work that reads
// what it filled in: light bytes recomputed over the whole grid, every
// chunk's shadow image decoded, and the chunks around a viewer built as
// the map's frames build them (geometry, level of detail, textures).
#include "Engine/Terrain/TrnCodecShadow.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTexIntensity.h"
#include "tests/Engine/Terrain/TrnComponentFuzz.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    TrnComponentFuzzSeeds(seeds, ".sized");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    TrnComponentFuzzInput in(data, size);
    TrnTerrain* t = TrnImport(in.bounds, TRN_CREATE_OVERLAY_NAME, in.data.data(), u32(in.data.size()), u"o\0a\0",
                              &in.progress);
    if (in.progress.ranges.Count() != 1)
        __builtin_trap();
    if (!t)
        return 0;
    TrnIntensityUpdate(t, {0, 0, t->cellsX + 1, t->cellsY + 1});
    std::vector<u8> image(TRN_SHADOW_IMAGE_BYTES);
    for (u32 cy = 0; cy < t->chunksY; ++cy)
        for (u32 cx = 0; cx < t->chunksX; ++cx)
            TrnMapShadowDecode(&t->map, cx, cy, image.data());
    const float centre[3] = {(t->bounds[0] + t->bounds[2]) / 2, (t->bounds[1] + t->bounds[3]) / 2, 0};
    const float target[3] = {centre[0] + 100, centre[1], 0};
    TrnUpdateSetViewer(t, centre, target, 1);
    for (u32 i = 0; i < 64 && TrnUpdateRun(t, TRN_FLUSH_BUDGET); ++i) {
    }
    TrnDestroy(t);
    return 0;
}
