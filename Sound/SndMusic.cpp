// Music streams: the queue where only the head advances, opening from the
// add-on provider or the file, the volume envelope, stop with a fade.
#include "Sound/SndMusic.h"

#include <algorithm>
#include <atomic>

#include "Base/os/File.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Sound/Composer.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"

namespace {

constexpr u32 kStreamFlag = 0x40000000;
// Makes ApplyVolume add the volume of the request's category entry.
constexpr u32 kObjectFlag = 0x40000;
// Set while the volume envelope runs; StepEnvelope clears it at the last point.
constexpr u32 kEnvelopeFlag = 0x80000;
constexpr u32 kMusicObjectId = 0x300A2B5B;
constexpr u32 kStepMs = 50;
constexpr u32 kDefaultFadeMs = 1000;
constexpr u32 kNameChars = 260;

// A stream only moves forward through these. Stop jumps to STOPPING when a decode task exists,
// otherwise straight to DONE.
enum : i32 { OPENING = 0, OPENED = 1, PLAYING = 2, STOPPING = 3, DONE = 4 };

struct MusicStream;

// Handle and stream point at each other, and whichever goes first clears the other's pointer. A
// handle can therefore outlive its music, and a fading stream its handle.
class MusicHandle final : public RefObject {
public:
    MusicStream* stream = nullptr;
    ~MusicHandle() override;
};

struct MusicStream {
    ListLink link;
    MusicHandle* owner = nullptr;
    HDecodeTask task = nullptr;
    u32 addOn = 0;  // the provider's stream, when it plays one
    SndPlayRequest request;
    SndDevSound* voice = nullptr;
    // Atomic because Ended changes it on the decode thread while updates read it.
    std::atomic<i32> state{OPENING};
    HFile file = nullptr;
    const void* data = nullptr;
    u32 size = 0;
    u32 lastTick = 0;
    u32 fadeMs = kDefaultFadeMs;
    char16_t name[kNameChars] = {};
};

struct MusicState {
    TList<MusicStream> queue;
    // Word 0 stays 1, words 1 and 2 take the music state and context, and words 3 to 5 the script
    // words. ComposerStartStream receives them when a stream opens.
    u32 context[6] = {1, 0, 0, 0, 0, 0};
    // Offset 0 holds only while link is the first member of MusicStream.
    MusicState() { queue.SetLinkOffset(0); }
};

MusicState& S() {
    static MusicState state;
    return state;
}

SndDevice* Dev() {
    return SndGetDevice();
}

MusicStream* Head() {
    return S().queue.Head();
}

// Sums the attenuations in millibels and clamps to -10000..0; the 64-bit sum cannot overflow on
// the way. For example, category -600, offset -300, user -200 and entry 0 give -1100, while a sum
// of +200 becomes 0. Without a voice only the request is updated, and Play gets that value later.
void ApplyVolume(MusicStream* m) {
    SndPlayRequest& r = m->request;
    i64 mb;
    // An inactive program is silent unless global focus is on.
    if (!SndIsActive() && !SndGetGlobalFocus()) {
        mb = -10000;
    } else {
        u32 cat = r.flags & SND_FLAG_CATEGORY_MASK;
        mb = i64(SndGetCategoryAttenuation(cat < SND_CATEGORIES ? cat : SND_CAT_MUSIC)) +
             r.volumeOffsetMb + r.userVolumeMb;
        if (r.flags & kObjectFlag)
            mb += SndCategoryFind(r.categoryEntry)->GetVolume();
    }
    r.volumeMb = i32(std::clamp<i64>(mb, -10000, 0));
    if (m->voice)
        Dev()->SetVolume(m->voice, r.volumeMb);
}

// The head's task ended after a stop (decode thread).
void Ended(uintptr_t user) {
    auto* m = reinterpret_cast<MusicStream*>(user);
    i32 stopping = STOPPING;
    // The exchange succeeds only from STOPPING, so any other state is left alone.
    if (m == Head())
        m->state.compare_exchange_strong(stopping, DONE);
}

// Starts the end of a stream without deleting it; SndMusicUpdate does that once the head is DONE.
// A second call does nothing, so a fade under way keeps its length.
void Stop(MusicStream* m) {
    i32 st = m->state.load();
    if (st == STOPPING || st == DONE)
        return;
    if (m->voice) {
        if (Dev()->IsPlaying(m->voice))
            SndDecodeFade(m->voice, m->fadeMs, m->request.volumeMb);
        Dev()->Release(m->voice);
        m->voice = nullptr;
    }
    if (m->task) {
        // The state must be STOPPING before the callback is set, because Ended may run at once on
        // the other thread and would ignore an earlier state.
        m->state.store(STOPPING);
        SndDecodeSetCallback(m->task, Ended, reinterpret_cast<uintptr_t>(m));
    } else {
        m->state.store(DONE);
    }
}

void Unlock(MusicStream* m) {
    if (m->data)
        FileUnlock(m->file, m->data);
    m->data = nullptr;
}

// Frees a stream in any state, without a fade. The owner's pointer is cleared first, so its handle
// reads as inactive.
void Delete(MusicStream* m) {
    if (m->owner)
        m->owner->stream = nullptr;
    Unlock(m);
    if (m->task) {
        // Replaces Ended with an empty callback, so that a late end of the task does not use the
        // freed stream.
        SndDecodeSetCallback(m->task, [](uintptr_t) {}, 0);
        HandleClose(m->task);
    }
    if (m->file)
        HandleClose(m->file);
    if (m->voice)
        Dev()->Release(m->voice);
    S().queue.Unlink(m);
    delete m;
}

MusicHandle::~MusicHandle() {
    if (stream) {
        // The stream stays queued to fade out, and must no longer point at this object when it is
        // deleted.
        stream->owner = nullptr;
        Stop(stream);
    }
}

// Value of the volume envelope after `ms` more.
i32 StepEnvelope(SndEnvelope& env, u32 ms, u32* flags) {
    u32 n = env.points.Count();
    ASSERT_MSG(n > 0, "music envelope without points");
    env.elapsedMs += ms;
    // Passes every point whose time is reached, so a long step can skip several.
    while (env.cursor + 1 < n && env.elapsedMs >= env.points[env.cursor + 1].timeMs)
        ++env.cursor;
    i32 value;
    if (env.cursor + 1 >= n) {
        value = env.points[n - 1].mb;
    } else {
        const SndEnvelopePoint& a = env.points[env.cursor];
        const SndEnvelopePoint& b = env.points[env.cursor + 1];
        // Linear between two points: from 0 mb at 0 ms to -1000 mb at 1000 ms, an elapsed time of
        // 250 gives t = 0.25 and -250 mb.
        double t = double(env.elapsedMs - a.timeMs) / double(b.timeMs - a.timeMs);
        value = i32(double(a.mb) + t * double(i64(b.mb) - a.mb));
    }
    // At the last point the value stays and the envelope is not stepped again.
    if (env.cursor + 1 >= n)
        *flags &= ~kEnvelopeFlag;
    return value;
}

// Advances the head; false when it is done.
bool Advance(MusicStream* m) {
    switch (m->state.load()) {
    case OPENING: {
        // The add-on provider is asked first; a stream number of 0 falls through to the file.
        if (!(m->request.flags & SND_MUSIC_NO_ADDON)) {
            if (u32 stream = ComposerStartStream(S().context)) {
                m->addOn = stream;
                m->task = SndDecodeAddOnStream(stream);
                m->request.volumeOffsetMb = i32(ComposerGetStreamVolume(stream));
                m->state.store(OPENED);
                return true;
            }
        }
        u32 error = 0;
        m->file = FileOpen(m->name, FILE_READ, &error);
        if (m->file) {
            m->state.store(OPENED);
            return true;
        }
        char16_t shown[16];
        const char16_t* what = m->name;
        if (u32 id = FileNameToId(m->name)) {
            StrPrintfW(shown, 16, u"%#08x", id);
            what = shown;
        }
        LogPrintfA(2, "Music '%S' failed to open (%d)", what, int(error));
        return false;
    }
    case OPENED: {
        // A task exists at once for an add-on stream, but for a file only after the lower half of
        // this case has run in an earlier update.
        if (m->task) {
            SndDevSound* sound = nullptr;
            PlatWaveFormat format{};
            if (!SndDecodePoll(&m->task, &sound, nullptr, &format))
                return true;
            // The poll has finished without a sound, so the music is dropped.
            if (!sound)
                return false;
            m->voice = sound;
            // Must precede Play, which takes the volume from the request.
            ApplyVolume(m);
            Dev()->Play(&m->request, &format, m->voice);
            m->lastTick = SndGetTimeMs();
            m->state.store(PLAYING);
            return true;
        }
        if (!FileIsReady(m->file))
            return true;
        u32 n = 0;
        // The data stays locked until Delete, since the decode task is given this pointer.
        m->data = FileLock(m->file, &n);
        m->size = n;
        if (n == 0 || RiffGetVersion(n, m->data) == 8)
            return false;
        m->task = SndDecodeLoad(m->file, m->data, m->size, m->request.flags, nullptr);
        ASSERT_MSG(m->task != nullptr, "music decode task");
        return true;
    }
    case PLAYING: {
        if (!m->voice)
            return true;
        u32 now = SndGetTimeMs();
        // Shorter gaps are left to add up: with the last tick at 1000, an update at 1030 does
        // nothing and one at 1060 steps by 60. The unsigned difference also survives a wrap of the
        // clock.
        if (now - m->lastTick < kStepMs)
            return true;
        u32 elapsed = now - m->lastTick;
        m->lastTick = now;
        SndPlayRequest& r = m->request;
        if (r.flags & kEnvelopeFlag) {
            i32 v = StepEnvelope(r.volumeEnv, elapsed, &r.flags);
            if (v != r.volumeOffsetMb) {
                r.volumeOffsetMb = v;
                ApplyVolume(m);
            }
        }
        // A voice that ran out takes the same path as a stopped one, without the fade.
        if (!Dev()->IsPlaying(m->voice))
            Stop(m);
        return true;
    }
    // Keeps the head queued until Ended reports DONE, which holds back the next music.
    case STOPPING:
        return true;
    case DONE:
        return false;
    default:
        ASSERT_MSG(false, "music stream state");
        return false;
    }
}

MusicHandle* Lookup(HMusic music) {
    RefObject* object = HandleLookup(music, SND_HMUSIC_KEY);
    ASSERT_MSG(object != nullptr, "null HMusic");
    return static_cast<MusicHandle*>(object);
}

// Works from the tail, so the head is left to fade; an empty queue ends the loop at once.
void DropBehindHead() {
    MusicStream* head = Head();
    while (MusicStream* last = S().queue.Tail()) {
        if (last == head)
            break;
        Delete(last);
    }
}

}  // namespace

