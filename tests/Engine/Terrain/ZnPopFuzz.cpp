// Fuzz target: sized zone data through the import, then scattered over flat
// terrain by camera moves, both passes' gathers and whole-map listings.
#include <cstdint>
#include <vector>

#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Terrain/ZnApi.h"
#include "tests/Engine/Terrain/ZnFuzzSeeds.h"

// Seeds have the same form as those of the import target, since both begin with the import.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ZnFuzzSeedFiles(".sized", seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const float bounds[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};
    // Built once and shared by all inputs, so it must outlive every zone set that points to it.
    static TrnTerrain* terrain = TrnCreate(bounds, 0);
    // The ground-cover atlas copies textures.
    static const bool converters = (ImgConvRegisterAll(), true);
    (void)converters;
    const std::vector<u8> in(data, data + size);
    ZoneSet* zones = ZnImport(bounds, 0, in.data(), u32(in.size()),
                              u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0e.mdl\0f.mdl\0g.mdl\0h.mdl\0");
    if (!zones)
        return 0;
    ZnSetTerrain(zones, reinterpret_cast<TerrainObject*>(terrain));
    // A short step, a jump far off the map and a return near its edge make the windows shift,
    // empty and fill again.
    const float path[][3] = {{3000, 3000, -500}, {3100, 2900, -500}, {-50000, 9e9f, 0}, {6000, 100, -500}};
    TArray<HandleRecord*> list;
    i32 frame = 0;
    for (const float* c : path) {
        const float t[3] = {c[0] + 200, c[1], 0};
        ZnUpdateCamera(zones, c, t);
        for (u32 pass = 0; pass < 2; ++pass)
            ZnGatherModels(zones, pass, 0.02f, 1.0f, frame, &list);
        // Counted after both passes, so that they share a frame number as in a real frame.
        ++frame;
    }
    TArray<ZnPlacement> placements;
    // The two low bits of the input's length pick the flags, so lengths 4 to 7 cover the four
    // combinations.
    ZnEnumerateAll(zones, size & 1, size & 2, &placements);
    ZnDestroy(zones);
    return 0;
}
