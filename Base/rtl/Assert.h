#pragma once
// Fatal assertions: programming errors end the process with a report.
// Outside data (files, network, archive contents) must never reach these.
#include "Base/rtl/Types.h"

// Never returns. A null file stands for this module's own source file.
[[noreturn]] void AssertFatal(const char* expr, const char* file, int line);

// The crash-report module installs its handler here at start-up. A handler
// must not return; if it does, the process ends with exit code 1.
using AssertHandler = void (*)(const char* expr, const char* file, int line);
void AssertSetHandler(AssertHandler handler);

#define ASSERT(cond) ((cond) ? (void)0 : AssertFatal(#cond, TL_FILE, __LINE__))
#define ASSERT_MSG(cond, text) ((cond) ? (void)0 : AssertFatal(text, TL_FILE, __LINE__))
