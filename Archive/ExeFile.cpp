/*
 * Keeps open archive files shared by path and serves their streams as reference-counted memory
 * blocks, read in the background and unpacked on first lock. Each call takes s_lock, finds the
 * stream through the engine's entry index and calls the engine, which calls back into the Engine
 * functions to issue disk requests; VolumeIoDone finishes those. A request in flight holds both
 * its block and its volume. Callers open or write a stream to get a token, lock it, unlock the
 * content and release the token. The layer class at the end routes archive calls here and plain
 * files to the disk layer.
 */
#include "Archive/ExeFile.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/compress/CmpIo.h"
#include "Base/os/ExeDiskFile.h"
#include "Base/os/ExeIo.h"
#include "Base/os/FileDisk.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

// One allocation: this header, then the bytes, then two zero bytes. Callers see only the address
// of data, and BlockOf steps back from it to the header.
struct Block {
    // Held by the stream that owns the block, by each request in flight, and once by all locks
    // together.
    u32 refs;
    u32 error;
    // Zero means no check. The engine fills it through the pointer given to ExeArchiveRead, and
    // VolumeIoDone clears it after the compare.
    u32 expectedCrc;
    // Bytes at the end of data that are trailer records; they are counted in length.
    u32 trailer;
    ExeDiskFile* ioFile;
    u32 ioKey;
    u32 locks;
    // Set only while a request is in flight, when it also stands for a reference on the volume.
    ExeFileArchive* owner;
    u32 length;
    u32 capacity;  // data bytes the allocation holds, beside the two zero bytes
    u32 state;     // 0 idle, 1 reading, 2 writing
    alignas(8) u8 data[1];
};

enum : u32 { BLOCK_IDLE = 0, BLOCK_READING = 1, BLOCK_WRITING = 2 };

// One opened or written stream of a volume. It lives as long as some caller's token counts on it,
// even if its entry goes away first.
struct Stream {
    u32 refs = 1;
    // True while volume->hash[index] is this object. When false the object is an orphan: it keeps
    // its block, but a lookup by entry no longer finds it.
    bool hashed = false;
    u32 index = 0;
    ExeFileArchive* volume = nullptr;
    ArchiveFileId id = 0;
    u32 stream = 0;
    Block* block = nullptr;
};

}  // namespace

struct ExeFileArchive {
    std::u16string path;
    // One for each opener, each stream token and each read or write in flight, plus a single one
    // for all pending flushes and markers.
    u32 refs = 1;
    ExeDiskFile* file = nullptr;
    u32 openError = 0;  // 0: opened read-write
    ExeArchive* engine = nullptr;
    std::unordered_map<u32, Stream*> hash;  // by entry index
    std::vector<Stream*> streams;           // every stream object, hashed or not
    // Set only around ExeArchiveWrite, so that EngineWrite can recognise bytes that already lie in
    // this stream's block.
    Stream* writing = nullptr;
    bool modified = false;
    // What the opener asked for, not what the system granted: a file opened without the write flag
    // may still have a read-write handle.
    bool writable = false;
    bool failed = false;  // a write or sync failed: no further commit completes
    u32 pending = 0;
};

