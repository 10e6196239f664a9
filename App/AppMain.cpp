#include "App/AppMain.h"

#include <atomic>

#include "App/AppCrash.h"
#include "App/AppOptionsCmd.h"
#include "App/ClientStart.h"
#include "Base/os/ExeIo.h"
#include "Base/os/ExeTimer.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatDisplay.h"

namespace {

std::atomic<int> s_exitCode{0};

// The system's scheduler already wakes sleepers at millisecond resolution:
// there is no period to raise.
const ClientTimerDevice s_timerDevice = {
    [](u32*, u32*) { return false; },
    [](u32) { return false; },
    [](u32) {},
};

}  // namespace

void ClientSetExitCode(int code) {
    int none = 0;
    s_exitCode.compare_exchange_strong(none, code);
}

int ClientExitCode() {
    return s_exitCode.load();
}

int ClientProcessMain(int argc, char** argv) {
    CrashInstall();
    PlatDisplayStart(true);  // real windows when a display answers
    CmdSetProcessArgs(argc, argv);
    TimeSetSources(ExeTimeGetMs, ExeTimeGetFileTime);
    ExeIoInit();
    ExeIoStart();  // the process quit event lives with the workers
    const u32 period = ClientRaiseTimerPeriod(&s_timerDevice);
    ClientMain();
    ExeWaitQuit();
    ClientExit();
    if (period)
        s_timerDevice.end(period);
    return ClientExitCode();
}
