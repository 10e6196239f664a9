#pragma once
// IPv4 socket addresses, their text form, and host-name lookup on the
// "ExeLookup" thread.
#include "Base/rtl/Types.h"

// As stored and handed around: family 2, port and address in network order.
struct ExeSockAddr {
    u16 family;
    u16 port;
    u32 addr;
    u8 zero[16];
};
static_assert(sizeof(ExeSockAddr) == 24);

constexpr u16 EXE_AF_INET = 2;

// Called once per lookup on the lookup thread: name as the caller wrote it
// (port part included); on failure or cancellation count is 0 and list null.
// The list lives only during the call.
using ExeLookupCallback = void (*)(uintptr_t user, const char16_t* name, u32 count,
                                   const ExeSockAddr* list);

// name: a host, optionally ":port" (a nonzero port replaces defaultPort; a
// port above 65535 fails the lookup). The id (odd, never 0) names it while
// it is pending.
void ExeAddrLookup(u32* outId, ExeLookupCallback callback, const char16_t* name, u32 defaultPort,
                   uintptr_t user);
// Every pending lookup of callback (null: any) and id (0: any) ends with 0
// addresses, once; a late answer is dropped.
void ExeAddrCancel(ExeLookupCallback callback, u32 id);
void ExeLookupStop(u32 ms);

// Dotted address with an optional ":port"; 1 or 0 (address 0, a part of 256
// or more, junk, a port of 0 or above 65535).
u32 ExeAddrParse(ExeSockAddr* out, const char16_t* text, u32 defaultPort);
// style 0 "a.b.c.d", 1 "a.b.c.d:port"; size in characters.
void ExeAddrFormat(const ExeSockAddr* addr, char16_t* out, u32 size, u32 style);
i32 ExeAddrCompare(const ExeSockAddr* a, const ExeSockAddr* b);
bool ExeAddrEqualIp(const ExeSockAddr* a, const ExeSockAddr* b);
u32 ExeAddrGetPort(const ExeSockAddr* addr);
void ExeAddrSetPort(u32 port, ExeSockAddr* addr);
