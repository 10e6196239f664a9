// Written by tools/model/mdl_programs.py; do not edit.
#include "Engine/Model/MdlTexProgramData.h"

const ModelProgramData kModelProgramRecords[MDL_PROGRAM_RECORD_COUNT] = {};
const ModelProgramData kModelGlowProgram = {};
const char* const kModelGlowNames[MDL_GLOW_NAME_COUNT] = {
    "grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",
    "mdlGlowColor", "grZhot",         "grViewProjT0", "grViewProjT1",
    "grViewProjT2", "grViewProjT3",   "grOne",        "grHalf",
};
