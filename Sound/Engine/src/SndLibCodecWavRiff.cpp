/*
 * Walks the chunks of a RIFF WAVE stream and gathers the format block, the place of the samples,
 * the loop points and the cues with their labels. SndLibWavRiffParse starts Walk at the file's
 * current position, and Walk calls itself for LIST chunks, with all levels filling the same
 * SndLibWavRiff. Labels attach only to cues already read, so chunk order matters. The result owns
 * two heap blocks, which SndLibWavRiffFree releases, and a parse that fails may leave them partly
 * filled.
 */
#include "Sound/Engine/src/SndLibCodecWavRiff.h"

#include <cstring>

#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"

namespace {

constexpr int kMaxDepth = 16;  // LIST inside LIST: a hostile file nests without end

// Builds the value byte by byte, so neither host byte order nor alignment matters: 10 01 00 00 in
// hex gives 0x110.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly `bytes`; a short read is the end of the file.
SndLibResult ReadAll(SndLibFile* file, void* buffer, uint32_t bytes) {
    uint32_t got = 0;
    SndLibResult r = file->Read(buffer, 1, bytes, &got);
    if (r == kSndLibOk && got != bytes)
        r = kSndLibErrFileEof;
    return r;
}

// `end` is the size field of the enclosing chunk, so `offset` counts from just after that field,
// while `p` is the matching absolute file position.
SndLibResult Walk(SndLibFile* file, SndLibWavRiff* riff, uint64_t end, int depth) {
    uint32_t position = 0;
    if (SndLibResult r = file->Tell(&position))
        return r;
    uint32_t fileSize = kSndLibFileUnknownLength;
    file->GetSize(&fileSize);
    const bool seekable = (file->m_flags.load() & kSndLibFileCanSeek) != 0;
    uint64_t p = position;
    // The four type bytes were read by the caller, so a LIST of size 4 holds no chunks and the
    // loop never runs.
    uint64_t offset = 4;
    while (offset < end) {
        // Seek takes a signed 32-bit position; `p` is 64 bits wide so that it can pass the limit
        // and be caught here instead of wrapping.
        if (p > INT32_MAX)
            return kSndLibOk;
        // A stream may refuse even a seek to where it stands.
        uint32_t at = 0;
        if (file->Tell(&at) != kSndLibOk || at != p)
            if (SndLibResult r = file->Seek(int32_t(p), 0))
                return r;
        uint8_t header[8];
        if (SndLibResult r = ReadAll(file, header, 8))
            return r;
        const uint32_t size = Get32(header + 4);
        // Chunks are padded to even length: size 5 steps 5 + 8 + 1 = 14 bytes. The pad is left out
        // of `fits`, so a last odd chunk without one is still accepted.
        const uint64_t next = uint64_t(size) + 8 + (size & 1);
        // A chunk reaching past its container or the file ends the walk: its
        // size cannot be trusted, and it must not wrap the walk back.
        const bool fits = offset + 8 + size <= end &&
                          (fileSize == kSndLibFileUnknownLength || p + 8 + size <= fileSize);
        const uint64_t dataAt = p + 8;
        if (std::memcmp(header, "data", 4) == 0) {
            // The first data chunk wins. It is recorded even when its size does not fit, so
            // dataLength may reach past the end of the file.
            if (riff->dataOffset == -1) {
                riff->dataLength = size;
                riff->dataOffset = int64_t(dataAt);
            }
            // Chunks behind the samples are reached only by seeking, so a plain stream stops here
            // with the read position at the first sample.
            if (!seekable || !fits)
                return kSndLibOk;
        } else if (!fits) {
            return kSndLibOk;
        } else if (std::memcmp(header, "fmt ", 4) == 0) {
            const uint32_t bytes = size > kSndLibWavFormatMinBytes ? size : kSndLibWavFormatMinBytes;
            auto* format = static_cast<uint8_t*>(SndLibMemAllocZero(bytes, __FILE__, __LINE__));
            if (!format)
                return kSndLibErrMemory;
            // A repeated format chunk replaces the earlier one. The new block is allocated first,
            // so running out of memory leaves the old one in place.
            SndLibMemFree(riff->format, __FILE__, __LINE__);
            riff->format = format;
            riff->formatBytes = size;
            if (SndLibResult r = ReadAll(file, format, size))
                return r;
        } else if (std::memcmp(header, "cue ", 4) == 0) {
            uint8_t word[4];
            if (size < 4)
                return kSndLibOk;
            if (SndLibResult r = ReadAll(file, word, 4))
                return r;
            const uint32_t count = Get32(word);
            if (count != 0) {
                // The count is the file's: no more than the chunk holds.
                if (count > (size - 4) / 24)
                    return kSndLibOk;
                SndLibMemFree(riff->cues, __FILE__, __LINE__);
                riff->cues = nullptr;
                riff->cueCount = 0;
                auto* cues = static_cast<SndLibWavCue*>(
                    SndLibMemAllocZero(size_t(count) * sizeof(SndLibWavCue), __FILE__, __LINE__));
                if (!cues)
                    return kSndLibErrMemory;
                riff->cues = cues;
                riff->cueCount = int32_t(count);
                for (uint32_t i = 0; i < count; ++i) {
                    uint8_t record[24];
                    if (SndLibResult r = ReadAll(file, record, 24))
                        return r;
                    cues[i].id = Get32(record);
                    cues[i].sampleOffset = Get32(record + 20);
                    // The label points into its own array element, so the cue array must not be
                    // moved or copied bytewise.
                    cues[i].label = cues[i].labelText;
                }
            } else {
                riff->cueCount = 0;
            }
        } else if (std::memcmp(header, "fact", 4) == 0) {
            uint8_t word[4];
            if (size >= 4) {
                if (SndLibResult r = ReadAll(file, word, 4))
                    return r;
                riff->sampleCount = Get32(word);
            }
        } else if (std::memcmp(header, "LIST", 4) == 0) {
            uint8_t type[4];
            // At the depth limit the LIST is stepped over like an unknown chunk, and the walk goes
            // on behind it.
            if (size >= 4 && depth < kMaxDepth) {
                if (SndLibResult r = ReadAll(file, type, 4))
                    return r;
                if (SndLibResult r = Walk(file, riff, size, depth + 1))
                    return r;
            }
        } else if (std::memcmp(header, "labl", 4) == 0) {
            uint8_t word[4];
            if (riff->cues && size >= 4) {
                if (SndLibResult r = ReadAll(file, word, 4))
                    return r;
                const uint32_t id = Get32(word);
                for (int32_t i = 0; i < riff->cueCount; ++i) {
                    if (riff->cues[i].id != id)
                        continue;
                    // A longer text is cut to the label and terminated.
                    const uint32_t length = size - 4 < kSndLibWavLabelBytes - 1 ? size - 4 : kSndLibWavLabelBytes - 1;
                    std::memset(riff->cues[i].labelText, 0, kSndLibWavLabelBytes);
                    if (SndLibResult r = ReadAll(file, riff->cues[i].labelText, length))
                        return r;
                    // Only the first cue with this id gets the text.
                    break;
                }
            }
        } else if (std::memcmp(header, "smpl", 4) == 0) {
            uint8_t sampler[60];
            uint32_t got = 0;
            const SndLibResult r = file->Read(sampler, 1, size < 60 ? size : 60, &got);
            if (r != kSndLibOk && r != kSndLibErrFileEof)
                return r;
            // The first loop record ends at byte 60, so a shorter chunk is ignored. `got` is
            // tested first because the buffer is otherwise not fully written.
            if (got == 60 && Get32(sampler + 28) != 0) {
                riff->loopStart = Get32(sampler + 44);
                riff->loopEnd = Get32(sampler + 48);
            }
        }
        // The branches leave the file at different places; the next round compares Tell with `p`
        // and seeks if they differ.
        offset += next;
        p += next;
    }
    return kSndLibOk;
}

}  // namespace

SndLibResult SndLibWavRiffParse(SndLibFile* file, SndLibWavRiff* riff, uint32_t end) {
    if (!file || !riff)
        return kSndLibErrInvalidParam;
    const SndLibResult r = Walk(file, riff, end, 0);
    // A truncated file keeps whatever was gathered before the end.
    return r == kSndLibErrFileEof ? kSndLibOk : r;
}

void SndLibWavRiffFree(SndLibWavRiff* riff) {
    if (!riff)
        return;
    SndLibMemFree(riff->format, __FILE__, __LINE__);
    SndLibMemFree(riff->cues, __FILE__, __LINE__);
    *riff = SndLibWavRiff{};
}
