#pragma once
// The mission client: where the player is (map, district, instance type,
// own player number), the mission flags, the account access masks, the
// teams and scores of a competitive map, and the stay on a game server, in
// context slot 17; server messages 369-431 and client messages 139-154 on
// the game channel (0, 0).
//
// Server messages are outside data: a map id beyond the compiled map table,
// a team or score index beyond its table, a team that is missing or lacks
// the details a message fills, and text pieces beyond the text buffer are
// logged and the message (or piece) dropped.
#include "Base/rtl/Array.h"
#include "Client/CliModule.h"
#include "Text/MsnSummary.h"
#include "Text/MsnTeam.h"
#include "Text/TextCoded.h"

constexpr u32 MSCLI_NO_MAP = 877;  // one past the last compiled map
constexpr u32 MSCLI_INSTANCE_NONE = 2;
constexpr u32 MSCLI_REGION_NONE = 18;
constexpr u32 MSCLI_NAME_CHARS = 20;   // terminator included
constexpr u32 MSCLI_EMAIL_CHARS = 64;  // terminator included
constexpr u32 MSCLI_TEXT_GROWTH = 128;
// Text collected from message 429 until it is flushed, terminator included.
constexpr u32 MSCLI_TEXT_MAX_UNITS = 4096;

// Mission flags.
enum : u32 {
    MSCLI_FLAG_0 = 0x01,
    MSCLI_FLAG_IN_GAME = 0x02,
    MSCLI_FLAG_2 = 0x04,
    MSCLI_FLAG_3 = 0x08,  // developer commands
    MSCLI_FLAG_OBSERVING = 0x10,
};

// Connection state bits (shared with the game-server connection).
enum : u32 {
    MSCLI_CONN_FROM_392 = 1u << 0,
    MSCLI_CONN_CANCEL_CONNECT = 1u << 1,
    MSCLI_CONN_CANCEL_TRANSFER = 1u << 2,
    MSCLI_CONN_RESUME_TIMER = 1u << 3,
    MSCLI_CONN_REDIRECT_WAITING = 1u << 4,
    MSCLI_CONN_CONNECTING = 1u << 5,
    MSCLI_CONN_CONNECTED = 1u << 6,
    MSCLI_CONN_ANNOUNCED = 1u << 7,
    MSCLI_CONN_REQUEST = 1u << 9,
};

// --- Context -----------------------------------------------------------------

struct MsCliContext {
    u32 accessMask[5];  // masks 1-4 by number; 0xFFFFFFFF until derived
    u8 characterId[16];
    char16_t characterName[MSCLI_NAME_CHARS];
    u32 eventValue;  // message 390
    u32 connectionState;
    i32 districtNumber;
    i32 districtRegion;
    u32 mapId;
    u32 lastMapId;
    u32 instanceType;
    u32 lastInstanceType;
    u32 lastMatchListRequest;
    TArray<char16_t> text;  // message 429's pieces
    u32 missionFlags;
    u32 playerNumber;
    MsnScoreArray scores;
    u32 value425;
    MsnTeam teams;
    char16_t accountEmail[MSCLI_EMAIL_CHARS];

    MsCliContext();
    ~MsCliContext();
    MsCliContext(const MsCliContext&) = delete;
    MsCliContext& operator=(const MsCliContext&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);
};

MsCliContext* MsCliGetContext();
void* MsCliContextCreate();
void MsCliContextDestroy(void* context);
void MsCliRegisterSlot();
// The reset state; last map id and last instance type are kept.
void MsCliContextReset();
// Leaving the game server: once per stay (mission flag 1), this context and
// then the other client modules are reset.
void MsCliLeaveGame();

// What the game-server connection reports: joined (mission flag 1 set) and
// connected (state bit 6 set, then the map-enter step).
void MsCliJoinGame();
void MsCliOnConnected();
// Runs after each of its inputs: message 140 or 149 once connected and
// announced.
void MsCliMapEnterStep();

// --- Map and district ----------------------------------------------------------

