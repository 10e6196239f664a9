#pragma once
// One animated 3D model, loaded by name, drawn with its own camera,
// perspective and light into a custom-drawn frame (style 0x40).
#include "Engine/Frame/Fr.h"

enum Ctl3dModelMessage : u32 {
    CTL_3DMODEL_MSG_SET_EYE = 64,     // wparam: const float[3]
    CTL_3DMODEL_MSG_SET_LIGHT = 65,   // wparam: const Ctl3dModelLight*
    CTL_3DMODEL_MSG_SET_MODEL = 67,   // wparam: const char16_t* const*
    CTL_3DMODEL_MSG_PLAY = 68,        // wparam: const Ctl3dModelSequence*
    CTL_3DMODEL_MSG_SET_TARGET = 69,  // wparam: const float[3]
};

struct Ctl3dModelLight {
    u8 color2[3];
    float level2;
    float direction[3];
    u8 color[3];
    float level;
};
struct Ctl3dModelSequence {
    u32 flags;
    u32 key;
};

u32 Ctl3dModelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void Ctl3dModelSetEye(FrHandle frame, const float* eye3);
void Ctl3dModelSetLight(FrHandle frame, const float* direction3, const u8* rgb, float level,
                        const u8* rgb2, float level2);
void Ctl3dModelSetModel(FrHandle frame, const char16_t* name);
void Ctl3dModelPlay(FrHandle frame, u32 key, u32 flags);
