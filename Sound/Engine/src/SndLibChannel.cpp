/*
 * Runs one play of a sound above the mixing voices: settings are clamped and kept on the channel,
 * then passed to the real channels in m_real. Play binds a sound to voices already attached,
 * starts them paused and releases the pause last; StopEx undoes this and empties m_real, after
 * which methods that need a voice answer kSndLibErrInvalidHandle. Volume, pitch, pause and mute
 * are combined with the channel group's values on their way to the voices. UpdatePriority ranks
 * the channel by priority and audibility, and may have SetVirtual and MoveTo carry a running play
 * to an emulated voice. Sync point callbacks are driven by the span between two positions.
 */
#include "Sound/Engine/src/SndLibChannel.h"

#include <algorithm>
#include <cmath>

#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

// Operations on every real channel: the first failure is the answer.
template <class F>
SndLibResult EachVoice(SndLibChannel* c, F f) {
    SndLibResult first = kSndLibOk;
    for (int32_t i = 0; i < c->m_realCount; ++i)
        if (c->m_real[i]) {
            // The slot index is passed along with the voice, because SetPan chooses a side by it.
            const SndLibResult r = f(c->m_real[i], i);
            // The loop goes on after a failure, so one bad voice does not leave the later ones
            // with old settings.
            if (r && !first)
                first = r;
        }
    return first;
}

// What moves with a play from one real channel to another.
struct SavedState {
    uint32_t mode = 0;
    uint32_t position = 0;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    int32_t loopCount = -1;
    // Null means there was nothing to play, and MoveTo then skips its call to Play.
    SndLibSound* sound = nullptr;
    SndLibDsp* dsp = nullptr;
    // The effect unit AddedDsp found on the old voice; MoveTo inserts it again on the new one.
    SndLibDsp* added = nullptr;
    bool paused = false;
};

// Reads voice 0 alone, because Play gives the voices of a channel the same mode, loop and length.
// It has to run before MoveTo clears the slots.
SavedState SaveState(const SndLibChannel* c) {
    SavedState s;
    const SndLibRealChannel* v = c->m_real[0];
    if (!v)
        return s;
    s.mode = v->m_mode;
    s.position = v->m_position;
    s.loopStart = v->m_loopStart;
    s.loopLength = v->m_loopLength;
    s.loopCount = v->m_loopCount;
    s.sound = v->m_sound;
    s.dsp = v->m_dsp;
    // Taken from the channel's own flag, not from the voice, which may be paused only because a
    // group above it is.
    s.paused = (c->m_flags & kSndLibChannelPaused) != 0;
    s.added = c->AddedDsp();
    return s;
}

}  // namespace

void SndLibChannel::Construct(SndLibSystem* system, int32_t index, int32_t systemIndex) {
    m_system = system;
    m_index = index;
    // The owner pointers lead from a list node back to its channel; UpdatePriority relies on this
    // when it walks the priority list.
    m_node.owner = this;
    m_priorityNode.owner = this;
    m_groupNode.owner = this;
    // The system index sits at the top, with the channel index and a reuse count below it, masked
    // to the low 28 bits. The count starts at 1, so channel 0 of system 0 gets handle 1 and not 0.
    m_handle = (uint32_t(systemIndex) << kSndLibHandleSystemShift) |
               (((uint32_t(index) << kSndLibHandleIndexShift) + 1) & 0x0FFFFFFFu);
    m_handleGiven = m_handle;
}

// Advances both handles together, so they agree again. After a StopEx with renew they differ, and
// IsPlaying answers kSndLibErrChannelStolen until this runs.
SndLibChannelHandle SndLibChannel::RenewHandle() {
    m_handle = SndLibHandleNextReuse(m_handle);
    m_handleGiven = m_handle;
    return m_handle;
}

// Voice 0 speaks for the whole play. When Play spread a sound's samples over several voices, this
// is the sample held by voice 0, not the sound that was passed to Play.
SndLibSound* SndLibChannel::CurrentSound() const {
    if (!m_real[0])
        return nullptr;
    return m_real[0]->m_sound;
}

bool SndLibChannel::Is3d() const {
    const SndLibSound* s = CurrentSound();
    // The voice's mode comes first because SetMode changes it there and leaves the sound's own
    // mode alone.
    const uint32_t mode = m_real[0] ? m_real[0]->m_mode : (s ? s->m_mode : 0);
    return (mode & kSndLibModeThreeD) != 0;
}

// These are multipliers in GetAudibility, so 1 means no effect.
void SndLibChannel::Reset3dFactors() {
    m_3d.distanceVolume = m_3d.coneVolume = m_3d.dopplerPitch = 1.0f;
    m_directFactor = 1.0f;
    m_reverbDirect = 1.0f;
}

float SndLibChannel::EffectiveVolume() const {
    // The silent flag covers both the channel's own mute and a mute from a group above; SetMute
    // works it out.
    if (m_flags & kSndLibChannelSilent)
        return 0.0f;
    const float group = m_group ? m_group->m_effectiveVolume : 1.0f;
    // For example, volume 0.5 in a group at 0.8 with a finished fade of 1 gives 0.4.
    return m_volume * group * m_fade;
}

void SndLibChannel::ApplyVolume() {
    const float v = EffectiveVolume();
    // With several voices and a stored level table, the volume has to be worked into the speaker
    // levels; otherwise one plain volume per voice is enough.
    const bool levelAware = m_realCount > 1 && m_levels;
    EachVoice(this, [&](SndLibRealChannel* r, int32_t) { return levelAware ? r->ApplySpeakerLevels(v) : r->SetVolume(v); });
}

