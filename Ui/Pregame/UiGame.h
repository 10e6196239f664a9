#pragma once
// The interface controller "Game": which screen is up (pre-game scene,
// account frames, store, character creation, loading screen, game view and
// the boxes between them), the travel requests it sends, entering the world,
// loading a map, the character summary of a map left and the download
// stage; and the root's procedure for the options frame and the leave box.
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

u32 UiGameFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Pushed on the root: the options frame (root child 0) and the leave box
// (root child 1).
u32 UiOptionsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Children of the controller.
enum : u32 {
    UI_GAME_LOADING = 0,
    UI_GAME_ACCOUNT_CREATE = 1,
    UI_GAME_ACCOUNT_EDIT = 2,
    UI_GAME_CHAR_CREATE = 3,
    UI_GAME_STORE = 4,
    UI_GAME_PREGAME = 5,
    UI_GAME_VIEW = 6,
    UI_GAME_SKILL_OFFER = 7,
    UI_GAME_CREATE_WAIT = 8,
    UI_GAME_RECONNECT = 9,
    UI_GAME_RECONNECT_LOGIN = 10,
    UI_GAME_NOTICE = 11,
    UI_GAME_TRAVEL_BOX = 12,
    UI_GAME_TRAVEL_WAIT = 13,
    UI_GAME_ERROR_ACCOUNT = 14,
    UI_GAME_LEAVE_BOX = 15,
    UI_GAME_ERROR_TRAVEL = 16,
    UI_GAME_ERROR_MAP = 17,
    UI_GAME_CHILDREN = 18,
};

// Controller flags.
enum : u32 {
    UI_GAME_CREATING = 1u << 0,
    UI_GAME_CREATING_ARG = 1u << 1,
    UI_GAME_TO_LOGIN = 1u << 2,
    UI_GAME_LEAVING = 1u << 3,
};

// What the controller answers to the screen-mode query.
enum UiScreenMode : u32 {
    UI_SCREEN_ACCOUNT_EDIT = 0,
    UI_SCREEN_LOGIN = 1,
    UI_SCREEN_CHAR_SELECT = 2,
    UI_SCREEN_PLAY_TYPE = 3,
    UI_SCREEN_CHAR_CREATE = 4,
    UI_SCREEN_PREGAME = 5,
    UI_SCREEN_STORE = 6,
    UI_SCREEN_LOADING = 7,
    UI_SCREEN_GAME = 8,
    UI_SCREEN_LEAVING = 9,
    UI_SCREEN_NONE = 10,
};

// Broadcasts the controller hears or sends.
enum : u32 {
    UI_MSG_AGENTS_REPORT = 0x10000013,
    UI_MSG_FRIEND_STATE = 0x10000050,
    UI_MSG_GAME_VIEW_SHOW = 0x1000006F,
    UI_MSG_LOADING_READY = 0x10000075,
    UI_MSG_MISSION_STEP = 0x1000008C,
    UI_MSG_CHAR_CREATE_MAP = 0x10000092,
    UI_MSG_MAP_LOAD = MSCLI_EVENT_MAP_LOAD,
    UI_MSG_CHAR_SUMMARY = 0x10000098,
    UI_MSG_LEAVE = 0x1000009A,
    UI_MSG_NOTICE = 0x100000A7,
    UI_MSG_GUILD_RESET = 0x100000C9,
    UI_MSG_MAP_ENDED = 0x1000010D,
    UI_MSG_MAP_STARTING = 0x1000010E,
    UI_MSG_MAP_FAILED = 0x1000010F,
    UI_MSG_SKILL_PRELOAD = MSCLI_EVENT_SKILL_ICONS,  // MsCliSkillIconsEvent
    UI_MSG_TRAVEL_BOX = 0x1000013B,
    UI_MSG_RATING_STOP = 0x10000141,
    UI_MSG_MAP_END_QUERY = 0x10000165,
    UI_MSG_MAP_END_QUERY2 = 0x10000166,
    UI_MSG_OBSERVE = 0x1000016D,
    UI_MSG_TRAVEL_CANCELLED = 0x1000016F,
    UI_MSG_LEAVE_BOX = 0x1000016A,
    UI_MSG_OPTIONS = 0x1000016B,
    UI_MSG_TRAVEL_HOME = 0x10000174,
    UI_MSG_TRAVEL_KEY = 0x10000175,
    UI_MSG_TRAVEL_LAST = 0x10000176,
    UI_MSG_TRAVEL_DEFAULT = 0x10000177,
    UI_MSG_TRAVEL_MAP = 0x10000178,
};

