// The network diagnostic tool: its window, its test thread and the network
// tests, which use the socket and lookup layers directly.
#include "Net/Login/NetDiag.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/os/ExeAddr.h"
#include "Base/os/ExeSocket.h"
#include "Base/os/ExeThread.h"
#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsWindow.h"
#include "Base/crypt/Entropy.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatOpener.h"
#include "Platform/PlatSecureFile.h"
#include "Platform/PlatSysInfo.h"
#include "Platform/PlatThread.h"

namespace {

constexpr u32 kTestCount = 6;
const char* const kLabels[kTestCount] = {
    "Gathering adapter settings",   "Detecting network connections", "Discovering external address",
    "Checking server connectivity", "Tracing network paths",         "Running DirectX diagnostic",
};
// Upper bound on the bytes WebProc keeps of the web answer; whatever arrives beyond it is taken
// from the socket but not stored.
constexpr u32 kResponseMax = 64 * 1024;
// After a cancel, callbacks still owed are awaited in 1-second steps; a layer
// that never answers leaves the record behind rather than freed under it.
constexpr u32 kLateSteps = 60;

enum : u32 { STATUS_NONE = 0, STATUS_TESTING = 1, STATUS_COMPLETE = 2 };
enum : u32 { BUTTON_RUNNING = 0, BUTTON_CANCELLING = 1, BUTTON_DONE = 2 };

// State shared by the window and the test thread. DiagRun creates it, and deletes it only after
// the window is done and the thread is joined, so neither side needs to own it. The window reads
// the atomics from its timer, and the log has a lock of its own.
struct Run {
    // Manual reset matters because several waits look at the same event, in WaitDone, in each
    // running command and in TakeSlot. A wait that used up the signal would leave the others
    // running.
    PlatWaitable* cancel = nullptr;  // manual reset
    // Goes with the cancel event: both places that cancel store this flag first and then set the
    // event, so a thread woken by the event already reads true here. Cancelled() uses it to ask
    // without waiting.
    std::atomic<bool> cancelled{false};
    std::u16string logPath;
    DiagLog log;
    // Copy taken once in DiagRun, so a change of the hosts, ports or limits during a run does not
    // reach the tests that read them from here.
    DiagSettings settings;
    std::atomic<u32> status[kTestCount] = {};
    std::atomic<u32> finish{0};  // 1 done, 2 close
};

std::atomic<u32> s_window{0};
std::atomic<bool (*)(const std::vector<std::string>&)> s_launch{nullptr};
std::atomic<u32> s_buttonState{0};
// Set by DiagSetTerminalAnswers and read on the window's timer; with it on, the end of the tests
// is announced on standard error and an answer there closes the window.
std::atomic<bool> s_terminal{false};
std::atomic<bool> s_terminalAnswered{false};

// One reader for the run's life: a line or the end of the input answers.
void AskTerminal(const std::u16string& logPath) {
    std::fprintf(stderr, "tolvanir: network diagnostics done; the log is %s\n[close: press Enter]\n",
                 OsWideToUtf8(logPath).c_str());
    std::fflush(stderr);
    static std::once_flag started;
    // A second reader would compete for the same std::cin, so the thread starts only on the first
    // call, while the message above is printed on each one.
    std::call_once(started, [] {
        // Detached because getline may block for as long as the input stays open. The thread
        // touches only static state, so it holds nothing of the run that DiagRun deletes.
        std::thread([] {
            std::string line;
            std::getline(std::cin, line);
            s_terminalAnswered.store(true);
        }).detach();
    });
}

std::string Narrow(const std::u16string& text) {
    return OsWideToUtf8(text);
}

bool Cancelled(Run* run) {
    return run->cancelled.load();
}

// Waits for done, or gives up at the limit or on cancel (false).
bool WaitDone(Run* run, PlatWaitable* done) {
    // The order carries the result: done sits at index 0, so only that index means success, and
    // cancel at index 1 gives false. The time limit is lookupMs, 10000 by default, and it bounds
    // the web and connect tests as well as lookups.
    PlatWaitable* both[2] = {done, run->cancel};
    return PlatWaitAny(both, 2, run->settings.lookupMs) == 0;
}

// Owed callbacks still come after a cancel; they must find their record.
bool WaitLate(PlatWaitable* done) {
    // Does not look at the cancel event, which may be set already and would end the wait at once.
    // With 60 steps of 1000 ms it gives up after about a minute.
    for (u32 i = 0; i < kLateSteps; ++i)
        if (PlatWait(done, 1000))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Name lookup

struct Lookup {
    PlatWaitable* done;
    std::vector<ExeSockAddr> addresses;
};

void LookupDone(uintptr_t user, const char16_t*, u32 count, const ExeSockAddr* list) {
    Lookup* l = reinterpret_cast<Lookup*>(user);
    // A null list is read as no addresses: the range is then empty whatever count says.
    l->addresses.assign(list, list + (list ? count : 0));
    // Must stay the last use of l, since Resolve may delete it as soon as the event is set.
    PlatEventSet(l->done);
}

// Gives an empty vector for a refused host, a failed lookup or a cancel without an answer, and
// callers take empty as nothing to test. The host is checked before the lookup so that an overlong
// name or one with a line break gets no further than the log.
std::vector<ExeSockAddr> Resolve(Run* run, const std::u16string& host, u32 port) {
    if (!DiagHostAcceptable(host.c_str())) {
        run->log.Printf("%s - host name refused\n", Narrow(host.substr(0, 128)).c_str());
        return {};
    }
    Lookup* l = new Lookup{PlatEventCreate(false, false), {}};
    u32 id = 0;
    ExeAddrLookup(&id, LookupDone, host.c_str(), port, reinterpret_cast<uintptr_t>(l));
    // After a time-out or cancel the request is withdrawn, but the callback is still awaited. If
    // it comes and carries addresses after all, they are used like a timely answer.
    if (!WaitDone(run, l->done)) {
        ExeAddrCancel(LookupDone, id);
        if (!WaitLate(l->done))
            return {};  // l stays: the answer may still come
    }
    std::vector<ExeSockAddr> out = std::move(l->addresses);
    PlatWaitableClose(l->done);
    delete l;
    if (out.empty())
        run->log.Printf("%s - address lookup failed\n", Narrow(host).c_str());
    return out;
}

std::string AddressText(const ExeSockAddr& a) {
    char16_t text[32];
    ExeAddrFormat(&a, text, 32, 0);
    return Narrow(text);
}

// ---------------------------------------------------------------------------
// Web test

struct Web {
    PlatWaitable* done;
    std::mutex lock;
    ExeSocket* socket = nullptr;
    bool ended = false;
    bool failed = false;
    std::string received;
    std::string request;
};

// The connect codes carry the Web pointer in their record; it is stored in the socket's user word
// there, which is where the later codes find it. Whatever the path, done is set once the
// connection has failed or its socket is destroyed.
u32 WebProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord) {
    if (code == EXE_SOCKET_CONNECT_FAILED || code == EXE_SOCKET_CONNECTED) {
        Web* w = reinterpret_cast<Web*>(static_cast<ExeSocketConnectRecord*>(record)->user);
        if (code == EXE_SOCKET_CONNECT_FAILED) {
            {
                std::lock_guard<std::mutex> hold(w->lock);
                w->failed = w->ended = true;
            }
            // The last touch: the waiter frees w once it is set.
            PlatEventSet(w->done);
            return 0;
        }
        std::lock_guard<std::mutex> hold(w->lock);
        *userWord = reinterpret_cast<uintptr_t>(w);
        w->socket = socket;
        return 1;
    }
    Web* w = reinterpret_cast<Web*>(*userWord);
    if (code == EXE_SOCKET_RECEIVED) {
        auto* r = static_cast<ExeSocketReceiveRecord*>(record);
        std::lock_guard<std::mutex> hold(w->lock);
        // A block that would take the total past kResponseMax is left out whole, not cut: with
        // 65000 bytes held, one of 1000 would make 66000, over 65536, and is dropped.
        if (w->received.size() + r->count <= kResponseMax)
            w->received.append(reinterpret_cast<const char*>(r->buffer), r->count);
        // Reports the full count even for a block that was not stored, so the receive buffer does
        // not fill up with bytes nobody wants.
        r->consumed = r->count;
        return 1;
    }
    if (code == EXE_SOCKET_CLOSED) {
        {
            // A cancel shuts the socket down under the lock: it must not be
            // gone meanwhile.
            std::lock_guard<std::mutex> hold(w->lock);
            w->socket = nullptr;
        }
        // Runs outside the lock, after w->socket became null: from then on WebTest cannot reach
        // the socket through w.
        ExeSocketDestroy(socket);
        {
            std::lock_guard<std::mutex> hold(w->lock);
            w->ended = true;
        }
        PlatEventSet(w->done);
    }
    return 1;
}

// Asks the address check host for a page and logs what stands between its body tags. Resolve, the
// connection and the answer each have their own wait, and a cancel cuts short whichever one is
// running.
void WebTest(Run* run) {
    const std::u16string& host = run->settings.addressCheckHost;
    const std::vector<ExeSockAddr> addresses = Resolve(run, host, run->settings.webPort);
    if (addresses.empty())
        return;
    // On the heap for the same reason as Lookup: if no closing callback comes within the late
    // wait, the record is left behind for it.
    Web* w = new Web;
    w->done = PlatEventCreate(false, false);
    // The host goes into the request: DiagHostAcceptable kept CR and LF out.
    std::u16string name = host.substr(0, host.find(u':'));
    // The request is kept in w and not in a local, so its bytes last as long as the connection may
    // need them. The Host line carries the name without a port: "name:8080" gives "name".
    w->request = "GET /index.html HTTP/1.1\r\nHost: " + Narrow(name) + "\r\n\r\n";
    u32 id = 0;
    ExeSocketConnect(&id, &addresses[0], WebProc, 0, reinterpret_cast<uintptr_t>(w), w->request.data(),
                     u32(w->request.size()), 0, 0, 4096, 4096);
    // Also reached when the server answers but keeps the connection open. The socket is then shut
    // down, and after the closing callback the text received so far is still searched below, so a
    // time-out does not by itself mean a failed test.
    if (!WaitDone(run, w->done)) {
        // Both steps are needed: the first stops a connect still under way, the second ends a
        // connection already made. The lock keeps w->socket from being destroyed between the check
        // and the shutdown.
        ExeSocketCancelConnect(WebProc, id);
        {
            std::lock_guard<std::mutex> hold(w->lock);
            if (w->socket && !w->ended)
                ExeSocketShutdown(w->socket, 1);
        }
        if (!WaitLate(w->done))
            return;
    }
    if (w->failed) {
        run->log.Printf("Connect failed\n");
    } else {
        const size_t open = w->received.find("<body>");
        const size_t close = open == std::string::npos ? open : w->received.find("</body>", open + 6);
        if (close == std::string::npos) {
            run->log.Printf("Invalid http response\n");
        } else {
            const std::string body = w->received.substr(open + 6, close - open - 6);
            run->log.Printf("%.*s\n\n", int(body.size()), body.c_str());
        }
    }
    PlatWaitableClose(w->done);
    delete w;
}

// ---------------------------------------------------------------------------
// Connect test

struct Connect {
    PlatWaitable* done;
    DiagLog* log;
    std::mutex lock;  // the result lines
    // Starting at 1 keeps the count above zero while ConnectTest is still starting attempts;
    // otherwise an early finish could set done with more to come.
    std::atomic<u32> pending{1};  // the test itself counts
};

// One per address and port, freed by AttemptEnded. The address is kept as text so that the result
// line needs nothing from ConnectTest's locals.
struct Attempt {
    Connect* test;
    std::string address;
};

// Called once for each attempt, from either the failure or the close notice. The count is lowered
// last, since any attempt but the final one must not touch c afterwards: another may set done and
// let ConnectTest delete it.
void AttemptEnded(Attempt* a, bool ok) {
    Connect* c = a->test;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        c->log->Printf("%20s - connect %s\n", a->address.c_str(), ok ? "succeeded" : "failed");
    }
    delete a;
    if (c->pending.fetch_sub(1) == 1) {
        c->log->Printf("\n");
        PlatEventSet(c->done);
    }
}

