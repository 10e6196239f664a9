/*
 * Plays through a waveOut device and records through a waveIn device, offered to the engine as a
 * table of functions. Playback is a single header that loops over one ring: Init opens the device
 * and prepares the header, Start runs the mixer and then queues it, and Lock hands out pointers
 * into the ring while it plays. Recording uses a ring of short blocks: the device callback counts
 * finished ones and wakes a thread, which queues buffers again. The two atomic counters, completed
 * and requeued, link callback and thread. All state sits in the extra space of a polled output
 * object, which constructs and destroys it by hand.
 */
#include "Sound/Engine/win32/SndLibOutputWinMm.h"

#include <cstring>
#include <new>

#include "Platform/PlatCom.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

constexpr uint32_t kHeaderBytes = sizeof(PlatWaveHeader);
// Repeat count for the one playback header: it is queued once and goes round until the device is
// reset.
constexpr uint32_t kLoopForever = 0xFFFFFFFFu;

SndLibWinMmState* Own(SndLibOutputState* state) {
    return SndLibWinMmStateOf(state->output);
}

// At most length - 1 bytes and a terminator: the caller compares the text.
void CopyName(const char* from, size_t size, char* to, int32_t length) {
    // Bounded by the source field as well, in case the name fills it without a terminator. The
    // length must be at least 1, which both callers check; a length of 5 copies up to 4 bytes.
    const size_t n = strnlen(from, size < size_t(length) - 1 ? size : size_t(length) - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// Drops the result code; callers treat 0 as a format without a usable size.
uint32_t Bits(uint32_t format) {
    uint32_t bits = 0;
    SndLibFormatBits(format, &bits);
    return bits;
}

SndLibResult GetDriverCount(SndLibOutputState*, int32_t* count) {
    if (count)
        *count = int32_t(PlatWaveOutCount());
    return kSndLibOk;
}

SndLibResult GetDriverName(SndLibOutputState*, int32_t index, char* name, int32_t length) {
    if (!name || length < 1)
        return kSndLibOk;
    PlatWaveOutCaps caps{};
    // A failed query gives an empty name and still reports success, so the text is what tells the
    // caller.
    if (PlatWaveOutGetCaps(uint32_t(index), &caps, sizeof caps) != kPlatMmOk)
        caps.name[0] = 0;
    CopyName(caps.name, sizeof caps.name, name, length);
    return kSndLibOk;
}

SndLibResult GetDriverCaps(SndLibOutputState*, int32_t index, uint32_t* caps) {
    // The formats to try, each with the capability bit it earns when the device opens with it at
    // 44100.
    static const struct {
        uint32_t format;
        int32_t channels;
        uint32_t bit;
    } kTrials[] = {
        {kSndLibFormatPcm16, 8, 0x04}, {kSndLibFormatPcm8, 2, 0x08}, {kSndLibFormatPcm16, 2, 0x10},
        {3, 2, 0x20},                  {4, 2, 0x40},                 {kSndLibFormatFloat, 2, 0x80},
    };
    for (const auto& t : kTrials) {
        const PlatWaveFormatExtensible wave = SndLibWinMmFormat(t.format, t.channels, 44100, false);
        PlatWaveOut* wo = nullptr;
        // Probes by really opening the device and closing it at once. Bits are added to *caps, so
        // the caller has to clear it first.
        if (PlatWaveOutOpen(&wo, uint32_t(index), &wave.format, nullptr, 0, kPlatCallbackNull) == kPlatMmOk) {
            PlatWaveOutClose(wo);
            if (caps)
                *caps |= t.bit;
        }
    }
    return kSndLibOk;
}

// Opens the device, allocates the ring and prepares the looping header, but queues nothing; Start
// does that. A failure after the opening leaves its pieces in the state for Close to take down.
SndLibResult Init(SndLibOutputState* state, int32_t driver, uint32_t, int32_t* rate, int32_t channels,
                  uint32_t* format, uint32_t, int32_t, void*) {
    SndLibWinMmState* f = Own(state);
    SndLibSystem* s = state->output->m_system;
    if (!rate || !format || !s || channels <= 0 || *rate <= 0)
        return kSndLibErrInvalidParam;
    if (!f->comInitialised) {
        PlatComInitialize();
        f->comInitialised = true;
    }
    const PlatWaveFormatExtensible wave = SndLibWinMmFormat(*format, channels, *rate, false);
    const PlatMmResult open =
        PlatWaveOutOpen(&f->waveOut, uint32_t(driver), &wave.format, nullptr, 0, kPlatCallbackNull);
    if (open != kPlatMmOk) {
        // Later calls take a non-null waveOut as an open device, so a failed open must not leave
        // anything in it.
        f->waveOut = nullptr;
        return open == kPlatWaveBadFormat ? kSndLibErrFormat
               : open == kPlatMmAllocated ? kSndLibErrOutputAllocated
                                          : kSndLibErrOutputInit;
    }
    uint32_t length = 0;
    int32_t count = 0;
    s->GetDspBufferSize(&length, &count);
    // Blocks of 1024 frames, 4 of them, in 16-bit stereo make 1024 * 4 * 2 * 2 = 16384 bytes. A
    // negative count becomes 0 and is turned away below with the sizes that are too large.
    const uint64_t bytes = uint64_t(length) * uint64_t(count > 0 ? count : 0) * (Bits(*format) / 8) * uint64_t(channels);
    if (bytes == 0 || bytes > 0x7FFFFFFF)
        return kSndLibErrMemory;
    f->ringBytes = uint32_t(bytes);
    // Tells Close that there is a header to unprepare.
    f->blockCount = 1;
    f->ring = static_cast<uint8_t*>(SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__));
    if (!f->ring)
        return kSndLibErrMemory;
    PlatWaveHeader& h = f->block.header;
    h = {};
    h.data = f->ring;
    h.bufferLength = f->ringBytes;
    h.user = 0;
    // Both loop marks on the same header make that one block the whole loop.
    h.flags = kPlatWhdrBeginLoop | kPlatWhdrEndLoop;
    h.loops = kLoopForever;
    f->block.data = f->ring;
    if (PlatWaveOutPrepareHeader(f->waveOut, &h, kHeaderBytes) != kPlatMmOk) {
        f->playing = false;
        return kSndLibErrOutputCreateBuffer;
    }
    return kSndLibOk;
}

// Starts the mixer and then queues the looping header. If the mixer fails, nothing is queued.
SndLibResult Start(SndLibOutputState* state) {
    SndLibWinMmState* f = Own(state);
    auto* o = static_cast<SndLibOutputPolled*>(state->output);
    SndLibSystem* s = o->m_system;
    if (!f->waveOut || !s)
        return kSndLibErrUninitialised;
    uint32_t length = 0;
    int32_t count = 0;
    s->GetDspBufferSize(&length, &count);
    if (SndLibResult r = o->StartMixer(s->m_initFlags, uint32_t(count)))
        return r;
    f->playing = true;
    if (PlatWaveOutWrite(f->waveOut, &f->block.header, kHeaderBytes) != kPlatMmOk) {
        f->playing = false;
        return kSndLibErrOutputDriverCall;
    }
    return kSndLibOk;
}

// Stops the mixer before the reset. If the mixer will not stop, the device and the playing flag
// are left as they are.
SndLibResult Stop(SndLibOutputState* state) {
    SndLibWinMmState* f = Own(state);
    if (SndLibResult r = static_cast<SndLibOutputPolled*>(state->output)->StopMixer())
        return r;
    f->playing = false;
    // Takes the endless block out of the queue, which would not end by itself.
    if (f->waveOut)
        PlatWaveOutReset(f->waveOut);
    return kSndLibOk;
}

// Also cleans up after an Init that failed partway, since each device step tests what was reached.
// The ring is freed only after the reset and unprepare, because until then the device may still
// read from it.
SndLibResult Close(SndLibOutputState* state) {
    SndLibWinMmState* f = Own(state);
    f->playing = false;
    if (f->waveOut && f->blockCount) {
        // A looping block still queued keeps the device from closing.
        PlatWaveOutReset(f->waveOut);
        PlatWaveOutUnprepareHeader(f->waveOut, &f->block.header, kHeaderBytes);
    }
    // Clears the mark even when the unprepare above was skipped or failed, so the header starts
    // out fresh.
    f->block.header.flags &= ~kPlatWhdrPrepared;
    f->block.data = nullptr;
    f->blockCount = 0;
    SndLibMemFree(f->ring, __FILE__, __LINE__);
    f->ring = nullptr;
    f->ringBytes = 0;
    if (f->waveOut)
        PlatWaveOutClose(f->waveOut);
    f->waveOut = nullptr;
    if (f->comInitialised)
        PlatComUninitialize();
    f->comInitialised = false;
    return kSndLibOk;
}

SndLibResult GetHandle(SndLibOutputState* state, void** handle) {
    if (handle)
        *handle = Own(state)->waveOut;
    return kSndLibOk;
}

// Frames played as the device counts them, not wrapped to the ring. In 16-bit stereo 16384 bytes
// become 16384 * 8 / 16 / 2 = 4096.
SndLibResult GetPosition(SndLibOutputState* state, uint32_t* samples) {
    SndLibWinMmState* f = Own(state);
    SndLibSystem* s = state->output->m_system;
    if (!samples || !s)
        return kSndLibErrInvalidParam;
    PlatMmTime t{kPlatTimeBytes, 0};
    if (!f->waveOut || PlatWaveOutGetPosition(f->waveOut, &t, sizeof t) != kPlatMmOk)
        return kSndLibErrOutputDriverCall;
    const uint32_t bits = Bits(s->m_softwareFormat);
    if (bits == 0 || s->m_outputChannels <= 0)
        return kSndLibErrFormat;
    *samples = t.value * 8 / bits / uint32_t(s->m_outputChannels);
    return kSndLibOk;
}

// One or two pieces of a ring.
void Split(uint8_t* ring, uint32_t ringBytes, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
           uint32_t* len1, uint32_t* len2) {
    *ptr1 = ring + offset;
    // Needs an offset inside the ring and a length no greater than it; both callers see to that.
    // With 16384 bytes, offset 15360 and length 2048 give two pieces of 1024. A range ending
    // exactly at the ring's end stays in one piece.
    if (uint64_t(offset) + length > ringBytes) {
        *len1 = ringBytes - offset;
        *ptr2 = ring;
        *len2 = uint32_t(uint64_t(offset) + length - ringBytes);
    } else {
        *len1 = length;
        *ptr2 = nullptr;
        *len2 = 0;
    }
}

SndLibResult Lock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                  uint32_t* len1, uint32_t* len2) {
    SndLibWinMmState* f = Own(state);
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return kSndLibErrInvalidParam;
    // A length beyond the ring is refused, while an offset beyond it is wrapped below.
    if (!f->ring || f->ringBytes == 0 || length > f->ringBytes)
        return kSndLibErrInvalidParam;
    Split(f->ring, f->ringBytes, offset % f->ringBytes, length, ptr1, ptr2, len1, len2);
    return kSndLibOk;
}

