#include "Base/rtl/Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

// Until the string and thread modules land, formatting, code-page conversion,
// the lock and the clock are small private stand-ins built on the C++ library.

namespace {

// One list holds lines and readers in time order; a reader is a record whose
// kind is LOG_QUEUE_END.
struct QueueRecord {
    QueueRecord* prev;
    QueueRecord* next;
    u32 kind;      // level of a line, or LOG_QUEUE_END for a reader
    u32 returned;  // reader: the line right after it was handed out
    u32 bytes;     // line: size of this block
    char16_t text[1];
};

struct RecentRecord {
    RecentRecord* next;
    const char* file;
    int line;
    u32 time;
    char16_t text[1];
};

std::atomic<LogListener> s_listeners[4];
std::recursive_mutex s_lock;
QueueRecord s_queue{&s_queue, &s_queue, LOG_QUEUE_END, 0, 0, {0}};  // sentinel
u32 s_readers;
u64 s_queuedBytes;
std::atomic<u32> s_limit{LOG_QUEUE_DEFAULT_LIMIT};
RecentRecord* s_recentHead;
RecentRecord** s_recentTail = &s_recentHead;
std::atomic<u32 (*)()> s_clock{nullptr};

struct RecentCleanup {
    ~RecentCleanup() {
        while (RecentRecord* r = s_recentHead) {
            s_recentHead = r->next;
            MemFree(r);
        }
        s_recentTail = &s_recentHead;
    }
} s_recentCleanup;

u32 NowMs() {
    if (u32 (*clock)() = s_clock.load())
        return clock();
    using namespace std::chrono;
    return u32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

u32 StrLenW(const char16_t* s) {
    u32 n = 0;
    while (s[n])
        ++n;
    return n;
}

bool StrEqualW(const char16_t* a, const char16_t* b) {
    for (; *a == *b; ++a, ++b)
        if (!*a)
            return true;
    return false;
}

// UTF-8 (this system's 8-bit code page) to UTF-16, cut to `cap` units with a
// terminator; malformed bytes become U+FFFD.
void AnsiToWide(const char* src, char16_t* dst, u32 cap) {
    auto* s = reinterpret_cast<const u8*>(src);
    u32 n = 0;
    while (*s && n + 1 < cap) {
        u32 c = *s++;
        u32 extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0x80 && extra == 0) {
            c = 0xFFFD;
        } else if (extra) {
            c &= 0x3F >> extra;
            u32 i = 0;
            for (; i < extra && (s[i] & 0xC0) == 0x80; ++i)
                c = (c << 6) | (s[i] & 0x3F);
            s += i;
            bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
            if (i < extra || overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
        }
        if (c >= 0x10000) {
            if (n + 2 >= cap)
                break;
            c -= 0x10000;
            dst[n++] = char16_t(0xD800 + (c >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        dst[n++] = char16_t(c);
    }
    dst[n] = 0;
}

struct WideOut {
    char16_t* buf;
    u32 cap;
    u32 len;
    void Put(char16_t c) {
        if (len + 1 < cap)
            buf[len++] = c;
    }
    void Pad(u32 n) {
        while (n--)
            Put(u' ');
    }
};

// printf into UTF-16 with the Windows meaning of the wide functions: %s and
// %c take UTF-16, %S and %C take 8-bit text.
void FormatW(char16_t* buf, u32 cap, const char16_t* f, va_list args) {
    WideOut out{buf, cap, 0};
    va_list ap;
    va_copy(ap, args);
    while (*f) {
        if (*f != u'%') {
            out.Put(*f++);
            continue;
        }
        ++f;
        char spec[32] = "%";
        u32 sl = 1;
        bool left = false;
        while (*f && std::strchr("-+ #0", char(*f))) {
            left |= *f == u'-';
            if (sl < 6)
                spec[sl++] = char(*f);
            ++f;
        }
        int width = -1, prec = -1;
        if (*f == u'*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = true;
                spec[sl++] = '-';
                width = -width;
            }
            ++f;
        } else if (*f >= u'0' && *f <= u'9') {
            width = 0;
            while (*f >= u'0' && *f <= u'9')
                width = width * 10 + (*f++ - u'0');
        }
        if (*f == u'.') {
            ++f;
            prec = 0;
            if (*f == u'*') {
                prec = va_arg(ap, int);
                ++f;
            } else {
                while (*f >= u'0' && *f <= u'9')
                    prec = prec * 10 + (*f++ - u'0');
            }
        }
        width = width > 1023 ? 1023 : width;
        prec = prec > 1023 ? 1023 : prec;
        int longs = 0, shorts = 0;
        bool sizeT = false;
        for (;; ++f) {
            if (*f == u'l') {
                ++longs;
            } else if (*f == u'h') {
                ++shorts;
            } else if (*f == u'z' || *f == u'j' || *f == u't') {
                sizeT = true;
            } else if (*f == u'I' && f[1] == u'6' && f[2] == u'4') {
                longs = 2;
                f += 2;
            } else {
                break;
            }
        }
        char16_t conv = *f;
        if (!conv)
            break;
        ++f;
        if (conv == u's' || conv == u'S' || conv == u'c' || conv == u'C') {
            bool wide = (conv == u's' || conv == u'c') ? shorts == 0 : longs > 0;
            char16_t one[2] = {0, 0};
            char one8[2] = {0, 0};
            const char16_t* ws = nullptr;
            const char* ns = nullptr;
            if (conv == u'c' || conv == u'C') {
                int c = va_arg(ap, int);
                if (wide)
                    one[0] = char16_t(c), ws = one;
                else
                    one8[0] = char(c), ns = one8;
            } else if (wide) {
                ws = va_arg(ap, const char16_t*);
                if (!ws)
                    ws = u"(null)";
            } else {
                ns = va_arg(ap, const char*);
                if (!ns)
                    ns = "(null)";
            }
            char16_t tmp[LOG_LINE_CHARS];
            if (ns) {
                AnsiToWide(ns, tmp, LOG_LINE_CHARS);
                ws = tmp;
            }
            u32 n = 0;
            while (ws[n] && (prec < 0 || n < u32(prec)))
                ++n;
            if (conv == u'c' || conv == u'C')
                n = 1;
            u32 pad = width > int(n) ? u32(width) - n : 0;
            if (!left)
                out.Pad(pad);
            for (u32 i = 0; i < n; ++i)
                out.Put(ws[i]);
            if (left)
                out.Pad(pad);
            continue;
        }
        if (conv == u'%') {
            out.Put(u'%');
            continue;
        }
        if (!std::strchr("diouxXpeEfgGaA", char(conv)) || conv > 0x7F)
            continue;  // unknown conversions (and %n) print nothing
        if (width >= 0)
            sl += std::snprintf(spec + sl, sizeof spec - sl, "%d", width);
        if (prec >= 0)
            sl += std::snprintf(spec + sl, sizeof spec - sl, ".%d", prec);
        char narrow[1100];
        int got;
        bool isFloat = std::strchr("eEfgGaA", char(conv)) != nullptr;
        if (isFloat) {
            spec[sl++] = char(conv);
            spec[sl] = 0;
            got = std::snprintf(narrow, sizeof narrow, spec, va_arg(ap, double));
        } else if (conv == u'p') {
            spec[sl++] = 'p';
            spec[sl] = 0;
            got = std::snprintf(narrow, sizeof narrow, spec, va_arg(ap, void*));
        } else {
            spec[sl++] = 'l';
            spec[sl++] = 'l';
            spec[sl++] = char(conv);
            spec[sl] = 0;
            bool isSigned = conv == u'd' || conv == u'i';
            long long v;
            if (longs >= 2 || sizeT || longs == 1)
                v = va_arg(ap, long long);
            else
                v = isSigned ? va_arg(ap, int) : (long long)va_arg(ap, unsigned);
            if (shorts == 1)
                v = isSigned ? (long long)(short)v : (long long)(unsigned short)v;
            else if (shorts >= 2)
                v = isSigned ? (long long)(signed char)v : (long long)(unsigned char)v;
            got = isSigned ? std::snprintf(narrow, sizeof narrow, spec, v)
                           : std::snprintf(narrow, sizeof narrow, spec, (unsigned long long)v);
        }
        for (int i = 0; i < got && i < int(sizeof narrow) - 1; ++i)
            out.Put(char16_t(u8(narrow[i])));
    }
    va_end(ap);
    out.buf[out.len] = 0;
}

void CheckLevel(u32 level) {
    ASSERT_MSG(level < LOG_LEVELS, "level < LOG_LEVELS");
}

void Unlink(QueueRecord* r) {
    r->prev->next = r->next;
    r->next->prev = r->prev;
}

void LinkBefore(QueueRecord* r, QueueRecord* at) {
    r->prev = at->prev;
    r->next = at;
    at->prev->next = r;
    at->prev = r;
}

void FreeLine(QueueRecord* r) {
    Unlink(r);
    s_queuedBytes -= r->bytes;
    MemFree(r);
}

void Prune() {
    while (s_queue.next != &s_queue && s_queue.next->kind != LOG_QUEUE_END)
        FreeLine(s_queue.next);
}

bool Held(const QueueRecord* line) {
    for (const QueueRecord* r = line->prev; r != &s_queue && r->kind == LOG_QUEUE_END; r = r->prev)
        if (r->returned)
            return true;
    return false;
}

// Drops the oldest lines beyond the limit; a line just handed out to a reader
// stays, since its text is still in use.
void EnforceLimit() {
    QueueRecord* r = s_queue.next;
    while (s_queuedBytes > s_limit.load() && r != &s_queue) {
        QueueRecord* next = r->next;
        if (r->kind != LOG_QUEUE_END && !Held(r))
            FreeLine(r);
        r = next;
    }
}

void LogQueueListener(u32 level, const char16_t* text) {
    u32 len = StrLenW(text);
    u32 bytes = u32(offsetof(QueueRecord, text)) + 2 * (len + 1);
    auto* r = static_cast<QueueRecord*>(MEMALLOC(bytes, 0));
    r->kind = level;
    r->returned = 0;
    r->bytes = bytes;
    std::memcpy(r->text, text, 2 * (len + 1));
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    LinkBefore(r, &s_queue);
    s_queuedBytes += bytes;
    EnforceLimit();
}

}  // namespace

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
    va_list ap;
    va_copy(ap, args);
    std::vsnprintf(narrow, sizeof narrow, format, ap);
    va_end(ap);
    char16_t wide[LOG_LINE_CHARS];
    AnsiToWide(narrow, wide, LOG_LINE_CHARS);
    LogDispatch(level, wide);
}

void LogPrintfA(u32 level, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogVPrintfA(level, format, ap);
    va_end(ap);
}

void LogVPrintfW(u32 level, const char16_t* format, va_list args) {
    ASSERT(format);
    CheckLevel(level);
    char16_t wide[LOG_LINE_CHARS];
    FormatW(wide, LOG_LINE_CHARS, format, args);
    LogDispatch(level, wide);
}

void LogPrintfW(u32 level, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogVPrintfW(level, format, ap);
    va_end(ap);
}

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
    std::vsnprintf(narrow, sizeof narrow, format, ap);
    va_end(ap);
    char16_t wide[LOG_LINE_CHARS];
    AnsiToWide(narrow, wide, LOG_LINE_CHARS);
    LogOnceW(level, file, line, wide);
}

void LogOnceW(u32 level, const char* file, int line, const char16_t* text) {
    ASSERT(text);
    CheckLevel(level);
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        u32 now = NowMs();
        while (s_recentHead && now - s_recentHead->time >= 10000) {
            RecentRecord* old = s_recentHead;
            s_recentHead = old->next;
            if (!s_recentHead)
                s_recentTail = &s_recentHead;
            MemFree(old);
        }
        for (RecentRecord* r = s_recentHead; r; r = r->next)
            if (r->file == file && r->line == line && StrEqualW(r->text, text))
                return;
        u32 len = StrLenW(text);
        auto* r = static_cast<RecentRecord*>(
            MEMALLOC(u32(offsetof(RecentRecord, text)) + 2 * (len + 1), 0));
        r->next = nullptr;
        r->file = file;
        r->line = line;
        r->time = now;
        std::memcpy(r->text, text, 2 * (len + 1));
        *s_recentTail = r;
        s_recentTail = &r->next;
    }
    // Logged as it stands: percent signs in it are not a format.
    char16_t wide[LOG_LINE_CHARS];
    u32 n = 0;
    for (; text[n] && n + 1 < LOG_LINE_CHARS; ++n)
        wide[n] = text[n];
    wide[n] = 0;
    LogDispatch(level, wide);
}

