#include "App/AppMain.h"

#include <cstdio>

#include "App/AppCrash.h"
#include "App/AppOptions.h"
#include "App/AppOptionsCmd.h"
#include "Base/rtl/Log.h"

int ClientMain(int argc, char** argv) {
    CrashInstall();
    // Held for the whole run so that the crash report can show the log.
    LogQueueCreate(0);
    CmdSetProcessArgs(argc, argv);
    ParamParseCommandLine();
    if (ParamGetFlag(PARAM_EXIT))
        return 0;
    std::printf("Tolvanir client: start-up sequence not yet available; exiting.\n");
    return 0;
}
