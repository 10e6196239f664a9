// Map manifests: the id lists of messages 405 and 407, the phases of 406
// handed to the download queue, the versions of 413 with the request pump
// (151, then 150), and the manifest cache in archive file 5. What the
// server sends out of turn or malformed (a list that ends inside an id, a
// 405 with no buffer chosen, a buffer or phase beyond the table, a phase
// outside a map) is logged and dropped with the buffers freed.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCli.h"
#include "Client/Mission/MsCliRec.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"

namespace {

// How a phase of message 406 is treated: flags go with the file request, level decides which phase
// gives way, callback says whether completion is reported, and queue is passed along with that
// callback.
struct Phase {
    u32 flags;
    u32 level;
    u32 callback;
    u32 queue;
};
// Indexed by the phase number, which is also what the manifest's state holds while the phase runs.
const Phase kPhases[4] = {
    {0x3, 3, 1, 1},
    {0x11, 2, 1, 1},
    {0x1, 3, 0, 1},
    {0x9, 1, 1, 0},
};
// Of the four rows only phase 3 carries this bit, since 0x9 is 0x8 + 0x1.
constexpr u32 kDeferrable = 0x8;

constexpr u32 kSeenBytes = MSCLI_MANIFEST_SEEN_BYTES;
// The time chunk is eight bytes of time and four of map count. The versions chunk is one word per
// map: 3508 / 4 = 877 maps.
constexpr u32 kTimeChunk = 12, kVersionsChunk = 4 * MSCLI_MANIFEST_MAPS;
static_assert(kVersionsChunk == 3508 && sizeof(MsCliManifestCache::seen) == kSeenBytes);
static_assert(MSCLI_MANIFEST_MAPS <= kSeenBytes * 8);

MsCliContext* Ctx() {
    MsCliContext* c = MsCliGetContext();
    ASSERT(c);
    return c;
}

MsCliManifest& Man() {
    return Ctx()->manifest;
}

MsCliManifestCache& Cache() {
    return Man().cache;
}

// Relies on each record starting with its message number, which is what the log line reads.
template <class R>
void Send(const R& record) {
    if (GcGameConn())
        CliSend(record);
    else
        LogPrintfA(2, "MsCliMan: no game connection for message %u", *reinterpret_cast<const u32*>(&record));
}

// Also forgets which buffer was chosen, so after an error further id lists are dropped until a new
// 405 picks one.
void FreeBuffers(MsCliManifest& m) {
    m.lists[0].Free();
    m.lists[1].Free();
    m.receiving = MSCLI_MANIFEST_NO_BUFFER;
}

void EnsureLoaded() {
    if (!(Cache().flags & MSCLI_CACHE_LOADED))
        MsCliManCacheLoad();
}

// One bit per map, lowest bit first: map 13 is bit 5 of byte 1.
bool Seen(const MsCliManifestCache& cache, u32 map) {
    return (cache.seen[map / 8] >> (map % 8)) & 1;
}

// The binary search needs the set sorted, as MsCliBuildSkillIconSet leaves it. Before that has run
// the set is empty and no file matches.
bool InIconSet(const MsCliManifest& m, u32 file) {
    const u32* begin = m.skillIconSet.begin();
    const u32* end = m.skillIconSet.end();
    const u32* at = std::lower_bound(begin, end, file);
    return at != end && *at == file;
}

// Puts the value together from single bytes, low byte first, so neither alignment nor the host's
// byte order matters.
u32 ReadU16(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8;
}
u32 ReadU32(const u8* p) {
    return ReadU16(p) | ReadU16(p + 2) << 16;
}

void PutU32(TArray<u8>* out, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        out->Push(u8(v >> (8 * i)));
}

}  // namespace

// --- Id lists --------------------------------------------------------------------------

