// The request side of the file client: batches of base ids per requesting
// thread, one shared entry per file, the pump that keeps at most 32 files in
// flight on the active server, and completion through the requester's event
// barrier.
#include <list>
#include <unordered_map>
#include <vector>

#include "Archive/FcInternal.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

namespace {

// This slot holds the last request id given to the calling thread, see NextRequestId.
constexpr u32 kPropSlot = 8;
constexpr u32 kPropSlotEvent = 3;  // the event system's slot
constexpr u32 kSendBatch = 16;  // pairs per request frame, and free places to start one

enum : u32 {
    ENTRY_DONE = 0x80000000,
    ENTRY_REFETCH = 0x40000000,
};
enum : u32 {
    BATCH_NO_DEPENDENCIES = 1,
    BATCH_EVERY_FILE = 4,
};
enum : u32 {
    STATE_ACTIVE = 1,
    STATE_INFO = 2,
    STATE_REQUESTED = 4,
    STATE_DEP_LOADING = 8,
    STATE_DEP_USABLE = 16,
    STATE_DEP_INSTALLED = 64,
    STATE_DEP_REFUSED = 128,  // given up on the list: its batches cannot expand
};
// Copies of the dependency list refused before giving up on it; each one
// drops the server that sent it.
constexpr u32 kListRefusals = 3;

// Shared by the batches that want the file. refs counts one for each place in a batch's entries
// plus one while in flight, and Unref deletes the entry at zero.
struct Entry {
    u32 fileId = 0;  // 0: a cancel marker
    u32 baseId = 0;
    // The version offered with the request, kept because FcStoreReceive needs the same one when
    // the file arrives.
    u32 oldVersion = 0;
    u32 flags = 0;
    u32 refs = 0;
    bool inFlight = false;
};

// One request. Until expanded it holds just base ids; afterwards entries holds the files still
// missing from the archive, and the batch is complete when that runs empty.
struct Batch {
    u32 priority = 0;
    u32 requestId = 0;
    // Index of the next entry Pump looks at. Those before it were requested or found in storage;
    // setting it to 0 makes Pump look at them all again.
    u32 sendPos = 0;
    EvtContext* evt = nullptr;
    PropContext* owner = nullptr;
    u32 flags = 0;
    bool expanded = false;
    std::vector<u32> baseIds;
    std::vector<Entry*> entries;
};

CritSect s_lock;
// Highest priority first and oldest first within a priority, except that SinglePair puts its batch
// at the very front.
std::list<Batch*> s_batches;
std::unordered_map<u32, Entry*> s_entries;
// In the order sent, cancel markers included. OnServerCancel depends on this order, while
// s_inFlightCount leaves the markers out.
std::list<Entry*> s_inFlight;
u32 s_inFlightCount = 0;
FcServerInfo s_info{};
u32 s_state = 0;
ExeFileArchive* s_archive = nullptr;
PropContext* s_prop = nullptr;
ExeTimer* s_depTimer = nullptr;
u32 s_requested = 0, s_done = 0, s_doneNoDownload = 0, s_released = 0;
u32 s_listRefusals = 0;

void DefaultBarrier(EvtContext* context, PropContext*, u32 id) {
    if (context)
        EvtBarrierPass(context, id);
}
void (*s_barrier)(EvtContext*, PropContext*, u32) = DefaultBarrier;

// The new entry has no reference yet; the caller must add one. A marker stays out of the map and
// the counters.
Entry* CreateEntry(u32 fileId, u32 baseId) {
    auto* e = new Entry;
    e->fileId = fileId;
    e->baseId = baseId;
    if (fileId) {
        s_entries[fileId] = e;
        ++s_requested;
    }
    return e;
}

void Unref(Entry* e) {
    ASSERT_MSG(e->refs > 0, "FcApi");
    if (--e->refs)
        return;
    ASSERT_MSG(!e->inFlight, "FcApi");
    if (e->fileId) {
        ++s_released;
        // An entry dropped before its file came still counts as done, so that requested, done and
        // released agree once all is idle, as FcGetStatus asserts.
        if (!(e->flags & ENTRY_DONE)) {
            ++s_done;
            ++s_doneNoDownload;
        }
        s_entries.erase(e->fileId);
    }
    delete e;
}

void PutInFlight(Entry* e) {
    s_inFlight.push_back(e);
    e->inFlight = true;
    ++e->refs;
    if (e->fileId && ++s_inFlightCount == 1)
        FcSrvSetBusy(1);
}

// The flag is cleared before Unref because Unref asserts on it, and Unref comes last because it
// may delete the entry.
void TakeOutOfFlight(std::list<Entry*>::iterator it) {
    Entry* e = *it;
    s_inFlight.erase(it);
    e->inFlight = false;
    if (e->fileId && --s_inFlightCount == 0)
        FcSrvSetBusy(0);
    Unref(e);
}

void TakeOutOfFlight(Entry* e) {
    for (auto it = s_inFlight.begin(); it != s_inFlight.end(); ++it)
        if (*it == e) {
            TakeOutOfFlight(it);
            return;
        }
}

// Does not pass the barrier, so cancelling stays silent; Prune signals completion itself. Entries
// in flight survive through their own reference.
void FreeBatch(Batch* b) {
    for (Entry* e : b->entries)
        Unref(e);
    s_batches.remove(b);
    delete b;
}

PropContext* Owner() {
    return PropGetContext();
}

// Counts up per thread and skips 0, which FcRequestStatus takes as a question about all batches:
// after 0xFFFFFFFF comes 1. The caller holds s_lock, since the batch list is searched for a clash.
u32 NextRequestId() {
    u32 id = u32(reinterpret_cast<uintptr_t>(PropGetSlot(kPropSlot))) + 1;
    if (!id)
        id = 1;
    PropSetSlot(kPropSlot, reinterpret_cast<void*>(uintptr_t(id)));
    for (Batch* b : s_batches)
        if (b->owner == Owner() && b->requestId == id)
            AssertFatal("request id in use", "FcApi", __LINE__);
    return id;
}

// The batch is not in s_batches yet; the caller picks its place.
Batch* NewBatch(u32 priority, u32 flags) {
    auto* b = new Batch;
    b->priority = priority;
    b->flags = flags;
    b->owner = Owner();
    b->evt = FcCurrentContext();
    b->requestId = NextRequestId();
    return b;
}

void AddPairs(Batch* b, const FcPair* pairs, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const FcPair& p = pairs[i];
        // File id 0 would make a cancel marker, so such a pair is left out.
        if (!p.fileId)
            continue;
        u32 old = 0, waiting = 0;
        if (FcStoreHas(b->priority, p.fileId, p.baseId, &old, &waiting))
            continue;
        Entry* e;
        auto it = s_entries.find(p.fileId);
        if (it != s_entries.end()) {
            e = it->second;
        } else {
            e = CreateEntry(p.fileId, p.baseId);
            // Storage already has this file waiting, so Pump will not ask for it. It is counted as
            // done without download now, yet stays in the batch until the archive holds it.
            if (waiting) {
                e->flags |= ENTRY_DONE;
                ++s_done;
                ++s_doneNoDownload;
            }
        }
        ++e->refs;
        b->entries.push_back(e);
    }
}

