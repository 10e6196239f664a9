#include "Archive/DnPatch.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Archive/DnProgress.h"
#include "Archive/InstCheck.h"
#include "Base/os/ExeAddr.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/File.h"
#include "Base/os/OsInstance.h"
#include "Base/os/OsPatch.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/DnsName.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatLookup.h"
#include "Platform/PlatPatch.h"
#include "Platform/PlatThread.h"
#include "Text/Const.h"

void DnRepairProgress(u32 step, u32 total);
void DnErrorTerminal(const char16_t* message);

namespace {

constexpr u32 FC_DEFAULT_PORT = 6112;

// Said in the program's own words until the text tables carry it.
constexpr const char* DN_DAMAGED_ARCHIVE_TEXT =
    "Damaged Archive File\n"
    "Korvanthel could not read its data archive \"%S\": the file is damaged. Move it aside "
    "or delete it, then start Korvanthel again to download it anew.";

// Stand-ins until the modules are plugged in: no file server answers.
void NoInit(ExeFileArchive*, u32) {}
void NoShutdown() {}
u32 NoRequest(const u32*, u32, u32) {
    return 0;
}
u32 NoProgram() {
    return 0;
}
u32 NoServer(u32) {
    return FC_STATUS_NO_SERVER;
}
u32 NoStatus(FcStatusRecord* out) {
    std::memset(out, 0, sizeof(*out));
    return FC_STATUS_NO_SERVER;
}
u32 NoProgramId(u32* out) {
    *out = 0;
    return FC_STATUS_NO_SERVER;
}
void NoMode(u32) {}
u32 NoStore() {
    return 0;
}
u32 NoDisc() {
    return 1;
}
u32 One() {
    return 1;
}
u32 NoInstall(const void*, u32, const void*, u32, const char16_t*, u32) {
    LogPrintfA(1, "No installer in this build");
    return 0;
}
void InstalledPath(char16_t* out, u32 size) {
    InstReadInstalledPath(size, out);
}
// Gives the folder of the running program, or an empty text when its name cannot be had or split.
void ProgramFolder(char16_t* out, u32 size) {
    char16_t self[OS_MAX_PATH];
    GetModuleName(nullptr, self, OS_MAX_PATH);
    if (!self[0] || !PathGetDir(out, self, size))
        out[0] = 0;
}

const DnPatchServices kStandIns = {
    NoInit,       NoShutdown, NoRequest,     NoProgram,       NoServer,   NoStatus,
    NoProgramId,  NoMode,     NoStore,       NoShutdown,      NoShutdown, DnErrorTerminal,
    NoDisc,       NoInstall,  InstalledPath, ProgramFolder, One,
};

// A copy, so single entries can be replaced without touching kStandIns.
DnPatchServices s_svc = kStandIns;

// Null while closed. s_volume is taken from this handle and is dropped together with it.
HArchive s_archive = nullptr;
ExeFileArchive* s_volume = nullptr;
u32 s_users = 0;
std::u16string s_testArchivePath;
void (*s_sleep)(u32) = nullptr;

DnSplashBase* s_splash = nullptr;
bool s_installMode = false;
char16_t s_installFolder[OS_MAX_PATH];

void Sleep(u32 ms) {
    if (s_sleep)
        s_sleep(ms);
    else
        PlatSleepMs(ms);
}

void ShowRow(u32 row) {
    const std::u16string text = OsUtf8ToWide(ConstTxtEmbGet(row));
    s_svc.errorShow(text.c_str());
}

void DestroySplash() {
    if (!s_splash)
        return;
    DnSplashBase* w = s_splash;
    // Cleared first, so code reached from the destructor finds no splash.
    s_splash = nullptr;
    delete w;
}

// Headless runs tell the terminal how the patch step went.
template <typename... Args>
void Say(const char* format, Args... args) {
    char text[256];
    StrPrintfA(text, sizeof(text), format, args...);
    // Printed through %s, so a percent sign in the finished text is not read as a format again.
    LogPrintfA(2, "%s", text);
    std::fprintf(stderr, "tolvanir: %s\n", text);
}

// Joins the reasons with a semicolon, so one run can report several refused entries. A null error
// drops them.
void Refuse(std::string* error, const std::string& what) {
    if (!error)
        return;
    if (!error->empty())
        *error += "; ";
    *error += what;
}

// The stored program and the signature that ends it.
bool ReadProgram(u32 fileId, std::vector<u8>* bytes) {
    u32 error = 0;
    HFile file = FileOpenById(fileId, FILE_READ, &error);
    if (!file)
        return false;
    while (!FileIsReady(file))
        Sleep(1);
    u32 size = 0;
    const void* content = FileLock(file, &size);
    // Copied out here because the locked memory is given back by FileUnlock.
    if (content)
        bytes->assign(static_cast<const u8*>(content), static_cast<const u8*>(content) + size);
    FileUnlock(file, content);
    HandleClose(file);
    return content != nullptr;
}

}  // namespace