u32 ConnectProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord) {
    if (code == EXE_SOCKET_CONNECT_FAILED || code == EXE_SOCKET_CONNECTED) {
        Attempt* a = reinterpret_cast<Attempt*>(static_cast<ExeSocketConnectRecord*>(record)->user);
        if (code == EXE_SOCKET_CONNECT_FAILED) {
            AttemptEnded(a, false);
            return 0;
        }
        // Closed at once: the attempt ends with the close notice.
        *userWord = reinterpret_cast<uintptr_t>(a);
        return 0;
    }
    if (code == EXE_SOCKET_CLOSED) {
        Attempt* a = reinterpret_cast<Attempt*>(*userWord);
        ExeSocketDestroy(socket);
        // The user word holds the attempt only where the connected code stored it, and a close
        // after a connection counts as success because the test asks no more than whether the port
        // answers.
        if (a)
            AttemptEnded(a, true);
    }
    return 1;
}

// Tries each address of three hosts on both ports without waiting in between, so a host with two
// addresses adds four attempts. Result lines of one host may therefore appear below the name of
// the next.
void ConnectTest(Run* run) {
    Connect* c = new Connect;
    c->done = PlatEventCreate(false, false);
    c->log = &run->log;
    const std::u16string hosts[3] = {run->settings.diagHost, run->settings.fileHost,
                                     run->settings.loginHost};
    for (const std::u16string& host : hosts) {
        if (Cancelled(run))
            break;
        // One lookup serves both ports: the port given here is replaced by ExeAddrSetPort in the
        // loop, which works on a copy of the address.
        const std::vector<ExeSockAddr> addresses = Resolve(run, host, run->settings.connectPorts[0]);
        run->log.Printf("%s\n", Narrow(host).c_str());
        for (const u32 port : run->settings.connectPorts) {
            for (ExeSockAddr a : addresses) {
                ExeAddrSetPort(port, &a);
                // Counted before the connect starts, because its callback may come before
                // ExeSocketConnect returns.
                c->pending.fetch_add(1);
                Attempt* attempt = new Attempt{c, AddressText(a)};
                u32 id = 0;
                ExeSocketConnect(&id, &a, ConnectProc, 0, reinterpret_cast<uintptr_t>(attempt), nullptr,
                                 0, 0, 0, 4096, 4096);
            }
        }
    }
    // Gives back the test's own count. If all attempts have ended already, or none was started, no
    // callback is left to set done, so it is set here.
    if (c->pending.fetch_sub(1) == 1) {
        c->log->Printf("\n");
        PlatEventSet(c->done);
    }
    if (!WaitDone(run, c->done)) {
        ExeSocketCancelConnect(ConnectProc, 0);
        if (!WaitLate(c->done))
            return;
    }
    PlatWaitableClose(c->done);
    delete c;
}