bool MsCliManDecodeIdList(const u8* bytes, u32 size, TArray<u32>* out) {
    if (size == 0)
        return true;
    if (size < 2 || !bytes)
        return false;
    // A first word of zero means an empty list. Otherwise the word is not used as a count; the ids
    // simply run to the end of the bytes.
    if (ReadU16(bytes) == 0)
        return true;
    if (size < 6)
        return false;
    // Every id takes at least one byte: the count of ids is bounded by the size.
    TArray<u32> ids;
    u32 id = ReadU32(bytes + 2);
    ids.Push(id);
    u32 at = 6;
    while (at < size) {
        const u32 code = bytes[at++];
        // Each further id is a step from the one before. Codes 0 to 253 mean steps of 1 to 254,
        // code 254 adds a 16-bit value plus 255, and code 255 adds a full 32-bit value. With a
        // first id of 100, the bytes 04 FE 0A 00 give 105 and then 105 + 10 + 255 = 370.
        if (code < 254) {
            id += code + 1;
        } else if (code == 254) {
            if (size - at < 2)
                return false;
            id += ReadU16(bytes + at) + 255;
            at += 2;
        } else {
            if (size - at < 4)
                return false;
            id += ReadU32(bytes + at);
            at += 4;
        }
        ids.Push(id);
    }
    // The ids reach the output only once the whole list has parsed, so a malformed list leaves it
    // untouched.
    out->Reserve(ids.Count());
    for (u32 v : ids)
        out->Push(v);
    return true;
}

// --- Cache ---------------------------------------------------------------------------------

bool MsCliManCacheParse(const void* bytes, u32 size, MsCliManifestCache* out) {
    if (!bytes || RiffGetVersion(size, bytes) != MSCLI_CACHE_VERSION)
        return false;
    HRiff riff = RiffOpen(0, size, bytes);
    if (!riff)
        return false;
    u32 sizes[3] = {};
    const u8* chunks[3] = {};
    for (u32 i = 0; i < 3; ++i)
        chunks[i] = RiffChunkLock(riff, i, &sizes[i]);
    // All three chunks must have their exact size, and the stored map count must match the table.
    // Only then is the output written, so a failed parse changes nothing in it. The flags are left
    // to the caller.
    const bool good = chunks[0] && sizes[0] == kTimeChunk && ReadU32(chunks[0] + 8) == MSCLI_MANIFEST_MAPS &&
                      chunks[1] && sizes[1] == kSeenBytes && chunks[2] && sizes[2] == kVersionsChunk;
    if (good) {
        out->time = u64(ReadU32(chunks[0])) | u64(ReadU32(chunks[0] + 4)) << 32;
        std::memcpy(out->seen, chunks[1], kSeenBytes);
        for (u32 i = 0; i < MSCLI_MANIFEST_MAPS; ++i)
            out->versions[i] = ReadU32(chunks[2] + 4 * i);
    }
    // Runs for good and bad files alike, as each chunk that was locked must be unlocked before the
    // close.
    for (u32 i = 0; i < 3; ++i)
        if (chunks[i])
            RiffChunkUnlock(riff, i);
    RiffClose(riff);
    return good;
}

// Chunk numbers, order of words and sizes must match what MsCliManCacheParse accepts, or the next
// load throws the file away.
void MsCliManCacheWrite(const MsCliManifestCache& cache, TArray<u8>* out) {
    HRiff riff = RiffCreate(MSCLI_CACHE_VERSION);
    TArray<u8>* chunk = RiffChunkBeginWrite(riff, 0);
    PutU32(chunk, u32(cache.time));
    PutU32(chunk, u32(cache.time >> 32));
    PutU32(chunk, MSCLI_MANIFEST_MAPS);
    RiffChunkEndWrite(riff, 0);
    chunk = RiffChunkBeginWrite(riff, 1);
    for (u8 b : cache.seen)
        chunk->Push(b);
    RiffChunkEndWrite(riff, 1);
    chunk = RiffChunkBeginWrite(riff, 2);
    chunk->Reserve(kVersionsChunk);
    for (u32 v : cache.versions)
        PutU32(chunk, v);
    RiffChunkEndWrite(riff, 2);
    out->SetChunk(256);
    RiffWrite(riff, out);
    RiffClose(riff);
}

