/*
 * Turns fatal signals into a call to one installed handler, and supplies what such a handler
 * needs: registers, checked memory reads, a stack walk and raw file output. PlatCrashInstall sets
 * the signal actions; on a fault OnSignal copies the kernel's saved context into PlatCrashRegs,
 * calls the handler and then lets the default action end the process. Another thread is suspended
 * by a handshake over one shared state word, between the requester and a signal handler running in
 * the target. The system facts and the dialog's stored answer stand apart from that path.
 */
#include "Platform/PlatCrash.h"

#include <cpuid.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kAltStackBytes = 256 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

PlatCrashHandler s_handler;
// Opened by the first PlatCrashReadMemory call that needs the fallback, then kept for later calls.
int s_readPipe[2] = {-1, -1};

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    }
    return "signal";
}

uint16_t ReadSegment(int which) {
    uint16_t v = 0;
    switch (which) {
    case 0: __asm__ volatile("mov %%ss, %0" : "=r"(v)); break;
    case 1: __asm__ volatile("mov %%ds, %0" : "=r"(v)); break;
    case 2: __asm__ volatile("mov %%es, %0" : "=r"(v)); break;
    }
    return v;
}

void FromContext(const ucontext_t* uc, PlatCrashRegs* r) {
    const greg_t* g = uc->uc_mcontext.gregs;
    r->rax = uint64_t(g[REG_RAX]);
    r->rbx = uint64_t(g[REG_RBX]);
    r->rcx = uint64_t(g[REG_RCX]);
    r->rdx = uint64_t(g[REG_RDX]);
    r->rsi = uint64_t(g[REG_RSI]);
    r->rdi = uint64_t(g[REG_RDI]);
    r->rbp = uint64_t(g[REG_RBP]);
    r->rsp = uint64_t(g[REG_RSP]);
    r->r8 = uint64_t(g[REG_R8]);
    r->r9 = uint64_t(g[REG_R9]);
    r->r10 = uint64_t(g[REG_R10]);
    r->r11 = uint64_t(g[REG_R11]);
    r->r12 = uint64_t(g[REG_R12]);
    r->r13 = uint64_t(g[REG_R13]);
    r->r14 = uint64_t(g[REG_R14]);
    r->r15 = uint64_t(g[REG_R15]);
    r->rip = uint64_t(g[REG_RIP]);
    r->eflags = uint64_t(g[REG_EFL]);
    // The selectors are packed 16 bits each, cs lowest, then gs, then fs. PlatCrashCaptureRegs
    // packs its own values the same way, so the two must change together.
    uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
    r->cs = uint16_t(csgsfs);
    r->gs = uint16_t(csgsfs >> 16);
    r->fs = uint16_t(csgsfs >> 32);
    // These three are read from the live registers at the time of the call, not from the saved
    // context.
    r->ss = ReadSegment(0);
    r->ds = ReadSegment(1);
    r->es = ReadSegment(2);
}

