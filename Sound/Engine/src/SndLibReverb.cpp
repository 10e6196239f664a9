/*
 * Stores reverb settings per instance, feeds them to DSP units and mixes the reverbs placed in the
 * world into one ambient reverb. The system has two fixed objects, m_reverb and m_ambientReverb,
 * and a list of placed ones; SndLibSystemInitReverbs fills the two slots and installs the ops that
 * carry the voices' records to m_reverb. New settings for the fixed objects pass through ApplyTo,
 * which builds and links a missing unit when wanted, and then SetProperties, which sends the
 * changed parameters. The blend weighs placed reverbs at the listener, while the geometry pass
 * sets the channels' send levels.
 */
#include "Sound/Engine/src/SndLibReverb.h"

#include <algorithm>
#include <cstring>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibGeometry.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibReverbWeighting.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"

// MakeSends copies this into each new send record, so it is what a channel reports until another
// record is stored.
const SndLibReverbChannelProperties kSndLibReverbChannelDefaults = {
    0, 0, 0, 0, 0, 0.0f, 0, 0.25f, 1.5f, 1.0f, 0, 1.0f, 0, 0.0f, 0.0f, 0.0f, 1.0f, 15};

namespace {

bool InstanceOk(int32_t i) {
    return i >= 0 && i < kSndLibReverbInstances;
}

template <class T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Works on a copy, so fields without a limit here, such as the instance, pass through unchanged.
// The environment range starts at -1 because that value marks a reverb as off. A room of 500 comes
// back as 0, one of -12000 as -10000.
SndLibReverbProperties Clamped(const SndLibReverbProperties& in) {
    SndLibReverbProperties p = in;
    p.environment = Clamp(p.environment, -1, 25);
    p.environmentSize = Clamp(p.environmentSize, 1.0f, 100.0f);
    p.environmentDiffusion = Clamp(p.environmentDiffusion, 0.0f, 1.0f);
    p.room = Clamp(p.room, -10000, 0);
    p.roomHf = Clamp(p.roomHf, -10000, 0);
    p.roomLf = Clamp(p.roomLf, -10000, 0);
    p.decayTime = Clamp(p.decayTime, 0.1f, 20.0f);
    p.decayHfRatio = Clamp(p.decayHfRatio, 0.1f, 2.0f);
    p.decayLfRatio = Clamp(p.decayLfRatio, 0.1f, 2.0f);
    p.reflections = Clamp(p.reflections, -10000, 1000);
    p.reflectionsDelay = Clamp(p.reflectionsDelay, 0.0f, 0.3f);
    p.reverb = Clamp(p.reverb, -10000, 2000);
    p.reverbDelay = Clamp(p.reverbDelay, 0.0f, 0.1f);
    p.echoTime = Clamp(p.echoTime, 0.075f, 0.25f);
    p.echoDepth = Clamp(p.echoDepth, 0.0f, 1.0f);
    p.modulationTime = Clamp(p.modulationTime, 0.04f, 4.0f);
    p.modulationDepth = Clamp(p.modulationDepth, 0.0f, 1.0f);
    p.airAbsorptionHf = Clamp(p.airAbsorptionHf, -100.0f, 0.0f);
    p.hfReference = Clamp(p.hfReference, 1000.0f, 20000.0f);
    p.lfReference = Clamp(p.lfReference, 20.0f, 1000.0f);
    p.roomRolloffFactor = Clamp(p.roomRolloffFactor, 0.0f, 10.0f);
    p.diffusion = Clamp(p.diffusion, 0.0f, 100.0f);
    p.density = Clamp(p.density, 0.0f, 100.0f);
    return p;
}

bool Has3dReverbs(const SndLibSystem* s) {
    return s && !s->m_3dReverbs.Empty();
}

// The flags that name instance i in a channel's record.
uint32_t InstanceFlag(int32_t i) {
    // Instance 0 has no bit of its own; 1, 2 and 3 give 0x10, 0x20 and 0x40. The separate case is
    // needed because i - 1 would be a negative shift.
    return i == 0 ? 0u : (0x10u << (i - 1));
}

// Voices' records go to m_reverb and not to the ambient or placed reverbs. The null connection
// leaves the stored link of the send as it is.
SndLibResult ChannelSet(SndLibSystem* s, int32_t instance, int32_t channel, const SndLibReverbChannelProperties* p) {
    if (!s->m_reverb)
        return kSndLibErrUninitialised;
    return s->m_reverb->SetChannelProperties(instance, channel, p, nullptr);
}

SndLibResult ChannelGet(SndLibSystem* s, int32_t instance, int32_t channel, SndLibReverbChannelProperties* p) {
    if (!s->m_reverb)
        return kSndLibErrUninitialised;
    return s->m_reverb->GetChannelProperties(instance, channel, p, nullptr);
}

// Has static lifetime, so the pointer handed over in SndLibSystemInitReverbs stays valid.
const SndLibReverbChannelOps kChannelOps = {ChannelSet, ChannelGet};

}  // namespace

