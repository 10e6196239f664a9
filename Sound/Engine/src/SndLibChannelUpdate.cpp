// The channel's 3D operations and per-frame update, taking channels for a
// play, the system's channel update with the hand-over of real channels to
// virtual ones, and the sound groups' fades.
#include <algorithm>
#include <cmath>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibReverb.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibStream.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

// The node's owner must be a SndLibChannel. A list head is not a channel's node, so callers check
// for an empty list or compare with the head before they convert.
SndLibChannel* ChannelOf(SndLibListNode* n) {
    return static_cast<SndLibChannel*>(n->owner);
}

// True when the mode carries one of the three rolloff flags. Set3dMinMaxDistance then has the
// channel work out its level again instead of passing the distances to the voices.
bool HasRolloff(uint32_t mode) {
    return (mode & (kSndLibModeInverseRolloff | kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)) != 0;
}

}  // namespace

// A null position or velocity leaves that value as it was. The changed flag is raised only when a
// value really differs, so setting the same position each frame does not by itself make Update
// refresh the priority. The voices are told in either case.
SndLibResult SndLibChannel::Set3dAttributes(const float* position, const float* velocity) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    if (!Is3d())
        return kSndLibErrNeeds3d;
    if (position) {
        const SndLibVector p{position[0], position[1], position[2]};
        if (!(p == m_3d.position)) {
            m_3d.position = p;
            m_flags |= kSndLibChannel3dChanged;
        }
    }
    if (velocity) {
        const SndLibVector v{velocity[0], velocity[1], velocity[2]};
        if (!(v == m_3d.velocity)) {
            m_3d.velocity = v;
            m_flags |= kSndLibChannel3dChanged;
        }
    }
    return EachVoiceSet3d();
}

// A failing voice does not keep the rest from being set; the first error is the one returned.
SndLibResult SndLibChannel::EachVoiceSet3d() {
    SndLibResult first = kSndLibOk;
    for (int32_t i = 0; i < m_realCount; ++i)
        if (m_real[i])
            if (SndLibResult r = m_real[i]->Set3dAttributes(); r && !first)
                first = r;
    return first;
}

// Stores the distances and then takes one of two ways: with a rolloff mode or a system rolloff
// callback the channel recomputes its own 3D level, otherwise each voice is told to take the new
// distances.
SndLibResult SndLibChannel::Set3dMinMaxDistance(float minimum, float maximum) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    if (!Is3d())
        return kSndLibErrNeeds3d;
    // Written as a negated range test so that NaN is refused too: each comparison with NaN is
    // false. Equal distances are allowed, and so is a minimum of 0.
    if (!(minimum >= 0.0f && minimum <= maximum))
        return kSndLibErrInvalidParam;
    if (minimum == m_3d.minDistance && maximum == m_3d.maxDistance)
        return kSndLibOk;
    m_3d.minDistance = minimum;
    m_3d.maxDistance = maximum;
    m_flags |= kSndLibChannel3dChanged;
    if (HasRolloff(m_real[0]->m_mode) || (m_system && m_system->m_rolloffFn)) {
        // An elapsed time of 0 recomputes the 3D values without moving time on: the occlusion
        // glide is skipped and the end delay keeps its value.
        Update(0);
        ApplyVolume();
        return kSndLibOk;
    }
    for (int32_t i = 0; i < m_realCount; ++i)
        if (m_real[i])
            m_real[i]->Set3dMinMaxDistance();
    return kSndLibOk;
}

// Sets the occlusion at once. With asTarget the glide targets follow, so the next Update has
// nothing left to glide to; Update itself passes false, because its steps must leave the targets
// standing.
SndLibResult SndLibChannel::Set3dOcclusion(float direct, float reverb, bool asTarget) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    if (!Is3d())
        return kSndLibErrNeeds3d;
    m_directOcclusion = std::clamp(direct, 0.0f, 1.0f);
    m_reverbOcclusion = std::clamp(reverb, 0.0f, 1.0f);
    if (asTarget) {
        m_directTarget = m_directOcclusion;
        m_reverbTarget = m_reverbOcclusion;
    }
    // The share of the direct sound that is left: an occlusion of 0.25 gives a factor of 0.75.
    m_directFactor = 1.0f - m_directOcclusion;
    for (int32_t i = 0; i < m_realCount; ++i)
        if (m_real[i])
            m_real[i]->Set3dOcclusion(m_directOcclusion, m_reverbOcclusion);
    return UpdatePriority();
}

