#pragma once
// The numbered web pages the program opens in the user's browser.
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

constexpr u32 OS_URL_ENTRIES = 51;     // entries 1..51
constexpr u32 OS_URL_WIKI = 20;        // takes an argument
constexpr u32 OS_URL_ACCOUNT_HELP = 18;

// 0 en, 1 kr, 2 fr, 3 de, 4 it, 5 es, 6 cht, 7 chs, 8 jpn, 9 pl, 10 ru; any
// other value selects 0. Until set, building a localised address is fatal.
void OsUrlSetLanguage(u32 type);

// The address of an entry; entries 0 and above 51 are fatal, and so is an
// argument given to an entry that takes none. The result is cut to size - 1
// bytes (never inside an escape) and terminated. size 0 or a null output is
// fatal.
void OsUrlGet(u32 entry, u32 size, char* out);
void OsUrlFormat(u32 entry, const char* argument, u32 size, char* out);
// Wiki search for a text (non-empty).
void OsUrlSearch(const char16_t* text, u32 size, char* out);
// Letters, digits and '_' stay, a space becomes '+', every other byte "%XX".
// Stops before a character whose escapes would not fit whole; returns the
// length written. size counts the terminator.
u32 OsUrlEncode(const char* text, u32 size, char* out);

// Opens the entry's address in the browser.
u32 OsUrlOpen(u32 entry);
// Only http and https addresses are opened, handed to the desktop's opener
// as one argument; anything else (a local path, another scheme) is refused
// and logged. An empty text is fatal. 1 when the opener started.
u32 OsShellOpen(const char* address);
u32 OsShellOpenW(const char16_t* address);

// Test hook: what starts the opener (null restores the platform's).
using OsLaunchFn = bool (*)(const std::vector<std::string>& argv);
void OsUrlSetLauncher(OsLaunchFn launch);
