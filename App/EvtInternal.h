/*
 * Ties together a context's queues, handlers, timers and playback state for the event system's
 * code. Events are packed into an EvtQueue by the append and post calls. To consume them,
 * EvtQueueTakeAll moves the filled blocks into a reader, EvtQueueNext walks them, and EvtQueueEnd
 * must follow so that unread blocks go back to the queue. A context holds two queues: input
 * receives translated OS input, and pending receives recorded events, which EvtPlaybackPass
 * dispatches.
 */
#pragma once
// The context record and the queues behind the event system's interface.
#include <set>

#include "App/Evt.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/List.h"
#include "Base/rtl/PriQ.h"

constexpr u32 PROP_SLOT_EVT = 3;
constexpr u32 EVT_RECORD_NAME_CHARS = 260;
constexpr u32 EVT_QUEUE_BLOCK_MIN = 8192;
constexpr u32 EVT_QUEUE_RECORD_MAX = 0xFFFF;  // the record's u16 length

// Header of one allocation; capacity bytes of record data follow it directly, which is why Data()
// is this + 1. Bytes from read up to write are still unread, and read <= write <= capacity holds.
struct EvtQueueBlock {
    ListLink link;
    u32 read;
    u32 write;
    u32 capacity;
    u8* Data() { return reinterpret_cast<u8*>(this + 1); }
};
using EvtBlockList = TListDecl<EvtQueueBlock, offsetof(EvtQueueBlock, link)>;

enum : u32 {
    // Set once a shutdown event has been appended; later appends are refused.
    EVT_QUEUE_CLOSED = 1,
    EVT_QUEUE_LIVE = 2,
};

struct EvtQueue {
    u32 flags = 0;
    EvtBlockList filled;
    EvtBlockList spare;
    CritSect lock;
    ~EvtQueue();
};

struct EvtQueueItem {
    u32 id;
    u32 size;
    u32 live;
    // Points into the queue block, not a copy: valid until the next EvtQueueNext, which may
    // recycle that block.
    const u8* payload;
};

struct EvtQueueReader {
    EvtQueue* queue = nullptr;
    EvtBlockList blocks;
    // Where the last item came from, so EvtQueuePutBack can step back by one; null when there is
    // nothing to put back.
    EvtQueueBlock* lastBlock = nullptr;
    u32 lastPos = 0;
};

u32 EvtQueueAppend(EvtQueue* q, u32 id, u32 size, const void* payload, u32 extraSize,
                   const void* extra, u32 live);
u32 EvtQueuePost(EvtQueue* q, u32 id, u32 size, const void* payload);
u32 EvtQueuePostPieces(EvtQueue* q, u32 tag, u32 code, u32 count, const void* const* pieces,
                       const u32* sizes);
// Appends recorded events; *bytes is reduced by what was consumed.
u32 EvtQueueLoadRecords(EvtQueue* q, const u8* data, u32* bytes);
bool EvtQueueIsEmpty(EvtQueue* q);
u32 EvtQueuePendingBytes(EvtQueue* q);
void EvtQueueTakeAll(EvtQueue* q, EvtQueueReader* reader);
bool EvtQueueNext(EvtQueueReader* reader, EvtQueueItem* item);
void EvtQueuePutBack(EvtQueueReader* reader);
void EvtQueueEnd(EvtQueueReader* reader);

struct EvtHandlerNode {
    u32 kind;  // 0 handler, 1 dispatch cursor
    EvtHandler callback;
    i32 priority;
    ListLink link;
};
using EvtHandlerList = TListDecl<EvtHandlerNode, offsetof(EvtHandlerNode, link)>;

struct EvtTimerRecord {
    EvtTimerFn callback;
    u32 param;
    u32 base;
    PriQLink link;  // key = due (context time)
};

// Supplies recorded events during playback. EvtPlaybackPass deletes the context's source as soon
// as Feed returns 0.
struct EvtSource {
    virtual ~EvtSource() = default;
    virtual void Attach(EvtContext*) {}
    // Non-zero while it delivered something.
    virtual u32 Feed(u32 pendingBytes) = 0;
};

struct EvtSchedEntry {
    PriQLink link;  // key = due time, then sequence
    EvtContext* context;
};

struct EvtContext {
    u32 flags = 0;
    PropContext* prop = nullptr;
    EvtHandlerList handlers[35];
    EvtQueue input;
    EvtQueue pending;
    TPriQ<EvtTimerRecord> timers{i32(offsetof(EvtTimerRecord, link))};
    EvtSchedEntry sched{};
    u32 sync[2] = {};
    u32 period = 0;
    u32 lastRun = 0;
    u32 created = 0;
    u32 time = 0;
    u32 timeBase = 0;
    u64 busyCurrent = 0;
    u64 busyPrevious = 0;
    u32 minuteStart = 0;
    EvtSource* source = nullptr;
    CritSect barrierLock;
    std::set<u32> passedBarriers;
    // Barrier id that playback is stopped at, 0 if none; guarded by barrierLock, as passedBarriers
    // is.
    u32 awaitedBarrier = 0;
    u32 boundWorker = 0;
    EvtRecorder* recorder = nullptr;
    char16_t recordFile[EVT_RECORD_NAME_CHARS] = {};
    u32 redactOffset = 0;  // start-data bytes kept out of the record
    u32 redactSize = 0;
    HandleRecord* device = nullptr;  // our own handle, closed with the context
};

EvtContext* EvtContextOf(PropContext* prop);
void EvtDispatch(EvtContext* c, u32 id, u32 size, const void* payload, u32 replayed, u32 live);
void EvtHandlersCall(EvtContext* c, u32 id, EvtCallRecord* call, const void* payload);
void EvtRunQueue(EvtContext* c, EvtQueue* q);
void EvtRunTimers(EvtContext* c);
void EvtFreeTimers(EvtContext* c);
u32 EvtTimerPendingDue(EvtContext* c, u32* due);
void EvtPlaybackPass(EvtContext* c);
u32 EvtProcessMs();
void EvtSetFastPlayback(EvtContext* c);
struct OsInputRecord;
void EvtOsTranslate(EvtContext* c, const OsInputRecord& r);
u32 EvtPumpOs(EvtContext* c);
void EvtOsTestReset();
void EvtRecordDispatched(EvtContext* c, u32 id, u32 size, const void* payload, u32 live);
