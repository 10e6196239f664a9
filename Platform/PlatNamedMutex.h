#pragma once
// Named mutexes between the processes of one user: lock files in a per-user
// folder (mode 0700, checked), so another local user cannot hold a name. The
// lock goes with its holder's process, which then reads as abandoned.
#include <cstdint>
#include <string>

struct PlatNamedMutex;

// Default: $XDG_RUNTIME_DIR/tolvanir-locks, else /tmp/tolvanir-locks-<uid>;
// when another user took that place, $XDG_STATE_HOME (or ~/.local/state)
// /tolvanir-locks. A folder set here is used as it is (null: the default).
void PlatNamedMutexSetFolder(const char* folder);
// Told when the default place is refused and another is used, or none is.
void PlatNamedMutexSetNotice(void (*notice)(const char* text));
// The folder in use, checked private; empty when there is none.
std::string PlatNamedMutexFolder();

// Opens (creating) the mutex and, when owned is set, takes it if it is free.
// *exists tells another process held it. Null on failure (folder unusable or
// not private), with errno in *error.
PlatNamedMutex* PlatNamedMutexCreate(const char* name, bool owned, bool* exists, uint32_t* error);

enum PlatMutexWait { kPlatMutexAcquired, kPlatMutexAbandoned, kPlatMutexTimedOut };
// Takes the mutex within ms. Abandoned: the last holder ended without
// releasing it.
PlatMutexWait PlatNamedMutexWait(PlatNamedMutex* mutex, uint32_t ms);
void PlatNamedMutexRelease(PlatNamedMutex* mutex);
// Closing a held mutex leaves it abandoned, as its holder's end would.
void PlatNamedMutexClose(PlatNamedMutex* mutex);
