/*
 * Creates the software and the emulated output directly, without a registered description, and
 * builds the sample buffers for the software one. Both creators go through one template that
 * allocates the object and fills in its description and state, and then each assigns its own
 * channel kind. InitChannels later makes the channels under the system's master group head.
 * CreateSample sizes a buffer with spare frames on both sides of the audio and records its format
 * and length.
 */
#include <cstring>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"

namespace {

constexpr int32_t kSampleMaxChannels = 16;
// Spare frames on each side of the sample data, and also the size of the save area; 16-bit stereo
// takes 4 x 4 = 16 bytes.
constexpr uint32_t kMarginFrames = 4;

// Writes the result pointer even when allocation fails, so the caller then sees null. A null name
// leaves the version at zero, as the emulated output does.
template <class T>
SndLibResult Create(SndLibSystem* system, const char* name, int32_t type, T** output) {
    if (!output)
        return kSndLibErrInvalidParam;
    *output = SndLibNew<T>(__FILE__, __LINE__);
    if (!*output)
        return kSndLibErrMemory;
    T* o = *output;
    o->m_system = system;
    o->m_state.output = o;
    o->m_state.mix = SndLibOutputMix;
    o->m_description.name = name;
    o->m_description.version = name ? kSndLibOutputVersion : 0;
    o->m_description.type = type;
    o->m_description.objectSize = sizeof(T);
    o->m_extraOffset = SndLibOutputExtraOffset(sizeof(T));
    return kSndLibOk;
}

}  // namespace

namespace {
// Read when a software output is created, so a change does not reach outputs made earlier; null
// selects the default kind.
const SndLibChannelKind* g_softwareKind = nullptr;
}  // namespace

// Returns the kind that was set before, so that a caller can put it back later.
const SndLibChannelKind* SndLibOutputSoftwareSetChannelKind(const SndLibChannelKind* kind) {
    const SndLibChannelKind* previous = g_softwareKind;
    g_softwareKind = kind;
    return previous;
}

SndLibResult SndLibOutputCreateSoftware(SndLibSystem* system, SndLibOutputSoftware** output) {
    SndLibResult r = Create(system, "SndLib Software Output", kSndLibOutputSoftware, output);
    if (r == kSndLibOk) {
        (*output)->m_description.getSampleMaxChannels = [](SndLibOutputState*, uint32_t, uint32_t) {
            return kSampleMaxChannels;
        };
        (*output)->m_channelKind = g_softwareKind ? g_softwareKind : &kSndLibSoftwareChannelKind;
    }
    return r;
}

SndLibResult SndLibOutputCreateEmulated(SndLibSystem* system, SndLibOutputEmulated** output) {
    const SndLibResult r = Create(system, nullptr, 0, output);
    if (r == kSndLibOk)
        (*output)->m_channelKind = &kSndLibEmulatedChannelKind;
    return r;
}

SndLibResult SndLibOutputSoftware::Release() {
    return SndLibOutput::Release();
}

// Without a system the channels are made with a null group head.
SndLibResult SndLibOutputSoftware::InitChannels(int32_t count) {
    return MakeChannels(count, m_system ? m_system->m_masterGroupHead : nullptr);
}

SndLibResult SndLibOutputEmulated::Release() {
    return SndLibOutput::Release();
}

SndLibResult SndLibOutputEmulated::InitChannels(int32_t count) {
    return MakeChannels(count, m_system ? m_system->m_masterGroupHead : nullptr);
}

// Reuses the sample the caller passes in, or makes one when *sample is null. Without a description
// it stops once the object exists, leaving its buffer and format unset by this call.
SndLibResult SndLibOutputSoftware::CreateSample(uint32_t mode, const SndLibSampleDescription* desc,
                                                SndLibSoftwareSample** sample) {
    if (!sample)
        return kSndLibErrInvalidParam;
    uint32_t bits = 0;
    if (desc) {
        // Zero bits per sample is accepted only for kSndLibFormatNone; the data and margins then
        // come to zero bytes.
        if (desc->format > kSndLibFormatLast || SndLibFormatBits(desc->format, &bits) != kSndLibOk ||
            (desc->format != kSndLibFormatNone && bits == 0))
            return kSndLibErrFormat;
        if (desc->channels < 0)
            return kSndLibErrInvalidParam;
    }
    bool created = false;
    if (!*sample) {
        *sample = SndLibNew<SndLibSoftwareSample>(__FILE__, __LINE__);
        if (!*sample)
            return kSndLibErrMemory;
        (*sample)->m_system = m_system;
        created = true;
    }
    SndLibSoftwareSample* s = *sample;
    // Only a sample made by this call is released; one that came from the caller stays with the
    // caller.
    auto fail = [&](SndLibResult r) {
        if (created) {
            s->Release(true);
            *sample = nullptr;
        }
        return r;
    };
    if (!desc)
        return kSndLibOk;

    const uint64_t frameBytes = uint64_t(bits / 8) * uint64_t(desc->channels);
    const uint64_t bytes = frameBytes * desc->lengthFrames;
    const uint64_t margin = frameBytes * kMarginFrames;
    // Margin, data, margin, and 16 bytes of room for aligning the data pointer: 1000 frames of
    // 16-bit stereo take 4000 + 32 + 16 = 4048 bytes.
    const uint64_t block = bytes + 2 * margin + 16;
    if (block > kSndLibMemMaxSize || bytes > UINT32_MAX)
        return fail(kSndLibErrMemory);
    // A small margin uses storage inside the sample itself, so m_saveArea must not be freed
    // without first checking where it points.
    if (margin <= sizeof s->m_storage) {
        s->m_saveArea = s->m_storage;
    } else {
        s->m_saveArea = static_cast<uint8_t*>(SndLibMemAlloc(size_t(margin), __FILE__, __LINE__));
        if (!s->m_saveArea)
            return fail(kSndLibErrMemory);
    }
    s->m_saveBytes = uint32_t(margin);
    // In user-memory mode no block is made and m_data is left alone; only the lengths and the
    // format are recorded below.
    if (!(mode & kSndLibModeUserMemory)) {
        // Secondary memory is ordinary memory here.
        void* raw = SndLibMemAllocZero(size_t(block), __FILE__, __LINE__);
        if (!raw)
            return fail(kSndLibErrMemory);
        // The raw address is kept for freeing, because m_data is moved past the margin and
        // aligned.
        s->m_allocation = raw;
        s->m_data = reinterpret_cast<uint8_t*>(SndLibAlign16(static_cast<uint8_t*>(raw) + margin));
    }
    s->m_lengthFrames = desc->lengthFrames;
    s->m_lengthBytes = uint32_t(bytes);
    s->m_format = desc->format;
    s->m_channels = desc->channels;
    return kSndLibOk;
}
