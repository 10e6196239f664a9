/*
 * Plays sound through OpenAL in two ways: the software mix goes as blocks of a memory ring through
 * a buffer queue on one source, and the remaining sources serve hardware voices. Init reads the
 * driver list, opens the device and builds sources, buffers and the channel pool; Start queues the
 * ring, and from then on GetPosition tells how far playback is while Lock and Unlock refill played
 * blocks. ChannelUpdate feeds the voices after a mix, and Update passes on the 3D listener. State
 * of one output lies in SndLibAlState behind the output object, while the loaded library, the last
 * 3D settings and the reverb slot marks are shared by the process. Close takes down whatever Init
 * reached, so a failed Init ends in it too.
 */
#include "Sound/Engine/win32/SndLibOutputOpenAl.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Platform/PlatModule.h"
#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibReverbProperties.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOpenAlChannel.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"

namespace {

constexpr const char* kLibraryName = "openal32.dll";
// The single rate of this output: Init writes it over the caller's rate, the caps give it as both
// minimum and maximum, and the mix buffers are filled with it.
constexpr int32_t kMixRate = 44100;
// Units per second at a distance factor of 1. Update multiplies it by the engine's factor, so a
// world of 100 units to the metre gives 34000.
constexpr float kSpeedOfSound = 340.0f;
constexpr uint32_t kCapsHardware = 1;
constexpr uint32_t kCapsEmulated = 2;
constexpr uint32_t kCaps16Bit = 0x10;

constexpr PlatAlGuid G(const char* s) {
    return SndLibAlGuid(s);
}

// The identifiers below are passed by address to EAXGet and EAXSet to choose the property set a
// call is meant for.
constexpr PlatAlGuid kEax5Context = G("{57E13437-B932-4AB2-B8BD-5266C1A887EE}");
constexpr PlatAlGuid kEax5Source = G("{5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1}");
constexpr PlatAlGuid kEax4Source = G("{1B86B823-22DF-4EAE-8B3C-1278CE544227}");
constexpr PlatAlGuid kEax3Buffer = G("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}");
constexpr PlatAlGuid kEax2Buffer = G("{0306A6A7-B224-11D2-99E5-0000E8D8C722}");
constexpr PlatAlGuid kEax3Listener = G("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}");
constexpr PlatAlGuid kEax2Listener = G("{0306A6A8-B224-11D2-99E5-0000E8D8C722}");
constexpr PlatAlGuid kReverbEffect = G("{0CF95C8F-A3CC-4849-B0B6-832ECC1822DF}");
// Indexed by the reverb instance, with the same index as row 0 of slotChecked.
constexpr PlatAlGuid kEax5Slots[4] = {
    G("{91F9590F-C388-407A-84B0-1BAE0EF71ABC}"), G("{8F5F7ACA-9608-4965-8137-8213C7B9D9DE}"),
    G("{3C0F5252-9834-46F0-A1D8-5B95C4A00A30}"), G("{E2EB0EAA-E806-45E7-9F86-06C1571A6FA3}")};
constexpr PlatAlGuid kEax4Slots[3] = {G("{C4D79F1E-F1AC-436B-A81D-A738E7045469}"),
                                      G("{1D433B88-F0F6-4637-919F-60E7E06B5EDD}"),
                                      G("{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}")};
// Checks the text parser at compile time at both ends of the record: the leading 32-bit field and
// the last byte.
static_assert(kEax5Slots[0].data1 == 0x91F9590F && kEax5Slots[0].data4[7] == 0xBC);

// Process-wide: the 3D settings last sent, the rotating channel index and
// the slots found holding the reverb effect (EAX 5.0 four, 4.0 three).
struct ProcessValues {
    // Update compares against these and returns early when nothing differs.
    float doppler = 0.0f, distance = 0.0f, rolloff = 0.0f;
    // Carried from one ChannelUpdate call to the next, so that the channels take turns.
    int32_t channelIndex = 0;
    // The first index is 0 for EAX 5.0 and 1 for EAX 4.0, the second is the slot; the last entry
    // of row 1 has no slot.
    bool slotChecked[2][4] = {};
    PlatModule* library = nullptr;
    // Counts the outputs whose function table points into the library. The module is freed when
    // this falls to zero.
    int32_t libraryUsers = 0;
};
ProcessValues g_process;

// The state is found in the extra space of the output object, which the description's objectSize
// reserves.
SndLibAlState* Own(SndLibOutputState* state) {
    return state->output->Extra<SndLibAlState>();
}

// Gives up this output's share of the library. The flag makes a second call do nothing, so the
// user count drops once per load. The table is cleared because its addresses are dead once the
// last user has freed the module.
void UnloadLibrary(SndLibAlState* f) {
    if (!f->libraryLoaded)
        return;
    f->libraryLoaded = false;
    f->al = {};
    if (--g_process.libraryUsers == 0) {
        SndLibLibraryFree(g_process.library);
        g_process.library = nullptr;
    }
}

SndLibResult EnsureLibrary(SndLibAlState* f) {
    return f->libraryLoaded ? kSndLibOk : SndLibAlLoad(f, kLibraryName);
}

void FreeNames(SndLibAlState* f) {
    for (int32_t i = 0; i < f->driverCount; ++i) {
        SndLibMemFree(f->drivers[i], __FILE__, __LINE__);
        f->drivers[i] = nullptr;
    }
    f->driverCount = 0;
}

// Opens a device with a current context; false leaves nothing open.
bool OpenCurrent(const PlatAlTable& al, const char* name, PlatAlDevice** device, PlatAlContext** context) {
    *context = nullptr;
    *device = al.openDevice(name);
    if (!*device)
        return false;
    *context = al.createContext(*device, nullptr);
    if (*context && al.makeContextCurrent(*context))
        return true;
    // A context that was made but could not become current has to go before its device, since
    // OpenAL will not close a device that still has contexts.
    if (*context)
        al.destroyContext(*context);
    al.closeDevice(*device);
    *device = nullptr;
    *context = nullptr;
    return false;
}

// The order is fixed: detach the context, destroy it, then close the device. Both references are
// nulled, so a repeated call has no effect.
void CloseCurrent(const PlatAlTable& al, PlatAlDevice*& device, PlatAlContext*& context) {
    if (context) {
        al.makeContextCurrent(nullptr);
        al.destroyContext(context);
    }
    if (device)
        al.closeDevice(device);
    device = nullptr;
    context = nullptr;
}

// Lists the devices that really open, by opening each candidate for a moment. The result is kept
// until Close clears listRead, which spares later queries the cost of opening devices again.
SndLibResult ReadList(SndLibAlState* f) {
    if (f->listRead)
        return kSndLibOk;
    if (SndLibResult r = EnsureLibrary(f))
        return r;
    // A read that ran out of memory leaves names behind with listRead still false; the next
    // attempt starts by dropping them.
    FreeNames(f);
    const PlatAlTable& al = f->al;
    // For a null device OpenAL returns a list of names back to back, closed by an empty one. With
    // "A", "BC" and the empty name, the step of strlen plus one goes from A to BC and then to the
    // zero that ends the loop.
    const char* name = al.deviceGetString(nullptr, kPlatAlcDeviceSpecifier);
    for (; name && *name && f->driverCount < kSndLibAlMaxDrivers; name += std::strlen(name) + 1) {
        PlatAlDevice* device = nullptr;
        PlatAlContext* context = nullptr;
        if (!OpenCurrent(al, name, &device, &context))
            continue;
        if (al.deviceGetError(device) == 0) {
            int32_t major = 0, minor = 0;
            al.deviceGetIntegerv(device, kPlatAlcMajorVersion, 1, &major);
            al.deviceGetIntegerv(device, kPlatAlcMinorVersion, 1, &minor);
            const char* own = al.deviceGetString(device, kPlatAlcDeviceSpecifier);
            // A device that gives no name counts as listed already, which drops it and keeps the
            // strlen below away from a null pointer. Otherwise the device's own name is compared,
            // so two listed names that open one device make one entry.
            bool listed = !own;
            for (int32_t i = 0; own && i < f->driverCount; ++i)
                listed = listed || std::strcmp(f->drivers[i], own) == 0;
            // Version 1.1 passes and 1.0 fails on its minor number.
            if (major >= 1 && minor >= 1 && !listed) {
                const size_t n = std::strlen(own);
                char* copy = static_cast<char*>(SndLibMemAlloc(n + 1, __FILE__, __LINE__));
                if (!copy) {
                    CloseCurrent(al, device, context);
                    return kSndLibErrMemory;
                }
                std::memcpy(copy, own, n + 1);
                f->drivers[f->driverCount++] = copy;
            }
        }
        CloseCurrent(al, device, context);
    }
    // Set after the whole walk, so an early return for lack of memory does not pass for a finished
    // list.
    f->listRead = true;
    return kSndLibOk;
}

// OpenAL answers for the current context, so a successful OpenCurrent must come first.
bool Present(const PlatAlTable& al, const char* extension) {
    return al.isExtensionPresent(extension) != 0;
}

// The device's speaker configuration through EAX 5.0; 57 when it cannot be
// asked.
SndLibResult Eax5SpeakerMode(const PlatAlTable& al, uint32_t* mode) {
    auto get = reinterpret_cast<PlatEaxGetFn>(al.getProcAddress("EAXGet"));
    auto set = reinterpret_cast<PlatEaxSetFn>(al.getProcAddress("EAXSet"));
    if (!get || !set)
        return kSndLibErrOutputDriverCall;
    int32_t pair[2] = {6, 2};
    int32_t config = 0;
    if (set(&kEax5Context, 8, 0, pair, sizeof pair) != 0 || get(&kEax5Context, 7, 0, &config, 4) != 0)
        return kSndLibErrOutputDriverCall;
    // A code without a case leaves the mode as it was and still returns success, so the caller has
    // to set a usable value beforehand.
    switch (config) {
    case 0:
    case 1: *mode = 2; break;
    case 2: *mode = 3; break;
    case 3: *mode = 5; break;
    case 4: *mode = 0; break;
    case 5: *mode = 6; break;
    default: break;
    }
    return kSndLibOk;
}

// The first call may load the library and open devices, as the count comes from ReadList.
SndLibResult GetDriverCount(SndLibOutputState* state, int32_t* count) {
    if (!count)
        return kSndLibErrInvalidParam;
    SndLibAlState* f = Own(state);
    if (SndLibResult r = ReadList(f))
        return r;
    *count = f->driverCount;
    return kSndLibOk;
}

SndLibResult GetDriverName(SndLibOutputState* state, int32_t index, char* name, int32_t length) {
    SndLibAlState* f = Own(state);
    if (SndLibResult r = ReadList(f))
        return r;
    if (index < 0 || index >= f->driverCount)
        return kSndLibErrInvalidParam;
    if (name && length > 0) {
        // Takes at most length - 1 characters and adds the zero itself: a length of 8 turns
        // "Generic Software" into "Generic". A null name or a length of zero still gets the index
        // checked.
        const size_t n = strnlen(f->drivers[index], size_t(length) - 1);
        std::memcpy(name, f->drivers[index], n);
        name[n] = 0;
    }
    return kSndLibOk;
}

// Opens the device for the duration of the call, because its extensions can be asked for only with
// a current context. The three voice counts get the same number, since one set of sources serves
// 2D and 3D sounds. The speaker mode is written only when EAX 5.0 is present. The output pointers
// may be null.
SndLibResult GetDriverCapsFull(SndLibOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate,
                               int32_t* maxRate, uint32_t* speakerMode, int32_t* hardware2d, int32_t* hardware3d,
                               int32_t* hardwareTotal) {
    SndLibAlState* f = Own(state);
    if (SndLibResult r = ReadList(f))
        return r;
    if (index < 0 || index >= f->driverCount)
        return kSndLibErrInvalidParam;
    const char* name = f->drivers[index];
    uint32_t bits = (std::strcmp(name, "Generic Software") == 0 || std::strcmp(name, "DirectSound") == 0 ||
                     std::strcmp(name, "MMSYSTEM") == 0)
                        ? kCapsEmulated
                        : kCapsHardware;
    bits |= kCaps16Bit;
    if (minRate)
        *minRate = kMixRate;
    if (maxRate)
        *maxRate = kMixRate;
    const PlatAlTable& al = f->al;
    PlatAlDevice* device = nullptr;
    PlatAlContext* context = nullptr;
    if (!OpenCurrent(al, name, &device, &context))
        return kSndLibErrOutputInit;
    int32_t sources = 8;
    // Versions are tried from the newest down, so a device that offers several is rated by its
    // highest.
    if (Present(al, "EAX5.0")) {
        bits |= 0x800;
        sources = 128;
        // The caller's value, or 2 without one, is the preset that stays when the device answers
        // with a code that has no case. A failed query gives 2.
        uint32_t mode = speakerMode ? *speakerMode : 2;
        if (Eax5SpeakerMode(al, &mode) != kSndLibOk)
            mode = 2;
        if (speakerMode)
            *speakerMode = mode;
    } else if (Present(al, "EAX4.0")) {
        bits |= 0x400;
        sources = 64;
    } else if (Present(al, "EAX3.0")) {
        bits |= 0x200;
        sources = 64;
    } else if (Present(al, "EAX2.0")) {
        bits |= 0x100;
        sources = 32;
    }
    CloseCurrent(al, device, context);
    f->maxSources = sources;
    if (caps)
        *caps = bits;
    for (int32_t* count : {hardware2d, hardware3d, hardwareTotal})
        if (count)
            *count = sources;
    return kSndLibOk;
}

// Declared ahead because Init uses it to undo a failed set-up.
SndLibResult Close(SndLibOutputState* state);

// The formats beyond stereo come from an extension and have no constant in the core library, so
// the value is asked for by name from the current context. Counts without a format, such as 3 or
// 5, fail.
SndLibResult FormatOf(const PlatAlTable& al, int32_t channels, int32_t* format) {
    const char* name = nullptr;
    switch (channels) {
    case 1: name = "AL_FORMAT_MONO16"; break;
    case 2: name = "AL_FORMAT_STEREO16"; break;
    case 4: name = "AL_FORMAT_QUAD16"; break;
    case 6: name = "AL_FORMAT_51CHN16"; break;
    case 7: name = "AL_FORMAT_61CHN16"; break;
    case 8: name = "AL_FORMAT_71CHN16"; break;
    default: return kSndLibErrOutputDriverCall;
    }
    *format = al.getEnumValue(name);
    return kSndLibOk;
}

SndLibOpenAlChannel* Channels(SndLibAlState* f) {
    return static_cast<SndLibOpenAlChannel*>(f->channels);
}

// The pool is released first, while the channels it refers to still exist. The channels were built
// by placement in one block, so their destructors are called by hand and the block is freed once.
void FreeChannels(SndLibOutput* o, SndLibAlState* f) {
    // One pool serves 2D and 3D sounds alike.
    if (o->m_pool3d)
        o->m_pool3d->Release();
    o->m_pool2d = o->m_pool3d = nullptr;
    if (f->channels) {
        for (int32_t i = 0; i < f->channelCount; ++i)
            Channels(f)[i].~SndLibOpenAlChannel();
        SndLibMemFree(f->channels, __FILE__, __LINE__);
    }
    f->channels = nullptr;
    f->channelCount = 0;
}

// The hardware channels, each with the operations of the output's reverb
// extension, in a pool that becomes the output's.
SndLibResult MakeChannels(SndLibOutput* o, SndLibAlState* f) {
    SndLibChannelPool* pool = SndLibChannelPool::Create();
    if (!pool)
        return kSndLibErrMemory;
    const int32_t count = f->hardwareCount;
    // Room for one channel is taken even when the count is zero, so a null pointer can mean
    // failure alone. The product is formed in 64 bits so that the size check sees the true value.
    const uint64_t bytes = uint64_t(sizeof(SndLibOpenAlChannel)) * uint64_t(count > 0 ? count : 1);
    void* memory = bytes <= kSndLibMemMaxSize ? SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__) : nullptr;
    if (!memory) {
        pool->Release();
        return kSndLibErrMemory;
    }
    if (SndLibResult r = pool->Init(o->m_system, o, count)) {
        SndLibMemFree(memory, __FILE__, __LINE__);
        pool->Release();
        return r;
    }
    auto* channels = static_cast<SndLibOpenAlChannel*>(memory);
    for (int32_t i = 0; i < count; ++i)
        new (&channels[i]) SndLibOpenAlChannel(f, f->eaxVersion);
    // From here on the output owns the pool and the block. Failures above free them on the spot; a
    // failure below just returns, and Close frees them through FreeChannels. The count is set
    // after the constructors have run, so as many channels are destroyed as were built.
    o->m_pool2d = o->m_pool3d = pool;
    f->channels = memory;
    f->channelCount = count;
    for (int32_t i = 0; i < count; ++i)
        if (SndLibResult r = pool->SetChannel(i, &channels[i], nullptr))
            return r;
    return kSndLibOk;
}

