// The download queue: collects, tracks and issues requests for the
// interface and the game modules and runs the done callbacks. Interactive
// thread only; the file client behind it is thread-safe.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Archive/Dn.h"
#include "Archive/DnProgress.h"
#include "Archive/Fc.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Prop.h"

namespace {

// One issued request, with the ids and flags needed to issue it again after a suspension.
// requestId is ~0u when the request was refused while suspended.
struct Tracked {
    std::vector<u32> ids;
    u32 flags;
    u32 requestId;
};

const u32* NoManifest(u32, u32* count) {
    *count = 0;
    return nullptr;
}
DnManifestFn s_manifest = NoManifest;

bool s_enabled = false;
bool s_suspended = false;
u32 s_collect = 0;
// All collected ids share s_collectedFlags; a request with other flags flushes the batch first.
std::vector<u32> s_collected;
u32 s_collectedFlags = 0;
// Set by each issued request and cleared by the poll that finds everything through. While it is
// false, DnWhenDone calls back at once.
bool s_outstanding = false;
std::vector<Tracked> s_lists[2];  // A, B
// List 0 runs once the files are through; list 1 also waits for the file client to report done.
std::vector<DnDoneFn> s_callbacks[2];

void Fatal(const char* what, int line) {
    AssertFatal(what, "DnApi", line);
}

// A refused request is stored too, with the id ~0u, so that it goes out when the suspension ends.
// List B wins if both tracking flags are set.
void Issue(const std::vector<u32>& ids, u32 flags) {
    const u32 id = DnRequestNow(u32(ids.size()), ids.data(), flags);
    if (flags & DN_TRACK_B)
        s_lists[1].push_back({ids, flags, id});
    else if (flags & DN_TRACK_A)
        s_lists[0].push_back({ids, flags, id});
    if (flags & DN_CLEAR_UNKNOWN)
        DnTrackClearFilesUnknown();
}

void CancelRunning(const Tracked& t) {
    if (t.requestId != ~0u && FcRequestStatus(t.requestId) != FC_STATUS_DONE)
        FcCancelRequest(t.requestId);
}

void CancelList(std::vector<Tracked>* list) {
    for (const Tracked& t : *list)
        CancelRunning(t);
    list->clear();
}

void RunCallbacks(u32 list) {
    while (!s_callbacks[list].empty()) {
        DnDoneFn fn = s_callbacks[list].back();
        // Taken off before the call and the list read afresh each time, so a callback may add or
        // cancel callbacks.
        s_callbacks[list].pop_back();
        fn();
    }
}

void RequestManifest(u32 list, u32 flags) {
    u32 count = 0;
    const u32* ids = s_manifest(list, &count);
    if (ids && count)
        DnRequestFiles(count, ids, flags);
}

// The file client's status record is the tracker's.
static_assert(sizeof(FcStatusRecord) == sizeof(DnTrackStatus));

u32 ReadStatus(DnTrackStatus* record) {
    FcStatusRecord r{};
    const u32 status = FcGetStatus(&r);
    std::memcpy(record, &r, sizeof(r));
    return status;
}

u32 Poll(DnTrackStatus* record) {
    // Collected ids go out first, so the status read below takes them into account.
    DnFlushRequests();
    FcStoreNow();
    return ReadStatus(record);
}

// A batch not yet expanded has not counted its files, and a file counts as
// done once received, before storage has written it: until both are through,
// the callers (a map's manifest phase, then its load) would find the files
// missing from the archive.
bool Through(const DnTrackStatus& r) {
    return r.filesDone == r.requested && r.released == r.requested && !r.pending;
}

void AfterPoll(u32 status, const DnTrackStatus& r) {
    if (!Through(r))
        return;
    // Cleared before the callbacks, so that a request made by one of them marks the queue
    // outstanding again.
    s_outstanding = false;
    RunCallbacks(0);
    if (status != FC_STATUS_DONE)
        return;
    // While suspended, the lists hold the cancelled requests that must be issued again, so they
    // stay.
    if (!s_suspended) {
        s_lists[0].clear();
        s_lists[1].clear();
    }
    RunCallbacks(1);
}

// The issued requests are not through yet; a read only: the poll is what
// clears downloads-outstanding and runs the done callbacks.
bool Downloading(DnTrackStatus* record) {
    if (!s_outstanding)
        return false;
    ReadStatus(record);
    return !Through(*record);
}

}  // namespace

