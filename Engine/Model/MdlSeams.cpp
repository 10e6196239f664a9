#include "Engine/Model/MdlSeams.h"

#include "Engine/Model/MdlApi.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlPieces.h"
#include "Engine/Model/MdlTex.h"

namespace {

const ModelBloatOps* s_bloat = nullptr;  // the real bloat

const ModelBuildOps* s_build = nullptr;  // the real build

u32 NoImpostor(ModelFileDef*, ModelAnimDef*, const float*, const float*, const float*, u32,
               u32) {
    return 0;
}
void NoMove(u32, const float*, const float*, const float*) {}
void NoRemove(u32) {}
void NoTick(i32) {}
u32 NoneEnabled() {
    return 0;
}
// `considered` is still written, so the caller does not read an unset value.
u32 NoUse(u32, const float*, float, i32, u32, u32* considered) {
    *considered = 0;
    return 0;
}
i32 NoWeight(u32) {
    return -1;
}
HandleRecord* NoQuad(u32) {
    return nullptr;
}
u32 NoPlace(u32, const float*, float) {
    return 0;
}
// Hands the requested opacity back unchanged and answers 0, so the model itself keeps being drawn.
u32 NoFade(u32, u32 requested, u32* opacity) {
    *opacity = requested;
    return 0;
}
const ModelImpostorOps kNoImpostors = {NoImpostor, NoMove,   NoRemove, NoTick,
                                       NoneEnabled, NoUse,   NoWeight, NoQuad,
                                       NoPlace,     NoFade};
const ModelImpostorOps* s_impostors = &kNoImpostors;

void NoSets(ModelObject*) {}
void Nothing() {}
// Answers 1 at once; a 0 would leave a caller waiting for materials that never come.
u32 Ready(ModelObject*) {
    return 1;
}
void NoSwitch(ModelObject*, u32) {}
const ModelLookOps kNoLooks = {NoSets, Nothing, Nothing, Nothing, NoTick, Ready, NoSwitch};
const ModelLookOps* s_looks = nullptr;  // the real looks

void NoPrepare(ModelObject*) {}
// One colour per material index, so parts can be told apart.
HGrMaterial OneColor(ModelObject*, u32 variant, u32 index) {
    const u32 alpha = variant ? 0x80000000u : 0xFF000000u;
    // Index 0 gives 0x204060, index 1 0x60A0E0 and index 2 0xA10160. The mask drops the carry
    // beyond 24 bits, which would otherwise spill into the alpha set by `variant`.
    return GrBuildColorMaterialDefault(alpha | ((index * 0x00406080u + 0x00204060u) & 0xFFFFFFu));
}
const ModelMaterialOps kOneColor = {NoPrepare, OneColor, NoPrepare, NoPrepare};
const ModelMaterialOps* s_materials = nullptr;  // the real materials

const ModelCombineOps* s_combiner = nullptr;  // the real combiner

HSound NoPlay(const char16_t*, u32, const float*, float) {
    return nullptr;
}
void NoParam(HSound, u32, u32) {}
u32 NoPosition(HSound, const float*) {
    return 0;
}
const ModelSoundOps kNoSounds = {NoPlay, NoParam, NoPosition, HandleCloseSafe};
const ModelSoundOps* s_sounds = &kNoSounds;

const ModelPieceOps* s_pieces = nullptr;  // the real pieces

}  // namespace

void ModelBloatInstall(const ModelBloatOps* ops) {
    s_bloat = ops;
}

// Calls through the table directly instead of handing it out; the real one is asked for only while
// none is installed.
u32 ModelBloat(u32 id, const void* packed, u32 size) {
    return (s_bloat ? s_bloat : ModelBloatRealOps())->bloat(id, packed, size);
}

void ModelBuildInstall(const ModelBuildOps* ops) {
    s_build = ops;
}

const ModelBuildOps* ModelBuildGetOps() {
    return s_build ? s_build : ModelBuildRealOps();
}

void ModelImpostorInstall(const ModelImpostorOps* ops) {
    // Null is replaced here, not in the getter, so the stored pointer is never null.
    s_impostors = ops ? ops : &kNoImpostors;
}

const ModelImpostorOps* ModelImpostorGetOps() {
    return s_impostors;
}

void ModelLookInstall(const ModelLookOps* ops) {
    s_looks = ops;
}

const ModelLookOps* ModelLookGetOps() {
    return s_looks ? s_looks : ModelLookRealOps();
}

const ModelLookOps* ModelLookStandInOps() {
    return &kNoLooks;
}

void ModelMaterialInstall(const ModelMaterialOps* ops) {
    s_materials = ops;
}

const ModelMaterialOps* ModelMaterialGetOps() {
    return s_materials ? s_materials : ModelMaterialRealOps();
}

// Null selects the real materials, so one-colour materials must be installed explicitly with this
// table.
const ModelMaterialOps* ModelMaterialStandInOps() {
    return &kOneColor;
}

void ModelCombineInstall(const ModelCombineOps* ops) {
    s_combiner = ops;
}

const ModelCombineOps* ModelCombineGetOps() {
    return s_combiner ? s_combiner : ModelCombineRealOps();
}

void ModelSoundInstall(const ModelSoundOps* ops) {
    s_sounds = ops ? ops : &kNoSounds;
}

const ModelSoundOps* ModelSoundGetOps() {
    return s_sounds;
}

void ModelPieceInstall(const ModelPieceOps* ops) {
    s_pieces = ops;
}

const ModelPieceOps* ModelPieceGetOps() {
    return s_pieces ? s_pieces : ModelPieceRealOps();
}
