/*
 * Takes the client from start-up to exit, calling most other modules through a replaceable table
 * of functions. ClientMain prepares folders, language and options, then hands ClientStartCallback
 * to the event runner, either for a live run or to replay a record. The callback brings modules up
 * and notes them in `s_started`; ClientShutdownHandler takes down what is noted there. ClientExit
 * releases what ClientMain itself opened. A custom table must be set before ClientMain, which
 * otherwise uses the defaults.
 */
#include "App/ClientStart.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "App/AppCrash.h"
#include "App/AppOptions.h"
#include "Base/os/ExeIo.h"
#include "Base/os/ExeThread.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatKeys.h"
#include "Platform/PlatPath.h"

namespace {

// Stand-ins for modules that are not there yet: they answer as a module
// that has nothing to do, and the interface ends the run at once.
const char* NoText(u32) {
    return nullptr;  // the program plugs its embedded texts in
}

const u8* NoTable() {
    static const u8 none[1] = {0};
    return none;
}
u32 Zero() {
    return 0;
}
u32 One() {
    return 1;
}
void Nothing() {}
void NothingU32(u32) {}
void NothingU32U32(u32, u32) {}
void NothingText(const char16_t*) {}
const char16_t* EmptyString(u32) {
    return u"";
}
u32 ZeroOf(u32) {
    return 0;
}
// The 0 makes ClientStartCallback return before interface and sound are marked as started, so
// shut-down leaves both alone.
u32 UiInitializeMissing(LogQueueReader**, const ClientStartParams*) {
    LogPrintfA(1, "Interface not available: ending the run");
    // Whoever runs the program sees where it stops.
    std::fprintf(stderr, "tolvanir: start-up ran; the game interface is not available yet, so the run ends here.\n");
    EvtClose();
    return 0;
}

// The data folder also receives the crash log.
void SetDataDir(const char16_t* dir) {
    // An empty folder keeps the current setting. It is read back afterwards, so the crash log goes
    // to the folder really in use.
    if (dir[0])
        ExeSetDataDir(dir);
    char16_t chosen[260];
    ExeGetDataDir(chosen, 260);
    CrashSetDataDir(OsWideToUtf8(chosen).c_str());
}

// Entries match the fields of ClientModules by position, so both must change together. The patch
// entry answers 1 because 0 would end the run in ClientStartCallback.
const ClientModules s_defaultModules = {
    NoText,
    [](u32, const u8*) {},
    NoTable,
    [](u32) {},
    OsGetDefaultLanguage,
    OsUrlSetLanguage,
    [](const char* const*, u32) {},
    [](char16_t* out, u32 chars) {
        if (chars)
            out[0] = 0;
    },
    SetDataDir,
    NothingText,
    One,
    [] { return i32(0); },
    [](i32) {},
    Zero,
    NothingText,
    NothingU32,
    Nothing,
    [] { return 6112u; },
    NothingU32,
    One,
    [](u32, u32, u32, u32, u32) { return 1u; },
    Nothing,
    Nothing,
    Nothing,
    ZeroOf,
    ZeroOf,
    EmptyString,
    ZeroOf,
    Nothing,
    NothingU32,
    NothingU32,
    NothingU32,
    Nothing,
    Nothing,
    Nothing,
    NothingU32,
    UiInitializeMissing,
    Nothing,
    Nothing,
    NothingU32U32,
    NothingU32,
    [](const ClientSoundFile*) {},
    [](const ClientSoundFile*) {},
    NothingU32,
    Nothing,
    NothingU32,
    Zero,
    NothingText,
};

// Never null: ClientSetModules turns null into the default table.
const ClientModules* s_modules = &s_defaultModules;
// Created by ClientMain and offered to the interface by address; ClientExit destroys it if it is
// still set.
LogQueueReader* s_startLogQueue = nullptr;
// Set before the patch module starts, so ClientExit shuts that module down even when its start-up
// failed.
bool s_patchActive = false;

// Which modules the start callback brought up, so that shut-down calls only those.
enum : u32 {
    STARTED_COMPOSITION = 1,
    STARTED_LOGIN = 2,
    STARTED_INTERFACE = 4,
    STARTED_SOUND = 8,
};
u32 s_started = 0;

const ClientModules& M() {
    return *s_modules;
}

void CopyText(char16_t* dst, u32 chars, const char16_t* src) {
    if (!src)
        AssertFatal("string", "MainCli", __LINE__);
    StrCopyW(dst, src, chars);
}

void Quit() {
    EvtQuit();
}

void SetCrashTexts() {
    for (u32 i = 0; i < CRASH_TEXT_COUNT; ++i) {
        // A null text leaves the crash module's entry as it was.
        if (const char* text = M().constTxtEmbGet(42 + i))
            CrashSetText(i, text);
    }
}

void SetWorkingFolder() {
    std::string exe = PlatGetExePath();
    if (exe.empty())
        return;
    std::error_code ec;
    // The error code form does not throw; if the change fails, start-up goes on in the old folder.
    std::filesystem::current_path(std::filesystem::path(exe).parent_path(), ec);
}

}  // namespace

