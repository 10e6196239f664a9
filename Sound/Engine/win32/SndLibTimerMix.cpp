/*
 * Drives the mixer from a periodic timer: each tick takes the lock and fills the ring's blocks
 * from the last one written up to the one the output is playing. Start derives the timer period
 * from the block length and creates the lock before the first tick can need it; Stop ends the
 * timer before it frees the lock. Both sides share the SndLibTimerMix record kept in the output's
 * extra data. The pass reads the ring's geometry anew each time.
 */
#include "Sound/Engine/win32/SndLibTimerMix.h"

#include "Platform/PlatMmTimer.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

constexpr float kMixerSmoothing = 95.0f;

SndLibTimerMix* MixOf(SndLibOutputState* state) {
    return state->output->Extra<SndLibTimerMix>();
}

// Block length, count and frame size of the ring.
SndLibResult Geometry(SndLibSystem* s, uint32_t* length, int32_t* count, uint32_t* frameBytes) {
    if (!s)
        return kSndLibErrUninitialised;
    if (SndLibResult r = s->GetDspBufferSize(length, count))
        return r;
    uint32_t format = 0, bits = 0;
    int32_t channels = 0;
    if (SndLibResult r = s->GetSoftwareFormat(nullptr, &format, &channels, nullptr, nullptr, nullptr))
        return r;
    if (SndLibResult r = SndLibFormatBits(format, &bits))
        return r;
    *frameBytes = bits / 8 * uint32_t(channels > 0 ? channels : 0);
    return kSndLibOk;
}

void Tick(uint32_t, void* user) {
    auto* state = static_cast<SndLibOutputState*>(user);
    SndLibTimerMix* m = MixOf(state);
    SndLibLockGuard hold(m->lock);
    SndLibTimerMixPass(state);
}

}  // namespace

// Milliseconds between ticks: a third of a block, kept between 1 and 10. At 48000 Hz, 1024 frames
// last 21.3 ms and give 10; 512 last 10.7 ms and give about 3.56, which the start cuts to 3; 128
// last 2.7 ms and give 1.
float SndLibTimerMixPeriod(uint32_t blockLength, int32_t rate) {
    if (rate <= 0)
        return 10.0f;
    const float p = float(blockLength) * 1000.0f / float(rate);
    if (p >= 20.0f)
        return 10.0f;
    const float third = p * 0.33333334f;
    return third < 1.0f ? 1.0f : third;
}

// Loaded by name at run time, so a system without the library merely goes without the request. It
// applies to the calling thread, which is why the pass makes it and not SndLibTimerMixStart.
void SndLibRequestProAudio() {
    PlatModule* avrt = nullptr;
    if (SndLibLibraryLoad("avrt.dll", &avrt) != kSndLibOk)
        return;
    void* address = nullptr;
    if (SndLibLibraryGetProc(avrt, "AvSetMmThreadCharacteristicsA", &address) == kSndLibOk) {
        uint32_t taskIndex = 0;
        reinterpret_cast<void* (*)(const char*, uint32_t*)>(address)("Pro Audio", &taskIndex);
    }
    SndLibLibraryFree(avrt);
}

SndLibResult SndLibTimerMixStart(SndLibOutputState* state) {
    SndLibTimerMix* m = MixOf(state);
    SndLibSystem* s = state->output->m_system;
    if (!s)
        return kSndLibErrUninitialised;
    uint32_t length = 0;
    int32_t count = 0;
    if (SndLibResult r = s->GetDspBufferSize(&length, &count))
        return r;
    int32_t rate = 0;
    if (SndLibResult r = s->GetSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr))
        return r;
    m->periodMs = SndLibTimerMixPeriod(length, rate);
    m->running = true;
    if (SndLibResult r = SndLibCriticalSectionCreate(&m->lock, false)) {
        m->running = false;
        return r;
    }
    // Set before the timer starts, as the first tick may run before PlatMmTimerStart returns.
    m->classSet = false;
    m->timer = PlatMmTimerStart(uint32_t(m->periodMs), Tick, state);
    if (m->timer == 0) {
        m->running = false;
        SndLibCriticalSectionFree(m->lock);
        m->lock = nullptr;
        return kSndLibErrOutputInit;
    }
    return kSndLibOk;
}

SndLibResult SndLibTimerMixStop(SndLibOutputState* state) {
    SndLibTimerMix* m = MixOf(state);
    // The kill waits for a tick in progress; the lock then catches one that
    // had already begun on a platform whose kill does not.
    if (m->timer)
        PlatMmTimerKill(m->timer);
    // A pass that begins after this returns before it touches the output.
    m->running = false;
    m->timer = 0;
    if (m->lock) {
        SndLibCriticalSectionEnter(m->lock);
        SndLibCriticalSectionLeave(m->lock);
        SndLibCriticalSectionFree(m->lock);
        m->lock = nullptr;
    }
    return kSndLibOk;
}

SndLibResult SndLibTimerMixPass(SndLibOutputState* state) {
    SndLibTimerMix* m = MixOf(state);
    if (!m->running)
        return kSndLibOk;
    // Done once per start, on the thread that runs the passes.
    if (!m->classSet) {
        SndLibRequestProAudio();
        m->classSet = true;
    }
    m->meter.Start();
    SndLibOutput* o = state->output;
    const SndLibOutputDescription& d = o->m_description;
    uint32_t length = 0, frameBytes = 0;
    int32_t count = 0;
    SndLibResult result = Geometry(o->m_system, &length, &count, &frameBytes);
    // Also guards the divisions below by length, count and frameBytes.
    if (result == kSndLibOk && (length == 0 || count <= 0 || frameBytes == 0))
        result = kSndLibErrInvalidParam;
    // The ring's byte offsets are 32 bits: a ring that does not fit is refused.
    if (result == kSndLibOk && uint64_t(length) * frameBytes * uint32_t(count) > UINT32_MAX)
        result = kSndLibErrInvalidParam;
    if (result == kSndLibOk) {
        const uint32_t blocks = uint32_t(count);
        uint32_t target = 0;
        if (d.getPosition) {
            uint32_t position = 0;
            result = d.getPosition(state, &position);
            // The position counts frames: with 1024 frames in each of 4 blocks, 2500 lies in block
            // 2. From block 0 the loop then mixes blocks 0 and 1 and leaves the playing one alone.
            target = position / length % blocks;
        }
        const uint32_t blockBytes = length * frameBytes;
        while (result == kSndLibOk && uint32_t(m->block) % blocks != target) {
            // Brings the index back into range if the ring now has fewer blocks: 6 becomes 2 in a
            // ring of 4.
            m->block = int32_t(uint32_t(m->block) % blocks);
            void* ptr1 = nullptr;
            void* ptr2 = nullptr;
            uint32_t len1 = 0, len2 = 0;
            if (d.lock)
                result = d.lock(state, uint32_t(m->block) * blockBytes, blockBytes, &ptr1, &ptr2, &len1, &len2);
            // An empty piece is an error of the mix step: the block waits for
            // the next pass rather than being skipped.
            if (result == kSndLibOk)
                result = state->mix(state, ptr1, len1 / frameBytes);
            if (result == kSndLibOk && d.unlock)
                result = d.unlock(state, ptr1, ptr2, len1, len2);
            // Advances only after the lock, mix and unlock succeed, so a failed block is tried
            // again on the next pass.
            if (result == kSndLibOk)
                m->block = int32_t((uint32_t(m->block) + 1) % blocks);
        }
    }
    // Reached after errors too, so each Start of the meter has its Stop.
    m->meter.Stop(kMixerSmoothing);
    return result;
}
