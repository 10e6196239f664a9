#pragma once
// The unit that plays a software channel's sample data: it steps through
// the sample at a 32.32 speed, following the channel's loop points, loop
// count, bidirectional loops and sentence entries, and its start and end
// clocks. Events (loop end, sound end, entry change) are found ahead by
// division, so the mix kernels run between them without branches.
#include <cstdint>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibRealChannel;
class SndLibSound;

// "SndLib WaveTable Unit": category 6 with a set-position callback and two
// parameter callbacks that answer 37 (the unit has no parameters).
SndLibDspDescription SndLibDspWaveTableDescription();

class SndLibDspWaveTable final : public SndLibDsp {
public:
    // After the description is taken: the output rate is the mixer's.
    SndLibResult Prepare();
    SndLibResult Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                      uint32_t speakerMode) override;
    // 37 without a sound; the fraction becomes 0 and the position is held
    // to the sound's length.
    SndLibResult SetPosition(uint32_t position, bool recurse) override;
    // Negative plays backward; a positive frequency keeps the direction of
    // a bidirectional loop.
    SndLibResult SetFrequency(float frequency);

    SndLibRealChannel* m_channel = nullptr;  // loop settings, mode and sentence entry
    SndLibSound* m_sound = nullptr;
    uint32_t m_position = 0;
    uint32_t m_fraction = 0;
    uint64_t m_speed = 0;
    uint32_t m_direction = 0;  // 1 backward
    float m_frequency = 0.0f;
    uint64_t m_startClock = 0;  // output samples on the mix clock; 0: none
    uint64_t m_endClock = 0;
    int32_t m_outputRate = 0;
    bool m_ended = false;
};
