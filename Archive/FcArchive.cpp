// Storage of downloaded files: decides whether the archive holds a file,
// finds the older version that serves as the dictionary of a delta, checks
// and writes what arrives and aliases the base id to it. Work that cannot be
// done now is parked in stream 255 of the file and resumed later or at the
// next start.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include "Archive/Dn.h"
#include "Archive/FcInternal.h"
#include "Base/compress/CmpIo.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u32 kParkStream = 255;
// Park appends checksum, uncompressed size and compressed size as three 4-byte words, and Reload
// reads them back in that order.
constexpr u32 kTrailer = 12;
constexpr u32 kTypeUnknown = 0x80000000;
constexpr u32 kTypeContext = 1;  // expanded on the storage context only
constexpr u32 kTypeDeferred = 2; // waits while storage is deferred

// A record lives from FcStoreHas until Free. s_records finds it by file id, and it also sits in
// the one queue named by its list and priority fields, so those two change only through Link.
struct Record {
    u32 fileId = 0;
    u32 baseId = 0;
    u32 priority = 0;
    u32 list = 0;  // 0 timer list, 1 storage-context list
    u32 oldVersion = 0;
    bool parkedCopy = false;
    // Stream 255 holds a copy, so the data in memory may be dropped and loaded again later.
    bool parked = false;
    // CRC-32 of the decompressed bytes followed by the four bytes of the file id.
    u32 checksum = 0;
    u32 uncompressed = 0;
    u32 compressed = 0;  // 0 once the data in memory is decompressed
    // Set while DnBloatFile is part way through; Write must be called again until it is null.
    void* job = nullptr;
    std::vector<u8> data;
    bool hasData = false;
    u32 type = kTypeUnknown;
};

// What a pass must do once the storage lock is released.
struct After {
    // File id and base id pairs, collected under the lock and handed to FcRefetch by RunAfter.
    std::vector<std::pair<u32, u32>> refetch;
    struct List {
        u32 fileId, baseId;
        std::vector<u8> data;
    };
    std::vector<List> lists;
};

// Has to allow a second entry by its owner, because ShutdownHandler calls Step with it held and
// Step takes it again.
CritSect s_lock;
ExeFileArchive* s_archive = nullptr;
EvtContext* s_context = nullptr;
ExeTimer* s_timer = nullptr;
std::unordered_map<u32, Record*> s_records;
// Indexed by list, then priority. Step starts at priority 2 and takes each queue from the front.
std::list<Record*> s_lists[2][3];
u32 s_threshold = 1;
bool s_defer = false;
std::atomic<bool> s_timerBusy{false};
std::atomic<bool> s_nowBusy{false};

void Wake() {
    if (s_timer)
        ExeTimerSet(s_timer, 0, EXE_TIMER_EARLIER_ONLY);
}

// Looks in the queue named by the record's current fields, so it must run before they change.
void Unlink(Record* r) {
    s_lists[r->list][r->priority].remove(r);
}

// Appends at the tail, so a record whose priority changes goes behind those already waiting at the
// new one.
void Link(Record* r, u32 list, u32 priority) {
    r->list = list;
    r->priority = priority;
    s_lists[list][priority].push_back(r);
}

bool Range(u32 id, u32* lowest, u32* highest) {
    return ExeFileGetIdRange(s_archive, id, lowest, highest);
}

// Reads a whole stream; false when it is missing or corrupt.
bool ReadStream(u32 id, u32 stream, std::vector<u8>* out) {
    if (!ExeFileHasStream(s_archive, id, stream))
        return false;
    u32 token = 0;
    if (!ExeFileStreamOpen(s_archive, id, stream, EXE_FILE_OPEN_READ, &token))
        return false;
    u32 size = 0;
    const void* p = ExeFileStreamLock(s_archive, id, stream, &size);
    // An empty stream counts as read only if it is still there after the lock.
    const bool ok = p && (size || ExeFileHasStream(s_archive, id, stream));
    if (p)
        out->assign(static_cast<const u8*>(p), static_cast<const u8*>(p) + size);
    if (p)
        ExeFileUnlock(p);
    ExeFileStreamRelease(s_archive, id, stream, &token);
    return ok;
}

void WriteStream(u32 id, u32 stream, const void* data, u32 size, u32 flags) {
    u32 token = 0;
    ExeFileStreamWrite(s_archive, id, stream, data, size, flags, &token);
    ExeFileStreamRelease(s_archive, id, stream, &token);
}

