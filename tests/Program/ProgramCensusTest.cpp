// The census of the program's neighbour tables: every entry the program
// leaves at its table's default is listed here with why (the default is the
// real call already, or what the entry waits for); any other default is a
// seam left open where both sides exist.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Char/ChCliSeam.h"
#include "Client/Item/ItCliView.h"
#include "App/PrApi.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvCharCombat.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/Map/EnvParts.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/PrSeam.h"
#include "Engine/Map/StApi.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Program/ClientProgram.h"
#include "Ui/Game/Compass/CompassAIControl.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassLayers.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "Ui/Game/Compass/CompassTarget.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/ObAuto.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "Ui/PartyAgents/Competitive/ObGameList.h"
#include "Ui/PartyAgents/Competitive/ObGameSelect.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "Ui/PartyAgents/Competitive/ScoreChart.h"
#include "Ui/PartyAgents/Competitive/AtnView.h"
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "Ui/MapGuildPanels/Character/FeatBoard.h"
#include "Ui/Pregame/UiAcctFlow.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Dialogs/DlgOptGr.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmProgress.h"
#include "Ui/Game/GmStage.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmPerf.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"
#include "Ui/SkillsItems/Skills/GmSkTome.h"
#include "Ui/SkillsItems/Skills/GmSkPlace.h"
#include "Ui/Game/GmViewDev.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesWindows.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Pregame/UiRoot.h"
#include "Ui/Pregame/UiSkillOffer.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Pregame/UiState.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"
#include "Ui/PartyAgents/Agents/GmCommander.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "Ui/PartyAgents/Agents/QuestLog.h"
#include "Ui/PartyAgents/Party/GmPerson.h"
#include "Ui/PartyAgents/Party/GmVote.h"
#include "Ui/PartyAgents/Party/PtFormation.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtBattleGuide.h"
#include "Ui/PartyAgents/Party/PtSearch.h"
#include "Ui/PartyAgents/Party/PtMinionRoster.h"
#include "Ui/PartyAgents/Party/PtObserve.h"
#include "Ui/PartyAgents/Party/PtObserveButton.h"
#include "Ui/PartyAgents/Party/PtObservedParties.h"
#include "Ui/PartyAgents/Party/PtRedirect.h"
#include "Ui/Pregame/UiCrColor.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvVisibility.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/InvEquipment.h"
#include "Ui/SkillsItems/Items/GmDye.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/GmEffectFloat.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "Ui/SkillsItems/Items/InvWindow.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/GmHairStyle.h"
#include "Ui/SkillsItems/Items/GmTrade.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "Ui/SkillsItems/Items/GmBundle.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"
#include "Ui/StoreVendorTemplates/Store/StoreCheckout.h"
#include "Ui/StoreVendorTemplates/Store/StorePages.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"
#include "Ui/StoreVendorTemplates/Store/StoreShop.h"
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"

