/*
 * Keeps an archive of numbered files in one block-aligned container: a header points at a table of
 * entries, and a directory maps ids to each file's first entry, from which further streams are
 * chained. Opening loads table and directory strictly and falls back to repair. Changes edit the
 * in-memory arrays and write file data to allocated space; ArchiveCommit then writes a new
 * directory and table, and ExeArchiveIoDone points the header at them once the flush is done. The
 * entry array and its parallel aux array must stay the same length after loading, and commitState
 * lets only one commit run at a time.
 */
#include "Archive/ExeArchive.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "Archive/ArchiveInternal.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

// Keeps the byte size of a full table within u32, which the size computations in ArchiveCommit
// rely on.
constexpr u32 MAX_ENTRIES = 0xFFFFFFFFu / sizeof(MftEntry);
constexpr u32 MAX_RECORDS = 0xFFFFFFFFu / sizeof(ArchiveDirectoryEntry);

// Covers just the first 12 bytes, so ArchiveWriteHeaderTail can change the table position and
// flags without a new checksum.
u32 HeaderCrc(const ArchiveHeader& h) {
    return Crc32(0, &h, 12);
}

// Entries 0-2, then 4 to the end; entry 3 carries the result.
u32 TableCrc(const MftEntry* entries, u32 count) {
    u32 crc = Crc32(0, entries, 3 * sizeof(MftEntry));
    if (count > 4)
        crc = Crc32(crc, entries + 4, (count - 4) * u32(sizeof(MftEntry)));
    return crc;
}

// Testing the offset first lets the size be compared by subtraction, so offset + size cannot
// overflow. With a 100-byte file, offset 90 and size 20 fail because 20 is more than the 10 bytes
// left.
bool InFile(const ExeArchive* a, u64 offset, u64 size) {
    return offset <= a->fileSize && size <= a->fileSize - offset;
}

bool IsReserved(const MftEntry& e) {
    return e.flags == (MFT_IN_USE | MFT_FIRST) && e.stream == 0 && e.next == 0 && e.trailer == 0;
}

MftEntry ReservedEntry() {
    MftEntry e{};
    e.flags = MFT_IN_USE | MFT_FIRST;
    return e;
}

// Id 0 marks a blank directory record, so it never names a file.
ArchiveDirNode* Lookup(const ExeArchive* a, ArchiveFileId id) {
    if (id == 0)
        return nullptr;
    return a->ids.Find(id, [id](const ArchiveDirNode* n) { return n->fileId == id; });
}

// Puts the id at the head of its file's list. The list hangs on the file's first entry, and its
// count tells DeleteId when the last id is gone.
void LinkAlias(ExeArchive* a, ArchiveDirNode* n) {
    ArchiveEntryAux& x = a->aux[n->mftIndex];
    n->aliasPrev = nullptr;
    n->aliasNext = x.aliases;
    if (x.aliases)
        x.aliases->aliasPrev = n;
    x.aliases = n;
    ++x.aliasCount;
}

void UnlinkAlias(ExeArchive* a, ArchiveDirNode* n) {
    ArchiveEntryAux& x = a->aux[n->mftIndex];
    if (n->aliasPrev)
        n->aliasPrev->aliasNext = n->aliasNext;
    else
        x.aliases = n->aliasNext;
    if (n->aliasNext)
        n->aliasNext->aliasPrev = n->aliasPrev;
    --x.aliasCount;
}

ArchiveDirNode* AddNode(ExeArchive* a, ArchiveFileId id, u32 record, u32 mftIndex) {
    auto* n = static_cast<ArchiveDirNode*>(PoolAlloc(&a->nodePool, sizeof(ArchiveDirNode), TL_FILE));
    new (n) ArchiveDirNode();
    n->fileId = id;
    n->record = record;
    n->mftIndex = mftIndex;
    a->ids.Add(n, id);
    LinkAlias(a, n);
    return n;
}

// Records never move, because each node remembers its record's index. With five records, removing
// index 4 shortens the array, while removing index 1 leaves a blank that AddRecord fills later.
void RemoveRecord(ExeArchive* a, u32 record) {
    if (record + 1 == a->dir.Count()) {
        a->dir.Truncate(record);
    } else {
        a->dir[record] = ArchiveDirectoryEntry{};
        a->freeRecords.Push(record);
    }
}

// Takes the id out of the directory; the file's entries stay.
void RemoveNode(ExeArchive* a, ArchiveDirNode* n) {
    // The record and the alias link are found through the node's own fields, so both go before the
    // node is destroyed.
    RemoveRecord(a, n->record);
    UnlinkAlias(a, n);
    a->ids.Remove(n);
    n->~ArchiveDirNode();
    PoolFree(&a->nodePool, n);
}

u32 AddRecord(ExeArchive* a, ArchiveFileId id, u32 mftIndex) {
    u32 record;
    if (a->freeRecords.Count()) {
        record = a->freeRecords.Pop();
    } else {
        ASSERT(a->dir.Count() < MAX_RECORDS);
        record = a->dir.Count();
        a->dir.Add();
    }
    a->dir[record] = ArchiveDirectoryEntry{id, mftIndex};
    return record;
}

