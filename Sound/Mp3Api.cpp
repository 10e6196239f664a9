// The decoder's entry points: open a stream, decode it frame by frame.
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Sound/Mp3Internal.h"

int Mp3Open(Mp3Decoder* dec, const void* data, u32 size, PlatWaveFormat* format) {
    ASSERT(g_mp3.ready);
    ASSERT(dec);
    std::memset(dec, 0, sizeof(*dec));
    dec->data = static_cast<const u8*>(data);
    dec->size = data ? size : 0;
    if (!Mp3FindFrame(dec, 0))
        return 0;
    if (format) {
        format->formatTag = kPlatWaveTagPcm;
        format->channels = u16(dec->channels);
        format->samplesPerSec = dec->sampleRate;
        format->bitsPerSample = 16;
        format->blockAlign = u16(dec->channels * 2);
        format->avgBytesPerSec = dec->channels * dec->sampleRate * 2;
        format->extraSize = 0;
    }
    dec->nextPos = 0;
    return 1;
}

int Mp3DecodeFrame(Mp3Decoder* dec, u8** out, u32* freeBytes) {
    ASSERT(g_mp3.ready);
    ASSERT(dec && out && freeBytes);
    i64 pos = dec->nextPos >= 0 ? dec->nextPos : -1;
    dec->nextPos = -1;
    if (!Mp3FindFrame(dec, pos))
        return 0;
    dec->produced = Mp3DecodeGranules(dec);
    dec->handedOut = 0;
    if (dec->produced > *freeBytes)
        return -2;
    if (dec->produced) {
        std::memcpy(*out, dec->pcm, dec->produced);
        *out += dec->produced;
    }
    *freeBytes -= dec->produced;
    dec->handedOut = dec->produced;
    return dec->produced ? 1 : 0;
}

u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    return (sampleRate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