void ClientSetModules(const ClientModules* modules) {
    // The table is not copied, so it must live as long as the client uses it.
    s_modules = modules ? modules : &s_defaultModules;
    // The crash dialog has its texts from the start, before start-up runs.
    CrashSetTextSource(s_modules->constTxtEmbGet, 42);
}

const ClientModules* ClientDefaultModules() {
    return &s_defaultModules;
}

// Needs the options parsed and the preferences loaded, since it mixes both.
void ClientSessionParams(ClientStartParams* out) {
    // Clears the padding as well, because the block is handed on as raw bytes.
    std::memset(out, 0, sizeof(*out));
    const ClientModules& m = M();
    out->flags = (ParamGetFlag(14) ? 1u : 0u) | (ParamGetFlag(21) ? 2u : 0u);
    out->prefFlag54 = m.prGetFlag(54);
    out->prefFlag78 = m.prGetFlag(78);
    const char16_t* email = ParamGetString(PARAM_EMAIL);
    if (!email)
        AssertFatal("email", "MainCli", __LINE__);
    // The command line wins; the stored preference is used only when the option is empty. The
    // character name below follows the same rule.
    CopyText(out->account, 256, email[0] ? email : m.prGetString(0));
    out->modifierChord =
        PlatKeyIsDown(kVkMenu) && PlatKeyIsDown(kVkControl) && PlatKeyIsDown(kVkShift) ? 1 : 0;
    out->prefFlag44 = m.prGetFlag(44);
    out->prefFlag55 = m.prGetFlag(55);
    out->prefFlag56 = m.prGetFlag(56);
    CopyText(out->password, 256, ParamGetString(PARAM_PASSWORD));
    const char16_t* character = ParamGetString(PARAM_CHARACTER);
    if (!character)
        AssertFatal("character", "MainCli", __LINE__);
    CopyText(out->character, 20, character[0] ? character : m.prGetString(2));
    const u32 choices[3] = {2, 4, 5};
    for (u32 i = 0; i < 3; ++i)
        out->choice[i] = m.prGetChoice(choices[i]);
    // The order fixes the layout of `value`: preference 22 lands in value[0] and 19 in value[6].
    const u32 values[7] = {22, 27, 24, 25, 26, 28, 19};
    for (u32 i = 0; i < 7; ++i)
        out->value[i] = m.prGetValue(values[i]);
}