// --- Recording ---

void RecordCallback(PlatWaveIn*, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
    // Called by the device when a buffer is done. It only counts and wakes the thread, because
    // waveIn functions must not be called from inside such a callback.
    auto* state = reinterpret_cast<SndLibOutputState*>(instance);
    SndLibWinMmState* f = Own(state);
    // RecordStop clears the flag before its reset, so the buffers which that reset returns are not
    // counted as recorded.
    if (!f->recording.load() || message != kPlatWimData)
        return;
    // Counted before the wake, so the thread finds the new block when it looks.
    f->completed.fetch_add(1);
    if (f->recordThread)
        f->recordThread->Wake();
}

// Works off the finished blocks that have not been handled yet, then returns. Clearing recording
// also ends the loop.
void RecordBody(void* parameter) {
    SndLibWinMmState* f = Own(static_cast<SndLibOutputState*>(parameter));
    while (f->recording.load() && f->requeued.load() < f->completed.load()) {
        const int32_t i = f->requeued.load() % kSndLibWinMmRecordBlocks;
        PlatWaveInUnprepareHeader(f->waveIn, &f->recordHeaders[i].header, kHeaderBytes);
        // Queues the block before the finished one, not the finished one itself. RecordStart holds
        // the last block back, so when block 0 is done the last goes in, and when block 1 is done
        // block 0 does. A fresh block thus stays out of the queue for one more turn.
        const int32_t j = i == 0 ? kSndLibWinMmRecordBlocks - 1 : i - 1;
        PlatWaveInPrepareHeader(f->waveIn, &f->recordHeaders[j].header, kHeaderBytes);
        PlatWaveInAddBuffer(f->waveIn, &f->recordHeaders[j].header, kHeaderBytes);
        f->requeued.fetch_add(1);
    }
}