void DnSetPatchServices(const DnPatchServices* services) {
    s_svc = kStandIns;
    if (!services)
        return;
    auto take = [](auto& to, auto from) {
        if (from)
            to = from;
    };
    take(s_svc.fcInitialize, services->fcInitialize);
    take(s_svc.fcShutdown, services->fcShutdown);
    take(s_svc.fcRequestFiles, services->fcRequestFiles);
    take(s_svc.fcRequestProgram, services->fcRequestProgram);
    take(s_svc.fcRequestStatus, services->fcRequestStatus);
    take(s_svc.fcGetStatus, services->fcGetStatus);
    take(s_svc.fcGetProgramId, services->fcGetProgramId);
    take(s_svc.fcSetMode, services->fcSetMode);
    take(s_svc.fcStoreNow, services->fcStoreNow);
    take(s_svc.dnSendCollected, services->dnSendCollected);
    take(s_svc.dnReset, services->dnReset);
    take(s_svc.downloadsEnabled, services->downloadsEnabled);
    take(s_svc.errorShow, services->errorShow);
    take(s_svc.discInstall, services->discInstall);
    take(s_svc.installProgram, services->installProgram);
    take(s_svc.installedPath, services->installedPath);
    take(s_svc.defaultInstallFolder, services->defaultInstallFolder);
}

// A test path wins. Otherwise the archive lies beside the program; if the join fails, the bare
// name is used, which resolves against the current directory.
std::u16string DnArchivePath() {
    if (!s_testArchivePath.empty())
        return s_testArchivePath;
    char16_t folder[OS_MAX_PATH], path[OS_MAX_PATH];
    ProgramFolder(folder, OS_MAX_PATH);
    std::u16string name = std::u16string(DN_SHORT_NAME) + u".dat";
    if (!PathJoin(path, OS_MAX_PATH, folder, name.c_str()))
        return name;
    return path;
}

u32 DnStartup() {
    if (PropGetContext())
        AssertFatal("!PropGetContext()", TL_FILE, __LINE__);
    if (!OsPatchFinish()) {
        // The final program takes over; shut-down still closes one user.
        ++s_users;
        return 0;
    }
    u32 notFound = 0;
    // Nonzero ends this start; row 11 is shown only when notFound is set too. No user has been
    // counted yet, which is why DnShutdown tests s_users before closing.
    if (OsSingleInstance(DN_PRODUCT_NAME, &notFound)) {
        if (notFound)
            ShowRow(11);
        return 0;
    }
    return DnArchiveOpen(1);
}

