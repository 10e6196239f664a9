// Test peer for program replacement. Every generation logs what it saw to
// $TL_PROBE_LOG; the lock folder comes from $TL_PROBE_LOCKS.
//   patch_probe sign <file> <signature out> <key out>   (fixed test key)
//   patch_probe patch <new program> <signature|-> <key|-> [args...]
//     ($TL_PROBE_RESTART set: the new program is asked to restart)
//   patch_probe launch <program>                         (start it, no data)
//   patch_probe hold                                     (lock, log, quit holding)
//   patch_probe busy <seconds>                           (just run)
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/os/OsPatch.h"
#include "Base/os/OsStr.h"
#include "Platform/PlatNamedMutex.h"
#include "Platform/PlatPatch.h"
#include "Platform/PlatProcess.h"
#include "Platform/PlatThread.h"

namespace {

// A program file ending in these bytes counts as the new build; main compares them without the
// terminating zero.
const char kTrailer[] = "PATCH-PROBE-NEW-BUILD";

// Opens, appends and closes for each line, so processes that follow one another share one log and
// a line is written out before its process quits. Without the variable nothing is logged.
void Log(const std::string& line) {
    const char* path = std::getenv("TL_PROBE_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// "-" stands for a signature or key that is left out and gives an empty vector.
std::vector<uint8_t> Read(const char* path) {
    std::vector<uint8_t> bytes;
    if (std::strcmp(path, "-") != 0)
        PlatFileReadWhole(path, &bytes);
    return bytes;
}

// The file is closed even after a short write, and a failed close counts as a failed write.
bool Write(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The key pair comes from a fixed seed (1, 8, 15, ...), so each run gives the same public key, and
// the same file gets the same signature. The signature is detached: the signed file itself stays
// unchanged.
int Sign(const char* file, const char* sigOut, const char* keyOut) {
    if (sodium_init() < 0)
        return 2;
    unsigned char seed[crypto_sign_SEEDBYTES];
    for (size_t i = 0; i < sizeof(seed); ++i)
        seed[i] = static_cast<unsigned char>(i * 7 + 1);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    const std::vector<uint8_t> data = Read(file);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk);
    return Write(sigOut, sig, sizeof(sig)) && Write(keyOut, pk, sizeof(pk)) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "sign") == 0)
        return Sign(argv[2], argv[3], argv[4]);
    // Must come before the first use of the patch lock. Signing has already returned, as it takes
    // no lock.
    if (const char* locks = std::getenv("TL_PROBE_LOCKS"))
        PlatNamedMutexSetFolder(locks);
    const std::string self = PlatProcessSelfPath();
    // Quits without unlocking, so the next holder has to get the lock from a process that is gone.
    // Two of these at once should log enter, leave, enter, leave; two enters in a row would mean
    // both held it.
    if (argc >= 2 && std::strcmp(argv[1], "hold") == 0) {
        OsPatchLock();
        Log("enter");
        PlatSleepMs(300);
        Log("leave");
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "busy") == 0) {
        PlatSleepMs(static_cast<uint32_t>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "launch") == 0) {
        // The started program arrives here with the same command and finds that it is the target,
        // so it logs and stops instead of launching again. The paths are compared as text, so the
        // argument must be spelled as the platform reports it.
        if (self == argv[2]) {
            Log("launched " + self);
            return 0;
        }
        const std::u16string target = OsUtf8ToWide(argv[2]);
        return OsPatchRun(nullptr, 0, nullptr, 0, target.c_str(), 0) ? 0 : 3;
    }
    if (argc < 5 || std::strcmp(argv[1], "patch") != 0)
        return 2;
    // False means that this process has passed its work on and must end here, before it acts as
    // the old or the new program.
    if (!OsPatchFinish()) {
        Log("handed over " + self);
        return 0;
    }
    const std::vector<uint8_t> own = Read(self.c_str());
    const size_t n = sizeof(kTrailer) - 1;
    // The file's ending, not the arguments, tells the generations apart. Without this stop the new
    // build would go on to patch again. The size test keeps the pointer inside files shorter than
    // the marker.
    if (own.size() >= n && std::memcmp(own.data() + own.size() - n, kTrailer, n) == 0) {
        std::string line = "new " + self;
        for (int i = 1; i < argc; ++i)
            line += std::string("|") + argv[i];
        Log(line);
        return 0;
    }
    const std::vector<uint8_t> build = Read(argv[2]);
    const std::vector<uint8_t> sig = Read(argv[3]);
    const std::vector<uint8_t> key = Read(argv[4]);
    // No key is passed as a null pointer with size 0.
    OsPatchSetPublicKey(key.empty() ? nullptr : key.data(), static_cast<uint32_t>(key.size()));
    Log("old " + self);
    const uint32_t started =
        OsPatchRun(build.data(), static_cast<uint32_t>(build.size()), sig.data(),
                   static_cast<uint32_t>(sig.size()), nullptr,
                   std::getenv("TL_PROBE_RESTART") ? 1 : 0);
    // Exit code 0 means the new program was started, 3 that it was refused; 2 is a usage error.
    Log(started ? "started" : "refused");
    return started ? 0 : 3;
}
