#pragma once
// The terrain's material programs for devices that take them: pixel
// programs (kind 0) first, then vertex programs (kind 1) over one
// constant-name list.
#include "Base/rtl/Types.h"

enum TrnTexProgram : u32 {
    TRN_PS_HIGH,
    TRN_PS_LOW,
    TRN_PS_OVERLAY,        // the overlay pass over the map's texture
    TRN_PS_OVERLAY_PLAIN,  // the overlay pass without it
    TRN_VS_OVERLAY,
    TRN_VS_OVERLAY_PLAIN,
    TRN_PROGRAM_COUNT,
};
constexpr u32 TRN_PROGRAM_PIXEL_COUNT = 4;
constexpr u32 TRN_PROGRAM_NAME_COUNT = 15;

struct TrnTexProgramBytes {
    const u8* bytes;
    u32 size;
};

extern const TrnTexProgramBytes kTrnTexPrograms[TRN_PROGRAM_COUNT];
extern const char* const kTrnTexProgramNames[TRN_PROGRAM_NAME_COUNT];
