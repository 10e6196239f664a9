/*
 * Plays the engine's mix through a looping DirectSound buffer, offers the device's buffers as 2D
 * and 3D voices, and records through DirectSound capture. Each query or InitEx first goes through
 * EnsureList, which loads dsound.dll and enumerates the devices once. InitEx opens the device and
 * builds the voice pools, Start creates the ring and starts the mixer thread that fills it, and
 * Update passes listener changes on. All of it hangs on one SndLibDsState, and Close takes it down
 * in reverse, also after a step that failed halfway.
 */
#include "Sound/Engine/win32/SndLibOutputDsound.h"

#include <cstring>
#include <new>
#include <string>

#include "Platform/PlatDsound.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// The primary buffer needs 3D control, or it would not give out the listener interface.
constexpr uint32_t kPrimaryFlags = kPlatDsbPrimary | kPlatDsbCtrl3d;
// Volume and frequency control are needed for each buffer, as Start sets both on the ring.
constexpr uint32_t kSampleFlags = kPlatDsbExactPosition | kPlatDsbCtrlVolume | kPlatDsbCtrlFrequency;
// Leaves the choice between hardware and software mixing to the moment a buffer is played. Set
// where the mode lacks kModeUnique.
constexpr uint32_t kLocDefer = 0x40000;
constexpr uint32_t kModeUnique = 0x20000;
// Includes the kModeUnique bit, so the ring's place is fixed when it is created rather than
// deferred.
constexpr uint32_t kOutputSampleMode = 0x2002A;
constexpr uint32_t kCapsEmulated = 0x20;

// The output whose system the engine's allocations of this file go through.
SndLibSystem* g_system = nullptr;

SndLibDsState* Own(SndLibOutputState* state) {
    return SndLibDsStateOf(state->output);
}

// Gives up one COM reference and clears the pointer, so that a second cleanup finds nothing to
// release.
template <class T>
void ReleaseInto(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Clears the target before looking, so after a failure the pointer is null and callers can test it
// later instead of keeping the result.
template <class F>
bool Proc(PlatModule* module, const char* name, F* out) {
    void* address = nullptr;
    *out = nullptr;
    if (SndLibLibraryGetProc(module, name, &address) != kSndLibOk || !address)
        return false;
    *out = reinterpret_cast<F>(address);
    return true;
}

// Loads the library and finds its entry points once; Close resets that. A failure leaves
// libraryLoaded false, so the next call tries again and reuses a library handle it already has.
SndLibResult LoadLibrary(SndLibOutputState* state) {
    SndLibDsState* f = Own(state);
    if (f->libraryLoaded)
        return kSndLibOk;
    g_system = state->output->m_system;
    if (!f->dsound && SndLibLibraryLoad("dsound.dll", &f->dsound) != kSndLibOk)
        f->dsound = nullptr;
    if (!f->dsound)
        return kSndLibErrOutputInit;
    // Only the flags of an earlier init count: this one stores its own after.
    if ((f->initFlags & 0xE00) && !f->dsound3d && SndLibLibraryLoad("dsound3d.dll", &f->dsound3d) != kSndLibOk)
        f->dsound3d = nullptr;
    // The level grows with what is found: 3 with the old entry point, 8 with DirectSoundCreate8,
    // and 9 if d3d9.dll also lies in the system folder. CreateSample allows wider formats from 9
    // on.
    f->level = 3;
    if (Proc(f->dsound, "DirectSoundCreate8", &f->create))
        f->level = 8;
    else if (!Proc(f->dsound, "DirectSoundCreate", &f->create))
        return kSndLibErrOutputInit;
    // Optional: without it Enumerate leaves the playback list empty, and InitEx then fails for
    // want of a driver.
    Proc(f->dsound, "DirectSoundEnumerateA", &f->enumerate);
    if (f->level >= 8) {
        const std::string folder = PlatSystemFolder();
        if (!folder.empty()) {
            const std::string marker = folder + "/d3d9.dll";
            auto* file = SndLibNew<SndLibDiskFile>(__FILE__, __LINE__);
            if (file) {
                file->m_system = state->output->m_system;
                // The file is opened just to see that it exists. One that opened is freed through
                // SndLibFileFree, one that did not is deleted directly.
                if (file->Open(marker.c_str(), 0, false, nullptr) == kSndLibOk) {
                    SndLibFileFree(file);
                    f->level = 9;
                } else {
                    SndLibDelete(file, __FILE__, __LINE__);
                }
            }
        }
    }
    // Both capture entry points are kept in the same pointer. If neither exists it stays null, and
    // RecordStart reports that.
    if (!Proc(f->dsound, "DirectSoundCaptureCreate8", &f->captureCreate))
        Proc(f->dsound, "DirectSoundCaptureCreate", &f->captureCreate);
    Proc(f->dsound, "DirectSoundCaptureEnumerateA", &f->captureEnumerate);
    f->libraryLoaded = true;
    return kSndLibOk;
}

// The names were allocated by EnumProc and belong to the list. Entries are cleared as well, so no
// freed name stays behind.
void FreeDrivers(SndLibDsDriver* list, int32_t* count) {
    for (int32_t i = 0; i < *count; ++i) {
        SndLibMemFree(list[i].name, __FILE__, __LINE__);
        list[i] = {};
    }
    *count = 0;
}

// Lets one callback fill either the playback or the record list.
struct EnumContext {
    SndLibDsDriver* list;
    int32_t* count;
};

// Returning 1 keeps the enumeration going, so an entry that is skipped does not end it.
int32_t EnumProc(const PlatGuid* id, const char* description, const char*, void* context) {
    auto* c = static_cast<EnumContext*>(context);
    // DirectSound reports its default device with a null id, which is left out here; devices
    // beyond the fixed size of the list are dropped too.
    if (!id || *c->count >= kSndLibDsMaxDrivers)
        return 1;
    const size_t length = description ? std::strlen(description) : 0;
    // The extra zeroed byte ends the string, and a missing description becomes an empty name.
    char* copy = static_cast<char*>(SndLibMemAllocZero(length + 1, __FILE__, __LINE__));
    if (!copy)
        return 1;
    if (length)
        std::memcpy(copy, description, length);
    SndLibDsDriver& d = c->list[*c->count];
    d.name = copy;
    std::memcpy(&d.id, id, sizeof d.id);
    // Raised last, so a failed allocation leaves no half-filled entry in the count.
    ++*c->count;
    return 1;
}

// Starts from an empty list each time. The flag is set even when nothing was found, so EnsureList
// does not search again until Close clears it.
SndLibResult Enumerate(SndLibOutputState* state, bool capture) {
    if (SndLibResult r = LoadLibrary(state))
        return r;
    SndLibDsState* f = Own(state);
    SndLibDsDriver* list = capture ? f->record : f->playback;
    int32_t* count = capture ? &f->recordCount : &f->playbackCount;
    FreeDrivers(list, count);
    EnumContext context{list, count};
    if (SndLibDsEnumFn e = capture ? f->captureEnumerate : f->enumerate)
        e(EnumProc, &context);
    (capture ? f->recordEnumerated : f->playbackEnumerated) = true;
    return kSndLibOk;
}

SndLibResult EnsureList(SndLibOutputState* state, bool capture) {
    SndLibDsState* f = Own(state);
    if (capture ? f->recordEnumerated : f->playbackEnumerated)
        return kSndLibOk;
    return Enumerate(state, capture);
}

SndLibResult DriverCount(SndLibOutputState* state, bool capture, int32_t* count) {
    if (!count)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = EnsureList(state, capture))
        return r;
    *count = capture ? Own(state)->recordCount : Own(state)->playbackCount;
    return kSndLibOk;
}