void MsCliManCacheLoad() {
    MsCliManifestCache& cache = Cache();
    bool good = false;
    if (ArchiveHasDefault()) {
        if (HFile f = FileOpenById(MSCLI_MANIFEST_FILE, FILE_READ, nullptr)) {
            u32 size = 0;
            const void* p = FileLock(f, &size);
            good = MsCliManCacheParse(p, size, &cache);
            FileUnlock(f, p);
            HandleClose(f);
        }
    }
    if (!good) {
        MsCliManCacheReset();
        // The reset leaves the loaded bit clear, so it is set here; without it each later use
        // would try the file again.
        cache.flags |= MSCLI_CACHE_CHANGED | MSCLI_CACHE_LOADED;
        return;
    }
    const u64 now = TimeGetFileTime();
    // Only the seen bits expire; the versions are kept. If the clock stands before the stored
    // time, the unsigned difference is huge and counts as expired too.
    if (now - cache.time <= MSCLI_SEEN_EXPIRY) {
        cache.flags &= ~MSCLI_CACHE_CHANGED;
    } else {
        std::memset(cache.seen, 0, sizeof cache.seen);
        cache.time = now;
        cache.flags |= MSCLI_CACHE_CHANGED;
    }
    cache.flags |= MSCLI_CACHE_LOADED;
}

// Having nothing to write counts as success; 0 is returned only when the file cannot be opened. An
// unloaded cache is never written, so a reset one does not overwrite the file.
u32 MsCliManCacheSave() {
    MsCliManifestCache& cache = Cache();
    if ((cache.flags & (MSCLI_CACHE_LOADED | MSCLI_CACHE_CHANGED)) != (MSCLI_CACHE_LOADED | MSCLI_CACHE_CHANGED))
        return 1;
    cache.flags &= ~MSCLI_CACHE_CHANGED;
    TArray<u8> bytes;
    MsCliManCacheWrite(cache, &bytes);
    HFile f = ArchiveHasDefault() ? FileOpenById(MSCLI_MANIFEST_FILE, FILE_WRITE, nullptr) : nullptr;
    if (!f)
        return 0;
    FileWrite(f, bytes.Ptr(), bytes.Count());
    HandleClose(f);
    return 1;
}

// Drops the loaded bit, so the next EnsureLoaded reads the file again.
void MsCliManCacheReset() {
    MsCliManifestCache& cache = Cache();
    std::memset(cache.versions, 0, sizeof cache.versions);
    std::memset(cache.seen, 0, sizeof cache.seen);
    cache.time = 0;
    cache.flags = MSCLI_CACHE_CHANGED;
}

// A map without a recorded version holds 0, so a version of 0 counts as current for it.
u32 MsCliManIsCurrent(u32 map, u32 version) {
    ASSERT_MSG(map < MSCLI_MANIFEST_MAPS, "MsCliMan");
    EnsureLoaded();
    return Cache().versions[map] == version ? 1 : 0;
}

void MsCliManSetVersion(u32 map, u32 version) {
    ASSERT_MSG(map < MSCLI_MANIFEST_MAPS, "MsCliMan");
    EnsureLoaded();
    MsCliManifestCache& cache = Cache();
    // Nothing changes when the map is already seen in this version, and leaving the changed bit
    // alone spares a needless write.
    if (Seen(cache, map) && cache.versions[map] == version)
        return;
    cache.seen[map / 8] |= u8(1u << (map % 8));
    cache.versions[map] = version;
    cache.flags |= MSCLI_CACHE_CHANGED;
}

void MsCliManResetSeen() {
    EnsureLoaded();
    MsCliManifestCache& cache = Cache();
    std::memset(cache.seen, 0, sizeof cache.seen);
    cache.time = TimeGetFileTime();
    cache.flags |= MSCLI_CACHE_CHANGED;
    MsCliManCacheSave();
}

// --- Requests and phases ---------------------------------------------------------------------

void MsCliManFlushRequests() {
    // The pump sends the seen bits straight from the cache, so the cache has to be loaded before
    // it.
    EnsureLoaded();
    MsCliManPump();
}

// Sends one message per call: 151 for a queued map or, once the queue is empty, 150 with the seen
// bits. The next map follows when MsCliManPhaseDone ends a phase 3 and calls this again.
void MsCliManPump() {
    MsCliManifest& m = Man();
    if (!m.queue.Count()) {
        if (GcGameConn())
            MsCliMsgSendManifestSeen(kSeenBytes, m.cache.seen);
        else
            LogPrintfA(2, "MsCliMan: no game connection for message 150");
        return;
    }
    Send(mscli::RecWord{151, m.queue.Pop()});
}

