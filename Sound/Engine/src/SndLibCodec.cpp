#include "Sound/Engine/src/SndLibCodec.h"

#include "Sound/Engine/src/SndLibMemory.h"

#include <cstring>

SndLibResult SndLibCodecDefaultGetWaveFormat(SndLibCodecState* state, int32_t index, SndLibWaveFormat* format) {
    if (!state || !format)
        return kSndLibErrInvalidParam;
    if (!state->waveFormats)
        return kSndLibErrInternal;
    if (index < 0 || (state->subsounds == 0 && index > 0) || (state->subsounds > 0 && index >= state->subsounds))
        return kSndLibErrInvalidParam;
    std::memcpy(format, &state->waveFormats[index], sizeof *format);
    return kSndLibOk;
}

void SndLibCodecRelease(SndLibCodec* codec) {
    if (!codec)
        return;
    if (codec->m_description.close)
        codec->m_description.close(&codec->m_state);
    SndLibDelete(codec, __FILE__, __LINE__);
}
