#pragma once
// A codec reads one sound format. Codec kinds are plug-ins described by a
// record of entry points; a codec object is made per sound from one and
// keeps a copy of it. The object's state (what every entry point receives)
// starts with the subsound count and the table of wave formats.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

class SndLibSystem;
struct SndLibCodecState;

struct SndLibWaveFormat {
    char name[256];
    uint32_t format;
    int32_t channels;
    int32_t frequency;
    uint32_t lengthBytes;
    uint32_t lengthSamples;
    uint32_t blockSize;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t mode;
    uint32_t channelMask;
};
static_assert(sizeof(SndLibWaveFormat) == 296);

struct SndLibCodecDescription {
    const char* name;
    uint32_t version;
    int32_t streamByDefault;
    uint32_t timeUnits;
    SndLibResult (*open)(SndLibCodecState* state, uint32_t mode, void* info);
    SndLibResult (*close)(SndLibCodecState* state);
    SndLibResult (*read)(SndLibCodecState* state, void* buffer, uint32_t bytes, uint32_t* read);
    SndLibResult (*getLength)(SndLibCodecState* state, uint32_t* length, uint32_t unit);
    SndLibResult (*setPosition)(SndLibCodecState* state, int32_t subsound, uint32_t position, uint32_t unit);
    SndLibResult (*getPosition)(SndLibCodecState* state, uint32_t* position, uint32_t unit);
    SndLibResult (*soundCreated)(SndLibCodecState* state, int32_t subsound, void* sound);
    SndLibResult (*getWaveFormat)(SndLibCodecState* state, int32_t index, SndLibWaveFormat* format);
    void* factoryLink[3];
    int32_t kind;
    uint32_t objectSize;
    uint32_t reserved0[2];
    SndLibResult (*useInPlace)(SndLibCodecState* state);
    uint32_t reserved1[3];
};

struct SndLibCodecState {
    int32_t subsounds = 0;
    SndLibWaveFormat* waveFormats = nullptr;
    void* file = nullptr;
    uint32_t fileLength = 0;
    void* waveFormatMemory = nullptr;
    int32_t kind = 0;
};

// The fields of the codec object the factory sets up; the rest arrives with
// the codec base's operations.
class SndLibCodec {
public:
    virtual ~SndLibCodec() = default;

    SndLibSystem* m_system = nullptr;
    SndLibCodecState m_state;
    SndLibCodecDescription m_description = {};
    uint32_t m_dataStart = 0xFFFFFFFFu;
    int32_t m_subsound = 0;
    uint32_t m_flags = 0;
    uint32_t m_blockSize = 0;  // the first subsound's, in bytes
};

// Closes the codec (when it has a close entry point) and frees the object
// the factory made.
void SndLibCodecRelease(SndLibCodec* codec);

// Installed when a description has no get-wave-format entry point: copies
// record `index` of the state's table. 33 without a table; 37 for a
// negative index, an index above 0 without subsounds, or one not below the
// subsound count.
SndLibResult SndLibCodecDefaultGetWaveFormat(SndLibCodecState* state, int32_t index, SndLibWaveFormat* format);
