// The controller's neighbours as linked: the subsystems that exist, and the
// least stand-in for those that do not yet. The mission client's stand-in
// keeps its state here and asks the login server where to go; without a
// game connection it hands the screens back at once. Screens not built yet
// are plain frames.
#include <cstring>
#include <vector>

#include "App/AppOptions.h"
#include "App/Evt.h"
#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Archive/Fc.h"
#include "Archive/InInstall.h"
#include "Base/os/ExeAddr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrNonclient.h"
#include "Client/Chat/FriendApi.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiAcctFlow.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiGameIntern.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Pregame/UiReconnect.h"
#include "Ui/Pregame/UiSkillOffer.h"

namespace {

constexpr u32 kOptionsSkin = 89;

struct MissionStandIn {
    u32 started = 0;
    u32 state = 0;  // bit 0 while the login server is asked
    char16_t account[64] = {};
    char16_t character[20] = {};
    u32 map = 0;  // asked for
    u32 creating = 0;  // the travel is to the character-creation map
    // The game connection: opened on the travel answer, kept until the
    // server closes it; a closed one offers the reconnect box.
    ExeSockAddr server{};
    u32 connecting = 0, connected = 0, closed = 0;
};
MissionStandIn s_mission;
void OnGameEvent(u32 code, const u8* data, u32 size);

void Broadcast(u32 id, const void* payload) {
    FrMsgBroadcast(id, reinterpret_cast<FrParam>(payload), 0);
}

void Ask(u32 competitive, u32 map, i32 region, u32 district, i32 language) {
    // A character switch clears the login layer's current character until the
    // travel names it again: the signed-in account is what counts here.
    if (!GcAuthIsLoggedIn()) {
        const u32 failed[8] = {1};
        Broadcast(UI_MSG_MAP_FAILED, failed);
        return;
    }
    s_mission.state |= 1;
    s_mission.map = map;
    GcTravel(competitive, map, district, region, s_mission.character, nullptr, nullptr, u32(language));
}

u32 PlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

FrMsgProc ChildProc(u32 id) {
    switch (id) {
    case UI_GAME_LOADING: return LdFrameProc;
    case UI_GAME_PREGAME: return UiPregameFrameProc;
    case UI_GAME_ACCOUNT_CREATE: return ActCreateProc;
    case UI_GAME_ACCOUNT_EDIT: return ActEditProc;
    case UI_GAME_CREATE_WAIT:
    case UI_GAME_TRAVEL_WAIT: return DlgNetCancelProc;
    case UI_GAME_SKILL_OFFER: return ActDlgConciseSkillTextOfferProc;
    case UI_GAME_CHAR_CREATE: return CharCreateProc;
    case UI_GAME_RECONNECT:
    case UI_GAME_RECONNECT_LOGIN: return UiReconnectProc;
    default: return PlainProc;
    }
}

void LoadAccountPreferences() {
    PrResetAccount();
    std::vector<u8> record;
    record.reserve(256);
    if (GcGetStoredPreferences(&record) && !record.empty())
        PrLoadAccountRecord(u32(record.size()), record.data());
}

FrHandle OptionsCreate(FrHandle root, u32 style, const TextWord* title, const TextWord* hotkey) {
    const FrHandle options = FrFrameCreate(root, style, UI_ROOT_OPTIONS, DlgOptionsProc, 0, u"Options");
    FrFramePushProc(options, UiCtlDlgProc, kOptionsSkin);
    FrFrameSetTitle(options, title);
    if (hotkey)
        FrFrameSetTitleHotkey(options, hotkey);
    return options;
}

// The character record's summary becomes the controller's kept summary.
u32 ParseSummary(const char16_t*, const u8* appearance, u32 size, u32* map, u32* key) {
    UiChSummary* summary = UiGameSummary();
    if (!UiChSummaryDecode(summary, size, appearance, nullptr))
        return 0;
    *map = summary->mapId;
    std::memcpy(key, summary->key, sizeof summary->key);
    return 1;
}

// Map ids come from servers and summaries: one beyond the table has no record.
u32 MapType(u32 map) {
    const ConstMissionRecord* record = map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
    return record ? record->mapType : 0xFFFFFFFFu;
}


const UiGameNeighbours s_defaults = {
    [] {
        s_mission = MissionStandIn{};
        s_mission.started = 1;
        EvtRegisterHandler(EvtIdPost, UiGameStandInOnPost, 0);
    },
    [] {
        if (s_mission.started)
            EvtUnregisterHandler(EvtIdPost, UiGameStandInOnPost);
        s_mission = MissionStandIn{};
    },
    [] {},
    [] { return 0u; },  // never connected to a map
    [] { return 0u; },
    [] { return s_mission.state; },
    [] { return s_mission.closed; },
    [] { return 0u; },  // a new travel is the stand-in's only way back
    [] {
        s_mission.closed = 0;
        s_mission.server = ExeSockAddr{};
    },
    [] {},
    [] {
        GcCancelRequests(GC_KIND_TRAVEL);
        s_mission.state &= ~1u;
    },
    [](u32) {
        // Creation runs on a map of its own: the game server there says when
        // it is entered (the mission client's 0x10000092), no loading screen.
        Ask(0, 0, UI_REGION_NONE, 0, -1);
        s_mission.creating = (s_mission.state & 1) ? 1 : 0;
    },
    [](u32, const UiTravelRequest*) {
        s_mission.creating = 0;
        Ask(0, 0, UI_REGION_NONE, 0, -1);
        // A character's key leads to the map it stands on: that of its
        // summary, which the loading screen names.
        if (const u32 map = UiGameSummary()->mapId; map < CONST_MISSION_COUNT)
            s_mission.map = map;
    },
    [](u32 competitive, u32 map, i32 region, u32 district, i32 language) {
        s_mission.creating = 0;
        Ask(competitive, map, region, district, language);
    },
    [](char16_t* out) { StrCopyW(out, s_mission.account, 64); },
    [](const char16_t* name) { StrCopyW(s_mission.account, name ? name : u"", 64); },
    [](const char16_t* name) { StrCopyW(s_mission.character, name ? name : u"", 20); },
    [](char16_t* out) { StrCopyW(out, s_mission.character, 20); },
    [] { return UI_MAP_NONE; },
    [] { return UI_MAP_NONE; },
    [] { return 0u; },
    [] { return 0u; },
    [] {},
    [](const u32*, u32) {},
    [](u32, i32, u32, i32, u32) {},
    [](u32) {},
    FriendListStart,
    FriendListStop,
    FriendSetOwnStatus,
    [](const char16_t*) {},  // the crash reporter keeps no account yet
    [] {},
    [](UiGuildStatus*) { return 0u; },
    GcLogOut,
    LoadAccountPreferences,
    GcGetReconnectCharacter,
    [](const char16_t* character, const u8* bytes, u32 size) {
        if (!GcSendCharacterSummary(character, size, bytes))
            LogPrintfA(2, "Character summary of %u bytes not stored", size);
    },
    [](UiSummaryEquipment*) { return 0u; },  // no own character without a map
    [](u32) { return 1u; },
    [] { return 0u; },
    ParseSummary,
    ChildProc,
    LdSetDownloadWatch,
    [] {},
    [](u32) {},
    [](u32) {},
    [] {},
    [] { return 0u; },
    [](const char16_t*) { return 0u; },
    [] {},
    [](u32) {},
    [](float out[4]) { std::memset(out, 0, 4 * sizeof(float)); },
    [](const float*) {},
    [] {},
    [] {},
    [](const float*, const float*) {},
    [] {},
    [] {},
    [] {},
    [](u32) {},
    [](u32, u32) {},
    DnFlushRequests,
    FcSetMode,
    [] {},  // the download queue keeps no background class to drop yet
    OptionsCreate,
    FrFrameSubscribe,
    FrFrameUnsubscribe,
    FrMsgBroadcast,
    PrGetFlag,
    PrSetValue,
    [](u32 index) { return ParamGetFlag(index) ? 1u : 0u; },
    InGetTerritory,
    InSetTerritory,
    MapType,
    UiOpenUrl,
    [] { return UiGetStartParams() ? UiGetStartParams()->account : nullptr; },
    [] { return UiGetStartParams() ? UiGetStartParams()->password : nullptr; },
    [] { return UiGetStartParams() ? UiGetStartParams()->character : nullptr; },
    [] { return UiNeighboursInUse()->districtLanguage(); },
    [] { return UiNeighboursInUse()->currentRegion(); },
    [] { return UiNeighboursInUse()->homeRegion(); },
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

}  // namespace

// Login-server results of the travel question.
void UiGameStandInOnPost(EvtCallRecord* call, const void* payload) {
    u32 head[3];
    if (call->size < sizeof head)
        return;
    std::memcpy(head, payload, sizeof head);
    if (u64(head[2]) + sizeof head != call->size)
        return;
    if (head[0] == GC_EVENT_GAME || head[0] == GC_EVENT_GAME_CLOSED) {
        OnGameEvent(head[0], static_cast<const u8*>(payload) + sizeof head, head[2]);
        return;
    }
    if (head[0] != GC_EVENT_TRAVEL || head[2] < sizeof(GcTravelResult))
        return;
    GcTravelResult result;
    std::memcpy(&result, static_cast<const u8*>(payload) + sizeof head, sizeof result);
    s_mission.state &= ~1u;
    if (result.result) {
        const u32 failed[8] = {result.result};
        Broadcast(UI_MSG_MAP_FAILED, failed);
        return;
    }
    // The game server holds the loading screen until it closes: no map
    // is entered yet.
    LogPrintfA(1, "Travel answered; connecting to the game server");
    // The travel leaves the map of the open connection (the creation map's,
    // after a character was created): its closing is no map that ended,
    // which would take the loading screen down again.
    s_mission.connected = 0;
    s_mission.server = result.address;
    s_mission.connecting = 1;
    s_mission.closed = 0;
    if (!s_mission.creating) {
        const u32 starting[3] = {s_mission.map, 0, 0};  // {map, capture, hold}
        Broadcast(UI_MSG_MAP_STARTING, starting);
    }
    GcConnectGame(result.v1, result.v2, &result.address, result.value, 0, 0);
}

namespace {

void OnGameEvent(u32 code, const u8* data, u32 size) {
    if (code == GC_EVENT_GAME) {
        u32 result = 0;
        if (size < 48 || !s_mission.connecting)
            return;
        std::memcpy(&result, data, 4);
        s_mission.connecting = 0;
        if (result) {
            LogPrintfA(1, "Game server connection failed (%u)", result);
            s_mission.server = ExeSockAddr{};
            const u32 failed[8] = {result};
            Broadcast(UI_MSG_MAP_FAILED, failed);
            return;
        }
        LogPrintfA(1, "Game server connected");
        s_mission.connected = 1;
    } else if (code == GC_EVENT_GAME_CLOSED) {
        u32 status = 0;
        if (size < 4 || !s_mission.connected)
            return;
        std::memcpy(&status, data, 4);
        LogPrintfA(1, "Game server connection closed (%u)", status);
        s_mission.connected = 0;
        s_mission.closed = 1;
        Broadcast(UI_MSG_MAP_ENDED, &status);
    }
}

}  // namespace

u32 UiGameStandInServerAddress(char16_t* out, u32 capacity) {
    if (!(s_mission.connecting || s_mission.connected) || !s_mission.server.addr || capacity == 0)
        return 0;
    ExeAddrFormat(&s_mission.server, out, capacity, 1);
    return 1;
}

const UiGameNeighbours* UiGameDefaultNeighbours() {
    return &s_defaults;
}
