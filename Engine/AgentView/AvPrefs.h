#pragma once
// The shadow preference, attach-point queries on models and the log
// command.
#include "Engine/AgentView/AvSeam.h"

// `context` must be null.
u32 AvPrefsGetShadows(const void* context);
// `flag` must be 0.
void AvPrefsSetShadows(u32 flag, u32 mode);

// The first attach point of the model with the key; (0, 0, 0) and 0 when
// it has none.
u32 AvGetAttachPoint(HModel model, u32 key, AvPoint3* out);
// The first `count` such points; 0 and `out` untouched when it has fewer.
u32 AvGetAttachPoints(HModel model, u32 key, u32 count, AvPoint3* out);
void AvPrefsShutdown();
// The scratch list, for tests that prove it is checked.
TArray<AvPoint3>* AvAttachScratchForTest();

void AvSaveLog(const char16_t* file);
