/*
 * Turns the handles callers hold into live objects, then forwards most operations to the object's
 * own method and returns its result. System pointers are looked up in one process-wide list that
 * SndLibSystemCreate fills. Channel handles are packed integers, with the system index in the top
 * bits, the slot below it and a reuse count lowest. A channel call goes from the handle to the
 * system by index, then to a slot in that system's channel array, and a non-zero count must match
 * the slot's current handle. The list has no lock of its own, so calls must be serialised.
 */
#include "Sound/Engine/src/SndLibApi.h"

#include "Sound/Engine/src/SndLibSoundCreate.h"

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

// The system index shares a 32-bit channel handle with a 12-bit slot and a 16-bit reuse count,
// which leaves it four bits. Index 0 is not handed out, so 1 to 15 remain.
constexpr int32_t kMaxSystems = 15;

// A function-local static is built on first use, so the order of static initialisation across
// source files does not matter. The head carries no system: an empty list is the head linked to
// itself, and walks stop on reaching it.
SndLibListNode& Systems() {
    static SndLibListNode head;
    return head;
}

// Null when no live system has the index. SndLibSystemCreate numbers from 1, so a channel handle
// of 0 finds nothing here and fails the channel check.
SndLibSystem* FindByIndex(int32_t index) {
    SndLibListNode& head = Systems();
    for (SndLibListNode* n = head.next; n != &head; n = n->next) {
        auto* s = static_cast<SndLibSystem*>(n->owner);
        if (s->m_index == index)
            return s;
    }
    return nullptr;
}

}  // namespace

// Compares addresses and does not dereference `system`, so a pointer that is not in the list gives
// an invalid-handle error instead of a read through it. `*out` is written on success only.
SndLibResult SndLibCheckSystem(SndLibSystem* system, SndLibSystem** out) {
    if (!system)
        return kSndLibErrInvalidHandle;
    if (!out)
        return kSndLibErrInvalidParam;
    SndLibListNode& head = Systems();
    for (SndLibListNode* n = head.next; n != &head; n = n->next)
        if (n->owner == system) {
            *out = system;
            return kSndLibOk;
        }
    return kSndLibErrInvalidHandle;
}

// There is no list of sounds to consult, so keeping the pointer live is up to the caller. With
// both arguments null the result is invalid parameter, where the system check would say invalid
// handle.
SndLibResult SndLibCheckSound(SndLibSound* sound, SndLibSound** out) {
    if (!out)
        return kSndLibErrInvalidParam;
    if (!sound)
        return kSndLibErrInvalidHandle;
    *out = sound;
    return kSndLibOk;
}