SndLibReverb::SndLibReverb() {
    // List walks get back from a node to its reverb through this pointer.
    m_node.owner = this;
}

// Uses the same system count that MakeSends sizes the arrays with. A reverb detached from its
// system has no valid channel.
bool SndLibReverb::ChannelInRange(int32_t channel) const {
    return m_system && channel >= 0 && channel < m_system->m_channelCount;
}

// Can be called repeatedly: an existing array is kept with its records. Without a system or
// channels it succeeds and leaves sends null, and the send accessors then answer
// kSndLibErrReverbInstance.
SndLibResult SndLibReverb::MakeSends(Instance* in) {
    if (in->sends || !m_system)
        return kSndLibOk;
    const int32_t count = std::max(m_system->m_channelCount, 0);
    if (count == 0)
        return kSndLibOk;
    auto* sends = static_cast<SndLibReverbSend*>(
        SndLibMemAllocZero(size_t(count) * sizeof(SndLibReverbSend), __FILE__, __LINE__));
    if (!sends)
        return kSndLibErrMemory;
    for (int32_t c = 0; c < count; ++c)
        sends[c] = {kSndLibReverbChannelDefaults, nullptr, 0.0f};
    in->sends = sends;
    return kSndLibOk;
}

// Prepares the settings of each instance but makes send records for instance 0 alone; the others
// get theirs in CreateInstanceUnit. No DSP unit is made here.
SndLibResult SndLibReverb::Init(SndLibSystem* system, bool is3d, int32_t mode) {
    m_system = system;
    m_3d = is3d;
    m_mode = mode;
    // Compares against the system's slots, so a fixed reverb must already be stored in its slot
    // when Init runs, or it would not count as main.
    m_main = system && (this == system->m_reverb || this == system->m_ambientReverb);
    for (int32_t i = 0; i < kSndLibReverbInstances; ++i) {
        SndLibReverbProperties p = kSndLibReverbOff;
        // SetProperties picks the slot from this field; without it each pass would write to the
        // same instance.
        p.instance = i;
        if (SndLibResult r = SetProperties(&p))
            return r;
    }
    if (SndLibResult r = MakeSends(&m_instances[0]))
        return r;
    m_position[0] = m_position[1] = m_position[2] = 0.0f;
    m_minDistance = m_maxDistance = m_range = 0.0f;
    return kSndLibOk;
}

// Frees the sends and units, then leaves the system's list. A reverb that was in the list changes
// the mix by going, so the blend is run again without it.
SndLibResult SndLibReverb::Release(bool freeMemory) {
    for (int32_t i = 0; i < kSndLibReverbInstances; ++i) {
        Instance& in = m_instances[i];
        SndLibMemFree(in.sends, __FILE__, __LINE__);
        in.sends = nullptr;
        if (in.unit)
            in.unit->Release(true);
        in.unit = nullptr;
    }
    // Must be read before Remove, which would erase the evidence that the reverb was listed.
    const bool was3d = !m_node.Empty();
    m_node.Remove();
    SndLibSystem* s = m_system;
    if (s && was3d) {
        SndLibSystemBlend3dReverbs(s);
        // With the last placed reverb gone, the plain ambient settings replace the last blend.
        // SetProperties then sees an empty list, so an environment of -1 switches the ambient unit
        // off.
        if (!Has3dReverbs(s) && s->m_ambientReverb)
            SndLibSystemSetAmbientReverbProperties(s, &s->m_ambientProperties, false);
    }
    // The object is gone after this, so no member may be touched below.
    if (freeMemory)
        SndLibDelete(this, __FILE__, __LINE__);
    return kSndLibOk;
}