// Moves a current id aside into its old-version slot.
void Retire(u32 id) {
    // An id that already carries the bit is its own old slot, so it is only deleted.
    const u32 old = id | FC_OLD_VERSION_BIT;
    if (old != id) {
        ExeFileDelete(s_archive, old);
        // The alias must exist before the current id is deleted below, as it is what keeps the
        // content reachable.
        ExeFileAlias(s_archive, old, id);
    }
    ExeFileDelete(s_archive, id);
}

// Tidies the base's alias group and finds the dictionary for a delta.
u32 CleanGroup(u32 fileId, u32 baseId) {
    // Each round returns or removes one id and reads the range again; the limit ends the loop if a
    // deletion has no effect. With base 100 and wanted file 120, a stored group of 100 and 110 has
    // both ids retired in two rounds, and the third returns 110 as the dictionary.
    for (u32 round = 0; round < 256; ++round) {
        u32 lowest = 0, highest = 0;
        if (!Range(baseId, &lowest, &highest) &&
            !Range(baseId | FC_OLD_VERSION_BIT, &lowest, &highest))
            return 0;
        // The bit is masked off so that current ids and old slots compare by their plain numbers.
        const u32 lo = lowest & ~FC_OLD_VERSION_BIT, hi = highest & ~FC_OLD_VERSION_BIT;
        if (lo < baseId) {
            FcTrace("BaseId mismatch %#x:%#x", baseId, lowest);
            ExeFileDelete(s_archive, lowest);
        } else if (hi > fileId) {
            FcTrace("FileId mismatch %#x:%#x", fileId, highest);
            ExeFileDelete(s_archive, highest);
        } else if (!(lowest & FC_OLD_VERSION_BIT) && lowest != fileId) {
            Retire(lowest);
        } else if (!(highest & FC_OLD_VERSION_BIT) && highest != fileId) {
            Retire(highest);
        } else if (highest == fileId) {
            // The wanted id itself tops the group, so no older version is offered.
            return 0;
        } else if (ExeFileHasStream(s_archive, highest, 0)) {
            // If hi equals the wanted id, the top is that file's own old slot, and only a lower id
            // in the group can serve as the dictionary.
            if (hi < fileId)
                return hi;
            return lo < fileId ? lo : 0;
        } else {
            // An id without stream 0 has no content to offer, so it goes and the next highest is
            // tried.
            ExeFileDelete(s_archive, highest);
        }
    }
    return 0;
}

void Park(Record* r) {
    if (!r->hasData)
        return;
    // An existing copy is not written again, even if Check has since decompressed the data in
    // memory: Reload restores the sizes that belong to the copy.
    if (!r->parked) {
        const u32 size = r->compressed ? r->compressed : r->uncompressed;
        ASSERT(size);
        // Pads the data to a multiple of four so the trailer starts aligned. 10 bytes become 12,
        // and the stream is 24 bytes long.
        std::vector<u8> out((size + 3) & ~3u, 0);
        std::memcpy(out.data(), r->data.data(), size);
        const u32 trailer[3] = {r->checksum, r->uncompressed, r->compressed};
        const u8* t = reinterpret_cast<const u8*>(trailer);
        out.insert(out.end(), t, t + kTrailer);
        WriteStream(r->fileId, kParkStream, out.data(), u32(out.size()), EXE_FILE_STORE_AS_GIVEN);
        r->parked = r->parkedCopy = true;
    }
    r->data.clear();
    r->data.shrink_to_fit();
    r->hasData = false;
}

// Puts the record back to waiting without removing it from its queue, so FcStoreReceive will
// accept the file again. The request itself waits in After because the lock is held here.
void Refetch(Record* r, After* after) {
    r->data.clear();
    r->hasData = false;
    r->parked = false;
    r->oldVersion = 0;
    after->refetch.push_back({r->fileId, r->baseId});
}

