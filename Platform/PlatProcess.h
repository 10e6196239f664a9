#pragma once
// Child processes (test peers, program hand-over).
#include <cstdint>
#include <string>
#include <vector>

struct PlatProcess;

// Starts argv[0] (a path) with the given arguments. Null on failure.
PlatProcess* PlatProcessSpawn(const std::vector<std::string>& argv);
// True when the process ended within ms; its exit code (or 128 + signal).
bool PlatProcessWait(PlatProcess* process, uint32_t ms, int* exitCode);
void PlatProcessKill(PlatProcess* process);
// Releases the handle; a process still running is killed and reaped.
void PlatProcessClose(PlatProcess* process);

// Path of the running program.
std::string PlatProcessSelfPath();