// One frame of a channel: occlusion glide, end delay, 3D values, sync points, then the voices, and
// last the priority. An error from a voice returns early and leaves the 3D changed flag set, so
// the next update does the 3D work as changed again.
SndLibResult SndLibChannel::Update(uint32_t elapsedMs) {
    if (!m_real[0])
        return kSndLibErrInvalidHandle;
    if (m_flags & kSndLibChannelSettingUp)
        return kSndLibOk;
    const bool threeD = Is3d();
    if (threeD)
        SndLibChannelGeometryOcclusion(this, (m_flags & kSndLibChannel3dChanged) != 0);
    // Both occlusions step together as soon as one of them is off its target. The paused state
    // goes to the step function, and the results come back through Set3dOcclusion so that the
    // voices and the priority follow.
    if (threeD && (m_directOcclusion != m_directTarget || m_reverbOcclusion != m_reverbTarget) && elapsedMs > 0) {
        const bool paused = (m_real[0]->m_voiceFlags & kSndLibVoicePaused) != 0;
        const float direct = SndLibOcclusionStep(m_directOcclusion, m_directTarget, elapsedMs, paused);
        const float reverb = SndLibOcclusionStep(m_reverbOcclusion, m_reverbTarget, elapsedMs, paused);
        Set3dOcclusion(direct, reverb, false);
    }
    // The delay is unsigned, so it is held at 0 instead of being subtracted past it: 15 ms left
    // with 20 ms elapsed gives 0.
    if (m_flags & kSndLibChannelEndDelay)
        m_endDelay = m_endDelay > elapsedMs ? m_endDelay - elapsedMs : 0;
    bool listenerMoved = false;
    if (m_system)
        for (int32_t i = 0; i < m_system->m_listenerCount; ++i)
            listenerMoved |= m_system->m_listeners[i].moved;
    // Read once here, because the flag itself is cleared only at the end, after the voices have
    // taken the new values.
    const bool changed = (m_flags & kSndLibChannel3dChanged) != 0;
    if (threeD && m_system) {
        m_3d.mode = m_real[0]->m_mode;
        m_3d.changed = changed;
        SndLibChannel3dCompute(m_system, &m_3d, elapsedMs, m_handleGiven, m_system->m_rolloffFn);
        for (int32_t i = 0; i < m_realCount; ++i)
            if (m_real[i])
                if (SndLibResult r = m_real[i]->Apply3d())
                    return r;
    }
    // Sync points are walked before the stopped test below, so a voice that has just stopped still
    // gets those up to its last position. A failed position query only skips the walk.
    uint32_t position = 0;
    if (m_real[0]->GetPosition(&position, kSndLibTimePcm) == kSndLibOk)
        WalkSyncPoints(position);
    if (m_real[0]->m_voiceFlags & kSndLibVoiceStopped)
        return kSndLibOk;
    for (int32_t i = 0; i < m_realCount; ++i)
        if (m_real[i])
            if (SndLibResult r = m_real[i]->Update(elapsedMs))
                return r;
    // The priority is refreshed only when the channel's own 3D values or a listener changed;
    // otherwise the channel keeps its place from before.
    if (changed || listenerMoved) {
        m_flags &= ~kSndLibChannel3dChanged;
        return UpdatePriority();
    }
    return kSndLibOk;
}

