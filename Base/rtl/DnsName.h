#pragma once
// Host names of the services: prefix, number, optional ".sub-index", then
// the service domain and its top-level label, e.g. "File1.<domain>.<label>".
#include "Base/rtl/Types.h"

enum : u32 { DNS_NAME_FQDN = 1 };  // trailing dot: a fully qualified name

// The servers' domain: a setting. Until it is set, names end in the
// reserved label "invalid", which never resolves.
void DnsNameSetServiceDomain(const char* domain, const char* topLevel);

// Writes into dst of `size` characters (cut, always terminated). index must be 0.
void DnsNameBuild(u32 index, const char16_t* prefix, u32 number, i32 subIndex, u32 size, char16_t* dst, u32 flags);