namespace {

// Guards all the state here and the engine calls. Wait and IoCapWait leave it once, so state seen
// before such a call may have changed after it.
CritSect s_lock;
// Bytes issued and not yet completed, over all archives; compared with s_ioCap, where zero means
// no limit.
u64 s_inFlight = 0;
u64 s_ioCap = 0;
std::map<std::u16string, ExeFileArchive*> s_archives;  // exact paths
std::map<std::u16string, u32> s_diskPaths;             // open disk volumes per path
// Lock counts keyed by content address. The layer's Unlock uses it to tell archive content from
// content of the disk layer.
std::unordered_map<const void*, u32> s_locked;         // our locked contents

// Freed large blocks wait here for the next stream of about their size: a
// fresh block of many MiB costs a page fault and a zeroed page every few KiB,
// more than reading the bytes into it. Sanitised builds free at once, so a
// stale content pointer still reads freed memory there.
#ifdef TL_SANITIZE
constexpr u32 kSpareSlots = 0;
#else
constexpr u32 kSpareSlots = 4;
#endif
constexpr u32 kSpareMin = 1u << 20;
constexpr u64 kSpareBytes = 96ull << 20;
// The extra slot lets BlockRelease append first and evict afterwards.
Block* s_spare[kSpareSlots + 1];  // oldest first
u32 s_spareCount = 0;
u64 s_spareTotal = 0;

// Hands the block to the caller and closes the gap, which keeps the array in order of age.
Block* SpareRemove(u32 i) {
    Block* b = s_spare[i];
    s_spareTotal -= b->capacity;
    for (--s_spareCount; i < s_spareCount; ++i)
        s_spare[i] = s_spare[i + 1];
    return b;
}

// The smallest spare that holds length without wasting more than half of it.
Block* SpareTake(u32 length) {
    u32 best = s_spareCount;
    for (u32 i = 0; i < s_spareCount; ++i) {
        const u32 cap = s_spare[i]->capacity;
        // For a length of 2 MiB this accepts capacities from 2 to 3 MiB. The sum is taken in 64
        // bits so that it cannot wrap for large lengths.
        if (cap >= length && u64(cap) <= u64(length) + length / 2 &&
            (best == s_spareCount || cap < s_spare[best]->capacity))
            best = i;
    }
    return best == s_spareCount ? nullptr : SpareRemove(best);
}

void SpareClear() {
    while (s_spareCount)
        MemFree(SpareRemove(0));
}

// Returns a block with one reference, owned by the caller. The data bytes are not cleared, and a
// reused block still holds old ones; only the header and the two bytes past length are set.
Block* BlockCreate(u32 length, u32 trailer) {
    Block* b = length >= kSpareMin ? SpareTake(length) : nullptr;
    // Read before the header is cleared below. A reused block keeps its real capacity, which may
    // exceed length, so that the spare totals stay right.
    const u32 capacity = b ? b->capacity : length;
    if (!b)
        b = static_cast<Block*>(MEMALLOC(u32(offsetof(Block, data) + u64(length) + 2), 0));
    std::memset(b, 0, offsetof(Block, data));
    b->capacity = capacity;
    b->refs = 1;
    b->length = length;
    b->trailer = trailer;
    b->data[length] = 0;
    b->data[length + 1] = 0;
    return b;
}

// Valid only for the exact address of a block's data, not for a pointer into the middle of it.
Block* BlockOf(const void* content) {
    return reinterpret_cast<Block*>(const_cast<u8*>(static_cast<const u8*>(content)) -
                                    offsetof(Block, data));
}

void BlockRelease(Block* b) {
    if (!b)
        return;
    ASSERT(b->refs > 0);
    if (--b->refs)
        return;
    // With no archive open a block is freed at once, because the spares are cleared when the last
    // archive closes and one parked later would stay behind.
    if (b->capacity < kSpareMin || b->capacity > kSpareBytes || kSpareSlots == 0 ||
        s_archives.empty()) {
        MemFree(b);
        return;
    }
    s_spare[s_spareCount++] = b;
    s_spareTotal += b->capacity;
    // Evicts from the oldest end. With spares of 40 and 40 MiB, adding one of 20 makes 100, over
    // the 96 limit, so the first 40 goes and 60 remain.
    while (s_spareCount > kSpareSlots || s_spareTotal > kSpareBytes)
        MemFree(SpareRemove(0));
}

// Turns the block into empty content in place, so addresses already handed out stay valid. Writing
// two bytes is fine even for length zero, as each allocation has two beyond its data.
void BlockEmpty(Block* b) {
    b->error = 1;
    b->length = 0;
    b->trailer = 0;
    b->data[0] = 0;
    b->data[1] = 0;
}

void VolumeRelease(ExeFileArchive* v);

// The lock must be dropped here, since VolumeIoDone needs it to finish the request. Callers have
// to test their state again afterwards.
void Wait(u32 key) {
    CritSectLeave(&s_lock);
    ExeIoWait(key, kExeInfinite);
    CritSectEnter(&s_lock);
}

// The test comes before the new request is added, so the cap can be overshot by one request: with
// a cap of 10 and 9 in flight, a request of 5 still starts and makes 14. The first pass sleeps 0
// ms, later ones 1 ms.
void IoCapWait() {
    for (u32 ms = 0; s_ioCap && s_inFlight >= s_ioCap; ms = 1) {
        CritSectLeave(&s_lock);
        ExeSleep(ms);
        CritSectEnter(&s_lock);
    }
}

// The block and its owner live until the request completes.
void BlockStartIo(Block* b, ExeFileArchive* owner, u32 state, u32 length) {
    ++b->refs;
    ++owner->refs;
    b->owner = owner;
    b->ioFile = owner->file;
    b->state = state;
    // VolumeIoDone subtracts the request's count again, so length must be the size passed to the
    // request.
    s_inFlight += length;
}

void BlockStartRead(Block* b, ExeFileArchive* owner, u64 offset, u32 length) {
    ASSERT(b->state == BLOCK_IDLE);
    BlockStartIo(b, owner, BLOCK_READING, length);
    b->ioKey = ExeIoFileRead(owner->file, b->data, u32(offset), u32(offset >> 32), length,
                             EXE_IO_NOTIFY, b);
}

// The bytes at from must belong to b, whose reference keeps them in memory until the write
// completes.
void BlockStartWrite(Block* b, ExeFileArchive* owner, const void* from, u64 offset, u32 length) {
    BlockStartIo(b, owner, BLOCK_WRITING, length);
    b->ioKey = ExeIoFileWrite(owner->file, from, u32(offset), u32(offset >> 32), length,
                              EXE_IO_NOTIFY, b);
}

void BlockLock(Block* b) {
    // Only the first lock takes a reference; BlockUnlock gives it back with the last.
    if (b->locks++ == 0)
        ++b->refs;
    s_locked[b->data]++;
    // Only a read holds up a lock. During a write the bytes in memory are already complete. The
    // state is tested after each wait because VolumeIoDone changes it under the lock.
    while (b->state == BLOCK_READING)
        Wait(b->ioKey);
}

// The block may be freed on return. Its address leaves s_locked first, since a later allocation
// could get the same address.
void BlockUnlock(Block* b) {
    ASSERT(b->locks > 0);
    auto it = s_locked.find(b->data);
    if (it != s_locked.end() && --it->second == 0)
        s_locked.erase(it);
    if (--b->locks == 0)
        BlockRelease(b);
}

// Completions of every request of an archive file.
void VolumeIoDone(ExeDiskFile*, u32 operation, ExeDiskRequest* r, void**) {
    CritSectLock lock(&s_lock);
    // Reads and writes carry their block as completion data; flushes and markers carry the volume.
    if (operation == EXE_DISK_READ || operation == EXE_DISK_WRITE) {
        Block* b = static_cast<Block*>(r->completionData);
        ExeFileArchive* v = b->owner;
        b->state = BLOCK_IDLE;
        s_inFlight -= r->count;
        if (operation == EXE_DISK_READ) {
            // A failed read and a CRC mismatch end alike: the block becomes empty with its error
            // set, and the caller learns of it at the next lock.
            if (r->result != EXE_IO_OK ||
                (b->expectedCrc && Crc32(0, b->data, b->length) != b->expectedCrc))
                BlockEmpty(b);
            b->expectedCrc = 0;
        } else if (r->result != EXE_IO_OK && !v->failed) {
            LogPrintfA(1, "Archive write failed [%u]; changes are not committed", r->result);
            v->failed = true;
        }
        b->owner = nullptr;
        b->ioFile = nullptr;
        // Gives back the two references taken in BlockStartIo. The volume goes last because this
        // may be its final reference, which closes the file and deletes it.
        BlockRelease(b);
        VolumeRelease(v);
        return;
    }
    auto* v = static_cast<ExeFileArchive*>(r->completionData);
    if (r->result != EXE_IO_OK && !v->failed) {
        LogPrintfA(1, "Archive sync failed [%u]; changes are not committed", r->result);
        v->failed = true;
    }
    // After a failed write the table must not be made current.
    if (!v->failed)
        ExeArchiveIoDone(v->engine, operation == EXE_DISK_FLUSH ? ARCHIVE_IO_FLUSH_DONE
                                                                : ARCHIVE_IO_MARKER_DONE);
    // Counted down only after the engine has been told. If the engine issues its next flush or
    // marker from that call, pending goes from 1 to 2 and back to 1, and the volume stays alive
    // through the chain.
    if (--v->pending == 0)
        VolumeRelease(v);
}

// The first pending operation takes one volume reference for the whole group; VolumeIoDone returns
// it when the count reaches zero.
void AddPending(ExeFileArchive* v) {
    if (v->pending++ == 0)
        ++v->refs;
}

void EngineFlush(void* ctx) {
    auto* v = static_cast<ExeFileArchive*>(ctx);
    AddPending(v);
    ExeIoFileFlush(v->file, EXE_IO_NOTIFY, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED, v);
}

void EngineMarker(void* ctx) {
    auto* v = static_cast<ExeFileArchive*>(ctx);
    AddPending(v);
    // Reaches VolumeIoDone as an operation that is not a read, write or flush, which is there
    // taken for the marker.
    ExeIoFileNotify(v->file, EXE_IO_NOTIFY, v);
}

// The buffer must be the start of a block's data, as ExeFileStreamOpen passes it; any other
// address would give a wrong header.
void EngineRead(void* ctx, void* buffer, u64 offset, u32 size) {
    Block* b = BlockOf(buffer);
    ASSERT(size <= b->length);
    BlockStartRead(b, static_cast<ExeFileArchive*>(ctx), offset, size);
}

bool EngineReadNow(void* ctx, void* buffer, u64 offset, u32 size) {
    auto* v = static_cast<ExeFileArchive*>(ctx);
    u32 err = EXE_IO_OK;
    ExeIoFileRead(v->file, buffer, u32(offset), u32(offset >> 32), size, EXE_IO_IMMEDIATE, nullptr,
                  &err);
    return err == EXE_IO_OK;
}

// Bytes inside the block being written are sent from where they are, since the request's reference
// keeps them. All others, such as the engine's own tables, are copied because the engine may reuse
// its buffer on return.
void EngineWrite(void* ctx, const void* buffer, u64 offset, u32 size) {
    auto* v = static_cast<ExeFileArchive*>(ctx);
    Block* w = v->writing ? v->writing->block : nullptr;
    if (w && buffer >= w->data && static_cast<const u8*>(buffer) + size <= w->data + w->length) {
        BlockStartWrite(w, v, buffer, offset, size);
        return;
    }
    Block* b = BlockCreate(size, 0);
    std::memcpy(b->data, buffer, size);
    BlockStartWrite(b, v, b->data, offset, size);
    // Drops the creator's reference; the request's own keeps the copy until the write is done.
    BlockRelease(b);
}

// The engine gets no result from this call, so a failure is kept in failed, which stops later
// commit steps and the cut at close.
void EngineWriteNow(void* ctx, const void* buffer, u64 offset, u32 size) {
    auto* v = static_cast<ExeFileArchive*>(ctx);
    u32 err = EXE_IO_OK;
    ExeIoFileWrite(v->file, buffer, u32(offset), u32(offset >> 32), size, EXE_IO_IMMEDIATE, nullptr,
                   &err);
    if (err != EXE_IO_OK && !v->failed) {
        LogPrintfA(1, "Archive write failed [%u]; changes are not committed", err);
        v->failed = true;
    }
}

FileProgressFn s_progress = nullptr;  // only during an engine open, under the lock
void EngineProgress(void*, u32 step, u32 total) {
    if (s_progress)
        s_progress(step, total);
}

void VolumeRelease(ExeFileArchive* v) {
    ASSERT(v->refs > 0);
    if (--v->refs)
        return;
    // Each stream token holds a volume reference, so the list has to be empty once the count
    // reaches zero.
    if (!v->streams.empty()) {
        std::string open;
        char one[32];
        for (Stream* s : v->streams) {
            // The longest text is 26 characters, with eight hex digits in both numbers, so it fits
            // in 32 with its end mark.
            std::snprintf(one, sizeof one, "File 0x%x:0x%x", s->id, s->stream);
            open += one;
        }
        LogPrintfA(1, "Open files: %s", open.c_str());
        AssertFatal("no stream open at close", TL_FILE, __LINE__);
    }
    // The engine closes while the file is still open. The failed flag is tested only afterwards,
    // so a failed write-now during the close also prevents the cut.
    u64 end = v->engine ? ExeArchiveClose(v->engine) : 0;
    if (v->engine && v->modified && !v->failed)
        ExeIoFileClose(v->file, u32(end), u32(end >> 32));
    else
        ExeIoFileClose(v->file, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);
    auto it = s_archives.find(v->path);
    if (it != s_archives.end() && it->second == v)
        s_archives.erase(it);
    if (s_archives.empty())
        SpareClear();  // nothing left to read into them
    delete v;
}

// Opens the file and sets openError to zero if the handle is read-write, else to the error that a
// later request for writing should get.
ExeDiskFile* OpenOsFile(const char16_t* path, u32 flags, u32* error, u32* openError, u64* size,
                        ExeDiskNotifyProc proc, void* data) {
    ExeDiskFile* f = nullptr;
    *openError = 0;
    if (flags & EXE_FILE_OPEN_WRITE) {
        f = ExeIoFileOpen(path, proc, error, EXE_FILE_WRITE, 0, data, size, nullptr);
    } else if (flags & EXE_FILE_OPEN_SHARED_RO) {
        f = ExeIoFileOpen(path, proc, error, EXE_FILE_READ_ONLY, 0, data, size, nullptr);
        *openError = EXE_IO_ACCESS;
    } else {
        // A plain open first tries for a read-write handle on an existing file, so that a later
        // opener may write through the same volume. If that fails it falls back to read-only and
        // keeps the first error.
        u32 err = 0;
        f = ExeIoFileOpen(path, proc, &err, EXE_FILE_WRITE | EXE_FILE_MUST_EXIST, 0, data, size,
                          nullptr);
        if (!f) {
            *openError = err;
            f = ExeIoFileOpen(path, proc, error, EXE_FILE_READ_ONLY, 0, data, size, nullptr);
        }
    }
    return f;
}

// Goes through the engine's index, so ids that give the same index share one Stream. Index 0 means
// there is no such entry.
Stream* FindStream(ExeFileArchive* v, ArchiveFileId id, u32 stream) {
    u32 index = ExeArchiveFind(v->engine, id, stream);
    if (index) {
        auto it = v->hash.find(index);
        if (it != v->hash.end())
            return it->second;
    }
    return nullptr;
}

// A stream object whose entry was deleted or re-aliased under it.
Stream* FindOrphan(ExeFileArchive* v, ArchiveFileId id, u32 stream) {
    for (Stream* s : v->streams) {
        if (s->id == id && s->stream == stream && !s->hashed)
            return s;
    }
    return nullptr;
}

// After a delete or alias, entries of open streams may be gone or reused.
void UnhashStale(ExeFileArchive* v) {
    for (Stream* s : v->streams) {
        // The engine returns 0 for an entry that is gone and another index for one that moved;
        // both differ from the stored index. The object stays in streams with its block until its
        // tokens are released.
        if (s->hashed && ExeArchiveFind(v->engine, s->id, s->stream) != s->index) {
            v->hash.erase(s->index);
            s->hashed = false;
        }
    }
}

// Does not return the volume reference of the token; the caller does that afterwards, since the
// volume is still used here.
void StreamDrop(Stream* s) {
    ExeFileArchive* v = s->volume;
    if (--s->refs)
        return;
    // An orphan's index may now belong to another object, so only a hashed stream may erase it.
    if (s->hashed)
        v->hash.erase(s->index);
    for (size_t i = 0; i < v->streams.size(); ++i) {
        if (v->streams[i] == s) {
            v->streams.erase(v->streams.begin() + i);
            break;
        }
    }
    if (v->writing == s)
        v->writing = nullptr;
    // A block that is still locked survives this through its lock's reference, so its content
    // stays valid until it is unlocked.
    BlockRelease(s->block);
    delete s;
}

// Gives content of length zero that is not null, so that callers unlock it like any other. That
// unlock frees the block.
const void* LockEmpty() {
    Block* b = BlockCreate(0, 0);
    BlockLock(b);
    BlockRelease(b);  // the lock holds it
    return b->data;
}

// Expects b to be locked and leaves it so: the caller gets a valid address with size 0 and still
// has to unlock it. The error set here makes later locks of this block end here too.
const void* Corrupt(Stream* s, Block* b, u32* size) {
    LogPrintfA(2, "File 0x%x stream 0x%x is corrupt", s->id, s->stream);
    BlockEmpty(b);
    *size = 0;
    if (s->volume->writable)
        ExeArchiveMarkCorrupt(s->volume->engine);
    return b->data;
}

// Locks the current block of s, following a replacement made while waiting.
Block* LockCurrent(Stream* s) {
    for (;;) {
        Block* b = s->block;
        BlockLock(b);
        // Of two threads waiting for the same read, the first to resume may put an unpacked block
        // in its place. The second then has to move to that block.
        if (b == s->block)
            return b;
        BlockUnlock(b);
    }
}

// Shared by both write calls. A rawTrailer of ~0u means plain content; it cannot clash with a real
// trailer length, which is at most 0xFFFF.
void WriteLocked(ExeFileArchive* v, ArchiveFileId id, u32 stream, const void* data, u32 size,
                 u32 flags, u32 rawTrailer, u32* token) {
    ASSERT(v && id && token && (size == 0 || data));
    // Drops the lock, so it has to come before the stream is looked up.
    IoCapWait();
    v->modified = true;
    Stream* s = FindStream(v, id, stream);
    if (!s)
        s = FindOrphan(v, id, stream);
    if (!s) {
        s = new Stream;
        // Starts at zero because the token step below adds the writer's reference.
        s->refs = 0;
        s->volume = v;
        s->id = id;
        s->stream = stream;
        v->streams.push_back(s);
    }
    // A token counts once, however many writes go through it, and so matches a single release.
    if (*token == 0) {
        *token = 1;
        ++s->refs;
        ++v->refs;
    }
    // The old block is replaced, never overwritten: readers that have it locked and requests in
    // flight keep their own references to it.
    BlockRelease(s->block);
    Block* b = BlockCreate(size, 0);
    s->block = b;
    if (rawTrailer != ~0u) {
        std::memcpy(b->data, data, size);
        b->trailer = rawTrailer;
    } else if (flags & EXE_FILE_STORE_AS_GIVEN) {
        std::memcpy(b->data, data, size);
    } else if (size) {
        u32 packed = size;
        CmpCompress(b->data, &packed, data, size, nullptr, 0, 0);
        // The size record takes 8 bytes, so packing must save at least that. For 1000 bytes, 992
        // packed ones just fit with the record, while 993 are stored as given. Testing packed <
        // size first keeps the subtraction from wrapping.
        if (packed < size && size - packed >= 8) {
            // One record of 8 bytes: its own length, its type, then the unpacked size that
            // ExeFileStreamLock needs.
            u8* t = b->data + packed;
            const u16 len = 8, type = STREAM_TRAILER_SIZE;
            std::memcpy(t, &len, 2);
            std::memcpy(t + 2, &type, 2);
            std::memcpy(t + 4, &size, 4);
            b->length = packed + 8;
            b->trailer = 8;
        } else {
            // Copied from the source again, since the compressor worked in this same buffer.
            std::memcpy(b->data, data, size);  // no room for the trailer: stored as given
        }
        // Packing shortens length, so the two zero bytes are set again behind the new end.
        b->data[b->length] = 0;
        b->data[b->length + 1] = 0;
    }
    v->writing = s;
    u32 index = ExeArchiveWrite(v->engine, id, stream, b->data, b->length, b->trailer);
    v->writing = nullptr;
    // The engine may have placed the stream in another entry; the old index must not lead here any
    // more.
    if (s->hashed && s->index != index) {
        v->hash.erase(s->index);
        s->hashed = false;
    }
    if (!s->hashed) {
        auto it = v->hash.find(index);
        // The older object becomes an orphan before its place is taken, or its later release would
        // erase the new stream's place.
        if (it != v->hash.end())
            it->second->hashed = false;  // an entry reused under an older object
        s->index = index;
        s->hashed = true;
        v->hash[index] = s;
    }
}

}  // namespace

