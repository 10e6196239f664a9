// The diagnostic tool's system commands: run from argument vectors with no
// shell, a few at a time, their output read into the log.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Base/os/ExeThread.h"
#include "Base/rtl/DnsName.h"
#include "Net/Login/NetDiag.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatExec.h"
#include "Platform/PlatThread.h"

namespace {

// Size of one read, and also the length at which a line without an end is passed on instead of
// being held back further.
constexpr size_t kReadBlock = 8192;
// How long the readers may take to see the end once the command is over.
constexpr u32 kReaderGraceMs = 5000;

std::mutex s_settingsLock;
DiagSettings s_settings = DiagDefaultSettings();
// While false, DiagGetSettings builds the defaults anew on each call and the start value of
// s_settings is not handed out.
bool s_settingsSet = false;

std::mutex s_slotLock;
// Commands now running, over all callers; read and changed only under s_slotLock. Every successful
// TakeSlot needs one GiveSlot.
u32 s_running = 0;

// One per output stream. kept and cut are shared by the two readers of a command, so the cap holds
// for both streams together. They point at locals of DiagExecRun, which therefore joins both
// threads before it returns.
struct Reader {
    PlatChild* child;
    int stream;
    DiagLog* log;
    u32 cap;
    std::atomic<u32>* kept;
    std::atomic<bool>* cut;
    std::atomic<bool> stop{false};
};

void Keep(Reader* r, const char* data, size_t size) {
    // Adding first and looking at the old value lets both readers claim their share without a
    // lock. With a cap of 100 and 90 kept, a block of 30 sees 90, keeps 10 and marks the cut; the
    // next one sees 120 and keeps nothing.
    const u32 before = r->kept->fetch_add(u32(size > 0xFFFFFFF ? 0xFFFFFFF : size));
    if (before >= r->cap) {
        r->cut->store(true);
        return;
    }
    if (size > r->cap - before) {
        size = r->cap - before;
        r->cut->store(true);
    }
    r->log->Append(data, size);
}

// Goes on reading after the cap is reached, so that the command does not block on a full pipe.
// Text is passed on in whole lines where possible, which keeps the two streams from mixing within
// a line.
u32 ReaderBody(ExeThreadRecord* record) {
    Reader* r = reinterpret_cast<Reader*>(record->data);
    std::string pending;
    char buffer[kReadBlock];
    for (;;) {
        const long n = PlatChildRead(r->child, r->stream, buffer, sizeof buffer, 100);
        if (n == PLAT_CHILD_TIMEOUT) {
            // Looked at only when a read times out, so output that is already waiting is still
            // collected first.
            if (r->stop.load())
                break;
            continue;
        }
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        const size_t end = pending.rfind('\n');
        if (end != std::string::npos) {
            Keep(r, pending.data(), end + 1);
            pending.erase(0, end + 1);
        } else if (pending.size() >= kReadBlock) {
            Keep(r, pending.data(), pending.size());
            pending.clear();
        }
    }
    if (!pending.empty())
        Keep(r, pending.data(), pending.size());
    return 0;
}

std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

// Waits for a free slot; false on cancel.
bool TakeSlot(PlatWaitable* cancel) {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(s_slotLock);
            // Asked anew on each round, so a changed limit also reaches callers already waiting.
            // The settings lock is taken inside the slot lock here; code that holds the settings
            // lock must not ask for a slot. A limit of 0 counts as 1, or no command could ever
            // start.
            const u32 limit = DiagGetSettings().commandsAtOnce;
            if (s_running < (limit ? limit : 1)) {
                ++s_running;
                return true;
            }
        }
        // The wait on cancel doubles as the pause between rounds; without an event a plain sleep
        // of the same 20 ms takes its place.
        if (cancel && PlatWait(cancel, 20))
            return false;
        if (!cancel)
            PlatSleepMs(20);
    }
}

void GiveSlot() {
    std::lock_guard<std::mutex> hold(s_slotLock);
    --s_running;
}

bool DottedDecimal(const char* text) {
    u32 parts = 0, digits = 0, value = 0;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // No leading zeros: some tools read them as octal.
            if (digits == 1 && value == 0)
                return false;
            value = value * 10 + u32(*p - '0');
            if (++digits > 3 || value > 255)
                return false;
        } else if (*p == '.' || *p == 0) {
            if (digits == 0)
                return false;
            ++parts;
            digits = value = 0;
            if (*p == 0)
                return parts == 4;
            if (parts == 4)
                return false;
        } else {
            return false;
        }
    }
}

// Carries copies of the arguments to the thread, so the caller's vector may go at once; the log
// and the cancel event are only pointed to and must outlive the thread. ExecBody deletes it.
struct ExecJob {
    std::vector<std::string> argv;
    DiagLog* log;
    PlatWaitable* cancel;
};

u32 ExecBody(ExeThreadRecord* record) {
    ExecJob* job = reinterpret_cast<ExecJob*>(record->data);
    DiagExecRun(job->argv, job->log, job->cancel);
    delete job;
    return 0;
}

}  // namespace

DiagSettings DiagDefaultSettings() {
    DiagSettings s;
    char16_t name[128];
    DnsNameBuild(0, u"Ip", 1, 1, 128, name, 0);
    s.addressCheckHost = name;
    DnsNameBuild(0, u"Diag", 1, 1, 128, name, 0);
    s.diagHost = name;
    DnsNameBuild(0, u"File", 1, 1, 128, name, 0);
    s.fileHost = name;
    DnsNameBuild(0, u"Auth", 1, 1, 128, name, 0);
    s.loginHost = name;
    DnsNameBuild(0, u"Test", 1, 1, 128, name, 0);
    s.traceHost = name;
    s.commands[DIAG_COMMAND_ADDRESSES] = "ip address show";
    s.commands[DIAG_COMMAND_SOCKETS] = "ss -n -t -u";
    s.commands[DIAG_COMMAND_TRACE] = "traceroute -n -w 1 %a";
    // Has no "%f", so by default SummaryTest logs the output directly and makes no report file.
    s.commands[DIAG_COMMAND_SUMMARY] = "uname -a";
    return s;
}

