/*
 * Plays and records through the platform's audio endpoints and gives the engine a table of the
 * functions that do it. Their state is one Fields record in the output object's extra space, and
 * its endpoint lists are read on first need and kept until Close. InitEx opens a render endpoint
 * and fills its buffer with silence, Start runs the timer mixer and then the client, and Lock and
 * Unlock hand out and commit room in that buffer. Recording runs beside this on a timer of its
 * own: RecordStart opens a capture client, RecordTick copies its packets into a ring under
 * recordLock, and RecordLock gives the caller pointers into that ring. Close ends recording and
 * mixing before it releases the clients they use.
 */
#include "Sound/Engine/win32/SndLibOutputWasapi.h"

#include <cstring>
#include <string>

#include "Platform/PlatAudioEndpoint.h"
#include "Platform/PlatMmTimer.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "Sound/Engine/win32/SndLibTimerMix.h"

namespace {

// Bound of each list. ReadLists leaves out endpoints beyond it without an error.
constexpr int32_t kMaxEndpoints = 32;
constexpr uint32_t kContextAll = 0x17;
constexpr uint32_t kRoleConsole = 0;
constexpr uint32_t kStoreRead = 0;
// Buffer length asked of the capture client; the ring is sized by what the client really grants.
constexpr int64_t kRecordDuration = 5000000;  // 500 ms in 100-ns units
// Reported for each endpoint whatever its mix format; Caps adds the bit below when there are more
// than two channels.
constexpr uint32_t kCapsAllFormats = 0xF8;
constexpr uint32_t kCapsMultichannel = 0x04;

// One list entry, owning both texts. They come from different allocators, so FreeList has to give
// each back to its own.
struct Endpoint {
    char16_t* id;  // task memory
    char* name;    // engine memory
};

// Playback and recording keep separate members here, so one can run without the other. The
// description's objectSize reserves room for this record, and Own finds it again.
struct Fields {
    SndLibTimerMix timer;  // first: the tick finds it from the state
    // Set after a complete read only. A failed read leaves it false, so the next query starts
    // over.
    bool listRead;
    // True while there is a successful COM initialise for Close to undo.
    bool comInitialised;
    bool initialised;
    // Chosen in InitEx, but RecordStart reads it too, so capture follows the playback's share
    // mode.
    bool exclusive;
    int32_t renderCount;
    // Slot 0 is the console default when the platform names one.
    Endpoint render[kMaxEndpoints];
    PlatAudioClient* client;
    PlatAudioClock* clock;
    PlatAudioRenderClient* renderClient;
    uint8_t* renderBuffer;
    // Size of the whole client buffer in frames: the limit for Lock and the modulus for
    // GetPosition.
    uint32_t renderFrames;
    int32_t captureCount;
    Endpoint capture[kMaxEndpoints];
    PlatAudioClient* captureAudio;
    PlatAudioCaptureClient* captureClient;
    // Holds m_recordBufferLength frames of recordFrameBytes each. RecordStop frees it under
    // recordLock, and RecordTick tests it for null under the same lock.
    uint8_t* recordRing;
    // Size of a frame as the sound stores it, which is half a captured frame while stereoToMono is
    // set.
    uint32_t recordFrameBytes;
    float recordPeriodMs;
    // Next frame to be written, counted in frames and kept below the ring's length.
    uint32_t recordWrite;
    // The endpoint delivers stereo for a mono sound, and the tick keeps the first sample of each
    // pair.
    bool stereoToMono;
    bool recordClassSet;
    // Made by InitEx or RecordStart, whichever comes first, and kept until Close.
    SndLibCriticalSection* recordLock;
    // Zero means that no record timer is running.
    uint32_t recordTimer;
};

Fields* Own(SndLibOutputState* state) {
    return state->output->Extra<Fields>();
}

// Nulls the caller's own pointer after the release, so the teardown paths can run again over
// members that are already gone.
template <class T>
void ReleaseInto(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Empties the list and its count together, so a list that was never filled or is already freed
// costs nothing.
void FreeList(Endpoint* list, int32_t* count) {
    for (int32_t i = 0; i < *count; ++i) {
        PlatComTaskFree(list[i].id);
        SndLibMemFree(list[i].name, __FILE__, __LINE__);
        list[i] = {};
    }
    *count = 0;
}

// UTF-16 to the engine's 8-bit text; what 8 bits cannot hold becomes '?'.
void Narrow(const char16_t* text, std::string* out) {
    // Works on single 16-bit units and cuts at 0x80, so an accented letter becomes one '?' and a
    // surrogate pair becomes two. A null text adds nothing.
    for (; text && *text; ++text)
        *out += *text < 0x80 ? char(*text) : '?';
}

// "%S (%S)" of the description and the friendly name; null on failure.
PlatResult DisplayName(PlatAudioDevice* device, std::string* name) {
    PlatPropertyStore* store = nullptr;
    PlatResult r = device->OpenPropertyStore(kStoreRead, &store);
    if (PlatFailed(r))
        return r;
    char16_t* desc = nullptr;
    char16_t* friendly = nullptr;
    // Both texts start as null and the second is asked for only if the first was read, so the
    // shared clean-up below serves success and failure alike.
    r = store->GetText(kPlatKeyDeviceDesc, &desc);
    if (!PlatFailed(r))
        r = store->GetText(kPlatKeyFriendlyName, &friendly);
    if (!PlatFailed(r)) {
        // Appends to name, so the caller passes an empty string. "Speakers" and "USB Audio" give
        // "Speakers (USB Audio)".
        Narrow(desc, name);
        *name += " (";
        Narrow(friendly, name);
        *name += ")";
    }
    PlatComTaskFree(desc);
    PlatComTaskFree(friendly);
    store->Release();
    return r;
}

// 42 for the name's memory, 60 for the endpoint.
SndLibResult Add(Endpoint* list, int32_t* count, PlatAudioDevice* device, const std::string& name) {
    char16_t* id = nullptr;
    // The id arrives in task memory. The list takes it over on success, and the failure path below
    // has to free it.
    if (PlatFailed(device->GetId(&id)))
        return kSndLibErrOutputInit;
    // One byte more than the text, for the terminator that the copy below brings along.
    char* copy = static_cast<char*>(SndLibMemAlloc(name.size() + 1, __FILE__, __LINE__));
    if (!copy) {
        PlatComTaskFree(id);
        return kSndLibErrMemory;
    }
    std::memcpy(copy, name.c_str(), name.size() + 1);
    // Ownership of both texts passes to the list here. There is no bounds check, so the caller
    // must see to it that *count is below kMaxEndpoints.
    list[*count] = {id, copy};
    ++*count;
    return kSndLibOk;
}

// Fills both lists in one go: first the default endpoint of each direction, then the other active
// ones. Once that has succeeded, later calls return at once until Close clears listRead, so
// indices given out by the queries stay valid in between.
SndLibResult ReadLists(Fields* f) {
    if (f->listRead)
        return kSndLibOk;
    // A failure here is not returned; creating the enumerator below decides whether the read can
    // go on. The flag stays false then, and Close will not undo an initialise that did not
    // succeed.
    if (!f->comInitialised)
        f->comInitialised = !PlatFailed(PlatComInitialize());
    // An earlier read may have failed halfway, so its entries are freed before the lists fill
    // again from slot 0.
    FreeList(f->render, &f->renderCount);
    FreeList(f->capture, &f->captureCount);
    PlatAudioDeviceEnumerator* enumerator = nullptr;
    if (PlatFailed(PlatComCreateInstance(kPlatClsidDeviceEnumerator, nullptr, kContextAll,
                                         kPlatIidDeviceEnumerator, reinterpret_cast<void**>(&enumerator))))
        return kSndLibErrCreateObject;
    SndLibResult result = kSndLibOk;
    bool hasDefault[2] = {false, false};
    // These arrays, like hasDefault, are indexed by the flow value itself, so render has to be 0
    // and capture 1.
    Endpoint* lists[2] = {f->render, f->capture};
    int32_t* counts[2] = {&f->renderCount, &f->captureCount};
    for (uint32_t flow : {kPlatFlowRender, kPlatFlowCapture}) {
        PlatAudioDevice* device = nullptr;
        const PlatResult r = enumerator->GetDefaultAudioEndpoint(flow, kRoleConsole, &device);
        // A direction without a default, such as a machine with no microphone, is no error. Slot 0
        // then goes to the first matching endpoint of the enumeration.
        if (r == kPlatNotFound)
            continue;
        std::string name;
        // The name is read only when the device was obtained; the order of the two tests keeps a
        // null device from being used.
        if (PlatFailed(r) || PlatFailed(DisplayName(device, &name)))
            result = kSndLibErrOutputInit;
        else
            result = Add(lists[flow], counts[flow], device, name);
        ReleaseInto(device);
        if (result)
            break;
        hasDefault[flow] = true;
    }
    PlatAudioDeviceList* all = nullptr;
    uint32_t total = 0;
    // Skipped when a default failed above, so that first error is the one returned.
    if (result == kSndLibOk && (PlatFailed(enumerator->EnumAudioEndpoints(kPlatFlowAll, kPlatEndpointActive, &all)) ||
                                PlatFailed(all->GetCount(&total))))
        result = kSndLibErrOutputInit;
    for (uint32_t i = 0; result == kSndLibOk && i < total; ++i) {
        PlatAudioDevice* device = nullptr;
        std::string name;
        if (PlatFailed(all->Item(i, &device)) || PlatFailed(DisplayName(device, &name))) {
            ReleaseInto(device);
            result = kSndLibErrOutputInit;
            break;
        }
        // Stands for a direction that could not be read; such an endpoint is offered to both lists
        // below.
        uint32_t flow = kPlatFlowAll;
        PlatAudioEndpointInfo* info = nullptr;
        if (!PlatFailed(device->QueryInterface(kPlatIidEndpoint, reinterpret_cast<void**>(&info)))) {
            if (PlatFailed(info->GetDataFlow(&flow)))
                flow = kPlatFlowAll;
            info->Release();
        }
        for (uint32_t list : {kPlatFlowRender, kPlatFlowCapture}) {
            if (result || (flow != list && flow != kPlatFlowAll) || *counts[list] >= kMaxEndpoints)
                continue;
            // The default is already in slot 0 and turns up again in the enumeration. It is
            // recognised by its display name.
            if (hasDefault[list] && name == lists[list][0].name)
                continue;
            result = Add(lists[list], counts[list], device, name);
        }
        // A failed Add also comes through here, so the device is released before the loop
        // condition sees the error and ends the walk.
        device->Release();
    }
    ReleaseInto(all);
    enumerator->Release();
    if (result == kSndLibOk)
        f->listRead = true;
    return result;
}

// Serves both directions. The lists are read on demand, so a count can be asked for before any
// init.
SndLibResult DriverCount(Fields* f, bool capture, int32_t* count) {
    if (!count)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = ReadLists(f))
        return r;
    *count = capture ? f->captureCount : f->renderCount;
    return kSndLibOk;
}

// Serves both directions too; name and id are each optional, and a caller may ask for just one of
// them.
SndLibResult DriverInfo(Fields* f, bool capture, int32_t index, char* name, int32_t length, SndLibGuid* id) {
    if (SndLibResult r = ReadLists(f))
        return r;
    const int32_t count = capture ? f->captureCount : f->renderCount;
    if (index < 0 || index >= count)
        return kSndLibErrInvalidParam;
    const Endpoint& e = (capture ? f->capture : f->render)[index];
    if (name && length > 0) {
        // Cuts the name to fit and always ends it: with a length of 8, "Speakers (USB)" becomes
        // the 7 bytes "Speaker" and a zero.
        const size_t n = strnlen(e.name, size_t(length) - 1);
        std::memcpy(name, e.name, n);
        name[n] = 0;
    }
    // The conversion's result is not passed on: an id of another shape leaves a zeroed GUID and
    // the query still succeeds.
    if (id)
        SndLibWasapiIdGuid(e.id, id);
    return kSndLibOk;
}

// The endpoint's audio client and mix format (task memory); 60 on failure.
SndLibResult OpenEndpoint(const Endpoint& e, PlatAudioClient** client, PlatWaveFormat** mix) {
    *client = nullptr;
    *mix = nullptr;
    PlatAudioDeviceEnumerator* enumerator = nullptr;
    if (PlatFailed(PlatComCreateInstance(kPlatClsidDeviceEnumerator, nullptr, kContextAll,
                                         kPlatIidDeviceEnumerator, reinterpret_cast<void**>(&enumerator))))
        return kSndLibErrOutputInit;
    // The endpoint again by its id: the flow and index are in the id.
    PlatAudioDevice* device = nullptr;
    PlatAudioDeviceList* all = nullptr;
    uint32_t total = 0;
    if (!PlatFailed(enumerator->EnumAudioEndpoints(kPlatFlowAll, kPlatEndpointActive, &all)) &&
        !PlatFailed(all->GetCount(&total))) {
        // Stops at the first match and hands its reference to device, while the others are
        // released as they are passed. An endpoint unplugged since the lists were read is no
        // longer among the active ones, so nothing matches and the call fails.
        for (uint32_t i = 0; !device && i < total; ++i) {
            PlatAudioDevice* d = nullptr;
            char16_t* id = nullptr;
            if (PlatFailed(all->Item(i, &d)))
                continue;
            // The views make this a comparison of the texts; the bare pointers would compare
            // addresses.
            if (!PlatFailed(d->GetId(&id)) && std::u16string_view(id) == std::u16string_view(e.id))
                device = d;
            else
                d->Release();
            PlatComTaskFree(id);
        }
    }
    ReleaseInto(all);
    enumerator->Release();
    if (!device)
        return kSndLibErrOutputInit;
    // The mix format can only be asked of an activated client, so the order of these tests
    // matters.
    const bool ok = !PlatFailed(device->Activate(kPlatIidAudioClient, kContextAll, nullptr,
                                                 reinterpret_cast<void**>(client))) &&
                    !PlatFailed((*client)->GetMixFormat(mix)) && *mix;
    // The device object was needed only to activate the client, which holds on by itself.
    device->Release();
    if (!ok) {
        // A failure leaves both outputs null, so the callers have nothing to clean up.
        ReleaseInto(*client);
        PlatComTaskFree(*mix);
        *mix = nullptr;
        return kSndLibErrOutputInit;
    }
    return kSndLibOk;
}

// Opens the endpoint to read its mix format but never initialises a stream, so a query does not
// start playback or capture. Each output pointer may be null. Both rate limits are the mix rate,
// as that is the one rate looked at.
SndLibResult Caps(Fields* f, bool capture, int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                  uint32_t* speakerMode) {
    if (SndLibResult r = ReadLists(f))
        return r;
    if (index < 0 || index >= (capture ? f->captureCount : f->renderCount))
        return kSndLibErrInvalidParam;
    PlatAudioClient* client = nullptr;
    PlatWaveFormat* mix = nullptr;
    if (SndLibResult r = OpenEndpoint((capture ? f->capture : f->render)[index], &client, &mix))
        return r;
    const uint32_t channels = mix->channels;
    // Six channels report 5 and eight report 6. A count without a case of its own, mono included,
    // reports 2.
    if (speakerMode)
        *speakerMode = channels == 4 ? 3 : channels == 6 ? 5 : channels == 8 ? 6 : 2;
    if (minRate)
        *minRate = int32_t(mix->samplesPerSec);
    if (maxRate)
        *maxRate = int32_t(mix->samplesPerSec);
    // Stereo gives 0xF8, six channels give 0xFC.
    if (caps)
        *caps = kCapsAllFormats | (channels > 2 ? kCapsMultichannel : 0);
    PlatComTaskFree(mix);
    client->Release();
    return kSndLibOk;
}

// Builds a wave format in the extensible layout with its derived sizes in step. Two channels of 16
// bits at 48000 give a blockAlign of 4 and 192000 bytes per second, so a change of channels, bits
// or rate calls for a new build, not a patched field.
PlatWaveFormatExtensible Extensible(uint32_t channels, uint32_t bits, uint32_t rate, uint32_t format) {
    PlatWaveFormatExtensible x{};
    x.format.formatTag = kPlatWaveTagExtensible;
    x.format.channels = uint16_t(channels);
    x.format.samplesPerSec = rate;
    x.format.blockAlign = uint16_t(channels * bits / 8);
    x.format.avgBytesPerSec = rate * x.format.blockAlign;
    x.format.bitsPerSample = uint16_t(bits);
    // Size in bytes of the part that follows the basic wave format in the extensible layout.
    x.format.extraSize = 22;
    x.validBits = uint16_t(bits);
    // Zero names no speaker positions for the channels.
    x.channelMask = 0;
    x.subFormat = format == kSndLibFormatFloat ? kPlatWaveSubFormatFloat : kPlatWaveSubFormatPcm;
    return x;
}

// Bytes of one frame as the mixer produces it, from the system's software format and output
// channels: 16-bit stereo gives 2 * 2 = 4. Zero means there is no usable format, and Lock and
// Unlock test for it before they divide.
uint32_t FrameBytes(SndLibOutputState* state) {
    SndLibSystem* s = state->output->m_system;
    uint32_t bits = 0;
    if (!s || SndLibFormatBits(s->m_softwareFormat, &bits) != kSndLibOk || s->m_outputChannels <= 0)
        return 0;
    return bits / 8 * uint32_t(s->m_outputChannels);
}

SndLibResult GetDriverCount(SndLibOutputState* state, int32_t* count) {
    return DriverCount(Own(state), false, count);
}

SndLibResult GetDriverInfo(SndLibOutputState* state, int32_t index, char* name, int32_t length, SndLibGuid* id) {
    return DriverInfo(Own(state), false, index, name, length, id);
}

SndLibResult GetDriverCapsEx(SndLibOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate,
                             int32_t* maxRate, uint32_t* speakerMode) {
    return Caps(Own(state), false, index, caps, minRate, maxRate, speakerMode);
}

// Opens the chosen endpoint and leaves it stopped, with its buffer full of silence. The rate and
// speaker mode are written back when the endpoint decides otherwise, so the caller has to read
// them again afterwards. A failure past the opening leaves the client in the fields, where Close
// or the next init releases it.
SndLibResult InitEx(SndLibOutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t,
                    uint32_t* format, uint32_t* speakerMode, uint32_t dspLength, int32_t dspCount, void*, void*) {
    Fields* f = Own(state);
    if (!rate || !format || !speakerMode)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = ReadLists(f))
        return r;
    // Tested before the index, so a machine without any output reports an output error instead of
    // a bad parameter.
    if (f->renderCount == 0)
        return kSndLibErrOutputInit;
    if (flags & 0x100)
        f->exclusive = true;
    if (driver < 0 || driver >= f->renderCount)
        return kSndLibErrInvalidParam;
    // A second init without a close starts from nothing.
    ReleaseInto(f->renderClient);
    ReleaseInto(f->clock);
    ReleaseInto(f->client);
    PlatWaveFormat* mix = nullptr;
    if (SndLibResult r = OpenEndpoint(f->render[driver], &f->client, &mix))
        return r;
    const uint32_t channels = mix->channels;
    const uint32_t mixRate = mix->samplesPerSec;
    PlatComTaskFree(mix);
    uint32_t bits = 0;
    if (SndLibResult r = SndLibFormatBits(*format, &bits))
        return r;
    // A mode of 0 is left as the caller's own choice. Any other is replaced to fit the endpoint: a
    // request for 2 on a six-channel endpoint comes back as 5. A channel count without a case
    // keeps the request.
    if (*speakerMode != 0) {
        switch (channels) {
        case 1: *speakerMode = 1; break;
        case 2: *speakerMode = 2; break;
        case 4: *speakerMode = 3; break;
        case 6: *speakerMode = 5; break;
        case 8: *speakerMode = 6; break;
        default: break;
        }
    }
    if (*rate <= 0)
        return kSndLibErrInvalidParam;
    // The channel count is the endpoint's, while the rate and sample format are the caller's.
    PlatWaveFormatExtensible wave = Extensible(channels, bits, uint32_t(*rate), *format);
    const uint32_t share = f->exclusive ? kPlatShareExclusive : kPlatShareShared;
    PlatWaveFormat* closest = nullptr;
    const PlatResult supported = f->client->IsFormatSupported(share, &wave.format, &closest);
    // The platform's nearest match is freed unread; the fallback below changes the rate alone.
    PlatComTaskFree(closest);
    // A request for 44100 on an endpoint mixing at 48000 ends with *rate at 48000. The format is
    // rebuilt so that its bytes per second follow.
    if (supported == kPlatAudioUnsupportedFormat || supported == kPlatFalse) {
        *rate = int32_t(mixRate);
        wave = Extensible(channels, bits, mixRate, *format);
    }
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (PlatFailed(f->client->GetDevicePeriod(&defaultPeriod, &minimumPeriod)))
        return kSndLibErrOutputInit;
    const int64_t period = f->exclusive ? minimumPeriod : defaultPeriod;
    // Frames to 100-ns units, at the rate after any fallback: 1024 * 4 frames at 48000 give
    // 853333, about 85 ms. The product passes 32 bits, hence the 64-bit factors.
    const int64_t duration = int64_t(dspLength) * int64_t(dspCount) * 10000000 / *rate;
    // Shared mode takes 0 as its period; a device period is passed in exclusive mode only.
    const PlatResult init =
        f->client->Initialize(share, 0, duration, f->exclusive ? period : 0, &wave.format, nullptr);
    if (init == kPlatAudioUnsupportedFormat)
        return kSndLibErrOutputFormat;
    if (PlatFailed(init))
        return kSndLibErrOutputInit;
    // The buffer size and the services can be had only after Initialize. The size is read back
    // because the client may grant more than was asked.
    if (PlatFailed(f->client->GetBufferSize(&f->renderFrames)) ||
        PlatFailed(f->client->GetService(kPlatIidRenderClient, reinterpret_cast<void**>(&f->renderClient))) ||
        PlatFailed(f->client->GetService(kPlatIidAudioClock, reinterpret_cast<void**>(&f->clock))) ||
        PlatFailed(f->renderClient->GetBuffer(f->renderFrames, &f->renderBuffer)))
        return kSndLibErrOutputInit;
    // The pre-fill is heard: silence, whatever the buffer held before.
    std::memset(f->renderBuffer, *format == kSndLibFormatPcm8 ? 0x80 : 0,
                size_t(f->renderFrames) * wave.format.blockAlign);
    // Commits the whole buffer, so that playback opens on queued silence. The fill value differs
    // because unsigned 8-bit samples rest at 0x80, not at 0.
    if (PlatFailed(f->renderClient->ReleaseBuffer(f->renderFrames, 0)))
        return kSndLibErrOutputInit;
    if (!f->recordLock)
        if (SndLibResult r = SndLibCriticalSectionCreate(&f->recordLock, false))
            return r;
    f->initialised = true;
    return kSndLibOk;
}

