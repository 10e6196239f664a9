// Event queues (packed records in reusable blocks) and context timers.
#include <cstring>
#include <new>
#include <vector>

#include "App/EvtInternal.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

namespace {

// A record starts with two u16 fields: the id with the live flag in bit 15, then the payload
// length. Records are aligned to 4, so a 5-byte payload takes 9 bytes and the next record starts
// 12 after this one.
constexpr u32 kRecordHeader = 4;

u32 Align4(u32 n) {
    return (n + 3u) & ~3u;
}

// Capacity is at least EVT_QUEUE_BLOCK_MIN and rounded up to a multiple of 1024: a need of 100
// bytes gives 8192, and the largest record, 65535 + 4, gives 66560.
EvtQueueBlock* NewBlock(u32 needed) {
    u32 capacity = needed < EVT_QUEUE_BLOCK_MIN ? EVT_QUEUE_BLOCK_MIN : needed;
    capacity = (capacity + 1023u) & ~1023u;
    auto* b = static_cast<EvtQueueBlock*>(MEMALLOC(sizeof(EvtQueueBlock) + capacity, 0));
    new (b) EvtQueueBlock;
    b->read = b->write = 0;
    b->capacity = capacity;
    return b;
}

void FreeBlock(EvtQueueBlock* b) {
    b->~EvtQueueBlock();
    MemFree(b);
}

void FreeList(EvtBlockList* list) {
    while (EvtQueueBlock* b = list->Head()) {
        list->Unlink(b);
        FreeBlock(b);
    }
}

// Under the queue lock: a block at the end of the filled list with room.
EvtQueueBlock* BlockFor(EvtQueue* q, u32 length) {
    // Only the last filled block may take the record, even if an earlier one has room: blocks are
    // read in order, so appending elsewhere would reorder events.
    EvtQueueBlock* last = q->filled.Tail();
    if (last && last->write + length + kRecordHeader <= last->capacity)
        return last;
    EvtQueueBlock* found = nullptr;
    for (EvtQueueBlock* b : q->spare) {
        if (b->capacity >= length + kRecordHeader) {
            found = b;
            break;
        }
    }
    if (found)
        q->spare.Unlink(found);
    else
        found = NewBlock(length + kRecordHeader);
    found->read = found->write = 0;
    q->filled.InsertTail(found);
    return found;
}

}  // namespace

EvtQueue::~EvtQueue() {
    FreeList(&filled);
    FreeList(&spare);
}

u32 EvtQueueAppend(EvtQueue* q, u32 id, u32 size, const void* payload, u32 extraSize,
                   const void* extra, u32 live) {
    if ((size && !payload) || (extraSize && !extra) || id >= 0x8000)
        AssertFatal("bad event record", "EvtQueue", __LINE__);
    u64 length = u64(size) + extraSize;
    if (length > EVT_QUEUE_RECORD_MAX)
        return 0;  // the length would not fit its field
    CritSectLock lock(&q->lock);
    // Tested under the lock, so no record can slip in behind a shutdown appended by another
    // thread.
    if (q->flags & EVT_QUEUE_CLOSED)
        return 0;
    EvtQueueBlock* b = BlockFor(q, u32(length));
    u8* at = b->Data() + b->write;
    u16 idWord = u16(id | (live ? 0x8000u : 0u));
    u16 len16 = u16(length);
    std::memcpy(at, &idWord, 2);
    std::memcpy(at + 2, &len16, 2);
    if (size)
        std::memcpy(at + kRecordHeader, payload, size);
    if (extraSize)
        std::memcpy(at + kRecordHeader + size, extra, extraSize);
    b->write = Align4(b->write + kRecordHeader + u32(length));
    if (b->write > b->capacity)
        b->write = b->capacity;
    if (id == EvtIdShutdown)
        q->flags |= EVT_QUEUE_CLOSED;
    return 1;
}

u32 EvtQueuePost(EvtQueue* q, u32 id, u32 size, const void* payload) {
    return EvtQueueAppend(q, id, size, payload, 0, nullptr, q->flags & EVT_QUEUE_LIVE ? 1 : 0);
}