// The part of Init that acquires resources. It returns at the first failure without undoing
// anything: Init then calls Close, which copes with a half-built state because Init nulled the
// pointers and counts beforehand.
SndLibResult InitSteps(SndLibOutputState* state, SndLibAlState* f, int32_t driver, uint32_t dspLength,
                       int32_t dspCount) {
    const PlatAlTable& al = f->al;
    if (!OpenCurrent(al, f->drivers[driver], &f->device, &f->context))
        return kSndLibErrOutputInit;
    al.speedOfSound(kSpeedOfSound);
    if (al.deviceGetError(f->device) != 0)
        return kSndLibErrOutputInit;
    struct Probe {
        const char* name;
        int32_t version, sources;
    };
    // The first version present wins, so the order must stay newest first. The last number caps
    // how many sources are generated below.
    static constexpr Probe kProbes[] = {
        {"EAX5.0", kSndLibAlEax5, 128}, {"EAX4.0", kSndLibAlEax4, 60},
        {"EAX3.0", kSndLibAlEax3, 60},  {"EAX2.0", kSndLibAlEax2, 30},
    };
    f->eaxVersion = kSndLibAlEaxNone;
    f->maxSources = 8;
    for (const Probe& p : kProbes)
        if (Present(al, p.name)) {
            f->eaxVersion = p.version;
            f->maxSources = p.sources;
            break;
        }
    f->eaxGet = reinterpret_cast<PlatEaxGetFn>(al.getProcAddress("EAXGet"));
    f->eaxSet = reinterpret_cast<PlatEaxSetFn>(al.getProcAddress("EAXSet"));
    // No EAX call can be made without both entry points, so the version drops to none. The source
    // limit found above is kept.
    if (!f->eaxGet || !f->eaxSet)
        f->eaxVersion = kSndLibAlEaxNone;
    // Without this extension both pointers stay null from Init, and a null eaxSetBufferMode later
    // means that no storage mode is set.
    if (Present(al, "EAX-RAM")) {
        f->eaxGetBufferMode = reinterpret_cast<PlatEaxGetBufferModeFn>(al.getProcAddress("EAXGetBufferMode"));
        f->eaxSetBufferMode = reinterpret_cast<PlatEaxSetBufferModeFn>(al.getProcAddress("EAXSetBufferMode"));
    }
    if (f->eaxVersion == kSndLibAlEax5) {
        int32_t pair[2] = {6, 2};
        f->eaxSet(&kEax5Context, 8, 0, pair, sizeof pair);
    }
    // Discards an error left by the calls above, so that it is not blamed on a later step.
    al.getError();
    SndLibSystem* s = state->output->m_system;
    // The system's own limit can lower the number of sources but not raise it.
    if (s && f->maxSources > s->m_hardwareVoiceLimits[3])
        f->maxSources = s->m_hardwareVoiceLimits[3];
    // The mix takes its channels out of the same sources. With 8 sources and a stereo mix 6 are
    // left for voices; exactly zero is accepted and gives an output with the software mix alone.
    if (f->maxSources - f->mixChannels < 0)
        return kSndLibErrOutputInit;
    // Init has checked the size of one block, but the product with the block count can still pass
    // 32 bits, and Lock addresses the ring with 32-bit offsets.
    const uint64_t ringBytes = uint64_t(f->blockBytes) * f->blockCount;
    if (ringBytes == 0 || ringBytes > UINT32_MAX)
        return kSndLibErrInvalidParam;
    // Zeroed memory is silence in signed 16-bit samples, so what Start queues before the first mix
    // is not heard.
    f->ring = static_cast<uint8_t*>(SndLibMemAllocZero(size_t(ringBytes), __FILE__, __LINE__));
    f->sources = static_cast<SndLibAlSource*>(
        SndLibMemAllocZero(sizeof(SndLibAlSource) * size_t(f->maxSources > 0 ? f->maxSources : 1), __FILE__,
                           __LINE__));
    if (!f->ring || !f->sources)
        return kSndLibErrMemory;
    const int32_t storage = f->eaxSetBufferMode ? al.getEnumValue("AL_STORAGE_ACCESSIBLE") : 0;
    // Voice buffers hold one mono block of two bytes a frame: 1024 frames make 2048 bytes. That is
    // at most blockBytes, as Init demands at least one channel, so the reads below stay inside the
    // ring.
    const uint32_t monoBytes = dspLength * 2;
    // Sources are made one by one until the device refuses. A refusal means fewer voices, and
    // becomes an error only when too few are left for the mix.
    for (f->sourceCount = 0; f->sourceCount < f->maxSources;) {
        uint32_t id = 0;
        al.getError();
        al.genSources(1, &id);
        if (al.getError() != 0)
            break;
        // Counted before its buffers exist, so Close also deletes the source when the allocation
        // below fails.
        SndLibAlSource& src = f->sources[f->sourceCount++];
        src.inUse = false;
        src.id = id;
        src.buffers = static_cast<uint32_t*>(
            SndLibMemAllocZero(sizeof(uint32_t) * size_t(dspCount), __FILE__, __LINE__));
        if (!src.buffers)
            return kSndLibErrMemory;
        for (int32_t b = 0; b < dspCount; ++b) {
            al.genBuffers(1, &src.buffers[b]);
            if (al.getError() != 0) {
                // A zero marks a buffer that does not exist. The ones after it are zero from the
                // allocation, and Close skips them.
                src.buffers[b] = 0;
                break;
            }
            // The storage mode is set while the buffer is still empty, before the data below gives
            // it a size.
            if (f->eaxSetBufferMode)
                f->eaxSetBufferMode(1, &src.buffers[b], storage);
            al.bufferData(src.buffers[b], kPlatAlFormatMono16, f->ring + size_t(b) * f->blockBytes,
                          int32_t(monoBytes), kMixRate);
        }
    }
    f->hardwareCount = f->sourceCount - f->mixChannels;
    if (f->hardwareCount < 0) {
        f->hardwareCount = 0;
        return kSndLibErrOutputInit;
    }
    // Voices take the front of the table and the mix the end. With 60 sources and a stereo mix,
    // voices have 0 to 57, the mix source is 58, and 58 and 59 are reserved.
    f->mixSource = f->hardwareCount;
    if (SndLibResult r = MakeChannels(state->output, f))
        return r;
    if (SndLibResult r = FormatOf(al, f->mixChannels, &f->mixBufferFormat))
        return r;
    // Set last, because Start, Update, Unlock and the others take it to mean that every step above
    // has succeeded.
    f->initialised = true;
    return kSndLibOk;
}