bool Reload(Record* r, After* after) {
    std::vector<u8> bytes;
    bool ok = ReadStream(r->fileId, kParkStream, &bytes) && bytes.size() > kTrailer;
    u32 trailer[3] = {};
    if (ok) {
        std::memcpy(trailer, bytes.data() + bytes.size() - kTrailer, kTrailer);
        const u64 room = bytes.size() - kTrailer;
        // A compressed size of 0 means the data was parked after decompression, so the
        // uncompressed size gives its length.
        const u32 size = trailer[2] ? trailer[2] : trailer[1];
        // The sizes come from disk and later set buffer lengths, so they are bounded first. A
        // 24-byte stream leaves room for 12 bytes; a stored size of 10 passes and the padding is
        // cut off, while 13 fails.
        ok = size && size <= room && trailer[1] <= FC_FILE_MAX && trailer[2] <= trailer[1];
        if (ok)
            bytes.resize(size);
    }
    if (!ok) {
        // Removes the file with its bad copy, so that the same copy is not found again at the next
        // start.
        ExeFileDelete(s_archive, r->fileId);
        r->parkedCopy = false;
        Refetch(r, after);
        return false;
    }
    r->checksum = trailer[0];
    r->uncompressed = trailer[1];
    r->compressed = trailer[2];
    r->data = std::move(bytes);
    r->hasData = true;
    return true;
}

bool Check(Record* r, After* after) {
    std::vector<u8> dict;
    if (r->oldVersion && !ReadStream(r->oldVersion | FC_OLD_VERSION_BIT, 0, &dict))
        r->oldVersion = 0;  // gone: decompress without dictionary
    std::vector<u8> out(r->uncompressed);
    bool ok = r->compressed <= r->uncompressed &&
              CmpDecompress(out.data(), r->uncompressed, r->data.data(), r->compressed,
                            dict.empty() ? nullptr : dict.data(), u32(dict.size()));
    if (!ok) {
        FcTrace("[FcArchive] CmpDecompress failed on %#x:%#x -> %#x", r->oldVersion, r->baseId,
                r->fileId);
    } else {
        // The id is laid out low byte first by hand, so the checksum does not depend on the
        // machine's byte order. Including it makes intact data fail when it arrives under the
        // wrong file id.
        const u8 id[4] = {u8(r->fileId), u8(r->fileId >> 8), u8(r->fileId >> 16),
                          u8(r->fileId >> 24)};
        ok = Crc32(Crc32(0, out.data(), r->uncompressed), id, 4) == r->checksum;
        if (!ok)
            FcTrace("[FcArchive] checksum failed %#x:%#x -> %#x", r->oldVersion, r->baseId,
                    r->fileId);
        else if (!dict.empty() && (r->baseId == 0x1000 || r->baseId == FcBaseDependencies))
            FcStoreCompareLists(u32(dict.size()), dict.data(), r->uncompressed, out.data());
    }
    r->oldVersion = 0;
    if (!ok) {
        Refetch(r, after);
        return false;
    }
    r->data = std::move(out);
    // Marks the data as decompressed, so a later pass over this record skips Check.
    r->compressed = 0;
    return true;
}

// 0 not now / failed, 1 written, 2 busy (call again soon).
u32 Write(Record* r, bool flush, After* after) {
    // Runs only on the first call for a file, not when a job is resumed. Deleting the id also
    // removes the parked stream, so from here the copy in memory is the only one and the parked
    // flags must be cleared with it.
    if (!r->job) {
        r->oldVersion = 0;
        r->parked = false;
        r->parkedCopy = false;
        ExeFileDelete(s_archive, r->fileId);
    }
    TArray<u8> expanded;
    u32 failed = 0;
    for (;;) {
        DnBloatFile(r->fileId, r->uncompressed, r->data.data(), &failed, &expanded, &r->job);
        if (!r->job)
            break;
        // Gives up the lock between slices of work; with flush the loop drives the job to its end
        // instead.
        if (!flush)
            return 2;
    }
    if (failed) {
        Refetch(r, after);
        return 0;
    }
    // An empty result means there is nothing expanded to store, and the data is written as
    // received.
    if (expanded.Count())
        WriteStream(r->fileId, 0, expanded.Ptr(), expanded.Count(), 0);
    else
        WriteStream(r->fileId, 0, r->data.data(), r->uncompressed, 0);
    // Versions above this one in the old-version group are stale.
    u32 lowest = 0, highest = 0;
    // The range is read again after each deletion, because the next highest id may be too high as
    // well.
    while (Range(r->baseId | FC_OLD_VERSION_BIT, &lowest, &highest) &&
           (highest & ~FC_OLD_VERSION_BIT) > r->fileId)
        ExeFileDelete(s_archive, highest);
    // The base id may still name the previous version, so it is deleted before being aliased.
    // FcStoreHas later recognises the file by this pair of ids.
    if (r->baseId != r->fileId) {
        ExeFileDelete(s_archive, r->baseId);
        if (!ExeFileAlias(s_archive, r->baseId, r->fileId))
            LogPrintfA(1, "FcArchive: cannot alias %#x to %#x", r->baseId, r->fileId);
    }
    // The data is copied because the caller frees the record before RunAfter installs the list.
    if (r->baseId == 0x1000 || r->baseId == FcBaseDependencies)
        after->lists.push_back({r->fileId, r->baseId, r->data});
    return 1;
}