SndLibResult DriverInfo(SndLibOutputState* state, bool capture, int32_t index, char* name, int32_t length,
                        SndLibGuid* id) {
    if (SndLibResult r = EnsureList(state, capture))
        return r;
    SndLibDsState* f = Own(state);
    // Checked only after EnsureList, because the count is 0 until the devices were enumerated.
    if (index < 0 || index >= (capture ? f->recordCount : f->playbackCount))
        return kSndLibErrInvalidParam;
    const SndLibDsDriver& d = (capture ? f->record : f->playback)[index];
    if (name && length > 0) {
        // Always terminated: the caller compares the text.
        const size_t n = strnlen(d.name, size_t(length) - 1);
        // At most length - 1 characters are copied: a length of 8 takes seven and leaves room for
        // the zero.
        std::memcpy(name, d.name, n);
        name[n] = 0;
    }
    if (id)
        *id = d.id;
    return kSndLibOk;
}

// COM is initialised once per open output, and the flag lets Close undo it exactly once.
void InitCom(SndLibDsState* f) {
    if (!f->comInitialised) {
        PlatComInitialize();
        f->comInitialised = true;
    }
}

// 60 when there is no entry point or the device does not open.
SndLibResult CreateDevice(SndLibDsState* f, int32_t index) {
    if (!f->create)
        return kSndLibErrOutputInit;
    // An index outside the list leaves the id null, which opens the default device. InitEx rejects
    // such an index beforehand; GetDriverCapsFull does not.
    const PlatGuid* id = nullptr;
    if (index >= 0 && index < f->playbackCount)
        id = reinterpret_cast<const PlatGuid*>(&f->playback[index].id);
    if (f->create(id, &f->device, nullptr) != kPlatOk || !f->device) {
        f->device = nullptr;
        return kSndLibErrOutputInit;
    }
    return kSndLibOk;
}

// Counts the free hardware 3D voices, or 0 if the device has none, claims more than 200 or is
// emulated. A device with 64 in total and 62 free for streaming gives 62.
uint32_t Free3d(const PlatDsCaps& caps) {
    if (caps.maxHw3dAll == 0 || caps.maxHw3dAll > 200 || (caps.flags & kCapsEmulated))
        return 0;
    return caps.freeHw3dStreaming;
}

SndLibResult Close(SndLibOutputState* state);

SndLibResult GetDriverCount(SndLibOutputState* state, int32_t* count) {
    return DriverCount(state, false, count);
}

SndLibResult GetDriverInfo(SndLibOutputState* state, int32_t index, char* name, int32_t length, SndLibGuid* id) {
    return DriverInfo(state, false, index, name, length, id);
}

// Opens the device just to ask it, then runs Close, which drops the pools, lists and library as
// well. So it is for an output that is not in use, and the next query enumerates again.
SndLibResult GetDriverCapsFull(SndLibOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate,
                               int32_t* maxRate, uint32_t* speakerMode, int32_t* hardware2d, int32_t* hardware3d,
                               int32_t* hardwareTotal) {
    SndLibDsState* f = Own(state);
    if (SndLibResult r = EnsureList(state, false))
        return r;
    if (f->playbackCount == 0)
        return kSndLibErrOutputInit;
    g_system = state->output->m_system;
    InitCom(f);
    auto fail = [&](SndLibResult r) {
        Close(state);
        return r;
    };
    if (SndLibResult r = CreateDevice(f, index))
        return fail(r);
    // DirectSound refuses the call unless the size field is filled in first.
    PlatDsCaps dc{};
    dc.size = sizeof dc;
    if (f->device->GetCaps(&dc) != kPlatOk)
        return fail(kSndLibErrOutputInit);
    int32_t lo = int32_t(dc.minSecondaryRate), hi = int32_t(dc.maxSecondaryRate);
    // No free hardware voices is reported as 32, the number InitEx then uses for software ones.
    const int32_t h2 = dc.freeHwMixingStreaming ? int32_t(dc.freeHwMixingStreaming) : 32;
    const int32_t h3 = int32_t(Free3d(dc));
    uint32_t bits = 0;
    if (dc.flags & kCapsEmulated)
        bits |= 0x2;
    // Without hardware 3D the device's own rate limits are replaced by 100 to 200000, the same
    // range InitEx sets in that case.
    if (h3) {
        bits |= 0x1;
    } else {
        lo = 100;
        hi = 200000;
    }
    if (f->level >= 9)
        bits |= 0xFC;
    if (h3) {
        const int32_t levels[3] = {kSndLibEax4, kSndLibEax3, kSndLibEax2};
        const uint32_t capsBits[3] = {0x400, 0x200, 0x100};
        // Tries the highest level first and reports only that one: a device that fails level 4 but
        // passes level 3 gets 0x200. Each probe is closed at once, since nothing here stays open.
        for (int i = 0; i < 3; ++i) {
            const bool ok = SndLibDsProbeEax(state->output, levels[i]);
            SndLibDsCloseEax(state->output, levels[i]);
            if (ok) {
                bits |= capsBits[i];
                break;
            }
        }
    }
    uint32_t config = 0;
    if (f->device->GetSpeakerConfig(&config) == kPlatOk && speakerMode) {
        // The low 16 bits hold the layout; the upper ones carry the speaker geometry and would
        // spoil the match. A layout without a case leaves the caller's value alone.
        switch (config & 0xFFFF) {
        case 1:
        case 4: *speakerMode = 2; break;
        case 2: *speakerMode = 1; break;
        case 3: *speakerMode = 3; break;
        case 5: *speakerMode = 4; break;
        case 6: *speakerMode = 5; break;
        case 7:
        case 8: *speakerMode = 6; break;
        default: break;
        }
    }
    if (caps)
        *caps = bits;
    if (minRate)
        *minRate = lo;
    if (maxRate)
        *maxRate = hi;
    if (hardware2d)
        *hardware2d = h2;
    if (hardware3d)
        *hardware3d = h3;
    if (hardwareTotal)
        *hardwareTotal = h2 + h3;
    // Everything was copied into locals or the caller's variables before, as Close releases the
    // device and clears the state.
    Close(state);
    return kSndLibOk;
}

