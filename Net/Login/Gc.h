#pragma once
// The login-server layer: connections to the login and game servers, the
// login connection's messages, and the requests that the interface makes of
// the login server, run one at a time on the interactive thread.
#include <string>

#include "Base/os/ExeAddr.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct ExeSocket;

// Where network happenings and result events go: the interactive event
// context in the program, a queue in tests. Any thread.
using GcPostFn = u32 (*)(void* target, u32 tag, u32 code, const void* data, u32 size);
void GcSetPoster(GcPostFn post, void* target);
u32 GcPost(u32 tag, u32 code, const void* data, u32 size);

constexpr u32 GC_SERVER_GAME = 0;
constexpr u32 GC_SERVER_AUTH = 3;

// Network event codes; the tag is the connection key.
enum : u32 {
    GC_NET_FAILED = 4,
    GC_NET_CONNECTED = 5,
    GC_NET_CLOSED = 6,
    GC_NET_DESTROY = 7,
    GC_NET_RECEIVED = 8,
    GC_NET_LOOKUP = 9,
};

// Result codes the layer makes itself.
enum : u32 {
    GC_RESULT_CANCELLED = 1,
    GC_RESULT_LOST = 7,
    GC_RESULT_NO_ADDRESS = 26,
    GC_RESULT_NO_CONNECTION = 58,
};

// ---------------------------------------------------------------------------
// Connections

struct GcConnection;
struct GcConnRecord {
    ExeSocket* socket;
    GcConnection* conn;
    ExeSockAddr addr;
    u32 kind;
    u32 key;
    u8 secret[20];
};

void GcConnStart(u32 port);
void GcConnStop();
// A dotted IPv4 address with an optional port; false leaves the lookup in force.
bool GcConnSetAuthServer(const char16_t* text);
u32 GcConnSelectLogin(u32 selection, const ExeSockAddr* remembered);
// -1 while an attempt runs, 58 with addresses known, 26 without.
i32 GcConnLoginVerdict();
void GcConnCloseKind(u32 kind);
void GcConnOpenGame(const ExeSockAddr* addr, const void* hello, u32 size);
// Drops the reference held for the network events (event 7).
void GcConnRelease(u32 key);
// The address a connection was opened to; 0 when the key names none.
u32 GcConnGetAddress(u32 key, ExeSockAddr* out);
u32 GcConnOutstanding();
// Between GcConnStart and GcConnStop.
bool GcConnIsRunning();

// ---------------------------------------------------------------------------
// Network events on the interactive thread; true when the code was one of
// them (the request queue has then been pumped).
bool GcSrvDispatch(u32 tag, u32 code, const void* data, u32 size);
void GcSrvCloseAll();
void GcSrvDestroyAll();
// On the calling thread's event context: every post of the layer goes to it
// and its event 30 handler (priority 1) takes the network events. Unregister
// after GcShutdown.
void GcSrvRegister();
void GcSrvUnregister();

// Connection handlers: type 0 failed, 1 connected, 2 closed, 3 destroyed,
// 4 bytes. 0 refuses or drops.
u32 GcAuthHandler(u32 type, GcConnRecord* record, u32 size, const void* data, void** handlerRecord);
u32 GcGameHandler(u32 type, GcConnRecord* record, u32 size, const void* data, void** handlerRecord);

// ---------------------------------------------------------------------------
// Login connection

// 0 with the active connection's key, else -1 or the connection verdict.
i32 GcAuthConnection(u32* outKey);
// Opens the login connection when it is not open: 0 when it is (or agrees
// its keys), -1 while the layer is stopped, else 1: an attempt runs.
i32 GcAuthConnect();
u32 GcAuthServerChallenge();
u32 GcAuthWantsPassword();
u32 GcAuthIsLoggedIn();
// Sends a message in argument-slot form on the active connection.
bool GcAuthSend(const uintptr_t* slots, u32 count);
i32 GcGetServerHello(i32* outValue);
void GcAuthStart();
void GcAuthStop();
void GcAuthLogOut();
// The text language (0..10; others ignored): sent as message 22 on the
// active connection when it changes, and after each key exchange.
void GcAuthSetLanguage(u32 language);
// The second value of message 19.
void GcAuthSetSystemValue(u32 value);
// The typed password's full length, kept for the client information.
void GcSetPasswordLength(u32 length);
u32 GcGetPasswordLength();