void DiagSetSettings(const DiagSettings& settings) {
    std::lock_guard<std::mutex> hold(s_settingsLock);
    s_settings = settings;
    s_settingsSet = true;
}

DiagSettings DiagGetSettings() {
    std::lock_guard<std::mutex> hold(s_settingsLock);
    // The service domain may be set after start-up.
    return s_settingsSet ? s_settings : DiagDefaultSettings();
}

void DiagLog::Append(const char* data, size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    text.append(data, size);
}

void DiagLog::Printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so a text of 1500 characters is
    // logged as its first 1023. The lock is taken in Append and covers only the copy.
    if (n > 0)
        Append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

bool DiagHostAcceptable(const char16_t* host) {
    if (!host || !host[0])
        return false;
    u32 n = 0;
    for (; host[n]; ++n)
        if (host[n] == u'\r' || host[n] == u'\n' || n >= 128)
            return false;
    return true;
}

// Splits at blanks and replaces only words that are exactly "%a" or "%f". The value goes in after
// the split, so a path with blanks stays one argument. On false, out may hold the words before the
// failing one and must not be run.
bool DiagCommandArgs(u32 command, const char* address, const char* file,
                     std::vector<std::string>* out) {
    out->clear();
    if (command >= DIAG_COMMAND_COUNT)
        return false;
    const std::string words = DiagGetSettings().commands[command];
    size_t i = 0;
    while (i < words.size()) {
        if (words[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = words.find(' ', i);
        if (end == std::string::npos)
            end = words.size();
        const std::string word = words.substr(i, end - i);
        i = end;
        if (word == "%a") {
            if (!address || !DottedDecimal(address))
                return false;
            out->push_back(address);
        } else if (word == "%f") {
            if (!file || !file[0])
                return false;
            out->push_back(file);
        } else {
            out->push_back(word);
        }
    }
    return !out->empty();
}

// Holds a slot from before the start until the child is closed, and every return after TakeSlot
// gives it back. Two threads read the streams while this one watches for the end, the cancel and
// the time limit.
void DiagExecRun(const std::vector<std::string>& argv, DiagLog* log, PlatWaitable* cancel) {
    const std::string line = CommandLine(argv);
    const DiagSettings settings = DiagGetSettings();
    if (!TakeSlot(cancel))
        return;
    int error = 0;
    PlatChild* child = PlatChildStart(argv, &error);
    if (!child) {
        log->Printf("%s() failed %u\n%s\n", "Exec", u32(error), std::strerror(error));
        GiveSlot();
        return;
    }
    std::atomic<u32> kept{0};
    std::atomic<bool> cut{false};
    Reader* readers[2];
    PlatThread* threads[2];
    for (int i = 0; i < 2; ++i) {
        readers[i] = new Reader{child, i == 0 ? PLAT_CHILD_OUTPUT : PLAT_CHILD_ERROR, log,
                                settings.outputCap, &kept, &cut};
        threads[i] = ThreadCreate(ReaderBody, reinterpret_cast<uintptr_t>(readers[i]), "Reader");
    }
    const u32 start = PlatMonotonicMs();
    int code = 0;
    bool ended = false;
    for (;;) {
        // Waits up to 50 ms per round, which is also about how long a cancel can go unnoticed.
        if (PlatChildWait(child, 50, &code)) {
            ended = true;
            break;
        }
        if (cancel && PlatWait(cancel, 0))
            break;
        if (PlatMonotonicMs() - start >= settings.commandMs) {
            log->Printf("'%s' failed to end\n", line.c_str());
            break;
        }
    }
    // Called however the loop ended; after a cancel or a time-out it is what ends the command.
    PlatChildKill(child);
    for (int i = 0; i < 2; ++i) {
        // Something may still hold the streams open after the command is gone. After the grace
        // time stop is set, and the reader leaves at its next read that times out; only then does
        // the second join return.
        if (!PlatThreadJoin(threads[i], kReaderGraceMs))
            readers[i]->stop.store(true);
        PlatThreadJoin(threads[i], kPlatInfinite);
        PlatThreadClose(threads[i]);
        delete readers[i];
    }
    PlatChildClose(child);
    GiveSlot();
    if (cut.load())
        log->Printf("(output cut after %u bytes)\n", settings.outputCap);
    // A command that was cancelled or ran out of time has no exit code of its own to report, hence
    // the check of ended.
    if (ended && code != 0)
        log->Printf("'%s' exit code %d", line.c_str(), code);
}

PlatThread* DiagExecStart(const std::vector<std::string>& argv, DiagLog* log, PlatWaitable* cancel) {
    ExecJob* job = new (std::nothrow) ExecJob{argv, log, cancel};
    if (!job) {
        log->Printf("%s() failed %u\n%s\n", "ThreadCreate", 12u, std::strerror(12));
        return nullptr;
    }
    return ThreadCreate(ExecBody, reinterpret_cast<uintptr_t>(job), "Exec");
}

std::string DiagLogFileText(const std::string& log) {
    std::string out;
    out.reserve(log.size() + log.size() / 16);
    for (const char c : log) {
        // Existing CRs are dropped before new ones are added, so "a\r\n" from a command comes out
        // as "a\r\n" and not with a doubled CR.
        if (c == 0 || c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