// The caller must have filled m_real and m_realCount first. With reset the channel takes the
// sound's defaults; without it, as MoveTo calls it, the channel's volume, frequency, pan, 3D state
// and group are kept.
SndLibResult SndLibChannel::Play(SndLibSound* s, bool paused, bool reset, bool startMuted) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    // A sound made of subsounds can be played only as a sentence that has a length.
    if (s->m_subsoundCount > 0 && (!s->m_length || !s->m_sentence))
        return kSndLibErrSubsounds;
    if (reset) {
        m_flags &= ~(kSndLibChannelPaused | kSndLibChannelMuted | kSndLibChannelSilent | kSndLibChannelQuiet |
                     kSndLibChannel3dChanged);
        std::fill(std::begin(m_inputMix), std::end(m_inputMix), 1.0f);
        m_endDelay = 0;
        m_dspStart = m_system ? m_system->m_sampleClock : 0;
        m_dspEnd = 0;
        m_3d = SndLibChannel3d{};
        m_3d.mode = s->m_mode;
        m_3d.minDistance = s->m_minDistance;
        m_3d.maxDistance = s->m_maxDistance;
        m_3d.coneInside = s->m_coneInside;
        m_3d.coneOutside = s->m_coneOutside;
        m_3d.coneOutsideVolume = s->m_coneOutsideVolume;
        m_3d.rolloff = s->m_rolloff;
        m_3d.rolloffCount = s->m_rolloffCount;
        m_3dLevel = 1.0f;
        Reset3dFactors();
        m_directOcclusion = m_reverbOcclusion = m_directTarget = m_reverbTarget = 0.0f;
        // A null group means the master group. Nothing is applied to the voices yet, since they
        // have no sound at this point.
        SetChannelGroup(nullptr, false);
    }
    for (int32_t i = 0; i < m_realCount; ++i) {
        SndLibRealChannel* v = m_real[i];
        // With two voices and two samples, voice 0 plays sample 0 and voice 1 plays sample 1. In
        // other cases the voices share the sound itself. Mode, loop and length come from the
        // parent sound either way.
        SndLibSound* voiceSound = (m_realCount > 1 && s->m_sampleCount > 1 && s->m_samples[i]) ? s->m_samples[i] : s;
        v->m_sound = voiceSound;
        v->m_dsp = nullptr;
        v->m_sourceIndex = i;
        v->m_mode = s->m_mode;
        v->m_loopStart = s->m_loopStart;
        v->m_loopLength = s->m_loopLength;
        v->m_loopCount = s->m_loopCount;
        v->m_length = s->m_length;
        v->m_owner = this;
        v->m_setupFlags |= 0x20;
        if (SndLibResult r = v->SetupSound(voiceSound))
            return r;
    }
    // While the setting-up flag is on, UpdatePriority returns at once, so the setters below cannot
    // rank the channel or move it to another voice half way through. The pause keeps the voices
    // held until their settings are in place.
    m_flags |= kSndLibChannelSettingUp | kSndLibChannelPaused;
    EachVoice(this, [](SndLibRealChannel* v, int32_t) { return v->SetPaused(true); });
    if (reset) {
        m_fade = m_fadeTarget = startMuted ? 0.0f : 1.0f;
        m_priority = s->m_defaultPriority;
        float frequency = s->m_defaultFrequency;
        float volume = s->m_defaultVolume;
        float pan = s->m_defaultPan;
        // The random factor runs from -1 to just under 1, so 44100 with a variation of 1000 gives
        // 43100 up to just under 45100.
        if (s->m_frequencyVariation > 0.0f)
            frequency += (float(std::rand() % 32768) / 16384.0f - 1.0f) * s->m_frequencyVariation;
        if (s->m_volumeVariation > 0.0f)
            volume += (float(std::rand() % 32768) / 16384.0f - 1.0f) * s->m_volumeVariation;
        // Here the factor runs from -2 to just under 2, so pan 0 with a variation of 0.25 ends
        // between -0.5 and 0.5. SetPan clamps what goes past the ends.
        if (s->m_panVariation > 0.0f)
            pan += (float(std::rand() % 32768) / 8192.0f - 2.0f) * s->m_panVariation;
        SetFrequency(frequency);
        SetVolume(volume, false);
        // Channels present in the mask are packed into consecutive levels. With three channels and
        // bits 0 and 2 set, levels 0 and 1 become 1 and the rest stay 0.
        if (s->m_channelMask & 0xFFFFF) {
            float levels[8] = {};
            int next = 0;
            for (int32_t i = 0; i < s->m_channels && i < 20 && next < 8; ++i)
                if (s->m_channelMask & (1u << i))
                    levels[next++] = 1.0f;
            SetSpeakerMix(levels, true);
        } else {
            SetPan(pan, true);
        }
        SetPosition(0, kSndLibTimePcm);
    }
    EachVoice(this, [](SndLibRealChannel* v, int32_t) {
        const SndLibResult r = v->Start();
        // The stopped bit must go, because StopEx and IsPlaying take a channel whose voice 0
        // carries it as already finished.
        v->m_voiceFlags = uint8_t((v->m_voiceFlags & ~(kSndLibVoiceStopped | 0x10)) | kSndLibVoicePlaying);
        return r;
    });
    m_flags &= ~kSndLibChannelEndDelay;
    // Balanced by the decrement in StopEx. MoveTo replays the sound without StopEx, so it takes
    // one off itself.
    s->m_playingChannels.fetch_add(1, std::memory_order_acq_rel);
    if (s->m_soundGroup && m_system)
        m_system->m_soundGroups.InsertAfter(&s->m_soundGroup->m_node);
    if (reset) {
        // A 3D play starts at the first listener's position until the caller places it.
        if (Is3d() && m_system) {
            const SndLibVector& p = m_system->m_listeners[0].position;
            const float position[3] = {p.x, p.y, p.z};
            const float zero[3] = {};
            Set3dAttributes(position, zero);
        }
        // The silent flag was cleared above, so SetMute is run with the channel's own mute state
        // to pick up the mute of the master group.
        if (m_system && m_system->m_masterChannelGroup && m_system->m_masterChannelGroup->m_mute)
            SetMute((m_flags & kSndLibChannelMuted) != 0);
    }
    m_nextSync = s->m_syncHead;
    m_syncLast = 0;
    SeekSyncPoint();
    // A play left paused keeps its setting-up flag, and is first ranked when SetPaused(false) is
    // called later.
    if (!paused)
        return SetPaused(false);
    return kSndLibOk;
}

