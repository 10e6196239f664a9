// Mutated environment components: an import either fails or gives a state
// that frees cleanly, nothing is read outside the data (an exact-size copy,
// under ASan), and no interned name outlives the states.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
    if (EnvState* s = EnvDataImport(u32(data.size()), data.data(), count ? names.c_str() : nullptr))
        EnvDataFree(s);
    if (EnvNameCount() != 0)
        std::abort();
    return 0;
}
