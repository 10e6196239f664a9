// The terminal's view of the login: what the login screen's request
// brought back (the account, the character list), and the settings a
// login needs.
#include <cstdio>
#include <cstring>
#include <string>

#include "App/AppMain.h"
#include "Program/ClientProgram.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Net/Login/Gc.h"
#include "Net/Msg/Msg.h"

namespace {

// Turns login events into console lines, log entries and the program's exit code. ClientAccountRun
// registers OnPost for posted events and returns whether a login should start at once. OnPost
// filters out everything but a well-formed login event and hands its body to ReportLogin, which on
// success also reads the character list from the Gc calls. Console text goes through Say, whose
// flush makes each line appear immediately even when stdout is a pipe.
void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// What went wrong and what to do about it, by login result.
const char* LayerResultText(u32 result) {
    switch (result) {
    case GC_RESULT_CANCELLED:
        return "the request was cancelled";
    case GC_RESULT_LOST:
        return "the connection to the login server was lost; try again";
    case GC_RESULT_NO_ADDRESS:
        return "no login-server address is known: give one with -authsrv";
    case GC_RESULT_NO_CONNECTION:
        return "no connection to the login server: check the address given with -authsrv "
               "and your network";
    default:
        return "the login server refused it: check the e-mail address and the password";
    }
}

// The body must be exactly one GcLoginResult; any other size sets exit code 1 before a byte of it
// is read.
void ReportLogin(const u8* data, u32 size) {
    GcLoginResult r{};
    if (size != sizeof r) {
        LogPrintfA(2, "Login result of %u bytes, not %u", size, u32(sizeof r));
        ClientSetExitCode(1);
        Say("tolvanir: the login result was malformed.\n");
        return;
    }
    // The local copy avoids reading the struct at an unaligned address and lets the name be
    // terminated without writing to the const payload.
    std::memcpy(&r, data, sizeof r);
    r.accountName[63] = 0;
    char line[600];
    if (r.result) {
        ClientSetExitCode(1);
        const char* why = LayerResultText(r.result);
        LogPrintfA(1, "Login: login failed, result %u (%s)", r.result, why);
        std::snprintf(line, sizeof line, "tolvanir: login failed: %s (result %u).\n", why, r.result);
        Say(line);
        return;
    }
    ClientSetExitCode(0);  // a later login may mend an earlier failure
    const std::string account = OsWideToUtf8(r.accountName);
    LogPrintfW(1, u"Login: logged in as %s, account block of %u bytes", r.accountName, u32(sizeof r));
    std::snprintf(line, sizeof line, "tolvanir: logged in as %s; account block received (%u bytes).\n",
                  account.c_str(), u32(sizeof r));
    Say(line);
    const u32 count = GcCharacterCount();
    std::string names;
    for (u32 i = 0; i < count; ++i) {
        GcCharacter c;
        // A failed fetch ends the name list early, yet the count logged and printed below stays
        // the full one.
        if (!GcGetCharacter(i, &c))
            break;
        c.name[19] = 0;
        names += (i ? ", " : "") + OsWideToUtf8(c.name);
    }
    LogPrintfA(1, "Login: %u characters", count);
    std::snprintf(line, sizeof line, "tolvanir: character list (%u): %s\n", count, names.c_str());
    Say(line);
}

void OnPost(EvtCallRecord* call, const void* payload) {
    u32 head[3];
    // Checked first because a size below 12 would wrap the unsigned subtraction below.
    if (call->size < sizeof head)
        return;
    std::memcpy(head, payload, sizeof head);
    // The third head word must equal the bytes after the head: a 52-byte call has to say 40.
    if (head[2] != call->size - sizeof head || head[0] != GC_EVENT_LOGIN)
        return;
    ReportLogin(static_cast<const u8*>(payload) + sizeof head, head[2]);
}

}  // namespace

u32 ClientAccountRun(LogQueueReader**, const ClientStartParams* params) {
    EvtRegisterHandler(EvtIdPost, OnPost, 0);
    // The login screen logs in; with account, password and character given
    // it does so at once.
    const bool atOnce = params->account[0] && params->password[0] && params->character[0];
    // Missing parameters do not end the run: exit code 1 is set only for an immediate login, and
    // the return value still depends on atOnce alone.
    if (!MsgDhParamsGet()) {
        LogPrintfA(2, "No key-exchange parameters: no login");
        if (atOnce)
            ClientSetExitCode(1);
        const std::string text = "tolvanir: no key-exchange parameters: set KeyExchange in section [Login] of " +
                                 OsWideToUtf8(ClientNetSettingsPath()) + ".\n";
        Say(text.c_str());
    }
    if (atOnce) {
        Say(("tolvanir: logging in as " + OsWideToUtf8(params->account) + "...\n").c_str());
        return 1;
    }
    Say("tolvanir: log in on the login screen.\n");
    return 0;
}