// Makes the send records first, even when the unit already exists, since ApplyTo reads them right
// after this call. The unit comes from the first registered description of the reverb type; with
// no factory the count stays 0 and the result is kSndLibErrPlugin. Linking the unit into the
// network is left to the caller.
SndLibResult SndLibReverb::CreateInstanceUnit(int32_t instance) {
    if (!InstanceOk(instance))
        return kSndLibErrReverbInstance;
    if (!m_system)
        return kSndLibErrUnitMissing;
    Instance& in = m_instances[instance];
    if (SndLibResult r = MakeSends(&in))
        return r;
    if (in.unit)
        return kSndLibOk;
    SndLibPluginFactory* factory = m_system->m_pluginFactory;
    SndLibDspDescription* found = nullptr;
    int32_t count = 0;
    if (factory)
        factory->GetDspCount(&count);
    for (int32_t i = 0; i < count && !found; ++i) {
        SndLibDspDescription* d = nullptr;
        if (factory->GetDsp(i, &d) == kSndLibOk && d && d->type == kSndLibDspTypeSfxReverb)
            found = d;
    }
    if (!found)
        return kSndLibErrPlugin;
    // The channel count is changed on a copy, so the factory's registered description keeps its
    // own.
    SndLibDspDescription copy = *found;
    copy.channels = m_system->m_outputChannels;
    SndLibDsp* unit = nullptr;
    if (SndLibResult r = factory->CreateDsp(&copy, &unit))
        return r;
    unit->m_system = m_system;
    // The table in SetProperties starts at index 1, so property changes do not overwrite this
    // value.
    unit->SetParameter(0, -10000.0f);
    in.unit = unit;
    // A new unit has not received the stored settings, so comparing old with new would miss
    // values. This makes the next SetProperties send the whole table.
    in.sendAll = true;
    return kSndLibOk;
}

// Unlinks the unit before releasing it. The send records stay, with their properties and levels,
// so a unit made later can pick them up.
SndLibResult SndLibReverb::ReleaseInstanceUnit(int32_t instance) {
    if (!InstanceOk(instance))
        return kSndLibErrReverbInstance;
    Instance& in = m_instances[instance];
    if (in.unit) {
        in.unit->DisconnectAll(true, true);
        in.unit->Release(true);
        in.unit = nullptr;
    }
    // These pointers named links of the unit just released and must not outlive it.
    if (in.sends && m_system)
        for (int32_t c = 0; c < m_system->m_channelCount; ++c)
            in.sends[c].connection = nullptr;
    return kSndLibOk;
}