// ---------------------------------------------------------------------------
// Command tests

void CommandTest(Run* run, u32 command) {
    std::vector<std::string> argv;
    if (!DiagCommandArgs(command, nullptr, nullptr, &argv)) {
        run->log.Printf("No command set\n");
        return;
    }
    std::string line;
    for (const std::string& a : argv)
        line += a + " ";
    run->log.Printf("*--> %s <--*\n", line.c_str());
    DiagExecRun(argv, &run->log, run->cancel);
}

// Starts one trace per address, then joins them in address order. How many really run at once is
// decided by the slots DiagExecRun takes, not here.
void TraceTest(Run* run) {
    const std::vector<ExeSockAddr> addresses = Resolve(run, run->settings.traceHost, 80);
    struct Trace {
        // Each trace writes to a log of its own, so that routes found side by side do not mix line
        // by line in the run's log.
        DiagLog log;
        PlatThread* thread = nullptr;
    };
    // Sized once and not grown: the threads hold pointers to the logs inside. The joins below must
    // all be done before the vector goes out of scope.
    std::vector<Trace> traces(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) {
        std::vector<std::string> argv;
        const std::string address = AddressText(addresses[i]);
        if (!DiagCommandArgs(DIAG_COMMAND_TRACE, address.c_str(), nullptr, &argv)) {
            traces[i].log.Printf("%s - no trace command for this address\n", address.c_str());
            continue;
        }
        traces[i].thread = DiagExecStart(argv, &traces[i].log, run->cancel);
    }
    for (Trace& t : traces) {
        // Null where no command could be built or the thread could not be started; the reason is
        // then in the trace's log, which is appended either way.
        if (t.thread) {
            PlatThreadJoin(t.thread, kPlatInfinite);
            PlatThreadClose(t.thread);
        }
        run->log.Append(t.log.text.data(), t.log.text.size());
    }
}

