/*
 * Decides at start-up whether this process goes on. The program's own path is compared with the
 * registered one; only when neither that nor an archive beside the program settles it is the user
 * asked, through a replaceable service. The outcome is kept in s_runningInstalled, so
 * InIsRunningInstalled is meaningful only after InCheckInstallLocation has run.
 */
#include "Archive/InstCheck.h"

#include <string>

#include "App/AppOptions.h"
#include "Archive/InInstall.h"
#include "Base/os/OsPatch.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsReg.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatInstall.h"
#include "Platform/PlatPatch.h"

namespace {

InstCheckServices s_services{};
u32 s_runningInstalled = 0;
std::u16string s_testProgram;

void StartInstalled(const char16_t* path) {
    OsPatchRun(nullptr, 0, nullptr, 0, path, 0);
}

}  // namespace

// The table is copied, so the caller need not keep it; null brings back the defaults.
void InstSetCheckServices(const InstCheckServices* services) {
    s_services = services ? *services : InstCheckServices{};
}

void InstGetProgramPath(char16_t* out) {
    if (!s_testProgram.empty()) {
        StrCopyW(out, s_testProgram.c_str(), OS_MAX_PATH);
        return;
    }
    GetModuleName(nullptr, out, OS_MAX_PATH);
}

void InstTestSetProgramPath(const char16_t* path) {
    s_testProgram = path ? path : u"";
}

// Leaves the test path and the services as they were set.
void InstTestReset() {
    s_runningInstalled = 0;
}

u32 InIsRunningInstalled() {
    return s_runningInstalled;
}

void InstReadInstalledPath(u32 size, char16_t* out) {
    InGetInstalledPath(size, out, nullptr);
}

u32 InCheckInstallLocation() {
    char16_t installed[OS_MAX_PATH];
    InstReadInstalledPath(OS_MAX_PATH, installed);
    char16_t program[OS_MAX_PATH];
    InstGetProgramPath(program);

    // These starting values mean access granted, so a service that returns true without changing
    // them does not stop the start.
    u32 result = 0, allowed = 1;
    if (s_services.verifyAccess && s_services.verifyAccess(program, &result, &allowed) &&
        (result != 0 || !allowed)) {
        LogPrintfA(2, "VerifyAccess failed or denied access with 0x%08x - %u", result, allowed);
        return 0;
    }
    if (!installed[0])
        return 1;
    // Copies started under another name, as during program replacement, are
    // never redirected.
    if (StrCmpIW(PathFindExt(program), PLAT_PROGRAM_EXT) != 0)
        return 1;
    // An uninstall request skips both checks below, so even the installed copy gets to the
    // question.
    const u32 uninstall = ParamGetFlag(PARAM_UNINSTALL);
    if (!uninstall) {
        // File names differ by case here.
        if (StrCmpW(program, installed) == 0) {
            s_runningInstalled = 1;
            return 1;
        }
        // A program with its "<short name>.dat" archive in the same folder also counts as
        // installed, whatever path the registry names.
        char16_t archive[OS_MAX_PATH], name[OS_MAX_PATH], folder[OS_MAX_PATH];
        StrPrintfW(name, OS_MAX_PATH, u"%s.dat", AppGetShortName());
        if (PathGetDir(folder, program, OS_MAX_PATH) &&
            PathJoin(archive, OS_MAX_PATH, folder, name) && OsFileExists(archive)) {
            s_runningInstalled = 1;
            return 1;
        }
    }
    if (!s_services.askLocation) {
        LogPrintfA(2, "Install location: no dialog to ask; running this copy");
        return 1;
    }
    switch (s_services.askLocation(installed, uninstall)) {
    case INST_ANSWER_RUN_INSTALLED: {
        // The registry names what gets started: only a file of this user
        // that nobody else can change.
        const int refused = PlatFileCheckTrusted(OsWideToUtf8(installed).c_str());
        // A refused file does not end the start: this copy runs instead.
        if (refused) {
            LogPrintfW(2, u"Install location: not starting '%s' [%u]", installed, u32(refused));
            return 1;
        }
        (s_services.startProgram ? s_services.startProgram : StartInstalled)(installed);
        return 0;
    }
    case INST_ANSWER_INSTALL_HERE:
        // An earlier check may have set this.
        s_runningInstalled = 0;
        return 1;
    case INST_ANSWER_UNINSTALL:
        if (s_services.uninstall)
            s_services.uninstall();
        else
            InUninstall();
        return 0;
    case INST_ANSWER_QUIT:
        return 0;
    default:
        AssertFatal("known install location answer", TL_FILE, __LINE__);
    }
}