// Settles the mix format, then leaves the acquiring to InitSteps. The caller's rate and format are
// overwritten with the fixed 44100 and 16-bit PCM, so the mixer has to use the values it gets
// back.
SndLibResult Init(SndLibOutputState* state, int32_t driver, uint32_t, int32_t* rate, int32_t outputChannels,
                  uint32_t* format, uint32_t dspLength, int32_t dspCount, void*) {
    SndLibAlState* f = Own(state);
    if (!rate || !format)
        return kSndLibErrInvalidParam;
    // Cleared before anything is acquired, so that Close after a failure finds null or something
    // this call made.
    f->device = nullptr;
    f->context = nullptr;
    f->ring = nullptr;
    f->channels = nullptr;
    f->sources = nullptr;
    f->sourceCount = f->hardwareCount = 0;
    f->eaxSet = nullptr;
    f->eaxGet = nullptr;
    f->eaxSetBufferMode = nullptr;
    f->eaxGetBufferMode = nullptr;
    f->reverbApplied = false;
    if (SndLibResult r = ReadList(f))
        return r;
    if (f->driverCount == 0)
        return kSndLibErrOutputInit;
    // Checked after ReadList, since the range of the driver index is known only then. The zero
    // checks keep the ring from being empty and the modulo in GetPosition and Unlock from dividing
    // by zero.
    if (driver < 0 || driver >= f->driverCount || dspLength == 0 || dspCount <= 0 || outputChannels <= 0)
        return kSndLibErrInvalidParam;
    f->mixChannels = outputChannels;
    *rate = kMixRate;
    *format = kSndLibFormatPcm16;
    f->mixRate = kMixRate;
    f->mixFormat = kSndLibFormatPcm16;
    f->blockCount = uint32_t(dspCount);
    f->blockLength = dspLength;
    // Two bytes a sample: a stereo block of 1024 frames takes 4096 bytes. The 64-bit product lets
    // an oversized request be refused instead of wrapping.
    const uint64_t blockBytes = 2ull * uint32_t(outputChannels) * dspLength;
    if (blockBytes > UINT32_MAX)
        return kSndLibErrInvalidParam;
    f->blockBytes = uint32_t(blockBytes);
    const SndLibResult r = InitSteps(state, f, driver, dspLength, dspCount);
    if (r != kSndLibOk) {
        // Close forgets the list and the library too; a later init reads
        // them again.
        Close(state);
    }
    return r;
}

