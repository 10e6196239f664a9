// Steps of init, close and update that belong to later parts of the engine:
// each fills its own when it arrives.
#include <new>

#include "Sound/Engine/src/SndLibAsync.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibGeometry.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibProfiler.h"
#include "Sound/Engine/src/SndLibReverb.h"
#include "Sound/Engine/src/SndLibSystem.h"

int32_t g_sndLibSharedThreadShutdowns = 0;

namespace {

SndLibUpdateObserver g_updateObserver = nullptr;

// Without an observer this answers OK and the step goes on to its real work. An error from the
// observer makes the step return before that work.
SndLibResult Report(SndLibSystem* system, SndLibUpdateStep step) {
    return g_updateObserver ? g_updateObserver(system, step) : kSndLibOk;
}

}  // namespace

SndLibUpdateObserver SndLibSystemSetUpdateObserver(SndLibUpdateObserver observer) {
    // The old observer is handed back so that a caller can restore it afterwards.
    SndLibUpdateObserver previous = g_updateObserver;
    g_updateObserver = observer;
    return previous;
}

SndLibResult SndLibSystemInitChannels(SndLibSystem* system, int32_t count) {
    // The old array goes before the count is checked, so a rejected count such as 4096 leaves the
    // system without channels. Zero or less succeeds, also with none.
    SndLibSystemFreeChannels(system);
    if (count <= 0)
        return kSndLibOk;
    if (count > kSndLibMaxChannels)
        return kSndLibErrInvalidParam;
    const size_t bytes = size_t(count) * sizeof(SndLibChannel);
    void* raw = SndLibMemAllocZero(bytes, __FILE__, __LINE__);
    if (!raw)
        return kSndLibErrMemory;
    auto* channels = static_cast<SndLibChannel*>(raw);
    for (int32_t i = 0; i < count; ++i) {
        SndLibChannel* c = new (&channels[i]) SndLibChannel();
        c->Construct(system, i, system->m_index);
        system->m_freeChannels.InsertBefore(&c->m_node);
    }
    // The array and its count are stored once all channels are constructed, since the free step
    // walks exactly that many.
    system->m_channelsRaw = raw;
    system->m_channels = channels;
    system->m_channelCount = count;
    // One level block per channel at most.
    system->m_speakerLevels.Release();
    // The pool is shaped by the output channels, input maximum and speaker mode of this moment, so
    // these must be final before the channels are made.
    system->m_speakerLevels.Init(system, count, system->m_outputChannels, system->m_maxInputChannels,
                                 system->m_speakerMode);
    return kSndLibOk;
}

void SndLibSystemFreeChannels(SndLibSystem* system) {
    for (int32_t i = 0; i < system->m_channelCount; ++i) {
        // A channel can be linked through three nodes at once. All three leave their lists before
        // the destructor and the free, or the lists would point into released memory. The
        // destructor is called by hand because the channels were constructed in a raw block.
        system->m_channels[i].m_node.Remove();
        system->m_channels[i].m_priorityNode.Remove();
        system->m_channels[i].m_groupNode.Remove();
        system->m_channels[i].~SndLibChannel();
    }
    SndLibMemFree(system->m_channelsRaw, __FILE__, __LINE__);
    // With the pointers null and the count 0, a repeated call has no channels to walk.
    system->m_channelsRaw = nullptr;
    system->m_channels = nullptr;
    system->m_channelCount = 0;
}

SndLibResult SndLibSystemStartProfiler(SndLibSystem* system) {
    return SndLibProfilerStart(system->m_profilerPort);
}

SndLibResult SndLibSystemStopProfiler(SndLibSystem*) {
    return SndLibProfilerStop();
}

// The file threads stop here, and the non-blocking creation thread when it
// arrives.
SndLibResult SndLibSystemShutDownSharedThreads() {
    // Counted before the work, so a shutdown that reports an error counts too.
    ++g_sndLibSharedThreadShutdowns;
    SndLibAsyncShutdownAll();
    return SndLibFileShutDownThreads();
}

SndLibResult SndLibSystemBlendReverbs(SndLibSystem* system) {
    // An observer's error returns before the geometry flag is touched, so the change stays marked
    // for the next update.
    if (SndLibResult r = Report(system, SndLibUpdateStep::BlendReverbs))
        return r;
    // Geometry changed since the last update: the channels test their lines
    // again in this one.
    if (system->m_geometry && system->m_geometry->m_changed) {
        // The mark moves from the geometry to the system, so one change is passed on once. This
        // has to run before the channels' step for that step to see it in the same update.
        system->m_geometryChanged = true;
        system->m_geometry->m_changed = false;
    }
    return SndLibSystemBlend3dReverbs(system);
}

SndLibResult SndLibSystemUpdateChannels(SndLibSystem* system, uint32_t elapsedMs) {
    // On an observer's error the elapsed time is not passed on to the channels.
    if (SndLibResult r = Report(system, SndLibUpdateStep::Channels))
        return r;
    return SndLibSystemUpdateChannelsReal(system, elapsedMs);
}

SndLibResult SndLibSystemUpdateSoundGroups(SndLibSystem* system, uint32_t elapsedMs) {
    if (SndLibResult r = Report(system, SndLibUpdateStep::SoundGroups))
        return r;
    return SndLibSystemFadeSoundGroups(system, elapsedMs);
}

// Stand-in until non-blocking sound creation arrives.
SndLibResult SndLibSystemCompleteNonBlocking(SndLibSystem* system) {
    return Report(system, SndLibUpdateStep::NonBlocking);
}

SndLibResult SndLibSystemProfilerUpdate(SndLibSystem* system, uint32_t elapsedMs) {
    if (SndLibResult r = Report(system, SndLibUpdateStep::Profiler))
        return r;
    return SndLibProfilerUpdate(system, elapsedMs);
}

