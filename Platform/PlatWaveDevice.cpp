/*
 * Plays and records sound through queues of caller-owned headers, on top of streams that call back
 * for data. Opening checks the request, makes a device object, ties it to a stream and registers
 * its address; later calls look that address up before touching the object. A header is prepared,
 * queued, drained or filled by the stream's callback, then marked done and reported to the
 * caller's procedure. Each device's mutex guards its queue, and done messages go out with that
 * mutex released. Close refuses while headers are queued, so they must finish or be reset first.
 */
#include "Platform/PlatWaveDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

std::atomic<PlatWaveOpenHook> g_hook{nullptr};

// Live handles, so a stale or foreign handle is refused instead of used.
std::mutex g_handlesMutex;
std::set<const void*> g_handles;

// Compares the address without reading through it, so a pointer to a deleted device can be tested.
bool Live(const void* handle) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    return handle && g_handles.count(handle);
}
void AddHandle(const void* handle) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.insert(handle);
}
void RemoveHandle(const void* handle) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.erase(handle);
}

// dst must have 32 bytes. At most 31 are copied over the zero fill, so the text ends in a zero: a
// 40-byte name keeps its first 31.
void CopyName(char* dst, const std::string& name) {
    std::memset(dst, 0, 32);
    std::memcpy(dst, name.data(), std::min<size_t>(name.size(), 31));
}

// The order of the tests decides which error is returned when several apply: a wrong device number
// wins over a wrong callback kind, and that over a missing format. On success audio holds the
// stream's form of format.
PlatMmResult CheckOpen(bool input, uint32_t device, const PlatWaveFormat* format, bool hasProc,
                       uint32_t flags, PlatAudioFormat* audio) {
    if (device != 0 && device != kPlatWaveMapper)
        return kPlatMmBadDeviceId;
    const uint32_t callback = flags & kPlatCallbackMask;
    if (callback != kPlatCallbackNull && callback != kPlatCallbackFunction)
        return kPlatMmInvalidFlag;
    if (callback == kPlatCallbackFunction && !hasProc)
        return kPlatMmInvalidParam;
    if (!format)
        return kPlatMmInvalidParam;
    if (!PlatWaveFormatToAudio(format, audio))
        return kPlatWaveBadFormat;
    // One load serves both the test and the call, so a hook swapped in between cannot turn the
    // pointer null. Format queries reach the hook too, and a nonzero result refuses the open.
    if (PlatWaveOpenHook hook = g_hook.load())
        if (PlatMmResult r = hook(input, format))
            return r;
    return kPlatMmOk;
}

// Null data passes only with a zero length. Setting the flag is all the preparing there is, and
// the queueing calls insist on it.
PlatMmResult Prepare(PlatWaveHeader* h, uint32_t size) {
    if (!h || size < sizeof(PlatWaveHeader) || (!h->data && h->bufferLength))
        return kPlatMmInvalidParam;
    h->flags |= kPlatWhdrPrepared;
    return kPlatMmOk;
}

// A queued header is refused because the stream callback still reaches it through the queue.
// Callers hold the device mutex, under which the queued flag changes.
PlatMmResult Unprepare(PlatWaveHeader* h, uint32_t size) {
    if (!h || size < sizeof(PlatWaveHeader))
        return kPlatMmInvalidParam;
    if (h->flags & kPlatWhdrInQueue)
        return kPlatWaveStillPlaying;
    h->flags &= ~kPlatWhdrPrepared;
    return kPlatMmOk;
}

// The prepared flag survives, so a finished header can be queued again without preparing it anew.
void Finish(PlatWaveHeader* h) {
    h->flags = (h->flags | kPlatWhdrDone) & ~kPlatWhdrInQueue;
}

}  // namespace

// Playback side. A finished header leaves the queue at once, except inside a loop: its headers
// stay until the last pass ends, since they may be played again.
struct PlatWaveOut {
    std::mutex mutex;  // queue and position; taken inside the core's pull
    PlatAudioFormat format;
    uint32_t frameBytes = 0;
    PlatWaveOutProc proc = nullptr;
    uintptr_t instance = 0;
    PlatAudioStream* stream = nullptr;
    std::vector<PlatWaveHeader*> queue;
    // Above 0 only within a loop; outside one, finished headers are erased and the index returns
    // to 0.
    size_t current = 0;     // index of the header playing
    uint32_t offset = 0;    // bytes of it played
    // -1 while no loop is running.
    long loopStart = -1;    // index of the loop's first header
    // Passes still to play, the running one included.
    uint32_t loopsLeft = 0;
    uint64_t loopBytes = 0;  // bytes of the loop's pass so far
    // Repeated loop passes count again; silence filled in for an empty queue does not.
    uint64_t played = 0;     // bytes since open or reset