// One source carries the whole interleaved mix; the other reserved entries are just marked as in
// use. Needs the source table that InitSteps builds.
SndLibAlSource& MixSource(SndLibAlState* f) {
    return f->sources[f->mixSource];
}

SndLibResult Start(SndLibOutputState* state) {
    SndLibAlState* f = Own(state);
    if (!f->initialised)
        return kSndLibErrUninitialised;
    const PlatAlTable& al = f->al;
    // mixRead is the ring position, in frames, of the block at the head of the queue. Block 0 is
    // queued first, so it starts at zero.
    f->mixRead = 0;
    // Reserves the mix's part of the table for as long as the output runs; Stop clears the marks
    // again.
    for (int32_t i = f->mixSource; i < f->mixSource + f->mixChannels && i < f->sourceCount; ++i)
        f->sources[i].inUse = true;
    SndLibAlSource& mix = MixSource(f);
    for (uint32_t b = 0; b < f->blockCount; ++b) {
        // InitSteps filled these buffers as mono, so they get the mix format before they are
        // queued. Queueing in ring order is what lets GetPosition turn a count of played buffers
        // into a ring position.
        al.bufferData(mix.buffers[b], f->mixBufferFormat, f->ring + size_t(b) * f->blockBytes, int32_t(f->blockBytes),
                      kMixRate);
        al.sourceQueueBuffers(mix.id, 1, &mix.buffers[b]);
    }
    if (SndLibResult r = SndLibTimerMixStart(state))
        return r;
    al.sourcef(mix.id, kPlatAlGain, 1.0f);
    al.sourcef(mix.id, kPlatAlPitch, 1.0f);
    // OpenAL does not report the buffers of a looping source as processed, and the refill depends
    // on that report.
    al.sourcei(mix.id, kPlatAlLooping, 0);
    al.sourcePlay(mix.id);
    return kSndLibOk;
}

