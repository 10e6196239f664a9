#pragma once
// Start-up's decision on where the program runs: this copy, the registered
// installed copy, a reinstall here, an uninstall, or nothing at all.
#include "Base/rtl/Types.h"

enum InstLocationAnswer : u32 {
    INST_ANSWER_RUN_INSTALLED = 0,
    INST_ANSWER_INSTALL_HERE = 1,
    INST_ANSWER_UNINSTALL = 2,
    INST_ANSWER_QUIT = 3,
};

// What the check uses of the installation layer and the patch flow; null
// members take the defaults noted.
struct InstCheckServices {
    // Parental controls. false: no such service here, the start goes on.
    bool (*verifyAccess)(const char16_t* program, u32* result, u32* allowed);
    // The install-location dialog (no default: without it this copy runs).
    u32 (*askLocation)(const char16_t* installedPath, u32 uninstall);
    // Default: InUninstall.
    void (*uninstall)();
    // Starts the installed copy with this process's arguments. Default: the
    // program replacement's start without data.
    void (*startProgram)(const char16_t* path);
};
void InstSetCheckServices(const InstCheckServices* services);

// 1: start-up goes on with this copy; 0: this process stops.
u32 InCheckInstallLocation();
u32 InIsRunningInstalled();

// "Path" of the install key, the user's first, then the machine's; made
// absolute, empty when missing or not a valid path.
void InstReadInstalledPath(u32 size, char16_t* out);
// This program's full path (OS_MAX_PATH characters).
void InstGetProgramPath(char16_t* out);
// Test hook: the path taken as this program's (null: the real one).
void InstTestSetProgramPath(const char16_t* path);
// Test hook: forgets what an earlier check decided.
void InstTestReset();
