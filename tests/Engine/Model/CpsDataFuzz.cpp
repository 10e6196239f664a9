// Mutated composite data files through the loader and every lookup: nothing
// asserts and nothing is read outside the input (an exact-size copy).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Model/CpsData.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so a missing fixture just
// becomes an empty seed.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CPS_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* name : {"standard.cps", "trailing.cps", "no_defs.cps", "list_past_end.cps"})
        seeds->push_back(Fixture(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    // The vector's heap block has exactly size bytes, so a memory checker can catch a read one
    // byte past the input.
    std::vector<u8> data(in, in + size);
    if (!CompositeDataLoadBytes(data.data(), u32(data.size())))
        return 0;
    u32 sum = 0;
    // The bound is inclusive on purpose: r equal to the race count asks for a race beyond the
    // table, which must also be answered.
    for (u32 r = 0; r <= CompositeRaceCount(); ++r)
        for (u32 p = 0; p < CPS_PROFESSIONS; ++p)
            for (u32 k = 0; k < CPS_LIST_KINDS; ++k) {
                u32 n = 0;
                const u16* ids = CompositeGetList(k, r, p, &n);
                for (u32 i = 0; i < n; ++i)
                    sum += ids[i];
                // List entries are outside data too: they reach the lookups.
                TArray<u32> files;
                // A lookup that finds nothing leaves n at 0, so this makes an empty vector and the
                // loops below do not run.
                std::vector<u32> wide(ids, ids + n);
                CompositeAddToManifest(n, wide.data(), &files);
                for (u32 id : wide)
                    sum += CompositeGetType(id) + CompositeIsItem(id) + CompositeMatches(id, p, k);
            }
    // Runs from id 0 up to and including the count, so the first id past the table is tried too.
    for (u32 id = 0; id <= CompositeDefCount(); ++id) {
        sum += CompositeGetType(id) + CompositeIsItem(id);
        if (const CompositeDef* d = CompositeFindDef(id))
            sum += ComponentOfComposite(d);
    }
    TArray<u32> all;
    CompositeAddAllToManifest(&all);
    CompositeDataClear();
    // The result is 0 whatever sum holds, yet sum stays used, so the lookups feeding it are not
    // dead code.
    return int(sum & 0);
}