// Class messages of the pre-game scene.
enum : u32 {
    UI_PREGAME_CREATION_READY = 64,
    UI_PREGAME_CREATION_STARTED = 65,
    UI_PREGAME_SCREEN_MODE = 72,  // lparam u32*: 1, 2, 3 or 5
    UI_PREGAME_LOGIN = 73,        // wparam const UiPregameLogin*
    UI_PREGAME_LOGIN_RESULT = 74,
    UI_PREGAME_SELECT = 76,
    UI_PREGAME_ENABLE = 77,
};
// Class message 64 of the loading screen and the game view.
constexpr u32 UI_GAME_AGENTS_REPORTED = 64;
// Hotkey actions of the options procedure.
enum : u32 { UI_ACTION_LEAVE = 135, UI_ACTION_OPTIONS = 141, UI_ACTION_CUSTOMIZE = 193 };
constexpr u32 UI_ROOT_OPTIONS = 0, UI_ROOT_LEAVE_BOX = 1;

struct UiPregameLogin {
    const char16_t* account;
    const char16_t* password;
    const char16_t* character;
};

// Kinds of travel.
enum : u32 { UI_TRAVEL_KEY = 0, UI_TRAVEL_MAP = 1, UI_TRAVEL_DEFAULT = 2, UI_TRAVEL_NONE = 3 };
constexpr u32 UI_MAP_NONE = 877;
constexpr i32 UI_REGION_NONE = -3;

struct UiTravelRequest {
    u32 key[4];
    u32 district;
    i32 language;
    u32 map;
    i32 region;
    u32 kind;
};
static_assert(sizeof(UiTravelRequest) == 36);
UiTravelRequest UiTravelNone();
UiTravelRequest UiTravelToMap(u32 map);
UiTravelRequest UiTravelToDistrict(u32 map, u32 district, i32 language, i32 region);
UiTravelRequest UiTravelByKey(const u32 key[4]);
UiTravelRequest UiTravelDefault();

// A character entering the world.
struct UiEnterRecord {
    u32 key[4];
    u32 status;
    const char16_t* name;
    const u8* appearance;
    u32 appearanceSize;
};

void UiGameTravel(const UiTravelRequest* request, u32 fromGame);
void UiGameEnterWorld(u32 map, const UiEnterRecord* record);
void UiGameSendCharacterSummary(u32 map, u32 value, u32 third);
void UiGameLeaveMap();

// Payload of the map-load broadcast: the mission client's record; the
// answer goes into its block's first word.
using UiMapLoad = MsCliMapLoadEvent;
void UiGameLoadMap(const UiMapLoad* load);

// 1 pre-game, 2 character creation or store, 3 loading screen, 4 map loading.
void UiGameSetDownloadStage(u32 stage);
u32 UiGameGetDownloadStage();
u32 UiGameGetFlags();
const UiTravelRequest* UiGameLastRequest();
// File-client modes of the stages.
constexpr u32 UI_DOWNLOAD_MODE_FRONT = 0x40000002;
constexpr u32 UI_DOWNLOAD_MODE_MAP = 0xC0000002;
constexpr u32 UI_DOWNLOAD_MODE_PLAIN = 1;

// The own character's values the summary of a map left is built from: the
// summary keeps at most five known items (encoded as the character list's
// summary blob).
constexpr u32 UI_SUMMARY_ITEMS = 16;
struct UiSummaryEquipment {
    u32 profession[2];  // primary (in the appearance word too), secondary
    u32 level;
    u32 values[4];  // appearance word, campaign, item flag, unused
    u32 itemCount;
    u32 items[UI_SUMMARY_ITEMS];
    u32 dyes[UI_SUMMARY_ITEMS];
    u32 itemFlags[UI_SUMMARY_ITEMS];
};
struct UiGuildStatus {
    u32 status;
    u32 key[4];
};