// Has two ways to get the summary: without "%f" the command's output goes to the log like any
// other, and with it the command writes a report file that is read back, copied into the log and
// removed.
void SummaryTest(Run* run) {
    const std::string& words = run->settings.commands[DIAG_COMMAND_SUMMARY];
    if (words.find("%f") == std::string::npos) {
        CommandTest(run, DIAG_COMMAND_SUMMARY);
        return;
    }
    // The report file goes in a fresh folder only this user may reach, made
    // here so nothing another user placed first is trusted; removed after.
    char16_t temp[OS_MAX_PATH];
    PathGetTempDir(temp, OS_MAX_PATH);
    std::string folder;
    // Zero means success; only then does folder hold the path that the rest of the function uses
    // and removes.
    if (const int e = PlatPrivateDirCreateUnique(Narrow(temp).c_str(), "tolvanir-diag-", &folder)) {
        run->log.Printf("Error %u: unable to read file %s\n", u32(e), Narrow(temp).c_str());
        return;
    }
    u32 tag = 0;
    EntropyGet4(&tag);
    char name[32];
    // Eight hex digits with leading zeros, so a tag of 42 gives "/KVT0000002A.txt"; that is 16
    // characters and fits the 32 of name.
    std::snprintf(name, sizeof name, "/KVT%08X.txt", tag);
    const std::string file = folder + name;
    std::vector<std::string> argv;
    if (!DiagCommandArgs(DIAG_COMMAND_SUMMARY, nullptr, file.c_str(), &argv)) {
        PlatDirRemove(folder.c_str());
        return;
    }
    DiagExecRun(argv, &run->log, run->cancel);
    u32 error = 0;
    HFile f = FileOpen(OsUtf8ToWide(file).c_str(), FILE_READ, &error);
    if (f) {
        u32 size = 0;
        const void* p = FileLock(f, &size);
        // The report is held to the same cap as a command's direct output; a longer file is cut at
        // outputCap bytes.
        const u32 keep = size < run->settings.outputCap ? size : run->settings.outputCap;
        if (p)
            run->log.Append(static_cast<const char*>(p), keep);
        FileUnlock(f, p);
        HandleClose(f);
    } else {
        run->log.Printf("Error %u: unable to read file %s\n", error, file.c_str());
    }
    // The file goes first so that the folder is empty when it is removed. Both lines run whether
    // or not the report could be read.
    PlatFileRemove(file.c_str());
    PlatDirRemove(folder.c_str());
}