// Builds a pool and its channels in one block. The out pointers are set once all channels are
// constructed, so after an error a non-null array tells the caller that there are channels to
// destroy.
SndLibResult MakePool(SndLibOutput* o, int32_t count, int32_t eaxClass, SndLibChannelPool** pool, void** array) {
    SndLibChannelPool* p = SndLibChannelPool::Create();
    if (!p)
        return kSndLibErrMemory;
    const uint64_t bytes = uint64_t(sizeof(SndLibDirectSoundChannel)) * uint64_t(count);
    void* memory = bytes <= kSndLibMemMaxSize ? SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__) : nullptr;
    if (!memory) {
        p->Release();
        return kSndLibErrMemory;
    }
    // No channel has been constructed yet, so the raw memory can be freed without destructors.
    if (SndLibResult r = p->Init(o->m_system, o, count)) {
        SndLibMemFree(memory, __FILE__, __LINE__);
        p->Release();
        return r;
    }
    auto* channels = static_cast<SndLibDirectSoundChannel*>(memory);
    // Constructed in place, which is why FreePool has to call each destructor itself.
    for (int32_t i = 0; i < count; ++i)
        new (&channels[i]) SndLibDirectSoundChannel(eaxClass);
    *pool = p;
    *array = memory;
    // An error here returns with pool and array already handed over; the caller records the count
    // and Close frees both.
    for (int32_t i = 0; i < count; ++i)
        if (SndLibResult r = p->SetChannel(i, &channels[i], nullptr))
            return r;
    return kSndLibOk;
}

// The pool goes first because it refers to the channels. The count must be the number constructed
// in the block. Everything is passed by reference and cleared, so a second call does nothing.
void FreePool(SndLibChannelPool*& pool, void*& array, int32_t& count) {
    if (pool)
        pool->Release();
    pool = nullptr;
    if (array) {
        auto* channels = static_cast<SndLibDirectSoundChannel*>(array);
        for (int32_t i = 0; i < count; ++i)
            channels[i].~SndLibDirectSoundChannel();
        SndLibMemFree(array, __FILE__, __LINE__);
    }
    array = nullptr;
    count = 0;
}

