#pragma once
// The patch step of start-up: finishing a pending self-patch, the single
// instance, the data archive, and the loop behind the splash window that
// brings the program and the start manifest up to date.
#include <string>

#include "Archive/ExeFile.h"
#include "Archive/Fc.h"
#include "Archive/DnDlg.h"
#include "Base/rtl/Types.h"

constexpr char DN_PRODUCT_NAME[] = "Korvanthel";
constexpr char16_t DN_SHORT_NAME[] = u"Kv";
constexpr u32 DN_OPEN_ATTEMPTS = 10;
constexpr u32 DN_OPEN_RETRY_MS = 500;
// An Ed25519 signature of the rest ends the program file as the servers keep it.
constexpr u32 DN_SIGNATURE_SIZE = 64;

// 1: start-up goes on; 0: the process ends. Entry thread, before any context.
u32 DnStartup();
// 1: start-up goes on; 0: the process ends. On the interactive context.
u32 DnPatch(u32 installMode, u32 image, u32 discInstall, u32 restart, u32 fqdn);
u32 DnArchiveOpen(u32 open);
void DnArchiveClose();
ExeFileArchive* DnArchiveGetVolume();
void DnArchiveSetCommit(u32 on);
// The splash window left for the start callback to destroy.
void DnDestroySplash();
void DnShutdown();
// Hands the stored program file over: self-patch, or the installer in install mode.
u32 DnSplashHandover(u32 programFileId, u32 installMode, u32 restart);
// The archive's path: the program folder, the short name and ".dat".
std::u16string DnArchivePath();

// What the flow uses of the file client, the download queue, the dialogs
// and the installer; null entries keep stand-ins that answer as a module
// with nothing to do (the file client's stand-in finds no server).
struct DnPatchServices {
    void (*fcInitialize)(ExeFileArchive* archive, u32 fqdn);
    void (*fcShutdown)();
    u32 (*fcRequestFiles)(const u32* baseIds, u32 count, u32 flags);
    u32 (*fcRequestProgram)();
    u32 (*fcRequestStatus)(u32 requestId);
    u32 (*fcGetStatus)(FcStatusRecord* out);
    u32 (*fcGetProgramId)(u32* out);
    void (*fcSetMode)(u32 mode);
    u32 (*fcStoreNow)();
    // Sends the requests collected so far and stops collecting.
    void (*dnSendCollected)();
    // Frees the tracked download requests.
    void (*dnReset)();
    // Modal error window with an OK button.
    void (*errorShow)(const char16_t* message);
    // 1 done or nothing to do, 0 cancelled.
    u32 (*discInstall)();
    u32 (*installProgram)(const void* data, u32 size, const void* signature, u32 signatureSize,
                          const char16_t* target, u32 restart);
    // The installed program's path, empty when none.
    void (*installedPath)(char16_t* out, u32 size);
    void (*defaultInstallFolder)(char16_t* out, u32 size);
    u32 (*downloadsEnabled)();
};
void DnSetPatchServices(const DnPatchServices* services);

// Settings of the patch step (INI form, section "Patch"): PublicKey, the
// program signing key as 64 hexadecimal digits; FileServer, an address
// "a.b.c.d[:port]" that every file server's name stands for (the file
// servers' own port pair when a port is given); Manifest0..Manifest2, lists
// of base ids in hexadecimal. A missing file or key leaves the setting as it
// is; a malformed value is refused with the reason in *error.
bool DnLoadPatchSettings(const char16_t* path, std::string* error);

// Splash windows of the loop (512 x 360, titled with the product's name);
// each tracks the download progress while it exists.
class DnSplashBase : public DnDlg {
public:
    DnSplashBase();
    ~DnSplashBase() override;
    // 0 when the window is gone.
    virtual u32 Update(u32 status, const FcStatusRecord& record) = 0;
    virtual bool Ready() const = 0;
    // The message of the error layout, empty before.
    const std::u16string& Message() const { return m_message; }
    // The OK button of the error layout.
    u32 OkId() const { return m_okId; }
    u32 state = 0;

protected:
    // The error layout: the message and an OK button (id); the message also
    // goes to the log and the terminal.
    void ShowError(u32 row, u32 buttonId);
    // A line typed on the terminal since the error layout was built.
    bool Answered() const;
    std::u16string m_message;
    u32 m_answerMark = 0;
    u32 m_okId = 0;
};

class DnSplashPatchWindow final : public DnSplashBase {
public:
    u32 Update(u32 status, const FcStatusRecord& record) override;
    bool Ready() const override { return state == 1; }
    void OnCommand(u32 id) override;

private:
    void Refresh(u32 status, const FcStatusRecord& record);
    u32 m_lastRefresh = 0;
    u32 m_lastKey = 0;
    bool m_refreshed = false;
};

class DnSplashInstallWindow final : public DnSplashBase {
public:
    u32 Update(u32 status, const FcStatusRecord& record) override;
    bool Ready() const override { return state == 4; }
    void OnCommand(u32 id) override;
    void InstallFailed();

private:
    void Location();
    void Downloading();
    // The connecting animation; true once it is done.
    bool Connecting(bool connected);
    u32 m_t0 = 0, m_t1 = 0;
    bool m_started = false, m_connected = false;
    u32 m_bar = ~0u;
};

// Asks what to do about the installed copy at installedPath: 0 run (or
// patch) it, 1 reinstall here, 2 uninstall, 3 the window was closed.
u32 DnInstalledDialog(const char16_t* installedPath, u32 noRunOption, u32 internetCafe);

// Steps of the connecting bar (0..4096) t ms after it started: each step
// costs 1/1024 more than the one before.
u32 DnConnectSteps(u32 t);

// Test hooks.
DnSplashBase* DnTestSplash();
// Sleeps of the loop and the retries go through this (null: real sleeps).
void DnTestSetSleep(void (*sleep)(u32 ms));
// Where the archive is opened (empty: beside the program).
void DnTestSetArchivePath(const char16_t* path);
// Whether a line typed on the terminal answers a waiting window (default on).
void DnTestSetTerminalAnswers(bool on);
// Forgets the archive and the flow's state (the archive must be closed).
void DnTestReset();
