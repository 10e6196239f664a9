// The module table of the program: start-up's defaults, with what is linked
// in the binary put in their place.
#include <cstdio>
#include <string>

#include "App/AppOptions.h"
#include "App/PrApi.h"
#include "Program/ClientProgram.h"
#include "Archive/Dn.h"
#include "Archive/DnModules.h"
#include "Archive/InModules.h"
#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/ChCliText.h"
#include "Client/Char/CharMsg.h"
#include "Client/Chat/CommCli.h"
#include "Client/Chat/FriendTable.h"
#include "Client/Gadget/GdCli.h"
#include "Engine/Graphics/GrTex.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliView.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/TrdCli.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Model/CpsBase.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsPlayer.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/PostProcManager.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcPortal.h"
#include "Net/Login/NetDiag.h"
#include "Sound/SndMain.h"
#include "Sound/SndModules.h"
#include "Text/Const.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstWorld.h"
#include "Text/ConstTables.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Text/TextLang.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Controls/UiTabard.h"

namespace {

void LoadNetSettings() {
    const std::u16string path = ClientNetSettingsPath();
    std::string error;
    if (!ClientLoadNetSettings(path.c_str(), &error)) {
        const std::string where = OsWideToUtf8(path);
        LogPrintfA(2, "Network settings %s: %s", where.c_str(), error.c_str());
        std::fprintf(stderr, "tolvanir: %s: %s\n", where.c_str(), error.c_str());
    }
}

void SetAuthServer(const char16_t* list) {
    if (!GcConnSetAuthServer(list)) {
        LogPrintfW(2, u"AuthSrv (%s) is not an IPv4 address", list);
        std::fprintf(stderr, "tolvanir: -authsrv %s is not an IPv4 address with an optional port.\n",
                     OsWideToUtf8(list).c_str());
    }
}

// Option slots of the portal decision.
constexpr u32 kOldAuth = 20, kNewAuth = 32, kPortal = 45;

// Contexts without the mission slot answer as a map without teams.
u32 MissionInstanceType() {
    return MsCliGetContext() ? MsCliGetInstanceType() : 0u;
}

// The character client's neighbours that exist so far: the mission client.
void PlugCharacterNeighbours() {
    static ChCliSeamOps ops = ChCliSeamDefaults();
    ops.instanceType = MissionInstanceType;
    ops.playerNumber = [] { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; };
    ops.findTeam = [](u32 key, u32 index, u32* party) -> u32 {
        if (MissionInstanceType() != 1)
            return 0;
        const u32 team = MsCliFindTeam(key, index);
        if (team)
            *party = team;
        return team ? 1 : 0;
    };
    // The party client takes the team parties' agents and the players'
    // values; contexts without its slot have no parties.
    ops.partyAddAgent = [](u32 party, AgentId agent) {
        if (PyCliGetContext())
            PyCliAddMinion(party, agent);
    };
    ops.partyRemoveAgent = [](u32 party, AgentId agent) {
        if (PyCliGetContext())
            PyCliRemoveMinion(party, agent);
    };
    ops.setPartyPlayerAgent = [](u32 player, AgentId agent) {
        if (PyCliGetContext())
            PyCliSetPlayerValue(player, agent);
    };
    ops.inOwnParty = [](u32 isPlayer, u32 value) -> u32 {
        if (!PyCliGetContext())
            return 0;
        return (isPlayer ? PyCliFindMemberByPlayer(0, value) : PyCliFindMemberByAgent(0, value)) ? 1 : 0;
    };
    ops.postText = [](u32 channel, const u16* coded) { CommCliPostText(channel, coded); };
    ops.isIgnored = [](const char16_t* name) -> u32 { return FriendIsIgnored(name) ? 1 : 0; };
    ClientAgentViewCharOps(&ops);
    ChCliSeamInstall(&ops);
    // Sounds of message 169 stand on the map's ground; of the agent view's
    // calls the hits are wired, the others keep their stand-ins until the
    // view answers them.
    static ChCliViewOps view = ChCliViewDefaults();
    view.playSound3d = [](const char16_t* file, const float* p) -> void* {
        const SndVec3 at = {p[0], p[1], p[2]};
        return SndPlay3d(file, 1, &at, 0);
    };
    view.stopSound = [](void* sound, u32 fadeMs) {
        SndStop(static_cast<HSound>(sound), fadeMs);
        HandleClose(static_cast<HSound>(sound));
    };
    view.altitudeAt = [](const AgentPos* p) { return MapIsLoaded() ? MapAltitudeAt(*p, 1.0f) : 0.0f; };
    ClientAgentViewEventOps(&view);
    ChCliSetViewOps(&view);
}

// Composites read items, characters and the map kind from the clients; the
// item client and the tabards reach them back.
void PlugComposites() {
    static CompositeClientOps ops = *CompositeGetClientOps();
    ops.getItem = [](u32 id, CompositeSlotInfo* out) -> bool {
        if (!ItCliGetContext() || !ItCliItemExists(id))
            return false;
        const ItCliItemData* item = ItCliGetItem(id);
        if (!item)
            return false;
        *out = {item->modelFileId, item->itemType, item->typeByte2, item->baseWord, item->baseValue,
                item->itemFlags};
        return true;
    };
    ops.getCharacter = [](u32 id, u32* modelFile, u32* skinFile) -> bool {
        const ChCliCharRecord* r = ChCliGetContext() ? ChCliGetCharacterRecord(id) : nullptr;
        if (!r)
            return false;
        *modelFile = r->fileId;
        *skinFile = r->textureId;
        return true;
    };
    ops.getAgentFlags = [](u32 agent) -> u32 {
        const ChCliCharRecord* r = ChCliGetContext() ? ChCliGetAgentCharRecord(agent) : nullptr;
        return r ? r->flags : 0;
    };
    ops.enumCompositeData = [](u32 agent, u32* cursor, u32* id) -> u32 {
        return ChCliGetContext() ? CharCliCharacterEnumCompositeData(agent, cursor, id) : 0;
    };
    ops.getInstanceType = MissionInstanceType;
    CompositeSetClientOps(&ops);
    // Item icons and item models read the same record.
    CompositeSetItemSource([](u32 id, CompositeItemLook* out) -> bool {
        CompositeSlotInfo s{};
        if (!ops.getItem(id, &s))
            return false;
        *out = {s.file, s.flags, s.colour, s.dye};
        return true;
    });
    static const ItCliCompositeOps items = {CompositeRefreshItem, CompositeAddToManifest};
    ItCliSetCompositeOps(&items);
    UiTabardSetCompositeBuilder(CompositeBuildDyedTextureNew);
    // The player composites, the sex item icons they show and the map's cube.
    CompositeSetDefaultSexSource(CompositeDefaultPlayerSex);
    CompositeSetPlayerOps(CompositePlayerRealOps());
    static CompositePlayerTables tables = *CompositePlayerGetTables();
    tables.environmentCube = []() -> HandleRecord* {
        return MapIsLoaded() ? MapGetCubeMap(1) : nullptr;
    };
    CompositePlayerTablesInstall(&tables);
}

// The gadget client's teams come from the mission client (competitive
// maps only), its views from the agent view; team textures through the
// composites and the graphics engine.
void PlugGadgetClient() {
    static GdCliNeighbours n = *GdCliDefaultNeighbours();
    ClientAgentViewGadgetOps(&n);
    n.paintEmblem = [](HandleRecord* texture, u32 colour, const u32* emblem) {
        CompositeBuildDyedTexture(texture, 0, colour, emblem);
    };
    n.adjustTexture = [](HandleRecord* texture, const float* v) {
        GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    };
    GdCliSetNeighbours(&n);
}

// The cinematic client reaches the map, the downloads, the sounds and the
// screen effects; map calls only with a map loaded (a server message can
// come without one). The agent view's cinematic mode and agents come
// through its adapter; the character animations wait for its script calls.
void PlugCinematic() {
    static CiCliNeighbours client = *CiCliDefaultNeighbours();
    client.missionId = [] { return MapIsLoaded() ? MapGetMissionId() : 0; };
    client.mapSuspend = [] {
        if (MapIsLoaded())
            MapSuspend();
    };
    client.mapResume = [] {
        if (MapIsLoaded())
            MapResume();
    };
    client.downloadsHeld = DnSetCinematicActive;
    CiCliSetNeighbours(&client);
    static CiScriptNeighbours script = *CiScriptDefaultNeighbours();
    script.terrainAltitude = [](float x, float y) {
        float z = 0.0f;  // without a map or off its terrain
        if (MapIsLoaded())
            MapTerrainAltitude(x, y, 0.0f, &z);
        return z;
    };
    script.soundCallbackRegister = SndCallbackRegister;
    script.soundCallbackUnregister = SndCallbackUnregister;
    script.soundVarSet = SndVarSet;
    script.soundStop = [](HandleRecord* sound, u32 fadeMs) {
        SndStop(sound, fadeMs);
        HandleCloseSafe(sound);
    };
    script.soundFadeCategory = SndFadeCategory;
    script.soundGetVolume = SndGetVolume;
    script.soundSetVolume = SndSetVolume;
    script.postProcFadeOut = [](float seconds) {
        if (PostProcIsReady())
            PostProcFadeOut(seconds);
    };
    script.broadcast = [](u32 code, const void* payload) {
        FrMsgBroadcast(code, reinterpret_cast<FrParam>(payload), 0);
    };
    script.soundPlay = [](u32 fileId, u32 flags, const float* at) -> HandleRecord* {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        if (!at)
            return SndPlay(name, flags);
        const SndVec3 position = {at[0], at[1], at[2]};
        return SndPlay3d(name, flags, &position, 0.0f);
    };
    script.soundSetSoundVolume = SndSoundSetVolume;
    script.postProcFadeIn = [](float seconds) {
        if (PostProcIsReady())
            PostProcFadeIn(seconds);
    };
    script.postProcSetBloom = [](float amount) {
        if (PostProcIsReady())
            PostProcSetBloom(amount);
    };
    script.postProcSetMotionBlur = [](float amount, float scale) {
        if (PostProcIsReady())
            PostProcSetMotionBlur(amount, scale);
    };
    script.postProcSetTint = [](const u8 bgr[3], float amount, float saturation) {
        if (PostProcIsReady())
            PostProcSetTint(bgr, amount, saturation);
    };
    script.envFade = [](u32 from, u32 to, float seconds) {
        if (MapIsLoaded())
            MapEnvFade(from, to, seconds);
    };
    script.terrainAnimation = MapSetTerrainAnimated;
    script.mapId = [] { return MsCliGetContext() ? MsCliGetMapId() : 0u; };
    ClientAgentViewCinematicOps(&client, &script);
    CiCliSetNeighbours(&client);
    CiScriptSetNeighbours(&script);
}

// The mission client forgets the guilds of
// each game it leaves, and its connection takes the guild client's server
// word and resets it around a connect.
void PlugGuildClient() {
    static MsCliNeighbours mission = MsCliNeighboursInUse();
    mission.guForgetGuilds = GuCliForgetGuilds;
    MsCliSetNeighbours(&mission);
}

// The mission client's connection: the login layer and the timers are its
// defaults; the guild client and the map are plugged here. Its event-30
// handler (MsCliGameRegister) is the game screen's to register.
void PlugMissionConnection() {
    static MsCliConnOps ops = *MsCliDefaultConnOps();
    ops.guildServerWord = GuCliGetServerWord;
    ops.guildForgetOwn = GuCliForgetOwn;
    ops.guildReset = GuCliReset;
    ops.mapIsLoaded = [] { return MapIsLoaded() ? 1u : 0u; };
    MsCliSetConnOps(&ops);
}

// The party client's tournament notice is the mission client's; its party
// changes refresh the character views' ally flags.
void PlugPartyClient() {
    static PyCliNeighbours n = *PyCliDefaultNeighbours();
    n.refreshAgent = ClientAgentViewRefreshAlly;
    n.refreshCharViews = ClientAgentViewRefreshAllies;
    // The quest records the battle filter reads are the game view's quest log's.
    n.questState = [](u32, u32*) -> u32 {
        ClientNotConnected("Party quest state", "the game view's quest log");
        return 0;
    };
    n.tournUpdateNotice = [] {
        if (MsCliGetContext())
            MsCliTournUpdateNotice();
    };
    PyCliSetNeighbours(&n);
}

void Initialize(u32 port) {
    LoadNetSettings();
    if (!GcPortalDecide(ParamGetFlag(kOldAuth), ParamGetFlag(kNewAuth), ParamGetString(kPortal))) {
        ParamSetFlag(kOldAuth, 1);
        ParamSetFlag(kNewAuth, 0);
    }
    GcSrvRegister();
    GcInitialize(port);
    ClientRegisterGameMessages();
}

}  // namespace