// Order matters here: the device is opened, the cooperative level set, the voice counts settled,
// the listener taken, EAX probed, and only then are the pools made. Errors after COM is
// initialised run Close.
SndLibResult InitEx(SndLibOutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t,
                    uint32_t*, uint32_t*, uint32_t dspLength, int32_t dspCount, void* window, void*) {
    SndLibDsState* f = Own(state);
    SndLibOutput* o = state->output;
    SndLibSystem* s = o->m_system;
    // A rate above 0 is also needed for the division in the ring length loop, and a block length
    // of 0 would keep that loop from ending.
    if (!rate || !s || *rate <= 0 || dspLength == 0 || dspCount <= 0)
        return kSndLibErrInvalidParam;
    f->eaxLevel = kSndLibEaxNone;
    f->eaxBits = 0;
    ReleaseInto(f->eaxSet);
    f->probeSample = nullptr;
    f->commitPending = false;
    if (SndLibResult r = EnsureList(state, false))
        return r;
    if (f->playbackCount == 0)
        return kSndLibErrOutputInit;
    InitCom(f);
    f->initFlags = flags;
    auto fail = [&](SndLibResult r) {
        Close(state);
        return r;
    };
    if (driver < 0 || driver >= f->playbackCount)
        return fail(kSndLibErrInvalidParam);
    if (SndLibResult r = CreateDevice(f, driver))
        return fail(r);
    // The window arrives as the driver data word.
    PlatWnd wnd = PlatWnd(reinterpret_cast<uintptr_t>(window));
    // With no window the desktop's is used. CreateSample then adds global focus, so sound goes on
    // whichever window has the focus.
    f->noWindow = !wnd;
    if (!wnd)
        wnd = PlatDsDesktopWindow();
    // Has to come before any buffer is created, and the priority level is what permits SetFormat
    // on the primary buffer.
    if (f->device->SetCooperativeLevel(wnd, kPlatDsLevelPriority) != kPlatOk)
        return fail(kSndLibErrOutputAllocated);
    f->speakerMode = s->m_speakerMode;
    PlatDsCaps dc{};
    dc.size = sizeof dc;
    if (f->device->GetCaps(&dc) != kPlatOk)
        return fail(kSndLibErrOutputInit);
    f->minFrequency = float(dc.minSecondaryRate);
    f->maxFrequency = float(dc.maxSecondaryRate);
    int32_t count2d = int32_t(dc.freeHwMixingStreaming);
    // Remembers that the 32 voices are software ones; CreateSample reads this to choose where its
    // buffers go.
    f->no2d = count2d == 0;
    if (f->no2d)
        count2d = 32;
    int32_t count3d = int32_t(Free3d(dc));
    f->no3d = count3d == 0;
    if (f->no3d) {
        f->minFrequency = 100.0f;
        f->maxFrequency = 200000.0f;
        count3d = 32;
    }
    // Pairs of minimum and maximum, 2D first and then 3D. Fewer voices than the minimum means none
    // at all, more than the maximum is cut: 32 voices with a maximum of 16 become 16, and with a
    // minimum of 64 become 0.
    const int32_t* limits = s->m_hardwareVoiceLimits;
    if (count2d < limits[0])
        count2d = 0;
    if (count3d < limits[2])
        count3d = 0;
    if (count2d > limits[1])
        count2d = limits[1];
    if (count3d > limits[3])
        count3d = limits[3];
    f->blockLength = dspLength;
    f->blockCount = uint32_t(dspCount);
    f->extraBlocks = 0;
    // Adds blocks until the ring holds at least 500 ms. With 4 blocks of 1024 frames at 48000 Hz
    // it starts at 85 ms; 23 blocks give 490 and 24 give 512, so 20 extra blocks are added.
    while (f->blockCount * f->blockLength * 1000u / uint32_t(*rate) < 500u) {
        ++f->blockCount;
        ++f->extraBlocks;
    }

    PlatDsBufferDesc desc{};
    // Below level 8 the device expects the shorter, older form of the structure.
    desc.size = f->level >= 8 ? kPlatDsBufferDescSize : kPlatDsBufferDescSizeOld;
    desc.flags = kPrimaryFlags;
    PlatDsBuffer* primary = nullptr;
    if (f->device->CreateSoundBuffer(&desc, &primary, nullptr) != kPlatOk || !primary)
        return fail(kSndLibErrOutputCreateBuffer);
    // 16-bit stereo: 2 channels of 2 bytes make a frame of 4, and 44100 * 4 is 176400 bytes a
    // second.
    PlatWaveFormat wave{};
    wave.formatTag = kPlatWaveTagPcm;
    wave.channels = 2;
    wave.samplesPerSec = 44100;
    wave.avgBytesPerSec = 176400;
    wave.blockAlign = 4;
    wave.bitsPerSample = 16;
    if (primary->SetFormat(&wave) != kPlatOk) {
        primary->Release();
        return fail(kSndLibErrOutputFormat);
    }
    // Without a listener, playback still works, so only the 3D voices are given up.
    if (primary->QueryInterface(kPlatIidDs3dListener, reinterpret_cast<void**>(&f->listener)) != kPlatOk) {
        f->listener = nullptr;
        count3d = 0;
    }
    // The listener interface holds its own reference, so the primary buffer need not be kept.
    primary->Release();

    if (count3d && !f->no3d) {
        // Best level first. The one that succeeds stays open for the 3D channels until Close;
        // those that fail are closed right away.
        for (int32_t level : {kSndLibEax4, kSndLibEax3, kSndLibEax2}) {
            if (SndLibDsProbeEax(o, level)) {
                f->eaxLevel = level;
                break;
            }
            SndLibDsCloseEax(o, level);
        }
    }
    if (count2d) {
        if (SndLibResult r = MakePool(o, count2d, kSndLibEaxNone, &o->m_pool2d, &f->channels2d)) {
            // Tells Close how many channels to destroy: all of them if MakePool handed over the
            // array, otherwise none.
            f->count2d = f->channels2d ? count2d : 0;
            return fail(r);
        }
        f->count2d = count2d;
    }
    if (count3d) {
        if (SndLibResult r = MakePool(o, count3d, f->eaxLevel, &o->m_pool3d, &f->channels3d)) {
            f->count3d = f->channels3d ? count3d : 0;
            return fail(r);
        }
        f->count3d = count3d;
    }
    f->hardwareBytes = f->hardwarePeak = 0;
    // Start values that differ from ordinary scales, so the first Update sends the listener to the
    // device.
    f->lastDoppler = f->lastDistance = f->lastRolloff = -1.0f;
    return kSndLibOk;
}

SndLibResult CreateSample(SndLibOutputState* state, uint32_t mode, const SndLibSampleDescription* desc,
                          void** out);

// Builds the ring, then the mixer, then its thread, and sets the buffer playing last. What a
// failed step leaves behind is stopped by Close, which looks at outputSample.
SndLibResult Start(SndLibOutputState* state) {
    SndLibDsState* f = Own(state);
    auto* o = static_cast<SndLibOutputPolled*>(state->output);
    SndLibSystem* s = o->m_system;
    if (!s)
        return kSndLibErrUninitialised;
    SndLibSampleDescription d{};
    d.format = s->m_softwareFormat;
    d.channels = s->m_outputChannels;
    // The whole ring including the extra blocks: 24 blocks of 1024 make 24576 frames.
    d.lengthFrames = f->blockCount * f->blockLength;
    // An existing sample goes in to be filled again; with null, CreateSample makes one.
    void* made = f->outputSample;
    if (SndLibResult r = CreateSample(state, kOutputSampleMode, &d, &made))
        return r;
    f->outputSample = static_cast<SndLibDirectSoundSample*>(made);
    SndLibDirectSoundSample* sample = f->outputSample;
    sample->m_defaultFrequency = float(s->m_softwareRate);
    sample->m_format = s->m_softwareFormat;
    sample->m_channels = s->m_outputChannels;
    sample->m_system = s;
    // The mixer's ring is the system's blocks and the extra ones.
    if (SndLibResult r = o->PrepareMixer(f->blockCount - f->extraBlocks))
        return r;
    // The extra blocks become the mixer's latency, so 24 blocks with 20 extra leave 4 for the
    // mixer itself. It is set before the thread starts to use the work.
    o->m_mixerWork.latencyBlocks = f->extraBlocks;
    if (SndLibResult r = SndLibMixerThreadStart(&o->m_mixerThread, &o->m_mixerWork, f->initFlags,
                                                uint32_t(s->m_softwareRate)))
        return r;
    PlatDsBuffer* b = sample->m_buffer;
    // CreateSample makes buffers at a nominal 44100 Hz, so the real mixing rate is applied here.
    // For DirectSound, volume 0 is unattenuated and pan 0 is the centre.
    if (b->SetVolume(0) != kPlatOk || b->SetFrequency(uint32_t(s->m_softwareRate)) != kPlatOk ||
        b->SetPan(0) != kPlatOk || b->Play(0, 0, kPlatDsPlayLooping) != kPlatOk)
        return kSndLibErrOutputDriverCall;
    return kSndLibOk;
}

