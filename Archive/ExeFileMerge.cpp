/*
 * Merges one archive into another by comparing two enumerations, then copying what is absent in
 * stored form. MarkCopies pairs the sorted lists and flags the records, and ExeFileMerge walks the
 * flagged ones in offset order. A file new to the destination collects its streams under a
 * temporary id and gets its real ids with its last stream, so a cancelled merge leaves no partial
 * new file under a real id. Automatic commit and the I/O cap are changed for the copy loop and set
 * again after it.
 */
#include <algorithm>
#include <map>
#include <vector>

#include "Archive/ExeFile.h"
#include "Base/rtl/Assert.h"

namespace {

enum : u8 { MARK_COPY = 1, MARK_LAST = 2 };

constexpr u64 MERGE_IO_CAP = 0x4000000;
// Copies wait under ids no pseudo name reaches and the file client never
// uses (its old versions live at id | 0x80000000 below this).
constexpr ArchiveFileId MERGE_FIRST_TEMP_ID = 0xFF000000u;

bool ByIdStream(const ArchiveEnumRecord& a, const ArchiveEnumRecord& b) {
    if (a.lowestId != b.lowestId)
        return a.lowestId < b.lowestId;
    return a.stream < b.stream;
}

bool ByOffset(const ArchiveEnumRecord& a, const ArchiveEnumRecord& b) {
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return ByIdStream(a, b);
}

// Marks what to copy and each file's last record in offset order; returns
// the bytes to copy.
u64 MarkCopies(std::vector<ArchiveEnumRecord>& src, std::vector<ArchiveEnumRecord>& dst) {
    // Both lists need the same order because one cursor walks dst in step with src. With src
    // (5,0), (5,1) and dst (5,0), the first record loses its mark and the second becomes both copy
    // and last.
    std::sort(src.begin(), src.end(), ByIdStream);
    std::sort(dst.begin(), dst.end(), ByIdStream);
    u64 total = 0;
    size_t cursor = 0;
    ArchiveEnumRecord* last = nullptr;
    for (size_t i = 0; i < src.size(); ++i) {
        ArchiveEnumRecord& r = src[i];
        r.marks = MARK_COPY;
        if (last && last->highestId != r.highestId) {
            last->marks |= MARK_LAST;
            last = nullptr;
        }
        while (cursor < dst.size() && ByIdStream(dst[cursor], r))
            ++cursor;
        if (cursor < dst.size() && !ByIdStream(r, dst[cursor])) {
            r.marks = 0;
            ++cursor;
            continue;
        }
        total += r.size;
        // Skipped records do not compete here, so the last mark lands on a record that really is
        // copied.
        if (!last || r.offset > last->offset)
            last = &r;
    }
    if (last)
        last->marks |= MARK_LAST;
    return total;
}

// Steps past ids the destination already uses, then past the one handed out, since that id does
// not exist there until its first stream is written.
ArchiveFileId NextTempId(ExeFileArchive* dest, ArchiveFileId* next) {
    ArchiveFileId lo = 0, hi = 0;
    while (ExeFileGetIdRange(dest, *next, &lo, &hi)) {
        ASSERT(*next != 0xFFFFFFFFu);
        ++*next;
    }
    return (*next)++;
}

}  // namespace

void ExeFileMerge(ExeFileArchive* source, ExeFileArchive* dest, TArray<ArchiveEnumRecord>* list,
                  ExeFileMergeProgressFn progress, void* context, bool* cancelled) {
    ASSERT(source && dest && list && list->Count() && progress && cancelled);
    *cancelled = false;
    std::vector<ArchiveEnumRecord> src(list->Ptr(), list->Ptr() + list->Count());
    TArray<ArchiveEnumRecord> destList;
    ExeFileEnumerate(dest, &destList);
    std::vector<ArchiveEnumRecord> dst(destList.Ptr(), destList.Ptr() + destList.Count());
    const u64 total = MarkCopies(src, dst);
    std::sort(src.begin(), src.end(), ByOffset);
    // The caller's list comes back in offset order with the marks filled in.
    for (u32 i = 0; i < list->Count(); ++i)
        (*list)[i] = src[i];

    ExeFileSetAutoCommit(dest, false);
    ExeFileSetIoCap(MERGE_IO_CAP);
    std::map<ArchiveFileId, ArchiveFileId> target;  // source highest id -> id written under
    ArchiveFileId nextTemp = MERGE_FIRST_TEMP_ID;
    u64 done = 0;
    for (const ArchiveEnumRecord& r : src) {
        if (!(r.marks & MARK_COPY))
            continue;
        // The id is chosen once per file. A new file is still unknown under its real id when its
        // second stream comes, and would otherwise get another temporary id.
        auto t = target.find(r.highestId);
        if (t == target.end()) {
            // A file the destination already has gets its missing streams in
            // place; a new one waits under a temporary id until complete.
            ArchiveFileId lo = 0, hi = 0;
            ArchiveFileId id = ExeFileGetIdRange(dest, r.lowestId, &lo, &hi) ? hi
                                                                              : NextTempId(dest, &nextTemp);
            t = target.emplace(r.highestId, id).first;
        }
        u32 token = 0;
        if (ExeFileStreamOpen(source, r.highestId, r.stream, EXE_FILE_OPEN_READ, &token) && token) {
            u32 size = 0, trailer = 0;
            const void* bytes = ExeFileStreamLockRaw(source, r.highestId, r.stream, &size, &trailer);
            if (size) {
                u32 out = 0;
                ExeFileStreamWriteRaw(dest, t->second, r.stream, bytes, size, trailer, &out);
                ExeFileStreamRelease(dest, t->second, r.stream, &out);
            }
            ExeFileUnlock(bytes);
            ExeFileStreamRelease(source, r.highestId, r.stream, &token);
        }
        ArchiveFileId lo = 0, hi = 0;
        // The range check covers a file none of whose streams could be read: its temporary id was
        // never created, so there is nothing to alias.
        if ((r.marks & MARK_LAST) && t->second >= MERGE_FIRST_TEMP_ID &&
            ExeFileGetIdRange(dest, t->second, &lo, &hi)) {
            ExeFileAlias(dest, r.highestId, t->second);
            if (r.lowestId != r.highestId)
                ExeFileAlias(dest, r.lowestId, t->second);
            ExeFileDelete(dest, t->second);
        }
        // Streams that failed to open count too, so done reaches total.
        done += r.size;
        if (!progress(context, done, total)) {
            *cancelled = true;
            break;
        }
    }
    // A cancel leaves the loop by break and also passes here, so both settings are restored.
    ExeFileSetIoCap(0);
    ExeFileSetAutoCommit(dest, true);
}