SndLibResult RecordGetDriverCount(SndLibOutputState*, int32_t* count) {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = int32_t(PlatWaveInCount());
    return kSndLibOk;
}

SndLibResult RecordGetDriverInfo(SndLibOutputState*, int32_t index, char* name, int32_t length, SndLibGuid*) {
    if (!name || length < 1)
        return kSndLibOk;
    PlatWaveInCaps caps{};
    if (PlatWaveInGetCaps(uint32_t(index), &caps, sizeof caps) != kPlatMmOk)
        caps.name[0] = 0;
    CopyName(caps.name, sizeof caps.name, name, length);
    return kSndLibOk;
}

// Ends a recording in a fixed order: flag, thread, device, ring. It does no harm when nothing is
// recording. The thread object is kept for the next start.
SndLibResult RecordStop(SndLibOutputState* state) {
    SndLibWinMmState* f = Own(state);
    f->recording = false;
    // The thread must be at rest before the headers it works on are torn down.
    if (f->recordThread)
        f->recordThread->Stop();
    if (f->waveIn) {
        // Returns the buffers still queued, since a queued one can be neither unprepared nor
        // freed.
        PlatWaveInReset(f->waveIn);
        for (SndLibWinMmHeader& h : f->recordHeaders) {
            PlatWaveInUnprepareHeader(f->waveIn, &h.header, kHeaderBytes);
            h.data = nullptr;
        }
        PlatWaveInClose(f->waveIn);
    }
    f->waveIn = nullptr;
    SndLibMemFree(f->recordRing, __FILE__, __LINE__);
    f->recordRing = nullptr;
    return kSndLibOk;
}

