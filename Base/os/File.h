#pragma once
// The file front end: one handle interface for OS files and the streams of
// the asset archive. Archive files are named by pseudo file names, so every
// file function accepts either a path or an archive file.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HFile = HandleRecord*;
using HArchive = HandleRecord*;

enum : u32 {
    FILE_READ = 1,       // load the content
    FILE_WRITE = 2,
    FILE_SAFE = 4,       // OS files: rewrite in an order that survives a crash
    FILE_SHARED_RO = 8,  // read-only and shared
};

// Codes written through the optional error pointers.
enum : u32 {
    FILE_ERR_NONE = 0,
    FILE_ERR_NOT_FOUND = 2,
    FILE_ERR_BAD_PATH = 3,
    FILE_ERR_DELETE_REFUSED = 4,
    FILE_ERR_IN_USE = 5,
    FILE_ERR_ARCHIVE = 6,
};

constexpr u32 FILE_NAME_CHARS = 4;  // a pseudo name with its terminator
constexpr u64 FILE_MAX_ID = 65280ull * 65280ull;

// The file layer under the front end: the archive volumes and the whole-file
// disk volumes. Locked contents are followed by two zero bytes.
struct FileArchiveVolume;
struct FileDiskVolume;
using FileProgressFn = void (*)(u32 done, u32 total);

class FileLayer {
public:
    virtual ~FileLayer() = default;
    virtual FileArchiveVolume* ArchiveOpen(const char16_t* fullPath, u32 flags, u32* error,
                                           FileProgressFn progress) = 0;
    virtual void ArchiveRelease(FileArchiveVolume* volume) = 0;
    virtual bool HasStream(FileArchiveVolume* volume, u32 id, u32 stream) = 0;
    // token: set while the stream is held open.
    virtual bool StreamOpen(FileArchiveVolume* volume, u32 id, u32 stream, u32 flags,
                            u32* token) = 0;
    virtual void StreamRelease(FileArchiveVolume* volume, u32 id, u32 stream, u32* token) = 0;
    virtual bool StreamIsReady(FileArchiveVolume* volume, u32 id, u32 stream) = 0;
    virtual const void* StreamLock(FileArchiveVolume* volume, u32 id, u32 stream, u32* size) = 0;
    virtual void StreamWrite(FileArchiveVolume* volume, u32 id, u32 stream, const void* data,
                             u32 size, u32 flags, u32* token) = 0;
    virtual bool Delete(FileArchiveVolume* volume, u32 id) = 0;
    virtual bool GetIdRange(FileArchiveVolume* volume, u32 id, u32* lowest, u32* highest) = 0;
    virtual void SetAutoCommit(FileArchiveVolume* volume, bool on) = 0;

    virtual FileDiskVolume* DiskOpen(const char16_t* fullPath, u32 flags, u32* error) = 0;
    virtual void DiskRelease(FileDiskVolume* volume) = 0;
    virtual bool DiskIsReady(FileDiskVolume* volume) = 0;
    virtual const void* DiskLock(FileDiskVolume* volume, u32* size) = 0;
    virtual void DiskWrite(FileDiskVolume* volume, const void* data, u32 size, bool safe) = 0;
    virtual bool DiskDelete(const char16_t* fullPath, u32* error) = 0;

    virtual void Unlock(const void* content) = 0;
};

// Installed once at start-up by the archive's file layer (tests install
// fakes); null restores the built-in layer of plain disk files.
void FileSetLayer(FileLayer* layer);
FileLayer* FileGetLayer();

HFile FileOpen(const char16_t* name, u32 flags, u32* error);
HFile FileOpenById(u32 id, u32 flags, u32* error);
HFile ArchiveFileOpen(HArchive archive, u32 id, u32 stream, u32 flags, u32* error);
HArchive ArchiveOpen(const char16_t* path, u32 flags, u32* error, FileProgressFn progress);
// Only on a thread without a per-thread context.
void ArchiveSetDefault(HArchive archive);
// Whether a process default archive is set (opening by id needs one).
bool ArchiveHasDefault();
void ArchiveSetFlushMode(HArchive archive, bool on);
bool ArchiveCheckFile(HArchive archive, u32 id, u32 stream);
bool ArchiveCheckFileByName(HArchive archive, const char16_t* name);
bool ArchiveDeleteFile(HArchive archive, u32 id);
bool ArchiveGetFileInfo(HArchive archive, u32 id, u32* lowest, u32* highest);
bool FileDelete(const char16_t* name, u32* error);

bool FileIsReady(HFile file);
// The whole content, followed by two zero bytes.
const void* FileLock(HFile file, u32* size);
// The content as UTF-16 starting with 0xFEFF and followed by a zero unit;
// 8-bit content is read in the system's 8-bit code page.
const char16_t* FileLockText(HFile file, u32* size);
void FileUnlock(HFile file, const void* content);
void FileWrite(HFile file, const void* data, u32 size);
// The archive or disk volume behind a handle.
void* FileGetVolume(HandleRecord* handle);

void FileIdToName(u32 id, char16_t out[FILE_NAME_CHARS]);
void FileIdStreamToName(u32 id, u32 stream, char16_t out[FILE_NAME_CHARS]);
u32 FileNameToId(const char16_t* name);  // 0 for an ordinary path
u32 FileNameToIdStream(const char16_t* name, u32* stream);
