#pragma once
// The bridge to the optional add-on music library: found through the
// registry, loaded with the decode thread, one stream at a time.
#include "Base/rtl/Types.h"
#include "Platform/PlatWaveFormat.h"

// The library's file in the folder the registry names.
constexpr const char* COMPOSER_LIBRARY_FILE = "am_Korvanthe.so";

enum : u32 {
    COMPOSER_NONE = 0,        // no folder configured
    COMPOSER_CONFIGURED = 1,  // configured, the library is not usable
    COMPOSER_READY = 2,
    COMPOSER_STREAMING = 3,
};

u32 ComposerLoad();
void ComposerUnload();
// The add-on context: 1, music state, music context, three script words.
u32 ComposerStartStream(const u32 context[6]);
void ComposerStopStream(u32 stream);
u32 ComposerGetStreamFormat(u32 stream, PlatWaveFormat* format);
u32 ComposerReadStream(u32 stream, void* dest, u32 bytes);
u32 ComposerGetStreamVolume(u32 stream);
u32 ComposerGetState();
