#pragma once
// A unit that pulls its source in whole blocks from its read callback into a
// ring two blocks long and steps through the ring at a 32.32 speed with the
// system's interpolation, producing frames at the mixing rate. Codec units
// decode streams through it; outputs embed one to resample recordings.
#include <cstdint>

#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibDsp.h"

class SndLibDspResampler : public SndLibDsp {
public:
    // After the unit's own description checks: the output rate, the block
    // length and channels, the ring. 42 without memory.
    virtual SndLibResult InitResampler(const SndLibDspDescription* description);
    SndLibResult Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                      uint32_t speakerMode) override;
    // Empties the ring; the reported position becomes `position`.
    SndLibResult SetPosition(uint32_t position, bool recurse) override;
    // Speed = frequency / output rate in 32.32.
    SndLibResult SetFrequency(float frequency);
    SndLibResult Release(bool freeMemory) override;

    // Frees an allocated ring (not one inside the object).
    void FreeRing();
    uint32_t FrameBytes() const { return m_frameBytes; }

    uint64_t m_sourcePosition = 0;  // reported, 32.32 source frames
    uint64_t m_ringPosition = 0;    // 32.32 ring index the kernels advance
    uint64_t m_speed = 0;           // 32.32 source frames per output frame
    float m_frequency = 0.0f;
    int32_t m_outputRate = 0;
    void* m_ringRaw = nullptr;
    bool m_ringAllocated = false;
    uint8_t* m_ring = nullptr;  // frame 0; one margin before it
    uint32_t m_ringLength = 0;  // frames, two blocks
    uint32_t m_blockLength = 0;
    uint32_t m_writePosition = 0;
    int64_t m_endPosition = -1;  // ring frame where the source ended
    uint32_t m_margin = 4;
    uint32_t m_blocksToFill = 2;
    uint32_t m_sourceFormat = 0;  // 0: float
    int32_t m_channels = 0;       // 0: chosen at init
    uint32_t m_frameBytes = 0;
    // The reported position's looping.
    int64_t m_length = -1;
    uint32_t m_loopStart = 0;
    uint32_t m_loopLength = 0;
    int32_t m_loopCount = 0;
    uint32_t m_mode = 0;
    uint64_t m_startClock = 0;  // on the system's mix clock; 0: none
    uint64_t m_endClock = 0;

protected:
    // Where the ring lives: allocated here, or inside the object.
    virtual SndLibResult MakeRing(uint64_t bytes);
    SndLibResult FillBlock();
};

// The codec unit: a resampler whose ring lies inside its own object, after
// the class, within the description's object size.
class SndLibDspCodecUnit : public SndLibDspResampler {
public:
    // The resampler's release; the memory of a unit decoding format 9 goes
    // back with the memory layer's flag 0x100000.
    SndLibResult Release(bool freeMemory) override;

protected:
    SndLibResult MakeRing(uint64_t bytes) override;
};

