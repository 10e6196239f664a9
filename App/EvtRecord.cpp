// Event records: compact recording of dispatched events, record files
// beginning "rtve", and their playback into a replaying context.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "App/EvtInternal.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatPrivateFile.h"
#include "Platform/PlatPatch.h"

// A recording in memory. Records sit already encoded in chunks, total is their byte count without
// the file header, and EvtRecAppend refuses a record that would take total past limit.
struct EvtRecorder {
    std::vector<std::vector<u8>> chunks;
    u32 total = 0;
    u32 limit = 0xFFFFFFFFu;
};

namespace {

constexpr u32 kChunkMin = 8192;

u32 Rd32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

void SetError(char* error, u32 errorSize, const char* format, const char* path, u32 a = 0,
              u32 b = 0) {
    if (!error || !errorSize)
        return;
    std::snprintf(error, errorSize, format, path, a, b);
}

class EvtFile : public EvtSource {
public:
    std::vector<u8> bytes;
    size_t cursor = 8;
    EvtContext* context = nullptr;

    void Attach(EvtContext* c) override {
        if (context)
            AssertFatal("already attached", "EvtFile", __LINE__);
        context = c;
        EvtSetFastPlayback(c);
    }
    // Loads records into the pending queue for as long as they parse, whatever is already waiting
    // there. When nothing is consumed, at the end or at an invalid record, it returns 0 and
    // EvtPlaybackPass deletes this source.
    u32 Feed(u32) override {
        u32 left = u32(bytes.size() - cursor);
        u32 remaining = left;
        EvtQueueLoadRecords(&context->pending, bytes.data() + cursor, &remaining);
        cursor += left - remaining;
        if (remaining == left)
            return 0;
        EvtWake(context);
        return 1;
    }
};

// 1 dispatched, 0 refused (put back), 2 consumed without dispatch.
u32 PlaybackDispatch(EvtContext* c, const EvtQueueItem& item) {
    switch (item.id) {
    case EvtIdTick: {
        c->flags &= ~EVT_CTX_WAITING;
        if (!(c->flags & EVT_CTX_FAST_PLAYBACK)) {
            u32 dt = Rd32(item.payload);
            // Compares game time after this tick with real time up to the last run. With game time
            // 1000, a tick of 50 and real time 1020, the tick is 30 ms early: period becomes 30
            // and the tick is put back for a later pass. Fast playback skips this wait.
            u32 game = c->time - c->timeBase + dt;
            u32 real = c->lastRun - c->created;
            if (i32(game - real) > 0) {
                c->period = game - real;
                c->flags |= EVT_CTX_WAITING;
                return 0;
            }
        }
        break;
    }
    case EvtIdRender:
        // Input waiting in the context runs before the frame. If that sets EVT_CTX_DESTROY, the
        // render is refused and nothing more is dispatched in this pass.
        EvtRunQueue(c, &c->input);
        if (c->flags & EVT_CTX_DESTROY)
            return 0;
        break;
    case EvtIdStart:
        if (c->flags & EVT_CTX_STARTED)
            return 2;  // a record holds one start
        break;
    case EvtIdShutdown:
    case 19:
    case EvtIdReplayEnd:
        return 2;
    case EvtIdBarrier: {
        u32 id = Rd32(item.payload);
        CritSectLock lock(&c->barrierLock);
        // The awaited id is set and the set searched under one lock, so a thread passing the
        // barrier under that lock can't come between the two. Until then the event stays at the
        // head and holds back everything after it.
        c->awaitedBarrier = id;
        if (!c->passedBarriers.count(id))
            return 0;
        c->awaitedBarrier = 0;
        break;
    }
    default:
        break;
    }
    if (item.id != EvtIdStart && !(c->flags & EVT_CTX_STARTED))
        return 2;  // nothing reaches a context before its start
    EvtDispatch(c, item.id, item.size, item.payload, 1, item.live);
    return 1;
}

}  // namespace

EvtRecorder* EvtRecCreate(u32 limit) {
    auto* r = new EvtRecorder;
    r->limit = limit;
    return r;
}

void EvtRecDestroy(EvtRecorder* r) {
    delete r;
}

u32 EvtRecBytes(const EvtRecorder* r) {
    return r->total;
}

