#pragma once
// The names environments hold (texture names, environment names): one
// process-wide table, A-Z folded, each name shared and reference counted.
// Interactive thread only.
#include "Base/rtl/Types.h"

// The shared copy of `text` with one more reference; taking an interned
// name again returns itself.
const char16_t* EnvNameTake(const char16_t* text);
// One reference less for a name EnvNameTake gave (null: nothing); the last
// frees it.
void EnvNameRelease(const char16_t* name);
// Names alive.
u32 EnvNameCount();