u32 DnRequestNow(u32 count, const u32* baseIds, u32 flags) {
    if (!count || !s_enabled)
        Fatal("count && enabled", __LINE__);
    const bool tracked = flags & (DN_TRACK_A | DN_TRACK_B);
    // Low requests must be tracked, which is how DnDropBackground finds them.
    if ((flags & DN_LOW) && !tracked)
        Fatal("low priority untracked", __LINE__);
    // Fatal rather than refused: callers ask DnDefersRequests first.
    if ((flags & DN_LOW) && (DnTrackFlags() & 2))
        Fatal("low priority refused", __LINE__);
    // Returns before s_outstanding is set, as nothing reaches the file client.
    if (tracked && s_suspended)
        return ~0u;
    // Low wins over high when both flags are given.
    u32 fc = (flags & DN_LOW) ? FC_PRIORITY_LOW : (flags & DN_HIGH) ? FC_PRIORITY_HIGH : FC_PRIORITY_NORMAL;
    if (flags & DN_NO_DEPENDENCIES)
        fc |= FC_REQUEST_NO_DEPENDENCIES;
    if (flags & DN_EVERY_FILE)
        fc |= FC_REQUEST_EVERY_FILE;
    s_outstanding = true;
    return FcRequestFiles(baseIds, count, fc);
}

void DnRequestFiles(u32 count, const u32* baseIds, u32 flags) {
    if (!count || !s_enabled)
        return;
    // Sends the earlier batch first. Ids collected with DN_HIGH go out as their own request when
    // one with DN_TRACK_B follows.
    if (!s_collected.empty() && (s_collect == 0 || flags != s_collectedFlags))
        DnFlushRequests();
    if (s_collect) {
        s_collected.insert(s_collected.end(), baseIds, baseIds + count);
        s_collectedFlags = flags;
        return;
    }
    Issue(std::vector<u32>(baseIds, baseIds + count), flags);
}

void DnTextFileLoader(u32 fileId) {
    DnRequestFiles(1, &fileId, DN_HIGH);
}

void DnFlushRequests() {
    if (s_collected.empty())
        return;
    std::vector<u32> ids;
    // Emptied before issuing; if downloads are disabled, the ids are discarded.
    ids.swap(s_collected);
    if (s_enabled)
        Issue(ids, s_collectedFlags);
}

void DnSetEnabled(u32 on) {
    s_enabled = on != 0;
    if (!s_enabled) {
        // Forgets the tracked requests without cancelling them in the file client.
        s_lists[0].clear();
        s_lists[1].clear();
    }
}

u32 DnDownloadsEnabled() {
    return s_enabled;
}

void DnSuspend(u32 on) {
    // Suspending cancels what still runs and keeps it; finished entries leave the lists. Repeating
    // the same state does nothing.
    if (on && !s_suspended) {
        for (auto& list : s_lists) {
            std::vector<Tracked> keep;
            for (Tracked& t : list)
                if (t.requestId != ~0u && FcRequestStatus(t.requestId) != FC_STATUS_DONE) {
                    FcCancelRequest(t.requestId);
                    keep.push_back(std::move(t));
                }
            list.swap(keep);
        }
        s_suspended = true;
    } else if (!on && s_suspended) {
        // Cleared first, or DnRequestNow would refuse these tracked requests again. Requests made
        // during the suspension go out here too.
        s_suspended = false;
        for (auto& list : s_lists)
            for (Tracked& t : list)
                t.requestId = DnRequestNow(u32(t.ids.size()), t.ids.data(), t.flags);
    }
}

u32 DnDefersRequests() {
    return (DnTrackFlags() & 2) ? 1 : 0;
}

void DnSetCinematicActive(u32 on) {
    DnSuspend(on);
}

void DnCancelAll() {
    // Issues the collected ids first, so tracked ones land in a list and are cancelled with the
    // rest.
    DnFlushRequests();
    CancelList(&s_lists[0]);
    CancelList(&s_lists[1]);
}

void DnRequestManifest1() {
    CancelList(&s_lists[1]);
    RequestManifest(1, 0);
}

