#pragma once
// The per-frame model update: level of detail, the impostor stand-in,
// posing, children, fade-in and the draw-list appends; the opacity rule;
// the model view stack behind billboards and distances; wind and the
// nesting counters. Interactive thread only.
#include "Base/rtl/Array.h"
#include "Engine/Model/MdlApi.h"

enum : u32 {  // ModelUpdate flags
    MDL_UPDATE_IMPOSTOR_ONLY = 0x1,  // return once the impostor is placed
    MDL_UPDATE_KEEP_DETAIL = 0x2,
    MDL_UPDATE_HIDE_EMITTERS = 0x4,
    MDL_UPDATE_NO_APPEND = 0x8,
    MDL_UPDATE_HIDE_GEOSETS = 0x10,
};

constexpr u32 MDL_MAX_VIEWS = 9;
constexpr i32 MDL_FADE_IN_TICKS = 40000;  // 0.4 s

struct ModelViewEntry {
    float eye[3];
    float billboard[3][4];  // full billboard basis
    float vertical[3][4];   // about the vertical axis only
};

// Poses the model when it moves and appends its graphics models to `list`
// (may be null): the state flags, or an answer of the impostor path.
u32 ModelApiUpdate(HModel model, TArray<HGrModel>* list, float seconds, u32 flags);
u32 ModelUpdateObject(ModelObject* model, TArray<HGrModel>* list, float seconds, u32 flags);
// Level of detail from the distance to the view's eye and bound set 0.
void ModelChooseDetail(ModelObject* model, u32 flags);

void ModelSetOpacity(HModel model, u32 opacity);
// The opacity in force this frame; switches material sets across 255.
void ModelSetCurrentOpacity(ModelObject* model, u32 opacity);

void ModelSetWind(const float wind[3]);
const float* ModelGetWind();
void ModelViewChanged(const float eye[3], const float direction[3]);
void ModelPushView();  // a tenth entry is fatal
void ModelPopView();   // popping the last entry is fatal
const ModelViewEntry* ModelViewTop();
void ModelSuspendImpostors(u32 enter);
void ModelForceFullDetail(u32 enter);

// For tests: one view entry at the origin, no wind, counters at 0.
void ModelUpdateTestReset();