// Stores the clamped settings first, then brings an existing unit into line. Without a unit the
// values are simply kept, to be sent once CreateInstanceUnit has made one. Calling it again with
// equal values sends no parameters, unless sendAll is set.
SndLibResult SndLibReverb::SetProperties(const SndLibReverbProperties* properties) {
    if (!properties)
        return kSndLibErrInvalidParam;
    if (!InstanceOk(properties->instance))
        return kSndLibErrReverbInstance;
    Instance& in = m_instances[properties->instance];
    const SndLibReverbProperties old = in.properties;
    const SndLibReverbProperties p = Clamped(*properties);
    in.properties = p;
    if (SndLibDsp* unit = in.unit) {
        // A main reverb with environment -1 is off, except while placed reverbs exist: the blend
        // then plays through the ambient unit, and its result may itself carry -1. A reverb that
        // is not main stays active.
        bool active = true;
        if (m_main && p.environment == -1)
            active = Has3dReverbs(m_system);
        if (active) {
            unit->m_flags |= kSndLibDspActive;
        } else {
            // Reset runs on the change from active to inactive, so repeated off calls do not
            // repeat it.
            if (unit->m_flags & kSndLibDspActive)
                unit->Reset();
            unit->m_flags &= ~uint32_t(kSndLibDspActive);
        }
        // Taken and cleared in one step, so the full send happens once per new unit.
        const bool all = in.sendAll;
        in.sendAll = false;
        // Each row pairs a unit parameter index with its new and old value. The integer levels lie
        // within -10000 and 2000 after clamping, which a float holds exactly, so the comparison is
        // exact. Fields without a row, such as the echo and modulation ones, are stored but do not
        // reach the unit.
        const struct {
            int index;
            float now, before;
        } fields[] = {
            {1, float(p.room), float(old.room)},
            {2, float(p.roomHf), float(old.roomHf)},
            {3, p.roomRolloffFactor, old.roomRolloffFactor},
            {4, p.decayTime, old.decayTime},
            {5, p.decayHfRatio, old.decayHfRatio},
            {6, float(p.reflections), float(old.reflections)},
            {7, p.reflectionsDelay, old.reflectionsDelay},
            {8, float(p.reverb), float(old.reverb)},
            {9, p.reverbDelay, old.reverbDelay},
            {10, p.diffusion, old.diffusion},
            {11, p.density, old.density},
            {12, p.hfReference, old.hfReference},
            {13, float(p.roomLf), float(old.roomLf)},
            {14, p.lfReference, old.lfReference},
        };
        for (const auto& f : fields)
            if (all || f.now != f.before)
                if (SndLibResult r = unit->SetParameter(f.index, f.now))
                    return r;
    }
    // An output with its own reverb hook also gets the clamped settings, for m_reverb but not for
    // the ambient one. The hook's result becomes the result of the call.
    if (m_main && m_system && this == m_system->m_reverb && m_system->m_output &&
        m_system->m_output->m_description.setReverbProperties)
        return m_system->m_output->m_description.setReverbProperties(&m_system->m_output->m_state, &in.properties);
    return kSndLibOk;
}

// The caller names the wanted instance in the record's instance field before the call; the rest is
// overwritten.
SndLibResult SndLibReverb::GetProperties(SndLibReverbProperties* properties) const {
    if (!properties)
        return kSndLibErrInvalidParam;
    if (!InstanceOk(properties->instance))
        return kSndLibErrReverbInstance;
    *properties = m_instances[properties->instance].properties;
    return kSndLibOk;
}

// A null record or null connection leaves that half of the send alone, so the two can be set
// independently. An instance whose sends were not made yet answers the same error as an index out
// of range.
SndLibResult SndLibReverb::SetChannelProperties(int32_t instance, int32_t channel,
                                                const SndLibReverbChannelProperties* p,
                                                SndLibDspConnection* connection) {
    if (!InstanceOk(instance) || !m_instances[instance].sends)
        return kSndLibErrReverbInstance;
    if (!ChannelInRange(channel))
        return kSndLibErrInvalidParam;
    SndLibReverbSend& send = m_instances[instance].sends[channel];
    if (p)
        send.properties = *p;
    if (connection)
        send.connection = connection;
    return kSndLibOk;
}

SndLibResult SndLibReverb::GetChannelProperties(int32_t instance, int32_t channel, SndLibReverbChannelProperties* p,
                                                SndLibDspConnection** connection) const {
    if (!InstanceOk(instance) || !m_instances[instance].sends)
        return kSndLibErrReverbInstance;
    if (!ChannelInRange(channel))
        return kSndLibErrInvalidParam;
    const SndLibReverbSend& send = m_instances[instance].sends[channel];
    if (p)
        *p = send.properties;
    if (connection)
        *connection = send.connection;
    return kSndLibOk;
}

