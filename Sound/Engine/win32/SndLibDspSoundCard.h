#pragma once
// The head of the mixing network: the output pulls each block of the final
// mix from it, converted from float into the output's sample format; and
// the engine's converter between PCM formats and float.
#include <cstdint>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibResult.h"

// `count` values (frames x channels) from `source` in `sourceFormat` to
// `dest` in `destFormat`, each scaled by `scale`; strides count values. One
// side must be float (15 otherwise); other formats on the far side write
// nothing. Float to integer truncates toward zero and clamps to the format.
SndLibResult SndLibConvert(void* dest, const void* source, uint32_t destFormat, uint32_t sourceFormat, uint32_t count,
                           uint32_t destStride, uint32_t sourceStride, float scale);

class SndLibDspSoundCard final : public SndLibDspFilter {
public:
    // After the description is taken: the format is the system's software
    // format; anything but float gets the aligned conversion buffer (42).
    SndLibResult Prepare();
    SndLibResult Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                      uint32_t speakerMode) override;
    SndLibResult Release(bool freeMemory) override;

    uint32_t m_format = kSndLibFormatFloat;
    float* m_convert = nullptr;
    void* m_convertRaw = nullptr;
};
