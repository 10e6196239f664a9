#pragma once
// The portal login library: an optional library carried in the archive that
// logs a user in through the account portal. It is written into a folder of
// this user's own and loaded only when its digest is the pinned one.
#include "Base/rtl/Types.h"

constexpr u32 GC_PORTAL_LIBRARY_FILE = 376457;
constexpr u32 GC_PORTAL_DEFAULT_PORT = 6600;

enum : u32 {
    GC_PORTAL_NO_ACCOUNT_RESULT = 244,
    GC_PORTAL_TOO_MANY_RESULT = 245,
    GC_PORTAL_UNKNOWN_RESULT = 243,
};
constexpr u32 GC_EVENT_PORTAL_STATUS = 205;

// Settings. The digest is the SHA-256 of the library file as 64 hex digits;
// with none (the default) every library is refused. The folder is where the
// library is written; empty: "tolvanir-portal-<user id>" in the temporary
// folder. The language is the text language (any other value: no code).
void GcPortalSetPinnedDigest(const char* hex);
void GcPortalSetFolder(const char16_t* folder);
void GcPortalSetLanguage(u32 language);

// The portal decision of the login layer's start: false when the portal is
// not to be used (oldauth given, or the library failed to load); the caller
// then sets oldauth and clears newauth.
bool GcPortalDecide(bool oldauth, bool newauth, const char16_t* option);
// Reads the library from the archive, checks, writes, loads and initialises
// it. option: the portal service address (default port 6600) or empty.
bool GcPortalLoadLibrary(const char16_t* option);
bool GcPortalLoaded();
// Shut-down: before the connections are destroyed, and at the end.
void GcPortalStartCleanup();
void GcPortalUnload();
// The full path of the loaded library file (empty when none).
const char16_t* GcPortalLibraryPath();

// The portal path of the login request: the outcome comes as event 14.
void GcPortalLogin(const char16_t* email, const char16_t* password, const char16_t* character,
                   const char16_t* extra);
// The account-choice screen's answer when several game accounts exist.
void GcPortalSelectAccount(const char16_t* name);
u32 GcPortalGetAccountList(u32 out[2]);
// The game accounts the last portal listing named (at most
// GC_PORTAL_ACCOUNTS_MAX, each cut to 63 characters); an index past the
// end gives an empty name.
constexpr u32 GC_PORTAL_ACCOUNTS_MAX = 256;
u32 GcPortalAccountCount();
void GcPortalAccountName(u32 index, char16_t* out, u32 chars);
// Part of cancelling the log-in requests.
void GcPortalCancelLogin();

