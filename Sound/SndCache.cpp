// The sound cache: entries by file name and buffer kind, the cache step that
// loads them, the idle list and the byte budget.
#include "Sound/SndCache.h"

#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Sound/SndFilter.h"
#include "Sound/SndMain.h"
#include "Sound/SndScript.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"

namespace {

constexpr u32 kNameChars = 260;
constexpr u32 kKindMask = 0x700;  // pan, frequency and 3D buffers differ
// A file whose RIFF version equals this is loaded as a script; others go to the decoder.
constexpr u32 kScriptVersion = 8;

const SndScriptCodeOps* s_scriptOps = &g_sndScriptCodeOps;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The voice list takes the offset as a template argument, so it has to be a compile-time constant
// and cannot be measured on a live object like the entry's own links.
constexpr i32 kVoiceOffset = i32(offsetof(CSoundImp, entryLink));
#pragma GCC diagnostic pop

class CSndCacheImp;

// Entries sit in the hash from Make until their destructor. pending holds those the next
// SndCacheStepWaiting will step, idle those whose last voice has left. total is the sum of the
// entries' bytes, so both must change together.
struct CacheState {
    THash<CSndCacheImp> hash;
    TList<CSndCacheImp> pending;
    TList<CSndCacheImp> idle;
    u32 total = 0;
    u32 budget = 16u << 20;
    TNodePool pool;
    bool ready = false;
};

CacheState& S() {
    static CacheState state;
    return state;
}

SndDevice* Dev() {
    return SndGetDevice();
}

// An entry is waiting to load, holds a device sound, holds script code, is streamed, or has exists
// cleared; Step reads these fields to decide what to do. It owns its file, the lock on the file
// data, the decode task, the filter, the code and one reference to the device sound.
class CSndCacheImp final : public SndCacheEntry {
public:
    ListLink pendingLink;
    ListLink idleLink;
    TListDecl<CSoundImp, kVoiceOffset> voices;
    HashNode hashNode;
    HFile file = nullptr;
    // Starts true and is cleared when opening, script loading or decoding fails. Step then stops
    // trying to load the entry.
    bool exists = true;
    PlatWaveFormat format{};
    u32 flags = 0;
    SndDevSound* sound = nullptr;
    u32 bytes = 0;
    void* code = nullptr;
    // Locked view into file. It is held while a decode runs, and for a streamed entry until the
    // entry is deleted, because each stream decodes from it.
    const void* data = nullptr;
    u32 size = 0;
    // Non-null from the start of a decode until its poll finishes; Load uses it to tell which
    // phase it is in.
    HDecodeTask task = nullptr;
    SndFilter* filter = nullptr;
    // Byte size of the last finished decode, used again when stream buffers are added to and
    // dropped from the totals.
    u32 decodeResult = 0;
    float level = 0.0f;
    char16_t name[kNameChars] = {};

    static void* operator new(size_t n) { return PoolAlloc(&S().pool, u32(n), "CSndCacheImp"); }
    static void operator delete(void* p) { PoolFree(&S().pool, p); }

    virtual ~CSndCacheImp();

    SndDevSound* TakeDeviceSound() override;
    const PlatWaveFormat* Format() override { return &format; }
    // Leaving the idle list is what keeps SndCacheTrim from deleting an entry in use.
    void AddVoice(CSoundImp* voice) override {
        voices.InsertTail(voice);
        ListLinkUnlink(&idleLink);
    }
    // Entries join the idle list at the tail, so its head is the one unused for longest and is
    // trimmed first.
    void RemoveVoice(CSoundImp* voice) override {
        voices.Unlink(voice);
        if (voices.IsEmpty() && !idleLink.IsLinked())
            S().idle.InsertTail(this);
    }
    float FilterLevel() override { return filter ? level : 0.0f; }
    void AdvanceFilter(u32 ms) override {
        if (!filter)
            return;
        SndFilterChainSetElapsed(filter, ms);
        filter->GetValue(&level);
    }
    u32 IsStreamed() override { return (flags & SND_FLAG_STREAMED) ? 1 : 0; }
    // Each call starts a separate decode task whose handle the caller keeps, so several voices can
    // stream one file.
    void* StartStream() override {
        return SndDecodeLoad(file, data, size, flags | SND_FLAG_STREAMED, filter);
    }
    // Returns 0 while the decode runs and 1 when there is nothing left to wait for. A 1 with a
    // null *out means no sound came of it: either no task was open or the decode failed.
    u32 PollStream(void** stream, SndDevSound** out) override {
        auto* h = reinterpret_cast<HDecodeTask*>(stream);
        *out = nullptr;
        if (!*h)
            return 1;
        PlatWaveFormat f{};
        u32 n = 0;
        if (!SndDecodePoll(h, out, &n, &f))
            return 0;
        if (*out) {
            format = f;
            decodeResult = n;
        }
        return 1;
    }
    void AddStreamBytes(void*) override {
        bytes += decodeResult;
        S().total += decodeResult;
    }
    // Takes back what one AddStreamBytes added; the assertion catches a drop without its add.
    void DropStreamBytes(void*) override {
        ASSERT_MSG(bytes >= decodeResult && S().total >= decodeResult,
                   "sound cache bytes below zero");
        bytes -= decodeResult;
        S().total -= decodeResult;
    }
    void MarkMissing() override { exists = false; }
    void CloseStream(void** stream) override {
        auto* h = reinterpret_cast<HDecodeTask*>(stream);
        if (*h)
            HandleClose(*h);
        *h = nullptr;
    }