bool OnContext() {
    return s_context && FcCurrentContext() == s_context;
}

// 0 stays, 1 finished, 2 busy, 3 needs the storage context.
u32 Advance(Record* r, bool deferred, bool flush, After* after) {
    // Returns 1 even when there was nothing to park, so the caller frees records that never
    // received data. A running job is not parked, since Write has already deleted the stored copy.
    if (flush && !r->job) {
        Park(r);
        return 1;
    }
    // The stages run in a fixed order: reload, decompress and check, find the type, write. A
    // failure in the first two has already queued a refetch, and 0 leaves the record in its queue.
    if (r->parked && !r->hasData && !Reload(r, after))
        return 0;
    if (r->hasData && r->compressed && !Check(r, after))
        return 0;
    if (!r->hasData)
        return 0;
    // The type is read from the content, so it can be known only after decompression.
    if (r->type == kTypeUnknown)
        r->type = DnBloatType(r->uncompressed, r->data.data()) == DN_KIND_MAP
                      ? kTypeContext | kTypeDeferred
                      : 0;
    if (r->type & kTypeContext) {
        if (!s_context) {
            // No context can expand this kind now, so the copy is kept on disk and the record is
            // dropped; FcStoreHas finds the copy when the file is next asked for.
            Park(r);
            return 1;
        }
        if (!OnContext())
            return 3;
    }
    if (deferred && (r->type & kTypeDeferred))
        return 0;
    return Write(r, flush, after);
}

// Must be called without s_lock, which is why the passes collect this work instead of doing it on
// the spot.
void RunAfter(After* after) {
    for (auto& l : after->lists)
        FcApiInstallList(l.fileId, l.baseId, u32(l.data.size()), l.data.data());
    for (auto& [file, base] : after->refetch)
        FcRefetch(file, base);
}

void Free(Record* r) {
    Unlink(r);
    s_records.erase(r->fileId);
    delete r;
}

// 0 nothing finished, 2 busy, 3 progress.
u32 Step(u32 list, bool flush, After* after) {
    // At most one record is finished per call, so the lock is released between files and callers
    // repeat while they get 3.
    CritSectLock lock(&s_lock);
    for (u32 p = 3; p-- > 0;) {
        auto& queue = s_lists[list][p];
        for (auto it = queue.begin(); it != queue.end();) {
            // The iterator moves on first, because Free and Unlink take the record out of this
            // queue.
            Record* r = *it++;
            // One still being downloaded holds up nobody behind it.
            if (!flush && !r->hasData && !r->parked && !r->job)
                continue;
            const bool deferred = s_defer && (r->type != kTypeUnknown) && (r->type & kTypeDeferred);
            // Ends the whole pass rather than skipping the record, so nothing behind it or at a
            // lower priority overtakes it.
            if (!flush && (deferred || r->priority < s_threshold))
                return 0;
            switch (Advance(r, s_defer, flush, after)) {
            case 0:
                if (!flush)
                    return 0;
                // When flushing, a record that could not finish is dropped too; otherwise the
                // callers' loops would never see an empty list.
                Free(r);
                return 3;
            case 1:
                Free(r);
                return 3;
            case 2:
                return 2;
            default:
                // Only list 0 may be told to change context, since list 1 is meant to run on the
                // storage context already.
                ASSERT_MSG(list == 0, "FcArchive");
                Unlink(r);
                Link(r, 1, r->priority);
                break;
            }
        }
    }
    return 0;
}

u32 TimerCallback(u32) {
    if (s_timerBusy.exchange(true))
        return 1;
    After after;
    const u32 result = s_archive ? Step(0, false, &after) : 0;
    // Cleared before RunAfter, so installing lists does not hold off another pass.
    s_timerBusy = false;
    RunAfter(&after);
    FcApiPumpFromStorage(result == 3);
    // Sleeps until Wake sets the timer again; 2 and 3 ask for another call soon.
    if (result == 0)
        return kExeTimerNever;
    return s_defer ? 1 : 0;
}

