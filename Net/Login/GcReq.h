#pragma once
// The account, character, preferences and store requests of the login
// server, and the server messages that feed them. Each builder queues its
// request and pumps; the outcome arrives as the event named beside it, whose
// payload starts with the u32 result.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Net/Login/Gc.h"

// ---------------------------------------------------------------------------
// Events

enum : u32 {
    GC_EVENT_CREATE_ACCOUNT = 13,
    GC_EVENT_CHANGE_EMAIL = 16,
    GC_EVENT_VALIDATION = 17,
    GC_EVENT_ACCOUNT_TEXT = 18,
    GC_EVENT_CHANGE_PASSWORD = 19,
    GC_EVENT_STORE_PREFS = 21,
    GC_EVENT_SET_DETAILS = 23,
    GC_EVENT_GET_DETAILS = 24,
    GC_EVENT_CONTENT_LIST = 25,
    GC_EVENT_ACCOUNT_FLAGS = 26,
    GC_EVENT_DISTRICTS = 27,
    GC_EVENT_DELETE_CHARACTER = 33,
    GC_EVENT_SELECT_CHARACTER = 35,
    GC_EVENT_CREATE_CHARACTER = 36,
    GC_EVENT_RENAME_CHARACTER = 37,
    GC_EVENT_FRIEND = 38,
    GC_EVENT_FRIEND_STATE = 40,
    GC_EVENT_FRIEND_STATE2 = 41,
    GC_EVENT_NAMES = 44,
    GC_EVENT_WHISPER = 45,
    GC_EVENT_STORE = 55,
    GC_EVENT_CATALOGUE = 56,
    GC_EVENT_PURCHASE = 59,
    GC_EVENT_STORE_23 = 60,
    GC_EVENT_STORE_24 = 62,
    GC_EVENT_STORE_22 = 190,
    GC_EVENT_LOGIN_CODE = 191,
    GC_EVENT_REQUEST_25 = 193,
    GC_EVENT_STORE_21 = 201,
    GC_EVENT_RENAME_CHARACTER2 = 203,
};

// The catalogue's 129th entry ends its request with this result.
constexpr u32 GC_RESULT_CATALOGUE_FULL = 10;
constexpr u32 GC_CATALOGUE_MAX = 128;
constexpr u32 GC_PREFS_MAX = 1024;
constexpr u32 GC_PREFS_CHUNK = 512;
constexpr u32 GC_STORE_ARRAY_MAX = 128;
constexpr u32 GC_SERVICE_COUNT_MAX = 50;

// ---------------------------------------------------------------------------
// Result blocks

#pragma pack(push, 1)
struct GcCreateAccountResult {
    u32 result;
    u8 zero[20];
    char16_t accountName[64];
    ExeSockAddr address;
    i32 territory;
    u32 zero2;
};
static_assert(sizeof(GcCreateAccountResult) == 184);

struct GcChangeEmailResult {
    u32 result;
    char16_t accountName[64];
    char16_t email[64];
};
static_assert(sizeof(GcChangeEmailResult) == 260);

struct GcText64Result {
    u32 result;
    char16_t text[64];
};
static_assert(sizeof(GcText64Result) == 132);

struct GcAccountDetails {
    char16_t t1[28];
    char16_t t2[28];
    char16_t t3[32];
    char16_t t4[32];
    char16_t t5[12];
    char16_t t6[28];
    char16_t t7[28];
};
struct GcAccountDetailsResult {
    u32 result;
    GcAccountDetails details;
};
static_assert(sizeof(GcAccountDetailsResult) == 380);

struct GcContentListResult {
    u32 result;
    u32 value;
    u32 count;
    u32 entries[8][2];
};
static_assert(sizeof(GcContentListResult) == 76);

struct GcNameResult {
    u32 result;
    char16_t name[20];
};
static_assert(sizeof(GcNameResult) == 44);

struct GcDistrictResult {
    u32 result;
    u32 a, b, c;
    u32 total;
    u32 counts[11];
};
static_assert(sizeof(GcDistrictResult) == 64);

struct GcSelectResult {
    u32 result;
    char16_t name[20];
    u8 characterId[16];
    ExeSockAddr address;
    i32 territory;
};
static_assert(sizeof(GcSelectResult) == 88);