// Gives the render client without adding a reference, so the pointer is good only until Close or
// the next init. It is null before the first one.
SndLibResult GetHandle(SndLibOutputState* state, void** handle) {
    if (!handle)
        return kSndLibErrInvalidParam;
    *handle = Own(state)->renderClient;
    return kSndLibOk;
}

// Turns the endpoint's running clock into a frame position within the client buffer. It also has a
// side effect: when nothing is queued any more, it moves the timer mixer's block on.
SndLibResult GetPosition(SndLibOutputState* state, uint32_t* samples) {
    Fields* f = Own(state);
    SndLibSystem* s = state->output->m_system;
    if (!samples || !s)
        return kSndLibErrInvalidParam;
    if (!f->clock || !f->client || f->renderFrames == 0)
        return kSndLibErrOutputDriverCall;
    uint64_t position = 0, frequency = 0;
    if (PlatFailed(f->clock->GetPosition(&position, nullptr)) || PlatFailed(f->clock->GetFrequency(&frequency)) ||
        frequency == 0)
        return kSndLibErrOutputDriverCall;
    const uint64_t rate = uint64_t(s->m_softwareRate > 0 ? s->m_softwareRate : 0);
    // The clock counts in units of its own, frequency of them to a second. A position of 384000 at
    // a frequency of 192000 is two seconds, or 96000 frames at 48000; in a buffer of 4096 frames
    // that is frame 1792.
    const uint64_t frames = position * rate / frequency;
    const uint32_t result = uint32_t(frames % f->renderFrames);
    uint32_t padding = 0;
    // Padding is the number of frames queued but not yet played.
    if (PlatFailed(f->client->GetCurrentPadding(&padding)))
        return kSndLibErrOutputDriverCall;
    if (padding == 0) {
        // Run dry: start again one block past the one playing, so the next
        // pass refills the ring.
        uint32_t length = 0;
        int32_t count = 0;
        s->GetDspBufferSize(&length, &count);
        // With blocks of 1024 and a count of 4, frame 1792 lies in block 1 and the mixer goes on
        // at 2; frame 3500 lies in block 3 and wraps to 0. The tests keep both divisors from being
        // zero.
        if (length && count > 0)
            f->timer.block = int32_t((result / length % uint32_t(count) + 1) % uint32_t(count));
    }
    *samples = result;
    return kSndLibOk;
}

