#pragma once
// How every sound comes to be: a name, a URL or a block of memory becomes a
// file, the registered codecs are asked in turn whether they read it, and
// the sound is built as samples in memory or as a stream.
#include <cstdint>

#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibSound.h"

class SndLibSoundGroup;
class SndLibSystem;
struct SndLibWaveFormat;

// Creation mode bits beyond the sound's own.
enum : uint32_t {
    kSndLibModeUserData = 0x400,
    kSndLibModeMemory = 0x800,
    kSndLibModeRaw = 0x1000,
    kSndLibModeOpenOnly = 0x2000,
    kSndLibModeNonBlocking = 0x10000,
    kSndLibModeUtf16Name = 0x1000000,
    kSndLibModeNoTags = 0x2000000,
    kSndLibModeNoName = 0x8000000,
    kSndLibModeMemoryInPlace = 0x10000000,
    kSndLibMode3dOnlyBits = 0x43C0000,
};

// The size word every creation info carries.
constexpr uint32_t kSndLibCreateSoundInfoSize = 108;

// The caller's extended information, in its field order.
struct SndLibCreateSoundInfo {
    uint32_t size;
    uint32_t length;      // of the data in memory, or of the part of the file to use
    uint32_t fileOffset;  // where the sound starts in the file
    int32_t channels;     // raw and user data
    int32_t frequency;
    uint32_t format;
    uint32_t decodeBufferSize;  // streams, in samples (0: the system's)
    int32_t initialSubsound;
    int32_t subsoundCount;  // 0: what the codec reports
    const int32_t* subsoundList;
    int32_t subsoundListCount;
    SndLibSoundReadCallback readCallback;
    SndLibSoundSeekCallback seekCallback;
    void* nonBlockingCallback;
    uint32_t unused15;
    const char* key;
    uint32_t unused17;
    void* userData;
    int32_t suggestedCodec;
    SndLibFileOpenCallback fileOpen;
    SndLibFileCloseCallback fileClose;
    SndLibFileReadCallback fileRead;
    SndLibFileSeekCallback fileSeek;
    int32_t channelOrder;  // 1 or 2
    SndLibSoundGroup* soundGroup;
    uint32_t initialPosition;
    uint32_t initialPositionUnit;
};

// The routine behind the public creation. `nonBlocking`: *sound already
// exists and is filled in.
SndLibResult SndLibSystemCreateSoundInternal(SndLibSystem* system, const void* nameOrData, uint32_t mode,
                                             const SndLibCreateSoundInfo* info, bool nonBlocking,
                                             SndLibSound** sound);
// One sample object for a wave format; mono children above the output's
// channels per sample. `premade`: the software output's empty sample a
// non-blocking creation handed out, filled in place of a new one.
SndLibResult SndLibSystemCreateSample(SndLibSystem* system, uint32_t mode, const SndLibWaveFormat* format,
                                      SndLibSound** sound, SndLibSound* premade = nullptr);
// A stream's decode block and ring length in samples: the codec's least
// read (or the decode buffer when it has none) raised to a multiple of
// itself of at least 256, and the buffer in whole blocks, two at least.
void SndLibStreamDecodeSizes(uint32_t codecBlock, uint32_t decodeBuffer, uint32_t* block, uint32_t* length);
// The public front's work after the system check.
SndLibResult SndLibSystemCreateSoundFront(SndLibSystem* system, const void* nameOrData, uint32_t mode,
                                          const SndLibCreateSoundInfo* info, SndLibSound** sound);