// Returns the volume already open for this exact path with one more reference, or opens a new one.
// Each success needs one ExeFileArchiveRelease.
ExeFileArchive* ExeFileArchiveOpen(const char16_t* fullPath, u32 flags, u32* error,
                                   FileProgressFn progress) {
    ASSERT(fullPath && fullPath[0] && error);
    CritSectLock lock(&s_lock);
    *error = 0;
    std::u16string path(fullPath);
    auto it = s_archives.find(path);
    if (it != s_archives.end()) {
        ExeFileArchive* v = it->second;
        // The shared handle is read-only, so a request to write gets the error kept from the first
        // open.
        if ((flags & EXE_FILE_OPEN_WRITE) && v->openError) {
            *error = v->openError;
            return nullptr;
        }
        ++v->refs;
        return v;
    }
    if (s_diskPaths.count(path)) {
        *error = FILE_ERR_IN_USE;
        return nullptr;
    }
    auto* v = new ExeFileArchive;
    v->path = path;
    u64 size = 0;
    v->file = OpenOsFile(fullPath, flags, error, &v->openError, &size, VolumeIoDone, v);
    if (!v->file) {
        delete v;
        return nullptr;
    }
    // The engine may create an archive only if the caller asked to write, while its write
    // operations depend on the handle actually obtained.
    v->writable = (flags & EXE_FILE_OPEN_WRITE) != 0;
    const bool rw = v->openError == 0;
    s_progress = progress;
    ArchiveOpenStatus status = ARCHIVE_OPEN_OK;
    v->engine = ExeArchiveOpen(v->writable, rw ? EngineFlush : nullptr, size, EngineRead,
                               EngineReadNow, EngineProgress, rw ? EngineMarker : nullptr,
                               rw ? EngineWrite : nullptr, rw ? EngineWriteNow : nullptr, v,
                               &status);
    s_progress = nullptr;
    if (!v->engine) {
        ExeIoFileClose(v->file, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);
        delete v;
        *error = FILE_ERR_ARCHIVE;
        return nullptr;
    }
    // Entered only after everything has succeeded, so the failure paths above can delete the
    // volume directly.
    s_archives[path] = v;
    return v;
}

