#pragma once
// Placed model objects as the interface uses them. The model system installs
// its table; until then a stand-in creates no model.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"

using HModel = HandleRecord*;
using HGrTexture = HandleRecord*;

struct ModelTime {
    float seconds;
    float zero;
};

struct ModelOps {
    // textures: the six blit-slot textures (entries may be null) or null.
    HModel (*create)(const char16_t* name, const float* position3, u32 flags,
                     const HGrTexture* textures);
    // Advances the model to the time and appends its graphics model parts.
    void (*update)(HModel model, TArray<HandleRecord*>* parts, const ModelTime* time);
    void (*playSequence)(HModel model, u32 key, u32 flags);
};

// Null puts the stand-in back.
void ModelInstall(const ModelOps* ops);

// Null when the model cannot be made.
HModel ModelCreate(const char16_t* name, const float* position3, u32 flags,
                   const HGrTexture* textures);
void ModelUpdate(HModel model, TArray<HandleRecord*>* parts, const ModelTime* time);
void ModelPlaySequence(HModel model, u32 key, u32 flags);