void MsCliManCancel() {
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    // The callback is withdrawn before the requests are dropped, so that dropping them cannot be
    // reported as a finished phase.
    n.cancelWhenDone(MsCliManPhaseDone);
    n.cancelRequests();
    MsCliManifest& m = Man();
    m.state = MSCLI_MANIFEST_IDLE;
    m.map = MSCLI_NO_MAP;
    m.version = 0;
}

void MsCliManLeave() {
    MsCliManifest& m = Man();
    if (m.state != MSCLI_MANIFEST_IDLE)
        MsCliManCancel();
    // The save must come before the reset, which clears the cache and the loaded bit the save
    // looks for.
    MsCliManCacheSave();
    MsCliManCacheReset();
    FreeBuffers(m);
    m.queue.Free();
    m.skillIconFiles.Free();
}

void MsCliBuildSkillIconSet() {
    MsCliManifest& m = Man();
    // The set is built once and MsCliManLeave does not free it, so it serves later games as well.
    if (m.skillIconSet.Count())
        return;
    for (u32 skill = 0; skill < CONST_SKILL_COUNT; ++skill) {
        const ConstSkillRecord* r = ConstSkillGet(skill);
        for (u32 file : {r->icon, r->altIcon})
            if (file)
                m.skillIconSet.Push(file);
    }
    std::sort(m.skillIconSet.begin(), m.skillIconSet.end());
    // Duplicates can be removed this way only because the sort has put them side by side: 5, 9, 9,
    // 12 is cut to three entries.
    const u32* last = std::unique(m.skillIconSet.begin(), m.skillIconSet.end());
    m.skillIconSet.Truncate(u32(last - m.skillIconSet.begin()));
}

void MsCliManPhaseDone() {
    MsCliContext* c = MsCliGetContext();
    if (!c)
        return;
    MsCliManifest& m = c->manifest;
    const bool mapped = m.map < MSCLI_MANIFEST_MAPS;
    // A finished phase 3 answers a request from the pump, so the version is recorded and saved
    // before the next request goes out.
    if (m.state == 3) {
        if (mapped)
            MsCliManSetVersion(m.map, m.version);
        MsCliManCacheSave();
        MsCliManPump();
    } else if (m.state == 0) {
        // For phase 0 the version is recorded only in instance type 1; message 139 goes out in
        // either case.
        if (c->instanceType == 1 && mapped) {
            MsCliManSetVersion(m.map, m.version);
            MsCliManCacheSave();
        }
        if (m.skillIconFiles.Count()) {
            // Handlers may leave the game: the files are taken out first.
            TArray<u32> files(std::move(m.skillIconFiles));
            MsCliSkillIconsEvent e{files.Count(), files.Ptr()};
            FrMsgBroadcast(MSCLI_EVENT_SKILL_ICONS, FrParam(&e), 0);
            c = Ctx();
        }
        Send(mscli::RecId{139});
    }
    MsCliManifest& after = c->manifest;
    after.state = MSCLI_MANIFEST_IDLE;
    after.map = MSCLI_NO_MAP;
    after.version = 0;
}

