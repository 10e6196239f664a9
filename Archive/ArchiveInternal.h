#pragma once
// Engine state shared by the container and its repair.
#include "Archive/ArchiveFormat.h"
#include "Archive/ArchiveSpace.h"
#include "Archive/ExeArchive.h"
#include "Base/rtl/Hash.h"

struct ArchiveDirNode {
    HashNode hashNode;
    u32 fileId;
    u32 record;
    u32 mftIndex;
    ArchiveDirNode* aliasPrev;
    ArchiveDirNode* aliasNext;
};

// Per table entry: the directory nodes that name it.
struct ArchiveEntryAux {
    ArchiveDirNode* aliases;
    u32 aliasCount;
};

enum ArchiveCheck : u32 {
    ARCHIVE_CHECK_STRICT = 0,  // any fault rejects the table
    ARCHIVE_CHECK_SALVAGE = 1,  // faulty files are dropped, the rest kept
};

struct ExeArchive {
    ArchiveHeader header;
    bool writable;
    bool dirty;
    bool autoCommit;
    bool repairPending;  // keeps the needs-repair bit on disk until a repaired table is durable
    bool rewriteHeader;  // the stored header is unreadable and is written whole before the commit
    u32 commitState;
    u64 fileSize;

    TArray<MftEntry> mft;  // entry 0 holds the table header
    TArray<ArchiveEntryAux> aux;
    TArray<u32> freeEntries;
    TArray<ArchiveDirectoryEntry> dir;
    TArray<u32> freeRecords;
    THash<ArchiveDirNode> ids;
    TNodePool nodePool;
    ArchiveSpace space;

    ArchiveFlushFn flush;
    ArchiveReadFn read;
    ArchiveReadNowFn readNow;
    ArchiveProgressFn progress;
    ArchiveMarkerFn marker;
    ArchiveWriteFn write;
    ArchiveWriteFn writeNow;
    void* context;
};

MftHeader ArchiveTableHeader(const ExeArchive* a);
void ArchiveSetTableHeader(ExeArchive* a, const MftHeader& h);
void ArchiveResetState(ExeArchive* a, u32 blockSize);
bool ArchiveLoadTable(ExeArchive* a, u64 offset, u64 size, ArchiveCheck mode);
bool ArchiveLoadDirectory(ExeArchive* a, ArchiveCheck mode);
// Frees every entry of the file and removes every id that names it.
void ArchiveDropFile(ExeArchive* a, u32 first);
bool ArchiveEntryCrc(ExeArchive* a, const MftEntry& e, u8* buffer, u32 bufferSize, u32* crc);
void ArchiveBeginChange(ExeArchive* a);
void ArchiveCommit(ExeArchive* a);
void ArchiveWriteHeaderTail(ExeArchive* a);
void ArchiveWriteHeaderWhole(ExeArchive* a);

// Finds the newest intact table when `usable` is false, then checks every
// stored stream against its CRC; commits the result when writable.
bool ArchiveRepair(ExeArchive* a, bool usable);
