#pragma once
// Textures, effects and material sets of models: the textures a model file's
// materials name (with private copies of the six blit slots), the up to four
// effects of a model packed into its effect key, and per geometry definition
// the material sets built for a key, its blit textures and creation flags,
// shared by models and kept 10 s of material clock after their last use.
#include "Base/os/OsPath.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlSeams.h"

struct ModelEffectSet;
using HGrTexture = HandleRecord*;

constexpr u32 MDL_KEY_TRANSLUCENT = 1;
constexpr u32 MDL_KEY_CAPTURE = 2;
constexpr i32 MDL_MATERIAL_KEEP_TICKS = 1000000;  // 10 s
constexpr u32 MDL_SET_TRANSLUCENT = 0x20000000;  // result flag of the key-1 set

struct ModelMaterialSet {
    ModelFileDef* def;
    ModelMaterialSet* defPrev;
    ModelMaterialSet* defNext;
    ModelMaterialSet* unusedPrev;
    ModelMaterialSet* unusedNext;
    u32 key;
    HGrTexture blitTextures[MDL_BLIT_SLOTS];  // compared, not referenced
    u32 createFlags;
    u32 resultFlags;
    u32 count;
    // One zero-filled block: count materials, then the batch brackets and
    // the entries.
    HGrMaterial* materials;
    u32* batchFirst;
    u32* batchEnd;
    const u8** entries;  // effect record or replacement entry, or null
    const ModelEffectSet* effects;
    u32 effectsGeneration;  // entries are valid while the set's generation is this
    TArray<u32> batches;
    u32 refCount;
    i32 releasedAt;
};

// The effect key of a model: its four effect bytes as a little-endian word.
u32 ModelEffectKey(const ModelObject* model);
// Add or remove an effect id (below 256); the model's materials follow.
// Models without built graphics ignore both.
void ModelAddEffectTo(ModelObject* model, u32 id);
void ModelRemoveEffectFrom(ModelObject* model, u32 id);
void ModelAddEffect(HModel model, u32 id);
// The key of the model's opaque set: its effect key, or the key of the
// diagnostic view its effect mode shows.
u32 ModelOpaqueKey(const ModelObject* model);
// Mode 0 normal, 1 mip-level view, 2 plain view (parts coloured by count).
void ModelApplyEffectMode(ModelObject* model, u32 mode);
void ModelRemoveEffect(HModel model, u32 id);
// Replaces the texture override of blit slot 0-5 (null: none) and rebuilds
// both material sets.
void ModelSetTexture(HModel model, u32 slot, HGrTexture texture);
// Entry 0 tint, 1 and 2 lightning ends, 3 base part colour.
void ModelSetEffectVector(HModel model, u32 index, const float value[4]);

void ModelSetAltShading(u32 on);
u32 ModelGetAltShading();
void ModelSuspendMaterialWait(u32 enter);
u32 ModelMaterialsReady(ModelObject* model);
void ModelMaterialTick(i32 ticks);
void ModelMaterialFlush();
i32 ModelMaterialClock();

void ModelFileLoadTextures(ModelFileDef* def, u32 blitCopy, HGrTexture textures[MDL_BLIT_SLOTS],
                           u32 stateFlags);
void ModelMaterialSetAcquire(ModelFileDef* def, u32 key, const HGrTexture* textures,
                             u32 transformSlot, ModelMaterialSet** current, u32* stateFlags);
void ModelMaterialSetRelease(ModelFileDef* def, ModelMaterialSet* set);
// Every set of a definition; they must all be unused.
void ModelMaterialSetsDestroy(ModelFileDef* def);
void ModelApplyMaterialSet(ModelObject* model, const ModelMaterialSet* set);

void ModelBuiltinsCreate();
void ModelBuiltinsDestroy();
enum : u32 {  // built-in textures
    MDL_TEX_TRANSPARENT,
    MDL_TEX_GREY,
    MDL_TEX_LIGHT_GREY,
    MDL_TEX_MISSING,  // dark red
    MDL_TEX_RED,
    MDL_TEX_DARK_GREEN,
    MDL_TEX_GREEN,
    MDL_TEX_WHITE,
    MDL_TEX_SHADOW,
    MDL_TEX_RED_TRANSLUCENT,
    MDL_TEX_GREEN_TRANSLUCENT,
    MDL_TEX_BLUE_TRANSLUCENT,
    MDL_TEX_BUILTIN_COUNT
};
enum : u32 {  // built-in materials
    MDL_MAT_RED,
    MDL_MAT_GREEN,
    MDL_MAT_WHITE,
    MDL_MAT_WHITE_UNLIT,
    MDL_MAT_MISSING_EFFECT,
    MDL_MAT_RED_TRANSLUCENT,
    MDL_MAT_GREEN_TRANSLUCENT,
    MDL_MAT_BLUE_TRANSLUCENT,
    MDL_MAT_PLAIN,
    MDL_MAT_BUILTIN_COUNT
};
HGrTexture ModelBuiltinTexture(u32 which);
HGrMaterial ModelBuiltinMaterial(u32 which);
// The glow program; null when the build carries none.
HandleRecord* ModelBuiltinGlowProgram();

// The real tables of the looks and materials seams (the defaults).
const ModelLookOps* ModelLookRealOps();
const ModelMaterialOps* ModelMaterialRealOps();

// Building the materials of a set (MdlTexBuild.cpp).
struct ModelTexBuild {
    const ModelFileDef* def;
    ModelMaterialSet* set;
    const ModelEffectSet* effects;  // the set the definition uses
    const HGrTexture* textures;     // the model's blit textures
    u32 transformSlot;
};
void ModelBuildMaterials(const ModelTexBuild& build);
// Material sets built so far (a counter for tests).
u32 ModelMaterialSetBuildCount();

// A texture or material name of a model file: as stored for an archive
// file; for a loose file a relative name without ".." from the file's folder,
// A-Z folded. False for anything else.
bool ModelResolveTextureName(const char16_t* owner, const char16_t* name,
                             char16_t out[OS_MAX_PATH]);

// What every general material is made from; tests watch it.
struct ModelStages {
    u32 count;
    HGrTexture textures[16];
    u32 ops[16];
    u32 flags[16];
    i32 coords[16];
    i32 extra[16];
    u32 materialFlags;
    u32 sort;
};
void ModelTexSetTrace(void (*trace)(const ModelStages& stages));

// Materials of program kinds 1 and 2 (MdlTexPrograms.cpp): the glow program
// or a built-in material record where the device has shaders, else one
// blended pass of the stages. Null when none applies or the device cannot
// draw it.
HGrMaterial ModelBuiltinProgramMaterial(const ModelStages& stages, bool translucent);
// One pass: each texture over the ones before it by its own operation, the
// vertex colour over all, blended into the frame by `passOp`; translucent
// takes the alpha from the texture factor (the model's opacity).
HGrMaterial ModelBlendedPassMaterial(const ModelStages& stages, u32 passOp, bool translucent);
