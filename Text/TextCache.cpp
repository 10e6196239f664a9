/*
 * Serves string records to waiting decodes from files that are polled until they can be read. A
 * request finds or creates the string, queues itself on it, and puts either the string on the
 * ready list or its file block on the pending list. TextCacheUpdate then advances the clock,
 * evicts idle strings, polls the pending files and delivers what is ready. The file loader must be
 * set before the language files, and both before the first request. The state belongs to the text
 * context of the calling thread.
 */
#include "Text/TextCache.h"

#include <utility>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Text/TextContext.h"

namespace {

constexpr u32 kWaitingChunk = 64;

TextCache* Cache() {
    return &TextGetContext()->cache;
}

// Different pairs of id and row may share a hash; Find settles this by comparing both.
u32 KeyHash(TextId id, u32 row) {
    return id * 0x9E3779B1u ^ row;
}

TextCacheString* Find(TextCache* c, u32 row, TextId id) {
    return c->table.Find(KeyHash(id, row), [&](const TextCacheString* s) {
        return s->id == id && s->row == row;
    });
}

// The string enters the table and the use order without a record. Both callers Touch it at once,
// which sets lastUse.
TextCacheString* Create(TextCache* c, u32 row, TextId id) {
    auto* s = new TextCacheString;
    s->id = id;
    s->row = row;
    s->waiting.SetChunk(kWaitingChunk);
    c->table.Add(s, KeyHash(id, row));
    c->useOrder.InsertTail(s);
    return s;
}

// Leaves every list before deletion, since the links lie inside the string. Requests still waiting
// on it are dropped without a delivery.
void FreeString(TextCache* c, TextCacheString* s) {
    c->table.Remove(s);
    c->useOrder.Unlink(s);
    if (s->readyLink.IsLinked())
        c->ready.Unlink(s);
    MemFree(s->record);
    delete s;
}

// Moving the string to the tail keeps the list sorted by last use, which lets Evict look only at
// the head.
void Touch(TextCache* c, TextCacheString* s) {
    s->lastUse = c->clock;
    c->useOrder.Unlink(s);
    c->useOrder.InsertTail(s);
}

void MakeReady(TextCache* c, TextCacheString* s) {
    if (!s->readyLink.IsLinked())
        c->ready.InsertTail(s);
}

// Stops at the first string that must stay, whether it lacks a record, has waiters, is being
// delivered or was used lately. A string idle for exactly 60000 ms stays; at 60001 it may go.
void Evict(TextCache* c) {
    for (u32 freed = 0; freed < TEXT_CACHE_EVICT_MAX;) {
        TextCacheString* s = c->useOrder.Head();
        if (!s || !s->record || s->waiting.Count() || s->delivering ||
            c->clock - s->lastUse <= TEXT_CACHE_IDLE_MS)
            return;
        FreeString(c, s);
        ++freed;
    }
}

// Callbacks may request strings again (growing the string's waiting array)
// or start decodes that run this loop nested: each string leaves the ready
// list and hands its waiting array over before any call, and is marked so
// that a nested eviction keeps it and its record.
void Deliver(TextCache* c) {
    while (TextCacheString* s = c->ready.Head()) {
        c->ready.Unlink(s);
        TArray<TextDecodeRequest*> waiting(std::move(s->waiting));
        s->waiting.SetChunk(kWaitingChunk);
        // Counted rather than flagged: a nested run may deliver the same string again, and its end
        // must not clear the outer mark.
        ++s->delivering;
        // Runs from the back, so the latest request is served first.
        for (u32 i = waiting.Count(); i-- > 0;) {
            ASSERT_MSG(c->deliver, "no handler for ready strings");
            c->deliver(waiting[i], s->id, s->record);
        }
        --s->delivering;
        // Keep the storage for the next requests when none came meanwhile.
        if (!s->waiting.Count() && !s->waiting.Capacity()) {
            waiting.Truncate(0);
            s->waiting = std::move(waiting);
        }
    }
}

// Reads the records of a locked file into the cache; false at the first
// invalid one.
bool ReadRecords(TextCache* c, TextFileBlock* b, const u8* data, u32 size) {
    u32 at = 0;
    for (TextId id = b->first; id < b->end; ++id) {
        // Cannot wrap below zero, because each accepted record was no longer than what was left.
        // Records lie end to end, one per id: sizes 6 and 20 put the third at offset 26.
        const u32 left = size - at;
        TextRecordHeader h{};
        bool valid = left >= TEXT_RECORD_HEADER;
        if (valid) {
            MemCopy(&h, data + at, TEXT_RECORD_HEADER);
            valid = h.size >= TEXT_RECORD_HEADER && h.size <= left && h.width >= 1 &&
                    h.width <= 16;
        }
        if (!valid) {
            LogPrintfA(2, "Invalid text string file data at language %u string %u", b->row, id);
            return false;
        }
        TextCacheString* s = Find(c, b->row, id);
        // A record with no payload gets a string only if one was already requested; others are
        // cached even unasked, so that neighbours in the file need no second read.
        if (!s && h.size > TEXT_RECORD_HEADER)
            s = Create(c, b->row, id);
        if (s) {
            Touch(c, s);
            // A record already held is kept, so pointers given out during a delivery stay good.
            if (!s->record)
                s->record = static_cast<u8*>(MEMDUP(data + at, h.size, 0));
        }
        at += h.size;
    }
    return true;
}

// Tries at once on the first poll, then each time the waited time crosses a multiple of 32 ms, and
// from 257 ms on a multiple of 128. Going from 20 to 30 ms does nothing; going from 20 to 36
// tries.
void Poll(TextCache* c, TextFileBlock* b, u32 ms) {
    const u32 before = b->waitedMs;
    b->waitedMs += ms;
    const u32 now = b->waitedMs;
    if (before < 257) {
        if (before != 0 && now / 32 == before / 32)
            return;
    } else if (now / 128 == before / 128) {
        return;
    }
    if (const u32 fileId = FileNameToId(b->name); fileId && !b->loadRequested) {
        // The loader is asked once per block; later polls only look whether the file can be
        // opened.
        b->loadRequested = 1;
        c->loader(fileId);
    }
    if (!b->file) {
        b->file = FileOpen(b->name, FILE_READ, nullptr);
        if (!b->file)
            return;
    }
    if (!FileIsReady(b->file))
        return;
    u32 size = 0;
    const void* content = FileLock(b->file, &size);
    const bool valid = ReadRecords(c, b, static_cast<const u8*>(content), size);
    FileUnlock(b->file, content);
    HandleClose(b->file);
    b->file = nullptr;
    b->waitedMs = 0;
    // An unreadable file leaves the list too, and is polled again only after a new request for one
    // of its strings.
    c->pending.Unlink(b);
    if (!valid)
        return;
    // Served by the delivery step of this update, after every poll.
    for (TextId id = b->first; id < b->end; ++id)
        if (TextCacheString* s = Find(c, b->row, id); s && s->record && s->waiting.Count())
            MakeReady(c, s);
}

}  // namespace

