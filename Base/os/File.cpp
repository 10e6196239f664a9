/*
 * Gives OS files and archive streams one kind of handle and passes the work to the file layer in
 * force. Opening resolves the name first: one that decodes to an id leads to an archive stream,
 * another to a disk volume found by full path. The volume is wrapped in a FileObject, which later
 * calls look up from the handle, branching on the volume pointer it holds. The default archive,
 * the lock counts and the converted text blocks are shared and change under s_lock. Content that
 * was locked must be unlocked before the file's handle dies.
 */
#include "Base/os/File.h"

#include <atomic>
#include <cstring>
#include <unordered_set>

#include "Base/os/FileDisk.h"
#include "Base/os/OsLock.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

namespace {

// Creation and lookup must pass the same key, so both take it from here.
constexpr u32 kAccessKey = HandleKey("file");
constexpr u32 kRw = FILE_READ | FILE_WRITE;

// Has one of three shapes: an archive (isArchive, archive), a stream (archive, id, stream, token)
// or a disk file (disk). A null archive tells the file functions to use disk.
class FileObject final : public RefObject {
public:
    ~FileObject() override;

    FileArchiveVolume* archive = nullptr;
    FileDiskVolume* disk = nullptr;
    bool isArchive = false;  // an HArchive rather than an HFile
    u32 id = 0;
    u32 stream = 0;
    u32 flags = 0;
    // Filled in by the layer on opening and passed to it again on writing; at zero the destructor
    // releases no stream.
    u32 token = 0;
    // Calls of FileLock not yet matched by FileUnlock.
    u32 locks = 0;
};

// Guards s_default, s_textBlocks and changes to the lock counts.
CritSect s_lock;
std::atomic<FileLayer*> s_layer{nullptr};
FileObject* s_default = nullptr;  // does not hold a reference
// Text blocks made by FileLockText; they are freed here, not by the layer.
std::unordered_set<const void*>* s_textBlocks = nullptr;

// Asked anew for each operation, because a FileObject does not record which layer made its volume.
FileLayer* Layer() {
    FileLayer* layer = s_layer.load();
    return layer ? layer : FileDiskLayerGet();
}

FileObject::~FileObject() {
    if (locks != 0)
        AssertFatal("!file->lockCount", "File", __LINE__);
    {
        // The default is cleared before the volume is released, so ArchiveOrDefault cannot hand
        // out a dying object. The block ends here so that the layer is called without s_lock held.
        CritSectLock lock(&s_lock);
        if (s_default == this) {
            if (PropGetContext())
                AssertFatal("!PropGetContext()", "File", __LINE__);
            s_default = nullptr;
        }
    }
    // An archive handle releases the volume itself; a stream merely borrowed that pointer and
    // gives back its token.
    if (isArchive)
        Layer()->ArchiveRelease(archive);
    else if (archive && token)
        Layer()->StreamRelease(archive, id, stream, &token);
    else if (disk)
        Layer()->DiskRelease(disk);
}

FileObject* Lookup(HandleRecord* handle) {
    if (!handle)
        AssertFatal("handle", "File", __LINE__);
    return static_cast<FileObject*>(HandleLookup(handle, kAccessKey));
}

FileObject* LookupFile(HFile file) {
    FileObject* obj = Lookup(file);
    if (obj->isArchive)
        AssertFatal("!file->isArchive", "File", __LINE__);
    return obj;
}

// The given archive, else the default one; neither is fatal.
FileObject* ArchiveOrDefault(HArchive archive) {
    // The object is used after s_lock is dropped, so the archive's handle must stay alive for the
    // whole call.
    FileObject* obj = nullptr;
    if (archive) {
        obj = Lookup(archive);
        if (!obj->isArchive)
            AssertFatal("archive->isArchive", "File", __LINE__);
    } else {
        CritSectLock lock(&s_lock);
        obj = s_default;
    }
    if (!obj)
        AssertFatal("archive", "File", __LINE__);
    return obj;
}

void SetError(u32* error, u32 code) {
    if (error)
        *error = code;
}

HFile MakeHandle(FileObject* obj, const char* typeName) {
    return HandleCreate(obj, typeName, kAccessKey, nullptr, nullptr);
}

// Call with s_lock held. The set does not exist until the first block is made.
bool IsTextBlock(const void* content) {
    return s_textBlocks && s_textBlocks->count(content);
}

// Call with s_lock held. The block is zeroed, so its terminator needs no separate write, and it is
// registered so that FileUnlock can tell it from the layer's content.
const char16_t* NewTextBlock(u32 bytes) {
    void* block = MEMALLOC(bytes, MEM_FLAG_ZERO);
    if (!s_textBlocks)
        s_textBlocks = new std::unordered_set<const void*>;
    s_textBlocks->insert(block);
    return static_cast<const char16_t*>(block);
}

}  // namespace