u32 MsCliGetMapId();
u32 MsCliGetLastMapId();
u32 MsCliGetInstanceType();
i32 MsCliGetDistrictNumber();
i32 MsCliGetDistrictRegion();
u32 MsCliGetPlayerNumber();
u32 MsCliIsObserving();
u32 MsCliIsInGame();
u32 MsCliGetFlag2();
u32 MsCliGetFlag3();
u32 MsCliGetStateFlag0();
u32 MsCliIsConnecting();
// Words of the current map's record; 0 while there is no map.
u32 MsCliGetMapType();
u32 MsCliGetMapFlags();
u32 MsCliGetMapArea();
u32 MsCliIsMapChapter5();
u32 MsCliIsCrossRegionMap();
u32 MsCliIsSeparateRegion();
// 17 when no kind serves the map.
u32 MsCliServerKindForMap(u32 map, u32 town);
const u8* MsCliGetCharacterId();
void MsCliSetCharacterId(const void* record);
const char16_t* MsCliGetCharacterName();
void MsCliSetCharacterName(const char16_t* text);
const char16_t* MsCliGetAccountEmail();
void MsCliSetAccountEmail(const char16_t* text);
u32 MsCliGetServerValue425();
// The time of a score entry in milliseconds; 0 for none.
u32 MsCliGetScoreTime(u32 index);

// --- Access masks --------------------------------------------------------------

void MsCliInvalidateAccessMasks();
u32 MsCliGetAccessMask();  // mask 3 | mask 1
u32 MsCliGetAccessMask1();
u32 MsCliGetAccessMask2();

// --- Teams (competitive maps: the instance type must be 1) -----------------------

u32 MsCliGetTeamCount();
u32 MsCliFindTeam(u32 key, u32 n);
u32 MsCliIsTeamKey(u32 key);
void MsCliListTeamKeys(TArray<u32>* out);
const TextWord* MsCliGetTeamName(u32 index);
u32 MsCliGetTeamValue(u32 index);
u32 MsCliGetTeamRank(u32 index);
u32 MsCliGetTeamRating(u32 index);
const u32* MsCliGetTeamGuildEmblem(u32 index);  // seven values, or null
u32 MsCliGetTeamRegion(u32 index);

// The pre-game screens' character summaries.
void MsCliPackData(const MsnSummary& record, TArray<u8>* out);
int MsCliUnpackData(u32 size, const u8* blob, MsnSummary* record, bool* upgraded);

// --- Map load ------------------------------------------------------------------

// Filled by the map-load handler of 0x10000095: result non-zero when the
// map loaded.
struct MsCliMapLoadBlock {
    u32 result;
    const float* position;  // x, y, plane, 0
    float facing;           // radians
    u32 value;
    u32 report;  // send 148 once loaded
};
struct MsCliMapLoadEvent {
    const char16_t* fileName;  // the archive pseudo name
    u32 mapId, instanceType;
    float x, y, facing;
    u32 value;
    MsCliMapLoadBlock* block;
};
void MsCliMapLoad(u32 mapFileId, MsCliMapLoadBlock* block);

// --- Messages and game events ----------------------------------------------------

constexpr u32 MSCLI_MSG_RECV_COUNT = 63;
constexpr u32 MSCLI_MSG_SEND_COUNT = 15;
void MsCliMsgRegister();
const CliRecvDef* MsCliMsgRecvTable();
const MsgSendDef* MsCliMsgSendTable();

