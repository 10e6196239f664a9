#pragma once
// Start-up and shut-down: the synchronous start on the entry thread, the
// start callback that runs as the interactive context's first event, and the
// shut-down handler. Modules built elsewhere are reached through a table of
// entry points (ClientModules) so that the order here stays fixed.
#include "App/Evt.h"
#include "Base/rtl/Types.h"

struct LogQueueReader;

#pragma pack(push, 1)
// The start parameter block: carried in the start event and so written into
// record files; its layout is fixed.
struct ClientStartParams {
    u32 flags;  // bit 0 switch slot 14, bit 1 switch slot 21
    u32 prefFlag54;
    u32 prefFlag78;
    char16_t account[256];
    u32 modifierChord;
    u32 prefFlag44;
    u32 prefFlag55;
    u32 prefFlag56;
    char16_t password[256];
    char16_t character[20];
    u32 choice[3];  // choices 2, 4, 5
    u32 value[7];   // values 22, 27, 24, 25, 26, 28, 19
};
#pragma pack(pop)
static_assert(sizeof(ClientStartParams) == 1132);
static_assert(offsetof(ClientStartParams, password) == 540);

#pragma pack(push, 1)
struct ClientSoundFile {
    u32 fileId;
    u32 zero;
};
#pragma pack(pop)

// Entry points of the modules start-up and shut-down call. Every entry is set
// (the default table logs and answers as a module that is not there yet).
struct ClientModules {
    // Text system and constants.
    const char* (*constTxtEmbGet)(u32 row);
    void (*textSetEncryptedIds)(u32 count, const u8* bits);
    const u8* (*textEncryptedIdTable)();
    // Language list and table indexes, built once for the start-up language.
    void (*textStartup)(u32 language);
    // Operating system, installer, web pages.
    u32 (*osGetDefaultLanguage)();
    void (*webSetLanguage)(u32 language);
    void (*inSetTexts)(const char* const* texts, u32 count);
    void (*inGetUserDocumentsFolder)(char16_t* out, u32 chars);
    void (*exeSetDataDir)(const char16_t* dir);
    void (*netDiagRun)(const char16_t* logPath);
    u32 (*inCheckInstallLocation)();
    i32 (*inGetTerritory)();
    void (*inSetTerritory)(i32 territory);
    u32 (*inIsRunningInstalled)();
    // Login-server layer.
    void (*gcSetAuthServer)(const char16_t* list);
    void (*gcInitialize)(u32 port);
    void (*gcShutdown)();
    u32 (*fcGetPort)();
    // Patcher.
    void (*dnSetEnabled)(u32 enabled);
    u32 (*dnStartup)();
    u32 (*dnPatch)(u32 installMode, u32 image, u32 updateOrRepair, u32 zero, u32 fqdn);
    void (*dnDestroySplash)();
    void (*dnShutdown)();
    // Preferences.
    void (*prLoad)();
    u32 (*prGetFlag)(u32 index);
    u32 (*prGetValue)(u32 index);
    const char16_t* (*prGetString)(u32 index);
    u32 (*prGetChoice)(u32 index);
    void (*prFlush)();  // saves what is pending, at shut-down
    // Models and agents.
    void (*modelSetKeepShared)(u32 flag);
    void (*modelSuspendImpostors)(u32 raise);
    void (*modelFullDetailPush)(u32 raise);
    void (*modelCompositionPrepare)();
    void (*modelCompositionRelease)();
    void (*modelReleaseShared)();
    void (*agRemoveAllAgents)(u32 advance);
    // Interface.
    u32 (*uiInitialize)(LogQueueReader** logQueue, const ClientStartParams* params);
    void (*uiRootFrameCreate)();
    void (*uiShutdown)();
    // Sound.
    void (*sndVarSet)(u32 id, u32 value);
    void (*sndSetDeviceChoice)(u32 choice);
    void (*sndLoadCategoryFile)(const ClientSoundFile* file);
    void (*sndLoadEaxFile)(const ClientSoundFile* file);
    void (*sndInitialize)(u32 seed);
    void (*sndShutdown)();
    void (*sndSetFocus)(u32 focus);
    // Shell.
    u32 (*osIsMediaCenter)();
    void (*shellOpen)(const char16_t* path);
};

// The table in use; null restores the default one. Set before ClientMain.
void ClientSetModules(const ClientModules* modules);
const ClientModules* ClientDefaultModules();

void ClientSessionParams(ClientStartParams* out);
void ClientMain();
void ClientStartCallback(EvtCallRecord* call, const void* payload);
void ClientShutdownHandler(EvtCallRecord* call, const void* payload);
void ClientFocusGained(EvtCallRecord* call, const void* payload);
void ClientFocusLost(EvtCallRecord* call, const void* payload);
void ClientExit();

// The seed words the start callback gives the random generator.
void ClientSeedWords(u64 fileTime, u32* first, u32* second);

// The timer period raised for the run (0 when none was raised), from the
// device's range; begin reports success.
struct ClientTimerDevice {
    bool (*getRange)(u32* minMs, u32* maxMs);
    bool (*begin)(u32 ms);
    void (*end)(u32 ms);
};
u32 ClientRaiseTimerPeriod(const ClientTimerDevice* device);