struct LogQueueReader {
    QueueRecord record;
};

LogQueueReader* LogQueueCreate(u32 flags) {
    auto* reader = static_cast<LogQueueReader*>(MEMALLOC(sizeof(LogQueueReader), MEM_FLAG_ZERO));
    reader->record.kind = LOG_QUEUE_END;
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    LinkBefore(&reader->record, (flags & LOG_QUEUE_FROM_START) ? s_queue.next : &s_queue);
    if (s_readers++ == 0)
        LogAddListener(LogQueueListener);
    return reader;
}

const char16_t* LogQueueRead(LogQueueReader* reader, u32* level) {
    ASSERT(reader);
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    QueueRecord* self = &reader->record;
    QueueRecord* r = self->next;
    bool skipFirst = self->returned != 0;
    for (; r != &s_queue; r = r->next) {
        if (r->kind == LOG_QUEUE_END)
            continue;
        if (skipFirst) {
            skipFirst = false;
            continue;
        }
        break;
    }
    const char16_t* text = nullptr;
    Unlink(self);
    if (r != &s_queue) {
        LinkBefore(self, r);
        self->returned = 1;
        if (level)
            *level = r->kind;
        text = r->text;
    } else {
        LinkBefore(self, &s_queue);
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
    Unlink(&reader->record);
    MemFree(reader);
    Prune();
    if (--s_readers == 0)
        LogRemoveListener(LogQueueListener);
}

bool LogQueueWalk(LogQueueVisitor fn, void* ctx) {
    // The crash path may run while another thread holds the lock: wait a
    // while, then give up rather than hang the report.
    bool locked = false;
    for (int i = 0; i < 200 && !(locked = s_lock.try_lock()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!locked)
        return false;
    for (QueueRecord* r = s_queue.next; r != &s_queue; r = r->next)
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
    s_clock.store(clock);
}