void ClientRegisterGameMessages() {
    // The client modules' messages join the game channel's connection level.
    AgMsgRegister();
    CharMsgRegister();
    // The character operations that exist so far; the rest only trace.
    static ChCliMsgOps charOps = *ChCliMsgTraceOps();
    ChCliAgentStateApplyOps(&charOps);
    ChCliAgentEventApplyOps(&charOps);
    ChCliPlayerApplyOps(&charOps);
    ChCliHeldApplyOps(&charOps);
    ChCliSkillApplyOps(&charOps);
    ChCliQuestApplyOps(&charOps);
    ChCliProgressApplyOps(&charOps);
    ChCliTextApplyOps(&charOps);
    ChCliNoticeApplyOps(&charOps);
    ChCliBuffApplyOps(&charOps);
    ChCliAttribApplyOps(&charOps);
    ChCliHeroApplyOps(&charOps);
    ChCliObserverApplyOps(&charOps);
    ChCliContextApplyOps(&charOps);
    // The character's preference record (message 182); an empty one has no
    // block behind its count.
    charOps.serverPreferences = [](u32 count, const u8* bytes) {
        PrLoadCharacterRecord(count && bytes ? count : 0, count && bytes ? bytes : nullptr);
    };
    ChCliMsgSetOps(&charOps);
    ItCliMsgRegister();
    TrdCliMsgRegister();
    CommCliMsgRegister();
    AcctCliMsgRegister();
    MsCliMsgRegister();
    CiCliMsgRegister();
    PyCliMsgRegister();
    GdCliMsgRegister();
    GuCliMsgRegister();
}