SndLibResult SndLibChannel::StopEx(bool toFreeList, bool callback, bool renew, bool fromUpdate) {
    // A second stop does nothing, so the sound's playing count is not lowered twice.
    if (!m_real[0] || (m_real[0]->m_voiceFlags & kSndLibVoiceStopped))
        return kSndLibOk;
    // With an end delay pending, a stop that comes from the update is only noted in the flags; the
    // channel stays as it is.
    if (fromUpdate && m_endDelay) {
        m_flags |= kSndLibChannelEndDelay;
        return kSndLibOk;
    }
    // Reports the sync points passed since the last walk. This has to come before the voices stop
    // and let go of the sound, as both position and sound are needed.
    uint32_t position = 0;
    if (m_real[0]->GetPosition(&position, kSndLibTimePcm) == kSndLibOk)
        WalkSyncPoints(position);
    // The voices are marked stopped first, so the remaining steps work on a channel that already
    // counts as ended.
    for (int32_t i = 0; i < m_realCount; ++i)
        if (m_real[i])
            m_real[i]->m_voiceFlags = uint8_t((m_real[i]->m_voiceFlags &
                                               ~(kSndLibVoicePlaying | kSndLibVoicePaused | kSndLibVoiceAhead)) |
                                              kSndLibVoiceStopped);
    // An idle channel goes back to the master group, so it keeps no link to a group of the
    // caller's. The node leaves one list before it enters the other.
    if (m_system && m_system->m_masterChannelGroup && m_group != m_system->m_masterChannelGroup) {
        m_groupNode.Remove();
        m_system->m_masterChannelGroup->AddChannel(&m_groupNode);
        m_group = m_system->m_masterChannelGroup;
    }
    // Read now, because the loop that releases the voices clears their sound pointers.
    SndLibSound* sound = CurrentSound();
    for (int32_t i = 0; i < m_realCount; ++i)
        if (m_real[i])
            m_real[i]->Stop();
    if (sound)
        sound->m_playingChannels.fetch_sub(1, std::memory_order_acq_rel);
    if (toFreeList && m_system)
        m_system->m_freeChannels.InsertBefore(&m_node);
    m_priorityNode.Remove();
    m_endDelay = 0;
    m_dspStart = 0;
    // No key from UpdatePriority equals -1 for a priority of 0 or more and an audibility up to 1,
    // so the next ranking sorts the channel afresh.
    m_sortKey = -1;
    m_flags &= ~uint32_t(kSndLibChannelVirtual | kSndLibChannelDspAdded | 0x80 | kSndLibChannelSettingUp);
    // Called before the handle is renewed and the callbacks are cleared, so the user gets the
    // handle that was given out for this play.
    if (callback && m_callbacks[0])
        m_callbacks[0](m_handleGiven, 0, m_callbackUser[0], 0, 0);
    for (int32_t i = 0; i < m_realCount; ++i) {
        if (!m_real[i])
            continue;
        m_real[i]->m_sound = nullptr;
        m_real[i]->m_dsp = nullptr;
        m_real[i]->m_owner = nullptr;
        m_real[i] = nullptr;
    }
    m_realCount = 0;
    // The next play must not inherit the callbacks of this one. Without renew they stay in place.
    if (renew) {
        std::fill(std::begin(m_callbacks), std::end(m_callbacks), nullptr);
        std::fill(std::begin(m_callbackUser), std::end(m_callbackUser), nullptr);
    }
    m_nextSync = nullptr;
    // Only m_handle moves on. m_handleGiven keeps the old value, and the difference is how
    // IsPlaying recognises a stolen channel.
    if (renew)
        m_handle = SndLibHandleNextReuse(m_handleGiven);
    // The level table is on loan from the system's pool. The pointer must become null so that
    // SetSpeakerLevels fetches a new one for a later play.
    if (m_levels && m_system) {
        m_system->m_speakerLevels.GiveBack(m_levels);
        m_levels = nullptr;
    }
    return kSndLibOk;
}

// More than a query: it may set the end-delay flag or move a finished channel within the priority
// list.
SndLibResult SndLibChannel::IsPlaying(bool* playing) {
    if (!playing)
        return kSndLibErrInvalidParam;
    *playing = false;
    if (m_handle != m_handleGiven)
        return kSndLibErrChannelStolen;
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    if (m_real[0]->m_voiceFlags & kSndLibVoiceStopped)
        return kSndLibOk;
    // One voice still running is enough for the whole channel to count as playing.
    for (int32_t i = 0; i < m_realCount; ++i) {
        bool p = false;
        if (m_real[i] && m_real[i]->IsPlaying(&p) == kSndLibOk && p) {
            *playing = true;
            return kSndLibOk;
        }
    }
    // The voices are done, but a pending end delay still counts as playing.
    if (m_endDelay) {
        m_flags |= kSndLibChannelEndDelay;
        *playing = true;
        return kSndLibOk;
    }
    m_sortKey = -1;
    // A node linked to itself is in no list. A finished channel that is listed goes to the tail,
    // behind the more important ones.
    if (m_system && m_priorityNode.next != &m_priorityNode)
        m_system->m_priorityChannels.InsertBefore(&m_priorityNode);
    return kSndLibOk;
}

SndLibResult SndLibChannel::IsVirtual(bool* isVirtual) const {
    if (!isVirtual)
        return kSndLibErrInvalidParam;
    *isVirtual = false;
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    return m_real[0]->IsVirtual(isVirtual);
}

SndLibResult SndLibChannel::GetPosition(uint32_t* position, uint32_t unit) const {
    if (!position)
        return kSndLibErrInvalidParam;
    *position = 0;
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    return m_real[0]->GetPosition(position, unit);
}