namespace mscli {

void OnIdListBuffer(const RecWord& r) {
    MsCliManifest& m = Man();
    if (r.a > 1) {
        LogPrintfA(2, "MsCliMan: Invalid manifest phase buffer %u", r.a);
        FreeBuffers(m);
        return;
    }
    // Choosing a buffer also empties it, so a list always starts afresh. Buffer 1 takes file ids
    // and buffer 0 composite ids.
    m.lists[r.a].Free();
    m.receiving = r.a;
}

void OnIdList(const RecIdList& r) {
    MsCliManifest& m = Man();
    if (m.receiving > 1) {
        LogPrintfA(2, "MsCliMan: message %u without a buffer dropped", r.id);
        FreeBuffers(m);
        return;
    }
    // A list may arrive in several messages, each appended here. The count is cut to what one
    // message can hold, and the limit applies to the whole list, so many small pieces cannot grow
    // it without end.
    TArray<u8>& list = m.lists[m.receiving];
    const u32 n = r.count < kIdListBytes ? r.count : kIdListBytes;
    if (u64(list.Count()) + n > MSCLI_IDLIST_MAX_BYTES) {
        LogPrintfA(2, "MsCliMan: id list beyond %u bytes dropped", MSCLI_IDLIST_MAX_BYTES);
        FreeBuffers(m);
        return;
    }
    list.Reserve(n);
    for (u32 i = 0; i < n; ++i)
        list.Push(r.bytes[i]);
}

void OnManifestPhase(const RecTriple& r) {
    const u32 p = r.a, map = r.b, version = r.c;
    MsCliContext* c = Ctx();
    MsCliManifest& m = c->manifest;
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    // Checked before use, because the phase number indexes kPhases and the map number indexes the
    // cache.
    if (c->instanceType == MSCLI_INSTANCE_NONE || p >= std::size(kPhases) || map >= MSCLI_MANIFEST_MAPS) {
        LogPrintfA(2, "MsCliMan: phase %u for map %u %s dropped", p, map,
                   c->instanceType == MSCLI_INSTANCE_NONE ? "outside a map" : "beyond the table");
        FreeBuffers(m);
        return;
    }
    const Phase& phase = kPhases[p];
    if ((phase.flags & kDeferrable) && n.defersRequests()) {
        FreeBuffers(m);
        return;
    }
    TArray<u32> files, composites;
    if (!MsCliManDecodeIdList(m.lists[1].Ptr(), m.lists[1].Count(), &files) ||
        !MsCliManDecodeIdList(m.lists[0].Ptr(), m.lists[0].Count(), &composites)) {
        LogPrintfA(2, "MsCliMan: malformed id list of phase %u for map %u dropped", p, map);
        FreeBuffers(m);
        return;
    }
    if (m.state < std::size(kPhases)) {
        const u32 running = kPhases[m.state].level;
        // A higher level cancels the running phase, a lower one is dropped, and an equal one goes
        // ahead without a cancel. Phase 0 at level 3 cancels a running phase 3 at level 1, while
        // phase 1 at level 2 is dropped during phase 0.
        if (phase.level > running) {
            MsCliManCancel();
        } else if (phase.level < running) {
            FreeBuffers(m);
            return;
        }
    }
    if (p == 0 && c->instanceType == 0)
        n.baseCompositeFiles(&files);
    // Composite ids are not requested themselves; the neighbour adds the files behind them to the
    // same list.
    n.compositeFiles(composites.Count(), composites.Ptr(), &files);
    // Skill icons among the files are remembered here and announced together when phase 0
    // completes.
    if (c->instanceType == 1 && p != 2) {
        for (u32 file : files)
            if (InIconSet(m, file))
                m.skillIconFiles.Push(file);
    }
    // Set before the files are requested, because MsCliManPhaseDone reads map, version and state
    // when the callback comes.
    m.map = map;
    m.version = version;
    m.state = p;
    FreeBuffers(m);
    n.requestFiles(files.Count(), files.Ptr(), phase.flags);
    // Phase 2 is the one without a callback, so its completion does not bring the state back to
    // idle.
    if (phase.callback)
        n.whenDone(MsCliManPhaseDone, phase.queue);
}

void OnManifestVersions(const RecVersions& r) {
    MsCliManifest& m = Man();
    const u32 count = r.count < std::size(r.pairs) ? r.count : u32(std::size(r.pairs));
    for (u32 i = 0; i < count; ++i) {
        const u32 map = r.pairs[i].map, version = r.pairs[i].version;
        if (map >= MSCLI_MANIFEST_MAPS) {
            LogPrintfA(2, "MsCliMan: manifest version of map %u dropped", map);
            continue;
        }
        // A map whose cached version matches is only marked as seen; the others are queued for a
        // request of their own.
        if (MsCliManIsCurrent(map, version)) {
            MsCliManSetVersion(map, version);
        } else if (m.queue.Count() < MSCLI_MANIFEST_QUEUE_MAX) {
            m.queue.Push(map);
        } else {
            LogPrintfA(2, "MsCliMan: request queue full, map %u dropped", map);
        }
    }
    MsCliManCacheSave();
    // One call starts the chain for the whole batch, after the new seen bits are saved.
    MsCliManPump();
}

}  // namespace mscli
