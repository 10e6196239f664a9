// The screens' neighbour tables as the program links them: the game screen,
// the root, the language and context state, the loading screen and the
// login frame reach the client modules that exist. What waits for a
// subsystem not built yet logs once that its seam is not connected.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "App/AppCrash.h"
#include "App/AppOptions.h"
#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Base/os/ExeAddr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Text/CharData.h"
#include "Text/ConstTables.h"
#include "Client/Party/PyCli.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/PostProcManager.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/CpsBase.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/MdlUpdate.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/MsgPerf.h"
#include "Base/os/ExeTimer.h"
#include "Program/ClientProgram.h"
#include "Sound/SndMusic.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Game/AtBase.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiChSummary.h"
#include "Ui/Pregame/UiCrColor.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Character/AttribList.h"
#include "Ui/MapGuildPanels/Character/Credits.h"
#include "Ui/MapGuildPanels/Character/FeatBoard.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "Ui/PartyAgents/Competitive/ScoreChart.h"
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmHairStyle.h"
#include "Ui/SkillsItems/Items/GmTrade.h"
#include "Ui/SkillsItems/Items/InvEquipment.h"
#include "Ui/SkillsItems/Items/GmDye.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "Ui/SkillsItems/Items/InvWindow.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmHelpGuide.h"
#include "Ui/Game/GmStage.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDev.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Pregame/UiRoot.h"
#include "Ui/Pregame/UiSkillOffer.h"
#include "Ui/Pregame/UiState.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesWindows.h"
#include "Ui/PartyAgents/Agents/GmCommander.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"
#include "Ui/PartyAgents/Agents/QuestLog.h"
#include "Ui/PartyAgents/Party/GmVote.h"
#include "Ui/PartyAgents/Party/PtFormation.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtBattleGuide.h"
#include "Ui/PartyAgents/Party/PtSearch.h"
#include "Ui/PartyAgents/Party/PtMinionRoster.h"
#include "Ui/PartyAgents/Competitive/ObAuto.h"
#include "Ui/PartyAgents/Competitive/ObGameSelect.h"
#include "Ui/PartyAgents/Party/PtObservedParties.h"
#include "Ui/PartyAgents/Party/PtRedirect.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"
#include "Ui/SkillsItems/Skills/GmSkTome.h"
#include "Ui/SkillsItems/Skills/GmSkPlace.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesMenu.h"
#include "Ui/Game/GmContext.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/Game/GmModifier.h"