SndLibResult Stop(SndLibOutputState* state) {
    SndLibAlState* f = Own(state);
    if (!f->initialised)
        return kSndLibOk;
    // The mixer stops before the source is emptied, so that no refill queues a block in between.
    // Its result is returned at the end, and the clean-up is done either way.
    const SndLibResult r = SndLibTimerMixStop(state);
    SndLibAlSource& mix = MixSource(f);
    f->al.sourceStop(mix.id);
    // Setting buffer 0 detaches the whole queue, which OpenAL allows once the source is stopped.
    // Start can then fill and queue the buffers afresh.
    f->al.sourcei(mix.id, kPlatAlBuffer, 0);
    for (int32_t i = f->mixSource; i < f->mixSource + f->mixChannels && i < f->sourceCount; ++i)
        f->sources[i].inUse = false;
    return r;
}

// Gives the play position in frames within the ring, in steps of whole blocks: the head of the
// queue plus the blocks played but not yet refilled.
SndLibResult GetPosition(SndLibOutputState* state, uint32_t* samples) {
    SndLibAlState* f = Own(state);
    if (!samples)
        return kSndLibErrInvalidParam;
    if (!f->initialised)
        return kSndLibErrUninitialised;
    SndLibAlSource& mix = MixSource(f);
    int32_t processed = 0;
    f->al.getSourcei(mix.id, kPlatAlBuffersProcessed, &processed);
    if (processed < 0)
        processed = 0;
    if (uint32_t(processed) >= f->blockCount) {
        // Starved: every queued block has played.
        f->al.sourcePlay(mix.id);
        // A stopped source plays its queue from the head again, so none of the blocks counts as
        // played any more.
        processed = 0;
    }
    // With 4 blocks of 1024 frames, mixRead at 3072 and 2 blocks played, 2048 + 3072 = 5120 wraps
    // at 4096 to 1024.
    const uint64_t ring = uint64_t(f->blockLength) * f->blockCount;
    *samples = uint32_t((uint64_t(uint32_t(processed)) * f->blockLength + f->mixRead) % ring);
    return kSndLibOk;
}

// The ring is plain memory, so a lock is a bounds check and a pointer; the device sees the data in
// Unlock. A range that runs past the end is refused, not wrapped, which is why the second part
// comes back empty.
SndLibResult Lock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                  uint32_t* len1, uint32_t* len2) {
    SndLibAlState* f = Own(state);
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return kSndLibErrInvalidParam;
    if (!f->ring || uint64_t(offset) + length > uint64_t(f->blockBytes) * f->blockCount)
        return kSndLibErrInvalidParam;
    *ptr1 = f->ring + offset;
    *len1 = length;
    *ptr2 = nullptr;
    *len2 = 0;
    return kSndLibOk;
}

// Passes the written blocks on to the device. For each one the oldest played buffer is taken off
// the queue, filled and put back at the end.
SndLibResult Unlock(SndLibOutputState* state, void* ptr1, void*, uint32_t len1, uint32_t) {
    SndLibAlState* f = Own(state);
    if (!f->ring || !f->initialised)
        return kSndLibErrInvalidParam;
    const PlatAlTable& al = f->al;
    SndLibAlSource& mix = MixSource(f);
    const uint32_t ringFrames = f->blockLength * f->blockCount;
    auto* piece = static_cast<uint8_t*>(ptr1);
    // Works in whole blocks; a shorter rest is not sent. Comparing len1 - done cannot wrap, as
    // done grows only by blocks known to fit.
    for (uint32_t done = 0; piece && len1 - done >= f->blockBytes; done += f->blockBytes) {
        uint32_t buffer = 0;
        // The old error is cleared because the next check must speak for the unqueue alone. That
        // call fails while the head block has not finished playing, and this ends the loop.
        al.getError();
        al.sourceUnqueueBuffers(mix.id, 1, &buffer);
        if (al.getError() != 0)
            break;
        al.bufferData(buffer, f->mixBufferFormat, piece + done, int32_t(f->blockBytes), kMixRate);
        al.sourceQueueBuffers(mix.id, 1, &buffer);
        // The head of the queue has moved on by one block: with 4 blocks of 1024 frames, 3072 is
        // followed by 0.
        f->mixRead = (f->mixRead + f->blockLength) % ringFrames;
    }
    int32_t playing = 0;
    // A source that ran out of blocks stops by itself and does not resume when more are queued.
    al.getSourcei(mix.id, kPlatAlSourceState, &playing);
    if (playing != kPlatAlPlaying)
        al.sourcePlay(mix.id);
    return kSndLibOk;
}