// Single-pair batches go ahead of everything.
u32 SinglePair(u32 fileId, u32 baseId) {
    // The front place matters for the dependency list itself: Pump stops at the first batch it
    // cannot expand, so a request for the list behind such a batch would never be sent. Callers
    // pump afterwards.
    Batch* b = NewBatch(FC_PRIORITY_HIGH, 0);
    b->expanded = true;
    const FcPair pair{fileId, baseId};
    AddPairs(b, &pair, 1);
    s_batches.push_front(b);
    return b->requestId;
}

// False while the dependency table is not usable.
bool Expand(Batch* b) {
    if (b->expanded)
        return true;
    if (!(s_state & STATE_DEP_USABLE))
        return false;
    TArray<FcPair> pairs;
    if (b->flags & BATCH_EVERY_FILE) {
        FcDepAllPairs(&pairs);
    } else {
        for (u32 base : b->baseIds) {
            if (!base)
                AssertFatal("base id 0", "FcApi", __LINE__);
            // Only the base id is known here; FcDepExpand fills in the file id.
            pairs.Push({0, base});
        }
    }
    FcDepExpand(&pairs, b->flags & BATCH_NO_DEPENDENCIES);
    AddPairs(b, pairs.Ptr(), pairs.Count());
    b->baseIds.clear();
    b->baseIds.shrink_to_fit();
    b->expanded = true;
    return true;
}