namespace {

// The game controls read the character and mission clients; a context
// without their slots reads as an agent without attributes off a team map.
void PlugGameControls() {
    static const GmClientHooks hooks = {
        [](u32 agent, u32 attribute) {
            const ChCliAttribEntry* e = ChCliGetContext() ? ChCliGetAttribute(agent, attribute) : nullptr;
            return e ? GmCharAttribute{e->attribute, e->rank, e->value, e->refund, e->cost}
                     : GmCharAttribute{attribute, 0, 0, 0, 0};
        },
        [](u32 agent) { return ChCliGetContext() ? ChCliGetAttribPoints(agent) : 0u; },
        [](u32 counter) { return ChCliGetContext() ? i32(ChCliGetProgressValue(counter)) : 0; },
        MissionInstanceType,
        [] { return MsCliGetContext() ? MsCliGetStateFlag0() : 0u; },
    };
    GmClientInstall(&hooks);
}

// The client modules' seams to one another and to the map; installed with
// the module table, before any message can arrive.
void PlugClientSeams() {
    PlugGadgetClient();
    PlugGameControls();
    ClientPlugAgentView();
    // The map's environment fade, once a map is there.
    static MsCliNeighbours missionNeighbours = *MsCliDefaultNeighbours();
    missionNeighbours.envFade = [](u32 from, u32 to, float seconds) {
        if (MapIsLoaded())
            MapEnvFade(from, to, seconds);
    };
    missionNeighbours.ciLeaveGame = CiCliLeaveGame;
    missionNeighbours.pyReset = PyCliReset;
    // The team-event and tournament notices ask the party client.
    missionNeighbours.ownPartyId = PyCliGetOwnPartyId;
    missionNeighbours.partyServerStateBlocks = PyCliServerStateBlocks;
    missionNeighbours.partyHasServerState = PyCliHasServerState;
    missionNeighbours.partyIsLeader = PyCliIsLeader;
    // The path data is in step when the checksum the map holds from the
    // server's build matches the client's own; without a map there is
    // nothing out of step.
    missionNeighbours.pathDataInSync = [] { return MapIsLoaded() ? MapPathIsEnabled() : 1u; };
    missionNeighbours.setOutOfSyncMovement = AgSuppressSyncReports;
    // The override of the map environment waits for the environment's override sets.
    missionNeighbours.envOverrideSet = [](const char16_t* const*, u32) {
        ClientNotConnected("Mission environment override", "the environment's override sets");
    };
    missionNeighbours.envOverrideEnd = [] {
        ClientNotConnected("Mission environment override", "the environment's override sets");
    };
    // A theme is a music state, which the agent view hands to the sound system.
    missionNeighbours.musicTheme = AvSetMusicTheme;
    missionNeighbours.baseCompositeFiles = CompositeAddBaseToManifest;
    MsCliSetNeighbours(&missionNeighbours);
    PlugPartyClient();
    PlugGuildClient();
    PlugMissionConnection();
}

void Shutdown() {
    CommCliReset();
    GcShutdown();
    GcSrvUnregister();
}

ClientModules MakeModules() {
    ClientModules m = *ClientDefaultModules();
    // Contexts made from here on carry the agent world, text, character,
    // item, trade, account, mission and party slots.
    AgWorldRegisterSlot();
    TextRegisterSlot();
    CharMsgRegisterSlot();
    ItCliRegisterSlot();
    TrdCliRegisterSlot();
    AcctCliRegisterSlot();
    MsCliRegisterSlot();
    CiCliRegisterSlot();
    PyCliRegisterSlot();
    GuCliRegisterSlot();
    GdCliRegisterSlot();
    m.constTxtEmbGet = ConstTxtEmbGet;
    // The bit table is an array of 32-bit words.
    m.textSetEncryptedIds = [](u32 count, const u8* bits) {
        TextSetEncryptedIds(count, reinterpret_cast<const u32*>(bits));
    };
    m.textEncryptedIdTable = [] { return reinterpret_cast<const u8*>(ConstTextEncryptedBits()); };
    m.textStartup = [](u32 language) {
        LangListBuild(language);
        ConstAttributeIndexBuild();
        ConstColorInit();
        ConstStoreIndexBuild();
        ConstFeatIndexBuild();
    };
    // The preferences' default key bindings come from the key table; their
    // bindings and change events go to the frames.
    static PrNeighbours neighbours = *PrDefaultNeighbours();
    neighbours.defaultKeyBindings = ConstKeyDefaultBindings;
    neighbours.setKeyBindings = FrKeySetBindings;
    neighbours.broadcast = [](u32 code, const void* data, u32) {
        FrMsgBroadcast(code, reinterpret_cast<FrParam>(data), 0);
    };
    // The character record goes to the game server as message 73.
    neighbours.sendCharacterRecord = [](u32 size, const u8* bytes) {
        if (ChCliGetContext())
            ChCliRequest73(size, bytes);
    };
    PrSetNeighbours(&neighbours);
    PlugCharacterNeighbours();
    PlugComposites();
    PlugCinematic();
    PlugClientSeams();
    // The preferences store; it loads once the patch step is through.
    m.prLoad = PrLoad;
    m.prGetFlag = PrGetFlag;
    m.prGetValue = PrGetValue;
    m.prGetString = PrGetString;
    m.prGetChoice = [](u32 index) { return u32(PrGetChoice(index)); };
    m.prFlush = PrFlush;
    m.gcSetAuthServer = SetAuthServer;
    m.gcInitialize = Initialize;
    m.gcShutdown = Shutdown;
    m.netDiagRun = DiagRun;
    DiagSetTerminalAnswers(true);
    m.uiInitialize = ClientInterfaceRun;
    m.uiRootFrameCreate = ClientInterfaceRootCreate;
    m.uiShutdown = ClientInterfaceShutdown;
    // Agents a game server placed go before the agent world does, which
    // refuses to be destroyed with agents left.
    m.agRemoveAllAgents = [](u32 advance) {
        if (PropGetSlot(AG_PROP_SLOT))
            AgRemoveAllAgents(advance);
    };
    InPlugClientModules(&m);
    DnPlugClientModules(&m);
    SndPlugClientModules(&m);
    ClientPlugEngine(&m);
    ClientPlugGraphicsOptions();
    return m;
}

}  // namespace

std::u16string ClientNetSettingsPath() {
    char16_t dir[260];
    ExeGetDataDir(dir, 260);
    std::u16string path = dir;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path + CLIENT_NET_SETTINGS;
}

const ClientModules* ClientProgramModules() {
    static const ClientModules modules = MakeModules();
    return &modules;
}
