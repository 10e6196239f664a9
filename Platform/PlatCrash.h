#pragma once
// Crash-time services: fatal signals, register capture, safe memory reads,
// stack walk, system facts and raw file output. Everything reachable from a
// signal handler here is async-signal-safe unless noted.
#include <cstddef>
#include <cstdint>

struct PlatCrashRegs {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

struct PlatCrashSignal {
    int number;           // SIGSEGV, SIGBUS, SIGILL, SIGFPE
    const char* name;     // "SIGSEGV" ...
    int code;             // si_code
    uint64_t address;     // fault address
    bool write;           // the faulting access was a write
    bool stackOverflow;   // the fault lies in the guard zone below the stack
};

// Called on the alternate stack with the faulting thread's registers. When it
// returns, the signal's default action ends the process.
using PlatCrashHandler = void (*)(const PlatCrashSignal& sig, const PlatCrashRegs& regs);

// Installs the handler for the fatal signals and an alternate stack for the
// calling thread. Repeated faults inside the handler re-enter it. A
// breakpoint trap is ignored: execution continues after it.
bool PlatCrashInstall(PlatCrashHandler handler);
// Gives the calling thread its own alternate stack (each thread needs one for
// a stack overflow to be reported).
bool PlatCrashThreadInit();
// Releases the calling thread's alternate stack before the thread ends.
void PlatCrashThreadDone();

// The calling thread's registers; rip, rsp and rbp are those of the caller
// of this function.
void PlatCrashCaptureRegs(PlatCrashRegs* out);

// Stops another thread of this process inside a signal handler and reads
// its registers; false when it did not stop within the time limit. One thread
// at a time: resume it before suspending the next.
bool PlatCrashSuspendThread(uint64_t threadId, PlatCrashRegs* out, uint32_t timeoutMs);
void PlatCrashResumeThread();

// Copies memory that may be unmapped; false when any byte is unreadable.
bool PlatCrashReadMemory(void* dst, const void* src, size_t n);

// Return addresses of the calling thread, innermost first.
int PlatCrashBacktrace(void** frames, int max);
// Module file name (base name) and offset of a code address; false when none.
// Not strictly signal-safe (the loader's lock), but takes no heap.
bool PlatCrashDescribeAddress(const void* address, char* module, size_t cap, uint64_t* offset);

// Whole pages from the system, not from the heap.
void* PlatCrashPageAlloc(size_t bytes);
void PlatCrashPageFree(void* block, size_t bytes);

// Appends to a file, creating it when missing.
bool PlatCrashAppendFile(const char* path, const void* data, size_t n);

// Writes to the standard error stream without the C library's buffers.
void PlatCrashWriteStderr(const void* data, size_t n);

// Ends the process at once with `code`, running no exit handlers.
[[noreturn]] void PlatCrashExit(int code);

uint64_t PlatCrashThreadId();
int64_t PlatCrashUnixTime();

// Facts gathered once at start-up (gathering them is not signal-safe).
struct PlatSystemFacts {
    char name[128];        // host name, or "*unknown*"
    char ipAddrs[256];     // IPv4 addresses separated by single spaces
    uint32_t processors;
    char vendor[13];
    int family, model, stepping;
    int osMajor, osMinor;
    bool is64;
    char exeName[128];     // program file name without folders
    long utcOffsetSeconds; // local time minus UTC at start-up
};
void PlatCrashGatherSystem(PlatSystemFacts* out);

// The crash dialog. There is no display to show it on yet: it answers with
// the test answer when one is set, else "don't send".
enum PlatCrashAnswer { PLAT_CRASH_DONT_SEND = 0, PLAT_CRASH_SEND = 1 };
struct PlatCrashDialogResult {
    PlatCrashAnswer answer;
    bool includeReply;      // the "include reply address" check box
    char notes[1536];       // UTF-8
};
void PlatCrashDialogRun(const char* caption, const char* reportText, PlatCrashDialogResult* out);
void PlatCrashDialogSetTestAnswer(PlatCrashAnswer answer, bool includeReply, const char* notes);
// Forgets the test answer: the dialog runs again.
void PlatCrashDialogClearTestAnswer();