// ---------------------------------------------------------------------------
// The test thread

void Header(Run* run, const char* label) {
    const std::string rule(78, '=');
    run->log.Printf("\n%s\n= %s\n%s\n", rule.c_str(), label, rule.c_str());
}

// Runs the tests one after another, writes the log file and reports to the window through the
// atomics in Run alone; it makes no window calls itself.
u32 TestThread(ExeThreadRecord* record) {
    Run* run = reinterpret_cast<Run*>(record->data);
    u32 major = 0, minor = 0;
    PlatSystemVersion(&major, &minor);
    run->log.Printf("Tolvanir diagnostic utility [%u]\n\n", AppGetBuildId());
    run->log.Printf("System version: %u.%u\n\n", major, minor);
    // Cancel is looked at before each test, and the tests also watch it while they wait. Tests not
    // reached keep STATUS_NONE, which the window shows as blank.
    for (u32 i = 0; i < kTestCount && !Cancelled(run); ++i) {
        run->status[i].store(STATUS_TESTING);
        Header(run, kLabels[i]);
        const u32 start = PlatMonotonicMs();
        switch (i) {
        case 0: CommandTest(run, DIAG_COMMAND_ADDRESSES); break;
        case 1: CommandTest(run, DIAG_COMMAND_SOCKETS); break;
        case 2: WebTest(run); break;
        case 3: ConnectTest(run); break;
        case 4: TraceTest(run); break;
        default: SummaryTest(run); break;
        }
        // The unsigned difference stays right if the millisecond counter wraps during a test. 2500
        // ms prints as 2.50.
        run->log.Printf("Completed in %3.2f seconds\n\n", double(PlatMonotonicMs() - start) * 0.001);
        run->status[i].store(STATUS_COMPLETE);
    }
    Header(run, "Result");
    run->log.Printf("Test %s\n<EOF>\n", Cancelled(run) ? "canceled" : "complete");
    std::string text;
    {
        std::lock_guard<std::mutex> hold(run->log.lock);
        text = DiagLogFileText(run->log.text);
    }
    if (HFile f = FileOpen(run->logPath.c_str(), FILE_WRITE, nullptr)) {
        FileWrite(f, text.data(), u32(text.size()));
        HandleClose(f);
    }
    // Stored last, after the file is closed, so that the window offers the results only once the
    // log is written. A cancelled run stores 2, which makes the window close by itself.
    run->finish.store(Cancelled(run) ? 2 : 1);
    return 0;
}