void ShutdownHandler(EvtCallRecord*, const void*) {
    for (;;) {
        After after;
        u32 n;
        {
            CritSectLock lock(&s_lock);
            // Finishes or parks one record per round while the storage context still exists; the
            // count below is taken under the same hold of the lock.
            Step(1, true, &after);
            n = 0;
            for (auto& q : s_lists[1])
                n += u32(q.size());
        }
        RunAfter(&after);
        if (!n)
            break;
    }
    CritSectLock lock(&s_lock);
    // From now on Advance parks files that need the context instead of handing them over.
    s_context = nullptr;
}

}  // namespace

void FcStoreStart(ExeFileArchive* archive, EvtContext* context) {
    CritSectLock lock(&s_lock);
    s_archive = archive;
    s_context = context;
    s_threshold = 1;
    s_defer = false;
    if (context)
        EvtRegisterHandler(EvtIdShutdown, ShutdownHandler, 0);
    // The timer starts asleep, and the first Wake sets it going.
    ExeTimerStart(&s_timer, TimerCallback, kExeTimerNever, 0, nullptr);
}

void FcStoreStop() {
    if (s_timer) {
        // Waits for a running callback without holding s_lock, because the callback needs that
        // lock to finish.
        ExeTimerStop(s_timer, EXE_TIMER_WAIT);
        s_timer = nullptr;
    }
    // Nothing is lost: whatever holds data is parked for the next start.
    for (u32 list = 0; list < 2; ++list)
        for (;;) {
            After after;
            // List 0 is emptied before list 1, since records can move from the first to the second
            // but not back.
            Step(list, true, &after);
            after.refetch.clear();  // nobody is left to fetch
            for (auto& l : after.lists)
                FcApiInstallList(l.fileId, l.baseId, u32(l.data.size()), l.data.data());
            CritSectLock lock(&s_lock);
            u32 n = 0;
            for (auto& q : s_lists[list])
                n += u32(q.size());
            if (!n)
                break;
        }
    CritSectLock lock(&s_lock);
    ASSERT_MSG(s_records.empty(), "FcArchive");
    s_archive = nullptr;
    s_context = nullptr;
}

// Returns 1 if the file is stored. Otherwise it returns 0 and leaves a record, without which
// FcStoreReceive would refuse the file. oldVersion names the dictionary to ask for, and waiting is
// set when the data is already here.
u32 FcStoreHas(u32 priority, u32 fileId, u32 baseId, u32* oldVersion, u32* waiting) {
    if (!fileId || !baseId || priority > 2)
        AssertFatal("FcStoreHas", "FcArchive", __LINE__);
    *oldVersion = 0;
    *waiting = 0;
    CritSectLock lock(&s_lock);
    if (!s_archive)
        return 0;
    auto it = s_records.find(fileId);
    if (it != s_records.end()) {
        Record* r = it->second;
        if (priority > r->priority) {
            TArray<FcPair> deps;
            deps.Push({fileId, baseId});
            FcDepExpand(&deps, false);
            bool moved = false;
            // FcDepExpand lists dependencies before the file that needs them, and Link appends, so
            // they are also handled in that order.
            for (const FcPair& d : deps) {
                auto dep = s_records.find(d.fileId);
                if (dep != s_records.end() && dep->second->priority < priority) {
                    Unlink(dep->second);
                    Link(dep->second, dep->second->list, priority);
                    moved = true;
                }
            }
            // Covers a file the expansion did not return, as happens when its base is not in the
            // dependency table.
            if (r->priority < priority) {
                Unlink(r);
                Link(r, r->list, priority);
                moved = true;
            }
            if (moved)
                Wake();
        }
        *oldVersion = r->oldVersion;
        *waiting = r->hasData || r->parked;
        return 0;
    }
    // The alias group must span exactly base id to file id. A leftover id above or below makes the
    // file count as missing, and CleanGroup then tidies the group.
    u32 lowest = 0, highest = 0;
    if (ExeFileHasStream(s_archive, fileId, 0) && Range(fileId, &lowest, &highest) &&
        lowest == baseId && highest == fileId)
        return 1;
    auto* r = new Record;
    r->fileId = fileId;
    r->baseId = baseId;
    r->oldVersion = CleanGroup(fileId, baseId);
    s_records[fileId] = r;
    // Starts on the timer list whatever the file is, because its type is not known before the data
    // has been seen.
    Link(r, 0, priority);
    if (ExeFileHasStream(s_archive, fileId, kParkStream)) {
        r->parked = r->parkedCopy = true;
        *waiting = 1;
        if (priority >= s_threshold)
            Wake();
    }
    *oldVersion = r->oldVersion;
    return 0;
}

