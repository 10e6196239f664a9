/*
 * Calls a codec through its table of entry points and adds what the table leaves out: buffered
 * reading, conversion of time units, a default wave format lookup and tag collection. Reads go
 * straight to the codec or through its intermediate buffer, and each read also pulls a waiting tag
 * from the file into the codec's list. Seeking empties that buffer, so reading goes on from the
 * new position. The current subsound, set by a successful seek, decides which wave format later
 * length and position requests use.
 */
#include "Sound/Engine/src/SndLibCodec.h"

#include <algorithm>
#include <cstring>

#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibTag.h"

SndLibResult SndLibCodecDefaultGetWaveFormat(SndLibCodecState* state, int32_t index, SndLibWaveFormat* format) {
    if (!state || !format)
        return kSndLibErrInvalidParam;
    if (!state->waveFormats)
        return kSndLibErrInternal;
    // A count of 0 means the sound has no subsounds and record 0 describes the sound itself. With
    // a count of 3, indexes 0 to 2 pass.
    if (index < 0 || (state->subsounds == 0 && index > 0) || (state->subsounds > 0 && index >= state->subsounds))
        return kSndLibErrInvalidParam;
    std::memcpy(format, &state->waveFormats[index], sizeof *format);
    return kSndLibOk;
}

SndLibCodec* SndLibCodecOf(SndLibCodecState* state) {
    return state ? state->codec : nullptr;
}

void SndLibCodecRelease(SndLibCodec* codec) {
    if (!codec)
        return;
    // Close runs first, while the file, the formats and the buffer are all still there for it to
    // use.
    if (codec->m_description.close)
        codec->m_description.close(&codec->m_state);
    if (codec->m_file) {
        // The state may point at the same file; its pointer is cleared so that it does not outlive
        // the object freed next.
        if (codec->m_state.file == codec->m_file)
            codec->m_state.file = nullptr;
        SndLibFileFree(codec->m_file);
        codec->m_file = nullptr;
    }
    // For the other kinds the table is not freed here; the pointer is only cleared.
    if (codec->m_state.kind == kSndLibCodecKindFreesFormats)
        SndLibMemFree(codec->m_state.waveFormatMemory, __FILE__, __LINE__);
    codec->m_state.waveFormatMemory = nullptr;
    SndLibTagListFree(codec->m_tags);
    codec->m_tags = nullptr;
    SndLibMemFree(codec->m_pcm, __FILE__, __LINE__);
    codec->m_pcm = nullptr;
    SndLibDelete(codec, __FILE__, __LINE__);
}

