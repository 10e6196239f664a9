#pragma once
// The pieces a model carries besides its bones, driven from the full update
// after the pose: emitters (stepped at most once per 5 ms with the time
// gathered), cloth with the wind, lightning between attach points or effect
// vectors, streaks, animated lights, and the sounds fired by sequence events
// that follow the model until they end. Interactive thread only.
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlSeams.h"

// The real table of the piece seam (the default).
const ModelPieceOps* ModelPieceRealOps();

u32 ModelUpdateEmitters(ModelObject* model, i32 ticks);  // 1 while particles live
void ModelUpdateCloth(ModelObject* model, i32 ticks, u32 allowReset);
void ModelUpdateLightning(ModelObject* model, i32 ticks);
void ModelUpdateStreaks(ModelObject* model, i32 ticks);
void ModelUpdateLights(ModelObject* model, i32 time);
// Sound events of the state's sequence with from <= time < to.
void ModelFireSoundEvents(ModelObject* model, i32 from, i32 to, const ModelPlayState* state);
void ModelMoveSounds(ModelObject* model);
// Starts a sound at its local position through the world stack's top (the
// model's placement) and applies the model's sound parameters.
void ModelStartSound(ModelObject* model, ModelSoundState* state, const char16_t* name, u32 flags,
                     float parameter);

// Stores the parameter (sorted by id) and applies it to every sound of the
// model; an unchanged value is not sent again.
void ModelSetSoundParam(HModel model, u32 id, u32 value);
void ModelSetSoundParamOn(ModelObject* model, u32 id, u32 value);

// Mesh-shaped emitters of `child` emit from the meshes of `parent`
// (connect), or from nothing (disconnect; `parent` unused). A parent without
// meshes connects nothing.
void ModelEmitParentMeshes(ModelObject* child, ModelObject* parent, bool connect);
