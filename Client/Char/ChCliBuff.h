#pragma once
// Effects on agents: per agent, the effects it maintains on others (source
// side) and the effects lying on it (target side), each list sorted by the
// server's buff id. The client draws no conclusions from them; the effect
// monitor reads them through the iterators.
//
// Server data: every mismatch between a message and the table is logged
// and the message otherwise ignored.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ChCliMsgOps;

struct BuffSource {
    u32 skill;
    u32 parameter;
    u32 buffId;
    u32 target;
};
static_assert(sizeof(BuffSource) == 16);

struct BuffTarget {
    u32 skill;
    u32 parameter;
    u32 buffId;
    u32 source;      // 0 for a timed effect
    float duration;  // seconds; 0 for a maintained effect
    u32 startTime;   // TimeGetMs when the duration was set
};
static_assert(sizeof(BuffTarget) == 24);

// Stays, with both lists empty, until its agent goes or the client resets.
struct BuffState {
    u32 agent;
    TArray<BuffSource> sources;
    TArray<BuffTarget> targets;
};

using BuffStateTable = TArray<BuffState>;

constexpr u32 BUFF_EVENT_TARGET_ADDED = 0x10000055;
constexpr u32 BUFF_EVENT_TARGET_EXTENDED = 0x10000056;
constexpr u32 BUFF_EVENT_TARGET_REMOVED = 0x10000057;  // the buff id itself
constexpr u32 BUFF_EVENT_SOURCE_ADDED = 0x10000062;
constexpr u32 BUFF_EVENT_SOURCE_REMOVED = 0x10000063;

struct BuffSourceEvent {
    u32 agent;
    const BuffSource* entry;  // valid during the broadcast
};
struct BuffTargetEvent {
    u32 agent;
    const BuffTarget* entry;  // valid during the broadcast
};
struct BuffExtendEvent {
    u32 buffId;
    u32 parameter;
    float duration;
};

void BuffStateInit(BuffStateTable* table);
void BuffStateFree(BuffStateTable* table);

// Server operations in message order; durations arrive as float bits.
void BuffSourceAdd(u32 target, u32 source, u32 skill, u32 parameter, u32 buffId);            // 63
void BuffSourceRemove(u32 source, u32 buffId);                                               // 64
void BuffTargetAdd(u32 target, u32 source, u32 skill, u32 parameter, u32 buffId);            // 65
void BuffTargetAddTimed(u32 target, u32 skill, u32 parameter, u32 buffId, u32 duration);     // 66
void BuffTargetExtendTimed(u32 target, u32 parameter, u32 buffId, u32 duration);             // 67
void BuffTargetRemove(u32 target, u32 buffId);                                               // 68
void BuffRemoveAgent(u32 agent);                                                             // 249

// The entry at *cursor of the agent's list, advancing the cursor; null at
// the end or for an agent without a record.
const BuffSource* BuffSourceNext(u32 agent, u32* cursor);
const BuffTarget* BuffTargetNext(u32 agent, u32* cursor);
const BuffState* BuffStateFind(u32 agent);

// Puts the operations of messages 63-68 into a handler table.
void ChCliBuffApplyOps(ChCliMsgOps* ops);