    // Call with the mutex released: the procedure may queue a header from inside this call, which
    // takes the same non-recursive mutex.
    void Notify(const std::vector<PlatWaveHeader*>& done) {
        if (proc)
            for (PlatWaveHeader* h : done)
                proc(this, kPlatWomDone, instance, reinterpret_cast<uintptr_t>(h), 0);
    }

    // Plays into `out`; headers that finished are added to `done`.
    void Play(uint8_t* out, uint32_t bytes, std::vector<PlatWaveHeader*>* done) {
        // If a loop's end header is not queued yet, current runs off the end of the queue with the
        // loop's headers still held, and silence follows until more arrive.
        while (bytes && current < queue.size()) {
            PlatWaveHeader* h = queue[current];
            // The loopStart test keeps a repeat pass, which comes back to this same header, from
            // reloading the counter; a counted loop would otherwise never end.
            if (offset == 0 && (h->flags & kPlatWhdrBeginLoop) && loopStart < 0) {
                loopStart = long(current);
                loopsLeft = h->loops;
                loopBytes = 0;
            }
            // With 1000 bytes wanted and 300 left in this header, n is 300 and the next turn takes
            // up to 700 from the following header.
            const uint32_t n = std::min(bytes, h->bufferLength - offset);
            std::memcpy(out, h->data + offset, n);
            out += n;
            bytes -= n;
            offset += n;
            played += n;
            loopBytes += n;
            // A header not used up means out is full; offset keeps the place for the next pull.
            if (offset < h->bufferLength)
                break;
            offset = 0;
            if (loopStart >= 0 && (h->flags & kPlatWhdrEndLoop)) {
                // A loop of no data would spin for ever: it ends instead.
                const bool again = loopBytes > 0 && (loopsLeft == 0xFFFFFFFFu || loopsLeft > 1);
                // With loops at 3, the counter reads 3, 2 and 1 at the ends of the passes, so the
                // data plays three times. Both 0 and 1 play it once, and 0xFFFFFFFF is not counted
                // down, so it repeats until a reset.
                if (again) {
                    if (loopsLeft != 0xFFFFFFFFu)
                        --loopsLeft;
                    current = size_t(loopStart);
                    loopBytes = 0;
                    continue;
                }
                loopStart = -1;
            }
            ++current;
            // Releases everything before current: one header outside a loop, or all of a loop's
            // headers together after its last pass.
            if (loopStart < 0) {
                for (size_t i = 0; i < current; ++i) {
                    Finish(queue[i]);
                    done->push_back(queue[i]);
                }
                queue.erase(queue.begin(), queue.begin() + long(current));
                current = 0;
            }
        }
        // What the queue could not fill becomes silence, which for unsigned 8-bit samples is the
        // midpoint 0x80 and not zero.
        std::memset(out, format.type == PlatSampleType::U8 ? 0x80 : 0, bytes);
    }

    static void Pull(void* user, uint8_t* out, uint32_t frames) {
        auto* wo = static_cast<PlatWaveOut*>(user);
        std::vector<PlatWaveHeader*> done;
        {
            std::lock_guard<std::mutex> lock(wo->mutex);
            wo->Play(out, frames * wo->frameBytes, &done);
        }
        wo->Notify(done);
    }
};

// Capture side. Headers are filled strictly from the front, so only the front one can be partly
// filled; StopInput relies on that.
struct PlatWaveIn {
    std::mutex mutex;
    PlatAudioFormat format;
    PlatWaveInProc proc = nullptr;
    uintptr_t instance = 0;
    PlatAudioStream* stream = nullptr;
    std::vector<PlatWaveHeader*> queue;

    void Notify(const std::vector<PlatWaveHeader*>& done) {
        if (proc)
            for (PlatWaveHeader* h : done)
                proc(this, kPlatWimData, instance, reinterpret_cast<uintptr_t>(h), 0);
    }

