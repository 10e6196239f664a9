#include "Engine/Model/MdlSeams.h"

#include "Engine/Model/MdlApi.h"

namespace {

u32 NoBloat(u32, const void*, u32) {
    return 0;
}
const ModelBloatOps kNoBloat = {NoBloat};
const ModelBloatOps* s_bloat = &kNoBloat;

void NoConnect(ModelObject*, ModelObject*) {}
void NoDisconnect(ModelObject*) {}
const ModelBuildOps kPlaceholderBuild = {ModelBuildPlaceholder, NoConnect, NoDisconnect};
const ModelBuildOps* s_build = &kPlaceholderBuild;

u32 NoImpostor(ModelFileDef*, ModelAnimDef*, const float*, const float*, const float*, u32,
               u32) {
    return 0;
}
void NoMove(u32, const float*, const float*, const float*) {}
void NoRemove(u32) {}
void NoTick(i32) {}
const ModelImpostorOps kNoImpostors = {NoImpostor, NoMove, NoRemove, NoTick};
const ModelImpostorOps* s_impostors = &kNoImpostors;

void NoSets(ModelObject*) {}
void Nothing() {}
const ModelLookOps kNoLooks = {NoSets, Nothing, Nothing, Nothing, NoTick};
const ModelLookOps* s_looks = &kNoLooks;

HSound NoPlay(const char16_t*, u32, const float*, float) {
    return nullptr;
}
void NoParam(HSound, u32, u32) {}
u32 NoPosition(HSound, const float*) {
    return 0;
}
const ModelSoundOps kNoSounds = {NoPlay, NoParam, NoPosition, HandleCloseSafe};
const ModelSoundOps* s_sounds = &kNoSounds;

}  // namespace

void ModelBloatInstall(const ModelBloatOps* ops) {
    s_bloat = ops ? ops : &kNoBloat;
}

u32 ModelBloat(u32 id, const void* packed, u32 size) {
    return s_bloat->bloat(id, packed, size);
}

void ModelBuildInstall(const ModelBuildOps* ops) {
    s_build = ops ? ops : &kPlaceholderBuild;
}

const ModelBuildOps* ModelBuildGetOps() {
    return s_build;
}

void ModelImpostorInstall(const ModelImpostorOps* ops) {
    s_impostors = ops ? ops : &kNoImpostors;
}

const ModelImpostorOps* ModelImpostorGetOps() {
    return s_impostors;
}

void ModelLookInstall(const ModelLookOps* ops) {
    s_looks = ops ? ops : &kNoLooks;
}

const ModelLookOps* ModelLookGetOps() {
    return s_looks;
}

void ModelSoundInstall(const ModelSoundOps* ops) {
    s_sounds = ops ? ops : &kNoSounds;
}

const ModelSoundOps* ModelSoundGetOps() {
    return s_sounds;
}
