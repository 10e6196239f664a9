#pragma once
// Libraries the engine loads by their platform names ("avrt.dll",
// "openal32.dll", ...). A name maps to a built-in table of exports or to a
// known system library; nothing is ever loaded from a path a caller gives.
#include <cstddef>
#include <string>

struct PlatModule;

struct PlatModuleExport {
    const char* name;
    void* address;
};

// Registers (or replaces) a built-in table under a library name, matched
// without regard to ASCII case. The table must outlive its registration.
void PlatModuleRegister(const char* name, const PlatModuleExport* exports, size_t count);
void PlatModuleUnregister(const char* name);

// Null for an unknown name or a library that cannot be loaded, with the
// reason in *error when given. "openal32.dll" loads the system's OpenAL,
// configured first from TL_AUDIO: its null backend for "null" and "stepped",
// its wave writer to PATH for "wav:PATH", its own choice for "sdl".
PlatModule* PlatModuleLoad(const char* name, std::string* error);
// Null when the library has no such export.
void* PlatModuleSymbol(PlatModule* module, const char* name);
// Null allowed.
void PlatModuleFree(PlatModule* module);
