/*
 * Serves whole disk files through the asynchronous I/O back end and treats archive calls as
 * errors. Opens of one path share a DiskVolume, whose content sits in a reference-counted Block.
 * Locks and queued writes hold references of their own, so a write can put a new block in place
 * while older readers keep theirs. Reads finish in the background, and whoever needs the bytes
 * waits on the volume's load key. The last release waits for the load, drops the block and closes
 * the file, cutting it when the content became shorter.
 */
#include "Base/os/FileDisk.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "Base/os/ExeDiskFile.h"
#include "Base/os/OsLock.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatFile.h"

namespace {

// A content block: referenced by the volume, by each lock and by each
// queued write of it; the data ends in two zero bytes.
struct Block {
    // Atomic because Unlock and write completions drop references without m_lock.
    std::atomic<u32> refs;
    u32 size;
    // The content runs on past this one declared element; BlockNew allocates the room.
    alignas(8) u8 data[1];
};

// Behind the opaque FileDiskVolume of the interface.
struct DiskVolume {
    // Also the key in m_open, so it must not change while the volume is open.
    std::u16string path;
    // Opens sharing this volume, not references to its content.
    u32 refs = 1;
    // Taken from the first open; later opens do not widen them.
    u32 flags = 0;
    ExeDiskFile* file = nullptr;
    // Null until the file is opened for reading or written.
    Block* content = nullptr;
    // The last read started; DiskWrite sets it back to 0.
    u32 loadKey = 0;
    // Length of the current content, which may be shorter than the file until it is closed.
    u64 contentSize = 0;
    u64 queuedSize = 0;  // the file's size once every issued write has run
};

Block* BlockNew(u32 size) {
    // Header, content and two more bytes; the zeroed allocation supplies the terminator.
    auto* b = static_cast<Block*>(MEMALLOC(u32(offsetof(Block, data) + u64(size) + 2), MEM_FLAG_ZERO));
    // The allocation is raw memory, so the atomic is constructed in place, with the creator's
    // reference.
    new (&b->refs) std::atomic<u32>(1);
    b->size = size;
    return b;
}

void BlockRelease(Block* b) {
    // fetch_sub returns the old value, so 1 means this was the last reference.
    if (b && b->refs.fetch_sub(1) == 1)
        MemFree(b);
}

Block* BlockOf(const void* content) {
    // Steps back from data to the header, so it works just for pointers that DiskLock returned.
    return reinterpret_cast<Block*>(const_cast<u8*>(static_cast<const u8*>(content)) - offsetof(Block, data));
}

void WriteDone(ExeDiskFile*, u32, ExeDiskRequest* request, void**) {
    if (request->result != EXE_IO_OK)
        LogPrintfA(1, "Writing a file failed [%u]", request->result);
    // Drops the reference Write took for this request, whether or not the write succeeded.
    BlockRelease(static_cast<Block*>(request->completionData));
}

class DiskLayer final : public FileLayer {
public:
    FileArchiveVolume* ArchiveOpen(const char16_t*, u32, u32* error, FileProgressFn) override {
        *error = FILE_ERR_ARCHIVE;
        return nullptr;
    }
    // No archive volume ever exists here.
    void ArchiveRelease(FileArchiveVolume*) override { NoArchive(); }
    bool HasStream(FileArchiveVolume*, u32, u32) override { NoArchive(); }
    bool StreamOpen(FileArchiveVolume*, u32, u32, u32, u32*) override { NoArchive(); }
    void StreamRelease(FileArchiveVolume*, u32, u32, u32*) override { NoArchive(); }
    bool StreamIsReady(FileArchiveVolume*, u32, u32) override { NoArchive(); }
    const void* StreamLock(FileArchiveVolume*, u32, u32, u32*) override { NoArchive(); }
    void StreamWrite(FileArchiveVolume*, u32, u32, const void*, u32, u32, u32*) override { NoArchive(); }
    bool Delete(FileArchiveVolume*, u32) override { NoArchive(); }
    bool GetIdRange(FileArchiveVolume*, u32, u32*, u32*) override { NoArchive(); }
    void SetAutoCommit(FileArchiveVolume*, bool) override { NoArchive(); }

