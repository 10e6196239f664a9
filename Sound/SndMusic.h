#pragma once
// Music streams: one music at a time, streamed by the decode thread from a
// file or from the add-on music provider; a newer music replaces the playing
// one with a fade. Also the add-on context words.
#include "Base/rtl/Handle.h"
#include "Sound/SndSound.h"

using HMusic = HandleRecord*;
constexpr u32 SND_HMUSIC_KEY = HandleKey("amus");

constexpr u32 SND_MUSIC_NO_ADDON = 0x10000000;  // request flag: the file only
constexpr u32 SND_MUSIC_KEEP = 0x8000;          // request flag: not interrupted
constexpr u32 SND_MUSIC_FADE_CAP_MS = 3500;

HMusic SndMusicCreate(const char16_t* name, const SndPlayRequest* request);
u32 SndMusicIsActive(HMusic music);
void SndMusicSetVolume(HMusic music, float volume);
void SndMusicStopAll();
void SndMusicFadeOut(u32 fadeMs);
void SndMusicCategoryChanged(u32 category);
void SndMusicDeleteAll();
void SndMusicUpdate();
void SndMusicSetState(i32 state, i32 state2);
void SndMusicSetContext(i32 value);
i32 SndMusicGetState();
i32 SndMusicGetState2();
void SndMusicSetScriptWords(u32 a, u32 b, u32 c);

// The variable table tells the music module of each change of the two.
void SndMusicVarChanged(u32 id, i32 value);
i32 SndMusicState();
i32 SndMusicContext();
// The six add-on context words, for tests.
const u32* SndMusicAddOnContext();
// Streams in the queue and the head's state (-1 without one), for tests.
u32 SndMusicQueueCount();
i32 SndMusicHeadState();
u32 SndMusicHeadFadeMs();