// Drops entries the archive now holds; completes empty batches.
void Prune(bool all) {
    for (auto it = s_batches.begin(); it != s_batches.end();) {
        // The iterator moves on first because FreeBatch removes this batch from the list.
        Batch* b = *it++;
        if (!b->expanded)
            continue;
        // After a normal pump just the part already looked at is checked; all also covers entries
        // not yet reached.
        u32 limit = all ? u32(b->entries.size()) : b->sendPos;
        for (u32 i = 0; i < limit;) {
            Entry* e = b->entries[i];
            u32 old = 0, waiting = 0;
            // A file that is merely waiting in storage keeps its entry, so a requester is not told
            // before the archive has it.
            if (FcStoreHas(b->priority, e->fileId, e->baseId, &old, &waiting) && !waiting) {
                b->entries.erase(b->entries.begin() + i);
                --limit;
                // Keeps sendPos on the same entry: with sendPos 3, removing index 1 makes it 2.
                if (i < b->sendPos)
                    --b->sendPos;
                Unref(e);
                continue;
            }
            ++i;
        }
        // Also reached by a batch that was empty from the start, because nothing was asked for or
        // all of it was present. The values are copied out since FreeBatch deletes the batch
        // before the barrier passes.
        if (b->entries.empty()) {
            const u32 id = b->requestId;
            EvtContext* evt = b->evt;
            PropContext* owner = b->owner;
            FreeBatch(b);
            s_barrier(evt, owner, id);
        }
    }
}

// Sends what fits, in batch order, then prunes. Without an active server it just prunes. The
// caller holds s_lock.
void Pump() {
    if (s_state & STATE_ACTIVE) {
        std::vector<FcRequestPair> pairs;
        bool collected = false;
        for (Batch* b : s_batches) {
            // Batches behind one that still waits for the list wait too, which keeps the priority
            // order.
            if (!Expand(b))
                break;
            while (b->sendPos < b->entries.size()) {
                Entry* e = b->entries[b->sendPos];
                u32 old = 0, waiting = 0;
                // Passed over when another batch already has it in flight, or when storage has it
                // or has it waiting.
                if (e->inFlight || FcStoreHas(b->priority, e->fileId, e->baseId, &old, &waiting) ||
                    waiting) {
                    ++b->sendPos;
                    continue;
                }
                // A round starts only with 16 free places, so requests go out in groups rather
                // than one by one. At 17 in flight nothing starts; at 16 it does, and may then
                // fill up to 32.
                if (s_inFlightCount >= FC_MAX_IN_FLIGHT ||
                    (!collected && FC_MAX_IN_FLIGHT - s_inFlightCount < kSendBatch))
                    break;
                // After a refetch no old version is offered, even if storage knows one.
                e->oldVersion = (e->flags & ENTRY_REFETCH) ? 0 : old;
                PutInFlight(e);
                pairs.push_back({e->fileId, e->oldVersion});
                collected = true;
                if (pairs.size() == kSendBatch) {
                    FcSrvSendRequests(kSendBatch, pairs.data());
                    pairs.clear();
                }
                ++b->sendPos;
            }
        }
        // The rest that did not fill a frame: 20 pairs go out as 16 and 4.
        if (!pairs.empty())
            FcSrvSendRequests(u32(pairs.size()), pairs.data());
    }
    Prune(false);
}

void InstallLocked(u32 fileId, u32 baseId, u32 size, const void* data) {
    // The first good list stays until FcShutdown; later ones are ignored.
    if (baseId != FcBaseDependencies || (s_state & STATE_DEP_INSTALLED)) {
        LogPrintfA(2, "FcApi: list %#x:%#x ignored", fileId, baseId);
        return;
    }
    const u32 error = FcDepInstall(size, data);
    if (error) {
        // Deleted so that it is fetched again, from another server.
        ExeFileDelete(s_archive, fileId);
        if (baseId != fileId)
            ExeFileDelete(s_archive, baseId);
        ExeFileSetAutoCommit(s_archive, true);
        LogPrintfA(1, "File %#x:%#x corrupt (%u)", fileId, baseId, error);
        // Every server may hand out the same bad list: asking without end
        // would leave whoever waits for it waiting without end.
        if (++s_listRefusals >= kListRefusals) {
            LogPrintfA(1, "FcApi: dependency list %#x refused %u times; files that need it cannot come",
                       fileId, s_listRefusals);
            // STATE_DEP_LOADING stays set on this path, which keeps MaybeLoadDependencies from
            // starting another try.
            s_state |= STATE_DEP_REFUSED;
            return;
        }
        // Lets MaybeLoadDependencies load again when the next server reports ready.
        s_state &= ~STATE_DEP_LOADING;
        FcSrvDropActive();
        return;
    }
    FcStorePurge();
    s_state |= STATE_DEP_USABLE | STATE_DEP_INSTALLED;
}