// Opens the device, cuts the ring into blocks and queues all but the last. If a step fails once
// the device is open, waveIn stays set, and RecordStop, which the next start and Release call,
// takes it down.
SndLibResult RecordStart(SndLibOutputState* state, int32_t driver, void* soundPointer, int32_t) {
    SndLibWinMmState* f = Own(state);
    SndLibOutput* o = state->output;
    auto* sound = static_cast<SndLibRecordSound*>(soundPointer);
    if (!sound || sound->m_lengthFrames == 0)
        return kSndLibErrInvalidParam;
    // A start over a running recording ends that one first.
    if (f->waveIn)
        RecordStop(state);
    const uint32_t bits = Bits(sound->m_format);
    if (bits == 0 || sound->m_channels <= 0 || sound->Rate() <= 0)
        return kSndLibErrFormat;
    o->m_recordFormat = sound->m_format;
    o->m_recordChannels = sound->m_channels;
    o->m_recordRate = sound->Rate();
    const PlatWaveFormatExtensible wave = SndLibWinMmFormat(sound->m_format, sound->m_channels, sound->Rate(), true);
    // Blocks of 5 ms, rounded down: 220 frames at 44100, which is 880 bytes in 16-bit stereo.
    const uint32_t blockFrames = uint32_t(sound->Rate()) * 5 / 1000;
    f->recordFrameBytes = wave.format.blockAlign;
    f->recordBlockBytes = blockFrames * wave.format.blockAlign;
    o->m_recordBufferLength = blockFrames * kSndLibWinMmRecordBlocks;
    const uint64_t ringBytes = uint64_t(f->recordBlockBytes) * kSndLibWinMmRecordBlocks;
    // A rate below 200 gives blocks of no frames at all, which are refused here.
    if (f->recordBlockBytes == 0 || ringBytes > 0x7FFFFFFF)
        return kSndLibErrFormat;
    // The callback gets state as a plain number, so the output must stay where it is until the
    // device is closed.
    const PlatMmResult open = PlatWaveInOpen(&f->waveIn, uint32_t(driver), &wave.format, RecordCallback,
                                             reinterpret_cast<uintptr_t>(state), kPlatCallbackFunction);
    if (open != kPlatMmOk) {
        f->waveIn = nullptr;
        return open == kPlatMmAllocated    ? kSndLibErrOutputAllocated
               : open == kPlatWaveBadFormat ? kSndLibErrOutputFormat
                                            : kSndLibErrOutputCreateBuffer;
    }
    f->recordRing = static_cast<uint8_t*>(SndLibMemAllocZero(size_t(ringBytes), __FILE__, __LINE__));
    if (!f->recordRing)
        return kSndLibErrMemory;
    for (int32_t i = 0; i < kSndLibWinMmRecordBlocks; ++i) {
        SndLibWinMmHeader& h = f->recordHeaders[i];
        h.header = {};
        h.header.data = f->recordRing + size_t(i) * f->recordBlockBytes;
        h.header.bufferLength = f->recordBlockBytes;
        h.header.bytesRecorded = f->recordBlockBytes;
        h.header.user = uintptr_t(i);
        h.data = h.header.data;
    }
    // Leaves the last block out, as RecordBody needs one free block to queue when the first is
    // done.
    for (int32_t i = 0; i < kSndLibWinMmRecordBlocks - 1; ++i) {
        PlatWaveHeader* h = &f->recordHeaders[i].header;
        if (PlatWaveInPrepareHeader(f->waveIn, h, kHeaderBytes) != kPlatMmOk ||
            PlatWaveInAddBuffer(f->waveIn, h, kHeaderBytes) != kPlatMmOk) {
            f->recording = false;
            return kSndLibErrOutputCreateBuffer;
        }
    }
    // The counters are reset before recording is set and before the device starts, so no callback
    // can count into old values.
    f->requeued = 0;
    f->completed = 0;
    f->recording = true;
    // Made once and used again by later recordings; Release deletes it.
    if (!f->recordThread) {
        f->recordThread = SndLibNew<SndLibThread>(__FILE__, __LINE__);
        if (!f->recordThread)
            return kSndLibErrMemory;
    }
    // Runs before the device starts, so the first finished block already has a thread to wake.
    if (SndLibResult r = f->recordThread->Start("SndLib Record thread", RecordBody, state, 3, 0, true, 0))
        return r;
    if (PlatWaveInStart(f->waveIn) != kPlatMmOk) {
        f->recording = false;
        return kSndLibErrRecord;
    }
    return kSndLibOk;
}