// Open handles would pass their volumes to the new layer, so change it while none are open.
void FileSetLayer(FileLayer* layer) {
    s_layer.store(layer);
}

// Null while the built-in layer serves; unlike Layer(), this does not fall back to it.
FileLayer* FileGetLayer() {
    return s_layer.load();
}

void FileIdToName(u32 id, char16_t out[FILE_NAME_CHARS]) {
    FileIdStreamToName(id, 0, out);
}

void FileIdStreamToName(u32 id, u32 stream, char16_t out[FILE_NAME_CHARS]) {
    if (!id || u64(id) > FILE_MAX_ID || stream > 0xFF || !out)
        AssertFatal("id && id <= FILE_MAX_ID && stream <= 0xff", "File", __LINE__);
    // id - 1 is written as two digits in base 65280, each raised by 256 so that no unit falls into
    // the 8-bit range of ordinary paths. Id 1 gives 0x100, 0x100 and id 65281 gives 0x100, 0x101;
    // the largest id gives 0xFFFF twice.
    out[0] = char16_t((id - 1) % 65280 + 256);
    out[1] = char16_t((id - 1) / 65280 + 256);
    // Stream 0 ends the name after two units; stream 5 adds the unit 0x105.
    out[2] = stream ? char16_t(0x100 | stream) : 0;
    out[3] = 0;
}

u32 FileNameToIdStream(const char16_t* name, u32* stream) {
    if (!name)
        AssertFatal("name", "File", __LINE__);
    // Set before the early returns, so an ordinary path leaves 0 here too.
    if (stream)
        *stream = 0;
    // The tests run left to right and stop at a terminator, so a short name is not read past its
    // end.
    if (name[0] < 0x100 || name[1] < 0x100)
        return 0;
    u32 s = 0;
    if (name[2] != 0) {
        if (name[2] < 0x100 || name[3] != 0)
            return 0;
        s = (name[2] - 0x100) & 0xFF;
    }
    if (stream)
        *stream = s;
    // Undoes the base 65280 split: 0xFF00FF is 256 * 65280 + 256 - 1, the two raised digits less
    // the 1 taken off the id. For 0x100, 0x101 this is 257 * 65280 + 256 - 16711935 = 65281.
    return u32(name[1]) * 65280u + name[0] - 0xFF00FFu;
}

u32 FileNameToId(const char16_t* name) {
    return FileNameToIdStream(name, nullptr);
}

HFile ArchiveFileOpen(HArchive archive, u32 id, u32 stream, u32 flags, u32* error) {
    if (!id)
        AssertFatal("id", "File", __LINE__);
    FileObject* arc = ArchiveOrDefault(archive);
    // A stream cannot have rights its archive was opened without: asking for read and write (3) on
    // a read-only archive (1) leaves bit 2 and is fatal.
    if ((flags & kRw) & ~(arc->flags & kRw))
        AssertFatal("!(flags & ~archive->flags & FILE_RW)", "File", __LINE__);
    u32 token = 0;
    if (!Layer()->StreamOpen(arc->archive, id, stream, flags, &token)) {
        SetError(error, FILE_ERR_NOT_FOUND);
        return nullptr;
    }
    auto* obj = new FileObject;
    obj->archive = arc->archive;
    obj->id = id;
    obj->stream = stream;
    obj->flags = flags;
    obj->token = token;
    SetError(error, FILE_ERR_NONE);
    return MakeHandle(obj, "HFile");
}

HFile FileOpenById(u32 id, u32 flags, u32* error) {
    return ArchiveFileOpen(nullptr, id, 0, flags, error);
}

HFile FileOpen(const char16_t* name, u32 flags, u32* error) {
    if (!name)
        AssertFatal("name", "File", __LINE__);
    // Set by the call below even when the name is no id.
    u32 stream;
    if (u32 id = FileNameToIdStream(name, &stream))
        return ArchiveFileOpen(nullptr, id, stream, flags, error);
    char16_t full[OS_MAX_PATH];
    // The disk layer recognises an open file by its path string, so it must get the full path.
    if (!PathGetFull(full, name, OS_MAX_PATH)) {
        SetError(error, FILE_ERR_BAD_PATH);
        return nullptr;
    }
    u32 err = FILE_ERR_NONE;
    FileDiskVolume* disk = Layer()->DiskOpen(full, flags, &err);
    if (!disk) {
        // A layer that fails without a code must not look like FILE_ERR_NONE to the caller.
        SetError(error, err ? err : FILE_ERR_BAD_PATH);
        return nullptr;
    }
    auto* obj = new FileObject;
    obj->disk = disk;
    // These are this handle's rights; the volume may be shared with handles that have others.
    obj->flags = flags;
    SetError(error, FILE_ERR_NONE);
    return MakeHandle(obj, "HFile");
}

