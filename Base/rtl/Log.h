#pragma once
// Log lines: formatted UTF-16 text with a level 0..3, handed to up to four
// listeners. The one listener the program registers is the in-memory log
// queue, read back by the crash report.
#include <cstdarg>

#include "Base/rtl/Types.h"

constexpr u32 LOG_LEVELS = 4;
constexpr u32 LOG_LINE_CHARS = 1024;  // buffer size; a line keeps at most 1023
constexpr u32 LOG_QUEUE_END = 4;      // level reported with the end of the queue
constexpr u32 LOG_QUEUE_FROM_START = 1;

using LogListener = void (*)(u32 level, const char16_t* text);

// Formats follow the Str printf language ("%S" is the other width). Secrets
// (passwords, digests) must never be passed to any of these.
void LogPrintfA(u32 level, const char* format, ...);
void LogVPrintfA(u32 level, const char* format, va_list args);
void LogPrintfW(u32 level, const char16_t* format, ...);
void LogVPrintfW(u32 level, const char16_t* format, va_list args);
void LogDispatch(u32 level, const char16_t* text);
// The line with its source position in front: "File.cpp(12): text".
void LogPrintfSrc(u32 level, const char* file, int line, const char* format, ...);
#define LOG_SRC(level, ...) LogPrintfSrc((level), TL_FILE, __LINE__, __VA_ARGS__)

void LogAddListener(LogListener listener);  // ignored when four are registered
void LogRemoveListener(LogListener listener);

// Logs unless the same file (by pointer), line and text were logged within
// the last ten seconds.
void LogOnceA(u32 level, const char* file, int line, const char* format, ...);
void LogOnceW(u32 level, const char* file, int line, const char16_t* text);
#define LOG_ONCE(level, ...) LogOnceA((level), TL_FILE, __LINE__, __VA_ARGS__)

struct LogQueueReader;
LogQueueReader* LogQueueCreate(u32 flags);
// Text stays valid until the next read with this reader or its destruction.
// At the end: null, with *level = LOG_QUEUE_END.
const char16_t* LogQueueRead(LogQueueReader* reader, u32* level);
void LogQueueDestroy(LogQueueReader* reader);

// Crash path: calls `fn` for every line still held, oldest first, without
// allocating. Waits a bounded time for the log lock; false when it stayed
// held by another thread (nothing is read then).
using LogQueueVisitor = void (*)(void* ctx, u32 level, const char16_t* text);
bool LogQueueWalk(LogQueueVisitor fn, void* ctx);

// Bytes of queued lines kept at most; beyond it the oldest lines go first.
constexpr u32 LOG_QUEUE_DEFAULT_LIMIT = 1u << 20;
void LogQueueSetLimit(u32 bytes);

// Test hook: the millisecond clock of LogOnce (null restores the real one).
void LogTestSetClock(u32 (*clock)());
