#include "Platform/PlatGfxLoad.h"

#include <cstring>

#include "Platform/PlatGfx9.h"

struct PlatGfxModule {
    int unused;
};

PlatGfxModule* PlatGfxLoadLibrary(const char* name) {
    bool ok = name && std::strcmp(name, "d3d9.dll") == 0 && !PlatGfxConfiguration().libraryMissing;
    PlatGfxLogAdd({"LoadLibrary", name ? name : "null", ok ? PLATGFX_OK : PLATGFX_E_FAIL, {}});
    return ok ? new PlatGfxModule{} : nullptr;
}

PlatGfxProc PlatGfxGetProcAddress(PlatGfxModule* module, const char* name) {
    if (!module || !name || std::strcmp(name, "Direct3DCreate9") != 0 || PlatGfxConfiguration().exportMissing)
        return nullptr;
    return reinterpret_cast<PlatGfxProc>(&PlatGfxCreate9);
}

void PlatGfxFreeLibrary(PlatGfxModule* module) { delete module; }