enum : u32 {
    MSCLI_EVENT_ACCESS = 0x10000006,          // none
    MSCLI_EVENT_NOTICE = 0x10000029,          // MsCliNoticeEvent
    MSCLI_EVENT_FLAGS = 0x10000089,           // none
    MSCLI_EVENT_CREATE_ASKED = 0x10000092,    // none
    MSCLI_EVENT_CREATED = 0x10000093,         // MsCliCreatedEvent
    MSCLI_EVENT_CREATE_FAILED = 0x10000094,   // {code}
    MSCLI_EVENT_MAP_LOAD = 0x10000095,        // MsCliMapLoadEvent
    MSCLI_EVENT_VALUE_395 = 0x10000096,       // {value}
    MSCLI_EVENT_VALUE_403 = 0x10000097,       // {0, 1 for byte 2 else 0}
    MSCLI_EVENT_VALUES_431 = 0x10000098,      // {a, b, c}
    MSCLI_EVENT_TEXT = 0x1000009F,            // wparam: the text
    MSCLI_EVENT_TEXT_410 = 0x100000A7,        // wparam: the text
    MSCLI_EVENT_SCORE_ADDED = 0x100000AE,     // MsCliScoreEvent
    MSCLI_EVENT_SCORE_REMOVED = 0x100000AF,   // {index}
    MSCLI_EVENT_DISTRICT = 0x100000C2,        // wparam: the district number
};

struct MsCliNoticeEvent {
    const char16_t* text;
    u32 a, b;
    float alpha;  // -1
    u32 colour;
};
constexpr u32 MSCLI_NOTICE_GREEN = 0xFF00FF00;
constexpr u32 MSCLI_NOTICE_RED = 0xFFFF0000;

struct MsCliCreatedEvent {
    u32 characterId[4];
    const char16_t* name;
    u32 value;
    u32 count;
    const u8* data;
};

// Message 420's fields after the index.
struct MsCliScoreFields {
    u32 flags, limit;
    char16_t text1[122];
    u32 value;
    char16_t text2[122];
    u32 values[3];
};
struct MsCliScoreEvent {
    u32 index;
    const MsCliScoreFields* fields;
};

// Senders.
void MsCliCreateCharacter(const char16_t* name, const u8 data[8]);  // 142
void MsCliSetTextLanguage(u32 language);                             // 152
void MsCliSetAudioLanguage(u32 language);                            // 153
void MsCliMsgSendFeatRequest(u32 feat, u32 value);                   // 144
void MsCliMsgSendObserveMatch(u32 match);                            // 145
void MsCliMsgSendManifestSeen(u32 count, const u8* bits);            // 150
void MsCliMsgSendManifestRequest(u32 map);                           // 151
void MsCliMsgSendTourMatch(u32 tournament, u32 match, u32 version);  // 154
constexpr u32 MSCLI_MANIFEST_SEEN_BYTES = 112;

// --- Neighbours ------------------------------------------------------------------

// What the mission client calls of other subsystems and of its later parts
// (connection, clock, observation, manifests). The defaults call what
// exists and stand in for the rest; tests put recorders in; null restores
// the defaults.
struct MsCliNeighbours {
    // Leaving the game server, in this order after the own reset.
    void (*manifestSave)();
    void (*manifestResetSeen)();  // and save
    void (*acctReset)();
    void (*ciLeaveGame)();
    void (*commReset)();
    void (*pyReset)();
    void (*chLeaveGame)();
    void (*itReset)();
    void (*guForgetGuilds)();
    void (*trdReset)();
    // Masks 1-4 of the account bit sets.
    void (*deriveAccess)(u64 featureBits, u64 contentBits, u32 masks[4]);
    // The kind of server for a map type; 17 when none.
    u32 (*serverKind)(u32 town, u32 mapType);
    // Map, environment, agents, agent view, item client.
    u32 (*pathDataInSync)();
    void (*setOutOfSyncMovement)();
    void (*envFade)(u32 from, u32 to, float seconds);
    void (*envOverrideSet)(const char16_t* const names[6], u32 mode);
    void (*envOverrideEnd)();
    void (*musicTheme)(u32 theme);
    void (*enableFileNotices)();
    // Preferences 10 and 11.
    u32 (*prGetValue)(u32 index);
    // Messages of the later parts, checked here for their map ids.
    void (*forward)(const void* record);
};
const MsCliNeighbours* MsCliDefaultNeighbours();
void MsCliSetNeighbours(const MsCliNeighbours* neighbours);
const MsCliNeighbours& MsCliNeighboursInUse();
