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
