#pragma once
// The chunk walk of a RIFF WAVE file: the format chunk, where the samples
// are, and the loop, cue and label chunks the WAV codec turns into loop
// settings and sync points.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

class SndLibFile;

constexpr int kSndLibWavLabelBytes = 256;
constexpr uint32_t kSndLibWavFormatMinBytes = 40;  // room for the extensible form

struct SndLibWavCue {
    char* label = nullptr;  // labelText
    uint32_t sampleOffset = 0;
    uint32_t id = 0;
    char labelText[kSndLibWavLabelBytes] = {};
};

// Filled by the walk; the WAV codec owns it.
struct SndLibWavRiff {
    uint8_t* format = nullptr;  // max(size, 40) bytes, zero past the chunk
    uint32_t formatBytes = 0;   // of the chunk
    int64_t dataOffset = -1;
    uint32_t dataLength = 0;
    uint32_t sampleCount = 0;  // of "fact"
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    int32_t cueCount = 0;
    SndLibWavCue* cues = nullptr;
};

// Walks the chunks from the file's position up to `end` bytes into the
// enclosing chunk (its type already read). End of file is success; 42
// without memory; other file errors pass through.
SndLibResult SndLibWavRiffParse(SndLibFile* file, SndLibWavRiff* riff, uint32_t end);
void SndLibWavRiffFree(SndLibWavRiff* riff);