HMusic SndMusicCreate(const char16_t* name, const SndPlayRequest* request) {
    ASSERT(name != nullptr && request != nullptr);
    ASSERT_MSG(!(request->flags & SND_FLAG_NO_HANDLE), "music needs its handle");
    auto* h = new MusicHandle;
    HMusic result = HandleCreate(h, "HMusic", SND_HMUSIC_KEY, nullptr, nullptr);
    // With sound off the caller still gets a valid handle, whose null stream reads as inactive.
    if (SndIsOff())
        return result;
    auto* m = new MusicStream;
    m->request = *request;  // the envelopes are copied whole
    StrCopyW(m->name, name, kNameChars);
    m->request.categoryEntry = kMusicObjectId;
    m->request.flags |= kStreamFlag | kObjectFlag;
    m->owner = h;
    h->stream = m;
    if (MusicStream* head = Head()) {
        // A head with SND_MUSIC_KEEP plays to its end, and the new stream waits behind it.
        if (!(head->request.flags & SND_MUSIC_KEEP))
            Stop(head);
    }
    S().queue.InsertTail(m);
    return result;
}

u32 SndMusicIsActive(HMusic music) {
    return Lookup(music)->stream ? 1 : 0;
}

void SndMusicSetVolume(HMusic music, float volume) {
    MusicHandle* h = Lookup(music);
    if (!h->stream)
        return;
    h->stream->request.userVolumeMb = SndVolumeToMb(volume);
    ApplyVolume(h->stream);
}