namespace {

// A stream plays on its own real channel, which drives the voices over
// the ring: one per part of it.
SndLibResult GiveStreamVoices(SndLibSystem* s, SndLibChannel* c, SndLibStream* stream) {
    SndLibStreamChannel* own = stream->m_channel;
    if (!own || !stream->m_ring)
        return kSndLibErrInvalidParam;
    // A stream has a single real channel of its own, so it can serve one channel at a time.
    // Whoever still plays the stream is stopped before the owner is changed.
    if (own->m_owner && own->m_owner != c)
        own->m_owner->Stop();
    // One voice per ring part, but at least one and no more than the arrays here and in the
    // channel can hold.
    const int32_t wanted = std::clamp<int32_t>(stream->RingParts(), 1, kSndLibMaxRealChannels);
    SndLibPoolChannel* got[kSndLibMaxRealChannels] = {};
    int32_t n = 0;
    c->m_flags &= ~kSndLibChannelVirtual;
    SndLibResult r = s->m_softwareOutput ? s->m_softwareOutput->GetChannels(stream->m_ring->m_mode, got, wanted, &n, false)
                                         : kSndLibErrChannelAlloc;
    // Without software channels a single emulated voice stands in, reserved ones allowed. Unlike
    // in GiveVoices the virtual flag stays clear, so HandOver passes over a stream started this
    // way.
    if (r) {
        if (!s->m_emulated)
            return r;
        if (SndLibResult e = s->m_emulated->GetChannels(0, got, 1, &n, true))
            return e;
        n = 1;
    }
    SndLibRealChannel* voices[kSndLibMaxRealChannels] = {};
    for (int32_t i = 0; i < n; ++i) {
        voices[i] = static_cast<SndLibRealChannel*>(got[i]);
        voices[i]->m_sourceIndex = i;
        voices[i]->m_useFlag = 1;
        voices[i]->m_owner = c;
    }
    // The stream's channel keeps the voices and drives them. The SndLibChannel sees only that one
    // channel, so its real count is 1 even when several voices play the ring.
    own->Drive(voices, n);
    own->m_sourceIndex = 0;
    own->m_useFlag = 1;
    own->m_owner = c;
    c->m_realCount = 1;
    c->m_real[0] = own;
    return kSndLibOk;
}

// Real channels for a play of `sound` on `c`: from the software output, or
// one emulated voice when it cannot supply them.
SndLibResult GiveVoices(SndLibSystem* s, SndLibChannel* c, SndLibSound* sound) {
    if (sound->IsStream())
        return GiveStreamVoices(s, c, static_cast<SndLibStream*>(sound));
    const int32_t wanted = std::clamp<int32_t>(sound->m_sampleCount, 1, kSndLibMaxRealChannels);
    SndLibPoolChannel* got[kSndLibMaxRealChannels] = {};
    int32_t n = 0;
    SndLibOutput* output = s->m_softwareOutput;
    const bool coded = (sound->m_mode & kSndLibModeCoded) != 0;
    // Coded sounds that ask for software, or any coded sound on output type 8, skip the software
    // output and go straight to the emulated voice. HandOver makes the same test; the two must
    // agree, or it would move such a sound onto a real channel after all.
    if (coded && ((sound->m_mode & kSndLibModeSoftware) || s->m_outputType == 8))
        output = nullptr;
    SndLibResult r = output ? output->GetChannels(sound->m_mode, got, wanted, &n, false) : kSndLibErrChannelAlloc;
    c->m_flags &= ~kSndLibChannelVirtual;
    if (r) {
        if (!s->m_emulated)
            return r;
        if (SndLibResult e = s->m_emulated->GetChannels(0, got, 1, &n, true))
            return e;
        n = 1;
        // The flag makes the channel a candidate for HandOver, which later tries to give it real
        // channels.
        c->m_flags |= kSndLibChannelVirtual;
    }
    c->m_realCount = n;
    for (int32_t i = 0; i < n; ++i) {
        auto* v = static_cast<SndLibRealChannel*>(got[i]);
        c->m_real[i] = v;
        v->m_sourceIndex = i;
        v->m_useFlag = 1;
        v->m_owner = c;
    }
    return kSndLibOk;
}

}  // namespace

