#pragma once
// Built-in material records for devices without material programs: the
// ground's by look and optional mode, the ground cover's by variant and
// map flag 0x20.
#include "Base/rtl/Types.h"

enum TrnRecord : u32 {
    TRN_RECORD_HIGH,        // {A, A, A, L}
    TRN_RECORD_HIGH_KIND4,  // {A, A, A, L}
    TRN_RECORD_LOW,         // {C, L}
    TRN_RECORD_LOW_KIND4,   // {C, L}
    TRN_RECORD_COUNT,
};

struct TrnRecordBytes {
    const u8* bytes;
    u32 size;
};

// [record][optional mode]
extern const TrnRecordBytes kTrnTexRecords[TRN_RECORD_COUNT][2];
// Overlay records for devices with shaders: [low path][with the map's
// texture]: {A, A, A, L, O(, E)} or {C, L, O(, E)}
extern const TrnRecordBytes kTrnTexOverlayRecords[2][2];
// [variant][map flag]: {atlas, light}, one texture transform
extern const TrnRecordBytes kZnCoverRecords[2][2];
