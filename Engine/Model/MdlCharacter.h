#pragma once
// What the character screens ask of placed models and player composites:
// stance sequences by key, equipment slots, and the model system's global
// mode. The composition code installs its table; until then a stand-in
// finds no sequence, dresses nothing and reports the mode off.
#include "Engine/Model/MdlModel.h"

using HCompositePlayer = HandleRecord*;

struct ModelCharacterOps {
    void (*findSequence)(HModel model, u32 key, u32* found, u32* index);
    void (*playSequenceIndex)(HModel model, u32 index, u32 flags);
    void (*compositeSetSlot)(HCompositePlayer composite, u32 slot, u32 item, u32 dye);
    u32 (*globalMode)();
};

// Null puts the stand-in back.
void ModelCharacterInstall(const ModelCharacterOps* ops);

void ModelFindSequence(HModel model, u32 key, u32* found, u32* index);
// Flags 16, or 18 to start without blending.
void ModelPlaySequenceIndex(HModel model, u32 index, u32 flags);
// Item 0 empties the slot.
void CompositePlayerSetSlot(HCompositePlayer composite, u32 slot, u32 item, u32 dye);
u32 ModelGetGlobalMode();