// Stops the device's buffer, then the mixer thread, and only then releases the sample, because the
// thread works on that buffer. If the release fails the pointer is kept.
SndLibResult Stop(SndLibOutputState* state) {
    SndLibDsState* f = Own(state);
    auto* o = static_cast<SndLibOutputPolled*>(state->output);
    if (!f->outputSample)
        return kSndLibErrUninitialised;
    if (f->outputSample->m_buffer)
        f->outputSample->m_buffer->Stop();
    const SndLibResult r = o->StopMixer();
    if (f->outputSample->Release(true) == kSndLibOk)
        f->outputSample = nullptr;
    return r;
}

SndLibResult GetHandle(SndLibOutputState* state, void** handle) {
    if (!handle)
        return kSndLibErrInvalidParam;
    *handle = Own(state)->device;
    return kSndLibOk;
}

// Gives the position in sample frames, from the device's byte offset. With extra blocks in the
// ring the write cursor is reported instead of the play cursor.
SndLibResult GetPosition(SndLibOutputState* state, uint32_t* samples) {
    SndLibDsState* f = Own(state);
    SndLibDirectSoundSample* sample = f->outputSample;
    if (!sample || !samples || !sample->m_buffer)
        return kSndLibErrInvalidParam;
    uint32_t play = 0, write = 0;
    if (sample->m_buffer->GetCurrentPosition(&play, &write) != kPlatOk)
        return kSndLibErrOutputDriverCall;
    return SndLibBytesToSamples(f->extraBlocks ? write : play, samples, sample->m_channels, sample->m_format);
}

// The sample does the locking, so this works only between Start and Stop.
SndLibResult Lock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                  uint32_t* len1, uint32_t* len2) {
    SndLibDirectSoundSample* sample = Own(state)->outputSample;
    if (!sample)
        return kSndLibErrInvalidParam;
    return sample->Lock(offset, length, ptr1, ptr2, len1, len2);
}

SndLibResult Unlock(SndLibOutputState* state, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    SndLibDirectSoundSample* sample = Own(state)->outputSample;
    if (!sample)
        return kSndLibErrInvalidParam;
    return sample->Unlock(ptr1, ptr2, len1, len2);
}

int32_t GetSampleMaxChannels(SndLibOutputState*, uint32_t mode, uint32_t) {
    return (mode & kSndLibMode3d) ? 1 : 8;
}

// Sends the listener to the device only when something has changed, then refreshes the 3D channels
// whose values the engine works out itself.
SndLibResult Update(SndLibOutputState* state) {
    SndLibDsState* f = Own(state);
    SndLibOutput* o = state->output;
    SndLibSystem* s = o->m_system;
    if (!f->listener || !o->m_pool3d || !s)
        return kSndLibOk;
    // With several listeners the device's one stays at the origin, looking along +z with y up, and
    // each channel is placed relative to that through Set3dAttributes below.
    SndLibVector position{}, velocity{}, front{0.0f, 0.0f, 1.0f}, top{0.0f, 1.0f, 0.0f};
    if (s->m_listenerCount == 1) {
        const SndLibListener& l = s->m_listeners[0];
        position = l.position;
        velocity = l.velocity;
        front = l.forward;
        top = l.up;
    }
    const float doppler = s->m_dopplerScale, distance = s->m_distanceFactor, rolloff = s->m_rolloffScale;
    const SndLibListener& first = s->m_listeners[0];
    if (doppler != f->lastDoppler || distance != f->lastDistance || rolloff != f->lastRolloff || first.moved ||
        first.turned) {
        // All four vectors are mirrored together; flipping only some would set the orientation
        // against the positions.
        if (s->m_initFlags & 0x2) {
            front.z = -front.z;
            top.z = -top.z;
            position.z = -position.z;
            velocity.z = -velocity.z;
        }
        // Our device takes the listener's values one call each, deferred
        // alike, so the commit below applies them together.
        PlatDs3dListener* l = f->listener;
        // The distance factor is sent inverted: 2 goes out as 0.5, and 0 as 1 so that nothing is
        // divided by zero.
        const uint32_t d = kPlatDs3dDeferred;
        if (l->SetPosition(position.x, position.y, position.z, d) != kPlatOk ||
            l->SetVelocity(velocity.x, velocity.y, velocity.z, d) != kPlatOk ||
            l->SetOrientation(front.x, front.y, front.z, top.x, top.y, top.z, d) != kPlatOk ||
            l->SetDistanceFactor(distance != 0.0f ? 1.0f / distance : 1.0f, d) != kPlatOk ||
            l->SetRolloffFactor(rolloff, d) != kPlatOk || l->SetDopplerFactor(doppler, d) != kPlatOk)
            return kSndLibErrOutputDriverCall;
        // Remembered only after every call succeeded, so changed scales are sent again by the next
        // Update if one of them failed.
        f->lastDoppler = doppler;
        f->lastDistance = distance;
        f->lastRolloff = rolloff;
        f->commitPending = true;
        int32_t count = 0;
        o->m_pool3d->GetCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            SndLibPoolChannel* pc = nullptr;
            if (o->m_pool3d->GetChannel(i, &pc) != kSndLibOk || !pc)
                return kSndLibErrInternal;
            // MakePool puts only this channel type into the pool, which makes the cast valid.
            auto* c = static_cast<SndLibDirectSoundChannel*>(pc);
            const bool rolloffByEngine =
                (c->m_mode & (kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)) || s->m_rolloffFn;
            const bool doppled = c->m_owner && c->m_owner->m_3d.dopplerLevel != 1.0f;
            // These channels get values computed from the listener or the scales, so they are
            // stale once those change. The rest are left to the device.
            if (s->m_listenerCount > 1 || rolloffByEngine || doppled)
                if (SndLibResult r = c->Set3dAttributes())
                    return r;
        }
    }
    // Kept outside the change test, so a commit that failed is tried again on the next Update.
    if (f->commitPending) {
        if (f->listener->CommitDeferredSettings() != kPlatOk)
            return kSndLibErrOutputDriverCall;
        f->commitPending = false;
    }
    return kSndLibOk;
}