// Splits the handle into system, slot and reuse count: 0x10050003 is system 1, slot 5, count 3.
// The order of the tests picks the error: no such system, a system without channels, a slot beyond
// the array, then a count that does not match. `*out` is cleared first, so it stays null on those
// failures.
SndLibResult SndLibCheckChannel(SndLibChannelHandle h, SndLibChannel** out) {
    if (!out)
        return kSndLibErrInvalidParam;
    *out = nullptr;
    SndLibSystem* s = FindByIndex(int32_t(h >> kSndLibHandleSystemShift));
    if (!s)
        return kSndLibErrInvalidHandle;
    if (!s->m_channels)
        return kSndLibErrUninitialised;
    const int32_t index = int32_t((h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask);
    if (index >= s->m_channelCount)
        return kSndLibErrInvalidHandle;
    SndLibChannel* c = &s->m_channels[index];
    const uint32_t reuse = h & kSndLibHandleReuseMask;
    // A count of 0 accepts whatever the slot holds now; SndLibSystemGetChannel makes such handles.
    // With any other count the whole handle must equal the slot's current one.
    if (reuse != 0 && h != c->m_handle) {
        // How far the slot has moved on since the handle was given out. With the slot at count 7,
        // a handle of count 6 gives 1 and is merely invalid, while count 4 gives 3 and is reported
        // as stolen. A count ahead of the slot's wraps to a huge unsigned distance and also reads
        // as stolen.
        const uint32_t d = (c->m_handle & kSndLibHandleReuseMask) - reuse;
        return d < 2 ? kSndLibErrInvalidHandle : kSndLibErrChannelStolen;
    }
    *out = c;
    return kSndLibOk;
}

// Gives the new system the lowest index that no live system uses, then links it into the list,
// from where the system check accepts it. With 1, 2 and 4 taken the new one gets 3. A failed
// allocation and a sixteenth system both return the memory error and leave `*system` null.
SndLibResult SndLibSystemCreate(SndLibSystem** system) {
    if (!system)
        return kSndLibErrInvalidParam;
    *system = nullptr;
    SndLibSystem* s = SndLibSystem::Create();
    if (!s)
        return kSndLibErrMemory;
    // One entry more than the limit, so that an index addresses its own entry; entry 0 goes
    // unused.
    bool used[kMaxSystems + 1] = {};
    SndLibListNode& head = Systems();
    for (SndLibListNode* n = head.next; n != &head; n = n->next) {
        const int32_t index = static_cast<SndLibSystem*>(n->owner)->m_index;
        // Keeps the write inside the array whatever the system's index holds.
        if (index >= 1 && index <= kMaxSystems)
            used[index] = true;
    }
    int32_t index = 1;
    while (index <= kMaxSystems && used[index])
        ++index;
    if (index > kMaxSystems) {
        // The caller gets no pointer to this system and it is not in the list yet, so it has to be
        // released here or it would leak.
        s->Release();
        return kSndLibErrMemory;
    }
    // Index and owner are set before the insert because the lookups read both from the nodes they
    // find in the list.
    s->m_index = index;
    s->m_systemNode.owner = s;
    head.InsertAfter(&s->m_systemNode);
    *system = s;
    return kSndLibOk;
}

// Declares `s` and returns from the enclosing function on a bad handle, which relies on kSndLibOk
// being zero. It expands to two statements, so it must stand on its own at the top of the
// function, not as the body of an if.
#define SNDLIB_SYSTEM_CHECK(system)                             \
    SndLibSystem* s = nullptr;                                  \
    if (SndLibResult r_ = SndLibCheckSystem(system, &s))        \
        return r_

SndLibResult SndLibSystemRelease(SndLibSystem* system) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->Release();
}

SndLibResult SndLibSystemSetOutput(SndLibSystem* system, int32_t type) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->SetOutput(type);
}

// When the handle check fails `*count` keeps its old value. The other system getters leave their
// outputs alone in the same way, so the result has to be tested before the value is used.
SndLibResult SndLibSystemGetNumDrivers(SndLibSystem* system, int32_t* count) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->GetNumDrivers(count);
}

SndLibResult SndLibSystemGetDriverInfo(SndLibSystem* system, int32_t index, char* name, int32_t nameLength,
                                       SndLibGuid* id) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->GetDriverInfo(index, name, nameLength, id);
}

SndLibResult SndLibSystemGetDriverCaps(SndLibSystem* system, int32_t index, uint32_t* caps, int32_t* minRate,
                                       int32_t* maxRate, uint32_t* speakerMode) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->GetDriverCaps(index, caps, minRate, maxRate, speakerMode);
}

SndLibResult SndLibSystemGetDriver(SndLibSystem* system, int32_t* index) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->GetDriver(index);
}

SndLibResult SndLibSystemSetSoftwareChannels(SndLibSystem* system, int32_t count) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->SetSoftwareChannels(count);
}

SndLibResult SndLibSystemSetDspBufferSize(SndLibSystem* system, uint32_t length, int32_t count) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->SetDspBufferSize(length, count);
}

SndLibResult SndLibSystemSetSpeakerMode(SndLibSystem* system, uint32_t mode) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->SetSpeakerMode(mode);
}

