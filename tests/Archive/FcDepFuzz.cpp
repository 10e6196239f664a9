// Dependency lists from the file servers over arbitrary bytes: installing
// either refuses the list whole or yields a table whose every expansion ends
// and names each base once, after what it depends on.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Archive/Fc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const u32 error = FcDepInstall(u32(size), data);
    TArray<FcPair> all;
    FcDepAllPairs(&all);
    if (error != FC_DEP_OK && all.Count() != 0)
        __builtin_trap();
    for (const FcPair& p : all) {
        TArray<FcPair> pairs;
        pairs.Push({0, p.baseId});
        FcDepExpand(&pairs, false);
        std::set<u32> seen;
        for (const FcPair& q : pairs)
            if (!seen.insert(q.baseId).second || (q.baseId & FC_OLD_VERSION_BIT) || q.fileId < q.baseId)
                __builtin_trap();
        if (!pairs.Count() || pairs[pairs.Count() - 1].baseId != p.baseId)
            __builtin_trap();
    }
    FcDepClear();
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    auto words = [](std::initializer_list<u32> w) {
        std::string s(w.size() * 4, '\0');
        std::memcpy(s.data(), std::data(w), s.size());
        return s;
    };
    seeds->push_back(words({0}));
    seeds->push_back(words({0, 0x5000, 0x2000, 0x2100, 0x2200, 0, 0x5001, 0x2100, 0x2200, 0, 0x5002, 0x2200, 0}));
    seeds->push_back(words({0, 0x5000, 0x2000, 0x2100, 0, 0x5001, 0x2100, 0x2000, 0}));
    seeds->push_back(words({0, 0x5000, 0x2000, 0, 0x5001, 0x2000, 0}));
}
