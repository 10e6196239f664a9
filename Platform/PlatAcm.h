#pragma once
// The compressed-WAVE decoder service: turns one source block of a
// compressed WAVE format into interleaved 16-bit PCM. Formats are the
// "fmt " chunk bytes of the file (the 18-byte base and its extra bytes).
#include <cstdint>

struct PlatAcmStream;

// The 18-byte base format of a WAVE file, as stored.
struct PlatAcmFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// 16-bit PCM at the source's rate and channels; false for a format tag
// this service cannot decode or a malformed format.
bool PlatAcmSuggest(const uint8_t* source, uint32_t sourceBytes, PlatAcmFormat* destination);
// Null when the format is refused (tags 0x2, 0x11, 0x6, 0x7, 0x31 only).
PlatAcmStream* PlatAcmOpen(const uint8_t* source, uint32_t sourceBytes, const PlatAcmFormat& destination);
// PCM bytes that `sourceBytes` of source make, whole source blocks only.
uint64_t PlatAcmDestinationSize(const PlatAcmStream* stream, uint64_t sourceBytes);
// Converts one whole block; false when the decoder rejects it.
bool PlatAcmConvert(PlatAcmStream* stream, const uint8_t* block, uint32_t blockBytes, uint8_t* destination,
                    uint32_t capacity, uint32_t* produced);
void PlatAcmClose(PlatAcmStream* stream);