// The string has separate links for the ready list and the use order, so it can be in both at
// once.
void TextCacheInit(TextCache* c) {
    c->ready.SetLinkOffset(i32(offsetof(TextCacheString, readyLink)));
    c->useOrder.SetLinkOffset(i32(offsetof(TextCacheString, useLink)));
    c->pending.SetLinkOffset(i32(offsetof(TextFileBlock, pendingLink)));
    c->table.Initialize(u32(offsetof(TextCacheString, node)), 256);
    c->table.SetMaxSlots(1u << 16);
}

void TextCacheDestroy(TextCache* c) {
    // The use order holds every string from creation on, so emptying it frees them all.
    while (TextCacheString* s = c->useOrder.Head())
        FreeString(c, s);
    c->pending.UnlinkAll();
    for (TArray<TextFileBlock*>& row : c->blocks) {
        for (TextFileBlock* b : row) {
            HandleCloseSafe(b->file);
            delete b;
        }
        row.Free();
    }
    c->table.Destroy();
}

void TextSetFileLoader(TextFileLoader loader, u32 stringsPerFile) {
    ASSERT(loader && stringsPerFile);
    TextCache* c = Cache();
    c->loader = loader;
    c->perFile = stringsPerFile;
}

void TextSetLanguageFiles(u32 row, u32 count, const char16_t* const* names) {
    TextCache* c = Cache();
    ASSERT_MSG(c->perFile, "TextSetFileLoader must come first");
    ASSERT(row < TEXT_LANGUAGE_ROWS);
    ASSERT_MSG(!c->rowSet[row], "language row registered twice");
    ASSERT(count == 0 || names);
    // Keeps every block's `end` within 32 bits.
    ASSERT(u64(count) * c->perFile <= 0xFFFFFFFFull);
    c->rowSet[row] = true;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(names[i]);
        auto* b = new TextFileBlock;
        b->name = names[i];
        b->row = row;
        // File i holds perFile consecutive ids: with 1024 per file, file 2 covers 2048 to 3071.
        b->first = i * c->perFile;
        b->end = b->first + c->perFile;
        c->blocks[row].Push(b);
    }
}

// Never calls the ready handler itself, even when the record is present; delivery waits for
// TextCacheUpdate. The same request may be pushed several times and is then served as often.
void TextCacheRequest(u32 row, TextId id, TextDecodeRequest* request) {
    TextCache* c = Cache();
    ASSERT(row < TEXT_LANGUAGE_ROWS && c->perFile);
    ASSERT_MSG(u64(id) < u64(c->blocks[row].Count()) * c->perFile, "text id beyond the files");
    TextCacheString* s = Find(c, row, id);
    if (!s)
        s = Create(c, row, id);
    Touch(c, s);
    s->waiting.Push(request);
    if (s->record) {
        MakeReady(c, s);
        return;
    }
    // With 1024 strings per file, id 5000 lies in file 4.
    TextFileBlock* b = c->blocks[row][id / c->perFile];
    if (b->pendingLink.IsLinked())
        c->pending.Unlink(b);
    c->pending.InsertTail(b);
}

void TextCacheUpdate(u32 elapsedMs) {
    TextCache* c = Cache();
    c->clock += elapsedMs;
    Evict(c);
    for (TextFileBlock* b : c->pending)
        Poll(c, b, elapsedMs);
    Deliver(c);
}

void TextCacheSetReadyHandler(TextStringReadyFn ready) {
    Cache()->deliver = ready;
}

void TextLanguageSetup(TextFileLoader loader) {
    TextSetFileLoader(loader, TEXT_STRINGS_PER_FILE);
    // Rows 11 to 16 are not registered, so they have no files and a request for them fails the id
    // check.
    static const u32 kRows[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};
    for (u32 row : kRows) {
        u32 count = 0;
        const char16_t* const* names = ConstTextFiles(row, &count);
        TextSetLanguageFiles(row, count, names);
    }
}

u32 TextCacheStringCount() {
    u32 n = 0;
    for (TextCacheString* s : Cache()->useOrder) {
        (void)s;
        ++n;
    }
    return n;
}

// Does not Touch the string, so asking does not prolong its stay.
bool TextCacheHasRecord(u32 row, TextId id) {
    TextCacheString* s = Find(Cache(), row, id);
    return s && s->record;
}

u32 TextCacheRowFileCount(u32 row) {
    ASSERT(row < TEXT_LANGUAGE_ROWS);
    return Cache()->blocks[row].Count();
}