SndLibResult SndLibSystemInit(SndLibSystem* system, int32_t maxChannels, uint32_t flags, void* driverData) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->Init(maxChannels, flags, driverData);
}

SndLibResult SndLibSystemUpdate(SndLibSystem* system) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->Update();
}

SndLibResult SndLibSystemSet3dSettings(SndLibSystem* system, float doppler, float distanceFactor, float rolloff) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->Set3dSettings(doppler, distanceFactor, rolloff);
}

SndLibResult SndLibSystemSet3dListenerAttributes(SndLibSystem* system, int listener, const float* position,
                                                 const float* velocity, const float* forward, const float* up) {
    SNDLIB_SYSTEM_CHECK(system);
    // Gathers three loose floats into an engine vector. Null is passed on as null, which keeps an
    // omitted vector distinct from one that is all zeros.
    auto vector = [](const float* v, SndLibVector* out) -> const SndLibVector* {
        if (!v)
            return nullptr;
        *out = {v[0], v[1], v[2]};
        return out;
    };
    // The converted vectors live in this stack frame, so the pointers handed on are good only
    // until the call returns.
    SndLibVector p, v, f, u;
    return s->Set3dListenerAttributes(listener, vector(position, &p), vector(velocity, &v), vector(forward, &f),
                                      vector(up, &u));
}

SndLibResult SndLibSystemGetHardwareChannels(SndLibSystem* system, int32_t* hardware2d, int32_t* hardware3d,
                                             int32_t* total) {
    SNDLIB_SYSTEM_CHECK(system);
    return s->GetHardwareChannels(hardware2d, hardware3d, total);
}

// `info` arrives untyped and the cast cannot check it, so it must really point to a
// SndLibCreateSoundInfo.
SndLibResult SndLibSystemCreateSound(SndLibSystem* system, const char* nameOrData, uint32_t mode, void* info,
                                     SndLibSound** sound) {
    SNDLIB_SYSTEM_CHECK(system);
    return SndLibSystemCreateSoundFront(s, nameOrData, mode, static_cast<const SndLibCreateSoundInfo*>(info), sound);
}