// ---------------------------------------------------------------------------
// Requests

constexpr u32 GC_KIND_FLAG = 0x80000000;
constexpr u32 GC_KIND_TRAVEL = 0x40000000;
constexpr u32 GC_KIND_STATE = 0x10000000;

constexpr u32 GC_CHARACTER_MAX = 64;

#pragma pack(push, 1)
struct GcCharacter {
    u32 state;
    u32 dataSize;
    u8 id[16];
    char16_t name[20];
    u8 data[64];
    u32 flags;
};
static_assert(sizeof(GcCharacter) == 132);

struct GcLoginResult {
    u32 result;
    char16_t accountName[64];
    char16_t characterName[20];
    char16_t extra[20];
    ExeSockAddr address;
    i32 region;
    u32 portal;
    u32 accountStatus;
    u32 value;
    u32 accountType;
    u8 accountId[16];
    u8 characterId[16];
    u64 contentFlags;
    u64 featureFlags;
    u32 byteValue;
    u32 accountCounter;
    u32 finishValues[2];
    u32 marker;
    u8 extraBytes[12];
};
static_assert(sizeof(GcLoginResult) == 336);
#pragma pack(pop)

struct GcNotice {
    u8 id[16];
    u32 value;
    char16_t name[20];
    char16_t sender[20];
    u64 fileTime;
    char16_t text[256];
};

// The server decides how many notices it sends: only this many are kept.
constexpr u32 GC_NOTICE_MAX = 32;
constexpr u32 GC_EVENT_NOTICE_ADDED = 48;
constexpr u32 GC_EVENT_NOTICES = 50;

constexpr u32 GC_EVENT_LOGIN = 14;
constexpr u32 GC_EVENT_HELLO = 10;
constexpr u32 GC_EVENT_STATUS = 15;
constexpr u32 GC_EVENT_LOGGED_IN = 43;

struct GcTransaction {
    GcTransaction* prev = nullptr;
    GcTransaction* next = nullptr;
    u32 kind;
    u32 serverKind;
    u32 state = 0;
    u32 result = 0;
    u32 connKey = 0;
    u32 serial;

    GcTransaction(u32 kindWord, u32 server);
    virtual ~GcTransaction();
    virtual u32 Start();
    virtual void Send() = 0;
    virtual void Complete() = 0;
    virtual void OnString(const char16_t* text);
    virtual void OnAddress(const ExeSockAddr* addr, i32 territory);
};

// Appends a built request to the queue.
void GcTransactionQueue(GcTransaction* t);
void GcTransactionPump();
void GcTransactionCancel(u32 mask);
// Cancels the requests of one kind (log-in also a portal log-in) and pumps.
void GcCancelRequests(u32 kind);
GcTransaction* GcTransactionFind(u32 serial);
u32 GcTransactionFinish(u32 serial, u32 result);
void GcTransactionDeliverString(u32 serial, const char16_t* text);
void GcTransactionDeliverAddress(u32 serial, const ExeSockAddr* addr, i32 territory, u32 result);
i32 GcGetServerConnection(u32 serverKind, u32* outKey);
u32 GcPendingCount();

// Login request; null texts reuse the stored credentials.
void GcLogin(const char16_t* email, const char16_t* password, const char16_t* character,
             const char16_t* extra);
void GcRelogin();
void GcLogOut();
void GcClearSession();

// Called by the login connection for the waiting login request.
void GcLoginOnCharacter(const u8* record);
void GcLoginOnReply(const u8* record);
void GcLoginOnStatus(u32 serial, u32 status);
void GcLoginOnFinish(u32 serial, u32 v1, u32 v2, u32 result);

// Account state.
u32 GcIsLoggedIn();
i32 GcGetHomeRegion();
u32 GcGetAccountType();
u32 GcCharacterCount();
u32 GcGetCharacter(u32 index, GcCharacter* out);
void GcGetAccountName(char16_t* out, u32 chars);
// The character summary of a map left (at most 64 bytes) becomes the named
// character's appearance data, as the character list shows it on the way
// back; 0 when the character is not listed or the summary is too large.
u32 GcSendCharacterSummary(const char16_t* name, u32 size, const u8* bytes);
// The character a login offers to reconnect with (20 characters): a login
// finished with a game server's address names the character still in a
// map. 0, and an empty name, when none is offered.
u32 GcGetReconnectCharacter(char16_t* out);
// Account notices; called by the login connection for messages 16, 18, 19.
void GcNoticeAdd(const u8* record, bool announce);
void GcNoticesEnd(u32 value);
u32 GcNoticeCount();
u32 GcGetNotice(u32 index, GcNotice* out);