// Reuses a freed entry, or grows both arrays by one. Growth can move the entries, so take
// references into a->mft after this call, as ExeArchiveWrite does.
u32 NewEntry(ExeArchive* a) {
    if (a->freeEntries.Count())
        return a->freeEntries.Pop();
    ASSERT(a->mft.Count() < MAX_ENTRIES);
    u32 index = a->mft.Count();
    *a->mft.Add() = MftEntry{};
    *a->aux.Add() = ArchiveEntryAux{};
    return index;
}

// Callers must have removed the entry's aliases already: the aux slot is not cleared when the
// index goes on the free list.
void FreeEntry(ExeArchive* a, u32 index) {
    ASSERT(index >= MFT_FIRST_FILE && index < a->mft.Count());
    a->mft[index] = MftEntry{};
    if (index + 1 == a->mft.Count()) {
        a->mft.Truncate(index);
        a->aux.Truncate(index);
    } else {
        a->freeEntries.Push(index);
    }
}

void FreeChain(ExeArchive* a, u32 first) {
    u32 e = first;
    while (e) {
        // A copy, because FreeEntry blanks the slot or cuts it off, and the size and next link are
        // still needed.
        MftEntry entry = a->mft[e];
        ArchiveSpaceFree(&a->space, entry.offset, entry.size);
        FreeEntry(a, e);
        e = entry.next;
    }
}

// While a commit is running the change just stays dirty; ExeArchiveIoDone starts the following
// commit when this one ends.
void CommitIfIdle(ExeArchive* a) {
    if (a->commitState == 0 && a->autoCommit)
        ArchiveCommit(a);
}

void ResetSpace(ExeArchive* a, u32 blockSize) {
    ArchiveSpaceReset(&a->space, blockSize);
}

struct OwnedRange {
    u64 offset;
    u64 size;
    u32 entry;
};

// Extents of every entry that holds bytes, sorted by offset.
void CollectRanges(const ExeArchive* a, TArray<OwnedRange>* out) {
    out->Truncate(0);
    for (u32 i = MFT_ARCHIVE_HEADER; i < a->mft.Count(); ++i) {
        const MftEntry& e = a->mft[i];
        if ((i <= MFT_TABLE || i >= MFT_FIRST_FILE) && (e.flags & MFT_IN_USE) && e.size)
            out->Push(OwnedRange{e.offset, e.size, i});
    }
    // Equal offsets are ordered by entry index, so reserved entries come before files and the
    // overlap check gives the same result each time.
    std::sort(out->begin(), out->end(), [](const OwnedRange& x, const OwnedRange& y) {
        return x.offset != y.offset ? x.offset < y.offset : x.entry < y.entry;
    });
}

// Clears a faulty file's entries without handing their extents to the
// allocator: space that nothing valid references is simply not rebuilt.
void ForgetChain(ExeArchive* a, u32 first, const TArray<u32>& owner) {
    // Only entries the chain walk gave to this file; a cleared entry ends the walk.
    for (u32 e = first; e && e < a->mft.Count() && owner[e] == first;) {
        u32 next = a->mft[e].next;
        a->mft[e] = MftEntry{};
        e = next;
    }
}

}  // namespace

// Entry 0 of the table is not a file entry: its bytes hold the table's own header. That is why
// index 0 can serve as the end of a chain and as "not found".
MftHeader ArchiveTableHeader(const ExeArchive* a) {
    MftHeader h;
    MemCopy(&h, a->mft.Ptr(), sizeof(h));
    return h;
}

void ArchiveSetTableHeader(ExeArchive* a, const MftHeader& h) {
    MemCopy(a->mft.Ptr(), &h, sizeof(h));
}

// Leaves even the reserved entries gone, so the table must be loaded or created again before
// ArchiveTableHeader is used.
void ArchiveResetState(ExeArchive* a, u32 blockSize) {
    for (ArchiveDirNode* n : a->ids) {
        a->ids.Remove(n);
        n->~ArchiveDirNode();
    }
    PoolFreeAll(&a->nodePool);
    a->mft.Truncate(0);
    a->aux.Truncate(0);
    a->freeEntries.Truncate(0);
    a->dir.Truncate(0);
    a->freeRecords.Truncate(0);
    ResetSpace(a, blockSize);
}

// Chains the checksum over pieces of bufferSize, which must not be 0: 0x18000 bytes with a 0x10000
// buffer take reads of 0x10000 and 0x8000. A failed read returns false and leaves *crc unset; an
// empty entry gives 0 without a read.
bool ArchiveEntryCrc(ExeArchive* a, const MftEntry& e, u8* buffer, u32 bufferSize, u32* crc) {
    u32 c = 0;
    u64 done = 0;
    while (done < e.size) {
        u32 n = u32(std::min<u64>(bufferSize, e.size - done));
        if (!a->readNow(a->context, buffer, e.offset + done, n))
            return false;
        c = Crc32(c, buffer, n);
        done += n;
    }
    *crc = c;
    return true;
}