// The offset is ignored, because the client places new data right after what it has queued. For
// the same reason there is never a second piece. Too little room is not an error: the call
// succeeds with null pointers and zero lengths, so the caller must look at ptr1 before it writes.
SndLibResult Lock(SndLibOutputState* state, uint32_t, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                  uint32_t* len2) {
    Fields* f = Own(state);
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return kSndLibErrInvalidParam;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    const uint32_t frameBytes = FrameBytes(state);
    if (!f->client || !f->renderClient || frameBytes == 0)
        return kSndLibErrOutputDriverCall;
    uint32_t padding = 0;
    if (PlatFailed(f->client->GetCurrentPadding(&padding)))
        return kSndLibErrOutputDriverCall;
    // Free space in frames; the comparison keeps the unsigned subtraction from wrapping.
    const uint32_t room = f->renderFrames > padding ? f->renderFrames - padding : 0;
    const uint32_t frames = length / frameBytes;
    // Strictly less: with 1024 frames free, a request for 1024 gets no buffer yet.
    if (frames < room) {
        uint8_t* data = nullptr;
        if (PlatFailed(f->renderClient->GetBuffer(frames, &data)))
            return kSndLibErrOutputDriverCall;
        *ptr1 = data;
        *len1 = length;
    }
    return kSndLibOk;
}

