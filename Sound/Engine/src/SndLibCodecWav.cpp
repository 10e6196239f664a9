// The WAV codec: RIFF WAVE files of PCM, float, their extensible form, and
// compressed forms the platform's decoder service turns into 16-bit PCM.
#include <algorithm>
#include <cstring>
#include <new>

#include "Platform/PlatAcm.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibCodecWavRiff.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSound.h"

namespace {

constexpr uint16_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The most that WavSetPosition discards in one read, and the size of its stack buffer.
constexpr uint32_t kSkipPiece = 1000;

// What the codec keeps past the common codec fields.
struct WavFields {
    // Null for PCM and float. Reading, seeking and in-place use all test it to choose between the
    // direct and the decoded path.
    PlatAcmStream* acm;
    uint8_t destination[40];
    SndLibWavRiff riff;
    // Lies inside the codec object, so WavClose detaches the parsed format from it before freeing
    // the parser's memory.
    uint8_t formatArea[40];
    // A file position, one past the last data byte, kept in 64 bits because start plus size may
    // exceed 32.
    uint64_t dataEnd;
    uint32_t dataBytes;  // for compressed data, whole source blocks only
    uint16_t tag;
    uint16_t bits;
    uint16_t blockAlign;
    bool plain;  // PCM or float through one of the two sub-formats
};

// Rounds the common codec's size up to the alignment of WavFields: a size of 100 and an alignment
// of 8 would give 104. The description's object size must include this offset.
constexpr size_t kFieldsAt = (sizeof(SndLibCodec) + alignof(WavFields) - 1) / alignof(WavFields) * alignof(WavFields);

// The fields share the codec's allocation and exist only once WavOpen has constructed them there.
WavFields* FieldsOf(SndLibCodec* c) {
    return std::launder(reinterpret_cast<WavFields*>(reinterpret_cast<uint8_t*>(c) + kFieldsAt));
}

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// A file too short for what is asked counts as a wrong format here, so a tiny file is declined
// like any other that is not WAV.
SndLibResult ReadAll(SndLibFile* f, void* buffer, uint32_t bytes) {
    uint32_t got = 0;
    const SndLibResult r = f->Read(buffer, 1, bytes, &got);
    if (got == bytes)
        return kSndLibOk;
    return r == kSndLibOk || r == kSndLibErrFileEof ? kSndLibErrFormat : r;
}

// 0 for a usable PCM size.
uint32_t PcmFormatOf(uint32_t bits) {
    // Sizes other than these four give 0, which WavOpen takes as a refusal.
    switch (bits) {
    case 8: return kSndLibFormatPcm8;
    case 16: return kSndLibFormatPcm16;
    case 24: return kSndLibFormatPcm24;
    case 32: return kSndLibFormatPcm32;
    default: return 0;
    }
}

// Releases the parser's results, the decoder stream, the wave format and both buffers. Each
// pointer is cleared after its release, so it does not dangle.
SndLibResult WavClose(SndLibCodecState* state) {
    SndLibCodec* c = SndLibCodecOf(state);
    if (!c)
        return kSndLibErrInvalidParam;
    WavFields* w = FieldsOf(c);
    if (w->riff.format == w->formatArea)
        w->riff.format = nullptr;
    SndLibWavRiffFree(&w->riff);
    PlatAcmClose(w->acm);
    w->acm = nullptr;
    SndLibMemFree(state->waveFormatMemory, __FILE__, __LINE__);
    state->waveFormatMemory = nullptr;
    state->waveFormats = nullptr;
    SndLibMemFree(c->m_source, __FILE__, __LINE__);
    c->m_source = nullptr;
    c->m_sourceSize = 0;
    SndLibMemFree(c->m_pcm, __FILE__, __LINE__);
    c->m_pcm = nullptr;
    c->m_pcmSize = c->m_pcmAt = c->m_pcmHeld = 0;
    return kSndLibOk;
}

SndLibResult WavOpen(SndLibCodecState* state, uint32_t, void*) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c ? c->File() : nullptr;
    if (!f)
        return kSndLibErrInvalidParam;
    // Value-initialised, so the stream and the parser's pointers start out null whatever the
    // memory held.
    WavFields* w = new (FieldsOf(c)) WavFields{};
    state->kind = kSndLibCodecKindWav;
    state->subsounds = 0;
    state->waveFormats = nullptr;