namespace {

// Taking a channel for a play: -1 the first free one or the least important
// playing one, or an explicit index.
SndLibResult TakeChannel(SndLibSystem* s, int32_t index, SndLibSound* sound, SndLibChannel** out) {
    *out = nullptr;
    SndLibChannel* c = nullptr;
    // A free channel is preferred. With none left, the tail of the priority list, its least
    // important end, is stopped and reused. An explicit index stops whatever plays on that
    // channel, however important it is.
    if (index == -1) {
        if (!s->m_freeChannels.Empty()) {
            c = ChannelOf(s->m_freeChannels.next);
        } else if (!s->m_priorityChannels.Empty()) {
            c = ChannelOf(s->m_priorityChannels.prev);
            c->Stop();
        } else {
            return kSndLibErrChannelAlloc;
        }
    } else {
        if (index < 0 || index >= s->m_channelCount)
            return kSndLibErrInvalidParam;
        c = &s->m_channels[index];
        c->Stop();
    }
    // The channel joins the playing list before it has voices; if none can be had it goes to the
    // free list, so that a failed play does not use it up.
    c->m_node.Remove();
    s->m_playingChannels.InsertBefore(&c->m_node);
    if (SndLibResult r = GiveVoices(s, c, sound)) {
        s->m_freeChannels.InsertBefore(&c->m_node);
        return r;
    }
    *out = c;
    return kSndLibOk;
}

}  // namespace

// Starts a sound. Index -1 takes any channel, -2 reuses the named one, and other values pick a
// channel by number. The checks that can refuse the play come before any channel is stopped. The
// handle is set to 0 first and filled in only at the end, so each failure leaves it 0.
SndLibResult SndLibSystemPlayOnChannel(SndLibSystem* s, int32_t index, SndLibSound* sound, bool paused,
                                       SndLibChannel* named, SndLibChannelHandle* handle) {
    *handle = 0;
    if (sound->m_openState.load(std::memory_order_acquire) != 0)
        return kSndLibErrNotReady;
    if (sound->m_type == 15)
        return kSndLibErrFormat;
    bool startMuted = false;
    SndLibSoundGroup* g = sound->m_soundGroup;
    // A negative limit means no limit. With a limit of 4 and 4 sounds playing, the new one is
    // already over it and the group's behavior decides: fail, start muted, or replace a playing
    // sound.
    if (g && g->m_maxAudible >= 0) {
        int32_t playing = 0;
        g->GetNumPlaying(&playing);
        if (playing >= g->m_maxAudible) {
            if (g->m_maxAudibleBehavior == kSndLibMaxAudibleFail)
                return kSndLibErrMaxAudible;
            if (g->m_maxAudibleBehavior == kSndLibMaxAudibleMute) {
                startMuted = true;
            } else {
                // Walks from the least important end, so the first channel found in this group is
                // the group's least important one. Its index replaces the one asked for, even -2,
                // and TakeChannel then stops it. When no channel of the group is found the request
                // goes on unchanged.
                for (SndLibListNode* n = s->m_priorityChannels.prev; n != &s->m_priorityChannels; n = n->prev) {
                    SndLibChannel* victim = ChannelOf(n);
                    const SndLibSound* vs = victim->CurrentSound();
                    if (vs && vs->m_soundGroup == g) {
                        index = victim->m_index;
                        break;
                    }
                }
            }
        }
    }
    // Comes after the limit check, so an earlier play of the same sound still counts toward its
    // group's number.
    if (sound->m_mode & kSndLibModeUnique)
        s->StopSound(sound);
    SndLibChannel* c = nullptr;
    bool keepHandle = false;
    if (index == -2) {
        bool active = false;
        // If the query fails, active stays false and the channel is taken by its index below, like
        // one that is not playing.
        if (named && named->m_real[0])
            named->m_real[0]->IsPlaying(&active);
        if (active) {
            // Reused in place: its end callback runs, its handle, list place
            // and callbacks stay.
            named->StopEx(false, true, false, false);
            named->m_node.Remove();
            s->m_playingChannels.InsertBefore(&named->m_node);
            if (SndLibResult r = GiveVoices(s, named, sound)) {
                s->m_freeChannels.InsertBefore(&named->m_node);
                return r;
            }
            c = named;
            keepHandle = true;
        } else {
            // A named channel that is no longer playing is taken by number, which gives it a new
            // handle; without a named channel any one will do.
            index = named ? named->m_index : -1;
        }
    }
    if (!c)
        if (SndLibResult r = TakeChannel(s, index, sound, &c))
            return r;
    // The channel already holds voices at this point, so a failed start must stop it before the
    // error is returned.
    if (SndLibResult r = c->Play(sound, paused, true, startMuted)) {
        c->Stop();
        return r;
    }
    c->UpdatePriority();
    // Each play gets a new handle except for reuse in place, where the caller's handle has to go
    // on naming the channel.
    if (!keepHandle)
        c->RenewHandle();
    *handle = c->m_handle;
    return kSndLibOk;
}