// Sentence units are first turned into a PCM position, then each voice is told its sentence entry,
// then the voices are moved and the sync state is rebuilt from where they are.
SndLibResult SndLibChannel::SetPosition(uint32_t position, uint32_t unit) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    SndLibSound* s = CurrentSound();
    uint32_t samples = position;
    const bool sentenceUnit = unit == kSndLibTimeSentenceMs || unit == kSndLibTimeSentencePcm ||
                              unit == kSndLibTimeSentencePcmBytes || unit == kSndLibTimeSentenceSubsound;
    if (sentenceUnit) {
        if (!s || !s->m_sentence || !s->m_subsounds)
            return kSndLibErrInvalidParam;
        // An entry whose subsound is null counts as zero samples long.
        auto entryLength = [s](int32_t e) {
            const SndLibSound* sub = s->m_subsounds[s->m_sentence[e].index];
            return sub ? sub->m_length : 0u;
        };
        uint64_t start = 0;
        // Goes to the start of an entry: with entries of 1000, 500 and 800 samples, position 2
        // becomes sample 1500.
        if (unit == kSndLibTimeSentenceSubsound) {
            if (position >= uint32_t(s->m_sentenceCount))
                return kSndLibErrInvalidParam;
            for (uint32_t e = 0; e < position; ++e)
                start += entryLength(int32_t(e));
            samples = uint32_t(start);
        } else {
            // The other sentence units count from the start of the entry now playing. With entries
            // of 1000 and 500 samples and the voice at 1200, entry 1 is current and an offset of
            // 100 becomes sample 1100.
            int32_t e = 0;
            const uint32_t now = m_real[0]->m_position;
            while (e < s->m_sentenceCount && start + entryLength(e) <= now)
                start += entryLength(e++);
            if (e >= s->m_sentenceCount)
                return kSndLibErrInvalidParam;
            // Cannot be null here, because the loop above steps past entries of zero length.
            const SndLibSound* sub = s->m_subsounds[s->m_sentence[e].index];
            uint64_t p = position;
            // For example, 500 ms at 44100 Hz is 22050 samples.
            if (unit == kSndLibTimeSentenceMs)
                p = uint64_t(double(position) * double(sub->m_defaultFrequency) * 0.001);
            else if (unit == kSndLibTimeSentencePcmBytes) {
                uint32_t converted = 0;
                if (SndLibResult r = SndLibBytesToSamples(position, &converted, sub->m_channels, sub->m_format))
                    return r;
                p = converted;
            }
            // The target must stay inside the current entry; an offset equal to its length is
            // refused.
            if (p >= entryLength(e))
                return kSndLibErrInvalidParam;
            samples = uint32_t(start + p);
        }
        unit = kSndLibTimePcm;
    } else if (s && unit == kSndLibTimePcm && position >= s->m_length && s->m_length) {
        // The end itself is out of range: a sound of 1000 samples takes 0 to 999. A length of 0
        // switches the test off.
        return kSndLibErrInvalidParam;
    }
    if (s && s->m_sentence) {
        uint64_t at = 0;
        int32_t e = 0;
        // For a PCM target this finds the entry that holds it: sample 1100 with entries of 1000
        // and 500 gives entry 1. Entries of zero length are passed over.
        while (e < s->m_sentenceCount) {
            const SndLibSound* sub = s->m_subsounds ? s->m_subsounds[s->m_sentence[e].index] : nullptr;
            const uint32_t length = sub ? sub->m_length : 0;
            if (samples < at + length)
                break;
            at += length;
            ++e;
        }
        EachVoice(this, [e](SndLibRealChannel* v, int32_t) {
            v->m_sentenceIndex = e;
            return kSndLibOk;
        });
    }
    SndLibResult result = EachVoice(this, [&](SndLibRealChannel* v, int32_t) {
        const SndLibResult r = v->SetPosition(samples, unit);
        // A voice that refuses the position as invalid does not fail the call; other errors are
        // reported.
        return r == kSndLibErrInvalidParam ? kSndLibOk : r;
    });
    // Also resets m_syncLast, so points that were jumped over are not reported as played.
    SeekSyncPoint();
    return result;
}

SndLibResult SndLibChannel::SetPaused(bool paused) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    if (paused) {
        m_flags |= kSndLibChannelPaused;
    } else {
        m_flags &= ~kSndLibChannelPaused;
        // First release after Play. Both flags must be cleared before UpdatePriority: it does
        // nothing while setting up is on, and if it moves the play, MoveTo saves the paused flag
        // and applies it to the new voice.
        if (m_flags & kSndLibChannelSettingUp) {
            m_flags &= ~kSndLibChannelSettingUp;
            UpdatePriority();
            if (Is3d())
                Update(0);
        }
    }
    // The flag holds the channel's own wish, while the voices also obey the groups above.
    // Releasing a channel inside a paused group leaves its voices paused.
    const bool voicePaused = paused || (m_group && m_group->PausedAbove());
    return EachVoice(this, [voicePaused](SndLibRealChannel* v, int32_t) { return v->SetPaused(voicePaused); });
}

SndLibResult SndLibChannel::GetPaused(bool* paused) const {
    if (!paused)
        return kSndLibErrInvalidParam;
    *paused = (m_flags & kSndLibChannelPaused) != 0;
    return m_real[0] ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::SetVolume(float volume, bool force) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    volume = std::clamp(volume, 0.0f, 1.0f);
    const bool changed = volume != m_volume;
    m_volume = volume;
    // Sent even when the value is unchanged, because SetChannelGroup calls this to bring in the
    // volume of the new group.
    ApplyVolume();
    if (changed || force)
        return UpdatePriority();
    return kSndLibOk;
}

SndLibResult SndLibChannel::SetFrequency(float frequency) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    frequency = std::clamp(frequency, m_real[0]->m_minFrequency, m_real[0]->m_maxFrequency);
    const bool signChanged = (frequency < 0.0f) != (m_frequency < 0.0f);
    // Kept without the group's pitch, so a later group change can multiply it afresh. At 44100
    // with a group pitch of 2 the voices get 88200.
    m_frequency = frequency;
    const float pitch = m_group ? m_group->m_effectivePitch : 1.0f;
    const SndLibResult r =
        EachVoice(this, [&](SndLibRealChannel* v, int32_t) { return v->SetFrequency(frequency * pitch); });
    // A change of sign reverses play, so the next sync point lies on the other side of the
    // position.
    if (signChanged && m_nextSync)
        SeekSyncPoint();
    return r;
}

