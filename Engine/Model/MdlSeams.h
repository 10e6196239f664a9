#pragma once
// What the model objects and the definition cache ask of the model code that
// is not here yet: the bloat of packed files, the graphics build, impostors,
// material sets and effects, and sounds. Each is a table the owning module
// installs; null puts the stand-in back.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct ModelObject;
struct ModelFileDef;
struct ModelAnimDef;
using HSound = HandleRecord*;

// Packed stream 0 of an archive file to its bloated stream 2 and collision
// stream 11. 1 on success, 0 when a chunk failed. The stand-in writes
// nothing and fails.
struct ModelBloatOps {
    u32 (*bloat)(u32 id, const void* packed, u32 size);
};
void ModelBloatInstall(const ModelBloatOps* ops);
u32 ModelBloat(u32 id, const void* packed, u32 size);

// The graphics of a model whose definitions have something to draw: the
// build sets state flag 0x1000000 and `grModel`. Emitters shaped after a
// parent's meshes are connected when a child is linked and disconnected when
// it is unlinked. The stand-in builds the placeholder column and connects
// nothing.
struct ModelBuildOps {
    void (*build)(ModelObject* model);
    void (*connectEmitters)(ModelObject* child, ModelObject* parent);
    void (*disconnectEmitters)(ModelObject* child);
};
void ModelBuildInstall(const ModelBuildOps* ops);
const ModelBuildOps* ModelBuildGetOps();

// Impostor pictures standing in for distant models. `add` gives the client
// index (0: none). The stand-in makes none.
struct ModelImpostorOps {
    u32 (*add)(ModelFileDef* file, ModelAnimDef* anim, const float position[3],
               const float forward[3], const float up[3], u32 viewCount, u32 flags);
    void (*move)(u32 impostor, const float position[3], const float forward[3],
                 const float up[3]);
    void (*remove)(u32 impostor);
    void (*tick)(i32 clock);
};
void ModelImpostorInstall(const ModelImpostorOps* ops);
const ModelImpostorOps* ModelImpostorGetOps();

// Material sets, built-in materials and effect sets. `releaseSets` drops
// both material sets of a model. The stand-in holds none.
struct ModelLookOps {
    void (*releaseSets)(ModelObject* model);
    void (*destroyBuiltins)();
    void (*clearEffects)();
    void (*flushMaterialSets)();
    void (*tick)(i32 ticks);
};
void ModelLookInstall(const ModelLookOps* ops);
const ModelLookOps* ModelLookGetOps();

// Sounds that follow a model. The stand-in plays nothing; `close` closes
// whatever handle it is given.
struct ModelSoundOps {
    HSound (*play3d)(const char16_t* name, u32 flags, const float position[3], float parameter);
    void (*setParam)(HSound sound, u32 id, u32 value);
    u32 (*setPosition)(HSound sound, const float position[3]);  // 0 once it has ended
    void (*close)(HSound sound);
};
void ModelSoundInstall(const ModelSoundOps* ops);
const ModelSoundOps* ModelSoundGetOps();