SndLibResult GetHandle(SndLibOutputState* state, void** handle) {
    if (!handle)
        return kSndLibErrInvalidParam;
    *handle = Own(state)->device;
    return kSndLibOk;
}

// The 3D listener.
SndLibResult Update(SndLibOutputState* state) {
    SndLibAlState* f = Own(state);
    SndLibSystem* s = state->output->m_system;
    if (!f->initialised || !s)
        return kSndLibOk;
    const PlatAlTable& al = f->al;
    // Attributes are read only when there is exactly one listener. Otherwise the forward and up
    // vectors given here stay.
    int32_t listeners = 0;
    s->GetNumListeners(&listeners);
    SndLibVector position, velocity, forward{0.0f, 0.0f, 1.0f}, up{0.0f, 1.0f, 0.0f};
    bool changed = false;
    if (listeners == 1) {
        s->Get3dListenerAttributes(0, &position, &velocity, &forward, &up);
        changed = s->m_listeners[0].moved || s->m_listeners[0].turned;
    }
    float doppler = 0, distance = 0, rolloff = 0;
    s->Get3dSettings(&doppler, &distance, &rolloff);
    if (doppler == g_process.doppler && distance == g_process.distance && rolloff == g_process.rolloff &&
        !changed)
        return kSndLibOk;
    // OpenAL's axes are right-handed, so a left-handed system has its z negated: a position of (1,
    // 2, 3) is sent as (1, 2, -3).
    if (!(s->m_initFlags & kSndLibInitRightHanded))
        for (SndLibVector* v : {&position, &velocity, &forward, &up})
            v->z = -v->z;
    const float p[3] = {position.x, position.y, position.z};
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    // OpenAL expects the forward vector first and the up vector after it in one array.
    const float o[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    al.listenerfv(kPlatAlPosition, p);
    al.listenerfv(kPlatAlVelocity, v);
    al.listenerfv(kPlatAlOrientation, o);
    // Rolloff belongs to a source in OpenAL and not to the listener, so the table is walked to
    // apply it.
    for (int32_t i = 0; i < f->sourceCount; ++i)
        al.sourcef(f->sources[i].id, kPlatAlRolloffFactor, rolloff);
    al.dopplerFactor(doppler);
    al.speedOfSound(distance * kSpeedOfSound);
    g_process.doppler = doppler;
    g_process.distance = distance;
    g_process.rolloff = rolloff;
    // Channels whose placement the engine computes follow the listener.
    for (int32_t i = 0; i < f->hardwareCount; ++i) {
        SndLibPoolChannel* entry = nullptr;
        if (!state->output->m_pool3d || state->output->m_pool3d->GetChannel(i, &entry) != kSndLibOk || !entry)
            return kSndLibErrInternal;
        auto* c = static_cast<SndLibOpenAlChannel*>(entry);
        // Channels that are idle, have no owner or play 2D sounds have no placement to renew.
        if (!(c->m_flags & kSndLibPoolInUse) || !c->m_owner || !(c->m_mode & kSndLibModeThreeD))
            continue;
        if (listeners > 1 || (c->m_mode & (kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)))
            c->Set3dAttributes();
    }
    return kSndLibOk;
}

// After each mix: half of the hardware channels, rounded up, from the
// rotating index, pull their next blocks into their sources.
SndLibResult ChannelUpdate(SndLibOutputState* state) {
    SndLibAlState* f = Own(state);
    SndLibChannelPool* pool = state->output->m_pool3d;
    if (!f->initialised || !pool || f->hardwareCount <= 0)
        return kSndLibOk;
    // Steps of two make half, rounded up: 5 channels give three turns a call, first 0, 1, 2 and
    // then 3, 4, 0.
    for (int32_t i = 0; i < f->hardwareCount; i += 2) {
        // The index is shared by the process and may come from an output with more channels, so it
        // is checked against this one's count before use.
        if (g_process.channelIndex >= f->hardwareCount || g_process.channelIndex < 0)
            g_process.channelIndex = 0;
        SndLibPoolChannel* entry = nullptr;
        if (pool->GetChannel(g_process.channelIndex, &entry) != kSndLibOk || !entry)
            return kSndLibErrInternal;
        if (++g_process.channelIndex >= f->hardwareCount)
            g_process.channelIndex = 0;
        static_cast<SndLibOpenAlChannel*>(entry)->UpdateSources();
    }
    return kSndLibOk;
}

// EAX calls of one version: the send level that keeps a mix source dry.
struct DrySend {
    const PlatAlGuid* set;
    uint32_t property;
};

// Run by the first reverb setting after Init. The flag is set once the mix sources have all
// accepted the level, so a failure is tried again on the next call.
SndLibResult KeepMixDry(SndLibAlState* f) {
    if (f->reverbApplied)
        return kSndLibOk;
    // Indexed by eaxVersion, so the rows must follow the order of the version codes. The first row
    // names no property set; SetReverbProperties returns before this point when there is no EAX.
    static const DrySend kDry[] = {{nullptr, 0},
                                   {&kEax5Source, 7},
                                   {&kEax4Source, 7},
                                   {&kEax3Buffer, 7},
                                   {&kEax2Buffer, 4}};
    const DrySend& d = kDry[f->eaxVersion];
    for (int32_t i = f->mixSource; i < f->mixSource + f->mixChannels && i < f->sourceCount; ++i) {
        int32_t level = -10000;
        if (f->eaxSet(d.set, d.property, f->sources[i].id, &level, sizeof level) != 0)
            return kSndLibErrInternal;
    }
    f->reverbApplied = true;
    return kSndLibOk;
}

// The slot's effect is the reverb, loaded on the slot's first use.
SndLibResult EnsureReverbSlot(SndLibAlState* f, int32_t table, int32_t slot, const PlatAlGuid& set) {
    // A slot that passed once is not asked again for the rest of the process.
    if (g_process.slotChecked[table][slot])
        return kSndLibOk;
    uint32_t loaded = 0;
    if (f->eaxGet(&set, 65540, 0, &loaded, 4) != 0)
        return kSndLibErrReverbInstance;
    // A slot that already holds something is accepted only if that is the reverb. Another effect
    // is reported as an error and left in place.
    if (loaded != 0) {
        PlatAlGuid effect{};
        if (f->eaxGet(&set, 65538, 0, &effect, 16) != 0 || std::memcmp(&effect, &kReverbEffect, 16) != 0)
            return kSndLibErrReverbInstance;
    } else {
        // The effect's identifier takes the first 16 bytes. EAX 5.0 adds four words and a float,
        // 16 + 16 + 4 = 36 bytes; EAX 4.0 adds three words, 16 + 12 = 28.
        uint8_t settings[36] = {};
        std::memcpy(settings, &kReverbEffect, 16);
        const int32_t words5[4] = {0, 1, 3, 0};
        const int32_t words4[3] = {0, 1, 1};
        uint32_t size = 0;
        if (table == 0) {
            std::memcpy(settings + 16, words5, sizeof words5);
            const float quarter = 0.25f;
            std::memcpy(settings + 32, &quarter, 4);
            size = 36;
        } else {
            std::memcpy(settings + 16, words4, sizeof words4);
            size = 28;
        }
        if (f->eaxSet(&set, 65537, 0, settings, size) != 0)
            return kSndLibErrReverbInstance;
    }
    g_process.slotChecked[table][slot] = true;
    return kSndLibOk;
}

// Translates the engine's reverb record into the layout of the EAX version in use. Without EAX the
// call succeeds and does nothing, so callers need not know whether the device has reverb.
SndLibResult SetReverbProperties(SndLibOutputState* state, const void* record) {
    SndLibAlState* f = Own(state);
    if (!record)
        return kSndLibErrInvalidParam;
    if (!f->initialised || f->eaxVersion == kSndLibAlEaxNone)
        return kSndLibOk;
    if (SndLibResult r = KeepMixDry(f))
        return r;
    SndLibReverbProperties p;
    std::memcpy(&p, record, sizeof p);
    // Copying the record into words lets fields be picked by index without aliasing trouble; the
    // assertion ties the 31 words to the size of the record.
    uint32_t words[31];
    static_assert(sizeof words == sizeof p);
    std::memcpy(words, &p, sizeof p);
    // Environment, the 26 property words, the flags' low byte.
    uint32_t full[28];
    static_assert(sizeof full == 112);
    const int32_t environment = p.environment < 0 ? 0 : p.environment;
    std::memcpy(&full[0], &environment, 4);
    // Words 2 to 27 of the record become words 1 to 26 here. With the environment in front and the
    // flags at the end that makes 28 words, or 112 bytes.
    std::memcpy(&full[1], &words[2], 26 * 4);
    full[27] = p.flags & 0xFF;
    switch (f->eaxVersion) {
    case kSndLibAlEax5: {
        // Instances 1 to 3 have slots of their own; other values, such as 4 or -1, go to slot 0.
        const int32_t slot = p.instance >= 1 && p.instance <= 3 ? p.instance : 0;
        if (SndLibResult r = EnsureReverbSlot(f, 0, slot, kEax5Slots[slot]))
            return r;
        return f->eaxSet(&kEax5Slots[slot], 1, 0, full, sizeof full) ? kSndLibErrOutputDriverCall : kSndLibOk;
    }
    case kSndLibAlEax4: {
        const int32_t slot = p.instance == 1 || p.instance == 2 ? p.instance : 0;
        // Slot 0 is written without a check; the other two are first made to hold the reverb.
        if (slot != 0)
            if (SndLibResult r = EnsureReverbSlot(f, 1, slot, kEax4Slots[slot]))
                return r;
        return f->eaxSet(&kEax4Slots[slot], 1, 0, full, sizeof full) ? kSndLibErrOutputDriverCall : kSndLibOk;
    }
    case kSndLibAlEax3:
        return f->eaxSet(&kEax3Listener, 1, 0, full, sizeof full) ? kSndLibErrOutputDriverCall : kSndLibOk;
    default: {
        // EAX 2.0 takes a shorter record of 14 words, gathered by index from the full one. Entry 9
        // is first filled from word 1 and then replaced by the environment with negatives raised
        // to 0; the flags go last.
        static constexpr int kPick[13] = {4, 5, 27, 7, 8, 10, 11, 15, 16, 1, 2, 3, 24};
        uint32_t small[14];
        for (int i = 0; i < 13; ++i)
            small[i] = words[kPick[i]];
        std::memcpy(&small[9], &environment, 4);
        small[13] = p.flags & 0xFF;
        return f->eaxSet(&kEax2Listener, 1, 0, small, sizeof small) ? kSndLibErrOutputDriverCall : kSndLibOk;
    }
    }
}

// Takes down a complete or half-built output; null pointers and zero counts skip what was not
// reached. The order runs from the users to what they use: mixer, channels, sources, buffers,
// context, device, library.
SndLibResult Close(SndLibOutputState* state) {
    SndLibAlState* f = Own(state);
    if (f->timer.timer)
        SndLibTimerMixStop(state);
    FreeChannels(state->output, f);
    // Without the library the table is empty and no OpenAL call can be made.
    if (f->libraryLoaded) {
        const PlatAlTable& al = f->al;
        for (int32_t i = 0; f->sources && i < f->sourceCount; ++i) {
            SndLibAlSource& src = f->sources[i];
            al.sourceStop(src.id);
            // OpenAL will not delete a buffer that is still attached to a source, so the source is
            // stopped, emptied and deleted before its buffers.
            al.sourcei(src.id, kPlatAlBuffer, 0);
            al.deleteSources(1, &src.id);
            for (uint32_t b = 0; src.buffers && b < f->blockCount; ++b)
                if (src.buffers[b])
                    al.deleteBuffers(1, &src.buffers[b]);
            SndLibMemFree(src.buffers, __FILE__, __LINE__);
        }
        CloseCurrent(al, f->device, f->context);
    }
    SndLibMemFree(f->sources, __FILE__, __LINE__);
    SndLibMemFree(f->ring, __FILE__, __LINE__);
    f->sources = nullptr;
    f->ring = nullptr;
    f->sourceCount = f->hardwareCount = 0;
    FreeNames(f);
    // Comes after the OpenAL calls above, because it clears the table they go through.
    UnloadLibrary(f);
    f->initialised = f->listRead = false;
    return kSndLibOk;
}

// The hardware channels' samples: software samples (their release and
// locks serve as they are), with a save area of four frames for the loop
// padding, inside the sample when it is small.
SndLibResult CreateSample(SndLibOutputState* state, uint32_t mode, const SndLibSampleDescription* desc,
                          void** out) {
    // The pointer is read as well as written: a sample passed in is set up in place, and a null
    // one makes a new sample.
    if (!out)
        return kSndLibErrInvalidParam;
    uint32_t bits = 0;
    // The format must be in range and have a known sample size. A size of zero bits is accepted
    // only for the format that stands for none.
    if (desc && (desc->format > kSndLibFormatLast || SndLibFormatBits(desc->format, &bits) != kSndLibOk ||
                 (desc->format != kSndLibFormatNone && bits == 0)))
        return kSndLibErrFormat;
    if (desc && desc->channels < 0)
        return kSndLibErrInvalidParam;
    auto* s = static_cast<SndLibSoftwareSample*>(*out);
    const bool created = !s;
    if (!s) {
        s = SndLibNew<SndLibSoftwareSample>(__FILE__, __LINE__);
        if (!s)
            return kSndLibErrMemory;
        s->m_system = state->output->m_system;
    }
    // Releases the sample only if this call made it; one passed in stays with the caller.
    auto fail = [&](SndLibResult r) {
        if (created)
            s->Release(true);
        return r;
    };
    if (desc) {
        uint32_t bytes = 0, save = 0;
        if (SndLibSamplesToBytes(desc->lengthFrames, &bytes, desc->channels, desc->format) != kSndLibOk)
            return fail(kSndLibErrMemory);
        // For the two formats named here the save area stays empty. For others it is four frames,
        // so 16-bit stereo takes 16 bytes.
        if (desc->format != kSndLibFormatBlock64 && desc->format != kSndLibFormatCodedB)
            SndLibSamplesToBytes(4, &save, desc->channels, desc->format);
        if (save <= sizeof s->m_storage) {
            s->m_saveArea = s->m_storage;
        } else {
            s->m_saveArea = static_cast<uint8_t*>(SndLibMemAlloc(save, __FILE__, __LINE__));
            if (!s->m_saveArea)
                return fail(kSndLibErrMemory);
        }
        s->m_saveBytes = save;
        // With user memory no data block is allocated and m_data is not set here.
        if (!(mode & kSndLibModeUserMemory)) {
            // The data has a save length of room before and after it, plus 16 bytes for alignment:
            // 1000 bytes of data with a save area of 16 need 1000 + 32 + 16 = 1048.
            const uint64_t block = uint64_t(bytes) + 2ull * save + 16;
            void* raw = block <= UINT32_MAX ? SndLibMemAllocZero(size_t(block), __FILE__, __LINE__) : nullptr;
            if (!raw)
                return fail(kSndLibErrMemory);
            // The start of the block is kept apart, since m_data points further in and cannot be
            // used to free it.
            s->m_allocation = raw;
            s->m_data = reinterpret_cast<uint8_t*>(SndLibAlign16(static_cast<uint8_t*>(raw) + save));
        }
        s->m_lengthFrames = desc->lengthFrames;
        s->m_lengthBytes = bytes;
        s->m_format = desc->format;
        s->m_channels = desc->channels;
    }
    *out = s;
    return kSndLibOk;
}

int32_t SampleMaxChannels(SndLibOutputState*, uint32_t, uint32_t) {
    return 16;
}

}  // namespace

