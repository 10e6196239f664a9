#pragma once
// Asynchronous IPv4 name lookup answered through a window: one resolver
// thread takes the names in order and posts each answer as
// (msg, wParam = handle, lParam = error << 16). The addresses stay with the
// lookup until taken, so nothing is ever written into a caller's memory.
#include <cstdint>

#include "Platform/PlatWindow.h"

constexpr uint32_t PLAT_LOOKUP_NOT_FOUND = 11001;
constexpr uint32_t PLAT_LOOKUP_TRY_AGAIN = 11002;
constexpr uint32_t PLAT_LOOKUP_MAX_ADDRS = 32;

// A nonzero handle, or 0 when the request could not be queued.
uint32_t PlatLookupStart(const char* name, PlatWnd wnd, uint32_t msg);
// Addresses (network order) of an answered lookup, at most max, in the
// resolver's order; forgets the handle. 0 when none or unknown.
uint32_t PlatLookupTake(uint32_t handle, uint32_t* addrs, uint32_t max);
// No answer is posted after this; a stored answer is dropped.
void PlatLookupCancel(uint32_t handle);

// A lookup without a window, for a caller that polls: the answer waits
// until PlatLookupPoll takes it or PlatLookupCancel drops it.
uint32_t PlatLookupStartPolled(const char* name);
// -1 while the lookup runs; else the number of addresses stored (at most
// max, 0 when the name did not resolve), and the handle is forgotten.
int PlatLookupPoll(uint32_t handle, uint32_t* addrs, uint32_t max);

// The program's own hosts table (a setting): names answered without the
// resolver; count 0 removes the name. The test map below is the same table.
void PlatLookupSetHost(const char* name, const uint32_t* addrs, uint32_t count);

// True for names under the reserved top-level name "invalid" (any case, a
// final dot allowed): they never resolve, so they are answered "not found"
// here and never sent to the system resolver.
bool PlatLookupNameIsInvalid(const char* name);
// The system resolver, for every lookup of the program: IPv4 addresses in
// network order, at most max; 0 when none. Names under "invalid" are not
// sent to it. *error (may be null) gets 0, PLAT_LOOKUP_NOT_FOUND or
// PLAT_LOOKUP_TRY_AGAIN.
uint32_t PlatLookupSystem(const char* name, uint32_t* addrs, uint32_t max, uint32_t* error);
// How many names went to the system resolver so far (tests check that none did).
uint32_t PlatLookupTestSystemQueries();

// Test hooks: names answered without the resolver (count 0 removes the name,
// a null name clears them all), and holding every resolution until released.
void PlatLookupTestMap(const char* name, const uint32_t* addrs, uint32_t count);
void PlatLookupTestHold(bool hold);