// Commits what Lock handed out, turning bytes back into frames: 4096 bytes of 16-bit stereo are
// 1024 frames. It belongs after a Lock that returned a buffer, as the client pairs each release
// with a get.
SndLibResult Unlock(SndLibOutputState* state, void*, void*, uint32_t len1, uint32_t) {
    Fields* f = Own(state);
    const uint32_t frameBytes = FrameBytes(state);
    if (!f->renderClient || frameBytes == 0)
        return kSndLibErrOutputDriverCall;
    return PlatFailed(f->renderClient->ReleaseBuffer(len1 / frameBytes, 0)) ? kSndLibErrOutputDriverCall
                                                                              : kSndLibOk;
}

SndLibResult Start(SndLibOutputState* state) {
    Fields* f = Own(state);
    if (!f->client)
        return kSndLibErrOutputDriverCall;
    // The mixer comes first, so a failure there leaves the client not started.
    if (SndLibResult r = SndLibTimerMixStart(state))
        return r;
    return PlatFailed(f->client->Start()) ? kSndLibErrOutputDriverCall : kSndLibOk;
}

SndLibResult Stop(SndLibOutputState* state) {
    Fields* f = Own(state);
    // Stopping an output that was never initialised counts as done, and the client is not touched.
    if (!f->initialised)
        return kSndLibOk;
    SndLibTimerMixStop(state);
    return PlatFailed(f->client->Stop()) ? kSndLibErrOutputDriverCall : kSndLibOk;
}