    void Step();
    // The test keeps an entry already queued at its present place.
    void KeepPending() {
        if (!pendingLink.IsLinked())
            S().pending.InsertTail(this);
    }
    void ReleaseData() {
        if (data)
            FileUnlock(file, data);
        data = nullptr;
        size = 0;
    }
    // A refusal only puts the load off: the entry stays pending and asks again at its next step.
    // Priority classes from 4 up skip both the volume and the task limit, and a category out of
    // range is judged by the volume of category 0.
    bool LoadAllowed() const {
        if (SndPriorityClass(flags) >= 4)
            return true;
        u32 cat = flags & SND_FLAG_CATEGORY_MASK;
        if (SndGetVolume(cat < SND_CATEGORIES ? cat : 0) < 0.01f)
            return false;
        return SndDecodeLoadTaskCount() < SndGetPreset()->loadLimit;
    }
    // Loading; false when the step stops here for this frame.
    bool Load();
    // Compares addresses without touching v, which may already have been deleted.
    bool HasVoice(const CSoundImp* v) const {
        for (CSoundImp* x : voices) {
            if (x == v)
                return true;
        }
        return false;
    }
};

// Link offsets measured on a live object: the class has virtual functions.
i32 MemberOffset(const CSndCacheImp* e, const void* member) {
    return i32(static_cast<const u8*>(member) - reinterpret_cast<const u8*>(e));
}

// The offsets can only be measured on an existing entry, so Make calls this with the first one,
// before it is put in a list or the hash. Until then ready is false and the lookups skip the hash.
void ReadyLists(CSndCacheImp* e) {
    CacheState& s = S();
    if (s.ready)
        return;
    s.ready = true;
    s.hash.Initialize(u32(MemberOffset(e, &e->hashNode)), 8);
    s.pending.SetLinkOffset(MemberOffset(e, &e->pendingLink));
    s.idle.SetLinkOffset(MemberOffset(e, &e->idleLink));
}

// Gives the caller its own duplicate, or null when there is none to give. If the device refuses to
// duplicate, the cached sound is dropped and its bytes leave the budget, so that the entry loads
// afresh.
SndDevSound* CSndCacheImp::TakeDeviceSound() {
    ASSERT_MSG(!(flags & SND_FLAG_STREAMED), "a streamed sound has no cached device sound");
    if (!exists || !sound)
        return nullptr;
    if (SndDevSound* dup = Dev()->DuplicateSound(sound))
        return dup;
    Dev()->Release(sound);
    sound = nullptr;
    ASSERT_MSG(S().total >= bytes, "sound cache bytes below zero");
    S().total -= bytes;
    bytes = 0;
    KeepPending();  // reloaded by the next step
    return nullptr;
}

// The caller must have removed the voices first. The data is unlocked before its file is closed,
// and the hash node has to be taken out by hand.
CSndCacheImp::~CSndCacheImp() {
    ASSERT_MSG(voices.IsEmpty(), "deleting a sound cache entry with voices");
    if (sound)
        Dev()->Release(sound);
    ASSERT_MSG(S().total >= bytes, "sound cache bytes below zero");
    S().total -= bytes;
    if (data) {
        ASSERT_MSG(file != nullptr, "file data without a file");
        ReleaseData();
    }
    if (code)
        s_scriptOps->close(code);
    if (file)
        HandleClose(file);
    if (task)
        HandleClose(task);
    if (filter)
        SndFilterRelease(filter);
    S().hash.Remove(this);
    // The list links unlink themselves.
}

// Runs over several steps: wait for the file, lock it, then load a script, mark a stream or start
// a decode and poll it. True means the loading phase is over, which includes failure: a refused
// script or failed decode returns true with exists cleared, so Step can go on to the voices.
bool CSndCacheImp::Load() {
    if (!task) {
        if (!file) {
            exists = false;
            return false;
        }
        if (!FileIsReady(file))
            return false;
        u32 n = 0;
        const void* p = FileLock(file, &n);
        if (RiffGetVersion(n, p) == kScriptVersion) {
            // Script data is unlocked as soon as the loader returns, unlike audio data, which
            // stays locked for the decoder. The file size is charged as the entry's bytes.
            code = s_scriptOps->load(name, p, n);
            if (code) {
                bytes += n;
                S().total += n;
            } else {
                exists = false;
            }
            FileUnlock(file, p);
            return true;
        }
        // The lock is undone so that the next attempt starts again from an open file.
        if (!LoadAllowed()) {
            FileUnlock(file, p);
            return false;
        }
        data = p;
        size = n;
        if ((flags & SND_FLAG_FILTERED) && !filter)
            filter = SndFilterCreate(nullptr);
        // A streamed entry gets no device sound of its own; its data stays locked for the voices'
        // streams.
        if (SndDecodeIsStream(data, size, flags)) {
            flags |= SND_FLAG_STREAMED;
            return true;
        }
        task = SndDecodeLoad(file, data, size, flags, filter);
    }
    SndDevSound* made = nullptr;
    u32 n = 0;
    // On false the task stays set, so the next step skips the file part and polls again.
    if (!SndDecodePoll(&task, &made, &n, &format))
        return false;
    task = nullptr;
    sound = made;
    exists = made != nullptr;
    decodeResult = made ? n : 0;
    bytes += decodeResult;
    S().total += decodeResult;
    // The decoded sound no longer needs the source bytes. The file stays open, so a refused
    // duplicate can be reloaded from it.
    ReleaseData();
    return true;
}

// First finishes loading, then starts the voices that wait for it. Called right after a voice is
// made and once per SndCacheStepWaiting while the entry is pending.
void CSndCacheImp::Step() {
    if (!sound && !code && !(flags & SND_FLAG_STREAMED) && exists) {
        if (!Load()) {
            KeepPending();
            return;
        }
    }
    bool waiting = false;
    // A copy is walked because starting or deleting voices changes the list itself.
    TArray<CSoundImp*> order;
    for (CSoundImp* v : voices)
        order.Push(v);
    for (CSoundImp* v : order) {
        // A start may delete another voice (a lower one loses its slot).
        if (!HasVoice(v))
            continue;
        // These voices have started already or are parked, so they need nothing from this step.
        if (v->GetDeviceSound() || v->GetScriptContext() || v->IsParked())
            continue;
        if (flags & SND_FLAG_STREAMED) {
            if (!v->StepStream()) {
                waiting = true;
                continue;
            }
        } else if (code) {
            v->StartScript(code);
            continue;
        }
        // A voice that cannot start is deleted here rather than kept for another try.
        if (!v->Start())
            delete v;
    }
    // A refused duplicate dropped the cached sound: the next step reloads.
    bool reload = !sound && !code && !(flags & SND_FLAG_STREAMED) && exists;
    // A start may have queued the entry through TakeDeviceSound, so the link is cleared and the
    // choice made anew from the state after the voices ran.
    ListLinkUnlink(&pendingLink);
    if (waiting || reload)
        S().pending.InsertTail(this);
    if (filter)
        SndFilterChainReset(filter);
}

// With equal names, flags 0x100 and 0x101 share an entry, while 0x100 and 0x200 get one each,
// since only the kind bits are compared.
CSndCacheImp* Find(const char16_t* name, u32 flags) {
    CacheState& s = S();
    if (!s.ready)
        return nullptr;
    return s.hash.Find(StrHashIW(name), [&](const CSndCacheImp* e) {
        return StrCmpIW(e->name, name) == 0 && (e->flags & kKindMask) == (flags & kKindMask);
    });
}

// Flags and name are set before the hash insert because Find compares both. A file that cannot be
// opened still leaves an entry with exists cleared, so while it lives further requests neither
// open nor log again.
CSndCacheImp* Make(const char16_t* name, u32 flags) {
    auto* e = new CSndCacheImp;
    ReadyLists(e);
    e->flags = flags;
    StrCopyW(e->name, name, kNameChars);
    S().hash.Add(e, StrHashIW(e->name));
    e->file = FileOpen(e->name, FILE_READ, nullptr);
    if (!e->file) {
        char16_t shown[16];
        const char16_t* what = e->name;
        if (u32 id = FileNameToId(e->name)) {
            StrPrintfW(shown, 16, u"%#08x", id);
            what = shown;
        }
        LogPrintfA(2, "Sound '%S' not found", what);
        e->exists = false;
    }
    S().pending.InsertTail(e);
    return e;
}

void DeleteEntry(CSndCacheImp* e) {
    delete e;
}

}  // namespace

