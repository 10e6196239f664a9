/*
 * Builds a host name in a growing string and cuts it to the caller's buffer only at the end. The
 * domain and top-level label are shared settings, guarded by one lock so that a name never mixes
 * an old domain with a new label.
 */
#include "Base/rtl/DnsName.h"

#include <mutex>
#include <string>

#include "Base/rtl/Assert.h"

namespace {

std::mutex s_lock;
std::string s_domain = "tolvanir";
std::string s_topLevel = "invalid";

void AppendAscii(std::u16string* out, const std::string& s) {
    for (char c : s)
        *out += char16_t(u8(c));
}

}  // namespace

void DnsNameSetServiceDomain(const char* domain, const char* topLevel) {
    ASSERT(domain && topLevel);
    std::lock_guard<std::mutex> guard(s_lock);
    s_domain = domain;
    s_topLevel = topLevel;
}

void DnsNameBuild(u32 index, const char16_t* prefix, u32 number, i32 subIndex, u32 size, char16_t* dst, u32 flags) {
    ASSERT(index == 0);
    ASSERT(prefix && dst && size);
    std::u16string name = prefix;
    AppendAscii(&name, std::to_string(number));
    // Sub-index 1 is left out of the name.
    if (subIndex != 1) {
        std::string sub = "." + std::to_string(subIndex);
        // Keeps the dot and at most two characters: 12 gives ".12", and so does 123.
        AppendAscii(&name, sub.substr(0, 3));
    }
    {
        std::lock_guard<std::mutex> guard(s_lock);
        name += u'.';
        AppendAscii(&name, s_domain);
        name += u'.';
        AppendAscii(&name, s_topLevel);
    }
    if (flags & DNS_NAME_FQDN)
        name += u'.';
    u32 n = u32(name.size()) < size - 1 ? u32(name.size()) : size - 1;
    name.copy(dst, n);
    dst[n] = 0;
}
