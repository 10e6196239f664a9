#pragma once
// The model materials' built-in shading data: the glow vertex program and
// the material records of the two- and three-texture programs.
#include "Base/rtl/Types.h"

struct ModelProgramData {
    u32 size;  // 0: not available
    const u8* bytes;
};

enum : u32 {
    MDL_PROGRAM_A,      // two textures
    MDL_PROGRAM_A_ALT,  // the same under alternate shading
    MDL_PROGRAM_B,      // two textures, opaque sort 2
    MDL_PROGRAM_B_ALT,
    MDL_PROGRAM_C_ALT,  // three textures, the third doubled (alternate shading only)
    MDL_PROGRAM_RECORD_COUNT
};
extern const ModelProgramData kModelProgramRecords[MDL_PROGRAM_RECORD_COUNT];

// vs_1_1 tokens; constants are numbered by their place in the name list.
constexpr u32 MDL_GLOW_NAME_COUNT = 12;
extern const ModelProgramData kModelGlowProgram;
extern const char* const kModelGlowNames[MDL_GLOW_NAME_COUNT];
