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
#include "Base/rtl/Fifo.h"
#include "Base/rtl/Hash.h"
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

// --- Connection block, clock, progress and feats ----------------------------------

constexpr u32 MSCLI_KEY_BYTES = 24;

// A game server to connect to.
struct MsCliConnTarget {
    u32 server;
    u32 mapId;
    u32 town;
    u8 key[MSCLI_KEY_BYTES];
    u32 value;
    u32 flag;
};

// Login-server request kinds.
enum : u32 {
    MSCLI_REQUEST_NONE = 0,
    MSCLI_REQUEST_PLAY = 1,
    MSCLI_REQUEST_TRANSFER = 2,
    MSCLI_REQUEST_REDIRECT = 3,
};

struct MsCliConnBlock {
    u32 server;
    u32 mapId;
    u32 town;
    u8 key[MSCLI_KEY_BYTES];
    u32 value;
    u32 guildValue;
    u32 flag;
    MsCliConnTarget pending;
    u32 requestKind;
    u32 requestServerKind;
    u32 requestMapId;
    u8 requestKey[16];
    i32 requestRegion;
    u32 requestValue;
    i32 requestValue2;
    u32 playFlag;
};

enum : u32 { MSCLI_CLOCK_RUNNING = 0x4 };
struct MsCliClock {
    u32 limit;  // 0 counts up
    u32 time;   // running: the start; stopped: the elapsed time
    u32 flags;
    char16_t* text;
};

constexpr u32 MSCLI_PROGRESS_SLOTS = 32;
struct MsCliProgressEntry {
    i32 value;
    u32 pair[2];
    char16_t* text1;  // null for an empty text
    char16_t* text2;
    u32 index;
    float rate;
    float fill;  // 0.0-1.0
    ListLink link;
};
// What MsCliGetProgress hands out.
struct MsCliProgress {
    u32 index;
    const char16_t* text1;
    const char16_t* text2;
    i32 value;
    float rate;
    float fill;
    u32 pair0, pair1;
};

constexpr u32 MSCLI_FEAT_STRINGS = 8;
constexpr u32 MSCLI_FEAT_DETAIL_GROWTH = 64;
struct MsCliFeatDetail {
    u32 category, kind, feat, index, value;
    const char16_t* text;
    u32 count;
    const char16_t* strings[MSCLI_FEAT_STRINGS];
    char16_t* buffer;  // owns the text and the strings
};
struct MsCliFeat {
    u32 key;  // (category << 16) | feat
    u32 category;
    u32 feat;
    TArray<MsCliFeatDetail*> details;
    u32 answeredTime;
    u32 answered;
    HashNode node;
};

// --- Observation, tournaments and manifests (stores of the context) ---------------

constexpr u32 MSCLI_MATCH_TEAMS = 2;
constexpr u32 MSCLI_MATCH_NAME_UNITS = 48;  // as sent, terminator included
struct MsCliMatchTeam {
    u32 value, flagA, flagB;
    u32 values[5];
    u32 value16, value8;
    const char16_t* name;  // into the match's name array; null in unused slots
};
// What the observation accessors hand out.
struct MsCliMatchFields {
    u32 value1, value2;
    u32 value3, value4, value5;
    u32 teamCount;
    MsCliMatchTeam teams[MSCLI_MATCH_TEAMS];
};
struct MsCliMatch {
    u32 id;
    MsCliMatchFields f;
    TArray<char16_t> names;
    ListLink pendingLink;
    HashNode node;
};

// Message 372's fields; words[2] is kept as the start time.
struct MsCliTournFields {
    u32 id;
    u32 kind;      // 1: map type 4, 0: map type 15
    u32 words[6];  // [0] name text, [2] start (s since 1970), [5] duration (s)
    u32 bytes[5];  // [2], [4] the notice's numbers, [3] the kind text
    u32 shorts[5];
    u32 value1, value2, value3, value4;
    u32 stage;
};
constexpr u32 MSCLI_PARTY_NAME_UNITS = 32;  // 31 and the terminator
constexpr u32 MSCLI_PARTY_TAG_UNITS = 5;
struct MsCliMatchParty {
    u32 value1;
    char16_t name[MSCLI_PARTY_NAME_UNITS];
    char16_t tag[MSCLI_PARTY_TAG_UNITS];
    u32 value2;  // 0xFFFFFFFF for none
    u32 bytes1[4];
    u32 shorts1[2];
    u32 bytes2[4];
    u32 shorts2[2];
    u32 words[3];
    u32 value3;
    u32 position;  // 1, 2, ... once attached
};
struct MsCliMatchRecord {
    u32 time;  // last refresh, ms
    u32 version;
    TArray<MsCliMatchParty*> parties;
};
struct MsCliTournament {
    MsCliTournFields f;
    TArray<MsCliMatchRecord*> matches;  // by match number
};
struct MsCliTournTable {
    TArray<MsCliTournament*> slots;  // by tournament id
    u32 used;
};
constexpr u32 MSCLI_TOURN_LIST_NAME_UNITS = 32;
struct MsCliTournListEntry {
    u32 tournament, value, state;
    char16_t name[MSCLI_TOURN_LIST_NAME_UNITS];
};
// Tournament ids are the server's; none comes near this.
constexpr u32 MSCLI_TOURN_MAX_ID = 0xFFFF;