// Returns the opener's reference only. The file stays open while tokens or requests still hold the
// volume.
void ExeFileArchiveRelease(ExeFileArchive* v) {
    ASSERT(v);
    CritSectLock lock(&s_lock);
    VolumeRelease(v);
}

bool ExeFileHasStream(ExeFileArchive* v, ArchiveFileId id, u32 stream) {
    ASSERT(v && id);
    CritSectLock lock(&s_lock);
    return ExeArchiveFind(v->engine, id, stream) != 0;
}

bool ExeFileStreamOpen(ExeFileArchive* v, ArchiveFileId id, u32 stream, u32 flags, u32* token) {
    ASSERT(v && id && token);
    CritSectLock lock(&s_lock);
    // Neither flag asks only whether the stream exists. Write alone succeeds without a token,
    // which the first write then sets.
    if (!(flags & (EXE_FILE_OPEN_READ | EXE_FILE_OPEN_WRITE)))
        return ExeArchiveFind(v->engine, id, stream) != 0;
    if (!(flags & EXE_FILE_OPEN_READ))
        return true;
    IoCapWait();
    u32 index = 0, size = 0, trailer = 0;
    // A missing entry is an error only for a pure read. With the write flag the token stays 0
    // until something is written.
    if (!ExeArchiveGetEntry(v->engine, id, stream, &index, &size, &trailer))
        return (flags & EXE_FILE_OPEN_WRITE) != 0;
    if (*token)
        return true;
    auto it = v->hash.find(index);
    // Another token already loaded this entry or is loading it, so the block is shared and no
    // second read is issued.
    if (it != v->hash.end()) {
        ++it->second->refs;
        ++v->refs;
        *token = 1;
        return true;
    }
    auto* s = new Stream;
    s->volume = v;
    s->id = id;
    s->stream = stream;
    s->index = index;
    s->hashed = true;
    s->block = BlockCreate(size, trailer);
    v->hash[index] = s;
    v->streams.push_back(s);
    ++v->refs;
    *token = 1;
    // Only starts the read; ExeFileStreamLock waits for it. An empty entry needs none, as its
    // block is already complete.
    if (size)
        ExeArchiveRead(v->engine, index, s->block->data, &s->block->expectedCrc);
    return true;
}

