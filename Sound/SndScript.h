#pragma once
// Compiled sound scripts: the code object loaded from a chunked file of
// version 8 (chunk 1 strings, chunk 2 byte code) and the stack machine a
// script voice runs it in. Script files are archive data: nothing in them
// can end the process.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Riff.h"
#include "Sound/SndCache.h"
#include "Sound/SndVoice.h"

using HSndScriptCode = HandleRecord*;
using HSndScriptContext = HandleRecord*;
constexpr u32 SND_SCRIPT_VERSION = 8;
constexpr u32 SND_SCRIPT_CHUNK_STRINGS = 1;
constexpr u32 SND_SCRIPT_CHUNK_CODE = 2;
constexpr u32 SND_SCRIPT_OPCODES = 48;
constexpr u32 SND_SCRIPT_RUN_LIMIT = 499;  // instructions per run

// Null (with a logged reason) when the file is not a script.
HSndScriptCode SndScriptCodeLoad(const char16_t* fileName, HRiff riff);
u32 SndScriptCodeStringCount(HSndScriptCode code);
const char16_t* SndScriptCodeString(HSndScriptCode code, u32 index);  // null beyond the table
u32 SndScriptCodeSize(HSndScriptCode code);  // with the end byte
const char16_t* SndScriptCodeFolder(HSndScriptCode code);

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const SndVec3* position,
                                         float distanceScale, u32 voiceFlags);
// 1 with the path of string index, 0 when the index is beyond the table.
u32 SndScriptResolve(HSndScriptContext context, u32 index, char16_t* path, u32 pathSize);
u32 SndScriptRun(HSndScriptContext context);  // delay in ms; 0: over
void SndScriptStop(HSndScriptContext context, u32 fadeMs);
void SndScriptSetPosition(HSndScriptContext context, const SndVec3* position);
void SndScriptSetVolume(HSndScriptContext context, float volume);
void SndScriptSetVar(HSndScriptContext context, u32 id, i32 value);
u32 SndScriptTakeEnvironmentChanged(HSndScriptContext context);
i32 SndScriptGetEnvironment(HSndScriptContext context);
float SndScriptGetLevel(HSndScriptContext context);
void SndScriptRestart(HSndScriptContext context);
void SndScriptSeed(u32 seed);

// The environment fade of opcode 42 (level, fade ms); null restores the
// default, the reverb module's.
using SndScriptEnvFadeProc = void (*)(float level, u32 fadeMs);
void SndScriptSetEnvironmentFade(SndScriptEnvFadeProc proc);

// For tests: the context's state.
struct SndScriptState {
    i32 pc;
    u32 depth;
    const i32* stack;
    const i32* registers;
    u32 children;
    bool music;
    u32 flags;
    const SndPlayRequest* request;
};
void SndScriptGetState(HSndScriptContext context, SndScriptState* state);

// The seams the cache and the voices use by default.
extern const SndScriptCodeOps g_sndScriptCodeOps;
extern const SndScriptOps g_sndScriptOps;
