#pragma once
// Notifications to the client module that owns an agent. They are queued
// while the world changes and delivered in batches at safe points, so that a
// module's callback may itself change agents; delivering a removal is when
// the agent's two records are deleted.
#include "Base/rtl/Array.h"
#include "Engine/Services/AgentPos.h"

class AgAgent;
struct AgWorld;

enum : u32 {
    AG_NOTIFY_CREATED = 0,       // set 0; value: auxiliary word
    AG_NOTIFY_REMOVED = 1,       // set 0
    AG_NOTIFY_EVENT = 2,         // set 0; other: the agent itself; value from the server
    AG_NOTIFY_CREATE_WORD = 3,   // set 1; value: the new word
    AG_NOTIFY_MOVE_STOPPED = 4,  // set 1; value: move cookie
    AG_NOTIFY_MOVE_ARRIVED = 5,  // set 1; other: none or the target agent; move cookie
    AG_NOTIFY_TURN_STOPPED = 6,  // set 1; value: turn cookie
    AG_NOTIFY_TURN_DONE = 7,     // set 1; value: turn cookie
};

// What a callback is handed: the record from its code on.
struct AgNotifyRecord {
    u32 code;
    AgentId agent;
    u32 kind;
    void* object;
    AgentId other;   // 0 when none
    u32 otherKind;   // 0 when none
    void* otherObject;
    u32 value;
};

using AgNotifyCallback = void (*)(const AgNotifyRecord* notice);

struct AgNotifyQueued {
    AgNotifyCallback callback;
    AgNotifyRecord notice;
};

struct AgNotifyTarget {
    AgNotifyCallback callback;
    void* object;
};

struct AgNotify {
    AgNotify();
    u32 posting = 0;                 // queue that takes posts
    TArray<AgNotifyTarget> targets;  // by agent id
    TArray<AgNotifyQueued> queues[2];
    u32 delivering = 0;
};

// id and callback nonzero.
void AgNotifyRegister(AgWorld* world, AgentId id, AgNotifyCallback callback, void* object);
void AgNotifyUnregister(AgWorld* world, AgentId id);
// Dropped when the authoritative copy of either agent is removed.
void AgNotifyPost(AgWorld* world, u32 code, const AgAgent* agent, const AgAgent* other, u32 value);
// What is queued, then what those callbacks posted; posts of that second
// pass wait for the next delivery. A delivery from inside one does nothing.
void AgNotifyDeliver(AgWorld* world);
bool AgNotifyIsIdle(const AgWorld* world);
