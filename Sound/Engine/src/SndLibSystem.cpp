/*
 * Brings one sound system up, runs it and takes it down. Choosing an output registers the plugins
 * when needed and creates the driver object; Init then opens it and builds the mix network, the
 * master groups, the channels and the stream thread in that order. Update carries the running
 * system forward by the time since the last call. Close stops the mixer before it releases the
 * units being mixed, and Init also begins with it. Several setters are refused after Init. The
 * sound list lock and the file system lock serve every system, so a global count decides when they
 * go.
 */
#include "Sound/Engine/src/SndLibSystem.h"

#include <cstring>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibStream.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/win32/SndLibAngle.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

// Goes up once at the very end of a successful Init and down in Close when m_initialised was set.
// A full Close that reads 1 here knows that it is the last system.
int32_t g_sndLibInitialisedSystems = 0;
// Made by the first Init that gets that far and shared by later ones; the last initialised system
// frees it.
SndLibCriticalSection* g_sndLibSoundListLock = nullptr;

namespace {

constexpr char kMasterGroupName[] = "SndLib master group";

// Clearing the pointer matters as much as freeing: MakeLock takes a non-null pointer for a lock
// that is ready to use.
void FreeLock(SndLibCriticalSection** lock) {
    if (*lock)
        SndLibCriticalSectionFree(*lock);
    *lock = nullptr;
}

// An existing lock is kept, so an Init after an earlier partial one, or with the stream thread
// still running, does not replace a lock that is in use.
SndLibResult MakeLock(SndLibCriticalSection** lock) {
    return *lock ? kSndLibOk : SndLibCriticalSectionCreate(lock, false);
}

}  // namespace