u32 EvtRecAppend(EvtRecorder* r, u32 id, u32 size, const void* payload, u32 live) {
    if (id >= EVT_ID_COUNT || id >= 128)
        AssertFatal("id < EVT_ID_COUNT", "EvtRec", __LINE__);
    const i32 fixed = g_evtPayloadSize[id];
    if (fixed >= 0 && u32(fixed) != size)
        AssertFatal("fixed-size event with another size", "EvtRec", __LINE__);
    if (fixed < 0 && size > 0xFFFF)
        return 0;
    // One byte for id and live flag, two length bytes only for ids without a fixed size, then the
    // payload. A variable payload of 300 takes 303 bytes, its length stored low byte first as
    // 0x2C, 0x01.
    u32 recSize = size + 1 + (fixed < 0 ? 2 : 0);
    if (u64(r->total) + recSize > r->limit)
        return 0;
    // A record never spans chunks: if the last one lacks room, a new one is reserved, so appending
    // doesn't reallocate a chunk.
    if (r->chunks.empty() || r->chunks.back().capacity() - r->chunks.back().size() < recSize) {
        u32 cap = recSize < kChunkMin ? kChunkMin : recSize;
        cap = (cap + 1023u) & ~1023u;
        r->chunks.emplace_back();
        r->chunks.back().reserve(cap);
    }
    std::vector<u8>& chunk = r->chunks.back();
    chunk.push_back(u8(id | (live ? 0x80u : 0u)));
    if (fixed < 0) {
        chunk.push_back(u8(size));
        chunk.push_back(u8(size >> 8));
    }
    const u8* p = static_cast<const u8*>(payload);
    chunk.insert(chunk.end(), p, p + size);
    r->total += recSize;
    return 1;
}

// Writes magic and build id, then all chunks in order. The build id ties the file to this build,
// since EvtRecCheckHeader refuses any other.
u32 EvtRecSave(EvtRecorder* r, const char16_t* path) {
    std::vector<u8> out(8);
    u32 head[2] = {EVT_REC_MAGIC, AppGetBuildId()};
    std::memcpy(out.data(), head, 8);
    out.reserve(8 + r->total);
    for (auto& chunk : r->chunks)
        out.insert(out.end(), chunk.begin(), chunk.end());
    return PlatWritePrivateFile(OsWideToUtf8(path).c_str(), out.data(), out.size()) ? 1 : 0;
}

// Tells whether a payload has the size its id calls for. Fixed sizes must match exactly; variable
// ones need their header and, for start and post, a length word that agrees: a 20-byte post must
// hold 8 at offset 8. Size is tested before Rd32 so that the reads stay within the payload.
u32 EvtRecValid(u32 id, u32 size, const u8* p) {
    if (id >= EVT_ID_COUNT)
        return 0;
    const i32 fixed = g_evtPayloadSize[id];
    if (fixed >= 0)
        return u32(fixed) == size;
    switch (id) {
    case EvtIdStart:  // {file time, ms, extra size}, then the extra data
        return size >= sizeof(EvtStartHeader) && Rd32(p + 12) == size - 16 &&
               (Rd32(p) | Rd32(p + 4)) != 0;
    // These minimums equal the header sizes that EvtOsTranslate passes to PostBlock for the same
    // ids.
    case 10:
    case 12:
        return size >= 32;
    case 15:
        return size >= 16;
    case 18:
        return size >= 36;
    case EvtIdPost:
        return size >= 12 && Rd32(p + 8) == size - 12;
    default:
        return 0;
    }
}

// Gives recorded indices the same range checks as live ones get in EvtOsTranslate. It reads p
// without a size test, so EvtRecValid must have passed first.
static u32 KeyOrButtonValid(u32 id, const u8* p) {
    switch (id) {
    case EvtIdKeyDown:
    case EvtIdKeyUp:
        return Rd32(p) < EVT_KEY_COUNT;
    case EvtIdMouseDown:
    case EvtIdMouseUp:
        return Rd32(p) < EVT_BUTTON_COUNT;
    default:
        return 1;
    }
}

// Decodes one record without copying: out->payload points into the caller's buffer. The cursor
// moves only on success, so a failed record stays unread. The plain end of the data also returns
// 0, but without the log line.
u32 EvtRecParse(const u8** cursor, const u8* end, EvtRecItem* out) {
    const u8* p = *cursor;
    if (p >= end)
        return 0;
    u32 id = p[0] & 0x7Fu;
    u32 live = p[0] >> 7;
    ++p;
    u32 size;
    bool ok = id < EVT_ID_COUNT;
    if (ok && g_evtPayloadSize[id] < 0) {
        ok = end - p >= 2;
        size = ok ? u32(p[0] | (p[1] << 8)) : 0;
        p += ok ? 2 : 0;
    } else {
        size = ok ? u32(g_evtPayloadSize[id]) : 0;
    }
    ok = ok && u64(end - p) >= size && EvtRecValid(id, size, p) && KeyOrButtonValid(id, p);
    if (!ok) {
        LogPrintfA(2, "Event log file invalid");
        return 0;
    }
    out->id = id;
    out->size = size;
    out->live = live;
    out->payload = p;
    *cursor = p + size;
    return 1;
}