// Copies the list out and releases the stream before installing, because InstallLocked deletes the
// file if it refuses the list.
void LoadDependencies(u32 fileId) {
    std::vector<u8> bytes;
    bool present = false;
    if (ExeFileHasStream(s_archive, fileId, 0)) {
        u32 token = 0;
        if (ExeFileStreamOpen(s_archive, fileId, 0, EXE_FILE_OPEN_READ, &token)) {
            u32 size = 0;
            const void* p = ExeFileStreamLock(s_archive, fileId, 0, &size);
            // A corrupt stream locks with size 0 and is therefore requested like a missing one.
            if (p && size) {
                bytes.assign(static_cast<const u8*>(p), static_cast<const u8*>(p) + size);
                present = true;
            }
            if (p)
                ExeFileUnlock(p);
            ExeFileStreamRelease(s_archive, fileId, 0, &token);
        }
    }
    if (present)
        InstallLocked(fileId, FcBaseDependencies, u32(bytes.size()), bytes.data());
    else
        SinglePair(fileId, FcBaseDependencies);
}

// Checks the state again under the lock, as it may have changed since the timer was set. Returning
// kExeTimerNever leaves it asleep until MaybeLoadDependencies sets it.
u32 DepTimer(u32) {
    CritSectLock lock(&s_lock);
    if (s_archive && (s_state & STATE_DEP_LOADING) && !(s_state & STATE_DEP_INSTALLED))
        LoadDependencies(s_info.dependencyId);
    Pump();
    return kExeTimerNever;
}

// Needs the list's id from a server and a first request for files. Either may come first, so both
// OnServerReady and FcRequestFiles call this, and the loading flag lets one load through.
void MaybeLoadDependencies() {
    if ((s_state & (STATE_INFO | STATE_REQUESTED)) == (STATE_INFO | STATE_REQUESTED) &&
        !(s_state & STATE_DEP_LOADING) && !(s_state & STATE_DEP_INSTALLED)) {
        s_state |= STATE_DEP_LOADING;
        if (s_depTimer)
            ExeTimerSet(s_depTimer, 0, 0);
    }
}

// A program id of 0 reports that the active server is gone.
void OnServerReady(u32 program, u32 dependencies, u32 third) {
    CritSectLock lock(&s_lock);
    if (program) {
        // The ids of the first server hold for the whole session; a later server does not replace
        // them.
        if (!(s_state & STATE_INFO))
            s_info = {program, dependencies, third};
        s_state |= STATE_ACTIVE | STATE_INFO;
        MaybeLoadDependencies();
        Pump();
        return;
    }
    // Everything in flight is taken back and each batch starts over, so the next server is asked
    // for whatever storage still lacks.
    s_state &= ~STATE_ACTIVE;
    for (Batch* b : s_batches)
        b->sendPos = 0;
    while (!s_inFlight.empty())
        TakeOutOfFlight(s_inFlight.begin());
}

// Returns 1 when the file is accepted and 0 when it is refused. The early exits free data; once
// FcStoreReceive has been called, it is no longer freed here.
u32 OnFileReceived(u32 fileId, u32 checksum, u32 uncompressed, u32 size, void* data) {
    if (!data || !uncompressed || !size || size > uncompressed) {
        MemFree(data);
        return 0;
    }
    CritSectLock lock(&s_lock);
    auto it = s_entries.find(fileId);
    // Only a file in flight is expected: anything else is the server's fault.
    if (it == s_entries.end() || !it->second->inFlight) {
        FcTrace("[FcApi] unexpected file %#x", fileId);
        MemFree(data);
        return 0;
    }
    Entry* e = it->second;
    if (!FcStoreReceive(fileId, e->oldVersion, checksum, uncompressed, size, data))
        return 0;
    // A refetched file arrives twice but is counted once.
    if (!(e->flags & ENTRY_DONE)) {
        e->flags |= ENTRY_DONE;
        ++s_done;
    }
    // Must come before Pump, which needs the free place: going from 17 to 16 in flight starts a
    // new round. The entry may be gone after this line.
    TakeOutOfFlight(e);
    Pump();
    return 1;
}

