#pragma once
// Child processes whose output is read back: started from an argument
// vector with no shell in between, reading nothing, writing into two pipes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatChild;

enum : int { PLAT_CHILD_OUTPUT = 1, PLAT_CHILD_ERROR = 2 };
constexpr long PLAT_CHILD_TIMEOUT = -2;

// argv[0] is searched in PATH unless it holds a '/'. The child gets a process
// group of its own, so that killing it reaches what it started. Null on
// failure, with the system error in *error when given.
PlatChild* PlatChildStart(const std::vector<std::string>& argv, int* error);
// From one stream: bytes read, 0 at its end, -1 on error, PLAT_CHILD_TIMEOUT
// when nothing came within ms. Each stream has at most one reader.
long PlatChildRead(PlatChild* child, int stream, void* buffer, size_t size, uint32_t ms);
// True when the child ended within ms; its exit code (or 128 + signal).
bool PlatChildWait(PlatChild* child, uint32_t ms, int* exitCode);
// The child's whole process group.
void PlatChildKill(PlatChild* child);
// Once no reader is left: kills and reaps a child still running, closes
// the pipes. Null allowed.
void PlatChildClose(PlatChild* child);
