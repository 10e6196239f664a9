#pragma once
// Attributes of character agents: per agent 51 entries, the free points and
// a second points value, the attributes the windows list, and the changes
// the player asked for that the server has not confirmed yet. The client
// predicts: a raise or lower shows at once and stays pending; every later
// server value for that attribute or for the points is taken with the
// pending changes on top, and the confirmation takes the change back out.
//
// Server data: a message for an agent without a record, a second create, a
// confirmation that is not the oldest change, an attribute beyond 50 or a
// rank beyond 12 is logged and dropped; the table stays as it was.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ChCliMsgOps;

constexpr u32 CH_ATTRIB_COUNT = 51;
constexpr u32 CH_ATTRIB_MAX_RANK = 12;
constexpr u32 CH_ATTRIB_NO_COST = 0xFFFFFFFFu;

constexpr u32 CH_ATTRIB_EVENT_DROPPED = 0x1000002d;  // {agent, attribute}
constexpr u32 CH_ATTRIB_EVENT_POINTS = 0x1000002e;   // {agent, points}
constexpr u32 CH_ATTRIB_EVENT_SECOND = 0x1000002f;   // {agent, second points}
constexpr u32 CH_ATTRIB_EVENT_ENTRY = 0x10000030;    // {agent, address of the entry}

struct ChCliAttribEntry {
    u32 attribute;
    u32 rank;    // bought with points, pending changes included
    u32 value;   // effective rank, pending changes included
    u32 refund;  // points a lower gives back
    u32 cost;    // points a raise takes; CH_ATTRIB_NO_COST when it cannot be raised
};
static_assert(sizeof(ChCliAttribEntry) == 20);

struct ChCliAttribChange {
    u32 id;
    u32 attribute;
    i32 rankDelta;    // +1 raise, -1 lower; held so the rank stays at 0 or more
    i32 pointsDelta;  // held so the points stay at 0 or more
};

struct ChCliAttribRecord {
    u32 agent;
    ChCliAttribEntry entries[CH_ATTRIB_COUNT];
    TArray<ChCliAttribChange> pending;  // oldest first
    TArray<u32> freeIds;                // reused last in, first out
    u32 nextId;
    TArray<u32> shown;  // ascending
    u32 points;
    u32 secondPoints;
};

using ChCliAttribTable = TArray<ChCliAttribRecord>;

struct ChCliAttribEvent {
    u32 agent;
    uintptr_t second;  // attribute, points or the entry's address
};

// Reading. An agent without a record reads as null or 0.
const ChCliAttribEntry* ChCliGetAttribute(u32 agent, u32 attribute);
u32 ChCliGetAttribPoints(u32 agent);
u32 ChCliGetAttribSecondPoints(u32 agent);
// The entry of the shown attribute at *cursor, advancing it; null at the end.
const ChCliAttribEntry* ChCliAttribNextShown(u32 agent, u32* cursor);
const ChCliAttribRecord* ChCliAttribFind(u32 agent);

// Requests. Raise returns 0 when applied and sent, else the entry's cost
// (0, CH_ATTRIB_NO_COST or more than the free points) and nothing changes;
// lower returns 0 when applied and sent, else nonzero. Without a game
// connection both refuse (with a log line), since the change could never be
// confirmed. SetRanks sends message 16 and changes nothing here.
u32 ChCliAttribRaise(u32 agent, u32 attribute);
u32 ChCliAttribLower(u32 agent, u32 attribute);
void ChCliAttribSetRanks(u32 agent, u32 count, const u32* attributes, const u32* ranks);

// Server messages.
void AttribConfirm(u32 agent, u32 changeId);                        // 55
void AttribCreate(u32 agent, u32 points, u32 secondPoints);         // 56
void AttribSetPoints(u32 agent, u32 points);                        // 57
void AttribSetSecondPoints(u32 agent, u32 secondPoints);            // 58
void AttribSetAll(u32 agent, u32 m, const u32* ids, const u32* ranks, const u32* values);  // 59
void AttribSetOne(u32 agent, u32 attribute, u32 rank, u32 value);  // 60
void AttribProfessionChanged(u32 agent);                            // after 184
void AttribRemoveAgent(u32 agent);                                  // 249
void AttribFree(ChCliAttribTable* table);

// Where the requests go: the game connection by default; tests record.
struct ChCliAttribSendOps {
    u32 (*connected)();
    void (*raise)(u32 agent, u32 changeId, u32 attribute);  // 15
    void (*lower)(u32 agent, u32 changeId, u32 attribute);  // 13
    void (*setRanks)(u32 agent, u32 count, const u32* attributes, const u32* ranks);  // 16
};
// Null puts the default back.
void ChCliAttribSetSendOps(const ChCliAttribSendOps* ops);

// Puts the operations of messages 55-60 into a handler table.
void ChCliAttribApplyOps(ChCliMsgOps* ops);
