/*
 * Keeps a polled output's ring of blocks filled from a thread of its own. The start call chooses
 * between a period and a wake-up by the system's update, and hands over the work record. The
 * thread's callback then runs one pass, which asks the device where it is playing and locks, mixes
 * and unlocks block after block until it reaches that one. The write index stays in the work
 * record between passes.
 */
#include "Sound/Engine/src/SndLibMixerThread.h"

namespace {

constexpr int kLevel = 3;
constexpr uint32_t kStackSize = 16384;
constexpr float kSmoothing = 95.0f;

void PassCallback(void* work) {
    SndLibMixerThreadPass(static_cast<SndLibMixerWork*>(work));
}

}  // namespace

uint32_t SndLibMixerPeriodMs(uint32_t blockLength, uint32_t rate) {
    if (rate == 0)
        return 10;
    // 512 samples at 48000 Hz last 10.67 ms, which gives a period of 3 ms; 1024 samples last 21.3
    // ms and take the fixed 10.
    const float ms = float(blockLength) * 1000.0f / float(rate);
    if (ms >= 20.0f)
        return 10;
    const uint32_t third = uint32_t(ms / 3.0f);
    return third < 1 ? 1 : third;
}

SndLibResult SndLibMixerThreadPass(SndLibMixerWork* w) {
    const uint32_t length = w->blockLength;
    const uint32_t ring = w->blockCount + w->latencyBlocks;
    // The software format is PCM or float: whole frames of whole bytes.
    uint32_t bits = 0;
    if (length == 0 || ring == 0 || w->channels == 0 || SndLibFormatBits(w->format, &bits) != kSndLibOk ||
        bits == 0)
        return kSndLibErrInvalidParam;
    const uint64_t frameBytes = uint64_t(bits / 8) * w->channels;
    const uint64_t blockBytes = frameBytes * length;
    // Keeps the byte offsets passed to lock within its 32-bit parameters.
    if (uint64_t(ring) * blockBytes > 0xFFFFFFFFu)
        return kSndLibErrInvalidParam;

    uint32_t position = 0;
    if (SndLibResult r = w->ops->getPosition(w->output, &position))
        return r;
    // With blocks of 1024 samples, a ring of 4 and no latency blocks, position 2500 gives block 2:
    // a pass starting at writeBlock 0 fills 0 and 1.
    const uint32_t playBlock = position / length % ring;
    SndLibResult result = kSndLibOk;
    w->meter.Start();
    w->writeBlock %= ring;
    while (w->writeBlock != playBlock) {
        const uint32_t block = (w->writeBlock + ring - w->latencyBlocks % ring) % ring;
        void* ptr1 = nullptr;
        void* ptr2 = nullptr;
        uint32_t len1 = 0, len2 = 0;
        result = w->ops->lock(w->output, uint32_t(block * blockBytes), uint32_t(blockBytes), &ptr1, &ptr2,
                              &len1, &len2);
        if (result != kSndLibOk)
            break;
        // Never more than the locked part holds.
        const uint64_t frames = len1 / frameBytes < length ? len1 / frameBytes : length;
        if (ptr1 && frames > 0)
            w->ops->mix(w->output, ptr1, uint32_t(frames));
        if (w->ops->unlock)
            w->ops->unlock(w->output, ptr1, ptr2, len1, len2);
        w->writeBlock = (w->writeBlock + 1) % ring;
    }
    w->meter.Stop(kSmoothing);
    return result;
}

SndLibResult SndLibMixerThreadStart(SndLibThread* thread, SndLibMixerWork* work, uint32_t initFlags,
                                    uint32_t rate) {
    const bool wakeable = (initFlags & kSndLibInitMixFromUpdate) != 0;
    const uint32_t period = wakeable ? 0 : SndLibMixerPeriodMs(work->blockLength, rate);
    return thread->Start("SndLib mixer thread", PassCallback, work, kLevel, kStackSize, wakeable, period);
}
