// The decode thread and its tasks: fade, MP3 load, MP3 stream and the add-on
// music stream.
#include "Sound/SndThread.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "Base/os/ExeThread.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Platform/PlatCom.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"
#include "Sound/Mp3Api.h"
#include "Sound/SndFilter.h"
#include "Sound/SndMain.h"

namespace {

// Decodes and fades sounds in small steps on a background thread. The load, stream and fade calls
// put a task on the active list; SndDecodeRunPass steps the tasks there and moves ended ones to
// the finished list, from which SndDecodeReap deletes them on its caller's thread. Users watch a
// task through a handle, by polling or by a callback. One lock guards both lists and the links
// between tasks and handles, and it is not held while a task steps. SndDecodeThreadStop deletes
// whatever is left.
constexpr u32 kReapEveryMs = 166;
constexpr u32 kStreamIntervalMs = 166;
constexpr u32 kFadeIntervalMs = 50;
constexpr u32 kLoadIntervalMs = 1;
// Bytes kept between the write and play cursors, so a refill never brings them together: equal
// cursors are read as a full buffer.
constexpr u32 kCursorGap = 32;
constexpr u32 kStreamBlocks = 152;
constexpr u32 kMp3FrameMax = 4608;  // 1152 two-channel 16-bit samples
constexpr u32 kStreamFlag = 0x40000000;
// SND_FLAG_LOOP, or 0x4000, which script opcode 19 sets along with a play time.
constexpr u32 kLoopFlags = 0x10 | 0x4000;

struct DecodeTask;

// The user's side of a task. Handle and task point at each other, and whichever goes first clears
// the other's pointer under the lock. Closing the handle does not delete the task but allows the
// reaper to.
class TaskHandle final : public RefObject {
public:
    DecodeTask* task = nullptr;
    ~TaskHandle() override;
};

struct DecodeTask {
    ListLink link;
    TaskHandle* handle = nullptr;
    u32 flags = 0;
    SndDevSound* sound = nullptr;
    // Set with release order after sound, bytes and format are written, and read with acquire
    // order in SndDecodePoll. For a stream it means that the first buffer is filled, not that the
    // task has ended.
    std::atomic<u32> done{0};
    u32 bytes = 0;
    PlatWaveFormat format{};
    SndFilter* filter = nullptr;
    SndDecodeCallback callback = nullptr;
    uintptr_t user = 0;

