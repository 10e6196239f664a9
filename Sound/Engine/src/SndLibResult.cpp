#include "Sound/Engine/src/SndLibResult.h"

namespace {

constexpr uint8_t kBits[kSndLibFormatLast + 1] = {0, 8, 16, 24, 32, 32, 0, 0, 0, 0, 0};

}  // namespace

SndLibResult SndLibFormatBits(uint32_t format, uint32_t* bits) {
    if (format > kSndLibFormatLast)
        return kSndLibErrFormat;
    if (bits)
        *bits = kBits[format];
    return kSndLibOk;
}