// Strict mode rejects the table at the first inconsistency among files, while salvage mode drops
// the files concerned and goes on. Damage to the table's header, checksum or reserved entries
// fails in both modes. After false the arrays may be half filled, so the caller must reset or
// discard them.
bool ArchiveLoadTable(ExeArchive* a, u64 offset, u64 size, ArchiveCheck mode) {
    u32 blockSize = a->header.blockSize;
    ArchiveResetState(a, blockSize);
    if (size == 0 || size % sizeof(MftEntry) || size / sizeof(MftEntry) < MFT_FIRST_FILE ||
        size > 0xFFFFFFFFu || !InFile(a, offset, size))
        return false;
    u32 count = u32(size / sizeof(MftEntry));
    a->mft.SetCount(count);
    // Reads the fixed entries first, so a wrong position or count shows up before the rest of the
    // table is read.
    if (!a->readNow(a->context, a->mft.Ptr(), offset, MFT_FIRST_FILE * sizeof(MftEntry)))
        return false;
    MftHeader h = ArchiveTableHeader(a);
    if (h.magic != ARCHIVE_MFT_MAGIC || h.zero != 0 || h.count != count)
        return false;
    for (u32 i = MFT_ARCHIVE_HEADER; i <= MFT_TABLE; ++i) {
        if (!IsReserved(a->mft[i]))
            return false;
    }
    // The table must describe itself: its own entry has to name the very offset and size it was
    // read from, which rules out a stale pointer or a moved copy.
    const MftEntry& self = a->mft[MFT_TABLE];
    if (a->mft[MFT_ARCHIVE_HEADER].offset != 0 || a->mft[MFT_ARCHIVE_HEADER].size != 32 ||
        self.offset != offset || self.size != size)
        return false;
    u32 rest = count - MFT_FIRST_FILE;
    if (rest && !a->readNow(a->context, a->mft.Elem(MFT_FIRST_FILE), offset + MFT_FIRST_FILE * sizeof(MftEntry),
                            rest * u32(sizeof(MftEntry))))
        return false;
    if (TableCrc(a->mft.Ptr(), count) != self.crc)
        return false;

    for (u32 i = MFT_ARCHIVE_HEADER; i <= MFT_TABLE; ++i) {
        const MftEntry& e = a->mft[i];
        if (e.size && (e.offset % blockSize || !InFile(a, e.offset, e.size)))
            return false;
    }
    for (u32 i = MFT_TABLE + 1; i < MFT_FIRST_FILE; ++i)
        a->mft[i] = MftEntry{};

    // owner[i]: the first entry of the file that entry i belongs to.
    TArray<u32> owner(count);
    MemZero(owner.Ptr(), count * sizeof(u32));
    bool faulty = false;
    auto bad = [&](u32 first) {
        faulty = true;
        if (mode == ARCHIVE_CHECK_SALVAGE)
            ForgetChain(a, first, owner);
    };
    // Blanks unused entries so that leftover sizes or links in them cannot take part in the checks
    // below.
    for (u32 i = MFT_FIRST_FILE; i < count; ++i) {
        MftEntry& e = a->mft[i];
        if (!(e.flags & MFT_IN_USE))
            e = MftEntry{};
    }
    // Walks each file's chain from its first entry, claiming entries in owner as it goes. A file
    // is faulty if a stream number repeats, an extent is misaligned or outside the archive, a
    // trailer is larger than its entry, or a link leads to something that is not a free-standing
    // later stream.
    for (u32 f = MFT_FIRST_FILE; f < count; ++f) {
        const MftEntry& first = a->mft[f];
        if ((first.flags & (MFT_IN_USE | MFT_FIRST)) != (MFT_IN_USE | MFT_FIRST))
            continue;
        owner[f] = f;
        u32 streams[8] = {};  // stream numbers seen, one bit each
        bool ok = true;
        u32 e = f;
        while (ok) {
            const MftEntry& x = a->mft[e];
            // One bit per possible stream number: stream 37 uses bit 5 of word 1.
            u32 bit = 1u << (x.stream & 31);
            if (streams[x.stream >> 5] & bit)
                ok = false;
            streams[x.stream >> 5] |= bit;
            if (x.size && (x.offset % blockSize || !InFile(a, x.offset, x.size)))
                ok = false;
            if (x.trailer > x.size)
                ok = false;
            if (!ok || x.next == 0)
                break;
            u32 n = x.next;
            // A visited entry means a cycle or a shared tail.
            if (n < MFT_FIRST_FILE || n >= count || owner[n] ||
                (a->mft[n].flags & (MFT_IN_USE | MFT_FIRST)) != MFT_IN_USE) {
                ok = false;
                break;
            }
            // Claimed only after the link has passed, so when a file runs into another file's
            // entry, ForgetChain stops there and leaves the other file whole.
            owner[n] = f;
            e = n;
        }
        if (!ok)
            bad(f);
    }
    if (faulty && mode == ARCHIVE_CHECK_STRICT)
        return false;
    // Streams that no file reaches.
    for (u32 i = MFT_FIRST_FILE; i < count; ++i) {
        // Not counted as a fault: even strict mode just blanks these and carries on.
        if ((a->mft[i].flags & MFT_IN_USE) && !owner[i])
            a->mft[i] = MftEntry{};
    }

    TArray<OwnedRange> ranges;
    // Each round finds the first overlap and drops one whole file, which can change the later
    // overlaps, so the ranges are collected again. A round either ends the loop or clears at least
    // one entry, so it finishes.
    for (;;) {
        CollectRanges(a, &ranges);
        u32 clash = 0;
        u32 held = 0;
        u64 coveredEnd = 0;
        for (const OwnedRange& r : ranges) {
            if (held && r.offset < coveredEnd) {
                clash = r.entry;
                break;
            }
            // Space is owned in whole blocks, so the end is rounded up; the mask needs a power of
            // two, which Load checks. With 512-byte blocks, 100 bytes at 512 occupy everything up
            // to 1024.
            u64 end = (r.offset + r.size + blockSize - 1) & ~u64(blockSize - 1);
            coveredEnd = end;
            held = r.entry;
        }
        if (!clash)
            break;
        if (mode == ARCHIVE_CHECK_STRICT)
            return false;
        // Neither side can be dropped when both are reserved entries, so the table is unusable.
        if (held < MFT_FIRST_FILE && clash < MFT_FIRST_FILE)
            return false;
        // Of two files sharing bytes, keep the one whose bytes check out.
        u32 victim = clash;
        if (held >= MFT_FIRST_FILE && clash >= MFT_FIRST_FILE) {
            u8* buffer = static_cast<u8*>(MEMALLOC(0x10000, 0));
            u32 crcHeld = 0, crcClash = 0;
            bool heldOk = ArchiveEntryCrc(a, a->mft[held], buffer, 0x10000, &crcHeld) &&
                          crcHeld == a->mft[held].crc;
            bool clashOk = ArchiveEntryCrc(a, a->mft[clash], buffer, 0x10000, &crcClash) &&
                           crcClash == a->mft[clash].crc;
            MemFree(buffer);
            // The later range loses by default, including when both or neither check out; the
            // earlier one loses only if it alone is damaged. Against a reserved entry it is the
            // file that goes.
            if (clashOk && !heldOk)
                victim = held;
        } else if (held >= MFT_FIRST_FILE) {
            victim = held;
        }
        ForgetChain(a, owner[victim], owner);
    }
    a->freeEntries.Truncate(0);
    // Pushed from high to low so that Pop hands out the lowest free index first.
    for (u32 i = count; i-- > MFT_FIRST_FILE;) {
        if (!(a->mft[i].flags & MFT_IN_USE))
            a->freeEntries.Push(i);
    }
    // Alias lists start empty here; ArchiveLoadDirectory fills them, so it has to run after this
    // method.
    a->aux.SetCount(count);
    MemZero(a->aux.Ptr(), count * sizeof(ArchiveEntryAux));

    TArray<ArchiveSpaceRange> extents(ranges.Count());
    for (u32 i = 0; i < ranges.Count(); ++i)
        extents[i] = ArchiveSpaceRange{ranges[i].offset, ranges[i].size};
    return ArchiveSpaceRebuild(&a->space, blockSize, extents.Ptr(), extents.Count(), a->fileSize);
}