// --- Recording ---

void RecordTick(uint32_t, void* user) {
    // The record timer's callback. It moves the packets that are waiting into the ring and returns
    // on any failure, leaving the rest to a later tick.
    auto* state = static_cast<SndLibOutputState*>(user);
    Fields* f = Own(state);
    SndLibOutput* o = state->output;
    // Held for the whole copy, so RecordStop cannot free the ring or the client in the middle of
    // it. A tick that waited here while RecordStop ran finds captureClient null below and leaves.
    SndLibLockGuard hold(f->recordLock);
    if (!o->m_recording || !f->captureClient || !f->recordRing)
        return;
    // Asked for once per recording and from inside the tick, so that the request comes from the
    // thread doing the copying.
    if (!f->recordClassSet) {
        SndLibRequestProAudio();
        f->recordClassSet = true;
    }
    const uint32_t length = o->m_recordBufferLength;
    const uint32_t frameBytes = f->recordFrameBytes;
    uint32_t packet = 0;
    if (PlatFailed(f->captureClient->GetNextPacketSize(&packet)))
        return;
    // Several packets can pile up between two ticks, so this goes on until the client reports none
    // left.
    while (packet != 0) {
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        if (PlatFailed(f->captureClient->GetBuffer(&data, &frames, &flags, nullptr, nullptr)))
            return;
        // Never more than the ring holds, whatever the endpoint hands over.
        const uint32_t copy = frames < length ? frames : length;
        if (data && f->stereoToMono) {
            uint32_t at = f->recordWrite;
            for (uint32_t i = 0; i < copy; ++i) {
                // The source steps by two samples, the ring by one. For 16-bit audio frameBytes is
                // 2, and frame 3 is read from byte 12, the first sample of its pair.
                std::memcpy(f->recordRing + size_t(at) * frameBytes, data + size_t(i) * 2 * frameBytes, frameBytes);
                at = at + 1 == length ? 0 : at + 1;
            }
        } else if (data) {
            // Splits the copy at the ring's end. With 24000 frames, recordWrite at 23800 and a
            // packet of 480, the first 200 go to the end and the other 280 to the start.
            const uint32_t first = copy < length - f->recordWrite ? copy : length - f->recordWrite;
            std::memcpy(f->recordRing + size_t(f->recordWrite) * frameBytes, data, size_t(first) * frameBytes);
            std::memcpy(f->recordRing, data + size_t(first) * frameBytes, size_t(copy - first) * frameBytes);
        }
        // Hands back the full packet, even if fewer frames fitted into the ring.
        if (PlatFailed(f->captureClient->ReleaseBuffer(frames)) ||
            PlatFailed(f->captureClient->GetNextPacketSize(&packet)))
            return;
        // Moves on by the whole packet; in the example above 24280 wraps to 280. The sum is made
        // in 64 bits so that it cannot overflow before the modulo.
        f->recordWrite = uint32_t((uint64_t(f->recordWrite) + frames) % length);
    }
}