// Moves in whole blocks: a remainder of 3 with blocks of 880 bytes and 4-byte frames gives 660.
SndLibResult RecordGetPosition(SndLibOutputState* state, uint32_t* samples) {
    SndLibWinMmState* f = Own(state);
    if (!samples)
        return kSndLibErrInvalidParam;
    if (f->recordFrameBytes == 0)
        return kSndLibErrInternal;
    *samples = uint32_t(f->requeued.load() % kSndLibWinMmRecordBlocks) * f->recordBlockBytes / f->recordFrameBytes;
    return kSndLibOk;
}

SndLibResult RecordLock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                        uint32_t* len1, uint32_t* len2) {
    SndLibWinMmState* f = Own(state);
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return kSndLibErrInvalidParam;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    // Fits 32 bits whenever recordRing exists, because RecordStart refuses larger rings before it
    // allocates.
    const uint32_t ring = f->recordBlockBytes * kSndLibWinMmRecordBlocks;
    if (!f->recordRing || offset >= ring)
        return kSndLibErrInvalidParam;
    // Unlike Lock, this cuts a long request to one ring instead of refusing it.
    if (length > ring)
        length = ring;
    Split(f->recordRing, ring, offset, length, ptr1, ptr2, len1, len2);
    return kSndLibOk;
}

}  // namespace