// Matches directory records with the loaded table. A repeated id fails strict mode, and salvage
// keeps its first record. Records without a file and files without a record are logged and dropped
// in either mode.
bool ArchiveLoadDirectory(ExeArchive* a, ArchiveCheck mode) {
    u32 count = a->mft.Count();
    bool anyFile = false;
    for (u32 i = MFT_FIRST_FILE; i < count && !anyFile; ++i)
        anyFile = (a->mft[i].flags & MFT_IN_USE) != 0;
    a->dir.Truncate(0);
    a->freeRecords.Truncate(0);
    // With no file in use the stored directory is not read at all, and the archive simply has no
    // ids.
    if (anyFile) {
        const MftEntry& d = a->mft[MFT_DIRECTORY];
        if (d.size == 0 || d.trailer != 0 || d.size % sizeof(ArchiveDirectoryEntry))
            return false;
        a->dir.SetCount(d.size / sizeof(ArchiveDirectoryEntry));
        if (!a->readNow(a->context, a->dir.Ptr(), d.offset, d.size))
            return false;
        if (Crc32(0, a->dir.Ptr(), d.size) != d.crc)
            return false;
    }
    u32 records = a->dir.Count();
    u32 slots = 16;
    // Doubles until there are more slots than half of records + 512: 1000 records give a limit of
    // 756 and so 1024 slots, and no records give 512.
    while (slots <= (u64(records) + 512) / 2 && slots < 0x40000000u)
        slots *= 2;
    a->ids.SetMaxSlots(0x40000000u);
    a->ids.SetSlotCount(slots);

    // Ids that name no file get dropped below; the log names each index once.
    TArray<u8> named(count);
    MemZero(named.Ptr(), count);
    TArray<u32> missing;
    for (u32 r = 0; r < records; ++r) {
        ArchiveDirectoryEntry rec = a->dir[r];
        if (rec.fileId == 0 || rec.mftIndex == 0)
            continue;
        if (Lookup(a, rec.fileId)) {
            if (mode == ARCHIVE_CHECK_STRICT)
                return false;
            a->dir[r].mftIndex = 0;
            continue;
        }
        u32 m = rec.mftIndex;
        if (m < MFT_FIRST_FILE || m >= count ||
            (a->mft[m].flags & (MFT_IN_USE | MFT_FIRST)) != (MFT_IN_USE | MFT_FIRST)) {
            missing.Push(m);
            a->dir[r].mftIndex = 0;
            continue;
        }
        named[m] = 1;
        AddNode(a, rec.fileId, r, m);
    }
    // Records that name nothing become free records.
    for (u32 r = records; r-- > 0;) {
        // Going backwards lets a run of blank records at the end be cut off one by one, while
        // blanks in the middle stay because nodes refer to records by index.
        if (a->dir[r].fileId == 0 || a->dir[r].mftIndex == 0) {
            a->dir[r] = ArchiveDirectoryEntry{};
            if (r + 1 == a->dir.Count())
                a->dir.Truncate(r);
        }
    }
    for (u32 r = a->dir.Count(); r-- > 0;) {
        if (a->dir[r].fileId == 0)
            a->freeRecords.Push(r);
    }

    std::sort(missing.begin(), missing.end());
    u32 mi = 0;
    for (u32 i = MFT_FIRST_FILE; i <= count; ++i) {
        // The sorted list is merged with the walk over the table, so both kinds of message come
        // out in index order.
        while (mi < missing.Count() && missing[mi] <= i) {
            if (mi == 0 || missing[mi] != missing[mi - 1])
                LogPrintfA(2, "Entry %u exists in directory but not mft", missing[mi]);
            ++mi;
        }
        // FreeChain can shorten the table during this loop, so the current length is tested as
        // well as the original count.
        if (i == count || i >= a->mft.Count())
            continue;
        const MftEntry& e = a->mft[i];
        if ((e.flags & (MFT_IN_USE | MFT_FIRST)) == (MFT_IN_USE | MFT_FIRST) && !named[i]) {
            LogPrintfA(2, "Entry %u exists in mft but not directory", i);
            FreeChain(a, i);
        }
    }
    while (mi < missing.Count()) {
        if (mi == 0 || missing[mi] != missing[mi - 1])
            LogPrintfA(2, "Entry %u exists in directory but not mft", missing[mi]);
        ++mi;
    }
    return true;
}

