// Mutated bloated model streams through both definition loaders, the pair
// check and the release: nothing asserts and nothing is read outside the
// chunk (the stream is an exact-size copy, under ASan).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Model/MdlLoad.h"

namespace {

std::string Fixture(const char* name) {
    std::ifstream in(std::string(MDL_FIXTURE_DIR) + "/" + name + ".s2", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every dependency is one shared definition of the full model, loaded once.
ModelAnimDef* SharedDep() {
    static ModelAnimDef* dep = [] {
        ModelAnimDef* d = ModelAnimDefCreate(u"dep");
        const std::string bytes = Fixture("no_deps");
        HRiff riff = RiffOpen(0, u32(bytes.size()), bytes.data());
        ModelAnimDefLoad(d, u"dep", riff);
        RiffClose(riff);
        return d;
    }();
    return dep;
}

ModelAnimDef* OpenDep(const char16_t*, const char16_t*) {
    return SharedDep();
}
void ReleaseDep(ModelAnimDef*, u32) {}
const ModelDepOps kDeps = {OpenDep, ReleaseDep};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* name : {"full", "minimal", "no_deps", "geo_trilist", "v5", "no_blit",
                             "anim_extra_bytes", "geo_cloth_weights_x", "geo_mesh_blend_x",
                             "geo_emitter_bone_x", "geo_streak_bone_x", "geo_mesh_group5_x"})
        seeds->push_back(Fixture(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    SharedDep();
    ModelDepInstall(&kDeps);
    std::vector<u8> data(in, in + size);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x4321, name);
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, u32(data.size()), data.data());
    if (riff) {
        ModelFileDef* file = ModelFileDefCreate(name);
        ModelAnimDef* anim = ModelAnimDefCreate(name);
        ModelAnimDefLoad(anim, name, riff);
        ModelFileDefLoad(file, name, riff);
        RiffClose(riff);
        ModelDefsCheckPair(file, anim);
        ModelFileDefDestroy(file);
        ModelAnimDefDestroy(anim);
    }
    ModelDepInstall(nullptr);
    // Named constants of the mutated files would pile up otherwise.
    GrMatConstTestReset();
    return 0;
}
