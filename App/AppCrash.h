#pragma once
// Crash reports: a failed assertion or a fatal signal appends a plain-text
// report to "Tolvanir.log" in the data folder, offers to mail it and ends the
// process.
#include "Base/rtl/Types.h"

// Start-up: gathers the system facts and installs the assertion handler and
// the fatal-signal handlers.
void CrashInstall();

// The folder that receives "Tolvanir.log" (until the data folder is known the
// report is not written).
void CrashSetDataDir(const char* dir);

// Appends a named section to the text every report carries.
void CrashReportAddText(const char* section, const char* text);
// The account that is logged in, for the reports' "Account" section (128
// characters kept; a later name replaces it, an empty one removes it).
void CrashSetAccountName(const char16_t* name);

// The "Check Deadlock" report: every listed thread is stopped in turn and its
// registers and memory written; then the process goes on. The thread
// registry passes its threads here.
struct CrashDumpThread {
    u64 threadId;          // the system's id of the thread
    const char16_t* name;  // may be empty
};
void CrashWriteThreadDump(const CrashDumpThread* threads, u32 count);

// The ten crash-dialog texts (slot 0..9; others are ignored).
constexpr u32 CRASH_TEXT_COUNT = 10;
void CrashSetText(u32 slot, const char* text);
// Texts not set come from this table of rows, slot 0 at row `first` (the
// program's embedded texts); without one they are empty.
void CrashSetTextSource(const char* (*row)(u32 row), u32 first);
const char* CrashGetText(u32 slot);

// The report handler AssertSetHandler receives; exposed for the entry point's
// own use only.
[[noreturn]] void CrashAssertHandler(const char* expr, const char* file, int line);

// Test hook: makes the next report fail halfway (1 a failed assertion, 2 a
// fault), to prove a failure inside the report still ends the process.
void CrashTestFailInsideReport(int kind);
