/*
 * Replaces the storage below the file API with maps in memory, so that tests need no disk. The
 * volume pointers it gives out are really FakeArchive and FakeDisk objects, cast back by Of. An
 * archive lives until its last reference is released, while disk content belongs to the layer and
 * outlasts its volumes. Locking hands out a private copy that stays in locked until Unlock, and
 * tests look into the public maps and counters to see what was done.
 */
#pragma once
// An in-memory file layer: archive streams and disk files held in maps.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"

struct FakeArchive {
    // Keyed by id, then stream.
    std::map<std::pair<u32, u32>, std::string> streams;
    // Starts with the reference of the archive's opener. Each stream opened for reading or writing
    // adds one, so the archive outlives its own release while streams are open.
    int refs = 1;
};

struct FakeDisk {
    std::string path;
    u32 flags = 0;
};

class FakeFileLayer : public FileLayer {
    static FakeArchive* Of(FileArchiveVolume* vol) { return reinterpret_cast<FakeArchive*>(vol); }
    static FakeDisk* Of(FileDiskVolume* vol) { return reinterpret_cast<FakeDisk*>(vol); }

public:
    // The cast is unchecked, so the volume must come from an archive and not from a disk file.
    static FakeArchive* Archive(void* volume) { return static_cast<FakeArchive*>(volume); }

    std::map<std::string, std::string> disk;  // full path -> content
    // Looked up before the disk map, so a path can be refused although its content exists.
    std::map<std::string, u32> diskOpenErrors;
    std::map<const void*, std::unique_ptr<std::string>> locked;
    std::string lastWriteSafe;
    int loads = 0;
    // Counts archive, stream and disk releases together, since StreamRelease goes through
    // ArchiveRelease.
    int released = 0;

    FileArchiveVolume* ArchiveOpen(const char16_t* fullPath, u32, u32* error,
                                   FileProgressFn) override {
        if (OsWideToUtf8(fullPath).find("bad") != std::string::npos) {
            *error = FILE_ERR_ARCHIVE;
            return nullptr;
        }
        return reinterpret_cast<FileArchiveVolume*>(new FakeArchive);
    }
    void ArchiveRelease(FileArchiveVolume* vol) override {
        ++released;
        if (--Of(vol)->refs == 0)
            delete Of(vol);
    }
    bool HasStream(FileArchiveVolume* vol, u32 id, u32 stream) override {
        return Of(vol)->streams.count({id, stream}) != 0;
    }
    bool StreamOpen(FileArchiveVolume* vol, u32 id, u32 stream, u32 flags, u32* token) override {
        // With neither flag this only asks whether the stream exists: it takes no reference,
        // counts no load and leaves the token alone.
        if (!(flags & (FILE_READ | FILE_WRITE)))
            return HasStream(vol, id, stream);
        // Writing alone may open a stream that does not exist yet; reading, also together with
        // writing, needs one.
        if ((flags & FILE_READ) && !HasStream(vol, id, stream))
            return false;
        if (flags & FILE_READ)
            ++loads;
        ++Of(vol)->refs;
        *token = 1;
        return true;
    }
    void StreamRelease(FileArchiveVolume* vol, u32, u32, u32* token) override {
        *token = 0;
        ArchiveRelease(vol);
    }
    bool StreamIsReady(FileArchiveVolume*, u32, u32) override { return true; }
    const void* StreamLock(FileArchiveVolume* vol, u32 id, u32 stream, u32* size) override {
        return Lock(Of(vol)->streams[{id, stream}], size);
    }
    void StreamWrite(FileArchiveVolume* vol, u32 id, u32 stream, const void* data, u32 size, u32,
                     u32*) override {
        Of(vol)->streams[{id, stream}].assign(static_cast<const char*>(data), size);
    }
    bool Delete(FileArchiveVolume* vol, u32 id) override {
        // Removes stream 0 only; other streams of the same id stay.
        return Of(vol)->streams.erase({id, 0}) != 0;
    }
    bool GetIdRange(FileArchiveVolume* vol, u32 id, u32* lowest, u32* highest) override {
        // On failure the two outputs are left as they were.
        if (!HasStream(vol, id, 0))
            return false;
        *lowest = *highest = id;
        return true;
    }
    void SetAutoCommit(FileArchiveVolume*, bool) override {}

    FileDiskVolume* DiskOpen(const char16_t* fullPath, u32 flags, u32* error) override {
        std::string path = OsWideToUtf8(fullPath);
        if (auto it = diskOpenErrors.find(path); it != diskOpenErrors.end()) {
            *error = it->second;
            return nullptr;
        }
        if (!disk.count(path) && !(flags & FILE_WRITE)) {
            *error = FILE_ERR_NOT_FOUND;
            return nullptr;
        }
        // Adds an empty file for a new path and leaves existing content as it is.
        disk[path];
        return reinterpret_cast<FileDiskVolume*>(new FakeDisk{path, flags});
    }
    void DiskRelease(FileDiskVolume* vol) override {
        ++released;
        delete Of(vol);
    }
    bool DiskIsReady(FileDiskVolume*) override { return true; }
    const void* DiskLock(FileDiskVolume* vol, u32* size) override { return Lock(disk[Of(vol)->path], size); }
    void DiskWrite(FileDiskVolume* vol, const void* data, u32 size, bool safe) override {
        disk[Of(vol)->path].assign(static_cast<const char*>(data), size);
        lastWriteSafe = safe ? "safe" : "plain";
    }
    bool DiskDelete(const char16_t* fullPath, u32* error) override {
        if (disk.erase(OsWideToUtf8(fullPath)))
            return true;
        *error = FILE_ERR_DELETE_REFUSED;
        return false;
    }
    // Frees the copy, so the pointer must not be used afterwards.
    void Unlock(const void* content) override { locked.erase(content); }

private:
    // An exact-size heap block plus the two zero bytes, so that ASan sees any
    // read beyond them.
    const void* Lock(const std::string& content, u32* size) {
        auto copy = std::make_unique<std::string>(content + std::string(2, '\0'));
        // Only the unique_ptr moves into the map, not the string, so this address stays valid and
        // can serve as the key for Unlock.
        const void* p = copy->data();
        locked[p] = std::move(copy);
        *size = u32(content.size());
        return p;
    }
};
