#pragma once
// Precondition checks of the operations on handles: wherever an operation
// lives, its misuse is reported as this layer's; the text names the file
// and the line is that of the check.
#include "Engine/Frame/FrRecord.h"

[[noreturn]] void FrApiFail(const char* expr, int line);
// 0 and handles of frames that are gone are fatal.
FrFrameRecord* FrApiRecord(FrHandle frame, const char* file, int line);
// 0 names the root; other dead handles are fatal.
FrFrameRecord* FrApiRecordOrRoot(FrHandle frame, const char* file, int line);

#define FR_API_CHECK(cond) ((cond) ? (void)0 : FrApiFail(TL_FILE ": " #cond, __LINE__))
#define FR_API_REC(frame) FrApiRecord((frame), TL_FILE, __LINE__)
#define FR_API_REC_OR_ROOT(frame) FrApiRecordOrRoot((frame), TL_FILE, __LINE__)
