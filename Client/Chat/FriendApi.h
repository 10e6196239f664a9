#pragma once
// The friend list's operations and the login-server notifications that
// keep the table (event 30, codes 38, 40 and 44). The login server owns the
// friend and ignore lists: changes to them are asked for and arrive later
// as notifications; kinds 3 and 4 change here at once.
#include "Client/Chat/FriendTable.h"

struct EvtCallRecord;

// Game events.
constexpr u32 FRIEND_EVENT_ADDED = 0x10000085;    // FriendAddedEvent
constexpr u32 FRIEND_EVENT_FAILED = 0x10000086;   // no payload
constexpr u32 FRIEND_EVENT_REMOVED = 0x10000087;  // {u32 slot}
constexpr u32 FRIEND_EVENT_CHANGED = 0x10000088;  // FriendChangedEvent

struct FriendAddedEvent {
    FriendRecord* record;
};
// The kind and status the record had before the notification.
struct FriendChangedEvent {
    FriendRecord* record;
    u32 kind;
    u32 status;
};

// Login-server notification codes (event 30).
enum : u32 {
    FRIEND_NOTICE_ENTRY = 38,
    FRIEND_NOTICE_LOCATION = 40,
    FRIEND_NOTICE_STATUS = 44,
};
// Data sizes of the notifications; shorter data is set aside.
constexpr u32 FRIEND_NOTICE_ENTRY_SIZE = 88;
constexpr u32 FRIEND_NOTICE_LOCATION_SIZE = 56;
constexpr u32 FRIEND_NOTICE_STATUS_SIZE = 84;
// Chat channel of the failure lines.
constexpr u32 FRIEND_CHAT_CHANNEL = 7;

// Both names non-empty. Kinds 3 and 4: the record of that name when it
// exists, else a new one (broadcast) and null. Other kinds ask the login
// server and return null.
FriendRecord* FriendAdd(const char16_t* displayName, const char16_t* name, u32 kind);
void FriendRemove(u32 slot);
void FriendMove(u32 slot, u32 newKind);
// 0..3; sent to the login server.
void FriendSetOwnStatus(u32 status);
u32 FriendGetOwnStatus();

// The game frame's life: the table is emptied and the notifications are
// taken while it lives (needs the calling thread's event context).
void FriendListStart();
void FriendListStop();
// The login dialog's: empties the table.
void FriendListReset();

// The event-30 handler, and what it does with one notification record
// {u32 code, u32 extra, u32 data size, data} of `size` bytes.
void FriendOnPost(EvtCallRecord* call, const void* payload);
void FriendHandleNotice(const void* record, u32 size);