SndLibResult RecordGetDriverCount(SndLibOutputState* state, int32_t* count) {
    return DriverCount(Own(state), true, count);
}

SndLibResult RecordGetDriverInfo(SndLibOutputState* state, int32_t index, char* name, int32_t length,
                                 SndLibGuid* id) {
    return DriverInfo(Own(state), true, index, name, length, id);
}

SndLibResult RecordGetDriverCaps(SndLibOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate,
                                 int32_t* maxRate) {
    return Caps(Own(state), true, index, caps, minRate, maxRate, nullptr);
}

SndLibResult RecordStop(SndLibOutputState* state);

// Opens a capture endpoint in the sound's format, or close to it, and starts the timer that drains
// it. Arguments are checked before the running recording is ended, so a bad call leaves that one
// alone.
SndLibResult RecordStart(SndLibOutputState* state, int32_t driver, void* soundPointer, int32_t) {
    Fields* f = Own(state);
    SndLibOutput* o = state->output;
    auto* sound = static_cast<SndLibRecordSound*>(soundPointer);
    if (!sound || sound->m_lengthFrames == 0)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = ReadLists(f))
        return r;
    if (f->captureCount == 0)
        return kSndLibErrOutputInit;
    if (driver < 0 || driver >= f->captureCount)
        return kSndLibErrInvalidParam;
    // A start over a running recording ends that one first.
    RecordStop(state);
    PlatWaveFormat* mix = nullptr;
    if (SndLibResult r = OpenEndpoint(f->capture[driver], &f->captureAudio, &mix))
        return r;
    const uint32_t mixChannels = mix->channels;
    const uint32_t mixRate = mix->samplesPerSec;
    PlatComTaskFree(mix);
    // Undoes the opening for failures that come before the ring exists.
    auto fail = [&](SndLibResult r) {
        ReleaseInto(f->captureClient);
        ReleaseInto(f->captureAudio);
        return r;
    };
    uint32_t bits = 0;
    if (SndLibFormatBits(sound->m_format, &bits) != kSndLibOk || bits == 0 || sound->m_channels <= 0 ||
        sound->Rate() <= 0)
        return fail(kSndLibErrFormat);
    uint32_t channels = uint32_t(sound->m_channels);
    uint32_t rate = uint32_t(sound->Rate());
    PlatWaveFormatExtensible wave = Extensible(channels, bits, rate, sound->m_format);
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (PlatFailed(f->captureAudio->GetDevicePeriod(&defaultPeriod, &minimumPeriod)))
        return fail(kSndLibErrOutputInit);
    const int64_t period = f->exclusive ? minimumPeriod : defaultPeriod;
    const uint32_t share = f->exclusive ? kPlatShareExclusive : kPlatShareShared;
    PlatWaveFormat* closest = nullptr;
    const PlatResult supported = f->captureAudio->IsFormatSupported(share, &wave.format, &closest);
    PlatComTaskFree(closest);
    f->stereoToMono = false;
    if (supported == kPlatAudioUnsupportedFormat || supported == kPlatFalse) {
        // The endpoint refused mono but mixes in stereo: capture two channels and let the tick
        // thin them out.
        if (channels == 1 && mixChannels == 2) {
            channels = 2;
            f->stereoToMono = true;
        }
        // The sound itself is not changed; the rate really captured is passed on in m_recordRate
        // below.
        if (mixRate != rate)
            rate = mixRate;
        wave = Extensible(channels, bits, rate, sound->m_format);
    }
    const PlatResult init = f->captureAudio->Initialize(share, 0, kRecordDuration, f->exclusive ? period : 0,
                                                        &wave.format, nullptr);
    if (init == kPlatAudioUnsupportedFormat)
        return fail(kSndLibErrFormat);
    if (PlatFailed(init))
        return fail(kSndLibErrOutputInit);
    uint32_t length = 0;
    // The ring gets the length of the client's own buffer. At 48000 the half second asked for is
    // 24000 frames.
    if (PlatFailed(f->captureAudio->GetBufferSize(&length)) || length == 0 ||
        PlatFailed(f->captureAudio->GetService(kPlatIidCaptureClient, reinterpret_cast<void**>(&f->captureClient))))
        return fail(kSndLibErrOutputInit);
    o->m_recordRate = int32_t(rate);
    o->m_recordFormat = sound->m_format;
    o->m_recordChannels = sound->m_channels;
    // Uses the sound's channel count, not the captured one: 16-bit mono taken from stereo has 2
    // bytes here, not 4.
    f->recordFrameBytes = bits / 8 * uint32_t(sound->m_channels);
    o->m_recordBufferLength = length;
    // Multiplied in 64 bits; a size beyond 32 bits is treated like a failed allocation.
    const uint64_t bytes = uint64_t(f->recordFrameBytes) * length;
    f->recordRing = bytes <= UINT32_MAX ? static_cast<uint8_t*>(SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__))
                                        : nullptr;
    if (!f->recordRing)
        return fail(kSndLibErrMemory);
    f->recordWrite = 0;
    f->recordClassSet = false;
    if (!f->recordLock)
        if (SndLibResult r = SndLibCriticalSectionCreate(&f->recordLock, false))
            return r;
    // From 100-ns units to milliseconds: 101587 becomes about 10.16, and the timer below gets the
    // whole part, 10.
    f->recordPeriodMs = float(period) * 0.0001f;
    // Started only when the ring, the client and the lock exist, since a tick may come at once.
    // The tick still copies nothing until m_recording is set, which does not happen here.
    f->recordTimer = PlatMmTimerStart(uint32_t(f->recordPeriodMs), RecordTick, state);
    if (f->recordTimer == 0 || PlatFailed(f->captureAudio->Start())) {
        // From here RecordStop can do the undoing, as it copes with a timer of 0.
        RecordStop(state);
        return kSndLibErrOutputInit;
    }
    return kSndLibOk;
}