    static void Push(void* user, const uint8_t* in, uint32_t frames) {
        auto* wi = static_cast<PlatWaveIn*>(user);
        std::vector<PlatWaveHeader*> done;
        {
            std::lock_guard<std::mutex> lock(wi->mutex);
            size_t bytes = size_t(frames) * PlatAudioFrameBytes(wi->format);
            // With no header queued the samples are lost, as on the platform.
            while (bytes && !wi->queue.empty()) {
                PlatWaveHeader* h = wi->queue.front();
                // bytesRecorded doubles as the write position. 3000 bytes arriving for two empty
                // 2048-byte headers fill the first and put 952 in the second, which stays queued
                // for the next push.
                const size_t n = std::min<size_t>(bytes, h->bufferLength - h->bytesRecorded);
                std::memcpy(h->data + h->bytesRecorded, in, n);
                h->bytesRecorded += uint32_t(n);
                in += n;
                bytes -= n;
                if (h->bytesRecorded == h->bufferLength) {
                    Finish(h);
                    done.push_back(h);
                    wi->queue.erase(wi->queue.begin());
                }
            }
        }
        wi->Notify(done);
    }
};

uint32_t PlatWaveOutCount() { return 1; }
uint32_t PlatWaveInCount() { return 1; }

PlatMmResult PlatWaveOutGetCaps(uint32_t device, PlatWaveOutCaps* caps, uint32_t size) {
    if (device != 0 && device != kPlatWaveMapper)
        return kPlatMmBadDeviceId;
    if (!caps || size < sizeof(PlatWaveOutCaps))
        return kPlatMmInvalidParam;
    std::memset(caps, 0, sizeof *caps);
    caps->driverVersion = 0x0100;
    CopyName(caps->name, PlatAudioSinkName());
    caps->formats = 0xFFFFF;
    caps->channels = 8;
    return kPlatMmOk;
}

PlatMmResult PlatWaveInGetCaps(uint32_t device, PlatWaveInCaps* caps, uint32_t size) {
    if (device != 0 && device != kPlatWaveMapper)
        return kPlatMmBadDeviceId;
    if (!caps || size < sizeof(PlatWaveInCaps))
        return kPlatMmInvalidParam;
    std::memset(caps, 0, sizeof *caps);
    caps->driverVersion = 0x0100;
    CopyName(caps->name, PlatAudioSourceName());
    caps->formats = 0xFFFFF;
    caps->channels = 8;
    return kPlatMmOk;
}

void PlatWaveSetOpenHook(PlatWaveOpenHook hook) { g_hook.store(hook); }

PlatMmResult PlatWaveOutOpen(PlatWaveOut** out, uint32_t device, const PlatWaveFormat* format,
                             PlatWaveOutProc proc, uintptr_t instance, uint32_t flags) {
    PlatAudioFormat audio;
    if (PlatMmResult r = CheckOpen(false, device, format, proc != nullptr, flags, &audio))
        return r;
    // A query ends before out is looked at, so out may be null and no device is made.
    if (flags & kPlatWaveFormatQuery)
        return kPlatMmOk;
    if (!out)
        return kPlatMmInvalidParam;
    auto* wo = new PlatWaveOut;
    wo->format = audio;
    wo->frameBytes = PlatAudioFrameBytes(audio);
    // Without the function kind of callback, a procedure passed in is ignored and no messages are
    // sent.
    if ((flags & kPlatCallbackMask) == kPlatCallbackFunction) {
        wo->proc = proc;
        wo->instance = instance;
    }
    wo->stream = PlatAudioOpenPlayback(audio, PlatWaveOut::Pull, wo, nullptr);
    if (!wo->stream) {
        delete wo;
        return kPlatMmError;
    }
    // Registered and stored before the open message, so the procedure can already use the handle,
    // for instance to queue headers.
    AddHandle(wo);
    *out = wo;
    if (wo->proc)
        wo->proc(wo, kPlatWomOpen, wo->instance, 0, 0);
    PlatAudioStart(wo->stream);
    return kPlatMmOk;
}

PlatMmResult PlatWaveOutPrepareHeader(PlatWaveOut* wo, PlatWaveHeader* h, uint32_t size) {
    return Live(wo) ? Prepare(h, size) : kPlatMmInvalidHandle;
}