// Drops what the cancel covered, up to and including the first marker. With A, B, C, marker, D in
// flight, an answer naming B removes C and the marker; an id not found ahead of the marker removes
// A, B, C and the marker. D was sent after the cancel and stays.
void OnServerCancel(u32 fileId) {
    CritSectLock lock(&s_lock);
    auto it = s_inFlight.begin();
    while (it != s_inFlight.end() && (*it)->fileId && (*it)->fileId != fileId)
        ++it;
    auto from = s_inFlight.begin();
    if (it != s_inFlight.end() && (*it)->fileId == fileId)
        from = std::next(it);
    while (from != s_inFlight.end()) {
        const bool marker = !(*from)->fileId;
        auto next = std::next(from);
        TakeOutOfFlight(from);
        from = next;
        if (marker)
            break;
    }
    // Dropped files that a batch still wants are requested again by the next pump.
    for (Batch* b : s_batches)
        b->sendPos = 0;
}

// Runs when a requesting thread's context is destroyed. Its batches go without a signal, as nobody
// is left to receive it.
void DestroySlot(void*) {
    CritSectLock lock(&s_lock);
    PropContext* dying = PropGetContext();
    for (auto it = s_batches.begin(); it != s_batches.end();) {
        Batch* b = *it++;
        if (b->owner == dying)
            FreeBatch(b);
    }
}

const FcSrvClient kClient = {OnServerReady, OnFileReceived, OnServerCancel};

}  // namespace

// Null for a thread without an event context; DefaultBarrier then passes nothing.
EvtContext* FcCurrentContext() {
    return static_cast<EvtContext*>(PropGetSlot(kPropSlotEvent));
}

void FcInitialize(ExeFileArchive* archive, u32 fqdn) {
    ASSERT(archive);
    PropRegisterDestroy(kPropSlot, DestroySlot);
    {
        CritSectLock lock(&s_lock);
        s_archive = archive;
        s_prop = PropContextCreate(PROP_FLAG_NO_SLOTS);
        ExeTimerStart(&s_depTimer, DepTimer, kExeTimerNever, 0, s_prop);
    }
    FcStoreStart(archive, FcCurrentContext());
    // Started last, because its callbacks use the archive, the timer and the storage set up above.
    FcSrvStart(fqdn, &kClient);
}

void FcShutdown() {
    FcSrvShutdown();
    if (s_depTimer) {
        // Waits for a running DepTimer, which takes s_lock, so the lock must not be held here.
        ExeTimerStop(s_depTimer, EXE_TIMER_WAIT);
        s_depTimer = nullptr;
    }
    FcStoreStop();
    CritSectLock lock(&s_lock);
    while (!s_inFlight.empty())
        TakeOutOfFlight(s_inFlight.begin());
    while (!s_batches.empty())
        FreeBatch(s_batches.front());
    if (s_prop) {
        PropContextDestroy(s_prop);
        s_prop = nullptr;
    }
    s_info = {};
    s_state = 0;
    s_listRefusals = 0;
    s_archive = nullptr;
    FcDepClear();
}

// The barrier can pass before this returns the id, since Pump completes a batch with nothing
// missing at once.
u32 FcRequestFiles(const u32* baseIds, u32 count, u32 flags) {
    if (!baseIds)
        AssertFatal("baseIds", "FcApi", __LINE__);
    CritSectLock lock(&s_lock);
    s_state |= STATE_REQUESTED;
    MaybeLoadDependencies();
    u32 priority = flags & FC_PRIORITY_MASK;
    // The mask lets 3 through, which is lowered to 2.
    if (priority > FC_PRIORITY_HIGH)
        priority = FC_PRIORITY_HIGH;
    u32 batchFlags = 0;
    if (flags & FC_REQUEST_NO_DEPENDENCIES)
        batchFlags |= BATCH_NO_DEPENDENCIES;
    if (flags & FC_REQUEST_EVERY_FILE)
        batchFlags |= BATCH_EVERY_FILE;
    Batch* b = NewBatch(priority, batchFlags);
    b->baseIds.assign(baseIds, baseIds + count);
    // Nothing to expand, so it completes without waiting for the dependency list.
    if (b->baseIds.empty() && !(batchFlags & BATCH_EVERY_FILE))
        b->expanded = true;
    auto at = s_batches.begin();
    // Goes behind its equals: a new 1 among 2, 2, 1, 0 lands just before the 0.
    while (at != s_batches.end() && (*at)->priority >= priority)
        ++at;
    s_batches.insert(at, b);
    const u32 id = b->requestId;
    Pump();
    return id;
}

// Needs the server info, so a server must have reported ready at least once.
u32 FcRequestProgram() {
    CritSectLock lock(&s_lock);
    if (!(s_state & STATE_INFO))
        AssertFatal("server info", "FcApi", __LINE__);
    const u32 id = SinglePair(s_info.programId, FcBaseProgram);
    Pump();
    return id;
}

