#include "Base/os/OsPatch.h"

#include <errno.h>

#include <cstring>

#include "Base/os/OsInstance.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatNamedMutex.h"
#include "Platform/PlatOpener.h"
#include "Platform/PlatPatch.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatProcess.h"
#include "Platform/PlatSysInfo.h"
#include "Platform/PlatThread.h"

namespace {

PlatNamedMutex* s_mutex = nullptr;
bool s_mutexUnavailable = false;  // no private place for it: patching goes on unguarded
u8 s_key[PLAT_SIGN_KEY_BYTES];
bool s_haveKey = false;

constexpr u32 kNumberedNames = 1000;

std::string Utf8(const char16_t* path) {
    return OsWideToUtf8(path);
}

void SelfPath(char16_t* out) {
    const std::u16string self = OsUtf8ToWide(PlatProcessSelfPath());
    StrCopyW(out, self.c_str(), OS_MAX_PATH);
}

bool NumberedName(char16_t* out, const char16_t* path, u32 n) {
    char16_t ext[8];
    StrPrintfW(ext, 8, u".%03u", n);
    return PathSetExt(out, path, ext, OS_MAX_PATH);
}

bool IsSecretName(const std::string& token, bool* valueFollows) {
    if (token.size() < 2 || (token[0] != '-' && token[0] != '/'))
        return false;
    for (const char* name : {"password", "email"}) {
        const size_t n = std::strlen(name);
        if (token.size() - 1 >= n && StrCmpIA(token.c_str() + 1, name, static_cast<u32>(n)) == 0) {
            *valueFollows = token.size() - 1 == n;
            return true;
        }
    }
    return false;
}

std::string Joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty())
            line += ' ';
        line += '"' + a + '"';
    }
    return line;
}

void MoveAside(const char16_t* path) {
    char16_t aside[OS_MAX_PATH];
    for (u32 i = 0; i < 100; ++i) {
        if (!NumberedName(aside, path, i))
            return;
        PlatFileDelete(Utf8(aside).c_str());
        if (PlatFileRename(Utf8(path).c_str(), Utf8(aside).c_str()) == 0)
            return;
    }
}

bool SignatureGood(const void* data, u32 size, const void* signature, u32 signatureSize) {
    if (!s_haveKey) {
        LogPrintfA(2, "OsPatch: no public key is set; the new program is refused");
        return false;
    }
    if (!signature || signatureSize == 0) {
        LogPrintfA(2, "OsPatch: the new program has no signature; it is refused");
        return false;
    }
    if (!PlatSignatureVerify(data, size, signature, signatureSize, s_key, sizeof(s_key))) {
        LogPrintfA(2, "OsPatch: the new program's signature does not match; it is refused");
        return false;
    }
    return true;
}

}  // namespace

void OsPatchSetPublicKey(const void* key, u32 size) {
    s_haveKey = key && size == PLAT_SIGN_KEY_BYTES;
    if (s_haveKey)
        std::memcpy(s_key, key, sizeof(s_key));
}

u32 OsPatchSignatureGood(const void* data, u32 size, const void* signature, u32 signatureSize) {
    return SignatureGood(data, size, signature, signatureSize) ? 1 : 0;
}

std::vector<std::string> OsPatchStripSecrets(const std::vector<std::string>& args) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < args.size(); ++i) {
        bool valueFollows = false;
        if (IsSecretName(args[i], &valueFollows)) {
            if (valueFollows)
                ++i;
            continue;
        }
        kept.push_back(args[i]);
    }
    return kept;
}

void OsPatchLock() {
    if (s_mutex || s_mutexUnavailable)
        return;
    bool exists = false;
    u32 error = 0;
    OsLogMutexNotices();
    s_mutex = PlatNamedMutexCreate("TL-Mutex-OsPatch", true, &exists, &error);
    if (!s_mutex) {
        // Outside causes (a lock folder another user took) must not stop the program.
        LogPrintfA(2, "OsPatch: mutex unavailable [%u]; going on without it", error);
        s_mutexUnavailable = true;
        return;
    }
    // An abandoned mutex is taken over by the waiter, as a new creator would.
    if (exists)
        PlatNamedMutexWait(s_mutex, 0xffffffffu);
}

void OsPatchUnlock() {
    if (s_mutexUnavailable && !s_mutex) {
        s_mutexUnavailable = false;
        return;
    }
    if (!s_mutex)
        AssertFatal("s_mutex", "OsPatch", 343);
    PlatNamedMutexRelease(s_mutex);
    PlatNamedMutexClose(s_mutex);
    s_mutex = nullptr;
}

