#pragma once
// The music module's view of the two music variables.
#include "Base/rtl/Types.h"

// The variable table tells the music module of each change of the two.
void SndMusicVarChanged(u32 id, i32 value);
i32 SndMusicState();
i32 SndMusicContext();
