/*
 * Collects a failure's registers, memory, trace, system facts and log queue into one text buffer
 * taken straight from the system. A fatal signal or failed assertion claims s_reportingThread,
 * writes the sections in turn through Append and hands the text to Finish, which stores it, shows
 * the dialog and may mail it. The thread dump shares the section writers but only appends to the
 * log file and then releases the claim. Raw memory is marked by offset as it is written, so that
 * the mailed copy can skip it. CrashInstall comes first, since the report header and the dialog
 * read the facts it gathers.
 */
#include "App/AppCrash.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "App/AppCrashMail.h"
#include "Base/os/ExeThread.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/StrBuf.h"
#include "Platform/PlatCrash.h"
#include "Platform/PlatThread.h"

namespace {

constexpr u32 kTextBytes = 0x80000;
constexpr u32 kMaxExcluded = 64;

// Built in whole pages from the system so that a damaged heap cannot stop it.
struct Report {
    // Offset in text of the next byte to write; the terminating zero is not counted.
    u32 used;
    u32 excludedCount;
    // Half-open offsets into text, in rising order and without overlap. Finish copies the gaps
    // between them and depends on that order.
    struct {
        u32 begin, end;
    } excluded[kMaxExcluded];  // raw memory rows: kept locally, never mailed
    char text[kTextBytes];
};

// Only the pointers are kept, so a text handed to CrashSetText must stay valid as long as it may
// be shown.
std::atomic<const char*> s_texts[CRASH_TEXT_COUNT];
std::atomic<const char* (*)(u32)> s_textSource{nullptr};
std::atomic<u32> s_textFirst{0};
PlatSystemFacts s_facts;
char s_logPath[1024];
std::atomic<bool> s_haveLogPath{false};
// Id of the thread that is writing a report, 0 when there is none.
std::atomic<u64> s_reportingThread{0};
std::atomic<int> s_testFail{0};

std::mutex s_extraLock;
TArray<char> s_extra;  // its count includes the terminating zero once text was added
char s_account[128 * 3 + 1];  // UTF-8, under s_extraLock

// One report at a time: a failure inside our own report ends the process at
// once; another thread that fails meanwhile waits (a thread dump ends and
// lets it in; a crash report ends the process).
void EnterReport() {
    u64 me = PlatCrashThreadId();
    for (;;) {
        // Reset on each turn, because a failed exchange overwrites it with the id of the current
        // owner. The test below reads that id to tell a nested failure from another thread's
        // report.
        u64 expected = 0;
        if (s_reportingThread.compare_exchange_strong(expected, me))
            return;
        if (expected == me)
            PlatCrashExit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Formats at the end of the report and moves used forward. Text that no longer fits is dropped, so
// callers need no check of their own.
void Append(Report* r, const char* format, ...) {
    u32 room = kTextBytes - r->used;
    // One byte left is only enough for the terminating zero.
    if (room <= 1)
        return;
    char* at = r->text + r->used;
    va_list ap;
    va_start(ap, format);
    // The line-end scan below runs over the formatted result, so line feeds that come in through
    // arguments are replaced too. It also looks at the byte before this piece, so a pair split
    // over two calls survives.
    u32 got = StrVPrintfA(at, room, format, ap);
    va_end(ap);
    // Only CRLF line ends: a bare line feed becomes a space.
    for (u32 i = 0; i < got; ++i)
        if (at[i] == '\n' && (i == 0 ? r->used == 0 || at[-1] != '\r' : at[i - 1] != '\r'))
            at[i] = ' ';
    r->used += got;
}

void Heading(Report* r, const char* name) {
    Append(r, "*--> %s <--*\r\n", name);
}

// Opens a range without counting it; EndExcluded completes and counts it. The two must be called
// in pairs and not nested. A crash report uses two ranges, and a thread dump, which may run out of
// them, is not mailed.
void BeginExcluded(Report* r) {
    if (r->excludedCount < kMaxExcluded)
        r->excluded[r->excludedCount].begin = r->used;
}

void EndExcluded(Report* r) {
    if (r->excludedCount < kMaxExcluded)
        r->excluded[r->excludedCount++].end = r->used;
}

// Turns seconds since 1970 into a calendar date and time without the C library. For t = 0 the
// shifted day is 719468, giving era 4, year 369 of the era, day 306 and month index 10, which
// comes out as 1 January 1970.
void CivilFromUnix(i64 t, int* y, int* mo, int* d, int* h, int* mi, int* s) {
    // Rounds down for times before 1970 as well: t = -1 gives day -1 and 86399 seconds, that is
    // 23:59:59.
    i64 days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    i64 secs = t - days * 86400;
    *h = int(secs / 3600);
    *mi = int(secs / 60 % 60);
    *s = int(secs % 60);
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day falls at the end
    // and does not disturb the month lengths.
    days += 719468;
    // The calendar repeats every 400 years, which is 146097 days.
    i64 era = (days >= 0 ? days : days - 146096) / 146097;
    i64 doe = days - era * 146097;
    // Takes the leap days out before dividing by 365; the last term keeps the final day of the era
    // in year 399.
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0; any five in a row from there take 153 days. Indexes 10 and
    // 11 are January and February, which belong to the next calendar year.
    i64 mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *mo = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*mo <= 2));
}

void HeaderAndSystem(Report* r) {
    int y, mo, d, h, mi, s;
    // The offset was stored at start-up, so local time needs no time zone lookup during a crash.
    CivilFromUnix(PlatCrashUnixTime() + s_facts.utcOffsetSeconds, &y, &mo, &d, &h, &mi, &s);
    Append(r, "App: %s\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
           "Kv.exe", 1u, 0u, mo, d, y, h, mi, s, 0u);
    Heading(r, "System");
    Append(r, "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
           s_facts.name, s_facts.ipAddrs, s_facts.processors, 12, s_facts.vendor, s_facts.family,
           s_facts.model, s_facts.stepping, s_facts.osMajor, s_facts.osMinor, s_facts.is64 ? "64" : "32");
}

// Writes 16 characters and a zero, so out needs 17 bytes. Bytes outside printable ASCII become
// dots, which keeps control characters out of the report.
void CharsOf(const u8* row, char* out) {
    for (int i = 0; i < 16; ++i)
        out[i] = row[i] >= 32 && row[i] <= 126 ? char(row[i]) : '.';
    out[16] = 0;
}

// Writes one thread's registers, code bytes, trace and stack. Memory goes through
// PlatCrashReadMemory, so an address that cannot be read costs a row and not the report. The
// register, code and stack dumps lie in excluded ranges; the register values and the trace stay in
// the mail.
void ThreadSection(Report* r, const PlatCrashRegs& g, bool memoryRows, const char16_t* name, u64 threadId,
                   bool current) {
    Append(r, "*--> %SThread %#llx <--*\r\n", name ? name : u"", (unsigned long long)threadId);
    Append(r,
           "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
           "rsi=%016llx rdi=%016llx rbp=%016llx rsp=%016llx\r\n"
           "r8=%016llx r9=%016llx r10=%016llx r11=%016llx\r\n"
           "r12=%016llx r13=%016llx r14=%016llx r15=%016llx\r\n"
           "rip=%016llx efl=%08llx\r\n"
           "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x\r\n\r\n",
           (unsigned long long)g.rax, (unsigned long long)g.rbx, (unsigned long long)g.rcx,
           (unsigned long long)g.rdx, (unsigned long long)g.rsi, (unsigned long long)g.rdi,
           (unsigned long long)g.rbp, (unsigned long long)g.rsp, (unsigned long long)g.r8,
           (unsigned long long)g.r9, (unsigned long long)g.r10, (unsigned long long)g.r11,
           (unsigned long long)g.r12, (unsigned long long)g.r13, (unsigned long long)g.r14,
           (unsigned long long)g.r15, (unsigned long long)g.rip, (unsigned long long)g.eflags,
           g.cs, g.ss, g.ds, g.es, g.fs, g.gs);

    // Raw memory may hold secrets: the local report keeps it, mail drops it.
    BeginExcluded(r);
    if (memoryRows) {
        const struct {
            const char* name;
            u64 value;
        } regs[] = {{"rax", g.rax}, {"rbx", g.rbx}, {"rcx", g.rcx}, {"rdx", g.rdx}, {"rsi", g.rsi}, {"rdi", g.rdi}};
        for (const auto& reg : regs) {
            // Aligned down to four bytes, then six rows from 32 bytes before to 64 after. The
            // label counts 32-bit words: for rax = 0x1003 the first row is at 0xfe0 and is marked
            // -8.
            u64 base = reg.value & ~u64(3);
            for (int off = -32; off < 64; off += 16) {
                u32 w[4];
                const void* at = reinterpret_cast<const void*>(base + u64(i64(off)));
                // A register that holds no readable address simply adds no rows.
                if (!PlatCrashReadMemory(w, at, sizeof w))
                    continue;
                Append(r, "%s%+3d %p  %08x %08x %08x %08x \r\n", reg.name, off / 4, at, w[0], w[1], w[2], w[3]);
            }
        }
        Append(r, "\r\n");
    }
    Heading(r, "Code");
    // Six rows around the failing instruction. For a jump to address 0 the start wraps to a huge
    // value, the loop ends at once and only the heading is written.
    for (u64 at = g.rip - 32; at < g.rip + 64; at += 16) {
        u8 b[16];
        if (!PlatCrashReadMemory(b, reinterpret_cast<const void*>(at), 16))
            continue;
        char chars[17];
        CharsOf(b, chars);
        Append(r, "%p  %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  %s\r\n",
               reinterpret_cast<void*>(at), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
               b[10], b[11], b[12], b[13], b[14], b[15], chars);
    }
    Append(r, "\r\n");
    EndExcluded(r);

    Heading(r, "Trace");
    void* frames[100];
    int count = current ? PlatCrashBacktrace(frames, 100) : 0;  // no walk of another thread's stack
    for (int i = 0; i < count; ++i) {
        char module[128];
        u64 offset = 0;
        // The offset within the module stays meaningful when the module is loaded at a different
        // address in another run.
        if (PlatCrashDescribeAddress(frames[i], module, sizeof module, &offset))
            Append(r, "Pc:%016llx %s+%#llx\r\n", (unsigned long long)frames[i], module, (unsigned long long)offset);
        else
            Append(r, "Pc:%016llx\r\n", (unsigned long long)frames[i]);
    }
    Append(r, "\r\n");

    BeginExcluded(r);
    Heading(r, "Stack");
    // Up to 64 rows upward from the stack pointer. The first unreadable row ends the dump, unlike
    // the loops above, which skip it and go on.
    for (u64 at = g.rsp; at < g.rsp + 1024; at += 16) {
        u8 b[16];
        if (!PlatCrashReadMemory(b, reinterpret_cast<const void*>(at), 16))
            break;
        u32 w[4];
        std::memcpy(w, b, 16);
        char chars[17];
        CharsOf(b, chars);
        Append(r, "%p  %08x %08x %08x %08x %s\r\n", reinterpret_cast<void*>(at), w[0], w[1], w[2], w[3], chars);
    }
    Append(r, "\r\n");
    EndExcluded(r);
}

void MemorySection(Report* r) {
    MemStatus m;
    MemGetStatus(&m);
    Heading(r, "Memory");
    Append(r, "Load: %u%%\r\nPhysical: %u/%u MB free\r\nPage: %u/%u MB free\r\n\r\n", m.memoryLoad,
           m.freePhysMb, m.totalPhysMb, m.freePageMb, m.totalPageMb);
}

// Lines equal to one of the last four written are left out.
struct QueueWriter {
    Report* report;
    // Ring of the last lines written; next is the slot to overwrite, filled the number of slots in
    // use.
    char16_t recent[4][LOG_LINE_CHARS];
    u32 next;
    u32 filled;
};
// One shared instance is enough, because s_reportingThread admits one report at a time.
QueueWriter s_queueWriter;

// Compares the text only, so a repeat at another level is dropped too. After A, B, C, D a second A
// is left out; after A, B, C, D, E it is written again, since E took A's slot.
void WriteQueueLine(void* ctx, u32 level, const char16_t* text) {
    auto* w = static_cast<QueueWriter*>(ctx);
    for (u32 i = 0; i < w->filled; ++i)
        if (StrCmpW(w->recent[i], text) == 0)
            return;
    StrCopyW(w->recent[w->next], text, LOG_LINE_CHARS);
    w->next = (w->next + 1) % 4;
    if (w->filled < 4)
        ++w->filled;
    // One UTF-16 unit needs at most three bytes in UTF-8.
    char utf8[LOG_LINE_CHARS * 3 + 1];
    StrWideToUtf8(utf8, text, sizeof utf8);
    Append(w->report, "(%u) %s\r\n", level, utf8);
}

void QueueAndExtra(Report* r) {
    Heading(r, "LogQueue");
    s_queueWriter.report = r;
    // Forgets the lines of an earlier report, which would otherwise suppress the same lines in
    // this one.
    s_queueWriter.next = 0;
    s_queueWriter.filled = 0;
    // The walk can fail when the log is in use; the report notes it and goes on with the remaining
    // sections.
    if (!LogQueueWalk(WriteQueueLine, &s_queueWriter))
        Append(r, "(log busy)\r\n");
    Append(r, "\r\n");
    // Read without the lock: it is only written during start-up and set-up.
    if (s_extra.Count() > 1) {
        u32 n = s_extra.Count() - 1;  // a zero byte has no place in a text file
        // Copied directly and not through Append, so the room is worked out here; one byte stays
        // free for the terminating zero.
        u32 room = kTextBytes - 1 - r->used;
        n = n < room ? n : room;
        std::memcpy(r->text + r->used, s_extra.Ptr(), n);
        r->used += n;
    }
    // Read without the lock too: a login writes it long before a report.
    if (s_account[0])
        Append(r, "*--> Account <--*\r\n%s\r\n", s_account);
}

// The hook is cleared before it fires, so it works once. A failure raised here arrives while
// s_reportingThread holds this thread's id, the case in which EnterReport ends the process.
void InjectTestFailure() {
    int kind = s_testFail.exchange(0);
    if (kind == 1)
        AssertFatal("failure inside the report", TL_FILE, __LINE__);
    if (kind == 2) {
        // The volatile qualifiers keep the compiler from dropping the write through null.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
}

// The order matters: the text reaches the log file and standard error before the dialog and the
// mail, which can wait for a long time or fail.
void Finish(Report* r, const char* title, const char* file, int line) {
    Append(r, "No minidump is written on this platform.\r\n\r\n");
    r->text[r->used] = 0;
    if (s_haveLogPath.load())
        PlatCrashAppendFile(s_logPath, r->text, r->used);
    PlatCrashWriteStderr(r->text, r->used);

    PlatCrashDialogResult answer;
    PlatCrashDialogRun(s_facts.exeName, r->text, &answer);
    if (answer.answer != PLAT_CRASH_SEND)
        return;
    // The mailed copy leaves out every raw memory dump.
    auto* mail = static_cast<char*>(PlatCrashPageAlloc(kTextBytes));
    if (!mail)
        return;
    // Copies the pieces between the excluded ranges; the extra turn takes the tail after the last
    // one. With ranges 100-300 and 350-500 and used = 600 it copies 0-100, 300-350 and 500-600, so
    // n ends at 250.
    u32 n = 0, from = 0;
    for (u32 i = 0; i <= r->excludedCount; ++i) {
        u32 to = i < r->excludedCount ? r->excluded[i].begin : r->used;
        std::memcpy(mail + n, r->text + from, to - from);
        n += to - from;
        if (i < r->excludedCount)
            from = r->excluded[i].end;
    }
    mail[n] = 0;
    // Sends on this thread and returns when the mail is accepted or has failed.
    u32 result = CrashMailStart(title, CrashMailGetHost(), s_facts.exeName, file, line, answer.notes, mail,
                                answer.includeReply);
    const char* message = CrashGetText(result == 0 ? 6 : 7);  // the dialog's message box
    PlatCrashWriteStderr(message, StrLenA(message));
    PlatCrashWriteStderr("\n", 1);
    PlatCrashPageFree(mail, kTextBytes);
}

// Returns an empty report or ends the process, so callers need no null check. The text is not
// cleared; its end is set by the zero written once the report is complete.
Report* NewReport() {
    auto* r = static_cast<Report*>(PlatCrashPageAlloc(sizeof(Report)));
    if (!r)
        PlatCrashExit(1);
    r->used = 0;
    r->excludedCount = 0;
    return r;
}

// Leaves s_reportingThread set on return, so other threads that fail afterwards stay waiting in
// EnterReport.
void OnFatalSignal(const PlatCrashSignal& sig, const PlatCrashRegs& regs) {
    EnterReport();
    Report* r = NewReport();
    Heading(r, "Crash");
    Append(r, "%s: %08x %s\r\n", "Exception", unsigned(sig.number), sig.stackOverflow ? "stack overflow" : sig.name);
    if (sig.number == SIGSEGV)
        Append(r, "Memory at address %016llx could not be %s\r\n", (unsigned long long)sig.address,
               sig.write ? "written" : "read");
    HeaderAndSystem(r);
    InjectTestFailure();
    // After a stack overflow the memory rows around the registers are left out.
    ThreadSection(r, regs, !sig.stackOverflow, u"", PlatCrashThreadId(), true);
    MemorySection(r);
    QueueAndExtra(r);
    // A signal brings no source position, so a fixed name and number fill that place in the mail
    // subject.
    Finish(r, "Exception", "EdError", 1084);
    PlatCrashPageFree(r, sizeof(Report));
}

}  // namespace

void CrashAssertHandler(const char* expr, const char* file, int line) {
    PlatCrashRegs regs;
    // Taken first, before the wait in EnterReport and the calls after it change the registers.
    PlatCrashCaptureRegs(&regs);
    EnterReport();
    Report* r = NewReport();
    Heading(r, "Crash");
    Append(r, "%s: %s\r\n%s(%d)\r\n", "Assertion", expr ? expr : "", file ? file : "EdError", line);
    HeaderAndSystem(r);
    InjectTestFailure();
    ThreadSection(r, regs, true, u"", PlatCrashThreadId(), true);
    MemorySection(r);
    QueueAndExtra(r);
    Finish(r, "Assertion", file ? file : "EdError", line);
    PlatCrashPageFree(r, sizeof(Report));
    // The handler is declared noreturn, so it must end the process even when the dialog was
    // declined.
    PlatCrashExit(1);
}

void CrashWriteThreadDump(const CrashDumpThread* threads, u32 count) {
    u64 me = PlatCrashThreadId();
    u64 expected = 0;
    // Gives up where EnterReport would wait: a dump is optional and must not delay a crash report.
    if (!s_reportingThread.compare_exchange_strong(expected, me))
        return;  // a crash report is under way
    Report* r = NewReport();
    Heading(r, "Crash");
    Append(r, "%s\r\n", "Check Deadlock");
    HeaderAndSystem(r);
    for (u32 i = 0; i < count; ++i) {
        PlatCrashRegs regs;
        if (threads[i].threadId == me) {
            // A thread cannot stop itself and still write, so the caller records its own registers
            // and gets the only real backtrace.
            PlatCrashCaptureRegs(&regs);
            ThreadSection(r, regs, true, threads[i].name, me, true);
        } else if (threads[i].threadId && PlatCrashSuspendThread(threads[i].threadId, &regs, 2000)) {
            ThreadSection(r, regs, true, threads[i].name, threads[i].threadId, false);
            // Takes no id and belongs to the suspend just above, so one thread is stopped at a
            // time. Each successful suspend needs this call before the next thread's turn.
            PlatCrashResumeThread();
        } else {
            // Threads with id 0 or that did not stop in time are still listed, so the dump
            // accounts for each entry.
            Append(r, "*--> %SThread %#llx <--*\r\n(not stopped)\r\n\r\n", threads[i].name ? threads[i].name : u"",
                   (unsigned long long)threads[i].threadId);
        }
    }
    r->text[r->used] = 0;
    if (s_haveLogPath.load())
        PlatCrashAppendFile(s_logPath, r->text, r->used);
    PlatCrashPageFree(r, sizeof(Report));
    // Released last, when the file is written; a thread that failed meanwhile can now leave
    // EnterReport and report its crash.
    s_reportingThread.store(0);
}

namespace {

// The thread registry's dump ("Check Deadlock"), called under its lock.
void RegistryDump() {
    struct Collect {
        // A fixed array, so no heap is needed under the registry's lock; threads beyond the 64th
        // are left out.
        CrashDumpThread threads[64];
        u32 count;
    } list{};
    ExeThreadVisit(
        [](const ExeThreadRecord* r, void* ctx) {
            auto* c = static_cast<Collect*>(ctx);
            if (c->count < 64)
                c->threads[c->count++] = {PlatThreadId(r->thread), r->name};
        },
        &list);
    CrashWriteThreadDump(list.threads, list.count);
}

}  // namespace

void CrashInstall() {
    // Gathered before the handlers go in, because a report reads s_facts without a lock.
    PlatCrashGatherSystem(&s_facts);
    ExeThreadSetDumpWriter(RegistryDump);
    AssertSetHandler(CrashAssertHandler);
    PlatCrashInstall(OnFatalSignal);
}

void CrashSetDataDir(const char* dir) {
    // Cleared before the path changes, so a report that starts meanwhile skips the file and does
    // not open a half-written name.
    s_haveLogPath.store(false);
    if (!dir || !*dir)
        return;
    size_t n = std::strlen(dir);
    const char* sep = dir[n - 1] == '/' ? "" : "/";
    int got = std::snprintf(s_logPath, sizeof s_logPath, "%s%s%s", dir, sep, "Tolvanir.log");
    // snprintf returns the length it wanted, so a value of the buffer size or more means the path
    // was cut. Such a path is not used.
    s_haveLogPath.store(got > 0 && size_t(got) < sizeof s_logPath);
}

void CrashReportAddText(const char* section, const char* text) {
    ASSERT(section && text);
    // Keeps two writers from mixing their sections; the heading and its text go in under one lock.
    std::lock_guard<std::mutex> guard(s_extraLock);
    if (!s_extra.Chunk())
        s_extra.SetChunk(256);
    StrBufPrintfA(&s_extra, "*--> %s <--*\r\n", section);
    StrBufPrintfA(&s_extra, "%s\r\n", text);
}

void CrashSetAccountName(const char16_t* name) {
    char16_t kept[128];
    // A null name is treated as empty, and an empty name makes the report leave out the Account
    // section.
    StrCopyW(kept, name ? name : u"", 128);
    std::lock_guard<std::mutex> guard(s_extraLock);
    StrWideToUtf8(s_account, kept, sizeof s_account);
}

void CrashSetText(u32 slot, const char* text) {
    if (slot < CRASH_TEXT_COUNT)
        s_texts[slot].store(text);
}

void CrashSetTextSource(const char* (*row)(u32 row), u32 first) {
    // The first row is stored before the function, so a reader that sees the new source also sees
    // its starting row.
    s_textFirst.store(first);
    s_textSource.store(row);
}

// Prefers a text that was set, then the source's row, then an empty string, so the result is not
// null. With first = 100, slot 6 reads row 106.
const char* CrashGetText(u32 slot) {
    if (slot >= CRASH_TEXT_COUNT)
        return "";
    const char* t = s_texts[slot].load();
    if (t)
        return t;
    // Before start-up hands them over: the embedded table's own rows.
    const auto source = s_textSource.load();
    t = source ? source(s_textFirst.load() + slot) : nullptr;
    return t ? t : "";
}

// Stays armed until the next crash or assertion report; a thread dump does not use it up.
void CrashTestFailInsideReport(int kind) {
    s_testFail.store(kind);
}