// Takes ownership of data and frees it whether the file is accepted or refused.
bool FcStoreReceive(u32 fileId, u32 oldVersion, u32 checksum, u32 uncompressedSize,
                    u32 compressedSize, void* data) {
    CritSectLock lock(&s_lock);
    auto it = s_records.find(fileId);
    // A file nobody waits for, or one that already arrived, is refused.
    if (!s_archive || it == s_records.end() || it->second->hasData || it->second->parked ||
        it->second->job) {
        MemFree(data);
        return false;
    }
    Record* r = it->second;
    // Replaces the version found by FcStoreHas with the one the sender names, as Check must use
    // the same dictionary.
    r->oldVersion = oldVersion;
    r->checksum = checksum;
    r->uncompressed = uncompressedSize;
    r->compressed = compressedSize;
    r->data.assign(static_cast<u8*>(data), static_cast<u8*>(data) + compressedSize);
    r->hasData = true;
    r->type = kTypeUnknown;
    MemFree(data);
    // Below the threshold the data goes straight to disk to free memory; the record stays queued
    // and Advance reloads it once its priority is allowed.
    if (r->priority < s_threshold)
        Park(r);
    else
        Wake();
    return true;
}

// Returns 1 when a file was finished and another call may find more; a busy job also gives 0.
u32 FcStoreNowLocal() {
    if (!OnContext())
        return 0;
    if (s_nowBusy.exchange(true))
        return 0;
    After after;
    const u32 result = Step(1, false, &after);
    s_nowBusy = false;
    RunAfter(&after);
    return result == 3 ? 1 : 0;
}

void FcStoreSetMode(u32 threshold, bool defer) {
    CritSectLock lock(&s_lock);
    s_threshold = threshold;
    s_defer = defer;
    // Records held back by the old mode are looked at again at once.
    Wake();
}

void FcStoreLowerPriorities() {
    CritSectLock lock(&s_lock);
    for (auto& [id, r] : s_records)
        if (r->priority) {
            // Only the queues change, so walking s_records stays valid. The moved records follow
            // the map's order, not that of arrival.
            Unlink(r);
            Link(r, r->list, 0);
        }
}

u32 FcStoreCompareLists(u32 oldSize, const void* oldList, u32 newSize, const void* newList) {
    TArray<FcPair> a, b;
    if (FcDepParsePairs(oldSize, oldList, &a) || FcDepParsePairs(newSize, newList, &b))
        return 0;  // a bad list is reported where it is installed
    std::unordered_map<u32, u32> keep;
    for (const FcPair& p : b)
        keep[p.baseId] = p.fileId;
    u32 removed = 0;
    for (const FcPair& p : a) {
        // A base that stays listed is kept even if its file id changed; its older version can
        // still serve as a dictionary.
        if (keep.count(p.baseId))
            continue;
        // Both ids are removed along with their old slots, so no alias keeps the dropped content.
        for (u32 id : {p.fileId, p.baseId, p.fileId | FC_OLD_VERSION_BIT, p.baseId | FC_OLD_VERSION_BIT})
            ExeFileDelete(s_archive, id);
        ++removed;
    }
    return removed;
}

void FcStorePurge() {
    CritSectLock lock(&s_lock);
    if (!s_archive)
        return;
    // Groups the changes below into one commit; any return added after this must switch it on
    // again.
    ExeFileSetAutoCommit(s_archive, false);
    TArray<FcPair> pairs;
    FcDepAllPairs(&pairs);
    std::unordered_map<u32, u32> table;
    for (const FcPair& p : pairs)
        table[p.baseId] = p.fileId;
    TArray<ArchiveEnumRecord> files;
    ExeFileEnumerate(s_archive, &files);
    u32 previous = 0;
    for (const ArchiveEnumRecord& f : files) {
        const u32 lo = f.lowestId, hi = f.highestId;
        // Skips groups that start in an old slot and repeated records of the group just handled.
        if ((lo & FC_OLD_VERSION_BIT) || lo < 0x2000 || lo == previous)
            continue;
        previous = lo;
        auto it = table.find(lo);
        // The stored version is not the listed one, so both ids are retired rather than lost. If
        // base 0x2100 should be 0x2105 but the group ends at 0x2103, CleanGroup can later offer
        // 0x2103 as the dictionary.
        if (it != table.end() && it->second != hi) {
            Retire(lo);
            if (hi != lo)
                Retire(hi);
        }
    }
    ExeFileSetAutoCommit(s_archive, true);
}
