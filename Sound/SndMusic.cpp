// Music state words, mirrored from the sound variables.
#include "Sound/SndMusic.h"

#include "Sound/SndMain.h"

namespace {
i32 s_musicState = 0;
i32 s_musicContext = 0;
}  // namespace

void SndMusicVarChanged(u32 id, i32 value) {
    if (id == SND_VAR_MUSIC_STATE)
        s_musicState = value;
    else if (id == SND_VAR_MUSIC_CONTEXT)
        s_musicContext = value;
}

i32 SndMusicState() {
    return s_musicState;
}

i32 SndMusicContext() {
    return s_musicContext;
}
