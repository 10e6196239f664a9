// Mutated model effects files through the check; a file that passes has
// every view read (keys, stages, references, entries, constants), so a
// check that lets something through shows as a read outside the buffer.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Model/Amet.h"

namespace {

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, because
// the iterators are at the end from the start.
std::string Fixture(const char* name) {
    std::ifstream in(std::string(AMET_FIXTURE_DIR) + "/" + name + ".amet", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds up what each view returns. It checks no bounds itself, so the set must have passed
// ModelEffectsCheck() first.
u32 Walk(const ModelEffectSet* set) {
    u32 sum = 0;
    const u8* h = set->header;
    u32 k, b;
    // The row count is stored at byte 16 of the header; memcpy reads it without needing an aligned
    // address.
    std::memcpy(&k, h + 16, 4);
    b = AmetReferenceCount(set);
    char16_t file[OS_MAX_PATH];
    for (u32 row = 0; row < k; ++row) {
        const u8* e = AmetEffect(set, row);
        for (u32 j = 0; j < AmetEffectStageCount(e); ++j) {
            const AmetStage s = AmetEffectStage(e, j);
            sum += s.op + s.source + s.index + s.flags + u32(s.coord);
        }
        for (u32 ref = 0; ref < b; ++ref) {
            const u8* entry = AmetEntry(set, row, ref);
            // The file buffer is read only on success, since a failed call may leave it unset.
            if (AmetEntryFile(set, entry, file))
                sum += file[0];
            for (u32 i = 0; i < AmetEntryTextureCount(entry); ++i) {
                u32 kind, index;
                AmetEntryTexture(entry, i, &kind, &index);
                sum += kind + index;
            }
            for (u32 i = 0; i < AmetEntryParamCount(entry); ++i) {
                const AmetParam p = AmetEntryParam(entry, i);
                // Only a constant parameter has its two indices looked up in the constant tables.
                if (p.kind != AMET_PARAM_CONSTANT)
                    continue;
                float v[4];
                AmetConstantValue(set, p.valueIndex, v);
                // strlen runs to the terminator, so a name without one would be read past its end.
                sum += u32(std::strlen(AmetConstantName(set, p.nameIndex)));
            }
        }
    }
    u32 row, ref;
    sum += AmetFindKey(set, 7, &row) + AmetFindReferenceId(set, 0x4001, &ref);
    // The lookup by name applies only to sets that don't refer to files by id.
    if (!(AmetFlags(set) & AMET_FLAG_IDS))
        sum += AmetFindReferenceName(set, u"models\\a.amat", &ref);
    return sum;
}

}  // namespace

// Seeds are three files the check accepts and three it refuses, so mutation starts on both sides.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* name : {"standard", "named", "empty", "keys_unsorted_x", "param_value_x",
                             "name_unterminated_x"})
        seeds->push_back(Fixture(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    // The cap keeps the size within u32, so the casts below lose nothing.
    if (size > 0xFFFFFFF)
        return 0;
    ModelEffectSet set;
    set.data.SetCount(u32(size));
    // An empty input skips the copy, as memcpy must not be given a null pointer even for zero
    // bytes.
    if (size)
        std::memcpy(set.data.Ptr(), in, size);
    if (ModelEffectsCheck(set.data.Ptr(), u32(size))) {
        set.header = set.data.Ptr();
        // The volatile store keeps the sum, and so the reads behind it, from being optimised away.
        volatile u32 sink = Walk(&set);
        (void)sink;
    }
    return 0;
}