void GcInitialize(u32 port);
void GcShutdown();
void GcFlushConnections();

// ---------------------------------------------------------------------------
// Game connection

enum : u32 {
    GC_GAME_DROPPED = 1,
    GC_GAME_FAILED = 5,
    GC_GAME_CLOSED = 7,
};
constexpr u32 GC_EVENT_GAME = 30;
constexpr u32 GC_EVENT_GAME_CLOSED = 31;
constexpr u32 GC_EVENT_NOTICE = 46;
constexpr u32 GC_EVENT_PING = 162;

struct MsgConn;
struct MsgFlushList;
MsgFlushList* GcFlushList();
void GcGameStart();
void GcGameStop();
void GcGameOpen(u32 serial, const ExeSockAddr* addr, const void* hello, u32 size);
u32 GcGameIsOpening();
MsgConn* GcGameConn();
// The status word, with the opening request's serial as the key.
i32 GcGameConnection(u32* outKey);
void GcGameDrop();
// Runs the drop timer; called with the connections' flush.
void GcGameTick();
void GcGameClearPing();
void GcGetPing(u32* latest, u32* average);
// Milliseconds per frame for the frame-rate report; 0 when unknown.
void GcGameSetFrameCounter(u32 (*counter)());
// Told the connection once its keys are agreed, and null before it goes.
void GcGameSetConnectionHook(void (*hook)(MsgConn* connection));
// Test hook: the connection the client modules send on, without a login.
void GcGameTestSetConn(MsgConn* conn);

#pragma pack(push, 1)
struct GcTravelResult {
    u32 result;
    u32 v1, v2, v3;
    i32 region;
    u32 v5;
    u8 characterId[16];
    u8 block[16];
    ExeSockAddr address;
    u32 value;
};
static_assert(sizeof(GcTravelResult) == 84);
#pragma pack(pop)
constexpr u32 GC_EVENT_TRAVEL = 29;

// Asks the login server where to travel (region -3: the current one); makes
// the character current. The result comes as event 29.
void GcTravel(u32 v1, u32 v2, u32 v3, i32 region, const char16_t* character, const u8 characterId[16],
              const u8 block[16], u32 v5);
// A game server for the current character: the home travel that keeps the
// character id. The result comes as event 29.
void GcRequestPlay();
// Message 9 for the waiting travel request.
void GcTravelOnMessage(u32 serial, u32 v1, u32 v2, const ExeSockAddr* addr, u32 value);

// Opens the game connection for the given travel values; the result comes as
// event 30 {result, v1, v2, address, v3, v4, v5}.
void GcConnectGame(u32 v1, u32 v2, const ExeSockAddr* addr, u32 v3, u32 v4, u32 v5);

// ---------------------------------------------------------------------------
// Archive records

// The archive that holds them; without one nothing is kept across runs.
void GcSetArchive(HandleRecord* archive);
// The machine id (file 2 stream 1: {id, count, hash of the computer name}).
void GcMachineIdLoad(u8 out[16]);
// The login server last connected to (file 2 stream 2: {address, seconds
// since 1970}); all zero for none or when older than half a day.
void GcConnLoadRememberedAddress(ExeSockAddr* out);
void GcConnStoreRememberedAddress(const ExeSockAddr* addr);
// CRC-32 of the stored message of the day (file 10), 0 without one.
u32 GcMotdLocalCrc();
// False when the download would pass its bound.
bool GcMotdAppend(std::string* buffer, const void* chunk, u32 size);
enum : u32 { GC_MOTD_DROPPED = 0, GC_MOTD_STORED = 1, GC_MOTD_DELETED = 2 };
// {u32 size, u32 CRC-32, packed text}; stores, deletes or drops.
u32 GcMotdApply(const std::string& file);
i32 GcGetMotdState();
// Forgets the message of the day's CRC kept since the first login, and that
// one was handled (GcGetMotdState is -1 again).
void GcMotdTestReset();
constexpr u32 GC_EVENT_MOTD = 51;
