#pragma once
// A general command-line parser driven by a table of option descriptors.
#include "Base/rtl/Types.h"

// Descriptor kind: low byte 0 a named option, 2 a required positional
// argument, any other value an optional one; second byte the value type.
enum : u32 {
    CMD_TYPE_SWITCH = 0x000,
    CMD_TYPE_REAL = 0x100,
    CMD_TYPE_NUMBER = 0x200,  // a second numeric type, read like an integer
    CMD_TYPE_TEXT = 0x300,
    CMD_TYPE_INTEGER = 0x400,
    CMD_TYPE_MASK = 0xFF00,
    CMD_POSITIONAL_MASK = 0xFF,
    CMD_POSITIONAL_REQUIRED = 2,
    CMD_FLAG_DEFAULT_ON = 0x20000,     // a bare switch turns it off
    CMD_FLAG_CASE_SENSITIVE = 0x1000000,
};

struct CmdOption {
    u32 kind;
    const char16_t* name;  // null for positional rows
    u32 slot;
};

enum CmdError : u32 {
    CMD_ERROR_INVALID_ARGUMENT = 0,
    CMD_ERROR_INVALID_FILE = 1,
    CMD_ERROR_INVALID_VALUE = 2,
    CMD_ERROR_TOO_FEW = 3,
    CMD_ERROR_TOO_MANY = 4,
};

using CmdErrorCallback = void (*)(const char16_t* message, u32 error, const char16_t* token,
                                  const char16_t* value, void* user);
// Takes a positional argument no row is left for; false refuses it.
using CmdExtraCallback = bool (*)(const char16_t* arg, void* user);

struct CmdParser;

// Fatal for a named positional row or an unknown type.
CmdParser* CmdParserCreate(const CmdOption* table, u32 count);
void CmdParserDestroy(CmdParser* parser);

// Parses `commandLine`, or the process command line (program path first) when
// null. Stops at the first error, keeping what came before; false then.
bool CmdParserParse(CmdParser* parser, const char16_t* commandLine, CmdErrorCallback onError,
                    CmdExtraCallback onExtra, void* user);

// Values by slot; a slot the table lacks is fatal.
u32 CmdParserGetFlag(const CmdParser* parser, u32 slot);
i32 CmdParserGetInt(const CmdParser* parser, u32 slot);
float CmdParserGetReal(const CmdParser* parser, u32 slot);
const char16_t* CmdParserGetText(const CmdParser* parser, u32 slot);
// Size of the slot index (for tests of the lookup).
u32 CmdParserIndexSize(const CmdParser* parser);

// The process command line, rebuilt from the program's arguments. Arguments
// holding blanks are quoted; a double quote inside an argument cannot be
// expressed and is dropped.
void CmdSetProcessArgs(int argc, const char* const* argv);
