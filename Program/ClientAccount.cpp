// Until the login screen exists, the account stand-in runs before the
// interface starts: it logs the given account in through the login layer
// and says what came back.
#include <cstdio>
#include <cstring>
#include <string>

#include "App/AppMain.h"
#include "App/AppOptions.h"
#include "Program/ClientProgram.h"
#include "Base/crypt/CptApi.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcPortal.h"
#include "Net/Msg/Msg.h"
#include "Platform/PlatTerm.h"
#include "Platform/PlatText.h"

namespace {

void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// False when nothing was typed or there is no terminal to type on.
bool Prompt(const char* prompt, bool echo, char16_t* out, u32 chars) {
    if (!PlatTermIsTerminal(PLAT_TERM_STDIN))
        return false;
    char line[512];
    const i32 got = PlatTermReadLine(PLAT_TERM_STDIN, PLAT_TERM_STDERR, prompt, echo, line, sizeof line);
    if (got > 0)
        PlatAnsiToWide(line, out, chars);  // the terminal's bytes are UTF-8
    CptWipe(line, sizeof line);
    return got > 0 && out[0];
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

void ReportLogin(const u8* data, u32 size) {
    GcLoginResult r{};
    if (size != sizeof r) {
        LogPrintfA(2, "Login result of %u bytes, not %u", size, u32(sizeof r));
        ClientSetExitCode(1);
        Say("tolvanir: the login result was malformed.\n");
        return;
    }
    std::memcpy(&r, data, sizeof r);
    r.accountName[63] = 0;
    char line[600];
    if (r.result) {
        ClientSetExitCode(1);
        const char* why = LayerResultText(r.result);
        LogPrintfA(1, "Test account: login failed, result %u (%s)", r.result, why);
        std::snprintf(line, sizeof line, "tolvanir: login failed: %s (result %u).\n", why, r.result);
        Say(line);
        return;
    }
    const std::string account = OsWideToUtf8(r.accountName);
    LogPrintfW(1, u"Test account: logged in as %s, account block of %u bytes", r.accountName, u32(sizeof r));
    std::snprintf(line, sizeof line, "tolvanir: logged in as %s; account block received (%u bytes).\n",
                  account.c_str(), u32(sizeof r));
    Say(line);
    const u32 count = GcCharacterCount();
    std::string names;
    for (u32 i = 0; i < count; ++i) {
        GcCharacter c;
        if (!GcGetCharacter(i, &c))
            break;
        c.name[19] = 0;
        names += (i ? ", " : "") + OsWideToUtf8(c.name);
    }
    LogPrintfA(1, "Test account: %u characters", count);
    std::snprintf(line, sizeof line, "tolvanir: character list (%u): %s\n", count, names.c_str());
    Say(line);
}

void OnPost(EvtCallRecord* call, const void* payload) {
    u32 head[3];
    if (call->size < sizeof head)
        return;
    std::memcpy(head, payload, sizeof head);
    if (head[2] != call->size - sizeof head || head[0] != GC_EVENT_LOGIN)
        return;
    ReportLogin(static_cast<const u8*>(payload) + sizeof head, head[2]);
}

// why: the error that stops the login (the run fails), or null for none.
u32 EndHere(const char* why) {
    if (why) {
        ClientSetExitCode(1);
        Say(why);
    }
    return 0;
}

}  // namespace

u32 ClientAccountRun(LogQueueReader**, const ClientStartParams* params) {
    char16_t email[256], password[256], character[20];
    StrCopyW(email, params->account, 256);
    StrCopyW(password, params->password, 256);
    StrCopyW(character, params->character, 20);
    const char16_t* auth = ParamGetString(PARAM_AUTHSRV);
    if (!email[0] && auth && auth[0])
        Prompt("E-mail: ", true, email, 256);
    if (!email[0]) {
        CptWipe(password, sizeof password);
        Say("tolvanir: no account given (-email, -password), so no login is tried.\n");
        return EndHere(nullptr);
    }
    if (!password[0] && !PlatTermIsTerminal(PLAT_TERM_STDIN))
        return EndHere("tolvanir: no password given and no terminal to ask for one: give it with "
                       "-password=... (a password on standard input is not read).\n");
    if (!password[0] && !Prompt("Password: ", false, password, 256))
        return EndHere("tolvanir: no password given, so no login is tried.\n");
    if (!MsgDhParamsGet()) {
        CptWipe(password, sizeof password);
        LogPrintfA(2, "No key-exchange parameters: no login");
        const std::string text = "tolvanir: no key-exchange parameters: set KeyExchange in section [Login] of " +
                                 OsWideToUtf8(ClientNetSettingsPath()) + ".\n";
        return EndHere(text.c_str());
    }
    EvtRegisterHandler(EvtIdPost, OnPost, 0);
    const std::string who = OsWideToUtf8(email);
    LogPrintfW(1, u"Test account: logging in as %s", email);
    Say(("tolvanir: logging in as " + who + "...\n").c_str());
    // newauth stays set only when the portal library loaded.
    if (ParamGetFlag(32) && GcPortalLoaded())
        GcPortalLogin(email, password, character[0] ? character : nullptr, nullptr);
    else
        GcLogin(email, password, character[0] ? character : nullptr, nullptr);
    CptWipe(password, sizeof password);
    return 1;
}