// Reports the bytes that CreateSample has added up for device buffers, and their peak since
// InitEx.
SndLibResult GetMemoryUse(SndLibOutputState* state, uint32_t* current, uint32_t* maximum, uint32_t* total) {
    SndLibDsState* f = Own(state);
    if (current)
        *current = f->hardwareBytes;
    if (maximum)
        *maximum = f->hardwarePeak;
    if (total)
        *total = 0;
    return kSndLibOk;
}

// Without EAX there is no reverb to set, which counts as success.
SndLibResult SetReverbProperties(SndLibOutputState* state, const void* properties) {
    if (Own(state)->eaxLevel == kSndLibEaxNone)
        return kSndLibOk;
    return SndLibDsSetListenerReverb(state->output, properties);
}

// Gives the speaker bits of an extensible wave format, one per channel: mode 3 gives 0x33, four
// bits, and mode 6 gives 0x63F, eight. Another mode gives 0, which names no speakers.
uint32_t MaskFor(uint32_t speakerMode) {
    switch (speakerMode) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x33;
    case 4: return 0x37;
    case 5: return 0x3F;
    case 6: return 0x63F;
    default: return 0;
    }
}

// Makes a device buffer for a sample. On entry *out is either null, to have the object made, or an
// existing object to fill. Without a description only the bare object comes back, with no buffer.
// *out is written on success only.
SndLibResult CreateSample(SndLibOutputState* state, uint32_t mode, const SndLibSampleDescription* desc,
                          void** out) {
    SndLibDsState* f = Own(state);
    SndLibOutput* o = state->output;
    if (!out)
        return kSndLibErrInvalidParam;
    uint32_t bits = 0;
    if (desc) {
        if (SndLibResult r = SndLibFormatBits(desc->format, &bits))
            return r;
        // A format without a fixed number of bits can't go into a device buffer. Two of them get
        // their own result code, which points the caller to software playback.
        if (bits == 0 && desc->format != kSndLibFormatNone)
            return desc->format == 7 || desc->format == 10 ? kSndLibErrNeedsSoftware : kSndLibErrFormat;
        // The extensible header is used from level 9 on; below that the device is held to 16 bits
        // and two channels.
        if (f->level < 9 && (bits > 16 || desc->channels > 2))
            return kSndLibErrFormat;
        if (desc->channels <= 0)
            return kSndLibErrInvalidParam;
    }
    auto* sample = static_cast<SndLibDirectSoundSample*>(*out);
    const bool made = !sample;
    if (made) {
        sample = SndLibNew<SndLibDirectSoundSample>(__FILE__, __LINE__);
        if (!sample)
            return kSndLibErrMemory;
        sample->m_system = o->m_system;
    }
    auto fail = [&](SndLibResult r) {
        // An object the caller passed in remains the caller's; only one made here is released.
        if (made)
            sample->Release(true);
        return r;
    };
    if (!desc) {
        *out = sample;
        return kSndLibOk;
    }
    const bool is3d = (mode & kSndLibMode3d) != 0;
    if (is3d && (desc->channels > 2 || (desc->format != kSndLibFormatPcm8 && desc->format != kSndLibFormatPcm16)))
        return fail(kSndLibErrFormat);
    sample->m_format = desc->format;
    sample->m_mode = mode;
    // Multiplied in 64 bits before the limit is tested: 24576 frames of 16-bit stereo make 24576 *
    // 16 / 8 * 2 = 98304 bytes.
    const uint64_t bytes = uint64_t(desc->lengthFrames) * bits / 8 * uint64_t(desc->channels);
    if (bytes > kPlatDsBufferMax)
        return fail(kSndLibErrMemory);
    sample->m_bufferBytes = uint32_t(bytes);
    PlatGuid algorithm{};
    // The algorithm matters only for 3D mixed in software. The lowest of the three flags wins if
    // several are set; together they are the 0xE00 that LoadLibrary tests.
    if (f->no3d && is3d) {
        if (f->initFlags & 0x200)
            algorithm = kPlatDs3dAlgNoVirtualization;
        else if (f->initFlags & 0x400)
            algorithm = kPlatDs3dAlgHrtfLight;
        else if (f->initFlags & 0x800)
            algorithm = kPlatDs3dAlgHrtfFull;
    }
    uint32_t flags = kSampleFlags | (f->noWindow ? kPlatDsbGlobalFocus : 0);
    if (!(mode & kModeUnique))
        flags |= kLocDefer;
    // Taken as software until the device is known to have voices for this kind. A 2D sample must
    // also be 8 or 16 bit with at most two channels.
    sample->m_software = true;
    if (is3d) {
        if (!f->no3d)
            sample->m_software = false;
        flags |= kPlatDsbCtrl3d;
        // A unique buffer states its place outright; the others carry kLocDefer and are placed
        // when played.
        if (mode & kModeUnique)
            flags |= f->no3d ? kPlatDsbSoftware : kPlatDsbHardware;
    } else {
        if (!f->no2d && desc->channels <= 2 &&
            (desc->format == kSndLibFormatPcm8 || desc->format == kSndLibFormatPcm16))
            sample->m_software = false;
        flags |= kPlatDsbCtrlPan;
        if (mode & kModeUnique)
            flags |= f->no2d ? kPlatDsbSoftware : kPlatDsbHardware;
    }
    PlatWaveFormatExtensible wave{};
    // The plain header can describe only 8 or 16-bit sound in up to two channels, so anything else
    // needs the longer one.
    const bool extensible = f->level >= 9 && !is3d &&
                            (desc->channels > 2 ||
                             (desc->format != kSndLibFormatPcm8 && desc->format != kSndLibFormatPcm16));
    wave.format.formatTag = extensible ? kPlatWaveTagExtensible : kPlatWaveTagPcm;
    wave.format.channels = uint16_t(desc->channels);
    wave.format.samplesPerSec = 44100;
    wave.format.bitsPerSample = uint16_t(bits);
    // 16 bits in 2 channels give 4 bytes a frame and 176400 bytes a second at the nominal rate.
    wave.format.blockAlign = uint16_t(bits * uint32_t(desc->channels) / 8);
    wave.format.avgBytesPerSec = wave.format.blockAlign * 44100u;
    if (extensible) {
        // The bytes that follow the basic header: 2 for the valid bits, 4 for the mask and 16 for
        // the sub format.
        wave.format.extraSize = 22;
        wave.validBits = uint16_t(bits);
        wave.channelMask = MaskFor(f->speakerMode);
        wave.subFormat = desc->format == kSndLibFormatFloat ? kPlatWaveSubFormatFloat : kPlatWaveSubFormatPcm;
    }
    PlatDsBufferDesc bd{};
    bd.size = kPlatDsBufferDescSize;
    bd.flags = flags;
    bd.bufferBytes = sample->m_bufferBytes;
    bd.format = &wave.format;
    bd.algorithm3d = algorithm;
    // The device is null before InitEx and after Close, so a sample can't get a buffer then.
    if (!f->device || f->device->CreateSoundBuffer(&bd, &sample->m_buffer, nullptr) != kPlatOk ||
        !sample->m_buffer) {
        sample->m_buffer = nullptr;
        return fail(kSndLibErrOutputCreateBuffer);
    }
    sample->m_dsOutput = o;
    // Counted as soon as the buffer exists, before the steps that can still fail.
    f->hardwareBytes += sample->m_bufferBytes;
    if (f->hardwareBytes > f->hardwarePeak)
        f->hardwarePeak = f->hardwareBytes;
    if (is3d && (mode & kModeUnique) &&
        sample->m_buffer->QueryInterface(kPlatIidDs3dBuffer, reinterpret_cast<void**>(&sample->m_buffer3d)) !=
            kPlatOk) {
        sample->m_buffer3d = nullptr;
        return fail(kSndLibErrOutputCreateBuffer);
    }
    // Clears the new buffer, whose content is not defined. A lock can come back in two pieces, so
    // each pointer is tested on its own.
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    if (SndLibResult r = sample->DeviceLock(0, sample->m_bufferBytes, &p1, &p2, &l1, &l2))
        return fail(r);
    if (p1)
        std::memset(p1, 0, l1);
    if (p2)
        std::memset(p2, 0, l2);
    if (SndLibResult r = sample->DeviceUnlock(p1, p2, l1, l2))
        return fail(r);
    sample->m_buffer->SetCurrentPosition(0);
    sample->m_length = desc->lengthFrames;
    sample->m_channels = desc->channels;
    *out = sample;
    return kSndLibOk;
}