    uint8_t head[8];
    if (SndLibResult r = f->Seek(0, 0))
        return r;
    if (SndLibResult r = ReadAll(f, head, 8))
        return r;
    if (std::memcmp(head, "RIFF", 4) != 0)
        return kSndLibErrFormat;
    uint8_t wave[4];
    if (SndLibResult r = ReadAll(f, wave, 4))
        return r;
    if (std::memcmp(wave, "WAVE", 4) != 0)
        return kSndLibErrFormat;
    auto* format = static_cast<SndLibWaveFormat*>(SndLibMemAllocZero(sizeof(SndLibWaveFormat), __FILE__, __LINE__));
    if (!format)
        return kSndLibErrMemory;
    // Stored in the state before parsing, so the error returns below need not free it. WavClose
    // releases it through waveFormatMemory.
    state->waveFormats = format;
    state->waveFormatMemory = format;
    c->m_dataStart = 0xFFFFFFFFu;

    if (SndLibResult r = SndLibWavRiffParse(f, &w->riff, Get32(head + 4)))
        return r;
    if (!w->riff.format)
        return kSndLibErrFormat;
    // A negative offset means the parser found no data.
    if (w->riff.dataOffset < 0) {
        SndLibWavRiffFree(&w->riff);
        c->m_dataStart = 0;
        return kSndLibErrFormat;
    }
    if (w->riff.dataOffset > INT32_MAX)
        return kSndLibErrFormat;
    c->m_dataStart = uint32_t(w->riff.dataOffset);
    // The data ends where the file does, whatever its header says.
    uint64_t dataBytes = w->riff.dataLength;
    uint32_t fileSize = kSndLibFileUnknownLength;
    // With data starting at 44 in a file of 50044 bytes, a header claiming 1000000 bytes is cut to
    // 50000. A start past the file's end gives 0, which the sample check below refuses.
    if (f->GetSize(&fileSize) == kSndLibOk && fileSize != kSndLibFileUnknownLength)
        dataBytes = std::min<uint64_t>(dataBytes, fileSize > c->m_dataStart ? fileSize - c->m_dataStart : 0);

    const uint8_t* fmt = w->riff.format;
    w->tag = uint16_t(Get16(fmt));
    const uint32_t channels = Get16(fmt + 2), rate = Get32(fmt + 4);
    w->blockAlign = uint16_t(Get16(fmt + 12));
    w->bits = uint16_t(Get16(fmt + 14));
    std::memset(w->destination, 0, sizeof w->destination);
    w->destination[0] = 1;