void ExeFileStreamRelease(ExeFileArchive* v, ArchiveFileId id, u32 stream, u32* token) {
    ASSERT(v && id && token);
    CritSectLock lock(&s_lock);
    if (!*token)
        return;
    Stream* s = FindStream(v, id, stream);
    if (!s)
        s = FindOrphan(v, id, stream);
    ASSERT_MSG(s, "release of a stream that is not open");
    *token = 0;
    // The stream goes before the volume, because VolumeRelease may delete the volume and asserts
    // that no streams are left.
    StreamDrop(s);
    VolumeRelease(v);
}

// A stream whose entry is gone counts as ready, so a polling caller goes on to the lock and gets
// empty content. A failed read also counts as ready and shows up there.
bool ExeFileStreamIsReady(ExeFileArchive* v, ArchiveFileId id, u32 stream) {
    ASSERT(v && id);
    CritSectLock lock(&s_lock);
    Stream* s = FindStream(v, id, stream);
    if (!s) {
        LogPrintfA(2, "File 0x%x stream 0x%x deleted while open for reading", id, stream);
        return true;
    }
    return s->block->state != BLOCK_READING;
}

// Waits for the read, then unpacks on the first lock and keeps the result as the stream's block,
// so later locks return it directly. The content stays valid until ExeFileUnlock.
const void* ExeFileStreamLock(ExeFileArchive* v, ArchiveFileId id, u32 stream, u32* size) {
    ASSERT(v && id && size);
    CritSectLock lock(&s_lock);
    Stream* s = FindStream(v, id, stream);
    if (!s) {
        ASSERT_MSG(FindOrphan(v, id, stream), "lock of a stream that is not open");
        *size = 0;
        return LockEmpty();
    }
    Block* b = LockCurrent(s);
    if (s->volume != v || !s->hashed) {  // deleted while we waited
        BlockUnlock(b);
        *size = 0;
        return LockEmpty();
    }
    if (b->error)
        return Corrupt(s, b, size);
    if (b->trailer == 0) {
        *size = b->length;
        return b->data;
    }
    // Trailer records: {u16 length, u16 type, data}, exactly filling the trailer.
    const u8* p = b->data + (b->length - b->trailer);
    const u8* end = b->data + b->length;
    bool haveSize = false;
    u32 full = 0;
    while (p < end) {
        u16 len = 0, type = 0;
        if (end - p < 4)
            return Corrupt(s, b, size);
        std::memcpy(&len, p, 2);
        std::memcpy(&type, p + 2, 2);
        // The length includes the 4 bytes of the record's head. A zero would keep the loop in
        // place for ever, and one past the end would read outside the trailer.
        if (len < 4 || len > end - p)
            return Corrupt(s, b, size);
        if (type == STREAM_TRAILER_SIZE) {
            if (len != 8)
                return Corrupt(s, b, size);
            std::memcpy(&full, p + 4, 4);
            haveSize = true;
        } else if (type & 0x8000) {
            // Unknown types with the top bit set make the stream unreadable; those without it are
            // skipped.
            return Corrupt(s, b, size);
        }
        p += len;
    }
    const u32 packed = b->length - b->trailer;
    Block* d;
    if (!haveSize || full == 0) {
        // The bytes before the trailer are the content; a copy keeps the
        // two zero bytes behind it.
        d = BlockCreate(packed, 0);
        std::memcpy(d->data, b->data, packed);
        full = packed;
    } else {
        // The new block with its header and two zero bytes must stay within the allocator's limit.
        // More packed than unpacked bytes is refused too, as the writer packs only when that is
        // smaller.
        if (full > MEM_MAX_SIZE - offsetof(Block, data) - 2 || packed > full)
            return Corrupt(s, b, size);
        d = BlockCreate(full, 0);
        if (!CmpDecompress(d->data, full, b->data, packed, nullptr, 0)) {
            BlockRelease(d);
            return Corrupt(s, b, size);
        }
    }
    // The stream's own reference keeps b alive up to the next line. Anyone else who has b locked
    // keeps the packed bytes.
    BlockUnlock(b);
    BlockRelease(s->block);
    s->block = d;
    BlockLock(d);
    *size = full;
    return d->data;
}

