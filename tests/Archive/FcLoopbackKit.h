#pragma once
// Real sockets and lookups against the loopback test file server: each test
// process draws its own 127.a.b.0 block, and slot names no test host stands
// behind fail at once instead of asking the system's resolver.
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Archive/FcSrv.h"
#include "Base/rtl/DnsName.h"
#include "Platform/PlatLookup.h"
#include "tests/Archive/FcSrvTestKit.h"
#include "tests/Base/os/OsTestInit.h"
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

// Compressible runs with noise between them, the same for the same salt.
inline std::vector<u8> Content(u32 size, u32 salt) {
    std::vector<u8> v(size);
    u32 x = salt * 2654435761u + 1;
    for (u32 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = i % 5000 < 4000 ? u8('A' + (i / 11 + salt) % 23) : u8(x >> 24);
    }
    return v;
}

// The pool on the loopback net, its own timer calls, a fake clock and a
// fresh port pair.
inline void LoopbackSetUp(const TempProfile& profile, u16* primary, u16* alternate) {
    OsTestInit();
    g_now = 1000000;
    TimeSetSources(FakeMs, nullptr);
    g_mapped.clear();
    FcSrvTestSetNet(&kLoopbackNet);
    FcSrvTestSetManualTimer(true);
    FcSrvSetProfilePath(profile.Path16().c_str());
    DnsNameSetServiceDomain("fcloop", "invalid");
    *primary = testfs::PickPort();
    do
        *alternate = testfs::PickPort();
    while (*alternate == *primary);
    ASSERT_TRUE(*primary && *alternate);
    FcSrvSetPorts(*primary, *alternate);
}

inline void LoopbackTearDown(testfs::TestFileServer* server) {
    FcSrvTestSetNet(nullptr);
    server->Stop();
    PlatLookupTestMap(nullptr, nullptr, 0);
    PlatLookupTestHold(false);
    TimeSetSources(nullptr, nullptr);
}

// Polls (real time, generous) until done() holds; meanwhile lets the fake
// clock pass five seconds per round when advance() says so, so that retries
// and silence limits come due (and a server tried 3 to 10 s ago counts as
// heard).
template <class Done, class Adv>
bool PollUntil(Done done, Adv advance, int seconds = 90) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (advance()) {
            Advance(5000);
            FcSrvTimer();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace fctest