void SndMusicStopAll() {
    DropBehindHead();
    if (MusicStream* head = Head())
        Stop(head);
}

void SndMusicFadeOut(u32 fadeMs) {
    DropBehindHead();
    if (MusicStream* head = Head()) {
        // Set before Stop, which reads it; a request for 5000 ms becomes 3500.
        head->fadeMs = std::min(fadeMs, SND_MUSIC_FADE_CAP_MS);
        Stop(head);
    }
}

void SndMusicCategoryChanged(u32 category) {
    if (category == SND_CAT_MUSIC || category == SND_ALL_CATEGORIES) {
        // Waiting streams have no voice yet and compute their volume when they get one.
        if (MusicStream* head = Head())
            ApplyVolume(head);
    }
}

void SndMusicDeleteAll() {
    while (MusicStream* m = Head())
        Delete(m);
}

void SndMusicUpdate() {
    MusicStream* head = Head();
    if (!head || Advance(head))
        return;
    Delete(head);
    // Of the streams that queued up meanwhile only the newest survives: with A done and B and C
    // waiting, B is deleted unheard and C becomes head. It is unlinked first so that
    // SndMusicDeleteAll misses it, and starts opening at the next update.
    if (MusicStream* newest = S().queue.Tail()) {
        S().queue.Unlink(newest);
        SndMusicDeleteAll();
        S().queue.InsertTail(newest);
    }
}