// Uses captureAudio as the mark of a recording. Without one it returns at once, which lets
// RecordStart and Close call it unconditionally.
SndLibResult RecordStop(SndLibOutputState* state) {
    Fields* f = Own(state);
    if (!f->captureAudio)
        return kSndLibOk;
    // Killed before the lock is taken: the tick needs the same lock, so a kill that waits for a
    // running tick would hang if the lock were held here.
    if (f->recordTimer)
        PlatMmTimerKill(f->recordTimer);
    f->recordTimer = 0;
    SndLibLockGuard hold(f->recordLock);
    f->captureAudio->Stop();
    ReleaseInto(f->captureClient);
    ReleaseInto(f->captureAudio);
    SndLibMemFree(f->recordRing, __FILE__, __LINE__);
    f->recordRing = nullptr;
    return kSndLibOk;
}

// Position in frames, read without the lock. It keeps its last value after a stop, until the next
// start sets it to 0.
SndLibResult RecordGetPosition(SndLibOutputState* state, uint32_t* samples) {
    if (!samples)
        return kSndLibErrInvalidParam;
    *samples = Own(state)->recordWrite;
    return kSndLibOk;
}

// Gives direct pointers into the ring for a range in bytes. They are good only until RecordStop
// frees it.
SndLibResult RecordLock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                        uint32_t* len1, uint32_t* len2) {
    Fields* f = Own(state);
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return kSndLibErrInvalidParam;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    const uint64_t ring = uint64_t(f->recordFrameBytes) * state->output->m_recordBufferLength;
    if (!f->recordRing || offset >= ring)
        return kSndLibErrInvalidParam;
    // A longer request is cut to one whole ring, so the two pieces never overlap.
    if (length > ring)
        length = uint32_t(ring);
    *ptr1 = f->recordRing + offset;
    // With a ring of 48000 bytes, offset 47000 and length 3000, the first piece has 1000 bytes and
    // the second 2000 from the start.
    if (offset + uint64_t(length) <= ring) {
        *len1 = length;
    } else {
        *len1 = uint32_t(ring - offset);
        *ptr2 = f->recordRing;
        *len2 = length - *len1;
    }
    return kSndLibOk;
}