SndLibAlState* SndLibAlStateOf(SndLibOutput* output) {
    return output->Extra<SndLibAlState>();
}

// Fills the whole function table or none of it: one entry point that cannot be found clears the
// table and fails the load. The module is shared, so the name matters only when no library is
// loaded yet.
SndLibResult SndLibAlLoad(SndLibAlState* f, const char* name) {
    if (f->libraryLoaded)
        UnloadLibrary(f);
    if (!g_process.library && SndLibLibraryLoad(name, &g_process.library) != kSndLibOk)
        return kSndLibErrOutputInit;
    f->al = {};
    for (size_t i = 0; i < kPlatAlEntryCount; ++i) {
        void* address = nullptr;
        if (SndLibLibraryGetProc(g_process.library, kPlatAlEntryNames[i], &address) != kSndLibOk) {
            f->al = {};
            // The module is freed only if no other output has a table pointing into it.
            if (g_process.libraryUsers == 0) {
                SndLibLibraryFree(g_process.library);
                g_process.library = nullptr;
            }
            return kSndLibErrOutputInit;
        }
        PlatAlTableSet(&f->al, i, address);
    }
    ++g_process.libraryUsers;
    f->libraryLoaded = true;
    return kSndLibOk;
}

// Clears the 3D settings, the channel index and the slot marks. The library and its user count are
// kept, because loaded outputs still hold addresses in it and will count themselves out later.
void SndLibAlTestResetProcessValues() {
    const auto keep = g_process.library;
    const auto users = g_process.libraryUsers;
    g_process = {};
    g_process.library = keep;
    g_process.libraryUsers = users;
}