    DecodeTask() = default;
    DecodeTask(const DecodeTask&) = delete;
    DecodeTask& operator=(const DecodeTask&) = delete;
    virtual ~DecodeTask();
    // Returns 0 when the task wants no further step; it then moves to the finished list.
    virtual u32 Step() = 0;
    // The longest wait before the next step; other tasks may cause an earlier one.
    virtual u32 IntervalMs() = 0;
    virtual bool IsStream() const { return false; }
};

// Marks the place a pass has reached in the active list. It is a DecodeTask just so that it can be
// linked there, and it is not stepped.
struct Marker final : DecodeTask {
    u32 Step() override { return 0; }
    u32 IntervalMs() override { return 0; }
};

u32 RealClock() {
    return ExeTimeGetMs();
}

void NoHook() {}

const SndAddOnOps kNoAddOn = {
    [] { return 0u; },
    [] {},
    [](u32, PlatWaveFormat*) { return 0u; },
    [](u32, void*, u32) { return 0u; },
    [](u32) {},
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
i32 LinkOffset() {
    return i32(offsetof(DecodeTask, link));
}
#pragma GCC diagnostic pop

struct ThreadState {
    CritSect lock;
    TList<DecodeTask> active;
    TList<DecodeTask> finished;
    PlatWaitable* event = nullptr;
    PlatThread* thread = nullptr;
    // Also decides whether a deleted task may still call its callback.
    std::atomic<u32> run{0};
    bool started = false;
    bool manual = false;
    u32 lastReapMs = 0;
    bool reaped = false;
    std::atomic<u32> loadTasks{0};
    u32 (*clock)() = RealClock;
    void (*passHook)() = NoHook;
    const SndAddOnOps* addOn = &kNoAddOn;
    ThreadState() {
        active.SetLinkOffset(LinkOffset());
        finished.SetLinkOffset(LinkOffset());
    }
};

ThreadState& S() {
    // Built at first use, so it does not depend on the order of static constructors.
    static ThreadState state;
    return state;
}

SndDevice* Dev() {
    return SndGetDevice();
}

TaskHandle::~TaskHandle() {
    CritSectLock lock(&S().lock);
    if (task)
        task->handle = nullptr;
}

// The callback comes last, outside the lock, when the filter and the sound are released and the
// handle is cut off. Once run is 0 it is left out, so a stop calls no one back.
DecodeTask::~DecodeTask() {
    if (filter)
        SndFilterRelease(filter);
    if (sound)
        Dev()->Release(sound);
    {
        CritSectLock lock(&S().lock);
        if (handle)
            handle->task = nullptr;
        handle = nullptr;
    }
    if (callback && S().run.load())
        callback(user);
}

// A task may go when no handle can ask for it, or when its user has chosen to be told by callback.
bool Deletable(const DecodeTask* t) {
    CritSectLock lock(&S().lock);
    return t->handle == nullptr || t->callback != nullptr;
}

void Queue(DecodeTask* t) {
    {
        CritSectLock lock(&S().lock);
        S().active.InsertTail(t);
    }
    // Without an event the task just waits in the list until a pass is run.
    if (S().event)
        PlatEventSet(S().event);
}

HDecodeTask MakeHandle(DecodeTask* t) {
    auto* h = new TaskHandle;
    h->task = t;
    t->handle = h;
    return HandleCreate(h, "HDecodeTask", SND_HDECODETASK_KEY, nullptr, nullptr);
}

// ---- fade

struct FadeTask final : DecodeTask {
    u32 startMs = 0;
    u32 fadeMs = 0;
    i32 volumeMb = 0;
    u32 Step() override {
        float level = 0.0f;
        if (fadeMs) {
            // Unsigned subtraction stays right when the millisecond clock wraps.
            u32 elapsed = S().clock() - startMs;
            // With a fade of 200 ms, 50 ms in gives 0.75. A fade of 0 ms goes straight to 0.
            level = elapsed >= fadeMs ? 0.0f : 1.0f - float(elapsed) / float(fadeMs);
        }
        // Added in 64 bits so the sum cannot overflow before it is limited to -10000..0.
        i64 mb = i64(SndVolumeToMb(level)) + volumeMb;
        Dev()->SetVolume(sound, i32(mb < -10000 ? -10000 : (mb > 0 ? 0 : mb)));
        // The step that reaches 0 has already set that volume before it ends the task.
        return level != 0.0f ? 1 : 0;
    }
    u32 IntervalMs() override { return kFadeIntervalMs; }
};

// ---- MP3 data shared by the load and stream tasks

struct Mp3Source {
    HFile file = nullptr;
    const u8* locked = nullptr;  // held through our own file handle
    const u8* data = nullptr;    // MP3 data after any header
    u32 size = 0;
    SndAmpHeader amp;
    Mp3Decoder* dec = nullptr;
    bool opened = false;

    // A file is held through a duplicated handle and a lock, so the caller may close its own.
    // Plain memory is not copied: the caller must keep it valid for as long as the task decodes.
    bool Bind(HFile f, const void* bytes, u32 n, PlatWaveFormat* format) {
        if (f) {
            file = HandleDup(f);
            u32 lockedSize = 0;
            locked = static_cast<const u8*>(FileLock(file, &lockedSize));
            bytes = locked;
            n = lockedSize;
        }
        amp = SndDecodeReadAmpHeader(bytes, n);
        u32 skip = amp.present ? SND_AMP_HEADER_BYTES : 0;
        data = static_cast<const u8*>(bytes) + skip;
        size = n - skip;
        dec = static_cast<Mp3Decoder*>(MEMALLOC(sizeof(Mp3Decoder), 0));
        opened = Mp3Open(dec, data, size, format) == 1;
        return opened;
    }
    // Starts again at the first frame; the format is already known and not asked for.
    bool Restart() { return Mp3Open(dec, data, size, nullptr) == 1; }
    // The next frame's PCM into out (room for kMp3FrameMax bytes); 0 at the
    // end. Frames skipped for lack of reservoir data are passed over.
    u32 NextFrame(u8* out) {
        if (!opened)
            return 0;
        for (;;) {
            u32 before = dec->streamPos;
            u8* p = out;
            u32 room = kMp3FrameMax;
            int r = Mp3DecodeFrame(dec, &p, &room);
            if (r == 1)
                return kMp3FrameMax - room;
            // A 0 with the stream position moved on means a skipped frame, so the loop tries the
            // next. Without movement there is nothing left, and going on would never end.
            if (r == 0 && dec->streamPos == before)
                return 0;
        }
    }
    ~Mp3Source() {
        if (file) {
            // The lock is given back before the handle it was taken through is closed.
            if (locked)
                FileUnlock(file, locked);
            HandleClose(file);
        }
        MemFree(dec);
    }
};

// ---- MP3 load

struct LoadTask final : DecodeTask {
    Mp3Source src;
    u8* buffer = nullptr;
    u64 capacity = 0;
    u32 used = 0;
    u32 blocksPerPass = 1;
    bool failed = false;

    ~LoadTask() override {
        MemFree(buffer);
        // The count falls when the task is deleted, not when it has finished decoding.
        S().loadTasks.fetch_sub(1);
    }
    bool Reserve(u64 want) {
        if (want <= capacity)
            return true;
        if (want > MEM_MAX_SIZE)
            return false;
        // Grows by half to avoid a reallocation for each frame: from 100000 bytes, a wish for
        // 104608 gives 150000. If that exceeds MEM_MAX_SIZE, the exact size is used.
        u64 grown = capacity + capacity / 2;
        if (grown > want && grown <= MEM_MAX_SIZE)
            want = grown;
        buffer = static_cast<u8*>(MEMREALLOC(buffer, u32(want), 0));
        capacity = want;
        return true;
    }
    // One frame more; 0 once the data is decoded.
    u32 DecodeBlock() {
        // NextFrame may write a full kMp3FrameMax bytes, so that much room must exist before each
        // call.
        if (!Reserve(u64(used) + kMp3FrameMax)) {
            LogPrintfA(2, "Sound decoding too large (%u bytes)", used);
            // Bytes decoded so far are not used: Step makes no sound from a failed load.
            failed = true;
            return 0;
        }
        u32 got = src.NextFrame(buffer + used);
        used += got;
        if (got)
            return 1;
        // Trim in 64 bits, clamped to what was decoded.
        u64 unit = format.bitsPerSample / 8;
        u64 lead = u64(src.amp.leading) * unit;
        u64 trail = u64(src.amp.trailing) * unit;
        // With 10000 bytes decoded, 16-bit samples, 576 leading and 1000 trailing, 1152 bytes go
        // at the front and 2000 at the back, which leaves 6848. Counts larger than the data leave
        // 0 bytes, not a wrapped size.
        if (lead >= used) {
            used = 0;
        } else {
            if (lead)
                std::memmove(buffer, buffer + lead, size_t(used - lead));
            used -= u32(lead);
        }
        used -= u32(trail < used ? trail : used);
        return 0;
    }
    u32 Step() override {
        // Gives way to the other tasks after blocksPerPass frames.
        for (u32 i = 0; i < blocksPerPass; ++i) {
            if (DecodeBlock())
                continue;
            // Nothing decoded makes no device sound.
            if (!failed && used) {
                sound = Dev()->CreateSound(flags, &format, used, buffer);
                if (sound && filter)
                    SndFilterChainProcess(filter, buffer, used);
                bytes = sound ? used : 0;
            }
            // Set on failure too, or a poller would wait forever.
            done.store(1, std::memory_order_release);
            return 0;
        }
        return 1;
    }
    u32 IntervalMs() override { return kLoadIntervalMs; }
};

// ---- streams

struct StreamTask : DecodeTask {
    u32 bufferSize = 0;
    u32 blockSize = 0;
    u32 writeCursor = 0;
    bool created = false;

    bool IsStream() const override { return true; }
    virtual u32 Read(u8* dest, u32 size) = 0;  // 0 at the end (rest zeroed)
    virtual void End() {}

    u32 CreateBuffer() {
        // The sizes stay 0 when the source could not be opened or its format was refused.
        if (!bufferSize || !blockSize)
            return 0;
        sound = Dev()->CreateSound(flags, &format, bufferSize, nullptr);
        if (!sound)
            return 0;
        if (filter)
            filter->SetFormat(&format, bufferSize);
        void* first = nullptr;
        u32 firstBytes = 0;
        if (!Dev()->Lock(sound, 0, bufferSize, &first, &firstBytes, nullptr, nullptr)) {
            Dev()->Release(sound);
            // Cleared so that the destructor does not release the sound a second time.
            sound = nullptr;
            return 0;
        }
        u32 n = firstBytes < bufferSize ? firstBytes : bufferSize;
        Read(static_cast<u8*>(first), n);
        // The buffer is full, and a write cursor equal to the play cursor says just that.
        writeCursor = 0;
        Dev()->Unlock(sound, first, firstBytes, nullptr, 0);
        bytes = bufferSize;
        done.store(1, std::memory_order_release);
        return 1;
    }
    u32 Refill() {
        u32 play = 0;
        if (!Dev()->GetPosition(sound, &play))
            return 1;
        play %= bufferSize;
        // The bytes already played, from the write cursor round to the play cursor. With a buffer
        // of 1000, write at 900 and play at 200 give 300.
        u32 free = play >= writeCursor ? play - writeCursor : bufferSize - writeCursor + play;
        if (free <= blockSize + kCursorGap)
            return 1;
        // Whole blocks only: 10000 free bytes with blocks of 4608 give 9216.
        u32 c = (free - kCursorGap) / blockSize * blockSize;
        if (c == 0 || c > bufferSize)
            return 1;
        void *first = nullptr, *second = nullptr;
        u32 firstBytes = 0, secondBytes = 0;
        // The range may run past the end of the buffer and come back in two pieces. A failed lock
        // ends the stream, whereas a failed position query above just waits for the next step.
        if (!Dev()->Lock(sound, writeCursor, c, &first, &firstBytes, &second, &secondBytes))
            return 0;
        u32 more = Read(static_cast<u8*>(first), firstBytes);
        if (more && second && secondBytes)
            more = Read(static_cast<u8*>(second), secondBytes);
        else if (second && secondBytes)
            std::memset(second, 0, secondBytes);
        Dev()->Unlock(sound, first, firstBytes, second, secondBytes);
        // After the data has ended, silence is written until a refill reaches the end of the
        // buffer. With a buffer of 1000, a refill of 300 at 400 goes on, and the next one at 700
        // ends the loop.
        if (more || u64(writeCursor) + c < bufferSize) {
            writeCursor = u32((u64(writeCursor) + firstBytes + secondBytes) % bufferSize);
            return 1;
        }
        Dev()->EndLoop(sound);
        End();
        return 0;
    }
    u32 Step() override {
        u32 more;
        if (!created) {
            created = true;
            more = CreateBuffer();
            // A stream that could not be created must still answer its poller, who then gets no
            // sound.
            if (!more)
                done.store(1, std::memory_order_release);
        } else {
            more = Refill();
        }
        // Also ends once the handle is closed or a callback is set, so a user must keep the handle
        // to keep the stream running.
        return more && !Deletable(this) ? 1 : 0;
    }
    u32 IntervalMs() override { return kStreamIntervalMs; }
};

struct Mp3StreamTask final : StreamTask {
    Mp3Source src;
    // Holds the rest of a frame between calls, since a read may end in the middle of one.
    u8 frame[kMp3FrameMax];
    u32 frameBytes = 0, frameAt = 0;
    bool ended = false;

    u32 Read(u8* dest, u32 size) override {
        u32 at = 0;
        while (at < size && !ended) {
            if (frameAt == frameBytes) {
                frameAt = frameBytes = 0;
                u32 got = src.NextFrame(frame);
                // Looping goes on within the same read, so no silence is put between the end and
                // the start.
                if (!got && (flags & kLoopFlags) && src.Restart())
                    got = src.NextFrame(frame);  // no data after a restart ends it
                if (!got) {
                    ended = true;
                    break;
                }
                frameBytes = got;
            }
            u32 n = frameBytes - frameAt;
            if (n > size - at)
                n = size - at;
            std::memcpy(dest + at, frame + frameAt, n);
            frameAt += n;
            at += n;
        }
        if (at < size)
            std::memset(dest + at, 0, size - at);
        // 0 already for the read that meets the end, even if part of it holds sound.
        return ended ? 0 : 1;
    }
};

struct AddOnStreamTask final : StreamTask {
    u32 stream = 0;
    // Deleted on the interactive thread once it no longer steps.
    ~AddOnStreamTask() override { S().addOn->stop(stream); }
    u32 Read(u8* dest, u32 size) override {
        u32 got = S().addOn->read(stream, dest, size);
        if (got > size)
            got = size;  // never more than was asked
        if (got < size)
            std::memset(dest + got, 0, size - got);
        // A short read is filled up with silence and goes on; only 0 bytes count as the end.
        return got;
    }
};

// Only what the devices can take: 16-bit PCM, one or two channels,
// 8000..48000 Hz, with a consistent block alignment and byte rate.
bool AddOnFormatUsable(const PlatWaveFormat& f) {
    if (f.formatTag != kPlatWaveTagPcm || f.bitsPerSample != 16)
        return false;
    if (f.channels != 1 && f.channels != 2)
        return false;
    if (f.samplesPerSec < 8000 || f.samplesPerSec > 48000)
        return false;
    // For 44100 Hz and two channels this means 4 and 176400. SndDecodeAddOnStream divides by the
    // alignment, so it must not be 0.
    return f.blockAlign == f.channels * 2 && f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

// Unlinks under the lock but deletes outside it, because the destructor takes the lock itself and
// may call back.
void DeleteTask(DecodeTask* t) {
    {
        CritSectLock lock(&S().lock);
        ListLinkUnlink(&t->link);
    }
    delete t;
}

}  // namespace

SndAmpHeader SndDecodeReadAmpHeader(const void* data, u32 size) {
    SndAmpHeader h;
    const u8* p = static_cast<const u8*>(data);
    if (!p || size < SND_AMP_HEADER_BYTES || p[0] != 'A' || p[1] != 'M' || p[2] != 'P')
        return h;
    h.present = true;
    // Copied byte by byte, as offsets 3 and 7 are not aligned for a 32-bit read.
    std::memcpy(&h.leading, p + 3, 4);
    std::memcpy(&h.trailing, p + 7, 4);
    return h;
}

static u32 DecodeThreadBody(ExeThreadRecord* record) {
    PlatResult com = PlatComInitialize();
    PlatThreadRaisePriority(record->thread);
    u32 timeout = kPlatInfinite;
    for (;;) {
        // Sleeps until the next task is due or Queue sets the event. With no active task left the
        // wait has no limit.
        PlatWait(S().event, timeout);
        timeout = SndDecodeRunPass();
        S().passHook();
        // Tasks left over when this ends stay in their lists until SndDecodeThreadStop.
        if (!S().run.load() || Dev()->HasFailed())
            break;
    }
    if (!PlatFailed(com))
        PlatComUninitialize();
    return 0;
}

bool SndDecodeThreadStart() {
    ThreadState& s = S();
    ASSERT_MSG(!s.event && !s.thread, "decode thread already started");
    Mp3Startup();
    s.addOn->load();
    s.started = true;  // the stop that follows a failure unloads it
    // Must be set before the thread exists, or its first pass would also be its last.
    s.run.store(1);
    s.reaped = false;
    s.event = PlatEventCreate(false, false);
    if (!s.event)
        return false;
    // In manual mode the caller runs SndDecodeRunPass itself.
    if (!s.manual)
        s.thread = ThreadCreate(DecodeThreadBody, 0, "DsDecodeThread");
    return true;
}

void SndDecodeThreadStop() {
    ThreadState& s = S();
    if (s.thread) {
        // The flag is cleared before the event is set, so the woken thread sees it. After the join
        // no task is being stepped and they can be deleted.
        s.run.store(0);
        PlatEventSet(s.event);
        PlatThreadJoin(s.thread, kPlatInfinite);
        PlatThreadClose(s.thread);
        s.thread = nullptr;
    }
    s.run.store(0);
    PlatWaitableClose(s.event);
    s.event = nullptr;
    for (;;) {
        DecodeTask* t;
        {
            CritSectLock lock(&s.lock);
            t = s.active.Head();
            if (!t)
                t = s.finished.Head();
        }
        if (!t)
            break;
        DeleteTask(t);
    }
    // Unloading has to follow the deletions, because an add-on stream task calls stop in its
    // destructor.
    if (s.started)
        s.addOn->unload();
    s.started = false;
}

u32 SndDecodeRunPass() {
    ThreadState& s = S();
    Marker marker;
    u32 minimum = kPlatInfinite;
    CritSectEnter(&s.lock);
    // The pass steps the task behind the marker and puts it back in front: marker A B becomes A
    // marker B, then A B marker. Tasks queued meanwhile join at the tail and still get their step
    // in this pass.
    s.active.InsertHead(&marker);
    while (DecodeTask* t = s.active.Next(&marker)) {
        // Decoding can take long; with the lock free, others can queue and poll meanwhile.
        CritSectLeave(&s.lock);
        u32 again = t->Step();
        CritSectEnter(&s.lock);
        s.active.Unlink(t);
        if (again) {
            u32 interval = t->IntervalMs();
            if (interval < minimum)
                minimum = interval;
            s.active.Insert(t, LIST_LINK_BEFORE, &marker);
        } else {
            s.finished.InsertTail(t);
        }
    }
    // The marker lives on this stack frame and must leave the list before the return.
    s.active.Unlink(&marker);
    CritSectLeave(&s.lock);
    return minimum;
}

// Data of up to 262144 bytes is loaded whole. So is looping data with trim counts, because the
// load task alone applies them.
bool SndDecodeIsStream(const void* data, u32 size, u32 flags) {
    if (size <= 0x40000)
        return false;
    SndAmpHeader h = SndDecodeReadAmpHeader(data, size);
    bool noValues = h.leading == 0 && h.trailing == 0;
    return noValues || !(flags & kLoopFlags);
}

HDecodeTask SndDecodeLoad(HFile file, const void* data, u32 size, u32 flags, SndFilter* filter) {
    if (filter)
        SndFilterAddRef(filter);
    DecodeTask* t;
    if (flags & kStreamFlag) {
        auto* st = new Mp3StreamTask;
        st->flags = flags;
        st->filter = filter;
        if (st->src.Bind(file, data, size, &st->format)) {
            st->blockSize = Mp3FrameBytes(st->format.samplesPerSec, st->format.channels, 2);
            // 152 blocks of 4608 bytes make 700416, about four seconds at 44100 Hz in two
            // channels.
            st->bufferSize = st->blockSize * kStreamBlocks;
        }
        t = st;
    } else {
        auto* lt = new LoadTask;
        // Paired with the decrement in the task's destructor.
        S().loadTasks.fetch_add(1);
        lt->flags = flags;
        lt->filter = filter;
        lt->blocksPerPass = SndGetPreset()->decodeBlocks ? SndGetPreset()->decodeBlocks : 1;
        if (lt->src.Bind(file, data, size, &lt->format)) {
            // A first guess from the packed size; DecodeBlock enlarges the buffer as needed.
            lt->Reserve(u64(lt->src.size) + kMp3FrameMax);
            if (filter)
                filter->SetFormat(&lt->format, lt->src.size);
        }
        t = lt;
    }
    // The handle must be linked before the task is queued: from then on the thread may step it,
    // and a task without a handle counts as deletable.
    HDecodeTask h = MakeHandle(t);
    Queue(t);
    return h;
}

HDecodeTask SndDecodeAddOnStream(u32 stream) {
    auto* t = new AddOnStreamTask;
    t->stream = stream;
    t->flags = kStreamFlag;
    PlatWaveFormat f{};
    if (S().addOn->getFormat(stream, &f) && AddOnFormatUsable(f)) {
        t->format = f;
        // Four seconds of sound in whole sample frames: 176400 bytes per second give 705600,
        // refilled in blocks of 7056.
        u64 size = u64(f.avgBytesPerSec) * 4000 / 1000;
        size -= size % f.blockAlign;
        t->bufferSize = u32(size);
        t->blockSize = t->bufferSize / 100;
    } else {
        LogPrintfA(2, "Add-on music format refused");
    }
    // A refused format still gets a handle; polling it reports completion without a sound.
    HDecodeTask h = MakeHandle(t);
    Queue(t);
    return h;
}

void SndDecodeFade(SndDevSound* sound, u32 fadeMs, i32 volumeMb) {
    ASSERT(sound != nullptr);
    auto* t = new FadeTask;
    // Keeps the sound alive until the fade task is deleted, even if the caller releases it first.
    Dev()->SoundAddRef(sound);
    t->sound = sound;
    t->startMs = S().clock();
    t->fadeMs = fadeMs;
    t->volumeMb = volumeMb;
    Queue(t);
}

// Returns 0 while the task is not ready, otherwise 1, with a null sound if none was made or the
// task is gone. The handle is then closed and nulled, except for a live stream.
u32 SndDecodePoll(HDecodeTask* task, SndDevSound** sound, u32* bytes, PlatWaveFormat* format) {
    ASSERT(task != nullptr);
    auto* h = static_cast<TaskHandle*>(HandleLookup(*task, SND_HDECODETASK_KEY));
    ASSERT_MSG(h != nullptr, "not an HDecodeTask");
    if (sound)
        *sound = nullptr;
    bool keep = false;
    {
        CritSectLock lock(&S().lock);
        DecodeTask* t = h->task;
        if (t) {
            if (!t->done.load(std::memory_order_acquire))
                return 0;
            if (t->sound) {
                if (sound) {
                    // The caller gets its own reference, taken under the lock while the task still
                    // holds one.
                    Dev()->SoundAddRef(t->sound);
                    *sound = t->sound;
                }
                if (bytes)
                    *bytes = t->bytes;
                if (format)
                    *format = t->format;
            }
            // Closing a stream's handle would end the stream, so it stays with the caller.
            keep = t->IsStream() && t->sound;
        }
    }
    if (!keep) {
        HandleClose(*task);
        *task = nullptr;
    }
    return 1;
}

// The callback runs when the task is deleted, or at once if it already is. Setting one also makes
// the task deletable.
void SndDecodeSetCallback(HDecodeTask task, SndDecodeCallback callback, uintptr_t user) {
    auto* h = static_cast<TaskHandle*>(HandleLookup(task, SND_HDECODETASK_KEY));
    ASSERT_MSG(h != nullptr, "not an HDecodeTask");
    {
        CritSectLock lock(&S().lock);
        if (DecodeTask* t = h->task) {
            t->callback = callback;
            t->user = user;
            return;
        }
    }
    callback(user);
}

void SndDecodeReap() {
    ThreadState& s = S();
    u32 now = s.clock();
    // At most one sweep every 166 ms; the first call after a start is let through.
    if (s.reaped && now - s.lastReapMs < kReapEveryMs)
        return;
    s.reaped = true;
    s.lastReapMs = now;
    // Tasks are gathered here and deleted after the lock is free, since their callbacks run from
    // the destructor.
    TList<DecodeTask> dead;
    dead.SetLinkOffset(LinkOffset());
    {
        CritSectLock lock(&s.lock);
        while (DecodeTask* t = s.finished.Head()) {
            s.finished.Unlink(t);
            if (t->handle == nullptr || t->callback != nullptr) {
                dead.InsertTail(t);
            } else {
                // A task still awaiting its poll goes to the tail and ends this sweep, so the next
                // one begins with the task behind it.
                s.finished.InsertTail(t);
                break;
            }
        }
    }
    while (DecodeTask* t = dead.Head()) {
        dead.Unlink(t);
        delete t;
    }
}

u32 SndDecodeLoadTaskCount() {
    return S().loadTasks.load();
}

void SndDecodeSetAddOnOps(const SndAddOnOps* ops) {
    S().addOn = ops ? ops : &kNoAddOn;
}

void SndDecodeSetManual(bool manual) {
    // The mode is read when the thread is started, so it has to be chosen before that.
    ASSERT_MSG(!S().thread, "decode thread running");
    S().manual = manual;
}

void SndDecodeSetClock(u32 (*clock)()) {
    S().clock = clock ? clock : RealClock;
}

void SndDecodeSetPassHook(void (*hook)()) {
    S().passHook = hook ? hook : NoHook;
}

// Counts the marker as well when it is called in the middle of a pass.
u32 SndDecodeActiveCount() {
    CritSectLock lock(&S().lock);
    u32 n = 0;
    for (DecodeTask* t : S().active) {
        (void)t;
        ++n;
    }
    return n;
}

u32 SndDecodeFinishedCount() {
    CritSectLock lock(&S().lock);
    u32 n = 0;
    for (DecodeTask* t : S().finished) {
        (void)t;
        ++n;
    }
    return n;
}
