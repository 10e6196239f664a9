#pragma once
// The network diagnostic tool: a small window lists six tests while a thread
// runs them and collects what they find into "NetworkDiag.log".
#include <mutex>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

struct PlatThread;
struct PlatWaitable;

// The system commands the tests run, by what they report.
enum : u32 {
    DIAG_COMMAND_ADDRESSES = 0,  // adapter settings
    DIAG_COMMAND_SOCKETS = 1,    // network connections
    DIAG_COMMAND_TRACE = 2,      // route to an address
    DIAG_COMMAND_SUMMARY = 3,    // system summary
    DIAG_COMMAND_COUNT = 4,
};

// Settings of the tool. A command is a program and its arguments separated
// by blanks; the argument "%a" stands for an address, "%f" for the report
// file (the summary; without it the summary goes into the log directly).
// Hosts may carry ":port"; empty hosts are the service hosts of the domain.
struct DiagSettings {
    std::u16string addressCheckHost;
    std::u16string diagHost;
    std::u16string fileHost;
    std::u16string loginHost;
    std::u16string traceHost;
    u32 webPort = 80;
    u32 connectPorts[2] = {6112, 80};
    std::string commands[DIAG_COMMAND_COUNT];
    u32 lookupMs = 10000;
    u32 commandMs = 300000;       // a command still running then is ended
    u32 outputCap = 1u << 20;     // bytes kept of one command's output
    u32 commandsAtOnce = 3;
};
DiagSettings DiagDefaultSettings();
void DiagSetSettings(const DiagSettings& settings);
DiagSettings DiagGetSettings();

// The log all tests write into; lines end in "\n".
struct DiagLog {
    std::mutex lock;
    std::string text;
    void Append(const char* data, size_t size);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

const char16_t* DiagGetLogName();
// Runs the tool modally; returns when its window closes.
void DiagRun(const char16_t* logPath);

// The argument vector of a command setting, with the address and the report
// file put in as single arguments. False when the address is not dotted
// decimal or the setting is empty.
bool DiagCommandArgs(u32 command, const char* address, const char* file,
                     std::vector<std::string>* out);
// Host names are looked up and sent in requests: CR or LF, or more than 128
// characters, refuse them.
bool DiagHostAcceptable(const char16_t* host);

// Runs a command into the log; returns at its end or on cancel.
void DiagExecRun(const std::vector<std::string>& argv, DiagLog* log, PlatWaitable* cancel);
// The same on an "Exec" thread; null after logging a failure.
PlatThread* DiagExecStart(const std::vector<std::string>& argv, DiagLog* log, PlatWaitable* cancel);

// The text the log file gets: NUL and CR dropped, LF as CR LF.
std::string DiagLogFileText(const std::string& log);

// A run with no one at the window (the program's default on this platform):
// once the tests are done, the window says so on standard error and closes
// on a line or the end of standard input, without opening the log.
void DiagSetTerminalAnswers(bool on);

// Test hook: what starts the desktop's opener on the log (null restores
// the platform's).
void DiagSetLauncher(bool (*launch)(const std::vector<std::string>& argv));

// What a test needs to drive the window: its handle (0 while none) and
// the button's state (0 running, 1 cancelling, 2 done).
u32 DiagTestWindow();
u32 DiagTestButtonState();