void SndCacheSetScriptCodeOps(const SndScriptCodeOps* ops) {
    s_scriptOps = ops ? ops : &g_sndScriptCodeOps;
}

void SndCacheSetBudget(u32 physicalMb) {
    // 256 MB gives a 16 MB budget, 384 MB gives 32 MB and 512 MB gives 64 MB.
    S().budget = physicalMb < 272 ? 16u << 20 : (physicalMb < 400 ? 32u << 20 : 64u << 20);
}

void SndCacheSetBudgetBytes(u32 bytes) {
    S().budget = bytes;
}

u32 SndCacheBudget() {
    return S().budget;
}

// With SND_FLAG_SAME_ONCE and a voice already on the entry, it returns without making a voice or
// touching the handle. Otherwise the entry is stepped at once, so a cached sound need not wait for
// the next frame.
void SndCacheMakeVoice(CSoundHandle* handle, const char16_t* name, const SndPlayRequest* request) {
    ASSERT(name != nullptr && request != nullptr);
    CSndCacheImp* e = Find(name, request->flags);
    if (!e)
        e = Make(name, request->flags);
    else if ((request->flags & SND_FLAG_SAME_ONCE) && !e->voices.IsEmpty())
        return;
    SndVoiceCreate(handle, e, request);
    e->Step();
}