// The level is kept beside the record, so changing it leaves the channel's properties as they are.
SndLibResult SndLibReverb::SetChannelSendLevel(int32_t instance, int32_t channel, float level) {
    if (!InstanceOk(instance) || !m_instances[instance].sends)
        return kSndLibErrReverbInstance;
    if (!ChannelInRange(channel))
        return kSndLibErrInvalidParam;
    m_instances[instance].sends[channel].level = level;
    return kSndLibOk;
}

SndLibResult SndLibReverb::GetChannelSendLevel(int32_t instance, int32_t channel, float* level) const {
    if (!level)
        return kSndLibErrInvalidParam;
    if (!InstanceOk(instance) || !m_instances[instance].sends)
        return kSndLibErrReverbInstance;
    if (!ChannelInRange(channel))
        return kSndLibErrInvalidParam;
    *level = m_instances[instance].sends[channel].level;
    return kSndLibOk;
}

// Checks both distances before writing, so a rejected call changes nothing. Equal distances are
// allowed and give a range of 0; 10 and 50 give 40. A null position keeps the old place.
SndLibResult SndLibReverb::Set3dAttributes(const float position[3], float minDistance, float maxDistance) {
    if (minDistance < 0.0f || maxDistance < minDistance)
        return kSndLibErrInvalidParam;
    if (position)
        std::memcpy(m_position, position, sizeof(m_position));
    m_minDistance = minDistance;
    m_maxDistance = maxDistance;
    m_range = maxDistance - minDistance;
    return kSndLibOk;
}

SndLibResult SndLibReverb::Get3dAttributes(float position[3], float* minDistance, float* maxDistance) const {
    if (position)
        std::memcpy(position, m_position, sizeof(m_position));
    if (minDistance)
        *minDistance = m_minDistance;
    if (maxDistance)
        *maxDistance = m_maxDistance;
    return kSndLibOk;
}

SndLibResult SndLibReverb::GetActive(bool* active) const {
    if (!active)
        return kSndLibErrInvalidParam;
    *active = m_active;
    return kSndLibOk;
}

SndLibResult SndLibReverb::SetActive(bool active) {
    // Just the flag changes here; the blend and the geometry pass read it on their next run.
    m_active = active;
    return kSndLibOk;
}

// Whether a unit is active depends on m_main, so the stored settings are applied again after the
// change. Unchanged parameters are not sent a second time.
SndLibResult SndLibReverb::SetMain(bool main) {
    m_main = main;
    for (int32_t i = 0; i < kSndLibReverbInstances; ++i) {
        // A copy, because SetProperties writes to the very slot this comes from.
        const SndLibReverbProperties p = m_instances[i].properties;
        if (SndLibResult r = SetProperties(&p))
            return r;
    }
    return kSndLibOk;
}

// Packs the placement for the shared gain calculation and changes no state. The point need not be
// a listener: the geometry pass hands in the position of a sound source.
void SndLibReverb::Get3dGain(const float listener[3], float* gain, float* weight) const {
    SndLibReverbPlace place;
    place.is3d = m_3d;
    std::memcpy(place.position, m_position, sizeof(m_position));
    place.minDistance = m_minDistance;
    place.maxDistance = m_maxDistance;
    place.range = m_range;
    SndLibReverb3dGain(place, listener, gain, weight);
}

// ---- the system's side ----

SndLibResult SndLibSystemInitReverbs(SndLibSystem* s) {
    // Installed before the reverbs exist; until m_reverb is filled, the ops answer
    // kSndLibErrUninitialised.
    SndLibRealChannelSetReverbOps(&kChannelOps);
    if (!s->m_geometry) {
        s->m_geometry = SndLibNew<SndLibGeometryManager>(__FILE__, __LINE__);
        if (!s->m_geometry)
            return kSndLibErrMemory;
    }
    for (SndLibReverb** slot : {&s->m_reverb, &s->m_ambientReverb}) {
        // Filled slots are kept, so a second call makes just what is lacking.
        if (*slot)
            continue;
        *slot = SndLibNew<SndLibReverb>(__FILE__, __LINE__);
        if (!*slot)
            return kSndLibErrMemory;
        // The slot is written before Init, which compares the object with it to set m_main.
        if (SndLibResult r = (*slot)->Init(s, false, 2))
            return r;
    }
    return kSndLibOk;
}

