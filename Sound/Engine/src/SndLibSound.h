#pragma once
// One loaded or opened piece of audio: a sample whose data lies in memory, a
// stream decoded while it plays, or a parent that only holds subsounds. It
// keeps the mode it was made with, its format, the defaults a channel takes
// over, its 3D settings, loop points, subsounds, sentence, sync points and
// its sound group. Sample and stream classes replace some operations.
#include <atomic>
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibCodec;
class SndLibSoundGroup;
class SndLibSystem;

// SndLibMode bits.
enum : uint32_t {
    kSndLibModeLoopOff = 0x1,
    kSndLibModeLoopNormal = 0x2,
    kSndLibModeLoopBidi = 0x4,
    kSndLibMode2d = 0x8,
    kSndLibModeThreeD = 0x10,
    kSndLibModeHardware = 0x20,
    kSndLibModeSoftware = 0x40,
    kSndLibModeStream = 0x80,
    kSndLibModeSample = 0x100,
    kSndLibModeCoded = 0x200,
    kSndLibModeUnique = 0x20000,
    kSndLibModeHeadRelative = 0x40000,
    kSndLibModeWorldRelative = 0x80000,
    kSndLibModeInverseRolloff = 0x100000,
    kSndLibModeLinearRolloff = 0x200000,
    kSndLibModeCustomRolloff = 0x4000000,
    kSndLibModeIgnoreGeometry = 0x40000000,
    kSndLibModeKeptBit = 0x80000000,
};

// Internal flags of a sound.
enum : uint32_t {
    kSndLibSoundBusy = 0x1,
    kSndLibSoundReadElsewhere = 0x2,
    kSndLibSoundStreamPlaying = 0x4,
    kSndLibSoundStreamEnded = 0x8,
    kSndLibSoundSentencePending = 0x10,
    kSndLibSoundReleasing = 0x20,
};

// Open states.
enum : int32_t {
    kSndLibOpenReady = 0,
    kSndLibOpenLoading = 1,
    kSndLibOpenError = 2,
    kSndLibOpenConnecting = 3,
    kSndLibOpenBuffering = 4,
    kSndLibOpenBusy = 4,
    kSndLibOpenSeeking = 5,
    kSndLibOpenStreaming = 6,
};

constexpr int kSndLibNameMax = 256;
constexpr int kSndLibMaxSamples = 16;
constexpr uint32_t kSndLibReadBlock = 16384;

struct SndLibSyncPoint {
    SndLibListNode node;  // owner: the point
    uint32_t key = 0;
    char* name = nullptr;  // in the same allocation, or null
    uint32_t offset = 0;
    int32_t subsound = 0;
    int32_t index = 0;
};

struct SndLibSentenceEntry {
    int32_t index;
    uint32_t length;
};

// A custom rolloff point: distance, volume, and a value the engine does not read.
struct SndLibRolloffPoint {
    float distance;
    float volume;
    float unused;
};
static_assert(sizeof(SndLibRolloffPoint) == 12);

using SndLibSoundReadCallback = SndLibResult (*)(void* userData, void* buffer, uint32_t bytes);
using SndLibSoundSeekCallback = SndLibResult (*)(void* userData, int32_t subsound, uint32_t position);

class SndLibSound {
public:
    SndLibSound();
    SndLibSound(const SndLibSound&) = delete;
    SndLibSound& operator=(const SndLibSound&) = delete;
    virtual ~SndLibSound() = default;

