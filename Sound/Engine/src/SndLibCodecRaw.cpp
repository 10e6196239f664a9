// The codecs of sounds whose format the creation info states: headerless
// PCM (raw) and user data, which has no source of its own.
#include <cstring>

#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"

namespace {

// The shared open for both codecs in this file. The format is taken from the caller's creation
// info rather than from the data, and the published wave format points into the codec object
// itself, so closing has no memory to release.
SndLibResult OpenCommon(SndLibCodecState* state, uint32_t mode, const SndLibCreateSoundInfo* info, int32_t kind) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c ? c->File() : nullptr;
    if (!c || !f || !info)
        return kSndLibErrInvalidParam;
    const bool user = kind == kSndLibCodecKindUser;
    state->kind = kind;
    state->subsounds = 0;
    c->m_subsound = 0;
    state->waveFormats = nullptr;
    // A user sound must name a format from 8-bit PCM to float. Raw data is held to the same range
    // further down, but only in software mode.
    if (user && (info->format < kSndLibFormatPcm8 || info->format > kSndLibFormatFloat))
        return kSndLibErrFormat;
    if (SndLibResult r = f->Seek(0, 0))
        return r;
    std::memset(&c->m_format, 0, sizeof c->m_format);
    state->waveFormats = &c->m_format;
    if (SndLibResult r = f->GetSize(&c->m_format.lengthBytes))
        return r;
    c->m_dataStart = 0;
    if (!user && (mode & kSndLibModeSoftware) &&
        ((mode & kSndLibModeCoded) || info->format < kSndLibFormatPcm8 || info->format > kSndLibFormatFloat))
        return kSndLibErrFormat;
    SndLibWaveFormat& w = c->m_format;
    w.format = info->format;
    w.channels = info->channels;
    w.frequency = info->frequency;
    // Raw data is measured by the file's size. A user sound has no such data, so its length is the
    // byte count stated in the creation info.
    const uint32_t bytes = user ? info->length : w.lengthBytes;
    if (SndLibResult r = SndLibBytesToSamples(bytes, &w.lengthSamples, w.channels, w.format))
        return r;
    // Two bytes per channel whatever the format.
    w.blockSize = uint32_t(w.channels) * 16 / 8;
    return kSndLibOk;
}

SndLibResult RawOpen(SndLibCodecState* state, uint32_t mode, void* info) {
    return OpenCommon(state, mode, static_cast<const SndLibCreateSoundInfo*>(info), kSndLibCodecKindRaw);
}

SndLibResult RawRead(SndLibCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c ? c->File() : nullptr;
    if (read)
        *read = 0;
    if (!f)
        return kSndLibErrInvalidParam;
    uint32_t elements = 0;
    SndLibResult r;
    // 16-bit data is read as two-byte elements, so the element count is doubled to report bytes.
    // An odd request loses its last byte: 7 bytes become 3 elements, reported as 6.
    if (c->m_format.format == kSndLibFormatPcm16) {
        r = f->Read(buffer, 2, bytes / 2, &elements);
        elements *= 2;
    } else {
        r = f->Read(buffer, 1, bytes, &elements);
    }
    if (read)
        *read = elements;
    return r;
}

// Any unit other than raw bytes is taken as a sample position and scaled by the ratio of total
// bytes to total samples.
SndLibResult RawSetPosition(SndLibCodecState* state, int32_t, uint32_t position, uint32_t unit) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c ? c->File() : nullptr;
    if (!f)
        return kSndLibErrInvalidParam;
    uint64_t bytes = position;
    if (unit != kSndLibTimeRawBytes) {
        const SndLibWaveFormat& w = c->m_format;
        // Data shorter than one frame has no sample to divide by: the start.
        if (w.lengthSamples == 0)
            bytes = 0;
        else
            bytes = uint64_t(position) * w.lengthBytes / w.lengthSamples;
        // Rounds down to a block start. With 4003 bytes of 16-bit stereo counted as 1000 samples,
        // position 999 scales to byte 3998 and drops to 3996, which is 999 frames of 4 bytes.
        if (w.blockSize)
            bytes -= bytes % w.blockSize;
    }
    const uint64_t target = uint64_t(c->m_dataStart) + bytes;
    // The file's seek takes a signed 32-bit offset, so a larger target is refused instead of
    // wrapping to a negative one.
    if (target > uint64_t(INT32_MAX))
        return kSndLibErrFileCouldNotSeek;
    return f->Seek(int32_t(target), 0);
}

// Serves as both close and use-in-place for raw data, which owns nothing and needs no conversion.
SndLibResult Nothing(SndLibCodecState*) {
    return kSndLibOk;
}

SndLibResult UserOpen(SndLibCodecState* state, uint32_t mode, void* info) {
    return OpenCommon(state, mode, static_cast<const SndLibCreateSoundInfo*>(info), kSndLibCodecKindUser);
}

// Reports the whole request as read and leaves the buffer as it was, so no end of data is
// signalled here.
SndLibResult UserRead(SndLibCodecState*, void*, uint32_t bytes, uint32_t* read) {
    if (read)
        *read = bytes;
    return kSndLibOk;
}

SndLibResult UserSetPosition(SndLibCodecState*, int32_t, uint32_t, uint32_t) {
    return kSndLibOk;
}

}  // namespace

const SndLibCodecDescription* SndLibCodecRawDescription() {
    static SndLibCodecDescription d;
    // The one static description is reset and refilled on every call, and all callers get the same
    // address.
    d = {};
    d.name = "SndLib Raw Codec";
    d.version = 0x00010100;
    d.timeUnits = kSndLibTimePcm | kSndLibTimeRawBytes;
    d.open = RawOpen;
    d.close = Nothing;
    d.read = RawRead;
    d.setPosition = RawSetPosition;
    d.kind = kSndLibCodecKindRaw;
    d.objectSize = sizeof(SndLibCodec);
    d.useInPlace = Nothing;
    return &d;
}

// Unlike the raw description, this one offers no raw byte positions and leaves the use-in-place
// entry null.
const SndLibCodecDescription* SndLibCodecUserDescription() {
    static SndLibCodecDescription d;
    d = {};
    d.name = "SndLib User Reader Codec";
    d.version = 0x00010100;
    d.timeUnits = kSndLibTimePcm;
    d.open = UserOpen;
    d.close = Nothing;
    d.read = UserRead;
    d.setPosition = UserSetPosition;
    d.kind = kSndLibCodecKindUser;
    d.objectSize = sizeof(SndLibCodec);
    return &d;
}