    // Needs a non-null error. Opens are matched by the exact path string, and a volume enters
    // m_open once it is fully set up.
    FileDiskVolume* DiskOpen(const char16_t* fullPath, u32 flags, u32* error) override {
        CritSectLock lock(&m_lock);
        auto it = m_open.find(fullPath);
        if (it != m_open.end()) {
            DiskVolume* v = it->second;
            // The shared file was opened without write access, and that cannot be added later.
            if ((flags & FILE_WRITE) && !(v->flags & FILE_WRITE)) {
                *error = FILE_ERR_IN_USE;
                return nullptr;
            }
            ++v->refs;
            // The earlier opens did not ask for the content, so the first reader starts the load.
            if ((flags & FILE_READ) && !v->content)
                Load(v);
            return Opaque(v);
        }
        // Write access wins over FILE_SHARED_RO; plain reading passes no flag.
        u32 exeFlags = (flags & FILE_WRITE) ? EXE_FILE_WRITE : (flags & FILE_SHARED_RO) ? u32(EXE_FILE_READ_ONLY) : 0u;
        u64 size = 0;
        ExeDiskFile* file = ExeIoFileOpen(fullPath, WriteDone, error, exeFlags, 0, nullptr, &size, nullptr);
        if (!file)
            return nullptr;
        // Header, content and the two zero bytes must fit one allocation.
        if ((flags & FILE_READ) && size > MEM_MAX_SIZE - offsetof(Block, data) - 2) {
            ExeIoFileClose(file, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);
            *error = FILE_ERR_BAD_PATH;  // too large to hold whole
            return nullptr;
        }
        auto* v = new DiskVolume;
        v->path = fullPath;
        v->flags = flags;
        v->file = file;
        v->contentSize = v->queuedSize = size;
        if (flags & FILE_READ)
            Load(v);
        m_open[v->path] = v;
        return Opaque(v);
    }

    void DiskRelease(FileDiskVolume* volume) override {
        DiskVolume* v = Of(volume);
        CritSectLock lock(&m_lock);
        if (--v->refs)
            return;
        // Taken out of the map under m_lock, so a new open of this path makes a fresh volume.
        m_open.erase(v->path);
        ExeIoWait(v->loadKey, kExeInfinite);  // the read still fills the block
        BlockRelease(v->content);
        // After 100 bytes were overwritten by 40 in place, queuedSize is still 100 and contentSize
        // 40, so closing cuts the file to 40. The size goes in as low and high halves.
        if (v->queuedSize > v->contentSize)  // a shorter content was written
            ExeIoFileClose(v->file, u32(v->contentSize), u32(v->contentSize >> 32));
        else
            ExeIoFileClose(v->file, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);
        delete v;
    }

    bool DiskIsReady(FileDiskVolume* volume) override {
        DiskVolume* v = Of(volume);
        CritSectLock lock(&m_lock);
        if (!v->content)
            AssertFatal("volume->content", "ExeFileDisk", __LINE__);
        // A zero timeout makes this a poll.
        return ExeIoWait(v->loadKey, 0) != 0;
    }

    const void* DiskLock(FileDiskVolume* volume, u32* size) override {
        DiskVolume* v = Of(volume);
        Block* b;
        u32 loadKey;
        {
            CritSectLock lock(&m_lock);
            if (!v->content)
                AssertFatal("volume->content", "ExeFileDisk", __LINE__);
            b = v->content;
            // The reference is taken under m_lock, so a DiskWrite that replaces the content cannot
            // free this block.
            b->refs.fetch_add(1);
            loadKey = v->loadKey;
        }
        // Waits outside m_lock so that other files stay usable. The copied key belongs to this
        // block even if a write resets the volume's key meanwhile.
        ExeIoWait(loadKey, kExeInfinite);
        *size = b->size;
        return b->data;
    }

    void DiskWrite(FileDiskVolume* volume, const void* data, u32 size, bool safe) override {
        DiskVolume* v = Of(volume);
        CritSectLock lock(&m_lock);
        Block* b = BlockNew(size);
        // Copied, so the caller may reuse data at once, and content locked earlier keeps its old
        // bytes.
        std::memcpy(b->data, data, size);
        ExeIoWait(v->loadKey, kExeInfinite);  // a load in flight still fills the old block
        v->loadKey = 0;
        BlockRelease(v->content);
        v->content = b;
        const u64 c = v->contentSize;
        if (safe && Replace(v, b)) {
            v->contentSize = v->queuedSize = size;
            return;
        }
        // Requests of one file run in queue order and a flush is a real sync,
        // so queue order alone orders a growing rewrite; the replace above
        // is the crash-safe way, this the fallback when it fails.
        if (safe && size > c) {
            // Growing from 100 to 150 bytes, the new bytes 100 to 149 go first, then a flush, then
            // 0 to 99, so the old content is not touched before the tail is down. With c at 0 this
            // one write covers everything.
            Write(v, b, c, size - c);
            if (c > 0) {
                ExeIoFileFlush(v->file, 0, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED, nullptr);
                Write(v, b, 0, u32(c));
            }
        } else {
            if (size > 0)
                Write(v, b, 0, size);
            if (safe && size != c) {
                // Shrinking from 100 to 40 bytes, the flush after the write carries the new size.
                ExeIoFileFlush(v->file, 0, size, 0, nullptr);
                // The flush already deals with the size, so DiskRelease must not cut the file
                // again.
                v->queuedSize = size;
            }
        }
        v->contentSize = size;
    }

