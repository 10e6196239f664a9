// Mutated part files of tools/model/mdl_combine_build.py that load are
// combined onto the family skeleton: nothing asserts and nothing is read
// outside the definitions (under ASan), whatever the parts hold.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlLoad.h"

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(MDL_FIXTURE_DIR) + "/combine/" + name + ".s2", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kParts[] = {"share_a",   "share_b",      "shift4",     "bones12", "emit",
                              "bones2345", "right_arm",    "family3_0",  "family3_1",
                              "family3_2", "other_material", "bad_seams", "bad_counts",
                              "shader_a",  "shader_b",     "cloth",      "bad_cloth_range"};
constexpr u32 kPartCount = sizeof kParts / sizeof kParts[0];

ModelAnimDef* Skeleton() {
    static ModelAnimDef* skel = [] {
        GrStartup();
        ModelAnimDef* d = ModelAnimDefCreate(u"skel");
        const std::string bytes = Fixture("skel");
        HRiff riff = RiffOpen(0, u32(bytes.size()), bytes.data());
        ModelAnimDefLoad(d, u"skel", riff);
        RiffClose(riff);
        d->header.refCount = 1;  // held for good
        return d;
    }();
    return skel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    ModelAnimDef* skel = Skeleton();
    // Byte 0: how many parts (1-3); then a part pick per part; then
    // (offset u16, xor byte) mutations spread over the parts.
    const u32 n = 1 + data[0] % 3;
    if (size < 1 + n)
        return 0;
    std::vector<std::string> bytes;
    for (u32 i = 0; i < n; ++i)
        bytes.push_back(Fixture(kParts[data[1 + i] % kPartCount]));
    for (size_t at = 1 + n; at + 3 <= size; at += 3) {
        std::string& b = bytes[data[at] % n];
        const u32 offset = (u32(data[at + 1]) << 8 | data[at + 2]) % u32(b.size());
        b[offset] = char(b[offset] ^ (data[at] | 1));
    }
    std::vector<ModelFileDef*> parts;
    for (u32 i = 0; i < n; ++i) {
        ModelFileDef* f = ModelFileDefCreate(u"part");
        HRiff riff = RiffOpen(0, u32(bytes[i].size()), bytes[i].data());
        if (riff) {
            ModelFileDefLoad(f, u"part", riff);
            RiffClose(riff);
        }
        parts.push_back(f);
    }
    ModelAnimDef* clone = ModelAnimDefClone(skel);
    ModelFileDef* target = ModelFileDefCreate(u"");
    std::vector<u32> flags(n);
    MdlCombine(target, n, parts.data(), clone, nullptr, flags.data());
    ModelFileDefDestroy(target);
    ModelAnimDefDestroy(clone);
    for (ModelFileDef* f : parts)
        ModelFileDefDestroy(f);
    return 0;
}

// Every pair and triple of parts, once without mutations and once with a few.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (u32 a = 0; a < kPartCount; ++a)
        for (u32 b = 0; b < kPartCount; ++b) {
            std::string s = {char(1), char(a), char(b)};
            seeds->push_back(s);
            s += {char(0), char(0), char(90 + a), char(1), char(0), char(150 + b)};
            seeds->push_back(s);
            seeds->push_back({char(2), char(a), char(b), char((a + b) % kPartCount)});
        }
}
