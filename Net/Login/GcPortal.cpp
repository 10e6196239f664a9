// The portal login library bridge: loading, the login path through it, and
// its notifications.
#include "Net/Login/GcPortal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/crypt/Entropy.h"
#include "Base/os/ExeAddr.h"
#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcPortalAbi.h"
#include "Net/Login/GcReq.h"
#include "Platform/PlatLibrary.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatSecureFile.h"

namespace {

// Loads the portal library from the data archive and runs logins through it. GcPortalLoadLibrary
// reads the bytes, checks their digest, writes them to a file, loads that and fills the function
// table in s. GcPortalLogin then registers Notify, and each notification starts the next step:
// login, account listing, token request and finally GcLoginWithTicket. When several accounts are
// listed the chain stops, and GcPortalSelectAccount resumes it. The pinned digest must be set
// before loading, and the calls into the library need s.initialized.
constexpr char16_t kGame[] = u"kv1";
constexpr u32 kNameAttempts = 8;

// Filled as a plain array of pointers, so it may hold nothing but function pointers, in the order
// of kExportNames. A new export has to be added at the same position in both.
struct Exports {
    PortalInitializeFn initialize;
    PortalInitializeWithParamsFn initializeWithParams;
    PortalStartCleanupFn startCleanup;
    PortalDestroyFn destroy;
    PortalRegisterNotifyFn registerNotify;
    PortalLoginFn login;
    PortalLoginSecondaryAuthFn loginSecondaryAuth;
    PortalGetUserIdFn getUserId;
    PortalListGameAccountsFn listGameAccounts;
    PortalRequestGameTokenFn requestGameToken;
    PortalCancelLoginFn cancelLogin;
    PortalGetGameAccountListFn getGameAccountList;
};

// In the order they are resolved; the table above follows it.
constexpr const char* kExportNames[] = {
    "PortalInitialize",        "PortalInitializeWithParams", "PortalStartCleanup",
    "PortalDestroy",           "PortalRegisterNotify",       "PortalLogin",
    "PortalLoginSecondaryAuth", "PortalGetUserId",           "PortalListGameAccounts",
    "PortalRequestGameToken",  "PortalCancelLogin",          "PortalGetGameAccountList",
};
// Catches a differing number of entries, though not a differing order.
static_assert(sizeof(Exports) == sizeof(kExportNames));

// Indexed by the number given to GcPortalSetLanguage: 0 is "en" and 7 is "zh-Hans".
const char16_t* const kLanguageCodes[] = {u"en", u"ko",      u"fr",      u"de", u"it", u"es",
                                          u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};

// Names for notification types 5 to 16, stored from index 0. Entry 1 also serves for types outside
// that range.
const char* const kNotifyNames[] = {
    "PORTAL_NOTIFY_MIGRATE_ACCOUNT",       "PORTAL_NOTIFY_UNKNOWN_CODE",
    "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",        "PORTAL_NOTIFY_REGISTER_PHONE",
    "PORTAL_NOTIFY_AUTHZ_REQUEST",         "PORTAL_NOTIFY_GRANT_AUTHZ",
    "PORTAL_NOTIFY_DENY_AUTHZ",            "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",      "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

struct State {
    PlatLibrary* module = nullptr;
    std::string path;
    std::u16string pathText;
    Exports fn{};
    // True only once the library's own initialisation has succeeded; the other entry points test
    // this, not module, before calling into the table.
    bool initialized = false;
    u8 pinned[PLAT_SHA256_BYTES]{};
    bool havePin = false;
    std::u16string folder;
    std::string madeFolder;  // a fresh folder of this load, removed with the library
    // This start value lies outside the table, so LanguageCode returns null until a language is
    // set.
    u32 language = ~0u;
    // Login state of the portal path.
    char16_t character[20]{};
    char16_t extra[20]{};
    bool namedCharacter = false;
    // Keeps the last chosen account across logins until GcPortalUnload clears it; RequestToken
    // reads it.
    char16_t account[64]{};
    // The game accounts the last listing named, for the choice among them.
    std::vector<std::u16string> accounts;
};
State s;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void CopyText(char16_t* out, u32 chars, const char16_t* in) {
    StrCopyW(out, in ? in : u"", chars);
}

// Copies the library's bytes out of the archive, because the locked view ends with FileUnlock. An
// empty file counts as a failure.
bool ReadLibrary(std::string* out) {
    if (!ArchiveHasDefault()) {
        LogPrintfA(2, "Portal .dll not read: no data archive is open");
        return false;
    }
    u32 error = 0;
    HFile f = FileOpenById(GC_PORTAL_LIBRARY_FILE, FILE_READ, &error);
    if (!f) {
        LogPrintfA(2, "Portal .dll not in the archive (error %u)", error);
        return false;
    }
    u32 size = 0;
    const void* p = FileLock(f, &size);
    if (p)
        out->assign(static_cast<const char*>(p), size);
    FileUnlock(f, p);
    HandleClose(f);
    return p != nullptr && size > 0;
}

// A fresh file in a private folder holding bytes; its path, or empty with
// *error set. Without a folder set, the folder is made new under the
// temporary folder, so nothing another user placed there first is used.
std::string WriteLibrary(const std::string& bytes, u32* error) {
    std::string folder = OsWideToUtf8(s.folder);
    if (folder.empty()) {
        char16_t temp[OS_MAX_PATH];
        PathGetTempDir(temp, OS_MAX_PATH);
        if (const int e = PlatPrivateDirCreateUnique(OsWideToUtf8(temp).c_str(), "tolvanir-portal-",
                                                     &s.madeFolder)) {
            *error = u32(e);
            return {};
        }
        folder = s.madeFolder;
    } else if (const int e = PlatPrivateDirEnsure(folder.c_str())) {
        *error = u32(e);
        return {};
    }
    // Only a name that is already taken leads to another try with a new random tag; other errors
    // end the loop at once. A tag of 0x1F gives the name KvA0000001F.so.
    for (u32 attempt = 0; attempt < kNameAttempts; ++attempt) {
        u32 tag = 0;
        EntropyGet4(&tag);
        char name[32];
        std::snprintf(name, sizeof name, "/KvA%08X.so", tag);
        const std::string path = folder + name;
        // Exclusive creation fails on an existing file, so the bytes never land in a file that was
        // there before.
        const int e = PlatFileCreateExclusive(path.c_str(), bytes.data(), bytes.size());
        if (e == 0)
            return path;
        *error = u32(e);
        if (e != 17 /* exists */)
            break;
    }
    return {};
}

// Undoes a load, complete or partial, in reverse order: the library is unloaded before its file is
// removed, and the file goes before the folder, which has to be empty. The pin, the configured
// folder and the language stay, so a later load can start afresh.
void Discard() {
    PlatLibraryUnload(s.module);
    s.module = nullptr;
    if (!s.path.empty())
        PlatFileRemove(s.path.c_str());
    if (!s.madeFolder.empty())
        PlatDirRemove(s.madeFolder.c_str());
    s.madeFolder.clear();
    s.path.clear();
    s.pathText.clear();
    s.fn = Exports{};
    s.initialized = false;
}

void PostLogin(u32 result, u32 portalFlag) {
    GcLoginResult r{};
    r.result = result;
    r.portal = portalFlag;
    GcPost(0, GC_EVENT_LOGIN, &r, sizeof r);
}

const char16_t* LanguageCode() {
    return s.language < sizeof kLanguageCodes / sizeof *kLanguageCodes ? kLanguageCodes[s.language]
                                                                        : nullptr;
}

// Sends whatever s.account holds, so the account must be set first if a particular one is wanted.
void RequestToken() {
    s.fn.requestGameToken(kGame, s.account);
}

// Copies the names so that they outlast the notification. The list is cut at
// GC_PORTAL_ACCOUNTS_MAX, while Notify goes on judging by the uncut count.
void KeepAccounts(const char16_t* const* names, u32 count) {
    s.accounts.clear();
    const u32 kept = count < GC_PORTAL_ACCOUNTS_MAX ? count : GC_PORTAL_ACCOUNTS_MAX;
    for (u32 i = 0; i < kept; ++i) {
        char16_t name[64] = {};
        CopyText(name, 64, names[i]);
        s.accounts.emplace_back(name);
    }
}

// Called by the library for each step of a login. Records are copied into locals before use, so
// their alignment does not matter. A failing step posts a login result and starts no further step.
void Notify(u32 type, const void* record) {
    switch (type) {
    case PORTAL_NOTIFY_LOGIN: {
        PortalResultRecord r;
        std::memcpy(&r, record, sizeof r);
        // Result 42 is posted as 242, and other failures keep their number. Success is not posted
        // here, since the accounts still have to be listed.
        if (r.result)
            PostLogin(r.result == 42 ? 242 : r.result, 1);
        else
            s.fn.listGameAccounts(kGame);
        return;
    }
    case PORTAL_NOTIFY_STATUS: {
        PortalStatusRecord r;
        std::memcpy(&r, record, sizeof r);
        GcPost(0, GC_EVENT_PORTAL_STATUS, &r.value, 4);
        return;
    }
    case PORTAL_NOTIFY_TOKEN: {
        PortalTokenRecord r;
        std::memcpy(&r, record, sizeof r);
        if (r.result) {
            PostLogin(r.result, 1);
            LogPrintfA(1, "Portal login failure");
            return;
        }
        const u8* user = s.fn.getUserId();
        // Stays all zero if the library returns no user id; the ticket is used all the same.
        u8 userId[16] = {};
        if (user)
            std::memcpy(userId, user, 16);
        LogPrintfA(1, "Portal login success");
        GcLoginWithTicket(userId, r.ticket, s.namedCharacter, s.character, nullptr, s.extra);
        return;
    }
    case PORTAL_NOTIFY_ACCOUNTS: {
        PortalAccountsRecord r;
        std::memcpy(&r, record, sizeof r);
        // A list the library did not fill counts as empty.
        const u32 count = r.names && !(r.count == 1 && !r.names[0]) ? r.count : 0;
        KeepAccounts(r.names, count);
        // A single account is chosen without asking. With two or more, the result posted below
        // ends this pass, and the kept names can be read through GcPortalAccountName for a call to
        // GcPortalSelectAccount.
        if (count == 1) {
            CopyText(s.account, 64, r.names[0]);
            RequestToken();
        } else if (count == 0) {
            LogPrintfA(2, "No Kv1 account associated with this portal account");
            PostLogin(GC_PORTAL_NO_ACCOUNT_RESULT, 1);
        } else {
            LogPrintfA(2, "Too many Kv1 accounts associated with this portal account (n=%u)", count);
            PostLogin(GC_PORTAL_TOO_MANY_RESULT, 1);
        }
        return;
    }
    case PORTAL_NOTIFY_IGNORED:
        return;
    default: {
        // Type 7 maps to index 2, the associate-device name; type 40 is outside the range and gets
        // the unknown-code name.
        const char* name = type >= 5 && type <= 16 ? kNotifyNames[type - 5] : kNotifyNames[1];
        LogPrintfA(2, "Unknown PortalNotify code = %s", name);
        PostLogin(GC_PORTAL_UNKNOWN_RESULT, 0);
        return;
    }
    }
}

}  // namespace

// Takes the digest as 64 hex digits in either case. Null, another length or a bad digit leaves no
// pin set, and GcPortalLoadLibrary then refuses to load.
void GcPortalSetPinnedDigest(const char* hex) {
    s.havePin = false;
    std::memset(s.pinned, 0, sizeof s.pinned);
    if (!hex || std::strlen(hex) != 2 * PLAT_SHA256_BYTES)
        return;
    for (size_t i = 0; i < PLAT_SHA256_BYTES; ++i) {
        const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return;
        // The first digit is the high half: "4f" gives 4 * 16 + 15 = 79.
        s.pinned[i] = u8(hi << 4 | lo);
    }
    // Set last, so a digest that was only partly parsed is never compared.
    s.havePin = true;
}

void GcPortalSetFolder(const char16_t* folder) {
    s.folder = folder ? folder : u"";
}

void GcPortalSetLanguage(u32 language) {
    s.language = language;
}

bool GcPortalLoadLibrary(const char16_t* option) {
    // The failure paths below leave module null, so a failed load can be tried again, while a
    // finished one is not repeated.
    if (s.module)
        return s.initialized;
    std::string bytes;
    if (!ReadLibrary(&bytes))
        return false;
    u8 digest[PLAT_SHA256_BYTES];
    PlatSha256(bytes.data(), bytes.size(), digest);
    // Compared before the bytes are written or loaded, because loading a library can already run
    // code in it. The same buffer is written afterwards, so what was checked is what goes to the
    // file.
    if (!s.havePin || std::memcmp(digest, s.pinned, sizeof digest) != 0) {
        LogPrintfA(2, s.havePin ? "Portal .dll digest does not match the pinned one"
                                : "Portal .dll refused: no digest pinned");
        return false;
    }
    u32 error = 0;
    s.path = WriteLibrary(bytes, &error);
    s.pathText = OsUtf8ToWide(s.path);
    if (s.path.empty()) {
        LogPrintfA(2, "Failed to load Portal .dll '%S' err=%u",
                   s.folder.empty() ? u"(temporary folder)" : s.folder.c_str(), error);
        return false;
    }
    std::string why;
    s.module = PlatLibraryLoad(s.path.c_str(), &why);
    if (!s.module) {
        LogPrintfA(2, "Failed to load Portal .dll '%S' err=%u", s.pathText.c_str(), 0u);
        LogPrintfA(2, "Portal .dll loader: %s", why.c_str());
        Discard();
        return false;
    }
    // Treats the table as an array, so slot i receives the export named kExportNames[i]. One
    // missing export discards the whole load, which means later calls need not test single
    // pointers.
    void** slots = reinterpret_cast<void**>(&s.fn);
    for (size_t i = 0; i < sizeof kExportNames / sizeof *kExportNames; ++i) {
        slots[i] = PlatLibrarySymbol(s.module, kExportNames[i]);
        if (!slots[i]) {
            LogPrintfA(2, "Portal function %s not found in DLL", kExportNames[i]);
            Discard();
            return false;
        }
    }
    u32 ok;
    // An option replaces the library's default start with an explicit address, with
    // GC_PORTAL_DEFAULT_PORT handed to the parser as the default port. Text that does not parse
    // fails the load instead of falling back to the default start.
    if (option && option[0]) {
        LogPrintfA(1, "Using Portal DLL %S with %u, %u, %S", s.pathText.c_str(), 1u, 0u, option);
        ExeSockAddr addr{};
        if (!ExeAddrParse(&addr, option, GC_PORTAL_DEFAULT_PORT)) {
            LogPrintfA(2, "Portal address '%S' is not an address", option);
            Discard();
            return false;
        }
        ok = s.fn.initializeWithParams(1, 0, &addr, kGame);
    } else {
        ok = s.fn.initialize();
    }
    if (!ok) {
        LogPrintfA(2, "Portal .dll initialisation failed");
        // Has to come before Discard, which unloads the code this pointer leads to and clears the
        // table.
        s.fn.destroy();
        Discard();
        return false;
    }
    s.initialized = true;
    return true;
}

// Decides whether logins go through the portal. oldauth wins over newauth, and newauth only adds a
// log line: without oldauth the load is tried either way, and its success is the answer.
bool GcPortalDecide(bool oldauth, bool newauth, const char16_t* option) {
    if (oldauth) {
        LogPrintfA(1, "User override - portal ignored");
        return false;
    }
    if (newauth)
        LogPrintfA(1, "User requested Portal");
    const bool ok = GcPortalLoadLibrary(option);
    LogPrintfA(1, "Portal initialized = %u", ok ? 1u : 0u);
    if (!ok)
        LogPrintfA(2, "Portal forced off due to .dll init failure.");
    return ok;
}

bool GcPortalLoaded() {
    return s.initialized;
}

const char16_t* GcPortalLibraryPath() {
    return s.pathText.c_str();
}

void GcPortalStartCleanup() {
    if (s.initialized)
        s.fn.startCleanup();
}

// Also forgets the chosen account and the listed names, which Discard leaves alone.
void GcPortalUnload() {
    if (!s.initialized)
        return;
    s.fn.destroy();
    Discard();
    s.account[0] = 0;
    s.accounts.clear();
}

void GcPortalLogin(const char16_t* email, const char16_t* password, const char16_t* character,
                   const char16_t* extra) {
    // Earlier transactions are cancelled and pumped before the new login begins, even if the
    // library turns out not to be loaded.
    GcTransactionCancel(0xDFFFFFFF);
    GcTransactionPump();
    if (!s.initialized) {
        LogPrintfA(2, "Portal login without the portal library");
        PostLogin(GC_PORTAL_UNKNOWN_RESULT, 1);
        return;
    }
    // Without a name the login request takes the current character.
    s.namedCharacter = character && character[0];
    CopyText(s.character, 20, s.namedCharacter ? character : nullptr);
    CopyText(s.extra, 20, extra);
    // Registered before the first request, because the outcome arrives only through Notify.
    s.fn.registerNotify(Notify, 0);
    // Without both an email and a password, the login and account listing are skipped and a token
    // is requested directly for the account in s.account.
    if (email && email[0] && password && password[0])
        s.fn.login(email, password, LanguageCode());
    else
        RequestToken();
}

// Continues a login that found several accounts. The name is not checked against the kept list,
// and the token notification then finishes the login with the character stored by GcPortalLogin.
void GcPortalSelectAccount(const char16_t* name) {
    if (!s.initialized)
        return;
    CopyText(s.account, 64, name);
    RequestToken();
}

u32 GcPortalGetAccountList(u32 out[2]) {
    // Cleared first, so the caller reads zeros when the library is not initialized.
    out[0] = out[1] = 0;
    return s.initialized ? s.fn.getGameAccountList(out) : 0;
}

u32 GcPortalAccountCount() {
    return u32(s.accounts.size());
}

// An index past the kept list gives an empty string; a null buffer or zero length writes nothing.
void GcPortalAccountName(u32 index, char16_t* out, u32 chars) {
    if (!out || !chars)
        return;
    CopyText(out, chars, index < s.accounts.size() ? s.accounts[index].c_str() : nullptr);
}

void GcPortalCancelLogin() {
    if (s.initialized)
        s.fn.cancelLogin(0);
}