PlatMmResult PlatWaveOutUnprepareHeader(PlatWaveOut* wo, PlatWaveHeader* h, uint32_t size) {
    if (!Live(wo))
        return kPlatMmInvalidHandle;
    std::lock_guard<std::mutex> lock(wo->mutex);
    return Unprepare(h, size);
}

// Queues the pointer, not a copy: the header and its data must stay in place until it is marked
// done.
PlatMmResult PlatWaveOutWrite(PlatWaveOut* wo, PlatWaveHeader* h, uint32_t size) {
    if (!Live(wo))
        return kPlatMmInvalidHandle;
    if (!h || size < sizeof(PlatWaveHeader))
        return kPlatMmInvalidParam;
    std::lock_guard<std::mutex> lock(wo->mutex);
    // The flags are read under the mutex because Pull changes them under it. Refusing a queued
    // header keeps it from standing in the queue twice.
    if (!(h->flags & kPlatWhdrPrepared))
        return kPlatWaveUnprepared;
    if (h->flags & kPlatWhdrInQueue)
        return kPlatWaveStillPlaying;
    h->flags = (h->flags & ~kPlatWhdrDone) | kPlatWhdrInQueue;
    wo->queue.push_back(h);
    return kPlatMmOk;
}

PlatMmResult PlatWaveOutGetPosition(PlatWaveOut* wo, PlatMmTime* time, uint32_t size) {
    if (!Live(wo))
        return kPlatMmInvalidHandle;
    if (!time || size < sizeof(PlatMmTime))
        return kPlatMmInvalidParam;
    uint64_t bytes;
    {
        std::lock_guard<std::mutex> lock(wo->mutex);
        bytes = wo->played;
    }
    const uint64_t frames = bytes / wo->frameBytes;
    switch (time->type) {
    case kPlatTimeSamples: time->value = uint32_t(frames); break;
    // At a rate of 44100, 22050 frames give 500. Multiplying first keeps the part of a second that
    // dividing first would drop.
    case kPlatTimeMs: time->value = uint32_t(frames * 1000 / wo->format.rate); break;
    default:
        // Other time types are answered in bytes, and type is rewritten to say so.
        time->type = kPlatTimeBytes;
        time->value = uint32_t(bytes);
        break;
    }
    return kPlatMmOk;
}

// Hands back every queued header, played or not. The stream is not stopped: its pulls get silence
// until the next write.
PlatMmResult PlatWaveOutReset(PlatWaveOut* wo) {
    if (!Live(wo))
        return kPlatMmInvalidHandle;
    std::vector<PlatWaveHeader*> done;
    {
        std::lock_guard<std::mutex> lock(wo->mutex);
        for (PlatWaveHeader* h : wo->queue) {
            Finish(h);
            done.push_back(h);
        }
        wo->queue.clear();
        wo->current = 0;
        wo->offset = 0;
        // loopsLeft and loopBytes can keep old values, since the next loop's first header sets
        // both.
        wo->loopStart = -1;
        wo->played = 0;
    }
    wo->Notify(done);
    return kPlatMmOk;
}

PlatMmResult PlatWaveOutClose(PlatWaveOut* wo) {
    if (!Live(wo))
        return kPlatMmInvalidHandle;
    {
        std::lock_guard<std::mutex> lock(wo->mutex);
        if (!wo->queue.empty())
            return kPlatWaveStillPlaying;
    }
    // From here on the handle is refused, even inside the close message. The stream holds wo as
    // its callback argument, so it is closed before the delete.
    RemoveHandle(wo);
    PlatAudioClose(wo->stream);
    if (wo->proc)
        wo->proc(wo, kPlatWomClose, wo->instance, 0, 0);
    delete wo;
    return kPlatMmOk;
}