SndLibResult SndLibChannel::SetPan(float pan, bool apply) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    m_pan = std::clamp(pan, -1.0f, 1.0f);
    // Records which setter spoke last: 0 for pan, 1 for the speaker mix, 2 for speaker levels.
    // SetMode, SetChannelGroup and MoveTo read it to know what to send again.
    m_speakerMode = 0;
    // In 3D the pan is only stored; SetMode sends it when a software sound goes back to 2D.
    if (Is3d() || !apply)
        return kSndLibOk;
    const SndLibSound* s = CurrentSound();
    // When a sound is split over a pair of voices, even slots go fully to -1 and odd ones to 1,
    // whatever m_pan says.
    const bool split = m_realCount > 1 && (m_realCount == 2 || (s && s->m_channelMask == 0x20000000));
    return EachVoice(this, [&](SndLibRealChannel* v, int32_t i) {
        return v->SetPan(split ? ((i & 1) ? 1.0f : -1.0f) : m_pan, 1.0f);
    });
}

SndLibResult SndLibChannel::SetSpeakerMix(const float* levels, bool apply) {
    if (!levels)
        return kSndLibErrInvalidParam;
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    for (int i = 0; i < 8; ++i)
        m_mix[i] = std::clamp(levels[i], 0.0f, 5.0f);
    m_speakerMode = 1;
    if (Is3d() || !apply)
        return kSndLibOk;
    return EachVoice(this, [&](SndLibRealChannel* v, int32_t) { return v->SetSpeakerMix(m_mix); });
}

namespace {

// The row a speaker's levels are stored in for the speaker mode, or -1 when
// the mode has no such speaker.
int32_t SpeakerRow(uint32_t mode, int32_t speaker) {
    switch (mode) {
    case 1:
        return speaker == 0 ? 0 : -1;
    case 2:
        return speaker <= 1 ? speaker : -1;
    case 3:
        // Packs four speakers without gaps: 0, 1, 4 and 5 go to rows 0, 1, 2 and 3.
        return speaker <= 1 ? speaker : speaker == 4 ? 2 : speaker == 5 ? 3 : -1;
    case 4:
        // Speaker 3 is missing in this mode, but 4 and 5 keep their own row numbers.
        return (speaker <= 2 || speaker == 4 || speaker == 5) ? speaker : -1;
    case 5:
    case 7:
        return speaker <= 5 ? speaker : -1;
    case 6:
        return speaker <= 7 ? speaker : -1;
    default:
        return speaker;
    }
}

}  // namespace

SndLibResult SndLibChannel::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count, bool apply) {
    if (!levels || count < 0)
        return kSndLibErrInvalidParam;
    if (!m_system)
        return kSndLibErrInvalidHandle;
    if (count > m_system->m_maxInputChannels)
        return kSndLibErrTooManyChannels;
    if (speaker < 0 || speaker >= kSndLibSpeakers)
        return kSndLibErrInvalidParam;
    const int32_t row = SpeakerRow(m_system->m_speakerMode, speaker);
    // The row must exist both in the speaker mode and among the output's channels, or the write
    // below would leave the table.
    if (row < 0 || row >= m_system->m_outputChannels)
        return kSndLibErrInvalidSpeaker;
    // The table is fetched on first use and held until StopEx gives it back.
    if (!m_levels)
        if (SndLibResult r = m_system->m_speakerLevels.Get(&m_levels))
            return r;
    const int32_t inputs = m_system->m_maxInputChannels;
    // One row per speaker, each as long as the system's input maximum: with 16 inputs, row 2 and
    // input 3 land at index 35. Inputs from count onwards keep their old values.
    for (int32_t i = 0; i < count; ++i)
        m_levels[row * inputs + i] = std::clamp(levels[i], 0.0f, 1.0f);
    m_speakerMode = 2;
    if (Is3d() || !apply)
        return kSndLibOk;
    return EachVoice(this, [&](SndLibRealChannel* v, int32_t) {
        return v->SetSpeakerLevels(row, m_levels + row * inputs, count);
    });
}

SndLibResult SndLibChannel::GetSpeakerLevels(int32_t speaker, float* levels, int32_t count) const {
    if (!levels || count <= 0 || !m_system || speaker < 0 || speaker >= kSndLibSpeakers)
        return kSndLibErrInvalidParam;
    // The row holds maximum-input-channels values: never read past it.
    if (count > m_system->m_maxInputChannels)
        return kSndLibErrTooManyChannels;
    const int32_t row = SpeakerRow(m_system->m_speakerMode, speaker);
    const bool stored = m_levels && row >= 0 && row < m_system->m_outputChannels;
    // Unlike the setter, a speaker the mode does not have, or a table never fetched, reads as
    // zeros and not as an error.
    for (int32_t i = 0; i < count; ++i)
        levels[i] = stored ? m_levels[row * m_system->m_maxInputChannels + i] : 0.0f;
    return kSndLibOk;
}

SndLibResult SndLibChannel::SetMute(bool mute) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    m_flags = mute ? m_flags | kSndLibChannelMuted : m_flags & ~kSndLibChannelMuted;
    // Unmuting a channel inside a muted group clears its own flag but leaves it silent.
    if (mute || (m_group && m_group->MutedAbove()))
        m_flags |= kSndLibChannelSilent;
    else
        m_flags &= ~kSndLibChannelSilent;
    ApplyVolume();
    return kSndLibOk;
}

SndLibResult SndLibChannel::SetDelay(int32_t kind, uint32_t value, uint32_t value2) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    switch (kind) {
    case 0:
        // The end delay is only kept here; StopEx and IsPlaying act on it.
        m_endDelay = value;
        return kSndLibOk;
    case 1:
        // The first value is the upper half of the 64-bit clock: 1 and 5 give 4294967301.
        m_dspStart = uint64_t(value) << 32 | value2;
        break;
    case 2:
        m_dspEnd = uint64_t(value) << 32 | value2;
        break;
    default:
        return kSndLibErrInvalidParam;
    }
    return EachVoice(this, [&](SndLibRealChannel* v, int32_t) { return v->SetDspClocks(m_dspStart, m_dspEnd); });
}

SndLibResult SndLibChannel::SetLoopCount(int32_t count) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    return EachVoice(this, [count](SndLibRealChannel* v, int32_t) { return v->SetLoopCount(count); });
}

SndLibResult SndLibChannel::GetLoopCount(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = 0;
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    *count = m_real[0]->m_loopCount;
    return kSndLibOk;
}

