#pragma once
// Stands in for loading the graphics library at run time and calling its
// create export; each of the three steps can be made to fail through the
// configured system (PlatGfxConfigure).
#include <cstdint>

class PlatGfx9;
struct PlatGfxModule;
using PlatGfxProc = void (*)();
using PlatGfxCreate9Proc = PlatGfx9* (*)(uint32_t sdkVersion);

// "d3d9.dll" and "d3d8.dll" are known; null when the configuration says
// the library is missing.
PlatGfxModule* PlatGfxLoadLibrary(const char* name);
// "Direct3DCreate9" of the first gives a PlatGfxCreate9Proc, "Direct3DCreate8"
// of the second the older create export; null for anything else.
PlatGfxProc PlatGfxGetProcAddress(PlatGfxModule* module, const char* name);
void PlatGfxFreeLibrary(PlatGfxModule* module);
// The create export: a new interface object for sdkVersion 32, else null.
PlatGfx9* PlatGfxCreate9(uint32_t sdkVersion);