SndLibSystem::SndLibSystem() {
    static const float kPlaces[kSndLibSpeakers][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0},
                                                      {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    // All eight speakers get a default place first, because a speaker mode sets only the speakers
    // it uses. Mode 2 below then moves speakers 0 and 1 from the front corners to straight left
    // and right, and leaves the other six where they are.
    for (int i = 0; i < kSndLibSpeakers; ++i)
        PlaceSpeaker(i, kPlaces[i][0], kPlaces[i][1], true);
    ApplySpeakerMode(2);
}

SndLibSystem* SndLibSystem::Create() {
    return SndLibNew<SndLibSystem>(__FILE__, __LINE__);
}

// The object is deleted even when Close reports an error, so the pointer is dead after this call
// whatever the result.
SndLibResult SndLibSystem::Release() {
    // A failed init may have left its buffers to the next close: always close.
    const SndLibResult r = Close(false);
    m_systemNode.Remove();
    // Comes after Close, which still releases the output and the units that this factory created.
    if (m_pluginFactory)
        m_pluginFactory->Release();
    m_pluginFactory = nullptr;
    SndLibDelete(this, __FILE__, __LINE__);
    return r;
}

// Runs from SelectOutput the first time an output is needed. The flag is set only after the last
// step, so a failed attempt is repeated on the next call, with the factory it already made.
SndLibResult SndLibSystem::RegisterPlugins() {
    if (!m_pluginFactory) {
        m_pluginFactory = SndLibPluginFactory::Create();
        if (!m_pluginFactory)
            return kSndLibErrMemory;
    }
    m_pluginFactory->SetSystem(this);
    if (SndLibResult r = m_pluginFactory->SetPluginPath(m_pluginPath))
        return r;
    if (SndLibResult r = m_pluginFactory->RegisterBuiltins(&m_wavCodec))
        return r;
    m_pluginsRegistered = true;
    return kSndLibOk;
}

SndLibResult SndLibSystem::SetOutput(int32_t type) {
    if (m_initialised)
        return kSndLibErrInitialised;
    return SelectOutput(type);
}

SndLibResult SndLibSystem::GetOutput(int32_t* type) const {
    if (!type)
        return kSndLibErrInvalidParam;
    *type = m_outputType;
    return kSndLibOk;
}

// Leaves m_output as a created but unopened driver object of the wanted type. An output that
// already has the type is kept as it is; another one is stopped, closed and released before the
// search, so after a failure m_output is null while m_outputType still holds the earlier type.
SndLibResult SndLibSystem::SelectOutput(int32_t type) {
    if (m_output) {
        if (m_outputType == type)
            return kSndLibOk;
        StopAndCloseOutput();
        m_output->Release();
        m_output = nullptr;
    }
    if (!m_pluginsRegistered)
        if (SndLibResult r = RegisterPlugins())
            return r;
    int32_t count = 0;
    if (SndLibResult r = m_pluginFactory->GetOutputCount(&count))
        return r;
    // Type 0 means choose by Windows version: major 5 (XP) gives DirectSound, 6 and above gives
    // WASAPI. The stored type is the resolved one, so later calls with m_outputType match the
    // output at once.
    if (type == 0) {
        uint32_t major = 0;
        SndLibOsGetVersion(&major, nullptr);
        type = major < 6 ? kSndLibOutputDirectSound : kSndLibOutputWasapi;
    }
    for (int32_t i = 0; i < count; ++i) {
        SndLibOutputDescription* d = nullptr;
        // A plugin whose description cannot be read is passed over and does not end the search.
        if (m_pluginFactory->GetOutput(i, &d) != kSndLibOk || d->type != type)
            continue;
        if (SndLibResult r = m_pluginFactory->CreateOutput(d, &m_output))
            return r;
        m_outputPlugin = i;
        m_outputType = type;
        return kSndLibOk;
    }
    return kSndLibErrPlugin;
}

SndLibResult SndLibSystem::SetSoftwareChannels(int32_t count) {
    if (count < 0)
        return kSndLibErrInvalidParam;
    if (m_initialised)
        return kSndLibErrInitialised;
    m_softwareChannels = count;
    return kSndLibOk;
}

// Stores the block length and the whole ring size, not the count: 1024 by 4 is kept as 1024 and
// 4096. At least two blocks are required.
SndLibResult SndLibSystem::SetDspBufferSize(uint32_t length, int32_t count) {
    if (m_initialised)
        return kSndLibErrInitialised;
    if (length == 0 || count < 2)
        return kSndLibErrInvalidParam;
    // Multiplied in 64 bits so that the check can see the overflow: 65536 by 65536 is 4294967296,
    // one more than 32 bits hold. The count is known to be positive here, so the cast cannot turn
    // a negative number into a huge one.
    const uint64_t total = uint64_t(length) * uint64_t(count);
    // The total is kept in 32 bits: one that would wrap is refused.
    if (total > UINT32_MAX)
        return kSndLibErrInvalidParam;
    m_dspBufferLength = length;
    m_dspBufferTotal = uint32_t(total);
    return kSndLibOk;
}

SndLibResult SndLibSystem::GetDspBufferSize(uint32_t* length, int32_t* count) const {
    if (length)
        *length = m_dspBufferLength;
    // The count is worked out again by division, 4096 / 1024 = 4. A length of zero answers 0 and
    // avoids dividing by it.
    if (count)
        *count = m_dspBufferLength ? int32_t(m_dspBufferTotal / m_dspBufferLength) : 0;
    return kSndLibOk;
}

SndLibResult SndLibSystem::SetSpeakerMode(uint32_t mode) {
    if (m_initialised)
        return kSndLibErrInitialised;
    ApplySpeakerMode(mode);
    return kSndLibOk;
}

// Sets the channel count and speaker places that belong to a mode. The mode and the count must be
// stored before any speaker is placed, because each placing recomputes the speaker order from
// both. Init calls this directly, past the check in SetSpeakerMode.
void SndLibSystem::ApplySpeakerMode(uint32_t mode) {
    m_speakerMode = mode;
    struct Place {
        int speaker;
        float x, z;
    };
    static const Place kSurround[] = {{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}};
    auto placeAll = [this](const Place* places, size_t count) {
        for (size_t i = 0; i < count; ++i)
            PlaceSpeaker(places[i].speaker, places[i].x, places[i].z, true);
    };
    switch (mode) {
    // Mode 0 keeps the current channel count and places, and ComputeSpeakerOrder leaves the order
    // alone for it as well.
    case 0:
        break;
    case 1:
        m_outputChannels = 1;
        break;
    case 2: {
        static const Place kStereo[] = {{0, -1, 0}, {1, 1, 0}};
        m_outputChannels = 2;
        placeAll(kStereo, 2);
        break;
    }
    case 3: {
        static const Place kQuad[] = {{0, -1, 1}, {1, 1, 1}, {4, -1, -1}, {5, 1, -1}};
        m_outputChannels = 4;
        placeAll(kQuad, 4);
        break;
    }
    case 4:
        m_outputChannels = 5;
        placeAll(kSurround, 5);
        break;
    // Six channels but five places: speaker 3 has no direction here, and the order skips it too.
    case 5:
        m_outputChannels = 6;
        placeAll(kSurround, 5);
        break;
    case 6: {
        static const Place kSides[] = {{6, -1, 0}, {7, 1, 0}};
        m_outputChannels = 8;
        placeAll(kSurround, 5);
        placeAll(kSides, 2);
        break;
    }
    // Two output channels carry a layout of five speakers, so the channel count cannot tell how
    // many speakers there are; ComputeSpeakerOrder treats this mode specially for that reason.
    case 7:
        m_outputChannels = 2;
        placeAll(kSurround, 5);
        break;
    // An unknown mode number is stored too; it keeps the channel count and places already set.
    default:
        ComputeSpeakerOrder();
        break;
    }
}

SndLibResult SndLibSystem::SetSpeakerPosition(int speaker, float x, float z, bool active) {
    if (speaker < 0 || speaker >= kSndLibSpeakers)
        return kSndLibErrInvalidParam;
    PlaceSpeaker(speaker, x, z, active);
    return kSndLibOk;
}

// The speaker index must already be in range; SetSpeakerPosition checks it for outside callers.
// Height is fixed at 0, so the layout is flat.
void SndLibSystem::PlaceSpeaker(int speaker, float x, float z, bool active) {
    SndLibSpeaker& s = m_speakers[speaker];
    s.index = speaker;
    s.x = x;
    s.y = 0.0f;
    s.z = z;
    s.active = active;
    // Whole degrees from straight ahead turning right, in integers only. The
    // positions are bounded first so that the products stay in 64 bits.
    auto fixed = [](float v) {
        // At the bound the scaled value is 256000000, which fits the int32_t casts below. With the
        // factor of 256 a position of 0.5 becomes 128, so fractions still count in the angle.
        const float b = v < -1.0e6f ? -1.0e6f : (v > 1.0e6f ? 1.0e6f : v);
        return int64_t(b * 256.0f);
    };
    s.angle = SndLibIntAtan2(int32_t(fixed(x)), int32_t(fixed(z)));
    ComputeSpeakerOrder();
}

// Fills m_speakerOrder with pointers to the active speakers by rising angle, picking the smallest
// angle not yet taken for each slot. The slots fill from the front and the rest stay null, so a
// reader must expect null before the end. It has to run after each change of place, mode or active
// state.
void SndLibSystem::ComputeSpeakerOrder() {
    if (m_speakerMode == 0)
        return;
    for (SndLibSpeaker*& slot : m_speakerOrder)
        slot = nullptr;
    // Modes 3 and 7 use speakers 4 and 5 although they have only 4 and 2 output channels, so for
    // them the first six speakers are looked at.
    int n = (m_speakerMode == 3 || m_speakerMode == 7) ? 6 : m_outputChannels;
    if (n > kSndLibSpeakers)
        n = kSndLibSpeakers;
    bool taken[kSndLibSpeakers] = {};
    for (int slot = 0; slot < n; ++slot) {
        int best = -1;
        // One more than a full circle, so a speaker at any whole degree can win. The comparison is
        // strict, which gives equal angles to the lower index.
        int32_t bound = 361;
        for (int i = 0; i < n; ++i) {
            // Speaker 3 takes no part in the order in any mode. Speaker 2 keeps its active mark
            // from an earlier mode, so mode 3, which does not place it, leaves it out by name.
            if (taken[i] || !m_speakers[i].active || i == 3 || (i == 2 && m_speakerMode == 3))
                continue;
            if (m_speakers[i].angle < bound) {
                bound = m_speakers[i].angle;
                best = i;
            }
        }
        if (best >= 0) {
            taken[best] = true;
            m_speakerOrder[slot] = &m_speakers[best];
        }
    }
}

// Before Init this creates the output if there is none, since only its description can count
// drivers. The count is written as 0 on failure, and an output without the callback answers 0 with
// success.
SndLibResult SndLibSystem::GetNumDrivers(int32_t* count) {
    if (!count)
        return kSndLibErrInvalidParam;
    if (!m_initialised) {
        if (SndLibResult r = SelectOutput(m_outputType)) {
            *count = 0;
            return r;
        }
    }
    // The list is marked stale before it is counted, so the output can notice devices that came or
    // went since the last call. A failed check leaves the mark as it was.
    bool changed = false;
    if (SndLibWaveDevicesChanged(&changed) == kSndLibOk && changed && m_output)
        m_output->m_driverListStale = true;
    *count = 0;
    if (m_output && m_output->m_description.getDriverCount)
        return m_output->m_description.getDriverCount(&m_output->m_state, count);
    return kSndLibOk;
}

SndLibResult SndLibSystem::GetDriverInfo(int32_t index, char* name, int32_t nameLength, SndLibGuid* id) {
    int32_t count = 0;
    if (SndLibResult r = GetNumDrivers(&count))
        return r;
    // A count above 0 can only have come from m_output's own callback, so past this test m_output
    // is not null.
    if (index < 0 || index >= count)
        return kSndLibErrInvalidParam;
    const SndLibOutputDescription& d = m_output->m_description;
    if (d.getDriverInfo)
        return d.getDriverInfo(&m_output->m_state, index, name, nameLength, id);
    // The simpler callback has no place for the identifier: with such an output id is left
    // untouched.
    if (d.getDriverName)
        return d.getDriverName(&m_output->m_state, index, name, nameLength);
    return kSndLibOk;
}

SndLibResult SndLibSystem::GetDriverCaps(int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                                         uint32_t* speakerMode) {
    // Unlike the driver count and info, the capabilities can be asked only before Init.
    if (m_initialised)
        return kSndLibErrInitialised;
    int32_t count = 0;
    if (SndLibResult r = GetNumDrivers(&count))
        return r;
    if (index < 0 || index >= count)
        return kSndLibErrInvalidParam;
    // Locals take the answer so that the caller may pass null for what it does not need. They are
    // copied out even when the query fails, so the result has to be checked before the values are
    // used.
    uint32_t c = 0, mode = 2;
    int32_t lo = 0, hi = 0;
    const SndLibResult r = SndLibOutputGetDriverCaps(m_output, index, &c, &lo, &hi, &mode);
    if (caps)
        *caps = c;
    if (minRate)
        *minRate = lo;
    if (maxRate)
        *maxRate = hi;
    if (speakerMode)
        *speakerMode = mode;
    return r;
}

SndLibResult SndLibSystem::GetDriver(int32_t* index) const {
    if (!index)
        return kSndLibErrInvalidParam;
    *index = m_driver;
    return kSndLibOk;
}

// The numbers have two sources. After Init they come from the hardware pools, and a missing pool
// counts as 0; before Init they come from what the output object states about itself, with its own
// total.
SndLibResult SndLibSystem::GetHardwareChannels(int32_t* hardware2d, int32_t* hardware3d, int32_t* total) {
    int32_t h2 = 0, h3 = 0, all = 0;
    if (m_initialised) {
        if (m_output && m_output->m_pool2d)
            m_output->m_pool2d->GetCount(&h2);
        if (m_output && m_output->m_pool3d)
            m_output->m_pool3d->GetCount(&h3);
        all = h2 + h3;
    } else {
        if (SndLibResult r = SelectOutput(m_outputType))
            return r;
        h2 = m_output->m_hardware2d;
        h3 = m_output->m_hardware3d;
        all = m_output->m_hardwareTotal;
    }
    if (hardware2d)
        *hardware2d = h2;
    if (hardware3d)
        *hardware3d = h3;
    if (total)
        *total = all;
    return kSndLibOk;
}

// Builds the fixed end of the mix network: the target unit feeds the sound card unit, which is its
// head. It needs m_softwareRate and m_outputChannels as the opened output left them, so it runs
// after SndLibOutputInit.
SndLibResult SndLibSystem::InitMixer() {
    if (SndLibResult r = SndLibSystemNetworkInit(this))
        return r;
    // The sound card unit converts the mix into the output's format.
    SndLibDspDescription d = {};
    SndLibStrCopy(d.name, "SndLib SoundCard Unit");
    d.version = kSndLibDspVersion;
    d.channels = m_outputChannels;
    d.category = kSndLibDspSoundCard;
    SndLibDsp* head = nullptr;
    if (SndLibResult r = m_pluginFactory->CreateDsp(&d, &head))
        return r;
    // Stored before the next step that can fail, so that Close finds the unit and releases it.
    // Both names mean the same unit.
    m_soundCardUnit = m_dspHead = head;
    head->m_flags |= kSndLibDspActive;
    if (SndLibResult r = head->SetDepth(0))
        return r;

    // The description is cleared before it is used again, or the channel count of the first unit
    // would carry over to this one.
    d = {};
    SndLibStrCopy(d.name, "SndLib ChannelGroup Target Unit");
    d.version = kSndLibDspVersion;
    d.category = kSndLibDspEffect;
    if (SndLibResult r = m_pluginFactory->CreateDsp(&d, &m_targetUnit))
        return r;
    // Only the rate is changed; volume, pan and priority are passed back as the unit already has
    // them.
    m_targetUnit->SetDefaults(float(m_softwareRate), m_targetUnit->m_defaultVolume, m_targetUnit->m_defaultPan,
                              m_targetUnit->m_defaultPriority);
    m_targetUnit->m_flags |= kSndLibDspActive;
    return head->AddInput(m_targetUnit, nullptr);
}

// The order of steps matters: old state is closed, the output is opened, then come the network,
// groups and channels that depend on its format. m_initialised is set last, so until then Update
// and StopRecording refuse to run.
SndLibResult SndLibSystem::Init(int32_t maxChannels, uint32_t flags, void* driverData) {
    if (maxChannels < 0 || maxChannels > kSndLibMaxChannels)
        return kSndLibErrInvalidParam;
    // Keeps the output object, so a type chosen with SetOutput and an object made by a driver
    // query are used again below.
    if (SndLibResult r = Close(true))
        return r;
    // Stored only after Close, which reads the old flags to know whether a profiler has to be
    // stopped.
    m_initFlags = flags;
    SndLibGetCurrentThreadId(&m_initThread);
    if (SndLibResult r = SelectOutput(m_outputType))
        return r;

    // An output an earlier attempt initialised, or a close kept, is closed
    // before it is initialised again.
    StopAndCloseOutput();
    // Opening the output may change the speaker mode. The old value is kept so that the channel
    // count, places and order can be brought in line afterwards, and only then: a mode that stayed
    // the same keeps positions set with SetSpeakerPosition.
    const uint32_t modeBefore = m_speakerMode;
    const int32_t dspCount = m_dspBufferLength ? int32_t(m_dspBufferTotal / m_dspBufferLength) : 0;
    // Rate and format go in by address, so the output can replace them with what it really uses.
    // Everything built later reads the members and not the requested values.
    if (SndLibResult r = SndLibOutputInit(m_output, m_driver, flags, &m_softwareRate, m_outputChannels,
                                          &m_softwareFormat, m_dspBufferLength, dspCount, driverData)) {
        // The retry makes the output again from the stored type: an output
        // whose init failed is not used twice.
        m_outputInitialised = true;
        // The flag goes up first because the output's close callback is called only when it is
        // set; a half-finished opening is closed this way too.
        StopAndCloseOutput();
        m_output->Release();
        m_output = nullptr;
        return r;
    }
    m_outputInitialised = true;
    if (m_speakerMode != modeBefore)
        ApplySpeakerMode(m_speakerMode);

    // Takes down what was built so far and hands back the first error. The result of Close is
    // dropped, so it cannot hide the cause.
    auto fail = [this](SndLibResult r) {
        Close(false);
        return r;
    };
    if (!(flags & kSndLibInitNoSoftwareMixer)) {
        if (SndLibOutputCreateSoftware(this, &m_softwareOutput) != kSndLibOk || !m_softwareOutput)
            return fail(kSndLibErrMemory);
        if (SndLibResult r = InitMixer())
            return r;
    }

    if (SndLibResult r = SndLibChannelGroup::Create(this, kMasterGroupName, &m_masterChannelGroup))
        return fail(r);
    // A short cut to the group's input unit; Close clears it when the groups go.
    m_masterGroupHead = m_masterChannelGroup->m_input;
    if (SndLibResult r = SndLibSoundGroup::Create(this, kMasterGroupName, &m_masterSoundGroup))
        return fail(r);

    // The mixer starts only here, after the network, the master group and the software channels
    // exist, because from this moment the output may pull from them.
    if (!(flags & kSndLibInitNoSoftwareMixer)) {
        if (SndLibResult r = m_softwareOutput->InitChannels(m_softwareChannels))
            return fail(r);
        SndLibResult r = kSndLibOk;
        // A start callback has priority. A polled output without one is driven by its own mixer,
        // and the polling mark is what makes the cast to SndLibOutputPolled valid.
        if (m_output->m_description.start)
            r = m_output->m_description.start(&m_output->m_state);
        else if (m_output->m_description.polling)
            r = static_cast<SndLibOutputPolled*>(m_output)->StartMixer(flags, uint32_t(dspCount));
        if (r)
            return fail(r);
        m_outputStarted = true;
    }

    // Zero channels is a valid request: m_emulated then stays null.
    if (maxChannels > 0) {
        if (SndLibOutputCreateEmulated(this, &m_emulated) != kSndLibOk || !m_emulated)
            return fail(kSndLibErrMemory);
        if (SndLibResult r = m_emulated->InitChannels(maxChannels))
            return fail(r);
    }
    if (SndLibResult r = SndLibSystemInitChannels(this, maxChannels))
        return fail(r);

    if (SndLibResult r = MakeLock(&g_sndLibSoundListLock))
        return fail(r);
    SndLibSoundGroupSetPlayingFn(SndLibSoundPlayingCount);
    SndLibChannelGroupSetChannelOps(SndLibChannelGroupOps());
    SndLibStreamInstall(this);
    for (SndLibCriticalSection*& lock : m_extraLocks)
        if (SndLibResult r = MakeLock(&lock))
            return fail(r);

    // The locks must exist before the thread starts, since a pass enters listLock at once.
    // Close(true) leaves a running stream thread and its locks alone, so in that case this whole
    // block is skipped.
    if (!m_streamThreadRunning && !(flags & kSndLibInitNoStreamThread)) {
        for (SndLibCriticalSection** lock : {&m_streamWork.listLock, &m_streamWork.updateLock, &m_streamDataLock})
            if (SndLibResult r = MakeLock(lock))
                return fail(r);
        if (SndLibResult r = SndLibStreamThreadStart(&m_streamThread, &m_streamWork))
            return fail(r);
        m_streamThreadRunning = true;
    }

    if (SndLibResult r = SndLibFileSystemLockCreate())
        return fail(r);
    if (SndLibResult r = SndLibSystemInitReverbs(this))
        return fail(r);
    if (flags & kSndLibInitProfiler)
        if (SndLibResult r = SndLibSystemStartProfiler(this))
            return fail(r);

    // Only unlinks the units, without releasing them, so the walk at the end of Update starts with
    // an empty list.
    while (!m_vstUnits.Empty())
        m_vstUnits.next->Remove();
    // Flag and count change together after the last step that can fail. A failed Init therefore
    // leaves the count alone, and Close lowers it only when the flag is set.
    m_initialised = true;
    ++g_sndLibInitialisedSystems;
    return kSndLibOk;
}

// With keepOutput, as Init calls it, the output object, the stream thread, the reverbs and the
// shared locks stay. Without it everything goes. An error returns at once and leaves the later
// steps undone and m_initialised as it was.
SndLibResult SndLibSystem::Close(bool keepOutput) {
    // The result is ignored on purpose of flow: on a system that is not initialised it is an
    // error, and closing goes on.
    StopRecording();
    if (!keepOutput) {
        SndLibSystemStopChannels(this);
        // One last update after the channels are stopped, while the groups and the output still
        // exist. On a system that is not initialised it returns without doing anything.
        Update();
        if (m_streamThreadRunning) {
            // Stopped before the locks are freed, because each pass enters them.
            m_streamThread.Stop();
            FreeLock(&m_streamWork.listLock);
            FreeLock(&m_streamWork.updateLock);
            FreeLock(&m_streamDataLock);
            m_streamThreadRunning = false;
        }
        // The count still includes this system, as it is lowered only at the end, so 1 means no
        // other system is initialised and the shared parts may go.
        if (m_initialised && g_sndLibInitialisedSystems == 1) {
            if (SndLibResult r = SndLibSystemShutDownSharedThreads())
                return r;
            FreeLock(&g_sndLibSoundListLock);
            SndLibFileSystemLockFree();
        }
    }

    if (m_masterChannelGroup)
        if (SndLibResult r = m_masterChannelGroup->ReleaseForClose())
            return r;
    // Takes the first group until the list is empty. The loop ends only because a release unlinks
    // the group from this list.
    while (!m_channelGroups.Empty())
        if (SndLibResult r = static_cast<SndLibChannelGroup*>(m_channelGroups.next->owner)->ReleaseForClose())
            return r;
    if (m_masterSoundGroup)
        if (SndLibResult r = m_masterSoundGroup->Release())
            return r;
    while (!m_soundGroups.Empty())
        if (SndLibResult r = static_cast<SndLibSoundGroup*>(m_soundGroups.next->owner)->Release())
            return r;

    // The network goes below whether the output stays or not: a running
    // output must not mix from it any more.
    if (m_output && m_outputStarted) {
        const SndLibOutputDescription& d = m_output->m_description;
        if (d.stop)
            d.stop(&m_output->m_state);
        else if (d.polling)
            static_cast<SndLibOutputPolled*>(m_output)->StopMixer();
        m_outputStarted = false;
    }
    // The units hold connections of the pool released below, whether the
    // output stays or not.
    if (m_targetUnit)
        m_targetUnit->Release(true);
    m_targetUnit = nullptr;
    if (m_soundCardUnit)
        m_soundCardUnit->Release(true);
    // Both pointers named one unit, so it is released once and both are cleared.
    m_soundCardUnit = m_dspHead = nullptr;
    m_masterGroupHead = nullptr;
    if (m_output && !keepOutput) {
        m_ambientSet = false;
        SndLibSystemReleaseReverbs(this);
        // The raw pointer is the one that was allocated and is freed; m_scratch is only cleared
        // with it.
        for (int i = 0; i < 2; ++i) {
            SndLibMemFree(m_scratchRaw[i], __FILE__, __LINE__);
            m_scratchRaw[i] = nullptr;
            m_scratch[i] = nullptr;
        }
        // The mixer was stopped above and m_outputStarted is false by now, so only the close
        // callback is left for this call.
        StopAndCloseOutput();
        m_output->Release();
        m_output = nullptr;
    }

    if (m_softwareOutput)
        m_softwareOutput->Release();
    m_softwareOutput = nullptr;
    if (m_emulated)
        m_emulated->Release();
    m_emulated = nullptr;

    SndLibSystemFreeChannels(this);
    m_channels = nullptr;
    m_channelCount = 0;
    while (!m_freeChannels.Empty())
        m_freeChannels.next->Remove();
    SndLibSystemNetworkClose(this);

    // These are still the flags of the Init being undone, so the profiler is stopped only if that
    // Init asked for it.
    if (m_initFlags & kSndLibInitProfiler)
        if (SndLibResult r = SndLibSystemStopProfiler(this))
            return r;
    for (SndLibCriticalSection*& lock : m_extraLocks)
        FreeLock(&lock);
    m_speakerLevels.Release();

    // A close that keeps the output ends the initialised state too: the
    // count follows the flag, or the next init would count this system twice.
    if (m_initialised)
        --g_sndLibInitialisedSystems;
    m_initialised = false;
    return kSndLibOk;
}

// Safe to repeat: the two flags record what is still open, so stop and close are called at most
// once per opening. Stop comes before close. The object itself stays, and the caller decides
// whether to release it.
void SndLibSystem::StopAndCloseOutput() {
    if (!m_output)
        return;
    const SndLibOutputDescription& d = m_output->m_description;
    if (m_outputStarted) {
        if (d.stop)
            d.stop(&m_output->m_state);
        else if (d.polling)
            static_cast<SndLibOutputPolled*>(m_output)->StopMixer();
    }
    if (m_outputInitialised && d.close)
        d.close(&m_output->m_state);
    m_outputStarted = false;
    m_outputInitialised = false;
}

// Advances everything by the time since the last call: reverbs, channels and sound groups first,
// then the output. An error ends the pass early, and the steps after it wait for the next call.
SndLibResult SndLibSystem::Update() {
    if (!m_initialised)
        return kSndLibErrUninitialised;
    m_updateMeter.Start();
    uint32_t now = 0;
    SndLibTimeGetMs(&now);
    // The first call has no earlier reading, so it takes the present one and works with an elapsed
    // time of 0.
    if (!m_updated) {
        m_lastUpdateMs = now;
        m_updated = true;
    }
    // When the 32-bit clock has wrapped, now is below the last reading and is itself taken as the
    // elapsed time: last 4294967000 and now 40 give 40.
    const uint32_t elapsed = now >= m_lastUpdateMs ? now - m_lastUpdateMs : now;
    m_lastUpdateMs = now;
    if (SndLibResult r = SndLibSystemBlendReverbs(this))
        return r;
    if (SndLibResult r = SndLibSystemUpdateChannels(this, elapsed))
        return r;
    if (SndLibResult r = SndLibSystemUpdateSoundGroups(this, elapsed))
        return r;
    // Without a software mixer nothing else here counts mixed time, so it is advanced from the
    // clock. The milliseconds go into the upper 32 bits of the shared value; the sample clock at
    // 48000 Hz gains 48000 * 20 / 1000 = 960 in 20 ms.
    if (!m_softwareOutput) {
        g_sndLibMixedTime.fetch_add(uint64_t(elapsed) << 32, std::memory_order_relaxed);
        m_sampleClock += uint64_t(m_softwareRate > 0 ? m_softwareRate : 0) * elapsed / 1000;
    }
    if (m_output && m_output->m_description.update) {
        // The time spent in the output's own update is left out of this meter.
        m_updateMeter.Exclude(true);
        const SndLibResult r = m_output->m_description.update(&m_output->m_state);
        m_updateMeter.Exclude(false);
        if (r)
            return r;
    }
    // The marks set by Set3dListenerAttributes are cleared only now, after the channels were
    // updated. If a step above failed they stay set for the next update.
    for (SndLibListener& l : m_listeners)
        l.moved = l.turned = false;
    m_geometryChanged = false;
    if (SndLibResult r = SndLibSystemCompleteNonBlocking(this))
        return r;
    // Stopped before the stream pass, which has a meter of its own; GetCpuUsage adds both, and the
    // pass would count twice.
    m_updateMeter.Stop(95.0f);
    if ((m_initFlags & kSndLibInitNoStreamThread) && m_streamWork.ops)
        SndLibStreamThreadPass(&m_streamWork);
    if ((m_initFlags & kSndLibInitWakeMixer) && m_output && m_output->m_description.polling)
        static_cast<SndLibOutputPolled*>(m_output)->m_mixerThread.Wake();
    if (m_initFlags & kSndLibInitProfiler)
        if (SndLibResult r = SndLibSystemProfilerUpdate(this, elapsed))
            return r;
    // The next node is read after the callback, so a callback must leave its own unit linked in
    // this list.
    for (SndLibListNode* n = m_vstUnits.next; n != &m_vstUnits; n = n->next) {
        auto* unit = static_cast<SndLibDsp*>(n->owner);
        if (unit && unit->m_vstUpdate) {
            unit->m_state.unit = unit;
            unit->m_vstUpdate(&unit->m_state);
        }
    }
    return kSndLibOk;
}

// The tests are written negated so that NaN, which fails every comparison, is refused too. The
// distance factor must be above 0, while the other two may be 0.
SndLibResult SndLibSystem::Set3dSettings(float doppler, float distanceFactor, float rolloff) {
    // One value out of range rejects the whole call.
    if (!(doppler >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloff >= 0.0f))
        return kSndLibErrInvalidParam;
    m_dopplerScale = doppler;
    m_distanceFactor = distanceFactor;
    m_rolloffScale = rolloff;
    return kSndLibOk;
}

SndLibResult SndLibSystem::Get3dSettings(float* doppler, float* distanceFactor, float* rolloff) const {
    if (doppler)
        *doppler = m_dopplerScale;
    if (distanceFactor)
        *distanceFactor = m_distanceFactor;
    if (rolloff)
        *rolloff = m_rolloffScale;
    return kSndLibOk;
}

SndLibResult SndLibSystem::GetNumListeners(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = m_listenerCount;
    return kSndLibOk;
}

// A null vector leaves that part as it was. Any listener the array holds may be set, even one
// beyond m_listenerCount.
SndLibResult SndLibSystem::Set3dListenerAttributes(int listener, const SndLibVector* position,
                                                   const SndLibVector* velocity, const SndLibVector* forward,
                                                   const SndLibVector* up) {
    if (listener < 0 || listener >= kSndLibListeners)
        return kSndLibErrInvalidParam;
    SndLibListener& l = m_listeners[listener];
    if (position) {
        if (!(*position == l.previousPosition))
            l.moved = true;
        l.position = l.previousPosition = *position;
    }
    if (velocity) {
        if (!(*velocity == l.previousVelocity))
            l.moved = true;
        l.previousVelocity = l.velocity;
        l.velocity = *velocity;
    }
    if (forward) {
        if (!(*forward == l.previousForward))
            l.turned = true;
        l.previousForward = l.forward;
        l.forward = *forward;
    }
    if (up) {
        if (!(*up == l.previousUp))
            l.turned = true;
        l.previousUp = l.up;
        l.up = *up;
    }
    // Right is the cross product of up and forward, taken from the stored vectors even when only
    // one was passed. Up (0,1,0) and forward (0,0,1) give (1,0,0). Right-handed input has z
    // negated in these copies only: forward (0,0,-1) gives the same right, and
    // Get3dListenerAttributes still returns what the caller set. The length is not normalised.
    SndLibVector u = l.up, f = l.forward;
    if (m_initFlags & kSndLibInitRightHanded) {
        u.z = -u.z;
        f.z = -f.z;
    }
    l.right.x = u.y * f.z - f.y * u.z;
    l.right.y = f.x * u.z - u.x * f.z;
    l.right.z = u.x * f.y - f.x * u.y;
    return kSndLibOk;
}

SndLibResult SndLibSystem::Get3dListenerAttributes(int listener, SndLibVector* position, SndLibVector* velocity,
                                                   SndLibVector* forward, SndLibVector* up) const {
    if (listener < 0 || listener >= kSndLibListeners)
        return kSndLibErrInvalidParam;
    const SndLibListener& l = m_listeners[listener];
    if (position)
        *position = l.position;
    if (velocity)
        *velocity = l.velocity;
    if (forward)
        *forward = l.forward;
    if (up)
        *up = l.up;
    return kSndLibOk;
}

// Hands out a pointer into the system's own array, not a copy, so it ends with the system. The
// range is narrower than in the setter: only listeners below m_listenerCount.
SndLibResult SndLibSystem::GetListener(int listener, SndLibListener** record) {
    if (!record || listener < 0 || listener >= m_listenerCount || listener >= kSndLibListeners)
        return kSndLibErrInvalidParam;
    *record = &m_listeners[listener];
    return kSndLibOk;
}

// The mixer's share can be read only from a polled output, whose work record holds the meter; for
// others it stays 0. The total is the sum of all three, whichever pointers are null.
SndLibResult SndLibSystem::GetCpuUsage(float* dsp, float* stream, float* update, float* total) const {
    float d = 0.0f, s = 0.0f, u = 0.0f;
    if (m_output && m_output->m_description.polling)
        static_cast<const SndLibOutputPolled*>(m_output)->m_mixerWork.meter.GetUsage(&d);
    m_streamWork.meter.GetUsage(&s);
    m_updateMeter.GetUsage(&u);
    if (dsp)
        *dsp = d;
    if (stream)
        *stream = s;
    if (update)
        *update = u;
    if (total)
        *total = d + s + u;
    return kSndLibOk;
}

SndLibResult SndLibSystem::GetSoftwareFormat(int32_t* rate, uint32_t* format, int32_t* outputChannels,
                                             int32_t* maxInputChannels, int32_t* resampleMethod,
                                             uint32_t* bits) const {
    if (rate)
        *rate = m_softwareRate;
    if (format)
        *format = m_softwareFormat;
    if (outputChannels)
        *outputChannels = m_outputChannels;
    if (maxInputChannels)
        *maxInputChannels = m_maxInputChannels;
    if (resampleMethod)
        *resampleMethod = m_resampler;
    if (bits) {
        *bits = 0;
        SndLibFormatBits(m_softwareFormat, bits);
    }
    return kSndLibOk;
}

// A recording into the sound is ended first, then each channel whose first real channel plays it
// is stopped. Channels without a real channel are passed over.
SndLibResult SndLibSystem::StopSound(const void* sound) {
    if (!sound)
        return kSndLibErrInvalidParam;
    if (m_output && m_output->m_recordSound == sound)
        StopRecording();
    // Streaming channels are walked first when streams arrive; samples stop
    // through the used channels.
    for (int32_t i = 0; i < m_channelCount; ++i)
        if (m_channels[i].m_real[0] && m_channels[i].m_real[0]->m_sound == sound)
            m_channels[i].Stop();
    return kSndLibOk;
}

SndLibResult SndLibSystem::StopDsp(const SndLibDsp* unit) {
    if (!unit)
        return kSndLibErrInvalidParam;
    for (int32_t i = 0; i < m_channelCount; ++i)
        if (m_channels[i].m_real[0] && m_channels[i].m_real[0]->m_dsp == unit)
            m_channels[i].Stop();
    return kSndLibOk;
}

// Copies the caller's description field by field into a cleared one. Type and category are set
// here, so a caller cannot pass its unit off as a built-in or sound card unit.
SndLibResult SndLibSystem::CreateDsp(const SndLibDspDescription* description, SndLibDsp** unit) {
    if (unit)
        *unit = nullptr;
    if (!description || !unit)
        return kSndLibErrInvalidParam;
    if (m_initFlags & kSndLibInitNoSoftwareMixer)
        return kSndLibErrNeedsSoftware;
    SndLibDspDescription full = {};
    std::memcpy(full.name, description->name, sizeof full.name);
    // The name is copied at its full size and may fill it without a terminator, so the last byte
    // is forced to 0.
    full.name[sizeof full.name - 1] = 0;
    full.version = description->version;
    full.channels = description->channels;
    full.create = description->create;
    full.release = description->release;
    full.reset = description->reset;
    full.read = description->read;
    full.setPosition = description->setPosition;
    full.parameterCount = description->parameterCount;
    full.parameters = description->parameters;
    full.setParameter = description->setParameter;
    full.getParameter = description->getParameter;
    full.configDialog = description->configDialog;
    full.configWidth = description->configWidth;
    full.configHeight = description->configHeight;
    full.userValue = description->userValue;
    full.type = kSndLibDspTypeCustom;
    full.category = kSndLibDspEffect;
    return CreateDspFull(&full, unit);
}

// The common end of the create calls: the factory makes the unit and this system is entered as its
// owner. The factory appears with the first choice of output and outlives Close, so units can be
// created before Init as well.
SndLibResult SndLibSystem::CreateDspFull(const SndLibDspDescription* description, SndLibDsp** unit) {
    if (unit)
        *unit = nullptr;
    if (!description || !unit)
        return kSndLibErrInvalidParam;
    if (!m_pluginFactory)
        return kSndLibErrUninitialised;
    SndLibDsp* made = nullptr;
    if (SndLibResult r = m_pluginFactory->CreateDsp(description, &made))
        return r;
    made->m_system = this;
    *unit = made;
    return kSndLibOk;
}

SndLibResult SndLibSystem::CreateDspByType(int32_t type, SndLibDsp** unit) {
    if (!unit)
        return kSndLibErrInvalidParam;
    *unit = nullptr;
    if (!m_pluginFactory)
        return kSndLibErrUninitialised;
    // The mixer unit is not looked up among the plugins: a description with no callbacks is made
    // on the spot.
    if (type == kSndLibDspTypeMixer) {
        SndLibDspDescription d = {};
        SndLibStrCopy(d.name, "SndLib Mixer unit");
        d.version = kSndLibDspVersion;
        d.type = kSndLibDspTypeMixer;
        d.category = kSndLibDspEffect;
        return CreateDspFull(&d, unit);
    }
    int32_t count = 0;
    // A failed count leaves 0, so the loop is skipped and the call ends with the plugin error.
    m_pluginFactory->GetDspCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        SndLibDspDescription* d = nullptr;
        if (m_pluginFactory->GetDsp(i, &d) == kSndLibOk && d->type == type)
            return CreateDspFull(d, unit);
    }
    return kSndLibErrPlugin;
}

