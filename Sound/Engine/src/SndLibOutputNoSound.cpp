/*
 * Serves an output that plays nothing yet still looks like a device with a looping buffer. Init
 * allocates a zeroed ring sized from the mix blocks, Lock hands out spans of it, and GetPosition
 * derives a play position from the clock and the rate Init stored. The state sits in the extra
 * bytes behind the output object, which the description asks for through its object size. The
 * driver count, name and capability functions keep no state, and other outputs' descriptions use
 * them too.
 */
#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutputBuiltin.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

struct Fields {
    uint8_t* ring;
    uint32_t ringBytes;
    int32_t rate;
};

Fields* Own(SndLibOutputState* state) {
    return state->output->Extra<Fields>();
}

SndLibResult Init(SndLibOutputState* state, int32_t, uint32_t, int32_t* rate, int32_t channels, uint32_t* format,
                  uint32_t dspLength, int32_t dspCount, void*) {
    if (!rate || !format || channels <= 0 || dspCount <= 0)
        return kSndLibErrInvalidParam;
    uint32_t bits = 0;
    if (SndLibFormatBits(*format, &bits) != kSndLibOk || bits == 0)
        return kSndLibErrFormat;
    Fields* f = Own(state);
    // Formed in 64 bits so that it can be checked before it is narrowed: 1024 frames x 4 blocks x
    // 2 channels x 2 bytes is 16384.
    const uint64_t bytes = uint64_t(dspLength) * uint64_t(dspCount) * uint64_t(channels) * (bits / 8);
    if (bytes == 0 || bytes > UINT32_MAX)
        return kSndLibErrMemory;
    f->ring = static_cast<uint8_t*>(SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__));
    if (!f->ring)
        return kSndLibErrMemory;
    f->ringBytes = uint32_t(bytes);
    f->rate = *rate;
    return kSndLibOk;
}

SndLibResult Close(SndLibOutputState* state) {
    Fields* f = Own(state);
    SndLibMemFree(f->ring, __FILE__, __LINE__);
    f->ring = nullptr;
    f->ringBytes = 0;
    return kSndLibOk;
}

SndLibResult GetPosition(SndLibOutputState* state, uint32_t* samples) {
    if (!samples)
        return kSndLibErrInvalidParam;
    uint32_t ms = 0;
    // No start time is subtracted and the result is not reduced to the ring's length; at 48000 Hz
    // a clock of 1500 ms gives 72000 samples.
    SndLibTimeGetMs(&ms);
    *samples = uint32_t(int64_t(Own(state)->rate) * int64_t(ms) / 1000);
    return kSndLibOk;
}

SndLibResult Lock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                  uint32_t* len1, uint32_t* len2) {
    Fields* f = Own(state);
    // The ring check also keeps the modulo below from dividing by zero, as Close clears both the
    // pointer and the size.
    if (!ptr1 || !ptr2 || !len1 || !len2 || !f->ring)
        return kSndLibErrInvalidParam;
    offset %= f->ringBytes;
    // At most one full lap is handed out, so the two spans cannot overlap.
    if (length > f->ringBytes)
        length = f->ringBytes;
    *ptr1 = f->ring + offset;
    // A span that crosses the end is split: in a 16384-byte ring, offset 16000 and length 1000
    // give 384 bytes at the tail and 616 at the start.
    if (uint64_t(offset) + length > f->ringBytes) {
        *len1 = f->ringBytes - offset;
        *ptr2 = f->ring;
        *len2 = length - *len1;
    } else {
        *len1 = length;
        *ptr2 = nullptr;
        *len2 = 0;
    }
    return kSndLibOk;
}

}  // namespace

SndLibResult SndLibOutputOneDriver(SndLibOutputState*, int32_t* count) {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = 1;
    return kSndLibOk;
}

SndLibResult SndLibOutputNoSoundDriverName(SndLibOutputState*, int32_t, char* name, int32_t length) {
    if (!name || length < 0)
        return kSndLibErrInvalidParam;
    SndLibStrCopyN(name, "NoSound Driver", size_t(length));
    return kSndLibOk;
}

// The bits are added to the caller's value, so it must be initialised before the call.
SndLibResult SndLibOutputDeviceFreeCaps(SndLibOutputState*, int32_t, uint32_t* caps) {
    if (!caps)
        return kSndLibErrInvalidParam;
    *caps |= 0xFC;
    return kSndLibOk;
}

const SndLibOutputDescription* SndLibOutputNoSoundDescription() {
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib NoSound Output";
        r.version = kSndLibOutputVersion;
        r.polling = 1;
        r.getDriverCount = SndLibOutputOneDriver;
        r.getDriverName = SndLibOutputNoSoundDriverName;
        r.getDriverCaps = SndLibOutputDeviceFreeCaps;
        r.init = Init;
        r.close = Close;
        r.getPosition = GetPosition;
        r.lock = Lock;
        r.type = kSndLibOutputNoSound;
        // The flag must agree with polling: the factory places Fields behind the polled output
        // type when polling is set.
        r.objectSize = SndLibOutputObjectSize(true, sizeof(Fields));
        return r;
    }();
    return &d;
}
