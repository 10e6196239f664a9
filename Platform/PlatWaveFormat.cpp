/*
 * Checks wave format records against what the audio core can take and converts them to its
 * description, and builds the extensible record for the way back. The inbound side writes its
 * result only after the last check has passed; the outbound side checks nothing.
 */
#include "Platform/PlatWaveFormat.h"

const PlatGuid kPlatWaveSubFormatPcm = {0x00000001, 0x0000, 0x0010,
                                        {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const PlatGuid kPlatWaveSubFormatFloat = {0x00000003, 0x0000, 0x0010,
                                          {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool PlatWaveFormatToAudio(const PlatWaveFormat* wave, PlatAudioFormat* audio) {
    if (!wave)
        return false;
    bool isFloat;
    if (wave->formatTag == kPlatWaveTagPcm) {
        isFloat = false;
    } else if (wave->formatTag == kPlatWaveTagFloat) {
        isFloat = true;
    } else if (wave->formatTag == kPlatWaveTagExtensible && wave->extraSize >= 22) {
        // The cast reads 40 bytes through a pointer to an 18-byte record, so the caller's memory
        // must really hold the 22 more that extraSize claims.
        const auto* ext = reinterpret_cast<const PlatWaveFormatExtensible*>(wave);
        if (ext->subFormat == kPlatWaveSubFormatPcm)
            isFloat = false;
        else if (ext->subFormat == kPlatWaveSubFormatFloat)
            isFloat = true;
        else
            return false;
    } else {
        return false;
    }
    PlatAudioFormat f;
    switch (wave->bitsPerSample) {
    case 8: f.type = PlatSampleType::U8; break;
    case 16: f.type = PlatSampleType::S16; break;
    case 24: f.type = PlatSampleType::S24; break;
    case 32: f.type = isFloat ? PlatSampleType::F32 : PlatSampleType::S32; break;
    default: return false;
    }
    // Float exists at 32 bits only: a float tag with 16 bits picked S16 above and is refused here.
    if (isFloat && f.type != PlatSampleType::F32)
        return false;
    f.rate = wave->samplesPerSec;
    f.channels = wave->channels;
    if (wave->channels > 8 || !PlatAudioFormatValid(f) ||
        wave->blockAlign != PlatAudioFrameBytes(f))
        return false;
    *audio = f;
    return true;
}

PlatWaveFormatExtensible PlatWaveFormatFromAudio(const PlatAudioFormat& a) {
    // The braces zero the record, which leaves channelMask at 0.
    PlatWaveFormatExtensible w{};
    w.format.formatTag = kPlatWaveTagExtensible;
    w.format.channels = a.channels;
    w.format.samplesPerSec = a.rate;
    w.format.blockAlign = uint16_t(PlatAudioFrameBytes(a));
    // 48000 frames of 4 bytes give 192000 bytes a second.
    w.format.avgBytesPerSec = a.rate * w.format.blockAlign;
    w.format.bitsPerSample = uint16_t(PlatAudioBytesPerSample(a.type) * 8);
    w.format.extraSize = 22;
    w.validBits = w.format.bitsPerSample;
    w.subFormat = a.type == PlatSampleType::F32 ? kPlatWaveSubFormatFloat : kPlatWaveSubFormatPcm;
    return w;
}
