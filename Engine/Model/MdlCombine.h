#pragma once
// Models combined from the geometry of several model files (the combiner is
// a seam, MdlSeams.h). Interactive thread only.
#include "Engine/Model/MdlApi.h"

// A model with a clone of the file's animation definition and an empty
// geometry definition of its own, without impostor; it shows the
// placeholder until parts are combined into it.
HModel ModelCreateForCombine(const char16_t* name, const float position[3], u32 flags,
                             const HGrTexture* textures);
// Replaces the model's geometry by the combination of the named files and
// builds its graphics again; children stay at attach points whose keys
// remain, layers are added again. `scratch` holds `count` words (null: one
// is made).
void ModelCombineParts(HModel model, u32 count, const char16_t* const* names, u32* scratch);
// The same with archive file ids.
void ModelCombinePartIds(HModel model, u32 count, const u32* ids, u32* scratch);

// The combiner behind ModelCombineParts: the parts whose signatures match
// the skeleton merged into the empty `target`, one header-flags word per
// part in `partFlags` (0 for a part left out). The skeleton, a clone, and
// its dependents keep only the bones the result needs. `textures` are the
// model's six blit-slot textures (null entries allowed, or null).
void MdlCombine(ModelFileDef* target, u32 partCount, ModelFileDef* const* parts,
                ModelAnimDef* skeleton, HandleRecord* const* textures, u32* partFlags);
// The combiner as the model code's seam table (MdlSeams.h).
struct ModelCombineOps;
const ModelCombineOps* ModelCombineRealOps();
