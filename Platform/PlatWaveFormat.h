#pragma once
// The platform's wave format records, byte-exact, and their mapping to the
// audio core's formats.
#include "Platform/PlatAudio.h"
#include "Platform/PlatCom.h"

#include <cstdint>

constexpr uint16_t kPlatWaveTagPcm = 1;
constexpr uint16_t kPlatWaveTagFloat = 3;
constexpr uint16_t kPlatWaveTagExtensible = 0xFFFE;

#pragma pack(push, 1)
struct PlatWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;  // bytes that follow; 22 for the extensible form
};
struct PlatWaveFormatExtensible {
    PlatWaveFormat format;
    uint16_t validBits;
    uint32_t channelMask;
    PlatGuid subFormat;
};
#pragma pack(pop)
static_assert(sizeof(PlatWaveFormat) == 18, "wave format record");
static_assert(sizeof(PlatWaveFormatExtensible) == 40, "extensible wave format record");

extern const PlatGuid kPlatWaveSubFormatPcm;
extern const PlatGuid kPlatWaveSubFormatFloat;

// PCM (8, 16, 24, 32 bits), float (32 bits), or either through the
// extensible form, 1 to 8 channels, with a block align that matches.
bool PlatWaveFormatToAudio(const PlatWaveFormat* wave, PlatAudioFormat* audio);
// The extensible form of an audio format.
PlatWaveFormatExtensible PlatWaveFormatFromAudio(const PlatAudioFormat& audio);