void ClientMain() {
    const ClientModules& m = M();
    SetWorkingFolder();
    const u32 language = m.osGetDefaultLanguage();
    m.webSetLanguage(language);
    m.textStartup(language);
    SetCrashTexts();
    s_startLogQueue = LogQueueCreate(0);
    ExeWatchdogStart(1, 0);
    // Option getters are used only from here on.
    ParamParseCommandLine();
    if (ParamGetFlag(PARAM_EXIT))
        return Quit();
    const char* installTexts[15];
    // Texts 27 to 41, ending just before the crash texts at 42.
    for (u32 i = 0; i < 15; ++i)
        installTexts[i] = m.constTxtEmbGet(27 + i);
    m.inSetTexts(installTexts, 15);
    char16_t dataDir[260];
    m.inGetUserDocumentsFolder(dataDir, 260);
    dataDir[259] = 0;
    m.exeSetDataDir(dataDir);
    if (ParamGetFlag(PARAM_DIAG)) {
        char16_t path[260];
        // The slash is added only after a non-empty folder: "/home/u" gives
        // "/home/u/NetworkDiag.log", an empty one a file in the working folder.
        StrPrintfW(path, 260, u"%s%sNetworkDiag.log", dataDir,
                   dataDir[0] && StrLenW(dataDir) > 0 ? u"/" : u"");
        m.netDiagRun(path);
        return Quit();
    }
    if (!m.inCheckInstallLocation())
        return Quit();
    if (const char16_t* auth = ParamGetString(PARAM_AUTHSRV); auth && auth[0])
        m.gcSetAuthServer(auth);
    i32 fps = ParamGetInt(PARAM_FPS);
    // Zero and negative rates become 0; a plain cast would turn -1 into 4294967295.
    EvtSetFrameRate(fps > 0 ? u32(fps) : 0);
    s_patchActive = true;
    m.dnSetEnabled(ParamGetFlag(15) ? 0 : 1);
    if (!m.dnStartup())
        return Quit();
    const char16_t* playback = ParamGetString(PARAM_PLAYBACK);
    // A replay returns before preferences and start parameters are gathered; the callback then
    // works from the payload it receives.
    if (playback && playback[0]) {
        char error[600] = {};
        if (!EvtRunPlayback(ClientStartCallback, playback, error, sizeof(error))) {
            if (error[0]) {
                LogPrintfA(0, "%s", error);
                std::fprintf(stderr, "%s\n", error);
            }
            // The replaying context ends the run itself; without one, end here.
            Quit();
        }
        return;
    }
    if (const char16_t* stop = ParamGetString(PARAM_STOP_EARLY); stop && stop[0])
        return Quit();
    // Must come before ClientSessionParams, which reads the preferences.
    m.prLoad();
    ClientStartParams params;
    ClientSessionParams(&params);
    const char16_t* record = ParamGetString(PARAM_RECORD);
    // The offset and size tell the runner where the password lies within the block.
    EvtRunMainRedacted(ClientStartCallback, sizeof(params), &params,
                       record && record[0] ? record : nullptr,
                       offsetof(ClientStartParams, password), sizeof(params.password));
    std::memset(params.password, 0, sizeof(params.password));
    // The option store has its own copy of the password, so clearing the block alone would leave
    // that one behind.
    ParamWipeString(PARAM_PASSWORD);
}

// Mixes one time value into two different seed words. For t = 1024, a is 0xFFFFFBFE and b is
// 0xFFFFFBFF before hashing, which spreads such near values apart.
void ClientSeedWords(u64 t, u32* first, u32* second) {
    u32 a = u32(t >> 10) ^ ~u32(t);
    u32 b = ~u32(t >> 32) ^ u32(t);
    u32 c = HASH_BYTES_SEED, d = HASH_BYTES_SEED;
    // Bytes are taken lowest first by shifts, so the hash does not depend on the machine's byte
    // order.
    u8 bytesA[4] = {u8(a), u8(a >> 8), u8(a >> 16), u8(a >> 24)};
    u8 bytesB[4] = {u8(b), u8(b >> 8), u8(b >> 16), u8(b >> 24)};
    HashBytes(&c, bytesA, 4);
    HashBytes(&d, bytesB, 4);
    *first = c;
    *second = d;
}