// Returns the stream's current block as it is: the stored bytes with their trailer, or, once
// ExeFileStreamLock has unpacked them, the content with trailer 0.
const void* ExeFileStreamLockRaw(ExeFileArchive* v, ArchiveFileId id, u32 stream, u32* size,
                                 u32* trailer) {
    ASSERT(v && id && size && trailer);
    CritSectLock lock(&s_lock);
    Stream* s = FindStream(v, id, stream);
    ASSERT_MSG(s, "lock of a stream that is not open");
    Block* b = LockCurrent(s);
    if (b->error) {
        *trailer = 0;
        return Corrupt(s, b, size);
    }
    *size = b->length;
    *trailer = b->trailer;
    return b->data;
}

void ExeFileUnlock(const void* content) {
    ASSERT(content);
    CritSectLock lock(&s_lock);
    ASSERT_MSG(s_locked.count(content), "unlock of content that is not locked");
    BlockUnlock(BlockOf(content));
}

void ExeFileStreamWrite(ExeFileArchive* v, ArchiveFileId id, u32 stream, const void* data,
                        u32 size, u32 flags, u32* token) {
    CritSectLock lock(&s_lock);
    WriteLocked(v, id, stream, data, size, flags, ~0u, token);
}

// The data already ends with its trailer records, which size includes; the bytes are stored
// without packing.
void ExeFileStreamWriteRaw(ExeFileArchive* v, ArchiveFileId id, u32 stream, const void* data,
                           u32 size, u32 trailer, u32* token) {
    ASSERT(trailer <= size && trailer <= 0xFFFF);
    CritSectLock lock(&s_lock);
    WriteLocked(v, id, stream, data, size, 0, trailer, token);
}

