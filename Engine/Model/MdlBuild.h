#pragma once
// The graphics of a model: the geometry sets a file's models share, the
// model's own emitters, cloth, lightning, streaks, lights and looping
// sounds, and one graphics model with a part per drawable piece (meshes,
// emitters, cloth, lightning, streaks, in that order). Interactive thread
// only.
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlSeams.h"

// The build of a model whose definitions suit each other; `grModel` must
// be null. Definitions the pieces cannot be made from log a line and show
// the placeholder.
void ModelBuildReal(ModelObject* model);
// The real build with the emitter connections to a parent's meshes.
const ModelBuildOps* ModelBuildRealOps();

// The geometry sets of every mesh of the file (three levels each), once;
// the models of the file share them.
void ModelBuildMeshGeosets(ModelFileDef* file);

// What the graphics pieces take from the two definitions: ranges they
// assert on, attach points and tracks they name. 0 or MDL_LOAD_LIMITS.
u32 ModelPiecesCheck(const ModelFileDef* file, const ModelAnimDef* anim);
// Per part of the graphics model (meshes, emitters, cloth, lightning,
// streaks), the material index of its piece.
void ModelPartMaterials(const ModelFileDef* file, TArray<u32>* out);

// Closes the graphics model, the material sets and every piece the build
// made for the model (the shared geometry sets stay with the definition;
// the overlay model stays).
void ModelReleaseGraphics(ModelObject* model);

// Graphics kinds of the file's codes; unknown codes are reported to the
// debug trace and fall back.
u32 ModelCloudShape(u32 code);
u32 ModelEndpointShape(u32 code);
u32 ModelLightKind(u32 code);

// The 1-based number of the track container with `key` in `tracks`, 0 when
// none.
u32 ModelTrackNumber(u8* const* tracks, u32 count, u32 key);

// Sound names of a model opened from a path are relative to its folder;
// false (and a line) when the name is refused.
bool ModelSoundName(const ModelObject* model, const char16_t* name, char16_t* out);