void ArchiveDropFile(ExeArchive* a, u32 first) {
    // All ids go first, because they are linked through aux[first], which FreeChain may cut off.
    while (ArchiveDirNode* n = a->aux[first].aliases)
        RemoveNode(a, n);
    FreeChain(a, first);
}

void ArchiveWriteHeaderTail(ExeArchive* a) {
    u8 tail[ARCHIVE_HEADER_TAIL_SIZE];
    // The repair flag is added only to the written copy and stays on disk until a commit completes
    // and clears repairPending.
    u32 flags = a->header.flags | (a->repairPending ? u32(ARCHIVE_FLAG_NEEDS_REPAIR) : 0u);
    MemCopy(tail, &a->header.tableOffset, 8);
    MemCopy(tail + 8, &a->header.tableSize, 4);
    MemCopy(tail + 12, &flags, 4);
    a->write(a->context, tail, ARCHIVE_HEADER_TAIL_OFFSET, ARCHIVE_HEADER_TAIL_SIZE);
}

void ArchiveWriteHeaderWhole(ExeArchive* a) {
    ArchiveHeader h = a->header;
    h.flags |= a->repairPending ? u32(ARCHIVE_FLAG_NEEDS_REPAIR) : 0u;
    a->writeNow(a->context, &h, 0, sizeof(h));
}

void ArchiveBeginChange(ExeArchive* a) {
    ASSERT(a->writable);
    if (a->dirty)
        return;
    a->dirty = true;
    // During a commit the in-memory header may already name a table that has not been flushed, so
    // writing the tail here could publish it too early. The writing flag is still set from before
    // in that case.
    if (a->commitState == 0) {
        a->header.flags |= ARCHIVE_FLAG_WRITING;
        ArchiveWriteHeaderTail(a);
    }
}

void ArchiveCommit(ExeArchive* a) {
    if (!a->dirty || a->commitState != 0 || !(a->header.flags & ARCHIVE_FLAG_WRITING))
        return;
    // Cleared at the start, so a change made while this commit is running sets it again and
    // ExeArchiveIoDone can tell that another is needed.
    a->dirty = false;
    ArchiveSpaceBeginCommit(&a->space);

    MftEntry& d = a->mft[MFT_DIRECTORY];
    ArchiveSpaceFree(&a->space, d.offset, d.size);
    // The directory goes out before the table is finished, because its new offset, size and
    // checksum are part of the table.
    u32 dirBytes = a->dir.Count() * u32(sizeof(ArchiveDirectoryEntry));
    d.size = dirBytes;
    d.offset = dirBytes ? ArchiveSpaceAllocate(&a->space, dirBytes) : 0;
    d.crc = dirBytes ? Crc32(0, a->dir.Ptr(), dirBytes) : 0;
    if (dirBytes)
        a->write(a->context, a->dir.Ptr(), d.offset, dirBytes);

    u32 count = a->mft.Count();
    MftHeader h = ArchiveTableHeader(a);
    // Wraps from the highest value to 1, so 0 is left to a table that was never committed.
    h.generation = h.generation == 0xFFFFFFFFu ? 1 : h.generation + 1;
    h.count = count;
    ArchiveSetTableHeader(a, h);
    u32 tableBytes = count * u32(sizeof(MftEntry));
    MftEntry& t = a->mft[MFT_TABLE];
    ArchiveSpaceFree(&a->space, t.offset, t.size);
    t.offset = ArchiveSpaceAllocate(&a->space, tableBytes);
    t.size = tableBytes;
    // Computed last, after the header and all other entries are final. This entry is itself left
    // out of the checksum, so storing the result does not change it.
    t.crc = TableCrc(a->mft.Ptr(), count);
    a->write(a->context, a->mft.Ptr(), t.offset, tableBytes);
    // Changed only in memory for now; the file's header keeps naming the old table until the flush
    // completes.
    a->header.tableOffset = t.offset;
    a->header.tableSize = tableBytes;

    a->commitState = 1;
    a->flush(a->context);
}

