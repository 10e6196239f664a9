// A substitute portal login library for tests: the twelve exports, answering
// through the notification as a script says.
//
//   TL_PORTAL_STUB="init=1 login=0 accounts=1 token=0 extra=6"
//     init      result of both initialisations (1 success)
//     login     result of the login notification (0 success)
//     accounts  number of game accounts listed
//     token     result of the ticket notification
//     extra     a notification type sent before the login result (none: -1)
//   TL_PORTAL_STUB_TRACE=path   one line per call appended to path
//   TL_PORTAL_STUB_NAMES=A,B,C  the game account names listed (default
//     "Portal Player", "Second Player", "Third Player"); the ticket of the
//     account at index i ends in 0xAF ^ i
//
// The login succeeds only with the password "portal pass". Built a second
// time without PortalCancelLogin, as a library that lacks an export.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Net/Login/GcPortalAbi.h"

namespace {

PortalNotifyFn s_notify = nullptr;
const u8 kUserId[16] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                        0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60};

int Setting(const char* name, int fallback) {
    const char* script = std::getenv("TL_PORTAL_STUB");
    if (!script)
        return fallback;
    const std::string key = std::string(name) + "=";
    for (const char* p = script; (p = std::strstr(p, key.c_str())) != nullptr; p += key.size())
        if (p == script || p[-1] == ' ')
            return std::atoi(p + key.size());
    return fallback;
}

std::string Narrow(const char16_t* text) {
    std::string s;
    for (; text && *text; ++text)
        s += *text < 0x80 ? char(*text) : '?';
    return s;
}

void Trace(const std::string& line) {
    const char* path = std::getenv("TL_PORTAL_STUB_TRACE");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

const std::vector<std::u16string>& Names() {
    static std::vector<std::u16string> names;
    names.clear();
    const char* list = std::getenv("TL_PORTAL_STUB_NAMES");
    if (!list || !*list) {
        names = {u"Portal Player", u"Second Player", u"Third Player"};
        return names;
    }
    std::u16string name;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == 0) {
            names.push_back(name);
            name.clear();
            if (*p == 0)
                break;
        } else {
            name += char16_t(static_cast<unsigned char>(*p));
        }
    }
    return names;
}

void Notify(u32 type, const void* record) {
    if (s_notify)
        s_notify(type, record);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) u32 PortalInitialize() {
    Trace("init");
    return u32(Setting("init", 1));
}

__attribute__((visibility("default"))) u32 PortalInitializeWithParams(u32 one, u32 zero,
                                                                     const ExeSockAddr* address,
                                                                     const char16_t* game) {
    const u32 port = address ? u32((address->port >> 8) | ((address->port & 0xFF) << 8)) : 0;
    Trace("initp " + std::to_string(one) + " " + std::to_string(zero) + " " + std::to_string(port) +
          " " + Narrow(game));
    return u32(Setting("init", 1));
}

__attribute__((visibility("default"))) void PortalStartCleanup() {
    Trace("cleanup");
}

__attribute__((visibility("default"))) void PortalDestroy() {
    Trace("destroy");
    s_notify = nullptr;
}

__attribute__((visibility("default"))) void PortalRegisterNotify(PortalNotifyFn notify, uintptr_t) {
    Trace("register");
    s_notify = notify;
}

__attribute__((visibility("default"))) u32 PortalLogin(const char16_t* email, const char16_t* password,
                                                     const char16_t* language) {
    Trace("login " + Narrow(email) + " " + (language ? Narrow(language) : std::string("-")));
    const int extra = Setting("extra", -1);
    if (extra >= 0) {
        const u32 value = 77;
        Notify(u32(extra), &value);
    }
    PortalResultRecord r{};
    r.result = Narrow(password) == "portal pass" ? u16(Setting("login", 0)) : u16(5);
    Notify(PORTAL_NOTIFY_LOGIN, &r);
    return 1;
}

__attribute__((visibility("default"))) u32 PortalLoginSecondaryAuth(const char16_t*) {
    Trace("secondary");
    return 0;
}

__attribute__((visibility("default"))) const u8* PortalGetUserId() {
    return kUserId;
}

__attribute__((visibility("default"))) u32 PortalListGameAccounts(const char16_t* game) {
    Trace("list " + Narrow(game));
    const std::vector<std::u16string>& names = Names();
    std::vector<const char16_t*> pointers;
    for (const std::u16string& n : names)
        pointers.push_back(n.c_str());
    PortalAccountsRecord r{};
    r.names = pointers.data();
    r.count = u32(Setting("accounts", 1));
    if (r.count > names.size())
        r.count = u32(names.size());
    Notify(PORTAL_NOTIFY_ACCOUNTS, &r);
    return 1;
}

__attribute__((visibility("default"))) u32 PortalRequestGameToken(const char16_t* game,
                                                                 const char16_t* account) {
    Trace("token " + Narrow(game) + " " + Narrow(account));
    PortalTokenRecord r{};
    r.result = u16(Setting("token", 0));
    for (u32 i = 0; i < 16; ++i)
        r.ticket[i] = u8(0xA0 + i);
    const std::vector<std::u16string>& names = Names();
    for (size_t i = 0; account && i < names.size(); ++i)
        if (names[i] == account) {
            r.ticket[15] ^= u8(i);
            break;
        }
    Notify(PORTAL_NOTIFY_TOKEN, &r);
    return 1;
}

#ifndef TL_PORTAL_STUB_PARTIAL
__attribute__((visibility("default"))) void PortalCancelLogin(u32 value) {
    Trace("cancel " + std::to_string(value));
}
#endif

__attribute__((visibility("default"))) u32 PortalGetGameAccountList(u32 out[2]) {
    out[0] = u32(Setting("accounts", 1));
    out[1] = 7;
    return 1;
}

}  // extern "C"