// ---------------------------------------------------------------------------
// The window

// Dialog units of the tool's layout, in pixels.
constexpr i32 X(i32 units) {
    return units * 3 / 2;
}
constexpr i32 Y(i32 units) {
    return units * 13 / 8;
}
constexpr OsRect kButton = {X(70), Y(80), X(120), Y(92)};

// Runs on the thread that called DiagRun. It learns of progress by polling Run on a timer, and
// acts on the test thread only by cancelling, so the two share no window state.
class DiagWindow : public OsWindow {
public:
    explicit DiagWindow(Run* run) : m_run(run) {}

    void Open() {
        OsWindowCreate(this, Narrow(AppGetName()).c_str(), u32(X(190)), u32(Y(100)), 1);
        m_font = OsWindowAddFont(this, 13, 0, 0);
        OsWindowSetTimer(this, 50);
        s_window.store(OsWindowHandle(this));
        SetButton(BUTTON_RUNNING);
    }

    // 0 closed by the thread (cancelled) or the user, 1 to view the results.
    u32 Result() const { return m_result; }
    // m_closed covers a close made through Close(); asking for the handle covers a window that
    // went away by other means, which would otherwise leave DiagRun pumping for ever.
    bool Closed() const { return m_closed || !PlatWindowExists(OsWindowHandle(const_cast<DiagWindow*>(this))); }

    void OnInput(const OsInputRecord& r) override {
        if (r.kind == OS_INPUT_TIMER) {
            Poll();
        } else if (r.kind == OS_INPUT_BUTTON_UP && r.value == 0) {
            const i32 x = i32(r.x), y = i32(r.y);
            // Right and bottom edges are outside, so the button takes x from 105 to 179 and y from
            // 130 to 148.
            if (x >= kButton.left && x < kButton.right && y >= kButton.top && y < kButton.bottom)
                Press();
        } else if (r.kind == OS_INPUT_KEY_DOWN && r.value == OS_KEY_ENTER) {
            Press();
        }
    }

    void OnPaint(u8*, u32) override {
        for (u32 i = 0; i < kTestCount; ++i) {
            const std::u16string label = OsUtf8ToWide(kLabels[i]);
            // Row i starts 10 units below the one before and is 8 high: row 2 runs from Y(30) = 48
            // to Y(38) = 61 pixels.
            Draw(label.c_str(), {X(10), Y(10 + 10 * i32(i)), X(140), Y(18 + 10 * i32(i))}, 0);
            const u32 s = m_status[i];
            Draw(s == STATUS_TESTING ? u"Testing..." : s == STATUS_COMPLETE ? u"Complete" : u"",
                 {X(140), Y(10 + 10 * i32(i)), X(190), Y(18 + 10 * i32(i))}, 0);
        }
        const char16_t* text = m_button == BUTTON_RUNNING ? u"Cancel"
                               : m_button == BUTTON_CANCELLING ? u"Canceling"
                                                               : u"View results";
        Draw(text, kButton, OS_TEXT_CENTER | OS_TEXT_VCENTER,
             m_button == BUTTON_CANCELLING ? 0x808080 : 0);
    }

private:
    void Draw(const char16_t* text, OsRect rect, u32 flags, u32 colour = 0) {
        OsWindowText t{m_font, colour, rect, flags, text, nullptr};
        OsWindowDrawText(this, t);
    }