void SndLibSystemReleaseReverbs(SndLibSystem* s) {
    while (!s->m_3dReverbs.Empty()) {
        auto* r = static_cast<SndLibReverb*>(s->m_3dReverbs.next->owner);
        r->m_node.Remove();
        // Without a system, Release skips its blend; otherwise each removal would mix the
        // remaining reverbs again during teardown.
        r->m_system = nullptr;
        r->Release(true);
    }
    for (SndLibReverb** slot : {&s->m_reverb, &s->m_ambientReverb}) {
        if (*slot)
            (*slot)->Release(true);
        *slot = nullptr;
    }
    SndLibDelete(s->m_geometry, __FILE__, __LINE__);
    s->m_geometry = nullptr;
}

// The caller's pointer is cleared early, so a failure after that leaves it null. Mode 2 makes the
// reverb a part of the blend, where mode 1 would get a level of its own.
SndLibResult SndLibSystemCreateReverb(SndLibSystem* s, SndLibReverb** reverb) {
    if (!reverb)
        return kSndLibErrInvalidParam;
    *reverb = nullptr;
    if (!s->m_initialised)
        return kSndLibErrUninitialised;
    auto* r = SndLibNew<SndLibReverb>(__FILE__, __LINE__);
    if (!r)
        return kSndLibErrMemory;
    if (SndLibResult e = r->Init(s, true, 2)) {
        r->Release(true);
        return e;
    }
    // Joins the list after Init has succeeded. The error path above therefore releases a reverb
    // that was never listed, which triggers no blend.
    s->m_3dReverbs.InsertAfter(&r->m_node);
    *reverb = r;
    return kSndLibOk;
}

namespace {

// Makes the instance's unit when it is wanted, feeds it into the target unit
// and gives every channel its send record, then applies the properties.
SndLibResult ApplyTo(SndLibSystem* s, SndLibReverb* reverb, const SndLibReverbProperties* p, bool force,
                     bool instanceFlags) {
    if (!p)
        return kSndLibErrInvalidParam;
    if (!reverb)
        return kSndLibErrUninitialised;
    const int32_t i = p->instance;
    if (!InstanceOk(i))
        return kSndLibErrReverbInstance;
    SndLibReverb::Instance& in = reverb->m_instances[i];
    // A unit is built when the settings turn the reverb on or the caller forces it, and just for a
    // software output. In the other cases the settings are stored and no unit appears.
    if (!in.unit && (force || p->environment != -1) && s->m_softwareOutput) {
        if (!s->m_targetUnit)
            return kSndLibErrUninitialised;
        if (SndLibResult r = reverb->CreateInstanceUnit(i))
            return r;
        SndLibDspConnection* connection = nullptr;
        if (SndLibResult r = s->m_targetUnit->AddInput(in.unit, &connection)) {
            // Drops the unlinked unit, so that a later call tries again instead of finding a unit
            // that feeds nothing.
            reverb->ReleaseInstanceUnit(i);
            return r;
        }
        if (connection)
            connection->SetVolume(1.0f);
        for (int32_t c = 0; c < s->m_channelCount; ++c) {
            SndLibChannel& channel = s->m_channels[c];
            // Channels without a voice have nothing to take the record.
            if (!channel.m_real[0])
                continue;
            SndLibReverbChannelProperties record = in.sends[c].properties;
            // 0x70 covers the three instance bits, so the old instance is cleared before the new
            // one is named. For instance 2, flags of 0x1F become 0x0F and then 0x2F. The ambient
            // path passes no instance flag and leaves the bits at 0.
            record.flags = (record.flags & ~0x70u) | (instanceFlags ? InstanceFlag(i) : 0u);
            channel.m_real[0]->SetReverbProperties(&record);
        }
        // Provisional: SetProperties below may clear it again, for instance for a forced unit with
        // environment -1 and no placed reverbs.
        in.unit->m_flags |= kSndLibDspActive;
    }
    return reverb->SetProperties(p);
}

}  // namespace

