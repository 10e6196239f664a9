#pragma once
// Material constants: shader inputs named once, addressed by small ids
// handed out in registration order from 0.
#include "Base/rtl/Types.h"

u32 GrMatConstRegister(const char* name, u32 registers);
u32 GrMatConstRegister1(const char* name);
// Never null: an id never handed out gives "".
const char* GrMatConstGetName(u32 id);
u32 GrMatConstGetRegisters(u32 id);

// For tests: empties the table so ids start at 0 again.
void GrMatConstTestReset();