// The second value goes only to the variable table, not to the add-on words.
void SndMusicSetState(i32 state, i32 state2) {
    S().context[1] = u32(state);
    SndVarSet(SND_VAR_MUSIC_STATE, state);
    SndVarSet(SND_VAR_MUSIC_STATE2, state2);
}

void SndMusicSetContext(i32 value) {
    S().context[2] = u32(value);
    SndVarSet(SND_VAR_MUSIC_CONTEXT, value);
}

i32 SndMusicGetState() {
    return SndVarGet(SND_VAR_MUSIC_STATE);
}

i32 SndMusicGetState2() {
    return SndVarGet(SND_VAR_MUSIC_STATE2);
}

void SndMusicSetScriptWords(u32 a, u32 b, u32 c) {
    S().context[3] = a;
    S().context[4] = b;
    S().context[5] = c;
}

// Called by SndVarSet, so a variable set directly also reaches the add-on words. It must not call
// SndVarSet itself, or the two would recurse.
void SndMusicVarChanged(u32 id, i32 value) {
    if (id == SND_VAR_MUSIC_STATE)
        S().context[1] = u32(value);
    else if (id == SND_VAR_MUSIC_CONTEXT)
        S().context[2] = u32(value);
}

// Reads the add-on word, while SndMusicGetState reads the variable. After SndVarCallbackReset the
// variable reads 0 and this word keeps its value.
i32 SndMusicState() {
    return i32(S().context[1]);
}

i32 SndMusicContext() {
    return i32(S().context[2]);
}

const u32* SndMusicAddOnContext() {
    return S().context;
}

u32 SndMusicQueueCount() {
    u32 n = 0;
    for (MusicStream* m : S().queue) {
        (void)m;
        ++n;
    }
    return n;
}

i32 SndMusicHeadState() {
    MusicStream* head = Head();
    return head ? head->state.load() : -1;
}

u32 SndMusicHeadFadeMs() {
    MusicStream* head = Head();
    return head ? head->fadeMs : 0;
}