void OnSignal(int sig, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    PlatCrashRegs regs;
    FromContext(uc, &regs);
    PlatCrashSignal s{};
    s.number = sig;
    s.name = SignalName(sig);
    s.code = info->si_code;
    s.address = uint64_t(info->si_addr);
    if (sig == SIGSEGV) {
        // Bit 1 of the x86 page-fault error code is set when the access was a write.
        s.write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        // A fault within reach of the stack pointer is the guard zone.
        uint64_t window = 64 * 1024;
        // Both sides add the window instead of subtracting it, so a small address cannot wrap.
        // With rsp at 0x7F0000010000, a fault at 0x7F000000FFF8 counts as an overflow, while one
        // at 0x10 gives 0x10010, far below rsp, and does not.
        s.stackOverflow = s.address + window >= regs.rsp && s.address <= regs.rsp + window;
    }
    if (s_handler)
        s_handler(s, regs);
    // The default action must be back before raise, or the signal would enter OnSignal again.
    // SA_NODEFER left the signal unblocked, so raise delivers it at once.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// A breakpoint without a debugger is no crash: execution goes on after it.
void OnBreakpoint(int) {}

// Thread suspension for dumps: the target parks in this handler until the
// dump is done with it.
enum : int { kIdle, kRequested, kStopped, kResume };
// The requester moves kIdle to kRequested, the target answers kStopped, the resumer sets kResume
// and the target returns the word to kIdle. There is one such word, hence one suspended thread at
// a time.
std::atomic<int> s_suspendState{kIdle};
std::atomic<uint64_t> s_suspendTarget{0};
// Written by the target before it stores kStopped and read by the requester after it has seen
// kStopped; that order is what makes a plain struct usable between the two threads.
PlatCrashRegs s_suspendRegs;

// SIGRTMIN is a run-time value in glibc, so this cannot be a compile-time constant.
int SuspendSignal() {
    return SIGRTMIN + 3;
}

void Nap() {
    timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
}

// The thread and state checks let a signal that arrives after its request was withdrawn fall
// through. errno is put back because the interrupted code may be about to read it, and the calls
// made here can change it.
void OnSuspend(int, siginfo_t*, void* context) {
    int saved = errno;
    if (uint64_t(syscall(SYS_gettid)) == s_suspendTarget.load() && s_suspendState.load() == kRequested) {
        FromContext(static_cast<ucontext_t*>(context), &s_suspendRegs);
        s_suspendState.store(kStopped);
        while (s_suspendState.load() == kStopped)
            Nap();
        s_suspendState.store(kIdle);
    }
    errno = saved;
}

}  // namespace

bool PlatCrashThreadInit() {
    void* mem = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return false;
    stack_t st{};
    st.ss_sp = mem;
    st.ss_size = kAltStackBytes;
    if (sigaltstack(&st, nullptr) != 0) {
        munmap(mem, kAltStackBytes);
        return false;
    }
    return true;
}

void PlatCrashThreadDone() {
    stack_t old{};
    // The exact size is the mark of a stack made by PlatCrashThreadInit. An alternate stack of
    // another size, or none at all, is left alone.
    if (sigaltstack(nullptr, &old) != 0 || (old.ss_flags & SS_DISABLE) || old.ss_size != kAltStackBytes)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // The stack is switched off before it is unmapped, and stays mapped when the kernel refuses,
    // as it does while the thread is running on it.
    if (sigaltstack(&off, nullptr) == 0)
        munmap(old.ss_sp, kAltStackBytes);
}

bool PlatCrashInstall(PlatCrashHandler handler) {
    // Stored before the signal actions are set, so the first signal caught already finds it.
    s_handler = handler;
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder now rather than inside a crash
    bool ok = PlatCrashThreadInit();
    struct sigaction sa {};
    sa.sa_sigaction = OnSignal;
    // SA_ONSTACK moves the handler to the alternate stack, since an overflowed stack has no room
    // for it. SA_NODEFER lets a second fault inside the handler reach OnSignal again.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ok &= sigaction(sig, &sa, nullptr) == 0;
    struct sigaction trap {};
    trap.sa_handler = OnBreakpoint;
    sigemptyset(&trap.sa_mask);
    ok &= sigaction(SIGTRAP, &trap, nullptr) == 0;
    struct sigaction stop {};
    stop.sa_sigaction = OnSuspend;
    // SA_RESTART lets many system calls of the suspended thread carry on afterwards instead of
    // failing with EINTR.
    stop.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&stop.sa_mask);
    ok &= sigaction(SuspendSignal(), &stop, nullptr) == 0;
    return ok;
}

bool PlatCrashSuspendThread(uint64_t threadId, PlatCrashRegs* out, uint32_t timeoutMs) {
    int expected = kIdle;
    // A thread cannot wait for itself to park, and a state other than kIdle means that another
    // suspension is still under way.
    if (threadId == uint64_t(syscall(SYS_gettid)) || !s_suspendState.compare_exchange_strong(expected, kRequested))
        return false;
    s_suspendTarget.store(threadId);
    if (syscall(SYS_tgkill, getpid(), pid_t(threadId), SuspendSignal()) != 0) {
        s_suspendState.store(kIdle);
        return false;
    }
    // Each turn naps for about a millisecond, so the limit counts turns; the real wait can be
    // somewhat longer.
    for (uint32_t waited = 0; s_suspendState.load() != kStopped; ++waited) {
        if (waited >= timeoutMs) {
            // Withdrawn; a late signal finds no request and returns at once.
            expected = kRequested;
            // When this exchange fails, the target has parked in the meantime. The loop then goes
            // on and ends with success, so the target is not left stopped without anyone to resume
            // it.
            if (s_suspendState.compare_exchange_strong(expected, kIdle))
                return false;
        }
        Nap();
    }
    *out = s_suspendRegs;
    return true;
}