bool ExeFileDelete(ExeFileArchive* v, ArchiveFileId id) {
    ASSERT(v && id);
    CritSectLock lock(&s_lock);
    v->modified = true;
    bool found = ExeArchiveDelete(v->engine, id);
    // Streams still open on the deleted id become orphans: new locks give empty content, while
    // content already locked stays valid.
    UnhashStale(v);
    return found;
}

bool ExeFileAlias(ExeFileArchive* v, ArchiveFileId newId, ArchiveFileId existingId) {
    ASSERT(v && newId && existingId);
    CritSectLock lock(&s_lock);
    v->modified = true;
    bool found = ExeArchiveAlias(v->engine, newId, existingId);
    // The new id may have had a stream open on an entry of its own, which its lookup no longer
    // returns.
    UnhashStale(v);
    return found;
}

bool ExeFileGetIdRange(ExeFileArchive* v, ArchiveFileId id, ArchiveFileId* lowest,
                       ArchiveFileId* highest) {
    ASSERT(v && id && lowest && highest);
    CritSectLock lock(&s_lock);
    return ExeArchiveGetIdRange(v->engine, id, lowest, highest);
}

void ExeFileSetAutoCommit(ExeFileArchive* v, bool on) {
    ASSERT(v);
    CritSectLock lock(&s_lock);
    ExeArchiveSetAutoCommit(v->engine, on);
}

void ExeFileEnumerate(ExeFileArchive* v, TArray<ArchiveEnumRecord>* out) {
    ASSERT(v && out);
    CritSectLock lock(&s_lock);
    ExeArchiveEnumerate(v->engine, out);
}

// Zero removes the limit. Callers already waiting see the new value on their next pass.
void ExeFileSetIoCap(u64 bytes) {
    CritSectLock lock(&s_lock);
    s_ioCap = bytes;
}

bool ExeFileArchiveIsIdle(ExeFileArchive* v) {
    CritSectLock lock(&s_lock);
    return v->pending == 0 && ExeArchiveIsIdle(v->engine);
}