namespace {

bool Mission() {
    return MsCliGetContext() != nullptr;
}

// Travel requests reach the login server through the mission client, whose
// request keeps what a retry repeats.
void ConnectToMap(u32 competitive, u32 map, i32 region, u32 district, i32 language) {
    if (Mission())
        RedirectMission(competitive, map, region, district, language);
}

// The summary of a map left reads the own character off his view: the
// composite's look and armour, the character client's professions and level.
// The campaign is the chapter index creation put in the appearance word;
// nothing live carries the item flag, so the character list's record keeps
// its own.
constexpr u32 kLevelCounter = 9;
constexpr u32 kAppearanceCampaignField = 4;

u32 OwnEquipment(UiSummaryEquipment* out) {
    const AgentId own = ChCliGetContext() ? ChCliGetPlayerAgentId() : 0;
    if (!own || !ClientAgentViewLive())
        return 0;
    HandleRecord* composite = nullptr;
    HModel model = nullptr;
    AvGetAgentComposite(own, &composite, &model);
    CompositeEquipment e{};
    const bool found = composite && CompositeGetEquipment(composite, &e);
    HandleCloseSafe(model);
    HandleCloseSafe(composite);
    if (!found)
        return 0;
    *out = UiSummaryEquipment{};
    out->profession[0] = ChCliGetPrimaryProfession(own);
    out->profession[1] = ChCliGetSecondaryProfession(own);
    out->level = ChCliGetProgressValue(kLevelCounter);
    out->values[0] = e.appearance;
    out->values[1] = CharDataUnpack(kAppearanceCampaignField, e.appearance) + 1;
    GcCharacter record{};
    UiChSummary kept;
    UiChSummaryInit(&kept);
    if (GcFindCharacter(nullptr, &record) &&
        UiChSummaryDecode(&kept, std::min<u32>(record.dataSize, sizeof record.data), record.data, nullptr))
        out->values[2] = kept.itemFlag;
    out->itemCount = std::min<u32>(e.count, CPS_EQUIPMENT_SLOTS);
    for (u32 i = 0; i < out->itemCount; ++i) {
        out->items[i] = e.ids[i];
        out->dyes[i] = e.colours[i];
        out->itemFlags[i] = e.dyes[i];
    }
    return 1;
}

// The mission client's step: once the player leaves, the game server is
// told so (message 8, once) and closes; its close resets the modules.
void MissionStep() {
    if (Mission() && MsCliIsInGame())
        GcGameDrop();
}

// What a map holds of the engine, as the engine's live counts since the
// load began: a load names them, an unload names what is left.
struct EngineCounts {
    long long models = 0, textures = 0, materials = 0, composites = 0;
    static EngineCounts Now() {
        return {ModelLiveCount(), GrTextureLiveCount(), GrMaterialLiveCount(), CompositeLiveCount()};
    }
};
EngineCounts s_mapBefore;
char16_t s_mapFile[64];
u32 s_mapId = MSCLI_NO_MAP;

void LogMapCounts(const char* what) {
    const EngineCounts now = EngineCounts::Now();
    char16_t shown[MAP_NAME_SHOWN_CHARS];
    char name[MAP_NAME_SHOWN_CHARS * 3];
    StrWideToUtf8(name, MapNameShown(s_mapFile, shown), sizeof name);
    const MapObject* map = MapIsLoaded() ? MapGetCurrent() : nullptr;
    LogPrintfA(1, "Map %u '%s' %s: %u props, %lld models, %lld textures, %lld materials, %lld composites", s_mapId,
               name, what, map ? PropsGetCount(map->props) : 0u,
               now.models - s_mapBefore.models, now.textures - s_mapBefore.textures,
               now.materials - s_mapBefore.materials, now.composites - s_mapBefore.composites);
}

// Whether the controller holds its use of the shared icon cache.
bool s_iconCacheUse = false;

UiGameNeighbours GameTable() {
    UiGameNeighbours n = *UiGameDefaultNeighbours();
    n.missionStart = MsCliGameRegister;
    n.missionStop = MsCliGameShutdown;
    n.missionStep = MissionStep;
    n.missionConnected = [] { return Mission() ? MsCliIsInGame() : 0u; };
    n.missionObserving = [] { return Mission() ? MsCliIsObserving() : 0u; };
    n.missionState = [] { return Mission() ? MsCliGetContext()->connectionState : 0u; };
    n.missionCanReconnect = [] { return Mission() ? MsCliSavedRecordMatches(MsCliGetCharacterId()) : 0u; };
    n.missionReconnect = [] { return Mission() ? MsCliResume() : 0u; };
    n.missionDeclineReconnect = MsCliDeleteSavedRecord;
    n.missionRetry = [] {
        if (Mission())
            MsCliRetryRequest();
    };
    n.missionCancel = [] {
        if (Mission())
            MsCliCancelRequests();
    };
    // Creation runs on a map of its own, which the login server picks.
    n.missionBeginCharCreate = [](u32) { ConnectToMap(0, 0, -3, 0, -1); };
    // A join by key asks for a transfer of server kind 2 with the key.
    n.missionConnectByKey = [](u32 mode, const UiTravelRequest* request) {
        if (!Mission())
            return;
        u8 key[16];
        std::memcpy(key, request->key, sizeof key);
        MsCliRequestTransfer(mode, key);
    };
    n.missionConnectToMap = ConnectToMap;
    n.missionGetAccountName = [](char16_t* out) {
        out[0] = 0;
        if (Mission()) {
            std::memcpy(out, MsCliGetAccountEmail(), MSCLI_EMAIL_CHARS * sizeof(char16_t));
            out[MSCLI_EMAIL_CHARS - 1] = 0;
        }
    };
    n.missionSetAccountName = [](const char16_t* name) {
        if (Mission())
            MsCliSetAccountEmail(name ? name : u"");
    };
    // The character that plays: its name and the id of its record in the
    // login server's list, which the transfers and the resume record carry.
    n.missionSetCharacterName = [](const char16_t* name) {
        if (!Mission())
            return;
        MsCliSetCharacterName(name ? name : u"");
        GcCharacter record{};
        if (!name || !GcFindCharacter(name, &record))
            std::memset(record.id, 0, sizeof record.id);
        MsCliSetCharacterId(record.id);
    };
    n.missionGetCharacterName = [](char16_t* out) {
        out[0] = 0;
        if (Mission()) {
            std::memcpy(out, MsCliGetCharacterName(), MSCLI_NAME_CHARS * sizeof(char16_t));
            out[MSCLI_NAME_CHARS - 1] = 0;
        }
    };
    n.missionMap = [] { return Mission() ? MsCliGetMapId() : MSCLI_NO_MAP; };
    n.missionLastMap = [] { return Mission() ? MsCliGetLastMapId() : MSCLI_NO_MAP; };
    n.missionMapType = [] { return Mission() ? MsCliGetInstanceType() : MSCLI_INSTANCE_NONE; };
    n.missionMapValue = [] { return Mission() ? MsCliGetMapType() : 0u; };
    n.invalidateAccess = [] {
        if (Mission())
            MsCliInvalidateAccessMasks();
    };
    // The store is the only child of the game interface built above it.
    n.childProc = [](u32 id) {
        return id == UI_GAME_STORE ? StoreFrameProc : UiGameDefaultNeighbours()->childProc(id);
    };
    // Travels from a map go to the game server through the party client.
    n.travelByKey = [](const u32 key[4], u32 flag) {
        u8 place[16];
        std::memcpy(place, key, sizeof place);
        PyCliTravelToPlace(place, flag);
    };
    n.travelToMap = [](u32 map, i32 region, u32 district, i32 language, u32 flag) {
        PyCliTravelToMap(map, u32(region), district, u32(language), flag);
    };
    n.travelDefault = PyCliTravelReturn;
    n.guildReset = GuCliReset;
    n.guildStatus = [](UiGuildStatus* out) -> u32 {
        if (!GuCliGetContext() || !GuCliGetGuild(0))
            return 0;
        out->status = GuCliGetGuildStatus(0);
        std::memcpy(out->key, GuCliGetOwnGuildId(), sizeof out->key);
        return 1;
    };
    n.crashAccount = CrashSetAccountName;
    n.equipment = OwnEquipment;
    n.itemKnown = CompositeIsItem;
    // The own character's composite is the default one, which would outlive
    // the map's views; the others go with their views, and the composite
    // caches with the last composite.
    n.compositeRelease = [] { CompositeSetDefault(nullptr); };
    // The graphics engine keeps nothing by map: the map's textures,
    // materials and models went with its unload.
    n.graphicsFlush = [] {};
    // The map is the music context the sound scripts and the add-on music
    // choose the map's music by; the state is the music state.
    n.music = [](u32 map, u32 state) {
        SndMusicSetContext(i32(map));
        SndMusicSetState(i32(state), 0);
    };
    n.downloadDropBackground = DnDropBackground;
    n.playerFlag = [] { return ChCliGetContext() ? ChCliGetControlledPlayerFlag11() : 0u; };
    n.mapLoaded = [] { return MapIsLoaded() ? 1u : 0u; };
    // The load reports its progress to a block of its own: nothing shows it yet.
    n.mapLoad = [](const char16_t* file) {
        s_mapBefore = EngineCounts::Now();
        StrCopyW(s_mapFile, file, 64);
        s_mapId = Mission() ? MsCliGetMapId() : MSCLI_NO_MAP;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        if (!MapLoadAndSet(file, 0, false, &progress))
            return 0u;
        // Maps of the third format generation on are shaded the other way.
        ModelSetAltShading(MapGetCurrent()->params.format >> 24 >= 3 ? 1u : 0u);
        LogMapCounts("loaded");
        return 1u;
    };
    // A cinematic of the map ends with it.
    n.mapUnload = [] {
        if (CiCliGetContext())
            CiCliLeaveMap();
        MapUnload();
        LogMapCounts("unloaded");
    };
    n.mapSetId = [](u32 map) {
        if (MapIsLoaded())
            MapSetMissionId(i32(map));
    };
    n.mapBounds = [](float out[4]) {
        MapRect rect{};
        if (MapIsLoaded())
            MapGetBounds(&rect);
        std::memcpy(out, &rect, 4 * sizeof(float));
    };
    n.agentWorldBounds = [](const float r[4]) {
        MapRect rect;
        std::memcpy(&rect, r, sizeof rect);
        AgWorldSetBounds(rect);
    };
    n.musicFade = SndMusicFadeOut;
    // Nothing to make here: the skill lists load their option pictures when
    // their classes register.
    n.skillArtCreate = [] {};
    // The icon cache: the controller keeps a use of its own from its first
    // preload to its detach, so a preload before the game view exists has a
    // cache to fill and a detach never gives back a use it did not take.
    n.skillPreload = [](u32 file) {
        if (file == 0)
            return;
        if (!s_iconCacheUse) {
            GmCtlSharedTextureCacheAcquire();
            s_iconCacheUse = true;
        }
        GmCtlSharedTextureCachePreload(1, &file);
    };
    n.skillTrim = [](u32 count) {
        if (GmCtlTextureCache* cache = GmCtlSharedTextureCache())
            GmCtlTextureCacheTrim(cache, count);
    };
    n.skillClear = [] {
        if (s_iconCacheUse) {
            s_iconCacheUse = false;
            GmCtlSharedTextureCacheRelease();
        }
    };
    n.agentViewStart = ClientAgentViewStart;
    n.agentViewStop = ClientAgentViewStop;
    n.present = [] {
        if (GrDeviceExists())
            GrDevicePresent(nullptr);
    };
    return n;
}

// The play-time graph's ping needs mission flag 3 (developer commands).
u32 MissionFlags() {
    return Mission() ? MsCliGetContext()->missionFlags : 0u;
}


// A running cinematic advances each frame as the game view's cinematic
// camera would drive it, so that it ends and the downloads it holds back
// resume; the camera it computes waits for the game view.
void CinematicStep(u32 elapsedMs) {
    if (!CiCliGetContext() || !CiCliIsRunning())
        return;
    float position[3], focus[3], fov = 0.0f;
    u32 flags = 0;
    CiCliUpdateCamera(position, focus, float(elapsedMs) / 1000.0f, &fov, &flags);
}

UiRootNeighbours RootTable() {
    UiRootNeighbours n = *UiRootDefaultNeighbours();
    n.frameSteps = [](u32 elapsedMs) {
        UiRootDefaultNeighbours()->frameSteps(elapsedMs);
        CinematicStep(elapsedMs);
        // The game view's frame will drive the agent view; until it lands
        // the root's frame does.
        ClientAgentViewStep(elapsedMs);
    };
    n.netRates = [](u32* sent, u32* received) {
        *sent = MsgPerfRate(1);
        *received = MsgPerfRate(0);
    };
    n.missionState = MissionFlags;
    n.missionStep = MissionStep;
    n.missionInvalidateAccess = [] {
        if (Mission())
            MsCliInvalidateAccessMasks();
    };
    n.observing = [] { return Mission() ? MsCliIsObserving() : 0u; };
    n.playerName = [](u32 player) -> const TextWord* { return ChCliGetContext() ? ChCliGetPlayerName(player) : nullptr; };
    n.chatExists = [] { return CtChatLogExists() ? 1u : 0u; };
    n.chatAdd = [](u32 channel, const TextWord* coded) { CtChatLogAddLine(coded, channel); };
    n.chatClose = CtChatStop;
    n.chatReset = CtChatStart;
    n.chatHistoryClear = [](u32) { CtChatEditHistoryReset(); };
    // The guild and party broadcasts change the names offered for completion.
    n.chatEditPass = [](u32, u32, FrParam, FrParam) -> u32 {
        CtChatEditRefreshNames();
        return 0;
    };
    n.detailGet = [](u32 kind) -> u32 {
        if (kind == 1 || kind == 2)
            return MapGetDetail(kind);
        return kind == 3 ? AvPrefsGetShadows(nullptr) : 0u;
    };
    n.detailSet = [](u32 kind, u32 value) {
        if (kind == 1 || kind == 2)
            MapSetDetail(kind, value);
        else if (kind == 3)
            AvPrefsSetShadows(0, value);
    };
    n.mapApplyDetail = MapApplyTerrainDetail;
    n.impostorsSuspend = ModelSuspendImpostors;
    return n;
}

UiStateNeighbours StateTable() {
    UiStateNeighbours n = *UiStateDefaultNeighbours();
    n.missionFlag3 = [] { return Mission() ? MsCliGetFlag3() : 0u; };
    n.instanceKind = [](u32 map) { return Mission() ? MsCliServerKindForMap(map, 0) : 17u; };
    n.missionSetLanguage = MsCliSetTextLanguage;
    n.missionSetAudioLanguage = MsCliSetAudioLanguage;
    return n;
}

UiLoginOps LoginTable() {
    UiLoginOps n = *UiLoginDefaultOps();
    n.setPasswordLength = GcSetPasswordLength;
    // The acceptance is the login screen's byte (message 38).
    n.acceptEula = [](u32 version) {
        if (GcSendLoginByte(u8(version)))
            LogPrintfA(2, "Login: the agreement's acceptance was not sent (no login connection)");
    };
    return n;
}

LdNeighbours LoadingTable() {
    LdNeighbours n = *LdDefaultNeighbours();
    n.serverAddress = ClientGameServerAddress;
    n.pendingBytes = [] {
        u32 bytes = 0;
        DnPendingBytes(&bytes);
        return bytes;
    };
    n.isDownloading = DnIsDownloading;
    n.dropQueuedRequests = DnDropQueuedRequests;
    n.dropFileRequests = DnDropFileRequests;
    // The map picture is taken with the agent views held still and
    // unselectable; without a running agent view there is nothing to hold.
    static u32 held = 0;
    n.agentViewBegin = [] {
        if (!held)
            held = ClientAgentViewHold();
    };
    n.agentViewEnd = [] {
        ClientAgentViewRelease(held);
        held = 0;
    };
    // The picture from the map's own view, under the projection the screen set.
    n.mapDraw = [] {
        if (!MapIsLoaded())
            return;
        float eye[3], target[3];
        const float up[3] = {0.0f, 0.0f, -1.0f};
        MapGetMissionView(eye, target);
        MapRenderView(eye, target, up, nullptr);
    };
    n.mapLoaded = [] { return MapIsLoaded() ? 1u : 0u; };
    n.mapCamera = [](float eye[3], float target[3]) {
        std::fill(eye, eye + 3, 0.0f);
        std::fill(target, target + 3, 0.0f);
        if (MapIsLoaded())
            MapGetMissionView(eye, target);
    };
    return n;
}

// The selection's characters are combined from the composite tables: the
// composites step with the scene, and a summary's item is a composite the
// tables know or one of the character's profession (kind 17).
UiPregameOps PregameTable() {
    UiPregameOps n = *UiPregameDefaultOps();
    n.compositeStep = [](float) { CompositeUpdateAll(); };
    n.compositeKnows = CompositeIsItem;
    n.itemMatchesProfession = [](u32 item, u32 profession) { return CompositeMatches(item, profession, 17); };
    // The scene's post-processing is the map's: reset, then its bloom mode
    // and value.
    // The scene's models are shaded the other way while it exists.
    n.modelSetSceneFlag = ModelSetAltShading;
    n.postReset = PostProcReset;
    n.postSet = [](float mode, float value) { PostProcSetEnvBloom(mode != 0.0f ? 1u : 0u, value); };
    return n;
}

std::set<std::string>& Said() {
    static std::set<std::string> said;
    return said;
}

}  // namespace