// --- Recording ---

SndLibResult RecordGetDriverCount(SndLibOutputState* state, int32_t* count) {
    return DriverCount(state, true, count);
}

SndLibResult RecordGetDriverInfo(SndLibOutputState* state, int32_t index, char* name, int32_t length,
                                 SndLibGuid* id) {
    return DriverInfo(state, true, index, name, length, id);
}

// Also used by RecordStart to undo its own failures, so it accepts any mix of missing buffer and
// device. The buffer is released before the device that made it.
SndLibResult RecordStop(SndLibOutputState* state) {
    SndLibDsState* f = Own(state);
    if (f->captureBuffer) {
        f->captureBuffer->Stop();
        ReleaseInto(f->captureBuffer);
    }
    ReleaseInto(f->capture);
    return kSndLibOk;
}

SndLibResult RecordStart(SndLibOutputState* state, int32_t driver, void* soundPointer, int32_t loop) {
    SndLibDsState* f = Own(state);
    SndLibOutput* o = state->output;
    auto* sound = static_cast<SndLibRecordSound*>(soundPointer);
    if (!sound)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = EnsureList(state, true))
        return r;
    if (!f->captureCreate)
        return kSndLibErrOutputDriverCall;
    // A start over one that was not stopped lets the earlier capture go.
    RecordStop(state);
    // A driver number outside the list opens the default capture device.
    const PlatGuid* id = driver >= 0 && driver < f->recordCount
                             ? reinterpret_cast<const PlatGuid*>(&f->record[driver].id)
                             : nullptr;
    if (f->captureCreate(id, &f->capture, nullptr) != kPlatOk || !f->capture) {
        f->capture = nullptr;
        return kSndLibErrOutputDriverCall;
    }
    uint32_t bits = 0;
    // The device is open by now, so from here on each failure goes through RecordStop.
    if (SndLibFormatBits(sound->m_format, &bits) != kSndLibOk || bits == 0 || sound->m_channels <= 0 ||
        sound->Rate() <= 0) {
        RecordStop(state);
        return kSndLibErrFormat;
    }
    o->m_recordFormat = sound->m_format;
    o->m_recordChannels = sound->m_channels;
    o->m_recordRate = sound->Rate();
    o->m_recordBufferLength = sound->m_lengthFrames;
    PlatWaveFormatExtensible wave{};
    wave.format.formatTag = kPlatWaveTagExtensible;
    wave.format.channels = uint16_t(sound->m_channels);
    wave.format.samplesPerSec = uint32_t(sound->Rate());
    wave.format.bitsPerSample = uint16_t(bits);
    wave.format.blockAlign = uint16_t(bits * uint32_t(sound->m_channels) / 8);
    wave.format.avgBytesPerSec = wave.format.blockAlign * uint32_t(sound->Rate());
    wave.format.extraSize = 22;
    wave.validBits = uint16_t(bits);
    wave.subFormat = sound->m_format == kSndLibFormatFloat ? kPlatWaveSubFormatFloat : kPlatWaveSubFormatPcm;
    const uint64_t bytes = uint64_t(wave.format.blockAlign) * sound->m_lengthFrames;
    PlatDsCaptureDesc desc{};
    desc.size = kPlatDsCaptureDescSize;
    // A size over the limit is passed as 0 rather than cut to 32 bits, which could pass for a
    // small valid one.
    desc.bufferBytes = bytes <= kPlatDsBufferMax ? uint32_t(bytes) : 0;
    desc.format = &wave.format;
    f->captureBuffer = nullptr;
    if (f->capture->CreateCaptureBuffer(&desc, &f->captureBuffer, nullptr) != kPlatOk || !f->captureBuffer) {
        f->captureBuffer = nullptr;
        RecordStop(state);
        return kSndLibErrFormat;
    }
    // A looping record wraps round in the buffer; any other stops when it is full.
    if (f->captureBuffer->Start(loop ? kPlatDscStartLooping : 0) != kPlatOk) {
        RecordStop(state);
        return kSndLibErrOutputDriverCall;
    }
    return kSndLibOk;
}

