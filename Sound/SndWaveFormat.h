#pragma once
// The PCM wave format record that sounds carry (18 bytes, little-endian).
#include "Base/rtl/Types.h"

#pragma pack(push, 1)
struct SndWaveFormat {
    u16 formatTag;  // 1 = PCM
    u16 channels;
    u32 samplesPerSec;
    u32 avgBytesPerSec;
    u16 blockAlign;
    u16 bitsPerSample;
    u16 extraSize;
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18);

constexpr u16 SND_FORMAT_PCM = 1;