namespace {

SndLibChannel* GroupChannel(SndLibListNode* n) {
    return static_cast<SndLibChannel*>(n->owner);
}

// The entries are matched by position, so their order must stay that of the fields in
// SndLibGroupChannelOps: volume, frequency, mute, pause, change of group.
const SndLibGroupChannelOps kGroupOps = {
    [](SndLibListNode* n) { GroupChannel(n)->ApplyVolume(); },
    [](SndLibListNode* n) {
        SndLibChannel* c = GroupChannel(n);
        // The channel's own stored frequency is passed in again, so the group's change does not
        // overwrite the channel's setting. Mute below works the same way.
        if (c->m_real[0])
            c->SetFrequency(c->m_frequency);
    },
    [](SndLibListNode* n) {
        SndLibChannel* c = GroupChannel(n);
        if (c->m_real[0])
            c->SetMute((c->m_flags & kSndLibChannelMuted) != 0);
    },
    [](SndLibListNode* n) {
        SndLibChannel* c = GroupChannel(n);
        // A voice is paused when the channel itself or a group above it is. Only the voices are
        // touched, not the channel's own flag, so resuming the group leaves a channel paused that
        // was paused by itself.
        const bool paused = (c->m_flags & kSndLibChannelPaused) || (c->m_group && c->m_group->PausedAbove());
        for (int32_t i = 0; i < c->m_realCount; ++i)
            if (c->m_real[i])
                c->m_real[i]->SetPaused(paused);
    },
    [](SndLibListNode* n, SndLibChannelGroup* group) {
        SndLibChannel* c = GroupChannel(n);
        // The old group is kept because each voice needs both ends of the move, and m_group has
        // already changed by then.
        SndLibChannelGroup* old = c->m_group;
        c->m_group = group;
        for (int32_t i = 0; i < c->m_realCount; ++i)
            if (c->m_real[i])
                c->m_real[i]->MoveGroup(old, group);
    },
};

}  // namespace

const SndLibGroupChannelOps* SndLibChannelGroupOps() {
    return &kGroupOps;
}

void SndLibSystemStopChannels(SndLibSystem* system) {
    for (int32_t i = 0; i < system->m_channelCount; ++i)
        system->m_channels[i].Stop();
}