// Drives the commit: the first flush makes the new tables durable, then the header tail is
// switched to them, and the marker confirms that. Completions that do not fit the current state
// are ignored, such as the one for the second flush.
void ExeArchiveIoDone(ExeArchive* a, u32 kind) {
    if (kind == ARCHIVE_IO_FLUSH_DONE && a->commitState == 1) {
        ArchiveWriteHeaderTail(a);
        a->commitState = 2;
        a->flush(a->context);
        a->marker(a->context);
    } else if (kind == ARCHIVE_IO_MARKER_DONE && a->commitState == 2) {
        ArchiveSpaceFinishCommit(&a->space);
        a->commitState = 0;
        a->repairPending = false;
        // Without new changes the writing flag is taken off the file. If changes came in meanwhile
        // it stays set, which ArchiveCommit requires before it starts.
        if (!a->dirty) {
            a->header.flags &= ~ARCHIVE_FLAG_WRITING;
            ArchiveWriteHeaderTail(a);
        } else if (a->autoCommit) {
            ArchiveCommit(a);
        }
    }
}

namespace {

enum LoadResult { LOAD_OK, LOAD_BAD_HEADER, LOAD_FAILED };

LoadResult Load(ExeArchive* a) {
    ArchiveHeader& h = a->header;
    if (a->fileSize < sizeof(ArchiveHeader) || !a->readNow(a->context, &h, 0, sizeof(h)) ||
        h.magic != ARCHIVE_MAGIC || h.headerSize < sizeof(ArchiveHeader) || h.blockSize == 0 ||
        (h.blockSize & (h.blockSize - 1)) || h.blockSize > ARCHIVE_MAX_BLOCK_SIZE ||
        HeaderCrc(h) != h.headerCrc) {
        // A blank header with the default block size replaces the unreadable one, so later code
        // does not work with a bad block size.
        h = ArchiveHeader{};
        h.blockSize = ARCHIVE_BLOCK_SIZE;
        return LOAD_BAD_HEADER;
    }
    // A leftover writing flag alone does not call for repair: if the table it points at loads
    // strictly, the archive opens as it is.
    bool wantRepair = !InFile(a, h.tableOffset, h.tableSize) || (h.flags & ARCHIVE_FLAG_NEEDS_REPAIR);
    h.flags &= ~(ARCHIVE_FLAG_WRITING | ARCHIVE_FLAG_NEEDS_REPAIR);
    bool usable = ArchiveLoadTable(a, h.tableOffset, h.tableSize, ARCHIVE_CHECK_STRICT) &&
                  ArchiveLoadDirectory(a, ARCHIVE_CHECK_STRICT);
    if (usable && !wantRepair)
        return LOAD_OK;
    return ArchiveRepair(a, usable) ? LOAD_OK : LOAD_FAILED;
}

void Create(ExeArchive* a) {
    ArchiveResetState(a, ARCHIVE_BLOCK_SIZE);
    a->mft.SetCount(MFT_FIRST_FILE);
    a->aux.SetCount(MFT_FIRST_FILE);
    MemZero(a->mft.Ptr(), MFT_FIRST_FILE * sizeof(MftEntry));
    MemZero(a->aux.Ptr(), MFT_FIRST_FILE * sizeof(ArchiveEntryAux));
    ArchiveSetTableHeader(a, MftHeader{ARCHIVE_MFT_MAGIC, 0, 0, MFT_FIRST_FILE, 0, 0});
    a->mft[MFT_ARCHIVE_HEADER] = ReservedEntry();
    a->mft[MFT_TABLE] = ReservedEntry();
    a->mft[MFT_DIRECTORY] = ReservedEntry();
    ArchiveHeader& h = a->header;
    h = ArchiveHeader{ARCHIVE_MAGIC, sizeof(ArchiveHeader), ARCHIVE_BLOCK_SIZE, 0, 0, 0,
                      ARCHIVE_FLAG_WRITING};
    h.headerCrc = HeaderCrc(h);
    MftEntry& e1 = a->mft[MFT_ARCHIVE_HEADER];
    // The header's space is the first taken from the empty space, since ArchiveLoadTable accepts
    // this entry only at offset 0.
    e1.offset = ArchiveSpaceAllocate(&a->space, sizeof(ArchiveHeader));
    e1.size = sizeof(ArchiveHeader);
    a->repairPending = false;
    a->writeNow(a->context, &h, 0, sizeof(h));
    // Set directly rather than through ArchiveBeginChange: the header just written already carries
    // the writing flag, so no extra tail write is needed before the commit.
    a->dirty = true;
    ArchiveCommit(a);
}

// The object was built in place in MEMALLOC memory, so its destructor is called by hand before the
// memory is released.
void Destroy(ExeArchive* a) {
    ArchiveResetState(a, ARCHIVE_BLOCK_SIZE);
    ArchiveSpaceDestroy(&a->space);
    a->~ExeArchive();
    MemFree(a);
}

}  // namespace