u32 EvtQueuePostPieces(EvtQueue* q, u32 tag, u32 code, u32 count, const void* const* pieces,
                       const u32* sizes) {
    u64 total = 0;
    for (u32 i = 0; i < count; ++i) {
        if (sizes[i] && !pieces[i])
            AssertFatal("piece", "EvtQueue", __LINE__);
        total += sizes[i];
    }
    if (total + 12 > EVT_QUEUE_RECORD_MAX)
        return 0;
    // Joins the pieces behind the words {code, tag, total}. Pieces of 3 and 5 bytes give a total
    // of 8 and a 20-byte payload, the relation EvtRecValid checks on playback.
    std::vector<u8> data(12 + total);
    u32 head[3] = {code, tag, u32(total)};
    std::memcpy(data.data(), head, 12);
    size_t at = 12;
    for (u32 i = 0; i < count; ++i) {
        if (sizes[i])
            std::memcpy(data.data() + at, pieces[i], sizes[i]);
        at += sizes[i];
    }
    return EvtQueuePost(q, EvtIdPost, u32(data.size()), data.data());
}

u32 EvtQueueLoadRecords(EvtQueue* q, const u8* data, u32* bytes) {
    const u8* cursor = data;
    const u8* end = data + *bytes;
    EvtRecItem item;
    // Append copies each payload, so the caller's buffer isn't needed afterwards. Parsing stops at
    // the end of the data or at the first invalid record, and *bytes then counts the unread rest.
    while (EvtRecParse(&cursor, end, &item)) {
        if (!EvtQueueAppend(q, item.id, item.size, item.payload, 0, nullptr, item.live)) {
            break;
        }
    }
    *bytes -= u32(cursor - data);
    return 1;
}

bool EvtQueueIsEmpty(EvtQueue* q) {
    CritSectLock lock(&q->lock);
    return q->filled.IsEmpty();
}

u32 EvtQueuePendingBytes(EvtQueue* q) {
    CritSectLock lock(&q->lock);
    u32 n = 0;
    for (EvtQueueBlock* b : q->filled)
        n += b->write - b->read;
    return n;
}