// Takes everything down and leaves the fields ready for another init. Each step tests its own
// member or works on an empty list, so this also serves after a failed init, after mere driver
// queries, or a second time.
SndLibResult Close(SndLibOutputState* state) {
    Fields* f = Own(state);
    // A recording still running would tick into what goes below.
    RecordStop(state);
    // Driver queries alone never start the mixer, so there may be no timer to stop. If there is
    // one, it must go before the clients.
    if (f->timer.timer)
        SndLibTimerMixStop(state);
    ReleaseInto(f->renderClient);
    ReleaseInto(f->clock);
    ReleaseInto(f->client);
    f->renderBuffer = nullptr;
    f->renderFrames = 0;
    FreeList(f->render, &f->renderCount);
    FreeList(f->capture, &f->captureCount);
    // Comes after the releases above, because COM must outlast the interfaces obtained through it.
    if (f->comInitialised)
        PlatComUninitialize();
    if (f->recordLock)
        SndLibCriticalSectionFree(f->recordLock);
    f->recordLock = nullptr;
    // With listRead cleared, the next query enumerates afresh and sees endpoints added since.
    f->initialised = f->listRead = f->comInitialised = false;
    return kSndLibOk;
}

// Gives -1 for anything but a hex digit; the caller tests the sign.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

}  // namespace

// Reads the GUID at fixed places in the text. Eight digits start at 18, groups of four at 27, 32
// and 37, and twelve at 42; the separators between them are stepped over.
bool SndLibWasapiIdGuid(const char16_t* id, SndLibGuid* guid) {
    *guid = {};
    if (!id)
        return false;
    const std::u16string_view text(id);
    // 17 characters, a brace, 36 of GUID text and a closing brace make 55, so the fixed offsets
    // below stay inside the text.
    if (text.size() < 55 || text[17] != u'{')
        return false;
    bool ok = true;
    // Builds the value from the left, so "1F" goes from 1 to 1 * 16 + 15 = 31. A bad digit counts
    // as 0 and clears ok for the whole parse.
    auto hex = [&](size_t at, size_t digits) {
        uint32_t v = 0;
        for (size_t i = 0; i < digits; ++i) {
            const int d = HexDigit(text[at + i]);
            ok = ok && d >= 0;
            v = v << 4 | uint32_t(d < 0 ? 0 : d);
        }
        return v;
    };
    SndLibGuid g{};
    g.data1 = hex(18, 8);
    g.data2 = uint16_t(hex(27, 4));
    g.data3 = uint16_t(hex(32, 4));
    // The fourth group fills the first two bytes of data4, and the last group fills the other six.
    g.data4[0] = uint8_t(hex(37, 2));
    g.data4[1] = uint8_t(hex(39, 2));
    for (size_t i = 0; i < 6; ++i)
        g.data4[2 + i] = uint8_t(hex(42 + 2 * i, 2));
    // The result is built aside, so one bad digit leaves the caller's GUID entirely zero.
    if (ok)
        *guid = g;
    return ok;
}

// The factory finds the fields after the plain output's.
static_assert(sizeof(SndLibOutputWasapi) == sizeof(SndLibOutput));

// Close works on fields inside this object, so it has to run before the base class lets go of it.
// Running it after an earlier Close does no harm.
SndLibResult SndLibOutputWasapi::Release() {
    Close(&m_state);
    return SndLibOutput::Release();
}

// The table is built on the first call and shared from then on; callers get a pointer to static
// storage and must not free it.
const SndLibOutputDescription* SndLibOutputWasapiDescription() {
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib WASAPI Output";
        r.version = kSndLibOutputVersion;
        r.polling = 0;
        r.getDriverCount = GetDriverCount;
        r.getDriverInfo = GetDriverInfo;
        r.getDriverCapsEx = GetDriverCapsEx;
        r.initEx = InitEx;
        r.close = Close;
        r.getHandle = GetHandle;
        r.getPosition = GetPosition;
        r.lock = Lock;
        r.unlock = Unlock;
        r.start = Start;
        r.stop = Stop;
        r.recordGetDriverCount = RecordGetDriverCount;
        r.recordGetDriverInfo = RecordGetDriverInfo;
        r.recordGetDriverCaps = RecordGetDriverCaps;
        r.recordStart = RecordStart;
        r.recordStop = RecordStop;
        r.recordGetPosition = RecordGetPosition;
        r.recordLock = RecordLock;
        r.type = kSndLibOutputWasapi;
        // Must reserve room for the same type that Own asks for, or the fields would run past the
        // object.
        r.objectSize = SndLibOutputObjectSize(false, sizeof(Fields));
        return r;
    }();
    return &d;
}