// Counts a user before anything can fail, so each call, even one that returned 0, needs its
// DnArchiveClose. With open 0 it does just the counting. A call while the archive is open shares
// the handle.
u32 DnArchiveOpen(u32 open) {
    ++s_users;
    if (s_archive || !open)
        return 1;
    if (FileGetLayer() != ExeFileLayerGet())
        FileSetLayer(ExeFileLayerGet());
    const std::u16string path = DnArchivePath();
    u32 error = 0;
    for (u32 attempt = 0; attempt < DN_OPEN_ATTEMPTS; ++attempt) {
        // No wait before the first attempt, so n attempts wait at most n - 1 times.
        if (attempt)
            Sleep(DN_OPEN_RETRY_MS);
        error = 0;
        s_archive = ArchiveOpen(path.c_str(), FILE_READ | FILE_WRITE, &error, DnRepairProgress);
        if (s_archive)
            break;
        LogPrintfW(1, u"Unable to open archive '%s' (%u), attempt %u", path.c_str(), error,
                   attempt + 1);
        // Waiting cannot mend a damaged file.
        if (error == FILE_ERR_ARCHIVE)
            break;
    }
    if (!s_archive) {
        char text[1024];
        // Both texts get the path as their one argument, so row 10 must take a UTF-16 string just
        // as the built-in text does with %S.
        StrPrintfA(text, sizeof(text),
                   error == FILE_ERR_ARCHIVE ? DN_DAMAGED_ARCHIVE_TEXT : ConstTxtEmbGet(10),
                   path.c_str());
        const std::u16string message = OsUtf8ToWide(text);
        s_svc.errorShow(message.c_str());
        return 0;
    }
    // The file keeps the permissions it was created with: it is nobody
    // else's to write.
    ArchiveSetDefault(s_archive);
    // The cast checks nothing at run time: the volume has to come from the file layer set above.
    s_volume = static_cast<ExeFileArchive*>(FileGetVolume(s_archive));
    return 1;
}

void DnArchiveClose() {
    ASSERT(s_users);
    if (--s_users || !s_archive)
        return;
    ArchiveSetFlushMode(s_archive, true);
    if (!PropGetContext())
        ArchiveSetDefault(nullptr);
    HandleClose(s_archive);
    s_archive = nullptr;
    s_volume = nullptr;
}

ExeFileArchive* DnArchiveGetVolume() {
    return s_volume;
}

void DnArchiveSetCommit(u32 on) {
    if (s_archive)
        ArchiveSetFlushMode(s_archive, on != 0);
}

void DnDestroySplash() {
    DestroySplash();
}

void DnShutdown() {
    if (PropGetContext())
        AssertFatal("!PropGetContext()", TL_FILE, __LINE__);
    DestroySplash();
    // The file client was given the volume, so it stops before the archive closes.
    s_svc.fcShutdown();
    if (s_users)
        DnArchiveClose();
    s_svc.dnReset();
}

// The stored file is the program followed by DN_SIGNATURE_SIZE bytes of signature. In install mode
// both parts go to the installer, with a target in the install folder; otherwise they go to
// OsPatchRun. Both get pointers into the local bytes, which live until this returns.
u32 DnSplashHandover(u32 programFileId, u32 installMode, u32 restart) {
    std::vector<u8> bytes;
    if (!ReadProgram(programFileId, &bytes))
        AssertFatal("program file", TL_FILE, __LINE__);
    // Equal sizes are refused too, since no program would be left.
    if (bytes.size() <= DN_SIGNATURE_SIZE) {
        LogPrintfA(0, "Program file %#x carries no signature", programFileId);
        return 0;
    }
    const u32 size = u32(bytes.size() - DN_SIGNATURE_SIZE);
    const u8* signature = bytes.data() + size;
    if (installMode) {
        char16_t target[OS_MAX_PATH];
        // The program's extension of this system (none here).
        const std::u16string name = std::u16string(DN_SHORT_NAME) + PLAT_PROGRAM_EXT;
        if (!PathJoin(target, OS_MAX_PATH, s_installFolder, name.c_str()))
            return 0;
        return s_svc.installProgram(bytes.data(), size, signature, DN_SIGNATURE_SIZE, target,
                                    restart)
                   ? 1
                   : 0;
    }
    // The program replaces the running one (its name has no product
    // extension here).
    return OsPatchRun(bytes.data(), size, signature, DN_SIGNATURE_SIZE, nullptr, restart);
}

