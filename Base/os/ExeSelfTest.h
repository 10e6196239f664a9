#pragma once
// Processor and memory self-test, run a few milliseconds at a time.
#include "Base/rtl/Types.h"

// 1 while the machine computes correctly, 0 once a wrong result was seen.
u32 ExeSelfTestStep(u32 budgetMs);
// Shows the malfunction message and ends the process with exit code 1.
[[noreturn]] void ExeSelfTestReport();
void ExeSelfTestSetName(const char* name, u32 reportWord);
u32 ExeSelfTestGetWord();

// The expected final seed of every cycle (1024 entries).
extern u32 g_exeSelfTestExpected[1024];
// Runs the computation of one block through all cycles into out[1024]
// (produces the table above on a sound machine).
void ExeSelfTestComputeReference(u32* out);