    uint64_t samples = 0;
    // These two tags are declined before the decoder service is asked, even if it could decode
    // them.
    if (w->tag == 0x50 || w->tag == 0x55)
        return kSndLibErrFormat;
    if (w->tag == kTagExtensible || w->tag == kTagPcm || w->tag == kTagFloat) {
        bool isFloat = w->tag == kTagFloat;
        if (w->tag == kTagExtensible) {
            // The extensible form carries its real format as an identifier, whose first two bytes
            // must equal the plain PCM or float tag. The rest must match the fixed tail.
            const uint8_t* guid = fmt + 24;
            if ((guid[0] != 1 && guid[0] != 3) || guid[1] || std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0)
                return kSndLibErrFormat;
            isFloat = guid[0] == 3;
            std::memcpy(w->destination, fmt, 40);
            format->channelMask = Get32(fmt + 20);
        } else {
            std::memcpy(w->destination, fmt, 18);
        }
        // A header naming no bits or no channels names no samples.
        if (w->bits == 0 || channels == 0)
            return kSndLibErrFormat;
        // The product is made in 64 bits. 50000 bytes of 16-bit stereo give 400000 / 16 / 2 =
        // 12500 samples.
        samples = dataBytes * 8 / w->bits / channels;
        if (isFloat) {
            if (w->bits != 32)
                return kSndLibErrFormat;
            format->format = kSndLibFormatFloat;
        } else if (!(format->format = PcmFormatOf(w->bits))) {
            return kSndLibErrFormat;
        }
        w->plain = true;
        w->dataBytes = uint32_t(dataBytes);
        format->lengthBytes = w->dataBytes;
    } else {
        PlatAcmFormat suggested = {};
        const uint32_t fmtBytes = std::max<uint32_t>(w->riff.formatBytes, 18);
        const uint32_t have = std::max<uint32_t>(fmtBytes, kSndLibWavFormatMinBytes);
        if (!PlatAcmSuggest(fmt, std::min(fmtBytes, have), &suggested))
            return kSndLibErrFormat;
        // Whatever the service suggests, plain PCM is asked for. The length sums below count on 16
        // bits per sample.
        suggested.formatTag = 1;
        if (!(w->acm = PlatAcmOpen(fmt, std::min(fmtBytes, have), suggested)))
            return kSndLibErrFormat;
        format->format = kSndLibFormatPcm16;
        // One block is read and decoded at a time. A header with no useful block size falls back
        // to 1024 bytes.
        c->m_sourceSize = w->blockAlign < 2 ? 1024 : w->blockAlign;
        // Whole source blocks, so that block and sample positions agree.
        const uint64_t blocks = dataBytes / c->m_sourceSize;
        // With blocks of 512, 10000 bytes hold 19 whole ones, so 9728 bytes count as data.
        w->dataBytes = uint32_t(blocks * c->m_sourceSize);
        // If those 9728 bytes decode to 38000 bytes of stereo, the sound has 38000 * 8 / 16 / 2 =
        // 9500 samples.
        samples = PlatAcmDestinationSize(w->acm, w->dataBytes) * 8 / 16 / suggested.channels;
        const uint64_t pcm = PlatAcmDestinationSize(w->acm, c->m_sourceSize);
        // A decoded block must be non-empty and at most 16 MiB, since the buffer below is
        // allocated at this size.
        if (pcm == 0 || pcm > 0x1000000)
            return kSndLibErrMemory;
        c->m_pcmSize = uint32_t(pcm);
        format->lengthBytes = uint32_t(std::min<uint64_t>(samples * suggested.channels * 2, 0xFFFFFFFFu));
    }
    // A sound of no samples has no position to divide by.
    if (samples == 0 || samples > 0xFFFFFFFEu)
        return kSndLibErrFormat;
    w->dataEnd = uint64_t(c->m_dataStart) + w->dataBytes;
    // The two sizes are set only on the compressed path above; plain data is read straight into
    // the caller's buffer.
    if (c->m_sourceSize && !(c->m_source = SndLibMemAlloc(c->m_sourceSize, __FILE__, __LINE__)))
        return kSndLibErrMemory;
    if (c->m_pcmSize && !(c->m_pcm = static_cast<uint8_t*>(SndLibMemAlloc(c->m_pcmSize, __FILE__, __LINE__))))
        return kSndLibErrMemory;
    c->m_pcmAt = c->m_pcmHeld = 0;

    format->lengthSamples = uint32_t(samples);
    format->channels = int32_t(channels);
    format->frequency = int32_t(rate);
    format->blockSize = w->blockAlign;
    format->loopStart = c->m_loopStart = w->riff.loopStart;
    format->loopEnd = c->m_loopEnd = w->riff.loopEnd;
    // The loop mode is set only for a range that is not empty, so a file without loop points keeps
    // the zeroed mode.
    if (format->loopStart < format->loopEnd)
        format->mode = kSndLibModeLoopNormal;
    state->subsounds = 0;
    return kSndLibOk;
}

