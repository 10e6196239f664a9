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
struct ModelPlayState;
using HSound = HandleRecord*;

// Packed stream 0 of an archive file to its bloated stream 2 and collision
// stream 11. 1 on success, 0 when a chunk failed. Null restores the real
// bloat (MdlBloat.h).
struct ModelBloatOps {
    u32 (*bloat)(u32 id, const void* packed, u32 size);
};
void ModelBloatInstall(const ModelBloatOps* ops);
u32 ModelBloat(u32 id, const void* packed, u32 size);

// The graphics of a model whose definitions have something to draw: the
// build sets state flag 0x1000000 and `grModel`. Emitters shaped after a
// parent's meshes are connected when a child is linked and disconnected when
// it is unlinked. Null restores the real build (MdlBuild.h).
struct ModelBuildOps {
    void (*build)(ModelObject* model);
    void (*connectEmitters)(ModelObject* child, ModelObject* parent);
    void (*disconnectEmitters)(ModelObject* child);
    // Every geoset part to the geoset built for detail level 1, 2 or 4.
    void (*setDetail)(ModelObject* model, u32 level);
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
    // The frame's stand-in: `use` answers 1 when the picture stands in and
    // tells whether the impostor was considered; `weight` is -1 until first
    // used; `place` puts the quad (`model`) along the horizontal direction
    // from the eye; `fade` gives the model's opacity for a requested one and
    // answers 1 when only the picture shows.
    u32 (*enabled)();
    u32 (*use)(u32 impostor, const float eye[3], float distSq, i32 clock, u32 flags,
               u32* considered);
    i32 (*weight)(u32 impostor);
    HandleRecord* (*model)(u32 impostor);
    u32 (*place)(u32 impostor, const float direction[2], float scale);
    u32 (*fade)(u32 impostor, u32 requested, u32* opacity);
};
void ModelImpostorInstall(const ModelImpostorOps* ops);
const ModelImpostorOps* ModelImpostorGetOps();

// Material sets, built-in materials and effect sets. `releaseSets` drops
// both material sets of a model. Null restores the real looks (MdlTex.h);
// the stand-in holds none.
struct ModelLookOps {
    void (*releaseSets)(ModelObject* model);
    void (*destroyBuiltins)();
    void (*clearEffects)();
    void (*flushMaterialSets)();
    void (*tick)(i32 ticks);
    // 1 once the model's materials can draw; the stand-in has nothing to wait for.
    u32 (*materialsReady)(ModelObject* model);
    // Mesh and cloth parts to the blended (1) or opaque (0) material set.
    void (*useBlended)(ModelObject* model, u32 blended);
};
void ModelLookInstall(const ModelLookOps* ops);
const ModelLookOps* ModelLookGetOps();
const ModelLookOps* ModelLookStandInOps();

// The materials of the graphics build: `prepare` loads the definition's
// textures and acquires both material sets of the model; `material` gives a
// part material of set `variant` (0 opaque, 1 blended) by the piece's
// material index, with a reference for the caller; `postBuild` runs once the
// graphics model exists; `reapply` has a linked child take its materials
// again after its parent was rebuilt. Null restores the real materials
// (MdlTex.h); the stand-in gives one-colour materials and holds no sets.
using HGrMaterial = HandleRecord*;
struct ModelMaterialOps {
    void (*prepare)(ModelObject* model);
    HGrMaterial (*material)(ModelObject* model, u32 variant, u32 index);
    void (*postBuild)(ModelObject* model);
    void (*reapply)(ModelObject* child);
};
void ModelMaterialInstall(const ModelMaterialOps* ops);
const ModelMaterialOps* ModelMaterialGetOps();
const ModelMaterialOps* ModelMaterialStandInOps();

// The combiner of several geometry definitions into the empty one of a
// model made for combining, for its animation definition, blit-slot
// textures (six, null entries allowed) and a scratch array of `count` words.
// Null restores the real combiner (MdlCombine.h).
struct ModelCombineOps {
    void (*combine)(ModelFileDef* target, ModelAnimDef* anim, HandleRecord* const* textures,
                    u32 count, ModelFileDef* const* parts, u32* scratch);
};
void ModelCombineInstall(const ModelCombineOps* ops);
const ModelCombineOps* ModelCombineGetOps();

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

// The pieces a model carries besides its bones: sound events fired by the
// sequences, sounds that follow the model, and the emitters, cloth,
// lightning, streaks and lights stepped by the full update. Null restores
// the real pieces (MdlPieces.h).
struct ModelPieceOps {
    // Sound events of the state's sequence with from <= time < to (ticks
    // from the sequence start).
    void (*fireSoundEvents)(ModelObject* model, i32 from, i32 to, const ModelPlayState* state);
    void (*moveSounds)(ModelObject* model);
    u32 (*updateEmitters)(ModelObject* model, i32 ticks);  // 1 while particles live
    void (*updateCloth)(ModelObject* model, i32 ticks, u32 allowReset);
    void (*updateLightning)(ModelObject* model, i32 ticks);
    void (*updateStreaks)(ModelObject* model, i32 ticks);
    void (*updateLights)(ModelObject* model, i32 time);
};
void ModelPieceInstall(const ModelPieceOps* ops);
const ModelPieceOps* ModelPieceGetOps();