struct GcCreateCharacterResult {
    u32 result;
    u32 dataSize;
    char16_t name[20];
    u8 data[64];
};
static_assert(sizeof(GcCreateCharacterResult) == 112);

struct GcRenameResult {
    u32 result;
    char16_t newName[20];
    char16_t oldName[20];
};
static_assert(sizeof(GcRenameResult) == 84);

struct GcFriendResult {
    u32 result;
    u32 value;
    char16_t firstName[20];
    char16_t name[20];
};
static_assert(sizeof(GcFriendResult) == 88);

struct GcCatalogueResult {
    u32 result;
    u32 values[2];
    u32 count;
    u32 entryValues[GC_CATALOGUE_MAX];
    u8 blocks[3][GC_CATALOGUE_MAX][16];
    char16_t texts[GC_CATALOGUE_MAX][16];
};
static_assert(sizeof(GcCatalogueResult) == 10768);

struct GcValueResult {
    u32 result;
    u32 value;
};
static_assert(sizeof(GcValueResult) == 8);

struct GcStoreValuesResult {
    u32 result;
    u32 values[8];
};
static_assert(sizeof(GcStoreValuesResult) == 36);

struct GcStore22Result {
    u32 result;
    u32 v1, v2;
    char16_t t1[4];
    char16_t t2[20];
    char16_t t3[16];
};
static_assert(sizeof(GcStore22Result) == 92);

struct GcStore23Result {
    u32 result;
    u32 values[8];
    u32 value;
    u32 array1[16];
    u32 array2[16];
};
static_assert(sizeof(GcStore23Result) == 168);

// Payloads of the events that the login connection posts on its own.
struct GcFriendStateEvent {
    char16_t name[20];
    u32 value;
    u32 byte1;
    u32 byte2;
    u32 word;
};
static_assert(sizeof(GcFriendStateEvent) == 56);

struct GcNamesEvent {
    char16_t first[20];
    char16_t second[20];
    u32 value;
};
static_assert(sizeof(GcNamesEvent) == 84);
#pragma pack(pop)

// ---------------------------------------------------------------------------
// Account

void GcCreateAccount(const char16_t* email, const char16_t* password, const char16_t* text);
void GcChangeEmail(const char16_t* newEmail, const char16_t* password);
void GcRequestValidation();
void GcSendAccountText(const char16_t* text);
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
void GcSetAccountDetails(const char16_t* t1, const char16_t* t2, const char16_t* t3, const char16_t* t4,
                         const char16_t* t5, const char16_t* t6, const char16_t* t7);
void GcGetAccountDetails();
void GcGetContentList();
void GcSendLoginCode(const char16_t* code);
void GcRequest25();

// Messages without a request; each needs the login connection.
void GcSendStatus(u32 value);
void GcSendText(const char16_t* text);
// The client modules' names for them: the player's status 0..4 (message
// 14) and a communication text (message 17).
void GcSendPlayerStatus(u32 status);
void GcSendCommText(const char16_t* text);
// 0 when sent, else the connection verdict.
i32 GcSendLoginByte(u8 value);

i32 GcGetCurrentRegion();
void GcSetCurrentRegion(i32 region);
// `received` picks the copy as received; otherwise the effective one.
u64 GcGetAccountContentBits(u32 received);
u64 GcGetAccountFeatureBits(u32 received);
u32 GcGetAccountServiceCount(u32 id);
u32 GcGetAccountCounter();
void GcIncrementAccountCounter();
// Null name: the current character.
u32 GcFindCharacter(const char16_t* name, GcCharacter* out);
u32 GcGetAccountNotice(const u8 id[16], GcNotice* out);
// The notice of that id, for the chat log (the same look-up).
u32 GcFindStoredRecord(const u8 key[16], GcNotice* out);
// A login with the stored credentials, through the portal when `newauth`
// is set and the portal library is loaded.
void GcRequestLogin(u32 newauth);

// The portal's form of the login (message 56): the portal's user id and
// ticket stand in for the digests; a null e-mail or empty extra field takes
// the account state's. The result comes as event 14.
void GcLoginWithTicket(const u8 userId[16], const u8 ticket[16], bool namedCharacter,
                       const char16_t* character, const char16_t* email, const char16_t* extra);