HArchive ArchiveOpen(const char16_t* path, u32 flags, u32* error, FileProgressFn progress) {
    // A name that decodes to an id means a file inside an archive and cannot name the archive
    // itself.
    if (!path || FileNameToId(path))
        AssertFatal("path && !FileNameToId(path)", "File", __LINE__);
    char16_t full[OS_MAX_PATH];
    if (!PathGetFull(full, path, OS_MAX_PATH)) {
        SetError(error, FILE_ERR_BAD_PATH);
        return nullptr;
    }
    u32 err = FILE_ERR_NONE;
    FileArchiveVolume* volume = Layer()->ArchiveOpen(full, flags, &err, progress);
    if (!volume) {
        SetError(error, err ? err : FILE_ERR_ARCHIVE);
        return nullptr;
    }
    auto* obj = new FileObject;
    obj->archive = volume;
    obj->isArchive = true;
    obj->flags = flags;
    SetError(error, FILE_ERR_NONE);
    return MakeHandle(obj, "HArchive");
}

void ArchiveSetDefault(HArchive archive) {
    if (PropGetContext())
        AssertFatal("!PropGetContext()", "File", __LINE__);
    FileObject* obj = archive ? Lookup(archive) : nullptr;
    if (obj && !obj->isArchive)
        AssertFatal("archive->isArchive", "File", __LINE__);
    CritSectLock lock(&s_lock);
    // Null clears the default. No reference is taken, so the caller keeps the archive's handle
    // open, and the destructor resets the pointer when that object goes.
    s_default = obj;
}

bool ArchiveHasDefault() {
    CritSectLock lock(&s_lock);
    return s_default != nullptr;
}

void ArchiveSetFlushMode(HArchive archive, bool on) {
    Layer()->SetAutoCommit(ArchiveOrDefault(archive)->archive, on);
}

bool ArchiveCheckFile(HArchive archive, u32 id, u32 stream) {
    if (!id)
        AssertFatal("id", "File", __LINE__);
    return Layer()->HasStream(ArchiveOrDefault(archive)->archive, id, stream);
}

// The name must be a pseudo name; an ordinary path is fatal here, not merely absent.
bool ArchiveCheckFileByName(HArchive archive, const char16_t* name) {
    u32 stream;
    u32 id = FileNameToIdStream(name, &stream);
    if (!id)
        AssertFatal("FileNameToId(name)", "File", __LINE__);
    return ArchiveCheckFile(archive, id, stream);
}

bool ArchiveDeleteFile(HArchive archive, u32 id) {
    if (!id)
        AssertFatal("id", "File", __LINE__);
    return Layer()->Delete(ArchiveOrDefault(archive)->archive, id);
}

bool ArchiveGetFileInfo(HArchive archive, u32 id, u32* lowest, u32* highest) {
    if (!id || !lowest || !highest)
        AssertFatal("id && lowest && highest", "File", __LINE__);
    *lowest = *highest = 0;
    return Layer()->GetIdRange(ArchiveOrDefault(archive)->archive, id, lowest, highest);
}

bool FileDelete(const char16_t* name, u32* error) {
    if (!name)
        AssertFatal("name", "File", __LINE__);
    // The stream part of the name is dropped, as deletion works on a whole id. Without a default
    // archive the file counts as not found, where ArchiveOrDefault would be fatal.
    if (u32 id = FileNameToId(name)) {
        FileObject* arc;
        {
            CritSectLock lock(&s_lock);
            arc = s_default;
        }
        bool found = arc && Layer()->Delete(arc->archive, id);
        SetError(error, found ? FILE_ERR_NONE : FILE_ERR_NOT_FOUND);
        return found;
    }
    char16_t full[OS_MAX_PATH];
    if (!PathGetFull(full, name, OS_MAX_PATH)) {
        SetError(error, FILE_ERR_BAD_PATH);
        return false;
    }
    u32 err = FILE_ERR_NONE;
    bool ok = Layer()->DiskDelete(full, &err);
    SetError(error, ok ? FILE_ERR_NONE : err);
    return ok;
}