void ClientStartCallback(EvtCallRecord*, const void* payload) {
    const ClientModules& m = M();
    // Registered before any module starts, so the early returns below leave the shut-down handler
    // in place.
    EvtRegisterHandler(EvtIdShutdown, ClientShutdownHandler, 0);
    EvtRegisterHandler(EvtIdFocusGained, ClientFocusGained, 0);
    EvtRegisterHandler(EvtIdFocusLost, ClientFocusLost, 0);
    u32 c, d;
    ClientSeedWords(TimeGetFileTime(), &c, &d);
    RandSeed(c, d);
    m.textSetEncryptedIds(100267, m.textEncryptedIdTable());
    m.modelSetKeepShared(1);
    if (EvtIsPlayback())
        m.modelSuspendImpostors(1);
    i32 territory = m.inGetTerritory();
    // Only 0 to 6 are valid; anything else is replaced by stored preference 21.
    if (territory < 0 || territory >= 7)
        m.inSetTerritory(i32(m.prGetValue(21)));
    u32 install = m.inIsRunningInstalled() ? 0 : 1;
    if (!m.dnPatch(install, ParamGetFlag(PARAM_IMAGE),
                   ParamGetFlag(PARAM_UPDATE) || ParamGetFlag(PARAM_REPAIR) ? 1 : 0, 0,
                   ParamGetFlag(PARAM_FQDN))) {
        EvtQuit();
        return;
    }
    m.modelCompositionPrepare();
    // Each bit is set right after its module came up, so a later failure still gets the earlier
    // ones released.
    s_started |= STARTED_COMPOSITION;
    m.gcInitialize(m.fcGetPort());
    s_started |= STARTED_LOGIN;
    // A record without start data (or a short one) leaves the block empty.
    ClientStartParams params{};
    EvtStartHeader head;
    // Copied out because the payload is raw bytes with no promise of alignment.
    std::memcpy(&head, payload, sizeof(head));
    // A longer block is accepted and its tail ignored.
    if (head.extraSize >= sizeof(params))
        std::memcpy(&params, static_cast<const u8*>(payload) + sizeof(head), sizeof(params));
    const bool started = m.uiInitialize(&s_startLogQueue, &params) != 0;
    // Cleared before the result is looked at, so the failing path drops this copy too.
    std::memset(params.password, 0, sizeof(params.password));
    if (!started)
        return;
    s_started |= STARTED_INTERFACE;
    // The first matching option wins, so PARAM_NOSOUND beats all others. PARAM_SNDFASTBUF sets
    // only its variable and leaves the device choice alone. All of this has to precede
    // sndInitialize.
    if (ParamGetFlag(PARAM_NOSOUND)) {
        m.sndSetDeviceChoice(4);
    } else if (ParamGetFlag(PARAM_MUTE)) {
        m.sndSetDeviceChoice(3);
    } else if (ParamGetFlag(PARAM_DSOUND)) {
        m.sndSetDeviceChoice(2);
    } else if (ParamGetFlag(PARAM_SNDASIO)) {
        m.sndVarSet(0x30027BEA, 1);
        m.sndSetDeviceChoice(1);
    } else if (ParamGetFlag(PARAM_SNDWINMM)) {
        m.sndVarSet(0x30311CD0, 1);
        m.sndSetDeviceChoice(1);
    } else if (ParamGetFlag(PARAM_SNDFASTBUF)) {
        m.sndVarSet(0x636FFF0F, 1);
    }
    const ClientSoundFile category{0x0102AF57, 0}, eax{0x0102AF56, 0};
    m.sndLoadCategoryFile(&category);
    m.sndLoadEaxFile(&eax);
    m.sndInitialize(0);
    s_started |= STARTED_SOUND;
    m.uiRootFrameCreate();
    if (ParamGetFlag(PARAM_LODFULL)) {
        m.modelFullDetailPush(1);
        m.modelSuspendImpostors(1);
    }
    m.dnDestroySplash();
}

void ClientShutdownHandler(EvtCallRecord*, const void*) {
    const ClientModules& m = M();
    const u32 started = s_started;
    // Cleared before the work starts, so a second shut-down event finds nothing marked as started.
    s_started = 0;
    // While the login layer is still up to take the account record.
    m.prFlush();
    // The interface goes first and login after it, the reverse of their start order; sound is
    // closed last.
    if (started & STARTED_INTERFACE) {
        m.uiShutdown();
        m.agRemoveAllAgents(1);
    }
    if (started & STARTED_LOGIN)
        m.gcShutdown();
    if (started & STARTED_COMPOSITION)
        m.modelCompositionRelease();
    m.modelReleaseShared();  // kept since the start callback's first steps
    if (started & STARTED_SOUND)
        m.sndShutdown();
}

void ClientFocusGained(EvtCallRecord*, const void*) {
    M().sndSetFocus(1);
}

void ClientFocusLost(EvtCallRecord*, const void*) {
    M().sndSetFocus(0);
}

void ClientExit() {
    const ClientModules& m = M();
    if (s_patchActive) {
        // Cleared first, so another ClientExit does not shut the module down twice.
        s_patchActive = false;
        m.dnShutdown();
    }
    if (s_startLogQueue) {
        LogQueueDestroy(s_startLogQueue);
        s_startLogQueue = nullptr;
    }
    if (ParamGetFlag(PARAM_MCE) && m.osIsMediaCenter())
        m.shellOpen(u"%SystemRoot%\\ehome\\ehshell.exe");
}

// Asks for the shortest period the device allows, but not below 1, and returns the one in force,
// or 0 when the device is missing or refuses.
u32 ClientRaiseTimerPeriod(const ClientTimerDevice* device) {
    u32 lo = 0, hi = 0;
    if (!device || !device->getRange(&lo, &hi))
        return 0;
    u32 period = 1;
    // A range of 5 to 1000 gives 5; a range starting at 0 stays at 1.
    if (period < lo)
        period = lo;
    if (period > hi)
        period = hi;
    return device->begin(period) ? period : 0;
}