SndLibResult SndLibChannel::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    auto unitOk = [](uint32_t u) { return u == kSndLibTimeMs || u == kSndLibTimePcm || u == kSndLibTimePcmBytes; };
    if (!unitOk(startUnit) || !unitOk(endUnit))
        return kSndLibErrFormat;
    const SndLibSound* s = CurrentSound();
    if (!s)
        return kSndLibErrInvalidParam;
    // Milliseconds are counted at the sound's default frequency, not the channel's current one,
    // and capped at the 32-bit maximum. At 48000 Hz, 1000 ms is 48000 samples.
    auto toSamples = [s](uint32_t value, uint32_t unit, uint32_t* out) -> SndLibResult {
        if (unit == kSndLibTimeMs) {
            *out = uint32_t(std::min<double>(double(value) * double(s->m_defaultFrequency) / 1000.0, 4294967295.0));
            return kSndLibOk;
        }
        if (unit == kSndLibTimePcmBytes)
            return SndLibBytesToSamples(value, out, s->m_channels, s->m_format);
        *out = value;
        return kSndLibOk;
    };
    uint32_t a = 0, b = 0;
    if (SndLibResult r = toSamples(start, startUnit, &a))
        return r;
    if (SndLibResult r = toSamples(end, endUnit, &b))
        return r;
    if (a >= b)
        return kSndLibErrInvalidParam;
    // The end sample belongs to the loop, so points 0 and 999 give a length of 1000.
    return EachVoice(this, [&](SndLibRealChannel* v, int32_t) { return v->SetLoopPoints(a, b - a + 1); });
}

SndLibResult SndLibChannel::SetMode(uint32_t mode) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    // Must be read before the voices take the new mode, as Is3d looks at voice 0.
    const bool was3d = Is3d();
    if (SndLibResult r = EachVoice(this, [mode](SndLibRealChannel* v, int32_t) { return v->SetMode(mode); }))
        return r;
    const bool now3d = Is3d();
    const SndLibSound* s = CurrentSound();
    if (s && (s->m_mode & kSndLibModeSoftware)) {
        if (was3d && !now3d) {
            ApplyVolume();
            // While the channel was 3D, SetPan and SetSpeakerMix only stored their values, so the
            // latest one is sent now.
            if (m_speakerMode == 0)
                return SetPan(m_pan, true);
            if (m_speakerMode == 1)
                return SetSpeakerMix(m_mix, true);
            return kSndLibOk;
        }
        if (!was3d && now3d) {
            // A nudge of the position forces a full 3D update.
            const SndLibVector p = m_3d.position;
            const float moved[3] = {p.x + 1.0f, p.y, p.z};
            const float back[3] = {p.x, p.y, p.z};
            Set3dAttributes(moved, nullptr);
            return Set3dAttributes(back, nullptr);
        }
        return kSndLibOk;
    }
    // With one of these rolloff modes the distance result may differ, so the 3D state is marked as
    // changed and worked out again.
    if (now3d && (m_real[0]->m_mode & (kSndLibModeInverseRolloff | kSndLibModeLinearRolloff | kSndLibModeCustomRolloff))) {
        m_flags |= kSndLibChannel3dChanged;
        Update(0);
        ApplyVolume();
    }
    return kSndLibOk;
}

SndLibResult SndLibChannel::GetCurrentSound(SndLibSound** sound) const {
    if (!sound)
        return kSndLibErrInvalidParam;
    *sound = CurrentSound();
    return kSndLibOk;
}

SndLibResult SndLibChannel::GetIndex(int32_t* index) const {
    if (!index)
        return kSndLibErrInvalidParam;
    *index = m_index;
    return kSndLibOk;
}

SndLibResult SndLibChannel::SetChannelGroup(SndLibChannelGroup* group, bool apply) {
    SndLibChannelGroup* old = m_group;
    if (old) {
        // A channel that has a group but whose node is in no list is left as it is.
        if (m_groupNode.next == &m_groupNode)
            return kSndLibOk;
        m_groupNode.Remove();
    }
    if (!group && m_system)
        group = m_system->m_masterChannelGroup;
    m_group = group;
    if (group)
        group->AddChannel(&m_groupNode);
    // Membership has already changed by now, so it holds for an idle channel too, even though the
    // answer is an error.
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    if (!apply)
        return kSndLibOk;
    EachVoice(this, [&](SndLibRealChannel* v, int32_t) { return v->MoveGroup(old, group); });
    // Each setter is given the channel's own value again and combines it with the new group's. A
    // channel at 0.5 moved from a group at 1 to one at 0.5 drops to 0.25.
    SetMute((m_flags & kSndLibChannelMuted) != 0);
    SetPaused((m_flags & kSndLibChannelPaused) != 0);
    SetVolume(m_volume, false);
    if (!Is3d()) {
        if (m_speakerMode == 0)
            SetPan(m_pan, true);
        else if (m_speakerMode == 1)
            SetSpeakerMix(m_mix, true);
    }
    return SetFrequency(m_frequency);
}

SndLibResult SndLibChannel::SetCallback(int32_t kind, SndLibChannelCallback callback, void* user) {
    // Kind 0 is called at the end of a play, 1 when the play moves to other voices and 2 at a sync
    // point. They can be set on an idle channel.
    if (kind < 0 || kind > 2)
        return kSndLibErrInvalidParam;
    m_callbacks[kind] = callback;
    m_callbackUser[kind] = user;
    return kSndLibOk;
}

SndLibResult SndLibChannel::GetAudibility(float* level, bool withFade) const {
    if (!level)
        return kSndLibErrInvalidParam;
    // The channel's silent flag is not looked at, so muting a channel alone does not change its
    // rank here.
    const float group = m_group ? m_group->m_effectiveVolume : 1.0f;
    float a = group * m_volume;
    // For example, 0.4 from volume and group with a distance factor of 0.25 and the others at 1
    // gives 0.1.
    if (Is3d())
        a *= m_3d.coneVolume * m_3d.distanceVolume * m_reverbDirect * m_directFactor;
    *level = withFade ? a * m_fade : a;
    return kSndLibOk;
}

