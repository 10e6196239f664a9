#pragma once
// A codec reads one sound format. Codec kinds are plug-ins described by a
// record of entry points; a codec object is made per sound from one and
// keeps a copy of it. The object's state (what every entry point receives)
// starts with the subsound count and the table of wave formats.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

class SndLibFile;
class SndLibSystem;
struct SndLibCodecState;
struct SndLibTagList;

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
    class SndLibCodec* codec = nullptr;  // the object the state belongs to
};

// The codec's own kinds.
enum : int32_t {
    kSndLibCodecKindFreesFormats = 8,  // the base frees the wave format table
    kSndLibCodecKindRaw = 16,
    kSndLibCodecKindUser = 19,
    kSndLibCodecKindWav = 20,
    kSndLibCodecKindTagReader = 1000,
};

enum : uint32_t {
    kSndLibCodecOpening = 0x1,
};

class SndLibCodec {
public:
    SndLibCodec() { m_state.codec = this; }
    virtual ~SndLibCodec() = default;

    SndLibCodecState* State() { return &m_state; }
    SndLibFile* File() const { return static_cast<SndLibFile*>(m_state.file); }

    SndLibSystem* m_system = nullptr;
    SndLibCodecState m_state;
    SndLibCodecDescription m_description = {};
    uint32_t m_dataStart = 0xFFFFFFFFu;
    uint32_t m_loopStart = 0;
    uint32_t m_loopEnd = 0;
    int32_t m_subsound = 0;
    uint32_t m_flags = 0;
    uint32_t m_blockSize = 0;  // the first subsound's, in bytes
    void* m_source = nullptr;
    uint32_t m_sourceSize = 0;
    uint8_t* m_pcm = nullptr;  // the intermediate buffer, when the codec reads in larger pieces
    uint32_t m_pcmSize = 0;
    uint32_t m_pcmAt = 0;
    uint32_t m_pcmHeld = 0;
    uint32_t m_mode = 0;
    uint32_t m_modeGiven = 0;
    SndLibTagList* m_tags = nullptr;
    SndLibFile* m_file = nullptr;  // owned: released with the codec
    bool m_multiChannelInPlace = false;
    SndLibWaveFormat m_format = {};  // the record of codecs with one format
};

// Closes the codec (when it has a close entry point), releases the file it
// owns, its tags, and frees the object the factory made.
void SndLibCodecRelease(SndLibCodec* codec);
// Through the intermediate buffer when the codec has one; the file's tag is
// pulled after every read of the codec's own.
SndLibResult SndLibCodecRead(SndLibCodec* codec, void* buffer, uint32_t bytes, uint32_t* read);
SndLibResult SndLibCodecGetLength(SndLibCodec* codec, uint32_t* length, uint32_t unit);
// Subsound below 0: the current one. The position is converted to a unit
// the codec takes.
SndLibResult SndLibCodecSetPosition(SndLibCodec* codec, int32_t subsound, uint32_t position, uint32_t unit);
SndLibResult SndLibCodecGetPosition(SndLibCodec* codec, uint32_t* position, uint32_t unit);
SndLibResult SndLibCodecAddTag(SndLibCodec* codec, int32_t kind, const char* name, const void* data,
                               uint32_t length, int32_t dataType, bool unique);
SndLibResult SndLibCodecPullFileTag(SndLibCodec* codec);
// The codec's state back to its object.
SndLibCodec* SndLibCodecOf(SndLibCodecState* state);

// The built-in codecs' descriptions (static records, filled on each call).
const SndLibCodecDescription* SndLibCodecRawDescription();
const SndLibCodecDescription* SndLibCodecUserDescription();
const SndLibCodecDescription* SndLibCodecTagDescription();
const SndLibCodecDescription* SndLibCodecWavDescription();

// Installed when a description has no get-wave-format entry point: copies
// record `index` of the state's table. 33 without a table; 37 for a
// negative index, an index above 0 without subsounds, or one not below the
// subsound count.
SndLibResult SndLibCodecDefaultGetWaveFormat(SndLibCodecState* state, int32_t index, SndLibWaveFormat* format);