u32 EvtRecCheckHeader(const u8* begin, const u8* end, u32* foundBuild) {
    if (end - begin < 8)
        return 0;
    u32 build = Rd32(begin + 4);
    if (foundBuild)
        *foundBuild = build;
    return Rd32(begin) == EVT_REC_MAGIC && build == AppGetBuildId() ? 1 : 0;
}

static EvtSource* FileFromVector(std::vector<u8> bytes, const char* name, char* error,
                                 u32 errorSize) {
    u32 found = 0;
    const u8* b = bytes.data();
    // Only the header is checked on opening; an invalid record shows up later, when Feed reaches
    // it.
    if (!EvtRecCheckHeader(b, b + bytes.size(), &found)) {
        if (bytes.size() >= 8 && Rd32(b) == EVT_REC_MAGIC)
            SetError(error, errorSize,
                     "Incorrect build id for playback file '%s': found %u, expected %u", name,
                     found, AppGetBuildId());
        else
            SetError(error, errorSize, "Invalid playback file '%s'", name);
        return nullptr;
    }
    auto* f = new EvtFile;
    f->bytes = std::move(bytes);
    return f;
}

EvtSource* EvtFileOpen(const char16_t* path, char* error, u32 errorSize) {
    std::string name = OsWideToUtf8(path);
    // Read without stream exceptions: a folder or an unreadable file is refused.
    std::vector<u8> bytes;
    if (PlatFileReadWhole(name.c_str(), &bytes) != 0) {
        SetError(error, errorSize, "Failed to open playback file '%s'", name.c_str());
        return nullptr;
    }
    return FileFromVector(std::move(bytes), name.c_str(), error, errorSize);
}

EvtSource* EvtFileFromBytes(const void* bytes, u32 size, char* error, u32 errorSize) {
    const u8* p = static_cast<const u8*>(bytes);
    return FileFromVector(std::vector<u8>(p, p + size), "(memory)", error, errorSize);
}

void EvtSourceDestroy(EvtSource* source) {
    delete source;
}

void EvtRecordDispatched(EvtContext* c, u32 id, u32 size, const void* payload, u32 live) {
    u32 ok;
    if (id == EvtIdStart && c->redactSize) {
        // The bytes are zeroed in a copy, since the payload is const and belongs to the caller.
        // The length is kept, so the record still parses. Offset 4 and size 8 clear bytes 4 to 11
        // of the data behind the start header; a range past the end is cut.
        std::vector<u8> copy(static_cast<const u8*>(payload),
                             static_cast<const u8*>(payload) + size);
        u64 from = u64(sizeof(EvtStartHeader)) + c->redactOffset;
        u64 to = from + c->redactSize;
        if (to > size)
            to = size;
        if (from < to)
            std::memset(copy.data() + from, 0, size_t(to - from));
        ok = EvtRecAppend(c->recorder, id, size, copy.data(), live);
    } else {
        ok = EvtRecAppend(c->recorder, id, size, payload, live);
    }
    // A refused append, as when the limit is reached, drops the whole recording. An empty one
    // takes its place, with no file name.
    if (!ok) {
        EvtRecDestroy(c->recorder);
        c->recorder = EvtRecCreate(EVT_REC_LIMIT);
        c->recordFile[0] = 0;
    }
}

// One playback step: dispatches pending events until one is refused or a render has gone out, so a
// pass plays at most one frame.
void EvtPlaybackPass(EvtContext* c) {
    EvtQueueReader reader;
    EvtQueueTakeAll(&c->pending, &reader);
    EvtQueueItem item;
    while (EvtQueueNext(&reader, &item)) {
        u32 result = PlaybackDispatch(c, item);
        if (result == 0) {
            EvtQueuePutBack(&reader);
            break;
        }
        if (result == 1 && item.id == EvtIdRender)
            break;
    }
    // The unread rest goes back before Feed appends more, which keeps the recorded order.
    EvtQueueEnd(&reader);
    if (c->source) {
        if (!c->source->Feed(EvtQueuePendingBytes(&c->pending))) {
            delete c->source;
            c->source = nullptr;
        }
    }
}