PlatWaveFormatExtensible SndLibWinMmFormat(uint32_t format, int32_t channels, int32_t rate, bool extensible) {
    const uint32_t bits = Bits(format);
    PlatWaveFormatExtensible x{};
    // The plain layout is kept for mono or stereo up to 16 bits. Anything larger needs the
    // extensible one, whatever the caller asked.
    extensible = extensible || bits > 16 || channels > 2;
    x.format.formatTag = extensible ? kPlatWaveTagExtensible : kPlatWaveTagPcm;
    x.format.channels = uint16_t(channels);
    x.format.samplesPerSec = uint32_t(rate);
    x.format.bitsPerSample = uint16_t(bits);
    // 16-bit stereo at 44100 gives 4 bytes per frame and 176400 per second.
    x.format.blockAlign = uint16_t(bits * uint32_t(channels) / 8);
    x.format.avgBytesPerSec = x.format.blockAlign * uint32_t(rate);
    if (extensible) {
        x.format.extraSize = 22;
        x.validBits = uint16_t(bits);
        x.channelMask = 0;
        x.subFormat = format == kSndLibFormatFloat ? kPlatWaveSubFormatFloat : kPlatWaveSubFormatPcm;
    }
    return x;
}

SndLibWinMmState* SndLibWinMmStateOf(SndLibOutput* output) {
    return output->Extra<SndLibWinMmState>();
}

// The state's offset is worked out from the size of the polled base, so this class must not add
// members of its own.
static_assert(sizeof(SndLibOutputWinMm) == sizeof(SndLibOutputPolled));

SndLibOutputWinMm::SndLibOutputWinMm() {
    // Constructs the state in the extra space behind the object. The offset has to agree with the
    // one Extra uses to find it.
    new (reinterpret_cast<char*>(this) + SndLibOutputExtraOffset(sizeof(SndLibOutputPolled))) SndLibWinMmState();
}

// Recording and playback end first, then the thread object goes, then the state, and the base
// class last, as the state lies in memory that belongs to the object.
SndLibResult SndLibOutputWinMm::Release() {
    SndLibWinMmState* f = SndLibWinMmStateOf(this);
    RecordStop(&m_state);
    if (f->playing)
        Stop(&m_state);
    Close(&m_state);
    if (f->recordThread)
        SndLibDelete(f->recordThread, __FILE__, __LINE__);
    f->recordThread = nullptr;
    // Pairs with the placement new in the constructor; nothing else destroys the state.
    f->~SndLibWinMmState();
    return SndLibOutputPolled::Release();
}

const SndLibOutputDescription* SndLibOutputWinMmDescription() {
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib WinMM Output";
        r.version = kSndLibOutputVersion;
        // No unlock is set in this table, since Lock gives out the playing ring itself and there
        // is nothing to commit.
        r.polling = 1;
        r.getDriverCount = GetDriverCount;
        r.getDriverName = GetDriverName;
        r.getDriverCaps = GetDriverCaps;
        r.init = Init;
        r.close = Close;
        r.getHandle = GetHandle;
        r.getPosition = GetPosition;
        r.lock = Lock;
        r.start = Start;
        r.stop = Stop;
        r.recordGetDriverCount = RecordGetDriverCount;
        r.recordGetDriverInfo = RecordGetDriverInfo;
        r.recordStart = RecordStart;
        r.recordStop = RecordStop;
        r.recordGetPosition = RecordGetPosition;
        r.recordLock = RecordLock;
        r.type = kSndLibOutputWinMm;
        r.objectSize = SndLibOutputObjectSize(true, sizeof(SndLibWinMmState));
        return r;
    }();
    return &d;
}
