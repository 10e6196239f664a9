/*
 * Connects the patch step to the rest of the client. It fills the patch flow's service table with
 * the file client, disc and installer functions, and puts the patch step's entry points into
 * start-up's module table, through which start-up calls them.
 */
#include "Archive/DnModules.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Archive/Dn.h"
#include "Archive/DnDlg.h"
#include "Archive/DnPatch.h"
#include "Archive/DnProgress.h"
#include "Archive/DnDisc.h"
#include "Archive/Fc.h"
#include "Archive/InInstall.h"
#include "Archive/InstCheck.h"
#include "Archive/InstFolder.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Text/Const.h"

namespace {

u32 Startup() {
    char16_t folder[OS_MAX_PATH], path[OS_MAX_PATH];
    ExeGetDataDir(folder, OS_MAX_PATH);
    if (PathJoin(path, OS_MAX_PATH, folder, DN_SETTINGS_FILE)) {
        std::string error;
        // A refused file is reported, and the start goes on with whatever entries were taken.
        if (!DnLoadPatchSettings(path, &error)) {
            LogPrintfA(0, "Settings refused: %s", error.c_str());
            std::fprintf(stderr, "tolvanir: %s: %s\n", OsWideToUtf8(path).c_str(), error.c_str());
        }
    }
    return DnStartup();
}

const DnPatchServices kServices = {
    FcInitialize,
    FcShutdown,
    FcRequestFiles,
    FcRequestProgram,
    FcRequestStatus,
    FcGetStatus,
    FcGetProgramId,
    FcSetMode,
    FcStoreNow,
    [] { DnSetCollectState(0); },
    DnReset,
    nullptr,
    DnDiscInstall,
    InInstallProgram,
    [](char16_t* out, u32 size) {
        u32 scope = 0;
        InGetInstalledPath(size, out, &scope);
    },
    [](char16_t* out, u32 size) { InGetDefaultInstallFolder(size, out); },
    DnDownloadsEnabled,
};

}  // namespace

void DnPlugClientModules(ClientModules* m) {
    // The location check asks through the patcher's dialog; no internet-cafe
    // setup here.
    static const InstCheckServices check = {
        nullptr,
        [](const char16_t* installed, u32 uninstall) { return DnInstalledDialog(installed, uninstall, 0); },
        nullptr,
        nullptr,
    };
    // The table is static because its address is handed over.
    InstSetCheckServices(&check);
    // Read once here, so the text system's entry must be set before; without it dialog rows come
    // out empty.
    DnSetTextRows(m->constTxtEmbGet);
    DnSetPatchServices(&kServices);
    DnSetManifestSource(ConstManifestGet);
    m->fcGetPort = FcGetPort;
    m->dnSetEnabled = DnSetEnabled;
    m->dnStartup = Startup;
    m->dnPatch = DnPatch;
    m->dnDestroySplash = DnDestroySplash;
    m->dnShutdown = DnShutdown;
}
