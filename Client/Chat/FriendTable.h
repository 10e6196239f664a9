#pragma once
// The friend and ignore table: the client's copy of the player's friend and
// ignore lists, which the login server owns, and two list kinds that the
// client keeps alone. One process-wide table on the interactive thread;
// slot 0 is never used, freed slots are reused last-freed first.
#include "Base/rtl/Hash.h"

constexpr u32 FRIEND_NAME_CHARS = 20;  // with the terminator

enum : u32 {
    FRIEND_KIND_REMOVED = 0,  // requests and notifications only
    FRIEND_KIND_FRIEND = 1,
    FRIEND_KIND_IGNORED = 2,
    FRIEND_KIND_LOCAL_3 = 3,  // kept by the client only
    FRIEND_KIND_LOCAL_4 = 4,
    FRIEND_KIND_COUNT = 5,
};

enum : u32 {
    FRIEND_STATUS_OFFLINE = 0,
    FRIEND_STATUS_UNKNOWN = 4,  // not reported yet
};

struct FriendRecord {
    u32 kind;
    u32 status;
    char16_t name[FRIEND_NAME_CHARS];         // the login server's key
    char16_t displayName[FRIEND_NAME_CHARS];  // shown and used by chat
    u32 slot;
    u32 mapId;  // 0: none
    HashNode byName;
    HashNode byDisplayName;
};

// Replaces a record of the same name. Names are kept to their first 19
// units; an empty display name becomes the name.
FriendRecord* FriendTableAdd(u32 kind, u32 status, const char16_t* name, const char16_t* displayName);
void FriendTableDelete(u32 slot);
// The slot must hold a record.
FriendRecord* FriendTableGet(u32 slot);
// Exact lookups of the kept form (a longer name matches its first 19 units).
FriendRecord* FriendFindByName(const char16_t* name);
FriendRecord* FriendFindByDisplayName(const char16_t* displayName);
// The next record from *cursor (start 0); the cursor passes it.
FriendRecord* FriendTableNext(u32* cursor);
u32 FriendTableKindCount(u32 kind);
// Returns the count of the new kind.
u32 FriendTableSetKind(u32 slot, u32 kind);
// Nothing for an empty name or the current one.
void FriendTableSetDisplayName(u32 slot, const char16_t* displayName);
void FriendTableSetStatus(u32 slot, u32 status);
void FriendTableSetMapId(u32 slot, u32 mapId);
// Deletes every record; the own status becomes "not set" (4).
void FriendTableClear();
bool FriendIsIgnored(const char16_t* displayName);

// The slot array's length (slot 0 included) and the free slots waiting.
u32 FriendTableSlotCount();
u32 FriendTableFreeCount();

// The player's own status (4 until set); FriendApi keeps it.
u32 FriendTableOwnStatus();
void FriendTableSetOwnStatus(u32 status);
