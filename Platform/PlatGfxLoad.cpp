/*
 * Maps a library name to a small heap handle that remembers which of two libraries was asked for,
 * so that each create export is found only through its own library's handle.
 */
#include "Platform/PlatGfxLoad.h"

#include <cstring>

#include "Platform/PlatGfx8.h"
#include "Platform/PlatGfx9.h"

struct PlatGfxModule {
    bool older;
};

PlatGfxModule* PlatGfxLoadLibrary(const char* name) {
    bool newer = name && std::strcmp(name, "d3d9.dll") == 0;
    bool older = name && std::strcmp(name, "d3d8.dll") == 0;
    bool ok = (newer || older) && !PlatGfxConfiguration().libraryMissing;
    PlatGfxLogAdd({"LoadLibrary", name ? name : "null", ok ? PLATGFX_OK : PLATGFX_E_FAIL, {}});
    return ok ? new PlatGfxModule{older} : nullptr;
}

PlatGfxProc PlatGfxGetProcAddress(PlatGfxModule* module, const char* name) {
    if (!module || !name || PlatGfxConfiguration().exportMissing)
        return nullptr;
    // Callers must cast this back to the function's real type before calling it.
    if (!module->older && std::strcmp(name, "Direct3DCreate9") == 0)
        return reinterpret_cast<PlatGfxProc>(&PlatGfxCreate9);
    if (module->older && std::strcmp(name, "Direct3DCreate8") == 0)
        return reinterpret_cast<PlatGfxProc>(&PlatGfxCreate8);
    return nullptr;
}

// Null is fine here, since deleting it does nothing.
void PlatGfxFreeLibrary(PlatGfxModule* module) { delete module; }