void FcCancelRequest(u32 requestId) {
    CritSectLock lock(&s_lock);
    for (Batch* b : s_batches)
        if (b->owner == Owner() && b->requestId == requestId) {
            FreeBatch(b);
            // The loop must end here, as FreeBatch removed the element it stands on.
            break;
        }
    // Without an active server nothing is in flight to cancel, and a marker
    // no server saw would later swallow real entries.
    if (s_batches.empty() && (s_state & STATE_ACTIVE)) {
        // The marker separates files sent before the cancel from later ones until OnServerCancel
        // removes it.
        PutInFlight(CreateEntry(0, 0));
        FcSrvSendCancel();
    }
    FcStoreLowerPriorities();
    Prune(true);
}

// The first failure marks the entry so that Pump offers no old version. The mark lives as long as
// the entry, and a second failure that finds it drops the server.
void FcRefetch(u32 fileId, u32 baseId) {
    CritSectLock lock(&s_lock);
    auto it = s_entries.find(fileId);
    if (it != s_entries.end()) {
        if (it->second->flags & ENTRY_REFETCH)
            FcSrvDropActive();
        else
            it->second->flags |= ENTRY_REFETCH;
    }
    SinglePair(fileId, baseId);
    Pump();
}

u32 FcRequestStatus(u32 requestId) {
    CritSectLock lock(&s_lock);
    if (!requestId)
        return s_batches.empty() ? FC_STATUS_DONE : FcSrvStatus();
    for (Batch* b : s_batches)
        if (b->owner == Owner() && b->requestId == requestId)
            return !b->expanded && (s_state & STATE_DEP_REFUSED) ? FC_STATUS_NO_SERVER : FcSrvStatus();
    return FC_STATUS_DONE;
}

u32 FcGetStatus(FcStatusRecord* out) {
    if (!out)
        AssertFatal("out", "FcApi", __LINE__);
    FcTransferRecord t{};
    FcSrvGetTransfer(&t);
    CritSectLock lock(&s_lock);
    out->received = t.received;
    out->size = t.size;
    out->filesDone = s_done;
    out->filesDoneWithoutDownload = s_doneNoDownload;
    out->entriesReleased = s_released;
    out->filesRequested = s_requested;
    out->totalBytes = t.total;
    bool waiting = !(s_state & STATE_INFO);
    for (Batch* b : s_batches)
        waiting = waiting || !b->expanded;
    out->waiting = waiting;
    // A file in flight can outlive its batch, so the entries must be gone too. Three files, one of
    // them already waiting in storage, end as 3 requested, 3 done, 1 without download and 3
    // released.
    if ((s_state & STATE_INFO) && s_batches.empty() && s_entries.empty()) {
        ASSERT_MSG(s_requested == s_done && s_requested == s_released, "FcApi");
        return FC_STATUS_DONE;
    }
    if (waiting && (s_state & STATE_DEP_REFUSED))
        return FC_STATUS_NO_SERVER;
    return FcSrvStatus();
}

// Writes 0 until a server has reported ready; the status tells whether the id is valid.
u32 FcGetProgramId(u32* out) {
    CritSectLock lock(&s_lock);
    *out = s_info.programId;
    return (s_state & STATE_INFO) ? FC_STATUS_DONE : FcSrvStatus();
}

// For example 0xC0000002 gives threshold 2, defer on and slow 1.
void FcSetMode(u32 mode) {
    FcStoreSetMode(mode & FC_MODE_THRESHOLD_MASK, (mode & FC_MODE_DEFER) != 0);
    FcSrvSetMode(mode >> 31);
}

u32 FcStoreNow() {
    const u32 progress = FcStoreNowLocal();
    CritSectLock lock(&s_lock);
    Pump();
    // Storing may have completed files beyond sendPos, so whole batches are checked.
    if (progress)
        Prune(true);
    return progress;
}

// Pumps afterwards because batches waiting for the list can now expand.
void FcApiInstallList(u32 fileId, u32 baseId, u32 size, const void* data) {
    CritSectLock lock(&s_lock);
    InstallLocked(fileId, baseId, size, data);
    Pump();
}

void FcApiPumpFromStorage(bool prune) {
    CritSectLock lock(&s_lock);
    Pump();
    if (prune)
        Prune(true);
}

// Null puts DefaultBarrier back.
void FcTestSetBarrier(void (*barrier)(EvtContext*, PropContext*, u32)) {
    s_barrier = barrier ? barrier : DefaultBarrier;
}
