#pragma once
// Precondition checks of the operations on handles: wherever an operation
// lives, its misuse is reported as this layer's, with the line of the check.
#include "Engine/Frame/FrRecord.h"

[[noreturn]] void FrApiFail(const char* expr, int line);
// 0 and handles of frames that are gone are fatal.
FrFrameRecord* FrApiRecord(FrHandle frame, int line);
// 0 names the root; other dead handles are fatal.
FrFrameRecord* FrApiRecordOrRoot(FrHandle frame, int line);

#define FR_API_CHECK(cond) ((cond) ? (void)0 : FrApiFail(#cond, __LINE__))
#define FR_API_REC(frame) FrApiRecord((frame), __LINE__)
#define FR_API_REC_OR_ROOT(frame) FrApiRecordOrRoot((frame), __LINE__)