u32 ExeFileArchiveGeneration(ExeFileArchive* v) {
    CritSectLock lock(&s_lock);
    return ExeArchiveGeneration(v->engine);
}

// ---- The front end's layer -------------------------------------------------

namespace {

// Handed out in place of the disk layer's own handle; it remembers the path so that DiskRelease
// can count down s_diskPaths.
struct DiskWrap {
    FileDiskVolume* inner;
    std::u16string path;
};

// Handles are cast and not checked, so archive and disk handles given to this object must come
// from it.
class ArchiveLayer final : public FileLayer {
public:
    static ExeFileArchive* A(FileArchiveVolume* v) { return reinterpret_cast<ExeFileArchive*>(v); }
    static DiskWrap* D(FileDiskVolume* v) { return reinterpret_cast<DiskWrap*>(v); }

    FileArchiveVolume* ArchiveOpen(const char16_t* fullPath, u32 flags, u32* error,
                                   FileProgressFn progress) override {
        return reinterpret_cast<FileArchiveVolume*>(
            ExeFileArchiveOpen(fullPath, flags & (FILE_WRITE | FILE_SHARED_RO), error, progress));
    }
    void ArchiveRelease(FileArchiveVolume* v) override { ExeFileArchiveRelease(A(v)); }
    bool HasStream(FileArchiveVolume* v, u32 id, u32 stream) override {
        return ExeFileHasStream(A(v), id, stream);
    }
    bool StreamOpen(FileArchiveVolume* v, u32 id, u32 stream, u32 flags, u32* token) override {
        return ExeFileStreamOpen(A(v), id, stream, flags & (FILE_READ | FILE_WRITE), token);
    }
    void StreamRelease(FileArchiveVolume* v, u32 id, u32 stream, u32* token) override {
        ExeFileStreamRelease(A(v), id, stream, token);
    }
    bool StreamIsReady(FileArchiveVolume* v, u32 id, u32 stream) override {
        return ExeFileStreamIsReady(A(v), id, stream);
    }
    const void* StreamLock(FileArchiveVolume* v, u32 id, u32 stream, u32* size) override {
        return ExeFileStreamLock(A(v), id, stream, size);
    }
    void StreamWrite(FileArchiveVolume* v, u32 id, u32 stream, const void* data, u32 size,
                     u32 flags, u32* token) override {
        ExeFileStreamWrite(A(v), id, stream, data, size, flags, token);
    }
    bool Delete(FileArchiveVolume* v, u32 id) override { return ExeFileDelete(A(v), id); }
    bool GetIdRange(FileArchiveVolume* v, u32 id, u32* lowest, u32* highest) override {
        return ExeFileGetIdRange(A(v), id, lowest, highest);
    }
    void SetAutoCommit(FileArchiveVolume* v, bool on) override { ExeFileSetAutoCommit(A(v), on); }

    FileDiskVolume* DiskOpen(const char16_t* fullPath, u32 flags, u32* error) override {
        CritSectLock lock(&s_lock);
        std::u16string path(fullPath);
        if (s_archives.count(path)) {
            *error = FILE_ERR_IN_USE;
            return nullptr;
        }
        IoCapWait();
        FileDiskVolume* inner = FileDiskLayerGet()->DiskOpen(fullPath, flags, error);
        if (!inner)
            return nullptr;
        // Counted because a path may be opened as a disk file several times; opening it as an
        // archive is refused until the last is released.
        ++s_diskPaths[path];
        return reinterpret_cast<FileDiskVolume*>(new DiskWrap{inner, path});
    }
    void DiskRelease(FileDiskVolume* v) override {
        DiskWrap* w = D(v);
        {
            // The scope ends before the disk layer is called, so its release runs without s_lock.
            CritSectLock lock(&s_lock);
            auto it = s_diskPaths.find(w->path);
            if (it != s_diskPaths.end() && --it->second == 0)
                s_diskPaths.erase(it);
        }
        FileDiskLayerGet()->DiskRelease(w->inner);
        delete w;
    }
    bool DiskIsReady(FileDiskVolume* v) override { return FileDiskLayerGet()->DiskIsReady(D(v)->inner); }
    const void* DiskLock(FileDiskVolume* v, u32* size) override {
        return FileDiskLayerGet()->DiskLock(D(v)->inner, size);
    }
    void DiskWrite(FileDiskVolume* v, const void* data, u32 size, bool safe) override {
        FileDiskLayerGet()->DiskWrite(D(v)->inner, data, size, safe);
    }
    bool DiskDelete(const char16_t* fullPath, u32* error) override {
        {
            CritSectLock lock(&s_lock);
            if (s_archives.count(fullPath)) {
                *error = FILE_ERR_IN_USE;
                return false;
            }
        }
        return FileDiskLayerGet()->DiskDelete(fullPath, error);
    }
    void Unlock(const void* content) override {
        {
            CritSectLock lock(&s_lock);
            // Content that is not in s_locked belongs to the disk layer and goes there once the
            // lock is dropped.
            if (s_locked.count(content)) {
                BlockUnlock(BlockOf(content));
                return;
            }
        }
        FileDiskLayerGet()->Unlock(content);
    }
};

}  // namespace

FileLayer* ExeFileLayerGet() {
    static ArchiveLayer* layer = new ArchiveLayer;  // lives until exit
    return layer;
}