// The class must add no members of its own: its data is in the extra space that objectSize
// reserves for SndLibAlState.
static_assert(sizeof(SndLibOutputOpenAl) == sizeof(SndLibOutputPolled));

SndLibResult SndLibOutputOpenAl::Release() {
    // Close needs the state inside the output object, so it runs before the base class releases
    // that object.
    Close(&m_state);
    return SndLibOutputPolled::Release();
}

const SndLibOutputDescription* SndLibOutputOpenAlDescription() {
    // Filled in on the first call; later calls return the same record, so the pointer stays valid.
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib OpenAL Output";
        r.version = kSndLibOutputVersion;
        r.polling = 1;
        r.getDriverCount = GetDriverCount;
        r.getDriverName = GetDriverName;
        r.getDriverCapsFull = GetDriverCapsFull;
        r.init = Init;
        r.close = Close;
        r.getHandle = GetHandle;
        r.update = Update;
        r.afterMix = ChannelUpdate;
        r.getPosition = GetPosition;
        r.lock = Lock;
        r.unlock = Unlock;
        r.start = Start;
        r.stop = Stop;
        r.setReverbProperties = SetReverbProperties;
        r.createSample = CreateSample;
        r.getSampleMaxChannels = SampleMaxChannels;
        r.type = kSndLibOutputOpenAl;
        // Reserves room for SndLibAlState along with the polled output object; Own reads the state
        // from there.
        r.objectSize = SndLibOutputObjectSize(true, sizeof(SndLibAlState));
        return r;
    }();
    return &d;
}