SndLibResult SndLibChannel::UpdatePriority() {
    if (m_flags & kSndLibChannelSettingUp)
        return kSndLibOk;
    if (!m_system)
        return kSndLibErrInvalidHandle;
    float a = 0.0f;
    // The fade is left out, so a play that starts faded down is not taken for inaudible.
    GetAudibility(&a, false);
    bool goVirtual = a <= m_system->m_audibilityThreshold && (m_system->m_initFlags & kSndLibInitVirtualAudibility);
    // A sound fully blocked on the direct path but still heard through reverb keeps its real
    // voice.
    if (goVirtual && (1.0f - m_directOcclusion) == 0.0f && (1.0f - m_reverbOcclusion) > 0.0f)
        goVirtual = false;
    if (SndLibResult r = SetVirtual(goVirtual))
        return r;
    // Lower keys rank first, and priority outweighs loudness: priority 128 gives 129128 when
    // silent and 128628 at 0.5, while priority 129 at full level gives 129129.
    const int32_t key = m_priority * 1001 - int32_t(std::floor(a * 1000.0f)) + 1000;
    if (key != m_sortKey || m_priorityNode.next == &m_priorityNode) {
        m_sortKey = key;
        m_priorityNode.Remove();
        SndLibListNode* head = &m_system->m_priorityChannels;
        SndLibListNode* n = head->next;
        // Passing equal keys puts the channel behind those that were there before it.
        while (n != head && static_cast<SndLibChannel*>(n->owner)->m_sortKey <= key)
            n = n->next;
        n->InsertBefore(&m_priorityNode);
    }
    return kSndLibOk;
}

// Moves a running play to other voices. This is not StopEx: handle, callbacks, group and list
// places stay. At least one voice must be given, since m_real[0] is used without a test.
SndLibResult SndLibChannel::MoveTo(SndLibRealChannel** voices, int32_t count) {
    const SavedState saved = SaveState(this);
    SndLibChannelGroup* group = m_group;
    for (int32_t i = 0; i < m_realCount; ++i)
        if (m_real[i]) {
            m_real[i]->Stop();
            m_real[i]->m_sound = nullptr;
            m_real[i]->m_owner = nullptr;
            m_real[i] = nullptr;
        }
    for (int32_t i = 0; i < count; ++i)
        m_real[i] = voices[i];
    m_realCount = count;
    bool isVirtual = false;
    m_real[0]->IsVirtual(&isVirtual);
    m_flags = isVirtual ? m_flags | kSndLibChannelVirtual : m_flags & ~kSndLibChannelVirtual;
    if (saved.sound) {
        // The play counts the sound once: the stop above gave it back.
        const uint32_t keepFlags = m_flags;
        // Started paused and without reset, so the channel's own settings survive and nothing is
        // heard until the state is restored.
        const SndLibResult r = Play(saved.sound, true, false, false);
        saved.sound->m_playingChannels.fetch_sub(1, std::memory_order_acq_rel);
        // Play turned the setting-up flag on; putting the earlier state back keeps UpdatePriority
        // working for a channel that was already running.
        m_flags = (m_flags & ~kSndLibChannelSettingUp) | (keepFlags & kSndLibChannelSettingUp);
        if (r)
            return r;
    }
    EachVoice(this, [&](SndLibRealChannel* v, int32_t) {
        // Play gave the voices the sound's mode, while the channel may have changed its own since.
        // This goes straight to the voices, so the 3D handling in SetMode does not run.
        v->SetMode(saved.mode);
        return kSndLibOk;
    });
    ApplyVolume();
    SetFrequency(m_frequency);
    if (m_speakerMode == 0)
        SetPan(m_pan, true);
    else if (m_speakerMode == 1)
        SetSpeakerMix(m_mix, true);
    EachVoice(this, [&](SndLibRealChannel* v, int32_t) {
        v->SetDspClocks(m_dspStart, m_dspEnd);
        v->m_position = saved.position;
        // A mixing voice keeps its place in its own unit, not in the field.
        v->SetPosition(saved.position, kSndLibTimePcm);
        // Play copied the sound's default loop, so the loop points and count set on this channel
        // are put back.
        v->m_loopStart = saved.loopStart;
        v->m_loopLength = saved.loopLength;
        v->m_loopCount = saved.loopCount;
        return kSndLibOk;
    });
    SetMute((m_flags & kSndLibChannelMuted) != 0);
    if (saved.added)
        AddDsp(saved.added);
    if (m_callbacks[1])
        m_callbacks[1](m_handleGiven, 1, m_callbackUser[1], isVirtual ? 1 : 0, 0);
    Update(0);
    if (group != m_group)
        SetChannelGroup(group, false);
    // Last, because this may let the voice be heard.
    SetPaused(saved.paused);
    return kSndLibOk;
}

SndLibResult SndLibChannel::SetVirtual(bool goVirtual) {
    if (!goVirtual) {
        // Becoming audible again only clears the flag; the play stays on its current voice here.
        m_flags &= ~kSndLibChannelQuiet;
        return kSndLibOk;
    }
    if (m_flags & kSndLibChannelQuiet)
        return kSndLibOk;
    // Set before the move: MoveTo can come back here through SetPaused and UpdatePriority, and the
    // test above then ends the second call.
    m_flags |= kSndLibChannelQuiet;
    bool isVirtual = false;
    // A stream keeps its own real channel.
    if (!m_real[0] || m_real[0]->Query() || (m_real[0]->IsVirtual(&isVirtual) == kSndLibOk && isVirtual))
        return kSndLibOk;
    if (!m_system || !m_system->m_emulated)
        return kSndLibOk;
    // One emulated voice is enough even for a play split over several, as MoveTo sets the voice
    // count to 1.
    SndLibPoolChannel* got[1] = {};
    int32_t n = 0;
    if (SndLibResult r = m_system->m_emulated->GetChannels(0, got, 1, &n, true))
        return r;
    const bool settingUp = (m_flags & kSndLibChannelSettingUp) != 0;
    SndLibRealChannel* voice = static_cast<SndLibRealChannel*>(got[0]);
    if (SndLibResult r = MoveTo(&voice, 1))
        return r;
    if (settingUp)
        m_flags |= kSndLibChannelVirtual;
    return kSndLibOk;
}