// The four write callbacks come all together or not at all, and without them the archive is
// read-only. Returns null for any status but ARCHIVE_OPEN_OK; with create set, an archive that
// cannot be repaired is reported as ARCHIVE_OPEN_SET_ASIDE rather than overwritten.
ExeArchive* ExeArchiveOpen(bool create, ArchiveFlushFn flush, u64 fileSize, ArchiveReadFn read,
                           ArchiveReadNowFn readNow, ArchiveProgressFn progress,
                           ArchiveMarkerFn marker, ArchiveWriteFn write, ArchiveWriteFn writeNow,
                           void* context, ArchiveOpenStatus* status) {
    ASSERT(read && readNow);
    bool writable = flush && marker && write && writeNow;
    ASSERT(writable || (!flush && !marker && !write && !writeNow));
    ASSERT(!create || writable);
    auto* a = new (MEMALLOC(sizeof(ExeArchive), MEM_FLAG_ZERO)) ExeArchive();
    a->ids.Initialize(offsetof(ArchiveDirNode, hashNode), 16);
    ArchiveSpaceInit(&a->space, ARCHIVE_BLOCK_SIZE);
    a->writable = writable;
    a->autoCommit = true;
    a->fileSize = fileSize;
    a->flush = flush;
    a->read = read;
    a->readNow = readNow;
    a->progress = progress;
    a->marker = marker;
    a->write = write;
    a->writeNow = writeNow;
    a->context = context;

    ArchiveOpenStatus result = ARCHIVE_OPEN_OK;
    LoadResult r = Load(a);
    if (r == LOAD_BAD_HEADER && create) {
        // Only a truly empty file is created afresh; bytes without a readable header may still
        // hold files, so they go to repair.
        if (fileSize == 0) {
            Create(a);
        } else {
            // Not a header we can read: salvage from the newest intact table.
            a->rewriteHeader = true;
            a->header = ArchiveHeader{ARCHIVE_MAGIC, sizeof(ArchiveHeader), ARCHIVE_BLOCK_SIZE, 0,
                                      0, 0, 0};
            a->header.headerCrc = HeaderCrc(a->header);
            if (!ArchiveRepair(a, false))
                result = ARCHIVE_OPEN_SET_ASIDE;
        }
    } else if (r == LOAD_BAD_HEADER) {
        result = ARCHIVE_OPEN_FAILED;
    } else if (r == LOAD_FAILED) {
        // A header that never pointed at a table holds nothing to keep.
        if (!create)
            result = ARCHIVE_OPEN_FAILED;
        else if (a->header.tableSize == 0)
            Create(a);
        else
            result = ARCHIVE_OPEN_SET_ASIDE;
    }
    if (status)
        *status = result;
    if (result != ARCHIVE_OPEN_OK) {
        Destroy(a);
        return nullptr;
    }
    return a;
}

// Starts no commit and waits for none, so callers who need their changes kept should check
// ExeArchiveIsIdle first. The end is read before Destroy releases the space records.
u64 ExeArchiveClose(ExeArchive* a) {
    u64 end = ArchiveSpaceAllocEnd(&a->space);
    Destroy(a);
    return end;
}

u32 ExeArchiveFind(ExeArchive* a, ArchiveFileId id, u32 stream) {
    ArchiveDirNode* n = Lookup(a, id);
    if (!n)
        return 0;
    for (u32 e = n->mftIndex; e; e = a->mft[e].next) {
        if (a->mft[e].stream == stream)
            return e;
    }
    return 0;
}

bool ExeArchiveGetEntry(ExeArchive* a, ArchiveFileId id, u32 stream, u32* index, u32* size,
                        u32* trailer) {
    u32 e = ExeArchiveFind(a, id, stream);
    *index = e;
    *size = e ? a->mft[e].size : 0;
    *trailer = e ? a->mft[e].trailer : 0;
    return e != 0;
}

// Hands out the stored checksum without comparing it; that is left to the caller. For an empty
// entry the read callback is not called.
void ExeArchiveRead(ExeArchive* a, u32 index, void* buffer, u32* expectedCrc) {
    ASSERT(index >= MFT_FIRST_FILE && index < a->mft.Count());
    const MftEntry& e = a->mft[index];
    ASSERT(e.flags & MFT_IN_USE);
    *expectedCrc = e.crc;
    if (e.size)
        a->read(a->context, buffer, e.offset, e.size);
}

