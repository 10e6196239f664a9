/*
 * Implements the voices behind channels: a base voice that keeps flags, position and loop settings
 * and turns speaker levels into one volume and pan, and an emulated voice that keeps time without
 * producing sound. The emulated voice's Update moves m_position by the owner's frequency and works
 * out loops and the end of the sound. Its head unit, made in PoolInit, is tied into the owner's
 * group by SetupSound and MoveGroup and cut loose by Stop and Close. The owner has to be set
 * before SetupSound, which takes the group from it.
 */
#include "Sound/Engine/src/SndLibRealChannel.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/src/SndLibSystem.h"

SndLibResult SndLibRealChannel::PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp*) {
    m_system = system;
    m_poolIndex = index;
    m_output = output;
    m_useFlag = 1;
    m_position = 0;
    m_second = 0;
    m_voiceFlags = 0;
    m_setupFlags = 0;
    // Negative means without end: the emulated voice's Update spends a count only while it is
    // above 0.
    m_loopCount = -1;
    return kSndLibOk;
}

// Runs the destructor in place, as a voice may be built in memory that belongs to a pool;
// freeObject also gives the memory back. Nothing may touch the voice after this call.
SndLibResult SndLibRealChannel::Destroy(bool freeObject) {
    this->~SndLibRealChannel();
    if (freeObject)
        SndLibMemFree(this, __FILE__, __LINE__);
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::Stop(bool, bool) {
    return StopSecond(true);
}

SndLibResult SndLibRealChannel::SetupDsp(SndLibDsp*) {
    m_position = 0;
    m_flags |= kSndLibPoolInUse;
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::SetupSound(SndLibSound*) {
    m_position = 0;
    m_flags |= kSndLibPoolInUse;
    return kSndLibOk;
}

// Clears the pool flags that the setup methods set. Without `mark` the play flags stay as they
// were, so the voice is not shown as stopped.
SndLibResult SndLibRealChannel::StopSecond(bool mark) {
    m_flags &= ~(kSndLibPoolInUse | kSndLibPoolTaken);
    if (mark)
        m_voiceFlags = uint8_t((m_voiceFlags & ~(kSndLibVoiceAhead | kSndLibVoicePaused | kSndLibVoicePlaying)) |
                               kSndLibVoiceStopped);
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::SetPaused(bool paused) {
    m_voiceFlags = uint8_t(paused ? m_voiceFlags | kSndLibVoicePaused : m_voiceFlags & ~kSndLibVoicePaused);
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::GetPaused(bool* paused) {
    if (!paused)
        return kSndLibErrInvalidParam;
    *paused = (m_voiceFlags & kSndLibVoicePaused) != 0;
    return kSndLibOk;
}

float SndLibRealChannel::Frequency() const {
    return m_owner ? m_owner->m_frequency : 44100.0f;
}

SndLibResult SndLibRealChannel::SetSpeakerMix(const float* l) {
    // The larger of the parent's and the sound's own channel count decides; having no sound counts
    // as 0 and takes the single-source path.
    int32_t sources = m_sound ? (m_sound->m_parent ? m_sound->m_parent->m_channels : m_sound->m_channels) : 0;
    if (m_sound && m_sound->m_channels > sources)
        sources = m_sound->m_channels;
    const float volume = m_owner ? m_owner->m_volume : 1.0f;
    // One source is folded into a volume and a pan: levels of 0.25 at 0 and 0.75 at 1 give a sum
    // of 1, pan 0.5 and front-back 1. The sum is capped before the owner's volume is applied.
    if (sources < 2) {
        float sum = 0.0f;
        for (int i = 0; i < 8; ++i)
            sum += l[i];
        const float pan = std::clamp((l[1] + l[5] + l[7]) - (l[0] + l[4] + l[6]), -1.0f, 1.0f);
        const float frontBack = std::clamp((l[0] + l[1] + l[2]) - (l[4] + l[5]), -1.0f, 1.0f);
        if (SndLibResult r = SetVolume(std::min(1.0f, sum) * volume))
            return r;
        return SetPan(pan, frontBack);
    }
    if (m_sourceIndex > 7)
        return kSndLibOk;
    // With several sources this voice carries one of them: even indexes go fully to -1, odd ones
    // to 1.
    if (SndLibResult r = SetPan((m_sourceIndex & 1) ? 1.0f : -1.0f, 1.0f))
        return r;
    return SetVolume(l[m_sourceIndex]);
}

// The arguments go unused; the levels are read from the owner's matrix, which must hold the new
// values before this call.
SndLibResult SndLibRealChannel::SetSpeakerLevels(int32_t, const float*, int32_t) {
    return ApplySpeakerLevels(m_owner ? m_owner->m_volume : 1.0f);
}

SndLibResult SndLibRealChannel::ApplySpeakerLevels(float volume) {
    if (!m_owner || !m_owner->m_levels || !m_system)
        return kSndLibOk;
    const int32_t inputs = m_system->m_maxInputChannels;
    if (m_sourceIndex >= inputs)
        return kSndLibOk;
    // Rows are speakers, m_maxInputChannels wide: with 16 inputs, source 1 at speaker 5 is entry
    // 81. The sign is dropped so that inverted levels add to the loudness instead of cancelling.
    auto level = [&](int k) { return std::fabs(m_owner->m_levels[k * inputs + m_sourceIndex]); };
    const int speakers = std::min<int>(m_system->m_outputChannels, kSndLibSpeakers);
    float a = 0.0f;
    for (int k = 0; k < speakers; ++k)
        a += level(k);
    a = std::min(a, 1.0f);
    float pan = 0.0f;
    // Speakers the output lacks are left out. Levels of 0.5 at speaker 0 and 0.25 at speaker 1
    // give a sum of 0.75 and a pan of -0.25.
    for (int k : {1, 5, 7})
        if (k < speakers)
            pan += level(k);
    for (int k : {0, 4, 6})
        if (k < speakers)
            pan -= level(k);
    if (SndLibResult r = SetVolume(a * volume))
        return r;
    return SetPan(std::clamp(pan, -1.0f, 1.0f), 1.0f);
}

// Converts to samples at the voice's frequency, so 500 ms at 44100 is sample 22050, and caps the
// result at the sound's length. Without a sound the call succeeds and changes nothing.
SndLibResult SndLibRealChannel::SetPosition(uint32_t position, uint32_t unit) {
    if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
        return kSndLibErrFormat;
    if (!m_sound)
        return kSndLibOk;
    uint64_t samples = position;
    if (unit == kSndLibTimeMs) {
        samples = uint64_t(double(position) * double(Frequency()) * 0.001);
    } else if (unit == kSndLibTimePcmBytes) {
        uint32_t s = 0;
        if (SndLibResult r = SndLibBytesToSamples(position, &s, m_sound->m_channels, m_sound->m_format))
            return r;
        samples = s;
    }
    m_position = uint32_t(std::min<uint64_t>(samples, m_sound->m_length));
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position)
        return kSndLibErrInvalidParam;
    *position = 0;
    unit &= ~uint32_t(kSndLibTimeIgnoredBit);
    const bool sentenceUnit = unit == kSndLibTimeSentenceMs || unit == kSndLibTimeSentencePcm ||
                              unit == kSndLibTimeSentencePcmBytes || unit == kSndLibTimeSentence ||
                              unit == kSndLibTimeSentenceSubsound;
    if (!sentenceUnit && unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
        return kSndLibErrFormat;
    if (!m_sound || (sentenceUnit && !m_sound->m_sentence))
        return kSndLibErrInvalidParam;
    uint32_t p = m_position;
    int32_t entry = 0;
    if (sentenceUnit) {
        // m_position runs through the whole sentence as one stretch. With entries of 1000 and 500
        // samples, position 1200 is entry 1 at offset 200. A missing subsound counts as length 0
        // and is passed over.
        while (entry < m_sound->m_sentenceCount) {
            const SndLibSound* sub = m_sound->m_subsounds[m_sound->m_sentence[entry].index];
            const uint32_t length = sub ? sub->m_length : 0;
            if (p < length)
                break;
            p -= length;
            ++entry;
        }
        if (unit == kSndLibTimeSentence || unit == kSndLibTimeSentenceSubsound) {
            *position = uint32_t(entry);
            return kSndLibOk;
        }
        unit = unit == kSndLibTimeSentenceMs ? kSndLibTimeMs
               : unit == kSndLibTimeSentencePcm ? kSndLibTimePcm
                                                : kSndLibTimePcmBytes;
    }
    if (unit == kSndLibTimeMs) {
        // A negative frequency means backward play, so its size alone is used; 0 reports 0 ms
        // instead of dividing by it.
        const float f = Frequency();
        *position = f != 0.0f ? uint32_t(double(p) / std::fabs(double(f)) * 1000.0) : 0;
    } else if (unit == kSndLibTimePcm) {
        *position = p;
    } else {
        return SndLibSamplesToBytes(p, position, m_sound->m_channels, m_sound->m_format);
    }
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::SetLoopPoints(uint32_t start, uint32_t length) {
    // Summed in 64 bits, since start + length could wrap in 32 and pass the test. A length of 0 is
    // accepted, and the emulated voice plays it as no loop.
    if (!m_sound || start >= m_sound->m_length || uint64_t(start) + length > m_sound->m_length)
        return kSndLibErrInvalidParam;
    m_loopStart = start;
    m_loopLength = length;
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::SetLoopCount(int32_t count) {
    m_loopCount = count;
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::Set3dOcclusion(float, float) {
    // As the channel applies it: a muted or faded channel stays so.
    return SetVolume(m_owner ? m_owner->EffectiveVolume() : 1.0f);
}

SndLibResult SndLibRealChannel::IsPlaying(bool* playing) {
    if (!playing)
        return kSndLibErrInvalidParam;
    *playing = (m_voiceFlags & (kSndLibVoicePlaying | kSndLibVoiceAhead)) != 0;
    return kSndLibOk;
}

SndLibResult SndLibRealChannel::IsVirtual(bool* isVirtual) {
    if (!isVirtual)
        return kSndLibErrInvalidParam;
    *isVirtual = false;
    return kSndLibOk;
}

namespace {

// Both calls succeed and leave the properties alone, so g_reverbOps is never null and needs no
// test before use.
const SndLibReverbChannelOps kReverbStandIn = {
    [](SndLibSystem*, int32_t, int32_t, const SndLibReverbChannelProperties*) { return kSndLibOk; },
    [](SndLibSystem*, int32_t, int32_t, SndLibReverbChannelProperties*) { return kSndLibOk; },
};
const SndLibReverbChannelOps* g_reverbOps = &kReverbStandIn;

// The lowest of the three bits wins: 0x60 gives 2, and none of them gives 0.
int32_t ReverbInstance(uint32_t flags) {
    return (flags & 0x10) ? 1 : (flags & 0x20) ? 2 : (flags & 0x40) ? 3 : 0;
}

}  // namespace

const SndLibReverbChannelOps* SndLibRealChannelSetReverbOps(const SndLibReverbChannelOps* ops) {
    const SndLibReverbChannelOps* previous = g_reverbOps == &kReverbStandIn ? nullptr : g_reverbOps;
    g_reverbOps = ops ? ops : &kReverbStandIn;
    return previous;
}

SndLibResult SndLibRealChannel::SetReverbProperties(const SndLibReverbChannelProperties* properties) {
    if (!properties)
        return kSndLibErrInvalidParam;
    if (!m_owner)
        return kSndLibOk;
    return g_reverbOps->set(m_system, ReverbInstance(properties->flags), m_owner->m_index, properties);
}

// The flags are read from the caller's structure to choose the instance, so they must be filled in
// before the call.
SndLibResult SndLibRealChannel::GetReverbProperties(SndLibReverbChannelProperties* properties) {
    if (!properties)
        return kSndLibErrInvalidParam;
    if (!m_owner)
        return kSndLibOk;
    return g_reverbOps->get(m_system, ReverbInstance(properties->flags), m_owner->m_index, properties);
}

SndLibResult SndLibRealChannel::GetSpectrum(float*, int32_t, int32_t, int32_t) {
    return kSndLibErrNeedsSoftware;
}

SndLibResult SndLibRealChannel::GetWaveData(float*, int32_t, int32_t) {
    return kSndLibErrNeedsSoftware;
}

SndLibResult SndLibRealChannel::GetDspHead(SndLibDsp** unit) {
    if (unit)
        *unit = nullptr;
    return kSndLibErrNeedsSoftware;
}

SndLibResult SndLibRealChannel::SetMode(uint32_t mode) {
    m_mode = SndLibApplyModeRules(m_mode, mode);
    if (!(m_mode & kSndLibModeHardware)) {
        // Tests the requested mode, not the merged one. 2D and 3D exclude each other, and 2D wins
        // when both are asked for.
        if (mode & kSndLibMode2d) {
            m_mode = (m_mode & ~uint32_t(kSndLibModeThreeD)) | kSndLibMode2d;
            if (m_owner)
                m_owner->Reset3dFactors();
        } else if (mode & kSndLibModeThreeD) {
            m_mode = (m_mode & ~uint32_t(kSndLibMode2d)) | kSndLibModeThreeD;
        }
    }
    return kSndLibOk;
}

namespace {
SndLibStreamFinishedFn g_streamFinished = nullptr;
}  // namespace

SndLibStreamFinishedFn SndLibRealChannelSetStreamFinished(SndLibStreamFinishedFn fn) {
    const SndLibStreamFinishedFn previous = g_streamFinished;
    g_streamFinished = fn;
    return previous;
}

SndLibResult SndLibEmulatedChannel::PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output,
                                             SndLibDsp* parentUnit) {
    if (SndLibResult r = SndLibRealChannel::PoolInit(index, system, output, parentUnit))
        return r;
    if (!system || (system->m_initFlags & kSndLibInitNoSoftwareMixer))
        return kSndLibOk;
    if (!system->m_pluginFactory)
        return kSndLibErrUninitialised;
    SndLibDspDescription d = {};
    SndLibStrCopy(d.name, "EmulatedChannel DSPHead Unit");
    d.version = kSndLibDspVersion;
    d.category = kSndLibDspEffect;
    d.reserved0 = 5;
    // Pointing at the member makes CreateDsp set it up in place, so the unit shares the voice's
    // lifetime and must not be freed by itself.
    SndLibDsp* unit = &m_headObject;
    if (SndLibResult r = system->m_pluginFactory->CreateDsp(&d, &unit))
        return r;
    unit->m_system = system;
    m_head = unit;
    m_minFrequency = -m_maxFrequency;  // backward play keeps time too
    return kSndLibOk;
}

SndLibResult SndLibEmulatedChannel::SetupSound(SndLibSound* sound) {
    if (SndLibResult r = SndLibRealChannel::SetupSound(sound))
        return r;
    if (!m_head)
        return kSndLibOk;
    // Done before joining, as the owner's group may differ from the one used last time. Without a
    // group input the voice still succeeds, outside the network.
    if (SndLibResult r = m_head->DisconnectFrom(nullptr))
        return r;
    SndLibChannelGroup* group = m_owner ? m_owner->m_group : nullptr;
    if (!group || !group->m_input)
        return kSndLibOk;
    return group->m_input->AddInput(m_head, nullptr);
}

// Leaves the old group before joining the new one; an error in leaving stops the move. A null
// target, or one without an input, leaves the head unconnected.
SndLibResult SndLibEmulatedChannel::MoveGroup(SndLibChannelGroup* from, SndLibChannelGroup* to) {
    if (from == to || !m_head)
        return kSndLibOk;
    if (from && from->m_input)
        if (SndLibResult r = from->m_input->DisconnectFrom(m_head))
            return r;
    if (!to || !to->m_input)
        return kSndLibOk;
    return to->m_input->AddInput(m_head, nullptr);
}

SndLibResult SndLibEmulatedChannel::Close() {
    if (SndLibResult r = SndLibRealChannel::Close())
        return r;
    if (m_head) {
        // The unit lives inside the voice: only its network ties go.
        m_head->Release(false);
        m_head = nullptr;
    }
    return kSndLibOk;
}

// The stream report comes before StopSecond marks the voice stopped, so a second Stop does not
// report the same stream again.
SndLibResult SndLibEmulatedChannel::Stop(bool, bool) {
    // A voice stopped before may hold a sound released since: only a voice
    // still playing asks its sound.
    if (!(m_voiceFlags & kSndLibVoiceStopped) && m_sound && m_sound->IsStream() && g_streamFinished)
        g_streamFinished(m_sound);
    if (m_head) {
        m_head->m_flags &= ~uint32_t(kSndLibDspActive);
        m_head->DisconnectAll(false, true);
        m_head->m_flags = (m_head->m_flags & ~uint32_t(kSndLibDspComputed)) | kSndLibDspFinished;
        if (m_head->m_finishedRequest)
            *m_head->m_finishedRequest = 0;
    }
    return StopSecond(true);
}

SndLibResult SndLibEmulatedChannel::GetDspHead(SndLibDsp** unit) {
    if (!unit)
        return kSndLibErrInvalidParam;
    *unit = m_head;
    return kSndLibOk;
}

SndLibResult SndLibEmulatedChannel::IsVirtual(bool* isVirtual) {
    if (!isVirtual)
        return kSndLibErrInvalidParam;
    *isVirtual = true;
    return kSndLibOk;
}

SndLibResult SndLibEmulatedChannel::Update(uint32_t elapsedMs) {
    SndLibRealChannel::Update(elapsedMs);
    // The owner's virtual flag is not asked: this voice is what makes it
    // virtual, and it has to keep time then.
    if ((m_voiceFlags & kSndLibVoicePaused) || !(m_voiceFlags & kSndLibVoicePlaying) || (m_mode & kSndLibModeKeptBit))
        return kSndLibOk;
    // A channel whose start lies ahead of the sample clock stands still until the clock gets
    // there.
    if (m_owner && m_system && m_system->m_sampleClock < m_owner->m_dspStart)
        return kSndLibOk;
    const float frequency = m_owner ? m_owner->m_frequency : 0.0f;
    const float doppler = m_owner ? m_owner->m_3d.dopplerPitch : 1.0f;
    const float rate = doppler * frequency;
    // A rate that is not finite has no integer value, so it counts as 0. At 44100 with a doppler
    // factor of 1, 20 ms moves 44100 * 20 / 1000 = 882 samples.
    const int64_t perSecond = std::isfinite(rate) ? int64_t(std::clamp(std::trunc(rate), -4.0e12f, 4.0e12f)) : 0;
    int64_t step = perSecond * int64_t(elapsedMs) / 1000;
    // Set while a bidirectional loop runs against the direction of the frequency.
    if (m_second)
        step = -step;
    int64_t position = int64_t(m_position) + step;
    if (position <= 0)
        position = 0;
    auto store = [&] { m_position = uint32_t(std::clamp<int64_t>(position, 0, UINT32_MAX)); };
    if (!m_sound) {
        store();
        return kSndLibOk;
    }
    const int64_t length = m_sound->m_length;
    const int64_t start = m_loopStart;
    const int64_t span = m_loopLength;
    // A loop of no length would wrap for ever: it plays as no loop.
    const bool looping =
        span > 0 && ((m_mode & kSndLibModeLoopNormal) || ((m_mode & kSndLibModeLoopBidi) && m_loopCount != 0));
    // A bidirectional loop with a count of 0 comes here and plays on to the end of the sound; a
    // normal one with 0 goes on below and stops at the loop's edge.
    if (!looping) {
        if (position >= length) {
            position = length;
            m_voiceFlags &= uint8_t(~kSndLibVoicePlaying);
        }
        store();
        return kSndLibOk;
    }
    const bool positive = frequency > 0.0f;
    for (;;) {
        // A bidirectional loop running backward leaves at its start.
        const bool forward = (m_mode & kSndLibModeLoopBidi) ? positive != (m_second != 0) : positive;
        const bool outside = forward ? position >= start + span : position <= start;
        if (!outside)
            break;
        if (m_loopCount == 0) {
            position = (m_second || !positive) ? start : start + span;
            m_voiceFlags &= uint8_t(~kSndLibVoicePlaying);
            break;
        }
        if (m_mode & kSndLibModeLoopNormal) {
            // Every wrap at once; a finite count spends what it has.
            const int64_t beyond = forward ? position - (start + span) : start - position;
            // With start 1000, span 500 and position 2700, 1200 samples lie beyond 1500, so 1200 /
            // 500 + 1 = 3 wraps lead to 1200. A count of 2 gives 1700 and leaves 0, and the next
            // pass stops the voice at 1500.
            int64_t wraps = beyond / span + 1;
            if (m_loopCount > 0 && wraps > m_loopCount)
                wraps = m_loopCount;
            position += forward ? -wraps * span : wraps * span;
            if (m_loopCount > 0)
                m_loopCount -= int32_t(wraps);
            continue;
        }
        // Turns round and takes the step back: from 1450 with a step of 100, 1550 passes an edge
        // at 1500, so the position returns to 1450 and the next update moves it to 1350.
        m_second ^= 1u;
        position -= step;
        if (m_loopCount > 0)
            --m_loopCount;
    }
    store();
    return kSndLibOk;
}

// The size and the in-place constructor let a pool build these voices in memory it provides.
const SndLibChannelKind kSndLibEmulatedChannelKind = {
    sizeof(SndLibEmulatedChannel),
    [](void* memory) -> SndLibPoolChannel* { return new (memory) SndLibEmulatedChannel(); }};
