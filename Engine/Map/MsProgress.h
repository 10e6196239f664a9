#pragma once
// Nested progress ranges with a report callback. The map drivers give each
// component an even share of the caller's range; importers and bloat steps
// push shares of their own inside it.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// code 0 is an ordinary progress report.
using MsProgressFn = void (*)(i32 code, void* user, float value);

struct MsProgressRange {
    float low;
    float high;
};

struct MsProgress {
    MsProgressFn callback = nullptr;  // may be null
    void* user = nullptr;
    float current = 0;
    float nextStart = 0;
    float lastReported = 0;
    TArray<MsProgressRange> ranges;  // the bottom entry is the whole range
};

// The map code's tracker: the callback (or none) and the range {0, 1}.
void MsProgressInit(MsProgress* p, MsProgressFn callback, void* user);

// A sub-range of `fraction` of the top range, starting where the last one
// ended. fraction <= 1 and a non-empty stack, else fatal.
void MsProgressPush(MsProgress* p, float fraction);
// Ends the top range (at least two are needed) at its high end and reports.
void MsProgressPop(MsProgress* p);
// The fraction t of the top range, reported.
void MsProgressSet(MsProgress* p, float t);
void MsProgressReport(MsProgress* p, i32 code);
