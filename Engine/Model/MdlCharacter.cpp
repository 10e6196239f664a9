/*
 * Forwards calls about character models through one table of function pointers, which can be
 * exchanged at run time. Installing keeps the pointer and copies nothing, so a table must outlive
 * its use.
 */
#include "Engine/Model/MdlCharacter.h"

namespace {

// Both outputs are written, so a caller can read them without having set them first.
void StandInFind(HModel, u32, u32* found, u32* index) {
    *found = 0;
    *index = 0;
}
void StandInPlay(HModel, u32, u32) {}
void StandInSetSlot(HCompositePlayer, u32, u32, u32) {}
u32 StandInMode() {
    return 0;
}

const ModelCharacterOps kStandIn = {StandInFind, StandInPlay, StandInSetSlot, StandInMode};
const ModelCharacterOps* g_ops = &kStandIn;

}  // namespace

void ModelCharacterInstall(const ModelCharacterOps* ops) {
    g_ops = ops ? ops : &kStandIn;
}

void ModelFindSequence(HModel model, u32 key, u32* found, u32* index) {
    g_ops->findSequence(model, key, found, index);
}

void ModelPlaySequenceIndex(HModel model, u32 index, u32 flags) {
    g_ops->playSequenceIndex(model, index, flags);
}

void CompositePlayerSetSlot(HCompositePlayer composite, u32 slot, u32 item, u32 dye) {
    g_ops->compositeSetSlot(composite, slot, item, dye);
}

u32 ModelGetGlobalMode() {
    return g_ops->globalMode();
}
