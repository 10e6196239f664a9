#pragma once
// Lines typed on a terminal, optionally without echo (a password prompt).
#include <cstdint>

constexpr int PLAT_TERM_STDIN = 0;
constexpr int PLAT_TERM_STDERR = 2;

bool PlatTermIsTerminal(int fd);

// Writes prompt to outFd, then reads one line from inFd into line (at most
// capacity - 1 bytes kept, always terminated, the newline dropped; the rest
// of a longer line is read and discarded). With echo false and inFd a
// terminal, echo is off for the read and restored after it, and a newline is
// written to outFd. Returns the bytes kept, or -1 at end of input or error.
int32_t PlatTermReadLine(int inFd, int outFd, const char* prompt, bool echo, char* line,
                         uint32_t capacity);