// `*channel` is both input and output: with index -2 it is read for the slot to use. A null sound
// or a system without channels sets it to 0, which the channel check refuses, so an old handle is
// not mistaken for the new one.
SndLibResult SndLibSystemPlaySound(SndLibSystem* system, int32_t index, SndLibSound* sound, bool paused,
                                   SndLibChannelHandle* channel) {
    SNDLIB_SYSTEM_CHECK(system);
    if (!channel)
        return kSndLibErrInvalidParam;
    if (!sound) {
        *channel = 0;
        return kSndLibErrInvalidParam;
    }
    if (!s->m_channels) {
        *channel = 0;
        return kSndLibErrUninitialised;
    }
    // Index -2: the slot the caller's handle names, whatever its reuse count.
    SndLibChannel* named = nullptr;
    // The handle counts only if it belongs to this system and its slot is in range; otherwise
    // `named` stays null and SndLibSystemPlayOnChannel gets no slot. On system 2 the handle
    // 0x20050003 names slot 5, on system 1 it names none.
    if (index == -2 && (*channel >> kSndLibHandleSystemShift) == uint32_t(s->m_index)) {
        const int32_t slot = int32_t((*channel >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask);
        if (slot < s->m_channelCount)
            named = &s->m_channels[slot];
    }
    return SndLibSystemPlayOnChannel(s, index, sound, paused, named, channel);
}

// System 1 and index 5 give 0x10050000: the system lands in bits 28 and up, the slot in bits 16 to
// 27, and the low 16 bits stay 0. The slot itself is not examined, so an idle channel gets a
// handle too.
SndLibResult SndLibSystemGetChannel(SndLibSystem* system, int32_t index, SndLibChannelHandle* channel) {
    SNDLIB_SYSTEM_CHECK(system);
    if (!channel || index < 0 || index >= s->m_channelCount)
        return kSndLibErrInvalidParam;
    *channel = ((uint32_t(s->m_index) << 12) | (uint32_t(index) & kSndLibHandleIndexMask)) << 16;
    return kSndLibOk;
}

#undef SNDLIB_SYSTEM_CHECK

SndLibResult SndLibSoundRelease(SndLibSound* sound) {
    SndLibSound* checked = nullptr;
    if (SndLibResult r = SndLibCheckSound(sound, &checked))
        return r;
    return checked->Release(true);
}

SndLibResult SndLibSoundLock(SndLibSound* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                             uint32_t* len1, uint32_t* len2) {
    SndLibSound* checked = nullptr;
    if (SndLibResult r = SndLibCheckSound(sound, &checked))
        return r;
    // The acquire load pairs with the release store the loading thread makes when it finishes, so
    // whoever sees the ready state also sees the data written before it. Loading, seeking and
    // failed sounds are all turned away.
    if (checked->m_openState.load(std::memory_order_acquire) != kSndLibOpenReady)
        return kSndLibErrNotReady;
    return checked->Lock(offset, length, ptr1, ptr2, len1, len2);
}

// The state is tested again, so the sound must still be ready at this point and not only when it
// was locked.
SndLibResult SndLibSoundUnlock(SndLibSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    SndLibSound* checked = nullptr;
    if (SndLibResult r = SndLibCheckSound(sound, &checked))
        return r;
    if (checked->m_openState.load(std::memory_order_acquire) != kSndLibOpenReady)
        return kSndLibErrNotReady;
    return checked->Unlock(ptr1, ptr2, len1, len2);
}

// The channel counterpart, declaring `c`. The handle is resolved afresh in each call, because a
// slot can pass to another sound between two calls.
#define SNDLIB_CHANNEL_CHECK(handle)                          \
    SndLibChannel* c = nullptr;                               \
    if (SndLibResult r_ = SndLibCheckChannel(handle, &c))     \
        return r_

// A handle with a non-zero count no longer matches once its slot has been reused, so a late stop
// does not cut off the sound that took the slot over.
SndLibResult SndLibChannelStop(SndLibChannelHandle channel) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->Stop();
}

SndLibResult SndLibChannelSetPaused(SndLibChannelHandle channel, bool paused) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetPaused(paused);
}

SndLibResult SndLibChannelSetVolume(SndLibChannelHandle channel, float volume) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetVolume(volume, false);
}

SndLibResult SndLibChannelSetFrequency(SndLibChannelHandle channel, float frequency) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetFrequency(frequency);
}

SndLibResult SndLibChannelSetPan(SndLibChannelHandle channel, float pan) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetPan(pan, true);
}

// Spelled out instead of using the macro, because a failed check must also set the position to 0.
SndLibResult SndLibChannelGetPosition(SndLibChannelHandle channel, uint32_t* position, uint32_t unit) {
    SndLibChannel* c = nullptr;
    if (SndLibResult r = SndLibCheckChannel(channel, &c)) {
        if (position)
            *position = 0;
        return r;
    }
    // Clears the ignored bit from the unit, so the channel sees the same unit with or without it.
    return c->GetPosition(position, unit & ~uint32_t(kSndLibTimeIgnoredBit));
}

SndLibResult SndLibChannelSet3dAttributes(SndLibChannelHandle channel, const float* position,
                                          const float* velocity) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->Set3dAttributes(position, velocity);
}

SndLibResult SndLibChannelSet3dMinMaxDistance(SndLibChannelHandle channel, float minimum, float maximum) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->Set3dMinMaxDistance(minimum, maximum);
}

// A stale handle answers false as well as returning the error, so a caller that polls for the end
// of a sound and looks only at the flag still sees it end.
SndLibResult SndLibChannelIsPlaying(SndLibChannelHandle channel, bool* playing) {
    SndLibChannel* c = nullptr;
    if (SndLibResult r = SndLibCheckChannel(channel, &c)) {
        if (playing)
            *playing = false;
        return r;
    }
    return c->IsPlaying(playing);
}