void ClientNotConnected(const char* seam, const char* waitsFor) {
    if (!Said().insert(seam).second)
        return;
    if (waitsFor)
        LogPrintfA(2, "%s not connected (waits for %s)", seam, waitsFor);
    else
        LogPrintfA(2, "%s not connected", seam);
}

u32 ClientGameServerAddress(char16_t* out, u32 capacity) {
    if (!Mission() || capacity == 0)
        return 0;
    const MsCliContext* c = MsCliGetContext();
    if (!(c->connectionState & MSCLI_CONN_CONNECTING) && !MsCliIsInGame())
        return 0;
    ExeSockAddr address;
    std::memcpy(&address, c->conn.key, sizeof address);
    if (!address.addr)
        return 0;
    ExeAddrFormat(&address, out, capacity, 1);
    return 1;
}

// The world under the game view: the agent view, the camera rig and the
// map, run from the view's tick, render, update and draw as its frame
// calls them. Until the rig has a mode (it follows the controlled
// character) the map's own view of the mission stands in, as it does for
// the loading screen's picture.
struct ViewWorld {
    float seconds = 0.0f;
    GmViewCameraState camera = {};
    TArray<HGrModel> models;
    TArray<HGrModel> agents;  // the agent pass's, drawn with the map's
    u32 clearFlag = 0;
    u32 clearColour = 0xFF000000u;
};
ViewWorld s_world;