namespace ProgramCensusTest {

// Member names in declaration order; the asserts keep them in step.
constexpr const char* kUiGameNeighboursNames[] = {"missionStart", "missionStop", "missionStep", "missionConnected", "missionObserving", "missionState", "missionCanReconnect", "missionReconnect", "missionDeclineReconnect", "missionRetry", "missionCancel", "missionBeginCharCreate", "missionConnectByKey", "missionConnectToMap", "missionGetAccountName", "missionSetAccountName", "missionSetCharacterName", "missionGetCharacterName", "missionMap", "missionLastMap", "missionMapType", "missionMapValue", "invalidateAccess", "travelByKey", "travelToMap", "travelDefault", "friendStart", "friendStop", "friendStatus", "crashAccount", "guildReset", "guildStatus", "logout", "loadAccountPreferences", "reconnectCharacter", "sendSummary", "equipment", "itemKnown", "playerFlag", "parseSummary", "childProc", "connectionIndicator", "skillArtCreate", "skillPreload", "skillTrim", "skillClear", "mapLoaded", "mapLoad", "mapUnload", "mapSetId", "mapBounds", "agentWorldBounds", "agentViewStart", "agentViewStop", "placeCamera", "present", "compositeRelease", "graphicsFlush", "musicFade", "music", "downloadFlush", "downloadMode", "downloadDropBackground", "optionsCreate", "subscribe", "unsubscribe", "broadcast", "prGetFlag", "prSetValue", "option", "territory", "setTerritory", "mapType", "openPage", "startAccount", "startPassword", "startCharacter", "districtLanguage", "currentRegion", "homeRegion", "log"};
// The compiler stops here when a member is added to or removed from the struct without its name
// being added or removed too. Only the count is compared, not the order. Census pairs name i with
// word i, so two members swapped in the struct need their names swapped here as well, or a finding
// would carry the wrong name. The count also holds only while the struct is made of pointer-sized
// members alone.
static_assert(sizeof(UiGameNeighbours) == std::size(kUiGameNeighboursNames) * sizeof(void*));
// A new member takes its name at the same place here as in the struct. After that the program must
// install it, or kRoot further down must get a row for it. With neither, EveryDefaultLeftIsListed
// fails and prints the name under "root".
constexpr const char* kUiRootNeighboursNames[] = {"subscribe", "unsubscribe", "addHotkey", "registerHandler", "unregisterHandler", "setCursor", "setBoxIcons", "archiveHasFile", "selfTestSetName", "selfTestStep", "archiveWriteTime", "fileTimeNow", "selfTestReport", "quit", "frameSteps", "deviceExists", "deviceBank", "deviceBankSetting", "deviceSelectBank", "deviceSetSetting", "deviceValidate", "deviceMinimise", "deviceDebugMode", "graphCreate", "graphAdd", "graphClose", "evtSetTimer", "evtKillTimer", "netRates", "ping", "missionState", "missionStep", "missionInvalidateAccess", "observing", "playerName", "chatExists", "chatAdd", "chatClose", "chatReset", "chatHistoryClear", "chatEditPass", "connectionIndicator", "languageToggleEnglish", "languageRestore", "prGetFlag", "prSetFlag", "prGetValue", "prSetValue", "prGetChoice", "option", "uiScale", "setUiScale", "showUi", "shellOpen", "messageBox", "messageBoxChecked", "minutesNow", "playStart", "lastNotice", "setLastNotice", "homeRegion", "detailGet", "detailSet", "mapApplyDetail", "showCursor", "impostorsSuspend", "documentsFolder"};
static_assert(sizeof(UiRootNeighbours) == std::size(kUiRootNeighboursNames) * sizeof(void*));
constexpr const char* kUiStateNeighboursNames[] = {"minutesNow", "processMs", "gameContextCreate", "gameContextReset", "gameContextDestroy", "registerHandler", "unregisterHandler", "broadcast", "loginConnected", "loginWithoutCredentials", "queryDistricts", "loginSetLanguage", "loginAddress", "homeRegion", "missionFlag3", "instanceKind", "missionSetLanguage", "missionSetAudioLanguage", "territory", "screenMode", "localeLanguage", "textSetLanguage", "frameLanguage", "urlSetLanguage", "textSetFileLoader", "textSetLanguageFiles", "requestFile", "prSetValue", "messageBox", "reauthDialog", "openPage"};
static_assert(sizeof(UiStateNeighbours) == std::size(kUiStateNeighboursNames) * sizeof(void*));
constexpr const char* kUiLoginOpsNames[] = {"prFlag", "prSetFlag", "prString", "prSetString", "option", "optionFlag", "textLanguage", "localeLanguage", "localeRegion", "installedTerritory", "serverTerritory", "homeRegion", "login", "retryDirect", "logout", "cancelRequests", "setPasswordLength", "acceptEula", "matrixAnswer", "requestGameToken", "resultEulaVersion", "resultMatrixCard", "resultMatrixChallenge", "eulaVersion", "friendReset", "missionInvalidate", "soundStop", "netDiag", "openUrl", "broadcast", "suffixWord", "dialogProc", "motdProc", "log"};
static_assert(sizeof(UiLoginOps) == std::size(kUiLoginOpsNames) * sizeof(void*));
// There are seventeen names here and seven rows in kLoading. The other ten, pendingBytes,
// isDownloading, dropQueuedRequests, dropFileRequests, serverAddress, mapLoaded, mapCamera,
// agentViewBegin, agentViewEnd and mapDraw, have to differ from their defaults once the program
// has installed its tables.
constexpr const char* kLdNeighboursNames[] = {"progressBegin", "progressEnd", "progressGet", "pendingBytes", "isDownloading", "dropQueuedRequests", "dropFileRequests", "pingStats", "serverAddress", "nowMs", "frameRate", "mapRecord", "mapLoaded", "mapCamera", "agentViewBegin", "agentViewEnd", "mapDraw"};
static_assert(sizeof(LdNeighbours) == std::size(kLdNeighboursNames) * sizeof(void*));
// The same array serves two tests: the full census of the mission table, and the one that puts
// ciLeaveGame back to its default and expects that name as the finding. Renaming a member
// therefore means changing this array, the allow list if the entry is on it, and the expected
// string in the second test.
constexpr const char* kMsCliNeighboursNames[] = {"manifestSave", "manifestResetSeen", "acctReset", "ciLeaveGame", "commReset", "pyReset", "chLeaveGame", "itReset", "guForgetGuilds", "trdReset", "deriveAccess", "serverKind", "pathDataInSync", "setOutOfSyncMovement", "envFade", "envOverrideSet", "envOverrideEnd", "musicTheme", "enableFileNotices", "prGetValue", "ownPartyId", "partyServerStateBlocks", "partyHasServerState", "partyIsLeader", "requestFiles", "whenDone", "cancelWhenDone", "cancelRequests", "defersRequests", "compositeFiles", "baseCompositeFiles"};
static_assert(sizeof(MsCliNeighbours) == std::size(kMsCliNeighboursNames) * sizeof(void*));
constexpr const char* kMsCliConnOpsNames[] = {"requestPlay", "requestTransfer", "gameConnect", "gameDisconnect", "cancelRequests", "setCurrentRegion", "guildServerWord", "guildForgetOwn", "guildReset", "mapIsLoaded", "mapType", "buildSkillIcons", "startResumeTimer", "stopResumeTimer"};
static_assert(sizeof(MsCliConnOps) == std::size(kMsCliConnOpsNames) * sizeof(void*));
constexpr const char* kPyCliNeighboursNames[] = {"refreshAgent", "refreshCharViews", "playerAgent", "postText", "questState", "tournUpdateNotice", "mapId"};
static_assert(sizeof(PyCliNeighbours) == std::size(kPyCliNeighboursNames) * sizeof(void*));
constexpr const char* kUiPregameOpsNames[] = {"modelCreate", "modelClose", "modelUpdate", "modelPlace", "modelSetScale", "modelAttachPoint", "modelSetEnvironment", "modelTimeStep", "compositeStep", "modelSetWind", "modelSetSceneFlag", "modelViewChanged", "viewBegin", "viewEnd", "cameraViewAt", "lightCreate", "lightZoneCreate", "lightCreateInZone", "lightSetColor", "lightSetColor2", "lightSetDirection", "close", "listsAttachZone", "listsSetView", "listEmpty", "skyDraw", "postReset", "postSet", "postDraw", "environmentStep", "environmentGet", "deviceFlush", "deviceSetting", "setFog", "setHaze", "perspective", "soundStopAll", "soundPlayFile", "soundListener", "fileRequest", "fileHas", "charCreateNew", "charAddRef", "charRelease", "charPlace", "charApplyAppearance", "charSetAppearance", "charWords", "charScale", "charFraming", "charAttachPoint", "charAddComposite", "charAddProfessionItem", "charAddModels", "charStep", "summaryParse", "compositeKnows", "itemMatchesProfession", "childProc", "screenMode", "pointerLock", "addHotkey", "removeHotkeys", "subscribe", "broadcast", "logout", "log"};
static_assert(sizeof(UiPregameOps) == std::size(kUiPregameOpsNames) * sizeof(void*));
constexpr const char* kUiAcctFlowOpsNames[] = {"createAccount", "setAddress", "cancelRequests", "logout", "accountType", "homeRegion", "serviceCount", "openWebPage"};
static_assert(sizeof(UiAcctFlowOps) == std::size(kUiAcctFlowOpsNames) * sizeof(void*));
constexpr const char* kUiChModelOpsNames[] = {"compositeCreate", "compositeSetAppearance", "compositeSetItem", "compositeClearItems", "compositeSetDefault", "equipSlot", "close", "dup", "modelCreate", "modelHasGeometry", "modelLinkLocation", "modelAttach", "modelDetach", "modelSetPosition", "modelSetOpacity", "modelUpdate", "modelEffect", "modelAttachPoints", "modelScale", "findSequence", "sequenceSeconds", "playSequence", "modelsExtent", "random", "defaultDye", "starterItem"};
static_assert(sizeof(UiChModelOps) == std::size(kUiChModelOpsNames) * sizeof(void*));
constexpr const char* kUiChSelectorOpsNames[] = {"cardList", "deviceSetting", "targetCreate", "setTarget", "flushScene", "viewChanged"};
static_assert(sizeof(UiChSelectorOps) == std::size(kUiChSelectorOpsNames) * sizeof(void*));
constexpr const char* kUiChPartsOpsNames[] = {"characterFind", "rename", "renamePaid", "cancelRequests", "serviceCount", "renamesUsed", "renamesUsedAdd", "missionGet", "errorForEvent", "nameEntry", "waitBox"};
static_assert(sizeof(UiChPartsOps) == std::size(kUiChPartsOpsNames) * sizeof(void*));
constexpr const char* kChCliSeamOpsNames[] = {"createNpcCharView", "createPlayerCharView", "destroyCharView", "resetCharData", "setCharAllegiance", "setFocusAgent", "isModeFlagSet", "instanceType", "playerNumber", "computeAllegiance", "broadcast", "setCharProfessions", "setCharCharacterId", "clearCharCharacterId", "charSetEffect", "charSetHeldItem", "charClearHeldItem", "findTeam", "partyAddAgent", "partyRemoveAgent", "setPartyPlayerAgent", "itemInfo", "preloadModel", "heroOfAgent", "deferCall", "showProgressGain", "showProgressGainKind", "postText", "isIgnored", "requestFile", "storePreferenceValue", "setFocusMarker", "selectedAgent", "selectAgent", "markerPosition", "equippedItem", "mapBounds", "isPathable", "inOwnParty", "itemQuantity"};
static_assert(sizeof(ChCliSeamOps) == std::size(kChCliSeamOpsNames) * sizeof(void*));
constexpr const char* kMapNeighboursNames[] = {"modelSetTextureMapMode", "visInvalidate", "visReset", "sndStopAll", "terrainSetPreference", "terrainApplyPreferences", "terrainConvertTexture", "sndSetListener", "sndUpdate", "modelViewChanged", "modelSuspendImpostors", "modelStillPicture", "visQuery", "visFillAll", "visDebugDraw", "visDebugRender", "visToggleDebug", "overlaysInvalidate", "overlaysRender"};
static_assert(sizeof(MapNeighbours) == std::size(kMapNeighboursNames) * sizeof(void*));
// Three names stand for three words, so with 8-byte pointers the assert asks for a table of 24
// bytes. kPropCollisionAllowed is empty, which means that each of fileExists, open and getData
// must be installed.
constexpr const char* kPropCollisionNames[] = {"fileExists", "open", "getData"};
static_assert(sizeof(PropCollisionOps) == std::size(kPropCollisionNames) * sizeof(void*));
constexpr const char* kPropServiceNames[] = {"openTexture", "cubeMap", "renderTarget", "cellVisibility", "intersectRay", "outlineBuild", "textureAddLevel"};
static_assert(sizeof(PropServiceOps) == std::size(kPropServiceNames) * sizeof(void*));
constexpr const char* kEnvPartsNames[] = {"cloudBuildAlphaTextures", "cloudUpdate", "cloudDraw", "cloudRelease", "sunLightCreate", "sunLightUpdate", "sunLightDestroy", "skyUpdate", "skyDraw", "skyRegisterTexture", "skyDestroy", "fireworksStart", "fireworksUpdate", "fireworksDraw", "fireworksStop", "waterSetTexture", "waterUpdate", "modelSetWind"};
static_assert(sizeof(EnvParts) == std::size(kEnvPartsNames) * sizeof(void*));
constexpr const char* kStBuildNames[] = {"openCollision", "getSightParts", "placementMatrix", "exportZones"};
static_assert(sizeof(StBuildOps) == std::size(kStBuildNames) * sizeof(void*));
constexpr const char* kDlgGrNames[] = {"mapGetDetail", "mapSetDetail", "mapReapplyTerrain", "postProcEnable", "postProcDisable", "postProcIsEnabled", "shadowGetDetail", "shadowSetDetail", "alertShow", "quit"};
static_assert(sizeof(DlgGrServices) == std::size(kDlgGrNames) * sizeof(void*));
// This row has no default functions to compare with. The test passes a table of nulls as the
// defaults, so for these names "left at default" means a null pointer, and a finding names a
// terrain operation that nobody filled in.
constexpr const char* kTerrainRowNames[] = {"create", "import", "destroy", "bloat", "lighting", "update", "render", "setSuspended", "refresh", "setAnimationSuspended", "queryAltitude", "intersectRay", "intersectLine", "surfaceBits", "lightTexture", "gridStep", "setDebugTexture", "showDebugTexture", "toggleDebug", "blockHeights", "overlayCircle", "overlayQuad", "profile", "heightGrid", "heightIter", "setRange"};
static_assert(sizeof(MapTerrainOps) == std::size(kTerrainRowNames) * sizeof(void*));
constexpr const char* kAvWorldNames[] = {"queryAltitude", "altitudeAt", "sampleLineProfile", "waterLevel", "groundType", "agentGetPosition", "agentGetDirection", "agentGetVelocity", "missionInstanceType", "missionMapId", "playSound3d", "broadcast", "overlaySetPosition", "streakStart"};
static_assert(sizeof(AvWorldOps) == std::size(kAvWorldNames) * sizeof(void*));
constexpr const char* kAvSceneNames[] = {"mapGetBounds", "mapIntersectRay", "sightSetHas", "unproject", "transPush", "transPop", "setBackBuffer", "modelsSetView", "modelAddEffect", "modelRemoveEffect", "textureOpen", "overlayCreateRound", "overlaySetStage", "overlaySetColor", "ghostPlace", "agentIsActive", "advanceTime", "removeAllAgents", "musicSetState", "compositeProcessPending", "isObserving", "playerNumber"};
static_assert(sizeof(AvSceneOps) == std::size(kAvSceneNames) * sizeof(void*));
// These five entries have no allow list at all: their row hands Census an empty one, so an entry
// found at its default is reported whatever the reason. An exception would need a list of its own
// like the other tables have.
constexpr const char* kAvCharClientNames[] = {"allegiance", "playerAgent", "getMarker", "recordFlags", "heldItem"};
static_assert(sizeof(AvCharClientOps) == std::size(kAvCharClientNames) * sizeof(void*));
// Ten of these eleven entries must be installed; effectModelFile alone may keep its default. That
// makes this table, next to the character one above, among those where a default that slips back
// in is reported for nearly any name.
constexpr const char* kAvClientNames[] = {"gadgetKind", "gadgetName", "itemExists", "itemRecord", "itemName", "itemText", "itemColour", "agentKind", "charName", "team", "effectModelFile"};
static_assert(sizeof(AvClientOps) == std::size(kAvClientNames) * sizeof(void*));
constexpr const char* kAvCharModelNames[] = {"createPlayer", "createMonster", "setItem", "setSlot", "slotItem", "slotFlags", "setDefault", "compositeModel", "hasGeometry", "fileScale", "modelFlags", "playRange", "appearance", "equipment", "recordAppearance", "itemModifier", "mapType", "preference82", "npcMarkerFile"};
static_assert(sizeof(AvCharModelOps) == std::size(kAvCharModelNames) * sizeof(void*));
constexpr const char* kAvCharNames[] = {"partyHasPlayer", "partyHasHenchman", "partyHasHero", "hasAgentRecord", "characterRecord", "play"};
static_assert(sizeof(AvCharOps) == std::size(kAvCharNames) * sizeof(void*));
constexpr const char* kAvCharAnimNames[] = {"sequenceKeys", "attachKeys", "fileName", "nowMs", "homeRegion", "overlayStart", "overlayStop", "overlaySetWeight", "shadowCreate", "shadowUpdate", "shadowRelease", "shadowFadeOut", "footprint", "exploredPoint", "footstepSound", "armourSound", "emoteSound", "voicePlay", "soundActive", "soundLevel", "soundStop"};
static_assert(sizeof(AvCharAnimOps) == std::size(kAvCharAnimNames) * sizeof(void*));
constexpr const char* kAvCharCombatNames[] = {"skill", "sound"};
static_assert(sizeof(AvCharCombatOps) == std::size(kAvCharCombatNames) * sizeof(void*));
constexpr const char* kAvFootprintNames[] = {"shaderPath", "createMaterial", "createCell", "upload", "groundNormal"};
static_assert(sizeof(AvFootprintOps) == std::size(kAvFootprintNames) * sizeof(void*));
constexpr const char* kAvMannequinNames[] = {"compose", "requestFiles"};
static_assert(sizeof(AvMannequinOps) == std::size(kAvMannequinNames) * sizeof(void*));
constexpr const char* kAvPresentNames[] = {"agentName", "ownNameOverride", "guildTag", "ownGuild", "guildAllied", "allianceKind", "guildCape", "playerInfo", "playerTitle", "titleText", "teamCount", "mapFlags", "clearCape", "setCape", "setTeam"};
static_assert(sizeof(AvPresentOps) == std::size(kAvPresentNames) * sizeof(void*));
constexpr const char* kAvBarGfxNames[] = {"textureOpen", "materialCreate", "geosetCreate", "modelCreate", "modelClone", "dynasetCreate", "dynasetSetIndices", "dynasetLock", "dynasetUnlock", "modelSetPartColor", "transIdentity", "transMultiplyRows", "transScale", "modelSetTransform", "modelSetView"};
static_assert(sizeof(AvBarGfxOps) == std::size(kAvBarGfxNames) * sizeof(void*));
constexpr const char* kAvShadowNames[] = {"renderTargets", "sunElevation", "lighting", "textureOpen", "targetCreate", "silhouetteCreate", "silhouetteRender", "overlayRound", "overlayRect", "overlaySize", "overlayRectSet", "overlayPosition", "overlayColour", "overlayTexture", "modelScale", "extentAround"};
static_assert(sizeof(AvShadowOps) == std::size(kAvShadowNames) * sizeof(void*));
constexpr const char* kAvSoundNames[] = {"play3d", "setScriptVar", "detach", "quality", "varSet", "musicGetState", "musicSetState", "callbackRegister", "callbackUnregister"};
static_assert(sizeof(AvSoundOps) == std::size(kAvSoundNames) * sizeof(void*));
constexpr const char* kAvModelNames[] = {"create", "preload", "playSequence", "update", "setPositionAndUp", "setOpacity", "setScale", "getBounds", "getFileFlags", "getAttachPoints", "getSounds", "intersectRay"};
static_assert(sizeof(AvModelOps) == std::size(kAvModelNames) * sizeof(void*));
constexpr const char* kAvModelExtNames[] = {"findSequence", "sequenceCount", "playSequenceIndex", "sequenceLength", "sequenceEventTime", "requestEnd", "linkLocation", "setEffectColor", "setPosition", "setLayer", "attach", "detach", "getTexture", "restoreBlit", "textureAdjust", "buildDyedTexture", "createItemModel", "registerSequenceFlags"};
static_assert(sizeof(AvModelExtOps) == std::size(kAvModelExtNames) * sizeof(void*));
constexpr const char* kAvStreakGfxNames[] = {"textureOpen", "colourTexture", "createModel", "upload"};
static_assert(sizeof(AvStreakGfxOps) == std::size(kAvStreakGfxNames) * sizeof(void*));
constexpr const char* kItemViewNames[] = {"createItemView", "removeItemView", "refreshItemView", "setItemValue", "itemNotice"};
static_assert(sizeof(ItCliViewOps) == std::size(kItemViewNames) * sizeof(void*));
// One permitted default: the member's name and the reason it may stay. Lists of these work in both
// directions. An entry at its default needs a row, and a row whose entry has been installed
// becomes a finding itself, so rows have to be removed as the program plugs more entries in.
struct Allowed {
    // Compared with strcmp against the table's name array, so the spelling and the case must match
    // exactly. A name that the array does not hold is reported as "unknown entry" and does not
    // pass silently.
    const char* entry;
    // For people only: Census does not read it and the failure messages do not print it. Changing
    // the reason never changes a result.
    const char* why;
};

// Reads the i-th pointer-sized word of a table, which is how Census walks structs of different
// types with one loop. The caller must keep i below the number of words in the table. Nothing is
// checked here; the static asserts above, which tie each name count to its struct's size, provide
// the bound.
void* Word(const void* table, size_t i) {
    void* w;
    // The bytes are copied because the members are function pointers of many types. Reading them
    // through a void* lvalue would break the aliasing rules, while memcpy into a local of the same
    // size is well defined. The result is only ever compared with another word and is not called.
    std::memcpy(&w, static_cast<const char*>(table) + i * sizeof(void*), sizeof w);
    return w;
}

// The entries left at their default that the list does not allow, listed
// entries that are installed, and listed names the table does not have.
template <class T, size_t N>
std::vector<std::string> Census(const T& installed, const T& defaults, const char* const (&names)[N],
                                std::initializer_list<Allowed> allowed) {
    // Findings come out in a fixed order: first the rows whose name the table does not have, in
    // list order, then the table's entries in declaration order. The tests that compare the result
    // with an exact vector rely on that order and on there being no other finding. N comes from
    // the name array's type, so the array itself has to be passed; a plain pointer would not
    // compile.
    std::vector<std::string> findings;
    // This pass looks only at the list and the names, not at the tables. It catches a row left
    // behind after its member was renamed or removed, which the second pass could not see, because
    // that pass starts from names that exist.
    for (const Allowed& a : allowed) {
        bool known = false;
        for (const char* n : names)
            known = known || std::strcmp(n, a.entry) == 0;
        // Each row is judged on its own, so a wrong name written twice gives two findings. A valid
        // name written twice gives none, as both passes only ask whether a match exists.
        if (!known)
            findings.push_back(std::string("unknown entry ") + a.entry);
    }
    // A listed entry that is installed no longer belongs on the list.
    for (size_t i = 0; i < N; ++i) {
        // Starts again for each entry. With an empty list the inner loop does not run, listed
        // stays false, and every entry at its default becomes a finding.
        bool listed = false;
        for (const Allowed& a : allowed)
            listed = listed || std::strcmp(a.entry, names[i]) == 0;
        // Two entries count as equal when they hold the same address, or when both are null. What
        // the functions do is not considered, so installing the default function by hand still
        // counts as a default, and installing a wrapper that merely calls the default counts as
        // installed.
        const bool atDefault = Word(&installed, i) == Word(&defaults, i);
        // Of the four cases two are silent: at default and listed, or installed and not listed.
        // With kUpkeepInfo, which lists both viewKind and agentName, leaving both alone gives
        // nothing, while installing viewKind gives "listed but installed viewKind". With kBundle a
        // row taken out for drop would give the plain finding "drop".
        if (atDefault && !listed)
            findings.push_back(names[i]);
        else if (!atDefault && listed)
            findings.push_back(std::string("listed but installed ") + names[i]);
    }
    // An empty vector means that table and list agree exactly. The callers join the strings into
    // one message or compare them with an expected vector, so the wording pushed above is part of
    // what the tests check.
    return findings;
}

// The reason for entries that need no installing, because the default function already makes the
// final call. It marks them off from rows whose text names something the entry waits for. Both
// kinds behave alike in Census: installing an entry that carries this reason is still reported,
// and its row must then go.
const char* const kReal = "the default calls the subsystem itself";

// The allow list for this table is kView, well below, next to the lists of the pregame screens.
// Its twelve rows cover a small part of these names, so most of the view's entries, playSound and
// the drawing passes among them, have to be installed.
constexpr const char* kGmViewNeighboursNames[] = {"mapInfo", "observing", "perfSwitch", "ownAgent", "prefFlag", "now", "bag6Flags", "startSlotShown", "chatMapBegin", "chatMapEnd", "atInitialize", "atShutdown", "iconBegin", "iconEnd", "camReset", "skillListsRefresh", "walkEnd", "playSound", "walkTick", "agentFrame", "missionStep", "pumpServices", "cameraUpdate", "frustumCheck", "viewPoint", "overheadStep", "random", "modelClock", "agentPass", "mapPass", "flush", "postDraw", "cinematicRuns", "pick", "mouseButtonDown", "setHovered", "setCursor", "settingsBank", "partyMarkers", "guildCounter", "chatLine", "showMapTitle", "heroes", "heroNotices", "helpGuide", "personTick"};
static_assert(sizeof(GmViewNeighbours) == std::size(kGmViewNeighboursNames) * sizeof(void*));
// These names belong to kViewKeys further down, which covers each one of them. No key entry is
// expected to be installed by the program, so plugging one in means deleting its row there.
constexpr const char* kGmViewKeyNeighboursNames[] = {"developerFlag", "devRegisterKeys", "devKeyDown", "devKeyUp", "toggleWorldMap", "toggleParty", "interact", "applyNameFilter", "useSkillSlot", "freeCamera", "camRegisterFreeKeys", "camFreeKeyDown", "camFreeKeyUp", "camReverseView", "camLookOnly", "camWheel", "walkRegisterKeys", "walkKeyDown", "walkKeyUp", "walkStepNow", "ownAgent", "target", "focusAgent", "agentLive", "select", "selectNearest", "selectNext", "selectPrevious", "partyCount", "partyMember", "playerAgent", "recentPlayer", "playerFlag11", "characterPlayerName", "lastPrivatePartner", "heroAgent", "heroIdOfAgent", "heroSkill", "heroSkillNeedsTarget", "heroUseSkill", "heroAnnounceSkill", "petNext", "stopRequest", "stopWalking", "dropBundle"};
static_assert(sizeof(GmViewKeyNeighbours) == std::size(kGmViewKeyNeighboursNames) * sizeof(void*));
constexpr const char* kGmHudNeighboursNames[] = {"nextBlurbLine", "playUiSound", "skillbarSkill", "imageMaterial", "itemMaterial", "postChat", "skillTypeText"};
static_assert(sizeof(GmHudNeighbours) == std::size(kGmHudNeighboursNames) * sizeof(void*));
// The rows live as long as the list object, because a braced initialiser binds its hidden array to
// the initializer_list it initialises; at namespace scope that is the whole run. Passing the list
// by value to Census copies only the reference to those rows. All seven names of the table are
// listed, so the whole notice table stays at its defaults.
const std::initializer_list<Allowed> kHud = {
    {"nextBlurbLine", kReal},
    {"playUiSound", kReal},
    {"skillbarSkill", kReal},
    {"imageMaterial", kReal},
    {"itemMaterial", kReal},
    {"postChat", kReal},
    {"skillTypeText", kReal},
};
constexpr const char* kGmViewEvents6NeighboursNames[] = {"playerOfAgent", "playerAgent", "ownPlayer", "agentLive", "playerRecord", "allegiance", "agentPosition", "focusAgent", "target", "examine", "camAgentGone", "camFocusAgent", "camFocusMarker", "camView", "camShake", "camShakeSmooth", "camRequest", "camEffectAdded", "camEffectRemoved", "camInvertY", "walkBegin", "walkAutorunOff", "walkStepNow", "walkDoubleTap", "avFrameBegin", "avFrameEnd", "avSetting", "secondFilter", "labelShow", "labelRemoveAll", "ppReady", "ppFadeIn", "ppFadeOut", "ppPair", "ppTint", "ppTriple", "postChat", "uiSound", "featureCount", "featureText", "agentName", "heroCustomName", "attribPoints", "actionKeyName", "heroSkillsEmpty", "heroHasRequiredItem", "questName", "guildOwnName", "progressValue", "commanderSlot", "heroAgent", "skillListUpdate", "personFirstText", "personSecondText", "developerFlag", "startMenuIcons", "reregisterHotkeys", "bubbleProc", "plateProc", "markerProc", "floatTextProc", "floatNumberProc", "floatModelProc", "overlayProc", "completionProc", "creditsProc", "scoreProc", "dialogueItemProc"};
static_assert(sizeof(GmViewEvents6Neighbours) == std::size(kGmViewEvents6NeighboursNames) * sizeof(void*));
// Three names of the table have no row: avFrameBegin, avFrameEnd and creditsProc. Those must be
// installed, and the rest must not be. personFirstText and personSecondText are listed as making
// the real call, which is why the person-list test near the end can use the default table and
// still exercise the functions in use.
const std::initializer_list<Allowed> kViewEvents6 = {
    {"playerOfAgent", kReal},
    {"playerAgent", kReal},
    {"ownPlayer", kReal},
    {"agentLive", kReal},
    {"playerRecord", "the party windows' player records are not built yet"},
    {"allegiance", kReal},
    {"agentPosition", kReal},
    {"focusAgent", kReal},
    {"target", kReal},
    {"examine", kReal},
    {"camAgentGone", kReal},
    {"camFocusAgent", kReal},
    {"camFocusMarker", kReal},
    {"camView", kReal},
    {"camShake", kReal},
    {"camShakeSmooth", kReal},
    {"camRequest", kReal},
    {"camEffectAdded", kReal},
    {"camEffectRemoved", kReal},
    {"camInvertY", kReal},
    {"walkBegin", kReal},
    {"walkAutorunOff", kReal},
    {"walkStepNow", kReal},
    {"walkDoubleTap", kReal},
    {"avSetting", "the agent view's settings are not built yet"},
    {"secondFilter", kReal},
    {"labelShow", kReal},
    {"labelRemoveAll", kReal},
    {"ppReady", kReal},
    {"ppFadeIn", kReal},
    {"ppFadeOut", kReal},
    {"ppPair", kReal},
    {"ppTint", kReal},
    {"ppTriple", kReal},
    {"postChat", kReal},
    {"uiSound", kReal},
    {"featureCount", "the account feature table of the controls is not built yet"},
    {"featureText", "the account feature table of the controls is not built yet"},
    {"agentName", kReal},
    {"heroCustomName", kReal},
    {"attribPoints", kReal},
    {"actionKeyName", kReal},
    {"heroSkillsEmpty", "the heroes' skill bars are not built yet"},
    {"heroHasRequiredItem", "the item tables' required code is not built yet"},
    {"questName", "the quest log's names are not built yet"},
    {"guildOwnName", kReal},
    {"progressValue", kReal},
    {"commanderSlot", kReal},
    {"heroAgent", kReal},
    {"skillListUpdate", kReal},
    {"personFirstText", kReal},
    {"personSecondText", kReal},
    {"developerFlag", kReal},
    {"startMenuIcons", "the start-menu icons' hotkeys are not built yet"},
    {"reregisterHotkeys", kReal},
    {"bubbleProc", kReal},
    {"plateProc", kReal},
    {"markerProc", kReal},
    {"floatTextProc", kReal},
    {"floatNumberProc", kReal},
    {"floatModelProc", kReal},
    {"overlayProc", kReal},
    {"completionProc", kReal},
    {"scoreProc", kReal},
    {"dialogueItemProc", kReal},
};
constexpr const char* kGmCtlSkImageNeighboursNames[] = {"skill", "iconFile", "fileArrived", "playerAgent", "target", "agentLive", "allegiance", "statusByte", "stateFlags", "observing", "agentInventory", "equippedItem", "itemType", "materialFromData"};
static_assert(sizeof(GmCtlSkImageNeighbours) == std::size(kGmCtlSkImageNeighboursNames) * sizeof(void*));
// Thirteen of the fourteen names are here. agentInventory is the one left out, so the program has
// to install it; its neighbours equippedItem and itemType answer through their defaults.
const std::initializer_list<Allowed> kSkillIcon = {
    {"skill", kReal}, {"iconFile", kReal}, {"fileArrived", kReal}, {"playerAgent", kReal}, {"target", kReal},
    {"agentLive", kReal}, {"allegiance", kReal}, {"statusByte", kReal}, {"stateFlags", kReal}, {"observing", kReal},
    {"equippedItem", kReal}, {"itemType", kReal}, {"materialFromData", kReal},
};
constexpr const char* kGmUpkeepInfoNeighboursNames[] = {"viewKind", "agentName"};
static_assert(sizeof(GmUpkeepInfoNeighbours) == std::size(kGmUpkeepInfoNeighboursNames) * sizeof(void*));
// Both entries of the table are listed, so the upkeep tooltip runs on its defaults alone and
// installing either one is a finding.
const std::initializer_list<Allowed> kUpkeepInfo = {{"viewKind", kReal}, {"agentName", kReal}};
constexpr const char* kUiCrColorOpsNames[] = {"playSound", "itemType", "itemImageProc", "colourListProc", "applyForm"};
static_assert(sizeof(UiCrColorOps) == std::size(kUiCrColorOpsNames) * sizeof(void*));
// itemImageProc is absent from the list on purpose of the census: an entry without a row must be
// installed. The other window procedure, colourListProc, has a row with a reason of its own and so
// is expected at its default.
const std::initializer_list<Allowed> kCrColor = {
    {"playSound", kReal}, {"itemType", kReal}, {"applyForm", kReal},
    {"colourListProc", "the dye window's colour list"},
};
constexpr const char* kGmItemArtNames[] = {"itemTexts", "pvpItemTexts", "upgradeTexts", "itemName", "itemQuantity", "itemOwnerInventory", "inventoryAgent", "isCharacter", "characterValue", "material", "iconPicture", "iconFile", "appearanceFile", "fileHeld"};
static_assert(sizeof(GmItemArtOps) == std::size(kGmItemArtNames) * sizeof(void*));
// Covers all fourteen names. The last two rows, characterValue and material, carry a reason other
// than kReal; when either is installed its row has to be deleted in the same change, or the census
// reports "listed but installed" with the name.
const std::initializer_list<Allowed> kItemArt = {
    {"itemTexts", kReal}, {"pvpItemTexts", kReal}, {"upgradeTexts", kReal}, {"itemName", kReal},
    {"itemQuantity", kReal}, {"itemOwnerInventory", kReal}, {"inventoryAgent", kReal}, {"isCharacter", kReal},
    {"iconPicture", kReal}, {"iconFile", kReal}, {"appearanceFile", kReal}, {"fileHeld", kReal},
    {"characterValue", "the agent view's character value"},
    {"material", "the compiled material table"},
};
constexpr const char* kInvSlotNames[] = {"itemExists", "itemType", "itemFlags", "itemValue16", "itemEquippable", "itemSlotMask", "itemEquipSlot", "bagValues", "upgradeFits", "upgradeTargetType", "kitKind", "typeSlot", "dyeable", "ownerInventory", "playerSex", "useItemsOn", "useKitOn", "salvage", "playSound", "itemQuantity"};
static_assert(sizeof(InvSlotOps) == std::size(kInvSlotNames) * sizeof(void*));
// All twenty entries keep their defaults. The order of the rows does not matter, since Census
// searches the whole list for each name; only the name array has to follow the struct.
const std::initializer_list<Allowed> kInvSlot = {
    {"itemExists", kReal}, {"itemType", kReal}, {"itemFlags", kReal}, {"itemValue16", kReal},
    {"itemEquippable", kReal}, {"itemSlotMask", kReal}, {"itemEquipSlot", kReal}, {"bagValues", kReal},
    {"upgradeFits", kReal}, {"upgradeTargetType", kReal}, {"kitKind", kReal}, {"typeSlot", kReal},
    {"dyeable", kReal}, {"ownerInventory", kReal}, {"playerSex", kReal}, {"useItemsOn", kReal}, {"useKitOn", kReal},
    {"salvage", kReal}, {"playSound", kReal}, {"itemQuantity", kReal},
};
constexpr const char* kInvBagNames[] = {"bagItems", "bagItemId", "itemExists", "itemType", "itemFlags", "itemProtected", "itemMark", "itemQuantity", "itemEquippable", "dyeAdjust", "kitKind", "offered", "itemName", "playerAgent", "confirmUse", "equipBag", "placePage", "useItem", "playSound", "bagValues", "itemEquipSlot", "storeBagItem", "moveBag", "equipBagAt", "unequipToBag", "destroyItem"};
static_assert(sizeof(InvBagOps) == std::size(kInvBagNames) * sizeof(void*));
// The whole bag table is listed. itemProtected and itemMark are the two whose reason is not kReal:
// they name what the entry reads, the protection word and the mark byte of the item client. The
// vendor test further down expects a mark of 0 from the corresponding vendor entry.
const std::initializer_list<Allowed> kInvBag = {
    {"bagItems", kReal}, {"bagItemId", kReal}, {"itemExists", kReal}, {"itemType", kReal}, {"itemFlags", kReal},
    {"itemProtected", "the item client's protection word"}, {"itemMark", "the item client's mark byte"},
    {"itemQuantity", kReal}, {"itemEquippable", kReal}, {"dyeAdjust", kReal}, {"kitKind", kReal}, {"offered", kReal},
    {"itemName", kReal}, {"playerAgent", kReal}, {"confirmUse", kReal}, {"equipBag", kReal}, {"placePage", kReal},
    {"useItem", kReal}, {"playSound", kReal},
    {"bagValues", kReal}, {"itemEquipSlot", kReal}, {"storeBagItem", kReal}, {"moveBag", kReal},
    {"equipBagAt", kReal}, {"unequipToBag", kReal}, {"destroyItem", kReal},
};
constexpr const char* kInvWindowNames[] = {"prefValue", "setPrefValue", "playerAgent", "agentName"};
static_assert(sizeof(InvWindowOps) == std::size(kInvWindowNames) * sizeof(void*));
// Four names, four rows: the inventory window takes its preferences, agent and agent name through
// the default calls.
const std::initializer_list<Allowed> kInvWindow = {
    {"prefValue", kReal}, {"setPrefValue", kReal}, {"playerAgent", kReal}, {"agentName", kReal},
};
constexpr const char* kAgentDollNames[] = {"ownAgent", "itemRecord", "equippedItem", "agentAppearance", "agentCompositeItem", "agentCompositeDye", "ownAppearance", "heroOf", "heroComposite", "petComposite", "agentComposite", "ownGuildCape", "characterFlags", "instanceType", "mapFlags", "goldWithdrawLimit", "itemEquippable", "itemSlotMask", "agentName", "previewProc"};
static_assert(sizeof(GmAgentDollOps) == std::size(kAgentDollNames) * sizeof(void*));
// Every name of the table is covered. Three rows explain themselves instead of using kReal:
// agentCompositeItem and agentCompositeDye share one reason, and petComposite has its own, which
// also says what is shown in its place. These are the rows to look at first when the character
// client starts to keep more data.
const std::initializer_list<Allowed> kAgentDoll = {
    {"ownAgent", kReal}, {"itemRecord", kReal}, {"equippedItem", kReal}, {"agentAppearance", kReal},
    {"agentCompositeItem", "the character client keeps no composite items of other players"},
    {"agentCompositeDye", "the character client keeps no composite items of other players"},
    {"ownAppearance", kReal}, {"heroOf", kReal}, {"heroComposite", kReal},
    {"petComposite", "the pet table keeps no appearance lists: a pet shows the agent view's composite"},
    {"agentComposite", kReal}, {"ownGuildCape", kReal}, {"characterFlags", kReal}, {"instanceType", kReal},
    {"mapFlags", kReal}, {"goldWithdrawLimit", kReal}, {"itemEquippable", kReal}, {"itemSlotMask", kReal},
    {"agentName", kReal}, {"previewProc", kReal},
};
constexpr const char* kInvEquipmentNames[] = {"ownAgent", "itemRecord", "equippedItem", "isHero", "guildStatus", "ownGuildIndex", "playerFlag11", "instanceType", "prefFlag", "setPrefFlag", "bagItems", "bagExists", "acceptAll", "templateMenuProc"};
static_assert(sizeof(InvEquipmentOps) == std::size(kInvEquipmentNames) * sizeof(void*));
// Thirteen rows for fourteen names. templateMenuProc has none, so the equipment pane has to get
// its template menu from the program; the deck builder's entry of the same name is held to the
// same rule by kDeck.
const std::initializer_list<Allowed> kInvEquipment = {
    {"ownAgent", kReal}, {"itemRecord", kReal}, {"equippedItem", kReal}, {"isHero", kReal},
    {"guildStatus", kReal}, {"ownGuildIndex", kReal}, {"playerFlag11", kReal}, {"instanceType", kReal},
    {"prefFlag", kReal}, {"setPrefFlag", kReal}, {"bagItems", kReal}, {"bagExists", kReal}, {"acceptAll", kReal},
};
constexpr const char* kInvVisibilityNames[] = {"characterFlags", "sendFlags"};
static_assert(sizeof(InvVisibilityOps) == std::size(kInvVisibilityNames) * sizeof(void*));
// Reading the flags and sending them both stay with their defaults, so the two entries are either
// both real calls or the census fails.
const std::initializer_list<Allowed> kInvVisibility = {{"characterFlags", kReal}, {"sendFlags", kReal}};
constexpr const char* kInvSalvageNames[] = {"itemHeld", "itemQuantity", "itemFlags", "itemValue16", "itemEquipSlot", "itemInventory", "ownInventory", "itemName", "composeName", "trackedValue", "cancel", "salvageMaterials", "salvageUpgrade", "decline", "accept"};
static_assert(sizeof(InvSalvageOps) == std::size(kInvSalvageNames) * sizeof(void*));
// The fifteen entries are all listed. They range from item queries to the requests cancel,
// salvageMaterials, salvageUpgrade, decline and accept, so replacing one of the requests, for
// example with a wrapper that logs, would be reported here until its row is removed.
const std::initializer_list<Allowed> kInvSalvage = {
    {"itemHeld", kReal}, {"itemQuantity", kReal}, {"itemFlags", kReal}, {"itemValue16", kReal},
    {"itemEquipSlot", kReal}, {"itemInventory", kReal}, {"ownInventory", kReal}, {"itemName", kReal},
    {"composeName", kReal}, {"trackedValue", kReal}, {"cancel", kReal}, {"salvageMaterials", kReal},
    {"salvageUpgrade", kReal}, {"decline", kReal}, {"accept", kReal},
};
constexpr const char* kInvAccountNames[] = {"paneCount", "bagExists", "materialKind", "setGold", "prefValue", "setPrefValue", "paneProc", "materialsProc"};
static_assert(sizeof(InvAccountOps) == std::size(kInvAccountNames) * sizeof(void*));
// Lists the whole table, window procedures included. paneProc and materialsProc count as real
// calls although they are procedures: the census treats each pointer-sized entry the same, whether
// it is a query, a request or a frame procedure.
const std::initializer_list<Allowed> kInvAccount = {
    {"paneCount", kReal}, {"bagExists", kReal}, {"materialKind", kReal}, {"setGold", kReal},
    {"prefValue", kReal}, {"setPrefValue", kReal}, {"paneProc", kReal}, {"materialsProc", kReal},
};
constexpr const char* kGuildOpsNames[] = {"ready", "ownIndex", "ownId", "name", "tag", "status", "flag2", "counterA", "counterB", "standing", "homeRegion", "allianceFaction", "send183", "send184", "send185Kind0", "send185Kind1", "send185Kind2", "send186", "send187", "send188", "send189", "send190", "send191", "send192", "send193", "send195Kind0", "send195Kind2", "mapType", "mapWorld", "lastMapWorld", "observing", "postText", "playSound", "errorBox", "errorBoxIn", "ownRank", "invite", "nextInvite", "motd", "motdAuthor", "setMotd", "historyEvent", "ownName", "gold", "money", "nowMs", "member", "nextMember", "countMembers", "cape", "allianceLeader", "allianceOthers", "nextAlliance", "allianceKind", "allianceGuildId", "allianceLeaderIndex", "guildFaction"};
static_assert(sizeof(GuildOps) == std::size(kGuildOpsNames) * sizeof(void*));
// All fifty-seven entries are expected at their defaults. Because the list is as long as the name
// array, a new guild operation that gets its name but no row is the likely failure; its finding is
// the bare name under "guild window".
const std::initializer_list<Allowed> kGuild = {
    {"ready", kReal}, {"ownIndex", kReal}, {"ownId", kReal}, {"name", kReal}, {"tag", kReal},
    {"status", kReal}, {"flag2", kReal}, {"counterA", kReal}, {"counterB", kReal}, {"standing", kReal},
    {"homeRegion", kReal}, {"allianceFaction", kReal}, {"send183", kReal}, {"send184", kReal},
    {"send185Kind0", kReal}, {"send185Kind1", kReal}, {"send185Kind2", kReal}, {"send186", kReal},
    {"send187", kReal}, {"send188", kReal}, {"send189", kReal}, {"send190", kReal}, {"send191", kReal},
    {"send192", kReal}, {"send193", kReal}, {"send195Kind0", kReal}, {"send195Kind2", kReal},
    {"mapType", kReal}, {"mapWorld", kReal}, {"lastMapWorld", kReal}, {"observing", kReal},
    {"postText", kReal}, {"playSound", kReal}, {"errorBox", kReal}, {"errorBoxIn", kReal}, {"ownRank", kReal},
    {"invite", kReal}, {"nextInvite", kReal}, {"motd", kReal}, {"motdAuthor", kReal}, {"setMotd", kReal},
    {"historyEvent", kReal}, {"ownName", kReal}, {"gold", kReal}, {"money", kReal}, {"nowMs", kReal},
    {"member", kReal}, {"nextMember", kReal}, {"countMembers", kReal}, {"cape", kReal}, {"allianceLeader", kReal},
    {"allianceOthers", kReal}, {"nextAlliance", kReal}, {"allianceKind", kReal}, {"allianceGuildId", kReal},
    {"allianceLeaderIndex", kReal}, {"guildFaction", kReal},
};
constexpr const char* kGuildPageNames[] = {"roster", "alliance", "inviteList", "motd", "history"};
static_assert(sizeof(GuildPageProcs) == std::size(kGuildPageNames) * sizeof(void*));
// The pages are kept in a table apart from the guild operations and have a census row apart,
// "guild pages", so a page put back or replaced is told apart from a changed query. All five pages
// are built in by default.
const std::initializer_list<Allowed> kGuildPages = {
    {"roster", kReal},
    {"alliance", kReal},
    {"inviteList", kReal}, {"motd", kReal}, {"history", kReal},
};
constexpr const char* kGmDyeNames[] = {"itemHeld", "itemType", "itemFlags", "itemColours", "itemQuantity", "typeSlot", "dyeable", "appearance", "characterFlags", "equipped", "useItemsOn", "playSound", "colourName", "colourRgb"};
static_assert(sizeof(GmDyeOps) == std::size(kGmDyeNames) * sizeof(void*));
// Covers the fourteen names of the dye window. Its two last rows, colourName and colourRgb, need
// no installing, in contrast to colourListProc of the creation colour page, whose row names the
// dye window's colour list as its reason.
const std::initializer_list<Allowed> kGmDye = {
    {"itemHeld", kReal}, {"itemType", kReal}, {"itemFlags", kReal}, {"itemColours", kReal},
    {"itemQuantity", kReal}, {"typeSlot", kReal}, {"dyeable", kReal}, {"appearance", kReal},
    {"characterFlags", kReal}, {"equipped", kReal}, {"useItemsOn", kReal}, {"playSound", kReal},
    {"colourName", kReal}, {"colourRgb", kReal},
};
constexpr const char* kGmSkBarNeighboursNames[] = {"skill", "instanceType", "mapId", "playerAgent", "isHero", "barSkill", "charge", "recharge", "slotFlag", "skillActive", "slotInUse", "ownedCopies", "prefFlag", "prefValue", "inSkillSet", "conflicts", "modifierDown", "selected", "autoTarget", "target", "live", "canTarget", "select", "use", "heroUse", "heroCancel", "heroToggle", "setSlot", "move", "announce", "postText", "keyBindings", "colorMaterial"};
static_assert(sizeof(GmSkBarNeighbours) == std::size(kGmSkBarNeighboursNames) * sizeof(void*));
// modifierDown is the one name of the thirty-three without a row, so the skill bar must be given
// it. The same name in the agent status table is listed with kReal: each table has its own
// defaults, so a row cannot be copied from one list to another by name alone.
const std::initializer_list<Allowed> kSkillBar = {
    {"skill", kReal}, {"instanceType", kReal}, {"mapId", kReal}, {"playerAgent", kReal}, {"isHero", kReal},
    {"barSkill", kReal}, {"charge", kReal}, {"recharge", kReal}, {"slotFlag", kReal}, {"skillActive", kReal},
    {"slotInUse", kReal}, {"ownedCopies", kReal}, {"prefFlag", kReal}, {"prefValue", kReal}, {"inSkillSet", kReal},
    {"conflicts", kReal}, {"selected", kReal}, {"autoTarget", kReal}, {"target", kReal}, {"live", kReal},
    {"canTarget", kReal}, {"select", kReal}, {"use", kReal}, {"heroUse", kReal}, {"heroCancel", kReal},
    {"heroToggle", kReal}, {"setSlot", kReal}, {"move", kReal}, {"announce", kReal}, {"postText", kReal},
    {"keyBindings", kReal},
    {"colorMaterial", kReal},
};
constexpr const char* kGmSkHudNeighboursNames[] = {"playerAgent", "selected", "target", "modifierDown", "noteSkill", "announceSkill", "prefFlag", "activeSet", "setItems", "fitsWeaponSet", "bundleItem", "switchSet", "dropBundle", "equipSet", "keyBindings", "itemIcon"};
static_assert(sizeof(GmSkHudNeighbours) == std::size(kGmSkHudNeighboursNames) * sizeof(void*));
// modifierDown and noteSkill have no rows here and must be installed. They are the same two that
// kEffects leaves out, so a change to how skills are noted has to be plugged into both tables to
// keep both censuses passing.
const std::initializer_list<Allowed> kSkillHud = {
    {"playerAgent", kReal}, {"selected", kReal},   {"target", kReal},        {"announceSkill", kReal},
    {"prefFlag", kReal},    {"activeSet", kReal},  {"setItems", kReal},      {"fitsWeaponSet", kReal},
    {"bundleItem", kReal},  {"switchSet", kReal},  {"dropBundle", kReal},    {"equipSet", kReal},
    {"keyBindings", kReal}, {"itemIcon", kReal},
};
constexpr const char* kGmEffectNeighboursNames[] = {"skillType", "nextTarget", "nextSource", "morale", "nowMs", "live", "select", "modifierDown", "noteSkill", "prefFlag", "ownRecord", "announceEffect", "announce", "announceBuff", "dropBuff"};
static_assert(sizeof(GmEffectNeighbours) == std::size(kGmEffectNeighboursNames) * sizeof(void*));
// Thirteen of fifteen names. Leaving out modifierDown and noteSkill makes them required; the
// remaining rows, dropBuff among them, must stay at their defaults.
const std::initializer_list<Allowed> kEffects = {
    {"skillType", kReal}, {"nextTarget", kReal}, {"nextSource", kReal},     {"morale", kReal},
    {"nowMs", kReal},     {"live", kReal},       {"select", kReal},         {"prefFlag", kReal},
    {"ownRecord", kReal}, {"announce", kReal},   {"announceEffect", kReal}, {"announceBuff", kReal},
    {"dropBuff", kReal},
};
constexpr const char* kGmBundleNeighboursNames[] = {"playerAgent", "bundleItem", "drop"};
static_assert(sizeof(GmBundleNeighbours) == std::size(kGmBundleNeighboursNames) * sizeof(void*));
// The three entries of this button are all defaults. The hero commanders have drop entries of
// their own, dropHeroBundle and dropOwnBundle, counted in their own table.
const std::initializer_list<Allowed> kBundle = {{"playerAgent", kReal}, {"bundleItem", kReal}, {"drop", kReal}};
constexpr const char* kGmNpcNeighboursNames[] = {"agentLive", "characterName", "gadgetName", "send63", "send87", "openPage", "playUiSound", "nowMs", "appearance", "isPlayerCharacter", "nextComposite", "previewProc", "skillTipProc"};
static_assert(sizeof(GmNpcNeighbours) == std::size(kGmNpcNeighboursNames) * sizeof(void*));
// previewProc and skillTipProc have no row, so the program must install both. appearance is listed
// with a reason that ties it to the 3D preview, so it may remain at its default while the preview
// procedure itself may not.
const std::initializer_list<Allowed> kNpc = {
    {"agentLive", kReal}, {"characterName", kReal}, {"gadgetName", kReal}, {"send63", kReal}, {"send87", kReal},
    {"openPage", kReal}, {"playUiSound", kReal}, {"nowMs", kReal}, {"isPlayerCharacter", kReal},
    {"nextComposite", kReal},
    {"appearance", "the agent view's model handles come with the 3D preview"},
};
constexpr const char* kGmRosterNeighboursNames[] = {"ownAgent", "ownPlayer", "heroCount", "hero", "heroData", "ownName", "ownAppearance", "characterFlags", "inventory", "equippedItem", "registerMercenary", "removeMercenary", "dollProc", "previewProc"};
static_assert(sizeof(GmRosterNeighbours) == std::size(kGmRosterNeighboursNames) * sizeof(void*));
// The twelve data entries keep their defaults and the two procedures, dollProc and previewProc,
// must be installed. Here the split falls between what the roster reads or sends and the windows
// it borrows from elsewhere.
const std::initializer_list<Allowed> kRoster = {
    {"ownAgent", kReal}, {"ownPlayer", kReal}, {"heroCount", kReal}, {"hero", kReal}, {"heroData", kReal},
    {"ownName", kReal}, {"ownAppearance", kReal}, {"characterFlags", kReal}, {"inventory", kReal},
    {"equippedItem", kReal}, {"registerMercenary", kReal}, {"removeMercenary", kReal},
};
constexpr const char* kGmCommanderNeighboursNames[] = {"placementSet", "heroDataAgent", "heroAgent", "pet", "bundleItem", "agentName", "itemName", "ownAgent", "target", "live", "viewKind", "allegiance", "instanceType", "aiMode", "lockTarget", "dropHeroBundle", "dropOwnBundle", "dollProc", "effectProc", "skillBarProc", "statusProc"};
static_assert(sizeof(GmCommanderNeighbours) == std::size(kGmCommanderNeighboursNames) * sizeof(void*));
// Twenty rows for twenty-one names. dollProc is required, while the other three procedures,
// effectProc, skillBarProc and statusProc, are listed as real already. A change that moves one of
// those to the program has to drop its row.
const std::initializer_list<Allowed> kCommanders = {
    {"placementSet", kReal}, {"heroDataAgent", kReal}, {"heroAgent", kReal},    {"pet", kReal},
    {"bundleItem", kReal},   {"agentName", kReal},     {"itemName", kReal},     {"ownAgent", kReal},
    {"target", kReal},       {"live", kReal},          {"viewKind", kReal},     {"allegiance", kReal},
    {"instanceType", kReal}, {"aiMode", kReal},        {"lockTarget", kReal},   {"dropHeroBundle", kReal},
    {"dropOwnBundle", kReal}, {"effectProc", kReal},   {"skillBarProc", kReal}, {"statusProc", kReal},
};
constexpr const char* kPtRedirectNeighboursNames[] = {"isLeader", "redirect"};
static_assert(sizeof(PtRedirectNeighbours) == std::size(kPtRedirectNeighboursNames) * sizeof(void*));
// Both the leader test and the redirect request stay at their defaults. The game view, on the
// other hand, must be handed the dialog's procedure: redirectProc has no row in kViewParty.
const std::initializer_list<Allowed> kRedirect = {{"isLeader", kReal}, {"redirect", kReal}};
constexpr const char* kPtFrameNeighboursNames[] = {"observing", "instanceType", "formationMap", "partySize", "maxPartySize", "ownTeamKey", "teamColour", "colour", "teamName", "actionKey", "random", "formationProc", "rosterProc", "observeProc"};
static_assert(sizeof(PtFrameNeighbours) == std::size(kPtFrameNeighboursNames) * sizeof(void*));
// All fourteen names have rows. teamName is the one with a reason of its own, and that reason says
// what the default does meanwhile: names are read without a team number. The three procedures of
// the child windows are listed as real, so the window opens its parts without help from the
// program.
const std::initializer_list<Allowed> kPartyFrame = {
    {"observing", kReal}, {"instanceType", kReal}, {"formationMap", kReal}, {"partySize", kReal},
    {"maxPartySize", kReal}, {"ownTeamKey", kReal}, {"teamColour", kReal}, {"colour", kReal},
    {"teamName", "the mission client keeps no team number yet (names are read without one)"},
    {"actionKey", kReal}, {"random", kReal},
    {"formationProc", kReal},
    {"rosterProc", kReal},
    {"observeProc", kReal},
};
constexpr const char* kPtFormationOpsNames[] = {"rules", "battleOutpost", "enterButton", "formationMap", "partySize", "minPartySize", "mapName", "queued", "searchAvailable", "modeAvailable", "battleStart", "battleStop", "requestChoice", "cancelEntry", "joinEvent", "enterMission", "enterMap", "now", "target", "candidate", "playerAgent", "agentName", "playerName", "inviteRoom", "inviteName", "inviteAgent", "invitePlayer"};
static_assert(sizeof(PtFormationOps) == std::size(kPtFormationOpsNames) * sizeof(void*));
// searchAvailable has no row and therefore must be installed. modeAvailable and inviteRoom are
// listed with what they wait for, and the text of inviteRoom also records the rule in force until
// then: the party size limit alone decides whether there is room.
const std::initializer_list<Allowed> kFormation = {
    {"rules", kReal}, {"battleOutpost", kReal}, {"enterButton", kReal}, {"formationMap", kReal},
    {"partySize", kReal}, {"minPartySize", kReal}, {"mapName", kReal}, {"queued", kReal},
    {"modeAvailable", "the character client keeps no party mode choice flag yet"},
    {"battleStart", kReal}, {"battleStop", kReal}, {"requestChoice", kReal}, {"cancelEntry", kReal},
    {"joinEvent", kReal}, {"enterMission", kReal}, {"enterMap", kReal}, {"now", kReal}, {"target", kReal},
    {"candidate", kReal}, {"playerAgent", kReal}, {"agentName", kReal}, {"playerName", kReal},
    {"inviteRoom", "the map's player limit is not read yet: the party size limit alone"},
    {"inviteName", kReal}, {"inviteAgent", kReal}, {"invitePlayer", kReal},
};
constexpr const char* kPtObserveNeighboursNames[] = {"teamKeys", "teamKnown", "teamName", "buttonProc", "rosterProc"};
static_assert(sizeof(PtObserveNeighbours) == std::size(kPtObserveNeighboursNames) * sizeof(void*));
// The panel's three queries and two procedures are all at their defaults. The team button it opens
// has its own table, checked in the row "observe team button".
const std::initializer_list<Allowed> kObserve = {
    {"teamKeys", kReal}, {"teamKnown", kReal}, {"teamName", kReal},
    {"buttonProc", kReal},
    {"rosterProc", kReal},
};
constexpr const char* kPtObserveButtonNeighboursNames[] = {"teamColour", "teamEmblem", "removeLevel", "unpackLevels"};
static_assert(sizeof(PtObserveButtonNeighbours) == std::size(kPtObserveButtonNeighboursNames) * sizeof(void*));
// Colour, emblem and the two level helpers all stay at their defaults, so the button needs nothing
// from the program.
const std::initializer_list<Allowed> kObserveButton = {
    {"teamColour", kReal}, {"teamEmblem", kReal}, {"removeLevel", kReal}, {"unpackLevels", kReal}};
constexpr const char* kObAutoNeighboursNames[] = {"prefFlag", "setPrefFlag", "camRequest", "setCamRequest", "observeAutoSet"};
static_assert(sizeof(ObAutoNeighbours) == std::size(kObAutoNeighboursNames) * sizeof(void*));
// camRequest and setCamRequest have no rows, so they must be installed. This census would accept
// any function other than the default; the test ObserverPanelIsTheObserveAutoHudChild goes further
// and requires them to be GmCamGetRequest and GmCamSetRequest.
const std::initializer_list<Allowed> kObAuto = {
    {"prefFlag", kReal}, {"setPrefFlag", kReal}, {"observeAutoSet", kReal}};
constexpr const char* kObGameNeighboursNames[] = {"count", "idAt", "at", "find", "requestList", "observe", "nowMs", "prefFlag", "setPrefFlag", "random"};
static_assert(sizeof(ObGameNeighbours) == std::size(kObGameNeighboursNames) * sizeof(void*));
// The whole table is listed, from reading the list of games to asking for it and observing one.
// nowMs and random are entries as well, so a test can give the window a clock and a random source,
// but the program itself must leave them alone.
const std::initializer_list<Allowed> kObGame = {
    {"count", kReal}, {"idAt", kReal}, {"at", kReal}, {"find", kReal}, {"requestList", kReal},
    {"observe", kReal}, {"nowMs", kReal}, {"prefFlag", kReal}, {"setPrefFlag", kReal}, {"random", kReal}};
constexpr const char* kGmStageNeighboursNames[] = {"mapId", "instanceType", "mapFlag2", "mapState", "mapRecord", "guildHall", "mapGuild", "partyFlags", "requestSkip", "postChat", "bannerCreate", "bannerPlay", "bannerRelease"};
static_assert(sizeof(GmStageNeighbours) == std::size(kGmStageNeighboursNames) * sizeof(void*));
// Twelve rows carry kReal and mapGuild alone waits for something. Its row must be deleted by the
// same change that installs a reader for the map-guild record; installing first and cleaning up
// later makes the census fail in between.
const std::initializer_list<Allowed> kStage = {
    {"mapId", kReal}, {"instanceType", kReal}, {"mapFlag2", kReal}, {"mapState", kReal}, {"mapRecord", kReal},
    {"guildHall", kReal},
    {"mapGuild", "the guild client has no reader of the map-guild record yet"},
    {"partyFlags", kReal}, {"requestSkip", kReal}, {"postChat", kReal}, {"bannerCreate", kReal},
    {"bannerPlay", kReal}, {"bannerRelease", kReal},
};
constexpr const char* kGmAgentNeighboursNames[] = {"viewKind", "live", "isCharacter", "stateFlags", "bar", "professions", "level", "colourByte", "marker", "nameColour", "allegiance", "createWord", "selected", "target", "select", "playerAgent", "playerName", "agentName", "gadgetName", "itemViewName", "announce", "modifierDown", "instanceType", "observing", "mapFlags", "ownPlayer", "inOwnParty", "readyFlag"};
static_assert(sizeof(GmAgentNeighbours) == std::size(kGmAgentNeighboursNames) * sizeof(void*));
constexpr const char* kGmProgressNeighboursNames[] = {"missionProgress", "mapId", "counter", "prefFlag", "setPrefFlag", "ownAgent", "agentLive", "selectAgent", "modifierDown", "announce"};
static_assert(sizeof(GmProgressNeighbours) == std::size(kGmProgressNeighboursNames) * sizeof(void*));
// All twenty-eight entries are defaults, modifierDown included. In the skill bar, skill monitor
// and effect monitor tables that name must be installed, so check the table and not the name
// before moving a row.
const std::initializer_list<Allowed> kAgentStatus = {
    {"viewKind", kReal}, {"live", kReal}, {"isCharacter", kReal}, {"stateFlags", kReal}, {"bar", kReal},
    {"professions", kReal}, {"level", kReal}, {"colourByte", kReal}, {"marker", kReal}, {"nameColour", kReal},
    {"allegiance", kReal}, {"createWord", kReal}, {"selected", kReal}, {"target", kReal}, {"select", kReal},
    {"playerAgent", kReal}, {"playerName", kReal}, {"agentName", kReal}, {"gadgetName", kReal},
    {"itemViewName", kReal}, {"announce", kReal}, {"modifierDown", kReal}, {"instanceType", kReal},
    {"observing", kReal}, {"mapFlags", kReal}, {"ownPlayer", kReal}, {"inOwnParty", kReal},
    {"readyFlag", kReal},
};
// The ten entries of the progress bars, again with modifierDown listed as real. The rows contain
// both readers and actions, such as selectAgent and announce, and neither kind may be replaced by
// the program without changing this list.
const std::initializer_list<Allowed> kProgress = {
    {"missionProgress", kReal}, {"mapId", kReal}, {"counter", kReal}, {"prefFlag", kReal},
    {"setPrefFlag", kReal}, {"ownAgent", kReal}, {"agentLive", kReal}, {"selectAgent", kReal},
    {"modifierDown", kReal}, {"announce", kReal},
};
constexpr const char* kGmMissionNeighboursNames[] = {"partyFlag6", "partyFlag7", "partyStateOn", "firstPartyPlayer", "playerName", "cancelEntry", "clockMs", "instanceType", "mapField12", "scoreBox", "teamKeys", "findTeam", "teamName", "teamKind", "teamRank", "teamRating", "teamValue", "teamEmblem", "teamColour"};
static_assert(sizeof(GmMissionNeighbours) == std::size(kGmMissionNeighboursNames) * sizeof(void*));
// Covers the nineteen names. scoreBox, the clock and the team readers are all real calls, so the
// mission status shows its data without any installing; the score windows use a separate table and
// the list that follows.
const std::initializer_list<Allowed> kMissionHud = {
    {"partyFlag6", kReal}, {"partyFlag7", kReal}, {"partyStateOn", kReal}, {"firstPartyPlayer", kReal},
    {"playerName", kReal}, {"cancelEntry", kReal}, {"clockMs", kReal}, {"instanceType", kReal},
    {"mapField12", kReal}, {"scoreBox", kReal},
    {"teamKeys", kReal}, {"findTeam", kReal}, {"teamName", kReal}, {"teamKind", kReal}, {"teamRank", kReal},
    {"teamRating", kReal}, {"teamValue", kReal}, {"teamEmblem", kReal}, {"teamColour", kReal},
};
constexpr const char* kScoreNeighboursNames[] = {"nextTeam", "getColumn", "boxTimeMs", "pulseProc"};
static_assert(sizeof(ScoreNeighbours) == std::size(kScoreNeighboursNames) * sizeof(void*));
// Three readers are real. The reason for pulseProc also tells what its default shows, a frame that
// removes itself, which matters when a score change seems to have no visible effect.
const std::initializer_list<Allowed> kScore = {
    {"nextTeam", kReal}, {"getColumn", kReal}, {"boxTimeMs", kReal},
    {"pulseProc", "the compass's quest burst is not built yet (a frame that removes itself stands in)"},
};
constexpr const char* kGmViewEvents7NeighboursNames[] = {"setPrefFlag", "lastMapField4", "worldMapProc", "target", "quit", "observePrompt", "toggleParty", "itemRequest", "postChat", "searchEntryName", "playerAgent", "addRecentPlayer", "playSound", "partyFlag", "ownPlayer", "petOwner", "heroCommanderSlot", "ownAgent", "errorDialog"};
static_assert(sizeof(GmViewEvents7Neighbours) == std::size(kGmViewEvents7NeighboursNames) * sizeof(void*));
// Every one of the nineteen names is listed with kReal, so this table must not be touched by the
// program at all. Its sister table kViewEvents6 does have entries to install.
const std::initializer_list<Allowed> kViewEvents7 = {
    {"setPrefFlag", kReal},
    {"lastMapField4", kReal},
    {"worldMapProc", kReal},
    {"target", kReal},
    {"quit", kReal},
    {"observePrompt", kReal},
    {"toggleParty", kReal},
    {"itemRequest", kReal},
    {"postChat", kReal},
    {"searchEntryName", kReal},
    {"playerAgent", kReal},
    {"addRecentPlayer", kReal},
    {"playSound", kReal},
    {"partyFlag", kReal},
    {"ownPlayer", kReal},
    {"petOwner", kReal},
    {"heroCommanderSlot", kReal},
    {"ownAgent", kReal},
    {"errorDialog", kReal},
};
constexpr const char* kGmViewItemNeighboursNames[] = {"exists", "flags", "quantity", "bag", "itemAt", "typeByte", "field72", "salvageKind", "name", "ownerInventory", "upgradeRequest", "iconForget", "iconUpdate", "equip", "move", "dropItem", "dropGold", "bookProc", "confirmProc", "quantityProc", "agentLive", "agentPlayer", "allegiance", "ownAgent", "agentName", "tradeCancel", "tradeRequest"};
static_assert(sizeof(GmViewItemNeighbours) == std::size(kGmViewItemNeighboursNames) * sizeof(void*));
// bookProc is the one name without a row, so the program has to provide that window. Four rows
// name something they wait for: field72, upgradeRequest, dropGold and tradeRequest. dropGold also
// appears in the mouse table with the same kind of reason, so a gold sender in the character
// client means deleting a row in both lists.
const std::initializer_list<Allowed> kViewItems = {
    {"exists", kReal},
    {"flags", kReal},
    {"quantity", kReal},
    {"bag", kReal},
    {"itemAt", kReal},
    {"typeByte", kReal},
    {"field72", "the item client does not read an item's field 72 yet"},
    {"salvageKind", kReal},
    {"name", kReal},
    {"ownerInventory", kReal},
    {"upgradeRequest", "the item client has no upgrade request yet"},
    {"iconForget", kReal},
    {"iconUpdate", kReal},
    {"equip", kReal},
    {"move", kReal},
    {"dropItem", kReal},
    {"dropGold", "the character client has no gold drop sender yet"},
    {"confirmProc", kReal},
    {"quantityProc", kReal},
    {"agentLive", kReal},
    {"agentPlayer", kReal},
    {"allegiance", kReal},
    {"ownAgent", kReal},
    {"agentName", kReal},
    {"tradeCancel", kReal},
    {"tradeRequest", "the character client has no player trade request yet"},
};
constexpr const char* kGmViewPartyNeighboursNames[] = {"partyProc", "redirectProc", "hasOwnParty", "partyPlayers", "observedPartyLimit", "heroCommanderRefresh", "heroCommanderAdd", "heroCommanderRemove", "skillListRecord"};
static_assert(sizeof(GmViewPartyNeighbours) == std::size(kGmViewPartyNeighboursNames) * sizeof(void*));
// Only four of the nine entries may be defaults. partyProc, redirectProc, heroCommanderRefresh,
// heroCommanderAdd and heroCommanderRemove have to be installed, which makes the program
// responsible for opening the party windows and for keeping the hero commanders in step.
const std::initializer_list<Allowed> kViewParty = {
    {"hasOwnParty", kReal},
    {"partyPlayers", kReal},
    {"observedPartyLimit", "the mission client has no observed-party limit reader yet"},
    {"skillListRecord", kReal},
};
// Holds a row for each of the forty-five names declared with kGmViewKeyNeighboursNames.
// heroSkillNeedsTarget is the one whose reason is not kReal. The camera and walking keys are
// included, so key handling is expected to go straight to those parts of the game view without
// passing through the program.
const std::initializer_list<Allowed> kViewKeys = {
    {"developerFlag", kReal},
    {"devRegisterKeys", kReal},
    {"devKeyDown", kReal},
    {"devKeyUp", kReal},
    {"toggleWorldMap", kReal},
    {"toggleParty", kReal},
    {"interact", kReal},
    {"applyNameFilter", kReal},
    {"useSkillSlot", kReal},
    {"freeCamera", kReal},
    {"camRegisterFreeKeys", kReal},
    {"camFreeKeyDown", kReal},
    {"camFreeKeyUp", kReal},
    {"camReverseView", kReal},
    {"camLookOnly", kReal},
    {"camWheel", kReal},
    {"walkRegisterKeys", kReal},
    {"walkKeyDown", kReal},
    {"walkKeyUp", kReal},
    {"walkStepNow", kReal},
    {"ownAgent", kReal},
    {"target", kReal},
    {"focusAgent", kReal},
    {"agentLive", kReal},
    {"select", kReal},
    {"selectNearest", kReal},
    {"selectNext", kReal},
    {"selectPrevious", kReal},
    {"partyCount", kReal},
    {"partyMember", kReal},
    {"playerAgent", kReal},
    {"recentPlayer", kReal},
    {"playerFlag11", kReal},
    {"characterPlayerName", kReal},
    {"lastPrivatePartner", kReal},
    {"heroAgent", kReal},
    {"heroIdOfAgent", kReal},
    {"heroSkill", kReal},
    {"heroSkillNeedsTarget", "the character client's hero-skill target test is not built yet"},
    {"heroUseSkill", kReal},
    {"heroAnnounceSkill", kReal},
    {"petNext", kReal},
    {"stopRequest", kReal},
    {"stopWalking", kReal},
    {"dropBundle", kReal},
};
constexpr const char* kGmCoreActionNeighboursNames[] = {"live", "viewKind", "allegiance", "stateFlags", "playerNumber", "recordFlag10", "autoTarget", "select", "observing", "instanceType", "ownAgent", "modifierDown", "slotItemFlags", "bundleItem", "send42", "goToCharacter", "send61", "send67", "send85", "announce", "position", "walkTo", "broadcast"};
static_assert(sizeof(GmCoreActionNeighbours) == std::size(kGmCoreActionNeighboursNames) * sizeof(void*));
// All twenty-three entries are defaults. Entries such as send42 and send61 are requests and live
// in the same table as the tests that decide between them, so a test can replace the lot and watch
// which request an action ends in.
const std::initializer_list<Allowed> kCoreAction = {
    {"live", kReal}, {"viewKind", kReal}, {"allegiance", kReal}, {"stateFlags", kReal}, {"playerNumber", kReal},
    {"recordFlag10", kReal}, {"autoTarget", kReal}, {"select", kReal}, {"observing", kReal},
    {"instanceType", kReal}, {"ownAgent", kReal}, {"modifierDown", kReal}, {"slotItemFlags", kReal},
    {"bundleItem", kReal}, {"send42", kReal}, {"goToCharacter", kReal}, {"send61", kReal}, {"send67", kReal},
    {"send85", kReal}, {"announce", kReal}, {"position", kReal}, {"walkTo", kReal}, {"broadcast", kReal},
};
constexpr const char* kGmViewMouseNeighboursNames[] = {"camRequest", "pointerLock", "camMouseLook", "camWheel", "camNoteClickMove", "camNoteInteract", "camFocus", "walkMouseHold", "walkMouseRelease", "walkMouseMove", "walkSetMouseButtons", "walkClickGround", "clearFocus", "cameraPickSwitch", "pick", "hoverAgent", "select", "isPartyPlayer", "isPartyAgent", "playerAgent", "request72", "request70", "setNameFilter", "setSecondFilter", "itemExists", "itemFlags", "itemQuantity", "itemModelInfo", "itemName", "gold", "gadgetFlags", "dropGold", "dropItem", "skillOnGadget", "goldDialog", "quantityDialog", "removalConfirm"};
static_assert(sizeof(GmViewMouseNeighbours) == std::size(kGmViewMouseNeighboursNames) * sizeof(void*));
// Every name of the table has a row, four of them with a reason to wait: cameraPickSwitch,
// itemModelInfo, dropGold and skillOnGadget. pick is real here, whereas in kView the entry of the
// same name is listed as not connected; the two belong to different tables and are judged
// separately.
const std::initializer_list<Allowed> kViewMouse = {
    {"camRequest", kReal}, {"pointerLock", kReal}, {"camMouseLook", kReal}, {"camWheel", kReal},
    {"camNoteClickMove", kReal}, {"camNoteInteract", kReal}, {"camFocus", kReal}, {"walkMouseHold", kReal},
    {"walkMouseRelease", kReal}, {"walkMouseMove", kReal}, {"walkSetMouseButtons", kReal},
    {"walkClickGround", kReal}, {"clearFocus", kReal},
    {"cameraPickSwitch", "the mission client's camera-pick switch is not built yet"},
    {"pick", kReal}, {"hoverAgent", kReal}, {"select", kReal}, {"isPartyPlayer", kReal},
    {"isPartyAgent", kReal}, {"playerAgent", kReal}, {"request72", kReal}, {"request70", kReal},
    {"setNameFilter", kReal}, {"setSecondFilter", kReal}, {"itemExists", kReal}, {"itemFlags", kReal},
    {"itemQuantity", kReal},
    {"itemModelInfo", "the item client's model information is not built yet"},
    {"itemName", kReal}, {"gold", kReal}, {"gadgetFlags", kReal},
    {"dropGold", "the character client has no gold-drop sender yet"},
    {"dropItem", kReal},
    {"skillOnGadget", "the character client has no skill-on-gadget sender yet"},
    {"goldDialog", kReal},
    {"quantityDialog", kReal},
    {"removalConfirm", kReal},
};
constexpr const char* kGmViewDevNeighboursNames[] = {"locationCount", "walkToLocation", "walkToMouse", "mapRenderSwitch", "mapPrefStep", "mapOverlaySwitch", "mapDiagStep", "mapDiagColour", "mapDetailFlip", "mapOcclusionPlane", "pickProp", "propFileName", "modelSwitchCount", "impostorsSuspend", "modelSecondSwitch", "clothSwitch", "agentTrackStep", "saveAgentLog", "agentActive", "agentName", "target", "freeCamera", "setFreeCamera", "screenPreset", "prefFlag", "setPrefFlag", "send", "postChat", "unproject"};
static_assert(sizeof(GmViewDevNeighbours) == std::size(kGmViewDevNeighboursNames) * sizeof(void*));
// All twenty-nine developer entries are listed. In five of them the reason ends with what a
// maintainer will notice meanwhile, namely that the key logs: mapDiagColour, modelSwitchCount,
// modelSecondSwitch, clothSwitch and agentTrackStep.
const std::initializer_list<Allowed> kViewDev = {
    {"locationCount", kReal}, {"walkToLocation", kReal}, {"walkToMouse", kReal}, {"mapRenderSwitch", kReal},
    {"mapPrefStep", kReal}, {"mapOverlaySwitch", kReal}, {"mapDiagStep", kReal},
    {"mapDiagColour", "the map has no diagnostic colour yet (the key logs)"},
    {"mapDetailFlip", kReal}, {"mapOcclusionPlane", kReal}, {"pickProp", kReal}, {"propFileName", kReal},
    {"modelSwitchCount", "the model layer's developer switch count is not built yet (the key logs)"},
    {"impostorsSuspend", kReal},
    {"modelSecondSwitch", "the model layer's second developer switch is not built yet (the key logs)"},
    {"clothSwitch", "the cloth models' developer switch is not built yet (the key logs)"},
    {"agentTrackStep", "the agent world's tracking step is not built yet (the key logs)"},
    {"saveAgentLog", kReal}, {"agentActive", kReal}, {"agentName", kReal}, {"target", kReal},
    {"freeCamera", kReal}, {"setFreeCamera", kReal}, {"screenPreset", kReal}, {"prefFlag", kReal},
    {"setPrefFlag", kReal}, {"send", kReal}, {"postChat", kReal}, {"unproject", kReal},
};
constexpr const char* kGmPerfNeighboursNames[] = {"graphCreate", "graphAdd", "graphClose", "setTimer", "killTimer", "graphicsCounter", "messageRate", "soundCounter"};
static_assert(sizeof(GmPerfNeighbours) == std::size(kGmPerfNeighboursNames) * sizeof(void*));
// The eight entries stay at their defaults. The root window has graphCreate, graphAdd and
// graphClose entries too; those are counted in kRoot.
const std::initializer_list<Allowed> kPerf = {
    {"graphCreate", kReal}, {"graphAdd", kReal}, {"graphClose", kReal}, {"setTimer", kReal},
    {"killTimer", kReal}, {"graphicsCounter", kReal}, {"messageRate", kReal}, {"soundCounter", kReal},
};
constexpr const char* kGmSkCaptureHandlersNames[] = {"onAttach", "onQueryClose", "onChildNotify", "onResized", "refresh"};
static_assert(sizeof(GmSkCaptureHandlers) == std::size(kGmSkCaptureHandlersNames) * sizeof(void*));
// This table holds the handlers of one window instead of calls to other parts of the program, but
// the census works the same way, because handlers are pointer-sized entries like any other.
const std::initializer_list<Allowed> kSkCapture = {
    {"onAttach", kReal}, {"onQueryClose", kReal}, {"onChildNotify", kReal}, {"onResized", kReal}, {"refresh", kReal},
};
// Twenty-five names wrapped over several lines. The wrapping has no meaning, but the order does: a
// name put on a handier line instead of at its struct position would pass the assert below and
// mislabel the findings.
constexpr const char* kAttribReadersNames[] = {"ownAgent", "ownName", "primary", "secondary", "progress",
                                                "levelRange", "factionMax", "mapWorld", "nextTitle", "titleWords", "titleRank",
                                                "rankName", "ownPlayer", "displayedTitle", "showTitle", "hideTitle",
                                                "tournamentHead", "tournamentEntryProc",
                                                "dollProc", "factionsProc", "titlesProc",
                                                "tournamentProc", "titleName", "titleTip", "rankTitle"};
static_assert(sizeof(AttribSheetReaders) == std::size(kAttribReadersNames) * sizeof(void*));
// All twenty-five names are covered in an order different from the struct's, which is allowed
// because Census looks rows up by name. The four child procedures, dollProc, factionsProc,
// titlesProc and tournamentProc, are all real by default.
const std::initializer_list<Allowed> kAttrib = {
    {"ownAgent", kReal}, {"ownName", kReal}, {"primary", kReal}, {"secondary", kReal},
    {"progress", kReal}, {"levelRange", kReal}, {"dollProc", kReal},
    {"factionMax", kReal}, {"mapWorld", kReal}, {"factionsProc", kReal},
    {"nextTitle", kReal}, {"titleWords", kReal}, {"titleRank", kReal}, {"rankName", kReal},
    {"ownPlayer", kReal}, {"displayedTitle", kReal}, {"showTitle", kReal}, {"hideTitle", kReal},
    {"titlesProc", kReal},
    {"tournamentHead", kReal},
    {"tournamentEntryProc", kReal},
    {"tournamentProc", kReal},
    {"titleName", kReal}, {"titleTip", kReal}, {"rankTitle", kReal},
};
constexpr const char* kGmDeckNeighboursNames[] = {
    "rosterProc", "attributeListProc", "templateMenuProc", "selectionWords", "skill", "playerAgent", "heroNext",
    "heroData", "primary", "secondary", "professionMask", "knownNext", "barSkill", "unlocked", "mapType",
    "mapFlags", "instanceType", "mapUsesSkillSet", "prefFlag", "setPrefFlag", "prefValue", "sealedPool",
    "agentName", "attribPoints", "postText", "chooseSecondary", "broadcast"};
static_assert(sizeof(GmDeckNeighbours) == std::size(kGmDeckNeighboursNames) * sizeof(void*));
// The first four names of the table have no rows: rosterProc, attributeListProc, templateMenuProc
// and selectionWords must be installed. The remaining twenty-three are real calls.
const std::initializer_list<Allowed> kDeck = {
    {"skill", kReal}, {"playerAgent", kReal}, {"heroNext", kReal}, {"heroData", kReal}, {"primary", kReal},
    {"secondary", kReal}, {"professionMask", kReal}, {"knownNext", kReal}, {"barSkill", kReal},
    {"unlocked", kReal}, {"mapType", kReal}, {"mapFlags", kReal}, {"instanceType", kReal},
    {"mapUsesSkillSet", kReal}, {"prefFlag", kReal}, {"setPrefFlag", kReal}, {"prefValue", kReal},
    {"sealedPool", kReal}, {"agentName", kReal}, {"attribPoints", kReal}, {"postText", kReal},
    {"chooseSecondary", kReal}, {"broadcast", kReal},
};
// Apart from personTick, each row says why the entry is still at its default. Two of them are not
// waiting for anything: walkTick and missionStep stay unused because the stepping runs elsewhere,
// through the agent windows and the game screen. Installing either would add a second step per
// frame besides being reported here. random is also the entry that AListedEntryInstalledIsCaught
// replaces.
const std::initializer_list<Allowed> kView = {
    {"bag6Flags", "the auxiliary inventory window is not built yet"},
    {"iconBegin", "the UI icon cache session is not connected yet"},
    {"iconEnd", "the UI icon cache session is not connected yet"},
    {"walkTick", "the walking step runs through the agent windows"},
    {"missionStep", "the mission client steps through the game screen"},
    {"random", "the view's random word is not connected yet"},
    {"flush", "the graphics flush of the view is not connected yet"},
    {"pick", "the agent view's hover and pick passes for the game view are not connected yet"},
    {"setHovered", "the agent view's hover and pick passes for the game view are not connected yet"},
    {"setCursor", "the view's cursor images are not connected yet"},
    {"settingsBank", "the graphics device's settings bank is not connected yet"},
    {"personTick", kReal},
};

// The mission, travel and map-loading entries are deliberately not in the list, so the census
// demands them from the program. childProc is not in it either;
// TheGameInterfaceMakesTheStoreWindow checks what the installed one answers. logout is listed and
// serves as the example in AListedEntryInstalledIsCaught, so removing its row means choosing
// another entry there.
const std::initializer_list<Allowed> kGame = {
    {"friendStart", kReal},
    {"friendStop", kReal},
    {"friendStatus", kReal},
    {"logout", kReal},
    {"loadAccountPreferences", kReal},
    {"reconnectCharacter", kReal},
    {"sendSummary", kReal},
    {"parseSummary", kReal},
    {"connectionIndicator", kReal},
    {"placeCamera", kReal},
    {"downloadFlush", kReal},
    {"downloadMode", kReal},
    {"optionsCreate", kReal},
    {"subscribe", kReal},
    {"unsubscribe", kReal},
    {"broadcast", kReal},
    {"prGetFlag", kReal},
    {"prSetValue", kReal},
    {"option", kReal},
    {"territory", kReal},
    {"setTerritory", kReal},
    {"mapType", kReal},
    {"openPage", kReal},
    {"startAccount", kReal},
    {"startPassword", kReal},
    {"startCharacter", kReal},
    {"districtLanguage", kReal},
    {"currentRegion", kReal},
    {"homeRegion", kReal},
    {"log", kReal},
};
// Seventeen names have no row and must be installed: frameSteps, netRates, missionState,
// missionStep, missionInvalidateAccess, observing, playerName, the six chat entries, detailGet,
// detailSet, mapApplyDetail and impostorsSuspend. chatAdd is the one the removal test puts back,
// so it cannot move to this list without that test changing too.
const std::initializer_list<Allowed> kRoot = {
    {"subscribe", kReal},
    {"unsubscribe", kReal},
    {"addHotkey", kReal},
    {"registerHandler", kReal},
    {"unregisterHandler", kReal},
    {"setCursor", kReal},
    {"setBoxIcons", kReal},
    {"archiveHasFile", kReal},
    {"selfTestSetName", kReal},
    {"selfTestStep", kReal},
    {"archiveWriteTime", kReal},
    {"fileTimeNow", kReal},
    {"selfTestReport", kReal},
    {"quit", kReal},
    {"deviceExists", kReal},
    {"deviceBank", kReal},
    {"deviceBankSetting", kReal},
    {"deviceSelectBank", kReal},
    {"deviceSetSetting", kReal},
    {"deviceValidate", kReal},
    {"deviceMinimise", kReal},
    {"deviceDebugMode", kReal},
    {"graphCreate", kReal},
    {"graphAdd", kReal},
    {"graphClose", kReal},
    {"evtSetTimer", kReal},
    {"evtKillTimer", kReal},
    {"ping", kReal},
    {"connectionIndicator", kReal},
    {"languageToggleEnglish", kReal},
    {"languageRestore", kReal},
    {"prGetFlag", kReal},
    {"prSetFlag", kReal},
    {"prGetValue", kReal},
    {"prSetValue", kReal},
    {"prGetChoice", kReal},
    {"option", kReal},
    {"uiScale", kReal},
    {"setUiScale", kReal},
    {"showUi", kReal},
    {"shellOpen", kReal},
    {"messageBox", kReal},
    {"messageBoxChecked", kReal},
    {"minutesNow", kReal},
    {"playStart", kReal},
    {"lastNotice", kReal},
    {"setLastNotice", kReal},
    {"homeRegion", kReal},
    {"showCursor", kReal},
    {"documentsFolder", kReal},
};
// Four entries are required: missionFlag3, instanceKind, missionSetLanguage and
// missionSetAudioLanguage. The three gameContext entries are listed as real, so the functions in
// use are those of the default table, which is what lets the context tests at the end call the
// default table directly.
const std::initializer_list<Allowed> kState = {
    {"minutesNow", kReal},
    {"processMs", kReal},
    {"gameContextCreate", kReal},
    {"gameContextReset", kReal},
    {"gameContextDestroy", kReal},
    {"registerHandler", kReal},
    {"unregisterHandler", kReal},
    {"broadcast", kReal},
    {"loginConnected", kReal},
    {"loginWithoutCredentials", kReal},
    {"queryDistricts", kReal},
    {"loginSetLanguage", kReal},
    {"loginAddress", kReal},
    {"homeRegion", kReal},
    {"territory", kReal},
    {"screenMode", kReal},
    {"localeLanguage", kReal},
    {"textSetLanguage", kReal},
    {"frameLanguage", kReal},
    {"urlSetLanguage", kReal},
    {"textSetFileLoader", kReal},
    {"textSetLanguageFiles", kReal},
    {"requestFile", kReal},
    {"prSetValue", kReal},
    {"messageBox", kReal},
    {"reauthDialog", kReal},
    {"openPage", kReal},
};
// setPasswordLength and acceptEula are the two names without a row, so the login screen must get
// them from the program. acceptEula is the entry the removal test resets to show that the census
// notices.
const std::initializer_list<Allowed> kLogin = {
    {"prFlag", kReal},
    {"prSetFlag", kReal},
    {"prString", kReal},
    {"prSetString", kReal},
    {"option", kReal},
    {"optionFlag", kReal},
    {"textLanguage", kReal},
    {"localeLanguage", kReal},
    {"localeRegion", kReal},
    {"installedTerritory", kReal},
    {"serverTerritory", kReal},
    {"homeRegion", kReal},
    {"login", kReal},
    {"retryDirect", kReal},
    {"logout", kReal},
    {"cancelRequests", kReal},
    {"matrixAnswer", kReal},
    {"requestGameToken", kReal},
    {"resultEulaVersion", kReal},
    {"resultMatrixCard", kReal},
    {"resultMatrixChallenge", kReal},
    {"eulaVersion", kReal},
    {"friendReset", kReal},
    {"missionInvalidate", kReal},
    {"soundStop", kReal},
    {"netDiag", kReal},
    {"openUrl", kReal},
    {"broadcast", kReal},
    {"suffixWord", kReal},
    {"dialogProc", kReal},
    {"motdProc", kReal},
    {"log", kReal},
};
// Only time, progress, ping, frame rate and the map record may keep their defaults. Drawing the
// map behind the loading screen and controlling the downloads belong to the program and must be
// plugged in.
const std::initializer_list<Allowed> kLoading = {
    {"progressBegin", kReal},
    {"progressEnd", kReal},
    {"progressGet", kReal},
    {"pingStats", kReal},
    {"nowMs", kReal},
    {"frameRate", kReal},
    {"mapRecord", kReal},
};
// Among the resets the split is easy to get wrong: acctReset, commReset, chLeaveGame, itReset and
// trdReset are real by default, while ciLeaveGame, pyReset and guForgetGuilds must be installed.
// The environment, path and party entries are required as well, as are musicTheme and
// baseCompositeFiles.
const std::initializer_list<Allowed> kMission = {
    {"manifestSave", kReal},
    {"manifestResetSeen", kReal},
    {"acctReset", kReal},
    {"commReset", kReal},
    {"chLeaveGame", kReal},
    {"itReset", kReal},
    {"trdReset", kReal},
    {"enableFileNotices", kReal},
    {"prGetValue", kReal},
    {"requestFiles", kReal},
    {"whenDone", kReal},
    {"cancelWhenDone", kReal},
    {"cancelRequests", kReal},
    {"defersRequests", kReal},
    {"compositeFiles", kReal},
    {"deriveAccess", "the game tables' access rows (not given)"},
    {"serverKind", "the game tables' server-kind rows (not given)"},
};
// guildServerWord, guildForgetOwn, guildReset and mapIsLoaded have no rows and must be installed.
// The connection requests themselves and the resume timer are real defaults.
const std::initializer_list<Allowed> kConn = {
    {"requestPlay", kReal},
    {"requestTransfer", kReal},
    {"gameConnect", kReal},
    {"gameDisconnect", kReal},
    {"cancelRequests", kReal},
    {"setCurrentRegion", kReal},
    {"mapType", kReal},
    {"buildSkillIcons", kReal},
    {"startResumeTimer", kReal},
    {"stopResumeTimer", kReal},
};
// Three of seven names. refreshAgent, refreshCharViews, questState and tournUpdateNotice are
// therefore required, so that changes in the party reach the agents, the quests and the tournament
// notices through functions the program supplies.
const std::initializer_list<Allowed> kParty = {
    {"playerAgent", kReal},
    {"postText", kReal},
    {"mapId", kReal},
};

// Six names have no row and must be installed: compositeStep, modelSetSceneFlag, postReset,
// postSet, compositeKnows and itemMatchesProfession. The last four rows give other reasons than
// kReal, three of them the same one, the map environment's objects, so those three are likely to
// leave the list together.
const std::initializer_list<Allowed> kPregame = {
    {"modelCreate", kReal}, {"modelClose", kReal}, {"modelUpdate", kReal}, {"modelPlace", kReal},
    {"modelSetScale", kReal}, {"modelAttachPoint", kReal}, {"modelTimeStep", kReal}, {"modelSetWind", kReal},
    {"modelViewChanged", kReal}, {"viewBegin", kReal}, {"viewEnd", kReal}, {"cameraViewAt", kReal},
    {"lightCreate", kReal}, {"lightZoneCreate", kReal}, {"lightCreateInZone", kReal}, {"lightSetColor", kReal},
    {"lightSetColor2", kReal}, {"lightSetDirection", kReal}, {"close", kReal}, {"listsAttachZone", kReal},
    {"listsSetView", kReal}, {"listEmpty", kReal}, {"skyDraw", kReal}, {"postDraw", kReal},
    {"deviceFlush", kReal}, {"deviceSetting", kReal}, {"setFog", kReal}, {"setHaze", kReal},
    {"perspective", kReal}, {"soundStopAll", kReal}, {"soundPlayFile", kReal}, {"soundListener", kReal},
    {"fileRequest", kReal}, {"fileHas", kReal}, {"charCreateNew", kReal}, {"charAddRef", kReal},
    {"charRelease", kReal}, {"charPlace", kReal}, {"charApplyAppearance", kReal}, {"charSetAppearance", kReal},
    {"charWords", kReal}, {"charScale", kReal}, {"charFraming", kReal}, {"charAttachPoint", kReal},
    {"charAddComposite", kReal}, {"charAddModels", kReal}, {"charStep", kReal}, {"summaryParse", kReal},
    {"childProc", kReal}, {"screenMode", kReal}, {"pointerLock", kReal}, {"addHotkey", kReal},
    {"removeHotkeys", kReal}, {"subscribe", kReal}, {"broadcast", kReal}, {"logout", kReal}, {"log", kReal},
    {"modelSetEnvironment", "the map environment's objects"},
    {"environmentStep", "the map environment's objects"},
    {"environmentGet", "the map environment's objects"},
    {"charAddProfessionItem", "the item tables' profession items"},
};
// Covers the eight entries of the account pages. The login screen has entries of its own for
// cancelRequests, logout and homeRegion, counted in kLogin.
const std::initializer_list<Allowed> kAccount = {
    {"createAccount", kReal}, {"setAddress", kReal}, {"cancelRequests", kReal}, {"logout", kReal},
    {"accountType", kReal}, {"homeRegion", kReal}, {"serviceCount", kReal}, {"openWebPage", kReal},
};
// All twenty-six names have rows. defaultDye and starterItem are the two that refer to the game
// tables; the rest are real calls into the model and composite functions.
const std::initializer_list<Allowed> kChModel = {
    {"compositeCreate", kReal}, {"compositeSetAppearance", kReal}, {"compositeSetItem", kReal},
    {"compositeClearItems", kReal}, {"compositeSetDefault", kReal}, {"equipSlot", kReal}, {"close", kReal},
    {"dup", kReal}, {"modelCreate", kReal}, {"modelHasGeometry", kReal}, {"modelLinkLocation", kReal},
    {"modelAttach", kReal}, {"modelDetach", kReal}, {"modelSetPosition", kReal}, {"modelSetOpacity", kReal},
    {"modelUpdate", kReal}, {"modelEffect", kReal}, {"modelAttachPoints", kReal}, {"modelScale", kReal},
    {"findSequence", kReal}, {"sequenceSeconds", kReal}, {"playSequence", kReal}, {"random", kReal},
    {"modelsExtent", kReal},
    {"defaultDye", "the game tables' dye records"},
    {"starterItem", "the game tables' starter items"},
};
// The character selector's six entries all stay at their defaults.
const std::initializer_list<Allowed> kChSelector = {
    {"cardList", kReal}, {"deviceSetting", kReal}, {"targetCreate", kReal},
    {"setTarget", kReal}, {"flushScene", kReal}, {"viewChanged", kReal},
};
// Every entry is real, including the paid rename and the wait box, so the rename dialogs work
// without anything being installed by the program.
const std::initializer_list<Allowed> kChParts = {
    {"characterFind", kReal}, {"rename", kReal}, {"renamePaid", kReal}, {"cancelRequests", kReal},
    {"serviceCount", kReal}, {"renamesUsed", kReal}, {"renamesUsedAdd", kReal}, {"missionGet", kReal},
    {"errorForEvent", kReal}, {"nameEntry", kReal}, {"waitBox", kReal},
};
constexpr const char* kGmMapWorldReadersNames[] = {"missionFlag3", "ownAgent", "activeQuest", "playerFlag11", "ownGuildId", "ownHallMap", "prefFlag", "setPrefFlag", "defaultDistrict", "requestPointMove", "viewDirection", "mapList", "tagProc", "paneProc", "insetProc"};
static_assert(sizeof(GmMapWorldReaders) == std::size(kGmMapWorldReadersNames) * sizeof(void*));
// The three readers missionFlag3, activeQuest and ownAgent have namesakes in other tables with
// other rules; missionFlag3, for one, must be installed in the state table but is a real default
// here. All fifteen names of this table are listed.
const std::initializer_list<Allowed> kMapWorld = {
    {"missionFlag3", kReal}, {"ownAgent", kReal}, {"activeQuest", kReal}, {"playerFlag11", kReal},
    {"ownGuildId", kReal}, {"ownHallMap", kReal}, {"prefFlag", kReal}, {"setPrefFlag", kReal},
    {"defaultDistrict", kReal}, {"requestPointMove", kReal}, {"viewDirection", kReal}, {"mapList", kReal},
    {"tagProc", kReal},
    {"paneProc", kReal},
    {"insetProc", kReal},
};
constexpr const char* kGmMapInfoReadersNames[] = {"holder"};
static_assert(sizeof(GmMapInfoReaders) == std::size(kGmMapInfoReadersNames) * sizeof(void*));
// A table of one entry, checked like the large ones: sizeof must equal a single pointer, and
// holder must stay at its default.
const std::initializer_list<Allowed> kMapInfo = {{"holder", kReal}};
constexpr const char* kGmMapLayerReadersNames[] = {"exploredSize", "exploredBits", "activeQuest", "dxt1Picture", "listAgents", "agentPosition", "nameColour", "agentName", "markerNext", "sendMarkerClick", "partyFlag", "heroFlag"};
static_assert(sizeof(GmMapLayerReaders) == std::size(kGmMapLayerReadersNames) * sizeof(void*));
// The twelve entries are all defaults. They include sendMarkerClick, a request, among the readers,
// so a test that installs its own readers has to think of that entry as well if it must not send.
const std::initializer_list<Allowed> kMapLayers = {
    {"exploredSize", kReal}, {"exploredBits", kReal}, {"activeQuest", kReal}, {"dxt1Picture", kReal},
    {"listAgents", kReal},   {"agentPosition", kReal}, {"nameColour", kReal},  {"agentName", kReal},
    {"markerNext", kReal},   {"sendMarkerClick", kReal}, {"partyFlag", kReal},
    {"heroFlag", kReal}};
constexpr const char* kGmMapViewHooksNames[] = {"tileFile", "trailGrid", "tilesStep", "tilesTouch", "tilesAdd", "fogCompute", "frontierBuild", "frontierModels"};
static_assert(sizeof(GmMapViewHooks) == std::size(kGmMapViewHooksNames) * sizeof(void*));
// These hooks are steps of the map view's own work, tiles, fog and frontier, and not calls to
// other parts of the program. Keeping them all at their defaults says that the program does not
// intervene in that work.
const std::initializer_list<Allowed> kMapView = {
    {"tileFile", kReal}, {"trailGrid", kReal}, {"tilesStep", kReal},     {"tilesTouch", kReal},
    {"tilesAdd", kReal}, {"fogCompute", kReal}, {"frontierBuild", kReal}, {"frontierModels", kReal},
};
// Creating, resetting and destroying character views, the held-item and party calls, selection and
// the text entry have no rows and must be installed. Three rows name the game view or the agent
// view as what they wait for. postText is the entry used by the removal test, so a row for it here
// would make that test fail.
const std::initializer_list<Allowed> kChSeam = {
    {"computeAllegiance", kReal}, {"broadcast", kReal}, {"itemInfo", kReal}, {"preloadModel", kReal},
    {"heroOfAgent", kReal}, {"deferCall", kReal}, {"requestFile", kReal}, {"storePreferenceValue", kReal},
    {"markerPosition", kReal}, {"equippedItem", kReal}, {"mapBounds", kReal}, {"isPathable", kReal},
    {"itemQuantity", kReal},
    {"isModeFlagSet", "the game view's mode flags"},
    {"showProgressGain", "the agent view's progress numbers"},
    {"showProgressGainKind", "the agent view's progress numbers"},
};

// Puts the program's tables in place, and comes first in the tests that look at what is in use. It
// may run many times in one process, once or twice per test, so both calls have to give the same
// tables when repeated. Tests that change a table rely on this by calling it again.
void Install() {
    // Called for its effect; the module table it returns is not needed here. The screens are
    // plugged afterwards, and the tests below always see both steps done.
    ClientProgramModules();
    ClientPlugScreens();
}

// Joins the pieces above: for each table it takes the one in use, its defaults, its names and its
// allow list, and expects no findings. A row must combine four things that belong together. The
// compiler checks that the two tables have one type, but it would accept another table's names or
// list.
TEST(ProgramCensus, EveryDefaultLeftIsListed) {
    Install();
    // Each census runs while the array is being filled, so all tables are read before the first
    // expectation is checked. The vectors own their strings, and nothing in a row points back into
    // a table.
    const struct {
        const char* table;
        std::vector<std::string> findings;
    } rows[] = {
        {"game", Census(*UiGameNeighboursInUse(), *UiGameDefaultNeighbours(), kUiGameNeighboursNames, kGame)},
        {"game view", Census(*GmViewNeighboursInUse(), *GmViewDefaultNeighbours(), kGmViewNeighboursNames, kView)},
        {"game view keys",
         Census(*GmViewKeyNeighboursInUse(), *GmViewKeyDefaultNeighbours(), kGmViewKeyNeighboursNames, kViewKeys)},
        {"core actions", Census(*GmCoreActionNeighboursInUse(), *GmCoreActionDefaultNeighbours(),
                                kGmCoreActionNeighboursNames, kCoreAction)},
        {"game view mouse", Census(*GmViewMouseNeighboursInUse(), *GmViewMouseDefaultNeighbours(),
                                   kGmViewMouseNeighboursNames, kViewMouse)},
        {"hud notices", Census(GmHudN(), *GmHudDefaultNeighbours(), kGmHudNeighboursNames, kHud)},
        {"creation colour page", Census(*UiCrColorOpsInUse(), *UiCrColorDefaultOps(), kUiCrColorOpsNames, kCrColor)},
        {"item art", Census(GmItemArt(), GmItemArtDefaults(), kGmItemArtNames, kItemArt)},
        {"inventory slots", Census(InvSlotInUse(), InvSlotDefaults(), kInvSlotNames, kInvSlot)},
        {"bags", Census(InvBagInUse(), InvBagDefaults(), kInvBagNames, kInvBag)},
        {"inventory window", Census(InvWindowInUse(), InvWindowDefaults(), kInvWindowNames, kInvWindow)},
        {"agent doll", Census(GmAgentDollInUse(), GmAgentDollDefaults(), kAgentDollNames, kAgentDoll)},
        {"equipment pane", Census(InvEquipmentInUse(), InvEquipmentDefaults(), kInvEquipmentNames, kInvEquipment)},
        {"visibility controls", Census(InvVisibilityInUse(), InvVisibilityDefaults(), kInvVisibilityNames, kInvVisibility)},
        {"salvage and upgrade windows", Census(InvSalvageInUse(), InvSalvageDefaults(), kInvSalvageNames, kInvSalvage)},
        {"dye window", Census(GmDyeInUse(), GmDyeDefaults(), kGmDyeNames, kGmDye)},
        {"guild window", Census(GuildOpsInUse(), *GuildDefaultOps(), kGuildOpsNames, kGuild)},
        {"guild pages", Census(GuildPageProcsInUse(), *GuildPageDefaultProcs(), kGuildPageNames, kGuildPages)},
        {"storage window", Census(InvAccountInUse(), InvAccountDefaults(), kInvAccountNames, kInvAccount)},
        {"skill icons", Census(*GmCtlSkImageNeighboursInUse(), *GmCtlSkImageDefaultNeighbours(),
                               kGmCtlSkImageNeighboursNames, kSkillIcon)},
        {"skill bar", Census(*GmSkBarNeighboursInUse(), *GmSkBarDefaultNeighbours(), kGmSkBarNeighboursNames,
                             kSkillBar)},
        {"skill monitor and weapon bar", Census(*GmSkHudNeighboursInUse(), *GmSkHudDefaultNeighbours(),
                                                kGmSkHudNeighboursNames, kSkillHud)},
        {"upkeep tooltip", Census(*GmUpkeepInfoNeighboursInUse(), *GmUpkeepInfoDefaultNeighbours(),
                                  kGmUpkeepInfoNeighboursNames, kUpkeepInfo)},
        {"effect monitor", Census(*GmEffectNeighboursInUse(), *GmEffectDefaultNeighbours(), kGmEffectNeighboursNames,
                                  kEffects)},
        {"drop-bundle button", Census(*GmBundleNeighboursInUse(), *GmBundleDefaultNeighbours(),
                                      kGmBundleNeighboursNames, kBundle)},
        {"NPC dialogs and speech", Census(GmNpcN(), *GmNpcDefaultNeighbours(), kGmNpcNeighboursNames, kNpc)},
        {"posse and mercenary rosters", Census(GmRosterN(), *GmRosterDefaultNeighbours(), kGmRosterNeighboursNames, kRoster)},
        {"hero and pet commanders",
         Census(GmCommanderN(), *GmCommanderDefaultNeighbours(), kGmCommanderNeighboursNames, kCommanders)},
        {"redirect dialog", Census(PtRedirectN(), *PtRedirectDefaultNeighbours(), kPtRedirectNeighboursNames, kRedirect)},
        {"party window", Census(PtFrameN(), *PtFrameDefaultNeighbours(), kPtFrameNeighboursNames, kPartyFrame)},
        {"party formation", Census(PtFormationN(), *PtFormationDefaultOps(), kPtFormationOpsNames, kFormation)},
        {"observe panel", Census(PtObserveN(), *PtObserveDefaultNeighbours(), kPtObserveNeighboursNames, kObserve)},
        {"observable games", Census(ObGameN(), *ObGameDefaultNeighbours(), kObGameNeighboursNames, kObGame)},
        {"observer controls", Census(ObAutoN(), *ObAutoDefaultNeighbours(), kObAutoNeighboursNames, kObAuto)},
        {"observe team button", Census(PtObserveButtonN(), *PtObserveButtonDefaultNeighbours(),
                                       kPtObserveButtonNeighboursNames, kObserveButton)},
        {"labels and celebrations", Census(GmStageN(), *GmStageDefaultNeighbours(), kGmStageNeighboursNames, kStage)},
        {"progress bars", Census(GmProgressN(), *GmProgressDefaultNeighbours(), kGmProgressNeighboursNames, kProgress)},
        {"agent status bars", Census(GmAgentN(), *GmAgentDefaultNeighbours(), kGmAgentNeighboursNames, kAgentStatus)},
        {"mission status", Census(GmMissionN(), *GmMissionDefaultNeighbours(), kGmMissionNeighboursNames, kMissionHud)},
        {"score windows", Census(ScoreNeighboursInUse(), *ScoreDefaultNeighbours(), kScoreNeighboursNames, kScore)},
        {"game view events",
         Census(*GmViewEvents7NeighboursInUse(), *GmViewEvents7DefaultNeighbours(), kGmViewEvents7NeighboursNames,
                kViewEvents7)},
        {"developer commands", Census(*GmViewDevNeighboursInUse(), *GmViewDevDefaultNeighbours(),
                                      kGmViewDevNeighboursNames, kViewDev)},
        {"character sheet", Census(*AttribSheetReadersInUse(), *AttribSheetDefaultReaders(), kAttribReadersNames, kAttrib)},
        {"deck builder", Census(*GmDeckNeighboursInUse(), *GmDeckDefaultNeighbours(), kGmDeckNeighboursNames, kDeck)},
        {"skill capture", Census(*GmSkCaptureHandlersInUse(), *GmSkCaptureDefaultHandlers(),
                                 kGmSkCaptureHandlersNames, kSkCapture)},
        {"performance overlay", Census(*GmPerfNeighboursInUse(), *GmPerfDefaultNeighbours(),
                                       kGmPerfNeighboursNames, kPerf)},
        {"game view events 6", Census(*GmViewEvents6NeighboursInUse(), *GmViewEvents6DefaultNeighbours(),
                                      kGmViewEvents6NeighboursNames, kViewEvents6)},
        {"game view items", Census(*GmViewItemNeighboursInUse(), *GmViewItemDefaultNeighbours(),
                                   kGmViewItemNeighboursNames, kViewItems)},
        {"game view party", Census(*GmViewPartyNeighboursInUse(), *GmViewPartyDefaultNeighbours(),
                                   kGmViewPartyNeighboursNames, kViewParty)},
        {"root", Census(*UiRootNeighboursInUse(), *UiRootDefaultNeighbours(), kUiRootNeighboursNames, kRoot)},
        {"state", Census(*UiStateNeighboursInUse(), *UiStateDefaultNeighbours(), kUiStateNeighboursNames, kState)},
        {"login", Census(UiLoginN(), *UiLoginDefaultOps(), kUiLoginOpsNames, kLogin)},
        {"loading", Census(*LdNeighboursInUse(), *LdDefaultNeighbours(), kLdNeighboursNames, kLoading)},
        {"mission", Census(MsCliNeighboursInUse(), *MsCliDefaultNeighbours(), kMsCliNeighboursNames, kMission)},
        {"connection", Census(MsCliConnOpsInUse(), *MsCliDefaultConnOps(), kMsCliConnOpsNames, kConn)},
        {"party", Census(PyCliNeighboursInUse(), *PyCliDefaultNeighbours(), kPyCliNeighboursNames, kParty)},
        {"pregame", Census(UiPregameOpsInUse(), *UiPregameDefaultOps(), kUiPregameOpsNames, kPregame)},
        {"account", Census(UiAcctFlowN(), *UiAcctFlowDefaultOps(), kUiAcctFlowOpsNames, kAccount)},
        {"character model", Census(UiChModelOpsInUse(), *UiChModelDefaultOps(), kUiChModelOpsNames, kChModel)},
        {"character selector",
         Census(UiChSelectorOpsInUse(), *UiChSelectorDefaultOps(), kUiChSelectorOpsNames, kChSelector)},
        {"character parts", Census(UiChPartsOpsCurrent(), *UiChPartsDefaultOps(), kUiChPartsOpsNames, kChParts)},
        {"character seam", Census(ChCliSeam(), ChCliSeamDefaults(), kChCliSeamOpsNames, kChSeam)},
        {"world map", Census(*GmMapWorldReadersInUse(), *GmMapWorldDefaultReaders(), kGmMapWorldReadersNames, kMapWorld)},
        {"world map pane", Census(*GmMapInfoReadersInUse(), *GmMapInfoDefaultReaders(), kGmMapInfoReadersNames, kMapInfo)},
        {"map window layers", Census(*GmMapLayerReadersInUse(), *GmMapLayerDefaultReaders(), kGmMapLayerReadersNames, kMapLayers)},
        {"continent map view", Census(*GmMapViewHooksInUse(), *GmMapViewDefaultHooks(), kGmMapViewHooksNames, kMapView)},
    };
    // EXPECT and not ASSERT, so one run reports each table that disagrees instead of stopping at
    // the first.
    for (const auto& r : rows) {
        std::string all;
        for (const std::string& f : r.findings)
            all += " " + f;
        // The joined text starts with a space, so the message reads, for example, "root: chatAdd"
        // or, with two findings, "root: chatAdd listed but installed quit".
        EXPECT_TRUE(r.findings.empty()) << r.table << ":" << all;
    }
}

// An installed entry put back to its default is caught, whichever table.
TEST(ProgramCensus, AnInstalledEntryRemovedIsCaught) {
    // The tables are installed first so that each copy taken below begins without findings. Only
    // then can the single entry put back be the whole result.
    Install();
    // A copy, so the table in use stays as installed and the next test is not affected. The same
    // holds for the five copies that follow.
    UiGameNeighbours game = *UiGameNeighboursInUse();
    // The entry chosen must be one that the program installs and that the allow list does not
    // name. missionStart is such a one: it differs from its default before this line and equals it
    // after.
    game.missionStart = UiGameDefaultNeighbours()->missionStart;
    UiRootNeighbours root = *UiRootNeighboursInUse();
    root.chatAdd = UiRootDefaultNeighbours()->chatAdd;
    UiStateNeighbours state = *UiStateNeighboursInUse();
    state.missionSetLanguage = UiStateDefaultNeighbours()->missionSetLanguage;
    UiLoginOps login = UiLoginN();
    login.acceptEula = UiLoginDefaultOps()->acceptEula;
    MsCliNeighbours mission = MsCliNeighboursInUse();
    mission.ciLeaveGame = MsCliDefaultNeighbours()->ciLeaveGame;
    ChCliSeamOps seam = ChCliSeam();
    // The same entry of the default table, reached through a reference here instead of a pointer.
    // postText is required by the census because kChSeam has no row for it.
    seam.postText = ChCliSeamDefaults().postText;
    // The array pairs each doctored table with the one name its census should give. Different
    // struct types fit in one array because what is stored is the result of Census and not the
    // table.
    const struct {
        std::vector<std::string> findings;
        const char* entry;
    } rows[] = {
        {Census(game, *UiGameDefaultNeighbours(), kUiGameNeighboursNames, kGame), "missionStart"},
        {Census(root, *UiRootDefaultNeighbours(), kUiRootNeighboursNames, kRoot), "chatAdd"},
        {Census(state, *UiStateDefaultNeighbours(), kUiStateNeighboursNames, kState), "missionSetLanguage"},
        {Census(login, *UiLoginDefaultOps(), kUiLoginOpsNames, kLogin), "acceptEula"},
        {Census(mission, *MsCliDefaultNeighbours(), kMsCliNeighboursNames, kMission), "ciLeaveGame"},
        {Census(seam, ChCliSeamDefaults(), kChCliSeamOpsNames, kChSeam), "postText"},
    };
    // The whole vector is compared, not just searched: exactly one finding, the bare name. A
    // second disagreement in the same table would make this test fail together with the full
    // census.
    for (const auto& r : rows)
        EXPECT_EQ(r.findings, std::vector<std::string>{r.entry});
}


// An entry listed as waiting (or as its default's own call) that gets
// installed is caught, so the list shrinks with the program.
TEST(ProgramCensus, AListedEntryInstalledIsCaught) {
    Install();
    // Copies again, so that the two false installations stay local to this test.
    UiGameNeighbours game = *UiGameNeighboursInUse();
    // A lambda without captures converts to the plain function pointer the member needs. It is not
    // called; the census only has to see an address that differs from the default's. logout is
    // listed with kReal, so this covers a row for an entry that needs no installing.
    game.logout = [] {};
    GmViewNeighbours view = *GmViewNeighboursInUse();
    // The other kind of row: random is listed in kView as waiting to be connected. Both kinds must
    // be reported alike.
    view.random = [] { return 0u; };
    // Exact text, since the finding is built from a fixed prefix and the entry's name. Changing
    // the prefix in Census means changing the two strings here.
    EXPECT_EQ(Census(game, *UiGameDefaultNeighbours(), kUiGameNeighboursNames, kGame),
              std::vector<std::string>{"listed but installed logout"});
    EXPECT_EQ(Census(view, *GmViewDefaultNeighbours(), kGmViewNeighboursNames, kView),
              std::vector<std::string>{"listed but installed random"});
}

// The engine's tables: the map's neighbours, the props' collision and
// services, the environment's parts, the sight build, the graphics options
// and the terrain's map row (whose defaults are empty entries).
const std::initializer_list<Allowed> kMapN = {
    {"modelSetTextureMapMode", "the model system has no texture-map mode"},
    {"visInvalidate", kReal},
    {"visReset", kReal},
    {"visQuery", kReal},
    {"visFillAll", kReal},
    {"visDebugDraw", kReal},
    {"visDebugRender", kReal},
    {"visToggleDebug", kReal},
    {"overlaysInvalidate", kReal},
    {"overlaysRender", kReal},
};
// An empty list is a statement of its own: nothing of this table may stay at its default, so all
// three of its entries have to be installed.
const std::initializer_list<Allowed> kPropCollisionAllowed = {};
// cubeMap and textureAddLevel have no row, so the props must receive both from the program. The
// other five services are real by default.
const std::initializer_list<Allowed> kPropServiceAllowed = {
    {"openTexture", kReal},
    {"renderTarget", kReal},
    {"cellVisibility", kReal},
    {"intersectRay", kReal},
    {"outlineBuild", kReal},
};
// modelSetWind is the only name of the eighteen without a row and must be installed. Clouds, sun
// light and sky are real; the four fireworks entries and the two water entries share one reason
// per group, so a group's rows go together when its drawing is plugged in.
const std::initializer_list<Allowed> kEnvPartsAllowed = {
    {"cloudBuildAlphaTextures", kReal}, {"cloudUpdate", kReal},      {"cloudDraw", kReal},
    {"cloudRelease", kReal},            {"sunLightCreate", kReal},   {"sunLightUpdate", kReal},
    {"sunLightDestroy", kReal},         {"skyUpdate", kReal},        {"skyDraw", kReal},
    {"skyRegisterTexture", kReal},      {"skyDestroy", kReal},
    {"fireworksStart", "the fireworks' drawing is not built"},
    {"fireworksUpdate", "the fireworks' drawing is not built"},
    {"fireworksDraw", "the fireworks' drawing is not built"},
    {"fireworksStop", "the fireworks' drawing is not built"},
    {"waterSetTexture", "the water's drawing is not built"},
    {"waterUpdate", "the water's drawing is not built"},
};
// As with prop collision, an empty list: openCollision, getSightParts, placementMatrix and
// exportZones must all be installed for the sight build.
const std::initializer_list<Allowed> kStBuildAllowed = {};
// Only showing an alert and quitting may use the defaults. The eight entries that read or set the
// map's, shadows' and post-processing detail are required, so that the options dialog acts on the
// running program.
const std::initializer_list<Allowed> kDlgGrAllowed = {
    {"alertShow", kReal},
    {"quit", kReal},
};
// For this table a row permits a null entry, because the defaults it is compared with are nulls.
// The caller of these three operations therefore has to cope with null; each other operation of
// the row must be filled.
const std::initializer_list<Allowed> kTerrainRowAllowed = {
    {"setAnimationSuspended", "the terrain has no animation of its own"},
    {"setDebugTexture", "the terrain has no debug texture"},
    {"showDebugTexture", "the terrain has no debug texture"},
};

// The altitude, ground, agent and mission readers are not listed and so must be installed, as must
// overlaySetPosition. Sounds, broadcasts and streaks are real defaults.
const std::initializer_list<Allowed> kAvWorldAllowed = {
    {"playSound3d", kReal}, {"broadcast", kReal}, {"streakStart", kReal},
};
// Required here are the map queries, the model effects, the three overlay calls, agentIsActive,
// advanceTime, compositeProcessPending, isObserving and playerNumber. sightSetHas is the only row
// that waits for something.
const std::initializer_list<Allowed> kAvSceneAllowed = {
    {"unproject", kReal}, {"transPush", kReal}, {"transPop", kReal},
    {"setBackBuffer", kReal}, {"modelsSetView", kReal}, {"textureOpen", kReal}, {"ghostPlace", kReal},
    {"removeAllAgents", kReal}, {"musicSetState", kReal},
    {"sightSetHas", "the map's sight sets by partition cell"},
};
// One row for eleven names: the item, gadget, name and team readers all have to come from the
// clients that own the data.
const std::initializer_list<Allowed> kAvClientAllowed = {
    {"effectModelFile", kReal},
};
// Two rows are real and four name the client or option whose data is wanted. The composite calls,
// from createPlayer to playRange, and recordAppearance have no rows and must be installed.
const std::initializer_list<Allowed> kAvCharModelAllowed = {
    {"mapType", kReal},
    {"npcMarkerFile", kReal},
    {"appearance", "the character client's looks by agent"},
    {"equipment", "the character client's equipment by agent"},
    {"itemModifier", "the item client's modifiers by item"},
    {"preference82", "the options' preference 82"},
};
// The party and record questions must be installed; play alone is a real default.
const std::initializer_list<Allowed> kAvCharAllowed = {
    {"play", kReal},
};
// overlaySetWeight is the only one of the twenty-one names without a row, so it has to be
// installed although overlayStart and overlayStop next to it must not be. armourSound and
// emoteSound are listed for the sound engine, while footstepSound is real already.
const std::initializer_list<Allowed> kAvCharAnimAllowed = {
    {"sequenceKeys", kReal},
    {"attachKeys", kReal},
    {"fileName", kReal},
    {"nowMs", kReal},
    {"homeRegion", kReal},
    {"overlayStart", kReal},
    {"overlayStop", kReal},
    {"shadowCreate", kReal},
    {"shadowUpdate", kReal},
    {"shadowRelease", kReal},
    {"shadowFadeOut", kReal},
    {"footprint", kReal},
    {"exploredPoint", kReal},
    {"footstepSound", kReal},
    {"voicePlay", kReal},
    {"soundActive", kReal},
    {"soundLevel", kReal},
    {"soundStop", kReal},
    {"armourSound", "the sound engine's armour sounds by material"},
    {"emoteSound", "the sound engine's emote sounds"},
};
// Both entries are listed, for different reasons: the skill lookup is real, and the combat sounds
// wait for the sound engine. Only the second row is expected to leave the list.
const std::initializer_list<Allowed> kAvCharCombatAllowed = {
    {"skill", kReal},
    {"sound", "the sound engine's hit, body and flight sounds"},
};
// All five entries are real. Footprints make their own material and cells and so take nothing from
// the program.
const std::initializer_list<Allowed> kAvFootprintAllowed = {
    {"shaderPath", kReal},
    {"createMaterial", kReal},
    {"createCell", kReal},
    {"upload", kReal},
    {"groundNormal", kReal},
};
// compose has no row, so the program must install it; requesting the files is a real default.
const std::initializer_list<Allowed> kAvMannequinAllowed = {
    {"requestFiles", kReal},
};
// The guild, cape and team entries have no rows and must be installed. Of the six rows four name
// data that the character client does not keep, and two of those, playerTitle and titleText, share
// a reason and would leave the list together.
const std::initializer_list<Allowed> kAvPresentAllowed = {
    {"agentName", kReal},
    {"mapFlags", kReal},
    {"ownNameOverride", "the character client keeps no name override"},
    {"playerInfo", "the character client keeps no player data blocks"},
    {"playerTitle", "the character client keeps no player titles"},
    {"titleText", "the character client keeps no player titles"},
};
// Each of the fifteen graphics calls is real. The table exists as a seam all the same, so a test
// can record or replace the drawing of the bars without a device.
const std::initializer_list<Allowed> kAvBarGfxAllowed = {
    {"textureOpen", kReal},
    {"materialCreate", kReal},
    {"geosetCreate", kReal},
    {"modelCreate", kReal},
    {"modelClone", kReal},
    {"dynasetCreate", kReal},
    {"dynasetSetIndices", kReal},
    {"dynasetLock", kReal},
    {"dynasetUnlock", kReal},
    {"modelSetPartColor", kReal},
    {"transIdentity", kReal},
    {"transMultiplyRows", kReal},
    {"transScale", kReal},
    {"modelSetTransform", kReal},
    {"modelSetView", kReal},
};
// sunElevation, lighting, modelScale and extentAround have no rows and must be installed: the
// shadows get the light and the model's measures from outside and make their textures and overlays
// themselves.
const std::initializer_list<Allowed> kAvShadowAllowed = {
    {"renderTargets", kReal},
    {"textureOpen", kReal},
    {"targetCreate", kReal},
    {"silhouetteCreate", kReal},
    {"silhouetteRender", kReal},
    {"overlayRound", kReal},
    {"overlayRect", kReal},
    {"overlaySize", kReal},
    {"overlayRectSet", kReal},
    {"overlayPosition", kReal},
    {"overlayColour", kReal},
    {"overlayTexture", kReal},
};
// All nine entries go to the sound system by default, music state and callbacks included.
// musicSetState is also real in kAvSceneAllowed, where it is a separate entry of the scene table.
const std::initializer_list<Allowed> kAvSoundAllowed = {
    {"play3d", kReal},
    {"setScriptVar", kReal},
    {"detach", kReal},
    {"quality", kReal},
    {"varSet", kReal},
    {"musicGetState", kReal},
    {"musicSetState", kReal},
    {"callbackRegister", kReal},
    {"callbackUnregister", kReal},
};
// update, getBounds, getFileFlags, getAttachPoints and getSounds have no rows and must be
// installed. The other seven are real, so a model is created, placed and played through the
// defaults but measured and stepped through the program's functions.
const std::initializer_list<Allowed> kAvModelAllowed = {
    {"create", kReal},
    {"preload", kReal},
    {"playSequence", kReal},
    {"setPositionAndUp", kReal},
    {"setOpacity", kReal},
    {"setScale", kReal},
    {"intersectRay", kReal},
};
// Covers the eighteen extra model calls. registerSequenceFlags is the only one with another reason
// than kReal.
const std::initializer_list<Allowed> kAvModelExtAllowed = {
    {"findSequence", kReal},
    {"sequenceCount", kReal},
    {"playSequenceIndex", kReal},
    {"sequenceLength", kReal},
    {"sequenceEventTime", kReal},
    {"requestEnd", kReal},
    {"linkLocation", kReal},
    {"setEffectColor", kReal},
    {"setPosition", kReal},
    {"setLayer", kReal},
    {"attach", kReal},
    {"detach", kReal},
    {"getTexture", kReal},
    {"restoreBlit", kReal},
    {"textureAdjust", kReal},
    {"buildDyedTexture", kReal},
    {"createItemModel", kReal},
    {"registerSequenceFlags", "the model system keeps no flag words by sequence id"},
};
// All four streak calls are real defaults, textures, model and upload alike.
const std::initializer_list<Allowed> kAvStreakGfxAllowed = {
    {"textureOpen", kReal},
    {"colourTexture", kReal},
    {"createModel", kReal},
    {"upload", kReal},
};
// Two of five. Creating, removing and refreshing an item's view must be installed, so that items
// of the item client appear in the agent view; the two listed entries share the assignment label
// as their reason.
const std::initializer_list<Allowed> kItemViewAllowed = {
    {"setItemValue", "the item view's assignment label"},
    {"itemNotice", "the item view's assignment label"},
};

// For tables that offer a getter and an installer but no accessor for their defaults. It keeps a
// copy of the table in use, installs null to make the defaults show, copies those into the
// caller's variable, and installs the first copy again. It returns the installed table, so one
// call yields both sides of a census. The defaults pointer must not be null.
template <class T>
T InstalledAndDefault(T (*get)(), void (*install)(const T*), T* defaults) {
    // Static, so that the address given to install at the end stays valid after the return even if
    // the callee keeps the pointer. Each table type gets its own copy, because each instantiation
    // of the template has its own static.
    static T installed;
    // Must come before the null install, since after it the getter no longer answers with the
    // program's table. The getter returns by value, so later installs cannot change what is held
    // here.
    installed = get();
    // Null stands for "back to the defaults" in these installers. Until the second install below
    // the subsystem runs on its defaults, so nothing that depends on the program's entries may be
    // called in between.
    install(nullptr);
    *defaults = get();
    // Puts the program's entries back, so tests that follow find the table as it was. Without this
    // the second table read in a process would be right but the subsystem would stay on its
    // defaults.
    install(&installed);
    return installed;
}

TEST(ProgramCensus, EngineTablesLeaveOnlyListedDefaults) {
    // The program's tables must be in place before the copies below are taken. If they were not,
    // both sides of a census would be the defaults, and each entry without a row would be
    // reported.
    Install();
    PropCollisionOps propCollisionDefaults;
    // The table type is given explicitly because a lambda does not take part in deducing T from a
    // function-pointer parameter. With T fixed, the captureless lambda converts to the getter's
    // type.
    const PropCollisionOps propCollision = InstalledAndDefault<PropCollisionOps>(
        [] { return PropCollision(); }, PropCollisionInstall, &propCollisionDefaults);
    PropServiceOps propServiceDefaults;
    const PropServiceOps propService =
        InstalledAndDefault<PropServiceOps>([] { return PropService(); }, PropServiceInstall, &propServiceDefaults);
    StBuildOps sightDefaults;
    const StBuildOps sight = InstalledAndDefault<StBuildOps>([] { return StBuild(); }, StBuildInstall, &sightDefaults);
    DlgGrServices dlgDefaults;
    const DlgGrServices dlg =
        InstalledAndDefault<DlgGrServices>([] { return DlgGrGetServices(); }, DlgGrSetServices, &dlgDefaults);
    // Value-initialised, so each member is null. It plays the part of the defaults for the terrain
    // row, whose table has none of its own.
    const MapTerrainOps none{};
    AvWorldOps avWorldDefaults;
    const AvWorldOps avWorld =
        InstalledAndDefault<AvWorldOps>([] { return AvWorld(); }, AvWorldInstall, &avWorldDefaults);
    AvSceneOps avSceneDefaults;
    const AvSceneOps avScene =
        InstalledAndDefault<AvSceneOps>([] { return AvScene(); }, AvSceneInstall, &avSceneDefaults);
    AvCharClientOps avCharDefaults;
    const AvCharClientOps avChar =
        InstalledAndDefault<AvCharClientOps>([] { return AvCharClient(); }, AvCharClientInstall, &avCharDefaults);
    AvClientOps avClientDefaults;
    const AvClientOps avClient =
        InstalledAndDefault<AvClientOps>([] { return AvClient(); }, AvClientInstall, &avClientDefaults);
    AvCharModelOps avLooksDefaults;
    const AvCharModelOps avLooks =
        InstalledAndDefault<AvCharModelOps>([] { return AvCharModelOpsGet(); }, AvCharModelInstall, &avLooksDefaults);
    ItCliViewOps itemViewDefaults;
    // This getter returns a pointer, so the lambda dereferences it to give the helper a copy like
    // the other getters do.
    const ItCliViewOps itemView = InstalledAndDefault<ItCliViewOps>(
        [] { return *ItCliGetViewOps(); }, ItCliSetViewOps, &itemViewDefaults);
    // Built after all the tables have been read and put back, so the censuses compare copies,
    // except for the map, environment and terrain rows, which read the live tables.
    const struct {
        const char* table;
        std::vector<std::string> findings;
    } rows[] = {
        {"agent view clients", Census(avClient, avClientDefaults, kAvClientNames, kAvClientAllowed)},
        {"item views", Census(itemView, itemViewDefaults, kItemViewNames, kItemViewAllowed)},
        {"map", Census(*MapNeighboursInUse(), *MapDefaultNeighbours(), kMapNeighboursNames, kMapN)},
        {"prop collision", Census(propCollision, propCollisionDefaults, kPropCollisionNames, kPropCollisionAllowed)},
        {"prop services", Census(propService, propServiceDefaults, kPropServiceNames, kPropServiceAllowed)},
        {"environment", Census(EnvPartsInUse(), *EnvPartsDefaults(), kEnvPartsNames, kEnvPartsAllowed)},
        {"sight", Census(sight, sightDefaults, kStBuildNames, kStBuildAllowed)},
        {"graphics options", Census(dlg, dlgDefaults, kDlgGrNames, kDlgGrAllowed)},
        {"terrain row", Census(g_trnMapTerrainOps, none, kTerrainRowNames, kTerrainRowAllowed)},
        {"agent view world", Census(avWorld, avWorldDefaults, kAvWorldNames, kAvWorldAllowed)},
        {"agent view scene", Census(avScene, avSceneDefaults, kAvSceneNames, kAvSceneAllowed)},
        {"agent view characters", Census(avChar, avCharDefaults, kAvCharClientNames, {})},
        {"agent view looks", Census(avLooks, avLooksDefaults, kAvCharModelNames, kAvCharModelAllowed)},
    };
    // Reports like the first census test: one expectation per table, the findings joined behind
    // the table's name.
    for (const auto& r : rows) {
        std::string all;
        for (const std::string& f : r.findings)
            all += " " + f;
        EXPECT_TRUE(r.findings.empty()) << r.table << ":" << all;
    }
}

// The game view's own sounds (its leave sound) are interface sounds: the
// archive file's name and the view's flags reach the interface's player.
TEST(ProgramCensus, GameViewSoundsAreInterfaceSounds) {
    Install();
    // Static because the recording function must be a plain function pointer. A lambda that used a
    // local vector would need a capture and would then no longer convert to one.
    static std::vector<std::pair<std::u16string, u32>> played;
    // The vector outlives the test, so a repeated run in one process would otherwise start with
    // the sound of the run before and fail the size check.
    played.clear();
    const UiNeighbours* installed = UiNeighboursInUse();
    // All entries but one stay as installed, so whatever else playing the sound asks of the
    // interface still answers normally.
    UiNeighbours recording = *installed;
    // Copies the name into a string at once, as the pointer may not be valid after the call. The
    // sound is recorded instead of played.
    recording.sndPlay = [](const char16_t* name, u32 flags) { played.emplace_back(name, flags); };
    UiSetNeighbours(&recording);
    GmViewNeighboursInUse()->playSound(GM_VIEW_LEAVE_SOUND, 65);
    // Done before the checks, because recording is a local and ASSERT leaves the function at once
    // on failure. In the other order a failure would leave the interface pointing at a table that
    // no longer exists.
    UiSetNeighbours(installed);
    // ASSERT and not EXPECT, since the next lines index the first element. A size of 0 would mean
    // that the view's sound did not go through the interface's player, a size of 2 that it was
    // played twice.
    ASSERT_EQ(played.size(), 1u);
    // The view passes a sound constant and the player receives a file name, so the installed
    // playSound has to translate through UiArtFile on the way. The flags, 65 here, must arrive
    // unchanged.
    EXPECT_EQ(played[0].first, std::u16string(UiArtFile(GM_VIEW_LEAVE_SOUND).text));
    EXPECT_EQ(played[0].second, 65u);
}

// The agent view's other tables: an entry left at its default calls the
// subsystem itself or waits for the game view's windows or the sound engine.
TEST(ProgramCensus, AgentViewTablesLeaveOnlyListedDefaults) {
    // Works like the engine test above for twelve more tables. Each pair of lines first declares
    // the variable for the defaults and then fills it while taking the installed table, so the
    // order within a pair matters.
    Install();
    AvCharOps avCharDefaults;
    const AvCharOps avCharNow = InstalledAndDefault<AvCharOps>([] { return AvCharOpsGet(); }, AvCharOpsInstall, &avCharDefaults);
    AvCharAnimOps avCharAnimDefaults;
    const AvCharAnimOps avCharAnimNow = InstalledAndDefault<AvCharAnimOps>([] { return AvCharAnimOpsGet(); }, AvCharAnimInstall, &avCharAnimDefaults);
    AvCharCombatOps avCharCombatDefaults;
    const AvCharCombatOps avCharCombatNow = InstalledAndDefault<AvCharCombatOps>([] { return AvCharCombatOpsGet(); }, AvCharCombatInstall, &avCharCombatDefaults);
    AvFootprintOps avFootprintDefaults;
    const AvFootprintOps avFootprintNow = InstalledAndDefault<AvFootprintOps>([] { return AvFootprintOpsGet(); }, AvFootprintInstall, &avFootprintDefaults);
    AvMannequinOps avMannequinDefaults;
    const AvMannequinOps avMannequinNow = InstalledAndDefault<AvMannequinOps>([] { return AvMannequinOpsGet(); }, AvMannequinInstall, &avMannequinDefaults);
    AvPresentOps avPresentDefaults;
    const AvPresentOps avPresentNow = InstalledAndDefault<AvPresentOps>([] { return AvPresentOpsGet(); }, AvPresentInstall, &avPresentDefaults);
    AvBarGfxOps avBarGfxDefaults;
    const AvBarGfxOps avBarGfxNow = InstalledAndDefault<AvBarGfxOps>([] { return AvBarGfx(); }, AvBarGfxInstall, &avBarGfxDefaults);
    AvShadowOps avShadowDefaults;
    const AvShadowOps avShadowNow = InstalledAndDefault<AvShadowOps>([] { return AvShadowOpsGet(); }, AvShadowInstall, &avShadowDefaults);
    AvSoundOps avSoundDefaults;
    const AvSoundOps avSoundNow = InstalledAndDefault<AvSoundOps>([] { return AvSoundOpsGet(); }, AvSoundInstall, &avSoundDefaults);
    AvModelOps avModelDefaults;
    const AvModelOps avModelNow = InstalledAndDefault<AvModelOps>([] { return AvModel(); }, AvModelInstall, &avModelDefaults);
    AvModelExtOps avModelExtDefaults;
    const AvModelExtOps avModelExtNow = InstalledAndDefault<AvModelExtOps>([] { return AvModelExt(); }, AvModelExtInstall, &avModelExtDefaults);
    AvStreakGfxOps avStreakGfxDefaults;
    const AvStreakGfxOps avStreakGfxNow = InstalledAndDefault<AvStreakGfxOps>([] { return AvStreakGfx(); }, AvStreakGfxInstall, &avStreakGfxDefaults);
    // Compares copies only. By this point each subsystem has its program table back, so a failing
    // row does not leave the agent view on its defaults.
    const struct {
        const char* table;
        std::vector<std::string> findings;
    } rows[] = {
        {"agent view characters' answers", Census(avCharNow, avCharDefaults, kAvCharNames, kAvCharAllowed)},
        {"agent view animation", Census(avCharAnimNow, avCharAnimDefaults, kAvCharAnimNames, kAvCharAnimAllowed)},
        {"agent view combat", Census(avCharCombatNow, avCharCombatDefaults, kAvCharCombatNames, kAvCharCombatAllowed)},
        {"agent view footprints", Census(avFootprintNow, avFootprintDefaults, kAvFootprintNames, kAvFootprintAllowed)},
        {"agent view mannequins", Census(avMannequinNow, avMannequinDefaults, kAvMannequinNames, kAvMannequinAllowed)},
        {"agent view presentation", Census(avPresentNow, avPresentDefaults, kAvPresentNames, kAvPresentAllowed)},
        {"agent view bars", Census(avBarGfxNow, avBarGfxDefaults, kAvBarGfxNames, kAvBarGfxAllowed)},
        {"agent view shadows", Census(avShadowNow, avShadowDefaults, kAvShadowNames, kAvShadowAllowed)},
        {"agent view sounds", Census(avSoundNow, avSoundDefaults, kAvSoundNames, kAvSoundAllowed)},
        {"agent view models", Census(avModelNow, avModelDefaults, kAvModelNames, kAvModelAllowed)},
        {"agent view model extras", Census(avModelExtNow, avModelExtDefaults, kAvModelExtNames, kAvModelExtAllowed)},
        {"agent view streaks", Census(avStreakGfxNow, avStreakGfxDefaults, kAvStreakGfxNames, kAvStreakGfxAllowed)},
    };
    // As above, all tables are reported in one run, each with its findings joined into one line.
    for (const auto& r : rows) {
        std::string all;
        for (const std::string& f : r.findings)
            all += " " + f;
        EXPECT_TRUE(r.findings.empty()) << r.table << ":" << all;
    }
}

// The game controls' hooks have no defaults: reading them without the
// program's table is fatal, so a read that answers shows it installed.
TEST(ProgramCensus, GameControlsReadTheClients) {
    // Needed before the first read, as these controls stop the program when no table is installed.
    // A failure to install shows as a crash of this test and not as a failed expectation.
    Install();
    // The zeros are the answers with no game running, so the test also relies on no earlier test
    // leaving a mission or character state behind.
    EXPECT_EQ(GmMissionInstanceType(), 0u);
    EXPECT_EQ(GmMissionStateFlag0(), 0u);
    EXPECT_EQ(GmCharGetAttribPoints(1), 0u);
    // The answer carries the attribute that was asked for, 3, although there is no character data.
    // That distinguishes a reader that filled in the record from one that returned an empty one.
    EXPECT_EQ(GmCharGetAttribute(1, 3).id, 3u);
}

// The concise-text offer shows the skill windows' description.
TEST(ProgramCensus, SkillOfferShowsTheSkillDescription) {
    Install();
    // Compares addresses, so a function that merely returned the same text would not pass. The
    // offer has to use the skill windows' own function.
    EXPECT_EQ(UiSkillOfferDescriptionInUse(), &GmSkillDescription);
}

// The template summaries show their items in the item windows' icons.
TEST(ProgramCensus, TemplateSummariesShowTheItemIcons) {
    Install();
    // The summaries hold the icon procedure behind an accessor, and after the install it must be
    // the same procedure the item windows use, so that one change to the icons reaches both.
    EXPECT_EQ(TemplatesItemIconProc(), &GmCtlItemImageProc);
}

// Checks the answers of the installed childProc, which the census can only show to be different
// from the default. It must change the answer for the store and pass the other kinds on.
TEST(ProgramCensus, TheGameInterfaceMakesTheStoreWindow) {
    Install();
    const UiGameNeighbours& game = *UiGameNeighboursInUse();
    EXPECT_EQ(game.childProc(UI_GAME_STORE), &StoreFrameProc);
    // The expected value is asked from the default table instead of being written out, so the
    // three kinds may get another default window without this test changing. The kind is printed
    // on failure.
    for (const u32 other : {u32(UI_GAME_LOADING), u32(UI_GAME_PREGAME), u32(UI_GAME_VIEW)})
        EXPECT_EQ(game.childProc(other), UiGameDefaultNeighbours()->childProc(other)) << other;
}

// The compass draws the built layers: the map image and the markers among them.
TEST(ProgramCensus, TheCompassDrawsItsBuiltLayers) {
    Install();
    // A reference to the factories in use, read after the install. Each expectation names the one
    // creating function that must be plugged for its layer, so a layer left out or crossed with
    // another is told apart by its line.
    const CompassLayerFactories& f = CompassLayersInUse();
    EXPECT_EQ(f.map, &CompassMapCreate);
    EXPECT_EQ(f.markers, &CompassMarkerCreate);
    EXPECT_EQ(f.buttons, &CompassAIControlCreate);
    EXPECT_EQ(f.canvas, &CompassCanvasCreate);
    EXPECT_EQ(f.quest, &CompassTargetCreate);
}

// The vendor item entry shows the item windows' icon and tooltip; the item
// client keeps no mark byte yet, so no entry shows a mark.
TEST(ProgramCensus, VendorEntriesShowTheItemWindowsIconAndTooltip) {
    // Null is set first so that a table left by an earlier test cannot answer the checks. Unlike
    // most tests here it does not call Install.
    VnItemSetOps(nullptr);
    const VnItemOps& ops = *VnItemOpsInUse();
    EXPECT_EQ(ops.icon, &GmCtlItemImageProc);
    // Already implied by the line before as long as the two procedures are different functions. It
    // guards the case in which both names would come to mean the same one.
    EXPECT_NE(ops.icon, &VnItemIconStandInProc);
    // Calls the entry instead of comparing its address: whichever function is there, it must
    // answer 0 for item 1. Once the item client supplies a mark this expectation changes together
    // with the itemMark row in kInvBag.
    EXPECT_EQ(ops.mark(1), 0u) << "the item client's mark byte";
}

// The store window's pages: the built ones, and the stand-ins of those not
// built yet with what they wait for.
TEST(ProgramCensus, StorePagesOpenTheBuiltPages) {
    // A row can make two kinds of claim. With a procedure in built, the page must be exactly that
    // one. With both pointers null it need only be something other than StorePageStandInProc,
    // which suits procedures that are private to the store window, such as those of the buttons.
    const struct {
        u32 row;
        FrMsgProc built;       // null: built, a procedure of the window's own
        const char* waitsFor;  // a stand-in's reason, or null
    } rows[] = {
        {STORE_PAGE_BTN_CANCEL, nullptr, nullptr},
        {STORE_PAGE_BTN_NEXT, nullptr, nullptr},
        {STORE_PAGE_BTN_PREV, nullptr, nullptr},
        {STORE_PAGE_BTN_SHOP_PREV, nullptr, nullptr},
        {STORE_PAGE_CATEGORIES, StoreCategoriesProc, nullptr},
        {STORE_PAGE_CHECKOUT, StoreCheckoutPageProc, nullptr},
        {STORE_PAGE_CHECKOUT_NEXT, nullptr, nullptr},
        {STORE_PAGE_CONFIRM, StoreConfirmPageProc, nullptr},
        {STORE_PAGE_CREATE_LOGIN, StoreLoginDetailsPageProc, nullptr},
        {STORE_PAGE_CREATE_NEW, StoreNewAccountPageProc, nullptr},
        {STORE_PAGE_NEW_NEXT, nullptr, nullptr},
        {STORE_PAGE_LINK_EXISTING, StoreLinkPageProc, nullptr},
        {STORE_PAGE_LOGIN_NEXT, nullptr, nullptr},
        {STORE_PAGE_LOGO, StoreLogoProc, nullptr},
        {STORE_PAGE_PHONE, StorePhonePageProc, nullptr},
        {STORE_PAGE_PROMO, StorePromoPageProc, nullptr},
        {STORE_PAGE_NAVBAR, StoreNavBarProc, nullptr},
        {STORE_PAGE_START, StoreStartPageProc, nullptr},
        {STORE_PAGE_SHOP, StoreShopPageProc, nullptr},
        {STORE_PAGE_TOPBAR, StoreTopBarProc, nullptr},
        {STORE_PAGE_WARNING, StoreWarningProc, nullptr},
    };
    // Ties the list to the number of rows in the store's table, so a page added there fails here
    // until it is described. It is an ASSERT because checking an incomplete list would say little.
    ASSERT_EQ(std::size(rows), size_t(STORE_PAGE_ROWS));
    for (const auto& r : rows) {
        // The row number is used directly as the index into the store's table, so each constant in
        // the list must be below STORE_PAGE_ROWS.
        const StorePageRow& row = g_storePageRows[r.row];
        if (r.waitsFor) {
            EXPECT_EQ(row.proc, &StorePageStandInProc) << r.row << ": " << r.waitsFor;
        } else {
            EXPECT_NE(row.proc, &StorePageStandInProc) << r.row;
        }
        // A second check besides the one above: first that the page is built at all, then that it
        // is the right one. The row number in the message tells which page is meant.
        if (r.built) {
            EXPECT_EQ(row.proc, r.built) << r.row;
        }
    }
}

}  // namespace ProgramCensusTest

