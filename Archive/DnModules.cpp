#include "Archive/DnModules.h"

#include <cstdio>
#include <string>

#include "Archive/DnDlg.h"
#include "Archive/DnPatch.h"
#include "Archive/InstCheck.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"

namespace {

u32 Startup() {
    char16_t folder[OS_MAX_PATH], path[OS_MAX_PATH];
    ExeGetDataDir(folder, OS_MAX_PATH);
    if (PathJoin(path, OS_MAX_PATH, folder, DN_SETTINGS_FILE)) {
        std::string error;
        if (!DnLoadPatchSettings(path, &error)) {
            LogPrintfA(0, "Settings refused: %s", error.c_str());
            std::fprintf(stderr, "tolvanir: %s: %s\n", OsWideToUtf8(path).c_str(), error.c_str());
        }
    }
    return DnStartup();
}

}  // namespace

void DnPlugClientModules(ClientModules* m) {
    DnSetTextRows(m->constTxtEmbGet);
    m->inCheckInstallLocation = InCheckInstallLocation;
    m->inIsRunningInstalled = InIsRunningInstalled;
    m->dnStartup = Startup;
    m->dnPatch = DnPatch;
    m->dnDestroySplash = DnDestroySplash;
    m->dnShutdown = DnShutdown;
}
