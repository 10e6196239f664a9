#pragma once
// Real sockets and lookups against the loopback test file server: each test
// process draws its own 127.a.b.0 block, and slot names no test host stands
// behind fail at once instead of asking the system's resolver.
#include <random>
#include <set>
#include <string>

#include "Archive/FcSrv.h"
#include "Platform/PlatLookup.h"
#include "tools/fileserver/TestFileServer.h"

namespace fctest {

inline u32 Loopback(u32 last) {
    static const u32 block = [] {
        std::random_device rd;
        return (1 + rd() % 250) | (1 + rd() % 250) << 8;
    }();
    return 127u | block << 8 | last << 24;
}

inline std::set<std::u16string> g_mapped;

inline u32 LoopConnect(u32* outId, const ExeSockAddr* addr, ExeSocketNotifyProc proc, uintptr_t user,
                       const void* initial, u32 n) {
    return ExeSocketConnect(outId, addr, proc, 0, user, initial, n, 0, 0, 0, 0);
}
inline void LoopLookup(u32* outId, ExeLookupCallback cb, const char16_t* name, u32 port, uintptr_t user) {
    const std::u16string text = g_mapped.count(name) ? std::u16string(name) : std::u16string(name) + u":99999";
    ExeAddrLookup(outId, cb, text.c_str(), port, user);
}
inline const FcSrvNet kLoopbackNet = {LoopConnect,  ExeSocketSend,          ExeSocketShutdown, ExeSocketDestroy,
                                      ExeSocketCancelConnect, LoopLookup, ExeAddrCancel};

// Makes slot `slot` of the service domain "fcloop.invalid" resolve to addr.
inline void MapSlot(u32 slot, u32 addr) {
    const std::string name = "File" + std::to_string(slot) + ".fcloop.invalid";
    PlatLookupTestMap(name.c_str(), &addr, 1);
    g_mapped.insert(std::u16string(name.begin(), name.end()));
}

}  // namespace fctest