SndLibResult RecordGetPosition(SndLibOutputState* state, uint32_t* samples) {
    SndLibDsState* f = Own(state);
    SndLibOutput* o = state->output;
    if (!f->captureBuffer)
        return kSndLibErrOutputDriverCall;
    uint32_t read = 0;
    // Asks for the read cursor, up to which the captured data can be read.
    if (f->captureBuffer->GetCurrentPosition(nullptr, &read) != kPlatOk)
        return kSndLibErrOutputDriverCall;
    SndLibRecordSound* sound = o->m_recordSound;
    uint32_t bits = 0;
    if (!sound)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = SndLibFormatBits(sound->m_format, &bits))
        return r;
    const uint64_t soundBytes = uint64_t(sound->m_lengthFrames) * bits / 8 * uint64_t(sound->m_channels);
    // Also keeps zero bits or channels away from the division below. The caller gets position 0
    // along with the error.
    if (read >= soundBytes || bits == 0 || sound->m_channels <= 0) {
        if (samples)
            *samples = 0;
        return kSndLibErrOutputDriverCall;
    }
    // Bytes to frames: a read cursor of 9600 in 16-bit stereo is 9600 * 8 / 16 / 2 = 2400.
    if (samples)
        *samples = read * 8 / bits / uint32_t(sound->m_channels);
    return kSndLibOk;
}

// The out values are cleared first and the device's result is not passed on, so a caller must look
// at the pointers and lengths. The device takes each pointer next to its length, unlike this
// signature.
SndLibResult RecordLock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                        uint32_t* len1, uint32_t* len2) {
    SndLibDsState* f = Own(state);
    if (ptr1)
        *ptr1 = nullptr;
    if (ptr2)
        *ptr2 = nullptr;
    if (len1)
        *len1 = 0;
    if (len2)
        *len2 = 0;
    if (f->captureBuffer)
        f->captureBuffer->Lock(offset, length, ptr1, len1, ptr2, len2, 0);
    return kSndLibOk;
}

SndLibResult RecordUnlock(SndLibOutputState* state, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    SndLibDsState* f = Own(state);
    if (f->captureBuffer)
        f->captureBuffer->Unlock(ptr1, len1, ptr2, len2);
    return kSndLibOk;
}

// Takes everything down in dependency order and can run at any stage: failed inits, the caps query
// and Release all come here. Each field is cleared, so another Close or a new InitEx starts clean.
SndLibResult Close(SndLibOutputState* state) {
    SndLibDsState* f = Own(state);
    SndLibOutput* o = state->output;
    // A ring left by a start that failed late: its mixer thread still runs.
    if (f->outputSample)
        Stop(state);
    if (f->eaxLevel != kSndLibEaxNone)
        SndLibDsCloseEax(o, f->eaxLevel);
    f->eaxLevel = kSndLibEaxNone;
    // The pools go while the device is still open, and the interfaces are released before the
    // library is freed, as their code lies in it.
    FreePool(o->m_pool2d, f->channels2d, f->count2d);
    FreePool(o->m_pool3d, f->channels3d, f->count3d);
    RecordStop(state);
    ReleaseInto(f->listener);
    ReleaseInto(f->device);
    if (f->dsound3d)
        SndLibLibraryFree(f->dsound3d);
    if (f->dsound)
        SndLibLibraryFree(f->dsound);
    f->dsound3d = f->dsound = nullptr;
    // The entry points lie in the library just freed. With libraryLoaded false, the next
    // LoadLibrary looks them up again.
    f->create = nullptr;
    f->enumerate = f->captureEnumerate = nullptr;
    f->captureCreate = nullptr;
    f->libraryLoaded = false;
    FreeDrivers(f->playback, &f->playbackCount);
    f->playbackEnumerated = false;
    FreeDrivers(f->record, &f->recordCount);
    f->recordEnumerated = false;
    // COM goes last, after all interfaces are released, and only if InitCom started it.
    if (f->comInitialised)
        PlatComUninitialize();
    f->comInitialised = false;
    return kSndLibOk;
}

}  // namespace

SndLibDsState* SndLibDsStateOf(SndLibOutput* output) {
    return output->Extra<SndLibDsState>();
}

// The state lies directly behind the polled output, so this class must not add fields.
static_assert(sizeof(SndLibOutputDirectSound) == sizeof(SndLibOutputPolled));

// Closes first, since driver queries alone can leave the library and lists loaded with no init or
// close.
SndLibResult SndLibOutputDirectSound::Release() {
    Close(&m_state);
    return SndLibOutputPolled::Release();
}

// Built on the first call and shared after that, so the pointer stays valid for the whole program.
const SndLibOutputDescription* SndLibOutputDirectSoundDescription() {
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib DirectSound Output";
        r.version = kSndLibOutputVersion;
        // Polled: the mixer thread follows the ring by asking for the position and locking the
        // buffer.
        r.polling = 1;
        r.getDriverCount = GetDriverCount;
        r.getDriverInfo = GetDriverInfo;
        r.getDriverCapsFull = GetDriverCapsFull;
        r.initEx = InitEx;
        r.close = Close;
        r.update = Update;
        r.getHandle = GetHandle;
        r.getPosition = GetPosition;
        r.lock = Lock;
        r.unlock = Unlock;
        r.getSampleMaxChannels = GetSampleMaxChannels;
        r.start = Start;
        r.stop = Stop;
        r.createSample = CreateSample;
        r.getMemoryUse = GetMemoryUse;
        r.recordGetDriverCount = RecordGetDriverCount;
        r.recordGetDriverInfo = RecordGetDriverInfo;
        r.recordStart = RecordStart;
        r.recordStop = RecordStop;
        r.recordGetPosition = RecordGetPosition;
        r.recordLock = RecordLock;
        r.recordUnlock = RecordUnlock;
        r.setReverbProperties = SetReverbProperties;
        r.type = kSndLibOutputDirectSound;
        r.objectSize = SndLibOutputObjectSize(true, sizeof(SndLibDsState));
        return r;
    }();
    return &d;
}
