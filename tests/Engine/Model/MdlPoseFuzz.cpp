// Mutated bloated model streams that load and pair up are made into a model
// and driven: sequences played by index and key with every flag, timed
// overlays, layers, and updates with odd elapsed times, posing bones,
// attach points, texture transforms and visibility tracks; every other input
// is built with the real graphics build and carries its pieces and sounds.
// Nothing asserts and nothing is read outside the definitions (under ASan).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"

namespace {

std::string Fixture(const char* name) {
    std::ifstream in(std::string(MDL_FIXTURE_DIR) + "/" + name + ".s2", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ModelAnimDef* SharedDep() {
    static ModelAnimDef* dep = [] {
        GrStartup();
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

void Build(ModelObject* m) {
    ModelBuildPlaceholder(m);
    m->stateFlags |= MDL_STATE_HAS_GRAPHICS;
    m->renderFlags |= 1;
}
void NoConnect(ModelObject*, ModelObject*) {}
void NoDisconnect(ModelObject*) {}
void NoDetail(ModelObject*, u32) {}
const ModelBuildOps kBuild = {Build, NoConnect, NoDisconnect, NoDetail};

// The calls follow a generator seeded from the whole input.
struct Steer {
    std::minstd_rand rng;
    u32 Next() { return u32(rng() & 0xFF); }
};

void Drive(ModelObject* m, Steer* s) {
    HModel h = HandleCreate(m, "HModel", HandleKey("mdl "), nullptr, nullptr);
    const ModelAnimDef* anim = m->animDef;
    const float eye[3] = {10, 20, -30}, dir[3] = {0.6f, 0.0f, 0.8f};
    ModelViewChanged(eye, dir);
    TArray<HGrModel> list;
    for (u32 frame = 0; frame < 12; ++frame) {
        const u32 pick = s->Next();
        switch (pick % 6) {
        case 0:
            ModelApiPlaySequenceIndex(h, s->Next() % anim->sequenceCount, s->Next() & 0x1F);
            break;
        case 1:
            ModelApiPlaySequence(
                h, anim->sequences[s->Next() % anim->sequenceCount].key + (pick & 1),
                s->Next() & 0x1F);
            break;
        case 2:
            ModelPlaySequenceTimed(h, s->Next() % anim->sequenceCount, float(s->Next()) * 0.01f,
                                   2.0f, 0.5f, 0.5f, float(1 + s->Next() % 4) * 0.25f);
            break;
        case 3:
            ModelAddLayer(h, anim->sequences[s->Next() % anim->sequenceCount].key,
                          float(s->Next()) / 128.0f, s->Next() & 0x1F);
            break;
        case 4:
            ModelSetLayerTime(h, anim->sequences[s->Next() % anim->sequenceCount].key,
                              float(s->Next()) / 64.0f - 1.0f);
            break;
        default:
            ModelRemoveLayer(h, anim->sequences[s->Next() % anim->sequenceCount].key);
        }
        m->stateFlags |= MDL_STATE_DIRTY;
        list.Truncate(0);
        const float seconds = (float(s->Next()) - 64.0f) * 0.013f;
        ModelApiUpdate(h, &list, seconds, s->Next() & 0x1F);
    }
    HandleClose(h);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* name : {"seq", "full", "minimal", "no_deps", "pieces", "pieces_no_mesh",
                             "pieces_cloth_range0_x", "pieces_cloth_range5_x"})
        seeds->push_back(Fixture(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    SharedDep();
    ModelDepInstall(&kDeps);
    u32 seed = u32(size);
    for (size_t i = 0; i < size; ++i)
        seed = seed * 31 + in[i];
    const bool real = seed & 0x100;
    ModelBuildInstall(real ? nullptr : &kBuild);
    // One-colour materials: the real ones open texture files, which needs
    // the file and texture system this program does not start.
    ModelLookInstall(ModelLookStandInOps());
    ModelMaterialInstall(ModelMaterialStandInOps());
    std::vector<u8> data(in, in + size);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x4321, name);
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, u32(data.size()), data.data());
    if (riff) {
        ModelFileDef* file = ModelFileDefCreate(name);
        ModelAnimDef* anim = ModelAnimDefCreate(name);
        const u32 a = ModelAnimDefLoad(anim, name, riff);
        const u32 f = ModelFileDefLoad(file, name, riff);
        RiffClose(riff);
        if (!a && !f && anim->sequenceCount && anim->boneCount) {
            auto* m = new ModelObject;
            const float origin[3] = {};
            const u32 silent = real && (seed & 0x200) ? 0u : u32(MDL_STATE_SILENT);
            ModelConstruct(m, anim, file, MDL_STATE_NO_IMPOSTOR | silent, origin);
            ModelBuildGraphics(m);
            Steer steer{std::minstd_rand(seed | 1)};
            Drive(m, &steer);  // the last reference goes with the handle
        } else {
            ModelFileDefDestroy(file);
            ModelAnimDefDestroy(anim);
        }
    }
    ModelBuildInstall(nullptr);
    ModelDepInstall(nullptr);
    ModelUpdateTestReset();
    GrMatConstTestReset();
    return 0;
}