// Works through phases, pausing 10 ms between passes: 0 asks for the current program's id, 1
// fetches that program, 2 hands over to it, 3 runs the disc step, 4 fetches the start files, 5 is
// done, 6 has failed and only keeps the splash running until its Update returns 0. A current
// program goes 0, 3, 4, 5; a different one 0, 1, 2. Returns 1 just when start-up may go on; the
// splash then stays up until DnDestroySplash or DnShutdown.
u32 DnPatch(u32 installMode, u32 image, u32 discInstall, u32 restart, u32 fqdn) {
    if (!PropIsInteractive())
        AssertFatal("PropIsInteractive()", TL_FILE, __LINE__);
    s_svc.fcInitialize(s_volume, fqdn);
    s_svc.dnSendCollected();
    s_svc.fcSetMode(1);
    static const DnTrackSource source = {
        [] { s_svc.fcStoreNow(); },
        [](DnTrackStatus* out) {
            FcStatusRecord r;
            const u32 status = s_svc.fcGetStatus(&r);
            // Copies as many bytes as DnTrackStatus has, so that type must match the start of
            // FcStatusRecord field for field.
            std::memcpy(out, &r, sizeof(*out));
            return status;
        },
        [] { return s_svc.downloadsEnabled(); },
        DnArchiveSetCommit,
        [] {
            // Switching it on writes what is pending.
            DnArchiveSetCommit(1);
            DnArchiveSetCommit(0);
        },
    };
    DnTrackSetSource(&source);

    s_installMode = installMode != 0;
    s_installFolder[0] = 0;
    s_svc.defaultInstallFolder(s_installFolder, OS_MAX_PATH);

    u32 phase = 0, request = 0, programId = 0;
    u32 status = ~0u;
    FcStatusRecord record{};
    bool requested = false;
    for (;; Sleep(10)) {
        if (phase == 0) {
            s_svc.fcStoreNow();
            status = s_svc.fcGetProgramId(&programId);
            if (s_svc.fcGetStatus(&record) == FC_STATUS_DONE && status < FC_STATUS_DONE)
                s_svc.fcGetProgramId(&programId);
            // Status values are ordered: below FC_STATUS_DONE is still under way, above it is a
            // failure.
            if (status > FC_STATUS_DONE) {
                phase = 6;
            } else if (status == FC_STATUS_DONE) {
                // An install needs the program's bytes even when the ids are equal.
                if (installMode || programId != ConstManifestProgramFileId()) {
                    LogPrintfA(2, "Program %#x announced, running %#x", programId,
                               ConstManifestProgramFileId());
                    phase = 1;
                } else {
                    phase = 3;
                }
            }
        }
        if (phase == 1 || phase == 4) {
            // Later passes come through here again, but the request is sent once and then polled.
            if (!requested) {
                requested = true;
                if (phase == 1) {
                    request = s_svc.fcRequestProgram();
                } else {
                    u32 count = 0;
                    const u32* ids = ConstManifestGet(0, &count);
                    const u32 flags = FC_PRIORITY_HIGH | (image ? FC_REQUEST_EVERY_FILE : 0u);
                    request = s_svc.fcRequestFiles(ids, count, flags);
                }
            }
            s_svc.fcStoreNow();
            status = s_svc.fcRequestStatus(request);
            // The request may finish between the two calls. Asking again keeps the splash from
            // getting an overall done together with an unfinished request.
            if (s_svc.fcGetStatus(&record) == FC_STATUS_DONE && status < FC_STATUS_DONE)
                status = s_svc.fcRequestStatus(request);
            if (status > FC_STATUS_DONE) {
                phase = 6;
            } else if (status == FC_STATUS_DONE) {
                phase = phase == 1 ? 2 : 5;
                requested = false;
            }
        }
        if (phase == 3) {
            if (discInstall || installMode) {
                // The splash goes before the disc step, which has its own window; the next pass
                // makes a new one.
                DestroySplash();
                if (!s_svc.discInstall())
                    return 0;
            }
            phase = 4;
            continue;
        }
        if (!s_splash) {
            if (installMode)
                s_splash = new DnSplashInstallWindow;
            else
                s_splash = new DnSplashPatchWindow;
        }
        if (status == ~0u)
            AssertFatal("status != -1", TL_FILE, __LINE__);
        if (!s_splash->Update(status, record)) {
            DestroySplash();
            return 0;
        }
        if (phase == 2 && s_splash->Ready()) {
            Say("the file server has program %#x (this is %#x): handing over", programId,
                ConstManifestProgramFileId());
            // Without install mode the run ends here whether or not the handover worked. A failed
            // install keeps its window to say so.
            if (DnSplashHandover(programId, installMode, restart) || !installMode) {
                DestroySplash();
                return 0;
            }
            // The cast holds because install mode creates this window type above.
            static_cast<DnSplashInstallWindow*>(s_splash)->InstallFailed();
            phase = 6;
        }
        if (phase == 5) {
            u32 count = 0;
            ConstManifestGet(0, &count);
            Say("program %#x is current; the start files (%u) are in the archive", programId, count);
            OsWindowRedraw(s_splash);
            // With image set the run ends once the files are there, so start-up does not go on.
            return image ? 0 : 1;
        }
    }
}

