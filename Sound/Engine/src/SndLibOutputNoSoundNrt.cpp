/*
 * Drives the mixer with neither a device nor a clock. Init allocates a single mix block, Update
 * has the mixer fill it, and Close frees it. Audio time therefore moves on by one block per
 * update, however fast or slowly the updates come.
 */
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutputBuiltin.h"

namespace {

struct Fields {
    uint32_t blockLength;
    void* block;
};

Fields* Own(SndLibOutputState* state) {
    return state->output->Extra<Fields>();
}

SndLibResult Init(SndLibOutputState* state, int32_t, uint32_t, int32_t*, int32_t channels, uint32_t* format,
                  uint32_t dspLength, int32_t, void*) {
    if (!format || channels <= 0)
        return kSndLibErrInvalidParam;
    uint32_t bits = 0;
    if (SndLibFormatBits(*format, &bits) != kSndLibOk || bits == 0)
        return kSndLibErrFormat;
    const uint64_t bytes = uint64_t(dspLength) * uint64_t(channels) * (bits / 8);
    Fields* f = Own(state);
    // A zero or oversized byte count also becomes a null block, so one test covers a bad size and
    // a failed allocation. 1024 frames of 16-bit stereo need 4096 bytes.
    f->block = bytes && bytes <= UINT32_MAX ? SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__) : nullptr;
    if (!f->block)
        return kSndLibErrMemory;
    f->blockLength = dspLength;
    return kSndLibOk;
}

SndLibResult Close(SndLibOutputState* state) {
    Fields* f = Own(state);
    SndLibMemFree(f->block, __FILE__, __LINE__);
    f->block = nullptr;
    return kSndLibOk;
}

// The block is mixed and dropped: mixing runs once per system update.
SndLibResult Update(SndLibOutputState* state) {
    Fields* f = Own(state);
    // An update after Close gets an error instead of mixing into a null block.
    if (!f->block)
        return kSndLibErrUninitialised;
    state->mix(state, f->block, f->blockLength);
    return kSndLibOk;
}

}  // namespace

const SndLibOutputDescription* SndLibOutputNoSoundNrtDescription() {
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib NoSound Output - Non real-time";
        r.version = kSndLibOutputVersion;
        r.getDriverCount = SndLibOutputOneDriver;
        r.getDriverName = SndLibOutputNoSoundDriverName;
        r.getDriverCaps = SndLibOutputDeviceFreeCaps;
        r.init = Init;
        r.close = Close;
        r.update = Update;
        r.type = kSndLibOutputNoSoundNrt;
        // Polling is left at zero, so the size is computed with false: the factory then puts
        // Fields behind the plain output type.
        r.objectSize = SndLibOutputObjectSize(false, sizeof(Fields));
        return r;
    }();
    return &d;
}