void SndLibChannel::SeekSyncPoint() {
    const SndLibSound* s = CurrentSound();
    m_nextSync = nullptr;
    if (!s || !m_real[0])
        return;
    const uint32_t position = m_real[0]->m_position;
    m_syncLast = position;
    // Forwards: the first point after the position; backwards the last before.
    for (SndLibListNode* n = s->m_syncHead ? s->m_syncHead->node.next : nullptr;
         n && s->m_syncTail && n != &s->m_syncTail->node; n = n->next) {
        auto* p = static_cast<SndLibSyncPoint*>(n->owner);
        // With points at 100, 200 and 300 and the position at 200, forward play gets 300 and
        // backward play gets 100. The point at the position itself is not chosen.
        if (m_frequency >= 0.0f ? p->offset > position : p->offset < position) {
            if (m_frequency >= 0.0f && !m_nextSync)
                m_nextSync = p;
            if (m_frequency < 0.0f)
                m_nextSync = p;
        }
    }
}

void SndLibChannel::WalkSyncPoints(uint32_t to) {
    const SndLibSound* s = CurrentSound();
    // With no points between head and tail, only the position is remembered.
    if (!s || !s->m_syncHead || !s->m_syncTail || s->m_syncHead->node.next == &s->m_syncTail->node) {
        m_syncLast = to;
        return;
    }
    const uint32_t from = m_syncLast;
    const bool forward = m_frequency >= 0.0f;
    // A wrap round the loop: the rest up to the loop's end, then on from its
    // other end.
    const bool wrapped = forward ? to < from : to > from;
    const uint32_t loopStart = m_real[0] ? m_real[0]->m_loopStart : 0;
    const uint32_t loopEnd = m_real[0] ? m_real[0]->m_loopStart + m_real[0]->m_loopLength : s->m_length;
    // The end where the last walk stopped is left open, so its point is not reported twice. Played
    // backwards that is the upper end: from 300 to 100 covers 100 up to but not including 300.
    auto fire = [&](uint32_t lo, uint32_t hi, bool loInclusive) {
        // Points with lo < offset <= hi (or lo <= when inclusive), in play order.
        const SndLibListNode* end = &s->m_syncTail->node;
        if (forward) {
            for (SndLibListNode* n = s->m_syncHead->node.next; n != end; n = n->next) {
                auto* p = static_cast<SndLibSyncPoint*>(n->owner);
                // The callback pointer is tested at each point, because a callback may clear it
                // during the walk.
                if ((loInclusive ? p->offset >= lo : p->offset > lo) && p->offset <= hi && SndLibSoundOwnsSyncPoint(s, p) &&
                    m_callbacks[2])
                    m_callbacks[2](m_handleGiven, 2, m_callbackUser[2], p->index, 0);
            }
        } else {
            for (SndLibListNode* n = end->prev; n != &s->m_syncHead->node; n = n->prev) {
                auto* p = static_cast<SndLibSyncPoint*>(n->owner);
                if (p->offset >= lo && (loInclusive ? p->offset <= hi : p->offset < hi) &&
                    SndLibSoundOwnsSyncPoint(s, p) && m_callbacks[2])
                    m_callbacks[2](m_handleGiven, 2, m_callbackUser[2], p->index, 0);
            }
        }
    };
    if (forward) {
        if (!wrapped) {
            fire(from, to, false);
        } else {
            // With a loop from 1000 to 5000, a step from 4800 to 1200 reports points after 4800 up
            // to 5000, then those from 1000 to 1200. The loop start is included since it has not
            // been reported in this pass.
            fire(from, loopEnd, false);
            fire(loopStart, to, true);
        }
    } else {
        if (!wrapped) {
            fire(to, from, false);
        } else {
            fire(loopStart, from, false);
            fire(to, loopEnd, true);
        }
    }
    m_syncLast = to;
}

SndLibResult SndLibChannel::GetDsp(SndLibDsp** unit) const {
    if (!unit)
        return kSndLibErrInvalidParam;
    *unit = nullptr;
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    *unit = m_real[0]->m_dsp;
    return kSndLibOk;
}

SndLibResult SndLibChannel::GetDspHead(SndLibDsp** unit) const {
    if (!unit)
        return kSndLibErrInvalidParam;
    *unit = nullptr;
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    return m_real[0]->GetDspHead(unit);
}

// The channel keeps no pointer to the unit: the flag says one was added, and it is looked up as
// input 0 of the voice's head. An error or a unit of another category counts as none.
SndLibDsp* SndLibChannel::AddedDsp() const {
    if (!(m_flags & kSndLibChannelDspAdded))
        return nullptr;
    SndLibDsp* head = nullptr;
    if (GetDspHead(&head) || !head)
        return nullptr;
    SndLibDsp* input = nullptr;
    if (head->GetInput(0, &input, nullptr, true) || !input)
        return nullptr;
    return input->m_description.category == kSndLibDspEffect ? input : nullptr;
}

SndLibResult SndLibChannel::AddDsp(SndLibDsp* unit) {
    if (!unit)
        return kSndLibErrInvalidParam;
    SndLibDsp* head = nullptr;
    if (SndLibResult r = GetDspHead(&head))
        return r;
    if (!head)
        return kSndLibErrInternal;
    int inputs = 0;
    if (SndLibResult r = unit->GetInputCount(&inputs, true))
        return r;
    // The unit is put in line between the head and its input, so it may have one input at most.
    if (inputs > 1)
        return kSndLibErrDspInputs;
    // AddedDsp recognises the unit by this category, so another kind would be lost when the play
    // moves.
    if (unit->m_description.category != kSndLibDspEffect)
        return kSndLibErrDspConnection;
    // A unit inserted elsewhere (on the voice a moved play left) is spliced
    // out by the insert, which gives that head its input back.
    if (!(unit->m_flags & kSndLibDspInserted))
        if (SndLibResult r = unit->DisconnectAll(false, true))
            return r;
    // Input 0 is where AddedDsp looks for it later.
    if (SndLibResult r = head->Insert(unit, 0, nullptr))
        return r;
    unit->m_flags |= kSndLibDspActive;
    // Set only once the insert has worked; StopEx clears it with the end of the play.
    m_flags |= kSndLibChannelDspAdded;
    return kSndLibOk;
}