bool FileIsReady(HFile file) {
    FileObject* obj = LookupFile(file);
    if (!(obj->flags & FILE_READ))
        AssertFatal("file->flags & FILE_READ", "File", __LINE__);
    // Polls the layer, so a caller can put off FileLock until the content has arrived.
    return obj->archive ? Layer()->StreamIsReady(obj->archive, obj->id, obj->stream)
                        : Layer()->DiskIsReady(obj->disk);
}

const void* FileLock(HFile file, u32* size) {
    FileObject* obj = LookupFile(file);
    if (!(obj->flags & FILE_READ) || !size)
        AssertFatal("file->flags & FILE_READ", "File", __LINE__);
    // The layer may wait for a read here, as the disk layer does, so s_lock is taken just for the
    // count afterwards.
    const void* content = obj->archive ? Layer()->StreamLock(obj->archive, obj->id, obj->stream, size)
                                       : Layer()->DiskLock(obj->disk, size);
    CritSectLock lock(&s_lock);
    ++obj->locks;
    return content;
}

// Content that already starts with FF FE is returned as it is; other content is converted into a
// text block and the layer's lock dropped at once. The size is in bytes and includes the 0xFEFF
// mark but not the terminator.
const char16_t* FileLockText(HFile file, u32* size) {
    u32 n = 0;
    const void* content = FileLock(file, &n);
    const u8* bytes = static_cast<const u8*>(content);
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        *size = n;
        return static_cast<const char16_t*>(content);
    }
    const char16_t* text;
    if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // Whole units swapped, then a zero unit (the block is 2 bytes longer
        // than the content, and one more for an odd byte).
        CritSectLock lock(&s_lock);
        // For FE FF 00 41 the block has 7 bytes and starts FF FE 41 00. An odd last byte is not
        // copied and stays zero.
        text = NewTextBlock(n + 3);
        auto* out = const_cast<u8*>(reinterpret_cast<const u8*>(text));
        for (u32 i = 0; i + 1 < n; i += 2) {
            out[i] = bytes[i + 1];
            out[i + 1] = bytes[i];
        }
        *size = n;
    } else {
        // A byte gives at most one unit: room for 0xFEFF, n units and the
        // terminator. A text too large to widen locks as empty text.
        const bool fits = u64(n) * 2 + 4 <= MEM_MAX_SIZE;
        if (!fits)
            LogPrintfA(1, "FileLockText: %u bytes are too many", n);
        {
            CritSectLock lock(&s_lock);
            // Three bytes "abc" need 10: the mark, three units and the terminator, with 8 reported
            // as the size. Empty content gives the mark alone and size 2.
            text = NewTextBlock(fits ? 2 * n + 4 : 4);
        }
        auto* out = const_cast<char16_t*>(text);
        out[0] = 0xFEFF;
        if (fits)
            OsAnsiToWide(out + 1, static_cast<const char*>(content), n + 1);
        *size = fits ? 2 * n + 2 : 2;
    }
    // The text keeps the lock the content had.
    Layer()->Unlock(content);
    // The count raised by FileLock stays up, so one FileUnlock with this pointer balances the
    // call.
    return text;
}

void FileUnlock(HFile file, const void* content) {
    FileObject* obj = LookupFile(file);
    if (!(obj->flags & FILE_READ))
        AssertFatal("file->flags & FILE_READ", "File", __LINE__);
    bool own;
    {
        CritSectLock lock(&s_lock);
        if (obj->locks == 0)
            AssertFatal("file->lockCount", "File", __LINE__);
        --obj->locks;
        own = IsTextBlock(content);
        // Removed before the memory is freed: once free, the address could be handed to another
        // thread's text block, and erasing it then would drop that block's entry.
        if (own)
            s_textBlocks->erase(content);
    }
    // The layer's content behind a text block was already unlocked in FileLockText.
    if (own)
        MemFree(const_cast<void*>(content));
    else
        Layer()->Unlock(content);
}

// The handle needs FILE_WRITE, and data must not be null even when size is 0. The token goes by
// address so that the layer can update it.
void FileWrite(HFile file, const void* data, u32 size) {
    FileObject* obj = LookupFile(file);
    if (!(obj->flags & FILE_WRITE) || !data)
        AssertFatal("file->flags & FILE_WRITE && data", "File", __LINE__);
    if (obj->archive)
        Layer()->StreamWrite(obj->archive, obj->id, obj->stream, data, size, 0, &obj->token);
    else
        Layer()->DiskWrite(obj->disk, data, size, (obj->flags & FILE_SAFE) != 0);
}

void* FileGetVolume(HandleRecord* handle) {
    FileObject* obj = Lookup(handle);
    return obj->archive ? static_cast<void*>(obj->archive) : static_cast<void*>(obj->disk);
}