namespace ProgramCensusTest {

// The game view's window rows open their owners' windows where those are
// built; the rest keep the stand-in and say so here.
TEST(ProgramCensus, WindowRowsOpenTheBuiltWindows) {
    // The first install brings everything the window table may depend on into place; the one after
    // the loop is the one whose effect is checked.
    Install();
    // Clears each kind, so that the procedures found later can only come from the install that
    // follows. This also shows that a repeated install really plugs the windows again and does not
    // stop because it has run before.
    for (u32 kind = 0; kind < GM_VIEW_WINDOW_KINDS; ++kind)
        GmViewSetWindowProc(kind, nullptr);
    Install();
    // The template windows take consecutive kinds from this one on, and a TEMPLATE_WINDOW constant
    // is the offset. The cast keeps the sums in the rows unsigned like the kind member they
    // initialise.
    const u32 first = u32(GM_WINDOW_TEMPLATE_FIRST);
    // Several kinds may share a procedure: the vendor and NPC service windows both open
    // VnFrameProc, and the template windows for equipment and skills share one each for code, load
    // and save. The commanders are tested at two kinds apiece, 0 and 6 for agents, the first pet
    // kind and the one 7 above it. Kinds that are not in the list are not checked.
    const struct {
        u32 kind;
        FrMsgProc proc;
    } rows[] = {
        {GM_WINDOW_DECK_BUILDER, GmDeckBuilderProc},
        {GM_WINDOW_SKILL_TOME, GmSkTomeProc},
        {GM_WINDOW_SKILL_PLACE, GmSkPlaceProc},
        {first + TEMPLATE_WINDOW_CODE_EQUIP, TemplatesCode},
        {first + TEMPLATE_WINDOW_CODE_SKILL, TemplatesCode},
        {first + TEMPLATE_WINDOW_LOAD_EQUIP, TemplatesLoad},
        {first + TEMPLATE_WINDOW_LOAD_SKILL, TemplatesLoad},
        {first + TEMPLATE_WINDOW_MANAGE, TemplatesManageWindow},
        {first + TEMPLATE_WINDOW_SAVE_EQUIP, TemplatesSave},
        {first + TEMPLATE_WINDOW_SAVE_SKILL, TemplatesSave},
        {GM_WINDOW_FEAT_BOARD, FeatBoardProc},
        {GM_WINDOW_ATTRIBUTES, AttribFrameProc},
        {GM_WINDOW_TRADE, GmTradeProc},
        {GM_WINDOW_HAIR_STYLE, GmHairStyleProc},
        {GM_WINDOW_VENDOR, VnFrameProc},
        {GM_WINDOW_NPC_SERVICE, VnFrameProc},
        {u32(GM_WINDOW_QUEST), QuestLogProc},
        {GM_WINDOW_INVENTORY, InvWindowProc},
        {0, GmAgentCommanderProc},
        {6, GmAgentCommanderProc},
        {GM_WINDOW_PET_COMMANDER, GmPetCommanderProc},
        {GM_WINDOW_PET_COMMANDER + 7, GmPetCommanderProc},
        {GM_WINDOW_INV_AGGREGATE, InvAggregateProc},
        {GM_WINDOW_INV_AUXILIARY, InvAuxProc},
        {GM_WINDOW_INV_EQUIP_SET, InvEquipSetProc},
        {GM_WINDOW_SALVAGE, InvSalvageProc},
        {GM_WINDOW_DYE, GmDyeProc},
        {GM_WINDOW_INV_ACCOUNT, InvAccountProc},
        {GM_WINDOW_INV_UPGRADE, InvUpgradeProc},
        {GM_WINDOW_GUILD, GuildWindowProc},
        {GM_WINDOW_AUTO_TOURN, AtnMainProc},
        {GM_WINDOW_SCORE_CHART, ScoreChartProc},
        {GM_WINDOW_VOTE, GmVoteProc},
        {GM_WINDOW_PVP_ITEM_CREATE, PvpItemCreateProc},
        {GM_WINDOW_PARTY_MINIONS, PtMinionWindowProc},
        {GM_WINDOW_PARTY_BATTLE, PtBattleGuideProc},
        {GM_WINDOW_PARTY_SEARCH, PartySearchProc},
        {GM_WINDOW_OBSERVE_SELECT, ObserveSelectProc},
    };
    // EXPECT in a loop, with the kind in the message, so one run names each window that opens the
    // wrong procedure.
    for (const auto& r : rows)
        EXPECT_EQ(GmViewWindowProc(r.kind), r.proc) << "window kind " << r.kind;
}

// The observer's HUD shows the observed parties' rosters.
TEST(ProgramCensus, ObserverHudShowsTheObservedParties) {
    Install();
    // Checked before anything is changed, so it tells what the install did.
    EXPECT_EQ(GmViewHudProc(GM_HUD_OBSERVED_PARTIES), &PtObservedPartiesHudProc);
    // Null must take the program's procedure out again. The next line shows that the first check
    // was not simply seeing the table's own default.
    GmViewSetHudProc(GM_HUD_OBSERVED_PARTIES, nullptr);
    EXPECT_NE(GmViewHudProc(GM_HUD_OBSERVED_PARTIES), &PtObservedPartiesHudProc);
    // Plugs the roster back in for the tests that follow, since the line above left this HUD child
    // without it.
    Install();
}

// The observer panel is the game view's HUD child 85; its camera toggle
// drives the game view's camera requests.
TEST(ProgramCensus, ObserverPanelIsTheObserveAutoHudChild) {
    Install();
    // The HUD child and the camera toggle are two links of one chain: the view has to open this
    // panel, and the panel's two camera entries have to lead to the game view's camera. If either
    // were wrong the panel would show but not steer, or not show at all.
    EXPECT_EQ(GmViewHudProc(GM_HUD_OBSERVE_AUTO), &ObserveAutoProc);
    // Both directions are checked, reading and setting, because the toggle needs the current
    // request to decide on the next. kObAuto has no rows for these two entries, and here their
    // exact functions are fixed.
    EXPECT_EQ(ObAutoN().camRequest, &GmCamGetRequest);
    EXPECT_EQ(ObAutoN().setCamRequest, &GmCamSetRequest);
}

// The battle guide reads the mission client's events, which are not built
// yet: its default knows none, so event battles stay unlisted.
TEST(ProgramCensus, BattleGuideEventsAreAStandIn) {
    Install();
    // Reads the default table and not the one in use, so it records what the guide falls back on.
    // When the default gets a real reader this line fails, as a reminder to replace it.
    EXPECT_EQ(PtBattleDefaultNeighbours()->event, &PtBattleEventStandIn) << "the mission client's event records";
}

// The tournament window's view page is the party view, reading the mission
// client's rounds and the preferences.
TEST(ProgramCensus, TournamentViewPageIsThePartyView) {
    Install();
    // Again the default table: these four entries need no installing. round and party must be the
    // mission client's own readers and collapsed the preference reader itself, so the types of the
    // entries have to match those functions exactly.
    const AtnNeighbours& n = *AtnDefaultNeighbours();
    EXPECT_EQ(n.viewPageProc, &AtnViewPartiesProc);
    EXPECT_EQ(n.round, &MsCliGetMatchRecord);
    EXPECT_EQ(n.party, &MsCliGetMatchParty);
    EXPECT_EQ(n.collapsed, &PrGetFlag);
}

// The PvP item window takes the posse roster and the upgrade slot names.
TEST(ProgramCensus, PvpItemWindowHasItsRosterAndSlotNames) {
    Install();
    EXPECT_EQ(PvpN().rosterProc, &GmPosseRosterProc);
    // An ASSERT, because the next line calls through the pointer and a null would crash the test
    // program instead of failing one test.
    ASSERT_NE(PvpN().upgradeSlotText, nullptr);
    // Compared by result and not by address, as the entry may be a wrapper. The same two arguments
    // go to both sides, so the expected label is not written out here.
    EXPECT_EQ(PvpN().upgradeSlotText(5, 0x10000), GmItemTypeLabel(5, 0x10000));
}

// The interface start-up makes the tournament context with the in-game one;
// the game context empties and frees it.
TEST(ProgramCensus, TheInGameContextsHoldTheTournamentContext) {
    // Uses the default tables, which make the real calls for the three gameContext entries
    // according to kState. The test goes through one full life, create, reset, destroy, and ends
    // without a context, so that the next test can create its own.
    const UiStateNeighbours& state = *UiStateDefaultNeighbours();
    const GmContextNeighbours& game = *GmContextDefaultNeighbours();
    // The links are checked first. The game context does not know the tournament window directly;
    // it empties and frees the tournament data through these two entries, and the calls further
    // down show that they are really followed.
    EXPECT_EQ(game.tournamentReset, &AtnContextClear);
    EXPECT_EQ(game.tournamentDestroy, &AtnContextDestroy);
    state.gameContextCreate();
    EXPECT_TRUE(AtnContextExists());
    // Puts something into the context, so that the count of 0 after the reset means it was emptied
    // and not that it was never filled.
    AtnContextSetRound(4, 2);
    // A reset empties the tournament context but is not meant to free it; the destroy two steps
    // later does that.
    state.gameContextReset();
    EXPECT_EQ(AtnContextCount(), 0u);
    state.gameContextDestroy();
    // The interface created the context, the game context freed it. If the last link were cut the
    // object would live on and the next create would meet an old one.
    EXPECT_FALSE(AtnContextExists());
}

// The interface start-up makes the observer context with the in-game one;
// the game context checks it on reset and frees it.
TEST(ProgramCensus, TheInGameContextsHoldTheObserverContext) {
    // The same life as in the tournament test, with one difference at the reset: nothing is
    // counted here, only that the context still exists afterwards. Existence is what separates a
    // reset from a destroy for this object.
    const UiStateNeighbours& state = *UiStateDefaultNeighbours();
    const GmContextNeighbours& game = *GmContextDefaultNeighbours();
    EXPECT_EQ(game.observerReset, &ObContextReset);
    EXPECT_EQ(game.observerDestroy, &ObContextDestroy);
    state.gameContextCreate();
    EXPECT_TRUE(ObContextExists());
    state.gameContextReset();
    // Must still be true at this point. A reset that freed the context would leave the rest of the
    // game session without one, as only the create step makes it.
    EXPECT_TRUE(ObContextExists());
    state.gameContextDestroy();
    EXPECT_FALSE(ObContextExists());
}

// The interface start-up makes the person list with the in-game context;
// the game context empties and frees it, and the game view's friend and
// guild notices fill it.
TEST(ProgramCensus, TheInGameContextsHoldThePersonList) {
    // Here too both tables are the defaults. The view table supplies the friend and guild notices
    // and the state table the life of the list, so the test joins two parts that meet only in the
    // person list.
    const UiStateNeighbours& state = *UiStateDefaultNeighbours();
    const GmViewEvents6Neighbours& view = *GmViewEvents6DefaultNeighbours();
    view.personFirstText(0, u"Ann", u"ann");  // no list yet: nothing
    state.gameContextCreate();
    // ASSERT, as the calls that follow would otherwise go to a list that does not exist and the
    // test would fail in a less telling place.
    ASSERT_TRUE(GmPersonExists());
    view.personFirstText(0, u"Ann", u"ann");
    // Gives the same person a second text, with the key in capitals where the line above had it in
    // small letters. The count of 1 below shows that both calls reached one record, so the key is
    // matched without regard to case.
    view.personSecondText(0, u"Ann of Ash", u"ANN");
    EXPECT_EQ(GmPersonCount(), 1u);
    // Value-initialised, so that the record is in a defined state before the find fills it. ASSERT
    // on the next line keeps the test from building a string from a pointer that was not filled
    // in.
    GmPersonView record{};
    ASSERT_TRUE(GmPersonFind(0, u"Ann", &record));
    EXPECT_EQ(std::u16string(record.guildName), u"Ann of Ash");
    // After the reset the list is empty but still there; GmPersonExists turns false only after the
    // destroy. The two calls are checked separately because each has its own link in the game
    // context.
    state.gameContextReset();
    EXPECT_EQ(GmPersonCount(), 0u);
    state.gameContextDestroy();
    EXPECT_FALSE(GmPersonExists());
}

// The NPC service window's pages: the built ones, and the stand-ins of
// those not built yet with what they wait for.
TEST(ProgramCensus, ServicePagesOpenTheBuiltWindows) {
    // Pairs each service kind with the procedure its window must use. A null in built marks a kind
    // that is checked only for not being one of the common service windows, and waitsFor then goes
    // into the message.
    const struct {
        u32 kind;
        FrMsgProc built;       // null: a stand-in
        const char* waitsFor;  // the stand-in's reason
    } rows[] = {
        {VN_SERVICE_ACCOUNT_NAME, VnAcctNameSetProc, nullptr},
        {VN_SERVICE_BUY, VnBuyProc, nullptr},
        {VN_SERVICE_COLLECT, VnCollectProc, nullptr},
        {VN_SERVICE_CRAFT, VnCraftProc, nullptr},
        {VN_SERVICE_CUSTOMIZE, VnCustomizeProc, nullptr},
        {VN_SERVICE_GUILD_SERVICE, VnGuildAddServiceProc, nullptr},
        {VN_SERVICE_GUILD_FACTION, VnGuildAdjustFactionProc, nullptr},
        {VN_SERVICE_GUILD_REGISTER, VnGuildRegisterProc, nullptr},
        {VN_SERVICE_GUILD_TABARD, VnGuildTabardProc, nullptr},
        {VN_SERVICE_LEARN_SKILL, VnLearnSkillProc, nullptr},
        {VN_SERVICE_SELL, VnSellProc, nullptr},
        {VN_SERVICE_TRADE_BUY, VnTradeBuyProc, nullptr},
        {VN_SERVICE_TRADE_SELL, VnTradeSellProc, nullptr},
        {VN_SERVICE_UNLOCK_HERO, VnUnlockHeroProc, nullptr},
        {VN_SERVICE_UNLOCK_ITEM, VnUnlockItemProc, nullptr},
        {VN_SERVICE_UNLOCK_SKILL, VnUnlockSkillProc, nullptr},
    };
    // Sixteen rows, one fewer than the number of kinds. Adding a kind changes the right side and
    // fails here until a row is written for it. As an EXPECT it still lets the rows that do exist
    // be checked in the same run.
    EXPECT_EQ(std::size(rows), size_t(VN_SERVICE_KINDS) - 1) << "kind 7 has no window";
    for (const auto& r : rows) {
        const VnServiceRow* row = VnServiceRowOf(r.kind);
        // The lookup returns a pointer, and the checks below read through it. With ASSERT the test
        // stops at a kind without a row and prints its number instead of following a null.
        ASSERT_NE(row, nullptr) << r.kind;
        if (r.built)
            EXPECT_EQ(row->proc, r.built) << r.kind;
        else
            EXPECT_TRUE(row->proc != VnBuyProc && row->proc != VnSellProc && row->proc != VnTradeBuyProc &&
                        row->proc != VnTradeSellProc && row->proc != VnLearnSkillProc &&
                        row->proc != VnUnlockSkillProc && row->proc != VnCraftProc &&
                        row->proc != VnCollectProc && row->proc != VnCustomizeProc &&
                        row->proc != VnUnlockHeroProc && row->proc != VnUnlockItemProc)
                << r.kind << ": " << r.waitsFor;
    }
}

}  // namespace ProgramCensusTest