namespace {

// Hands real channels of the software output to the most important
// virtual channels, taking them from the least important real ones.
void HandOver(SndLibSystem* s) {
    if (!s->m_emulated || !s->m_softwareOutput)
        return;
    SndLibListNode* head = &s->m_priorityChannels;
    // Shared by the whole walk and moved only toward the head, so each possible victim is looked
    // at once per call, not once for each virtual channel.
    SndLibListNode* stealFrom = head->prev;
    for (SndLibListNode* n = head->next; n != head;) {
        SndLibChannel* c = ChannelOf(n);
        SndLibListNode* next = n->next;
        // Channels that already have real voices, are flagged quiet, or have no voice at all are
        // passed over.
        if (!(c->m_flags & kSndLibChannelVirtual) || (c->m_flags & kSndLibChannelQuiet) || !c->m_real[0]) {
            n = next;
            continue;
        }
        const SndLibSound* sound = c->CurrentSound();
        const uint32_t mode = sound ? sound->m_mode : 0;
        if ((mode & kSndLibModeCoded) && ((mode & kSndLibModeSoftware) || s->m_outputType == 8)) {
            n = next;
            continue;
        }
        const int32_t wanted = std::clamp<int32_t>(sound ? sound->m_sampleCount : 1, 1, kSndLibMaxRealChannels);
        SndLibPoolChannel* got[kSndLibMaxRealChannels] = {};
        int32_t have = 0;
        if (s->m_softwareOutput->GetChannels(mode, got, wanted, &have, false) != kSndLibOk) {
            // Take over from the least important end, not past the channel
            // that wants them.
            bool gathered = false;
            // Stopping at n keeps a channel from taking voices from itself or from a more
            // important one. When the two ends meet, later virtual channels can still get free
            // voices but take none over.
            while (stealFrom != head && stealFrom != n) {
                SndLibChannel* victim = ChannelOf(stealFrom);
                stealFrom = stealFrom->prev;
                // Only channels on real voices have something to give; one whose first voice
                // returns an error from Query is left alone.
                if ((victim->m_flags & kSndLibChannelVirtual) || !victim->m_real[0] || victim->m_real[0]->Query())
                    continue;
                SndLibPoolChannel* emu[1] = {};
                int32_t one = 0;
                // The victim needs an emulated voice to go on with before its real ones can be
                // given up. When none is left, no further victim can be moved either, so the
                // search ends.
                if (s->m_emulated->GetChannels(0, emu, 1, &one, true) != kSndLibOk)
                    break;
                auto* voice = static_cast<SndLibRealChannel*>(emu[0]);
                victim->MoveTo(&voice, 1);
                // One victim may not be enough: a sound that wants 2 voices may need two victims
                // with one voice each, so the request is repeated after each move.
                if (s->m_softwareOutput->GetChannels(mode, got, wanted, &have, false) == kSndLibOk) {
                    gathered = true;
                    break;
                }
            }
            // Victims moved so far stay virtual, and the voices they gave up are open to the next
            // channels in the walk.
            if (!gathered) {
                n = next;
                continue;
            }
        }
        SndLibRealChannel* voices[kSndLibMaxRealChannels] = {};
        for (int32_t i = 0; i < have; ++i)
            voices[i] = static_cast<SndLibRealChannel*>(got[i]);
        c->MoveTo(voices, have);
        n = next;
    }
}

}  // namespace

// Updates each playing channel, ends those that are done, then hands over real channels. HandOver
// comes last so that it can use the voices given up by sounds that ended in this frame.
SndLibResult SndLibSystemUpdateChannelsReal(SndLibSystem* s, uint32_t elapsedMs) {
    SndLibListNode* head = &s->m_playingChannels;
    for (SndLibListNode* n = head->next; n != head;) {
        // Read before the channel is touched, because stopping it can take its node out of this
        // list.
        SndLibListNode* next = n->next;
        SndLibChannel* c = ChannelOf(n);
        bool playing = false;
        c->IsPlaying(&playing);
        if (playing) {
            c->Update(elapsedMs);
            // Asked again because the update itself can bring the sound to its end; it is then
            // stopped in this frame, not the next. The reset to false makes a failed query count
            // as ended.
            playing = false;
            c->IsPlaying(&playing);
        }
        if (!playing)
            c->StopEx(true, true, true, true);
        n = next;
    }
    HandOver(s);
    return kSndLibOk;
}

