// Mutated environment components: an import either fails or gives a state
// that blends, fades, switches to fireworks and frees cleanly, nothing is
// read outside the data (an exact-size copy, under ASan), and no interned
// name outlives the states.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/Env.h"
#include "Engine/Map/EnvData.h"
#include "Engine/Map/EnvNames.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"env_"}, seeds);
}

// The first byte: how many of these names come with the data (0: none).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    static const char16_t* const kNames[] = {u"Sky.dds", u"SKY.DDS", u"water", u"Env"};
    if (size == 0 || size > 0x100000)
        return 0;
    const u32 count = in[0] % 5;
    std::u16string names;
    for (u32 i = 0; i < count; ++i) {
        names += kNames[i];
        names.push_back(0);
    }
    names.push_back(0);
    const std::vector<u8> data(in + 1, in + size);
    const MapRect bounds = {-6144, -6144, 6144, 6144};
    if (EnvState* s = EnvImport(bounds, u32(data.size()), data.data(), count ? names.c_str() : nullptr, nullptr,
                                nullptr)) {
        // The blend at the map's middle and at every environment's centre and
        // outline points, whatever the file put there.
        const float view[3] = {0, 1, 0};
        auto at = [&](float x, float y) {
            const float focus[3] = {x, y, 0};
            EnvUpdate(s, nullptr, 0.25f, focus, view);
        };
        at(0, 0);
        for (u32 i = 0; i < s->environments.Count() && i < 16; ++i) {
            const EnvSetting* e = s->environments[i];
            at(e->params.centreX, e->params.centreY);
            for (u32 k = 0; k < e->outline.Count() && k < 4; ++k)
                at(e->outline[k].x, e->outline[k].y);
        }
        for (const EnvTag* t : s->tags)
            EnvFade(s, 0, t->id, 1.0f);
        EnvStartFireworks(s, nullptr, nullptr, u"night", in[0] & 1);
        at(0, 0);
        if (in[0] & 2)
            EnvStopFireworks(s);
        EnvDestroy(s);
    }
    if (EnvNameCount() != 0)
        std::abort();
    return 0;
}
