#pragma once
// The sound cache: one entry per sound file and buffer kind, loaded through
// the file services and the decode thread, handing duplicates of its device
// sound to voices; idle entries are trimmed to a budget.
#include "Sound/SndSound.h"

// Compiled sound scripts as the cache loads them; the default is the script
// module's loader.
struct SndScriptCodeOps {
    // Null when the code is refused; the name gives the strings' folder.
    void* (*load)(const char16_t* name, const void* data, u32 size);
    void (*close)(void* code);
};
void SndCacheSetScriptCodeOps(const SndScriptCodeOps* ops);  // null: the default

void SndCacheSetBudget(u32 physicalMb);
u32 SndCacheBudget();
void SndCacheSetBudgetBytes(u32 bytes);  // tests
// Finds or makes the entry of the file and makes the request's voice.
void SndCacheMakeVoice(CSoundHandle* handle, const char16_t* name, const SndPlayRequest* request);
void SndCacheStepWaiting();
void SndCacheTrim();
void SndCacheDeleteAll();
// Deletes every entry but those holding script code.
void SndCacheDeviceChange();
u32 SndCacheBytes();

// For tests and diagnostics.
struct SndCacheInfo {
    bool exists;
    bool hasSound;
    bool hasScript;
    bool pending;
    bool idle;
    u32 flags;
    u32 bytes;
    u32 voices;
    PlatWaveFormat format;
};
// The entry of a name and (flags AND 0x700); false when there is none.
bool SndCacheQuery(const char16_t* name, u32 flags, SndCacheInfo* info);
u32 SndCacheEntryCount();
