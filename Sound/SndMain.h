#pragma once
// The sound system's front end: module state shared by the devices and the
// table of sound variables and callbacks.
#include <cstdint>

#include "Base/rtl/Types.h"

// The current frame's step in milliseconds, by which the mute device advances.
u32 SndGetStepMs();
void SndSetStepMs(u32 ms);

// Ids the program itself uses.
enum : u32 {
    SND_VAR_RESET_AT_START = 0x30001F5E,
    SND_VAR_ASIO = 0x30027BEA,
    SND_VAR_WINMM = 0x30311CD0,
    SND_VAR_FAST_BUFFER = 0x636FFF0F,
    SND_VAR_MUSIC_STATE = 0x4DD95B92,
    SND_VAR_MUSIC_STATE2 = 0x9735747C,
    SND_VAR_MUSIC_CONTEXT = 0x9F0460BA,
    SND_VAR_SPEAKER_MODE = 0xB2330D05,
    SND_VAR_COMBAT_MUSIC1 = 0xCCBDD8BD,
    SND_VAR_COMBAT_MUSIC2 = 0x44F40CE5,
    SND_VAR_COMBAT_MUSIC3 = 0x8F249BB0,
    SND_VAR_CHAR_CALLBACK = 0x302FD00D,
    SND_CALLBACK_AGENT_VIEW = 0x4F262824,
    SND_CALLBACK_CHAR_CLIENT = 0x9F04894D,
};

// Variables: an id without a record reads 0.
void SndVarSet(u32 id, i32 value);
i32 SndVarGet(u32 id);
u32 SndVarCount();  // records, for tests

// Callbacks get the user data given at registration (pointer-sized here so
// that callers may pass an object).
using SndCallbackProc = void (*)(uintptr_t userData);
// Always adds a record; a second registration of an id stays behind the first.
void SndCallbackRegister(SndCallbackProc proc, u32 id, uintptr_t userData);
void SndCallbackUnregister(u32 id);  // the first record of the id
void SndCallbackInvoke(u32 id);      // the first record of the id

// Deletes every variable and callback; the tables then take new records.
// Shut-down does this.
void SndVarCallbackReset();