// Entries are taken one by one: a missing one is skipped, and a bad one makes the result false
// while the good ones stay in force. A file that cannot be read is refused as a whole.
bool DnLoadPatchSettings(const char16_t* path, std::string* error) {
    HProfile profile = ProfileCreate();
    bool ok = true;
    if (ProfileAddFile(profile, path)) {
        if (const char16_t* text = ProfileGetString(profile, u"Patch", u"PublicKey", nullptr, 0)) {
            u8 key[32];
            if (StrHexToBytesW(text, key, sizeof key)) {
                OsPatchSetPublicKey(key, sizeof(key));
            } else {
                Refuse(error, "PublicKey is not 32 bytes in hexadecimal");
                ok = false;
            }
        }
        if (const char16_t* text = ProfileGetString(profile, u"Patch", u"FileServer", nullptr, 0)) {
            ExeSockAddr addr;
            if (ExeAddrParse(&addr, text, FC_DEFAULT_PORT)) {
                // Every file server's name answers with this address.
                for (u32 slot = 1; slot <= FC_SLOTS; ++slot)
                    for (u32 fqdn = 0; fqdn < 2; ++fqdn) {
                        // Slots count from 1, and each has a short and a fully qualified name.
                        char16_t name[128];
                        DnsNameBuild(0, u"File", slot, 1, 128, name, fqdn ? u32(DNS_NAME_FQDN) : 0u);
                        PlatLookupSetHost(OsWideToUtf8(name).c_str(), &addr.addr, 1);
                    }
                const u32 port = ExeAddrGetPort(&addr);
                if (port != FC_DEFAULT_PORT)
                    FcSrvSetPorts(port, port);
            } else {
                Refuse(error, "FileServer is not an address a.b.c.d with an optional :port");
                ok = false;
            }
        }
        for (u32 list = 0; list < CONST_MANIFEST_LISTS; ++list) {
            char16_t key[16];
            // Gives Manifest0, Manifest1 and so on; 16 characters leave room for seven digits and
            // the terminating zero.
            StrPrintfW(key, 16, u"Manifest%u", list);
            const char16_t* text = ProfileGetString(profile, u"Patch", key, nullptr, 0);
            if (!text)
                continue;
            const std::string ids = OsWideToUtf8(text);
            if (!ConstManifestSetText(list, ids.c_str())) {
                Refuse(error, OsWideToUtf8(key) + " is not a list of hexadecimal ids");
                ok = false;
            }
        }
    } else {
        // Said here: without it the patch step can only fail to connect.
        Refuse(error, "the settings file is missing or cannot be read; it names the file server "
                      "(FileServer in section [Patch])");
        ok = false;
    }
    ProfileClose(profile);
    return ok;
}

// The caller gets the flow's own buffer of OS_MAX_PATH characters. DnPatch fills it with the
// default at its start, so a folder written earlier is lost.
char16_t* DnInstallFolderBuffer() {
    return s_installFolder;
}

bool DnHasInstalledProgram() {
    char16_t path[OS_MAX_PATH];
    // Set beforehand, so a service that writes nothing counts as no installed program.
    path[0] = 0;
    s_svc.installedPath(path, OS_MAX_PATH);
    return path[0] != 0;
}

DnSplashBase* DnTestSplash() {
    return s_splash;
}

void DnTestSetSleep(void (*sleep)(u32 ms)) {
    s_sleep = sleep;
}

void DnTestSetArchivePath(const char16_t* path) {
    s_testArchivePath = path ? path : u"";
}

// The archive must be closed first. Services, sleep hook and test path stay as they are.
void DnTestReset() {
    ASSERT(!s_archive);
    DestroySplash();
    s_users = 0;
}