// Replaces or adds one stream of a file, creating the file when the id is new. Returns the entry's
// index, which is never 0.
u32 ExeArchiveWrite(ExeArchive* a, ArchiveFileId id, u32 stream, const void* data, u32 size,
                    u32 trailer) {
    ASSERT(id != 0 && stream <= 0xFF && trailer <= 0xFFFF && trailer <= size);
    ASSERT(size == 0 || data);
    ArchiveBeginChange(a);
    ArchiveDirNode* n = Lookup(a, id);
    u32 first;
    if (!n) {
        first = NewEntry(a);
        MftEntry& e = a->mft[first];
        e.flags = MFT_IN_USE | MFT_FIRST;
        e.stream = u8(stream);
        AddNode(a, id, AddRecord(a, id, first), first);
    } else {
        first = n->mftIndex;
    }
    u32 index = 0;
    for (u32 e = first; e; e = a->mft[e].next) {
        if (a->mft[e].stream == stream) {
            index = e;
            break;
        }
    }
    if (!index) {
        index = NewEntry(a);
        MftEntry& e = a->mft[index];
        e.flags = MFT_IN_USE;
        e.stream = u8(stream);
        // New streams go right behind the first entry: 20 -> 21 becomes 20 -> 25 -> 21. The first
        // entry never changes, so the ids that point to it stay valid.
        e.next = a->mft[first].next;
        a->mft[first].next = index;
    }
    MftEntry& e = a->mft[index];
    ArchiveSpaceFree(&a->space, e.offset, e.size);
    e.offset = size ? ArchiveSpaceAllocate(&a->space, size) : 0;
    e.size = size;
    e.trailer = u16(trailer);
    e.crc = size ? Crc32(0, data, size) : 0;
    if (size)
        a->write(a->context, data, e.offset, size);
    CommitIfIdle(a);
    return index;
}

namespace {

// Removes the id; frees the file when no other id names it.
void DeleteId(ExeArchive* a, ArchiveDirNode* n) {
    // Saved first, because RemoveNode destroys the node.
    u32 m = n->mftIndex;
    RemoveNode(a, n);
    if (a->aux[m].aliasCount == 0)
        FreeChain(a, m);
}

}  // namespace

bool ExeArchiveDelete(ExeArchive* a, ArchiveFileId id) {
    ASSERT(a->writable);
    ArchiveDirNode* n = Lookup(a, id);
    if (!n)
        return false;
    DeleteId(a, n);
    ArchiveBeginChange(a);
    CommitIfIdle(a);
    return true;
}

bool ExeArchiveAlias(ExeArchive* a, ArchiveFileId newId, ArchiveFileId existingId) {
    ASSERT(a->writable && newId != 0);
    ArchiveDirNode* existing = Lookup(a, existingId);
    if (!existing)
        return false;
    // Must come before the deletion below, which would otherwise remove the very id being copied.
    if (newId == existingId)
        return true;
    u32 m = existing->mftIndex;
    // An id already in use is taken from its old file, which is freed if that was its last id. If
    // both ids name the same file, existingId keeps it alive.
    if (ArchiveDirNode* old = Lookup(a, newId))
        DeleteId(a, old);
    AddNode(a, newId, AddRecord(a, newId, m), m);
    ArchiveBeginChange(a);
    CommitIfIdle(a);
    return true;
}

bool ExeArchiveGetIdRange(ExeArchive* a, ArchiveFileId id, ArchiveFileId* lowest,
                          ArchiveFileId* highest) {
    *lowest = *highest = 0;
    ArchiveDirNode* n = Lookup(a, id);
    if (!n)
        return false;
    *lowest = *highest = id;
    // The list is in no particular order, so all of it is searched: ids 9, 5 and 12 give 5 and 12.
    for (ArchiveDirNode* x = a->aux[n->mftIndex].aliases; x; x = x->aliasNext) {
        *lowest = std::min(*lowest, x->fileId);
        *highest = std::max(*highest, x->fileId);
    }
    return true;
}

void ExeArchiveSetAutoCommit(ExeArchive* a, bool on) {
    a->autoCommit = on;
    // Pending changes are committed at once whichever way the switch goes, so turning it off
    // affects only later changes.
    if (a->dirty && a->commitState == 0)
        ArchiveCommit(a);
}

void ExeArchiveMarkCorrupt(ExeArchive* a) {
    a->header.flags |= ARCHIVE_FLAG_NEEDS_REPAIR;
    // During a commit the flag is only set in memory, and the tail writes of that commit carry it
    // to the file. The next Load then asks for a repair.
    if (a->writable && a->commitState == 0)
        ArchiveWriteHeaderTail(a);
}

void ExeArchiveEnumerate(ExeArchive* a, TArray<ArchiveEnumRecord>* out) {
    out->Truncate(0);
    for (u32 f = MFT_FIRST_FILE; f < a->mft.Count(); ++f) {
        const ArchiveEntryAux& x = a->aux[f];
        // Only first entries have aliases, so this skips free entries and later streams; those
        // streams are reached through the chain below.
        if (!x.aliasCount)
            continue;
        u32 lowest, highest;
        ExeArchiveGetIdRange(a, x.aliases->fileId, &lowest, &highest);
        for (u32 e = f; e; e = a->mft[e].next) {
            const MftEntry& m = a->mft[e];
            out->Push(ArchiveEnumRecord{m.offset, m.size + m.trailer, m.stream, 0, 0, lowest, highest});
        }
    }
}

bool ExeArchiveIsIdle(const ExeArchive* a) {
    return a->commitState == 0 && !a->dirty;
}

u32 ExeArchiveGeneration(const ExeArchive* a) {
    return ArchiveTableHeader(a).generation;
}

u64 ExeArchiveAllocEnd(const ExeArchive* a) {
    return ArchiveSpaceAllocEnd(&a->space);
}
