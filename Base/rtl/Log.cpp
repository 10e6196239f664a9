/*
 * Formats messages into fixed buffers, widens narrow ones to UTF-16 and passes them to the
 * registered listeners. The queue is itself a listener, registered while at least one reader
 * exists; it copies lines into a list in which each reader's own record marks its position. Lines
 * before the first reader have been passed by all of them and are freed, and a byte limit drops
 * old lines sooner. One lock guards the queue, the recent messages and changes to the listener
 * table, but dispatching takes no lock itself.
 */
#include "Base/rtl/Log.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/rtl/Assert.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatText.h"

// The log lock is a re-entrant mutex of its own (the lock module sits a layer
// above); the clock is a stand-in until the time module lands.

namespace {

// One list holds lines and readers in time order; a reader is a record whose
// kind is LOG_QUEUE_END.
struct QueueRecord {
    // Must stay the first field: s_queue is declared with link offset 0.
    ListLink link;
    u32 kind;      // level of a line, or LOG_QUEUE_END for a reader
    u32 returned;  // reader: the line right after it was handed out
    u32 bytes;     // line: size of this block
    // Allocated to the text's real length, terminator included.
    char16_t text[1];
};

struct RecentRecord {
    ListLink link;
    // Kept as a pointer and not copied, so the string must outlive the record.
    const char* file;
    int line;
    u32 time;
    char16_t text[1];
};

std::atomic<LogListener> s_listeners[4];
// Re-entrant because LogQueueCreate and LogQueueDestroy change the listener table while holding
// it.
std::recursive_mutex s_lock;
TListDecl<QueueRecord, 0> s_queue;
u32 s_readers;
u64 s_queuedBytes;
std::atomic<u32> s_limit{LOG_QUEUE_DEFAULT_LIMIT};
TListDecl<RecentRecord, 0> s_recent;
std::atomic<u32 (*)()> s_clock{nullptr};

// Destroyed before s_recent, being defined after it. The list's own destructor would only unlink
// the records, not free them.
struct RecentCleanup {
    ~RecentCleanup() {
        while (RecentRecord* r = s_recent.Head()) {
            s_recent.Unlink(r);
            MemFree(r);
        }
    }
} s_recentCleanup;

u32 NowMs() {
    if (u32 (*clock)() = s_clock.load())
        return clock();
    using namespace std::chrono;
    return u32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CheckLevel(u32 level) {
    ASSERT_MSG(level < LOG_LEVELS, "level < LOG_LEVELS");
}

void FreeLine(QueueRecord* r) {
    s_queue.Unlink(r);
    s_queuedBytes -= r->bytes;
    MemFree(r);
}

// Stops at the first reader, since what follows it is unread or still in use. With no readers left
// it empties the queue.
void Prune() {
    while (QueueRecord* r = s_queue.Head()) {
        if (r->kind == LOG_QUEUE_END)
            break;
        FreeLine(r);
    }
}

bool Held(const QueueRecord* line) {
    // Several readers may stand directly before one line, so all of them are checked, back to the
    // preceding line.
    for (const QueueRecord* r = s_queue.Prev(line); r && r->kind == LOG_QUEUE_END; r = s_queue.Prev(r))
        if (r->returned)
            return true;
    return false;
}

// Drops the oldest lines beyond the limit; a line just handed out to a reader
// stays, since its text is still in use.
void EnforceLimit() {
    QueueRecord* r = s_queue.Head();
    while (s_queuedBytes > s_limit.load() && r) {
        // Fetched first because FreeLine may release r.
        QueueRecord* next = s_queue.Next(r);
        if (r->kind != LOG_QUEUE_END && !Held(r))
            FreeLine(r);
        r = next;
    }
}

void LogQueueListener(u32 level, const char16_t* text) {
    u32 len = StrLenW(text);
    // The limit counts whole blocks: on a 64-bit platform a 3-character line takes 28 + 2 * 4 = 36
    // bytes.
    u32 bytes = u32(offsetof(QueueRecord, text)) + 2 * (len + 1);
    auto* r = static_cast<QueueRecord*>(MEMALLOC(bytes, 0));
    // MEMALLOC runs no constructor, and InsertTail first unlinks the node, which reads this link.
    ListLinkInit(&r->link);
    r->kind = level;
    r->returned = 0;
    r->bytes = bytes;
    std::memcpy(r->text, text, 2 * (len + 1));
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_queue.InsertTail(r);
    s_queuedBytes += bytes;
    // May free the line just added if it alone exceeds the limit, so r must not be used
    // afterwards.
    EnforceLimit();
}

}  // namespace

// Listeners run on the calling thread, possibly on several threads at once. One already fetched
// here can still be called after LogRemoveListener returns.
void LogDispatch(u32 level, const char16_t* text) {
    CheckLevel(level);
    for (auto& slot : s_listeners)
        if (LogListener fn = slot.load(std::memory_order_acquire))
            fn(level, text);
}

void LogVPrintfA(u32 level, const char* format, va_list args) {
    ASSERT(format);
    CheckLevel(level);
    char narrow[LOG_LINE_CHARS];
    StrVPrintfA(narrow, LOG_LINE_CHARS, format, args);
    char16_t wide[LOG_LINE_CHARS];
    PlatAnsiToWide(narrow, wide, LOG_LINE_CHARS);
    LogDispatch(level, wide);
}

void LogPrintfA(u32 level, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogVPrintfA(level, format, ap);
    va_end(ap);
}

void LogPrintfSrc(u32 level, const char* file, int line, const char* format, ...) {
    ASSERT(file && format);
    char text[LOG_LINE_CHARS];
    va_list ap;
    va_start(ap, format);
    StrVPrintfA(text, LOG_LINE_CHARS, format, ap);
    va_end(ap);
    // The finished text goes in as an argument, so percent signs in it are not formatted a second
    // time.
    LogPrintfA(level, "%s(%d): %s", file, line, text);
}

void LogVPrintfW(u32 level, const char16_t* format, va_list args) {
    ASSERT(format);
    CheckLevel(level);
    char16_t wide[LOG_LINE_CHARS];
    StrVPrintfW(wide, LOG_LINE_CHARS, format, args);
    LogDispatch(level, wide);
}

void LogPrintfW(u32 level, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogVPrintfW(level, format, ap);
    va_end(ap);
}

// With all four slots taken the call has no effect.
void LogAddListener(LogListener listener) {
    ASSERT(listener);
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    for (auto& slot : s_listeners) {
        if (!slot.load()) {
            slot.store(listener, std::memory_order_release);
            return;
        }
    }
}

void LogRemoveListener(LogListener listener) {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    for (auto& slot : s_listeners) {
        if (slot.load() == listener) {
            slot.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

void LogOnceA(u32 level, const char* file, int line, const char* format, ...) {
    ASSERT(format);
    char narrow[LOG_LINE_CHARS];
    va_list ap;
    va_start(ap, format);
    StrVPrintfA(narrow, LOG_LINE_CHARS, format, ap);
    va_end(ap);
    char16_t wide[LOG_LINE_CHARS];
    PlatAnsiToWide(narrow, wide, LOG_LINE_CHARS);
    LogOnceW(level, file, line, wide);
}

void LogOnceW(u32 level, const char* file, int line, const char16_t* text) {
    ASSERT(text);
    CheckLevel(level);
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        u32 now = NowMs();
        while (RecentRecord* old = s_recent.Head()) {
            // The unsigned difference survives the clock's wrap: 0x100 - 0xFFFFFF00 is 512 ms.
            // Records are in time order, so the first one younger than 10 seconds ends the sweep.
            if (now - old->time < 10000)
                break;
            s_recent.Unlink(old);
            MemFree(old);
        }
        for (RecentRecord* r : s_recent)
            if (r->file == file && r->line == line && StrCmpW(r->text, text) == 0)
                return;
        u32 len = StrLenW(text);
        auto* r = static_cast<RecentRecord*>(
            MEMALLOC(u32(offsetof(RecentRecord, text)) + 2 * (len + 1), 0));
        ListLinkInit(&r->link);
        r->file = file;
        r->line = line;
        r->time = now;
        std::memcpy(r->text, text, 2 * (len + 1));
        s_recent.InsertTail(r);
    }
    // Logged as it stands: percent signs in it are not a format.
    char16_t wide[LOG_LINE_CHARS];
    StrCopyW(wide, text, LOG_LINE_CHARS);
    // Dispatched after the block above has released the lock, so listeners do not run under it on
    // this account.
    LogDispatch(level, wide);
}

struct LogQueueReader {
    QueueRecord record;
};

LogQueueReader* LogQueueCreate(u32 flags) {
    auto* reader = static_cast<LogQueueReader*>(MEMALLOC(sizeof(LogQueueReader), MEM_FLAG_ZERO));
    ListLinkInit(&reader->record.link);
    reader->record.kind = LOG_QUEUE_END;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    // The reader's place in the list decides what it sees: at the head every line still queued, at
    // the tail only later ones.
    if (flags & LOG_QUEUE_FROM_START)
        s_queue.InsertHead(&reader->record);
    else
        s_queue.InsertTail(&reader->record);
    if (s_readers++ == 0)
        LogAddListener(LogQueueListener);
    return reader;
}

// With reader R and lines A, B the list is R A B. The first read returns A and leaves R before it;
// the second skips A, gives A R B, frees A and returns B; the third finds nothing, moves R to the
// end and frees B. The text stays valid until this reader's next read or its destruction.
const char16_t* LogQueueRead(LogQueueReader* reader, u32* level) {
    ASSERT(reader);
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    QueueRecord* self = &reader->record;
    QueueRecord* r = s_queue.Next(self);
    bool skipFirst = self->returned != 0;
    for (; r; r = s_queue.Next(r)) {
        if (r->kind == LOG_QUEUE_END)
            continue;
        if (skipFirst) {
            skipFirst = false;
            continue;
        }
        break;
    }
    const char16_t* text = nullptr;
    s_queue.Unlink(self);
    if (r) {
        // Placed before the line, not after it, so that Prune stops short of text the caller is
        // about to use.
        s_queue.Insert(self, LIST_LINK_BEFORE, r);
        self->returned = 1;
        if (level)
            *level = r->kind;
        text = r->text;
    } else {
        s_queue.InsertTail(self);
        self->returned = 0;
        if (level)
            *level = LOG_QUEUE_END;
    }
    Prune();
    return text;
}

void LogQueueDestroy(LogQueueReader* reader) {
    ASSERT(reader);
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    s_queue.Unlink(&reader->record);
    MemFree(reader);
    // Frees the lines that only this reader was holding back.
    Prune();
    if (--s_readers == 0)
        LogRemoveListener(LogQueueListener);
}

bool LogQueueWalk(LogQueueVisitor fn, void* ctx) {
    // The crash path may run while another thread holds the lock: wait a
    // while, then give up rather than hang the report.
    bool locked = false;
    // At most 200 waits of 5 ms, about a second. A thread that already owns the lock gets it at
    // once.
    for (int i = 0; i < 200 && !(locked = s_lock.try_lock()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!locked)
        return false;
    for (QueueRecord* r = s_queue.Head(); r; r = s_queue.Next(r))
        if (r->kind != LOG_QUEUE_END)
            fn(ctx, r->kind, r->text);
    s_lock.unlock();
    return true;
}

void LogQueueSetLimit(u32 bytes) {
    s_limit.store(bytes);
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    EnforceLimit();
}

void LogTestSetClock(u32 (*clock)()) {
    // A null clock brings back the steady clock.
    s_clock.store(clock);
}
