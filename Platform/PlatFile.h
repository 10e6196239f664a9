#pragma once
// Disk files, folders and folder listings. Paths are UTF-8. Errors are
// reported with the numbers of the original system's error table so that one
// mapping serves every caller:
#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
    PLAT_ERR_NONE = 0,
    PLAT_ERR_FILE_NOT_FOUND = 2,
    PLAT_ERR_PATH_NOT_FOUND = 3,  // a folder on the way is missing
    PLAT_ERR_ACCESS_DENIED = 5,
    PLAT_ERR_SHARING = 32,  // another holder's lock refuses this access
    PLAT_ERR_FILE_EXISTS = 80,
    PLAT_ERR_DISK_FULL = 112,
    PLAT_ERR_INVALID_NAME = 123,
    PLAT_ERR_DIR_NOT_EMPTY = 145,
    PLAT_ERR_ALREADY_EXISTS = 183,
    PLAT_ERR_OTHER = 0x20000000,  // OR the system's errno
};

enum : uint32_t {
    PLAT_OPEN_WRITE = 1,   // read-write under an exclusive lock
    PLAT_OPEN_CREATE = 2,  // with WRITE: create when missing
};

// Read-only opens take a shared lock, read-write opens an exclusive one;
// a lock held by another open gives PLAT_ERR_SHARING. Only regular files
// open (anything else gives PLAT_ERR_FILE_NOT_FOUND).
uint32_t PlatFileOpen(const char* path, uint32_t flags, int* fd);
void PlatFileClose(int fd);
uint32_t PlatFileSize(int fd, uint64_t* size);
// Last write in 100-ns units since 1601-01-01 UTC.
uint32_t PlatFileTime(int fd, uint64_t* fileTime);
uint32_t PlatFileSetTime(int fd, uint64_t fileTime);
// Positional; *done gets the bytes transferred (a read stops at the end).
uint32_t PlatFileReadAt(int fd, void* buffer, uint32_t count, uint64_t offset, uint32_t* done);
uint32_t PlatFileWriteAt(int fd, const void* buffer, uint32_t count, uint64_t offset);
uint32_t PlatFileSetSize(int fd, uint64_t size);
uint32_t PlatFileSync(int fd);  // data reaches the disk

uint32_t PlatFileDelete(const char* path);  // files only
// Atomically puts the file `from` in place of `to` and makes the change of
// the folder durable.
uint32_t PlatFileReplace(const char* from, const char* to);
uint32_t PlatDirCreate(const char* path);
uint32_t PlatDirRemove(const char* path);   // empty folders only

enum : uint32_t {
    PLAT_KIND_FILE = 1,
    PLAT_KIND_DIR = 2,
    PLAT_KIND_HIDDEN = 4,  // name starts with '.'
    PLAT_KIND_LINK = 16,   // the path itself is a symbolic link
};
// 0 when nothing is there.
uint32_t PlatPathKind(const char* path);

struct PlatDirEntry {
    std::string name;
    uint32_t kind;  // PLAT_KIND_* of the entry
    uint64_t size;
    uint64_t fileTime;
};
// Every entry but "." and "..", sorted by name.
uint32_t PlatDirList(const char* path, std::vector<PlatDirEntry>* out);

uint32_t PlatGetCwd(std::string* out);
uint32_t PlatSetCwd(const char* path);
// An errno value as one of the numbers above (path: to tell a missing
// folder on the way from a missing file).
uint32_t PlatErrorFromErrno(int error, const char* path);
