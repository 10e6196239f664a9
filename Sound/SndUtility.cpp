// Linear volumes and device millibels.
#include <cmath>

#include "Sound/SndMain.h"

i32 SndVolumeToMb(float volume) {
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    if (volume < 0.01f)
        return -10000;
    i32 mb = i32(2000.0f * std::log10(volume));  // truncates toward zero
    ASSERT(mb <= 0);
    return mb;
}

float SndMbToVolume(i32 millibels) {
    return std::pow(10.0f, float(millibels) * 0.0005f);
}