SndLibResult SndLibCodecRead(SndLibCodec* codec, void* buffer, uint32_t bytes, uint32_t* read) {
    if (read)
        *read = 0;
    if (!codec || !buffer)
        return kSndLibErrInvalidParam;
    if (!codec->m_description.read)
        return kSndLibErrUnsupported;
    if (!codec->m_pcm || !codec->m_pcmSize) {
        uint32_t got = 0;
        const SndLibResult r = codec->m_description.read(&codec->m_state, buffer, bytes, &got);
        SndLibCodecPullFileTag(codec);
        if (read)
            *read = std::min(got, bytes);
        return r;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    SndLibResult r = kSndLibOk;
    // With a buffer of 400 bytes, a request for 1000 copies 400, 400 and 200. The read offset then
    // stays at 200, and the next call starts with the 200 bytes still held.
    while (done < bytes) {
        // An offset of 0 means that nothing is left over, so the buffer is refilled; it also holds
        // after a seek.
        if (codec->m_pcmAt == 0) {
            uint32_t held = 0;
            r = codec->m_description.read(&codec->m_state, codec->m_pcm, codec->m_pcmSize, &held);
            SndLibCodecPullFileTag(codec);
            codec->m_pcmHeld = std::min(held, codec->m_pcmSize);
        }
        // The offset is limited to the held size so that the unsigned subtraction cannot wrap.
        const uint32_t n = std::min(bytes - done, codec->m_pcmHeld - std::min(codec->m_pcmAt, codec->m_pcmHeld));
        std::memcpy(out + done, codec->m_pcm + codec->m_pcmAt, n);
        done += n;
        codec->m_pcmAt += n;
        if (codec->m_pcmAt >= codec->m_pcmHeld)
            codec->m_pcmAt = 0;
        // Bytes that came with an error are copied before the loop ends, so the caller can get
        // both a count and an error. An empty read ends it too, or it would never finish.
        if (n == 0 || r != kSndLibOk)
            break;
    }
    if (read)
        *read = done;
    return r;
}

SndLibResult SndLibCodecGetLength(SndLibCodec* codec, uint32_t* length, uint32_t unit) {
    if (!codec || !length)
        return kSndLibErrInvalidParam;
    *length = 0;
    // The raw size comes from the wave format of the current subsound; other units are left to the
    // codec.
    if (unit == kSndLibTimeRawBytes) {
        SndLibWaveFormat w = {};
        auto get = codec->m_description.getWaveFormat ? codec->m_description.getWaveFormat
                                                       : SndLibCodecDefaultGetWaveFormat;
        if (SndLibResult r = get(&codec->m_state, codec->m_subsound, &w))
            return r;
        *length = w.lengthBytes;
        return kSndLibOk;
    }
    if (!codec->m_description.getLength)
        return kSndLibErrUnsupported;
    return codec->m_description.getLength(&codec->m_state, length, unit);
}

SndLibResult SndLibCodecSetPosition(SndLibCodec* codec, int32_t subsound, uint32_t position, uint32_t unit) {
    if (!codec)
        return kSndLibErrInvalidParam;
    SndLibCodecState* st = &codec->m_state;
    if (st->subsounds > 0 && subsound >= st->subsounds)
        return kSndLibErrInvalidParam;
    if (!codec->m_description.setPosition)
        return kSndLibErrUnsupported;
    if (subsound < 0)
        subsound = codec->m_subsound;
    if (st->subsounds == 0)
        subsound = 0;
    SndLibWaveFormat w = {};
    auto get = codec->m_description.getWaveFormat ? codec->m_description.getWaveFormat
                                                   : SndLibCodecDefaultGetWaveFormat;
    if (SndLibResult r = get(st, subsound, &w))
        return r;
    const uint32_t accepts = codec->m_description.timeUnits;
    const float rate = float(w.frequency);
    // Units are converted to the first one the codec takes, in the order samples, bytes,
    // milliseconds. Raw bytes are passed on as they are.
    if (unit != kSndLibTimeRawBytes) {
        if (accepts & kSndLibTimePcm) {
            if (unit == kSndLibTimePcmBytes) {
                if (SndLibResult r = SndLibBytesToSamples(position, &position, w.channels, w.format))
                    return r;
                unit = kSndLibTimePcm;
            } else if (unit == kSndLibTimeMs) {
                // The product needs 64 bits: 100000 ms at 48000 Hz is 4800000000 before the
                // division, more than 32 bits hold. The result is 4800000 samples.
                position = uint32_t(uint64_t(position) * uint32_t(std::max(w.frequency, 0)) / 1000);
                unit = kSndLibTimePcm;
            }
        } else if (accepts & kSndLibTimePcmBytes) {
            if (unit == kSndLibTimeMs) {
                position = SndLibMsToSamples(position, rate);
                unit = kSndLibTimePcm;
            }
            // Also takes the samples just made from milliseconds, so that case goes through both
            // steps.
            if (unit == kSndLibTimePcm) {
                if (SndLibResult r = SndLibSamplesToBytes(position, &position, w.channels, w.format))
                    return r;
                unit = kSndLibTimePcmBytes;
            }
        } else if (accepts & kSndLibTimeMs) {
            if (unit == kSndLibTimePcmBytes) {
                if (SndLibResult r = SndLibBytesToSamples(position, &position, w.channels, w.format))
                    return r;
                unit = kSndLibTimePcm;
            }
            if (unit == kSndLibTimePcm) {
                position = SndLibSamplesToMs(position, rate);
                unit = kSndLibTimeMs;
            }
        }
    }
    // Catches units with no conversion above, including raw bytes for a codec that does not take
    // them.
    if (!(accepts & unit))
        return kSndLibErrFormat;
    // What is held belongs to the old position. It is dropped before the seek, and so also when
    // the seek fails.
    codec->m_pcmAt = codec->m_pcmHeld = 0;
    const SndLibResult r = codec->m_description.setPosition(st, subsound, position, unit);
    // End of file counts as a seek that worked, so the subsound still changes.
    if (r != kSndLibOk && r != kSndLibErrFileEof)
        return r;
    codec->m_subsound = subsound;
    return kSndLibOk;
}

SndLibResult SndLibCodecGetPosition(SndLibCodec* codec, uint32_t* position, uint32_t unit) {
    if (!codec || !position)
        return kSndLibErrInvalidParam;
    *position = 0;
    // Counted from the start of the sound data: a file position of 1044 with data starting at 44
    // gives 1000. Without a file the answer is 0.
    if (unit == kSndLibTimeRawBytes) {
        SndLibFile* f = codec->File();
        if (!f)
            return kSndLibOk;
        uint32_t at = 0;
        if (SndLibResult r = f->Tell(&at))
            return r;
        *position = at - codec->m_dataStart;
        return kSndLibOk;
    }
    if (!codec->m_description.getPosition)
        return kSndLibErrUnsupported;
    // No conversion here, unlike in SetPosition: the caller must ask in a unit the codec itself
    // takes.
    if (!(codec->m_description.timeUnits & unit))
        return kSndLibErrFormat;
    return codec->m_description.getPosition(&codec->m_state, position, unit);
}

SndLibResult SndLibCodecAddTag(SndLibCodec* codec, int32_t kind, const char* name, const void* data,
                               uint32_t length, int32_t dataType, bool unique) {
    if (!codec)
        return kSndLibErrInvalidParam;
    // The list is made with the first tag, so a codec without tags has none.
    if (!codec->m_tags && !(codec->m_tags = SndLibTagListCreate()))
        return kSndLibErrMemory;
    return codec->m_tags->Add(kind, name, data, length, dataType, unique);
}

// Takes at most one tag per call. Having no file or no tag waiting is not an error.
SndLibResult SndLibCodecPullFileTag(SndLibCodec* codec) {
    SndLibFile* f = codec ? codec->File() : nullptr;
    if (!f)
        return kSndLibOk;
    SndLibTag* tag = nullptr;
    if (f->GetTag(&tag) != kSndLibOk || !tag)
        return kSndLibOk;
    if (!codec->m_tags && !(codec->m_tags = SndLibTagListCreate())) {
        // The tag has no list to go to, so it is freed here.
        SndLibTagFree(tag);
        return kSndLibErrMemory;
    }
    // Merge takes a list, so the single tag is wrapped in a temporary one.
    SndLibTagList one;
    one.Append(tag);
    return codec->m_tags->Merge(&one);
}