// Fades channels in and out for groups that mute the sounds over their limit. The priority list is
// walked from its most important end, and each group counts its channels on the way, so the limit
// goes to the most important ones.
SndLibResult SndLibSystemFadeSoundGroups(SndLibSystem* s, uint32_t elapsedMs) {
    bool anyMarked = false;
    for (SndLibListNode* n = s->m_soundGroups.next; n != &s->m_soundGroups; n = n->next) {
        auto* g = static_cast<SndLibSoundGroup*>(n->owner);
        // Counts start from 0 on each call and are cleared even when no group needs fading.
        g->m_count = 0;
        anyMarked |= g->m_maxAudibleBehavior == kSndLibMaxAudibleMute && g->m_maxAudible >= 0;
    }
    if (!anyMarked)
        return kSndLibOk;
    for (SndLibListNode* n = s->m_priorityChannels.next; n != &s->m_priorityChannels; n = n->next) {
        SndLibChannel* c = ChannelOf(n);
        const SndLibSound* sound = c->CurrentSound();
        SndLibSoundGroup* g = sound ? sound->m_soundGroup : nullptr;
        if (!g || g->m_maxAudibleBehavior != kSndLibMaxAudibleMute || g->m_maxAudible < 0)
            continue;
        // With a limit of 2, the first two channels of the group see counts 0 and 1 and head for
        // 1.0; the third sees 2 and heads for 0.0.
        c->m_fadeTarget = g->m_count < g->m_maxAudible ? 1.0f : 0.0f;
        ++g->m_count;
        if (c->m_fade == c->m_fadeTarget)
            continue;
        // Very short fade times jump to the target, which also keeps the division below away from
        // zero.
        if (g->m_muteFadeSeconds < 0.001f) {
            c->m_fade = c->m_fadeTarget;
        } else {
            // A full fade takes m_muteFadeSeconds: with 0.5 s and 20 ms elapsed the step is 20 /
            // 500 = 0.04, so 25 such updates go from 0 to 1. The min and max stop it exactly at
            // the target, which the equality test above relies on.
            const float step = float(elapsedMs) / (g->m_muteFadeSeconds * 1000.0f);
            c->m_fade = c->m_fade < c->m_fadeTarget ? std::min(c->m_fadeTarget, c->m_fade + step)
                                                    : std::max(c->m_fadeTarget, c->m_fade - step);
        }
        c->ApplyVolume();
    }
    return kSndLibOk;
}

// Brings playing voices in line after a subsound in a sentence changed its length by `change`
// samples. The sound's length, loop and sentence entry must already hold the new values, since
// they are read here as such.
void SndLibSystemSentenceChanged(SndLibSystem* s, SndLibSound* sound, int32_t index, int64_t change) {
    if (!s || !s->m_channels || !sound || !sound->m_sentence || !sound->m_subsounds)
        return;
    // Where the first entry of that subsound ends, in the old lengths.
    int64_t start = 0;
    int32_t entry = 0;
    while (entry < sound->m_sentenceCount && sound->m_sentence[entry].index != index) {
        // A missing subsound adds nothing to the start.
        const SndLibSound* sub = sound->m_subsounds[sound->m_sentence[entry].index];
        start += sub ? sub->m_length : 0;
        ++entry;
    }
    if (entry >= sound->m_sentenceCount)
        return;
    // The entry already holds its new length, so the change is taken off again. With a start of
    // 1000, a length now 700 and a change of +200, the old end is 1500.
    const int64_t oldEnd = start + int64_t(sound->m_sentence[entry].length) - change;
    for (int32_t i = 0; i < s->m_channelCount; ++i) {
        SndLibChannel& c = s->m_channels[i];
        for (int32_t v = 0; v < c.m_realCount; ++v) {
            SndLibRealChannel* voice = c.m_real[v];
            if (!voice || voice->m_sound != sound)
                continue;
            voice->m_length = sound->m_length;
            voice->m_loopStart = sound->m_loopStart;
            voice->m_loopLength = sound->m_loopLength;
            // A voice past the old end moves with the audio it was playing: 1600 becomes 1800 in
            // that example. One before it stays where it is, unless the sound has become shorter
            // than its position. The sum is 64-bit, so a negative change cannot wrap before the
            // clamp.
            if (int64_t(voice->m_position) >= oldEnd)
                voice->m_position = uint32_t(std::clamp<int64_t>(int64_t(voice->m_position) + change, 0,
                                                                 int64_t(sound->m_length)));
            else if (voice->m_position > sound->m_length)
                voice->m_position = sound->m_length;
        }
    }
}