SndLibResult SndLibSystemSetReverbProperties(SndLibSystem* s, const SndLibReverbProperties* p) {
    // Not forced, so an environment of -1 does not build a unit just to keep it silent.
    return ApplyTo(s, s->m_reverb, p, false, true);
}

SndLibResult SndLibSystemGetReverbProperties(SndLibSystem* s, SndLibReverbProperties* p) {
    if (!s->m_reverb)
        return kSndLibErrUninitialised;
    return s->m_reverb->GetProperties(p);
}

// The blend passes force, so that the unit is built even if the blended environment is -1.
SndLibResult SndLibSystemSetAmbientReverbProperties(SndLibSystem* s, const SndLibReverbProperties* p, bool force) {
    if (!p)
        return kSndLibErrInvalidParam;
    // The ambient reverb has one instance of its own.
    SndLibReverbProperties own = *p;
    own.instance = 0;
    return ApplyTo(s, s->m_ambientReverb, &own, force, false);
}

// Stores the settings without touching the ambient unit; they take effect at the next blend or
// when the last placed reverb is released.
SndLibResult SndLibSystemSetAmbientProperties(SndLibSystem* s, const SndLibReverbProperties* p) {
    if (!p)
        return kSndLibErrInvalidParam;
    s->m_ambientProperties = *p;
    // Stays set once an environment other than -1 has been given. A later -1 does not clear it, so
    // the blend keeps running and can bring the room down.
    if (p->environment != -1)
        s->m_ambientSet = true;
    return kSndLibOk;
}

SndLibResult SndLibSystemGetAmbientProperties(SndLibSystem* s, SndLibReverbProperties* p) {
    if (!p)
        return kSndLibErrInvalidParam;
    *p = s->m_ambientProperties;
    return kSndLibOk;
}

int32_t SndLibSystemCountReverbs(SndLibSystem* s, int32_t kind) {
    int32_t n = 0;
    for (SndLibListNode* node = s->m_3dReverbs.next; node != &s->m_3dReverbs; node = node->next)
        if (static_cast<SndLibReverb*>(node->owner)->m_mode == kind)
            ++n;
    return n;
}

// Mixes the active placed reverbs by their weight at the listener, fills what is missing up to 1
// with the ambient settings, and hands the normalised result to the ambient reverb. Placed reverbs
// thus sound through the ambient unit and not through units of their own.
SndLibResult SndLibSystemBlend3dReverbs(SndLibSystem* s) {
    SndLibReverbSum sum;
    float total = 0.0f;
    // With several listeners, the first one decides the mix.
    const SndLibVector& lp = s->m_listeners[0].position;
    const float listener[3] = {lp.x, lp.y, lp.z};
    for (SndLibListNode* node = s->m_3dReverbs.next; node != &s->m_3dReverbs; node = node->next) {
        auto* r = static_cast<SndLibReverb*>(node->owner);
        if (!r->m_active)
            continue;
        float gain = 0.0f, weight = 0.0f;
        r->Get3dGain(listener, &gain, &weight);
        if (gain > 0.0f && s->m_geometry) {
            float direct = 0.0f, reverb = 0.0f;
            s->m_geometry->LineOcclusion(listener, r->m_position, &direct, &reverb);
            // Walls reduce the share: an occlusion of 0.25 turns a weight of 0.8 into 0.6.
            gain *= 1.0f - reverb;
            weight *= 1.0f - reverb;
        }
        // A mode 1 reverb records its gain and stays out of the sum. For the others, weights below
        // 0.001 are dropped as inaudible.
        if (r->m_mode == 1) {
            r->m_level = gain;
        } else if (weight >= 0.001f) {
            SndLibReverbAccumulateAll(&sum, r->m_instances[0].properties, weight);
            total += weight;
        }
    }
    // Tested after the loop, so the mode 1 levels are refreshed even when no blend is applied.
    if (!s->m_ambientSet)
        return kSndLibOk;
    // Weights of 0.3 and 0.2 leave 0.5 for the ambient settings. Weights of 0.9 and 0.6 leave
    // nothing, and the sum is scaled by 1 / 1.5 below.
    if (total < 1.0f) {
        SndLibReverbProperties ambient = s->m_ambientProperties;
        // Ambient settings that are off enter through the room sum alone, at the -10000 floor, so
        // a listener leaving the placed reverbs hears the room fade.
        if (ambient.environment == -1) {
            ambient.room = -10000;
            SndLibReverbAccumulateRoom(&sum, ambient, 1.0f - total);
        } else {
            SndLibReverbAccumulateAll(&sum, ambient, 1.0f - total);
        }
        total = 1.0f;
    }
    SndLibReverbProperties blended{};
    SndLibReverbFinish(sum, &blended, 1.0f / total);
    return SndLibSystemSetAmbientReverbProperties(s, &blended, true);
}

