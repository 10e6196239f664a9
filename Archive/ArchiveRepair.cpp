/*
 * Recovers an archive in two passes. When the current table is unusable, the first pass scans the
 * file for the newest table that loads; the second compares the stored CRC of every in-use file
 * entry in range with its data and drops the files that differ. The result is committed if the
 * archive is writable, otherwise it lives in memory only. Both passes share one buffer and one
 * progress count.
 */
#include <algorithm>

#include "Archive/ArchiveInternal.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u32 WORK_SIZE = 0x100000;

void Progress(ExeArchive* a, u32 step, u32 total) {
    if (a->progress)
        a->progress(a->context, step, total);
}

struct Best {
    u64 offset;
    u64 size;
    u32 generation;  // 0: none yet
};

// Loads straight into the archive state, so each try replaces the table held before it.
bool TryTable(ExeArchive* a, u64 offset, u64 size) {
    return ArchiveLoadTable(a, offset, size, ARCHIVE_CHECK_SALVAGE) &&
           ArchiveLoadDirectory(a, ARCHIVE_CHECK_SALVAGE);
}

// Every block-aligned position of the file that starts a table candidate.
bool Scan(ExeArchive* a, u8* buffer, u32 total) {
    u32 blockSize = a->header.blockSize;
    // Keeps the block positions on one grid from chunk to chunk.
    ASSERT(WORK_SIZE % blockSize == 0);
    Best best{0, 0, 0};
    bool loadedIsBest = false;
    u32 chunk = 0;
    for (u64 pos = 0; pos < a->fileSize; pos += WORK_SIZE, ++chunk) {
        Progress(a, chunk, total);
        u32 len = u32(std::min<u64>(WORK_SIZE, a->fileSize - pos));
        if (!a->readNow(a->context, buffer, pos, len))
            continue;
        for (u32 p = 0; u64(p) + sizeof(MftHeader) <= len; p += blockSize) {
            MftHeader h;
            MemCopy(&h, buffer + p, sizeof(h));
            if (h.magic != ARCHIVE_MFT_MAGIC || h.zero != 0 || h.count < MFT_FIRST_FILE)
                continue;
            u64 size = u64(h.count) * sizeof(MftEntry);
            bool ok = TryTable(a, pos + p, size);
            u32 generation = ok ? ArchiveTableHeader(a).generation : 0;
            // Generation 0 is refused because it stands for no table found yet in Best.
            ok = ok && generation != 0;
            // The signed difference keeps the order across a wrap: 1 after 0xFFFFFFFE gives 3, so
            // 1 is newer. On a tie the first one found stays.
            if (ok && (best.generation == 0 || i32(generation - best.generation) > 0)) {
                best = Best{pos + p, size, generation};
                loadedIsBest = true;
            } else {
                loadedIsBest = false;
            }
        }
    }
    if (best.generation == 0)
        return false;
    // A later candidate, even a failed one, has overwritten the loaded state, so the best table is
    // loaded again.
    if (!loadedIsBest) {
        bool ok = TryTable(a, best.offset, best.size);
        ASSERT(ok);
    }
    a->header.tableOffset = best.offset;
    a->header.tableSize = u32(best.size);
    return true;
}

}  // namespace

bool ArchiveRepair(ExeArchive* a, bool usable) {
    LogPrintfA(1, "Repairing corrupt archive");
    // Scan chunks stay 1 MiB apart; a smaller file needs no larger buffer.
    u32 bufferSize = u32(std::min<u64>(WORK_SIZE, (a->fileSize + 0xFFF) & ~u64(0xFFF)));
    bufferSize = std::max<u32>(bufferSize, 0x1000);
    u8* buffer = static_cast<u8*>(MEMALLOC(bufferSize, 0));
    u64 mib = (a->fileSize + WORK_SIZE - 1) / WORK_SIZE;
    u32 scanSteps = usable ? 0 : u32(std::min<u64>(mib, 0x7FFFFFFF));
    u32 checkSteps = u32(std::clamp<u64>(mib, 10, 0x7FFFFFFF));
    u32 total = scanSteps + checkSteps;
    if (!usable && !Scan(a, buffer, total)) {
        MemFree(buffer);
        ArchiveResetState(a, a->header.blockSize);
        Progress(a, total, total);  // a failed repair ends its display too
        return false;
    }

    // owner[i]: the first entry of the file holding entry i.
    u32 count = a->mft.Count();
    // Recorded before anything is dropped, so a bad entry in the middle of a chain leads back to
    // the file's first entry.
    TArray<u32> owner(count);
    MemZero(owner.Ptr(), count * sizeof(u32));
    for (u32 f = MFT_FIRST_FILE; f < count; ++f) {
        if ((a->mft[f].flags & (MFT_IN_USE | MFT_FIRST)) != (MFT_IN_USE | MFT_FIRST))
            continue;
        for (u32 e = f; e; e = a->mft[e].next)
            owner[e] = f;
    }
    u32 step = scanSteps;
    for (u32 e = MFT_FIRST_FILE; e < a->mft.Count(); ++e) {
        // Scales the entry index to 0-65535 and reports every step reached: with 1000 entries and
        // 10 steps, entry 500 gives 32768 and steps 0 to 5 are out.
        u64 position = u64(e) * 65536 / count;
        while (step < total && position >= u64(step - scanSteps) * 65536 / checkSteps) {
            Progress(a, step, total);
            ++step;
        }
        const MftEntry entry = a->mft[e];
        if (!(entry.flags & MFT_IN_USE))
            continue;
        u32 crc = 0;
        if (entry.size) {
            if (entry.offset > a->fileSize || entry.size > a->fileSize - entry.offset)
                continue;
            if (!ArchiveEntryCrc(a, entry, buffer, bufferSize, &crc))
                crc = ~entry.crc;
        }
        if (crc != entry.crc)
            ArchiveDropFile(a, owner[e]);
    }
    MemFree(buffer);
    Progress(a, total, total);

    if (a->writable) {
        // Set before the commit, so that the disk keeps its needs-repair bit until the repaired
        // table is durable.
        a->repairPending = true;
        if (a->rewriteHeader) {
            a->header.flags |= ARCHIVE_FLAG_WRITING;
            ArchiveWriteHeaderWhole(a);
            a->rewriteHeader = false;
        }
        ArchiveBeginChange(a);
        ArchiveCommit(a);
    } else {
        a->header.flags |= ARCHIVE_FLAG_NEEDS_REPAIR;
    }
    return true;
}