SndLibResult SndLibChannelSetLoopCount(SndLibChannelHandle channel, int32_t count) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetLoopCount(count);
}

SndLibResult SndLibChannelSetMute(SndLibChannelHandle channel, bool mute) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetMute(mute);
}

SndLibResult SndLibChannelSetPosition(SndLibChannelHandle channel, uint32_t position, uint32_t unit) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetPosition(position, unit);
}

SndLibResult SndLibChannelSetMode(SndLibChannelHandle channel, uint32_t mode) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetMode(mode);
}

SndLibResult SndLibChannelSetLoopPoints(SndLibChannelHandle channel, uint32_t start, uint32_t startUnit, uint32_t end,
                                        uint32_t endUnit) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetLoopPoints(start, startUnit, end, endUnit);
}

// The handle is tested before `levels`, so a stale handle with null levels reports the handle
// error.
SndLibResult SndLibChannelSetSpeakerMix(SndLibChannelHandle channel, const float* levels) {
    SNDLIB_CHANNEL_CHECK(channel);
    if (!levels)
        return kSndLibErrInvalidParam;
    return c->SetSpeakerMix(levels, true);
}

SndLibResult SndLibChannelSetSpeakerLevels(SndLibChannelHandle channel, int32_t speaker, const float* levels,
                                           int32_t count) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetSpeakerLevels(speaker, levels, count, true);
}

SndLibResult SndLibChannelGetSpeakerLevels(SndLibChannelHandle channel, int32_t speaker, float* levels,
                                           int32_t count) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->GetSpeakerLevels(speaker, levels, count);
}

SndLibResult SndLibChannelSetDelay(SndLibChannelHandle channel, int32_t kind, uint32_t value, uint32_t value2) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetDelay(kind, value, value2);
}

SndLibResult SndLibChannelSetChannelGroup(SndLibChannelHandle channel, SndLibChannelGroup* group) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetChannelGroup(group, true);
}

SndLibResult SndLibChannelSetCallback(SndLibChannelHandle channel, int32_t kind, SndLibChannelCallback callback,
                                      void* user) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->SetCallback(kind, callback, user);
}

// As in SndLibChannelIsPlaying, the macro is avoided so that a failed check still gives the caller
// a defined answer.
SndLibResult SndLibChannelIsVirtual(SndLibChannelHandle channel, bool* isVirtual) {
    SndLibChannel* c = nullptr;
    if (SndLibResult r = SndLibCheckChannel(channel, &c)) {
        if (isVirtual)
            *isVirtual = false;
        return r;
    }
    return c->IsVirtual(isVirtual);
}

SndLibResult SndLibChannelGetAudibility(SndLibChannelHandle channel, float* level) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->GetAudibility(level, true);
}

SndLibResult SndLibChannelGetCurrentSound(SndLibChannelHandle channel, SndLibSound** sound) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->GetCurrentSound(sound);
}

SndLibResult SndLibChannelGetIndex(SndLibChannelHandle channel, int32_t* index) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->GetIndex(index);
}

SndLibResult SndLibChannelSet3dOcclusion(SndLibChannelHandle channel, float direct, float reverb) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->Set3dOcclusion(direct, reverb, true);
}

SndLibResult SndLibChannelGetDsp(SndLibChannelHandle channel, SndLibDsp** unit) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->GetDsp(unit);
}

SndLibResult SndLibChannelGetDspHead(SndLibChannelHandle channel, SndLibDsp** unit) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->GetDspHead(unit);
}

// Only the channel handle is checked at this level; `unit` goes to the channel as given.
SndLibResult SndLibChannelAddDsp(SndLibChannelHandle channel, SndLibDsp* unit) {
    SNDLIB_CHANNEL_CHECK(channel);
    return c->AddDsp(unit);
}

#undef SNDLIB_CHANNEL_CHECK