void PlatCrashResumeThread() {
    int expected = kStopped;
    if (!s_suspendState.compare_exchange_strong(expected, kResume))
        return;
    // Waits until the target has left the handler's loop, so that the next suspension finds the
    // state idle.
    while (s_suspendState.load() == kResume)
        Nap();
}

// Must stay out of line: the frame and return address read below have to be those of this
// function's own call.
__attribute__((noinline)) void PlatCrashCaptureRegs(PlatCrashRegs* out) {
    ucontext_t uc;
    memset(&uc, 0, sizeof uc);
    getcontext(&uc);  // saves neither flags nor the selectors: read them here
    uint64_t flags = 0;
    uint16_t cs = 0, fs = 0, gs = 0;
    __asm__ volatile("pushfq\n\tpopq %0" : "=r"(flags));
    __asm__ volatile("mov %%cs, %0" : "=r"(cs));
    __asm__ volatile("mov %%fs, %0" : "=r"(fs));
    __asm__ volatile("mov %%gs, %0" : "=r"(gs));
    uc.uc_mcontext.gregs[REG_EFL] = greg_t(flags);
    uc.uc_mcontext.gregs[REG_CSGSFS] = greg_t(uint64_t(cs) | (uint64_t(gs) << 16) | (uint64_t(fs) << 32));
    FromContext(&uc, out);
    auto* frame = static_cast<uint64_t*>(__builtin_frame_address(0));
    out->rip = uint64_t(__builtin_return_address(0));
    // The frame holds the caller's rbp at offset 0 and the return address at offset 8, so the
    // caller's stack pointer after the return is frame + 16.
    out->rsp = uint64_t(frame) + 16;
    out->rbp = frame[0];
}

bool PlatCrashReadMemory(void* dst, const void* src, size_t n) {
    if (n == 0)
        return true;
    iovec local{dst, n};
    iovec remote{const_cast<void*>(src), n};
    // The kernel does the copy within this same process, so an unmapped source gives an error or a
    // short count instead of a fault.
    ssize_t got = syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0);
    if (got == ssize_t(n))
        return true;
    // A short count or any other error means unreadable memory. The pipe is tried only where the
    // call itself is missing or forbidden.
    if (got >= 0 || (errno != ENOSYS && errno != EPERM))
        return false;
    // Where that call is refused, the kernel still checks a write's source.
    if (s_readPipe[0] < 0 && pipe2(s_readPipe, O_NONBLOCK) != 0)
        return false;
    auto* d = static_cast<char*>(dst);
    auto* s = static_cast<const char*>(src);
    while (n) {
        // Each chunk is read back before the next is written, so the pipe never holds more than
        // 4096 bytes.
        size_t chunk = n < 4096 ? n : 4096;
        ssize_t w = write(s_readPipe[1], s, chunk);
        if (w <= 0)
            return false;
        if (read(s_readPipe[0], d, size_t(w)) != w)
            return false;
        d += w;
        s += w;
        n -= size_t(w);
    }
    return true;
}

int PlatCrashBacktrace(void** frames, int max) {
    return backtrace(frames, max);
}

bool PlatCrashDescribeAddress(const void* address, char* module, size_t cap, uint64_t* offset) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || cap == 0)
        return false;
    const char* base = strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    size_t n = strlen(base);
    // A long name is cut to fit with its terminator: with cap 4, "libc.so" becomes "lib".
    if (n >= cap)
        n = cap - 1;
    memcpy(module, base, n);
    module[n] = 0;
    *offset = uint64_t(address) - uint64_t(info.dli_fbase);
    return true;
}

void* PlatCrashPageAlloc(size_t bytes) {
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mem == MAP_FAILED ? nullptr : mem;
}