PlatMmResult PlatWaveInOpen(PlatWaveIn** in, uint32_t device, const PlatWaveFormat* format,
                            PlatWaveInProc proc, uintptr_t instance, uint32_t flags) {
    PlatAudioFormat audio;
    if (PlatMmResult r = CheckOpen(true, device, format, proc != nullptr, flags, &audio))
        return r;
    if (flags & kPlatWaveFormatQuery)
        return kPlatMmOk;
    if (!in)
        return kPlatMmInvalidParam;
    auto* wi = new PlatWaveIn;
    wi->format = audio;
    if ((flags & kPlatCallbackMask) == kPlatCallbackFunction) {
        wi->proc = proc;
        wi->instance = instance;
    }
    wi->stream = PlatAudioOpenCapture(audio, PlatWaveIn::Push, wi, nullptr);
    if (!wi->stream) {
        delete wi;
        return kPlatMmError;
    }
    // Unlike playback, the stream is not started here; that is left to PlatWaveInStart, so headers
    // can be queued first.
    AddHandle(wi);
    *in = wi;
    if (wi->proc)
        wi->proc(wi, kPlatWimOpen, wi->instance, 0, 0);
    return kPlatMmOk;
}

PlatMmResult PlatWaveInPrepareHeader(PlatWaveIn* wi, PlatWaveHeader* h, uint32_t size) {
    return Live(wi) ? Prepare(h, size) : kPlatMmInvalidHandle;
}

PlatMmResult PlatWaveInUnprepareHeader(PlatWaveIn* wi, PlatWaveHeader* h, uint32_t size) {
    if (!Live(wi))
        return kPlatMmInvalidHandle;
    std::lock_guard<std::mutex> lock(wi->mutex);
    return Unprepare(h, size);
}

PlatMmResult PlatWaveInAddBuffer(PlatWaveIn* wi, PlatWaveHeader* h, uint32_t size) {
    if (!Live(wi))
        return kPlatMmInvalidHandle;
    if (!h || size < sizeof(PlatWaveHeader))
        return kPlatMmInvalidParam;
    std::lock_guard<std::mutex> lock(wi->mutex);
    if (!(h->flags & kPlatWhdrPrepared))
        return kPlatWaveUnprepared;
    if (h->flags & kPlatWhdrInQueue)
        return kPlatWaveStillPlaying;
    h->flags = (h->flags & ~kPlatWhdrDone) | kPlatWhdrInQueue;
    // Push writes at this offset, so a reused header has to begin again at zero.
    h->bytesRecorded = 0;
    wi->queue.push_back(h);
    return kPlatMmOk;
}

PlatMmResult PlatWaveInStart(PlatWaveIn* wi) {
    if (!Live(wi))
        return kPlatMmInvalidHandle;
    PlatAudioStart(wi->stream);
    return kPlatMmOk;
}

namespace {

// Stops the source, then hands back the partly filled header (all headers
// when `all`).
void StopInput(PlatWaveIn* wi, bool all) {
    // Called without the mutex, which a Push still running needs in order to finish.
    PlatAudioStop(wi->stream);
    std::vector<PlatWaveHeader*> done;
    {
        std::lock_guard<std::mutex> lock(wi->mutex);
        // With three headers queued and 100 bytes in the first, a stop returns that one and leaves
        // two queued, while a reset returns all three. If the front header is empty, a stop
        // returns none.
        while (!wi->queue.empty() && (all || wi->queue.front()->bytesRecorded > 0)) {
            Finish(wi->queue.front());
            done.push_back(wi->queue.front());
            wi->queue.erase(wi->queue.begin());
            if (!all)
                break;
        }
    }
    wi->Notify(done);
}

}  // namespace

PlatMmResult PlatWaveInStop(PlatWaveIn* wi) {
    if (!Live(wi))
        return kPlatMmInvalidHandle;
    StopInput(wi, false);
    return kPlatMmOk;
}

PlatMmResult PlatWaveInReset(PlatWaveIn* wi) {
    if (!Live(wi))
        return kPlatMmInvalidHandle;
    StopInput(wi, true);
    return kPlatMmOk;
}

PlatMmResult PlatWaveInClose(PlatWaveIn* wi) {
    if (!Live(wi))
        return kPlatMmInvalidHandle;
    {
        std::lock_guard<std::mutex> lock(wi->mutex);
        // A stop can leave empty headers queued, which still block the close; a reset clears them.
        if (!wi->queue.empty())
            return kPlatWaveStillPlaying;
    }
    RemoveHandle(wi);
    PlatAudioClose(wi->stream);
    if (wi->proc)
        wi->proc(wi, kPlatWimClose, wi->instance, 0, 0);
    delete wi;
    return kPlatMmOk;
}