void SndCacheStepWaiting() {
    CacheState& s = S();
    // Step moves entries back to the tail of pending, so walking the live list could meet the same
    // entry again and not end.
    TArray<CSndCacheImp*> order;
    for (CSndCacheImp* e : s.pending)
        order.Push(e);
    for (CSndCacheImp* e : order)
        e->Step();
}

// Deletes the longest idle entries until total is below the budget. With 18 MB held against 16 MB,
// dropping an idle 3 MB entry leaves 15 MB and stops. Entries with voices are not touched, so
// total may stay above the budget.
void SndCacheTrim() {
    CacheState& s = S();
    while (s.total >= s.budget && !s.idle.IsEmpty())
        DeleteEntry(s.idle.Head());
}

// The voices must be gone first, as the entry destructor asserts. The pool is freed last because
// the entries live in it.
void SndCacheDeleteAll() {
    CacheState& s = S();
    if (s.ready) {
        while (CSndCacheImp* e = s.hash.Head())
            DeleteEntry(e);
        ASSERT_MSG(s.pending.IsEmpty(), "sound cache: entries still pending");
        ASSERT_MSG(s.idle.IsEmpty(), "sound cache: entries still idle");
    }
    PoolFreeAll(&s.pool);
}

// Script code does not depend on the device, so those entries stay, and their bytes must be what
// remains in total. Voices on the other entries must be gone before this call.
void SndCacheDeviceChange() {
    CacheState& s = S();
    if (!s.ready)
        return;
    u32 kept = 0;
    for (CSndCacheImp* e : s.hash) {
        if (e->code)
            kept += e->bytes;
        else
            DeleteEntry(e);
    }
    ASSERT_MSG(s.total == kept, "sound cache still holds data");
}

u32 SndCacheBytes() {
    return S().total;
}

// On false, info is left as it was.
bool SndCacheQuery(const char16_t* name, u32 flags, SndCacheInfo* info) {
    CSndCacheImp* e = Find(name, flags);
    if (!e)
        return false;
    info->exists = e->exists;
    info->hasSound = e->sound != nullptr;
    info->hasScript = e->code != nullptr;
    info->pending = e->pendingLink.IsLinked();
    info->idle = e->idleLink.IsLinked();
    info->flags = e->flags;
    info->bytes = e->bytes;
    info->voices = 0;
    for (CSoundImp* v : e->voices) {
        (void)v;
        ++info->voices;
    }
    info->format = e->format;
    return true;
}

u32 SndCacheEntryCount() {
    CacheState& s = S();
    u32 n = 0;
    if (s.ready) {
        for (CSndCacheImp* e : s.hash) {
            (void)e;
            ++n;
        }
    }
    return n;
}