// Refreshes a channel's direct and reverb occlusion targets and its send level in each active
// reverb. Without force it works only when something relevant changed: a listener moved, the
// geometry changed, or the voice is flagged both paused and playing. Voices that ignore geometry
// are left alone.
void SndLibChannelGeometryOcclusion(SndLibChannel* channel, bool force) {
    SndLibSystem* s = channel->m_system;
    SndLibRealChannel* real = channel->m_real[0];
    if (!s || !s->m_geometry || !real || (real->m_mode & kSndLibModeIgnoreGeometry))
        return;
    bool listenerMoved = false;
    for (int32_t i = 0; i < s->m_listenerCount; ++i)
        listenerMoved |= s->m_listeners[i].moved;
    const uint32_t v = real->m_voiceFlags;
    const bool pausedPlaying = (v & kSndLibVoicePaused) && (v & kSndLibVoicePlaying);
    if (!force && !listenerMoved && !s->m_geometryChanged && !pausedPlaying)
        return;
    const SndLibVector& lp = s->m_listeners[0].position;
    const float listener[3] = {lp.x, lp.y, lp.z};
    float source[3] = {channel->m_3d.position.x, channel->m_3d.position.y, channel->m_3d.position.z};
    // Head-relative positions are offsets from the listener, while the geometry works in world
    // space: listener (10, 0, 0) and offset (0, 0, 2) give (10, 0, 2).
    if (real->m_mode & kSndLibModeHeadRelative)
        for (int k = 0; k < 3; ++k)
            source[k] += listener[k];
    s->m_geometry->LineOcclusion(listener, source, &channel->m_directTarget, &channel->m_reverbTarget);

    // Each reverb hears the source through the walls between them.
    auto tell = [&](SndLibReverb* r, float level) {
        float held = 0.0f;
        // Writes when the level differs. A reverb without sends, or a channel out of range, fails
        // the read and is passed over.
        if (r->GetChannelSendLevel(0, channel->m_index, &held) == kSndLibOk && held != level)
            r->SetChannelSendLevel(0, channel->m_index, level);
    };
    // The ambient reverb has no place in the world, so no wall can lie between it and the source.
    if (s->m_ambientReverb)
        tell(s->m_ambientReverb, 1.0f);
    for (SndLibListNode* node = s->m_3dReverbs.next; node != &s->m_3dReverbs; node = node->next) {
        auto* r = static_cast<SndLibReverb*>(node->owner);
        if (!r->m_active)
            continue;
        float presence = 0.0f, weight = 0.0f;
        // Measured at the source, not the listener: this is how strongly the sound excites the
        // reverb. The weight is not needed here.
        r->Get3dGain(source, &presence, &weight);
        if (presence > 0.0f) {
            float direct = 0.0f, reverb = 0.0f;
            s->m_geometry->LineOcclusion(source, r->m_position, &direct, &reverb);
            presence *= 1.0f - reverb;
        }
        // Also told when the presence is 0, or a source that left the reverb's reach would keep
        // its old send level.
        tell(r, presence);
    }
}