    // The one place that changes m_button after construction, so the copy read by
    // DiagTestButtonState and the picture stay in step with it.
    void SetButton(u32 state) {
        m_button = state;
        s_buttonState.store(state);
        OsWindowRedraw(this);
    }

    // The button means cancel or view results by state; while cancelling a press does nothing, and
    // the window stays until the thread reports its end.
    void Press() {
        if (m_button == BUTTON_RUNNING) {
            m_run->cancelled.store(true);
            PlatEventSet(m_run->cancel);
            SetButton(BUTTON_CANCELLING);
        } else if (m_button == BUTTON_DONE) {
            Close(1);
        }
    }

    void Close(u32 result) {
        m_result = result;
        m_closed = true;
        OsWindowClose(this);
    }

    // Copies the thread's progress into the window's own fields, then acts on the finish word. The
    // button state serves as memory: the change to BUTTON_DONE happens once per run, and so does
    // the call to AskTerminal.
    void Poll() {
        bool changed = false;
        for (u32 i = 0; i < kTestCount; ++i) {
            const u32 s = m_run->status[i].load();
            changed = changed || s != m_status[i];
            m_status[i] = s;
        }
        const u32 finish = m_run->finish.load();
        if (finish == 2 && !m_closed)
            return Close(0);
        if (finish == 1 && m_button != BUTTON_DONE) {
            if (s_terminal.load())
                AskTerminal(m_run->logPath);
            // Needs no look at changed, because SetButton redraws the whole window with the new
            // status texts.
            return SetButton(BUTTON_DONE);
        }
        // Closes with result 0, so an answer from the terminal does not open the log.
        if (m_button == BUTTON_DONE && s_terminal.load() && s_terminalAnswered.load())
            return Close(0);
        if (changed)
            OsWindowRedraw(this);
    }

    Run* m_run;
    u32 m_font = 0;
    u32 m_button = BUTTON_RUNNING;
    u32 m_status[kTestCount] = {};
    u32 m_result = 0;
    bool m_closed = false;
};

// The opener gets the log as an absolute path, never taken for an option.
void OpenLog(const std::u16string& path) {
    char16_t full[OS_MAX_PATH];
    if (!PathGetFull(full, path.c_str(), OS_MAX_PATH))
        return;
    const std::vector<std::string> argv = {PlatOpenerProgram(), Narrow(full)};
    // Read at the moment of use; null means the platform's own launcher. Either gets the program
    // and the path as separate arguments, so blanks in the path need no quoting.
    auto launch = s_launch.load();
    if (!(launch ? launch(argv) : PlatLaunchDetached(argv)))
        LogPrintfA(1, "Could not start %s", PlatOpenerProgram());
}

}  // namespace

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

// Opens the window, starts the thread and pumps until the window is closed. The thread must be
// joined before the event, the run or its log may go, since it uses all three to its end.
void DiagRun(const char16_t* logPath) {
    Run* run = new Run;
    run->cancel = PlatEventCreate(true, false);
    run->logPath = logPath ? logPath : DiagGetLogName();
    run->settings = DiagGetSettings();
    run->log.text.reserve(64 * 1024);
    DiagWindow window(run);
    window.Open();
    PlatThread* thread = ThreadCreate(TestThread, reinterpret_cast<uintptr_t>(run), "Diag");
    while (!window.Closed())
        OsWindowPump(1);
    // However the window went, the thread is stopped and awaited.
    run->cancelled.store(true);
    PlatEventSet(run->cancel);
    PlatThreadJoin(thread, kPlatInfinite);
    PlatThreadClose(thread);
    // Taken before the window is destroyed. The value is 1 only if the user pressed the button
    // after the tests were done.
    const u32 result = window.Result();
    OsWindowDestroy(&window);
    s_window.store(0);
    s_buttonState.store(0);
    PlatWaitableClose(run->cancel);
    // Copied because run is deleted before the log is opened.
    const std::u16string path = run->logPath;
    delete run;
    if (result == 1)
        OpenLog(path);
}

void DiagSetTerminalAnswers(bool on) {
    s_terminal.store(on);
}

void DiagSetLauncher(bool (*launch)(const std::vector<std::string>& argv)) {
    s_launch.store(launch);
}

u32 DiagTestWindow() {
    return s_window.load();
}

u32 DiagTestButtonState() {
    return s_buttonState.load();
}
