#pragma once
// Log lines of this layer. Until the shared log lands, lines go to stderr.
#include <cstdarg>
#include <cstdio>

inline void OsLogf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void OsLogf(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "[%d] ", level);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    va_end(args);
}