// Close calls this whether or not a recording is running, so the output's recordStop has to accept
// both cases. An error from it is returned only after the buffers have been freed.
SndLibResult SndLibSystem::StopRecording() {
    if (!m_initialised)
        return kSndLibErrUninitialised;
    if (!m_output)
        return kSndLibOk;
    {
        // The lock covers only the two fields, so that code holding it sees them change together;
        // the driver callback runs outside it.
        SndLibLockGuard dsp(m_dspLock);
        m_output->m_recording = false;
        m_output->m_recordSound = nullptr;
    }
    SndLibResult r = kSndLibOk;
    if (m_output->m_description.recordStop)
        r = m_output->m_description.recordStop(&m_output->m_state);
    m_output->RecordFreeResampler();
    SndLibMemFree(m_output->m_recordScratch, __FILE__, __LINE__);
    m_output->m_recordScratch = nullptr;
    m_output->m_recordScratchFrames = 0;
    return r;
}

// The system owns the group and Close releases it, so the pointer must not be kept across a Close
// or a new Init.
SndLibResult SndLibSystem::GetMasterChannelGroup(SndLibChannelGroup** group) const {
    if (!group)
        return kSndLibErrInvalidParam;
    *group = m_masterChannelGroup;
    return !m_output && !m_initialised ? kSndLibErrUninitialised : kSndLibOk;
}

// The unit exists only after an Init with the software mixer; otherwise the answer is null
// together with an error.
SndLibResult SndLibSystem::GetSoundCardUnit(SndLibDsp** unit) const {
    if (!unit)
        return kSndLibErrInvalidParam;
    *unit = m_soundCardUnit;
    return m_soundCardUnit ? kSndLibOk : kSndLibErrInternal;
}

// Close releases the groups still found in the system's list, so a pointer to one of them ends
// there.
SndLibResult SndLibSystem::CreateChannelGroup(const char* name, SndLibChannelGroup** group) {
    return SndLibChannelGroup::Create(this, name, group);
}

SndLibResult SndLibSystem::CreateSoundGroup(const char* name, SndLibSoundGroup** group) {
    return SndLibSoundGroup::Create(this, name, group);
}