// ---------------------------------------------------------------------------
// Preferences: 1 when stored or already equal, 0 while the server refuses.

u32 GcStorePreferences(u32 size, const void* data);
// The server's copy; its size. Not while refused.
u32 GcGetStoredPreferences(std::vector<u8>* out);
i32 GcGetStoredPreferencesState();

// ---------------------------------------------------------------------------
// Characters and travel

void GcDeleteCharacter(const char16_t* name);
void GcSelectCharacter(const char16_t* name);
void GcCreateCharacter(const char16_t* name, const u8 id[16], u32 size, const void* data);
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcRenameCharacter2(const char16_t* oldName, const char16_t* newName);
void GcQueryDistricts(u32 a, u32 b, u32 c);
void GcTravelHome();
void GcFriendRequest(const char16_t* name, u32 value);
void GcFriendRequest2(const char16_t* name, const char16_t* second, u32 value);
// The friend list's requests (kind 0..3: 0 removes): message 26 {name,
// display name} or message 12; both end in event 38, the first with the
// display name unless the server names another.
void GcRequestFriendAdd(const char16_t* displayName, const char16_t* name, u32 kind);
void GcRequestFriendChange(const char16_t* name, u32 kind);

// ---------------------------------------------------------------------------
// Store

void GcStoreRequest1C(u32 value);
void GcGetStoreCatalogue();
void GcGetStoreCatalogue2();
// texts: 64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64 characters.
void GcStoreRequest1E(const u32 values[5], const char16_t* const texts[16]);
void GcStoreRequest1F(const char16_t* text64, const char16_t* text16);
// texts: 64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10 characters.
void GcStorePurchase(u32 count, const u32* array1, const u32* array2, const u32 values[5],
                     const char16_t* protected1, const char16_t* const texts[12], const char16_t* protected2);
void GcStoreRequest21(u32 v1, u32 v2, u32 v3, const char16_t* text);
void GcStoreRequest22(u32 v1, u32 v2);
void GcStoreRequest23(u32 count, const u32* array1, const u32* array2);
void GcStoreRequest24();

// ---------------------------------------------------------------------------
// Inside the layer

// Base of the requests above: server messages for the request reach it
// through OnMessage once the id and the kind agree.
struct GcRequest : GcTransaction {
    explicit GcRequest(u32 kindWord) : GcTransaction(kindWord, GC_SERVER_AUTH) {}
    virtual void OnMessage(const u8* record) { (void)record; }
};
// Login-connection messages beyond the log-in road (ids 2, 5, 10-14, 17, 22,
// 24, 26, 28-36, 38).
void GcReqOnMessage(const u8* record);
// Sends one message in slot form; false without a login connection.
bool GcReqSend(std::initializer_list<uintptr_t> slots);
inline uintptr_t GcReqPtr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline u32 GcReqRead32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
// Queues a built request and pumps.
inline void GcReqRun(GcTransaction* t) {
    GcTransactionQueue(t);
    GcTransactionPump();
}
// Start of the requests that may open the first login connection: the
// default server with the remembered address.
u32 GcStartDefaultLogin();
void GcLoginOnMarker(u32 serial, const u8 bytes[12]);
void GcPrefsOnSession();
// Message 22 for the waiting login request.
void GcPrefsOnServerCopy(const u8* data, u32 size);

// The account state kept by the login request, for the other requests.
struct GcAccountRefs {
    char16_t* accountName;    // 64
    char16_t* characterName;  // 20
    u8* characterId;          // 16
    u8* digest;               // 20
    bool* haveDigest;
    i32* currentRegion;
    u32* accountStatus;
    std::vector<GcCharacter>* characters;
};
GcAccountRefs GcAccount();
// Message 24 and the login reply: both flag sets and the service counts
// ({u16 id, u16 count} words, at most GC_SERVICE_COUNT_MAX kept).
void GcAccountSetFlags(u64 content, u64 feature, const u8* counts, u32 bytes);
// Text helpers shared by the request files.
void GcCopyText(char16_t* out, u32 chars, const char16_t* in);
void GcCopyLower(char16_t* out, u32 chars, const char16_t* in);