void EvtQueueTakeAll(EvtQueue* q, EvtQueueReader* reader) {
    reader->queue = q;
    reader->lastBlock = nullptr;
    CritSectLock lock(&q->lock);
    // Spares are freed when there are filled blocks to take, because those come back as spares
    // after reading. This keeps the spare list from growing with each pass.
    if (!q->filled.IsEmpty() && !q->spare.IsEmpty())
        FreeList(&q->spare);
    reader->blocks.Splice(q->filled, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

bool EvtQueueNext(EvtQueueReader* reader, EvtQueueItem* item) {
    for (;;) {
        EvtQueueBlock* b = reader->blocks.Head();
        if (!b) {
            reader->lastBlock = nullptr;
            return false;
        }
        // A drained block is recycled only on the following call, because the item handed out last
        // still points into it. Once in the spare list it can be overwritten by an append.
        if (b->read >= b->write) {
            reader->blocks.Unlink(b);
            CritSectLock lock(&reader->queue->lock);
            b->read = b->write = 0;
            reader->queue->spare.InsertTail(b);
            continue;
        }
        if (b->write - b->read < kRecordHeader)
            AssertFatal("record overrun", "EvtQueue", __LINE__);
        const u8* at = b->Data() + b->read;
        u16 idWord, length;
        std::memcpy(&idWord, at, 2);
        std::memcpy(&length, at + 2, 2);
        if (u64(b->read) + kRecordHeader + length > b->write)
            AssertFatal("record overrun", "EvtQueue", __LINE__);
        item->id = idWord & 0x7FFFu;
        item->live = idWord >> 15;
        item->size = length;
        item->payload = at + kRecordHeader;
        reader->lastBlock = b;
        reader->lastPos = b->read;
        b->read = Align4(b->read + kRecordHeader + length);
        if (b->read > b->write)
            b->read = b->write;
        return true;
    }
}

// Undoes the last EvtQueueNext by resetting the read position. It works for a single step and only
// before EvtQueueNext is called again, while the block still heads the reader's list.
void EvtQueuePutBack(EvtQueueReader* reader) {
    ASSERT(reader->lastBlock);
    EvtQueueBlock* b = reader->lastBlock;
    ASSERT(reader->blocks.Head() == b);
    b->read = reader->lastPos;
    reader->lastBlock = nullptr;
}

void EvtQueueEnd(EvtQueueReader* reader) {
    EvtQueue* q = reader->queue;
    CritSectLock lock(&q->lock);
    EvtQueueBlock* first = q->filled.Head();
    // Walks from the tail and inserts each unread block before the one placed last, so they keep
    // their order and stay ahead of events posted since EvtQueueTakeAll. Unread A and B with a
    // newly filled C end up as A, B, C.
    while (EvtQueueBlock* b = reader->blocks.Tail()) {
        reader->blocks.Unlink(b);
        if (b->read >= b->write) {
            b->read = b->write = 0;
            q->spare.InsertTail(b);
        } else {
            q->filled.Insert(b, LIST_LINK_BEFORE, first);
            first = b;
        }
    }
}

// Context timers.

void EvtSetTimer(EvtTimerFn callback, u32 param, float delaySeconds) {
    EvtContext* c = EvtGetContext();
    if (!callback)
        AssertFatal("callback", "EvtTimer", __LINE__);
    auto* t = new EvtTimerRecord{callback, param, c->time, {}};
    // Due time in milliseconds of context time, fractions cut off: 1.5 seconds set at time 2000 is
    // due at 3500.
    t->link.key = c->time + u32(i32(delaySeconds * 1000.0f));
    c->timers.Insert(t);
    // Interactive and replaying contexts aren't rescheduled here. Any other becomes due at its
    // earliest timer, which may be an older one than this.
    if (!(c->flags & (EVT_CTX_INTERACTIVE | EVT_CTX_REPLAYING))) {
        EvtTimerRecord* top = c->timers.Top();
        if (!top)
            AssertFatal("timer queue", "EvtTimer", __LINE__);
        EvtSetDue(c, top->link.key);
    }
}

// Removes one match at most: if the same callback and param were set twice, the other timer stays.
void EvtKillTimer(EvtTimerFn callback, u32 param) {
    EvtContext* c = EvtGetContext();
    for (u32 i = 0; i < c->timers.Count(); ++i) {
        EvtTimerRecord* t = c->timers.At(i);
        if (t->callback == callback && t->param == param) {
            c->timers.RemoveAt(i);
            delete t;
            return;
        }
    }
}

void EvtRunTimers(EvtContext* c) {
    while (EvtTimerRecord* t = c->timers.Top()) {
        // The signed difference keeps the test right when the millisecond counter wraps: a due
        // time of 0x10 at time 0xFFFFFFF0 gives +32, so it isn't due yet.
        if (i32(t->link.key - c->time) > 0)
            break;
        // The record is popped and deleted before the callback runs, so the callback can set or
        // kill timers; Top is read anew each round.
        c->timers.Pop();
        EvtTimerFn callback = t->callback;
        struct {
            u32 param;
            float elapsed;
        } payload{t->param, float(c->time - t->base) * 0.001f};
        delete t;
        if (!callback)
            AssertFatal("callback", "EvtTimer", __LINE__);
        u32 stop = 0;
        EvtCallRecord call{0, EvtIdTimer, 8, &stop, nullptr, nullptr};
        callback(&call, &payload);
    }
}

void EvtFreeTimers(EvtContext* c) {
    while (EvtTimerRecord* t = c->timers.Pop())
        delete t;
}

u32 EvtTimerPendingDue(EvtContext* c, u32* due) {
    EvtTimerRecord* t = c->timers.Top();
    if (!t)
        return 0;
    *due = t->link.key;
    return 1;
}
