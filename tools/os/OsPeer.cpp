// Second process for the OS layer's cross-process tests.
//   instance <lockdir> <title> <holdms> <outfile>
//   start <title> <waitms> <holdms> <outfile>   (the program's start: default lock folder,
//         patch mutex taken and given back, then the single-instance check)
//   regcheck <regdir>
//   regfill <regdir> <prefix> <count>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Base/os/OsInstance.h"
#include "Base/os/OsPatch.h"
#include "Base/os/OsReg.h"
#include "Platform/PlatNamedMutex.h"
#include "Platform/PlatRegistry.h"

namespace {

// The lock folder is set before the check that uses it. After reporting, the process stays alive
// for the hold time, so that another one can meet a running instance.
int Instance(char** argv) {
    PlatNamedMutexSetFolder(argv[2]);
    u32 notFound = 0;
    u32 result = OsSingleInstance(argv[3], &notFound);
    // Written under another name and then renamed, so whoever waits for the output file finds it
    // complete.
    std::string temp = std::string(argv[5]) + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "%u %u\n", result, notFound);
        std::fclose(f);
        std::rename(temp.c_str(), argv[5]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    return 0;
}

// Sets no lock folder, so the default one is used. The wait limit is set ahead of the check that
// it bounds.
int Start(char** argv) {
    OsPatchLock();
    OsPatchUnlock();
    OsSetInstanceWaitLimit(u32(std::atoi(argv[3])));
    u32 notFound = 0;
    u32 result = OsSingleInstance(argv[2], &notFound);
    std::string temp = std::string(argv[5]) + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        // The folder is reported as well, because the caller did not choose it.
        std::fprintf(f, "%u %u %s\n", result, notFound, PlatNamedMutexFolder().c_str());
        std::fclose(f);
        std::rename(temp.c_str(), argv[5]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    return 0;
}

// The caller must have written TEXT and count beforehand. Exit code 3 means the key did not open,
// 4 that a value differed. The peer's own values are written in either of the other cases, so the
// caller can check the opposite direction too.
int RegCheck() {
    OsRegKey key = OsRegOpenKey(kOsRegCurrentUser, u"Software\\TlTest", kOsRegAllAccess);
    if (!key)
        return 3;
    char16_t text[64];
    u32 value = 0;
    OsRegReadString(key, u"TEXT", 64, text);
    bool ok = std::u16string(text) == u"h\u00e9llo = 100% \\ \u2713" &&
              OsRegReadDword(key, u"count", &value) == 1 && value == 0xDEADBEEF;
    OsRegWriteString(key, u"Peer", u"from the peer \u00e9");
    OsRegWriteDword(key, u"PeerCount", 7);
    OsRegCloseKey(key);
    return ok ? 0 : 4;
}

// Each value equals its index: prefix "a" and count 3 give a0 = 0, a1 = 1, a2 = 2. Peers with
// distinct letter prefixes can fill the same key without overwriting each other.
int RegFill(char** argv) {
    OsRegKey key = OsRegCreateKey(kOsRegCurrentUser, u"Software\\TlFill", kOsRegAllAccess);
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        std::string name = std::string(argv[3]) + std::to_string(i);
        // Widens byte by byte, so the prefix must be ASCII.
        OsRegWriteDword(key, std::u16string(name.begin(), name.end()).c_str(), static_cast<u32>(i));
    }
    OsRegCloseKey(key);
    return key ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && !std::strcmp(argv[1], "instance"))
        return Instance(argv);
    if (argc == 6 && !std::strcmp(argv[1], "start"))
        return Start(argv);
    // Both registry commands need the folder set before they open a key.
    if (argc >= 3)
        PlatRegSetFolder(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "regcheck"))
        return RegCheck();
    if (argc == 5 && !std::strcmp(argv[1], "regfill"))
        return RegFill(argv);
    std::fprintf(stderr, "usage: os_peer instance|start|regcheck|regfill ...\n");
    return 2;
}