void DnRequestManifests() {
    CancelList(&s_lists[1]);
    RequestManifest(1, DN_TRACK_B);
    // The flags differ from the call above, so while collecting, this call sends list 1 as its own
    // batch and leaves list 2 collected until the next flush.
    RequestManifest(2, DN_TRACK_B | DN_LOW);
}

void DnSetCollectState(u32 state) {
    if (state > 4)
        Fatal("state <= 4", __LINE__);
    // Ids collected under the old state go out before the file client's mode changes.
    DnFlushRequests();
    const u32 previous = s_collect;
    s_collect = state;
    if (state == 1 || state == 2)
        FcSetMode(FC_MODE_DEFER | 2);
    else if (state == 4)
        FcSetMode(FC_MODE_SLOW | FC_MODE_DEFER | 2);
    else
        FcSetMode(1);
    // Only entering state 1 asks for the manifests; setting it again doesn't.
    if (state == 1 && previous != 1)
        DnRequestManifests();
}

u32 DnGetCollectState() {
    return s_collect;
}

void DnStoreNow() {
    if (!PropIsInteractive())
        Fatal("interactive", __LINE__);
    DnFlushRequests();
    FcStoreNow();
}

void DnWhenDone(DnDoneFn callback, u32 list) {
    ASSERT(callback && list < 2);
    // Without the flush, collected ids wouldn't count as outstanding and the callback would run
    // too early.
    DnFlushRequests();
    if (!s_outstanding) {
        callback();
        return;
    }
    auto& v = s_callbacks[list];
    // Kept sorted by address, so a callback already waiting in this list isn't added twice.
    auto at = std::lower_bound(v.begin(), v.end(), callback, [](DnDoneFn a, DnDoneFn b) {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
    if (at == v.end() || *at != callback)
        v.insert(at, callback);
}

void DnCancelWhenDone(DnDoneFn callback) {
    DnFlushRequests();
    // Removes the callback from both lists, whichever it was registered in.
    for (auto& v : s_callbacks)
        v.erase(std::remove(v.begin(), v.end(), callback), v.end());
}

u32 DnPoll(u32* bytes) {
    DnTrackStatus record{};
    const u32 status = Poll(&record);
    if (bytes)
        *bytes = (status == FC_STATUS_ACTIVE || status == FC_STATUS_DONE) ? DnTrackBytes(status, record) : 0;
    // Runs last, so the caller's byte count is written before any callback starts.
    AfterPoll(status, record);
    return status;
}

void DnPollProgress(DnTrackFigures* figures) {
    DnTrackStatus record{};
    const u32 status = Poll(&record);
    const DnTrackFigures f = DnTrackUpdate(status, record);
    if (figures)
        *figures = f;
    AfterPoll(status, record);
}

u32 DnIsDownloading() {
    DnTrackStatus record{};
    return Downloading(&record) ? 1 : 0;
}

void DnPendingBytes(u32* bytes) {
    DnTrackStatus record{};
    const u64 left = Downloading(&record) ? DnTrackBytesLeft(record) : 0;
    *bytes = left > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(left);
}

void DnDropQueuedRequests() {
    CancelList(&s_lists[0]);
    CancelList(&s_lists[1]);
}

void DnDropFileRequests() {
    s_collected.clear();
    s_collectedFlags = 0;
}

void DnDropBackground() {
    // Only the low class is background: the normal and high requests stay,
    // among them the pre-game music that the front screens ask for just
    // before their download stage drops the background.
    for (auto& list : s_lists)
        std::erase_if(list, [](const Tracked& t) {
            if (!(t.flags & DN_LOW))
                return false;
            // Cancelled before its entry is erased, since the entry holds the only request id kept
            // here.
            CancelRunning(t);
            return true;
        });
}

void DnReset() {
    // Clears the queue's own state without cancelling anything in the file client; the manifest
    // source stays.
    s_enabled = s_suspended = s_outstanding = false;
    s_collect = 0;
    s_collected.clear();
    s_lists[0].clear();
    s_lists[1].clear();
    s_callbacks[0].clear();
    s_callbacks[1].clear();
}

void DnSetManifestSource(DnManifestFn get) {
    s_manifest = get ? get : NoManifest;
}