// Reads from the file's current position. Plain data fills the request as far as the data goes,
// while compressed data gives at most one source block per call, with the byte count serving as
// the room for output.
SndLibResult WavRead(SndLibCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c ? c->File() : nullptr;
    if (read)
        *read = 0;
    if (!f || !buffer)
        return kSndLibErrInvalidParam;
    WavFields* w = FieldsOf(c);
    uint32_t at = 0;
    if (SndLibResult r = f->Tell(&at))
        return r;
    if (at >= w->dataEnd)
        return kSndLibErrFileEof;
    if (!w->acm) {
        bool cut = false;
        // The last piece is delivered together with the end-of-file result. At 49844 with the data
        // ending at 50044, a request for 1000 bytes returns 200, so callers must use the count
        // even when the result is not OK.
        if (at + uint64_t(bytes) > w->dataEnd) {
            bytes = uint32_t(w->dataEnd - at);
            cut = true;
        }
        uint32_t got = 0;
        SndLibResult r;
        if (w->bits == 16) {
            r = f->Read(buffer, 2, bytes / 2, &got);
            got *= 2;
        } else {
            r = f->Read(buffer, 1, bytes, &got);
            // WAV stores 8-bit samples unsigned. Flipping the top bit makes them signed, so that
            // silence goes from 0x80 to 0.
            if (w->bits == 8)
                for (uint32_t i = 0; i < got; ++i)
                    static_cast<uint8_t*>(buffer)[i] ^= 0x80;
        }
        if (read)
            *read = got;
        return r == kSndLibOk && cut ? kSndLibErrFileEof : r;
    }
    if (!c->m_source)
        return kSndLibErrPlugin;
    const uint32_t block = c->m_sourceSize;
    const uint32_t want = uint32_t(std::min<uint64_t>(block, w->dataEnd - at));
    uint32_t got = 0;
    SndLibResult r = f->Read(c->m_source, 1, want, &got);
    // Reaching the end is not a failure here: the blocks that did arrive are still decoded, and
    // the end is reported with them.
    if (r != kSndLibOk && r != kSndLibErrFileEof)
        return r;
    if (got < block && r == kSndLibOk)
        r = kSndLibErrFileEof;
    // Only whole blocks of the format decode; a cut last one is dropped.
    const uint32_t align = std::max<uint32_t>(w->blockAlign, 1);
    const uint32_t whole = got / align * align;
    uint32_t produced = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Each turn decodes one block into the room that the earlier ones left.
    for (uint32_t done = 0; done < whole; done += align) {
        uint32_t one = 0;
        if (!PlatAcmConvert(w->acm, static_cast<uint8_t*>(c->m_source) + done, align, out + produced,
                            bytes - produced, &one))
            return kSndLibErrFormat;
        produced += one;
    }
    if (read)
        *read = produced;
    return r;
}