constexpr u32 MSCLI_MANIFEST_MAPS = MSCLI_NO_MAP;
constexpr u32 MSCLI_MANIFEST_IDLE = 4;  // manifest state with no phase running
constexpr u32 MSCLI_MANIFEST_NO_BUFFER = 2;
// Bounds on what the server can make the client keep.
constexpr u32 MSCLI_IDLIST_MAX_BYTES = 4u << 20;
constexpr u32 MSCLI_MANIFEST_QUEUE_MAX = 4 * MSCLI_MANIFEST_MAPS;
enum : u32 {
    MSCLI_CACHE_CHANGED = 0x2,
    MSCLI_CACHE_LOADED = 0x4,
};
struct MsCliManifestCache {
    u32 versions[MSCLI_MANIFEST_MAPS];
    u8 seen[112];
    u64 time;  // file time of the last reset of the seen bits
    u32 flags;
};
struct MsCliManifest {
    TArray<u8> lists[2];  // 0 composite ids, 1 archive file ids
    u32 version;
    u32 map;
    u32 receiving;  // 0, 1, or MSCLI_MANIFEST_NO_BUFFER
    u32 state;
    Fifo<u32> queue;
    TArray<u32> skillIconFiles;
    TArray<u32> skillIconSet;  // sorted; built once per context
    MsCliManifestCache cache;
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
    MsCliConnBlock conn;
    u32 iconsBuilt;  // the skill-icon file set, on the first join
    u32 matchListAsked;
    TList<MsCliMatch> pendingMatches;
    TArray<MsCliMatch*> matches;
    THash<MsCliMatch> matchIds;
    MsCliTournTable tournTables[2];
    u32 tournCurrent;   // 0 or 1
    u32 tournBuilding;  // equal to tournCurrent unless a rebuild runs
    u32 noticeFlags;
    TArray<MsCliTournListEntry> tournList;
    TArray<MsCliMatchParty*> queuedParties;
    MsCliManifest manifest;
    MsCliClock* clock;
    MsCliProgressEntry* progress[MSCLI_PROGRESS_SLOTS];
    TList<MsCliProgressEntry> progressList;
    THash<MsCliFeat> feats;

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
u32 MsCliGetTeamKind(u32 index);  // 7 for an index without a team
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
// (observation, tournaments, manifests). The defaults call what
// exists and stand in for the rest; tests put recorders in; null restores
// the defaults.
struct MsCliNeighbours {
    // Leaving the game server, in this order after the own reset.
    void (*manifestSave)();       // MsCliManLeave
    void (*manifestResetSeen)();  // MsCliManResetSeen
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
    // The party client (which builds on this one, so it is plugged in).
    u32 (*ownPartyId)();
    u32 (*partyServerStateBlocks)();
    u32 (*partyHasServerState)();
    u32 (*partyIsLeader)();
    // The download queue and the composite tables, for the manifests.
    void (*requestFiles)(u32 count, const u32* files, u32 flags);
    void (*whenDone)(void (*callback)(), u32 list);  // at once when nothing is outstanding
    void (*cancelWhenDone)(void (*callback)());
    void (*cancelRequests)();
    u32 (*defersRequests)();  // requests of flag 0x8 are held back
    void (*compositeFiles)(u32 count, const u32* ids, TArray<u32>* files);
    void (*baseCompositeFiles)(TArray<u32>* files);
};
const MsCliNeighbours* MsCliDefaultNeighbours();
void MsCliSetNeighbours(const MsCliNeighbours* neighbours);
const MsCliNeighbours& MsCliNeighboursInUse();

// --- Game-server connection ---------------------------------------------------------
//
// Asks the login server for a game server, connects to it, follows the game
// server's redirects, and keeps the resume record (archive file 11) that
// brings a client that lost its connection in a town back within ten
// minutes. Map ids from the login server and the game server are checked
// against the map table; a redirect the client cannot follow is logged and
// dropped.

struct EvtCallRecord;

enum : u32 {
    MSCLI_EVENT_CLOSED = 0x1000010D,      // {reason}
    MSCLI_EVENT_CONNECTING = 0x1000010E,  // {map id, same-map flag, broadcast flag}
    MSCLI_EVENT_CONNECT_RESULT = 0x1000010F,  // MsCliConnectResultEvent
};
struct MsCliConnectResultEvent {
    u32 result;
    u8 key[MSCLI_KEY_BYTES];
    u32 detail;
};

constexpr u32 MSCLI_RESUME_FILE = 11;
constexpr u32 MSCLI_RESUME_BYTES = 73;
constexpr u32 MSCLI_RESUME_MINUTES = 10;
constexpr float MSCLI_RESUME_PERIOD_S = 60.0f;
// Login-server request kinds the cancels name.
constexpr u32 MSCLI_GC_KIND_TRANSFER = 15;
constexpr u32 MSCLI_GC_KIND_CONNECT = 16;

// Event 30's handler (login-server notifications 29, 30 and 31).
void MsCliGameRegister();
// Unregisters it, leaves the game and deletes the resume record.
void MsCliGameShutdown();
void MsCliOnGameNotify(EvtCallRecord* call, const void* payload);

void MsCliGameRedirectConnect(u32 server, u32 map, u32 town, const u8 key[MSCLI_KEY_BYTES], u32 value, u32 flag,
                              u32 broadcast);
void MsCliRequestPlay(u32 playFlag);
void MsCliRequestTransfer(u32 serverKind, const u8 key[16]);
void RedirectMission(u32 serverKind, u32 map, i32 region, u32 value, i32 value2);
void MsCliRetryRequest();
void MsCliCancelConnect();
void MsCliCancelRequests();
void MsCliGetConnectKey(u8 out[MSCLI_KEY_BYTES]);
void MsCliGetSavedConnectKey(u8 out[MSCLI_KEY_BYTES]);
u32 MsCliResume();
u32 MsCliSavedRecordMatches(const u8 characterId[16]);
void MsCliDeleteSavedRecord();
void MsCliSaveResumeRecord();
// The resume timer's turn: write the record and start again.
void MsCliOnResumeTimer();
// Message 400: the server could not take the player on this map.
void OnErrorRedirect(u32 map);

// What the connection calls of the login layer, the guild client, the map
// and the timers. The defaults call the login layer and the timers; the
// guild, map and skill-icon calls stand in until the program installs
// them. Tests put recorders in; null restores the defaults.
struct MsCliConnOps {
    void (*requestPlay)();
    void (*requestTransfer)(u32 serverKind, u32 map, u32 value, i32 region, const char16_t* character,
                            const u8 characterId[16], const u8 key[16], i32 value2);
    void (*gameConnect)(u32 server, u32 map, const u8 key[MSCLI_KEY_BYTES], u32 value, u32 guildValue, u32 flag);
    void (*gameDisconnect)();
    void (*cancelRequests)(u32 kind);
    void (*setCurrentRegion)(i32 region);
    u32 (*guildServerWord)();
    void (*guildForgetOwn)();
    void (*guildReset)();
    u32 (*mapIsLoaded)();
    u32 (*mapType)(u32 map);  // the map table's type; the map is within it
    void (*buildSkillIcons)();
    void (*startResumeTimer)();  // MsCliOnResumeTimer in 60 s
    void (*stopResumeTimer)();
};
const MsCliConnOps* MsCliDefaultConnOps();
void MsCliSetConnOps(const MsCliConnOps* ops);
const MsCliConnOps& MsCliConnOpsInUse();

// The resume record as stored; the reader checks all of it.
#pragma pack(push, 1)
struct MsCliResumeRecord {
    u8 version;  // 1
    u32 buildId;
    u32 server;
    u32 mapId;
    u32 town;
    u8 key[MSCLI_KEY_BYTES];
    u32 value;
    u32 flag;
    u8 characterId[16];
    u32 minutes;  // since 2001
    u32 crc;      // of the bytes before it
};
#pragma pack(pop)
static_assert(sizeof(MsCliResumeRecord) == MSCLI_RESUME_BYTES);
// A valid record, or false with *out all zero.
bool MsCliReadResumeRecord(MsCliResumeRecord* out);
// The checks of the reader on bytes already read.
bool MsCliResumeRecordValid(const void* bytes, u64 size, u32 buildId, u32 nowMinutes, MsCliResumeRecord* out);

// --- Mission clock, progress bars and feats ----------------------------------------

enum : u32 {
    MSCLI_EVENT_FEAT_DONE = 0x10000084,       // {category, feat}
    MSCLI_EVENT_CLOCK_REMOVED = 0x10000090,   // none
    MSCLI_EVENT_CLOCK = 0x10000091,           // {flag bit 0, flag bit 1, text}
    MSCLI_EVENT_PROGRESS_ADDED = 0x100000AB,  // {index}
    MSCLI_EVENT_PROGRESS_REMOVING = 0x100000AC,  // {index}
    MSCLI_EVENT_PROGRESS_CHANGED = 0x100000AD,   // {index}
};
struct MsCliClockEvent {
    u32 flag0, flag1;
    const char16_t* text;
};

u32 MsCliGetClock(u32* out);
u32 MsCliGetProgress(u32 index, MsCliProgress* out);
void MsCliProgressTick(float step);
const MsCliFeatDetail* MsCliGetFeatDetail(u32 category, u32 feat, u32 index);
void MsCliRequestFeat(u32 category, u32 feat);
// Frees the clock, the progress entries and the feats (reset and destroy).
void MsCliClockFree(MsCliContext* c);

// --- Observation, tournaments and team notices --------------------------------------

enum : u32 {
    // 0x10000013, 0x1000003A, 0x10000059 and 0x1000005A are the game
    // interface's agents report and the character client's hero and
    // skill-bar events, which the windows listen to.
    MSCLI_EVENT_TOURN_LIST = 0x100001BB,     // none
    MSCLI_EVENT_TOURN_NOTICE = 0x100001B8,   // MsCliTournNoticeEvent
    MSCLI_EVENT_TOURN_CHANGED = 0x10000159,  // none
    MSCLI_EVENT_MATCH_PARTIES = 0x1000015A,  // {tournament id, match}
    MSCLI_EVENT_MATCHES = 0x1000010C,      // none
    MSCLI_EVENT_SKILL_ICONS = 0x10000110,  // {count, file ids}
};
struct MsCliTournNoticeEvent {
    const TextWord* text;  // all zero when the notice goes
    u32 icon;
    u32 tournament;
    u32 secondsLeft;
};
// Event 0x10000029 of message 399, laid out as the coded text notices.
struct MsCliTeamNoticeEvent {
    const TextWord* text;
    const TextWord* secondary;  // or null
    u32 zero;
    float alpha;  // -1
    u32 colour;
};
struct MsCliSkillIconsEvent {
    u32 count;
    const u32* files;
};
constexpr u32 MSCLI_NOTICE_WHITE = 0xFFFFFFFF;
constexpr u32 MSCLI_NOTICE_SHOWING = 0x2;
constexpr u32 MSCLI_LIST_REQUEST_MS = 15000;
constexpr u32 MSCLI_REFRESH_MS = 2000;
constexpr u32 MSCLI_REFRESH_STALE_MS = 60000;

void MsCliObserveRequestList();
void MsCliObserveMatch(u32 match);
u32 MsCliGetObservedMatchCount();
const MsCliMatchFields* MsCliGetObservedMatch(u32 i);
u32 MsCliGetObservedMatchId(u32 i);  // the fields carry no id; 0 past the end
const MsCliMatchFields* MsCliFindObservedMatch(u32 match);
const MsCliTournFields* MsCliGetTournament(u32 id);
// Advances *cursor past the slot returned.
const MsCliTournFields* MsCliNextTournament(u32* cursor);
u32 MsCliGetTournamentCount();
// A match's party records as last received, or null; asks for nothing.
const MsCliMatchRecord* MsCliGetMatchRecord(u32 tournament, u32 match);
u32 MsCliGetMatchPartyCount(u32 tournament, u32 match);
const MsCliMatchParty* MsCliGetMatchParty(u32 tournament, u32 match, u32 i);
u32 MsCliGetListValue(u32 tournament);
const MsCliMatchRecord* MsCliRefreshMatch(u32 tournament, u32 match);
void MsCliTournUpdateNotice();
// Frees the matches, tournaments, list and queue (reset and destroy).
void MsCliObserveFree(MsCliContext* c);

// --- Map manifest phases -------------------------------------------------------------

constexpr u32 MSCLI_MANIFEST_FILE = 5;
constexpr u32 MSCLI_CACHE_VERSION = 4;
constexpr u64 MSCLI_SEEN_EXPIRY = 864000000000ull;  // 24 hours in file-time units

// Appends the ids of an encoded list; false (out unchanged) when the bytes
// end inside an id or an operand.
bool MsCliManDecodeIdList(const u8* bytes, u32 size, TArray<u32>* out);
// The checks of the loader on bytes already read: true with the three
// parts taken, else false with *out untouched.
bool MsCliManCacheParse(const void* bytes, u32 size, MsCliManifestCache* out);
void MsCliManCacheWrite(const MsCliManifestCache& cache, TArray<u8>* out);
void MsCliManCacheLoad();
u32 MsCliManCacheSave();
void MsCliManCacheReset();
u32 MsCliManIsCurrent(u32 map, u32 version);
void MsCliManSetVersion(u32 map, u32 version);
void MsCliManResetSeen();
void MsCliManFlushRequests();
void MsCliManPump();
void MsCliManCancel();
void MsCliManLeave();
void MsCliBuildSkillIconSet();
// The phase completion the download queue calls.
void MsCliManPhaseDone();
