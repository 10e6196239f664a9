#pragma once
// The edge from one unit (its input) to another (its output): a volume and a
// level matrix routing every input channel to every output channel, both
// ramped over 64 samples when they change. Records come from a pool that
// allocates nothing while the network mixes.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibDsp;
class SndLibSystem;
struct SndLibCriticalSection;

constexpr int kSndLibMaxLevelRows = 16;
constexpr int kSndLibLevelRampSamples = 64;

class SndLibDspConnection {
public:
    void Reset();
    // Current and target levels become the identity, volume 1, no ramp.
    void Identity();
    // 33 when the input unit has no system.
    SndLibResult SetLevelsFromPan(float pan, int outputChannels, int inputChannels, uint32_t speakerMode);
    // Row-major, `count` values per output row. 37 for a null matrix or a
    // count above the connection's columns; 0 does nothing.
    SndLibResult SetLevels(const float* matrix, int count);
    // rows x count target levels, 0 beyond the connection's columns.
    SndLibResult GetLevels(float* matrix, int count) const;
    // Clamped to -1..1; a change starts a ramp.
    void SetVolume(float volume);
    void CopyFrom(const SndLibDspConnection& from);
    bool IsIdentity(int outputChannels, int inputChannels) const;
    // Adds `length` frames of `source` through the levels into `dest`; the
    // two blocks do not overlap.
    void Mix(float* dest, const float* source, int outputChannels, int inputChannels, uint32_t length);

    SndLibListNode m_inputLink;   // in the output unit's input list
    SndLibListNode m_outputLink;  // in the input unit's output list
    SndLibListNode* m_poolNode = nullptr;
    int16_t m_rows = 0;
    int16_t m_columns = 0;
    float* m_target[kSndLibMaxLevelRows] = {};   // levels without the volume
    float* m_current[kSndLibMaxLevelRows] = {};  // levels in effect, volume included
    float* m_step[kSndLibMaxLevelRows] = {};     // per-sample ramp increments
    SndLibDsp* m_input = nullptr;
    SndLibDsp* m_output = nullptr;
    int16_t m_rampRemaining = 0;
    uint16_t m_levelsSetUp = 0;
    float m_volume = 1.0f;
    uintptr_t m_userData = 0;

private:
    void StartRamp();
    void ClearTarget();
    void SetTarget(int row, int column, float level);
};

class SndLibDspConnectionPool {
public:
    static constexpr int kMaxBlocks = 128;

    // Matrices sized for the system's output and input channel limits. The
    // command lock is the one takes and give-backs may ask for. 37 for a
    // negative count, 42 when block 0 cannot be made.
    SndLibResult Init(SndLibSystem* system, SndLibCriticalSection* commandLock, int count, int outputChannels,
                      int inputChannels);
    // 33 when all 128 blocks are in use, 42 when a new one cannot be made,
    // 77 without a system.
    SndLibResult Take(SndLibDspConnection** connection, bool lock);
    // Unlinks it from both units and puts it first on the free list.
    SndLibResult GiveBack(SndLibDspConnection* connection, bool lock);
    void Release();

    int PerBlock() const { return m_perBlock; }

private:
    struct Block {
        SndLibDspConnection* records;  // 16-byte aligned inside `raw`
        void* raw;
        SndLibListNode* nodes;
        float* levels;
    };
    SndLibResult AddBlock(Block* block);

    SndLibSystem* m_system = nullptr;
    SndLibCriticalSection* m_commandLock = nullptr;
    Block m_blocks[kMaxBlocks] = {};
    int m_perBlock = 0;
    int m_rows = 0;
    int m_columns = 0;
    SndLibListNode m_used;
    SndLibListNode m_free;
};

// Eight speaker levels (FL FR C LFE BL BR SL SR) for a source of n channels
// as a row-major matrix of one row per speaker of the mode and n columns.
// Layout mode 1 sends every channel to the centre pair, 2 splits even and odd
// channels left and right. *count gets the columns written (0: nothing).
void SndLibSpeakerLevelsToMatrix(const float levels[8], uint32_t speakerMode, int n, int layoutMode,
                                 float* matrix, int* count);
// Rows of that matrix for a speaker mode.
int SndLibSpeakerModeRows(uint32_t speakerMode);