    virtual bool IsStream() const { return false; }
    virtual SndLibResult SetPosition(uint32_t samples);
    virtual SndLibResult GetPosition(uint32_t* samples) const;
    // A second release gives 36 and does nothing. `freeObject`: the
    // object's memory goes back to the pool.
    virtual SndLibResult Release(bool freeObject);
    virtual SndLibResult GetSystem(SndLibSystem** system) const;
    // Sounds without sample data of their own: 2.
    virtual SndLibResult Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                              uint32_t* len2);
    virtual SndLibResult Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    virtual SndLibResult SetDefaults(float frequency, float volume, float pan, int32_t priority);
    virtual SndLibResult GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const;
    virtual SndLibResult SetVariations(float frequency, float volume, float pan);
    virtual SndLibResult GetVariations(float* frequency, float* volume, float* pan) const;
    virtual SndLibResult Set3dMinMaxDistance(float minimum, float maximum);
    virtual SndLibResult Get3dMinMaxDistance(float* minimum, float* maximum) const;
    virtual SndLibResult Set3dConeSettings(float inside, float outside, float outsideVolume);
    virtual SndLibResult Get3dConeSettings(float* inside, float* outside, float* outsideVolume) const;
    // The array is the caller's and must outlive the sound.
    virtual SndLibResult Set3dCustomRolloff(SndLibRolloffPoint* points, int32_t count);
    virtual SndLibResult Get3dCustomRolloff(SndLibRolloffPoint** points, int32_t* count) const;
    virtual SndLibResult SetSubsound(int32_t index, SndLibSound* subsound);
    virtual SndLibResult GetSubsound(int32_t index, SndLibSound** subsound);
    virtual SndLibResult SetSubsoundSentence(const int32_t* list, int32_t count);
    // Always terminated within the buffer: a longer name is cut to length - 1.
    virtual SndLibResult GetName(char* name, int32_t length) const;
    virtual SndLibResult GetLength(uint32_t* length, uint32_t unit) const;
    virtual SndLibResult GetFormat(int32_t* type, uint32_t* format, int32_t* channels, uint32_t* bits) const;
    virtual SndLibResult GetNumSubsounds(int32_t* count) const;
    virtual SndLibResult GetNumTags(int32_t* count, int32_t* updated) const;
    virtual SndLibResult GetTag(const char* name, int32_t index, void* tag) const;
    virtual SndLibResult GetOpenState(int32_t* state, uint32_t* percent, bool* starving) const;
    virtual SndLibResult ReadData(void* buffer, uint32_t length, uint32_t* read);
    virtual SndLibResult SeekData(uint32_t samples);
    virtual SndLibResult SetSoundGroup(SndLibSoundGroup* group);
    virtual SndLibResult GetSoundGroup(SndLibSoundGroup** group) const;
    virtual SndLibResult GetNumSyncPoints(int32_t* count) const;
    virtual SndLibResult GetSyncPoint(int32_t index, SndLibSyncPoint** point) const;
    virtual SndLibResult GetSyncPointInfo(SndLibSyncPoint* point, char* name, int32_t length, uint32_t* offset,
                                          uint32_t unit) const;
    virtual SndLibResult AddSyncPoint(uint32_t offset, uint32_t unit, const char* name, SndLibSyncPoint** point,
                                      int32_t subsound, bool renumber);
    virtual SndLibResult DeleteSyncPoint(SndLibSyncPoint* point);
    virtual SndLibResult SetMode(uint32_t mode);
    virtual SndLibResult GetMode(uint32_t* mode) const;
    virtual SndLibResult SetLoopCount(int32_t count);
    virtual SndLibResult GetLoopCount(int32_t* count) const;
    virtual SndLibResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    virtual SndLibResult GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const;
    virtual SndLibResult GetMusicNumChannels(int32_t* count) const;
    virtual SndLibResult SetMusicChannelVolume(int32_t channel, float volume);
    virtual SndLibResult GetMusicChannelVolume(int32_t channel, float* volume) const;
    virtual SndLibResult SetUserData(void* data);
    virtual SndLibResult GetUserData(void** data) const;

    // Sound creation and streams: samples from the codec into the sample's
    // data, silence into it, and the codec made current on a subsound.
    SndLibResult FillFromCodec(uint32_t position, uint32_t length, uint32_t* read);
    SndLibResult FillSilence(uint32_t position, uint32_t length);
    SndLibResult SelectSubsound(int32_t index, bool fromJob);

    // Joins the system's list of sounds and its master sound group; done by
    // sound creation.
    void Attach(SndLibSystem* system);
    bool SharesParentCodec() const { return m_parent && m_codec && m_parent->m_codec == m_codec; }

    SndLibListNode m_node;  // in the system's list of sounds
    int32_t m_type = 0;
    uint32_t m_format = 0;
    uint32_t m_mode = 0;
    char* m_name = nullptr;
    uint32_t m_position = 0;
    uint32_t m_length = 0;
    uint32_t m_loopStart = 0;
    uint32_t m_loopLength = 0;
    int32_t m_loopCount = -1;
    std::atomic<uint32_t> m_flags{0};
    SndLibCodec* m_codec = nullptr;
    int32_t m_channels = 1;
    float m_defaultVolume = 1.0f;
    float m_defaultFrequency = 0.0f;
    float m_defaultPan = 0.0f;
    int32_t m_defaultPriority = 128;
    uint32_t m_channelMask = 0;
    float m_frequencyVariation = 0.0f;
    float m_volumeVariation = 0.0f;
    float m_panVariation = 0.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 10000.0f;
    float m_coneInside = 360.0f;
    float m_coneOutside = 360.0f;
    float m_coneOutsideVolume = 1.0f;
    SndLibRolloffPoint* m_rolloff = nullptr;
    int32_t m_rolloffCount = 0;
    SndLibSound** m_subsounds = nullptr;
    void* m_subsoundBlock = nullptr;  // shared data of subsounds that view one codec
    int32_t m_subsoundCount = 0;
    int32_t m_subsoundsSet = 0;
    SndLibSound* m_parent = nullptr;
    int32_t m_subsoundIndex = 0;
    SndLibSentenceEntry* m_sentence = nullptr;
    int32_t m_sentenceCount = 0;
    SndLibSound* m_self = this;
    int32_t m_sampleCount = 1;
    SndLibSound* m_samples[kSndLibMaxSamples] = {};
    void* m_userData = nullptr;
    SndLibSystem* m_system = nullptr;
    int32_t m_syncPointCount = 0;
    SndLibSyncPoint* m_syncHead = nullptr;
    SndLibSyncPoint* m_syncTail = nullptr;
    void* m_job = nullptr;  // non-blocking creation's record
    std::atomic<int32_t> m_openState{kSndLibOpenReady};
    int32_t m_memoryUsed = 0;  // what its creation allocated
    SndLibSoundGroup* m_soundGroup = nullptr;
    SndLibListNode m_groupNode;  // in the group's member list
    std::atomic<int32_t> m_playingChannels{0};
    SndLibSoundReadCallback m_readCallback = nullptr;
    SndLibSoundSeekCallback m_seekCallback = nullptr;
    bool m_inParentBlock = false;  // the object lives in the parent's shared block

protected:
    // The base of set loop points, which samples extend.
    SndLibResult ToSamples(uint32_t value, uint32_t unit, uint32_t* samples) const;
    SndLibResult FromSamples(uint32_t samples, uint32_t unit, uint32_t* value) const;
};

// The sync point i of the sound as get sync point counts them (only the
// sound's own when it shares its parent's codec); null outside.
SndLibSyncPoint* SndLibSoundSyncPointAt(const SndLibSound* sound, int32_t index);
// Whether the point belongs to the sound (for sync-point walks).
bool SndLibSoundOwnsSyncPoint(const SndLibSound* sound, const SndLibSyncPoint* point);

// The mode word rules that sounds and real channels share.
uint32_t SndLibApplyModeRules(uint32_t current, uint32_t requested);

// What a sound group counts of a member: the channels playing the sound.
// The system installs it at init.
int32_t SndLibSoundPlayingCount(SndLibListNode* member);