void PlatCrashPageFree(void* block, size_t bytes) {
    if (block)
        munmap(block, bytes);
}

bool PlatCrashAppendFile(const char* path, const void* data, size_t n) {
    // O_APPEND puts each write at the file's present end, and mode 0600 gives a new file to its
    // owner alone.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    auto* p = static_cast<const char*>(data);
    bool ok = true;
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure too, or the loop could spin for ever.
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        n -= size_t(w);
    }
    close(fd);
    return ok;
}

void PlatCrashWriteStderr(const void* data, size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n) {
        ssize_t w = write(STDERR_FILENO, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

void PlatCrashExit(int code) {
    _exit(code);
}

uint64_t PlatCrashThreadId() {
    return uint64_t(syscall(SYS_gettid));
}

int64_t PlatCrashUnixTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

void PlatCrashGatherSystem(PlatSystemFacts* out) {
    // Facts that cannot be found stay zero or empty. The zeros also end the vendor text, the
    // program name and a host name that fills its buffer.
    memset(out, 0, sizeof *out);
    if (gethostname(out->name, sizeof out->name - 1) != 0 || !out->name[0])
        snprintf(out->name, sizeof out->name, "*unknown*");
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        size_t used = 0;
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
                continue;
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            // Loopback addresses, whose top byte is 127, are skipped.
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN];
            if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                continue;
            int n = snprintf(out->ipAddrs + used, sizeof out->ipAddrs - used, "%s%s", used ? " " : "", text);
            // snprintf returns the length it wanted, so this detects a full buffer and stops the
            // list there.
            if (n < 0 || used + size_t(n) >= sizeof out->ipAddrs)
                break;
            used += size_t(n);
        }
        freeifaddrs(list);
    }
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    out->processors = cpus > 0 ? uint32_t(cpus) : 1;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // The vendor text comes in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
        memcpy(out->vendor, &b, 4);
        memcpy(out->vendor + 4, &d, 4);
        memcpy(out->vendor + 8, &c, 4);
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        int family = int((a >> 8) & 0xF), model = int((a >> 4) & 0xF);
        // The extended fields count only for certain base families. For 0x000906EA the family is
        // 6, the model 0xE + (9 << 4) = 158 and the stepping 10.
        if (family == 0xF)
            family += int((a >> 20) & 0xFF);
        if (family == 0x6 || family >= 0xF)
            model += int((a >> 16) & 0xF) << 4;
        out->family = family;
        out->model = model;
        out->stepping = int(a & 0xF);
    }
    utsname u{};
    if (uname(&u) == 0)
        sscanf(u.release, "%d.%d", &out->osMajor, &out->osMinor);
    out->is64 = sizeof(void*) == 8;
    char exe[512];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminator; the byte held back in the size leaves room for it.
    if (n > 0) {
        exe[n] = 0;
        const char* base = strrchr(exe, '/');
        base = base ? base + 1 : exe;
        size_t len = strlen(base) < sizeof out->exeName ? strlen(base) : sizeof out->exeName - 1;
        memcpy(out->exeName, base, len);
    }
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        out->utcOffsetSeconds = local.tm_gmtoff;
}

namespace {
PlatCrashDialogResult s_testAnswer;
bool s_hasTestAnswer;
}  // namespace

void PlatCrashDialogSetTestAnswer(PlatCrashAnswer answer, bool includeReply, const char* notes) {
    s_testAnswer.answer = answer;
    s_testAnswer.includeReply = includeReply;
    // Null notes become an empty text, and long ones are cut to the buffer.
    snprintf(s_testAnswer.notes, sizeof s_testAnswer.notes, "%s", notes ? notes : "");
    s_hasTestAnswer = true;
}

void PlatCrashDialogClearTestAnswer() {
    s_hasTestAnswer = false;
}

void PlatCrashDialogRun(const char* caption, const char* reportText, PlatCrashDialogResult* out) {
    (void)caption;
    (void)reportText;
    if (s_hasTestAnswer) {
        *out = s_testAnswer;
        return;
    }
    out->answer = PLAT_CRASH_DONT_SEND;
    out->includeReply = true;
    out->notes[0] = 0;
}
