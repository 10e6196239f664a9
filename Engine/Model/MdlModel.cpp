/*
 * Forwards the create, update and play calls through one table of function pointers, shared by the
 * whole module. Null never reaches that pointer, so the calls go through it unchecked.
 */
#include "Engine/Model/MdlModel.h"

namespace {

HModel StandInCreate(const char16_t*, const float*, u32, const HGrTexture*) {
    return nullptr;
}
void StandInUpdate(HModel, TArray<HandleRecord*>*, const ModelTime*) {}
void StandInPlay(HModel, u32, u32) {}

const ModelOps kStandIn = {StandInCreate, StandInUpdate, StandInPlay};
const ModelOps* g_ops = &kStandIn;

}  // namespace

// Only the pointer is kept, so the caller's table must outlive its use.
void ModelInstall(const ModelOps* ops) {
    g_ops = ops ? ops : &kStandIn;
}

HModel ModelCreate(const char16_t* name, const float* position3, u32 flags,
                   const HGrTexture* textures) {
    return g_ops->create(name, position3, flags, textures);
}

void ModelUpdate(HModel model, TArray<HandleRecord*>* parts, const ModelTime* time) {
    g_ops->update(model, parts, time);
}

void ModelPlaySequence(HModel model, u32 key, u32 flags) {
    g_ops->playSequence(model, key, flags);
}
