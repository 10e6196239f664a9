// The program's own main with a few test hands on the running interactive
// context: SIGUSR1 injects a driver internal error (event 8); log lines go to
// standard output; once the run is over it says whether the interface's
// copy of the start block was wiped by the shut-down.
#include <atomic>
#include <csignal>
#include <cstdio>

#include "App/AppMain.h"
#include "App/Evt.h"
#include "App/EvtInternal.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Program/ClientProgram.h"
#include "Ui/Pregame/UiApi.h"

namespace {

std::atomic<bool> s_driverError{false};

u32 Pump(EvtContext* context) {
    if (s_driverError.exchange(false))
        EvtPostInput(context, UI_EVENT_DRIVER_ERROR, 0, nullptr);
    return EvtPumpOs(context);
}

void Listener(u32 level, const char16_t* text) {
    std::printf("log %u: %s\n", level, OsWideToUtf8(text).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGUSR1, [](int) { s_driverError = true; });
    LogAddListener(Listener);
    EvtSetOsPump(Pump);
    ClientSetModules(ClientProgramModules());
    const int code = ClientProcessMain(argc, argv);
    std::printf("host: start block %s\n", UiGetStartParams()->password[0] ? "still held" : "wiped");
    std::fflush(stdout);
    return code;
}
