#pragma once
// The data object a text service gets from GetFormattedText: one string as
// Unicode text in movable global memory.
#include "Base/rtl/Types.h"
#include "Platform/PlatTsf.h"

// A new object (one reference) holding the first count units of text.
PlatDataObject* CtfDataObjectCreate(const char16_t* text, u32 count);
// The program's framework objects alive (text store, sinks, data objects).
u32 CtfLiveObjects();
void CtfLiveAdd(i32 delta);
