#pragma once
// The option store: the command line parsed once at start-up into 50 slots,
// switches 0..34, texts 35..46 (260 characters) and numbers 47..49.
#include "Base/rtl/Types.h"

enum : u32 {
    PARAM_FLAG_COUNT = 35,
    PARAM_TEXT_FIRST = 35,
    PARAM_TEXT_LAST = 46,
    PARAM_INT_FIRST = 47,
    PARAM_INT_LAST = 49,
    PARAM_TEXT_CHARS = 260,
};

enum ParamSlot : u32 {
    PARAM_BMP = 1,
    PARAM_DIAG = 3,
    PARAM_DSOUND = 4,
    PARAM_IMAGE = 5,
    PARAM_DX8 = 6,
    PARAM_NOFQDN = 8,
    PARAM_FQDN = 9,
    PARAM_LODFULL = 11,
    PARAM_MUTE = 13,
    PARAM_NOSHADERS = 16,
    PARAM_NOSOUND = 17,
    PARAM_NOUI = 18,
    PARAM_PERF = 19,
    PARAM_OLDAUTH = 20,
    PARAM_MCE = 22,
    PARAM_REPAIR = 23,
    PARAM_RESETMAP = 24,
    PARAM_SNDASIO = 25,
    PARAM_SNDFASTBUF = 26,
    PARAM_SNDWINMM = 27,
    PARAM_UNINSTALL = 30,
    PARAM_UPDATE = 31,
    PARAM_NEWAUTH = 32,
    PARAM_WINDOWED = 33,
    PARAM_EXIT = 34,
    PARAM_AUTHSRV = 36,
    PARAM_CHARACTER = 37,
    PARAM_EMAIL = 38,
    PARAM_MAP = 39,
    PARAM_PASSWORD = 41,
    PARAM_PLAYBACK = 42,
    PARAM_STOP_EARLY = 43,
    PARAM_PORTALDLL = 44,
    PARAM_PORTAL = 45,
    PARAM_RECORD = 46,
    PARAM_PORT = 47,
    PARAM_FPS = 48,
};

// Only the first call parses (the process command line, see CmdSetProcessArgs).
// Bad command lines are silent: parsing stops at the first bad token.
void ParamParseCommandLine();

u32 ParamGetFlag(u32 slot);
u32 ParamSetFlag(u32 slot, u32 value);  // returns 1
const char16_t* ParamGetString(u32 slot);
i32 ParamGetInt(u32 slot);

// Clears a text slot in place (the password once start-up has used it).
void ParamWipeString(u32 slot);

// Test hook: empties the store and allows one more parse.
void ParamTestReset();