// What the controller calls of other subsystems. Every entry is set: the
// defaults call what exists and stand in for the rest (the mission client
// is a small state that asks the login server where to go; the screens not
// built yet are plain frames). Tests put recorders in; null restores the
// defaults.
struct UiGameNeighbours {
    // Mission client, friends, guild and the crash reporter.
    void (*missionStart)();
    void (*missionStop)();
    void (*missionStep)();
    u32 (*missionConnected)();
    u32 (*missionObserving)();
    u32 (*missionState)();  // bit 0: a connection is being made; 0x220: reconnecting
    u32 (*missionCanReconnect)();
    u32 (*missionReconnect)();  // non-zero on success
    void (*missionDeclineReconnect)();
    void (*missionRetry)();
    void (*missionCancel)();
    void (*missionBeginCharCreate)(u32 argument);
    void (*missionConnectByKey)(u32 mode, const UiTravelRequest* request);
    void (*missionConnectToMap)(u32 competitive, u32 map, i32 region, u32 district, i32 language);
    void (*missionGetAccountName)(char16_t* out);  // 64 characters
    void (*missionSetAccountName)(const char16_t* name);
    void (*missionSetCharacterName)(const char16_t* name);
    void (*missionGetCharacterName)(char16_t* out);  // 20 characters
    u32 (*missionMap)();       // 877 when none
    u32 (*missionLastMap)();   // the last map entered without observing
    u32 (*missionMapType)();   // instance type of the current map
    u32 (*missionMapValue)();  // the third value of its record
    void (*invalidateAccess)();
    void (*travelByKey)(const u32 key[4], u32 flag);
    void (*travelToMap)(u32 map, i32 region, u32 district, i32 language, u32 flag);
    void (*travelDefault)(u32 flag);
    void (*friendStart)();
    void (*friendStop)();
    void (*friendStatus)(u32 status);
    void (*crashAccount)(const char16_t* name);
    void (*guildReset)();
    u32 (*guildStatus)(UiGuildStatus* out);  // 0 without a guild
    // Login-server layer.
    void (*logout)();
    void (*loadAccountPreferences)();
    u32 (*reconnectCharacter)(char16_t* name);  // 20 characters; 0 when none
    void (*sendSummary)(const char16_t* character, const u8* bytes, u32 size);
    // Character data: the own character's equipment (0 without one), the
    // items the composite layer knows, the summary of a character record
    // (0 when it does not parse; map and key out).
    u32 (*equipment)(UiSummaryEquipment* out);
    u32 (*itemKnown)(u32 item);
    u32 (*playerFlag)();
    u32 (*parseSummary)(const char16_t* name, const u8* appearance, u32 size, u32* map, u32* key);
    // Screens: the procedure of each child the controller makes.
    FrMsgProc (*childProc)(u32 childId);
    void (*connectionIndicator)(u32 running);
    // Skill images.
    void (*skillArtCreate)();
    void (*skillPreload)(u32 skill);
    void (*skillTrim)(u32 count);
    void (*skillClear)();
    // Map, agents, camera, sound, graphics.
    u32 (*mapLoaded)();
    u32 (*mapLoad)(const char16_t* file);
    void (*mapUnload)();
    void (*mapSetId)(u32 map);
    void (*mapBounds)(float out[4]);
    void (*agentWorldBounds)(const float rect[4]);
    void (*agentViewStart)();
    void (*agentViewStop)();
    // Camera at the start, view prepared, models updated once, preloaded.
    void (*placeCamera)(const float start[3], const float direction[3]);
    void (*present)();
    void (*compositeRelease)();
    void (*graphicsFlush)();
    void (*musicFade)(u32 ms);
    void (*music)(u32 map, u32 state);
    // Downloads.
    void (*downloadFlush)();
    void (*downloadMode)(u32 mode);
    void (*downloadDropBackground)();
    // The options window (root child 0, named "Options") with the dialog
    // skin pushed, its title and the title's hotkey text (may be null).
    FrHandle (*optionsCreate)(FrHandle root, u32 style, const TextWord* title, const TextWord* hotkey);
    // Frames, preferences, options, installation.
    void (*subscribe)(FrHandle frame, u32 id);
    void (*unsubscribe)(FrHandle frame, u32 id);
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
    u32 (*prGetFlag)(u32 index);
    u32 (*prSetValue)(u32 index, u32 value);
    u32 (*option)(u32 index);
    i32 (*territory)();
    void (*setTerritory)(i32 territory);
    u32 (*mapType)(u32 map);  // 0xFFFFFFFF without a record
    void (*openPage)(u32 page);
    // The account of the start block: name, password, character.
    const char16_t* (*startAccount)();
    const char16_t* (*startPassword)();
    const char16_t* (*startCharacter)();
    // Values of the current district.
    u32 (*districtLanguage)();
    i32 (*currentRegion)();
    i32 (*homeRegion)();
    void (*log)(u32 level, const char* text);
};
const UiGameNeighbours* UiGameDefaultNeighbours();
// The mission client stand-in's handler of the login server's travel
// answer (event 29), registered while the mission client runs.
struct EvtCallRecord;
void UiGameStandInOnPost(EvtCallRecord* call, const void* payload);
// The game server the stand-in connects to or is connected to, formatted
// "a.b.c.d:port"; 0 without one.
u32 UiGameStandInServerAddress(char16_t* out, u32 capacity);
void UiSetGameNeighbours(const UiGameNeighbours* neighbours);
const UiGameNeighbours* UiGameNeighboursInUse();