    bool DiskDelete(const char16_t* fullPath, u32* error) override {
        CritSectLock lock(&m_lock);
        // m_lock stays held through the deletion, so DiskOpen cannot open the path between the
        // test and the delete.
        if (m_open.count(fullPath)) {
            *error = FILE_ERR_IN_USE;
            return false;
        }
        if (!ExeIoFileDelete(fullPath)) {
            *error = FILE_ERR_DELETE_REFUSED;
            return false;
        }
        return true;
    }

    void Unlock(const void* content) override { BlockRelease(BlockOf(content)); }

private:
    static FileDiskVolume* Opaque(DiskVolume* v) { return reinterpret_cast<FileDiskVolume*>(v); }
    static DiskVolume* Of(FileDiskVolume* v) { return reinterpret_cast<DiskVolume*>(v); }
    // Being noreturn lets the overrides above that return a value end in this call.
    [[noreturn]] static void NoArchive() {
        AssertFatal("archive volume", "ExeFileDisk", __LINE__);
    }

    void Load(DiskVolume* v) {
        // Call with m_lock held. The block exists at once but fills in the background; an empty
        // file needs no read.
        v->content = BlockNew(u32(v->contentSize));
        if (v->contentSize)
            v->loadKey = ExeIoFileRead(v->file, v->content->data, 0, 0, u32(v->contentSize), 0, nullptr);
    }

    // Rewriting in place tears the file when the process dies half way: the
    // content goes to a synced sibling that then takes the file's place, and
    // the volume continues on the new file.
    bool Replace(DiskVolume* v, Block* b) {
        const std::string path = OsWideToUtf8(v->path);
        const std::string temp = path + ".new";
        int fd = -1;
        u32 err = PlatFileOpen(temp.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE, &fd);
        if (err == PLAT_ERR_NONE) {
            // Drops whatever an earlier attempt left in the sibling.
            err = PlatFileSetSize(fd, 0);
            if (err == PLAT_ERR_NONE && b->size)
                err = PlatFileWriteAt(fd, b->data, b->size, 0);
            if (err == PLAT_ERR_NONE)
                err = PlatFileSync(fd);
            PlatFileClose(fd);
            if (err == PLAT_ERR_NONE)
                err = PlatFileReplace(temp.c_str(), path.c_str());
        }
        if (err != PLAT_ERR_NONE) {
            LogPrintfA(1, "Replacing a file failed [%#x]", err);
            PlatFileDelete(temp.c_str());
            // The original is still in place, and false makes DiskWrite rewrite it there.
            return false;
        }
        u32 openErr = 0;
        u64 size = 0;
        // The open file in v still refers to the one that was replaced, so the path is opened
        // again.
        ExeDiskFile* file = ExeIoFileOpen(v->path.c_str(), WriteDone, &openErr, EXE_FILE_WRITE, 0,
                                          nullptr, &size, nullptr);
        if (!file) {
            // The content is in place; only later writes of this handle are lost.
            LogPrintfA(1, "Reopening a replaced file failed [%u]", openErr);
            // Returning false would make DiskWrite store the same content a second time.
            return true;
        }
        ExeIoFileClose(v->file, EXE_SIZE_UNCHANGED, EXE_SIZE_UNCHANGED);
        v->file = file;
        return true;
    }

    void Write(DiskVolume* v, Block* b, u64 offset, u32 count) {
        // No request means no completion, so no reference may be taken.
        if (count == 0)
            return;
        // Taken before queuing, since the completion may run before ExeIoFileWrite returns.
        b->refs.fetch_add(1);
        ExeIoFileWrite(v->file, b->data + offset, u32(offset), u32(offset >> 32), count, EXE_IO_NOTIFY, b);
        if (offset + count > v->queuedSize)
            v->queuedSize = offset + count;
    }

    // Guards m_open and the fields of the volumes; block counts look after themselves.
    CritSect m_lock;
    std::map<std::u16string, DiskVolume*> m_open;
};

}  // namespace

FileLayer* FileDiskLayerGet() {
    static DiskLayer* layer = new DiskLayer;  // lives until exit
    return layer;
}