u32 OsPatchWriteFile(const char16_t* path, const void* data, u32 size, u32 waitMs) {
    const std::string target = Utf8(path);
    const u32 start = PlatMonotonicMs();
    bool first = true;
    for (;;) {
        const int busy = PlatFileWriteBusy(target.c_str());
        if (busy == 0)
            break;
        if (first) {
            first = false;
            MoveAside(path);
            continue;
        }
        const u32 spent = PlatMonotonicMs() - start;
        if (busy != ETXTBSY || spent >= waitMs) {
            LogPrintfA(2, "OsPatch: open failed [%u]", static_cast<u32>(busy));
            return 0;
        }
        PlatSleepMs(waitMs - spent < 50 ? waitMs - spent : 50);
    }
    const int error = PlatFileWriteWhole(target.c_str(), data, size);
    if (error) {
        LogPrintfA(2, "OsPatch: write failed [%u]", static_cast<u32>(error));
        return 0;
    }
    return 1;
}

u32 OsPatchExec(const char16_t* path, u32 restart) {
    const std::vector<std::string> self = PlatCommandLineArgs();
    std::vector<std::string> argv{Utf8(path)};
    const std::vector<std::string> args =
        OsPatchStripSecrets(std::vector<std::string>(self.empty() ? self.end() : self.begin() + 1,
                                                     self.end()));
    argv.insert(argv.end(), args.begin(), args.end());
    if (restart)
        argv.push_back("-image");
    if (PlatLaunchDetached(argv))
        return 1;
    LogPrintfA(2, "CreateProcess(%s) failed [%u]", Joined(argv).c_str(), 2u);
    return 0;
}

u32 OsPatchRun(const void* data, u32 size, const void* signature, u32 signatureSize,
               const char16_t* target, u32 restart) {
    if (size > 0 && !SignatureGood(data, size, signature, signatureSize))
        return 0;
    OsPatchLock();
    char16_t program[OS_MAX_PATH];
    if (target && OsFileExists(target))
        StrCopyW(program, target, OS_MAX_PATH);
    else
        SelfPath(program);
    char16_t started[OS_MAX_PATH];
    StrCopyW(started, program, OS_MAX_PATH);
    if (size > 0) {
        bool written = false;
        for (u32 i = 0; i <= kNumberedNames && !written; ++i) {
            const bool ok = i == 0 ? PathSetExt(started, program, u".tmp", OS_MAX_PATH)
                                   : NumberedName(started, program, i - 1);
            if (ok && OsPatchWriteFile(started, data, size, 0)) {
                written = true;
                break;
            }
            if (!ok || !OsFileExists(started) || i == kNumberedNames) {
                LogPrintfW(0, u"Unable to write patch file '%s'", started);
                AssertFatal("Unable to write patch file", TL_FILE, __LINE__);
            }
        }
    }
    if (!OsPatchExec(started, restart)) {
        LogPrintfW(0, u"Unable to execute patch file '%s'", started);
        AssertFatal("Unable to execute patch file", TL_FILE, __LINE__);
    }
    return 1;
}

u32 OsPatchFinish() {
    OsPatchLock();
    char16_t self[OS_MAX_PATH];
    SelfPath(self);
    char16_t program[OS_MAX_PATH];
    if (StrCmpIW(PathFindExt(self), PLAT_PROGRAM_EXT) != 0) {
        std::vector<u8> bytes;
        if (PathSetExt(program, self, PLAT_PROGRAM_EXT, OS_MAX_PATH) &&
            PlatFileReadWhole(Utf8(self).c_str(), &bytes) == 0 &&
            OsPatchWriteFile(program, bytes.data(), static_cast<u32>(bytes.size()), 2000) &&
            OsPatchExec(program, 0))
            return 0;
    } else {
        char16_t name[OS_MAX_PATH];
        if (PathSetExt(name, self, u".tmp", OS_MAX_PATH) && OsFileExists(name))
            OsPatchWriteFile(name, nullptr, 0, 0);
        // Every numbered name a patch may have made, gaps included.
        for (u32 i = 0; i < kNumberedNames; ++i)
            if (NumberedName(name, self, i) && OsFileExists(name))
                PlatFileDelete(Utf8(name).c_str());
    }
    OsPatchUnlock();
    return 1;
}