// A sample position is reached in two steps: seek to the start of the block that holds it, then
// read and discard the samples before it. Raw byte positions are sought as given.
SndLibResult WavSetPosition(SndLibCodecState* state, int32_t, uint32_t position, uint32_t unit) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c ? c->File() : nullptr;
    if (!f || !state->waveFormats)
        return kSndLibErrInvalidParam;
    WavFields* w = FieldsOf(c);
    auto seek = [&](uint64_t bytes) -> SndLibResult {
        const uint64_t target = uint64_t(c->m_dataStart) + bytes;
        if (target > uint64_t(INT32_MAX))
            return kSndLibErrFileCouldNotSeek;
        return f->Seek(int32_t(target), 0);
    };
    if (unit == kSndLibTimeRawBytes)
        return seek(position);
    if (unit != kSndLibTimePcm)
        return kSndLibErrFormat;
    if (position == 0)
        return seek(0);
    const SndLibWaveFormat& fm = state->waveFormats[0];
    if (fm.lengthSamples == 0)
        return kSndLibErrFormat;
    const uint32_t align = std::max<uint32_t>(w->acm ? c->m_sourceSize : w->blockAlign, 1);
    // With 9728 bytes, 9500 samples and blocks of 512, position 1200 gives byte 1228, rounded down
    // to 1024. That block starts at sample 1000, so 200 samples remain to be skipped, or 800 bytes
    // of 16-bit stereo.
    uint64_t b = uint64_t(position) * w->dataBytes / fm.lengthSamples;
    b -= b % align;
    const uint64_t s = w->dataBytes ? b * fm.lengthSamples / w->dataBytes : 0;
    if (SndLibResult r = seek(b))
        return r;
    // The block starts at the wanted sample, as is usual for plain PCM, where a block is one
    // frame.
    if (s >= position)
        return kSndLibOk;
    uint32_t skip = 0;
    if (SndLibResult r = SndLibSamplesToBytes(uint32_t(position - s), &skip, fm.channels, fm.format))
        return r;
    uint8_t scratch[kSkipPiece];
    while (skip) {
        uint32_t got = 0;
        // Goes through SndLibCodecRead because WavRead decodes a whole block whatever amount is
        // wanted.
        const SndLibResult r = SndLibCodecRead(c, scratch, std::min(skip, kSkipPiece), &got);
        if (r != kSndLibOk)
            return r;
        // A read that succeeds with no bytes would otherwise keep this loop running forever.
        if (got == 0)
            break;
        skip -= std::min(skip, got);
    }
    return kSndLibOk;
}

// Turns the file's cues into sync points on the new sound. If one fails, the cues stay in place
// for WavClose to release.
SndLibResult WavSoundCreated(SndLibCodecState* state, int32_t subsound, void* sound) {
    SndLibCodec* c = SndLibCodecOf(state);
    if (!c || !sound)
        return kSndLibErrInvalidParam;
    WavFields* w = FieldsOf(c);
    auto* s = static_cast<SndLibSound*>(sound);
    for (int32_t i = 0; i < w->riff.cueCount; ++i) {
        const SndLibWavCue& cue = w->riff.cues[i];
        if (SndLibResult r = s->AddSyncPoint(cue.sampleOffset, kSndLibTimePcm, cue.label, nullptr, subsound, true))
            return r;
    }
    SndLibMemFree(w->riff.cues, __FILE__, __LINE__);
    // Cleared so that WavClose does not free the cues again and a second call adds none.
    w->riff.cues = nullptr;
    w->riff.cueCount = 0;
    return kSndLibOk;
}

SndLibResult WavUseInPlace(SndLibCodecState* state) {
    SndLibCodec* c = SndLibCodecOf(state);
    if (!c)
        return kSndLibErrInvalidParam;
    const WavFields* w = FieldsOf(c);
    // Data can be played where it lies only if WavRead would hand it over unchanged. That rules
    // out compressed data, which must be decoded, and 8-bit data, whose sign bit is flipped.
    return !w->acm && w->plain && w->bits != 8 ? kSndLibOk : kSndLibErrCantUseInMemory;
}

}  // namespace

const SndLibCodecDescription* SndLibCodecWavDescription() {
    static SndLibCodecDescription d;
    d = {};
    d.name = "SndLib Wav Codec";
    d.version = 0x00010100;
    d.timeUnits = kSndLibTimePcm | kSndLibTimeRawBytes;
    d.open = WavOpen;
    d.close = WavClose;
    d.read = WavRead;
    d.setPosition = WavSetPosition;
    d.soundCreated = WavSoundCreated;
    d.kind = kSndLibCodecKindWav;
    // Covers the common codec, the alignment gap and WavFields, because FieldsOf reaches past the
    // common part into the same allocation.
    d.objectSize = uint32_t(kFieldsAt + sizeof(WavFields));
    d.useInPlace = WavUseInPlace;
    return &d;
}