constexpr float kViewUp[3] = {0.0f, 0.0f, -1.0f};
constexpr float kViewFov = 1.2217305f;  // the diagonal field of view, 70 degrees
constexpr float kViewFar = 16000.0f;

void ViewCamera(GmViewCameraState* camera) {
    GmCamUpdate(camera->eye, camera->at, s_world.seconds, &camera->fieldOfView);
    if (std::equal(camera->eye, camera->eye + 3, camera->at) && MapIsLoaded()) {
        MapGetMissionView(camera->eye, camera->at);
        camera->fieldOfView = kViewFov;
    }
}

bool ViewHasCamera(const GmViewCameraState& c) {
    return !std::equal(c.eye, c.eye + 3, c.at);
}

// Projection and camera for the world's models, pushed over the interface's.
void ViewTransformsPush(const GmViewCameraState& c) {
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransPerspective(GR_TRANS_PROJECTION, c.fieldOfView > 0.0f ? c.fieldOfView : kViewFov, kViewFar);
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransLookAt(GR_TRANS_CAMERA, c.eye, c.at, kViewUp);
}

void ViewTransformsPop() {
    GrTransPop(GR_TRANS_CAMERA, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
}

void ViewModelClock(u32 timeMs, const GmViewCameraState* camera) {
    ModelAdvanceClock(float(timeMs) / 1000.0f);
    s_world.camera = *camera;
}

// The map's frame: its update from the camera, then its models for the draw.
u32 ViewMapPass(const std::vector<u32>*, std::vector<u32>*, u32* result) {
    *result = 0;
    s_world.models.SetCount(0);
    s_world.clearFlag = 0;
    const GmViewCameraState& c = s_world.camera;
    if (!MapIsLoaded() || !ViewHasCamera(c))
        return 0;
    float forward[3];
    ViewTransformsPush(c);
    MapUpdate(c.eye, c.at, s_world.seconds, kViewUp, forward);
    ModelViewChanged(c.eye, forward);
    MapRender(&s_world.models, nullptr, s_world.seconds, &s_world.clearFlag, &s_world.clearColour);
    // The agents' models are seen through the same camera.
    if (const u32 n = s_world.agents.Count()) {
        const u32 from = s_world.models.Count();
        for (u32 i = 0; i < n; ++i)
            s_world.models.Push(s_world.agents[i]);
        GrModelsSetView(n, s_world.models.Ptr() + from);
    }
    ViewTransformsPop();
    return 0;
}

void ViewPostDraw(const std::vector<u32>*, const std::vector<u32>*, u32, u32) {
    const GmViewCameraState& c = s_world.camera;
    if (!MapIsLoaded() || !ViewHasCamera(c))
        return;
    ViewTransformsPush(c);
    PostProcRenderView(s_world.models.Count(), s_world.models.Ptr(), nullptr, s_world.clearFlag,
                       s_world.clearColour);
    ViewTransformsPop();
    s_world.models.SetCount(0);
}

// The world's entries of the game view's table.
void ViewWorldEntries(GmViewNeighbours* n) {
    // The root's per-frame work stops when the view starts: the view's
    // frame takes it over.
    // Fast frames are shorter than a millisecond: the rest carries over, or
    // the agents' clock would stand still.
    n->agentFrame = [](float seconds) {
        static double carry = 0.0;
        if (!(seconds > 0.0f))
            return;
        carry += double(seconds) * 1000.0;
        const u32 ms = u32(carry);
        carry -= ms;
        ClientAgentViewStep(ms);
    };
    n->pumpServices = [](float seconds) {
        s_world.seconds = seconds;
        UiRootDefaultNeighbours()->frameSteps(u32(seconds * 1000.0f + 0.5f));
    };
    // The agent view combines what composites wait and lists the visible
    // agents' models; the map pass draws them with its own.
    n->agentPass = [](std::vector<u32>*) {
        s_world.agents.SetCount(0);
        ClientAgentViewRender(&s_world.agents, s_world.seconds);
    };
    n->cameraUpdate = ViewCamera;
    n->viewPoint = [](const float eye[3], const float at[3]) {
        if (ClientAgentViewLive() && !std::equal(eye, eye + 3, at))
            AvSetCamera(eye, at);
    };
    n->modelClock = ViewModelClock;
    n->mapPass = ViewMapPass;
    n->postDraw = ViewPostDraw;
    // The items over agents project through the camera the view just took.
    n->overheadStep = [](float) {
        const GmViewCameraState& c = GmViewGetState()->camera;
        if (!ViewHasCamera(c)) {
            AtAvoidUpdate();
            return;
        }
        ViewTransformsPush(c);
        AtAvoidUpdate();
        ViewTransformsPop();
    };
}

// The game view's neighbours that exist; the rest wait for their subsystems.
GmViewNeighbours ViewTable() {
    GmViewNeighbours n = *GmViewDefaultNeighbours();
    ViewWorldEntries(&n);
    n.mapInfo = [](GmViewMapInfo* out) {
        *out = GmViewMapInfo{};
        if (!Mission())
            return;
        out->mapId = MsCliGetMapId();
        out->instanceType = MsCliGetInstanceType();
        out->district = MsCliGetDistrictNumber();
        out->regionDistrict = MsCliGetDistrictRegion();
        // The record's words by byte offset, for the view's conditions.
        static_assert(sizeof(ConstMissionRecord) >= sizeof out->field);
        if (const ConstMissionRecord* r = out->mapId < CONST_MISSION_COUNT ? ConstMissionGet(out->mapId) : nullptr)
            std::memcpy(out->field, r, sizeof out->field);
        out->teams = out->instanceType == 1 ? MsCliGetTeamCount() : 0;
    };
    n.observing = [] { return Mission() ? MsCliIsObserving() : 0u; };
    n.perfSwitch = [] { return ParamGetFlag(PARAM_PERF); };
    n.frustumCheck = GmViewCheckFrustum;
    n.prefFlag = PrGetFlag;
    n.now = ExeTimeGetMs;
    n.camReset = GmCamResetAll;
    n.skillListsRefresh = GmSkListCtxRefreshAll;
    n.atInitialize = AtInitialize;
    n.atShutdown = AtShutdown;
    n.walkEnd = GmWalkEnd;
    n.chatMapBegin = CtChatEditEnableNames;
    n.chatMapEnd = CtChatEditDisableNames;
    n.ownAgent = [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; };
    n.startSlotShown = [](u32 slot) {
        return Mission() && GmStartMenuSlotAvailable(slot) && GmStartMenuSlotHasIcon(slot) ? 1u : 0u;
    };
    n.cinematicRuns = CiCliIsRunning;
    // The view's own sounds are interface sounds by archive file.
    n.playSound = [](u32 file, u32 flags) { UiNeighboursInUse()->sndPlay(UiArtFile(file).text, flags); };
    n.mouseButtonDown = FrIsMouseButtonDown;
    n.guildCounter = [](u32 counter) { return GuCliGetContext() ? GuCliGetInviteCount(counter) : 0u; };
    n.chatLine = CtChatLogAddLine;
    n.showMapTitle = [] { GmLabelShowMapTitle(GmViewGetState()->frame); };
    n.heroes = [](GmViewHero* out, u32 max) {
        u32 count = 0, cursor = 0;
        if (ChCliGetContext())
            for (const HeroAgent* h; (h = ChCliHeroAgentNext(&cursor)) != nullptr; ++count)
                if (count < max)
                    out[count] = {h->agent, h->hero};
        return count;
    };
    n.heroNotices = [](const GmViewHero* h) { GmViewHeroNotices(h->hero, h->agent, 1); };
    n.helpGuide = [](u32 map, u32 type) {
        if (GmHelpGuideContextExists())
            GmHelpGuideNoteMission(map, type);
    };
    n.partyMarkers = [](u32 filter) {
        TArray<AgentId> agents;
        AvListViews(filter, &agents);
        for (u32 k = 0; k < agents.Count(); ++k)
            if (const u32 player = AvGetCharPlayerNumber(agents[k]))
                GmViewPartyMarker(GmViewGetState()->frame, player);
    };
    return n;
}

void ClientPlugScreens() {
    static const GmViewNeighbours view = ViewTable();
    GmViewSetNeighbours(&view);
    static GmViewPartyNeighbours party = *GmViewPartyDefaultNeighbours();
    party.partyProc = PtFrameProc;
    party.redirectProc = PtRedirectProc;
    party.heroCommanderRefresh = GmHeroCommanderSync;
    party.heroCommanderAdd = [](u32 hero) { GmHeroCommanderAdd(hero); };
    party.heroCommanderRemove = GmHeroCommanderRemove;
    GmViewPartySetNeighbours(&party);
    static PtFormationOps formation = *PtFormationDefaultOps();
    formation.searchAvailable = [] { return GmStartMenuSlotAvailable(14) ? 1u : 0u; };  // the party search
    PtFormationSetOps(&formation);
    static GmViewItemNeighbours items = *GmViewItemDefaultNeighbours();
    items.bookProc = BkMainProc;
    GmViewItemSetNeighbours(&items);
    static const UiGameNeighbours game = GameTable();
    static const UiRootNeighbours root = RootTable();
    static const UiStateNeighbours state = StateTable();
    static const UiLoginOps login = LoginTable();
    static const LdNeighbours loading = LoadingTable();
    static const UiPregameOps pregame = PregameTable();
    UiSetGameNeighbours(&game);
    UiSetRootNeighbours(&root);
    UiSetStateNeighbours(&state);
    UiSetLoginOps(&login);
    LdSetNeighbours(&loading);
    UiSetPregameOps(&pregame);
    UiSkillOfferSetDescription(GmSkillDescription);
    static const GmSkBarNeighbours bar = [] {
        GmSkBarNeighbours n = *GmSkBarDefaultNeighbours();
        n.modifierDown = GmModifierActionDown;
        return n;
    }();
    GmSkBarSetNeighbours(&bar);
    // The deck builder carries the posse roster, the attribute list and the
    // template menu and remembers its selections in the game context.
    static const GmDeckNeighbours deck = [] {
        GmDeckNeighbours n = *GmDeckDefaultNeighbours();
        n.rosterProc = GmPosseRosterProc;
        n.attributeListProc = AttribListProc;
        n.templateMenuProc = TemplatesStorageMenu;
        n.selectionWords = []() -> u32* {
            GmContext* context = GmContextGet();
            return context ? context->deckState : nullptr;
        };
        return n;
    }();
    GmDeckSetNeighbours(&deck);
    // The rosters, commanders and NPC portraits show the real dolls.
    static const GmRosterNeighbours roster = [] {
        GmRosterNeighbours n = *GmRosterDefaultNeighbours();
        n.dollProc = GmAgentDollProc;
        n.previewProc = GmDollProc;
        return n;
    }();
    GmRosterSetNeighbours(&roster);
    static const GmCommanderNeighbours commander = [] {
        GmCommanderNeighbours n = *GmCommanderDefaultNeighbours();
        n.dollProc = GmAgentDollProc;
        return n;
    }();
    GmCommanderSetNeighbours(&commander);
    static const GmNpcNeighbours npc = [] {
        GmNpcNeighbours n = *GmNpcDefaultNeighbours();
        n.previewProc = GmDollProc;
        n.skillTipProc = GmTipSkillProc;
        return n;
    }();
    GmNpcSetNeighbours(&npc);
    GmViewSetWindowProc(GM_WINDOW_DECK_BUILDER, GmDeckBuilderProc);
    GmViewSetWindowProc(GM_WINDOW_SKILL_TOME, GmSkTomeProc);
    GmViewSetWindowProc(GM_WINDOW_VOTE, GmVoteProc);
    GmViewSetWindowProc(GM_WINDOW_SKILL_PLACE, GmSkPlaceProc);
    static const GmSkHudNeighbours hud = [] {
        GmSkHudNeighbours n = *GmSkHudDefaultNeighbours();
        n.modifierDown = GmModifierActionDown;
        n.noteSkill = GmHelpGuideNoteSkill;
        return n;
    }();
    GmSkHudSetNeighbours(&hud);
    static const GmEffectNeighbours effects = [] {
        GmEffectNeighbours n = *GmEffectDefaultNeighbours();
        n.modifierDown = GmModifierActionDown;
        n.noteSkill = GmHelpGuideNoteSkill;
        return n;
    }();
    GmEffectSetNeighbours(&effects);
    GmViewSetWindowProc(u32(GM_WINDOW_TEMPLATE_FIRST) + TEMPLATE_WINDOW_CODE_EQUIP, TemplatesCode);
    GmViewSetWindowProc(u32(GM_WINDOW_TEMPLATE_FIRST) + TEMPLATE_WINDOW_CODE_SKILL, TemplatesCode);
    GmViewSetWindowProc(u32(GM_WINDOW_TEMPLATE_FIRST) + TEMPLATE_WINDOW_LOAD_EQUIP, TemplatesLoad);
    GmViewSetWindowProc(u32(GM_WINDOW_TEMPLATE_FIRST) + TEMPLATE_WINDOW_LOAD_SKILL, TemplatesLoad);
    GmViewSetWindowProc(u32(GM_WINDOW_TEMPLATE_FIRST) + TEMPLATE_WINDOW_MANAGE, TemplatesManageWindow);
    GmViewSetWindowProc(u32(GM_WINDOW_TEMPLATE_FIRST) + TEMPLATE_WINDOW_SAVE_EQUIP, TemplatesSave);
    GmViewSetWindowProc(u32(GM_WINDOW_TEMPLATE_FIRST) + TEMPLATE_WINDOW_SAVE_SKILL, TemplatesSave);
    GmViewSetWindowProc(GM_WINDOW_FEAT_BOARD, FeatBoardProc);
    // The game view's credits roll and dialog.
    static const GmViewEvents6Neighbours events6 = [] {
        GmViewEvents6Neighbours n = *GmViewEvents6DefaultNeighbours();
        n.creditsProc = CreditsListProc;
        // A cinematic holds the views from its start to its end.
        static u32 held = 0;
        n.avFrameBegin = [] {
            if (!held)
                held = ClientAgentViewHold();
        };
        n.avFrameEnd = [] {
            ClientAgentViewRelease(held);
            held = 0;
        };
        return n;
    }();
    GmViewEvents6SetNeighbours(&events6);
    GmViewSetWindowProc(GM_WINDOW_SCORE_CHART, ScoreChartProc);
    GmViewSetWindowProc(GM_WINDOW_ATTRIBUTES, AttribFrameProc);
    GmViewSetWindowProc(GM_WINDOW_TRADE, GmTradeProc);
    GmViewSetWindowProc(GM_WINDOW_HAIR_STYLE, GmHairStyleProc);
    GmViewSetWindowProc(GM_WINDOW_VENDOR, VnFrameProc);
    GmViewSetWindowProc(GM_WINDOW_NPC_SERVICE, VnFrameProc);
    GmViewSetWindowProc(GM_WINDOW_QUEST, QuestLogProc);
    GmViewSetWindowProc(GM_WINDOW_INVENTORY, InvWindowProc);
    for (u32 window = 0; window < GM_COMMANDER_SLOTS; ++window)
        GmViewSetWindowProc(window, GmAgentCommanderProc);
    for (u32 kind = GM_WINDOW_PET_COMMANDER; kind <= GM_WINDOW_PET_COMMANDER + GM_COMMANDER_SLOTS; ++kind)
        GmViewSetWindowProc(kind, GmPetCommanderProc);
    GmViewSetWindowProc(GM_WINDOW_INV_AGGREGATE, InvAggregateProc);
    GmViewSetWindowProc(GM_WINDOW_INV_AUXILIARY, InvAuxProc);
    GmViewSetWindowProc(GM_WINDOW_INV_EQUIP_SET, InvEquipSetProc);
    // The equipment pane carries the template windows' menu.
    static const InvEquipmentOps equipment = [] {
        InvEquipmentOps o = InvEquipmentDefaults();
        o.templateMenuProc = TemplatesStorageMenu;
        return o;
    }();
    InvEquipmentInstall(&equipment);
    GmViewSetWindowProc(GM_WINDOW_SALVAGE, InvSalvageProc);
    GmViewSetWindowProc(GM_WINDOW_DYE, GmDyeProc);
    GmViewSetWindowProc(GM_WINDOW_INV_ACCOUNT, InvAccountProc);
    GmViewSetWindowProc(GM_WINDOW_INV_UPGRADE, InvUpgradeProc);
    GmViewSetWindowProc(GM_WINDOW_GUILD, GuildWindowProc);
    GmViewSetWindowProc(GM_WINDOW_AUTO_TOURN, AtnMainProc);
    // The PvP item window's roster and upgrade slot names come from above it.
    static const PvpNeighbours pvp = [] {
        PvpNeighbours n = *PvpDefaultNeighbours();
        n.rosterProc = GmPosseRosterProc;
        n.upgradeSlotText = [](u32 itemType, u32 mask) { return GmItemTypeLabel(itemType, mask); };
        return n;
    }();
    PvpSetNeighbours(&pvp);
    GmViewSetWindowProc(GM_WINDOW_PVP_ITEM_CREATE, PvpItemCreateProc);
    GmViewSetWindowProc(GM_WINDOW_PARTY_MINIONS, PtMinionWindowProc);
    GmViewSetWindowProc(GM_WINDOW_PARTY_BATTLE, PtBattleGuideProc);
    GmViewSetWindowProc(GM_WINDOW_PARTY_SEARCH, PartySearchProc);
    GmViewSetHudProc(GM_HUD_OBSERVED_PARTIES, PtObservedPartiesHudProc);
    // The observer panel's camera toggle drives the game view's camera.
    static const ObAutoNeighbours observer = [] {
        ObAutoNeighbours n = *ObAutoDefaultNeighbours();
        n.camRequest = GmCamGetRequest;
        n.setCamRequest = GmCamSetRequest;
        return n;
    }();
    ObAutoSetNeighbours(&observer);
    GmViewSetHudProc(GM_HUD_OBSERVE_AUTO, ObserveAutoProc);
    GmViewSetWindowProc(GM_WINDOW_OBSERVE_SELECT, ObserveSelectProc);
    // Every item icon is the item windows' control.
    static const UiCrColorOps colour = [] {
        UiCrColorOps o = *UiCrColorDefaultOps();
        o.itemImageProc = GmCtlItemImageProc;
        return o;
    }();
    UiCrColorSetOps(&colour);
    TemplatesSetItemIconProc(GmCtlItemImageProc);
    // The skill icons find an agent's weapon through its item record.
    static const GmCtlSkImageNeighbours skillIcons = [] {
        GmCtlSkImageNeighbours n = *GmCtlSkImageDefaultNeighbours();
        n.agentInventory = [](AgentId agent) -> u32 {
            return ChCliGetContext() && ItCliGetContext() ? GmGetAgentItemRecord(agent) : 0;
        };
        return n;
    }();
    GmCtlSkImageSetNeighbours(&skillIcons);
}
